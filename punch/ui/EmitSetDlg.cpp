/*
 * Runs the maintenance dialog for Emit units: reading the status, setting the clock, erasing the
 * backup memory and, for the ECU kind, setting the code number. Every such step goes through
 * RunWartung, which checks the input, opens the frame with BeginWartung, calls the step, closes
 * the frame with EndWartung and, if the step came through, shows the unit's status and tells the
 * owner. The base form holds the port, the driver and the common controls, and the two derived
 * forms add their fields and supply the display, the erase call and their own checks. The driver
 * exists only from LoadDlg on, and its errors come back to this window as messages.
 */
#include "punch/ui/EmitSetDlg.h"

#include <QCloseEvent>
#include <QMouseEvent>

#include "controls/FormParts.h"
#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWMenus.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "foundation/AllgemeinDesktop.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/PostedEvents.h"
#include "platform/gui/QtDispatcher.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/AppService.h"
#include "platform/guiapi/MessageService.h"
#include "platform/serial/SerialPort.h"
#include "punch/EmitMaintenancePort.h"
#include "punch/EmitMessages.h"
#include "punch/ui/ChipLEDAdapter.h"

using formparts::Named;
using formparts::OnClick;

namespace {

constexpr int kEmitMaintenanceHelpContext = 10220;
constexpr int kEmitDeviceWatchMs = 1000;
constexpr int kRowTop = 26;
constexpr int kRowHeight = 28;
constexpr int kFieldLeft = 124;
constexpr int kFieldHeight = 23;
constexpr int kStatusLineHeight = 24;
constexpr int kGap = 8;
// Title bar and button bar around the client area.
constexpr int kFrameHeight = 66;
// wParam of the owner message: which step ran.
constexpr intptr_t kWartungGeloescht = -1;
constexpr intptr_t kWartungZeitGestellt = -4;
constexpr intptr_t kWartungCodeNrGesetzt = -5;


void ShowField(TGWTextEdit* AField, const std::string& AText) { AField->setText(ToQString(AText)); }

void ColourField(TGWTextEdit* AField, TColor AColor) { AField->SetReadOnlyColor(AColor, 255); }

}  // namespace

// Builds only what both kinds share. The rows of the derived forms do not exist yet, so their
// constructors add them afterwards, and one that changes a group's height has to call
// ArrangeBelowStatus again.
TEmitSetDlgForm::TEmitSetDlgForm(QWidget* AOwner, uint8_t AemTyp) : TBaseDlgForm(AOwner), FemTyp(AemTyp) {
  HelpContext = kEmitMaintenanceHelpContext;
  // The dispatcher comes first because the port is given a plain pointer to it.
  FDispatcher = std::make_unique<TQtMainThreadDispatcher>();
  ComPort = std::make_unique<TSerialPort>(FDispatcher.get());
  ComPort->SetDataBits(8);
  ComPort->SetParity(prNone);
  ComPort->SetStopBits(sbOneStopBit);
  BuildStatusGroup();
  btn_OK->setText("Lesen");
  btn_Cancel->setText("Schliessen");
  btn_Stop = Named<TGWButton>(BottomPanel, "btn_Stop");
  btn_Stop->setText("Anhalten");
  btn_Stop->hide();
  btn_Stop->setEnabled(false);
  BuildDeviceChoice();
  BuildWartungGroup();
  BuildStatusLine();
  ConnectHandlers();
  ArrangeBelowStatus();
}

TEmitSetDlgForm::~TEmitSetDlgForm() {
  // The port stops calling into the driver before the driver goes.
  ComPort->StopDeviceWatch();
  ComPort->OnDeviceArrival = nullptr;
  ComPort->OnDeviceRemoved = nullptr;
  ComPort->Close();
  ComPort->OnRxChar = nullptr;
  // Reset by hand, so that the driver goes while the port and the lamp adapter it was given still
  // exist; members are destroyed only after this body.
  ChipTreiber.reset();
}

// ---- Building ------------------------------------------------------------------

