// The TCP client against listeners on 127.0.0.1 that the tests open
// themselves: refused and unanswered connects, bytes arriving whole, a peer
// that closed or reset noticed before the write (and never a SIGPIPE), a
// peer that stops reading, how far a peer acknowledged the bytes written,
// and the errors each case raises.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/TcpClient.h"

namespace tcp_client_test {

namespace {

// The loopback address of a family, with a port.
sockaddr_storage Loopback(int AFamily, std::uint16_t APort, socklen_t& ALength) {
  sockaddr_storage address{};
  if (AFamily == AF_INET6) {
    auto& a = reinterpret_cast<sockaddr_in6&>(address);
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(APort);
    ALength = sizeof(a);
  } else {
    auto& a = reinterpret_cast<sockaddr_in&>(address);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(APort);
    ALength = sizeof(a);
  }
  return address;
}

// A listening socket on the loopback address of a family (127.0.0.1 or
// ::1) with a port the OS picks; Port stays 0 when it cannot be bound.
class TListener {
public:
  explicit TListener(int Backlog = 8, int ReceiveBuffer = 0, int AFamily = AF_INET) : Family(AFamily) {
    Fd = socket(Family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Accepted connections take the buffer over.
    if (ReceiveBuffer > 0) setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &ReceiveBuffer, sizeof(ReceiveBuffer));
    socklen_t len = 0;
    sockaddr_storage addr = Loopback(Family, 0, len);
    if (bind(Fd, reinterpret_cast<sockaddr*>(&addr), len) < 0) return;
    if (Backlog >= 0) listen(Fd, Backlog);
    getsockname(Fd, reinterpret_cast<sockaddr*>(&addr), &len);
    Port = ntohs(Family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(addr).sin6_port
                                    : reinterpret_cast<sockaddr_in&>(addr).sin_port);
  }
  std::string Host() const { return Family == AF_INET6 ? "::1" : "127.0.0.1"; }
  ~TListener() {
    for (int fd : Accepted) close(fd);
    close(Fd);
  }
  // The next connection, or -1 when none comes within a generous bound.
  int Accept() {
    pollfd p{Fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return -1;
    const int fd = accept4(Fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) Accepted.push_back(fd);
    return fd;
  }
  std::vector<std::uint8_t> ReadExactly(int fd, size_t n) {
    std::vector<std::uint8_t> bytes(n);
    size_t got = 0;
    while (got < n) {
      const ssize_t r = read(fd, bytes.data() + got, n - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    bytes.resize(got);
    return bytes;
  }
  void CloseAccepted(int fd, bool Reset) {
    if (Reset) {
      linger l{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    }
    close(fd);
    std::erase(Accepted, fd);
  }

  int Family;
  int Fd = -1;
  std::uint16_t Port = 0;
  std::vector<int> Accepted;
};

// True when this system lets a program listen on the IPv6 loopback address.
bool Ipv6LoopbackUsable() { return TListener(8, 0, AF_INET6).Port != 0; }

// A client aimed at a port of this machine (or of the named host).
// The program's one-second bound on a connect is no bound on a loaded test
// machine, where the resolver's thread may wait its turn longer: the tests
// of the bound set their own.
std::unique_ptr<TTcpClient> ClientFor(std::uint16_t Port, const std::string& Host = "127.0.0.1") {
  auto client = std::make_unique<TTcpClient>();
  client->Host = Host;
  client->Port = Port;
  client->ConnectTimeoutMs = 30000;
  return client;
}

int ErrorOfConnect(TTcpClient& client) {
  try {
    client.Connect();
  } catch (const ESocketError& e) {
    return e.ErrorCode;
  }
  return 0;
}

int ErrorOfWrite(TTcpClient& client, const std::vector<std::uint8_t>& bytes) {
  try {
    client.Write(bytes);
  } catch (const ESocketError& e) {
    return e.ErrorCode;
  }
  return 0;
}

const std::vector<std::uint8_t> kRecord(36, 0x5A);

// Waits with a generous bound; a bound for waiting, not a measurement.
bool WaitUntil(const std::function<bool()>& APred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!APred() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return APred();
}

// The listener's side of the client's new connection; -1 when none came.
int ConnectAndAccept(TTcpClient& client, TListener& listener) {
  client.Connect();
  return listener.Accept();
}

// A client connected to a listener of its own, with one record written and
// taken by the peer's stack; Ready is false when a step failed.
struct TOneRecordLink {
  explicit TOneRecordLink(int AFamily = AF_INET) : Listener(8, 0, AFamily) {}
  TListener Listener;
  std::unique_ptr<TTcpClient> Client = ClientFor(Listener.Port, Listener.Host());
  int Peer = ConnectAndAccept(*Client, Listener);
  TTcpMark Mark = Peer >= 0 ? Client->Write(kRecord) : TTcpMark{};
  bool Ready = Peer >= 0 && WaitUntil([this] { return Client->Acknowledged(Mark); });
};

size_t UnreadBytes(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? static_cast<size_t>(n) : 0;
}

// A SIGPIPE would end the test program, so each test keeps its default
// action: a write into a closed connection must report, not kill.
class TcpClientTest : public ::testing::Test {
protected:
  void SetUp() override { FOld = std::signal(SIGPIPE, SIG_DFL); }
  void TearDown() override { std::signal(SIGPIPE, FOld); }

private:
  void (*FOld)(int) = nullptr;
};

TEST_F(TcpClientTest, WrittenBytesArriveWholeByNameAndByAddress) {
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    TListener listener;
    auto client = ClientFor(listener.Port, host);
    client->Connect();
    EXPECT_TRUE(client->Connected()) << host;
    client->Write(kRecord);
    const int fd = listener.Accept();
    ASSERT_GE(fd, 0) << host;
    EXPECT_EQ(listener.ReadExactly(fd, kRecord.size()), kRecord) << host;
    client->Disconnect();
    EXPECT_FALSE(client->Connected()) << host;
    EXPECT_TRUE(listener.ReadExactly(fd, 1).empty()) << "the listener sees the close";
  }
}

TEST_F(TcpClientTest, ConnectToAPortWithoutListenerIsRefused) {
  TListener bound(-1);  // bound but not listening: the port answers with a reset
  auto client = ClientFor(bound.Port);
  try {
    client->Connect();
    FAIL() << "connected to a port without listener";
  } catch (const ESocketError& e) {
    EXPECT_EQ(e.ErrorCode, ECONNREFUSED);
    EXPECT_NE(e.Message().find("127.0.0.1:" + std::to_string(bound.Port)), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(client->Connected());
}

// A socket bound to a free port and connected to that same port meets
// itself; the client must take such a connection for a refusal, or rows
// would be marked sent while the receiver is down.
TEST_F(TcpClientTest, AConnectionToItselfIsTold) {
  std::uint16_t port = 0;
  {
    TListener probe(-1);
    port = probe.Port;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
    close(fd);
    GTEST_SKIP() << "this system refuses a socket connected to itself";
  }
  EXPECT_TRUE(IsConnectedToItself(fd));
  close(fd);
  TListener listener;
  auto client = ClientFor(listener.Port);
  client->Connect();
  const int accepted = listener.Accept();
  ASSERT_GE(accepted, 0);
  EXPECT_FALSE(IsConnectedToItself(accepted));
}

TEST_F(TcpClientTest, ConnectToAListenerWithFullBacklogTimesOut) {
  // The kernel drops new handshakes while a listener's accept queue is full,
  // so a connect there gets no answer at all.
  TListener listener(0);
  std::vector<std::unique_ptr<TTcpClient>> fillers;
  int error = 0;
  for (int i = 0; i < 8 && error == 0; ++i) {
    fillers.push_back(ClientFor(listener.Port));
    fillers.back()->ConnectTimeoutMs = 300;
    error = ErrorOfConnect(*fillers.back());
  }
  if (error == 0) GTEST_SKIP() << "this kernel answers connects beyond the accept queue (SYN cookies or "
                                  "tcp_abort_on_overflow), so no unanswered connect can be made here";
  EXPECT_EQ(error, ETIMEDOUT);
  EXPECT_FALSE(fillers.back()->Connected());
}

TEST_F(TcpClientTest, HostThatCannotBeResolvedRaises) {
  auto client = ClientFor(1, "");
  client->Host = "256.256.256.256.";  // not an address, and the root domain has no such name
  if (ErrorOfConnect(*client) == 0) GTEST_SKIP() << "the resolver here answers every name";
  EXPECT_FALSE(client->Connected());
}

// Name lookups that stand in for the system's: one that waits for a name
// server until the test lets it go (or a few seconds pass, so that a client
// that waits for it fails instead of hanging), one that answers every name
// with the loopback address.
std::atomic<bool> LookupMayEnd{false};
std::atomic<bool> LookupEnded{false};
std::atomic<int> LookupsStarted{0};

int LookupWaitingForANameServer(const char*, const char* service, const addrinfo* hints, addrinfo** found) {
  ++LookupsStarted;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!LookupMayEnd && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const int rc = getaddrinfo("127.0.0.1", service, hints, found);
  LookupEnded = true;
  return rc;
}

int LookupAnsweringLoopback(const char*, const char* service, const addrinfo* hints, addrinfo** found) {
  return getaddrinfo("127.0.0.1", service, hints, found);
}

// Puts a stand-in in place of one of the client's seams for a scope.
template <class TFunction>
class TSeamSwap {
public:
  TSeamSwap(TFunction& ASeam, TFunction AStandIn) : FSeam(ASeam), FOld(ASeam) { ASeam = AStandIn; }
  ~TSeamSwap() { FSeam = FOld; }
  TSeamSwap(const TSeamSwap&) = delete;
  TSeamSwap& operator=(const TSeamSwap&) = delete;

private:
  TFunction& FSeam;
  TFunction FOld;
};

TEST_F(TcpClientTest, ANameLookupThatHangsEndsTheConnectWithinItsBound) {
  TListener listener;
  const TSeamSwap swap(TTcpClient::ResolveFunction, LookupWaitingForANameServer);
  auto client = ClientFor(listener.Port, "receiver.example");
  client->ConnectTimeoutMs = 100;
  EXPECT_EQ(ErrorOfConnect(*client), ETIMEDOUT);
  EXPECT_FALSE(LookupEnded) << "the connect waited for the lookup";
  EXPECT_FALSE(client->Connected());
  // The lookup still running may finish later without anyone waiting for it.
  LookupMayEnd = true;
  while (!LookupEnded) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A dead name server must not gather one waiting thread per connect: the
// connect after one that gave up waits for the lookup still running.
TEST_F(TcpClientTest, AConnectJoinsTheLookupStillRunning) {
  TListener listener;
  const TSeamSwap swap(TTcpClient::ResolveFunction, LookupWaitingForANameServer);
  LookupMayEnd = false;
  LookupsStarted = 0;
  auto client = ClientFor(listener.Port, "receiver.example");
  client->ConnectTimeoutMs = 100;
  EXPECT_EQ(ErrorOfConnect(*client), ETIMEDOUT);
  EXPECT_EQ(ErrorOfConnect(*client), ETIMEDOUT);
  EXPECT_EQ(LookupsStarted, 1);
  // Once the name server answers, the client connects.
  LookupMayEnd = true;
  client->ConnectTimeoutMs = 10000;
  EXPECT_EQ(ErrorOfConnect(*client), 0);
  EXPECT_TRUE(client->Connected());
  // Every lookup has ended by now; the stand-in starts closed again.
  LookupMayEnd = false;
  LookupEnded = false;
}

// A connect begun without waiting hands back while the name server is
// silent, and a later step finishes it once the lookup ended.
TEST_F(TcpClientTest, AConnectWithoutWaitingEndsOnALaterStep) {
  TListener listener;
  const TSeamSwap swap(TTcpClient::ResolveFunction, LookupWaitingForANameServer);
  LookupMayEnd = false;
  LookupEnded = false;
  auto client = ClientFor(listener.Port, "receiver.example");
  client->BeginConnect();
  EXPECT_FALSE(client->ConnectStep(0));
  EXPECT_TRUE(client->Connecting());
  EXPECT_FALSE(LookupEnded) << "the step waited for the lookup";
  LookupMayEnd = true;
  bool connected = false;
  for (int i = 0; i < 2000 && !connected; ++i) {
    connected = client->ConnectStep(0);
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(connected);
  EXPECT_FALSE(client->Connecting());
  EXPECT_GE(listener.Accept(), 0);
  LookupMayEnd = false;
  LookupEnded = false;
}

TEST_F(TcpClientTest, ANameIsLookedUpAndConnected) {
  TListener listener;
  const TSeamSwap swap(TTcpClient::ResolveFunction, LookupAnsweringLoopback);
  auto client = ClientFor(listener.Port, "receiver.example");
  ASSERT_EQ(ErrorOfConnect(*client), 0);
  client->Write(kRecord);
  EXPECT_EQ(listener.ReadExactly(listener.Accept(), kRecord.size()), kRecord);
}

TEST_F(TcpClientTest, WriteWithoutConnectionRaisesNotConnected) {
  auto client = ClientFor(1);
  EXPECT_EQ(ErrorOfWrite(*client, kRecord), ENOTCONN);
}

struct TPeerEndCase {
  const char* Name;
  bool Reset;  // closed with a reset instead of an orderly close
};

// A reset ends the connection as soon as it is seen; a close in order only
// ends the peer's sending as far as this end can see, until the next bytes
// draw the reset of a socket closed in full. Either way the end was the
// peer's.
TEST_F(TcpClientTest, PeerThatClosedIsSeenBeforeTheWriteWithoutSigpipe) {
  for (const TPeerEndCase c : {TPeerEndCase{"close", false}, TPeerEndCase{"reset", true}}) {
    SCOPED_TRACE(c.Name);
    TListener listener;
    auto client = ClientFor(listener.Port);
    client->Connect();
    client->Write(kRecord);
    const int fd = listener.Accept();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(listener.ReadExactly(fd, kRecord.size()).size(), kRecord.size());
    const std::uint64_t connection = client->ConnectionNr();
    listener.CloseAccepted(fd, c.Reset);
    if (!c.Reset) {
      ASSERT_TRUE(WaitUntil([&] { return client->Connected() && client->PeerEnded(); }));
      EXPECT_EQ(ErrorOfWrite(*client, kRecord), 0) << "the peer might still read";
    }
    EXPECT_TRUE(WaitUntil([&] { return !client->Connected(); }));
    EXPECT_EQ(ErrorOfWrite(*client, kRecord), ENOTCONN);
    EXPECT_TRUE(client->EndedByPeer(connection));
  }
}

// A peer that ends its own sending at once and reads: every write goes on
// the one connection and is read, however many follow the peer's end, and
// the connection is not the peer's to have ended until it resets.
TEST_F(TcpClientTest, APeerThatEndedItsSendingKeepsGettingEveryWrite) {
  TListener listener;
  auto client = ClientFor(listener.Port);
  const int fd = ConnectAndAccept(*client, listener);
  ASSERT_GE(fd, 0);
  shutdown(fd, SHUT_WR);
  ASSERT_TRUE(WaitUntil([&] { return client->Connected() && client->PeerEnded(); }));
  EXPECT_FALSE(client->WrittenSincePeerEnd());
  TTcpMark last;
  for (int i = 0; i < 10; ++i) last = client->Write(kRecord);
  EXPECT_TRUE(client->WrittenSincePeerEnd());
  EXPECT_EQ(listener.ReadExactly(fd, 10 * kRecord.size()).size(), 10 * kRecord.size());
  EXPECT_TRUE(WaitUntil([&] { return client->Acknowledged(last) && !client->AwaitsAnswerAfterPeerEnd(); }));
  EXPECT_TRUE(client->Connected());
  EXPECT_EQ(last.Connection, 1u);
  const std::uint64_t connection = client->ConnectionNr();
  EXPECT_FALSE(client->EndedByPeer(connection));
  listener.CloseAccepted(fd, false);
  int error = 0;
  for (int i = 0; i < 100 && error == 0; ++i) error = ErrorOfWrite(*client, kRecord);
  EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
  EXPECT_TRUE(client->EndedByPeer(connection));
  EXPECT_FALSE(client->ProvenRead(last));
}

TEST_F(TcpClientTest, WriteIntoAClosedPeerRaisesInsteadOfSucceeding) {
  TListener listener;
  auto client = ClientFor(listener.Port);
  client->Connect();
  const int fd = listener.Accept();
  ASSERT_GE(fd, 0);
  listener.CloseAccepted(fd, false);
  // Without asking Connected first, the write itself must notice.
  int error = 0;
  for (int i = 0; i < 100 && error == 0; ++i) error = ErrorOfWrite(*client, kRecord);
  EXPECT_EQ(error, EPIPE);
  EXPECT_FALSE(client->Connected());
}

TEST_F(TcpClientTest, PeerThatStopsReadingMakesTheWriteTimeOut) {
  TListener listener;
  auto client = ClientFor(listener.Port);
  client->WriteTimeoutMs = 100;
  client->Connect();
  ASSERT_GE(listener.Accept(), 0);
  const std::vector<std::uint8_t> big(64 << 20, 1);  // far more than both socket buffers hold
  EXPECT_EQ(ErrorOfWrite(*client, big), ETIMEDOUT);
  EXPECT_FALSE(client->Connected()) << "a half-written record must not stay on the connection";
}

TEST_F(TcpClientTest, ConnectingAgainReplacesTheOldConnection) {
  TListener listener;
  auto client = ClientFor(listener.Port);
  client->Connect();
  const int first = listener.Accept();
  client->Connect();
  const int second = listener.Accept();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_TRUE(listener.ReadExactly(first, 1).empty()) << "the first connection was closed";
  client->Write(kRecord);
  EXPECT_EQ(listener.ReadExactly(second, kRecord.size()), kRecord);
}

// The peer never reads, and its small buffer cannot take the eight
// kilobytes written: the first kilobyte is acknowledged, the last never, and
// no mark is acknowledged beyond what the peer holds. A connection that
// ended keeps its answers.
TEST_F(TcpClientTest, AWriteIsAcknowledgedOnlyAsFarAsThePeersStackTookIt) {
  TListener listener(8, 2048);
  auto client = ClientFor(listener.Port);
  const int fd = ConnectAndAccept(*client, listener);
  ASSERT_GE(fd, 0);
  std::vector<TTcpMark> marks;
  for (int i = 0; i < 8; ++i) marks.push_back(client->Write(std::vector<std::uint8_t>(1024, 0x33)));
  EXPECT_TRUE(WaitUntil([&] { return client->Acknowledged(marks.front()); })) << "taken by the stack, unread";
  std::vector<bool> answers;
  for (const TTcpMark& mark : marks) {
    answers.push_back(client->Acknowledged(mark));
    if (answers.back()) { EXPECT_LE(mark.End, UnreadBytes(fd)) << "acknowledged beyond what the peer holds"; }
  }
  EXPECT_FALSE(answers.back()) << "more than the peer's buffer holds";
  EXPECT_TRUE(client->StillOpen(marks.back()));
  client->Disconnect();
  EXPECT_FALSE(client->StillOpen(marks.back()));
  EXPECT_TRUE(client->Acknowledged(marks.front())) << "an ended connection keeps its count";
  EXPECT_FALSE(client->Acknowledged(marks.back()));
  EXPECT_FALSE(client->Acknowledged(TTcpMark{})) << "no write, nothing acknowledged";
}

// The window scale a socket's peer announced in the handshake (0 when it
// does not scale), as the system tells it; -1 when it cannot.
int PeerScaleOf(int fd) {
  tcp_info info{};
  socklen_t length = sizeof(info);
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) < 0) return -1;
  return (info.tcpi_options & TCPI_OPT_WSCALE) ? info.tcpi_snd_wscale : 0;
}

// The largest receive buffer a program may ask for on this system.
long LargestRequestedBuffer() {
  long bytes = 0;
  if (FILE* f = std::fopen("/proc/sys/net/core/rmem_max", "r")) {
    if (std::fscanf(f, "%ld", &bytes) != 1) bytes = 0;
    std::fclose(f);
  }
  return bytes;
}

struct THoldingPeerCase {
  const char* Name;
  int BufferBeforeListening;  // 0: the system's default, and the scale that goes with it
};

// A peer that never reads, whose program asks for the largest buffer it may
// have once connected, as a program may: its stack then takes far more than
// the largest window it offered, and more than its window scale covers when
// it listened with a small buffer. Records are written until it holds all it
// can; then not one of them may count as read, however many megabytes
// followed them.
TEST_F(TcpClientTest, RecordsAPeerHoldsUnreadAreNeverProvenReadHoweverManyItTakes) {
  constexpr std::uint64_t kMegabyte = 1u << 20;
  if (2 * LargestRequestedBuffer() <= static_cast<long>(kMegabyte))
    GTEST_SKIP() << "a program here may ask for a receive buffer of " << LargestRequestedBuffer()
                 << " bytes at most (net.core.rmem_max), so no peer here holds a megabyte unread";
  for (const THoldingPeerCase c : {THoldingPeerCase{"small scale", 4096}, THoldingPeerCase{"default scale", 0}}) {
    SCOPED_TRACE(c.Name);
    TListener listener(8, c.BufferBeforeListening);
    auto client = ClientFor(listener.Port);
    const int fd = ConnectAndAccept(*client, listener);
    ASSERT_GE(fd, 0);
    const int peerScale = PeerScaleOf(client->Handle());
    const int largest = static_cast<int>(std::min<long>(LargestRequestedBuffer(), 1L << 30));
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &largest, sizeof largest);
    // The peer's stack takes bytes as the processor lets it: on a loaded
    // machine a short wait ends the writes before it holds all it can.
    client->WriteTimeoutMs = 1000;
    std::vector<TTcpMark> marks;
    const std::vector<std::uint8_t> chunk(16 << 10, 0x5A);
    try {
      // Small records first, so that the stack packs them as it does
      // punches, then larger writes until the peer holds all it can.
      for (int i = 0; i < 2000; ++i) marks.push_back(client->Write(kRecord));
      for (;;) marks.push_back(client->Write(chunk));
    } catch (const ESocketError&) {
      // The peer's buffer filled: the write timed out, which is as far as it goes.
    }
    const std::uint64_t unread = UnreadBytes(fd);
    std::printf("%s: peer scale %d, holds %llu bytes unread\n", c.Name, peerScale,
                static_cast<unsigned long long>(unread));
    ASSERT_GT(unread, kMegabyte) << "the peer held too little for megabytes to follow the first records";
    size_t proven = 0;
    for (const TTcpMark& mark : marks) proven += client->ProvenRead(mark);
    EXPECT_EQ(proven, 0u) << "of " << marks.size() << " writes, none read";
  }
}

// A close that comes first proves nothing, whichever end makes it: this
// end's, with the peer's reads unknown, and the peer's own, which it made
// before it could know where our stream ends, even after reading it all.
TEST_F(TcpClientTest, ACloseThatComesFirstProvesNoRead) {
  for (const bool peerCloses : {false, true}) {
    TOneRecordLink link;
    ASSERT_TRUE(link.Ready) << "no connection took the record";
    auto& [listener, client, fd, mark, ready] = link;
    if (peerCloses) {
      EXPECT_EQ(listener.ReadExactly(fd, kRecord.size()), kRecord);
      shutdown(fd, SHUT_RDWR);
      EXPECT_TRUE(WaitUntil([&] { return client->Connected() && client->PeerEnded(); }));
    } else {
      client->Disconnect();
    }
    EXPECT_FALSE(client->ProvenRead(mark)) << (peerCloses ? "the peer closed" : "this end closed");
  }
}

// A peer that ends its own sending as soon as it is connected, as a
// receiver that never writes may: the first write on that connection still
// goes, and whether the peer then reads everything to the end of our
// stream and closes or reads nothing, its end came first and proves
// nothing.
TEST_F(TcpClientTest, APeerThatEndedItsSendingFirstProvesNoReadByItsLaterClose) {
  for (const bool peerReads : {true, false}) {
    SCOPED_TRACE(peerReads ? "reads" : "reads nothing");
    TListener listener;
    auto client = ClientFor(listener.Port);
    const int fd = ConnectAndAccept(*client, listener);
    ASSERT_GE(fd, 0);
    shutdown(fd, SHUT_WR);
    ASSERT_TRUE(WaitUntil([&] {
      pollfd p{client->Handle(), POLLRDHUP, 0};
      return poll(&p, 1, 0) == 1;
    }));
    const TTcpMark mark = client->Write(kRecord);
    ASSERT_TRUE(WaitUntil([&] { return client->Acknowledged(mark); }));
    std::thread peer([&] {
      if (!peerReads) return;
      EXPECT_EQ(listener.ReadExactly(fd, kRecord.size()), kRecord);
      std::vector<char> buffer(64);
      while (recv(fd, buffer.data(), buffer.size(), 0) > 0) {
      }
      listener.CloseAccepted(fd, false);
    });
    EXPECT_FALSE(client->CloseInOrder(10000));
    peer.join();
    EXPECT_FALSE(client->ProvenRead(mark));
  }
}

// Ending our stream sets the connection aside: the client connects again at
// once and writes on the new connection while the peer's answer to the old
// one is awaited; settling, which never waits, proves the old connection's
// bytes once its peer read to the end and closed, and proves nothing for a
// peer that did not answer in time.
TEST_F(TcpClientTest, AnEndedStreamIsSettledBesideANewConnection) {
  for (const bool peerAnswers : {true, false}) {
    SCOPED_TRACE(peerAnswers ? "the peer answers" : "the peer never closes");
    TListener listener;
    auto client = ClientFor(listener.Port);
    const int first = ConnectAndAccept(*client, listener);
    ASSERT_GE(first, 0);
    const TTcpMark old = client->Write(kRecord);
    ASSERT_TRUE(WaitUntil([&] { return client->Acknowledged(old); }));
    ASSERT_TRUE(client->EndStream(peerAnswers ? 60000 : 200));
    EXPECT_TRUE(client->Closing());
    EXPECT_EQ(client->Handle(), -1) << "no open connection";
    EXPECT_TRUE(client->MayStillBeProven(old));
    EXPECT_FALSE(client->ProvenRead(old));
    const int second = ConnectAndAccept(*client, listener);
    ASSERT_GE(second, 0);
    const TTcpMark fresh = client->Write(kRecord);
    EXPECT_EQ(listener.ReadExactly(second, kRecord.size()), kRecord);
    EXPECT_EQ(listener.ReadExactly(first, kRecord.size()), kRecord);
    if (peerAnswers) {
      EXPECT_EQ(listener.ReadExactly(first, 1).size(), 0u) << "the end of our stream";
      listener.CloseAccepted(first, false);
    }
    EXPECT_TRUE(WaitUntil([&] { return !client->SettleClosing(); }));
    EXPECT_FALSE(client->MayStillBeProven(old));
    EXPECT_EQ(client->ProvenRead(old), peerAnswers);
    EXPECT_FALSE(client->ProvenRead(fresh)) << "the new connection is still open";
    EXPECT_TRUE(client->Connected());
  }
}

// Our own close in order: the peer reads to the end of our stream and
// closes, which proves every byte read; a peer that does not read, or
// resets, proves nothing, and the close returns within its bound.
TEST_F(TcpClientTest, ACloseInOrderProvesTheReadsOfAPeerThatReadsToTheEndAndCloses) {
  enum class TPeer : std::uint8_t { ReadsAndCloses, Hangs, Resets };
  struct TCase {
    const char* Name;
    TPeer Peer;
    bool Proven;
  };
  for (const TCase c : {TCase{"reads and closes", TPeer::ReadsAndCloses, true}, TCase{"hangs", TPeer::Hangs, false},
                        TCase{"resets", TPeer::Resets, false}}) {
    SCOPED_TRACE(c.Name);
    TOneRecordLink link;
    ASSERT_TRUE(link.Ready) << "no connection took the record";
    auto& [listener, client, fd, mark, ready] = link;
    std::thread peer([&] {
      if (c.Peer == TPeer::Hangs) return;
      if (c.Peer == TPeer::Resets) return listener.CloseAccepted(fd, true);
      std::vector<char> buffer(4096);
      while (recv(fd, buffer.data(), buffer.size(), 0) > 0) {
      }
      listener.CloseAccepted(fd, false);
    });
    EXPECT_EQ(client->CloseInOrder(c.Peer == TPeer::Hangs ? 200 : 10000), c.Proven);
    peer.join();
    EXPECT_FALSE(client->Connected());
    EXPECT_EQ(client->ProvenRead(mark), c.Proven);
  }
}

// A peer that reads everything proves nothing while the connection is open,
// however many megabytes follow a record: this end cannot tell a reader from
// a peer that holds them all. Its close in order, answering ours, proves it.
// The peer listens with a small buffer, so that it announces a small window
// scale: what its scale lets it announce is no bound on what it holds.
TEST_F(TcpClientTest, AReaderIsProvenOnlyByItsCloseInOrderHoweverMuchFollows) {
  TListener listener(8, 4096);
  auto client = ClientFor(listener.Port);
  const int fd = ConnectAndAccept(*client, listener);
  ASSERT_GE(fd, 0);
  std::atomic<std::uint64_t> read = 0;
  std::thread reader([&] {
    std::vector<char> buffer(64 << 10);
    for (;;) {
      const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      read += static_cast<std::uint64_t>(n);
    }
    listener.CloseAccepted(fd, false);
  });
  const TTcpMark first = client->Write(kRecord);
  const std::vector<std::uint8_t> chunk(256 << 10, 0x44);
  TTcpMark last = first;
  // Far more than any peer of this machine can hold.
  const std::uint64_t followed = std::max<std::uint64_t>(32u << 20, 4 * static_cast<std::uint64_t>(LargestRequestedBuffer()));
  while (last.End - first.End < followed) last = client->Write(chunk);
  EXPECT_TRUE(WaitUntil([&] { return read == last.End && client->Acknowledged(last); }));
  EXPECT_FALSE(client->ProvenRead(first)) << "read, but nothing on an open connection proves it";
  EXPECT_TRUE(client->CloseInOrder(10000));
  reader.join();
  EXPECT_TRUE(client->ProvenRead(first));
  EXPECT_TRUE(client->ProvenRead(last));
}

TEST_F(TcpClientTest, APeerThatReadsAcknowledgesEveryWrite) {
  TListener listener;
  auto client = ClientFor(listener.Port);
  const int fd = ConnectAndAccept(*client, listener);
  ASSERT_GE(fd, 0);
  TTcpMark last;
  for (int i = 0; i < 20; ++i) last = client->Write(kRecord);
  EXPECT_EQ(last.End, 20 * kRecord.size());
  EXPECT_EQ(listener.ReadExactly(fd, 20 * kRecord.size()).size(), 20 * kRecord.size());
  EXPECT_TRUE(WaitUntil([&] { return client->Acknowledged(last); }));
}


// Drops every packet that reaches fd's socket unless it carries a reset:
// its stack then acknowledges nothing more, as a computer gone off the
// network. False when the system refuses the filter.
bool StopAnswering(int fd) {
  sock_filter dropAllButResets[] = {
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 13),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x04, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(dropAllButResets)), dropAllButResets};
  return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) == 0;
}

// Takes StopAnswering back.
bool AnswerAgain(int fd) {
  const int unused = 0;
  return setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused) == 0;
}

// The system's numbers of the states a connection passes at its end.
constexpr std::uint8_t kEstablished = 1, kFinWait1 = 4, kFinWait2 = 5, kTimeWait = 6, kClose = 7, kLastAck = 9,
                       kClosing = 11;

std::uint8_t StateOf(int fd) {
  tcp_info info{};
  socklen_t length = sizeof(info);
  return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 ? info.tcpi_state : 0xFF;
}

// One end of fd's connection as the system gives it.
std::vector<std::uint8_t> EndOf(int fd, int (*AAsk)(int, sockaddr*, socklen_t*)) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (AAsk(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) return {};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
  return {bytes, bytes + length};
}

// An end as the system's connection tables in /proc write it: the address
// as the words it is stored in, in hexadecimal, then the port.
std::string ProcTableEnd(const std::vector<std::uint8_t>& AEnd) {
  sockaddr_storage address{};
  std::memcpy(&address, AEnd.data(), std::min(AEnd.size(), sizeof(address)));
  char text[64];
  if (address.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
    std::uint32_t words[4];
    std::memcpy(words, &a.sin6_addr, sizeof(words));
    std::snprintf(text, sizeof(text), "%08X%08X%08X%08X:%04X", words[0], words[1], words[2], words[3],
                  ntohs(a.sin6_port));
  } else {
    const auto& a = reinterpret_cast<const sockaddr_in&>(address);
    std::snprintf(text, sizeof(text), "%08X:%04X", a.sin_addr.s_addr, ntohs(a.sin_port));
  }
  return text;
}

// Whether the system lists a TIME-WAIT entry for the connection from AOwn
// to APeer in its connection table (/proc/net/tcp or tcp6): asked apart
// from the client's own lookup, so that a broken lookup cannot make a test
// skip.
bool TableListsTimeWait(const std::vector<std::uint8_t>& AOwn, const std::vector<std::uint8_t>& APeer) {
  sockaddr_storage own{};
  std::memcpy(&own, AOwn.data(), std::min(AOwn.size(), sizeof(own)));
  FILE* table = std::fopen(own.ss_family == AF_INET6 ? "/proc/net/tcp6" : "/proc/net/tcp", "re");
  if (!table) return false;
  const std::string wanted = " " + ProcTableEnd(AOwn) + " " + ProcTableEnd(APeer) + " 06 ";
  char line[512];
  bool listed = false;
  while (!listed && std::fgets(line, sizeof(line), table)) listed = std::string(line).find(wanted) != std::string::npos;
  std::fclose(table);
  return listed;
}

// Reads to the end of the client's stream; true when it came.
bool ReadToTheEnd(int fd) {
  std::vector<char> buffer(4096);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) return false;
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n == 0) return true;
    if (n < 0) return false;
  }
}

