// Rebuilt and repaired tables keep the record path's promises: a rebuilt
// record is numbered and hashed as an append numbers and hashes it, a
// record dropped for a taken key leaves its slot without its BLOB bytes, a
// repair that cannot write its indexes leaves them marked for the next
// open, verification asks for key counts only where an index keeps them,
// and a change that stores an auto-increment value moves the counter.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/tablestore/FaultyFile.h"
#include "tests/tablestore/FieldDefinition.h"
#include "tests/tablestore/FolderDatabase.h"
#include "tests/tablestore/LogLines.h"

namespace alteration_mends_test {

namespace {

using enginetest::Field;
using TBytes = std::vector<std::uint8_t>;

constexpr std::uint16_t NrField = 1;
constexpr std::uint16_t SeqField = 2;  // an integer; auto-increment where a test says so
constexpr std::uint16_t NoteField = 3;  // a BLOB
constexpr std::uint8_t AutoInc = 29;
constexpr std::int32_t Blank = -1;  // a null integer in the tests' rows

std::vector<TVersoFieldDefinition> RunFields(std::uint8_t SeqSubType) {
  return {Field(NrField, "Nr", 6), Field(SeqField, "Seq", 6, 0, SeqSubType),
          Field(NoteField, "Note", 3)};
}

TVersoIndexSlots PrimaryOnNr() {
  TVersoIndexSlots slots(VersoIndexSlotCount);
  slots[0].KeyFields[0] = NrField;
  return slots;
}

TBytes Bytes(std::size_t Count, std::uint8_t Value) { return TBytes(Count, Value); }

class TsAlterationMends : public TsFolderDatabase {
protected:
  static TVersoIndexDefinition UniqueSeqIndex() {
    TVersoIndexDefinition index;
    index.IndexName = "SeqIndex";
    index.KeyUnique = true;
    index.KeyFields[0] = SeqField;
    return index;
  }

  std::unique_ptr<TVersoCursor> Cursor(bool Open = true) {
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName("Runs");
    cursor->Exclusive = true;
    if (Open) cursor->OpenCursor();
    return cursor;
  }

  void Create(const std::vector<TVersoFieldDefinition>& Fields, TVersoIndexSlots Indexes,
              std::int32_t Secondary = 0, TVersoTableProperties Properties = {}) {
    auto cursor = Cursor(false);
    CreateTable(*cursor, Properties, true, Fields, Secondary, std::move(Indexes), false);
  }

  static void SetInt(TVersoCursor& C, std::uint8_t* Record, std::uint16_t Num,
                     std::int32_t Value) {
    if (Value == Blank) return;
    const TVersoFieldDefinition& field = *C.FieldDefinition(Num);
    Record[field.Offset] = 1;
    PutInt32LE(Record + field.Offset + 1, Value);
  }

  static std::int32_t IntOf(TVersoCursor& C, const std::uint8_t* Record, std::uint16_t Num) {
    const TVersoFieldDefinition& field = *C.FieldDefinition(Num);
    return Record[field.Offset] ? GetInt32LE(Record + field.Offset + 1) : Blank;
  }

  // The record number the row got.
  static std::int32_t Append(TVersoCursor& C, std::int32_t Nr, std::int32_t Seq,
                             const TBytes& Note = {}) {
    TBytes record(C.RecordSize(), 0);
    SetInt(C, record.data(), NrField, Nr);
    SetInt(C, record.data(), SeqField, Seq);
    if (!Note.empty()) {
      C.OpenBlob(NoteField, record.data(), BlobOpenReadWrite);
      C.PutBlob(NoteField, record.data(), false, static_cast<std::int32_t>(Note.size()),
                Note.data(), 0);
    }
    C.AppendRecord(record.data(), true, true, false, false, false);
    C.FreeAllBlobs(true);
    return TVersoCursor::GetRecordNo(record.data());
  }