TGWTextEdit* TEmitSetDlgForm::StatusField(const char* AName, const char* ACaption, int ARow, int ALeft,
                                          int AWidth) {
  // The label's name is the field's name with its four-character prefix exchanged: fld_PCTag gets
  // lbl_PCTag. An empty caption makes no label, for fields that continue a row or whose label a
  // derived form adds.
  if (*ACaption) RowLabel((std::string("lbl_") + (AName + 4)).c_str(), ACaption, ARow);
  auto* field = Named<TGWTextEdit>(gb_Status, AName);
  // Rows count from 0, so row 2 starts at 26 + 2 * 28 = 82.
  field->setGeometry(ALeft, kRowTop + ARow * kRowHeight, AWidth, kFieldHeight);
  return field;
}

void TEmitSetDlgForm::RowLabel(const char* AName, const char* ACaption, int ARow) {
  auto* label = Named<TGWLabel>(gb_Status, AName);
  label->SetCaption(QString::fromLatin1(ACaption));
  label->setGeometry(8, kRowTop + ARow * kRowHeight, kFieldLeft - 12, kFieldHeight);
}

TGWButton* TEmitSetDlgForm::WartungButton(const char* AName, const char* ACaption, int ALeft, int ATop) {
  auto* button = Named<TGWButton>(gb_Wartung, AName);
  button->setText(QString::fromLatin1(ACaption));
  button->setGeometry(ALeft, ATop, 130, 25);
  return button;
}

// The fields both kinds show; each kind adds its own rows.
void TEmitSetDlgForm::BuildStatusGroup() {
  gb_Status = Named<TGWGroupbox>(ClientArea(), "gb_Status");
  // Room for rows 0 to 4: 26 + 5 * 28 + 8 = 174 high. A field in row 5 needs the group made
  // taller.
  gb_Status->setGeometry(kGap, kGap, 404, kRowTop + 5 * kRowHeight + kGap);
  fld_StationTag = StatusField("fld_StationTag", "", 1, kFieldLeft, 90);
  fld_StationZeit = StatusField("fld_StationZeit", "", 1, kFieldLeft + 96, 80);
  fld_PCTag = StatusField("fld_PCTag", "Uhrzeit des PC", 2, kFieldLeft, 90);
  fld_PCZeit = StatusField("fld_PCZeit", "", 2, kFieldLeft + 96, 80);
  fld_PCMs = StatusField("fld_PCMs", "", 2, kFieldLeft + 180, 48);
  fld_BatteryStatus = StatusField("fld_BatteryStatus", "Batterie", 3, kFieldLeft, 90);
}

// The device choice and the maintenance group follow the status group,
// whose height depends on the kind's fields.
void TEmitSetDlgForm::ArrangeBelowStatus() {
  // QRect's bottom() is the last row inside the rectangle, hence the + 1. A group at 8 and 174
  // high ends at 181, so the device row starts at 190; the ECU form's extra row moves it to 218.
  const int deviceTop = gb_Status->geometry().bottom() + 1 + kGap;
  lbl_CSDevice->move(16, deviceTop);
  fld_CSDevice->move(kFieldLeft + 8, deviceTop);
  gb_Wartung->move(kGap, deviceTop + kFieldHeight + kGap);
  // For the MTR form the maintenance group starts at 190 + 23 + 8 = 221 and is 62 high, which
  // gives 283 + 8 + 24 = 315 for the client area and 381 for the window.
  const int clientHeight = gb_Wartung->geometry().bottom() + 1 + kGap + kStatusLineHeight;
  resize(420, clientHeight + kFrameHeight);
}

void TEmitSetDlgForm::BuildDeviceChoice() {
  lbl_CSDevice = Named<TGWLabel>(ClientArea(), "lbl_CSDevice");
  lbl_CSDevice->SetCaption("Geraet");
  lbl_CSDevice->setGeometry(16, 214, kFieldLeft - 12, kFieldHeight);
  fld_CSDevice = Named<TGWCombobox>(ClientArea(), "fld_CSDevice");
  // The top given here is provisional; ArrangeBelowStatus moves the label and the list below the
  // status group.
  fld_CSDevice->setGeometry(kFieldLeft + 8, 214, 280, kFieldHeight);
}

