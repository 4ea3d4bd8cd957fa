// The chip-options editor: which window it opens for the competition's chip
// system and number of stages, the zero-time group it locks, and the
// reminder about online stations it shows after the window.
#include <gtest/gtest.h>

#include "controls/GWPanels.h"
#include "eventdata/ui/ChipOptionsEdit.h"
#include "eventdata/ui/QVEmitCfgDlg.h"
#include "eventdata/ui/QVSICfgDlg.h"
#include "platform/gui/PostedEvents.h"
#include "platform/gui/QtApplication.h"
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

// Stands in for the program's main window and counts the reminders it is
// sent.
class TMainWindow : public QWidget {
public:
  int Reminders = 0;

protected:
  bool event(QEvent* AEvent) override {
    if (AsMessage(AEvent, WM_CHIPOPTIONSFPS)) {
      ++Reminders;
      return true;
    }
    return QWidget::event(AEvent);
  }
};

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

// Online finish punches saved: the caller learns it, is reminded only when
// it asks for that, and the main window hears of it for a single stage.
TEST_F(ChipOptionsEditTest, OnlineFinishPunchesRemindToDefineTheStations) {
  struct TCase {
    int Stages;
    bool Allow;
    size_t Boxes;
    int Reminders;
  };
  const TCase cases[] = {{1, true, 1, 1}, {1, false, 0, 0}, {2, true, 1, 0}};
  TMainWindow main;
  SetMainForm(&main);
  for (const TCase& c : cases) {
    MakeWK(c.Stages, ChipSystemSportIdent);
    Boxes.Shown.clear();
    main.Reminders = 0;
    Dialogs.Steps.push_back([](void* ADialog) {
      auto* dialog = static_cast<TQVSICfgForm*>(static_cast<QDialog*>(ADialog));
      dialog->fld_PunchZielzeit->setChecked(true);
      dialog->fld_ZielPostenTyp->setCurrentIndex(1);
      dialog->btn_OKClick();
      return mrCancel;
    });
    EXPECT_TRUE(EditChipOptions(nullptr, nullptr, 1, true, c.Allow));
    ASSERT_EQ(Boxes.Shown.size(), c.Boxes) << c.Stages << c.Allow;
    if (c.Boxes > 0) {
      EXPECT_EQ(Boxes.Shown[0].Caption, "SPORTident Einstellungen");
      EXPECT_EQ(Boxes.Shown[0].Text, "Bitte definieren Sie die Funkposten fuer Start und/oder Ziel!");
    }
    EXPECT_EQ(main.Reminders, c.Reminders) << c.Stages << c.Allow;
    EXPECT_TRUE(Daten->EtappeChipOptions[1].ChipOptionsOK);
  }
  SetMainForm(nullptr);
}

}  // namespace

}  // namespace chip_options_edit_test
