/*
 * Checks the LIKE matchers and the character classifiers with fixed tables, and compares LikeMatch
 * with a small recursive matcher on random texts. ReferenceLike spells out the wildcard rules a
 * second time, independently, and RandomText makes the value and pattern that both matchers then
 * get. The reference compares bytes exactly, so case folding is covered by the fixed tables alone.
 * A further test gives the library matchers a value far too long for the recursion.
 */
#include "tablestore/base/TextMatching.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace text_matching_test {

namespace {

// A plainly recursive matcher, one character at a time: the reference for
// the iterative matcher on small texts.
bool ReferenceLike(std::string_view v, std::string_view p, std::uint8_t style,
                   std::string_view escape) {
  // Style 0 has the single wildcard "*"; the other styles use "%" and, further down, "_" for one
  // character.
  const char many = style == 0 ? '*' : '%';
  // This test has to come before the one for an empty value: a last wildcard also matches an empty
  // rest. With two left, as in "ab" against "ab**", the value runs out while the pattern is still
  // "**", and the result is false.
  if (p.size() == 1 && p[0] == many) return true;
  if (v.empty()) return p.empty();
  if (p.empty()) return false;
  // The escape is tested before the wildcards, so the character behind it is compared literally.
  // An escape that ends the pattern has no partner and falls through to the plain comparison,
  // where it matches itself.
  if (escape.size() == 1 && p[0] == escape[0] && p.size() >= 2)
    return v[0] == p[1] && ReferenceLike(v.substr(1), p.substr(2), style, escape);
  // The wildcard either stands for nothing and is dropped, or takes one character and stays. For
  // "bc" against "*c" the first branch fails on "b", the second leaves "c" against "*c", and
  // dropping the wildcard there matches. The branching can grow exponentially, which is bearable
  // only for short texts.
  if (p[0] == many)
    return ReferenceLike(v, p.substr(1), style, escape) ||
           ReferenceLike(v.substr(1), p, style, escape);
  if (style != 0 && p[0] == '_') return ReferenceLike(v.substr(1), p.substr(1), style, escape);
  return v[0] == p[0] && ReferenceLike(v.substr(1), p.substr(1), style, escape);
}

std::string RandomText(std::mt19937& rng, std::string_view alphabet, int maxLength) {
  std::uniform_int_distribution<int> length(0, maxLength);
  // The alphabet must not be empty, because size() - 1 would wrap around to a huge upper bound.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string s;
  for (int n = length(rng); n > 0; --n) s += alphabet[pick(rng)];
  return s;
}

}  // namespace

TEST(TextMatchingTest, LikeMatchCases) {
  struct Case {
    const char* Value;
    const char* Pattern;
    std::uint8_t Style;
    const char* Escape;
    bool CaseSensitive;
    bool Expected;
  } cases[] = {
      {"", "*", 0, "", false, true},
      {"", "**", 0, "", false, false},
      {"", "", 0, "", false, true},
      {"a", "", 0, "", false, false},
      {"abc", "a*c", 0, "", false, true},
      {"abc", "a?c", 0, "", false, false},  // "?" is an ordinary character
      {"a?c", "a?c", 0, "", false, true},
      {"abc", "a_c", 1, "", false, true},
      {"abc", "a_c", 0, "", false, false},
      {"a*c", "a*c", 1, "", false, true},   // "*" is ordinary in "%" style
      {"abc", "a*c", 1, "", false, false},
      {"a%c", "a\\%c", 1, "\\", false, true},
      {"abc", "a\\%c", 1, "\\", false, false},
      {"ab", "ab*", 0, "", false, true},
      {"ab", "ab**", 0, "", false, false},  // two wildcards need a character
      {"abc", "ab**", 0, "", false, true},
      {"ABC", "a*c", 0, "", false, true},
      {"ABC", "a*c", 0, "", true, false},
      {"Tabelle.DAT", "*.dat", 0, "", false, true},
      {"Tabelle.IDX", "*.dat", 0, "", false, false},
      {"\xC4rger", "\xE4*", 0, "", false, true},  // Ärger / ä*
      {"\xC4rger", "a*", 0, "", false, false},    // accents count
      {"abcbc", "*bc", 0, "", true, true},
      {"mississippi", "m*iss*pi", 0, "", true, true},
  };
  // The style is cast to int for the message, since a std::uint8_t would be printed as a
  // character.
  for (const auto& c : cases)
    EXPECT_EQ(LikeMatch(c.Value, c.Pattern, c.Style, c.Escape, c.CaseSensitive), c.Expected)
        << "'" << c.Value << "' like '" << c.Pattern << "' style " << int(c.Style);
}

