/*
 * Joins the online client window to a punch station on a serial port. BuildForm lays out the
 * station controls, CreateDriver makes the chip driver and then the station control on top of it,
 * and from then on operator clicks, port events and chip messages are passed to Station. The state
 * of the controls reaches Station as a copy made by TakeStationSettings, and results come back
 * through view methods such as ShowStationFields and ShowBaudSetting. Many methods use Station and
 * Treiber without a test, so they need AfterCreate to have run and ReleaseDriver not yet. Punches
 * leave the driver's queue through Station->DrainPunchQueue, which also runs once more while the
 * window closes.
 */
#include "punch/ui/OnlineClientForm.h"

#include <QEvent>
#include <QLabel>
#include <iterator>

#include "controls/FormParts.h"
#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWMenus.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "controls/QuietSteps.h"
#include "datasets/dataset/VersoTable.h"
#include "foundation/AllgemeinDesktop.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/db/Fields.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/PostedEvents.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/AppService.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/IniFiles.h"
#include "platform/serial/SerialPort.h"
#include "punch/ChipDaten.h"
#include "punch/ChipSI.h"
#include "punch/ui/ChipDebugForm.h"
#include "punch/ui/ChipLEDAdapter.h"
#include "reports/GWReportWriter.h"

using formparts::Item;
using formparts::OnClick;
using formparts::Named;
using formparts::Quietly;

namespace {

constexpr int kHelpContext = 6040;
constexpr int kReportId = 6040001;
constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kReceiveOnlyColor = 0x0080FF;
constexpr int kDeviceWatchMs = 1000;
// The position in this table is the op type index handed to Station, so the order matters:
// op_Control is 0 and op_Finish is 4, the entry ReadSettings selects.
const char* const kOpTypNames[] = {"op_Control", "op_Start", "op_Clear", "op_Check", "op_Finish"};
// Station gets the position in this list and not the rate itself: 0 stands for 1200 and 2 for
// 4800. A rate put in between would shift the meaning of the indexes after it.
const char* const kBaudNames[] = {"1200", "2400", "4800", "9600", "19200", "38400", "115200"};

}  // namespace

TQVReDovOnlineClientForm::TQVReDovOnlineClientForm(QWidget* AOwner) : TOLReDovOnlineClientBaseForm(AOwner) {}

// The driver must go here at the latest. It was given a plain pointer to ComPort, which belongs to
// the base class, and base members are destroyed after this destructor. If DestroyForm has already
// released the driver, the two resets find empty pointers and do nothing.
TQVReDovOnlineClientForm::~TQVReDovOnlineClientForm() { ReleaseDriver(); }

// The port stops calling into the driver before the driver goes.
void TQVReDovOnlineClientForm::ReleaseDriver() {
  // The device and line callbacks use Station without testing it, so they are taken off before
  // Station is reset. OnRxChar is cleared after Close and thus stays in place while the port
  // closes.
  if (ComPort) {
    ComPort->StopDeviceWatch();
    ComPort->OnDeviceArrival = nullptr;
    ComPort->OnDeviceRemoved = nullptr;
    ComPort->OnLineBroken = nullptr;
    ComPort->Close();
    ComPort->OnRxChar = nullptr;
  }
  // Station was built with a reference to *Treiber, so it goes before the driver.
  Station.reset();
  Treiber.reset();
}

// ---- Components ------------------------------------------------------------------

void TQVReDovOnlineClientForm::BuildForm() {
  // The inherited step has to come first, because the lines below use its parts, such as TopPanel,
  // ReportStatusLine and CSLed, without a null test.
  TOLReDovOnlineClientBaseForm::BuildForm();
  setObjectName("QVReDovOnlineClientForm");
  setWindowTitle("Online-Monitor Client");
  FormTitleText->setText("Online-Monitor Client");
  BuildStationFields();
  BuildChipSystemMenu();
  BuildReceiveModeGroup();
  BuildDeviceGroup();
  sep_CSLed = Named<TGWMenuSeparator>(ReportStatusLine, "sep_CSLed");
  CSLed->show();
  CSLed->setEnabled(true);
  // The adapter wraps the LED of the status line. The driver gets a plain pointer to it and
  // Station a reference, so FLED must outlive both.
  FLED = std::make_unique<TLEDAdapter>(CSLed);
  // Handlers are connected last: the controls exist by now, and the starting values set while
  // building them, such as the baud index, trigger nothing.
  ConnectStationHandlers();
}

