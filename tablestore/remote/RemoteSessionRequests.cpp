// The session's own requests: its settings, its databases and its
// passwords.
#include <unistd.h>

#include "tablestore/remote/RemoteSession.h"

void TVersoRemoteSession::SetSessionParams() {
  TVersoRemoteRequest request(*this, REQUEST_SESSIONPARAMS);
  // Items travel as a byte count and bytes, with no name or tag, so their order and widths are
  // part of the protocol.
  PackBool(FSession.ForceBufferFlush());
  PackBool(FSession.StrictChangeDetection());
  PackByte(FSession.LockRetries());
  PackWord(FSession.LockWait());
  PackByte(FSession.LockProtocol());
  PackWord(FSession.Progress());
  request.Exchange();
}

// The argument is ignored: the values sent are those of FSession, the session this link was built
// on.
void TVersoRemoteSession::SendSessionParams(const TVersoSessionManager& /*Session*/) {
  SetSessionParams();
}

void TVersoRemoteSession::RemoveAllRemoteMemoryTables() {
  // Versions are fixed point with four decimals, so 42000 is 4.20; below that, nothing is sent.
  if (FRemoteEngineVersion < 42000) return;
  // Zero-filled and one byte longer than gethostname may fill, so a truncated name still ends in a
  // zero.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  TVersoRemoteRequest request(*this, REQUEST_DELALLMEMTABLES);
  PackString(name);
  request.Exchange();
}

void TVersoRemoteSession::OpenDatabase(const std::string& DatabaseName,
                                       bool KeepSharedTablesOpen, std::int32_t& RemoteID,
                                       bool& ReadOnly) {
  TVersoRemoteRequest request(*this, REQUEST_OPENDATADIR);
  PackString(DatabaseName);
  // Tested after the request is constructed, as that may connect and so learn the version.
  if (FRemoteEngineVersion >= 41700) PackBool(KeepSharedTablesOpen);
  request.Exchange();
  // Read while the request still holds the session lock; if Exchange raises, both outputs stay
  // untouched.
  RemoteID = UnpackInt32();
  ReadOnly = UnpackBool();
}

void TVersoRemoteSession::CloseDatabase(std::int32_t RemoteID) {
  TVersoRemoteRequest request(*this, REQUEST_CLOSEDATADIR);
  PackInt32(RemoteID);
  request.Exchange();
}

void TVersoRemoteSession::AddPassword(const std::string& Value) {
  TVersoRemoteRequest request(*this, REQUEST_ADDPASSWORD);
  PackString(Value);
  request.Exchange();
}

void TVersoRemoteSession::DeletePassword(const std::string& Value) {
  TVersoRemoteRequest request(*this, REQUEST_DELPASSWORD);
  PackString(Value);
  request.Exchange();
}

void TVersoRemoteSession::DeleteAllPasswords() {
  TVersoRemoteRequest request(*this, REQUEST_DELALLPASSWORDS);
  // Even with no items, the exchange waits for the reply, so a server error is raised here.
  request.Exchange();
}