void TEmitSetDlgForm::BuildWartungGroup() {
  gb_Wartung = Named<TGWGroupbox>(ClientArea(), "gb_Wartung");
  gb_Wartung->SetCaption("Wartungs-Funktionen");
  gb_Wartung->setGeometry(kGap, 0, 404, 62);
  btn_Erase = WartungButton("btn_Erase", "Loeschen", 8, 28);
  btn_Erase->setToolTip("Backup-Speicher loeschen");
  btn_ZeitSet = WartungButton("btn_ZeitSet", "Zeit stellen", 146, 28);
  btn_ZeitSet->setToolTip("Uhrzeit der Station stellen");
}

void TEmitSetDlgForm::BuildStatusLine() {
  DlgStatusLine = Named<QWidget>(ClientArea(), "DlgStatusLine");
  Progressbar = Named<TGWProgressbar>(DlgStatusLine, "Progressbar");
  Progressbar->SetRange(0, 100);
  sep_Geaendert = Named<TGWMenuSeparator>(DlgStatusLine, "sep_Geaendert");
  CSLed = Named<TGWCSLed>(DlgStatusLine, "CSLed");
  // The adapter keeps a plain pointer to the lamp, so the lamp has to be built before it.
  FLED = std::make_unique<TLEDAdapter>(CSLed);
}

void TEmitSetDlgForm::ConnectHandlers() {
  // "Lesen" reads the unit instead of confirming the dialog.
  disconnect(btn_OK, &QAbstractButton::clicked, this, nullptr);
  OnClick(btn_OK, this, &TEmitSetDlgForm::btn_LesenClick);
  OnClick(btn_ZeitSet, this, &TEmitSetDlgForm::btn_ZeitSetClick);
  OnClick(btn_Erase, this, &TEmitSetDlgForm::btn_EraseClick);
  OnClick(CSLed, this, &TEmitSetDlgForm::CSLedClick);
  // Nothing is needed when the list opens; the choice is handed to the driver when it closes.
  formparts::WatchDropDown(fld_CSDevice, [] {}, [this] { fld_CSDeviceCloseUp(); });
  formparts::WatchEvent(gb_Wartung, QEvent::MouseButtonRelease, [this] { gb_WartungClick(); });
  ComPort->OnDeviceArrival = [this](const std::string& AName) { RunGuarded([&] { ComPortDeviceArrival(AName); }); };
  ComPort->OnDeviceRemoved = [this](const std::string& AName) { RunGuarded([&] { ComPortDeviceRemoved(AName); }); };
}

// ---- Dialog protocol -------------------------------------------------------------

void TEmitSetDlgForm::InitDlg() { HelpContext = kEmitMaintenanceHelpContext; }

void TEmitSetDlgForm::LoadDlg() {
  // The search takes in the rows added by the derived constructors as well. The field for a new
  // code number stays editable because it belongs to gb_Wartung.
  for (TGWTextEdit* field : gb_Status->findChildren<TGWTextEdit*>()) {
    field->SetReadOnly(true);
    field->SetReadOnlyOptionsWhite();
  }
  TEmitPortParts parts;
  parts.OwnerForm = this;
  parts.IniDateiName = GetDlgIniName();
  parts.ComPort = ComPort.get();
  parts.ComPortLED = FLED.get();
  parts.emTyp = FemTyp;
  ChipTreiber = CreateEmitPort(parts);
  ChipTreiber->SetKeepQuiet(true);
  IsReading = false;
  IsComputing = false;
  // Started last, because an arriving or removed device leads straight to FillDeviceList, which
  // needs the driver.
  ComPort->StartDeviceWatch(kEmitDeviceWatchMs);
}

void TEmitSetDlgForm::ShowDlg() {
  TBaseDlgForm::ShowDlg();
  // The window is painted before the first read, which runs inside this call and keeps the event
  // loop waiting.
  repaint();
  // The list has to be filled before the read: without a chosen device RunWartung only beeps and
  // returns.
  FillDeviceList();
  ProcessMessages();
  btn_LesenClick();
}

