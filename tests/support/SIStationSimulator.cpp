/*
 * Plays a station on the master end of a pseudo-terminal while the program under test uses the
 * slave end. A listener thread feeds received bytes to a frame parser; a finished command is
 * logged, answered from the configured station, card, backup and clock state, and written back,
 * possibly damaged, held or joined by card events. Tests change and wait on that state from other
 * threads through one mutex. That mutex is not recursive, so terminal writes and calls to methods
 * that lock happen after it is released.
 */
#include "tests/support/SIStationSimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

constexpr uint8_t STX = 0x02, ETX = 0x03, DLE = 0x10, NAK = 0x15;

// Decides between the two framings for sending and receiving alike. Commands accepted here escape
// low bytes with DLE and end at a bare ETX, such as 0x31; the others, such as 0xB1, carry a length
// as their second byte.
bool IsStuffedCommand(uint8_t C) { return C <= 0x80 || C == 0xC4 || C == 0xCA; }

std::string Bytes(std::initializer_list<int> Values) {
  std::string s;
  // Masking lets callers pass shifted values untrimmed: 0x12C is stored as 0x2C.
  for (int v : Values) s.push_back(static_cast<char>(v & 0xFF));
  return s;
}

void AppendCrc(std::string& Content) {
  // The check covers what Content holds at this moment and is stored high byte first, so append it
  // after the last data byte.
  uint16_t crc = SISimCrc(Content);
  Content.push_back(static_cast<char>(crc >> 8));
  Content.push_back(static_cast<char>(crc & 0xFF));
}

// The 8-bit sum that legacy card replies end with: every byte after the
// command byte.
void AppendSum(std::string& Content) {
  // The sum wraps at 256: F0 and 20 after the command byte give 10.
  uint8_t sum = 0;
  for (size_t i = 1; i < Content.size(); ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(Content[i]));
  Content.push_back(static_cast<char>(sum));
}

// Reading past the end gives zero, so short commands and short card memories need no test of their
// own at the call.
uint8_t At(const std::string& S, size_t I) { return I < S.size() ? static_cast<uint8_t>(S[I]) : 0; }

// The card series byte of the E8 insertion frame.
int SeriesOfKind(uint8_t Kind) {
  switch (Kind) {
    case 9: return 1;
    case 8: return 2;
    case 7: return 4;
    case 13: return 6;
    default: return 15;
  }
}

// Whether a card read command fits the card kind in the field.
bool CommandFitsCard(uint8_t Cmd, uint8_t Kind) {
  // Two command pairs belong to card kinds 5 and 6. The remaining read command is left to the
  // other kinds, and a mismatch makes CardReply return nothing.
  if (Cmd == 0x31 || Cmd == 0xB1) return Kind == 5;
  if (Cmd == 0x61 || Cmd == 0xE1) return Kind == 6;
  return Kind != 5 && Kind != 6;
}

}  // namespace

// ---------------------------------------------------------------------------

TPseudoTerminal::TPseudoTerminal() {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0)
    throw std::runtime_error("cannot create a pseudo-terminal");
  char name[128];
  if (::ptsname_r(FMaster, name, sizeof name) != 0)
    throw std::runtime_error("cannot name the pseudo-terminal");
  FSlavePath = name;
  // Keeping a slave descriptor open here means the master does not see a hangup when the program
  // closes its side. It also gives UnreadByProgram and ProgramSpeed something to query.
  FSlaveKeep = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (FSlaveKeep < 0) throw std::runtime_error("cannot open the pseudo-terminal's slave");
  // Without raw mode the line discipline would echo data, translate line ends and treat bytes such
  // as 0x03 as control characters. The master is made non-blocking so that Read can drain it until
  // nothing is left.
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
  // Counted before the bytes go out, so the total can run ahead of what the terminal has accepted.
  FWritten += Data.size();
  size_t done = 0;
  while (done < Data.size()) {
    ssize_t n = ::write(FMaster, Data.data() + done, Data.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error("pty write failed");
    // The terminal buffer is full or the call was interrupted. Wait up to 50 ms for room and try
    // again; Write returns normally once all bytes are accepted.
    pollfd pfd{FMaster, POLLOUT, 0};
    ::poll(&pfd, 1, 50);
  }
}

