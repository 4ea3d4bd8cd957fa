// The cursor's record road: appending, changing and deleting one record
// with all its index keys, the edit that begins with GetCurrentRecord, and
// stepping through the records.
//
// A write runs under the table's write lock (inside a transaction only the
// change check) and, for the record it touches, the record lock. Every
// check that can fail on the caller's data (unique keys, validity, the
// hash comparison that detects another user's change) runs before the
// first change. From the first change to the end of the flush the table's
// files keep an undo of every unit touched: a failure there (a damaged
// index found late, a full disk, an I/O error) puts the units and headers
// back, in the cache and on the disk, so that a write happens whole or
// not at all and nothing half-written waits for a later flush.
#include <cassert>
#include <cstring>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/CursorBlobs.h"
#include "tablestore/cursor/CursorTextIndex.h"
#include "tablestore/cursor/Filter.h"
#include "tablestore/cursor/IndexKeys.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/EngineHooks.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"

namespace {

constexpr std::int32_t NewRecordNumber = -1;

// A change may store an auto-increment value above the table's counter;
// the counter follows it, so that no later append hands that value out
// again. A change numbers no blank field itself.
void KeepAutoIncCounterAbove(TVersoTableManager& Table, const std::uint8_t* Record) {
  const std::int32_t count = Table.GetFieldCount();
  for (std::int32_t i = 1; i <= count; ++i) {
    const TVersoFieldDefinition& field = *Table.GetFieldDefinitionByPos(i);
    if (!IsAutoIncField(field) || Record[field.Offset] == 0)
      continue;
    const std::int32_t stored = GetInt32LE(Record + field.Offset + 1);
    if (stored > Table.GetLastAutoIncID()) Table.SetLastAutoIncID(stored);
  }
}

// One index of the table while a write maintains its keys: the keys are
// built and compared the way the index orders them.
class TIndexKeys {
public:
  TIndexKeys(TVersoTableManager& Table, std::uint8_t Position,
             const std::vector<TVersoFieldDefinition>& Fields, std::uint32_t LocaleID,
             TVersoCursorBase* Cursor)
      : FTable(Table),
        FDefinition(Table.GetIndexDefinition(Position)),
        FLocaleID(LocaleID),
        FComparison(FDefinition, Fields, LocaleID, false),
        FTree(Table.Index(), Position, Cursor),
        FKey(FDefinition.KeySize),
        FOldKey(FDefinition.KeySize) {
    FTree.SetKeyComparison(&FComparison);
  }

  bool Defined() const { return FDefinition.KeySize != 0; }
  bool Unique() const { return FDefinition.KeyUnique; }
  TVersoIndexTree& Tree() { return FTree; }

  const std::uint8_t* Key(const std::uint8_t* Record) { return Build(Record, FKey); }
  const std::uint8_t* OldKey(const std::uint8_t* Record) { return Build(Record, FOldKey); }
  bool KeysDiffer() const {
    return FComparison.Compare(FKey.data(), FOldKey.data(), FDefinition.KeySize) != 0;
  }

private:
  const std::uint8_t* Build(const std::uint8_t* Record, std::vector<std::uint8_t>& Into) {
    BuildRecordKey(FTable, FDefinition, FLocaleID, Record, Into.data());
    return Into.data();
  }

  TVersoTableManager& FTable;
  TVersoIndexDefinition FDefinition;
  std::uint32_t FLocaleID;
  TVersoKeyComparison FComparison;
  TVersoIndexTree FTree;
  std::vector<std::uint8_t> FKey;
  std::vector<std::uint8_t> FOldKey;
};

// Runs Step with the keys of every defined index of the table, primary
// first; the field definitions are taken once for all of them.
template <class TStep>
void ForEachIndex(TVersoTableManager& Table, std::int32_t IndexCount, std::uint32_t LocaleID,
                  TVersoCursorBase* Cursor, TStep Step) {
  const std::vector<TVersoFieldDefinition>& fields = Table.Data().FieldDefinitions();
  for (std::int32_t pos = 0; pos <= IndexCount; ++pos) {
    TIndexKeys keys(Table, static_cast<std::uint8_t>(pos), fields, LocaleID, Cursor);
    if (keys.Defined()) Step(keys);
  }
}

// Gives a record slot back to the cache on every exit.
class TSlotUse {
public:
  explicit TSlotUse(TVersoCursor& Cursor) : FCursor(Cursor) {}
  ~TSlotUse() { Release(); }
  TSlotUse(const TSlotUse&) = delete;
  TSlotUse& operator=(const TSlotUse&) = delete;
  TVersoRecordBuffer*& Slot() { return FSlot; }
  void Release() {
    if (FSlot) FCursor.PutRecordBuffer(FSlot);
    FSlot = nullptr;
  }

private:
  TVersoCursor& FCursor;
  TVersoRecordBuffer* FSlot = nullptr;
};

}  // namespace

