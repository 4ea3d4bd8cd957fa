// Database manager; see DatabaseManager.h.
#include "tablestore/sessions/DatabaseManager.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/base/OSWrappers.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
// Up a room: the database owns its cursors, closing them on reset and freeing them last.
#include "tablestore/cursor/Cursor.h"
#include "tablestore/locks/LockFile.h"
#include "tablestore/sessions/DatabaseBackup.h"
#include "tablestore/sessions/DatabaseRemoteRequests.h"
#include "tablestore/sessions/EngineHooks.h"
#include "tablestore/core/CutReplacement.h"

namespace {

// The tail is compared without regard to case: with ".dat" as the extension, "Orders.DAT" gives
// "Orders". One extension at most comes off, and an empty extension leaves the name as it is.
std::string WithoutExtension(const std::string& Name, const std::string& Extension) {
  if (!Extension.empty() && Name.size() >= Extension.size() &&
      AnsiSameText(std::string_view(Name).substr(Name.size() - Extension.size()), Extension))
    return Name.substr(0, Name.size() - Extension.size());
  return Name;
}

// Longer names are cut, not refused, so two names that differ only beyond MaxTableNameLength end
// up with the same key.
std::string CutTableName(const std::string& Name) {
  return Name.size() > MaxTableNameLength ? Name.substr(0, MaxTableNameLength) : Name;
}

// The key under which the list keeps a table.
std::string TableKey(const std::string& Name) {
  // The order matters: the outer blanks go first so that they cannot hide the extension, then the
  // extension, then the blanks that stood before it, and the length is cut last so that the
  // extension does not count towards it. With ".dat", " Orders .dat " becomes "Orders .dat",
  // "Orders " and finally "Orders".
  return CutTableName(
      Trim(WithoutExtension(Trim(Name), GetVersoEngineManager().DataExtension())));
}

// Gives 0 for a table without a lock object, so the sort in StartRestrictedTransaction can compare
// managers without a null check of its own.
std::int32_t LockTableID(const TVersoTableManager* Table) {
  const TVersoTableLockManager* locks = Table->TableManagerLocks();
  return locks != nullptr ? locks->TableID() : 0;
}

// Runs every step, remembering the first failure, which passes on after
// the last step: a rollback must not leave later tables in their
// transaction because an earlier one failed.
class TFirstFailure {
public:
  // Calls Step at once and returns normally whatever it throws, so the statements after a Run,
  // such as clearing the transaction state, are reached in any case.
  template <class F>
  void Run(F&& Step) {
    try {
      Step();
    } catch (...) {
      // The first failure passes on in Rethrow; later ones only reach the log.
      if (!FFailure)
        FFailure = std::current_exception();
      else
        LogCaught(TLogLevel::Warning, "TFirstFailure::Run", "weiterer Fehler nach dem ersten");
    }
  }
  // Has to be called for a failure to get out; without it the failure ends with this object. The
  // start methods use that in their catch blocks, where the error that began the cleanup must go
  // on instead.
  void Rethrow() {
    if (FFailure) std::rethrow_exception(FFailure);
  }

private:
  // Null until a step fails. The pointer keeps the exception alive after its catch block has
  // ended, so that Rethrow can pass on the original object.
  std::exception_ptr FFailure;
};

}  // namespace

// Takes the path off before the key is built, so a full file name and a bare table name lead to
// the same table.
std::string ProperTableNameOf(const std::string& Name) {
  return TableKey(ExtractFileName(Trim(Name)));
}

// Compares the same keys with the same function as the sorted table list, so 0 means that both
// names find the same manager. A change to the comparison here has to be made in FindTableManager
// too.
int CompareTableNames(const std::string& A, const std::string& B) {
  return AnsiCompareText(TableKey(A), TableKey(B));
}

// The initialiser of FactoryInstalled calls this during static initialisation, through the comma
// expression, before its own value becomes true. The factory hands the new manager over as a
// pointer to the base class, owned by the receiver.
void InstallVersoDatabaseManagerFactory() {
  SetDatabaseManagerFactory([](TVersoSessionManager& Session, const std::string& Name,
                               const std::string& Directory) {
    return std::unique_ptr<TVersoDatabaseManagerBase>(
        std::make_unique<TVersoDatabaseManager>(&Session, Name, Directory));
  });
}

namespace {
// Linking the database manager makes it the session's database manager.
const bool FactoryInstalled = (InstallVersoDatabaseManagerFactory(), true);
}  // namespace

// --- Lifecycle ---------------------------------------------------------------------------

TVersoDatabaseManager::TVersoDatabaseManager(TVersoSessionManager* SessionManager,
                                             const std::string& NewName,
                                             const std::string& NewDirectory)
    : TVersoDatabaseManagerBase(SessionManager, NewName, NewDirectory) {
  // A remote database gets no lock manager, so FLockManager stays null. Code that uses the locks
  // therefore has to ask GetIsRemote first or test the pointer.
  if (GetIsRemote()) return;
  FLockManager = OpenLockManager();
  // The lock file decides whether the database can be written. While this answer is read-only,
  // creating, renaming and deleting tables is refused and the transaction methods do nothing
  // locally.
  SetReadOnly(FLockManager->ReadOnly());
}