std::string TPseudoTerminal::Read(int TimeoutMs) {
  std::string out;
  pollfd pfd{FMaster, POLLIN, 0};
  // The timeout covers the wait for the first byte. After that the loop takes what is already
  // there and stops when the non-blocking read finds nothing more; a timeout gives an empty
  // string.
  if (::poll(&pfd, 1, TimeoutMs) <= 0) return out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(FMaster, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

size_t TPseudoTerminal::UnreadByProgram() const {
  int n = 0;
  // Asked on the slave side, this is the input the program has yet to read. A failed query counts
  // as zero.
  return ::ioctl(FSlaveKeep, FIONREAD, &n) == 0 && n > 0 ? static_cast<size_t>(n) : 0;
}

int TPseudoTerminal::ProgramSpeed() const {
  termios tio{};
  // Line settings belong to the terminal, not to a descriptor, so the speed set by the program
  // shows up on the kept slave. Zero means that the query failed or the speed is not in the list.
  if (::tcgetattr(FSlaveKeep, &tio) != 0) return 0;
  switch (::cfgetospeed(&tio)) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
  }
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
  // Two bytes are their own check value, because the register is loaded with them and no further
  // word is shifted in.
  if (n == 2) return crc;
  // Running to i == n supplies the extra zero word for even lengths: four bytes shift in one data
  // word and one zero word, three bytes a single padded word.
  for (size_t i = 2; i <= n; i += 2) {
    uint16_t word = static_cast<uint16_t>((at(i) << 8) | at(i + 1));
    for (int bit = 0; bit < 16; ++bit) {
      // The top bit has to be read before the shift pushes it out. For the bytes 00 01 00 the
      // register starts at 0001, reaches 8000 after fifteen shifts, and the sixteenth drops that
      // bit and leaves 8005.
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
  // Numbers below 500000 whose last five digits fit in 16 bits are split into series and number:
  // 212345 becomes 00 02 30 39. Others are written as plain binary: 70000 has the remainder 70000,
  // which is too large, and becomes 00 01 11 70.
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
  // Time is in hundredths of a second, and the wire carries seconds within a half day plus a pm
  // bit. 13:00:00 is 4680000, or 46800 seconds: pm is set, 3600 remain, and th and tl are 0E and
  // 10.
  int32_t seconds = P.Time / 100;
  bool pm = seconds >= 43200;
  int halfDay = seconds % 43200;
  // A time of day gives a high byte of at most A8, since 43199 is A8BF. RawTH lets a test send any
  // other value, with the low byte set to zero.
  int th = P.RawTH >= 0 ? P.RawTH : (halfDay >> 8);
  int tl = P.RawTH >= 0 ? 0 : (halfDay & 0xFF);
  // Bits 4 and 5 hold the week counter, bits 1 to 3 the weekday and bit 0 the half day. Week 1,
  // weekday 3 in the afternoon gives 17 hex.
  int td = ((P.WeekCounter & 3) << 4) | ((P.Weekday & 7) << 1) | (pm ? 1 : 0);
  std::string c;
  switch (P.Kind) {
    case TSISimPunch::Extended:
      // The length 0x0D counts the thirteen bytes after it, up to 0x34, and leaves out the CRC.
      // One extra bit of the code number is sent here, so codes up to 511 survive.
      c = Bytes({0xD3, 0x0D, (P.CodeNr >> 8) & 1, P.CodeNr, si[0], si[1], si[2], si[3], td, th, tl,
                 P.SubSecond, 0x00, 0x12, 0x34});
      AppendCrc(c);
      break;
    case TSISimPunch::Legacy:
    case TSISimPunch::Timer:
      // Bits 8 and 9 of the code number travel in the top two bits of the day byte: code 300 adds
      // 40 hex there and sends 2C as its low byte. The first card byte moves behind the other
      // three.
      c = Bytes({P.Kind, td | (((P.CodeNr >> 8) & 3) << 6), P.CodeNr, si[1], si[2], si[3], si[0], th,
                 tl, P.SubSecond});
      AppendCrc(c);
      break;
    case TSISimPunch::Old: {
      // This form has room for the low 16 bits of the card number alone: 212345 is sent as 3D 79.
      // It ends on an 8-bit sum instead of a CRC.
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
    // Escaping keeps a data byte of 03 from ending the frame: content 31 03 goes out as 02 31 10
    // 03 03. Length-framed commands are sent unescaped because their receiver counts bytes.
    if (stuffed && static_cast<uint8_t>(Content[i]) < 0x20) wire.push_back(static_cast<char>(DLE));
    wire.push_back(Content[i]);
  }
  wire.push_back(static_cast<char>(ETX));
  return wire;
}

// ---------------------------------------------------------------------------

TSIStationSimulator::TSIStationSimulator(TSISimStation Station) : FStation(std::move(Station)) {
  // The listener thread may call Consume as soon as it is built. A byte is counted after Consume
  // returns, so by then any answer it triggered has been written, held or dropped.
  FListener = std::make_unique<TPtyListener>(FPty, [this](uint8_t B) {
    Consume(B);
    ++FBytesDealtWith;
  });
}

// Joins the listener thread before the terminal and the state it works on are destroyed.
TSIStationSimulator::~TSIStationSimulator() { FListener.reset(); }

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
  // Faults queue up behind those still waiting, and one is taken for each command that gets as far
  // as an answer. An entry of None lets that answer pass unchanged.
  FFaults.insert(FFaults.end(), Faults.begin(), Faults.end());
}

void TSIStationSimulator::SetSilent(bool Silent) {
  std::lock_guard<std::mutex> guard(FLock);
  FSilent = Silent;
}

void TSIStationSimulator::PunchesBeforeNextAnswer(std::vector<TSISimPunch> Punches) {
  std::lock_guard<std::mutex> guard(FLock);
  // Replaces an earlier list that has not been used. The next command takes the list even if the
  // station is silent, in which case the punches are dropped.
  FPunchesBeforeAnswer = std::move(Punches);
}

std::string TSIStationSimulator::PunchBytes(const TSISimPunch& Punch, TSISimFault Fault) const {
  return ApplyFault(SISimPunchContent(Punch, 0), Fault);
}

void TSIStationSimulator::SendPunches(const std::vector<TSISimPunch>& Punches,
                                      const std::vector<TSISimFault>& Faults) {
  // The frames are joined into one write, so the program may find several of them in a single
  // read. Punches without a matching fault entry go out intact.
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
    // Ten bits per byte allow for a start and a stop bit: 20 bytes at 38400 baud are due after
    // 5208 microseconds. The byte count grows with each call, so SendPaced must ask once per punch
    // and in order.
    return std::chrono::microseconds(static_cast<int64_t>(bytes) * 10 * 1000000 / BaudRate);
  });
}

std::vector<std::chrono::steady_clock::time_point> TSIStationSimulator::SendPunchesAtRate(
    const std::vector<TSISimPunch>& Punches, double PerSecond) {
  return SendPaced(Punches, [&](size_t AIndex, const std::string&) {
    // The first punch waits one full interval: at 4 per second they are due after 250, 500 and 750
    // ms. Working from the index keeps rounding errors from adding up.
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
    // Due times are measured from the common start, so a slow write does not delay all later
    // punches.
    std::this_thread::sleep_until(start + DueAfter(i, wire));
    // Moving the start by the time spent on hold keeps the spacing afterwards; otherwise the
    // overdue punches would leave in one burst.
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
    // Lifting the hold also removes a limit set by ReleasePunchesFor, so the rest of the run goes
    // through.
    if (!AHold) FHoldAt = SIZE_MAX;
  }
  FHoldChanged.notify_all();
}

void TSIStationSimulator::ReleasePunchesFor(size_t ACount) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    // The limit counts from the punches already sent: with 5 sent and ACount 3, three more go out
    // and the sender stops when the total is 8.
    FHoldAt = FPacedSent + ACount;
    FHeld = false;
  }
  FHoldChanged.notify_all();
}

