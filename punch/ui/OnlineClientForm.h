// The online client window with its station side: the SportIdent driver on
// the window's serial port, the device and baud-rate choice, the receive
// mode that gives punches their op type when the station's own mode is not
// used, and the three read-only fields that show the started station. The
// station logic (start, judgement, receive-only fallback, hot-plug, the
// drain of the punch queue) is TStationControl's; this window owns it,
// shows what it reports and hands it the operator's choices.
//
// Besides the base window's settings it keeps "ReceiveMode"/"UseRadio";
// the driver keeps its port and rate in its own section of the same file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "punch/ChipBase.h"
#include "punch/StationControl.h"
#include "punch/ui/OnlineClientBaseForm.h"

class TGWCheckbox;
class TGWRadioButton;
class TSITreiber;
class TOLChipDebugForm;

class TQVReDovOnlineClientForm : public TOLReDovOnlineClientBaseForm,
                                 public TStationControlView,
                                 public TChipDriverOwner {
  Q_OBJECT
public:
  explicit TQVReDovOnlineClientForm(QWidget* AOwner);
  ~TQVReDovOnlineClientForm() override;

  // ---- Owned objects ----
  std::unique_ptr<TSITreiber> Treiber;
  std::unique_ptr<TStationControl> Station;
  // The trace window of debug mode; nullptr outside it.
  TOLChipDebugForm* DebugForm = nullptr;

  // ---- Operations ----
  void RestartDevice();
  void SetOffline();
  void RefreshDeviceList();
  void ApplyManualBaudRate();
  void ShowPortBaudRate();
  void LoadBaudSetting();
  void StoreBaudSetting();
  // The operator's choices of the receive mode, rate and device as the
  // station control reads them.
  void TakeStationSettings();

  // ---- Handlers (callable as the control would) ----
  void btn_CSRestartClick();
  void miCSRestartClick();
  void CSLedClick();
  void fld_FixReceiveModeClick();
  void fld_CSBaudDropDown();
  void fld_CSDeviceDropDown();
  void fld_CSDeviceCloseUp();
  void fld_CSUseBaudManuellClick();
  void gb_CSDeviceDblClick();
  void ComPortDeviceArrival(const std::string& ADeviceName);
  void ComPortDeviceRemoved(const std::string& ADeviceName);
  // What the window messages from the driver do.
  void HandleChipStempel();
  void HandleChipFehler();

  // ---- TPunchTransferView ----
  void ProcessPunchList() override;
  // Decoded punches in the queue, or bytes from the station not yet read.
  bool PunchWaits() const override;

  // ---- TStationControlView ----
  void ShowStationFields(const TStationFields& AFields) override;
  void ShowStatusText(const std::string& AText) override;
  void ShowFehlerMsg(const std::string& AText) override;
  void EnableForm(bool AEnabled) override;
  void ShowDeviceList(const std::vector<std::string>& AItems, int AIndex) override;
  void ShowBaudSetting(bool AManual, int AIndex) override;
  void SetBusyCursor(bool ABusy) override;
  void ProcessMessages() override;
  void UpdateListTitel() override;

  // ---- TChipDriverOwner ----
  std::string FormName() const override;
  void PostChipMessage(int AMsg, intptr_t AWParam, intptr_t ALParam) override;
  void SendChipMessage(int AMsg, intptr_t AWParam, intptr_t ALParam) override;
  void* WindowHandle() const override;
  TChipTraceWindow* CreateChipDebugForm() override;

  // ---- Components ----
  TGWTextEdit* fld_IstAuto = nullptr;
  TGWTextEdit* fld_IstMode = nullptr;
  TGWTextEdit* fld_IstCodeNr = nullptr;
  TGWMenuSeparator* sep_CSLed = nullptr;
  TGWMenuItem* miChipSystem = nullptr;
  TGWSubMenu* smChipSystem = nullptr;
  TGWMenuPanel* smpChipSystem = nullptr;
  TGWGroupbox* smbChipSystem = nullptr;
  TGWMenuItem* miCSRestart = nullptr;
  TGWGroupbox* gb_ReceiveMode = nullptr;
  TGWCombobox* fld_RecModeOpTyp = nullptr;
  TGWCheckbox* fld_FixReceiveMode = nullptr;
  TGWLabel* GWLabel1 = nullptr;
  TGWRadioButton* fld_RecModeFunkposten = nullptr;
  TGWRadioButton* fld_RecModeFixed = nullptr;
  TGWGroupbox* gb_CSDevice = nullptr;
  TGWCombobox* fld_CSDevice = nullptr;
  TGWCheckbox* fld_CSUseBaudManuell = nullptr;
  TGWCombobox* fld_CSBaud = nullptr;
  TGWButton* btn_CSRestart = nullptr;

protected:
  // ---- Virtual operations added here ----
  virtual uint16_t GetOpTyp();
  virtual void StartStation();
  virtual void SetReceiveOnlyMode();

  // ---- Steps ----
  void BuildForm() override;
  void InitReportForm() override;
  void AfterCreate() override;
  void ReadSettings() override;
  void WriteSettings() override;
  void AfterShow() override;
  void InitChipStatus() override;
  void AfterVisible() override;
  void RetryUnsentPunches() override;
  void CheckDelivery() override;
  void ArrangeControls() override;
  void InitStatusLine() override;
  void CloseForm() override;
  void ReloadReport() override;
  void UpdateZeitSettings() override;
  void DestroyForm() override;
  // The station's fields follow a change of language too.
  void TranslateTexts() override;

  bool event(QEvent* AEvent) override;

  // The receive mode's op-type names in the current language; the chosen
  // one stays chosen.
  void RetranslateOpTypes();

private:
  void BuildStationFields();
  void BuildChipSystemMenu();
  void BuildReceiveModeGroup();
  void BuildDeviceGroup();
  void ConnectStationHandlers();
  void CreateDriver();
  void ReleaseDriver();
  bool FindSpecialControl(int ACodeNr, int& AOpTyp);
  void PutStationFields();
  std::unique_ptr<class TLEDAdapter> FLED;
  // As the station control gave them, untranslated.
  TStationFields FStationFields;
};
