// The record road of the cursor: appends, changes and deletes with all
// their index keys under the lock protocol, the edit with its change check
// (8708) in both locking protocols, between cursors and between processes,
// stepping through the records, triggers and the error hook, and writes
// that fail part-way leaving the table exactly as it was.
//
// The fixture's table is shaped like the punch log: a unique primary index
// over "Nr", a non-unique secondary index over "Chip", a text and an
// auto-increment field.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Win1252.h"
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
#include "tablestore/sessions/EngineHooks.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/support/LogWatch.h"
#include "tests/tablestore/FaultyFile.h"
#include "tests/tablestore/LockTestSupport.h"
#include "tests/tablestore/RunnerTable.h"

namespace cursor_records_test {

namespace {

using TBytes = std::vector<std::uint8_t>;

using namespace runnertable;

TBytes NrKey(std::int32_t Nr) {
  TBytes key(MaxCursorKeyBuffer, 0);
  key[0] = 1;
  IntegerToKeyBytes(Nr, key.data() + 1);
  return key;
}

std::string MessageOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

TBytes FileBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything of a table's state that a failed write must leave alone.
struct TTableImage {
  TBytes DataUnits;   // the records after the header and definitions
  TBytes IndexPages;  // the pages after the index header and definitions
  std::int32_t RecordCount = 0;
  std::int32_t NextFreeRecord = 0;
  std::int32_t NextEndingRecord = 0;
  std::int32_t LastRecordID = 0;
  std::int32_t LastAutoIncID = 0;
  std::vector<std::int32_t> RootPages;
  std::int32_t NextFreePage = 0;
  std::int32_t NextEndingPage = 0;
  bool operator==(const TTableImage&) const = default;
};

void PrintTo(const TTableImage& Image, std::ostream* Out) {
  *Out << "data " << Image.DataUnits.size() << " bytes (hash " << std::hash<std::string>()(
              std::string(Image.DataUnits.begin(), Image.DataUnits.end()))
       << "), pages " << Image.IndexPages.size() << " bytes (hash "
       << std::hash<std::string>()(std::string(Image.IndexPages.begin(), Image.IndexPages.end()))
       << "), records " << Image.RecordCount << ", free " << Image.NextFreeRecord << ", end "
       << Image.NextEndingRecord << ", id " << Image.LastRecordID << ", auto "
       << Image.LastAutoIncID << ", roots " << Image.RootPages[0] << "/" << Image.RootPages[1]
       << ", free page " << Image.NextFreePage << ", end page " << Image.NextEndingPage;
}

class TsCursorRecords : public ::testing::Test {
protected:
  void SetUp() override {
    InstallVersoDatabaseManagerFactory();
    Engine.Initialize("verso.lck");
    Session = StartSession(Engine);
    Session->SetLockRetries(2);
    Session->SetLockWait(1);
    Db = Session->OpenDatabase("", Folder.Path(), false);
    auto creator = NewCursor(true);
    CreateTable(*creator, {}, false, RunnerFields(true), 1, RunnerIndexes(UniqueChip), false);
  }

  void TearDown() override {
    GetEngineHooks().OnTrigger = nullptr;
    GetEngineHooks().OnError = nullptr;
    GetEngineHooks().ErrorRetryLimit = DefaultErrorRetryLimit;
  }

  std::unique_ptr<TVersoCursor> NewCursor(bool IsExclusive, TVersoDatabaseManager* In = nullptr) {
    auto cursor = std::make_unique<TVersoCursor>(In ? In : Db);
    cursor->SetTableName("Punches");
    cursor->Exclusive = IsExclusive;
    return cursor;
  }

  TVersoCursor& Open(bool IsExclusive = false) {
    Cursor = NewCursor(IsExclusive);
    Cursor->OpenCursor();
    return *Cursor;
  }

  static std::int32_t IntField(const TVersoCursor& C, const std::uint8_t* Record,
                               std::uint16_t Num) {
    const TVersoFieldDefinition* field = C.FieldDefinition(Num);
    return Record[field->Offset] ? GetInt32LE(Record + field->Offset + 1) : -1;
  }
  static void SetInt(const TVersoCursor& C, std::uint8_t* Record, std::uint16_t Num,
                     std::int32_t Value) {
    const TVersoFieldDefinition* field = C.FieldDefinition(Num);
    Record[field->Offset] = 1;
    PutInt32LE(Record + field->Offset + 1, Value);
  }
  static void SetName(const TVersoCursor& C, std::uint8_t* Record, const std::string& Name) {
    const TVersoFieldDefinition* field = C.FieldDefinition(NameField);
    Record[field->Offset] = Name.empty() ? 0 : 1;
    std::memset(Record + field->Offset + 1, 0, field->DataSize);
    std::memcpy(Record + field->Offset + 1, Name.data(), Name.size());
  }

  TBytes Row(TVersoCursor& C, std::int32_t Nr, std::int32_t Chip, std::int32_t Auto = -1) {
    TBytes record(C.RecordSize(), 0);
    SetInt(C, record.data(), NrField, Nr);
    SetInt(C, record.data(), ChipField, Chip);
    SetName(C, record.data(), "Runner " + std::to_string(Nr));
    if (Auto >= 0) SetInt(C, record.data(), AutoField, Auto);
    return record;
  }

  // The record number the append gave.
  std::int32_t Append(TVersoCursor& C, std::int32_t Nr, std::int32_t Chip, std::int32_t Auto = -1) {
    TBytes record = Row(C, Nr, Chip, Auto);
    C.AppendRecord(record.data(), true, true, false, false, false);
    return TVersoCursor::GetRecordNo(record.data());
  }

  // Onto the record with that Nr in the active order; its bytes.
  TBytes GoTo(TVersoCursor& C, std::int32_t Nr) {
    TBytes record(C.RecordSize(), 0);
    C.SetToBegin();
    while (C.GetNextRecord(record.data()) == 0)
      if (IntField(C, record.data(), NrField) == Nr) return record;
    ADD_FAILURE() << "no record with Nr " << Nr;
    return record;
  }

  // The values of one field met walking the active order forward.
  std::vector<std::int32_t> Walk(TVersoCursor& C, std::uint16_t Num = NrField) {
    std::vector<std::int32_t> values;
    TBytes record(C.RecordSize(), 0);
    C.SetToBegin();
    while (C.GetNextRecord(record.data()) == 0) values.push_back(IntField(C, record.data(), Num));
    return values;
  }

