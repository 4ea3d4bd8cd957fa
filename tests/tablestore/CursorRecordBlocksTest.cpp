// Record blocks: reading runs of records forward, backward, from a record
// number or from a bookmark, refreshing a block after other cursors
// changed or deleted its records, and adding, updating and deleting
// records through blocks with the status each entry reports.
//
// The fixture's table has a unique primary index over "Nr", a non-unique
// secondary index over "Chip" and a text field "Name"; two cursors of one
// database share it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/RunnerTable.h"

namespace cursor_record_blocks_test {

namespace {

using TBytes = std::vector<std::uint8_t>;
using namespace runnertable;

// Status byte that GetRecordStatus finds in a block entry after a refresh, add, update or delete.
// For EntryGone and EntryFailed, GetRecordNo on the same buffer gives an error code instead of a
// record number, so check the status before using that number.
constexpr std::uint8_t EntryDone = 0;
constexpr std::uint8_t EntryGone = 1;
constexpr std::uint8_t EntryFailed = 2;

// NumRecords record buffers and bookmarks of one cursor's sizes.
struct TBlock {
  // The sizes must stay declared ahead of the vectors, because members are initialised in
  // declaration order and both vectors are sized from them. Filling with 0xEE rather than zero
  // lets a test tell an entry that a call cleared from one it never touched.
  TBlock(const TVersoCursor& Cursor, std::int32_t Count)
      : RecordSize(Cursor.RecordSize()),
        BookmarkSize(static_cast<std::size_t>(Cursor.BookmarkSize())),
        Records(RecordSize * static_cast<std::size_t>(Count), 0xEE),
        Bookmarks(BookmarkSize * static_cast<std::size_t>(Count), 0xEE),
        NumRecords(Count) {}
  // Points into the vector without a range check, so Entry must lie between 0 and the Count given
  // to the constructor. Entry 2 starts at byte 2 * RecordSize.
  std::uint8_t* Record(std::int32_t Entry) { return Records.data() + RecordSize * Entry; }
  std::uint8_t* Bookmark(std::int32_t Entry) { return Bookmarks.data() + BookmarkSize * Entry; }

  std::size_t RecordSize;
  std::size_t BookmarkSize;
  TBytes Records;
  TBytes Bookmarks;
  // Goes into a read as the number of records wanted and comes back as the number read. It has to
  // be set again before the block is reused, or a short read would shrink the next request as
  // well.
  std::int32_t NumRecords;
};

// Each test gets a fresh folder, engine and table. Cursor usually does the block work under test,
// while Other acts as the second user and checks what was stored without moving Cursor.
class TsCursorRecordBlocks : public ::testing::Test {
protected:
  // The order matters: the factory is installed before the session opens the database, and the
  // table is created through an exclusive cursor before the two working cursors open it. The low
  // retry and wait settings keep a lock conflict from holding up a test for long.
  void SetUp() override {
    InstallVersoDatabaseManagerFactory();
    Engine.Initialize("verso.lck");
    Session = StartSession(Engine);
    Session->SetLockRetries(2);
    Session->SetLockWait(1);
    Db = Session->OpenDatabase("", Folder.Path(), false);
    TVersoCursor creator(Db);
    creator.SetTableName("Punches");
    creator.Exclusive = true;
    CreateTable(creator, {}, false, RunnerFields(false), 1, RunnerIndexes(), false);
    Cursor = OpenCursor();
    Other = OpenCursor();
  }

  // Every cursor comes from the same Db but keeps its own position and active index. A test that
  // switches the order on one cursor must therefore switch it on the other too.
  std::unique_ptr<TVersoCursor> OpenCursor() {
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName("Punches");
    cursor->OpenCursor();
    return cursor;
  }

  // Rows with these Nr values (Chip 7 each, Name "Runner <Nr>"), appended in
  // the order given.
  void Append(const std::vector<std::int32_t>& Nrs) {
    // The order of the list decides the physical order. For {30, 10, 20}, record 1 holds 30,
    // record 2 holds 10 and record 3 holds 20, whereas the primary index gives 10, 20, 30.
    for (const std::int32_t nr : Nrs) {
      TBytes record(Cursor->RecordSize(), 0);
      Cursor->InitRecord(record.data());
      Put(record.data(), nr, 7, "Runner " + std::to_string(nr));
      Cursor->AppendRecord(record.data(), true, true, false, false, false);
    }
  }

