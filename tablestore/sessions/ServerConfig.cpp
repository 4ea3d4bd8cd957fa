// Server configuration interface and log record; see ServerConfig.h.
#include "tablestore/sessions/ServerConfig.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/sessions/SessionManager.h"

namespace {

// Codes without a constant name of their own.
constexpr std::uint16_t ServerProcedureNameInvalid = 11299;
constexpr std::uint16_t ServerEventNameInvalid = 11305;

// Offsets of the log record.
constexpr std::size_t OfsDateTime = 0;
constexpr std::size_t OfsCategory = 8;
constexpr std::size_t OfsEventType = 9;
constexpr std::size_t OfsText = 10;
constexpr std::size_t OfsServerVersion = 266;
constexpr std::size_t OfsClientVersion = 274;
constexpr std::size_t OfsClientAddress = 282;
constexpr std::size_t OfsClientEncrypted = 343;
constexpr std::size_t OfsClientUser = 344;
constexpr std::size_t OfsClientRequest = 375;
constexpr std::size_t OfsClientRequestName = 377;
constexpr std::size_t OfsClientThread = 408;
constexpr std::size_t OfsClientSession = 412;
static_assert(OfsClientSession + 4 == LogRecordSize);

// A length byte and up to MaxLength characters; the rest of the field zero.
void PutShortString(std::uint8_t* Dest, const std::string& Text, std::size_t MaxLength) {
  const std::size_t length = std::min(Text.size(), MaxLength);
  std::memset(Dest, 0, MaxLength + 1);
  Dest[0] = static_cast<std::uint8_t>(length);
  std::memcpy(Dest + 1, Text.data(), length);
}

std::string GetCheckedShortString(const std::uint8_t* Src, std::size_t MaxLength) {
  if (Src[0] > MaxLength) GetVersoEngineManager().RaiseError(VERSO_UNCOMPRESS);
  return std::string(reinterpret_cast<const char*>(Src + 1), Src[0]);
}

bool IsBlank(const std::string& Name) { return Trim(Name).empty(); }

}  // namespace

TVersoServerSettings NormalizeServerSettings(const TVersoServerSettings& Settings) {
  TVersoServerSettings stored = Settings;
  stored.ConnectTimeout = std::max(stored.ConnectTimeout, MinConnectTimeout);
  return stored;
}

bool IsReservedServerDatabaseName(const std::string& DatabaseName) {
  const std::string name = Trim(DatabaseName);
  return SameText(name, "Memory") || SameText(name, "Remote_Query");
}

// --- Log record ------------------------------------------------------------------------

void PutLogRecord(std::uint8_t* Dest, const TVersoLogRecord& Record) {
  PutDoubleLE(Dest + OfsDateTime, Record.DateTime);
  Dest[OfsCategory] = Record.Category;
  Dest[OfsEventType] = Record.EventType;
  PutShortString(Dest + OfsText, Record.Text, LogTextLength);
  PutInt64LE(Dest + OfsServerVersion, Record.ServerVersion);
  PutInt64LE(Dest + OfsClientVersion, Record.ClientVersion);
  PutShortString(Dest + OfsClientAddress, Record.ClientAddress, LogClientAddressLength);
  Dest[OfsClientEncrypted] = Record.ClientEncrypted ? 1 : 0;
  PutShortString(Dest + OfsClientUser, Record.ClientUser, LogClientUserLength);
  PutWordLE(Dest + OfsClientRequest, Record.ClientRequest);
  PutShortString(Dest + OfsClientRequestName, Record.ClientRequestName,
                 LogClientRequestNameLength);
  PutInt32LE(Dest + OfsClientThread, Record.ClientThread);
  PutInt32LE(Dest + OfsClientSession, Record.ClientSession);
}

