// Word searches of the filter language on a table's field values: the
// cursor splits and compares words by the table's full-text settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/EngineHooks.h"
#include "tests/tablestore/QueryTable.h"

namespace cursor_text_search_test {

namespace {

using namespace querytable;

// Runs word searches at two levels: straight calls of the cursor's text functions on a given
// value, and filter expressions evaluated over stored rows. The fixture writes one run per name,
// numbered from 1 in list order, so the row numbers a filter test expects are positions in this
// list. A filter test may also install the engine's global text hook, which the fixture removes
// again after each test.
const char* const NameValues[] = {"Data Base", "the dog", "Databank", "dog dig", "x", ""};

class TsCursorTextSearch : public TsRunsTable {
protected:
  void SetUp() override {
    CreateRuns(false);
    std::int32_t nr = 0;
    for (const char* name : NameValues) {
      TRun run;
      run.Nr = ++nr;
      run.Name = name;
      AppendRun(run);
    }
  }

  // The hooks are shared by the whole process, and TearDown also runs after a failed assertion, so
  // a replaced text cannot reach the next test.
  void TearDown() override { GetEngineHooks().OnTextIndexFilter = nullptr; }

  bool Search(const std::string& Words, const std::string& Value) {
    return Cursor->TextSearch(NameField, "Name", static_cast<std::int32_t>(Value.size()),
                              reinterpret_cast<const std::uint8_t*>(Value.c_str()),
                              static_cast<std::int32_t>(Words.size()), Words.c_str());
  }

  std::int32_t Occurs(const std::string& Words, const std::string& Value) {
    return Cursor->TextOccurs(NameField, "Name", static_cast<std::int32_t>(Value.size()),
                              reinterpret_cast<const std::uint8_t*>(Value.c_str()),
                              static_cast<std::int32_t>(Words.size()), Words.c_str());
  }

  // Returns the numbers of the rows that pass the filter, read from the beginning until
  // GetNextRecord gives something other than 0. The filter is dropped before returning, so several
  // calls in one test do not add up, and the numbers are sorted so that the reading order does not
  // matter.
  std::vector<std::int32_t> Filtered(const std::string& Text) {
    std::int32_t handle = 0;
    Cursor->AddFilter(Text, nullptr, false, {}, false, true, false, false, handle);
    Cursor->ActivateFilter(handle);
    std::vector<std::int32_t> nrs;
    std::vector<std::uint8_t> record(Cursor->RecordSize());
    Cursor->SetToBegin();
    while (Cursor->GetNextRecord(record.data()) == 0) nrs.push_back(NrOf(*Cursor, record.data()));
    Cursor->DropFilter(handle);
    std::sort(nrs.begin(), nrs.end());
    return nrs;
  }
};

TEST_F(TsCursorTextSearch, EveryWordThatIsNotAStopWordMustOccur) {
  struct TCase {
    const char* Words;
    const char* Value;
    bool Found;
  };
  // Stop words are left out of the words to be found, so a search made only of them, or an empty
  // one, holds for any value listed here.
  const TCase cases[] = {
      {"DATA*", "the database is here", true},
      {"data", "the database is here", false},
      {"THE DATA", "data only", true},  // THE is a stop word
      {"the data", "only the rest", false},
      {"the", "nothing", true},         // only stop words
      {"", "anything", true},
      {"Dog dig", "DIG, dog.", true},
      {"dog cat", "dog", false},
      {"z*", "dog", false},
      {"dog", "", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Search(c.Words, c.Value), c.Found) << c.Words << " in " << c.Value;
}

TEST_F(TsCursorTextSearch, OccurrencesCountEveryMatchingWordAsOftenAsItOccurs) {
  struct TCase {
    const char* Words;
    const char* Value;
    std::int32_t Count;
  };
  // The counts of the single words add up: in the third value dog occurs twice and cat once, which
  // gives 3. A search of stop words alone counts 0, although the same search succeeds in the test
  // above.
  const TCase cases[] = {
      {"d*", "dog dig dog cat", 3},
      {"t*", "the tree, the top", 2},  // THE is a stop word
      {"dog", "dog dig dog cat", 2},
      {"dog cat", "dog dig dog cat", 3},
      {"the", "the the the", 0},
      {"x*", "dog", 0},
      {"", "dog", 0},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Occurs(c.Words, c.Value), c.Count) << c.Words << " in " << c.Value;
}

TEST_F(TsCursorTextSearch, FiltersSearchTheTablesFieldsThroughTheCursor) {
  EXPECT_EQ(Filtered("TEXTSEARCH('data*' IN Name)"), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(Filtered("TEXTSEARCH('dog' IN Name)"), (std::vector<std::int32_t>{2, 4}));
  // Only row 4 has two words starting with d; Data Base, the dog and Databank have one each.
  EXPECT_EQ(Filtered("TEXTOCCURS('d*' IN Name) = 2"), (std::vector<std::int32_t>{4}));
  // The application's text filter decides what the value says.
  GetEngineHooks().OnTextIndexFilter = [](const std::string&, const std::string&,
                                          std::string& Text) {
    // Row 5 holds x, so it now joins rows 2 and 4, while its stored name stays unchanged.
    if (Text == "x") Text = "dog";
  };
  EXPECT_EQ(Filtered("TEXTSEARCH('dog' IN Name)"), (std::vector<std::int32_t>{2, 4, 5}));
}

}  // namespace

}  // namespace cursor_text_search_test
