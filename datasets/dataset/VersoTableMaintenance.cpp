// The table's whole-table operations: delete, empty, rename, verify and
// repair, the table lock and semaphores, sizes and the header's locale.
// The temporary cursor and the held database are scoped objects, so every
// failure path releases them.
#include "datasets/dataset/VersoTable.h"
#include "datasets/dataset/VersoTableCursor.h"
#include "tablestore/tableops/TableCreation.h"

void TVersoTable::DeleteTable() {
  CheckInactive();
  CheckTableName();
  // Declared before the cursor, so it is destroyed after it: the hold still stands while the
  // temporary cursor is closed and freed.
  const TFlagHold hold(*this, 3);
  // The last argument is false, so the temporary cursor has its table name and exclusive mode set
  // but is not opened before the engine call.
  const TTableCursor cursor(*this, true, false);
  ::DeleteTable(*cursor);
}

void TVersoTable::EmptyTable() {
  if (Active()) {
    CheckBrowseMode();
    ::EmptyTable(*FHandle);
    // The buffers still hold rows from before the emptying, so they are dropped before
    // deDataSetChange makes observers read the dataset again.
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  CheckTableName();
  const TFlagHold hold(*this, 3);
  const TTableCursor cursor(*this, true, true);
  ::EmptyTable(*cursor);
}

void TVersoTable::RenameTable(const std::string& NewTableName) {
  CheckInactive();
  CheckTableName();
  // Lives outside the block because the cursor that supplies the name is gone when the block ends;
  // SetTableName then runs with the cursor and hold both released.
  std::string renamed;
  {
    const TFlagHold hold(*this, 3);
    const TTableCursor cursor(*this, true, false);
    ::RenameTable(*cursor, NewTableName);
    // The closed cursor takes the new name in the engine's form.
    cursor->SetTableName(NewTableName);
    renamed = cursor->TableName();
  }
  SetTableName(renamed);
}

void TVersoTable::LockTable() {
  // The engine call goes straight through FHandle with no temporary cursor to fall back on, so the
  // table must be open.
  CheckActive();
  FHandle->LockTable();
}

void TVersoTable::UnlockTable() {
  CheckActive();
  FHandle->UnlockTable();
}

bool TVersoTable::TableIsLocked() {
  CheckActive();
  return FHandle->TableIsLocked();
}

std::int32_t TVersoTable::LocaleID() {
  if (Active()) return static_cast<std::int32_t>(FHandle->LocaleID());
  CheckTableName();
  const TFlagHold hold(*this, 3);
  // Neither exclusive nor opened: the locale is asked of a cursor that only has its table name
  // set. An open table answers from its own handle above.
  const TTableCursor cursor(*this, false, false);
  return static_cast<std::int32_t>(cursor->LocaleID());
}

// Shares RunRepair with RepairTable; VerifyOnly is true and an index rebuild is never forced, and
// the verify events receive the reports.
bool TVersoTable::VerifyTable() { return RunRepair(true, false, OnVerifyProgress, OnVerifyLog); }

bool TVersoTable::RepairTable(bool ForceIndexRebuild) {
  return RunRepair(false, ForceIndexRebuild, OnRepairProgress, OnRepairLog);
}

bool TVersoTable::RunRepair(bool VerifyOnly, bool ForceIndexRebuild, const TSteppedProgressEvent& Progress,
                            const TLogEvent& Log) {
  CheckInactive();
  CheckTableName();
  const TFlagHold hold(*this, 3);
  const TTableCursor cursor(*this, true, false);
  // Declared after the cursor, so its destructor clears the callbacks while the cursor still
  // exists. With no OnVerifyLog assigned, for example, SendLog() is false and the engine is told
  // not to send log text.
  const TCursorLogRoute route(*cursor, this, Progress, Log);
  return cursor->RepairTable(VerifyOnly, false, route.SendProgress(), route.SendLog(), ForceIndexRebuild, false);
}

std::int64_t TVersoTable::GetBlobSpaceUsed() {
  if (Active()) return FHandle->GetBlobSpaceUsed();
  CheckTableName();
  const TFlagHold hold(*this, 3);
  // Opened here, unlike the cursor in LocaleID, and shared, so exclusive use is not requested just
  // to read a size.
  const TTableCursor cursor(*this, false, true);
  return cursor->GetBlobSpaceUsed();
}

std::int32_t TVersoTable::PhysicalRecordCount() {
  CheckActive();
  return FHandle ? FHandle->TotalRecordCount() : 0;
}

std::int64_t TVersoTable::TableSize() {
  CheckActive();
  return FHandle->TableSize();
}

bool TVersoTable::RecordIsLocked() {
  CheckActive();
  // Brings the engine cursor to the dataset's current record first, so that the answer is about
  // that record.
  UpdateCursorPos();
  return FHandle->RecordIsLocked();
}

bool TVersoTable::LockSemaphore(std::int32_t Value) {
  CheckActive();
  return FHandle->LockSemaphore(Value);
}

bool TVersoTable::UnlockSemaphore(std::int32_t Value) {
  CheckActive();
  return FHandle->UnlockSemaphore(Value);
}

void TVersoTable::OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups) {
  CheckInactive();
  CheckTableName();
  const TFlagHold hold(*this, 3);
  const TTableCursor cursor(*this, true, false);
  // Only progress is routed; the null data-lost event leaves OnDataLost unset on the cursor.
  const TCursorReportRoute route(*cursor, this, OnOptimizeProgress, nullptr);
  cursor->OptimizeTable(OptimizeIndexName, SuppressBackups, route.SendProgress());
}

void TVersoTable::CopyTable(const std::string& NewDatabaseName, const std::string& NewTableName, bool CopyData) {
  CheckTableName();
  // An open table copies through its own cursor, so pending edits are dealt with first by
  // CheckBrowseMode; a closed one gets a shared, opened temporary cursor.
  const bool open = Active();
  if (open) CheckBrowseMode();
  {
    const TFlagHold hold(*this, 3);
    const TTableCursor cursor(*this, false, true);
    const TCursorReportRoute route(*cursor, this, OnCopyProgress, nullptr);
    cursor->CopyTable(NewDatabaseName, NewTableName, true, route.SendProgress(), CopyData);
  }
  // The copy ran the own cursor past its last record; the shown records
  // stay, the cursor goes back to the current one.
  if (open && !IsEmpty()) {
    // Marks the cursor position as out of step with the buffers; without it UpdateCursorPos could
    // take the cursor as already in place and not move it.
    CursorPosChanged();
    UpdateCursorPos();
  }
}

void TVersoTable::UpgradeTable() {
  CheckInactive();
  CheckTableName();
  const TFlagHold hold(*this, 3);
  const TTableCursor cursor(*this, true, false);
  const TCursorLogRoute route(*cursor, this, OnUpgradeProgress, OnUpgradeLog);
  cursor->UpgradeTable(route.SendProgress(), route.SendLog());
}
