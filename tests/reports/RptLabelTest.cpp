/*
 * Checks the text forms behind a report line: the ini string of a column, the list of series
 * fields, the tab-separated row and the style codes before a field. TRptLabel turns one column
 * into a string and back, and TRptLabelListe places such columns, numbers the series and finds the
 * row field for a field id. A row has one field per column in list order, so a column's index is
 * also its place in the row. The tables list odd input next to the normal kind, because layout
 * files can be edited by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/AllgemeinFonts.h"
#include "reports/RptLabel.h"

namespace rpt_label_test {

namespace {

// The members after Ok are compared only when the text is expected to be accepted; for refused
// texts they are fillers.
struct TColumnCase {
  const char* Text;
  bool Ok;
  const char* OrgText;
  const char* LabelText;
  int FeldId;
  bool Shown;
  int XPos, Breite, Format;
  bool HasFont;
};

class ColumnStringRead : public ::testing::TestWithParam<TColumnCase> {};

TEST_P(ColumnStringRead, SplitsTextsNumbersAndFont) {
  const TColumnCase& c = GetParam();
  TRptLabel label;
  ASSERT_EQ(label.ReadFromIniString(c.Text), c.Ok) << c.Text;
  if (!c.Ok) return;
  EXPECT_EQ(label.OrgText, c.OrgText);
  EXPECT_EQ(label.LabelText, c.LabelText);
  EXPECT_EQ(label.FeldId, c.FeldId);
  EXPECT_EQ(label.ShowField, c.Shown);
  EXPECT_EQ(label.XPos, c.XPos);
  EXPECT_EQ(label.Breite, c.Breite);
  EXPECT_EQ(label.Format, c.Format);
  EXPECT_EQ(label.Font != nullptr, c.HasFont);
}

// Quotes inside a text are doubled, so a comma ends it only after a closing quote. Numbers may be
// set apart by comma or semicolon, with blanks or tabs around them. The shown flag must be 1, as 2
// reads as hidden. A text that stops after the field id is accepted, with position and width -1,
// but a word for a number or an unknown colour refuses the whole column.
INSTANTIATE_TEST_SUITE_P(
    Texts, ColumnStringRead,
    ::testing::Values(
        TColumnCase{"\"Name\",\"\",12,1,0,300,0,", true, "Name", "", 12, true, 0, 300, 0, false},
        TColumnCase{"\",Komma\",\"x\",3,0,10,20,2,", true, ",Komma", "x", 3, false, 10, 20, 2, false},
        TColumnCase{"\"a\"\"b\",\"\"\"\"\",4,1,1,2,1,Arial,9,B,1,clBlack,0", true, "a\"b", "\"", 4, true, 1, 2, 1, true},
        TColumnCase{"\"x\"\",\"\"\",\"y\",5,1,0,1,0,", true, "x\",\"", "y", 5, true, 0, 1, 0, false},
        TColumnCase{"\"T\",\"\", 7 ;2; 5 ,6,\t1\t,", true, "T", "", 7, false, 5, 6, 1, false},
        TColumnCase{"\"T\",\"\",7", true, "T", "", 7, false, -1, -1, 0, false},
        TColumnCase{"\"T\",\"\",sieben,1,0,0,0,", false, "", "", 0, false, 0, 0, 0, false},
        TColumnCase{"\"T\",\"\",7,1,0,0,0,Arial,9,B,1,keineFarbe,0", false, "", "", 0, false, 0, 0, 0, false}));

// A text holding quote, quote, quote and comma used to end at the first
// quote-comma pair inside it.
TEST(ColumnString, TextsWithQuotesAndCommasRoundTrip) {
  for (const char* text : {"\"\"\",", ",", "a\",b", "\"", "x,\"y\",z", ""}) {
    TRptLabel label;
    label.OrgText = text;
    // Puts a quote and comma at the end of the second text as well, so both texts are tested with
    // the pair that could end them early.
    label.LabelText = std::string(text) + "\",";
    label.FeldId = 9;
    TRptLabel copy;
    ASSERT_TRUE(copy.ReadFromIniString(label.WriteToIniString())) << text;
    EXPECT_EQ(copy.OrgText, label.OrgText) << label.WriteToIniString();
    EXPECT_EQ(copy.LabelText, label.LabelText) << label.WriteToIniString();
    EXPECT_EQ(copy.FeldId, 9);
  }
}

// The fonts are compared in their string form, which covers name, size and style at once.
TEST(ColumnString, FontRoundTrips) {
  TFont font;
  font.SetName("Courier New");
  font.SetSize(9);
  font.SetStyle({fsBold, fsUnderline});
  TRptLabel label(&font);
  TRptLabel copy;
  ASSERT_TRUE(copy.ReadFromIniString(label.WriteToIniString()));
  ASSERT_TRUE(copy.Font);
  EXPECT_EQ(FontToStr(*copy.Font), FontToStr(font));
}

// Columns are ordered by their old position, and equal positions keep the order of insertion. The
// shown ones are then packed: c at 0, a at 0 + 200, d at 200 + 100, which gives a total of 300 +
// 50 = 350. Hidden b takes no width; it gets the position of d plus one, so a later sort keeps it
// behind d.
TEST(LineDefinition, CalculateXPosPacksShownColumnsAndKeepsHiddenBehindTheirNeighbour) {
  TRptLabelListe line;
  line.InsertLabel("a", 1, true, 500, 100, 0, nullptr);
  line.InsertLabel("b", 2, false, 510, 100, 0, nullptr);
  line.InsertLabel("c", 3, true, 20, 200, 0, nullptr);
  line.InsertLabel("d", 4, true, 500, 50, 0, nullptr);
  line.CalculateXPos();
  EXPECT_EQ(line.Label(2).XPos, 0);    // c first
  EXPECT_EQ(line.Label(0).XPos, 200);  // a, then d at the same place
  EXPECT_EQ(line.Label(3).XPos, 300);
  EXPECT_EQ(line.Label(1).XPos, 301);  // hidden b behind d
  EXPECT_EQ(line.GetPrinterGesamtBreite(), 350);
}

// The number at the end of "Posten2" becomes the series index and the rest the root. Index 0 asks
// for the first column with that field id, hence column 1, while index 2 finds column 2. Posten2
// is hidden but keeps its field in the row, so "P2" is stored all the same.
TEST(LineDefinition, ColumnsBySeriesIndexAndRowFields) {
  TRptLabelListe line;
  line.InsertLabel("Zeit", 23, true, 0, 100, 0, nullptr);
  line.InsertLabel("Posten1", 40, true, 100, 100, 0, nullptr);
  line.InsertLabel("Posten2", 40, false, 200, 100, 0, nullptr);
  line.SerienSpalten = "40,";
  line.ApplySerienSpalten();
  EXPECT_EQ(line.Label(2).SerienIndex, 2);
  EXPECT_EQ(line.Label(2).OrgTextRoot, "Posten");
  EXPECT_EQ(line.GetRptColumnIndex(40, 2), 2);
  EXPECT_EQ(line.GetRptColumnIndex(40, 0), 1);
  EXPECT_EQ(line.GetRptColumnIndex(99, 0), -1);
  std::string row = line.InitRptZeile();
  EXPECT_EQ(row, "\t\t\t");
  EXPECT_TRUE(line.WriteRptColumn(row, "12:00", 23, 0));
  EXPECT_TRUE(line.WriteRptColumn(row, "P2", 40, 2));
  EXPECT_FALSE(line.WriteRptColumn(row, "x", 99, 0));
  EXPECT_EQ(row, "12:00\t\tP2\t");
  EXPECT_EQ(line.GetRptColumnText(row, 40, 2), "P2");
  line.SetAnzReihenFelder(40, 2);
  EXPECT_EQ(line.GetAnzReihenFelder(40, true), 2);
}

// The designer numbers series columns by the same list the report prints
// by; "12,x,15," once showed series 12 in the designer and none in print.
TEST(LineDefinition, SeriesTextIsReadWholeOrNotAtAll) {
  // A number counts only once a comma closes it: "12,15" gives 12 alone and "3" nothing, both
  // without an error. An empty entry or a word refuses the whole list, including the numbers
  // before it.
  const struct {
    const char* Text;
    bool Ok;
    std::vector<int> Ids;
  } cases[] = {
      {"12,15,", true, {12, 15}}, {"12,x,15,", false, {}}, {"", true, {}},       {"3", true, {}},
      {" 4 , 5", true, {4}},      {"12,15", true, {12}},   {"7,,", false, {}},   {",12,", false, {}},
      {"-3,", true, {-3}},        {"40,41,", true, {40, 41}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Starts with a stale entry to show that the parser empties the list, on failure too.
    std::vector<int> ids{99};
    EXPECT_EQ(ParseSerienSpalten(c.Text, ids), c.Ok);
    EXPECT_EQ(ids, c.Ids);
    TRptLabelListe line;
    line.InsertLabel("Posten2", 12, true, 0, 100, 0, nullptr);
    line.SerienSpalten = c.Text;
    line.ApplySerienSpalten();
    const bool listed = std::find(c.Ids.begin(), c.Ids.end(), 12) != c.Ids.end();
    EXPECT_EQ(line.Label(0).SerienIndex, listed ? 2 : -1);
  }
}

// Get is what the field reads before the change, and After is the whole row once NewField has been
// set.
struct TTabCase {
  const char* Text;
  int Field;
  const char* NewField;
  const char* Get;
  const char* After;
};

class TabFields : public ::testing::TestWithParam<TTabCase> {};

TEST_P(TabFields, GetAndSet) {
  const TTabCase& c = GetParam();
  EXPECT_EQ(GetTabField(c.Text, c.Field), c.Get);
  std::string text = c.Text;
  SetTabField(text, c.NewField, c.Field);
  EXPECT_EQ(text, c.After);
}

// Fields count from 1. A last field with no tab behind it reads as empty but can still be set:
// "a", tab, "b" gives "" for field 2 and then becomes "a", tab, "X". Setting field 4 of a
// two-field row changes nothing; the row is not extended.
INSTANTIATE_TEST_SUITE_P(Rows, TabFields,
                         ::testing::Values(TTabCase{"a\tb\tc\t", 2, "X", "b", "a\tX\tc\t"},
                                           TTabCase{"a\tb\tc\t", 1, "", "a", "\tb\tc\t"},
                                           TTabCase{"a\tb\t", 4, "X", "", "a\tb\t"},
                                           TTabCase{"a\tb", 2, "X", "", "a\tX"},
                                           TTabCase{"", 1, "X", "", "X"}));

struct TStyleCase {
  const char* Text;
  const char* Rest;
  bool Bold, Italic, Underline, Strike;
};

class StyleCodes : public ::testing::TestWithParam<TStyleCase> {};

// The codes are removed from the text passed in, so the caller is left with the part to print.
TEST_P(StyleCodes, LeadingCodesBecomeStyles) {
  const TStyleCase& c = GetParam();
  std::string text = c.Text;
  const TFontStyles style = GetStyleFromText(text);
  EXPECT_EQ(text, c.Rest);
  EXPECT_EQ(style.Contains(fsBold), c.Bold);
  EXPECT_EQ(style.Contains(fsItalic), c.Italic);
  EXPECT_EQ(style.Contains(fsUnderline), c.Underline);
  EXPECT_EQ(style.Contains(fsStrikeOut), c.Strike);
}

// Codes add up: the first text gets bold and underline from two of them. Code 6 is removed without
// setting a style, code 8 is not taken as a code and stays, and a code behind the first normal
// character stays too. A new text must not start with a digit or a letter from a to f straight
// after a hex escape, as the compiler would read it as part of the number.
INSTANTIATE_TEST_SUITE_P(Fields, StyleCodes,
                         ::testing::Values(TStyleCase{"\x01\x03Sieger", "Sieger", true, false, true, false},
                                           TStyleCase{"\x06plain", "plain", false, false, false, false},
                                           TStyleCase{"\x02\x04x\x01", "x\x01", false, true, false, true},
                                           TStyleCase{"\x08kein", "\x08kein", false, false, false, false}));

}  // namespace

}  // namespace rpt_label_test
