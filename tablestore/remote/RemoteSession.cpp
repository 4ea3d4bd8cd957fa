// The remote link: packing, enciphering, sending and receiving one
// message, and the connection's life (connect, reconnect, login, ping).
#include "tablestore/remote/RemoteSession.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/core/TableCipher.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/remote/RemoteDatabaseRequests.h"

namespace {

constexpr int SignatureSize = 16;
constexpr int EncipheredFrom = 20;

std::atomic<int> PingWorkers{0};

std::int32_t CallingThreadID() { return static_cast<std::int32_t>(::syscall(SYS_gettid)); }

std::string ClientIdentity() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return std::string(name) + std::to_string(::getpid());
}

}  // namespace

int VersoPingWorkerCount() { return PingWorkers.load(); }

// --- Ping worker -------------------------------------------------------------------
// One thread per logged-in session with Ping set: it sleeps PingInterval
// seconds, then sends a ping under the session lock. Taking the lock with
// a time limit lets a stop request through while a long request runs.

struct TVersoRemoteSession::TPingWorker {
  TVersoRemoteSession& Owner;
  std::chrono::seconds Interval;
  std::mutex Mutex;
  std::condition_variable Wake;
  bool Stop = false;
  std::thread Thread;

  TPingWorker(TVersoRemoteSession& AOwner, std::uint16_t Seconds)
      : Owner(AOwner), Interval(Seconds) {
    ++PingWorkers;
    Thread = std::thread([this] { Run(); });
  }
  ~TPingWorker() {
    {
      std::lock_guard<std::mutex> guard(Mutex);
      Stop = true;
    }
    Wake.notify_all();
    Thread.join();
    --PingWorkers;
  }
  bool WaitInterval() {
    std::unique_lock<std::mutex> lock(Mutex);
    return !Wake.wait_for(lock, Interval, [this] { return Stop; });
  }
  bool Stopping() {
    std::lock_guard<std::mutex> guard(Mutex);
    return Stop;
  }
  void Run() {
    while (WaitInterval()) {
      while (!Owner.FLock.try_lock_for(std::chrono::milliseconds(50)))
        if (Stopping()) return;
      std::lock_guard<std::recursive_timed_mutex> held(Owner.FLock, std::adopt_lock);
      Owner.PingOnce();
    }
  }
};

// --- Life ----------------------------------------------------------------------------

TVersoRemoteSession::TVersoRemoteSession(TVersoSessionManager& Session)
    : FSession(Session),
      FSocket(std::make_unique<TVersoTcpClient>()),
      FDatabaseRequests(std::make_unique<TVersoRemoteDatabaseRequests>(*this)) {}

TVersoRemoteSession::~TVersoRemoteSession() {
  StopPing();
  Disconnect();
}

TVersoEngineManager& TVersoRemoteSession::Engine() const {
  return FSession.EngineManager() != nullptr ? *FSession.EngineManager()
                                             : GetVersoEngineManager();
}

void TVersoRemoteSession::RaiseError(std::uint16_t Code) const {
  Engine().RaiseError(Code, GetRemoteLocation());
}

std::string TVersoRemoteSession::GetRemoteLocation() const {
  return Host.empty() ? Address : Host;
}

std::string TVersoRemoteSession::GetRemoteEngineVersion() const {
  std::string text = std::to_string(FRemoteEngineVersion / 10000) + ".";
  std::string decimals = std::to_string(FRemoteEngineVersion % 10000 + 10000).substr(1);
  while (decimals.size() > 1 && decimals.back() == '0') decimals.pop_back();
  text += decimals;
  while (text.size() < 4) text += '0';
  return text + " Build " + std::to_string(FRemoteEngineBuildNumber);
}

void TVersoRemoteSession::SetIsEncrypted(bool Value) {
  if (!FConnected) FIsEncrypted = Value;
}

void TVersoRemoteSession::SetEncryptPassword(const std::string& Value) {
  if (!FConnected) FEncryptPassword = Value;
}

void TVersoRemoteSession::SetPing(bool Value) {
  if (Value == FPing) return;
  FPing = Value;
  if (FPing) StartPing(); else StopPing();
}

