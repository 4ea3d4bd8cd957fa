// The online client window: a report window in running-log mode that shows
// every punch as it is stored and sent, keeps the receiver (host and port)
// with the list of receivers met before, tests the connection, and offers
// clearing and resending the punch log. Storing, sending, counting and the
// resends are TPunchTransfer's; this window shows what it reports and binds
// the operator's controls to it. The station side is added by the derived
// window (OnlineClientForm.h).
//
// Settings in the window's report settings file: "Server" ("Name", "Port")
// and the receiver list "ServerList" ("Count", "Item<n>").
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "punch/PunchTransfer.h"
#include "reports/ui/BaseReport.h"

class TChipSatz;
class TGWFileForm;
class TGWIntegerEdit;
class TGWLabel;
class TGWTextEdit;
class TGWMemo;
class TGWCSLed;
class TGWMenuSeparator;
class TQtMainThreadDispatcher;
class TSendPause;
class QTimer;
class QSocketNotifier;
class TSerialPort;
class TVersoTable;

constexpr const char* ServerPlaceholder = "- Bitte auswaehlen -";
constexpr TColor ConnectedColor = 0x008000;
constexpr TColor DisconnectedColor = 0x0000FF;

class TOLReDovOnlineClientBaseForm : public TBaseReportForm, public TPunchTransferView {
  Q_OBJECT
public:
  explicit TOLReDovOnlineClientBaseForm(QWidget* AOwner);
  ~TOLReDovOnlineClientBaseForm() override;

  // ---- State ----
  bool IsStelvar = false;
  bool IsInit = false;
  bool IsEmit = false;
  std::string aktServername;
  std::string aktExtLogDateiname;
  int OnlineStempelSize = 36;
  std::string OrgStatusHint;
  // Lists the receivers that announce themselves on the network; the
  // default finds none.
  std::function<std::vector<std::string>()> ServerLister = [] { return std::vector<std::string>(); };

  // ---- Owned objects ----
  std::unique_ptr<TQtMainThreadDispatcher> Dispatcher;  // before ComPort: it outlives the port
  std::unique_ptr<TSerialPort> ComPort;
  std::unique_ptr<TVersoTable> PunchLogDB;
  std::unique_ptr<TVersoTable> ExtPunchlogDB;
  std::unique_ptr<TVersoTable> SpKatDB;
  std::unique_ptr<TPunchTransfer> Transfer;
  std::unique_ptr<TChipSatz> ChipTeilnRpt;
  TFormPtr<TGWFileForm> FileDlg;

  // Queued punches wait while this holds.
  bool DoNotReceive() const { return Transfer->DoNotReceive(); }

  // ---- Operations ----
  virtual void ShowStatusText(const std::string& AText);
  void ClearServerList();
  void UpdateServerList();
  std::vector<std::string> EnumNetworkServers();
  // The receiver typed or chosen in the combo; empty while the placeholder
  // shows.
  std::string ChosenServer() const;
  // The port field's port; 10000 when it is empty, none when its text is
  // no port (1 to 65535).
  std::optional<std::uint16_t> ServerPort() const;

  // ---- Handlers (callable as the control would) ----
  void btn_UpdateServerListeClick();
  void btn_ConnectClick();
  void btn_DisConnectClick();
  void fld_ServernameChange();
  void fld_ServernameDropDown();
  void fld_ServernameCloseUp();
  void miPunchLogDBClearClick();
  void miPunchLogDBSendClick();
  void miPunchLogDBSendExtClick();

  // ---- TPunchTransferView ----
  void ShowCounters(std::int32_t AnzPunches, std::int32_t AnzNotTransferred) override;
  void ClearCounters() override;
  void ShowConnectionStatus(bool Connected, bool NotFound, const std::string& Host) override;
  void WritePunchLogLine(const TPunchLogLine& ALine) override;
  void WriteErrorLogLine(const std::string& AText) override;
  bool ShowPunchResendDialog(TPunchResendChoice& AChoice) override;
  void ProcessPunchList() override { throw EAbstractError(); }
  // Runs the delivery and retry timers only while the road waits for
  // something, and watches the connection for the receiver's end while
  // rows on it are not yet proven read; never raises.
  void RoadWorkChanged() override;
  void ConnectionClosing(int AHandle) override;

