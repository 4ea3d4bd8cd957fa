// Another process that holds a table open, shared, until released: the
// tests of operations that need a table for themselves.
#pragma once

#include <string>

#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tests/tablestore/LockTestSupport.h"

class TTableHolderProcess {
public:
  TTableHolderProcess(const std::string& Folder, const std::string& TableName)
      : FChild([&, Folder, TableName] {
          GetVersoEngineManager().Initialize("verso.lck");
          TVersoSessionManager* session = StartSession(GetVersoEngineManager());
          TVersoCursor cursor(session->OpenDatabase("", Folder, false));
          cursor.SetTableName(TableName);
          cursor.OpenCursor();
          FOpened.Send();
          FRelease.Wait();
          return cursor.IsOpen() ? 0 : 1;
        }) {}
  // A failed check must not leave the child waiting for ever.
  ~TTableHolderProcess() { FRelease.Send(); }
  TTableHolderProcess(const TTableHolderProcess&) = delete;
  TTableHolderProcess& operator=(const TTableHolderProcess&) = delete;

  // True once the child has the table open.
  bool Holding() { return FChild.Started() && FOpened.Wait(); }
  // Lets the child close the table and end; its exit code, 0 when it held
  // the table to the end.
  int Release() {
    FRelease.Send();
    return FChild.ExitCode();
  }

private:
  TProcessSignal FOpened;
  TProcessSignal FRelease;
  TChildProcess FChild;
};
