// The records' part of a repair run: one pass over the physical records
// checks each record's ID, status, booleans, hash and index keys, relinks
// the deleted ones into the free chain, hands each record's BLOB fields to
// the BLOB check and notes what the records hold of the counters.
#include <algorithm>

#include "platform/rtl/DiagnosticLog.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/CursorTextIndex.h"
#include "tablestore/cursor/IndexKeys.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/RepairRun.h"

void TCursorTableWork::TRepairRun::TRecordCheck::CheckRecords() {
  const std::int32_t used = Ctx.RecordsToWalk();
  for (std::int32_t number = 1; number <= used; ++number) {
    std::int32_t id = 0;
    try {
      CheckRecord(number, id);
    } catch (const std::exception& error) {
      if (TContext::IsFileFailure(error)) throw;
      // A damaged record: the finding goes to the repair log and the
      // walk checks the next record.
      Ctx.Valid = false;
      Ctx.IndexesValid = false;
      Ctx.Log(std::string("Unexpected error '") + error.what() + "' during " + Ctx.Doing() +
              " for physical record # " + TContext::RecordText(number, id) + ", continuing with " +
              Ctx.Doing());
    }
    Ctx.Step("Verifying record, index, and BLOB data", "Repairing record, index, and BLOB data",
             number, used);
  }
  if (!Ctx.Verify) Table.SetNextFreeRecordNumber(FFreeHead);
}

void TCursorTableWork::TRepairRun::TRecordCheck::CheckRecord(std::int32_t Number,
                                                             std::int32_t& ID) {
  TVersoRecordBuffer* record = nullptr;
  if (!Table.GetRecord(&C, Number, record) && !Table.GetRecord(&C, Number, record))
    C.RaiseError(VERSO_FILECORRUPT);
  try {
    ID = record->ID();
    if (IsPhantom(*record, Number)) DropPhantom(*record, Number);
    CheckRecordID(*record, Number, ID);
    if (Ctx.Recover && record->Status() == VersoRecordDeleted) Undelete(*record, Number);
    if (record->Status() == VersoRecordDeleted)
      LinkFree(*record, Number);
    else
      CheckLiveRecord(*record, Number, ID);
    Blobs.CheckBlobFields(*record, Number, ID);
    if (record->Status() != VersoRecordDeleted) CheckWordKeys(record->Data(), Number);
  } catch (...) {
    Table.PutRecord(record);
    throw;
  }
  Table.PutRecord(record);
}

void TCursorTableWork::TRepairRun::TRecordCheck::CheckRecordID(TVersoRecordBuffer& Record,
                                                               std::int32_t Number,
                                                               std::int32_t& ID) {
  if (ID > 0 && SeenIDs.insert(ID).second) {
    FHighestID = std::max(FHighestID, ID);
    return;
  }
  Ctx.Finding("Record ID " + std::to_string(ID) + " for physical record # " +
              std::to_string(Number) + " is invalid");
  if (Ctx.Verify) return;
  // The keys of every index end with the record ID: they follow it.
  Ctx.IndexesValid = false;
  ID = FreshRecordID();
  Table.Data().SetLastRecordID(ID);
  Record.SetID(ID);
  Record.SetDirty(true);
  SeenIDs.insert(ID);
  FHighestID = std::max(FHighestID, ID);
}

// The ID after every one given out or, when a damaged counter stands at
// its end, the lowest one no record met so far holds.
std::int32_t TCursorTableWork::TRepairRun::TRecordCheck::FreshRecordID() const {
  const std::int32_t last = std::max({Table.GetLastRecordID(), FHighestID, 0});
  if (last < TContext::HighestCounter) return last + 1;
  std::int32_t id = 1;
  while (SeenIDs.count(id) != 0) ++id;
  return id;
}

// Past the end the header counted, only a record that carries its own
// check is a row: anything else is what a torn write left there. Only
// repair walks there (verification has told of the count already).
bool TCursorTableWork::TRepairRun::TRecordCheck::IsPhantom(const TVersoRecordBuffer& Record,
                                                           std::int32_t Number) {
  return !Ctx.Verify && Number > CountedSlots && Record.Status() != VersoRecordDeleted &&
         C.CalcRecordHash(Record.Data()) != Record.Hash();
}

// The slot is freed and goes through the checks of every free slot, its
// ID among them.
void TCursorTableWork::TRepairRun::TRecordCheck::DropPhantom(TVersoRecordBuffer& Record,
                                                             std::int32_t Number) {
  Ctx.Finding("Physical record # " + std::to_string(Number) + " past the counted end is incomplete",
              ", record dropped");
  Record.SetStatus(VersoRecordDeleted);
}

void TCursorTableWork::TRepairRun::TRecordCheck::Undelete(TVersoRecordBuffer& Record,
                                                          std::int32_t Number) {
  Record.SetStatus(VersoRecordInUse);
  Record.SetOriginalNumber(Number);
  Record.SetDirty(!Ctx.Verify);
}

