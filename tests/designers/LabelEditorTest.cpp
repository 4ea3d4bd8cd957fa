// The label designer on a label layout file of its own: what it shows when
// it opens, what an edit and a save write, that an unchanged save writes
// the same bytes, the close question, zoom, field menus, sheet settings and
// the test sheet, and pictures of the window for the gallery.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <memory>

#include "controls/GWButtons.h"
#include "controls/GWEditControls.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWMenus.h"
#include "controls/GWPanels.h"
#include "designers/GWFontDlg.h"
#include "designers/GWLabelEditor.h"
#include "designers/GWLabelFieldsEditor.h"
#include "designers/GWLayoutControls.h"
#include "designers/GWLayoutTextDlg.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtText.h"
#include "reports/GWLabels.h"
#include "tests/designers/DesignerTestServices.h"
#include "tests/reports/ReportTestEnv.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempFolder.h"

namespace label_editor_test {

namespace {

// The digits are the report id that ReadLayout sets, 123, padded to nine places. The two must
// agree, because ReadFromFile is given no file name.
constexpr const char* kLabelFile = "L000000123.gwlbl";
// These ids appear as plain numbers in LabelText and are registered in ReadLayout; a change has to
// be made in all three places.
constexpr int kNameId = 20;
constexpr int kClubId = 21;

// Follows Qt's convention: a press names the button and lists it as held, a move names no button
// but still lists it, and a release names it with nothing held. sendEvent delivers at once, so the
// effect is complete on return.
void SendMouse(QWidget* AWidget, QEvent::Type AType, QPoint APoint, Qt::MouseButton AButton) {
  const Qt::MouseButtons held = AType == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(AButton);
  QMouseEvent event(AType, QPointF(APoint), AWidget->mapToGlobal(QPointF(APoint)),
                    AType == QEvent::MouseMove ? Qt::NoButton : AButton, held, Qt::NoModifier);
  QCoreApplication::sendEvent(AWidget, &event);
}

// A drag of the whole distance in one move.
void Drag(QWidget* AWidget, QPoint AFrom, QPoint ATo) {
  SendMouse(AWidget, QEvent::MouseButtonPress, AFrom, Qt::LeftButton);
  SendMouse(AWidget, QEvent::MouseMove, ATo, Qt::LeftButton);
  // The point is simply AFrom. Mouse points are relative to the widget, and the widget has
  // followed the pointer by now, so the spot under the pointer is again the one that was pressed.
  // For {40, 4} to {48, 8} the release is at {40, 4} of the moved field.
  SendMouse(AWidget, QEvent::MouseButtonRelease, ATo - (ATo - AFrom), Qt::LeftButton);
}

// Three columns of eight labels on A4: 70 x 37 mm each.
std::string LabelText(const std::string& APicture) {
  // After the quoted text a field line holds its id, left edge, lower edge and width in
  // millimetres: Name has id 20 and lies 5 mm from the left, with its lower edge at 10 and a width
  // of 60. The line's width of 1000 is drawn as the full sheet width. The picture starts at 45,
  // ends at 35 below and is 20 wide; its height is not stored but follows from the file.
  return "[General]\nVer=V120\nRelDate=20200101\nLayoutId=0\n[LayoutNames]\nL0=Startnummern\n"
         "[LayoutDates]\nL0=20200101\n[L0_Printer]\nRows=8\nCols=3\nDefaultFont=Arial,10,,1,clBlack,0\n"
         "[L0_FieldList]\n"
         "Field0=Name,\"\",20,5,10,60,0,\n"
         "Field1=Text,\"Startnummer\",0,5,20,40,1,Arial,12,B,1,clBlack,0\n"
         "Field2=Linie,\"\",11,0,22,1000,0,\n"
         "Field3=Verein,\"\",21,5,30,50,2,\n"
         "[L0_Pictures]\nPic0=" +
         APicture + ",45,35,20,0,\n";
}

class LabelEditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    Services = std::make_unique<designertest::TDesignerTestServices>("Etiketten");
    // Both pointers are borrowed from Services and are valid until TearDown releases it.
    Messages = Services->Messages.get();
    Dialogs = Services->Dialogs.get();
    // The zoom is shared by all designer windows and outlives them. It is reset before and after
    // each test, so that pixel values do not depend on which test ran earlier.
    ResetLayoutZoom(nullptr);
    Picture = Env.ReportVerz() + "logo.png";
    // The file must exist before a window opens on the layout. Its 80 x 40 pixels also fix the
    // shape: at 20 mm wide it is 10 mm high.
    ASSERT_TRUE(designertest::SaveTestPicture(Picture, 80, 40));
    Env.WriteUser(kLabelFile, LabelText(Picture));
    ASSERT_TRUE(ReadLayout(Layout));
    // Bring the file to the form a save writes, so that byte comparisons
    // compare what the designer changes and nothing else.
    Layout.SavePrinterSettings("");
    Layout.SaveLAyoutSettings("");
    // Taken after the two saves above, so it is the reference for all later "file unchanged"
    // checks.
    Stored = Env.ReadUser(kLabelFile);
  }
  // The window goes first, while the services and the layout it works with still exist. The
  // designer services are then emptied because tests install lambdas that refer to their own local
  // variables, which are gone by now.
  void TearDown() override {
    Form.reset();
    Services.reset();
    SetLabelDesignerServices({});
    ResetLayoutZoom(nullptr);
  }