std::chrono::steady_clock::duration TSIStationSimulator::WaitWhileHeld() {
  const auto from = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> guard(FLock);
  // Reaching the limit turns into an ordinary hold, which lasts until HoldPunches(false) or
  // another ReleasePunchesFor clears it.
  if (FPacedSent >= FHoldAt) FHeld = true;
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
  return CountOf(CommandByte);
}

int TSIStationSimulator::CountOf(uint8_t CommandByte) const {
  // The caller must hold FLock. Locking here would deadlock CommandCount and the wait below.
  int n = 0;
  for (const auto& c : FCommands)
    if (!c.empty() && static_cast<uint8_t>(c[0]) == CommandByte) ++n;
  return n;
}

int TSIStationSimulator::WaitForCommandCount(uint8_t CommandByte, int Count, int TimeoutMs) const {
  std::unique_lock<std::mutex> guard(FLock);
  FCommandSeen.wait_for(guard, std::chrono::milliseconds(TimeoutMs), [&] { return CountOf(CommandByte) >= Count; });
  // Returns the count reached, also after a timeout, so the caller has to compare it with the
  // wanted number.
  return CountOf(CommandByte);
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
  // Station() takes the lock for its copy, so callers must not hold FLock here. Bytes not set
  // below stay zero.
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
  // 28800 seconds are eight hours, stored high byte first as 70 80. The end time repeats them with
  // 1 in byte 0x7B for the second half day, which makes 20:00:00.
  put(0x79, 28800 >> 8);
  put(0x7A, 28800 & 0xFF);
  put(0x7B, 0x01);
  put(0x7C, 28800 >> 8);
  put(0x7D, 28800 & 0xFF);
  // Has to follow the writes above, because it overwrites both times with FF.
  if (!st.PeriodValid)
    for (size_t i = 0x78; i < 0x80; ++i) put(i, 0xFF);
  return d;
}

