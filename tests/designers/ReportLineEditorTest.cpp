// The report designer's line strip offscreen: pixel widths from stored
// widths, hiding and showing, series parsing and both series checks, the
// selection by mouse, dragging and sizing columns, and the line commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <memory>

#include "controls/GWEditVariants.h"
#include "designers/GWLayoutControls.h"
#include "designers/GWReportLineEditor.h"
#include "tests/support/QtTestApp.h"

namespace report_line_editor_test {

namespace {

// One column as the tests hand it to the strip. Breite is in tenths of a millimetre, so 126 means
// 12.6 mm, and SerienIndex 0 marks a column outside any series.
struct TCol {
  const char* Name;
  int FeldId;
  int SerienIndex;
  int Breite;
  bool Visible = true;
};

class ReportLineEditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is made, so this comes ahead of
    // Owner.
    EnsureQtTestApp("test_designers");
    Owner = std::make_unique<QWidget>();
    Owner->setProperty("PixelsPerInch", 96);
    ResetLayoutZoom(Owner.get());
    // The pixel widths in the tests are worked out for this scale. If it differs, the assertion
    // ends the set-up and the test body does not run.
    ASSERT_EQ(PixelsPerMM, 4);
  }
  void TearDown() override {
    Strip.reset();
    ResetLayoutZoom(nullptr);
  }

  // Makes a new strip each time, so references to an earlier one or its grid are no longer valid.
  // The line definition comes before the columns and EndInit after the last one. Header and data
  // texts are the name with H or D in front, which lets a test tell the three apart, and the
  // running index comes back from GetColumn as the original index.
  TGWReportLineEditor& Build(const std::vector<TCol>& AColumns, bool AHeader = true,
                             const std::string& ASerien = "") {
    Strip = std::make_unique<TGWReportLineEditor>(Owner.get(), false, true);
    Strip->resize(800, 120);
    Strip->SetLineDef(AHeader, ASerien);
    int index = 0;
    for (const TCol& col : AColumns) {
      Strip->AddColumn(col.Name, std::string("H") + col.Name, std::string("D") + col.Name, index, 0, col.Breite,
                       col.FeldId, col.SerienIndex, col.Visible, 0, nullptr);
      ++index;
    }
    Strip->EndInit();
    return *Strip;
  }

  TGWReportLineColumnGrid& Grid() { return *Strip->ReportLine; }

  // Most mouse tests start here, because the first click on a grid without focus does no more than
  // focus and select. The result says whether the focus really arrived at the grid, and the tests
  // assert it.
  bool FocusGrid() {
    Strip->show();
    QApplication::setActiveWindow(Strip.get());
    Strip->SetFocus();
    QApplication::processEvents();
    return Grid().hasFocus();
  }

  // Row 0 holds the column names and row 1 the headers. The point is worked out at the time of the
  // call, so ask again after columns were moved or resized.
  QPoint CellCentre(int ACol, int ARow) { return Grid().CellRect(ACol, ARow).center(); }

  // Starts at 1 because column 0 is the fixed one. The names come in the grid's current order,
  // hidden columns included.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int col = 1; col < Grid().ColCount(); ++col) names.push_back(Grid().Cell(col, 0));
    return names;
  }

  // AIndex counts from 0 without the fixed column, so index 1 belongs to grid column 2. It must
  // name an existing column: GetColumn writes nothing for others, and the local variables have no
  // starting value.
  int Breite(int AIndex) {
    int org, feld, serie, breite;
    std::string name, header, text;
    bool visible;
    std::uint8_t format;
    const TFont* font;
    Strip->GetColumn(AIndex, org, feld, serie, name, header, text, visible, breite, format, font);
    return breite;
  }

  std::unique_ptr<QWidget> Owner;
  std::unique_ptr<TGWReportLineEditor> Strip;
};

// Grid columns 1 to 4. At 4 pixels per millimetre, 300 gives 120 pixels less one for the grid
// line, so 119, and each 100 gives 39; these widths return in the tests below.
const std::vector<TCol> kSeries = {
    {"Name", 3, 0, 300}, {"Posten 1", 12, 1, 100}, {"Posten 2", 12, 2, 100}, {"Posten 3", 12, 3, 100}};

