// Bookmarks in index and physical order (taking, comparing, returning to
// them, also after their record was deleted), positioning on another
// cursor's record, and the cursor's field and index definition lookups.
//
// The fixture writes a data file with the records it is given and no index
// file, so that opening rebuilds the automatic primary index; a secondary
// index over "Nr" (not unique: its keys end with the record ID) is then
// registered and filled key by key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/IndexKeys.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/NrTableFixture.h"

namespace cursor_bookmarks_test {

namespace {

using namespace nrtable;

// Builds a bookmark by hand in the physical-order form: four bytes holding the record number, low
// byte first. The number is signed and not checked, so tests can also ask for 0, -5 or 99.
TBytes PhysicalBookmark(std::int32_t Number) {
  TBytes bookmark(4);
  PutInt32LE(bookmark.data(), Number);
  return bookmark;
}

class TsCursorBookmarks : public ::testing::Test {
protected:
  void SetUp() override {
    InstallVersoDatabaseManagerFactory();
    Engine.Initialize("verso.lck");
    Session = StartSession(Engine);
    Database = Session->OpenDatabase("", Folder.Path(), false);
  }

  // A cursor on a fresh table "Punches" of those records with NrIndex
  // filled; it stands on the active index given. Earlier cursors are
  // closed first, so the table may be written again.
  TVersoCursor& Open(const std::vector<std::int32_t>& Nrs, std::uint8_t IndexPos = NrIndexPos,
                     bool Exclusive = true) {
    // Destroys the cursors handed out so far, so references from an earlier Open or OpenCursor are
    // dead from here on.
    Cursors.clear();
    // An index file left by an earlier Open in the same test would describe the old records;
    // without it the primary index is rebuilt from the new data file.
    std::filesystem::remove(Folder.File("Punches.idx"));
    WriteDataFile(Folder.File("Punches.dat"), Nrs);
    TVersoCursor& cursor = OpenCursor(Exclusive);
    FillNrIndex(cursor, Nrs);
    cursor.SetIndexPos(IndexPos);
    return cursor;
  }

  // Another cursor on the same table.
  TVersoCursor& OpenCursor(bool Exclusive = false) {
    // Held through unique_ptr so that growth of the vector moves pointers and not cursors:
    // references returned by earlier calls stay valid until the next Open.
    Cursors.push_back(std::make_unique<TVersoCursor>(Database));
    TVersoCursor& cursor = *Cursors.back();
    cursor.SetTableName("Punches");
    cursor.Exclusive = Exclusive;
    cursor.OpenCursor();
    return cursor;
  }

  // Reads Nr straight from the cursor's record buffer, one byte past the field's offset, where the
  // value itself starts. It loads nothing, so it shows the record the cursor holds at that moment.
  static std::int32_t CurrentNr(const TVersoCursor& Cursor) {
    return GetInt32LE(Cursor.CurrentRecord()->Data() + enginetest::NrNameFields()[0].Offset + 1);
  }

  // The size comes from the index active at the time, so a bookmark fits only a cursor standing on
  // the same index. Filling with 0xEE first makes bytes that GetBookmark leaves unwritten show up
  // in comparisons.
  static TBytes BookmarkOf(TVersoCursor& Cursor) {
    TBytes bookmark(static_cast<std::size_t>(Cursor.BookmarkSize()), 0xEE);
    Cursor.GetBookmark(bookmark.data());
    return bookmark;
  }