void TVersoRemoteSession::SetPingInterval(std::uint16_t Value) {
  if (Value == FPingInterval) return;
  FPingInterval = Value;
  StartPing();
}

void TVersoRemoteSession::StartPing() {
  if (!FLoggedIn || !FPing) return;
  StopPing();
  FPingWorker = std::make_unique<TPingWorker>(*this, std::max<std::uint16_t>(FPingInterval, 1));
}

void TVersoRemoteSession::StopPing() noexcept { FPingWorker.reset(); }

void TVersoRemoteSession::PingOnce() {
  FPingRunning = true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (!FConnected) Reconnect();
      SetRequestCode(REQUEST_PING);
      BeginPack();
      EndPack();
      Send();
      break;
    } catch (...) {
      // A ping only keeps the connection alive: the next request meets a lost server itself.
      LogCaught(TLogLevel::Warning, "TVersoRemoteSession::Ping", "Ping an den Server fehlgeschlagen");
      if (FConnected) break;
    }
  }
  FPingRunning = false;
}

// --- Connection --------------------------------------------------------------------------

void TVersoRemoteSession::OpenSocket(std::uint8_t TraceType) {
  FStopAsking = false;
  const std::string host = Host.empty() ? Address : Host;
  const std::string service = Service.empty() ? std::to_string(Port) : Service;
  int error = 0;
  if (!FSocket->Open(host, service, std::max<int>(TimeOut, 1) * 1000, error)) {
    Disconnect();
    Engine().SetSocketErrorNumber(error);
    RaiseError(VERSO_REMOTECONNECT);
  }
  FConnected = true;
  Trace(TraceType);
}

void TVersoRemoteSession::InitLinkCipher() {
  FLinkCipher = std::make_unique<TVersoPassword>(&FSession, &Engine());
  FLinkCipher->Initialize(FEncryptPassword);
}

void TVersoRemoteSession::PackClientIdentity() {
  PackString(ClientIdentity());
  PackInt32(CallingThreadID());
}

void TVersoRemoteSession::Connect() {
  if (FConnected) return;
  FRemoteID = 0;
  FRemoteUniqueID.clear();
  OpenSocket(0);
  InitLinkCipher();
  ExchangeConnectParams();
}

void TVersoRemoteSession::ExchangeConnectParams() {
  FInitializingConnection = true;
  const TScopeFail drop([this] { DropInitializingConnection(); },
                        "TVersoRemoteSession::ExchangeConnectParams");
  SetRequestCode(REQUEST_CONNECTPARAMS);
  BeginPack();
  PackInt64(VersoClientEngineVersion);
  PackBool(FIsEncrypted);
  PackClientIdentity();
  EndPack();
  Send();
  std::uint16_t callback = 0;
  Receive(callback);
  FInitializingConnection = false;
  if (GetResultCode() != 0) {
    Disconnect();
    RaiseError(GetResultCode());
  }
  FRemoteID = UnpackInt32();
  FRemoteEngineVersion = UnpackInt64();
  FRemoteEngineBuildNumber = FRemoteEngineVersion >= 42300 ? UnpackInt32() : 0;
  SkipUnpack();
  if (FRemoteEngineVersion >= 43800) UnpackString(FRemoteUniqueID);
}

void TVersoRemoteSession::DropInitializingConnection() {
  FInitializingConnection = false;
  if (FConnected) Disconnect();
}

void TVersoRemoteSession::Reconnect() {
  if (FConnected) return;
  OpenSocket(1);
  InitLinkCipher();
  ExchangeReconnect();
}

