/*
 * Gives components, and code that owns none, access to one process-wide engine instance and its
 * sessions. The first TVersoEngine built creates the instance, later ones share it, and the
 * destructor that brings the count to zero deletes it. Setters and queries reach it through
 * RequireInstance, so a setting made on one component holds for the others as well.
 * StartEngineLayer sets up the global engine and the "Default" session that Engine() and Session()
 * hand out; before it runs, and after StopEngineLayer, both return nullptr.
 */
#include <algorithm>

#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/EngineTexts.h"
#include "datasets/engine/Session.h"
#include "platform/db/DBError.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/core/EngineManager.h"

namespace {

std::int32_t EngineComponents = 0;
TVersoEngine* GlobalEngine = nullptr;
// Not an owning pointer: the session belongs to the instance's list. It can be null while the
// engine lives, once ForgetDefaultSession has dropped it.
TVersoSession* DefaultSession = nullptr;

// Turns a missing instance into a database error, so that callers can work with a reference. The
// instance exists as long as at least one TVersoEngine does.
TVersoEngineInstance& RequireInstance() {
  TVersoEngineInstance* instance = GetVersoEngineInstance();
  if (!instance) DatabaseError(enginetext::SEngineNotActive);
  return *instance;
}

}  // namespace

// The instance registers itself when constructed, which is why the result of new is not kept and
// the next line can already fetch it. Component names the first engine component; a later one
// takes the place only if it is vacant at that moment.
TVersoEngine::TVersoEngine(TComponent* Owner) : TComponent(Owner) {
  if (!GetVersoEngineInstance()) new TVersoEngineInstance();
  if (!GetVersoEngineInstance()->Component) GetVersoEngineInstance()->Component = this;
  ++EngineComponents;
}

// With other components left, only the Component link is cleared, so that the instance keeps no
// pointer to a dead object; none of the remaining components is moved into its place. With two
// components, the first destructor takes the count from 2 to 1 and returns, the second takes it to
// 0 and deletes the instance.
TVersoEngine::~TVersoEngine() {
  Destroying();
  TVersoEngineInstance* instance = GetVersoEngineInstance();
  if (--EngineComponents > 0) {
    if (instance && instance->Component == this) instance->Component = nullptr;
    return;
  }
  delete instance;
}

TVersoEngineInstance& TVersoEngine::Instance() { return RequireInstance(); }

bool TVersoEngine::Active() const { return Instance().Active(); }

// While the component is being loaded the value is only remembered, because the properties that
// follow in the stream may still change settings. Loaded applies it.
void TVersoEngine::SetActive(bool Value) {
  if (ComponentState().Loading) {
    FStreamedActive = Value;
    return;
  }
  Instance().SetActive(Value);
}

// The inherited Loaded must come first: as long as the Loading state is set, SetActive would
// merely store the value again.
void TVersoEngine::Loaded() {
  TComponent::Loaded();
  const bool active = FStreamedActive;
  FStreamedActive = false;
  SetActive(active);
}

namespace {

// Raises a value below the minimum to it instead of refusing it: a data buffer size of 4096
// becomes 8192, while 10000 stays as it is. The pointer to member lets one function serve the six
// buffer limits.
void SetAtLeast(std::int32_t TVersoEngineSettings::*Field, std::int32_t Value,
                std::int32_t Minimum) {
  RequireInstance().ChangeSettings(
      [&](TVersoEngineSettings& s) { s.*Field = std::max(Value, Minimum); });
}

// Stores the value unchecked, so a setter with a limited range has to test it before calling. T is
// deduced from the member and from the value, and both must give the same type or the call does
// not compile.
template <class T>
void SetPlain(T TVersoEngineSettings::*Field, const T& Value) {
  RequireInstance().ChangeSettings([&](TVersoEngineSettings& s) { s.*Field = Value; });
}

}  // namespace

void TVersoEngine::SetEngineType(TEngineType Value) {
  SetPlain(&TVersoEngineSettings::EngineType, Value);
}

void TVersoEngine::SetEngineSignature(const std::string& Value) {
  SetPlain(&TVersoEngineSettings::EngineSignature, Value);
}

TVersoFunctions& TVersoEngine::Functions() const { return Instance().Functions(); }

