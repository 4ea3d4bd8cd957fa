// The HTML back-end: whole pages compared with golden files, every page
// checked by tidy and xmllint, and the split runs, colours, links and
// escaping that make up the page structure.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <regex>
#include <sstream>

#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "reports/GWReportHTML.h"
#include "reports/GWReportHTMLWriter.h"
#include "reports/GWReportWriter.h"
#include "tests/reports/Golden.h"
#include "tests/reports/OutputTools.h"
#include "tests/support/TempFolder.h"

namespace report_html_test {

namespace {

using rpttest::RunTool;
using rpttest::TToolResult;

// The run's clock in a page, made fixed for comparison.
std::string WithoutClock(const std::string& APage) {
  // The pattern stops at a line end, so a match stays within the one comment that holds the time.
  // Golden files must therefore contain the text "Time: (now) -->" at that place.
  return std::regex_replace(APage, std::regex("Time: [^\r\n]* -->"), "Time: (now) -->");
}

class ReportHtml : public ::testing::Test {
protected:
  // Builds a report with two header columns and one line type. Options that tests change, such as
  // splitting or colours, are set in the test before Run, because Run is what reads them.
  ReportHtml() {
    AppReportLabel = "Stelvar 1.0";
    Writer.ListTitel = "Ergebnisliste";
    Writer.ZoomFaktor = 100;
    Writer.DefaultFont->SetSize(10);
    Writer.HTMLFileNAme = Folder.File("main.htm");
    Writer.HTMLExportUTF8 = true;
    Writer.HTMLColorEven = false;
    Writer.WriteHeaderLabel("Kurz", true, 0, 200, 0, 15, nullptr);
    Writer.WriteHeaderLabel("Kategorie", true, 200, 600, 0, 3, nullptr);
    // Out of screen order, with a hidden column: the page follows the position.
    Writer.WriteLabel(1, "Zeit", true, 600, 200, 2, 23, nullptr);
    Writer.WriteLabel(1, "Name", true, 0, 600, 0, 2, nullptr);
    Writer.WriteLabel(1, "Intern", false, 800, 200, 0, 99, nullptr);
    Writer.ShowRptLabel(1);
    for (int k = 0; k <= 1; ++k) {
      TRptLabelListe& line = k == 0 ? Writer.HeaderLabelListe : Writer.RptLine(1);
      for (int i = 0; i < line.Count(); ++i) {
        line.Label(i).rgBreite = line.Label(i).Breite / 2;
        line.Label(i).rgXPos = line.Label(i).XPos / 2;
      }
    }
    // This is the right edge of the visible columns in pixels: Zeit ends at 600 + 200 = 800 units,
    // halved to 400. The hidden column, which starts at 800, does not count.
    Writer.maxZeilenBreite = 400;
  }
  // AppReportLabel is not a member and outlives the fixture, so it is emptied here to keep this
  // label out of tests that run later in the same program.
  ~ReportHtml() override { AppReportLabel.clear(); }

