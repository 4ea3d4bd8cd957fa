// The report picture editor on an injected printer page: the page and its
// margin lines, the writer's pictures on it, what closing with and without
// changes hands back to the writer, "Zuruecksetzen", a missing printer and
// pictures that are missing or broken.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <memory>

#include "controls/GWMenus.h"
#include "controls/GWPanels.h"
#include "designers/GWLabelFieldsEditor.h"
#include "designers/GWLayoutControls.h"
#include "designers/GWReportGrafikEditor.h"
#include "platform/gui/QtText.h"
#include "reports/GWReportWriter.h"
#include "tests/designers/DesignerTestServices.h"
#include "tests/reports/ReportTestEnv.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempFolder.h"

namespace report_grafik_editor_test {

namespace {

// The fake printer's A4 sheet at 600 dpi: 200 x 287 mm printable from a
// 5 mm border (118 pixels) on each side.
struct TPageCase {
  // Printed behind each failed comparison, so a failing case can be told from the others by its
  // words.
  const char* What;
  TPrinterPageMetrics Page;
  int LRand, RRand, ORand, URand;  // 1/10 mm
  // The first two values of each expected geometry are not compared by the test. The checked ones
  // follow as top, bottom, the two side margins, then page width and height in millimetres.
  TReportPageGeometry Expected;
};

class ReportPageGeometry : public ::testing::TestWithParam<TPageCase> {};

// The margins go in as tenths of a millimetre and come out as whole millimetres from the edge of
// the paper, not from the edge of the printable area.
TEST_P(ReportPageGeometry, MarginsInMillimetresFromPrinterAndWriter) {
  const TPageCase c = GetParam();
  const TReportPageGeometry g = CalcReportPageGeometry(c.Page, c.LRand, c.RRand, c.ORand, c.URand);
  EXPECT_EQ(g.MMLRand, c.Expected.MMLRand) << c.What;
  EXPECT_EQ(g.MMRRand, c.Expected.MMRRand) << c.What;
  EXPECT_EQ(g.MMORAnd, c.Expected.MMORAnd) << c.What;
  EXPECT_EQ(g.MMURAnd, c.Expected.MMURAnd) << c.What;
  EXPECT_EQ(g.PageWidthMM, c.Expected.PageWidthMM) << c.What;
  EXPECT_EQ(g.PageHeightMM, c.Expected.PageHeightMM) << c.What;
}

// At 600 dpi, 4960 pixels across are 210 mm of paper, of which 4724 pixels or 200 mm can be
// printed. The 118 pixels left over on each side are the 5 mm border.
constexpr TPrinterPageMetrics kA4{200, 287, 4724, 6780, 4960, 7016, 118, 118};
// Wider unprintable border on the right (10 mm) and at the bottom (15 mm).
constexpr TPrinterPageMetrics kWideBorder{195, 277, 4606, 6544, 4960, 7016, 118, 118};

// Each margin is the larger of the writer's value and the printer's border on that side. In the
// third case the right margin of 50 is 5 mm but the border there is (4960 - 4606 - 118) pixels,
// about 10 mm, so 10 wins; at the bottom 3 mm give way to 15. The last case shows that margins
// alone do not make a page.
INSTANTIATE_TEST_SUITE_P(
    Pages, ReportPageGeometry,
    ::testing::Values(
        TPageCase{"margins wider than the border", kA4, 100, 100, 150, 200, {0, 0, 15, 20, 10, 10, 210, 297}},
        TPageCase{"margins inside the border end at it", kA4, 20, 30, 0, 30, {0, 0, 5, 5, 5, 5, 210, 297}},
        TPageCase{"wide right and bottom border", kWideBorder, 100, 50, 150, 30, {0, 0, 15, 15, 10, 10, 210, 297}},
        TPageCase{"a page without size gives nothing", TPrinterPageMetrics{}, 100, 100, 100, 100,
                  {0, 0, 0, 0, 0, 0, 0, 0}}));

// Delivers the press straight to the widget and returns after its handler has run, so the caller
// can check the menu at once. No release follows. The point (5, 5) must lie inside the widget.
void SendRightClick(QWidget* AWidget) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), AWidget->mapToGlobal(QPointF(5, 5)), Qt::RightButton,
                    Qt::RightButton, Qt::NoModifier);
  QCoreApplication::sendEvent(AWidget, &press);
}

