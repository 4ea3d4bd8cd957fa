// Publishing produced files by FTP. Before sending, a modal dialog lets the
// user check host, folder and login; then a small modeless window shows the
// progress while each file goes up, offers to make a missing folder on the
// host, and lets the user stop. The network calls run on the main thread
// but hand control back to the event loop often, so Cancel stays live.
#pragma once

#include <memory>
#include <string>

#include "controls/BaseDlg.h"
#include "platform/rtl/StringList.h"

class TFtpClient;
class TGWCheckbox;
class TGWLabel;
class TGWListbox;
class TGWProgressbar;
class TGWTextEdit;
class TWebServer;

class TGWWebServerDefForm : public TBaseDlgForm {
  Q_OBJECT
public:
  TGWWebServerDefForm(QWidget* AOwner, TWebServer* AWebserver, const TStringList* AUploadListe);

  TWebServer* WebServer;
  const TStringList* UpLoadListe;
  TGWTextEdit* fld_ServerName;
  TGWTextEdit* fld_HostDirname;
  TGWCheckbox* fld_UseSSL;
  TGWTextEdit* fld_UserName;
  TGWTextEdit* fld_Password;
  TGWListbox* fld_UploadFiles;

protected:
  void LoadDlg() override;
  void CheckDlg() override;
  void SaveDlg() override;
  void ShowDlg() override;

private:
  QWidget* FServerGroup;
  QWidget* FLoginGroup;
};

// Connection result codes of DoConnect.
enum : int {
  wucConnected = 0,
  wucNoConnection = 1,
  wucRefused = 2,
  wucNoFolder = 3,
  wucNotFound = 4,
  wucFolderNotMade = 5
};

class TGWWebUploadBox : public TBaseDlgForm {
  Q_OBJECT
public:
  TGWWebUploadBox(QWidget* AOwner, TWebServer* AWebserver, bool AIsUpload, const TStringList& AUploadListe);
  ~TGWWebUploadBox() override;

  void Show();
  // Transfer the whole list; a failure ends with its message and the
  // silent abort.
  void UploadAll();
  void DownloadAll();
  int DoConnect();
  void DoDisConnect();
  bool DoUpload(const std::string& AFilename);
  bool DoDownload(const std::string& AFilename);
  bool ChangeHostDir(const std::string& ADirname);
  bool SetDownloadVerz(const std::string& AVerz);
  void btn_CancelClick();

  bool Isupload;
  bool IsAborted = false;
  TWebServer* WebServer;
  TStringList UPloadFiles;
  int ConnectionNo = -1;
  std::string DownloadVerz;

  TGWLabel* fld_HostDirname;
  TGWLabel* fld_Titel;
  TGWLabel* CaptionText;
  TGWProgressbar* pb_Status;
  TGWProgressbar* pb_FileStatus;

protected:
  void CheckDlg() override {}
  void SaveDlg() override {}

private:
  void ShowFileStatus(const std::string& AText);
  void AdvanceStatus(int AStep, int ACount);
  void TransferAll(bool AUpload);
  int ConnectCode(int ACodeOnFailure);
  int EnterHostDir();
  void BindProgress();

  std::unique_ptr<TFtpClient> FFTP;
  bool FInFtpCall = false;
  bool FDisconnectPending = false;
};
