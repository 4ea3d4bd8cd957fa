// Another process that holds a table open, shared, until released: the
// tests of operations that need a table for themselves. Every wait on the
// child is bounded, and neither side keeps the other's sending end of a
// signal: a child that ends without opening the table is noticed at once,
// a child whose test process died ends instead of holding the test's
// output open, and a child that hangs is killed and reported.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tests/tablestore/LockTestSupport.h"

class TTableHolderProcess {
public:
  // Far more than opening one table takes on a loaded machine.
  static constexpr std::chrono::seconds Patience{60};

  TTableHolderProcess(const std::string& Folder, const std::string& TableName)
      : FChild([&, Folder, TableName] {
          FRelease.CloseSender();
          GetVersoEngineManager().Initialize("verso.lck");
          TVersoSessionManager* session = StartSession(GetVersoEngineManager());
          TVersoCursor cursor(session->OpenDatabase("", Folder, false));
          cursor.SetTableName(TableName);
          cursor.OpenCursor();
          FOpened.Send();
          FRelease.Wait();
          return cursor.IsOpen() ? 0 : 1;
        }) {
    FOpened.CloseSender();
  }
  // A failed check must not leave the child waiting for ever.
  ~TTableHolderProcess() {
    FRelease.Send();
    FChild.ExitCodeWithin(Patience);
  }
  TTableHolderProcess(const TTableHolderProcess&) = delete;
  TTableHolderProcess& operator=(const TTableHolderProcess&) = delete;

  // Success once the child has the table open; otherwise why not.
  ::testing::AssertionResult Holding() {
    if (!FChild.Started()) return ::testing::AssertionFailure() << "the holder process could not be started";
    const TProcessSignal::TWaitEnd opened = FOpened.WaitFor(Patience);
    if (opened == TProcessSignal::TWaitEnd::Sent) return ::testing::AssertionSuccess();
    if (opened == TProcessSignal::TWaitEnd::TimedOut) {
      const int code = FChild.ExitCodeWithin(std::chrono::seconds(0));
      return ::testing::AssertionFailure() << "the holder process did not open the table within " << Patience.count()
                                           << " s and " << (code < 0 ? "was killed" : "ended unheard");
    }
    return ::testing::AssertionFailure() << "the holder process ended with code "
                                         << FChild.ExitCodeWithin(Patience) << " before it held the table";
  }
  // Lets the child close the table and end; its exit code, 0 when it held
  // the table to the end.
  int Release() {
    FRelease.Send();
    const int code = FChild.ExitCodeWithin(Patience);
    if (code < 0) ADD_FAILURE() << "the holder process did not exit by itself within " << Patience.count()
                                  << " s of its release";
    return code;
  }

private:
  TProcessSignal FOpened;
  TProcessSignal FRelease;
  TChildProcess FChild;
};
