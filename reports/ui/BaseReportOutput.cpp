// The report window's output actions: printer, PDF, HTML or text file and
// export file, each after its settings dialog (asked once in an automatic
// report), with the produced files offered for upload and the export file
// handed to the export plug-in. The label actions are in
// BaseReportLabels.cpp.
#include <QApplication>

#include "controls/FormParts.h"
#include "controls/GWMenus.h"
#include "controls/GWWarteDlg.h"
#include "controls/QuietSteps.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "reports/ExportFile.h"
#include "reports/ExportPlugin.h"
#include "reports/GWReportHTML.h"
#include "reports/GWReportPrint.h"
#include "reports/GWReportPrintPDF.h"
#include "reports/GWReportTxt.h"
#include "reports/GWReportWriter.h"
#include "reports/ReportWindowHooks.h"
#include "reports/WebServer.h"
#include "reports/ui/BaseReport.h"
#include "reports/ui/GWExportDlg.h"
#include "reports/ui/GWPrintDlg.h"
#include "reports/ui/GWPrintPdfDlg.h"
#include "reports/ui/GWPublishDlg.h"
#include "reports/ui/GWWebUpload.h"
#include "reports/ui/OutputDialogRun.h"

using formparts::OnClick;

// The export steps of the window as the export file asks for them, with the
// wait box counting the rows.
class TExportSteps : public TExportRowSource {
public:
  // Keeps references only, so the form and the wait box must outlive this object. WriteExportFile
  // meets that by declaring the box first and the steps after it, both as locals.
  TExportSteps(TBaseReportForm& AForm, TWartebox& ABox) : FForm(AForm), FBox(ABox) {}
  // The form's loaders fill a string passed by reference, and this and the next three methods turn
  // that into a return value. A loader that leaves the string alone therefore yields an empty
  // text.
  std::string LoadExportCSVHeader() override {
    std::string text;
    FForm.LoadExportCSVHeader(text);
    return text;
  }
  std::string LoadExportCSVZeile(int AIdNr) override {
    std::string text;
    FForm.LoadExportCSVZeile(AIdNr, text);
    return text;
  }
  std::string LoadExportXMLHeader(int AIdNr) override {
    std::string text;
    FForm.LoadExportXMLHeader(AIdNr, text);
    return text;
  }
  std::string LoadExportXMLZeile(int AIdNr) override {
    std::string text;
    FForm.LoadExportXMLZeile(AIdNr, text);
    return text;
  }
  // The box needs its bar set up before the first step; WriteExportFile calls InitBar ahead of the
  // export.
  void StepExport() override { FBox.StepStatus(true); }
  void EndExport() override { FForm.EndExport(); }

private:
  TBaseReportForm& FForm;
  TWartebox& FBox;
};

TBaseReportForm::TTitleTexts TBaseReportForm::TitleTexts() const {
  // These defaults stand when the report has no competition: the title stays WKTitel, both side
  // texts are empty and no extra line is printed.
  TTitleTexts texts{WKTitel, "", "", false};
  if (const IReportCompetition* competition = ReportCompetition()) {
    texts.Left = competition->RptZus1();
    texts.Right = competition->RptZus2();
    texts.ExtraLine = competition->RptPrintExtraLine();
  }
  return texts;
}

// Shared by PDF, publishing and export. ASaveSettings lets each caller store its own group of
// settings at the right moment, after the server dialog and before the transfer.
void TBaseReportForm::UploadOutput(TWebServer& AHost, const TStringList& AFiles, bool AShowDialog,
                                   const std::function<void()>& ASaveSettings) {
  // An output that wrote no file (its back-end has said why) has nothing
  // to send.
  if (AFiles.Count() == 0) return;
  {
    const TFormPtr<TGWWebServerDefForm> dialog = CreateForm<TGWWebServerDefForm>(this, &AHost, &AFiles);
    // Cancelling leaves before the settings are saved and before anything is sent. With
    // AShowDialog false the dialog is never run and the upload goes straight ahead.
    if (AShowDialog && dialog->ShowModal() != mrOk) return;
  }
  ASaveSettings();
  const TFormPtr<TGWWebUploadBox> box = CreateForm<TGWWebUploadBox>(this, &AHost, true, AFiles);
  // Show does not wait for the user, so UploadAll starts at once with the box on screen; the box
  // pointer lives until this method returns.
  box->Show();
  box->UploadAll();
}

