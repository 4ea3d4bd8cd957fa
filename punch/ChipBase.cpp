#include "punch/ChipBase.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/guiapi/AppService.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "platform/serial/SerialPort.h"
#include "punch/OnlineStempel.h"

namespace {

// A device that tells no name of its own gets the serial layer's, which is
// the program's text and so the operator's language; a name the device
// reports is its maker's and stays as it is.
std::string DeviceDescription(const TDeviceInfo& AInfo) {
  return AInfo.ReportedDescription.empty() ? MLText(AInfo.Description) : AInfo.Description;
}

using Clock = std::chrono::steady_clock;

std::string Upper(std::string AText) { return AnsiUpperCase(AText); }

bool Contains(const std::string& AText, const std::string& APart) {
  return AText.find(APart) != std::string::npos;
}

std::string PortOfEntry(const std::string& AEntry) { return AEntry.substr(0, AEntry.find(' ')); }

std::string Hex2(uint8_t AByte) {
  static const char digits[] = "0123456789ABCDEF";
  return {digits[AByte >> 4], digits[AByte & 0x0F]};
}

// The first bytes of a frame, enough to tell which command it answers.
std::string HexHead(const std::string& AFrame) {
  std::string out;
  for (char c : AFrame.substr(0, 8)) out += " " + Hex2(static_cast<uint8_t>(c));
  return out;
}

}  // namespace

TBaseChipTreiber::~TBaseChipTreiber() {
  if (ComPort) ComPort->OnRxChar = nullptr;
}

void TBaseChipTreiber::Create(TChipDriverOwner* AOwnerForm, const std::string& AIniDateiName,
                              TSerialPort* AComport, TChipStatusLED* AComportLED,
                              int32_t AChipSystem, bool AIsZeitnahme) {
  OwnerForm = AOwnerForm;
  aktDevice.DeviceName.clear();
  aktDeviceName.clear();
  aktDeviceBR = -1;
  IsZeitnahme = AIsZeitnahme;
  IniDateiname = AIniDateiName;
  ChipSystem = AChipSystem;
  ComPort = AComport;
  if (ComPort) {
    ComPort->OnRxChar = [this](TSerialPort&, int) { ComPortRxChar(); };
    ComPort->SynchronizeEvents = true;
    ComPort->ThreadPriority = tpNormal;
  }
  ComPortLED = AComportLED;
  aktChipNr = -1;
  DebugShowHex = true;
  DebugShowCalc = true;
  CreateLists();
  ReceivingPunches = false;
  FIsIdle = false;
  IgnoreErrors = false;
  SendSingleBytes = false;
  IsChipsLesen = false;
  ShowProgress = true;
  TreiberPuffer.Counter = 0;
  KeepQuiet = false;
  LastErrorCode = ChipErrNone;
  Debugging = false;
  ReadFromIni();
  PresetComPort();
  TImeOutSek = 2;
  CheckDebugMode();
}

void TBaseChipTreiber::CreateLists() {
  CmdLIste.clear();
  ControlcardListe.clear();
}

// The port's notification for bytes that came while busy was ignored, and
// the port asks again only when more bytes come: a punch that came during a
// command or a restart would wait for the next one, and a card put in
// meanwhile, whose event waits in the frame list, would not be read until
// some other byte came.
void TBaseChipTreiber::SetIsIdle(bool AValue) {
  if (FIsIdle == AValue) return;
  FIsIdle = AValue;
  if (!AValue) ++FBusyRuns;
  if (!AValue || !ComPort) return;
  const bool eventKept = std::any_of(CmdLIste.begin(), CmdLIste.end(),
                                     [this](const std::string& AFrame) { return IsStationEvent(AFrame); });
  if (eventKept)
    ComPort->NotifyOwnerWork();
  else
    ComPort->NotifyWaitingInput();
}

// --- settings ---------------------------------------------------------------

std::string TBaseChipTreiber::IniSection() const {
  std::string section = (OwnerForm ? OwnerForm->FormName() : std::string()) + "_ChipSystem";
  if (IsZeitnahme) section += "_TimeTaking";
  return section;
}

void TBaseChipTreiber::ReadFromIni() {
  if (IniDateiname.empty()) return;
  TIniFile ini(IniDateiname);
  aktDevice.DeviceName = ini.ReadString(IniSection(), "Port", "");
  aktDeviceBR = ini.ReadInteger(IniSection(), "Baudrate", -1);
}