// What one write holds and must give back when it ends.
struct TCursorRecords::TRecordWrite {
  std::uint8_t* CallerBuffer = nullptr;
  bool RefreshFilter = false;
  bool Finished = false;  // every step done
  bool Deleting = false;
  bool Modifying = false;
  bool WriteLocked = false;
  std::int32_t LockedRecord = 0;
  std::int32_t RecordNumber = 0;
  std::uint8_t SavedIndexPos = 0;
  // Where an append's key went in the index the cursor moves by.
  TVersoKeyPlace AppendedPlace;
  std::int32_t PlaceIndexPos = -1;
};

// --- The frame of the three writers ---------------------------------------------------------------

void TCursorRecords::RunRecordWrite(std::uint8_t ErrorType, std::int32_t RecordNumber,
                                    std::uint8_t* RecordBuffer,
                                    const std::function<void()>& Body) {
  const auto body = [&] {
    try {
      Body();
    } catch (const EVersoIndexRestart&) {
      // Under the write lock nobody else changes the index: a restart here
      // is a damaged index.
      RaiseError(VERSO_INDEXCORRUPT);
    }
  };
  if (SuppressTriggers) {
    body();
    return;
  }
  if (!GetEngineHooks().RunWithErrorHook(ErrorType, SessionManager(), FDatabaseManager,
                                         &Self(), RecordNumber, RecordBuffer, body))
    Abort();
}

void TCursorRecords::CallTrigger(std::uint8_t TriggerType, std::int32_t RecordNumber,
                                 std::uint8_t* RecordBuffer, const std::uint8_t* OldRecordBuffer) {
  if (SuppressTriggers) return;
  GetEngineHooks().Trigger(TriggerType, SessionManager(), FDatabaseManager, &Self(),
                           RecordNumber, RecordBuffer, OldRecordBuffer);
}

bool TCursorRecords::OptimisticLocking() const {
  const TVersoSessionManager* session = SessionManager();
  return session && session->LockProtocol() == VersoLockOptimistic;
}

void TCursorRecords::ClearRecordObject(TVersoRecordBuffer& Record) {
  std::memset(Record.Data(), 0, static_cast<std::size_t>(FRecordSize));
  Record.SetNumber(0);
}

// The first change of a write: from here the files keep their undo.
void TCursorRecords::BeginRecordChange() { FTableManager->BeginWriteUndo(); }

// The last step of a write: the change goes to the files (a shared table
// at once, so that other users see it), then the undo is dropped.
void TCursorRecords::EndRecordChange(bool ForceIndexHeader, bool ForceBlobHeader) {
  FlushBuffers(false, false, true, ForceIndexHeader, ForceBlobHeader);
  FTableManager->EndWriteUndo();
  FBlobs->FinishRecordBlobs();
}

// Puts back what the failed write changed; a shared table gets the old
// content written at once. When even that fails, the restored units stay
// queued for the next flush: the half-written change never goes out. The
// write's own error is the one the caller reports, so this failure is
// logged: the files may hold part of the change until that flush. A change
// over several units went out behind the interrupted-write mark, which
// stays on the disk, so whoever writes next builds the indexes again.
void TCursorRecords::RollbackRecordChange() noexcept {
  FBlobs->RestoreRecordBlobs();
  if (!FTableManager || !FTableManager->WriteUndoActive()) return;
  try {
    FTableManager->RollbackWriteUndo();
    if (!Exclusive && !InTransaction())
      FTableManager->FlushBuffers(false, true, true, FTableManager->HasBlobFields(), false);
    SynchLastUpdateStamps();
  } catch (...) {
    LogCaught(TLogLevel::Error, "TVersoCursor::RollbackRecordChange",
              "Zuruecksetzen eines fehlgeschlagenen Schreibens fehlgeschlagen");
  }
}

