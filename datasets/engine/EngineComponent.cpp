/*
 * Runs the life cycle of the process's engine instance: the constructor builds the core, fills it
 * with defaults and registers itself, and the destructor undoes this in reverse. Settings changes
 * go through a copy in FSettings and are then pushed to the core, which reads them when activation
 * starts it. Sessions are kept as plain pointers in creation order, and are closed before the core
 * is reset and freed before it is destroyed, except those the core owns. FSection guards the
 * active state and settings changes, FSessionSection the session list and numbers.
 */
#include "datasets/engine/EngineComponent.h"

#include <algorithm>

#include "datasets/engine/EngineTexts.h"
#include "datasets/engine/Session.h"
#include "datasets/engine/VersoParams.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/db/DBError.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/DatabaseManager.h"

namespace {

// Set as the constructor's body ends and cleared in the destructor, so it is null while no engine
// instance exists.
TVersoEngineInstance* TheInstance = nullptr;

}  // namespace

TVersoEngineInstance* GetVersoEngineInstance() { return TheInstance; }

// Without a registered instance there is nothing active, so the call passes.
void CheckEngineInactive() {
  if (TheInstance) TheInstance->CheckEngineInactive();
}

// --- Instance --------------------------------------------------------------

TVersoEngineInstance::TVersoEngineInstance()
    : FHandle(std::make_unique<TVersoEngineManager>()),
      FFunctions(std::make_unique<TVersoFunctions>()) {
  InstallVersoDatabaseManagerFactory();
  FHandle->OnGetCustomFunctions = [this](std::vector<TVersoFunctionDefinition>& Definitions,
                                         std::size_t MaxCount) {
    Definitions = FFunctions->BuildDefinitions();
    // Definitions beyond the core's limit are dropped from the end of the list: with a limit of 2,
    // the third and later ones do not reach the core.
    if (Definitions.size() > MaxCount) Definitions.resize(MaxCount);
  };
  InstallTriggerBridges();
  SetEngineDefaults();
  // Registration comes after the set-up, so an exception in an earlier step leaves no pointer to a
  // half-built instance.
  TheInstance = this;
  SetEngineInstance(this);
}

TVersoEngineInstance::~TVersoEngineInstance() {
  try {
    SetActive(false);
  } catch (...) {
    // The core is freed below in any case; a failing reset loses nothing
    // that freeing would keep.
    LogCaught(TLogLevel::Warning, "TVersoEngineInstance::~TVersoEngineInstance", "Zuruecksetzen fehlgeschlagen");
  }
  FreeSessions();
  // The full-text hooks are the process's; none may call into a freed
  // instance.
  ClearEvents();
  RemoveTriggerBridges();
  // FHandle is declared first and therefore destroyed last, after the session numbers and their
  // lock. From here on ReleaseSessionNumber returns before it touches either.
  FDestroying = true;
  SetEngineInstance(nullptr);
  TheInstance = nullptr;
}

bool TVersoEngineInstance::Active() {
  TVersoCriticalSectionGuard guard(FSection);
  return FHandle->Initialized();
}

void TVersoEngineInstance::SetActive(bool Value) {
  TVersoCriticalSectionGuard guard(FSection);
  // Asking for the current state does nothing, so OnStartup and OnShutdown run on real changes
  // alone.
  if (Value == FHandle->Initialized()) return;
  if (Value) {
    // The engine still counts as inactive here, so the handler may change settings; the lock file
    // name is read after it returns. An exception from it leaves the core unstarted.
    if (OnStartup) OnStartup(Component);
    FHandle->Initialize(FSettings.LockFileName);
    return;
  }
  CloseSessions();
  FHandle->Reset();
  if (OnShutdown) OnShutdown(Component);
}

void TVersoEngineInstance::CheckEngineActive() {
  if (!Active()) DatabaseError(enginetext::SEngineNotActive);
}

void TVersoEngineInstance::CheckEngineInactive() {
  if (Active()) DatabaseError(enginetext::SEngineActive);
}