// Builds and opens a lock manager without installing it, so the caller decides whether it replaces
// the current one. If Open throws, the new object goes and FLockManager is unchanged. The callback
// holds this database's pointer, so the lock manager must not outlive the database.
std::unique_ptr<TVersoDatabaseLockManager> TVersoDatabaseManager::OpenLockManager() {
  auto lockManager = std::make_unique<TVersoDatabaseLockManager>(
      this, Directory(), InMemory(), ProperDatabaseName(),
      [this](std::vector<std::string>& Names) { ListTableNames(Names); });
  // Set before Open, so that the engine's timeouts already apply when the lock file is opened.
  lockManager->SetTimeouts(EngineLockTimeouts());
  lockManager->Open();
  return lockManager;
}

// A cursor object lives on after its table closed, and the one opening a
// table exists before the table does: only the tables in use count.
bool TVersoDatabaseManager::Idle() const {
  // A listed statement or an open transaction counts as use even when no table is open.
  if (!FStatementManagers.empty() || FInTransaction) return false;
  return std::none_of(FTableManagers.begin(), FTableManagers.end(),
                      [](const auto& T) { return T->UseCount() > 0 || T->InTransaction(); });
}

TVersoDatabaseManager::~TVersoDatabaseManager() {
  // An exception leaving a destructor would end the process, so a failed reset is only logged and
  // FreeOwnedLists still runs. The cursors need no closing by the reset, as they are deleted right
  // after it.
  try {
    Reset(false);
  } catch (...) {
    // The database goes all the same; its locks go with the lock manager.
    LogCaught(TLogLevel::Warning, "TVersoDatabaseManager::~TVersoDatabaseManager", "Datenbank nicht sauber geschlossen");
  }
  FreeOwnedLists();
}

void TVersoDatabaseManager::FreeOwnedLists() noexcept {
  // While this is set, RemoveCursor and RemoveStatementManager return at once, so an object that
  // signs off during its own deletion does not touch the lists.
  FFreeing = true;
  // The exchange empties the member before the first delete: the loop runs over its own copy, and
  // code called from a destructor finds an empty list instead of pointers to freed objects.
  for (TVersoBaseObject* statement : std::exchange(FStatementManagers, {})) delete statement;
  // A cursor closes its table through this database while it goes, so the
  // table managers are freed after the cursors.
  for (TVersoCursor* cursor : std::exchange(FCursors, {})) delete cursor;
  // These are plain pointers to managers owned by FTableManagers, so they are dropped before their
  // targets. The lock manager goes last because the table managers point into its list.
  FTransactionTableManagers.clear();
  FTableManagers.clear();
  FLockManager.reset();
  FFreeing = false;
}

// Rolls back first, then closes the cursors, then frees the idle table managers. A failure in one
// of these guarded steps does not stop the next and is passed on at the end.
void TVersoDatabaseManager::DoReset(bool AResetCursors) {
  FCallbackDatabaseObject.reset();
  TFirstFailure failure;
  // The server ends a remote transaction when the session goes.
  if (FInTransaction && !GetIsRemote()) failure.Run([this] { RollbackTransaction(); });
  if (AResetCursors) {
    // A copy, because closing a cursor can change FCursors while the loop is running.
    const std::vector<TVersoCursor*> cursors = FCursors;
    for (TVersoCursor* cursor : cursors) failure.Run([cursor] { cursor->CloseCursor(true); });
    // A manager that a cursor still holds (its close failed) stays until
    // the cursor goes.
    std::vector<TVersoTableManager*> unused;
    // Collected first, since FreeTableManager erases from FTableManagers and would invalidate this
    // loop. Managers left idle by KeepTablesOpen are freed here as well.
    for (const auto& table : FTableManagers)
      if (table->UseCount() == 0) unused.push_back(table.get());
    for (TVersoTableManager* table : unused) FreeTableManager(table);
  }
  failure.Rethrow();
}

TVersoEngineManager& TVersoDatabaseManager::EngineManager() const {
  return GetVersoEngineManager();
}

// A database without a session counts as local.
bool TVersoDatabaseManager::GetIsRemote() const {
  return SessionManager() != nullptr && SessionManager()->IsRemote();
}

// Uses the session without a null check, so callers ask GetIsRemote first. A missing link or
// request object raises an error; the last line relies on RaiseError not returning.
TVersoDatabaseRemoteRequests& TVersoDatabaseManager::RemoteRequests() const {
  TVersoSessionRemoteLink* link = SessionManager()->RemoteLink();
  TVersoDatabaseRemoteRequests* requests = link != nullptr ? link->DatabaseRequests() : nullptr;
  if (requests == nullptr) EngineManager().RaiseError(VERSO_REMOTECONNECT);
  return *requests;
}

// On a server or a remote connection this is the plain name, so no directory appears in messages.
// A local database is named by its directory without the closing delimiter: "C:\Data\" gives
// "C:\Data".
std::string TVersoDatabaseManager::ProperDatabaseName() const {
  if (GetIsRemote() || (SessionManager() != nullptr && SessionManager()->GetIsServer()))
    return Trim(Name());
  // The in-memory database without a path has only its name.
  if (Directory().empty()) return Trim(Name());
  return Trim(ExcludeTrailingPathDelimiter(Directory()));
}

