// After every way of positioning the cursor (moving by N in both
// directions and over both ends, first, last, by key, by record number, by
// bookmark, Find and Locate, a step past the end; in physical and index
// order, with and without an active filter) the current record buffer is
// the record positioned on,
// and a modify right after it changes exactly that record and keeps every
// index in step with the records.
//
// The table's Nr values are not in slot order, so that index order and
// physical order differ, and its last slot is free, so that a physical move
// over the end reads a slot it cannot stop on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/IndexKeys.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/NrTableFixture.h"

namespace cursor_move_by_test {

namespace {

using namespace nrtable;

// Slot order; slot 7 is free. Index order: 10 20 30 40 50 60.
const std::vector<std::int32_t> SlotNrs = {60, 10, 50, 20, 40, 30, -1};
// The filter hides 20 and 50: physical 60 10 40 30, index 10 30 40 60.
const char* const HideTwentyAndFifty = "Nr <> 20 AND Nr <> 50";

// Where the cursor stands after a move. AtStart and AtEnd mean that the move ran over that end:
// the cursor then reports BOF or EOF while its buffer holds the outermost visible record. A move
// that lands exactly on the first or last record is still Inside, and only those cases go on to
// modify the record.
enum class TEnd { Inside, AtStart, AtEnd };

// One way of reaching a record, with the order and filter it runs under and the result. Name
// becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores, as GoogleTest demands. Position does the whole movement, its starting point
// included.
struct TPositionCase {
  const char* Name;
  bool IndexOrder;
  bool Filtered;
  std::function<void(TVersoCursor&)> Position;
  std::int32_t ExpectedNr;
  TEnd End;
};

// The field begins with a flag byte and the number follows it, hence one more than the field's
// offset. RecordWithNr sets that flag to 1; left at zero, the search value would not count as
// given.
std::size_t NrOffset() { return enginetest::NrNameFields()[0].Offset + 1; }

std::int32_t NrOf(const std::uint8_t* Record) { return GetInt32LE(Record + NrOffset()); }

TBytes RecordWithNr(const TVersoCursor& Cursor, std::int32_t Nr) {
  TBytes record(Cursor.RecordSize(), 0);
  record[NrOffset() - 1] = 1;
  PutInt32LE(record.data() + NrOffset(), Nr);
  return record;
}

// The cursor stands on the first (last) visible record, reached by the
// step functions, which have always read the record they reach.
void FromFirst(TVersoCursor& Cursor) {
  // SetToBegin stands before the first record, so one step is needed to reach it. The null buffer
  // means that only the cursor's own current record is filled.
  Cursor.SetToBegin();
  Cursor.GetNextRecord(nullptr);
}

void FromLast(TVersoCursor& Cursor) {
  Cursor.SetToEnd();
  Cursor.GetPriorRecord(nullptr);
}

std::function<void(TVersoCursor&)> FirstThenMove(std::int32_t N) {
  // N is captured by value because the function object is kept in the case list and called long
  // after this function has returned.
  return [N](TVersoCursor& c) { FromFirst(c); c.MoveBy(N); };
}

std::function<void(TVersoCursor&)> LastThenMove(std::int32_t N) {
  return [N](TVersoCursor& c) { FromLast(c); c.MoveBy(N); };
}

void SetToNrKey(TVersoCursor& Cursor, std::int32_t Nr) {
  TBytes key(NrKeySize, 0);
  const TBytes record = RecordWithNr(Cursor, Nr);
  // The key is built by the cursor from a whole record, so it has the form the index stores. The
  // search then compares five bytes, as many as the flag byte and the four-byte number take, and
  // leaves the rest of the key out.
  Cursor.GetKeyValues(record.data(), key.data());
  Cursor.SetToKey(key.data(), 5, false, false);
}

void FindNr(TVersoCursor& Cursor, std::int32_t Nr) {
  const TBytes record = RecordWithNr(Cursor, Nr);
  // Find searches in the active index, so the cases use it in index order only. LocateNr names its
  // field in a list instead and therefore also serves the cases in physical order.
  Cursor.Find(false, record.data(), 1, false, 0, nullptr);
}

void LocateNr(TVersoCursor& Cursor, std::int32_t Nr) {
  const TBytes record = RecordWithNr(Cursor, Nr);
  TVersoKeyFields fields{};
  fields[0] = 1;
  Cursor.Locate(1, fields, record.data(), false, 0, nullptr);
}

// Takes the bookmark of the record with that Nr, goes elsewhere, returns.
void BackToBookmarkOf(TVersoCursor& Cursor, std::int32_t Nr, std::int32_t ElsewhereNr) {
  // The two numbers must differ. If the cursor were still on the bookmarked record, going back to
  // it would prove nothing.
  LocateNr(Cursor, Nr);
  TBytes bookmark(static_cast<std::size_t>(Cursor.BookmarkSize()), 0);
  Cursor.GetBookmark(bookmark.data());
  LocateNr(Cursor, ElsewhereNr);
  Cursor.SetToBookmark(bookmark.data(), false);
}

std::vector<TPositionCase> PositionCases() {
  // Both start from the opposite end of the table, so the call under test really has to move the
  // cursor and read another record.
  const auto toLast = [](TVersoCursor& c) { FromFirst(c); c.SetToLast(); };
  const auto toFirst = [](TVersoCursor& c) { FromLast(c); c.SetToFirst(); };
  // The expected numbers come from the two orders given at the top. Physically, two forward from
  // 60 gives 50, and four back from 30 passes 40, 20 and 50 and reaches 10. With the filter the
  // physical order is 60 10 40 30, so three back from 30 lands exactly on 60 and stays Inside,
  // while five forward from 60 runs over the end and leaves 30 in the buffer.
  return {
      {"IndexForwardTwo", true, false, FirstThenMove(2), 30, TEnd::Inside},
      {"IndexBackwardThree", true, false, LastThenMove(-3), 30, TEnd::Inside},
      {"IndexOverTheEnd", true, false, FirstThenMove(10), 60, TEnd::AtEnd},
      {"IndexOverTheStart", true, false, LastThenMove(-10), 10, TEnd::AtStart},
      {"IndexFilteredForwardTwo", true, true, FirstThenMove(2), 40, TEnd::Inside},
      {"IndexFilteredBackwardTwo", true, true, LastThenMove(-2), 30, TEnd::Inside},
      {"IndexFilteredOverTheEnd", true, true, FirstThenMove(7), 60, TEnd::AtEnd},
      {"IndexFilteredOverTheStart", true, true, LastThenMove(-7), 10, TEnd::AtStart},
      {"PhysicalForwardTwo", false, false, FirstThenMove(2), 50, TEnd::Inside},
      {"PhysicalBackwardFour", false, false, LastThenMove(-4), 10, TEnd::Inside},
      {"PhysicalOverTheEnd", false, false, FirstThenMove(10), 30, TEnd::AtEnd},
      {"PhysicalStepPastTheEnd", false, false,
       [](TVersoCursor& c) { FromLast(c); c.GetNextRecord(nullptr); }, 30, TEnd::AtEnd},
      {"PhysicalOverTheStart", false, false, LastThenMove(-10), 60, TEnd::AtStart},
      {"PhysicalFilteredForwardTwo", false, true, FirstThenMove(2), 40, TEnd::Inside},
      {"PhysicalFilteredBackwardThree", false, true, LastThenMove(-3), 60, TEnd::Inside},
      {"PhysicalFilteredOverTheEnd", false, true, FirstThenMove(5), 30, TEnd::AtEnd},
      {"IndexLast", true, false, toLast, 60, TEnd::Inside},
      {"IndexFirst", true, false, toFirst, 10, TEnd::Inside},
      {"IndexFilteredLast", true, true, toLast, 60, TEnd::Inside},
      {"PhysicalLast", false, false, toLast, 30, TEnd::Inside},
      {"PhysicalFilteredFirst", false, true, toFirst, 60, TEnd::Inside},
      {"IndexKey", true, false, [](TVersoCursor& c) { FromFirst(c); SetToNrKey(c, 40); }, 40,
       TEnd::Inside},
      {"IndexFilteredKey", true, true, [](TVersoCursor& c) { FromLast(c); SetToNrKey(c, 30); },
       30, TEnd::Inside},
      {"IndexRecordNumber", true, false,
       [](TVersoCursor& c) { FromFirst(c); c.SetToRecordNumber(4); }, 40, TEnd::Inside},
      {"IndexFilteredRecordNumber", true, true,
       [](TVersoCursor& c) { FromLast(c); c.SetToRecordNumber(3); }, 40, TEnd::Inside},
      {"PhysicalRecordNumber", false, false,
       [](TVersoCursor& c) { FromLast(c); c.SetToRecordNumber(3); }, 50, TEnd::Inside},
      {"PhysicalFilteredRecordNumber", false, true,
       [](TVersoCursor& c) { FromFirst(c); c.SetToRecordNumber(3); }, 40, TEnd::Inside},
      {"IndexFind", true, false, [](TVersoCursor& c) { FromFirst(c); FindNr(c, 50); }, 50,
       TEnd::Inside},
      {"IndexFilteredFind", true, true, [](TVersoCursor& c) { FromLast(c); FindNr(c, 10); }, 10,
       TEnd::Inside},
      {"IndexLocate", true, false, [](TVersoCursor& c) { FromFirst(c); LocateNr(c, 50); }, 50,
       TEnd::Inside},
      {"PhysicalLocate", false, false, [](TVersoCursor& c) { FromFirst(c); LocateNr(c, 20); },
       20, TEnd::Inside},
      {"PhysicalFilteredLocate", false, true,
       [](TVersoCursor& c) { FromLast(c); LocateNr(c, 10); }, 10, TEnd::Inside},
      {"IndexBookmark", true, false, [](TVersoCursor& c) { BackToBookmarkOf(c, 50, 10); }, 50,
       TEnd::Inside},
      {"PhysicalFilteredBookmark", false, true,
       [](TVersoCursor& c) { BackToBookmarkOf(c, 40, 60); }, 40, TEnd::Inside},
  };
}

class TsCursorPositioning : public ::testing::Test {
protected:
  void SetUp() override {
    InstallVersoDatabaseManagerFactory();
    Engine.Initialize("verso.lck");
    Session = StartSession(Engine);
    Database = Session->OpenDatabase("", Folder.Path(), false);
  }