TEST_F(ReportLineEditorTest, PixelWidthsCarryTheRoundingRestAlongTheLine) {
  // 12.6 mm are 50.4 pixels at 4 per mm: the rest grows by 0.4 a column
  // and pays out a pixel once it passes 1; a hidden column takes no part.
  Build({{"A", 1, 0, 126}, {"B", 2, 0, 126}, {"X", 5, 0, 126, false}, {"C", 3, 0, 126}, {"D", 4, 0, 126}});
  EXPECT_EQ(Grid().ColWidth(0), FixedColWidth);
  EXPECT_EQ(Grid().ColWidth(1), 49);
  EXPECT_EQ(Grid().ColWidth(2), 49);
  EXPECT_EQ(Grid().ColWidth(3), -1);
  EXPECT_EQ(Grid().ColWidth(4), 50);
  EXPECT_EQ(Grid().ColWidth(5), 49);
  // The visible columns count with their grid lines here, the hidden one not at all; the 21 in
  // front stands for the fixed column.
  EXPECT_EQ(Strip->GetLineWidth(), 21 + 50 + 50 + 51 + 50);
  // Read back with the grid line: 50 pixels are 12.5 mm, halves to even.
  EXPECT_EQ(Breite(0), 125);
  // A hidden column has no pixel width to read back, so its stored value returns unrounded.
  EXPECT_EQ(Breite(2), 126);
}

TEST_F(ReportLineEditorTest, HidingKeepsTheWidthWithoutGridLineAndShowingRestoresIt) {
  Build({{"A", 1, 0, 126}, {"B", 2, 0, 0, false}});
  Strip->SetColumnVisible(1, false);
  EXPECT_EQ(Grid().ColWidth(1), -1);
  EXPECT_EQ(Breite(0), 122);  // 49 / 4 x 10 = 122.5, to the even 122
  Strip->SetColumnVisible(1, true);
  // Hiding stored 122, which is 48.8 pixels. The grid line was left out when storing and is taken
  // off again when showing, so the column comes back at 48 pixels instead of 49.
  EXPECT_EQ(Grid().ColWidth(1), 48);  // nearest(48.8) - 1
  Strip->SetColumnVisible(2, true);
  EXPECT_EQ(Grid().ColWidth(2), 49);  // no stored width: 50 - 1
}