  static TBytes NoteOf(TVersoCursor& C, std::uint8_t* Record) {
    const std::int32_t size = C.OpenBlob(NoteField, Record, BlobOpenRead);
    TBytes value(static_cast<std::size_t>(size));
    if (size > 0) C.GetBlob(NoteField, Record, false, size, value.data(), 0);
    C.FreeBlob(NoteField, Record);
    return value;
  }

  // Seq and the note's length by Nr, in primary order.
  std::map<std::int32_t, std::pair<std::int32_t, std::size_t>> Rows() {
    auto cursor = Cursor();
    std::map<std::int32_t, std::pair<std::int32_t, std::size_t>> rows;
    TBytes record(cursor->RecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0)
      rows[IntOf(*cursor, record.data(), NrField)] = {IntOf(*cursor, record.data(), SeqField),
                                                      NoteOf(*cursor, record.data()).size()};
    return rows;
  }

  // A verification or repair on a closed cursor; its log.
  bool Check(bool VerifyOnly, TLogLines& Lines, bool Force = false) {
    auto cursor = Cursor(false);
    cursor->OnLog = [&Lines](const std::string& Line) { Lines.push_back(Line); };
    return cursor->RepairTable(VerifyOnly, false, false, true, Force, false);
  }

  void ExpectVerifiesClean() {
    TLogLines lines;
    EXPECT_TRUE(Check(true, lines)) << Joined(lines);
    EXPECT_EQ(lines.size(), 2u) << Joined(lines);
  }

  bool MarkStored() {
    auto cursor = Cursor(false);
    cursor->Repairing = true;  // opens without acting on the mark
    cursor->OpenCursor();
    const bool pending = cursor->TableManager()->Data().IndexesPending();
    cursor->CloseCursor();
    return pending;
  }
};

// --- Alteration ---------------------------------------------------------------------------------

TEST_F(TsAlterationMends, AFieldTurnedAutoIncrementIsNumberedPastEveryCopiedValue) {
  Create(RunFields(0), PrimaryOnNr());
  {
    auto cursor = Cursor();
    // The blank row comes first: its number must not be one a later row brings.
    for (const auto& [nr, seq] : std::vector<std::pair<int, int>>{{1, Blank}, {2, 1}, {3, Blank}})
      Append(*cursor, nr, seq);
  }
  auto alter = Cursor(false);
  AlterTable(*alter, {}, true, false, false, RunFields(AutoInc), 0, PrimaryOnNr());
  {
    auto cursor = Cursor();
    EXPECT_EQ(cursor->TableManager()->GetLastAutoIncID(), 3);
    Append(*cursor, 4, Blank);
  }
  const std::map<std::int32_t, std::pair<std::int32_t, std::size_t>> expected = {
      {1, {2, 0}}, {2, {1, 0}}, {3, {3, 0}}, {4, {4, 0}}};
  EXPECT_EQ(Rows(), expected);
  ExpectVerifiesClean();
}

TEST_F(TsAlterationMends, RecordsOfATableWithBlobsVerifyAfterAFieldIsAdded) {
  Create(RunFields(0), PrimaryOnNr());
  {
    auto cursor = Cursor();
    Append(*cursor, 1, 10, Bytes(700, 'a'));
    Append(*cursor, 2, 20);
    Append(*cursor, 3, 30, Bytes(5, 'c'));
  }
  std::vector<TVersoFieldDefinition> fields = RunFields(0);
  fields.push_back(Field(9, "Extra", 6));
  auto alter = Cursor(false);
  AlterTable(*alter, {}, true, false, false, fields, 0, PrimaryOnNr());
  const std::map<std::int32_t, std::pair<std::int32_t, std::size_t>> expected = {
      {1, {10, 700}}, {2, {20, 0}}, {3, {30, 5}}};
  EXPECT_EQ(Rows(), expected);
  ExpectVerifiesClean();
}

// --- Dropped records and their BLOBs ------------------------------------------------------------

class TsDroppedRecords : public TsAlterationMends {
public:
  // Each leaves record 2 (Nr 2, the 700-byte note) dropped for its taken Seq.
  void ByIndexBuild() {
    Create(RunFields(0), PrimaryOnNr());
    auto cursor = Cursor();
    Append(*cursor, 1, 10, Bytes(3, 'k'));
    Append(*cursor, 2, 10, Bytes(700, 'x'));
    const TVersoIndexDefinition index = UniqueSeqIndex();
    cursor->AddSecondaryIndex(&index, true, false, false);
  }

