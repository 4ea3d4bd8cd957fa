#include "tests/support/SIStationSimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

constexpr uint8_t STX = 0x02, ETX = 0x03, DLE = 0x10, NAK = 0x15;

bool IsStuffedCommand(uint8_t C) { return C <= 0x80 || C == 0xC4 || C == 0xCA; }

std::string Bytes(std::initializer_list<int> Values) {
  std::string s;
  for (int v : Values) s.push_back(static_cast<char>(v & 0xFF));
  return s;
}

void AppendCrc(std::string& Content) {
  uint16_t crc = SISimCrc(Content);
  Content.push_back(static_cast<char>(crc >> 8));
  Content.push_back(static_cast<char>(crc & 0xFF));
}

}  // namespace

// ---------------------------------------------------------------------------

TPseudoTerminal::TPseudoTerminal() {
  FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0)
    throw std::runtime_error("cannot create a pseudo-terminal");
  char name[128];
  if (::ptsname_r(FMaster, name, sizeof name) != 0)
    throw std::runtime_error("cannot name the pseudo-terminal");
  FSlavePath = name;
  FSlaveKeep = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (FSlaveKeep < 0) throw std::runtime_error("cannot open the pseudo-terminal's slave");
  termios tio{};
  ::tcgetattr(FSlaveKeep, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(FSlaveKeep, TCSANOW, &tio);
  ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
}

TPseudoTerminal::~TPseudoTerminal() {
  if (FSlaveKeep >= 0) ::close(FSlaveKeep);
  if (FMaster >= 0) ::close(FMaster);
}