void TBaseReportForm::RunOutputAction(const std::function<void()>& AAction) {
  EnableForm(false);
  // The guard enables the form again on every way out, including an exception from the action,
  // which would otherwise leave the window locked.
  TScopeExit enable([this] { EnableForm(true); }, "TBaseReportForm::RunOutputAction");
  AAction();
}

// ---- Printer, PDF, publishing --------------------------------------------------------------

void TBaseReportForm::PrintReport() {
  // Reset first, so a cancelled dialog leaves false and not the result of an earlier run.
  LAstDruckerOK = false;
  if (RunOutputDialog<TGWPrintDlgForm>(this, miDrucker, ShowPrintDialog, *ReportWriter)) {
    LAstDruckerOK = true;
    ReportWriter->SavePrinterSettings("");
    const TTitleTexts titles = TitleTexts();
    TGWReportPrint printout(*ReportWriter, titles.WK, titles.Left, titles.Right, titles.ExtraLine);
    // Has to be set before Print runs.
    printout.DoPrintHeader = PrintDoPrintHeader;
    // The printer back-end has told the user of a failure.
    formparts::Quietly([&] { printout.Print(); });
  }
  // Stands outside the if, so a cancelled dialog counts as asked too. In an automatic run of three
  // reports the first call may show the dialog, and the second and third pass false.
  if (IsAutoReport) ShowPrintDialog = false;
}

void TBaseReportForm::PrintPdf() {
  LAstPdfOK = false;
  if (RunOutputDialog<TGWPrintPdfForm>(this, miPdf, ShowPdfDialog, *ReportWriter)) {
    LAstPdfOK = true;
    // Saved before printing, so the choices made in the dialog are kept even if the output fails.
    ReportWriter->SavePdfSettings("");
    const TTitleTexts titles = TitleTexts();
    TGWReportPrintPDF pdf(*ReportWriter, titles.WK, titles.Left, titles.Right, titles.ExtraLine);
    pdf.DoPrintHeader = PrintDoPrintHeader;
    pdf.Print();
    // A file the back-end could not write is neither a result nor uploaded.
    LAstPdfOK = pdf.Saved();
    // Both conditions count: a PDF that was not saved is not offered even when PdfToWeb is set.
    if (LAstPdfOK && ReportWriter->PdfToWeb)
      UploadOutput(ReportWriter->PdfHost, ReportWriter->UploadFiles, ShowPdfDialog,
                   [this] { ReportWriter->SavePdfSettings(""); });
    // Runs whether or not an upload took place, since UploadOutput skips its own save when its
    // dialog is cancelled or the file list is empty.
    ReportWriter->SavePdfSettings("");
  }
  if (IsAutoReport) ShowPdfDialog = false;
}

void TBaseReportForm::PublishReport() {
  LAstPublishOK = false;
  if (RunOutputDialog<TGWPublishForm>(this, miPublish, ShowPublishDialog, *ReportWriter)) {
    LAstPublishOK = true;
    const TTitleTexts titles = TitleTexts();
    // Each back-end is a temporary that lives only for its Print call. Any type other than TXT is
    // written as HTML.
    if (ReportWriter->PublishTyp == TPublishTyp::TXT)
      TGWReportTxt(*ReportWriter, titles.WK, titles.Left, titles.Right, titles.ExtraLine).Print();
    else
      TGWReportHTML(*ReportWriter, titles.WK, titles.Left, titles.Right, titles.ExtraLine).Print();
    // UploadFiles may be empty here; UploadOutput then returns without showing its dialog.
    if (ReportWriter->PublishToWeb)
      UploadOutput(ReportWriter->PublishHost, ReportWriter->UploadFiles, ShowPublishDialog,
                   [this] { ReportWriter->SavePublishSettings(""); });
    ReportWriter->SavePublishSettings("");
  }
  if (IsAutoReport) ShowPublishDialog = false;
}