void TVersoRemoteSession::ExchangeReconnect() {
  const std::vector<std::uint8_t> keptBuffer = FSendBuffer;
  const TVersoRequestHeader keptHeader = FRequestHeader;
  const std::uint16_t keptCode = FRequestCode;
  const std::int32_t keptPos = FPackPos;
  FInitializingConnection = true;
  {
    const TScopeFail drop([this] { DropInitializingConnection(); }, "TVersoRemoteSession::ExchangeReconnect");
    SetRequestCode(REQUEST_RECONNECT);
    BeginPack();
    PackInt64(VersoClientEngineVersion);
    PackInt32(FRemoteID);
    PackBool(FIsEncrypted);
    PackClientIdentity();
    if (FRemoteEngineVersion >= 43800) PackString(FRemoteUniqueID);
    EndPack();
    Send();
    std::uint16_t callback = 0;
    Receive(callback);
  }
  FInitializingConnection = false;
  FSendBuffer = keptBuffer;
  FRequestHeader = keptHeader;
  FRequestCode = keptCode;
  FPackPos = keptPos;
  if (GetResultCode() != 0) {
    Disconnect();
    RaiseError(GetResultCode());
  }
}

void TVersoRemoteSession::HandleReconnect() {
  if (FStopAsking) throw EAbort();
  if (OnReconnect) {
    bool proceed = true;
    bool stopAsking = FStopAsking;
    OnReconnect(proceed, stopAsking);
    if (!proceed) {
      FStopAsking = stopAsking;
      throw EAbort();
    }
    FStopAsking = false;
  }
  Reconnect();
}

void TVersoRemoteSession::CheckForConnection(bool Interactive) {
  if (FConnected) return;
  if (Interactive) HandleReconnect(); else Reconnect();
}

void TVersoRemoteSession::Disconnect() noexcept {
  if (FConnected) {
    FSocket->Close();
    FConnected = false;
    try {
      Trace(2);
    } catch (...) {
      // Disconnecting cannot fail; a trace handler that throws is not let
      // change that.
      LogCaught(TLogLevel::Warning, "TVersoRemoteSession::Disconnect", "Trace-Handler fehlgeschlagen");
    }
  }
  FSocket->Close();
}

void TVersoRemoteSession::ChaosDisconnect() noexcept { FSocket->Close(); }

[[noreturn]] void TVersoRemoteSession::LoseConnection() {
  Disconnect();
  RaiseError(VERSO_REMOTECOMMLOST);
}

// --- Login and logout -------------------------------------------------------------------

void TVersoRemoteSession::Login() {
  int failures = 0;
  for (;;) {
    std::string user = UserName;
    std::string pass = Password;
    const bool have = (!user.empty() && !pass.empty()) || (OnLogin && OnLogin(user, pass));
    if (!have) {
      Disconnect();
      throw EAbort();
    }
    UserName = user;
    Password = pass;
    if (LoginOnce(user, pass)) return;
    UserName.clear();
    Password.clear();
    if (++failures == 3) {
      Disconnect();
      RaiseError(VERSO_REMOTEINVLOGIN);
    }
  }
}

bool TVersoRemoteSession::LoginOnce(const std::string& User, const std::string& Pass) {
  const std::size_t userLength = std::min<std::size_t>(User.size(), 255);
  const std::size_t passLength = std::min<std::size_t>(Pass.size(), 255);
  std::vector<std::uint8_t> block((2 + userLength + passLength + 7) / 8 * 8, 0);
  block[0] = static_cast<std::uint8_t>(userLength);
  std::memcpy(block.data() + 1, User.data(), userLength);
  block[1 + userLength] = static_cast<std::uint8_t>(passLength);
  std::memcpy(block.data() + 2 + userLength, Pass.data(), passLength);
  FLinkCipher->Encrypt(block.data(), static_cast<std::int32_t>(block.size()));
  SetRequestCode(REQUEST_LOGIN);
  BeginPack();
  PackInt32(static_cast<std::int32_t>(block.size()));
  Pack(block.data(), static_cast<std::int32_t>(block.size()));
  EndPack();
  Send();
  std::uint16_t callback = 0;
  Receive(callback);
  if (GetResultCode() == 0) {
    FLoggedIn = true;
    StartPing();
    return true;
  }
  if (GetResultCode() == VERSO_REMOTEINVLOGIN) return false;
  const std::uint16_t code = GetResultCode();
  Disconnect();
  Engine().RaiseError(code, GetRemoteLocation(), User);
}

