// The selection grid's filter as the user works it: the panel's lines read
// through the columns' filter editors, bad input refused without losing the
// filter in force, the bar and bold headers that show the filter, and the
// selection of rows the filter hides.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "ControlsTestApp.h"
#include "controls/GWAuswahlFilter.h"
#include "controls/GWButtons.h"
#include "foundation/WKZeit.h"
#include "tests/platform/db/MemDataSet.h"

namespace auswahl_filter_test {

namespace {

// The two edit families share no hint-panel accessor here, so the input is tried as each class in
// turn. qobject_cast gives nullptr for the wrong class, and an input of neither class leaves panel
// null and reads as "no error shown".
bool ErrorShown(QLineEdit* AInput) {
  TGWFehlerHintPanel* panel = nullptr;
  if (auto* grid = qobject_cast<TGWDXCustomEdit*>(AInput)) panel = grid->FehlerHintPanel();
  if (auto* edit = qobject_cast<TGWCustomEdit*>(AInput)) panel = edit->FehlerHintPanel();
  return panel && panel->IsFehler;
}

// Base classes are constructed before the members of the derived struct. Deriving from this one
// puts the application in place before the fixture's Grid member is built, because a QWidget needs
// a running QApplication.
struct TAppFirst {
  TAppFirst() { EnsureControlsApp(); }
};

// Six runners: number, name and run time; runner 4 has no time, runner 6
// no name.
struct TFilterFixture : TAppFirst {
  // Records go in by ascending Id from 1, so the record in row r has Id r + 1. ShownIds() and
  // SelectedIds() rely on that. Times are in hundredths of a second: 1:02:03 is 3723 seconds,
  // stored as 372300.
  TFilterFixture() : Data(nullptr, {{"Id", ftInteger}, {"Name", ftString, 20}, {"Zeit", ftInteger}}) {
    Data.Open();
    Data.AppendRecord({1, "Anna", 3000});        // 0:30
    Data.AppendRecord({2, "Bert", 4500});        // 0:45
    Data.AppendRecord({3, "anna", 6000});        // 1:00
    Data.AppendRecord({4, "Carl", WKZeitNull});  // no time
    Data.AppendRecord({5, "Dora", 372300});      // 1:02:03
    Data.AppendRecord({6, Variant::Null(), 7000});
    Grid.View()->SetDataSet(&Data, {{"Id", "Nr.", 0, 60, true, ceInteger},
                                    {"Name", "Name"},
                                    {"Zeit", "Zeit", 0, 80, true, ceWKZeit}});
    Grid.resize(600, 400);
    Grid.show();
    Grid.ShowFilterPanel(true);
  }
  // Takes the data set away from the view while both still exist; the members are destroyed only
  // after this body has run.
  ~TFilterFixture() { Grid.View()->SetDataSet(nullptr, {}); }

