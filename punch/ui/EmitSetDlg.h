// The two maintenance windows of an Emit unit on a serial port: one for an
// MTR, one for the ECU family (ECU, MTR5, ETS). Each owns its port and its
// driver; on opening it reads the unit's status and shows it beside the PC
// clock; its buttons set the unit's clock, erase its backup memory and
// (ECU) give it a new code number. Every button runs one frame: no device
// chosen means a beep and nothing else; while the unit is busy the buttons
// and the window's close are locked; whatever happens, the port is closed
// again and the buttons come back.
//
// The windows speak to the unit through TEmitMaintenancePort only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/BaseDlg.h"
#include "punch/ChipBase.h"
#include "punch/EmitStationDisplay.h"

class QWidget;
class TEmitMaintenancePort;
class TGWCombobox;
class TGWCSLed;
class TGWGroupbox;
class TGWIntegerEdit;
class TGWLabel;
class TGWMenuSeparator;
class TGWProgressbar;
class TGWTextEdit;
class TLEDAdapter;
class TQtMainThreadDispatcher;
class TSerialPort;

// The message the windows send their owner after a maintenance step.
constexpr int WM_EMITWARTUNG = 0x0400 + 11;

class TEmitSetDlgForm : public TBaseDlgForm, public TChipDriverOwner {
  Q_OBJECT
public:
  ~TEmitSetDlgForm() override;

  // The maintenance steps a button starts.
  enum class TWartung { Lesen, ZeitStellen, Loeschen, CodeNrSetzen };

  // ---- Handlers (callable as the control would) ----
  void btn_LesenClick();
  void btn_ZeitSetClick();
  void btn_EraseClick();
  void FillDeviceList();
  void fld_CSDeviceCloseUp();
  void gb_WartungClick();
  void CSLedClick();
  void ComPortDeviceArrival(const std::string& ADeviceName);
  void ComPortDeviceRemoved(const std::string& ADeviceName);
  void EnableControls();
  // The driver's quiet error notice.
  void HandleChipFehler();
  // Shows what the driver read; true when the unit's clock agrees with
  // APCZeit.
  bool ShowStationStatus(TDateTime APCZeit);

  // ---- TChipDriverOwner ----
  std::string FormName() const override;
  void PostChipMessage(int AMsg, intptr_t AWParam, intptr_t ALParam) override;
  void SendChipMessage(int AMsg, intptr_t AWParam, intptr_t ALParam) override;
  void* WindowHandle() const override;

  std::unique_ptr<TEmitMaintenancePort> ChipTreiber;
  bool IsReading = false;
  bool IsComputing = false;

  // ---- Components ----
  TGWButton* btn_Stop = nullptr;
  QWidget* DlgStatusLine = nullptr;
  TGWProgressbar* Progressbar = nullptr;
  TGWMenuSeparator* sep_Geaendert = nullptr;
  TGWCSLed* CSLed = nullptr;
  TGWGroupbox* gb_Status = nullptr;
  TGWTextEdit* fld_StationTag = nullptr;
  TGWTextEdit* fld_StationZeit = nullptr;
  TGWTextEdit* fld_PCTag = nullptr;
  TGWTextEdit* fld_PCZeit = nullptr;
  TGWTextEdit* fld_PCMs = nullptr;
  TGWTextEdit* fld_BatteryStatus = nullptr;
  TGWLabel* lbl_CSDevice = nullptr;
  TGWCombobox* fld_CSDevice = nullptr;
  TGWGroupbox* gb_Wartung = nullptr;
  TGWButton* btn_Erase = nullptr;
  TGWButton* btn_ZeitSet = nullptr;
  std::unique_ptr<TSerialPort> ComPort;

protected:
  TEmitSetDlgForm(QWidget* AOwner, uint8_t AemTyp);

