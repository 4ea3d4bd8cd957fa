// The toolbox's text, font, variant and date helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/AllgemeinDates.h"
#include "foundation/AllgemeinFonts.h"
#include "foundation/AllgemeinText.h"
#include "foundation/AllgemeinVariants.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

namespace allgemein_text_test {

namespace {

// 'D' stands for a digit, any other character for itself.
bool MatchesDigitPattern(const std::string& text, const std::string& pattern) {
  // Equal lengths are required first, which also keeps pattern[i] within bounds in the loop.
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == 'D' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

// Copies the list into a vector so that number, order and content of the entries can be compared
// in one step.
std::vector<std::string> Items(const TStringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
  return items;
}

// ---- Text -------------------------------------------------------------------

TEST(AllgemeinText, StripQuotes) {
  // Quotes are removed only when both ends carry one; a text quoted on one side comes back
  // unchanged. Inside, doubled quotes shrink to a single one.
  struct Case {
    std::string text;
    char quote;
    std::string expected;
  } cases[] = {
      {"\"abc\"", '"', "abc"},
      {"\"a\"\"\"\"b\"", '"', "a\"b"},  // four quotes in a row become one
      {"\"a\"\"b\"", '"', "a\"b"},
      {"'x'", '\'', "x"},
      {"\"\"", '"', ""},
      {"abc", '"', "abc"},
      {"\"abc", '"', "\"abc"},
      {"abc\"", '"', "abc\""},
      {"", '"', ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StripQuotes(c.text, c.quote), c.expected) << c.text;
}

TEST(AllgemeinText, GetNextTokenWalksThroughDelimiters) {
  // Positions count from 1. Each call returns the text up to the next delimiter and moves pos
  // behind it, so the neighbouring semicolons at 4 and 5 give an empty token. At the end pos stays
  // at 7, the length plus one; only pos tells an empty token from the end of the text.
  const std::string text = "a,b;;c";
  int pos = 1;
  struct Step {
    std::string token;
    int pos;
  } steps[] = {{"a", 3}, {"b", 5}, {"", 6}, {"c", 7}, {"", 7}};
  for (const Step& s : steps) {
    EXPECT_EQ(GetNextToken(text, pos, ",;"), s.token);
    EXPECT_EQ(pos, s.pos);
  }
}

TEST(AllgemeinText, SplitStr) {
  // A delimiter closes a field and does not open another, so "a;;b;" has three fields and ";" has
  // one empty field. Quotes shield the delimiters between them but stay in the field, and one left
  // open reaches to the end of the text.
  struct Case {
    std::string text;
    std::vector<std::string> fields;
  } cases[] = {
      {"a;;b;", {"a", "", "b"}},
      {"a;\"b;c\";d", {"a", "\"b;c\"", "d"}},
      {";", {""}},
      {";x", {"", "x"}},
      {"abc", {"abc"}},
      {"", {}},
      {"\"open;rest", {"\"open;rest"}},
  };
  TStringList list;
  // Must vanish with the first call, because the results are compared as whole lists.
  list.Add("old");
  for (const Case& c : cases) {
    EXPECT_EQ(SplitStr(c.text, ';', '"', list), static_cast<int>(c.fields.size())) << c.text;
    EXPECT_EQ(Items(list), c.fields) << c.text;
  }
  // Quote character 0 means no quoting. If the NUL in the text were taken as an opening quote, the
  // semicolon would be shielded and only one field would come back.
  const std::string withNul("a\0;b", 4);
  EXPECT_EQ(SplitStr(withNul, ';', 0, list), 2);
  EXPECT_EQ(Items(list), (std::vector<std::string>{std::string("a\0", 2), "b"}));
}

TEST(AllgemeinText, GetNextCSVFieldWalksALine) {
  // In contrast to SplitStr the surrounding quotes are removed here. The first field takes up
  // positions 1 to 5 and its delimiter 6, so pos moves on to 7; after the last field it rests at
  // 13, one past the twelve characters.
  const std::string line = "\"x;y\";b;;\"c\"";
  int pos = 1;
  struct Step {
    std::string field;
    int pos;
  } steps[] = {{"x;y", 7}, {"b", 9}, {"", 10}, {"c", 13}, {"", 13}};
  for (const Step& s : steps) {
    EXPECT_EQ(GetNextCSVField(pos, line, ';', '"'), s.field);
    EXPECT_EQ(pos, s.pos);
  }
}

TEST(AllgemeinText, GetNextCSVFieldWithoutClosingQuoteTakesTheRest) {
  int pos = 1;
  EXPECT_EQ(GetNextCSVField(pos, "\"ab;c", ';', '"'), "ab;c");
  // The text has five characters, so 6 marks the end even though no closing quote was found.
  EXPECT_EQ(pos, 6);
}

TEST(AllgemeinText, PadStr) {
  // The alignment also decides which end is cut off: left keeps the beginning, right and centre
  // keep the end. When centring leaves an odd number of blanks, the extra one goes to the right:
  // three blanks around "abc" are split into one and two. A width of zero or less gives an empty
  // text.
  struct Case {
    std::string text;
    int width, align;
    std::string expected;
  } cases[] = {
      {"abcd", 2, paLeft, "ab"},
      {"abcd", 2, paRight, "cd"},
      {"5", 4, paRight, "   5"},
      {"ab", 4, paLeft, "ab  "},
      {"abcd", 4, paLeft, "abcd"},
      {" ab ", 6, paCenter, "  ab  "},
      {"abc", 6, paCenter, " abc  "},
      {"abcdef", 3, paCenter, "def"},
      {"abc", 0, paLeft, ""},
      {"abc", -2, paRight, ""},
      {"ab", 3, 9, "ab "},  // an unknown alignment pads on the right like left
  };
  for (const Case& c : cases)
    EXPECT_EQ(PadStr(c.text, c.width, c.align), c.expected) << c.text << "/" << c.width << "/" << c.align;
}

TEST(AllgemeinText, CopyStr) {
  // The index counts from 1. Index 0 is read as 1 without shortening the count, so two characters
  // from 0 are "ab"; a count past the end takes what is there.
  struct Case {
    std::string text;
    int index, count;
    std::string expected;
  } cases[] = {
      {"abcdef", 2, 3, "bcd"}, {"abc", 0, 2, "ab"}, {"abc", 4, 1, ""},
      {"abc", 2, 10, "bc"},    {"abc", 1, 0, ""},   {"abc", 1, -1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CopyStr(c.text, c.index, c.count), c.expected);
}

TEST(AllgemeinText, DeleteStr) {
  struct Case {
    // Unlike CopyStr, an index of 0 does nothing here. A count that runs past the end deletes up
    // to the end.
    std::string text;
    int index, count;
    std::string expected;
  } cases[] = {
      {"abcdef", 2, 2, "adef"}, {"abcdef", 5, 10, "abcd"}, {"abc", 4, 1, "abc"},
      {"abc", 0, 1, "abc"},     {"abc", 1, 0, "abc"},
  };
  for (const Case& c : cases) {
    std::string s = c.text;
    DeleteStr(s, c.index, c.count);
    EXPECT_EQ(s, c.expected) << c.text;
  }
}

// Long texts keep every character: nothing is cut at 32767.
TEST(AllgemeinText, DeleteAndReplaceKeepLongTexts) {
  const std::string tail(40000, 'x');
  std::string s = "ab" + tail;
  DeleteStr(s, 1, 2);
  EXPECT_EQ(s, tail);
  // The new part contains the old one, so the search has to go on behind the inserted text;
  // otherwise it would never finish.
  EXPECT_EQ(ReplaceStr("a-" + tail + "-a", "-", "--"), "a--" + tail + "--a");
}

TEST(AllgemeinText, ReplaceStr) {
  // Replaced text is not searched again: in "aaa" the first two letters become "a", the third
  // stays, and the result is "aa", not "a". Letter case matters, and an empty old part returns the
  // text as it is.
  struct Case {
    std::string text, oldPart, newPart, expected;
  } cases[] = {
      {"a-b-c", "-", "+", "a+b+c"}, {"aAa", "a", "x", "xAx"}, {"aaa", "aa", "a", "aa"},
      {"abc", "", "x", "abc"},      {"abc", "d", "x", "abc"}, {"a", "a", "aa", "aa"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceStr(c.text, c.oldPart, c.newPart), c.expected);
}

TEST(AllgemeinText, SmallHelpers) {
  // Pairs that are already doubled are doubled again, so a text may be escaped only once.
  EXPECT_EQ(EscapeAmpersand("A&B&&C"), "A&&B&&&&C");
  EXPECT_EQ(RepeatStr("ab", 3), "ababab");
  EXPECT_EQ(RepeatStr("ab", 0), "");
  EXPECT_EQ(RepeatStr("ab", -1), "");
}

TEST(AllgemeinText, HexToByte) {
  // Exactly two hex digits in either case are accepted. Anything else gives 0, which callers
  // cannot tell from a real "00".
  struct Case {
    std::string text;
    int expected;
  } cases[] = {{"FF", 255}, {"0a", 10}, {"7F", 127}, {"G1", 0}, {"1G", 0},
               {"ABC", 0},  {"", 0},    {"1", 0},    {" 1", 0}};
  for (const Case& c : cases) EXPECT_EQ(HexToByte(c.text), c.expected) << c.text;
}

TEST(AllgemeinText, IsHexStr) {
  // Stricter than HexToByte about case: lower-case digits are refused here. An empty text counts
  // as hex, so callers that need digits must check the length themselves.
  struct Case {
    std::string text;
    bool expected;
  } cases[] = {{"", true}, {"09AF", true}, {"0a", false}, {"G", false}, {"12 ", false}};
  for (const Case& c : cases) EXPECT_EQ(IsHexStr(c.text), c.expected) << c.text;
}

// ---- Fonts ------------------------------------------------------------------

TEST(AllgemeinFont, StyleLetters) {
  // The letters come out in the fixed order B, I, U, S, whatever the order in which the styles
  // were set.
  struct Case {
    TFontStyles style;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{fsBold}, "B"},
      {{fsItalic, fsBold}, "BI"},
      {{fsStrikeOut, fsUnderline}, "US"},
      {{fsBold, fsItalic, fsUnderline, fsStrikeOut}, "BIUS"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FontStyleToStr(c.style), c.text);
    EXPECT_EQ(StrToFontStyle(c.text), c.style) << c.text;
  }
  // Reading ignores case and skips unknown letters.
  EXPECT_EQ(StrToFontStyle("xbs"), (TFontStyles{fsBold, fsStrikeOut}));
}

TEST(AllgemeinFont, FontToStr) {
  TFont font;
  // The order of the first five fields is name, size, style letters, pitch and colour. A colour
  // with a known name is written by that name, others as $ and eight hex digits.
  EXPECT_EQ(FontToStr(font), "Tahoma,8,,0,clWindowText,0");
  font.SetName("Arial");
  font.SetSize(10);
  font.SetStyle({fsBold, fsItalic});
  font.SetPitch(fpVariable);
  font.SetColor(0xE4C7A2);
  EXPECT_EQ(FontToStr(font), "Arial,10,BI,1,$00E4C7A2,0");
}

TEST(AllgemeinFont, StrToFontReadsFieldsAndNotifiesOnce) {
  // Fields may be split by comma or semicolon and are trimmed. One that is missing or unreadable
  // leaves the font's value alone, so "big" keeps size 8 and pitch 7 keeps fpDefault. Plain
  // decimal colours work too: 16711680 is 0xFF0000, which is clBlue because blue is the high byte.
  struct Case {
    std::string text;
    std::string name;
    int size;
    TFontStyles style;
    TFontPitch pitch;
    TColor color;
  } cases[] = {
      {"Arial,10,BI,1,clRed,0", "Arial", 10, {fsBold, fsItalic}, fpVariable, clRed},
      {" Courier New ; 12 ; u ; 2 ; $00E4C7A2", "Courier New", 12, {fsUnderline}, fpFixed, 0xE4C7A2},
      {"Verdana,big,B,x,clBlue", "Verdana", 8, {fsBold}, fpDefault, clBlue},  // size, pitch kept
      {"Verdana,9,,7,16711680", "Verdana", 9, {}, fpDefault, clBlue},         // pitch 7 kept
      {"Verdana", "Verdana", 8, {}, fpDefault, clWindowText},                 // missing fields kept
  };
  for (const Case& c : cases) {
    TFont font;
    int changes = 0;
    font.OnChange = [&](TFont&) { ++changes; };
    StrToFont(c.text, font);
    EXPECT_EQ(font.Name(), c.name) << c.text;
    EXPECT_EQ(font.Size(), c.size) << c.text;
    EXPECT_EQ(font.Style(), c.style) << c.text;
    EXPECT_EQ(font.Pitch(), c.pitch) << c.text;
    EXPECT_EQ(font.Color(), c.color) << c.text;
    // The quality ends up as antialiased in each of these cases, even when the text holds nothing
    // but a name.
    EXPECT_EQ(font.Quality(), fqAntialiased) << c.text;
    // Several properties change in one call, yet the handler may run only once, so the
    // notifications have to be held back until the end.
    EXPECT_EQ(changes, 1) << c.text;
  }
}

TEST(AllgemeinFont, RoundTripThroughText) {
  TFont font;
  font.SetName("Segoe UI");
  font.SetSize(14);
  font.SetStyle({fsItalic, fsStrikeOut});
  font.SetPitch(fpFixed);
  font.SetColor(clBtnFace);
  TFont read;
  StrToFont(FontToStr(font), read);
  // Reading sets the quality to antialiased, so the original needs the same value before the two
  // can be compared.
  font.SetQuality(fqAntialiased);
  EXPECT_TRUE(read.SameValues(font));
}

// A colour that is no colour raises and leaves the font as it was, with its
// notification in place.
TEST(AllgemeinFont, StrToFontWithBadColourRaisesAndChangesNothing) {
  TFont font;
  int changes = 0;
  font.OnChange = [&](TFont&) { ++changes; };
  const TFont before(font);
  // The colour comes after four valid fields. All of them must be checked before the first is
  // applied, or name and size would already have changed when the exception comes.
  EXPECT_THROW(StrToFont("Arial,12,B,1,clNoSuchColour,0", font), EConvertError);
  EXPECT_TRUE(font.SameValues(before));
  EXPECT_EQ(changes, 0);
  // One more change must still reach the handler, which shows that it was put back after the
  // failure.
  font.SetSize(20);
  EXPECT_EQ(changes, 1);
}

TEST(AllgemeinFont, AverageCharSizeAndMetrics) {
  TFixedCanvas canvas;
  canvas.CharWidth = 7;
  canvas.LineHeight = 16;
  EXPECT_EQ(GetAvgCharSize(canvas), (TSize{7, 16}));
  // Bold makes the average character one pixel wider. The style stays set, which is why the loop
  // below expects 8 and not 7.
  canvas.Font().SetStyle({fsBold});
  EXPECT_EQ(GetAvgCharSize(canvas).cx, 8);

  // The line unit is the height divided by 16: 24 gives 1.5 and 40 gives 2.5, both rounded to 2,
  // while 56 gives 3.5 and becomes 4.
  struct Case {
    int height;
    int lineUnit;
  } cases[] = {{16, 1}, {24, 2}, {40, 2}, {56, 4}, {8, 1}, {0, 1}};  // halves to even, at least 1
  for (const Case& c : cases) {
    canvas.LineHeight = c.height;
    const TFontMetrics m = GetFontMetrics(canvas);
    EXPECT_EQ(m.Height, c.height);
    EXPECT_EQ(m.LineUnit, c.lineUnit) << c.height;
    EXPECT_EQ(m.Descent, canvas.Descent);
    EXPECT_EQ(m.ExternalLeading, canvas.ExternalLeading);
    EXPECT_EQ(m.AvgCharWidth, 8);
  }
}

TEST(AllgemeinFont, CreatePrintFont) {
  // The caller owns the font that is returned.
  const std::unique_ptr<TFont> font = CreatePrintFont();
  EXPECT_EQ(font->Name(), "ARIAL");
  EXPECT_EQ(font->Size(), 11);
  EXPECT_EQ(font->Pitch(), fpVariable);
  EXPECT_TRUE(font->Style().Empty());
}

// ---- Variants -----------------------------------------------------------------

TEST(AllgemeinVariant, IntToVarNull) {
  // Zero and negative numbers become Null, unless the second argument asks to keep them.
  EXPECT_EQ(IntToVarNull(5), Variant(5));
  EXPECT_TRUE(IntToVarNull(0).IsNull());
  EXPECT_TRUE(IntToVarNull(-3).IsNull());
  EXPECT_EQ(IntToVarNull(0, true), Variant(0));
  EXPECT_EQ(IntToVarNull(-3, true), Variant(-3));
}

TEST(AllgemeinVariant, ToNumbers) {
  // Null takes the default, 0 or -1 depending on the flag, whereas an empty Variant counts as the
  // number 0. A value of 2 to the power of 40 does not fit an int and takes the default too, but
  // survives as a float. True is -1, so VarToPosFloat turns it into 0 like other negative numbers.
  struct Case {
    Variant value;
    int intZero, intMinus, toInt;
    double toFloat, toPosFloat;
  } cases[] = {
      {Null(), 0, -1, -1, 0, 0},
      {Variant(), 0, 0, 0, 0, 0},
      {Variant(12), 12, 12, 12, 12, 12},
      {Variant(-4), -4, -4, -4, -4, 0},
      {Variant(2.5), 2, 2, 2, 2.5, 2.5},  // halves to even
      {Variant(3.5), 4, 4, 4, 3.5, 3.5},
      {Variant("17"), 17, 17, 17, 17, 17},
      {Variant("abc"), 0, -1, -1, 0, 0},
      {Variant(std::int64_t(1) << 40), 0, -1, -1, 1099511627776.0, 1099511627776.0},
      {Variant(true), -1, -1, -1, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VarToIntDef(c.value, true), c.intZero);
    EXPECT_EQ(VarToIntDef(c.value, false), c.intMinus);
    EXPECT_EQ(VarToInt(c.value), c.toInt);
    EXPECT_DOUBLE_EQ(VarToFloat(c.value), c.toFloat);
    EXPECT_DOUBLE_EQ(VarToPosFloat(c.value), c.toPosFloat);
  }
}

// ---- Dates and times ----------------------------------------------------------

TEST(AllgemeinDate, DateToStrDMY) {
  // Zero, negative, far too large and undefined dates all give an empty text instead of an
  // exception. The 0.75 stands for 18:00 and must not move the date.
  struct Case {
    TDateTime date;
    std::string text;
  } cases[] = {
      {EncodeDate(2026, 3, 4), "04.03.2026"},
      {EncodeDate(2026, 12, 31) + 0.75, "31.12.2026"},
      {EncodeDate(1900, 1, 1), "01.01.1900"},
      {0, ""},
      {-5, ""},
      {1e9, ""},
      {std::nan(""), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DateToStrDMY(c.date), c.text) << c.date;
}

TEST(AllgemeinDate, TimeStamp) {
  EXPECT_EQ(GetTimeStampStr(EncodeDateTime(2026, 1, 2, 9, 5, 3, 7)), "20260102_090503007");
  // The last millisecond of a year must not be rounded up into the next day.
  EXPECT_EQ(GetTimeStampStr(EncodeDateTime(1999, 12, 31, 23, 59, 59, 999)), "19991231_235959999");
  // Without an argument the current time is used, so only the shape can be checked.
  EXPECT_TRUE(MatchesDigitPattern(GetTimeStampStr(), "DDDDDDDD_DDDDDDDDD"));
}

TEST(AllgemeinDate, NowStrHasWeekdayDateAndTime) {
  const std::string now = NowStr();
  const std::size_t blank = now.find(' ');
  ASSERT_NE(blank, std::string::npos) << now;
  // Something must stand before the first blank. Only the part behind it has a fixed pattern, as
  // the weekday varies from day to day.
  EXPECT_GT(blank, 0u) << now;
  EXPECT_TRUE(MatchesDigitPattern(now.substr(blank + 1), "DD.DD.DDDD DD:DD")) << now;
}

TEST(AllgemeinDate, ExpandYear) {
  // A year from 0 to 99 goes into the current century only if it is below the current two digits:
  // in 2026, 25 becomes 2025 but 26 becomes 1926. Other values, negative ones included, come back
  // unchanged.
  struct Case {
    int year, current, expected;
  } cases[] = {
      {25, 2026, 2025}, {26, 2026, 1926}, {0, 2026, 2000},  {99, 2026, 1999},
      {0, 2000, 1900},  {100, 2026, 100}, {-1, 2026, -1},   {2024, 2026, 2024},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandYear(c.year, c.current), c.expected) << c.year;
  // A four-digit year keeps this call independent of today's date.
  EXPECT_EQ(ExpandYear(1990), 1990);
}

TEST(AllgemeinDate, PrefixDateiName) {
  // The prefix and an underscore go in front of the last path component only; dots in the folder
  // name or a double extension do not shift the place.
  struct Case {
    std::string prefix, file, expected;
  } cases[] = {
      {"X", "/a/b/file.txt", "/a/b/X_file.txt"},
      {"X", "/a/f", "/a/X_f"},
      {"Bak", "f.csv", "Bak_f.csv"},
      {"X", "/a.b/f.tar.gz", "/a.b/X_f.tar.gz"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrefixDateiName(c.prefix, c.file), c.expected);
}

}  // namespace

}  // namespace allgemein_text_test