  // Members are destroyed from the last to the first: the cursors go before the engine whose
  // database they were built on, and the folder with their files goes last. Keep this order when
  // adding members.
  TTempFolder Folder;
  TVersoEngineManager Engine;
  TVersoSessionManager* Session = nullptr;
  TVersoDatabaseManager* Database = nullptr;
  std::vector<std::unique_ptr<TVersoCursor>> Cursors;
};

TEST_F(TsCursorBookmarks, SizeFollowsTheActiveIndex) {
  TVersoCursor& cursor = Open({10, 20});
  EXPECT_EQ(cursor.BookmarkSize(), NrKeySize);
  cursor.SetIndexPos(VersoPhysicalOrderPos);
  EXPECT_EQ(cursor.BookmarkSize(), 4);
  cursor.SetIndexPos(VersoPrimaryIndexPos);
  EXPECT_EQ(cursor.BookmarkSize(), cursor.KeySize());

  cursor.SetIndexPos(VersoPhysicalOrderPos);
  // The buffer is twice the size of a physical bookmark, so the 0xEE bytes behind the first four
  // show that ClearBookmark stops at the size for the active order.
  TBytes bookmark(8, 0xEE);
  cursor.ClearBookmark(bookmark.data());
  EXPECT_EQ(bookmark, (TBytes{0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(TsCursorBookmarks, AnIndexBookmarkIsTheRecordsKeyWithItsRecordID) {
  // In index order the records stand as 1, 3, 2: both Nr 10 come first, ordered by record ID, then
  // Nr 20. That is why one step from the first record leads to record number 3.
  TVersoCursor& cursor = Open({10, 20, 10});
  ASSERT_TRUE(cursor.SetToFirst());
  const TBytes first = BookmarkOf(cursor);
  ASSERT_TRUE(cursor.MoveBy(1));
  ASSERT_EQ(cursor.PhysicalRecordNumber(), 3);
  const TBytes second = BookmarkOf(cursor);
  ASSERT_TRUE(cursor.SetToFirst());
  const TBytes again = BookmarkOf(cursor);

  // The same record gives the same bookmark; equal Nr values differ only in
  // the record ID that ends the key.
  EXPECT_EQ(cursor.CompareBookmarks(first.data(), again.data()), 0);
  EXPECT_EQ(cursor.CompareBookmarks(first.data(), second.data()), -1);
  EXPECT_EQ(cursor.CompareBookmarks(second.data(), first.data()), 1);
  // The first five bytes of the key depend on Nr alone, so the two records share them; the
  // four-byte record ID starts at offset 5.
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 5, second.begin()));
  EXPECT_EQ(GetInt32LE(first.data() + 5), GetInt32LE(again.data() + 5));

  EXPECT_TRUE(cursor.SetToBookmark(second.data(), false));
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 3);
  EXPECT_TRUE(cursor.SetToBookmark(first.data(), false));
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 1);
  EXPECT_FALSE(cursor.IsBOF() || cursor.IsEOF());
}

TEST_F(TsCursorBookmarks, PhysicalBookmarksCompareRecordNumbers) {
  TVersoCursor& cursor = Open({10, 20, 30}, VersoPhysicalOrderPos);
  ASSERT_TRUE(cursor.SetToRecordNumber(2));
  EXPECT_EQ(BookmarkOf(cursor), PhysicalBookmark(2));
  EXPECT_EQ(cursor.CompareBookmarks(PhysicalBookmark(2).data(), PhysicalBookmark(3).data()), -1);
  EXPECT_EQ(cursor.CompareBookmarks(PhysicalBookmark(3).data(), PhysicalBookmark(2).data()), 1);
  EXPECT_EQ(cursor.CompareBookmarks(PhysicalBookmark(3).data(), PhysicalBookmark(3).data()), 0);
}

TEST_F(TsCursorBookmarks, ADeletedRecordsBookmarkLandsOnTheNextRecordOnlyWhenNear) {
  struct TCase {
    const char* Order;
    std::uint8_t IndexPos;
  };
  for (const TCase& c : {TCase{"index", NrIndexPos}, TCase{"physical", VersoPhysicalOrderPos}}) {
    SCOPED_TRACE(c.Order);
    TVersoCursor& before = Open({10, 20, 30}, c.IndexPos);
    ASSERT_TRUE(before.SetToFirst());
    ASSERT_TRUE(before.MoveBy(1));
    before.VerifyCurrentRecord(0);
    ASSERT_EQ(CurrentNr(before), 20);
    const TBytes bookmark = BookmarkOf(before);

    // Rewrites the table with slot 2 free (-1) and 10 and 30 still in slots 1 and 3, so the
    // bookmark names a record that is gone. The cursor behind "before" no longer exists; the
    // bookmark is a copy and stays usable.
    TVersoCursor& cursor = Open({10, -1, 30}, c.IndexPos);
    // A failed exact search still moves the cursor, here to the next record, 30. A caller that
    // needs its old position after a miss has to save it.
    EXPECT_FALSE(cursor.SetToBookmark(bookmark.data(), false));
    EXPECT_EQ(CurrentNr(cursor), 30);
    // Leaves record 30 again, so that the near search has to find it by itself.
    cursor.SetToBegin();
    EXPECT_TRUE(cursor.SetToBookmark(bookmark.data(), true));
    EXPECT_EQ(CurrentNr(cursor), 30);
    EXPECT_EQ(cursor.PhysicalRecordNumber(), 3);
  }
}

TEST_F(TsCursorBookmarks, PhysicalNumbersAreHeldToTheSlotsInUse) {
  TVersoCursor& cursor = Open({10, 20, 30, -1}, VersoPhysicalOrderPos);
  struct TCase {
    std::int32_t Number;
    std::int32_t Nr;
    bool FoundExactly;
  };
  const TCase cases[] = {
      {-5, 10, false},  // below the first slot: the first record
      {2, 20, true},
      {99, 30, false},  // beyond the slots in use: the last, a free one, then back
      {4, 30, false},   // a free slot with no record after it
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Number);
    cursor.SetToBegin();
    // A near search returns true even where it settles for another record; the exact search below
    // tells whether the number itself was found, which holds for 2 alone.
    EXPECT_TRUE(cursor.SetToBookmark(PhysicalBookmark(c.Number).data(), true));
    EXPECT_EQ(CurrentNr(cursor), c.Nr);
    EXPECT_FALSE(cursor.IsBOF() || cursor.IsEOF());
    EXPECT_EQ(cursor.SetToBookmark(PhysicalBookmark(c.Number).data(), false), c.FoundExactly);
  }
  // A number of 0 leaves the position alone.
  ASSERT_TRUE(cursor.SetToRecordNumber(2));
  cursor.SetToBookmark(PhysicalBookmark(0).data(), true);
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 2);
}

