// The dialog framework: the order of its steps, failures while it is made,
// marked fields, Enter and Escape, and no exception leaving a handler.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <stdexcept>

#include "ControlsTestApp.h"
#include "controls/BaseDlg.h"
#include "controls/GWButtons.h"
#include "controls/GWEditControls.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/MessageService.h"

namespace base_dlg_test {

namespace {

// Picks the one step of TStepDlg that fails; with None each step just logs. The values differ in
// when the failure shows. AbortInInit and AbstractInLoad strike while the dialog is being made, so
// Make itself throws EAbort. The three Throw values strike later, in a dialog that exists, and
// their text has to turn up in a message box.
enum class TFail { None, AbortInInit, AbstractInLoad, ThrowInCheck, ThrowInClose, ThrowInDone };

class TStepDlg : public TBaseDlgForm {
public:
  // ASteps is borrowed and must outlive the dialog, because DoneDlg still writes to it while the
  // dialog is being destroyed. The overrides need FSteps and FFail, so they can run only after the
  // base constructor; a virtual call made from there would not reach this class.
  TStepDlg(QWidget* AOwner, std::vector<std::string>* ASteps, TFail AFail)
      : TBaseDlgForm(AOwner), FSteps(ASteps), FFail(AFail) {
    setWindowTitle("Probe");
    First = new TGWTextEdit(ClientArea());
    First->setGeometry(10, 10, 120, 21);
    Second = new TGWIntegerEdit(ClientArea());
    Second->setGeometry(10, 40, 120, 21);
  }
  TGWTextEdit* First;
  TGWIntegerEdit* Second;

protected:
  // Like the other failing steps, this one logs its name before it fails, so the log still shows
  // how far the sequence came.
  void InitDlg() override {
    Step("InitDlg");
    if (FFail == TFail::AbortInInit) Abort();
  }
  void TranslateDlg() override { Step("TranslateDlg"); }
  void LoadDlg() override {
    Step("LoadDlg");
    if (FFail == TFail::AbstractInLoad) throw EAbstractError();
  }
  void AdjustLayout() override { Step("AdjustLayout"); }
  void AfterAdjustLayout() override { Step("AfterAdjustLayout"); }
  // Throws ahead of the field checks, so with ThrowInCheck the result does not depend on what the
  // fields hold. Otherwise First is checked before Second, and two empty fields give two marks
  // with First as the first marked field.
  void CheckDlg() override {
    Step("CheckDlg");
    if (FFail == TFail::ThrowInCheck) throw std::runtime_error("Pruefung kaputt");
    CheckEingabe(First);
    CheckEingabe(Second);
  }
  void SaveDlg() override { Step("SaveDlg"); }
  void CloseDlg() override {
    Step("CloseDlg");
    if (FFail == TFail::ThrowInClose) throw std::runtime_error("Schliessen kaputt");
  }
  void DoneDlg() override {
    Step("DoneDlg");
    if (FFail == TFail::ThrowInDone) throw std::runtime_error("Aufraeumen kaputt");
  }

private:
  void Step(const char* AName) { FSteps->push_back(AName); }
  std::vector<std::string>* FSteps;
  TFail FFail;
};

// The base fixture supplies the scripted Dialogs and Messages services, so no test waits for a
// user. A test makes a dialog with Make, acts on it through Show, then reads the log, the boxes
// and the modal result.
class BaseDlg : public ScriptedUiTest {
protected:
  // A failure in InitDlg or LoadDlg leaves here as an exception and no dialog is returned. All
  // dialogs of one test write to the same Steps, so a test that makes several gets their entries
  // one after the other.
  TFormPtr<TStepDlg> Make(TFail AFail = TFail::None) {
    return CreateForm<TStepDlg>(nullptr, &Steps, AFail);
  }
  // Shows the dialog; the step acts on it and the answer is its result.
  int Show(TStepDlg& ADialog, std::function<void(TStepDlg&)> AAct) {
    // Queued before ShowModal is called, since the modal call takes its answer from this step.
    // AAct is copied into the lambda because the queue keeps it.
    Dialogs->Steps.push_back([AAct](void* ADlg) {
      // The pointer arrives as void*, so it is cast back to QDialog first and down to TStepDlg
      // after that. A direct cast from void* would skip any pointer adjustment between the two
      // classes.
      auto* dialog = static_cast<TStepDlg*>(static_cast<QDialog*>(ADlg));
      dialog->show();
      // Focus follows the active window, and several scripts check or set the focus widget.
      QApplication::setActiveWindow(dialog);
      AAct(*dialog);
      // Zero means that the action left the dialog open. ShowModal does not hand that zero on:
      // MarkedFieldsKeepTheDialogOpen gets 2 from it.
      return dialog->ModalResult();
    });
    return ADialog.ShowModal();
  }
  std::vector<std::string> Steps;
};

TEST_F(BaseDlg, StepsRunInTheirOrder) {
  {
    // The inner block destroys the dialog before the log is compared; otherwise DoneDlg would be
    // missing from it. Both fields are filled so that CheckDlg marks nothing and OK goes on to
    // SaveDlg.
    auto dialog = Make();
    dialog->First->setText("Name");
    dialog->Second->SetValue(3);
    EXPECT_EQ(Show(*dialog, [](TStepDlg& ADlg) { QTest::mouseClick(ADlg.OkButton(), Qt::LeftButton); }),
              1);
  }
  EXPECT_EQ(Steps, (std::vector<std::string>{"InitDlg", "TranslateDlg", "LoadDlg", "AdjustLayout",
                                              "AfterAdjustLayout", "CheckDlg", "SaveDlg",
                                              "CloseDlg", "DoneDlg"}));
}

TEST_F(BaseDlg, AbortInInitShowsOneBoxAndNoDialog) {
  EXPECT_THROW(Make(TFail::AbortInInit), EAbort);
  // ASSERT rather than EXPECT, because the next line reads element 0 and must not run on an empty
  // list.
  ASSERT_EQ(Messages->Shown.size(), 1u);
  EXPECT_EQ(Messages->Shown[0].Text,
            "Diese Funktion kann nicht aufgerufen werden, weil die dafuer benoetigten Daten nicht "
            "vorhanden oder fehlerhaft sind.");
  EXPECT_TRUE(Dialogs->Shown.empty());
  // The dialog was never made, so its destruction step does not run.
  EXPECT_EQ(Steps, (std::vector<std::string>{"InitDlg"}));
}

TEST_F(BaseDlg, MissingStepReportsTheInternalError) {
  // The EAbstractError thrown in LoadDlg does not come out as itself: the user gets the box and
  // the caller gets EAbort, the same as after Abort.
  EXPECT_THROW(Make(TFail::AbstractInLoad), EAbort);
  ASSERT_EQ(Messages->Shown.size(), 1u);
  EXPECT_EQ(Messages->Shown[0].Text, "Interner Fehler: Abstrakte Methode");
}

TEST_F(BaseDlg, MarkedFieldsKeepTheDialogOpen) {
  auto dialog = Make();
  const int result = Show(*dialog, [&](TStepDlg& ADlg) {
    // Neither field has been given a value, so this one click marks both, moves the focus to the
    // first and leaves the modal result at 0.
    QTest::mouseClick(ADlg.OkButton(), Qt::LeftButton);
    EXPECT_EQ(ADlg.DlgFehlerAnz(), 2);
    EXPECT_EQ(ADlg.FirstFehlerFeld(), ADlg.First);
    EXPECT_EQ(QApplication::focusWidget(), ADlg.First);
    EXPECT_TRUE(ADlg.First->FehlerHintPanel()->isVisible());
    EXPECT_TRUE(ADlg.Second->FehlerHintPanel()->isVisible());
    EXPECT_EQ(ADlg.First->FehlerHintPanel()->LastFehlertext, "Eingabe fehlt");
    const QString dir = QStringLiteral(STELVAR_GALLERY_DIR);
    // Saving an image does not create missing directories, so the path is made first.
    QDir().mkpath(dir);
    EXPECT_TRUE(ADlg.grab().save(dir + "/DialogFailedCheck.png"));
  });
  EXPECT_EQ(result, 2);  // still open: the script closes it
  // One beep for the failed OK, not one for each of the two marked fields.
  EXPECT_EQ(Messages->Beeps, 1);
  EXPECT_EQ(std::count(Steps.begin(), Steps.end(), "SaveDlg"), 0);
}

TEST_F(BaseDlg, FieldThatRefusedItsTextStopsOKBeforeTheCheck) {
  auto dialog = Make();
  Show(*dialog, [&](TStepDlg& ADlg) {
    // A minus sign can begin a number once negatives are permitted, but alone it is not one. The
    // field therefore has a format error, and OK must stop before CheckDlg is logged.
    ADlg.Second->NegativErlaubt = true;
    ADlg.Second->setFocus();
    ADlg.Second->setText("-");
    QTest::mouseClick(ADlg.OkButton(), Qt::LeftButton);
    EXPECT_TRUE(GWIsFormatFehler(ADlg.Second));
  });
  EXPECT_EQ(std::count(Steps.begin(), Steps.end(), "CheckDlg"), 0);
}

struct TKeyCase {
  const char* Name;
  int Key;
  int FocusOn;  // 0 nothing, 1 edit, 2 cancel button
  int Result;   // modal result afterwards
};

// Enter confirms when no control has the focus, but in an edit it leaves the dialog open, and on
// Cancel it presses that button. Both fields are filled so that the case expecting 1 is not held
// up by marked fields.
TEST_F(BaseDlg, EnterAndEscapeTable) {
  const TKeyCase cases[] = {
      {"Enter in an edit", Qt::Key_Return, 1, 0},
      {"Enter with no focus", Qt::Key_Return, 0, 1},
      {"Enter on Cancel", Qt::Key_Return, 2, 2},
      {"Escape in an unchanged edit", Qt::Key_Escape, 1, 2},
      {"Escape with no focus", Qt::Key_Escape, 0, 2},
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto dialog = Make();
    dialog->First->setText("Name");
    dialog->Second->SetValue(1);
    // No row expects -1, so a script that did not run fails the comparison.
    int result = -1;
    Show(*dialog, [&](TStepDlg& ADlg) {
      QWidget* target = &ADlg;
      // Showing the dialog may already have put the focus on a control, which would turn this row
      // into one of the others.
      if (c.FocusOn == 0 && QApplication::focusWidget()) QApplication::focusWidget()->clearFocus();
      if (c.FocusOn == 1) target = ADlg.First;
      if (c.FocusOn == 2) target = ADlg.CancelButton();
      if (target != &ADlg) target->setFocus();
      QTest::keyClick(target, static_cast<Qt::Key>(c.Key));
      // Read inside the script, because ShowModal would report a dialog left open as 2 and the
      // expected 0 would be lost.
      result = ADlg.ModalResult();
    });
    EXPECT_EQ(result, c.Result);
  }
}

TEST_F(BaseDlg, EscapeUndoesAChangeBeforeItCancels) {
  auto dialog = Make();
  Show(*dialog, [](TStepDlg& ADlg) {
    ADlg.First->setFocus();
    // The typed "ab" makes the edit changed. The first Escape puts the empty text back and leaves
    // the result at 0; the second finds nothing to undo and cancels with 2.
    QTest::keyClicks(ADlg.First, "ab");
    QTest::keyClick(ADlg.First, Qt::Key_Escape);
    EXPECT_EQ(ADlg.ModalResult(), 0);
    EXPECT_EQ(ADlg.First->text(), "");
    QTest::keyClick(ADlg.First, Qt::Key_Escape);
    EXPECT_EQ(ADlg.ModalResult(), 2);
  });
}

TEST_F(BaseDlg, ThrowingCheckIsReportedNotPassedOn) {
  auto dialog = Make(TFail::ThrowInCheck);
  Show(*dialog, [](TStepDlg& ADlg) { QTest::mouseClick(ADlg.OkButton(), Qt::LeftButton); });
  ASSERT_EQ(Messages->Shown.size(), 1u);
  EXPECT_EQ(Messages->Shown[0].Text, "Pruefung kaputt");
}

// Closing and tidying up still happen when a step fails, and the failure
// reaches the user instead of vanishing.
TEST_F(BaseDlg, ThrowingCloseAndDoneAreReported) {
  const std::pair<TFail, const char*> cases[] = {{TFail::ThrowInClose, "Schliessen kaputt"},
                                                 {TFail::ThrowInDone, "Aufraeumen kaputt"}};
  for (const auto& [fail, text] : cases) {
    // Each round must find its own box at index 0, not the one from the round before.
    Messages->Shown.clear();
    {
      // The block ends the dialog inside the round, since ThrowInDone reports its failure only
      // during destruction. Escape is used to close because it cancels without needing filled
      // fields.
      auto dialog = Make(fail);
      Show(*dialog, [](TStepDlg& ADlg) { QTest::keyClick(ADlg.First, Qt::Key_Escape); });
    }
    ASSERT_FALSE(Messages->Shown.empty()) << text;
    EXPECT_EQ(Messages->Shown[0].Text, text);
  }
}

}  // namespace

}  // namespace base_dlg_test
