#include "tests/support/PunchReceiver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/rtl/Exceptions.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("punch receiver: " + what + ": " + std::strerror(errno));
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

TReservedPort::TReservedPort() {
  FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FFd < 0) Fail("socket");
  const int on = 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (setsockopt(FFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) < 0 ||
      bind(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0 ||
      getsockname(FFd, reinterpret_cast<sockaddr*>(&addr), &len) < 0) {
    const int err = errno;
    close(FFd);
    errno = err;
    Fail("reserving a port on 127.0.0.1");
  }
  FPort = ntohs(addr.sin_port);
}

TReservedPort::~TReservedPort() { close(FFd); }

TPunchReceiver::TPunchReceiver() : TPunchReceiver(TPunchReceiverOptions{}) {}

TPunchReceiver::TPunchReceiver(const TPunchReceiverOptions& AOptions) : FOptions(AOptions) {
  FListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListenFd < 0) Fail("socket");
  const int on = 1;
  if (setsockopt(FListenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) < 0) {
    const int err = errno;
    close(FListenFd);
    errno = err;
    Fail("SO_REUSEADDR");
  }
  if (FOptions.NeverRead || FOptions.SmallBuffers) {
    const int small = 2048;  // taken over by accepted connections
    setsockopt(FListenFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(FOptions.Port);
  socklen_t len = sizeof(addr);
  if (inet_pton(AF_INET, FOptions.Address.c_str(), &addr.sin_addr) != 1) {
    close(FListenFd);
    errno = EINVAL;
    Fail("the address " + FOptions.Address);
  }
  if (bind(FListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0 || listen(FListenFd, 16) < 0 ||
      getsockname(FListenFd, reinterpret_cast<sockaddr*>(&addr), &len) < 0) {
    const int err = errno;
    close(FListenFd);
    errno = err;
    Fail("bind " + FOptions.Address + ":" + std::to_string(FOptions.Port));
  }
  FPort = ntohs(addr.sin_port);
  SetNonBlocking(FListenFd);
  if (pipe2(FWakeFds, O_CLOEXEC | O_NONBLOCK) < 0) {
    close(FListenFd);
    Fail("pipe");
  }
  FThread = std::thread([this] { Run(); });
}

TPunchReceiver::~TPunchReceiver() { Stop(); }

void TPunchReceiver::Stop() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (FStopping) return;
    FStopping = true;
  }
  Wake();
  if (FThread.joinable()) FThread.join();
  for (int fd : {FListenFd, FWakeFds[0], FWakeFds[1]})
    if (fd >= 0) close(fd);
  FListenFd = FWakeFds[0] = FWakeFds[1] = -1;
  FChanged.notify_all();
}

void TPunchReceiver::StopAfterDraining(std::chrono::milliseconds AGrace) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (FStopping) return;
    FEndRequested = true;
  }
  Wake();
  std::this_thread::sleep_for(AGrace);
  // What arrived by now is read before the connections go, however long
  // the thread took to come round on a busy machine.
  DropConnections();
  Stop();
}

// Thread side: connections still waiting in the backlog are taken first
// (closing the listener would reset them, records and all), then the
// listener goes and each connection gets the end of the stream; they stay
// open for reading until Stop.
void TPunchReceiver::EndStreams() {
  if (FListenFd >= 0) Accept();
  if (FListenFd >= 0) close(FListenFd);
  FListenFd = -1;
  for (const TConnection& c : FConnections) shutdown(c.Fd, SHUT_WR);
}

void TPunchReceiver::Wake() {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(FWakeFds[1], &byte, 1);
}

// However long a busy machine keeps the thread from its next round: the
// caller relies on the change being in force. A thread that ended on an
// error never acts on it, which the caller is told.
void TPunchReceiver::AskThread(const std::function<void()>& AChange, const std::function<bool()>& ADone) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    AChange();
  }
  Wake();
  std::unique_lock<std::mutex> lock(FLock);
  FChanged.wait(lock, [&] { return ADone() || FStopping || FThreadEnded; });
  if (!ADone() && !FStopping) {
    errno = FThreadError;
    Fail("the receiver's thread has ended");
  }
}

void TPunchReceiver::DropConnections() {
  AskThread([this] { FDropRequested = true; }, [this] { return !FDropRequested; });
}