std::string TSIStationSimulator::ApplyFault(std::string Content, TSISimFault Fault) const {
  std::string wire;
  switch (Fault) {
    case TSISimFault::BadCrc:
      // The damage is done before framing, so the frame keeps a proper start, escapes and end and
      // fails on its check alone. Content must not be empty; Answer turns an empty reply into a
      // NAK before it gets here.
      Content.back() = static_cast<char>(Content.back() ^ 0x55);
      return SISimFrame(Content);
    case TSISimFault::WrongLength:
      // The second byte is the length in length-framed replies; in escaped ones it is an ordinary
      // data byte. The check bytes are not recomputed.
      if (Content.size() > 1) Content[1] = static_cast<char>(Content[1] + 5);
      return SISimFrame(Content);
    case TSISimFault::MissingEtx:
      wire = SISimFrame(Content);
      wire.pop_back();
      return wire;
    case TSISimFault::Noise:
      // None of these bytes is an STX, so a reader can skip them and find the whole frame behind
      // them.
      return Bytes({0x11, 0x22, 0xAA, 0x55, 0x7E}) + SISimFrame(Content);
    case TSISimFault::StrayStx:
      // This opens a frame that is not finished: the reader has to recover from it to find the
      // real one.
      return Bytes({STX, 0x53, 0x01}) + SISimFrame(Content);
    case TSISimFault::Truncated:
      wire = SISimFrame(Content);
      // Rounds down: of a 21-byte frame the first 10 bytes are sent.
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

TPtyListener::TPtyListener(TPseudoTerminal& APty, std::function<void(uint8_t)> AConsume)
    : FPty(APty), FConsume(std::move(AConsume)) {
  int wake[2];
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  FWakeRead = wake[0];
  FWakeWrite = wake[1];
  // Started last, because Run uses the pipe descriptors set just above.
  FThread = std::thread([this] { Run(); });
}

TPtyListener::~TPtyListener() {
  // The flag is set before the wake byte so that Run sees it when poll returns. Closing the pipe
  // must wait for the join, as poll still uses it until then.
  FStop = true;
  char b = 1;
  (void)!::write(FWakeWrite, &b, 1);
  FThread.join();
  ::close(FWakeRead);
  ::close(FWakeWrite);
}

void TPtyListener::Run() {
  pollfd fds[2] = {{FPty.MasterFd(), POLLIN, 0}, {FWakeRead, POLLIN, 0}};
  char buf[1024];
  while (!FStop) {
    int r = ::poll(fds, 2, 200);
    if (r < 0 && errno != EINTR) break;
    if (FStop) break;
    if (fds[0].revents & POLLIN) {
      ssize_t n = ::read(FPty.MasterFd(), buf, sizeof buf);
      // A failed read gives -1 and skips the loop. FConsume runs on this thread, so a command that
      // blocks while being answered also stops further reading.
      for (ssize_t i = 0; i < n; ++i) FConsume(static_cast<uint8_t>(buf[i]));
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
      // Bytes between frames are kept for Signals(), except FF, which is dropped.
      std::lock_guard<std::mutex> guard(FLock);
      FSignals.push_back(static_cast<char>(B));
    }
    return;
  }
  // The byte after STX is taken as the command whatever its value, because it decides how the rest
  // is parsed.
  if (FFrame.empty()) {
    FFrame.push_back(static_cast<char>(B));
    return;
  }
  const uint8_t cmd = static_cast<uint8_t>(FFrame[0]);
  if (!IsStuffedCommand(cmd)) {
    // The frame ends by count, so the end byte is dropped without looking at its value, and a 03
    // among the data does no harm.
    if (FWanted >= 0 && static_cast<int>(FFrame.size()) == FWanted) {  // B is the end byte
      FInFrame = false;
      Answer(FFrame);
      return;
    }
    FFrame.push_back(static_cast<char>(B));
    // The total is command byte, length byte, the counted data and two CRC bytes: F0 01 4D needs
    // 5. The CRC is not verified and stays in the logged command.
    if (FFrame.size() == 2) FWanted = 2 + static_cast<uint8_t>(FFrame[1]) + 2;
    return;
  }
  // The byte after a DLE is data even if it equals STX, ETX or DLE; the DLE itself is not stored.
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
  std::string held;
  {
    // One-shot items are taken and the settings copied under one lock, which is then released
    // because the writes below may block and the helpers lock for themselves.
    std::lock_guard<std::mutex> guard(FLock);
    FCommands.push_back(Command);
    before.swap(FPunchesBeforeAnswer);
    st = FStation;
    silent = FSilent;
    held.swap(FHeldAnswer);
  }
  // Waiters wake before the answer is built, so a seen command does not mean its answer is out;
  // WaitForAnswersSent covers that.
  FCommandSeen.notify_all();
  TSISimAt eventsAt = TSISimAt::BeforeAnswer;
  std::string events = TakeCardEvents(Command, eventsAt);
  // An answer held by HoldAnswers leaves when the following command arrives, ahead of that
  // command's own answer, and even if the station is now silent.
  if (!held.empty()) WriteAnswer(held);
  if (eventsAt == TSISimAt::BeforeAnswer && !events.empty()) FPty.Write(events);
  // Tested before ReplyTo runs, so the command that switches the station off is itself still
  // answered. Returning here leaves the fault queue untouched.
  if (silent || SwitchedOff()) return;
  if (!before.empty()) SendPunches(before);

  const std::string reply = ReplyTo(Command, st);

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
  // Repeated for replies that were empty and did not pass through ApplyFault, so that Silence also
  // suppresses their NAK.
  if (fault == TSISimFault::Nak) wire = std::string(1, static_cast<char>(NAK));
  if (fault == TSISimFault::Silence) wire.clear();
  // The FF goes in front of a frame but not in front of a lone NAK. It is added before the events
  // are joined on, so it stays next to the answer.
  if (!wire.empty() && st.LeadingFF && wire[0] == STX) wire.insert(wire.begin(), '\xFF');
  if (eventsAt == TSISimAt::WithAnswerBefore) wire = events + wire;
  if (eventsAt == TSISimAt::WithAnswerAfter) wire += events;
  // Nothing is written or counted, and a pending FEventAfterAnswer waits for the next answer.
  if (wire.empty()) return;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // After a card swap this is the insertion frame of the new card, which has to follow the
    // removal frame in the same write.
    wire += FEventAfterAnswer;
    FEventAfterAnswer.clear();
    // A hold for release takes precedence and leaves the HoldAnswers counters as they are.
    if (FHoldForRelease) {
      FHoldForRelease = false;
      FAnswerForRelease = wire;
      return;
    }
    if (FAnswersBeforeHold > 0) {
      --FAnswersBeforeHold;
    } else if (FAnswersToHold > 0) {
      --FAnswersToHold;
      FHeldAnswer = wire;
      return;
    }
  }
  WriteAnswer(wire);
}

void TSIStationSimulator::WriteAnswer(const std::string& AWire) {
  // Counted after the write, so a thread woken by FAnswerSent knows the bytes have reached the
  // terminal.
  FPty.Write(AWire);
  {
    std::lock_guard<std::mutex> guard(FLock);
    ++FAnswersSent;
  }
  FAnswerSent.notify_all();
}

void TSIStationSimulator::HoldAnswers(int ACount, int AAfter) {
  std::lock_guard<std::mutex> guard(FLock);
  // With HoldAnswers(2, 1) the first answer goes out at once, the second with the third command
  // and the third with the fourth, whose own answer then follows without delay.
  FAnswersToHold = ACount;
  FAnswersBeforeHold = AAfter;
}

void TSIStationSimulator::HoldNextAnswerUntilReleased() {
  std::lock_guard<std::mutex> guard(FLock);
  FHoldForRelease = true;
}

void TSIStationSimulator::ReleaseHeldAnswer() {
  std::string wire;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // Clearing the flag as well means that a release before any command has arrived cancels the
    // hold.
    FHoldForRelease = false;
    wire.swap(FAnswerForRelease);
  }
  if (!wire.empty()) WriteAnswer(wire);
}

