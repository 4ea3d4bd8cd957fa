/*
 * Lets the user confirm server and login, then moves a list of files to or from an FTP host while
 * showing progress. The server dialog fills its fields from the target or the last used values and
 * on saving writes both. The box's TransferAll connects, enters the host folder, takes the files
 * one by one and disconnects through a scope guard. The client's callbacks run the event loop in
 * the middle of a call, so Cancel can arrive there; FInFtpCall and FDisconnectPending then put off
 * the disconnect until the call has returned.
 */
#include "reports/ui/GWWebUpload.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include <filesystem>

#include "controls/GWButtons.h"
#include "controls/GWControlsBase.h"
#include "controls/GWEditControls.h"
#include "controls/GWEditVariants.h"
#include "controls/GWStatusControls.h"
#include "foundation/AllgemeinDesktop.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/ftp/FtpClient.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/Exceptions.h"
#include "reports/WebServer.h"
#include "reports/ui/OutputDlgParts.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/ScopeGuard.h"

namespace {

constexpr int kHelpContext = 10150;
constexpr long kReadTimeoutMs = 6000;

TGWTextEdit* PlaceEdit(QWidget* AParent, const char* AName, const char* ACaption, int ATop) {
  outdlg::PlaceLabel(AParent, "", ACaption, 12, ATop);
  return outdlg::Place<TGWTextEdit>(AParent, AName, 130, ATop, 300, 21);
}

// The target's value, or the last one used when the target has none.
QString OrLast(const std::string& AValue, const std::string& ALast) {
  return ToQString(AValue.empty() ? ALast : AValue);
}

// Gives the last part of a path, the name a file has on the host: "out/list.txt" becomes
// "list.txt".
std::string NameWithoutFolder(const std::string& APath) {
  return std::filesystem::path(APath).filename().string();
}

// Paints at once and then handles waiting events. A click on Cancel can run inside this call, so
// IsAborted and the connection may have changed when it returns.
void Refresh(QWidget* AWidget) {
  AWidget->repaint();
  QApplication::processEvents();
}

}  // namespace

// ---- Server dialog -----------------------------------------------------------------------

TGWWebServerDefForm::TGWWebServerDefForm(QWidget* AOwner, TWebServer* AWebserver, const TStringList* AUploadListe)
    : TBaseDlgForm(AOwner), WebServer(AWebserver), UpLoadListe(AUploadListe) {
  setObjectName("GWWebServerDefForm");
  setWindowTitle(ToQString(MLText("Dateien ins Internet hochladen")));
  HelpContext = kHelpContext;
  QWidget* client = ClientArea();
  TGWGroupbox* files = outdlg::Place<TGWGroupbox>(client, "grp_Dateien", 8, 8, 440, 120);
  files->SetCaption(ToQString(MLText("Dateien")));
  fld_UploadFiles = outdlg::Place<TGWListbox>(files, "fld_UploadFiles", 12, 24, 416, 84);
  auto* filesLayout = new QVBoxLayout(files);
  filesLayout->setContentsMargins(12, 24, 12, 12);
  filesLayout->addWidget(fld_UploadFiles);
  FServerGroup = outdlg::PlaceGroup(client, "grp_Server", "Hochladen nach", 0, 110);
  fld_ServerName = PlaceEdit(FServerGroup, "fld_ServerName", "Web Site", 24);
  fld_HostDirname = PlaceEdit(FServerGroup, "fld_HostDirname", "Verzeichnis", 52);
  fld_UseSSL = outdlg::PlaceCheck(FServerGroup, "fld_UseSSL", "Sichere Verbindung (SSL/TLS)", 130, 80);
  FLoginGroup = outdlg::PlaceGroup(client, "grp_Login", "Login-Information", 0, 86);
  fld_UserName = PlaceEdit(FLoginGroup, "fld_UserName", "Benutzername", 24);
  fld_Password = PlaceEdit(FLoginGroup, "fld_Password", "Passwort", 52);
  fld_Password->setEchoMode(QLineEdit::Password);
  fld_Password->setFixedHeight(fld_UserName->height());
  FServerGroup->setFixedHeight(110);
  FLoginGroup->setFixedHeight(86);
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(8, 8, 8, 8);
  // The file list takes all extra height through its stretch of 1; the two groups below keep their
  // fixed heights when the dialog is resized.
  layout->addWidget(files, 1);
  layout->addWidget(FServerGroup);
  layout->addWidget(FLoginGroup);
  btn_OK->setText(ToQString(MLText("Hochladen")));
  AllowResize = true;
  resize(456, 400);
}

