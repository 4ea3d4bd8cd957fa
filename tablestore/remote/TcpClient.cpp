// POSIX sockets with poll-bounded waits for the remote link.
#include "tablestore/remote/TcpClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

// Connects a non-blocking TCP socket and moves whole buffers over it, with the poll waits bounded
// by a deadline. Opening walks the resolved addresses and keeps the first socket that connects;
// the read and write loops try the system call first and turn to poll when it would block. A
// deadline is a fixed point in time, so repeated waits within one transfer share one budget. A
// descriptor of -1 means closed, and transfers then return Closed.
int MillisecondsUntil(TVersoTcpClient::TClock::time_point Deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      Deadline - TVersoTcpClient::TClock::now());
  // Zero makes poll check once and return, so a socket that is already ready is still noticed
  // after the deadline.
  if (left.count() <= 0) return 0;
  return left.count() > 1000000 ? 1000000 : static_cast<int>(left.count());
}

struct TAddrInfoFree {
  void operator()(addrinfo* Info) const { freeaddrinfo(Info); }
};

}  // namespace

TVersoTcpClient::~TVersoTcpClient() { Close(); }

void TVersoTcpClient::Close() noexcept {
  if (FSocket < 0) return;
  ::close(FSocket);
  FSocket = -1;
}

// ConnectTimeoutMs applies to each address in turn, so two silent addresses at 2000 ms can take
// about 4000 ms. When none connects, ErrorNumber keeps the error of the last one tried.
bool TVersoTcpClient::Open(const std::string& Host, const std::string& Service,
                           int ConnectTimeoutMs, int& ErrorNumber) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(Host.c_str(), Service.c_str(), &hints, &found);
  if (rc != 0) {
    ErrorNumber = -rc;
    return false;
  }
  std::unique_ptr<addrinfo, TAddrInfoFree> list(found);
  ErrorNumber = 0;
  for (addrinfo* each = found; each != nullptr; each = each->ai_next)
    if (ConnectOne(each, ConnectTimeoutMs, ErrorNumber)) return true;
  return false;
}

bool TVersoTcpClient::ConnectOne(const void* AddressInfo, int ConnectTimeoutMs,
                                 int& ErrorNumber) {
  const auto* info = static_cast<const addrinfo*>(AddressInfo);
  FSocket = ::socket(info->ai_family, info->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                     info->ai_protocol);
  if (FSocket < 0) {
    ErrorNumber = errno;
    return false;
  }
  const int one = 1;
  ::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(FSocket, info->ai_addr, info->ai_addrlen) == 0) return true;
  // A non-blocking connect normally reports EINPROGRESS. Writability says the attempt is over, not
  // that it succeeded, so SO_ERROR is read for the outcome.
  if (errno == EINPROGRESS &&
      WaitFor(POLLOUT, TClock::now() + std::chrono::milliseconds(ConnectTimeoutMs)) ==
          TWaitResult::Done) {
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error == 0) return true;
    ErrorNumber = error;
  } else {
    // errno has to be read before Close, which may overwrite it.
    ErrorNumber = errno == EINPROGRESS ? ETIMEDOUT : errno;
  }
  Close();
  return false;
}

// Done means poll reported something, which includes an error or hang-up; the call that follows
// finds out which. The remaining time is recomputed after EINTR, so signals do not extend the
// wait.
TVersoTcpClient::TWaitResult TVersoTcpClient::WaitFor(short Events,
                                                      TClock::time_point Deadline) {
  for (;;) {
    pollfd entry{FSocket, Events, 0};
    const int rc = ::poll(&entry, 1, MillisecondsUntil(Deadline));
    if (rc > 0) return TWaitResult::Done;
    if (rc == 0) return TWaitResult::TimedOut;
    if (errno == EINTR) continue;
    FLastError = errno;
    return TWaitResult::Failed;
  }
}

TVersoTcpClient::TWaitResult TVersoTcpClient::WriteAll(const std::uint8_t* Data,
                                                       std::size_t Size,
                                                       TClock::time_point Deadline) {
  if (FSocket < 0) return TWaitResult::Closed;
  std::size_t done = 0;
  while (done < Size) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that could
    // end the process.
    const ssize_t sent = ::send(FSocket, Data + done, Size - done, MSG_NOSIGNAL);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const TWaitResult waited = WaitFor(POLLOUT, Deadline);
      if (waited != TWaitResult::Done) return waited;
      continue;
    }
    FLastError = errno;
    return TWaitResult::Failed;
  }
  return TWaitResult::Done;
}

TVersoTcpClient::TWaitResult TVersoTcpClient::WaitReadable(TClock::time_point Deadline) {
  if (FSocket < 0) return TWaitResult::Closed;
  return WaitFor(POLLIN, Deadline);
}

// If 5 of 8 bytes arrive and the peer then closes, the result is Closed with *Done at 5. On a
// client that is not open, it returns before touching *Done.
TVersoTcpClient::TWaitResult TVersoTcpClient::ReadExact(std::uint8_t* Data, std::size_t Size,
                                                        TClock::time_point Deadline,
                                                        std::size_t* Done) {
  if (FSocket < 0) return TWaitResult::Closed;
  std::size_t local = 0;
  std::size_t& done = Done != nullptr ? *Done : local;
  done = 0;
  while (done < Size) {
    const ssize_t got = ::recv(FSocket, Data + done, Size - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) return TWaitResult::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const TWaitResult waited = WaitFor(POLLIN, Deadline);
      if (waited != TWaitResult::Done) return waited;
      continue;
    }
    FLastError = errno;
    return TWaitResult::Failed;
  }
  return TWaitResult::Done;
}