void TEmitSetDlgForm::AdjustLayout() {
  fld_CSDevice->setFixedHeight(fld_PCTag->height());
  lbl_CSDevice->move(lbl_CSDevice->x(), fld_CSDevice->y());
  const QWidget* client = ClientArea();
  DlgStatusLine->setGeometry(0, client->height() - kStatusLineHeight, client->width(), kStatusLineHeight);
  const int ledLeft = DlgStatusLine->width() - kStatusLineHeight;
  CSLed->setGeometry(ledLeft, 2, kStatusLineHeight - 4, kStatusLineHeight - 4);
  sep_Geaendert->setGeometry(ledLeft - 6, 2, 2, kStatusLineHeight - 4);
  Progressbar->setGeometry(4, 2, ledLeft - 14, kStatusLineHeight - 4);
}

void TEmitSetDlgForm::CloseDlg() {
  // There is no driver if the dialog ends before LoadDlg made one.
  if (!ChipTreiber) return;
  ChipTreiber->ClosePort();
  ChipTreiber->WriteToIni();
}

void TEmitSetDlgForm::CloseDlgOK() { SetModalResult(0); }

// While a step runs the unit must not lose its window.
void TEmitSetDlgForm::done(int AResult) {
  // EnableControls switches btn_Cancel off for the length of a step, so its state serves as the
  // sign that one is running. The test is needed because events are processed during a step and a
  // request to close can arrive then.
  if (!btn_Cancel->isEnabled()) return;
  TBaseDlgForm::done(AResult);
}

void TEmitSetDlgForm::closeEvent(QCloseEvent* AEvent) {
  // The title bar's close comes this way and must be refused as an event, or the window would go
  // during a step.
  if (!btn_Cancel->isEnabled()) {
    AEvent->ignore();
    return;
  }
  TBaseDlgForm::closeEvent(AEvent);
}

bool TEmitSetDlgForm::event(QEvent* AEvent) {
  // PostChipMessage and SendChipMessage both address this window, so a driver error sent through
  // them ends up here.
  if (AsMessage(AEvent, WM_CHIPFEHLER)) {
    RunGuarded([this] { HandleChipFehler(); });
    return true;
  }
  return TBaseDlgForm::event(AEvent);
}

// ---- Device and lamp -----------------------------------------------------------------

void TEmitSetDlgForm::FillDeviceList() {
  fld_CSDevice->clear();
  std::vector<std::string> items;
  const int index = ChipTreiber->UpdateDeviceList(items, false);
  for (const std::string& item : items) fld_CSDevice->addItem(ToQString(item));
  // An index past the end stands for no choice: with two items an index of 2 becomes -1.
  // HasChosenDevice is then false and no step starts until the user picks a device.
  fld_CSDevice->setCurrentIndex(index < static_cast<int>(items.size()) ? index : -1);
}

void TEmitSetDlgForm::fld_CSDeviceCloseUp() {
  // The driver takes the whole list together with the index, so the names are gathered back from
  // the control.
  std::vector<std::string> items;
  for (int i = 0; i < fld_CSDevice->count(); ++i) items.push_back(FromQString(fld_CSDevice->itemText(i)));
  ChipTreiber->UpdateaktDevice(items, fld_CSDevice->currentIndex());
}

void TEmitSetDlgForm::gb_WartungClick() { ChipTreiber->ShowDeviceInfo(); }

// The list is built anew for any arrival, whichever device it was, and the driver says again which
// entry is the current one.
void TEmitSetDlgForm::ComPortDeviceArrival(const std::string& /*ADeviceName*/) { FillDeviceList(); }

void TEmitSetDlgForm::ComPortDeviceRemoved(const std::string& /*ADeviceName*/) { FillDeviceList(); }

bool TEmitSetDlgForm::HasChosenDevice() const {
  return fld_CSDevice->count() > 0 && fld_CSDevice->currentIndex() >= 0;
}