void TQVReDovOnlineClientForm::BuildStationFields() {
  using formparts::ReadOnlyField;
  // The starting positions form one row with gaps of 4: 172 + 60 + 4 = 236 and 236 + 180 + 4 =
  // 420. ArrangeControls moves the fields to their own line later, unless IsEmit is set.
  fld_IstCodeNr = ReadOnlyField<TGWTextEdit>(TopPanel, "fld_IstCodeNr", "Code-Nr.", 172, 60);
  fld_IstMode = ReadOnlyField<TGWTextEdit>(TopPanel, "fld_IstMode", "Funktion", 236, 180);
  fld_IstAuto = ReadOnlyField<TGWTextEdit>(TopPanel, "fld_IstAuto", "Status Autosend", 420, 80);
}

void TQVReDovOnlineClientForm::BuildChipSystemMenu() {
  miChipSystem = Item(FormTitle, "miChipSystem", "Chip-System", "", 180);
  miChipSystem->hide();
  miChipSystem->setEnabled(false);
  const formparts::TSubMenuParts parts = formparts::GroupSubMenu(this, miChipSystem, "ChipSystem", "Chip-System", 200, 70);
  smChipSystem = parts.Menu;
  smpChipSystem = parts.Panel;
  smbChipSystem = parts.Group;
  miCSRestart = Item(smbChipSystem, "miCSRestart", "Starten", "Geraet starten", 180);
  miCSRestart->move(4, 28);
  formparts::FinishSubMenu(smChipSystem);
}

void TQVReDovOnlineClientForm::BuildReceiveModeGroup() {
  gb_Settings->SetCaption("Aufzeichnung");
  gb_Settings->show();
  gb_Settings->setEnabled(true);
  // The height has to hold the inner group, which starts at 28 and is 146 high: 28 + 146 = 174,
  // leaving 6 below it. A further control in gb_ReceiveMode needs both heights raised.
  gb_Settings->resize(gb_Settings->width(), 180);
  gb_RptSubIndex->hide();
  gb_ReceiveMode = Named<TGWGroupbox>(gb_Settings, "gb_ReceiveMode");
  gb_ReceiveMode->SetCaption("Empfangsmodus");
  gb_ReceiveMode->setGeometry(4, 28, 180, 146);
  fld_FixReceiveMode = Named<TGWCheckbox>(gb_ReceiveMode, "fld_FixReceiveMode");
  fld_FixReceiveMode->setText("Empfangsmodus fixieren");
  fld_FixReceiveMode->setGeometry(4, 26, 170, 22);
  GWLabel1 = Named<TGWLabel>(gb_ReceiveMode, "GWLabel1");
  GWLabel1->SetCaption("Codenummern unter 31");
  GWLabel1->setGeometry(4, 50, 170, 20);
  fld_RecModeFunkposten = Named<TGWRadioButton>(gb_ReceiveMode, "fld_RecModeFunkposten");
  fld_RecModeFunkposten->setText("Als Funkposten definiert");
  fld_RecModeFunkposten->setToolTip("Die Spezial-Posten sind als Funkposten definiert");
  fld_RecModeFunkposten->setGeometry(4, 72, 170, 22);
  fld_RecModeFixed = Named<TGWRadioButton>(gb_ReceiveMode, "fld_RecModeFixed");
  fld_RecModeFixed->setText("Feste Zuordnung als");
  fld_RecModeFixed->setToolTip("Die Spezial-Posten werden genau dieser Funktion zugeordnet");
  fld_RecModeFixed->setGeometry(4, 96, 170, 22);
  fld_RecModeOpTyp = Named<TGWCombobox>(gb_ReceiveMode, "fld_RecModeOpTyp");
  fld_RecModeOpTyp->setGeometry(20, 120, 154, 23);
}