// Closes the client in order while the peer reads to the end of its stream
// and then closes too: the answer that proves the reads; true when it came.
bool CloseInOrderWhileThePeerReads(TTcpClient& AClient, TListener& AListener, int fd) {
  bool peerReadAll = false;
  std::thread peer([&] {
    peerReadAll = ReadToTheEnd(fd);
    AListener.CloseAccepted(fd, false);
  });
  const bool closed = AClient.CloseInOrder(10000);
  peer.join();
  EXPECT_TRUE(peerReadAll) << "the peer never saw the end of our stream";
  return closed;
}

// A peer that answered everything sent and leaves the rest waiting has
// stopped reading, whether its window is 0 or a few hundred bytes, too few
// for the next segment; a segment it left unacknowledged in an open window
// may never have reached a live peer.
TEST_F(TcpClientTest, APeerTakesNothingMoreWhenItsWindowLetsNothingGo) {
  struct TCase {
    std::uint32_t Window;
    std::uint32_t SegmentsInFlight;
    std::uint32_t BytesUnsent;
    bool TakesNothingMore;
  };
  for (const TCase c : {TCase{0, 0, 3928, true}, TCase{0, 1, 3928, true}, TCase{0, 1, 0, true},
                        TCase{536, 0, 3928, true}, TCase{536, 1, 3928, false}, TCase{65483, 2, 0, false},
                        TCase{65483, 0, 0, false}}) {
    EXPECT_EQ(TcpPeerTakesNothingMore(c.Window, c.SegmentsInFlight, c.BytesUnsent), c.TakesNothingMore)
        << "window " << c.Window << ", " << c.SegmentsInFlight << " segments in flight, " << c.BytesUnsent
        << " bytes unsent";
  }
}