TEST(TextMatchingTest, LikeMatchAgreesWithTheRecursiveDefinition) {
  // A fixed seed makes a failing round come up again on the next run.
  std::mt19937 rng(4711);
  for (int i = 0; i < 20000; ++i) {
    const std::uint8_t style = static_cast<std::uint8_t>(i % 2);
    // The style changes each round and the escape every second round, so four rounds cover the
    // four combinations and each gets 5000 of the 20000. The alphabet holds both wildcards and the
    // escape, so each style also meets the other's wildcard as an ordinary character.
    const std::string escape = (i / 2) % 2 ? "\\" : "";
    const std::string value = RandomText(rng, "ab*%_\\", 6);
    const std::string pattern = RandomText(rng, "ab*%_\\", 6);
    ASSERT_EQ(LikeMatch(value, pattern, style, escape, true),
              ReferenceLike(value, pattern, style, escape))
        << "'" << value << "' like '" << pattern << "' style " << int(style) << " escape '"
        << escape << "'";
  }
}

// A recursive matcher needs one stack frame per character; a long value
// with several wildcards must cost no stack.
TEST(TextMatchingTest, LikeMatchOfLongValuesNeedsNoDeepStack) {
  const std::string value = std::string(200000, 'a') + "b";
  EXPECT_TRUE(LikeMatch(value, "*a*a*b", 0, "", true));
  // The value has no "c", so no placement of the three wildcards can succeed. A matcher that tried
  // them all in turn would not finish in reasonable time with 200001 characters.
  EXPECT_FALSE(LikeMatch(value, "*a*a*c", 0, "", true));
  EXPECT_TRUE(MatchLikePattern(0, value.c_str(), "%a%a%b", 0));
}

TEST(TextMatchingTest, MatchLikePatternCases) {
  struct Case {
    TVersoLocaleID Locale;
    const char* Value;
    const char* Pattern;
    char Escape;
    bool Expected;
  } cases[] = {
      {0, "ab", "ab%", 0, true},
      {0, "ab", "ab%%", 0, false},
      {0, "abc", "ab%%", 0, true},
      {0, "abc", "a%c", 0, true},
      {0, "", "%", 0, true},
      {0, "a", "", 0, false},
      {0, "", "", 0, true},
      {0, "Abc", "a%", 0, false},
      {1031, "Abc", "a%", 0, false},          // case is significant
      {0, "abc", "a_c", 0, true},
      {0, "ac", "a_c", 0, false},
      {0, "abcbc", "%bc", 0, true},
      {0, "abcd", "a%b%d", 0, true},
      {0, "a%c", "a!%c", '!', true},
      {0, "abc", "a!%c", '!', false},
      {0, "ab", "ab!", '!', false},           // escape at the end
      {0, "\xC4pfel", "A%", 0, false},
      {1031, "\xC4pfel", "A%", 0, true},      // marks ignored under the locale
      {1031, "ab", "ab%\x01", 0, true},       // the rest collates equal to "%"
      {0, "ab", "ab%\x01", 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchLikePattern(c.Locale, c.Value, c.Pattern, c.Escape), c.Expected)
        << c.Locale << ": '" << c.Value << "' like '" << c.Pattern << "'";
}

// Each row states all five answers, so it also proves that a character is absent from the other
// classes. 254 still starts an identifier while 255 belongs to no class, which pins the upper end
// of the range.
TEST(TextMatchingTest, CharacterClasses) {
  struct Case {
    unsigned char C;
    bool IdentStart, Digit, Ident, ExtraIdent, Operator;
  } cases[] = {
      {'A', true, false, true, false, false},   {'z', true, false, true, false, false},
      {'_', true, false, true, false, false},   {'5', false, true, true, false, false},
      {128, true, false, true, false, false},   {254, true, false, true, false, false},
      {255, false, false, false, false, false}, {'!', false, false, false, true, false},
      {'$', false, false, false, true, false},  {'@', false, false, false, true, false},
      {'*', false, false, false, false, true},  {'/', false, false, false, false, true},
      {':', false, false, false, false, true},  {'>', false, false, false, false, true},
      {'\\', false, false, false, false, true}, {'`', false, false, false, false, true},
      {'?', false, false, false, false, false}, {' ', false, false, false, false, false},
  };
  for (const auto& c : cases) {
    // Where char is signed, codes from 128 up reach the classifiers as negative values, so these
    // rows also check that they cope with that.
    const char ch = static_cast<char>(c.C);
    EXPECT_EQ(IsIdentStartChar(ch), c.IdentStart) << int(c.C);
    EXPECT_EQ(IsDigitChar(ch), c.Digit) << int(c.C);
    EXPECT_EQ(IsIdentChar(ch), c.Ident) << int(c.C);
    EXPECT_EQ(IsExtraIdentChar(ch), c.ExtraIdent) << int(c.C);
    EXPECT_EQ(IsOperatorChar(ch), c.Operator) << int(c.C);
  }
}

}  // namespace text_matching_test