size_t TSIStationSimulator::AnswersSent() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FAnswersSent;
}

bool TSIStationSimulator::WaitForAnswersSent(size_t ACount, int TimeoutMs) const {
  std::unique_lock<std::mutex> guard(FLock);
  // The count runs from construction, so a test waiting for one more answer should pass
  // AnswersSent() + 1.
  return FAnswerSent.wait_for(guard, std::chrono::milliseconds(TimeoutMs),
                              [&] { return FAnswersSent >= ACount; });
}

// --- answers -----------------------------------------------------------------

std::string TSIStationSimulator::ReplyTo(const std::string& Command, const TSISimStation& st) {
  // Command holds at least its command byte, because Consume does not finish a frame without one.
  // An empty result from here on becomes a NAK in Answer.
  const uint8_t cmd = static_cast<uint8_t>(Command[0]);
  const int cn1 = (st.CodeNr >> 8) & 0xFF, cn0 = st.CodeNr & 0xFF;
  std::string reply;
  if (cmd >= 0x80 && !st.Extended) return {};
  switch (cmd) {
    case 0xF0:
      if (Command.size() < 3) return {};
      // The length 3 covers the two code bytes and the mode, not itself or the CRC.
      reply = Bytes({0xF0, 0x03, cn1, cn0, static_cast<uint8_t>(Command[2])});
      AppendCrc(reply);
      {
        std::lock_guard<std::mutex> guard(FLock);
        FMSMode = Command[2];
      }
      return reply;
    case 0x83: {
      if (Command.size() < 4) return {};
      const int addr = static_cast<uint8_t>(Command[2]), count = static_cast<uint8_t>(Command[3]);
      const std::string sys = SystemData();
      // The length adds the two code bytes and the address to the data. Addresses beyond the
      // 128-byte image read as zero.
      reply = Bytes({0x83, count + 3, cn1, cn0, addr});
      for (int i = 0; i < count; ++i) reply.push_back(addr + i < 128 ? sys[addr + i] : '\0');
      AppendCrc(reply);
      return reply;
    }
    case 0x70:
      if (Command.size() < 2) return {};
      // Replies in the older form carry the low code byte alone and no check.
      reply = Bytes({0x70, cn0, static_cast<uint8_t>(Command[1])});
      {
        std::lock_guard<std::mutex> guard(FLock);
        FMSMode = Command[1];
      }
      return reply;
    case 0x73: {
      if (Command.size() < 2) return {};
      const int addr = static_cast<uint8_t>(Command[1]);
      const std::string sys = SystemData();
      reply = Bytes({0x73, cn0, addr});
      // Address D0 stands for offset 70 hex of the image. Apart from 0 and D0, an address gets
      // fourteen zero bytes.
      const size_t from = addr == 0xD0 ? 0x70 : 0;
      for (size_t i = 0; i < 14; ++i) reply.push_back(addr == 0 || addr == 0xD0 ? sys[from + i] : '\0');
      return reply;
    }
    case 0x31:
    case 0x61:
    case 0xB1:
    case 0xE1:
    case 0xEF: return CardReply(Command, st);
    case 0x74:
    case 0x7A:
    case 0x81: return BackupReply(Command, st);
    default: return ClockReply(Command, st);
  }
}

