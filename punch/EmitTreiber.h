// The driver of one Emit timing unit on one serial port: a 250 card reader,
// an MTR, an ETR or RTR finish unit, an online reader, or a unit of the
// ECU/MTR5 family (ETS/ECB when it is a radio receiver).
//
// What each kind sends, after EmitFrameCutter.h has cut it into frames:
//   kind  speed    frame                                  check
//   0     9600     $FF $FF + 215 bytes (card), + 8 (punch) 8-bit sum 0; each
//                  byte arrives XORed with $DF            byte undone first
//   1     9600     $FF x4, size, 'M' (234) or 'S' (59)     sum byte, size
//   2, 3  4800     text line ending in CR                  7-bit sum before CR
//   4     as set   STX 'N' ... ETX                         STX, 'N', ETX
//   5     115200   STX field TAB field ... ETX             STX and ETX
// The message layouts and their decoding are EmitMessages.h.
//
// Decoded cards go to ControlcardListe, punches to PunchListe (timer
// punches when the driver takes times); the owner is told by WM_CHIPSTEMPEL.
// The maintenance operations below run on the caller's thread: they keep
// the window's messages flowing while they wait and end at their time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/rtl/DateTime.h"
#include "punch/ChipBase.h"
#include "punch/EmitMessages.h"
#include "punch/OnlineStempel.h"

class TEmitFrameCutter;

// The copies of one answer a unit may still send, told by their bytes: a
// request asked again is answered alike, once for every attempt that went
// unanswered. An entry ends when its copies came, when the unit answered
// something later (it answers in order), or at its time's end. An answer
// whose bytes are not known yet (no attempt brought it whole) takes the
// bytes of the first message of its kind that comes.
class TOwedCopies {
public:
  using TTime = std::chrono::steady_clock::time_point;
  // Replaces what was owed before: an answer taken shows that every
  // earlier one has come or will not come any more.
  void Expect(const std::string& ABytes, int ACount, TTime AUntil);
  // True when AFrame is an owed copy; that copy is then no longer owed.
  bool Take(const std::string& AFrame, TTime ANow);
  void Clear() { FCount = 0; }
  int Count() const { return FCount; }

private:
  std::string FBytes;
  int FCount = 0;
  TTime FUntil{};
};

// An online punch of an Emit card.
class TEmitOnlineStempel : public TBaseOnlineStempel {
public:
  uint8_t ProdWeek = 0;
  int32_t ProdYear = 0;
  TDateTime Uhrzeit = 0;  // date and time of the punch
};

class TEmitOnlineStempelList : public TBAseOnlineStempelList {
public:
  // The punch has no competition time yet (CodeTag -1, CodeZeit WKZeitNull).
  void Add(uint16_t AopTyp, uint16_t ACodeNr, int32_t AChipNr, uint8_t AProdWeek, int32_t AProdYear,
           TDateTime AUhrzeit);
};

class TEmitTreiber : public TBaseChipTreiber {
public:
  static std::unique_ptr<TEmitTreiber> CreateEmitTreiber(TChipDriverOwner* AOwnerForm,
                                                         const std::string& AIniDateiName,
                                                         TSerialPort* AComport,
                                                         TChipStatusLED* AComportLED,
                                                         int32_t AChipSystem, bool AIsZeitnahme,
                                                         uint8_t AemTyp);
  ~TEmitTreiber() override;

  // --- overrides
  bool InitStation() override;
  void DoIdle() override;
  bool HandleRecord(const std::string& AFrame) override;
  void CreateLists() override;
  bool CheckChecksum(const std::string& AFrame) override;
  std::string DeviceTypeName() override;
  void StopPolling() override;
  void ProcessReceivedBytes(bool AIsIntern, const std::string& ABytes) override;
  void PresetComPort() override;
  void ResetChipSystem() override;
  void Protokoll(bool EIngang, bool AIsIntern, const std::string& Zeile) override;
  bool IsReplyTo(const std::string& ACmd, const std::string& AFrame) const override;
  // A card, punch or time message the unit sends of its own accord (an MTR
  // card message while no package of the memory is asked for, an ECU card,
  // punch or time message): handled in order, also while a command waits.
  bool IsPunchRecord(const std::string& AFrame) const override;
  // A copy of an MTR package or of the finish unit's message last
  // acknowledged that an unanswered attempt still owed: the late answer of
  // a request asked again. Each copy is known once (TOwedCopies).
  bool TakeAnswerAgain(const std::string& AFrame) override;
  // A package request and a finish unit's poll: their answers are told by
  // their bytes (TakeAnswerAgain), never by their order, as a card just read
  // looks like a package and every poll is answered alike.
  bool TellsLateAnswersByBytes(const std::string& ACmd) const override;

