// Server configuration interface and log record; see ServerConfig.h.
#include "tablestore/sessions/ServerConfig.h"

#include <algorithm>
#include <cstring>
#include <variant>

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/sessions/SessionManager.h"

namespace {

// Codes without a constant name of their own.
constexpr std::uint16_t ServerProcedureNameInvalid = 11299;
// AddServerEvent raises this for a blank event name, as AddServerProcedure raises the code above
// for a blank procedure name.
constexpr std::uint16_t ServerEventNameInvalid = 11305;

// A length byte and up to MaxLength characters; the rest of the field zero.
struct TShortText {
  // A pointer to the member instead of a value, so that the same table row serves both writing and
  // reading.
  std::string TVersoLogRecord::*Member;
  // Does not count the length byte. It must not exceed 255, the most that one length byte can
  // express; LogTextLength sits exactly at that limit.
  std::size_t MaxLength;
};

// One field of the log record: where it lies and which member it holds.
// The member's type says how the field is written and read.
struct TLogField {
  // Counted from the start of the record. FieldsFillTheRecord checks it against the sizes of the
  // fields before it.
  std::size_t Offset;
  // The alternative held here picks the PutField and GetField overload when the variant is
  // visited. A member of a new type therefore needs an alternative here and an overload of both
  // functions.
  std::variant<TDateTime TVersoLogRecord::*, std::uint8_t TVersoLogRecord::*, bool TVersoLogRecord::*,
               std::uint16_t TVersoLogRecord::*, std::int32_t TVersoLogRecord::*, std::int64_t TVersoLogRecord::*,
               TShortText>
      Member;
};

// The record's layout as ServerConfig.h draws it, in the order of the bytes.
constexpr TLogField LogRecordFields[] = {
    {0, &TVersoLogRecord::DateTime},
    {8, &TVersoLogRecord::Category},
    {9, &TVersoLogRecord::EventType},
    {10, TShortText{&TVersoLogRecord::Text, LogTextLength}},
    {266, &TVersoLogRecord::ServerVersion},
    {274, &TVersoLogRecord::ClientVersion},
    {282, TShortText{&TVersoLogRecord::ClientAddress, LogClientAddressLength}},
    {343, &TVersoLogRecord::ClientEncrypted},
    {344, TShortText{&TVersoLogRecord::ClientUser, LogClientUserLength}},
    {375, &TVersoLogRecord::ClientRequest},
    {377, TShortText{&TVersoLogRecord::ClientRequestName, LogClientRequestNameLength}},
    {408, &TVersoLogRecord::ClientThread},
    {412, &TVersoLogRecord::ClientSession},
};

// The size in memory doubles as the stored width, which holds for the scalar members in the table.
// A std::string would give the size of the string object, so texts come in as TShortText and take
// the overload below.
template <class T>
constexpr std::size_t FieldSize(T TVersoLogRecord::*) {
  return sizeof(T);
}
// The extra byte is the length byte: ClientAddress takes 60 + 1 = 61 bytes, so the next field
// starts at 282 + 61 = 343.
constexpr std::size_t FieldSize(TShortText Text) { return Text.MaxLength + 1; }

// Every byte of the record belongs to exactly one field.
constexpr bool FieldsFillTheRecord() {
  // Offset at which the next field has to start: 0, then 0 + 8 = 8, 9, 10, and after Text 10 + 256
  // = 266.
  std::size_t end = 0;
  for (const TLogField& field : LogRecordFields) {
    // A larger offset would leave a gap and a smaller one an overlap; both fail, as does a row out
    // of order.
    if (field.Offset != end) return false;
    end += std::visit([](auto member) { return FieldSize(member); }, field.Member);
  }
  // The last field, ClientSession, ends at 412 + 4 = 416.
  return end == LogRecordSize;
}
// A wrong offset or length stops the build. PutLogRecord depends on this: it writes field by field
// and clears nothing in between, so a gap would keep whatever bytes Dest held before.
static_assert(FieldsFillTheRecord());

void PutField(std::uint8_t* Dest, const TVersoLogRecord& Record, TDateTime TVersoLogRecord::*Member) {
  PutDoubleLE(Dest, Record.*Member);
}
void PutField(std::uint8_t* Dest, const TVersoLogRecord& Record, std::uint8_t TVersoLogRecord::*Member) {
  Dest[0] = Record.*Member;
}
void PutField(std::uint8_t* Dest, const TVersoLogRecord& Record, bool TVersoLogRecord::*Member) {
  // Stores exactly 1 or 0, whereas reading accepts any nonzero byte as true.
  Dest[0] = Record.*Member ? 1 : 0;
}
void PutField(std::uint8_t* Dest, const TVersoLogRecord& Record, std::uint16_t TVersoLogRecord::*Member) {
  PutWordLE(Dest, Record.*Member);
}
void PutField(std::uint8_t* Dest, const TVersoLogRecord& Record, std::int32_t TVersoLogRecord::*Member) {
  PutInt32LE(Dest, Record.*Member);
}
void PutField(std::uint8_t* Dest, const TVersoLogRecord& Record, std::int64_t TVersoLogRecord::*Member) {
  PutInt64LE(Dest, Record.*Member);
}
void PutField(std::uint8_t* Dest, const TVersoLogRecord& Record, TShortText Text) {
  const std::string& value = Record.*Text.Member;
  // Cuts by bytes, so a ClientAddress of 70 bytes is stored as its first 60. The cut also keeps
  // the length within one byte for the cast below.
  const std::size_t length = std::min(value.size(), Text.MaxLength);
  // Clears the whole field first, so that no old bytes of Dest remain behind a short text and
  // equal records give equal bytes.
  std::memset(Dest, 0, Text.MaxLength + 1);
  Dest[0] = static_cast<std::uint8_t>(length);
  // No terminating zero is added; the length byte alone marks the end, and a text of full length
  // fills the field to its last byte.
  std::memcpy(Dest + 1, value.data(), length);
}

void GetField(const std::uint8_t* Src, TVersoLogRecord& Record, TDateTime TVersoLogRecord::*Member) {
  Record.*Member = GetDoubleLE(Src);
}
void GetField(const std::uint8_t* Src, TVersoLogRecord& Record, std::uint8_t TVersoLogRecord::*Member) {
  Record.*Member = Src[0];
}
// Any byte other than 0 is true.
void GetField(const std::uint8_t* Src, TVersoLogRecord& Record, bool TVersoLogRecord::*Member) {
  Record.*Member = Src[0] != 0;
}
void GetField(const std::uint8_t* Src, TVersoLogRecord& Record, std::uint16_t TVersoLogRecord::*Member) {
  Record.*Member = GetWordLE(Src);
}
void GetField(const std::uint8_t* Src, TVersoLogRecord& Record, std::int32_t TVersoLogRecord::*Member) {
  Record.*Member = GetInt32LE(Src);
}
void GetField(const std::uint8_t* Src, TVersoLogRecord& Record, std::int64_t TVersoLogRecord::*Member) {
  Record.*Member = GetInt64LE(Src);
}
// A length byte beyond the field is a damaged or foreign record.
void GetField(const std::uint8_t* Src, TVersoLogRecord& Record, TShortText Text) {
  // Has to come before the copy, which would otherwise run into the following fields or past the
  // record. For Text the test cannot fire, since a byte never exceeds 255. A free function has no
  // FManager, so the error goes through the process's manager.
  if (Src[0] > Text.MaxLength) GetVersoEngineManager().RaiseError(VERSO_UNCOMPRESS);
  // Takes exactly the counted bytes, so zeros inside the text survive and the padding behind it is
  // ignored.
  Record.*Text.Member = std::string(reinterpret_cast<const char*>(Src + 1), Src[0]);
}

bool IsBlank(const std::string& Name) { return Trim(Name).empty(); }

}  // namespace

