// The administration requests, each one request in the usual calling
// order; the session's link does the packing and the checks.
#include "tablestore/remote/RemoteAdministration.h"

#include <functional>

#include "tablestore/remote/RemoteSession.h"

namespace {

using TPacker = std::function<void(TVersoRemoteSession&)>;
using TReader = std::function<void(TVersoRemoteSession&)>;

// Gets the link by two tests: the session must say it is remote, and its link must really be a
// TVersoRemoteSession. The pointer form of dynamic_cast gives null on a mismatch instead of
// throwing, so both failures reach Run as the same null.
TVersoRemoteSession* RemoteLinkOf(TVersoSessionManager& Session) {
  if (!Session.IsRemote()) return nullptr;
  return dynamic_cast<TVersoRemoteSession*>(Session.RemoteLink());
}

// Runs one request when the session is remote; false when it is not.
bool Run(TVersoSessionManager& Session, std::uint16_t Code, const TPacker& Packer,
         const TReader& Reader = nullptr) {
  // The link is looked up afresh for each request and not kept between calls, so a session that
  // changes between remote and local is judged by its state at this moment.
  TVersoRemoteSession* link = RemoteLinkOf(Session);
  if (link == nullptr) return false;
  // The request object is made before anything is packed and lives until Run returns, so its
  // lifetime spans packing, exchange and reading. Moving the reader out of this function would run
  // it after the request has been destroyed.
  TVersoRemoteRequest request(*link, Code);
  // An empty std::function tests false, so passing nullptr means a request without parameters. The
  // same holds for the reader below, for requests whose reply carries nothing the caller wants.
  if (Packer) Packer(*link);
  request.Exchange();
  // Reading comes after Exchange because the reply's values exist only then. Readers must take
  // them in the order they were packed, since the calls here carry no field names.
  if (Reader) Reader(*link);
  return true;
}

// Fetches a string list through Run. The packer is empty for the full lists of users, databases,
// procedures and events, and packs one name for the lists of users attached to a database or
// procedure.
void Names(TVersoSessionManager& Session, std::uint16_t Code, const TPacker& Packer,
           TVersoNames& List) {
  // Cleared before the request, so that a session without a remote link ends with an empty list
  // and not with the caller's earlier entries.
  List.clear();
  // Capturing List by reference is sound because Run calls the reader before it returns and does
  // not keep it.
  Run(Session, Code, Packer, [&](TVersoRemoteSession& L) { List = L.UnpackStringList(); });
}

// Builds a packer that writes the given strings one after another, with no count in front; the
// order in the braces is therefore the order on the wire. Texts({"Sales", "ann"}) packs Sales,
// then ann.
TPacker Texts(std::vector<std::string> Values) {
  // The strings are captured by value: Values is gone once Texts returns, while the packer runs
  // later, inside Run.
  return [Values](TVersoRemoteSession& L) {
    for (const auto& value : Values) L.PackString(value);
  };
}

// Reads a reply of one 32-bit number. The starting 0 is what the caller gets when Run finds no
// remote link, so a result of 0 cannot be told apart from a server that answered 0.
std::int32_t Int32Of(TVersoSessionManager& Session, std::uint16_t Code,
                     const TPacker& Packer = nullptr) {
  std::int32_t value = 0;
  Run(Session, Code, Packer, [&](TVersoRemoteSession& L) { value = L.UnpackInt32(); });
  return value;
}

// Reads a reply of one string for a request without parameters; the text stays empty when the
// reader never runs.
std::string TextOf(TVersoSessionManager& Session, std::uint16_t Code) {
  std::string value;
  Run(Session, Code, nullptr, [&](TVersoRemoteSession& L) { value = L.UnpackText(); });
  return value;
}

// Same pattern as Int32Of for a floating-point reply, with 0 as the result when no request was
// made.
double DoubleOf(TVersoSessionManager& Session, std::uint16_t Code) {
  double value = 0;
  Run(Session, Code, nullptr, [&](TVersoRemoteSession& L) { value = L.UnpackDouble(); });
  return value;
}

// Sends one number and reads back one yes or no. False has two meanings: the server answered no,
// or the session has no remote link.
bool FlagOf(TVersoSessionManager& Session, std::uint16_t Code, std::int32_t Value) {
  bool value = false;
  Run(Session, Code, [Value](TVersoRemoteSession& L) { L.PackInt32(Value); },
      [&](TVersoRemoteSession& L) { value = L.UnpackBool(); });
  return value;
}

// Writes the user record for both adding and modifying, so the two requests cannot drift apart in
// layout. After the name, the fields follow the order in which GetRemoteUser reads them.
void PackUser(TVersoRemoteSession& L, const TVersoServerUser& User) {
  L.PackString(User.UserName);
  L.PackString(User.UserPassword);
  L.PackString(User.UserDescription);
  L.PackBool(User.IsAdministrator);
  // The version test must agree with the one in GetRemoteUser. A server at 40800 gets four values
  // and one at 40900 gets five; an extra word would be data the older one does not expect.
  if (L.RemoteEngineVersion() >= 40900) L.PackWord(User.MaxConnections);
}

// Shared by the four requests that add or modify a user's rights on a database or procedure. The
// object's name goes first, then the user, then the rights as a plain 32-bit value that is not
// checked or interpreted here.
void PackRights(TVersoSessionManager& Session, std::uint16_t Code, const std::string& Name,
                const std::string& User, std::int32_t Rights) {
  Run(Session, Code, [&](TVersoRemoteSession& L) {
    L.PackString(Name);
    L.PackString(User);
    L.PackInt32(Rights);
  });
}

// Sends an array of flags as N single bytes without a length. N comes from the array's type, so
// changing the size of EventDays or EventMonths changes the layout of the event requests.
template <std::size_t N>
void PackFlags(TVersoRemoteSession& L, const std::array<bool, N>& Flags) {
  std::uint8_t bytes[N];
  // Each flag is written explicitly as 0 or 1, so the wire form does not depend on how the
  // compiler stores a bool: true, false, true becomes the bytes 1, 0, 1.
  for (std::size_t i = 0; i < N; ++i) bytes[i] = Flags[i] ? 1 : 0;
  L.Pack(bytes, N);
}

// Counterpart of PackFlags, reading N bytes into N flags.
template <std::size_t N>
void UnpackFlags(TVersoRemoteSession& L, std::array<bool, N>& Flags) {
  // Zeroed first, so a byte that Unpack does not fill counts as a cleared flag and not as leftover
  // stack contents.
  std::uint8_t bytes[N] = {};
  L.Unpack(bytes, N);
  // Any non-zero byte counts as set, which is looser than the 0 or 1 that PackFlags writes.
  for (std::size_t i = 0; i < N; ++i) Flags[i] = bytes[i] != 0;
}

// Writes an event for both adding and modifying, in the order GetRemoteEvent reads it back.
// EventLastRun is left out: it comes from the server in replies and is not sent by the client, so
// a value set there by the caller has no effect.
void PackEvent(TVersoRemoteSession& L, const TVersoServerEvent& Event) {
  L.PackString(Event.EventName);
  L.PackString(Event.EventDescription);
  L.PackByte(Event.EventRunType);
  L.PackDouble(Event.EventStartDate);
  L.PackDouble(Event.EventEndDate);
  L.PackDouble(Event.EventStartTime);
  L.PackDouble(Event.EventEndTime);
  L.PackWord(Event.EventInterval);
  PackFlags(L, Event.EventDays);
  L.PackByte(Event.EventDayOfMonth);
  L.PackByte(Event.EventDayOfWeek);
  PackFlags(L, Event.EventMonths);
}

// Writes the settings in the layout that GetRemoteConfig reads, so a new setting has to be added
// to both at the same position.
void PackSettings(TVersoRemoteSession& L, const TVersoServerSettings& S) {
  L.PackBool(S.DenyLogins);
  // The braces form an initializer list, which requires all five members to have the same type.
  // Their order here is their order on the wire and must match the list of pointers in
  // GetRemoteConfig.
  for (std::uint16_t value : {S.MaxConnections, S.ConnectTimeout, S.DeadSessionInterval,
                              S.DeadSessionExpires, S.MaxDeadSessions})
    L.PackWord(value);
  L.PackString(S.TempDirectory);
  L.PackStringList(S.AuthorizedAddresses);
  L.PackStringList(S.BlockedAddresses);
}

}  // namespace

