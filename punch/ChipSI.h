// The driver of a SportIdent station (control, start, finish, clear, check or
// readout station, or a radio receiver) in autosend mode.
//
// Written commands (the 0xFF wake-up byte goes first):
//   legacy    STX cmd params... ETX                   cmd < 0x80, DLE before
//                                                      every parameter byte < 0x20
//   extended  STX cmd LEN params... CRC1 CRC0 ETX     binary; CRC over cmd, LEN,
//                                                      params (polynomial 0x8005)
// A received frame is stored without STX and ETX and without DLE prefixes:
// legacy frames have a length fixed by their command byte; extended frames
// are cmd LEN data... CRC1 CRC0, LEN + 4 bytes.
//
// Punch records decoded (byte positions in the stored frame):
//   0xD3  cmd LEN CN1 CN0 SI3 SI2 SI1 SI0 TD TH TL TSS MEM2 MEM1 MEM0 CRC CRC
//   'S'   cmd TD CN SI2 SI1 SI0 x TH TL SUB CRC CRC     (TD bits 6..7: code bits 8..9)
//   'T'   as 'S', a timer punch without a card
//   '3'   cmd CN SI1 SI0 TH TL SUM
// TD: bit 0 afternoon, bits 1..3 weekday (7 = unknown); TH TL: seconds within
// the half day; TH above 240 marks a station error value.
//
// Frames are cut by TSIFrameCutter, which keeps every intact frame through
// noise and damage; a damaged frame is reported as a read error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "punch/ChipBase.h"
#include "punch/OnlineStempel.h"
#include "punch/SIControlCard.h"

constexpr uint8_t SI_STX = 0x02;
constexpr uint8_t SI_ETX = 0x03;
constexpr uint8_t SI_ACK = 0x06;
constexpr uint8_t SI_DLE = 0x10;
constexpr uint8_t SI_NAK = 0x15;

// Stands in the frame list for a frame the cutter found damaged and dropped,
// so that its read error is reported in order with the frames around it. A
// cut frame never begins with STX, so it cannot be mistaken for one.
inline const std::string SIDamagedFrame(1, static_cast<char>(SI_STX));

class TSIFrameCutter;

class TSIOnlineStempel : public TBaseOnlineStempel {
public:
  using TBaseOnlineStempel::TBaseOnlineStempel;
};

class TSIOnlineStempelList : public TBAseOnlineStempelList {
public:
  void Add(uint16_t AopTyp, uint16_t ACodeNr, int32_t AChipNr, int32_t ACodeTag, int32_t ACodeZeit);
};

struct TPostenwPeriod {
  bool IsValid = false;
  uint8_t SC = 0;
  bool SCTraining = false;
  uint8_t ModeId = 0;
  uint8_t CodeNr = 0;
  bool SignalAkust = false;
  bool SignalOpt = false;
  bool CPCAutoSend = false;
  bool CPCPAssword = false;
  bool CPCExtendedProtocol = false;
  TDateTime Weckzeit = 0;
  TDateTime EndeZeit = 0;
};

// The station's system data.
struct TPostenDaten {
  uint8_t OrgDaten[8][16] = {};  // block i: system addresses 16 i .. 16 i + 15
  TPostenwPeriod wPeriod;
  bool IsBS7Posten = false;
  char MSMode = 0;
  int32_t Boardnumber = 0;
  int32_t MCnumber = 0;
  std::string SoftVersion;
  TDateTime ProdDate = 0;
  uint8_t BattK1 = 0, BattK2 = 0, BattK3 = 0;
  uint16_t BattRes = 0;
  uint32_t MemoryStartAdr = 0, BattACT = 0, BattSTB = 0, BattPun = 0;
  uint8_t StationStatus = 0, SCA = 0;
  std::string Password;
  uint32_t BattKap = 0, BattVerbrauch = 0;
  TDateTime BattDatum = 0;
  bool TrModemitRTC = false;
  TDateTime UhrZeit = 0;
  bool DoEraseEEProm = false;
  uint8_t Cfg1 = 0;
  bool CfgValid = false, ActiveOn = false, RSPower = false, ExtTimer = false, RFModule = false,
       RTClock = false, Is192ExtMode = false;
  uint8_t Cfg0 = 0, BoardVersionAlt = 0, BMS = 0;
  uint16_t HWCfg = 0;
  uint8_t ExtCfg[18] = {};
  int32_t BAckupPointer = 0;
  bool IsBackupOverflow = false;
};

