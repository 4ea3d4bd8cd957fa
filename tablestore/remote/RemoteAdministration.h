// The administration requests of a remote session: the server's users,
// databases, procedures, scheduled events, settings, log and sessions.
// On a session that is not remote each does nothing: a list reader leaves
// its list empty, the others leave their outputs as they were and return
// 0, false or an all-zero record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tablestore/sessions/ServerConfig.h"

// Offers each administration request as a free function that takes the session manager, sends one
// request over its remote link and returns when the reply has been read. Nothing is kept between
// calls. Callers fill the name in a record before passing it to a reader, which completes the
// other fields; adding and modifying take the same record back. Functions returning void do not
// report that the session was not remote, so a caller who needs to know must ask the session
// first.
class TVersoSessionManager;

using TVersoNames = std::vector<std::string>;

// Replaces the contents of List; names already in it are not kept or merged.
void GetRemoteUserNames(TVersoSessionManager& Session, TVersoNames& List);
// MaxConnections is 100 from servers older than 4.09, which do not send it.
void GetRemoteUser(TVersoSessionManager& Session, TVersoServerUser& User);
// Sends the password and description along with the name; MaxConnections is dropped without notice
// when the server is older than 4.09.
void AddRemoteUser(TVersoSessionManager& Session, const TVersoServerUser& User);
// Sends the whole record, password included, so fill it with GetRemoteUser before changing a
// single field.
void ModifyRemoteUser(TVersoSessionManager& Session, const TVersoServerUser& User);
void ModifyRemoteUserPassword(TVersoSessionManager& Session, const std::string& UserName,
                              const std::string& UserPassword);
void DeleteRemoteUser(TVersoSessionManager& Session, const std::string& UserName);

void GetRemoteDatabaseNames(TVersoSessionManager& Session, TVersoNames& List);
// Set DatabaseName before the call; the description and server path are filled in.
void GetRemoteDatabase(TVersoSessionManager& Session, TVersoServerDatabase& Database);
void AddRemoteDatabase(TVersoSessionManager& Session, const TVersoServerDatabase& Database);
void ModifyRemoteDatabase(TVersoSessionManager& Session, const TVersoServerDatabase& Database);
void DeleteRemoteDatabase(TVersoSessionManager& Session, const std::string& DatabaseName);
void GetRemoteDatabaseUserNames(TVersoSessionManager& Session, const std::string& DatabaseName,
                                TVersoNames& List);
// Returns the user's rights as a number; 0 is also the result on a session that is not remote.
std::int32_t GetRemoteDatabaseUser(TVersoSessionManager& Session, const std::string& DatabaseName,
                                   const std::string& AuthorizedUser);
void AddRemoteDatabaseUser(TVersoSessionManager& Session, const std::string& DatabaseName,
                           const std::string& AuthorizedUser, std::int32_t RightsToAssign);
// RightsToAssign is sent as a complete value, not as a change to the present rights, so combine it
// with the result of GetRemoteDatabaseUser to keep some of them.
void ModifyRemoteDatabaseUser(TVersoSessionManager& Session, const std::string& DatabaseName,
                              const std::string& AuthorizedUser, std::int32_t RightsToAssign);
void DeleteRemoteDatabaseUser(TVersoSessionManager& Session, const std::string& DatabaseName,
                              const std::string& AuthorizedUser);

void GetRemoteProcedureNames(TVersoSessionManager& Session, TVersoNames& List);
// Set ProcedureName before the call; only the description is filled in.
void GetRemoteProcedure(TVersoSessionManager& Session, TVersoServerProcedure& Procedure);
void AddRemoteProcedure(TVersoSessionManager& Session, const TVersoServerProcedure& Procedure);
void ModifyRemoteProcedure(TVersoSessionManager& Session, const TVersoServerProcedure& Procedure);
void DeleteRemoteProcedure(TVersoSessionManager& Session, const std::string& ProcedureName);
void GetRemoteProcedureUserNames(TVersoSessionManager& Session, const std::string& ProcedureName,
                                 TVersoNames& List);
std::int32_t GetRemoteProcedureUser(TVersoSessionManager& Session,
                                    const std::string& ProcedureName,
                                    const std::string& AuthorizedUser);
void AddRemoteProcedureUser(TVersoSessionManager& Session, const std::string& ProcedureName,
                            const std::string& AuthorizedUser, std::int32_t RightsToAssign);
void ModifyRemoteProcedureUser(TVersoSessionManager& Session, const std::string& ProcedureName,
                               const std::string& AuthorizedUser, std::int32_t RightsToAssign);
void DeleteRemoteProcedureUser(TVersoSessionManager& Session, const std::string& ProcedureName,
                               const std::string& AuthorizedUser);

void GetRemoteEventNames(TVersoSessionManager& Session, TVersoNames& List);
// Set EventName before the call. The reply also fills EventLastRun, which adding and modifying do
// not send.
void GetRemoteEvent(TVersoSessionManager& Session, TVersoServerEvent& Event);
void AddRemoteEvent(TVersoSessionManager& Session, const TVersoServerEvent& Event);
void ModifyRemoteEvent(TVersoSessionManager& Session, const TVersoServerEvent& Event);
void DeleteRemoteEvent(TVersoSessionManager& Session, const std::string& EventName);

void GetRemoteConfig(TVersoSessionManager& Session, TVersoServerSettings& Settings);
// Sends all the settings at once, including both address lists; read them with GetRemoteConfig
// first, or fields left at their defaults go to the server as they are.
void ModifyRemoteConfig(TVersoSessionManager& Session, const TVersoServerSettings& Settings);
std::int32_t GetRemoteLogCount(TVersoSessionManager& Session);
// A reply too short for a full record raises error 15002. Number is passed on unchecked, so its
// valid range is the server's to decide.
TVersoLogRecord GetRemoteLogRecord(TVersoSessionManager& Session, std::int32_t Number);
void StartRemoteServer(TVersoSessionManager& Session);
void StopRemoteServer(TVersoSessionManager& Session);
std::int64_t GetRemoteUpTime(TVersoSessionManager& Session);
double GetRemoteMemoryUsage(TVersoSessionManager& Session);
std::int32_t GetRemoteMainPort(TVersoSessionManager& Session);
std::int32_t GetRemoteAdminPort(TVersoSessionManager& Session);
std::string GetRemoteMainAddress(TVersoSessionManager& Session);
std::string GetRemoteAdminAddress(TVersoSessionManager& Session);
std::int32_t GetRemoteMainThreadCacheSize(TVersoSessionManager& Session);
std::int32_t GetRemoteAdminThreadCacheSize(TVersoSessionManager& Session);
std::string GetRemoteServerName(TVersoSessionManager& Session);
std::string GetRemoteServerDescription(TVersoSessionManager& Session);
std::int32_t GetRemoteSessionCount(TVersoSessionManager& Session);
std::int32_t GetRemoteConnectedSessionCount(TVersoSessionManager& Session);
// SessionNum picks the session to describe; the ID that the next two functions take comes back in
// Info. Use Info only when the result is true.
bool GetRemoteSessionInfo(TVersoSessionManager& Session, std::int32_t SessionNum,
                          TVersoServerSessionInfo& Info);
// False means either that the server answered no or that the session is not remote.
bool DisconnectRemoteSession(TVersoSessionManager& Session, std::int32_t SessionID);
bool RemoveRemoteSession(TVersoSessionManager& Session, std::int32_t SessionID);
double GetRemoteDateTime(TVersoSessionManager& Session);
double GetRemoteUTCDateTime(TVersoSessionManager& Session);