void TPunchReceiver::StopAnswering() {
  AskThread([this] { FDeafRequested = true; }, [this] { return !FDeafRequested; });
  std::lock_guard<std::mutex> guard(FLock);
  if (FDeafError != 0) {
    errno = FDeafError;
    Fail("dropping incoming packets");
  }
}

// The thread takes the test's requests at the start of a round and acts on
// them before it waits for the sockets again; the callers wait for that.
bool TPunchReceiver::TakeRequests(bool& APaused, bool& ADrop, bool& AEnd, bool& ADeaf, bool& ATake) {
  std::lock_guard<std::mutex> guard(FLock);
  if (FStopping) return false;
  APaused = FPaused;
  ADrop = FDropRequested;
  AEnd = std::exchange(FEndRequested, false);
  ADeaf = FDeafRequested;
  ATake = FTakeRequested;
  return true;
}

void TPunchReceiver::Run() {
  bool paused = false, drop = false, end = false, deaf = false, take = false;
  while (TakeRequests(paused, drop, end, deaf, take)) {
    const bool reads = !FOptions.NeverRead && !paused;
    if (end) EndStreams();
    if (drop) CloseAll(reads);
    if (deaf) DropIncoming();
    if (take && reads) ReadArrived();
    {
      std::lock_guard<std::mutex> guard(FLock);
      FPausedInForce = paused;
      if (drop) FDropRequested = false;
      if (deaf) FDeafRequested = false;
      if (take) FTakeRequested = false;
      std::erase_if(FConnections, [](const TConnection& c) { return c.Fd < 0; });
      FChanged.notify_all();
    }
    std::vector<pollfd> fds{{FListenFd, POLLIN, 0}, {FWakeFds[0], POLLIN, 0}};
    if (reads)
      for (const TConnection& c : FConnections) fds.push_back({c.AtEnd ? -1 : c.Fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), reads ? PollTimeoutMs() : -1) < 0 && errno != EINTR) {
      EndThread(errno);
      break;
    }
    if (fds[1].revents) {
      char drain[64];
      while (read(FWakeFds[0], drain, sizeof(drain)) > 0) {
      }
    }
    if (FListenFd >= 0 && (fds[0].revents & POLLIN)) Accept();
    // Connections accepted just now lie behind those polled.
    for (size_t i = 2; i < fds.size(); ++i) {
      TConnection& c = FConnections[i - 2];
      std::vector<TReceivedPunch> got;
      if (fds[i].revents && !ReadFrom(c, got)) CloseConnection(c);
      Publish(got);
    }
    if (reads) CloseIdleConnections();
  }
  for (TConnection& c : FConnections) CloseConnection(c);
}

int TPunchReceiver::PollTimeoutMs() const {
  if (FOptions.IdleCloseMs <= 0) return -1;
  const auto now = std::chrono::steady_clock::now();
  int timeout = -1;
  for (const TConnection& c : FConnections) {
    if (c.Fd < 0) continue;
    const auto due = c.LastRecordAt + std::chrono::milliseconds(FOptions.IdleCloseMs);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
    const int wait = static_cast<int>(std::max<long long>(0, left));
    timeout = timeout < 0 ? wait : std::min(timeout, wait);
  }
  return timeout;
}

// The connections were read just before, so nothing that arrived is left
// unread: the close is in order.
void TPunchReceiver::CloseIdleConnections() {
  if (FOptions.IdleCloseMs <= 0) return;
  const auto now = std::chrono::steady_clock::now();
  for (TConnection& c : FConnections)
    if (c.Fd >= 0 && now - c.LastRecordAt >= std::chrono::milliseconds(FOptions.IdleCloseMs)) CloseConnection(c);
}

void TPunchReceiver::EndThread(int AError) {
  std::lock_guard<std::mutex> guard(FLock);
  FThreadEnded = true;
  FThreadError = AError;
  FChanged.notify_all();
}

// A receiving program that reads takes what has arrived before it closes,
// so that its close is in order; connections still in the backlog would
// be reset with the listener's next close, so they are taken first.
void TPunchReceiver::CloseAll(bool AReadFirst) {
  if (AReadFirst && FListenFd >= 0) Accept();
  for (TConnection& c : FConnections) {
    std::vector<TReceivedPunch> got;
    if (AReadFirst) ReadFrom(c, got);
    Publish(got);
    CloseConnection(c);
  }
}