// Leaving a write, after success or failure: the index is restored, the
// range and filters follow the change, the record lock and the write lock
// are released. A failure here must not hide the write's own outcome.
void TCursorRecords::FinishRecordWrite(TRecordWrite& Write) noexcept {
  // A write that went through has flushed its change and dropped the undo:
  // one left open would put this change back at the next write's failure.
  assert(!(Write.Finished && FTableManager && FTableManager->WriteUndoActive()) &&
         "a finished write left its undo open");
  FIndexPos = Write.SavedIndexPos;
  // What the filters' conditions kept of the table is out of date; an
  // active filter's own records follow a finished write below.
  for (TVersoFilter* filter : FFilters) {
    if (Write.Finished && Write.RefreshFilter && filter->IsActive)
      filter->DropConditionRecords();
    else
      filter->Reset();
  }
  RefreshAfterWrite(Write);
  ReleaseAfterWrite(Write);
  ClearRecordObject(*FLastRecord);
}

// The write stands whatever happens here; only this cursor's view of it
// can fall behind. Then every record the filters and the range kept is
// suspect, so all of it is dropped and rebuilt by the next read or write.
void TCursorRecords::RefreshAfterWrite(TRecordWrite& Write) noexcept {
  if (!Write.RefreshFilter) return;
  try {
    if (Write.Deleting)
      RefreshRangeAndFilterDelete(Write.RecordNumber, Write.CallerBuffer);
    else
      RefreshRangeAndFilterUpdate(FCurrentRecord->Number(), FCurrentRecord->Data(),
                                  FLastRecord->Data());
    // After an append the search for its key may start where the insert
    // put it instead of descending the index once more.
    const bool hinted = Write.Finished && Write.AppendedPlace.Page != 0 && FIndexTree &&
                        FIndexTree->IndexPos() == Write.PlaceIndexPos;
    if (hinted) FIndexTree->SetSearchHint(Write.AppendedPlace);
    TScopeExit forgetHint([&] { if (FIndexTree) FIndexTree->ClearSearchHint(); },
                          "TVersoCursor::RefreshAfterWrite");
    RepositionCurrentRecord();
  } catch (...) {
    ResetActiveFilters();
    FRefreshOwed = true;
    LogCaught(TLogLevel::Warning, "TVersoCursor::FinishRecordWrite",
              "Bereich und Filter nach dem Schreiben nicht nachgefuehrt; sie werden neu aufgebaut");
  }
}

// A lock that cannot be given back is not raised: the caller would take a
// written record for a failed write and write it again. The table manager
// keeps such a lock booked as held (closing the cursor tries again), and
// the log names it, since another user may now wait on it.
void TCursorRecords::ReleaseAfterWrite(TRecordWrite& Write) noexcept {
  try {
    if (Write.LockedRecord != 0) UnlockRecord(Write.LockedRecord);
  } catch (...) {
    LogCaught(TLogLevel::Error, "TVersoCursor::FinishRecordWrite",
              "Satzsperre nach dem Schreiben nicht freigegeben");
  }
  try {
    if (Write.Modifying && !SuppressTriggers) FBlobs->ReleaseRecordBlobs(FLastRecord->Data());
  } catch (...) {
    // Only an in-memory copy of the old record's BLOBs stays open; closing the cursor frees it.
    LogCaught(TLogLevel::Warning, "TVersoCursor::FinishRecordWrite",
              "BLOB-Kopie des alten Satzes nicht freigegeben");
  }
  try {
    if (Write.WriteLocked) WriteUnlockTable();
  } catch (...) {
    LogCaught(TLogLevel::Error, "TVersoCursor::FinishRecordWrite",
              "Schreibsperre der Tabelle nach dem Schreiben nicht freigegeben");
  }
}