// A run that opened no device (all were busy, or none was plugged in) has
// nothing to say about the device: the one stored, perhaps in use by
// another program on the same settings, stays.
void TBaseChipTreiber::WriteToIni() {
  if (IniDateiname.empty()) return;
  TIniFile ini(IniDateiname);
  if (FDeviceOpened || !aktDevice.DeviceName.empty()) ini.WriteString(IniSection(), "Port", aktDevice.DeviceName);
  ini.WriteInteger(IniSection(), "Baudrate", aktDeviceBR);
}

// --- port -------------------------------------------------------------------

void TBaseChipTreiber::OpenPort() {
  LastErrorCode = ChipErrNone;
  ResetBuffers();
  try {
    if (!ComPort) throw ESerialError("no serial port");
    if (!ComPort->Active()) ComPort->Open();
    FDeviceOpened = true;
  } catch (const std::exception& e) {
    SetIsIdle(false);
    StopPolling();
    ShowLED(ChipLSClosed);
    aktDeviceName.clear();
    aktDevice.DeviceName.clear();
    // The system's reason says what to mend (a missing right, a busy device).
    ShowFehlerBox(MLText("Geraet nicht bereit oder anderweitig belegt, Port:") + " " +
                  FromWin32PortName(ComPort ? ComPort->DeviceName() : std::string()) + "\\\\n" + e.what());
    Abort();
  }
  SetIsIdle(false);
  ShowLED(ChipLSReady);
}

void TBaseChipTreiber::ClosePort() {
  SetIsIdle(false);
  StopPolling();
  CloseQuietly();
  Pause(100);
  ShowLED(ChipLSClosed);
}

// The bytes the port still held when it closed are cut and their punches
// queued: a restart must not lose a punch that had already arrived.
void TBaseChipTreiber::CloseQuietly() {
  if (!ComPort || !ComPort->Active()) return;
  ProcessReceivedBytes(true, ComPort->CloseTakingUnread());
  DecodeWaitingPunches();
}

TChipClock::TTime TChipClock::Now() { return std::chrono::steady_clock::now(); }

void TChipClock::WaitForInput(TSerialPort& APort, int AMs) { APort.WaitForInput(AMs); }

void TChipClock::Pause(int AMs) { std::this_thread::sleep_for(std::chrono::milliseconds(AMs)); }

void TBaseChipTreiber::Pause(int AMs) { Clock->Pause(AMs); }

void TBaseChipTreiber::WriteFrame(const std::string& AFrame) {
  if (SendSingleBytes) {
    for (char c : AFrame) ComPort->WriteByte(static_cast<uint8_t>(c));
  } else {
    ComPort->WriteBytes(AFrame);
  }
}

std::string TBaseChipTreiber::BuildFrame(const std::string& ACmd) { return ACmd; }

void TBaseChipTreiber::SendCommand(const std::string& ACmd) {
  const std::string frame = BuildFrame(ACmd);
  if (Debugging) Protokoll(false, true, frame);
  try {
    if (!ComPort) throw ESerialError("no serial port");
    if (!ComPort->Active()) OpenPort();
    WriteFrame(frame);
  } catch (const std::exception&) {
    ClosePort();
    ShowLED(ChipLSClosed);
    ResetBuffers();
    ReportError(ChipErrNotReady, "");
    Abort();
  }
}

// The window's handlers run while the exchange waits; an error message
// among them would restart the station in the middle of this exchange, so
// errors met meanwhile reach the window once the exchange is over.
class TBaseChipTreiber::TExchangeScope {
public:
  explicit TExchangeScope(TBaseChipTreiber& ATreiber) : FTreiber(ATreiber) { ++FTreiber.FExchangeDepth; }
  ~TExchangeScope() {
    if (--FTreiber.FExchangeDepth > 0) return;
    for (; FTreiber.FDeferredFehler > 0; --FTreiber.FDeferredFehler) FTreiber.PostFehler();
  }
  TExchangeScope(const TExchangeScope&) = delete;
  TExchangeScope& operator=(const TExchangeScope&) = delete;

private:
  TBaseChipTreiber& FTreiber;
};