// Works on a copy and leaves the caller's settings alone. A ConnectTimeout of 0 or 30 comes back
// as 60, while 90 stays 90.
TVersoServerSettings NormalizeServerSettings(const TVersoServerSettings& Settings) {
  TVersoServerSettings stored = Settings;
  stored.ConnectTimeout = std::max(stored.ConnectTimeout, MinConnectTimeout);
  return stored;
}

bool IsReservedServerDatabaseName(const std::string& DatabaseName) {
  // Trimmed first, so that " memory " is caught as well as "Memory". An empty name is not
  // reserved; AddServerDatabase tests for blank names separately.
  const std::string name = Trim(DatabaseName);
  return SameText(name, "Memory") || SameText(name, "Remote_Query");
}

// --- Log record ------------------------------------------------------------------------

void PutLogRecord(std::uint8_t* Dest, const TVersoLogRecord& Record) {
  // Dest needs room for LogRecordSize bytes; no length is passed that could be checked.
  for (const TLogField& field : LogRecordFields)
    std::visit([&](auto member) { PutField(Dest + field.Offset, Record, member); }, field.Member);
}

TVersoLogRecord GetLogRecord(const std::uint8_t* Src) {
  TVersoLogRecord record;
  // A bad length byte raises from inside this loop, so the caller never receives a partly filled
  // record.
  for (const TLogField& field : LogRecordFields)
    std::visit([&](auto member) { GetField(Src + field.Offset, record, member); }, field.Member);
  return record;
}

