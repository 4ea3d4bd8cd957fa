// The report grid and the screen view of the report writer: rows painted
// into images, the log window's scrolling and row limit, the report build's
// placeholder text, and a picture of the running log for the gallery.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <fstream>
#include <sstream>

#include "platform/gui/QtApplication.h"
#include "reports/GWReportWriter.h"
#include "reports/ui/GWReportGrid.h"
#include "reports/ui/ReportScreenView.h"
#include "tests/reports/ReportTestEnv.h"
#include "tests/reports/ui/LogGallery.h"
#include "tests/reports/ui/ReportsUiApp.h"
#include "tests/support/QtTestApp.h"

namespace report_grid_test {

namespace {

// Tests that do without TLogFixture call this first, because Qt cannot construct a widget before
// the application object exists.
void EnsureApp() { EnsureQtTestApp("test_reports_ui"); }

// A writer in log mode shown by a grid, with one line definition of two
// columns (the second right-aligned) shown with its header.
struct TLogFixture : TAppFirst {
  // The columns are defined and the view attached before CalcSizes and ClearReport run.
  // ClearReport leaves one empty line in the buffer, so the first row a test writes has index 1
  // and the record count is one more than the number of writes.
  TLogFixture() {
    Writer.IsLogWindow = true;
    Writer.LogLinesLimit = 1000;
    Writer.ZoomFaktor = 100;
    Writer.WriteLabel(1, "Name", true, 0, 400, 0, 1, nullptr);
    Writer.WriteLabel(1, "Zeit", true, 400, 400, 2, 2, nullptr);
    Writer.ShowRptLabel(1);
    Grid.resize(400, 200);
    View = std::make_unique<TReportScreenView>(Writer, Grid);
    Writer.CalcSizes();
    Writer.ClearReport();
    Writer.BeginUpdate();
    Grid.show();
  }
  // WriteRptColumn counts columns from 1, while Label() on a line definition counts from 0: the
  // name is column 1 here and Label(0) in the colour test.
  std::string Row(const std::string& AName, const std::string& AZeit) const {
    std::string row = Writer.InitRptZeile(1);
    Writer.WriteRptColumn(1, row, AName, 1, 0);
    Writer.WriteRptColumn(1, row, AZeit, 2, 0);
    return row;
  }
  // The row painted alone into an image of the cell's size.
  QImage Paint(int AIndex) const {
    // The height is at least 1 because a QImage without height is null and can be neither painted
    // on nor read, which matters for an index outside the buffer.
    QImage image(400, std::max(Writer.CalcRowHeight(AIndex), 1), QImage::Format_ARGB32);
    // Red shows up whatever PaintRow fails to cover: InkOf counts such a pixel as ink and also
    // sets HasRed.
    image.fill(Qt::red);
    QPainter painter(&image);
    View->PaintRow(painter, AIndex, image.rect());
    return image;
  }