// The state right after our end: a peer's end that came first leaves the
// socket waiting for its last acknowledgement, crossed ends leave it
// closing; a socket gone was answered when it left the TIME-WAIT entry of
// the end that went first, and where that cannot be asked, the look just
// before our end (which saw no end of the peer's) judges.
TEST_F(TcpClientTest, TheStateAfterOurEndTellsWhoseEndCameFirst) {
  struct TCase {
    std::uint8_t State;
    TTimeWaitEntry OurTimeWait;
    bool PeerFirst;
  };
  using enum TTimeWaitEntry;
  for (const TCase c : {TCase{kFinWait1, Unknown, false}, TCase{kFinWait2, Unknown, false},
                        TCase{kLastAck, Unknown, true}, TCase{kLastAck, Held, true}, TCase{kClosing, Unknown, true},
                        TCase{kClose, None, true}, TCase{kClose, Held, false}, TCase{kClose, Unknown, false}}) {
    EXPECT_EQ(TcpStateAfterOurEndTellsPeerEndedFirst(c.State, c.OurTimeWait), c.PeerFirst)
        << int(c.State) << " with TIME-WAIT " << int(c.OurTimeWait);
  }
}

// Stand-ins for the system's socket diagnosis: one that a system refuses,
// one that finds no connection at all (a system without the diagnosis of
// TCP sockets answers so), and one that finds the open connection and
// then fails.
TSocketEntry LookupRefused(const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&) { return {}; }
TSocketEntry LookupFindingNothing(const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&) {
  return {true, std::nullopt};
}
TSocketEntry LookupFailingOnceClosed(const std::vector<std::uint8_t>& AOwn, const std::vector<std::uint8_t>& APeer) {
  const TSocketEntry entry = LookUpSocket(AOwn, APeer);
  return entry.State == kEstablished ? entry : TSocketEntry{};
}