  // AColumn must be a column of the fixture (0 to 2), because the result of LineFor() is
  // dereferenced unchecked.
  TGWAuswahlFilterPanel::TLine& Line(int AColumn) { return *Grid.FilterPanel()->LineFor(AColumn); }
  // Writes the operator and all three inputs, so text left from an earlier case is overwritten
  // with "" where an argument is omitted. An empty AOperator takes the line out of the filter.
  // Callers that want the input to take effect call Apply() afterwards.
  void Fill(int AColumn, std::optional<TGWFilterOperator> AOperator, const char* AFrom, const char* ATo = "",
            const char* AList = "") {
    TGWAuswahlFilterPanel::TLine& line = Line(AColumn);
    line.ChooseOperator(AOperator);
    line.From->setText(AFrom);
    line.To->setText(ATo);
    line.List->setText(AList);
  }
  // Collects the Ids of the rows left visible, taking row + 1 as the Id instead of reading the
  // cell.
  std::vector<int> ShownIds() {
    std::vector<int> ids;
    for (int row = 0; row < View().RecordCount(); ++row)
      if (!View().isRowHidden(row)) ids.push_back(row + 1);
    return ids;
  }
  // Keeps the order in which SelectedRows() returns the rows, so the comparisons in the tests
  // check that order too.
  std::vector<int> SelectedIds() {
    std::vector<int> ids;
    for (int row : View().SelectedRows()) ids.push_back(row + 1);
    return ids;
  }
  // visualRect() answers in viewport coordinates, so the click has to go to the viewport and not
  // to the view itself.
  void Click(int ARow) {
    const QRect cell = View().visualRect(View().model()->index(ARow, 0));
    QTest::mouseClick(View().viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  }
  TGWAuswahlView& View() { return *Grid.View(); }

  // Declared before Grid, so it is built first and destroyed last.
  TMemDataSet Data;
  TGWAuswahlGrid Grid;
};

TEST(AuswahlFilter, TimeColumnsShowTimesAndNoTimeIsBlank) {
  TFilterFixture f;
  EXPECT_EQ(f.View().CellText(4, 2).toStdString(), "1:02:03");
  EXPECT_EQ(f.View().CellText(3, 2), "");
  // A missing time has no number at all, so it can't slip into a comparison as a very small or
  // very large value.
  EXPECT_FALSE(f.View().CellNumber(3, 2).has_value());
  EXPECT_EQ(f.View().CellNumber(1, 2), 4500);
  EXPECT_EQ(f.Grid.FilterPanel()->LineCount(), 3u);
}

TEST(AuswahlFilter, PanelLinesFilterThroughTheColumnsEditors) {
  struct TCase {
    int Column;
    TGWFilterOperator Op;
    const char* From;
    const char* To;
    const char* List;
    std::vector<int> Shown;
  };
  // Some rows carry a rule of their own. Bounds 5 and 2 are taken in either order, so "not
  // between" drops 2 to 5 and leaves 1 and 6. The empty entry in "1; 3;;6" is skipped. "ANNA"
  // finds runners 1 and 3 because case is ignored. Runner 6 has no name and fails "less than C",
  // just as runner 4 without a time fails "at most 0:45".
  const TCase cases[] = {
      {0, foGreater, "4", "", "", {5, 6}},
      {0, foNotBetween, "5", "2", "", {1, 6}},
      {0, foInList, "", "", "1; 3;;6", {1, 3, 6}},
      {1, foEqual, "ANNA", "", "", {1, 3}},
      {1, foLess, "C", "", "", {1, 2, 3}},
      {1, foBlanks, "", "", "", {6}},
      {1, foNotInList, "", "", "anna;dora", {2, 4}},
      {2, foBetween, "0:45", "1:00", "", {2, 3}},
      {2, foLessEqual, " 0:45 ", "", "", {1, 2}},
      {2, foBlanks, "", "", "", {4}},
      {2, foNonBlanks, "", "", "", {1, 2, 3, 5, 6}},
      {2, foInList, "", "", "0:30; 1:02:03", {1, 5}},
  };
  TFilterFixture f;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Column) + " " + FilterOperatorText(c.Op).toStdString());
    // Lines of different columns combine, so the previous case has to be cleared or its column
    // would narrow this result as well.
    f.Grid.FilterPanel()->Clear();
    f.Fill(c.Column, c.Op, c.From, c.To, c.List);
    EXPECT_TRUE(f.Grid.FilterPanel()->Apply());
    EXPECT_EQ(f.ShownIds(), c.Shown);
    // The condition must also be on record for its column, not just visible in its effect on the
    // rows.
    ASSERT_NE(f.View().ColumnFilter(c.Column), nullptr);
  }
}

