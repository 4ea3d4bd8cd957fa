/*
 * Writes the markup of a report into HTMLDatei, and for split pages a style sheet beside it. The
 * constructor works out the visible columns in print order, their CSS classes and the pixel
 * widths, and the print methods look these up. A page takes SetHTMLDatei, PrintDateiAnfang, the
 * body calls and then PrintDateiEnde, which closes the file. Row text is split into fields, loses
 * its style characters and is escaped before it reaches PrintCell, which expects finished markup.
 * THTMLTextFile does the encoding and turns write errors into exceptions.
 */
#include "reports/GWReportHTMLWriter.h"

#include <algorithm>
#include <cerrno>

#include "foundation/AllgemeinDates.h"
#include "foundation/AllgemeinFiles.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "reports/ExportXml.h"
#include "reports/GWReportWriter.h"

// ---- The file ----------------------------------------------------------------------------

THTMLTextFile::~THTMLTextFile() { Abandon(); }

// A file still open is dropped without an error check. Name and encoding are stored only once the
// open has succeeded, so after a failure FFileName still holds the previous name.
void THTMLTextFile::Open(const std::string& AFileName, bool AUtf8) {
  Abandon();
  FFile = std::fopen(ToOsPath(AFileName).c_str(), "wb");
  if (!FFile) throw Exception("Datei konnte nicht geoeffnet werden: " + AFileName);
  FUtf8 = AUtf8;
  FFileName = AFileName;
}

// Sends the bytes unconverted, for content that is already encoded. A short write counts as a
// failure, so a full disk doesn't pass unnoticed.
void THTMLTextFile::WriteRaw(const std::string& ABytes) {
  if (!FFile) throw Exception("Datei ist nicht offen: " + FFileName);
  if (std::fwrite(ABytes.data(), 1, ABytes.size(), FFile) != ABytes.size())
    throw EFileFailure(TFileFailure{"Datei kann nicht geschrieben werden:", FFileName, errno});
}

// Texts are held as Windows-1252: a small u umlaut is the single byte FC and becomes C3 BC in a
// UTF-8 file.
void THTMLTextFile::Write(const std::string& AText) { WriteRaw(FUtf8 ? Win1252ToUtf8(AText) : AText); }

void THTMLTextFile::Close() {
  if (!FFile) return;
  FILE* file = FFile;
  // Cleared before fclose, because the stream is gone even when fclose fails and the destructor
  // must not close it again. Buffered data may reach the disk only at this point, so the result
  // has to be checked.
  FFile = nullptr;
  if (std::fclose(file) != 0)
    throw EFileFailure(TFileFailure{"Datei kann nicht geschrieben werden:", FFileName, errno});
}

// Ignores the result of fclose, since it serves the destructor and the failure path, where another
// exception would end the program or hide the first one.
void THTMLTextFile::Abandon() {
  if (FFile) std::fclose(FFile);
  FFile = nullptr;
}

// ---- Texts -------------------------------------------------------------------------------