  // Integers are handed over as four little-endian bytes and the name as a zero-terminated string.
  // Params packs its values differently, so the two forms can't be swapped.
  void Put(std::uint8_t* Record, std::int32_t Nr, std::int32_t Chip, const std::string& Name) {
    std::uint8_t value[4];
    PutInt32LE(value, Nr);
    Cursor->PutField(NrField, Record, value);
    PutInt32LE(value, Chip);
    Cursor->PutField(ChipField, Record, value);
    Cursor->PutField(NameField, Record, reinterpret_cast<const std::uint8_t*>(Name.c_str()));
  }

  // The packed parameter record of an add or update.
  TBytes Params(std::int32_t Nr, std::int32_t Chip, const std::string& Name) {
    TBytes params;
    // Field numbers start at 1 and include FieldCount itself. The values are packed in this order
    // with no gaps, so leaving a field out would shift all that follow it.
    for (std::uint16_t num = 1; num <= Cursor->FieldCount(); ++num) {
      const TVersoFieldDefinition& field = *Cursor->FieldDefinition(num);
      // One flag byte precedes DataSize value bytes. Nr 60 becomes 1, 60, 0, 0, 0. Fields other
      // than the three named ones also get flag 1, with a value of zero bytes.
      TBytes value(1 + field.DataSize, 0);
      value[0] = 1;
      if (num == NrField) PutInt32LE(value.data() + 1, Nr);
      if (num == ChipField) PutInt32LE(value.data() + 1, Chip);
      // Copies without a length check, so Name must not be longer than the field's DataSize. The
      // bytes after a shorter name stay zero and end the string.
      if (num == NameField) std::memcpy(value.data() + 1, Name.data(), Name.size());
      params.insert(params.end(), value.begin(), value.end());
    }
    return params;
  }

  // The byte at the field's offset tells whether a value is present, and the value follows it. A
  // cleared record therefore yields 0, which is why no test row uses Nr 0.
  std::int32_t NrOf(const std::uint8_t* Record) const {
    const TVersoFieldDefinition& field = *Cursor->FieldDefinition(NrField);
    return Record[field.Offset] ? GetInt32LE(Record + field.Offset + 1) : 0;
  }

  // Reads up to the first zero byte without looking at the flag, so a cleared record gives an
  // empty string. The stored name must end with a zero byte.
  std::string NameOf(const std::uint8_t* Record) const {
    const TVersoFieldDefinition& field = *Cursor->FieldDefinition(NameField);
    return reinterpret_cast<const char*>(Record + field.Offset + 1);
  }

  // Count must not exceed the block's capacity. Tests pass the number read rather than the
  // capacity, so that a cleared entry does not show up as an extra 0.
  std::vector<std::int32_t> Nrs(TBlock& Block, std::int32_t Count) const {
    std::vector<std::int32_t> nrs;
    for (std::int32_t entry = 0; entry < Count; ++entry) nrs.push_back(NrOf(Block.Record(entry)));
    return nrs;
  }

  // Every entry read carries the bookmark of its own record.
  void ExpectBookmarksLeadToTheirRecords(TBlock& Block, std::int32_t Count) {
    for (std::int32_t entry = 0; entry < Count; ++entry) {
      // Other does the lookup so that Cursor stays where the block read left it and a following
      // next or prior read carries on correctly. A failed ASSERT here leaves only this helper, not
      // the calling test.
      ASSERT_TRUE(Other->SetToBookmark(Block.Bookmark(entry), false));
      EXPECT_EQ(Other->PhysicalRecordNumber(), TVersoCursor::GetRecordNo(Block.Record(entry)));
    }
  }

