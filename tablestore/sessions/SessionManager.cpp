// Session manager; see SessionManager.h.
#include "tablestore/sessions/SessionManager.h"

#include <cstdlib>
#include <utility>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/base/LocaleStrings.h"
#include "tablestore/base/OSWrappers.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/core/PhysicalNames.h"
#include "tablestore/core/TableCipher.h"

namespace {

// Being a function-local static, the factory is built on first use, so another unit may set it
// during its own static initialisation. It starts empty, and AddDatabase refuses to open anything
// while it is.
TVersoDatabaseManagerFactory& DatabaseManagerFactory() {
  static TVersoDatabaseManagerFactory factory;
  return factory;
}

// The fallback lets a session that was created without an engine manager still raise engine
// errors.
TVersoEngineManager& ManagerOrProcess(TVersoEngineManager* Manager) {
  return Manager != nullptr ? *Manager : GetVersoEngineManager();
}

}  // namespace

// --- TVersoDatabaseManagerBase ---------------------------------------------------------

TVersoDatabaseManagerBase::TVersoDatabaseManagerBase(TVersoSessionManager* SessionManager,
                                                     const std::string& NewName,
                                                     const std::string& NewDirectory)
    : FSessionManager(SessionManager),
      FName(NewName.substr(0, MaxDatabaseNameLength)),
      FDirectory(NewDirectory),
      FInMemory(IsMemoryDatabaseName(Trim(NewName))) {}

TVersoDatabaseManagerBase::~TVersoDatabaseManagerBase() = default;

void TVersoDatabaseManagerBase::IncUseCount() { ++FUseCount; }

// The count is unsigned 16-bit: a decrement at 0 would wrap to 65535 and the manager would look
// heavily used.
void TVersoDatabaseManagerBase::DecUseCount() {
  if (FUseCount > 0) --FUseCount;
}

void TVersoDatabaseManagerBase::Reset(bool AResetCursors) {
  // The guard copies the flag before it is set below. In a nested Reset the inner guard therefore
  // puts back true and only the outer one false, so CloseDatabase sees Resetting for as long as
  // any DoReset of this manager is on the stack.
  struct TRestore {
    bool& Flag;
    bool Value;
    ~TRestore() { Flag = Value; }
  } restore{FResetting, FResetting};
  FResetting = true;
  DoReset(AResetCursors);
}

void TVersoDatabaseManagerBase::SetEventHandlers(const TVersoDatabaseEventHandlers& Handlers) {
  FEventHandlers = Handlers;
}

TVersoDatabaseManagerFactory SetDatabaseManagerFactory(TVersoDatabaseManagerFactory Factory) {
  return std::exchange(DatabaseManagerFactory(), std::move(Factory));
}

// --- TVersoInsideEngineScope --------------------------------------------------------------

TVersoInsideEngineScope::TVersoInsideEngineScope(TVersoSessionManager* Session)
    : FSession(Session) {
  if (FSession == nullptr) return;
  FWasInside = FSession->InsideEngine();
  FSession->SetInsideEngine(true);
}

// The scope holds a plain pointer, so the session must outlive it. Leaving the outermost scope
// also brings back the OnPassword handler from before entry, which drops one assigned inside.
TVersoInsideEngineScope::~TVersoInsideEngineScope() {
  if (FSession != nullptr && !FWasInside) FSession->SetInsideEngine(false);
}

// --- Lifecycle ---------------------------------------------------------------------------

TVersoSessionManager::TVersoSessionManager(TVersoEngineManager* EngineManager)
    : FEngineManager(EngineManager), FPrivateDirectory(GetTempDirectoryStr()) {}

TVersoSessionManager::~TVersoSessionManager() {
  // Two passes, so that every database has had its reset without cursors before the first one
  // loses its cursors and table managers. Both run while the remote link is still connected.
  ResetDatabases(false);
  ResetDatabases(true);
  FCallbackSessionObject.reset();
  if (FRemoteLink) FRemoteLink->Disconnect();
  // Databases go before the passwords: their open tables borrow the
  // passwords' cipher state.
  FDatabases.FreeObjects();
  // Open tables can still borrow from removed passwords, so this stack has to outlast the
  // databases just as the active list does.
  FRemovedPasswords.clear();
  FPasswords.clear();
}

