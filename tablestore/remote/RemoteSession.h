// The client side of a remote session: one TCP connection to a database
// server over which every operation of the session, its databases and its
// cursors travels as one request answered by one reply (message layout in
// RemoteWire.h).
//
// Calling order of every request: StartRemoteRequest (the session lock);
// CheckForConnection; SetRequestCode; BeginPack; the items; EndPack;
// SendReceive; CheckForException; the reply's items; EndRemoteRequest on
// every path. TVersoRemoteRequest below runs that order for its callers.
//
// What the wire hands us is never trusted: every item count is checked
// against the reply before anything is copied (15002), a reply larger than
// VersoMaxMessageSize or with a foreign signature is refused (11276), a
// compressed area cannot inflate beyond that bound, and every wait ends
// at TimeOut seconds, also when the server trickles a byte at a time.
//
// A broken link is repaired once by a reconnect, and the request is sent
// again only when a second run cannot change data twice
// (IsRepeatableRequest): the lost reply of an append or a transaction step
// is reported as 11276 instead, as the server may already have applied it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tablestore/remote/RemoteWire.h"
#include "tablestore/remote/TcpClient.h"
#include "tablestore/sessions/SessionManager.h"

class TVersoEngineManager;

struct TVersoTraceRecord {
  double DateTime = 0;
  // 0 connect, 1 reconnect, 2 disconnect, 3 request, 4 reply.
  std::uint8_t EventType = 0;
  std::uint32_t ElapsedTime = 0;
  bool RemoteEncryption = false;
  std::uint8_t RemoteCompression = 0;
  std::string RemoteHost, RemoteAddress, RemoteService, RemoteUser;
  std::int32_t RemotePort = 0;
  std::uint16_t RemoteRequestID = 0;
  std::string RemoteRequestName;
  std::int32_t RemoteRequestSize = 0;
  std::uint16_t RemoteReplyResultID = 0;
  std::string RemoteReplyResultName;
  std::int32_t RemoteReplySize = 0;
};

using TVersoLoginEvent = std::function<bool(std::string& UserName, std::string& Password)>;
using TVersoReconnectEvent = std::function<void(bool& Continue, bool& StopAsking)>;
using TVersoTimeoutEvent = std::function<void(bool& StayConnected)>;
using TVersoTransferEvent = std::function<void(std::int32_t BytesDone, std::int32_t PercentDone)>;
using TVersoTraceEvent = std::function<void(const TVersoTraceRecord& Record)>;
// Serves a server callback of the given type that the link does not serve
// itself; true keeps receiving, false ends the exchange.
using TVersoCallbackServer = std::function<bool(std::uint16_t CallbackType)>;

// Callback types the requests' own servers handle.
constexpr std::uint16_t StepProgressCallback = 4;
constexpr std::uint16_t LogCallback = 5;

// The number of ping workers alive in the process.
int VersoPingWorkerCount();

class TVersoRemoteSession : public TVersoSessionRemoteLink {
public:
  explicit TVersoRemoteSession(TVersoSessionManager& Session);
  ~TVersoRemoteSession() override;

  TVersoSessionManager& Session() const { return FSession; }

  // --- Link settings ------------------------------------------------------------
  std::string Host;
  std::string Address = "127.0.0.1";
  std::int32_t Port = 12005;
  std::string Service;
  std::string UserName;
  std::string Password;
  std::uint8_t Compression = 0;
  std::uint16_t TimeOut = 300;  // seconds
  bool Tracing = false;

  bool IsEncrypted() const { return FIsEncrypted; }
  // Both change only while not connected.
  void SetIsEncrypted(bool Value);
  const std::string& EncryptPassword() const { return FEncryptPassword; }
  void SetEncryptPassword(const std::string& Value);
  bool Ping() const { return FPing; }
  void SetPing(bool Value);
  std::uint16_t PingInterval() const { return FPingInterval; }
  void SetPingInterval(std::uint16_t Value);

  TVersoLoginEvent OnLogin;
  TVersoReconnectEvent OnReconnect;
  TVersoTimeoutEvent OnTimeout;
  TVersoTransferEvent OnSend;
  TVersoTransferEvent OnReceive;
  TVersoTraceEvent OnTrace;

