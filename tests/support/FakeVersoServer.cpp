// The fake database server's socket loop, message coding and session-level
// answers.
#include "tests/support/FakeVersoServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/core/TableCipher.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/remote/RemoteWire.h"

namespace fakeserver {

namespace {

// The longest wait of one pass of the socket loop. It also sets the pace of a trickled reply,
// which gets one byte a pass.
constexpr int PollTickMs = 50;

// Returns false on a timeout, an error or the peer's close, without telling them apart. The 5
// seconds apply to each wait for data and not to the whole read, so a slow sender can take longer
// in total.
bool ReadFully(int Socket, std::uint8_t* Data, std::size_t Size) {
  std::size_t done = 0;
  while (done < Size) {
    pollfd entry{Socket, POLLIN, 0};
    if (::poll(&entry, 1, 5000) <= 0) return false;
    const ssize_t got = ::recv(Socket, Data + done, Size - done, 0);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

void WriteFully(int Socket, const TBytes& Data, std::size_t From, std::size_t Size) {
  std::size_t done = 0;
  while (done < Size) {
    // MSG_NOSIGNAL keeps a client that has already closed from ending the test process with
    // SIGPIPE; the send fails instead and the rest is dropped silently.
    const ssize_t sent = ::send(Socket, Data.data() + From + done, Size - done, MSG_NOSIGNAL);
    if (sent <= 0) return;
    done += static_cast<std::size_t>(sent);
  }
}

// A missing item throws, which Answer turns into a general error reply when a handler was reading
// it. An item that is present but too short is read as 0 by the number readers below.
TBytes ItemAt(const std::vector<TBytes>& Items, std::size_t Index) {
  if (Index >= Items.size()) throw std::out_of_range("request item missing");
  return Items[Index];
}

}  // namespace

// --- Items -----------------------------------------------------------------------------

std::int32_t TRequest::Int32(std::size_t Index) const {
  const TBytes item = ItemAt(Items, Index);
  return item.size() >= 4 ? GetInt32LE(item.data()) : 0;
}
std::int64_t TRequest::Int64(std::size_t Index) const {
  const TBytes item = ItemAt(Items, Index);
  return item.size() >= 8 ? GetInt64LE(item.data()) : 0;
}
std::uint16_t TRequest::Word(std::size_t Index) const {
  const TBytes item = ItemAt(Items, Index);
  return item.size() >= 2 ? GetWordLE(item.data()) : 0;
}
std::uint8_t TRequest::Byte(std::size_t Index) const {
  const TBytes item = ItemAt(Items, Index);
  return item.empty() ? 0 : item[0];
}
std::string TRequest::Text(std::size_t Index) const {
  const TBytes item = ItemAt(Items, Index);
  return std::string(item.begin(), item.end());
}

void TReply::Bytes(const void* Data, std::size_t Size) {
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  Items.emplace_back(bytes, bytes + Size);
}
void TReply::Word(std::uint16_t Value) {
  std::uint8_t b[2];
  PutWordLE(b, Value);
  Bytes(b, 2);
}
void TReply::Int32(std::int32_t Value) {
  std::uint8_t b[4];
  PutInt32LE(b, Value);
  Bytes(b, 4);
}
void TReply::Int64(std::int64_t Value) {
  std::uint8_t b[8];
  PutInt64LE(b, Value);
  Bytes(b, 8);
}
void TReply::Double(double Value) {
  std::uint8_t b[8];
  PutDoubleLE(b, Value);
  Bytes(b, 8);
}
// The count goes first as an item of its own, then one item for each text: two texts make three
// items.
void TReply::TextList(const std::vector<std::string>& Values) {
  Int32(static_cast<std::int32_t>(Values.size()));
  for (const auto& value : Values) Text(value);
}

// --- Connection state ---------------------------------------------------------------------

struct TFakeVersoServer::TConnection {
  // -1 means closed. Code that closes the socket itself must set this, or the destructor would
  // close the same number again, which may belong to another descriptor by then.
  int Socket = -1;
  bool Encrypted = false;
  bool Initialized = false;
  std::int32_t SessionID = 0;
  // A reply being sent byte by byte by the socket loop, and the index of the next byte to go.
  TBytes Trickle;
  std::size_t TrickleAt = 0;
  std::unique_ptr<TVersoPassword> Cipher;

  ~TConnection() {
    if (Socket >= 0) ::close(Socket);
  }
};

// --- Life -----------------------------------------------------------------------------------

TFakeVersoServer::TFakeVersoServer() {
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Zeroed, so the port is 0 and the system picks a free one; getsockname below reads which, so
  // several servers can run side by side.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(FListen, 8) != 0)
    throw std::runtime_error("fake server cannot listen");
  socklen_t length = sizeof address;
  ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length);
  FPort = ntohs(address.sin_port);
  if (::pipe(FWake) != 0) throw std::runtime_error("fake server cannot make its pipe");
  InstallSessionHandlers();
  FThread = std::thread([this] { Run(); });
}

// The stop flag is set before the byte is written, so the woken loop sees it. The descriptors are
// closed only after the join, as the thread still polls them until then.
TFakeVersoServer::~TFakeVersoServer() {
  FStop = true;
  const char byte = 0;
  (void)!::write(FWake[1], &byte, 1);
  FThread.join();
  ::close(FListen);
  ::close(FWake[0]);
  ::close(FWake[1]);
}

void TFakeVersoServer::SetHandler(std::uint16_t Code, THandler Handler) {
  // Tests may set handlers while the server thread looks them up in Answer.
  std::lock_guard<std::mutex> guard(FMutex);
  FHandlers[Code] = std::move(Handler);
}

void TFakeVersoServer::InjectFault(std::uint16_t Code, TFault Fault, int Times,
                                   TMutator Mutator) {
  std::lock_guard<std::mutex> guard(FMutex);
  // Faults are kept in the order they were added, and TakeFault uses the first that matches.
  FFaults.push_back({Code, Fault, Times, std::move(Mutator)});
}

void TFakeVersoServer::ClearFaults() {
  std::lock_guard<std::mutex> guard(FMutex);
  FFaults.clear();
}

std::vector<TRequest> TFakeVersoServer::Requests() const {
  std::lock_guard<std::mutex> guard(FMutex);
  // A copy made under the lock, so the caller can go through it while the server thread records
  // more requests.
  return FRequests;
}

std::size_t TFakeVersoServer::RequestCount(std::uint16_t Code) const {
  std::lock_guard<std::mutex> guard(FMutex);
  std::size_t count = 0;
  for (const auto& request : FRequests) count += request.Code == Code ? 1 : 0;
  return count;
}

std::vector<TBytes> TFakeVersoServer::CapturedReplies() const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FCaptured;
}

// The connection belongs to the server thread, so this only raises a flag and wakes the loop
// through the pipe. It may return before the socket is closed.
void TFakeVersoServer::DropConnection() {
  FDropRequested = true;
  const char byte = 0;
  (void)!::write(FWake[1], &byte, 1);
}

TFakeVersoServer::TFaultEntry TFakeVersoServer::TakeFault(std::uint16_t Code) {
  std::lock_guard<std::mutex> guard(FMutex);
  for (auto it = FFaults.begin(); it != FFaults.end(); ++it) {
    if (it->Code != Code && it->Code != AnyCode) continue;
    // Copied first, because the entry may be erased on the next line. An entry with Times 2 serves
    // two matching requests and is removed on the second; one with Times 1 serves a single
    // request.
    TFaultEntry entry = *it;
    if (--it->Times <= 0) FFaults.erase(it);
    return entry;
  }
  return {Code, TFault::None, 0, {}};
}

// --- Socket loop -------------------------------------------------------------------------------

void TFakeVersoServer::Run() {
  std::unique_ptr<TConnection> current;
  while (!FStop) {
    // The third entry stays at -1 when there is no client, and poll ignores negative descriptors.
    pollfd entries[3] = {{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}, {-1, POLLIN, 0}};
    if (current) entries[2].fd = current->Socket;
    ::poll(entries, 3, PollTickMs);
    if (entries[1].revents != 0) {
      char drain[16];
      (void)!::read(FWake[0], drain, sizeof drain);
      // exchange clears the flag as it reads it, so one DropConnection closes one connection. The
      // byte written by the destructor leaves the flag false and drops nothing here.
      if (FDropRequested.exchange(false)) current.reset();
    }
    if (entries[0].revents != 0) {
      // A new client replaces the current one, whose destructor closes its socket. The pass ends
      // here because entries[2] still holds the events of the old socket.
      current = std::make_unique<TConnection>();
      current->Socket = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
      ++FConnections;
      continue;
    }
    if (current && !current->Trickle.empty()) {
      if (current->TrickleAt < current->Trickle.size()) {
        WriteFully(current->Socket, current->Trickle, current->TrickleAt++, 1);
      }
    }
    if (current && entries[2].revents != 0) {
      // A hang-up with data still waiting isn't dropped yet: the client may have sent a last
      // request before closing, and that one is still read.
      if ((entries[2].revents & (POLLHUP | POLLERR)) != 0 && (entries[2].revents & POLLIN) == 0) {
        current.reset();
        continue;
      }
      TRequest request;
      if (!ReadRequest(*current, request)) {
        current.reset();
        continue;
      }
      Answer(*current, request);
      // Faults that close the connection leave -1 in Socket, and the object is removed here.
      if (current->Socket < 0) current.reset();
    }
  }
}

// Returns false on a message that can't be read whole or whose sizes don't fit, and the socket
// loop then drops the connection. The first 20 bytes are never encrypted, so the total size at
// offset 16 can be read before the rest.
bool TFakeVersoServer::ReadRequest(TConnection& Connection, TRequest& Request) {
  std::uint8_t head[20];
  if (!ReadFully(Connection.Socket, head, sizeof head)) return false;
  const std::int32_t total = GetInt32LE(head + 16);
  // Checked before the buffer is allocated, as the size comes from the other side.
  if (total < VersoMessageHeaderSize || total > VersoMaxMessageSize) return false;
  TBytes message(static_cast<std::size_t>(total));
  std::memcpy(message.data(), head, sizeof head);
  if (!ReadFully(Connection.Socket, message.data() + 20, message.size() - 20)) return false;
  // Kept before decryption, so a test can look at the bytes as they came over the wire.
  Request.Raw = message;
  // A connection's first request is taken as plain, since encryption is only settled by that
  // exchange.
  if (Connection.Initialized && Connection.Encrypted)
    Connection.Cipher->Decrypt(message.data() + 20, total - 20);
  const TVersoMessageHeader header = GetMessageHeader(message.data());
  Request.Code = header.Code;
  Request.Compression = header.Compression;
  Request.TotalSize = total;
  Request.AreaSize = header.AreaSize;
  if (header.AreaSize < 0 || header.AreaSize > total - VersoMessageHeaderSize) return false;
  TBytes area(message.begin() + VersoMessageHeaderSize,
              message.begin() + VersoMessageHeaderSize + header.AreaSize);
  if (CompressionCodeLevel(header.Compression) != 0) {
    TBytes plain;
    BuiltInDecompress(area.data(), static_cast<std::int32_t>(area.size()), plain,
                      VersoMaxMessageSize);
    area = plain;
  }
  std::size_t at = 0;
  // Each item is a 4-byte length followed by its bytes: 02 00 00 00 AB CD gives one item of two
  // bytes and moves at from 0 to 6. A length beyond the rest of the area refuses the message;
  // fewer than 4 bytes left over are ignored.
  while (at + 4 <= area.size()) {
    const std::int32_t size = GetInt32LE(area.data() + at);
    if (size < 0 || static_cast<std::size_t>(size) > area.size() - at - 4) return false;
    Request.Items.emplace_back(area.begin() + at + 4, area.begin() + at + 4 + size);
    at += 4 + static_cast<std::size_t>(size);
  }
  Request.SessionID = Connection.SessionID;
  return true;
}

// Builds the message from the inside out: items with their lengths, then compression, then the
// header, then encryption from byte 20 on. The sizes in the header therefore count compressed
// bytes. Plain leaves out only the encryption.
TBytes TFakeVersoServer::Encode(const TConnection& Connection, const TReply& Reply,
                                bool Plain) const {
  TBytes area;
  for (const auto& item : Reply.Items) {
    std::uint8_t count[4];
    PutInt32LE(count, static_cast<std::int32_t>(item.size()));
    area.insert(area.end(), count, count + 4);
    area.insert(area.end(), item.begin(), item.end());
  }
  std::uint8_t level = 0;
  // An empty area isn't compressed, and its header then gives level 0, so the reader doesn't try
  // to unpack it.
  if (ReplyCompression != 0 && !area.empty()) {
    TBytes packed;
    BuiltInCompress(area.data(), static_cast<std::int32_t>(area.size()), ReplyCompression,
                    packed);
    area = packed;
    level = ReplyCompression;
  }
  TVersoMessageHeader header;
  header.Signature = GetVersoEngineManager().SignatureDigest();
  header.AreaSize = static_cast<std::int32_t>(area.size());
  header.TotalSize = MessageTotalSize(header.AreaSize);
  header.Compression = level;
  header.Code = Reply.ResultCode;
  TBytes message(static_cast<std::size_t>(header.TotalSize), 0);
  PutMessageHeader(message.data(), header);
  std::copy(area.begin(), area.end(), message.begin() + VersoMessageHeaderSize);
  if (!Plain && Connection.Encrypted)
    Connection.Cipher->Encrypt(message.data() + 20, header.TotalSize - 20);
  return message;
}

// Records the request, applies a fault if one is due, runs the handler and sends its reply.
// Recording comes first, so requests that are stalled or cut off are counted too.
void TFakeVersoServer::Answer(TConnection& Connection, const TRequest& Request) {
  {
    std::lock_guard<std::mutex> guard(FMutex);
    FRequests.push_back(Request);
  }
  const TFaultEntry fault = TakeFault(Request.Code);
  // The handler doesn't run and nothing is sent, but the connection stays open, so the client is
  // left waiting.
  if (fault.Fault == TFault::Stall) return;
  if (fault.Fault == TFault::CloseAfterRequest) {
    ::close(Connection.Socket);
    Connection.Socket = -1;
    return;
  }
  // The handler is copied under the lock and run outside it. Ask locks the same mutex, so a
  // handler that asks the client something would otherwise block itself.
  THandler handler;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    auto found = FHandlers.find(Request.Code);
    if (found != FHandlers.end()) handler = found->second;
  }
  TReply reply;
  // Marks the connection that Tell and Ask use, for the time the handler runs.
  FAnswering = &Connection;
  try {
    // A code without a handler gets a general error reply, so the client isn't left waiting.
    if (handler) handler(Request, reply); else Error(reply, 11308);
  } catch (const EVersoEngineError& E) {
    // The engine's error goes back to the client as its error reply.
    reply = TReply{};
    Error(reply, E.ErrorCode(), E.ErrorMessage());
  } catch (const std::exception& E) {
    // Any other failure goes back to the client as a general error reply.
    reply = TReply{};
    Error(reply, 11308, E.what());
  }
  FAnswering = nullptr;
  // Taken before the flag is set: the reply to the first request goes out plain, even if that
  // request turns encryption on. From the second message on, both directions are encrypted.
  const bool initializing = !Connection.Initialized;
  Connection.Initialized = true;
  if (reply.Silent) return;
  // Unlike CloseAfterRequest, the handler has already run, so its effects stay on the server while
  // the client never learns the outcome.
  if (fault.Fault == TFault::ApplyThenClose) {
    ::close(Connection.Socket);
    Connection.Socket = -1;
    return;
  }
  if (Request.Code == REQUEST_CONNECTPARAMS || Request.Code == REQUEST_RECONNECT) {
    Connection.Encrypted = Request.Byte(Request.Code == REQUEST_CONNECTPARAMS ? 1 : 2) != 0;
    // A new session takes the number HandleConnect put in the reply's first item; a reconnect
    // takes the one the client sent in item 1. A connect that failed leaves 0.
    Connection.SessionID = reply.ResultCode == 0 && !reply.Items.empty() &&
                                   Request.Code == REQUEST_CONNECTPARAMS
                               ? GetInt32LE(reply.Items[0].data())
                               : Request.Code == REQUEST_RECONNECT ? Request.Int32(1) : 0;
    Connection.Cipher = std::make_unique<TVersoPassword>(nullptr);
    Connection.Cipher->Initialize(LinkPassword);
  }
  {
    std::lock_guard<std::mutex> guard(FMutex);
    // Captured unencrypted, whatever goes over the wire. Silent replies and those cut off above
    // have returned already and aren't captured.
    FCaptured.push_back(Encode(Connection, reply, true));
  }
  // Queued callbacks go out before the reply they belong to.
  for (const TReply& callback : reply.Callbacks) {
    const TBytes sent = Encode(Connection, callback, initializing);
    WriteFully(Connection.Socket, sent, 0, sent.size());
  }
  TBytes message = Encode(Connection, reply, initializing);
  switch (fault.Fault) {
    case TFault::StallMidReply:
      // Half the message and then nothing, on an open connection: of 100 bytes the client gets 50
      // and waits for the rest.
      WriteFully(Connection.Socket, message, 0, message.size() / 2);
      return;
    case TFault::Trickle:
      Connection.Trickle = message;
      // The header is made to announce 1048576 bytes and zeros are added to cover them. The loop
      // sends one byte a pass, so data keeps arriving but the message takes very long to complete.
      Connection.Trickle.resize(message.size() + (1 << 20), 0);
      PutInt32LE(Connection.Trickle.data() + 16, static_cast<std::int32_t>(1 << 20));
      return;
    case TFault::Mutate:
      // The mutator works on the finished message, after compression and encryption. Closing the
      // sending side afterwards makes a client that expects more bytes see the end of the stream
      // and not wait for them.
      fault.Mutator(message);
      WriteFully(Connection.Socket, message, 0, message.size());
      ::shutdown(Connection.Socket, SHUT_WR);
      return;
    default:
      WriteFully(Connection.Socket, message, 0, message.size());
  }
}