void TEmitSetDlgForm::CSLedClick() {
  if (!HasChosenDevice()) {
    MessageService().Beep();
    return;
  }
  // The port is closed before it is set up for the chosen name, as it may still be open on another
  // device. Unlike a maintenance step, nothing here closes it again afterwards.
  ChipTreiber->ClosePort();
  ChipTreiber->InitComPort(FromQString(fld_CSDevice->currentText()));
  ChipTreiber->PresetComPort();
  ChipTreiber->StartLeseStation();
}

void TEmitSetDlgForm::EnableControls() {
  // Both flags are read here, so a caller has to change its flag before the call.
  const bool enabled = !IsReading && !IsComputing;
  for (QWidget* control : std::initializer_list<QWidget*>{btn_OK, btn_Cancel, btn_Erase, btn_ZeitSet, fld_CSDevice})
    control->setEnabled(enabled);
  EnableOwnControls(enabled);
  // Shows the new state at once, but also delivers waiting messages: HandleChipFehler can run in
  // here, in the middle of BeginWartung or EndWartung.
  ProcessMessages();
}

void TEmitSetDlgForm::HandleChipFehler() {
  SetDefaultCursor();
  ChipTreiber->ClosePort();
  Progressbar->SetPosition(0);
  const int32_t code = ChipTreiber->GetLastErrorCode();
  if (code != ChipErrNone) {
    // A read error keeps its own text; every other code is reported as the unit not being ready.
    const std::string text = ChipTreiber->GetChipFehlerText(code == ChipErrRead ? ChipErrRead : ChipErrNotReady, "");
    ShowStatusText(text);
    CSLed->SetLedStatus(ChipLSClosed);
    // The message comes after the status text and the lamp, so that both already show the error
    // while it is open.
    ShowFehlerMsg(this, text);
  } else {
    // A notice without an error code means that the action was broken off, so no error message
    // appears.
    ShowStatusText(MLText("Abgebrochen"));
  }
  if (IsReading && Owner()) SendMessage(Owner(), WM_CHIPFEHLER, 0, 0);
}

// ---- Status ----------------------------------------------------------------------------

void TEmitSetDlgForm::ShowStatusText(const std::string& AText) { Progressbar->SetStatusText(ToQString(AText)); }

void TEmitSetDlgForm::ShowDisplay(const TEmitStationDisplay& ADisplay) {
  ShowField(fld_BatteryStatus, ADisplay.Battery);
  ShowField(fld_PCTag, ADisplay.PCTag);
  ShowField(fld_PCZeit, ADisplay.PCZeit);
  ShowField(fld_PCMs, ADisplay.PCMs);
  ShowField(fld_StationTag, ADisplay.StationTag);
  ShowField(fld_StationZeit, ADisplay.StationZeit);
  ColourField(fld_BatteryStatus, ADisplay.BatteryColor);
  ColourField(fld_StationTag, ADisplay.StationColor);
  ColourField(fld_StationZeit, ADisplay.StationColor);
  ShowOwnFields(ADisplay);
  // Runs after EndWartung and corrects its lamp: a read counts as having come through even if no
  // unit answered, and only the display tells that there was none. When a unit was read the lamp
  // is left alone.
  if (!ADisplay.UnitRead) CSLed->SetLedStatus(ChipLSClosed);
}

bool TEmitSetDlgForm::ShowStationStatus(TDateTime APCZeit) {
  const TEmitStationDisplay display = StationDisplay(APCZeit);
  ShowDisplay(display);
  // A unit that was not read never counts as agreeing, so setting the clock of a missing unit ends
  // as an error.
  return display.UnitRead && display.ClocksAgree;
}

// ---- Maintenance frame -----------------------------------------------------------------

void TEmitSetDlgForm::BeginWartung() {
  SetHourglassCursor();
  // Set before EnableControls, which would otherwise leave the buttons on and let a second step
  // start inside the first.
  IsComputing = true;
  EnableControls();
  // The driver's own progress is off during the step and the bar stands at a fixed 50; EndWartung
  // sets both back.
  ChipTreiber->SetShowProgress(false);
  CSLed->SetLedStatus(ChipLSBusy);
  ChipTreiber->InitComPort(FromQString(fld_CSDevice->currentText()));
  ChipTreiber->PresetComPort();
  Progressbar->SetPosition(50);
}