void TVersoRemoteSession::Logout() noexcept {
  if (!FLoggedIn) return;
  StopPing();
  std::lock_guard<std::recursive_timed_mutex> guard(FLock);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (attempt > 0) HandleReconnect();
      SetRequestCode(REQUEST_LOGOUT);
      BeginPack();
      EndPack();
      Send();
      FLoggedIn = false;
      break;
    } catch (...) {
      // A server that cannot take the logout ends the session on its side
      // when the connection closes below; one reconnect gives it a chance.
      LogCaught(TLogLevel::Info, "TVersoRemoteSession::Logout", "Abmelden nicht angenommen");
    }
  }
  Disconnect();
}

// --- Packing ------------------------------------------------------------------------------

void TVersoRemoteSession::GrowBuffer(std::vector<std::uint8_t>& Buffer, std::size_t Size) {
  if (Buffer.size() >= Size) return;
  const std::size_t steps = (Size + VersoMessageBufferStep - 1) / VersoMessageBufferStep;
  Buffer.resize(steps * VersoMessageBufferStep, 0);
}

void TVersoRemoteSession::StartRemoteRequest() { FLock.lock(); }

void TVersoRemoteSession::EndRemoteRequest() noexcept {
  if (FSendBuffer.size() > static_cast<std::size_t>(VersoMessageBufferStep)) {
    FSendBuffer.resize(VersoMessageBufferStep);
    FSendBuffer.shrink_to_fit();
  }
  if (FReceiveBuffer.size() > static_cast<std::size_t>(VersoMessageBufferStep)) {
    FReceiveBuffer.resize(VersoMessageBufferStep);
    FReceiveBuffer.shrink_to_fit();
  }
  FLock.unlock();
}

void TVersoRemoteSession::BeginPack() {
  FPackPos = VersoMessageHeaderSize;
  GrowBuffer(FSendBuffer, VersoMessageHeaderSize);
  FRequestHeader.AreaSize = 0;
}

void TVersoRemoteSession::Pack(const void* Buffer, std::int32_t BufferSize) {
  if (BufferSize < 0 || BufferSize > VersoMaxMessageSize - FPackPos - 4)
    RaiseError(VERSO_REMOTEINVREQUEST);
  GrowBuffer(FSendBuffer, static_cast<std::size_t>(FPackPos) + 4 + BufferSize);
  PutInt32LE(FSendBuffer.data() + FPackPos, BufferSize);
  if (BufferSize > 0) std::memcpy(FSendBuffer.data() + FPackPos + 4, Buffer, BufferSize);
  FPackPos += 4 + BufferSize;
  FRequestHeader.AreaSize += 4 + BufferSize;
}

void TVersoRemoteSession::PackString(const std::string& Value) {
  Pack(Value.data(), static_cast<std::int32_t>(Value.size()));
}

void TVersoRemoteSession::PackWord(std::uint16_t Value) {
  std::uint8_t bytes[2];
  PutWordLE(bytes, Value);
  Pack(bytes, 2);
}

void TVersoRemoteSession::PackInt32(std::int32_t Value) {
  std::uint8_t bytes[4];
  PutInt32LE(bytes, Value);
  Pack(bytes, 4);
}

void TVersoRemoteSession::PackInt64(std::int64_t Value) {
  std::uint8_t bytes[8];
  PutInt64LE(bytes, Value);
  Pack(bytes, 8);
}

void TVersoRemoteSession::PackDouble(double Value) {
  std::uint8_t bytes[8];
  PutDoubleLE(bytes, Value);
  Pack(bytes, 8);
}

void TVersoRemoteSession::PackStringList(const std::vector<std::string>& Values) {
  PackInt32(static_cast<std::int32_t>(Values.size()));
  for (const auto& value : Values) PackString(value);
}