TEST_F(TsCursorBookmarks, NearSetKeepsTheCursorBeforeTheFirstRecord) {
  TVersoCursor& cursor = Open({10, 20, 30});
  ASSERT_TRUE(cursor.SetToFirst());
  const TBytes first = BookmarkOf(cursor);
  cursor.SetToBegin();
  EXPECT_TRUE(cursor.SetToBookmark(first.data(), true));
  EXPECT_TRUE(cursor.IsBOF());
  // Puts the cursor back before the first record, so that both searches start alike and differ in
  // the near flag alone: the near one keeps IsBOF true, the exact one clears it.
  cursor.SetToBegin();
  EXPECT_TRUE(cursor.SetToBookmark(first.data(), false));
  EXPECT_FALSE(cursor.IsBOF());
}

TEST_F(TsCursorBookmarks, AnEmptyTableGivesAnEmptyBookmark) {
  TVersoCursor& cursor = Open({});
  EXPECT_EQ(BookmarkOf(cursor), TBytes(NrKeySize, 0));
  EXPECT_TRUE(cursor.SetToBookmark(TBytes(NrKeySize, 0).data(), true));
  // Both ends hold at once although the near search returned true, so a true result does not
  // promise a current record.
  EXPECT_TRUE(cursor.IsBOF() && cursor.IsEOF());
  cursor.SetIndexPos(VersoPhysicalOrderPos);
  EXPECT_EQ(BookmarkOf(cursor), PhysicalBookmark(0));
  EXPECT_TRUE(cursor.SetToBookmark(PhysicalBookmark(-5).data(), true));
  EXPECT_TRUE(cursor.IsBOF() && cursor.IsEOF());
}

