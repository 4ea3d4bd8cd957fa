// The SportIdent settings windows on a real competition: what a stored
// stage shows and how it is saved (duration class, precision, confirmation,
// the online-station reminder flag), when the punch times are re-checked,
// the required fields and the network question, the close question, and
// the stage selector of the multi-stage window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>

#include "controls/GWButtons.h"
#include "eventdata/ui/QVSICfgDlg.h"
#include "tests/eventdata/ui/ChipCfgTestSupport.h"

namespace q_v_s_i_cfg_dlg_test {

namespace {

using chipcfgtest::TChipCfgTest;

// Fixture for the single-stage window. The helpers for making a competition, storing options,
// pressing OK and scripting message boxes come from TChipCfgTest. The usual order is MakeWK, then
// StoreOptions, then OpenSI, because the window is checked against what was stored before it
// opened.
class QVSICfgDlgTest : public TChipCfgTest {
protected:
  TFormPtr<TQVSICfgForm> OpenSI(int AStage = 1) { return CreateForm<TQVSICfgForm>(nullptr, AStage); }
};

// The two conversions need no competition and no window, so this is a plain test without the
// fixture.
TEST(ZeitFormatIndexTest, MapsTheFourListedFormatsAndFallsBackToHoursMinutesSeconds) {
  struct TCase {
    int Index;
    TWKZeitFormat Format;
  };
  // The index is the row in the window's format list, so this table also fixes the order of the
  // entries. Each pair is checked in both directions.
  const TCase listed[] = {{0, TWKZeitFormat::SSMMSS},
                          {1, TWKZeitFormat::SSMMSSZ},
                          {2, TWKZeitFormat::SSMMSSHH},
                          {3, TWKZeitFormat::SSMM}};
  for (const TCase& c : listed) {
    EXPECT_EQ(ZeitFormatFromIndex(c.Index), c.Format) << c.Index;
    EXPECT_EQ(IndexFromZeitFormat(c.Format), c.Index) << c.Index;
  }
  // -1 is what a Qt combo box reports when nothing is selected, 4 is the first index past the
  // list, and 7 lies well beyond it.
  for (int index : {-1, 4, 7}) EXPECT_EQ(ZeitFormatFromIndex(index), TWKZeitFormat::SSMMSS) << index;
  // For these formats the way back is lossy: MMMSS becomes index 0, and index 0 becomes SSMMSS.
  // Opening and saving such a stage therefore changes its format.
  for (TWKZeitFormat format : {TWKZeitFormat::MMMSS, TWKZeitFormat::MMM, TWKZeitFormat::MMMSSZ,
                               TWKZeitFormat::MMMSSHH})
    EXPECT_EQ(IndexFromZeitFormat(format), 0) << static_cast<int>(format);
}

TEST_F(QVSICfgDlgTest, ShowsTheStoredStageWithItsTextsAndLimits) {
  MakeWK(1, ChipSystemSportIdent);
  // Start and finish have the same list entry but opposite check boxes, so a window that mixed up
  // the two sides would fail the checks below.
  StoreOptions(1, [](TChipOptions& AOptions) {
    AOptions.WKCalcZeitFormat = TWKZeitFormat::SSMMSSHH;
    AOptions.PunchStartzeit = true;
    AOptions.StartpostenTyp = 1;
    AOptions.PunchZielzeit = false;
    AOptions.ZielpostenTyp = 1;
  });
  const TFormPtr<TQVSICfgForm> dialog = OpenSI();
  EXPECT_EQ(dialog->windowTitle(), "SPORTident Einstellungen");
  EXPECT_EQ(dialog->TitleText()->text(), "SPORTident Einstellungen");
  EXPECT_EQ(dialog->HelpContext, 10230);
  EXPECT_EQ(dialog->fld_nzDatum->Date(), QDate(2026, 6, 1));
  // Times count hundredths of a second: 360000 is one hour (60 * 60 * 100), so ten hours is
  // 3600000 and shows as 10:00:00.
  EXPECT_EQ(dialog->fld_Nullzeit->Wert(), 360000 * 10);
  EXPECT_EQ(dialog->fld_Nullzeit->text(), "10:00:00");
  EXPECT_EQ(dialog->fld_Nullzeit->MaxLength(), 10);
  EXPECT_EQ(dialog->fld_WKCalcZeitFormat->count(), 4);
  EXPECT_EQ(dialog->fld_WKCalcZeitFormat->currentText(), "SS:MM:SS,HH");
  EXPECT_EQ(dialog->fld_StartPostenTyp->itemText(0), "Stempel vom Chip lesen");
  EXPECT_EQ(dialog->fld_ZielPostenTyp->itemText(1), "Online-Stempel");
  EXPECT_TRUE(dialog->fld_PunchStartzeit->isChecked());
  EXPECT_TRUE(dialog->fld_StartPostenTyp->isEnabled());
  EXPECT_EQ(dialog->fld_StartPostenTyp->currentIndex(), 1);
  EXPECT_FALSE(dialog->fld_PunchZielzeit->isChecked());
  EXPECT_FALSE(dialog->fld_ZielPostenTyp->isEnabled()) << "enabled only with its check box";
  EXPECT_FALSE(dialog->EtappeWahl);
  // The finish list must react to the box at once, without the window being reopened.
  Click(dialog->fld_PunchZielzeit);
  EXPECT_TRUE(dialog->fld_ZielPostenTyp->isEnabled());
  SaveGalleryPicture(*dialog, "sportident-settings");
}

// The duration class shown and saved for each stored value; anything but 12
// and 24 counts as the shortest class.
TEST_F(QVSICfgDlgTest, ShowsAndSavesTheDurationClass) {
  struct TCase {
    int32_t Stored;
    const char* Shown;
    int32_t Saved;
  };
  // The row with 6 is the one that changes data: it shows as the shortest class, and an untouched
  // OK replaces the stored 6 with 0.
  const TCase cases[] = {{0, "rb_wkdSI0", 0}, {6, "rb_wkdSI0", 0}, {12, "rb_wkdSI12", 12}, {24, "rb_wkdSI24", 24}};
  MakeWK(1, ChipSystemSportIdent);
  for (const TCase& c : cases) {
    // Each pass stores its own value before opening a new window, because PressOK in the pass
    // before has already overwritten the option.
    StoreOptions(1, [&](TChipOptions& AOptions) { AOptions.WKDauerSI = c.Stored; });
    const TFormPtr<TQVSICfgForm> dialog = OpenSI();
    // The button is looked up by its Qt object name, which lets the table name it as a string. A
    // renamed button gives null and stops the test here.
    const auto* shown = dialog->findChild<TGWRadioButton*>(c.Shown);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isChecked()) << c.Stored;
    ASSERT_TRUE(PressOK(*dialog));
    EXPECT_EQ(StoredOptions(1).WKDauerSI, c.Saved) << c.Stored;
  }
}

// A format the list does not offer shows as its first entry; saving it
// untouched stores that entry and counts as a change.
TEST_F(QVSICfgDlgTest, AnUnlistedFormatShowsAsHoursMinutesSecondsAndSavingItIsAChange) {
  MakeWK(1, ChipSystemSportIdent);
  StoreOptions(1, [](TChipOptions& AOptions) { AOptions.WKCalcZeitFormat = TWKZeitFormat::MMMSS; });
  const TFormPtr<TQVSICfgForm> dialog = OpenSI();
  EXPECT_EQ(dialog->fld_WKCalcZeitFormat->currentText(), "SS:MM:SS");
  ASSERT_TRUE(PressOK(*dialog));
  EXPECT_EQ(StoredOptions(1).WKCalcZeitFormat, TWKZeitFormat::SSMMSS);
  // The user touched nothing, yet stage 1 is re-checked, because MMMSS was replaced by SSMMSS.
  EXPECT_EQ(Daten->Rechecks, std::vector<int>{1});
}

TEST_F(QVSICfgDlgTest, SavingConfirmsTheOptionsAndRechecksOnlyAfterAChange) {
  MakeWK(1, ChipSystemSportIdent);
  // A new competition starts unconfirmed. Without this check the confirmation after OK would prove
  // nothing.
  ASSERT_FALSE(StoredOptions(1).ChipOptionsOK);
  {
    // The inner block ends the first window before the second one opens, so the second has to load
    // what the first one saved.
    const TFormPtr<TQVSICfgForm> dialog = OpenSI();
    ASSERT_TRUE(PressOK(*dialog));
  }
  EXPECT_TRUE(StoredOptions(1).ChipOptionsOK);
  // The confirmation must also reach the options that Daten holds for the stage, not only those
  // that StoredOptions returns.
  EXPECT_TRUE(Daten->EtappeChipOptions[1].ChipOptionsOK);
  EXPECT_TRUE(Daten->Rechecks.empty()) << "nothing changed";
  const TFormPtr<TQVSICfgForm> dialog = OpenSI();
  dialog->fld_Nullzeit->SetWert(360000 * 11);
  dialog->fld_nzDatum->SetDate(QDate(2026, 7, 2));
  ASSERT_TRUE(PressOK(*dialog));
  // Two fields were changed but one entry is expected: a save asks for one re-check of its stage,
  // not one per field.
  EXPECT_EQ(Daten->Rechecks, std::vector<int>{1});
  EXPECT_EQ(StoredNullzeit(1), 360000 * 11);
  EXPECT_EQ(StoredNzDatum(1), EncodeDate(2026, 7, 2));
}

// The reminder about online stations follows the saved start and finish
// choices.
TEST_F(QVSICfgDlgTest, DoCheckFpsTellsWhetherOnlinePunchesAreUsed) {
  struct TCase {
    bool Start;
    int StartTyp;
    bool Ziel;
    int ZielTyp;
    bool Fps;
  };
  // The flag needs a ticked box and list entry 1 on the same side. In the fourth row the start is
  // ticked but read from the chip, and the finish has entry 1 but is not ticked, so the result is
  // false.
  const TCase cases[] = {{false, 0, true, 1, true},  {false, 0, true, 0, false}, {true, 1, false, 0, true},
                         {true, 0, false, 1, false}, {false, 1, false, 1, false}};
  MakeWK(1, ChipSystemSportIdent);
  for (const TCase& c : cases) {
    const TFormPtr<TQVSICfgForm> dialog = OpenSI();
    dialog->fld_PunchStartzeit->setChecked(c.Start);
    Choose(dialog->fld_StartPostenTyp, c.StartTyp);
    dialog->fld_PunchZielzeit->setChecked(c.Ziel);
    Choose(dialog->fld_ZielPostenTyp, c.ZielTyp);
    ASSERT_TRUE(PressOK(*dialog));
    // The flag is read after OK, when the saved choices have settled it.
    EXPECT_EQ(dialog->DoCheckFps, c.Fps) << c.Start << c.StartTyp << c.Ziel << c.ZielTyp;
    const TChipOptions stored = StoredOptions(1);
    EXPECT_EQ(stored.PunchZielzeit, c.Ziel);
    // The list entry is stored even when its box is off: the fourth row saves finish entry 1 with
    // PunchZielzeit false.
    EXPECT_EQ(stored.ZielpostenTyp, c.ZielTyp);
    EXPECT_EQ(stored.StartpostenTyp, c.StartTyp);
  }
}

TEST_F(QVSICfgDlgTest, AnEmptyDateOrZeroTimeIsMarkedAndNothingIsSaved) {
  MakeWK(1, ChipSystemSportIdent);
  const TFormPtr<TQVSICfgForm> dialog = OpenSI();
  // The window is shown first because the test later expects it to be still visible; a window that
  // was never shown could not tell a refused OK from a closed window.
  dialog->show();
  dialog->fld_nzDatum->clear();
  dialog->fld_Nullzeit->clear();
  EXPECT_FALSE(PressOK(*dialog));
  // Both fields are marked in one attempt, so the check does not stop at the first fault. The date
  // counts as the first of the two.
  EXPECT_EQ(dialog->DlgFehlerAnz(), 2);
  EXPECT_EQ(dialog->FirstFehlerFeld(), dialog->fld_nzDatum);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(StoredOptions(1).ChipOptionsOK);
}

TEST_F(QVSICfgDlgTest, SettingsOnANetworkServerAreSavedOnlyAfterYes) {
  MakeWK(1, ChipSystemSportIdent);
  // The probe stands in for the real drive test, so the competition counts as lying on a network
  // without one being there.
  SetWKNetworkDriveProbe(&chipcfgtest::OnNetwork);
  const TFormPtr<TQVSICfgForm> dialog = OpenSI();
  // The answers are used up in order: the first OK gets no, the second gets yes.
  Boxes.Answers = {mrNo, mrYes};
  EXPECT_FALSE(PressOK(*dialog));
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Caption, "Einstellungen auf dem Server");
  EXPECT_EQ(Boxes.Shown[0].Typ, mdtFrageNein);
  EXPECT_FALSE(StoredOptions(1).ChipOptionsOK);
  // The same window is used again, so a refused save must leave it open to another try.
  EXPECT_TRUE(PressOK(*dialog));
  EXPECT_TRUE(StoredOptions(1).ChipOptionsOK);
}