// --- Keys -----------------------------------------------------------------------------------------

// 9729 when a unique index already holds the record's key (for a change:
// only when the key changes).
void TCursorRecords::CheckUniqueKeys(const std::uint8_t* NewRecord, const std::uint8_t* OldRecord) {
  ForEachIndex(*FTableManager, IndexCount(), FLocaleID, this, [&](TIndexKeys& keys) {
    if (!keys.Unique()) return;
    const std::uint8_t* key = keys.Key(NewRecord);
    if (OldRecord) {
      keys.OldKey(OldRecord);
      if (!keys.KeysDiffer()) return;
    }
    if (keys.Tree().IndexKeyExists(key)) keys.Tree().RaiseKeyViolation();
  });
}

// The index the cursor moves by tells where its key went.
void TCursorRecords::InsertRecordKeys(TRecordWrite& Write, const std::uint8_t* Record) {
  ForEachIndex(*FTableManager, IndexCount(), FLocaleID, this, [&](TIndexKeys& keys) {
    TVersoIndexTree& tree = keys.Tree();
    const bool moving = FIndexTree && tree.IndexPos() == FIndexTree->IndexPos();
    tree.InsertIndexKey(keys.Key(Record), Write.RecordNumber,
                        moving ? &Write.AppendedPlace : nullptr);
    if (moving) Write.PlaceIndexPos = tree.IndexPos();
  });
}

bool TCursorRecords::ReplaceRecordKeys(const std::uint8_t* NewRecord, const std::uint8_t* OldRecord,
                                       std::int32_t Number) {
  bool changed = false;
  ForEachIndex(*FTableManager, IndexCount(), FLocaleID, this, [&](TIndexKeys& keys) {
    const std::uint8_t* key = keys.Key(NewRecord);
    const std::uint8_t* oldKey = keys.OldKey(OldRecord);
    if (!keys.KeysDiffer()) return;
    keys.Tree().ReplaceIndexKey(oldKey, key, Number);
    changed = true;
  });
  return changed;
}

// A key that is not there is a damaged index (8965).
void TCursorRecords::DeleteRecordKeys(const std::uint8_t* Record) {
  ForEachIndex(*FTableManager, IndexCount(), FLocaleID, this,
               [&](TIndexKeys& keys) { keys.Tree().DeleteIndexKey(keys.Key(Record)); });
}

// --- Append -----------------------------------------------------------------------------------------

void TCursorRecords::AppendRecord(std::uint8_t* RecordBuffer, bool RefreshFilter,
                                  bool SetRecordHash, bool SkipKeyChecks, bool SkipAutoInc,
                                  bool CopyRecordNo) {
  CheckNotReadOnly();
  RunRecordWrite(VersoInsertError, NewRecordNumber, RecordBuffer, [&] {
    AppendBody(RecordBuffer, RefreshFilter, SetRecordHash, SkipKeyChecks, SkipAutoInc,
               CopyRecordNo);
  });
}

// Runs the steps of a write under the table's write lock (in a transaction:
// after its check for others' changes) and leaves the write on every way
// out; a failure first puts back what the steps changed.
void TCursorRecords::UnderWriteLock(TRecordWrite& Write, const std::function<void()>& Steps) {
  try {
    if (InTransaction()) {
      CheckForChanges();
    } else {
      WriteLockTable();
      Write.WriteLocked = true;
    }
    if (FRefreshOwed) ForceRefresh();
    Steps();
    Write.Finished = true;
  } catch (...) {
    RollbackRecordChange();
    FinishRecordWrite(Write);
    throw;
  }
  FinishRecordWrite(Write);
}