  // The field definitions are registered before the file is read, so that the ids in it are known.
  // Being static and taking the layout as an argument, it also serves for reading a saved file
  // into a second layout.
  static bool ReadLayout(TGWLabelLayout& ALayout) {
    ALayout.SetReportId(123);
    ALayout.InsertCommonFeldDef();
    ALayout.InsertFeldDef("Name", kNameId);
    ALayout.InsertFeldDef("Verein", kClubId);
    return ALayout.ReadFromFile("", 0, true);
  }

  // The window works on the fixture's Layout itself, not on a copy, so a save shows up there too.
  // Handling the pending events lets the window finish its layout before a test looks at
  // positions.
  TGWLabelEditorForm& Open() {
    Form = TGWLabelEditorForm::Create(nullptr, &Layout);
    Form->show();
    QApplication::processEvents();
    return *Form;
  }
  // Needs a window, so Open() or an own Create must come first.
  TGWLabelFieldsEditor& Sheet() { return *Form->LabelFieldsEditor; }
  // Returns the first match in the sheet's order, or null when no field has the id; the delete
  // test relies on the null. A field's id can change through the menus, so a pointer fetched
  // earlier may stay the better handle.
  TGWLabelField* FieldWithId(int AFeldId) {
    for (TGWLabelField* field : Sheet().Fields())
      if (field->FeldId == AFeldId) return field;
    return nullptr;
  }
  // Compares the whole text and counts all boxes since the test began, so a second check in the
  // same test includes the earlier ones.
  int BoxesWith(const std::string& AText) const {
    int count = 0;
    for (const TMsgBoxRequest& box : Messages->Shown) count += box.Text == AText;
    return count;
  }

  rpttest::TReportTestEnv Env;
  std::unique_ptr<designertest::TDesignerTestServices> Services;
  TScriptedMessageService* Messages = nullptr;
  TScriptedDialogService* Dialogs = nullptr;
  TGWLabelLayout Layout;
  std::string Picture;
  std::string Stored;
  TFormPtr<TGWLabelEditorForm> Form;
};

TEST_F(LabelEditorTest, OpensWithTheLabelAndItsFieldsUnchanged) {
  TGWLabelEditorForm& form = Open();
  // An A4 sheet is 210 x 297 mm: 210 / 3 columns gives 70, and 297 / 8 rows gives 37.125, kept as
  // 37.
  EXPECT_EQ(Sheet().MMWidth(), 70);
  EXPECT_EQ(Sheet().MMHeight(), 37);
  // The four entries of the field list and the picture; the sheet keeps both kinds in one list.
  ASSERT_EQ(Sheet().Fields().size(), 5u);
  TGWLabelField* name = FieldWithId(kNameId);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->MMXPos(), 5);
  // The layout stores a field's lower edge while the widget is placed by its upper one, hence the
  // sum.
  EXPECT_EQ(name->MMYPos() + name->MMHeight(), 10);
  EXPECT_EQ(name->MMWidth(), 60);
  EXPECT_EQ(FieldWithId(LabelFieldIdText)->FixedText, "Startnummer");
  EXPECT_EQ(FieldWithId(LabelFieldIdLine)->width(), Sheet().width());
  auto* picture = static_cast<TGWLabelGrafikField*>(FieldWithId(LabelFieldIdGrafik));
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->ImageOK);
  EXPECT_EQ(picture->MMHeight(), 10);
  EXPECT_EQ(form.fld_LayoutName->text(), "Startnummern");
  EXPECT_FALSE(form.Geaendert());
  EXPECT_FALSE(form.miPost->isEnabled());
  EXPECT_FALSE(form.miCancel->isEnabled());
  EXPECT_EQ(form.stf_Hint->Caption(), "Rechte Maustaste: Feld-Eigenschaften");
  EXPECT_EQ(form.windowTitle(), "Etiketten-Layout Editor");
  EXPECT_TRUE(Messages->Shown.empty());
  // The combo lists the layout's field names, sorted.
  EXPECT_EQ(form.fld_DefListe->itemText(0), "Linie");
  EXPECT_EQ(form.fld_DefListe->count(), 5);
}