void TVersoEngine::SetFilterRecordCounts(bool Value) { Instance().SetFilterRecordCounts(Value); }

void TVersoEngine::SetLockFileName(const std::string& Value) {
  SetPlain(&TVersoEngineSettings::LockFileName, Value);
}

void TVersoEngine::SetMaxTableDataBufferSize(std::int32_t V) {
  SetAtLeast(&TVersoEngineSettings::MaxTableDataBufferSize, V, 8192);
}
void TVersoEngine::SetMaxTableDataBufferCount(std::int32_t V) {
  SetAtLeast(&TVersoEngineSettings::MaxTableDataBufferCount, V, 16);
}
void TVersoEngine::SetMaxTableIndexBufferSize(std::int32_t V) {
  SetAtLeast(&TVersoEngineSettings::MaxTableIndexBufferSize, V, 32768);
}
void TVersoEngine::SetMaxTableIndexBufferCount(std::int32_t V) {
  SetAtLeast(&TVersoEngineSettings::MaxTableIndexBufferCount, V, 8);
}
void TVersoEngine::SetMaxTableBlobBufferSize(std::int32_t V) {
  SetAtLeast(&TVersoEngineSettings::MaxTableBlobBufferSize, V, 8192);
}
void TVersoEngine::SetMaxTableBlobBufferCount(std::int32_t V) {
  SetAtLeast(&TVersoEngineSettings::MaxTableBlobBufferCount, V, 32);
}

void TVersoEngine::SetTableExtension(TVersoTableExtension Kind, const std::string& Value) {
  // An extension names files on disk: an empty one would make the data,
  // index and BLOB files of a table share one name.
  if (Value.empty()) DatabaseErrorFmt("Invalid table file extension '%s'", Value, this);
  // The stored extension begins with a dot whichever way it was given: "abc" and ".abc" both
  // become ".abc".
  const std::string extension = Value[0] == '.' ? Value : "." + Value;
  Instance().ChangeSettings([&](TVersoEngineSettings& s) { s.Extensions[Kind] = extension; });
}

void TVersoEngine::SetCreateTempTablesInDatabase(bool V) {
  SetPlain(&TVersoEngineSettings::CreateTempTablesInDatabase, V);
}

// A threshold above 100 is ignored without an error and the previous one stays in force; 0 and 100
// are both accepted.
void TVersoEngine::SetTableFilterIndexThreshhold(std::uint8_t V) {
  if (V > 100) return;
  SetPlain(&TVersoEngineSettings::TableFilterIndexThreshhold, V);
}

void TVersoEngine::SetTableReadLockTimeout(std::uint16_t V) {
  SetPlain(&TVersoEngineSettings::TableReadLockTimeout, V);
}
void TVersoEngine::SetTableWriteLockTimeout(std::uint16_t V) {
  SetPlain(&TVersoEngineSettings::TableWriteLockTimeout, V);
}
void TVersoEngine::SetTableTransLockTimeout(std::uint16_t V) {
  SetPlain(&TVersoEngineSettings::TableTransLockTimeout, V);
}
void TVersoEngine::SetTableMaxReadLockCount(std::uint16_t V) {
  // Zero is ignored without an error, so the previous count remains.
  if (V == 0) return;
  SetPlain(&TVersoEngineSettings::TableMaxReadLockCount, V);
}

// Handlers are kept by the shared instance, not by the component: setting one through a second
// component replaces the handler set through the first.
void TVersoEngine::SetOnStartup(TNotifyEvent Handler) { Instance().OnStartup = std::move(Handler); }
void TVersoEngine::SetOnShutdown(TNotifyEvent Handler) {
  Instance().OnShutdown = std::move(Handler);
}
void TVersoEngine::SetOnCustomFunction(TVersoCustomFunctionHandler Handler) {
  Instance().SetOnCustomFunction(std::move(Handler));
}

// --- Sessions --------------------------------------------------------------

std::int32_t TVersoEngine::GetSessionCount() const {
  return static_cast<std::int32_t>(Instance().Sessions().size());
}