// --- Users -----------------------------------------------------------------------------

void GetRemoteUserNames(TVersoSessionManager& Session, TVersoNames& List) {
  Names(Session, REQUEST_GETUSERNAMES, nullptr, List);
}

// UserName is the key sent to the server and is not overwritten by the reply; the remaining fields
// are replaced one by one as they are read.
void GetRemoteUser(TVersoSessionManager& Session, TVersoServerUser& User) {
  Run(Session, REQUEST_GETUSER, Texts({User.UserName}), [&](TVersoRemoteSession& L) {
    User.UserPassword = L.UnpackText();
    User.UserDescription = L.UnpackText();
    User.IsAdministrator = L.UnpackBool();
    // The word is read only when the server's version says it was sent. Reading it regardless
    // would run past the last value of an older server's reply.
    User.MaxConnections = L.RemoteEngineVersion() >= 40900 ? L.UnpackWord() : 100;
  });
}

void AddRemoteUser(TVersoSessionManager& Session, const TVersoServerUser& User) {
  Run(Session, REQUEST_ADDUSER, [&](TVersoRemoteSession& L) { PackUser(L, User); });
}

void ModifyRemoteUser(TVersoSessionManager& Session, const TVersoServerUser& User) {
  Run(Session, REQUEST_MODIFYUSER, [&](TVersoRemoteSession& L) { PackUser(L, User); });
}