class ReportGrafikEditorTest : public ::testing::Test {
protected:
  // Zoom and pixels per millimetre are global, so they are reset before each test as well as after
  // it; the pixel values expected below rest on 4 pixels per millimetre.
  void SetUp() override {
    Services = std::make_unique<designertest::TDesignerTestServices>("Laser");
    Printer = Services->Printer.get();
    Messages = Services->Messages.get();
    Dialogs = Services->Dialogs.get();
    ResetLayoutZoom(nullptr);
    Logo = Env.ReportVerz() + "logo.png";
    // At 4 pixels per millimetre, 120 x 60 pixels are 30 x 15 mm. The 2:1 shape gives the heights
    // expected in the tests.
    ASSERT_TRUE(designertest::SaveTestPicture(Logo, 120, 60));
    Writer.aktLayoutName = "Ergebnisliste";
    Writer.LRand = 100;
    Writer.RRand = 50;
    Writer.ORand = 150;
    Writer.URand = 30;
    // The 40 is the distance from the top of the page to the picture's bottom edge. With a height
    // of 15 mm the picture therefore starts at 25 mm.
    Writer.GrafikListe.InsertGrafik(Logo, 20, 40, 30, false);
  }
  // The form goes first, while the services it was opened with still exist. Printer, Messages and
  // Dialogs point into Services and must not be used after this.
  void TearDown() override {
    Form.reset();
    Services.reset();
    ResetLayoutZoom(nullptr);
  }

  // Whatever a test changes in the writer or the printer has to be set before this call, as the
  // form takes up its page and pictures while opening. The form stays alive after close(), so the
  // reference can still be asked for its state until TearDown.
  TGWReportGrafikEditorForm& Open() {
    Form = TGWReportGrafikEditorForm::Create(nullptr, Writer);
    Form->show();
    QApplication::processEvents();
    return *Form;
  }
  TGWLabelFieldsEditor& Sheet() { return *Form->LabelFieldsEditor; }
  // The cast is not checked: it holds because the tests put nothing but pictures on the sheet.
  // Open() must have run before.
  TGWLabelGrafikField* FirstPicture() { return static_cast<TGWLabelGrafikField*>(Sheet().Fields().at(0)); }

  rpttest::TReportTestEnv Env;
  std::unique_ptr<designertest::TDesignerTestServices> Services;
  TFakePrinter* Printer = nullptr;
  TScriptedMessageService* Messages = nullptr;
  TScriptedDialogService* Dialogs = nullptr;
  // The form works on this very object and writes back into it on closing. Declared before Form,
  // it also outlives it.
  TGWReportWriter Writer;
  std::string Logo;
  TFormPtr<TGWReportGrafikEditorForm> Form;
};