// Nothing is put between directory and name, so Directory() has to end with a delimiter. With
// ".dat" as the data extension, "C:\Data\", "old\Orders.dat" and ".idx" give "C:\Data\Orders.idx":
// the path and extension in TableName are dropped.
std::string TVersoDatabaseManager::TableFileName(const std::string& TableName,
                                                 const std::string& Extension) const {
  return Directory() + ProperTableNameOf(TableName) + Extension;
}

// The retry comes before the test, so a database that has become writable in the meantime is not
// refused on its old state. It can free idle table managers, so callers look up their manager only
// afterwards.
void TVersoDatabaseManager::CheckNotReadOnly(const std::string& TableName) {
  RetakeLockFileWhenIdle();
  if (ReadOnly())
    EngineManager().RaiseError(VERSO_OSEACCES, {}, {}, ProperDatabaseName(), TableName);
}

void TVersoDatabaseManager::DoLog(const std::string& Message) const {
  if (OnLog) OnLog(Message);
}

// Takes ownership and frees the object set before; null just clears it. DoReset drops the object
// too, so it has to be set again after a reset.
void TVersoDatabaseManager::SetCallbackDatabaseObject(std::unique_ptr<TObject> Value) {
  FCallbackDatabaseObject = std::move(Value);
}

// --- Cursors and statements ------------------------------------------------------------------

void TVersoDatabaseManager::AddCursor(TVersoCursor* Cursor) {
  // A pointer listed twice would be deleted twice in FreeOwnedLists, so a repeated add is ignored,
  // as is null.
  if (Cursor != nullptr && std::find(FCursors.begin(), FCursors.end(), Cursor) == FCursors.end())
    FCursors.push_back(Cursor);
}

void TVersoDatabaseManager::RemoveCursor(TVersoCursor* Cursor) {
  if (FFreeing) return;
  // Takes the cursor off the list without deleting it. From then on FreeOwnedLists no longer frees
  // it, and whoever removed it has to.
  FCursors.erase(std::remove(FCursors.begin(), FCursors.end(), Cursor), FCursors.end());
}

// The database deletes what is still listed here when it goes, so a pointer is kept once at most.
// While the list has an entry, Idle is false and the lock file is not retaken.
void TVersoDatabaseManager::AddStatementManager(TVersoBaseObject* StatementManager) {
  if (StatementManager != nullptr &&
      std::find(FStatementManagers.begin(), FStatementManagers.end(), StatementManager) ==
          FStatementManagers.end())
    FStatementManagers.push_back(StatementManager);
}

void TVersoDatabaseManager::RemoveStatementManager(TVersoBaseObject* StatementManager) {
  if (FFreeing) return;
  FStatementManagers.erase(
      std::remove(FStatementManagers.begin(), FStatementManagers.end(), StatementManager),
      FStatementManagers.end());
}

// --- The table list -------------------------------------------------------------------------

bool TVersoDatabaseManager::FindTableManager(const std::string& Name, std::int32_t& Index) const {
  // A binary search, which needs FTableManagers sorted by table key. Index is set in both cases:
  // to the match, or to the place where the name belongs. With tables A and C, a search for B
  // returns false and Index 1. A listed manager must not change its name, as that would break the
  // order.
  const std::string key = TableKey(Name);
  const auto found = std::lower_bound(
      FTableManagers.begin(), FTableManagers.end(), key,
      [](const std::unique_ptr<TVersoTableManager>& Table, const std::string& Key) {
        return AnsiCompareText(TableKey(Table->TableName()), Key) < 0;
      });
  Index = static_cast<std::int32_t>(found - FTableManagers.begin());
  return found != FTableManagers.end() && AnsiCompareText(TableKey((*found)->TableName()), key) == 0;
}

// The manager stays owned by the list; the pointer is good until FreeTableManager or
// FreeOwnedLists removes it.
TVersoTableManager* TVersoDatabaseManager::FindTableManager(const std::string& Name) const {
  std::int32_t index = 0;
  return FindTableManager(Name, index) ? TableManager(index) : nullptr;
}

// Keeps the list sorted by inserting at the index the search reports. The search result itself is
// ignored, because both callers have already found that no manager with this name is listed.
TVersoTableManager* TVersoDatabaseManager::InsertTableManager(
    std::unique_ptr<TVersoTableManager> Table) {
  std::int32_t index = 0;
  FindTableManager(Table->TableName(), index);
  // Taken before the move, which leaves Table empty.
  TVersoTableManager* result = Table.get();
  FTableManagers.insert(FTableManagers.begin() + index, std::move(Table));
  return result;
}