void TCursorRecords::AppendBody(std::uint8_t* RecordBuffer, bool RefreshFilter, bool SetRecordHash,
                                bool SkipKeyChecks, bool SkipAutoInc, bool CopyRecordNo) {
  ClearRecordObject(*FLastRecord);
  CallTrigger(VersoBeforeInsertTrigger, NewRecordNumber, RecordBuffer, FLastRecord->Data());
  TRecordWrite write;
  write.CallerBuffer = RecordBuffer;
  write.RefreshFilter = RefreshFilter;
  write.SavedIndexPos = FIndexPos;
  UnderWriteLock(write, [&] {
    const std::int32_t number = NextFreeRecordNumber();
    FLastRecord->SetNumber(number);
    // A slot past the last record is seen by no other process before the
    // write lock goes: it needs no record lock of its own.
    if (!write.WriteLocked || number <= FTableManager->GetPhysicalRecordsUsed()) {
      LockRecord(number);
      if (!Exclusive && !MarkedReadOnly()) write.LockedRecord = number;
    }
    write.RecordNumber = number;
    std::memcpy(FScratchRecord->Data(), RecordBuffer, FRecordSize);
    FScratchRecord->SetNumber(number);
    if (!CopyRecordNo) PutRecordNo(FScratchRecord->Data(), 0);
    WriteAppendedRecord(write, SetRecordHash, SkipKeyChecks, SkipAutoInc);
  });
}

void TCursorRecords::WriteAppendedRecord(TRecordWrite& Write, bool SetRecordHash,
                                         bool SkipKeyChecks, bool SkipAutoInc) {
  std::uint8_t* scratch = FScratchRecord->Data();
  if (FFields.HasAutoIncFields() && !SkipAutoInc) SetAutoIncFields(scratch, false);
  if (FFields.HasValidityChecks()) CheckRecordValidity(scratch);
  SetRecordID(scratch, false);
  if (SetRecordHash) PutRecordHash(scratch, CalcRecordHash(scratch));
  if (!SkipKeyChecks) CheckUniqueKeys(scratch, nullptr);

  BeginRecordChange();
  TSlotUse use(Self());
  if (!AllocateRecord(use.Slot())) RaiseError(VERSO_FILECORRUPT);
  TVersoRecordBuffer& slot = *use.Slot();
  if (slot.Number() != Write.RecordNumber) RaiseError(VERSO_FILECORRUPT);
  FBlobs->BindRecordBlobs(scratch, slot.Data());
  std::memcpy(slot.Data(), scratch, FRecordSize);
  if (CachedUpdates) slot.SetStatus(VersoRecordCachedUpdate);
  slot.SetDirty(true);
  FTableManager->IncRecordCount();
  if (FFields.HasAutoIncFields()) SetAutoIncFields(slot.Data(), true);
  SetRecordID(slot.Data(), true);
  InsertRecordKeys(Write, slot.Data());
  FTextIndex->AddTextIndexWords(slot.Data(), Write.RecordNumber);
  const bool blobsWritten = FBlobs->WriteRecordBlobs(slot.Data());
  std::memcpy(scratch, slot.Data(), FRecordSize);
  use.Release();
  EndRecordChange(true, blobsWritten);

  // The cursor stands on the new record only once it is written.
  std::memcpy(FCurrentRecord->Data(), scratch, FRecordSize);
  FCurrentRecord->SetNumber(Write.RecordNumber);
  FCurRecordNumber = Write.RecordNumber;
  PutRecordNo(Write.CallerBuffer, Write.RecordNumber);
  CallTrigger(VersoAfterInsertTrigger, Write.RecordNumber, FCurrentRecord->Data(),
              FLastRecord->Data());
}

// --- Modify -----------------------------------------------------------------------------------------

void TCursorRecords::ModifyRecord(std::uint8_t* RecordBuffer, bool UnlockIt, bool RefreshFilter,
                                  bool SkipKeyChecks) {
  CheckNotReadOnly();
  RunRecordWrite(VersoUpdateError, FCurRecordNumber, RecordBuffer,
                 [&] { ModifyBody(RecordBuffer, UnlockIt, RefreshFilter, SkipKeyChecks); });
}

