// The Emit settings windows on a real competition: the finish codes (closed
// up to the front, required with finish punches read from the chip, taken
// from the special controls with online finish punches), the all-classes
// start flag in the class table, the reader kind, the network data folder,
// application 3, the enable rules, the close question and the stage
// selector, and pictures of both windows.
#include <gtest/gtest.h>

#include <QLabel>

#include "controls/GWButtons.h"
#include "eventdata/ui/EmitKatStartpunchDlg.h"
#include "eventdata/ui/QVEmitCfgDlg.h"
#include "punch/EmitMaintenancePort.h"
#include "punch/EmitTreiberPort.h"
#include "punch/ui/EmitSetDlg.h"
#include "tests/eventdata/ui/ChipCfgTestSupport.h"

namespace q_v_emit_cfg_dlg_test {

namespace {

using chipcfgtest::TChipCfgTest;

// Works the Emit settings windows through their controls, presses OK and compares what has arrived
// in the stored stage options, the class table and the program configuration. Every test starts
// with a one-stage Emit competition; those that need two stages replace it with another MakeWK.
// Stored options, class rows and the reader kind have to be in place before the window is created,
// because the tests expect it to come up showing them. Reading options back goes through the open
// competition and overwrites its values in memory, so the order of the checks can matter.
class QVEmitCfgDlgTest : public TChipCfgTest {
protected:
  void SetUp() override {
    TChipCfgTest::SetUp();
    MakeWK(1, ChipSystemEmit);
  }
  TFormPtr<TQVEmitCfgForm> OpenEmit(int AStage = 1) { return CreateForm<TQVEmitCfgForm>(nullptr, AStage); }
  // An empty edit is given as -1, the value the stored options hold for an unused code, so edits
  // and storage can be compared with the same array.
  static std::array<int32_t, 3> CodesIn(const TQVEmitCfgForm& ADialog) {
    return {ADialog.fld_EmitZielCodeNr1->Value().value_or(-1), ADialog.fld_EmitZielCodeNr2->Value().value_or(-1),
            ADialog.fld_EmitZielCodeNr3->Value().value_or(-1)};
  }
  // The table name carries the stage, SpKat1 for stage 1. APNr is what tells a finish control from
  // the others.
  void AddSpKat(int AStage, int AIdNr, int APNr, int ACodeNr) const {
    AppendRow(WK, "SpKat" + std::to_string(AStage),
              {{"IdNr", AIdNr}, {"KatNr", 0}, {"PNr", APNr}, {"CodeNr", ACodeNr}});
  }
  // Only the flag of stage 2 is written; that of stage 1 is left alone, so that a stray write to
  // it would show.
  void AddKat(int ANr, bool AFlag2) const {
    AppendRow(WK, "Kat", {{"KatNr", ANr}, {"KatKurz", "K" + std::to_string(ANr)}, {"EmitStartpunchKat2", AFlag2}});
  }
  std::vector<bool> KatFlags(int AStage) const {
    return BoolColumn(WK, "Kat", "EmitStartpunchKat" + std::to_string(AStage));
  }
  // Finish punches read from the chip, so that the codes are edited.
  static void ZielVomChip(TQVEmitCfgForm& ADialog) {
    // Qt sends no clicked signal for setChecked, so a test that looks at the enable rules calls
    // the click handler itself afterwards. Choose, by contrast, emits the list's activated signal.
    ADialog.fld_PunchZielzeit->setChecked(true);
    Choose(ADialog.fld_ZielPostenTyp, 0);
  }
};

TEST_F(QVEmitCfgDlgTest, ShowsTheStoredStage) {
  StoreOptions(1, [](TChipOptions& AOptions) {
    AOptions.PunchStartzeit = true;
    AOptions.EmitAlleKat = false;
    AOptions.PunchZielzeit = true;
    AOptions.ZielpostenTyp = 0;
    // One unused place holds 0 and the other -1. Both have to show as empty edits, which is why
    // {90, 0, -1} is expected back as {90, -1, -1}.
    AOptions.EmitZielCodeNr = {90, 0, -1};
    AOptions.WKCalcZeitFormat = TWKZeitFormat::SSMMSSZ;
  });
  AppCfg->emitLeseGeraet = 5;
  const TFormPtr<TQVEmitCfgForm> dialog = OpenEmit();
  EXPECT_EQ(dialog->windowTitle(), "Emit Einstellungen");
  EXPECT_EQ(dialog->HelpContext, 10220);
  ASSERT_TRUE(dialog->EmitKatStartPunchForm);
  EXPECT_EQ(dialog->EmitKatStartPunchForm->FormEtappe, 1);
  // MakeWK gives stage 1 the zero time 360000 * (9 + 1). Times are in hundredths of a second and
  // 360000 of them make an hour, hence ten o'clock.
  EXPECT_EQ(dialog->fld_Nullzeit->text(), "10:00:00");
  EXPECT_EQ(dialog->fld_WKCalcZeitFormat->currentText(), "SS:MM:SS,Z");
  EXPECT_EQ(CodesIn(*dialog), (std::array<int32_t, 3>{90, -1, -1}));
  EXPECT_TRUE(dialog->fld_EmitAlleKat->isEnabled());
  EXPECT_TRUE(dialog->btn_EmitKatStartPunch->isEnabled()) << "not all classes punch the start";
  EXPECT_TRUE(dialog->fld_EmitZielCodeNr1->isEnabled());
  EXPECT_TRUE(dialog->rb_emTypEmitag->isChecked());
  EXPECT_TRUE(dialog->btn_SetEmitag->isEnabled());
  EXPECT_FALSE(dialog->btn_SetMTR->isEnabled());
  SaveGalleryPicture(*dialog, "emit-settings");
}

// A stored code of 0 shows as an empty edit, and the untouched window has
// nothing to ask about when it closes.
TEST_F(QVEmitCfgDlgTest, AnUntouchedWindowHasNoChanges) {
  StoreOptions(1, [](TChipOptions& AOptions) {
    AOptions.PunchZielzeit = true;
    // An empty edit has no 0 to give back, so a plain comparison with these stored codes would see
    // a change the operator never made.
    AOptions.EmitZielCodeNr = {90, 0, 0};
    AOptions.WKCalcZeitFormat = TWKZeitFormat::SSMMSS;
  });
  const TFormPtr<TQVEmitCfgForm> dialog = OpenEmit();
  dialog->show();
  dialog->btn_CancelClick();
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(QVEmitCfgDlgTest, TheEnableRulesFollowTheChecksAndLists) {
  const TFormPtr<TQVEmitCfgForm> dialog = OpenEmit();
  dialog->fld_PunchStartzeit->setChecked(false);
  // Called by hand because setChecked does not trigger it; the Click further down both toggles the
  // box and runs the handler.
  dialog->fld_PunchStartzeitClick();
  EXPECT_FALSE(dialog->fld_EmitAlleKat->isEnabled());
  EXPECT_FALSE(dialog->btn_EmitKatStartPunch->isEnabled());
  EXPECT_FALSE(dialog->fld_StartPostenTyp->isEnabled());
  Click(dialog->fld_PunchStartzeit);
  EXPECT_TRUE(dialog->fld_EmitAlleKat->isEnabled());
  EXPECT_TRUE(dialog->fld_StartPostenTyp->isEnabled());
  dialog->fld_EmitAlleKat->setChecked(false);
  // The box has just been unchecked, so this click checks it and locks the button; the next click
  // unchecks it and frees the button again.
  Click(dialog->fld_EmitAlleKat);
  EXPECT_FALSE(dialog->btn_EmitKatStartPunch->isEnabled()) << "all classes punch";
  Click(dialog->fld_EmitAlleKat);
  EXPECT_TRUE(dialog->btn_EmitKatStartPunch->isEnabled());
  ZielVomChip(*dialog);
  dialog->fld_PunchZielzeitClick();
  EXPECT_TRUE(dialog->fld_EmitZielCodeNr3->isEnabled());
  EXPECT_TRUE(dialog->lbl_EmitZielcodeNr->isEnabled());
  Choose(dialog->fld_ZielPostenTyp, 1);
  EXPECT_FALSE(dialog->fld_EmitZielCodeNr1->isEnabled()) << "online finish punches bring their own codes";
  EXPECT_FALSE(dialog->lbl_EmitZielcodeNr->isEnabled());
  // Each maintenance button goes with its own reader kind, so choosing MTR has to lock the Emitag
  // button as well as free its own.
  Click(dialog->rb_emTypMTR);
  EXPECT_TRUE(dialog->btn_SetMTR->isEnabled());
  EXPECT_FALSE(dialog->btn_SetEmitag->isEnabled());
}

// The codes are closed up towards the first edit on OK.
TEST_F(QVEmitCfgDlgTest, TheFinishCodesAreClosedUpToTheFront) {
  struct TCase {
    std::array<int32_t, 3> Typed;
    std::array<int32_t, 3> Packed;
  };
  // In these rows -1 means an empty edit. Closing up keeps the order of the codes: {-1, 92, 93}
  // becomes {92, 93, -1}, with the freed place at the end.
  const TCase cases[] = {{{-1, -1, 93}, {93, -1, -1}},
                         {{-1, 92, 93}, {92, 93, -1}},
                         {{91, -1, 93}, {91, 93, -1}},
                         {{-1, 92, -1}, {92, -1, -1}},
                         {{91, 92, 93}, {91, 92, 93}}};
  for (const TCase& c : cases) {
    const TFormPtr<TQVEmitCfgForm> dialog = OpenEmit();
    ZielVomChip(*dialog);
    const std::array<TGWIntegerEdit*, 3> edits{dialog->fld_EmitZielCodeNr1, dialog->fld_EmitZielCodeNr2,
                                               dialog->fld_EmitZielCodeNr3};
    // All three edits are set, the empty ones too, because the window opens with the codes that
    // the case before has stored.
    for (size_t i = 0; i < 3; ++i)
      edits[i]->SetValue(c.Typed[i] > 0 ? std::optional<int>(c.Typed[i]) : std::nullopt);
    ASSERT_TRUE(PressOK(*dialog)) << c.Typed[0] << c.Typed[1] << c.Typed[2];
    EXPECT_EQ(CodesIn(*dialog), c.Packed);
    EXPECT_EQ(StoredOptions(1).EmitZielCodeNr, c.Packed);
  }
}

TEST_F(QVEmitCfgDlgTest, FinishPunchesFromTheChipNeedAFirstCode) {
  const TFormPtr<TQVEmitCfgForm> dialog = OpenEmit();
  ZielVomChip(*dialog);
  for (TGWIntegerEdit* edit : {dialog->fld_EmitZielCodeNr1, dialog->fld_EmitZielCodeNr2, dialog->fld_EmitZielCodeNr3})
    edit->SetValue(std::nullopt);
  // The refusal reaches the test as the silent abort, which PressOK turns into false. The edit at
  // fault must be named, and the stage must stay without valid options in the configuration.
  EXPECT_FALSE(PressOK(*dialog));
  EXPECT_EQ(dialog->FirstFehlerFeld(), dialog->fld_EmitZielCodeNr1);
  EXPECT_FALSE(StoredOptions(1).ChipOptionsOK);
}

// With online finish punches the codes come from the stage's special
// controls that are finish controls, in table order, -1 where none is left.
TEST_F(QVEmitCfgDlgTest, OnlineFinishTakesTheCodesOfTheSpecialFinishControls) {
  // The rows with PNr 9 are the finish controls here, so 250 and 251 are taken in table order,
  // while 31 and 32 (PNr 1 and 0) are passed over. Two codes leave the third place at -1.
  AddSpKat(1, 1, 1, 31);
  AddSpKat(1, 2, 9, 250);
  AddSpKat(1, 3, 0, 32);
  AddSpKat(1, 4, 9, 251);
  const TFormPtr<TQVEmitCfgForm> dialog = OpenEmit();
  dialog->fld_PunchZielzeit->setChecked(true);
  Choose(dialog->fld_ZielPostenTyp, 1);
  // A code typed by hand before OK, to show that the special controls replace it: 77 must not turn
  // up in the stored codes.
  dialog->fld_EmitZielCodeNr1->SetValue(77);
  ASSERT_TRUE(PressOK(*dialog));
  EXPECT_TRUE(dialog->DoCheckFps);
  // Kept as a copy, since it is checked twice and each call of StoredOptions reads the
  // configuration again.
  const TChipOptions stored = StoredOptions(1);
  EXPECT_EQ(stored.EmitZielCodeNr, (std::array<int32_t, 3>{250, 251, -1}));
  EXPECT_EQ(stored.ZielpostenTyp, 1);
  // Exactly one entry, holding the stage number: OK asked once for the re-check of stage 1.
  EXPECT_EQ(Daten->Rechecks, std::vector<int>{1});
}

// "All classes" sets the stage's start flag in every class that lacks it;
// otherwise the class table is left as the classes window made it.
TEST_F(QVEmitCfgDlgTest, AllClassesSetsTheStagesStartFlagOfEveryClass) {
  struct TCase {
    bool AlleKat;
    std::vector<bool> Flags;
  };
  // Class 2 starts with its flag set, classes 1 and 3 without. With all classes chosen the two
  // missing flags are added; otherwise {false, true, false} stays as it was entered.
  const TCase cases[] = {{true, {true, true, true}}, {false, {false, true, false}}};
  for (const TCase& c : cases) {
    // Gives each case its own competition, so the flags set by the first case are not there for
    // the second. The window of the case before has already gone at the end of the loop body.
    MakeWK(2, ChipSystemEmit);
    AddKat(1, false);
    AddKat(2, true);
    AddKat(3, false);
    const TFormPtr<TQVEmitCfgForm> dialog = CreateForm<TQVEmitCfgForm>(nullptr, 2);
    dialog->fld_PunchStartzeit->setChecked(true);
    dialog->fld_EmitAlleKat->setChecked(c.AlleKat);
    // Without finish punches no first finish code is required, so OK is not held up by that rule.
    dialog->fld_PunchZielzeit->setChecked(false);
    ASSERT_TRUE(PressOK(*dialog));
    EXPECT_EQ(KatFlags(2), c.Flags) << c.AlleKat;
    EXPECT_EQ(KatFlags(1), (std::vector<bool>{false, false, false})) << "other stages untouched";
    EXPECT_EQ(StoredOptions(2).EmitAlleKat, c.AlleKat);
  }
}

// Each radio stands for one stored reader kind; kind 4 has none, and none
// checked is saved as 0.
TEST_F(QVEmitCfgDlgTest, TheReaderKindIsShownAndWrittenAtOnce) {
  struct TCase {
    int Stored;
    const char* Radio;
  };
  const TCase cases[] = {{0, "rb_emTyp250"}, {1, "rb_emTypMTR"}, {2, "rb_emTypETR"}, {3, "rb_emTypRTR"},
                         {5, "rb_emTypEmitag"}};
  for (const TCase& c : cases) {
    AppCfg->emitLeseGeraet = c.Stored;
    const TFormPtr<TQVEmitCfgForm> dialog = OpenEmit();
    // The radio is looked up by its object name, so renaming it in the window makes findChild
    // return null here.
    EXPECT_TRUE(dialog->findChild<TGWRadioButton*>(c.Radio)->isChecked()) << c.Stored;
    EXPECT_EQ(dialog->ChosenLeseGeraet(), c.Stored);
  }
  AppCfg->emitLeseGeraet = 4;
  const TFormPtr<TQVEmitCfgForm> dialog = OpenEmit();
  // The answer 0 is also the number of rb_emTyp250, so from the result alone no choice and that
  // radio cannot be told apart.
  EXPECT_EQ(dialog->ChosenLeseGeraet(), 0) << "no radio for kind 4";
  Click(dialog->rb_emTypRTR);
  dialog->fld_PunchZielzeit->setChecked(false);
  ASSERT_TRUE(PressOK(*dialog));
  EXPECT_EQ(AppCfg->emitLeseGeraet, 3);
  // A second configuration object is created to show that the kind was written to storage and not
  // just changed in AppCfg.
  const auto reread = TAppCfg::Create(true);
  EXPECT_EQ(reread->emitLeseGeraet, 3);
}

// On a network data folder the stage is shown but neither checked nor
// saved; only the reader kind is.
TEST_F(QVEmitCfgDlgTest, ANetworkDataFolderSavesOnlyTheReaderKind) {
  // From here on every folder counts as lying on a network drive; TearDown removes the probe
  // again.
  SetWKNetworkDriveProbe(&chipcfgtest::OnNetwork);
  const TFormPtr<TQVEmitCfgForm> dialog = OpenEmit();
  EXPECT_FALSE(dialog->fld_nzDatum->isEnabled());
  EXPECT_FALSE(dialog->fld_Nullzeit->isEnabled());
  EXPECT_FALSE(dialog->gb_Zeitnahme->isEnabled());
  // An empty date and a changed zero time are left in the locked fields on purpose: OK would fail
  // on the first or store the second if it still handled the stage.
  dialog->fld_nzDatum->clear();
  dialog->fld_Nullzeit->SetWert(360000 * 15);
  Click(dialog->rb_emTypMTR);
  ASSERT_TRUE(PressOK(*dialog)) << "nothing is checked";
  EXPECT_FALSE(dialog->DoCheckFps);
  // Checked before StoredOptions and StoredNullzeit, because both read the configuration into this
  // same object and would cover up a value changed only in memory.
  EXPECT_EQ(Daten->EtappeNullZeit[1], 360000 * 10);
  EXPECT_FALSE(StoredOptions(1).ChipOptionsOK);
  EXPECT_EQ(StoredNullzeit(1), 360000 * 10);
  EXPECT_EQ(AppCfg->emitLeseGeraet, 1);
  EXPECT_TRUE(Daten->Rechecks.empty());
}

TEST_F(QVEmitCfgDlgTest, ApplicationThreeFixesBothStationTypes) {
  StoreOptions(1, [](TChipOptions& AOptions) {
    AOptions.PunchStartzeit = AOptions.PunchZielzeit = true;
    // Both types are stored as online, the opposite of what application 3 allows, so the window
    // has to override them on show and write 0 for both on OK.
    AOptions.StartpostenTyp = AOptions.ZielpostenTyp = 1;
  });
  AppCfg->AppId = 3;
  const TFormPtr<TQVEmitCfgForm> dialog = OpenEmit();
  for (TGWCombobox* list : {dialog->fld_StartPostenTyp, dialog->fld_ZielPostenTyp}) {
    EXPECT_FALSE(list->isEnabled());
    EXPECT_EQ(list->currentText(), "Stempel vom Chip lesen");
  }
  EXPECT_TRUE(dialog->fld_EmitZielCodeNr1->isEnabled()) << "the finish is read from the chip";
  // With the finish forced to the chip, the rule about the first code applies again, and OK would
  // be refused without one.
  dialog->fld_EmitZielCodeNr1->SetValue(90);
  ASSERT_TRUE(PressOK(*dialog));
  const TChipOptions stored = StoredOptions(1);
  EXPECT_EQ(stored.StartpostenTyp, 0);
  EXPECT_EQ(stored.ZielpostenTyp, 0);
  EXPECT_FALSE(dialog->DoCheckFps);
}

TEST_F(QVEmitCfgDlgTest, TheButtonsOpenTheirWindows) {
  // The maintenance windows are only made and answered here, so their
  // driver never opens a port.
  InstallEmitTreiberPort();
  const TFormPtr<TQVEmitCfgForm> dialog = OpenEmit();
  dialog->btn_EmitKatStartPunchClick();
  dialog->btn_SetMTRClick();
  dialog->btn_SetEmitagClick();
  const std::vector<std::string> shown{"Kategorien, die den Start stempeln", "Emit MTR einstellen",
                                       "Emit ECU/MTR5 einstellen"};
  EXPECT_EQ(Dialogs.Shown, shown);
  // Takes the port factory away again, so that it does not stay installed for the tests that
  // follow.
  SetEmitPortFactory(nullptr);
}

TEST_F(QVEmitCfgDlgTest, ChangingTheStageWithChangesAsksAndNoDiscardsThem) {
  MakeWK(2, ChipSystemEmit);
  const TFormPtr<TQVMTEmitCfgForm> dialog = CreateForm<TQVMTEmitCfgForm>(nullptr, 1);
  dialog->show();
  ASSERT_TRUE(dialog->EtappeWahl);
  EXPECT_EQ(dialog->EtappeWahl->fld_EtappeName->text(), "Etappe 1");
  SaveGalleryPicture(*dialog, "emit-settings-stages");
  ZielVomChip(*dialog);
  dialog->fld_EmitZielCodeNr1->SetValue(95);
  // The answer has to be queued before the stage is changed, since the question comes up during
  // SetValue.
  Boxes.Answers = {mrNo};
  dialog->EtappeWahl->fld_Etappe->SetValue(2);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Aenderungen speichern?"});
  EXPECT_EQ(dialog->FormEtappe, 2);
  // Stage 2 has the zero time 360000 * (9 + 2), eleven o'clock, so the fields now show the new
  // stage.
  EXPECT_EQ(dialog->fld_Nullzeit->Wert(), 360000 * 11);
  EXPECT_EQ(CodesIn(*dialog), (std::array<int32_t, 3>{-1, -1, -1})) << "stage 2 has no codes of its own";
  // The 95 typed for stage 1 was discarded with the answer no, so its stored codes are still
  // unused.
  EXPECT_EQ(StoredOptions(1).EmitZielCodeNr, (std::array<int32_t, 3>{-1, -1, -1}));
  EXPECT_EQ(dialog->EmitKatStartPunchForm->FormEtappe, 1) << "the classes window keeps its stage";
  // The change of stage has loaded stage 2's own settings into the controls, so the finish has to
  // be set to the chip once more.
  ZielVomChip(*dialog);
  dialog->fld_EmitZielCodeNr1->SetValue(96);
  ASSERT_TRUE(PressOK(*dialog));
  // Unlike a plain dialog, the window with the stage selector stays open after OK, so that another
  // stage can be chosen.
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(StoredOptions(2).EmitZielCodeNr[0], 96);
}

}  // namespace

}  // namespace q_v_emit_cfg_dlg_test
