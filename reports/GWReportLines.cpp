// The buffer side of the report writer: the write operations, log-window
// mode with its row limit, and the screen metrics the rows are drawn with.
#include <algorithm>

#include "foundation/AllgemeinFonts.h"
#include "platform/guiapi/AppService.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "reports/GWReportWriter.h"
#include "platform/rtl/DiagnosticLog.h"

// Measuring works without a window: when no MeasureCanvas is set, a TFixedCanvas is built on the
// first call and kept for later ones, so the metrics below always have a font to read.
TCanvas& TGWReportWriter::Canvas() {
  if (MeasureCanvas) return *MeasureCanvas;
  if (!FFixedCanvas) FFixedCanvas = std::make_unique<TFixedCanvas>();
  return *FFixedCanvas;
}

// ---- Writing ---------------------------------------------------------------------

void TGWReportWriter::AddZeile(int AzTyp, int AIdNr, const std::string& AText) {
  TReportZeile row{AzTyp, AIdNr, AText};
  // The height has to be taken before the next line moves the row into the list.
  const int height = RowHeight(row);
  ZeilenListe.Append(std::move(row), height);
  // Outside log mode the view is not told about single rows; EndUpdate sets the count for the
  // whole batch.
  if (!IsLogWindow) return;
  ++FGridRows;
  if (View) View->SetRowCount(FGridRows);
}

// Runs after the row is stored. Trimming comes before the Online test, so the limit also holds for
// lines written without scrolling the view.
void TGWReportWriter::AfterLogLine(bool Online, bool AWiden, std::size_t ATextLength) {
  if (!IsLogWindow) return;
  if (FGridRows > LogLinesLimit) ReduceLines();
  if (!Online) return;
  try {
    // The text width is only estimated, as characters times the scaled average character width: 80
    // characters at ColW 7 ask for 560 pixels.
    if (AWiden) UpdateMaxLineWidth(static_cast<int>(ATextLength) * ColW);
    // The grid coalesces scrolls into one repaint per frame, painted when the
    // event loop next runs; pumping events here would repaint the whole
    // window once per punch.
    if (View) View->ScrollToLast();
  } catch (...) {
    // The line is in the list already; only the view's width or scroll position may lag behind it.
    LogCaught(TLogLevel::Warning, "TGWReportWriter::AfterLogLine", "Ansicht nicht nachgefuehrt");
  }
}

void TGWReportWriter::WriteLog(const std::string& Zeile, bool Online, int IdNr) {
  // An empty text stores no row, yet the trimming and scrolling below still run.
  if (!Zeile.empty()) AddZeile(ztLog, IdNr, Zeile);
  AfterLogLine(Online, true, Zeile.size());
}

void TGWReportWriter::WriteLogFormat(const std::string& Zeile, bool Online, int IdNr) {
  // The row uses line definition 1, whose width CalcSizes has already counted, so AfterLogLine is
  // told not to widen the view.
  AddZeile(ztList + 1, IdNr, Zeile);
  AfterLogLine(Online, false, 0);
}

void TGWReportWriter::WriteList(int AZNr, const std::string& Zeile, int IdNr) {
  AddZeile(ztList + AZNr, IdNr, Zeile);
  // List rows in a log window obey the same limit, but never scroll the view.
  if (IsLogWindow && FGridRows > LogLinesLimit) ReduceLines();
}

void TGWReportWriter::WriteHeader(const std::string& Zeile, int IdNr) { AddZeile(ztHeader, IdNr, Zeile); }
void TGWReportWriter::WriteLeer() { AddZeile(ztLeer, -1, ""); }
void TGWReportWriter::WriteStrich() { AddZeile(ztStrich, -1, " "); }
void TGWReportWriter::WriteFF() { AddZeile(ztFF, -1, ""); }
// The number of rows to keep together travels as the row's text; NeedsNewPage turns it back into a
// number when printing.
void TGWReportWriter::WriteCondFF(std::uint8_t Anz) { AddZeile(ztCondFF, -1, IntToStr(Anz)); }
void TGWReportWriter::ResetPageNo() { AddZeile(ztResetPageNo, -1, ""); }