TEST_F(QVSICfgDlgTest, ApplicationThreeReadsBothStationsFromTheChip) {
  MakeWK(1, ChipSystemSportIdent);
  StoreOptions(1, [](TChipOptions& AOptions) {
    // Both sides are stored as ticked with the online entry, so the forced entry 0 below differs
    // visibly from the stored data.
    AOptions.PunchStartzeit = AOptions.PunchZielzeit = true;
    AOptions.StartpostenTyp = AOptions.ZielpostenTyp = 1;
  });
  // The id has to be set before the window opens, since the lists are checked straight after
  // opening.
  AppCfg->AppId = 3;
  const TFormPtr<TQVSICfgForm> dialog = OpenSI();
  for (TGWCombobox* list : {dialog->fld_StartPostenTyp, dialog->fld_ZielPostenTyp}) {
    EXPECT_FALSE(list->isEnabled());
    EXPECT_EQ(list->currentIndex(), 0);
  }
  // Two clicks switch the box off and on again. In the first test ticking a box enables its list;
  // with this id the list must stay disabled.
  Click(dialog->fld_PunchStartzeit);
  Click(dialog->fld_PunchStartzeit);
  EXPECT_FALSE(dialog->fld_StartPostenTyp->isEnabled());
  ASSERT_TRUE(PressOK(*dialog));
  EXPECT_FALSE(dialog->DoCheckFps);
  // The stored entry 1 has been overwritten with 0, so opening and confirming under this id
  // changes the stage's options.
  EXPECT_EQ(StoredOptions(1).ZielpostenTyp, 0);
}