void TQVReDovOnlineClientForm::BuildDeviceGroup() {
  gb_CSDevice = formparts::SettingsGroup(tbReportLeft, "gb_CSDevice", "Geraet", 150);
  fld_CSDevice = Named<TGWCombobox>(gb_CSDevice, "fld_CSDevice");
  fld_CSDevice->setGeometry(4, 28, 180, 23);
  fld_CSUseBaudManuell = Named<TGWCheckbox>(gb_CSDevice, "fld_CSUseBaudManuell");
  fld_CSUseBaudManuell->setText("Baudrate manuell");
  fld_CSUseBaudManuell->setToolTip(
      "Stellen Sie hier die Baudrate manuell ein, falls sie nicht automatisch ermittelt werden kann.");
  fld_CSUseBaudManuell->setChecked(true);
  fld_CSUseBaudManuell->setGeometry(4, 56, 180, 22);
  fld_CSBaud = Named<TGWCombobox>(gb_CSDevice, "fld_CSBaud");
  fld_CSBaud->setToolTip("Baudrate des Geraets");
  for (const char* rate : kBaudNames) fld_CSBaud->addItem(rate);
  // Index 2 is 4800, a starting value until ShowBaudSetting puts another one.
  fld_CSBaud->setCurrentIndex(2);
  fld_CSBaud->setGeometry(4, 82, 180, 23);
  btn_CSRestart = Named<TGWButton>(gb_CSDevice, "btn_CSRestart");
  btn_CSRestart->SetCaption("Starten");
  btn_CSRestart->setToolTip("Geraet starten");
  btn_CSRestart->setGeometry(4, 112, 180, 29);
}

void TQVReDovOnlineClientForm::ConnectStationHandlers() {
  OnClick(btn_CSRestart, this, &TQVReDovOnlineClientForm::btn_CSRestartClick);
  OnClick(miCSRestart, this, &TQVReDovOnlineClientForm::miCSRestartClick);
  OnClick(CSLed, this, &TQVReDovOnlineClientForm::CSLedClick);
  OnClick(fld_FixReceiveMode, this, &TQVReDovOnlineClientForm::fld_FixReceiveModeClick);
  OnClick(fld_CSUseBaudManuell, this, &TQVReDovOnlineClientForm::fld_CSUseBaudManuellClick);
  // The op type follows the receive-mode controls at once, also mid-drain.
  auto take = Guarded([this] {
    // The controls can change while there is no Station, before CreateDriver or after
    // ReleaseDriver. Such a change is not lost at the start, as CreateDriver copies the settings
    // itself once Station exists.
    if (Station) TakeStationSettings();
  });
  connect(fld_RecModeFunkposten, &QAbstractButton::toggled, this, take);
  connect(fld_RecModeFixed, &QAbstractButton::toggled, this, take);
  connect(fld_RecModeOpTyp, &QComboBox::currentIndexChanged, this, take);
  connect(fld_CSBaud, &QComboBox::currentIndexChanged, this, take);
  // Closing the baud list needs no step of its own, because a changed rate already arrives through
  // currentIndexChanged above. The device list has no such connection, so its choice is taken when
  // it closes.
  formparts::WatchDropDown(fld_CSBaud, [this] { fld_CSBaudDropDown(); }, [] {});
  formparts::WatchDropDown(fld_CSDevice, [this] { fld_CSDeviceDropDown(); }, [this] { fld_CSDeviceCloseUp(); });
  formparts::WatchEvent(gb_CSDevice, QEvent::MouseButtonDblClick, [this] { gb_CSDeviceDblClick(); });
}

// ---- Steps -----------------------------------------------------------------------

void TQVReDovOnlineClientForm::InitReportForm() {
  TOLReDovOnlineClientBaseForm::InitReportForm();
  if (IsStelvar) {
    FormEtappe = 1;
    strEt = "1";
  }
  setProperty("HelpContext", kHelpContext);
  ReportWriter->SetReportId(kReportId);
  ChipTeilnRpt = std::make_unique<TChipSatz>(-1, fld_ZeitFormat->WKZeitFormat(), TWKZeitFormat::SSMMSSHH, Date(), 0,
                                             false, TChipOptions{}, false, 0);
}