struct TLookupCase {
  const char* Name;
  TTcpClient::TSocketLookupFunction Lookup;
};
const TLookupCase kLookups[] = {{"the system's lookup", LookUpSocket},
                                {"the lookup refused", LookupRefused},
                                {"the lookup finding nothing", LookupFindingNothing},
                                {"the lookup failing once the connection closed", LookupFailingOnceClosed}};

// A peer's end placed in the instants around ours, with each answer the
// system's socket diagnosis may give: just before ours (after the last
// look for it), crossing ours (ours not yet acknowledged), a reset after
// ours, and an end after ours, read to the end: each so quickly that the
// socket is gone or settled before it is looked at. Only the last proves
// the reads, whether or not the system can be asked for the TIME-WAIT
// entry. AReason tells why a case could not be judged on this system.
void PlaceThePeersEndAroundOurs(int AFamily, std::string& AReason) {
  enum class TWhen : std::uint8_t { JustBefore, Crossing, ResettingAfterOurs, AnsweringAtOnce };
  struct TCase {
    const char* Name;
    TWhen When;
    bool Proven;
  };
  for (const TLookupCase& lookup : kLookups) {
    const TSeamSwap swap(TTcpClient::SocketLookupFunction, lookup.Lookup);
    for (const TCase c : {TCase{"just before ours", TWhen::JustBefore, false},
                          TCase{"crossing ours", TWhen::Crossing, false},
                          TCase{"resetting after ours", TWhen::ResettingAfterOurs, false},
                          TCase{"answering ours at once", TWhen::AnsweringAtOnce, true}}) {
      SCOPED_TRACE(std::string(c.Name) + ", " + lookup.Name);
      TOneRecordLink link(AFamily);
      ASSERT_TRUE(link.Ready) << "no connection took the record";
      auto& [listener, client, fd, mark, ready] = link;
      ASSERT_EQ(listener.ReadExactly(fd, kRecord.size()), kRecord);
      bool placed = false;
      bool timeWaitListed = true;
      const std::vector<std::uint8_t> clientEnd = EndOf(fd, getpeername);
      const std::vector<std::uint8_t> listenerEnd = EndOf(fd, getsockname);
      client->BeforeEndingStream = [&](int AHandle) {
        if (c.When == TWhen::JustBefore) {
          shutdown(fd, SHUT_WR);
          pollfd p{AHandle, POLLRDHUP, 0};
          placed = poll(&p, 1, 10000) == 1;
        }
        if (c.When == TWhen::Crossing) placed = StopAnswering(fd);
      };
      client->AfterEndingStream = [&](int AHandle) {
        if (c.When == TWhen::Crossing) {
          shutdown(fd, SHUT_WR);
          placed = placed && WaitUntil([&] { return StateOf(AHandle) == kClosing; });
        }
        if (c.When == TWhen::ResettingAfterOurs) {
          listener.CloseAccepted(fd, true);
          placed = WaitUntil([&] { return StateOf(AHandle) == kClose; });
        }
        if (c.When == TWhen::AnsweringAtOnce) {
          placed = ReadToTheEnd(fd);
          listener.CloseAccepted(fd, false);
          placed = placed && WaitUntil([&] { return StateOf(AHandle) == kClose; });
          timeWaitListed = TableListsTimeWait(clientEnd, listenerEnd);
        }
      };
      const bool setAside = client->EndStream(10000);
      ASSERT_TRUE(placed) << "the peer's end could not be placed";
      client->AwaitClosing();
      if (lookup.Lookup == LookUpSocket && c.Proven && !timeWaitListed) {
        AReason = "this system kept no TIME-WAIT entry for a connection (none kept, or its table is full), so its "
                  "answer cannot be tried; the cases without the lookup judge without one";
        continue;
      }
      EXPECT_EQ(setAside, c.Proven);
      EXPECT_EQ(client->ProvenRead(mark), c.Proven);
      EXPECT_EQ(client->EndedByPeer(mark.Connection), !c.Proven);
    }
  }
}