void TGWReportWriter::ReduceLines() {
  // A limit below 5 would drop nothing at all and let the log grow without
  // end; at least the rows above the limit go.
  const int excess = FGridRows - std::max(LogLinesLimit, 0);
  // Dropping a fifth at a time keeps trimming rare: with a limit of 1000, row 1001 drops 200 rows
  // and the next trim comes 200 rows later. With a limit of 3 the fifth is 0, so the excess of 1
  // decides.
  const int count = std::max(LogLinesLimit / 5, excess);
  const TCursor saved = AppService().ScreenCursor();
  AppService().SetScreenCursor(crHourGlass);
  // The scope guard puts the old cursor back on every way out, also when dropping rows or the view
  // raises.
  TScopeExit restoreCursor([saved] { AppService().SetScreenCursor(saved); }, "TGWReportWriter::ReduceLines");
  const int dropped = ZeilenListe.DropFront(std::min(count, FGridRows));
  FGridRows -= dropped;
  if (View) View->RowsDropped(dropped);
}

void TGWReportWriter::BeginUpdate() {
  if (View) View->BeginUpdate(IsLogWindow);
}

void TGWReportWriter::EndUpdate() {
  // The closing blank row must be added before the count is read, or the view would lack the last
  // row. In log mode AddZeile has already counted it.
  WriteLeer();
  if (!IsLogWindow) {
    FGridRows = ZeilenListe.Count();
    if (View) View->SetRowCount(FGridRows);
  }
  if (View) View->EndUpdate(IsLogWindow);
}

void TGWReportWriter::ClearReport() {
  ZeilenListe.Clear();
  // Reset before WriteLeer, which in log mode counts its blank row again and leaves the view with
  // one row. Otherwise the view stays at 0 rows until EndUpdate.
  FGridRows = 0;
  if (View) View->SetRowCount(0);
  WriteLeer();
}

void TGWReportWriter::RefreshReport() {
  if (View) View->Refresh();
}

// ---- Row texts ---------------------------------------------------------------------------

bool TGWReportWriter::WriteRptColumn(int AZNr, std::string& RptZeile, const std::string& ColStr, int AFeldid,
                                     int AIndex) const {
  return RptLine(AZNr).WriteRptColumn(RptZeile, ColStr, AFeldid, AIndex);
}

std::string TGWReportWriter::GetRptColumnText(int AZNr, const std::string& RptZeile, int AFeldid,
                                              int AIndex) const {
  return RptLine(AZNr).GetRptColumnText(RptZeile, AFeldid, AIndex);
}

bool TGWReportWriter::WriteHeaderColumn(std::string& RptZeile, const std::string& ColStr, int AFeldid,
                                        int AIndex) const {
  return HeaderLabelListe.WriteRptColumn(RptZeile, ColStr, AFeldid, AIndex);
}

std::string TGWReportWriter::GetHeaderColumnText(const std::string& RptZeile, int AFeldid, int AIndex) const {
  return HeaderLabelListe.GetRptColumnText(RptZeile, AFeldid, AIndex);
}

namespace {

// ztList itself is no data row; line definition n owns the type ztList + n, for n from 1 to
// RptLineCount.
bool IsDataLineType(int AZeilentyp) {
  return AZeilentyp == ztHeader || (AZeilentyp > ztList && AZeilentyp <= ztList + RptLineCount);
}

}  // namespace

// Gives the text of the first row of this type whose IdNr is positive or exactly -100. An empty
// result can also mean that the header definition or the asked line definition has no columns.
std::string TGWReportWriter::FindFirstzTypLine(int AZeilentyp) const {
  if (!IsDataLineType(AZeilentyp) || HeaderLabelListe.Count() == 0) return {};
  if (AZeilentyp > ztList && RptLine(AZeilentyp - ztList).Count() == 0) return {};
  for (int i = 0; i < ZeilenListe.Count(); ++i) {
    const TReportZeile& row = ZeilenListe.Row(i);
    if (row.zTyp == AZeilentyp && (row.IdNr > 0 || row.IdNr == -100)) return row.Zeilentext;
  }
  return {};
}

