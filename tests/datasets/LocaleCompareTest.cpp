#include "tablestore/base/LocaleCompare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace locale_compare_test {

namespace {

constexpr TVersoLocaleID kGerman = 1031;
constexpr TVersoLocaleID kGermanPhoneBook = 0x10407;
constexpr TVersoLocaleID kSwedish = 1053;
constexpr TVersoLocaleID kTurkish = 1055;
constexpr TVersoLocaleID kSpanishTraditional = 1034;
constexpr TVersoLocaleID kSpanishModern = 3082;
constexpr TVersoLocaleID kInvariant = 127;
constexpr auto kIgnoreCase = TVersoCase::Insensitive;
constexpr auto kCase = TVersoCase::Sensitive;

// A heap copy of exactly the text and its terminator, so that the address
// sanitizer sees any read past the terminator.
std::unique_ptr<char[]> Exact(const std::string& s) {
  auto p = std::make_unique<char[]>(s.size() + 1);
  std::memcpy(p.get(), s.c_str(), s.size() + 1);
  return p;
}

int Cmp(TVersoLocaleID id, const std::string& a, const std::string& b, std::uint32_t maxLength,
        TVersoCase mode) {
  const auto x = Exact(a), y = Exact(b);
  return LocaleCompareStr(id, x.get(), y.get(), maxLength, mode);
}

std::string Upper(TVersoLocaleID id, std::string s) {
  LocaleUpperCase(id, s);
  return s;
}

std::string Lower(TVersoLocaleID id, std::string s) {
  LocaleLowerCase(id, s);
  return s;
}

}  // namespace

TEST(LocaleCompareTest, LocaleIdsMapToIcuLocales) {
  struct Case {
    TVersoLocaleID Id;
    const char* Name;
  } cases[] = {
      {1031, "de-DE"}, {1033, "en-US"}, {2057, "en-GB"}, {1036, "fr-FR"},
      {1040, "it-IT"}, {3082, "es-ES"}, {1034, "es-ES-u-co-trad"}, {1043, "nl-NL"},
      {1053, "sv-SE"}, {1030, "da-DK"}, {1044, "nb-NO"}, {1035, "fi-FI"},
      {1029, "cs-CZ"}, {1045, "pl-PL"}, {1038, "hu-HU"}, {1060, "sl-SI"},
      {2055, "de-CH"}, {3079, "de-AT"}, {0x10407, "de-DE-u-co-phonebk"},
      {1067, "hy-AM"},  // not in the table: ICU's own mapping
      {127, "und"},     // the invariant locale: the root collation
  };
  for (const auto& c : cases) EXPECT_EQ(LocaleIdToIcuName(c.Id), c.Name) << c.Id;
  EXPECT_EQ(LocaleIdToIcuName(0x7FFF), "");
}

