/*
 * Puts a component in front of a core session. The settings live in the component's fields:
 * Activate opens the core session and copies them in, and the setters forward later changes while
 * FHandle is set. Deactivate closes the databases first and then closes the core session, or
 * merely lets go of one that was attached. The database list is shared by lookup, opening and
 * closing and is guarded by FDatabaseSection. An auto-named session borrows a number from the
 * engine instance and passes the resulting name on to the clients of its owner.
 */
#include "datasets/engine/Session.h"

#include <algorithm>
#include <memory>

#include "datasets/engine/Database.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/EngineTexts.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/db/DBError.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/base/LocaleStrings.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"

// A client joins by name alone. It copies the session's current name; UpdateAutoSessionName passes
// on later changes.
void IVersoSessionClient::JoinAutoSession(TVersoSession& Session) {
  SetSessionName(Session.SessionName());
}

TVersoSession::TVersoSession(TComponent* Owner) : TComponent(Owner) {
  TVersoEngineInstance* instance = GetVersoEngineInstance();
  if (!instance) DatabaseError(enginetext::SEngineNotActive);
  if (OwnerHasOtherSession(true)) DatabaseError(enginetext::SAutoSessionExists);
  FPrivateDir = GetTempDir();
  // Registration comes last. If a check above throws, the destructor does not run, and a pointer
  // entered earlier would stay in the instance's list.
  instance->AddSession(this);
}

TVersoSession::~TVersoSession() {
  Destroying();
  try {
    SetActive(false);
  } catch (...) {
    // Freed anyway: the core session went with the close attempt or goes
    // with the engine.
    LogCaught(TLogLevel::Warning, "TVersoSession::~TVersoSession", "Schliessen beim Freigeben fehlgeschlagen");
  }
  // Databases the session owns go with it now, while its list still
  // exists; the others only leave it.
  const std::vector<TVersoDatabase*> remaining = FDatabases;
  // The loop runs over a copy because a database that leaves the session changes FDatabases.
  for (TVersoDatabase* database : remaining) {
    if (database->Owner() == this) delete database;
    else database->DetachSession();
  }
  // The instance may be gone by now; then there is neither a number to give back nor a list to
  // leave.
  if (TVersoEngineInstance* instance = GetVersoEngineInstance()) {
    instance->ReleaseSessionNumber(FSessionNumber);
    instance->RemoveSession(this);
  }
  ForgetDefaultSession(this);
}

void TVersoSession::CheckActive() {
  if (!Active()) DatabaseError(enginetext::SSessionInactive);
}

void TVersoSession::CheckInactive() {
  if (Active()) DatabaseError(enginetext::SSessionActive);
}

void TVersoSession::SetActive(bool Value) {
  // While the component is being loaded its other properties may not be set yet, so the wish is
  // only noted; Loaded carries it out.
  if (ComponentState().Loading) {
    FStreamedActive = Value;
    return;
  }
  if (Value == Active()) return;
  if (Value) Activate();
  else Deactivate();
}

void TVersoSession::Loaded() {
  TComponent::Loaded();
  // The name must be made before activation, since Activate refuses an empty one.
  if (FAutoSessionName) UpdateAutoSessionName();
  const bool active = FStreamedActive;
  // Cleared before the attempt, so a failed activation leaves no stale wish behind.
  FStreamedActive = false;
  if (active) SetActive(true);
}

// Opens the session on demand. During loading SetActive only notes the wish, so the result can
// still be null then.
TVersoSessionManager* TVersoSession::Handle() {
  SetActive(true);
  return FHandle;
}

void TVersoSession::Activate() {
  Engine()->SetActive(true);
  // The handler runs ahead of the checks, so a session name it sets is the one that gets checked.
  if (OnStartup) OnStartup(this);
  if (FSessionName.empty()) DatabaseError(enginetext::SSessionNameMissing);
  if (FSessionType != stLocal) DatabaseError("Remote sessions are not supported");
  // The session returned by ::Session() is opened before this one. Without the second test, that
  // session would enter its own Activate again from here.
  if (::Session() && ::Session() != this) ::Session()->SetActive(true);
  FHandle = StartSession(*GetVersoEngineInstance()->EngineManager());
  // From here on a core session exists. If a setting is refused, Deactivate closes it again and
  // the component does not stay half configured.
  const TScopeFail deactivate([this] { Deactivate(); }, "TVersoSession::Activate");
  ConfigureCoreSession();
}