// A layout whose label size was never worked out from a printer has no
// device pixels per millimetre; the sheet keeps its own size instead of
// dividing by zero.
TEST_F(LabelEditorTest, LayoutWithoutPrinterGeometryOpensOnTheDefaultSheet) {
  TGWLabelLayout unsized;
  // Confirms the condition this test is about, so that it cannot pass on a layout that has a size
  // after all.
  ASSERT_EQ(unsized.HorzFaktor, 0);
  Form = TGWLabelEditorForm::Create(nullptr, &unsized);
  Form->show();
  QApplication::processEvents();
  EXPECT_EQ(Sheet().MMWidth(), 80);
  EXPECT_EQ(Sheet().MMHeight(), 40);
  EXPECT_TRUE(Sheet().Fields().empty());
  EXPECT_TRUE(Messages->Shown.empty());
  EXPECT_EQ(Form->stf_Hint->Caption(), "Rechte Maustaste: Feld-Eigenschaften");
}

TEST_F(LabelEditorTest, UnchangedSaveWritesTheSameBytes) {
  TGWLabelEditorForm& form = Open();
  // Calls the handler directly, which gets round the menu item being disabled while nothing has
  // changed. The save therefore really runs.
  form.miPostClick();
  EXPECT_EQ(Env.ReadUser(kLabelFile), Stored);
  EXPECT_FALSE(form.Geaendert());
}

TEST_F(LabelEditorTest, FailedSaveKeepsTheChanges) {
  TGWLabelEditorForm& form = Open();
  form.fld_LayoutName->setText("Bibs");
  ASSERT_TRUE(form.Geaendert());
  const QString file = QString::fromStdString(Env.ReportVerz() + kLabelFile);
  ASSERT_TRUE(QFile::remove(file));
  ASSERT_TRUE(QDir().mkdir(file)) << "a folder in the file's place makes the write fail";
  // The handler reports the failure in a message box and then ends with the silent EAbort, so both
  // are checked.
  EXPECT_THROW(form.miPostClick(), EAbort);
  bool told = false;
  // Looks for a part of the text, because the box may go on after the colon.
  for (const TMsgBoxRequest& box : Messages->Shown)
    told = told || box.Text.find("Die Layoutdatei konnte nicht gespeichert werden:") != std::string::npos;
  EXPECT_TRUE(told);
  // The window must still count as changed after the failure, so that the edits can be saved again
  // or asked about on closing.
  EXPECT_TRUE(form.Geaendert());
  EXPECT_TRUE(form.miPost->isEnabled());
}

// Escape in the name field brings the stored name back, and with it the
// layout's unchanged state; a field moved before stays a change.
TEST_F(LabelEditorTest, EscapeInTheNameFieldLeavesNothingChanged) {
  for (const bool otherChange : {false, true}) {
    SCOPED_TRACE(otherChange ? "a field moved before" : "the name alone");
    TGWLabelEditorForm& form = Open();
    // The field gets the keyboard focus only in an active window, and the keys below depend on
    // that focus.
    QApplication::setActiveWindow(&form);
    if (otherChange) Drag(FieldWithId(kNameId), {40, 4}, {48, 8});
    form.fld_LayoutName->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    // Focus by Tab selects the whole text. End drops the selection, so the typing adds to the name
    // instead of replacing it.
    QTest::keyClick(form.fld_LayoutName, Qt::Key_End);
    QTest::keyClicks(form.fld_LayoutName, " neu");
    ASSERT_TRUE(form.Geaendert());
    QTest::keyClick(form.fld_LayoutName, Qt::Key_Escape);
    EXPECT_EQ(form.fld_LayoutName->text(), "Startnummern");
    EXPECT_EQ(form.Geaendert(), otherChange);
    EXPECT_EQ(form.miPost->isEnabled(), otherChange);
    EXPECT_EQ(form.miCancel->isEnabled(), otherChange);
    // The second pass starts with a new window. Nothing was saved, so Layout still holds the
    // original name and positions.
    Form.reset();
  }
}