TEST_F(TcpClientTest, OnlyAPeersEndThatAnswersOursProvesItsReads) {
  std::string skipped;
  PlaceThePeersEndAroundOurs(AF_INET, skipped);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST_F(TcpClientTest, OnlyAPeersEndThatAnswersOursProvesItsReadsOverIpv6) {
  if (!Ipv6LoopbackUsable()) GTEST_SKIP() << "this system offers no IPv6 loopback address (::1) to listen on";
  std::string skipped;
  PlaceThePeersEndAroundOurs(AF_INET6, skipped);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Outcomes of a case run in a child process of its own.
enum TChildOutcome : int { kChildPassed = 0, kChildFailed = 1, kChildCannot = 2 };

// Makes the calling process a network namespace of its own, with its
// loopback up and no TIME-WAIT entries kept; false when it may not.
bool EnterANamespaceKeepingNoTimeWait() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq loopback{};
  std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &loopback) == 0;
  loopback.ifr_flags |= IFF_UP;
  up = up && ioctl(s, SIOCSIFFLAGS, &loopback) == 0;
  if (s >= 0) close(s);
  FILE* most = up ? std::fopen("/proc/sys/net/ipv4/tcp_max_tw_buckets", "we") : nullptr;
  if (!most) return false;
  const bool written = std::fputs("0", most) >= 0;
  return std::fclose(most) == 0 && written;
}

