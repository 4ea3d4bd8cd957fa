// The engine's interface to a database server's configuration (users,
// databases, procedures, scheduled events, server settings, the log and
// the server's sessions) and the notifications a server raises through the
// engine, with the records they exchange.
//
// This engine carries no server: a client engine (IsServer false, the case
// of this program) answers every configuration operation by doing nothing —
// a list asked for comes back empty, a function's result is 0 or false,
// out parameters are left alone and no error is raised. On a server engine
// the engine's own
// name rules are checked first (11290, 11293, 11299, 11305), and then,
// since no server object exists here to hold a configuration, the
// operation fails with 11308 rather than pretend to have stored anything.
// A notification reaches its hook when there is one and the engine is a
// server; a client engine has nobody to notify.
//
// Server log record (TVersoLogRecord, 416 bytes, little-endian, also sent
// over the remote link):
//   offset   0   8  DateTime           double, days since 1899-12-30
//   offset   8   1  Category
//   offset   9   1  EventType
//   offset  10 256  Text               length byte + up to 255 characters
//   offset 266   8  ServerVersion      signed 64-bit, version x 10000
//   offset 274   8  ClientVersion      signed 64-bit, version x 10000
//   offset 282  61  ClientAddress      length byte + up to 60 characters
//   offset 343   1  ClientEncrypted    0 or 1
//   offset 344  31  ClientUser         length byte + up to 30 characters
//   offset 375   2  ClientRequest      unsigned 16-bit request code
//   offset 377  31  ClientRequestName  length byte + up to 30 characters
//   offset 408   4  ClientThread       signed 32-bit
//   offset 412   4  ClientSession      signed 32-bit
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/DateTime.h"
#include "tablestore/expr/EngineDefinitions.h"

class TVersoEngineManager;
class TVersoSessionManager;

// --- Rights ----------------------------------------------------------------------

// Bit n of a rights set stands for the n-th right.
enum TVersoDatabaseRight : std::uint8_t {
  drRead, drInsert, drUpdate, drDelete, drCreate, drAlter, drDrop, drRename, drMaintain,
  drBackup, drRestore
};
using TVersoDatabaseRights = std::int32_t;
enum TVersoProcedureRight : std::uint8_t { prExecute };
using TVersoProcedureRights = std::int32_t;

constexpr TVersoDatabaseRights DatabaseRightBit(TVersoDatabaseRight Right) {
  return TVersoDatabaseRights(1) << Right;
}

// --- Configuration items ---------------------------------------------------------------

struct TVersoServerUser {
  std::string UserName;
  std::string UserPassword;
  std::string UserDescription;
  bool IsAdministrator = false;
  std::uint16_t MaxConnections = 0;
};

struct TVersoServerDatabase {
  std::string DatabaseName;
  std::string DatabaseDescription;
  std::string ServerPath;  // the directory on the server
};

struct TVersoServerProcedure {
  std::string ProcedureName;
  std::string ProcedureDescription;
};

struct TVersoServerEvent {
  std::string EventName;
  std::string EventDescription;
  std::uint8_t EventRunType = 0;
  TDateTime EventStartDate = 0;
  TDateTime EventEndDate = 0;
  TDateTime EventStartTime = 0;
  TDateTime EventEndTime = 0;
  std::uint16_t EventInterval = 0;
  std::array<bool, 7> EventDays{};
  std::uint8_t EventDayOfMonth = 0;
  std::uint8_t EventDayOfWeek = 0;
  std::array<bool, 12> EventMonths{};
  TDateTime EventLastRun = 0;  // kept by the server; ignored when adding or modifying
};

struct TVersoServerSettings {
  bool DenyLogins = false;
  std::uint16_t MaxConnections = 0;
  std::uint16_t ConnectTimeout = 0;
  std::uint16_t DeadSessionInterval = 0;
  std::uint16_t DeadSessionExpires = 0;
  std::uint16_t MaxDeadSessions = 0;
  std::string TempDirectory;
  std::vector<std::string> AuthorizedAddresses;
  std::vector<std::string> BlockedAddresses;
};

inline constexpr std::uint16_t MinConnectTimeout = 60;
// The settings as a server stores them: a ConnectTimeout below 60 is
// raised to 60; everything else as given.
TVersoServerSettings NormalizeServerSettings(const TVersoServerSettings& Settings);
// Milliseconds of the dead-session timer after the settings changed.
inline std::int64_t DeadSessionTimerInterval(const TVersoServerSettings& Settings) {
  return std::int64_t(Settings.DeadSessionInterval) * 1000;
}

struct TVersoServerSessionInfo {
  std::int32_t SessionID = 0;
  TDateTime CreatedOn = 0;
  TDateTime LastConnectedOn = 0;
  std::string UserName;
  std::string UserAddress;
  bool IsEncryptedSession = false;
  std::string LastUserAddress;
};