// Closing with unsaved changes asks first: yes saves, no drops them, and a
// save that fails on faulty input keeps the window open.
TEST_F(QVSICfgDlgTest, ClosingWithChangesAsksWhetherToSave) {
  MakeWK(1, ChipSystemSportIdent);
  struct TCase {
    int Answer;
    bool ClearDate;
    bool Closed;
    bool Saved;
  };
  const TCase cases[] = {{mrYes, false, true, true}, {mrNo, false, true, false}, {mrYes, true, false, false}};
  for (const TCase& c : cases) {
    // The first pass leaves 24 in the store. Without this reset, ticking the 24 button would be no
    // change in the second pass, and no question would come.
    StoreOptions(1, [](TChipOptions& AOptions) { AOptions.WKDauerSI = 0; });
    const TFormPtr<TQVSICfgForm> dialog = OpenSI();
    dialog->show();
    dialog->rb_wkdSI24->setChecked(true);
    if (c.ClearDate) dialog->fld_nzDatum->clear();
    // The list of shown boxes keeps growing over the passes, so it is emptied for the count of one
    // to hold.
    Boxes.Shown.clear();
    Boxes.Answers = {c.Answer};
    dialog->btn_CancelClick();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Caption, "SPORTident Einstellungen");
    EXPECT_EQ(Boxes.Shown[0].Text, "Aenderungen speichern?");
    EXPECT_EQ(dialog->isVisible(), !c.Closed) << c.Answer;
    EXPECT_EQ(StoredOptions(1).WKDauerSI, c.Saved ? 24 : 0) << c.Answer;
    if (c.Closed) {
      // The result is mrCancel even when yes has saved the changes, so a caller cannot tell from
      // it whether anything was stored.
      EXPECT_EQ(dialog->ModalResult(), mrCancel);
    }
  }
  // The counterpart: a window without changes closes with no question, here through the other
  // close handler.
  const TFormPtr<TQVSICfgForm> untouched = OpenSI();
  untouched->show();
  Boxes.Shown.clear();
  untouched->btn_CloseFormClick();
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_FALSE(untouched->isVisible());
}