// --- Engine side -----------------------------------------------------------------------

TVersoEngineManager& TVersoServerConfig::Manager() const {
  // A manager given to the constructor is only pointed to, not owned, and has to outlive this
  // object.
  return FManager != nullptr ? *FManager : GetVersoEngineManager();
}

// Reads the flag afresh at each call, so a change of IsServer takes effect with the next
// operation.
bool TVersoServerConfig::IsServerEngine() const { return Manager().IsServer; }

// Declared noreturn, so RaiseError must not come back. The operations below rely on that: what
// follows their server check runs on a client engine only.
void TVersoServerConfig::RaiseNoServer() const { Manager().RaiseError(VERSO_REMOTEINVREQUEST); }

void TVersoServerConfig::RaiseNamed(std::uint16_t ErrorCode) const {
  Manager().RaiseError(ErrorCode);
}

// Users.

void TVersoServerConfig::GetServerUserNames(std::vector<std::string>& List) {
  // Raises before the list is cleared, so on a server engine the caller's list keeps its contents.
  if (IsServerEngine()) RaiseNoServer();
  List.clear();
}

void TVersoServerConfig::GetServerUser(const std::string&, TVersoServerUser&) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::AddServerUser(const TVersoServerUser& User) {
  // A client engine leaves before the name check, so even a blank name passes silently there.
  if (!IsServerEngine()) return;
  // Never returns for a blank name, so the caller sees the name error and not the general one that
  // any other name gets below.
  if (IsBlank(User.UserName)) RaiseNamed(VERSO_REMOTEINVUSER);
  RaiseNoServer();
}

void TVersoServerConfig::ModifyServerUser(const TVersoServerUser&) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::ModifyServerUserPassword(const std::string&, const std::string&) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::DeleteServerUser(const std::string&) {
  if (IsServerEngine()) RaiseNoServer();
}

// Databases and their users.

void TVersoServerConfig::GetServerDatabaseNames(std::vector<std::string>& List) {
  if (IsServerEngine()) RaiseNoServer();
  List.clear();
}

void TVersoServerConfig::GetServerDatabase(const std::string&, TVersoServerDatabase&) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::AddServerDatabase(const TVersoServerDatabase& Database) {
  if (!IsServerEngine()) return;
  // " memory " fails here as reserved and "   " as blank; "Memory2" passes and ends in
  // RaiseNoServer.
  if (IsBlank(Database.DatabaseName) || IsReservedServerDatabaseName(Database.DatabaseName))
    RaiseNamed(VERSO_REMOTEINVDB);
  RaiseNoServer();
}

void TVersoServerConfig::ModifyServerDatabase(const TVersoServerDatabase&) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::DeleteServerDatabase(const std::string&) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::GetServerDatabaseUserNames(const std::string&,
                                                    std::vector<std::string>& List) {
  // The database name is unnamed in the parameter list because it is not looked up: any name gives
  // the same answer.
  if (IsServerEngine()) RaiseNoServer();
  List.clear();
}

