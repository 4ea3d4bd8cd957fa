/*
 * Covers the Windows-1252 text layer: conversion to and from UTF-8, case mapping, and the two
 * families of comparison. Ordinal functions work on byte values and fold ASCII letters only, while
 * the Ansi functions and CollateCompare follow the rules of a language. Several pairs of checks
 * put the same strings through both families to keep that difference visible. Comparisons promise
 * only the sign of the result, so the tests look at nothing more.
 */
#include "platform/rtl/Win1252.h"

#include <gtest/gtest.h>

#include "platform/rtl/Collation.h"

namespace win1252_test {

namespace {

TEST(RtlWin1252, EveryByteSurvivesTheTripThroughUtf8) {
  std::string all;
  // Starts at 1, leaving out the zero byte; the other 255 values must all come back unchanged.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToWin1252(Win1252ToUtf8(all)), all);
  EXPECT_EQ(FromOsPath(ToOsPath(all)), all);
}

TEST(RtlWin1252, KnownCharacters) {
  struct Case { const char* Ansi; const char* Utf8; };
  const Case cases[] = {
      {"\x80", "\xE2\x82\xAC"},          // euro sign
      {"\xE4\xF6\xFC\xDF", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"},
      {"\x8A\x9F", "\xC5\xA0\xC5\xB8"},  // S with caron, Y with diaeresis
      {"\x84\x93", "\xE2\x80\x9E\xE2\x80\x9C"},
      {"\x81", "\xC2\x81"},              // undefined byte keeps its value
      {"abc", "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Win1252ToUtf8(c.Ansi), c.Utf8) << c.Ansi;
    EXPECT_EQ(Utf8ToWin1252(c.Utf8), c.Ansi) << c.Ansi;
  }
}

TEST(RtlWin1252, UnmappableAndMalformedBecomeQuestionMarks) {
  // One question mark stands for each character, not each byte: six bytes give two marks here.
  EXPECT_EQ(Utf8ToWin1252("\xE6\x97\xA5\xE6\x9C\xAC"), "??");   // two CJK characters
  EXPECT_EQ(Utf8ToWin1252("a\xC3"), "a?");                       // cut sequence
  // Both bytes of the overlong form are consumed together and give a single mark.
  EXPECT_EQ(Utf8ToWin1252("\xC0\xAF"), "?");                     // overlong form
  EXPECT_EQ(Utf8ToWin1252("\xF0\x9F\x98\x80!"), "?!");           // outside the BMP
}

TEST(RtlWin1252, CaseMappingKeepsTheLength) {
  // The sharp s has no single-byte capital and stays as it is. FF maps to 9F, outside the usual
  // distance of 32, and the division sign F7 must not turn into D7.
  EXPECT_EQ(AnsiUpperCase("\xE4\xF6\xFC\xDF\xFF\x9A" "abc\xF7"), "\xC4\xD6\xDC\xDF\x9F\x8A" "ABC\xF7");
  EXPECT_EQ(AnsiLowerCase("\xC4\xD6\xDC\x8A\x9F" "ABC\xD7"), "\xE4\xF6\xFC\x9A\xFF" "abc\xD7");
  // The plain forms change ASCII letters and leave the umlaut byte alone.
  EXPECT_EQ(UpperCase("\xE4" "a"), "\xE4" "A");
  EXPECT_EQ(LowerCase("\xC4" "A"), "\xC4" "a");
}

TEST(RtlWin1252, OrdinalComparison) {
  EXPECT_LT(CompareStr("A", "a"), 0);
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  // With equal beginnings the longer text is the greater one.
  EXPECT_GT(CompareText("abcd", "ABC"), 0);
  EXPECT_FALSE(SameText("\xE4", "\xC4"));  // ordinal forms fold ASCII only
  EXPECT_TRUE(SameStr("x", "x"));
}

TEST(RtlWin1252, LocaleComparisonSortsUmlautsWithTheirLetters) {
  EXPECT_LT(AnsiCompareStr("\xC4pfel", "Birne"), 0);
  // By byte value C4 lies above "B", which is 42 in hex, so the order is the reverse of the locale
  // order.
  EXPECT_GT(CompareStr("\xC4pfel", "Birne"), 0);
  EXPECT_EQ(AnsiCompareText("m\xFCller", "M\xDCLLER"), 0);
  EXPECT_NE(AnsiCompareStr("a", "A"), 0);
  EXPECT_TRUE(AnsiSameText("Stra\xDF" "e", "STRA\xDF" "E"));
  // The umlaut counts only as a tie-breaker after its base letter, but it does not make the texts
  // equal.
  EXPECT_LT(AnsiCompareText("Muller", "M\xFCller"), 0);
}

TEST(RtlCollation, FlagsChooseWhatCounts) {
  EXPECT_EQ(CollateCompare(LCID_GERMAN, "M\xFCller", "Muller", cfIgnoreNonSpace), 0);
  // Ignoring accents does not ignore case; the next check needs both flags.
  EXPECT_NE(CollateCompare(LCID_GERMAN, "M\xFCller", "muller", cfIgnoreNonSpace), 0);
  EXPECT_EQ(CollateCompare(LCID_GERMAN, "M\xFCller", "muller", cfIgnoreNonSpace | cfIgnoreCase), 0);
  // Word sort gives hyphens almost no weight; string sort weighs them as symbols.
  EXPECT_GT(CollateCompare(LCID_GERMAN, "co-op", "coo", 0), 0);
  // At the third character the hyphen meets an "o", and symbols sort before letters.
  EXPECT_LT(CollateCompare(LCID_GERMAN, "co-op", "coo", cfStringSort), 0);
  // The hyphen's small weight still separates otherwise equal words.
  EXPECT_NE(CollateCompare(LCID_GERMAN, "co-op", "coop", 0), 0);
}

TEST(RtlCollation, LocaleIdsMapToIcuNames) {
  EXPECT_EQ(IcuLocaleFromLcid(0x0407), "de_DE");
  EXPECT_EQ(IcuLocaleFromLcid(0x040C), "fr_FR");
  EXPECT_TRUE(IsLcidSupported(LCID_ENGLISH_US));
  // An id without a known locale is reported as unsupported, though comparing with it does not
  // fail.
  EXPECT_FALSE(IsLcidSupported(0x7777));
  // An unknown id still compares, by the root order.
  EXPECT_LT(CollateCompare(0x7777, "a", "b", 0), 0);
  // Swedish sorts the umlaut after z, German with a.
  EXPECT_GT(CollateCompare(0x041D, "\xE4", "z", 0), 0);
  EXPECT_LT(CollateCompare(LCID_GERMAN, "\xE4", "z", 0), 0);
}

}  // namespace

}  // namespace win1252_test
