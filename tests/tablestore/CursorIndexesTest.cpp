// Positioning a cursor over its indexes: walks in index and physical
// order, ranges with their record numbers and counts, moves by N, by
// record number and by key, choosing the active index by position and
// name, the keys of records, and finding the current record again after
// the index changed.
//
// The fixture writes a data file with the records it is given and no index
// file, so that opening rebuilds the automatic primary index; a secondary
// index over "Nr" is then registered and filled key by key.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tablestore/base/KeyEncoding.h"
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
#include "tests/tablestore/FaultyFile.h"
#include "tests/tablestore/NrTableFixture.h"

namespace cursor_indexes_test {

namespace {

using namespace nrtable;

TBytes NrKey(std::int32_t Nr) {
  TBytes key(MaxCursorKeyBuffer, 0);
  key[0] = 1;
  IntegerToKeyBytes(Nr, key.data() + 1);
  return key;
}

class TsCursorIndexes : public ::testing::Test {
protected:
  void SetUp() override {
    InstallVersoDatabaseManagerFactory();
    Engine.Initialize("verso.lck");
    Session = StartSession(Engine);
  }

  // The table of those records with NrIndex filled, for cursors that
  // share it.
  TVersoDatabaseManager* OpenShared(const std::vector<std::int32_t>& Nrs) {
    Open(Nrs);
    Cursor.reset();
    return Session->OpenDatabase("", Folder.Path(), false);
  }

  // An exclusive cursor on a table of those records with the secondary
  // index NrIndex filled (the cursor stays on the primary index).
  TVersoCursor& Open(const std::vector<std::int32_t>& Nrs, bool WithNrIndex = true) {
    WriteDataFile(Folder.File("Punches.dat"), Nrs);
    TVersoDatabaseManager* db = Session->OpenDatabase("", Folder.Path(), false);
    Cursor = std::make_unique<TVersoCursor>(db);
    Cursor->SetTableName("Punches");
    Cursor->Exclusive = true;
    Cursor->OpenCursor();
    if (WithNrIndex) FillNrIndex(*Cursor, Nrs);
    return *Cursor;
  }

  // The Nr of the record the cursor stands on.
  std::int32_t CurrentNr() const {
    const auto field = enginetest::NrNameFields()[0];
    return GetInt32LE(Cursor->CurrentRecord()->Data() + field.Offset + 1);
  }

  // Nr values met walking forward from the first record.
  std::vector<std::int32_t> WalkForward() {
    std::vector<std::int32_t> nrs;
    for (bool more = Cursor->SetToFirst(); more; more = Cursor->MoveBy(1)) {
      Cursor->VerifyCurrentRecord(0);
      nrs.push_back(CurrentNr());
    }
    return nrs;
  }

  TTempFolder Folder;
  TVersoEngineManager Engine;
  TVersoSessionManager* Session = nullptr;
  std::unique_ptr<TVersoCursor> Cursor;
};

TEST_F(TsCursorIndexes, IndexOrderWalksKeysWithTheirRecordNumbers) {
  TVersoCursor& cursor = Open({50, 10, 30, 10, 20});
  cursor.SetIndexPos(NrIndexPos);
  EXPECT_EQ(cursor.IndexName(), "NrIndex");
  EXPECT_EQ(cursor.RecordCount(), 5);
  EXPECT_TRUE(cursor.IsBOF());
  EXPECT_EQ(WalkForward(), (std::vector<std::int32_t>{10, 10, 20, 30, 50}));
  EXPECT_TRUE(cursor.IsEOF());
  EXPECT_FALSE(cursor.IsBOF());
  EXPECT_EQ(cursor.RecordNumber(), 5);  // stays on the last record
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 1);

  // Equal keys follow their record IDs; backward mirrors forward.
  ASSERT_TRUE(cursor.SetToFirst());
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 2);
  ASSERT_TRUE(cursor.MoveBy(1));
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 4);
  ASSERT_TRUE(cursor.SetToLast());
  EXPECT_TRUE(cursor.MoveBy(-3));
  EXPECT_EQ(cursor.RecordNumber(), 2);
  EXPECT_FALSE(cursor.MoveBy(-5));
  EXPECT_TRUE(cursor.IsBOF());
  EXPECT_EQ(cursor.RecordNumber(), 1);
  EXPECT_TRUE(cursor.MoveBy(4));
  EXPECT_EQ(cursor.RecordNumber(), 5);
}

TEST_F(TsCursorIndexes, BeginAndEndStandOutsideTheRecords) {
  TVersoCursor& cursor = Open({3, 1, 2});
  cursor.SetIndexPos(NrIndexPos);
  cursor.SetToEnd();
  EXPECT_TRUE(cursor.IsEOF());
  EXPECT_FALSE(cursor.IsBOF());
  cursor.SetToBegin();
  EXPECT_TRUE(cursor.IsBOF());
  EXPECT_FALSE(cursor.IsEOF());
  EXPECT_EQ(CurrentNr(), 1);
}