void TQVReDovOnlineClientForm::AfterCreate() {
  TOLReDovOnlineClientBaseForm::AfterCreate();
  {
    // Creating is held true for this block alone, and UpdateZeitSettings returns early while it is
    // set. The driver is created after the block.
    const formparts::TFlagGuard creating(Creating, true);
    if (IsStelvar) fld_MT->hide();
  }
  CreateDriver();
}

void TQVReDovOnlineClientForm::CreateDriver() {
  // The driver gets plain pointers to the port and the LED adapter; this window keeps owning both.
  // The settings file is the same one that ReadSettings and WriteSettings use.
  Treiber = TSITreiber::CreateSITreiber(this, GetReportIniDateiName(), ComPort.get(), FLED.get(), 1, false);
  Treiber->ReadSIACMsPunches = true;
  IsEmit = false;
  Treiber->KeepQuiet = true;
  Treiber->ReceivingPunches = true;
  Station = std::make_unique<TStationControl>(*Treiber, *ComPort, *Transfer, *this, *FLED);
  // The lookup of special controls stays in this window, which has the table; Station reaches it
  // through this callback.
  Station->FindSpecialControl = [this](int ACodeNr, int& AOpTyp) { return FindSpecialControl(ACodeNr, AOpTyp); };
  TakeStationSettings();
  // The port callbacks are set after Station exists, since they use it without a test. RunGuarded
  // keeps an exception in a handler from passing into the port code that called it.
  ComPort->OnDeviceArrival = [this](const std::string& AName) { RunGuarded([&] { ComPortDeviceArrival(AName); }); };
  ComPort->OnDeviceRemoved = [this](const std::string& AName) { RunGuarded([&] { ComPortDeviceRemoved(AName); }); };
  ComPort->OnLineBroken = [this](const std::string& AName) { RunGuarded([&] { Station->LineHungUp(AName); }); };
}

void TQVReDovOnlineClientForm::ReadSettings() {
  TOLReDovOnlineClientBaseForm::ReadSettings();
  TIniFile ini(GetReportIniDateiName());
  // UseRadio is the one receive-mode value kept in the file. When the key is missing, the radio
  // control choice applies.
  const bool useRadio = ini.ReadBool("ReceiveMode", "UseRadio", true);
  fld_RecModeFunkposten->setChecked(useRadio);
  fld_RecModeFixed->setChecked(!useRadio);
  // Clearing and refilling the combo would report passing indexes such as -1 and 0 to Station.
  // With the signals blocked, the final index is not reported either; the TakeStationSettings
  // calls in CreateDriver and AfterVisible pick it up.
  const QSignalBlocker quiet(fld_RecModeOpTyp);
  fld_RecModeOpTyp->clear();
  for (const char* name : kOpTypNames) fld_RecModeOpTyp->addItem(ToQString(MLText(name)));
  // The op type is not saved by WriteSettings, so reading the settings puts it back to index 4,
  // op_Finish.
  fld_RecModeOpTyp->setCurrentIndex(4);
}

void TQVReDovOnlineClientForm::RetranslateOpTypes() {
  const int chosen = fld_RecModeOpTyp->currentIndex();
  // The texts are replaced in place, so an index keeps its meaning in the new language. The double
  // bound covers a combo not yet filled: with no entries the loop does nothing and the selection
  // stays at -1.
  for (int i = 0; i < fld_RecModeOpTyp->count() && i < static_cast<int>(std::size(kOpTypNames)); ++i)
    fld_RecModeOpTyp->setItemText(i, ToQString(MLText(kOpTypNames[i])));
  fld_RecModeOpTyp->setCurrentIndex(chosen);
}

void TQVReDovOnlineClientForm::WriteSettings() {
  TOLReDovOnlineClientBaseForm::WriteSettings();
  TIniFile ini(GetReportIniDateiName());
  ini.WriteBool("ReceiveMode", "UseRadio", fld_RecModeFunkposten->isChecked());
}