// A socket filter sees a segment from its TCP header on and runs before
// TCP does: one that returns 0 for it discards it unseen, so nothing is
// acknowledged. Resets alone pass (byte 13 holds the flags, 0x04 the reset
// bit), so that the test still learns how the sender ended the connection.
void TPunchReceiver::DropIncoming() {
  sock_filter dropAllButResets[] = {
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 13),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x04, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  const sock_fprog program{4, dropAllButResets};
  for (const TConnection& c : FConnections) {
    if (c.Fd < 0 || setsockopt(c.Fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) == 0) continue;
    std::lock_guard<std::mutex> guard(FLock);
    FDeafError = errno;
  }
}

void TPunchReceiver::PauseReading() {
  AskThread([this] { FPaused = true; }, [this] { return FPausedInForce; });
}

void TPunchReceiver::TakeWhatArrived() {
  AskThread([this] { FTakeRequested = true; }, [this] { return !FTakeRequested; });
}

// As a round of reading does it, but also on the connections accepted
// just now.
void TPunchReceiver::ReadArrived() {
  if (FListenFd >= 0) Accept();
  for (TConnection& c : FConnections) {
    if (c.Fd < 0 || c.AtEnd) continue;
    std::vector<TReceivedPunch> got;
    if (!ReadFrom(c, got)) CloseConnection(c);
    Publish(got);
  }
}

void TPunchReceiver::ResumeReading() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FPaused = false;
  }
  Wake();
}

int TPunchReceiver::ReceiveBufferBytes() const {
  int bytes = 0;
  socklen_t length = sizeof(bytes);
  if (getsockopt(FListenFd, SOL_SOCKET, SO_RCVBUF, &bytes, &length) < 0) Fail("SO_RCVBUF");
  return bytes;
}

size_t TPunchReceiver::UnreadBytes() {
  std::lock_guard<std::mutex> guard(FLock);
  size_t total = 0;
  for (const TConnection& c : FConnections) {
    int n = 0;
    if (c.Fd >= 0 && ioctl(c.Fd, FIONREAD, &n) == 0 && n > 0) total += static_cast<size_t>(n);
  }
  return total;
}

void TPunchReceiver::Accept() {
  for (;;) {
    const int fd = accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (FOptions.HalfCloseAtAccept) shutdown(fd, SHUT_WR);
    std::lock_guard<std::mutex> guard(FLock);
    FConnections.push_back({fd, ++FAccepted, {}});
    FChanged.notify_all();
  }
}