class TSITreiber : public TBaseChipTreiber {
public:
  static std::unique_ptr<TSITreiber> CreateSITreiber(TChipDriverOwner* AOwnerForm,
                                                     const std::string& AIniDateiName,
                                                     TSerialPort* AComport,
                                                     TChipStatusLED* AComportLED,
                                                     int32_t AChipSystem, bool AIsZeitnahme) {
    return CreateTreiber<TSITreiber>(AOwnerForm, AIniDateiName, AComport, AComportLED, AChipSystem,
                                     AIsZeitnahme);
  }

  // --- overrides
  bool InitStation() override;
  void DoIdle() override;
  bool HandleRecord(const std::string& AFrame) override;
  void ResetBuffers() override;
  void CreateLists() override;
  bool CheckChecksum(const std::string& AFrame) override;
  std::string DeviceTypeName() override { return {}; }
  std::string BuildFrame(const std::string& ACmd) override;
  void ProcessReceivedBytes(bool AIsIntern, const std::string& ABytes) override;
  void Create(TChipDriverOwner* AOwnerForm, const std::string& AIniDateiName, TSerialPort* AComport,
              TChipStatusLED* AComportLED, int32_t AChipSystem, bool AIsZeitnahme) override;
  void PresetComPort() override;
  void ResetChipSystem() override;
  void SetSignal(bool TurnOn) override;
  bool IsPunchRecord(const std::string& AFrame) const override;
  bool IsReplyTo(const std::string& ACmd, const std::string& AFrame) const override;
  bool IsStationEvent(const std::string& AFrame) const override;
  bool EventEndsExchange(const std::string& AFrame) const override;
  virtual bool CheckAnswer(const std::string& ACmd, const std::string& AReply);

  // --- station control
  void WriteMSMode(char AMode);
  void ReadPostenDaten(TPostenDaten& Postendaten);
  void CheckAutosend();
  void GetProtocolCfgExt();
  void DecodePostenDaten(TPostenDaten& Postendaten);
  static std::string SIModeName(int ModeId);
  // The mode's name before translation.
  static const char* SIModeText(int ModeId);
  static uint8_t NormaliseModeId(uint8_t ARawMode);

  // --- frames
  // Cuts the next frame from the receive buffer starting at P (0-based);
  // a damaged stretch gives one SIDamagedFrame.
  bool ExtractFrame(TSIFrameCutter& ACutter, size_t& P, std::string& Frame);
  static std::string CalcCRC(std::string_view ABytes);
  static bool CheckCRC(const std::string& AFrame);

  // --- commands as built (before BuildFrame)
  static std::string MSModeCmdExt(char AMode);
  static std::string MSModeCmdLegacy(char AMode);
  static std::string ReadSysDataCmdExt(uint8_t AAddress, uint8_t ACount);
  static std::string ReadSysDataCmdLegacy(uint8_t AAddress);
  static bool CheckMSAnswerLegacy(const std::string& ACmd, const std::string& AReply);
  static bool CheckSysDataExt(const std::string& AReply, uint8_t AAddress, uint8_t ACount);
  static bool CheckSysDataLegacy(const std::string& AReply, uint8_t AAddress);

  // --- record decoding
  // Decodes one punch record; false when the frame is too short or no record.
  static bool DecodePunch(const std::string& AFrame, TBaseOnlineStempel& APunch);
  static void DecodeSIPunchTime(uint8_t TD, uint8_t TH, uint8_t TL, int32_t& ACodeTag, int32_t& ACodeZeit);
  static int32_t DecodeSICardNr(uint8_t SI3, uint8_t SI2, uint8_t SI1, uint8_t SI0, int AKind);

  // --- station date and time fields
  static TDateTime DecodeStationDate(const uint8_t* ABytes);
  static TDateTime DecodeStationTime(const uint8_t* ABytes);
  TDateTime DecodeStationTimeWD(const uint8_t* ABytes, TDateTime ARefDate, bool AOffsetAsGiven) const;

  bool TransponderInField() const { return FTransponderInField; }
  // True: a card sits in the readout station and is read at once when
  // ReadAuto is set. False: the card is gone, and with it its kind and number.
  void SetTransponderInField(bool AValue);