void TVersoRemoteSession::EndPack() {
  const std::int32_t plainSize = FRequestHeader.AreaSize;
  const std::uint8_t level = ChooseRequestLevel(Compression, FRemoteEngineVersion, plainSize);
  if (level != 0) {
    std::vector<std::uint8_t> packed;
    Engine().Compress(FSendBuffer.data() + VersoMessageHeaderSize, plainSize, level, packed);
    GrowBuffer(FSendBuffer, VersoMessageHeaderSize + packed.size());
    std::memcpy(FSendBuffer.data() + VersoMessageHeaderSize, packed.data(), packed.size());
    FRequestHeader.AreaSize = static_cast<std::int32_t>(packed.size());
  }
  FRequestHeader.Signature = Engine().SignatureDigest();
  FRequestHeader.Compression = EncodeCompressionCode(level, Compression);
  FRequestHeader.Code = FRequestCode;
  FRequestHeader.TotalSize = MessageTotalSize(FRequestHeader.AreaSize);
  GrowBuffer(FSendBuffer, FRequestHeader.TotalSize);
  const auto areaEnd = FSendBuffer.begin() + VersoMessageHeaderSize + FRequestHeader.AreaSize;
  std::fill(areaEnd, FSendBuffer.begin() + FRequestHeader.TotalSize, 0);
  PutMessageHeader(FSendBuffer.data(), FRequestHeader);
  FLastRequestHeader = FRequestHeader;
  if (FIsEncrypted && !FInitializingConnection)
    FLinkCipher->Encrypt(FSendBuffer.data() + EncipheredFrom,
                         FRequestHeader.TotalSize - EncipheredFrom);
}

// --- Sending and receiving ------------------------------------------------------------------

void TVersoRemoteSession::Report(const TVersoTransferEvent& Event, std::int32_t Done,
                                 std::int32_t Total, std::int32_t& LastPercent) {
  if (!Event || FPingRunning) return;
  const std::int32_t percent =
      Total > 0 ? static_cast<std::int32_t>(static_cast<std::int64_t>(Done) * 100 / Total) : 100;
  if (Done == 0 || Done == Total || percent - LastPercent >= FSession.GetProgressPercent()) {
    Event(Done, percent);
    LastPercent = percent;
  }
}

void TVersoRemoteSession::Send() {
  const std::int32_t total = FRequestHeader.TotalSize;
  std::int32_t lastPercent = 0;
  Report(OnSend, 0, total, lastPercent);
  const auto deadline =
      TVersoTcpClient::TClock::now() + std::chrono::seconds(std::max<int>(TimeOut, 1));
  std::int32_t done = 0;
  while (done < total) {
    const std::int32_t piece = std::min(total - done, VersoMessageBufferStep);
    if (FSocket->WriteAll(FSendBuffer.data() + done, piece, deadline) !=
        TVersoTcpClient::TWaitResult::Done)
      LoseConnection();
    done += piece;
    if (done < total) Report(OnSend, done, total, lastPercent);
  }
  Report(OnSend, total, total, lastPercent);
  Trace(3);
}

void TVersoRemoteSession::HandleTimeout() {
  bool stayConnected = false;
  if (OnTimeout) OnTimeout(stayConnected);
  if (stayConnected) return;
  Disconnect();
  throw EAbort();
}

// Waits for the first byte of a reply until the deadline; a passed
// deadline asks OnTimeout, which may grant another TimeOut seconds.
void TVersoRemoteSession::WaitForReply(TVersoTcpClient::TClock::time_point& Deadline) {
  for (;;) {
    const auto waited = FSocket->WaitReadable(Deadline);
    if (waited == TVersoTcpClient::TWaitResult::Done) return;
    if (waited != TVersoTcpClient::TWaitResult::TimedOut) LoseConnection();
    HandleTimeout();
    Deadline = TVersoTcpClient::TClock::now() + std::chrono::seconds(std::max<int>(TimeOut, 1));
  }
}

void TVersoRemoteSession::ReceiveOneReply() {
  auto deadline =
      TVersoTcpClient::TClock::now() + std::chrono::seconds(std::max<int>(TimeOut, 1));
  std::uint8_t head[SignatureSize + 4];
  std::size_t have = 0;
  WaitForReply(deadline);
  while (have < sizeof head) {
    std::size_t got = 0;
    const auto read = FSocket->ReadExact(head + have, sizeof head - have, deadline, &got);
    have += got;
    if (read == TVersoTcpClient::TWaitResult::Done) break;
    if (read != TVersoTcpClient::TWaitResult::TimedOut) LoseConnection();
    HandleTimeout();
    deadline = TVersoTcpClient::TClock::now() + std::chrono::seconds(std::max<int>(TimeOut, 1));
  }
  const TMD5Digest signature = GetMD5Digest(head);
  if (!(signature == Engine().SignatureDigest()) && !(signature == VersoDefaultSignatureDigest()))
    LoseConnection();
  const std::int32_t total = GetInt32LE(head + SignatureSize);
  if (total < VersoMessageHeaderSize || total > VersoMaxMessageSize) LoseConnection();
  GrowBuffer(FReceiveBuffer, total);
  std::memcpy(FReceiveBuffer.data(), head, sizeof head);
  ReadReplyBody(total);
}

