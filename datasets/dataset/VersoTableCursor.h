// The cursor a table operation runs on: the table's own while it is open,
// else a temporary one, closed and freed when the holder goes out of scope.
#pragma once

#include <memory>

#include "datasets/dataset/VersoTable.h"
#include "tablestore/Cursor.h"

class TVersoTable::TTableCursor {
public:
  TTableCursor(TVersoTable& Table, bool Exclusive, bool Open) : FTable(Table) {
    if (Table.Handle()) {
      FCursor = Table.Handle();
      return;
    }
    FOwned = std::make_unique<TVersoCursor>(Table.DBHandle());
    FOwned->SetTableName(Table.FTableName);
    FOwned->Exclusive = Exclusive;
    FOwned->ReadOnly = Table.FReadOnly;
    if (Open) FOwned->OpenCursor();
    FCursor = FOwned.get();
  }
  ~TTableCursor() {
    if (!FOwned || !FOwned->IsOpen()) return;
    try {
      FOwned->CloseCursor(true);
    } catch (...) {
      FTable.HandleException();
    }
  }
  TTableCursor(const TTableCursor&) = delete;
  TTableCursor& operator=(const TTableCursor&) = delete;
  TVersoCursor& operator*() const { return *FCursor; }
  TVersoCursor* operator->() const { return FCursor; }

private:
  TVersoTable& FTable;
  std::unique_ptr<TVersoCursor> FOwned;
  TVersoCursor* FCursor = nullptr;
};
