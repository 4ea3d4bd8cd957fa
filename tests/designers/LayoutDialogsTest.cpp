// The designers' font dialog and text dialog offscreen: what they show,
// what their handlers change and what OK and Cancel hand back, the modal
// loop answered by the scripted dialog service.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <memory>

#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWControlsBase.h"
#include "controls/GWEditControls.h"
#include "controls/GWMenus.h"
#include "controls/GWStatusControls.h"
#include "designers/GWFontDlg.h"
#include "designers/GWLayoutTextDlg.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/MessageService.h"
#include "platform/gui/QtText.h"
#include "tests/support/QtTestApp.h"

namespace layout_dialogs_test {

namespace {

// Dialogs are created directly to check their controls, or run through their modal call with a
// step queued beforehand in Dialogs->Steps. The step receives the open dialog, acts as the user
// and returns the modal result, after which the test looks at what was handed back. Both services
// are never passed to a dialog, so they must exist before one is run. For the font dialog the path
// is SetFont, a change to a control, then GetFont and SampleFont.
class LayoutDialogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Qt needs its application object before any widget is created, so this comes before
    // everything else.
    EnsureQtTestApp("test_designers");
    Messages = std::make_unique<TScriptedMessageService>();
    Dialogs = std::make_unique<TScriptedDialogService>();
  }
  void TearDown() override {
    Dialogs.reset();
    Messages.reset();
  }
  std::unique_ptr<TScriptedMessageService> Messages;
  std::unique_ptr<TScriptedDialogService> Dialogs;
};

TGWLayoutTextForm* AsTextForm(void* ADialog) {
  // The pointer is taken back to QDialog first and only then down to the form. The second cast can
  // adjust the address for the form's layout, which a direct cast from void* would not do.
  return static_cast<TGWLayoutTextForm*>(static_cast<QDialog*>(ADialog));
}

// Types the text and presses OK; a refused OK leaves the dialog open, and
// the user then closes it.
TScriptedDialogService::TStep TypeAndConfirm(const QString& AText, int* AMarked = nullptr) {
  // The text is captured by value because the step runs long after this function has returned.
  // AMarked is a bare pointer, so the caller's variable has to live until the dialog has been run.
  return [AText, AMarked](void* ADialog) {
    TGWLayoutTextForm* dialog = AsTextForm(ADialog);
    dialog->fld_FixedText->setText(AText);
    // With an empty text btn_OKClick throws EAbort. RunGuarded stops it here, so the lines below
    // still run and can count the marked fields.
    RunGuarded([dialog] { dialog->btn_OKClick(); });
    if (AMarked) *AMarked = dialog->DlgFehlerAnz();
    // A result other than mrOk means the dialog refused and would still be open; mrCancel plays
    // the user closing it.
    return dialog->ModalResult() == mrOk ? mrOk : mrCancel;
  };
}

TEST_F(LayoutDialogsTest, TextDialogShowsCaptionPromptAndText) {
  const auto dialog = CreateForm<TGWLayoutTextForm>(nullptr, "Spaltentitel", "Name");
  EXPECT_EQ(dialog->windowTitle(), "Spaltentitel");
  EXPECT_EQ(dialog->TitleText()->text(), "Spaltentitel");
  EXPECT_EQ(dialog->fld_Label->Caption(), "Geben Sie den Text ein");
  EXPECT_EQ(dialog->fld_FixedText->text(), "Name");
  // The dialog is never shown here, so isVisible would be false in any case. isVisibleTo tells
  // whether the button would appear together with the dialog.
  EXPECT_FALSE(dialog->HelpButton()->isVisibleTo(dialog.get()));
}

TEST_F(LayoutDialogsTest, TextDialogHandsBackTheTypedTextInWindowsBytes) {
  Dialogs->Steps.push_back(TypeAndConfirm(QString::fromUtf8("Läufer")));
  std::string text = "Name";
  ASSERT_TRUE(EditLayoutText(nullptr, "Feldtext", text));
  // The umlaut is one byte here, six in all; in UTF-8 it would take two.
  EXPECT_EQ(text, "L\xE4" "ufer");
  EXPECT_EQ(Dialogs->Shown, std::vector<std::string>{"Feldtext"});
}

TEST_F(LayoutDialogsTest, TextDialogRefusesAnEmptyTextAndStaysOpen) {
  int marked = 0;
  Dialogs->Steps.push_back(TypeAndConfirm("", &marked));
  std::string text = "Name";
  // The refusal reaches the caller as a cancel: one field marked, one beep, and the caller's text
  // still as it was before.
  EXPECT_FALSE(EditLayoutText(nullptr, "Feldtext", text));
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(Messages->Beeps, 1);
  EXPECT_EQ(text, "Name");
}