void TVersoServerConfig::GetServerDatabaseUser(const std::string&, const std::string&,
                                               TVersoDatabaseRights&) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::AddServerDatabaseUser(const std::string&, const std::string&,
                                               TVersoDatabaseRights) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::ModifyServerDatabaseUser(const std::string&, const std::string&,
                                                  TVersoDatabaseRights) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::DeleteServerDatabaseUser(const std::string&, const std::string&) {
  if (IsServerEngine()) RaiseNoServer();
}

// Procedures and their users.

void TVersoServerConfig::GetServerProcedureNames(std::vector<std::string>& List) {
  if (IsServerEngine()) RaiseNoServer();
  List.clear();
}

void TVersoServerConfig::GetServerProcedure(const std::string&, TVersoServerProcedure&) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::AddServerProcedure(const TVersoServerProcedure& Procedure) {
  if (!IsServerEngine()) return;
  if (IsBlank(Procedure.ProcedureName)) RaiseNamed(ServerProcedureNameInvalid);
  RaiseNoServer();
}

void TVersoServerConfig::ModifyServerProcedure(const TVersoServerProcedure&) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::DeleteServerProcedure(const std::string&) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::GetServerProcedureUserNames(const std::string&,
                                                     std::vector<std::string>& List) {
  if (IsServerEngine()) RaiseNoServer();
  List.clear();
}

void TVersoServerConfig::GetServerProcedureUser(const std::string&, const std::string&,
                                                TVersoProcedureRights&) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::AddServerProcedureUser(const std::string&, const std::string&,
                                                TVersoProcedureRights) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::ModifyServerProcedureUser(const std::string&, const std::string&,
                                                   TVersoProcedureRights) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::DeleteServerProcedureUser(const std::string&, const std::string&) {
  if (IsServerEngine()) RaiseNoServer();
}

// Scheduled events.

void TVersoServerConfig::GetServerEventNames(std::vector<std::string>& List) {
  if (IsServerEngine()) RaiseNoServer();
  List.clear();
}

void TVersoServerConfig::GetServerEvent(const std::string&, TVersoServerEvent&) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::AddServerEvent(const TVersoServerEvent& Event) {
  if (!IsServerEngine()) return;
  // Only the name is checked; the run type, dates and interval are not looked at.
  if (IsBlank(Event.EventName)) RaiseNamed(ServerEventNameInvalid);
  RaiseNoServer();
}

void TVersoServerConfig::ModifyServerEvent(const TVersoServerEvent&) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::DeleteServerEvent(const std::string&) {
  if (IsServerEngine()) RaiseNoServer();
}

// Server settings.

void TVersoServerConfig::GetServerConfig(TVersoServerSettings& Settings) {
  if (IsServerEngine()) RaiseNoServer();
  Settings.AuthorizedAddresses.clear();
  Settings.BlockedAddresses.clear();
}

void TVersoServerConfig::ModifyServerConfig(const TVersoServerSettings&) {
  if (IsServerEngine()) RaiseNoServer();
}

// The log.

std::int32_t TVersoServerConfig::GetServerLogCount() {
  // Remains the result when there is no hook, when the engine is a client, or when the hook does
  // not set it. Unlike the operations above, a server engine raises nothing here.
  std::int32_t count = 0;
  if (IsServerEngine() && OnServerLogCount) OnServerLogCount(count);
  return count;
}

TVersoLogRecord TVersoServerConfig::GetServerLogRecord(std::int32_t Number) {
  TVersoLogRecord record;
  // Number goes to the hook unchecked, so its range is for the hook to judge. The hook fills a
  // fresh default record.
  if (IsServerEngine() && OnServerLogRecord) OnServerLogRecord(Number, record);
  return record;
}

// Server facts and sessions.

TDateTime TVersoServerConfig::GetServerUTCDateTime() {
  if (IsServerEngine()) RaiseNoServer();
  return 0;
}

std::int64_t TVersoServerConfig::GetServerUpTime() {
  if (IsServerEngine()) RaiseNoServer();
  return 0;
}

double TVersoServerConfig::GetServerMemoryUsage() {
  if (IsServerEngine()) RaiseNoServer();
  return 0;
}

std::int32_t TVersoServerConfig::GetServerSessionCount() {
  if (IsServerEngine()) RaiseNoServer();
  return 0;
}

std::int32_t TVersoServerConfig::GetServerConnectedSessionCount() {
  if (IsServerEngine()) RaiseNoServer();
  return 0;
}