  TTableImage Image(TVersoCursor& C) {
    TTableImage image;
    TVersoTableManager& table = *C.TableManager();
    const TVersoDataHeader data = table.GetDataHeader();
    const TVersoIndexHeader index = table.GetIndexHeader();
    const TBytes dataFile = FileBytes(Folder.File(C.TableName() + ".dat"));
    const TBytes indexFile = FileBytes(Folder.File(C.TableName() + ".idx"));
    const std::size_t dataStart = static_cast<std::size_t>(table.Data().HeaderSize());
    const std::size_t indexStart = static_cast<std::size_t>(table.Index().HeaderSize());
    image.DataUnits.assign(dataFile.begin() + std::min(dataStart, dataFile.size()), dataFile.end());
    // A live record's number word means nothing on the disk (a reader puts
    // the slot's number there); a free slot's is the free chain's link.
    const std::size_t size = C.RecordSize();
    for (std::size_t at = 0; at + size <= image.DataUnits.size(); at += size)
      if (image.DataUnits[at] != VersoRecordDeleted)
        std::fill_n(image.DataUnits.begin() + static_cast<std::ptrdiff_t>(at + 1), 4, 0);
    image.IndexPages.assign(indexFile.begin() + std::min(indexStart, indexFile.size()),
                            indexFile.end());
    image.RecordCount = data.RecordCount;
    image.NextFreeRecord = data.NextFreeRecord;
    image.NextEndingRecord = data.NextEndingRecord;
    image.LastRecordID = data.LastRecordID;
    image.LastAutoIncID = data.LastAutoIncID;
    image.RootPages.assign(std::begin(index.RootPages), std::end(index.RootPages));
    image.NextFreePage = index.NextFreePage;
    image.NextEndingPage = index.NextEndingPage;
    return image;
  }

  // The table as another program sees it on the disk.
  TTableImage DiskImage() {
    if (!ReaderDb) ReaderDb = StartSession(Engine)->OpenDatabase("", Folder.Path(), false);
    auto reader = NewCursor(false, ReaderDb);
    reader->OpenCursor();
    TTableImage image = Image(*reader);
    reader->CloseCursor();
    return image;
  }

