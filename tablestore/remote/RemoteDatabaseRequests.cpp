// The database requests of a remote session, each one exchange in the
// link's calling order.
#include "tablestore/remote/RemoteDatabaseRequests.h"

#include "tablestore/remote/RemoteSession.h"

namespace {


// Serves the progress and log callbacks; any other type ends the exchange.
TVersoCallbackServer BackupCallbacks(TVersoRemoteSession& Link,
                                     const TVersoRemoteBackupEvents& Events) {
  return [&Link, &Events](std::uint16_t Type) {
    if (Type == StepProgressCallback) {
      const std::string step = Link.UnpackText();
      const std::uint16_t percent = Link.UnpackWord();
      if (Events.OnSteppedProgress) Events.OnSteppedProgress(step, percent);
    } else if (Type == LogCallback) {
      const std::string line = Link.UnpackText();
      if (Events.OnLog) Events.OnLog(line);
    } else {
      return false;
    }
    // The server goes on with the request after the callback; the next
    // message is its next callback or the reply.
    return true;
  };
}

// Backup and restore end alike: the tables, the two wishes, the exchange
// and the server's answer.
bool ExchangeBackup(TVersoRemoteSession& Link, TVersoRemoteRequest& Request,
                    const TVersoRemoteBackupArgs& Args, const TVersoRemoteBackupEvents& Events) {
  Link.PackStringList(Args.Tables);
  Link.PackBool(Args.SendProgress);
  Link.PackBool(Args.SendLog);
  Request.Exchange(BackupCallbacks(Link, Events));
  return Link.UnpackBool();
}

}  // namespace

std::vector<std::string> TVersoRemoteDatabaseRequests::ListTableNames(std::int32_t DatabaseID) {
  TVersoRemoteRequest request(FLink, REQUEST_GETTABLENAMES);
  FLink.PackInt32(DatabaseID);
  request.Exchange();
  return FLink.UnpackStringList();
}

bool TVersoRemoteDatabaseRequests::TableExists(std::int32_t DatabaseID,
                                               const std::string& SearchTableName) {
  TVersoRemoteRequest request(FLink, REQUEST_TABLEEXISTS);
  FLink.PackInt32(DatabaseID);
  FLink.PackString(SearchTableName);
  request.Exchange();
  return FLink.UnpackBool();
}

void TVersoRemoteDatabaseRequests::StartTransaction(std::int32_t DatabaseID,
                                                    const std::vector<std::string>& TablesList) {
  TVersoRemoteRequest request(FLink, REQUEST_STARTTRANS);
  FLink.PackInt32(DatabaseID);
  if (FLink.RemoteEngineVersion() >= 40600) FLink.PackStringList(TablesList);
  request.Exchange();
}

void TVersoRemoteDatabaseRequests::CommitTransaction(std::int32_t DatabaseID, bool ReleaseLocks,
                                                     bool ForceFlush) {
  TVersoRemoteRequest request(FLink, REQUEST_COMMITTRANS);
  FLink.PackInt32(DatabaseID);
  FLink.PackBool(ReleaseLocks);
  FLink.PackBool(ForceFlush);
  request.Exchange();
}

void TVersoRemoteDatabaseRequests::RollbackTransaction(std::int32_t DatabaseID) {
  TVersoRemoteRequest request(FLink, REQUEST_ROLLBACKTRANS);
  FLink.PackInt32(DatabaseID);
  request.Exchange();
}

bool TVersoRemoteDatabaseRequests::Backup(std::int32_t DatabaseID,
                                          const TVersoRemoteBackupArgs& Args,
                                          const TVersoRemoteBackupEvents& Events) {
  TVersoRemoteRequest request(FLink, REQUEST_BACKUP);
  FLink.PackInt32(DatabaseID);
  FLink.PackString(Args.BackupName);
  FLink.PackString(Args.BackupDescription);
  FLink.PackByte(Args.Compression);
  return ExchangeBackup(FLink, request, Args, Events);
}

bool TVersoRemoteDatabaseRequests::BackupInfo(std::int32_t DatabaseID,
                                              const std::string& BackupName,
                                              std::string& BackupDescription,
                                              double& BackupDateTime,
                                              std::vector<std::string>& BackupTables,
                                              const TVersoRemoteBackupEvents& Events) {
  BackupTables.clear();
  TVersoRemoteRequest request(FLink, REQUEST_BACKUPINFO);
  FLink.PackInt32(DatabaseID);
  FLink.PackString(BackupName);
  request.Exchange(BackupCallbacks(FLink, Events));
  const bool result = FLink.UnpackBool();
  BackupDescription = FLink.UnpackText();
  BackupDateTime = FLink.UnpackDouble();
  BackupTables = FLink.UnpackStringList();
  return result;
}

bool TVersoRemoteDatabaseRequests::Restore(std::int32_t DatabaseID,
                                           const TVersoRemoteBackupArgs& Args,
                                           const TVersoRemoteBackupEvents& Events) {
  TVersoRemoteRequest request(FLink, REQUEST_RESTORE);
  FLink.PackInt32(DatabaseID);
  FLink.PackString(Args.BackupName);
  return ExchangeBackup(FLink, request, Args, Events);
}