// The strip shows the series the printed report makes of the same text: a
// text with one entry that is no number makes no series at all.
TEST_F(ReportLineEditorTest, SeriesTextIsReadAsThePrintedReportReadsIt) {
  // An entry counts once a comma ends it, so the 15 in "12,15" is dropped. A leading comma makes
  // an empty entry, which is no number and so voids the whole text. Blanks around a number and a
  // minus sign are accepted, and an id needs no matching column: the strip has none for 15 or -3.
  const struct {
    const char* Text;
    std::vector<int> Ids;
  } cases[] = {{"12,15,", {12, 15}}, {"12,x,15,", {}}, {"12,15", {12}}, {"", {}},
               {",12,", {}},         {"-3,", {-3}},   {" 12 ,", {12}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    Build(kSeries, true, c.Text);
    std::vector<int> ids;
    for (const TGWSerienSpaltenDef& series : Grid().SerienSpaltenDefs) ids.push_back(series.FeldId);
    EXPECT_EQ(ids, c.Ids);
  }
}

// The base caption is the column name without its number and the blank before it. The columns are
// then named base plus position, so "Posten 1" turns into "Posten1", while a column outside the
// series keeps its name.
TEST_F(ReportLineEditorTest, SeriesColumnsAreNumberedFromTheirBaseCaption) {
  Build(kSeries, true, "12,");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Name", "Posten1", "Posten2", "Posten3"}));
  ASSERT_EQ(Grid().SerienSpaltenDefs.size(), 1u);
  EXPECT_EQ(Grid().SerienSpaltenDefs[0].BaseCaption, "Posten");
  EXPECT_EQ(Strip->GetAnzReihenFelder(12, false), 3);
}

// A hidden column is reported when a later one of its series is still visible. Hiding column 4,
// the last, leaves no gap, and neither does hiding the whole series; with 2 and 3 hidden before a
// visible 4, both are named, joined by a semicolon.
TEST_F(ReportLineEditorTest, HiddenColumnInsideASeriesIsReported) {
  const struct {
    std::vector<int> Hidden;  // grid columns
    std::string Expected;
  } cases[] = {{{3}, "Posten2"}, {{4}, ""}, {{2, 3}, "Posten1;Posten2"}, {{2, 3, 4}, ""}};
  for (const auto& c : cases) {
    Build(kSeries, true, "12,");
    for (int col : c.Hidden) Strip->SetColumnVisible(col, false);
    EXPECT_EQ(Strip->CheckSerienSpaltenAnzeige(), c.Expected);
  }
  // The empty column's series is never checked.
  Build({{"Leer1", 56, 1, 50}, {"Leer2", 56, 2, 50, false}, {"Leer3", 56, 3, 50}}, true, "56,");
  EXPECT_EQ(Strip->CheckSerienSpaltenAnzeige(), "");
}

TEST_F(ReportLineEditorTest, SeriesOutOfOrderIsReportedByItsBaseCaption) {
  Build(kSeries, true, "12,");
  EXPECT_EQ(Strip->CheckSerienSpaltenReihenfolge(), "");
  // Puts "Posten 2" ahead of "Posten 1", so the series indices run 2, 1, 3. The answer names the
  // series, not the column that was moved.
  Strip->MoveColumn(3, 2);
  EXPECT_EQ(Strip->CheckSerienSpaltenReihenfolge(), "Posten");
}

TEST_F(ReportLineEditorTest, GetColumnPastTheEndAnswersFalseAndTouchesNothing) {
  Build(kSeries);
  // Values no column has, so a write on a refused call would show. With four columns the valid
  // indices are 0 to 3; 4 and -1 test both sides of that range.
  int org = -7, feld = -7, serie = -7, breite = -7;
  std::string name = "x", header = "x", text = "x";
  bool visible = false;
  std::uint8_t format = 9;
  const TFont* font = nullptr;
  EXPECT_FALSE(Strip->GetColumn(4, org, feld, serie, name, header, text, visible, breite, format, font));
  EXPECT_FALSE(Strip->GetColumn(-1, org, feld, serie, name, header, text, visible, breite, format, font));
  EXPECT_EQ(org, -7);
  EXPECT_EQ(name, "x");
  ASSERT_TRUE(Strip->GetColumn(3, org, feld, serie, name, header, text, visible, breite, format, font));
  EXPECT_EQ(name, "Posten 3");
  EXPECT_EQ(header, "HPosten 3");
  EXPECT_EQ(text, "DPosten 3");
  EXPECT_EQ(org, 3);
}

TEST_F(ReportLineEditorTest, LineWithoutHeadersLeavesTheHeaderRowEmpty) {
  // Header texts are still handed over with each column, but with headers switched off they do not
  // reach row 1.
  Build(kSeries, false);
  EXPECT_EQ(Grid().Cell(1, 1), "");
  EXPECT_FALSE(Strip->GetHeaderAusgeben());
}

TEST_F(ReportLineEditorTest, ClicksSelectCtrlTogglesAndRightClickOpensTheLayoutMenu) {
  Build(kSeries);
  ASSERT_TRUE(FocusGrid());
  int menus = 0;
  // Counts how often the strip asks for the layout menu. The selection runs 1, then 1 and 3, then
  // 3 alone, then 2 and 3, and the right click on 2 must leave that pair as it is.
  Strip->FOnShowLayoutMenu = [&menus](TGWReportLineEditor*) { ++menus; };
  QTest::mouseClick(&Grid(), Qt::LeftButton, {}, CellCentre(1, 1));
  EXPECT_EQ(Strip->SelectedCount(), 1);
  QTest::mouseClick(&Grid(), Qt::LeftButton, Qt::ControlModifier, CellCentre(3, 1));
  EXPECT_EQ(Strip->SelectedCount(), 2);
  QTest::mouseClick(&Grid(), Qt::LeftButton, Qt::ControlModifier, CellCentre(1, 1));
  EXPECT_EQ(Strip->SelectedCount(), 1);
  EXPECT_TRUE(Grid().IsSelected(3));
  // A right click on a selected column keeps the selection.
  QTest::mouseClick(&Grid(), Qt::LeftButton, Qt::ControlModifier, CellCentre(2, 1));
  QTest::mouseClick(&Grid(), Qt::RightButton, {}, CellCentre(2, 1));
  EXPECT_EQ(Strip->SelectedCount(), 2);
  EXPECT_EQ(menus, 1);
  // On an unselected one it starts a new selection.
  QTest::mouseClick(&Grid(), Qt::RightButton, {}, CellCentre(4, 1));
  EXPECT_EQ(Strip->SelectedCount(), 1);
  EXPECT_TRUE(Grid().LAyoutMenuShowing);
  // Grid column 4 is index 3, as the fixed column is not counted. By the same rule a click on the
  // fixed column gives -1, which callers have to expect.
  EXPECT_EQ(Strip->GetLastColumnIndex(), 3);
  EXPECT_EQ(menus, 2);
  // The fixed column is clicked too, and its index is no column.
  QTest::mouseClick(&Grid(), Qt::RightButton, {}, CellCentre(0, 1));
  EXPECT_EQ(Strip->GetLastColumnIndex(), -1);
}

TEST_F(ReportLineEditorTest, FirstClickOnAnUnfocusedGridOnlyFocusesAndSelects) {
  Build(kSeries);
  Strip->show();
  QApplication::setActiveWindow(Strip.get());
  Grid().clearFocus();
  ASSERT_FALSE(Grid().hasFocus());
  const int before = Grid().ColWidth(1);
  const QRect cell = Grid().CellRect(1, 0);
  // Pressed at the right edge of a cell and dragged 30 pixels, a gesture that could size the
  // column if the grid had the focus. The unchanged width shows that the focusing click starts no
  // drag.
  QTest::mousePress(&Grid(), Qt::LeftButton, {}, QPoint(cell.right(), cell.center().y()));
  QTest::mouseMove(&Grid(), QPoint(cell.right() + 30, cell.center().y()));
  QTest::mouseRelease(&Grid(), Qt::LeftButton, {}, QPoint(cell.right() + 30, cell.center().y()));
  EXPECT_TRUE(Grid().hasFocus());
  EXPECT_EQ(Grid().ColWidth(1), before);
  EXPECT_EQ(Strip->SelectedCount(), 1);
}

TEST_F(ReportLineEditorTest, DraggingTheNameCellMovesTheColumn) {
  Build(kSeries);
  ASSERT_TRUE(FocusGrid());
  std::vector<std::pair<int, int>> moves;
  Strip->SetEditorEvents([&moves](TGWReportLineEditor*, int AFrom, int ATo) { moves.emplace_back(AFrom, ATo); },
                         nullptr);
  // The press has to be on the name row to drag a column. While the button is down the grid holds
  // a target column and a drag header; the move itself is done on release and reported once, with
  // grid columns from 1 to 3.
  QTest::mousePress(&Grid(), Qt::LeftButton, {}, CellCentre(1, 0));
  QTest::mouseMove(&Grid(), CellCentre(2, 0));
  QTest::mouseMove(&Grid(), CellCentre(3, 0));
  EXPECT_EQ(Grid().DragTarget(), 3);
  EXPECT_NE(Grid().ColDragHeader(), nullptr);
  QTest::mouseRelease(&Grid(), Qt::LeftButton, {}, CellCentre(3, 0));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Posten 1", "Posten 2", "Name", "Posten 3"}));
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{1, 3}}));
  EXPECT_EQ(Grid().LastMovePos, -1);
  // The settings travel with the name.
  EXPECT_EQ(Grid().Def(3).FeldId, 3);
  EXPECT_EQ(Grid().ColWidth(3), 119);
}

