#include "platform/net/TcpClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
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

// A non-blocking socket connected to one address, or -1 with errno set.
int ConnectOne(const addrinfo& a, TClock::time_point deadline) {
  const int fd = socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol);
  if (fd < 0) return -1;
  int err = 0;
  if (connect(fd, a.ai_addr, a.ai_addrlen) < 0) {
    err = errno;
    if (err == EINPROGRESS) {
      const int revents = PollFor(fd, POLLOUT, deadline);
      socklen_t len = sizeof(err);
      if (revents == 0)
        err = ETIMEDOUT;
      else if (revents < 0)
        err = errno;
      else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
        err = errno;
    }
  }
  if (err == 0 && IsConnectedToItself(fd)) err = ECONNREFUSED;
  if (err == 0) return fd;
  close(fd);
  errno = err;
  return -1;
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

// A name is looked up on a thread so that a resolver waiting for an
// unreachable name server cannot hold the caller past the connect bound.
// At most one such lookup runs per client: a lookup the caller gave up
// waiting for is kept in pending, and the next connect to the same peer
// waits for it while it has not ended.
TAddrList Resolve(const std::string& host, std::uint16_t port, const addrinfo& hints, TClock::time_point deadline,
                  const std::string& peerText, std::shared_ptr<TTcpLookup>& pending) {
  const std::string service = std::to_string(port);
  if (TAddrList numeric = NumericAddress(host, service, hints)) return numeric;
  const auto job = StartOrJoinLookup(std::exchange(pending, nullptr), host, service, hints);
  std::unique_lock<std::mutex> guard(job->Lock);
  if (!job->Finished.wait_until(guard, deadline, [&] { return job->Done; })) {
    pending = job;
    throw ESocketError("Cannot resolve " + peerText + " in time", ETIMEDOUT);
  }
  if (job->Result != 0)
    throw ESocketError("Cannot resolve " + peerText + ": " + gai_strerror(job->Result),
                       job->Result == EAI_SYSTEM ? job->SystemError : EHOSTUNREACH);
  return std::move(job->List);
}

}  // namespace

bool IsConnectedToItself(int Fd) {
  sockaddr_storage own{};
  sockaddr_storage peer{};
  socklen_t ownLength = sizeof(own);
  socklen_t peerLength = sizeof(peer);
  if (getsockname(Fd, reinterpret_cast<sockaddr*>(&own), &ownLength) < 0) return false;
  if (getpeername(Fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) < 0) return false;
  return ownLength == peerLength && std::memcmp(&own, &peer, ownLength) == 0;
}

TTcpClient::~TTcpClient() { Disconnect(); }

std::string TTcpClient::PeerText() const { return Host + ":" + std::to_string(Port); }

void TTcpClient::Fail(const std::string& what, int errorCode) {
  Disconnect();
  throw ESocketError(what + " " + PeerText() + ": " + std::strerror(errorCode), errorCode);
}

TTcpClient::TResolveFunction TTcpClient::ResolveFunction = getaddrinfo;

void TTcpClient::Connect() {
  Disconnect();
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(ConnectTimeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  const TAddrList list = Resolve(Host, Port, hints, deadline, PeerText(), FPendingLookup);
  int lastError = ETIMEDOUT;
  for (const addrinfo* a = list.get(); a && MsLeft(deadline) > 0; a = a->ai_next) {
    FFd = ConnectOne(*a, deadline);
    if (FFd >= 0) {
      ++FConnection;
      FWritten = 0;
      SetLivenessOptions();
      return;
    }
    lastError = errno;
  }
  Fail("Cannot connect to", lastError);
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

bool TTcpClient::PeerClosed() const {
  pollfd p{FFd, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return true;
  // The peer sent bytes although it is not supposed to; they are read and
  // dropped so that a later close behind them is still seen.
  char drop[256];
  for (;;) {
    const ssize_t n = recv(FFd, drop, sizeof(drop), MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  }
}

bool TTcpClient::Connected() {
  if (FFd < 0) return false;
  if (!PeerClosed()) return true;
  Disconnect();
  return false;
}

TTcpMark TTcpClient::Write(std::span<const std::uint8_t> Bytes) {
  if (FFd < 0) throw ESocketError("Not connected to " + PeerText(), ENOTCONN);
  if (PeerClosed()) Fail("Connection closed by", EPIPE);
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
    if (err != EAGAIN && err != EWOULDBLOCK) Fail("Cannot write to", err);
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

void TTcpClient::Disconnect() {
  if (FFd < 0) return;
  FEnded[FConnection % EndedKept] = TEnded{FConnection, AcknowledgedBytes(FConnection)};
  close(FFd);
  FFd = -1;
}
