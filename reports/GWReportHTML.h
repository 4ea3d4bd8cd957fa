// The HTML back-end: walks a report's line buffer and decides the page
// structure, the tables and the link lists; the HTML writer writes the
// text. One file, or with page splitting one file per group (each header
// line starts one) beside a main page that forwards to them or lists them.
//
// Split pages are numbered by a counter of their own, so two groups never
// share a file name, and every file is listed once in UploadFiles.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TGWReportWriter;
class TGWReportHTMLWriter;
struct TReportZeile;

// A group caption without a trailing count: "H21 (45)" and "H21 (12/45)"
// give "H21"; "Herren (Elite)" stays.
std::string StripCountSuffix(const std::string& AText);

class TGWReportHTML {
public:
  TGWReportHTML(TGWReportWriter& AReportWriter, const std::string& AWKStr, const std::string& ALeftStr,
                const std::string& ARightStr, bool ARptPrintExtraLine);
  virtual ~TGWReportHTML();

  // Writes the output; a failure closes the open file and is passed on.
  void Print();
  TGWReportHTMLWriter& Writer() { return *HTMLWriter; }

  TGWReportWriter& ReportWriter;
  bool IsWritingTable = false;
  int aktZeile = 0;
  int LastZeilenTyp = -1;
  std::vector<std::string> HTMLLinkListe;
  std::vector<std::string> HTMLHeaderListe;
  std::string HTMLLinklisteCaption;

private:
  void WriteHTML();
  void WriteLines();
  void HandleLine(const TReportZeile& ARow);
  void HandleHeader(const TReportZeile& ARow);
  void HandleEmptyLine();
  void HandleDataRow(const TReportZeile& ARow);
  void CloseTable();
  void WriteColumnHeadingTables();
  void EndPage();
  void StartNextPage(const std::string& AHeader);
  void AddLinkEntry(const std::string& AHeader);
  void Finish();
  void InsertLinkBars();
  void InsertLinkBar(const std::string& AFileName);
  void WriteRedirectPage();
  void WriteIndexPage();
  void AddUploadFile(const std::string& AFileName);
  bool SplitPages() const;
  bool GroupKind() const;

  std::unique_ptr<TGWReportHTMLWriter> HTMLWriter;
  int FOpenTableLine = 0;
  int FPageNr = 0;
};