bool TVersoServerConfig::GetServerSessionInfo(std::int32_t, TVersoServerSessionInfo&) {
  // On a client engine the caller's Info stays untouched, and false is the sign that it was not
  // filled.
  if (IsServerEngine()) RaiseNoServer();
  return false;
}

bool TVersoServerConfig::DisconnectServerSession(std::int32_t) {
  if (IsServerEngine()) RaiseNoServer();
  return false;
}

bool TVersoServerConfig::RemoveServerSession(std::int32_t) {
  if (IsServerEngine()) RaiseNoServer();
  return false;
}

void TVersoServerConfig::StartMainServer() {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::StopMainServer() {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::StartAdminServer() {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::StopAdminServer() {
  if (IsServerEngine()) RaiseNoServer();
}

// --- Notifications -------------------------------------------------------------------------

void TVersoServerConfig::ServerStart() {
  // The hook is tested first because calling an empty std::function throws std::bad_function_call.
  // The other notifications follow the same pattern.
  if (IsServerEngine() && OnServerStart) OnServerStart();
}

void TVersoServerConfig::ServerStop() {
  if (IsServerEngine() && OnServerStop) OnServerStop();
}

void TVersoServerConfig::LogServerEvent(const TVersoLogRecord& LogRecord) {
  if (IsServerEngine() && OnServerLogEvent) OnServerLogEvent(LogRecord);
}

TObject* TVersoServerConfig::ServerConnect(bool IsEncrypted, const std::string& ConnectAddress) {
  // Starts as nullptr, so a hook that assigns nothing also yields nullptr. The pointer is not kept
  // here; the caller has to hold it and pass it to the later notifications of that connection.
  TObject* userData = nullptr;
  if (IsServerEngine() && OnServerConnect) OnServerConnect(IsEncrypted, ConnectAddress, userData);
  return userData;
}

void TVersoServerConfig::ServerReconnect(bool IsEncrypted, const std::string& ConnectAddress,
                                         TObject* UserData) {
  if (IsServerEngine() && OnServerReconnect)
    OnServerReconnect(IsEncrypted, ConnectAddress, UserData);
}

void TVersoServerConfig::ServerLogin(const std::string& UserName, TObject* UserData) {
  if (IsServerEngine() && OnServerLogin) OnServerLogin(UserName, UserData);
}

void TVersoServerConfig::ServerLogout(TObject*& UserData) {
  // UserData is passed by reference, so the hook may replace or null the caller's pointer; login,
  // reconnect and disconnect get only a copy of it.
  if (IsServerEngine() && OnServerLogout) OnServerLogout(UserData);
}

void TVersoServerConfig::ServerDisconnect(TObject* UserData,
                                          const std::string& LastConnectAddress) {
  if (IsServerEngine() && OnServerDisconnect) OnServerDisconnect(UserData, LastConnectAddress);
}

void TVersoServerConfig::ServerScheduledEvent(const std::string& EventName, bool& Completed) {
  // Completed is not preset: without a hook, or on a client engine, it keeps the value the caller
  // gave it.
  if (IsServerEngine() && OnServerScheduledEvent) OnServerScheduledEvent(EventName, Completed);
}

void TVersoServerConfig::ServerProcedure(TVersoSessionManager* SessionManager,
                                         const std::string& ProcedureName,
                                         TVersoProcedureParams& Params) {
  // Cleared before the check below, so that a call that reaches no hook also returns empty outputs
  // and not those of an earlier call with the same Params.
  Params.OutParams.clear();
  Params.OutRecordBuffer.clear();
  Params.OutBlobBuffers.clear();
  if (!IsServerEngine() || !OnServerProcedure) return;
  // Has to be a named object: it lives until the function ends, also when the hook throws, whereas
  // a temporary would be gone before the hook ran.
  TVersoInsideEngineScope inside(SessionManager);
  OnServerProcedure(SessionManager, ProcedureName, Params);
}

TVersoServerConfig& GetEngineServerConfig() {
  // Created at the first call, with no manager of its own. Hooks assigned to this one object are
  // therefore seen by every caller in the process.
  static TVersoServerConfig config;
  return config;
}
