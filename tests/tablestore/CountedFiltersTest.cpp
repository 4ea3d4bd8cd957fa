// Filters that one key range of an index decides wholly are counted from
// the key counts of that range and collect their records only when a walk
// or a record check needs them. Whatever path a filter takes, its count,
// its walk and its Locate must give exactly what a filter of the same
// meaning that no index serves gives: before and after this cursor's own
// edits under the active filter, and after another session changed the
// table. The table is the punch log (a unique primary index over IdNr, a
// non-unique one over ChipNr) with some chip numbers null.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/Filter.h"
#include "tests/tablestore/FolderDatabase.h"
#include "tests/tablestore/LockTestSupport.h"
#include "tests/tablestore/PunchTableFixture.h"

namespace counted_filters_test {

namespace {

using namespace punchtable;
using TIds = std::vector<std::int32_t>;

constexpr std::int32_t RowCount = 400;
// Every seventh row has no chip number.
bool ChipIsNull(std::int32_t IdNr) { return IdNr % 7 == 0; }

struct TOutcome {
  std::int32_t Count = -1;  // taken before the walk
  TIds Walked;              // in index order
  std::int32_t CountAfterWalk = -1;
};

struct TCase {
  const char* Filter;
  // The same meaning in a form no index serves: the engine reads records.
  const char* Unindexed;
};

// Ranges with either end open or both, equality, nulls, the primary
// index, a comparison the index splits in two ranges, one the index
// decides only in part, and one that nothing passes.
const TCase Cases[] = {
    {"ChipNr <= 2001000", "ChipNr + 0 <= 2001000"},
    {"ChipNr < 2001000", "ChipNr + 0 < 2001000"},
    {"ChipNr >= 2004000", "ChipNr + 0 >= 2004000"},
    {"ChipNr > 2004000", "ChipNr + 0 > 2004000"},
    {"ChipNr = 2000000", "ChipNr + 0 = 2000000"},
    {"ChipNr IS NULL", "ChipNr + 0 IS NULL"},
    {"ChipNr IS NOT NULL", "ChipNr + 0 IS NOT NULL"},
    {"ChipNr BETWEEN 2001000 AND 2002000", "ChipNr + 0 BETWEEN 2001000 AND 2002000"},
    {"ChipNr <> 2000000", "ChipNr + 0 <> 2000000"},
    {"IdNr <= 50", "IdNr + 0 <= 50"},
    {"IdNr > 390", "IdNr + 0 > 390"},
    {"ChipNr <= 2002500 AND TransOK = False", "ChipNr + 0 <= 2002500 AND TransOK = False"},
    {"ChipNr > 2999999", "ChipNr + 0 > 2999999"},
};

class TsCountedFilters : public TsFolderDatabase {
protected:
  void SetUp() override {
    TsFolderDatabase::SetUp();
    TVersoCursor creator(Db);
    creator.SetTableName("Log");
    CreatePunchLogTable(creator);
    Log = Open(Db);
    for (std::int32_t id = 1; id <= RowCount; ++id) Append(*Log, id);
  }

  static std::unique_ptr<TVersoCursor> Open(TVersoDatabaseManager* Database) {
    auto cursor = std::make_unique<TVersoCursor>(Database);
    cursor->SetTableName("Log");
    cursor->OpenCursor();
    return cursor;
  }

  static void Append(TVersoCursor& Cursor, std::int32_t IdNr, std::int32_t ChipNr = 0) {
    std::vector<std::uint8_t> record(Cursor.RecordSize(), 0);
    TPunchRow row = PunchRowFor(IdNr);
    if (ChipNr != 0) row.ChipNr = ChipNr;
    FillPunchRecord(Cursor, record.data(), row);
    if (ChipIsNull(IdNr) && ChipNr == 0) Cursor.PutField(FieldChipNr, record.data(), nullptr);
    Cursor.AppendRecord(record.data(), true, true, false, false, false);
  }

  static std::int32_t IdOf(TVersoCursor& Cursor, const std::uint8_t* Record) {
    return ReadPunchRecord(Cursor, Record).IdNr;
  }