// The lamp says how the step ended; the driver's error notice, which may
// arrive while the window settles, sets it red again and is never undone.
void TEmitSetDlgForm::EndWartung(bool ACameThrough) {
  ChipTreiber->SetShowProgress(true);
  ChipTreiber->ClosePort();
  ChipTreiber->SetIsIdle(true);
  CSLed->SetLedStatus(ACameThrough ? ChipLSReady : ChipLSClosed);
  Progressbar->SetPosition(0);
  SetDefaultCursor();
  // Cleared before EnableControls; otherwise the buttons would stay off and the dialog would
  // refuse to close.
  IsComputing = false;
  EnableControls();
}

void TEmitSetDlgForm::RunWartung(TWartung AWartung, const std::function<bool(TDateTime&)>& AStep) {
  // Marks from an earlier attempt are taken off first, so that only this step's input is judged.
  ResetDlgFehler();
  if (!HasChosenDevice()) {
    MessageService().Beep();
    return;
  }
  // Comes before BeginWartung, so that an exception from the check leaves nothing to set back.
  CheckWartung(AWartung);
  BeginWartung();
  TDateTime pcZeit = 0;
  bool cameThrough = false;
  try {
    // The step returns whether it came through and, if so, has filled in the PC time that belongs
    // to the reading; FinishWartung compares the clocks with it.
    cameThrough = AStep(pcZeit);
  } catch (...) {
    // The unit and the window are set back before the failure goes on.
    RunGuarded([this] { EndWartung(false); });
    throw;
  }
  // Comes before FinishWartung so that the port is closed and the buttons are on again when the
  // owner is told; btn_OK could not take the focus while disabled.
  EndWartung(cameThrough);
  if (cameThrough) FinishWartung(AWartung, pcZeit);
}

void TEmitSetDlgForm::FinishWartung(TWartung AWartung, TDateTime APCZeit) {
  // The fields are refreshed after every kind of step, but only setting the clock makes use of the
  // result.
  const bool agree = ShowStationStatus(APCZeit);
  switch (AWartung) {
    case TWartung::Lesen:
      ShowStatusText("");
      btn_OK->setFocus(Qt::OtherFocusReason);
      break;
    case TWartung::ZeitStellen:
      SendWartungMessage(kWartungZeitGestellt, agree ? 1 : 0);
      ShowStatusText(MLText(agree ? "OK" : "Fehler"));
      break;
    case TWartung::Loeschen:
      ShowStatusText("");
      SendWartungMessage(kWartungGeloescht, 0);
      break;
    case TWartung::CodeNrSetzen:
      ShowStatusText("");
      // The owner receives the new number itself, where the other steps send a flag or 0.
      SendWartungMessage(kWartungCodeNrGesetzt, NeuCodeNr());
      break;
  }
}

void TEmitSetDlgForm::SendWartungMessage(intptr_t AWParam, intptr_t ALParam) {
  if (Owner()) SendMessage(Owner(), WM_EMITWARTUNG, AWParam, ALParam);
}

TDateTime TEmitSetDlgForm::LeseEinstellungen() {
  ShowStatusText(MLText("Lese Geraet-Einstellungen"));
  TDateTime stationZeit = 0;
  TDateTime pcZeit = 0;
  // Both kinds are read by this call. The station's time is not passed on: StationDisplay works
  // from the status the driver holds and from the PC time returned here.
  ChipTreiber->CheckMTRtime(stationZeit, pcZeit);
  return pcZeit;
}

void TEmitSetDlgForm::btn_LesenClick() {
  RunWartung(TWartung::Lesen, [this](TDateTime& APCZeit) {
    APCZeit = LeseEinstellungen();
    // Always true, also when no unit answered; the display shows that case by UnitRead.
    return true;
  });
}

void TEmitSetDlgForm::btn_ZeitSetClick() {
  RunWartung(TWartung::ZeitStellen, [this](TDateTime& APCZeit) {
    ShowStatusText(MLText("Zeit wird gestellt"));
    ChipTreiber->SetMTRClock();
    // The clock is read back after it was set, so the OK or error shown rests on what the unit
    // reports and not on the command having been sent.
    APCZeit = LeseEinstellungen();
    return true;
  });
}