TEST_F(LabelEditorTest, EditedLayoutReadsBackAsDrawn) {
  TGWLabelEditorForm& form = Open();
  TGWLabelField* name = FieldWithId(kNameId);
  // 8 pixels right and 4 down at 4 pixels per millimetre.
  Drag(name, {40, 4}, {48, 8});
  EXPECT_TRUE(form.Geaendert());
  EXPECT_TRUE(form.miPost->isEnabled());
  // The drag worked on another field, and the text goes to all selected ones. The selection is
  // therefore reduced to the fixed text first.
  Sheet().ClearSelectedFields();
  Sheet().SelectField(FieldWithId(LabelFieldIdText), Qt::NoModifier);
  Sheet().SetTextToSelectedFields("Nr.");
  Sheet().InsertNewField(0, 0);
  form.fld_LayoutName->setText("Bibs");
  form.miPostClick();
  EXPECT_FALSE(form.Geaendert());

  TGWLabelLayout readBack;
  ASSERT_TRUE(ReadLayout(readBack));
  EXPECT_EQ(readBack.aktLayoutName, "Bibs");
  // Four fields from the file plus the inserted one; the picture is kept in GrafikListe.
  ASSERT_EQ(readBack.FeldListe.Count(), 5);
  const std::vector<TGWLabelField*> drawn = Sheet().Fields();
  int checked = 0;
  for (int i = 0; i < readBack.FeldListe.Count(); ++i) {
    const TLabelFeld& feld = readBack.FeldListe.Feld(i);
    for (const TGWLabelField* field : drawn) {
      // The id alone does not tell two fixed texts apart, so the text is compared as well.
      // Pictures are passed over because they are not in FeldListe.
      if (field->IsGrafik() || field->FeldId != feld.FeldId || field->FixedText != feld.FixedText) continue;
      EXPECT_EQ(feld.XPos, field->MMXPos()) << feld.Feldname;
      EXPECT_EQ(feld.YPos, field->MMYPos() + field->MMHeight()) << feld.Feldname;
      EXPECT_EQ(feld.Breite, field->MMWidth()) << feld.Feldname;
      ++checked;
    }
  }
  // Guards the loop above: a stored field without a partner on the sheet would otherwise skip its
  // comparisons unnoticed.
  EXPECT_EQ(checked, 5);
  const TLabelFeld* moved = nullptr;
  for (int i = 0; i < readBack.FeldListe.Count(); ++i)
    if (readBack.FeldListe.Feld(i).FeldId == kNameId) moved = &readBack.FeldListe.Feld(i);
  ASSERT_NE(moved, nullptr);
  // 8 pixels / 4 = 2 mm, so the left edge goes from 5 to 7; 4 pixels / 4 = 1 mm takes the lower
  // edge from 10 to 11.
  EXPECT_EQ(moved->XPos, 7);
  EXPECT_EQ(moved->YPos, 11);
  ASSERT_EQ(readBack.GrafikListe.Count(), 1);
  EXPECT_EQ(readBack.GrafikListe.Items(0).YPos, 35);

  // A second designer on the read-back layout draws every field where the
  // first one left it.
  const std::vector<QRect> before = [&] {
    std::vector<QRect> rects;
    for (const TGWLabelField* field : Sheet().Fields()) rects.push_back(field->geometry());
    return rects;
  }();
  // The layout is loaded again from the saved file, and Cancel then makes the same window rebuild
  // its fields from it.
  Layout.ReadFromFile("", 0, true);
  form.miCancelClick();
  std::vector<QRect> after;
  for (const TGWLabelField* field : Sheet().Fields()) after.push_back(field->geometry());
  // The rebuilt fields may come in another order, so both lists are sorted by row and then by
  // column before they are compared. QRect has no order of its own.
  std::sort(after.begin(), after.end(), [](const QRect& a, const QRect& b) {
    return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x());
  });
  std::vector<QRect> sortedBefore = before;
  std::sort(sortedBefore.begin(), sortedBefore.end(), [](const QRect& a, const QRect& b) {
    return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x());
  });
  EXPECT_EQ(after, sortedBefore);
}

// Answer is what the scripted message box returns, and Saved tells whether the file and the layout
// should have changed afterwards.
struct TCloseCase {
  const char* What;
  int Answer;
  bool Saved;
};

