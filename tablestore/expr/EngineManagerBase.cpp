// The expression language's view of the engine manager; see
// EngineManagerBase.h.
#include "tablestore/expr/EngineManagerBase.h"

#include <atomic>

#include "platform/rtl/Win1252.h"
#include "tablestore/expr/ExprDataTypes.h"

namespace {

// Keeps the last-error record, turns it into exceptions, and holds the registry of custom
// functions for whichever manager is current. RaiseError fills the record under FErrorLock, adds
// the calling thread's pending system numbers, asks the virtual GetErrorString for the text and
// throws an exception that carries its own copy of the record. GetEngineManager yields the
// registered pointer or a process-wide default, so its callers need no null test. Function
// definitions are replaced as a whole list and looked up by 1-based position or by name.
std::atomic<TVersoEngineManagerBase*> registeredManager{nullptr};

// The function-local static is built on the first call, and C++ makes that construction happen
// once even when several threads arrive together.
TVersoEngineManagerBase& DefaultManager() {
  static TVersoEngineManagerBase manager;
  return manager;
}

constexpr std::size_t MaxErrorStringLength = 254;

// Line and column are printed as unsigned 32-bit numbers, so a Line of -1 would appear as
// 4294967295.
std::string FilterErrorText(const TVersoLastError& e) {
  return "Filter error for the table '" + e.TableName + "' - " + e.Message + " at line " +
         std::to_string(static_cast<std::uint32_t>(e.Line)) + ", column " +
         std::to_string(static_cast<std::uint32_t>(e.Column));
}

std::string ParseErrorText(const TVersoLastError& e) {
  return "SQL parsing error - " + e.Message + " at line " +
         std::to_string(static_cast<std::uint32_t>(e.Line)) + ", column " +
         std::to_string(static_cast<std::uint32_t>(e.Column));
}

}  // namespace

// --- EVersoEngineError -------------------------------------------------------

EVersoEngineError::EVersoEngineError(std::uint16_t AErrorCode) : EDatabaseError("") {
  TVersoEngineManagerBase& manager = GetEngineManager();
  // Works on a copy: the passed code replaces the number in the copy, while the manager's own
  // record keeps the number it had.
  TVersoLastError record = manager.LastError();
  record.ErrorNumber = AErrorCode;
  Assign(record, manager.GetErrorString(AErrorCode));
}

EVersoEngineError::EVersoEngineError(const TVersoLastError& LastError, const std::string& ErrorText)
    : EDatabaseError("") {
  Assign(LastError, ErrorText);
}

void EVersoEngineError::Assign(const TVersoLastError& e, const std::string& ErrorText) {
  FErrorCode = e.ErrorNumber;
  FOSErrorCode = e.OSErrorNumber;
  FSocketErrorCode = e.SocketErrorNumber;
  FErrorRemoteName = e.RemoteName;
  FErrorUserName = e.UserName;
  FErrorDatabaseName = e.DatabaseName;
  FErrorTableName = e.TableName;
  FErrorFieldName = e.FieldName;
  FErrorIndexName = e.IndexName;
  FErrorMessage = e.Message;
  FErrorProcedureName = e.ProcedureName;
  FErrorEventName = e.EventName;
  FErrorLine = e.Line;
  FErrorColumn = e.Column;
  // Uses FErrorCode, so it has to follow the assignments above. Code 10051 gives "Verso Engine
  // Error # 10051 Filter error for the table ...".
  SetMessage("Verso Engine Error # " + std::to_string(FErrorCode) + " " + ErrorText);
}

void RaiseEngineError(std::uint16_t ErrorCode) { throw EVersoEngineError(ErrorCode); }

// --- TVersoEngineManagerBase -------------------------------------------------

TVersoEngineManagerBase::TVersoEngineManagerBase() = default;

