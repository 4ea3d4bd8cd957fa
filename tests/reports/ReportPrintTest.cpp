// The paged renderer on a recording canvas: page breaks, the page header,
// continued sections, pictures and column geometry, checked on what was
// drawn where.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/guiapi/MessageService.h"
#include "platform/guiapi/RecordingCanvas.h"
#include "platform/rtl/Exceptions.h"
#include "reports/GWReportPrintBase.h"
#include "reports/GWReportWriter.h"
#include "tests/support/TempFolder.h"

namespace report_print_test {

namespace {

// A device of 1/10 mm with the margins and page height the test sets.
class TRecordingReportPrint : public TGWReportPrintBase {
public:
  using TGWReportPrintBase::TGWReportPrintBase;
  TRecordingCanvas Rec;
  int PageHeight = 1000;
  int PageWidth = 1900;
  int LayoutWidth = 0;  // set: the widest line definition

  void InitPrinter() override {
    // PrintCanvas points at a member of this object, so the object must stay at its address from
    // here on. Run therefore hands it out through a unique_ptr.
    PrintCanvas = &Rec;
    prORand = prURand = prLRand = prRRand = 100;
    DruckHoehe = PageHeight;
    DruckBreite = PageWidth;
    // The font has to be set before the metrics are read, since the column gap, pen weight and
    // line heights below are derived from them.
    SetPrintFont(DefaultFont());
    const TTextMetric metric = Rec.GetTextMetrics();
    // Rounds a half up: 1.5 * 7 + 0.5 = 11. TGWReportPrint rounds the half to even and gets 10 for
    // the same character width.
    ColW = static_cast<int>(1.5 * metric.AveCharWidth + 0.5);
    // Heights below 16 would give a weight of 0, so 1 is the lower bound.
    Weight = std::max(1, metric.Height / 16);
    DefLineDist = metric.Descent;
    DefLineH = metric.Height + metric.ExternalLeading;
    ReportWriter.HeaderLabelListe.SetPrinterLineHeight(Rec, DefLineH, DefLineDist);
    for (int i = 1; i <= RptLineCount; ++i) ReportWriter.RptLine(i).SetPrinterLineHeight(Rec, DefLineH, DefLineDist);
    LineWFull = WidestLine(metric.AveCharWidth);
    LineWakt = DruckBreite;
    // Needs LineWFull and LineWakt from the lines above. If the user declines a layout that is too
    // wide, EAbort leaves InitPrinter here, before a page is started.
    CheckLineWidth();
    InitCopyRight();
    InitPen();
  }
  void NewPage() override { Rec.StartPage(); }
  // Two separate steps, so a test can call InitPrinter itself, change a setting and then call
  // PrintPages.
  void Print() override {
    InitPrinter();
    PrintPages();
  }
  // Pages count from 1, and 0 means the text was not drawn. A test that expects a page number
  // therefore also fails when the text is missing.
  int PageOf(const std::string& AText) const {
    const TCanvasOp* op = Rec.FindText(AText);
    return op ? op->Page : 0;
  }
};

class ReportPrint : public ::testing::Test {
protected:
  ReportPrint() {
    Writer.ListTitel = "Ergebnisliste";
    Writer.WriteHeaderLabel("Kategorie", true, 0, 600, 0, 15, nullptr);
    Writer.WriteLabel(1, "Name", true, 0, 500, 0, 2, nullptr);
    Writer.WriteLabel(1, "Zeit", true, 500, 200, 2, 23, nullptr);
    Writer.WriteLabel(2, "Posten", true, 100, 300, 0, 30, nullptr);
  }
  std::unique_ptr<TRecordingReportPrint> Run() {
    auto print = std::make_unique<TRecordingReportPrint>(Writer, "OL-Meisterschaft", "", "", false);
    print->Print();
    return print;
  }
  void Rows(int ACount, const std::string& APrefix = "Row") {
    for (int i = 0; i < ACount; ++i) Writer.WriteList(1, APrefix + std::to_string(i) + "\t12:00\t", i);
  }
  // Data rows that fit on the first page under the page header.
  int FirstPageCapacity() {
    // Measures the capacity by printing a separate writer, so the lines of the test's own writer
    // stay untouched. The titles are empty here, so the result fits the tests only while the page
    // header takes the same height with and without them.
    TGWReportWriter probe;
    probe.WriteLabel(1, "Name", true, 0, 500, 0, 2, nullptr);
    // More rows than a page holds. The count below ends at the first row that is not on page 1; it
    // would also end after the last row, because PageOf gives 0 for a text that was not drawn.
    for (int i = 0; i < 200; ++i) probe.WriteList(1, "R" + std::to_string(i) + "\t", i);
    TRecordingReportPrint print(probe, "", "", "", false);
    print.Print();
    int count = 0;
    while (print.PageOf("R" + std::to_string(count)) == 1) ++count;
    return count;
  }
  TGWReportWriter Writer;
};

TEST_F(ReportPrint, OnlyLayoutLinesGiveNoPage) {
  Writer.WriteLeer();
  Writer.WriteStrich();
  Writer.WriteFF();
  Writer.WriteCondFF(3);
  Writer.ResetPageNo();
  Writer.WriteLeer();
  auto print = Run();
  // Not even the page header is drawn, so a page is started only once there is something to put on
  // it.
  EXPECT_TRUE(print->Rec.Ops.empty());
  EXPECT_EQ(print->PagesStarted, 0);
}

TEST_F(ReportPrint, PageHeaderCarriesTitlesCopyrightAndPageNumber) {
  // A global that outlives the test, which is why it is cleared again at the end. It has to be set
  // before Run, and it is printed with a blank on both sides.
  AppReportLabel = "Stelvar 1.0";
  Rows(3);
  auto print = Run();
  const std::vector<std::string> texts = print->Rec.Texts(1);
  for (const char* expected : {"OL-Meisterschaft", "Ergebnisliste", "Seite 1", " Stelvar 1.0 "})
    EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
  const TCanvasOp* date = print->Rec.FindText(print->DatumStr);
  ASSERT_NE(date, nullptr);
  // The date is right-aligned: its start plus its width ends one column gap before the right edge
  // of the line.
  EXPECT_EQ(date->X + print->Rec.TextWidth(print->DatumStr), print->prLRand + print->LineWakt - print->ColW);
  AppReportLabel.clear();
}

TEST_F(ReportPrint, HeaderMovesToTheNextPageWithItsFiveFollowers) {
  const int capacity = FirstPageCapacity();
  ASSERT_GT(capacity, 8);
  // Leaves room for about three rows, too little for the header and five followers. With a
  // capacity of 20, Row0 to Row16 stay on page 1 and H21 opens page 2 together with Sec0.
  Rows(capacity - 3);
  Writer.WriteHeader("H21\t", 1);
  Rows(10, "Sec");
  auto print = Run();
  EXPECT_EQ(print->PageOf("Row" + std::to_string(capacity - 4)), 1);
  EXPECT_EQ(print->PageOf("H21"), 2);
  EXPECT_EQ(print->PageOf("Sec0"), 2);
}

TEST_F(ReportPrint, PageSeparationStartsEveryLaterHeaderOnANewSheet) {
  Writer.SeitenTrennen = true;
  // The blank line puts something in front of the first header, which must still stay on page 1
  // and not cause a break.
  Writer.WriteLeer();
  for (const char* header : {"D10", "H10", "D12"}) {
    Writer.WriteHeader(std::string(header) + "\t", 1);
    Rows(2, header);
  }
  TRecordingReportPrint print(Writer, "", "", "", false);
  print.InitPrinter();
  // InitPrinter of the recording class does not set this field, so the test sets it between the
  // two steps.
  print.prSeitentrennen = true;
  print.PrintPages();
  EXPECT_EQ(print.PageOf("D10"), 1);
  EXPECT_EQ(print.PageOf("H10"), 2);
  EXPECT_EQ(print.PageOf("D12"), 3);
}

// A full first page leaves room for one row and a part of the next: the
// last row printed needed room for itself and the one after it.
struct TCondCase {
  const char* Name;
  const char* Text;  // of the conditional break
  int RowsLeft;      // rows of the full first page left out before the break
  int ExpectedPage;  // of the first row after the break
};

// Combines the writer fixture and its helpers with GoogleTest's parameter interface, which TEST_P
// needs when the fixture is not itself a TestWithParam.
class ConditionalBreak : public ReportPrint, public ::testing::WithParamInterface<TCondCase> {};

TEST_P(ConditionalBreak, BreaksUnlessTheEntriesFit) {
  const int capacity = FirstPageCapacity();
  Rows(capacity - GetParam().RowsLeft);
  // Appended directly to the list because WriteCondFF takes a number, and one case needs a text
  // that is none.
  Writer.ZeilenListe.Append(TReportZeile{ztCondFF, -1, GetParam().Text}, 0);
  Rows(6, "After");
  auto print = Run();
  EXPECT_EQ(print->PageOf("After0"), GetParam().ExpectedPage);
}

// The page has room for RowsLeft + 1 more rows. With 2 left out, three rows fit, so "3" stays and
// "5" breaks; with 1 left out only two fit, so "3" breaks while "x", taken as 1, stays.
INSTANTIATE_TEST_SUITE_P(Cases, ConditionalBreak,
                         ::testing::Values(TCondCase{"ThreeFit", "3", 2, 1}, TCondCase{"ThreeDoNotFit", "3", 1, 2},
                                           TCondCase{"FiveDoNotFit", "5", 2, 2},
                                           TCondCase{"NoNumberCountsAsOne", "x", 1, 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ReportPrint, PageNumberResetStartsANewSheetNumberedOne) {
  Rows(2, "First");
  Writer.ResetPageNo();
  Writer.WriteFF();
  Rows(2, "Second");
  auto print = Run();
  EXPECT_EQ(print->PageOf("First0"), 1);
  EXPECT_EQ(print->PageOf("Second0"), 2);
  EXPECT_NE(print->Rec.FindText("Seite 1", 2), nullptr);
  // The reset and the page break after it together give one new sheet, not two. Both sheets are
  // numbered 1.
  EXPECT_EQ(print->PagesStarted, 2);
}

// In English a page says "Page" and a continued section "(cont.)".
TEST_F(ReportPrint, InEnglishThePageNumberAndTheContinuedSectionSpeakEnglish) {
  TMLTranslator english(nullptr, "", STELVAR_TRANSLATION_TABLE);
  // The language has to be switched before Run, since the page number and the continuation mark
  // are produced while printing.
  english.SetLanguage(3);
  Writer.WriteHeader("H21 (40)\t", 1);
  Rows(FirstPageCapacity() + 5);
  auto print = Run();
  EXPECT_NE(print->Rec.FindText("Page 2", 2), nullptr);
  EXPECT_NE(print->Rec.FindText("(cont.)", 2), nullptr);
  // Searches for parts of words, so a German text is also found inside a longer one such as "Seite
  // 2".
  for (int page : {1, 2})
    for (const std::string& text : print->Rec.Texts(page))
      for (const char* german : {"Seite", "Forts"}) EXPECT_EQ(text.find(german), std::string::npos) << text;
}

TEST_F(ReportPrint, ContinuedSectionRepeatsHeaderInItalicsWithSubHeaders) {
  Writer.SubHeaderAktiv = true;
  // Rows of line definition 2 are taken as sub-headers, so "Posten 31" is repeated below the
  // header on the next page.
  Writer.SubHeaderLabelNr = 2;
  Writer.WriteHeader("\x01H21 (40)\t", 1);
  Writer.WriteList(2, "Posten 31\t", -1);
  Rows(FirstPageCapacity() + 5);
  auto print = Run();
  const TCanvasOp* forts = print->Rec.FindText("(Forts.)", 2);
  ASSERT_NE(forts, nullptr);
  EXPECT_TRUE(forts->Font.Style().Contains(fsItalic));
  const TCanvasOp* again = print->Rec.FindText("H21 (40)", 2);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Font.Style(), (TFontStyles{fsBold, fsItalic})) << "the row's own bold mark stays";
  EXPECT_EQ(forts->Y, again->Y) << "same baseline";
  const TCanvasOp* first = print->Rec.FindText("H21 (40)", 1);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->Font.Style().Contains(fsBold));
  const TCanvasOp* sub = print->Rec.FindText("Posten 31", 2);
  ASSERT_NE(sub, nullptr);
  // Y falls towards the bottom of the page, so the smaller value is the lower line.
  EXPECT_LT(sub->Y, again->Y) << "the sub-header follows the header";
}

TEST_F(ReportPrint, ColumnsUseTheGapAndWidthsOfTheLayout) {
  Writer.WriteList(1, "Muster\t1:02:03\tzuviel\t", 1);
  auto print = Run();
  const TCanvasOp* name = print->Rec.FindText("Muster");
  const TCanvasOp* time = print->Rec.FindText("1:02:03");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(name->Clip.Left, print->prLRand + 0);
  // With a left margin of 100 and a gap of 11, the name is clipped at 589 and the time at 789.
  EXPECT_EQ(name->Clip.Right, print->prLRand + 500 - print->ColW);
  EXPECT_EQ(time->Clip.Right, print->prLRand + 700 - print->ColW);
  EXPECT_EQ(time->X, time->Clip.Right - print->Rec.TextWidth("1:02:03")) << "right-aligned";
  EXPECT_EQ(print->ColW, 11);  // 1.5 average characters of 7 units
  EXPECT_EQ(print->Rec.FindText("zuviel"), nullptr) << "more fields than columns";
}

TEST_F(ReportPrint, PicturesStandAtTheirMillimetrePositions) {
  TTempFolder folder;
  const std::string logo = folder.File("logo.png");
  WriteTestFile(logo, "x");
  Writer.GrafikListe.InsertGrafik(logo, 20, 40, 30, false);
  // A picture whose file does not exist is skipped without an error and draws nothing.
  Writer.GrafikListe.InsertGrafik(folder.File("missing.png"), 1, 1, 1, false);
  Rows(1);
  TRecordingReportPrint print(Writer, "", "", "", false);
  // The canvas needs the picture's size before printing: 300 by 100 gives the ratio of 3 to 1 from
  // which the height follows. The drawn position is measured without adding the left margin.
  print.Rec.Pictures[logo] = TSize{300, 100};
  print.Print();
  std::vector<TCanvasOp> pictures;
  for (const TCanvasOp& op : print.Rec.Ops)
    if (op.Kind == TCanvasOp::opPicture) pictures.push_back(op);
  ASSERT_EQ(pictures.size(), 1u);
  // 30 mm wide, so 10 mm high; the lower edge 40 mm below the top.
  EXPECT_EQ(pictures[0].Clip, (TRect{200, -300, 500, -400}));
}

TEST_F(ReportPrint, TooWideLayoutAsksAndStopsOnNo) {
  // Ends at 700 + 2000 = 2700, beyond the page width of 1900, which triggers the question.
  Writer.WriteLabel(1, "Breit", true, 700, 2000, 0, 5, nullptr);
  Rows(1);
  TScriptedMessageService messages;
  messages.Answers.push_back(mrNo);
  TRecordingReportPrint print(Writer, "", "", "", false);
  EXPECT_THROW(print.Print(), EAbort);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Caption, "Bericht ist zu breit fuer diesen Drucker");
  EXPECT_EQ(messages.Shown[0].Text,
            "Sie sollten den Ausdruck abbrechen und das Berichts-Layout anpassen.\r\nTrotzdem drucken?");
  EXPECT_TRUE(print.Rec.Texts().empty());
}

}  // namespace

}  // namespace report_print_test