void TQVReDovOnlineClientForm::AfterShow() {
  TOLReDovOnlineClientBaseForm::AfterShow();
  for (TGWTextEdit* edit : {fld_IstCodeNr, fld_IstMode, fld_IstAuto}) edit->SetReadOnlyOptionsWhite();
  // These three calls go straight to Station, so AfterCreate must have run before the window is
  // shown.
  LoadBaudSetting();
  ShowPortBaudRate();
  RefreshDeviceList();
}

void TQVReDovOnlineClientForm::InitChipStatus() {
  // This takes the place of a base step that throws EAbstractError, so the inherited version must
  // not be called from here.
  spReportLeft->SetOpened(true);
  Treiber->SetStatusbarLED(FLED.get());
  Treiber->ShowLED(ChipLSClosed);
}

void TQVReDovOnlineClientForm::AfterVisible() {
  TOLReDovOnlineClientBaseForm::AfterVisible();
  // Station is about to start work, so it gets the controls as they stand now, including values
  // that were set while signals were blocked.
  TakeStationSettings();
  Station->AfterVisible();
  // Devices plugged in or pulled out are followed from now on.
  ComPort->StartDeviceWatch(kDeviceWatchMs);
  TestReceiverAtStart();
}

void TQVReDovOnlineClientForm::RetryUnsentPunches() {
  // The inherited retry is handed to Station as a callable, so that it does not run in the middle
  // of taking punches from the queue.
  Station->WhenNotReading([this] { TOLReDovOnlineClientBaseForm::RetryUnsentPunches(); });
}

// Marking moves the punch log's cursor, so it waits for the next tick while
// punches are taken from the queue.
void TQVReDovOnlineClientForm::CheckDelivery() {
  if (Station && !Station->IsPunchReading()) TOLReDovOnlineClientBaseForm::CheckDelivery();
}

// The station fields sit on a second line below the counters.
void TQVReDovOnlineClientForm::ArrangeControls() {
  TOLReDovOnlineClientBaseForm::ArrangeControls();
  if (IsEmit) return;
  // The second line starts below the counter with the counter's own margin above and below it.
  // With a counter at y 4 and 40 high, top is 40 + 2 * 4 = 48; station fields that are also 40
  // high then make the panel 48 + 40 + 4 = 92 high.
  const int top = fld_Punches->height() + 2 * fld_Punches->y();
  fld_IstCodeNr->move(fld_Punches->x(), top);
  fld_IstMode->move(fld_IstCodeNr->x() + fld_IstCodeNr->width() + 4, top);
  fld_IstAuto->move(fld_IstMode->x() + fld_IstMode->width() + 4, top);
  TopPanel->resize(TopPanel->width(), fld_IstCodeNr->y() + fld_IstCodeNr->height() + fld_Punches->y());
}

void TQVReDovOnlineClientForm::InitStatusLine() {
  ReportStatusLine->InitLayout({stf_Geaendert, sep_Geaendert, stf_Hint, sep_CSLed, CSLed});
}

// Punches that the port still held at its close are stored before the log
// closes. A setting that cannot be saved keeps neither the other nor the
// log's close from running.
void TQVReDovOnlineClientForm::CloseForm() {
  // The port closes first, so that the drain below works on a queue that the port no longer fills.
  // Station and Treiber stay alive here, because the drain and both saves still need them;
  // ReleaseDriver frees them later.
  Treiber->ClosePort();
  Quietly([this] { Station->DrainPunchQueue(); });
  SettingsSaves.Run("TQVReDovOnlineClientForm::StoreBaudSetting", [this] { StoreBaudSetting(); });
  SettingsSaves.Run("TBaseChipTreiber::WriteToIni", [this] { Treiber->WriteToIni(); });
  TOLReDovOnlineClientBaseForm::CloseForm();
}