TEST_F(TsCursorBookmarks, VerifyBookmarkPositionRestoresOnlyUntilSynchronised) {
  TVersoCursor& cursor = Open({10, 20, 30});
  ASSERT_TRUE(cursor.SetToFirst());
  const TBytes first = BookmarkOf(cursor);
  ASSERT_TRUE(cursor.SetToLast());
  const TBytes last = BookmarkOf(cursor);

  // The cursor stands on 30 and is not yet synchronised, so this call moves it to 10 and sets
  // PositionSynchronised. The next call, with the bookmark of 30, finds the flag set and leaves
  // the cursor on 10.
  cursor.VerifyBookmarkPosition(first.data(), false, false);
  EXPECT_EQ(CurrentNr(cursor), 10);
  EXPECT_TRUE(cursor.PositionSynchronised);
  cursor.VerifyBookmarkPosition(last.data(), false, false);
  EXPECT_EQ(CurrentNr(cursor), 10);

  // The client stood before the first record.
  cursor.PositionSynchronised = false;
  // With the flag cleared the bookmark counts again. The second argument adds the client's place
  // before the first record: Nr 10 is the current record and IsBOF is true as well.
  cursor.VerifyBookmarkPosition(first.data(), true, false);
  EXPECT_EQ(CurrentNr(cursor), 10);
  EXPECT_TRUE(cursor.IsBOF());
}

TEST_F(TsCursorBookmarks, SetToCursorFindsTheOtherCursorsRecordInAnyOrder) {
  TVersoCursor& source = Open({30, 10, 20, 10}, NrIndexPos, false);
  TVersoCursor& target = OpenCursor();
  // The number counts along the active index, not the slots: the keys run 10 (slot 2), 10 (slot
  // 4), 20 (slot 3), 30 (slot 1), so number 2 is physical record 4.
  ASSERT_TRUE(source.SetToRecordNumber(2));  // the second Nr 10
  ASSERT_EQ(source.PhysicalRecordNumber(), 4);
  for (const std::uint8_t position : {NrIndexPos, std::uint8_t(VersoPrimaryIndexPos),
                                      std::uint8_t(VersoPhysicalOrderPos)}) {
    SCOPED_TRACE(int(position));
    target.SetIndexPos(position);
    // Keeps a pass from succeeding merely because the one before left the target on record 4. The
    // source stays on NrIndex, so later passes search across different orders.
    target.SetToBegin();
    target.SetToCursor(source);
    EXPECT_EQ(target.PhysicalRecordNumber(), 4);
    EXPECT_FALSE(target.IsBOF() || target.IsEOF());
  }
}

TEST_F(TsCursorBookmarks, SetToCursorWithoutARecordToFindRaises8710) {
  TVersoCursor& target = Open({10, 20}, NrIndexPos, false);
  ASSERT_TRUE(target.SetToLast());
  target.VerifyCurrentRecord(0);

  TVersoCursor closed(Database);
  closed.SetTableName("Punches");
  EXPECT_EQ(ErrorCodeOf([&] { target.SetToCursor(closed); }), VERSO_RECNOTFOUND);

  // This table has an Nr 10 in its first slot, just as "Punches" does, so the error comes from the
  // tables being different and not from a missing value.
  WriteDataFile(Folder.File("Other.dat"), {10});
  TVersoCursor other(Database);
  other.SetTableName("Other");
  other.OpenCursor();
  ASSERT_TRUE(other.SetToFirst());
  EXPECT_EQ(ErrorCodeOf([&] { target.SetToCursor(other); }), VERSO_RECNOTFOUND);
  EXPECT_EQ(CurrentNr(target), 20);  // the position stays
}

// --- Field and index definitions ----------------------------------------------------------------

TEST_F(TsCursorBookmarks, FieldDefinitionsByPositionNumberAndName) {
  TVersoCursor& cursor = Open({10});
  EXPECT_EQ(cursor.GetFieldDefinitionByPos(2)->FieldName, "Name");
  EXPECT_EQ(cursor.GetFieldDefinitionByNumber(1)->FieldName, "Nr");
  EXPECT_EQ(cursor.GetFieldDefinitionByName("nAmE")->FieldNum, 2);
  EXPECT_EQ(cursor.GetFieldDefinition(1)->FieldName, "Nr");
  EXPECT_TRUE(cursor.FieldExists("NR"));
  EXPECT_FALSE(cursor.FieldExists("Zeit"));
  EXPECT_EQ(cursor.GetFieldDefinition(VersoRecordIDFieldNum)->FieldNum, VersoRecordIDFieldNum);
  EXPECT_EQ(cursor.GetPhysicalFieldDefinition(2)->FieldName, "Name");
  EXPECT_EQ(cursor.GetPhysicalFieldDefinitionForFieldName("name")->FieldNum, 2);
  EXPECT_EQ(cursor.GetPhysicalFieldDefinitionByName("Nr")->FieldNum, 1);
  // Lookups differ in how they report a miss: this one returns null and GetPhysicalFieldNumber
  // returns 0, while the calls in the next test raise an error.
  EXPECT_EQ(cursor.GetPhysicalFieldDefinitionByPos(3), nullptr);
  EXPECT_EQ(cursor.GetPhysicalFieldNumber("Name"), 2);
  EXPECT_EQ(cursor.GetPhysicalFieldNumber("Zeit"), 0);
  EXPECT_EQ(cursor.GetIndexDefinition(NrIndexPos).IndexName, "NrIndex");
}