std::string TSIStationSimulator::CardReply(const std::string& Command, const TSISimStation& st) {
  const uint8_t cmd = static_cast<uint8_t>(Command[0]);
  const int cn1 = (st.CodeNr >> 8) & 0xFF, cn0 = st.CodeNr & 0xFF;
  std::lock_guard<std::mutex> guard(FLock);
  if (!FHasCard || !CommandFitsCard(cmd, FCard.Kind)) return {};
  // The counter has run out, so this read gets the removal frame in place of data. After
  // PullCardAfterAnswers(2) two reads are answered and the third ends here; -1 means that no
  // removal is planned.
  if (FPullAfter == 0) {
    // Must be built before FCard is replaced, since it carries the old card's number.
    const std::string removal = CardEventFrame(false, FCard, st);
    FHasCard = FSwapIn;
    FPullAfter = -1;
    if (FSwapIn) {
      FSwapIn = false;
      FCard = FNextCard;
      // Framed here because Answer appends it as it stands, while the returned removal content is
      // framed later by ApplyFault.
      FEventAfterAnswer = SISimFrame(CardEventFrame(true, FCard, st));
    }
    return removal;
  }
  if (FPullAfter > 0) --FPullAfter;
  auto block = [&](int b) {
    std::string d(128, '\0');
    // Card memory shorter than the requested block is filled up with zeros.
    for (size_t i = 0; i < 128; ++i) d[i] = static_cast<char>(At(FCard.Memory, 128 * b + i));
    return d;
  };
  std::string reply;
  if (cmd == 0x31) {
    reply = Bytes({0x31, cn0}) + block(0);
    AppendSum(reply);
  } else if (cmd == 0x61 && Command.size() >= 2) {
    const int b = At(Command, 1);
    reply = Bytes({0x61, cn0, b}) + block(b);
    AppendSum(reply);
  } else if (cmd == 0xB1 && At(Command, 1) == 0) {
    // 82 hex is 130: two code bytes and 128 data bytes. The block replies below use 83 hex for the
    // extra block number.
    reply = Bytes({0xB1, 0x82, cn1, cn0}) + block(0);
    AppendCrc(reply);
  } else if (At(Command, 1) == 1 && Command.size() >= 3) {
    const int b = At(Command, 2);
    reply = Bytes({cmd, 0x83, cn1, cn0, b}) + block(b);
    AppendCrc(reply);
  }
  return reply;
}

