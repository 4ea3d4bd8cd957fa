/*
 * Checks the list of locales, the character maps that belong to them and the default format
 * settings of a locale id. The fixture fills a list for each test, and the lookups by name or id
 * and the character maps work on that list, while IsValidLocale and GetDefaultLocaleSettings take
 * an id alone. Id 0, the built-in locale, is also the fallback: an unknown name gives id 0, an
 * unknown id the built-in character map. Settings differ here, as an unknown id gets defaults of
 * its own.
 */
#include "tablestore/core/Locales.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/base/OSWrappers.h"

namespace locales_test {

namespace {

constexpr std::uint32_t kGermanGermany = 0x0407;
constexpr std::uint32_t kEnglishUS = 0x0409;

class TsLocales : public ::testing::Test {
protected:
  // Every test starts with a new list whose character maps are not built yet; the test with
  // concurrent readers depends on that.
  void SetUp() override { PopulateLocales(nullptr, FList); }
  TVersoObjectList FList{true};
};

// 256 distinct codes are all the values a byte can have, so one duplicate in a map of 256 entries
// leaves 255 in the set and fails.
bool IsPermutationWithFixedControls(const TVersoCharMap& Map) {
  std::set<std::uint8_t> codes(Map.begin(), Map.end());
  if (codes.size() != 256) return false;
  for (int i = 0; i < 32; ++i)
    if (Map[i] != i) return false;
  return true;
}

// A map leads from sort position to character code; this searches it the other way round. The cast
// matters where char is signed: '\xE4' would be -28 there and never equal the stored 228. A code
// that is absent gives the map's size.
int PositionOf(const TVersoCharMap& Map, char C) {
  return static_cast<int>(std::find(Map.begin(), Map.end(), static_cast<std::uint8_t>(C)) -
                          Map.begin());
}

TEST_F(TsLocales, BuiltInLocaleComesFirstAndTheRestIsSortedByName) {
  const std::vector<TVersoLocaleName> names = GetLocaleNames(FList);
  ASSERT_GT(names.size(), 10u);
  EXPECT_EQ(names[0].Name, "ANSI Standard");
  EXPECT_EQ(names[0].ID, 0u);
  // Starts at 2 so that the first pair compared is names[1] and names[2]; the built-in locale at 0
  // stands outside the sorted part.
  for (std::size_t i = 2; i < names.size(); ++i)
    EXPECT_LE(AnsiCompareStr(names[i - 1].Name, names[i].Name), 0) << names[i].Name;
  std::set<std::uint32_t> ids;
  for (const auto& n : names) EXPECT_TRUE(ids.insert(n.ID).second) << n.Name;
}

TEST_F(TsLocales, GermanPhoneBookIsListedWithGermanGermany) {
  ASSERT_EQ(ConvertIDToLocaleConstant(FList, kGermanGermany), "German (Germany)");
  // 0x10407 is 0x0407 plus 0x10000: the same language id with another sort order in the bits above
  // the low word.
  EXPECT_EQ(ConvertLocaleConstantToID(FList, "German (German Phone Book)"), 0x10407u);
  EXPECT_TRUE(IsValidLocale(0x10407));
  std::set<std::string> shortNames;
  for (std::int32_t i = 0; i < FList.Count(); ++i) {
    auto* l = static_cast<const TVersoLocale*>(FList.GetObject(i));
    if (l->ID() == kGermanGermany || l->ID() == 0x10407 || l->ID() == 0)
      shortNames.insert(l->ShortName());
  }
  // Comparing the whole set also fails when one of the three ids is not in the list.
  EXPECT_EQ(shortNames, (std::set<std::string>{"ANSI", "DEP", "DEU"}));
}

TEST_F(TsLocales, LookupsNeverFail) {
  EXPECT_EQ(ConvertLocaleConstantToID(FList, "ansi standard"), 0u);
  // Id 0 answers both the built-in name and an unknown one, so only IsValidLocaleConstant tells
  // the two apart.
  EXPECT_EQ(ConvertLocaleConstantToID(FList, "Klingon (Qo'noS)"), 0u);
  EXPECT_FALSE(IsValidLocaleConstant(FList, "Klingon (Qo'noS)"));
  EXPECT_TRUE(IsValidLocaleConstant(FList, "german (GERMANY)"));
  EXPECT_EQ(ConvertLocaleConstantToID(FList, "GERMAN (germany)"), kGermanGermany);
  EXPECT_EQ(ConvertIDToLocaleConstant(FList, 0x7FFF), "");
  EXPECT_EQ(ConvertIDToLocaleConstant(FList, 0), "ANSI Standard");
}

TEST_F(TsLocales, ValidLocalesAreZeroAndInstalledOnes) {
  EXPECT_TRUE(IsValidLocale(0));
  EXPECT_TRUE(IsValidLocale(kGermanGermany));
  EXPECT_FALSE(IsValidLocale(0x7FFF));
}

TEST_F(TsLocales, CharMapsArePermutationsWithControlsInPlace) {
  EXPECT_EQ(GetLocaleCharMap(FList, 0), BuiltInCharMap());
  for (int i = 0; i < 256; ++i) EXPECT_EQ(BuiltInCharMap()[i], i);
  for (const std::uint32_t id : {kGermanGermany, 0x10407u, kEnglishUS}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(IsPermutationWithFixedControls(GetLocaleCharMap(FList, id)));
  }
  // Two ways to miss lead to the built-in map: an id that is not in the list, and a known id
  // looked up in an empty list.
  EXPECT_EQ(GetLocaleCharMap(FList, 0x7FFF), BuiltInCharMap());
  TVersoObjectList empty(true);
  EXPECT_EQ(GetLocaleCharMap(empty, kGermanGermany), BuiltInCharMap());
}

TEST_F(TsLocales, GermanCharMapFollowsTheCollation) {
  const TVersoCharMap& map = GetLocaleCharMap(FList, kGermanGermany);
  // In plain byte order the umlaut (228) would come after b (98), so these checks fail for a map
  // that is merely the identity.
  const int a = PositionOf(map, 'a'), ae = PositionOf(map, '\xE4'), b = PositionOf(map, 'b');
  EXPECT_LT(a, b);
  EXPECT_LT(ae, b);  // the umlaut sorts with its base letter, before b
  EXPECT_LT(PositionOf(map, '1'), PositionOf(map, '2'));
  EXPECT_LT(PositionOf(map, '9'), a);
}

TEST_F(TsLocales, CharMapIsBuiltOnceAndCompleteForConcurrentReaders) {
  const TVersoLocale* german = nullptr;
  for (std::int32_t i = 0; i < FList.Count(); ++i) {
    auto* l = static_cast<const TVersoLocale*>(FList.GetObject(i));
    if (l->ID() == kGermanGermany) german = l;
  }
  ASSERT_NE(german, nullptr);
  EXPECT_FALSE(german->CharMapBuilt());
  // Sized before the threads start, because each thread keeps a reference to its own element.
  std::vector<TVersoCharMap> seen(4);
  std::vector<std::thread> readers;
  for (auto& s : seen) readers.emplace_back([&s, german] { s = german->GetCharMap(); });
  for (auto& t : readers) t.join();
  EXPECT_TRUE(german->CharMapBuilt());
  // The reference map is built afresh, so a reader that got a partly filled map would show a
  // difference.
  for (const auto& s : seen) EXPECT_EQ(s, BuildLocaleCharMap(kGermanGermany));
}

TEST(TsLocaleSettings, BuiltInLocaleHasFixedSettings) {
  TVersoLocaleSettings s;
  GetDefaultLocaleSettings(0, s);
  EXPECT_EQ(s.CurrencyString, "");
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.ThousandSeparator, ',');
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.DateSeparator, '-');
  EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(s.TimeAMString, "AM");
  EXPECT_EQ(s.ShortTimeFormat, "hh:mm");  // no AM/PM suffix though the strings are set
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  // Month names count from January at 0, day names from Sunday at 0.
  EXPECT_EQ(s.ShortMonthNames[0], "Jan");
  EXPECT_EQ(s.LongMonthNames[11], "December");
  EXPECT_EQ(s.ShortDayNames[0], "Sun");
  EXPECT_EQ(s.LongDayNames[6], "Saturday");
}

