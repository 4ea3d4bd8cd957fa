// The engine dataset's filters (text and OnFilterRecord as engine filters,
// refused texts, counts), FindFirst, Locate and Lookup.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CursorDataSetFixture.h"
#include "EngineTestSupport.h"
#include "platform/rtl/Variant.h"
#include "tablestore/cursor/Cursor.h"
#include "tests/support/LogWatch.h"

namespace verso_data_set_search_test {

namespace {

using datasettest::CursorDataSetTest;
using datasettest::EngineCode;
using datasettest::TCursorDataSet;
using enginetest::ErrorText;

// The table is not filled in SetUp; a test calls OpenFilled itself, so it can also fill through
// one dataset and then filter through another on the same table.
class VersoDataSetSearch : public CursorDataSetTest {
protected:
  // Nr 1 to 6 with names; Nr 3 and 5 share a name.
  std::unique_ptr<TCursorDataSet> OpenFilled() {
    auto dataSet = OpenDataSet();
    // The names are chosen for the searches: "Meier" is a prefix of "Meierhofer", which separates
    // whole from partial matches, and "Schmid" occurs twice, so a search can have a next hit.
    const char* names[] = {"Meier", "Huber", "Schmid", "Meierhofer", "Schmid", "Bauer"};
    for (int nr = 1; nr <= 6; ++nr) AppendRow(*dataSet, nr, names[nr - 1]);
    // Appending moves the dataset along with the new rows; First gives the tests a known start on
    // Nr 1.
    dataSet->First();
    return dataSet;
  }
  static int CurrentNr(TVersoDataSet& DataSet) { return DataSet.FieldByName("Nr")->AsInteger(); }
};

// RecordCount depends on the engine's switch, FilterRecordCount does not: with "Nr<=3" and the
// switch off, RecordCount stays at 6 for the whole table while FilterRecordCount gives 3.
TEST_F(VersoDataSetSearch, FilteredCountsFollowFilterRecordCounts) {
  struct Case {
    const char* Text;
    bool WithHandler;  // accepts even numbers only
    bool CountsOn;
    std::vector<int> Visible;
    int RecordCount;
  };
  const std::vector<Case> cases = {
      {"Nr<=3", false, true, {1, 2, 3}, 3},
      {"Nr<=3", false, false, {1, 2, 3}, 6},
      {"", true, true, {2, 4, 6}, 3},
      {"Nr<=3", true, true, {2}, 1},
      {"Nr<=3", true, false, {2}, 6},
      {"Name='Schmid'", false, true, {3, 5}, 2},
  };
  auto dataSet = OpenFilled();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + (c.WithHandler ? " +handler" : "") + (c.CountsOn ? " on" : " off"));
    Engine()->SetFilterRecordCounts(c.CountsOn);
    dataSet->SetFilterText(c.Text);
    // One dataset serves all cases, so an empty event has to clear the handler of the case before.
    // Left in place, the even-only handler would hide both Nr 3 and Nr 5 in the Schmid case.
    dataSet->SetOnFilterRecord(c.WithHandler ? TFilterRecordEvent([](TDataSet* d, bool& accept) {
      accept = d->FieldByName("Nr")->AsInteger() % 2 == 0;
    })
                                             : TFilterRecordEvent());
    dataSet->SetFiltered(true);
    EXPECT_EQ(NrsForward(*dataSet), c.Visible);
    EXPECT_EQ(dataSet->RecordCount(), c.RecordCount);
    EXPECT_EQ(dataSet->FilterRecordCount(), static_cast<int>(c.Visible.size()));
    // Filtering ends before the next case, so that its text and handler are set on an unfiltered
    // dataset and take effect together.
    dataSet->SetFiltered(false);
    EXPECT_EQ(NrsForward(*dataSet), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(dataSet->RecordCount(), 6);
  }
  // The last case happens to leave the switch on; setting it here keeps that true when cases are
  // added or reordered.
  Engine()->SetFilterRecordCounts(true);
}

// A refused text is reported when filtering starts, and the dataset then
// neither filters nor claims to.
TEST_F(VersoDataSetSearch, FilterTextsAreCheckedWhenFilteringStarts) {
  struct Case {
    const char* Text;
    std::uint16_t Code;
    std::vector<int> Visible;
  };
  // Code 0 marks an accepted text. "(Nr<=0)" is accepted although no record matches: an empty
  // result is not an error. A refused text leaves all six records visible.
  const std::vector<Case> cases = {
      {"Nr >= 5", 0, {5, 6}},
      {"(Nr<=0)", 0, {}},
      {"Nr <=", 10051, {1, 2, 3, 4, 5, 6}},
      {"Unbekannt = 1", 10051, {1, 2, 3, 4, 5, 6}},
      {"Name = 'Huber' and", 10051, {1, 2, 3, 4, 5, 6}},
  };
  auto dataSet = OpenFilled();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    dataSet->SetFilterText(c.Text);  // not filtered: stored only
    // Filtering is started twice, first for the message and then for the code. A refused text must
    // therefore fail again the second time, which it does only if the first failure left the
    // dataset unfiltered; an accepted text is simply set again.
    const std::string message = ErrorText([&] { dataSet->SetFiltered(true); });
    EXPECT_EQ(EngineCode([&] { dataSet->SetFiltered(true); }), c.Code);
    EXPECT_EQ(dataSet->Filtered(), c.Code == 0);
    if (c.Code != 0) {
      EXPECT_NE(message.find("line"), std::string::npos) << message;
      EXPECT_NE(message.find("column"), std::string::npos) << message;
    }
    EXPECT_EQ(NrsForward(*dataSet), c.Visible);
    // Must come before the next text is stored, because a text set while filtering is in force is
    // checked at once.
    dataSet->SetFiltered(false);
  }
}