  bool UniqueChip = false;
  TTempFolder Folder;
  TVersoEngineManager Engine;
  TVersoSessionManager* Session = nullptr;
  TVersoDatabaseManager* Db = nullptr;
  TVersoDatabaseManager* ReaderDb = nullptr;
  std::unique_ptr<TVersoCursor> Cursor;
};

// --- Appending ----------------------------------------------------------------------------------

TEST_F(TsCursorRecords, AppendedRecordsAreReachableThroughEveryIndex) {
  TVersoCursor& c = Open();
  std::vector<std::int32_t> nrs(300);
  for (std::size_t i = 0; i < nrs.size(); ++i) nrs[i] = static_cast<std::int32_t>(i * 7 + 1);
  std::shuffle(nrs.begin(), nrs.end(), std::mt19937(6));
  std::multimap<std::int32_t, std::int32_t> byChip;
  for (const std::int32_t nr : nrs) {
    const std::int32_t number = Append(c, nr, nr % 13);
    EXPECT_EQ(number, c.PhysicalRecordNumber());
    EXPECT_EQ(IntField(c, c.CurrentRecord()->Data(), NrField), nr);
    byChip.emplace(nr % 13, nr);
  }
  std::vector<std::int32_t> sorted = nrs;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(Walk(c), sorted);
  EXPECT_EQ(c.RecordCount(), 300);
  c.SetIndexName("ChipIndex");
  std::vector<std::int32_t> chips;
  for (const auto& entry : byChip) chips.push_back(entry.first);
  EXPECT_EQ(Walk(c, ChipField), chips);
  // Equal chips stand in the order of their record IDs, that is of appending.
  std::vector<std::int32_t> chipZero;
  for (const std::int32_t nr : nrs)
    if (nr % 13 == 0) chipZero.push_back(nr);
  std::vector<std::int32_t> walked = Walk(c, NrField);
  walked.resize(chipZero.size());
  EXPECT_EQ(walked, chipZero);
}

// After an append the new record is current at its place in the active
// order, its record number counted among the records the range and the
// filter let through; one they hide leaves the cursor on the next visible
// record (the last one when none follows). The rows come shuffled, so that
// keys land inside leaves, at their ends and split them.
struct TAppendPlaceCase {
  const char* Name;
  const char* Index;
  std::int32_t RangeLow;  // over the index's first field; 0 and 0: no range
  std::int32_t RangeHigh;
  const char* Filter;  // nullptr: none
};

void PrintTo(const TAppendPlaceCase& Case, std::ostream* Out) { *Out << Case.Name; }

class TsCursorRecordsAppendPlace : public TsCursorRecords,
                                   public ::testing::WithParamInterface<TAppendPlaceCase> {
protected:
  struct TRow {
    std::int32_t Nr, Chip, Appended;
  };

  void AddDescendingIndex() {
    TVersoCursor& creator = Open(true);
    TVersoIndexDefinition down;
    down.IndexName = "NrDown";
    down.KeyUnique = true;
    down.KeyDescending = true;
    down.KeyFields[0] = NrField;
    creator.AddSecondaryIndex(&down, false, false, false);
    creator.CloseCursor();
  }

  bool Before(const TRow& A, const TRow& B) const {
    const std::string index = GetParam().Index;
    if (index == "ChipIndex") return A.Chip != B.Chip ? A.Chip < B.Chip : A.Appended < B.Appended;
    return index == "NrDown" ? A.Nr > B.Nr : A.Nr < B.Nr;
  }

  bool Visible(const TRow& Row) const {
    const TAppendPlaceCase& c = GetParam();
    const std::int32_t first = std::string(c.Index) == "ChipIndex" ? Row.Chip : Row.Nr;
    const bool inRange = (c.RangeLow == 0 && c.RangeHigh == 0) ||
                         (first >= c.RangeLow && first <= c.RangeHigh);
    const std::string filter = c.Filter ? c.Filter : "";
    if (filter.empty()) return inRange;
    if (filter == "Chip <> 2") return inRange && Row.Chip != 2;
    return inRange && Row.Nr != 21 && Row.Chip != 4;
  }
};

TEST_P(TsCursorRecordsAppendPlace, AnAppendedRecordIsCurrentAtItsPlaceInTheActiveOrder) {
  const TAppendPlaceCase& c = GetParam();
  AddDescendingIndex();
  TVersoCursor& cursor = Open();
  cursor.SetIndexName(c.Index);
  if (c.RangeLow != 0 || c.RangeHigh != 0)
    cursor.SetRange(NrKey(c.RangeLow).data(), NrKey(c.RangeHigh).data());
  if (c.Filter) {
    std::int32_t handle = 0;
    cursor.AddFilter(c.Filter, nullptr, false, {}, false, true, false, false, handle);
    cursor.ActivateFilter(handle);
  }
  std::vector<std::int32_t> nrs(400);
  for (std::size_t i = 0; i < nrs.size(); ++i) nrs[i] = static_cast<std::int32_t>(i * 7);
  std::shuffle(nrs.begin(), nrs.end(), std::mt19937(57));
  std::vector<TRow> shown;  // the visible rows in the active order
  const auto before = [this](const TRow& A, const TRow& B) { return Before(A, B); };
  for (std::size_t i = 0; i < nrs.size(); ++i) {
    const TRow row{nrs[i], nrs[i] % 11, static_cast<std::int32_t>(i)};
    const std::int32_t number = Append(cursor, row.Nr, row.Chip);
    const auto place = std::upper_bound(shown.begin(), shown.end(), row, before);
    if (shown.empty()) {
      // An append into an empty view leaves the cursor before the first
      // record; the checks start on it.
      if (!Visible(row)) continue;
      shown.push_back(row);
      ASSERT_TRUE(cursor.SetToFirst());
      continue;
    }
    if (Visible(row)) {
      const auto at = shown.insert(place, row);
      ASSERT_EQ(cursor.PhysicalRecordNumber(), number) << "Nr " << row.Nr;
      EXPECT_EQ(cursor.RecordNumber(), std::distance(shown.begin(), at) + 1) << "Nr " << row.Nr;
    } else {
      const TRow& next = place != shown.end() ? *place : shown.back();
      ASSERT_EQ(IntField(cursor, cursor.CurrentRecord()->Data(), NrField), next.Nr)
          << "after Nr " << row.Nr;
    }
    // A row outside the range puts the cursor at the range's edge, before
    // or after it, and later appends keep that side.
    const bool ranged = c.RangeLow != 0 || c.RangeHigh != 0;
    if (!ranged) {
      EXPECT_FALSE(cursor.IsBOF() || cursor.IsEOF()) << "Nr " << row.Nr;
    }
  }
  EXPECT_EQ(cursor.RecordCount(), static_cast<std::int32_t>(shown.size()));
}

INSTANTIATE_TEST_SUITE_P(
    EveryOrder, TsCursorRecordsAppendPlace,
    ::testing::Values(TAppendPlaceCase{"primary", "", 0, 0, nullptr},
                      TAppendPlaceCase{"primary with a range", "", 700, 2100, nullptr},
                      TAppendPlaceCase{"chip, equal keys", "ChipIndex", 0, 0, nullptr},
                      TAppendPlaceCase{"chip with a range", "ChipIndex", 3, 8, nullptr},
                      TAppendPlaceCase{"chip with a filter", "ChipIndex", 0, 0,
                                       "Nr <> 21 AND Chip <> 4"},
                      TAppendPlaceCase{"Nr descending", "NrDown", 0, 0, nullptr},
                      TAppendPlaceCase{"Nr descending with a filter", "NrDown", 0, 0,
                                       "Chip <> 2"}));

// A write hands the file whole records, index pages and headers, of which
// it changes a few bytes; only the span of changed bytes goes out. The same
// writes on a twin table while a fault plan that fails nothing is
// installed (which turns the narrowing off) show the files end up exactly
// as whole writes leave them, and what whole writes cost.
TEST_F(TsCursorRecords, WritesSendOnlyTheChangedBytesAndLeaveTheFilesAsWholeWritesDo) {
  auto twin = NewCursor(true);
  twin->SetTableName("Twin");
  CreateTable(*twin, {}, false, RunnerFields(true), 1, RunnerIndexes(UniqueChip), false);
  const auto writes = [this](TVersoCursor& C, std::int64_t& AppendBytes) {
    for (std::int32_t nr = 1; nr <= 600; ++nr) Append(C, nr * 3 % 601, nr % 37);
    const std::int64_t before = VersoSystemCallCounts().BytesWritten;
    for (std::int32_t nr = 601; nr <= 700; ++nr) Append(C, nr, nr % 37);
    AppendBytes = VersoSystemCallCounts().BytesWritten - before;
    TBytes record = GoTo(C, 250);
    ASSERT_EQ(C.GetCurrentRecord(record.data(), true), 0);
    SetInt(C, record.data(), ChipField, 5);
    C.ModifyRecord(record.data(), true, true, false);
    record = GoTo(C, 123);
    C.DeleteRecord(record.data(), true);
  };
  Open();
  twin = NewCursor(false);
  twin->SetTableName("Twin");
  twin->OpenCursor();
  std::int64_t wholeBytes = 0;
  TFaultyFilePlan plan;
  {
    TFaultyFileScope scope(plan);
    ASSERT_NO_FATAL_FAILURE(writes(*twin, wholeBytes));
  }
  std::int64_t spanBytes = 0;
  ASSERT_NO_FATAL_FAILURE(writes(*Cursor, spanBytes));
  EXPECT_EQ(Image(*Cursor), Image(*twin));
  EXPECT_EQ(DiskImage(), Image(*Cursor));
  // Whole writes send every page an append touches in full, the nodes
  // whose counts change by one included, and every header in full.
  EXPECT_GT(wholeBytes, 0);
  EXPECT_LT(spanBytes * 2, wholeBytes) << spanBytes << " bytes against " << wholeBytes;
}

TEST_F(TsCursorRecords, ADeletedSlotIsTakenByTheNextAppend) {
  TVersoCursor& c = Open();
  for (int nr = 1; nr <= 3; ++nr) Append(c, nr, 0);
  TBytes second = GoTo(c, 2);
  c.DeleteRecord(second.data(), true);
  EXPECT_EQ(c.TotalRecordCount(), 2);
  EXPECT_EQ(Append(c, 9, 0), 2);
  EXPECT_EQ(Append(c, 10, 0), 4);
  EXPECT_EQ(Walk(c), (std::vector<std::int32_t>{1, 3, 9, 10}));
}

TEST_F(TsCursorRecords, RecordIDsAndAutoIncrementValues) {
  TVersoCursor& c = Open();
  struct TCase {
    std::int32_t Given;  // -1: left null
    std::int32_t Stored;
    std::int32_t LastAfter;
  };
  const TCase cases[] = {{-1, 1, 1}, {-1, 2, 2}, {50, 50, 50}, {-1, 51, 51}, {10, 10, 51}};
  std::int32_t nr = 0;
  for (const TCase& t : cases) {
    Append(c, ++nr, 0, t.Given);
    EXPECT_EQ(IntField(c, c.CurrentRecord()->Data(), AutoField), t.Stored) << nr;
    EXPECT_EQ(c.LastAutoIncID(), t.LastAfter) << nr;
    EXPECT_EQ(TVersoCursor::GetRecordID(c.CurrentRecord()->Data()), nr);
  }
  // Record IDs are never reused, not even for a slot that is.
  TBytes first = GoTo(c, 1);
  c.DeleteRecord(first.data(), true);
  Append(c, 99, 0);
  EXPECT_EQ(TVersoCursor::GetRecordID(c.CurrentRecord()->Data()), 6);
}

TEST_F(TsCursorRecords, ADuplicateKeyLeavesCountsFreeChainAndIndexesUnchanged) {
  struct TCase {
    bool UniqueChipIndex;
    std::int32_t Nr;
    std::int32_t Chip;
    const char* Named;
  };
  const TCase cases[] = {{false, 5, 77, "Primary"}, {true, 77, 5, "ChipIndex"}};
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Named);
    Cursor.reset();
    auto creator = NewCursor(true);
    CreateTable(*creator, {}, true, RunnerFields(true), 1, RunnerIndexes(t.UniqueChipIndex), false);
    TVersoCursor& c = Open();
    for (int nr = 1; nr <= 40; ++nr) Append(c, nr, nr);
    TBytes tenth = GoTo(c, 10);
    c.DeleteRecord(tenth.data(), true);  // a free chain to keep
    const TTableImage before = DiskImage();
    TBytes row = Row(c, t.Nr, t.Chip);
    EXPECT_EQ(ErrorCodeOf([&] { c.AppendRecord(row.data(), true, true, false, false, false); }),
              VERSO_KEYVIOL);
    EXPECT_NE(MessageOf([&] { c.AppendRecord(row.data(), true, true, false, false, false); })
                  .find(t.Named),
              std::string::npos);
    EXPECT_EQ(Image(c), before);
    EXPECT_EQ(DiskImage(), before);
    EXPECT_TRUE(c.TableManager()->LockedRecords().empty());
  }
}