TEST_F(ReportGrafikEditorTest, ShowsThePageItsMarginsAndTheWritersPictures) {
  TGWReportGrafikEditorForm& form = Open();
  EXPECT_TRUE(Messages->Shown.empty());
  EXPECT_EQ(form.windowTitle(), "Berichts-Layout Editor - Grafik");
  EXPECT_EQ(form.fld_LayoutName->text(), "Ergebnisliste");
  EXPECT_FALSE(form.mpLayoutname->isEnabled());
  for (TGWMenuItem* item : {form.miLayoutDef, form.miPost, form.miDrucker, form.miInsert, form.miRecall}) {
    EXPECT_TRUE(item->isHidden()) << item->objectName().toStdString();
    EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
  }
  EXPECT_EQ(form.HelpContext, ReportGrafikEditorHelpContext);
  // The right margin of 5 mm and the bottom one of 3 mm give way to the
  // printer's 5 mm border.
  EXPECT_EQ(form.Page.MMLRand, 10);
  EXPECT_EQ(form.Page.MMRRand, 5);
  EXPECT_EQ(form.Page.MMORAnd, 15);
  EXPECT_EQ(form.Page.MMURAnd, 5);
  EXPECT_EQ(Sheet().MMWidth(), 210);
  EXPECT_EQ(Sheet().MMHeight(), 297);
  // At 4 pixels per millimetre the top margin of 15 mm lies at 60. The bottom and right lines are
  // measured back from the far edge, 5 mm or 20 pixels.
  EXPECT_EQ(form.ORandLine->geometry(), QRect(0, 60, Sheet().width(), 1));
  EXPECT_EQ(form.URandLine->geometry(), QRect(0, Sheet().height() - 20, Sheet().width(), 1));
  EXPECT_EQ(form.LRandLine->geometry(), QRect(40, 0, 1, Sheet().height()));
  EXPECT_EQ(form.RRandLine->geometry(), QRect(Sheet().width() - 20, 0, 1, Sheet().height()));
  ASSERT_EQ(Sheet().Fields().size(), 1u);
  TGWLabelGrafikField* logo = FirstPicture();
  EXPECT_TRUE(logo->ImageOK);
  EXPECT_EQ(logo->MMXPos(), 20);
  EXPECT_EQ(logo->MMWidth(), 30);
  EXPECT_EQ(logo->MMHeight(), 15);
  EXPECT_EQ(logo->MMYPos() + logo->MMHeight(), 40);
  // Loading the pictures must not count as a change, because closing writes them back once this
  // flag is set.
  EXPECT_FALSE(form.Geaendert());
}

TEST_F(ReportGrafikEditorTest, OriginalSizeTakesThePicturesOwnWidth) {
  // Set before opening, so the picture starts at a width that differs from its own 30 mm and the
  // command has something to do.
  Writer.GrafikListe.Items(0).Breite = 10;
  TGWReportGrafikEditorForm& form = Open();
  TGWLabelGrafikField* logo = FirstPicture();
  ASSERT_EQ(logo->MMWidth(), 10);
  // The size command belongs to the picture's context menu, so the menu is opened on the picture
  // first. Opening it is not yet a change.
  SendRightClick(logo);
  ASSERT_TRUE(form.smGrafikLayout->isVisible());
  EXPECT_FALSE(form.Geaendert());
  form.miSetOrgPictureSizeClick();
  // 120 pixels at the window's factor 1 are 30 mm; the bottom edge stays.
  EXPECT_EQ(logo->MMWidth(), 30);
  EXPECT_EQ(logo->MMHeight(), 15);
  EXPECT_EQ(logo->MMYPos() + logo->MMHeight(), 40);
  EXPECT_TRUE(form.Geaendert());
}

// One step takes the scale from 4 to 6 pixels per millimetre: 15 mm become 90 pixels, 10 mm become
// 60 and 5 mm become 30. The lines have to be placed anew with each zoom, as their positions are
// pixels.
TEST_F(ReportGrafikEditorTest, ZoomMovesTheMarginLinesAlong) {
  TGWReportGrafikEditorForm& form = Open();
  form.miZoomInClick();
  ASSERT_EQ(PixelsPerMM, 6);
  EXPECT_EQ(form.ORandLine->y(), 90);
  EXPECT_EQ(form.LRandLine->x(), 60);
  EXPECT_EQ(form.RRandLine->x(), Sheet().width() - 30);
}

TEST_F(ReportGrafikEditorTest, ClosingAfterAChangeStoresThePicturesWithoutEmitFlag) {
  TGWReportGrafikEditorForm& form = Open();
  // Zoomed on purpose: the stored values must come out in millimetres whatever the scale, and
  // closing must put the global zoom back for the next editor.
  form.miZoomInClick();
  Sheet().SelectField(FirstPicture(), Qt::NoModifier);
  form.miDuplicateClick();
  ASSERT_TRUE(form.Geaendert());
  form.close();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(LayoutZoom, 1);
  EXPECT_EQ(PixelsPerMM, 4);
  ASSERT_EQ(Writer.GrafikListe.Count(), 2);
  const TGrafikFeld& first = Writer.GrafikListe.Items(0);
  EXPECT_EQ(first.Dateiname, Logo);
  EXPECT_EQ(first.XPos, 20);
  EXPECT_EQ(first.YPos, 40);
  EXPECT_EQ(first.Breite, 30);
  EXPECT_FALSE(first.IsEmitLabel);
  // A duplicate is set off by 1 mm to the right and down, so that it does not cover its original.
  EXPECT_EQ(Writer.GrafikListe.Items(1).XPos, 21);
  EXPECT_EQ(Writer.GrafikListe.Items(1).YPos, 41);
  // No question is asked.
  EXPECT_TRUE(Messages->Shown.empty());
}