  void Open(bool IndexOrder, bool Filtered) {
    // The steps depend on each other: the data file must exist before the cursor can open it, and
    // the index is filled from the same SlotNrs before an index order is chosen. The filter comes
    // last, when there are records and keys for it to work on.
    WriteDataFile(Folder.File("Punches.dat"), SlotNrs);
    Cursor = std::make_unique<TVersoCursor>(Database);
    Cursor->SetTableName("Punches");
    Cursor->Exclusive = true;
    Cursor->OpenCursor();
    FillNrIndex(*Cursor, SlotNrs);
    Cursor->SetIndexPos(IndexOrder ? NrIndexPos : VersoPhysicalOrderPos);
    if (Filtered) {
      std::int32_t handle = 0;
      Cursor->AddFilter(HideTwentyAndFifty, nullptr, false, {}, false, true, false, false, handle);
      Cursor->ActivateFilter(handle);
    }
  }

  // Nr of every record in use, by slot (0 for a free slot).
  std::vector<std::int32_t> NrsBySlot() {
    // The records are read by slot number and not by navigation. The result therefore has one
    // entry for each slot, at position slot minus one, whichever order is active.
    std::vector<std::int32_t> nrs;
    TBytes record(Cursor->RecordSize());
    for (std::int32_t n = 1; n <= static_cast<std::int32_t>(SlotNrs.size()); ++n) {
      const bool read = Cursor->ReadRecordInto(n, record.data());
      nrs.push_back(read && GetRecordStatus(record.data()) != VersoRecordDeleted ? NrOf(record.data())
                                                                               : 0);
    }
    return nrs;
  }