// Destroys the manager whatever its use count, so the caller checks for use first. A pointer that
// is not listed is ignored.
void TVersoDatabaseManager::FreeTableManager(TVersoTableManager* Table) {
  const auto found =
      std::find_if(FTableManagers.begin(), FTableManagers.end(),
                   [Table](const std::unique_ptr<TVersoTableManager>& T) { return T.get() == Table; });
  if (found == FTableManagers.end()) return;
  // The transaction list does not own its entries; a pointer left behind would be used by the next
  // commit or rollback.
  FTransactionTableManagers.erase(
      std::remove(FTransactionTableManagers.begin(), FTransactionTableManagers.end(), Table),
      FTransactionTableManagers.end());
  // Moved out first, so the manager is destroyed at the end of the method, when the list no longer
  // has a slot for it.
  std::unique_ptr<TVersoTableManager> owned = std::move(*found);
  FTableManagers.erase(found);
}

void TVersoDatabaseManager::ListTableNames(std::vector<std::string>& TableNameList,
                                           bool PartialDirectory) {
  if (GetIsRemote()) {
    TableNameList = RemoteRequests().ListTableNames(RemoteID);
    return;
  }
  const std::string& extension = EngineManager().DataExtension();
  // With "C:\Data\" and ".dat" the partial mask is "C:\Data*\*.dat", which also takes in
  // directories beside this one whose names begin with "Data"; the normal mask is "C:\Data\*.dat".
  const std::string mask =
      PartialDirectory ? ExcludeTrailingPathDelimiter(Directory()) + "*" + PathDelim + "*" + extension
                       : Directory() + "*" + extension;
  EngineManager().GetFileNames(InMemory(), mask, false, false, TableNameList);
}

bool TVersoDatabaseManager::TableExists(const std::string& SearchTableName, bool OpenOnly,
                                        bool IsTemporary) {
  TVersoEngineManager& engine = EngineManager();
  const std::string& extension = IsTemporary ? engine.DataTempExtension : engine.DataExtension();
  const std::string name = CutTableName(WithoutExtension(ExtractFileName(Trim(SearchTableName)),
                                                         extension));
  // A listed manager is enough, even an idle one, and it spares the request to the server or the
  // look at the disk. With OpenOnly set, this is the whole answer.
  if (FindTableManager(name) != nullptr) return true;
  if (GetIsRemote()) return !OpenOnly && RemoteRequests().TableExists(RemoteID, SearchTableName);
  if (OpenOnly) return false;
  if (engine.FileExists(Directory() + name + extension, InMemory(), false)) return true;
  // A replacement of the files cut before the rebuilt data file took its
  // name: the table is there, once the replacement is finished.
  return !InMemory() && !IsTemporary && FinishCutReplacement(engine, Directory(), name);
}

// Joins up to five leading digits of the thread id to a counter: thread 123456 tries "123450",
// then "123451". Different threads can share a prefix, so the counter runs until no table has the
// name. The test looks for the temporary extension, while the result carries the normal data
// extension, which the table key strips again.
std::string TVersoDatabaseManager::GetTempTableName() {
  const std::int64_t id = std::llabs(static_cast<std::int64_t>(CurrentThreadID()));
  const std::string prefix = std::to_string(id).substr(0, 5);
  for (std::int64_t i = 0;; ++i) {
    const std::string name = prefix + std::to_string(i);
    if (!TableExists(name, false, true)) return name + EngineManager().DataExtension();
  }
}

// --- Creating, opening and closing tables -------------------------------------------------------

TVersoTableManager* TVersoDatabaseManager::CreateTable(
    const std::string& NewTableName, std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
    std::uint16_t NewUserMinorVersion, bool NewEncrypted, const std::string& NewPassword,
    const std::string& NewDescription, std::int32_t NewIndexPageSize,
    std::int32_t NewBlobBlockSize, std::int32_t NewLastAutoIncID, std::int32_t NumberOfFields,
    const std::vector<TVersoFieldDefinition>& FieldDefinitions, std::int32_t NumberOfIndexes,
    const std::vector<TVersoIndexDefinition>& IndexDefinitions, bool IsTemporary,
    bool UseTemporaryFlag, bool IsResultSet) {
  CheckNotReadOnly(NewTableName);
  // Shared by both paths below. The exclusive and temporary flags are set before the files are
  // created, since the manager's CreateTable does not receive them as arguments.
  auto create = [&](TVersoTableManager& Table) {
    Table.Exclusive = true;
    Table.Temporary = IsTemporary;
    Table.CreateTable(NewLocaleID, NewUserMajorVersion, NewUserMinorVersion, NewEncrypted,
                      NewPassword, NewDescription, NewIndexPageSize, NewBlobBlockSize,
                      NewLastAutoIncID, NumberOfFields, FieldDefinitions, NumberOfIndexes,
                      IndexDefinitions, UseTemporaryFlag, IsResultSet);
  };
  // An idle manager is reused and keeps its place in the list. One with a use count of 0 can still
  // be in the transaction and hold buffered changes, so both are tested.
  if (TVersoTableManager* existing = FindTableManager(NewTableName)) {
    if (existing->UseCount() > 0 || existing->InTransaction())
      EngineManager().RaiseError(VERSO_OSEACCES, {}, {}, ProperDatabaseName(),
                                 existing->ProperTableName());
    // An idle manager may still hold the old table's files open.
    existing->CloseTable(true, true);
    create(*existing);
    return existing;
  }
  // Enters the list only after the files were created; if that throws, the new manager is
  // destroyed and the list stays as it was.
  auto table = std::make_unique<TVersoTableManager>(*this, NewTableName);
  create(*table);
  return InsertTableManager(std::move(table));
}