TEST_F(LayoutDialogsTest, EmptyTextIsMarkedMissing) {
  const auto dialog = CreateForm<TGWLayoutTextForm>(nullptr, "Feldtext", "");
  // Called without RunGuarded, so the exception itself can be checked. It has to come before the
  // check of the hint, which the refused OK fills.
  EXPECT_THROW(dialog->btn_OKClick(), EAbort);
  EXPECT_NE(dialog->ModalResult(), mrOk);
  EXPECT_EQ(dialog->fld_FixedText->FehlerHintPanel()->LastFehlertext, "Eingabe fehlt");
}

TEST_F(LayoutDialogsTest, CancelledTextDialogLeavesTheTextAlone) {
  Dialogs->Steps.push_back([](void* ADialog) {
    // The text is changed before cancelling, so the test shows that typed input is dropped and not
    // merely that nothing was typed.
    AsTextForm(ADialog)->fld_FixedText->setText("Anders");
    return mrCancel;
  });
  std::string text = "Name";
  EXPECT_FALSE(EditLayoutText(nullptr, "Feldtext", text));
  EXPECT_EQ(text, "Name");
}

// A font the offscreen machine has: the program's own.
TFont BoldUnderlinedFont() {
  // Built anew on each call, so a test can give one to the dialog and compare the result with
  // another that the dialog never touched.
  TFont font;
  font.SetName(FromQString(ProgramFontFamily()));
  font.SetSize(12);
  font.SetStyle({fsBold, fsUnderline});
  font.SetColor(clRed);
  return font;
}