// Each database has its own try block, so one failing reset does not keep the others from theirs.
// The destructor calls this, where an escaping exception would end the process.
void TVersoSessionManager::ResetDatabases(bool AResetCursors) noexcept {
  std::int32_t handle = 0;
  TVersoDatabaseManagerBase* database = nullptr;
  while (NextDatabase(handle, database)) {
    try {
      database->Reset(AResetCursors);
    } catch (...) {
      // A session that ends cannot report; what is left is freed below.
      LogCaught(TLogLevel::Warning, "TVersoSessionManager::ResetDatabases", "Zuruecksetzen fehlgeschlagen");
    }
  }
}

TVersoSessionManager* StartSession(TVersoEngineManager& EngineManager) {
  auto session = std::make_unique<TVersoSessionManager>(&EngineManager);
  // The unique_ptr keeps the session until AddSession has returned, so it is freed if the
  // registration raises; release then leaves ownership to the engine manager.
  EngineManager.AddSession(session.get());
  return session.release();
}

// --- Settings ----------------------------------------------------------------------------

template <class T>
void TVersoSessionManager::StoreSetting(T& Field, T Value) {
  // An unchanged value returns here and costs no request to the server.
  if (Field == Value) return;
  // Stored before sending, because the link is handed the whole session and reads the settings
  // from it. If sending raises, the new value stays in place.
  Field = Value;
  SendSessionParams();
}

// Without a logged-in link the change stays local and nothing is raised, unlike the open and
// password requests, which insist on a link through RequireRemoteLink.
void TVersoSessionManager::SendSessionParams() {
  if (FIsRemote && FRemoteLink && FRemoteLink->LoggedIn()) FRemoteLink->SendSessionParams(*this);
}

void TVersoSessionManager::SetProgress(std::uint16_t Value) { StoreSetting(FProgress, Value); }
void TVersoSessionManager::SetForceBufferFlush(bool Value) {
  StoreSetting(FForceBufferFlush, Value);
}
void TVersoSessionManager::SetStrictChangeDetection(bool Value) {
  StoreSetting(FStrictChangeDetection, Value);
}
void TVersoSessionManager::SetLockRetries(std::uint8_t Value) { StoreSetting(FLockRetries, Value); }
void TVersoSessionManager::SetLockWait(std::uint16_t Value) { StoreSetting(FLockWait, Value); }
void TVersoSessionManager::SetLockProtocol(std::uint8_t Value) {
  StoreSetting(FLockProtocol, Value);
}

std::uint16_t TVersoSessionManager::GetProgressPercent() const {
  // The division drops the remainder: the default 20 gives steps of 5 percent, 30 gives 3, and
  // values above 100 give 0.
  return FProgress == 0 ? 100 : static_cast<std::uint16_t>(100 / FProgress);
}

std::string TVersoSessionManager::PrivateDirectory() const {
  // The fallback is worked out on each call and not stored, so it follows later changes of the
  // process's current directory.
  if (!FPrivateDirectory.empty()) return FPrivateDirectory;
  return AddTrailingBackslash(GetCurrentDirectoryStr());
}

void TVersoSessionManager::SetPrivateDirectory(const std::string& Value) {
  FPrivateDirectory = AddTrailingBackslash(Value);
}

// --- Remote and inside the engine ---------------------------------------------------------

void TVersoSessionManager::SetIsRemote(bool Value) {
  // The database and password methods branch on FIsRemote. Switched during a connection, it would
  // send the close of a server database down the local path, and the server would not be told.
  if (FRemoteLink && FRemoteLink->Connected()) return;
  FIsRemote = Value;
}

void TVersoSessionManager::SetRemoteLink(std::unique_ptr<TVersoSessionRemoteLink> Value) {
  if (FRemoteLink) FRemoteLink->Disconnect();
  FRemoteLink = std::move(Value);
}

TVersoSessionRemoteLink& TVersoSessionManager::RequireRemoteLink() const {
  // RaiseError must not return here, since the next line dereferences the link.
  if (!FRemoteLink) ManagerOrProcess(FEngineManager).RaiseError(VERSO_REMOTECONNECT);
  return *FRemoteLink;
}

void TVersoSessionManager::SetInsideEngine(bool Value) {
  // This check protects the saved handler: a second false would move the already emptied
  // FSavedOnPassword into OnPassword and lose the application's handler.
  if (Value == FInsideEngine) return;
  FInsideEngine = Value;
  if (Value) {
    // A copy, not a move, so OnPassword still answers while the session is inside the engine.
    FSavedOnPassword = OnPassword;
  } else {
    OnPassword = std::move(FSavedOnPassword);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly.
    FSavedOnPassword = nullptr;
  }
}

