// The requests of a remote session's databases: table list, table check,
// transaction steps, backup, backup information and restore. The server's
// progress steps (callback 4) and log lines (callback 5) reach the
// database's events while a request runs.
#pragma once

#include "tablestore/sessions/DatabaseRemoteRequests.h"

class TVersoRemoteSession;

class TVersoRemoteDatabaseRequests : public TVersoDatabaseRemoteRequests {
public:
  explicit TVersoRemoteDatabaseRequests(TVersoRemoteSession& Link) : FLink(Link) {}

  std::vector<std::string> ListTableNames(std::int32_t DatabaseID) override;
  bool TableExists(std::int32_t DatabaseID, const std::string& SearchTableName) override;
  // Servers older than 4.06 take no table list.
  void StartTransaction(std::int32_t DatabaseID,
                        const std::vector<std::string>& TablesList) override;
  void CommitTransaction(std::int32_t DatabaseID, bool ReleaseLocks, bool ForceFlush) override;
  void RollbackTransaction(std::int32_t DatabaseID) override;
  bool Backup(std::int32_t DatabaseID, const TVersoRemoteBackupArgs& Args,
              const TVersoRemoteBackupEvents& Events) override;
  bool BackupInfo(std::int32_t DatabaseID, const std::string& BackupName,
                  std::string& BackupDescription, double& BackupDateTime,
                  std::vector<std::string>& BackupTables,
                  const TVersoRemoteBackupEvents& Events) override;
  bool Restore(std::int32_t DatabaseID, const TVersoRemoteBackupArgs& Args,
               const TVersoRemoteBackupEvents& Events) override;

private:
  TVersoRemoteSession& FLink;
};