  // The current record of a cursor, as GetCurrentRecord gives it.
  TBytes Current(TVersoCursor& C) {
    // A failed read is recorded but does not stop the test, and the zeroed buffer is then
    // returned. Tests that go on to call ModifyRecord fetch the record themselves with true as the
    // second argument.
    TBytes record(C.RecordSize(), 0);
    EXPECT_EQ(C.GetCurrentRecord(record.data(), false), 0);
    return record;
  }

  // Onto the record with that Nr in the primary index; its bytes.
  TBytes GoTo(TVersoCursor& C, std::int32_t Nr) {
    // Only Nr is filled in, since GetKeyValues needs just the key's field to build the search key.
    // The search uses the cursor's active index, so the primary index must be active when this is
    // called.
    TBytes key(MaxCursorKeyBuffer, 0);
    TBytes record(C.RecordSize(), 0);
    C.InitRecord(record.data());
    std::uint8_t value[4];
    PutInt32LE(value, Nr);
    C.PutField(NrField, record.data(), value);
    C.GetKeyValues(record.data(), key.data());
    EXPECT_TRUE(C.SetToKey(key.data(), C.KeySize(), false, false));
    C.VerifyCurrentRecord(0);
    return Current(C);
  }

  // Members are destroyed in reverse order: first the cursors, then the engine, and the folder
  // holding the database last. Moving Folder or Engine below the cursors would break that.
  TTempFolder Folder;
  TVersoEngineManager Engine;
  // Session and Db are plain pointers that the fixture never deletes. They are obtained through
  // the engine and the session, and must not be used once Engine is gone.
  TVersoSessionManager* Session = nullptr;
  TVersoDatabaseManager* Db = nullptr;
  std::unique_ptr<TVersoCursor> Cursor;
  std::unique_ptr<TVersoCursor> Other;
};

// --- Reading -------------------------------------------------------------------------------------

TEST_F(TsCursorRecordBlocks, ReadingForwardEndsWith8706AndTheNumberRead) {
  // Appended out of order on purpose, so that ascending results can only come from the index and
  // not from the physical order.
  Append({30, 10, 50, 20, 40});
  TBlock block(*Cursor, 3);
  EXPECT_EQ(Cursor->ReadFirstRecordBlock(block.NumRecords, block.Records.data(),
                                         block.Bookmarks.data()),
            0);
  ASSERT_EQ(block.NumRecords, 3);
  EXPECT_EQ(Nrs(block, 3), (std::vector<std::int32_t>{10, 20, 30}));
  ExpectBookmarksLeadToTheirRecords(block, 3);

  block.NumRecords = 3;
  EXPECT_EQ(Cursor->ReadNextRecordBlock(block.NumRecords, block.Records.data(),
                                        block.Bookmarks.data()),
            VERSO_EOF);
  // Five rows less the three already read leave two. VERSO_EOF can thus arrive together with valid
  // records, and a caller must look at NumRecords before discarding the block.
  ASSERT_EQ(block.NumRecords, 2);
  EXPECT_EQ(Nrs(block, 2), (std::vector<std::int32_t>{40, 50}));
  // The entry where the end was met is zeroed, its bookmark cleared.
  EXPECT_EQ(TBytes(block.Record(2), block.Record(2) + block.RecordSize), TBytes(block.RecordSize, 0));
  EXPECT_EQ(TBytes(block.Bookmark(2), block.Bookmark(2) + block.BookmarkSize),
            TBytes(block.BookmarkSize, 0));

  block.NumRecords = 3;
  EXPECT_EQ(Cursor->ReadNextRecordBlock(block.NumRecords, block.Records.data(),
                                        block.Bookmarks.data()),
            VERSO_EOF);
  EXPECT_EQ(block.NumRecords, 0);
}

// Reading back from the end takes 50, 40, 30 but delivers them ascending. The prior block meets
// the beginning after two records, and these must move to entries 0 and 1 instead of staying at
// the back of the block.
TEST_F(TsCursorRecordBlocks, BackwardBlocksStandInForwardOrderAtTheStart) {
  Append({30, 10, 50, 20, 40});
  TBlock block(*Cursor, 3);
  EXPECT_EQ(Cursor->ReadLastRecordBlock(block.NumRecords, block.Records.data(),
                                        block.Bookmarks.data()),
            0);
  ASSERT_EQ(block.NumRecords, 3);
  EXPECT_EQ(Nrs(block, 3), (std::vector<std::int32_t>{30, 40, 50}));
  ExpectBookmarksLeadToTheirRecords(block, 3);

  block.NumRecords = 3;
  EXPECT_EQ(Cursor->ReadPriorRecordBlock(block.NumRecords, block.Records.data(),
                                         block.Bookmarks.data()),
            VERSO_BOF);
  ASSERT_EQ(block.NumRecords, 2);
  EXPECT_EQ(Nrs(block, 2), (std::vector<std::int32_t>{10, 20}));
  ExpectBookmarksLeadToTheirRecords(block, 2);
  // An untouched 0xEE entry would have a nonzero flag and read as -286331154, so 0 shows that the
  // call cleared the unused entry.
  EXPECT_EQ(NrOf(block.Record(2)), 0);
}

TEST_F(TsCursorRecordBlocks, BlocksFollowTheActiveOrder) {
  Append({30, 10, 20});
  Cursor->SetToBegin();
  // Done before the loop because GoTo needs the primary index, which the later cases switch away
  // from.
  TBytes record = GoTo(*Cursor, 10);
  Cursor->DeleteRecord(record.data(), true);  // slot 2 is free
  struct TCase {
    std::uint8_t IndexPos;
    std::vector<std::int32_t> Nrs;
  };
  // Rows 30, 10 and 20 took slots 1, 2 and 3. With 10 deleted, Nr order gives 20, 30, while record
  // ID order and physical order both give 30, 20, the latter stepping over the free slot.
  const TCase cases[] = {{VersoPrimaryIndexPos, {20, 30}},
                         {ChipIndexPos, {30, 20}},  // equal chips: record ID order
                         {VersoPhysicalOrderPos, {30, 20}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.IndexPos));
    Cursor->SetIndexPos(c.IndexPos);
    // Other must follow the same order, because the helper below sets it to bookmarks that Cursor
    // took under that order.
    Other->SetIndexPos(c.IndexPos);
    // Room for four with two rows left makes the read meet the end in each order, hence VERSO_EOF
    // with two valid entries.
    TBlock block(*Cursor, 4);
    EXPECT_EQ(Cursor->ReadFirstRecordBlock(block.NumRecords, block.Records.data(),
                                           block.Bookmarks.data()),
              VERSO_EOF);
    ASSERT_EQ(block.NumRecords, 2);
    EXPECT_EQ(Nrs(block, 2), c.Nrs);
    ExpectBookmarksLeadToTheirRecords(block, 2);
  }
}

TEST_F(TsCursorRecordBlocks, AnAbsoluteBlockStartsAtItsLogicalRecord) {
  Append({30, 10, 50, 20, 40});
  struct TCase {
    std::int32_t ReadOffset;
    std::int32_t Wanted;
    std::uint16_t Result;
    std::vector<std::int32_t> Nrs;
  };
  // Offsets count from 1 in index order. Offset 4 with three wanted finds only 40 and 50 before
  // the end, while offset 2 fills all three entries and returns 0. Offset 6 lies past the fifth
  // record and reads nothing.
  const TCase cases[] = {
      {1, 2, 0, {10, 20}},
      {2, 3, 0, {20, 30, 40}},
      {4, 3, VERSO_EOF, {40, 50}},
      {6, 2, VERSO_EOF, {}},
      {0, 1, 0, {10}},  // below the first: from the first
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ReadOffset);
    TBlock block(*Cursor, c.Wanted);
    EXPECT_EQ(Cursor->ReadAbsoluteRecordBlock(c.ReadOffset, block.NumRecords,
                                              block.Records.data(), block.Bookmarks.data()),
              c.Result);
    ASSERT_EQ(block.NumRecords, static_cast<std::int32_t>(c.Nrs.size()));
    EXPECT_EQ(Nrs(block, block.NumRecords), c.Nrs);
  }
}