  // Walks every index: each entry's key is the key its record builds, and
  // each index holds one entry per record in use.
  void ExpectIndexesMatchRecords() {
    TVersoTableManager& table = *Cursor->TableManager();
    TBytes record(Cursor->RecordSize());
    // The loop includes IndexCount itself, since position 0 is walked besides the counted ones. A
    // definition with key size 0 has no keys to compare and is passed over.
    for (std::int32_t pos = 0; pos <= Cursor->IndexCount(); ++pos) {
      const TVersoIndexDefinition& definition = table.GetIndexDefinition(pos);
      if (definition.KeySize == 0) continue;
      TVersoKeyComparison comparison(definition, table.Data().FieldDefinitions(), 0, false);
      TVersoIndexTree tree(table.Index(), pos, Cursor.get());
      tree.SetKeyComparison(&comparison);
      TBytes built(definition.KeySize);
      std::int32_t entries = 0;
      for (bool more = tree.FindFirst(); more; more = tree.StepForward()) {
        ++entries;
        const std::int32_t number = tree.CurrentRecordNumber();
        ASSERT_TRUE(Cursor->ReadRecordInto(number, record.data()));
        ASSERT_NE(GetRecordStatus(record.data()), VersoRecordDeleted) << "index " << pos;
        // The key is built again from the stored record and compared with the entry. An index that
        // kept the old number after a modify fails here.
        BuildRecordKey(table, definition, 0, record.data(), built.data());
        EXPECT_EQ(comparison.Compare(tree.CurrentKey(), built.data(), definition.KeySize), 0)
            << "index " << pos << ", record " << number;
      }
      // The loop above can only judge entries that exist. The count finds the missing ones, and
      // also an old entry left beside the new one.
      EXPECT_EQ(entries, table.GetRecordCount()) << "index " << pos;
    }
  }