// ---- The multi-stage window ----

class QVMTSICfgDlgTest : public TChipCfgTest {
protected:
  // The base class has to be set up before MakeWK can make a competition. Three stages leave room
  // to step both ways and keep the selector's upper limit apart from the six slots.
  void SetUp() override {
    TChipCfgTest::SetUp();
    MakeWK(3, ChipSystemSportIdent);
  }
  // The window is shown and its pending events are handled before a test touches it, because the
  // tests check its visibility and move the focus.
  TFormPtr<TQVMTSICfgForm> OpenMT(int AStage) {
    TFormPtr<TQVMTSICfgForm> dialog = CreateForm<TQVMTSICfgForm>(nullptr, AStage);
    dialog->show();
    QCoreApplication::processEvents();
    return dialog;
  }
  // sendEvent delivers the key straight to the widget and returns once it is handled, so a test
  // can check the result on the next line. The event stays owned by this function and may live on
  // the stack.
  static void Key(QWidget* AWidget, int AKey, const QString& AText = {},
                  Qt::KeyboardModifiers AModifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, AKey, AModifiers, AText);
    QCoreApplication::sendEvent(AWidget, &press);
  }
};

TEST_F(QVMTSICfgDlgTest, ShowsTheStageSelectorAndStaysOpenAfterOK) {
  const TFormPtr<TQVMTSICfgForm> dialog = OpenMT(2);
  ASSERT_TRUE(dialog->EtappeWahl);
  TGWSpinEdit* etappe = dialog->EtappeWahl->fld_Etappe;
  EXPECT_EQ(etappe->Value(), 2);
  EXPECT_EQ(etappe->MinValue, 1);
  EXPECT_EQ(etappe->MaxValue, 3);
  EXPECT_EQ(dialog->EtappeWahl->fld_EtappeName->text(), "Etappe 2");
  EXPECT_TRUE(dialog->EtappeWahl->fld_EtappeName->isReadOnly());
  EXPECT_EQ(dialog->CancelButton()->text(), "Schliessen");
  EXPECT_EQ(dialog->height(), 340 + 56);
  // Stage 2 starts at 11:00:00, whereas the first stage starts at 10:00:00, so this value shows
  // that the right stage was loaded.
  EXPECT_EQ(dialog->fld_Nullzeit->Wert(), 360000 * 11);
  dialog->rb_wkdSI12->setChecked(true);
  ASSERT_TRUE(PressOK(*dialog));
  EXPECT_TRUE(dialog->isVisible()) << "OK saves and keeps the window";
  EXPECT_EQ(StoredOptions(2).WKDauerSI, 12);
  // Stage 1 must keep its value, or OK would have saved to the wrong stage.
  EXPECT_EQ(StoredOptions(1).WKDauerSI, 0);
  SaveGalleryPicture(*dialog, "sportident-settings-stages");
}