  // The view works on the writer and the grid, so it is declared last and destroyed first.
  TGWReportWriter Writer;
  TGWReportGrid Grid;
  std::unique_ptr<TReportScreenView> View;
};

// An image without ink keeps Left at 10000 and Right at -1, so a width computed from them means
// something only once Dark is known to be above 0.
struct TInk {
  int Dark = 0;        // pixels darker than mid grey
  int Left = 10000;    // leftmost inked column
  int Right = -1;      // rightmost inked column
  int LongestRun = 0;  // longest horizontal run of inked pixels in one row
  bool HasRed = false;
};

// Visits every pixel once, row by row. A run ends at the first pixel without ink and at the end of
// the row: two inked pixels, a gap and one more give a LongestRun of 2.
TInk InkOf(const QImage& AImage) {
  TInk ink;
  for (int y = 0; y < AImage.height(); ++y) {
    int run = 0;
    for (int x = 0; x < AImage.width(); ++x) {
      const QColor c = AImage.pixelColor(x, y);
      // Lightness runs from 0 to 255, so the bound of 160 also takes in softened glyph edges and
      // pure red, which lies near 127.
      const bool inked = c.lightness() < 160;
      if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ink.HasRed = true;
      run = inked ? run + 1 : 0;
      ink.LongestRun = std::max(ink.LongestRun, run);
      if (!inked) continue;
      ++ink.Dark;
      ink.Left = std::min(ink.Left, x);
      ink.Right = std::max(ink.Right, x);
    }
  }
  return ink;
}

// Five rows with the same word are compared by their ink, at indexes 1 to 5. A \x escape in a
// literal swallows every hex digit that follows, so the word after the mark must not begin with a
// digit or a letter from A to F.
TEST(ReportScreenView, StyleMarksChangeTheFontAndAreNotDrawn) {
  TLogFixture f;
  f.Writer.WriteLogFormat(f.Row("Wegener", ""), false, 1);
  f.Writer.WriteLogFormat(f.Row("\x01Wegener", ""), false, 1);
  f.Writer.WriteLogFormat(f.Row("\x03Wegener", ""), false, 1);
  f.Writer.WriteLogFormat(f.Row("\x06Wegener", ""), false, 1);
  f.Writer.WriteLogFormat(f.Row("\x01\x03Wegener", ""), false, 1);
  const TInk plain = InkOf(f.Paint(1));
  const TInk bold = InkOf(f.Paint(2));
  const TInk underline = InkOf(f.Paint(3));
  const TInk marked6 = InkOf(f.Paint(4));
  const TInk both = InkOf(f.Paint(5));
  // Without ink the width used below would be negative and the comparisons would say nothing.
  ASSERT_GT(plain.Dark, 0);
  // Bold must add more than a tenth: with 200 dark pixels in the plain row, 220 are not enough.
  EXPECT_GT(bold.Dark, plain.Dark + plain.Dark / 10);
  // An underline is one long run below the word, whereas letters break up into short ones. For a
  // word 40 pixels wide the underlined row needs a run of at least 30, and the plain row must stay
  // below 20.
  EXPECT_GE(underline.LongestRun, (plain.Right - plain.Left) * 3 / 4);
  EXPECT_LT(plain.LongestRun, (plain.Right - plain.Left) / 2);
  EXPECT_EQ(f.Paint(4), f.Paint(1)) << "a mark without a style is dropped, not drawn";
  EXPECT_EQ(marked6.Dark, plain.Dark);
  EXPECT_GT(both.Dark, underline.Dark);
  EXPECT_GE(both.LongestRun, (plain.Right - plain.Left) * 3 / 4);
}

TEST(ReportScreenView, AlignmentAndColourComeFromTheColumn) {
  TLogFixture f;
  TFont red;
  red.SetColor(clRed);
  red.SetSize(8);
  f.Writer.RptLine(1).Label(0).SetFont(&red);
  f.Writer.CalcSizes();
  // Each row leaves the other column empty, so its ink can come from one column alone. Both rows
  // use line definition 1, which is why the cell edges planned for row 2 also serve to check row
  // 1.
  f.Writer.WriteLogFormat(f.Row("", "12:00"), false, 1);
  f.Writer.WriteLogFormat(f.Row("Rot", ""), false, 1);
  const TRowPlan plan = f.Writer.PlanRow(2);
  ASSERT_EQ(plan.Cells.size(), 2u);
  const TInk right = InkOf(f.Paint(1));
  // The right-aligned column ends one column gap before its right edge.
  EXPECT_GT(right.Left, plan.Cells[1].Left + (plan.Cells[1].Right - plan.Cells[1].Left) / 2);
  EXPECT_LE(right.Right, plan.Cells[1].Right);
  EXPECT_FALSE(right.HasRed);
  const TInk red1 = InkOf(f.Paint(2));
  EXPECT_TRUE(red1.HasRed);
  EXPECT_LT(red1.Left, plan.Cells[0].Left + 10);
}

TEST(ReportScreenView, RowsOutsideTheBufferAndRulesAndEmptyLines) {
  TLogFixture f;
  f.Writer.WriteStrich();
  // The buffer holds only rows 0 and 1 here. An index beyond them must still paint the cell white
  // over the red fill, not leave it untouched.
  const QImage outside = f.Paint(99);
  EXPECT_EQ(InkOf(outside).Dark, 0);
  EXPECT_EQ(outside.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(InkOf(f.Paint(0)).Dark, 0) << "the empty line of ClearReport";
  const QImage rule = f.Paint(1);
  // The rule is looked for on the middle pixel row. Of 400 pixels there, more than 100 but fewer
  // than 400 must be inked, which tells dots from both a blank and a solid line.
  const int mid = rule.height() / 2;
  int inkedOnMid = 0;
  for (int x = 0; x < rule.width(); ++x) inkedOnMid += rule.pixelColor(x, mid).lightness() < 160 ? 1 : 0;
  EXPECT_GT(inkedOnMid, rule.width() / 4) << "a dotted line across the cell";
  EXPECT_LT(inkedOnMid, rule.width()) << "dotted, not solid";
}

TEST(ReportGrid, LogScrollsToTheNewestRowAfterEveryWrite) {
  TLogFixture f;
  TGWReportViewGrid* grid = f.Grid.ViewGrid();
  ASSERT_TRUE(grid->isVisible());
  for (int i = 0; i < 60; ++i) {
    f.Writer.WriteLogFormat(f.Row("Nr " + std::to_string(i), "1"), true, i);
    // The empty line of ClearReport counts too: after the first write, with i at 0, there are 2
    // records.
    ASSERT_EQ(grid->RecordCount(), i + 2);
    const int last = grid->TopRecordIndex() + grid->VisibleRecordCount() - 1;
    ASSERT_EQ(last, grid->RecordCount() - 1) << "after row " << i;
  }
  // Shows that the rows outgrew the grid; if they all fitted, the loop above would pass without
  // any scrolling.
  EXPECT_GT(grid->TopRecordIndex(), 0);
  // The newest rows reach the screen: the grid repaints (once per frame
  // however many lines arrived in it).
  const int paints = grid->PaintCount();
  f.Writer.WriteLogFormat(f.Row("Letzter", "2"), true, 99);
  EXPECT_TRUE(QTest::qWaitFor([&] { return grid->PaintCount() > paints; }));
}

// The scroll bar is brought up to date from the event loop, not on every
// line; once it has been, it stands at the newest row, and a bar moved by
// the user moves the rows with it.
TEST(ReportGrid, ScrollBarFollowsTheLogAndMovesTheRows) {
  TLogFixture f;
  TGWReportViewGrid* grid = f.Grid.ViewGrid();
  QScrollBar* bar = grid->verticalScrollBar();
  for (int i = 0; i < 200; ++i) f.Writer.WriteLogFormat(f.Row("Nr " + std::to_string(i), "1"), true, i);
  // A bar that has not been updated yet stands at 0 with a maximum of 0, so comparing value and
  // maximum alone would end the wait too early.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  EXPECT_EQ(grid->TopRecordIndex() + grid->VisibleRecordCount(), grid->RecordCount());
  bar->setValue(0);
  EXPECT_EQ(grid->TopRecordIndex(), 0);
  // The opposite direction: the rows move at once and the bar follows later. The bar's value is
  // the top of row 50 as RowTop gives it, not the row number.
  grid->SetTopRecordIndex(50);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }));
  EXPECT_EQ(grid->TopRecordIndex(), 50);
  EXPECT_EQ(bar->value(), f.Writer.ZeilenListe.RowTop(50));
}