// --- All or nothing ------------------------------------------------------------------------------

enum class TWrite { Append, Modify, Delete };

class TsCursorRecordsFailing : public TsCursorRecords,
                               public ::testing::WithParamInterface<std::tuple<TWrite, int>> {
protected:
  // The header as stored, read without acting on an interrupted-write mark.
  TVersoDataHeader StoredDataHeader() {
    auto reader = NewCursor(false, StartSession(Engine)->OpenDatabase("", Folder.Path(), false));
    reader->Repairing = true;
    reader->OpenCursor();
    const TVersoDataHeader header = reader->TableManager()->GetDataHeader();
    reader->CloseCursor();
    return header;
  }
};

// A plan that may also fail every data-file write once one of its own
// faults struck: a disk that went away in the middle of a write.
class TCascadingPlan : public TFaultyFilePlan {
public:
  void FailDataWritesAfterFirstFault() { FCascade = true; }
  TVersoFileFault Check(const std::string& FileName, TVersoFileOperation Operation,
                        std::int64_t NumBytes) override {
    const TVersoFileFault fault = TFaultyFilePlan::Check(FileName, Operation, NumBytes);
    if (!fault.None()) FStruck = true;
    if (FCascade && FStruck && Operation == TVersoFileOperation::foWrite &&
        AnsiUpperCase(FileName).ends_with(".DAT"))
      return TVersoFileFault{EIO, -1};
    return fault;
  }

private:
  std::atomic<bool> FCascade{false};
  std::atomic<bool> FStruck{false};
};