void TVersoRemoteSession::ReadReplyBody(std::int32_t TotalSize) {
  auto deadline =
      TVersoTcpClient::TClock::now() + std::chrono::seconds(std::max<int>(TimeOut, 1));
  std::int32_t lastPercent = 0;
  std::int32_t done = SignatureSize + 4;
  while (done < TotalSize) {
    const std::int32_t piece = std::min(TotalSize - done, VersoMessageBufferStep);
    std::size_t got = 0;
    const auto read = FSocket->ReadExact(FReceiveBuffer.data() + done, piece, deadline, &got);
    done += static_cast<std::int32_t>(got);
    if (read == TVersoTcpClient::TWaitResult::TimedOut) {
      HandleTimeout();
      deadline =
          TVersoTcpClient::TClock::now() + std::chrono::seconds(std::max<int>(TimeOut, 1));
      continue;
    }
    if (read != TVersoTcpClient::TWaitResult::Done) LoseConnection();
    if (done < TotalSize) Report(OnReceive, done, TotalSize, lastPercent);
  }
  Report(OnReceive, TotalSize, TotalSize, lastPercent);
  BeginUnpack();
  Trace(4);
}

void TVersoRemoteSession::BeginUnpack() {
  const std::int32_t total = GetInt32LE(FReceiveBuffer.data() + SignatureSize);
  if (FIsEncrypted && !FInitializingConnection)
    FLinkCipher->Decrypt(FReceiveBuffer.data() + EncipheredFrom, total - EncipheredFrom);
  FReplyHeader = GetMessageHeader(FReceiveBuffer.data());
  FReplyHeader.TotalSize = total;
  if (FReplyHeader.AreaSize < 0 || FReplyHeader.AreaSize > total - VersoMessageHeaderSize) {
    Disconnect();
    Engine().RaiseError(VERSO_UNCOMPRESS, GetRemoteLocation());
  }
  if (CompressionCodeLevel(FReplyHeader.Compression) != 0) InflateReply();
  FUnpackPos = VersoMessageHeaderSize;
  FUnpackEnd = VersoMessageHeaderSize + FReplyHeader.AreaSize;
}

void TVersoRemoteSession::InflateReply() {
  std::vector<std::uint8_t> plain;
  {
    const TScopeFail disconnect([this] { Disconnect(); }, "TVersoRemoteSession::InflateReply");
    Engine().Decompress(FReceiveBuffer.data() + VersoMessageHeaderSize, FReplyHeader.AreaSize,
                        plain, VersoMaxMessageSize - VersoMessageHeaderSize);
  }
  GrowBuffer(FReceiveBuffer, VersoMessageHeaderSize + plain.size());
  if (!plain.empty())
    std::memcpy(FReceiveBuffer.data() + VersoMessageHeaderSize, plain.data(), plain.size());
  FReplyHeader.AreaSize = static_cast<std::int32_t>(plain.size());
  FReplyHeader.TotalSize = VersoMessageHeaderSize + FReplyHeader.AreaSize;
}

bool TVersoRemoteSession::Receive(std::uint16_t& CallbackType) {
  for (;;) {
    ReceiveOneReply();
    if (GetResultCode() != VERSO_REMOTECALLBACK) return false;
    CallbackType = UnpackWord();
    if (CallbackType == 0) {
      ServePasswordCallback();
    } else if (CallbackType == 7) {
      ServeProgressCallback();
    } else {
      return true;
    }
  }
}

void TVersoRemoteSession::RespondToCallback(std::uint8_t Answer) {
  SetRequestCode(REQUEST_CALLBACKRESPONSE);
  BeginPack();
  PackByte(Answer);
  EndPack();
  Send();
}