TEST_F(ReportGrafikEditorTest, ClosingWithoutChangeLeavesTheWriterAlone) {
  TGWReportGrafikEditorForm& form = Open();
  // Comparing the address as well as the count shows that the entry was left in place; equal
  // values alone would not tell a rewritten list from an untouched one. Zooming does not count as
  // a change.
  const TGrafikFeld* before = &Writer.GrafikListe.Items(0);
  form.miZoomOutClick();
  form.close();
  ASSERT_EQ(Writer.GrafikListe.Count(), 1);
  EXPECT_EQ(&Writer.GrafikListe.Items(0), before);
  EXPECT_EQ(LayoutZoom, 1);
}

TEST_F(ReportGrafikEditorTest, ResetBringsBackTheWritersPictures) {
  TGWReportGrafikEditorForm& form = Open();
  Sheet().SelectField(FirstPicture(), Qt::NoModifier);
  // After deleting and inserting, the sheet holds a different picture, so the file name and
  // position checked below prove that the reset read the writer again. The reset also clears the
  // changed flag, which is why the later close stores nothing.
  form.miDeleteClick();
  form.miInsertGrafikClick();
  ASSERT_TRUE(form.Geaendert());
  form.miCancelClick();
  EXPECT_FALSE(form.Geaendert());
  ASSERT_EQ(Sheet().Fields().size(), 1u);
  EXPECT_EQ(FirstPicture()->Dateiname, Logo);
  EXPECT_EQ(FirstPicture()->MMXPos(), 20);
  const TGrafikFeld* before = &Writer.GrafikListe.Items(0);
  form.close();
  EXPECT_EQ(&Writer.GrafikListe.Items(0), before);
}

TEST_F(ReportGrafikEditorTest, WithoutPrinterShowsAnA4PageAndSaysSo) {
  // Has to happen before Open(), since the printer is looked up while the form opens.
  Printer->Names.clear();
  Printer->DefaultIndex = -1;
  TGWReportGrafikEditorForm& form = Open();
  ASSERT_EQ(Messages->Shown.size(), 1u);
  EXPECT_EQ(Messages->Shown[0].Text, "Drucker nicht gefunden");
  EXPECT_EQ(Sheet().MMWidth(), 210);
  EXPECT_EQ(Sheet().MMHeight(), 297);
  EXPECT_EQ(form.Page.MMLRand, 10);
  // Without a printer there is no border to give way to: the bottom margin stays at the writer's 3
  // mm, where the fixture's printer makes it 5.
  EXPECT_EQ(form.Page.MMURAnd, 3);
  const TGrafikFeld* before = &Writer.GrafikListe.Items(0);
  form.close();
  ASSERT_EQ(Writer.GrafikListe.Count(), 1);
  EXPECT_EQ(&Writer.GrafikListe.Items(0), before);
}