bool TVersoSessionManager::GetIsServer() const {
  return FEngineManager != nullptr && FEngineManager->IsServer && !FInsideEngine;
}

// --- Databases ---------------------------------------------------------------------------

std::string TVersoSessionManager::DatabaseDirectory(const std::string& DatabaseName,
                                                    const std::string& DatabasePath) {
  // An in-memory path names no place on disk and is not passed to PhysicalDirectory; FindDatabase
  // evens out case and surrounding blanks when it compares.
  if (IsMemoryDatabaseName(Trim(DatabaseName))) return AddTrailingBackslash(DatabasePath);
  std::string path = Trim(DatabasePath);
  if (path.empty()) path = Trim(GetCurrentDirectoryStr());
  return PhysicalDirectory(path);
}

bool TVersoSessionManager::NextDatabase(std::int32_t& Handle,
                                        TVersoDatabaseManagerBase*& DatabaseManager) const {
  TVersoHandleObject* object = nullptr;
  if (!FDatabases.NextObject(Handle, object)) return false;
  // The cast holds because AddDatabase is the one place that puts objects into FDatabases, and it
  // adds nothing but database managers. At the end of the walk DatabaseManager keeps its previous
  // value.
  DatabaseManager = static_cast<TVersoDatabaseManagerBase*>(object);
  return true;
}

std::int32_t TVersoSessionManager::DatabaseCount() const {
  std::int32_t count = 0;
  std::int32_t handle = 0;
  TVersoDatabaseManagerBase* database = nullptr;
  while (NextDatabase(handle, database)) ++count;
  return count;
}

bool TVersoSessionManager::GetHasOpenDirectories() const {
  std::int32_t handle = 0;
  TVersoDatabaseManagerBase* database = nullptr;
  return NextDatabase(handle, database);
}

// Disk directories are canonical and compare exactly; in-memory ones are
// names of the memory registry, which compares without regard to case. A
// disk database never stands in for the in-memory one of the same path.
TVersoDatabaseManagerBase* TVersoSessionManager::FindDatabase(const std::string& Directory,
                                                              bool InMemory,
                                                              const std::string& DatabaseName,
                                                              bool CompareDirectories,
                                                              bool CompareNames) const {
  // The two comparisons are independent filters, and the first match in handle order wins. A local
  // open compares directories and, if asked, names; a remote open without a server call compares
  // names only, as remote managers have an empty directory.
  const std::string name = Trim(DatabaseName);
  std::int32_t handle = 0;
  TVersoDatabaseManagerBase* database = nullptr;
  while (NextDatabase(handle, database)) {
    if (CompareDirectories) {
      if (database->InMemory() != InMemory) continue;
      const bool same = InMemory ? SameText(Trim(database->Directory()), Trim(Directory))
                                 : database->Directory() == Directory;
      if (!same) continue;
    }
    if (CompareNames && !SameText(Trim(database->Name()), name)) continue;
    return database;
  }
  return nullptr;
}

TVersoDatabaseManagerBase* TVersoSessionManager::AddDatabase(const std::string& DatabaseName,
                                                             const std::string& Directory,
                                                             bool KeepSharedTablesOpen) {
  // Refused before the manager exists, so that a failing open leaves no
  // lock file behind in the directory.
  if (DatabaseCount() >= MaxSessionDatabases)
    throw Exception("Handle objects container capacity (" + std::to_string(MaxSessionDatabases) +
                    ") exceeded");
  const TVersoDatabaseManagerFactory& factory = DatabaseManagerFactory();
  // Calling an empty std::function would raise bad_function_call; this check names the database
  // instead.
  if (!factory) throw Exception("No database manager is available to open '" + DatabaseName + "'");
  std::unique_ptr<TVersoDatabaseManagerBase> database = factory(*this, DatabaseName, Directory);
  // Until release the unique_ptr still owns the manager, so it is freed if AddObject raises.
  // Nothing between AddObject and release can raise, so the table and the pointer never both free
  // it.
  FDatabases.AddObject(database.get(), false);
  // The opener is the first user. With a count of 0, CloseDatabase would ignore the manager.
  database->IncUseCount();
  database->KeepTablesOpen = KeepSharedTablesOpen;
  return database.release();
}