void TVersoEngineInstance::SetEngineDefaults() {
  FSettings = TVersoEngineSettings{};
  FSettings.EngineSignature = std::string(VersoDefaultSignature);
  FFunctions->Clear();
  ClearEvents();
  ApplySettingsToCore();
}

// Change edits a copy, so an exception from it or from the active check leaves FSettings as it
// was. Writing an equal value returns before that check and is accepted even while active. A field
// missing from the comparison is dropped when it alone changes; FilterRecordCounts is such a field
// and has its own setter.
void TVersoEngineInstance::ChangeSettings(
    const std::function<void(TVersoEngineSettings&)>& Change) {
  TVersoCriticalSectionGuard guard(FSection);
  TVersoEngineSettings changed = FSettings;
  Change(changed);
  const TVersoEngineSettings& old = FSettings;
  const bool same = changed.EngineType == old.EngineType &&
                    changed.EngineSignature == old.EngineSignature &&
                    changed.LockFileName == old.LockFileName &&
                    changed.MaxTableDataBufferSize == old.MaxTableDataBufferSize &&
                    changed.MaxTableDataBufferCount == old.MaxTableDataBufferCount &&
                    changed.MaxTableIndexBufferSize == old.MaxTableIndexBufferSize &&
                    changed.MaxTableIndexBufferCount == old.MaxTableIndexBufferCount &&
                    changed.MaxTableBlobBufferSize == old.MaxTableBlobBufferSize &&
                    changed.MaxTableBlobBufferCount == old.MaxTableBlobBufferCount &&
                    std::equal(std::begin(changed.Extensions), std::end(changed.Extensions),
                               std::begin(old.Extensions)) &&
                    changed.CreateTempTablesInDatabase == old.CreateTempTablesInDatabase &&
                    changed.TableFilterIndexThreshhold == old.TableFilterIndexThreshhold &&
                    changed.TableReadLockTimeout == old.TableReadLockTimeout &&
                    changed.TableWriteLockTimeout == old.TableWriteLockTimeout &&
                    changed.TableTransLockTimeout == old.TableTransLockTimeout &&
                    changed.TableMaxReadLockCount == old.TableMaxReadLockCount;
  if (same) return;
  // Active() enters FSection again on this thread, so the section must allow re-entry.
  CheckEngineInactive();
  FSettings = changed;
  ApplySettingsToCore();
}

void TVersoEngineInstance::ApplySettingsToCore() {
  TVersoEngineManager& core = *FHandle;
  const TVersoEngineSettings& s = FSettings;
  core.IsServer = s.EngineType == etServer;
  core.SetSignature(s.EngineSignature);
  core.LockFileName = s.LockFileName;
  core.MaxDataBufferSize = s.MaxTableDataBufferSize;
  core.MaxDataBufferCount = s.MaxTableDataBufferCount;
  core.MaxIndexBufferSize = s.MaxTableIndexBufferSize;
  core.MaxIndexBufferCount = s.MaxTableIndexBufferCount;
  core.MaxBlobBufferSize = s.MaxTableBlobBufferSize;
  core.MaxBlobBufferCount = s.MaxTableBlobBufferCount;
  core.SetDataExtension(s.Extensions[teData]);
  // The order must match TVersoTableExtension, since the enum value is the index: teDataTemp is 9
  // and reaches DataTempExtension. Slot 0 is null because the data extension goes through its
  // setter above, which is why the loop starts at teIndex.
  std::string* targets[teCount] = {
      nullptr, &core.IndexExtension, &core.BlobExtension, &core.DataBackupExtension,
      &core.IndexBackupExtension, &core.BlobBackupExtension, &core.DataUpgradeExtension,
      &core.IndexUpgradeExtension, &core.BlobUpgradeExtension, &core.DataTempExtension,
      &core.IndexTempExtension, &core.BlobTempExtension};
  for (int kind = teIndex; kind < teCount; ++kind) *targets[kind] = s.Extensions[kind];
  core.TempTablesInDatabase = s.CreateTempTablesInDatabase;
  core.FilterIndexThreshhold = s.TableFilterIndexThreshhold;
  core.ReadLockTimeout = s.TableReadLockTimeout;
  core.WriteLockTimeout = s.TableWriteLockTimeout;
  core.TransLockTimeout = s.TableTransLockTimeout;
  core.MaxReadLockCount = s.TableMaxReadLockCount;
}

