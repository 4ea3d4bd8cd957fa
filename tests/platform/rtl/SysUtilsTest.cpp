/*
 * Fixes the exact behaviour of the text helpers: number parsing and formatting, booleans,
 * searching, cutting, replacing and quoting. Accepted and rejected number texts run as tables
 * through the Try, Def and raising forms, so these must agree on what is valid. String positions
 * count from one and zero means not found, except for the offset taken by AnsiExtractQuotedStr.
 * Bytes above 127 are Windows-1252 characters, one byte each.
 */
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

namespace sys_utils_test {

namespace {

TEST(RtlStrToInt, AcceptsWhatThePlatformAccepts) {
  struct Case { const char* Text; int Expected; };
  // Hex digits fill the 32-bit pattern, so $FFFFFFFF is -1 and $80000000 the smallest int. Decimal
  // texts must stay within the signed range.
  const Case cases[] = {
      {"0", 0},          {"123", 123},      {"-123", -123},    {"+123", 123},
      {"  42", 42},      {"007", 7},        {"$FF", 255},      {"$ff", 255},
      {"0x1A", 26},      {"0X1a", 26},      {"x10", 16},       {"X10", 16},
      {"-$10", -16},     {"+0x10", 16},     {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},     {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1}, {"$80000000", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    // A value that no case expects, so a result left unwritten would show up.
    int v = -99;
    EXPECT_TRUE(TryStrToInt(c.Text, v)) << c.Text;
    EXPECT_EQ(v, c.Expected) << c.Text;
    EXPECT_EQ(StrToInt(c.Text), c.Expected) << c.Text;
  }
}

TEST(RtlStrToInt, RejectsEverythingElse) {
  // Leading blanks are accepted, but trailing ones are not, and neither is a leading tab.
  // $100000000 needs 33 bits and the two long decimals are one step outside the int range.
  const char* cases[] = {"",    " ",     "42 ",  "4 2",  "1.5",        "abc",
                         "$",   "0x",    "x",    "--1",  "+-1",        "1e3",
                         "\t1", "- 1",   "$G1",  "2147483648",         "-2147483649",
                         "$100000000",   "99999999999999999999"};
  for (const char* text : cases) {
    int v = -99;
    EXPECT_FALSE(TryStrToInt(text, v)) << text;
    // A failed parse must leave the output variable alone.
    EXPECT_EQ(v, -99) << text;
    EXPECT_EQ(StrToIntDef(text, 5), 5) << text;
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid integer value");
    }
  }
}

TEST(RtlStrToInt64, UsesTheWholeRange) {
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64("4294967296"), 4294967296LL);
  // One above the largest int64, so the default is returned instead of a wrapped value.
  EXPECT_EQ(StrToInt64Def("9223372036854775808", 3), 3);
  EXPECT_THROW(StrToInt64("1 "), EConvertError);
}

TEST(RtlIntTexts, DecimalAndHex) {
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The digit count is a minimum: 255 is padded to four digits, while -1 as a 32-bit value needs
  // all eight.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(0x1234567890LL, 2), "1234567890");
}

TEST(RtlBool, TextsBothWays) {
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false, true), "False");
  EXPECT_TRUE(StrToBool("true"));
  EXPECT_FALSE(StrToBool("FALSE"));
  EXPECT_TRUE(StrToBool("-1"));
  EXPECT_FALSE(StrToBool("0"));
  EXPECT_TRUE(StrToBoolDef("ja", true));
  EXPECT_THROW(StrToBool("ja"), EConvertError);
}

TEST(RtlStrings, PlatformIndexing) {
  EXPECT_EQ(Pos("lo", "Hallo"), 4);
  EXPECT_EQ(Pos("x", "Hallo"), 0);
  EXPECT_EQ(Pos("", "Hallo"), 0);
  // The search includes the start position itself, where the second "l" stands.
  EXPECT_EQ(PosEx("l", "Hallo", 4), 4);
  EXPECT_EQ(PosEx("l", "Hallo", 6), 0);
  EXPECT_EQ(Copy("Hallo", 2, 3), "all");
  // A start of 0 is treated as 1, and a count beyond the end is cut to what is there.
  EXPECT_EQ(Copy("Hallo", 0, 2), "Ha");
  EXPECT_EQ(Copy("Hallo", 4, 100), "lo");
  EXPECT_EQ(Copy("Hallo", 9, 1), "");
  std::string s = "Hallo";
  Delete(s, 2, 3);
  EXPECT_EQ(s, "Ho");
  // The text goes in before character 2, turning "Ho" into "Heyo"; a position past the end
  // appends.
  Insert("ey", s, 2);
  EXPECT_EQ(s, "Heyo");
  Insert("!", s, 99);
  EXPECT_EQ(s, "Heyo!");
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  // Finds the last character that belongs to the set, the slash at 6, not the text "/." as a
  // whole.
  EXPECT_EQ(LastDelimiter("/.", "a/b.c/d"), 6);
  EXPECT_TRUE(IsDelimiter(",;", "a;b", 2));
  EXPECT_EQ(StringOfChar('-', 3), "---");
  // The umlaut in the first word is one byte, which puts the match at 7; in UTF-8 it would be 8.
  EXPECT_EQ(AnsiPosText("\xC4PFEL", "Gr\xFCne \xE4pfel"), 7);
}

TEST(RtlStrings, ReplaceAndQuote) {
  EXPECT_EQ(StringReplace("a-b-c", "-", "+"), "a+b-c");
  EXPECT_EQ(StringReplace("a-b-c", "-", "+", rfReplaceAll), "a+b+c");
  EXPECT_EQ(StringReplace("Aa aA", "a", "x", rfReplaceAll | rfIgnoreCase), "xx xx");
  EXPECT_EQ(StringReplace("\xC4rger \xE4rger", "\xE4", "ae", rfReplaceAll | rfIgnoreCase), "aerger aerger");
  // Inserted text is not searched again; otherwise this replacement would never end.
  EXPECT_EQ(StringReplace("aaa", "a", "aa", rfReplaceAll), "aaaaaa");
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(AnsiDequotedStr("'it''s'", '\''), "it's");
  EXPECT_EQ(AnsiDequotedStr("plain", '\''), "plain");
  // Without a closing quote the text comes back unchanged, opening quote included.
  EXPECT_EQ(AnsiDequotedStr("'open", '\''), "'open");
  std::size_t pos = 0;
  EXPECT_EQ(AnsiExtractQuotedStr("\"a\"\"b\",c", pos, '"'), "a\"b");
  // The offset counts from zero and stops just past the closing quote, on the comma.
  EXPECT_EQ(pos, 6u);
}

TEST(RtlStrings, StartsEndsContains) {
  EXPECT_TRUE(StartsText("ab", "ABC"));
  EXPECT_FALSE(StartsStr("ab", "ABC"));
  EXPECT_TRUE(EndsText(".INI", "path.ini"));
  EXPECT_TRUE(ContainsText("Gr\xD6\xDF" "E", "\xF6\xDF"));
}

}  // namespace

}  // namespace sys_utils_test