  // --- card readout: each reads the card in the field and queues a
  // TSIControlCard in ControlcardListe, or reports error 1 and queues nothing.
  void ReadControlcard();
  void ReadControlcard6();
  void ReadControlcardExt();
  bool ReadControlCard5Ext(TSIControlCard& AControlCard);
  bool ReadControlCard6Ext(TSIControlCard& AControlCard);
  bool ReadControlCard8Ext(TSIControlCard& AControlCard);
  bool ReadControlCard10Ext(TSIControlCard& AControlCard);
  bool IsSIACCard() const;
  static std::string ReadSI5CmdLegacy();
  static std::string ReadSI6BlockCmdLegacy(uint8_t ABlock);
  static std::string ReadSI5CmdExt();
  static std::string ReadBlockCmdExt(uint8_t ACommand, uint8_t ABlock);
  // The command byte of an extended block read for a card kind.
  static uint8_t BlockCommandOfKind(uint8_t AKind);
  void TraceCard(const TSIControlCard& ACard);

  // --- backup memory. A page read moves the address along and returns true
  // once nothing is left, so a maintenance window loops until it does.
  uint16_t ReadBDataHighAdr();
  uint16_t ReadBDataHighAdrExt();
  int GetBDatamaxPunches();
  int GetBDatamaxTimesExt();
  int GetBDatamaxSICard();
  bool ReadBDataPunches(uint16_t& StartAdr, TSIOnlineStempelList& AList);
  bool ReadBDataTimesExt(uint16_t& StartAdr, TSIOnlineStempelList& AList);
  bool ReadBDataPunchesExt(int32_t& StartAdr, int32_t EndeAdr, bool ExtendedFormat, TSIOnlineStempelList& AList);
  // Card images: the page's prefix byte, then 128 card bytes.
  bool ReadBDataSICard(uint16_t& StartAdr, std::vector<std::string>& Kartenliste);
  bool ReadBDataSICardExt(int32_t& StartAdr, std::vector<std::string>& Kartenliste);
  void ComputeBackupSICards(const std::vector<std::string>& Kartenliste);
  static std::string ReadBDataCmdLegacy(uint8_t ACommand, uint16_t AAdr, uint8_t ACount);
  static std::string ReadBDataCmdExt(uint32_t AAdr, uint8_t ACount);
  // The kinds of backup record.
  enum class TBDataRecord { Punch4, Punch6, PunchExt6, PunchExt8, Time4, Time6 };
  static size_t BDataRecordSize(TBDataRecord AKind);
  // False when the record cannot be decoded (a date that does not exist).
  static bool DecodeBDataRecord(TBDataRecord AKind, const uint8_t* R, TBaseOnlineStempel& APunch);
  // A station error time for a TH byte above 240.
  static int32_t SIErrorZeit(uint8_t TH);

  // --- station settings and clock; each is one exchange, and a reply that
  // fails its check reports error 1 and aborts.
  // ATime below 0: the PC's time at the moment of sending.
  void SetTime(TDateTime ATime, char ProgMSMode, bool IsBS7Posten);
  void Checktime(TDateTime& PostenUhrzeit, TDateTime& PCUhrzeit, char ProgMSMode, bool IsBS7Posten);
  void PostenERaseBAckup(bool IsBS7Posten);
  // Station and port change between 38400 and 4800 bit/s.
  void PostenSwitchBps();
  void PostenTurnOff();
  static std::string GetHWName(const TPostenDaten& Postendaten);
  static std::string GetHWFunction(char AProgMSMode, const TPostenDaten& Postendaten);
  void TestProc();
  // The station's date fields (year, month, day) and time fields (TD, the
  // seconds of the half day).
  static std::string EncodeStationDate(TDateTime AValue);
  std::string EncodeStationTime(TDateTime AValue) const;
  static std::string SetTimeCmd(bool AExtended, const std::string& ADate, const std::string& ATime);
  static std::string ReadTimeCmd(bool AExtended);
  static std::string EraseBackupCmd(bool AExtended);
  static std::string SwitchBpsCmd(uint8_t AParam);
  static std::string TurnOffCmd(int AValue);
  // A legacy reply repeats the command byte and, from its third byte on,
  // the command's bytes from the third on.
  static bool CheckEchoLegacy(const std::string& ACmd, const std::string& AReply);

  // Frames of the two command forms, from the command byte and parameters.
  static std::string LegacyCommand(const std::string& ABody);
  static std::string ExtendedCommand(const std::string& ABody);
  TSIOnlineStempelList& SIPunchListe() { return static_cast<TSIOnlineStempelList&>(*PunchListe); }