// Sends just the name and the new password, so the description, administrator flag and connection
// limit need not be known, unlike ModifyRemoteUser, which packs the whole record.
void ModifyRemoteUserPassword(TVersoSessionManager& Session, const std::string& UserName,
                              const std::string& UserPassword) {
  Run(Session, REQUEST_MODIFYUSERPASSWORD, Texts({UserName, UserPassword}));
}

void DeleteRemoteUser(TVersoSessionManager& Session, const std::string& UserName) {
  Run(Session, REQUEST_DELETEUSER, Texts({UserName}));
}

// --- Databases --------------------------------------------------------------------------

void GetRemoteDatabaseNames(TVersoSessionManager& Session, TVersoNames& List) {
  Names(Session, REQUEST_GETDBNAMES, nullptr, List);
}

// Looks the database up by the name already in the record and fills in the other two fields. They
// arrive in the order in which adding and modifying send them: description, then path.
void GetRemoteDatabase(TVersoSessionManager& Session, TVersoServerDatabase& Database) {
  Run(Session, REQUEST_GETDB, Texts({Database.DatabaseName}), [&](TVersoRemoteSession& L) {
    Database.DatabaseDescription = L.UnpackText();
    Database.ServerPath = L.UnpackText();
  });
}

void AddRemoteDatabase(TVersoSessionManager& Session, const TVersoServerDatabase& Database) {
  Run(Session, REQUEST_ADDDB,
      Texts({Database.DatabaseName, Database.DatabaseDescription, Database.ServerPath}));
}

// The request holds a single name, which identifies the database, so there is no place in it for
// an old and a new name.
void ModifyRemoteDatabase(TVersoSessionManager& Session, const TVersoServerDatabase& Database) {
  Run(Session, REQUEST_MODIFYDB,
      Texts({Database.DatabaseName, Database.DatabaseDescription, Database.ServerPath}));
}

void DeleteRemoteDatabase(TVersoSessionManager& Session, const std::string& DatabaseName) {
  Run(Session, REQUEST_DELETEDB, Texts({DatabaseName}));
}

void GetRemoteDatabaseUserNames(TVersoSessionManager& Session, const std::string& DatabaseName,
                                TVersoNames& List) {
  Names(Session, REQUEST_GETDBUSERNAMES, Texts({DatabaseName}), List);
}

// The rights come back as the function's result, in the same 32-bit form that PackRights sends.
std::int32_t GetRemoteDatabaseUser(TVersoSessionManager& Session, const std::string& DatabaseName,
                                   const std::string& AuthorizedUser) {
  return Int32Of(Session, REQUEST_GETDBUSER, Texts({DatabaseName, AuthorizedUser}));
}