TEST(LocaleCompareTest, LocaleZeroComparesBytes) {
  struct Case {
    const char* A;
    const char* B;
    std::uint32_t MaxLength;
    TVersoCase Mode;
    int Expected;
  } cases[] = {
      {"abc", "ABD", 0, kIgnoreCase, -1},
      {"abc", "ABD", 2, kIgnoreCase, 0},
      {"abc", "ABC", 0, kIgnoreCase, 0},
      {"abc", "ABC", 0, kCase, 1},
      {"ab", "abc", 0, kCase, -1},
      {"abc", "ab", 0, kIgnoreCase, 1},
      {"Zebra", "\xC4pfel", 0, kCase, -1},      // Ä is byte 0xC4, after Z
      {"\xE4pfel", "\xC4PFEL", 0, kIgnoreCase, 0},  // äpfel / ÄPFEL
      {"", "", 0, kCase, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Cmp(0, c.A, c.B, c.MaxLength, c.Mode), c.Expected) << c.A << " / " << c.B;
}

// A length larger than the texts must not make the comparison read past
// their terminators (the sanitizer sees the exact-size copies).
TEST(LocaleCompareTest, LocaleZeroNeverReadsPastShortTexts) {
  EXPECT_EQ(Cmp(0, "abc", "ABC", 1000, kIgnoreCase), 0);
  EXPECT_EQ(Cmp(0, "abc", "ABD", 1000, kIgnoreCase), -1);
  EXPECT_EQ(Cmp(0, "a", "", 1000, kIgnoreCase), 1);
  EXPECT_EQ(Cmp(0, "abc", "abc", 1000, kCase), 0);
}

TEST(LocaleCompareTest, GermanComparison) {
  struct Case {
    TVersoLocaleID Id;
    const char* A;
    const char* B;
    TVersoCase Mode;
    int Expected;
  } cases[] = {
      {kGerman, "\xC4pfel", "apfel", kIgnoreCase, 0},    // Äpfel: marks and case ignored
      {kGerman, "\xC4pfel", "Apfel", kCase, 0},          // marks ignored, same case
      {kGerman, "apfel", "Apfel", kCase, -1},            // lower case first
      {kGerman, "apfel", "Apfel", kIgnoreCase, 0},
      {kGerman, "Zebra", "\xC4pfel", kIgnoreCase, 1},    // Ä sorts with A
      {kGerman, "stra\xDF" "e", "STRASSE", kIgnoreCase, 0},  // ß as ss
      {kGerman, "M\xFCller", "Mueller", kIgnoreCase, 1},     // ü as u
      {kGermanPhoneBook, "M\xFCller", "Mueller", kIgnoreCase, 0},  // ü as ue
      {kSwedish, "\xC4pple", "Zebra", kIgnoreCase, 1},   // Ä is a letter after Z
      {kSpanishModern, "chico", "cuna", kIgnoreCase, -1},
      {kSpanishTraditional, "chico", "cuna", kIgnoreCase, 1},  // ch after c
      {kGerman, "co-op", "coop", kIgnoreCase, -1},       // hyphen is a symbol
      {kInvariant, "a", "B", kCase, -1},                 // linguistic, not POSIX order
  };
  for (const auto& c : cases)
    EXPECT_EQ(Cmp(c.Id, c.A, c.B, 0, c.Mode), c.Expected) << c.Id << ": " << c.A << " / " << c.B;
}

TEST(LocaleCompareTest, MaxLengthLimitsBothTextsUnderALocale) {
  EXPECT_EQ(Cmp(kGerman, "Haus", "Hauptstadt", 3, kIgnoreCase), 0);
  EXPECT_EQ(Cmp(kGerman, "Haus", "Hauptstadt", 4, kIgnoreCase), 1);
  EXPECT_EQ(Cmp(kGerman, "Ha", "Hauptstadt", 3, kIgnoreCase), -1);
}

TEST(LocaleCompareTest, CharacterComparison) {
  EXPECT_EQ(LocaleCompareChar(0, 'a', 'b'), -1);
  EXPECT_EQ(LocaleCompareChar(0, '\xE4', 'z'), 1);  // unsigned bytes
  EXPECT_EQ(LocaleCompareChar(0, 'a', 'a'), 0);
  EXPECT_EQ(LocaleCompareChar(kGerman, '\xE4', 'a'), 0);  // ä and a collate equal
  EXPECT_EQ(LocaleCompareChar(kGerman, '\xE4', 'z'), -1);
  EXPECT_EQ(LocaleCompareChar(kGerman, 'a', 'A'), -1);  // case counts
  EXPECT_EQ(CompareCharLocale(kGerman, 'b', 'a'), 1);
  const char p[] = "x", q[] = "y";
  EXPECT_EQ(CompareCharMBCS(kGerman, p, q), -1);
  const char* at = p;
  NextCharMBCS(kGerman, at);
  EXPECT_EQ(at, p + 1);
  NextCharMBCS(kGerman, at);  // stays on the terminator under a locale
  EXPECT_EQ(at, p + 1);
  EXPECT_FALSE(IsLeadByte('\x81'));
}

TEST(LocaleCompareTest, CaseMappingKeepsTheLength) {
  // Locale 0: the fixed Windows-1252 table; ß and µ have no one-byte capital.
  EXPECT_EQ(Upper(0, "abc \xE4\xF6\xFC\xDF \xFF \xB5 \x9A\x9C\x9E \xF7"),
            "ABC \xC4\xD6\xDC\xDF \x9F \xB5 \x8A\x8C\x8E \xF7");
  EXPECT_EQ(Lower(0, "ABC \xC4\xD6\xDC \x9F \x8A\x8C\x8E \xD7"),
            "abc \xE4\xF6\xFC \xFF \x9A\x9C\x9E \xD7");
  EXPECT_EQ(Upper(kGerman, "stra\xDF" "e \xE4"), "STRA\xDF" "E \xC4");
  EXPECT_EQ(Upper(kGerman, "i"), "I");
  // Turkish dotted capital I and dotless small i are not Windows-1252
  // characters: the letters stay as they are.
  EXPECT_EQ(Upper(kTurkish, "i"), "i");
  EXPECT_EQ(Lower(kTurkish, "I"), "I");
  EXPECT_EQ(Upper(kTurkish, "a\xE7"), "A\xC7");
  for (TVersoLocaleID id : {TVersoLocaleID{0}, kGerman, kTurkish}) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Upper(id, all).size(), 255u);
    EXPECT_EQ(Lower(id, all).size(), 255u);
  }
}

TEST(LocaleCompareTest, CaseMappingStopsAtTheTerminator) {
  char buf[] = {'a', 'b', 0, 'c', 0};
  LocaleUpperCase(kGerman, buf);
  EXPECT_EQ(buf[0], 'A');
  EXPECT_EQ(buf[3], 'c');
}

TEST(LocaleCompareTest, CompareTextAnsiIgnoresCaseOnly) {
  EXPECT_EQ(CompareTextAnsi("abc", "ABC"), 0);
  EXPECT_EQ(CompareTextAnsi("\xE4" "bc", "abc"), 1);  // accents count
  EXPECT_EQ(CompareTextAnsi("abc", "abd"), -1);
  EXPECT_EQ(SignOfCompare(-42), -1);
  EXPECT_EQ(SignOfCompare(0), 0);
  EXPECT_EQ(SignOfCompare(7), 1);
}

TEST(LocaleCompareTest, IgnorableCharacters) {
  EXPECT_TRUE(IsCollationIgnorable(kGerman, '\x01'));
  EXPECT_TRUE(IsCollationIgnorable(kGerman, '\xAD'));  // soft hyphen
  EXPECT_FALSE(IsCollationIgnorable(kGerman, 'a'));
  EXPECT_FALSE(IsCollationIgnorable(0, '\x01'));
}

TEST(LocaleCompareTest, CollatorsAreSharedSafelyBetweenThreads) {
  const std::vector<TVersoLocaleID> ids = {1036, 1040, 1043, 1045, 1029, 1038, 1060, 2055};
  std::vector<int> results(2 * ids.size() * 50);
  auto work = [&](int t) {
    for (int r = 0; r < 50; ++r)
      for (std::size_t i = 0; i < ids.size(); ++i)
        results[(t * 50 + r) * ids.size() + i] =
            Cmp(ids[i], "\xC4pfel", "apfel", 0, kIgnoreCase) +
            10 * LocaleCompareChar(ids[i], 'b', 'a');
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  for (int v : results) EXPECT_EQ(v, 10);
}

}  // namespace locale_compare_test