TVersoDatabaseManagerBase* TVersoSessionManager::OpenDatabaseManager(
    const std::string& DatabaseName, const std::string& DatabasePath, bool KeepSharedTablesOpen,
    bool NoRemoteCall, bool CompareNames) {
  if (FIsRemote) {
    // The server is not involved here: a manager of the same name is shared, and a new one keeps
    // RemoteID 0.
    if (NoRemoteCall) {
      if (TVersoDatabaseManagerBase* found = FindDatabase({}, false, DatabaseName, false, true)) {
        found->IncUseCount();
        return found;
      }
      return AddDatabase(DatabaseName, {}, KeepSharedTablesOpen);
    }
    std::int32_t remoteID = 0;
    bool readOnly = false;
    // The server is asked first, so a refused open leaves no manager behind in this session. Each
    // such open makes a manager of its own with its own RemoteID, even for a name that is already
    // open.
    RequireRemoteLink().OpenDatabase(DatabaseName, KeepSharedTablesOpen, remoteID, readOnly);
    TVersoDatabaseManagerBase* database = AddDatabase(DatabaseName, {}, KeepSharedTablesOpen);
    database->RemoteID = remoteID;
    database->SetReadOnly(readOnly);
    return database;
  }
  // For example, "Sales" at "/data/a" and "Stock" at "/data/b/../a" both give "/data/a/" and share
  // one manager with UseCount 2. With CompareNames the second open gets its own manager, because
  // the names differ.
  const std::string directory = DatabaseDirectory(DatabaseName, DatabasePath);
  // The same test as in the manager's constructor, so this value and InMemory() agree for equal
  // names.
  const bool inMemory = IsMemoryDatabaseName(Trim(DatabaseName));
  if (TVersoDatabaseManagerBase* found =
          FindDatabase(directory, inMemory, DatabaseName, true, CompareNames)) {
    found->IncUseCount();
    return found;
  }
  return AddDatabase(DatabaseName, directory, KeepSharedTablesOpen);
}

// Each session numbers its own handles, so another session's manager can carry the same number;
// comparing the pointer tells them apart. The handle is read from the object, which must therefore
// still exist.
bool TVersoSessionManager::IsRegistered(TVersoDatabaseManagerBase* DatabaseManager) const {
  return DatabaseManager != nullptr && DatabaseManager->Handle() > 0 &&
         FDatabases.FindObject(DatabaseManager->Handle()) == DatabaseManager;
}

void TVersoSessionManager::CloseDatabase(TVersoDatabaseManagerBase* ExistingDatabaseManager,
                                         bool NoRemoteCall) {
  if (!IsRegistered(ExistingDatabaseManager) || ExistingDatabaseManager->UseCount() == 0) return;
  ExistingDatabaseManager->DecUseCount();
  // A close that arrives during Reset only lowers the count, as freeing the manager would destroy
  // it beneath its running DoReset. It stays in the table with 0 users, where a later local open
  // of its directory can take it up again.
  if (ExistingDatabaseManager->UseCount() > 0 || ExistingDatabaseManager->Resetting()) return;
  // Taken out of the table before the reset, so no lookup or walk can reach a manager that is
  // going away. From here the unique_ptr owns it.
  FDatabases.RemoveObject(ExistingDatabaseManager, false);
  std::unique_ptr<TVersoDatabaseManagerBase> database(ExistingDatabaseManager);
  if (FIsRemote && !NoRemoteCall && FRemoteLink) {
    try {
      FRemoteLink->CloseDatabase(database->RemoteID);
    } catch (...) {
      // The server forgets the database with the connection; the local
      // manager goes all the same.
      LogCaught(TLogLevel::Warning, "TVersoSessionManager::CloseDatabase", "Server nicht erreicht");
    }
  }
  // Runs after the server has been told. The manager is freed on leaving even when this raises.
  database->Reset(false);
}

// Reaches only the databases open now; AddDatabase does not pass handlers to later ones.
void TVersoSessionManager::SetDatabaseEventHandlers(const TVersoDatabaseEventHandlers& Handlers) {
  std::int32_t handle = 0;
  TVersoDatabaseManagerBase* database = nullptr;
  while (NextDatabase(handle, database)) database->SetEventHandlers(Handlers);
}

// --- Passwords ---------------------------------------------------------------------------