void TBaseChipTreiber::SendCommandWait(const std::string& ACmd, std::string& Reply) {
  const std::string frame = BuildFrame(ACmd);
  TChipExchange ex;
  ex.Cmd = ACmd;
  const TExchangeScope exchange(*this);
  const TScopeExit keep([&] { LastExchange = ex; }, "TBaseChipTreiber::SendCommandWait");
  try {
    DropEarlierFrames(ex);
    for (int attempt = 1; attempt <= 3 && !ex.Interrupted; ++attempt) {
      const TAttempt result = RunAttempt(ex, frame, attempt, Reply);
      if (result == TAttempt::Answered) {
        ExpectLateAnswers(ex);
        return;
      }
      if (ex.Interrupted) break;
      if (result == TAttempt::NoReply) ++ex.TimedOut;
      try {
        CloseQuietly();
      } catch (const std::exception&) {
        // The next attempt opens the port again; should that fail too, the
        // exchange ends with "not ready".
        LogCaught(TLogLevel::Warning, "TBaseChipTreiber::SendCommandWait", "Port nach Versuch nicht geschlossen");
      }
      if (result == TAttempt::Nak && attempt < 3) Pause(200);
    }
    ExpectLateAnswers(ex);
  } catch (const std::exception&) {
    Reply.clear();
    ClosePort();
    ShowLED(ChipLSClosed);
    ResetBuffers();
    ReportError(ChipErrNotReady, "");
    Abort();
  }
  if (ex.Interrupted && Debugging) WritetoProtokoll("   ## Befehl abgebrochen: Karte gewechselt ##");
}

TBaseChipTreiber::TAttempt TBaseChipTreiber::RunAttempt(TChipExchange& AEx, const std::string& AFrame, int AAttempt,
                                                        std::string& Reply) {
  if (Debugging) {
    Protokoll(false, true, AFrame);
    if (AAttempt > 1) WritetoProtokoll("   ## " + std::to_string(AAttempt) + ". Attempt ##");
  }
  if (!ComPort) throw ESerialError("no serial port");
  if (!ComPort->Active()) OpenPort();
  WriteFrame(AFrame);
  std::string got;
  if (!WaitForReply(AEx, got)) return TAttempt::NoReply;
  Reply = got;
  return got.size() == 1 && static_cast<uint8_t>(got[0]) == ChipNAK ? TAttempt::Nak : TAttempt::Answered;
}

// Waits for one reply frame. The attempt ends after TImeOutSek, or earlier
// when the station has sent nothing for StationSilenceMs, or at once when a
// station event ends the exchange. Window messages are handled meanwhile,
// so that a long station read leaves the window alive; the port's own
// notifications find the driver busy and do nothing.
bool TBaseChipTreiber::WaitForReply(TChipExchange& AEx, std::string& Reply) {
  const auto start = SteadyNow();
  const auto deadline = start + std::chrono::milliseconds(int64_t{TImeOutSek} * TimeOutUnitMs);
  auto lastByte = start;
  const auto silence = std::chrono::milliseconds(StationSilenceMs);
  for (;;) {
    if (ReadAndProcess(true) > 0) {
      lastByte = SteadyNow();
      AEx.Silent = false;
    }
    if (TakeReply(AEx, Reply)) return true;
    if (AEx.Interrupted) return TakeDoubtful(AEx, Reply);
    AppService().ProcessMessages();
    if (!ComPort || !ComPort->Active()) return TakeDoubtful(AEx, Reply);  // closed meanwhile
    const auto now = SteadyNow();
    if (now >= deadline || now - lastByte >= silence) return TakeDoubtful(AEx, Reply);
    const auto until = std::min(deadline, lastByte + silence);
    const auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    Clock->WaitForInput(*ComPort, static_cast<int>(std::clamp<long long>(slice, 1, 50)));
  }
}

// A unit late past the bound on this command too sends nothing after the
// late answer it owed before: silence does not say which of the two the
// doubtful one is. Only once the owed answer can no longer come is it this
// command's own; until then the command is asked again, and the answer to
// that tells them apart by its order.
bool TBaseChipTreiber::TakeDoubtful(TChipExchange& AEx, std::string& Reply) {
  if (!AEx.HasDoubtful) return false;
  if (IsOwedAnswer(AEx.Doubtful)) {
    if (Debugging) WritetoProtokoll("   ## Antwort gehalten: die spaete Antwort des frueheren Versuchs kann noch kommen ##");
    return false;
  }
  Reply = std::move(AEx.Doubtful);
  AEx.HasDoubtful = false;
  AEx.TookDoubtful = true;
  FLateAnswers.clear();
  if (Debugging) WritetoProtokoll("   ## Antwort genommen, die spaete Antwort des frueheren Versuchs kam nicht ##");
  return true;
}