// Indexes run from 0 to GetSessionCount() - 1. The checked at() throws std::out_of_range for
// others, including negative ones, which the cast turns into very large numbers.
TVersoSession* TVersoEngine::GetSession(std::int32_t Index) const {
  return Instance().Sessions().at(static_cast<std::size_t>(Index));
}

// The empty name stands for the default session and may therefore give nullptr when there is none.
// Other names are compared without regard to case, and the first match in list order wins.
TVersoSession* TVersoEngine::FindSession(const std::string& SessionName) const {
  if (SessionName.empty()) return Session();
  for (TVersoSession* session : Instance().Sessions())
    if (AnsiSameText(session->SessionName(), SessionName)) return session;
  return nullptr;
}

TVersoSession* TVersoEngine::GetSessionByName(const std::string& SessionName) const {
  TVersoSession* session = FindSession(SessionName);
  if (!session) DatabaseErrorFmt(enginetext::SInvalidSessionName, SessionName);
  return session;
}

// Replaces the previous contents of List; the names come in the order of the instance's session
// list.
void TVersoEngine::GetSessionNames(TStringList& List) const {
  List.BeginUpdate();
  List.Clear();
  for (TVersoSession* session : Instance().Sessions()) List.Add(session->SessionName());
  List.EndUpdate();
}

// Finds or creates: a session of that name is reused and just activated. A new one is held by the
// unique_ptr until it has its name, so a name that is refused does not leave a nameless session
// behind. After the release it has no component owner and lives in the instance's list.
TVersoSession* TVersoEngine::OpenSession(const std::string& SessionName) {
  TVersoSession* session = FindSession(SessionName);
  if (!session) {
    auto created = std::make_unique<TVersoSession>(nullptr);
    created->SetSessionName(SessionName);
    session = created.release();
  }
  session->SetActive(true);
  return session;
}

// --- Locales ---------------------------------------------------------------

bool TVersoEngine::IsValidLocale(std::uint32_t LocaleID) const {
  // The check is made even though the manager's function is static, so this method asks for an
  // active engine just as the other locale methods do.
  Instance().CheckEngineActive();
  return TVersoEngineManager::IsValidLocale(LocaleID);
}

bool TVersoEngine::IsValidLocaleConstant(const std::string& LocaleConstant) const {
  Instance().CheckEngineActive();
  return Instance().EngineManager()->IsValidLocaleConstant(LocaleConstant);
}

std::uint32_t TVersoEngine::ConvertLocaleConstantToID(const std::string& LocaleConstant) const {
  Instance().CheckEngineActive();
  return Instance().EngineManager()->ConvertLocaleConstantToID(LocaleConstant);
}

std::string TVersoEngine::ConvertIDToLocaleConstant(std::uint32_t LocaleID) const {
  Instance().CheckEngineActive();
  return Instance().EngineManager()->ConvertIDToLocaleConstant(LocaleID);
}

// --- The layer's process-wide objects --------------------------------------

void StartEngineLayer() {
  // A second call changes nothing. The engine has to be built before the session, since the
  // session enters the list of an instance that must exist by then. Both globals are set only
  // after the naming has succeeded, so a failed start can be tried again.
  if (GlobalEngine) return;
  auto engine = std::make_unique<TVersoEngine>(nullptr);
  // The session joins the instance's list, so freeing the engine frees it
  // too should naming it fail.
  auto* session = new TVersoSession(nullptr);
  session->SetSessionName("Default");
  DefaultSession = session;
  GlobalEngine = engine.release();
}

// GlobalEngine is cleared before the delete, so code that runs during the destruction gets nullptr
// from Engine() and not a half-destroyed object. DefaultSession is cleared last and remains
// reachable meanwhile, unless ForgetDefaultSession drops it. Calling this without a running layer
// does no harm, as deleting nullptr has no effect.
void StopEngineLayer() {
  TVersoEngine* engine = GlobalEngine;
  GlobalEngine = nullptr;
  delete engine;
  DefaultSession = nullptr;
}

TVersoEngine* Engine() { return GlobalEngine; }
TVersoSession* Session() { return DefaultSession; }

// The comparison matters: when some other session is passed, the default one stays in place.
void ForgetDefaultSession(TVersoSession* Session) {
  if (DefaultSession == Session) DefaultSession = nullptr;
}