TEST_F(TsCursorIndexes, AnEmptyTableHasNoRecords) {
  TVersoCursor& cursor = Open({});
  cursor.SetIndexPos(NrIndexPos);
  EXPECT_TRUE(cursor.IsBOF() && cursor.IsEOF());
  EXPECT_FALSE(cursor.SetToFirst());
  EXPECT_FALSE(cursor.SetToRecordNumber(1));
  EXPECT_EQ(cursor.RecordCount(), 0);
  EXPECT_EQ(cursor.RecordNumber(), 0);
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 0);
  cursor.SetIndexPos(VersoPhysicalOrderPos);
  EXPECT_TRUE(cursor.IsBOF() && cursor.IsEOF());
}

TEST_F(TsCursorIndexes, PhysicalOrderPassesFreeSlotsAndHasNoRecordNumbers) {
  TVersoCursor& cursor = Open({50, -1, 30, -1, -1, 20, -1});
  cursor.SetIndexPos(VersoPhysicalOrderPos);
  EXPECT_TRUE(cursor.IsPhysicalNavigation());
  EXPECT_TRUE(cursor.FiltersInEffect());
  EXPECT_EQ(cursor.RecordCount(), 3);
  EXPECT_EQ(WalkForward(), (std::vector<std::int32_t>{50, 30, 20}));
  EXPECT_TRUE(cursor.IsEOF());
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 6);
  EXPECT_EQ(cursor.RecordNumber(), 0);
  EXPECT_TRUE(cursor.MoveBy(-1));
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 3);
  cursor.SetToEnd();
  EXPECT_TRUE(cursor.IsEOF());
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 6);
  // Record numbers of physical order are record slots: a free slot moves
  // on to the next record in use.
  EXPECT_TRUE(cursor.SetToRecordNumber(3));
  EXPECT_EQ(CurrentNr(), 30);
  EXPECT_FALSE(cursor.SetToRecordNumber(2));
  EXPECT_EQ(CurrentNr(), 30);
  EXPECT_FALSE(cursor.SetToRecordNumber(9));
  EXPECT_TRUE(cursor.IsEOF());
}

// Going over to physical order keeps the record the cursor stands on, but
// the place it had in the index no longer counts.
TEST_F(TsCursorIndexes, PhysicalOrderChosenOnARecordKeepsItWithoutItsIndexPlace) {
  TVersoCursor& cursor = Open({50, 10, 30});
  cursor.SetIndexPos(NrIndexPos);
  ASSERT_TRUE(cursor.SetToRecordNumber(2));
  ASSERT_EQ(CurrentNr(), 30);
  cursor.SetIndexPos(VersoPhysicalOrderPos);
  EXPECT_EQ(cursor.PhysicalRecordNumber(), 3);
  EXPECT_EQ(cursor.RecordNumber(), 0);
  EXPECT_EQ(cursor.SequenceNumber(), 0);
  EXPECT_TRUE(cursor.MoveBy(-1));
  EXPECT_EQ(CurrentNr(), 10);
}

TEST_F(TsCursorIndexes, ARangeCountsAndNumbersFromItsFirstKey) {
  TVersoCursor& cursor = Open({50, 10, 30, 10, 20, 40, 30});
  cursor.SetIndexPos(NrIndexPos);
  struct TCase {
    std::int32_t Begin, End, Count, FirstNr;
  };
  const TCase cases[] = {
      {20, 30, 3, 20},   // keys on both edges
      {11, 35, 3, 20},   // edges between keys
      {0, 10, 2, 10},    // from before the first key
      {45, 99, 1, 50},   // to after the last key
      {31, 39, 0, 0},    // between two keys
      {30, 20, 0, 0},    // begin greater than end
      {60, 70, 0, 0},    // after every key
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Begin) + ".." + std::to_string(c.End));
    cursor.SetRange(NrKey(c.Begin).data(), NrKey(c.End).data());
    EXPECT_EQ(cursor.RecordCount(), c.Count);
    if (c.Count == 0) {
      EXPECT_TRUE(cursor.IsBOF() && cursor.IsEOF());
      continue;
    }
    ASSERT_TRUE(cursor.SetToFirst());
    EXPECT_EQ(cursor.RecordNumber(), 1);
    cursor.VerifyCurrentRecord(0);
    EXPECT_EQ(CurrentNr(), c.FirstNr);
    EXPECT_FALSE(cursor.MoveBy(c.Count));
    EXPECT_TRUE(cursor.IsEOF());
    EXPECT_EQ(cursor.RecordNumber(), c.Count);
  }
  cursor.ResetRange();
  cursor.RefreshRangeAndFilters();
  EXPECT_EQ(cursor.RecordCount(), 7);
}