// Sends a callback at once, from inside a running handler, while those in Reply.Callbacks wait
// until the handler is done.
void TFakeVersoServer::Tell(const TReply& Callback) {
  if (FAnswering == nullptr) throw std::logic_error("no request is being answered");
  const TBytes message = Encode(*FAnswering, Callback, false);
  WriteFully(FAnswering->Socket, message, 0, message.size());
}

TRequest TFakeVersoServer::Ask(const TReply& Callback) {
  Tell(Callback);
  TRequest response;
  // Reads the answer straight from the socket, so it never reaches the loop or a handler. It is
  // recorded with the other requests.
  if (!ReadRequest(*FAnswering, response)) throw std::runtime_error("no callback response");
  std::lock_guard<std::mutex> guard(FMutex);
  FRequests.push_back(response);
  return response;
}

// --- Session-level answers ----------------------------------------------------------------------

void TFakeVersoServer::Error(TReply& Reply, std::uint16_t Code, const std::string& Message) const {
  Reply.ResultCode = Code;
  Reply.Items.clear();
  for (int i = 0; i < 8; ++i) Reply.Text(i == 5 ? Message : std::string());
  if (Version >= 40900) {
    Reply.Int32(0);
    Reply.Int32(0);
  }
}

void TFakeVersoServer::HandleConnect(const TRequest& /*Request*/, TReply& Reply) {
  std::int32_t id = 0;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    id = FNextSessionID++;
  }
  Reply.Int32(id);
  // The items depend on the version the fake server claims: below 42300 there are three, from
  // 42300 the build makes four, and from 43800 the unique ID makes five.
  Reply.Int64(Version);
  if (Version >= 42300) Reply.Int32(Build);
  Reply.Text("Fake server");
  if (Version >= 43800) Reply.Text(UniqueID);
}

