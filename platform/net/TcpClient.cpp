#include "platform/net/TcpClient.h"

#include "platform/rtl/DiagnosticLog.h"

#include <fcntl.h>
#include <netdb.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <cstddef>
#include <optional>
#include <linux/filter.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using TClock = std::chrono::steady_clock;

int MsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The connection's state as the system tells it, when it tells at least
// the first ANeeded bytes of it.
std::optional<tcp_info> TcpInfo(int fd, std::size_t ANeeded) {
  if (fd < 0) return std::nullopt;
  tcp_info info{};
  socklen_t length = sizeof(info);
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) < 0 || length < ANeeded) return std::nullopt;
  return info;
}

}  // namespace

// Outside the file's anonymous namespace: the lookup below holds one, and a
// type with external linkage should not be built from file-local ones.
struct TAddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using TAddrList = std::unique_ptr<addrinfo, TAddrInfoFree>;

// One name lookup on a thread of its own. The client and the thread share
// it; whoever lets go last frees it, so a client that gave up waiting does
// not have to wait for the resolver to finish.
struct TTcpLookup {
  std::string Host;
  std::string Service;
  std::mutex Lock;
  std::condition_variable Finished;
  bool Done = false;
  int Result = 0;
  int SystemError = 0;
  TAddrList List;
};

namespace {

void RunLookup(const std::shared_ptr<TTcpLookup>& job, TTcpClient::TResolveFunction resolve,
               addrinfo hints) {
  addrinfo* found = nullptr;
  const int rc = resolve(job->Host.c_str(), job->Service.c_str(), &hints, &found);
  const int systemError = errno;
  const std::lock_guard<std::mutex> guard(job->Lock);
  job->Result = rc;
  job->SystemError = systemError;
  job->List.reset(rc == 0 ? found : nullptr);
  job->Done = true;
  job->Finished.notify_all();
}

// Waits for the events on fd; EINTR restarts the wait with the time left.
int PollFor(int fd, short events, TClock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, MsLeft(deadline));
    if (n >= 0) return n == 0 ? 0 : p.revents;
    if (errno != EINTR) return -1;
  }
}

// A non-blocking socket whose connect to one address has begun (or ended
// well at once), or -1 with errno set.
int StartConnectOne(const addrinfo& a) {
  const int fd = socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, a.ai_addr, a.ai_addrlen) == 0 || errno == EINPROGRESS) return fd;
  const int err = errno;
  close(fd);
  errno = err;
  return -1;
}

// The outcome of a connect under way on fd after waiting up to AWaitMs:
// 0 connected, EINPROGRESS still running, else the error.
int ConnectOutcome(int fd, int AWaitMs) {
  pollfd p{fd, POLLOUT, 0};
  const int n = poll(&p, 1, AWaitMs);
  if (n < 0) return errno == EINTR ? EINPROGRESS : errno;
  if (n == 0) return EINPROGRESS;
  int err = 0;
  socklen_t len = sizeof(err);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return errno;
  if (err == 0 && IsConnectedToItself(fd)) return ECONNREFUSED;
  return err;
}

// A numeric address needs no lookup and no thread.
TAddrList NumericAddress(const std::string& host, const std::string& service, const addrinfo& hints) {
  addrinfo numericHints = hints;
  numericHints.ai_flags |= AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), service.c_str(), &numericHints, &found) != 0) return nullptr;
  return TAddrList(found);
}

// The lookup this connect waits for: the pending one while it runs and is
// for the same peer, else a new one on a thread of its own.
std::shared_ptr<TTcpLookup> StartOrJoinLookup(std::shared_ptr<TTcpLookup> pending, const std::string& host,
                                              const std::string& service, const addrinfo& hints) {
  if (pending && pending->Host == host && pending->Service == service) {
    const std::lock_guard<std::mutex> guard(pending->Lock);
    if (!pending->Done) return pending;
  }
  auto job = std::make_shared<TTcpLookup>();
  job->Host = host;
  job->Service = service;
  std::thread(RunLookup, job, TTcpClient::ResolveFunction, hints).detach();
  return job;
}

// True once the lookup has ended (its result may then be read without the
// lock: the thread no longer touches it); waits at most until AUntil.
bool LookupEnded(TTcpLookup& job, TClock::time_point AUntil) {
  std::unique_lock<std::mutex> guard(job.Lock);
  return job.Finished.wait_until(guard, AUntil, [&] { return job.Done; });
}