TEST_F(ReportLineEditorTest, DraggingAColumnEdgeResizesItAndTellsTheDesigner) {
  Build(kSeries);
  ASSERT_TRUE(FocusGrid());
  int sized = 0;
  Strip->SetEditorEvents(nullptr, [&sized](TGWReportLineEditor*) { ++sized; });
  const QRect cell = Grid().CellRect(2, 1);
  // This is the grid line just right of the column, since its 39 pixels end one before it.
  // Pressing there sizes the column to its left.
  const int edge = cell.left() + Grid().ColWidth(2);
  QTest::mousePress(&Grid(), Qt::LeftButton, {}, QPoint(edge, cell.center().y()));
  QTest::mouseMove(&Grid(), QPoint(edge + 40, cell.center().y()));
  QTest::mouseRelease(&Grid(), Qt::LeftButton, {}, QPoint(edge + 40, cell.center().y()));
  EXPECT_EQ(Grid().ColWidth(2), 39 + 40);
  EXPECT_EQ(sized, 1);
  // 79 pixels and the grid line make 80, which is 20 mm or 200 as stored. The designer was told
  // once for the whole drag, not for each mouse move.
  EXPECT_EQ(Breite(1), 200);
  // A user's width outlives a font change of the line.
  TFont big;
  big.SetSize(14);
  Strip->SetDefaultFont(big);
  Strip->AdjustHeight();
  EXPECT_EQ(Grid().ColWidth(2), 79);
}

