/*
 * Turns a report's row buffer into text lines and writes them to a file in one go. Print drives
 * this: BuildLines collects the title block, the column headings and the row lines, then
 * WriteTextFile encodes and stores them. Headings and rows both become pieces with an x position,
 * which JoinPieces sorts and joins. The line width is fixed in the constructor, before any line is
 * built.
 */
#include "reports/GWReportTxt.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "foundation/AllgemeinDates.h"
#include "foundation/AllgemeinFiles.h"
#include "foundation/AllgemeinText.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/guiapi/AppService.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "reports/FilePrintBox.h"
#include "reports/GWReportWriter.h"

TGWReportTxt::TGWReportTxt(TGWReportWriter& AReportWriter, const std::string& AWKStr, const std::string& ALeftStr,
                           const std::string& ARightStr, bool ARptPrintExtraLine)
    : ReportWriter(AReportWriter),
      L2LeftStr(ALeftStr),
      L2RightStr(ARightStr),
      DatumStr(NowStr()),
      FktStr(AReportWriter.ListTitel),
      WKStr(AWKStr),
      PrintExtraLine2(ARptPrintExtraLine) {
  TCanvas& canvas = ReportWriter.Canvas();
  const int colW = ReportWriter.ColW;
  ZeilenBreite = std::max(60, ReportWriter.HeaderLabelListe.GetSpaltenAnz(canvas, colW));
  for (int i = 1; i <= RptLineCount; ++i)
    ZeilenBreite = std::max(ZeilenBreite, ReportWriter.RptLine(i).GetSpaltenAnz(canvas, colW));
  ReportWriter.UploadFiles.Clear();
}

// ---- Lines -------------------------------------------------------------------------------

std::string TGWReportTxt::LeftRight(const std::string& ALeft, const std::string& ARight) const {
  // At width 60, texts of 20 and 10 characters get 30 blanks. One blank is the minimum, so a pair
  // that is too long extends the line instead of being cut.
  const int blanks = std::max(1, ZeilenBreite - static_cast<int>(ALeft.size() + ARight.size()));
  return ALeft + std::string(static_cast<std::size_t>(blanks), ' ') + ARight;
}

void TGWReportTxt::AddTitleBlock(std::vector<std::string>& ALines) const {
  ALines.push_back(std::string(static_cast<std::size_t>(ZeilenBreite), '-'));
  ALines.push_back(LeftRight(WKStr, DatumStr));
  if (PrintExtraLine2) ALines.push_back(LeftRight(L2LeftStr, L2RightStr));
  ALines.push_back(FktStr);
  const std::string copyRight = MLText(AppReportLabel);
  // Halving drops an odd remainder, which one more dash makes up: at width 60 a 25-character text
  // gets 17 dashes on each side, 59 in all, then the last one.
  const std::size_t b = static_cast<std::size_t>(std::max(1, (ZeilenBreite - static_cast<int>(copyRight.size())) / 2));
  std::string rule = std::string(b, '-') + copyRight + std::string(b, '-');
  if (static_cast<int>(rule.size()) < ZeilenBreite) rule += '-';
  ALines.push_back(rule);
  ALines.push_back("");
}

std::string TGWReportTxt::FitColumn(const TRptLabel& ACol, const std::string& AText) const {
  if (ReportWriter.TxtInsertTabs) return "\t" + Trim(AText);
  return PadStr(AText, ACol.AnzSpalten, ACol.Format);
}

std::string TGWReportTxt::JoinPieces(std::vector<TPiece>& APieces) {
  // The sort is stable so that columns with equal XPos keep their layout order. Every piece is
  // followed by a blank, the last one included.
  std::stable_sort(APieces.begin(), APieces.end(), [](const TPiece& a, const TPiece& b) { return a.XPos < b.XPos; });
  std::string line;
  for (const TPiece& piece : APieces) line += piece.Text + " ";
  return line;
}

void TGWReportTxt::AddColumnHeadings(std::vector<std::string>& ALines) const {
  for (int i = 1; i <= RptLineCount; ++i) {
    const TRptLabelListe& line = ReportWriter.RptLine(i);
    if (!line.HeaderAusgeben) continue;
    std::vector<TPiece> pieces;
    for (int k = 0; k < line.Count(); ++k)
      if (line.Label(k).ShowField) pieces.push_back({line.Label(k).XPos, FitColumn(line.Label(k), line.Strings(k))});
    ALines.push_back(JoinPieces(pieces));
  }
  ALines.push_back("");
}

