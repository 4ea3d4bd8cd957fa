/*
 * Runs a serial line with a background reader and a byte queue. Open locks and configures the
 * device, then starts a thread that moves input into the queue and announces it through
 * PostRxChar; the owner collects it with ReadBytes, while writes go straight to the device from
 * the caller. NotifyPosted keeps one announcement outstanding at a time, and DeliverRxChar clears
 * it before raising the event. Closing stops and joins the reader before the link and its
 * descriptors go. Posted functions hold a weak token, so they do nothing once the port is
 * destroyed.
 */
#include "platform/serial/SerialPort.h"

#include "platform/serial/MainThreadDispatcher.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/rtl/ScopeGuard.h"

namespace {

// More than a minute of a 115200-baud link; beyond it the reader leaves the
// bytes in the device until the owner reads.
constexpr size_t kMaxQueuedBytes = 1 << 20;

std::string SysError(const std::string& What, const std::string& Device, int Err) {
  return What + " " + Device + ": " + std::strerror(Err);
}

// A refused open is nearly always a missing group membership, which the
// user can mend once told which group it is.
std::string OpenError(const std::string& Device, int Err) {
  std::string text = SysError("Cannot open", Device, Err);
  if (Err != EACCES && Err != EPERM) return text;
  text += ". The user needs the right to use serial ports";
  struct stat st {};
  // The group hint needs both a readable device entry and a group id that has a name; otherwise
  // the text ends with the general advice.
  if (::stat(Device.c_str(), &st) == 0)
    if (const group* g = ::getgrgid(st.st_gid)) text += std::string(" (on Debian: membership of the group '") + g->gr_name + "' that owns the device)";
  return text;
}

// B0 serves as the mark for an unsupported rate, which IsSupportedBaudRate tests. A rate added
// here also belongs in the SupportedBaudRates list.
speed_t SpeedConstant(int Rate) {
  switch (Rate) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

}  // namespace

// Everything that belongs to one opening. The -1 defaults let Open throw halfway and have the
// destructor close just what was opened. Reader must be joined before destruction, because
// destroying a joinable std::thread terminates the program.
struct TSerialPort::TLink {
  int Fd = -1;
  int WakeRead = -1;
  int WakeWrite = -1;
  std::thread Reader;
  std::atomic<bool> Stopping{false};
  std::atomic<bool> Broken{false};
  std::atomic<bool> NotifyPosted{false};
  std::atomic<bool> OwnerAsked{false};  // the next notification is delivered without input
  mutable std::mutex QueueLock;
  mutable std::condition_variable Arrived;
  std::string Queue;