TEST(ReportGrid, PaintsOnlyTheVisibleRows) {
  TLogFixture f;
  // Under the fixture's limit of 1000 the oldest rows would be dropped and index 2500 would not
  // exist.
  f.Writer.LogLinesLimit = 50000;
  for (int i = 0; i < 5000; ++i) f.Writer.WriteLogFormat(f.Row("Nr " + std::to_string(i), ""), false, i);
  TGWReportViewGrid* grid = f.Grid.ViewGrid();
  grid->SetTopRecordIndex(2500);
  // grab() renders the widget at once, so LastPaintedRows can be read without waiting for the
  // event loop.
  grid->grab();
  EXPECT_GT(grid->LastPaintedRows(), 0);
  EXPECT_LE(grid->LastPaintedRows(), grid->VisibleRecordCount() + 1);
  EXPECT_EQ(grid->TopRecordIndex(), 2500);
}

TEST(ReportGrid, LogLimitDropsTheOldestFifthFromGridAndBuffer) {
  TLogFixture f;
  // 999 writes and the empty line make exactly 1000 rows, which the limit still allows. The next
  // write makes 1001, a fifth of the limit (200 rows) is dropped, and 801 remain. The dropped rows
  // are the empty line and numbers 1 to 199, so number 200 comes first.
  for (int i = 1; i < 1000; ++i) f.Writer.WriteLogFormat(f.Row(std::to_string(i), ""), true, i);
  EXPECT_EQ(f.Grid.ViewGrid()->RecordCount(), 1000);
  f.Writer.WriteLogFormat(f.Row("1000", ""), true, 1000);
  EXPECT_EQ(f.Grid.ViewGrid()->RecordCount(), 801);
  EXPECT_EQ(f.Writer.ZeilenListe.Count(), 801);
  const TReportZeile& first = f.Writer.ZeilenListe.Row(0);
  EXPECT_EQ(first.IdNr, 200);
  const int last = f.Grid.ViewGrid()->TopRecordIndex() + f.Grid.ViewGrid()->VisibleRecordCount() - 1;
  EXPECT_EQ(last, 800);
}