void AddRemoteDatabaseUser(TVersoSessionManager& Session, const std::string& DatabaseName,
                           const std::string& AuthorizedUser, std::int32_t RightsToAssign) {
  PackRights(Session, REQUEST_ADDDBUSER, DatabaseName, AuthorizedUser, RightsToAssign);
}

void ModifyRemoteDatabaseUser(TVersoSessionManager& Session, const std::string& DatabaseName,
                              const std::string& AuthorizedUser, std::int32_t RightsToAssign) {
  PackRights(Session, REQUEST_MODIFYDBUSER, DatabaseName, AuthorizedUser, RightsToAssign);
}

void DeleteRemoteDatabaseUser(TVersoSessionManager& Session, const std::string& DatabaseName,
                              const std::string& AuthorizedUser) {
  Run(Session, REQUEST_DELETEDBUSER, Texts({DatabaseName, AuthorizedUser}));
}

// --- Procedures -----------------------------------------------------------------------------

void GetRemoteProcedureNames(TVersoSessionManager& Session, TVersoNames& List) {
  Names(Session, REQUEST_GETPROCNAMES, nullptr, List);
}

// The name goes out and only the description comes back, so the record's name stays as the caller
// set it.
void GetRemoteProcedure(TVersoSessionManager& Session, TVersoServerProcedure& Procedure) {
  Run(Session, REQUEST_GETPROC, Texts({Procedure.ProcedureName}),
      [&](TVersoRemoteSession& L) { Procedure.ProcedureDescription = L.UnpackText(); });
}

void AddRemoteProcedure(TVersoSessionManager& Session, const TVersoServerProcedure& Procedure) {
  Run(Session, REQUEST_ADDPROC, Texts({Procedure.ProcedureName, Procedure.ProcedureDescription}));
}

void ModifyRemoteProcedure(TVersoSessionManager& Session,
                           const TVersoServerProcedure& Procedure) {
  Run(Session, REQUEST_MODIFYPROC,
      Texts({Procedure.ProcedureName, Procedure.ProcedureDescription}));
}

void DeleteRemoteProcedure(TVersoSessionManager& Session, const std::string& ProcedureName) {
  Run(Session, REQUEST_DELETEPROC, Texts({ProcedureName}));
}

void GetRemoteProcedureUserNames(TVersoSessionManager& Session, const std::string& ProcedureName,
                                 TVersoNames& List) {
  Names(Session, REQUEST_GETPROCUSERNAMES, Texts({ProcedureName}), List);
}

std::int32_t GetRemoteProcedureUser(TVersoSessionManager& Session,
                                    const std::string& ProcedureName,
                                    const std::string& AuthorizedUser) {
  return Int32Of(Session, REQUEST_GETPROCUSER, Texts({ProcedureName, AuthorizedUser}));
}

void AddRemoteProcedureUser(TVersoSessionManager& Session, const std::string& ProcedureName,
                            const std::string& AuthorizedUser, std::int32_t RightsToAssign) {
  PackRights(Session, REQUEST_ADDPROCUSER, ProcedureName, AuthorizedUser, RightsToAssign);
}

void ModifyRemoteProcedureUser(TVersoSessionManager& Session, const std::string& ProcedureName,
                               const std::string& AuthorizedUser, std::int32_t RightsToAssign) {
  PackRights(Session, REQUEST_MODIFYPROCUSER, ProcedureName, AuthorizedUser, RightsToAssign);
}

void DeleteRemoteProcedureUser(TVersoSessionManager& Session, const std::string& ProcedureName,
                               const std::string& AuthorizedUser) {
  Run(Session, REQUEST_DELETEPROCUSER, Texts({ProcedureName, AuthorizedUser}));
}

// --- Events ------------------------------------------------------------------------------------

void GetRemoteEventNames(TVersoSessionManager& Session, TVersoNames& List) {
  Names(Session, REQUEST_GETEVENTNAMES, nullptr, List);
}