  // --- fields
  uint16_t maxBDataAdr = 0, OrgBDataStartAdr = 0;
  uint16_t maxBDataAdrExt = 0, OrgBDataStartAdrExt = 0;
  std::vector<std::string> SICard6TempList;
  bool IsBS7 = true;
  bool IsExtended = false;
  bool IsAutoSend = false;
  bool IsBSF192ExtMode = false;
  int32_t BSFVersion = 500;
  uint8_t aktSIKartenVersion = 0;
  bool ReadSIACMsPunches = false;
  bool DoCRC = true;
  std::string SICard6BlockListe = "8";
  bool IsReadingSC6 = false;
  bool ReadAuto = true;

protected:
  friend class TBaseChipTreiber;
  TSITreiber() = default;
  // Adds a decoded punch to PunchListe.
  virtual void QueuePunch(const TBaseOnlineStempel& APunch);

private:
  void MasterSlaveCommand(char AMode, bool AExtended);
  bool DecodeCardInserted(const std::string& AFrame);
  void DecodeStationConfig(TPostenDaten& Postendaten);
  void DecodeOperatingPeriod(TPostenDaten& Postendaten);
  bool ReadLegacyBlock(uint8_t AAddress, uint8_t* ABlock, bool AStopOnNak, std::string& AReply);
  void CutFrames();
  void TracePunch(TBAseOnlineStempelList& AList);
  void TracePunchQuietly();
  // Decodes and queues the punch of a checked frame; false when it was lost
  // (logged with its bytes, reported as a read error).
  bool TakePunch(const std::string& AFrame);
  void PostStempel();
  bool TryExtendedMasterMode(int ABaudRate);
  void RestoreBaudRate(int ABaudRate);
  void SendPostenDatenProgress(int ASteps);
  void ReadLegacyAutosend();
  // Runs one card read with the driver busy; queues the card it fills or
  // reports error 1.
  void RunCardRead(bool AExtended, bool (TSITreiber::*ARead)(TSIControlCard&));
  bool ReadSI5Legacy(TSIControlCard& C);
  bool ReadSI6Legacy(TSIControlCard& C);
  bool ReadCardExt(TSIControlCard& C);
  bool ReadSI6BlockLegacy(uint8_t ABlock, TSIControlCard& C);
  // One extended block read: the 128 card bytes; the reading station's code
  // where the reply carries it.
  bool ReadBlockExt(uint8_t ABlock, uint8_t* ACard, TSIControlCard& C);
  bool StoredNumberDiffers(const TSIControlCard& C) const;
  void ReportDamagedFrame();
  bool TakeSI6Head(const uint8_t* ABlock, TSIControlCard& C);
  // One legacy backup page: its address and data, after up to 5 tries.
  bool ReadBDataPageLegacy(uint8_t ACommand, uint8_t ACount, uint16_t& StartAdr, uint16_t& APageAdr,
                           std::string& AReply);
  bool FetchBDataPageLegacy(uint8_t ACommand, uint8_t ACount, uint16_t& StartAdr, uint16_t& APageAdr,
                            std::string& AReply);
  bool FinishBDataPageLegacy(bool AEmpty, bool AFirstPage, uint16_t APageAdr, uint16_t StartAdr,
                             uint16_t AMaxAdr);
  bool ReadBDataRecordsLegacy(uint8_t ACommand, uint16_t AMaxAdr, uint16_t& StartAdr,
                              TSIOnlineStempelList& AList);
  bool ReadBDataPageExt(int32_t StartAdr, uint8_t ACount, std::string& AData, std::string& AReply);
  void AddBDataRecords(TBDataRecord AKind, const std::string& AData, TSIOnlineStempelList& AList);
  uint16_t AlignedHighAdr(uint16_t AAdr, int ARecordSize) const;
  // A card image with further images after it, from AAt on; returns the
  // index after the images it took.
  size_t ComputeBackupCard(const std::vector<std::string>& AList, size_t AAt);
  void SendProgress();
  // One maintenance exchange with the driver busy; the reply, or error 1 and
  // an abort when it fails the check.
  std::string SettingsExchange(const std::string& ACmd, uint16_t ATimeOut,
                               bool (*ACheck)(const std::string& ACmd, const std::string& AReply));
  bool TrySetTime(TDateTime ATime, bool AExtended);

  // The address of the first page of a legacy backup read; 0 before it.
  uint16_t FBDataFirstAdr = 0;

  bool FTransponderInField = false;
  // A card read is under way: a card taken out or put in ends it.
  bool FCardReadRunning = false;
  // Damage was reported and no frame was cut since.
  bool FInDamagedStretch = false;
  // The busy stretch whose damage was already told; 0 for none.
  uint32_t FDamageToldInRun = 0;
};
