// The cursor's record, table and semaphore locks, and what the name does
// not say: the flush after a write (header stamps, buffers to the system
// and to disk), freeing the buffers, and the sizes of the table's files.
// A cursor that is open exclusively, or on a table marked read-only,
// has the table to itself: it takes no locks and never resynchronises.
// Every lock that finds the table changed by another user resynchronises
// the cursor's stamps, range, filters and position.
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/EngineHooks.h"
#include "tablestore/sessions/TableManager.h"

namespace {

bool TakesNoLocks(const TCursorTable& Cursor) {
  return Cursor.Exclusive || Cursor.MarkedReadOnly();
}

}  // namespace

bool TCursorTable::RecordIsLocked() const {
  return FTableManager && FTableManager->RecordIsLocked(Self().FCurRecordNumber);
}

bool TCursorTable::TableIsLocked() const { return FTableManager && FTableManager->TableIsLocked(); }

void TCursorTable::LockRecord(std::int32_t RecordToLock) {
  if (TakesNoLocks(*this)) return;
  const std::int32_t number = RecordToLock == 0 ? Self().FCurRecordNumber : RecordToLock;
  // Without strict change detection the table manager checks for changes
  // under a read lock of its own, which it leaves to us to release.
  const bool releaseRead = !FTableManager->StrictChangeDetection();
  bool changed = false;
  {
    const TScopeExit unlock(
        [this, releaseRead] {
          if (releaseRead) FTableManager->ReadUnlockTable();
        },
        "TVersoCursor::LockRecord");
    changed = FTableManager->LockRecord(number);
  }
  if (!SuppressTriggers)
    GetEngineHooks().RecordLockTrigger(VersoRecordLocked, SessionManager(), FDatabaseManager,
                                       &Self(), number);
  if (changed || PerformChangeDetection()) ForceRefresh();
}

void TCursorTable::UnlockRecord(std::int32_t RecordToUnlock) {
  if (TakesNoLocks(*this)) return;
  const std::int32_t number = RecordToUnlock == 0 ? Self().FCurRecordNumber : RecordToUnlock;
  FTableManager->UnlockRecord(number);
  if (!SuppressTriggers)
    GetEngineHooks().RecordLockTrigger(VersoRecordUnlocked, SessionManager(), FDatabaseManager,
                                       &Self(), number);
}

void TCursorTable::LockTable() {
  if (TakesNoLocks(*this)) return;
  if (FTableManager->LockTable()) ForceRefresh();
}

void TCursorTable::UnlockTable() {
  if (TakesNoLocks(*this)) return;
  FTableManager->UnlockTable();
}

void TCursorTable::WriteLockTable() {
  if (TakesNoLocks(*this)) return;
  const bool changed = FTableManager->WriteLockTable();
  // The caller learns of the lock only from a return: when the refresh
  // after another user's change or the index build fails, it never will.
  const TScopeFail unlock([this] { FTableManager->WriteUnlockTable(); }, "TVersoCursor::WriteLockTable");
  if (changed || PerformChangeDetection()) ForceRefresh();
  if (!FTableManager->Data().IndexesPending() || InTransaction()) return;
  Self().BuildAllIndexesAgain();
}

void TCursorTable::WriteUnlockTable() {
  if (TakesNoLocks(*this)) return;
  FTableManager->WriteUnlockTable();
}

bool TCursorTable::LockSemaphore(std::int32_t SemaphoreToLock) {
  return FTableManager->LockSemaphore(SemaphoreToLock);
}

bool TCursorTable::UnlockSemaphore(std::int32_t SemaphoreToUnlock) {
  return FTableManager->UnlockSemaphore(SemaphoreToUnlock);
}

void TCursorTable::FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader,
                                bool ForceIndexHeader, bool ForceBlobHeader) {
  if (ForceFlush || !Exclusive)
    FTableManager->FlushBuffers(AdjustBuffers, ForceDataHeader, ForceIndexHeader,
                                ForceBlobHeader, false);
  else
    FTableManager->UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
  // Our own write must not look like another user's change.
  SynchLastUpdateStamps();
}

void TCursorTable::FlushOSBuffers() { FTableManager->FlushOSBuffers(); }
std::vector<int> TCursorTable::OpenForOSFlush() { return FTableManager->OpenForOSFlush(); }

void TCursorTable::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes) {
  FTableManager->FreeBuffers(AdjustBuffers, ReadHeaders, ReadIndexes);
}

std::int64_t TCursorTable::DataFileSize() const {
  return FTableManager ? FTableManager->GetDataFileSize() : 0;
}

std::int64_t TCursorTable::IndexFileSize() const {
  return FTableManager ? FTableManager->GetIndexFileSize() : 0;
}

std::int64_t TCursorTable::BlobFileSize() const {
  return FTableManager ? FTableManager->GetBlobFileSize() : 0;
}

std::int64_t TCursorTable::TableSize() const {
  if (!FIsOpen) return 0;
  return DataFileSize() + IndexFileSize() + BlobFileSize();
}