void TQVReDovOnlineClientForm::ReloadReport() {
  // The date is taken anew on a reload: a window opened before midnight and reloaded after it
  // continues with the new day.
  if (IsStelvar && ChipTeilnRpt)
    ChipTeilnRpt->Clear(fld_ZeitFormat->WKZeitFormat(), TWKZeitFormat::SSMMSSHH, Date(), 0, false, false, 0);
  TOLReDovOnlineClientBaseForm::ReloadReport();
}

void TQVReDovOnlineClientForm::UpdateZeitSettings() {
  // Without a driver the call is dropped, and nothing is lost by that, since CreateDriver sets the
  // same flag on the new driver.
  if (Creating || !Treiber) return;
  // Without a competition there is no stage format to ask.
  Treiber->ReadSIACMsPunches = true;
}

void TQVReDovOnlineClientForm::DestroyForm() {
  // The driver goes first, while the objects of the base class that it and Station refer to are
  // still there.
  ReleaseDriver();
  TOLReDovOnlineClientBaseForm::DestroyForm();
}

void TQVReDovOnlineClientForm::UpdateListTitel() {
  // The caption is built from FormCaption each time and not from the title now showing, so
  // repeated calls do not pile up device names. Without a driver the name is empty and the caption
  // ends in " - ".
  const std::string device = Treiber ? Treiber->aktDeviceName : std::string();
  const std::string caption = FormCaption + " - " + device;
  setWindowTitle(ToQString(caption));
  FormTitleText->setText(ToQString(caption));
  ReportWriter->ListTitel = caption;
  if (!IsStelvar) NotifyOwner();
}

// ---- Station operations ----------------------------------------------------------

void TQVReDovOnlineClientForm::TakeStationSettings() {
  // Code that makes Station act on these values must call this first. The two indexes are combo
  // positions, for example 4 for op_Finish and 2 for 4800, and are -1 when nothing is selected.
  // The chosen device is not copied here; fld_CSDeviceCloseUp sets it.
  Station->ReceiveMode.FixReceiveMode = fld_FixReceiveMode->isChecked();
  Station->ReceiveMode.UseRadio = fld_RecModeFunkposten->isChecked();
  Station->ReceiveMode.OpTypIndex = fld_RecModeOpTyp->currentIndex();
  Station->UseBaudManuell = fld_CSUseBaudManuell->isChecked();
  Station->BaudIndex = fld_CSBaud->currentIndex();
}

uint16_t TQVReDovOnlineClientForm::GetOpTyp() { return Station->GetOpTyp(); }
void TQVReDovOnlineClientForm::StartStation() { Station->StartStation(); }
void TQVReDovOnlineClientForm::SetReceiveOnlyMode() { Station->SetReceiveOnlyMode(); }

void TQVReDovOnlineClientForm::RestartDevice() {
  TakeStationSettings();
  Station->RequestRestart();
}

void TQVReDovOnlineClientForm::SetOffline() { Station->RequestOffline(); }
void TQVReDovOnlineClientForm::RefreshDeviceList() { Station->RefreshDeviceList(); }

void TQVReDovOnlineClientForm::ApplyManualBaudRate() {
  TakeStationSettings();
  Station->ApplyManualBaudRate();
}

void TQVReDovOnlineClientForm::ShowPortBaudRate() { Station->ShowPortBaudRate(); }
void TQVReDovOnlineClientForm::LoadBaudSetting() { Station->LoadBaudSetting(); }

void TQVReDovOnlineClientForm::StoreBaudSetting() {
  TakeStationSettings();
  Station->StoreBaudSetting();
}

// Looks the code number up in SpKatDB and returns the PNr of the row found as the op type. With
// the table closed or no matching row it returns false and leaves AOpTyp as it was, so the caller
// must test the result before using the value. A successful lookup moves the table's cursor.
bool TQVReDovOnlineClientForm::FindSpecialControl(int ACodeNr, int& AOpTyp) {
  if (!SpKatDB->Active() || !SpKatDB->Locate("CodeNr", ACodeNr, {})) return false;
  AOpTyp = SpKatDB->FieldByName("PNr")->AsInteger();
  return true;
}

// ---- Handlers --------------------------------------------------------------------