TEST(AuswahlFilter, LinesCombineAndClearShowsEverythingAgain) {
  TFilterFixture f;
  f.Fill(0, foLessEqual, "5");
  f.Fill(2, foGreaterEqual, "0:45");
  ASSERT_TRUE(f.Grid.FilterPanel()->Apply());
  // Number up to 5 leaves runners 1 to 5; a time from 0:45 (4500) then drops runner 1 with 3000
  // and runner 4 without a time. Runner 6 has a matching time but fails on the number.
  EXPECT_EQ(f.ShownIds(), (std::vector<int>{2, 3, 5}));
  EXPECT_EQ(f.View().Filters().size(), 2u);
  EXPECT_EQ(f.View().model()->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().bold(), true);
  // An invalid QVariant means the model sets no font of its own, so an unfiltered column keeps the
  // header's normal one.
  EXPECT_FALSE(f.View().model()->headerData(1, Qt::Horizontal, Qt::FontRole).isValid());
  // No Apply() follows: Clear() itself has to lift the conditions in the view and empty the lines.
  f.Grid.FilterPanel()->Clear();
  EXPECT_EQ(f.ShownIds(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(f.View().Filters().empty());
  EXPECT_FALSE(f.Line(0).ChosenOperator().has_value());
  EXPECT_EQ(f.Line(0).From->text(), "");
  EXPECT_FALSE(f.View().model()->headerData(0, Qt::Horizontal, Qt::FontRole).isValid());
}

TEST(AuswahlFilter, BadInputIsRefusedAndTheFilterInForceStays) {
  struct TCase {
    const char* Name;
    int Column;
    TGWFilterOperator Op;
    const char* From;
    const char* List;
    // Tells which input of the line must carry the error: List when true, otherwise From.
    bool ErrorAtList;
  };
  // One bad entry refuses the whole list, so "1; x; 3" must not filter by 1 and 3. A list of
  // separators and blanks counts as empty, and so does a text of spaces. 99999999999 is all digits
  // but exceeds 2147483647.
  const TCase cases[] = {
      {"empty number", 0, foEqual, "", "", false},
      {"number beyond 32 bits", 0, foEqual, "99999999999", "", false},
      {"no time", 2, foEqual, "zehn", "", false},
      {"empty time", 2, foGreater, "", "", false},
      {"empty text", 1, foEqual, "  ", "", false},
      {"bad list entry", 0, foInList, "", "1; x; 3", true},
      {"bad time in list", 2, foNotInList, "", "0:30; 1x", true},
      {"empty list", 1, foInList, "", " ; ", true},
  };
  TFilterFixture f;
  // The filter in force for the whole loop: numbers below 4, which shows runners 1, 2 and 3.
  f.Fill(0, foLess, "4");
  ASSERT_TRUE(f.Grid.FilterPanel()->Apply());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    f.Fill(c.Column, c.Op, c.From, "", c.List);
    // Starts as true so that an Apply() that throws before the assignment also fails the check
    // after it.
    bool applied = true;
    EXPECT_NO_THROW(applied = f.Grid.FilterPanel()->Apply());
    EXPECT_FALSE(applied);
    EXPECT_EQ(f.ShownIds(), (std::vector<int>{1, 2, 3})) << "the filter in force is kept";
    ASSERT_NE(f.View().ColumnFilter(0), nullptr);
    EXPECT_EQ(f.View().ColumnFilter(0)->Operator, foLess);
    QLineEdit* faulty = c.ErrorAtList ? f.Line(c.Column).List : f.Line(c.Column).From;
    EXPECT_TRUE(ErrorShown(faulty)) << "the faulty input says what is wrong";
    // Puts the panel back to the state of the filter in force: column 0 reads "less than 4" again,
    // any other column loses its operator. Otherwise the next case would meet this case's error as
    // well as its own.
    f.Fill(c.Column, c.Column == 0 ? std::optional(foLess) : std::nullopt, c.Column == 0 ? "4" : "");
  }
}

TEST(AuswahlFilter, BarAndPanelFollowTheFilterSetByCode) {
  TFilterFixture f;
  EXPECT_TRUE(f.Grid.FilterBar()->isHidden());
  // Set on the view, past the panel, with column 2 first. The bar names the conditions in this
  // order, not in column order, and shows 3000 and 6000 as 0:30 and 1:00.
  f.View().SetFilters({{2, foBetween, {3000, 6000}}, {1, foInList, {}, {"Anna", "Bert"}}});
  EXPECT_FALSE(f.Grid.FilterBar()->isHidden());
  EXPECT_EQ(f.Grid.FilterBar()->Text()->text().toStdString(),
            "Filter: Zeit zwischen 0:30 und 1:00 und Name in Liste (Anna; Bert)");
  EXPECT_EQ(f.Line(2).ChosenOperator(), foBetween);
  EXPECT_EQ(f.Line(2).From->text().toStdString(), "0:30");
  EXPECT_EQ(f.Line(2).To->text().toStdString(), "1:00");
  EXPECT_EQ(f.Line(1).List->text().toStdString(), "Anna; Bert");
  // isHidden() reads the widget's own hide state, so the result doesn't depend on whether its
  // parents are on screen. A list operator swaps the From input for the List input.
  EXPECT_FALSE(f.Line(1).List->isHidden());
  EXPECT_TRUE(f.Line(1).From->isHidden());
  QTest::mouseClick(f.Grid.FilterBar()->ClearButton(), Qt::LeftButton);
  EXPECT_TRUE(f.View().Filters().empty());
  EXPECT_TRUE(f.Grid.FilterBar()->isHidden());
  EXPECT_FALSE(f.Line(2).ChosenOperator().has_value());
}

TEST(AuswahlFilter, EnterInALineAppliesAndTheHeaderMenuOpensAndClears) {
  TFilterFixture f;
  // The panel starts out open in the fixture; it is closed here so that the menu action has
  // something to open.
  f.Grid.ShowFilterPanel(false);
  const QList<QAction*> actions = f.Grid.HeaderMenu()->actions();
  // Asserted because the actions are used by position below: 0 opens the panel, 1 clears the
  // filter.
  ASSERT_EQ(actions.size(), 2);
  actions[0]->trigger();
  EXPECT_FALSE(f.Grid.FilterPanel()->isHidden());
  f.Line(0).ChooseOperator(foEqual);
  f.Line(0).From->setFocus();
  QTest::keyClicks(f.Line(0).From, "2");
  // Return in the input must apply the line without a button or a direct call of Apply().
  QTest::keyClick(f.Line(0).From, Qt::Key_Return);
  EXPECT_EQ(f.ShownIds(), (std::vector<int>{2}));
  actions[1]->trigger();
  EXPECT_EQ(f.ShownIds().size(), 6u);
  QTest::mouseClick(f.Grid.FilterPanel()->CloseButton(), Qt::LeftButton);
  EXPECT_TRUE(f.Grid.FilterPanel()->isHidden());
}

// The filter is a way of picking rows: what it hides is never picked, and
// when it lets rows through again they are picked only in the all-selected
// state, as with a grown dataset.
TEST(AuswahlFilter, HiddenRowsAreNeverSelectedAndComeBackByTheAllSelectedRule) {
  struct TCase {
    const char* Name;
    bool DeselectFirst;
    std::vector<int> SelectedWhileFiltered;
    std::vector<int> SelectedAfterClear;
  };
  // Without a click the filter "up to 3" keeps 1 to 3 selected, and clearing it selects all six
  // again. With runner 1 deselected first, 2 and 3 remain; runners 4 to 6 lost their selection
  // when they were hidden and don't get it back.
  const TCase cases[] = {{"all selected", false, {1, 2, 3}, {1, 2, 3, 4, 5, 6}},
                         {"one deselected", true, {2, 3}, {2, 3}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFilterFixture f;
    // The grid starts with every row selected, so this click takes runner 1 out.
    if (c.DeselectFirst) f.Click(0);
    f.View().SetFilter(TGWFilterCondition{0, foLessEqual, {3}});
    EXPECT_EQ(f.SelectedIds(), c.SelectedWhileFiltered);
    f.View().ClearFilter();
    EXPECT_EQ(f.SelectedIds(), c.SelectedAfterClear);
    EXPECT_EQ(f.View().AllSelected, !c.DeselectFirst);
  }
}

TEST(AuswahlFilter, FilterHoldsAcrossDataChanges) {
  TFilterFixture f;
  f.View().SetFilter(TGWFilterCondition{2, foNonBlanks, {}});
  f.Data.AppendRecord({7, "Emil", WKZeitNull});
  f.Data.AppendRecord({8, "Fritz", 5000});
  // Emil has no time and is hidden on arrival; Fritz passes the filter. He is also selected,
  // because hiding runner 4 did not end the all-selected state.
  EXPECT_EQ(f.ShownIds(), (std::vector<int>{1, 2, 3, 5, 6, 8}));
  EXPECT_EQ(f.SelectedIds(), (std::vector<int>{1, 2, 3, 5, 6, 8}));
}

}  // namespace

}  // namespace auswahl_filter_test
