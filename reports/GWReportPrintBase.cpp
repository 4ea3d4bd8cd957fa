/*
 * Breaks the report's rows into pages and draws them on the canvas of a derived back-end.
 * PrintPages walks the rows with aktZeile and moves aktPosY down the page, where it grows more
 * negative; NeedsNewPage decides on breaks and StartPage opens the next sheet with its headings.
 * PrintRow remembers the latest header row and its sub-headers, so that a page starting inside a
 * section can repeat them. The drawing methods leave the default font selected for the next one.
 * Margins, print area, line width and font metrics must be set by the back-end before PrintPages
 * runs.
 */
#include "reports/GWReportPrintBase.h"

#include <algorithm>

#include "foundation/AllgemeinDates.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SysUtils.h"
#include "reports/GWReportWriter.h"

namespace {

// These tests compare ranges, so they depend on the order of the row type constants; a new type
// has to be placed with that in mind.
bool IsLayoutLine(int AzTyp) { return AzTyp >= ztLeer && AzTyp <= ztResetPageNo; }
bool IsBreakLine(int AzTyp) { return AzTyp >= ztFF && AzTyp <= ztResetPageNo; }
bool IsDataRow(int AzTyp) { return AzTyp > ztList; }
// Gives the union of both sets; A is a copy, so the caller's set stays as it was.
TFontStyles MergeStyles(TFontStyles A, TFontStyles B) {
  for (TFontStyle style : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
    if (B.Contains(style)) A.Include(style);
  return A;
}

int HalfRounded(int AValue) { return static_cast<int>(Round(AValue / 2.0)); }

}  // namespace

// The date text is taken once here, so all pages show the same one however long printing lasts.
TGWReportPrintBase::TGWReportPrintBase(TGWReportWriter& AReportWriter, const std::string& AWKStr,
                                       const std::string& ALeftStr, const std::string& ARightStr,
                                       bool ARptPrintExtraLine)
    : ReportWriter(AReportWriter),
      L2LeftStr(ALeftStr),
      L2RightStr(ARightStr),
      DatumStr(NowStr()),
      FktStr(MLText(AReportWriter.ListTitel)),
      WKStr(AWKStr),
      PrintExtraLine2(ARptPrintExtraLine) {}

const TFont& TGWReportPrintBase::DefaultFont() const { return *ReportWriter.DefaultFont; }
int TGWReportPrintBase::RowCount() const { return ReportWriter.ZeilenListe.Count(); }
const TReportZeile& TGWReportPrintBase::CurrentRow() const { return ReportWriter.ZeilenListe.Row(aktZeile); }

const TRptLabelListe& TGWReportPrintBase::LineOf(int AzTyp) const {
  if (AzTyp == ztHeader) return ReportWriter.HeaderLabelListe;
  if (AzTyp > ztList && AzTyp <= ztList + RptLineCount) return ReportWriter.RptLine(AzTyp - ztList);
  return ReportWriter.RptLine(1);
}

void TGWReportPrintBase::SetPrintFont(const TFont& AFont) { Canvas().Font().Assign(AFont); }

// ---- Setup helpers of the back-ends ------------------------------------------------------

std::string TGWReportPrintBase::CopyRightText() { return " " + MLText(AppReportLabel) + " "; }

void TGWReportPrintBase::InitCopyRight() {
  CopyRightFont.Assign(DefaultFont());
  CopyRightFont.SetStyle({});
  // Two thirds of the default size: 12 becomes 8.
  CopyRightFont.SetSize(static_cast<int>(Round(DefaultFont().Size() * 2.0 / 3.0)));
  SetPrintFont(CopyRightFont);
  CRW = Canvas().TextWidth(CopyRightText());
  // The small font was selected only to measure CRW; what follows expects the default font.
  SetPrintFont(DefaultFont());
}

void TGWReportPrintBase::InitPen() {
  Canvas().Pen().Width = Weight;
  Canvas().Pen().Color = DefaultFont().Color();
  SetPrintFont(DefaultFont());
}

int TGWReportPrintBase::WidestLine(int AAvgCharWidth) const {
  int widest = ReportWriter.HeaderLabelListe.GetPrinterGesamtBreite();
  for (int i = 1; i <= RptLineCount; ++i) widest = std::max(widest, ReportWriter.RptLine(i).GetPrinterGesamtBreite());
  // The page header needs room too, so the width counts as at least 60 average characters: 1200
  // for a width of 20.
  if (DoPrintHeader) widest = std::max(widest, 60 * AAvgCharWidth);
  return widest;
}

void TGWReportPrintBase::CheckLineWidth() {
  // Without the box nobody is asked and a too wide report is printed anyway, cut at the line's end
  // by ClipToLineWidth.
  if (DruckBreite >= LineWFull || !ShowBox) return;
  if (!AskJaNein(nullptr, "Bericht ist zu breit fuer diesen Drucker",
                 "Sie sollten den Ausdruck abbrechen und das Berichts-Layout anpassen.\\\\nTrotzdem drucken?"))
    Abort();
}

// ---- Heights and pagination --------------------------------------------------------------

int TGWReportPrintBase::RowHeight(const TReportZeile& ARow) const {
  if (ARow.zTyp == ztHeader) return ReportWriter.HeaderLabelListe.prLineH;
  if (ARow.zTyp == ztLeer) return HalfRounded(DefLineH);
  if (IsBreakLine(ARow.zTyp)) return 0;
  if (IsDataRow(ARow.zTyp)) return LineOf(ARow.zTyp).prLineH;
  return DefLineH;
}

// Sums the current row and the n rows after it, so n = 1 means two rows. It stops at the end of
// the list, and a negative n gives 0.
int TGWReportPrintBase::GetRowsHeight(int n) const {
  int height = 0;
  for (int i = aktZeile; n >= 0 && i <= aktZeile + n && i < RowCount(); ++i)
    height += RowHeight(ReportWriter.ZeilenListe.Row(i));
  return height;
}

// Drops blank and break rows where a page begins, so no page opens with empty space; a page-number
// reset among them still takes effect.
void TGWReportPrintBase::SkipLayoutLines() {
  for (; !Exhausted() && IsLayoutLine(CurrentRow().zTyp); ++aktZeile)
    if (CurrentRow().zTyp == ztResetPageNo) Seite = 0;
}

// Besides answering, this sets IsTrennseite for header rows and Seite for a number reset.
// Positions fall down the page, so a row fits as long as aktPosY minus its height is not below
// ALimit.
bool TGWReportPrintBase::NeedsNewPage(const TReportZeile& ARow, int ALimit, bool AFirst) {
  switch (ARow.zTyp) {
    case ztHeader:
      IsTrennseite = prSeitentrennen && !AFirst;
      // A header must fit together with the five rows after it, so it is not stranded at the
      // bottom. At -2500 with a limit of -2700, six rows of 40 would reach -2740 and force a new
      // page. With separated sections each header but the first starts one anyway.
      return aktPosY - GetRowsHeight(5) < ALimit || (prSeitentrennen && !AFirst);
    case ztFF: return true;
    case ztCondFF: {
      // A text that is no number counts as 1. The break row itself has height 0, so n rows after
      // it are kept together.
      const int n = StrToIntDef(ARow.Zeilentext, 1);
      return aktPosY - GetRowsHeight(n) < ALimit;
    }
    case ztResetPageNo:
      // The next sheet counts from 1 again; it is still a sheet of its own.
      Seite = 0;
      return false;
    // A row is placed only where the row after it fits as well.
    default: return aktPosY - GetRowsHeight(1) < ALimit;
  }
}

void TGWReportPrintBase::StartPage(bool AFirst) {
  // The flag holds just while the page header and column captions are printed, and is cleared
  // right after them.
  if (CurrentRow().zTyp == ztHeader) IsTrennseite = prSeitentrennen && !AFirst;
  PrintPageHeader();
  PrintColumnHeaders();
  IsTrennseite = false;
  // A page that opens with a header row needs no repeated one, and without a remembered header
  // there is nothing to continue.
  if (Exhausted() || CurrentRow().zTyp == ztHeader || LastHeader.empty()) return;
  PrintContinuedHeader();
  if (ReportWriter.SubHeaderAktiv && !SubHeaders.empty()) PrintSubHeaders();
}

void TGWReportPrintBase::PrintPages() {
  // Bottom edge of the print area: a top margin of 100 and a height of 2700 give -2800.
  const int limit = -prORand - DruckHoehe;
  // Starting one unit below the limit makes the first row open the first page.
  aktPosY = limit - 1;
  aktZeile = 0;
  Seite = 0;
  PagesStarted = 0;
  bool first = true;
  IsTrennseite = false;
  SubHeaders.clear();
  SkipLayoutLines();
  while (!Exhausted()) {
    // A break is signalled by pushing the position below the limit, so forced breaks and full
    // pages take the same path below.
    if (NeedsNewPage(CurrentRow(), limit, first)) aktPosY = limit - 1;
    if (aktPosY < limit) {
      // This swallows the break row itself and any that follow, so several breaks in a row give
      // one new page and trailing ones no empty sheet.
      SkipLayoutLines();
      if (Exhausted()) break;
      StartPage(first);
      if (Exhausted()) break;
    }
    const int zTyp = CurrentRow().zTyp;
    PrintRow();
    // Blank and break rows do not count as content, so a header after them is still the first and
    // gets no separate page.
    if (zTyp != ztLeer && !IsBreakLine(zTyp)) first = false;
    ++aktZeile;
  }
}

// ---- Page header -------------------------------------------------------------------------

TRect TGWReportPrintBase::BandRect(int ALeft, int ARight, int AHeight) const {
  // Describes a strip from the current position downwards without moving it, which lets several
  // texts share one line.
  return TRect{ALeft, ScaleY(aktPosY), ARight, ScaleY(aktPosY - AHeight)};
}

void TGWReportPrintBase::PrintRule(int AY) {
  Canvas().DrawLine(prLRand, ScaleY(AY), prLRand + LineWakt, ScaleY(AY));
}

void TGWReportPrintBase::PrintPageHeader() {
  SkipLayoutLines();
  if (Exhausted()) return;
  // The first sheet is the one the device opened; counting sheets keeps a
  // page-number reset from merging two pages onto one sheet.
  if (PagesStarted > 0) NewPage();
  ++PagesStarted;
  // Pictures go first so that the text lies on top of them, and the transparent mode keeps the
  // text background from covering them.
  PrintPictures();
  Canvas().BkMode = bkTransparent;
  aktPosY = -prORand;
  // Seite is the printed number and may start over, while PagesStarted only ever grows within a
  // run.
  ++Seite;
  if (DoPrintHeader) PrintHeaderBands();
}

// Draws the rules and text lines of the page header and leaves aktPosY one blank line below it.
// With Weight 3 and DefLineH 40 it uses 4 + 6 + 40 + 43 + 40 = 133 units, or 173 with the extra
// line.
void TGWReportPrintBase::PrintHeaderBands() {
  SetPrintFont(DefaultFont());
  PrintRule(aktPosY - (Weight + 1));
  aktPosY -= Weight + 1;
  aktPosY -= 2 * Weight;
  const int left = prLRand + ColW;
  const int right = prLRand + LineWakt - ColW;
  PrintTextRect(BandRect(left, right, DefLineH), WKStr, 0);
  PrintTextRect(BandRect(left, right, DefLineH), DatumStr, 2);
  if (PrintExtraLine2) {
    aktPosY -= DefLineH;
    PrintTextRect(BandRect(left, right, DefLineH), L2LeftStr, 0);
    PrintTextRect(BandRect(left, right, DefLineH), L2RightStr, 2);
  }
  aktPosY -= DefLineH;
  PrintPageNumberBand();
  // PrintPageNumberBand returns with the small font still selected.
  SetPrintFont(DefaultFont());
  PrintRule(aktPosY - (DefLineH + Weight));
  aktPosY -= DefLineH + Weight;
  aktPosY -= DefLineH;
}

void TGWReportPrintBase::PrintPageNumberBand() {
  const int left = prLRand + ColW;
  const int right = prLRand + LineWakt - ColW;
  const std::string pageText = MLText("Seite") + " " + IntToStr(Seite);
  PrintTextRect(BandRect(left, right, DefLineH), FktStr, 0);
  PrintTextRect(BandRect(left, right, DefLineH), pageText, 2);
  // Both gap edges must be measured before the small font is selected, because the title and page
  // number are printed in the default font.
  const int gapLeft = left + Canvas().TextWidth(FktStr) + ColW;
  const int gapRight = right - Canvas().TextWidth(pageText) - ColW;
  SetPrintFont(CopyRightFont);
  const std::string copyRight = CopyRightText();
  // The label is centred between title and page number; when it is wider than the gap it starts at
  // the left, so only its end is cut.
  const int alignment = Canvas().TextWidth(copyRight) > gapRight - gapLeft ? 0 : 1;
  PrintTextRect(BandRect(gapLeft, gapRight, DefLineH), copyRight, alignment);
}

void TGWReportPrintBase::PrintColumnHeaders() {
  if (!DoPrintHeader || Exhausted()) return;
  SetPrintFont(DefaultFont());
  for (int i = 1; i <= RptLineCount; ++i) {
    const TRptLabelListe& line = ReportWriter.RptLine(i);
    if (!line.HeaderAusgeben) continue;
    for (int k = 0; k < line.Count(); ++k) {
      const TRptLabel& col = line.Label(k);
      if (!col.ShowField) continue;
      const TRect rect = BandRect(prLRand + ScaleX(col.XPos), prLRand + ScaleX(col.XPos + col.Breite - ColW), DefLineH);
      PrintTextRect(rect, line.Strings(k), col.Format);
    }
    // Each line definition that shows its captions takes a band of its own; the step after the
    // loop adds a blank line before the rows.
    aktPosY -= DefLineH;
  }
  aktPosY -= DefLineH;
}

// ---- Continued sections ------------------------------------------------------------------

void TGWReportPrintBase::PrintContinuedHeader() {
  const TRptLabelListe& header = ReportWriter.HeaderLabelListe;
  // PrintFields does not move aktPosY, so the continuation mark below lands on the same line as
  // the repeated header.
  PrintFields(header, ztHeader, SplitRowFields(LastHeader), TFontStyles{fsItalic});
  int rightmost = 0;
  for (int k = 0; k < header.Count(); ++k)
    if (header.Label(k).ShowField) rightmost = std::max(rightmost, header.Label(k).XPos + header.Label(k).Breite);
  SetPrintFont(DefaultFont());
  Canvas().Font().SetStyle(TFontStyles{fsItalic});
  TRect rect = BandRect(prLRand + ScaleX(rightmost + 3 * ColW), prLRand + LineWakt, header.prLineH);
  // The same shift as in GetColumnRect, so the mark lines up with the header's text.
  rect.Bottom -= ScaleY(Canvas().GetTextMetrics().Descent - header.prLineDist);
  PrintTextRect(rect, MLText("(Forts.)"), 0);
  aktPosY -= header.prLineH + HalfRounded(DefLineH);
  SetPrintFont(DefaultFont());
}

// Looks ahead from the header row just reached and gathers the sub-header texts of its section.
// Other data rows are passed over; a row of type ztList or below ends the search once a sub-header
// has been found. It relies on aktZeile still pointing at the header.
void TGWReportPrintBase::CollectSubHeaders() {
  SubHeaders.clear();
  const int subType = ztList + ReportWriter.SubHeaderLabelNr;
  for (int i = aktZeile + 1; i < RowCount(); ++i) {
    const TReportZeile& row = ReportWriter.ZeilenListe.Row(i);
    if (row.zTyp == subType)
      SubHeaders.push_back(row.Zeilentext);
    else if (row.zTyp <= ztList && !SubHeaders.empty())
      break;
  }
}

void TGWReportPrintBase::PrintSubHeaders() {
  const int subType = ztList + ReportWriter.SubHeaderLabelNr;
  const TRptLabelListe& line = LineOf(subType);
  for (const std::string& text : SubHeaders) {
    PrintFields(line, subType, SplitRowFields(text), {});
    aktPosY -= line.prLineH;
  }
  // One blank line sets the repeated sub-headers off from the rows.
  aktPosY -= DefLineH;
}

// ---- Rows --------------------------------------------------------------------------------

void TGWReportPrintBase::PrintRow() {
  const TReportZeile& row = CurrentRow();
  if (row.zTyp == ztHeader) {
    // Kept for StartPage, which repeats it when the section runs on to another page.
    LastHeader = row.Zeilentext;
    if (ReportWriter.SubHeaderAktiv) CollectSubHeaders();
  }
  const TRptLabelListe& line = LineOf(row.zTyp);
  // An empty text still has to yield a field: PrintFields draws once per field, and without one
  // the position below would not move.
  const std::vector<std::string> fields = SplitRowFields(row.Zeilentext.empty() ? " \t" : row.Zeilentext);
  const int used = std::min(line.Count(), static_cast<int>(fields.size()));
  PrintFields(line, row.zTyp, fields, {});
  if (row.zTyp == ztLeer)
    aktPosY -= HalfRounded(DefLineH);
  else if (!IsBreakLine(row.zTyp) && used > 0)
    aktPosY -= (row.zTyp == ztHeader || IsDataRow(row.zTyp)) ? line.prLineH : DefLineH;
}

// Style marks of a repeated header or sub-header are dropped without
// styling the text: they are control characters, not glyphs.
void TGWReportPrintBase::PrintFields(const TRptLabelListe& ALine, int AzTyp, const std::vector<std::string>& AFields,
                                     TFontStyles AAddedStyle) {
  const int used = std::min(ALine.Count(), static_cast<int>(AFields.size()));
  for (int k = 0; k < used; ++k) {
    std::string text = AFields[static_cast<std::size_t>(k)];
    // The row's own style marks hold on every page; a repeated row adds
    // its style (italics for a continued header) to them.
    const TFontStyles marks = MergeStyles(GetStyleFromText(text), AAddedStyle);
    if (AzTyp == ztHeader || IsDataRow(AzTyp)) {
      PrintColumn(ALine.Label(k), marks, ALine.prLineDist, ALine.prLineH, text);
    } else if (AzTyp == ztStrich) {
      // The rule runs through the middle of the row's height.
      PrintRule(aktPosY - DefLineH / 2);
    } else if (!IsLayoutLine(AzTyp)) {
      Canvas().Font().SetStyle(MergeStyles(Canvas().Font().Style(), marks));
      PrintFreeText(ALine.Label(k), text);
      // Marks apply to this field alone; without the reset they would carry over to the next.
      Canvas().Font().SetStyle(DefaultFont().Style());
    }
  }
}

void TGWReportPrintBase::PrintFreeText(const TRptLabel& ACol, std::string AText) {
  // Free text runs on towards the right side of the page instead of ending at its column's width,
  // so a long log line is not cut there.
  TRect rect = BandRect(prLRand + ScaleX(ACol.XPos), DruckBreite - ColW, DefLineH);
  rect.Bottom -= ScaleY(Canvas().GetTextMetrics().Descent - ReportWriter.RptLine(1).prLineDist);
  PrintTextRect(rect, AText, 0);
}

void TGWReportPrintBase::PrintColumn(const TRptLabel& ACol, TFontStyles AStyle, int ALineDist, int ALineH,
                                     const std::string& AText) {
  if (!ACol.ShowField) return;
  TRect rect;
  // Must come before the text is printed: besides filling the rectangle it selects the font and
  // style that alignment and drawing then use.
  GetColumnRect(ACol, AStyle, rect, ALineDist, ALineH);
  PrintTextRect(rect, AText, ACol.Format);
  // A column font replaced the whole font, so all of it is restored; otherwise only a style set by
  // marks needs undoing.
  if (ACol.Font)
    SetPrintFont(DefaultFont());
  else if (!AStyle.Empty())
    Canvas().Font().SetStyle(DefaultFont().Style());
}

void TGWReportPrintBase::GetColumnRect(const TRptLabel& ACol, TFontStyles AStyle, TRect& ARect, int ALineDist,
                                       int ALineH) {
  if (!ACol.ShowField) {
    ARect = TRect{};
    return;
  }
  if (ACol.Font) SetPrintFont(*ACol.Font);
  Canvas().Font().SetStyle(MergeStyles(Canvas().Font().Style(), AStyle));
  ARect.Left = prLRand + ScaleX(ACol.XPos);
  // Ends one ColW short of the next column: position 100, width 200 and ColW 30 give 270 before
  // scaling.
  ARect.Right = prLRand + ScaleX(ACol.XPos + ACol.Breite - ColW);
  ARect.Top = ScaleY(aktPosY);
  // The descent belongs to the font selected above, so this has to stay after the font and style
  // changes.
  ARect.Bottom = ScaleY(aktPosY - ALineH) - ScaleY(Canvas().GetTextMetrics().Descent - ALineDist);
}

// A column lying wholly beyond the line's end collapses to zero width, and its text is clipped
// away.
void TGWReportPrintBase::ClipToLineWidth(TRect& ARect) const {
  const int lineEnd = prLRand + LineWakt;
  ARect.Left = std::min(ARect.Left, lineEnd);
  ARect.Right = std::min(ARect.Right, lineEnd);
}

// 0 is left, 2 is right and other values centre. In a rectangle from 100 to 300, a text 50 wide
// starts at 100, 250 or 175. A wider text set right starts left of the rectangle and loses its
// beginning to the clipping.
int TGWReportPrintBase::AlignedX(const TRect& ARect, const std::string& AText, int AAlignment) {
  if (AAlignment == 0) return ARect.Left;
  const int width = Canvas().TextWidth(AText);
  return AAlignment == 2 ? ARect.Right - width : ARect.Left + (ARect.Right - ARect.Left - width) / 2;
}

void TGWReportPrintBase::PrintTextRect(TRect ARect, const std::string& AText, int AAlignment) {
  // The start is worked out before clipping, so a column cut at the line's end keeps its text in
  // place instead of realigning it to the narrower rest.
  const int x = AlignedX(ARect, AText, AAlignment);
  ClipToLineWidth(ARect);
  Canvas().TextOutClipped(ARect, x, ARect.Bottom, AText);
}

// ---- Pictures ----------------------------------------------------------------------------

void TGWReportPrintBase::PrintPictures() {
  const TGrafikFeldListe& pictures = ReportWriter.GrafikListe;
  for (int i = 0; i < pictures.Count(); ++i) {
    const TGrafikFeld& picture = pictures.Items(i);
    TSize size;
    // A missing or unreadable picture is left out without stopping the report; the width test also
    // protects the division below.
    if (!FileExists(picture.Dateiname) || !Canvas().PictureSize(picture.Dateiname, size) || size.cx <= 0) continue;
    // The height follows the picture's proportions: 400 by 200 pixels at a Breite of 50 give 25.
    const int h = static_cast<int>(Round(double(size.cy) * picture.Breite / size.cx));
    // Positions count from the paper's edge, hence the offsets, and YPos is the lower edge. With
    // YPos 60, height 25 and prOffsetY 40, the picture reaches from -310 down to -560 before
    // scaling.
    TRect rect{ScaleX(picture.XPos * 10 - prOffsetX), ScaleY(prOffsetY - (picture.YPos - h) * 10),
               ScaleX((picture.XPos + picture.Breite) * 10 - prOffsetX), ScaleY(prOffsetY - picture.YPos * 10)};
    if (IsPDF) {
      rect.Top = static_cast<int>(Round(rect.Top / 2.54));
      rect.Bottom = static_cast<int>(Round(rect.Bottom / 2.54));
    }
    Canvas().StretchDraw(rect, picture.Dateiname);
  }
}