void TPseudoTerminal::Write(std::string_view Data) {
  size_t done = 0;
  while (done < Data.size()) {
    ssize_t n = ::write(FMaster, Data.data() + done, Data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error("pty write failed");
    pollfd pfd{FMaster, POLLOUT, 0};
    ::poll(&pfd, 1, 50);
  }
}

std::string TPseudoTerminal::Read(int TimeoutMs) {
  std::string out;
  pollfd pfd{FMaster, POLLIN, 0};
  if (::poll(&pfd, 1, TimeoutMs) <= 0) return out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(FMaster, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

size_t TPseudoTerminal::UnreadByProgram() const {
  int n = 0;
  return ::ioctl(FSlaveKeep, FIONREAD, &n) == 0 && n > 0 ? static_cast<size_t>(n) : 0;
}

// ---------------------------------------------------------------------------

uint16_t SISimCrc(std::string_view Data) {
  // Process the message as big-endian 16-bit words shifted through the CRC
  // register, with a zero word appended for even lengths and a zero low
  // byte for an odd last byte.
  const size_t n = Data.size();
  if (n < 2) return 0;
  auto at = [&](size_t i) -> uint16_t { return i < n ? static_cast<uint8_t>(Data[i]) : 0; };
  uint16_t crc = static_cast<uint16_t>((at(0) << 8) | at(1));
  if (n == 2) return crc;
  for (size_t i = 2; i <= n; i += 2) {
    uint16_t word = static_cast<uint16_t>((at(i) << 8) | at(i + 1));
    for (int bit = 0; bit < 16; ++bit) {
      bool top = crc & 0x8000;
      crc = static_cast<uint16_t>((crc << 1) | ((word & 0x8000) ? 1 : 0));
      word = static_cast<uint16_t>(word << 1);
      if (top) crc ^= 0x8005;
    }
  }
  return crc;
}

void SISimEncodeCard(uint32_t CardNr, uint8_t Out[4]) {
  uint32_t series = CardNr / 100000, number = CardNr % 100000;
  if (CardNr < 500000 && number < 65536 && (series >= 1 || CardNr < 65536)) {
    Out[0] = 0;
    Out[1] = static_cast<uint8_t>(series);
    Out[2] = static_cast<uint8_t>(number >> 8);
    Out[3] = static_cast<uint8_t>(number);
    return;
  }
  Out[0] = static_cast<uint8_t>(CardNr >> 24);
  Out[1] = static_cast<uint8_t>(CardNr >> 16);
  Out[2] = static_cast<uint8_t>(CardNr >> 8);
  Out[3] = static_cast<uint8_t>(CardNr);
}

std::string SISimPunchContent(const TSISimPunch& P, uint16_t) {
  uint8_t si[4];
  SISimEncodeCard(P.CardNr, si);
  int32_t seconds = P.Time / 100;
  bool pm = seconds >= 43200;
  int halfDay = seconds % 43200;
  int th = P.RawTH >= 0 ? P.RawTH : (halfDay >> 8);
  int tl = P.RawTH >= 0 ? 0 : (halfDay & 0xFF);
  int td = ((P.WeekCounter & 3) << 4) | ((P.Weekday & 7) << 1) | (pm ? 1 : 0);
  std::string c;
  switch (P.Kind) {
    case TSISimPunch::Extended:
      c = Bytes({0xD3, 0x0D, (P.CodeNr >> 8) & 1, P.CodeNr, si[0], si[1], si[2], si[3], td, th, tl,
                 P.SubSecond, 0x00, 0x12, 0x34});
      AppendCrc(c);
      break;
    case TSISimPunch::Legacy:
    case TSISimPunch::Timer:
      c = Bytes({P.Kind, td | (((P.CodeNr >> 8) & 3) << 6), P.CodeNr, si[1], si[2], si[3], si[0], th,
                 tl, P.SubSecond});
      AppendCrc(c);
      break;
    case TSISimPunch::Old: {
      c = Bytes({0x33, P.CodeNr, static_cast<int>(P.CardNr >> 8), static_cast<int>(P.CardNr & 0xFF), th, tl});
      uint8_t sum = 0;
      for (size_t i = 1; i < c.size(); ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c[i]));
      c.push_back(static_cast<char>(sum));
      break;
    }
  }
  return c;
}

std::string SISimFrame(std::string_view Content) {
  std::string wire(1, static_cast<char>(STX));
  if (Content.empty()) return wire + static_cast<char>(ETX);
  wire.push_back(Content[0]);
  bool stuffed = IsStuffedCommand(static_cast<uint8_t>(Content[0]));
  for (size_t i = 1; i < Content.size(); ++i) {
    if (stuffed && static_cast<uint8_t>(Content[i]) < 0x20) wire.push_back(static_cast<char>(DLE));
    wire.push_back(Content[i]);
  }
  wire.push_back(static_cast<char>(ETX));
  return wire;
}

// ---------------------------------------------------------------------------

TSIStationSimulator::TSIStationSimulator(TSISimStation Station) : FStation(std::move(Station)) {
  int wake[2];
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  FWakeRead = wake[0];
  FWakeWrite = wake[1];
  FThread = std::thread([this] { Run(); });
}

TSIStationSimulator::~TSIStationSimulator() {
  FStop = true;
  char b = 1;
  (void)!::write(FWakeWrite, &b, 1);
  FThread.join();
  ::close(FWakeRead);
  ::close(FWakeWrite);
}

void TSIStationSimulator::SetStation(const TSISimStation& Station) {
  std::lock_guard<std::mutex> guard(FLock);
  FStation = Station;
}

TSISimStation TSIStationSimulator::Station() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FStation;
}

void TSIStationSimulator::FaultNextAnswers(std::vector<TSISimFault> Faults) {
  std::lock_guard<std::mutex> guard(FLock);
  FFaults.insert(FFaults.end(), Faults.begin(), Faults.end());
}

void TSIStationSimulator::SetSilent(bool Silent) {
  std::lock_guard<std::mutex> guard(FLock);
  FSilent = Silent;
}

void TSIStationSimulator::PunchesBeforeNextAnswer(std::vector<TSISimPunch> Punches) {
  std::lock_guard<std::mutex> guard(FLock);
  FPunchesBeforeAnswer = std::move(Punches);
}

std::string TSIStationSimulator::PunchBytes(const TSISimPunch& Punch, TSISimFault Fault) const {
  return ApplyFault(SISimPunchContent(Punch, 0), Fault);
}

void TSIStationSimulator::SendPunches(const std::vector<TSISimPunch>& Punches,
                                      const std::vector<TSISimFault>& Faults) {
  std::string wire;
  for (size_t i = 0; i < Punches.size(); ++i)
    wire += PunchBytes(Punches[i], i < Faults.size() ? Faults[i] : TSISimFault::None);
  FPty.Write(wire);
}

void TSIStationSimulator::SendRaw(std::string_view Data) { FPty.Write(Data); }

std::vector<std::chrono::steady_clock::time_point> TSIStationSimulator::SendPunchesAtLinkRate(
    const std::vector<TSISimPunch>& Punches, int BaudRate) {
  size_t bytes = 0;
  return SendPaced(Punches, [&](size_t, const std::string& AWire) {
    // The moment the link would have carried the frame's last bit.
    bytes += AWire.size();
    return std::chrono::microseconds(static_cast<int64_t>(bytes) * 10 * 1000000 / BaudRate);
  });
}

std::vector<std::chrono::steady_clock::time_point> TSIStationSimulator::SendPunchesAtRate(
    const std::vector<TSISimPunch>& Punches, double PerSecond) {
  return SendPaced(Punches, [&](size_t AIndex, const std::string&) {
    return std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(AIndex + 1) * 1e6 / PerSecond));
  });
}