// Counts rows with IdNr 0 or higher. This differs from FindFirstzTypLine, which passes over 0 and
// accepts -100, so the two can disagree about a row.
int TGWReportWriter::CountzTypRecords(int AZeilentyp) const {
  if (!IsDataLineType(AZeilentyp) || HeaderLabelListe.Count() == 0) return 0;
  if (AZeilentyp > ztList && RptLine(AZeilentyp - ztList).Count() == 0) return 0;
  int count = 0;
  for (int i = 0; i < ZeilenListe.Count(); ++i) {
    const TReportZeile& row = ZeilenListe.Row(i);
    if (row.zTyp == AZeilentyp && row.IdNr >= 0) ++count;
  }
  return count;
}

// ---- Screen metrics ---------------------------------------------------------------------

int TGWReportWriter::ScaleToScreen(int AValue) const {
  // ZoomFaktor is a percentage: at a ScreenScale of 1 and a zoom of 150, a value of 20 becomes 30.
  return static_cast<int>(Round(AValue * ScreenScale * ZoomFaktor / 100.0));
}

int TGWReportWriter::RowHeight(const TReportZeile& ARow) const {
  switch (ARow.zTyp) {
    case ztHeader: return HeaderLabelListe.LineH;
    case ztLog: return RptLabelListe[0].LineH;
    case ztLeer:
    case ztStrich: return RptLabelListe[0].LineH / 2;
    case ztFF:
    case ztCondFF:
    case ztResetPageNo: return 0;
    default: break;
  }
  if (ARow.zTyp > ztList && ARow.zTyp <= ztList + RptLineCount) return RptLine(ARow.zTyp - ztList).LineH;
  return 0;
}

int TGWReportWriter::CalcRowHeight(int AINdex) const { return ZeilenListe.Height(AINdex); }

void TGWReportWriter::ScaleLineDefinition(TRptLabelListe& ALine, int ATextHeight, int ADescent) {
  // SetLineHeight has to come first, because the next two lines scale LineH and LineDist in place;
  // scaling them again without it would multiply the zoom.
  ALine.SetLineHeight(Canvas(), ATextHeight, ADescent);
  ALine.LineH = ScaleToScreen(ALine.LineH);
  ALine.LineDist = ScaleToScreen(ALine.LineDist);
  for (int i = 0; i < ALine.Count(); ++i) {
    TRptLabel& label = ALine.Label(i);
    // The definition's own XPos and Breite stay in report units; only the rg values follow the
    // zoom, so a new zoom starts from unrounded input.
    label.rgXPos = ScaleToScreen(GetPixelFromMM(label.XPos));
    label.rgBreite = ScaleToScreen(GetPixelFromMM(label.Breite));
  }
}

void TGWReportWriter::CalcSizes() {
  Canvas().Font().Assign(*DefaultFont);
  const TFontMetrics metrics = GetFontMetrics(Canvas());
  // UpdateMaxLineWidth only ever widens, so without this reset a smaller zoom would keep the old
  // width.
  maxZeilenBreite = 0;
  ColW = ScaleToScreen(metrics.AvgCharWidth);
  ScaleLineDefinition(HeaderLabelListe, metrics.Height, metrics.Descent);
  for (TRptLabelListe& line : RptLabelListe) ScaleLineDefinition(line, metrics.Height, metrics.Descent);
  UpdateMaxLineWidth(HeaderLabelListe.GetGesamtBreite());
  for (const TRptLabelListe& line : RptLabelListe) UpdateMaxLineWidth(line.GetGesamtBreite());
  DefaultRowHeight = ScaleToScreen(metrics.Height);
  int bands = 0;
  for (const TRptLabelListe& line : RptLabelListe) bands += line.HeaderAusgeben ? 1 : 0;
  // Two quarter-row margins frame the caption bands: with a row height of 20 and two bands this is
  // 2 * 5 + 40 = 50. PlanHeader places its bands by the same sums, so change both together.
  HeaderHeight = bands > 0 ? 2 * (DefaultRowHeight / 4) + bands * DefaultRowHeight : 0;
  if (View) View->SetHeaderHeight(HeaderHeight);
  // Comes last, because RowHeight reads the line heights scaled above; the heights stored with the
  // rows are stale until then.
  ZeilenListe.RecalcHeights([this](const TReportZeile& row) { return RowHeight(row); });
}