TEST_F(LayoutDialogsTest, FontDialogShowsItsControls) {
  const auto dialog = CreateForm<TGWFontForm>(nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Font");
  EXPECT_EQ(dialog->fld_Bold->text(), "Fett");
  EXPECT_EQ(dialog->fld_Italic->text(), "Kursiv");
  EXPECT_EQ(dialog->fld_Underline->text(), "Unterstrichen");
  EXPECT_EQ(dialog->fld_StrikeOut->text(), "Durchgestrichen");
  EXPECT_EQ(dialog->fld_Color->text(), "Farbe");
  EXPECT_EQ(dialog->fld_Example->Caption(), "AaBbYyZz");
  // Only fonts that can be drawn at any size are offered.
  EXPECT_EQ(dialog->fld_Name->fontFilters(), QFontComboBox::ScalableFonts);
  EXPECT_FALSE(dialog->FirstShow());
}

// The font dialog has no help topic, so it offers no "?" that would do
// nothing when pressed.
TEST_F(LayoutDialogsTest, FontDialogOffersNoHelpWithoutATopic) {
  const auto dialog = CreateForm<TGWFontForm>(nullptr);
  // Shown for real, because a button inside a hidden dialog is never visible and the check would
  // prove nothing.
  dialog->show();
  EXPECT_FALSE(dialog->HelpButton()->isVisible());
}

TEST_F(LayoutDialogsTest, FontDialogShowsTheFontHandedIn) {
  const auto dialog = CreateForm<TGWFontForm>(nullptr);
  dialog->SetFont(BoldUnderlinedFont());
  EXPECT_EQ(dialog->fld_Name->currentFont().family(), ProgramFontFamily());
  EXPECT_EQ(dialog->fld_Size->FontSize(), 12);
  EXPECT_TRUE(dialog->fld_Bold->isChecked());
  EXPECT_FALSE(dialog->fld_Italic->isChecked());
  EXPECT_TRUE(dialog->fld_Underline->isChecked());
  EXPECT_FALSE(dialog->fld_StrikeOut->isChecked());
  EXPECT_EQ(dialog->fld_Color->ColorValue(), clRed);
  // The way back: what the controls hold must give the same font again, not just look right one by
  // one.
  EXPECT_TRUE(dialog->GetFont().SameValues(BoldUnderlinedFont()));
}

TEST_F(LayoutDialogsTest, ChangingOnlyTheSizeKeepsNameStyleAndColour) {
  const auto dialog = CreateForm<TGWFontForm>(nullptr);
  dialog->SetFont(BoldUnderlinedFont());
  // Only this box changes. The expected font differs in its size alone, so a name, style or colour
  // lost on the way makes the comparison fail.
  dialog->fld_Size->SetFontSize(20);
  TFont expected = BoldUnderlinedFont();
  expected.SetSize(20);
  EXPECT_TRUE(dialog->GetFont().SameValues(expected));
  EXPECT_EQ(dialog->SampleFont().bold(), true);
}

TEST_F(LayoutDialogsTest, StyleBoxesAndColourChangeTheSample) {
  const auto dialog = CreateForm<TGWFontForm>(nullptr);
  dialog->SetFont(BoldUnderlinedFont());
  dialog->fld_Bold->setChecked(false);
  dialog->fld_StrikeOut->setChecked(true);
  dialog->fld_Color->SetColorValue(clBlue);
  // The colour is set from code, and the test then calls the change handler itself before it reads
  // the result. Font, sample and example label must all agree: bold gone, underline kept,
  // strike-out added.
  dialog->fld_ColorChange();
  const TFont& result = dialog->GetFont();
  EXPECT_EQ(result.Style(), (TFontStyles{fsUnderline, fsStrikeOut}));
  EXPECT_EQ(result.Color(), clBlue);
  EXPECT_TRUE(dialog->SampleFont().strikeOut());
  EXPECT_FALSE(dialog->SampleFont().bold());
  EXPECT_EQ(dialog->fld_Example->FontColor, clBlue);
}

TEST_F(LayoutDialogsTest, ChoosingAnotherNameKeepsTheSize) {
  const QStringList families = QFontDatabase::families();
  QString other;
  for (const QString& family : families)
    if (family != ProgramFontFamily() && QFontDatabase::isScalable(family)) other = family;
  // Without a second scalable font there is nothing to choose, so the test is skipped and does not
  // fail.
  if (other.isEmpty()) GTEST_SKIP() << "this machine has only one scalable font";
  const auto dialog = CreateForm<TGWFontForm>(nullptr);
  dialog->SetFont(BoldUnderlinedFont());
  dialog->fld_Name->setCurrentFont(QFont(other));
  const TFont& result = dialog->GetFont();
  // Compared with the family the box shows after the choice, not with the name that was asked for.
  EXPECT_EQ(result.Name(), FromQString(dialog->fld_Name->currentFont().family()));
  EXPECT_NE(result.Name(), FromQString(ProgramFontFamily()));
  EXPECT_EQ(result.Size(), 12);
  EXPECT_EQ(result.Style(), (TFontStyles{fsBold, fsUnderline}));
}

TEST_F(LayoutDialogsTest, SampleFollowsTheDensityWhileTheSizeStaysInPoints) {
  const auto dialog = CreateForm<TGWFontForm>(nullptr);
  dialog->SetFont(BoldUnderlinedFont());
  const int height96 = dialog->SampleFont().pixelSize();
  dialog->setProperty("PixelsPerInch", 144);
  // The new density is only a property until Activated is called, which makes the sample follow
  // it.
  dialog->Activated();
  const int height144 = dialog->SampleFont().pixelSize();
  // QFont::pixelSize gives -1 for a font set in points, so this also makes sure the sample is
  // sized in pixels.
  EXPECT_GT(height96, 0);
  // 144 / 96 is 1.5. Pixel sizes are whole numbers, so rounding may put the result up to one pixel
  // off.
  EXPECT_NEAR(height144, height96 * 1.5, 1.0);
  EXPECT_EQ(dialog->GetFont().Size(), 12);
}

// A size field cleared by the user is no size: the font keeps its own
// rather than coming back with none.
TEST_F(LayoutDialogsTest, EmptySizeFieldKeepsTheFontsSize) {
  const auto dialog = CreateForm<TGWFontForm>(nullptr);
  dialog->SetFont(BoldUnderlinedFont());
  dialog->fld_Size->setEditText("");
  // Called directly after emptying the field, so the handler meets a text with no number in it;
  // the 12 from SetFont must survive.
  dialog->fld_SizeChange();
  EXPECT_EQ(dialog->GetFont().Size(), 12);
}

TEST_F(LayoutDialogsTest, FontDialogConfirmedThroughTheDialogService) {
  const auto dialog = CreateForm<TGWFontForm>(nullptr);
  dialog->SetFont(BoldUnderlinedFont());
  Dialogs->Steps.push_back([](void* ADialog) {
    auto* form = static_cast<TGWFontForm*>(static_cast<QDialog*>(ADialog));
    form->fld_Italic->setChecked(true);
    RunGuarded([form] { form->btn_OKClick(); });
    // The step passes on whatever OK left in the dialog, so ShowModal can return mrOk only if
    // btn_OKClick accepted. Bold and underline come from SetFont, italic from the step.
    return form->ModalResult();
  });
  ASSERT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_EQ(dialog->GetFont().Style(), (TFontStyles{fsBold, fsItalic, fsUnderline}));
}

}  // namespace

}  // namespace layout_dialogs_test