// The stamp is taken before the write: the program may read and handle the
// punch before the write returns, and its latency must not come out short.
std::vector<std::chrono::steady_clock::time_point> TSIStationSimulator::SendPaced(
    const std::vector<TSISimPunch>& Punches,
    const std::function<std::chrono::microseconds(size_t, const std::string&)>& DueAfter) {
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::time_point> sent;
  sent.reserve(Punches.size());
  FPacedSent = 0;
  auto start = Clock::now();
  for (size_t i = 0; i < Punches.size(); ++i) {
    const std::string wire = PunchBytes(Punches[i]);
    std::this_thread::sleep_until(start + DueAfter(i, wire));
    start += WaitWhileHeld();
    sent.push_back(Clock::now());
    FPty.Write(wire);
    ++FPacedSent;
  }
  return sent;
}

void TSIStationSimulator::HoldPunches(bool AHold) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FHeld = AHold;
  }
  FHoldChanged.notify_all();
}

std::chrono::steady_clock::duration TSIStationSimulator::WaitWhileHeld() {
  const auto from = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> guard(FLock);
  if (!FHeld) return {};
  FHoldChanged.wait(guard, [this] { return !FHeld; });
  return std::chrono::steady_clock::now() - from;
}

std::vector<std::string> TSIStationSimulator::Commands() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FCommands;
}

int TSIStationSimulator::CommandCount(uint8_t CommandByte) const {
  std::lock_guard<std::mutex> guard(FLock);
  int n = 0;
  for (const auto& c : FCommands)
    if (!c.empty() && static_cast<uint8_t>(c[0]) == CommandByte) ++n;
  return n;
}

std::string TSIStationSimulator::Signals() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FSignals;
}

bool TSIStationSimulator::WaitForCommands(size_t Count, int TimeoutMs) const {
  std::unique_lock<std::mutex> guard(FLock);
  return FCommandSeen.wait_for(guard, std::chrono::milliseconds(TimeoutMs),
                               [&] { return FCommands.size() >= Count; });
}

char TSIStationSimulator::MasterSlaveMode() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FMSMode;
}

std::string TSIStationSimulator::SystemData() const {
  TSISimStation st = Station();
  std::string d(128, '\0');
  auto put = [&](size_t at, int v) { d[at] = static_cast<char>(v & 0xFF); };
  put(0, st.SerialNo >> 24);
  put(1, st.SerialNo >> 16);
  put(2, st.SerialNo >> 8);
  put(3, st.SerialNo);
  for (size_t i = 0; i < 3 && i < st.Firmware.size(); ++i) d[5 + i] = st.Firmware[i];
  put(8, 14);   // production date 2014-05-10
  put(9, 5);
  put(10, 10);
  put(11, st.HWCfg >> 8);
  put(12, st.HWCfg);
  put(13, 0x8C);
  put(0x1C, 0x00);  // backup pointer 0x0001 2345
  put(0x1D, 0x01);
  put(0x21, 0x23);
  put(0x22, 0x45);
  if (st.Ext192) put(0x33, 0xFF);
  put(0x70, 0x00);
  put(0x71, st.ModeId);
  put(0x72, st.CodeNr);
  put(0x73, 0x35);
  put(0x74, (st.ExtendedProtocol ? 1 : 0) | (st.AutoSend ? 2 : 0));
  put(0x75, 24);  // wake-up date 2024-06-01, 08:00:00, end 20:00:00
  put(0x76, 6);
  put(0x77, 1);
  put(0x78, 0x00);
  put(0x79, 28800 >> 8);
  put(0x7A, 28800 & 0xFF);
  put(0x7B, 0x01);
  put(0x7C, 28800 >> 8);
  put(0x7D, 28800 & 0xFF);
  if (!st.PeriodValid)
    for (size_t i = 0x78; i < 0x80; ++i) put(i, 0xFF);
  return d;
}

std::string TSIStationSimulator::ApplyFault(std::string Content, TSISimFault Fault) const {
  std::string wire;
  switch (Fault) {
    case TSISimFault::BadCrc:
      Content.back() = static_cast<char>(Content.back() ^ 0x55);
      return SISimFrame(Content);
    case TSISimFault::WrongLength:
      if (Content.size() > 1) Content[1] = static_cast<char>(Content[1] + 5);
      return SISimFrame(Content);
    case TSISimFault::MissingEtx:
      wire = SISimFrame(Content);
      wire.pop_back();
      return wire;
    case TSISimFault::Noise:
      return Bytes({0x11, 0x22, 0xAA, 0x55, 0x7E}) + SISimFrame(Content);
    case TSISimFault::StrayStx:
      return Bytes({STX, 0x53, 0x01}) + SISimFrame(Content);
    case TSISimFault::Truncated:
      wire = SISimFrame(Content);
      return wire.substr(0, wire.size() / 2);
    case TSISimFault::Nak:
      return std::string(1, static_cast<char>(NAK));
    case TSISimFault::Silence:
      return {};
    case TSISimFault::None:
      break;
  }
  return SISimFrame(Content);
}