TEST_F(TsCursorRecordBlocks, ABookmarkBlockStartsReadOffsetRecordsAfterTheBookmark) {
  Append({30, 10, 50, 20, 40});
  GoTo(*Cursor, 20);
  TBytes bookmark(static_cast<std::size_t>(Cursor->BookmarkSize()));
  Cursor->GetBookmark(bookmark.data());
  struct TCase {
    std::int32_t ReadOffset;
    std::uint16_t Result;
    std::vector<std::int32_t> Nrs;
  };
  // The bookmark stands on 20, the second of five. Offset 1 starts at 30 and offset 3 at 50, where
  // one record is left for two entries. Running off the front is not an error: -5 returns 0, not
  // VERSO_BOF.
  const TCase cases[] = {
      {1, 0, {30, 40}},
      {0, 0, {20, 30}},
      {-1, 0, {10, 20}},
      {-5, 0, {10, 20}},  // before the first record: from the first
      {3, VERSO_EOF, {50}},
      {4, VERSO_EOF, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ReadOffset);
    TBlock block(*Cursor, 2);
    // Passing true puts the cursor back on 20 after the read, including the cases that meet the
    // end.
    EXPECT_EQ(Cursor->ReadBookmarkRecordBlock(c.ReadOffset, bookmark.data(), true,
                                              block.NumRecords, block.Records.data(),
                                              block.Bookmarks.data()),
              c.Result);
    ASSERT_EQ(block.NumRecords, static_cast<std::int32_t>(c.Nrs.size()));
    EXPECT_EQ(Nrs(block, block.NumRecords), c.Nrs);
    // ResetPosition: back on the bookmark's record.
    EXPECT_EQ(NrOf(Current(*Cursor).data()), 20);
  }

  // Without ResetPosition the cursor stays after the block.
  TBlock block(*Cursor, 2);
  // The block holds 30 and 40, so the cursor is left on 40, the last record read, and not on the
  // one after it.
  Cursor->ReadBookmarkRecordBlock(1, bookmark.data(), false, block.NumRecords,
                                  block.Records.data(), block.Bookmarks.data());
  EXPECT_EQ(NrOf(Current(*Cursor).data()), 40);
}