TEST(TsLocaleSettings, GermanSettingsComeFromTheLocaleData) {
  TVersoLocaleSettings s;
  GetDefaultLocaleSettings(kGermanGermany, s);
  EXPECT_EQ(s.DecimalSeparator, ',');
  EXPECT_EQ(s.ThousandSeparator, '.');
  // 0x80 is the euro sign in Windows-1252.
  EXPECT_EQ(s.CurrencyString, "\x80");
  EXPECT_EQ(s.CurrencyFormat, 3);  // "1 $"
  EXPECT_EQ(s.NegCurrFormat, 8);   // "-1 $"
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.DateSeparator, '.');
  EXPECT_EQ(s.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.LongMonthNames[0], "Januar");
  EXPECT_EQ(s.LongMonthNames[2], "M\xE4rz");
  EXPECT_EQ(s.LongDayNames[0], "Sonntag");
}

TEST(TsLocaleSettings, UsEnglishUsesATwelveHourClock) {
  TVersoLocaleSettings s;
  GetDefaultLocaleSettings(kEnglishUS, s);
  EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(s.DateSeparator, '/');
  EXPECT_EQ(s.ShortTimeFormat, "h:mm AMPM");
  EXPECT_EQ(s.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(s.CurrencyString, "$");
  EXPECT_EQ(s.CurrencyFormat, 0);
  EXPECT_EQ(s.NegCurrFormat, 1);  // "-$1"
  EXPECT_EQ(s.ShortMonthNames[0], "Jan");
}

TEST(TsLocaleSettings, UnknownLocaleGetsTheMissingItemDefaults) {
  TVersoLocaleSettings s;
  // These are not the values of locale 0, which has no currency string and the date format
  // yyyy-mm-dd.
  GetDefaultLocaleSettings(0x7FFF, s);
  EXPECT_EQ(s.CurrencyString, "$");
  EXPECT_EQ(s.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(s.LongDateFormat, "dddd, MMMM dd, yyyy");
  EXPECT_EQ(s.DateSeparator, '/');
}

TEST(TsLocaleSettings, ProcessSettingsSwapForAnUpgradeAndBack) {
  TVersoLocaleSettings saved, ansi, check;
  GetLocaleSettings(saved);
  GetDefaultLocaleSettings(0, ansi);
  SetLocaleSettings(ansi);
  EXPECT_EQ(FormatSettings.DecimalSeparator, '.');
  EXPECT_EQ(FormatSettings.ShortDateFormat, "yyyy-mm-dd");
  // FormatSettings belongs to the whole process. The checks above are EXPECTs, which do not leave
  // the test, so the saved settings return even when one of them fails.
  SetLocaleSettings(saved);
  GetLocaleSettings(check);
  EXPECT_EQ(check.ShortDateFormat, saved.ShortDateFormat);
  EXPECT_EQ(check.DecimalSeparator, saved.DecimalSeparator);
  EXPECT_EQ(check.LongDayNames, saved.LongDayNames);
}

}  // namespace

}  // namespace locales_test