// Past the cursor's filter limit neither filter stays in force, whichever
// of the two the engine refused.
TEST_F(VersoDataSetSearch, TheFilterLimitLeavesTheDataSetUnfiltered) {
  struct Case {
    int Taken;  // filters other users of the cursor hold
    bool WithHandler;
  };
  // Only the rows are wanted here; they stay in the table after this dataset is gone, and each
  // case opens its own.
  OpenFilled().reset();
  // In the first case no slot is left, so the text filter alone is refused. In the second one slot
  // is left but text and handler need two, so one gets in and has to be taken out again.
  for (const Case& c : {Case{MaxCursorFilters, false}, Case{MaxCursorFilters - 1, true}}) {
    SCOPED_TRACE(c.Taken);
    auto dataSet = OpenDataSet();
    std::int32_t handle = 0;
    // "Nr>0" holds for every record, so these filters use up slots without changing what is
    // visible or counted.
    for (int i = 0; i < c.Taken; ++i)
      dataSet->Handle()->AddFilter("Nr>0", nullptr, true, nullptr, false, false, false, false, handle);
    dataSet->SetFilterText("Nr<=3");
    // A handler that accepts nothing makes a leftover filter plain to see: the dataset would
    // appear empty instead of showing six records.
    if (c.WithHandler) dataSet->SetOnFilterRecord([](TDataSet*, bool& accept) { accept = false; });
    EXPECT_EQ(EngineCode([&] { dataSet->SetFiltered(true); }), 9482);
    EXPECT_FALSE(dataSet->Filtered());
    EXPECT_EQ(NrsForward(*dataSet), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(dataSet->RecordCount(), 6);
  }
}

// The handler filter must not stay in force when the text filter beside it
// is refused.
TEST_F(VersoDataSetSearch, ARefusedTextTakesTheHandlerFilterDownWithIt) {
  auto dataSet = OpenFilled();
  // If this filter outlived the refusal, only Nr 5 and 6 would be visible below.
  dataSet->SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = d->FieldByName("Nr")->AsInteger() > 4; });
  dataSet->SetFilterText("Nr <=");
  EXPECT_EQ(EngineCode([&] { dataSet->SetFiltered(true); }), 10051);
  EXPECT_FALSE(dataSet->Filtered());
  EXPECT_EQ(NrsForward(*dataSet), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// With filtering in force, SetFilterText checks the new text immediately; on refusal the old text,
// the old filter and the filtered state all stay.
TEST_F(VersoDataSetSearch, ARefusedNewTextKeepsTheFilterInForce) {
  auto dataSet = OpenFilled();
  dataSet->SetFilterText("Nr<=2");
  dataSet->SetFiltered(true);
  EXPECT_EQ(EngineCode([&] { dataSet->SetFilterText("Nr <<"); }), 10051);
  EXPECT_TRUE(dataSet->Filtered());
  EXPECT_EQ(dataSet->Filter(), "Nr<=2");
  EXPECT_EQ(NrsForward(*dataSet), (std::vector<int>{1, 2}));
  // The options can change while filtering. The lower-case 'huber' then matches "Huber", Nr 2,
  // which a case-sensitive comparison would miss.
  dataSet->SetFilterOptions(foCaseInsensitive);
  dataSet->SetFilterText("Name='huber'");
  EXPECT_EQ(NrsForward(*dataSet), (std::vector<int>{2}));
}

TEST_F(VersoDataSetSearch, AFilterSetBeforeOpeningIsInForceAtOpen) {
  auto dataSet = std::make_unique<TCursorDataSet>(Db(), datasettest::TableName);
  {
    // The inner scope closes the filling dataset before the one under test, constructed but not
    // yet open, is opened on the same rows.
    auto filler = OpenFilled();
  }
  dataSet->SetFilterText("Nr>4");
  dataSet->SetFiltered(true);
  dataSet->Open();
  EXPECT_EQ(NrsForward(*dataSet), (std::vector<int>{5, 6}));
}

// Filtered is never switched on: the Find methods step through Nr 3 and 5 only, yet afterwards all
// six records are visible. A search past the last hit returns false and clears Found, and FindLast
// can still follow it.
TEST_F(VersoDataSetSearch, FindFirstUsesTheFilterOnlyForTheSearch) {
  auto dataSet = OpenFilled();
  dataSet->SetFilterText("Name='Schmid'");
  EXPECT_TRUE(dataSet->FindFirst());
  EXPECT_TRUE(dataSet->Found());
  EXPECT_EQ(CurrentNr(*dataSet), 3);
  EXPECT_TRUE(dataSet->FindNext());
  EXPECT_EQ(CurrentNr(*dataSet), 5);
  EXPECT_FALSE(dataSet->FindNext());
  EXPECT_FALSE(dataSet->Found());
  EXPECT_TRUE(dataSet->FindLast());
  EXPECT_EQ(CurrentNr(*dataSet), 5);
  EXPECT_FALSE(dataSet->Filtered());
  EXPECT_EQ(NrsForward(*dataSet), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(VersoDataSetSearch, AHandlerThatRaisesJudgesTheRecordAsItStood) {
  auto dataSet = OpenFilled();
  dataSet->SetOnFilterRecord([](TDataSet* d, bool& accept) {
    const int nr = d->FieldByName("Nr")->AsInteger();
    // Set before the throw, since the value accept holds at that moment decides: Nr 5 and 6 raise
    // with accept already true and stay visible.
    accept = nr != 2;
    if (nr >= 5) throw Exception("kaputt");
  });
  logwatch::ExpectError("kaputt");  // the handler's error has no caller but the log
  dataSet->SetFiltered(true);
  EXPECT_EQ(NrsForward(*dataSet), (std::vector<int>{1, 3, 4, 5, 6}));
}

TEST_F(VersoDataSetSearch, LocateFindsByTheGivenOptions) {
  struct Case {
    const char* Fields;
    Variant Values;
    TLocateOptions Options;
    int Nr;  // 0: not found
  };
  // "Meierh" needs loPartialKey to reach "Meierhofer". The trailing blank in "Mei " counts as part
  // of the key; if it were trimmed, Nr 1 would be found. With two fields both values must match
  // the same record, so 4 with "Schmid" finds nothing.
  const std::vector<Case> cases = {
      {"Name", Variant("Huber"), 0, 2},
      {"Name", Variant("huber"), 0, 0},
      {"Name", Variant("huber"), loCaseInsensitive, 2},
      {"Name", Variant("Meierh"), loPartialKey, 4},
      {"Name", Variant("Meierh"), 0, 0},
      {"Name", Variant("meierh"), loPartialKey | loCaseInsensitive, 4},
      {"Name", Variant("Mei "), loPartialKey, 0},
      {"Nr", Variant(5), 0, 5},
      {"Nr;Name", VarArrayOf({Variant(5), Variant("Schmid")}), 0, 5},
      {"Nr;Name", VarArrayOf({Variant(4), Variant("Schmid")}), 0, 0},
      {"Name", Null(), 0, 0},
  };
  auto dataSet = OpenFilled();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Fields) + " case " + std::to_string(&c - cases.data()));
    // Starting on Nr 6, which no case looks for, shows both outcomes: a hit moves away, a miss
    // stays on 6.
    dataSet->Last();
    int afterScrolls = 0;
    // Attached after Last, so that only scrolls caused by Locate are counted: one for a hit, none
    // for a miss.
    dataSet->AfterScroll = [&](TDataSet*) { ++afterScrolls; };
    EXPECT_EQ(dataSet->Locate(c.Fields, c.Values, c.Options), c.Nr != 0);
    EXPECT_EQ(CurrentNr(*dataSet), c.Nr != 0 ? c.Nr : 6);
    EXPECT_EQ(afterScrolls, c.Nr != 0 ? 1 : 0);
    // The handler refers to a counter local to this pass; left attached, the next pass's Last
    // would call it after the counter is gone.
    dataSet->AfterScroll = nullptr;
  }
}