TEST_F(TsCursorRecordBlocks, ABookmarkBlockOfADeletedRecordReadsNothing) {
  Append({10, 20, 30});
  TBytes record = GoTo(*Cursor, 20);
  TBytes bookmark(static_cast<std::size_t>(Cursor->BookmarkSize()));
  Cursor->GetBookmark(bookmark.data());
  Cursor->DeleteRecord(record.data(), true);
  TBlock block(*Cursor, 2);
  // Offset 1 would lead from 20 to 30, but with 20 gone there is no place to count from. The read
  // reports the end with no records instead of guessing a neighbour.
  EXPECT_EQ(Cursor->ReadBookmarkRecordBlock(1, bookmark.data(), false, block.NumRecords,
                                            block.Records.data(), block.Bookmarks.data()),
            VERSO_EOF);
  EXPECT_EQ(block.NumRecords, 0);
}

// --- Refreshing -------------------------------------------------------------------------------------

TEST_F(TsCursorRecordBlocks, RefreshTakesChangesAndMarksDeletedRecords) {
  Append({10, 20, 30});
  TBlock block(*Cursor, 3);
  ASSERT_EQ(Cursor->ReadFirstRecordBlock(block.NumRecords, block.Records.data(),
                                         block.Bookmarks.data()),
            0);
  // Another cursor renames 20 and deletes 30.
  TBytes record = GoTo(*Other, 20);
  // Fetched again with true before the edit, as is done ahead of each ModifyRecord in these tests.
  ASSERT_EQ(Other->GetCurrentRecord(record.data(), true), 0);
  Other->PutField(NameField, record.data(), reinterpret_cast<const std::uint8_t*>("Neu"));
  Other->ModifyRecord(record.data(), true, true, false);
  record = GoTo(*Other, 30);
  Other->DeleteRecord(record.data(), true);

  // The buffers from the earlier read serve as input and output. The call's result is not a single
  // code; each entry has to be judged by its own status.
  Cursor->RefreshRecordBlock(3, block.Records.data(), block.Bookmarks.data());
  EXPECT_EQ(TVersoCursor::GetRecordStatus(block.Record(0)), EntryDone);
  EXPECT_EQ(NameOf(block.Record(0)), "Runner 10");
  EXPECT_EQ(TVersoCursor::GetRecordStatus(block.Record(1)), EntryDone);
  EXPECT_EQ(NameOf(block.Record(1)), "Neu");
  // Only the first two entries are checked, since the third no longer has a record to lead to.
  ExpectBookmarksLeadToTheirRecords(block, 2);
  EXPECT_EQ(TVersoCursor::GetRecordStatus(block.Record(2)), EntryGone);
  EXPECT_EQ(TVersoCursor::GetRecordNo(block.Record(2)), VERSO_KEYORRECDELETED);
  EXPECT_EQ(NrOf(block.Record(2)), 0);
}