  static TIds Walk(TVersoCursor& Cursor) {
    TIds ids;
    std::vector<std::uint8_t> record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(record.data()) == 0) ids.push_back(IdOf(Cursor, record.data()));
    return ids;
  }

  // Count, walk and count again, on the active filter.
  static TOutcome Observe(TVersoCursor& Cursor) {
    TOutcome outcome;
    outcome.Count = Cursor.RecordCount();
    outcome.Walked = Walk(Cursor);
    outcome.CountAfterWalk = Cursor.RecordCount();
    return outcome;
  }

  static std::int32_t Activate(TVersoCursor& Cursor, const std::string& Filter) {
    std::int32_t handle = 0;
    Cursor.AddFilter(Filter, nullptr, false, {}, false, true, false, false, handle);
    Cursor.ActivateFilter(handle);
    return handle;
  }

  // The records an unserved filter of the same meaning passes, in the
  // order of the cursor's index.
  static TIds Expected(TVersoCursor& Cursor, const std::string& Unindexed) {
    const std::int32_t handle = Activate(Cursor, Unindexed);
    EXPECT_EQ(Cursor.FindFilter(handle)->OptimizeLevel, olNone) << Unindexed;
    TIds ids = Walk(Cursor);
    Cursor.DropFilter(handle);
    return ids;
  }

  static void ExpectAgrees(const TOutcome& Got, const TIds& Expected) {
    EXPECT_EQ(Got.Count, static_cast<std::int32_t>(Expected.size()));
    EXPECT_EQ(Got.Walked, Expected);
    EXPECT_EQ(Got.CountAfterWalk, static_cast<std::int32_t>(Expected.size()));
  }

  // The record with that IdNr made current and read; false when the
  // cursor does not see it.
  static bool StandOn(TVersoCursor& Cursor, std::int32_t IdNr, std::vector<std::uint8_t>& Record) {
    Cursor.SetIndexPos(PrimaryIndexPos);
    const auto key = IntegerKey(IdNr);
    Record.assign(Cursor.RecordSize(), 0);
    return Cursor.SetToKey(key.data(), IntegerKeyLength, false, false) &&
           Cursor.GetCurrentRecord(Record.data(), false) == 0;
  }

  static void ChangeChip(TVersoCursor& Cursor, std::int32_t IdNr, std::int32_t ChipNr) {
    std::vector<std::uint8_t> record;
    ASSERT_TRUE(StandOn(Cursor, IdNr, record));
    ASSERT_EQ(Cursor.GetCurrentRecord(record.data(), true), 0);
    std::uint8_t chip[4];
    PutInt32LE(chip, ChipNr);
    Cursor.PutField(FieldChipNr, record.data(), chip);
    Cursor.ModifyRecord(record.data(), true, true, false);
  }

  static void Delete(TVersoCursor& Cursor, std::int32_t IdNr) {
    std::vector<std::uint8_t> record;
    ASSERT_TRUE(StandOn(Cursor, IdNr, record));
    Cursor.DeleteRecord(record.data(), true);
  }

  // Rows of the first rows that "ChipNr <= Limit" passes.
  static TIds PassingIds(std::int32_t Limit) {
    TIds ids;
    for (std::int32_t id = 1; id <= RowCount; ++id)
      if (!ChipIsNull(id) && PunchRowFor(id).ChipNr <= Limit) ids.push_back(id);
    return ids;
  }