class LabelEditorClose : public LabelEditorTest, public ::testing::WithParamInterface<TCloseCase> {};

TEST_P(LabelEditorClose, AsksBeforeClosingAndSavesOnlyOnYes) {
  const TCloseCase c = GetParam();
  TGWLabelEditorForm& form = Open();
  Sheet().InsertNewField(0, 0);
  // Set by hand, so that the question is certain to come whether or not a direct insert on the
  // sheet marks the window as changed.
  form.SetGeaendert(true);
  // Must be queued before the click, since the question is asked and answered inside miCloseClick.
  Messages->Answers.push_back(c.Answer);
  form.miCloseClick();
  EXPECT_EQ(BoxesWith("Aenderungen speichern?"), 1) << c.What;
  EXPECT_EQ(Env.ReadUser(kLabelFile) != Stored, c.Saved) << c.What;
  // Layout holds four fields as read. The inserted one reaches it only with the save, so after
  // "no" there are still four.
  EXPECT_EQ(Layout.FeldListe.Count(), c.Saved ? 5 : 4) << c.What;
  EXPECT_FALSE(form.isVisible()) << c.What;
}

INSTANTIATE_TEST_SUITE_P(Answers, LabelEditorClose,
                         ::testing::Values(TCloseCase{"yes", mrYes, true}, TCloseCase{"no", mrNo, false}));

TEST_F(LabelEditorTest, EmptyNameRefusesTheSaveAndKeepsTheWindowOpen) {
  TGWLabelEditorForm& form = Open();
  form.fld_LayoutName->setText("");
  ASSERT_TRUE(form.Geaendert());
  // The user agrees to save, but the empty name stops the save. The close has to stop with it, or
  // the edits would be lost.
  Messages->Answers.push_back(mrYes);
  form.miCloseClick();
  EXPECT_EQ(BoxesWith("Bitte geben Sie eine Bezeichnung ein!"), 1);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(Env.ReadUser(kLabelFile), Stored);
  EXPECT_TRUE(form.Geaendert());
  // The state is still changed, so closing asks again; this time the answer drops the edits and
  // the window goes.
  Messages->Answers.push_back(mrNo);
  form.miCloseClick();
  EXPECT_FALSE(form.isVisible());
}

TEST_F(LabelEditorTest, ZoomStepsStopAtThreeEachWay) {
  TGWLabelEditorForm& form = Open();
  for (int i = 0; i < 3; ++i) form.miZoomInClick();
  EXPECT_FALSE(form.miZoomIn->isEnabled());
  EXPECT_TRUE(form.miZoomOut->isEnabled());
  EXPECT_EQ(PixelsPerMM, 13);  // 3.78 x 3.375
  // Six steps lead from +3 down to -3, the other end of the range.
  for (int i = 0; i < 6; ++i) form.miZoomOutClick();
  EXPECT_EQ(form.Zoompointer, -3);
  EXPECT_FALSE(form.miZoomOut->isEnabled());
  EXPECT_TRUE(form.miZoomIn->isEnabled());
  EXPECT_FALSE(form.Geaendert());
  TGWLabelField* name = FieldWithId(kNameId);
  // Positions are kept in millimetres and redrawn from them, so going through all the zoom steps
  // does not shift the field.
  EXPECT_EQ(name->x(), 5 * PixelsPerMM);
}

TEST_F(LabelEditorTest, MonitorOfHigherDensityRescalesTheSheet) {
  TGWLabelEditorForm& form = Open();
  // The factor is 144 / 96 = 1.5. 3.78 pixels per millimetre become 5.67, rounded to 6, which puts
  // the field at 5 x 6 = 30 and makes the sheet 70 x 6 = 420 wide.
  form.FormAfterMonitorDpiChanged(96, 144);
  EXPECT_EQ(PixelsPerMM, 6);
  EXPECT_EQ(FieldWithId(kNameId)->x(), 30);
  EXPECT_EQ(Sheet().width(), 420);
  EXPECT_EQ(Sheet().MagniFactor(), 1.5);
  EXPECT_EQ(form.mnFelder->height(), 46);
  // The ruler starts right where mnFelder ends, so it has to move along when that height changes.
  EXPECT_EQ(form.HorzRuler->y(), form.mnFelder->y() + 46);
  EXPECT_FALSE(form.Geaendert());
}