bool TPunchReceiver::ReadFrom(TConnection& c, std::vector<TReceivedPunch>& AGot) {
  uint8_t buf[4096];
  const size_t before = AGot.size();
  for (;;) {
    // One record exactly, or up to the record after which it resets,
    // leaving whatever follows it unread.
    size_t want = sizeof(buf);
    if (FOptions.ReadOneRecordAndClose) want = OnlineStempelRecSize - c.Pending.size();
    if (FOptions.ResetAfterRecords > 0)
      want = std::min(want, static_cast<size_t>(FOptions.ResetAfterRecords - c.Records) * OnlineStempelRecSize -
                                c.Pending.size());
    const ssize_t n = read(c.Fd, buf, want);
    if (n > 0) {
      c.Pending.insert(c.Pending.end(), buf, buf + n);
      TakeRecords(c, AGot);
      if ((FOptions.CloseAfterEachRecord || FOptions.ReadOneRecordAndClose) && AGot.size() > before) return false;
      if (FOptions.ResetAfterRecords > 0 && c.Records >= FOptions.ResetAfterRecords) {
        const linger reset{1, 0};
        setsockopt(c.Fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        return false;
      }
      if (c.AtEnd) return true;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ECONNRESET) {
      std::lock_guard<std::mutex> guard(FLock);
      ++FResetConnections;
      FChanged.notify_all();
    }
    if (n == 0 && FOptions.NeverCloses) {
      c.AtEnd = true;
      return true;
    }
    return false;  // closed by the peer or broken
  }
}

void TPunchReceiver::TakeRecords(TConnection& c, std::vector<TReceivedPunch>& AGot) {
  size_t used = 0;
  for (; c.Pending.size() - used >= OnlineStempelRecSize; used += OnlineStempelRecSize) {
    TReceivedPunch punch;
    punch.Connection = c.Nr;
    std::copy_n(c.Pending.begin() + static_cast<long>(used), OnlineStempelRecSize, punch.Scrambled.begin());
    TOnlineStempelBytes plain = punch.Scrambled;
    UnscrambleOnlineRecord(plain.data(), static_cast<int32_t>(plain.size()));
    try {
      punch.Record = TOnlineStempelRec::Decode(plain);
      AGot.push_back(std::move(punch));
      c.LastRecordAt = std::chrono::steady_clock::now();
      if (++c.Records == FOptions.HalfCloseAfterRecords) {
        shutdown(c.Fd, SHUT_WR);
        c.AtEnd = FOptions.HangAfterHalfClose;
      }
    } catch (const EConvertError&) {
      // Counted for the test, which asks BadRecords(): a record that does not
      // decode is what such a test looks for.
      std::lock_guard<std::mutex> guard(FLock);
      ++FBadRecords;
      FChanged.notify_all();
    }
  }
  c.Pending.erase(c.Pending.begin(), c.Pending.begin() + static_cast<long>(used));
}

void TPunchReceiver::Publish(std::vector<TReceivedPunch>& AGot) {
  if (AGot.empty()) return;
  std::lock_guard<std::mutex> guard(FLock);
  for (TReceivedPunch& punch : AGot) FPunches.push_back(std::move(punch));
  FChanged.notify_all();
}

// A receiver that resets its connections after a number of records resets
// them when it stops too: a close in order would leave the road writing its
// next row on the half-closed connection of a receiver that is gone.
void TPunchReceiver::CloseConnection(TConnection& c) {
  if (c.Fd < 0) return;
  if (FOptions.ResetAfterRecords > 0) {
    const linger reset{1, 0};
    setsockopt(c.Fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
  }
  close(c.Fd);
  c.Fd = -1;
  if (!c.Pending.empty()) {
    std::lock_guard<std::mutex> guard(FLock);
    ++FTruncatedRecords;
    FChanged.notify_all();
  }
  c.Pending.clear();
}

std::optional<TReceivedPunch> TPunchReceiver::WaitPunch(std::chrono::milliseconds ATimeout) {
  std::unique_lock<std::mutex> lock(FLock);
  if (!FChanged.wait_for(lock, ATimeout, [this] { return !FPunches.empty() || FStopping; }) ||
      FPunches.empty())
    return std::nullopt;
  TReceivedPunch punch = std::move(FPunches.front());
  FPunches.pop_front();
  return punch;
}

std::vector<TReceivedPunch> TPunchReceiver::WaitPunches(size_t ACount, std::chrono::milliseconds ATimeout) {
  std::unique_lock<std::mutex> lock(FLock);
  FChanged.wait_for(lock, ATimeout, [&] { return FPunches.size() >= ACount || FStopping; });
  std::vector<TReceivedPunch> punches;
  while (!FPunches.empty() && punches.size() < ACount) {
    punches.push_back(std::move(FPunches.front()));
    FPunches.pop_front();
  }
  return punches;
}

bool TPunchReceiver::WaitConnections(int AConnections, std::chrono::milliseconds ATimeout) {
  std::unique_lock<std::mutex> lock(FLock);
  return FChanged.wait_for(lock, ATimeout, [&] { return FAccepted >= AConnections; });
}

size_t TPunchReceiver::PendingCount() {
  std::lock_guard<std::mutex> guard(FLock);
  return FPunches.size();
}

int TPunchReceiver::Connections() {
  std::lock_guard<std::mutex> guard(FLock);
  return FAccepted;
}

int TPunchReceiver::BadRecords() {
  std::lock_guard<std::mutex> guard(FLock);
  return FBadRecords;
}

int TPunchReceiver::TruncatedRecords() {
  std::lock_guard<std::mutex> guard(FLock);
  return FTruncatedRecords;
}

int TPunchReceiver::ResetConnections() {
  std::lock_guard<std::mutex> guard(FLock);
  return FResetConnections;
}
