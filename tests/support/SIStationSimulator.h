// A SportIdent station on a pseudo-terminal pair, for tests and benchmarks.
//
// The program under test opens DevicePath() like any serial device; the
// simulator sits on the master side, answers the station commands the driver
// sends, sends autosend punch records and injects faults on request.
//
// Commands answered (everything else gets a NAK):
//   extended  0xF0 set master/slave mode      -> F0 03 CN1 CN0 mode CRC
//             0x83 read system data addr cnt  -> 83 cnt+3 CN1 CN0 addr data CRC
//   legacy    0x70 set master/slave mode      -> 70 CN mode            (DLE-stuffed)
//             0x73 read system data addr      -> 73 CN addr 14 bytes   (DLE-stuffed)
//   card      0x31, 0x61 b (legacy), 0xB1, 0xE1 b, 0xEF b (extended): the
//             card in the field, or NAK without one
//   backup    0x74 / 0x7A addr n (legacy): the record at addr, then the
//             ones below it (n = 0x80: the card image at addr, last byte
//             first); addr 0 means the newest record, 0xFFFF asks for the
//             highest address; 0x81 addr3 n (extended): n bytes from addr up
//   clock     0xF6 / 0x76 set, 0xF7 / 0x77 read, 0xF5 / 0x75 erase backup,
//             0xFE switch baud rate, 0x78 0x60 switch off
// A legacy-only station NAKs the extended commands. Frames go out as
// STX ... ETX; extended ones binary, legacy ones with DLE before bytes < 0x20.
//
// The CRC here is written from the published protocol documentation on its
// own, so that it checks the driver's rather than repeating it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A pseudo-terminal in raw mode. The master side belongs to the test; the
// slave path is what the program opens. One slave descriptor stays open so
// that the master never sees a hang-up while the program reopens the port.
class TPseudoTerminal {
public:
  TPseudoTerminal();
  ~TPseudoTerminal();
  TPseudoTerminal(const TPseudoTerminal&) = delete;
  TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;

  const std::string& SlavePath() const { return FSlavePath; }
  int MasterFd() const { return FMaster; }
  // Writes every byte to the program's side (blocks while the pty is full).
  void Write(std::string_view Bytes);
  // Every byte handed to Write so far, counted before it goes out: a byte
  // counted here and not yet read by the program is still on its way.
  uint64_t Written() const { return FWritten; }
  // Bytes the program wrote, waiting up to TimeoutMs for the first one.
  std::string Read(int TimeoutMs);
  // Bytes written to the program's side that it has not read yet.
  size_t UnreadByProgram() const;
  // The line speed the program set on its side, in bit/s (0 when unknown).
  int ProgramSpeed() const;

private:
  int FMaster = -1;
  int FSlaveKeep = -1;
  std::atomic<uint64_t> FWritten{0};
  std::string FSlavePath;
};

// Reads what the program writes to a pseudo-terminal on a thread of its
// own and hands it on byte by byte, until it is destroyed.
class TPtyListener {
public:
  TPtyListener(TPseudoTerminal& APty, std::function<void(uint8_t)> AConsume);
  ~TPtyListener();
  TPtyListener(const TPtyListener&) = delete;
  TPtyListener& operator=(const TPtyListener&) = delete;

private:
  void Run();

  TPseudoTerminal& FPty;
  std::function<void(uint8_t)> FConsume;
  std::atomic<bool> FStop{false};
  int FWakeRead = -1;
  int FWakeWrite = -1;
  std::thread FThread;
};

// CRC of the station protocol (polynomial 0x8005), high byte first.
uint16_t SISimCrc(std::string_view Bytes);

// One autosend punch. Time is hundredths within the day (or a raw TH byte
// above 240 through RawTH); weekday 0 Sunday .. 6 Saturday, 7 = unknown.
struct TSISimPunch {
  enum TKind : uint8_t { Extended = 0xD3, Legacy = 0x53, Timer = 0x54, Old = 0x33 };
  TKind Kind = Extended;
  int CodeNr = 31;            // up to 9 bits (up to 8 for Old)
  uint32_t CardNr = 0;        // as printed on the card (encoded by EncodeCard)
  int Weekday = 1;
  int32_t Time = 0;           // hundredths of a second since midnight
  uint8_t SubSecond = 0;      // extended: 1/256 s; legacy: 1/20 s
  int RawTH = -1;             // >= 0: this TH byte (and TL 0) instead of Time
  uint8_t WeekCounter = 0;    // TD bits 4..5, which the driver ignores
};

