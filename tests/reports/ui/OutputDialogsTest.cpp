// The output dialogs driven through the scripted dialog service: what they
// load, how their check boxes go together, what OK stores and what Cancel
// leaves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWStatusControls.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/MessageService.h"
#include "reports/GWReportWriter.h"
#include "reports/GWReportPrint.h"
#include "reports/ui/GWOutputBoxes.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/rtl/Exceptions.h"
#include "reports/ui/GWPrintDlg.h"
#include "reports/ui/GWPrintPdfDlg.h"
#include "reports/ui/GWPublishDlg.h"
#include "tests/reports/ui/ReportsUiApp.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempFolder.h"

namespace output_dialogs_test {

namespace {

// Runs one output dialog at a time on a fresh report writer: a test presets fields of Writer,
// drives the dialog in a callback and afterwards checks what has reached Writer. ShowDialog queues
// the callback as a scripted step, creates the dialog on Writer and shows it modally, which runs
// the step. The modal result of the clicked button comes back to the test. Checks on the controls
// belong inside the callback, because the dialog is gone once ShowDialog returns.
class OutputDialogs : public ::testing::Test, private TAppFirst {
protected:

  // Shows the dialog of type T on the writer; AAct drives it and the
  // result is the modal one.
  template <class T>
  int ShowDialog(std::function<void(T&)> AAct) {
    // The step must be queued before ShowModal, which uses it up. The cast needs no type check
    // here, since the dialog shown is the T created a few lines below.
    Dialogs.Steps.push_back([AAct](void* ADlg) {
      auto* dialog = static_cast<T*>(static_cast<QDialog*>(ADlg));
      dialog->show();
      QApplication::setActiveWindow(dialog);
      AAct(*dialog);
      return dialog->ModalResult();
    });
    const TFormPtr<T> dialog = CreateForm<T>(nullptr, Writer);
    return dialog->ShowModal();
  }
  int ShowPdf(std::function<void(TGWPrintPdfForm&)> AAct) { return ShowDialog<TGWPrintPdfForm>(AAct); }
  int ShowPublish(std::function<void(TGWPublishForm&)> AAct) { return ShowDialog<TGWPublishForm>(AAct); }
  static void Click(QAbstractButton* AButton) { QTest::mouseClick(AButton, Qt::LeftButton); }