TEST_F(LabelEditorTest, WholeWidthSwitchWorksOnlyWhileTheFieldMenuIsOpen) {
  TGWLabelEditorForm& form = Open();
  TGWLabelField* club = FieldWithId(kClubId);
  Sheet().SelectField(club, Qt::NoModifier);
  // The menu is closed, so the click must leave the width at its 50 mm.
  form.miXAllClick();
  EXPECT_EQ(club->MMWidth(), 50);
  SendMouse(club, QEvent::MouseButtonPress, {10, 4}, Qt::RightButton);
  EXPECT_FALSE(form.miswXAll->isChecked());
  form.miXAllClick();
  EXPECT_EQ(club->MMWidth(), LabelWidthWhole);
  EXPECT_EQ(club->MMXPos(), 0);
  form.miXAllClick();
  // Switching off does not bring back the earlier 50 mm at position 5. The field gets the label
  // width less 1 mm on each side: 70 - 2 = 68, starting at 1.
  EXPECT_EQ(club->MMWidth(), 68);
  EXPECT_EQ(club->MMXPos(), 1);
  EXPECT_TRUE(form.Geaendert());
}

TEST_F(LabelEditorTest, FieldMenuKeepsTheChangedStateAndLineIdDisablesTextCommands) {
  TGWLabelEditorForm& form = Open();
  TGWLabelField* name = FieldWithId(kNameId);
  SendMouse(name, QEvent::MouseButtonPress, {10, 4}, Qt::RightButton);
  EXPECT_TRUE(form.smLabelField->isVisible());
  // Opening the menu fills its controls with the field's values. That must not pass for an edit by
  // the user.
  EXPECT_FALSE(form.Geaendert());
  EXPECT_EQ(form.fld_DefListe->currentData().toInt(), kNameId);
  EXPECT_TRUE(form.midtLeft->isChecked());
  EXPECT_FALSE(form.miText->isEnabled());
  // Looks the entry up by its id, because the list is sorted by name and its positions say nothing
  // about the ids.
  form.fld_DefListe->setCurrentIndex(form.fld_DefListe->findData(LabelFieldIdLine));
  EXPECT_EQ(name->FeldId, LabelFieldIdLine);
  EXPECT_EQ(name->Feldname, "Linie");
  EXPECT_FALSE(form.miFont->isEnabled());
  EXPECT_FALSE(form.midtRight->isEnabled());
  EXPECT_FALSE(form.miText->isEnabled());
  EXPECT_TRUE(form.Geaendert());
  // A right click on the picture leaves it alone in the selection.
  TGWLabelField* text = FieldWithId(LabelFieldIdText);
  // Ctrl adds the text to the selection, so several fields are selected before the right click
  // reduces it to the picture.
  Sheet().SelectField(text, Qt::ControlModifier);
  TGWLabelField* picture = FieldWithId(LabelFieldIdGrafik);
  SendMouse(picture, QEvent::MouseButtonPress, {10, 10}, Qt::RightButton);
  EXPECT_TRUE(form.smGrafikLayout->isVisible());
  EXPECT_EQ(Sheet().SelectedFields(), (std::vector<TGWLabelField*>{picture}));
  EXPECT_EQ(FromQString(form.fld_GrafikDateiname->text()), Picture);
}

TEST_F(LabelEditorTest, TextAndFontDialogsChangeTheSelectedFields) {
  TGWLabelEditorForm& form = Open();
  TGWLabelField* name = FieldWithId(kNameId);
  Sheet().SelectField(name, Qt::NoModifier);
  std::string caption;
  // The step runs in place of the modal loop, and its return value becomes the dialog's result.
  // The pointer comes as void*, so it is first turned back into QDialog* and only then into the
  // actual form class.
  Dialogs->Steps.push_back([&caption](void* ADialog) {
    auto* dialog = static_cast<TGWLayoutTextForm*>(static_cast<QDialog*>(ADialog));
    caption = FromQString(dialog->windowTitle());
    dialog->fld_FixedText->setText("Startnummer");
    RunGuarded([dialog] { dialog->btn_OKClick(); });
    return dialog->ModalResult();
  });
  form.miTextClick();
  EXPECT_EQ(caption, "Name");
  // Entering a text turns the data field into a fixed text, so from here on it no longer has
  // kNameId and is reached through the pointer.
  EXPECT_EQ(name->FeldId, LabelFieldIdText);
  EXPECT_EQ(name->FixedText, "Startnummer");
  EXPECT_TRUE(form.Geaendert());

  const int bottom = name->MMYPos() + name->MMHeight();
  const int height = name->MMHeight();
  Dialogs->Steps.push_back([](void* ADialog) {
    auto* dialog = static_cast<TGWFontForm*>(static_cast<QDialog*>(ADialog));
    dialog->fld_Size->SetFontSize(24);
    dialog->fld_SizeChange();
    return mrOk;
  });
  form.miFontClick();
  ASSERT_NE(name->FeldFont, nullptr);
  EXPECT_EQ(name->FeldFont->Size(), 24);
  EXPECT_GT(name->MMHeight(), height);
  // A larger font makes the field grow upwards, since the lower edge is the stored position and
  // has to stay.
  EXPECT_EQ(name->MMYPos() + name->MMHeight(), bottom);
  // Cancel changes nothing; the default font drops the field's own.
  Dialogs->Steps.push_back([](void*) { return mrCancel; });
  form.miFontClick();
  EXPECT_EQ(name->FeldFont->Size(), 24);
  form.miSetDefaultFontClick();
  EXPECT_EQ(name->FeldFont, nullptr);
  EXPECT_EQ(name->MMHeight(), height);
}