void TVersoRemoteSession::ServePasswordCallback() {
  RespondToCallback(FSession.AskForPassword() ? 1 : 0);
}

void TVersoRemoteSession::ServeProgressCallback() {
  const std::string status = UnpackText();
  const std::uint16_t percent = UnpackWord();
  bool abort = UnpackBool();
  FSession.DoProcedureProgress(status, percent, abort);
  RespondToCallback(abort ? 1 : 0);
}

void TVersoRemoteSession::ExchangeOnce(const TVersoCallbackServer& Callbacks) {
  Send();
  std::uint16_t callback = 0;
  while (Receive(callback)) {
    if (!Callbacks || !Callbacks(callback)) return;
  }
}

void TVersoRemoteSession::SendReceive(const TVersoCallbackServer& Callbacks) {
  // Answers to server callbacks are packed in the same buffer, so the
  // request is kept aside for a repeat.
  const std::vector<std::uint8_t> message(FSendBuffer.begin(),
                                          FSendBuffer.begin() + FRequestHeader.TotalSize);
  const TVersoRequestHeader header = FRequestHeader;
  const std::uint16_t code = FRequestCode;
  const bool repeatable = IsRepeatableRequest(code) && !FRepeatBarred;
  try {
    ExchangeOnce(Callbacks);
    return;
  } catch (const EAbort&) {
    // A silent abort of the exchange means the link is lost.
    RaiseError(VERSO_REMOTECOMMLOST);
  } catch (...) {
    // A repeatable request that lost its connection gets one reconnect below.
    if (!repeatable || FConnected) throw;
  }
  try {
    HandleReconnect();
    GrowBuffer(FSendBuffer, message.size());
    std::copy(message.begin(), message.end(), FSendBuffer.begin());
    FRequestHeader = header;
    FRequestCode = code;
    ExchangeOnce(Callbacks);
  } catch (const EAbort&) {
    RaiseError(VERSO_REMOTECOMMLOST);
  }
}

// --- Unpacking ------------------------------------------------------------------------------

const std::uint8_t* TVersoRemoteSession::NextItem(std::int32_t& Size) {
  if (FUnpackEnd - FUnpackPos < 4) Engine().RaiseError(VERSO_UNCOMPRESS, GetRemoteLocation());
  Size = GetInt32LE(FReceiveBuffer.data() + FUnpackPos);
  if (Size < 0 || Size > FUnpackEnd - FUnpackPos - 4)
    Engine().RaiseError(VERSO_UNCOMPRESS, GetRemoteLocation());
  const std::uint8_t* item = FReceiveBuffer.data() + FUnpackPos + 4;
  FUnpackPos += 4 + Size;
  return item;
}

std::int32_t TVersoRemoteSession::Unpack(void* Buffer, std::int32_t Capacity) {
  std::int32_t size = 0;
  const std::uint8_t* item = NextItem(size);
  if (size > Capacity) Engine().RaiseError(VERSO_UNCOMPRESS, GetRemoteLocation());
  if (size > 0) std::memcpy(Buffer, item, size);
  return size;
}

std::int32_t TVersoRemoteSession::UnpackString(std::string& Value) {
  std::int32_t size = 0;
  const std::uint8_t* item = NextItem(size);
  Value.assign(reinterpret_cast<const char*>(item), size);
  return size;
}

std::int32_t TVersoRemoteSession::SkipUnpack() {
  std::int32_t size = 0;
  NextItem(size);
  return size;
}

std::vector<std::uint8_t> TVersoRemoteSession::UnpackBytes() {
  std::int32_t size = 0;
  const std::uint8_t* item = NextItem(size);
  return std::vector<std::uint8_t>(item, item + size);
}

std::uint8_t TVersoRemoteSession::UnpackByte() {
  std::uint8_t value = 0;
  Unpack(&value, 1);
  return value;
}

std::uint16_t TVersoRemoteSession::UnpackWord() {
  std::uint8_t bytes[2] = {};
  Unpack(bytes, 2);
  return GetWordLE(bytes);
}

