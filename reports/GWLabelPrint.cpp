/*
 * Sends a label print list to the program's printer as one job. Construction lets the base read
 * the layout copy, then measures the page and derives the label size from it. Print opens the job,
 * prepares the canvas and runs the list, and the job is then ended or, after a cancel or an
 * exception, aborted.
 */
#include "reports/GWLabelPrint.h"

#include <algorithm>

#include "foundation/AllgemeinFonts.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/guiapi/Printers.h"
#include "platform/rtl/MathUtils.h"
#include "reports/GWLabels.h"
#include "reports/GWReportPrint.h"
#include "platform/rtl/DiagnosticLog.h"

TLabelPageMetrics LabelPageMetricsOf(const TPrinterPageMetrics& AMetrics) {
  TLabelPageMetrics m;
  // A page without a size or resolution leaves the metrics at their defaults and avoids a division
  // by zero below.
  if (AMetrics.HorzSizeMM <= 0 || AMetrics.VertSizeMM <= 0 || AMetrics.HorzRes <= 0 || AMetrics.VertRes <= 0)
    return m;
  // Device pixels per 1/10 mm.
  const double fx = AMetrics.HorzRes / (AMetrics.HorzSizeMM * 10.0);
  const double fy = AMetrics.VertRes / (AMetrics.VertSizeMM * 10.0);
  m.HorzSizeMM = AMetrics.HorzSizeMM;
  m.VertSizeMM = AMetrics.VertSizeMM;
  m.HorzRes = m.PageWidth = AMetrics.HorzSizeMM * 10;
  m.VertRes = m.PageHeight = AMetrics.VertSizeMM * 10;
  // With 4800 pixels over 200 mm, fx is 2.4, so a physical width of 5040 pixels becomes 2100,
  // which is 210 mm.
  m.PhysicalWidth = RoundInt(AMetrics.PhysicalWidth / fx);
  m.PhysicalHeight = RoundInt(AMetrics.PhysicalHeight / fy);
  m.OffsetX = RoundInt(AMetrics.OffsetX / fx);
  m.OffsetY = RoundInt(AMetrics.OffsetY / fy);
  return m;
}

TGWLabelPrintout::TGWLabelPrintout(const std::string& ATitle, TGWLabelLayout& ALabelLayout)
    : TGWLabelPrintBase(ATitle, ALabelLayout), JobTitel(MLText(ATitle)) {
  // Reading the layout selected its printer; the sheet is measured in the
  // units the printer's canvas draws in.
  try {
    PrintLabelLayout->PageMetrics = LabelPageMetricsOf(Printer().PageMetrics());
  } catch (const EPrinter&) {
    // A printer that cannot tell its page refuses the job in Print.
    LogCaught(TLogLevel::Info, "TGWLabelPrintout", "Seite des Druckers nicht lesbar");
  }
  PrintLabelLayout->CalcLabelSize();
}

void TGWLabelPrintout::InitPrinter() { PrepareCanvas(); }

void TGWLabelPrintout::NewPage() {
  // Counts the sheets begun after the first; NextLabel asks for one once the rows are used up.
  ++aktLabelNr;
  Printer().NewPage();
}

void TGWLabelPrintout::Print() {
  const std::unique_ptr<TPrintBoxView> box = MakePrintBox(JobTitel, ShowBox);
  try {
    Printer().BeginDoc(JobTitel);
    PrintCanvas = &Printer().Canvas();
    // Needs PrintCanvas, because the default font is set and measured on it.
    InitPrinter();
    PrintDruckListe();
    if (box->IsAborted())
      Printer().Abort();
    else
      Printer().EndDoc();
  } catch (const EAbort&) {
    Printer().Abort();
  } catch (const Exception& e) {
    // A job left open would block the next one.
    Printer().Abort();
    ShowFehlerMsg(OrgLabelLAyout.OwnerWindow, e.what());
  }
  PrintCanvas = nullptr;
}
