// The database component: binds a database name to a folder (or to the
// in-memory database) within one session and holds the core database while
// connected; it also runs transactions, backups and restores.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "datasets/engine/Session.h"
#include "platform/db/Connection.h"

class TVersoDatabaseManager;
class TStringList;

using TVersoSteppedProgressNotify =
    std::function<void(TObject* Sender, const std::string& Step, std::uint16_t PercentDone)>;
using TVersoLogNotify = std::function<void(TObject* Sender, const std::string& LogMessage)>;

class TVersoDatabase : public TCustomConnection, public IVersoSessionClient {
public:
  // Joins the owning session, or the default session when the owner is
  // none, or an automatically named session of the same owner.
  explicit TVersoDatabase(TComponent* Owner);
  ~TVersoDatabase() override;

  const std::string& DatabaseName() const { return FDatabaseName; }
  // Only while disconnected; a named database may not carry a folder path.
  void SetDatabaseName(const std::string& Value);
  const std::string& Directory() const { return FDirectory; }
  // Only while disconnected; stored trimmed and without trailing "/".
  void SetDirectory(const std::string& Value);
  const std::string& SessionName() const override { return FSessionName; }
  void SetSessionName(const std::string& Value) override;
  // Takes the session itself.
  void JoinAutoSession(TVersoSession& Session) override;
  TVersoSession* Session() const { return FSession; }
  bool KeepConnection() const { return FKeepConnection; }
  // False while nobody uses the database disconnects it.
  void SetKeepConnection(bool Value);
  bool KeepTablesOpen() const { return FKeepTablesOpen; }
  void SetKeepTablesOpen(bool Value);
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  // Wraps a core database it did not open (see CallbackDatabase).
  bool AcquiredHandle() const { return FAcquiredHandle; }
  std::int32_t RefCount() const { return FRefCount; }
  void AddUser() { ++FRefCount; }
  std::int32_t RemoveUser() { return FRefCount > 0 ? --FRefCount : 0; }
  TVersoDatabaseManager* Handle() const { return FHandle; }
  std::string EngineVersion() const;

  // Raises when another database of the session has the name, unless that
  // one is temporary and unused: it is then freed and the name passes here.
  void ValidateName(const std::string& Name);

  // Transactions; the database must be connected.
  bool InTransaction() const;
  // All tables, or only the listed ones.
  virtual void StartTransaction(const TStringList* Tables = nullptr);
  virtual void Commit(bool ForceFlush = true);
  virtual void Rollback();

  // Backup and restore of the listed tables; the database must be
  // connected. The core's result is returned.
  bool Backup(const std::string& BackupName, const std::string& BackupDescription,
              std::uint8_t Compression, const TStringList& BackupTables);
  bool BackupInfo(const std::string& BackupName, std::string& BackupDescription,
                  double& BackupDateTime, TStringList& BackupTables);
  bool Restore(const std::string& BackupName, const TStringList& BackupTables);
  void CloseDataSets();

  TVersoSteppedProgressNotify OnBackupProgress, OnRestoreProgress;
  TVersoLogNotify OnBackupLog, OnRestoreLog;
  TNotifyEvent OnStartTransaction, OnCommit, OnRollback;

  // The session goes away while the database stays; the session's name
  // is forgotten unless it was the default session's.
  void DetachSession();

protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return FHandle != nullptr; }

private:
  friend TVersoDatabase* CallbackDatabase(TVersoDatabaseManager& Core);
  // Takes the core database's name and folder.
  void AttachHandle(TVersoDatabaseManager& Core);
  void CheckConnected() const;
  void CheckDisconnected() const;
  void BindSession(bool Connecting);
  void JoinSession(TVersoSession* Session);

  bool FKeepConnection = true;
  bool FKeepTablesOpen = false;
  bool FTemporary = false;
  std::int32_t FRefCount = 0;
  bool FAcquiredHandle = false;
  TVersoDatabaseManager* FHandle = nullptr;
  TVersoSession* FSession = nullptr;
  std::string FSessionName;
  std::string FDatabaseName;
  std::string FDirectory;
};

// The database component of a core database that no component opened for
// the application (a trigger's database): made on the first request in the
// core session's CallbackSession, attached to the core database and kept
// in its callback slot.
TVersoDatabase* CallbackDatabase(TVersoDatabaseManager& Core);