  std::unique_ptr<TVersoCursor> Log;
};

// On either index, and on the chip-number index with a key range set,
// which narrows what the filter passes.
TEST_F(TsCountedFilters, CountsAndWalksEqualAnUnservedFilterOnEitherIndex) {
  for (const std::uint8_t index : {PrimaryIndexPos, ChipNrIndexPos, ChipNrIndexPos}) {
    const bool ranged = index == ChipNrIndexPos && Log->IndexPos() == ChipNrIndexPos;
    Log->SetIndexPos(index);
    if (ranged) {
      const auto low = IntegerKey(2000500), high = IntegerKey(2003000);
      Log->SetRange(low.data(), high.data());
    }
    for (const TCase& each : Cases) {
      SCOPED_TRACE(std::string(each.Filter) + " on index " + std::to_string(index) +
                   (ranged ? " within a range" : ""));
      const TIds expected = Expected(*Log, each.Unindexed);
      const std::int32_t handle = Activate(*Log, each.Filter);
      ExpectAgrees(Observe(*Log), expected);
      Log->DropFilter(handle);
    }
  }
  Log->ResetRange();
}

// The count comes from the key range: activating the filter on a record
// that passes it (the cursor stays there) and counting collect none of its
// records; the first walk does, and finds as many.
TEST_F(TsCountedFilters, AFilterTheIndexDecidesIsCountedWithoutCollectingItsRecords) {
  std::vector<std::uint8_t> record;
  const std::int32_t chip = PunchRowFor(1).ChipNr;
  const std::string filter = "ChipNr <= " + std::to_string(chip);
  const TIds expected = Expected(*Log, "ChipNr + 0 <= " + std::to_string(chip));
  ASSERT_TRUE(StandOn(*Log, 1, record));
  const std::int32_t handle = Activate(*Log, filter);
  const TVersoFilter& active = *Log->FindFilter(handle);
  EXPECT_TRUE(active.BitmapPending());
  // The record it stood on passes: the cursor stays on it.
  ASSERT_EQ(Log->GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(IdOf(*Log, record.data()), 1);
  EXPECT_EQ(Log->RecordCount(), static_cast<std::int32_t>(expected.size()));
  EXPECT_TRUE(active.BitmapPending());
  EXPECT_EQ(Walk(*Log), expected);
  EXPECT_FALSE(active.BitmapPending());
  Log->DropFilter(handle);
}

// The cursor's own appends, changes and deletions under the active filter,
// each before the filter's records were collected (a fresh activation) and
// after (a walk first).
TEST_F(TsCountedFilters, EditsUnderTheActiveFilterKeepCountAndWalkRight) {
  constexpr std::int32_t Limit = 2001000;
  const std::string filter = "ChipNr <= " + std::to_string(Limit);
  const std::string unindexed = "ChipNr + 0 <= " + std::to_string(Limit);
  const TIds passing = PassingIds(Limit);
  ASSERT_GE(passing.size(), 6u);
  std::int32_t nextId = RowCount + 1;
  std::size_t nextPassing = 0;
  const std::vector<std::pair<const char*, std::function<void(TVersoCursor&)>>> edits = {
      {"append passing", [&](TVersoCursor& C) { Append(C, nextId++, Limit - 500); }},
      {"append not passing", [&](TVersoCursor& C) { Append(C, nextId++, Limit + 3000); }},
      {"moved out", [&](TVersoCursor& C) { ChangeChip(C, passing[nextPassing++], Limit + 3999); }},
      {"moved within", [&](TVersoCursor& C) { ChangeChip(C, passing[nextPassing++], Limit - 1); }},
      {"deleted", [&](TVersoCursor& C) { Delete(C, passing[nextPassing++]); }},
  };
  for (const bool walkedFirst : {false, true}) {
    for (const auto& [name, edit] : edits) {
      SCOPED_TRACE(std::string(name) + (walkedFirst ? ", records collected" : ", records only counted"));
      const std::int32_t handle = Activate(*Log, filter);
      if (walkedFirst) Walk(*Log);
      edit(*Log);
      Log->SetIndexPos(ChipNrIndexPos);
      const TOutcome got = Observe(*Log);
      Log->DropFilter(handle);
      ExpectAgrees(got, Expected(*Log, unindexed));
    }
  }
}

// Another program changes and deletes rows the active filter passes; once
// the cursor has taken the table's read lock, which resynchronises it, the
// filter counts and walks the table as it is now.
TEST_F(TsCountedFilters, AnotherProgramsChangeIsCountedAndWalked) {
  constexpr std::int32_t Limit = 2001000;
  const TIds passing = PassingIds(Limit);
  Log->SetIndexPos(ChipNrIndexPos);
  const std::int32_t handle = Activate(*Log, "ChipNr <= " + std::to_string(Limit));
  ASSERT_GT(Log->RecordCount(), 0);
  const std::string folder = Folder.Path();
  TChildProcess child([&] {
    GetVersoEngineManager().Initialize("verso.lck");
    TVersoDatabaseManager* db = StartSession(GetVersoEngineManager())->OpenDatabase("", folder, false);
    auto other = Open(db);
    ChangeChip(*other, passing[0], Limit + 2000);
    Delete(*other, passing[1]);
    other->CloseCursor();
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  ASSERT_EQ(child.ExitCode(), 0);
  Log->ReadLockTable();
  Log->ReadUnlockTable();
  const TOutcome got = Observe(*Log);
  Log->DropFilter(handle);
  const TIds expected = Expected(*Log, "ChipNr + 0 <= " + std::to_string(Limit));
  ExpectAgrees(got, expected);
  for (const std::int32_t gone : {passing[0], passing[1]})
    EXPECT_EQ(std::find(expected.begin(), expected.end(), gone), expected.end()) << gone;
}

// A filter no index serves, read record by record over a table with
// deleted slots, keeps every live record it passes and no other, however
// many pass: the scan sets their bits in batches, and the last batch of a
// scan is seldom full.
TEST_F(TsCountedFilters, AReadFilterKeepsEveryPassingRecordOfALargeTable) {
  constexpr std::int32_t Rows = 10000;
  for (std::int32_t id = RowCount + 1; id <= Rows; ++id) Append(*Log, id);
  std::vector<bool> live(Rows + 1, true);
  for (std::int32_t id = 3; id <= Rows; id += 97) {
    Delete(*Log, id);
    live[static_cast<std::size_t>(id)] = false;
  }
  Log->SetIndexPos(PrimaryIndexPos);
  const struct {
    const char* Filter;
    std::function<bool(std::int32_t)> Passes;
  } cases[] = {
      {"IdNr + 0 > 0", [](std::int32_t) { return true; }},
      {"IdNr + 0 <= 4096 OR IdNr + 0 > 8193", [](std::int32_t Id) { return Id <= 4096 || Id > 8193; }},
      {"IdNr + 0 = 9999", [](std::int32_t Id) { return Id == 9999; }},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.Filter);
    TIds expected;
    for (std::int32_t id = 1; id <= Rows; ++id)
      if (live[static_cast<std::size_t>(id)] && each.Passes(id)) expected.push_back(id);
    const std::int32_t handle = Activate(*Log, each.Filter);
    EXPECT_EQ(Log->FindFilter(handle)->OptimizeLevel, olNone);
    ExpectAgrees(Observe(*Log), expected);
    Log->DropFilter(handle);
  }
}

// Locate under a counted filter finds only records the filter passes.
TEST_F(TsCountedFilters, LocateUnderACountedFilterSeesOnlyPassingRecords) {
  const std::int32_t inside = 1;
  const std::int32_t chip = PunchRowFor(inside).ChipNr;
  std::int32_t outside = 2;
  while (ChipIsNull(outside) || PunchRowFor(outside).ChipNr <= chip) ++outside;
  const std::int32_t handle = Activate(*Log, "ChipNr <= " + std::to_string(chip));
  std::vector<std::uint8_t> search(Log->RecordSize(), 0), found(Log->RecordSize());
  TVersoKeyFields fields{};
  fields[0] = FieldChipStempel;
  for (const auto& [id, passes] : {std::pair{inside, true}, std::pair{outside, false}}) {
    SCOPED_TRACE(id);
    std::uint8_t stamp[4];
    PutInt32LE(stamp, PunchRowFor(id).ChipStempel);
    Log->PutField(FieldChipStempel, search.data(), stamp);
    EXPECT_EQ(Log->Locate(1, fields, search.data(), false, 0, found.data()), passes);
    if (passes) {
      EXPECT_EQ(IdOf(*Log, found.data()), id);
    }
  }
  Log->DropFilter(handle);
}

}  // namespace

}  // namespace counted_filters_test