TEST_F(VersoDataSetSearch, LocateRefusesFieldsItCannotSearch) {
  auto dataSet = OpenFilled();
  EXPECT_EQ(ErrorText([&] { dataSet->Locate("Unbekannt", Variant(1), 0); }),
            "Das Feld 'Unbekannt' wurde nicht gefunden");
  EXPECT_EQ(ErrorText([&] { dataSet->Locate("Bild", Variant(1), 0); }),
            "Blob field 'Bild' not allowed in locate or lookup");
  EXPECT_EQ(dataSet->State(), dsBrowse);
  // A refused Locate must not leave trimming suppressed on the cursor, and the dataset must still
  // be able to search.
  EXPECT_FALSE(dataSet->Handle()->SuppressFieldTrimming);
  EXPECT_TRUE(dataSet->Locate("Nr", Variant(3), 0));
}

// A Locate keeps the fields it resolved while the dataset stays open; a
// reopen on a table built anew (Name now the third field, behind a hidden
// one) resolves them again.
TEST_F(VersoDataSetSearch, LocateAfterAReopenFindsByTheNewLayout) {
  auto dataSet = OpenFilled();
  ASSERT_TRUE(dataSet->Locate("Name", Variant("Bauer"), 0));
  EXPECT_EQ(CurrentNr(*dataSet), 6);
  dataSet->Close();
  // The table is rebuilt under the same name while the dataset is closed. The old rows are gone,
  // so "Bauer" must now give Nr 7 instead of 6, and "Meier" is no longer found.
  CreateWithHiddenField(datasettest::TableName);
  dataSet->Open();
  AppendRow(*dataSet, 7, "Bauer");
  AppendRow(*dataSet, 8, "Huber");
  for (const auto& [name, nr] : {std::pair<const char*, int>{"Huber", 8}, {"Bauer", 7}}) {
    ASSERT_TRUE(dataSet->Locate("Name", Variant(name), 0)) << name;
    EXPECT_EQ(CurrentNr(*dataSet), nr) << name;
  }
  EXPECT_FALSE(dataSet->Locate("Name", Variant("Meier"), 0));
}