// ---- Export -------------------------------------------------------------------------------

void TBaseReportForm::ExportReport() {
  LastExportOK = false;
  if (RunOutputDialog<TGWExportForm>(this, miExport, ShowExportDialog, *ReportWriter)) {
    // An exception from here skips the rest of the method, so LastExportOK keeps the false set at
    // the top.
    WriteExportFile();
    LastExportOK = true;
    // The list belongs to the report writer and also serves PDF and publishing. Without the Clear,
    // files of an earlier output would be sent along with the export file.
    ReportWriter->UploadFiles.Clear();
    ReportWriter->UploadFiles.Add(LastExportDateiName);
    if (ReportWriter->ExportToWeb)
      UploadOutput(ReportWriter->ExportHost, ReportWriter->UploadFiles, ShowExportDialog,
                   [this] { ReportWriter->SaveExportSettings(""); });
    // Comes after the upload and does not depend on it: cancelling the server dialog only returns
    // from UploadOutput, and the plug-in still gets the file.
    if (ReportWriter->ExportToDLL) CallExportDLL(LastExportDateiName);
    ReportWriter->SaveExportSettings("");
  }
  if (IsAutoReport) ShowExportDialog = false;
}

// A failure ends the export action: the box says why, and neither upload
// nor plug-in gets a file that was not written.
void TBaseReportForm::WriteExportFile() {
  TWartebox box(this, FormCaption, MLText("Anzahl uebertragene Saetze:"));
  box.show();
  // Draws the box immediately. After show alone the painting would wait for the event loop, which
  // does not get control while the export keeps this thread busy.
  box.repaint();
  // The name is fetched once and kept, so that ExportReport uploads and hands to the plug-in
  // exactly the file written here.
  LastExportDateiName = ReportWriter->GetExportDateiname();
  // The bar's range comes from the number of rows of type rpt_ztExport, the same row type that the
  // format below selects.
  box.InitBar(1, ReportWriter->CountzTypRecords(rpt_ztExport));
  TExportFormat format;
  format.ExportZeilentyp = rpt_ztExport;
  format.ListenTyp = xmlListenTyp;
  format.GroupTag = xmlxtHeader;
  format.IncludeEvent = xml3IncludeEvent;
  // Called after the four fields are filled, so that it works on the form's own values and has the
  // last word before the export.
  UpdateExportFormat(format);
  TExportSteps steps(*this, box);
  try {
    // The lambda captures by reference, which holds because format, steps and box all live until
    // this method ends.
    WithOpenTables([&] { WriteExportFileTo(*ReportWriter, format, steps, LastExportDateiName); });
  } catch (const EAbstractError&) {
    // Reported, and the silent abort ends the export.
    ShowFehlerAbort(this, kAbstractText);
  }
}

// ---- Menu ---------------------------------------------------------------------------------

void TBaseReportForm::ConnectOutputItems() {
  // Every item goes through RunOutputAction, so the form is disabled while an output runs and a
  // second one cannot be started from it.
  OnClick(miDrucker, this, [this] { RunOutputAction([this] { PrintReport(); }); });
  OnClick(miPdf, this, [this] { RunOutputAction([this] { PrintPdf(); }); });
  OnClick(miPublish, this, [this] { RunOutputAction([this] { PublishReport(); }); });
  OnClick(miExport, this, [this] { RunOutputAction([this] { ExportReport(); }); });
  OnClick(miLabel, this, [this] {
    // IsKombiLabel is read at the click, not when the item is connected, so a later change of the
    // flag still picks the matching label action.
    RunOutputAction([this] { IsKombiLabel ? PrintKombiLabels() : PrintLabels(); });
  });
  OnClick(miLabelPdf, this, [this] {
    RunOutputAction([this] { IsKombiLabel ? PrintKombiLabelPdf() : PrintLabelPdf(); });
  });
}