TVersoEngineManagerBase::~TVersoEngineManagerBase() {
  // The exchange clears the registration only if it still points at this object, so destroying an
  // unregistered manager leaves the current one in place. It needs a local variable because a
  // failed exchange writes the pointer it found into it.
  TVersoEngineManagerBase* self = this;
  registeredManager.compare_exchange_strong(self, nullptr);
}

namespace {
struct TPendingNumbers {
  const TVersoEngineManagerBase* Owner = nullptr;
  std::int32_t OSErrorNumber = 0;
  std::int32_t SocketErrorNumber = 0;
};

thread_local TPendingNumbers pendingNumbers;

// A thread has one slot, not one per manager. When a different manager asks, the slot is reset to
// zeros under the new owner, and numbers left for the previous manager are dropped.
TPendingNumbers& PendingFor(const TVersoEngineManagerBase* Manager) {
  if (pendingNumbers.Owner != Manager) pendingNumbers = TPendingNumbers{Manager, 0, 0};
  return pendingNumbers;
}
} // namespace

void TVersoEngineManagerBase::RaiseError(
    std::uint16_t ErrorCode, const std::string& RemoteName, const std::string& UserName,
    const std::string& DatabaseName, const std::string& TableName, const std::string& FieldName,
    const std::string& IndexName, const std::string& Message, const std::string& ProcedureName,
    const std::string& EventName, std::int32_t Line, std::int32_t Column, std::int32_t SessionID) {
  // The mutex is recursive because GetErrorString is virtual and runs under this lock: an override
  // that calls LastError locks it again on the same thread, which would deadlock a plain mutex.
  std::lock_guard<std::recursive_mutex> guard(FErrorLock);
  FLastError = TVersoLastError{};
  FLastError.ErrorNumber = ErrorCode;
  TPendingNumbers& pending = PendingFor(this);
  FLastError.OSErrorNumber = pending.OSErrorNumber;
  FLastError.SocketErrorNumber = pending.SocketErrorNumber;
  FLastError.RemoteName = RemoteName;
  FLastError.UserName = UserName;
  FLastError.DatabaseName = DatabaseName;
  FLastError.TableName = TableName;
  FLastError.FieldName = FieldName;
  FLastError.IndexName = IndexName;
  FLastError.Message = Message;
  FLastError.ProcedureName = ProcedureName;
  FLastError.EventName = EventName;
  FLastError.Line = Line;
  FLastError.Column = Column;
  FLastError.SessionID = SessionID;
  // Uses up the pending numbers before the throw, so the next error on this thread reports 0
  // unless new numbers are set.
  pending = TPendingNumbers{this, 0, 0};
  // The exception is built while the lock is held, so its text and its fields come from the same
  // record. Unwinding then releases the lock.
  throw EVersoEngineError(FLastError, GetErrorString(ErrorCode));
}

std::string TVersoEngineManagerBase::GetErrorString(std::uint16_t ErrorCode) const {
  std::string text;
  switch (ErrorCode) {
    case VERSO_INVALIDFILTER:
      text = FilterErrorText(FLastError);
      break;
    case VERSO_SQLPARSE:
      text = ParseErrorText(FLastError);
      break;
    default:
      text = "An unknown error occurred";
      break;
  }
  // The cut comes after the placeholders are filled, so a long table name or message can push the
  // line and column off the end.
  if (text.size() > MaxErrorStringLength) text.resize(MaxErrorStringLength);
  return text;
}

std::uint16_t TVersoEngineManagerBase::ConvertExceptionToCode(const std::exception& E) {
  // The pointer form of dynamic_cast yields null for a foreign exception instead of throwing.
  if (auto* engineError = dynamic_cast<const EVersoEngineError*>(&E))
    return engineError->ErrorCode();
  return VERSO_OSUNKNOWN;
}

void TVersoEngineManagerBase::SetPendingOSErrorNumber(std::int32_t Value) {
  PendingFor(this).OSErrorNumber = Value;
}

void TVersoEngineManagerBase::SetSocketErrorNumber(std::int32_t Value) {
  PendingFor(this).SocketErrorNumber = Value;
}