bool TBaseChipTreiber::SortOwedAnswer(TChipExchange& AEx, const std::string& AFrame) {
  if (AEx.HasDoubtful && IsReplyTo(AEx.Cmd, AFrame)) {
    // Another answer after the doubtful one: that one was the late answer.
    DropLateAnswer(AEx.Doubtful);
    AEx.HasDoubtful = false;
  }
  if (!IsOwedAnswer(AFrame)) return false;
  if (IsReplyTo(AEx.Cmd, AFrame)) {
    AEx.Doubtful = AFrame;
    AEx.HasDoubtful = true;
  } else {
    DropLateAnswer(AFrame);
  }
  return true;
}

bool TBaseChipTreiber::SortWaitingFrame(TChipExchange& AEx, std::string& AFrame, std::deque<std::string>& AKept) {
  if (DropAnswerAgain(AFrame)) {
    // A late answer of a command answered already.
  } else if (IsPunchRecord(AFrame)) {
    HandleRecord(AFrame);
  } else if (IsStationEvent(AFrame)) {
    if (EventEndsExchange(AFrame)) AEx.Interrupted = true;
    AKept.push_back(std::move(AFrame));
  } else if (SortOwedAnswer(AEx, AFrame)) {
    // Dropped as late, or held until the next answer tells which it is.
  } else if (IsReplyTo(AEx.Cmd, AFrame)) {
    // The station answers in order: whatever earlier attempt was still
    // unanswered will not be answered any more.
    FLateAnswers.clear();
    return true;
  } else {
    ++AEx.Unplaced;
    DropFrame(AEx.Cmd, AFrame, "nicht fuer diesen Befehl");
  }
  return false;
}

// A frame before the reply that does not answer the command is dropped: the
// station answers in order, so it belongs to an earlier command. Frames
// after the reply, or after an event that ended the exchange, stay queued,
// for the idle driver or, sorted likewise, for the next command.
bool TBaseChipTreiber::TakeReply(TChipExchange& AEx, std::string& Reply) {
  bool found = false;
  std::deque<std::string> rest;
  while (!CmdLIste.empty()) {
    std::string frame = std::move(CmdLIste.front());
    CmdLIste.pop_front();
    if (found || AEx.Interrupted) {
      if (IsPunchRecord(frame))
        HandleRecord(frame);
      else
        rest.push_back(std::move(frame));
    } else if (SortWaitingFrame(AEx, frame, rest)) {
      Reply = std::move(frame);
      found = true;
    }
  }
  rest.insert(rest.end(), CmdLIste.begin(), CmdLIste.end());
  CmdLIste.swap(rest);
  return found;
}

// Nothing that came before a command answers it; punches are handled and
// station events kept, in order. An answer of its kind that no earlier
// attempt owes is one the driver cannot place.
void TBaseChipTreiber::DropEarlierFrames(TChipExchange& AEx) {
  ReadAndProcess(true);
  std::deque<std::string> waiting, kept;
  waiting.swap(CmdLIste);
  for (std::string& frame : waiting) {
    if (DropAnswerAgain(frame)) {
      // A late answer of a command answered already.
    } else if (IsPunchRecord(frame)) {
      HandleRecord(frame);
    } else if (IsStationEvent(frame)) {
      kept.push_back(std::move(frame));
    } else if (!DropLateAnswer(frame)) {
      if (IsReplyTo(AEx.Cmd, frame)) ++AEx.Unplaced;
      DropFrame(AEx.Cmd, frame, "vor dem Befehl");
    }
  }
  kept.insert(kept.end(), CmdLIste.begin(), CmdLIste.end());
  CmdLIste.swap(kept);
}

// Every attempt of an exchange that timed out still owes its answer: the
// reply taken, when one came, was the answer of one of them or of the last
// attempt, in order, so as many answers are left as attempts timed out.
// Whether one was in fact lost shows when the next answer of that kind
// comes alone (see SortOwedAnswer).
void TBaseChipTreiber::ExpectLateAnswers(const TChipExchange& AEx) {
  if (!CountsLateAnswers || TellsLateAnswersByBytes(AEx.Cmd)) return;
  const auto patience = std::chrono::milliseconds(int64_t{TImeOutSek} * TimeOutUnitMs);
  for (int i = 0; i < AEx.TimedOut; ++i) FLateAnswers.push_back({AEx.Cmd, SteadyNow() + patience});
  while (FLateAnswers.size() > 3) FLateAnswers.pop_front();
}

bool TBaseChipTreiber::IsOwedAnswer(const std::string& AFrame) {
  const auto now = SteadyNow();
  while (!FLateAnswers.empty() && FLateAnswers.front().Until < now) FLateAnswers.pop_front();
  return !FLateAnswers.empty() && IsReplyTo(FLateAnswers.front().Cmd, AFrame);
}