// --- Adding, updating and deleting -----------------------------------------------------------------

TEST_F(TsCursorRecordBlocks, AnAddedRecordComesBackAsStoredWithItsBookmark) {
  Append({10});
  TBytes record(Cursor->RecordSize(), 0xEE);
  TBytes bookmark(static_cast<std::size_t>(Cursor->BookmarkSize()));
  // Starting at -1 makes sure that a count of 0 or 1 was really written by the call.
  std::int32_t added = -1;
  const TBytes params = Params(60, 9, "Neu");
  Cursor->AddRecordBlock(added, params.data(), record.data(), bookmark.data());
  EXPECT_EQ(added, 1);
  EXPECT_EQ(TVersoCursor::GetRecordStatus(record.data()), EntryDone);
  EXPECT_EQ(NrOf(record.data()), 60);
  EXPECT_EQ(NameOf(record.data()), "Neu");
  // The row with Nr 10 took ID 1, so the added one gets 2.
  EXPECT_EQ(TVersoCursor::GetRecordID(record.data()), 2);
  EXPECT_EQ(Cursor->TotalRecordCount(), 2);
  ASSERT_TRUE(Other->SetToBookmark(bookmark.data(), false));
  // Compares the whole buffer, not just the fields: what the add returned must equal, byte for
  // byte, what another cursor reads through the returned bookmark.
  EXPECT_EQ(Current(*Other), record);
}

TEST_F(TsCursorRecordBlocks, AFailedAddReportsItsCodeAndChangesNothing) {
  Append({10});
  TBytes record(Cursor->RecordSize(), 0);
  TBytes bookmark(static_cast<std::size_t>(Cursor->BookmarkSize()));
  std::int32_t added = -1;
  // Nr 10 is already taken and the primary index is unique, so the add breaks on the key although
  // the other values are new.
  const TBytes params = Params(10, 9, "Doppelt");
  Cursor->AddRecordBlock(added, params.data(), record.data(), bookmark.data());
  EXPECT_EQ(added, 0);
  EXPECT_EQ(TVersoCursor::GetRecordStatus(record.data()), EntryFailed);
  EXPECT_EQ(TVersoCursor::GetRecordNo(record.data()), VERSO_KEYVIOL);
  EXPECT_EQ(Cursor->TotalRecordCount(), 1);
}

// A stated buffer size shorter than the fields' part fails the entry
// instead of reading past the buffer.
TEST_F(TsCursorRecordBlocks, AParameterBufferShorterThanItsFieldsFailsTheEntry) {
  TBytes record(Cursor->RecordSize(), 0);
  TBytes bookmark(static_cast<std::size_t>(Cursor->BookmarkSize()));
  std::int32_t added = -1;
  const TBytes params = Params(10, 9, "Kurz");
  // Three bytes cannot hold the values of all the fields. The table is empty, so no key conflict
  // can be the cause of the failure.
  const TBytes cut(params.begin(), params.begin() + 3);
  // The last argument states the buffer's size in bytes. The other tests leave it out and pass
  // complete parameter records.
  Cursor->AddRecordBlock(added, cut.data(), record.data(), bookmark.data(), cut.size());
  EXPECT_EQ(added, 0);
  EXPECT_EQ(TVersoCursor::GetRecordStatus(record.data()), EntryFailed);
  EXPECT_EQ(TVersoCursor::GetRecordNo(record.data()), VERSO_INVALIDBLOBLEN);
  EXPECT_EQ(Cursor->TotalRecordCount(), 0);
}