TEST_F(TsCursorIndexes, SetToRecordNumberReachesOnlyNumbersInsideTheRange) {
  TVersoCursor& cursor = Open({50, 10, 30, 10, 20, 40});
  cursor.SetIndexPos(NrIndexPos);
  cursor.SetRange(NrKey(20).data(), NrKey(50).data());
  ASSERT_EQ(cursor.RecordCount(), 4);
  EXPECT_TRUE(cursor.SetToRecordNumber(3));
  EXPECT_EQ(CurrentNr(), 40);
  EXPECT_EQ(cursor.RecordNumber(), 3);
  EXPECT_FALSE(cursor.SetToRecordNumber(0));
  EXPECT_TRUE(cursor.IsBOF());
  EXPECT_FALSE(cursor.SetToRecordNumber(5));
  EXPECT_TRUE(cursor.IsEOF());
}

TEST_F(TsCursorIndexes, SetToKeyFindsExactOrNearestKeys) {
  TVersoCursor& cursor = Open({50, 10, 30, 20});
  cursor.SetIndexPos(NrIndexPos);
  const std::int32_t length = 5;  // the field part, without the record ID

  EXPECT_TRUE(cursor.SetToKey(NrKey(30).data(), length, false, false));
  EXPECT_EQ(cursor.RecordNumber(), 3);
  // A missed exact search leaves the position where it was.
  EXPECT_FALSE(cursor.SetToKey(NrKey(25).data(), length, false, false));
  EXPECT_EQ(cursor.RecordNumber(), 3);
  // Nearest: the next key; past the last key, the last with EOF.
  EXPECT_FALSE(cursor.SetToKey(NrKey(25).data(), length, true, false));
  EXPECT_EQ(cursor.RecordNumber(), 3);
  EXPECT_FALSE(cursor.IsEOF());
  EXPECT_FALSE(cursor.SetToKey(NrKey(99).data(), length, true, false));
  EXPECT_TRUE(cursor.IsEOF());
  EXPECT_EQ(cursor.RecordNumber(), 4);
  // Keeping the end state: from before the first record onto the first.
  cursor.SetToBegin();
  EXPECT_TRUE(cursor.SetToKey(NrKey(10).data(), length, true, true));
  EXPECT_TRUE(cursor.IsBOF());
  cursor.SetToBegin();
  EXPECT_TRUE(cursor.SetToKey(NrKey(20).data(), length, true, true));
  EXPECT_FALSE(cursor.IsBOF());
}

TEST_F(TsCursorIndexes, ChoosingAnIndexByName) {
  TVersoCursor& cursor = Open({5, 1, 3});
  EXPECT_EQ(ErrorCodeOf([&] { cursor.SetIndexName("Nothing"); }), VERSO_INVALIDINDEXNAME);
  cursor.SetIndexName(" nrindex ");
  EXPECT_EQ(cursor.IndexPos(), NrIndexPos);
  ASSERT_TRUE(cursor.SetToRecordNumber(2));
  // The active index's name in another letter case changes nothing.
  cursor.SetIndexName("NRINDEX");
  EXPECT_EQ(cursor.RecordNumber(), 2);
  // Another index finds the current record again.
  cursor.SetIndexName("");
  EXPECT_EQ(cursor.IndexPos(), VersoPrimaryIndexPos);
  EXPECT_EQ(CurrentNr(), 3);
  EXPECT_EQ(cursor.RecordNumber(), 3);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.SetIndexPos(7); }), VERSO_INDEXCORRUPT);
}

TEST_F(TsCursorIndexes, KeysOfRecordsCarryNullBytesAndTheRecordID) {
  TVersoCursor& cursor = Open({-7});
  const auto fields = enginetest::NrNameFields();
  TBytes record(cursor.RecordSize(), 0);
  PutRecordID(record.data(), 0x01020304);
  TBytes key(NrIndex().KeySize, 0xEE);
  cursor.SetIndexPos(NrIndexPos);
  // A null field: null byte 0, then the key form of its zeroed value.
  cursor.GetKeyValues(record.data(), key.data());
  TBytes expected(9, 0);
  IntegerToKeyBytes(0, expected.data() + 1);
  IntegerToKeyBytes(0x01020304, expected.data() + 5);
  EXPECT_EQ(key, expected);
  record[fields[0].Offset] = 1;
  PutInt32LE(record.data() + fields[0].Offset + 1, -2);
  cursor.GetKeyValues(record.data(), key.data());
  expected[0] = 1;
  IntegerToKeyBytes(-2, expected.data() + 1);
  EXPECT_EQ(key, expected);
  // The automatic primary index: the record ID alone.
  cursor.SetIndexPos(VersoPrimaryIndexPos);
  EXPECT_TRUE(cursor.AutoPrimaryIndex());
  TBytes primary(cursor.KeySize());
  cursor.GetKeyValues(record.data(), primary.data());
  TBytes expectedPrimary(5, 1);
  IntegerToKeyBytes(0x01020304, expectedPrimary.data() + 1);
  EXPECT_EQ(primary, expectedPrimary);
}