// A peer that answers our end at once, in a namespace that keeps no
// TIME-WAIT entries: the system answers "none" for every connection there.
TChildOutcome AnswerWhereNoTimeWaitIsKept() {
  if (!EnterANamespaceKeepingNoTimeWait()) return kChildCannot;
  TOneRecordLink link;
  if (!link.Ready) return kChildFailed;
  auto& [listener, client, fd, mark, ready] = link;
  const std::vector<std::uint8_t> clientEnd = EndOf(fd, getpeername);
  const std::vector<std::uint8_t> listenerEnd = EndOf(fd, getsockname);
  bool placed = false;
  client->AfterEndingStream = [&](int AHandle) {
    placed = ReadToTheEnd(fd);
    listener.CloseAccepted(fd, false);
    placed = placed && WaitUntil([&] { return StateOf(AHandle) == kClose; });
  };
  const bool setAside = client->EndStream(10000);
  client->AwaitClosing();
  if (!placed || TableListsTimeWait(clientEnd, listenerEnd)) return kChildCannot;
  return setAside && client->ProvenRead(mark) ? kChildPassed : kChildFailed;
}

TEST_F(TcpClientTest, AnAnswerIsProvenWhereTheSystemKeepsNoTimeWaitEntries) {
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) _exit(AnswerWhereNoTimeWaitIsKept());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kChildCannot)
    GTEST_SKIP() << "a program here may not make a network namespace that keeps no TIME-WAIT entries "
                    "(it needs CAP_SYS_ADMIN), or the one made kept them all the same";
  EXPECT_EQ(WEXITSTATUS(status), kChildPassed) << "the answer was not taken for one";
}

// The system's socket diagnosis finds an open connection in either family,
// and after our close in order the TIME-WAIT entry exactly when the
// system's connection table lists one.
TEST_F(TcpClientTest, TheSystemsLookupFindsTheConnectionInEitherFamily) {
  const int probe = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (probe < 0) GTEST_SKIP() << "this system refuses its socket diagnosis to a program: " << std::strerror(errno);
  close(probe);
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET6 ? "IPv6" : "IPv4");
    if (family == AF_INET6 && !Ipv6LoopbackUsable()) continue;
    TOneRecordLink link(family);
    ASSERT_TRUE(link.Ready) << "no connection took the record";
    auto& [listener, client, fd, mark, ready] = link;
    const std::vector<std::uint8_t> clientEnd = EndOf(fd, getpeername);
    const std::vector<std::uint8_t> listenerEnd = EndOf(fd, getsockname);
    const TSocketEntry open = LookUpSocket(clientEnd, listenerEnd);
    EXPECT_TRUE(open.Answered);
    EXPECT_EQ(open.State, std::optional<std::uint8_t>(kEstablished));
    EXPECT_TRUE(CloseInOrderWhileThePeerReads(*client, listener, fd));
    EXPECT_TRUE(client->ProvenRead(mark));
    const TSocketEntry ended = LookUpSocket(clientEnd, listenerEnd);
    EXPECT_TRUE(ended.Answered);
    EXPECT_EQ(ended.State == kTimeWait, TableListsTimeWait(clientEnd, listenerEnd));
  }
  if (!Ipv6LoopbackUsable()) GTEST_SKIP() << "IPv4 tried; this system offers no IPv6 loopback address (::1)";
}

