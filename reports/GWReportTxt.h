// The text back-end: a report's line buffer as a plain text file with a
// title block, column headings and one line per report line, the columns
// padded to their width in characters and ordered by their position on
// screen, or each put behind a tab character.
//
// The file is written in Windows-1252, or in UTF-8 when the writer's
// HTMLExportUTF8 setting asks for it; the lines are converted as they
// leave, the report keeps its own bytes.
#pragma once

#include <string>
#include <vector>

class TGWReportWriter;
class TRptLabel;
class TRptLabelListe;
struct TReportZeile;

class TGWReportTxt {
public:
  TGWReportTxt(TGWReportWriter& AReportWriter, const std::string& AWKStr, const std::string& ALeftStr,
               const std::string& ARightStr, bool ARptPrintExtraLine);
  virtual ~TGWReportTxt() = default;

  // Writes the file; raises when it cannot be created or written, and the
  // file is then not listed in UploadFiles.
  void Print();
  // The lines of the file (without their line breaks).
  std::vector<std::string> BuildLines();

  TGWReportWriter& ReportWriter;
  std::string L2LeftStr, L2RightStr;
  std::string DatumStr;
  std::string FktStr;
  std::string WKStr;
  bool PrintExtraLine2 = false;
  int aktZeile = 0;
  int ZeilenBreite = 60;

private:
  struct TPiece {
    int XPos;
    std::string Text;
  };
  void AddTitleBlock(std::vector<std::string>& ALines) const;
  void AddColumnHeadings(std::vector<std::string>& ALines) const;
  std::string LeftRight(const std::string& ALeft, const std::string& ARight) const;
  std::string FitColumn(const TRptLabel& ACol, const std::string& AText) const;
  std::string TextLine(const TReportZeile& ARow) const;
  static std::string JoinPieces(std::vector<TPiece>& APieces);
};