TEST_F(TsCursorRecordBlocks, UpdatesWriteThroughTheBookmarkAndReturnTheNewRecord) {
  Append({10, 20, 30});
  TBlock block(*Cursor, 3);
  ASSERT_EQ(Cursor->ReadFirstRecordBlock(block.NumRecords, block.Records.data(),
                                         block.Bookmarks.data()),
            0);
  std::int32_t updated = -1;
  TBytes params = Params(20, 8, "Neu");
  // Handles one entry at a time. The record buffer goes in as last read, for the change check, and
  // comes back as stored, which is what makes a further update possible without another read.
  Cursor->UpdateRecordBlock(updated, params.data(), block.Record(1), block.Bookmark(1));
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(TVersoCursor::GetRecordStatus(block.Record(1)), EntryDone);
  EXPECT_EQ(NameOf(block.Record(1)), "Neu");
  // Read through Other so that the check sees the table and not the buffer the update returned.
  EXPECT_EQ(NameOf(GoTo(*Other, 20).data()), "Neu");

  // The returned record carries the new hash: a second update of it passes
  // the change check.
  params = Params(20, 8, "Neuer");
  Cursor->UpdateRecordBlock(updated, params.data(), block.Record(1), block.Bookmark(1));
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(NameOf(GoTo(*Other, 20).data()), "Neuer");
}

TEST_F(TsCursorRecordBlocks, UpdateEntriesReportWhatWentWrong) {
  Append({10, 20, 30});
  TBlock block(*Cursor, 3);
  ASSERT_EQ(Cursor->ReadFirstRecordBlock(block.NumRecords, block.Records.data(),
                                         block.Bookmarks.data()),
            0);
  // 10 changed by another cursor since it was read, 30 deleted.
  TBytes record = GoTo(*Other, 10);
  ASSERT_EQ(Other->GetCurrentRecord(record.data(), true), 0);
  Other->PutField(NameField, record.data(), reinterpret_cast<const std::uint8_t*>("Anders"));
  Other->ModifyRecord(record.data(), true, true, false);
  record = GoTo(*Other, 30);
  Other->DeleteRecord(record.data(), true);

  struct TCase {
    std::int32_t Entry;
    std::int32_t NewNr;
    std::uint8_t Status;
    std::int32_t Code;
  };
  // The first two cases share one code and differ only in status: a changed record still exists
  // and is EntryFailed, a deleted one is EntryGone. In the third, entry 1 holds 20 and asks for Nr
  // 10, which another row owns.
  const TCase cases[] = {
      {0, 10, EntryFailed, VERSO_KEYORRECDELETED},  // changed since read
      {2, 30, EntryGone, VERSO_KEYORRECDELETED},    // deleted
      {1, 10, EntryFailed, VERSO_KEYVIOL},          // the new key exists
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Entry);
    std::int32_t updated = -1;
    const TBytes params = Params(c.NewNr, 7, "Neu");
    Cursor->UpdateRecordBlock(updated, params.data(), block.Record(c.Entry),
                              block.Bookmark(c.Entry));
    EXPECT_EQ(updated, 0);
    EXPECT_EQ(TVersoCursor::GetRecordStatus(block.Record(c.Entry)), c.Status);
    EXPECT_EQ(TVersoCursor::GetRecordNo(block.Record(c.Entry)), c.Code);
  }
  // None of the failed updates may leave a trace: 10 keeps the other cursor's name and 20 its
  // original one.
  EXPECT_EQ(NameOf(GoTo(*Other, 10).data()), "Anders");
  EXPECT_EQ(NameOf(GoTo(*Other, 20).data()), "Runner 20");
  // The failed update ended its edit: the record can be changed again.
  record = GoTo(*Other, 20);
  ASSERT_EQ(Other->GetCurrentRecord(record.data(), true), 0);
  Other->ModifyRecord(record.data(), true, true, false);
}

