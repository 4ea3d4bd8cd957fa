// The report writer of a report window: the layout of the current report
// (header and five line definitions, pictures, printer, PDF, export and
// publishing settings) with its layout file, and the line buffer that the
// window writes and the screen view, the renderers and the back-ends read.
// In log-window mode the writer is the program's running log: lines arrive
// one by one and the oldest fifth of the row limit is dropped at once when
// the limit is passed.
//
// Report layout file "L<id as nine digits>.gwrpt" (see LayoutFile.h for
// the shared sections); per layout n:
//   [L<n>_Printer]  DefaultFont, Name, Orientation, DMPaper, DMBin, SP,
//                   Copies, LR, OR, RR, UR (1/10 mm)
//   [L<n>_PDF]      Orientation, Size, SP, LR, OR, RR, UR
//   [L<n>_Header], [L<n>_Line1..5]  ShowHeader, Name, SerCol, Column<i>
//   [L<n>_Pictures] Pic<i>
// and for all layouts [Files], [Web] (upload targets) and [EMailText].
//
// The writer holds no widget: the window that shows it attaches a
// TReportView and draws from ZeilenListe.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/guiapi/Canvas.h"
#include "platform/guiapi/Font.h"
#include "platform/rtl/StringList.h"
#include "reports/GrafikFeld.h"
#include "reports/LayoutFile.h"
#include "reports/ReportRows.h"
#include "reports/RptLabel.h"
#include "reports/WebServer.h"

class TLayoutIniReader;

enum class TExportTyp : std::uint8_t { CSV, XML, prtxt, XML3 };
enum class TPublishTyp : std::uint8_t { TXT, HTML, PDF };

// Line types of the buffer.
constexpr int ztHeader = 1;
constexpr int ztLog = 2;
constexpr int ztLeer = 3;
constexpr int ztStrich = 4;
constexpr int ztFF = 5;
constexpr int ztCondFF = 6;
constexpr int ztResetPageNo = 7;
constexpr int ztList = 100;  // + line definition 1..5

constexpr int RptLineCount = 5;

// What the window showing the buffer is told; every step may be ignored.
class TReportView {
public:
  virtual ~TReportView() = default;
  virtual void BeginUpdate(bool /*AIsLogWindow*/) {}
  virtual void EndUpdate(bool /*AIsLogWindow*/) {}
  // The view now shows ACount rows of the buffer.
  virtual void SetRowCount(int /*ACount*/) {}
  // The first ACount rows went; the others moved up.
  virtual void RowsDropped(int /*ACount*/) {}
  virtual void ScrollToLast() {}
  virtual void Refresh() {}
  virtual void SetColumnWidth(int /*AWidth*/) {}
  virtual void SetHeaderHeight(int /*AHeight*/) {}
};

// What the screen view draws for one buffer row: the cells with their
// texts (style marks taken off), styles and horizontal extent in pixels
// from the cell's left edge. A free-text cell reaches to the cell's right
// edge (Right -1); its Label gives the font (none: DefaultFont).
struct TCellPlan {
  const TRptLabel* Label = nullptr;
  std::string Text;
  TFontStyles Style{};
  int Left = 0;
  int Right = -1;
};

struct TRowPlan {
  enum TKind { rpNothing, rpColumns, rpFreeText, rpRule };
  TKind Kind = rpNothing;
  // Baseline alignment of the columns: the line definition's largest
  // descent.
  int LineDist = 0;
  std::vector<TCellPlan> Cells;
};

// One band of the column header: captions of a line definition shown with
// its header, in pixels from the header panel's top and left.
struct THeaderBand {
  int Top = 0;
  int Bottom = 0;
  std::vector<TCellPlan> Cells;
};

// The values a layout read replaces as a whole.
struct TReportLayoutData : TPdfPageSettings {
  TReportLayoutData();