  // Sets the reader kind and closes the port.
  void SetLeseGeraet(uint8_t AemTyp);

  // --- maintenance (Boolean ones: true on success; every failure is told
  // as the driver's error, in maintenance the quiet notice to the window,
  // and a fault in sending or waiting then ends them by the silent abort)
  void CheckMTRtime(TDateTime& MTRUhrzeit, TDateTime& PCUhrzeit);
  bool SetMTRClock();
  bool ClearMTRBAckup();
  bool ClearEmitagBAckup();
  bool ReadEmitagBAckup();
  void ReadMTRBAckup();
  bool SetEmitagCodeNr(int32_t ACodeNr);
  bool SetEmitagXMode(int32_t AXMode);

  bool EmitagIsECU() const;
  bool EmitagIsETS() const;
  bool EmitagCheckDeviceTyp() const;
  bool IsZielCodeNr(int32_t ACodeNr) const;
  bool IsZielPostenCode(int32_t ACodeNr) const;

  // --- ETR/RTR polling: the poll timer's handler
  void PollETR();
  // The poll timer's event: PollETR, its failure reported.
  void PollETROnTimer();
  bool ETRTimerEnabled() const;

  // --- commands as sent
  static std::string CreateCmdStatusMTR();
  static std::string CreateCmdStatusECU();
  static std::string CreateCmdClearMTR();
  static std::string CreateCmdClearECU();
  static std::string CreateCmdQuery(int32_t N, int32_t M);
  // The PC clock, taken once its millisecond part lies in 101..179.
  static std::string CreateCmdSetClockMTR();
  static std::string CreateCmdSetClockECU();
  static std::string CreateCmdSetClockMTRAt(TDateTime ATime);
  static std::string CreateCmdSetClockECUAt(TDateTime ATime);
  static std::string CreateCmdSpoolAll();
  static std::string CreateCmdSpoolBInary(uint32_t PAckNr);
  static std::string CreateCmdGetMessageBinary(uint32_t PAckNr);
  static std::string CreateCmdSetCodeNr(int32_t N);
  static std::string CreateCmdSetXMode(int32_t N);
  static std::string CreateCmdPollETR();
  static std::string CreateCmdAckETR();

  // --- reply checks
  bool IsMTRStatusReply(const std::string& ACmd, const std::string& AReply);
  bool IsECUStatusReply(const std::string& ACmd, const std::string& AReply);
  bool CheckECUCodeReply(const std::string& ACmd, const std::string& AReply);

  // --- decoding of one checked frame into the lists (false: nothing taken)
  bool TakeCard(std::unique_ptr<TEmitControlCard> ACard);
  bool TakePunch(const TEmitPunch& APunch);
  bool TakeTimerPunch(int32_t AZeit);
  TEmitDecodeContext DecodeContext() const;