// A full transaction also takes in tables opened after its start, except result sets. A restricted
// one keeps to the tables named when it began.
bool TVersoDatabaseManager::JoinsFullTransaction(bool IsResultSet) const {
  return FInTransaction && !FRestrictedTransaction && !IsResultSet;
}

TVersoTableManager* TVersoDatabaseManager::OpenExistingTable(TVersoTableManager& Table,
                                                             bool IsExclusive, bool IsTemporary,
                                                             bool IsResultSet,
                                                             bool IsSourceTable,
                                                             bool IsSystemOpen,
                                                             bool DoHeaderChecks) {
  // A system open of a listed table counts no use and leaves its flags alone.
  if (IsSystemOpen) return &Table;
  const bool inUse = Table.UseCount() > 0;
  if (inUse || Table.InTransaction() || KeepTablesOpen) {
    // An exclusive open, present or requested, is refused while the table has users, and also when
    // it is idle but kept open. With a use count of 0 inside a transaction it goes through,
    // because no user is left and the database itself still holds the table.
    if ((Table.Exclusive || IsExclusive) && (inUse || !Table.InTransaction()))
      EngineManager().RaiseError(VERSO_OSEACCES, {}, {}, ProperDatabaseName(),
                                 Table.ProperTableName());
    Table.OpenTable(false, DoHeaderChecks);
    // Counts a client when both flags are equal: an ordinary table (both false) or a result set
    // that is also the source (both true). CloseTable uses the same test to count down, so the
    // same flags have to be passed to both.
    if (IsResultSet == IsSourceTable) Table.IncClientUseCount();
    return &Table;
  }
  // Nobody uses the manager and its files are not kept, so it takes on the flags of this open. In
  // the branch above the existing flags stay.
  Table.Exclusive = IsExclusive;
  Table.Temporary = IsTemporary;
  Table.OpenTable(false, DoHeaderChecks);
  if (IsResultSet == IsSourceTable) Table.IncClientUseCount();
  if (JoinsFullTransaction(IsResultSet)) Table.StartTransaction();
  return &Table;
}

TVersoTableManager* TVersoDatabaseManager::OpenTable(const std::string& ExistingTableName,
                                                     const std::string& ExistingErrorTableName,
                                                     bool IsExclusive, bool IsTemporary,
                                                     bool IsResultSet, bool IsSourceTable,
                                                     bool IsSystemOpen, bool DoHeaderChecks) {
  // Has to come before the lookup: retaking the lock file frees kept managers, and a pointer found
  // earlier would dangle.
  if (!IsSystemOpen) RetakeLockFileWhenIdle();
  if (TVersoTableManager* existing = FindTableManager(ExistingTableName))
    return OpenExistingTable(*existing, IsExclusive, IsTemporary, IsResultSet, IsSourceTable,
                             IsSystemOpen, DoHeaderChecks);
  // The manager is inserted as the last step. If opening or joining the transaction throws, it is
  // destroyed and the list never held it.
  auto table = std::make_unique<TVersoTableManager>(*this, ExistingTableName);
  table->ErrorTableName = ExistingErrorTableName;
  table->Exclusive = IsExclusive;
  table->Temporary = IsTemporary;
  table->ReadOnly = ReadOnly();
  table->OpenTable(IsSystemOpen, DoHeaderChecks);
  if (!IsSystemOpen && IsResultSet == IsSourceTable) table->IncClientUseCount();
  if (JoinsFullTransaction(IsResultSet)) table->StartTransaction();
  return InsertTableManager(std::move(table));
}

void TVersoDatabaseManager::CloseTable(TVersoTableManager* ExistingTableManager,
                                       bool FreeIfTemporary, bool IsResultSet, bool IsSourceTable,
                                       bool IsSystemOpen) {
  const bool listed = std::any_of(
      FTableManagers.begin(), FTableManagers.end(),
      [ExistingTableManager](const auto& T) { return T.get() == ExistingTableManager; });
  if (!listed) {
    // The name is read through the pointer, so a manager that is not listed must still exist.
    const std::string name =
        ExistingTableManager != nullptr ? ExistingTableManager->ProperTableName() : std::string();
    EngineManager().RaiseError(VERSO_OSENOENT, {}, {}, ProperDatabaseName(), name);
  }
  TVersoTableManager& table = *ExistingTableManager;
  // A system close ignores KeepTablesOpen: the manager goes as soon as it has no users and no
  // transaction.
  if (IsSystemOpen) {
    table.CloseTable(FreeIfTemporary, true);
    if (table.UseCount() == 0 && !table.InTransaction()) FreeTableManager(&table);
    return;
  }
  // FreeUnusedTableManagers also calls this for managers without users, which have no use to give
  // back.
  if (table.UseCount() > 0) table.CloseTable(FreeIfTemporary, false);
  // A manager in a transaction stays until commit or rollback, which frees it through
  // FreeUnusedTableManagers. KeepTablesOpen holds back shared tables but not exclusive ones. When
  // the manager stays, its client count goes down under the rule used on opening.
  if (table.UseCount() == 0 && !table.InTransaction() && (!KeepTablesOpen || table.Exclusive))
    FreeTableManager(&table);
  else if (IsResultSet == IsSourceTable)
    table.DecClientUseCount();
}

