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

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/rtl/DateTime.h"
#include "punch/ChipBase.h"
#include "punch/EmitMessages.h"
#include "punch/OnlineStempel.h"

class TEmitFrameCutter;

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
  // A package of the last MTR readout, or the finish unit's message last
  // acknowledged, sent again: the late answer of a request asked again.
  bool IsAnswerAgain(const std::string& AFrame) const override;
  // A package request and a finish unit's poll: their answers are told by
  // their bytes (IsAnswerAgain), never by their order, as a card just read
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

  void ReadMTRPackage(uint32_t ANr);
  // One package request; a silent unit or an answer the driver cannot
  // place ends the readout.
  std::string AskPackage(uint32_t ANr);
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
  // A damaged ETR message: asked again until the same bytes came
  // ETRDamagedOffers times, then acknowledged; false when the polling ends.
  bool HandleDamagedETRReply(std::string& AReply, std::string& ALast, int& ACount);
  void Acknowledge(const std::string& AMessage);

  std::unique_ptr<TChipPollTimer> FETRTimer;
  bool FETRTimerEnabled = false;
  // The MTR's memory is read package by package: every card message is an
  // answer to a package request, none a card the unit has just read.
  bool FReadingPackages = false;
  // The packages the last MTR readout took, byte for byte: the unit sends a
  // package asked again alike, so a late answer is known by its bytes, in
  // the readout and after it.
  std::set<std::string> FPackageAnswers;
  // The finish unit's message acknowledged last: it offers a message until
  // it is acknowledged, so a poll's late answer is that message again.
  std::string FETRAcknowledged;
  // ECU backup readout: a status that may have been its end, waiting for
  // what follows it.
  bool FBackupEndDoubtful = false;
  // A message the finish unit keeps offering damaged was acknowledged in
  // this poll and is told as a read error when the poll ends.
  bool FETRDamageSkipped = false;
};
