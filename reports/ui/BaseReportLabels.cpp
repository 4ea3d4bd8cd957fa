// The report window's label actions: labels alone, or each record's label
// followed by the record's own report ("combined"), on the printer or into
// PDF. The label printer itself is reached through the installed label
// output factory (LabelOutput.h).
#include <utility>

#include "controls/GWMenus.h"
#include "controls/GWWarteDlg.h"
#include "controls/QuietSteps.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/guiapi/AppService.h"
#include "platform/rtl/ScopeGuard.h"
#include "reports/FilePrintBox.h"
#include "reports/GWLabels.h"
#include "reports/GWReportPrint.h"
#include "reports/GWReportWriter.h"
#include "reports/LayoutFile.h"
#include "reports/ui/BaseReport.h"
#include "reports/ui/GWOutputBoxes.h"
#include "reports/ui/LabelOutput.h"

using formparts::TFlagGuard;

namespace {

// Null until a factory is installed. RequireLabelOutput is the check that every label action
// passes through first. Nothing here deletes the object, so whoever installs it must keep it alive
// while it is set.
TLabelOutputFactory* GLabelOutputFactory = nullptr;

// LabelPrintout names the running back-end only while it exists.
class TRunningPrintout {
public:
  // The slot is held by reference, so the destructor clears the very member that was set here. The
  // output must outlive this object, since the slot points into it.
  TRunningPrintout(TGWLabelPrintBase*& ASlot, TLabelOutput& AOutput) : FSlot(ASlot) {
    FSlot = &AOutput.Printout();
  }
  ~TRunningPrintout() { FSlot = nullptr; }
  TRunningPrintout(const TRunningPrintout&) = delete;
  TRunningPrintout& operator=(const TRunningPrintout&) = delete;

private:
  TGWLabelPrintBase*& FSlot;
};


}  // namespace

TLabelOutputFactory* LabelOutputFactory() { return GLabelOutputFactory; }

TLabelOutputFactory* SetLabelOutputFactory(TLabelOutputFactory* AFactory) {
  // Returns the factory that was installed before, so that a caller can put it back after a
  // temporary change.
  return std::exchange(GLabelOutputFactory, AFactory);
}

// The label half gets only the id, as the back-end in use is named by LabelPrintout. The report
// half writes its rows into AWriter.
void TBaseReportForm::WriteKombiLabel(int AIdNr, TGWReportWriter& AWriter) {
  WriteLabel(AIdNr);
  WriteKombiReport(AIdNr, AWriter);
}

TLabelOutputFactory& TBaseReportForm::RequireLabelOutput() {
  // The dereference below relies on ShowFehlerAbort leaving by exception.
  if (LabelOutputFactory() == nullptr) ShowFehlerAbort(this, OutputMissingHint);
  return *LabelOutputFactory();
}

// Collects the ids in row order, repeated ones included, and skips negative ones: label rows 7,
// -1, 7 give 7, 7. The combined actions walk this copy, so they do not depend on the row list
// while messages are processed.
std::vector<int> TBaseReportForm::LabelRecordIds() const {
  std::vector<int> ids;
  for (int i = 0; i < ReportWriter->ZeilenListe.Count(); ++i) {
    const TReportZeile& row = ReportWriter->ZeilenListe.Row(i);
    if (row.zTyp == rpt_ztLabel && row.IdNr >= 0) ids.push_back(row.IdNr);
  }
  return ids;
}

void TBaseReportForm::WriteLabels(TLabelOutput& AOutput) {
  TWartebox box(this, FormCaption, MLText("Etiketten werden erstellt"));
  box.show();
  box.InitBar(1, ReportWriter->ZeilenListe.Count());
  for (int i = 0; i < ReportWriter->ZeilenListe.Count(); ++i) {
    // The row is a copy, so it stays valid even if the list changes during the step. Each row
    // advances the bar, with or without a label, because the bar was set up with the full row
    // count.
    const TReportZeile row = ReportWriter->ZeilenListe.Row(i);
    box.StepStatus(true);
    if (row.zTyp == ztHeader) {
      AOutput.WriteNewHeader();
    } else if (row.zTyp == rpt_ztLabel && row.IdNr >= 0) {
      // The back-end must have a new label open before WriteLabel fills it.
      AOutput.WriteNewLabel();
      WriteLabel(row.IdNr);
    }
  }
}

// AStep has finished when this returns, so callers may capture their locals by reference. An
// exception from it reaches the caller after the tables have been closed.
void TBaseReportForm::WithOpenTables(const std::function<void()>& AStep) {
  // Closes also what an open that failed half-way left open.
  TScopeExit close([this] { CloseTables(); }, "TBaseReportForm::WithOpenTables");
  OpenTables();
  AStep();
}

// ---- Labels alone -------------------------------------------------------------------------