// The writer stays out of log mode here, so its rows reach the grid at EndUpdate and not with each
// write. Until then the text label stands in place of the rows.
TEST(ReportGrid, ReportBuildShowsTheCaptionUntilEndUpdate) {
  EnsureApp();
  TGWReportWriter writer;
  writer.WriteLabel(1, "Name", true, 0, 400, 0, 1, nullptr);
  TGWReportGrid grid;
  TReportScreenView view(writer, grid);
  grid.SetCaption("Aktualisiere...");
  grid.show();
  writer.BeginUpdate();
  EXPECT_FALSE(grid.ViewGrid()->isVisible());
  EXPECT_TRUE(grid.TextLabel()->isVisible());
  EXPECT_EQ(grid.TextLabel()->text(), "Aktualisiere...");
  writer.CalcSizes();
  writer.ClearReport();
  writer.WriteList(1, "Huber\t", 1);
  EXPECT_EQ(grid.ViewGrid()->RecordCount(), 0) << "a report hands its rows over only at the end";
  writer.EndUpdate();
  EXPECT_TRUE(grid.ViewGrid()->isVisible());
  EXPECT_FALSE(grid.TextLabel()->isVisible());
  EXPECT_EQ(grid.ViewGrid()->RecordCount(), 3);
  // A new caption after the build changes the label's text but must not bring the label back over
  // the rows.
  grid.SetCaption("Treffen Sie Ihre Auswahl...");
  EXPECT_EQ(grid.TextLabel()->text(), "Treffen Sie Ihre Auswahl...");
  EXPECT_FALSE(grid.TextLabel()->isVisible());
}

TEST(ReportGrid, HeaderShowsTheCaptionsInBlueAndFollowsSidewaysScrolling) {
  TLogFixture f;
  TGWReportHeader* header = f.Grid.Header();
  EXPECT_EQ(header->height(), f.Writer.HeaderHeight);
  ASSERT_GT(header->height(), 0);
  const QImage picture = header->grab().toImage();
  bool blue = false;
  for (int y = 0; y < picture.height() && !blue; ++y)
    for (int x = 0; x < picture.width() && !blue; ++x) {
      const QColor c = picture.pixelColor(x, y);
      blue = c.blue() > 200 && c.red() < 100 && c.green() < 100;
    }
  EXPECT_TRUE(blue);
  EXPECT_EQ(picture.pixelColor(1, 1), QColor(0xFF, 0xFF, 0xC0));
  // At 120 pixels the columns no longer fit, so the horizontal bar gets a range; without one,
  // setValue(40) would be clamped to 0 and no signal would come. The counter is connected after
  // the resize, so it sees only the scroll.
  f.Grid.resize(120, 200);
  int repaints = 0;
  QObject::connect(f.Grid.ViewGrid(), &TGWReportViewGrid::HorizontalScrolled, [&] { ++repaints; });
  f.Grid.ViewGrid()->horizontalScrollBar()->setValue(40);
  EXPECT_EQ(repaints, 1);
}

// Binary mode keeps the layout's bytes and line ends as they are. A file that cannot be opened
// yields an empty string, which the caller has to check.
std::string ReadText(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The running log with its factory layout and a few hundred punches, as a
// picture under gallery/ for people to look at.
TEST(ReportGridGallery, RunningLogWithFactoryLayout) {
  EnsureApp();
  rpttest::TReportTestEnv env;
  const std::string factory = ReadText(std::string(STELVAR_DEFAULT_LAYOUTS) + "L006040001.gwrpt");
  ASSERT_FALSE(factory.empty());
  // The layout is copied into the test environment's own folder, and the writer then reads that
  // copy.
  env.WriteFactory("L006040001.gwrpt", factory);
  TGWReportWriter writer;
  writer.SetReportId(6040001);
  ASSERT_TRUE(writer.ReadFromFile(env.DefaultVerz() + "L006040001.gwrpt", -1, true)) << writer.DamageText;
  writer.IsLogWindow = true;
  writer.LogLinesLimit = 50000;
  TGWReportGrid grid;
  grid.resize(900, 520);
  TReportScreenView view(writer, grid);
  writer.CalcSizes();
  writer.ClearReport();
  writer.BeginUpdate();
  grid.show();
  rpttest::WriteGalleryPunches(writer, 300);
  QScrollBar* bar = grid.ViewGrid()->verticalScrollBar();
  // The bar is updated from the event loop, so the picture waits until it has settled at the end.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  const QImage picture = grid.grab().toImage();
  // 300 punches and the empty line of ClearReport.
  EXPECT_EQ(grid.ViewGrid()->TopRecordIndex() + grid.ViewGrid()->VisibleRecordCount(), 301);
  EXPECT_TRUE(rpttest::SaveGalleryPicture(picture, "report-log-window.png"));
}

}  // namespace

}  // namespace report_grid_test
