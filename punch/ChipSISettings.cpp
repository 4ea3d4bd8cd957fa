// Station maintenance: the clock, erasing the backup memory, the line speed,
// switching off, and the names of the station's hardware.
//
// Commands as built and the replies they accept (stored frames, 0-based):
//   set time    02 F6 07 date3 time3 00 CRC 03    reply F6 LEN CN1 CN0 date3 time3 ...
//               02 76 date3 time3 03              reply 76 CN date3 time3
//   read time   02 F7 00 CRC 03                   reply F7 LEN CN1 CN0 date3 time3 ... CRC
//               02 77 03                          reply 77 CN date3 time3
//   erase       02 F5 00 CRC 03 / 02 75 03        reply F5 02 CN1 CN0 CRC / 75 CN
//   baud rate   02 FE 01 p CRC 03                 reply FE 03 CN1 CN0 p CRC
//   switch off  02 78 60 03                       reply 78 CN 60
// date3: year mod 100, month, day; time3: TD, seconds of the half day (big
// endian); TD bit 0 is the afternoon, bits 1..3 the weekday (Sunday 0).
#include <chrono>
#include <thread>

#include "foundation/GWML.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/serial/SerialPort.h"
#include "punch/ChipSI.h"
#include "punch/SIWire.h"

namespace {

using siwire::Byte;
using siwire::Bytes;

// Waits until the PC clock's milliseconds lie strictly between the bounds,
// so that the station's clock and the PC's are compared at a known phase.
void WaitForMilliseconds(int AFrom, int ATo) {
  for (int i = 0; i < 2000; ++i) {
    const int ms = MilliSecondOf(Now());
    if (ms > AFrom && ms < ATo) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool CheckSetTimeReply(const std::string& ACmd, const std::string& AReply) {
  if (ACmd.size() < 9 || AReply.empty() || AReply[0] != ACmd[1]) return false;
  const bool extended = Byte(ACmd, 1) == 0xF6;
  const size_t at = extended ? 7 : 5, from = extended ? 6 : 5;
  return AReply.size() >= at + 3 && AReply.compare(at, 3, ACmd, from, 3) == 0;
}

bool CheckReadTimeReply(const std::string& ACmd, const std::string& AReply) {
  if (Byte(ACmd, 1) == 0xF7) return AReply.size() >= 12 && TSITreiber::CheckCRC(AReply) && Byte(AReply, 0) == 0xF7;
  return AReply.size() >= 8 && Byte(AReply, 0) == 0x77;
}

bool CheckEraseReply(const std::string& ACmd, const std::string& AReply) {
  if (Byte(ACmd, 1) == 0x75) return TSITreiber::CheckEchoLegacy(ACmd, AReply);
  return AReply.size() >= 2 && TSITreiber::CheckCRC(AReply) && Byte(AReply, 0) == 0xF5 && Byte(AReply, 1) == 2;
}

// The station confirms the speed it switches to: a reply naming the other
// one is no confirmation, and the port keeps its speed.
bool CheckSwitchBpsReply(const std::string& ACmd, const std::string& AReply) {
  return ACmd.size() >= 4 && AReply.size() >= 5 && TSITreiber::CheckCRC(AReply) && Byte(AReply, 0) == 0xFE &&
         Byte(AReply, 1) == 3 && Byte(AReply, 4) == Byte(ACmd, 3);
}

}  // namespace

// --- fields and commands -------------------------------------------------------------

std::string TSITreiber::EncodeStationDate(TDateTime AValue) {
  if (static_cast<int64_t>(AValue) == 0) return std::string(3, '\0');
  int year, month, day;
  DecodeDate(AValue, year, month, day);
  return Bytes({year % 100, month, day});
}

std::string TSITreiber::EncodeStationTime(TDateTime AValue) const {
  int hour, minute, second, ms;
  DecodeTime(AValue, hour, minute, second, ms);
  const bool afternoon = hour >= 12;
  const int seconds = (hour % 12) * 3600 + minute * 60 + second;
  int td = afternoon ? 1 : 0;
  if (BSFVersion >= 270 && static_cast<int64_t>(AValue) != 0) td += 2 * (DayOfWeek(AValue) - 1);
  return Bytes({td, seconds >> 8, seconds & 0xFF});
}

std::string TSITreiber::SetTimeCmd(bool AExtended, const std::string& ADate, const std::string& ATime) {
  if (AExtended) return ExtendedCommand(Bytes({0xF6, 0x07}) + ADate + ATime + Bytes({0x00}));
  return LegacyCommand(Bytes({0x76}) + ADate + ATime);
}

std::string TSITreiber::ReadTimeCmd(bool AExtended) {
  return AExtended ? ExtendedCommand(Bytes({0xF7, 0x00})) : LegacyCommand(Bytes({0x77}));
}

std::string TSITreiber::EraseBackupCmd(bool AExtended) {
  return AExtended ? ExtendedCommand(Bytes({0xF5, 0x00})) : LegacyCommand(Bytes({0x75}));
}

std::string TSITreiber::SwitchBpsCmd(uint8_t AParam) { return ExtendedCommand(Bytes({0xFE, 0x01, AParam})); }

std::string TSITreiber::TurnOffCmd(int AValue) { return LegacyCommand(Bytes({0x78, (14 - AValue) * 16})); }

// --- exchanges -----------------------------------------------------------------------

std::string TSITreiber::SettingsExchange(const std::string& ACmd, uint16_t ATimeOut,
                                         bool (*ACheck)(const std::string&, const std::string&)) {
  siwire::TRestingScope resting(*this);
  SetIsIdle(false);
  TImeOutSek = ATimeOut;
  std::string reply;
  SendCommandWait(ACmd, reply);
  if (!ACheck(ACmd, reply)) {
    ReportError(ChipErrRead, "");
    Abort();
  }
  return reply;
}

bool TSITreiber::TrySetTime(TDateTime ATime, bool AExtended) {
  WaitForMilliseconds(50, 130);
  const TDateTime value = ATime < 0 ? Now() : ATime;
  const std::string cmd = SetTimeCmd(AExtended, EncodeStationDate(value), EncodeStationTime(value));
  std::string reply;
  SendCommandWait(cmd, reply);
  return CheckSetTimeReply(cmd, reply);
}

void TSITreiber::SetTime(TDateTime ATime, char /*ProgMSMode*/, bool IsBS7Posten) {
  siwire::TRestingScope resting(*this);
  SetIsIdle(false);
  TImeOutSek = 5;
  bool ok = false;
  for (int t = 0; t < 3 && !ok; ++t) ok = TrySetTime(ATime, IsBS7Posten);
  if (!ok) {
    ReportError(ChipErrRead, "");
    Abort();
  }
}

void TSITreiber::Checktime(TDateTime& PostenUhrzeit, TDateTime& PCUhrzeit, char /*ProgMSMode*/,
                           bool IsBS7Posten) {
  WaitForMilliseconds(100, 180);
  const std::string reply = SettingsExchange(ReadTimeCmd(IsBS7Posten), 5, CheckReadTimeReply);
  PCUhrzeit = Now();
  const auto* r = reinterpret_cast<const uint8_t*>(reply.data()) + (IsBS7Posten ? 4 : 2);
  PostenUhrzeit = DecodeStationDate(r) + DecodeStationTime(r + 3);
  PostenUhrzeit = Date() + TimeOf(PostenUhrzeit);
}

void TSITreiber::PostenERaseBAckup(bool IsBS7Posten) {
  SettingsExchange(EraseBackupCmd(IsBS7Posten), 20, CheckEraseReply);
  SendProgress();
}

void TSITreiber::PostenSwitchBps() {
  const bool at38400 = ComPort && ComPort->BaudRate() == 38400;
  SettingsExchange(SwitchBpsCmd(at38400 ? 0 : 1), 5, CheckSwitchBpsReply);
  if (ComPort) ComPort->SetBaudRate(at38400 ? 4800 : 38400);
  SendProgress();
}

void TSITreiber::PostenTurnOff() {
  ResetBuffers();
  ShowLED(ChipLSBusy);
  const TScopeExit finish(
      [this] {
        ResetBuffers();
        TImeOutSek = 5;
      },
      "TSITreiber::PostenTurnOff");
  SettingsExchange(TurnOffCmd(8), 20, CheckEchoLegacy);
  ShowLED(ChipLSReady);
}

void TSITreiber::TestProc() {
  SetIsIdle(false);
  SetIsIdle(true);
}

// --- hardware names --------------------------------------------------------------------

namespace {

struct THWEntry {
  uint16_t HWCfg;
  const char* Name;
  const char* Function;
};

constexpr THWEntry HWTable[] = {
    {0x6F21, "SIMSRR", "SRR Dongle"},         {0x8188, "BS8-M", "SI-Master"},
    {0x8197, "BSF7", "Normale Station"},      {0x8198, "BSF8", "Normale Station"},
    {0x898A, "BS10", "UFO Reader SI-GOLF"},   {0x898B, "BS10", "UFO Reader SportIdent"},
    {0x90F1, "SI-P", "SI-Point"},             {0x9197, "BSM7", "Master-Station"},
    {0x9597, "BS7-S", "Zeitnahme"},           {0x9D9A, "BS11", "Beacon Large"},
    {0xB197, "BS7-P", "Thermo-Drucker"},      {0xC99D, "BS12", "GSM SRR"},
    {0xCD9B, "BS11", "Beacon Small"},         {0xDC9C, "BS12", "GSM RFID"},
};

const THWEntry* FindHW(uint16_t AHWCfg) {
  for (const THWEntry& e : HWTable)
    if (e.HWCfg == AHWCfg) return &e;
  return nullptr;
}

// A BSF8 master and an SRR station share their hardware code; the master is
// known by its readout or printer mode.
bool IsBSM8(const TPostenDaten& P) {
  return P.wPeriod.IsValid && (P.wPeriod.ModeId == 5 || P.wPeriod.ModeId == 11);
}

std::string OldBoardName(const TPostenDaten& P) { return "BSF" + std::to_string(P.BoardVersionAlt); }

}  // namespace

std::string TSITreiber::GetHWName(const TPostenDaten& P) {
  if (!P.IsBS7Posten) return OldBoardName(P);
  if (P.HWCfg == 0x9198) return IsBSM8(P) ? "BSM8" : "BSF8-SRR";
  const THWEntry* e = FindHW(P.HWCfg);
  return e ? e->Name : OldBoardName(P);
}

std::string TSITreiber::GetHWFunction(char AProgMSMode, const TPostenDaten& P) {
  if (!P.IsBS7Posten) return MLText(AProgMSMode == 'M' ? "Master-Station" : "Normale Station");
  if (P.HWCfg == 0x9198) return MLText(IsBSM8(P) ? "Master-Station" : "SRR Station");
  const THWEntry* e = FindHW(P.HWCfg);
  return MLText(e ? e->Function : "Unbekanntes SI-Geraet");
}
