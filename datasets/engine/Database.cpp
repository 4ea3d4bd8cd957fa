/*
 * Connects an application's database component to a core database through a session. The component
 * joins a session when it is made or renamed and again on connecting, where DoConnect activates
 * that session and has its core open the database. FHandle is the connected state: it is set by
 * DoConnect or AttachHandle and cleared on disconnecting, and the transaction and backup calls
 * refuse to run without it. FAcquiredHandle records whether the core database was merely taken
 * over, in which case disconnecting lets go of it without closing it. Name, folder and session can
 * change only while disconnected.
 */
#include "datasets/engine/Database.h"

#include <algorithm>
#include <memory>

#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/EngineTexts.h"
#include "datasets/engine/Session.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "tablestore/base/LocaleStrings.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"

namespace {

// A null list and an empty one both give an empty vector; StartTransaction passes null on this way
// to mean all tables.
std::vector<std::string> ToVector(const TStringList* List) {
  std::vector<std::string> items;
  if (List)
    for (int i = 0; i < List->Count(); ++i) items.push_back((*List)[i]);
  return items;
}

// Without trailing "/"; the root folder keeps its one "/", so an absolute
// folder never turns relative.
std::string WithoutTrailingSlashes(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

}  // namespace

TVersoDatabase::TVersoDatabase(TComponent* Owner) : TCustomConnection(Owner) {
  auto* session = dynamic_cast<TVersoSession*>(Owner);
  // The "::" is needed because the member Session() hides the global function of that name.
  if (!session) session = ::Session();
  if (session) {
    FSessionName = session->SessionName();
    JoinSession(session);
  }
  TVersoSession::AnnounceClient(*this);
}

void TVersoDatabase::JoinAutoSession(TVersoSession& Session) {
  // A connected database holds a handle from its present session's core, so it may not change
  // sessions.
  CheckDisconnected();
  FSessionName = Session.SessionName();
  JoinSession(&Session);
}

// Close may raise, and an exception must not leave a destructor, so it is caught and logged.
// Leaving the session comes last and happens in either case; otherwise the session would keep a
// pointer to a freed database.
TVersoDatabase::~TVersoDatabase() {
  Destroying();
  try {
    Close();
  } catch (...) {
    // Freed anyway; the core database goes with its session.
    LogCaught(TLogLevel::Warning, "TVersoDatabase::~TVersoDatabase", "Schliessen beim Freigeben fehlgeschlagen");
  }
  if (FSession) FSession->RemoveDatabase(this);
}

std::string TVersoDatabase::EngineVersion() const { return VersoEngineVersion; }

// Keeps the database in the list of one session at most: it leaves the old one before it enters
// the new one. Null just leaves.
void TVersoDatabase::JoinSession(TVersoSession* Session) {
  if (Session == FSession) return;
  if (FSession) FSession->RemoveDatabase(this);
  FSession = Session;
  if (FSession) FSession->AddDatabase(this);
}

void TVersoDatabase::DetachSession() {
  try {
    Close();
  } catch (...) {
    // The session is going; its core session closes the database.
    LogCaught(TLogLevel::Warning, "TVersoDatabase::DetachSession", "Schliessen fehlgeschlagen");
  }
  // Cleared here as well, because a Close that raised may have left it set, and the core database
  // doesn't outlive its session.
  FHandle = nullptr;
  // Must run while FSession is still set, since it compares that pointer with the default session.
  if (FSession && FSession != ::Session()) FSessionName.clear();
  if (FSession) FSession->RemoveDatabase(this);
  FSession = nullptr;
}

// Sets the fields directly, past the setters and their checks, because name and folder come from a
// database that is already open.
void TVersoDatabase::AttachHandle(TVersoDatabaseManager& Core) {
  FDatabaseName = Core.Name();
  FDirectory = WithoutTrailingSlashes(Core.Directory());
  FHandle = &Core;
  FAcquiredHandle = true;
}

// Later calls for the same core database return the component made by the first. The core's
// callback slot owns it, so callers must not free it.
TVersoDatabase* CallbackDatabase(TVersoDatabaseManager& Core) {
  if (auto* known = dynamic_cast<TVersoDatabase*>(Core.CallbackDatabaseObject())) return known;
  TVersoSession* session = CallbackSession(*Core.SessionManager());
  auto database = std::make_unique<TVersoDatabase>(nullptr);
  database->FSessionName = session->SessionName();
  database->JoinSession(session);
  database->AttachHandle(Core);
  // Taken before the move, which leaves the unique_ptr empty.
  TVersoDatabase* result = database.get();
  Core.SetCallbackDatabaseObject(std::move(database));
  return result;
}

void TVersoDatabase::CheckConnected() const {
  if (!Connected()) DatabaseError(enginetext::SDatabaseClosed, this);
}

void TVersoDatabase::CheckDisconnected() const {
  if (Connected()) DatabaseError(enginetext::SDatabaseOpen, this);
}

// Finds the session by FSessionName and joins it. With Connecting false nothing is activated, and
// a name that isn't found leaves the present session joined. A component being destroyed only
// leaves its session.
void TVersoDatabase::BindSession(bool Connecting) {
  if (ComponentState().Destroying) {
    JoinSession(nullptr);
    return;
  }
  TVersoEngine* engine = Engine();
  if (!engine) DatabaseError(enginetext::SEngineNotActive, this);
  TVersoSession* session = Connecting ? engine->GetSessionByName(FSessionName)
                                      : engine->FindSession(FSessionName);
  if (session) JoinSession(session);
  // Checked again after joining, as the new session may already have a database of this name.
  ValidateName(FDatabaseName);
  // DoConnect uses the session's core right after this, so the session must be active by then.
  if (Connecting && FSession) FSession->SetActive(true);
}

// Without a name or a session there is nothing to clash with, and finding itself is no clash
// either.
void TVersoDatabase::ValidateName(const std::string& Name) {
  if (Name.empty() || !FSession) return;
  TVersoDatabase* other = FSession->FindDatabase(Name);
  if (!other || other == this) return;
  if (!other->Temporary() || other->RefCount() != 0)
    DatabaseErrorFmt(enginetext::SDuplicateDatabaseName, Name, this);
  // The destructor takes the other database out of the session's list, which frees the name.
  delete other;
}

void TVersoDatabase::SetDatabaseName(const std::string& Value) {
  // While loading, the value is stored unchecked; the check for duplicates follows in BindSession
  // on connecting.
  if (ComponentState().Loading) {
    FDatabaseName = Value;
    return;
  }
  if (Value == FDatabaseName) return;
  CheckDisconnected();
  // A named database is reached by its name; its folder is Directory, so
  // a folder path is no valid name for it.
  if (!FTemporary && !Value.empty() && IsPathName(Value))
    DatabaseErrorFmt(enginetext::SInvalidDatabaseName, Value, this);
  // Runs before the assignment, so a refused name leaves the old one in place.
  ValidateName(Value);
  FDatabaseName = Value;
}

void TVersoDatabase::SetDirectory(const std::string& Value) {
  if (ComponentState().Loading) {
    FDirectory = Value;
    return;
  }
  if (Value == FDirectory) return;
  CheckDisconnected();
  // Trimmed first, so that a slash followed by blanks is found too: "/data/shop/ " becomes
  // "/data/shop".
  FDirectory = WithoutTrailingSlashes(Trim(Value));
}

void TVersoDatabase::SetSessionName(const std::string& Value) {
  if (ComponentState().Loading) {
    FSessionName = Value;
    return;
  }
  if (Value == FSessionName) return;
  CheckDisconnected();
  FSessionName = Value;
  // Only looks the session up; activating it is left to DoConnect.
  BindSession(false);
}

void TVersoDatabase::SetKeepConnection(bool Value) {
  FKeepConnection = Value;
  // With users left the connection stays; this call closes it only when the count is already 0.
  if (!Value && FRefCount == 0) Close();
}

void TVersoDatabase::SetKeepTablesOpen(bool Value) {
  if (Value == FKeepTablesOpen) return;
  CheckDisconnected();
  FKeepTablesOpen = Value;
}

// Does nothing when a handle is present, which includes one taken over by AttachHandle. Only a
// temporary database may go without a name.
void TVersoDatabase::DoConnect() {
  if (FHandle) return;
  if (FDatabaseName.empty() && !FTemporary) DatabaseError(enginetext::SDatabaseNameMissing, this);
  BindSession(true);
  if (!FSession) DatabaseErrorFmt(enginetext::SInvalidSessionName, FSessionName, this);
  TVersoSessionManager& core = *FSession->Handle();
  // The core reaches a named database through its Directory only; the
  // in-memory database may be given a path by the core's path handler.
  std::string path = FDirectory;
  if (IsMemoryDatabaseName(FDatabaseName)) {
    path.clear();
    core.DoGetPath("Memory", path);
  }
  // Any accepted spelling of the in-memory name reaches the core as "Memory".
  const std::string name = IsMemoryDatabaseName(FDatabaseName) ? "Memory" : FDatabaseName;
  FHandle = core.OpenDatabase(name, path, FKeepTablesOpen, false, false);
  // This component opened the database, so DoDisconnect has to close it.
  FAcquiredHandle = false;
}

// The datasets close first, while the handle still works. The handle is then cleared before the
// core closes the database, so the component already counts as disconnected if that call raises.
void TVersoDatabase::DoDisconnect() {
  if (!FHandle) return;
  CloseDataSets();
  TVersoDatabaseManager* handle = FHandle;
  FHandle = nullptr;
  FRefCount = 0;
  if (FAcquiredHandle) {
    FAcquiredHandle = false;
  } else if (FSession && FSession->Active()) {
    // Reached only for a handle this component opened, and only while the session is active.
    FSession->Handle()->CloseDatabase(handle);
  }
}

void TVersoDatabase::CloseDataSets() {
  // The count is read anew on each pass, because closing a dataset can change the list.
  while (DataSetCount() > 0) {
    TDataSet* dataSet = DataSets(DataSetCount() - 1);
    dataSet->Close();
    // A dataset that stays registered after closing must not stall the loop.
    if (DataSetCount() > 0 && DataSets(DataSetCount() - 1) == dataSet) UnRegisterClient(dataSet);
  }
}

// --- Transactions ----------------------------------------------------------

bool TVersoDatabase::InTransaction() const { return FHandle && FHandle->InTransaction(); }

// A second transaction on the same database is refused. OnStartTransaction fires before the core
// starts, so a handler that raises prevents the transaction.
void TVersoDatabase::StartTransaction(const TStringList* Tables) {
  CheckConnected();
  if (FHandle->InTransaction()) DatabaseErrorFmt(enginetext::SInTransaction, FDatabaseName, this);
  if (OnStartTransaction) OnStartTransaction(this);
  FHandle->StartTransaction(false, ToVector(Tables));
}

void TVersoDatabase::Commit(bool ForceFlush) {
  CheckConnected();
  if (!FHandle->InTransaction()) DatabaseErrorFmt(enginetext::SNotInTransaction, FDatabaseName, this);
  FHandle->CommitTransaction(ForceFlush, true);
  // Fires once the core has committed, so an exception in the handler undoes nothing.
  if (OnCommit) OnCommit(this);
}

void TVersoDatabase::Rollback() {
  CheckConnected();
  if (!FHandle->InTransaction()) DatabaseErrorFmt(enginetext::SNotInTransaction, FDatabaseName, this);
  FHandle->RollbackTransaction();
  // As with OnCommit, the core's work is done before the handler runs.
  if (OnRollback) OnRollback(this);
}

// --- Backup and restore ----------------------------------------------------

namespace {

// Points the core's progress and log callbacks at the component's events
// for the duration of one call.
class TRelayScope {
public:
  // Progress and Log are captured by reference and must outlive the scope; the callers pass the
  // component's own event members. An unset event installs no callback, since calling an empty
  // std::function would throw.
  TRelayScope(TVersoDatabaseManager& Core, TObject* Sender,
              const TVersoSteppedProgressNotify& Progress, const TVersoLogNotify& Log)
      : FCore(Core) {
    if (Progress)
      FCore.OnSteppedProgress = [Sender, &Progress](const std::string& Step, std::uint16_t Done) {
        Progress(Sender, Step, Done);
      };
    if (Log) FCore.OnLog = [Sender, &Log](const std::string& Text) { Log(Sender, Text); };
  }
  // Clears the callbacks instead of restoring earlier ones, so scopes on the same core database
  // must not be nested.
  ~TRelayScope() {
    FCore.OnSteppedProgress = nullptr;
    FCore.OnLog = nullptr;
  }
  // A copy's destructor would clear the callbacks while the first scope still needs them.
  TRelayScope(const TRelayScope&) = delete;
  TRelayScope& operator=(const TRelayScope&) = delete;

private:
  TVersoDatabaseManager& FCore;
};

}  // namespace

bool TVersoDatabase::Backup(const std::string& BackupName, const std::string& BackupDescription,
                            std::uint8_t Compression, const TStringList& BackupTables) {
  CheckConnected();
  // Lives until the core's call has returned or raised, so no callback to this component stays
  // behind.
  TRelayScope relay(*FHandle, this, OnBackupProgress, OnBackupLog);
  return FHandle->Backup(BackupName, BackupDescription, Compression, ToVector(&BackupTables),
                         static_cast<bool>(OnBackupProgress), static_cast<bool>(OnBackupLog));
}

bool TVersoDatabase::BackupInfo(const std::string& BackupName, std::string& BackupDescription,
                                double& BackupDateTime, TStringList& BackupTables) {
  CheckConnected();
  std::vector<std::string> tables;
  const bool ok = FHandle->BackupInfo(BackupName, BackupDescription, BackupDateTime, tables);
  // The caller's list is replaced even when the core reports failure; the result tells whether it
  // counts.
  BackupTables.Clear();
  for (const std::string& table : tables) BackupTables.Add(table);
  return ok;
}

// Works as Backup does, with the restore events; the two flags tell the core which of them are
// set.
bool TVersoDatabase::Restore(const std::string& BackupName, const TStringList& BackupTables) {
  CheckConnected();
  TRelayScope relay(*FHandle, this, OnRestoreProgress, OnRestoreLog);
  return FHandle->Restore(BackupName, ToVector(&BackupTables), static_cast<bool>(OnRestoreProgress),
                          static_cast<bool>(OnRestoreLog));
}