TEST_F(TsCursorIndexes, RepositioningFindsTheCurrentRecordAfterTheIndexChanged) {
  TVersoCursor& cursor = Open({50, 10, 30});
  cursor.SetIndexPos(NrIndexPos);
  ASSERT_TRUE(cursor.SetToKey(NrKey(30).data(), 5, false, false));
  ASSERT_EQ(cursor.RecordNumber(), 2);
  cursor.VerifyCurrentRecord(0);
  // Two keys before it arrive (records that do not exist, the index alone
  // is what positioning reads).
  TVersoIndexTree tree(cursor.TableManager()->Index(), NrIndexPos, &cursor);
  for (std::int32_t nr : {1, 2}) {
    TBytes key = NrKey(nr);
    IntegerToKeyBytes(100 + nr, key.data() + 5);
    tree.InsertIndexKey(key.data(), 3);
  }
  cursor.SetTotalRecordCount(5);
  cursor.RefreshRangeAndFilters();
  cursor.RepositionCurrentRecord();
  EXPECT_EQ(CurrentNr(), 30);
  EXPECT_EQ(cursor.RecordNumber(), 4);
  EXPECT_EQ(cursor.RecordCount(), 5);
}

// --- Adding and deleting indexes ----------------------------------------------------------------

TVersoIndexDefinition UniqueNrIndex() {
  TVersoIndexDefinition definition;
  definition.IndexName = "ByNr";
  definition.KeyUnique = true;
  definition.KeyFields[0] = 1;
  return definition;
}

TEST_F(TsCursorIndexes, AUniqueIndexOverDuplicatesKeepsTheFirstRecordOfEachKey) {
  TVersoCursor& cursor = Open({5, 1, 5, 2, 1}, false);
  int asked = 0;
  cursor.OnDataLost = [&](std::uint8_t, const std::string&, bool&, bool&) { ++asked; };
  const TVersoIndexDefinition definition = UniqueNrIndex();
  cursor.AddSecondaryIndex(&definition, true, false, true);
  EXPECT_EQ(asked, 0);  // suppressed violations are not offered
  EXPECT_EQ(cursor.IndexCount(), 1);
  EXPECT_EQ(cursor.TotalRecordCount(), 3);
  EXPECT_EQ(cursor.IndexPos(), VersoPrimaryIndexPos);  // the index active before
  EXPECT_EQ(WalkForward(), (std::vector<std::int32_t>{5, 1, 2}));
  cursor.SetIndexName("ByNr");
  EXPECT_EQ(cursor.KeySize(), 5);
  EXPECT_EQ(WalkForward(), (std::vector<std::int32_t>{1, 2, 5}));
  std::vector<std::int32_t> slots;
  for (bool more = cursor.SetToFirst(); more; more = cursor.MoveBy(1))
    slots.push_back(cursor.PhysicalRecordNumber());
  EXPECT_EQ(slots, (std::vector<std::int32_t>{2, 4, 1}));
  // The dropped slots are free: physical order passes them.
  cursor.SetIndexPos(VersoPhysicalOrderPos);
  EXPECT_EQ(WalkForward(), (std::vector<std::int32_t>{5, 1, 2}));
}

TEST_F(TsCursorIndexes, EachDuplicateIsOfferedAndNotContinuingLeavesTheTableAsItWas) {
  TVersoCursor& cursor = Open({5, 1, 5, 2, 1}, false);
  std::vector<std::string> offered;
  cursor.OnDataLost = [&](std::uint8_t Cause, const std::string& Context, bool& Continue, bool&) {
    offered.push_back(std::to_string(Cause) + " " + Context);
    Continue = false;
  };
  const TVersoIndexDefinition definition = UniqueNrIndex();
  cursor.AddSecondaryIndex(&definition, false, false, true);
  EXPECT_EQ(offered, (std::vector<std::string>{"1 ByNr"}));
  EXPECT_EQ(cursor.IndexCount(), 0);
  EXPECT_EQ(cursor.TotalRecordCount(), 5);
  EXPECT_EQ(WalkForward(), (std::vector<std::int32_t>{5, 1, 5, 2, 1}));
  // The page the ended build took is on the free chain, not lost.
  EXPECT_NE(cursor.TableManager()->Index().Header().NextFreePage, 0);

  offered.clear();
  cursor.OnDataLost = [&](std::uint8_t Cause, const std::string& Context, bool&, bool&) {
    offered.push_back(std::to_string(Cause) + " " + Context);
  };
  cursor.AddSecondaryIndex(&definition, false, false, true);
  EXPECT_EQ(offered, (std::vector<std::string>{"1 ByNr", "1 ByNr"}));
  EXPECT_EQ(cursor.TotalRecordCount(), 3);
}

// A record dropped while a primary index is built is also taken out of the
// secondary indexes, which hold every record: none of them may keep a key
// of a freed slot.
TEST_F(TsCursorIndexes, ARecordDroppedByANewPrimaryIndexLeavesTheSecondaryIndexesToo) {
  TVersoCursor& cursor = Open({4, 2, 4, 1});
  TVersoIndexDefinition definition = UniqueNrIndex();
  definition.IndexName.clear();
  cursor.AddPrimaryIndex(&definition, true, false, false);
  EXPECT_EQ(cursor.TotalRecordCount(), 3);
  cursor.SetIndexPos(NrIndexPos);
  EXPECT_EQ(cursor.RecordCount(), 3);
  std::vector<std::int32_t> slots;
  for (bool more = cursor.SetToFirst(); more; more = cursor.MoveBy(1))
    slots.push_back(cursor.PhysicalRecordNumber());
  EXPECT_EQ(slots, (std::vector<std::int32_t>{4, 2, 1}));
  TVersoIndexTree tree(cursor.TableManager()->Index(), NrIndexPos, &cursor);
  EXPECT_TRUE(tree.CheckIndexPage(tree.GetRootPageNumber(), nullptr, 3));
}