void TGWWebServerDefForm::LoadDlg() {
  if (UpLoadListe)
    for (int i = 0; i < UpLoadListe->Count(); ++i) fld_UploadFiles->addItem(ToQString((*UpLoadListe)[i]));
  fld_ServerName->setText(OrLast(WebServer->Servername, AppCfg->LAstWebservername));
  fld_HostDirname->setText(OrLast(WebServer->HostDirname, AppCfg->LastWebHostDirname));
  fld_UserName->setText(OrLast(WebServer->Username, AppCfg->LAstWebUsername));
  // A bool cannot say that it was never set, so the password decides for both: a target without
  // one shows the last used password together with the last used SSL choice, whatever its own
  // UseSSL holds.
  const bool own = !WebServer->PAssword.empty();
  fld_Password->setText(ToQString(own ? WebServer->PAssword : AppCfg->LastWebPassword));
  fld_UseSSL->setChecked(own ? WebServer->UseSSL : AppCfg->LAstWebUseSSL);
}

void TGWWebServerDefForm::ShowDlg() {
  TBaseDlgForm::ShowDlg();
  FixRightAnchoredWidths(FServerGroup);
  FixRightAnchoredWidths(FLoginGroup);
}

void TGWWebServerDefForm::CheckDlg() {
  for (QWidget* field : {static_cast<QWidget*>(fld_ServerName), static_cast<QWidget*>(fld_HostDirname),
                         static_cast<QWidget*>(fld_UserName), static_cast<QWidget*>(fld_Password)})
    CheckEingabe(field);
  CheckDlgFehler();
}

void TGWWebServerDefForm::SaveDlg() {
  WebServer->Servername = FromQString(fld_ServerName->text());
  WebServer->HostDirname = FromQString(fld_HostDirname->text());
  WebServer->Username = FromQString(fld_UserName->text());
  WebServer->PAssword = FromQString(fld_Password->text());
  WebServer->UseSSL = fld_UseSSL->isChecked();
  // The same five values become the last used ones, which LoadDlg offers for a target that has
  // none. They are all set before the configuration is written.
  AppCfg->LAstWebservername = WebServer->Servername;
  AppCfg->LastWebHostDirname = WebServer->HostDirname;
  AppCfg->LAstWebUsername = WebServer->Username;
  AppCfg->LastWebPassword = WebServer->PAssword;
  AppCfg->LAstWebUseSSL = WebServer->UseSSL;
  AppCfg->WriteAppCfg();
}

// ---- Upload box --------------------------------------------------------------------------

TGWWebUploadBox::TGWWebUploadBox(QWidget* AOwner, TWebServer* AWebserver, bool AIsUpload,
                                 const TStringList& AUploadListe)
    : TBaseDlgForm(AOwner), Isupload(AIsUpload), WebServer(AWebserver), FFTP(std::make_unique<TFtpClient>()) {
  setObjectName("GWWebUploadBox");
  UPloadFiles.AddStrings(AUploadListe);
  const std::string caption = MLText(AIsUpload ? "Hochladen laeuft ..." : "Herunterladen laeuft ...");
  setWindowTitle(ToQString(caption));
  QWidget* client = ClientArea();
  CaptionText = outdlg::Place<TGWLabel>(client, "CaptionText", 12, 8, 400, 21);
  CaptionText->SetCaption(ToQString(caption));
  outdlg::PlaceLabel(client, "lbl_URL", "URL", 12, 34);
  fld_HostDirname = outdlg::Place<TGWLabel>(client, "fld_HostDirname", 60, 34, 352, 21);
  fld_HostDirname->SetCaption(ToQString(WebServer->Servername + WebServer->HostDirname));
  outdlg::PlaceLabel(client, "lbl_Titel", "Datei", 12, 60);
  fld_Titel = outdlg::Place<TGWLabel>(client, "fld_Titel", 60, 60, 352, 21);
  fld_Titel->SetCaption(ToQString(caption));
  pb_Status = outdlg::Place<TGWProgressbar>(client, "pb_Status", 12, 88, 400, 21);
  pb_FileStatus = outdlg::Place<TGWProgressbar>(client, "pb_FileStatus", 12, 116, 400, 21);
  btn_OK->setVisible(false);
  btn_Cancel->setText(ToQString(MLText("Abbruch")));
  // Drops every connection the button had so far, so that a click runs btn_CancelClick alone.
  disconnect(btn_Cancel, nullptr, nullptr, nullptr);
  connect(btn_Cancel, &QAbstractButton::clicked, this, [this] { btn_CancelClick(); });
  resize(430, 150 + 27 + 35);
  BindProgress();
  Refresh(this);
}

// Defined here because the header only declares TFtpClient, and unique_ptr needs the complete type
// to delete it.
TGWWebUploadBox::~TGWWebUploadBox() = default;