// Called when a transaction has ended, for the managers CloseTable had to leave until then. The
// pointers are gathered first because CloseTable erases from the list, and one failed close does
// not keep the others from being tried.
void TVersoDatabaseManager::FreeUnusedTableManagers() {
  std::vector<TVersoTableManager*> unused;
  for (const auto& table : FTableManagers)
    if (table->UseCount() == 0) unused.push_back(table.get());
  TFirstFailure failure;
  for (TVersoTableManager* table : unused)
    failure.Run([&] { CloseTable(table, true, false, false, false); });
  failure.Rethrow();
}

// --- Renaming and deleting ---------------------------------------------------------------------

namespace {
// Closes an unused manager's files even while the database keeps tables
// open; the setting comes back also when the close fails.
void CloseKeptFiles(TVersoDatabaseManager& Database, TVersoTableManager& Table) {
  // With the setting off no files are kept, so there is nothing to close. Otherwise it is switched
  // off for the one call, so that the close does not leave the files open again.
  if (!Database.KeepTablesOpen) return;
  Database.KeepTablesOpen = false;
  const TScopeExit keepAgain([&Database] { Database.KeepTablesOpen = true; }, "CloseKeptFiles");
  Table.CloseTable(true, false);
}
}  // namespace

// A database stays open between the uses of its tables. One that went
// read-only (its folder took no lock file, or the lock file refused
// writes) tries again whenever nothing of it is in use: the operator may
// have mended the rights since, and the old answer would refuse every
// write for good, each refusal naming a lock that nobody holds.
void TVersoDatabaseManager::RetakeLockFileWhenIdle() {
  // A remote database has no lock manager and ends here, as does a writable one.
  if (!FLockManager || !FLockManager->ReadOnly() || !Idle()) return;
  // The old manager stays until a writable one replaces it: the kept table
  // managers point into its list, and an open that fails (a damaged lock
  // file, a full disk) must leave the database as it was, and be told.
  FLockManager->ReleaseReadOnlyFile();
  std::unique_ptr<TVersoDatabaseLockManager> writable = OpenLockManager();
  // Still read-only: the new manager is dropped and the old one stays in place.
  if (writable->ReadOnly()) return;
  // The kept table managers were made read-only with the old answer.
  std::vector<TVersoTableManager*> kept;
  // Gathered first, since FreeTableManager erases from the list. As Idle was true, none of these
  // managers has users or a transaction.
  for (const auto& table : FTableManagers) kept.push_back(table.get());
  for (TVersoTableManager* table : kept) {
    CloseKeptFiles(*this, *table);
    FreeTableManager(table);
  }
  // Destroys the old lock manager, which is possible only now that the table managers pointing
  // into it are gone.
  FLockManager = std::move(writable);
  SetReadOnly(false);
  LogInfo("TVersoDatabaseManager", "Datenbank wieder beschreibbar: " + ProperDatabaseName());
}

// A manager taking part in the open transaction is refused like one in
// use: its buffered changes belong to the old files.
TVersoTableManager* TVersoDatabaseManager::CheckTableNotInUse(const std::string& TableName) {
  // Null means that no manager is listed for the table; callers then work on the files through a
  // manager of their own or have nothing to release.
  TVersoTableManager* table = FindTableManager(TableName);
  if (table != nullptr && (table->UseCount() > 0 || table->InTransaction()))
    EngineManager().RaiseError(VERSO_OSEACCES, {}, {}, ProperDatabaseName(),
                               table->ProperTableName());
  return table;
}

// After this returns, the database lists no manager for the table and its kept files are closed.
// It raises if the table is in use and does nothing if it is not listed.
void TVersoDatabaseManager::ReleaseIdleTable(const std::string& TableName) {
  if (TVersoTableManager* table = CheckTableNotInUse(TableName)) {
    CloseKeptFiles(*this, *table);
    FreeTableManager(table);
  }
}

void TVersoDatabaseManager::RenameTable(const std::string& ExistingTableName,
                                        TVersoDatabaseManager* NewDatabaseManager,
                                        const std::string& NewTableName, bool BackupExtensions) {
  CheckNotReadOnly(ExistingTableName);
  // Null means a rename within this database.
  TVersoDatabaseManager& target = NewDatabaseManager != nullptr ? *NewDatabaseManager : *this;
  if (TVersoTableManager* table = CheckTableNotInUse(ExistingTableName)) {
    CloseKeptFiles(*this, *table);
    table->RenameTable(target, NewTableName, BackupExtensions);
    // The manager still carries the old name and files; the next open
    // makes a fresh one under the new name.
    FreeTableManager(table);
    return;
  }
  // A local manager for a table that is not listed; it never enters the list and goes at the end
  // of the method.
  TVersoTableManager table(*this, ExistingTableName);
  table.AssignTableParams(true, false);
  table.RenameTable(target, NewTableName, BackupExtensions);
}

