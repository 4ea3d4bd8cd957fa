/*
 * Turns the report's buffered rows into writer calls in one pass, from WriteHTML through
 * HandleLine to Finish. SplitPages and GroupKind choose the page structure. From row to row the
 * code carries the open-table flag with its line number and the type of the last row. Two link
 * lists grow in step, entry i of one belonging to entry i of the other. Link bars, redirect page
 * and index page need the finished lists, so they are written last, and with split pages one of
 * the latter two replaces the main file opened at the start.
 */
#include "reports/GWReportHTML.h"

#include <algorithm>
#include <cstdio>

#include "foundation/GWML.h"
#include "platform/guiapi/AppService.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "reports/FilePrintBox.h"
#include "reports/GWReportHTMLWriter.h"
#include "reports/GWReportWriter.h"
#include "reports/NumberedFiles.h"

namespace {

bool IsNumber(const std::string& AText) {
  return !AText.empty() && std::all_of(AText.begin(), AText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts "45" and "12/45". Only the first slash splits the text, so "1/2/3" fails on its second
// half, and "/45" fails because IsNumber refuses empty text.
bool IsCount(const std::string& AText) {
  const std::size_t slash = AText.find('/');
  if (slash == std::string::npos) return IsNumber(AText);
  return IsNumber(AText.substr(0, slash)) && IsNumber(AText.substr(slash + 1));
}

bool IsBreakType(int AzTyp) { return AzTyp >= ztFF && AzTyp <= ztResetPageNo; }
int LineOfType(int AzTyp) { return AzTyp - ztList <= RptLineCount ? AzTyp - ztList : 1; }

std::string ReadWholeBinary(const std::string& AFileName) {
  FILE* file = std::fopen(ToOsPath(AFileName).c_str(), "rb");
  if (!file) throw Exception("Datei konnte nicht geoeffnet werden: " + AFileName);
  std::string bytes;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}


}  // namespace

// In "H21 (12/45)", 11 characters long, the last opening bracket is at 4, so the 5 characters from
// position 5 are tested. "12/45" is a count, and "H21" remains once the space is trimmed.
std::string StripCountSuffix(const std::string& AText) {
  if (AText.empty() || AText.back() != ')') return AText;
  const std::size_t open = AText.rfind('(');
  if (open == std::string::npos || !IsCount(AText.substr(open + 1, AText.size() - open - 2))) return AText;
  return TrimRight(AText.substr(0, open));
}

// Empties the shared upload list, so names from an earlier report don't mix with the ones this run
// adds.
TGWReportHTML::TGWReportHTML(TGWReportWriter& AReportWriter, const std::string& AWKStr, const std::string& ALeftStr,
                             const std::string& ARightStr, bool ARptPrintExtraLine)
    : ReportWriter(AReportWriter) {
  ReportWriter.UploadFiles.Clear();
  HTMLWriter = std::make_unique<TGWReportHTMLWriter>(AReportWriter, AWKStr, ALeftStr, ARightStr, ARptPrintExtraLine);
}

TGWReportHTML::~TGWReportHTML() = default;

bool TGWReportHTML::SplitPages() const { return HTMLWriter->HTMLSeitenTrennen; }
bool TGWReportHTML::GroupKind() const { return ReportWriter.TeilnReportTyp >= 1 && ReportWriter.TeilnReportTyp <= 5; }

void TGWReportHTML::AddUploadFile(const std::string& AFileName) {
  // Finish passes the name of the last page, which StartNextPage has already listed; the lookup
  // prevents a second entry.
  if (ReportWriter.UploadFiles.IndexOf(AFileName) < 0) ReportWriter.UploadFiles.Add(AFileName);
}

void TGWReportHTML::Print() {
  TOutputHourGlass hourGlass;
  auto box = ShowFilePrintBox(ReportWriter.HTMLFileNAme, MLText(ReportWriter.ListTitel));
  WriteHTML();
}

void TGWReportHTML::WriteHTML() {
  // Leaves before anything is deleted or opened, so an empty report doesn't touch existing files.
  if (ReportWriter.ZeilenListe.Count() == 0) return;
  TScopeFail abortPrintout([this] { HTMLWriter->AbortPrintout(); }, "TGWReportHTML::WriteHTML");
  DeleteNumberedFiles(ReportWriter.HTMLFileNAme);
  HTMLWriter->SetHTMLDatei(ReportWriter.HTMLFileNAme, true);
  HTMLWriter->PrintDateiAnfang();
  // Without group header fields the column headings appear once at the top; otherwise HandleHeader
  // repeats them below each header row.
  if (ReportWriter.HeaderLabelListe.Count() == 0) {
    for (int i = 1; i <= RptLineCount; ++i) {
      if (!ReportWriter.RptLineisVisible(i) || !ReportWriter.RptLine(i).HeaderAusgeben) continue;
      HTMLWriter->PrintTableStart(i, true);
      HTMLWriter->PrintTableEnd(i);
    }
    HTMLWriter->PrintBlankLine();
  }
  WriteLines();
  Finish();
}

void TGWReportHTML::WriteLines() {
  LastZeilenTyp = -1;
  for (aktZeile = 0; aktZeile < ReportWriter.ZeilenListe.Count(); ++aktZeile)
    HandleLine(ReportWriter.ZeilenListe.Row(aktZeile));
  CloseTable();
}

// A data table stays open only for rows of its own line and the empty
// rows inside it; anything else closes it first, so tables never nest.
void TGWReportHTML::HandleLine(const TReportZeile& ARow) {
  const int t = ARow.zTyp;
  // Leaving at once keeps the open table and LastZeilenTyp as they were, so a break row doesn't
  // interrupt a table.
  if (IsBreakType(t)) return;
  const bool continuesTable = IsWritingTable && (t == FOpenTableLine + ztList || t == ztLeer);
  if (!continuesTable) CloseTable();
  switch (t) {
    case ztHeader: HandleHeader(ARow); break;
    case ztLog:
      if (Trim(ARow.Zeilentext).empty())
        HTMLWriter->PrintBlankLine();
      else
        HTMLWriter->PrintLog(ARow.Zeilentext);
      break;
    case ztLeer: HandleEmptyLine(); return;
    case ztStrich: HTMLWriter->PrintLine(); break;
    default:
      if (t > ztList) HandleDataRow(ARow);
      break;
  }
  LastZeilenTyp = t;
}

void TGWReportHTML::HandleEmptyLine() {
  // LastZeilenTyp stays ztHeader here, so a whole run of empty rows after a header is dropped.
  if (LastZeilenTyp == ztHeader) return;
  if (IsWritingTable) {
    HTMLWriter->PrintBlankRecord(FOpenTableLine);
    return;
  }
  HTMLWriter->PrintBlankLine();
  LastZeilenTyp = ztLeer;
}

void TGWReportHTML::HandleDataRow(const TReportZeile& ARow) {
  const int line = LineOfType(ARow.zTyp);
  if (!IsWritingTable) {
    HTMLWriter->PrintTableStart(line, false);
    IsWritingTable = true;
    FOpenTableLine = line;
  }
  HTMLWriter->PrintRecord(line, ARow.Zeilentext, ARow.IdNr);
}

void TGWReportHTML::CloseTable() {
  if (!IsWritingTable) return;
  HTMLWriter->PrintTableEnd(FOpenTableLine);
  IsWritingTable = false;
}

void TGWReportHTML::HandleHeader(const TReportZeile& ARow) {
  // Both pages go through the same HTMLDatei, so the old one is completed before StartNextPage
  // opens the next. The new file name must be set before AddLinkEntry, which uses it as link
  // target.
  if (SplitPages()) {
    EndPage();
    HTMLWriter->PrintDateiEnde();
    StartNextPage(ARow.Zeilentext);
    HTMLWriter->PrintDateiAnfang();
  }
  if (LastZeilenTyp != ztHeader && GroupKind()) AddLinkEntry(ARow.Zeilentext);
  HTMLWriter->PrintHeader(ARow.Zeilentext);
  if (ReportWriter.HeaderLabelListe.Count() > 0) WriteColumnHeadingTables();
}

// Each table is closed without records, because data tables are started without headings and rely
// on these.
void TGWReportHTML::WriteColumnHeadingTables() {
  int written = 0;
  for (int i = 1; i <= RptLineCount; ++i) {
    if (!ReportWriter.RptLineisVisible(i) || !ReportWriter.RptLine(i).HeaderAusgeben) continue;
    HTMLWriter->PrintTableStart(i, true);
    HTMLWriter->PrintTableEnd(i);
    ++written;
  }
  if (written > 1) HTMLWriter->PrintBlankLine();
}

void TGWReportHTML::EndPage() {
  CloseTable();
  if (GroupKind())
    HTMLWriter->PrintLinkMarker();
  else
    HTMLWriter->PrintBackLink();
}

void TGWReportHTML::StartNextPage(const std::string& AHeader) {
  // The raw header row is kept because WriteIndexPage splits it into columns later; group kinds
  // fill both lists in AddLinkEntry instead.
  if (!GroupKind()) HTMLHeaderListe.push_back(AHeader);
  ++FPageNr;
  HTMLWriter->SetHTMLDatei(NumberedFileName(ReportWriter.HTMLFileNAme, FPageNr), false);
  // The page's number is its own, so no file listed before can be this one:
  // looking it up would cost a pass over the whole list for every page.
  ReportWriter.UploadFiles.Add(HTMLWriter->HTMLDAteiName);
  if (!GroupKind()) HTMLLinkListe.push_back(ExtractFileName(HTMLWriter->HTMLDAteiName));
}

void TGWReportHTML::AddLinkEntry(const std::string& AHeader) {
  // Style characters and outer spaces go first, since StripCountSuffix only sees a count when the
  // bracket is the last character.
  auto column = [&](int AFeldId) {
    std::string text = ReportWriter.GetHeaderColumnText(AHeader, AFeldId, 0);
    GetStyleFromText(text);
    return StripCountSuffix(Trim(text));
  };
  std::string p, q;
  switch (ReportWriter.TeilnReportTyp) {
    case 1: p = column(15); q = column(3); break;
    case 2: p = column(6); q = column(2) + " - " + p; break;
    case 3: p = column(10); q = column(27) + " - " + p; break;
    case 4: q = column(46); p = q; break;
    default: q = column(142); p = q; break;
  }
  // The target is the page's file name, or an anchor when all groups share one file. For kind 2,
  // "A" in column 6 and "B" in column 2 give the caption "B - A" and the anchor "A". If both texts
  // are empty, neither list grows.
  if (SplitPages()) p = ExtractFileName(HTMLWriter->HTMLDAteiName);
  if (p.empty()) p = q;
  if (p.empty()) return;
  if (!SplitPages()) HTMLWriter->PrintAnchor(p);
  HTMLHeaderListe.push_back(q);
  HTMLLinkListe.push_back(p);
}

void TGWReportHTML::Finish() {
  static const char* const Captions[] = {"", "Kategorie auswaehlen", "Verein auswaehlen", "Bahn auswaehlen",
                                         "Nation auswaehlen", "Region auswaehlen"};
  HTMLLinklisteCaption = GroupKind() ? MLText(Captions[ReportWriter.TeilnReportTyp]) : std::string();
  if (SplitPages())
    EndPage();
  else if (GroupKind())
    HTMLWriter->PrintLinkLeiste(false, HTMLLinklisteCaption, HTMLLinkListe, HTMLHeaderListe);
  HTMLWriter->PrintDateiEnde();
  AddUploadFile(HTMLWriter->HTMLDAteiName);
  if (!SplitPages()) return;
  if (GroupKind()) {
    // Must run before the main page and the style sheet are listed, because it goes through every
    // name in UploadFiles.
    InsertLinkBars();
    WriteRedirectPage();
  } else {
    WriteIndexPage();
  }
  AddUploadFile(HTMLWriter->HTMLMainDAteiName);
  AddUploadFile(HTMLWriter->CSSDateiName);
}

void TGWReportHTML::InsertLinkBars() {
  for (int i = 0; i < ReportWriter.UploadFiles.Count(); ++i) InsertLinkBar(ReportWriter.UploadFiles[i]);
}

// The page is rewritten beside itself and then put in its place, so a
// failure leaves the page as it was.
void TGWReportHTML::InsertLinkBar(const std::string& AFileName) {
  const std::string bytes = ReadWholeBinary(AFileName);
  const std::string marker = TGWReportHTMLWriter::LinkMarkerLine();
  std::size_t at = 0;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (SameText(line, marker)) {
      at = start;
      break;
    }
    start = end + 1;
  }
  // Position 0 can mean "not found", because a page begins with its document type line and never
  // with the marker.
  if (at == 0) return;
  TGWReportHTMLWriter& writer = *HTMLWriter;
  const std::string temp = AFileName + "ttt";
  writer.HTMLDatei.Open(temp, writer.HTMLExportUTF8);
  // These bytes are already encoded, and Write would convert them to UTF-8 a second time. After
  // the marker came just the closing tags, which PrintDateiEnde writes again before it closes the
  // file for the rename.
  writer.HTMLDatei.WriteRaw(bytes.substr(0, at));
  writer.PrintLinkLeiste(true, HTMLLinklisteCaption, HTMLLinkListe, HTMLHeaderListe);
  writer.PrintDateiEnde();
  if (std::rename(ToOsPath(temp).c_str(), ToOsPath(AFileName).c_str()) != 0) {
    DeleteFile(temp);
    throw Exception("Datei konnte nicht geschrieben werden: " + AFileName);
  }
}

void TGWReportHTML::WriteRedirectPage() {
  TGWReportHTMLWriter& writer = *HTMLWriter;
  // Opened directly, since SetHTMLDatei could put the timestamp prefix before a name that already
  // has it.
  writer.HTMLDatei.Open(writer.HTMLMainDAteiName, writer.HTMLExportUTF8);
  writer.HTMLDAteiName = writer.HTMLMainDAteiName;
  writer.PrintAutoLink(HTMLLinkListe.empty() ? std::string() : HTMLLinkListe.front());
  writer.PrintDateiEnde();
}

void TGWReportHTML::WriteIndexPage() {
  TGWReportHTMLWriter& writer = *HTMLWriter;
  writer.HTMLDatei.Open(writer.HTMLMainDAteiName, writer.HTMLExportUTF8);
  writer.HTMLDAteiName = writer.HTMLMainDAteiName;
  writer.PrintDateiAnfang();
  writer.PrintLinkTableStart();
  for (std::size_t i = 0; i < HTMLHeaderListe.size() && i < HTMLLinkListe.size(); ++i)
    writer.PrintLinkRecord(HTMLHeaderListe[i], HTMLLinkListe[i]);
  writer.PrintLinkTableEnd();
  writer.PrintDateiEnde();
}
