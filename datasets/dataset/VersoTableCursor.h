// The cursor a table operation runs on: the table's own while it is open,
// else a temporary one, closed and freed when the holder goes out of scope.
#pragma once

#include <exception>
#include <memory>

#include "datasets/dataset/VersoTable.h"
#include "tablestore/cursor/Cursor.h"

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
  // Closing flushes what the operation wrote: when that fails and no other
  // error is on its way, the operation failed and its caller hears it;
  // otherwise the first error goes on and this one to the dataset's handler.
  ~TTableCursor() noexcept(false) {
    if (!FOwned || !FOwned->IsOpen()) return;
    if (std::uncaught_exceptions() == FUncaught) {
      FOwned->CloseCursor(true);
      return;
    }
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
  int FUncaught = std::uncaught_exceptions();
};

// Routes a cursor's progress and data-lost reports to a table's events for
// a scope and clears them on every path; the engine is asked to report
// only what an assigned event will hear.
class TCursorReportRoute {
public:
  TCursorReportRoute(TVersoCursor& Cursor, TObject* Sender, const TProgressEvent& Progress,
                     const TDataLostEvent& DataLost)
      : FCursor(Cursor) {
    if (Progress) FCursor.OnProgress = [Sender, Progress](std::uint16_t Percent) { Progress(Sender, Percent); };
    if (DataLost)
      FCursor.OnDataLost = [Sender, DataLost](std::uint8_t Cause, const std::string& Context, bool& Continue,
                                               bool& StopAsking) {
        DataLost(Sender, static_cast<TDataLossCause>(Cause), Context, Continue, StopAsking);
      };
  }
  ~TCursorReportRoute() {
    FCursor.OnProgress = nullptr;
    FCursor.OnDataLost = nullptr;
  }
  TCursorReportRoute(const TCursorReportRoute&) = delete;
  TCursorReportRoute& operator=(const TCursorReportRoute&) = delete;
  bool SendProgress() const { return static_cast<bool>(FCursor.OnProgress); }
  bool SendDataLost() const { return static_cast<bool>(FCursor.OnDataLost); }

private:
  TVersoCursor& FCursor;
};

// The same for a check's stepped progress and its findings.
class TCursorLogRoute {
public:
  TCursorLogRoute(TVersoCursor& Cursor, TObject* Sender, const TSteppedProgressEvent& Progress,
                  const TLogEvent& Log)
      : FCursor(Cursor) {
    if (Progress)
      FCursor.OnSteppedProgress = [Sender, Progress](const std::string& Step, std::uint16_t Percent) {
        Progress(Sender, Step, Percent);
      };
    if (Log) FCursor.OnLog = [Sender, Log](const std::string& Text) { Log(Sender, Text); };
  }
  ~TCursorLogRoute() {
    FCursor.OnSteppedProgress = nullptr;
    FCursor.OnLog = nullptr;
  }
  TCursorLogRoute(const TCursorLogRoute&) = delete;
  TCursorLogRoute& operator=(const TCursorLogRoute&) = delete;
  bool SendProgress() const { return static_cast<bool>(FCursor.OnSteppedProgress); }
  bool SendLog() const { return static_cast<bool>(FCursor.OnLog); }

private:
  TVersoCursor& FCursor;
};