// The fault strikes after the first change: the data file's slot and
// header may already be on the disk when the index file refuses. The
// table must be as before, on the disk and for the next flush.
TEST_P(TsCursorRecordsFailing, AWriteThatFailsPartWayLeavesNothingBehind) {
  const auto [write, fault] = GetParam();
  TVersoCursor& c = Open();
  for (int nr = 1; nr <= 60; ++nr) Append(c, nr, nr % 5);
  const TTableImage before = DiskImage();
  TBytes current = GoTo(c, 30);
  TCascadingPlan plan;
  if (fault == 0) {  // the index file's first write
    plan.SetNameFilter(".idx");
    plan.FailAt(TVersoFileOperation::foWrite, 1, EIO);
  } else if (fault == 1) {  // the data file's first write
    plan.SetNameFilter(".dat");
    plan.FailAt(TVersoFileOperation::foWrite, 1, EIO);
  } else if (fault == 2) {  // a disk that fills up while the change goes out
    plan.SetNameFilter(".idx");
    plan.DiskFullAfter(0);
  } else if (fault == 3) {  // the index's first write, then the data file for good
    plan.SetNameFilter(".idx");
    plan.FailAt(TVersoFileOperation::foWrite, 1, EIO);
    plan.FailDataWritesAfterFirstFault();
  }
  std::uint16_t code = 0;
  {
    TFaultyFileScope scope(plan);
    TBytes row = Row(c, 1000, 3);
    code = ErrorCodeOf([&] {
      if (write == TWrite::Append) {
        c.AppendRecord(row.data(), true, true, false, false, false);
      } else if (write == TWrite::Modify) {
        ASSERT_EQ(c.GetCurrentRecord(current.data(), true), 0);
        c.ModifyRecord(row.data(), true, true, false);
      } else {
        c.DeleteRecord(current.data(), true);
      }
    });
  }
  EXPECT_NE(code, 0);
  EXPECT_GT(plan.FaultsInjected(), 0);
  if (fault >= 2)
    // The rollback's own failure is logged: the write's error is the one
    // the caller sees.
    logwatch::ExpectError("Zuruecksetzen eines fehlgeschlagenen Schreibens fehlgeschlagen");
  if (fault == 3) {
    // The data file could not be brought back: its header carries the
    // interrupted-write mark over the counters from before the write, so
    // whoever opens the table next builds the indexes again.
    const TVersoDataHeader stored = StoredDataHeader();
    EXPECT_TRUE(stored.IndexesPending);
    EXPECT_EQ(stored.RecordCount, before.RecordCount);
    EXPECT_EQ(stored.NextEndingRecord, before.NextEndingRecord);
  } else if (fault == 2) {
    // Even putting the old pages back failed: the index file may be half
    // written, so the next user builds the indexes again from the records.
    TTableImage after = DiskImage();
    EXPECT_EQ(after.DataUnits, before.DataUnits);
    EXPECT_EQ(after.RecordCount, before.RecordCount);
    EXPECT_EQ(after.NextEndingRecord, before.NextEndingRecord);
    EXPECT_EQ(after.LastRecordID, before.LastRecordID);
  } else {
    EXPECT_EQ(DiskImage(), before);
  }
  // A failed change leaves the edit open with its lock until cancelled.
  if (write == TWrite::Modify) c.CancelRecord();
  EXPECT_TRUE(c.TableManager()->LockedRecords().empty());
  // Every file was put back, here too, whichever of them refused.
  std::vector<std::int32_t> unchanged;
  for (int nr = 1; nr <= 60; ++nr) unchanged.push_back(nr);
  EXPECT_EQ(Walk(c), unchanged);
  // The next write of this cursor flushes only its own change.
  Append(c, 2000, 1);
  auto reader = NewCursor(false);
  reader->OpenCursor();
  std::vector<std::int32_t> expected = unchanged;
  expected.push_back(2000);
  EXPECT_EQ(Walk(*reader), expected);
  EXPECT_EQ(reader->RecordCount(), 61);
  reader->SetIndexName("ChipIndex");
  EXPECT_EQ(Walk(*reader).size(), 61u);
}

INSTANTIATE_TEST_SUITE_P(EveryWriteAndFault, TsCursorRecordsFailing,
                         ::testing::Combine(::testing::Values(TWrite::Append, TWrite::Modify,
                                                              TWrite::Delete),
                                            ::testing::Values(0, 1, 2, 3)));

// A key that is missing from the second index is found only after the
// primary index lost its key: the delete is undone as a whole.
TEST_F(TsCursorRecords, ADamagedIndexFoundLateUndoesTheWholeDelete) {
  TVersoCursor& c = Open();
  for (int nr = 1; nr <= 20; ++nr) Append(c, nr, nr);
  TBytes victim = GoTo(c, 7);
  {
    TVersoTableManager& table = *c.TableManager();
    TVersoIndexTree tree(table.Index(), 1, &c);
    TBytes key(table.GetIndexDefinition(1).KeySize);
    BuildRecordKey(table, table.GetIndexDefinition(1), 0, victim.data(), key.data());
    tree.DeleteIndexKey(key.data());
    table.FlushBuffers(false, true, true, false, false);
  }
  const TTableImage before = DiskImage();
  victim = GoTo(c, 7);
  EXPECT_EQ(ErrorCodeOf([&] { c.DeleteRecord(victim.data(), true); }), VERSO_INDEXCORRUPT);
  EXPECT_EQ(DiskImage(), before);
  EXPECT_EQ(c.TotalRecordCount(), 20);
  EXPECT_EQ(Walk(c).size(), 20u);
}

// --- Deleting --------------------------------------------------------------------------------------

TEST_F(TsCursorRecords, DeletingWithoutACurrentRecordRaises8709BeforeAnyLock) {
  TVersoCursor& c = Open();
  int triggers = 0;
  GetEngineHooks().OnTrigger = [&](std::uint8_t, TVersoSessionManager*, TVersoDatabaseManager*,
                                   TVersoCursor*, std::int32_t, std::uint8_t*,
                                   const std::uint8_t*) { ++triggers; };
  // Another session holds the table: any lock would wait and fail.
  TVersoSessionManager* other = StartSession(Engine);
  auto blocker = NewCursor(false, other->OpenDatabase("", Folder.Path(), false));
  blocker->OpenCursor();
  blocker->LockTable();
  blocker->TableManager()->WriteLockTable();
  TBytes buffer(c.RecordSize(), 0xAB);
  c.SetToBegin();
  EXPECT_EQ(ErrorCodeOf([&] { c.DeleteRecord(buffer.data(), true); }), VERSO_NOCURRREC);
  EXPECT_EQ(triggers, 0);
  EXPECT_EQ(buffer, TBytes(c.RecordSize(), 0));
  EXPECT_TRUE(c.TableManager()->LockedRecords().empty());
  blocker->TableManager()->WriteUnlockTable();
  blocker->UnlockTable();
}

// --- Changing ---------------------------------------------------------------------------------------

TEST_F(TsCursorRecords, AChangeMovesOnlyTheKeysThatChange) {
  TVersoCursor& c = Open();
  for (int nr = 1; nr <= 30; ++nr) Append(c, nr, nr % 3);
  TBytes record = GoTo(c, 12);
  TFaultyFilePlan plan;
  plan.SetNameFilter(".idx");
  {
    TFaultyFileScope scope(plan);
    ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
    SetName(c, record.data(), "Renamed");
    c.ModifyRecord(record.data(), true, true, false);
  }
  EXPECT_EQ(plan.Calls(TVersoFileOperation::foWrite), 0);
  EXPECT_TRUE(c.TableManager()->LockedRecords().empty());
  record = GoTo(c, 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()) +
                            c.FieldDefinition(NameField)->Offset + 1),
            "Renamed");
  ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
  SetInt(c, record.data(), NrField, 100);
  SetInt(c, record.data(), ChipField, 7);
  c.ModifyRecord(record.data(), true, true, false);
  std::vector<std::int32_t> expected;
  for (int nr = 1; nr <= 30; ++nr)
    if (nr != 12) expected.push_back(nr);
  expected.push_back(100);
  EXPECT_EQ(Walk(c), expected);
  c.SetIndexName("ChipIndex");
  EXPECT_EQ(Walk(c, ChipField).back(), 7);
  EXPECT_EQ(IntField(c, c.CurrentRecord()->Data(), NrField), 100);
}

