#include "punch/StationControl.h"

#include <cctype>
#include <exception>
#include <utility>

#include "datasets/dataset/VersoTable.h"
#include "foundation/GWML.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/serial/SerialPort.h"
#include "punch/ChipSI.h"
#include "punch/PunchTransfer.h"

namespace {

// Inside a catch block: a silent abort's failure was told where it was
// raised; any other failure is logged with its cause.
void LogUnlessAbort(const char* AWhere, const std::string& AWhat) {
  try {
    throw;
  } catch (const EAbort&) {
    // Told already.
  } catch (...) {
    LogCaught(TLogLevel::Warning, AWhere, AWhat);
  }
}

constexpr uint16_t TimerOpTyp = 255;
constexpr int DefaultBaudIndex = 5;  // 38400, the rate the driver presets
constexpr int FallbackBaudRate = 4800;
constexpr int SrrDongleMode = 20;

int BaudIndexOf(int ARate) {
  const auto& rates = StationBaudRates();
  for (size_t i = 0; i < rates.size(); ++i)
    if (rates[i] == ARate) return static_cast<int>(i);
  return -1;
}

bool SameText(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i])))
      return false;
  return true;
}

// The op type that a station of this mode gives its punches.
uint16_t OpTypOfMode(int AModeId) {
  switch (AModeId) {
    case 3: case 51: return 1;   // start, beacon start
    case 4: case 52: return 9;   // finish, beacon finish
    case 6: case 7: return 2;    // clear
    case 10: return 3;           // check
    default: return 0;
  }
}

struct TBusyCursor {
  explicit TBusyCursor(TStationControlView& AView) : View(AView) { View.SetBusyCursor(true); }
  ~TBusyCursor() { View.SetBusyCursor(false); }
  TStationControlView& View;
};

}  // namespace

const std::vector<int>& StationBaudRates() {
  static const std::vector<int> rates{1200, 2400, 4800, 9600, 19200, 38400, 115200};
  return rates;
}

TStationControl::TStationControl(TSITreiber& ATreiber, TSerialPort& APort, TPunchTransfer& ATransfer,
                                 TStationControlView& AView, TChipStatusLED& ALED)
    : FTreiber(ATreiber), FPort(APort), FTransfer(ATransfer), FView(AView), FLED(ALED) {}

// ---- events, held back while the queue is drained ------------------------------------

void TStationControl::WhenNotReading(std::function<void()> AEvent) {
  if (HoldsEvents()) {
    FHeldEvents.push_back(std::move(AEvent));
    return;
  }
  AEvent();
}

// In arrival order; an event that drains the queue again, or runs a
// station command, leaves the rest for the end of that.
void TStationControl::RunHeldEvents() {
  while (!FHeldEvents.empty() && !HoldsEvents()) {
    std::function<void()> event = std::move(FHeldEvents.front());
    FHeldEvents.erase(FHeldEvents.begin());
    event();
  }
}

void TStationControl::AfterVisible() {
  WhenNotReading([this] {
    RefreshDeviceList();
    DeviceIndex = FTreiber.FindFreeDevice(DeviceItems, DeviceIndex);
    FView.ShowDeviceList(DeviceItems, DeviceIndex);
    RestartDevice();
  });
}

void TStationControl::RequestRestart() {
  WhenNotReading([this] { RestartDevice(); });
}

void TStationControl::RequestOffline() {
  WhenNotReading([this] { SetOffline(); });
}

void TStationControl::DeviceArrival(const std::string& ADeviceName) {
  if (!TBaseChipTreiber::IsComPortName(ADeviceName)) return;
  WhenNotReading([this] { DeviceChanged(false); });
}

void TStationControl::DeviceRemoved(const std::string& ADeviceName) {
  if (!TBaseChipTreiber::IsComPortName(ADeviceName)) return;
  WhenNotReading([this] { DeviceChanged(false); });
}

// The lamp alone is easily missed: the running log and the status field
// name the device and the time, unless another device took over.
void TStationControl::LineHungUp(const std::string& ADeviceName) {
  WhenNotReading([this, ADeviceName] {
    // A port the driver has since moved away from is no concern.
    if (!FPort.Active() || FPort.DeviceName() != ADeviceName) return;
    const std::string text =
        ADeviceName + ": " + MLText("Verbindung zur Station unterbrochen") + "  " + TimeToStr(Time());
    FTransfer.WriteErrorLogLine(text);
    // The screen's log is gone with the window: the diagnostic log keeps
    // when the station was lost, once per loss (the port is closed below,
    // so a later hang-up of the same line does not come here again).
    LogWarning("TStationControl::LineHungUp", ADeviceName + ": Verbindung zur Station unterbrochen");
    FTreiber.ClosePort();
    DeviceChanged(true);
    if (!FPort.Active()) FView.ShowStatusText(text);
  });
}