// The system's numbers of the states a socket passes through at its end;
// its header that names them cannot be included beside the one that
// describes tcp_info.
constexpr std::uint8_t kTimeWait = 6;
constexpr std::uint8_t kClose = 7;
constexpr std::uint8_t kLastAck = 9;
constexpr std::uint8_t kClosing = 11;

std::optional<std::uint8_t> TcpState(int fd) {
  const std::optional<tcp_info> info = TcpInfo(fd, offsetof(tcp_info, tcpi_state) + sizeof(info->tcpi_state));
  if (!info) return std::nullopt;
  return info->tcpi_state;
}

std::vector<std::uint8_t> AddressBytes(const sockaddr_storage& AAddress, socklen_t ALength) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&AAddress);
  return {bytes, bytes + ALength};
}

// The two ends of one address family, port and address, into the identity.
template <class TAddr, class TIp>
void CopyEnds(inet_diag_sockid& AId, const sockaddr_storage& AOwn, const sockaddr_storage& APeer,
              in_port_t TAddr::*APort, TIp TAddr::*AIp) {
  const auto& own = reinterpret_cast<const TAddr&>(AOwn);
  const auto& peer = reinterpret_cast<const TAddr&>(APeer);
  AId.idiag_sport = own.*APort;
  AId.idiag_dport = peer.*APort;
  std::memcpy(AId.idiag_src, &(own.*AIp), sizeof(TIp));
  std::memcpy(AId.idiag_dst, &(peer.*AIp), sizeof(TIp));
}

// The socket identity the system's socket diagnosis looks a connection up
// by; false for an address family it does not cover here.
bool FillDiagId(inet_diag_sockid& AId, const std::vector<std::uint8_t>& AOwn, const std::vector<std::uint8_t>& APeer) {
  if (AOwn.size() < sizeof(sa_family_t) || AOwn.size() != APeer.size() || AOwn.size() > sizeof(sockaddr_storage))
    return false;
  sockaddr_storage own{};
  sockaddr_storage peer{};
  std::memcpy(&own, AOwn.data(), AOwn.size());
  std::memcpy(&peer, APeer.data(), APeer.size());
  if (own.ss_family == AF_INET && AOwn.size() >= sizeof(sockaddr_in)) {
    CopyEnds(AId, own, peer, &sockaddr_in::sin_port, &sockaddr_in::sin_addr);
    return true;
  }
  if (own.ss_family == AF_INET6 && AOwn.size() >= sizeof(sockaddr_in6)) {
    CopyEnds(AId, own, peer, &sockaddr_in6::sin6_port, &sockaddr_in6::sin6_addr);
    return true;
  }
  return false;
}

// The first answer of the system's socket diagnosis on fd, within a short
// bound: the state of the entry found, none for "no such entry", and not
// answered for any other error or none at all.
TSocketEntry DiagAnswer(int fd) {
  alignas(nlmsghdr) char answer[8192];
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 200) <= 0) return {};
  const ssize_t n = recv(fd, answer, sizeof(answer), 0);
  if (n <= 0) return {};
  const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
  if (!NLMSG_OK(h, static_cast<unsigned>(n))) return {};
  if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
    const bool noEntry = static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error == -ENOENT;
    return {noEntry, std::nullopt};
  }
  if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return {};
  return {true, static_cast<const inet_diag_msg*>(NLMSG_DATA(h))->idiag_state};
}

// A system told to keep no TIME-WAIT entries (tcp_max_tw_buckets 0) answers
// "none" for every connection, whichever end went first.
bool TimeWaitEntriesKept() {
  long most = 1;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/tcp_max_tw_buckets", "re")) {
    if (std::fscanf(f, "%ld", &most) != 1) most = 1;
    std::fclose(f);
  }
  return most != 0;
}

// Keeps bare acknowledgements out of fd's socket: a segment gets in only
// when it carries an end (FIN), a reset or data. The filter sees each
// segment from its TCP header on. A filter returns how many bytes to keep.
bool HoldBareAcknowledgements(int fd) {
  constexpr std::uint32_t kFinOrReset = 0x01 | 0x04;
  sock_filter keepOut[] = {
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 13),                 // the flags
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kFinOrReset, 7, 0),  // -> let in
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 12),                 // the header's length in words, high nibble
      BPF_STMT(BPF_ALU | BPF_RSH | BPF_K, 2),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x3C),              // ... in bytes
      BPF_STMT(BPF_MISC | BPF_TAX, 0),
      BPF_STMT(BPF_LD | BPF_W | BPF_LEN, 0),
      BPF_JUMP(BPF_JMP | BPF_JGT | BPF_X, 0, 1, 0),           // data behind the header -> let in
      BPF_STMT(BPF_RET | BPF_K, 0),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(keepOut)), keepOut};
  return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) == 0;
}

