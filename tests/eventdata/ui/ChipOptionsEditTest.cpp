// The chip-options editor: which window it opens for the competition's chip
// system and number of stages, the zero-time group it locks, and the
// reminder about online stations it shows after the window.
#include <gtest/gtest.h>

#include "controls/GWPanels.h"
#include "eventdata/ui/ChipOptionsEdit.h"
#include "eventdata/ui/QVEmitCfgDlg.h"
#include "eventdata/ui/QVSICfgDlg.h"
#include "tests/eventdata/ui/ChipCfgTestSupport.h"

namespace chip_options_edit_test {

namespace {

using chipcfgtest::TChipCfgTest;

class ChipOptionsEditTest : public TChipCfgTest {};

enum class TKind { SI, MTSI, Emit, MTEmit };

TKind KindOf(QObject* ADialog) {
  if (dynamic_cast<TQVMTSICfgForm*>(ADialog)) return TKind::MTSI;
  if (dynamic_cast<TQVSICfgForm*>(ADialog)) return TKind::SI;
  if (dynamic_cast<TQVMTEmitCfgForm*>(ADialog)) return TKind::MTEmit;
  return TKind::Emit;
}

TEST_F(ChipOptionsEditTest, OpensTheWindowOfTheChipSystemAndStageCount) {
  struct TCase {
    int Stages;
    int ChipSystem;
    TKind Kind;
  };
  const TCase cases[] = {{1, ChipSystemSportIdent, TKind::SI},
                         {2, ChipSystemSportIdent, TKind::MTSI},
                         {1, ChipSystemEmit, TKind::Emit},
                         {3, ChipSystemEmit, TKind::MTEmit}};
  for (const TCase& c : cases) {
    MakeWK(c.Stages, c.ChipSystem);
    std::optional<TKind> opened;
    int etappe = 0;
    Dialogs.Steps.push_back([&](void* ADialog) {
      auto* dialog = static_cast<TChipCfgDlgForm*>(static_cast<QDialog*>(ADialog));
      opened = KindOf(dialog);
      etappe = dialog->FormEtappe;
      return mrCancel;
    });
    EXPECT_FALSE(EditChipOptions(nullptr, nullptr, 1, true, true));
    EXPECT_EQ(opened, c.Kind) << c.Stages << " " << c.ChipSystem;
    EXPECT_EQ(etappe, 1);
  }
  EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(ChipOptionsEditTest, WithoutTheZeroTimeTheGroupIsLocked) {
  MakeWK(1, ChipSystemSportIdent);
  for (bool enable : {false, true}) {
    Dialogs.Steps.push_back([&](void* ADialog) {
      auto* dialog = static_cast<TChipCfgDlgForm*>(static_cast<QDialog*>(ADialog));
      EXPECT_EQ(dialog->gb_Nullzeit->isEnabled(), enable);
      EXPECT_EQ(dialog->fld_nzDatum->Button(TGWCustomEdit::RightIndex).Visible, enable);
      return mrCancel;
    });
    EditChipOptions(nullptr, nullptr, 1, enable, false);
  }
  EXPECT_TRUE(Dialogs.Steps.empty());
}

// Online finish punches saved: the caller learns it, and is reminded only
// when it asks for that.
TEST_F(ChipOptionsEditTest, OnlineFinishPunchesRemindToDefineTheStations) {
  MakeWK(1, ChipSystemSportIdent);
  for (bool allow : {true, false}) {
    Boxes.Shown.clear();
    Dialogs.Steps.push_back([](void* ADialog) {
      auto* dialog = static_cast<TQVSICfgForm*>(static_cast<QDialog*>(ADialog));
      dialog->fld_PunchZielzeit->setChecked(true);
      dialog->fld_ZielPostenTyp->setCurrentIndex(1);
      dialog->btn_OKClick();
      return mrCancel;
    });
    EXPECT_TRUE(EditChipOptions(nullptr, nullptr, 1, true, allow));
    if (allow) {
      ASSERT_EQ(Boxes.Shown.size(), 1u);
      EXPECT_EQ(Boxes.Shown[0].Caption, "SPORTident Einstellungen");
      EXPECT_EQ(Boxes.Shown[0].Text, "Bitte definieren Sie die Funkposten fuer Start und/oder Ziel!");
    } else {
      EXPECT_TRUE(Boxes.Shown.empty());
    }
  }
  EXPECT_TRUE(Daten->EtappeChipOptions[1].ChipOptionsOK);
}

}  // namespace

}  // namespace chip_options_edit_test
