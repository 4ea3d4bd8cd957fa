// One open database of a session: a directory of table files, or the
// in-memory database named "Memory". The database manager owns
//   - the directory's lock manager (LockFile.h), opened with the database;
//   - one table manager per table in use, sorted by trimmed table name
//     compared without regard to case;
//   - the cursors and statement objects opened in it;
//   - the database's transaction: a full one (no table list) holds the
//     database transaction lock from start to end and keeps every other
//     writer of the directory out; a restricted one takes the locks of
//     just the tables it names, always lowest lock-file id first, so that
//     two restricted transactions never take the same tables in opposite
//     orders.
// Backup, backup information and restore of a set of tables live in
// DatabaseBackup.h and are reached through the operations below.
//
// Table names: trimmed, without regard to case, the data extension
// removed, at most 60 characters. Every error of the database, its tables
// and its locks names the database by ProperDatabaseName.
//
// One thread at a time works in a session and so in its database managers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/expr/EngineDefinitions.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"

class TVersoDatabaseLockManager;
class TVersoDatabaseRemoteRequests;
class TVersoEngineManager;
class TVersoCursor;
class TObject;

// Table names keep at most this many characters.
inline constexpr std::size_t MaxTableNameLength = 60;

class TVersoDatabaseManager : public TVersoDatabaseManagerBase, public TVersoTableOwner {
public:
  // Opens the database: creates the lock manager and opens (or creates)
  // the directory's lock file; ReadOnly becomes the lock manager's. A lock
  // file that exists but cannot be opened raises instead of leaving the
  // database silently read-only.
  TVersoDatabaseManager(TVersoSessionManager* SessionManager, const std::string& NewName,
                        const std::string& NewDirectory);
  // Reset(false), then frees statements, cursors and table managers (each
  // closes its files), then the lock manager. Never raises.
  ~TVersoDatabaseManager() override;

  TVersoEngineManager& EngineManager() const;
  // A database of a remote session: the server owns its files and locks;
  // the manager has no lock manager and sends its table list, table
  // checks, transaction steps, backup and restore as requests.
  bool GetIsRemote() const;
  // The directory without its trailing delimiter, trimmed (the name of an
  // in-memory database without a path): the database's name in every
  // error.
  std::string ProperDatabaseName() const;
  // Only a database of a local session has one.
  TVersoDatabaseLockManager& LockManager() const { return *FLockManager; }
  // TVersoTableOwner.
  TVersoDatabaseManagerBase& OwnerDatabase() override { return *this; }
  TVersoDatabaseLockManager* OwnerLockManager() override { return FLockManager.get(); }

  // True while the owned lists are being cleared.
  bool Freeing() const { return FFreeing; }

  // Directory + table name (path and data extension removed) + Extension.
  std::string TableFileName(const std::string& TableName, const std::string& Extension) const;

  // --- Tables ----------------------------------------------------------------------

  bool GetHasOpenTables() const { return !FTableManagers.empty(); }
  std::int32_t TableManagerCount() const {
    return static_cast<std::int32_t>(FTableManagers.size());
  }
  TVersoTableManager* TableManager(std::int32_t Index) const {
    return FTableManagers[static_cast<std::size_t>(Index)].get();
  }
  // Binary search by table name; when missing, Index is where it belongs.
  bool FindTableManager(const std::string& Name, std::int32_t& Index) const;
  TVersoTableManager* FindTableManager(const std::string& Name) const;

  // Replaces the list by the directory's table names (data files without
  // path and extension), or with PartialDirectory those of its
  // subdirectories one level down.
  void ListTableNames(std::vector<std::string>& TableNameList, bool PartialDirectory = false);

  // A new table's files; the manager returned is open with one use.
  // 11013 when the database is read-only or the table is in use.
  // The values go to TVersoTableManager::CreateTable.
  TVersoTableManager* CreateTable(
      const std::string& NewTableName, std::uint32_t NewLocaleID,
      std::uint16_t NewUserMajorVersion, std::uint16_t NewUserMinorVersion, bool NewEncrypted,
      const std::string& NewPassword, const std::string& NewDescription,
      std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize,
      std::int32_t NewLastAutoIncID, std::int32_t NumberOfFields,
      const std::vector<TVersoFieldDefinition>& FieldDefinitions, std::int32_t NumberOfIndexes,
      const std::vector<TVersoIndexDefinition>& IndexDefinitions, bool IsTemporary,
      bool UseTemporaryFlag, bool IsResultSet);
  // One more user of the table's manager. Raises 11013 when exclusive use
  // is asked of a table others have open, or when someone already holds
  // it exclusively.
  TVersoTableManager* OpenTable(const std::string& ExistingTableName,
                                const std::string& ExistingErrorTableName, bool IsExclusive,
                                bool IsTemporary, bool IsResultSet, bool IsSourceTable,
                                bool IsSystemOpen, bool DoHeaderChecks);
  // One use less; frees the manager once nothing holds it. 11010 for a
  // manager that is not this database's.
  void CloseTable(TVersoTableManager* ExistingTableManager, bool FreeIfTemporary,
                  bool IsResultSet, bool IsSourceTable, bool IsSystemOpen);
  // 11013 when read-only or the table is in use or in the open
  // transaction. An unused manager of the table is freed: it carries the
  // old name, and the next open makes a fresh one.
  void RenameTable(const std::string& ExistingTableName, TVersoDatabaseManager* NewDatabaseManager,
                   const std::string& NewTableName, bool BackupExtensions);
  void DeleteTable(const std::string& ExistingTableName);
  bool TableExists(const std::string& SearchTableName, bool OpenOnly, bool IsTemporary);
  // Frees an unused manager of the table (closing its files also while the
  // database keeps tables open), so that its files may be rewritten; 11013
  // when the table is in use or in the open transaction.
  void ReleaseIdleTable(const std::string& TableName);
  // Thread-id prefix + smallest free number + data extension.
  std::string GetTempTableName();

