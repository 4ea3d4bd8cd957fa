/*
 * Lets the user set how a report is printed and hands the settings to the report writer. The
 * inherited printer group supplies the printer half, and this form adds copies, margins and page
 * separation beneath it. LoadDlg copies the writer's values to the screen, CheckDlg tests the
 * number fields and SaveDlg writes everything back. Margins are shown in millimetres but held in
 * the writer as tenths.
 */
#include "reports/ui/GWPrintDlg.h"

#include "controls/GWEditControls.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "foundation/GWML.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/MessageService.h"
#include "reports/GWReportWriter.h"
#include "reports/ui/OutputDlgParts.h"

TGWPrintDlgForm::TGWPrintDlgForm(QWidget* AOwner, TGWReportWriter& AReportWriter)
    : TGWPrinterDlgForm(AOwner), ReportWriter(AReportWriter) {
  setObjectName("GWPrintDlgForm");
  setWindowTitle(ToQString(MLText("Bericht drucken")));
  QWidget* client = ClientArea();
  // Creates fld_Size, which is null until then, so the tooltip below has to come after it.
  PlacePrinterGroup(client);
  fld_Size->setToolTip(ToQString(MLText("Blattgroesse")));
  TGWGroupbox* seite = outdlg::PlaceGroup(client, "gb_Seiteneinstellungen", "Seiteneinstellungen", 196, 130);
  fld_SeitenTrennen = outdlg::PlaceCheck(seite, "fld_SeitenTrennen", "Seiten trennen", 12, 24);
  outdlg::PlaceLabel(seite, "lbl_Kopien", "Kopien:", 250, 24);
  fld_Kopien = outdlg::Place<TGWIntegerEdit>(seite, "fld_Kopien", 330, 20, 40, 21);
  fld_Kopien->MinValue = 1;
  fld_Kopien->MaxValue = 99;
  outdlg::PlaceLabel(seite, "lbl_Raender", "Raender in mm", 12, 54);
  fld_ORand = outdlg::PlaceMargin(seite, "fld_ORand", 170, 50);
  fld_LRand = outdlg::PlaceMargin(seite, "fld_LRand", 130, 74);
  fld_RRand = outdlg::PlaceMargin(seite, "fld_RRand", 210, 74);
  fld_URand = outdlg::PlaceMargin(seite, "fld_URand", 170, 98);
  btn_OK->setText(ToQString(MLText("Drucken")));
  resize(456, 334 + 27 + 35);
}

void TGWPrintDlgForm::LoadDlg() {
  HelpContext = 10120;
  LoadPrinterChoice();
  fld_SeitenTrennen->setChecked(ReportWriter.SeitenTrennen);
  fld_Kopien->SetValue(ReportWriter.Kopien);
  // Whole-number division: a stored 125 shows as 12, and OK then stores 120.
  fld_ORand->SetValue(ReportWriter.ORand / 10);
  fld_LRand->SetValue(ReportWriter.LRand / 10);
  fld_RRand->SetValue(ReportWriter.RRand / 10);
  fld_URand->SetValue(ReportWriter.URand / 10);
}

// The base form asks for this at loading and on each refill of its paper and bin lists.
TPrinterChoice TGWPrintDlgForm::StoredPrinter() const { return PrinterChoiceOf(ReportWriter); }

std::string TGWPrintDlgForm::SheetSizeText(const TPrinterPageMetrics& AMetrics) const {
  // Device units per millimetre come from the printable area and are applied to the whole sheet.
  // With 4800 units over 203 mm there are about 23.65 per mm, so a physical width of 4961 gives
  // 209.8, rounded to 210. A zero measure leaves the text empty and avoids a division by zero.
  const double perMM = AMetrics.HorzSizeMM > 0 ? double(AMetrics.HorzRes) / AMetrics.HorzSizeMM : 0;
  const double perMMV = AMetrics.VertSizeMM > 0 ? double(AMetrics.VertRes) / AMetrics.VertSizeMM : 0;
  if (perMM <= 0 || perMMV <= 0) return {};
  return std::to_string(static_cast<int>(AMetrics.PhysicalWidth / perMM + 0.5)) + " x " +
         std::to_string(static_cast<int>(AMetrics.PhysicalHeight / perMMV + 0.5)) + " " + MLText("mm_Millimeter");
}

void TGWPrintDlgForm::CheckDlg() {
  ResetDlgFehler();
  for (QWidget* field : {static_cast<QWidget*>(fld_Kopien), static_cast<QWidget*>(fld_ORand),
                         static_cast<QWidget*>(fld_LRand), static_cast<QWidget*>(fld_RRand),
                         static_cast<QWidget*>(fld_URand)})
    CheckEingabe(field);
  CheckDlgFehler();
}

void TGWPrintDlgForm::SaveDlg() {
  ReportWriter.SeitenTrennen = fld_SeitenTrennen->isChecked();
  // An empty field counts as one copy; an empty margin below counts as 0.
  ReportWriter.Kopien = fld_Kopien->Value().value_or(1);
  ReportWriter.ORand = fld_ORand->Value().value_or(0) * 10;
  ReportWriter.LRand = fld_LRand->Value().value_or(0) * 10;
  ReportWriter.RRand = fld_RRand->Value().value_or(0) * 10;
  ReportWriter.URand = fld_URand->Value().value_or(0) * 10;
  StorePrinterChoice(ReportWriter, TakePrinterChoice());
}

bool ShowPrintDialog(QWidget* AOwner, TGWReportWriter& AReportWriter) {
  const TFormPtr<TGWPrintDlgForm> dialog = CreateForm<TGWPrintDlgForm>(AOwner, AReportWriter);
  return dialog->ShowModal() == mrOk;
}