// EventName selects the event. The reads mirror PackEvent after its name field, including the two
// flag arrays, and then take one value more.
void GetRemoteEvent(TVersoSessionManager& Session, TVersoServerEvent& Event) {
  Run(Session, REQUEST_GETEVENT, Texts({Event.EventName}), [&](TVersoRemoteSession& L) {
    Event.EventDescription = L.UnpackText();
    Event.EventRunType = L.UnpackByte();
    Event.EventStartDate = L.UnpackDouble();
    Event.EventEndDate = L.UnpackDouble();
    Event.EventStartTime = L.UnpackDouble();
    Event.EventEndTime = L.UnpackDouble();
    Event.EventInterval = L.UnpackWord();
    UnpackFlags(L, Event.EventDays);
    Event.EventDayOfMonth = L.UnpackByte();
    Event.EventDayOfWeek = L.UnpackByte();
    UnpackFlags(L, Event.EventMonths);
    // Last in the reply and absent from PackEvent, so it must stay after the fields the two share.
    Event.EventLastRun = L.UnpackDouble();
  });
}

void AddRemoteEvent(TVersoSessionManager& Session, const TVersoServerEvent& Event) {
  Run(Session, REQUEST_ADDEVENT, [&](TVersoRemoteSession& L) { PackEvent(L, Event); });
}

// Sends every field PackEvent covers, not just changed ones; a caller altering one field should
// start from a record filled by GetRemoteEvent.
void ModifyRemoteEvent(TVersoSessionManager& Session, const TVersoServerEvent& Event) {
  Run(Session, REQUEST_MODIFYEVENT, [&](TVersoRemoteSession& L) { PackEvent(L, Event); });
}

void DeleteRemoteEvent(TVersoSessionManager& Session, const std::string& EventName) {
  Run(Session, REQUEST_DELETEEVENT, Texts({EventName}));
}

// --- Settings, log and server ---------------------------------------------------------------------

void GetRemoteConfig(TVersoSessionManager& Session, TVersoServerSettings& S) {
  Run(Session, REQUEST_GETCONFIG, nullptr, [&](TVersoRemoteSession& L) {
    S.DenyLogins = L.UnpackBool();
    // The loop runs over pointers so that it can assign to the members; a loop over their values,
    // as in PackSettings, would change only copies.
    for (std::uint16_t* value : {&S.MaxConnections, &S.ConnectTimeout, &S.DeadSessionInterval,
                                 &S.DeadSessionExpires, &S.MaxDeadSessions})
      *value = L.UnpackWord();
    S.TempDirectory = L.UnpackText();
    S.AuthorizedAddresses = L.UnpackStringList();
    S.BlockedAddresses = L.UnpackStringList();
  });
}

void ModifyRemoteConfig(TVersoSessionManager& Session, const TVersoServerSettings& Settings) {
  Run(Session, REQUEST_MODIFYCONFIG, [&](TVersoRemoteSession& L) { PackSettings(L, Settings); });
}

std::int32_t GetRemoteLogCount(TVersoSessionManager& Session) {
  return Int32Of(Session, REQUEST_GETLOGCOUNT);
}

// Fetches one record as a block of raw bytes and leaves its decoding to GetLogRecord, instead of
// reading it field by field like the other replies.
TVersoLogRecord GetRemoteLogRecord(TVersoSessionManager& Session, std::int32_t Number) {
  TVersoLogRecord record;
  Run(Session, REQUEST_GETLOGRECORD, [Number](TVersoRemoteSession& L) { L.PackInt32(Number); },
      [&](TVersoRemoteSession& L) {
        std::uint8_t bytes[LogRecordSize] = {};
        // The length is checked before decoding: a reply shorter than LogRecordSize raises the
        // damaged-reply error, so the zeros left in the buffer are not taken for a log record.
        if (L.Unpack(bytes, LogRecordSize) != static_cast<std::int32_t>(LogRecordSize))
          L.RaiseError(15002);
        record = GetLogRecord(bytes);
      });
  return record;
}

void StartRemoteServer(TVersoSessionManager& Session) {
  Run(Session, REQUEST_STARTSERVER, nullptr);
}

