// The punch log of a test: made by its own routine in a folder and opened
// shared, as the program opens it.
#pragma once

#include <memory>
#include <string>

#include "datasets/dataset/VersoTable.h"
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
