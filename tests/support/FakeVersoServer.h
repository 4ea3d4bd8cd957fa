// A fake database server on 127.0.0.1 for the remote-session tests. It
// speaks the engine's request format (RemoteWire.h): it decodes every
// request, deciphers and inflates it as the client sent it, and answers
// from handlers, by default the session-level ones (connect, reconnect,
// login, settings, databases, passwords). A backend (FakeVersoBackend.h)
// adds the database, table and cursor requests from a local engine.
//
// Faults are injected per request code for a number of requests: the
// server stalls, closes after the request, applies it and closes without
// a reply, sends half a reply and stalls, trickles a reply a byte at a
// time without end, or hands the encoded reply to a mutator and closes
// the connection after sending what the mutator left.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakeserver {

using TBytes = std::vector<std::uint8_t>;

struct TRequest {
  std::uint16_t Code = 0;
  std::uint8_t Compression = 0;
  std::int32_t TotalSize = 0;
  std::int32_t AreaSize = 0;
  std::int32_t SessionID = 0;
  // The message as it came off the wire (still enciphered).
  TBytes Raw;
  std::vector<TBytes> Items;

  std::int32_t Int32(std::size_t Index) const;
  std::int64_t Int64(std::size_t Index) const;
  std::uint16_t Word(std::size_t Index) const;
  std::uint8_t Byte(std::size_t Index) const;
  std::string Text(std::size_t Index) const;
};

struct TReply {
  std::uint16_t ResultCode = 0;
  std::vector<TBytes> Items;
  // No reply at all (ping, logout, callback answers).
  bool Silent = false;
  // Callbacks that need no answer (progress, log lines), sent before the
  // reply; each carries result code 11284 and its type as first item.
  std::vector<TReply> Callbacks;

  void Bytes(const void* Data, std::size_t Size);
  void Bytes(const TBytes& Data) { Bytes(Data.data(), Data.size()); }
  void Byte(std::uint8_t Value) { Bytes(&Value, 1); }
  void Bool(bool Value) { Byte(Value ? 1 : 0); }
  void Word(std::uint16_t Value);
  void Int32(std::int32_t Value);
  void Int64(std::int64_t Value);
  void Double(double Value);
  void Text(const std::string& Value) { Bytes(Value.data(), Value.size()); }
  void TextList(const std::vector<std::string>& Values);
};

enum class TFault { None, Stall, CloseAfterRequest, ApplyThenClose, StallMidReply, Trickle, Mutate };

using THandler = std::function<void(const TRequest& Request, TReply& Reply)>;
using TMutator = std::function<void(TBytes& Message)>;
inline constexpr std::uint16_t AnyCode = 0xFFFF;

class TFakeVersoServer {
public:
  TFakeVersoServer();
  ~TFakeVersoServer();
  TFakeVersoServer(const TFakeVersoServer&) = delete;
  TFakeVersoServer& operator=(const TFakeVersoServer&) = delete;

  int Port() const { return FPort; }

  // Set before the client connects.
  std::int64_t Version = 45000;
  std::int32_t Build = 5;
  std::string UniqueID = "fake-server-1";
  std::string LinkPassword = "brindlemoor";
  // Replies' areas are compressed at this level (0 none).
  std::uint8_t ReplyCompression = 0;
  std::map<std::string, std::string> Users{{"admin", "secret"}};

  void SetHandler(std::uint16_t Code, THandler Handler);
  // The next Times requests of Code (AnyCode for all) meet the fault.
  void InjectFault(std::uint16_t Code, TFault Fault, int Times = 1, TMutator Mutator = {});
  void ClearFaults();
  // Every request received, in order.
  std::vector<TRequest> Requests() const;
  std::size_t RequestCount(std::uint16_t Code) const;
  // Replies as encoded before any fault (plain, not enciphered).
  std::vector<TBytes> CapturedReplies() const;
  int ConnectionCount() const { return FConnections.load(); }
  // Drops the open connection, as a server whose network went away.
  void DropConnection();

  // While a handler answers a request: sends a callback to the client
  // (Tell), or sends it and returns the client's response (Ask).
  void Tell(const TReply& Callback);
  TRequest Ask(const TReply& Callback);

  // Builds the items of an error reply for the client's UnpackException.
  void Error(TReply& Reply, std::uint16_t Code, const std::string& Message = {}) const;

private:
  struct TConnection;
  struct TFaultEntry {
    std::uint16_t Code;
    TFault Fault;
    int Times;
    TMutator Mutator;
  };

  void Run();
  void Serve(TConnection& Connection);
  bool ReadRequest(TConnection& Connection, TRequest& Request);
  void Answer(TConnection& Connection, const TRequest& Request);
  TBytes Encode(const TConnection& Connection, const TReply& Reply, bool Plain) const;
  TFaultEntry TakeFault(std::uint16_t Code);
  void InstallSessionHandlers();
  void HandleConnect(const TRequest& Request, TReply& Reply);
  void HandleLogin(const TRequest& Request, TReply& Reply);

  int FListen = -1;
  int FPort = 0;
  int FWake[2] = {-1, -1};
  std::atomic<bool> FStop{false};
  std::atomic<int> FConnections{0};
  std::atomic<bool> FDropRequested{false};
  mutable std::mutex FMutex;
  std::map<std::uint16_t, THandler> FHandlers;
  std::vector<TFaultEntry> FFaults;
  std::vector<TRequest> FRequests;
  std::vector<TBytes> FCaptured;
  std::int32_t FNextSessionID = 100;
  std::int32_t FNextDatabaseID = 1;
  TConnection* FAnswering = nullptr;
  std::thread FThread;
};

}  // namespace fakeserver