TEST_F(TsCursorRecords, AChangeToAnExistingKeyIsRefused) {
  TVersoCursor& c = Open();
  for (int nr = 1; nr <= 5; ++nr) Append(c, nr, 0);
  const TTableImage before = DiskImage();
  TBytes record = GoTo(c, 2);
  ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
  SetInt(c, record.data(), NrField, 4);
  EXPECT_EQ(ErrorCodeOf([&] { c.ModifyRecord(record.data(), true, true, false); }), VERSO_KEYVIOL);
  c.CancelRecord();
  EXPECT_TRUE(c.TableManager()->LockedRecords().empty());
  EXPECT_EQ(DiskImage(), before);
}

// --- The change check between users -------------------------------------------------------------

enum class TOtherUser { CursorOfAnotherSession, AnotherProcess };

class TsCursorRecordsChanged
    : public TsCursorRecords,
      public ::testing::WithParamInterface<std::tuple<std::uint8_t, TOtherUser>> {
protected:
  // Nr 1 gets the chip 555 from another user.
  void ChangeElsewhere(TOtherUser Who) {
    const std::string folder = Folder.Path();
    auto change = [folder](TVersoSessionManager* S) {
      auto* db = S->OpenDatabase("", folder, false);
      TVersoCursor other(db);
      other.SetTableName("Punches");
      other.OpenCursor();
      TBytes record(other.RecordSize(), 0);
      other.SetToBegin();
      while (other.GetNextRecord(record.data()) == 0)
        if (IntField(other, record.data(), NrField) == 1) break;
      if (other.GetCurrentRecord(record.data(), true) != 0) return 1;
      SetInt(other, record.data(), ChipField, 555);
      other.ModifyRecord(record.data(), true, true, false);
      other.CloseCursor();
      return 0;
    };
    if (Who == TOtherUser::CursorOfAnotherSession) {
      ASSERT_EQ(change(StartSession(Engine)), 0);
      return;
    }
    TChildProcess child([&change] {
      GetVersoEngineManager().Initialize("verso.lck");
      return change(StartSession(GetVersoEngineManager()));
    });
    ASSERT_EQ(child.ExitCode(), 0);
  }
};

TEST_P(TsCursorRecordsChanged, AnEditOfARecordChangedElsewhereRaises8708) {
  const auto [protocol, who] = GetParam();
  Session->SetLockProtocol(protocol);
  TVersoCursor& c = Open();
  Append(c, 1, 10);
  Append(c, 2, 20);
  TBytes record = GoTo(c, 1);
  if (protocol == VersoLockPessimistic) {
    // The edit begins after the change: the lock's check finds it.
    ChangeElsewhere(who);
    EXPECT_EQ(ErrorCodeOf([&] { c.GetCurrentRecord(record.data(), true); }), VERSO_KEYORRECDELETED);
  } else {
    // The edit began before the change: the post finds it.
    ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
    ChangeElsewhere(who);
    SetName(c, record.data(), "Mine");
    EXPECT_EQ(ErrorCodeOf([&] { c.ModifyRecord(record.data(), true, true, false); }),
              VERSO_KEYORRECDELETED);
    c.CancelRecord();
  }
  EXPECT_TRUE(c.TableManager()->LockedRecords().empty());
  // The record read again can be edited.
  record = GoTo(c, 1);
  EXPECT_EQ(IntField(c, record.data(), ChipField), 555);
  ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
  SetName(c, record.data(), "Mine");
  c.ModifyRecord(record.data(), true, true, false);
  EXPECT_TRUE(c.TableManager()->LockedRecords().empty());
}

INSTANTIATE_TEST_SUITE_P(
    ProtocolsAndUsers, TsCursorRecordsChanged,
    ::testing::Combine(::testing::Values(VersoLockPessimistic, VersoLockOptimistic),
                       ::testing::Values(TOtherUser::CursorOfAnotherSession,
                                         TOtherUser::AnotherProcess)));

TEST_F(TsCursorRecords, APessimisticEditHoldsTheRecordAgainstOtherWriters) {
  TVersoCursor& c = Open();
  Append(c, 1, 10);
  TBytes record = GoTo(c, 1);
  ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
  EXPECT_TRUE(c.RecordIsLocked());
  auto other = NewCursor(false, StartSession(Engine)->OpenDatabase("", Folder.Path(), false));
  other->OpenCursor();
  TBytes theirs = GoTo(*other, 1);
  EXPECT_EQ(ErrorCodeOf([&] { other->GetCurrentRecord(theirs.data(), true); }), VERSO_RECLOCKFAILED);
  EXPECT_EQ(ErrorCodeOf([&] { other->DeleteRecord(theirs.data(), true); }), VERSO_RECLOCKFAILED);
  c.CancelRecord();
  EXPECT_FALSE(c.RecordIsLocked());
  theirs = GoTo(*other, 1);
  other->DeleteRecord(theirs.data(), true);
  EXPECT_EQ(other->TotalRecordCount(), 0);
}

TEST_F(TsCursorRecords, DeletingARecordChangedSinceItWasReadRaises8708) {
  TVersoCursor& c = Open();
  Append(c, 1, 10);
  TBytes stale = GoTo(c, 1);
  TBytes fresh = stale;
  ASSERT_EQ(c.GetCurrentRecord(fresh.data(), true), 0);
  SetInt(c, fresh.data(), ChipField, 11);
  c.ModifyRecord(fresh.data(), true, true, false);
  EXPECT_EQ(ErrorCodeOf([&] { c.DeleteRecord(stale.data(), true); }), VERSO_KEYORRECDELETED);
  EXPECT_EQ(c.TotalRecordCount(), 1);
  EXPECT_TRUE(c.TableManager()->LockedRecords().empty());
}

// --- Reading and stepping --------------------------------------------------------------------------