// A peer that ends its sending after ours was set aside, before ours
// reached it: the two ends cross. The crossing completes long before any
// look (the peer acknowledges our end as soon as it gets it), and still
// proves nothing: the acknowledgement that would complete it is held.
TEST_F(TcpClientTest, ACrossingProvesNothingThoughNoLookLandsInIt) {
  TOneRecordLink link;
  ASSERT_TRUE(link.Ready) << "no connection took the record";
  auto& [listener, client, fd, mark, ready] = link;
  ASSERT_EQ(listener.ReadExactly(fd, kRecord.size()), kRecord);
  int ours = -1;
  bool placed = false;
  client->BeforeEndingStream = [&](int AHandle) {
    ours = AHandle;
    placed = StopAnswering(fd);  // our end does not reach the peer yet
  };
  ASSERT_TRUE(client->EndStream(10000));
  ASSERT_TRUE(placed) << "the system refuses a filter on the peer's socket";
  shutdown(fd, SHUT_WR);
  ASSERT_TRUE(WaitUntil([&] { return StateOf(ours) == kClosing; }));
  // Our end, sent again, now reaches the peer, whose stack answers it.
  ASSERT_TRUE(AnswerAgain(fd));
  ASSERT_TRUE(WaitUntil([&] { return StateOf(fd) == kClose; })) << "the peer got our end";
  EXPECT_EQ(StateOf(ours), kClosing) << "the crossing completed unseen";
  EXPECT_TRUE(WaitUntil([&] { return !client->SettleClosing(); }));
  EXPECT_FALSE(client->ProvenRead(mark));
  EXPECT_TRUE(client->EndedByPeer(mark.Connection));
}

// Bytes the peer has no room for yet are still queued here when our stream
// ends: our end waits behind them, and once the peer reads them all and
// closes, its close proves them read.
TEST_F(TcpClientTest, AnEndBehindBytesNotYetSentWaitsForThem) {
  TListener listener(8, 2048);
  auto client = ClientFor(listener.Port);
  const int fd = ConnectAndAccept(*client, listener);
  ASSERT_GE(fd, 0);
  TTcpMark last;
  for (int i = 0; i < 16; ++i) last = client->Write(std::vector<std::uint8_t>(1024, 0x33));
  tcp_info info{};
  socklen_t length = sizeof(info);
  ASSERT_EQ(getsockopt(client->Handle(), IPPROTO_TCP, TCP_INFO, &info, &length), 0);
  ASSERT_GT(info.tcpi_notsent_bytes, 0u) << "the peer took everything at once";
  EXPECT_TRUE(CloseInOrderWhileThePeerReads(*client, listener, fd));
  EXPECT_TRUE(client->ProvenRead(last));
}

// The peer ends its sending while our end still waits behind bytes it has
// no room for: when it then takes them and closes, before any look, its
// end still came first and proves nothing.
TEST_F(TcpClientTest, APeersEndWhileOursWaitsBehindBytesProvesNothing) {
  constexpr std::size_t kBytes = 16 * 1024;
  TListener listener(8, 2048);
  auto client = ClientFor(listener.Port);
  const int fd = ConnectAndAccept(*client, listener);
  ASSERT_GE(fd, 0);
  const TTcpMark mark = client->Write(std::vector<std::uint8_t>(kBytes, 0x33));
  const int ours = client->Handle();
  ASSERT_TRUE(client->EndStream(10000));
  shutdown(fd, SHUT_WR);
  EXPECT_EQ(listener.ReadExactly(fd, kBytes).size(), kBytes);
  listener.CloseAccepted(fd, false);
  ASSERT_TRUE(WaitUntil([&] {
    int queued = 0;
    return ioctl(ours, SIOCOUTQ, &queued) == 0 && queued == 0;
  })) << "the peer took every byte";
  EXPECT_TRUE(WaitUntil([&] { return !client->SettleClosing(); }));
  EXPECT_FALSE(client->ProvenRead(mark));
  EXPECT_TRUE(client->EndedByPeer(mark.Connection));
}

// Bytes written after the peer ended its sending wait for its answer
// until its stack has acknowledged them: the peer's stack is made deaf, so
// that they stay unacknowledged, then heard again.
TEST_F(TcpClientTest, BytesAfterThePeersEndAwaitItsAnswerUntilAcknowledged) {
  TListener listener;
  auto client = ClientFor(listener.Port);
  const int fd = ConnectAndAccept(*client, listener);
  ASSERT_GE(fd, 0);
  shutdown(fd, SHUT_WR);
  ASSERT_TRUE(WaitUntil([&] { return client->Connected() && client->PeerEnded(); }));
  EXPECT_FALSE(client->AwaitsAnswerAfterPeerEnd()) << "nothing written since";
  ASSERT_TRUE(StopAnswering(fd)) << "the system refuses a filter on the peer's socket";
  const TTcpMark mark = client->Write(kRecord);
  EXPECT_FALSE(client->Acknowledged(mark));
  EXPECT_TRUE(client->AwaitsAnswerAfterPeerEnd());
  ASSERT_TRUE(AnswerAgain(fd));
  EXPECT_TRUE(WaitUntil([&] { return client->Acknowledged(mark); }));
  EXPECT_FALSE(client->AwaitsAnswerAfterPeerEnd());
}

// Caps the interval between the sends again of a record on the client's
// connection, which doubles with each send; false when the system keeps
// its own intervals.
bool CapResendInterval(int AHandle, int AMs) {
#ifndef TCP_RTO_MAX_MS
  constexpr int TCP_RTO_MAX_MS = 44;
#endif
  return setsockopt(AHandle, IPPROTO_TCP, TCP_RTO_MAX_MS, &AMs, sizeof AMs) == 0;
}

// A peer that stops answering while a record is in flight gets that record
// again and again instead of empty probes; each send it leaves unanswered
// counts, and its answer starts the count again. The wait follows the
// system's own sends: three have gone once it counts them. The capped
// interval lets the answer come soon, however late the count was seen.
TEST_F(TcpClientTest, EverySendAPeerLeavesUnansweredCountsAsAnUnansweredProbe) {
  TListener listener;
  auto client = ClientFor(listener.Port);
  const int fd = ConnectAndAccept(*client, listener);
  ASSERT_GE(fd, 0);
  const bool capped = CapResendInterval(client->Handle(), 1000);
  const TTcpMark read = client->Write(kRecord);
  ASSERT_EQ(listener.ReadExactly(fd, kRecord.size()).size(), kRecord.size());
  ASSERT_TRUE(WaitUntil([&] { return client->Acknowledged(read); }));
  EXPECT_EQ(client->UnansweredProbes(), 0);
  ASSERT_TRUE(StopAnswering(fd)) << "the system refuses a filter on the peer's socket";
  const TTcpMark unanswered = client->Write(kRecord);
  const auto sentAgain = [&] {
    tcp_info info{};
    socklen_t length = sizeof(info);
    return getsockopt(client->Handle(), IPPROTO_TCP, TCP_INFO, &info, &length) == 0 ? info.tcpi_total_retrans : 0u;
  };
  EXPECT_TRUE(WaitUntil([&] { return client->UnansweredProbes() >= 3; }))
      << "the system sent the record again " << sentAgain() << " times; counted unanswered: "
      << client->UnansweredProbes();
  if (!capped) GTEST_SKIP() << "the system does not let the interval between sends again be capped: the answer "
                               "could come later than the test waits";
  ASSERT_TRUE(AnswerAgain(fd));
  EXPECT_TRUE(WaitUntil([&] { return client->Acknowledged(unanswered); }));
  EXPECT_EQ(client->UnansweredProbes(), 0) << "an answer starts the count again";
}