TEST_F(ReportGrafikEditorTest, ChipLabelPictureIsStoredAsAPlainPicture) {
  // An entry without a file name but with the chip label flag gets the default bitmap's path in
  // the editor. Storing keeps that path and drops the flag, so the entry comes back as an ordinary
  // picture.
  Writer.GrafikListe.InsertGrafik("", 60, 90, 40, true);
  TGWReportGrafikEditorForm& form = Open();
  ASSERT_EQ(Sheet().Fields().size(), 2u);
  auto* chip = static_cast<TGWLabelGrafikField*>(Sheet().Fields()[1]);
  EXPECT_TRUE(chip->IsEmitLabel);
  EXPECT_EQ(chip->Dateiname, Env.DefaultVerz() + "EmitLabel.bmp");
  // Forces the write-back without an edit; closing an unchanged form would leave the list as it
  // was.
  form.SetGeaendert(true);
  form.close();
  ASSERT_EQ(Writer.GrafikListe.Count(), 2);
  EXPECT_FALSE(Writer.GrafikListe.Items(1).IsEmitLabel);
  EXPECT_EQ(Writer.GrafikListe.Items(1).Dateiname, Env.DefaultVerz() + "EmitLabel.bmp");
  EXPECT_EQ(Writer.GrafikListe.Items(1).YPos, 90);
}

TEST_F(ReportGrafikEditorTest, MissingAndBrokenPicturesShowWhyAndKeepTheirPlace) {
  const std::string broken = Env.ReportVerz() + "kaputt.bmp";
  // The file starts with the two letters of a bitmap but holds no image, so it is found and then
  // fails to load. The other file, weg.jpg, is never created, which gives the second message.
  WriteTestFile(broken, "BM kein Bild");
  Writer.GrafikListe.InsertGrafik(Env.ReportVerz() + "weg.jpg", 100, 80, 25, false);
  Writer.GrafikListe.InsertGrafik(broken, 150, 80, 25, false);
  Open();
  ASSERT_EQ(Sheet().Fields().size(), 3u);
  auto* missing = static_cast<TGWLabelGrafikField*>(Sheet().Fields()[1]);
  auto* unreadable = static_cast<TGWLabelGrafikField*>(Sheet().Fields()[2]);
  EXPECT_EQ(missing->Feldname, "Bilddatei nicht gefunden: \r\n" + Env.ReportVerz() + "weg.jpg");
  EXPECT_EQ(unreadable->Feldname, "Bilddatei nicht lesbar: \r\n" + broken);
  Form->SetGeaendert(true);
  Form->close();
  ASSERT_EQ(Writer.GrafikListe.Count(), 3);
  // Position and width must survive even though there is no image to take a shape from; otherwise
  // one missing file would cost the user the layout.
  for (int i : {1, 2}) {
    EXPECT_EQ(Writer.GrafikListe.Items(i).YPos, 80) << i;
    EXPECT_EQ(Writer.GrafikListe.Items(i).Breite, 25) << i;
  }
}

TEST_F(ReportGrafikEditorTest, OpenerReportsWhetherThePicturesChanged) {
  // The step runs in place of the modal dialog. The pointer arrives untyped and is taken back to
  // QDialog first and then to the form, since a direct cast from void* to the derived class could
  // give a wrong address.
  Dialogs->Steps.push_back([](void* ADialog) {
    auto* form = static_cast<TGWReportGrafikEditorForm*>(static_cast<QDialog*>(ADialog));
    form->show();
    form->LabelFieldsEditor->SelectField(form->LabelFieldsEditor->Fields().at(0), Qt::NoModifier);
    form->miDeleteClick();
    form->close();
    return mrCancel;
  });
  // The step answers mrCancel and the opener still says true: its result tells whether the
  // pictures changed, not how the dialog was left.
  EXPECT_TRUE(OpenReportPictureEditor(nullptr, Writer, nullptr));
  EXPECT_EQ(Writer.GrafikListe.Count(), 0);
  EXPECT_EQ(Dialogs->Shown.size(), 1u);
}

TEST_F(ReportGrafikEditorTest, GalleryPicture) {
  TGWReportGrafikEditorForm& form = Open();
  // A fixed size keeps the saved image comparable between runs, and the pending events are handled
  // before the grab so that the new layout is in it. The test itself only checks that the file
  // could be written.
  form.resize(900, 600);
  QApplication::processEvents();
  QDir().mkpath(STELVAR_GALLERY_DIR);
  EXPECT_TRUE(form.grab().save(QString(STELVAR_GALLERY_DIR) + "/report-picture-editor.png"));
}

}  // namespace

}  // namespace report_grafik_editor_test