void TVersoSession::ConfigureCoreSession() {
  TVersoSessionManager& core = *FHandle;
  // With the component named Main, auto-naming on and number 0, FSessionName is Main_1 and the
  // core session is called Main_1_0.
  core.Name = FSessionName + "_" + std::to_string(FSessionNumber);
  core.SetPrivateDirectory(FPrivateDir);
  core.SetStrictChangeDetection(FStrictChangeDetection);
  core.SetForceBufferFlush(FForceBufferFlush);
  core.SetLockRetries(FLockRetryCount);
  core.SetLockWait(FLockWaitTime);
  core.SetLockProtocol(static_cast<std::uint8_t>(FLockProtocol));
  core.SetProgress(FProgressSteps);
  // The callback holds a bare this pointer, so it must not be left in a core session that outlives
  // the component; Deactivate sees to that.
  core.OnPassword = [this] { return GetPassword(); };
  core.SetInsideEngine(true);
  core.SetIsRemote(false);
}

void TVersoSession::Deactivate() {
  {
    // The walk holds the list's lock; a database that is closed or freed
    // calls back into the list under the same lock on this thread.
    TVersoCriticalSectionGuard guard(FDatabaseSection);
    const std::vector<TVersoDatabase*> databases = FDatabases;
    // Walks backwards, so the database added last is closed first.
    for (auto it = databases.rbegin(); it != databases.rend(); ++it) {
      TVersoDatabase* database = *it;
      // Closing one database may have freed another from the copy. The pointer is compared with
      // the live list before it is used.
      if (std::find(FDatabases.begin(), FDatabases.end(), database) == FDatabases.end()) continue;
      // A database that only attached to its core handle is left alone here.
      if (database->AcquiredHandle()) continue;
      if (database->Temporary()) delete database;
      else database->Close();
    }
  }
  TVersoSessionManager* core = FHandle;
  // Cleared before the core session is closed, so nothing called from the closing finds the old
  // handle in this component.
  FHandle = nullptr;
  if (FAcquiredHandle) {
    // The core session stays open; it must not ask a detached component
    // for passwords.
    FAcquiredHandle = false;
    // Only a callback that AttachHandle installed is removed; one that belongs to another
    // component stays.
    if (core && FAnswersCorePasswords) core->OnPassword = nullptr;
    FAnswersCorePasswords = false;
  } else if (core && GetVersoEngineInstance()) {
    GetVersoEngineInstance()->EngineManager()->CloseSession(core);
  }
  if (OnShutdown) OnShutdown(this);
}

void TVersoSession::SetSessionName(const std::string& Value) {
  if (Value == FSessionName) return;
  if (FAutoSessionName && !FUpdatingAutoSessionName) DatabaseError(enginetext::SAutoSessionActive);
  CheckInactive();
  // Names are unique without regard to case: with a session Main present, MAIN is refused.
  if (TVersoEngineInstance* instance = GetVersoEngineInstance())
    for (TVersoSession* other : instance->Sessions())
      if (other != this && AnsiSameText(other->FSessionName, Value))
        DatabaseErrorFmt(enginetext::SDuplicateSessionName, Value);
  FSessionName = Value;
}

void TVersoSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  CheckInactive();
  TVersoEngineInstance& instance = *GetVersoEngineInstance();
  // Switching off returns the number but keeps the last generated name as an ordinary one.
  if (!Value) {
    instance.ReleaseSessionNumber(FSessionNumber);
    FSessionNumber = -1;
    FAutoSessionName = false;
    return;
  }
  // Counts every other session of the owner, auto-named or not, unlike the constructor's test.
  // Together they stop an auto-named session from gaining a sibling in either order.
  if (OwnerHasOtherSession(false)) DatabaseError(enginetext::SAutoSessionNotOnly);
  const std::string oldName = FSessionName;
  FSessionNumber = instance.AllocateSessionNumber();
  FAutoSessionName = true;
  // The generated name may already be taken. The number then goes back to the instance and the old
  // name returns, as if auto-naming had never been switched on.
  const TScopeFail giveBack(
      [&] {
        instance.ReleaseSessionNumber(FSessionNumber);
        FSessionNumber = -1;
        FAutoSessionName = false;
        FSessionName = oldName;
      },
      "TVersoSession::SetAutoSessionName");
  UpdateAutoSessionName();
}