TEST_F(ReportLineEditorTest, LineCommandsWorkOnTheSelectedColumns) {
  Build(kSeries, true, "12,");
  ASSERT_TRUE(FocusGrid());
  QTest::mouseClick(&Grid(), Qt::LeftButton, {}, CellCentre(2, 1));
  // The order of the clicks matters: both columns are selected, but column 1 is now the last
  // clicked one, and the font query and the width command below take their value from it.
  QTest::mouseClick(&Grid(), Qt::LeftButton, Qt::ControlModifier, CellCentre(1, 1));
  Strip->SetFormatToSelectedColumns(2);
  Strip->SetTextToSelectedColumns("Zeit");
  EXPECT_EQ(Grid().Def(1).Format, 2);
  EXPECT_EQ(Grid().Def(2).Format, 2);
  EXPECT_EQ(Grid().Def(3).Format, 0);
  EXPECT_EQ(Grid().Cell(2, 1), "Zeit");
  // The standard text is the column's own name, here the numbered name that the series gave it.
  Strip->SetStandardTextToSelectedColumns();
  EXPECT_EQ(Grid().Cell(2, 1), "Posten1");
  TFont font;
  font.SetSize(12);
  Strip->SetFontToSelectedColumns(font);
  ASSERT_NE(Grid().Def(1).Font, nullptr);
  EXPECT_EQ(Strip->GetLastClickedColFont().Size(), 12);
  Strip->SetDefaultFontToSelectedColumns();
  // No font of its own means that the column follows the line's default font again.
  EXPECT_EQ(Grid().Def(1).Font, nullptr);
  // The last clicked column (Name, 119 pixels) gives its width.
  Strip->AdjustColWidthsOfSelectedColumns();
  EXPECT_EQ(Grid().ColWidth(2), 119);
  // Column 3 was not selected and keeps its width, although it belongs to the same series as
  // column 2.
  EXPECT_EQ(Grid().ColWidth(3), 39);
}

TEST_F(ReportLineEditorTest, CloneCopiesTheClickedColumnToItsSeries) {
  Build(kSeries, true, "12,");
  ASSERT_TRUE(FocusGrid());
  // The clicked column is the source of the copy, and the font and format commands act on the
  // selection, so the click comes first.
  QTest::mouseClick(&Grid(), Qt::LeftButton, {}, CellCentre(3, 1));
  Grid().SetColWidth(3, 59);
  TFont font;
  font.SetSize(11);
  Strip->SetFontToSelectedColumns(font);
  Strip->SetFormatToSelectedColumns(1);
  Strip->SetColumnVisible(4, false);
  Strip->CloneLastClickedToSerienColumns();
  EXPECT_EQ(Grid().ColWidth(2), 59);
  EXPECT_EQ(Grid().Def(2).Format, 1);
  ASSERT_NE(Grid().Def(2).Font, nullptr);
  EXPECT_EQ(Grid().Def(2).Font->Size(), 11);
  // The hidden column takes the width over in stored form: 59 pixels and the grid line are 60, or
  // 15 mm. It stays hidden, and the column "Name", outside the series, is not touched.
  EXPECT_EQ(Grid().Def(4).Breite, 150);
  EXPECT_EQ(Grid().ColWidth(4), -1);
  EXPECT_EQ(Grid().Def(1).Font, nullptr);
  EXPECT_EQ(Grid().ColWidth(1), 119);
}