// Card number bytes SI3 SI2 SI1 SI0 as a station sends them: card 5 numbers
// (below 500000) as series / 16-bit number, others as 24 or 32 bits.
void SISimEncodeCard(uint32_t CardNr, uint8_t Out[4]);

// The unstuffed frame content (command byte .. CRC or check byte) of a punch.
std::string SISimPunchContent(const TSISimPunch& Punch, uint16_t StationCode);
// The bytes on the wire: STX, content (stuffed when legacy), ETX.
std::string SISimFrame(std::string_view Content);

enum class TSISimFault {
  None,
  BadCrc,        // last CRC or check byte flipped
  WrongLength,   // extended LEN byte off by +5
  MissingEtx,    // the frame ends without ETX
  Noise,         // 5 bytes without STX before the frame
  StrayStx,      // 0x02 0x53 0x01 before the frame: a false legacy start
  Nak,           // the answer is replaced by NAK (answers only)
  Silence,       // the answer is not sent (answers only)
  Truncated,     // only the first half of the frame is sent
};

struct TSISimStation {
  bool Extended = true;        // answers the extended command set
  int ModeId = 2;              // station mode byte as stored (6, 50+64k ... as given)
  int CodeNr = 31;             // up to 9 bits
  bool AutoSend = true;        // protocol configuration bit 1
  bool ExtendedProtocol = true;// protocol configuration bit 0
  bool PeriodValid = true;     // false: bytes 0x78..0x7F read 0xFF
  uint16_t HWCfg = 0x8107;     // system bytes 0x0B (Cfg1) and 0x0C (Cfg0)
  std::string Firmware = "656";
  uint32_t SerialNo = 0x0001E240;
  bool Ext192 = false;         // byte 0x33 is 0xFF
  bool LeadingFF = false;      // each frame it sends starts with 0xFF
  bool LegacyPagesAsC4 = false;// answers legacy backup reads (0x74) as 0xC4
  bool TimePagesAsCA = false;  // answers legacy time reads (0x7A) as 0xCA
  int SwitchReplyParam = -1;   // >= 0: the baud rate reply (0xFE) names this
                               // speed parameter instead of the one asked
};

// A card in the readout station.
struct TSISimCard {
  uint8_t Kind = 5;     // 5, 6, 7 pCard, 8, 9, 10 (SI card 10, 11, SIAC), 13 tCard
  uint32_t Number = 0;  // as the station reports it on insertion
  std::string Memory;   // card bytes, block b at 128 b; bytes beyond read 0
};

// A card put in (or taken out) at a moment the test chooses.
struct TSISimCardEvent {
  bool Inserted = true;
  TSISimCard Card;  // the card put in; unused for a removal
};

// Where card events go beside the answer they come with.
enum class TSISimAt {
  BeforeAnswer,      // a write of their own, right before the answer
  WithAnswerBefore,  // one write: the events, then the answer
  WithAnswerAfter,   // one write: the answer, then the events
};

// The station's ring memory of punches or card images, by address.
struct TSISimBackup {
  std::string Memory;     // byte i is address i (0xFF where nothing was written)
  uint32_t Pointer = 0;   // the address a first legacy page starts at
  uint16_t HighAdr = 0;   // the highest address the station reports
  int RecordSize = 6;     // legacy pages of records: the record at the page
                          // address first, then the ones below it
};

class TSIStationSimulator {
public:
  explicit TSIStationSimulator(TSISimStation Station = {});
  ~TSIStationSimulator();
  TSIStationSimulator(const TSIStationSimulator&) = delete;
  TSIStationSimulator& operator=(const TSIStationSimulator&) = delete;

  const std::string& DevicePath() const { return FPty.SlavePath(); }
  TPseudoTerminal& Pty() { return FPty; }
  const TPseudoTerminal& Pty() const { return FPty; }
  // Bytes of the program's the station has dealt with: a command whose
  // last byte is counted here has its answer written, held or lost.
  uint64_t BytesDealtWith() const { return FBytesDealtWith; }