// Hooks the client's callbacks to the lower progress bar. They capture this, which holds because
// the box owns the client.
void TGWWebUploadBox::BindProgress() {
  FFTP->OnTransferBegin = [this](std::int64_t ASize) {
    // A size of 0 or less, or one beyond INT32_MAX, counts as unknown and gives the bar a range of
    // 10; a file of 5000 bytes gets 0 to 5000.
    const bool known = ASize > 0 && ASize <= INT32_MAX;
    pb_FileStatus->SetRange(0, known ? static_cast<int>(ASize) : 10);
    pb_FileStatus->SetPosition(0);
    Refresh(pb_FileStatus);
    WaitMs(50);
  };
  FFTP->OnProgress = [this](std::int64_t ABytes) {
    if (ABytes > 0) pb_FileStatus->SetPosition(static_cast<int>(std::min<std::int64_t>(ABytes, INT32_MAX)));
    // Events are handled before the answer is given, so a click on Cancel that is already waiting
    // turns this very answer to false.
    Refresh(pb_FileStatus);
    return !IsAborted;
  };
  FFTP->OnTransferEnd = [this] {
    Refresh(pb_FileStatus);
    WaitMs(50);
  };
}

void TGWWebUploadBox::Show() {
  setModal(false);
  show();
  Refresh(this);
}

void TGWWebUploadBox::ShowFileStatus(const std::string& AText) {
  pb_FileStatus->SetStatusText(ToQString(AText));
  Refresh(pb_FileStatus);
}

// Moves the upper bar by one, whatever AStep says; step and count only form the text, such as
// "2/5". A count of 0 leaves the text as it is.
void TGWWebUploadBox::AdvanceStatus(int AStep, int ACount) {
  pb_Status->SetPosition(pb_Status->Position() + 1);
  if (ACount > 0) pb_Status->SetStatusText(QString::number(AStep) + "/" + QString::number(ACount));
  Refresh(pb_Status);
}

namespace {

const char* ConnectMessage(int ACode) {
  switch (ACode) {
    case wucRefused: return "Zugang zum Web-Server verweigert";
    case wucNoFolder: return "Ziel-Verzeichnis nicht gefunden";
    case wucNotFound: return "Web-Server nicht gefunden";
    case wucFolderNotMade: return "Ziel-Verzeichnis konnte nicht angelegt werden";
    default: return "Verbindung ins Internet konnte nicht hergestellt werden";
  }
}

}  // namespace

void TGWWebUploadBox::UploadAll() { TransferAll(true); }

void TGWWebUploadBox::DownloadAll() { TransferAll(false); }

void TGWWebUploadBox::TransferAll(bool AUpload) {
  IsAborted = false;
  const int count = UPloadFiles.Count();
  // One step for connecting, one for each file and one for closing. With 3 files the range ends at
  // 5: the bar starts at 1, stands at 4 during the last file and reaches 5 in the guard.
  pb_Status->SetRange(0, count + 2);
  pb_Status->SetPosition(1);
  Refresh(pb_Status);
  // Set up before connecting, so the disconnect also happens when an exception leaves the method
  // halfway.
  TScopeExit finish(
      [this] {
        AdvanceStatus(0, 0);
        DoDisConnect();
      },
      "TGWWebUploadBox::TransferAll");
  const int code = DoConnect();
  if (code != wucConnected) {
    // After Cancel the box has said so already.
    if (IsAborted) Abort();
    ShowFehlerAbort(this, ConnectMessage(code));
  }
  QApplication::processEvents();
  for (int i = 0; i < count; ++i) {
    AdvanceStatus(i + 1, count);
    const bool ok = AUpload ? DoUpload(UPloadFiles[i]) : DoDownload(UPloadFiles[i]);
    // Once Cancel has closed the connection, DoUpload and DoDownload return false at once for the
    // remaining files. The loop runs through them without asking the question for each.
    if (ok || IsAborted) continue;
    const char* question = AUpload
                               ? "Die aktuelle Datei konnte nicht hochgeladen werden.\\\\nWeiter mit der naechsten Datei?"
                               : "Die aktuelle Datei konnte nicht heruntergeladen werden.\\\\nWeiter mit der naechsten Datei?";
    if (!AskJaNein(this, FromQString(windowTitle()), question)) Abort();
  }
}

// Turns the client's last failure into a result code: an answer from the server means access was
// refused, a socket failure that the server was not found. For anything else the caller's code
// stands.
int TGWWebUploadBox::ConnectCode(int ACodeOnFailure) {
  switch (FFTP->LastFailure()) {
    case TFtpFailure::ServerReply: return wucRefused;
    case TFtpFailure::Socket: return wucNotFound;
    default: return ACodeOnFailure;
  }
}