void TQVReDovOnlineClientForm::btn_CSRestartClick() { RestartDevice(); }
void TQVReDovOnlineClientForm::miCSRestartClick() { RestartDevice(); }
void TQVReDovOnlineClientForm::CSLedClick() { RestartDevice(); }
// Fixing the mode restarts the device, whereas the radio buttons and the op type combo just copy
// their new values to Station.
void TQVReDovOnlineClientForm::fld_FixReceiveModeClick() { RestartDevice(); }
// Going offline is requested as the list opens, before another rate or device can be picked under
// a running station.
void TQVReDovOnlineClientForm::fld_CSBaudDropDown() { SetOffline(); }
void TQVReDovOnlineClientForm::fld_CSDeviceDropDown() { SetOffline(); }

void TQVReDovOnlineClientForm::fld_CSDeviceCloseUp() {
  // The combo index is used as an index into Station->DeviceItems, so the combo and that list must
  // hold the same devices in the same order. ShowDeviceList keeps the order of the list it is
  // given.
  Station->DeviceIndex = fld_CSDevice->currentIndex();
  Treiber->UpdateaktDevice(Station->DeviceItems, Station->DeviceIndex);
}

void TQVReDovOnlineClientForm::fld_CSUseBaudManuellClick() {
  // Station gets the new manual flag before the offline request, so it does not act on the old
  // one. The rate combo is usable just while the manual rate is ticked, the same pairing
  // ShowBaudSetting keeps.
  TakeStationSettings();
  SetOffline();
  fld_CSBaud->setEnabled(fld_CSUseBaudManuell->isChecked());
}

void TQVReDovOnlineClientForm::gb_CSDeviceDblClick() { Treiber->ShowDeviceInfo(); }

void TQVReDovOnlineClientForm::ComPortDeviceArrival(const std::string& ADeviceName) {
  Station->DeviceArrival(ADeviceName);
}

void TQVReDovOnlineClientForm::ComPortDeviceRemoved(const std::string& ADeviceName) {
  Station->DeviceRemoved(ADeviceName);
}

void TQVReDovOnlineClientForm::HandleChipStempel() { Station->HandleChipMessage(WM_CHIPSTEMPEL); }
void TQVReDovOnlineClientForm::HandleChipFehler() { Station->HandleChipMessage(WM_CHIPFEHLER); }

bool TQVReDovOnlineClientForm::event(QEvent* AEvent) {
  // Chip messages from the driver arrive here as events of this window. They are answered with
  // true and not passed on to the base class. The guard is needed because Qt does not support
  // exceptions leaving an event handler.
  if (AsMessage(AEvent, WM_CHIPSTEMPEL)) {
    RunGuarded([this] { HandleChipStempel(); });
    return true;
  }
  if (AsMessage(AEvent, WM_CHIPFEHLER)) {
    RunGuarded([this] { HandleChipFehler(); });
    return true;
  }
  return TOLReDovOnlineClientBaseForm::event(AEvent);
}

// ---- Views -----------------------------------------------------------------------

void TQVReDovOnlineClientForm::ProcessPunchList() {
  // Replaces the base version, which throws EAbstractError. Without a Station there is no queue to
  // drain, and the call does nothing.
  if (Station) Station->DrainPunchQueue();
}

// Bytes from the station are cut into punches only on this thread: while
// the road is busy a punch on its way shows as bytes not yet read.
bool TQVReDovOnlineClientForm::PunchWaits() const {
  // A punch can wait in two places: as bytes at the port or as a finished entry in PunchListe.
  // Either is enough, so an empty port with 2 entries in the list gives true, and so do bytes that
  // do not yet make up a whole punch. Without port and driver the answer is false.
  return (ComPort && ComPort->InputWaiting()) || (Treiber && Treiber->PunchListe->GetCount() > 0);
}

void TQVReDovOnlineClientForm::ShowStationFields(const TStationFields& AFields) {
  // The fields are kept untranslated, because PutStationFields translates them anew from this
  // copy. Storing translated text here would break a later change of language.
  FStationFields = AFields;
  PutStationFields();
}