// Lets bare acknowledgements in again; false, with the reason logged, when
// the system refuses. A hold left on a closed socket only makes the system
// send our end a few times more before it gives the socket up.
bool ReleaseHold(int fd) {
  const int unused = 0;  // the system reads an option's value even where it means nothing
  if (setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused) == 0) return true;
  LogWarning("TTcpClient: the hold on a connection's end", std::string("cannot be released: ") + std::strerror(errno));
  return false;
}

// The user time-out of fd's socket (0: the system's own rules); false when
// it cannot be read.
bool ReadUserTimeout(int fd, unsigned& AMs) {
  socklen_t length = sizeof AMs;
  return getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &AMs, &length) == 0;
}

void SetUserTimeout(int fd, unsigned AMs) { setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &AMs, sizeof AMs); }

// The socket errors with which this system's stack ends a connection whose
// peer, or the way to it, stopped answering: the peer did not end it.
bool SystemGaveUp(int AError) {
  return AError == ETIMEDOUT || AError == EHOSTUNREACH || AError == ENETUNREACH || AError == EHOSTDOWN ||
         AError == ENETDOWN;
}

// The bytes written and our end have all left for the peer (or the system
// cannot tell): bytes still queued here would wait for acknowledgements.
bool NothingLeftUnsent(int fd) {
  const std::optional<tcp_info> info =
      TcpInfo(fd, offsetof(tcp_info, tcpi_notsent_bytes) + sizeof(info->tcpi_notsent_bytes));
  return !info || info->tcpi_notsent_bytes == 0;
}

}  // namespace

bool TcpPeerTakesNothingMore(std::uint32_t AWindow, std::uint32_t ASegmentsInFlight, std::uint32_t ABytesUnsent) {
  return AWindow == 0 || (ASegmentsInFlight == 0 && ABytesUnsent > 0);
}

bool TcpStateAfterOurEndTellsPeerEndedFirst(std::uint8_t AState, TTimeWaitEntry AOurTimeWait) {
  if (AState == kLastAck || AState == kClosing) return true;
  return AState == kClose && AOurTimeWait == TTimeWaitEntry::None;
}

TSocketEntry LookUpSocket(const std::vector<std::uint8_t>& AOwn, const std::vector<std::uint8_t>& APeer) {
  struct {
    nlmsghdr Header;
    inet_diag_req_v2 Request;
  } ask{};
  if (!FillDiagId(ask.Request.id, AOwn, APeer)) return {};
  ask.Header.nlmsg_len = sizeof(ask);
  ask.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.Header.nlmsg_flags = NLM_F_REQUEST;
  ask.Request.sdiag_family = static_cast<std::uint8_t>(reinterpret_cast<const sockaddr*>(AOwn.data())->sa_family);
  ask.Request.sdiag_protocol = IPPROTO_TCP;
  ask.Request.idiag_states = ~0u;
  ask.Request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ask.Request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return {};
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  TSocketEntry entry;
  if (sendto(fd, &ask, sizeof(ask), 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) ==
      static_cast<ssize_t>(sizeof(ask)))
    entry = DiagAnswer(fd);
  close(fd);
  return entry;
}


bool IsConnectedToItself(int Fd) {
  sockaddr_storage own{};
  sockaddr_storage peer{};
  socklen_t ownLength = sizeof(own);
  socklen_t peerLength = sizeof(peer);
  if (getsockname(Fd, reinterpret_cast<sockaddr*>(&own), &ownLength) < 0) return false;
  if (getpeername(Fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) < 0) return false;
  return ownLength == peerLength && std::memcmp(&own, &peer, ownLength) == 0;
}

// A name is looked up on a thread so that a resolver waiting for an
// unreachable name server cannot hold the caller past the connect bound.
// At most one such lookup runs per client: a lookup the caller gave up
// waiting for is kept in FPendingLookup, and the next connect to the same
// peer waits for it while it has not ended.
struct TTcpClient::TConnectAttempt {
  TClock::time_point Deadline;
  std::shared_ptr<TTcpLookup> Lookup;  // while the name is looked up
  TAddrList List;
  const addrinfo* Next = nullptr;      // the address to try after the current one
  int Fd = -1;                         // the connect under way
  int LastError = ETIMEDOUT;
  ~TConnectAttempt() {
    if (Fd >= 0) close(Fd);
  }
};