void TGWReportWriter::UpdateMaxLineWidth(int AWidth) {
  if (AWidth <= maxZeilenBreite) return;
  maxZeilenBreite = AWidth;
  // Four character widths are added as a margin: a line of 600 at ColW 7 makes the column 628
  // wide.
  if (View) View->SetColumnWidth(4 * ColW + AWidth);
}

// ---- What the screen view draws ---------------------------------------------------------

void TGWReportWriter::PlanColumns(const TRptLabelListe& ALine, const std::vector<std::string>& AFields,
                                  TRowPlan& APlan) const {
  APlan.Kind = TRowPlan::rpColumns;
  APlan.LineDist = ALine.LineDist;
  // Field k belongs to column k. Surplus fields without a column, and columns without a field, are
  // left out.
  const int count = std::min(ALine.Count(), static_cast<int>(AFields.size()));
  for (int k = 0; k < count; ++k) {
    const TRptLabel& label = ALine.Label(k);
    // A hidden column still uses up its field, so the ones after it keep their places.
    if (!label.ShowField || label.rgXPos < 0) continue;
    TCellPlan cell{&label, AFields[static_cast<std::size_t>(k)]};
    cell.Style = GetStyleFromText(cell.Text);
    cell.Left = ColW + label.rgXPos;
    // One ColW stays free before the next column: at ColW 7, a column at 50 with width 100 is
    // drawn from 57 to 150, and its neighbour at 150 starts at 157.
    cell.Right = cell.Left + label.rgBreite - ColW;
    APlan.Cells.push_back(std::move(cell));
  }
}

// Turns a stored row into cells to draw; an index out of range gives the default plan. The cells
// point into the line definitions, so a plan must not outlive them or a change to their columns.
TRowPlan TGWReportWriter::PlanRow(int AIndex) const {
  TRowPlan plan;
  if (!ZeilenListe.InRange(AIndex)) return plan;
  const TReportZeile& row = ZeilenListe.Row(AIndex);
  const std::vector<std::string> fields = SplitRowFields(row.Zeilentext);
  if (row.zTyp > ztList && row.zTyp <= ztList + RptLineCount) {
    PlanColumns(RptLine(row.zTyp - ztList), fields, plan);
  } else if (row.zTyp == ztHeader) {
    PlanColumns(HeaderLabelListe, fields, plan);
  } else if (row.zTyp == ztStrich) {
    plan.Kind = TRowPlan::rpRule;
  } else if (row.zTyp != ztLeer && row.zTyp != ztFF && row.zTyp != ztCondFF && row.zTyp != ztResetPageNo) {
    const TRptLabelListe& line1 = RptLabelListe[0];
    const int count = std::min(line1.Count(), static_cast<int>(fields.size()));
    if (count > 0) plan.Kind = TRowPlan::rpFreeText;
    for (int k = 0; k < count; ++k) {
      TCellPlan cell{&line1.Label(k), fields[static_cast<std::size_t>(k)]};
      cell.Style = GetStyleFromText(cell.Text);
      // The label stays with a free-text cell only when it brings a font of its own.
      if (!line1.Label(k).Font) cell.Label = nullptr;
      cell.Left = ColW;
      plan.Cells.push_back(std::move(cell));
    }
  }
  return plan;
}

std::vector<THeaderBand> TGWReportWriter::PlanHeader() const {
  std::vector<THeaderBand> bands;
  const int q = DefaultRowHeight / 4;
  for (const TRptLabelListe& line : RptLabelListe) {
    if (!line.HeaderAusgeben) continue;
    THeaderBand band;
    // At a row height of 20 the margin q is 5, so the bands lie at 5 to 25 and 25 to 45. Only
    // lines that show their captions count, which leaves no gap for the others.
    band.Top = q + static_cast<int>(bands.size()) * DefaultRowHeight;
    band.Bottom = band.Top + DefaultRowHeight;
    for (int k = 0; k < line.Count(); ++k) {
      const TRptLabel& label = line.Label(k);
      if (!label.ShowField) continue;
      TCellPlan cell{&label, line.Strings(k)};
      cell.Left = ColW + label.rgXPos;
      cell.Right = cell.Left + label.rgBreite - ColW;
      band.Cells.push_back(std::move(cell));
    }
    bands.push_back(std::move(band));
  }
  return bands;
}