void TBaseReportForm::PrintLabels() {
  // Comes before any state is touched: without a factory the action ends here and LAstLabelOK
  // keeps its former value.
  TLabelOutputFactory& factory = RequireLabelOutput();
  LAstLabelOK = false;
  const TFlagGuard doing(IsDoingLabels, true);
  if (factory.RunPrintDialog(this, *LabelLayout, miLabel, ShowLabelPrintDialog)) {
    // Tells that the dialog was confirmed. A failure inside Print is not carried back into it,
    // whereas the PDF action takes its result from Saved().
    LAstLabelOK = true;
    LabelLayout->SavePrinterSettings("");
    const TOutputHourGlass hourglass;
    const std::unique_ptr<TLabelOutput> output =
        factory.MakePrinter(ReportWriter->ListTitel, *LabelLayout, ShowLabelPrintDialog);
    // Declared after the output and therefore destroyed before it, so LabelPrintout never points
    // to a back-end that is gone.
    const TRunningPrintout running(LabelPrintout, *output);
    WithOpenTables([&] {
      WriteLabels(*output);
      // The printer back-end has told the user of a failure.
      formparts::Quietly([&] { output->Print(); });
    });
  }
  // An automatic report asks once. The switch goes off after a cancelled dialog too, so the next
  // run passes false.
  if (IsAutoReport) ShowLabelPrintDialog = false;
}

void TBaseReportForm::PrintLabelPdf() {
  TLabelOutputFactory& factory = RequireLabelOutput();
  LAstLabelPdfOK = false;
  const TFlagGuard doing(IsDoingLabels, true);
  if (factory.RunPdfDialog(this, *LabelLayout, miLabelPdf, ShowLabelPdfDialog)) {
    LAstLabelPdfOK = true;
    LabelLayout->SavePdfSettings("");
    const TOutputHourGlass hourglass;
    const std::unique_ptr<TLabelOutput> output =
        factory.MakePdf(ReportWriter->ListTitel, *LabelLayout, ShowLabelPdfDialog);
    const TRunningPrintout running(LabelPrintout, *output);
    WithOpenTables([&] {
      WriteLabels(*output);
      // Not wrapped in Quietly: an exception from Print leaves the step here and skips both the
      // result and the upload.
      output->Print();
      // A file the back-end could not write makes the action no success.
      LAstLabelPdfOK = output->Saved();
      UploadLabelPdf();
    });
  }
  if (IsAutoReport) ShowLabelPdfDialog = false;
}

void TBaseReportForm::UploadLabelPdf() {
  if (LabelLayout->PdfToWeb)
    UploadOutput(LabelLayout->PdfHost, LabelLayout->UploadFiles, ShowPdfDialog,
                 [this] { LabelLayout->SavePdfSettings(""); });
  // Saved whether or not an upload took place.
  LabelLayout->SavePdfSettings("");
}

// ---- Labels with each record's report -----------------------------------------------------

TGWReportWriter& TBaseReportForm::RequireKombiReport() {
  // A window that combines labels with reports supplies the second writer.
  if (KombiReport == nullptr) throw EAbstractError();
  // The layout must be read before PrepareKombiPrint or PrepareKombiPdf runs, otherwise the file's
  // values would replace what they assign.
  KombiReport->ReadFromFile("", -1, true);
  return *KombiReport;
}

// Printer and orientation come from the label layout, so that both halves of a record go to the
// same device. Font, margins and title come from the main report.
void TBaseReportForm::PrepareKombiPrint(TGWReportWriter& AKombi) {
  AKombi.Drucker = LabelLayout->Drucker;
  AKombi.Orientation = LabelLayout->Orientation;
  AssignOwnFont(AKombi.DefaultFont, ReportWriter->DefaultFont.get());
  AKombi.SeitenTrennen = false;
  AKombi.Kopien = 1;
  AKombi.ORand = ReportWriter->ORand;
  AKombi.URand = ReportWriter->URand;
  AKombi.LRand = ReportWriter->LRand;
  AKombi.RRand = ReportWriter->RRand;
  AKombi.ListTitel = ReportWriter->ListTitel;
}

// Page size and orientation follow the label layout, the margins the main report's PDF margins.
// Separate files and unique file names are off because all records go through one output object.
void TBaseReportForm::PrepareKombiPdf(TGWReportWriter& AKombi) {
  AssignOwnFont(AKombi.DefaultFont, ReportWriter->DefaultFont.get());
  AKombi.SeitenTrennen = false;
  AKombi.PdfSeitenTrennen = false;
  AKombi.Kopien = 1;
  AKombi.PdfOrientation = LabelLayout->PdfOrientation;
  AKombi.PdfSize = LabelLayout->PdfSize;
  AKombi.PdfDateienTrennen = false;
  AKombi.PdfUniqueFileNames = false;
  AKombi.PdfORand = ReportWriter->PdfORand;
  AKombi.PdfURand = ReportWriter->PdfURand;
  AKombi.PdfLRand = ReportWriter->PdfLRand;
  AKombi.PdfRRand = ReportWriter->PdfRRand;
  AKombi.ListTitel = ReportWriter->ListTitel;
}