void TVersoSession::UpdateAutoSessionName() {
  // The number counts from zero, the name from one: component Session1 with number 0 becomes
  // Session1_1.
  const std::string name = Format("%s_%d", {Name(), FSessionNumber + 1});
  FUpdatingAutoSessionName = true;
  {
    // The flag must drop even when SetSessionName throws; left up, it would let any caller rename
    // the auto-named session.
    const TScopeExit updated([this] { FUpdatingAutoSessionName = false; },
                             "TVersoSession::UpdateAutoSessionName");
    SetSessionName(name);
  }
  // Clients are found among the owner's components, so without an owner there is nobody to tell.
  if (!Owner()) return;
  for (int i = 0; i < Owner()->ComponentCount(); ++i)
    if (auto* client = dynamic_cast<IVersoSessionClient*>(Owner()->Components(i)))
      if (client->SessionName() != name) client->SetSessionName(name);
}

void TVersoSession::SetName(const std::string& Value) {
  if (Value == Name()) return;
  if (!FAutoSessionName) return TComponent::SetName(Value);
  // The name changes with the component's, which needs an inactive
  // session: refused before anything changed.
  CheckInactive();
  const std::string oldName = Name();
  TComponent::SetName(Value);
  // Set up only once the component has its new name. If the session name made from it is refused,
  // the old component name is put back and the two stay in step.
  const TScopeFail rename([&] { TComponent::SetName(oldName); }, "TVersoSession::SetName");
  UpdateAutoSessionName();
}

// With AutoNamedOnly set, just auto-named siblings count; otherwise any other session of the owner
// does. A session without an owner has no siblings.
bool TVersoSession::OwnerHasOtherSession(bool AutoNamedOnly) const {
  if (!Owner()) return false;
  for (int i = 0; i < Owner()->ComponentCount(); ++i) {
    auto* other = dynamic_cast<TVersoSession*>(Owner()->Components(i));
    if (other && other != this && (!AutoNamedOnly || other->FAutoSessionName)) return true;
  }
  return false;
}

// Sends the insert notice to the sessions of the client's owner; Notification decides which of
// them react. A notice sent while the client is still under construction would fail the cast
// there, since its derived part does not exist yet.
void TVersoSession::AnnounceClient(TComponent& Client) {
  TComponent* owner = Client.Owner();
  if (!owner) return;
  for (int i = 0; i < owner->ComponentCount(); ++i)
    if (auto* session = dynamic_cast<TVersoSession*>(owner->Components(i)))
      session->Notification(&Client, opInsert);
}

void TVersoSession::Notification(TComponent* Component, TOperation Operation) {
  TComponent::Notification(Component, Operation);
  // Only an auto-named session draws new clients to itself; with any other, a client keeps the
  // session name it has.
  if (Operation != opInsert || !FAutoSessionName || !Component) return;
  if (auto* client = dynamic_cast<IVersoSessionClient*>(Component)) client->JoinAutoSession(*this);
}

template <class T, class Apply>
void TVersoSession::ChangeSetting(T& Field, T Value, Apply ApplyToCore) {
  // Compared before the assignment, as afterwards the two would be equal. The field is stored even
  // while the session is closed, and ConfigureCoreSession hands it over at the next opening.
  const bool changed = Field != Value;
  Field = Value;
  if (changed && FHandle) ApplyToCore(*FHandle);
}

void TVersoSession::SetForceBufferFlush(bool Value) {
  ChangeSetting(FForceBufferFlush, Value, [&](TVersoSessionManager& s) { s.SetForceBufferFlush(Value); });
}
void TVersoSession::SetStrictChangeDetection(bool Value) {
  ChangeSetting(FStrictChangeDetection, Value,
                [&](TVersoSessionManager& s) { s.SetStrictChangeDetection(Value); });
}
void TVersoSession::SetLockRetryCount(std::uint8_t Value) {
  ChangeSetting(FLockRetryCount, Value, [&](TVersoSessionManager& s) { s.SetLockRetries(Value); });
}
void TVersoSession::SetLockWaitTime(std::uint16_t Value) {
  ChangeSetting(FLockWaitTime, Value, [&](TVersoSessionManager& s) { s.SetLockWait(Value); });
}
void TVersoSession::SetLockProtocol(TLockProtocol Value) {
  ChangeSetting(FLockProtocol, Value, [&](TVersoSessionManager& s) {
    s.SetLockProtocol(static_cast<std::uint8_t>(Value));
  });
}
void TVersoSession::SetPrivateDir(const std::string& Value) {
  ChangeSetting(FPrivateDir, Value, [&](TVersoSessionManager& s) { s.SetPrivateDirectory(Value); });
}
void TVersoSession::SetProgressSteps(std::uint16_t Value) {
  // Values above 100 are dropped without an error and the old setting stays; 0 and 100 are
  // accepted.
  if (Value > 100) return;
  ChangeSetting(FProgressSteps, Value, [&](TVersoSessionManager& s) { s.SetProgress(Value); });
}
void TVersoSession::SetSessionType(TSessionType Value) {
  if (Value == FSessionType) return;
  // Activate tests the type only on opening, so it may not change under an open session.
  CheckInactive();
  FSessionType = Value;
}