void TEmitSetDlgForm::btn_EraseClick() {
  RunWartung(TWartung::Loeschen, [this](TDateTime& APCZeit) {
    ShowStatusText(MLText("Loesche Backup-Speicher"));
    // An erase the unit did not confirm is no erase; its notice says why.
    if (!ClearBackup()) return false;
    // Read again so that the fields show the unit as it is after the erase.
    APCZeit = LeseEinstellungen();
    return true;
  });
}

// ---- Driver owner ------------------------------------------------------------------------

std::string TEmitSetDlgForm::FormName() const { return FromQString(objectName()); }

void TEmitSetDlgForm::PostChipMessage(int AMsg, intptr_t AWParam, intptr_t ALParam) {
  // A posted message is handled later from the event loop, while a sent one is handled before
  // SendChipMessage returns.
  PostMessage(this, AMsg, AWParam, ALParam);
}

void TEmitSetDlgForm::SendChipMessage(int AMsg, intptr_t AWParam, intptr_t ALParam) {
  SendMessage(this, AMsg, AWParam, ALParam);
}

// Turned into a QWidget pointer before it becomes void, since a void pointer no longer knows its
// type. Whoever takes it has to cast it back to QWidget and to nothing else.
void* TEmitSetDlgForm::WindowHandle() const { return static_cast<QWidget*>(const_cast<TEmitSetDlgForm*>(this)); }

// ---- MTR -----------------------------------------------------------------------------------

TEmitSetMTRDlgForm::TEmitSetMTRDlgForm(QWidget* AOwner) : TEmitSetDlgForm(AOwner, EmitMTR) {
  setObjectName("EmitSetMTRDlgForm");
  setWindowTitle("Emit MTR einstellen");
  gb_Status->setObjectName("gb_MTR");
  gb_Status->SetCaption("MTR-Status");
  fld_MTRId = StatusField("fld_MTRId", "Ser.-Nr.", 0, kFieldLeft, 90);
  // The base form left this row without a label because its wording differs between the kinds.
  RowLabel("lbl_StationTag", "Uhrzeit des MTR", 1);
  // Row 4 is the last one the group has room for, so nothing has to be arranged again.
  fld_Anz = StatusField("fld_Anz", "Chips", 4, kFieldLeft, 90);
}

TEmitStationDisplay TEmitSetMTRDlgForm::StationDisplay(TDateTime APCZeit) const {
  return MTRStationDisplay(ChipTreiber->GetMTRStatus(), APCZeit);
}

void TEmitSetMTRDlgForm::ShowOwnFields(const TEmitStationDisplay& ADisplay) {
  ShowField(fld_MTRId, ADisplay.Id);
  ShowField(fld_Anz, ADisplay.Anz);
}

bool TEmitSetMTRDlgForm::ClearBackup() { return ChipTreiber->ClearMTRBAckup(); }

// ---- ECU family --------------------------------------------------------------------------