void TCursorRecords::ModifyBody(std::uint8_t* RecordBuffer, bool UnlockIt, bool RefreshFilter,
                                bool SkipKeyChecks) {
  CallTrigger(VersoBeforeUpdateTrigger, FCurRecordNumber, RecordBuffer, FLastRecord->Data());
  TRecordWrite write;
  write.CallerBuffer = RecordBuffer;
  write.RefreshFilter = RefreshFilter;
  write.Modifying = true;
  write.SavedIndexPos = FIndexPos;
  const bool sharedOptimistic = OptimisticLocking() && !Exclusive && !MarkedReadOnly();
  UnderWriteLock(write, [&] {
    write.RecordNumber = FCurRecordNumber;
    // The write goes to the record the edit began on, never to another
    // one the position moved to meanwhile.
    const bool moved = FLastRecord->Number() != 0 && FLastRecord->Number() != FCurRecordNumber;
    if (FCurRecordNumber == 0 || (FIsBOF && FIsEOF)) RaiseError(VERSO_NOCURRREC);
    if (moved) RaiseError(VERSO_KEYORRECDELETED);
    if (sharedOptimistic) {
      if (GetRecordHash(FLastRecord->Data()) != GetRecordHash(FCurrentRecord->Data()) ||
          FCurrentRecord->Status() == VersoRecordDeleted)
        RaiseError(VERSO_KEYORRECDELETED);
      LockRecord(FCurRecordNumber);
      write.LockedRecord = FCurRecordNumber;
    }
    std::memcpy(FScratchRecord->Data(), RecordBuffer, FRecordSize);
    FScratchRecord->SetNumber(FCurRecordNumber);
    WriteModifiedRecord(write, SkipKeyChecks);
    // Given back on the way out, like the lock the write took itself: the
    // change is stored by now, so a refusal must not read as its failure.
    if (UnlockIt && !OptimisticLocking() && FTableManager->RecordIsLocked(write.RecordNumber))
      write.LockedRecord = write.RecordNumber;
  });
}

void TCursorRecords::WriteModifiedRecord(TRecordWrite& Write, bool SkipKeyChecks) {
  std::uint8_t* scratch = FScratchRecord->Data();
  const std::uint8_t* current = FCurrentRecord->Data();
  if (FFields.HasValidityChecks()) CheckRecordValidity(scratch);
  if (!SuppressRecordIDs) PutRecordID(scratch, GetRecordID(current));
  if (!CachedUpdates) PutRecordHash(scratch, CalcRecordHash(scratch));
  if (!SkipKeyChecks) CheckUniqueKeys(scratch, current);

  BeginRecordChange();
  TSlotUse use(Self());
  if (!GetRecordBuffer(Write.RecordNumber, use.Slot())) RaiseError(VERSO_FILECORRUPT);
  TVersoRecordBuffer& slot = *use.Slot();
  if (slot.Status() == VersoRecordDeleted) RaiseError(VERSO_KEYORRECDELETED);
  FBlobs->BindRecordBlobs(scratch, slot.Data());
  std::memcpy(slot.Data(), scratch, FRecordSize);
  slot.SetStatus(CachedUpdates ? VersoRecordCachedUpdate : VersoRecordInUse);
  // A cached change keeps the number of the record it stands for.
  if (!CachedUpdates) slot.SetOriginalNumber(Write.RecordNumber);
  slot.SetDirty(true);
  SetRecordID(slot.Data(), true);
  if (FFields.HasAutoIncFields()) KeepAutoIncCounterAbove(*FTableManager, slot.Data());
  bool indexChanged = ReplaceRecordKeys(slot.Data(), current, Write.RecordNumber);
  indexChanged |= FTextIndex->UpdateTextIndexWords(slot.Data(), current, Write.RecordNumber);
  const bool blobsWritten = FBlobs->WriteRecordBlobs(slot.Data());
  std::memcpy(scratch, slot.Data(), FRecordSize);
  use.Release();
  EndRecordChange(indexChanged, blobsWritten);

  std::memcpy(FCurrentRecord->Data(), scratch, FRecordSize);
  CallTrigger(VersoAfterUpdateTrigger, Write.RecordNumber, FScratchRecord->Data(),
              FLastRecord->Data());
}

// --- Delete -----------------------------------------------------------------------------------------

