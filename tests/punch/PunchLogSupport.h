// The punch log of a test: made by its own routine in a folder and opened
// shared, as the program opens it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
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
