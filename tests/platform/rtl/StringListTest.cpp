/*
 * Exercises the string list as a text container, a name/value table, a sorted set and an owner of
 * objects. Most tests fill a list, change one setting or call one editing method, and compare the
 * whole contents through Items. Settings act on later calls, so their order matters: case
 * sensitivity, sorting and the duplicate rule are set before the strings they should affect.
 * Reading and writing of text, comma text and delimited text are checked against each other where
 * they should round-trip.
 */
#include "platform/rtl/StringList.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/Exceptions.h"

namespace string_list_test {

namespace {

// Copies the strings into a vector so that one comparison covers count, order and contents.
std::vector<std::string> Items(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

using Lines = std::vector<std::string>;

TEST(RtlStringList, TextSplitsOnEveryLineBreakAndJoinsWithCrLf) {
  struct Case { const char* Text; Lines Expected; };
  // CR LF counts as one break, but LF CR as two, which puts an empty line between "a" and "b". A
  // break at the end closes the last line and adds none, so a lone CR LF gives one empty line and
  // an empty text gives no lines.
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},   {"a\nb", {"a", "b"}},      {"a\rb\r", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},   {"a\r\n\r\nb", {"a", "", "b"}}, {"", {}},
      {"\r\n", {""}},               {" x \n", {" x "}},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.SetText(c.Text);
    EXPECT_EQ(Items(list), c.Expected) << c.Text;
  }
  TStringList list;
  list.SetText("a\nb");
  EXPECT_EQ(list.Text(), "a\r\nb\r\n");
}

TEST(RtlStringList, CommaTextQuotesWhatNeedsIt) {
  TStringList list;
  for (const char* s : {"a", "b c", "", "d,e", "f\"g", "h"}) list.Add(s);
  // A blank, a comma or a quote forces quoting, and inner quotes are doubled. An empty string
  // between others stays bare, since the commas already mark it.
  EXPECT_EQ(list.CommaText(), "a,\"b c\",,\"d,e\",\"f\"\"g\",h");
  TStringList back;
  back.SetCommaText(list.CommaText());
  EXPECT_EQ(Items(back), Items(list));
  TStringList single;
  single.Add("");
  // A lone empty string must be quoted: bare, it would give an empty text, which reads back as a
  // list without items.
  EXPECT_EQ(single.CommaText(), "\"\"");
}

TEST(RtlStringList, CommaTextReading) {
  struct Case { const char* Text; Lines Expected; };
  // Blanks around an item are dropped, yet a comma at the end still announces one more, empty
  // item. A missing closing quote is tolerated and the item runs to the end of the text.
  const Case cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a b,c", {"a", "b", "c"}},  // blanks separate too
      {"  a ,  b  ", {"a", "b"}},
      {"\"a b\",c", {"a b", "c"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"\"open", {"open"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.SetCommaText(c.Text);
    EXPECT_EQ(Items(list), c.Expected) << c.Text;
  }
}

TEST(RtlStringList, DelimitedTextWithStrictDelimiter) {
  TStringList list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  // Without the strict setting a blank separates as well as the semicolon, so "a b" becomes two
  // items; the quoted "c;d" stays whole.
  list.SetDelimitedText("a b;'c;d';e");
  EXPECT_EQ(Items(list), (Lines{"a", "b", "c;d", "e"}));
  list.SetStrictDelimiter(true);
  list.SetDelimitedText(" a b ;'c;d';e");
  EXPECT_EQ(Items(list), (Lines{" a b ", "c;d", "e"}));
  // In strict mode blanks do not call for quotes; only the item holding the delimiter gets them.
  EXPECT_EQ(list.DelimitedText(), " a b ;'c;d';e");
}

TEST(RtlStringList, NamesAndValues) {
  TStringList list;
  // The first separator splits the line, so the value of NAME is "a=b". "kein Paar" has no
  // separator and therefore neither a name nor a value.
  list.SetText("Pfad=C:/x\nNAME=a=b\nkein Paar\nLeer=");
  EXPECT_EQ(list.Values("pfad"), "C:/x");
  EXPECT_EQ(list.Values("Name"), "a=b");
  EXPECT_EQ(list.Values("Leer"), "");
  EXPECT_EQ(list.Values("fehlt"), "");
  EXPECT_EQ(list.Names(1), "NAME");
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.ValueFromIndex(2), "");
  EXPECT_EQ(list.IndexOfName("leer"), 3);
  list.SetValues("name", "neu");  // the line takes the name as given
  EXPECT_EQ(list[1], "name=neu");
  // An unknown name is appended, here as the fifth line.
  list.SetValues("Neu", "1");
  EXPECT_EQ(list[4], "Neu=1");
  // Setting an empty value removes the line instead of leaving "pfad=" behind.
  list.SetValues("pfad", "");
  EXPECT_EQ(list.IndexOfName("Pfad"), -1);
  list.SetNameValueSeparator(':');
  list.Add("Zeit:10");
  EXPECT_EQ(list.Values("zeit"), "10");
}

TEST(RtlStringList, SortedListsFindAndHonourDuplicates) {
  TStringList list;
  list.SetSorted(true);
  for (const char* s : {"Birne", "apfel", "\xC4pfel", "Zitrone", "APFEL"}) list.Add(s);
  // dupIgnore: "APFEL" equals "apfel" without regard to case and is dropped.
  EXPECT_EQ(Items(list), (Lines{"apfel", "\xC4pfel", "Birne", "Zitrone"}));
  int index = -1;
  EXPECT_TRUE(list.Find("BIRNE", index));
  EXPECT_EQ(index, 2);
  // On a miss, index receives the place where the string would go: "Banane" belongs before
  // "Birne", at 2.
  EXPECT_FALSE(list.Find("Banane", index));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(list.IndexOf("zitrone"), 3);
  // A chosen position could break the sort order, so Insert is refused while the list is sorted.
  EXPECT_THROW(list.Insert(0, "x"), EListError);
  list.SetDuplicates(dupError);
  EXPECT_THROW(list.Add("birne"), EListError);
  list.SetDuplicates(dupAccept);
  list.Add("birne");
  EXPECT_EQ(list.Count(), 5);
}

TEST(RtlStringList, CaseSensitiveSortAndCustomSort) {
  TStringList list;
  // Must come before the adds, or "B" would be dropped as a duplicate of "b".
  list.SetCaseSensitive(true);
  list.SetSorted(true);
  list.Add("b");
  list.Add("B");
  list.Add("a");
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.IndexOf("A"), -1);
  list.SetSorted(false);
  // Swapping the operands sorts downwards by byte value: b is 98, a is 97 and B is 66.
  list.CustomSort([](TStringList& l, int a, int b) { return l[b].compare(l[a]); });
  EXPECT_EQ(Items(list), (Lines{"b", "a", "B"}));
}

TEST(RtlStringList, IndexErrorsAndEditing) {
  TStringList list;
  list.Add("a");
  list.Add("b");
  list.Add("c");
  try {
    (void)list[3];
    ADD_FAILURE();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (3)");
  }
  EXPECT_THROW(list.Delete(-1), EListError);
  // The target index applies after the item is taken out: "a" leaves, then lands at 2 behind "b"
  // and "c".
  list.Move(0, 2);
  EXPECT_EQ(Items(list), (Lines{"b", "c", "a"}));
  list.Exchange(0, 1);
  EXPECT_EQ(Items(list), (Lines{"c", "b", "a"}));
  // An index equal to the count is allowed and appends.
  list.Insert(3, "d");
  EXPECT_EQ(list.IndexOf("D"), 3);
}

// Counts its living instances in the caller's variable, which must outlive them.
struct Counted : TObject {
  explicit Counted(int& alive) : Alive(alive) { ++Alive; }
  ~Counted() override { --Alive; }
  int& Alive;
};

TEST(RtlStringList, OwnedObjectsAreDeleted) {
  int alive = 0;
  {
    // The true argument makes the list delete its objects.
    TStringList list(true);
    list.AddObject("a", new Counted(alive));
    list.AddObject("b", new Counted(alive));
    list.AddObject("c", new Counted(alive));
    list.Delete(0);
    EXPECT_EQ(alive, 2);
    TStringList copy(list);  // a copy owns nothing
    EXPECT_FALSE(copy.OwnsObjects());
    EXPECT_EQ(copy.Objects(1), list.Objects(1));
    // Replacing an object frees the old one: three are briefly alive, then two again.
    list.SetObjects(0, new Counted(alive));
    EXPECT_EQ(alive, 2);
  }
  // Both lists are gone by now; had the copy owned the shared objects too, they would have been
  // deleted twice.
  EXPECT_EQ(alive, 0);
}

TEST(RtlStringList, ChangeEventsWaitForEndUpdate) {
  TStringList list;
  int changes = 0;
  list.OnChange = [&](TObject*) { ++changes; };
  list.Add("a");
  EXPECT_EQ(changes, 1);
  list.BeginUpdate();
  list.Add("b");
  list.Add("c");
  EXPECT_EQ(changes, 1);
  // Two additions inside the update block are reported as one change.
  list.EndUpdate();
  EXPECT_EQ(changes, 2);
}

}  // namespace

}  // namespace string_list_test
