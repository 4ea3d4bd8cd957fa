// What a database of a remote session asks of the server. The session's
// remote link hands out the implementation (the request protocol's); the
// database manager calls it instead of touching files or lock files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tablestore/sessions/SessionManager.h"

struct TVersoRemoteBackupArgs {
  std::string BackupName;
  std::string BackupDescription;
  std::uint8_t Compression = 0;
  std::vector<std::string> Tables;
  bool SendProgress = false;
  bool SendLog = false;
};

// The server's progress steps and log lines of a backup or restore.
struct TVersoRemoteBackupEvents {
  TVersoSteppedProgressEvent OnSteppedProgress;
  TVersoLogEvent OnLog;
};

class TVersoDatabaseRemoteRequests {
public:
  virtual ~TVersoDatabaseRemoteRequests() = default;
  virtual std::vector<std::string> ListTableNames(std::int32_t DatabaseID) = 0;
  virtual bool TableExists(std::int32_t DatabaseID, const std::string& SearchTableName) = 0;
  virtual void StartTransaction(std::int32_t DatabaseID,
                                const std::vector<std::string>& TablesList) = 0;
  virtual void CommitTransaction(std::int32_t DatabaseID, bool ReleaseLocks, bool ForceFlush) = 0;
  virtual void RollbackTransaction(std::int32_t DatabaseID) = 0;
  virtual bool Backup(std::int32_t DatabaseID, const TVersoRemoteBackupArgs& Args,
                      const TVersoRemoteBackupEvents& Events) = 0;
  virtual bool BackupInfo(std::int32_t DatabaseID, const std::string& BackupName,
                          std::string& BackupDescription, double& BackupDateTime,
                          std::vector<std::string>& BackupTables,
                          const TVersoRemoteBackupEvents& Events) = 0;
  virtual bool Restore(std::int32_t DatabaseID, const TVersoRemoteBackupArgs& Args,
                       const TVersoRemoteBackupEvents& Events) = 0;
};