TVersoLogRecord GetLogRecord(const std::uint8_t* Src) {
  TVersoLogRecord record;
  record.DateTime = GetDoubleLE(Src + OfsDateTime);
  record.Category = Src[OfsCategory];
  record.EventType = Src[OfsEventType];
  record.Text = GetCheckedShortString(Src + OfsText, LogTextLength);
  record.ServerVersion = GetInt64LE(Src + OfsServerVersion);
  record.ClientVersion = GetInt64LE(Src + OfsClientVersion);
  record.ClientAddress = GetCheckedShortString(Src + OfsClientAddress, LogClientAddressLength);
  record.ClientEncrypted = Src[OfsClientEncrypted] != 0;
  record.ClientUser = GetCheckedShortString(Src + OfsClientUser, LogClientUserLength);
  record.ClientRequest = GetWordLE(Src + OfsClientRequest);
  record.ClientRequestName = GetCheckedShortString(Src + OfsClientRequestName, LogClientRequestNameLength);
  record.ClientThread = GetInt32LE(Src + OfsClientThread);
  record.ClientSession = GetInt32LE(Src + OfsClientSession);
  return record;
}

// --- Engine side -----------------------------------------------------------------------

TVersoEngineManager& TVersoServerConfig::Manager() const {
  return FManager != nullptr ? *FManager : GetVersoEngineManager();
}

bool TVersoServerConfig::IsServerEngine() const { return Manager().IsServer; }

void TVersoServerConfig::RaiseNoServer() const { Manager().RaiseError(VERSO_REMOTEINVREQUEST); }

void TVersoServerConfig::RaiseNamed(std::uint16_t ErrorCode) const {
  Manager().RaiseError(ErrorCode);
}

// Users.

void TVersoServerConfig::GetServerUserNames(std::vector<std::string>& List) {
  if (IsServerEngine()) RaiseNoServer();
  List.clear();
}

void TVersoServerConfig::GetServerUser(const std::string&, TVersoServerUser&) {
  if (IsServerEngine()) RaiseNoServer();
}

void TVersoServerConfig::AddServerUser(const TVersoServerUser& User) {
  if (!IsServerEngine()) return;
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
  std::int32_t count = 0;
  if (IsServerEngine() && OnServerLogCount) OnServerLogCount(count);
  return count;
}

TVersoLogRecord TVersoServerConfig::GetServerLogRecord(std::int32_t Number) {
  TVersoLogRecord record;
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
  if (IsServerEngine() && OnServerStart) OnServerStart();
}

void TVersoServerConfig::ServerStop() {
  if (IsServerEngine() && OnServerStop) OnServerStop();
}

void TVersoServerConfig::LogServerEvent(const TVersoLogRecord& LogRecord) {
  if (IsServerEngine() && OnServerLogEvent) OnServerLogEvent(LogRecord);
}

TObject* TVersoServerConfig::ServerConnect(bool IsEncrypted, const std::string& ConnectAddress) {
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
  if (IsServerEngine() && OnServerLogout) OnServerLogout(UserData);
}

void TVersoServerConfig::ServerDisconnect(TObject* UserData,
                                          const std::string& LastConnectAddress) {
  if (IsServerEngine() && OnServerDisconnect) OnServerDisconnect(UserData, LastConnectAddress);
}

void TVersoServerConfig::ServerScheduledEvent(const std::string& EventName, bool& Completed) {
  if (IsServerEngine() && OnServerScheduledEvent) OnServerScheduledEvent(EventName, Completed);
}

void TVersoServerConfig::ServerProcedure(TVersoSessionManager* SessionManager,
                                         const std::string& ProcedureName,
                                         TVersoProcedureParams& Params) {
  Params.OutParams.clear();
  Params.OutRecordBuffer.clear();
  Params.OutBlobBuffers.clear();
  if (!IsServerEngine() || !OnServerProcedure) return;
  TVersoInsideEngineScope inside(SessionManager);
  OnServerProcedure(SessionManager, ProcedureName, Params);
}

TVersoServerConfig& GetEngineServerConfig() {
  static TVersoServerConfig config;
  return config;
}