std::string HTMLEscape(const std::string& AText) {
  std::string out;
  out.reserve(AText.size());
  for (char c : AText) {
    // Characters that markup can't carry are dropped. Each input character is looked at once, so
    // the ampersand of an entity added here isn't escaped again. Both kinds of quotes are replaced
    // because the result also goes into attribute values.
    if (IsUnwritableInMarkup(c)) continue;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

const char* const MakerAddress = "http://www.stelvar.example";

// Each fragment ends with a semicolon and a space, so callers can join fragments without
// separators.
std::string FontStyleCss(TFontStyles AStyle) {
  std::string css;
  if (AStyle.Contains(fsBold)) css += "font-weight: bold; ";
  if (AStyle.Contains(fsItalic)) css += "font-style: italic; ";
  if (AStyle.Contains(fsUnderline)) css += "text-decoration: underline; ";
  if (AStyle.Contains(fsStrikeOut)) css += "text-decoration: line-through; ";
  return css;
}

// A format other than 1 or 2 gives nothing, which leaves the left alignment of the th and td rules
// in force.
std::string AlignmentCss(int AFormat) {
  if (AFormat == 2) return "text-align: right; ";
  if (AFormat == 1) return "text-align: center; ";
  return {};
}

std::string AlignmentClass(int AFormat) {
  if (AFormat == 2) return " class=rb";
  if (AFormat == 1) return " class=ce";
  return {};
}

// Only the low byte counts: 47 has the halves 2 and 15 and gives "2F".
std::string Hex2(int AValue) {
  const char* digits = "0123456789ABCDEF";
  return {digits[(AValue >> 4) & 15], digits[AValue & 15]};
}

std::string ColorCss(TColor AColor) {
  // Black needs no rule, as the body and header cell rules set it already. clWindowText is a
  // system colour index, so its bytes can't be read as red, green and blue.
  if (AColor == clBlack || AColor == clWindowText) return {};
  return "color: #" + Hex2(GetRValue(AColor)) + Hex2(GetGValue(AColor)) + Hex2(GetBValue(AColor)) + "; ";
}

// Has the same values as the .header rule in WriteFixedCss, which colours the filler cell at the
// end of a header row; change both together.
constexpr const char* HeaderCellCss = "background-color: #ebffeb; color: black; padding: 5px 3px 2px 3px; ";

// The style attribute from the style characters at the start of the text,
// which are taken off.
std::string StyleAttribute(std::string& AText) {
  const std::string css = Trim(FontStyleCss(GetStyleFromText(AText)));
  return css.empty() ? std::string() : "style=\"" + css + "\"";
}

// A row may have fewer fields than its line has labels; the missing ones become empty cells.
std::string FieldAt(const std::vector<std::string>& AFields, int AIndex) {
  return AIndex < static_cast<int>(AFields.size()) ? AFields[static_cast<std::size_t>(AIndex)] : std::string();
}

}  // namespace

// ---- Construction ------------------------------------------------------------------------

TGWReportHTMLWriter::TGWReportHTMLWriter(TGWReportWriter& AReportWriter, const std::string& AWKStr,
                                         const std::string& ALeftStr, const std::string& ARightStr,
                                         bool ARptPrintExtraLine)
    : ReportWriter(AReportWriter),
      FileTimestamp(GetTimeStampStr()),
      DatumStr(NowStr()),
      L2LeftStr(ALeftStr),
      L2RightStr(ARightStr),
      PrintExtraLine2(ARptPrintExtraLine),
      WKStr(AWKStr),
      HTMLCssinSeiten(AReportWriter.HTMLCSSinSeiten),
      HTMLColorEven(AReportWriter.HTMLColorEven),
      HTMLSeitenTrennen(AReportWriter.HTMLSeitentrennen),
      UniqueFileNames(AReportWriter.PublishUniqueFileNames),
      HTMLExportUTF8(AReportWriter.HTMLExportUTF8),
      HTMLColorZeile(AReportWriter.HTMLColorZeile),
      FktStr(AReportWriter.ListTitel) {
  HTMLColorFixed = std::any_of(HTMLColorZeile.begin(), HTMLColorZeile.end(), [](bool b) { return b; });
  // The order matters: styles are built from the column lists, and the class names contain each
  // column's place after sorting.
  BuildColumnLists();
  BuildColumnStyles();
  ComputeWidths();
}

void TGWReportHTMLWriter::BuildColumnLists() {
  // Index 0 is the group header line, and 1 to RptLineCount are the report lines. The other tables
  // of columns and classes follow the same numbering.
  for (int k = 0; k <= RptLineCount; ++k) {
    const TRptLabelListe& line = k == 0 ? ReportWriter.HeaderLabelListe : ReportWriter.RptLine(k);
    std::vector<THTMLColumn>& columns = HTMLColumns[static_cast<std::size_t>(k)];
    columns.clear();
    for (int i = 0; i < line.Count(); ++i) {
      if (!line.Label(i).ShowField) continue;
      const std::string caption = k == 0 ? MLText(line.Strings(i)) : line.Strings(i);
      // Keeps the label's address, so the label lists must not change while this object lives. The
      // index i remembers the field's place in the row text: labels at XPos 200 and 50 are printed
      // in the order 50, 200 but still read fields 1 and 0.
      columns.push_back(THTMLColumn{&line.Label(i), caption, i, {}, {}});
    }
    // The sort is stable, so labels with the same XPos keep their order in the list.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const THTMLColumn& a, const THTMLColumn& b) { return a.Label->XPos < b.Label->XPos; });
  }
}

void TGWReportHTMLWriter::BuildColumnStyles() {
  for (int k = 0; k <= RptLineCount; ++k) {
    std::vector<THTMLColumn>& columns = HTMLColumns[static_cast<std::size_t>(k)];
    for (std::size_t j = 0; j < columns.size(); ++j) {
      THTMLColumn& col = columns[j];
      const TRptLabel& label = *col.Label;
      const std::string headerCss = k == 0 ? HeaderCellCss : "";
      if (label.Font) {
        col.CssClass = "c" + std::to_string(k) + std::to_string(j);
        col.CssRule = "." + col.CssClass + " { " + headerCss + FontStyleCss(label.Font->Style()) +
                      ColorCss(label.Font->Color()) + AlignmentCss(label.Format) + "}";
      } else if (k == 0) {
        // A header column needs its own class even without a font, because the background and
        // padding of the cell come from it.
        col.CssClass = "c0" + std::to_string(j);
        col.CssRule = "." + col.CssClass + " { " + headerCss + AlignmentCss(label.Format) + "}";
      } else if (label.Format == 2) {
        col.CssClass = "rb";
      } else if (label.Format == 1) {
        col.CssClass = "ce";
      }
    }
  }
}

void TGWReportHTMLWriter::ComputeWidths() {
  // The lower limit of 1 for font size and zoom, and the fallback for the scale, keep the
  // divisions below from dividing by zero.
  const double fontSize = std::max(1, ReportWriter.DefaultFont->Size());
  const double zoom = std::max(1, ReportWriter.ZoomFaktor);
  const double scale = ReportWriter.ScreenScale > 0 ? ReportWriter.ScreenScale : 1.0;
  // Zoom 100, font size 10 and scale 1 give a factor of 1.0, so a width of 700 becomes 701 pixels.
  // Zoom 200 halves the factor, and the same width becomes 351.
  HTMLZoomFaktor = 100.0 / zoom * 10.0 / fontSize / scale;
  HTMLBreite = static_cast<int>(Trunc(ReportWriter.maxZeilenBreite * HTMLZoomFaktor)) + 1;
  for (int i = 1; i <= RptLineCount; ++i)
    HTMLTableBreite[static_cast<std::size_t>(i - 1)] =
        static_cast<int>(Trunc(ReportWriter.RptLine(i).GetGesamtBreite() * HTMLZoomFaktor)) + 1;
}

// Depends on HTMLZoomFaktor, so the result is meaningful only after ComputeWidths.
int TGWReportHTMLWriter::ScaledWidth(const TRptLabel& ALabel) const {
  return static_cast<int>(Round(ALabel.rgBreite * HTMLZoomFaktor));
}

// Leaves out the zoom factor. The link table sets its column widths unscaled as well, so total and
// columns fit together.
int TGWReportHTMLWriter::HeaderWidthUnscaled() const { return ReportWriter.HeaderLabelListe.GetGesamtBreite(); }

// ---- Files -------------------------------------------------------------------------------

void TGWReportHTMLWriter::SetHTMLDatei(const std::string& ADateiName, bool IsHauptDatei) {
  // The prefix uses the timestamp taken at construction, so all pages of a run share it, as does
  // the style sheet named after the main file.
  HTMLDAteiName = UniqueFileNames ? PrefixDateiName(FileTimestamp, ADateiName) : ADateiName;
  // The main file must be set first, because later pages link to the two names stored here.
  // Clearing the flag makes the next linked page write the style sheet anew.
  if (IsHauptDatei) {
    CSSDateiName = ChangeFileExt(HTMLDAteiName, ".css");
    HTMLMainDAteiName = HTMLDAteiName;
    FCSSDateiGeschrieben = false;
  }
  try {
    HTMLDatei.Open(HTMLDAteiName, HTMLExportUTF8);
  } catch (const Exception&) {
    ShowFehlerMsg(nullptr, MLText("Datei konnte nicht geoeffnet werden:") + " " + HTMLDAteiName);
    // The message box only informs the user; the exception has to go on so that the caller stops
    // writing.
    throw;
  }
}

void TGWReportHTMLWriter::WriteFixedCss(THTMLTextFile& AFile) {
  // The fixed table layout makes browsers follow the given column widths instead of the cell
  // contents, and text that is too long is cut off. The link bar shows only its caption until the
  // pointer is over it, and is left out in print. The class names here are used literally by the
  // print methods, so rename them in both places.
  static const char* const Rules[] = {
      "body { color: #000000; background-color: #ffffff; ",
      "       font: 10pt/1.2 Arial, Helvetica, sans-serif; }",
      "table { table-layout:fixed; border-collapse: collapse; border-spacing: 0px; ",
      "        padding: 0; margin: 0; border: none; }",
      "th { background-color: #ebffeb; color: blue; font-weight: normal;",
      "     border: none; white-space:nowrap; text-align: left;",
      "     padding: 0px 3px 3px 3px; vertical-align: bottom;",
      "     font: 10pt/1.2 Arial, Helvetica, sans-serif; }",
      "td { padding-left: 3px; padding-right: 3px;",
      "     border: none; overflow:hidden; vertical-align: bottom;",
      "     white-space:nowrap; text-align: left;",
      "     font: 10pt/1.2 Arial, Helvetica, sans-serif; }",
      "a:link    { font-weight:bold; color:blue; text-decoration:none; }",
      "a:visited { font-weight:bold; color:purple; text-decoration:none; }",
      "a:focus   { font-weight:bold; color:green; text-decoration:none; }",
      "a:hover   { font-weight:bold; color:green; text-decoration:none; }",
      "a:active  { font-weight:bold; color:green; text-decoration:none; }",
      ".header { background-color: #ebffeb; color: black; padding: 5px 3px 2px 3px; }",
      "#reporttop { background-color: #FFFFE0; font-weight: bold; padding: 0;",
      "             border: none; margin: 0; width: 100%; }",
      "#reporttop td { vertical-align: bottom; }",
      ".ln { font-size: 5pt; }",
      "tr.ev { background-color: #FFFFE0; }",
      "tr.fix { background-color: #E0FFFF; }",
      ".rb { text-align: right; }",
      ".ce { text-align: center; }",
      "#navigation {",
      "    top: 0px; right: 0px; position: fixed; display: block;",
      "    max-height: 95%; overflow-y: auto; overflow-x: hidden;",
      "    margin: 8px; text-align: left; white-space:nowrap;",
      "    background-color: #ebffeb; padding: 5px 18px 5px 5px;",
      "    font: 10pt/1.2 Arial, Helvetica, sans-serif;",
      "    font-weight: bold; text-decoration: none;",
      "    border-radius: 3px 3px 3px 3px;",
      "    box-shadow: 2px 2px 2px #d0d0d0;",
      "    opacity: .9;",
      "      }",
      "#navigation td {padding-top: 0; padding-bottom: 0;}",
      "#navigation table {display: none;}",
      "#navigation:hover table {display: block;}",
      "#navcaption {color: green; }",
      "@media print { #navigation { display:none; } }"};
  for (const char* rule : Rules) AFile.Line(rule);
}

// Columns without a rule of their own are skipped; they are left-aligned or share rb and ce from
// the fixed rules.
void TGWReportHTMLWriter::WriteColumnCss(THTMLTextFile& AFile) {
  for (const std::vector<THTMLColumn>& columns : HTMLColumns)
    for (const THTMLColumn& col : columns)
      if (!col.CssRule.empty()) AFile.Line(col.CssRule);
}

void TGWReportHTMLWriter::WriteStyleSheet() {
  // An unsplit report carries its styles in the page. Split pages do so only with HTMLCssinSeiten,
  // and otherwise share one linked file.
  if (!HTMLSeitenTrennen || HTMLCssinSeiten) {
    HTMLDatei.Line("<style type=\"text/css\">");
    WriteFixedCss(HTMLDatei);
    HTMLDatei.Line("");
    WriteColumnCss(HTMLDatei);
    HTMLDatei.Line("</style>");
    return;
  }
  // Only the bare file name goes into the link, so pages and style sheet have to stay in the same
  // directory.
  HTMLDatei.Line("<link rel=\"stylesheet\" type=\"text/css\" href=\"" + HTMLEscape(ExtractFileName(CSSDateiName)) +
                 "\">");
  if (FCSSDateiGeschrieben) return;
  try {
    CSSDatei.Open(CSSDateiName, HTMLExportUTF8);
  } catch (const Exception&) {
    ShowFehlerMsg(nullptr, MLText("Datei konnte nicht geoeffnet werden:") + " " + CSSDateiName);
    throw;
  }
  WriteFixedCss(CSSDatei);
  CSSDatei.Line("");
  WriteColumnCss(CSSDatei);
  CSSDatei.Close();
  // Set only after Close has succeeded, so a style sheet that failed halfway isn't taken for
  // written.
  FCSSDateiGeschrieben = true;
}

// Leaves the head element open, because each caller adds its own meta lines and title before
// closing it.
void TGWReportHTMLWriter::WriteDocumentHead() {
  HTMLDatei.Line("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">");
  HTMLDatei.Line("<!-- Created with software by Orvanta -->");
  HTMLDatei.Line("<!-- Application: " + GetAppNameVersion() + "  Time: " + NowStr() + " -->");
  HTMLDatei.Line("<html>");
  HTMLDatei.Line("<head>");
}

void TGWReportHTMLWriter::PrintDateiAnfang() {
  WriteDocumentHead();
  // The charset must match what Write puts out, so both depend on HTMLExportUTF8.
  HTMLDatei.Line(std::string("<meta http-equiv=\"content-type\" content=\"text/html; charset=") +
                 (HTMLExportUTF8 ? "utf-8" : "windows-1252") + "\">");
  HTMLDatei.Line("<meta name=\"robots\" content=\"noindex,nofollow\">");
  HTMLDatei.Line("");
  WriteStyleSheet();
  HTMLDatei.Line("");
  HTMLDatei.Line("<title>" + HTMLEscape(WKStr + " - " + FktStr) + "</title>");
  HTMLDatei.Line("</head>");
  HTMLDatei.Line("");
  HTMLDatei.Line("<body>");
  WriteTopBlock();
}

void TGWReportHTMLWriter::WriteTopBlock() {
  HTMLDatei.Line("<div id=reporttop>");
  HTMLDatei.Line("<table width=" + std::to_string(HTMLBreite) + "px style=\"table-layout:auto;\">");
  // The left text is escaped in here, but the right one arrives as markup because the last row
  // places a link there. Callers must escape plain text on the right themselves.
  auto row = [this](const std::string& ALeft, const std::string& ARight, const std::string& ARightAttrs) {
    RowStart(nullptr);
    PrintCell(-1, 0, HTMLEscape(ALeft), "");
    PrintCell(-1, 0, ARight, ARightAttrs);
    RowEnd();
  };
  row(WKStr, HTMLEscape(DatumStr), "class=rb");
  if (PrintExtraLine2) row(L2LeftStr, HTMLEscape(L2RightStr), "class=rb");
  row(FktStr,
      HTMLEscape(MLText("erzeugt von")) + " <a href=\"" + MakerAddress + "\">" + HTMLEscape(MLText(AppReportLabel)) +
          "</a>",
      "class=rb style=\"font-weight:normal; font-size: 7pt;\"");
  HTMLDatei.Line("</table>");
  HTMLDatei.Line("<hr>");
  HTMLDatei.Line("</div>");
  PrintBlankLine();
  HTMLDatei.Line("");
}

// Closes the file as well, so errors from the final flush surface here and any further write
// throws until the next open.
void TGWReportHTMLWriter::PrintDateiEnde() {
  HTMLDatei.Line("</body>");
  HTMLDatei.Line("</html>");
  HTMLDatei.Close();
}

// A delay of 0 forwards the reader at once, so the page needs no styles or top block. The body
// stays open for PrintDateiEnde.
void TGWReportHTMLWriter::PrintAutoLink(const std::string& AFilename) {
  WriteDocumentHead();
  HTMLDatei.Line("<meta name=\"robots\" content=\"noindex,nofollow\">");
  HTMLDatei.Line("<meta http-equiv=\"refresh\" content=\"0; URL=" + HTMLEscape(AFilename) + "\">");
  HTMLDatei.Line("");
  HTMLDatei.Line("<title>" + HTMLEscape(WKStr + " - " + FktStr) + "</title>");
  HTMLDatei.Line("</head>");
  HTMLDatei.Line("");
  HTMLDatei.Line("<body>");
}

// Closes the file without completing the markup; what was written so far stays on disk.
void TGWReportHTMLWriter::AbortPrintout() { HTMLDatei.Abandon(); }

// PrintLinkMarker writes this text and InsertLinkBar searches for it by comparing whole lines, so
// it must remain a single line.
const char* TGWReportHTMLWriter::LinkMarkerLine() { return "<table><tr><td>LLLL</td></tr></table>"; }

// ---- Rows and cells ----------------------------------------------------------------------

void TGWReportHTMLWriter::RowStart(const char* AClass) {
  HTMLDatei.Write(std::string("<tr") + (AClass ? std::string(" class=") + AClass : std::string()) + ">");
}

void TGWReportHTMLWriter::RowEnd() { HTMLDatei.Line("</tr>"); }

// AText is markup already; ALine -1 is a cell of no line. No cell wraps its
// text: the style sheet's td rule keeps every cell on one line, so a cell
// needs no markup of its own for that.
void TGWReportHTMLWriter::PrintCell(int ALine, int ACol, const std::string& AText, const std::string& AExtra) {
  std::string cell = "<td";
  // The check on ACol covers PrintBlankRecord on a line without visible columns. With a line of 0
  // or more, AExtra must not hold a class, or the tag could get two class attributes.
  if (ALine >= 0 && ACol < static_cast<int>(HTMLColumns[static_cast<std::size_t>(ALine)].size())) {
    const std::string& cls = HTMLColumns[static_cast<std::size_t>(ALine)][static_cast<std::size_t>(ACol)].CssClass;
    if (!cls.empty()) cell += " class=" + cls;
  }
  const std::string extra = Trim(AExtra);
  if (!extra.empty()) cell += " " + extra;
  cell += ">";
  // The end tag of the cell is left out, which HTML permits: the next cell or the end of the row
  // closes it.
  HTMLDatei.Write(cell + AText);
}

void TGWReportHTMLWriter::PrintTableStart(int AZNr, bool ActuallyShowheader) {
  const bool withHeader = AZNr >= 1 && ActuallyShowheader && ReportWriter.RptLine(AZNr).HeaderAusgeben;
  // The group header and the heading tables span the full report width, and an extra empty cell
  // fills what the columns leave over. A data table is only as wide as its own line.
  const int width = (AZNr < 1 || withHeader) ? HTMLBreite : HTMLTableBreite[static_cast<std::size_t>(AZNr - 1)];
  HTMLDatei.Line("<table width=" + std::to_string(width) + "px>");
  if (AZNr >= 1)
    for (const THTMLColumn& col : HTMLColumns[static_cast<std::size_t>(AZNr)])
      HTMLDatei.Line("<col width=" + std::to_string(ScaledWidth(*col.Label)) + "px>");
  if (withHeader) {
    HTMLDatei.Line("<thead>");
    RowStart(nullptr);
    for (const THTMLColumn& col : HTMLColumns[static_cast<std::size_t>(AZNr)])
      HTMLDatei.Write("<th" + AlignmentClass(col.Label->Format) + ">" + HTMLEscape(col.Caption) + "</th>");
    HTMLDatei.Write("<th></th>");
    RowEnd();
    HTMLDatei.Line("</thead>");
  }
  HTMLDatei.Line("<tbody>");
  // Row colouring starts afresh in each table.
  tblAnz = 0;
}

void TGWReportHTMLWriter::PrintTableEnd(int /*AZNr*/) {
  HTMLDatei.Line("</tbody>");
  HTMLDatei.Line("</table>");
}

void TGWReportHTMLWriter::PrintHeader(const std::string& AZeile) {
  const std::vector<std::string> fields = SplitRowFields(AZeile);
  PrintTableStart(0, false);
  RowStart(nullptr);
  const std::vector<THTMLColumn>& columns = HTMLColumns[0];
  for (std::size_t j = 0; j < columns.size(); ++j) {
    std::string text = FieldAt(fields, columns[j].Index);
    // Has to run before the text is escaped, because it takes the style characters off the text;
    // otherwise they would be printed.
    const std::string style = StyleAttribute(text);
    // Table 0 is started without col elements, so each cell brings its own width.
    PrintCell(0, static_cast<int>(j), HTMLEscape(text),
              "width=" + std::to_string(ScaledWidth(*columns[j].Label)) + "px " + style);
  }
  HTMLDatei.Line("<td class=\"header\" ></td>");
  RowEnd();
  PrintTableEnd(0);
}

void TGWReportHTMLWriter::PrintRecord(int AZeilenNr, const std::string& AZeile, int AId) {
  ++tblAnz;
  const std::vector<std::string> fields = SplitRowFields(AZeile);
  const char* rowId = nullptr;
  if (HTMLColorEven) {
    // A coloured line resets the counter, so the row after it counts as 1 and stays plain. Two
    // plain lines, a coloured one and two plain ones give: none, ev, fix, none, ev. A negative AId
    // keeps a row out of the fixed colour.
    if (HTMLColorZeile[static_cast<std::size_t>(AZeilenNr - 1)] && AId >= 0) {
      rowId = "fix";
      tblAnz = 0;
    } else if (tblAnz % 2 == 0) {
      rowId = "ev";
    }
  }
  RowStart(rowId);
  const std::vector<THTMLColumn>& columns = HTMLColumns[static_cast<std::size_t>(AZeilenNr)];
  for (std::size_t j = 0; j < columns.size(); ++j) {
    std::string text = FieldAt(fields, columns[j].Index);
    const std::string style = StyleAttribute(text);
    PrintCell(AZeilenNr, static_cast<int>(j), HTMLEscape(text), style);
  }
  RowEnd();
}

// Leaves tblAnz alone, so the alternating colours go on as if the empty row weren't there.
void TGWReportHTMLWriter::PrintBlankRecord(int AZeilenNr) {
  RowStart(nullptr);
  PrintCell(AZeilenNr, 0, "&nbsp;", "");
  RowEnd();
}

// Each log row is a complete table of its own, so it needs no PrintTableStart and doesn't disturb
// the row counter.
void TGWReportHTMLWriter::PrintLog(const std::string& AZeile) {
  std::string text = AZeile;
  const std::string style = StyleAttribute(text);
  HTMLDatei.Write("<table><tr>");
  PrintCell(-1, 0, HTMLEscape(text), style);
  HTMLDatei.Line("</tr></table>");
}

void TGWReportHTMLWriter::PrintBlankLine() { HTMLDatei.Line("<table class=ln><tr><td>&nbsp;</td></tr></table>"); }
void TGWReportHTMLWriter::PrintLine() { HTMLDatei.Line("<hr>"); }
void TGWReportHTMLWriter::PrintLinkMarker() { HTMLDatei.Line(LinkMarkerLine()); }
// The id must equal what PrintLinkLeiste writes after the "#", so both escape the text in the same
// way.
void TGWReportHTMLWriter::PrintAnchor(const std::string& AText) {
  HTMLDatei.Line("<a id=\"" + HTMLEscape(AText) + "\"></a>");
}

// ---- Links -------------------------------------------------------------------------------

void TGWReportHTMLWriter::PrintLinkLeiste(bool IsFileLinks, const std::string& ACaption,
                                          const std::vector<std::string>& ALinkListe,
                                          const std::vector<std::string>& AHeaderListe) {
  HTMLDatei.Line("<div id=\"navigation\"><span id=navcaption>" + HTMLEscape(ACaption) +
                 "</span><table style=\"table-layout:auto;\">");
  // The shorter list sets the count, so a caption without a target is never read.
  const std::size_t count = std::min(ALinkListe.size(), AHeaderListe.size());
  for (std::size_t i = 0; i < count; ++i) {
    // "H21" becomes "#H21" for an anchor in the same page, while a file name is used as it is.
    const std::string target = (IsFileLinks ? "" : "#") + ALinkListe[i];
    HTMLDatei.Line("<tr><td><a href=\"" + HTMLEscape(target) + "\">" + HTMLEscape(AHeaderListe[i]) + "</a></td></tr>");
  }
  HTMLDatei.Line("</table></div>");
}

void TGWReportHTMLWriter::PrintLinkTableStart() {
  // Takes the columns of the group header line, because each record of this table is a header row
  // of the report.
  HTMLDatei.Line("<table width=" + std::to_string(HeaderWidthUnscaled()) +
                 "px style=\"margin-left: 40px; font-weight:bold;\">");
  for (const THTMLColumn& col : HTMLColumns[0])
    HTMLDatei.Line("<col width=" + std::to_string(col.Label->rgBreite) + "px>");
  HTMLDatei.Line("<thead>");
  RowStart(nullptr);
  for (const THTMLColumn& col : HTMLColumns[0])
    HTMLDatei.Write("<th" + AlignmentClass(col.Label->Format) + " style=\"font-weight:bold; font-style: italic\">" +
                    HTMLEscape(col.Caption) + "</th>");
  RowEnd();
  HTMLDatei.Line("</thead>");
  HTMLDatei.Line("<tbody>");
  tblAnz = 0;
}

void TGWReportHTMLWriter::PrintLinkRecord(const std::string& AZeile, const std::string& ALink) {
  ++tblAnz;
  RowStart(HTMLColorEven && tblAnz % 2 == 0 ? "ev" : nullptr);
  const std::vector<std::string> fields = SplitRowFields(AZeile);
  for (const THTMLColumn& col : HTMLColumns[0]) {
    std::string text = FieldAt(fields, col.Index);
    GetStyleFromText(text);
    // Every filled cell links to the same page; an empty one gets no link, as there would be
    // nothing to click.
    const std::string link =
        text.empty() ? std::string() : "<a href=\"" + HTMLEscape(ALink) + "\">" + HTMLEscape(text) + "</a>";
    const std::string align = Trim(AlignmentCss(col.Label->Format));
    PrintCell(-1, 0, link, align.empty() ? "" : "style=\"" + align + "\"");
  }
  RowEnd();
}

void TGWReportHTMLWriter::PrintLinkTableEnd() {
  HTMLDatei.Line("</tbody>");
  HTMLDatei.Line("</table>");
}

void TGWReportHTMLWriter::PrintBackLink() {
  // Pages that carry their own styles get no link back to the main page.
  if (HTMLCssinSeiten) return;
  HTMLDatei.Line("<table width=" + std::to_string(HeaderWidthUnscaled()) + "px style=\"font-weight:bold;\">");
  RowStart(nullptr);
  PrintCell(-1, 0,
            "<a href=\"" + HTMLEscape(ExtractFileName(HTMLMainDAteiName)) + "\">" +
                HTMLEscape(MLText("Zurueck zur Hauptseite")) + "</a>",
            "");
  RowEnd();
  HTMLDatei.Line("</table>");
  PrintBlankLine();
}
