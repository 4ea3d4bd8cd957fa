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
#include "reports/ui/GWPrintPdfDlg.h"
#include "reports/ui/GWPublishDlg.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempFolder.h"

namespace {

// The application (and its services) come first, so that the scripted
// services below replace them and not the other way round.
struct TAppFirst {
  TAppFirst() { EnsureQtTestApp("test_reports_ui"); }
};

class OutputDialogs : public ::testing::Test, private TAppFirst {
protected:

  // Shows the PDF dialog; AAct drives it and the result is the modal one.
  int ShowPdf(std::function<void(TGWPrintPdfForm&)> AAct) {
    Dialogs.Steps.push_back([AAct](void* ADlg) {
      auto* dialog = static_cast<TGWPrintPdfForm*>(static_cast<QDialog*>(ADlg));
      dialog->show();
      QApplication::setActiveWindow(dialog);
      AAct(*dialog);
      return dialog->ModalResult();
    });
    const TFormPtr<TGWPrintPdfForm> dialog = CreateForm<TGWPrintPdfForm>(nullptr, Writer);
    return dialog->ShowModal();
  }
  int ShowPublish(std::function<void(TGWPublishForm&)> AAct) {
    Dialogs.Steps.push_back([AAct](void* ADlg) {
      auto* dialog = static_cast<TGWPublishForm*>(static_cast<QDialog*>(ADlg));
      dialog->show();
      QApplication::setActiveWindow(dialog);
      AAct(*dialog);
      return dialog->ModalResult();
    });
    const TFormPtr<TGWPublishForm> dialog = CreateForm<TGWPublishForm>(nullptr, Writer);
    return dialog->ShowModal();
  }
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
  Messages.Answers.push_back(mrNo);
  ShowPdf([&](TGWPrintPdfForm& ADlg) {
    ADlg.fld_Dateiname->setText(ToQString(Folder.File("E.pdf")));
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
  EXPECT_TRUE(Writer.PdfFileNAme.empty());
}

TEST_F(OutputDialogs, PdfMissingFolderIsMarked) {
  ShowPdf([&](TGWPrintPdfForm& ADlg) {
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
    Click(ADlg.rb_Txt);
    EXPECT_FALSE(ADlg.fld_SeitenTrennen->isEnabled());
    EXPECT_TRUE(ADlg.fld_InsertTabs->isEnabled());
    ADlg.fld_Dateiname->setText(ToQString(Folder.File("results.html")));
    Click(ADlg.OkButton());
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(Writer.PublishTyp, TPublishTyp::TXT);
  EXPECT_EQ(Writer.TXTFilename, Folder.File("results.html.txt"));
  EXPECT_EQ(Writer.HTMLFileNAme, Folder.File("results.html"));
}

TEST_F(OutputDialogs, PublishWithoutHtmlOffersText) {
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

TEST_F(OutputDialogs, PrintBoxCancelStopsTheJobAndSaysSo) {
  auto box = CreateForm<TGWPrintBox>(nullptr, "Startliste");
  box->Show();
  box->ShowKopie(1, 2);
  EXPECT_EQ(box->fld_Titel->Caption(), "Startliste (1/2)");
  Click(box->CancelButton());
  EXPECT_TRUE(box->IsAborted);
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Caption, "Startliste");
  EXPECT_EQ(Messages.Shown[0].Text, "Ausdruck abgebrochen");
}

}  // namespace
