#include "punch/ui/OnlineClientBaseForm.h"

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

#include "controls/FormParts.h"
#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWEditVariants.h"
#include "controls/GWFileDlg.h"
#include "controls/GWImageContainer.h"
#include "controls/GWMenus.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "controls/QuietSteps.h"
#include "datasets/dataset/VersoTable.h"
#include "foundation/AllgemeinDesktop.h"
#include "foundation/AllgemeinLists.h"
#include "foundation/AllgemeinNetwork.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtDispatcher.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/AppService.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Win1252.h"
#include "platform/serial/SerialPort.h"
#include "punch/ChipDaten.h"
#include "punch/OnlineStempel.h"
#include "punch/TableHelpers.h"
#include "punch/ui/PunchResendDlg.h"
#include "reports/ui/GWReportGrid.h"
#include "reports/GWReportWriter.h"

using formparts::Item;
using formparts::OnClick;
using formparts::Named;
using formparts::Quietly;

namespace {

constexpr int kLogLinesLimit = 50000;
constexpr const char* kNoReceiver = "Bitte definieren Sie den Empfaenger fuer den Transfer!";
constexpr const char* kCloseQuestion = "Wollen Sie wirklich den Online-Monitor schliessen?";
constexpr const char* kLogNotOpened = "Die Log-Datei kann nicht geoeffnet werden:";
constexpr const char* kLogNotOpenedHelp = "Beheben Sie die Ursache (siehe Fehlermeldung) und druecken Sie F5.";
constexpr const char* kNoReceiverConnected = "Kein Empfaenger verbunden";

// Field ids of the running log's punch row.
constexpr int kFieldZeit = 23;
constexpr int kFieldOpTyp = 135;
constexpr int kFieldCodeNr = 72;
constexpr int kFieldEmpfang = 76;
constexpr int kFieldChipNr = 25;
constexpr int kFieldText = 0;

std::string TimeOfDayText() { return FormatDateTime(FormatSettings.ShortTimeFormat, Time()); }

bool SameText(const std::string& A, const std::string& B) { return AnsiSameText(A, B); }

bool Contains(const std::vector<std::string>& AList, const std::string& AName) {
  return std::any_of(AList.begin(), AList.end(), [&](const std::string& e) { return SameText(e, AName); });
}



// A receiver's port, 1 to 65535; none for any other text.
std::optional<std::uint16_t> PortOfText(const QString& AText) {
  bool isNumber = false;
  const int port = AText.trimmed().toInt(&isNumber);
  if (!isNumber || port < 1 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// The port field refuses a number that is no port, and an empty field, as
// it refuses any other text that is no number: with its bubble, keeping the
// focus.
class TPortEdit : public TGWIntegerEdit {
public:
  using TGWIntegerEdit::TGWIntegerEdit;

protected:
  bool CheckText() override { return TGWIntegerEdit::CheckText() && PortOfText(text()).has_value(); }
  bool AllowsEmpty() const override { return false; }
};

}  // namespace

TOLReDovOnlineClientBaseForm::TOLReDovOnlineClientBaseForm(QWidget* AOwner) : TBaseReportForm(AOwner) {}

TOLReDovOnlineClientBaseForm::~TOLReDovOnlineClientBaseForm() {
  FDropDownPause.reset();
  Transfer.reset();
}

// ---- Components ------------------------------------------------------------------

void TOLReDovOnlineClientBaseForm::BuildForm() {
  TBaseReportForm::BuildForm();
  setObjectName("OLReDovOnlineClientBaseForm");
  Dispatcher = std::make_unique<TQtMainThreadDispatcher>();
  ComPort = std::make_unique<TSerialPort>(Dispatcher.get());
  ComPort->SetDataBits(8);
  ComPort->SetParity(prNone);
  ComPort->SetStopBits(sbOneStopBit);
  PunchLogDB = std::make_unique<TVersoTable>(nullptr);
  PunchLogDB->SetTableName("PunchLog");
  ExtPunchlogDB = std::make_unique<TVersoTable>(nullptr);
  ExtPunchlogDB->SetTableName("PunchLog");
  SpKatDB = std::make_unique<TVersoTable>(nullptr);
  SpKatDB->SetTableName("SpKat1");
  Transfer = std::make_unique<TPunchTransfer>(*PunchLogDB, *this);
  BuildCounters();
  BuildLogMenu();
  BuildServerGroup();
  CSLed = Named<TGWCSLed>(ReportStatusLine, "CSLed");
  CSLed->hide();
  CSLed->setEnabled(false);
  for (QWidget* hidden : std::initializer_list<QWidget*>{
           miLabel, miLabelPdf, miExport, miResetLabelToDefault, miDeleteLabelLayout, miAddLabelLayout,
           miLabelLayout, mpLabelLayout, spAuswahl, miAuswahlGridLayout, gb_NameLayout, fld_ShowLeftSlider,
           fld_ShowBottomSlider, gb_Settings}) {
    hidden->hide();
    hidden->setEnabled(false);
  }
  ConnectOwnHandlers();
}

void TOLReDovOnlineClientBaseForm::BuildCounters() {
  TopPanel->show();
  TopPanel->resize(TopPanel->width(), 31);
  auto counter = [this](const char* AName, const char* AHint, int ALeft) {
    auto* edit = formparts::ReadOnlyField<TGWIntegerEdit>(TopPanel, AName, AHint, ALeft, 80);
    edit->SetValue(0);
    return edit;
  };
  fld_Punches = counter("fld_Punches", "Anzahl Stempel in der Log-Datei", 4);
  fld_Nottransferred = counter("fld_Nottransferred", "Anzahl nicht gesendete Stempel", 88);
}

void TOLReDovOnlineClientBaseForm::BuildLogMenu() {
  miPunchLogDB = Item(mnReportMenue, "miPunchLogDB", "Log-Datei", "", 180);
  const formparts::TSubMenuParts parts = formparts::GroupSubMenu(this, miPunchLogDB, "LogDatei", "Log-Datei", 260, 130);
  smLogDatei = parts.Menu;
  smpLogDatei = parts.Panel;
  smbLogDatei = parts.Group;
  miPunchLogDBClear = Item(smbLogDatei, "miPunchLogDBClear", "Loeschen", "Log-Datei loeschen", 180);
  miPunchLogDBClear->move(4, 26);
  sep_LogDatei = Named<TGWMenuSeparator>(smbLogDatei, "sep_LogDatei");
  sep_LogDatei->setGeometry(4, 56, 240, 4);
  miPunchLogDBSend = Item(smbLogDatei, "miPunchLogDBSend", "Erneut senden", "Log-Datei erneut senden", 180);
  miPunchLogDBSend->move(4, 60);
  miPunchLogDBSendExt = Item(smbLogDatei, "miPunchLogDBSendExt", "Erneut senden (andere Log-Datei)",
                             "Andere Log-Datei senden", 180);
  miPunchLogDBSendExt->setGeometry(4, 90, 240, 29);
  formparts::FinishSubMenu(smLogDatei);
}

void TOLReDovOnlineClientBaseForm::BuildServerGroup() {
  gb_Server = formparts::SettingsGroup(tbReportLeft, "gb_Server", "Transfer (Online-Server)", 178);
  mpServerBtns = Named<TGWMenuPanel>(gb_Server, "mpServerBtns");
  mpServerBtns->setGeometry(4, 26, 180, 29);
  auto button = [this](const char* AName, const char* AHint, int ALeft, TMenuMainPicture APicture) {
    auto* b = Named<TGWButton>(mpServerBtns, AName);
    b->setToolTip(QString::fromLatin1(AHint));
    b->setGeometry(ALeft, 0, 29, 29);
    b->SetImages(GWImageModul().List("imlMenuMain"));
    b->SetImageIndex(APicture);
    return b;
  };
  btn_UpdateServerListe = button("btn_UpdateServerListe", "Serverliste aktualisieren", 0, mmRefresh);
  btn_Connect = button("btn_Connect", "Manuell verbinden zum Server", 32, mmConnect);
  btn_DisConnect = button("btn_DisConnect", "Verbindung manuell abbrechen", 64, mmDisconnect);
  fld_Servername = Named<TGWCombobox>(gb_Server, "fld_Servername");
  fld_Servername->setEditable(true);
  fld_Servername->setInsertPolicy(QComboBox::NoInsert);
  fld_Servername->setToolTip("Empfaenger auswaehlen");
  fld_Servername->setGeometry(4, 58, 180, 23);
  BuildServerStatus();
  GWLabel3 = Named<TGWLabel>(gb_Server, "GWLabel3");
  GWLabel3->SetCaption("Winsock-Port");
  GWLabel3->setGeometry(4, 146, 90, 23);
  fld_Port = Named<TPortEdit>(gb_Server, "fld_Port");
  fld_Port->setGeometry(100, 146, 84, 23);
  fld_Port->SetValue(std::nullopt);
}

// The status names the receiver's whole address: which receiver the
// connection is about is what the operator checks. A receiver's name is
// often longer than the field is wide, so the field breaks its text into
// as many as three lines, inside a name too.
void TOLReDovOnlineClientBaseForm::BuildServerStatus() {
  fld_ServerStatus = Named<TGWMemo>(gb_Server, "fld_ServerStatus");
  fld_ServerStatus->setReadOnly(true);
  fld_ServerStatus->setToolTip("Status der Transfer-Verbindung");
  fld_ServerStatus->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  fld_ServerStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fld_ServerStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fld_ServerStatus->document()->setDocumentMargin(1);
  QPalette palette = fld_ServerStatus->palette();
  palette.setColor(QPalette::Base, Qt::white);
  fld_ServerStatus->setPalette(palette);
  fld_ServerStatus->setGeometry(4, 86, 180, 51);
}

void TOLReDovOnlineClientBaseForm::ConnectOwnHandlers() {
  OnClick(btn_UpdateServerListe, this, &TOLReDovOnlineClientBaseForm::btn_UpdateServerListeClick);
  OnClick(btn_Connect, this, &TOLReDovOnlineClientBaseForm::btn_ConnectClick);
  OnClick(btn_DisConnect, this, &TOLReDovOnlineClientBaseForm::btn_DisConnectClick);
  OnClick(miPunchLogDBClear, this, &TOLReDovOnlineClientBaseForm::miPunchLogDBClearClick);
  OnClick(miPunchLogDBSend, this, &TOLReDovOnlineClientBaseForm::miPunchLogDBSendClick);
  OnClick(miPunchLogDBSendExt, this, &TOLReDovOnlineClientBaseForm::miPunchLogDBSendExtClick);
  connect(fld_Servername, &QComboBox::currentTextChanged, this, Guarded([this] {
            if (!Creating) fld_ServernameChange();
          }));
  formparts::WatchDropDown(fld_Servername, [this] { fld_ServernameDropDown(); }, [this] { fld_ServernameCloseUp(); });
}

// ---- Steps -----------------------------------------------------------------------

void TOLReDovOnlineClientBaseForm::InitReportForm() {
  TBaseReportForm::InitReportForm();
  IsInit = true;
  OnlineStempelSize = 36;
  InitIsStelvar();
}

// The delivery timer exists from the start, since punches may be sent
// before the window is shown; like the retry timer it runs only while the
// road waits for something, so an idle window is never woken.
void TOLReDovOnlineClientBaseForm::AfterCreate() {
  TBaseReportForm::AfterCreate();
  FDeliveryTimer = new QTimer(this);
  FDeliveryTimer->setObjectName("DeliveryTimer");
  FDeliveryTimer->setInterval(TPunchTransfer::DeliveryCheckIntervalMs);
  connect(FDeliveryTimer, &QTimer::timeout, this, [this] {
    Quietly([this] { CheckDelivery(); });
    RoadWorkChanged();
  });
  spReportLeft->SetOpened(true);
  IsAppendingReport = true;
  IsWorkReport = true;
  ReportWriter->IsLogWindow = true;
  ReportWriter->LogLinesLimit = kLogLinesLimit;
  ReportWriter->AllowHTML = true;
  if (IsStelvar) {
    FileDlg.reset();
  } else {
    FileDlg = CreateForm<TGWFileForm>(this, false);
    FileDlg->setWindowTitle(ToQString(MLText("Datei auswaehlen")));
  }
  // No competition exists in this program, so none names the Emit system.
  IsEmit = false;
}

void TOLReDovOnlineClientBaseForm::ReadSettings() {
  TBaseReportForm::ReadSettings();
  ReadServerSettings();
}

void TOLReDovOnlineClientBaseForm::WriteSettings() {
  TBaseReportForm::WriteSettings();
  WriteServerSettings();
}

void TOLReDovOnlineClientBaseForm::ReadServerSettings() {
  TIniFile ini(GetReportIniDateiName());
  ShowStoredPort(ini.ReadString("Server", "Port", std::to_string(OnlineServerDefaultPort)));
  ClearServerList();
  TStringList stored(false);
  ReadIniList(ini, "ServerList", stored);
  std::vector<std::string> entries;
  for (int i = 0; i < stored.Count(); ++i)
    if (!stored[i].empty()) entries.push_back(stored[i]);
  FillServerCombo(std::move(entries), ini.ReadString("Server", "Name", ""));
  // Punches go to the stored receiver from the start, without a test first;
  // a stored port that is no port is refused by the start's test.
  if (const std::optional<std::uint16_t> port = ServerPort()) Transfer->SetServer(aktServername, *port);
}

// The port as stored, also one that is no port, a blank one included: the
// field refuses it with its bubble when it is used, rather than putting the
// default in its place. Only a file without the key gives the default.
void TOLReDovOnlineClientBaseForm::ShowStoredPort(const std::string& AStored) {
  const QString stored = ToQString(AStored).trimmed();
  bool isNumber = false;
  const int number = stored.toInt(&isNumber);
  if (isNumber)
    fld_Port->SetValue(number);
  else
    fld_Port->setText(stored);
  if (!ServerPort())
    LogWarning("TOLReDovOnlineClientBaseForm",
               "Gespeicherter Port ist kein Port: " + (stored.isEmpty() ? std::string("(leer)") : AStored));
}

void TOLReDovOnlineClientBaseForm::WriteServerSettings() {
  TIniFile ini(GetReportIniDateiName());
  ini.WriteString("Server", "Name", ReceiverToSave());
  TStringList list(false);
  for (int i = 1; i < fld_Servername->count(); ++i) list.Add(FromQString(fld_Servername->itemText(i)));
  WriteIniList(ini, "ServerList", list);
  if (const std::optional<std::uint16_t> port = PortToSave()) ini.WriteInteger("Server", "Port", *port);
}

// A text in the port field that is no port was never used: the port in use,
// which the status names, is kept instead; without one the stored port stays.
std::optional<std::uint16_t> TOLReDovOnlineClientBaseForm::PortToSave() const {
  if (const std::optional<std::uint16_t> port = ServerPort()) return port;
  const std::string typed = FromQString(fld_Port->text());
  if (Transfer->TCPClient.Host.empty()) {
    LogWarning("TOLReDovOnlineClientBaseForm", "Port nicht gespeichert, kein Port: " + typed);
    return std::nullopt;
  }
  LogWarning("TOLReDovOnlineClientBaseForm", "Port nicht gespeichert, kein Port: " + typed +
                                                 "; gespeichert wird der benutzte Port " +
                                                 std::to_string(Transfer->TCPClient.Port));
  return Transfer->TCPClient.Port;
}

// The punches go to the receiver in use, and so it is what the next start
// must find: a name the field shows but that was never connected with
// (typed, or chosen from the list) was never used. With none in use, the
// field's choice is kept.
std::string TOLReDovOnlineClientBaseForm::ReceiverToSave() const {
  const std::string shown = ChosenServer();
  const std::string& inUse = Transfer->TCPClient.Host;
  if (inUse.empty() || SameText(inUse, shown)) return shown;
  LogWarning("TOLReDovOnlineClientBaseForm", "Empfaenger nicht gespeichert, nicht benutzt: " +
                                                 (shown.empty() ? std::string("(keiner)") : shown) +
                                                 "; gespeichert wird der benutzte Empfaenger " + inUse);
  return inUse;
}

std::string TOLReDovOnlineClientBaseForm::ChosenServer() const {
  const QString text = fld_Servername->currentText();
  const bool placeholder = fld_Servername->currentIndex() == 0 && text == fld_Servername->itemText(0);
  return placeholder ? std::string() : FromQString(text);
}

// The port shown is the one meant, also while it is being typed or was
// just taken back by Escape: the field's value follows its text only when
// the field is left. An emptied field names no port.
std::optional<std::uint16_t> TOLReDovOnlineClientBaseForm::ServerPort() const {
  return PortOfText(fld_Port->text());
}

void TOLReDovOnlineClientBaseForm::AfterShow() {
  TBaseReportForm::AfterShow();
  UpdateZeitSettings();
  fld_Servername->update();
  OrgStatusHint = FromQString(fld_ServerStatus->toolTip());
  for (TGWCustomEdit* edit : std::initializer_list<TGWCustomEdit*>{fld_Punches, fld_Nottransferred})
    edit->SetReadOnlyOptionsWhite();
}

void TOLReDovOnlineClientBaseForm::AfterVisible() {
  TBaseReportForm::AfterVisible();
  ReportWriter->BeginUpdate();
  ReportWriter->WriteLog(" ", false, -1);
  ProcessMessages();
  aktExtLogDateiname = IncludeTrailingPathDelimiter(PunchLogDB->DatabaseName()) + PunchLogDB->TableName();
  Transfer->HoldFileName = aktExtLogDateiname + ".held";
  Quietly([this] { Transfer->TakeInHeldPunches(); });
  InitChipStatus();
  IsInit = false;
  FRetryTimer = new QTimer(this);
  FRetryTimer->setObjectName("RetryTimer");
  FRetryTimer->setInterval(TPunchTransfer::RetryIntervalMs);
  connect(FRetryTimer, &QTimer::timeout, this, [this] {
    Quietly([this] { RetryUnsentPunches(); });
    RoadWorkChanged();
  });
  RoadWorkChanged();
}

namespace {

void RunWhile(QTimer* ATimer, bool ANeeded) {
  if (!ATimer || ATimer->isActive() == ANeeded) return;
  if (ANeeded) ATimer->start();
  else ATimer->stop();
}

}  // namespace

void TOLReDovOnlineClientBaseForm::RoadWorkChanged() {
  if (!Transfer || FRoadStopped) return;
  RunWhile(FDeliveryTimer, Transfer->DeliveryPending() || Transfer->ConnectUnderWay());
  RunWhile(FRetryTimer, Transfer->RetryDue());
  WatchPeer(Transfer->WatchedHandle(), Transfer->WatchedConnection());
}

// The receiver's end of a connection makes its socket readable; no timer
// has to look for it. Each connection gets a watch of its own: a new one
// may have the number of a socket closed meanwhile, whose watch the event
// loop has found invalid and disabled.
void TOLReDovOnlineClientBaseForm::WatchPeer(int AHandle, std::uint64_t AConnection) {
  if (FPeerWatch && FPeerWatch->socket() == AHandle && FPeerWatchConnection == AConnection) return;
  // The old watch may be the one whose signal runs now: it stops watching
  // at once and goes once the signal has returned.
  if (FPeerWatch) {
    FPeerWatch->setEnabled(false);
    FPeerWatch->deleteLater();
  }
  FPeerWatch = nullptr;
  FPeerWatchConnection = AConnection;
  if (AHandle < 0) return;
  FPeerWatch = new QSocketNotifier(AHandle, QSocketNotifier::Read, this);
  connect(FPeerWatch, &QSocketNotifier::activated, this, [this] { PeerStirred(); });
}

void TOLReDovOnlineClientBaseForm::ConnectionClosing(int AHandle) {
  if (FPeerWatch && FPeerWatch->socket() == AHandle) WatchPeer(-1, 0);
}

// A socket that stays readable after the check (a check put off while the
// station reads, or bytes the receiver sent) is looked at again on the
// delivery timer's next tick instead of waking the window at once.
void TOLReDovOnlineClientBaseForm::PeerStirred() {
  FPeerWatch->setEnabled(false);
  Quietly([this] { CheckDelivery(); });
  RoadWorkChanged();
  QSocketNotifier* const watch = FPeerWatch;
  if (watch && !watch->isEnabled())
    QTimer::singleShot(TPunchTransfer::DeliveryCheckIntervalMs, watch, [this, watch] {
      if (watch == FPeerWatch) watch->setEnabled(true);
    });
}

void TOLReDovOnlineClientBaseForm::TestReceiverAtStart() {
  Quietly([this] { btn_ConnectClick(); });
  Quietly([this] { Transfer->ShowDueBoxes(); });
}

void TOLReDovOnlineClientBaseForm::RetryUnsentPunches() {
  if (Transfer->RetryDue()) Transfer->RetryUnsent();
}

void TOLReDovOnlineClientBaseForm::CheckDelivery() { Transfer->CheckDelivery(); }

// The status field and the receiver combo reach the group's right edge; the
// port field ends where the combo ends.
void TOLReDovOnlineClientBaseForm::ArrangeControls() {
  TBaseReportForm::ArrangeControls();
  const int right = gb_Server->width() - 6;
  for (QWidget* w : std::initializer_list<QWidget*>{fld_ServerStatus, fld_Servername})
    w->resize(std::max(right - w->x(), 40), w->height());
  const int portRight = fld_Servername->x() + fld_Servername->width();
  fld_Port->resize(std::max(portRight - fld_Port->x(), 40), fld_Port->height());
}

void TOLReDovOnlineClientBaseForm::EnableForm(bool Enable) {
  TBaseReportForm::EnableForm(Enable);
  fld_Etappe->setEnabled(false);
}

// The running log shows only what happened since the start: nothing is
// read back from the punch log.
void TOLReDovOnlineClientBaseForm::BuildReport() {
  UpdateListTitel();
  BeforeCalcSizes();
  UpdateReportSizes(false);
  if (IsInit) {
    ReportWriter->ClearReport();
    IsInit = false;
  } else {
    ReportWriter->RefreshReport();
  }
}

void TOLReDovOnlineClientBaseForm::ReloadReport() {
  if (!Creating) CloseTables();
  {
    TScopeFail tell([this] { ShowLogNotOpened(); }, "TOLReDovOnlineClientBaseForm::ReloadReport");
    OpenTables();
  }
  BuildReport();
  Transfer->CountPunchLog();
}

// The box has said why; the grid keeps saying it in place of its "busy"
// placeholder, which would otherwise stay for good.
void TOLReDovOnlineClientBaseForm::ShowLogNotOpened() {
  const std::string log = IncludeTrailingPathDelimiter(PunchLogDB->DatabaseName()) + PunchLogDB->TableName();
  QLabel* text = ReportGrid->TextLabel();
  QFont font = text->font();
  font.setItalic(false);
  text->setFont(font);
  text->setStyleSheet("color: #C00000");
  ReportGrid->setProperty("PlaceholderBusy", QVariant());
  ReportGrid->SetCaption(ToQString(MLText(kLogNotOpened) + "\n" + log + "\n\n" + MLText(kLogNotOpenedHelp)));
}

void TOLReDovOnlineClientBaseForm::CanCloseForm(QObject* ASender, bool& CanClose) {
  TBaseReportForm::CanCloseForm(ASender, CanClose);
  if (!CanClose) return;
  Quietly([this] { ProcessPunchList(); });
  if (IsStelvar) return;
  MessageService().Beep();
  CanClose = AskJaNeinDefNein(this, FormCaption, kCloseQuestion);
}

// The connection ends in order before the log closes, so that the rows the
// receiver read are stored sent and the next start offers only the others.
void TOLReDovOnlineClientBaseForm::CloseForm() {
  FRoadStopped = true;
  if (FRetryTimer) FRetryTimer->stop();
  if (FDeliveryTimer) FDeliveryTimer->stop();
  WatchPeer(-1, 0);
  Quietly([this] { Transfer->CloseInOrder(); });
  CloseTables();
  TBaseReportForm::CloseForm();
}

void TOLReDovOnlineClientBaseForm::DestroyForm() {
  ChipTeilnRpt.reset();
  TBaseReportForm::DestroyForm();
}

// A competition would link the special-controls table to its folder; this
// program opens none.
void TOLReDovOnlineClientBaseForm::LinkReportTables() {}

void TOLReDovOnlineClientBaseForm::OpenTables() {
  SpKatDB->SetTableName("SpKat" + strEt);
  SpKatDB->SetFilterText("(KatNr<=0)");
  SpKatDB->SetFiltered(true);
  OpenTableChecked(*SpKatDB);
  OpenTableChecked(*PunchLogDB);
}

void TOLReDovOnlineClientBaseForm::CloseTables() {
  CloseTableChecked(*PunchLogDB);
  CloseTableChecked(*SpKatDB);
}

// ---- Status and receivers --------------------------------------------------------

void TOLReDovOnlineClientBaseForm::ShowStatusText(const std::string& AText) {
  if (AText.empty()) {
    ShowGeaendertText("");
    ShowStatusHint("");
    return;
  }
  ShowGeaendertText(TimeOfDayText());
  ShowStatusHint(MLText(AText));
}

void TOLReDovOnlineClientBaseForm::ClearServerList() {
  const QSignalBlocker quiet(fld_Servername);
  fld_Servername->clear();
  fld_Servername->addItem(ToQString(MLText(ServerPlaceholder)));
  aktServername.clear();
  fld_Servername->setCurrentIndex(0);
}

void TOLReDovOnlineClientBaseForm::FillServerCombo(std::vector<std::string> AEntries, const std::string& ASelect) {
  if (!ASelect.empty() && !Contains(AEntries, ASelect)) AEntries.push_back(ASelect);
  const QSignalBlocker quiet(fld_Servername);
  for (const std::string& entry : AEntries) fld_Servername->addItem(ToQString(entry));
  aktServername = ASelect;
  int index = 0;
  if (!ASelect.empty())
    for (int i = 1; i < fld_Servername->count(); ++i)
      if (SameText(FromQString(fld_Servername->itemText(i)), ASelect)) index = i;
  fld_Servername->setCurrentIndex(index);
}

std::vector<std::string> TOLReDovOnlineClientBaseForm::EnumNetworkServers() {
  try {
    return ServerLister ? ServerLister() : std::vector<std::string>();
  } catch (const std::exception&) {
    // A receiver can still be typed in by name.
    LogCaught(TLogLevel::Warning, "TOLReDovOnlineClientBaseForm::EnumNetworkServers", "Serverliste nicht ermittelt");
    return {};
  }
}

void TOLReDovOnlineClientBaseForm::UpdateServerList() {
  std::vector<std::string> found;
  if (IsInternetConnected()) found = EnumNetworkServers();
  std::vector<std::string> entries;
  for (std::string name : found) {
    name.erase(std::remove(name.begin(), name.end(), '\\'), name.end());
    if (!name.empty()) entries.push_back(name);
  }
  const std::string remembered = aktServername;
  ClearServerList();
  FillServerCombo(std::move(entries), remembered);
}

void TOLReDovOnlineClientBaseForm::ShowConnectionStatus(bool Connected, bool NotFound, const std::string& Host) {
  const std::string address = Host.empty() ? Host : Host + ":" + std::to_string(Transfer->TCPClient.Port);
  FConnectionStatus = TConnectionStatus{TimeOfDayText(), Connected, NotFound, address};
  PutConnectionStatus(*FConnectionStatus);
  // The events pumped below must not meet a watch of a socket closed since.
  if (!FRoadStopped) WatchPeer(Transfer->WatchedHandle(), Transfer->WatchedConnection());
  ProcessMessages();
}

// Without an address no receiver was set for the transfer (none stored, or
// one typed but not yet connected): no connection was there to break.
void TOLReDovOnlineClientBaseForm::PutConnectionStatus(const TConnectionStatus& AStatus) {
  std::string text = AStatus.Time + " ";
  if (!AStatus.Connected && AStatus.Address.empty())
    text += MLText(kNoReceiverConnected);
  else if (AStatus.Connected)
    text += MLText("Verbindung aktiv") + " " + AStatus.Address;
  else if (AStatus.NotFound)
    text += AStatus.Address + ": " + MLText("Empfaenger/Port nicht gefunden.");
  else
    text += MLText("Verbindung unterbrochen") + " " + AStatus.Address;
  QPalette palette = fld_ServerStatus->palette();
  palette.setColor(QPalette::Text, ToQColor(AStatus.Connected ? ConnectedColor : DisconnectedColor));
  fld_ServerStatus->setPalette(palette);
  fld_ServerStatus->setPlainText(ToQString(text));
  fld_ServerStatus->setToolTip(ToQString(text.empty() ? OrgStatusHint : text));
  fld_ServerStatus->update();
}

// The window composes these texts itself, so the translator's walk over the
// controls does not reach them.
void TOLReDovOnlineClientBaseForm::TranslateTexts() {
  TBaseReportForm::TranslateTexts();
  if (!fld_Servername || !fld_ServerStatus) return;
  RetranslateServerPlaceholder();
  if (FConnectionStatus) PutConnectionStatus(*FConnectionStatus);
}

// The shown placeholder, in whichever language the walk left it, becomes
// the new language's; a receiver typed in stays.
void TOLReDovOnlineClientBaseForm::RetranslateServerPlaceholder() {
  if (fld_Servername->count() == 0) return;
  const QString placeholder = ToQString(MLText(ServerPlaceholder));
  const QString shown = fld_Servername->currentText();
  const bool showsPlaceholder =
      fld_Servername->currentIndex() == 0 &&
      (shown == fld_Servername->itemText(0) || shown == placeholder || shown == ToQString(ServerPlaceholder));
  const QSignalBlocker quiet(fld_Servername);
  fld_Servername->setItemText(0, placeholder);
  if (showsPlaceholder) fld_Servername->setEditText(placeholder);
}

// ---- Handlers --------------------------------------------------------------------

void TOLReDovOnlineClientBaseForm::btn_UpdateServerListeClick() {
  SetHourglassCursor();
  struct TEnd {
    ~TEnd() { Quietly([] { SetDefaultCursor(); }); }
  } end;
  UpdateServerList();
  fld_Servername->showPopup();
}

void TOLReDovOnlineClientBaseForm::btn_ConnectClick() {
  const std::string host = ChosenServer();
  if (host.empty()) {
    {
      const TSendPause pause(*Transfer);
      ShowFehlerMsg(this, kNoReceiver);
    }
    Transfer->ProcessWaitingPunches();
    return;
  }
  const std::optional<std::uint16_t> port = ServerPort();
  if (!port) {
    // The field's own check refuses the text with its bubble.
    fld_Port->ValidateExit();
    return;
  }
  // The field shows the port connected to, and it stays: Escape no longer
  // takes back the edit that was connected with.
  fld_Port->SetValue(*port);
  fld_Port->KeepChanges();
  Transfer->ConnectToServer(host, *port);
}

void TOLReDovOnlineClientBaseForm::btn_DisConnectClick() { Transfer->DisconnectFromServer(); }

void TOLReDovOnlineClientBaseForm::fld_ServernameChange() {
  aktServername = FromQString(fld_Servername->currentText());
  if (FDropDownPause) fld_ServernameCloseUp();
}

void TOLReDovOnlineClientBaseForm::fld_ServernameDropDown() {
  if (!FDropDownPause) FDropDownPause = std::make_unique<TSendPause>(*Transfer);
}

void TOLReDovOnlineClientBaseForm::fld_ServernameCloseUp() {
  if (!FDropDownPause) return;
  FDropDownPause.reset();
  Transfer->ProcessWaitingPunches();
}

void TOLReDovOnlineClientBaseForm::miPunchLogDBClearClick() { Transfer->ClearPunchLog(); }

void TOLReDovOnlineClientBaseForm::miPunchLogDBSendClick() { Transfer->ResendPunchLog(false); }

void TOLReDovOnlineClientBaseForm::miPunchLogDBSendExtClick() {
  if (!FileDlg) return;
  std::string fileName = aktExtLogDateiname;
  if (!FileDlg->SelectFile(fileName, ".DAT", false)) return;
  // The file sent last may still be open, awaiting the proof of its rows.
  Transfer->CloseOtherPunchLog();
  ExtPunchlogDB->SetDatabaseName(ExtractFilePath(fileName));
  ExtPunchlogDB->SetTableName(ExtractFileName(fileName));
  Transfer->ResendOtherPunchLog(*ExtPunchlogDB);
}

// ---- The running log -------------------------------------------------------------

void TOLReDovOnlineClientBaseForm::ShowCounters(std::int32_t AnzPunches, std::int32_t AnzNotTransferred) {
  fld_Punches->SetValue(AnzPunches);
  fld_Nottransferred->SetValue(AnzNotTransferred);
}

void TOLReDovOnlineClientBaseForm::ClearCounters() {
  fld_Punches->SetValue(0);
  fld_Nottransferred->SetValue(0);
}

void TOLReDovOnlineClientBaseForm::WritePunchLogLine(const TPunchLogLine& ALine) {
  TWKZeit zeit;
  zeit.Init(ChipTeilnRpt ? ChipTeilnRpt->GetWKZeitsc6(ALine.CodeTag, ALine.CodeZeit) : ALine.CodeZeit,
            fld_ZeitFormat->WKZeitFormat(), 0, true);
  zeit.ShowSIErrText = true;
  std::string row = ReportWriter->InitRptZeile(1);
  auto column = [&](int AFeldId, const std::string& AText) { ReportWriter->WriteRptColumn(1, row, AText, AFeldId, 0); };
  column(kFieldZeit, zeit.RptText());
  column(kFieldOpTyp, OpTypText(ALine.opTyp));
  column(kFieldCodeNr, std::to_string(ALine.CodeNr));
  column(kFieldEmpfang, TimeOfDayText());
  column(kFieldChipNr, ALine.ChipNr > 0 ? std::to_string(ALine.ChipNr) : std::string());
  if (!ALine.ErrorText.empty()) column(kFieldText, "*** " + MLText(ALine.ErrorText));
  ReportWriter->WriteLogFormat(row, true, -1);
}

void TOLReDovOnlineClientBaseForm::WriteErrorLogLine(const std::string& AText) {
  ReportWriter->WriteLog(TimeOfDayText() + "  *** " + AText, true, -1);
}

bool TOLReDovOnlineClientBaseForm::ShowPunchResendDialog(TPunchResendChoice& AChoice) {
  return ::ShowPunchResendDialog(this, AChoice);
}