std::string TVersoSession::EngineVersion() const { return VersoEngineVersion; }

// --- Passwords -------------------------------------------------------------

void TVersoSession::AddPassword(const std::string& Password) {
  // Passwords are held by the core session. The three password methods refuse a closed session
  // rather than open it as Handle does.
  CheckActive();
  FHandle->AddPassword(Password);
}

void TVersoSession::RemovePassword(const std::string& Password) {
  CheckActive();
  FHandle->DeletePassword(Password);
}

void TVersoSession::RemoveAllPasswords() {
  CheckActive();
  FHandle->DeleteAllPasswords();
}

bool TVersoSession::GetPassword() {
  // The count before asking is the yardstick: with one password known, a yes counts only if there
  // are at least two afterwards.
  const std::int32_t known = FHandle ? FHandle->PasswordCount() : 0;
  bool carryOn = false;
  if (OnPassword) {
    OnPassword(this, carryOn);
  } else if (Engine() && Engine()->EngineType() == etServer) {
    // A server engine without a handler answers no at once and shows no dialog.
    return false;
  } else if (const TPasswordDialog& dialog = PasswordDialog()) {
    carryOn = dialog(*this);
  }
  // The core asks again for as long as the answer is yes.
  return carryOn && FHandle && FHandle->PasswordCount() > known;
}

// --- Attaching to a core session -------------------------------------------

void TVersoSession::AttachHandle(TVersoSessionManager& Core) {
  FHandle = &Core;
  // Marks the core session as borrowed, so Deactivate lets go of it without closing it.
  FAcquiredHandle = true;
  // The settings flow from the core to the component here, the reverse of ConfigureCoreSession.
  // The fields are written directly: the setters would send the values back, and SetSessionName
  // would refuse an open session.
  FSessionName = Core.Name;
  FPrivateDir = Core.PrivateDirectory();
  FStrictChangeDetection = Core.StrictChangeDetection();
  FForceBufferFlush = Core.ForceBufferFlush();
  FLockRetryCount = Core.LockRetries();
  FLockWaitTime = Core.LockWait();
  FLockProtocol = static_cast<TLockProtocol>(Core.LockProtocol());
  FProgressSteps = Core.Progress();
  // A core session opened by a component keeps asking that component.
  if (Core.OnPassword) return;
  Core.OnPassword = [this] { return GetPassword(); };
  FAnswersCorePasswords = true;
}

TVersoSession* CallbackSession(TVersoSessionManager& Core) {
  if (auto* known = dynamic_cast<TVersoSession*>(Core.CallbackSessionObject())) return known;
  // Created without an owner, so the check for an auto-named sibling cannot refuse it.
  auto session = std::make_unique<TVersoSession>(nullptr);
  session->AttachHandle(Core);
  session->FCoreOwned = true;
  // The plain pointer is taken before the move empties the unique_ptr. From then on the core
  // session owns the wrapper, and callers must not delete it.
  TVersoSession* result = session.get();
  Core.SetCallbackSessionObject(std::move(session));
  return result;
}

// --- Databases -------------------------------------------------------------

void TVersoSession::AddDatabase(TVersoDatabase* Database) {
  TVersoCriticalSectionGuard guard(FDatabaseSection);
  FDatabases.push_back(Database);
}

void TVersoSession::RemoveDatabase(TVersoDatabase* Database) {
  TVersoCriticalSectionGuard guard(FDatabaseSection);
  std::erase(FDatabases, Database);
}