  // --- fields
  int32_t EmitagBackupEndCount = 0;
  uint8_t emTyp = 0;
  bool IsRadioControl = false;
  TMTRStatusRec MTRStatus;
  bool UseETSTime1 = true;
  bool IsReadingEmitagBAckup = false;
  TEmitagStatusRec EmitagStatus;
  int32_t EmitZielCodeNr[3] = {-1, -1, -1};
  // The PC clock the unit's clock is set by and compared with; tests put a
  // clock here whose second has just begun.
  std::function<TDateTime()> PCClock = [] { return Now(); };
  // A finish unit that offers the same damaged message this often keeps it
  // damaged: it is let go, so that the times behind it come.
  static constexpr int ETRDamagedOffers = 3;
  // The time-out a status request runs with; an ECU readout whose only
  // status came before any card ends once the unit stayed quiet this long.
  static constexpr uint16_t StatusTimeOutSek = 2;

protected:
  friend class TBaseChipTreiber;
  TEmitTreiber();
  void InitEmit(uint8_t AemTyp);

private:
  void SetTimeOut(uint16_t ASek);
  // How long the copies an exchange that just ended owes may still come.
  TOwedCopies::TTime OwedUntil() const;
  void CutFrames();
  void TakeIntoBuffer(const std::string& ABytes, size_t& ADone);
  void MakeRoom();
  void FixCmdListOverflow();
  void DispatchFrame(const std::string& AFrame);
  void DispatchMTRFrame(const std::string& AFrame);
  void DispatchECUFrame(const std::string& AFrame);
  void Notify();
  bool StartMTR();
  bool StartECU();
  bool ExchangeMTRStatus(const std::string& ACmd);
  bool ExchangeECUStatus(const std::string& ACmd);
  bool EraseBackup(bool AECU);
  bool HandleETRReply(const std::string& AReply);
  void EndMaintenance(bool AClearBuffers, bool AQuiet);
  void BeginMaintenance(uint16_t ASek, bool& AQuiet);
  // Runs AStep as a maintenance operation with a time-out of ASek seconds,
  // between BeginMaintenance and EndMaintenance.
  template <class TStep>
  auto Maintain(uint16_t ASek, bool AClearBuffers, TStep AStep);
  void WaitMs(int AMs);
  void WaitForBackupEnd();
  void TraceControlCard(const TEmitControlCard& ACard);
  void TraceEmitPunch(const TEmitPunch& APunch);
  void TraceTimePunch(int32_t AZeit);
  void TraceMTRStatus();
  void TraceEmitagStatus();

  // The attempts one package was asked with and the answers they brought:
  // every attempt without its answer owes a copy.
  struct TPackageAsk {
    uint32_t Nr = 0;
    int Asked = 0;
    int Answered = 0;
    int Owed() const { return Asked - Answered; }
  };
  void ReadMTRPackage(uint32_t ANr);
  // One package request; a silent unit or an answer the driver cannot
  // place ends the readout.
  std::string AskPackage(TPackageAsk& AAsk);
  // A whole card message an earlier attempt of the package brings behind
  // a damaged one; empty when none comes.
  std::string TakeWaitingPackage();
  std::string TakeWholePackage();
  // The copies a package's attempts still owe, AAnswer when it came whole.
  void ExpectCopies(const std::string& AAnswer, int ACount);
  // Ends the readout with a read error; the copies its package still owes
  // are looked out for.
  [[noreturn]] void FailPackage(const TPackageAsk& AAsk, const std::string& ACause);
  std::string AskClosingStatus();
  // Card messages left over once the packages are read: a package come
  // again is dropped, any other is one the driver cannot place; true when
  // one was.
  bool DropLeftoverPackages();
  // Asks the unit's status once the packages are read and ends the readout
  // with a read error when a package may be missing or a card read meanwhile
  // may stand in its place.
  void ConfirmReadoutEnd(int64_t ARecent);
  [[noreturn]] void FailReadout(const std::string& ACause);
  void NoteBackupStatus(const std::string& AFrame);
  void NoteBackupCard();
  bool BackupEndCame() const;
  // A damaged ETR message: asked again until the same bytes came
  // ETRDamagedOffers times, then acknowledged; false when the polling ends.
  bool HandleDamagedETRReply(std::string& AReply, std::string& ALast, int& ACount);
  void Acknowledge(const std::string& AMessage);

  std::unique_ptr<TChipPollTimer> FETRTimer;
  bool FETRTimerEnabled = false;
  // The MTR's memory is read package by package: every card message is an
  // answer to a package request, none a card the unit has just read.
  bool FReadingPackages = false;
  // What the attempts of the last package request or poll still owe: the
  // unit answers a package asked again alike, and a finish unit offers its
  // message until it is acknowledged, so a late answer is known by its
  // bytes, in the readout and after it.
  TOwedCopies FOwedCopies;
  // The packages the last MTR readout took, byte for byte.
  std::set<std::string> FPackagesRead;
  // ECU backup readout: the status that may have been its end, waiting for
  // what follows it, and whether a card came after such a status.
  struct TBackupEnd {
    bool Doubtful = false;
    // An earlier status request still owes an answer that this may be.
    bool MayBeOwed = false;
    // The status that may have been the end came, or the last card in doubt.
    std::chrono::steady_clock::time_point QuietFrom{};
    bool CardInDoubt = false;
  };
  TBackupEnd FBackupEnd;
  // A message the finish unit keeps offering damaged was acknowledged in
  // this poll and is told as a read error when the poll ends.
  bool FETRDamageSkipped = false;
};