// A device that is still listed after a hang-up cannot be read either, so
// the station goes offline instead of keeping a dead line.
void TStationControl::DeviceChanged(bool AHungUp) {
  const TBusyCursor cursor(FView);
  const std::string before = FTreiber.aktDeviceName;
  RefreshDeviceList();
  if (!SameText(FTreiber.aktDeviceName, before) || (AHungUp && before.empty())) {
    DeviceIndex = FTreiber.FindFreeDevice(DeviceItems, DeviceIndex);
    FView.ShowDeviceList(DeviceItems, DeviceIndex);
    RestartDevice();
  } else if (AHungUp) {
    SetOffline();
    FView.UpdateListTitel();
  }
}

void TStationControl::HandleChipMessage(int AMsg) {
  if (AMsg == WM_CHIPSTEMPEL) DrainPunchQueue();
  if (AMsg == WM_CHIPFEHLER) WhenNotReading([this] { HandleChipFehler(); });
}

void TStationControl::HandleChipFehler() {
  const bool readError = FTreiber.LastErrorCode == ChipErrRead;
  const std::string& cause = FTreiber.LastErrorCause;
  const std::string text = FTreiber.GetChipFehlerText(readError ? ChipErrRead : ChipErrNotReady, "") +
                           (cause.empty() ? "" : " (" + cause + ")") + "  " + TimeToStr(Time());
  FView.ShowStatusText(text);
  FTransfer.WriteErrorLogLine(text);
  readError ? RestartDevice() : SetReceiveOnlyMode();
}

// ---- the punch queue ---------------------------------------------------------------

int TStationControl::QueuedCount() const { return FTreiber.PunchListe->GetCount(); }

void TStationControl::DrainPunchQueue() {
  if (FIsPunchReading || FTransfer.DoNotReceive()) return;
  do {
    ProcessPunchList();
    FView.ProcessMessages();
  } while (QueuedCount() > 0 && !FIsPunchReading && !FTransfer.DoNotReceive());
}

bool TStationControl::IsRepeat(const TBaseOnlineStempel& APunch) const {
  return APunch.ChipNr == LetzteSICardNummer && APunch.CodeNr == LetzteCodeNr &&
         APunch.CodeZeit == LetzteCodezeit;
}

void TStationControl::ProcessOnePunch(TBaseOnlineStempel& APunch) {
  FTransfer.OnlineStempel = &APunch;
  try {
    if (IsRepeat(APunch)) return;
    LetzteSICardNummer = APunch.ChipNr;
    LetzteCodeNr = APunch.CodeNr;
    LetzteCodezeit = APunch.CodeZeit;
    if (APunch.opTyp == TimerOpTyp) {
      FTransfer.WritePunchLogLine(FTransfer.PunchLogDB,
                                  "Zeiten vom Zeitgeber werden hier nicht verarbeitet!", false);
      return;
    }
    IstCodeNr = APunch.CodeNr;
    APunch.opTyp = GetOpTyp();
    FTransfer.StorePunchAndSend();
  } catch (...) {
    // The punch may be neither stored nor sent: its values go to the log so
    // that it can be entered by hand.
    LogCaught(TLogLevel::Error, "TStationControl::ProcessOnePunch",
              "Stempel nicht verarbeitet: Chip " + std::to_string(APunch.ChipNr) + ", Posten " +
                  std::to_string(APunch.CodeNr) + ", Tag " + std::to_string(APunch.CodeTag) + ", Zeit " +
                  std::to_string(APunch.CodeZeit));
    ReportPunchFailure(APunch);
  }
}

// Nothing may leave the handling of one punch: the drain would stay marked
// as running and no later punch would ever be taken from the queue.
void TStationControl::ReportPunchFailure(TBaseOnlineStempel& APunch) {
  try {
    FTransfer.PunchLogDB.Cancel();
  } catch (...) {
    // A table that cannot even cancel is beyond use; the line below still tells the operator.
    LogCaught(TLogLevel::Warning, "TStationControl::ReportPunchFailure", "Abbrechen im Punchlog fehlgeschlagen");
  }
  try {
    FTransfer.OnlineStempel = &APunch;
    FTransfer.WritePunchLogLine(FTransfer.PunchLogDB, MLText("Datenbank-Fehler") + ": Punchlog.DAT", false);
  } catch (...) {
    // The punch's values are in the log already; only the window's line is missing.
    LogCaught(TLogLevel::Warning, "TStationControl::ReportPunchFailure", "Fehlerzeile nicht geschrieben");
  }
}