  // Members are destroyed in reverse order: the cursor first, then the engine behind its session
  // and database, and the folder with the files last. Moving Cursor above Engine would turn that
  // round.
  TTempFolder Folder;
  TVersoEngineManager Engine;
  TVersoSessionManager* Session = nullptr;
  TVersoDatabaseManager* Database = nullptr;
  std::unique_ptr<TVersoCursor> Cursor;
};

class TsCursorMoveBy : public TsCursorPositioning,
                       public ::testing::WithParamInterface<TPositionCase> {};

TEST_P(TsCursorMoveBy, TheBufferHoldsTheRecordPositionedOnAndAModifyChangesOnlyIt) {
  const TPositionCase& c = GetParam();
  Open(c.IndexOrder, c.Filtered);
  const std::vector<std::int32_t> before = NrsBySlot();
  c.Position(*Cursor);

  // An empty view would be at both ends at once. After this check the two flags tell exactly which
  // end, if either, the move ran over.
  ASSERT_FALSE(Cursor->IsBOF() && Cursor->IsEOF());
  EXPECT_EQ(Cursor->IsBOF(), c.End == TEnd::AtStart);
  EXPECT_EQ(Cursor->IsEOF(), c.End == TEnd::AtEnd);
  const std::int32_t slot = Cursor->PhysicalRecordNumber();
  ASSERT_GE(slot, 1);
  // Slots count from 1, the vector from 0. The slot number, the buffer's content and the buffer's
  // own number are checked separately, because a move could update the position and leave the
  // buffer on the record before.
  EXPECT_EQ(before[static_cast<std::size_t>(slot - 1)], c.ExpectedNr);
  EXPECT_EQ(NrOf(Cursor->CurrentRecord()->Data()), c.ExpectedNr);
  EXPECT_EQ(Cursor->CurrentRecord()->Number(), slot);
  if (c.End != TEnd::Inside) return;

  TBytes record(Cursor->RecordSize());
  ASSERT_EQ(Cursor->GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(NrOf(record.data()), c.ExpectedNr);
  ASSERT_EQ(Cursor->GetCurrentRecord(record.data(), true), 0);
  // All numbers in the table are multiples of ten, so adding 5 gives a value no other record has:
  // 30 becomes 35. It also keeps the record's place in index order and never produces the filtered
  // 20 or 50, so the record stays visible.
  PutInt32LE(record.data() + NrOffset(), c.ExpectedNr + 5);
  Cursor->ModifyRecord(record.data(), true, true, false);

  std::vector<std::int32_t> expected = before;
  // Only the entry of the slot positioned on changes. A modify that went to a neighbouring record
  // would differ from this list in two places.
  expected[static_cast<std::size_t>(slot - 1)] = c.ExpectedNr + 5;
  EXPECT_EQ(NrsBySlot(), expected);
  ExpectIndexesMatchRecords();
}

INSTANTIATE_TEST_SUITE_P(EveryPositioning, TsCursorMoveBy, ::testing::ValuesIn(PositionCases()),
                         [](const ::testing::TestParamInfo<TPositionCase>& Info) {
                           return std::string(Info.param.Name);
                         });

// With the filter active in index order, record numbers count the visible
// records only, both ways: reading the number and positioning by it.
TEST_F(TsCursorPositioning, FilteredRecordNumbersInIndexOrderCountVisibleRecordsOnly) {
  // The hidden 20 and 50 lie between visible records, so a count over the whole index would give
  // 30 the number 3 instead of 2.
  Open(true, true);
  const std::vector<std::int32_t> visible = {10, 30, 40, 60};
  ASSERT_EQ(Cursor->RecordCount(), 4);
  TBytes record(Cursor->RecordSize());
  Cursor->SetToBegin();
  for (std::int32_t place = 1; place <= 4; ++place) {
    ASSERT_EQ(Cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(NrOf(record.data()), visible[static_cast<std::size_t>(place - 1)]);
    EXPECT_EQ(Cursor->RecordNumber(), place);
  }
  for (std::int32_t place = 4; place >= 1; --place) {
    EXPECT_TRUE(Cursor->SetToRecordNumber(place)) << place;
    EXPECT_EQ(NrOf(Cursor->CurrentRecord()->Data()), visible[static_cast<std::size_t>(place - 1)]);
    EXPECT_EQ(Cursor->RecordNumber(), place);
  }
  // One past the last visible record is refused and leaves the cursor at the end, although the
  // table itself has six records.
  EXPECT_FALSE(Cursor->SetToRecordNumber(5));
  EXPECT_TRUE(Cursor->IsEOF());
}

}  // namespace

}  // namespace cursor_move_by_test
