// An Emit unit on a pseudo-terminal, for the driver's tests and benchmark.
//
// The program opens DevicePath() as its serial device. The simulator plays
// one reader kind: it sends cards, punches and times (whole or in chunks),
// answers the maintenance commands and injects noise, damaged checks and
// silence on request.
//
// Commands answered (every byte the program writes is kept in Received()):
//   MTR (kind 1)   "/ST" status 'S'; "/CL" erases, then status; "/SC" + 6
//                  clock bytes (no answer); "/GB" + 4 bytes: the stored 'M'
//                  message of that package, nothing when there is none
//   ECU (kind 5)   "/ST" CR LF status; "/CL" CR LF erases, then status;
//                  "/SC" hh:mm:ss CR LF status; "/CD" n CR LF takes the
//                  code (unless Stubborn) and answers STX "C" code ETX;
//                  "/PP" n CR LF sets the mode (no answer); "/QD" CR LF
//                  sends the stored cards, then a status
//   ETR/RTR (2, 3) "?" CR the oldest message not yet acknowledged, else
//                  "-"; "+" CR acknowledges it
//
// The message builders work from the byte layouts alone, apart from the
// driver's code, so that the tests check the driver rather than repeat it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/SIStationSimulator.h"

// One punch slot of a card image: code, time in whole seconds.
struct TEmitSimSlot {
  uint8_t Code = 0;
  uint16_t Seconds = 0;
};

struct TEmitSimCard {
  uint32_t Number = 0;
  uint8_t Week = 12;
  uint8_t Year = 19;               // two digits
  std::vector<TEmitSimSlot> Slots;  // up to 50
  std::string Text;                 // up to 56 characters
};

// --- wire images (as the unit sends them, before the 250 reader's XOR)
std::string EmitSim250Card(const TEmitSimCard& Card);
std::string EmitSim250Punch(uint32_t Card, uint8_t Code, uint8_t Week = 12, uint8_t Year = 19);
// MTR card message; Clock: year (two digits), month, day, hour, minute,
// second; Unused: what the unit leaves in positions 17-20, which the
// message description does not use (zeros, or a counter in either order).
std::string EmitSimMTRCard(const TEmitSimCard& Card, uint16_t MTRId, const std::string& Clock,
                           uint32_t Unused = 0);
struct TEmitSimMTRStatus {
  uint16_t Id = 4711;
  std::string Clock = std::string("\x13\x03\x04\x05\x06\x07", 6);
  uint8_t Battery = 0;
  uint32_t Recent = 0;
  uint32_t Oldest = 1;
};
std::string EmitSimMTRStatus(const TEmitSimMTRStatus& Status);
// A text line with its check character and CR.
std::string EmitSimETRLine(const std::string& Payload);
// Time message: the time text mmm:ss.ttt at characters 10-19.
std::string EmitSimETRTime(const std::string& TimeText);
// Card message 'K': time text at characters 20-29, card image from 30 on.
std::string EmitSimETRCard(const TEmitSimCard& Card, const std::string& TimeText);
std::string EmitSimOnlinePunch(uint32_t Card, int Code);
// STX, the fields joined by TAB, ETX.
std::string EmitSimECUFrame(const std::vector<std::string>& Fields);
// A card message with slots 0.. from Slots ("code-hh:mm:ss.ttt" texts made
// from the seconds).
std::string EmitSimECUCard(const TEmitSimCard& Card, uint32_t Serial, uint32_t UnitId);
std::string EmitSimECUPunch(uint32_t Card, int Code, const std::string& TimeText);

// The XOR the 250 reader applies to every byte.
std::string EmitSimXor250(std::string Bytes);

struct TEmitSimECU {
  std::string Typ = "ECU1";   // "ECU1", "MTR5", "ETS1", "ECB1"
  int CodeNr = 250;
  int XMode = 7;
  uint32_t Id = 878100449;
  bool Stubborn = false;      // keeps its code when told another
};

enum class TEmitSimFault {
  None,
  Silence,     // the answer is not sent
  Noise,       // bytes that start no frame go before the answer
  BadCheck,    // the answer's check fails (a byte changed, or ETX lost)
};

class TEmitReaderSimulator {
public:
  explicit TEmitReaderSimulator(uint8_t Kind);
  ~TEmitReaderSimulator();
  TEmitReaderSimulator(const TEmitReaderSimulator&) = delete;
  TEmitReaderSimulator& operator=(const TEmitReaderSimulator&) = delete;

  const std::string& DevicePath() const { return FPty.SlavePath(); }
  TPseudoTerminal& Pty() { return FPty; }
  const TPseudoTerminal& Pty() const { return FPty; }
  uint8_t Kind() const { return FKind; }

  // Sends the unit's bytes; the 250 reader's are XORed on the way.
  void Send(std::string_view Bytes);
  // As Send, in chunks of at most ChunkSize bytes, each written once the
  // program has read the one before (or after PauseMs at most).
  void SendInChunks(std::string_view Bytes, size_t ChunkSize, int PauseMs = 200);