void TStationControl::ProcessPunchList() {
  if (FIsPunchReading || FTransfer.DoNotReceive()) return;
  int n = 0;
  {
    TBAseOnlineStempelList::TLocked locked = FTreiber.PunchListe->Lock();
    n = static_cast<int>(locked.Items().size());
    if (n > 0) {
      FIsPunchReading = true;
      FLED.SetLedStatus(ChipLSBusy);
      // Items behind the first n may be added meanwhile; indexing keeps the
      // count of those taken fixed while the vector grows.
      for (int i = 0; i < n; ++i)
        if (auto* punch = dynamic_cast<TBaseOnlineStempel*>(locked.Items()[i].get()))
          ProcessOnePunch(*punch);
      FTransfer.OnlineStempel = nullptr;
      FTransfer.FlushPunchLog();
      TBAseOnlineStempelList::ClearTempList(locked.Items(), n);
      FView.ProcessMessages();
    }
  }
  if (n == 0) return;
  FIsPunchReading = false;
  FLED.SetLedStatus(IsReceiveMode ? ChipLSReceive : ChipLSReady);
  FView.ProcessMessages();
  RunHeldEvents();
  // A box waits for the operator: shown once no punch is being handled, so
  // that punches coming meanwhile are stored.
  if (!FIsPunchReading) FTransfer.ShowDueBoxes();
}

// ---- station control ---------------------------------------------------------------

// A command talks to the station from its first word to its end; what the
// window asks meanwhile waits, and the outermost command runs it after.
template <class TStep>
void TStationControl::AsCommand(TStep AStep) {
  {
    ++FCommandDepth;
    const TScopeExit ended([this] { --FCommandDepth; }, "TStationControl::AsCommand");
    AStep();
  }
  RunHeldEvents();
}

void TStationControl::RestartDevice() {
  AsCommand([this] { RestartDeviceNow(); });
}

void TStationControl::RestartDeviceNow() {
  FView.ShowStatusText("");
  if (DeviceIndex >= 0 && !DeviceItems.empty()) {
    try {
      FTreiber.ClosePort();
      FTreiber.InitComPort(DeviceItems[DeviceIndex]);
      if (UseBaudManuell) {
        ApplyManualBaudRate();
      } else {
        FTreiber.PresetComPort();
        ShowPortBaudRate();
      }
      FTreiber.OpenPort();
      ReceiveMode.FixReceiveMode ? SetReceiveOnlyMode() : StartStation();
    } catch (const std::exception&) {
      // The red lamp and "Offline" tell the operator; a silent abort was
      // told where it was raised, anything else the log keeps.
      LogUnlessAbort("TStationControl::RestartDevice", "Neustart des Geraets fehlgeschlagen");
      FLED.SetLedStatus(ChipLSClosed);
      SetOffline();
    }
  } else {
    TellNoDevice();
    FLED.SetLedStatus(ChipLSClosed);
    SetOffline();
  }
  FView.UpdateListTitel();
}

// Devices that are plugged in but held by another program are no missing
// device: the operator has to end that program's use of one.
void TStationControl::TellNoDevice() {
  const std::vector<std::string>& busy = FTreiber.BusyDevices();
  if (DeviceItems.empty() || busy.empty()) {
    FView.ShowFehlerMsg(MLText("Kein Geraet angeschlossen"));
    return;
  }
  std::string names;
  for (const std::string& name : busy) names += (names.empty() ? "" : ", ") + name;
  LogWarning("TStationControl::RestartDevice", "Geraet von einem anderen Programm belegt: " + names);
  FView.ShowFehlerMsg(MLText("Das Geraet wird von einem anderen Programm verwendet:") + " " + names);
}

void TStationControl::ClearStationFields(bool AReceiveOnlyLook) {
  TStationFields fields;
  if (AReceiveOnlyLook) fields.ModeName = "Nur Empfang moeglich";
  fields.ReceiveOnlyLook = AReceiveOnlyLook;
  FView.ShowStationFields(fields);
}

void TStationControl::StartStation() {
  AsCommand([this] { StartStationNow(); });
}

void TStationControl::StartStationNow() {
  const TBusyCursor cursor(FView);
  LetzteSICardNummer = -1;
  LetzteCodeNr = -1;
  LetzteCodezeit = WKZeitNull;
  try {
    FLED.SetLedStatus(ChipLSBusy);
    FTreiber.StartLeseStation();
    FTreiber.WriteMSMode('M');
    TPostenDaten daten;
    FTreiber.ReadPostenDaten(daten);
    const TPostenwPeriod& period = daten.wPeriod;
    TStationFields fields;
    fields.CodeNr = period.CodeNr == 0 ? std::string() : std::to_string(period.CodeNr);
    fields.ModeName = TSITreiber::SIModeText(period.ModeId);
    fields.AutoSend = period.CPCAutoSend ? "AS_On" : "AS_Off";
    FView.ShowStationFields(fields);
    aktCodeNr = period.CodeNr;
    aktModeId = period.ModeId;
    JudgeStation(period.ModeId, period.CPCAutoSend);
  } catch (const std::exception&) {
    // The driver reported the station's failure; receiving goes on without it.
    LogUnlessAbort("TStationControl::StartStation", "Station nicht gestartet, nur Empfang");
    ClearStationFields(false);
    aktCodeNr = -1;
    aktModeId = -1;
    SetReceiveOnlyMode();
  }
}