bool TBaseChipTreiber::DropLateAnswer(const std::string& AFrame) {
  if (!IsOwedAnswer(AFrame)) return false;
  DropFrame(FLateAnswers.front().Cmd, AFrame, "spaete Antwort eines frueheren Versuchs");
  FLateAnswers.pop_front();
  return true;
}

bool TBaseChipTreiber::DropAnswerAgain(const std::string& AFrame) {
  if (!TakeAnswerAgain(AFrame)) return false;
  DropFrame("", AFrame, "schon genommene Antwort, spaet noch einmal");
  return true;
}

// A late answer is no fault of this exchange: the trace and the log keep
// it, so that a station that answers late can be told from one that lies.
void TBaseChipTreiber::DropFrame(const std::string& ACmd, const std::string& AFrame, const char* AWhy) {
  const std::string line = std::string("Antwort verworfen, ") + AWhy + ":" + HexHead(AFrame);
  if (Debugging) WritetoProtokoll("   ## " + line);
  LogWrite(TLogLevel::Info, "TBaseChipTreiber::SendCommandWait", line, "Befehl" + HexHead(ACmd));
}

void TBaseChipTreiber::DecodeWaitingPunches() {
  std::deque<std::string> others;
  while (!CmdLIste.empty()) {
    std::string frame = std::move(CmdLIste.front());
    CmdLIste.pop_front();
    if (IsPunchRecord(frame))
      HandleRecord(frame);
    else
      others.push_back(std::move(frame));
  }
  others.insert(others.end(), CmdLIste.begin(), CmdLIste.end());
  CmdLIste.swap(others);
}

int TBaseChipTreiber::ReadAndProcess(bool AIsIntern) {
  if (!ComPort || !ComPort->Active()) return 0;
  std::string bytes;
  try {
    bytes = ComPort->ReadBytes();
  } catch (const std::exception&) {
    // Nothing was read; a line that stays broken ends the waiting exchange
    // as silent, and the port's hang-up watch tells the window. A wait polls
    // every few milliseconds, so only the first failure of a run is logged.
    if (!FPortReadFailing)
      LogCaught(TLogLevel::Warning, "TBaseChipTreiber::ReadAndProcess", "Lesen vom Port fehlgeschlagen");
    FPortReadFailing = true;
    return 0;
  }
  FPortReadFailing = false;
  ProcessReceivedBytes(AIsIntern, bytes);
  return static_cast<int>(bytes.size());
}

// Called also without new bytes when the driver became idle with events
// kept from a command: those are acted on now.
void TBaseChipTreiber::ComPortRxChar() {
  if (!FIsIdle) return;
  try {
    if (ReadAndProcess(false) == 0 && FIsIdle && !CmdLIste.empty()) DoIdle();
  } catch (const EAbort&) {
    // Told where it was raised.
  } catch (const std::exception& e) {
    // The port's event has no caller to take it: the box tells the operator.
    ShowFehlerBox(e.what());
  }
}

// A late answer among the frames dropped here is one that no later
// exchange has to look out for any more.
void TBaseChipTreiber::ResetBuffers() {
  DecodeWaitingPunches();
  for (const std::string& frame : CmdLIste) DropLateAnswer(frame);
  TreiberPuffer.Counter = 0;
  CmdLIste.clear();
}

void TBaseChipTreiber::DeleteFirstCmd() {
  if (!CmdLIste.empty()) CmdLIste.pop_front();
}

// --- errors -----------------------------------------------------------------

void TBaseChipTreiber::ShowFehlerBox(const std::string& AText) {
  TMessageService& service = MessageService();
  service.Beep();
  TMsgBoxRequest request;
  request.Typ = mdtFehler;
  request.Caption = MLText("Fehler");
  request.Text = AText;
  request.OwnerWindow = OwnerForm ? OwnerForm->WindowHandle() : nullptr;
  service.ShowMessageBox(request);
}

std::string TBaseChipTreiber::GetChipFehlerText(int FIndex, const std::string& Cmd) const {
  const std::string name = (aktDeviceName.empty() ? CSNAme : aktDeviceName) + ": ";
  switch (FIndex) {
    case 1: return name + MLText("Lesefehler");
    case 2: return name + MLText("Kommunikationsfehler");
    case 3: return name + MLText("Befehl unbekannt: ") + Cmd;
    case 4: return name + MLText("nicht bereit");
    default: return name + MLText("Allgemeiner Fehler, Code:") + " " + std::to_string(FIndex);
  }
}