std::string TGWReportTxt::TextLine(const TReportZeile& ARow) const {
  const bool isData = ARow.zTyp > ztList;
  const TRptLabelListe& line = ARow.zTyp == ztHeader ? ReportWriter.HeaderLabelListe
                               : isData ? ReportWriter.RptLine(ARow.zTyp <= ztList + RptLineCount ? ARow.zTyp - ztList : 1)
                                        : ReportWriter.RptLine(1);
  const std::vector<std::string> parts = SplitRowFields(ARow.Zeilentext);
  // Surplus fields are dropped: five fields on a line of three columns use three.
  const int used = std::min(line.Count(), static_cast<int>(parts.size()));
  std::vector<TPiece> pieces;
  for (int i = 0; i < used; ++i) {
    const std::string part = Trim(parts[static_cast<std::size_t>(i)]);
    const TRptLabel& col = line.Label(i);
    // Tested before ShowField, so a hidden column does not suppress a rule. Further down, header
    // fields are padded even when TxtInsertTabs is set, while data fields go through FitColumn.
    if (ARow.zTyp == ztStrich)
      pieces.push_back({1, std::string(60, '-')});
    else if (ARow.zTyp == ztLeer || !col.ShowField)
      continue;
    else if (ARow.zTyp == ztHeader)
      pieces.push_back({col.XPos, PadStr(part, col.AnzSpalten, col.Format)});
    else if (isData)
      pieces.push_back({col.XPos, FitColumn(col, part)});
    else
      pieces.push_back({col.XPos, part});
  }
  return JoinPieces(pieces);
}

std::vector<std::string> TGWReportTxt::BuildLines() {
  std::vector<std::string> lines;
  const TReportRowStore& rows = ReportWriter.ZeilenListe;
  // An empty buffer yields no title block either, and Print then writes a file of zero bytes.
  if (rows.Count() == 0) return lines;
  AddTitleBlock(lines);
  AddColumnHeadings(lines);
  for (aktZeile = 0; aktZeile < rows.Count(); ++aktZeile) {
    const TReportZeile& row = rows.Row(aktZeile);
    // This is a range test, so it depends on the order of the zTyp values: a type added between
    // these two would be left out of the file.
    if (row.zTyp >= ztFF && row.zTyp <= ztResetPageNo) continue;
    lines.push_back(TextLine(row));
  }
  return lines;
}

// ---- The file ----------------------------------------------------------------------------

namespace {

[[noreturn]] void RaiseFileError(const std::string& AFileName, int AError) {
  throw EFileFailure(TFileFailure{"Datei kann nicht geschrieben werden:", AFileName, AError});
}

void WriteTextFile(const std::string& AFileName, const std::vector<std::string>& ALines, bool AUtf8) {
  // Binary mode keeps the "\r\n" added below intact; text mode on Windows would turn it into
  // "\r\r\n".
  FILE* file = std::fopen(ToOsPath(AFileName).c_str(), "wb");
  if (!file) RaiseFileError(AFileName, errno);
  bool ok = true;
  for (const std::string& line : ALines) {
    const std::string bytes = (AUtf8 ? Win1252ToUtf8(line) : line) + "\r\n";
    ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
  // Read before fclose, which may change errno. The fclose call stands left of the && so that the
  // file is closed even after a failed write.
  const int error = errno;
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) RaiseFileError(AFileName, error ? error : EIO);
}

}  // namespace

void TGWReportTxt::Print() {
  TOutputHourGlass hourGlass;
  std::string fileName = ReportWriter.TXTFilename;
  if (ReportWriter.PublishUniqueFileNames) {
    // Leaves an empty file under the plain name; if that cannot be written, the error is raised
    // before any line is built.
    WriteTextFile(fileName, {}, false);
    fileName = PrefixDateiName(GetTimeStampStr(), fileName);
  }
  {
    auto box = ShowFilePrintBox(ReportWriter.TXTFilename, MLText(ReportWriter.ListTitel));
    WriteTextFile(fileName, BuildLines(), ReportWriter.HTMLExportUTF8);
  }
  ReportWriter.UploadFiles.Add(fileName);
}