  // 11013 (table and database name) when the database is read-only.
  void CheckNotReadOnly(const std::string& TableName);

  // --- Transactions ----------------------------------------------------------------

  bool InTransaction() const { return FInTransaction; }
  bool RestrictedTransaction() const override { return FRestrictedTransaction; }
  // The tables of a restricted transaction, by ascending lock-file id.
  const std::vector<TVersoTableManager*>& TransactionTableManagers() const {
    return FTransactionTableManagers;
  }
  // No transaction trigger is fired.
  bool SuppressTriggers = false;

  // Commits an open transaction, flushing and releasing its locks.
  void CheckTransaction();
  // Nothing on a read-only database or while a transaction is open. An
  // empty TablesList starts a full transaction.
  void StartTransaction(bool NoRemoteCall = false, const std::vector<std::string>& TablesList = {});
  void CommitTransaction(bool ForceFlush = true, bool ReleaseLocks = true,
                         bool NoRemoteCall = false);
  void RollbackTransaction(bool NoRemoteCall = false);

  // --- Backup and restore (DatabaseBackup.h) -------------------------------------------
  // Never raise: an error is logged and the result is false.

  bool Backup(const std::string& BackupName, const std::string& BackupDescription,
              std::uint8_t Compression, const std::vector<std::string>& BackupTables,
              bool SendProgress = false, bool SendLog = false);
  bool BackupInfo(const std::string& BackupName, std::string& BackupDescription,
                  double& BackupDateTime, std::vector<std::string>& BackupTables);
  bool Restore(const std::string& BackupName, const std::vector<std::string>& BackupTables,
               bool SendProgress = false, bool SendLog = false);

  // Progress of file copies (step text, percent) and log lines of backup
  // and restore.
  TVersoSteppedProgressEvent OnSteppedProgress;
  TVersoLogEvent OnLog;
  void DoLog(const std::string& Message) const;

  // --- Cursors and statements --------------------------------------------------------
  // Registered for their whole life; the database deletes those still
  // registered when it goes, before its table managers. A remove
  // while Freeing is set leaves the list alone.

  void AddCursor(TVersoCursor* Cursor);
  void RemoveCursor(TVersoCursor* Cursor);
  const std::vector<TVersoCursor*>& Cursors() const { return FCursors; }
  void AddStatementManager(TVersoBaseObject* StatementManager);
  void RemoveStatementManager(TVersoBaseObject* StatementManager);

  // The dataset layer's object made for trigger handlers; freed by Reset.
  TObject* CallbackDatabaseObject() const { return FCallbackDatabaseObject.get(); }
  void SetCallbackDatabaseObject(std::unique_ptr<TObject> Value);

protected:
  void DoReset(bool AResetCursors) override;

private:
  using TTableManagerList = std::vector<std::unique_ptr<TVersoTableManager>>;

  TVersoTableManager* InsertTableManager(std::unique_ptr<TVersoTableManager> TableManager);
  void FreeTableManager(TVersoTableManager* TableManager);
  // The table's manager, or nullptr; 11013 when it is in use or in the
  // open transaction.
  TVersoTableManager* CheckTableNotInUse(const std::string& TableName);
  TVersoTableManager* OpenExistingTable(TVersoTableManager& Table, bool IsExclusive,
                                        bool IsTemporary, bool IsResultSet, bool IsSourceTable,
                                        bool IsSystemOpen, bool DoHeaderChecks);
  bool JoinsFullTransaction(bool IsResultSet) const;
  void FreeUnusedTableManagers();
  void StartRestrictedTransaction(const std::vector<std::string>& TablesList);
  void StartFullTransaction();
  void FireTransactionTrigger(std::uint8_t Kind, const std::vector<std::string>* Tables);
  void FreeOwnedLists() noexcept;
  TVersoDatabaseRemoteRequests& RemoteRequests() const;
  std::unique_ptr<TVersoDatabaseLockManager> OpenLockManager();
  bool Idle() const;
  void RetakeLockFileWhenIdle();

  std::unique_ptr<TVersoDatabaseLockManager> FLockManager;
  bool FFreeing = false;
  TTableManagerList FTableManagers;
  std::vector<TVersoTableManager*> FTransactionTableManagers;
  std::vector<TVersoCursor*> FCursors;
  std::vector<TVersoBaseObject*> FStatementManagers;
  bool FInTransaction = false;
  bool FRestrictedTransaction = false;
  std::unique_ptr<TObject> FCallbackDatabaseObject;
};

// The name a table is known by in a database: the file-name part of Name,
// trimmed, without the data extension, at most 60 characters.
std::string ProperTableNameOf(const std::string& Name);
// Compares two table names as the database does (trimmed, without regard
// to case): negative, 0 or positive.
int CompareTableNames(const std::string& A, const std::string& B);

// Makes the session's database managers TVersoDatabaseManager (idempotent;
// linking this module does it at start-up as well).
void InstallVersoDatabaseManagerFactory();