  std::string Drucker;
  int Orientation = 0;
  std::unique_ptr<TFont> DefaultFont;
  bool SeitenTrennen = false;
  int Kopien = 1;
  int DmPaper = 9;
  int DmBin = 7;
  int ORand = 0, URand = 0, LRand = 0, RRand = 0;
  bool PdfToWeb = false, PdfUniqueFileNames = false;
  TWebServer PdfHost;
  std::string PdfFileNAme;
  bool PdfDateienTrennen = false;
  TExportTyp ExportTyp = TExportTyp::CSV;
  TPublishTyp PublishTyp = TPublishTyp::HTML;
  bool ExportToDLL = false, ExportToWeb = false, ExportUniqueFileNames = false;
  bool PublishToWeb = false, PublishUniqueFileNames = false;
  TWebServer ExportHost, PublishHost;
  std::string EMailBetreff;
  TStringList EMailtext;
  bool HTMLSeitentrennen = false;
  std::string HTMLFileNAme, TXTFilename, CSVFilename, XMLFilename, PresseExportFilename, ExportDLLFilename;
  bool TxtInsertTabs = false;
  std::array<TRptLabelListe, RptLineCount> RptLabelListe;  // line definitions 1..5
  TRptLabelListe HeaderLabelListe;
  TGrafikFeldListe GrafikListe;
};

class TGWReportWriter : public TLayoutFileBase, public TReportLayoutData {
public:
  TGWReportWriter();

  // Line definition 1..5; raises for any other number.
  TRptLabelListe& RptLine(int AZNr);
  const TRptLabelListe& RptLine(int AZNr) const;

  // ---- Layout file ----
  bool ReadFromFile(const std::string& AFilename, int ALAyoutId, bool Autoreset) override;
  bool ResetToDefault() override;
  // Both say whether the file was written.
  bool SavePrinterSettings(const std::string& AFilename);
  void SavePdfSettings(const std::string& AFilename);
  void SaveExportSettings(const std::string& AFilename);
  void SavePublishSettings(const std::string& AFilename);
  void SaveEMailSettings(const std::string& AFilename);
  void SaveGeneralSettings(const std::string& AFilename);
  bool SaveLAyoutSettings(const std::string& AFilename, bool DoOverrideName);
  bool SaveLAyoutToDefault(bool DoWriteNeues);
  void AddNewLayout();
  bool SwitchLayout(int NeuIndex);
  void DeleteLayout(int DelIndex);

  // ---- Layout model ----
  void Clear(bool LAyoutOnly);
  void ClearDruckerLayout();
  void ClearReportLayout();
  void WriteLabel(int AZNr, const std::string& AText, bool AShowField, int AXPos, int ABreite, std::uint8_t AFormat,
                  int AFeldId, const TFont* AFont);
  void WriteHeaderLabel(const std::string& AText, bool AShowField, int AXPos, int ABreite, std::uint8_t AFormat,
                        int AFeldId, const TFont* AFont);
  void ShowRptLabel(int AZNr) { RptLine(AZNr).HeaderAusgeben = true; }
  bool RptLineisVisible(int AZNr) const { return RptLine(AZNr).IsVisible(); }
  int VisibleLineCount() const;
  int GetAnzReihenFelder(int AZNr, int AFeldId) const { return RptLine(AZNr).GetAnzReihenFelder(AFeldId, true); }
  void SetAnzReihenFelder(int AZNr, int AFeldId, int AAnz) { RptLine(AZNr).SetAnzReihenFelder(AFeldId, AAnz); }
  bool UpdateRptColumnHeader(int AZNr, const std::string& ColStr, int AFeldid, int AIndex);
  bool StripRptSerienColumnHeader(int AZNr, int AFeldid, int AIndex);
  bool IsDefaultHeader(int AZNr, int AFeldid, int AIndex) const;
  std::string GetExportDateiname() const;
  int GetMMFromPixel(int AnzPixel) const;
  int GetPixelFromMM(int AnzMM) const;
  int GetMMFromSpalten(std::uint16_t AAnzSpalten);