  TScriptedDialogService Dialogs;
  TScriptedMessageService Messages;
  TTempFolder Folder;
  TGWReportWriter Writer;
};

TEST_F(OutputDialogs, PdfSplitFilesAndPageSeparationGoTogether) {
  ShowPdf([](TGWPrintPdfForm& ADlg) {
    ADlg.fld_SeitenTrennen->setChecked(false);
    ADlg.fld_DateienTrennen->setChecked(false);
    // Splitting into files needs the pages separated, so ticking the first ticks the second too.
    // The other way round, clearing the page separation also clears the splitting, as the next
    // click shows.
    Click(ADlg.fld_DateienTrennen);
    EXPECT_TRUE(ADlg.fld_DateienTrennen->isChecked());
    EXPECT_TRUE(ADlg.fld_SeitenTrennen->isChecked());
    Click(ADlg.fld_SeitenTrennen);
    EXPECT_FALSE(ADlg.fld_SeitenTrennen->isChecked());
    EXPECT_FALSE(ADlg.fld_DateienTrennen->isChecked());
    Click(ADlg.CancelButton());
  });
}

TEST_F(OutputDialogs, PdfOkStoresNameSizeAndMargins) {
  const int result = ShowPdf([&](TGWPrintPdfForm& ADlg) {
    // The name does not end in the PDF extension, so it is appended to the whole name and
    // "Liste.txt" is stored as "Liste.txt.pdf". Margins are typed in millimetres and stored in
    // tenths, so 12 becomes 120.
    ADlg.fld_Dateiname->setText(ToQString(Folder.File("Liste.txt")));
    ADlg.fld_Size->setCurrentIndex(3);
    for (TGWIntegerEdit* margin : {ADlg.fld_ORand, ADlg.fld_LRand, ADlg.fld_RRand, ADlg.fld_URand})
      margin->SetValue(12);
    Click(ADlg.OkButton());
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(Writer.PdfFileNAme, Folder.File("Liste.txt.pdf"));
  EXPECT_EQ(Writer.PdfSize, 3);
  EXPECT_EQ(Writer.PdfORand, 120);
  EXPECT_EQ(Writer.PdfURand, 120);
}

TEST_F(OutputDialogs, PdfSmallMarginsAskAndNoMarksThem) {
  // The answer to the question about small margins is queued before the dialog opens. No means
  // going back: the dialog stays open with the field marked, so the test itself has to cancel it.
  Messages.Answers.push_back(mrNo);
  ShowPdf([&](TGWPrintPdfForm& ADlg) {
    ADlg.fld_Dateiname->setText(ToQString(Folder.File("E.pdf")));
    // Only the left margin is below the limit of 7 mm; the others are 10. That gives one error,
    // and the first field in error is this one.
    ADlg.fld_LRand->SetValue(5);
    for (TGWIntegerEdit* margin : {ADlg.fld_ORand, ADlg.fld_RRand, ADlg.fld_URand}) margin->SetValue(10);
    Click(ADlg.OkButton());
    EXPECT_EQ(ADlg.DlgFehlerAnz(), 1);
    EXPECT_EQ(ADlg.FirstFehlerFeld(), ADlg.fld_LRand);
    EXPECT_EQ(ADlg.fld_LRand->FehlerHintPanel()->LastFehlertext, "Rand 7mm!");
    Click(ADlg.CancelButton());
  });
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Caption, "Raender zu klein fuer PDF");
  EXPECT_EQ(Messages.Shown[0].Text,
            "Um Probleme beim Ausdruck zu vermeiden, sollte die PDF-Datei Raender von mind. 7mm haben.\r\nWeiter?");
  // The name was typed but never accepted, so the writer still holds none.
  EXPECT_TRUE(Writer.PdfFileNAme.empty());
}

TEST_F(OutputDialogs, PdfMissingFolderIsMarked) {
  ShowPdf([&](TGWPrintPdfForm& ADlg) {
    // The folder "fehlt" is never created, so the name is refused at its field and the dialog
    // stays open until the Cancel below.
    ADlg.fld_Dateiname->setText(ToQString(Folder.File("fehlt/E.pdf")));
    Click(ADlg.OkButton());
    EXPECT_EQ(ADlg.fld_Dateiname->FehlerHintPanel()->LastFehlertext, "Ordner nicht gefunden");
    Click(ADlg.CancelButton());
  });
}

TEST_F(OutputDialogs, PdfCancelSwitchesTheUploadOff) {
  Writer.PdfToWeb = true;
  Writer.PdfFileNAme = Folder.File("E.pdf");
  EXPECT_EQ(ShowPdf([](TGWPrintPdfForm& ADlg) {
              EXPECT_TRUE(ADlg.fld_PdfToWeb->isChecked());
              Click(ADlg.CancelButton());
            }),
            mrCancel);
  // Cancel clears the upload wish in the writer, so that the caller does not go on to upload an
  // old file. The file name is left as it was.
  EXPECT_FALSE(Writer.PdfToWeb);
  EXPECT_EQ(Writer.PdfFileNAme, Folder.File("E.pdf"));
}

TEST_F(OutputDialogs, PublishTextAppendsItsExtension) {
  Writer.PublishTyp = TPublishTyp::HTML;
  Writer.HTMLFileNAme = Folder.File("results.html");
  const int result = ShowPublish([&](TGWPublishForm& ADlg) {
    EXPECT_TRUE(ADlg.rb_HTML->isChecked());
    EXPECT_TRUE(ADlg.fld_SeitenTrennen->isEnabled());
    EXPECT_FALSE(ADlg.fld_InsertTabs->isEnabled());
    // Changing the type also changes which options can be used: page separation belongs to HTML
    // and tabs belong to text.
    Click(ADlg.rb_Txt);
    EXPECT_FALSE(ADlg.fld_SeitenTrennen->isEnabled());
    EXPECT_TRUE(ADlg.fld_InsertTabs->isEnabled());
    ADlg.fld_Dateiname->setText(ToQString(Folder.File("results.html")));
    Click(ADlg.OkButton());
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(Writer.PublishTyp, TPublishTyp::TXT);
  // The typed name ends in .html, which is not the extension of the chosen type, so .txt is
  // appended and not swapped in. Each type has its own name in the writer, and the HTML one stays
  // untouched.
  EXPECT_EQ(Writer.TXTFilename, Folder.File("results.html.txt"));
  EXPECT_EQ(Writer.HTMLFileNAme, Folder.File("results.html"));
}

TEST_F(OutputDialogs, PublishWithoutHtmlOffersText) {
  // The writer asks for HTML but does not allow it, so the dialog has to fall back to text instead
  // of starting with a disabled choice.
  Writer.AllowHTML = false;
  Writer.PublishTyp = TPublishTyp::HTML;
  Writer.PublishToWeb = true;
  ShowPublish([](TGWPublishForm& ADlg) {
    EXPECT_FALSE(ADlg.rb_HTML->isEnabled());
    EXPECT_TRUE(ADlg.rb_Txt->isChecked());
    Click(ADlg.CancelButton());
  });
  EXPECT_FALSE(Writer.PublishToWeb);
}

class PrintDialog : public OutputDialogs {
protected:
  // Offers two printers with the first as default, three papers of which one has no name, and two
  // bins. A5 stands before A4 so that a fallback to A4 can be told from simply taking the first
  // entry. Sizes are in tenths of a millimetre: A4 is 2100 by 2970.
  PrintDialog() {
    Printers.Names = {"Laser", "Tinte"};
    Printers.DefaultIndex = 0;
    Printers.Papers = {{DMPAPER_A5, "A5", 1480, 2100}, {DMPAPER_A4, "A4", 2100, 2970}, {300, "", 100, 100}};
    Printers.Bins = {{"Automatisch", DMBIN_AUTO}, {"Oben", DMBIN_UPPER}};
  }
  int ShowPrint(std::function<void(TGWPrintDlgForm&)> AAct) { return ShowDialog<TGWPrintDlgForm>(AAct); }
  TFakePrinter Printers;
};

TEST_F(PrintDialog, UnofferedPaperFallsBackToA4AndMarginsStoreInTenths) {
  // Neither the paper nor the bin is on offer. The paper falls back to A4, the second entry, and
  // the bin to the first one; OK then stores these in place of the old values.
  Writer.DmPaper = DMPAPER_LETTER;
  Writer.DmBin = 42;
  const int result = ShowPrint([](TGWPrintDlgForm& ADlg) {
    EXPECT_EQ(ADlg.fld_DmPaper->count(), 2) << "unnamed papers are left out";
    EXPECT_EQ(ADlg.fld_DmPaper->currentText(), "A4");
    EXPECT_EQ(ADlg.fld_DmBin->currentText(), "Automatisch") << "no upper bin number 9: the first";
    for (TGWIntegerEdit* margin : {ADlg.fld_ORand, ADlg.fld_LRand, ADlg.fld_RRand, ADlg.fld_URand})
      margin->SetValue(12);
    ADlg.fld_Kopien->SetValue(2);
    Click(ADlg.OkButton());
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(Writer.DmPaper, DMPAPER_A4);
  EXPECT_EQ(Writer.DmBin, DMBIN_AUTO);
  EXPECT_EQ(Writer.LRand, 120);
  EXPECT_EQ(Writer.Kopien, 2);
  EXPECT_EQ(Writer.Drucker, "Laser");
}

TEST_F(PrintDialog, PrinterWithoutPaperListStoresNoPaper) {
  // Without papers the box is disabled and there is nothing to choose, so OK stores -1 as the sign
  // for no paper.
  Printers.Papers.clear();
  ShowPrint([](TGWPrintDlgForm& ADlg) {
    EXPECT_FALSE(ADlg.fld_DmPaper->isEnabled());
    Click(ADlg.OkButton());
  });
  EXPECT_EQ(Writer.DmPaper, -1);
}

// The driver's settings dialog raises when the printer cannot be opened;
// the error is shown in the box and the print dialog goes on, instead of
// the exception crossing the event loop.
TEST_F(PrintDialog, PrinterSettingsThatFailAreShownAndTheDialogGoesOn) {
  const int result = ShowPrint([this](TGWPrintDlgForm& ADlg) {
    EXPECT_NO_THROW(Click(ADlg.btn_DruckerEinstellen));
    ASSERT_EQ(Messages.Shown.size(), 1u);
    EXPECT_EQ(Messages.Shown[0].Text, "Printer selected is not valid");
    EXPECT_EQ(Messages.Shown[0].Typ, mdtFehler);
    // A modal result of 0 means that the dialog is still open, so the OK that follows is what ends
    // it.
    EXPECT_EQ(ADlg.ModalResult(), 0) << "the failure closed the dialog";
    Click(ADlg.OkButton());
  });
  EXPECT_EQ(result, mrOk);
}

TEST_F(OutputDialogs, PrintDialogWithoutAnyPrinterSaysSoAndStops) {
  // The dialog gives up while it is being created, so ShowModal is never reached and no step is
  // queued. This test uses the plain fixture because PrintDialog would supply printers.
  EXPECT_THROW(CreateForm<TGWPrintDlgForm>(nullptr, Writer), EAbort);
  // One box: the dialog framework adds none to the printer's own.
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Typ, mdtFehler);
  EXPECT_EQ(Messages.Shown[0].Text, "Fehler beim Zugriff auf den Drucker");
}

TEST_F(OutputDialogs, PrintBoxCancelStopsTheJobAndSaysSo) {
  auto box = CreateForm<TGWPrintBox>(nullptr, "Startliste");
  // The box is shown without its own modal loop, so the test can go on and call it as a running
  // print job would. Copy 1 of 2 appears behind the title as "(1/2)".
  box->Show();
  box->ShowKopie(1, 2);
  EXPECT_EQ(box->fld_Titel->Caption(), "Startliste (1/2)");
  Click(box->CancelButton());
  // Cancel does no more to the job here than set this flag, which the code that prints can look
  // at. The message uses the plain title as its caption, without the copy count.
  EXPECT_TRUE(box->IsAborted);
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Caption, "Startliste");
  EXPECT_EQ(Messages.Shown[0].Text, "Ausdruck abgebrochen");
}

}  // namespace

}  // namespace output_dialogs_test