TEST_F(TsCursorRecords, SteppingPastTheEndsAnswersWithZeroedBuffers) {
  TVersoCursor& c = Open();
  TBytes record(c.RecordSize(), 0xEE);
  EXPECT_EQ(c.GetCurrentRecord(record.data(), false), VERSO_NOCURRREC);
  EXPECT_EQ(c.GetNextRecord(record.data()), VERSO_EOF);
  EXPECT_EQ(record, TBytes(c.RecordSize(), 0));
  for (int nr = 1; nr <= 3; ++nr) Append(c, nr, 0);
  c.SetToBegin();
  EXPECT_EQ(c.GetCurrentRecord(record.data(), false), VERSO_BOF);
  EXPECT_EQ(c.GetPriorRecord(record.data()), VERSO_BOF);
  std::vector<std::int32_t> forward;
  while (c.GetNextRecord(record.data()) == 0) forward.push_back(IntField(c, record.data(), NrField));
  EXPECT_EQ(forward, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(record, TBytes(c.RecordSize(), 0));
  std::vector<std::int32_t> backward;
  while (c.GetPriorRecord(record.data()) == 0)
    backward.push_back(IntField(c, record.data(), NrField));
  EXPECT_EQ(backward, (std::vector<std::int32_t>{3, 2, 1}));
  EXPECT_EQ(c.GetNextRecord(nullptr), 0);
  EXPECT_EQ(c.GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(IntField(c, record.data(), NrField), 1);
}

// --- Triggers and the error hook ---------------------------------------------------------------------

TEST_F(TsCursorRecords, TriggersFrameEachWriteUnlessSuppressed) {
  TVersoCursor& c = Open();
  std::vector<std::pair<int, std::int32_t>> calls;
  GetEngineHooks().OnTrigger = [&](std::uint8_t Type, TVersoSessionManager*,
                                   TVersoDatabaseManager*, TVersoCursor*, std::int32_t Number,
                                   std::uint8_t*, const std::uint8_t*) {
    calls.emplace_back(Type, Number);
  };
  Append(c, 1, 0);
  TBytes record = GoTo(c, 1);
  ASSERT_EQ(c.GetCurrentRecord(record.data(), true), 0);
  c.ModifyRecord(record.data(), true, true, false);
  record = GoTo(c, 1);
  c.DeleteRecord(record.data(), true);
  const std::vector<std::pair<int, std::int32_t>> expected = {{0, -1}, {1, 1}, {2, 1},
                                                               {3, 1},  {4, 1}, {5, 1}};
  EXPECT_EQ(calls, expected);
  calls.clear();
  c.SuppressTriggers = true;
  Append(c, 2, 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(TsCursorRecords, TheErrorHookDecidesHowAFailedWriteGoesOn) {
  struct TCase {
    std::uint8_t Response;
    bool Raises;
    bool Aborts;
    int Calls;
  };
  // Retry is bounded: the hook hears the first failure and each retry's.
  const TCase cases[] = {{VersoErrorFail, true, false, 1},
                         {VersoErrorAbort, false, true, 1},
                         {VersoErrorRetry, true, false, 4}};
  TVersoCursor& c = Open();
  Append(c, 1, 0);
  GetEngineHooks().ErrorRetryLimit = 3;
  for (const TCase& t : cases) {
    int calls = 0;
    GetEngineHooks().OnError = [&](std::uint8_t Type, TVersoSessionManager*,
                                   TVersoDatabaseManager*, TVersoCursor*, std::int32_t Number,
                                   std::uint8_t*, const std::exception&, std::uint8_t& Response) {
      EXPECT_EQ(Type, VersoInsertError);
      EXPECT_EQ(Number, -1);
      ++calls;
      Response = t.Response;
    };
    TBytes duplicate = Row(c, 1, 0);
    bool raised = false;
    bool aborted = false;
    try {
      c.AppendRecord(duplicate.data(), true, true, false, false, false);
    } catch (const EAbort&) {
      aborted = true;
    } catch (const EVersoEngineError& error) {
      raised = error.ErrorCode() == VERSO_KEYVIOL;
    }
    EXPECT_EQ(raised, t.Raises);
    EXPECT_EQ(aborted, t.Aborts);
    EXPECT_EQ(calls, t.Calls);
    EXPECT_EQ(c.TotalRecordCount(), 1);
  }
}

// A hook that repairs the cause lets the retry succeed.
TEST_F(TsCursorRecords, ARetryRunsTheWholeWriteAgain) {
  TVersoCursor& c = Open();
  Append(c, 1, 0);
  TBytes row = Row(c, 1, 0);
  GetEngineHooks().OnError = [&](std::uint8_t, TVersoSessionManager*, TVersoDatabaseManager*,
                                 TVersoCursor* Which, std::int32_t, std::uint8_t* Buffer,
                                 const std::exception&, std::uint8_t& Response) {
    SetInt(*Which, Buffer, NrField, 2);
    Response = VersoErrorRetry;
  };
  c.AppendRecord(row.data(), true, true, false, false, false);
  EXPECT_EQ(Walk(c), (std::vector<std::int32_t>{1, 2}));
}

// --- Exclusive cursors -------------------------------------------------------------------------------

TEST_F(TsCursorRecords, AnExclusiveCursorKeepsItsWritesUntilItFlushesOrCloses) {
  TVersoCursor& c = Open(true);
  TFaultyFilePlan plan;
  {
    TFaultyFileScope scope(plan);
    for (int nr = 1; nr <= 10; ++nr) Append(c, nr, 0);
  }
  EXPECT_EQ(plan.Calls(TVersoFileOperation::foWrite), 0);
  EXPECT_TRUE(c.TableManager()->LockedRecords().empty());
  c.CloseCursor();
  EXPECT_EQ(c.TableSize(), 0);
  TVersoCursor& again = Open();
  EXPECT_EQ(Walk(again).size(), 10u);
  EXPECT_GT(again.TableSize(), 0);
}

TEST_F(TsCursorRecords, AFailedWriteOfAnExclusiveCursorKeepsItsEarlierWrites) {
  TVersoCursor& c = Open(true);
  for (int nr = 1; nr <= 10; ++nr) Append(c, nr, 0);
  TBytes row = Row(c, 5, 0);
  EXPECT_EQ(ErrorCodeOf([&] { c.AppendRecord(row.data(), true, true, false, false, false); }),
            VERSO_KEYVIOL);
  TBytes victim = GoTo(c, 3);
  c.DeleteRecord(victim.data(), true);
  c.FlushBuffers(true, false, true, true, false);
  c.CloseCursor();
  TVersoCursor& again = Open();
  EXPECT_EQ(Walk(again), (std::vector<std::int32_t>{1, 2, 4, 5, 6, 7, 8, 9, 10}));
}

// --- Leaving a write ---------------------------------------------------------------------------------

enum class TUnlock { Record, Table };

class TsCursorRecordsUnlocking : public TsCursorRecords,
                                 public ::testing::WithParamInterface<TUnlock> {};

// The change is stored when the lock refuses to go: the caller must not
// take it for a failed write, but the lock stays booked as held and the
// log says so, since other users may wait on it.
TEST_P(TsCursorRecordsUnlocking, ALockThatStaysAfterAWriteIsLoggedAndTheWriteStands) {
  const TUnlock unlock = GetParam();
  TVersoCursor& c = Open();
  for (int nr = 1; nr <= 5; ++nr) Append(c, nr, nr);
  TBytes current = GoTo(c, 3);
  ASSERT_EQ(c.GetCurrentRecord(current.data(), true), 0);
  TBytes row = Row(c, 3, 33);
  TFaultyFilePlan plan;
  plan.SetNameFilter(unlock == TUnlock::Record ? ".dat" : ".lck");
  plan.FailAt(TVersoFileOperation::foUnlock, 1, EIO);
  logwatch::ExpectError(unlock == TUnlock::Record ? "Satzsperre nach dem Schreiben"
                                                  : "Schreibsperre der Tabelle");
  {
    TFaultyFileScope scope(plan);
    c.ModifyRecord(row.data(), true, true, false);
  }
  EXPECT_EQ(plan.FaultsInjected(), 1);
  if (unlock == TUnlock::Record)
    EXPECT_EQ(c.TableManager()->LockedRecords(), (std::vector<std::int32_t>{3}));
  else
    EXPECT_TRUE(c.TableManager()->HoldsWriteLock());
  c.CloseCursor();
  auto reader = NewCursor(false);
  reader->OpenCursor();
  reader->SetIndexName("ChipIndex");
  EXPECT_EQ(Walk(*reader), (std::vector<std::int32_t>{1, 2, 4, 5, 3}));
}

INSTANTIATE_TEST_SUITE_P(RecordAndTable, TsCursorRecordsUnlocking,
                         ::testing::Values(TUnlock::Record, TUnlock::Table));

// The range's count after this cursor's own write comes from a walk of the
// index; when that walk fails the write stands, and the next read builds
// the range (and any filter) anew instead of serving the count from before.
TEST_F(TsCursorRecords, AFailedRefreshAfterAWriteIsMadeUpByTheNextRead) {
  TVersoCursor& c = Open();
  for (int nr = 1; nr <= 1500; ++nr) Append(c, nr, nr % 5);
  TVersoEngineManager& engine = GetVersoEngineManager();
  const std::int32_t indexCache = engine.MaxIndexBufferSize;
  engine.MaxIndexBufferSize = 1;  // every page the walk needs comes from the disk
  c.FreeBuffers(true, false, false);
  c.SetRange(NrKey(10).data(), NrKey(5000).data());
  ASSERT_EQ(c.RecordCount(), 1491);
  TFaultyFilePlan plan;
  plan.SetNameFilter(".idx");
  plan.FailAfter(TVersoFileOperation::foRead, TVersoFileOperation::foWrite, EIO);
  {
    TFaultyFileScope scope(plan);
    Append(c, 4000, 3);
  }
  engine.MaxIndexBufferSize = indexCache;
  EXPECT_GT(plan.FaultsInjected(), 0);
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "nicht nachgefuehrt"));
  EXPECT_EQ(Walk(c).size(), 1492u);
  EXPECT_EQ(c.RecordCount(), 1492);
}

// A table lock whose check for another user's change, or the refresh that
// follows it, fails goes back at once: its caller never learns of it, and
// it would keep every other user out. The index header read in the check
// is the first read of the index file; the refresh walks the range's pages
// from the disk after it.
TEST_F(TsCursorRecords, ATableLockWhoseRefreshFailsIsGivenBack) {
  TVersoCursor& c = Open();
  for (int nr = 1; nr <= 1500; ++nr) Append(c, nr, nr % 5);
  TVersoEngineManager& engine = GetVersoEngineManager();
  const std::int32_t indexCache = engine.MaxIndexBufferSize;
  engine.MaxIndexBufferSize = 1;
  c.SetRange(NrKey(10).data(), NrKey(5000).data());
  ASSERT_EQ(c.RecordCount(), 1491);
  auto other = NewCursor(false, StartSession(Engine)->OpenDatabase("", Folder.Path(), false));
  other->OpenCursor();
  const struct {
    const char* Lock;
    std::int64_t FailingRead;
    std::function<void()> Take;
  } cases[] = {
      {"write lock, refresh", 2, [&] { Append(c, 4000, 3); }},
      {"write lock, check", 1, [&] { Append(c, 4001, 3); }},
      {"read lock, refresh", 2, [&] { c.Refresh(); }},
      {"read lock, check", 1, [&] { c.Refresh(); }},
  };
  std::int32_t nr = 3000;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.Lock);
    Append(*other, ++nr, 2);
    TFaultyFilePlan plan;
    plan.SetNameFilter(".idx");
    plan.FailFrom(TVersoFileOperation::foRead, each.FailingRead, EIO);
    {
      TFaultyFileScope scope(plan);
      EXPECT_NE(ErrorCodeOf(each.Take), 0);
    }
    EXPECT_GT(plan.FaultsInjected(), 0);
    EXPECT_TRUE(c.TableManager()->TableManagerLocks()->LockStates().Empty());
  }
  engine.MaxIndexBufferSize = indexCache;
}

TEST_F(TsCursorRecords, LockRecordOfZeroLocksTheCurrentRecord) {
  TVersoCursor& c = Open();
  Append(c, 1, 0);
  Append(c, 2, 0);
  GoTo(c, 2);
  c.LockRecord(0);
  EXPECT_EQ(c.TableManager()->LockedRecords(), (std::vector<std::int32_t>{2}));
  c.UnlockRecord(0);
  EXPECT_TRUE(c.TableManager()->LockedRecords().empty());
}

}  // namespace

}  // namespace cursor_records_test