void TFakeVersoServer::HandleLogin(const TRequest& Request, TReply& Reply) {
  TBytes block = Request.Items.size() > 1 ? Request.Items[1] : TBytes{};
  TVersoPassword cipher(nullptr);
  cipher.Initialize(LinkPassword);
  cipher.Decrypt(block.data(), static_cast<std::int32_t>(block.size()));
  std::string user;
  std::string pass;
  // The decrypted block holds the user and the password, each after a length byte. For 3 'b' 'o'
  // 'b' 2 'p' 'w' the user is bytes 1 to 3, at becomes 4 and the password is bytes 5 and 6. The
  // test makes sure that the second length byte exists; lengths that don't fit leave the texts
  // empty.
  if (!block.empty() && block[0] + 1u < block.size()) {
    user.assign(block.begin() + 1, block.begin() + 1 + block[0]);
    const std::size_t at = 1 + block[0];
    if (at + 1 + block[at] <= block.size())
      pass.assign(block.begin() + at + 1, block.begin() + at + 1 + block[at]);
  }
  auto found = Users.find(user);
  if (found == Users.end() || found->second != pass) Error(Reply, 11287);
}

void TFakeVersoServer::InstallSessionHandlers() {
  auto empty = [](const TRequest&, TReply&) {};
  // These requests get no answer at all, so a client mustn't wait for one.
  auto silent = [](const TRequest&, TReply& Reply) { Reply.Silent = true; };
  FHandlers[REQUEST_CONNECTPARAMS] = [this](const TRequest& R, TReply& A) { HandleConnect(R, A); };
  FHandlers[REQUEST_RECONNECT] = empty;
  FHandlers[REQUEST_LOGIN] = [this](const TRequest& R, TReply& A) { HandleLogin(R, A); };
  FHandlers[REQUEST_PING] = silent;
  FHandlers[REQUEST_LOGOUT] = silent;
  FHandlers[REQUEST_CALLBACKRESPONSE] = silent;
  for (std::uint16_t code : {REQUEST_SESSIONPARAMS, REQUEST_DELALLMEMTABLES, REQUEST_CLOSEDATADIR,
                             REQUEST_ADDPASSWORD, REQUEST_DELPASSWORD, REQUEST_DELALLPASSWORDS})
    FHandlers[code] = empty;
  // Each open gets a new number, even for a database opened before.
  FHandlers[REQUEST_OPENDATADIR] = [this](const TRequest&, TReply& Reply) {
    Reply.Int32(FNextDatabaseID++);
    Reply.Bool(false);
  };
}

}  // namespace fakeserver
