// The resend dialog offscreen: how it opens, entering a field switches to
// a selection, and what confirming or cancelling hands back (the modal
// loop answered by the scripted dialog service).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>

#include "controls/GWEditControls.h"
#include "controls/GWMenus.h"
#include "controls/GWStatusControls.h"
#include "foundation/WKZeit.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/MessageService.h"
#include "punch/ui/PunchResendDlg.h"
#include "tests/support/QtTestApp.h"

namespace punch_resend_dlg_test {

namespace {

// Checks the dialog at two levels: two tests build the form directly and read its widgets and
// Choice(), while the last goes through ShowPunchResendDialog with scripted steps in place of a
// user. SetUp runs before each test body because Qt widgets can't be built without an application
// object.
class PunchResendDlgTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureQtTestApp("test_punch_ui"); }
};

// Clock time in hundredths of a second since midnight: At(10, 5, 0) is 605 minutes, 36300 seconds,
// 3630000.
constexpr std::int32_t At(int h, int m, int s) { return ((h * 60 + m) * 60 + s) * 100; }

TEST_F(PunchResendDlgTest, OpensWithOnlyUnsentChosenAndEveryFieldEmpty) {
  const TFormPtr<TOLPunchResendForm> dialog = CreateForm<TOLPunchResendForm>(nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Stempel neu senden");
  EXPECT_TRUE(dialog->fld_Fehlende->isChecked());
  EXPECT_FALSE(dialog->fld_Auswahl->isChecked());
  // isVisibleTo asks whether the button would show along with its dialog; plain isVisible would be
  // false here for any child, as the dialog is never shown.
  EXPECT_FALSE(dialog->HelpButton()->isVisibleTo(dialog.get()));
  EXPECT_EQ(dialog->fld_StempelVon->MaxLength(), 11);
  EXPECT_EQ(dialog->fld_StempelVon->WKZeitFormat(), TWKZeitFormat::SSMMSS);
  EXPECT_TRUE(dialog->fld_StempelBis->WKZeitAbs());
  EXPECT_EQ(dialog->fld_StempelBis->WKNullzeit(), 0);
  const TPunchResendChoice choice = dialog->Choice();
  EXPECT_TRUE(choice.OnlyUnsent);
  EXPECT_EQ(choice.From, WKZeitNull);
  EXPECT_EQ(choice.To, WKZeitNull);
  // An empty number field reads as -1, which leaves 0 free as a real code.
  EXPECT_EQ(choice.CodeNr, -1);
  EXPECT_EQ(choice.ChipNr, -1);
}

TEST_F(PunchResendDlgTest, EnteringAnyFieldChoosesTheSelection) {
  const TFormPtr<TOLPunchResendForm> dialog = CreateForm<TOLPunchResendForm>(nullptr);
  for (QWidget* field : {static_cast<QWidget*>(dialog->fld_StempelVon), static_cast<QWidget*>(dialog->fld_StempelBis),
                         static_cast<QWidget*>(dialog->fld_CodeNr), static_cast<QWidget*>(dialog->fld_ChipNr)}) {
    // Undoes the switch made by the previous field, so each field has to cause it by itself.
    dialog->fld_Fehlende->setChecked(true);
    // Sent straight to the field, so its handler runs at once without a shown or active window.
    QFocusEvent enter(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(field, &enter);
    EXPECT_TRUE(dialog->fld_Auswahl->isChecked()) << field->objectName().toStdString();
    EXPECT_FALSE(dialog->fld_Fehlende->isChecked()) << field->objectName().toStdString();
  }
}

TEST_F(PunchResendDlgTest, ConfirmedHandsBackTheFieldsAndCancelledHandsBackNothing) {
  TScriptedDialogService dialogs;
  dialogs.Steps.push_back([](void* ADialog) {
    // A void* must go back to the pointer type it was made from, here QDialog*, before the
    // downcast to the form.
    auto* dialog = static_cast<TOLPunchResendForm*>(static_cast<QDialog*>(ADialog));
    dialog->fld_Auswahl->setChecked(true);
    dialog->fld_StempelVon->SetWert(At(10, 0, 0));
    dialog->fld_StempelBis->SetWert(At(10, 5, 0));
    dialog->fld_CodeNr->SetValue(0);
    return mrOk;
  });
  dialogs.Steps.push_back([](void* ADialog) {
    auto* dialog = static_cast<TOLPunchResendForm*>(static_cast<QDialog*>(ADialog));
    dialog->fld_ChipNr->SetValue(77);
    return mrCancel;
  });
  TPunchResendChoice choice;
  ASSERT_TRUE(ShowPunchResendDialog(nullptr, choice));
  EXPECT_FALSE(choice.OnlyUnsent);
  EXPECT_EQ(choice.From, At(10, 0, 0));
  EXPECT_EQ(choice.To, At(10, 5, 0));
  EXPECT_EQ(choice.CodeNr, 0) << "code 0 is a filter, not an empty field";
  EXPECT_EQ(choice.ChipNr, -1);
  // Reuses the choice filled by the first call, so OnlyUnsent is still false afterwards and the
  // typed 77 must not turn up in it.
  EXPECT_FALSE(ShowPunchResendDialog(nullptr, choice));
  EXPECT_FALSE(choice.OnlyUnsent);
  EXPECT_EQ(choice.ChipNr, -1) << "a cancel hands back no filter";
  EXPECT_EQ(dialogs.Shown, (std::vector<std::string>{"Stempel neu senden", "Stempel neu senden"}));
}

}  // namespace

}  // namespace punch_resend_dlg_test