TEST_F(VersoDataSetSearch, LookupAnswersWithoutMoving) {
  auto dataSet = OpenFilled();
  dataSet->Locate("Nr", Variant(2), 0);
  EXPECT_TRUE(VarIsNull(dataSet->Lookup("Name", Variant("Niemand"), "Nr")));
  EXPECT_EQ(CurrentNr(*dataSet), 2);
  EXPECT_EQ(dataSet->Lookup("Name", Variant("Bauer"), "Nr").AsInt64(), 6);
  EXPECT_EQ(CurrentNr(*dataSet), 2);
  // Several result fields come back as an array in the order they were named, so index 1 is Name.
  const Variant both = dataSet->Lookup("Nr", Variant(4), "Nr;Name");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both[1].AsString(), "Meierhofer");
  EXPECT_EQ(CurrentNr(*dataSet), 2);
  // Next checks the position itself and not just the values shown: had Lookup left the cursor on
  // Nr 4, this step would not arrive at 3.
  dataSet->Next();
  EXPECT_EQ(CurrentNr(*dataSet), 3);
}

}  // namespace

namespace {

using datasettest::CursorDataSetTest;

class VersoDataSetFilterState : public CursorDataSetTest {};

TEST_F(VersoDataSetFilterState, SavingClearsTheStateAndRestoringBringsItBack) {
  TCursorDataSet dataSet(Db(), datasettest::TableName);
  dataSet.Open();
  for (int nr = 1; nr <= 4; ++nr) AppendRow(dataSet, nr, "N" + std::to_string(nr));
  dataSet.SetFilterText("Nr>=3");
  dataSet.SetFilterOptions(foCaseInsensitive);
  dataSet.SetFiltered(true);
  // The lookup key buffer belongs to the saved state as well: saving leaves it unmodified, and
  // restoring brings back its one key field.
  dataSet.SetKeyValues(TVersoDataSet::ksLookup, {Variant(2)});
  dataSet.SaveFilterState();
  EXPECT_FALSE(dataSet.Filtered());
  EXPECT_EQ(dataSet.Filter(), "");
  EXPECT_EQ(dataSet.FilterOptions(), 0u);
  EXPECT_FALSE(dataSet.GetKeyBuffer(TVersoDataSet::ksLookup).Modified());
  dataSet.RestoreFilterState();
  EXPECT_TRUE(dataSet.Filtered());
  EXPECT_EQ(dataSet.Filter(), "Nr>=3");
  EXPECT_EQ(dataSet.FilterOptions(), static_cast<TFilterOptions>(foCaseInsensitive));
  EXPECT_EQ(dataSet.GetKeyBuffer(TVersoDataSet::ksLookup).FieldCount(), 1);
  EXPECT_EQ(NrsForward(dataSet), (std::vector<int>{3, 4}));
  dataSet.ClearFilterState();
  EXPECT_FALSE(dataSet.Filtered());
  EXPECT_EQ(NrsForward(dataSet), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(VersoDataSetFilterState, LocateNeedsOneTo128Fields) {
  auto dataSet = OpenDataSet();
  AppendRow(*dataSet, 1, "Eins");
  std::string names = "Nr";
  // "Nr" plus 128 repetitions makes 129 names, one over the limit; repeated names count each time.
  for (int i = 1; i < 129; ++i) names += ";Nr";
  EXPECT_EQ(ErrorText([&] { dataSet->Locate(names, Variant(1), 0); }), "Too many fields for locate");
  EXPECT_EQ(ErrorText([&] { dataSet->Locate("", Variant(1), 0); }), "No fields specified for locate");
  EXPECT_EQ(dataSet->State(), dsBrowse);
}

TEST_F(VersoDataSetFilterState, SettingFilteredAgainMovesToTheFirstRecord) {
  auto dataSet = OpenDataSet();
  for (int nr = 1; nr <= 3; ++nr) AppendRow(*dataSet, nr, "N");
  dataSet->SetFiltered(false);
  EXPECT_EQ(dataSet->FieldByName("Nr")->AsInteger(), 1);
  // Moves off the first record again, so that the second call has something to do. The value of
  // Filtered does not change in either call, yet each goes to the first record.
  dataSet->Last();
  dataSet->SetFiltered(false);
  EXPECT_EQ(dataSet->FieldByName("Nr")->AsInteger(), 1);
  EXPECT_TRUE(dataSet->Bof());
}

}  // namespace

}  // namespace verso_data_set_search_test
