// The SportIdent station driver's busiest road: commands written to the
// station and their answers checked, the station started (master/slave mode,
// protocol, system data, the line's speed), and every received byte cut into
// frames and turned into queued punches. A punch that passed its check is
// queued before anything else happens to it, and the window learns of it by
// a posted message, never by a call from inside the exchange. Card reads
// live in ChipSICard.cpp, backup memory in ChipSIBackup.cpp, station
// settings in ChipSISettings.cpp; the byte layouts are described in ChipSI.h.
#include "punch/ChipSI.h"

#include <algorithm>
#include <cstring>

#include "foundation/GWML.h"
#include "foundation/WKZeit.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/serial/SerialPort.h"
#include "punch/SIFrameCutter.h"
#include "punch/SIWire.h"
#include "punch/WireBytes.h"

namespace {

using siwire::Byte;
using siwire::Bytes;

bool IsPunchRecordByte(uint8_t C) { return C == 0x33 || C == 0x53 || C == 0x54 || C == 0xD3; }

// A legacy backup read may be answered with the other command byte of the
// same reply.
bool SameCommandByte(uint8_t ACmd, uint8_t AReply) {
  return ACmd == AReply || (ACmd == 0x74 && AReply == 0xC4) || (ACmd == 0x7A && AReply == 0xCA);
}

// How many of an extended command's parameter bytes its reply repeats after
// the station code: the address of a system-data or backup read, the date
// and time just set, else the one parameter (mode, block, speed), if any.
size_t ExtendedEchoLength(uint8_t ACmd, uint8_t ALen) {
  switch (ACmd) {
    case 0x83: return 1;
    case 0x81: return 3;
    case 0xF6: return 6;
    default: return std::min<size_t>(ALen, 1);
  }
}

bool IsBackupRead(uint8_t ACmd) { return ACmd == 0x74 || ACmd == 0x7A; }

// A legacy reply repeats the parameters from its third byte on, except a
// backup read at address 0 (the newest page) or 0xFFFF (the highest
// address), which the station answers with the address it means; its
// record count is not repeated.
size_t LegacyEchoLength(const std::string& ACmd) {
  const uint8_t c = Byte(ACmd, 1);
  const size_t params = ACmd.size() - 3;
  if (!IsBackupRead(c) || params < 2) return params;
  const uint16_t adr = static_cast<uint16_t>((Byte(ACmd, 2) << 8) | Byte(ACmd, 3));
  return adr == 0 || adr == 0xFFFF ? 0 : 2;
}

// A backup reply counts its data in its fifth byte, and that count is the
// one asked: the answer to the highest address (one byte) is never a page,
// nor a page the answer to it, whichever address either names.
bool CountsAsAsked(const std::string& ACmd, const std::string& AFrame) {
  if (!IsBackupRead(Byte(ACmd, 1)) || ACmd.size() < 6 || AFrame.size() < 5) return true;
  return Byte(AFrame, 4) == Byte(ACmd, 4);
}

bool ValidDate(int Y, int M, int D) {
  TDateTime dummy;
  return TryEncodeDate(Y, M, D, dummy);
}

// The frame as hex bytes, so that a punch that could not be queued can
// still be read off the log by hand.
std::string HexBytes(const std::string& AFrame) {
  std::string out;
  for (char c : AFrame) {
    if (!out.empty()) out += ' ';
    out += IntToHex(static_cast<uint8_t>(c), 2);
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------

void TSIOnlineStempelList::Add(uint16_t AopTyp, uint16_t ACodeNr, int32_t AChipNr, int32_t ACodeTag,
                               int32_t ACodeZeit) {
  AddItem(std::make_unique<TSIOnlineStempel>(AopTyp, ACodeNr, AChipNr, ACodeTag, ACodeZeit));
}

// --- creation ---------------------------------------------------------------

void TSITreiber::Create(TChipDriverOwner* AOwnerForm, const std::string& AIniDateiName,
                        TSerialPort* AComport, TChipStatusLED* AComportLED, int32_t AChipSystem,
                        bool AIsZeitnahme) {
  TBaseChipTreiber::Create(AOwnerForm, AIniDateiName, AComport, AComportLED, AChipSystem, AIsZeitnahme);
  CSNAme = MLText("cs_SPORTIdent");
  aktSIKartenVersion = 0;
  FTransponderInField = false;
  DoCRC = true;
  ReadAuto = true;
  SICard6BlockListe = "8";
  IsReadingSC6 = false;
  BSFVersion = 500;
  IsBS7 = true;
  IsExtended = false;
  IsAutoSend = false;
  IsBSF192ExtMode = false;
  ReadSIACMsPunches = false;
}

void TSITreiber::CreateLists() {
  TBaseChipTreiber::CreateLists();
  SICard6TempList.clear();
  PunchListe = std::make_unique<TSIOnlineStempelList>();
}

void TSITreiber::PresetComPort() {
  if (!ComPort) return;
  ComPort->SetBaudRate(38400);
  ComPort->SetDataBits(8);
  ComPort->SetParity(prNone);
  ComPort->SetStopBits(sbOneStopBit);
}

// A punch whose record has only begun to arrive keeps its first bytes, so
// that the rest, still on the wire, completes it. The undecided bytes may
// begin with a false start inside a damaged frame, so the punch's beginning
// is looked for, not expected at the front.
void TSITreiber::ResetBuffers() {
  const size_t n = TreiberPuffer.Counter;
  const uint8_t* b = TreiberPuffer.Content;
  size_t from = 0;
  while (from < n && !(b[from] == SI_STX && (from + 1 == n || IsPunchRecordByte(b[from + 1])))) ++from;
  const std::string head(reinterpret_cast<const char*>(b) + from, n - from);
  // A card put in or taken out while the driver was busy is still to be
  // acted on once it is idle again.
  std::deque<std::string> events;
  for (const std::string& frame : CmdLIste)
    if (IsStationEvent(frame)) events.push_back(frame);
  TBaseChipTreiber::ResetBuffers();
  CmdLIste.swap(events);
  FInDamagedStretch = false;
  std::memcpy(TreiberPuffer.Content, head.data(), head.size());
  TreiberPuffer.Counter = static_cast<uint16_t>(head.size());
}

void TSITreiber::ResetChipSystem() {
  FTransponderInField = false;
  ResetBuffers();
  const TScopeExit finish(
      [this] {
        ResetBuffers();
        SetIsIdle(true);
        aktChipNr = -1;
        aktSIKartenVersion = 0;
        ShowProgress = true;
        TImeOutSek = 5;
      },
      "TSITreiber::ResetChipSystem");
  if (ComPort && ComPort->Active()) {
    CloseQuietly();
    OpenPort();
  }
}

void TSITreiber::SetSignal(bool TurnOn) {
  if (!TurnOn)
    SendCommand(std::string(1, static_cast<char>(SI_NAK)));
  else if (FTransponderInField)
    SendCommand(std::string(1, static_cast<char>(SI_ACK)));
}

// A damaged frame may have been a punch: its report keeps its place among
// the punches, and it is never taken as the reply to a command.
bool TSITreiber::IsPunchRecord(const std::string& AFrame) const {
  return !AFrame.empty() && (IsPunchRecordByte(Byte(AFrame, 0)) || Byte(AFrame, 0) == SI_STX);
}

// A signal (ACK, NAK) answers whatever was asked: a NAK makes the exchange
// ask again. A legacy reply too short to hold its whole echo is held to the
// part it has, as its own check then judges it; an extended one carries its
// length and must hold all of it.
bool TSITreiber::IsReplyTo(const std::string& ACmd, const std::string& AFrame) const {
  if (AFrame.size() == 1 && (Byte(AFrame, 0) == SI_NAK || Byte(AFrame, 0) == SI_ACK)) return true;
  if (ACmd.size() < 3 || Byte(ACmd, 0) != SI_STX) return true;  // a signal, not a command
  const uint8_t c = Byte(ACmd, 1);
  if (AFrame.empty() || !SameCommandByte(c, Byte(AFrame, 0))) return false;
  if (c < 0x80 || c == 0xC4 || c == 0xCA) {
    const size_t n = std::min(LegacyEchoLength(ACmd), AFrame.size() > 2 ? AFrame.size() - 2 : 0);
    return AFrame.compare(std::min<size_t>(2, AFrame.size()), n, ACmd, 2, n) == 0 && CountsAsAsked(ACmd, AFrame);
  }
  const size_t n = ExtendedEchoLength(c, Byte(ACmd, 2));
  return ACmd.size() >= 3 + n && AFrame.size() >= 4 + n && AFrame.compare(4, n, ACmd, 3, n) == 0;
}

// A card put in or taken out, in either protocol; a damaged one too, so
// that its read error keeps its place.
bool TSITreiber::IsStationEvent(const std::string& AFrame) const {
  if (AFrame.empty()) return false;
  const uint8_t c = Byte(AFrame, 0);
  if (c == 'F') return AFrame.size() >= 2 && (AFrame[1] == 'I' || AFrame[1] == 'O');
  return c == 'f' || c == 0xE5 || c == 0xE6 || c == 0xE7 || c == 0xE8;
}

// The blocks still to come would be another card's, or none at all.
bool TSITreiber::EventEndsExchange(const std::string& /*AFrame*/) const { return FCardReadRunning; }

// --- frames -----------------------------------------------------------------

std::string TSITreiber::BuildFrame(const std::string& ACmd) {
  std::string out(1, '\xFF');
  if (ACmd.size() < 3) return out + ACmd;
  const uint8_t c = Byte(ACmd, 1);
  if (!(c < 0x80 || c == 0xCA || c == 0xC4)) return out + ACmd;
  out += ACmd.substr(0, 2);
  for (size_t i = 2; i + 1 < ACmd.size(); ++i) {
    if (Byte(ACmd, i) < 0x20) out.push_back(static_cast<char>(SI_DLE));
    out.push_back(ACmd[i]);
  }
  out.push_back(ACmd.back());
  return out;
}

std::string TSITreiber::CalcCRC(std::string_view ABytes) {
  const size_t n = ABytes.size();
  if (n < 2) return std::string(2, '\0');
  uint16_t crc = static_cast<uint16_t>((Byte(ABytes, 0) << 8) | Byte(ABytes, 1));
  if (n > 2) {
    auto at = [&](size_t i) -> uint16_t { return i < n ? Byte(ABytes, i) : 0; };
    // Words from byte 2 on; an even count gets one extra zero word.
    for (size_t i = 2; i <= n; i += 2) {
      uint16_t word = static_cast<uint16_t>((at(i) << 8) | at(i + 1));
      for (int k = 0; k < 16; ++k) {
        const bool carry = crc & 0x8000;
        crc = static_cast<uint16_t>((crc << 1) | (word >> 15));
        word = static_cast<uint16_t>(word << 1);
        if (carry) crc ^= 0x8005;
      }
    }
  }
  return Bytes({crc >> 8, crc & 0xFF});
}

bool TSITreiber::CheckCRC(const std::string& AFrame) {
  if (AFrame.size() <= 2) return false;
  // Views, not copies: every candidate frame on the line is checked.
  const std::string_view frame(AFrame);
  return CalcCRC(frame.substr(0, frame.size() - 2)) == frame.substr(frame.size() - 2);
}

bool TSITreiber::CheckChecksum(const std::string& AFrame) { return TSIFrameCutter::SumMatches(AFrame); }

bool TSITreiber::CheckAnswer(const std::string& ACmd, const std::string& AReply) {
  return ACmd.size() >= 4 && AReply.size() >= 5 && CheckCRC(AReply) && AReply[0] == ACmd[1] &&
         AReply[4] == ACmd[3];
}

bool TSITreiber::ExtractFrame(TSIFrameCutter& ACutter, size_t& P, std::string& Frame) {
  uint8_t* b = TreiberPuffer.Content;
  if (P < TreiberPuffer.Counter && (b[P] == SI_ACK || b[P] == SI_NAK)) {
    Frame.assign(1, static_cast<char>(b[P]));
    b[P] = 0x00;
    ++P;
    return true;
  }
  for (;;) {
    switch (ACutter.Next(P, Frame)) {
      case TSICut::None: return false;
      case TSICut::Frame:
        FInDamagedStretch = false;
        return true;
      case TSICut::Damaged:
        // One report for a stretch of damage, not one per false start in it.
        if (FInDamagedStretch) continue;
        FInDamagedStretch = true;
        Frame = SIDamagedFrame;
        return true;
    }
  }
}

void TSITreiber::CutFrames() {
  TSIFrameCutter cutter(TreiberPuffer.Content, TreiberPuffer.Counter);
  size_t p = 0;
  std::string frame;
  while (ExtractFrame(cutter, p, frame)) CmdLIste.push_back(frame);
  uint16_t& count = TreiberPuffer.Counter;
  if (p >= count) {
    count = 0;
  } else if (p > 0) {
    std::memmove(TreiberPuffer.Content, TreiberPuffer.Content + p, count - p);
    count = static_cast<uint16_t>(count - p);
  }
}

// Bytes beyond the buffer's room are taken in pieces: each piece is cut
// before the next is appended, so nothing is dropped.
void TSITreiber::ProcessReceivedBytes(bool AIsIntern, const std::string& ABytes) {
  if (ABytes.empty()) return;
  Protokoll(true, AIsIntern, ABytes);
  size_t done = 0;
  while (done < ABytes.size()) {
    uint16_t& count = TreiberPuffer.Counter;
    if (count == TReadArray::Capacity) {
      // No frame of the protocol is this long: the first byte is noise.
      std::memmove(TreiberPuffer.Content, TreiberPuffer.Content + 1, count - 1);
      --count;
    }
    const size_t take = std::min(TReadArray::Capacity - count, ABytes.size() - done);
    std::memcpy(TreiberPuffer.Content + count, ABytes.data() + done, take);
    count = static_cast<uint16_t>(count + take);
    done += take;
    CutFrames();
  }
  if (IsIdle() && !CmdLIste.empty()) DoIdle();
}

// --- commands ---------------------------------------------------------------

std::string TSITreiber::MSModeCmdExt(char AMode) {
  const std::string body = Bytes({0xF0, 0x01, static_cast<uint8_t>(AMode)});
  return Bytes({SI_STX}) + body + CalcCRC(body) + Bytes({SI_ETX});
}

std::string TSITreiber::MSModeCmdLegacy(char AMode) {
  return Bytes({SI_STX, 0x70, static_cast<uint8_t>(AMode), SI_ETX});
}

std::string TSITreiber::ReadSysDataCmdExt(uint8_t AAddress, uint8_t ACount) {
  const std::string body = Bytes({0x83, 0x02, AAddress, ACount});
  return Bytes({SI_STX}) + body + CalcCRC(body) + Bytes({SI_ETX});
}

std::string TSITreiber::ReadSysDataCmdLegacy(uint8_t AAddress) {
  return Bytes({SI_STX, 0x73, AAddress, SI_ETX});
}

// The reply echoes the command byte and, from its third byte on, the
// command's bytes from the third on (as far as the reply reaches).
bool TSITreiber::CheckMSAnswerLegacy(const std::string& ACmd, const std::string& AReply) {
  return !AReply.empty() && Byte(AReply, 0) == 0x70 && CheckEchoLegacy(ACmd, AReply);
}

bool TSITreiber::CheckEchoLegacy(const std::string& ACmd, const std::string& AReply) {
  if (AReply.empty() || ACmd.size() < 2 || AReply[0] != ACmd[1]) return false;
  if (AReply.size() < 3) return true;
  const size_t n = AReply.size() - 2;
  return ACmd.size() >= 2 + n && AReply.compare(2, n, ACmd, 2, n) == 0;
}

bool TSITreiber::CheckSysDataExt(const std::string& AReply, uint8_t AAddress, uint8_t ACount) {
  return AReply.size() == size_t{ACount} + 7 && CheckCRC(AReply) && Byte(AReply, 0) == 0x83 &&
         Byte(AReply, 1) == ACount + 3 && Byte(AReply, 4) == AAddress;
}

bool TSITreiber::CheckSysDataLegacy(const std::string& AReply, uint8_t AAddress) {
  return AReply.size() == 17 && Byte(AReply, 0) == 0x73 && Byte(AReply, 2) == AAddress;
}

void TSITreiber::MasterSlaveCommand(char AMode, bool AExtended) {
  SetIsIdle(false);
  const std::string cmd = AExtended ? MSModeCmdExt(AMode) : MSModeCmdLegacy(AMode);
  ResetBuffers();
  const TScopeExit finish(
      [this] {
        ResetBuffers();
        SetIsIdle(true);
      },
      "TSITreiber::MasterSlaveCommand");
  std::string reply;
  SendCommandWait(cmd, reply);
  const bool valid = AExtended ? CheckAnswer(cmd, reply) : CheckMSAnswerLegacy(cmd, reply);
  if (!valid) {
    ReportError(ChipErrNotReady, "");
    Abort();
  }
  IsBS7 = AExtended;
  IsExtended = false;
}

void TSITreiber::WriteMSMode(char AMode) { MasterSlaveCommand(AMode, IsBS7); }

// A failure leaves the port at the speed it had and goes on to the caller
// with its own reason, which the station's start reports.
bool TSITreiber::InitStation() {
  SetIsIdle(false);
  ShowLED(ChipLSBusy);
  TImeOutSek = 1;
  const int baud = ComPort ? ComPort->BaudRate() : 38400;
  const TScopeExit finish(
      [this] {
        IgnoreErrors = false;
        ResetBuffers();
        TImeOutSek = 5;
        SetIsIdle(true);
      },
      "TSITreiber::InitStation");
  const TScopeFail failed(
      [this, baud] {
        RestoreBaudRate(baud);
        ShowLED(ChipLSClosed);
      },
      "TSITreiber::InitStation");
  ClosePort();
  OpenPort();
  if (TryExtendedMasterMode(baud) && IsBS7) {
    GetProtocolCfgExt();
  } else {
    IsExtended = false;
    IsAutoSend = false;
  }
  ShowLED(ChipLSReady);
  return true;
}

// A station without the extended protocol refuses the extended master
// command: that refusal is the answer, and the station is then spoken to
// in the legacy protocol.
bool TSITreiber::TryExtendedMasterMode(int ABaudRate) {
  // Quiet for a probe whose failure is an answer; both flags come back on
  // every way out.
  const TFlagGuard quiet(KeepQuiet, true);
  const TFlagGuard ignore(IgnoreErrors, true);
  try {
    ComPort->SetBaudRate(ABaudRate);
    OpenPort();
    ShowLED(ChipLSBusy);
    MasterSlaveCommand('M', true);
    return true;
  } catch (const std::exception&) {
    LogCaught(TLogLevel::Info, "TSITreiber::InitStation", "Station ohne erweitertes Protokoll");
    return false;
  }
}

// Runs while a failed start is on its way to the caller, whose reason must
// not be replaced by this one.
void TSITreiber::RestoreBaudRate(int ABaudRate) {
  try {
    if (ComPort) ComPort->SetBaudRate(ABaudRate);
  } catch (const std::exception&) {
    LogCaught(TLogLevel::Warning, "TSITreiber::InitStation", "Baudrate nicht zurueckgesetzt");
  }
}

void TSITreiber::GetProtocolCfgExt() {
  SetIsIdle(false);
  const TScopeExit idle([this] { SetIsIdle(true); }, "TSITreiber::GetProtocolCfgExt");
  std::string reply;
  SendCommandWait(ReadSysDataCmdExt(0x74, 1), reply);
  if (!CheckSysDataExt(reply, 0x74, 1)) {
    ReportError(ChipErrRead, "");
    Abort();
  }
  const uint8_t cfg = Byte(reply, 5);
  IsExtended = cfg & 0x01;
  IsAutoSend = cfg & 0x02;
}

bool TSITreiber::ReadLegacyBlock(uint8_t AAddress, uint8_t* ABlock, bool AStopOnNak,
                                 std::string& AReply) {
  for (int t = 0; t < 3; ++t) {
    AReply.clear();
    SendCommandWait(ReadSysDataCmdLegacy(AAddress), AReply);
    if (CheckSysDataLegacy(AReply, AAddress)) {
      std::memcpy(ABlock, AReply.data() + 3, 14);
      return true;
    }
    if (AStopOnNak && AReply.size() == 1 && Byte(AReply, 0) == SI_NAK) return false;
    if (LastExchange.Silent) return false;  // a silent station is not asked again
  }
  return false;
}

void TSITreiber::ReadPostenDaten(TPostenDaten& Postendaten) {
  SetIsIdle(false);
  TImeOutSek = 20;
  const TScopeExit finish(
      [this] {
        TImeOutSek = 5;
        SetIsIdle(true);
      },
      "TSITreiber::ReadPostenDaten");
  Postendaten = TPostenDaten();
  Postendaten.IsBS7Posten = true;
  bool read = false;
  std::string reply;
  for (int t = 0; t < 3 && !read; ++t) {
    reply.clear();
    SendCommandWait(ReadSysDataCmdExt(0x00, 0x80), reply);
    if (CheckSysDataExt(reply, 0x00, 0x80)) {
      for (int block = 0; block < 8; ++block)
        std::memcpy(Postendaten.OrgDaten[block], reply.data() + 5 + 16 * block, 16);
      read = true;
    } else if (LastExchange.Silent) {
      break;
    }
  }
  bool legacy = false;
  if (!read && reply.size() == 1 && Byte(reply, 0) == SI_NAK) {
    legacy = true;
    Postendaten.IsBS7Posten = false;
    if (!ReadLegacyBlock(0x00, Postendaten.OrgDaten[0], true, reply)) {
      ReportError(reply.size() == 1 && Byte(reply, 0) == SI_NAK ? ChipErrNotReady : ChipErrRead, "");
      Abort();
    }
    if (!ReadLegacyBlock(0xD0, Postendaten.OrgDaten[7], false, reply)) {
      ReportError(ChipErrRead, "");
      Abort();
    }
    read = true;
  }
  if (!read) {
    ReportError(ChipErrRead, "");
    Abort();
  }
  if (ShowProgress) SendPostenDatenProgress(legacy ? 2 : 1);
  DecodePostenDaten(Postendaten);
  if (legacy && Postendaten.BoardVersionAlt >= 7) {
    ReportError(ChipErrRead, "");
    Abort();
  }
}

// A progress display that fails must not end a read that succeeded: the
// data are there, only the bar stands still.
void TSITreiber::SendPostenDatenProgress(int ASteps) {
  if (!OwnerForm) return;
  try {
    for (int i = 0; i < ASteps; ++i) OwnerForm->SendChipMessage(WM_CHIPPROGRESS, GetZeitnahmeFlag(), 0);
  } catch (const std::exception&) {
    LogCaught(TLogLevel::Warning, "TSITreiber::ReadPostenDaten", "Fortschrittsanzeige fehlgeschlagen");
  }
}

// A failure closes the port; an unexpected one goes on with its own reason,
// which the window's guard shows.
void TSITreiber::CheckAutosend() {
  TScopeFail close([this] { ClosePort(); }, "TSITreiber::CheckAutosend");
  if (!IsBS7) ReadLegacyAutosend();
  if (IsAutoSend) {
    ShowFehlerBox(
        MLText("Die Lesestation ist im Autosend-Modus.\\\\nSie kann deshalb hier nicht verwendet werden."));
    Abort();
  }
  ShowLED(ChipLSReady);
}

void TSITreiber::ReadLegacyAutosend() {
  SetIsIdle(false);
  TImeOutSek = 20;
  const TScopeExit finish(
      [this] {
        TImeOutSek = 5;
        SetIsIdle(true);
      },
      "TSITreiber::CheckAutosend");
  TPostenDaten daten;
  std::string reply;
  if (!ReadLegacyBlock(0xD0, daten.OrgDaten[7], false, reply)) {
    IsAutoSend = false;
    ReportError(ChipErrRead, "");
    Abort();
  }
  DecodePostenDaten(daten);
}

// --- system data ------------------------------------------------------------

uint8_t TSITreiber::NormaliseModeId(uint8_t ARawMode) {
  if (ARawMode == 6) return 7;
  if (ARawMode < 50) return ARawMode;
  for (int k = 0; k < 4; ++k)
    for (int base : {50, 51, 52})
      if (ARawMode == base + 64 * k) return static_cast<uint8_t>(base);
  return 2;
}

const char* TSITreiber::SIModeText(int ModeId) {
  switch (ModeId) {
    case 1:
    case 17: return "SIAC-Wartung (AIR+)";
    case 3: return "Start";
    case 4: return "Ziel";
    case 5: return "SI-Karten lesen";
    case 6:
    case 7: return "Loeschen";
    case 10: return "Pruefen";
    case 11: return "Thermo-Drucker";
    case 12: return "Start mit Zeitgeber";
    case 13: return "Ziel mit Zeitgeber";
    case 14: return "Time Master";
    case 20: return "SRR Dongle";
    case 50: return "Beacon Posten";
    case 51: return "Beacon Start";
    case 52: return "Beacon Ziel";
    default: return "Posten";
  }
}

std::string TSITreiber::SIModeName(int ModeId) { return MLText(SIModeText(ModeId)); }

TDateTime TSITreiber::DecodeStationDate(const uint8_t* ABytes) {
  if (ABytes[0] == 0 && ABytes[1] == 0 && ABytes[2] == 0) return 0;
  const int year = ABytes[0] <= 90 ? 2000 + ABytes[0] : 1900 + ABytes[0];
  if (!ValidDate(year, ABytes[1], ABytes[2])) return EncodeDate(1900, 1, 1);
  return EncodeDate(year, ABytes[1], ABytes[2]);
}

TDateTime TSITreiber::DecodeStationTime(const uint8_t* ABytes) {
  const int halfDay = (ABytes[1] << 8) | ABytes[2];
  if (halfDay >= 43200) return 0;
  return (halfDay + ((ABytes[0] & 1) ? 43200 : 0)) / 86400.0;
}

TDateTime TSITreiber::DecodeStationTimeWD(const uint8_t* ABytes, TDateTime ARefDate,
                                          bool AOffsetAsGiven) const {
  const uint8_t td = ABytes[0];
  int offset;
  if (BSFVersion < 270) {
    offset = td >> 1;
  } else {
    offset = ((td >> 1) & 7) + 7 * ((td >> 4) & 3);
    if (!AOffsetAsGiven) offset = offset + 1 - DayOfWeek(ARefDate);
  }
  return ARefDate + offset + DecodeStationTime(ABytes);
}

void TSITreiber::DecodeStationConfig(TPostenDaten& P) {
  const uint8_t* b0 = P.OrgDaten[0];
  P.SoftVersion.assign(reinterpret_cast<const char*>(b0 + 5), 3);
  bool digits = true;
  for (char c : P.SoftVersion) digits = digits && c >= '0' && c <= '9';
  BSFVersion = digits ? std::stoi(P.SoftVersion) : (P.IsBS7Posten ? 500 : 270);
  P.Boardnumber = P.IsBS7Posten ? static_cast<int32_t>(GetFixed32BE(b0)) : (b0[0] << 8) | b0[1];
  P.ProdDate = DecodeStationDate(b0 + 8);
  P.Cfg1 = b0[11];
  P.Cfg0 = b0[12];
  P.BMS = b0[13];
  P.HWCfg = static_cast<uint16_t>((b0[11] << 8) | b0[12]);
  P.CfgValid = P.Cfg1 & 0x80;
  P.Cfg1 &= 0x7F;
  P.ActiveOn = P.Cfg1 & 0x10;
  P.RSPower = P.Cfg1 & 0x08;
  P.ExtTimer = P.Cfg1 & 0x04;
  P.RFModule = P.Cfg1 & 0x02;
  P.RTClock = P.Cfg1 & 0x01;
  P.BoardVersionAlt = P.Cfg0 & 0x0F;
  P.Is192ExtMode = P.OrgDaten[3][3] == 0xFF;
  IsBSF192ExtMode = P.Is192ExtMode;
  if (P.IsBS7Posten) {
    const uint8_t* b1 = P.OrgDaten[1];
    const uint8_t* b2 = P.OrgDaten[2];
    const uint8_t pointer[4] = {b1[12], b1[13], b2[1], b2[2]};  // system addresses 0x1C 0x1D 0x21 0x22
    P.BAckupPointer = static_cast<int32_t>(GetFixed32BE(pointer));
    P.IsBackupOverflow = P.OrgDaten[3][13] != 0;
  }
}

void TSITreiber::DecodeOperatingPeriod(TPostenDaten& P) {
  const uint8_t* b7 = P.OrgDaten[7];
  TPostenwPeriod& w = P.wPeriod;
  w.IsValid = false;
  for (int i = 8; i < 16; ++i) w.IsValid = w.IsValid || b7[i] != 0xFF;
  w.SC = b7[0];
  w.SCTraining = w.SC & 0x20;
  if (!w.IsValid) {
    const bool srrDongle = P.HWCfg == 0x6F21;
    w.ModeId = srrDongle ? 20 : 2;
    w.CodeNr = 0;
    w.CPCAutoSend = srrDongle;
    return;
  }
  w.ModeId = NormaliseModeId(b7[1]);
  w.CodeNr = b7[2];
  w.SignalOpt = (b7[3] & 0x31) == 0x31;
  w.SignalAkust = (b7[3] & 0x34) == 0x34;
  w.CPCExtendedProtocol = b7[4] & 0x01;
  w.CPCAutoSend = b7[4] & 0x02;
  w.CPCPAssword = b7[4] & 0x10;
  if (P.IsBS7Posten) {
    w.Weckzeit = DecodeStationTimeWD(b7 + 8, 0, false);
    w.EndeZeit = DecodeStationTimeWD(b7 + 11, 0, false);
  } else if (w.SCTraining) {
    const TDateTime day = DecodeStationDate(b7 + 5);
    w.Weckzeit = day + DecodeStationTime(b7 + 8);
    w.EndeZeit = DecodeStationTimeWD(b7 + 11, day, true);
  } else {
    const TDateTime day = DecodeStationDate(b7 + 5);
    w.Weckzeit = DecodeStationTimeWD(b7 + 8, day, false);
    w.EndeZeit = DecodeStationTimeWD(b7 + 11, day, false);
  }
}

void TSITreiber::DecodePostenDaten(TPostenDaten& P) {
  DecodeStationConfig(P);
  DecodeOperatingPeriod(P);
  IsExtended = P.wPeriod.CPCExtendedProtocol;
  IsAutoSend = P.wPeriod.CPCAutoSend;
}

// --- frame dispatch and punch records ----------------------------------------

// A card sits in the readout station: its kind and number, or false.
bool TSITreiber::DecodeCardInserted(const std::string& F) {
  const uint8_t c = Byte(F, 0);
  uint8_t kind = 0;
  int32_t nr = 0;
  if (c == 'f') {
    nr = F.size() >= 8 ? DecodeSICardNr(Byte(F, 4), Byte(F, 5), Byte(F, 6), Byte(F, 7), 6) : 0;
    kind = nr > 0 ? 6 : 0;
  } else if (F.size() >= 10 && CheckCRC(F)) {
    if (c == 0xE5 || c == 0xE6) {
      kind = c == 0xE5 ? 5 : 6;
      nr = DecodeSICardNr(Byte(F, 4), Byte(F, 5), Byte(F, 6), Byte(F, 7), kind);
    } else {
      static const uint8_t kindOfSeries[16] = {0, 9, 8, 0, 7, 0, 13, 0, 0, 0, 0, 0, 0, 0, 0, 10};
      kind = Byte(F, 4) < 16 ? kindOfSeries[Byte(F, 4)] : 0;
      nr = (Byte(F, 5) << 16) | (Byte(F, 6) << 8) | Byte(F, 7);
    }
  }
  if (kind == 0) {
    aktChipNr = -1;
    aktSIKartenVersion = 0;
    ReportError(ChipErrRead, F);
    return false;
  }
  aktChipNr = nr;
  aktSIKartenVersion = kind;
  return true;
}

// A card read may end on a card taken out or put in: those events wait in
// the list, and the loop takes them up after the read, so the card put in
// is read next. The read of a card is due only while no later event says
// it is gone: a card taken out before its read began is forgotten, and the
// card-present mark follows the last event.
void TSITreiber::DoIdle() {
  bool readDue = false;
  while (!CmdLIste.empty() || readDue) {
    if (CmdLIste.empty()) {
      readDue = false;
      SetTransponderInField(true);
      continue;
    }
    std::string f = std::move(CmdLIste.front());
    CmdLIste.pop_front();
    if (f.size() == 1) f.push_back(' ');
    const uint8_t c = Byte(f, 0);
    if (c == 'F' && f[1] == 'I') {
      aktChipNr = -1;
      aktSIKartenVersion = 5;
      readDue = true;
    } else if (c == 'F' && f[1] == 'O') {
      readDue = false;
      SetTransponderInField(false);
    } else if (c == 0xE7) {
      // The extended protocol's "card removed"; a damaged one leaves the
      // card as it was and is told as a read error.
      if (CheckCRC(f)) {
        readDue = false;
        SetTransponderInField(false);
      } else {
        ReportError(ChipErrRead, f);
      }
    } else if (c == 'F') {
      ReportError(ChipErrUnknownCommand, f);
    } else if (c == 'f' || c == 0xE5 || c == 0xE6 || c == 0xE8) {
      readDue = DecodeCardInserted(f) || readDue;
    } else {
      HandleRecord(f);
    }
  }
}

// Noise on the line may come before every answer of a long read; one
// notice for the whole read says as much as one per answer, and a read that
// then succeeds should not bury the operator in boxes.
void TSITreiber::ReportDamagedFrame() {
  if (!IsIdle()) {
    if (FDamageToldInRun == BusyRuns()) return;
    FDamageToldInRun = BusyRuns();
  }
  ReportError(ChipErrRead, "");
}

bool TSITreiber::HandleRecord(const std::string& AFrame) {
  if (AFrame.empty()) return false;
  const uint8_t c = Byte(AFrame, 0);
  bool checked;
  switch (c) {
    case 0x33: checked = CheckChecksum(AFrame); break;
    case 0x53:
    case 0xD3: checked = !DoCRC || CheckCRC(AFrame); break;
    case 0x54: checked = true; break;
    case SI_STX:  // a frame the cutter found damaged
      ReportDamagedFrame();
      return true;
    case 0x00: return true;
    default: return false;
  }
  if (!checked) {
    ReportError(ChipErrRead, "");
    return true;
  }
  if (!TakePunch(AFrame)) return true;
  PostStempel();
  if (Debugging) TracePunchQuietly();
  return true;
}

// A punch that passed its check but cannot be queued is a lost result: the
// log keeps its bytes for entering it by hand, the window hears of a read
// error, and no punch is announced.
bool TSITreiber::TakePunch(const std::string& AFrame) {
  try {
    TBaseOnlineStempel punch;
    if (!DecodePunch(AFrame, punch)) throw Exception("Stempel zu kurz");
    QueuePunch(punch);
    return true;
  } catch (const std::exception&) {
    LogCaught(TLogLevel::Error, "TSITreiber::HandleRecord", "Stempel verloren, Bytes: " + HexBytes(AFrame));
    ReportError(ChipErrRead, "");
    return false;
  }
}

void TSITreiber::QueuePunch(const TBaseOnlineStempel& APunch) {
  SIPunchListe().Add(APunch.opTyp, APunch.CodeNr, APunch.ChipNr, APunch.CodeTag, APunch.CodeZeit);
}

// The trace only helps to find faults; the punch is queued and announced
// whether its line gets written or not.
void TSITreiber::TracePunchQuietly() {
  try {
    TracePunch(*PunchListe);
  } catch (const std::exception&) {
    LogCaught(TLogLevel::Warning, "TSITreiber::HandleRecord", "Protokollzeile des Stempels fehlt");
  }
}

// The punch waits in the queue: the window takes it with the next punch's
// message, or when the operator restarts the station.
void TSITreiber::PostStempel() {
  if (!OwnerForm) return;
  try {
    OwnerForm->PostChipMessage(WM_CHIPSTEMPEL, GetZeitnahmeFlag(), 0);
  } catch (const std::exception&) {
    LogCaught(TLogLevel::Warning, "TSITreiber::PostStempel", "Stempel-Meldung an das Fenster fehlgeschlagen");
  }
}

void TSITreiber::TracePunch(TBAseOnlineStempelList& AList) {
  auto* last = dynamic_cast<TBaseOnlineStempel*>(AList.GetLastItem());
  if (!last) return;
  WritetoProtokoll(TimeToStr(Now()) + " ---------- SICard no. " + std::to_string(last->ChipNr) +
                   "   ->" + std::to_string(AList.GetCount()));
  TWKZeit zeit;
  zeit.Init(last->CodeZeit, TWKZeitFormat::SSMMSSHH);
  zeit.ShowSIErrText = true;
  WritetoProtokoll("Codeno " + std::to_string(last->CodeNr) + "  Time " +
                   std::to_string(last->CodeTag) + " " + zeit.RptText());
}

void TSITreiber::DecodeSIPunchTime(uint8_t TD, uint8_t TH, uint8_t TL, int32_t& ACodeTag,
                                   int32_t& ACodeZeit) {
  ACodeTag = (TD >> 1) & 7;
  if (ACodeTag == 7) ACodeTag = -1;
  if (TH <= 240)
    ACodeZeit = ((TH << 8) | TL) * 100 + ((TD & 1) ? 4320000 : 0);
  else
    ACodeZeit = SIErrorZeit(TH);
}

int32_t TSITreiber::SIErrorZeit(uint8_t TH) { return TH == 255 ? 360000099 : 360000099 + (TH - 240); }

int32_t TSITreiber::DecodeSICardNr(uint8_t SI3, uint8_t SI2, uint8_t SI1, uint8_t SI0, int AKind) {
  if (AKind == 0) AKind = SI2 > 4 ? 6 : 5;
  if (AKind != 6) {
    int32_t nr = (SI1 << 8) | SI0;
    return SI2 >= 2 ? nr + SI2 * 100000 : nr;
  }
  const uint8_t bytes[4] = {SI3, SI2, SI1, SI0};
  return static_cast<int32_t>(GetFixed32BE(bytes));
}

bool TSITreiber::DecodePunch(const std::string& AFrame, TBaseOnlineStempel& APunch) {
  if (AFrame.empty()) return false;
  auto b = [&](size_t i) { return Byte(AFrame, i); };
  switch (b(0)) {
    case 0xD3: {
      if (AFrame.size() < 17) return false;
      const int32_t nr = DecodeSICardNr(0, b(5), b(6), b(7), 0);
      APunch.opTyp = nr > 0 ? 0 : 255;
      APunch.CodeNr = static_cast<uint16_t>((b(2) & 1) * 256 + b(3));
      APunch.ChipNr = nr > 0 ? nr : -1;
      DecodeSIPunchTime(b(8), b(9), b(10), APunch.CodeTag, APunch.CodeZeit);
      if (APunch.CodeZeit < WKZeitNull) APunch.CodeZeit += b(11) * 100 / 256;
      return true;
    }
    case 0x53:
    case 0x54: {
      if (AFrame.size() < 10) return false;
      const bool timer = b(0) == 0x54;
      APunch.opTyp = timer ? 255 : 0;
      APunch.CodeNr = static_cast<uint16_t>((b(1) >> 6) * 256 + b(2));
      APunch.ChipNr = timer ? -1 : DecodeSICardNr(0, b(3), b(4), b(5), 0);
      DecodeSIPunchTime(b(1), b(7), b(8), APunch.CodeTag, APunch.CodeZeit);
      if (APunch.CodeZeit < WKZeitNull) APunch.CodeZeit += b(9) * 5;
      return true;
    }
    case 0x33: {
      if (AFrame.size() < 6) return false;
      APunch.opTyp = 0;
      APunch.CodeNr = b(1);
      APunch.ChipNr = b(2) * 256 + b(3);
      DecodeSIPunchTime(0, b(4), b(5), APunch.CodeTag, APunch.CodeZeit);
      APunch.CodeTag = -1;
      return true;
    }
    default: return false;
  }
}
