// The paged renderer: lays a report writer's line buffer out on pages with
// page breaks, a page header (title, date, list title, copyright line and
// page number), column captions, a continuation header on pages that carry
// a section on, repeated sub-headers and layout pictures. It draws through
// a TCanvas; the printer and PDF back-ends derive from it and supply the
// device: page metrics, new pages and the mapping of coordinates.
//
// Coordinates: the renderer counts y in device units growing upwards, with
// the top margin at -prORand and lower positions more negative; ScaleY maps
// that to the canvas (identity on the printer, the absolute value on a PDF
// page). Layout values (column XPos and Breite, ColW, picture positions) are
// 1/10 mm and reach the canvas through ScaleX; margins, LineWakt and
// DruckHoehe are device values.
#pragma once

#include <string>
#include <vector>

#include "platform/guiapi/Canvas.h"
#include "platform/guiapi/Font.h"

class TGWReportWriter;
class TRptLabel;
class TRptLabelListe;
struct TReportZeile;

class TGWReportPrintBase {
public:
  TGWReportPrintBase(TGWReportWriter& AReportWriter, const std::string& AWKStr, const std::string& ALeftStr,
                     const std::string& ARightStr, bool ARptPrintExtraLine);
  virtual ~TGWReportPrintBase() = default;
  TGWReportPrintBase(const TGWReportPrintBase&) = delete;
  TGWReportPrintBase& operator=(const TGWReportPrintBase&) = delete;

  virtual void SetPrintFont(const TFont& AFont);
  virtual void InitPrinter() = 0;
  virtual void PrintColumn(const TRptLabel& ACol, TFontStyles AStyle, int ALineDist, int ALineH,
                           const std::string& AText);
  // AAlignment: 0 left, 1 centred, 2 right.
  virtual void PrintTextRect(TRect ARect, const std::string& AText, int AAlignment);
  virtual void NewPage() = 0;
  virtual int ScaleX(int AValue) const { return AValue; }
  virtual int ScaleY(int AValue) const { return AValue; }
  virtual void GetColumnRect(const TRptLabel& ACol, TFontStyles AStyle, TRect& ARect, int ALineDist, int ALineH);
  virtual void Print() = 0;

  // Lays the whole buffer out from its first entry.
  void PrintPages();
  // Output height of the entries aktZeile .. aktZeile + n.
  int GetRowsHeight(int n) const;

  bool IsPDF = false;
  TGWReportWriter& ReportWriter;
  std::string LastHeader;
  std::string L2LeftStr, L2RightStr;
  std::string DatumStr;
  std::string FktStr;
  std::string WKStr;
  bool PrintExtraLine2 = false;
  std::vector<std::string> SubHeaders;
  int aktZeile = 0;
  int aktPosY = 0;
  int Seite = 0;
  int ColW = 0;
  int Weight = 1;
  int DruckHoehe = 0, DruckBreite = 0;
  int prOffsetX = 0, prOffsetY = 0;
  int prORand = 0, prURand = 0, prLRand = 0, prRRand = 0;
  bool IsTrennseite = false;
  bool prSeitentrennen = false;
  double HorzFaktor = 1.0, VertFaktor = 1.0;
  int CRW = 0;
  int DefLineH = 0, DefLineDist = 0;
  int LineWFull = 0;
  int LineWakt = 0;
  TFont CopyRightFont;
  TBkMode OldMode = bkOpaque;
  TCanvas* PrintCanvas = nullptr;
  bool ShowBox = true;
  bool DoPrintHeader = true;
  // Sheets started by the current output.
  int PagesStarted = 0;

protected:
  TCanvas& Canvas() const { return *PrintCanvas; }
  const TFont& DefaultFont() const;
  int RowCount() const;
  const TReportZeile& CurrentRow() const;
  bool Exhausted() const { return aktZeile >= RowCount(); }
  // Width the layout needs; a printed page header asks room for 60
  // characters of AAvgCharWidth even under narrow columns.
  int WidestLine(int AAvgCharWidth) const;
  // The copyright line as the page header prints it.
  static std::string CopyRightText();
  // CopyRightFont and CRW from the default font.
  void InitCopyRight();
  // The pen of rules: Weight wide, in the default font's colour.
  void InitPen();
  // Asks whether a layout wider than the page should print; a silent abort
  // on "no".
  void CheckLineWidth();
  // Where a text of this alignment starts in the rectangle.
  int AlignedX(const TRect& ARect, const std::string& AText, int AAlignment);
  // Nothing is drawn right of the line's end.
  void ClipToLineWidth(TRect& ARect) const;

private:
  int RowHeight(const TReportZeile& ARow) const;
  void SkipLayoutLines();
  bool NeedsNewPage(const TReportZeile& ARow, int ALimit, bool AFirst);
  void StartPage(bool AFirst);
  void PrintPageHeader();
  void PrintHeaderBands();
  void PrintPageNumberBand();
  void PrintRule(int AY);
  void PrintColumnHeaders();
  void PrintContinuedHeader();
  void CollectSubHeaders();
  void PrintSubHeaders();
  void PrintRow();
  void PrintFields(const TRptLabelListe& ALine, int AzTyp, const std::vector<std::string>& AFields,
                   TFontStyles AAddedStyle);
  void PrintFreeText(const TRptLabel& ACol, std::string AText);
  void PrintPictures();
  TRect BandRect(int ALeft, int ARight, int AHeight) const;
  const TRptLabelListe& LineOf(int AzTyp) const;
};