// Names a server database must not take (compared without regard to case).
bool IsReservedServerDatabaseName(const std::string& DatabaseName);

// --- Log record ------------------------------------------------------------------------

inline constexpr std::size_t LogRecordSize = 416;
inline constexpr std::size_t LogTextLength = 255;
inline constexpr std::size_t LogClientAddressLength = 60;
inline constexpr std::size_t LogClientUserLength = 30;
inline constexpr std::size_t LogClientRequestNameLength = 30;

struct TVersoLogRecord {
  TDateTime DateTime = 0;
  std::uint8_t Category = 0;
  std::uint8_t EventType = 0;
  std::string Text;
  std::int64_t ServerVersion = 0;  // 4.50 is 45000
  std::int64_t ClientVersion = 0;
  std::string ClientAddress;
  bool ClientEncrypted = false;
  std::string ClientUser;
  std::uint16_t ClientRequest = 0;
  std::string ClientRequestName;
  std::int32_t ClientThread = 0;
  std::int32_t ClientSession = 0;

  friend bool operator==(const TVersoLogRecord&, const TVersoLogRecord&) = default;
};

// Writes the 416 bytes; texts longer than their field are cut.
void PutLogRecord(std::uint8_t* Dest, const TVersoLogRecord& Record);
// Reads 416 bytes. A length byte beyond its field (a damaged or foreign
// record) raises 15002; any byte of ClientEncrypted other than 0 is true.
TVersoLogRecord GetLogRecord(const std::uint8_t* Src);

// --- Server procedures ------------------------------------------------------------------

// One call of a server procedure: the input and output parameters with
// their record buffers (each value behind its not-null byte at the
// definition's Offset) and BLOB buffers.
struct TVersoProcedureParams {
  std::vector<TVersoFieldDefinition> InParams;
  std::vector<std::uint8_t> InRecordBuffer;
  std::vector<std::vector<std::uint8_t>> InBlobBuffers;
  std::vector<TVersoFieldDefinition> OutParams;
  std::vector<std::uint8_t> OutRecordBuffer;
  std::vector<std::vector<std::uint8_t>> OutBlobBuffers;
};

// --- Hooks --------------------------------------------------------------------------------

using TVersoServerNotifyEvent = std::function<void()>;
using TVersoServerLogEvent = std::function<void(const TVersoLogRecord& LogRecord)>;
using TVersoServerLogCountEvent = std::function<void(std::int32_t& Count)>;
using TVersoServerLogRecordEvent =
    std::function<void(std::int32_t Number, TVersoLogRecord& LogRecord)>;
// The user data object belongs to the application.
using TVersoServerConnectEvent =
    std::function<void(bool IsEncrypted, const std::string& ConnectAddress, TObject*& UserData)>;
using TVersoServerReconnectEvent =
    std::function<void(bool IsEncrypted, const std::string& ConnectAddress, TObject* UserData)>;
using TVersoServerLoginEvent = std::function<void(const std::string& UserName, TObject* UserData)>;
using TVersoServerLogoutEvent = std::function<void(TObject*& UserData)>;
using TVersoServerDisconnectEvent =
    std::function<void(TObject* UserData, const std::string& LastConnectAddress)>;
using TVersoServerScheduledEvent =
    std::function<void(const std::string& EventName, bool& Completed)>;
using TVersoServerProcedureEvent =
    std::function<void(TVersoSessionManager* SessionManager, const std::string& ProcedureName,
                       TVersoProcedureParams& Params)>;

// --- The configuration operations -------------------------------------------------------------

class TVersoServerConfig {
public:
  // Manager nullptr consults the process's engine manager at each call.
  explicit TVersoServerConfig(TVersoEngineManager* Manager = nullptr) : FManager(Manager) {}

  // Users.
  void GetServerUserNames(std::vector<std::string>& List);
  void GetServerUser(const std::string& UserName, TVersoServerUser& User);
  void AddServerUser(const TVersoServerUser& User);
  void ModifyServerUser(const TVersoServerUser& User);
  void ModifyServerUserPassword(const std::string& UserName, const std::string& UserPassword);
  void DeleteServerUser(const std::string& UserName);