  // Station settings may be changed between commands.
  void SetStation(const TSISimStation& Station);
  TSISimStation Station() const;

  // The next answers carry these faults, in order (one per answer).
  void FaultNextAnswers(std::vector<TSISimFault> Faults);
  // Every answer from now on is lost (true) or sent again (false).
  void SetSilent(bool Silent);
  // Sent, in order, right before the next answer: autosend punches that
  // arrive while the program waits for its reply.
  void PunchesBeforeNextAnswer(std::vector<TSISimPunch> Punches);
  // The answers to the next ACount commands are held, each until the next
  // command comes in: it then goes out right before that command's own
  // answer, as from a station busy past the program's patience. Holding
  // one answer makes the program's retry bring two answers back to back;
  // holding two leaves the retry's answer for the program's next command.
  // No clock is involved: the program's retry releases the answer. The
  // next AAfter answers go out at once before the holding begins.
  void HoldAnswers(int ACount, int AAfter = 0);
  // The next answer waits until the test releases it, so that a program's
  // wait for it is sure to be under way; a release before that answer came
  // lets it go at once.
  void HoldNextAnswerUntilReleased();
  void ReleaseHeldAnswer();
  // Answers sent so far (a held one counts once it went out), and a wait
  // until at least ACount went out.
  size_t AnswersSent() const;
  bool WaitForAnswersSent(size_t ACount, int TimeoutMs) const;

  // Autosend: the punches go out at once, each with its fault (None when
  // Faults is shorter), all in one write.
  void SendPunches(const std::vector<TSISimPunch>& Punches,
                   const std::vector<TSISimFault>& Faults = {});
  void SendRaw(std::string_view Bytes);
  // Sends the punches as fast as a link of BaudRate bit/s (10 bits a byte)
  // carries them, or at PerSecond punches a second; returns, per punch, the
  // moment it was handed to the line (taken right before its write).
  std::vector<std::chrono::steady_clock::time_point> SendPunchesAtLinkRate(
      const std::vector<TSISimPunch>& Punches, int BaudRate);
  std::vector<std::chrono::steady_clock::time_point> SendPunchesAtRate(
      const std::vector<TSISimPunch>& Punches, double PerSecond);
  // While held, the paced sending waits before its next punch and goes on
  // at the same pace once released, as a station keeps its punches while
  // nothing reads them; the held time is not counted against the pace.
  void HoldPunches(bool AHold);
  // Releases held punches for exactly ACount more, then holds again: a
  // caller starved of the processor cannot let more through than it meant.
  void ReleasePunchesFor(size_t ACount);
  // Punches of the running (or last) paced sending already handed to the line.
  size_t PacedPunchesSent() const { return FPacedSent; }
  // The wire bytes of one punch with a fault applied.
  std::string PunchBytes(const TSISimPunch& Punch, TSISimFault Fault = TSISimFault::None) const;

  // Every command frame received (unstuffed: command byte .. CRC), and the
  // bytes outside frames (ACK, NAK signals).
  std::vector<std::string> Commands() const;
  int CommandCount(uint8_t CommandByte) const;
  // The count of a command once at least Count were received, or when
  // TimeoutMs passed first. A driver that got no answer may give up on a
  // command before this thread has taken it from the line, so a count read
  // at once can miss the last one.
  int WaitForCommandCount(uint8_t CommandByte, int Count, int TimeoutMs) const;
  std::string Signals() const;
  // Waits until at least Count commands were received.
  bool WaitForCommands(size_t Count, int TimeoutMs) const;
  char MasterSlaveMode() const;

  // The 128 bytes of system data the station holds.
  std::string SystemData() const;

