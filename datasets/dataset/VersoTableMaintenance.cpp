// The table's whole-table operations: delete, empty, rename, the table lock
// and the locale read from the header. The temporary cursor and the held
// database are scoped objects, so every failure path releases them.
#include "datasets/dataset/VersoTable.h"
#include "datasets/dataset/VersoTableCursor.h"
#include "tablestore/TableCreation.h"

void TVersoTable::DeleteTable() {
  CheckInactive();
  CheckTableName();
  const TFlagHold hold(*this, 3);
  const TTableCursor cursor(*this, true, false);
  ::DeleteTable(*cursor);
}

void TVersoTable::EmptyTable() {
  if (Active()) {
    CheckBrowseMode();
    ::EmptyTable(*FHandle);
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
  const TTableCursor cursor(*this, false, false);
  return static_cast<std::int32_t>(cursor->LocaleID());
}