void TVersoDatabaseManager::DeleteTable(const std::string& ExistingTableName) {
  CheckNotReadOnly(ExistingTableName);
  if (TVersoTableManager* table = CheckTableNotInUse(ExistingTableName)) {
    CloseKeptFiles(*this, *table);
    // The manager leaves the list after the files are deleted; if the deletion throws, it stays
    // listed.
    table->DeleteTable();
    FreeTableManager(table);
    return;
  }
  TVersoTableManager table(*this, ExistingTableName);
  table.AssignTableParams(true, false);
  table.DeleteTable();
}

// --- Transactions --------------------------------------------------------------------------------

void TVersoDatabaseManager::CheckTransaction() {
  // Commits with flush and release, so no transaction is open afterwards; does nothing when there
  // is none.
  if (FInTransaction) CommitTransaction(true, true);
}

void TVersoDatabaseManager::FireTransactionTrigger(std::uint8_t Kind,
                                                   const std::vector<std::string>* Tables) {
  // Tables is filled only when a restricted transaction starts. A full start, a commit and a
  // rollback pass null, even when the transaction was restricted.
  if (!SuppressTriggers) GetEngineHooks().TransactionTrigger(Kind, SessionManager(), this, Tables);
}

void TVersoDatabaseManager::StartTransaction(bool NoRemoteCall,
                                             const std::vector<std::string>& TablesList) {
  // The server starts first; if it refuses, nothing has changed here. Afterwards the local tables
  // start theirs too. NoRemoteCall leaves out the server's part.
  if (GetIsRemote() && !NoRemoteCall) RemoteRequests().StartTransaction(RemoteID, TablesList);
  // Starts are not counted: a second start while one is open changes nothing, and the first commit
  // that releases its locks ends the transaction.
  if (ReadOnly() || FInTransaction) return;
  if (TablesList.empty())
    StartFullTransaction();
  else
    StartRestrictedTransaction(TablesList);
}

void TVersoDatabaseManager::StartRestrictedTransaction(const std::vector<std::string>& TablesList) {
  FRestrictedTransaction = true;
  FTransactionTableManagers.clear();
  try {
    // Tables not yet listed come in as system opens, which count no client and do not try to
    // retake the lock file.
    for (const std::string& name : TablesList)
      if (FindTableManager(name) == nullptr) OpenTable(name, {}, false, false, false, false, true, true);
    // Goes through the managers rather than the names, so a table named twice, say "Orders" and
    // "orders", is entered once.
    for (const auto& table : FTableManagers) {
      const bool listed = std::any_of(TablesList.begin(), TablesList.end(), [&](const std::string& N) {
        return CompareTableNames(N, table->TableName()) == 0;
      });
      if (listed) FTransactionTableManagers.push_back(table.get());
    }
    // Ascending lock-file ids, so that two restricted transactions never
    // wait for each other's tables in opposite orders; tables without a
    // lock entry (exclusive or read-only-marked) come first.
    std::stable_sort(FTransactionTableManagers.begin(), FTransactionTableManagers.end(),
                     [](const TVersoTableManager* A, const TVersoTableManager* B) {
                       // Ids 7, 0 and 3 are started as 0, 3, 7. The stable sort leaves tables with
                       // equal ids in name order.
                       return LockTableID(A) < LockTableID(B);
                     });
    for (TVersoTableManager* table : FTransactionTableManagers) table->StartTransaction();
    // Set before the trigger, which so finds the transaction open; if the trigger throws, the
    // tables are rolled back as well.
    FInTransaction = true;
    FireTransactionTrigger(VersoTransactionStarted, &TablesList);
  } catch (...) {
    // By hand: every table is rolled back even when one refuses, and only
    // the first of their failures could go on; the start's own error does.
    TFirstFailure ignored;
    // Also asks tables whose start was never reached; a refusal from one of them is swallowed.
    for (auto it = FTransactionTableManagers.rbegin(); it != FTransactionTableManagers.rend(); ++it)
      ignored.Run([table = *it] { table->RollbackTransaction(); });
    FInTransaction = false;
    FTransactionTableManagers.clear();
    // Comes after FInTransaction and the list are cleared, and frees the tables opened for this
    // start.
    ignored.Run([this] { FreeUnusedTableManagers(); });
    throw;
  }
}

void TVersoDatabaseManager::StartFullTransaction() {
  FRestrictedTransaction = false;
  // Stands before the try: if the lock is refused, no table has started and there is nothing to
  // undo. A remote database leaves this lock to the server.
  if (!GetIsRemote()) LockManager().TransLockDatabase();
  try {
    for (const auto& table : FTableManagers) table->StartTransaction();
    FInTransaction = true;
    FireTransactionTrigger(VersoTransactionStarted, nullptr);
  } catch (...) {
    // By hand: every table is rolled back even when one refuses, and the
    // database lock still goes back; the start's own error goes on.
    TFirstFailure ignored;
    for (const auto& table : FTableManagers)
      ignored.Run([&table] { table->RollbackTransaction(); });
    if (!GetIsRemote()) ignored.Run([this] { LockManager().TransUnlockDatabase(); });
    FInTransaction = false;
    throw;
  }
}