TEmitSetEcuDlgForm::TEmitSetEcuDlgForm(QWidget* AOwner) : TEmitSetDlgForm(AOwner, EmitECU) {
  setObjectName("EmitSetEcuDlgForm");
  setWindowTitle("Emit ECU/MTR5 einstellen");
  gb_Status->setObjectName("gb_ECU");
  gb_Status->SetCaption("Status des Emit-Geraetes");
  fld_EcuId = StatusField("fld_EcuId", "Ser.-Nr.", 0, kFieldLeft, 90);
  RowLabel("lbl_StationTag", "Uhrzeit des Geraets", 1);
  fld_ECUTyp = StatusField("fld_ECUTyp", "Typ", 4, kFieldLeft, 90);
  fld_ECUCodeNr = StatusField("fld_ECUCodeNr", "Codenummer", 5, kFieldLeft, 90);
  // Makes room for row 5: 174 + 28 = 202.
  gb_Status->resize(gb_Status->width(), gb_Status->height() + kRowHeight);
  btn_CodeNrSet = WartungButton("btn_CodeNrSet", "Codenummer setzen", 8, 58);
  btn_CodeNrSet->setToolTip("Codenummer der Station setzen");
  fld_NeuCodeNr = Named<TGWIntegerEdit>(gb_Wartung, "fld_NeuCodeNr");
  fld_NeuCodeNr->setGeometry(146, 59, 60, kFieldHeight);
  // The second row of controls ends at 58 + 25 = 83, beyond the group's first height of 62; it is
  // now 92.
  gb_Wartung->resize(gb_Wartung->width(), gb_Wartung->height() + 30);
  // Both groups have grown since the base constructor placed them, so the positions and the
  // window's height are worked out again.
  ArrangeBelowStatus();
  OnClick(btn_CodeNrSet, this, &TEmitSetEcuDlgForm::btn_CodeNrSetClick);
  CSLed->installEventFilter(this);
}

TEmitStationDisplay TEmitSetEcuDlgForm::StationDisplay(TDateTime APCZeit) const {
  return ECUStationDisplay(ChipTreiber->GetEmitagStatus(), APCZeit);
}

void TEmitSetEcuDlgForm::ShowOwnFields(const TEmitStationDisplay& ADisplay) {
  ShowField(fld_EcuId, ADisplay.Id);
  ShowField(fld_ECUTyp, ADisplay.Typ);
  ShowField(fld_ECUCodeNr, ADisplay.CodeNr);
}

bool TEmitSetEcuDlgForm::ClearBackup() { return ChipTreiber->ClearEmitagBAckup(); }

// Called by the base form's EnableControls, so this button goes off and on together with the
// common ones.
void TEmitSetEcuDlgForm::EnableOwnControls(bool AEnabled) { btn_CodeNrSet->setEnabled(AEnabled); }

int32_t TEmitSetEcuDlgForm::NeuCodeNr() const { return fld_NeuCodeNr->Value().value_or(0); }

void TEmitSetEcuDlgForm::CheckWartung(TWartung AWartung) {
  if (AWartung != TWartung::CodeNrSetzen) return;
  CheckEingabe(fld_NeuCodeNr);
  // The highest number itself is allowed. An empty field counts as 0 and passes this test; it is
  // left to CheckEingabe.
  if (fld_NeuCodeNr->Value().value_or(0) > EmitMaxCodeNr)
    MarkDlgFehler(fld_NeuCodeNr, MLText("Max. erlaubte Codenummer:") + " " + std::to_string(EmitMaxCodeNr));
  CheckDlgFehler();
}

void TEmitSetEcuDlgForm::btn_CodeNrSetClick() {
  RunWartung(TWartung::CodeNrSetzen, [this](TDateTime& APCZeit) {
    ShowStatusText(MLText("Setze Codenummer ..."));
    if (!ChipTreiber->SetEmitagCodeNr(NeuCodeNr())) {
      ShowFehlerMsg(this, "Codenummer konnte nicht gesetzt werden");
      ShowStatusText("");
      // FinishWartung is then left out: the fields keep their earlier values and the owner gets no
      // message.
      return false;
    }
    APCZeit = LeseEinstellungen();
    return true;
  });
}

void TEmitSetEcuDlgForm::ShowSampleStatus() {
  // Only fills the display, from a made-up unit and the present time; the driver is not asked.
  ShowDisplay(ECUSampleDisplay(Now()));
  ShowStatusText("");
}

// Ctrl+Alt with the right button on the lamp shows the sample unit.
bool TEmitSetEcuDlgForm::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == CSLed && AEvent->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(AEvent);
    // The modifiers have to match exactly, so holding Shift as well does nothing.
    if (mouse->button() == Qt::RightButton && mouse->modifiers() == (Qt::ControlModifier | Qt::AltModifier))
      RunGuarded([this] { ShowSampleStatus(); });
  }
  // The event goes on in any case, so the lamp still gets its ordinary clicks.
  return TEmitSetDlgForm::eventFilter(AWatched, AEvent);
}