TEST_F(QVMTSICfgDlgTest, ChangingTheStageWithChangesAsksFirst) {
  const TFormPtr<TQVMTSICfgForm> dialog = OpenMT(1);
  TGWSpinEdit* etappe = dialog->EtappeWahl->fld_Etappe;
  dialog->rb_wkdSI24->setChecked(true);
  // The answer has to be ready before SetValue, because the question is asked while that call
  // runs.
  Boxes.Answers = {mrNo};
  etappe->SetValue(2);
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Aenderungen speichern?"});
  EXPECT_EQ(dialog->FormEtappe, 2);
  EXPECT_EQ(dialog->EtappeWahl->fld_EtappeName->text(), "Etappe 2");
  EXPECT_TRUE(dialog->rb_wkdSI0->isChecked()) << "stage 2 as stored";
  EXPECT_EQ(StoredOptions(1).WKDauerSI, 0) << "no drops the change";

  // The window now edits stage 2, so this change belongs to that stage although the test began
  // with stage 1.
  dialog->rb_wkdSI12->setChecked(true);
  Boxes.Answers = {mrYes};
  etappe->SetValue(3);
  EXPECT_EQ(dialog->FormEtappe, 3);
  EXPECT_EQ(StoredOptions(2).WKDauerSI, 12) << "yes saves stage 2 first";
  // Stage 1 is missing from the list because its change was dropped; only the save of stage 2 led
  // to a re-check.
  EXPECT_EQ(Daten->Rechecks, std::vector<int>{2});

  Boxes.Shown.clear();
  etappe->SetValue(1);
  EXPECT_TRUE(Boxes.Shown.empty()) << "nothing to ask without changes";
  EXPECT_EQ(dialog->FormEtappe, 1);
}

// A save that fails keeps the stage, and the selector shows that stage again.
TEST_F(QVMTSICfgDlgTest, AFailedSaveKeepsTheStageAndTheSelector) {
  const TFormPtr<TQVMTSICfgForm> dialog = OpenMT(1);
  // Clearing the time does two things at once: it is a change, which brings up the question, and
  // it is faulty input, which makes the save after yes fail.
  dialog->fld_Nullzeit->clear();
  Boxes.Answers = {mrYes};
  dialog->EtappeWahl->fld_Etappe->SetValue(2);
  EXPECT_EQ(dialog->FormEtappe, 1);
  // The selector already stood at 2 when the save failed, so the window has to set it back to 1,
  // or it would show a stage other than the one being edited.
  EXPECT_EQ(dialog->EtappeWahl->fld_Etappe->Value(), 1);
  EXPECT_EQ(dialog->EtappeWahl->fld_EtappeName->text(), "Etappe 1");
  EXPECT_EQ(dialog->DlgFehlerAnz(), 1);
}