void TBaseChipTreiber::ReportError(TChipFehlerCode FIndex, const std::string& Cmd, const std::string& ACause) {
  if (IgnoreErrors) return;
  const std::string text = GetChipFehlerText(FIndex, Cmd);
  if (Debugging) WritetoProtokoll("*** Fehler: " + text + (ACause.empty() ? "" : " - " + ACause));
  LastErrorCode = FIndex;
  LastErrorCause = ACause;
  ++FErrorsTold;
  if (KeepQuiet) {
    // The window shows only a status line: the log keeps the reason.
    if (!ACause.empty()) LogWrite(TLogLevel::Warning, "TBaseChipTreiber::ReportError", text, ACause);
    if (FExchangeDepth > 0)
      ++FDeferredFehler;
    else
      PostFehler();
    return;
  }
  ShowFehlerBox(ACause.empty() ? text : text + "\\\\n" + ACause);
  HandleError(FIndex);
}

void TBaseChipTreiber::PostFehler() {
  if (!OwnerForm) return;
  try {
    OwnerForm->PostChipMessage(WM_CHIPFEHLER, GetZeitnahmeFlag(), 0);
  } catch (const std::exception&) {
    // The window misses this error, and the log is all that keeps it.
    LogCaught(TLogLevel::Error, "TBaseChipTreiber::PostFehler",
              "Fehlermeldung an das Fenster fehlgeschlagen: " + GetChipFehlerText(LastErrorCode, ""));
  }
}

void TBaseChipTreiber::HandleError(TChipFehlerCode FIndex) {
  ShowLED(ChipLSClosed);
  if (FIndex == ChipErrNotReady)
    ClosePort();
  else
    ResetChipSystem();
}

bool TBaseChipTreiber::StartLeseStation() {
  ShowLED(ChipLSBusy);
  LastErrorCode = ChipErrNone;
  LastErrorCause.clear();
  const uint32_t toldBefore = FErrorsTold;
  bool ok = false;
  try {
    ok = InitStation();
  } catch (const EAbort&) {
    // Its reason was reported as it happened; the error code it left says
    // which, and "not ready" must not take its place.
    ReportError(ChipErrNotReady, "",
                LastErrorCode != ChipErrNone ? GetChipFehlerText(LastErrorCode, "") : std::string());
    HandleError(ChipErrNotReady);
    throw;
  } catch (const std::exception& e) {
    ReportError(ChipErrNotReady, "", e.what());
    HandleError(ChipErrNotReady);
    Abort();
  }
  if (!ok && ChipSystem == 0 && LastErrorCode == ChipErrNotReady && FErrorsTold == toldBefore)
    ReportError(ChipErrNotReady, "", LastErrorCause);
  return ok;
}

// --- LED --------------------------------------------------------------------

void TBaseChipTreiber::ShowLED(int AStatus) {
  if (!ComPortLED) return;
  if (AStatus < 0 || AStatus > ChipLSPoll) AStatus = ChipLSPoll;
  ComPortLED->SetLedStatus(AStatus);
  const std::string name = aktDeviceName.empty() ? CSNAme : aktDeviceName;
  std::string hint = AStatus == ChipLSClosed ? GetChipFehlerText(ChipErrNotReady, "") : name + ": " + MLText("Bereit");
  ComPortLED->SetHint(hint + "\r\n" + MLText("Hier klicken zum Neustart des Geraets!"));
}

void TBaseChipTreiber::SetStatusbarLED(TChipStatusLED* ALED) {
  ComPortLED = ALED;
  if (!ComPortLED) return;
  std::string hint = MLText("Hier klicken zum Neustart des Geraets!");
  if (IsZeitnahme) hint += " -" + MLText("Zeitnahme");
  ComPortLED->SetHint(hint);
}

// --- trace ------------------------------------------------------------------

void TBaseChipTreiber::WritetoProtokoll(const std::string& ProtZeile) {
  if (Debugging && DebugForm) DebugForm->AddTraceLine(ProtZeile);
}

void TBaseChipTreiber::Protokoll(bool EIngang, bool AIsIntern, const std::string& Zeile) {
  if (!Debugging || !DebugShowHex) return;
  const std::string prefix = TimeToStr(Now()) + (!EIngang ? " S " : AIsIntern ? " RR " : " RE ");
  std::string line;
  bool written = false;
  auto write = [&] {
    WritetoProtokoll(written ? line : prefix + line);
    written = true;
    line.clear();
  };
  for (char c : Zeile) {
    line += " " + Hex2(static_cast<uint8_t>(c));
    if (line.size() > 250) write();
  }
  if (!line.empty() || !written) write();
}

