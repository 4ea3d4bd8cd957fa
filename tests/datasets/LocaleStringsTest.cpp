/*
 * Checks the sorted, case-insensitive string list and the free text helpers of the base library
 * against fixed expected values. Most list tests build their input through ListOf, which sets the
 * locale before adding, and several read the result back through Items, so one comparison covers
 * content and order. The helper tests call functions directly, either on std::string values or on
 * zero-terminated buffers changed in place. Non-ASCII letters are written as single Windows-1252
 * bytes, such as \xC4 for Ä. No state is shared between tests.
 */
#include "tablestore/base/LocaleStrings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace locale_strings_test {

namespace {

// Copies the entries out by index, so a test compares the whole order at once and a failure prints
// the full list.
std::vector<std::string> Items(const TVersoLocaleStringList& list) {
  std::vector<std::string> v;
  for (int i = 0; i < list.GetCount(); ++i) v.push_back(list.Get(i));
  return v;
}

// The locale is set before the first Add, so the entries are placed by that locale's order from
// the start. Entries that differ only in case collapse into one here, since a new list ignores
// duplicates.
TVersoLocaleStringList ListOf(std::int32_t locale, std::initializer_list<const char*> items) {
  TVersoLocaleStringList list;
  list.SetLocaleID(locale);
  for (const char* s : items) list.Add(s);
  return list;
}

}  // namespace

TEST(LocaleStringsTest, SortsByTheLocale) {
  // Locale 0 ignores case but knows no umlauts: birne lands before Zebra although 'b' has the
  // higher code, while \xC4 is above the ASCII letters and goes last.
  const auto plain = ListOf(0, {"Zebra", "\xC4pfel", "birne", "Apfel"});
  EXPECT_EQ(Items(plain), (std::vector<std::string>{"Apfel", "birne", "Zebra", "\xC4pfel"}));
  // 1031 is 0x0407, German, where Ä sorts with A and so comes before birne.
  const auto german = ListOf(1031, {"Zebra", "\xC4pfel", "birne"});
  EXPECT_EQ(Items(german), (std::vector<std::string>{"\xC4pfel", "birne", "Zebra"}));
}

TEST(LocaleStringsTest, DuplicatesKeepTheFirstEntryAndItsObject) {
  TVersoLocaleStringList list;
  int one = 1, two = 2;
  EXPECT_EQ(list.AddObject("abc", &one), 0);
  // The second Add answers the index of the entry already there, and &two is dropped.
  EXPECT_EQ(list.AddObject("ABC", &two), 0);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetObject(0), &one);
  // The duplicate mode is read on each Add, so it can change on a filled list without touching the
  // entries already held.
  list.SetDuplicates(TVersoDuplicates::dupError);
  EXPECT_THROW(list.Add("Abc"), EListError);
  list.SetDuplicates(TVersoDuplicates::dupAccept);
  list.Add("Abc");
  EXPECT_EQ(list.GetCount(), 2);
}