void TVersoEngineInstance::AddSession(TVersoSession* Session) {
  TVersoCriticalSectionGuard guard(FSessionSection);
  FSessions.push_back(Session);
}

void TVersoEngineInstance::RemoveSession(TVersoSession* Session) {
  TVersoCriticalSectionGuard guard(FSessionSection);
  std::erase(FSessions, Session);
}

// Hands out a copy, so callers can walk it without the lock. The pointers stay borrowed: a session
// freed later is still in the copy.
std::vector<TVersoSession*> TVersoEngineInstance::Sessions() {
  TVersoCriticalSectionGuard guard(FSessionSection);
  return FSessions;
}

// Gives the lowest free number: with 0 and 2 in use it returns 1, with 0 and 1 in use the list
// grows and it returns 2. The number is worked out before push_back, which may invalidate the
// iterator.
std::int32_t TVersoEngineInstance::AllocateSessionNumber() {
  TVersoCriticalSectionGuard guard(FSessionSection);
  auto free = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
  const auto number = static_cast<std::int32_t>(free - FSessionNumbers.begin());
  if (free == FSessionNumbers.end()) FSessionNumbers.push_back(true);
  else *free = true;
  return number;
}

// Numbers that are negative or were not handed out are ignored. The list does not shrink; a freed
// slot waits for reuse.
void TVersoEngineInstance::ReleaseSessionNumber(std::int32_t Number) {
  if (FDestroying || Number < 0) return;
  TVersoCriticalSectionGuard guard(FSessionSection);
  if (static_cast<std::size_t>(Number) < FSessionNumbers.size())
    FSessionNumbers[static_cast<std::size_t>(Number)] = false;
}

void TVersoEngineInstance::CloseSessions() {
  TVersoCriticalSectionGuard guard(FSessionSection);
  // The walk goes over a copy, newest session first, because closing may remove entries from
  // FSessions.
  const std::vector<TVersoSession*> sessions = FSessions;
  for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
    // Closing a core session frees the components made for it, which
    // leave the list on this thread.
    if (std::find(FSessions.begin(), FSessions.end(), *it) == FSessions.end()) continue;
    if (!(*it)->AcquiredHandle()) (*it)->SetActive(false);
  }
}

void TVersoEngineInstance::FreeSessions() {
  // Each session leaves the list as it goes; those a core session owns go
  // with the core.
  while (TVersoSession* last = [this] {
    // The lock covers the search but not the delete. Searching afresh each round copes with a
    // delete that removes further sessions, and the loop ends only because each deleted session
    // takes itself off the list.
    TVersoCriticalSectionGuard guard(FSessionSection);
    for (auto it = FSessions.rbegin(); it != FSessions.rend(); ++it)
      if (!(*it)->CoreOwned()) return *it;
    return static_cast<TVersoSession*>(nullptr);
  }()) {
    delete last;
  }
}

void TVersoEngineInstance::SetOnCustomFunction(TVersoCustomFunctionHandler Handler) {
  FOnCustomFunction = std::move(Handler);
  // Tests the member, as Handler has been moved from. Clearing the core's slot lets an empty
  // handler switch the event off.
  if (!FOnCustomFunction) {
    FHandle->OnCustomFunction = nullptr;
    return;
  }
  FHandle->OnCustomFunction = [this](const std::string& Name, std::uint16_t Count,
                                     const TVersoFieldDefinition* const* Definitions,
                                     const std::uint8_t* Buffer, std::uint8_t ResultType,
                                     std::uint8_t ResultSubType,
                                     std::optional<std::vector<std::uint8_t>>& Result) {
    DoCustomFunction(Name, Count, Definitions, Buffer, ResultType, ResultSubType, Result);
  };
}