void TBaseChipTreiber::CheckDebugMode() {
  const std::string path = DebugCfgDateiname.empty()
                               ? ExtractFilePath(GetAppExeName()) + "CHIPDEB.CFG"
                               : DebugCfgDateiname;
  std::ifstream in(ToOsPath(path), std::ios::binary);
  if (!in) return;
  std::string first;
  std::getline(in, first);
  if (!first.empty() && first.back() == '\r') first.pop_back();
  if (first != DebugKey) {
    ShowFehlerBox(MLText("Der Debug-Schluessel ist falsch.\\\\nMelden Sie sich bitte beim Autor!"));
    return;
  }
  Debugging = true;
  if (!OwnerForm) return;
  try {
    DebugForm = OwnerForm->CreateChipDebugForm();
  } catch (const std::exception&) {
    // The driver works without its trace window; the trace is lost.
    LogCaught(TLogLevel::Warning, "TBaseChipTreiber::CheckDebugMode", "Debug-Fenster nicht geoeffnet");
  }
}

void TBaseChipTreiber::ShowDeviceInfo() {
  if (!Debugging || !ComPort) return;
  const auto infos = ComPort->DeviceInfos();
  const size_t n = infos.size();
  for (size_t i = 0; i < n; ++i) {
    const TDeviceInfo& d = infos[i];
    WritetoProtokoll("+++ " + std::to_string(i + 1) + "/" + std::to_string(n) + " +++++++++++++++++");
    const std::pair<const char*, const std::string*> fields[] = {
        {"Description: ", &d.Description},       {"Device: ", &d.Device},
        {"DeviceName: ", &d.DeviceName},         {"Driver: ", &d.Driver},
        {"DriverProvider: ", &d.DriverProvider}, {"DriverVersion: ", &d.DriverVersion},
        {"EnumeratorName: ", &d.EnumeratorName}, {"FriendlyName: ", &d.FriendlyName},
        {"Instance: ", &d.Instance},             {"Location: ", &d.Location},
        {"Manufacturer: ", &d.Manufacturer},     {"PhysicalName: ", &d.PhysicalName},
        {"ReportedDescription: ", &d.ReportedDescription}, {"Service: ", &d.Service}};
    for (const auto& [label, value] : fields) WritetoProtokoll(label + *value);
    WritetoProtokoll(std::string(40, '+'));
  }
  WritetoProtokoll("");
}

// --- devices ----------------------------------------------------------------

// A Windows COM name other than COM1, or a device path of this system.
bool TBaseChipTreiber::IsComPortName(const std::string& ADeviceName) {
  const std::string upper = Upper(ADeviceName);
  if (upper == "COM1") return false;
  return Contains(upper, "COM") || ADeviceName.rfind("/dev/", 0) == 0;
}

bool TBaseChipTreiber::IsBluetoothModem(const std::string& AService) {
  return Contains(Upper(AService), Upper("BTHModem"));
}

bool TBaseChipTreiber::IsVirtualNullModem(const TDeviceInfo& AInfo) {
  for (const std::string* field :
       {&AInfo.Service, &AInfo.Description, &AInfo.Device, &AInfo.EnumeratorName,
        &AInfo.FriendlyName, &AInfo.Instance, &AInfo.PhysicalName, &AInfo.ReportedDescription})
    if (Contains(Upper(*field), "COM0COM")) return true;
  return false;
}

bool TBaseChipTreiber::IsSIUsbDevice(const std::string& AInstance) {
  return Contains(Upper(AInstance), "VID_10C4");
}

std::string TBaseChipTreiber::InstanceSerialTail(const std::string& AInstance) {
  const size_t slash = AInstance.rfind('\\');
  return slash == std::string::npos ? AInstance : AInstance.substr(slash + 1);
}

// COM10 and above need the device namespace prefix on Windows; paths of
// this system (beginning with '/') pass unchanged.
std::string TBaseChipTreiber::ToWin32PortName(const std::string& APortName) {
  if (APortName.empty() || APortName[0] == '\\' || APortName[0] == '/') return APortName;
  size_t i = APortName.size();
  while (i > 0 && APortName[i - 1] >= '0' && APortName[i - 1] <= '9') --i;
  if (i == APortName.size()) return APortName;
  const std::string digits = APortName.substr(i, 9);
  return std::stol(digits) >= 10 ? "\\\\.\\" + APortName : APortName;
}