  // Every byte the program wrote, in order.
  std::string Received() const;
  void ClearReceived();
  // Waits until Received() ends with Tail.
  bool WaitForReceived(const std::string& Tail, int TimeoutMs) const;
  // Waits until Received() holds at least Count bytes.
  bool WaitForReceivedCount(size_t Count, int TimeoutMs) const;

  void FaultNextAnswers(std::vector<TEmitSimFault> Faults);
  // The answers to the next ACount commands are held, each until the next
  // answered command comes in, and go out right before that command's own
  // answer (a command the unit does not answer leaves it held):
  // a unit busy past the program's patience, whose late answer the
  // program's retry releases (no clock is involved). AAfter answers go out
  // in time first: ACount answers in a row late past the bound, from the
  // (AAfter + 1)th on.
  void HoldAnswers(int ACount, int AAfter = 0);
  // As HoldAnswers, but the ACount answers are all held until the command
  // after them: a unit late past every attempt of one request, whose
  // answers come together when it is asked the next thing.
  void HoldAnswersTogether(int ACount, int AAfter = 0);
  // Sent right before the next answer: messages of the unit's own that
  // arrive while the program waits for its reply.
  void SendBeforeNextAnswer(std::string ABytes);
  // The unit reads a card right before its ANth answer from now (1: the
  // next one), a lost answer counted too: an MTR keeps the card message as
  // its newest package and sends it, so that it comes between two answers.
  void ReadCardBeforeAnswer(int ANth, std::string AMessage);
  void SetSilent(bool Silent);
  // Commands the unit has dealt with: its answer written, held or lost.
  size_t AnswersGiven() const { return FAnswersGiven; }
  // Bytes of the program's the unit has dealt with: a command whose last
  // byte is counted here has its answer written, held or lost.
  uint64_t BytesDealtWith() const { return FBytesDealtWith; }
  // A line at the unit's pace: every write goes out in pieces of
  // PacedPieceBytes, each once the program has read the one before, so
  // that the program meets a message that has only begun to arrive, as at
  // 9600 bit/s, whatever the machine's speed.
  void SetPaced(bool APaced);
  // How many of the unit's bytes the program has taken so far: the pace
  // then waits for exactly that, not for the pseudo-terminal's count of
  // unread bytes, which lags behind a write.
  void SetProgramReads(std::function<uint64_t()> AReads);
  static constexpr size_t PacedPieceBytes = 16;

  // --- MTR
  void SetMTRStatus(const TEmitSimMTRStatus& Status);
  TEmitSimMTRStatus MTRStatus() const;
  void StorePackage(uint32_t Nr, const std::string& Message);
  std::string MTRClock() const;  // 6 bytes as last set
  // --- ECU
  void SetECU(const TEmitSimECU& Unit);
  TEmitSimECU ECU() const;
  void StoreECUBackup(std::vector<std::string> Messages);
  bool Erased() const;
  std::string ECUClock() const;  // "hh:mm:ss" as last set
  // --- ETR/RTR: messages handed out one per poll
  void QueuePollReplies(std::vector<std::string> Lines);
  size_t PollRepliesLeft() const;

private:
  void Consume(uint8_t B);
  void Answer(const std::string& Command);
  std::string ReplyMTR(const std::string& Command);
  std::string ReplyECU(const std::string& Command);
  std::string ReplyETR(const std::string& Command);
  std::string ECUStatusLocked() const;
  void SendAnswer(std::string Bytes);
  void ReadCardLocked(std::string& ABefore);
  void WaitUntilProgramRead() const;
  size_t MTRCommandLength(const std::string& Pending) const;

  TPseudoTerminal FPty;
  const uint8_t FKind;
  mutable std::mutex FLock;
  std::string FReceived;
  std::string FPending;  // simulator thread only
  std::deque<TEmitSimFault> FFaults;
  bool FSilent = false;
  int FAnswersToHold = 0;
  int FAnswersBeforeHold = 0;
  bool FHoldTogether = false;
  std::string FHeldAnswer;  // waits for the next answered command
  std::string FBeforeAnswer;
  int FCardReadIn = 0;  // answers until the card read; 0: none
  std::string FCardRead;
  std::atomic<bool> FPaced{false};
  std::function<uint64_t()> FProgramReads;
  std::atomic<bool> FStopping{false};
  std::atomic<size_t> FAnswersGiven{0};
  std::atomic<uint64_t> FBytesDealtWith{0};
  TEmitSimMTRStatus FMTR;
  std::map<uint32_t, std::string> FPackages;
  std::string FMTRClock = std::string(6, '\0');
  TEmitSimECU FECU;
  std::vector<std::string> FECUBackup;
  bool FErased = false;
  std::string FECUClock;
  std::deque<std::string> FPollReplies;
  std::unique_ptr<TPtyListener> FListener;  // last: it stops before the rest goes
};