// Legacy pages run downwards from the page address, extended ones upwards.
std::string TSIStationSimulator::BackupReply(const std::string& Command, const TSISimStation& st) {
  const uint8_t cmd = static_cast<uint8_t>(Command[0]);
  const int cn1 = (st.CodeNr >> 8) & 0xFF, cn0 = st.CodeNr & 0xFF;
  std::lock_guard<std::mutex> guard(FLock);
  const TSISimBackup& m = cmd == 0x7A ? FTimeBackup : FBackup;
  // Addresses are signed 64-bit here, so stepping down past zero gives a negative value instead of
  // a huge one. Beyond the end, memory reads as FF.
  auto byteAt = [&](int64_t a) -> char {
    if (a < 0x100) return static_cast<char>(0xAB);  // system memory, never backup data
    return a < static_cast<int64_t>(m.Memory.size()) ? m.Memory[a] : '\xFF';
  };
  std::string reply;
  if (cmd == 0x81) {
    if (Command.size() < 6) return {};
    const uint32_t addr = (At(Command, 2) << 16) | (At(Command, 3) << 8) | At(Command, 4);
    const size_t n = At(Command, 5);
    // The read is cut off at the end of memory: with 1000 bytes, 128 from address 960 return 40,
    // and the length byte becomes 45 with the code and address bytes.
    const size_t have = addr < m.Memory.size() ? std::min(n, m.Memory.size() - addr) : 0;
    reply = Bytes({0x81, static_cast<int>(5 + have), cn1, cn0, static_cast<int>(addr >> 16),
                   static_cast<int>(addr >> 8), static_cast<int>(addr)});
    reply += m.Memory.substr(std::min<size_t>(addr, m.Memory.size()), have);
    AppendCrc(reply);
    return reply;
  }
  if (Command.size() < 4) return {};
  uint32_t addr = (At(Command, 1) << 8) | At(Command, 2);
  const int n = At(Command, 3);
  // Some stations answer a legacy read with the other command byte of the
  // same reply: escaped the same way, its length in the fourth byte.
  const int answer = cmd == 0x74 && st.LegacyPagesAsC4 ? 0xC4 : cmd;
  // Two addresses are special: FFFF asks for the high address byte pair instead of data, and 0
  // reads from the current pointer.
  if (addr == 0xFFFF) return Bytes({answer, cn0, m.HighAdr >> 8, m.HighAdr, 0x01, 0x00});
  if (addr == 0) addr = m.Pointer;
  reply = Bytes({answer, cn0, static_cast<int>(addr >> 8), static_cast<int>(addr), n});
  if (n == 0x80) {  // a card image, its bytes last to first
    for (int i = 127; i >= 0; --i) reply.push_back(byteAt(int64_t{addr} + i));
    return reply;
  }
  for (int i = 0; i < n; ++i) {
    // Records run downwards while the bytes inside one run upwards. With a record size of 8, 16
    // bytes from 0200 are 0200 to 0207, then 01F8 to 01FF. RecordSize must not be zero.
    const int k = i / m.RecordSize, r = i % m.RecordSize;
    reply.push_back(byteAt(int64_t{addr} - int64_t{k} * m.RecordSize + r));
  }
  // A time page answered as 0xCA counts its bytes after the length byte, as
  // extended replies do, and ends on two bytes that are no check.
  if (cmd == 0x7A && st.TimePagesAsCA) {
    reply[0] = '\xCA';
    // Replaces the code byte by a length, taken before the two closing bytes are added: 16 data
    // bytes make 21 in all and a length of 19.
    reply[1] = static_cast<char>(reply.size() - 2);
    reply += Bytes({0x00, 0x10});
  }
  return reply;
}

std::string TSIStationSimulator::ClockReply(const std::string& Command, const TSISimStation& st) {
  const uint8_t cmd = static_cast<uint8_t>(Command[0]);
  const int cn1 = (st.CodeNr >> 8) & 0xFF, cn0 = st.CodeNr & 0xFF;
  std::lock_guard<std::mutex> guard(FLock);
  std::string reply;
  switch (cmd) {
    case 0xF6:
      if (Command.size() < 9) return {};
      // The six bytes are stored as received and handed back unchanged by later reads; this clock
      // does not advance.
      FClock = Command.substr(2, 6);
      reply = Bytes({0xF6, 0x09, cn1, cn0}) + FClock + Bytes({0x00});
      break;
    case 0x76:
      if (Command.size() < 7) return {};
      FClock = Command.substr(1, 6);
      return Bytes({0x76, cn0}) + FClock;
    case 0xF7: reply = Bytes({0xF7, 0x09, cn1, cn0}) + FClock + Bytes({0x00}); break;
    case 0x77: return Bytes({0x77, cn0}) + FClock;
    case 0xF5:
    case 0x75:
      // Erasing fills the punch backup with FF but keeps its size and pointer; the time backup is
      // not touched.
      FBackup.Memory.assign(FBackup.Memory.size(), '\xFF');
      if (cmd == 0x75) return Bytes({0x75, cn0});
      reply = Bytes({0xF5, 0x02, cn1, cn0});
      break;
    case 0xFE:
      if (Command.size() < 3) return {};
      // The reply echoes the command's parameter unless the station is configured with a value of
      // its own.
      reply = Bytes({0xFE, 0x03, cn1, cn0, st.SwitchReplyParam >= 0 ? st.SwitchReplyParam : At(Command, 2)});
      break;
    case 0x78:
      if (At(Command, 1) != 0x60) return {};
      // From the next command on Answer returns early, and nothing in the simulator sets this
      // back.
      FSwitchedOff = true;
      return Bytes({0x78, cn0, 0x60});
    default: return {};
  }
  // Reached by the extended commands that leave the switch with break; the older ones have already
  // returned, as they carry no CRC.
  AppendCrc(reply);
  return reply;
}

// --- cards, backup and clock -------------------------------------------------------