std::int32_t TVersoEngineManagerBase::PendingOSErrorNumber() const {
  return PendingFor(this).OSErrorNumber;
}

TVersoLastError TVersoEngineManagerBase::LastError() const {
  std::lock_guard<std::recursive_mutex> guard(FErrorLock);
  return FLastError;
}

void TVersoEngineManagerBase::SetFunctionDefinitions(
    std::vector<TVersoFunctionDefinition> Definitions) {
  // Tested before the assignment, which is what keeps the old list on failure: 1023 definitions
  // are accepted, 1024 raise.
  if (Definitions.size() > MaxFunctionDefinitions)
    throw Exception("Too many custom functions: at most " + std::to_string(MaxFunctionDefinitions) +
                    " can be defined");
  FFunctionDefinitions = std::move(Definitions);
}

void TVersoEngineManagerBase::ClearFunctionDefinitions() { FFunctionDefinitions.clear(); }

std::size_t TVersoEngineManagerBase::FunctionDefinitionCount() const {
  return FFunctionDefinitions.size();
}

const TVersoFunctionDefinition* TVersoEngineManagerBase::GetFunctionDefinitionByPos(
    std::size_t FunctionIndex) const {
  if (FunctionIndex == 0 || FunctionIndex > FFunctionDefinitions.size()) return nullptr;
  // Position 1 is element 0. The pointer leads into the vector, so it must not be kept across
  // SetFunctionDefinitions or ClearFunctionDefinitions.
  return &FFunctionDefinitions[FunctionIndex - 1];
}

const TVersoFunctionDefinition* TVersoEngineManagerBase::GetFunctionDefinitionByName(
    const std::string& NameOfFunction) const {
  for (const TVersoFunctionDefinition& definition : FFunctionDefinitions)
    if (AnsiSameText(definition.FunctionName, NameOfFunction)) return &definition;
  return nullptr;
}

void TVersoEngineManagerBase::CustomFunction(const std::string& FunctionName,
                                             std::uint16_t ParamCount,
                                             const TVersoFieldDefinition* const* ParamDefinitions,
                                             const std::uint8_t* ParamBuffer,
                                             std::uint8_t ResultType, std::uint8_t ResultSubType,
                                             std::optional<std::vector<std::uint8_t>>& Result) {
  // Cleared first so that a value from an earlier call cannot pass for this one's result when the
  // event is unassigned or leaves Result alone.
  Result.reset();
  if (OnCustomFunction)
    OnCustomFunction(FunctionName, ParamCount, ParamDefinitions, ParamBuffer, ResultType,
                     ResultSubType, Result);
}

// --- Registration ------------------------------------------------------------

TVersoEngineManagerBase& GetEngineManager() {
  // The acquire load pairs with the release store in SetEngineManager: a thread that sees the
  // pointer also sees everything written to the manager before it was registered.
  TVersoEngineManagerBase* manager = registeredManager.load(std::memory_order_acquire);
  return manager ? *manager : DefaultManager();
}

void SetEngineManager(TVersoEngineManagerBase* Manager) {
  registeredManager.store(Manager, std::memory_order_release);
}

std::int32_t GetMaxDataSize(std::uint8_t DataType, std::uint8_t SubType) {
  switch (DataType) {
    case vdtString:
      if (SubType == vstWideChar) return 256;
      if (SubType == vstGUID) return GuidValueSize;
      return 513;
    case vdtBlob:
    case vdtBytes:
    case vdtVarBytes:
      return 513;
    case vdtDate:
    case vdtInteger:
    case vdtTime:
      return 4;
    case vdtBoolean:
    case vdtSmallInt:
    case vdtWord:
      return 2;
    case vdtFloat:
    case vdtTimestamp:
    case vdtLargeInt:
      return 8;
    case vdtBcd:
      return BcdValueSize;
    default:
      return 0;
  }
}
