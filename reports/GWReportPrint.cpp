/*
 * Runs the copy loop and measures the page for the paged renderer in the base class. Print opens
 * the box and calls PrintCopy for each copy, which begins a job, measures margins and fonts
 * through InitPrinter and lets PrintPages draw the rows; PrintPages comes back to NewPage for each
 * further sheet. Margins and print area are kept in 1/10 mm. InitPrinter has to run before
 * PrintPages, since the layout rests on the values it sets.
 */
#include "reports/GWReportPrint.h"

#include <algorithm>

#include "foundation/AllgemeinFonts.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/guiapi/Printers.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/MathUtils.h"
#include "reports/GWReportWriter.h"

namespace {

class TRunThroughBox : public TPrintBoxView {
public:
  void ShowKopie(int, int) override {}
  bool IsAborted() override { return false; }
};

// A local static is built on first use, so a maker can be installed even while other files'
// globals are still being set up.
TPrintBoxMaker& PrintBoxMakerSlot() {
  static TPrintBoxMaker maker;
  return maker;
}

}  // namespace

std::unique_ptr<TPrintBoxView> MakePrintBox(const std::string& ATitel, bool AShow) {
  if (PrintBoxMakerSlot())
    if (auto box = PrintBoxMakerSlot()(ATitel, AShow)) return box;
  // Also reached when the installed maker returns no box, so callers always get one.
  return std::make_unique<TRunThroughBox>();
}

// Hands back the maker that was installed before, so the caller can put it back later.
TPrintBoxMaker SetPrintBoxMaker(TPrintBoxMaker AMaker) {
  TPrintBoxMaker previous = std::move(PrintBoxMakerSlot());
  PrintBoxMakerSlot() = std::move(AMaker);
  return previous;
}

TGWReportPrint::TGWReportPrint(TGWReportWriter& AReportWriter, const std::string& AWKStr, const std::string& ALeftStr,
                               const std::string& ARightStr, bool ARptPrintExtraLine)
    : TGWReportPrintBase(AReportWriter, AWKStr, ALeftStr, ARightStr, ARptPrintExtraLine),
      JobTitel(MLText(AReportWriter.ListTitel)) {}

void TGWReportPrint::InitMargins() {
  const TPrinterPageMetrics m = Printer().PageMetrics();
  // Device dots per 1/10 mm: 4800 dots across 200 mm give 2.4. A reported size of 0 falls back to
  // 1.0 instead of dividing by zero.
  HorzFaktor = m.HorzSizeMM > 0 ? double(m.HorzRes) / (m.HorzSizeMM * 10.0) : 1.0;
  VertFaktor = m.VertSizeMM > 0 ? double(m.VertRes) / (m.VertSizeMM * 10.0) : 1.0;
  prSeitentrennen = ReportWriter.SeitenTrennen;
  // What the printer cannot reach is taken off the margins, never more.
  prLRand = std::max(0, ReportWriter.LRand - RoundInt(m.OffsetX / HorzFaktor));
  // With a margin of 100 and an unreachable strip of 40, 60 remain; a margin of 30 becomes 0.
  prORand = std::max(0, ReportWriter.ORand - RoundInt(m.OffsetY / VertFaktor));
  prRRand = std::max(0, ReportWriter.RRand - RoundInt((m.PhysicalWidth - m.HorzRes - m.OffsetX) / HorzFaktor));
  prURand = std::max(0, ReportWriter.URand - RoundInt((m.PhysicalHeight - m.VertRes - m.OffsetY) / VertFaktor));
  prOffsetX = RoundInt(m.OffsetX / HorzFaktor);
  prOffsetY = RoundInt(m.OffsetY / VertFaktor);
  DruckBreite = RoundInt(m.HorzRes / HorzFaktor) - prLRand - prRRand;
  DruckHoehe = RoundInt(m.VertRes / VertFaktor) - prORand - prURand;
}

void TGWReportPrint::InitFontMetrics() {
  SetPrintFont(DefaultFont());
  const TFontMetrics metrics = GetFontMetrics(Canvas());
  ColW = RoundInt(1.5 * metrics.AvgCharWidth);
  // The pen width never drops to 0, however small the font.
  Weight = std::max(1, metrics.Height / 16);
  DefLineDist = metrics.Descent;
  DefLineH = metrics.Height + metrics.ExternalLeading;
  ReportWriter.HeaderLabelListe.SetPrinterLineHeight(Canvas(), DefLineH, DefLineDist);
  for (int i = 1; i <= RptLineCount; ++i) ReportWriter.RptLine(i).SetPrinterLineHeight(Canvas(), DefLineH, DefLineDist);
  LineWFull = WidestLine(metrics.AvgCharWidth);
}

void TGWReportPrint::InitPrinter() {
  PrintCanvas = &Printer().Canvas();
  InitMargins();
  InitFontMetrics();
  LineWakt = DruckBreite;
  // Needs DruckBreite from InitMargins and LineWFull from InitFontMetrics, so both run first.
  CheckLineWidth();
  InitCopyRight();
  InitPen();
}

void TGWReportPrint::NewPage() { Printer().NewPage(); }

bool TGWReportPrint::PrintCopy(int AKopieNr, TPrintBoxView& ABox) {
  Printer().BeginDoc(JobTitel);
  OldMode = Printer().Canvas().BkMode;
  if (ReportWriter.Kopien > 1) ABox.ShowKopie(AKopieNr, ReportWriter.Kopien);
  InitPrinter();
  PrintPages();
  // Cancelling is looked at once the copy's pages are drawn and before EndDoc, so a cancelled copy
  // is aborted as a whole and Print starts no further one.
  if (ABox.IsAborted()) {
    Printer().Abort();
    return false;
  }
  Printer().EndDoc();
  return true;
}

void TGWReportPrint::Print() {
  std::unique_ptr<TPrintBoxView> box = MakePrintBox(JobTitel, ShowBox);
  try {
    for (int copy = 1; copy <= ReportWriter.Kopien; ++copy)
      if (!PrintCopy(copy, *box)) break;
  } catch (const EAbort&) {
    // A declined layout warning ends here, without a message.
    Printer().Abort();
  } catch (const Exception& e) {
    // A refused job would otherwise just not come out of the printer.
    Printer().Abort();
    ShowFehlerMsg(nullptr, e.what());
  }
}