  // Ends the reader's poll, which has no timeout. The result can be ignored: the pipe does not
  // block, and if it is full a wake-up is already waiting in it.
  void Wake() const {
    char b = 1;
    (void)!::write(WakeWrite, &b, 1);
  }
  void DrainWake() const {
    char buf[64];
    // The read end does not block either, so the loop ends once the pipe is empty. Bytes left in
    // it would make the next poll return at once.
    while (::read(WakeRead, buf, sizeof buf) > 0) {
    }
  }
  ~TLink() {
    if (Fd >= 0) ::close(Fd);
    if (WakeRead >= 0) ::close(WakeRead);
    if (WakeWrite >= 0) ::close(WakeWrite);
  }
};

TSerialPort::TSerialPort(TMainThreadDispatcher* Dispatcher)
    : FDispatcher(Dispatcher), FAlive(std::make_shared<TSerialPort*>(this)) {}

// The watcher goes first because its handlers capture this port; Close then joins the reader,
// after which neither thread can post anything more.
TSerialPort::~TSerialPort() {
  StopDeviceWatch();
  Close();
  FAlive.reset();
}

const std::vector<int>& TSerialPort::SupportedBaudRates() {
  static const std::vector<int> rates{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  return rates;
}

bool TSerialPort::IsSupportedBaudRate(int Rate) { return SpeedConstant(Rate) != B0; }

void TSerialPort::SetDeviceName(const std::string& Name) {
  if (Active() && Name != FDeviceName)
    throw ESerialError("Cannot change the device of an open port: " + FDeviceName);
  FDeviceName = Name;
}

// The rate is checked before it is stored, so a refused one leaves the old setting in place. On a
// closed port the value waits for Open to apply it.
void TSerialPort::SetBaudRate(int Rate) {
  if (!IsSupportedBaudRate(Rate))
    throw ESerialError("Unsupported baud rate: " + std::to_string(Rate));
  FBaudRate = Rate;
  if (Active()) ApplyLineSettings();
}

void TSerialPort::SetDataBits(int Bits) {
  if (Bits < 5 || Bits > 8) throw ESerialError("Unsupported data bits: " + std::to_string(Bits));
  FDataBits = Bits;
  if (Active()) ApplyLineSettings();
}

void TSerialPort::SetParity(TParity Parity) {
  FParity = Parity;
  if (Active()) ApplyLineSettings();
}

void TSerialPort::SetStopBits(TStopBits StopBits) {
  FStopBits = StopBits;
  if (Active()) ApplyLineSettings();
}

bool TSerialPort::Active() const { return FLink != nullptr; }

bool TSerialPort::LineBroken() const { return FLink && FLink->Broken.load(); }

void TSerialPort::ApplyLineSettings() {
  termios tio{};
  if (::tcgetattr(FLink->Fd, &tio) != 0)
    throw ESerialError(SysError("Cannot read the line settings of", FDeviceName, errno));
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  // These fields are cleared before the wanted bits are set, since the device may still carry
  // another program's settings.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  // The index relies on SetDataBits admitting 5 to 8 only: 8 data bits give sizes[3], which is
  // CS8.
  tio.c_cflag |= sizes[FDataBits - 5];
  if (FParity != prNone) tio.c_cflag |= PARENB;
  if (FParity == prOdd) tio.c_cflag |= PARODD;
  if (FStopBits == sbTwoStopBits) tio.c_cflag |= CSTOPB;
  // With software flow control off, the bytes 0x11 and 0x13 pass as data instead of halting the
  // line.
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  // Both zero make a read return at once with whatever is there. The reader therefore reads only
  // after poll reports input, and takes a result of 0 as a hang-up.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, SpeedConstant(FBaudRate));
  ::cfsetospeed(&tio, SpeedConstant(FBaudRate));
  // TCSANOW changes the settings without discarding input that already waits in the device, as
  // TCSAFLUSH would.
  if (::tcsetattr(FLink->Fd, TCSANOW, &tio) != 0)
    throw ESerialError(SysError("Cannot set the line settings of", FDeviceName, errno));
}

void TSerialPort::Open() {
  if (Active()) return;
  if (FDeviceName.empty()) throw ESerialError("No serial device named");
  auto link = std::make_unique<TLink>();
  // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_NOCTTY keeps the device
  // from becoming the controlling terminal of the process.
  link->Fd = ::open(FDeviceName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (link->Fd < 0 && errno == EBUSY) throw ESerialBusy(SysError("Device busy:", FDeviceName, errno));
  if (link->Fd < 0) throw ESerialError(OpenError(FDeviceName, errno));
  if (!::isatty(link->Fd)) throw ESerialError("Not a serial device: " + FDeviceName);
  // An open file description lock belongs to this opening, not to the process, so it also
  // conflicts with a second port object on the same device in this program.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  if (::fcntl(link->Fd, F_OFD_SETLK, &lock) != 0)
    throw ESerialBusy(SysError("Device busy:", FDeviceName, errno));
  ::ioctl(link->Fd, TIOCEXCL);
  int wake[2];
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0)
    throw ESerialError(SysError("Cannot create the wake pipe for", FDeviceName, errno));
  link->WakeRead = wake[0];
  link->WakeWrite = wake[1];
  // ApplyLineSettings works through FLink, so the link is moved there first; the reader starts
  // only after the settings have been applied.
  FLink = std::move(link);
  // Input that waits in the device is kept: it may hold punches.
  {
    TScopeFail close([this] { FLink.reset(); }, "TSerialPort::Open");
    ApplyLineSettings();
  }
  // The thread keeps a plain pointer to the link, which stays valid because CloseTakingUnread
  // joins the thread before it resets FLink.
  TLink* l = FLink.get();
  l->Reader = std::thread([this, l] {
    char buf[4096];
    pollfd fds[2] = {{l->Fd, POLLIN, 0}, {l->WakeRead, POLLIN, 0}};
    while (!l->Stopping) {
      bool full;
      {
        std::lock_guard<std::mutex> guard(l->QueueLock);
        // The limit is tested before a read, so the queue can exceed it by one buffer less a byte:
        // 1048575 queued bytes plus 4096 make 1052671.
        full = l->Queue.size() >= kMaxQueuedBytes;
      }
      fds[0].fd = (full || l->Broken) ? -1 : l->Fd;  // a hung-up device would report POLLHUP forever
      // A negative descriptor is skipped by poll, so a full queue or a broken line leaves just the
      // wake pipe. Whoever ends such a state must call Wake, as ReadBytes and CloseTakingUnread
      // do.
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) l->DrainWake();
      if (l->Stopping) break;
      // Input is taken before a hang-up is looked at, so bytes that arrived just before the
      // adapter was pulled out still reach the queue.
      if (fds[0].revents & POLLIN) {
        ssize_t n = ::read(l->Fd, buf, sizeof buf);
        if (n > 0) {
          {
            std::lock_guard<std::mutex> guard(l->QueueLock);
            l->Queue.append(buf, static_cast<size_t>(n));
          }
          l->Arrived.notify_all();
          // A burst of reads before the owner gets its turn posts a single notification, because
          // exchange returns true for all but the first.
          if (!l->NotifyPosted.exchange(true)) PostRxChar();
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        MarkBroken(*l);  // n == 0 or a hard error
        continue;
      }
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) MarkBroken(*l);
    }
  });
}

void TSerialPort::Close() { (void)CloseTakingUnread(); }

// The reader is stopped first, so nothing it takes from the device after
// the owner's last read falls between the queue and the close.
std::string TSerialPort::CloseTakingUnread() {
  if (!FLink) return {};
  FLink->Stopping = true;
  FLink->Wake();
  if (FLink->Reader.joinable()) FLink->Reader.join();
  std::string unread;
  // No lock is needed now that the reader has been joined. The queue is taken before the device is
  // read, which keeps the bytes in their order of arrival.
  unread.swap(FLink->Queue);
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(FLink->Fd, buf, sizeof buf);
    if (n > 0) {
      unread.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // empty (EAGAIN), hung up or failed: nothing more to take
  }
  ::ioctl(FLink->Fd, TIOCNXCL);
  FLink.reset();  // closing the descriptor drops its lock
  FBytesHandedOver += unread.size();
  return unread;
}

// Without a dispatcher, or with SynchronizeEvents off, the event runs on the calling thread, which
// for new input is the reader.
void TSerialPort::PostRxChar() {
  if (FDispatcher && SynchronizeEvents) {
    std::weak_ptr<TSerialPort*> alive = FAlive;
    FDispatcher->Post([alive] {
      if (auto self = alive.lock()) (*self)->DeliverRxChar();
    });
  } else {
    DeliverRxChar();
  }
}

// Announces again input that the owner left in the queue; the reader by itself posts only when
// further bytes arrive.
void TSerialPort::NotifyWaitingInput() {
  if (!FLink || InputCount() == 0) return;
  if (!FLink->NotifyPosted.exchange(true)) PostRxChar();
}

// Called on the main thread, where the owner's event would run at once
// without a dispatcher: inside the very call that asked for it.
void TSerialPort::NotifyOwnerWork() {
  if (!FLink || !FDispatcher || !SynchronizeEvents) return;
  // A notification already under way picks this flag up as well, so OnRxChar can be called with a
  // count of 0.
  FLink->OwnerAsked = true;
  if (!FLink->NotifyPosted.exchange(true)) PostRxChar();
}

// Reader thread: the first hang-up or I/O error of an opening is told once.
void TSerialPort::MarkBroken(TLink& ALink) {
  // Without a dispatcher only the flag is set, and LineBroken shows it. The reader goes on waiting
  // on its wake pipe until the port is closed, and queued bytes remain readable.
  if (ALink.Broken.exchange(true) || !FDispatcher) return;
  std::weak_ptr<TSerialPort*> alive = FAlive;
  FDispatcher->Post([alive, name = FDeviceName] {
    if (auto self = alive.lock())
      if ((*self)->OnLineBroken) (*self)->OnLineBroken(name);
  });
}

void TSerialPort::DeliverRxChar() {
  if (!FLink) return;
  // Cleared before the count is taken, so bytes that arrive from here on post a new notification.
  // In the reverse order, bytes arriving between the two steps could go unannounced.
  FLink->NotifyPosted = false;
  const bool asked = FLink->OwnerAsked.exchange(false);
  int count = InputCount();
  if ((count > 0 || asked) && OnRxChar) OnRxChar(*this, count);
}

void TSerialPort::WriteByte(uint8_t Byte) {
  char c = static_cast<char>(Byte);
  WriteBytes(std::string_view(&c, 1));
}

// The deadline covers the whole text, not a single write. If the device takes 4 of 10 bytes, the
// next write starts at offset 4 with 6 left; a full device is waited for with poll. When this
// throws, part of the text may already be sent, and FBytesWritten includes it.
void TSerialPort::WriteBytes(std::string_view Bytes) {
  if (!FLink) throw ESerialError("Port not open: " + FDeviceName);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WriteTimeoutMs);
  size_t done = 0;
  while (done < Bytes.size()) {
    ssize_t n = ::write(FLink->Fd, Bytes.data() + done, Bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      FBytesWritten += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) throw ESerialError(SysError("Cannot write to", FDeviceName, errno));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw ESerialError("Write timeout on " + FDeviceName);
    pollfd pfd{FLink->Fd, POLLOUT, 0};
    ::poll(&pfd, 1, static_cast<int>(left.count()));
  }
}