void TCursorRecords::DeleteRecord(std::uint8_t* RecordBuffer, bool RefreshFilter) {
  CheckNotReadOnly();
  // Nothing to delete: no lock, no trigger, no change.
  if (FCurRecordNumber == 0 || (FIsBOF && FIsEOF)) {
    if (RecordBuffer) std::memset(RecordBuffer, 0, FRecordSize);
    RaiseError(VERSO_NOCURRREC);
  }
  RunRecordWrite(VersoDeleteError, FCurRecordNumber, RecordBuffer,
                 [&] { DeleteBody(RecordBuffer, RefreshFilter); });
}

void TCursorRecords::DeleteBody(std::uint8_t* RecordBuffer, bool RefreshFilter) {
  std::memcpy(FLastRecord->Data(), FCurrentRecord->Data(), FRecordSize);
  FLastRecord->SetNumber(FCurRecordNumber);
  CallTrigger(VersoBeforeDeleteTrigger, FCurRecordNumber, FCurrentRecord->Data(),
              FLastRecord->Data());
  TRecordWrite write;
  write.CallerBuffer = RecordBuffer;
  write.RefreshFilter = RefreshFilter;
  write.Deleting = true;
  write.SavedIndexPos = FIndexPos;
  UnderWriteLock(write, [&] {
    if (FCurRecordNumber == 0 || (FIsBOF && FIsEOF)) {
      if (RecordBuffer) std::memset(RecordBuffer, 0, FRecordSize);
      RaiseError(VERSO_NOCURRREC);
    }
    write.RecordNumber = FCurRecordNumber;
    LockRecord(FCurRecordNumber);
    if (!Exclusive && !MarkedReadOnly()) write.LockedRecord = FCurRecordNumber;
    if (!Exclusive && (GetRecordHash(RecordBuffer) != GetRecordHash(FCurrentRecord->Data()) ||
                       FCurrentRecord->Status() == VersoRecordDeleted))
      RaiseError(VERSO_KEYORRECDELETED);
    WriteDeletedRecord(write);
  });
}

void TCursorRecords::WriteDeletedRecord(TRecordWrite& Write) {
  BeginRecordChange();
  TSlotUse use(Self());
  if (!GetRecordBuffer(Write.RecordNumber, use.Slot())) RaiseError(VERSO_FILECORRUPT);
  TVersoRecordBuffer& slot = *use.Slot();
  if (slot.Status() == VersoRecordDeleted) RaiseError(VERSO_KEYORRECDELETED);
  std::memcpy(slot.Data(), FCurrentRecord->Data(), FRecordSize);
  DeleteRecordKeys(slot.Data());
  FTextIndex->DeleteTextIndexWords(slot.Data());
  FTableManager->DecRecordCount();
  const bool blobsWritten = FBlobs->EmptyRecordBlobs(slot.Data());
  MarkRecordFree(&slot);
  slot.SetDirty(true);
  std::memcpy(FScratchRecord->Data(), slot.Data(), FRecordSize);
  use.Release();
  EndRecordChange(true, blobsWritten);

  // The freed slot is current: repositioning moves on from its key.
  std::memcpy(FCurrentRecord->Data(), FScratchRecord->Data(), FRecordSize);
  ClearRecordObject(*FScratchRecord);
  FScratchRecord->SetNumber(Write.RecordNumber);
  CallTrigger(VersoAfterDeleteTrigger, Write.RecordNumber, FScratchRecord->Data(),
              FLastRecord->Data());
}

// --- The edit ---------------------------------------------------------------------------------------

void TCursorRecords::CancelRecord() {
  const std::int32_t number = FLastRecord && FLastRecord->Number() != 0 ? FLastRecord->Number()
                                                                        : FCurRecordNumber;
  // Only a lock this edit holds is given back.
  if (!OptimisticLocking() && FTableManager && FTableManager->RecordIsLocked(number))
    UnlockRecord(number);
  if (FLastRecord) ClearRecordObject(*FLastRecord);
}