TEST_F(TsCursorIndexes, KeySizesOfNewIndexesAreChecked) {
  // A page of 1024 bytes has a key area of 1011: keys up to 337 bytes.
  TVersoCursor& cursor = Open({1, 2}, false);
  struct TCase {
    std::int32_t Fields;
    bool Unique;
    std::uint16_t Error;
    std::uint16_t KeySize;
  };
  const TCase cases[] = {
      {67, true, 0, 335},
      {67, false, 0, 339},  // the record ID comes on top of the limit
      {68, true, VERSO_INVALIDKEY, 0},
      {0, true, VERSO_INVALIDKEY, 0},
  };
  std::int32_t made = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fields);
    TVersoIndexDefinition definition;
    definition.IndexName = "Wide" + std::to_string(made);
    definition.KeyUnique = c.Unique;
    for (std::int32_t i = 0; i < c.Fields; ++i) definition.KeyFields[static_cast<std::size_t>(i)] = 1;
    EXPECT_EQ(ErrorCodeOf([&] { cursor.AddSecondaryIndex(&definition, false, false, false); }), c.Error);
    if (c.Error != 0) continue;
    ++made;
    EXPECT_EQ(cursor.TableManager()->GetIndexDefinition(made).KeySize, c.KeySize);
  }
  EXPECT_EQ(cursor.IndexCount(), made);
}

TEST_F(TsCursorIndexes, APrimaryIndexReplacesTheAutomaticOneUntilItIsDeleted) {
  TVersoCursor& cursor = Open({30, 10, 20}, false);
  std::vector<std::uint16_t> progress;
  cursor.OnProgress = [&](std::uint16_t Percent) { progress.push_back(Percent); };
  TVersoIndexDefinition definition = UniqueNrIndex();
  definition.IndexName.clear();
  cursor.AddPrimaryIndex(&definition, false, true, false);
  EXPECT_FALSE(cursor.AutoPrimaryIndex());
  EXPECT_EQ(WalkForward(), (std::vector<std::int32_t>{10, 20, 30}));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(ErrorCodeOf([&] { cursor.AddPrimaryIndex(&definition, false, false, false); }),
            VERSO_PRIMARYKEYREDEFINE);

  const std::int32_t pages = cursor.TableManager()->Index().Header().NextEndingPage;
  cursor.DeleteIndex("");
  EXPECT_TRUE(cursor.AutoPrimaryIndex());
  EXPECT_EQ(cursor.TotalRecordCount(), 3);
  EXPECT_EQ(WalkForward(), (std::vector<std::int32_t>{30, 10, 20}));
  // The rebuilt index took the freed pages again.
  EXPECT_EQ(cursor.TableManager()->Index().Header().NextEndingPage, pages);
}

TEST_F(TsCursorIndexes, DeletingIndexesByNameAndAll) {
  TVersoCursor& cursor = Open({3, 1, 2});
  TVersoIndexDefinition second = UniqueNrIndex();
  cursor.AddSecondaryIndex(&second, false, false, false);
  ASSERT_EQ(cursor.IndexCount(), 2);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.DeleteIndex("Nothing"); }), VERSO_INVALIDINDEXNAME);
  cursor.SetIndexName("ByNr");
  cursor.DeleteIndex(" nrindex ");
  EXPECT_EQ(cursor.IndexCount(), 1);
  // What was behind the deleted index moved down a place.
  EXPECT_EQ(cursor.TableManager()->GetIndexDefinition(1).IndexName, "ByNr");
  EXPECT_EQ(cursor.IndexPos(), VersoPrimaryIndexPos);
  cursor.DeleteAllIndexes();
  EXPECT_EQ(cursor.IndexCount(), 0);
  EXPECT_TRUE(cursor.AutoPrimaryIndex());
  EXPECT_EQ(WalkForward(), (std::vector<std::int32_t>{3, 1, 2}));
}

TEST_F(TsCursorIndexes, IndexChangesNeedAnExclusiveWritableCursor) {
  WriteDataFile(Folder.File("Punches.dat"), {1});
  TVersoDatabaseManager* db = Session->OpenDatabase("", Folder.Path(), false);
  TVersoCursor shared(db);
  shared.SetTableName("Punches");
  shared.OpenCursor();
  const TVersoIndexDefinition definition = UniqueNrIndex();
  EXPECT_EQ(ErrorCodeOf([&] { shared.AddSecondaryIndex(&definition, false, false, false); }),
            VERSO_NEEDEXCLACCESS);
  EXPECT_EQ(ErrorCodeOf([&] { shared.DeleteAllIndexes(); }), VERSO_NEEDEXCLACCESS);
}