// The fields are put in the current language each time, so that a change
// of language reaches them also when the station is not started again.
void TQVReDovOnlineClientForm::PutStationFields() {
  // Empty text skips the translation and clears the field. The code number is shown as it is.
  const auto translated = [](const std::string& AText) { return ToQString(AText.empty() ? AText : MLText(AText)); };
  fld_IstCodeNr->setText(ToQString(FStationFields.CodeNr));
  fld_IstMode->setText(translated(FStationFields.ModeName));
  fld_IstAuto->setText(translated(FStationFields.AutoSend));
  fld_IstMode->SetReadOnlyColor(FStationFields.ReceiveOnlyLook ? kReceiveOnlyColor : kWhite, 255);
}

void TQVReDovOnlineClientForm::TranslateTexts() {
  TOLReDovOnlineClientBaseForm::TranslateTexts();
  // The texts can be translated before BuildStationFields has run. The three fields are created
  // together, so testing one of them is enough.
  if (fld_IstMode) PutStationFields();
}

void TQVReDovOnlineClientForm::ShowStatusText(const std::string& AText) {
  TOLReDovOnlineClientBaseForm::ShowStatusText(AText);
}

// The leading :: is needed, as the method hides the free function of the same name.
void TQVReDovOnlineClientForm::ShowFehlerMsg(const std::string& AText) { ::ShowFehlerMsg(this, AText); }

void TQVReDovOnlineClientForm::EnableForm(bool AEnabled) { TOLReDovOnlineClientBaseForm::EnableForm(AEnabled); }

void TQVReDovOnlineClientForm::ShowDeviceList(const std::vector<std::string>& AItems, int AIndex) {
  // Filling the list from code must not look like a choice by the operator. An index of -1 leaves
  // the combo without a selection.
  const QSignalBlocker quiet(fld_CSDevice);
  fld_CSDevice->clear();
  for (const std::string& item : AItems) fld_CSDevice->addItem(ToQString(item));
  fld_CSDevice->setCurrentIndex(AIndex);
}

void TQVReDovOnlineClientForm::ShowBaudSetting(bool AManual, int AIndex) {
  const QSignalBlocker quietCheck(fld_CSUseBaudManuell);
  // Without this, setting the index would run TakeStationSettings and write the controls back into
  // Station in the middle of showing its values.
  const QSignalBlocker quietRate(fld_CSBaud);
  fld_CSUseBaudManuell->setChecked(AManual);
  fld_CSBaud->setCurrentIndex(AIndex);
  fld_CSBaud->setEnabled(AManual);
}

void TQVReDovOnlineClientForm::SetBusyCursor(bool ABusy) { ABusy ? SetHourglassCursor() : SetDefaultCursor(); }

// Waiting events can be handled inside this call, clicks and chip messages among them, so a caller
// must expect the state of the station and the controls to have changed when it returns.
void TQVReDovOnlineClientForm::ProcessMessages() { AppService().ProcessMessages(); }

// ---- Driver owner ----------------------------------------------------------------

std::string TQVReDovOnlineClientForm::FormName() const { return FromQString(objectName()); }

void TQVReDovOnlineClientForm::PostChipMessage(int AMsg, intptr_t AWParam, intptr_t ALParam) {
  // The message is addressed to this window, so it comes back in through event() above, as does
  // one from SendChipMessage.
  PostMessage(this, AMsg, AWParam, ALParam);
}

void TQVReDovOnlineClientForm::SendChipMessage(int AMsg, intptr_t AWParam, intptr_t ALParam) {
  SendMessage(this, AMsg, AWParam, ALParam);
}

void* TQVReDovOnlineClientForm::WindowHandle() const {
  // The cast to QWidget* before the conversion to void* matters: the class has several bases, so
  // the address of the QWidget part may differ from that of the whole object. Whoever turns the
  // handle back must cast it to QWidget*.
  return static_cast<QWidget*>(const_cast<TQVReDovOnlineClientForm*>(this));
}

TChipTraceWindow* TQVReDovOnlineClientForm::CreateChipDebugForm() {
  DebugForm = new TOLChipDebugForm(this);
  DebugForm->show();
  return DebugForm;
}