  void ByRepair() {
    TVersoIndexSlots slots = PrimaryOnNr();
    slots[1] = UniqueSeqIndex();
    Create(RunFields(0), slots, 1);
    auto cursor = Cursor();
    Append(*cursor, 1, 10, Bytes(3, 'k'));
    Append(*cursor, 2, 20, Bytes(700, 'x'));
    // Record 2 takes Seq 10 behind the index's back, with a sound hash.
    TVersoRecordBuffer* record = nullptr;
    ASSERT_TRUE(cursor->GetRecordBuffer(2, record));
    PutInt32LE(record->Data() + cursor->FieldDefinition(SeqField)->Offset + 1, 10);
    record->SetHash(cursor->CalcRecordHash(record->Data()));
    record->SetDirty(true);
    cursor->PutRecordBuffer(record);
    cursor->CloseCursor();
    TLogLines lines;
    EXPECT_FALSE(Check(false, lines));
    EXPECT_TRUE(HasLine(lines, "the record was moved to the table Runs_Lost")) << Joined(lines);
  }
};

TEST_F(TsDroppedRecords, ARowInTheFreedSlotShowsNoneOfTheDroppedRowsBytes) {
  const std::vector<std::pair<const char*, void (TsDroppedRecords::*)()>> cases = {
      {"index build", &TsDroppedRecords::ByIndexBuild}, {"repair", &TsDroppedRecords::ByRepair}};
  for (const auto& [name, drop] : cases) {
    SCOPED_TRACE(name);
    (this->*drop)();
    {
      auto cursor = Cursor();
      // The freed slot holds what a delete leaves: its note cut to nothing.
      TBytes freed(cursor->RecordSize());
      ASSERT_TRUE(cursor->ReadRecordInto(2, freed.data()));
      EXPECT_EQ(NoteOf(*cursor, freed.data()).size(), 0u);
      EXPECT_EQ(Append(*cursor, 3, 30), 2);  // the dropped row's slot
    }
    const std::map<std::int32_t, std::pair<std::int32_t, std::size_t>> expected = {
        {1, {10, 3}}, {3, {30, 0}}};
    EXPECT_EQ(Rows(), expected);
    ExpectVerifiesClean();
    Db->DeleteTable("Runs");
  }
}

TEST_F(TsAlterationMends, ANullBlobFieldOpensEmptyWhateverChainItNames) {
  Create(RunFields(0), PrimaryOnNr());
  auto cursor = Cursor();
  Append(*cursor, 1, 10, Bytes(700, 'x'));
  Append(*cursor, 2, 20);
  TBytes full(cursor->RecordSize());
  TBytes blank(cursor->RecordSize());
  ASSERT_TRUE(cursor->ReadRecordInto(1, full.data()));
  ASSERT_TRUE(cursor->ReadRecordInto(2, blank.data()));
  // The blank row's field names the first row's chain but has no value.
  const std::uint16_t offset = cursor->FieldDefinition(NoteField)->Offset;
  std::copy_n(full.begin() + offset + 1, 8, blank.begin() + offset + 1);
  ASSERT_EQ(blank[offset], 0);
  EXPECT_EQ(NoteOf(*cursor, blank.data()).size(), 0u);
  EXPECT_EQ(NoteOf(*cursor, full.data()).size(), 700u);
}

// --- Repair whose index writes fail -------------------------------------------------------------

TEST_F(TsAlterationMends, ARepairWhoseIndexWritesFailLeavesTheInterruptedWriteMark) {
  TVersoIndexSlots slots = PrimaryOnNr();
  slots[1] = UniqueSeqIndex();
  Create(RunFields(0), slots, 1);
  {
    auto cursor = Cursor();
    for (std::int32_t nr = 1; nr <= 5; ++nr) Append(*cursor, nr, nr * 10);
    // A writer died between its index pages and the header clearing the mark.
    cursor->FlushBuffers(true, false, false, true, false);
    cursor->TableManager()->Data().SetIndexesPending(true);
  }
  ASSERT_TRUE(MarkStored());
  {
    TFaultyFilePlan plan;
    plan.SetNameFilter(".idx");
    plan.FailFrom(TVersoFileOperation::foWrite, 1, EIO);
    TFaultyFileScope scope(plan);
    TLogLines lines;
    // The rebuild's own error goes to the caller; the close after it
    // writes nothing of the half-built indexes.
    EXPECT_ANY_THROW(Check(false, lines));
    EXPECT_GT(plan.FaultsInjected(), 0);
  }
  EXPECT_TRUE(MarkStored());
  // The next open builds the indexes again and clears the mark.
  { auto cursor = Cursor(); }
  EXPECT_FALSE(MarkStored());
  ExpectVerifiesClean();
}

// --- Verification of indexes without key statistics --------------------------------------------

TEST_F(TsAlterationMends, AMultiPageIndexWithoutKeyStatisticsVerifiesAndStaysValidAfterRepair) {
  std::vector<TVersoFieldDefinition> fields = {Field(NrField, "Nr", 6),
                                               Field(2, "Name", 1, 200)};
  TVersoIndexSlots slots = PrimaryOnNr();
  slots[1].IndexName = "NameIndex";
  slots[1].KeyFields[0] = 2;
  slots[1].NoKeyStatistics = true;
  TVersoTableProperties properties;
  properties.IndexPageSize = 1024;  // four names a page: the index needs several levels
  Create(fields, slots, 1, properties);
  {
    auto cursor = Cursor();
    for (std::int32_t nr = 1; nr <= 60; ++nr) {
      TBytes record(cursor->RecordSize(), 0);
      SetInt(*cursor, record.data(), NrField, nr);
      const TVersoFieldDefinition& name = *cursor->FieldDefinition(2);
      record[name.Offset] = 1;
      const std::string text = "Runner " + std::to_string(1000 - nr);
      std::copy(text.begin(), text.end(), record.begin() + name.Offset + 1);
      cursor->AppendRecord(record.data(), true, true, false, false, false);
    }
  }
  ExpectVerifiesClean();
  TLogLines lines;
  EXPECT_TRUE(Check(false, lines)) << Joined(lines);
  ExpectVerifiesClean();
}

// --- Changes of auto-increment values -----------------------------------------------------------

TEST_F(TsAlterationMends, AChangeStoringAValueAboveTheCounterMovesTheCounter) {
  Create(RunFields(AutoInc), PrimaryOnNr());
  auto cursor = Cursor();
  Append(*cursor, 1, Blank);
  Append(*cursor, 2, Blank);
  TBytes record(cursor->RecordSize());
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  cursor->GetCurrentRecord(record.data(), true);
  SetInt(*cursor, record.data(), SeqField, 50);
  cursor->ModifyRecord(record.data(), true, true, false);
  EXPECT_EQ(cursor->TableManager()->GetLastAutoIncID(), 50);
  Append(*cursor, 3, Blank);
  cursor->CloseCursor();
  const std::map<std::int32_t, std::pair<std::int32_t, std::size_t>> expected = {
      {1, {50, 0}}, {2, {2, 0}}, {3, {51, 0}}};
  EXPECT_EQ(Rows(), expected);
  ExpectVerifiesClean();
}

}  // namespace

}  // namespace alteration_mends_test