// --- Dump and space ------------------------------------------------------------------------------

TEST_F(TsCursorIndexes, TheDumpListsEveryPageWithItsKeys) {
  TVersoCursor& cursor = Open({7});
  EXPECT_EQ(cursor.DumpIndex(3), "");  // no such index: no pages
  const std::string rule(30, '=');
  // The automatic primary index's key: 1, then the record ID 1 as
  // 80 00 00 01, which ends at its first zero byte.
  const std::string expected = "\r\n\r\nRoot/External Page # 1\r\n" + rule +
                               "\r\nKey Count: 1\r\nTotal Page Size: 0\r\n" + rule + "\r\n" +
                               "\x01\x80" + "\r\n\r\nRow/Page Pointer: 1\r\n\r\n";
  EXPECT_EQ(cursor.DumpIndex(VersoPrimaryIndexPos), expected);
}

TEST_F(TsCursorIndexes, AnEmptyIndexDumpsNothing) {
  TVersoCursor& cursor = Open({});
  EXPECT_EQ(cursor.DumpIndex(VersoPrimaryIndexPos), "");
  EXPECT_EQ(cursor.DumpIndex(NrIndexPos), "");
}

TEST_F(TsCursorIndexes, SpaceStatisticsCountPagesAndBytes) {
  std::vector<std::int32_t> nrs(300);
  for (std::size_t i = 0; i < nrs.size(); ++i) nrs[i] = static_cast<std::int32_t>(i);
  TVersoCursor& cursor = Open(nrs);
  std::int32_t internalCount = 0, externalCount = 0;
  std::int64_t internalSpace = 0, externalSpace = 0, keys = 0;
  cursor.GetIndexSpaceStats(NrIndexPos, internalCount, internalSpace, externalCount,
                            externalSpace, keys);
  EXPECT_EQ(keys, 300);
  EXPECT_GE(internalCount, 1);
  EXPECT_GE(externalCount, 2);
  EXPECT_EQ(externalSpace, 300 * (9 + 4));  // uncompressed leaves
  std::int32_t freeInternal = 0, freeExternal = 0;
  std::int64_t freeInternalSpace = 0, freeExternalSpace = 0;
  cursor.GetIndexFreeSpaceStats(NrIndexPos, freeInternal, freeInternalSpace, freeExternal,
                                freeExternalSpace);
  const std::int64_t area = PageSize - 13;
  EXPECT_EQ(freeInternal, internalCount);
  EXPECT_EQ(freeExternal, externalCount);
  EXPECT_EQ(internalSpace + freeInternalSpace, internalCount * area);
  EXPECT_EQ(externalSpace + freeExternalSpace, externalCount * area);
  // The node entries: one per child page below the root.
  EXPECT_EQ(internalSpace % (9 + 8), 0);
}

TEST_F(TsCursorIndexes, ReadAheadFollowsRunsOfRecordNumbers) {
  TVersoCursor& cursor = Open({10, 20, 30, 5, 50});
  cursor.SetIndexPos(NrIndexPos);
  ASSERT_TRUE(cursor.SetToRecordNumber(2));  // Nr 10 in slot 1, then slots 2, 3
  struct TCase {
    int Direction;
    std::int32_t Limit, ReadAhead, Expected;
  };
  const TCase cases[] = {
      {ReadAheadForward, 10, 1, 3},
      {ReadAheadForward, 2, 1, 2},    // never beyond the limit
      {ReadAheadBackward, 10, 1, 1},  // slot 4 comes before it
      {ReadAheadBackward, 10, 4, 4},  // at least the cursor's setting
  };
  for (const TCase& c : cases) {
    cursor.ReadAheadRecords = c.ReadAhead;
    EXPECT_EQ(cursor.IndexReadAheadSize(c.Direction, c.Limit), c.Expected);
  }
  EXPECT_EQ(cursor.TotalReadAheads(), 4);
  EXPECT_EQ(cursor.TotalSizeReadAheads(), 3 + 2 + 1 + 4);
  cursor.ReadAheadRecords = 1;
  cursor.SetIndexPos(VersoPhysicalOrderPos);
  ASSERT_TRUE(cursor.SetToFirst());
  EXPECT_EQ(cursor.IndexReadAheadSize(ReadAheadForward, 10), 5);
}