// A reset that meets a write under way, not the look before it: the peer
// takes nothing more, the write waits for room, and the peer resets then.
// The end is the peer's, as a reset seen before the write is.
TEST_F(TcpClientTest, AResetMetDuringAWriteIsThePeersEnd) {
  TListener listener(8, 4096);
  auto client = ClientFor(listener.Port);
  client->WriteTimeoutMs = 60000;
  const int fd = ConnectAndAccept(*client, listener);
  ASSERT_GE(fd, 0);
  const std::uint64_t connection = client->ConnectionNr();
  // Far more than both ends' buffers hold: once the peer holds any of it,
  // the write still waits.
  const std::vector<std::uint8_t> big(64 << 20, 1);
  std::thread peer([&] {
    WaitUntil([&] { return UnreadBytes(fd) > 0; });
    listener.CloseAccepted(fd, true);
  });
  const int error = ErrorOfWrite(*client, big);
  peer.join();
  EXPECT_TRUE(error == ECONNRESET || error == EPIPE) << error;
  EXPECT_TRUE(client->EndedByPeer(connection));
  EXPECT_FALSE(client->Connected());
}

// Every connection set aside is waited for at the end, not only the first
// to answer: a second peer that answers later still proves its reads.
TEST_F(TcpClientTest, AwaitingTheClosesWaitsForEveryConnectionSetAside) {
  TListener listener;
  auto client = ClientFor(listener.Port);
  std::vector<int> peers;
  std::vector<TTcpMark> marks;
  for (int i = 0; i < 2; ++i) {
    peers.push_back(ConnectAndAccept(*client, listener));
    ASSERT_GE(peers.back(), 0);
    marks.push_back(client->Write(kRecord));
    ASSERT_TRUE(WaitUntil([&] { return client->Acknowledged(marks.back()); }));
    ASSERT_TRUE(client->EndStream(10000));
  }
  std::thread answers([&] {
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(ReadToTheEnd(peers[i]));
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      listener.CloseAccepted(peers[i], false);
    }
  });
  client->AwaitClosing();
  answers.join();
  EXPECT_FALSE(client->Closing());
  EXPECT_TRUE(client->ProvenRead(marks[0]));
  EXPECT_TRUE(client->ProvenRead(marks[1]));
}


// ---- the hold on our end, and the system's own ends ------------------------------

bool HoldRefused(int) { return false; }

std::atomic<int> LookupsAsked{0};
TSocketEntry LookupCounted(const std::vector<std::uint8_t>& AOwn, const std::vector<std::uint8_t>& APeer) {
  ++LookupsAsked;
  return LookUpSocket(AOwn, APeer);
}

// A peer whose end comes just before ours (after the last look for it) is
// told apart from one that answers ours, with the hold and where the system
// refuses it. With the hold the system's socket diagnosis is never asked:
// the hold keeps such an end in sight by itself. Without it the socket is
// gone at once, and only the TIME-WAIT entry that the end that went first
// leaves tells whose it was.
TEST_F(TcpClientTest, TheTimeWaitEntryIsAskedForOnlyWhereTheHoldCannotBeSet) {
  const int probe = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (probe < 0) GTEST_SKIP() << "this system refuses its socket diagnosis to a program: " << std::strerror(errno);
  close(probe);
  const TSeamSwap lookup(TTcpClient::SocketLookupFunction, LookupCounted);
  for (const bool holdRefused : {false, true}) {
    SCOPED_TRACE(holdRefused ? "the hold refused" : "the hold set");
    const TSeamSwap hold(TTcpClient::HoldFunction, holdRefused ? HoldRefused : TTcpClient::HoldFunction);
    LookupsAsked = 0;
    TOneRecordLink link;
    ASSERT_TRUE(link.Ready) << "no connection took the record";
    auto& [listener, client, fd, mark, ready] = link;
    ASSERT_EQ(listener.ReadExactly(fd, kRecord.size()), kRecord);
    bool placed = false;
    client->BeforeEndingStream = [&](int AHandle) {
      shutdown(fd, SHUT_WR);
      pollfd p{AHandle, POLLRDHUP, 0};
      placed = poll(&p, 1, 10000) == 1;
    };
    client->AfterEndingStream = [&](int AHandle) {
      // Without the hold the peer's acknowledgement of our end leaves the
      // socket gone before it is looked at.
      if (holdRefused) placed = placed && WaitUntil([&] { return StateOf(AHandle) == kClose; });
    };
    client->EndStream(10000);
    client->AwaitClosing();
    ASSERT_TRUE(placed) << "the peer's end could not be placed";
    EXPECT_FALSE(client->ProvenRead(mark));
    EXPECT_TRUE(client->EndedByPeer(mark.Connection));
    EXPECT_EQ(LookupsAsked > 0, holdRefused) << LookupsAsked << " lookups";
  }
}

// The hold sets the connection's user time-out aside while it waits for
// the peer's answer; the connection gets it back before its socket closes,
// so that it ends within it if the peer is gone. The bytes the peer
// acknowledged are counted right after a close it never answered: our end
// still in the send queue is no byte of ours.
TEST_F(TcpClientTest, AnUnansweredCloseKeepsItsAcknowledgedBytesAndItsUserTimeOut) {
  TListener listener;
  auto client = ClientFor(listener.Port);
  client->UserTimeoutMs = 7000;
  const int fd = ConnectAndAccept(*client, listener);
  ASSERT_GE(fd, 0);
  const TTcpMark mark = client->Write(kRecord);
  ASSERT_EQ(listener.ReadExactly(fd, kRecord.size()), kRecord);
  ASSERT_TRUE(WaitUntil([&] { return client->Acknowledged(mark); }));
  unsigned held = 1;
  unsigned atTheClose = 0;
  client->AfterEndingStream = [&](int AHandle) {
    socklen_t length = sizeof held;
    getsockopt(AHandle, IPPROTO_TCP, TCP_USER_TIMEOUT, &held, &length);
  };
  client->OnClosing = [&](int AHandle) {
    socklen_t length = sizeof atTheClose;
    getsockopt(AHandle, IPPROTO_TCP, TCP_USER_TIMEOUT, &atTheClose, &length);
  };
  ASSERT_TRUE(client->EndStream(200));
  client->AwaitClosing();
  EXPECT_EQ(held, 0u) << "the user time-out stayed in force under the hold";
  EXPECT_EQ(atTheClose, 7000u) << "the user time-out was not given back";
  EXPECT_FALSE(client->ProvenRead(mark));
  EXPECT_EQ(client->AcknowledgedBytes(mark.Connection), kRecord.size());
  EXPECT_TRUE(client->Acknowledged(mark));
  close(fd);
}

// A peer that answers nothing more (its computer went off the network) has
// its connection ended by this system's stack once the user time-out runs
// out: that end is not the peer's, and the socket's error says why, whether
// a look or the next write is the first to meet it.
TEST_F(TcpClientTest, AConnectionTheSystemEndsForWantOfAnswersIsNotEndedByThePeer) {
  for (const bool writeMeetsItFirst : {false, true}) {
    SCOPED_TRACE(writeMeetsItFirst ? "a write meets the end first" : "a look meets the end first");
    TListener listener;
    auto client = ClientFor(listener.Port);
    client->UserTimeoutMs = 300;
    const int fd = ConnectAndAccept(*client, listener);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(StopAnswering(fd)) << "the system refuses a filter on the peer's socket";
    const TTcpMark mark = client->Write(kRecord);
    if (writeMeetsItFirst) {
      // The socket's state is read without a look that would take the end.
      ASSERT_TRUE(WaitUntil([&] { return StateOf(client->Handle()) == kClose; })) << "the system kept the connection";
      EXPECT_THROW(client->Write(kRecord), ESocketError);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return !client->Connected(); })) << "the system kept the connection";
    }
    EXPECT_EQ(client->Handle(), -1);
    EXPECT_EQ(client->LostBySystem(mark.Connection), ETIMEDOUT);
    EXPECT_FALSE(client->EndedByPeer(mark.Connection));
    EXPECT_FALSE(client->ProvenRead(mark));
    close(fd);
  }
}

}  // namespace

}  // namespace tcp_client_test