int TGWWebUploadBox::DoConnect() {
  ShowFileStatus(MLText("+++ Verbindung herstellen"));
  WaitMs(50);
  TFtpSettings settings;
  settings.Host = WebServer->Servername;
  settings.User = WebServer->Username;
  settings.Password = WebServer->PAssword;
  settings.ExplicitTls = WebServer->UseSSL;
  settings.ConnectTimeoutMs = kReadTimeoutMs;
  settings.ReadTimeoutMs = kReadTimeoutMs;
  // While this is set, DoDisConnect only notes the wish to disconnect, because the client is still
  // busy inside its call.
  FInFtpCall = true;
  const bool connected = FFTP->Connect(settings);
  FInFtpCall = false;
  if (!connected) return ConnectCode(wucNotFound);
  // A disconnect put off during a successful Connect is carried out in ChangeHostDir, right after
  // its own call.
  return EnterHostDir();
}

// Enters the target folder and takes any failure to do so as a missing folder. Only an upload that
// was not cancelled offers to make it, and the new folder must then be entered as well before the
// result is wucConnected.
int TGWWebUploadBox::EnterHostDir() {
  if (ChangeHostDir(WebServer->HostDirname)) return wucConnected;
  if (!Isupload || IsAborted) return wucNoFolder;
  if (!AskJaNein(this, "Ziel-Verzeichnis nicht gefunden", "Soll das Zielverzeichnis jetzt angelegt werden?"))
    return wucNoFolder;
  FInFtpCall = true;
  const bool made = FFTP->MakeDir(WebServer->HostDirname);
  FInFtpCall = false;
  return made && ChangeHostDir(WebServer->HostDirname) ? wucConnected : wucFolderNotMade;
}

void TGWWebUploadBox::DoDisConnect() {
  ShowFileStatus(MLText("+++ Verbindung schliessen"));
  WaitMs(50);
  // Cancel pressed while a call runs: the call ends first, then this.
  if (FInFtpCall) {
    FDisconnectPending = true;
    return;
  }
  FDisconnectPending = false;
  // After a Cancel the guard in TransferAll comes here a second time; the question to the client
  // makes that call close nothing twice.
  if (FFTP->Connected()) FFTP->Disconnect();
}

bool TGWWebUploadBox::DoUpload(const std::string& AFilename) {
  if (!FFTP->Connected()) return false;
  ShowFileStatus(AFilename);
  FInFtpCall = true;
  const bool ok = FFTP->Store(AFilename, NameWithoutFolder(AFilename));
  FInFtpCall = false;
  // Cancel came while Store was running; the client is free now, so the disconnect follows. The
  // result still tells how Store itself ended.
  if (FDisconnectPending) DoDisConnect();
  return ok;
}

bool TGWWebUploadBox::DoDownload(const std::string& AFilename) {
  if (!FFTP->Connected()) return false;
  const std::string name = NameWithoutFolder(AFilename);
  ShowFileStatus(name);
  FInFtpCall = true;
  const bool ok = FFTP->Fetch(name, AFilename);
  FInFtpCall = false;
  if (FDisconnectPending) DoDisConnect();
  // Unlike in DoUpload, a failed transfer leaves by exception with the client's error text and so
  // ends the list. After Cancel it just returns false, as the user already knows.
  if (!ok && !IsAborted) throw Exception(FFTP->LastError());
  return ok;
}

bool TGWWebUploadBox::ChangeHostDir(const std::string& ADirname) {
  FInFtpCall = true;
  const bool ok = FFTP->ChangeDir(ADirname);
  FInFtpCall = false;
  if (FDisconnectPending) DoDisConnect();
  return ok;
}

bool TGWWebUploadBox::SetDownloadVerz(const std::string& AVerz) {
  DownloadVerz = AVerz;
  std::error_code error;
  // The error_code form does not throw: a missing or unreadable path gives false. DownloadVerz
  // keeps the new value either way.
  return std::filesystem::is_directory(AVerz, error);
}

void TGWWebUploadBox::btn_CancelClick() {
  // Set before disconnecting, since a running transfer learns of the Cancel only through this
  // flag, when OnProgress next answers. DoDisConnect handles events itself, so the flag must
  // already stand by then.
  IsAborted = true;
  try {
    DoDisConnect();
  } catch (...) {
    // The user has given up on the server; a connection that does not close
    // cleanly changes nothing of what was or was not uploaded.
    LogCaught(TLogLevel::Warning, "TGWWebUploadBox::btn_CancelClick", "Verbindung nicht sauber getrennt");
  }
  ShowMeldung(this, FromQString(windowTitle()), "Hochladen wurde abgebrochen");
  close();
}