std::string TSerialPort::ReadBytes() {
  if (!FLink) throw ESerialError("Port not open: " + FDeviceName);
  std::string bytes;
  bool wasFull;
  {
    std::lock_guard<std::mutex> guard(FLink->QueueLock);
    // A full queue means the reader may have stopped watching the device, and emptying the queue
    // alone would not end its poll.
    wasFull = FLink->Queue.size() >= kMaxQueuedBytes;
    bytes.swap(FLink->Queue);
  }
  if (wasFull) FLink->Wake();  // let the reader take up the device again
  FBytesHandedOver += bytes.size();
  return bytes;
}

int TSerialPort::InputCount() const {
  if (!FLink) return 0;
  std::lock_guard<std::mutex> guard(FLink->QueueLock);
  return static_cast<int>(FLink->Queue.size());
}

// A failed question about the device's bytes counts as none: the queue
// still shows them once the reader took them.
bool TSerialPort::InputWaiting() const {
  if (!FLink) return false;
  int inDevice = 0;
  // The device is asked before the queue because bytes move in that direction; the reverse order
  // could miss bytes the reader moved between the two questions.
  if (::ioctl(FLink->Fd, FIONREAD, &inDevice) == 0 && inDevice > 0) return true;
  return InputCount() > 0;
}

// Returns true at once when bytes are already queued and false after the timeout; nothing is taken
// from the queue.
bool TSerialPort::WaitForInput(int TimeoutMs) const {
  if (!FLink) return false;
  std::unique_lock<std::mutex> guard(FLink->QueueLock);
  return FLink->Arrived.wait_for(guard, std::chrono::milliseconds(TimeoutMs),
                                 [this] { return !FLink->Queue.empty(); });
}

std::vector<TDeviceInfo> TSerialPort::DeviceInfos() const { return FScanner.Scan(); }

bool TSerialPort::DeviceInfo(const std::string& Name, TDeviceInfo& Info) const {
  return FScanner.Find(Name, Info);
}

void TSerialPort::SetDeviceScanner(TSerialDeviceScanner Scanner) { FScanner = std::move(Scanner); }

void TSerialPort::StartDeviceWatch(int IntervalMs) {
  StopDeviceWatch();
  // The watcher gets its own copy of the scanner, so a later SetDeviceScanner affects a watch only
  // after it is started again. The forwarding handlers look up the port's events when they fire,
  // so those may be assigned later.
  FWatcher = std::make_unique<TSerialDeviceWatcher>(FScanner, FDispatcher);
  FWatcher->OnDeviceArrival = [this](const std::string& name) {
    if (OnDeviceArrival) OnDeviceArrival(name);
  };
  FWatcher->OnDeviceRemoved = [this](const std::string& name) {
    if (OnDeviceRemoved) OnDeviceRemoved(name);
  };
  FWatcher->Start(IntervalMs);
}

void TSerialPort::StopDeviceWatch() { FWatcher.reset(); }
