// The two label sheet dialogs driven through the scripted dialog service:
// the printer dialog (papers and bins of the chosen printer, the sheet and
// label sizes as the numbers change, what OK stores) and the PDF dialog
// (file name checks, the small margin question, split files of one label,
// Cancel), with a picture of each under gallery/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWStatusControls.h"
#include "foundation/GWML.h"
#include "platform/gui/PostedEvents.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"
#include "reports/GWLabelPrintBase.h"
#include "reports/GWLabels.h"
#include "reports/ui/GWLabelPrintDlg.h"
#include "reports/ui/GWLabelPrintPdfDlg.h"
#include "tests/reports/ui/LogGallery.h"
#include "tests/reports/ui/ReportsUiApp.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempFolder.h"

namespace label_dialogs_test {

namespace {

class LabelDialogs : public ::testing::Test, private TAppFirst {
protected:
  LabelDialogs() {
    Printer.Names = {"Laser", "Etiketten"};
    // The default is Laser while the layout names Etiketten, so a dialog that ignored the layout's
    // printer would show the wrong name.
    Printer.DefaultIndex = 0;
    // The dialog shows the first two numbers as the sheet size in millimetres and divides them
    // among the labels. With the layout's 3 columns and 8 rows and no margins, that gives 67 x 35.
    Printer.Metrics = {200, 280, 2000, 2800, 2000, 2800, 0, 0};
    Printer.Papers = {{DMPAPER_LETTER, "Letter", 2159, 2794}, {DMPAPER_A4, "A4", 2100, 2970}};
    Printer.Bins = {{"Automatisch", DMBIN_AUTO}, {"Oben", DMBIN_UPPER}};
    Printer.Port = "usb://Etiketten";
    Layout.aktLayoutName = "Startnummern 3 x 8";
    Layout.Drucker = "Etiketten";
    Layout.AnzReihen = 8;
    Layout.AnzSpalten = 3;
  }

  // Runs either form on Layout. ABeforeShow is called on the finished form before it is shown, for
  // settings that must be in place by then; AAct drives the visible dialog.
  template <class T>
  int ShowDialog(std::function<void(T&)> AAct, std::function<void(T&)> ABeforeShow = {}) {
    Dialogs.Steps.push_back([AAct](void* ADlg) {
      // The detour over QDialog keeps the address right, since a cast directly from void* to T
      // would not adjust for the base.
      auto* dialog = static_cast<T*>(static_cast<QDialog*>(ADlg));
      dialog->show();
      QApplication::setActiveWindow(dialog);
      AAct(*dialog);
      return dialog->ModalResult();
    });
    const TFormPtr<T> dialog = CreateForm<T>(nullptr, Layout);
    if (ABeforeShow) ABeforeShow(*dialog);
    return dialog->ShowModal();
  }
  // Naming the form type here lets a test pass a plain lambda, from which the template could not
  // deduce T.
  int ShowPrint(std::function<void(TGWLabelPrintDlgForm&)> AAct,
                std::function<void(TGWLabelPrintDlgForm&)> ABeforeShow = {}) {
    return ShowDialog<TGWLabelPrintDlgForm>(AAct, ABeforeShow);
  }
  int ShowPdf(std::function<void(TGWLabelPrintPdfForm&)> AAct,
              std::function<void(TGWLabelPrintPdfForm&)> ABeforeShow = {}) {
    return ShowDialog<TGWLabelPrintPdfForm>(AAct, ABeforeShow);
  }
  static void Click(QAbstractButton* AButton) { QTest::mouseClick(AButton, Qt::LeftButton); }
  static std::string Caption(const TGWLabel* ALabel) { return FromQString(ALabel->Caption()); }
  // Gives the text of the last error put on the field, which is how the tests tell one refusal
  // from another.
  static std::string Marked(TGWIntegerEdit* AEdit) { return FromQString(AEdit->FehlerHintPanel()->LastFehlertext); }

