/*
 * Checks the report writer as a buffer of typed lines, from the write calls through to the plans
 * that a window would draw. The tests write lines into a TGWReportWriter and then read them back
 * from ZeilenListe, ask for their heights, or ask for row and header plans. Where columns matter,
 * AddColumns defines them first and CalcSizes turns them into screen sizes before a height or
 * position is compared. A counting view records what the writer reports about added, dropped and
 * scrolled rows. The row store and the value formatters are also tested directly, without a
 * writer.
 */
#include <gtest/gtest.h>

#include "platform/guiapi/AppService.h"
#include "reports/GWReportWriter.h"
#include "reports/ReportFormat.h"

namespace report_lines_test {

namespace {

// Keeps a running row count the way a window would: SetRowCount overwrites it and RowsDropped
// subtracts from it. Rows therefore agrees with the buffer only if the writer reports both kinds
// of change consistently.
class TCountingView : public TReportView {
public:
  int Rows = 0;
  int Dropped = 0;
  int Scrolls = 0;
  void SetRowCount(int ACount) override { Rows = ACount; }
  void RowsDropped(int ACount) override { Dropped += ACount; Rows -= ACount; }
  void ScrollToLast() override { ++Scrolls; }
};

void AddColumns(TGWReportWriter& AWriter) {
  AWriter.WriteHeaderLabel("Kopf", true, 0, 200, 0, 1, nullptr);
  AWriter.WriteLabel(1, "Name", true, 0, 300, 0, 12, nullptr);
  AWriter.WriteLabel(1, "Zeit", true, 300, 150, 2, 23, nullptr);
}

// Write is a plain function pointer, so the lambdas in the table must not capture anything. Name
// becomes part of the test name and has to be unique and alphanumeric, as GoogleTest requires.
struct TWriteCase {
  const char* Name;
  void (*Write)(TGWReportWriter&);
  int zTyp;
  int IdNr;
  const char* Text;
};

class WriteOperations : public ::testing::TestWithParam<TWriteCase> {};

TEST_P(WriteOperations, AppendTheirLineType) {
  TGWReportWriter writer;
  GetParam().Write(writer);
  ASSERT_EQ(writer.ZeilenListe.Count(), 1);
  const TReportZeile& row = writer.ZeilenListe.Row(0);
  EXPECT_EQ(row.zTyp, GetParam().zTyp);
  EXPECT_EQ(row.IdNr, GetParam().IdNr);
  EXPECT_EQ(row.Zeilentext, GetParam().Text);
}

// A list line's type is 100 plus the number of its line definition, so WriteList(3, ...) gives 103
// and WriteLogFormat gives 101. Lines without a record carry the id -1, and the conditional break
// keeps its count as text, here "12". WriteLogFormat appends a row even for an empty text.
INSTANTIATE_TEST_SUITE_P(
    Lines, WriteOperations,
    ::testing::Values(TWriteCase{"Header", [](TGWReportWriter& w) { w.WriteHeader("h\t", 4); }, 1, 4, "h\t"},
                      TWriteCase{"Log", [](TGWReportWriter& w) { w.WriteLog("frei", false, -1); }, 2, -1, "frei"},
                      TWriteCase{"Leer", [](TGWReportWriter& w) { w.WriteLeer(); }, 3, -1, ""},
                      TWriteCase{"Strich", [](TGWReportWriter& w) { w.WriteStrich(); }, 4, -1, " "},
                      TWriteCase{"FF", [](TGWReportWriter& w) { w.WriteFF(); }, 5, -1, ""},
                      TWriteCase{"CondFF", [](TGWReportWriter& w) { w.WriteCondFF(12); }, 6, -1, "12"},
                      TWriteCase{"PageNo", [](TGWReportWriter& w) { w.ResetPageNo(); }, 7, -1, ""},
                      TWriteCase{"List3", [](TGWReportWriter& w) { w.WriteList(3, "a\t", 9); }, 103, 9, "a\t"},
                      TWriteCase{"LogFormatEmpty", [](TGWReportWriter& w) { w.WriteLogFormat("", false, 2); }, 101, 2,
                                 ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// The view repaints on its own frame timer; a log line pumps no events,
// which would repaint the whole window once per punch.
TEST(LineBuffer, EmptyLogTextAddsNoLineButStillScrolls) {
  TScriptedAppService app;
  TGWReportWriter writer;
  TCountingView view;
  writer.View = &view;
  writer.IsLogWindow = true;
  writer.WriteLog("", true, -1);
  EXPECT_EQ(writer.ZeilenListe.Count(), 0);
  EXPECT_EQ(view.Scrolls, 1);
  EXPECT_EQ(app.ProcessCount, 0);
}

TEST(LineBuffer, FindFirstAndCountSkipLayoutLines) {
  TGWReportWriter writer;
  AddColumns(writer);
  // The ids decide what counts as a record. The search passes over 0 and -1 and stops at the third
  // row with -100; the count of 2 fits the rows with -100 and 5. A type without rows gives an
  // empty text or 0 instead of an error.
  writer.WriteList(1, "null\t", 0);
  writer.WriteList(1, "layout\t", -1);
  writer.WriteList(1, "daten\t", -100);
  writer.WriteList(1, "record\t", 5);
  EXPECT_EQ(writer.FindFirstzTypLine(101), "daten\t");
  EXPECT_EQ(writer.CountzTypRecords(101), 2);
  EXPECT_EQ(writer.FindFirstzTypLine(102), "");
  EXPECT_EQ(writer.FindFirstzTypLine(2), "");
  EXPECT_EQ(writer.CountzTypRecords(106), 0);
}

TEST(LineBuffer, RowHeightsFollowTheLineTypes) {
  TGWReportWriter writer;
  AddColumns(writer);
  writer.ZoomFaktor = 100;
  // Sizes are computed before the first row is written, because the row store is handed a row's
  // height when the row is appended.
  writer.CalcSizes();
  const int lineH = writer.RptLine(1).LineH;
  ASSERT_GT(lineH, 0);
  writer.WriteLog("x", false, -1);
  writer.WriteLeer();
  writer.WriteFF();
  writer.WriteLogFormat("a\tb\t", false, 1);
  writer.WriteList(2, "", 1);
  EXPECT_EQ(writer.CalcRowHeight(0), lineH);
  // A blank line takes half a line, rounded down by the integer division, and a page break takes
  // no height on screen.
  EXPECT_EQ(writer.CalcRowHeight(1), lineH / 2);
  EXPECT_EQ(writer.CalcRowHeight(2), 0);
  EXPECT_EQ(writer.CalcRowHeight(3), lineH);
  EXPECT_EQ(writer.CalcRowHeight(4), 0);  // line definition without columns
  // Indexes outside the buffer, here one past the end and -1, give height 0.
  EXPECT_EQ(writer.CalcRowHeight(5), 0);
  EXPECT_EQ(writer.CalcRowHeight(-1), 0);
  // The top of row 4 is the sum of the rows before it: a full line, a half line, nothing for the
  // page break and another full line.
  EXPECT_EQ(writer.ZeilenListe.RowTop(4), lineH + lineH / 2 + lineH);
}

TEST(LineBuffer, ScreenScalingAndUnitConversions) {
  TGWReportWriter writer;
  writer.ZoomFaktor = 75;
  EXPECT_EQ(writer.ScaleToScreen(10), 8);    // 7.5 to even
  EXPECT_EQ(writer.ScaleToScreen(14), 10);   // 10.5 to even
  // -7.5 goes to its even neighbour -8, so negative values mirror the positive ones.
  EXPECT_EQ(writer.ScaleToScreen(-10), -8);
  // The unit is 1/10 mm at 96 pixels per inch: 254 units are 25.4 mm, one inch. The zoom of 75 set
  // above does not enter into this conversion.
  EXPECT_EQ(writer.GetPixelFromMM(254), 96);
  EXPECT_EQ(writer.GetMMFromPixel(96), 254);
  EXPECT_EQ(writer.GetMMFromPixel(1), 3);   // 2.6458
  EXPECT_EQ(writer.GetPixelFromMM(100), 38);  // 37.79
}

TEST(LogWindow, Row1001DropsTheOldest200) {
  TScriptedAppService app;
  TGWReportWriter writer;
  TCountingView view;
  writer.View = &view;
  writer.IsLogWindow = true;
  writer.ClearReport();
  // ClearReport leaves one row in a log window, so 999 writes bring the buffer to 1000, with the
  // text rN at index N.
  for (int i = 1; i < 1000; ++i) writer.WriteLogFormat("r" + std::to_string(i), true, i);
  EXPECT_EQ(writer.ZeilenListe.Count(), 1000);
  writer.WriteLogFormat("r1000", true, 1000);
  // The row over the limit costs a fifth of it: 1001 - 200 = 801. The first row and r1 to r199 go,
  // which puts r200 at the front.
  EXPECT_EQ(writer.ZeilenListe.Count(), 801);
  EXPECT_EQ(view.Dropped, 200);
  EXPECT_EQ(view.Rows, 801);
  EXPECT_EQ(writer.ZeilenListe.Row(0).Zeilentext, "r200");
  EXPECT_EQ(app.Cursor, crDefault);
}

TEST(LogWindow, LimitOf50000DropsTenThousand) {
  TGWReportWriter writer;
  writer.IsLogWindow = true;
  writer.LogLinesLimit = 50000;
  // Without ClearReport there is no starting row, so this loop writes 50001 rows, one over the
  // limit. Dropping 10000 leaves 40001, and the text "10000" comes first.
  for (int i = 0; i <= 50000; ++i) writer.WriteLogFormat(std::to_string(i), false, i);
  EXPECT_EQ(writer.ZeilenListe.Count(), 40001);
  EXPECT_EQ(writer.ZeilenListe.Row(0).Zeilentext, "10000");
  EXPECT_EQ(writer.GridRowCount(), 40001);
}

// A limit below 5 has no fifth to drop; the log must not grow past it.
TEST(LogWindow, SmallLimitStillBoundsTheLog) {
  TGWReportWriter writer;
  writer.IsLogWindow = true;
  writer.LogLinesLimit = 3;
  for (int i = 0; i < 20; ++i) writer.WriteLogFormat("x", false, i);
  // Integer division makes a fifth of 3 zero. The check fixes just the upper bound and leaves open
  // how many rows are dropped at a time.
  EXPECT_LE(writer.ZeilenListe.Count(), 3);
}

TEST(ReportMode, RowsReachTheViewOnlyAtEndUpdate) {
  TGWReportWriter writer;
  TCountingView view;
  writer.View = &view;
  // The update bracket has to open before ClearReport, so that the clearing is held back from the
  // view together with the new rows.
  writer.BeginUpdate();
  writer.ClearReport();
  writer.WriteList(1, "a", 1);
  writer.WriteList(1, "b", 2);
  EXPECT_EQ(view.Rows, 0);
  writer.EndUpdate();
  // The grid counts two rows more than the two written after ClearReport.
  EXPECT_EQ(view.Rows, 4);
  EXPECT_EQ(writer.GridRowCount(), 4);
}

TEST(RowStore, RowAtFindsRowsByHeightAcrossFrontDrops) {
  TReportRowStore store;
  // Even rows are 10 high and odd rows 15, so the tops run 0, 10, 25, 35, 50. A row owns its top
  // but not its bottom edge: 24 still belongs to row 1, while 25 is row 2.
  for (int i = 0; i < 10; ++i) store.Append({101, i, std::to_string(i)}, 10 + i % 2 * 5);
  EXPECT_EQ(store.RowAt(0), 0);
  EXPECT_EQ(store.RowAt(10), 1);
  EXPECT_EQ(store.RowAt(24), 1);
  EXPECT_EQ(store.RowAt(25), 2);
  EXPECT_EQ(store.RowAt(-1), -1);
  // A position at or below the end gives the row count, not the last row, and a negative one gives
  // -1. Callers have to check both before using the result as an index.
  EXPECT_EQ(store.RowAt(store.TotalHeight()), 10);
  // Dropping renumbers the rest and moves their tops back to 0. The old row 3 is now row 0 with
  // height 15, so position 15 falls on row 1.
  EXPECT_EQ(store.DropFront(3), 3);
  EXPECT_EQ(store.Row(0).IdNr, 3);
  EXPECT_EQ(store.RowTop(0), 0);
  EXPECT_EQ(store.RowAt(15), 1);
  // Seven rows of at least 10 make 70, and the odd rows 3, 5, 7 and 9 add 5 each, which gives 90.
  EXPECT_EQ(store.TotalHeight(), 7 * 10 + 3 * 5 + 0 * 5 + 5);  // rows 3..9
  // Asking for more rows than there are empties the store and returns the number really dropped.
  EXPECT_EQ(store.DropFront(100), 7);
  EXPECT_EQ(store.Count(), 0);
  EXPECT_EQ(store.TotalHeight(), 0);
}

// ---- Value formatters --------------------------------------------------------

struct TFormatCase {
  const char* Name;
  std::string (*Format)();
  const char* Expected;
};

class ValueFormatters : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(ValueFormatters, Text) { EXPECT_EQ(GetParam().Format(), GetParam().Expected); }

// Wraps the expression in a lambda without captures, so it is evaluated when the test runs and
// cannot use local variables. A comma outside parentheses would split the macro argument.
#define FMT(name, expr, expected) TFormatCase{name, []() -> std::string { return expr; }, expected}

INSTANTIATE_TEST_SUITE_P(
    Values, ValueFormatters,
    ::testing::Values(
        FMT("IntNeg", VarToIntStr(Variant(-3), false), ""), FMT("IntNegShow", VarToIntStr(Variant(-3), true), "-3"),
        FMT("IntZero", VarToIntStr(Variant(0), false), ""), FMT("IntZeroShow", VarToIntStr(Variant(0), true), "0"),
        FMT("IntNull", VarToIntStr(Null(), true), ""), FMT("ExPlus", VarToIntStrEx(Variant(5), false, true, true), "+5"),
        FMT("ExZeroPlus", VarToIntStrEx(Variant(0), true, true, true), "0"),
        FMT("ExNoNeg", VarToIntStrEx(Variant(-2), true, false, false), ""),
        FMT("Num", VarToNumStr(Variant(0)), "0"), FMT("NumNull", VarToNumStr(Null()), ""),
        FMT("Two7", VarToTwoDigitStr(Variant(7), false), "07"),
        FMT("Two123Mod", VarToTwoDigitStr(Variant(123), true), "23"),
        FMT("Two123", VarToTwoDigitStr(Variant(123), false), "123"),
        FMT("Two100Mod", VarToTwoDigitStr(Variant(100), true), "00"),
        FMT("TwoNeg", VarToTwoDigitStr(Variant(-1), false), ""),
        FMT("GeldZero", VarToGeldStr(Variant(0.0), false), ""), FMT("GeldZeroShow", VarToGeldStr(Variant(0.0), true), "0,00"),
        FMT("Geld", VarToGeldStr(Variant(12.5), false), "12,50"),
        FMT("GeldCur", VarToGeldStr(Variant(12.5), false, true), "12,50 \x80"),
        FMT("Fixed", VarToFixedStr(Variant(3.14159), 3), "3,142"), FMT("FixedNull", VarToFixedStr(Null(), 2), ""),
        FMT("SexNull", VarToGeschlechtStr(Null()), "B"), FMT("SexM", VarToGeschlechtStr(Variant(true)), "M"),
        FMT("SexF", VarToGeschlechtStr(Variant(false)), "F"),
        FMT("SexText", VarToGeschlechtText(Variant(true)), "M_Male"),
        FMT("XNull", VarToXStr(Null()), "0"), FMT("XTrue", VarToXStr(Variant(true)), "X"),
        FMT("DateZero", VarToDatumStr(Variant(0.0)), ""), FMT("Date", VarToDatumStr(Variant(45000.0)), "15.03.2023"),
        FMT("LocalDate", VarToLocalDateStr(Variant(45000.0)), "15.03.2023"),
        FMT("LocalDateNeg", VarToLocalDateStr(Variant(-1.0)), "")),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

namespace {

class RowPlans : public ::testing::Test {
protected:
  void SetUp() override {
    AddColumns(writer);
    writer.RptLine(1).Label(1).ShowField = true;
    writer.RptLine(1).HeaderAusgeben = true;
    writer.RptLine(3).HeaderAusgeben = true;
    writer.ZoomFaktor = 100;
    writer.CalcSizes();
  }
  TGWReportWriter writer;
};

TEST_F(RowPlans, DataRowCellsTakeStyleMarksOffAndStopAtTheLastColumn) {
  // The literal is split after \x06 because a hex escape swallows the hex digits that follow it,
  // here the 12 of the time. The marks \x01 and \x03 come back as bold and underline, \x06 sets
  // neither, and the third field has no column to go to.
  writer.WriteLogFormat("\x01\x03Sieger\t\x06" "12:00\tzuviel\t", false, 1);
  const TRowPlan plan = writer.PlanRow(0);
  ASSERT_EQ(plan.Kind, TRowPlan::rpColumns);
  ASSERT_EQ(plan.Cells.size(), 2u);
  EXPECT_EQ(plan.Cells[0].Text, "Sieger");
  EXPECT_TRUE(plan.Cells[0].Style.Contains(fsBold));
  EXPECT_TRUE(plan.Cells[0].Style.Contains(fsUnderline));
  EXPECT_EQ(plan.Cells[1].Text, "12:00");
  EXPECT_TRUE(plan.Cells[1].Style.Empty());
  const TRptLabel& zeit = writer.RptLine(1).Label(1);
  EXPECT_EQ(plan.Cells[1].Left, writer.ColW + zeit.rgXPos);
  // The right edge stops one ColW short of the column's full width, which keeps a gap to the next
  // column.
  EXPECT_EQ(plan.Cells[1].Right, plan.Cells[1].Left + zeit.rgBreite - writer.ColW);
  EXPECT_EQ(plan.LineDist, writer.RptLine(1).LineDist);
}

TEST_F(RowPlans, OtherLineTypes) {
  writer.WriteLog("frei", false, -1);
  writer.WriteStrich();
  writer.WriteLeer();
  EXPECT_EQ(writer.PlanRow(0).Kind, TRowPlan::rpFreeText);
  EXPECT_EQ(writer.PlanRow(0).Cells.at(0).Left, writer.ColW);
  EXPECT_EQ(writer.PlanRow(1).Kind, TRowPlan::rpRule);
  EXPECT_EQ(writer.PlanRow(2).Kind, TRowPlan::rpNothing);
  // Only three rows exist, so index 3 is past the end and plans nothing.
  EXPECT_EQ(writer.PlanRow(3).Kind, TRowPlan::rpNothing);
  // A writer without columns and computed sizes plans no cells for free text.
  TGWReportWriter bare;
  bare.WriteLog("frei", false, -1);
  EXPECT_TRUE(bare.PlanRow(0).Cells.empty());
}

TEST_F(RowPlans, HeaderBandsCountLineDefinitionsWithoutShownColumns) {
  const std::vector<THeaderBand> bands = writer.PlanHeader();
  ASSERT_EQ(bands.size(), 2u);
  const int q = writer.DefaultRowHeight / 4;
  EXPECT_EQ(bands[0].Top, q);
  EXPECT_EQ(bands[1].Top, q + writer.DefaultRowHeight);
  EXPECT_EQ(bands[0].Cells.size(), 2u);
  EXPECT_EQ(bands[0].Cells[0].Text, "Name");
  EXPECT_TRUE(bands[1].Cells.empty());
  // A quarter row lies above and below the bands, and the band without cells still takes a full
  // row. With a row height of 20, the tops are 5 and 25 and the header is 50 high.
  EXPECT_EQ(writer.HeaderHeight, 2 * q + 2 * writer.DefaultRowHeight);
}

}  // namespace

}  // namespace report_lines_test