TEST_F(TsCursorBookmarks, UnknownFieldsRaise9985WithWhatWasAskedFor) {
  TVersoCursor& cursor = Open({10});
  TVersoFieldDefinition definition = *cursor.GetFieldDefinitionByPos(1);
  struct TCase {
    const char* Asked;
    std::function<void()> Step;
  };
  // Asked is the text expected in the error: positions and numbers in decimal, names as they were
  // given. The lambdas hold references to cursor and definition, so they must run while both are
  // alive.
  const TCase cases[] = {
      {"0", [&] { cursor.GetFieldDefinitionByPos(0); }},
      {"3", [&] { cursor.GetFieldDefinitionByPos(3); }},
      {"3", [&] { cursor.GetFieldDefinition(3); }},
      {"7", [&] { cursor.GetFieldDefinitionByNumber(7); }},
      {"Zeit", [&] { cursor.GetFieldDefinitionByName("Zeit"); }},
      {"Zeit", [&] { cursor.GetPhysicalFieldDefinitionForFieldName("Zeit"); }},
      {"5", [&] { cursor.GetPhysicalFieldDefinition(5); }},
      {"3", [&] { cursor.UpdateFieldDefinitionByPos(3, definition); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Asked);
    try {
      c.Step();
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const EVersoEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), VERSO_OUTOFRANGE);
      EXPECT_EQ(error.ErrorFieldName(), c.Asked);
      EXPECT_EQ(error.ErrorTableName(), "Punches");
    }
  }
}

TEST_F(TsCursorBookmarks, UpdatingTheCursorsDefinitionLeavesTheFilesAlone) {
  TVersoCursor& cursor = Open({10});
  TVersoFieldDefinition definition = *cursor.GetFieldDefinitionByPos(2);
  // The escape is a single byte and ends at the "u", which is no hex digit; a letter from a to f
  // in that place would be read into it.
  definition.Description = "L\xE4ufer";
  // The cursor's definitions and the physical ones are separate: this call changes the former, and
  // the physical description follows only with UpdatePhysicalFieldDefinitionByPos below.
  cursor.UpdateFieldDefinitionByPos(2, definition);
  EXPECT_EQ(cursor.GetFieldDefinitionByPos(2)->Description, "L\xE4ufer");
  EXPECT_EQ(cursor.GetPhysicalFieldDefinitionByPos(2)->Description, "");

  cursor.UpdatePhysicalFieldDefinitionByPos(2, definition);
  EXPECT_EQ(cursor.GetPhysicalFieldDefinitionByPos(2)->Description, "L\xE4ufer");
}

// A result set maps its fields; one without a physical field behind it has
// no physical definition.
TEST_F(TsCursorBookmarks, AFieldWithoutOriginHasNoPhysicalDefinition) {
  TVersoCursor& cursor = Open({10});
  TVersoFieldDefinition definition = *cursor.GetFieldDefinitionByPos(2);
  definition.OriginFieldNum = 0;
  cursor.UpdateFieldDefinitionByPos(2, definition);
  // The name itself is found, so this is not the error raised for an unknown one such as "Zeit";
  // callers have to expect null as well as the exception.
  EXPECT_EQ(cursor.GetPhysicalFieldDefinitionForFieldName("Name"), nullptr);
}

}  // namespace

}  // namespace cursor_bookmarks_test
