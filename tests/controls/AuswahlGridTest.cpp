// The selection grid over a dataset (toggling clicks, columns tagged 99,
// the "all selected" state across data changes, the stored layout, the
// filter) and the integer and time editors with Null and bad input.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTest>
#include <filesystem>

#include "ControlsTestApp.h"
#include "controls/GWControlsDX.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFiles.h"
#include "tests/platform/db/MemDataSet.h"
#include "tests/support/TempFolder.h"

namespace auswahl_grid_test {

namespace {

// A base class is constructed before the members of the derived struct, so the fixture's View
// finds a running application, which a QWidget needs.
struct TAppFirst {
  TAppFirst() { EnsureControlsApp(); }
};

// Five runners; the third column holds its own clickable content.
struct TGridFixture : TAppFirst {
  // Row r holds Id r + 1, Id 1 at row 0. The tests use rows for clicks and selections, while the
  // filter conditions use Ids. The tag on the third column marks its cells as handling their own
  // clicks.
  TGridFixture() : Data(nullptr, {{"Id", ftInteger}, {"Name", ftString, 20}, {"Chip", ftInteger}}) {
    Data.Open();
    for (int i = 1; i <= 5; ++i) Data.AppendRecord({i, "Laeufer " + std::to_string(i), 1000 + i});
    View.SetDataSet(&Data, {{"Id", "Nr."}, {"Name", "Name"}, {"Chip", "Chip", TGWAuswahlView::OwnContentTag}});
    View.resize(400, 300);
    View.show();
  }
  // Detaches the view before any member is destroyed.
  ~TGridFixture() { View.SetDataSet(nullptr, {}); }
  // The cell's rectangle is in viewport coordinates, so the viewport receives the click. No
  // modifier key is sent, because plain clicks alone must toggle.
  void Click(int ARow, int AColumn) {
    const QRect cell = View.visualRect(View.model()->index(ARow, AColumn));
    QTest::mouseClick(View.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  }

  // Declared before View, so the data set is built first and destroyed after it.
  TMemDataSet Data;
  TGWAuswahlView View;
};

TEST(AuswahlGrid, StartsAllSelectedAndPlainClicksToggleSingleRecords) {
  TGridFixture f;
  EXPECT_TRUE(f.View.AllSelected);
  EXPECT_EQ(f.View.SelectedCount(), 5);
  f.Click(1, 0);
  EXPECT_FALSE(f.View.AllSelected) << "deselecting one record ends the all-selected state";
  EXPECT_EQ(f.View.SelectedRows(), (std::vector<int>{0, 2, 3, 4}));
  // A recheck must not take the four remaining records for a reason to select everything again.
  f.View.CHeckSelections();
  EXPECT_FALSE(f.View.AllSelected);
  EXPECT_EQ(f.View.SelectedCount(), 4) << "the user's selection is kept";
  f.View.clearSelection();
  // The clicks add up: a second plain click must not replace the first selection as it would in an
  // ordinary table.
  for (int row : {0, 2, 4}) f.Click(row, 1);
  EXPECT_EQ(f.View.SelectedRows(), (std::vector<int>{0, 2, 4}));
  // Row 2 is already selected, so the same kind of click now removes it, whichever column it hits.
  f.Click(2, 1);
  EXPECT_EQ(f.View.SelectedRows(), (std::vector<int>{0, 4}));
}

TEST(AuswahlGrid, ClickOnAColumnTagged99ChangesNoSelection) {
  TGridFixture f;
  f.View.clearSelection();
  f.Click(1, 0);
  // Row 3 is unselected and row 1 selected, so the two clicks check that the tagged column neither
  // selects nor deselects.
  f.Click(3, 2);
  f.Click(1, 2);
  EXPECT_EQ(f.View.SelectedRows(), (std::vector<int>{1}));
}

TEST(AuswahlGrid, GrownDataSetIsAllSelectedOnlyWhenItWasBefore) {
  struct TCase {
    const char* Name;
    bool DeselectOne;
    int Expected;
  };
  // With everything selected both new records join in, 5 + 2 = 7. With one deselected 5 - 1 = 4
  // remain and the new records stay unselected.
  for (const TCase& c : {TCase{"all selected before", false, 7}, TCase{"one deselected before", true, 4}}) {
    SCOPED_TRACE(c.Name);
    TGridFixture f;
    if (c.DeselectOne) f.Click(0, 1);
    f.Data.AppendRecord({6, "Neu", 1006});
    f.Data.AppendRecord({7, "Neu", 1007});
    EXPECT_EQ(f.View.RecordCount(), 7) << "the view follows the dataset's change notification";
    EXPECT_EQ(f.View.SelectedCount(), c.Expected);
    EXPECT_EQ(f.View.AllSelected, !c.DeselectOne);
  }
}

TEST(AuswahlGrid, SelectingEveryRecordAgainRestoresTheAllSelectedState) {
  TGridFixture f;
  f.Click(4, 0);
  EXPECT_FALSE(f.View.AllSelected);
  // The second click makes it five of five again, and that alone has to bring the state back
  // without a special call.
  f.Click(4, 0);
  EXPECT_TRUE(f.View.AllSelected);
  // Shows that the restored state has its full effect: the new record is selected on arrival.
  f.Data.AppendRecord({6, "Neu", 1006});
  EXPECT_EQ(f.View.SelectedCount(), 6);
}

TEST(AuswahlGrid, StoredLayoutKeepsWidthsButNotGroupingOrAlignment) {
  TGridFixture f;
  TTempFolder folder;
  const std::string file = folder.File("Report000000005.ini");
  f.View.setColumnWidth(1, 177);
  // GroupIndex and AlignmentHorz are changed only to prove that the store leaves them out; the
  // width is the value that must arrive in the file.
  f.View.Column(1).GroupIndex = 2;
  f.View.Column(1).AlignmentHorz = 2;
  // The flag picks the section: true is the user's layout in "Auswahl", false the original one in
  // "Auswahl_Org". Both live in the same file, so the second call must not wipe the first.
  f.View.StoreToIni(file, false);
  f.View.StoreToIni(file, true);
  TMemIniFile ini(file);
  EXPECT_TRUE(ini.SectionExists("Auswahl_Org"));
  EXPECT_TRUE(ini.SectionExists("Auswahl"));
  EXPECT_EQ(ini.ReadInteger("Auswahl", "Name.Width", 0), 177);
  EXPECT_FALSE(ini.ValueExists("Auswahl", "Name.GroupIndex"));
  EXPECT_FALSE(ini.ValueExists("Auswahl", "Name.AlignmentHorz"));
  // A file that carries them anyway does not bring them back.
  ini.WriteInteger("Auswahl", "Name.GroupIndex", 4);
  ini.WriteInteger("Auswahl", "Name.Width", 91);
  // TMemIniFile keeps changes in memory until this call; without it the restore below would still
  // find width 177.
  ini.UpdateFile();
  // A fresh view, so a width of 91 can come only from the file. Its GroupIndex has to stay at -1
  // although the file now says 4.
  TGridFixture other;
  other.View.RestoreFromIni(file, true);
  EXPECT_EQ(other.View.columnWidth(1), 91);
  EXPECT_EQ(other.View.Column(1).GroupIndex, -1);
  EXPECT_EQ(TGWAuswahlView::StoredColumnProperties(), (std::vector<std::string>{"Width", "Visible", "Index"}));
  // A file that doesn't exist must neither throw nor reset the widths already restored.
  other.View.RestoreFromIni(folder.File("missing/none.ini"), true);  // ignored
  EXPECT_EQ(other.View.columnWidth(1), 91);
}

TEST(AuswahlGrid, FilterHidesRowsThatFailTheCondition) {
  struct TCase {
    TGWFilterOperator Op;
    std::vector<int> Values;
    std::vector<int> Shown;  // ids
  };
  // Values are compared with the Id column. "Between" includes both bounds and takes them in
  // either order, so {4, 2} shows 2, 3 and 4. Every record has an Id, so "non blanks" shows all
  // five and "blanks" none.
  const TCase cases[] = {{foEqual, {3}, {3}},           {foNotEqual, {3}, {1, 2, 4, 5}},
                         {foLess, {3}, {1, 2}},         {foGreaterEqual, {4}, {4, 5}},
                         {foBetween, {4, 2}, {2, 3, 4}}, {foNotBetween, {2, 4}, {1, 5}},
                         {foInList, {1, 5}, {1, 5}},    {foNotInList, {1, 5}, {2, 3, 4}},
                         {foNonBlanks, {}, {1, 2, 3, 4, 5}}, {foBlanks, {}, {}}};
  TGridFixture f;
  for (const TCase& c : cases) {
    SCOPED_TRACE(FilterOperatorText(c.Op).toStdString());
    // Each call replaces the previous condition on column 0, so the cases need no clearing in
    // between.
    f.View.SetFilter(TGWFilterCondition{0, c.Op, c.Values});
    std::vector<int> shown;
    for (int row = 0; row < f.View.RecordCount(); ++row)
      if (!f.View.isRowHidden(row)) shown.push_back(row + 1);
    EXPECT_EQ(shown, c.Shown);
  }
  // An empty optional lifts the filter. The last case hid every row, so row 2 being visible again
  // proves it.
  f.View.SetFilter(std::nullopt);
  EXPECT_FALSE(f.View.isRowHidden(2));
  EXPECT_EQ(FilterOperators(false).size(), 8u);
  EXPECT_EQ(FilterOperators(true).size(), 12u);
  EXPECT_TRUE(TGWFilterCondition({0, foBlanks, {}}).Matches(std::nullopt));
  // An empty cell must not count as 0, which would pass "less than 3".
  EXPECT_FALSE(TGWFilterCondition({0, foLess, {3}}).Matches(std::nullopt));
}

// ---- Editors ------------------------------------------------------------------------------------

TEST(GridIntegerEdit, ValidCharactersAtTheCaret) {
  EnsureControlsApp();
  TGWDXIntegerEdit edit;
  struct TCase {
    const char* Text;
    bool Negative;
    char Typed;
    bool Valid;
  };
  // Limits are those of a 32-bit integer: 214748364 may grow by 7 to 2147483647 but not by 8,
  // while the negative side takes the 8 to -2147483648 and refuses the 9. A minus needs
  // NegativErlaubt, and a plus is refused.
  const TCase cases[] = {{"", false, '-', false}, {"", true, '-', true},     {"", false, '+', false},
                         {"12", false, '3', true}, {"12", false, 'a', false}, {"214748364", false, '7', true},
                         {"214748364", false, '8', false}, {"-214748364", true, '8', true},
                         {"-214748364", true, '9', false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " + " + c.Typed);
    edit.Properties.NegativErlaubt = c.Negative;
    edit.setText(c.Text);
    // IsValidChar() judges the character at the caret, so the caret goes to the end, where the
    // next digit would be typed.
    edit.setCursorPosition(static_cast<int>(std::strlen(c.Text)));
    EXPECT_EQ(edit.IsValidChar(QChar(c.Typed)), c.Valid);
  }
  edit.Properties.NegativErlaubt = false;
  edit.setText("");
  edit.setFocus();
  // The minus is refused because negative numbers are off and the x because it is no digit; both
  // leave the text as it was.
  QTest::keyClicks(&edit, "-4x2");
  EXPECT_EQ(edit.text(), "42") << "refused characters are dropped";
}

TEST(GridIntegerEdit, NullAndZeroFromEmptyTexts) {
  EnsureControlsApp();
  TGWDXIntegerEdit edit;
  // The string works both ways: Null is displayed as "-", and "-" is read back as Null.
  edit.Properties.NullString = "-";
  EXPECT_TRUE(edit.EditValueOf("").IsNull());
  EXPECT_TRUE(edit.EditValueOf("-").IsNull());
  // Text with a stray letter yields Null as a whole, not the 12 at its start.
  EXPECT_TRUE(edit.EditValueOf("12x").IsNull());
  EXPECT_EQ(edit.EditValueOf("-17").AsInteger(), -17);
  EXPECT_EQ(edit.DisplayTextOf(Variant::Null(), false), "-");
  // With true as second argument Null gives an empty text in place of NullString.
  EXPECT_EQ(edit.DisplayTextOf(Variant::Null(), true), "");
  // Without Nullable the same empty text stands for 0, and Null is displayed as "0".
  edit.Properties.Nullable = false;
  EXPECT_EQ(edit.EditValueOf("").AsInteger(), 0);
  EXPECT_EQ(edit.DisplayTextOf(Variant::Null(), false), "0");
  edit.Properties.MinValue = 10;
  edit.Properties.MaxValue = 20;
  // Values outside 10 to 20 are moved to the nearer bound, not refused.
  edit.SetValue(25);
  EXPECT_EQ(edit.Value(), 20);
  edit.SetValue(-3);
  EXPECT_EQ(edit.Value(), 10);
}

TEST(GridWKZeitEdit, EmptyIsNoTimeAndBadTextAbortsSilently) {
  EnsureControlsApp();
  TGWDXWKZeitEdit edit;
  // The result is the integer WKZeitNull, not a Null variant as in the integer editor.
  EXPECT_EQ(edit.EditValueOf("").AsInteger(), WKZeitNull);
  // EAbort is the exception that by convention ends an operation without a message to the user, so
  // callers have to let it pass quietly.
  EXPECT_THROW(edit.EditValueOf("zehn"), EAbort);
  const Variant value = edit.EditValueOf("1:02:03");
  // 1 hour, 2 minutes and 3 seconds are 3723 seconds, stored in hundredths as 372300.
  EXPECT_EQ(value.AsInteger(), 372300);
  EXPECT_EQ(edit.DisplayTextOf(value).toStdString(), "1:02:03");
  EXPECT_EQ(edit.DisplayTextOf(Variant::Null()), "");
  EXPECT_FALSE(edit.IsValidChar('-'));
  EXPECT_FALSE(edit.IsValidChar('+'));
  EXPECT_TRUE(edit.IsValidChar(':'));
}

TEST(GridEditDelegate, BadInputLeavesTheCellAndNoExceptionEscapes) {
  EnsureControlsApp();
  QStandardItemModel model(1, 2);
  model.setData(model.index(0, 0), WKZeitNull);
  model.setData(model.index(0, 1), 5);
  TGWDXEditDelegate timeDelegate;
  // Chooses the editor that createEditor() builds. numberDelegate keeps its default, which gives
  // the integer editor; the casts below depend on both.
  timeDelegate.EditorFor = ceWKZeit;
  TGWDXEditDelegate numberDelegate;
  QWidget host;
  // The editor is a child of host but owned by the unique_ptr. Declared after host, it is
  // destroyed first and leaves host's child list, so it isn't deleted twice.
  std::unique_ptr<QWidget> timeEditor(timeDelegate.createEditor(&host, {}, model.index(0, 0)));
  std::unique_ptr<QWidget> numberEditor(numberDelegate.createEditor(&host, {}, model.index(0, 1)));
  auto* time = qobject_cast<TGWDXWKZeitEdit*>(timeEditor.get());
  auto* number = qobject_cast<TGWDXIntegerEdit*>(numberEditor.get());
  ASSERT_TRUE(time && number);
  time->setText("keine Zeit");
  // The editor raises EAbort on such text. The delegate has to catch it, since Qt calls
  // setModelData() from event handling, where an exception must not escape.
  EXPECT_NO_THROW(timeDelegate.setModelData(time, &model, model.index(0, 0)));
  EXPECT_EQ(model.data(model.index(0, 0)).toInt(), WKZeitNull);
  time->setText("0:45");
  timeDelegate.setModelData(time, &model, model.index(0, 0));
  EXPECT_NE(model.data(model.index(0, 0)).toInt(), WKZeitNull);
  number->setText("");
  numberDelegate.setModelData(number, &model, model.index(0, 1));
  EXPECT_FALSE(model.data(model.index(0, 1)).isValid()) << "an empty number cell becomes Null";
  // The way back: an invalid value in the model has to load into the editor as empty text, not as
  // 0.
  numberDelegate.setEditorData(number, model.index(0, 1));
  EXPECT_EQ(number->text(), "");
}

}  // namespace

}  // namespace auswahl_grid_test