void TVersoSessionManager::AddPassword(const std::string& Value) {
  if (FIsRemote) {
    RequireRemoteLink().AddPassword(Value);
    return;
  }
  // CheckForPassword looks at the active list alone, so a removed password gets past this line and
  // is found on the stack below.
  if (Value.empty() || CheckForPassword(Value)) return;
  for (auto it = FRemovedPasswords.rbegin(); it != FRemovedPasswords.rend(); ++it) {
    if (!(*it)->ComparePassword(Value)) continue;
    FPasswords.push_back(std::move(*it));
    // A reverse iterator's base lies one element further on, so next(it).base() points at the
    // match itself. With three entries and a match on the top one, it.base() is the end and
    // next(it).base() is index 2. The return must follow, as erase invalidates the iterators.
    FRemovedPasswords.erase(std::next(it).base());
    return;
  }
  auto password = std::make_unique<TVersoPassword>(this, FEngineManager);
  // Initialised before it joins the list, so a failure here leaves the list unchanged.
  password->Initialize(Value);
  FPasswords.push_back(std::move(password));
}

void TVersoSessionManager::DeletePassword(const std::string& Value) {
  if (FIsRemote) {
    RequireRemoteLink().DeletePassword(Value);
    return;
  }
  for (auto it = FPasswords.begin(); it != FPasswords.end(); ++it) {
    if (!(*it)->ComparePassword(Value)) continue;
    // The move leaves a null pointer in FPasswords, which the erase must remove before another
    // search dereferences it. Erasing also invalidates the iterator, hence the return.
    FRemovedPasswords.push_back(std::move(*it));
    FPasswords.erase(it);
    return;
  }
}

void TVersoSessionManager::DeleteAllPasswords() {
  if (FIsRemote) {
    RequireRemoteLink().DeleteAllPasswords();
    return;
  }
  // With A, B, C in the list the stack receives C, B, A, which leaves A on top.
  for (auto it = FPasswords.rbegin(); it != FPasswords.rend(); ++it)
    FRemovedPasswords.push_back(std::move(*it));
  // After the moves the list holds only null pointers, which the searches would dereference.
  FPasswords.clear();
}

bool TVersoSessionManager::CheckForPassword(const std::string& Value) const {
  return GetDataPassword(Value) != nullptr;
}

// The pointer is borrowed. It stays valid after the password is deleted, because the object only
// moves to the removed stack and lives until the session ends.
TVersoPassword* TVersoSessionManager::GetDataPassword(const std::string& Value) const {
  for (const auto& password : FPasswords)
    if (password->ComparePassword(Value)) return password.get();
  return nullptr;
}

// Searches the active list only: a deleted password is no longer found, although its object still
// exists.
TVersoPassword* TVersoSessionManager::FindPasswordByDigest(const TMD5Digest& Digest) const {
  for (const auto& password : FPasswords)
    if (password->Digest() == Digest) return password.get();
  return nullptr;
}

TVersoPassword* TVersoSessionManager::GetPassword(std::int32_t Index) const {
  // Indexes start at 0 and shift when an earlier password is deleted; a password added again goes
  // to the end.
  if (Index < 0 || Index >= PasswordCount()) return nullptr;
  return FPasswords[static_cast<std::size_t>(Index)].get();
}

bool TVersoSessionManager::AskForPassword() { return OnPassword ? OnPassword() : false; }

// --- Events ------------------------------------------------------------------------------

void TVersoSessionManager::DoGetPath(const std::string& DatabaseName, std::string& Path) {
  // Path goes in and out: without a handler it keeps the caller's value, so it must be set before
  // the call.
  if (OnGetPath) OnGetPath(DatabaseName, Path);
}

void TVersoSessionManager::DoGetRights(const std::string& DatabaseName,
                                       TVersoDatabaseRights& Rights) {
  if (OnGetRights) OnGetRights(DatabaseName, Rights);
}

void TVersoSessionManager::DoCheckRights(TVersoDatabaseManagerBase* DatabaseManager,
                                         TVersoDatabaseRight RightToCheck) {
  // A refusal is an exception from the handler; without a handler every right passes.
  if (OnCheckRights) OnCheckRights(DatabaseManager, RightToCheck);
}

void TVersoSessionManager::DoProcedureProgress(const std::string& Status,
                                               std::uint16_t PercentDone, bool& Abort) {
  // Abort is untouched when no handler is assigned, so the caller has to initialise it.
  if (OnProcedureProgress) OnProcedureProgress(Status, PercentDone, Abort);
}

void TVersoSessionManager::ServerProcedure(const std::string& ProcedureName,
                                           TVersoProcedureParams& Params) {
  GetEngineServerConfig().ServerProcedure(this, ProcedureName, Params);
}

void TVersoSessionManager::SetCallbackSessionObject(std::unique_ptr<TObject> Value) {
  // Destroys the previous object, so pointers obtained earlier from CallbackSessionObject end
  // here.
  FCallbackSessionObject = std::move(Value);
}