void TStationControl::JudgeStation(int AModeId, bool AAutoSend) {
  if (AModeId == 5) {
    FView.ShowFehlerMsg(MLText("Lesestationen sind hier nicht erlaubt."));
    FTreiber.ClosePort();
  } else if (AModeId == 1 || AModeId == 17) {
    FView.ShowFehlerMsg(MLText("SIAC-Wartungs-Stationen sind hier nicht erlaubt."));
    FTreiber.ClosePort();
  } else if (!AAutoSend) {
    FView.ShowFehlerMsg(MLText("Diese Station ist nicht im Autosend-Modus."));
    SetReceiveOnlyMode();
  } else if (AModeId == SrrDongleMode) {
    SetReceiveOnlyMode();
  } else {
    FView.ShowStatusText(MLText("Online"));
    IsReceiveMode = false;
  }
}

void TStationControl::SetReceiveOnlyMode() {
  try {
    FTreiber.ClosePort();
    if (aktModeId != SrrDongleMode) ClearStationFields(true);  // a dongle keeps its fields
    aktCodeNr = -1;
    aktModeId = -1;
    FTreiber.OpenPort();
    FLED.SetLedStatus(ChipLSReceive);
    IsReceiveMode = true;
    FTreiber.SetIsIdle(true);
    FView.ShowStatusText(MLText("Nur Empfang moeglich"));
  } catch (const std::exception&) {
    // The red lamp and "Offline" tell the operator.
    LogUnlessAbort("TStationControl::SetReceiveOnlyMode", "Port nicht geoeffnet");
    FLED.SetLedStatus(ChipLSClosed);
    FTreiber.SetIsIdle(false);
    FView.ShowStatusText(MLText("Offline"));
  }
  FView.EnableForm(true);
}

void TStationControl::SetOffline() {
  FTreiber.ClosePort();
  FTreiber.aktDeviceName.clear();
  FTreiber.SetIsIdle(false);
  ClearStationFields(false);
  FView.ShowStatusText(MLText("Offline"));
  FView.EnableForm(true);
}

void TStationControl::RefreshDeviceList() {
  FView.ShowStatusText("");
  DeviceItems.clear();
  DeviceIndex = FTreiber.UpdateDeviceList(DeviceItems, false);
  FView.ShowDeviceList(DeviceItems, DeviceIndex);
}

void TStationControl::ApplyManualBaudRate() {
  const auto& rates = StationBaudRates();
  const bool known = BaudIndex >= 0 && BaudIndex < static_cast<int>(rates.size());
  FPort.SetBaudRate(known ? rates[BaudIndex] : rates[DefaultBaudIndex]);
}

void TStationControl::ShowPortBaudRate() {
  const int index = BaudIndexOf(FPort.BaudRate());
  BaudIndex = index < 0 ? DefaultBaudIndex : index;
  FView.ShowBaudSetting(UseBaudManuell, BaudIndex);
}

void TStationControl::LoadBaudSetting() {
  UseBaudManuell = FTreiber.aktDeviceBR >= 0;
  if (!UseBaudManuell)
    FPort.SetBaudRate(StationBaudRates()[DefaultBaudIndex]);
  else
    FPort.SetBaudRate(BaudIndexOf(FTreiber.aktDeviceBR) < 0 ? FallbackBaudRate : FTreiber.aktDeviceBR);
  ShowPortBaudRate();
}

void TStationControl::StoreBaudSetting() {
  if (!UseBaudManuell) {
    FTreiber.aktDeviceBR = -1;
    return;
  }
  const int rate = FPort.BaudRate();
  FTreiber.aktDeviceBR = BaudIndexOf(rate) < 0 ? FallbackBaudRate : rate;
}

uint16_t TStationControl::GetOpTyp() const {
  if (!ReceiveMode.FixReceiveMode && aktModeId >= 0) return OpTypOfMode(aktModeId);
  if (!ReceiveMode.UseRadio) {
    if (IstCodeNr >= 31) return 0;
    const int index = ReceiveMode.OpTypIndex;
    if (index == 4) return 9;
    return index >= 0 && index <= 3 ? static_cast<uint16_t>(index) : 0;
  }
  int opTyp = 0;
  if (FindSpecialControl && FindSpecialControl(IstCodeNr, opTyp)) return static_cast<uint16_t>(opTyp);
  return 0;
}