// A shared cursor that finds the table changed by another cursor
// recomputes its counts and finds its record again.
TEST_F(TsCursorIndexes, ASharedCursorFollowsAChangeOfAnotherCursor) {
  Open({50, 10, 30});
  Cursor.reset();
  TVersoDatabaseManager* db = Session->OpenDatabase("", Folder.Path(), false);
  TVersoCursor reader(db);
  reader.SetTableName("Punches");
  reader.OpenCursor();
  TVersoCursor writer(db);
  writer.SetTableName("Punches");
  writer.OpenCursor();
  reader.SetIndexPos(NrIndexPos);
  ASSERT_TRUE(reader.SetToKey(NrKey(30).data(), 5, false, false));
  ASSERT_EQ(reader.RecordNumber(), 2);
  reader.VerifyCurrentRecord(0);

  TVersoTableManager& table = *writer.TableManager();
  table.WriteLockTable();
  TVersoIndexTree tree(table.Index(), NrIndexPos, &writer);
  TBytes key = NrKey(1);
  IntegerToKeyBytes(99, key.data() + 5);
  tree.InsertIndexKey(key.data(), 3);
  table.IncRecordCount();
  table.FlushBuffers(false, true, true, false, false);
  table.WriteUnlockTable();

  reader.Refresh();
  EXPECT_EQ(reader.RecordCount(), 4);
  EXPECT_EQ(reader.RecordNumber(), 3);
  EXPECT_EQ(reader.PhysicalRecordNumber(), 3);
}

void OpenOnNrIndex(TVersoCursor& Cursor) {
  Cursor.SetTableName("Punches");
  Cursor.OpenCursor();
  Cursor.SetIndexPos(NrIndexPos);
}

// Nr values met stepping forward from the begin with GetNextRecord, the
// way a scan in key order reads.
std::vector<std::int32_t> StepForward(TVersoCursor& Cursor) {
  const auto field = enginetest::NrNameFields()[0];
  TBytes record(Cursor.RecordSize());
  std::vector<std::int32_t> nrs;
  Cursor.SetToBegin();
  while (Cursor.GetNextRecord(record.data()) == 0)
    nrs.push_back(GetInt32LE(record.data() + field.Offset + 1));
  return nrs;
}

// No two records follow each other in Nr order by slot as well, so no step
// of the walk has a run of slots to read ahead.
const std::vector<std::int32_t> ScatteredNrs = {30, 10, 50, 20, 40};

// Records met one by one in key order come straight from the file: the
// walk neither fills the cache nor pushes out what it held.
TEST_F(TsCursorIndexes, AWalkInKeyOrderLeavesTheRecordCacheAsItWas) {
  TVersoCursor& cursor = Open(ScatteredNrs);
  cursor.FlushBuffers(true, false, true, true, false);
  TVersoDataFile& data = cursor.TableManager()->Data();
  data.FreeBuffers();
  cursor.SetIndexPos(NrIndexPos);
  const std::int32_t before = data.BufferCount();
  EXPECT_EQ(StepForward(cursor), (std::vector<std::int32_t>{10, 20, 30, 40, 50}));
  EXPECT_EQ(data.BufferCount(), before);
}

// A record changed in a transaction is in the cache only: the walk must
// read it there, not from the file.
TEST_F(TsCursorIndexes, AWalkInKeyOrderShowsAChangeATransactionHasNotWrittenYet) {
  TVersoDatabaseManager* db = OpenShared(ScatteredNrs);
  TVersoCursor cursor(db);
  OpenOnNrIndex(cursor);
  db->StartTransaction();
  ASSERT_TRUE(cursor.SetToKey(NrKey(20).data(), 5, false, false));
  TBytes record(cursor.RecordSize());
  ASSERT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
  ASSERT_EQ(cursor.GetCurrentRecord(record.data(), true), 0);
  PutInt32LE(record.data() + enginetest::NrNameFields()[0].Offset + 1, 25);
  cursor.ModifyRecord(record.data(), true, true, false);
  EXPECT_EQ(StepForward(cursor), (std::vector<std::int32_t>{10, 25, 30, 40, 50}));
  db->RollbackTransaction();
  EXPECT_EQ(StepForward(cursor), (std::vector<std::int32_t>{10, 20, 30, 40, 50}));
}

// The record a key lookup finds, read whole as the caller sees it.
TBytes RecordFoundByKey(TVersoCursor& Cursor, std::int32_t Nr) {
  TBytes record(Cursor.RecordSize());
  if (!Cursor.SetToKey(NrKey(Nr).data(), 5, false, false)) return {};
  Cursor.VerifyCurrentRecord(0);
  if (Cursor.GetCurrentRecord(record.data(), false) != 0) return {};
  return record;
}

// The record of the slot as the fixture wrote it, read without the engine.
TBytes RecordInTheFile(const std::string& FileName, std::int32_t Slot) {
  const auto fields = enginetest::NrNameFields();
  const std::int64_t length = RecordLength(fields);
  std::ifstream in(FileName, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(VersoFileHeaderSize +
                                       fields.size() * VersoFieldDefinitionSize +
                                       (Slot - 1) * length));
  TBytes record(static_cast<std::size_t>(length));
  in.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(length));
  return in ? record : TBytes{};
}