TEST_F(TsCursorRecordBlocks, DeletesCountOnlyTheRecordsTheyRemoved) {
  Append({10, 20, 30, 40, 50});
  TBlock block(*Cursor, 5);
  ASSERT_EQ(Cursor->ReadFirstRecordBlock(block.NumRecords, block.Records.data(),
                                         block.Bookmarks.data()),
            0);
  // 50 changed since it was read.
  TBytes record = GoTo(*Other, 50);
  ASSERT_EQ(Other->GetCurrentRecord(record.data(), true), 0);
  Other->PutField(NameField, record.data(), reinterpret_cast<const std::uint8_t*>("Anders"));
  Other->ModifyRecord(record.data(), true, true, false);

  std::int32_t deleted = -1;
  // One entry that fails does not undo the rest. Entries 0 to 3 are removed and counted, and entry
  // 4 is refused because 50 no longer matches the record as read, giving 4 of 5.
  Cursor->DeleteRecordBlock(5, deleted, block.Records.data(), block.Bookmarks.data());
  EXPECT_EQ(deleted, 4);
  // A successful delete reports EntryGone, not EntryDone, so the status alone does not tell a
  // record removed now from one that was already missing. The count does.
  for (std::int32_t entry = 0; entry < 4; ++entry)
    EXPECT_EQ(TVersoCursor::GetRecordStatus(block.Record(entry)), EntryGone);
  EXPECT_EQ(TVersoCursor::GetRecordStatus(block.Record(4)), EntryFailed);
  EXPECT_EQ(TVersoCursor::GetRecordNo(block.Record(4)), VERSO_KEYORRECDELETED);
  EXPECT_EQ(Cursor->TotalRecordCount(), 1);

  // A second delete of the same bookmarks finds nothing.
  block.Records.assign(block.Records.size(), 0);
  // The record buffers were zeroed just before, so the EntryGone checked below must come from this
  // call and not from the first delete.
  Cursor->DeleteRecordBlock(2, deleted, block.Records.data(), block.Bookmarks.data());
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(TVersoCursor::GetRecordStatus(block.Record(1)), EntryGone);
  EXPECT_EQ(TVersoCursor::GetRecordNo(block.Record(1)), VERSO_KEYORRECDELETED);
}

TEST_F(TsCursorRecordBlocks, AfterADeleteTheNextReadGoesOnAfterTheDeletedRecord) {
  Append({10, 20, 30, 40});
  TBlock block(*Cursor, 4);
  ASSERT_EQ(Cursor->ReadFirstRecordBlock(block.NumRecords, block.Records.data(),
                                         block.Bookmarks.data()),
            0);
  std::int32_t deleted = -1;
  // A block of its own for the single entry, because DeleteRecordBlock works from the start of the
  // buffers it is given. Record and bookmark have to be copied as a pair.
  TBlock one(*Cursor, 1);
  std::memcpy(one.Record(0), block.Record(1), block.RecordSize);
  std::memcpy(one.Bookmark(0), block.Bookmark(1), block.BookmarkSize);
  Cursor->DeleteRecordBlock(1, deleted, one.Records.data(), one.Bookmarks.data());
  ASSERT_EQ(deleted, 1);
  TBlock next(*Cursor, 4);
  // The first read left the cursor at 40, from where a next read would find nothing. Deleting 20
  // moved it, so reading goes on with 30 and 40 and then meets the end, as four were wanted.
  EXPECT_EQ(Cursor->ReadNextRecordBlock(next.NumRecords, next.Records.data(),
                                        next.Bookmarks.data()),
            VERSO_EOF);
  EXPECT_EQ(Nrs(next, next.NumRecords), (std::vector<std::int32_t>{30, 40}));
}

}  // namespace

}  // namespace cursor_record_blocks_test