  TScriptedDialogService Dialogs;
  TScriptedMessageService Messages;
  TFakePrinter Printer;
  TTempFolder Folder;
  TGWLabelLayout Layout;
};

// ---- Printer dialog ----------------------------------------------------------------------

TEST_F(LabelDialogs, PrinterDialogShowsTheSheetAndStoresIt) {
  // Neither Letter nor the upper bin is what the dialog would fall back to: A4 is offered too, and
  // the automatic bin comes first in the list.
  Layout.DmPaper = DMPAPER_LETTER;
  Layout.DmBin = DMBIN_UPPER;
  Layout.LRandMM = 4;
  const int result = ShowPrint([&](TGWLabelPrintDlgForm& ADlg) {
    EXPECT_EQ(ADlg.fld_DruckerName->currentText(), "Etiketten");
    EXPECT_EQ(ADlg.fld_DmPaper->currentText(), "Letter");
    EXPECT_EQ(ADlg.fld_DmBin->currentText(), "Oben");
    EXPECT_EQ(Caption(ADlg.fld_Info), "usb://Etiketten");
    EXPECT_EQ(Caption(ADlg.fld_Size), "200 x 280");
    EXPECT_EQ(Caption(ADlg.fld_LabelName), "Startnummern 3 x 8");
    // The margin of 4 is taken off before dividing: (200 - 4) / 3 is 65.3, shown as 65, and 280 /
    // 8 is 35.
    EXPECT_EQ(Caption(ADlg.fld_LabelSize), "65 x 35 " + MLText("mm_Millimeter"));
    EXPECT_EQ(ADlg.windowTitle(), "Etiketten drucken");
    EXPECT_EQ(ADlg.OkButton()->text(), "Drucken");
    // In the normal mode OkButton prints and btn_OK2 stays hidden; UseOkButton exchanges the two.
    EXPECT_FALSE(ADlg.btn_OK2->isVisible());
    EXPECT_TRUE(rpttest::SaveGalleryPicture(ADlg.grab().toImage(), "label-print-dialog.png"));
    ADlg.fld_Orientation->setCurrentIndex(1);
    ADlg.fld_DrURand->SetValue(12);
    Click(ADlg.OkButton());
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(Layout.Orientation, 1);
  EXPECT_EQ(Layout.URandMM, 12);
  // This margin was not touched in the dialog, so it has to come back with the value it went in
  // with. Printer margins are stored in whole millimetres, unlike the PDF margins.
  EXPECT_EQ(Layout.LRandMM, 4);
  EXPECT_EQ(Layout.Drucker, "Etiketten");
  EXPECT_EQ(Layout.DmPaper, DMPAPER_LETTER);
  EXPECT_EQ(Layout.DmBin, DMBIN_UPPER);
  // OK passes the orientation on to the printer as well as to the layout; position 1 of the list
  // is landscape.
  EXPECT_EQ(Printer.CurrentOrientation, poLandscape);
}

// One printer's paper list with what the dialog makes of it: the paper selected, whether the list
// can be used, and the number OK stores. What becomes the name of the test, so it must be unique
// and made of letters and digits.
struct TPaperCase {
  const char* What;
  std::vector<TPrinterPaper> Papers;
  const char* Selected;
  bool Enabled;
  int Stored;
};

class LabelPaperChoice : public LabelDialogs, public ::testing::WithParamInterface<TPaperCase> {};

// The layout asks for A5, which no printer below offers.
TEST_P(LabelPaperChoice, FallsBackToA4ThenTheFirstPaper) {
  const TPaperCase& c = GetParam();
  // The list has to be replaced before ShowPrint, as the dialog reads the printer's papers before
  // the step gets to see it.
  Printer.Papers = c.Papers;
  Layout.DmPaper = DMPAPER_A5;
  ShowPrint([&](TGWLabelPrintDlgForm& ADlg) {
    EXPECT_EQ(ADlg.fld_DmPaper->currentText(), c.Selected);
    EXPECT_EQ(ADlg.fld_DmPaper->isEnabled(), c.Enabled);
    Click(ADlg.OkButton());
  });
  EXPECT_EQ(Layout.DmPaper, c.Stored);
}

// In the first case A4 stands second, which shows that it is looked for and not merely taken as
// the first entry. The second case has no A4 and ends at its first entry, Legal. With no papers at
// all the list is empty and disabled, yet OK is still accepted and stores -1.
INSTANTIATE_TEST_SUITE_P(
    Papers, LabelPaperChoice,
    ::testing::Values(TPaperCase{"A4", {{DMPAPER_LETTER, "Letter", 1, 1}, {DMPAPER_A4, "A4", 1, 1}}, "A4", true,
                                 DMPAPER_A4},
                      TPaperCase{"First", {{DMPAPER_LEGAL, "Legal", 1, 1}, {DMPAPER_LETTER, "Letter", 1, 1}}, "Legal",
                                 true, DMPAPER_LEGAL},
                      TPaperCase{"None", {}, "", false, -1}),
    [](const auto& AInfo) { return std::string(AInfo.param.What); });

TEST_F(LabelDialogs, LabelSizeFollowsEveryNumber) {
  ShowPrint([](TGWLabelPrintDlgForm& ADlg) {
    // 200 / 3 is 66.7 and is rounded, not cut off.
    EXPECT_EQ(ADlg.LabelWidthMM, 67);  // 200 mm in 3 columns
    EXPECT_EQ(ADlg.LabelHeightMM, 35);
    // The sizes follow each change of text at once, without OK. The edits add up: 200 / 2 is 100,
    // then (200 - 10) / 2 is 95; 280 / 4 is 70, then (280 - 20) / 4 is 65.
    ADlg.fld_AnzSpalten->setText("2");
    EXPECT_EQ(ADlg.LabelWidthMM, 100);
    ADlg.fld_DrLRand->setText("10");
    EXPECT_EQ(ADlg.LabelWidthMM, 95);
    ADlg.fld_AnzReihen->setText("4");
    EXPECT_EQ(ADlg.LabelHeightMM, 70);
    ADlg.fld_DrURand->setText("20");
    EXPECT_EQ(ADlg.LabelHeightMM, 65);
    EXPECT_EQ(FromQString(ADlg.fld_LabelSize->Caption()), "95 x 65 " + MLText("mm_Millimeter"));
    Click(ADlg.CancelButton());
  });
  // The numbers changed only in the form, and Cancel leaves the layout's 3 columns alone.
  EXPECT_EQ(Layout.AnzSpalten, 3);
}

TEST_F(LabelDialogs, PrinterDialogWithoutPrinterDoesNotOpen) {
  Printer.Names.clear();
  Printer.DefaultIndex = -1;
  // The form gives up while it is being created, after telling the user. No step is queued,
  // because ShowModal is never reached.
  EXPECT_THROW(CreateForm<TGWLabelPrintDlgForm>(nullptr, Layout), EAbort);
  // An assertion and not an expectation, since the next line reads the first entry and needs it to
  // exist.
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Text, "Fehler beim Zugriff auf den Drucker");
}

// A sheet of no columns has no label: refused at the field rather than
// stored and divided by later.
TEST_F(LabelDialogs, SheetWithoutColumnsIsMarked) {
  ShowPrint([](TGWLabelPrintDlgForm& ADlg) {
    ADlg.fld_AnzSpalten->SetValue(0);
    // With no columns there is no width to work out, so the size is left blank.
    EXPECT_EQ(FromQString(ADlg.fld_LabelSize->Caption()), "");
    Click(ADlg.OkButton());
    EXPECT_EQ(ADlg.DlgFehlerAnz(), 1);
    EXPECT_EQ(Marked(ADlg.fld_AnzSpalten), "Etiketten brauchen mindestens eine Zeile und eine Spalte");
    // An empty field is a different error from a zero: nullopt clears the margin, and the missing
    // entry is reported at that field.
    ADlg.fld_DrORand->SetValue(std::nullopt);
    Click(ADlg.OkButton());
    EXPECT_EQ(Marked(ADlg.fld_DrORand), "Eingabe fehlt");
    Click(ADlg.CancelButton());
  });
  EXPECT_EQ(Layout.AnzSpalten, 3);
}

TEST_F(LabelDialogs, DesignerEditsTheSheetWithOk) {
  const int result = ShowPrint(
      [](TGWLabelPrintDlgForm& ADlg) {
        EXPECT_TRUE(ADlg.btn_OK2->isVisible());
        EXPECT_FALSE(ADlg.OkButton()->isVisible());
        EXPECT_EQ(ADlg.btn_OK2->text(), "OK");
        ADlg.fld_AnzReihen->SetValue(5);
        // The ordinary OK button is hidden in this mode, so btn_OK2 has to do the same work: store
        // the sheet and end with mrOk.
        Click(ADlg.btn_OK2);
      },
      [](TGWLabelPrintDlgForm& ADlg) { ADlg.UseOkButton(); });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(Layout.AnzReihen, 5);
}

// ---- PDF dialog --------------------------------------------------------------------------

TEST_F(LabelDialogs, PdfSplitFilesStoreOneLabelPerSheet) {
  Layout.PdfFileNAme = Folder.File("report.pdf");
  // The layout holds PDF margins in tenths of a millimetre and the dialog shows whole ones: 80
  // appears as 8, and an entered 10 is stored as 100.
  Layout.PdfLRand = 80;
  const int result = ShowPdf([&](TGWLabelPrintPdfForm& ADlg) {
    EXPECT_EQ(ADlg.windowTitle(), "Etiketten als PDF ausgeben");
    EXPECT_EQ(ADlg.fld_PdfLRand->Value(), 8);
    EXPECT_EQ(ADlg.fld_AnzSpalten->Value(), 3);
    EXPECT_EQ(ADlg.fld_Size->count(), 5);
    EXPECT_TRUE(rpttest::SaveGalleryPicture(ADlg.grab().toImage(), "label-pdf-dialog.png"));
    ADlg.fld_DateienTrennen->setChecked(true);
    // Deliberately not 1 x 1: with split files OK overrides the entered 2 columns and 5 rows and
    // stores one label per sheet.
    ADlg.fld_AnzSpalten->SetValue(2);
    ADlg.fld_AnzReihen->SetValue(5);
    // These margins and the 8 already in the remaining field all lie above the 7 mm limit, so the
    // question about small margins does not come up.
    for (TGWIntegerEdit* margin : {ADlg.fld_PdfORand, ADlg.fld_PdfRRand, ADlg.fld_PdfURand}) margin->SetValue(10);
    ADlg.fld_Size->setCurrentIndex(3);
    Click(ADlg.OkButton());
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_TRUE(Layout.PdfDateienTrennen);
  EXPECT_EQ(Layout.AnzReihen, 1);
  EXPECT_EQ(Layout.AnzSpalten, 1);
  EXPECT_EQ(Layout.PdfSize, 3);
  EXPECT_EQ(Layout.PdfLRand, 80);
  EXPECT_EQ(Layout.PdfORand, 100);
  EXPECT_EQ(Layout.PdfFileNAme, Folder.File("report.pdf"));
}

TEST_F(LabelDialogs, PdfForEMailKeepsTheSheet) {
  Layout.PdfFileNAme = Folder.File("report.pdf");
  // ShowLabelPrintPdfDialog creates the form itself, so the step is queued directly instead of
  // through ShowPdf.
  Dialogs.Steps.push_back([](void* ADlg) {
    auto& dialog = *static_cast<TGWLabelPrintPdfForm*>(static_cast<QDialog*>(ADlg));
    dialog.fld_DateienTrennen->setChecked(true);
    Click(dialog.OkButton());
    return dialog.ModalResult();
  });
  EXPECT_TRUE(ShowLabelPrintPdfDialog(nullptr, Layout, true));
  // Split files are ticked here too, but with the last argument true the sheet is not reduced to a
  // single label and keeps its 8 rows and 3 columns.
  EXPECT_EQ(Layout.AnzReihen, 8);
  EXPECT_EQ(Layout.AnzSpalten, 3);
}

// An answer to the margin question, and whether the margin is stored after it.
struct TMarginCase {
  const char* What;
  int Answer;
  bool Stored;
};

class LabelPdfMargins : public LabelDialogs, public ::testing::WithParamInterface<TMarginCase> {};

TEST_P(LabelPdfMargins, SmallMarginAsksFirst) {
  // The answer must be queued before OK is clicked, since the question is asked while OK is being
  // handled.
  Messages.Answers.push_back(GetParam().Answer);
  Layout.PdfFileNAme = Folder.File("report.pdf");
  const int result = ShowPdf([&](TGWLabelPrintPdfForm& ADlg) {
    // 6 mm is just under the limit of 7 that the question names.
    ADlg.fld_PdfLRand->SetValue(6);
    Click(ADlg.OkButton());
    // After No the dialog stays open with the field marked and needs Cancel to end. After Yes it
    // has already closed with the small margin accepted.
    if (!GetParam().Stored) {
      EXPECT_EQ(ADlg.DlgFehlerAnz(), 1);
      EXPECT_EQ(Marked(ADlg.fld_PdfLRand), "Rand 7mm!");
      Click(ADlg.CancelButton());
    }
  });
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Caption, "Raender zu klein fuer PDF");
  EXPECT_EQ(Messages.Shown[0].Text,
            "Um Probleme beim Ausdruck zu vermeiden, sollte die PDF-Datei Raender von mind. 7mm haben.\r\nWeiter?");
  EXPECT_EQ(result == mrOk, GetParam().Stored);
  // In tenths of a millimetre: Yes stores the entered 6 as 60, No leaves the 70 that a new layout
  // starts with.
  EXPECT_EQ(Layout.PdfLRand, GetParam().Stored ? 60 : 70);
}

INSTANTIATE_TEST_SUITE_P(Answers, LabelPdfMargins,
                         ::testing::Values(TMarginCase{"Yes", mrYes, true}, TMarginCase{"No", mrNo, false}),
                         [](const auto& AInfo) { return std::string(AInfo.param.What); });

TEST_F(LabelDialogs, PdfFileNameChecks) {
  ShowPdf([&](TGWLabelPrintPdfForm& ADlg) {
    // Three attempts in one dialog: the first two are refused and leave it open, the third is
    // accepted and closes it, so no Cancel is needed.
    ADlg.fld_Dateiname->setText(ToQString(Folder.Path()));
    Click(ADlg.OkButton());
    EXPECT_EQ(ADlg.fld_Dateiname->FehlerHintPanel()->LastFehlertext, "Geben Sie bitte einen Dateinamen an!");
    ADlg.fld_Dateiname->setText(ToQString(Folder.File("fehlt/report.pdf")));
    Click(ADlg.OkButton());
    EXPECT_EQ(ADlg.fld_Dateiname->FehlerHintPanel()->LastFehlertext, "Ordner nicht gefunden");
    // Quotes around the name, as in a pasted path, are removed before the extension is added,
    // giving Etiketten.pdf in the folder.
    ADlg.fld_Dateiname->setText(ToQString("\"" + Folder.File("Etiketten") + "\""));
    Click(ADlg.OkButton());
  });
  EXPECT_EQ(Layout.PdfFileNAme, Folder.File("Etiketten.pdf"));
}

TEST_F(LabelDialogs, PdfNameTooLongForEMail) {
  // The filler shrinks as the folder's path grows, so the full name has the same length wherever
  // the temporary folder lies: 94 characters of path and filler, 4 for .pdf, and any separator
  // between them. The path itself may not exceed 94 characters, as the subtraction is unsigned.
  const std::string name = Folder.File(std::string(94 - Folder.Path().size(), 'n') + ".pdf");
  Layout.PdfFileNAme = name;
  Dialogs.Steps.push_back([](void* ADlg) {
    auto& dialog = *static_cast<TGWLabelPrintPdfForm*>(static_cast<QDialog*>(ADlg));
    Click(dialog.OkButton());
    EXPECT_EQ(dialog.fld_Dateiname->FehlerHintPanel()->LastFehlertext, "Ordner-/Dateiname zu lang");
    Click(dialog.CancelButton());
    return dialog.ModalResult();
  });
  // The name was refused and the dialog then cancelled, which the function reports as false.
  EXPECT_FALSE(ShowLabelPrintPdfDialog(nullptr, Layout, true));
}

TEST_F(LabelDialogs, PdfCancelSwitchesTheUploadOff) {
  Layout.PdfToWeb = true;
  Layout.PdfFileNAme = Folder.File("report.pdf");
  EXPECT_EQ(ShowPdf([](TGWLabelPrintPdfForm& ADlg) {
              EXPECT_TRUE(ADlg.fld_PdfToWeb->isChecked());
              ADlg.fld_AnzSpalten->SetValue(1);
              Click(ADlg.CancelButton());
            }),
            mrCancel);
  // As in the export dialog, Cancel clears the upload flag in the layout but discards the changed
  // number of columns.
  EXPECT_FALSE(Layout.PdfToWeb);
  EXPECT_EQ(Layout.AnzSpalten, 3);
}

// ---- The quiet size warning -------------------------------------------------------------

class TWarnedWindow : public QWidget {
public:
  int Warnings = 0;
  // Counts the label warning and still hands every event on to QWidget, so the window otherwise
  // behaves normally.
  bool event(QEvent* AEvent) override {
    if (AsMessage(AEvent, WM_LABELSIZEWARNING)) ++Warnings;
    return QWidget::event(AEvent);
  }
};

TEST_F(LabelDialogs, QuietWarningArrivesAsAWindowMessage) {
  InstallLabelMessagePoster();
  TWarnedWindow window;
  // Setting null returns the poster installed just before and removes it in the same step. The
  // test can call it directly, and no poster stays behind for later tests.
  const TLabelMessagePoster poster = SetLabelMessagePoster(nullptr);
  ASSERT_TRUE(poster);
  poster(&window, WM_LABELSIZEWARNING);
  poster(nullptr, WM_LABELSIZEWARNING);  // no window: nothing to deliver to
  // The message is posted, not sent, and no event loop runs in this test. Without this call it
  // would still be waiting when the count is checked.
  QCoreApplication::sendPostedEvents(&window);
  EXPECT_EQ(window.Warnings, 1);
}

}  // namespace

}  // namespace label_dialogs_test
