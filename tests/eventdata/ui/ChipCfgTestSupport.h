// A competition in a fresh folder, opened as the program's competition,
// whose punch-time re-check only counts its calls; scripted boxes and
// modal windows; and small hands that work the settings windows as the
// operator would.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWEditVariants.h"
#include "controls/GWStatusControls.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKDatenAllg.h"
#include "eventdata/ui/ChipCfgDlgBase.h"
#include "foundation/AppCfg.h"
#include "platform/guiapi/DialogService.h"
#include "tests/eventdata/WKTestSupport.h"
#include "tests/reports/ReportTestEnv.h"
#include "tests/support/QtTestApp.h"

namespace chipcfgtest {

// The competition as the windows see it; the re-check of punch times is
// recorded instead of run.
class TCountingWK : public TQVWKDaten {
public:
  static std::unique_ptr<TCountingWK> Open(const std::string& AWKVerz) {
    std::unique_ptr<TCountingWK> wk(new TCountingWK());
    wk->Construct(AWKVerz);
    return wk;
  }
  void CheckEtappeStempelZeiten(int AEtappe) override { Rechecks.push_back(AEtappe); }
  std::vector<int> Rechecks;
};

// The application comes first, so the scripted services of the base are
// the ones installed.
struct TQtAppFirst {
  TQtAppFirst() { EnsureQtTestApp("test_eventdata_ui"); }
};

inline bool OnNetwork(const std::string&) { return true; }

class TChipCfgTest : private TQtAppFirst, public TWKTest {
protected:
  void SetUp() override {
    TWKTest::SetUp();
    AppCfg->AppId = 11;
    AppCfg->aktDatenVerz = Folder.Path() + "Data/";
  }
  void TearDown() override {
    SetWKNetworkDriveProbe(nullptr);
    SetWKDaten(nullptr);
    Daten.reset();
    TWKTest::TearDown();
  }

  // A new competition of AStages stages and chip system AChipSystem, open
  // in place of the one before.
  void MakeWK(int AStages, int AChipSystem) {
    SetWKDaten(nullptr);
    Daten.reset();
    WK = Folder.Path() + "Data/Lauf" + std::to_string(++FWKCount);
    CopyNewCompetition(WK, AStages);
    Daten = TCountingWK::Open(WK);
    Daten->ChipSystem = AChipSystem;
    for (int stage = 1; stage <= AStages; ++stage) {
      Daten->EtappeName[stage] = "Etappe " + std::to_string(stage);
      Daten->EtappeNzDatum[stage] = EncodeDate(2026, 6, stage);
      Daten->EtappeNullZeit[stage] = 360000 * (9 + stage);
    }
    Daten->WriteWKCfg(0, 0);
    SetWKDaten(Daten.get());
  }
  // Changes the stored chip options of a stage, all of its columns.
  template <class F>
  void StoreOptions(int AStage, F AChange) {
    AChange(Daten->EtappeChipOptions[AStage]);
    Daten->WriteWKCfg(10220, AStage);
  }
  // What the configuration row holds for the stage, read into the open
  // competition (a second opener would find the windows' tables in use).
  TChipOptions StoredOptions(int AStage) {
    Daten->ReadWKCfg();
    return Daten->EtappeChipOptions[AStage];
  }
  std::int32_t StoredNullzeit(int AStage) {
    Daten->ReadWKCfg();
    return Daten->EtappeNullZeit[AStage];
  }
  TDateTime StoredNzDatum(int AStage) {
    Daten->ReadWKCfg();
    return Daten->EtappeNzDatum[AStage];
  }

  static void Choose(TGWCombobox* AList, int AIndex) {
    AList->setCurrentIndex(AIndex);
    emit AList->activated(AIndex);
  }
  static void Click(QAbstractButton* AButton) { AButton->click(); }
  // Presses OK the way the button does; false when it ended in the silent
  // abort (faulty input, a question answered no).
  static bool PressOK(TBaseDlgForm& ADialog) {
    try {
      ADialog.btn_OKClick();
    } catch (const EAbort&) {
      return false;
    }
    return true;
  }
  static void SaveGalleryPicture(QWidget& AWindow, const char* AName) {
    AWindow.show();
    QCoreApplication::processEvents();
    QDir().mkpath(STELVAR_GALLERY_DIR);
    EXPECT_TRUE(AWindow.grab().save(QString(STELVAR_GALLERY_DIR) + "/" + AName + ".png"));
  }

  rpttest::TReportTestEnv Env;
  TScriptedDialogService Dialogs;
  std::string WK;
  std::unique_ptr<TCountingWK> Daten;

private:
  int FWKCount = 0;
};

}  // namespace chipcfgtest