  // ---- Components ----
  TGWIntegerEdit* fld_Nottransferred = nullptr;
  TGWIntegerEdit* fld_Punches = nullptr;
  TGWMenuItem* miPunchLogDB = nullptr;
  TGWSubMenu* smLogDatei = nullptr;
  TGWMenuPanel* smpLogDatei = nullptr;
  TGWGroupbox* smbLogDatei = nullptr;
  TGWMenuSeparator* sep_LogDatei = nullptr;
  TGWMenuItem* miPunchLogDBClear = nullptr;
  TGWMenuItem* miPunchLogDBSend = nullptr;
  TGWMenuItem* miPunchLogDBSendExt = nullptr;
  TGWGroupbox* gb_Server = nullptr;
  TGWMenuPanel* mpServerBtns = nullptr;
  TGWButton* btn_UpdateServerListe = nullptr;
  TGWButton* btn_Connect = nullptr;
  TGWButton* btn_DisConnect = nullptr;
  TGWCombobox* fld_Servername = nullptr;
  TGWMemo* fld_ServerStatus = nullptr;
  TGWIntegerEdit* fld_Port = nullptr;
  TGWLabel* GWLabel3 = nullptr;
  TGWCSLed* CSLed = nullptr;

protected:
  // ---- Virtual operations added here ----
  virtual void InitIsStelvar() { IsStelvar = false; }
  virtual void InitChipStatus() { throw EAbstractError(); }
  // The connection test of the start; the station side runs it once its
  // station has started, so that the test's box holds no punch back.
  void TestReceiverAtStart();
  // The retry timer's tick: held punches and unsent rows are tried again.
  virtual void RetryUnsentPunches();
  // The delivery timer's tick: rows whose records were acknowledged are
  // marked sent.
  virtual void CheckDelivery();

  // ---- Steps of the report window ----
  void BuildForm() override;
  void InitReportForm() override;
  void AfterCreate() override;
  void ReadSettings() override;
  void WriteSettings() override;
  void AfterShow() override;
  void AfterVisible() override;
  void ArrangeControls() override;
  void BuildReport() override;
  void ReloadReport() override;
  void CanCloseForm(QObject* ASender, bool& CanClose) override;
  void CloseForm() override;
  void DestroyForm() override;
  void LinkReportTables() override;
  void OpenTables() override;
  void CloseTables() override;
  void TranslateTexts() override;

public:
  void EnableForm(bool Enable) override;

private:
  void ShowLogNotOpened();
  void BuildCounters();
  void BuildLogMenu();
  void BuildServerGroup();
  void BuildServerStatus();
  void ConnectOwnHandlers();
  void ReadServerSettings();
  void WriteServerSettings();
  void ShowStoredPort(const std::string& AStored);
  std::optional<std::uint16_t> PortToSave() const;
  std::string ReceiverToSave() const;
  // Fills the combo after the placeholder and selects the receiver, which
  // is added last when it is not among the entries.
  void FillServerCombo(std::vector<std::string> AEntries, const std::string& ASelect);
  // The connection status as last shown, so that a change of language can
  // show it again in the new language with its time kept.
  struct TConnectionStatus {
    std::string Time;
    bool Connected = false;
    bool NotFound = false;
    std::string Address;  // host and port
  };
  void PutConnectionStatus(const TConnectionStatus& AStatus);
  void RetranslateServerPlaceholder();
  std::optional<TConnectionStatus> FConnectionStatus;
  // The receiver list's drop-down holds queued punches back until it closes.
  std::unique_ptr<TSendPause> FDropDownPause;
  QTimer* FRetryTimer = nullptr;
  QTimer* FDeliveryTimer = nullptr;
  QSocketNotifier* FPeerWatch = nullptr;
  bool FRoadStopped = false;  // the window closes: its timers stay off
  std::uint64_t FPeerWatchConnection = 0;
  void WatchPeer(int AHandle, std::uint64_t AConnection);
  void PeerStirred();
};
