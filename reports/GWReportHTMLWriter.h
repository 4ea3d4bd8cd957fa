// Writes a report as HTML 4.01 (UTF-8 or Windows-1252): each page opens
// with its head and the title block; the report's lines become tables whose
// columns keep the screen widths; split pages get a floating bar of links.
//
// Report texts are escaped as they go into the markup ("&", "<", ">" and
// quotes), so no cell, title or caption can break the page or add markup
// of its own. Cells are written without closing tags, as HTML 4.01 allows.
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/guiapi/Font.h"

class TGWReportWriter;
class TRptLabel;

// A file written line by line; the report's Windows-1252 text is converted
// when the file is UTF-8. Every failure raises, naming the file.
class THTMLTextFile {
public:
  THTMLTextFile() = default;
  ~THTMLTextFile();
  THTMLTextFile(const THTMLTextFile&) = delete;
  THTMLTextFile& operator=(const THTMLTextFile&) = delete;

  void Open(const std::string& AFileName, bool AUtf8);
  bool IsOpen() const { return FFile != nullptr; }
  void Write(const std::string& AText);
  void Line(const std::string& AText) { Write(AText + "\r\n"); }
  // Bytes already in the file's encoding.
  void WriteRaw(const std::string& ABytes);
  // Closes the file; raises when the last writes failed.
  void Close();
  // Closes without raising, after a failure.
  void Abandon();

private:
  FILE* FFile = nullptr;
  bool FUtf8 = false;
  std::string FFileName;
};

// One shown column of a line in HTML order: its place in the row text,
// its cell class and its style rule (both possibly empty).
struct THTMLColumn {
  const TRptLabel* Label = nullptr;
  std::string Caption;
  int Index = 0;
  std::string CssClass;
  std::string CssRule;
};

// HTML text of a report text: "&", "<", ">" and quotes as entities, and
// the bytes HTML cannot carry (IsUnwritableInMarkup) left out.
std::string HTMLEscape(const std::string& AText);

class TGWReportHTMLWriter {
public:
  TGWReportHTMLWriter(TGWReportWriter& AReportWriter, const std::string& AWKStr, const std::string& ALeftStr,
                      const std::string& ARightStr, bool ARptPrintExtraLine);
  virtual ~TGWReportHTMLWriter() = default;

  void SetHTMLDatei(const std::string& ADateiName, bool IsHauptDatei);
  void PrintDateiAnfang();
  void PrintDateiEnde();
  void PrintAutoLink(const std::string& AFilename);
  void PrintLinkLeiste(bool IsFileLinks, const std::string& ACaption, const std::vector<std::string>& ALinkListe,
                       const std::vector<std::string>& AHeaderListe);
  void PrintTableStart(int AZNr, bool ActuallyShowheader);
  void PrintTableEnd(int AZNr);
  void PrintHeader(const std::string& AZeile);
  void PrintRecord(int AZeilenNr, const std::string& AZeile, int AId);
  void PrintBlankRecord(int AZeilenNr);
  void PrintLog(const std::string& AZeile);
  void PrintLinkTableStart();
  void PrintLinkRecord(const std::string& AZeile, const std::string& ALink);
  void PrintLinkTableEnd();
  void PrintAnchor(const std::string& AText);
  void PrintBackLink();
  void PrintBlankLine();
  void PrintLinkMarker();
  void PrintLine();
  void AbortPrintout();

  // The marker line that the link bar replaces in split pages.
  static const char* LinkMarkerLine();

  TGWReportWriter& ReportWriter;
  std::string FileTimestamp;
  std::string DatumStr;
  std::string L2LeftStr, L2RightStr;
  bool PrintExtraLine2 = false;
  std::string WKStr;
  bool HTMLCssinSeiten = false;
  bool HTMLColorEven = false;
  bool HTMLSeitenTrennen = false;
  bool UniqueFileNames = false;
  bool HTMLColorFixed = false;
  bool HTMLExportUTF8 = true;
  std::array<bool, 5> HTMLColorZeile{};
  int HTMLBreite = 0;
  std::array<int, 5> HTMLTableBreite{};
  double HTMLZoomFaktor = 1.0;
  // Line 0 is the header definition, 1 to 5 the line definitions.
  std::array<std::vector<THTMLColumn>, 6> HTMLColumns;
  int tblAnz = 0;
  THTMLTextFile CSSDatei, HTMLDatei;
  std::string CSSDateiName, HTMLDAteiName, HTMLMainDAteiName;
  std::string FktStr;

private:
  // The style sheet of the current main file is written: every page links
  // the same rules, so a page more costs no rewrite of them.
  bool FCSSDateiGeschrieben = false;

  void BuildColumnLists();
  void BuildColumnStyles();
  void ComputeWidths();
  void WriteFixedCss(THTMLTextFile& AFile);
  void WriteColumnCss(THTMLTextFile& AFile);
  void WriteStyleSheet();
  void WriteDocumentHead();
  void WriteTopBlock();
  void PrintCell(int ALine, int ACol, const std::string& AText, const std::string& AExtra);
  void RowStart(const char* AClass);
  void RowEnd();
  int ScaledWidth(const TRptLabel& ALabel) const;
  int HeaderWidthUnscaled() const;
};