void TVersoDatabaseManager::CommitTransaction(bool ForceFlush, bool ReleaseLocks,
                                              bool NoRemoteCall) {
  // The server commits first; if that fails, the error leaves before the local state changes.
  if (GetIsRemote() && !NoRemoteCall)
    RemoteRequests().CommitTransaction(RemoteID, ReleaseLocks, ForceFlush);
  if (ReadOnly() || !FInTransaction) return;
  if (FRestrictedTransaction) {
    // Tables commit in the reverse of the order in which they started. No database lock is
    // involved, as a restricted start took none.
    for (auto it = FTransactionTableManagers.rbegin(); it != FTransactionTableManagers.rend(); ++it)
      (*it)->CommitTransaction(ForceFlush, ReleaseLocks);
  } else if (GetIsRemote()) {
    for (auto it = FTableManagers.rbegin(); it != FTableManagers.rend(); ++it)
      (*it)->CommitTransaction(ForceFlush, ReleaseLocks);
  } else {
    // Taken on top of the transaction lock, to keep readers out while the tables are written one
    // after the other.
    LockManager().TransWriteLockDatabase();
    {
      // The write lock also goes back when a table's commit throws. The transaction lock and
      // FInTransaction then stay, so a rollback can still follow.
      const TScopeExit unlock([this] { LockManager().TransWriteUnlockDatabase(); },
                              "TVersoDatabaseManager::CommitTransaction");
      for (auto it = FTableManagers.rbegin(); it != FTableManagers.rend(); ++it)
        (*it)->CommitTransaction(ForceFlush, ReleaseLocks);
    }
    if (ReleaseLocks) LockManager().TransUnlockDatabase();
  }
  // Without ReleaseLocks the changes are committed but the transaction goes on: the flag, the
  // table list and the transaction lock stay for the next commit.
  if (!ReleaseLocks) return;
  // Cleared before the idle managers are freed, so the trigger and the cleanup both run with the
  // transaction ended.
  FInTransaction = false;
  FTransactionTableManagers.clear();
  FireTransactionTrigger(VersoTransactionCommitted, nullptr);
  FreeUnusedTableManagers();
}

void TVersoDatabaseManager::RollbackTransaction(bool NoRemoteCall) {
  if (GetIsRemote() && !NoRemoteCall) RemoteRequests().RollbackTransaction(RemoteID);
  if (ReadOnly() || !FInTransaction) return;
  // Each local step runs even if an earlier one failed, so the database never stays in a
  // transaction because one table refused. The first failure leaves at the end.
  TFirstFailure failure;
  if (FRestrictedTransaction) {
    for (auto it = FTransactionTableManagers.rbegin(); it != FTransactionTableManagers.rend(); ++it)
      failure.Run([table = *it] { table->RollbackTransaction(); });
  } else {
    for (auto it = FTableManagers.rbegin(); it != FTableManagers.rend(); ++it)
      failure.Run([table = it->get()] { table->RollbackTransaction(); });
    // Only a full local transaction holds this lock; it goes back after the tables have been
    // rolled back.
    if (!GetIsRemote()) failure.Run([this] { LockManager().TransUnlockDatabase(); });
  }
  FInTransaction = false;
  FTransactionTableManagers.clear();
  failure.Run([this] { FireTransactionTrigger(VersoTransactionRolledBack, nullptr); });
  failure.Run([this] { FreeUnusedTableManagers(); });
  failure.Rethrow();
}

// --- Backup and restore ----------------------------------------------------------------------

bool TVersoDatabaseManager::Backup(const std::string& BackupName,
                                   const std::string& BackupDescription, std::uint8_t Compression,
                                   const std::vector<std::string>& BackupTables,
                                   bool SendProgress, bool SendLog) {
  // A remote backup is done by the server, which gets the two Send flags and reports through the
  // callbacks passed along. A local one does not use the flags.
  if (GetIsRemote())
    return RemoteRequests().Backup(
        RemoteID, {BackupName, BackupDescription, Compression, BackupTables, SendProgress, SendLog},
        {OnSteppedProgress, OnLog});
  return BackupDatabase(*this, BackupName, BackupDescription, Compression, BackupTables);
}

bool TVersoDatabaseManager::BackupInfo(const std::string& BackupName,
                                       std::string& BackupDescription, double& BackupDateTime,
                                       std::vector<std::string>& BackupTables) {
  if (GetIsRemote())
    return RemoteRequests().BackupInfo(RemoteID, BackupName, BackupDescription, BackupDateTime,
                                       BackupTables, {OnSteppedProgress, OnLog});
  return ReadBackupInfo(*this, BackupName, BackupDescription, BackupDateTime, BackupTables);
}

bool TVersoDatabaseManager::Restore(const std::string& BackupName,
                                    const std::vector<std::string>& BackupTables,
                                    bool SendProgress, bool SendLog) {
  // The request has the same shape as for a backup; description and compression mean nothing for a
  // restore and are sent empty and as 0.
  if (GetIsRemote())
    return RemoteRequests().Restore(RemoteID, {BackupName, {}, 0, BackupTables, SendProgress, SendLog},
                                    {OnSteppedProgress, OnLog});
  return RestoreDatabase(*this, BackupName, BackupTables);
}