void TCursorTableWork::TRepairRun::TRecordCheck::LinkFree(TVersoRecordBuffer& Record,
                                                          std::int32_t Number) {
  FFreeRecords.insert(Number);
  if (Ctx.Verify) return;
  if (Record.NextFreeNumber() != FFreeHead) {
    Record.SetNextFreeNumber(FFreeHead);
    Record.SetDirty(true);
  }
  FFreeHead = Number;
}

void TCursorTableWork::TRepairRun::TRecordCheck::CheckLiveRecord(TVersoRecordBuffer& Record,
                                                                 std::int32_t Number,
                                                                 std::int32_t ID) {
  CheckStatus(Record, Number, ID);
  CheckBooleans(Record, Number, ID);
  // The same hash as the record path's, or every edit of a mended
  // record would be refused as changed by someone else.
  const TMD5Digest hash = C.CalcRecordHash(Record.Data());
  if (hash != Record.Hash()) {
    Ctx.Finding("Checksum for physical record # " + TContext::RecordText(Number, ID) +
                " is invalid and the data is most likely corrupted");
    if (!Ctx.Verify) {
      Record.SetHash(hash);
      Record.SetDirty(true);
    }
  }
  ++Ctx.Counted;
  if (Ctx.IndexesValid && !Ctx.Forced) CheckRecordKeys(Record.Data(), Number);
  NoteAutoInc(Record.Data());
}

// Reads take any status but "deleted" for a row, while optimising,
// altering and copying keep only status 0: a row with another status
// would be lost by the next of these. The tail of a text after its
// terminator and the record's padding may stay as they are: no reader
// or key looks at them, and the hash taken over them is mended anyway.
void TCursorTableWork::TRepairRun::TRecordCheck::CheckStatus(TVersoRecordBuffer& Record,
                                                             std::int32_t Number, std::int32_t ID) {
  if (Record.Status() == VersoRecordInUse) return;
  Ctx.Finding("Invalid status " + std::to_string(Record.Status()) + " for physical record # " +
              TContext::RecordText(Number, ID));
  if (!Ctx.Verify) Record.SetStatus(VersoRecordInUse);
}

// A boolean other than 0 or 1 reads as true, yet its key is its own
// value: a search for true misses the row. It becomes true; the key
// check that follows finds the old key and has the indexes rebuilt.
void TCursorTableWork::TRepairRun::TRecordCheck::CheckBooleans(TVersoRecordBuffer& Record,
                                                               std::int32_t Number,
                                                               std::int32_t ID) {
  for (const TVersoFieldDefinition& field : Table.Data().FieldDefinitions()) {
    std::uint8_t* value = Record.Data() + field.Offset + 1;
    if (field.DataType != vdtBoolean || Record.Data()[field.Offset] == 0 || GetWordLE(value) <= 1)
      continue;
    Ctx.Finding("Invalid boolean value for field " + field.FieldName + " in physical record # " +
                TContext::RecordText(Number, ID));
    if (Ctx.Verify) continue;
    PutWordLE(value, 1);
    Record.SetDirty(true);
  }
}

// Every index must hold the record's key with its number.
void TCursorTableWork::TRepairRun::TRecordCheck::CheckRecordKeys(const std::uint8_t* Record,
                                                                 std::int32_t Number) {
  for (std::int32_t position = 0; position <= Table.GetIndexCount(); ++position) {
    const TVersoIndexDefinition& definition = Table.GetIndexDefinition(position);
    const TVersoKeyComparison comparison = Ctx.KeyComparisonOf(position);
    TVersoIndexTree tree(Table.Index(), position, &C);
    tree.SetKeyComparison(&comparison);
    std::vector<std::uint8_t> key(definition.KeySize);
    BuildRecordKey(Table, definition, C.FLocaleID, Record, key.data());
    if (!tree.FindKeyRecord(key.data(), Number)) {
      Ctx.IndexesValid = false;
      return;
    }
  }
}

// Every word of the record must be in the word index with its number.
void TCursorTableWork::TRepairRun::TRecordCheck::CheckWordKeys(const std::uint8_t* Record,
                                                               std::int32_t Number) {
  if (!Ctx.IndexesValid || Ctx.Forced || FWordKeys < 0) return;
  try {
    if (!C.TextIndex().VerifyTextIndexWords(Record, Number, FWordKeys)) Ctx.IndexesValid = false;
  } catch (const std::exception& error) {
    if (TContext::IsFileFailure(error)) throw;
    // The word index cannot be asked: its words go unchecked from here.
    LogCaught(TLogLevel::Warning, "TRepairRun::CheckWordKeys", "Wortindex nicht pruefbar");
    FWordKeys = -1;
  }
}

void TCursorTableWork::TRepairRun::TRecordCheck::NoteAutoInc(const std::uint8_t* Record) {
  for (const TVersoFieldDefinition& field : Table.Data().FieldDefinitions())
    if (field.DataType == vdtInteger && field.SubType == VersoAutoIncSubType &&
        Record[field.Offset] != 0)
      FHighestAutoInc = std::max(FHighestAutoInc, GetInt32LE(Record + field.Offset + 1));
}