  // ---- Line buffer ----
  void BeginUpdate();
  void EndUpdate();
  void EnableDraw() {}
  void DisableDraw() {}
  void ClearReport();
  void RefreshReport();
  void WriteLog(const std::string& Zeile, bool Online, int IdNr);
  void WriteLogFormat(const std::string& Zeile, bool Online, int IdNr);
  void WriteList(int AZNr, const std::string& Zeile, int IdNr);
  void WriteHeader(const std::string& Zeile, int IdNr);
  void WriteLeer();
  void WriteStrich();
  void WriteFF();
  void WriteCondFF(std::uint8_t Anz);
  void ResetPageNo();
  std::string InitRptZeile(int AZNr) const { return RptLine(AZNr).InitRptZeile(); }
  std::string InitHeaderZeile() const { return HeaderLabelListe.InitRptZeile(); }
  // Puts ColStr into the column of that field id (and series index when
  // AIndex > 0); false, with the row unchanged, when there is none, so
  // that a caller can tell a column the layout does not show.
  bool WriteRptColumn(int AZNr, std::string& RptZeile, const std::string& ColStr, int AFeldid, int AIndex) const;
  std::string GetRptColumnText(int AZNr, const std::string& RptZeile, int AFeldid, int AIndex) const;
  bool WriteHeaderColumn(std::string& RptZeile, const std::string& ColStr, int AFeldid, int AIndex) const;
  std::string GetHeaderColumnText(const std::string& RptZeile, int AFeldid, int AIndex) const;
  std::string FindFirstzTypLine(int AZeilentyp) const;
  int CountzTypRecords(int AZeilentyp) const;
  void CalcSizes();
  int CalcRowHeight(int AINdex) const;
  void UpdateHeights() {}
  void ReduceLines();
  int ScaleToScreen(int AValue) const;
  // The drawing of buffer row AIndex; nothing for an index outside.
  TRowPlan PlanRow(int AIndex) const;
  std::vector<THeaderBand> PlanHeader() const;
  void UpdateMaxLineWidth(int AWidth);
  // Rows the view shows: all of the buffer in log-window mode, in report
  // mode those handed over by the last EndUpdate.
  int GridRowCount() const { return FGridRows; }

  // The canvas fonts are measured on: MeasureCanvas, or a fixed one.
  TCanvas& Canvas();

  // ---- Fields set by the window ----
  TReportView* View = nullptr;
  // The canvas that fonts are measured on (the grid's); a fixed one until
  // the window sets its own.
  TCanvas* MeasureCanvas = nullptr;
  double ScreenScale = 1.0;
  int ScreenPixelsPerInch = 96;
  std::string Fenstername;
  std::string ListTitel;
  int ZoomFaktor = 75;
  bool EditErlaubt = true;
  bool XMLExportUtf8 = true, AllowXML3 = false, AllowXML = false, AllowHTML = true;
  int TeilnReportTyp = 0;
  TStringList UploadFiles;
  bool HTMLExportUTF8 = true, HTMLCSSinSeiten = false, HTMLColorEven = true;
  std::array<bool, RptLineCount> HTMLColorZeile{};
  bool SubHeaderAktiv = false;
  int SubHeaderLabelNr = 1;

  // ---- Line buffer and screen metrics ----
  TReportRowStore ZeilenListe;
  bool IsLogWindow = false;
  int LogLinesLimit = 1000;
  int ColW = 0;
  int DefaultRowHeight = 19;
  int maxZeilenBreite = 0;
  int HeaderHeight = 0;

protected:
  const char* FileExtension() const override { return ".gwrpt"; }
  bool HasFileForNonPositiveId() const override { return true; }
  std::string FactoryRelDateDefault() const override { return "99999999"; }
  std::string MovedStandardDate(TCustomIniFile& AUser) const override;
  std::vector<std::string> LayoutSections() const override;

private:
  void ReadLayoutData(TLayoutIniReader& AReader, int ALayoutId, TReportLayoutData& AData) const;
  void ReadFileSettings(TLayoutIniReader& AReader, TReportLayoutData& AData) const;
  void ReadLineDefinition(TLayoutIniReader& AReader, const std::string& ASection, TRptLabelListe& ALine) const;
  void WriteLayoutSections(TCustomIniFile& AIni, bool DoOverrideName);
  void WritePrinterSection(TCustomIniFile& AIni);
  void AddZeile(int AzTyp, int AIdNr, const std::string& AText);
  void AfterLogLine(bool Online, bool AWiden, std::size_t ATextLength);
  int RowHeight(const TReportZeile& ARow) const;
  void PlanColumns(const TRptLabelListe& ALine, const std::vector<std::string>& AFields, TRowPlan& APlan) const;
  void ScaleLineDefinition(TRptLabelListe& ALine, int ATextHeight, int ADescent);

  std::unique_ptr<TCanvas> FFixedCanvas;
  int FGridRows = 0;
};