TEST(LocaleStringsTest, FindGivesTheInsertPosition) {
  const auto list = ListOf(0, {"b", "d", "f"});
  // Starts at a value Find never gives here, so an index left unset would show. On a miss the
  // index is still written: "c" belongs between b at 0 and d at 1, hence 1, and "z" gives the
  // count, 3.
  int index = -1;
  EXPECT_FALSE(list.Find("a", index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(list.Find("z", index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(list.Find("c", index));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(list.Find("D", index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list.IndexOf("F"), 2);
  EXPECT_EQ(list.IndexOf("g"), -1);
}

TEST(LocaleStringsTest, PartialSearches) {
  // A stored entry ending in * stands for its beginning. "dbverso" starts with DB and matches, "D"
  // is shorter than that beginning and does not, and plain Find takes the star literally.
  const auto list = ListOf(0, {"DB*", "X"});
  int index = -1;
  EXPECT_TRUE(list.FindUsingPartials("dbverso", index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(list.FindUsingPartials("D", index));
  EXPECT_TRUE(list.FindUsingPartials("x", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list.Find("dbverso", index));

  // The sorted order is Berg, Birnbaum, Birne, Brot. Two entries share the three compared
  // characters, so the test checks the beginning of the hit and not which of them it was.
  const auto words = ListOf(1031, {"Berg", "Birne", "Birnbaum", "Brot"});
  index = 0;
  EXPECT_TRUE(words.FindPartial("BIR", index, 3));
  EXPECT_EQ(words.Get(index).substr(0, 3), "Bir");
  index = 3;  // the search starts at the index passed in
  EXPECT_FALSE(words.FindPartial("Bir", index, 3));
  EXPECT_EQ(index, 3);
}

TEST(LocaleStringsTest, ListMaintenance) {
  auto list = ListOf(0, {"c", "a", "b"});
  list.Delete(0);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"b", "c"}));
  EXPECT_THROW(list.Get(5), EListError);
  EXPECT_THROW(list.Insert(0, "x"), EListError);  // sorted
  TVersoLocaleStringList copy;
  copy.SetLocaleID(1031);
  // The source is in locale 0 order, Zebra first. The target keeps its own locale and sorts the
  // copied entries again by it.
  copy.Assign(ListOf(0, {"Zebra", "\xC4pfel"}));
  EXPECT_EQ(Items(copy), (std::vector<std::string>{"\xC4pfel", "Zebra"}));
  // Insert at a chosen position needs sorting off. The "z" stays in front until SetSorted(true)
  // sorts the list again.
  list.SetSorted(false);
  list.Insert(0, "z");
  EXPECT_EQ(list.Get(0), "z");
  list.SetSorted(true);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"b", "c", "z"}));
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(LocaleStringsTest, SameLocaleStringLists) {
  const auto the = ListOf(1031, {"The"});
  const auto lowerThe = ListOf(1031, {"the"});
  const auto two = ListOf(1031, {"a", "b"});
  const auto three = ListOf(1031, {"a", "b", "c"});
  // Case is ignored under both locales. Two null lists count as the same, but a null list differs
  // from a filled one.
  EXPECT_TRUE(SameLocaleStringLists(1031, &the, &lowerThe));
  EXPECT_TRUE(SameLocaleStringLists(0, &the, &lowerThe));
  EXPECT_FALSE(SameLocaleStringLists(1031, &two, &three));
  EXPECT_TRUE(SameLocaleStringLists(1031, nullptr, nullptr));
  EXPECT_FALSE(SameLocaleStringLists(1031, &two, nullptr));
}

TEST(LocaleStringsTest, TextHelpers) {
  EXPECT_EQ(PadLeftStr("7", 2, '0'), "07");
  EXPECT_EQ(PadLeftStr("123", 2, '0'), "123");
  EXPECT_EQ(PadRightStr("ab", 4, '.'), "ab..");
  EXPECT_EQ(ReplicateStr("ab", 3), "ababab");
  EXPECT_EQ(ReplicateStr("ab", -1), "");
  EXPECT_EQ(CopyLeft("abc", 2), "ab");
  EXPECT_EQ(CopyLeft("abc", 9), "abc");
  // Positions are 1-based: start 2 and count 3 take characters 2 to 4. A start past the end gives
  // an empty string, and a count that is too large is cut.
  EXPECT_EQ(CopyMid("abcdef", 2, 3), "bcd");
  EXPECT_EQ(CopyMid("abc", 4, 1), "");
  EXPECT_EQ(CopyMid("abc", 3, 10), "c");
  // These also count from 1, which leaves 0 free to mean not found; an empty search text is not
  // found either.
  EXPECT_EQ(PosStr("b", "abcb"), 2);
  EXPECT_EQ(LastPosStr("b", "abcb"), 4);
  EXPECT_EQ(PosStr("x", "abc"), 0);
  EXPECT_EQ(PosStr("", "abc"), 0);
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc"), "abc");
  // Despite the name, the result holds forward slashes.
  EXPECT_EQ(SlashesToBackslashes("data\\tables\\kunden"), "data/tables/kunden");

  // The text is passed by reference and shortened: the part and its separator are cut off. Without
  // a separator the whole text is the part and nothing remains.
  std::string text = "a;b;c";
  EXPECT_EQ(ExtractFirstPart(text, ";"), "a");
  EXPECT_EQ(text, "b;c");
  text = "abc";
  EXPECT_EQ(ExtractFirstPart(text, ";"), "abc");
  EXPECT_EQ(text, "");

  std::uint32_t bits = 0;
  SetBitValue(bits, 31, true);
  SetBitValue(bits, 3, true);
  SetBitValue(bits, 40, true);  // outside 0..31: nothing happens
  // Bit 31 gives 0x80000000 and bit 3 gives 8.
  EXPECT_EQ(bits, 0x80000008u);
  EXPECT_TRUE(BitIsSet(bits, 31));
  EXPECT_FALSE(BitIsSet(bits, 32));
  SetBitValue(bits, 3, false);
  EXPECT_FALSE(BitIsSet(bits, 3));

  // The length of 6 keeps the characters after the embedded zero. The set drops the second 'a',
  // and the way back lists the codes in ascending order.
  const TVersoCharSet set = StringToCharSet(std::string("zab\xFF\0a", 6));
  EXPECT_EQ(CharSetToString(set), "abz\xFF");  // code 0 is never listed
}

TEST(LocaleStringsTest, QuotesAndLiterals) {
  struct Case {
    char Quote;
    const char* Text;
    const char* Expected;
  } cases[] = {
      {'\'', "''''", "''"},   {'\'', "'''", "''"},       {'\'', "it''s", "it's"},
      {'"', "say \"\"hi\"\"", "say \"hi\""}, {'"', "it''s", "it''s"},
      {' ', "it''s \"\"x\"\"", "it's \"x\""},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveDoubledQuotes(c.Quote, c.Text), c.Expected) << c.Text;

  // Control characters leave the quotes as # and their decimal code, joined with +. No empty '' is
  // added after a trailing one.
  EXPECT_EQ(QuotedStringLiteral("A\r\nB"), "'A'+#13+#10+'B'");
  EXPECT_EQ(QuotedStringLiteral(""), "''");
  EXPECT_EQ(QuotedStringLiteral("it's"), "'it''s'");
  EXPECT_EQ(QuotedStringLiteral("A\t"), "'A'+#9");
}

TEST(LocaleStringsTest, ZeroTerminatedBuffers) {
  // Arrays rather than pointers to literals, because the trimming writes into the buffer.
  char text[] = "xxabcxx";
  TrimChar(text, 'x');
  EXPECT_STREQ(text, "abc");
  char lead[] = "--a-";
  TrimLeadingChar(lead, '-');
  EXPECT_STREQ(lead, "a-");
  char trail[] = "a--";
  TrimTrailingChar(trail, '-');
  EXPECT_STREQ(trail, "a");

  // Room for five characters and the terminating zero.
  char dest[6];
  StrCopyCount(dest, sizeof dest, "abcdefgh", 3);
  EXPECT_STREQ(dest, "abc");
  StrCopyCount(dest, sizeof dest, "abcdefgh", 100);
  EXPECT_STREQ(dest, "abcde");  // cut to the destination
  StrRightPart(dest, sizeof dest, "abcdefgh", 2);
  EXPECT_STREQ(dest, "gh");
  // Asking for more characters than the text has gives an empty string, not the whole text.
  StrRightPart(dest, sizeof dest, "ab", 3);
  EXPECT_STREQ(dest, "");
  // A count of 0 still writes the text once.
  StrReplicate(dest, sizeof dest, "ab", 0);
  EXPECT_STREQ(dest, "ab");
  StrReplicate(dest, sizeof dest, "ab", 2);
  EXPECT_STREQ(dest, "abab");

  EXPECT_EQ(StrPosIndex("abcabc", "ca"), 3);
  EXPECT_EQ(StrPosIndex("abc", "x"), 0);
  // Matches do not overlap: "aaaa" holds "aa" twice, not three times.
  EXPECT_EQ(StrCountOccurrences("aaaa", "aa"), 2);
  EXPECT_EQ(StrCountOccurrences("abc", ""), 0);
  // Five characters plus one more for each of two replacements; the terminating zero is not
  // counted.
  EXPECT_EQ(StrReplacedLength("a-b-c", "-", "--"), 7u);

  char out[32];
  StrReplaceAll(out, sizeof out, "a-b-c", "-", "+=");
  EXPECT_STREQ(out, "a+=b+=c");
  StrReplaceAll(out, sizeof out, "a-b", "-", "-");
  EXPECT_STREQ(out, "a-b");
  // A size of 4 leaves three characters, so the output stops after the first replacement.
  StrReplaceAll(out, 4, "a-b-c", "-", "+=");
  EXPECT_STREQ(out, "a+=");
}

TEST(LocaleStringsTest, PathsAndNames) {
  struct Case {
    const char* Name;
    const char* Extension;
    const char* Expected;
  } removeCases[] = {
      {"/dir.x/file", "", "/dir.x/file"},
      {"table.dat", ".DAT", "table"},
      {"table.dat", ".idx", "table.dat"},
      {"table.dat", "", "table"},
      {"archive.tar.gz", "", "archive.tar"},
  };
  // An empty extension removes whatever follows the last dot of the file name, but a dot in a
  // folder name does not count. A given extension is removed only if it matches, ignoring case.
  for (const auto& c : removeCases) EXPECT_EQ(RemoveFileExtension(c.Name, c.Extension), c.Expected);

  EXPECT_EQ(ChangeFileExtension(" kunden.DAT ", ".dat", ".idx"), "kunden.idx");
  EXPECT_EQ(ChangeFileExtension("kunden", ".dat", ".idx"), "kunden.idx");
  // The old extension does not match, so the new one is appended after .txt.
  EXPECT_EQ(ChangeFileExtension("kunden.txt", ".dat", ".idx"), "kunden.txt.idx");

  EXPECT_EQ(AddTrailingBackslash(" /data "), "/data/");
  EXPECT_EQ(AddTrailingBackslash("/data/"), "/data/");
  EXPECT_EQ(AddTrailingBackslash(""), "");
  // The singular forms take off one slash and the plural forms the whole run at that end. Outer
  // blanks go first, otherwise the slash would not be the last character.
  EXPECT_EQ(RemoveTrailingBackslash(" /data// "), "/data/");
  EXPECT_EQ(RemoveTrailingBackslashes("/data// "), "/data");
  EXPECT_EQ(RemoveLeadingBackslash(" //data"), "/data");
  EXPECT_EQ(RemoveLeadingBackslashes("//data/"), "data/");
  EXPECT_EQ(StripBackslashes("//data//"), "data");

  EXPECT_TRUE(IsPathName("/srv/tables"));
  EXPECT_FALSE(IsPathName("Wettkampf"));
  EXPECT_TRUE(IsMemoryDatabaseName("/memory/"));
  EXPECT_TRUE(IsMemoryDatabaseName("MEMORY"));
  EXPECT_FALSE(IsMemoryDatabaseName("Memory2"));

  EXPECT_EQ(ExtractBaseFileName("/data/Kunden.dat"), "Kunden");
  EXPECT_EQ(ExtractBaseFileName("/data/Kunden.dat", ".idx"), "Kunden.dat");
  EXPECT_EQ(ExtractBaseFileName("/data/Kunden.dat", ".DAT"), "Kunden");
}

TEST(LocaleStringsTest, FreeMemAndNil) {
  void* block = std::malloc(16);
  // The pointer is passed by reference and set to null, which makes the second call harmless.
  FreeMemAndNil(block);
  EXPECT_EQ(block, nullptr);
  FreeMemAndNil(block);  // nothing to free
  EXPECT_EQ(block, nullptr);
}

}  // namespace locale_strings_test