std::int32_t TVersoSession::DatabaseCount() {
  TVersoCriticalSectionGuard guard(FDatabaseSection);
  return static_cast<std::int32_t>(FDatabases.size());
}

TVersoDatabase* TVersoSession::Databases(std::int32_t Index) {
  TVersoCriticalSectionGuard guard(FDatabaseSection);
  // A negative index turns into a huge unsigned one, so at() throws for it just as for one past
  // the end.
  return FDatabases.at(static_cast<std::size_t>(Index));
}

TVersoDatabase* TVersoSession::FindDatabase(const std::string& DatabaseName) {
  // Folder names compare exactly, as the file system does; other names
  // ignore case.
  const bool exact = IsPathName(DatabaseName) && !IsMemoryDatabaseName(DatabaseName);
  TVersoCriticalSectionGuard guard(FDatabaseSection);
  for (TVersoDatabase* database : FDatabases) {
    // An unnamed database is skipped unless it is temporary, so an empty name does not match an
    // unnamed component.
    if (database->DatabaseName().empty() && !database->Temporary()) continue;
    const bool same = exact ? database->DatabaseName() == DatabaseName
                            : AnsiSameText(database->DatabaseName(), DatabaseName);
    if (same) return database;
  }
  return nullptr;
}

TVersoDatabase* TVersoSession::OpenDatabase(const std::string& DatabaseName) {
  SetActive(true);
  TVersoDatabase* database = FindDatabase(DatabaseName);
  // Holds a new database until it is open. If a step before that throws, it is deleted, while a
  // database found in the list stays as it was.
  std::unique_ptr<TVersoDatabase> created;
  if (!database) {
    created = std::make_unique<TVersoDatabase>(this);
    created->SetTemporary(true);
    created->SetDatabaseName(DatabaseName);
    if (IsPathName(DatabaseName) && !IsMemoryDatabaseName(DatabaseName))
      created->SetDirectory(DatabaseName);
    created->SetKeepConnection(FKeepConnections);
    database = created.get();
  }
  database->Open();
  // Open has succeeded, so the session, as its owner component, takes over.
  created.release();
  // The user is counted only after a successful opening. Each call needs a matching CloseDatabase.
  database->AddUser();
  return database;
}

void TVersoSession::CloseDatabase(TVersoDatabase* Database) {
  // Accepts null, which GetTableNames relies on, and ignores surplus calls so that the count does
  // not fall below zero.
  if (!Database || Database->RefCount() <= 0) return;
  // With two users the first call ends here. With KeepConnection even the last one does, and a
  // temporary database then waits for DropConnections.
  if (Database->RemoveUser() > 0 || Database->KeepConnection()) return;
  if (!Database->Temporary()) Database->Close();
  else if (!Database->ComponentState().Destroying) delete Database;
}

void TVersoSession::DropConnections() {
  TVersoCriticalSectionGuard guard(FDatabaseSection);
  const std::vector<TVersoDatabase*> databases = FDatabases;
  // Frees just the temporary databases without users; those in use and those placed as components
  // stay.
  for (auto it = databases.rbegin(); it != databases.rend(); ++it)
    if ((*it)->Temporary() && (*it)->RefCount() == 0) delete *it;
}

void TVersoSession::GetDatabaseNames(TStringList& List) {
  std::vector<std::string> names;
  {
    // The names are copied under the lock and the caller's list is filled after its release, so
    // handlers of that list do not run while it is held.
    TVersoCriticalSectionGuard guard(FDatabaseSection);
    for (TVersoDatabase* database : FDatabases)
      if (!database->Temporary() && !database->DatabaseName().empty())
        names.push_back(database->DatabaseName());
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
  List.BeginUpdate();
  List.Clear();
  for (const std::string& name : names) List.Add(name);
  List.EndUpdate();
}

void TVersoSession::GetTableNames(const std::string& DatabaseName, TStringList& List) {
  List.BeginUpdate();
  List.Clear();
  // Null until OpenDatabase returns. If opening fails, the guard still ends the update and
  // CloseDatabase does nothing; the list stays empty.
  TVersoDatabase* database = nullptr;
  const TScopeExit close(
      [&] {
        CloseDatabase(database);
        List.EndUpdate();
      },
      "TVersoSession::GetTableNames");
  database = OpenDatabase(DatabaseName);
  std::vector<std::string> names;
  database->Handle()->ListTableNames(names);
  for (const std::string& name : names) List.Add(name);
}