void TSIStationSimulator::Run() {
  pollfd fds[2] = {{FPty.MasterFd(), POLLIN, 0}, {FWakeRead, POLLIN, 0}};
  char buf[1024];
  while (!FStop) {
    int r = ::poll(fds, 2, 200);
    if (r < 0 && errno != EINTR) break;
    if (FStop) break;
    if (fds[0].revents & POLLIN) {
      ssize_t n = ::read(FPty.MasterFd(), buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) Consume(static_cast<uint8_t>(buf[i]));
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      ::usleep(10000);  // no program side open at the moment
    }
  }
}

void TSIStationSimulator::Consume(uint8_t B) {
  if (!FInFrame) {
    if (B == STX) {
      FInFrame = true;
      FFrame.clear();
      FAfterDle = false;
      FWanted = -1;
    } else if (B != 0xFF) {
      std::lock_guard<std::mutex> guard(FLock);
      FSignals.push_back(static_cast<char>(B));
    }
    return;
  }
  if (FFrame.empty()) {
    FFrame.push_back(static_cast<char>(B));
    return;
  }
  const uint8_t cmd = static_cast<uint8_t>(FFrame[0]);
  if (!IsStuffedCommand(cmd)) {
    if (FWanted >= 0 && static_cast<int>(FFrame.size()) == FWanted) {  // B is the end byte
      FInFrame = false;
      Answer(FFrame);
      return;
    }
    FFrame.push_back(static_cast<char>(B));
    if (FFrame.size() == 2) FWanted = 2 + static_cast<uint8_t>(FFrame[1]) + 2;
    return;
  }
  if (FAfterDle) {
    FFrame.push_back(static_cast<char>(B));
    FAfterDle = false;
  } else if (B == DLE) {
    FAfterDle = true;
  } else if (B == ETX) {
    FInFrame = false;
    Answer(FFrame);
  } else {
    FFrame.push_back(static_cast<char>(B));
  }
}

void TSIStationSimulator::Answer(const std::string& Command) {
  std::vector<TSISimPunch> before;
  TSISimStation st;
  bool silent;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FCommands.push_back(Command);
    before.swap(FPunchesBeforeAnswer);
    st = FStation;
    silent = FSilent;
  }
  FCommandSeen.notify_all();
  if (silent) return;
  if (!before.empty()) SendPunches(before);

  const uint8_t cmd = static_cast<uint8_t>(Command[0]);
  const int cn1 = (st.CodeNr >> 8) & 0xFF, cn0 = st.CodeNr & 0xFF;
  std::string reply;
  if (cmd >= 0x80 && !st.Extended) {
    reply.clear();
  } else if (cmd == 0xF0 && Command.size() >= 3) {
    reply = Bytes({0xF0, 0x03, cn1, cn0, static_cast<uint8_t>(Command[2])});
    AppendCrc(reply);
    std::lock_guard<std::mutex> guard(FLock);
    FMSMode = Command[2];
  } else if (cmd == 0x83 && Command.size() >= 4) {
    const int addr = static_cast<uint8_t>(Command[2]), count = static_cast<uint8_t>(Command[3]);
    const std::string sys = SystemData();
    reply = Bytes({0x83, count + 3, cn1, cn0, addr});
    for (int i = 0; i < count; ++i) reply.push_back(addr + i < 128 ? sys[addr + i] : '\0');
    AppendCrc(reply);
  } else if (cmd == 0x70 && Command.size() >= 2) {
    reply = Bytes({0x70, cn0, static_cast<uint8_t>(Command[1])});
    std::lock_guard<std::mutex> guard(FLock);
    FMSMode = Command[1];
  } else if (cmd == 0x73 && Command.size() >= 2) {
    const int addr = static_cast<uint8_t>(Command[1]);
    const std::string sys = SystemData();
    reply = Bytes({0x73, cn0, addr});
    const size_t from = addr == 0xD0 ? 0x70 : 0;
    for (size_t i = 0; i < 14; ++i) reply.push_back(addr == 0 || addr == 0xD0 ? sys[from + i] : '\0');
  }

  TSISimFault fault = TSISimFault::None;
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (!FFaults.empty()) {
      fault = FFaults.front();
      FFaults.pop_front();
    }
  }
  std::string wire;
  if (reply.empty())
    wire = std::string(1, static_cast<char>(NAK));
  else
    wire = ApplyFault(reply, fault);
  if (fault == TSISimFault::Nak) wire = std::string(1, static_cast<char>(NAK));
  if (fault == TSISimFault::Silence) wire.clear();
  if (!wire.empty() && st.LeadingFF && wire[0] == STX) wire.insert(wire.begin(), '\xFF');
  if (!wire.empty()) FPty.Write(wire);
}