// Lookups by key copy uncached records straight from the file: they leave
// the cache as it was and give the same bytes as a read through the cache,
// before and after another cursor changed one of them.
TEST_F(TsCursorIndexes, LookupsByKeyReadPastTheCacheTheBytesTheCacheWouldGive) {
  TVersoDatabaseManager* db = OpenShared(ScatteredNrs);
  TVersoCursor cursor(db);
  OpenOnNrIndex(cursor);
  TVersoDataFile& data = cursor.TableManager()->Data();
  data.FreeBuffers();
  TVersoCursor other(db);
  OpenOnNrIndex(other);
  const std::int32_t before = data.BufferCount();
  for (std::size_t i = 0; i < ScatteredNrs.size(); ++i) {
    const std::int32_t nr = ScatteredNrs[i];
    SCOPED_TRACE(nr);
    const TBytes pastTheCache = RecordFoundByKey(cursor, nr);
    ASSERT_FALSE(pastTheCache.empty());
    EXPECT_EQ(data.BufferCount(), before);
    EXPECT_EQ(pastTheCache,
              RecordInTheFile(Folder.File("Punches.dat"), static_cast<std::int32_t>(i + 1)));
    EXPECT_EQ(RecordFoundByKey(other, nr), pastTheCache);
  }
  TBytes changed = RecordFoundByKey(other, 40);
  ASSERT_EQ(other.GetCurrentRecord(changed.data(), true), 0);
  PutInt32LE(changed.data() + enginetest::NrNameFields()[0].Offset + 1, 45);
  other.ModifyRecord(changed.data(), true, true, false);
  other.FlushBuffers(true, false, true, true, false);
  data.FreeBuffers();
  EXPECT_TRUE(RecordFoundByKey(cursor, 40).empty());
  const TBytes found = RecordFoundByKey(cursor, 45);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(GetInt32LE(found.data() + enginetest::NrNameFields()[0].Offset + 1), 45);
  EXPECT_EQ(found, RecordInTheFile(Folder.File("Punches.dat"), 5));
  EXPECT_EQ(found, RecordFoundByKey(other, 45));
}

TEST_F(TsCursorIndexes, CheckErrorRaisesOnlyForACode) {
  TVersoCursor& cursor = Open({1});
  EXPECT_EQ(ErrorCodeOf([&] { cursor.CheckError(0); }), 0);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.CheckError(VERSO_INVALIDKEY, "x"); }), VERSO_INVALIDKEY);
}

// A file layer that fails the n-th read or write of the files ending in
// Suffix with something other than an engine error (a foreign exception).
class TForeignFailure : public TVersoFileFaultInjector {
public:
  TForeignFailure(TVersoFileOperation Operation, std::string Suffix, std::int64_t CallNumber)
      : FOperation(Operation), FSuffix(std::move(Suffix)), FCallNumber(CallNumber) {}

  TVersoFileFault Check(const std::string& FileName, TVersoFileOperation Operation,
                        std::int64_t) override {
    const std::size_t size = FSuffix.size();
    const bool named =
        FileName.size() > size && FileName.compare(FileName.size() - size, size, FSuffix) == 0;
    if (Operation == FOperation && named && ++FCalls == FCallNumber)
      throw std::runtime_error("the file layer failed");
    return {};
  }

  std::int64_t Calls() const { return FCalls; }

private:
  const TVersoFileOperation FOperation;
  const std::string FSuffix;
  const std::int64_t FCallNumber;
  std::int64_t FCalls = 0;
};

// A failure other than an engine error inside the build (a record read
// here) is offered to the application: unless it chooses to go on without
// that record, the build ends with the failure and the index is taken away
// again.
TEST_F(TsCursorIndexes, AForeignFailureInTheBuildEndsItUnlessTheApplicationGoesOn) {
  constexpr std::int32_t Rows = 2000;
  Engine.MaxDataBufferCount = 2;
  std::vector<std::int32_t> nrs;
  for (std::int32_t nr = 1; nr <= Rows; ++nr) nrs.push_back(nr);
  for (const bool goOn : {false, true}) {
    SCOPED_TRACE(goOn ? "goes on" : "ends");
    TVersoCursor& cursor = Open(nrs, false);
    std::vector<std::uint8_t> offered;
    cursor.OnDataLost = [&](std::uint8_t Cause, const std::string&, bool& Continue, bool&) {
      offered.push_back(Cause);
      Continue = goOn;
    };
    const TVersoIndexDefinition definition = UniqueNrIndex();
    TForeignFailure failure(TVersoFileOperation::foRead, ".dat", 10);
    {
      TFaultyFileScope scope(failure);
      if (goOn)
        EXPECT_NO_THROW(cursor.AddSecondaryIndex(&definition, false, false, true));
      else
        EXPECT_THROW(cursor.AddSecondaryIndex(&definition, false, false, true),
                     std::runtime_error);
    }
    ASSERT_GE(failure.Calls(), 10) << "the build did not get that far";
    EXPECT_EQ(offered, (std::vector<std::uint8_t>{0}));  // a loss of unknown cause
    EXPECT_EQ(cursor.IndexCount(), goOn ? 1 : 0);
    EXPECT_EQ(cursor.TotalRecordCount(), Rows);
    if (goOn) {
      cursor.SetIndexName("ByNr");
      EXPECT_EQ(WalkForward().size(), static_cast<std::size_t>(Rows - 1));
    }
    Cursor.reset();
    std::filesystem::remove(Folder.File("Punches.idx"));
  }
}

}  // namespace

}  // namespace cursor_indexes_test
