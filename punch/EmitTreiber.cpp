#include "punch/EmitTreiber.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/rtl/DiagnosticLog.h"
#include "foundation/GWML.h"
#include "platform/guiapi/AppService.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "platform/serial/SerialPort.h"
#include "punch/EmitFrameCutter.h"

namespace {

constexpr char CRLF[] = "\r\n";
constexpr uint8_t XorKey250 = 0xDF;

bool IsReadoutCode(int32_t ACode) { return ACode >= 250 && ACode <= 253; }

// Both clock commands carry whole seconds; a clock taken early in its second
// leaves the unit time to set it before the second is over. The window
// stays alive for the up to one second this takes.
TDateTime NowEarlyInSecond(const std::function<TDateTime()>& AClock = [] { return Now(); }) {
  for (;;) {
    const TDateTime now = AClock();
    int h, m, s, ms;
    DecodeTime(now, h, m, s, ms);
    if (ms >= 101 && ms <= 179) return now;
    AppService().ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

// ---------------------------------------------------------------------------

void TEmitOnlineStempelList::Add(uint16_t AopTyp, uint16_t ACodeNr, int32_t AChipNr, uint8_t AProdWeek,
                                 int32_t AProdYear, TDateTime AUhrzeit) {
  auto punch = std::make_unique<TEmitOnlineStempel>();
  punch->CodeTag = -1;
  punch->CodeZeit = WKZeitNull;
  punch->opTyp = AopTyp;
  punch->CodeNr = ACodeNr;
  punch->ChipNr = AChipNr;
  punch->ProdWeek = AProdWeek;
  punch->ProdYear = AProdYear;
  punch->Uhrzeit = AUhrzeit;
  AddItem(std::move(punch));
}

void TOwedCopies::Expect(const std::string& ABytes, int ACount, TTime AUntil) {
  FBytes = ABytes;
  FCount = std::max(ACount, 0);
  FUntil = AUntil;
}

bool TOwedCopies::Take(const std::string& AFrame, TTime ANow) {
  if (FCount > 0 && ANow > FUntil) FCount = 0;
  if (FCount == 0) return false;
  if (FBytes.empty()) FBytes = AFrame;
  if (AFrame != FBytes) return false;
  --FCount;
  return true;
}

// --- creation ---------------------------------------------------------------

TEmitTreiber::TEmitTreiber() = default;

TEmitTreiber::~TEmitTreiber() {
  if (!FETRTimer) return;
  FETRTimer->SetEnabled(false);
  FETRTimer->OnTimer = nullptr;
}

std::unique_ptr<TEmitTreiber> TEmitTreiber::CreateEmitTreiber(TChipDriverOwner* AOwnerForm,
                                                              const std::string& AIniDateiName,
                                                              TSerialPort* AComport,
                                                              TChipStatusLED* AComportLED,
                                                              int32_t AChipSystem, bool AIsZeitnahme,
                                                              uint8_t AemTyp) {
  std::unique_ptr<TEmitTreiber> treiber(new TEmitTreiber());
  // The port's speed depends on the kind, and the base sets it up.
  treiber->emTyp = AemTyp;
  treiber->Create(AOwnerForm, AIniDateiName, AComport, AComportLED, AChipSystem, AIsZeitnahme);
  treiber->InitEmit(AemTyp);
  return treiber;
}

void TEmitTreiber::InitEmit(uint8_t AemTyp) {
  CSNAme = MLText("cs_Emit");
  if (OwnerForm) FETRTimer = OwnerForm->CreateChipPollTimer(1000);
  if (FETRTimer) {
    FETRTimer->SetEnabled(false);
    FETRTimer->OnTimer = [this] { PollETROnTimer(); };
  }
  FETRTimerEnabled = false;
  IsRadioControl = false;
  IsReadingEmitagBAckup = false;
  UseETSTime1 = true;
  EmitagBackupEndCount = 0;
  emTyp = AemTyp;
  std::fill(std::begin(EmitZielCodeNr), std::end(EmitZielCodeNr), -1);
  DebugShowHex = emTyp != EmitECU;
  // A status answers a status request and an erase alike, every poll is
  // answered by the message the unit holds: an answer does not say which
  // attempt it belongs to.
  CountsLateAnswers = true;
}

void TEmitTreiber::SetLeseGeraet(uint8_t AemTyp) {
  emTyp = AemTyp;
  FOwedCopies.Clear();
  FPackagesRead.clear();
  ClosePort();
  DebugShowHex = emTyp != EmitECU;
}

void TEmitTreiber::CreateLists() {
  TBaseChipTreiber::CreateLists();
  if (IsZeitnahme)
    PunchListe = std::make_unique<TTimeOnlineStempelList>();
  else
    PunchListe = std::make_unique<TEmitOnlineStempelList>();
}

std::string TEmitTreiber::DeviceTypeName() {
  switch (emTyp) {
    case Emit250Reader: return MLText(IsRadioControl ? "RS232" : "250 Reader");
    case EmitMTR: return MLText("MTR");
    case EmitETR: return MLText("ETR");
    case EmitRTR: return MLText("RTR");
    case EmitOnlineReader: return MLText("Online");
    case EmitECU: return MLText(IsRadioControl ? "ETS/ECB" : "ECU/MTR5");
    default: return MLText("Unbekanntes Emit-Geraet");
  }
}

void TEmitTreiber::PresetComPort() {
  if (!ComPort) return;
  int rate = 0;
  switch (emTyp) {
    case Emit250Reader:
    case EmitMTR: rate = 9600; break;
    case EmitETR:
    case EmitRTR: rate = 4800; break;
    case EmitECU: rate = 115200; break;
    default: return;  // the online reader keeps what the port is set to
  }
  ComPort->SetBaudRate(rate);
  ComPort->SetDataBits(8);
  ComPort->SetParity(prNone);
  ComPort->SetStopBits(sbOneStopBit);
}

// The base's silence bound would end a wait early, and an MTR erasing its
// memory stays silent for most of its time-out.
void TEmitTreiber::SetTimeOut(uint16_t ASek) {
  TImeOutSek = ASek;
  StationSilenceMs = ASek * TimeOutUnitMs;
}

TOwedCopies::TTime TEmitTreiber::OwedUntil() const {
  return SteadyNow() + std::chrono::milliseconds(int64_t{TImeOutSek} * TimeOutUnitMs);
}

void TEmitTreiber::WaitMs(int AMs) {
  const auto end = SteadyNow() + std::chrono::milliseconds(int64_t{AMs} * TimeOutUnitMs / 1000);
  while (SteadyNow() < end) {
    AppService().ProcessMessages();
    Clock->Pause(5);
  }
}

void TEmitTreiber::Notify() {
  if (!OwnerForm) return;
  try {
    OwnerForm->PostChipMessage(WM_CHIPSTEMPEL, GetZeitnahmeFlag(), 0);
  } catch (const std::exception&) {
    // What was queued waits: the window takes it with the next message.
    LogCaught(TLogLevel::Warning, "TEmitTreiber::Notify", "Meldung an das Fenster fehlgeschlagen");
  }
}

void TEmitTreiber::StopPolling() {
  FETRTimerEnabled = false;
  if (FETRTimer) FETRTimer->SetEnabled(false);
}

bool TEmitTreiber::ETRTimerEnabled() const { return FETRTimer ? FETRTimer->Enabled() : FETRTimerEnabled; }

// --- receiving --------------------------------------------------------------

bool TEmitTreiber::CheckChecksum(const std::string& AFrame) {
  return TEmitFrameCutter(emTyp, ReceivingPunches).CheckFrame(AFrame);
}

void TEmitTreiber::CutFrames() {
  TEmitFrameCutter cutter(emTyp, ReceivingPunches);
  uint16_t& count = TreiberPuffer.Counter;
  size_t p = 0;
  std::string frame;
  while (cutter.Next(TreiberPuffer.Content, count, p, frame))
    if (!cutter.IsFiller(frame)) CmdLIste.push_back(frame);
  if (cutter.UnknownDropped() > 0 && DebugShowCalc)
    WritetoProtokoll("*** GetCmd: frames of unknown type dropped: " + std::to_string(cutter.UnknownDropped()));
  if (p >= count) {
    count = 0;
  } else if (p > 0) {
    std::memmove(TreiberPuffer.Content, TreiberPuffer.Content + p, count - p);
    count = static_cast<uint16_t>(count - p);
  }
}

// The buffer is full of bytes that make no frame: the oldest of those that
// cannot start one go first, so that a frame arriving now still fits.
void TEmitTreiber::MakeRoom() {
  uint16_t& count = TreiberPuffer.Counter;
  const size_t drop = TEmitFrameCutter(emTyp, ReceivingPunches).DroppableHead(TreiberPuffer.Content, count);
  std::memmove(TreiberPuffer.Content, TreiberPuffer.Content + drop, count - drop);
  count = static_cast<uint16_t>(count - drop);
  if (DebugShowCalc) WritetoProtokoll("*** Buffer full, bytes dropped: " + std::to_string(drop));
}

void TEmitTreiber::TakeIntoBuffer(const std::string& ABytes, size_t& ADone) {
  uint16_t& count = TreiberPuffer.Counter;
  if (count == TReadArray::Capacity) MakeRoom();
  const size_t take = std::min(TReadArray::Capacity - count, ABytes.size() - ADone);
  std::memcpy(TreiberPuffer.Content + count, ABytes.data() + ADone, take);
  count = static_cast<uint16_t>(count + take);
  ADone += take;
  CutFrames();
}

void TEmitTreiber::ProcessReceivedBytes(bool AIsIntern, const std::string& ABytes) {
  if (ABytes.empty()) return;
  ShowLED(ChipLSBusy);
  std::string bytes = ABytes;
  if (emTyp == Emit250Reader)
    for (char& c : bytes) c = static_cast<char>(static_cast<uint8_t>(c) ^ XorKey250);
  Protokoll(true, AIsIntern, bytes);
  for (size_t done = 0; done < bytes.size();) TakeIntoBuffer(bytes, done);
  if (!IsIdle()) return;
  if (CmdLIste.empty())
    ShowLED(ChipLSReady);
  else
    DoIdle();
}

// --- dispatch ---------------------------------------------------------------

void TEmitTreiber::FixCmdListOverflow() {
  const auto hasEtx = [](const std::string& f) { return f.find('\x03', 1) != std::string::npos; };
  size_t mark = 5;
  while (mark < CmdLIste.size() && hasEtx(CmdLIste[mark])) ++mark;
  if (mark >= CmdLIste.size()) return;
  const size_t before = CmdLIste.size();
  std::deque<std::string> kept;
  for (size_t i = 0; i < mark; ++i)
    if (hasEtx(CmdLIste[i])) kept.push_back(std::move(CmdLIste[i]));
  CmdLIste.swap(kept);
  if (!DebugShowCalc) return;
  WritetoProtokoll("*** DoIdle 0 Overflow fixed: " + std::to_string(before) + "->" +
                   std::to_string(CmdLIste.size()));
  for (size_t i = 0; i < CmdLIste.size() && i < 101; ++i)
    WritetoProtokoll("!!! " + std::to_string(i) + " $" + CmdLIste[i]);
}

void TEmitTreiber::DoIdle() {
  if (DebugShowCalc) WritetoProtokoll("+++ DoIdle Start");
  try {
    FixCmdListOverflow();
    while (!CmdLIste.empty()) {
      const std::string frame = std::move(CmdLIste.front());
      CmdLIste.pop_front();
      AppService().ProcessMessages();
      if (frame == "#0") {
        CmdLIste.clear();
        if (DebugShowCalc) WritetoProtokoll("*** DoIdle #0 Overflow fixed");
        break;
      }
      if (DebugShowCalc) WritetoProtokoll("+++ DoIdle Loop");
      DispatchFrame(frame);
    }
  } catch (const std::exception&) {
    ShowLED(ChipLSReady);
    if (emTyp != EmitECU) throw;
    CmdLIste.clear();
    return;
  }
  ShowLED(ChipLSReady);
}

// The late answer of an attempt that timed out may come to the idle driver
// too; a card or punch of the unit's own is never one. During an ECU backup
// readout a status is judged by what follows it (NoteBackupStatus).
void TEmitTreiber::DispatchFrame(const std::string& AFrame) {
  if (DropAnswerAgain(AFrame)) return;
  const bool backupStatus = IsReadingEmitagBAckup && emTyp == EmitECU && IsECUStatusMsg(AFrame);
  if (!IsPunchRecord(AFrame) && !backupStatus && DropLateAnswer(AFrame)) return;
  if (emTyp == EmitMTR) return DispatchMTRFrame(AFrame);
  if (emTyp == EmitECU) return DispatchECUFrame(AFrame);
  const bool onlinePunch = emTyp == EmitOnlineReader && ReceivingPunches;
  if (emTyp != Emit250Reader && !onlinePunch) {
    HandleRecord(AFrame);
    return;
  }
  if (!CheckChecksum(AFrame)) {
    ReportError(ChipErrRead, "");
    return;
  }
  bool taken = false;
  if (onlinePunch) {
    if (auto punch = DecodeOnlinePunch(AFrame, DecodeContext())) taken = TakePunch(*punch);
  } else if (ReceivingPunches) {
    if (auto punch = Decode250Punch(AFrame, DecodeContext())) taken = TakePunch(*punch);
  } else {
    taken = TakeCard(Decode250Card(AFrame, DecodeContext()));
  }
  if (taken) Notify();
}

void TEmitTreiber::DispatchMTRFrame(const std::string& AFrame) {
  const bool card = IsMTRCardMsg(AFrame);
  const bool status = IsMTRStatusMsg(AFrame);
  if (!(card || status) || !CheckChecksum(AFrame)) {
    ReportError(ChipErrRead, "");
    return;
  }
  if (card) {
    if (TakeCard(DecodeMTRCard(AFrame, DecodeContext()))) Notify();
    return;
  }
  MTRStatus = DecodeMTRStatus(AFrame);
  if (Debugging) TraceMTRStatus();
}

void TEmitTreiber::DispatchECUFrame(const std::string& AFrame) {
  if (IsECUCardMsg(AFrame)) {
    auto card = DecodeECUCard(AFrame, DecodeContext());
    EmitagBackupEndCount = 0;
    if (IsReadingEmitagBAckup) NoteBackupCard();
    if (TakeCard(std::move(card)) && !IsReadingEmitagBAckup) Notify();
  } else if (IsECUStatusMsg(AFrame)) {
    if (IsReadingEmitagBAckup) NoteBackupStatus(AFrame);
  } else if (IsECUPunchMsg(AFrame) && ReceivingPunches) {
    if (auto punch = DecodeECUPunch(AFrame, DecodeContext()); punch && TakePunch(*punch)) Notify();
  } else if (IsECUTimeMsg(AFrame) && (ReceivingPunches || IsZeitnahme)) {
    const auto time = DecodeECUTime(AFrame, DecodeContext());
    if (!time) return;
    bool taken = false;
    if (IsZeitnahme) {
      taken = TakeTimerPunch(time->Zeit);
    } else {
      TEmitPunch punch;
      punch.opTyp = 255;
      punch.CodeNr = static_cast<uint16_t>(time->CodeNr);
      punch.Uhrzeit = time->Uhrzeit;
      taken = TakePunch(punch);
    }
    if (taken) Notify();
  }
}

bool TEmitTreiber::HandleRecord(const std::string& AFrame) {
  if (!IsPunchRecord(AFrame)) return false;
  DispatchFrame(AFrame);
  return true;
}

bool TEmitTreiber::IsPunchRecord(const std::string& AFrame) const {
  if (emTyp == EmitMTR) return IsMTRCardMsg(AFrame) && !FReadingPackages;
  if (emTyp == EmitECU) return IsECUCardMsg(AFrame) || IsECUPunchMsg(AFrame) || IsECUTimeMsg(AFrame);
  return false;
}

// A card the unit has just read is a new package whose message differs
// from every one before it: a message alike a package of the last readout
// is that package again, whenever it comes.
bool TEmitTreiber::TakeAnswerAgain(const std::string& AFrame) {
  if (emTyp == EmitMTR && IsMTRCardMsg(AFrame))
    return FOwedCopies.Take(AFrame, SteadyNow()) || FPackagesRead.count(AFrame) > 0;
  return (emTyp == EmitETR || emTyp == EmitRTR) && FOwedCopies.Take(AFrame, SteadyNow());
}

bool TEmitTreiber::TellsLateAnswersByBytes(const std::string& ACmd) const {
  if (emTyp == EmitMTR) return ACmd.compare(0, 3, "/GB") == 0;
  return (emTyp == EmitETR || emTyp == EmitRTR) && ACmd == CreateCmdPollETR();
}

TEmitDecodeContext TEmitTreiber::DecodeContext() const {
  TEmitDecodeContext ctx;
  ctx.emTyp = emTyp;
  ctx.Jetzt = Now();
  ctx.EmitZielCodeNr.assign(std::begin(EmitZielCodeNr), std::end(EmitZielCodeNr));
  ctx.UseETSTime1 = UseETSTime1;
  return ctx;
}

bool TEmitTreiber::TakeCard(std::unique_ptr<TEmitControlCard> ACard) {
  if (!ACard) return false;
  aktChipNr = ACard->ChipNr;
  if (Debugging) TraceControlCard(*ACard);
  ControlcardListe.push_back(std::move(ACard));
  return true;
}

// A driver that takes times keeps a list of timer punches only; a card's
// punch has no place there and is left out.
bool TEmitTreiber::TakePunch(const TEmitPunch& APunch) {
  auto* list = dynamic_cast<TEmitOnlineStempelList*>(PunchListe.get());
  if (Debugging) TraceEmitPunch(APunch);
  if (!list) return false;
  list->Add(APunch.opTyp, APunch.CodeNr, APunch.ChipNr, APunch.ProdWeek, APunch.ProdYear, APunch.Uhrzeit);
  return true;
}

// Only a driver that takes times keeps timer punches.
bool TEmitTreiber::TakeTimerPunch(int32_t AZeit) {
  auto* list = dynamic_cast<TTimeOnlineStempelList*>(PunchListe.get());
  if (Debugging) TraceTimePunch(AZeit);
  if (!list) return false;
  list->Add(9, -1, -1, AZeit);
  return true;
}

// --- commands ---------------------------------------------------------------

std::string TEmitTreiber::CreateCmdStatusMTR() { return "/ST"; }
std::string TEmitTreiber::CreateCmdStatusECU() { return std::string("/ST") + CRLF; }
std::string TEmitTreiber::CreateCmdClearMTR() { return "/CL"; }
std::string TEmitTreiber::CreateCmdClearECU() { return std::string("/CL") + CRLF; }

std::string TEmitTreiber::CreateCmdQuery(int32_t N, int32_t M) {
  if (N <= 0) return std::string("/QD") + CRLF;
  return (M > 0 ? "/QC" : "/QF") + std::to_string(N) + CRLF;
}

std::string TEmitTreiber::CreateCmdSetClockMTRAt(TDateTime ATime) { return "/SC" + DateTimeToMTRBytes(ATime); }
std::string TEmitTreiber::CreateCmdSetClockECUAt(TDateTime ATime) {
  return "/SC" + TimeToECUText(ATime) + CRLF;
}
std::string TEmitTreiber::CreateCmdSetClockMTR() { return CreateCmdSetClockMTRAt(NowEarlyInSecond()); }
std::string TEmitTreiber::CreateCmdSetClockECU() { return CreateCmdSetClockECUAt(NowEarlyInSecond()); }
std::string TEmitTreiber::CreateCmdSpoolAll() { return "/SP"; }
std::string TEmitTreiber::CreateCmdSpoolBInary(uint32_t PAckNr) { return "/SB" + IntToBytes(PAckNr); }
std::string TEmitTreiber::CreateCmdGetMessageBinary(uint32_t PAckNr) { return "/GB" + IntToBytes(PAckNr); }
std::string TEmitTreiber::CreateCmdSetCodeNr(int32_t N) { return "/CD" + std::to_string(N) + CRLF; }
std::string TEmitTreiber::CreateCmdSetXMode(int32_t N) { return "/PP" + std::to_string(N) + CRLF; }
std::string TEmitTreiber::CreateCmdPollETR() { return "?\r"; }
std::string TEmitTreiber::CreateCmdAckETR() { return "+\r"; }

// --- reply checks -----------------------------------------------------------

bool TEmitTreiber::IsMTRStatusReply(const std::string& /*ACmd*/, const std::string& AReply) {
  return AReply.size() >= 6 && AReply[5] == 'S' && CheckChecksum(AReply);
}

bool TEmitTreiber::IsECUStatusReply(const std::string& /*ACmd*/, const std::string& AReply) {
  return CheckChecksum(AReply) && IsECUStatusMsg(AReply);
}

bool TEmitTreiber::CheckECUCodeReply(const std::string& ACmd, const std::string& AReply) {
  if (!CheckChecksum(AReply) || ACmd.size() < 5) return false;
  const std::string number = ACmd.substr(3, ACmd.size() - 5);
  std::vector<std::string> fields;
  SplitEmitFields(AReply.substr(1, AReply.size() - 2), '\t', 0, fields);
  for (const std::string& field : fields)
    if (!field.empty() && field[0] == 'C') return AnsiSameText(field.substr(1), number);
  return false;
}

// The kind of message each command is answered with: the status for a
// status request or an erase, a card message for an MTR package request
// (the message does not name its package: the unit answers each request
// in turn), the code message for an ECU code setting. A poll of a finish
// unit may be answered by any of its messages, and the ECU's answer to its
// clock setting is not looked at.
bool TEmitTreiber::IsReplyTo(const std::string& ACmd, const std::string& AFrame) const {
  const std::string name = ACmd.substr(0, 3);
  if (emTyp == EmitMTR) {
    if (name == "/ST" || name == "/CL") return IsMTRStatusMsg(AFrame);
    if (name == "/GB") return IsMTRCardMsg(AFrame);
    return true;
  }
  if (emTyp == EmitECU) {
    if (name == "/ST" || name == "/CL") return IsECUStatusMsg(AFrame);
    if (name == "/CD")
      return !IsECUStatusMsg(AFrame) && !IsECUCardMsg(AFrame) && !IsECUPunchMsg(AFrame) &&
             !IsECUTimeMsg(AFrame);
  }
  return true;
}

bool TEmitTreiber::EmitagIsECU() const {
  return ContainsStr(EmitagStatus.EmitagTyp, "ECU") || ContainsStr(EmitagStatus.EmitagTyp, "MTR");
}

bool TEmitTreiber::EmitagIsETS() const {
  return ContainsStr(EmitagStatus.EmitagTyp, "ETS") || ContainsStr(EmitagStatus.EmitagTyp, "ECB");
}

bool TEmitTreiber::EmitagCheckDeviceTyp() const {
  if (emTyp != EmitECU) return true;
  return ReceivingPunches ? EmitagIsETS() : EmitagIsECU();
}

bool TEmitTreiber::IsZielCodeNr(int32_t ACodeNr) const {
  return std::find(std::begin(EmitZielCodeNr), std::end(EmitZielCodeNr), ACodeNr) != std::end(EmitZielCodeNr);
}

bool TEmitTreiber::IsZielPostenCode(int32_t ACodeNr) const { return ACodeNr == 248 || IsZielCodeNr(ACodeNr); }

// --- station start and recovery ----------------------------------------------

// Sends ACmd and takes the reply as the unit's status; false when it is no
// status. A unit that sends nothing readable is not ready: that is told
// here, where it is known (a maintenance step has nobody else to tell it),
// and the exchange aborts.
bool TEmitTreiber::ExchangeMTRStatus(const std::string& ACmd) {
  std::string reply;
  SendCommandWait(ACmd, reply);
  try {
    MTRStatus = DecodeMTRStatus(reply);
  } catch (const std::exception&) {
    ReportError(ChipErrNotReady, "");
    Abort();
  }
  if (Debugging) TraceMTRStatus();
  return IsMTRStatusReply(ACmd, reply);
}

bool TEmitTreiber::ExchangeECUStatus(const std::string& ACmd) {
  std::string reply;
  SendCommandWait(ACmd, reply);
  try {
    EmitagStatus = DecodeEmitagStatus(reply, DecodeContext());
  } catch (const std::exception&) {
    ReportError(ChipErrNotReady, "");
    Abort();
  }
  if (Debugging) TraceEmitagStatus();
  return IsECUStatusReply(ACmd, reply);
}

bool TEmitTreiber::StartMTR() { return ExchangeMTRStatus(CreateCmdStatusMTR()); }

// An ECU reading cards must send its readouts (mode 7) under a readout code;
// an ETS receiving punches sends in mode 0.
bool TEmitTreiber::StartECU() {
  SendSingleBytes = true;
  if (!ExchangeECUStatus(CreateCmdStatusECU())) return false;
  if (EmitagIsECU() && EmitagStatus.XMode != 7)
    SendCommand(CreateCmdSetXMode(7));
  else if (EmitagIsETS() && EmitagStatus.XMode != 0)
    SendCommand(CreateCmdSetXMode(0));
  if (!IsChipsLesen || IsReadoutCode(EmitagStatus.CodeNr)) return true;
  const int32_t code = EmitagStatus.CodeNr;
  std::string reply;
  SendCommandWait(CreateCmdSetCodeNr(code >= 240 && code <= 243 ? code + 10 : 250), reply);
  if (!ExchangeECUStatus(CreateCmdStatusECU())) return false;
  if (!IsReadoutCode(EmitagStatus.CodeNr)) {
    // A unit that keeps another code would send no readouts: the start failed.
    LastErrorCode = ChipErrNotReady;
    Abort();
  }
  return true;
}

bool TEmitTreiber::InitStation() {
  SetIsIdle(false);
  SetTimeOut(2);
  bool result = false;
  ClosePort();
  WaitMs(200);
  try {
    OpenPort();
  } catch (const EAbort&) {
    // The box said why; the start goes on and fails at its first exchange.
  }
  ShowLED(ChipLSBusy);
  SendSingleBytes = false;
  ResetBuffers();
  const bool quiet = KeepQuiet;
  try {
    switch (emTyp) {
      case EmitMTR: result = StartMTR(); break;
      case EmitECU: result = StartECU(); break;
      case EmitETR:
      case EmitRTR:
        PollETR();
        result = ETRTimerEnabled();  // a read error ended the polling
        break;
      default: result = true;
    }
  } catch (const EAbort&) {
    // Told already, or left in LastErrorCode for the start to report.
    result = false;
  } catch (const std::exception& e) {
    // Reported by the start as "not ready", with this reason.
    result = false;
    LastErrorCode = ChipErrNotReady;
    LastErrorCause = e.what();
  }
  if (result) ShowLED(ChipLSReady);
  IgnoreErrors = false;
  ResetBuffers();
  KeepQuiet = quiet;
  SetTimeOut(2);
  SetIsIdle(true);
  if (!result) ShowLED(ChipLSClosed);
  return result;
}

void TEmitTreiber::ResetChipSystem() {
  ResetBuffers();
  const TScopeExit finish(
      [this] {
        ResetBuffers();
        SetIsIdle(true);
        aktChipNr = -1;
        ShowProgress = true;
        SetTimeOut(2);
      },
      "TEmitTreiber::ResetChipSystem");
  if (ComPort && ComPort->Active()) ClosePort();
  OpenPort();
  if (emTyp != EmitMTR && emTyp != EmitECU) return;
  SetTimeOut(1);
  SetIsIdle(false);
  const std::string cmd = emTyp == EmitMTR ? CreateCmdStatusMTR() : CreateCmdStatusECU();
  std::string reply;
  SendCommandWait(cmd, reply);
  SetTimeOut(2);
  const bool ok = emTyp == EmitMTR ? IsMTRStatusReply(cmd, reply) : IsECUStatusReply(cmd, reply);
  if (!ok) {
    ReportError(ChipErrNotReady, "");
    Abort();
  }
}

// --- ETR/RTR polling -----------------------------------------------------------

// True when the reply was taken; false for one that fails its check or has
// a first byte the unit does not send.
bool TEmitTreiber::HandleETRReply(const std::string& AReply) {
  if (!CheckChecksum(AReply)) return false;
  const char kind = AReply[0];
  if (kind == 'A') {
    if (TakeTimerPunch(DecodeETRTime(AReply))) Notify();
    return true;
  }
  if (kind >= 'B' && kind <= 'I') return true;
  if (kind == 'K' || kind == 'L') {
    if (TakeCard(DecodeETRCard(AReply, DecodeContext()))) Notify();
    return true;
  }
  return false;
}

// The unit answers every poll with one message; '-' says it has nothing
// more, and the timer asks again a second later. Polling that ends without
// the timer running again leaves the lamp red, whatever ended it: green
// would promise a reader that nobody asks any more.
void TEmitTreiber::PollETR() {
  StopPolling();
  SetIsIdle(false);
  FETRDamageSkipped = false;
  const TScopeExit lamp([this] { ShowLED(FETRTimerEnabled ? ChipLSReady : ChipLSClosed); }, "TEmitTreiber::PollETR");
  std::string reply, lastDamaged;
  int damagedOffers = 0;
  SendCommandWait(CreateCmdPollETR(), reply);
  for (;;) {
    if (!reply.empty() && reply[0] == '-') {
      FETRTimerEnabled = true;
      if (FETRTimer) FETRTimer->SetEnabled(true);
      if (FETRDamageSkipped) ReportError(ChipErrRead, "", "beschaedigte Meldung des Geraets uebergangen");
      return;
    }
    if (!CheckChecksum(reply)) {
      if (!HandleDamagedETRReply(reply, lastDamaged, damagedOffers)) return;
      continue;
    }
    damagedOffers = 0;
    if (!HandleETRReply(reply)) {
      Acknowledge(reply);
      ReportError(ChipErrRead, "");
      return;
    }
    SetIsIdle(false);
    Acknowledge(reply);
    reply.clear();
    SendCommandWait(CreateCmdPollETR(), reply);
  }
}

// The unit keeps a message until it is acknowledged and offers it at every
// poll. Damaged on the line, it comes whole when asked again; held damaged
// by the unit, it comes alike every time and would hold back every time
// behind it, so after ETRDamagedOffers alike offers it is let go, and the
// poll tells it as a read error once the times behind it have come. Damage
// that differs from offer to offer is a bad line: the polling ends with a
// read error and the message stays with the unit. No reply at all ends it
// the same way.
bool TEmitTreiber::HandleDamagedETRReply(std::string& AReply, std::string& ALast, int& ACount) {
  if (AReply.empty()) {
    ReportError(ChipErrRead, "");
    return false;
  }
  const bool alike = ACount > 0 && AReply == ALast;
  if (ACount > 0 && !alike) {
    ReportError(ChipErrRead, "", "Meldung des Geraets wiederholt beschaedigt");
    return false;
  }
  ++ACount;
  ALast = AReply;
  LogWrite(TLogLevel::Info, "TEmitTreiber::PollETR", "Beschaedigte Meldung, Angebot " + std::to_string(ACount),
           "Bytes: " + AReply.substr(0, 40));
  SetIsIdle(false);
  if (ACount >= ETRDamagedOffers) {
    Acknowledge(AReply);
    FETRDamageSkipped = true;
    ACount = 0;
    ALast.clear();
  }
  AReply.clear();
  SendCommandWait(CreateCmdPollETR(), AReply);
  return true;
}

// The unit lets go of the message it offered: the poll's attempts that
// went unanswered may still bring it, once each. Beyond those, a message
// alike is the unit's next one (the same time twice, a card read twice).
void TEmitTreiber::Acknowledge(const std::string& AMessage) {
  FOwedCopies.Expect(AMessage, LastExchange.TimedOut, OwedUntil());
  SendCommand(CreateCmdAckETR());
}

// Nothing may leave the timer's event: the failure is reported here.
void TEmitTreiber::PollETROnTimer() {
  try {
    PollETR();
  } catch (const EAbort&) {
    // The exchange that failed reported it as it ended.
  } catch (const std::exception& e) {
    ReportError(ChipErrNotReady, "", e.what());
  }
}

// --- maintenance -------------------------------------------------------------

void TEmitTreiber::BeginMaintenance(uint16_t ASek, bool& AQuiet) {
  SetIsIdle(false);
  ResetBuffers();
  AQuiet = KeepQuiet;
  KeepQuiet = true;
  IgnoreErrors = false;
  SetTimeOut(ASek);
}

void TEmitTreiber::EndMaintenance(bool AClearBuffers, bool AQuiet) {
  IgnoreErrors = false;
  KeepQuiet = AQuiet;
  SetTimeOut(2);
  if (AClearBuffers) ResetBuffers();
  SetIsIdle(true);
}

// The end runs also when the step aborts.
template <class TStep>
auto TEmitTreiber::Maintain(uint16_t ASek, bool AClearBuffers, TStep AStep) {
  bool quiet = false;
  BeginMaintenance(ASek, quiet);
  const TScopeExit end([&] { EndMaintenance(AClearBuffers, quiet); }, "TEmitTreiber::Maintain");
  return AStep();
}

bool TEmitTreiber::SetMTRClock() {
  return Maintain(1, true, [this] {
    OpenPort();
    if (emTyp == EmitECU) {
      SendSingleBytes = true;
      std::string reply;
      SendCommandWait(CreateCmdSetClockECUAt(NowEarlyInSecond(PCClock)), reply);
    } else {
      SendCommand(CreateCmdSetClockMTRAt(NowEarlyInSecond(PCClock)));
    }
    return true;
  });
}

bool TEmitTreiber::ClearMTRBAckup() { return EraseBackup(false); }

bool TEmitTreiber::ClearEmitagBAckup() { return EraseBackup(true); }

// The unit answers the erase with its status once it is done; a damaged
// answer does not say the memory is empty, so it is a read error.
bool TEmitTreiber::EraseBackup(bool AECU) {
  return Maintain(20, true, [this, AECU] {
    OpenPort();
    ShowLED(ChipLSBusy);
    AppService().ProcessMessages();
    if (AECU) SendSingleBytes = true;
    const bool erased = AECU ? ExchangeECUStatus(CreateCmdClearECU()) : ExchangeMTRStatus(CreateCmdClearMTR());
    if (!erased) ReportError(ChipErrRead, "");
    return erased;
  });
}

// The package numbers come from the unit's status; a unit that stops
// answering ends the readout at once (error 4) instead of being asked for
// every package left, each at the full time-out. A readout that ends with
// an error leaves none of its cards behind: read again, they would all be
// queued a second time.
void TEmitTreiber::ReadMTRBAckup() {
  Maintain(5, false, [this] {
    ShowLED(ChipLSBusy);
    const TFlagGuard packages(FReadingPackages, true);
    const size_t cardsBefore = ControlcardListe.size();
    TScopeFail dropCards([this, cardsBefore] { ControlcardListe.resize(cardsBefore); }, "TEmitTreiber::ReadMTRBAckup");
    FPackagesRead.clear();
    const int64_t oldest = MTRStatus.OldestPackage, recent = MTRStatus.RecentPackage;
    for (int64_t nr = oldest; nr <= recent; ++nr) ReadMTRPackage(static_cast<uint32_t>(nr));
    if (recent >= oldest) ConfirmReadoutEnd(recent);
    return 0;
  });
}

// A package is the card message that comes in its turn; one asked again
// comes back byte for byte alike and is dropped. A message the driver
// cannot place (another kind in its place, or a card message more than was
// asked) ends the readout with a read error: every package after it might
// be taken for the one before, and none of them is a card just read.
// A damaged answer after an attempt without answer is asked again: that
// attempt's answer may still come whole, and nothing would tell it from a
// later package's own; asked again, it comes in its own package's place.
// One that came whole right behind the damaged one is that answer.
void TEmitTreiber::ReadMTRPackage(uint32_t ANr) {
  TPackageAsk ask;
  ask.Nr = ANr;
  std::string reply = AskPackage(ask);
  for (int again = 1; ask.Owed() > 0 && again < 3 && !CheckChecksum(reply); ++again) {
    reply = TakeWaitingPackage();
    if (reply.empty())
      reply = AskPackage(ask);
    else
      ++ask.Answered;
  }
  if (CheckChecksum(reply)) {
    ExpectCopies(reply, ask.Owed());
    FPackagesRead.insert(reply);
    TakeCard(DecodeMTRCard(reply, DecodeContext()));
  } else if (ask.Owed() > 0) {
    FailPackage(ask, "Paket " + std::to_string(ANr) + " beschaedigt, seine spaete Antwort ungewiss");
  } else {
    ReportError(ChipErrRead, "");
  }
  if (ShowProgress && OwnerForm) OwnerForm->SendChipMessage(WM_CHIPPROGRESS, GetZeitnahmeFlag(), 0);
}

std::string TEmitTreiber::AskPackage(TPackageAsk& AAsk) {
  std::string reply;
  SendCommandWait(CreateCmdGetMessageBinary(AAsk.Nr), reply);
  AAsk.Asked += LastExchange.TimedOut + (reply.empty() ? 0 : 1);
  AAsk.Answered += reply.empty() ? 0 : 1;
  if (LastExchange.Silent) {
    ExpectCopies("", AAsk.Owed());
    ReportError(ChipErrNotReady, "", "Paket " + std::to_string(AAsk.Nr) + " nicht beantwortet");
    Abort();
  }
  if (LastExchange.Unplaced > 0) FailPackage(AAsk, "Antwort keinem Paket zuzuordnen");
  return reply;
}

// An answer right behind the damaged one arrives at the line's pace: it is
// waited for while the unit keeps sending, until it is whole, the unit has
// stayed silent for the silence bound, or an attempt's time is over (a line
// that keeps bringing noise must not hold the readout).
std::string TEmitTreiber::TakeWaitingPackage() {
  const auto silence = std::chrono::milliseconds(StationSilenceMs);
  auto lastByte = SteadyNow();
  const auto deadline = lastByte + std::chrono::milliseconds(int64_t{TImeOutSek} * TimeOutUnitMs);
  for (;;) {
    if (ReadAndProcess(true) > 0) lastByte = SteadyNow();
    std::string frame = TakeWholePackage();
    const auto now = SteadyNow();
    if (!frame.empty() || now - lastByte >= silence || now >= deadline || !ComPort || !ComPort->Active())
      return frame;
    AppService().ProcessMessages();
    Clock->WaitForInput(*ComPort, 20);
  }
}

std::string TEmitTreiber::TakeWholePackage() {
  const auto whole = std::find_if(CmdLIste.begin(), CmdLIste.end(), [this](const std::string& AFrame) {
    return IsMTRCardMsg(AFrame) && CheckChecksum(AFrame);
  });
  if (whole == CmdLIste.end()) return {};
  std::string frame = std::move(*whole);
  CmdLIste.erase(whole);
  return frame;
}

void TEmitTreiber::ExpectCopies(const std::string& AAnswer, int ACount) {
  FOwedCopies.Expect(AAnswer, ACount, OwedUntil());
}

void TEmitTreiber::FailPackage(const TPackageAsk& AAsk, const std::string& ACause) {
  ExpectCopies("", AAsk.Owed());
  FailReadout(ACause);
}

bool TEmitTreiber::DropLeftoverPackages() {
  ReadAndProcess(true);
  bool unplaced = false;
  std::deque<std::string> kept;
  for (std::string& frame : CmdLIste) {
    if (!IsMTRCardMsg(frame)) {
      kept.push_back(std::move(frame));
    } else if (!DropAnswerAgain(frame)) {
      unplaced = true;
      LogWrite(TLogLevel::Info, "TEmitTreiber::ReadMTRBAckup", "Kartenmeldung keinem Paket zuzuordnen");
    }
  }
  CmdLIste.swap(kept);
  return unplaced;
}

// The status that closes the readout is asked again when it comes damaged
// or not at all, as any status request is: only a unit that never sends it
// whole leaves the readout unconfirmed.
std::string TEmitTreiber::AskClosingStatus() {
  const std::string cmd = CreateCmdStatusMTR();
  std::string reply;
  for (int ask = 0; ask < 3 && !IsMTRStatusReply(cmd, reply); ++ask) {
    reply.clear();
    SendCommandWait(cmd, reply);
    if (LastExchange.Unplaced > 0) FailReadout("Antwort keinem Paket zuzuordnen");
  }
  return reply;
}

// A card the unit reads while its memory is read comes as a card message
// that looks like a package's answer, and the unit keeps it as a new
// package. The status comes after every answer asked before it: a card
// message before it is one more than was asked, and a newest package that
// moved on means a card read meanwhile may stand in a package's place, its
// own answer lost. Either way the readout cannot be trusted. The status is
// asked in either case: it tells the unit's newest package as it now is.
void TEmitTreiber::ConfirmReadoutEnd(int64_t ARecent) {
  const bool unplaced = DropLeftoverPackages();
  const std::string reply = AskClosingStatus();
  if (unplaced) FailReadout("Antwort keinem Paket zuzuordnen");
  if (!IsMTRStatusReply(CreateCmdStatusMTR(), reply)) FailReadout("kein Status nach dem Auslesen");
  MTRStatus = DecodeMTRStatus(reply);
  if (Debugging) TraceMTRStatus();
  if (MTRStatus.RecentPackage != ARecent) FailReadout("Karte waehrend des Auslesens gelesen");
}

void TEmitTreiber::FailReadout(const std::string& ACause) {
  ReportError(ChipErrRead, "", ACause);
  Abort();
}

// A card of the readout: the unit answers in order, so what earlier status
// requests owe can no longer come, and a status before the card was not
// the readout's end, unless it was: a status no request owes may be the
// end, and the card after it one read just now. Nothing in the card tells
// which, so the readout ends with a read error rather than take a card
// just read for a stored one in silence, or post a stored one as read now.
void TEmitTreiber::NoteBackupCard() {
  if (FBackupEnd.Doubtful && !FBackupEnd.MayBeOwed) FBackupEnd.CardInDoubt = true;
  FBackupEnd.Doubtful = false;
  FBackupEnd.QuietFrom = SteadyNow();
  ForgetOwedAnswers();
}

// The readout ends with a status after its cards. A status may also be the
// late answer of an earlier status request, or one the unit sent unasked:
// a card after it shows it was not the end, and a unit that sends no card
// for StatusTimeOutSek after it has ended the readout (BackupEndCame).
// Statuses after it neither end the wait nor lengthen it: a unit that
// sends its status every second would otherwise hold the readout open.
void TEmitTreiber::NoteBackupStatus(const std::string& AFrame) {
  ++EmitagBackupEndCount;
  if (FBackupEnd.Doubtful) {
    DropLateAnswer(AFrame);
    return;
  }
  FBackupEnd.Doubtful = true;
  FBackupEnd.MayBeOwed = IsOwedAnswer(AFrame);
  FBackupEnd.QuietFrom = SteadyNow();
}

// No card followed the status within the patience, and no card is on its
// way in the buffer. Once a card came in doubt, the readout has failed, and
// it ends as soon as the unit sends no more cards: a card after it would
// be a stored one the idle driver posts as just read.
bool TEmitTreiber::BackupEndCame() const {
  const auto patience = std::chrono::milliseconds(int64_t{StatusTimeOutSek} * TimeOutUnitMs);
  return (FBackupEnd.Doubtful || FBackupEnd.CardInDoubt) && SteadyNow() - FBackupEnd.QuietFrom >= patience &&
         TreiberPuffer.Counter == 0;
}

// The readout ends with the unit's status message; the time-out counts from
// the last byte received, so a long memory is read to its end while a unit
// that stops sending ends the wait.
void TEmitTreiber::WaitForBackupEnd() {
  const auto limit = std::chrono::milliseconds(int64_t{TImeOutSek} * TimeOutUnitMs);
  auto lastByte = SteadyNow();
  while (IsReadingEmitagBAckup) {
    if (ReadAndProcess(true) > 0) lastByte = SteadyNow();
    if (BackupEndCame()) IsReadingEmitagBAckup = false;
    if (!IsReadingEmitagBAckup) break;
    AppService().ProcessMessages();
    if (SteadyNow() - lastByte >= limit || !ComPort || !ComPort->Active()) {
      IsReadingEmitagBAckup = false;
      EmitagBackupEndCount = 0;
      ReportError(ChipErrNotReady, "");
      Abort();
    }
    Clock->WaitForInput(*ComPort, 20);
  }
  if (FBackupEnd.CardInDoubt) FailReadout("Karte nach einem Status: gespeichert oder eben gelesen ungewiss");
}

bool TEmitTreiber::ReadEmitagBAckup() {
  return Maintain(20, false, [this] {
    const size_t cardsBefore = ControlcardListe.size();
    TScopeFail dropCards([this, cardsBefore] { ControlcardListe.resize(cardsBefore); }, "TEmitTreiber::ReadEmitagBAckup");
    OpenPort();
    ShowLED(ChipLSBusy);
    SendSingleBytes = true;
    TScopeFail notReading([this] { IsReadingEmitagBAckup = false; }, "TEmitTreiber::ReadEmitagBAckup");
    SendCommand(CreateCmdQuery(0, 0));
    notReading.Release();
    IsReadingEmitagBAckup = true;
    EmitagBackupEndCount = 0;
    FBackupEnd = {};
    SetIsIdle(true);
    WaitForBackupEnd();
    return true;
  });
}

bool TEmitTreiber::SetEmitagCodeNr(int32_t ACodeNr) {
  return Maintain(1, true, [this, ACodeNr] {
    OpenPort();
    SendSingleBytes = true;
    const std::string cmd = CreateCmdSetCodeNr(ACodeNr);
    if (EmitagIsETS()) {
      // An ETS does not confirm the code.
      SendCommand(cmd);
      WaitMs(1000);
      return true;
    }
    std::string reply;
    SendCommandWait(cmd, reply);
    return CheckECUCodeReply(cmd, reply);
  });
}

bool TEmitTreiber::SetEmitagXMode(int32_t AXMode) {
  return Maintain(1, true, [this, AXMode] {
    OpenPort();
    SendSingleBytes = true;
    SendCommand(CreateCmdSetXMode(AXMode));
    WaitMs(1000);
    return true;
  });
}

// The PC's clock is read early in its second, right after the unit's status,
// so that both times may be compared to the second. A unit that was not
// read ends the step: its status would be the one read before, or none.
void TEmitTreiber::CheckMTRtime(TDateTime& MTRUhrzeit, TDateTime& PCUhrzeit) {
  SetIsIdle(false);
  TScopeFail idle([this] { SetIsIdle(true); }, "TEmitTreiber::CheckMTRtime");
  NowEarlyInSecond(PCClock);
  if (!StartLeseStation()) {
    if (LastErrorCode == ChipErrNone) ReportError(ChipErrRead, "");  // a damaged status nobody told of yet
    Abort();
  }
  idle.Release();
  PCUhrzeit = PCClock();
  MTRUhrzeit = emTyp == EmitECU ? EmitagStatus.CurrentTime : MTRStatus.CurrentTime;
  SetIsIdle(true);
}

// --- trace -------------------------------------------------------------------

void TEmitTreiber::Protokoll(bool EIngang, bool AIsIntern, const std::string& Zeile) {
  TBaseChipTreiber::Protokoll(EIngang, AIsIntern, Zeile);
  if (emTyp != EmitECU || !Debugging) return;
  std::string text = StringReplace(Zeile, "\x03", "<ETX>", rfReplaceAll);
  text = StringReplace(text, "\t", "#", rfReplaceAll);
  text = StringReplace(text, CRLF, "<CRLF>", rfReplaceAll);
  text = StringReplace(text, "\x02", std::string(CRLF) + "<STX>", rfReplaceAll);
  WritetoProtokoll(TimeToStr(Now()) + (!EIngang ? " S " : AIsIntern ? " RR " : " RE ") + text);
}

void TEmitTreiber::TraceControlCard(const TEmitControlCard& ACard) {
  if (!DebugShowCalc) return;
  WritetoProtokoll("---------- ECard no. " + std::to_string(ACard.ChipNr) + "  " +
                   std::to_string(ACard.ProdWeek) + "/" + std::to_string(ACard.ProdYear));
  WritetoProtokoll("Device " + DeviceTypeName() + " Id " + std::to_string(ACard.MTRId) + "  Timestamp " +
                   DateTimeToStr(ACard.TimeStamp));
  WritetoProtokoll(ACard.InfoStr);
  std::string line;
  for (int i = 0; i < 200; ++i) {
    line += "  " + std::to_string(ACard.Posten[i].CodeNr) + " " + std::to_string(ACard.Posten[i].CodeZeit);
    if (i % 7 == 6 || i == 199) {
      WritetoProtokoll(line);
      line.clear();
    }
  }
}

void TEmitTreiber::TraceEmitPunch(const TEmitPunch& APunch) {
  if (!DebugShowCalc) return;
  if (APunch.opTyp == 255)
    WritetoProtokoll("---------- Time from ETS/ECB --------------");
  else
    WritetoProtokoll("---------- ECard/Emitag no. " + std::to_string(APunch.ChipNr) + "  " +
                     std::to_string(APunch.ProdWeek) + "/" + std::to_string(APunch.ProdYear));
  WritetoProtokoll("Codeno " + std::to_string(APunch.CodeNr) + "  Time " + DateTimeToStr(APunch.Uhrzeit));
}

void TEmitTreiber::TraceTimePunch(int32_t AZeit) {
  if (!DebugShowCalc) return;
  WritetoProtokoll(TimeToStr(Now()) + " ---------- Startno. -1 Leg -1");
  WritetoProtokoll(MLText("Ziel") + "  Time " + std::to_string(AZeit));
}

void TEmitTreiber::TraceMTRStatus() {
  if (!DebugShowCalc) return;
  const TMTRStatusRec& s = MTRStatus;
  WritetoProtokoll("***** Status Device " + DeviceTypeName() + " Id " + std::to_string(s.MTRId) + "  Time " +
                   DateTimeToStr(s.CurrentTime));
  WritetoProtokoll("Batt " + std::to_string(s.BatteryStatus) + " RecPac " + std::to_string(s.RecentPackage) +
                   " OldPac " + std::to_string(s.OldestPackage) + " CurrSess " +
                   std::to_string(s.CurrentSessionStart));
  std::string prev = "PrevSess";
  for (int32_t v : s.PrevSessionStart) prev += " " + std::to_string(v);
  WritetoProtokoll(prev);
}

void TEmitTreiber::TraceEmitagStatus() {
  if (!DebugShowCalc) return;
  const TEmitagStatusRec& s = EmitagStatus;
  auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  WritetoProtokoll("***** Status Device " + DeviceTypeName() + " Type " + s.EmitagTyp + " SW-Ver " + s.SWVersion);
  WritetoProtokoll("SerNo " + std::to_string(s.EmitagId) + " DAte " + DateToStr(s.CurrentDate) + " Time " +
                   TimeToStr(s.CurrentTime));
  WritetoProtokoll("CodeNo " + std::to_string(s.CodeNr) + " Incidents " + s.Incidents);
  WritetoProtokoll("Battery " + std::to_string(s.BatteryVolt) + "V " + std::to_string(s.BatteryPercent) + "%");
  WritetoProtokoll("Loop1:" + flag(s.Loop1OK) + " Loop2:" + flag(s.Loop2OK) + " Radio:" + flag(s.RadioOK) +
                   " GPRS:" + flag(s.GprsOK));
}