TEST_F(LabelEditorTest, DeleteKeyAndMenusFollowTheSelection) {
  TGWLabelEditorForm& form = Open();
  Sheet().ClearSelectedFields();
  form.UpdateMenus();
  EXPECT_FALSE(form.miDelete->isEnabled());
  EXPECT_FALSE(form.miAdjustFields->isEnabled());
  // Press and release at the same point make a plain click, which selects the field without moving
  // it. Adjusting stays disabled with this single field selected.
  SendMouse(FieldWithId(kNameId), QEvent::MouseButtonPress, {20, 4}, Qt::LeftButton);
  SendMouse(FieldWithId(kNameId), QEvent::MouseButtonRelease, {20, 4}, Qt::LeftButton);
  EXPECT_TRUE(form.miDelete->isEnabled());
  EXPECT_TRUE(form.miDuplicate->isEnabled());
  EXPECT_FALSE(form.miAdjustFields->isEnabled());
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  // Sent straight to the sheet, so the test does not depend on which widget has the focus.
  QCoreApplication::sendEvent(&Sheet(), &del);
  EXPECT_EQ(FieldWithId(kNameId), nullptr);
  EXPECT_TRUE(form.Geaendert());
}

TEST_F(LabelEditorTest, RecallTellsHowManyFieldsCameBack) {
  TGWLabelEditorForm& form = Open();
  form.miRecallClick();
  EXPECT_EQ(BoxesWith("Es befinden sich keine Felder ausserhalb des Etiketts."), 1);
  EXPECT_FALSE(form.Geaendert());
  // 90 mm lies beyond the right edge of the 70 mm label, so exactly this field has to be brought
  // back.
  FieldWithId(kClubId)->SetMMXPos(90);
  form.miRecallClick();
  EXPECT_EQ(BoxesWith("Anzahl zurueckgeholte Felder: 1"), 1);
  EXPECT_EQ(Messages->Shown.back().Caption, "Felder auf das Etikett zurueckholen");
  EXPECT_TRUE(form.Geaendert());
}

TEST_F(LabelEditorTest, SheetSettingsResizeTheLabelAndWarnAboutFieldsOutside) {
  TGWLabelEditorForm& form = Open();
  EXPECT_FALSE(form.miLayoutDef->isEnabled());
  std::string caption;
  // Stands in for the sheet settings dialog: it hands back the new label size through the two
  // references, and true means that the settings were accepted. The print service stays empty.
  SetLabelDesignerServices({[&caption](QWidget*, TGWLabelLayout&, const std::string& ACaption, QAbstractButton*,
                                       int& AWidth, int& AHeight) {
                              caption = ACaption;
                              AWidth = 40;
                              AHeight = 25;
                              return true;
                            },
                            nullptr});
  // The command was disabled while no settings service was installed; the menus have to be updated
  // to notice the new one.
  form.UpdateMenus();
  form.miLayoutDefClick();
  EXPECT_EQ(caption, "Layout-Einstellungen aendern");
  EXPECT_EQ(Sheet().MMWidth(), 40);
  EXPECT_EQ(Sheet().MMHeight(), 25);
  EXPECT_TRUE(form.Geaendert());
  // At 40 x 25 mm the name field, reaching from 5 to 65, sticks out on the right, and the club
  // field with its lower edge at 30 sticks out below.
  EXPECT_EQ(BoxesWith("Es befinden sich einige Felder ausserhalb des Etiketts."), 1);
}