void TBaseReportForm::PrintKombiLabels() {
  TLabelOutputFactory& factory = RequireLabelOutput();
  LAstLabelOK = false;
  const TFlagGuard doing(IsDoingLabels, true);
  const bool ok = factory.RunPrintDialog(this, *LabelLayout, miLabel, ShowLabelPrintDialog);
  // Runs after a cancelled dialog too, so the second writer is read again in both cases.
  TGWReportWriter& kombi = RequireKombiReport();
  if (ok) {
    const TOutputHourGlass hourglass;
    PrepareKombiPrint(kombi);
    // One box serves the whole run, which is why PrintKombiRecord turns the box of the single
    // report off.
    const TFormPtr<TGWPrintBox> box = CreateForm<TGWPrintBox>(this, ReportWriter->ListTitel);
    box->Show();
    LAstLabelOK = true;
    for (int id : LabelRecordIds()) {
      PrintKombiRecord(factory, kombi, id);
      // Checked after the record, so a started record still gets its label and report: an abort
      // during the third of ten ends the run after three.
      if (box->IsAborted) break;
    }
  }
  if (IsAutoReport) ShowLabelPrintDialog = false;
}

// One record of a combined print: its label, then its report when it has
// one. Printer failures have been told by the back-ends and do not stop
// the next record.
void TBaseReportForm::PrintKombiRecord(TLabelOutputFactory& AFactory, TGWReportWriter& AKombi, int AIdNr) {
  // Each record has its own back-end and its own Print, which gives the sequence label, report,
  // label, report. The dialog was already answered for the whole run, hence false.
  const std::unique_ptr<TLabelOutput> output = AFactory.MakePrinter(ReportWriter->ListTitel, *LabelLayout, false);
  const TRunningPrintout running(LabelPrintout, *output);
  LAstDruckerOK = true;
  WithOpenTables([&] {
    // Without clearing, the rows of the previous record would be printed again, and its header
    // would make a record without a report look as if it had one.
    AKombi.ClearReport();
    output->WriteNewLabel();
    WriteKombiLabel(AIdNr, AKombi);
    formparts::Quietly([&] { output->Print(); });
    // The header count after WriteKombiLabel decides: no header row means that this record has
    // only a label.
    if (AKombi.CountzTypRecords(ztHeader) > 0) {
      const TTitleTexts titles = TitleTexts();
      TGWReportPrint report(AKombi, titles.WK, titles.Left, titles.Right, titles.ExtraLine);
      report.DoPrintHeader = true;
      report.ShowBox = false;
      formparts::Quietly([&] { report.Print(); });
    }
    ProcessMessages();
  });
}

// The dialog switch stays as it is: the combined PDF asks each time.
void TBaseReportForm::PrintKombiLabelPdf() {
  TLabelOutputFactory& factory = RequireLabelOutput();
  LAstLabelPdfOK = false;
  const TFlagGuard doing(IsDoingLabels, true);
  const bool ok = factory.RunPdfDialog(this, *LabelLayout, miLabelPdf, ShowLabelPdfDialog);
  TGWReportWriter& kombi = RequireKombiReport();
  if (!ok) {
    // Cancel uploads nothing: the dialog has switched the upload off.
    LabelLayout->SavePdfSettings("");
    return;
  }
  LabelLayout->SavePdfSettings("");
  {
    // The inner block ends the hourglass, the progress box and the output before the upload
    // starts.
    const TOutputHourGlass hourglass;
    PrepareKombiPdf(kombi);
    const std::unique_ptr<TFilePrintBoxView> box = ShowFilePrintBox(LabelLayout->PdfFileNAme, ReportWriter->ListTitel);
    LAstLabelPdfOK = true;
    const std::unique_ptr<TLabelOutput> output =
        factory.MakeKombiPdf(ReportWriter->ListTitel, *LabelLayout, box.get());
    const TRunningPrintout running(LabelPrintout, *output);
    LAstPdfOK = true;
    LAstMainDateiname = output->PdfMainDateiname();
    // The tables stay open across all records, unlike in the combined print, which opens them for
    // each record.
    WithOpenTables([&] {
      for (int id : LabelRecordIds()) WriteKombiPdfRecord(*output, kombi, id);
      // Ends the shared output after the last record and has to come before Saved() is asked.
      output->CloseKombiLabel();
    });
    LAstLabelPdfOK = LAstPdfOK = output->Saved();
  }
  UploadLabelPdf();
}

void TBaseReportForm::WriteKombiPdfRecord(TLabelOutput& AOutput, TGWReportWriter& AKombi, int AIdNr) {
  AKombi.ClearReport();
  WriteKombiLabel(AIdNr, AKombi);
  // The label goes out before the header count is looked at, so a record without a report still
  // contributes its label.
  AOutput.PrintKombiLabel();
  ProcessMessages();
  if (AKombi.CountzTypRecords(ztHeader) == 0) return;
  const TTitleTexts titles = TitleTexts();
  AOutput.PrintKombiReport(AKombi, titles.WK, titles.Left, titles.Right, titles.ExtraLine);
}