std::int32_t TVersoRemoteSession::UnpackInt32() {
  std::uint8_t bytes[4] = {};
  Unpack(bytes, 4);
  return GetInt32LE(bytes);
}

std::int64_t TVersoRemoteSession::UnpackInt64() {
  std::uint8_t bytes[8] = {};
  Unpack(bytes, 8);
  return GetInt64LE(bytes);
}

double TVersoRemoteSession::UnpackDouble() {
  std::uint8_t bytes[8] = {};
  Unpack(bytes, 8);
  return GetDoubleLE(bytes);
}

std::string TVersoRemoteSession::UnpackText() {
  std::string value;
  UnpackString(value);
  return value;
}

std::vector<std::string> TVersoRemoteSession::UnpackStringList() {
  const std::int32_t count = UnpackInt32();
  // Every entry takes at least its 4-byte count, so a larger count is a lie.
  if (count < 0 || count > RemainingReplySize() / 4)
    Engine().RaiseError(VERSO_UNCOMPRESS, GetRemoteLocation());
  std::vector<std::string> values(count);
  for (auto& value : values) UnpackString(value);
  return values;
}

std::int32_t TVersoRemoteSession::RemainingReplySize() const { return FUnpackEnd - FUnpackPos; }

void TVersoRemoteSession::CheckForException() {
  if (GetResultCode() != 0) UnpackException();
}

void TVersoRemoteSession::UnpackException() {
  const std::uint16_t code = GetResultCode();
  RaiseServerError(code, UnpackServerError());
}

TVersoRemoteSession::TServerError TVersoRemoteSession::UnpackServerError() {
  TServerError error;
  for (auto& name : error.Names) UnpackString(name);
  if (FRemoteEngineVersion >= 40900) {
    error.Line = UnpackInt32();
    error.Column = UnpackInt32();
  }
  return error;
}

void TVersoRemoteSession::RaiseServerError(std::uint16_t Code, const TServerError& Error) const {
  const auto& n = Error.Names;
  Engine().RaiseError(Code, GetRemoteLocation(), n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7],
                      Error.Line, Error.Column);
}

// --- Trace ---------------------------------------------------------------------------------

void TVersoRemoteSession::Trace(std::uint8_t EventType) {
  if (!Tracing || !OnTrace) return;
  TVersoTraceRecord record;
  record.DateTime = Now();
  record.EventType = EventType;
  record.RemoteEncryption = FIsEncrypted;
  record.RemoteCompression = Compression;
  record.RemoteHost = Host;
  record.RemoteAddress = Address;
  record.RemotePort = Port;
  record.RemoteService = Service;
  record.RemoteUser = UserName;
  record.RemoteRequestID = FRequestCode;
  record.RemoteRequestName = TranslateRequestConstant(FRequestCode);
  record.RemoteRequestSize = FRequestHeader.TotalSize;
  if (EventType == 4) {
    record.RemoteReplyResultID = FReplyHeader.Code;
    record.RemoteReplySize = FReplyHeader.TotalSize;
  }
  try {
    OnTrace(record);
  } catch (...) {
    // Tracing only watches the requests; its failure must not fail one.
    LogCaught(TLogLevel::Warning, "TVersoRemoteSession::Trace", "Trace-Handler fehlgeschlagen");
  }
}

// --- Request scope ---------------------------------------------------------------------------

TVersoRemoteRequest::TVersoRemoteRequest(TVersoRemoteSession& Link, std::uint16_t Code)
    : FLink(Link) {
  FLink.StartRemoteRequest();
  const TScopeFail end([this] { FLink.EndRemoteRequest(); }, "TVersoRemoteRequest::TVersoRemoteRequest");
  FLink.CheckForConnection(true);
  FLink.SetRequestCode(Code);
  FLink.BeginPack();
}

TVersoRemoteRequest::~TVersoRemoteRequest() { FLink.EndRemoteRequest(); }

void TVersoRemoteRequest::Exchange(const TVersoCallbackServer& Callbacks) {
  FLink.EndPack();
  FHeader = FLink.LastRequestHeader();
  FLink.SendReceive(Callbacks);
  FLink.CheckForException();
}