TEST_F(LabelEditorTest, FieldsOutsideTheLabelAreReportedOnOpening) {
  // Changed before the window opens. The name field now reaches from 50 to 110 mm on a label 70 mm
  // wide.
  Layout.FeldListe.Feld(0).XPos = 50;
  Open();
  ASSERT_EQ(Messages->Shown.size(), 1u);
  EXPECT_EQ(Messages->Shown[0].Caption, "Warnung");
  EXPECT_EQ(Messages->Shown[0].Text, "Es befinden sich einige Felder ausserhalb des Etiketts.");
}

TEST_F(LabelEditorTest, TestSheetPrintsTheStoredLayoutAfterAnswerNo) {
  TGWLabelEditorForm& form = Open();
  std::vector<TLabelTestEntry> printed;
  std::string title;
  // Collects the list instead of printing it. The lambda refers to local variables, which is why
  // TearDown empties the services.
  SetLabelDesignerServices({nullptr, [&](TGWLabelLayout&, const std::string& ATitle,
                                         const std::vector<TLabelTestEntry>& AList) {
                              title = ATitle;
                              printed = AList;
                            }});
  form.UpdateMenus();
  EXPECT_TRUE(form.miDrucker->isEnabled());
  Sheet().SelectField(FieldWithId(kClubId), Qt::NoModifier);
  form.miDeleteClick();
  // Answers the question about the unsaved deletion, so the sheet is printed without storing it.
  Messages->Answers.push_back(mrNo);
  form.miDruckerClick();
  EXPECT_EQ(title, "Etikett - Testausdruck");
  // 24 labels, each with the two data fields; text and line are left out.
  ASSERT_EQ(printed.size(), 24u * 3);
  EXPECT_TRUE(printed[0].NewLabel);
  EXPECT_EQ(printed[1].Text, "Name");
  EXPECT_EQ(printed[1].FeldId, kNameId);
  EXPECT_EQ(printed[1].Index, -1);
  // The club field was deleted on the sheet but is still printed, which shows that the list comes
  // from the stored layout.
  EXPECT_EQ(printed[2].FeldId, kClubId);
  EXPECT_TRUE(printed[3].NewLabel);
  EXPECT_EQ(Env.ReadUser(kLabelFile), Stored);
}

TEST_F(LabelEditorTest, ChosenPictureThatDoesNotReadIsReported) {
  TGWLabelEditorForm& form = Open();
  Sheet().SelectField(FieldWithId(LabelFieldIdGrafik), Qt::NoModifier);
  const std::string broken = Env.ReportVerz() + "kaputt.jpg";
  // The ending promises a picture but the content is plain text, so the file exists and still
  // cannot be decoded.
  WriteTestFile(broken, "kein Bild");
  form.TakeGrafikFile(broken);
  ASSERT_EQ(Messages->Shown.size(), 1u);
  EXPECT_EQ(Messages->Shown[0].Text, "Bilddatei nicht lesbar: \r\n" + broken);
  auto* picture = static_cast<TGWLabelGrafikField*>(FieldWithId(LabelFieldIdGrafik));
  EXPECT_FALSE(picture->ImageOK);
  // The field keeps the chosen name although the picture did not load; ImageOK alone tells the
  // difference.
  EXPECT_EQ(picture->Dateiname, broken);
  // Pulled inside the 70 x 37 mm label.
  EXPECT_LE(picture->MMXPos() + picture->MMWidth(), 70);
  EXPECT_LE(picture->MMYPos() + picture->MMHeight(), 37);
  EXPECT_TRUE(form.Geaendert());
}

TEST_F(LabelEditorTest, GalleryPicturesAtOneHundredAndOneHundredFiftyPercent) {
  TGWLabelEditorForm& form = Open();
  form.resize(900, 560);
  Sheet().SelectField(FieldWithId(kNameId), Qt::NoModifier);
  QApplication::processEvents();
  // QPixmap's save does not create folders, so the gallery folder is made first.
  QDir().mkpath(STELVAR_GALLERY_DIR);
  EXPECT_TRUE(form.grab().save(QString(STELVAR_GALLERY_DIR) + "/label-designer-100.png"));
  // One zoom step is a factor of 1.5, hence the 150 in the second file's name.
  form.miZoomInClick();
  QApplication::processEvents();
  EXPECT_TRUE(form.grab().save(QString(STELVAR_GALLERY_DIR) + "/label-designer-150.png"));
}

}  // namespace

}  // namespace label_editor_test