  // --- State -------------------------------------------------------------------
  bool Connected() const override { return FConnected; }
  bool LoggedIn() const override { return FLoggedIn; }
  std::string Location() const override { return GetRemoteLocation(); }
  std::string GetRemoteLocation() const;
  std::int32_t RemoteID() const { return FRemoteID; }
  std::int64_t RemoteEngineVersion() const { return FRemoteEngineVersion; }
  std::int32_t RemoteEngineBuildNumber() const { return FRemoteEngineBuildNumber; }
  const std::string& RemoteUniqueID() const { return FRemoteUniqueID; }
  // "4.50 Build 5".
  std::string GetRemoteEngineVersion() const;
  const TVersoRequestHeader& LastRequestHeader() const { return FLastRequestHeader; }
  const TVersoReplyHeader& ReplyHeader() const { return FReplyHeader; }

  // --- Connection ----------------------------------------------------------------
  void Connect();
  void Reconnect();
  void HandleReconnect();
  void Disconnect() noexcept override;
  // Closes the socket without the bookkeeping, so the next request meets a
  // broken link.
  void ChaosDisconnect() noexcept;
  void Login();
  void Logout() noexcept;
  void SetSessionParams();
  void RemoveAllRemoteMemoryTables();

  // --- Request primitives -----------------------------------------------------------
  void StartRemoteRequest();
  void EndRemoteRequest() noexcept;
  void CheckForConnection(bool Interactive);
  void SetRequestCode(std::uint16_t Value) {
    FRequestCode = Value;
    FRepeatBarred = false;
  }
  // For a request whose items make it take something a second run would
  // find already taken (a read that also locks its record): a lost reply
  // is then reported instead of the request being sent again.
  void BarRepeat() { FRepeatBarred = true; }
  std::uint16_t GetRequestCode() const { return FRequestCode; }
  std::uint16_t GetResultCode() const { return FReplyHeader.Code; }

  void BeginPack();
  void Pack(const void* Buffer, std::int32_t BufferSize);
  void PackString(const std::string& Value);
  void PackByte(std::uint8_t Value) { Pack(&Value, 1); }
  void PackBool(bool Value) { PackByte(Value ? 1 : 0); }
  void PackWord(std::uint16_t Value);
  void PackInt32(std::int32_t Value);
  void PackInt64(std::int64_t Value);
  void PackDouble(double Value);
  void PackStringList(const std::vector<std::string>& Values);
  void EndPack();

  void Send();
  // Receives one reply, serving the password and procedure-progress
  // callbacks. True when the reply is another server callback, whose type
  // is then in CallbackType.
  bool Receive(std::uint16_t& CallbackType);
  // Send and Receive; a callback the link does not serve goes to Callbacks
  // (without one, it ends the exchange). See the header's note on repeats.
  void SendReceive(const TVersoCallbackServer& Callbacks = nullptr);

  // Each reads the next item; an item running past the reply raises 15002.
  // Unpack copies into a buffer of Capacity bytes (more raises 15002) and
  // returns the item's size.
  std::int32_t Unpack(void* Buffer, std::int32_t Capacity);
  std::int32_t UnpackString(std::string& Value);
  std::int32_t SkipUnpack();
  std::vector<std::uint8_t> UnpackBytes();
  std::uint8_t UnpackByte();
  bool UnpackBool() { return UnpackByte() != 0; }
  std::uint16_t UnpackWord();
  std::int32_t UnpackInt32();
  std::int64_t UnpackInt64();
  double UnpackDouble();
  std::string UnpackText();
  std::vector<std::string> UnpackStringList();
  std::int32_t RemainingReplySize() const;

  // Raises the server's error when the reply carries one.
  void CheckForException();
  [[noreturn]] void UnpackException();
  // The names, line and column of an error the server sends, read apart
  // from raising it, so that a damaged item is never taken for the
  // server's error.
  struct TServerError {
    std::string Names[8];
    std::int32_t Line = 0;
    std::int32_t Column = 0;
  };
  TServerError UnpackServerError();
  [[noreturn]] void RaiseServerError(std::uint16_t Code, const TServerError& Error) const;
  [[noreturn]] void RaiseError(std::uint16_t Code) const;

  const std::vector<std::uint8_t>& GetSendBuffer() const { return FSendBuffer; }
  const std::vector<std::uint8_t>& GetReceiveBuffer() const { return FReceiveBuffer; }