  // Databases and their users.
  void GetServerDatabaseNames(std::vector<std::string>& List);
  void GetServerDatabase(const std::string& DatabaseName, TVersoServerDatabase& Database);
  void AddServerDatabase(const TVersoServerDatabase& Database);
  void ModifyServerDatabase(const TVersoServerDatabase& Database);
  void DeleteServerDatabase(const std::string& DatabaseName);
  void GetServerDatabaseUserNames(const std::string& DatabaseName, std::vector<std::string>& List);
  void GetServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             TVersoDatabaseRights& UserRights);
  void AddServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                             TVersoDatabaseRights RightsToAssign);
  void ModifyServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser,
                                TVersoDatabaseRights RightsToAssign);
  void DeleteServerDatabaseUser(const std::string& DatabaseName, const std::string& AuthorizedUser);

  // Procedures and their users.
  void GetServerProcedureNames(std::vector<std::string>& List);
  void GetServerProcedure(const std::string& ProcedureName, TVersoServerProcedure& Procedure);
  void AddServerProcedure(const TVersoServerProcedure& Procedure);
  void ModifyServerProcedure(const TVersoServerProcedure& Procedure);
  void DeleteServerProcedure(const std::string& ProcedureName);
  void GetServerProcedureUserNames(const std::string& ProcedureName,
                                   std::vector<std::string>& List);
  void GetServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              TVersoProcedureRights& UserRights);
  void AddServerProcedureUser(const std::string& ProcedureName, const std::string& AuthorizedUser,
                              TVersoProcedureRights RightsToAssign);
  void ModifyServerProcedureUser(const std::string& ProcedureName,
                                 const std::string& AuthorizedUser,
                                 TVersoProcedureRights RightsToAssign);
  void DeleteServerProcedureUser(const std::string& ProcedureName,
                                 const std::string& AuthorizedUser);

  // Scheduled events.
  void GetServerEventNames(std::vector<std::string>& List);
  void GetServerEvent(const std::string& EventName, TVersoServerEvent& Event);
  void AddServerEvent(const TVersoServerEvent& Event);
  void ModifyServerEvent(const TVersoServerEvent& Event);
  void DeleteServerEvent(const std::string& EventName);

  // Server settings. Get leaves the scalar values as they were and clears
  // the two address lists.
  void GetServerConfig(TVersoServerSettings& Settings);
  void ModifyServerConfig(const TVersoServerSettings& Settings);

  // The log, which the application keeps: answered by the two hooks on a
  // server engine, else 0 and an all-zero record.
  std::int32_t GetServerLogCount();
  TVersoLogRecord GetServerLogRecord(std::int32_t Number);

  // Server facts and sessions.
  TDateTime GetServerUTCDateTime();
  std::int64_t GetServerUpTime();
  double GetServerMemoryUsage();
  std::int32_t GetServerSessionCount();
  std::int32_t GetServerConnectedSessionCount();
  bool GetServerSessionInfo(std::int32_t SessionNum, TVersoServerSessionInfo& Info);
  bool DisconnectServerSession(std::int32_t SessionID);
  bool RemoveServerSession(std::int32_t SessionID);
  void StartMainServer();
  void StopMainServer();
  void StartAdminServer();
  void StopAdminServer();

  // --- Notifications of the server -------------------------------------------------------

  TVersoServerNotifyEvent OnServerStart;
  TVersoServerNotifyEvent OnServerStop;
  TVersoServerLogEvent OnServerLogEvent;
  TVersoServerLogCountEvent OnServerLogCount;
  TVersoServerLogRecordEvent OnServerLogRecord;
  TVersoServerConnectEvent OnServerConnect;
  TVersoServerReconnectEvent OnServerReconnect;
  TVersoServerLoginEvent OnServerLogin;
  TVersoServerLogoutEvent OnServerLogout;
  TVersoServerDisconnectEvent OnServerDisconnect;
  TVersoServerScheduledEvent OnServerScheduledEvent;
  TVersoServerProcedureEvent OnServerProcedure;

  void ServerStart();
  void ServerStop();
  void LogServerEvent(const TVersoLogRecord& LogRecord);
  // The application's user data object for a new connection (nullptr when
  // no hook answers).
  TObject* ServerConnect(bool IsEncrypted, const std::string& ConnectAddress);
  void ServerReconnect(bool IsEncrypted, const std::string& ConnectAddress, TObject* UserData);
  void ServerLogin(const std::string& UserName, TObject* UserData);
  void ServerLogout(TObject*& UserData);
  void ServerDisconnect(TObject* UserData, const std::string& LastConnectAddress);
  void ServerScheduledEvent(const std::string& EventName, bool& Completed);
  // Clears the output parameters, record buffer and BLOBs, then calls the
  // hook with the session's InsideEngine set for the duration of the call
  // (put back afterwards only when it was clear before, so a nested call
  // leaves an outer one inside the engine).
  void ServerProcedure(TVersoSessionManager* SessionManager, const std::string& ProcedureName,
                       TVersoProcedureParams& Params);

  bool IsServerEngine() const;

private:
  TVersoEngineManager& Manager() const;
  // A server engine without a server: 11308.
  [[noreturn]] void RaiseNoServer() const;
  [[noreturn]] void RaiseNamed(std::uint16_t ErrorCode) const;

  TVersoEngineManager* FManager;
};

// The process's configuration interface (on the process's engine manager).
TVersoServerConfig& GetEngineServerConfig();