  // A card is put into the station, which tells the program (E5/E6/E8 when
  // the station speaks the extended protocol, else "F" "I" or "f").
  void InsertCard(const TSISimCard& Card);
  // The card is taken out and the station says so (E7, or "F" "O").
  void PullCard();
  // The card is taken out after AAnswers more card answers: the removal goes
  // out in place of the next one, and later card reads are NAKed.
  void PullCardAfterAnswers(int AAnswers);
  // As PullCardAfterAnswers, and ANext is put in at once: its insertion
  // follows the removal, and later card reads read ANext.
  void SwapCardAfterAnswers(int AAnswers, const TSISimCard& ANext);
  // The cards go in and out, in order, when the next command with this
  // command byte comes in: the station holds the last one's state before
  // it answers, and their events go out with the answer as AAt says.
  void CardEventsAtAnswerTo(uint8_t ACommand, std::vector<TSISimCardEvent> AEvents,
                            TSISimAt AAt = TSISimAt::BeforeAnswer);
  // Punch and card-image memory (0x74, 0x81) and time-record memory (0x7A).
  void SetBackup(TSISimBackup Backup);
  void SetTimeBackup(TSISimBackup Backup);
  TSISimBackup Backup() const;
  // The clock: date (3 bytes) and time (3 bytes) as last set.
  std::string ClockBytes() const;
  void SetClockBytes(std::string ASix);
  // The speed of the line as the program set it, in bit/s.
  int TerminalSpeed() const;
  bool SwitchedOff() const;

private:
  // Commands received with that command byte; the caller holds FLock.
  int CountOf(uint8_t CommandByte) const;
  void Consume(uint8_t Byte);
  void Answer(const std::string& Command);
  std::string ReplyTo(const std::string& Command, const TSISimStation& St);
  std::string CardReply(const std::string& Command, const TSISimStation& St);
  std::string BackupReply(const std::string& Command, const TSISimStation& St);
  std::string ClockReply(const std::string& Command, const TSISimStation& St);
  std::string CardEventFrame(bool AInserted, const TSISimCard& Card, const TSISimStation& St) const;
  void SendAnswer(const std::string& Content);
  // Writes an answer and counts it as sent.
  void WriteAnswer(const std::string& AWire);
  std::string ApplyFault(std::string Content, TSISimFault Fault) const;
  // Writes punch i once DueAfter(i, its wire bytes) has passed since the start.
  std::vector<std::chrono::steady_clock::time_point> SendPaced(
      const std::vector<TSISimPunch>& Punches,
      const std::function<std::chrono::microseconds(size_t, const std::string&)>& DueAfter);

  // Waits while the punches are held; returns how long it waited.
  std::chrono::steady_clock::duration WaitWhileHeld();

  TPseudoTerminal FPty;
  mutable std::mutex FLock;
  std::condition_variable FHoldChanged;
  bool FHeld = false;
  // The paced sending holds itself once this many punches went.
  size_t FHoldAt = SIZE_MAX;
  std::atomic<size_t> FPacedSent{0};
  std::atomic<uint64_t> FBytesDealtWith{0};
  mutable std::condition_variable FCommandSeen;
  TSISimStation FStation;
  std::deque<TSISimFault> FFaults;
  std::vector<TSISimPunch> FPunchesBeforeAnswer;
  int FAnswersToHold = 0;
  int FAnswersBeforeHold = 0;
  std::string FHeldAnswer;  // wire bytes waiting for the next command
  bool FHoldForRelease = false;
  std::string FAnswerForRelease;  // wire bytes waiting for ReleaseHeldAnswer
  size_t FAnswersSent = 0;
  mutable std::condition_variable FAnswerSent;
  bool FSilent = false;
  char FMSMode = 'S';
  bool FHasCard = false;
  TSISimCard FCard;
  int FPullAfter = -1;  // card answers left before the card is pulled
  bool FSwapIn = false;  // a card goes in right after the pull
  TSISimCard FNextCard;
  std::string FEventAfterAnswer;  // wire bytes that follow the next answer
  // Card events waiting for a command (command byte -1: none).
  int FEventsCommand = -1;
  std::vector<TSISimCardEvent> FEventsAtAnswer;
  TSISimAt FEventsAt = TSISimAt::BeforeAnswer;
  // Applies the waiting card events when Command is theirs; returns their
  // wire bytes and where they go.
  std::string TakeCardEvents(const std::string& Command, TSISimAt& AAt);
  TSISimBackup FBackup, FTimeBackup;
  std::string FClock = std::string(6, '\0');
  bool FSwitchedOff = false;
  std::vector<std::string> FCommands;
  std::string FSignals;
  // Command parser state (simulator thread only).
  std::string FFrame;
  bool FInFrame = false;
  bool FAfterDle = false;
  int FWanted = -1;
  std::unique_ptr<TPtyListener> FListener;  // last: it stops before the rest goes
};