std::string TSIStationSimulator::CardEventFrame(bool AInserted, const TSISimCard& Card,
                                                const TSISimStation& st) const {
  const int cn1 = (st.CodeNr >> 8) & 0xFF, cn0 = st.CodeNr & 0xFF;
  const uint32_t nr = Card.Number;
  // Without the extended protocol, a removal and any event of kind 5 are a bare letter pair with
  // no card number. Other insertions send the number as four plain binary bytes.
  if (!st.Extended || !st.ExtendedProtocol) {
    if (!AInserted || Card.Kind == 5) return Bytes({'F', AInserted ? 'I' : 'O'});
    return Bytes({'f', cn0, 0, 0, static_cast<int>(nr >> 24), static_cast<int>(nr >> 16),
                  static_cast<int>(nr >> 8), static_cast<int>(nr)});
  }
  // Extended frames differ in how they write the number: removals and kind 5 use the series form,
  // kind 6 plain binary, and the rest a series byte with the low 24 bits.
  uint8_t si[4];
  SISimEncodeCard(nr, si);
  std::string f;
  if (!AInserted)
    f = Bytes({0xE7, 0x06, cn1, cn0, si[0], si[1], si[2], si[3]});
  else if (Card.Kind == 5)
    f = Bytes({0xE5, 0x06, cn1, cn0, si[0], si[1], si[2], si[3]});
  else if (Card.Kind == 6)
    f = Bytes({0xE6, 0x06, cn1, cn0, static_cast<int>(nr >> 24), static_cast<int>(nr >> 16),
               static_cast<int>(nr >> 8), static_cast<int>(nr)});
  else
    f = Bytes({0xE8, 0x06, cn1, cn0, SeriesOfKind(Card.Kind), static_cast<int>(nr >> 16),
               static_cast<int>(nr >> 8), static_cast<int>(nr)});
  AppendCrc(f);
  return f;
}

void TSIStationSimulator::InsertCard(const TSISimCard& Card) {
  TSISimStation st;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FCard = Card;
    FHasCard = true;
    // A new card cancels a removal or swap still pending for the previous one.
    FPullAfter = -1;
    FSwapIn = false;
    st = FStation;
  }
  FPty.Write(SISimFrame(CardEventFrame(true, Card, st)));
}

void TSIStationSimulator::PullCard() {
  TSISimStation st;
  TSISimCard card;
  {
    std::lock_guard<std::mutex> guard(FLock);
    FHasCard = false;
    // FCard keeps its content after removal, and the frame below needs its number.
    card = FCard;
    st = FStation;
  }
  FPty.Write(SISimFrame(CardEventFrame(false, card, st)));
}

void TSIStationSimulator::CardEventsAtAnswerTo(uint8_t ACommand, std::vector<TSISimCardEvent> AEvents,
                                               TSISimAt AAt) {
  std::lock_guard<std::mutex> guard(FLock);
  // Armed for the first command with this byte and used up by it; a second call before then
  // replaces the first.
  FEventsCommand = ACommand;
  FEventsAtAnswer = std::move(AEvents);
  FEventsAt = AAt;
}

std::string TSIStationSimulator::TakeCardEvents(const std::string& Command, TSISimAt& AAt) {
  std::lock_guard<std::mutex> guard(FLock);
  // Without a match AAt keeps the caller's value.
  if (FEventsCommand < 0 || Command.empty() || static_cast<uint8_t>(Command[0]) != FEventsCommand) return {};
  std::string wire;
  for (const TSISimCardEvent& e : FEventsAtAnswer) {
    // The events change the card state before ReplyTo runs, so the answer reflects the last event
    // even if the frames are sent after it. A removal reports the card in the field, not the one
    // in the event.
    if (e.Inserted) FCard = e.Card;
    FHasCard = e.Inserted;
    FPullAfter = -1;
    FSwapIn = false;
    wire += SISimFrame(CardEventFrame(e.Inserted, FCard, FStation));
  }
  FEventsCommand = -1;
  FEventsAtAnswer.clear();
  AAt = FEventsAt;
  return wire;
}

void TSIStationSimulator::PullCardAfterAnswers(int AAnswers) {
  std::lock_guard<std::mutex> guard(FLock);
  // Counts answered card reads, so 0 makes the very next fitting read report the removal.
  FPullAfter = AAnswers;
  FSwapIn = false;
}

void TSIStationSimulator::SwapCardAfterAnswers(int AAnswers, const TSISimCard& ANext) {
  std::lock_guard<std::mutex> guard(FLock);
  FPullAfter = AAnswers;
  // Works like a planned removal, except that CardReply then puts ANext in the field and queues
  // its insertion frame.
  FSwapIn = true;
  FNextCard = ANext;
}

void TSIStationSimulator::SetBackup(TSISimBackup Backup) {
  std::lock_guard<std::mutex> guard(FLock);
  FBackup = std::move(Backup);
}

void TSIStationSimulator::SetTimeBackup(TSISimBackup Backup) {
  std::lock_guard<std::mutex> guard(FLock);
  FTimeBackup = std::move(Backup);
}

TSISimBackup TSIStationSimulator::Backup() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FBackup;
}

std::string TSIStationSimulator::ClockBytes() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FClock;
}

void TSIStationSimulator::SetClockBytes(std::string ASix) {
  std::lock_guard<std::mutex> guard(FLock);
  // Six bytes are expected, because the extended clock reply states a fixed length of 9 for two
  // code bytes, the clock and a closing zero.
  FClock = std::move(ASix);
}

int TSIStationSimulator::TerminalSpeed() const { return FPty.ProgramSpeed(); }

bool TSIStationSimulator::SwitchedOff() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FSwitchedOff;
}
