// The punch log of a test: made by its own routine in a folder and opened
// shared, as the program opens it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "platform/db/Fields.h"
#include "punch/PunchLogTable.h"
#include "punch/TableHelpers.h"

inline std::unique_ptr<TVersoTable> OpenNewPunchLog(const std::string& AFolder,
                                                    const std::string& ATableName = "PunchLog.DAT") {
  CreatePunchLogDB(AFolder, ATableName);
  auto log = std::make_unique<TVersoTable>(nullptr);
  log->SetDatabaseName(AFolder);
  log->SetTableName(ATableName);
  OpenTableChecked(*log);
  return log;
}

namespace punchtest {

// A row of the punch log as the road's tests compare it.
struct TRow {
  std::int32_t ChipNr;
  std::int32_t opTyp;
  bool TransOK;
  bool operator==(const TRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const TRow& r) {
  return os << "{chip " << r.ChipNr << ", op " << r.opTyp << ", sent " << r.TransOK << "}";
}

inline std::vector<TRow> LogRows(TVersoTable& ALog) {
  std::vector<TRow> rows;
  for (ALog.First(); !ALog.Eof(); ALog.Next())
    rows.push_back({ALog.FieldByName("ChipNr")->AsInteger(), ALog.FieldByName("opTyp")->AsInteger(),
                    ALog.FieldByName("TransOK")->AsBoolean()});
  return rows;
}

// Opens the log, runs AStore and closes it again: true when the row went
// in; a refusal is a failure of the test, told with the engine's words.
template <typename AStoreFunction>
bool StoresInOpenedLog(TVersoTable& ALog, AStoreFunction AStore) {
  OpenTableChecked(ALog);
  bool stored = true;
  try {
    AStore(ALog);
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what();
    ALog.Cancel();
    stored = false;
  }
  CloseTableChecked(ALog);
  return stored;
}

}  // namespace punchtest

// Tests of the punch log's routines: the engine with its default session,
// which gives up on a lock another process holds at once, and the log a
// test opens (closed before the engine stops).
class TPunchLogRoutinesTest : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineLayer();
    Session()->SetLockRetryCount(1);
    Session()->SetLockWaitTime(1);
  }
  void TearDown() override {
    Log.reset();
    StopEngineLayer();
  }

  std::unique_ptr<TVersoTable> Log;
};