  // --- The session's own requests (TVersoSessionRemoteLink) -------------------------
  void SendSessionParams(const TVersoSessionManager& Session) override;
  void OpenDatabase(const std::string& DatabaseName, bool KeepSharedTablesOpen,
                    std::int32_t& RemoteID, bool& ReadOnly) override;
  void CloseDatabase(std::int32_t RemoteID) override;
  void AddPassword(const std::string& Value) override;
  void DeletePassword(const std::string& Value) override;
  void DeleteAllPasswords() override;
  TVersoDatabaseRemoteRequests* DatabaseRequests() override { return FDatabaseRequests.get(); }

private:
  struct TPingWorker;

  TVersoEngineManager& Engine() const;
  void OpenSocket(std::uint8_t TraceType);
  void InitLinkCipher();
  void ExchangeConnectParams();
  // A connection that failed while it was being set up is given up.
  void DropInitializingConnection();
  void ExchangeReconnect();
  void PackClientIdentity();
  bool LoginOnce(const std::string& User, const std::string& Pass);
  void SendOrLose();
  void ReceiveOneReply();
  void ReadReplyBody(std::int32_t TotalSize);
  void WaitForReply(TVersoTcpClient::TClock::time_point& Deadline);
  void HandleTimeout();
  [[noreturn]] void LoseConnection();
  void BeginUnpack();
  void InflateReply();
  const std::uint8_t* NextItem(std::int32_t& Size);
  void ServePasswordCallback();
  void ServeProgressCallback();
  void RespondToCallback(std::uint8_t Answer);
  void Trace(std::uint8_t EventType);
  void Report(const TVersoTransferEvent& Event, std::int32_t Done, std::int32_t Total,
              std::int32_t& LastPercent);
  void GrowBuffer(std::vector<std::uint8_t>& Buffer, std::size_t Size);
  void StartPing();
  void StopPing() noexcept;
  void PingOnce();
  void ExchangeWithRepeat(const TVersoCallbackServer& Callbacks);
  void ExchangeOnce(const TVersoCallbackServer& Callbacks);

  TVersoSessionManager& FSession;
  std::unique_ptr<TVersoTcpClient> FSocket;
  std::unique_ptr<TVersoPassword> FLinkCipher;
  std::recursive_timed_mutex FLock;
  bool FIsEncrypted = false;
  std::string FEncryptPassword = VersoDefaultLinkPassword;
  bool FPing = false;
  std::uint16_t FPingInterval = 60;
  std::atomic<bool> FConnected{false};
  bool FLoggedIn = false;
  bool FInitializingConnection = false;
  bool FStopAsking = false;
  bool FPingRunning = false;
  std::int32_t FRemoteID = 0;
  std::int64_t FRemoteEngineVersion = 0;
  std::int32_t FRemoteEngineBuildNumber = 0;
  std::string FRemoteUniqueID;
  std::uint16_t FRequestCode = 0;
  bool FRepeatBarred = false;
  TVersoRequestHeader FRequestHeader;
  TVersoRequestHeader FLastRequestHeader;
  TVersoReplyHeader FReplyHeader;
  std::vector<std::uint8_t> FSendBuffer;
  std::vector<std::uint8_t> FReceiveBuffer;
  std::int32_t FPackPos = 0;
  std::int32_t FUnpackPos = 0;
  std::int32_t FUnpackEnd = 0;
  std::unique_ptr<TPingWorker> FPingWorker;
  std::unique_ptr<TVersoDatabaseRemoteRequests> FDatabaseRequests;

  friend struct TPingWorker;
};

// Runs one request in the calling order above: the constructor starts it
// (lock, connection, code, packing), Exchange sends it and raises the
// server's error, the destructor ends it on every path.
class TVersoRemoteRequest {
public:
  TVersoRemoteRequest(TVersoRemoteSession& Link, std::uint16_t Code);
  ~TVersoRemoteRequest();
  TVersoRemoteRequest(const TVersoRemoteRequest&) = delete;
  TVersoRemoteRequest& operator=(const TVersoRemoteRequest&) = delete;
  TVersoRemoteSession* operator->() const { return &FLink; }
  void Exchange(const TVersoCallbackServer& Callbacks = nullptr);
  // The request's header as sent (callback answers do not change it).
  const TVersoRequestHeader& Header() const { return FHeader; }

private:
  TVersoRemoteSession& FLink;
  TVersoRequestHeader FHeader;
};
