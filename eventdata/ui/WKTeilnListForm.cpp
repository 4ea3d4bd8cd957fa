/*
 * Turns the export and label steps of a report window into calls on the shared ListExport, which
 * builds the texts. The steps that produce a header, a row, a format or a label first run
 * UpdateListExport, so they work with the stage and options of that moment. EndExport passes
 * straight through without this refresh.
 */
#include "eventdata/ui/WKTeilnListForm.h"

#include "controls/GWComboBoxes.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKLabelFields.h"
#include "reports/ExportFile.h"
#include "reports/GWLabels.h"
#include "reports/GWReportWriter.h"

void TWKTeilnListForm::InitReportForm() {
  TBaseReportForm::InitReportForm();
  TQVWKDaten::DefineTeilnLabelFields(*LabelLayout, ListExport.IsMTAlle);
}

void TWKTeilnListForm::UpdateListExport() {
  ListExport.Etappe = FormEtappe;
  // A window that lacks one of these fields leaves the option at the value it already had.
  if (fld_ZeitFormat) ListExport.Options.ZeitFormat = fld_ZeitFormat->WKZeitFormat();
  if (fld_NameLayout) ListExport.Options.NameLayout = fld_NameLayout->NameLayout();
  if (fld_ZeitAbs) ListExport.Options.Absolut = fld_ZeitAbs->WKZeitAbs();
  // Without a ReportWriter, or with another export type, the flag is cleared again.
  ListExport.IOF3 = ReportWriter && ReportWriter->ExportTyp == TExportTyp::XML3;
}

void TWKTeilnListForm::LoadExportCSVHeader(std::string& AText) {
  UpdateListExport();
  AText = ListExport.CSVHeader();
}

void TWKTeilnListForm::LoadExportCSVZeile(int AIdNr, std::string& AText) {
  UpdateListExport();
  AText = ListExport.CSVZeile(AIdNr);
}

void TWKTeilnListForm::UpdateExportFormat(TExportFormat& AFormat) {
  UpdateListExport();
  ListExport.SetXMLFormat(AFormat);
}

void TWKTeilnListForm::LoadExportXMLHeader(int AIdNr, std::string& AText) {
  UpdateListExport();
  AText = ListExport.LoadExportXMLHeader(AIdNr);
}

void TWKTeilnListForm::LoadExportXMLZeile(int AIdNr, std::string& AText) {
  UpdateListExport();
  AText = ListExport.LoadExportXMLZeile(AIdNr);
}

void TWKTeilnListForm::EndExport() { ListExport.EndExport(); }

void TWKTeilnListForm::WriteLabel(int AIdNr) {
  if (!LabelPrintout) return;
  UpdateListExport();
  TLabelPrintFeldWriter writer(*LabelPrintout);
  ListExport.WriteLabel(writer, AIdNr);
}