// The window edits the stage its selector shows: the current one when it
// was given none, the last one for a stage beyond the competition's; never
// the unused slot before stage 1 or one past the six.
TEST_F(QVMTSICfgDlgTest, TheEditedStageIsTheOneTheSelectorShows) {
  struct TCase {
    int Given;
    int Edited;
  };
  // 0 and -1 stand for no stage given and lead to the current stage; 9 is cut to the last stage,
  // 3.
  const TCase cases[] = {{0, 2}, {-1, 2}, {3, 3}, {9, 3}};
  // The current stage is 2 so that it cannot be mistaken for a fallback to the first stage.
  Daten->aktEtappe = 2;
  Daten->WriteWKCfg(0, 0);
  for (const TCase& c : cases) {
    const TFormPtr<TQVMTSICfgForm> dialog = OpenMT(c.Given);
    EXPECT_EQ(dialog->EtappeWahl->fld_Etappe->Value(), c.Edited) << c.Given;
    EXPECT_EQ(dialog->FormEtappe, c.Edited) << c.Given;
    EXPECT_EQ(dialog->EtappeWahl->fld_EtappeName->text().toStdString(), "Etappe " + std::to_string(c.Edited));
    // Changing and saving shows that the edited slot, and not just the display, is the one the
    // selector names.
    dialog->rb_wkdSI24->setChecked(true);
    ASSERT_TRUE(PressOK(*dialog)) << c.Given;
    EXPECT_EQ(StoredOptions(c.Edited).WKDauerSI, 24) << c.Given;
    // Stages 2 and 3 each come up twice. If 24 stayed stored, the second pass would succeed even
    // when nothing was saved.
    StoreOptions(c.Edited, [](TChipOptions& AOptions) { AOptions.WKDauerSI = 0; });
  }
}

// Unlike the multi-stage window, this one turns a stage of 0 into stage 1 and not into the current
// stage. 0 and 7 are the values just outside the range of 1 to 6.
TEST_F(QVSICfgDlgTest, AStageOutsideTheSixStandsForTheFirst) {
  MakeWK(1, ChipSystemSportIdent);
  for (int given : {0, 7}) {
    const TFormPtr<TQVSICfgForm> dialog = OpenSI(given);
    EXPECT_EQ(dialog->FormEtappe, 1) << given;
    ASSERT_TRUE(PressOK(*dialog)) << given;
  }
  EXPECT_TRUE(StoredOptions(1).ChipOptionsOK);
}

TEST_F(QVMTSICfgDlgTest, TypingIntoTheStageSelectorDoesNothing) {
  const TFormPtr<TQVMTSICfgForm> dialog = OpenMT(2);
  TGWSpinEdit* etappe = dialog->EtappeWahl->fld_Etappe;
  etappe->setFocus();
  const QString before = etappe->text();
  // 3 is a valid stage here, so the key must be ignored because typing is blocked, not because the
  // value is out of range.
  Key(etappe, Qt::Key_3, "3");
  Key(etappe, Qt::Key_Delete);
  Key(etappe, Qt::Key_Backspace);
  Key(etappe, Qt::Key_A, "a");
  QApplication::clipboard()->setText("3");
  // Ctrl+V carries the control character 0x16 as its text, as a real key press does. The clipboard
  // also holds a valid stage.
  Key(etappe, Qt::Key_V, QString(QChar(0x16)), Qt::ControlModifier);
  // Spin boxes commonly take over typed text when they lose the focus, so the value is checked
  // only after that.
  etappe->clearFocus();
  EXPECT_EQ(etappe->text(), before);
  EXPECT_EQ(etappe->Value(), 2);
  EXPECT_EQ(dialog->FormEtappe, 2);
  // This step also proves that the sent keys reach the selector; otherwise the checks above would
  // pass for the wrong reason.
  Key(etappe, Qt::Key_Up);
  EXPECT_EQ(dialog->FormEtappe, 3) << "the arrow keys still step";
  EXPECT_TRUE(Boxes.Shown.empty());
}

}  // namespace

}  // namespace q_v_s_i_cfg_dlg_test