  // ---- Kind-specific parts ----
  virtual TEmitStationDisplay StationDisplay(TDateTime APCZeit) const = 0;
  // Fills the fields only one of the two windows has.
  virtual void ShowOwnFields(const TEmitStationDisplay& ADisplay) = 0;
  virtual bool ClearBackup() = 0;
  // Buttons of the kind beyond those both windows share.
  virtual void EnableOwnControls(bool AEnabled) { (void)AEnabled; }
  // Marks what the operator typed wrong for the step; aborts silently then.
  virtual void CheckWartung(TWartung AWartung) { (void)AWartung; }
  // The code number the ECU is to get; 0 where there is none.
  virtual int32_t NeuCodeNr() const { return 0; }

  // ---- Building ----
  TGWTextEdit* StatusField(const char* AName, const char* ACaption, int ARow, int ALeft, int AWidth);
  void RowLabel(const char* AName, const char* ACaption, int ARow);
  TGWButton* WartungButton(const char* AName, const char* ACaption, int ALeft, int ATop);
  void ShowStatusText(const std::string& AText);
  void ShowDisplay(const TEmitStationDisplay& ADisplay);
  // The frame every maintenance button runs; AStep does the work and says
  // whether it came through, leaving the PC time read with the status.
  void RunWartung(TWartung AWartung, const std::function<bool(TDateTime&)>& AStep);
  // Reads the status; the PC time of the reading.
  TDateTime LeseEinstellungen();
  bool HasChosenDevice() const;
  void ArrangeBelowStatus();

  // ---- Dialog protocol ----
  void InitDlg() override;
  void LoadDlg() override;
  void CheckDlg() override {}
  void SaveDlg() override {}
  void ShowDlg() override;
  void AdjustLayout() override;
  void CloseDlg() override;
  void CloseDlgOK() override;
  void done(int AResult) override;
  void closeEvent(QCloseEvent* AEvent) override;
  bool event(QEvent* AEvent) override;

  uint8_t FemTyp;

private:
  void BuildStatusGroup();
  void BuildStatusLine();
  void BuildDeviceChoice();
  void BuildWartungGroup();
  void ConnectHandlers();
  void BeginWartung();
  void EndWartung(bool ACameThrough);
  void FinishWartung(TWartung AWartung, TDateTime APCZeit);
  void SendWartungMessage(intptr_t AWParam, intptr_t ALParam);

  std::unique_ptr<TQtMainThreadDispatcher> FDispatcher;
  std::unique_ptr<TLEDAdapter> FLED;
};

class TEmitSetMTRDlgForm : public TEmitSetDlgForm {
  Q_OBJECT
public:
  explicit TEmitSetMTRDlgForm(QWidget* AOwner);

  TGWTextEdit* fld_MTRId = nullptr;
  TGWTextEdit* fld_Anz = nullptr;

protected:
  TEmitStationDisplay StationDisplay(TDateTime APCZeit) const override;
  void ShowOwnFields(const TEmitStationDisplay& ADisplay) override;
  bool ClearBackup() override;
};

class TEmitSetEcuDlgForm : public TEmitSetDlgForm {
  Q_OBJECT
public:
  explicit TEmitSetEcuDlgForm(QWidget* AOwner);

  void btn_CodeNrSetClick();
  // The sample unit, shown without any device.
  void ShowSampleStatus();

  TGWTextEdit* fld_EcuId = nullptr;
  TGWTextEdit* fld_ECUTyp = nullptr;
  TGWTextEdit* fld_ECUCodeNr = nullptr;
  TGWButton* btn_CodeNrSet = nullptr;
  TGWIntegerEdit* fld_NeuCodeNr = nullptr;

protected:
  TEmitStationDisplay StationDisplay(TDateTime APCZeit) const override;
  void ShowOwnFields(const TEmitStationDisplay& ADisplay) override;
  bool ClearBackup() override;
  void EnableOwnControls(bool AEnabled) override;
  void CheckWartung(TWartung AWartung) override;
  int32_t NeuCodeNr() const override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
};