// 8708 unless the caller's copy is the record as it now is, still at its
// place (a change found by the lock may have moved the position on).
void TCursorRecords::CheckRecordUnchanged(const TMD5Digest& Expected, std::int32_t Number,
                                          std::int32_t LockedRecord) {
  if (Exclusive) return;
  if (Expected == GetRecordHash(FCurrentRecord->Data()) &&
      FCurrentRecord->Status() != VersoRecordDeleted && FCurRecordNumber == Number)
    return;
  if (LockedRecord != 0) UnlockRecord(LockedRecord);
  RaiseError(VERSO_KEYORRECDELETED);
}

std::uint16_t TCursorRecords::GetCurrentRecord(std::uint8_t* RecordBuffer, bool LockIt) {
  BeginReadAccess();
  std::uint16_t result = 0;
  try {
    const bool onRecord = FCurRecordNumber != 0 && !FIsBOF && !FIsEOF;
    if (LockIt && onRecord) {
      const std::int32_t number = FCurRecordNumber;
      std::memcpy(FLastRecord->Data(), FCurrentRecord->Data(), FRecordSize);
      FLastRecord->SetNumber(number);
      if (OptimisticLocking()) {
        CheckRecordUnchanged(GetRecordHash(RecordBuffer), number, 0);
      } else {
        LockRecord(number);
        CheckRecordUnchanged(GetRecordHash(RecordBuffer), number,
                             Exclusive || MarkedReadOnly() ? 0 : number);
      }
    }
    result = CurrentRecordResult(RecordBuffer);
  } catch (...) {
    EndReadAccess();
    throw;
  }
  EndReadAccess();
  return result;
}

std::uint16_t TCursorRecords::CurrentRecordResult(std::uint8_t* RecordBuffer) {
  std::uint16_t result = 0;
  if (FIsBOF && FIsEOF)
    result = VERSO_NOCURRREC;
  else if (FIsBOF)
    result = VERSO_BOF;
  else if (FIsEOF)
    result = VERSO_EOF;
  if (RecordBuffer) {
    // The record handed out is the one the cursor stands on, the one a
    // following modify or delete works on.
    assert((result != 0 || FCurrentRecord->Number() == FCurRecordNumber) &&
           "the current record buffer holds another record than the position");
    if (result == 0)
      std::memcpy(RecordBuffer, FCurrentRecord->Data(), FRecordSize);
    else
      std::memset(RecordBuffer, 0, FRecordSize);
  }
  return result;
}

// --- Stepping ---------------------------------------------------------------------------------------

std::uint16_t TCursorRecords::GetNextRecord(std::uint8_t* RecordBuffer) {
  return StepRecord(true, RecordBuffer);
}

std::uint16_t TCursorRecords::GetPriorRecord(std::uint8_t* RecordBuffer) {
  return StepRecord(false, RecordBuffer);
}

// A step looks for a visible record only in its own direction. Falling
// back onto the row it came from (as repositioning does) would hand that
// row out again on every further step when nothing visible lies ahead, as
// behind an index entry that names a freed record.
bool TCursorRecords::VerifyStep(bool Forward) {
  if (FCurRecordNumber == 0) {
    SetNoRecords();
    return false;
  }
  if (VerifyInDirection(Forward)) return true;
  FIsEOF = Forward;
  FIsBOF = !Forward;
  return false;
}

std::uint16_t TCursorRecords::StepRecord(bool Forward, std::uint8_t* RecordBuffer) {
  BeginReadAccess();
  std::uint16_t result = 0;
  try {
    const bool outside = Forward ? FIsBOF : FIsEOF;
    bool moved = outside ? SetToEdge(!Forward) : MovePosition(Forward ? 1 : -1);
    if (moved) moved = VerifyStep(Forward);
    const bool passed = !moved || (FIsBOF && FIsEOF) || (Forward ? FIsEOF : FIsBOF);
    if (passed) {
      result = Forward ? VERSO_EOF : VERSO_BOF;
      if (RecordBuffer) std::memset(RecordBuffer, 0, FRecordSize);
    } else if (RecordBuffer) {
      std::memcpy(RecordBuffer, FCurrentRecord->Data(), FRecordSize);
    }
  } catch (...) {
    EndReadAccess();
    throw;
  }
  EndReadAccess();
  return result;
}