std::string TBaseChipTreiber::FromWin32PortName(const std::string& APortName) {
  return APortName.rfind("\\\\.\\", 0) == 0 ? APortName.substr(4) : APortName;
}

int TBaseChipTreiber::UpdateDeviceList(std::vector<std::string>& AItems, bool SIUSBOnly) {
  int selected = -1;
  const auto infos = ComPort ? ComPort->DeviceInfos() : std::vector<TDeviceInfo>{};
  for (const TDeviceInfo& info : infos) {
    if (!IsComPortName(info.DeviceName) || IsBluetoothModem(info.Service) || IsVirtualNullModem(info))
      continue;
    std::string entry;
    if (IsSIUsbDevice(info.Instance)) {
      if (ChipSystem != 1) continue;
      entry = info.DeviceName + " " + MLText("cs_SPORTIdent") + " - " + InstanceSerialTail(info.Instance);
    } else if (ChipSystem == 0) {
      entry = info.DeviceName + " " + MLText("cs_Emit") + " - " + DeviceTypeName();
    } else if (ChipSystem == 1 && !SIUSBOnly) {
      entry = info.DeviceName + " " + DeviceDescription(info);
    } else {
      continue;
    }
    AItems.push_back(entry);
    if (info.DeviceName == aktDevice.DeviceName) selected = static_cast<int>(AItems.size()) - 1;
  }
  if (selected < 0) selected = AItems.empty() ? -1 : 0;
  UpdateaktDevice(AItems, selected);
  return selected;
}

void TBaseChipTreiber::UpdateaktDevice(const std::vector<std::string>& AItems, int AItemIndex) {
  if (AItemIndex >= 0 && AItemIndex < static_cast<int>(AItems.size())) {
    const std::string oldPort = aktDevice.DeviceName;
    aktDeviceName = AItems[AItemIndex];
    if (!ComPort || !ComPort->DeviceInfo(PortOfEntry(aktDeviceName), aktDevice))
      aktDevice.DeviceName.clear();
    if (aktDevice.DeviceName != oldPort) ClosePort();
  } else {
    aktDevice.DeviceName.clear();
    aktDeviceName.clear();
  }
  if (ComPortLED) ShowLED(ComPortLED->LedStatus());
}

void TBaseChipTreiber::InitComPort(const std::string& ADeviceName) {
  if (aktDevice.DeviceName.empty() || !ComPort) return;
  const std::string name = ToWin32PortName(aktDevice.DeviceName);
  if (ComPort->Active() && ComPort->DeviceName() != name) CloseQuietly();
  ComPort->SetDeviceName(name);
  aktDeviceName = ADeviceName;
}

int TBaseChipTreiber::FindFreeDevice(const std::vector<std::string>& AItems, int AItemIndex) {
  const int n = static_cast<int>(AItems.size());
  FBusyDevices.clear();
  auto clearNames = [this] {
    aktDeviceName.clear();
    aktDevice.DeviceName.clear();
  };
  if (n == 0 || !ComPort) {
    clearNames();
    return -1;
  }
  auto tryEntry = [&](int i, bool keepOpen) {
    aktDeviceName = AItems[i];
    if (!ComPort->DeviceInfo(PortOfEntry(AItems[i]), aktDevice)) {
      aktDevice.DeviceName.clear();
      return false;
    }
    try {
      InitComPort(aktDevice.DeviceName);
      ComPort->Open();
      FDeviceOpened = true;
    } catch (const ESerialBusy&) {
      // Held by another port: the next is tried, and if none is free the
      // operator is told which one is held.
      LogCaught(TLogLevel::Info, "TBaseChipTreiber::FindFreeDevice", "Geraet belegt: " + AItems[i]);
      FBusyDevices.push_back(AItems[i]);
      return false;
    } catch (const std::exception&) {
      // A device that does not open is busy or not ours: the next is tried.
      LogCaught(TLogLevel::Info, "TBaseChipTreiber::FindFreeDevice", "Geraet nicht frei: " + AItems[i]);
      return false;
    }
    if (!keepOpen) CloseQuietly();
    return true;
  };
  if (AItemIndex >= 0 && AItemIndex < n && tryEntry(AItemIndex, false)) return AItemIndex;
  for (int i = 0; i < n; ++i)
    if (i != AItemIndex && tryEntry(i, true)) return i;
  clearNames();
  return -1;
}