  // Cells end with a tab and follow the order in which the columns were added, not their screen
  // order: time, name, then "x" for the hidden column. The leading \x01 is the bold mark. Names
  // hold Windows-1252 bytes and an ampersand, so each group also exercises conversion and
  // escaping.
  void Group(const std::string& AShort, const std::string& ALong, int ARows) {
    Writer.WriteHeader("\x01" + AShort + "\t" + ALong + "\t", 1);
    for (int i = 0; i < ARows; ++i)
      Writer.WriteList(1, std::to_string(40 + i) + ":00\tM\xFCller & S\xF6hne " + std::to_string(i) + "\tx\t", i);
  }
  // Builds a new HTML back-end for each call but prints the shared Writer, so a second call prints
  // whatever the buffer still holds. DatumStr is fixed before Print because golden files contain
  // the date.
  void Run() {
    TGWReportHTML html(Writer, "OL-Meisterschaft", "", "", false);
    html.Writer().DatumStr = "So 13.12.2026 12:00";
    html.Print();
  }
  std::string Page(const std::string& AName) { return WithoutClock(ReadTestFile(Folder.File(AName))); }
  // tidy must find no error, and only the warnings that the page markup
  // brings by design (tables without a summary, pixel widths, heading tables
  // with an empty body); no id twice in a page. xmllint must parse every
  // page without a message.
  void ExpectValidPages() {
    const bool tidy = RunTool("command -v tidy").Exit == 0;
    const bool xmllint = RunTool("command -v xmllint").Exit == 0;
    // The skip returns only from this helper. The calling test goes on with its next statement,
    // which is why checks that need no tools are best placed before the call.
    if (!tidy || !xmllint) GTEST_SKIP() << "tidy or xmllint is not installed (scripts/install-deps)";
    // These patterns are searched for anywhere in a line, so tidy's line and column prefix does
    // not matter. A line of output that matches none of them fails the test, so a new kind of
    // warning has to be fixed in the page or added here.
    const std::regex tidyExpected(
        "(lacks \"summary\" attribute|trimming empty <tbody>|"
        "attribute \"width\" has invalid value \"[0-9]+px\")");
    for (int i = 0; i < Writer.UploadFiles.Count(); ++i) {
      const std::string file = Writer.UploadFiles[i];
      // The style sheet is listed for upload with the pages, but the two HTML checkers cannot
      // judge it.
      if (ExtractFileExt(file) == ".css") continue;
      // tidy's exit code: 0 clean, 1 warnings only, 2 errors.
      const TToolResult checked = RunTool("tidy -errors -q '" + file + "'");
      EXPECT_LE(checked.Exit, 1) << file << "\n" << checked.Output;
      std::istringstream tidyLines(checked.Output);
      for (std::string line; std::getline(tidyLines, line);)
        EXPECT_TRUE(std::regex_search(line, tidyExpected)) << file << ": " << line;
      const TToolResult parsed = RunTool("xmllint --html --noout '" + file + "'");
      EXPECT_EQ(parsed.Exit, 0) << file << "\n" << parsed.Output;
      // With --noout the parsed page is not printed, and RunTool merges the error stream into
      // Output, so what remains is messages. The HTML parser can recover from a fault and still
      // exit with 0, hence the separate check for silence.
      EXPECT_EQ(parsed.Output, "") << file;
    }
  }
  TTempFolder Folder;
  TGWReportWriter Writer;
};

TEST_F(ReportHtml, SingleFileWithTablesOfTheLines) {
  // The literal is split after \xFC because the following "f" is a hex digit and would otherwise
  // be read as part of the escape.
  Writer.WriteLog("Vorl\xE4ufige Ergebnisse <ungepr\xFC" "ft>", false, -1);
  Group("H21", "Herren 21 (3)", 3);
  Writer.WriteLeer();
  Writer.WriteStrich();
  Run();
  // Without splitting there is a single page and no separate style sheet in the list.
  ASSERT_EQ(Writer.UploadFiles.Count(), 1);
  EXPECT_EQ(Writer.UploadFiles[0], Folder.File("main.htm"));
  rpttest::ExpectGolden("html-single.htm", Page("main.htm"));
  ExpectValidPages();
}

TEST_F(ReportHtml, ClassPagesForwardFromTheMainPageAndCarryTheLinkBar) {
  Writer.TeilnReportTyp = 1;
  Writer.HTMLSeitentrennen = true;
  // main_0007.htm looks like a section file of an earlier, longer run and has to disappear,
  // although this run only reaches number 3. main_alt.htm shares the prefix but has no four-digit
  // number, so it must survive with its content.
  WriteTestFile(Folder.File("main_0007.htm"), "stale");
  WriteTestFile(Folder.File("main_alt.htm"), "mine");
  Group("D10", "Damen 10 (2)", 2);
  Group("H10", "Herren 10 (12/45)", 2);
  Group("H21", "Herren (Elite)", 2);
  Run();
  // The order matters: the numbered pages come first, then the main page, which is written after
  // them, and the style sheet last.
  const std::vector<std::string> expected{Folder.File("main_0001.htm"), Folder.File("main_0002.htm"),
                                          Folder.File("main_0003.htm"), Folder.File("main.htm"),
                                          Folder.File("main.css")};
  ASSERT_EQ(Writer.UploadFiles.Count(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Writer.UploadFiles[i], expected[static_cast<std::size_t>(i)]);
  rpttest::ExpectGolden("html-class-main.htm", Page("main.htm"));
  rpttest::ExpectGolden("html-class-page2.htm", Page("main_0002.htm"));
  rpttest::ExpectGolden("html-class.css", Page("main.css"));
  for (const char* page : {"main_0001.htm", "main_0003.htm"}) {
    const std::string text = Page(page);
    // A page for one class must link to the others too. "(Elite)" stays in the caption because
    // only a count in brackets is taken off, as in "(12/45)"; CountSuffix below covers the exact
    // rule.
    EXPECT_NE(text.find("<a href=\"main_0003.htm\">Herren (Elite)</a>"), std::string::npos) << page;
    EXPECT_EQ(text.find("LLLL"), std::string::npos) << page;
  }
  EXPECT_FALSE(FileExists(Folder.File("main_0007.htm")));
  EXPECT_EQ(ReadTestFile(Folder.File("main_alt.htm")), "mine");
  ExpectValidPages();
}

TEST_F(ReportHtml, IndexPageListsTheGroupsAndPagesLinkBack) {
  Writer.TeilnReportTyp = 0;
  Writer.HTMLSeitentrennen = true;
  Group("D10", "Damen 10", 1);
  Group("H10", "Herren 10", 1);
  Run();
  // Two group pages, the index page and the style sheet.
  ASSERT_EQ(Writer.UploadFiles.Count(), 4);
  rpttest::ExpectGolden("html-index-main.htm", Page("main.htm"));
  EXPECT_NE(Page("main_0002.htm").find("<a href=\"main.htm\">Zurueck zur Hauptseite</a>"), std::string::npos);
  ExpectValidPages();
}

// In English the pages speak English: the line that names the maker and
// the link back to the main page carry no German word.
TEST_F(ReportHtml, InEnglishThePagesCarryNoGermanWord) {
  // The translator is never passed to the report, yet it changes the language of the pages, so it
  // has to stay alive until Run has returned.
  TMLTranslator english(nullptr, "", STELVAR_TRANSLATION_TABLE);
  english.SetLanguage(3);
  Writer.TeilnReportTyp = 0;
  Writer.HTMLSeitentrennen = true;
  Group("D10", "Damen 10", 1);
  Group("H10", "Herren 10", 1);
  Run();
  const std::string page = Page("main_0002.htm");
  EXPECT_NE(page.find("created by <a href="), std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"main.htm\">Back to the main page</a>"), std::string::npos) << page;
  for (const char* german : {"erzeugt von", "Zurueck zur Hauptseite"}) EXPECT_EQ(page.find(german), std::string::npos) << german;
}

// Every page links the one style sheet, which is written once per output
// and not again for each page or for the index page written last.
TEST_F(ReportHtml, SplitPagesWriteTheStyleSheetOnce) {
  Writer.TeilnReportTyp = 0;
  Writer.HTMLSeitentrennen = true;
  for (int i = 1; i <= 4; ++i) Group("K" + std::to_string(i), "Kategorie " + std::to_string(i), 2);
  const std::string css = Folder.File("main.css");
  // There before the run, so that its writes can be watched.
  WriteTestFile(css, "");
  // Non-blocking, so that the read loop below ends with an error once the queue is empty instead
  // of waiting for ever.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Set up right after the descriptor is known to be valid, so it is closed even when a later
  // ASSERT leaves the test early.
  const TScopeExit closeWatch([watch] { ::close(watch); }, "SplitPagesWriteTheStyleSheetOnce");
  // With the opens watched too, no two events in a row are alike, so the
  // queue does not fold successive writes into one.
  ASSERT_GE(::inotify_add_watch(watch, css.c_str(), IN_OPEN | IN_CLOSE_WRITE), 0);
  // The kernel queues the events during the run, so they can be read afterwards. The watch follows
  // the file itself, not its name: a sheet that was deleted and created anew, or renamed into
  // place, would not be counted as a write here.
  Run();
  int writes = 0;
  // Events are read in place through a cast, so the buffer needs their alignment. Each event is a
  // fixed header followed by len bytes of name, which is also the step of the inner loop.
  alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
    for (char* at = buffer; at < buffer + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
      writes += (reinterpret_cast<inotify_event*>(at)->mask & IN_CLOSE_WRITE) ? 1 : 0;
  // One close after writing stands for one complete write of the sheet. The empty file made above
  // was closed before the watch began and is not counted.
  EXPECT_EQ(writes, 1);
  EXPECT_NE(Page("main.css").find("#navigation"), std::string::npos);
  for (const char* page : {"main.htm", "main_0001.htm", "main_0004.htm"})
    EXPECT_NE(Page(page).find("<link rel=\"stylesheet\" type=\"text/css\" href=\"main.css\">"), std::string::npos)
        << page;
}

TEST_F(ReportHtml, HeadersInARowGetPagesOfTheirOwn) {
  Writer.TeilnReportTyp = 1;
  Writer.HTMLSeitentrennen = true;
  // This header has no rows before the next one follows, and it still has to get page 1. That
  // gives three group pages, the main page and the style sheet.
  Writer.WriteHeader("D10\tDamen 10\t", 1);
  Group("H10", "Herren 10", 1);
  Group("H12", "Herren 12", 1);
  Run();
  ASSERT_EQ(Writer.UploadFiles.Count(), 5);
  EXPECT_NE(Page("main_0001.htm").find(">D10<"), std::string::npos);
  EXPECT_NE(Page("main_0002.htm").find(">H10<"), std::string::npos);
  EXPECT_NE(Page("main_0003.htm").find(">H12<"), std::string::npos);
  ExpectValidPages();
}

// Deepest nesting of tables in a page.
int TableDepth(const std::string& APage) {
  int depth = 0, deepest = 0;
  // Only "<table" raises the depth and only "</table" lowers it; the word elsewhere changes
  // nothing. For "<table><table></table></table>" the depth runs 1, 2, 1, 0 and the result is 2.
  // The step of 5 is the length of "table".
  for (std::size_t at = 0; (at = APage.find("table", at)) != std::string::npos; at += 5) {
    if (at > 0 && APage[at - 1] == '<') deepest = std::max(deepest, ++depth);
    if (at > 1 && APage[at - 1] == '/' && APage[at - 2] == '<') --depth;
  }
  return deepest;
}

TEST_F(ReportHtml, TextAndRulesBetweenRowsNeverNestTables) {
  Writer.WriteList(1, "1	a	", 1);
  Writer.WriteLog("Nachtrag", false, -1);
  Writer.WriteList(1, "2	b	", 2);
  Writer.WriteLeer();
  Writer.WriteList(1, "3	c	", 3);
  Writer.WriteStrich();
  Writer.WriteList(1, "4	d	", 4);
  Run();
  // Depth 1 means that each table was closed before the text, blank line or rule that interrupts
  // the rows, and that a later row opened a new one beside it.
  EXPECT_EQ(TableDepth(Page("main.htm")), 1);
  ExpectValidPages();
}

TEST_F(ReportHtml, RowColoursAlternateAndFixedRowsRestart) {
  Writer.HTMLColorEven = true;
  Writer.HTMLColorZeile[0] = true;
  // A last argument of -1 leaves the row to the alternating colours, while the 7 further down
  // makes that row a fixed one.
  Writer.WriteList(1, "1\ta\t", -1);
  Writer.WriteList(1, "2\tb\t", -1);
  Writer.WriteList(1, "3\tc\t", 7);
  Writer.WriteList(1, "4\td\t", -1);
  Writer.WriteList(1, "5\te\t", -1);
  Run();
  const std::string page = Page("main.htm");
  // The letter is matched in the first cell because Name stands at position 0 on screen, although
  // it is the second cell of the row text. The class group is empty for a plain row.
  const std::regex row("<tr( class=[a-z]+)?><td[^>]*>[a-e]");
  std::vector<std::string> ids;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator(); ++it)
    ids.push_back((*it)[1]);
  // Row 4 is plain again after the fixed row 3. Had row 3 been counted in the alternation, row 4
  // would be "ev" and row 5 plain.
  EXPECT_EQ(ids, (std::vector<std::string>{"", " class=ev", " class=fix", "", " class=ev"}));
}

TEST_F(ReportHtml, BoldMarkBecomesACellStyle) {
  Writer.WriteList(1, "1:00\t\x01Sieger\t", 1);
  Run();
  // The mark itself is gone from the text. Cells are written without a closing tag, so the next
  // cell starts right after the name.
  EXPECT_NE(Page("main.htm").find("<td style=\"font-weight: bold;\">Sieger<td"), std::string::npos);
}

TEST_F(ReportHtml, ReportTextCannotAddMarkup) {
  Writer.WriteList(1, "1:00\t<script>alert(\"x\")</script> & Co\t", 1);
  Run();
  const std::string page = Page("main.htm");
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; Co"), std::string::npos);
}

// A name holding a control character or one of the byte values
// Windows-1252 leaves undefined loses just those bytes, in both encodings,
// and the page still parses.
TEST_F(ReportHtml, BytesHtmlCannotCarryAreLeftOut) {
  for (const bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "utf-8" : "windows-1252");
    Writer.HTMLExportUTF8 = utf8;
    // Both rounds share one Writer, so without this the second page would also carry the rows of
    // the first.
    Writer.ClearReport();
    // Only the control byte goes, not what follows it: after \x1B is dropped, "[1m" remains as
    // ordinary text.
    Writer.WriteList(1, "1:00\tGlocke\x07 Escape\x1B[1m Null\x02\x0B\x0C\x1F Ende\t", 1);
    // At the start of a cell \x01 means bold, but in the middle of the text it is just another
    // control character and is left out.
    Writer.WriteList(1, "2:00\tLeer\x81\x8D\x8F\x90\x9Dstellen \x01mitten\t", 2);
    Run();
    const std::string page = Page("main.htm");
    EXPECT_NE(page.find(">Glocke Escape[1m Null Ende<"), std::string::npos) << page;
    EXPECT_NE(page.find(">Leerstellen mitten<"), std::string::npos) << page;
    ExpectValidPages();
  }
}

TEST_F(ReportHtml, AnsiPagesKeepTheirBytes) {
  Writer.HTMLExportUTF8 = false;
  Writer.WriteList(1, "1:00\tM\xFCller\t", 1);
  Run();
  const std::string page = Page("main.htm");
  EXPECT_NE(page.find("charset=windows-1252"), std::string::npos);
  // The byte FC must arrive unchanged; in a UTF-8 page the same letter would be the two bytes C3
  // BC.
  EXPECT_NE(page.find("M\xFCller"), std::string::npos);
}

TEST_F(ReportHtml, UncreatableFileShowsTheErrorAndRaises) {
  TScriptedMessageService messages;
  // The folder "fehlt" is never created, so opening the page for writing fails.
  Writer.HTMLFileNAme = Folder.File("fehlt/main.htm");
  Writer.WriteList(1, "1\ta\t", 1);
  TGWReportHTML html(Writer, "", "", "", false);
  // Only Print is inside the check, so an exception from the constructor would not pass for the
  // expected one. The user sees exactly one message, and the file that was not written is not
  // listed for upload.
  EXPECT_THROW(html.Print(), Exception);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_NE(messages.Shown[0].Text.find("Datei konnte nicht geoeffnet werden:"), std::string::npos);
  EXPECT_EQ(Writer.UploadFiles.Count(), 0);
}

TEST_F(ReportHtml, EmptyBufferWritesNothing) {
  // The columns from the fixture alone are not content: with no row, header or text line in the
  // buffer, not even an empty page is created.
  Run();
  EXPECT_FALSE(FileExists(Folder.File("main.htm")));
  EXPECT_EQ(Writer.UploadFiles.Count(), 0);
}

// A competition's whole list: 300 runners in 20 classes with every kind of
// cell a page knows (styled, right-aligned, centred, alternating and fixed
// rows, text lines between classes), in each page layout.
struct TListLayout {
  // Becomes part of the test's name, so it may hold only letters and digits.
  const char* Name;
  int ReportTyp;
  bool Split;
};

class FullList : public ReportHtml, public ::testing::WithParamInterface<TListLayout> {
protected:
  FullList() {
    TFont italic;
    italic.SetStyle({fsItalic});
    Writer.WriteLabel(1, "Platz", true, 1000, 100, 1, 1, &italic);
    // The halving in the base constructor ran before this column existed, so its pixel width, half
    // of 100, is set by hand.
    Writer.RptLine(1).Label(Writer.RptLine(1).Count() - 1).rgBreite = 50;
    Writer.HTMLColorEven = true;
    Writer.HTMLColorZeile[0] = true;
    Writer.TeilnReportTyp = GetParam().ReportTyp;
    Writer.HTMLSeitentrennen = GetParam().Split;
  }
  // Writes 20 classes of 15 runners. A bold text line comes before classes 5, 10, 15 and 20, and
  // the first runner of each class is bold.
  void WriteCompetition() {
    for (int c = 1; c <= 20; ++c) {
      if (c % 5 == 0) Writer.WriteLog("\x01Stand nach Klasse " + std::to_string(c), false, -1);
      Writer.WriteHeader("\x01K" + std::to_string(c) + "\tKlasse " + std::to_string(c) + " (15)\t", c);
      for (int r = 1; r <= 15; ++r) {
        // Numbers run on across classes: class 2 starts at 16 and class 20 ends at 300. Those
        // divisible by 50 become fixed rows, six in all; the rest alternate.
        const int runner = (c - 1) * 15 + r;
        const std::string name = (r == 1 ? "\x01" : "") + std::string("Teilnehmer ") + std::to_string(runner);
        Writer.WriteList(1, std::to_string(30 + r) + ":00\t" + name + "\tx\t" + std::to_string(r) + ".\t",
                         runner % 50 == 0 ? runner : -1);
      }
      Writer.WriteLeer();
    }
  }
};

TEST_P(FullList, PagesHaveNoRepeatedIdsAndNoNobr) {
  WriteCompetition();
  Run();
  ASSERT_GT(Writer.UploadFiles.Count(), 0);
  int runners = 0;
  for (int i = 0; i < Writer.UploadFiles.Count(); ++i) {
    const std::string page = ReadTestFile(Writer.UploadFiles[i]);
    EXPECT_EQ(page.find("nobr"), std::string::npos) << Writer.UploadFiles[i];
    // Counts over all files of the run, so a runner who is lost at a page break or printed on two
    // pages changes the total of 300.
    for (std::size_t at = 0; (at = page.find("Teilnehmer ", at)) != std::string::npos; ++at) ++runners;
  }
  EXPECT_EQ(runners, 300);
  // This is also where repeated ids are caught: tidy's complaint about them is not among the
  // expected warnings.
  ExpectValidPages();
}

INSTANTIATE_TEST_SUITE_P(Layouts, FullList,
                         ::testing::Values(TListLayout{"OnePage", 1, false}, TListLayout{"ClassPages", 1, true},
                                           TListLayout{"IndexPages", 0, true}),
                         [](const ::testing::TestParamInfo<TListLayout>& AInfo) { return std::string(AInfo.param.Name); });

struct TStripCase {
  const char* In;
  const char* Out;
};

class CountSuffix : public ::testing::TestWithParam<TStripCase> {};

TEST_P(CountSuffix, IsTakenOffGroupCaptions) { EXPECT_EQ(StripCountSuffix(GetParam().In), GetParam().Out); }

// A count is digits, or digits on both sides of a slash, in brackets at the end, and the blank
// before it goes too. "(12/)" lacks the second number and stays, and a caption that is only a
// count becomes empty.
INSTANTIATE_TEST_SUITE_P(Cases, CountSuffix,
                         ::testing::Values(TStripCase{"H21 (45)", "H21"}, TStripCase{"H21 (12/45)", "H21"},
                                           TStripCase{"Herren (Elite)", "Herren (Elite)"},
                                           TStripCase{"H21 (12/)", "H21 (12/)"}, TStripCase{"(7)", ""},
                                           TStripCase{"", ""}));

}  // namespace

}  // namespace report_html_test