void StopRemoteServer(TVersoSessionManager& Session) { Run(Session, REQUEST_STOPSERVER, nullptr); }

// Written out in full because it reads a 64-bit value, which Int32Of would not hold.
std::int64_t GetRemoteUpTime(TVersoSessionManager& Session) {
  std::int64_t value = 0;
  Run(Session, REQUEST_GETUPTIME, nullptr,
      [&](TVersoRemoteSession& L) { value = L.UnpackInt64(); });
  return value;
}

double GetRemoteMemoryUsage(TVersoSessionManager& Session) {
  return DoubleOf(Session, REQUEST_GETMEMORYUSAGE);
}
std::int32_t GetRemoteMainPort(TVersoSessionManager& Session) {
  return Int32Of(Session, REQUEST_GETMAINPORT);
}
std::int32_t GetRemoteAdminPort(TVersoSessionManager& Session) {
  return Int32Of(Session, REQUEST_GETADMINPORT);
}
std::string GetRemoteMainAddress(TVersoSessionManager& Session) {
  return TextOf(Session, REQUEST_GETMAINADDRESS);
}
std::string GetRemoteAdminAddress(TVersoSessionManager& Session) {
  return TextOf(Session, REQUEST_GETADMINADDRESS);
}
std::int32_t GetRemoteMainThreadCacheSize(TVersoSessionManager& Session) {
  return Int32Of(Session, REQUEST_GETMAINTHREADCACHESIZE);
}
std::int32_t GetRemoteAdminThreadCacheSize(TVersoSessionManager& Session) {
  return Int32Of(Session, REQUEST_GETADMINTHREADCACHESIZE);
}
std::string GetRemoteServerName(TVersoSessionManager& Session) {
  return TextOf(Session, REQUEST_GETSERVERNAME);
}
std::string GetRemoteServerDescription(TVersoSessionManager& Session) {
  return TextOf(Session, REQUEST_GETSERVERDESC);
}
std::int32_t GetRemoteSessionCount(TVersoSessionManager& Session) {
  return Int32Of(Session, REQUEST_GETSESSIONS);
}
std::int32_t GetRemoteConnectedSessionCount(TVersoSessionManager& Session) {
  return Int32Of(Session, REQUEST_GETCONNECTEDSESSIONS);
}

// The reply starts with a flag saying whether the session exists, and the details follow only when
// it is true. Info is untouched when the result is false.
bool GetRemoteSessionInfo(TVersoSessionManager& Session, std::int32_t SessionNum,
                          TVersoServerSessionInfo& Info) {
  bool found = false;
  Run(Session, REQUEST_GETSESSIONINFO, [SessionNum](TVersoRemoteSession& L) {
    L.PackInt32(SessionNum);
  }, [&](TVersoRemoteSession& L) {
    found = L.UnpackBool();
    // Returns from the reader alone, not from the function. Without it the following reads would
    // look for values that a negative reply is not expected to hold.
    if (!found) return;
    Info.SessionID = L.UnpackInt32();
    Info.CreatedOn = L.UnpackDouble();
    Info.LastConnectedOn = L.UnpackDouble();
    Info.UserName = L.UnpackText();
    Info.UserAddress = L.UnpackText();
    Info.IsEncryptedSession = L.UnpackBool();
    Info.LastUserAddress = L.UnpackText();
  });
  return found;
}

// Passes the session's ID, the value GetRemoteSessionInfo returns in Info.SessionID, and not the
// number used to ask for that information.
bool DisconnectRemoteSession(TVersoSessionManager& Session, std::int32_t SessionID) {
  return FlagOf(Session, REQUEST_DISCONNECTSESSION, SessionID);
}
bool RemoveRemoteSession(TVersoSessionManager& Session, std::int32_t SessionID) {
  return FlagOf(Session, REQUEST_REMOVESESSION, SessionID);
}
double GetRemoteDateTime(TVersoSessionManager& Session) {
  return DoubleOf(Session, REQUEST_GETDATETIME);
}
double GetRemoteUTCDateTime(TVersoSessionManager& Session) {
  return DoubleOf(Session, REQUEST_GETUTCDATETIME);
}