TEST_F(ReportLineEditorTest, ScaleLineStretchesVisibleColumnsAndFonts) {
  Build({{"A", 1, 0, 125}, {"B", 2, 0, 125}, {"X", 5, 0, 80, false}});
  ASSERT_EQ(Strip->GetLineWidth(), 121);
  // (221 - 20) / (121 - 20) = 1.99...: 49 pixels become 97.5 -> 98.
  Strip->ScaleLine(221, true);
  EXPECT_EQ(Grid().ColWidth(1), 98);
  EXPECT_EQ(Grid().ColWidth(2), 98);
  EXPECT_EQ(Grid().ColWidth(3), -1);
  ASSERT_NE(Grid().Def(1).Font, nullptr);
  EXPECT_EQ(Grid().Def(1).Font->Size(), 16);
  EXPECT_EQ(Grid().Def(3).Font, nullptr);
  // The first pass falls short by its rounding; the designer's second pass
  // with the same width reaches it.
  EXPECT_EQ(Strip->GetLineWidth(), 21 + 99 + 99);
  // The second factor is 201 / 199, which takes 98 pixels to 98.98 and so to 99. With grid lines
  // that makes 21 + 100 + 100 = 221.
  Strip->ScaleLine(221, false);
  EXPECT_EQ(Strip->GetLineWidth(), 221);
}

TEST_F(ReportLineEditorTest, ColumnsListShowsNamesAndVisibility) {
  Build(kSeries);
  // Grid column 2 is item 1 of the list. A hidden column stays listed without its tick, so the
  // user can bring it back.
  Strip->SetColumnVisible(2, false);
  TGWAdvancedListbox list;
  Strip->FillColumnsList(&list);
  ASSERT_EQ(list.count(), 4);
  EXPECT_EQ(list.item(1)->text().toStdString(), "Posten 1");
  EXPECT_EQ(list.item(1)->checkState(), Qt::Unchecked);
  EXPECT_EQ(list.item(0)->checkState(), Qt::Checked);
}

TEST_F(ReportLineEditorTest, NameTooWideForItsCellShowsInTheHintPanel) {
  // A width of 60 is 24 pixels less the grid line, far too narrow for the long name, while "Name"
  // fits in its 119.
  Build({{"Name", 2, 0, 300}, {"Sehr langer Spaltenname", 3, 0, 60}});
  Strip->show();
  QWidget* hint = Grid().ColHintPanel;
  // The mouse is in row 2, not on the name row: the hint belongs to the whole column.
  QTest::mouseMove(&Grid(), CellCentre(2, 2));
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(static_cast<QLabel*>(hint)->text().toStdString(), "Sehr langer Spaltenname");
  // QRect::bottom() is the last row inside the rectangle, hence the + 1. The panel ends exactly
  // where the name row begins, measured in the strip's coordinates, so it does not cover the
  // names.
  EXPECT_EQ(hint->geometry().bottom() + 1, Grid().mapTo(Strip.get(), Grid().CellRect(2, 0).topLeft()).y());
  QTest::mouseMove(&Grid(), CellCentre(1, 2));
  EXPECT_FALSE(hint->isVisible());
}

TEST_F(ReportLineEditorTest, StripIsDrawnForTheGallery) {
  Build(kSeries, true, "12,");
  ASSERT_TRUE(FocusGrid());
  // Selects a column so that the saved image also shows how a selection is drawn.
  QTest::mouseClick(&Grid(), Qt::LeftButton, {}, CellCentre(2, 1));
  Strip->SetCaption("Zeile 1: Ergebnisse");
  const QString gallery = QStringLiteral(STELVAR_GALLERY_DIR);
  QDir().mkpath(gallery);
  const QPixmap shot = Strip->grab();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(gallery + "/ReportLineEditor.png"));
  // The strip's height follows its grid: a fixed 36 pixels are added to whatever the rows need.
  EXPECT_EQ(Strip->height(), 26 + Grid().GridHeight() + 10);
}

}  // namespace

}  // namespace report_line_editor_test