TTcpClient::TTcpClient() = default;

TTcpClient::~TTcpClient() {
  Disconnect();
  for (TClosingConnection& c : FClosing) CloseSetAside(c, {});
}

std::string TTcpClient::PeerText() const { return Host + ":" + std::to_string(Port); }

// A connection that failed under a write may carry a record cut short:
// it is reset, so that the peer never reads the cut record.
void TTcpClient::Fail(const std::string& what, int errorCode) { Fail(what, errorCode, {.Reset = true}); }

void TTcpClient::Fail(const std::string& what, int errorCode, TCloseHow AHow) {
  Close(AHow);
  throw ESocketError(what + " " + PeerText() + ": " + std::strerror(errorCode), errorCode);
}

TTcpClient::TResolveFunction TTcpClient::ResolveFunction = getaddrinfo;
TTcpClient::TSocketLookupFunction TTcpClient::SocketLookupFunction = LookUpSocket;
TTcpClient::THoldFunction TTcpClient::HoldFunction = HoldBareAcknowledgements;

void TTcpClient::Connect() {
  BeginConnect();
  while (!ConnectStep(MsLeft(FAttempt->Deadline))) {
  }
}

void TTcpClient::BeginConnect() {
  Disconnect();
  FAttempt = std::make_unique<TConnectAttempt>();
  FAttempt->Deadline = TClock::now() + std::chrono::milliseconds(ConnectTimeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  const std::string service = std::to_string(Port);
  FAttempt->List = NumericAddress(Host, service, hints);
  if (FAttempt->List)
    FAttempt->Next = FAttempt->List.get();
  else
    FAttempt->Lookup = StartOrJoinLookup(std::exchange(FPendingLookup, nullptr), Host, service, hints);
}

bool TTcpClient::ConnectStep(int AWaitMs) {
  if (!FAttempt) throw ESocketError("No connect under way to " + PeerText(), ENOTCONN);
  TConnectAttempt& a = *FAttempt;
  const auto waitEnd = std::min(a.Deadline, TClock::now() + std::chrono::milliseconds(AWaitMs));
  if (a.Lookup && !LookupEnded(*a.Lookup, waitEnd)) {
    if (MsLeft(a.Deadline) > 0) return false;
    FPendingLookup = std::move(a.Lookup);
    FAttempt.reset();
    throw ESocketError("Cannot resolve " + PeerText() + " in time", ETIMEDOUT);
  }
  if (a.Lookup) {
    const std::shared_ptr<TTcpLookup> lookup = std::move(a.Lookup);
    if (lookup->Result != 0) {
      const std::string reason = gai_strerror(lookup->Result);
      const int code = lookup->Result == EAI_SYSTEM ? lookup->SystemError : EHOSTUNREACH;
      FAttempt.reset();
      throw ESocketError("Cannot resolve " + PeerText() + ": " + reason, code);
    }
    a.List = std::move(lookup->List);
    a.Next = a.List.get();
  }
  for (;;) {
    if (a.Fd < 0) {
      if (!a.Next || MsLeft(a.Deadline) == 0) FailConnect(a.LastError);
      a.Fd = StartConnectOne(*a.Next);
      a.Next = a.Next->ai_next;
      if (a.Fd < 0) {
        a.LastError = errno;
        continue;
      }
    }
    const int outcome = ConnectOutcome(a.Fd, MsLeft(waitEnd));
    if (outcome == 0) {
      TakeConnection(std::exchange(a.Fd, -1));
      return true;
    }
    if (outcome == EINPROGRESS) {
      if (MsLeft(a.Deadline) == 0) FailConnect(ETIMEDOUT);
      return false;
    }
    close(std::exchange(a.Fd, -1));
    a.LastError = outcome;
  }
}

void TTcpClient::TakeConnection(int AFd) {
  FAttempt.reset();
  FFd = AFd;
  ++FConnection;
  FWritten = 0;
  FPeerEndedAt.reset();
  FWrittenAtPeerEnd = 0;
  FAnswerLook = {};
  sockaddr_storage own{};
  sockaddr_storage peer{};
  socklen_t ownLength = sizeof(own);
  socklen_t peerLength = sizeof(peer);
  const bool known = getsockname(AFd, reinterpret_cast<sockaddr*>(&own), &ownLength) == 0 &&
                     getpeername(AFd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
  FOwnAddress = known ? AddressBytes(own, ownLength) : std::vector<std::uint8_t>{};
  FPeerAddress = known ? AddressBytes(peer, peerLength) : std::vector<std::uint8_t>{};
  SetLivenessOptions();
}

bool TTcpClient::PeerTakesNothingMore() const {
  const std::optional<tcp_info> info = TcpInfo(FFd, offsetof(tcp_info, tcpi_snd_wnd) + sizeof(info->tcpi_snd_wnd));
  return info && TcpPeerTakesNothingMore(info->tcpi_snd_wnd, info->tcpi_unacked, info->tcpi_notsent_bytes);
}

int TTcpClient::UnansweredProbes() {
  const std::optional<tcp_info> info = TcpInfo(FFd, offsetof(tcp_info, tcpi_probes) + sizeof(info->tcpi_probes));
  return info ? info->tcpi_probes + SentAgainUnanswered() : 0;
}

// Any segment of the peer's answers: it never sends data. A system that
// does not count the peer's segments cannot tell which sends it answered.
int TTcpClient::SentAgainUnanswered() {
  const std::optional<tcp_info> info = TcpInfo(FFd, offsetof(tcp_info, tcpi_segs_in) + sizeof(info->tcpi_segs_in));
  if (!info) return 0;
  if (info->tcpi_segs_in != FAnswerLook.SegmentsIn) FAnswerLook = {info->tcpi_segs_in, info->tcpi_total_retrans};
  return static_cast<int>(info->tcpi_total_retrans - FAnswerLook.SentAgainAnswered);
}

// Without a user time-out the system still ends a connection whose peer
// answers no probe, only much later; the caller ends it sooner.
void TTcpClient::SetPatient(bool APatient) {
  if (FFd < 0) return;
  const unsigned userTimeout = APatient ? 0u : static_cast<unsigned>(UserTimeoutMs);
  setsockopt(FFd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

void TTcpClient::FailConnect(int errorCode) {
  FAttempt.reset();
  Fail("Cannot connect to", errorCode);
}

// Options a system lacks are left at their defaults.
void TTcpClient::SetLivenessOptions() {
  const int on = 1;
  const int interval = 2;
  const int probes = 3;
  const unsigned userTimeout = static_cast<unsigned>(UserTimeoutMs);
  setsockopt(FFd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(FFd, IPPROTO_TCP, TCP_KEEPIDLE, &KeepAliveIdleS, sizeof KeepAliveIdleS);
  setsockopt(FFd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(FFd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  setsockopt(FFd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
  // Each record is sent at once, not held back to be joined with the next.
  setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A peer that closed is told apart from one that reset: only an orderly
// close in answer to ours says that its program read what its stack held.
// A socket error that says the system gave up on the peer (keep-alive, the
// user time-out, an unreachable host) is no end of the peer's.
TTcpClient::TPeerEnd TTcpClient::PeerEnd(int AFd, int* ALostTo) {
  const auto ended = [ALostTo](int AError) {
    if (!SystemGaveUp(AError)) return TPeerEnd::Reset;
    if (ALostTo) *ALostTo = AError;
    return TPeerEnd::Lost;
  };
  pollfd p{AFd, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) <= 0) return TPeerEnd::Open;
  if (p.revents & POLLNVAL) return TPeerEnd::Reset;
  if (p.revents & POLLERR) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(AFd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) error = errno;
    return ended(error);
  }
  // Bytes the peer sent although it is not supposed to are read and
  // dropped, so that a close behind them is still seen.
  char drop[256];
  for (;;) {
    const ssize_t n = recv(AFd, drop, sizeof(drop), MSG_DONTWAIT);
    if (n == 0) return TPeerEnd::Closed;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return TPeerEnd::Open;
    return ended(errno);
  }
}

// The peer's end of its sending leaves the connection open: it may still
// read. Only a reset ends it here.
bool TTcpClient::Connected() {
  if (FFd < 0) return false;
  int lostTo = 0;
  const TPeerEnd end = PeerEnd(FFd, &lostTo);
  if (end == TPeerEnd::Reset || end == TPeerEnd::Lost) {
    CloseAsEnded(end, lostTo);
    return false;
  }
  if (end == TPeerEnd::Closed) NotePeerEnd();
  return true;
}

void TTcpClient::CloseAsEnded(TPeerEnd APeerEnd, int ALostTo) {
  if (APeerEnd == TPeerEnd::Lost) return Close({.LostTo = ALostTo});
  CloseEndedByPeer();
}

void TTcpClient::NotePeerEnd() {
  if (FPeerEndedAt) return;
  FPeerEndedAt = TClock::now();
  FWrittenAtPeerEnd = FWritten;
}

bool TTcpClient::AwaitsAnswerAfterPeerEnd() const {
  return WrittenSincePeerEnd() && AcknowledgedBytes(FConnection) < FWritten;
}

// A connection the peer reset fails the write that meets it; the record
// cut there is gone with the connection, so no reset of ours is needed.
TTcpMark TTcpClient::Write(std::span<const std::uint8_t> Bytes) {
  if (FFd < 0) throw ESocketError("Not connected to " + PeerText(), ENOTCONN);
  if (!Connected()) throw ESocketError("Connection closed by " + PeerText() + ": " + std::strerror(EPIPE), EPIPE);
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(WriteTimeoutMs);
  size_t done = 0;
  while (done < Bytes.size()) {
    const ssize_t n = send(FFd, Bytes.data() + done, Bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      FWritten += static_cast<std::uint64_t>(n);
      continue;
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err == EPIPE || err == ECONNRESET) {
      CloseEndedByPeer();
      throw ESocketError("Connection closed by " + PeerText() + ": " + std::strerror(err), err);
    }
    // The socket's error may say that the system gave the peer up.
    if (err != EAGAIN && err != EWOULDBLOCK)
      Fail("Cannot write to", err, {.Reset = true, .LostTo = SystemGaveUp(err) ? err : 0});
    const int revents = PollFor(FFd, POLLOUT, deadline);
    if (revents == 0) Fail("Write timed out to", ETIMEDOUT);
    if (revents < 0) Fail("Cannot write to", errno);
  }
  return TTcpMark{FConnection, FWritten};
}

// The send queue counts the bytes written but not yet acknowledged (sent or
// not); a socket that cannot tell counts as having had nothing acknowledged.
std::uint64_t TTcpClient::AcknowledgedBytes(std::uint64_t AConnection) const {
  if (FFd >= 0 && AConnection == FConnection) {
    int unacknowledged = 0;
    if (ioctl(FFd, SIOCOUTQ, &unacknowledged) < 0 || unacknowledged < 0) return 0;
    return FWritten - std::min<std::uint64_t>(FWritten, static_cast<std::uint64_t>(unacknowledged));
  }
  const TEnded& ended = FEnded[AConnection % EndedKept];
  return ended.Connection == AConnection ? ended.Acknowledged : 0;
}

bool TTcpClient::Acknowledged(const TTcpMark& AMark) const {
  return AMark.Connection != 0 && AcknowledgedBytes(AMark.Connection) >= AMark.End;
}

// On an open connection nothing is proven: how much a peer may hold unread
// cannot be known here (see the header), so only its close in order proves
// its reads, and that is recorded when the connection ends.
bool TTcpClient::ProvenRead(const TTcpMark& AMark) const {
  if (AMark.Connection == 0 || MayStillBeProven(AMark)) return false;
  const TEnded& ended = FEnded[AMark.Connection % EndedKept];
  return ended.Connection == AMark.Connection && ended.Proven >= AMark.End;
}

bool TTcpClient::MayStillBeProven(const TTcpMark& AMark) const {
  if (StillOpen(AMark)) return true;
  return std::any_of(FClosing.begin(), FClosing.end(),
                     [&](const TClosingConnection& c) { return c.Connection == AMark.Connection; });
}

bool TTcpClient::EndedByPeer(std::uint64_t AConnection) const {
  const TEnded& ended = FEnded[AConnection % EndedKept];
  return AConnection != 0 && ended.Connection == AConnection && ended.ByPeer;
}

int TTcpClient::LostBySystem(std::uint64_t AConnection) const {
  const TEnded& ended = FEnded[AConnection % EndedKept];
  return AConnection != 0 && ended.Connection == AConnection ? ended.LostTo : 0;
}

void TTcpClient::Close(TCloseHow AHow) {
  FAttempt.reset();
  if (FFd < 0) return;
  CloseSocket(std::exchange(FFd, -1), FConnection, FWritten, AHow);
}

// The send queue counts our end of stream too while it is not
// acknowledged: an end acknowledges in turn, after every byte before it,
// so a queue that is not empty once our end went holds it as well.
void TTcpClient::CloseSocket(int AFd, std::uint64_t AConnection, std::uint64_t AWritten, TCloseHow AHow) {
  int queued = 0;
  if (ioctl(AFd, SIOCOUTQ, &queued) < 0 || queued < 0) queued = static_cast<int>(AWritten) + AHow.OurEndSent;
  const auto unacknowledged = static_cast<std::uint64_t>(queued > 0 && AHow.OurEndSent ? queued - 1 : queued);
  const std::uint64_t acknowledged = AWritten - std::min(AWritten, unacknowledged);
  const bool answered = AHow.End == TEndWas::OursAnswered;
  FEnded[AConnection % EndedKept] =
      TEnded{AConnection, acknowledged, answered ? acknowledged : 0, AHow.End == TEndWas::ThePeers, AHow.LostTo};
  if (AHow.Reset) {
    const linger now{1, 0};
    setsockopt(AFd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  }
  if (OnClosing) OnClosing(AFd);
  close(AFd);
}

void TTcpClient::Disconnect() { Close({}); }

// The end of our stream comes behind every byte written, so a peer that
// answers it with its own close in order has read them all. A peer whose
// end had come already proves nothing: it is looked for before ours goes.
// Bytes not yet sent would wait behind acknowledgements that the hold on
// our end keeps out, so our end waits for them to leave first.
bool TTcpClient::EndStream(int AWaitMs) {
  FAttempt.reset();
  if (FFd < 0) return false;
  if (!Connected() || PeerEnded()) {
    CloseEndedByPeer();
    return false;
  }
  FClosing.push_back({std::exchange(FFd, -1), FConnection, FWritten,
                      TClock::now() + std::chrono::milliseconds(std::max(AWaitMs, 0)), FOwnAddress, FPeerAddress});
  if (!NothingLeftUnsent(FClosing.back().Fd) || EndOurStream(FClosing.back())) return true;
  FClosing.pop_back();
  return false;
}

// The hold goes on before our end, so that a peer's end in the instant
// after the last look still shows. Without it, the socket diagnosis is
// asked about the connection while it is open: one that cannot find it
// (refused, or missing from this system) cannot tell an absent TIME-WAIT
// entry either. The caller judges when the connection is settled, not the
// system: while the hold lasts, the user time-out is set aside, since it
// would end a connection whose acknowledgement is held.
bool TTcpClient::EndOurStream(TClosingConnection& AConnection) {
  const int fd = AConnection.Fd;
  int lostTo = 0;
  if (const TPeerEnd end = PeerEnd(fd, &lostTo); end != TPeerEnd::Open) {
    CloseSetAside(AConnection, {.End = end == TPeerEnd::Lost ? TEndWas::OursUnanswered : TEndWas::ThePeers,
                                .LostTo = lostTo});
    return false;
  }
  AConnection.Held = HoldFunction(fd);
  if (AConnection.Held && ReadUserTimeout(fd, AConnection.UserTimeoutBeforeHold)) SetUserTimeout(fd, 0);
  bool lookupAnswers = !AConnection.Held && LookupFinds(AConnection);
  if (BeforeEndingStream) BeforeEndingStream(fd);
  // A connection reset meanwhile can no longer be ended in order.
  if (shutdown(fd, SHUT_WR) < 0) {
    CloseSetAside(AConnection, {.End = TEndWas::ThePeers});
    return false;
  }
  AConnection.Ended = true;
  if (AfterEndingStream) AfterEndingStream(fd);
  // An end that cannot leave (the peer offers no window) would wait for
  // an acknowledgement the hold keeps out; it has not reached the peer, so
  // the diagnosis still finds the connection.
  if (AConnection.Held && !NothingLeftUnsent(fd)) {
    LetGoOfHold(AConnection);
    lookupAnswers = !AConnection.Held && LookupFinds(AConnection);
  }
  if (!PeerEndCameBeforeOurs(AConnection, lookupAnswers)) return true;
  CloseSetAside(AConnection, {.End = TEndWas::ThePeers});
  return false;
}

bool TTcpClient::LookupFinds(const TClosingConnection& AConnection) {
  const TSocketEntry open = SocketLookupFunction(AConnection.OwnAddress, AConnection.PeerAddress);
  return open.Answered && open.State.has_value();
}

// A release the system refuses leaves the hold in force, but the user
// time-out comes back all the same: the connection then ends within it.
void TTcpClient::LetGoOfHold(TClosingConnection& AConnection) {
  if (!AConnection.Held) return;
  AConnection.Held = !ReleaseHold(AConnection.Fd);
  SetUserTimeout(AConnection.Fd, AConnection.UserTimeoutBeforeHold);
}

// A socket whose state cannot be read proves nothing; a reset leaves the
// socket gone as an answer does. Held, a peer's end that came first or
// crossed ours keeps the socket waiting, so a socket gone was answered and
// no TIME-WAIT entry need be asked for.
bool TTcpClient::PeerEndCameBeforeOurs(const TClosingConnection& AConnection, bool ALookupAnswers) const {
  const std::optional<std::uint8_t> state = TcpState(AConnection.Fd);
  if (!state) return true;
  if (*state != kClose) return TcpStateAfterOurEndTellsPeerEndedFirst(*state, TTimeWaitEntry::Unknown);
  if (PeerEnd(AConnection.Fd) == TPeerEnd::Reset) return true;
  if (AConnection.Held) return false;
  return TcpStateAfterOurEndTellsPeerEndedFirst(*state, OurTimeWaitEntry(AConnection, ALookupAnswers));
}

TTimeWaitEntry TTcpClient::OurTimeWaitEntry(const TClosingConnection& AConnection, bool ALookupAnswers) const {
  if (!ALookupAnswers || !TimeWaitEntriesKept()) return TTimeWaitEntry::Unknown;
  const TSocketEntry entry = SocketLookupFunction(AConnection.OwnAddress, AConnection.PeerAddress);
  if (!entry.Answered) return TTimeWaitEntry::Unknown;
  return entry.State == kTimeWait ? TTimeWaitEntry::Held : TTimeWaitEntry::None;
}

// Held, a socket gone after the peer's end was answered, since a crossing
// stays closing until a look sees it; not held, only a crossing that a
// look lands in shows.
TTcpClient::TEndWas TTcpClient::SettledEnd(const TClosingConnection& AConnection, TPeerEnd APeerEnd) const {
  if (APeerEnd == TPeerEnd::Open || APeerEnd == TPeerEnd::Lost) return TEndWas::OursUnanswered;
  if (APeerEnd == TPeerEnd::Reset || !AConnection.Ended) return TEndWas::ThePeers;
  const std::optional<std::uint8_t> state = TcpState(AConnection.Fd);
  const bool answered = state && (AConnection.Held ? *state == kClose : *state != kClosing);
  return answered ? TEndWas::OursAnswered : TEndWas::ThePeers;
}

// A connection whose end still waits for its bytes to leave sends it once
// they have, unless the peer ended it meanwhile.
bool TTcpClient::SettleClosing() {
  std::erase_if(FClosing, [this](TClosingConnection& c) {
    if (!c.Ended && TClock::now() < c.Until && PeerEnd(c.Fd) == TPeerEnd::Open) {
      if (!NothingLeftUnsent(c.Fd)) return false;
      if (!EndOurStream(c)) return true;
    }
    int lostTo = 0;
    const TPeerEnd end = PeerEnd(c.Fd, &lostTo);
    if (end == TPeerEnd::Open && TClock::now() < c.Until) return false;
    CloseSetAside(c, {.End = SettledEnd(c, end), .LostTo = lostTo});
    return true;
  });
  return Closing();
}

// The hold goes before the socket does, so that what the system still does
// for it after the close runs its ordinary course, within the user
// time-out the connection had.
void TTcpClient::CloseSetAside(TClosingConnection& AConnection, TCloseHow AHow) {
  LetGoOfHold(AConnection);
  AHow.OurEndSent = AConnection.Ended;
  CloseSocket(AConnection.Fd, AConnection.Connection, AConnection.Written, AHow);
}

// A connection whose end has not gone yet waits for bytes to leave, which
// no event of the socket tells: it is looked at again shortly.
void TTcpClient::AwaitClosing() {
  constexpr auto kLookAgain = std::chrono::milliseconds(5);
  while (SettleClosing()) {
    const TClosingConnection& first = FClosing.front();
    if (first.Ended)
      PollFor(first.Fd, POLLIN | POLLRDHUP, first.Until);
    else
      PollFor(first.Fd, 0, std::min(first.Until, TClock::now() + kLookAgain));
  }
}

bool TTcpClient::CloseInOrder(int AWaitMs) {
  if (!EndStream(AWaitMs)) return false;
  const std::uint64_t connection = FClosing.back().Connection;
  AwaitClosing();
  const TEnded& ended = FEnded[connection % EndedKept];
  return ended.Connection == connection && ended.Proven == ended.Acknowledged;
}

void TTcpClient::Abort() { Close({.Reset = true}); }
