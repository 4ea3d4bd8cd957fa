#include "platform/rtl/Collation.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/Win1252.h"

namespace collation_test {

namespace {

constexpr std::uint32_t LcidTurkish = 0x041F;
constexpr std::uint32_t LcidThai = 0x041E;

TEST(RtlCollation, OneTableGivesLocaleIdsAndLanguageTags) {
  struct Case {
    std::uint32_t Lcid;
    const char* Locale;
    const char* Tag;
  } cases[] = {
      {0x0407, "de_DE", "de-DE"},
      {0x040A, "es_ES@collation=traditional", "es-ES-u-co-trad"},
      {0x0C0A, "es_ES", "es-ES"},
      {0x10407, "de_DE@collation=phonebook", "de-DE-u-co-phonebk"},  // sort id 1
      {0x20407, "de_DE", "de-DE"},  // other sort ids keep the plain order
      {0x007F, "root", "und"},      // the invariant locale sorts linguistically
      {0x042B, "hy_AM", "hy-AM"},   // not in the table: ICU's own mapping
      {0x081A, "sr_Latn_CS", "sr-Latn-CS"},
      {0x7777, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IcuLocaleFromLcid(c.Lcid), c.Locale) << std::hex << c.Lcid;
    EXPECT_EQ(LanguageTagFromLcid(c.Lcid), c.Tag) << std::hex << c.Lcid;
    EXPECT_EQ(IsLcidSupported(c.Lcid), *c.Locale != 0) << std::hex << c.Lcid;
  }
}

// The character comparison reads cached sort keys instead of asking the
// collator; both roads must give the same order.
TEST(RtlCollation, CharacterKeysAgreeWithTextComparison) {
  const unsigned modes[] = {0, cfIgnoreCase, cfIgnoreNonSpace, cfIgnoreNonSpace | cfIgnoreCase};
  for (unsigned mode : modes)
    for (int a = 1; a < 256; ++a)
      for (int b = 1; b < 256; ++b) {
        const char x = static_cast<char>(a), y = static_cast<char>(b);
        ASSERT_EQ(CollateCompareChar(LCID_GERMAN, x, y, mode),
                  CollateCompare(LCID_GERMAN, std::string(1, x), std::string(1, y),
                                 mode | cfStringSort))
            << "mode " << mode << ": " << a << " / " << b;
      }
}

// Hyphens weigh in both sort modes in every locale, also where ICU's own
// default would ignore punctuation (Thai).
TEST(RtlCollation, PunctuationIsNeverIgnored) {
  for (std::uint32_t lcid : {LCID_GERMAN, LcidThai}) {
    EXPECT_NE(CollateCompare(lcid, "co-op", "coop", 0), 0) << lcid;
    EXPECT_NE(CollateCompare(lcid, "co-op", "coop", cfStringSort), 0) << lcid;
    EXPECT_FALSE(CollateIgnoresChar(lcid, '-', cfIgnoreNonSpace)) << lcid;
  }
  EXPECT_TRUE(CollateIgnoresChar(LCID_GERMAN, '\x01', cfIgnoreNonSpace));
  EXPECT_TRUE(CollateIgnoresChar(LCID_GERMAN, '\xAD', 0));  // soft hyphen
}

// The plain 8-bit casing and a locale's linguistic casing are two things:
// they agree for German but not for Turkish, whose i has a dotted capital
// outside the code page.
TEST(RtlCollation, LinguisticCasingDiffersFromThePlainTableWhereTheLocaleSaysSo) {
  const TLocaleCaseTables& german = LocaleCaseTables(LCID_GERMAN);
  EXPECT_EQ(german.Upper, AnsiUpperTable);
  EXPECT_EQ(german.Lower, AnsiLowerTable);
  const TLocaleCaseTables& turkish = LocaleCaseTables(LcidTurkish);
  EXPECT_EQ(turkish.Upper['i'], 'i');
  EXPECT_EQ(turkish.Lower['I'], 'I');
  EXPECT_EQ(turkish.Upper[0xE7], 0xC7);  // ç
  EXPECT_EQ(AnsiUpperChar('i'), 'I');
}

}  // namespace

}  // namespace collation_test
