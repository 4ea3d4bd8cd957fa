// The station side of the online client: opening the chosen serial device,
// starting the SportIdent station on it and judging its mode, falling back
// to listening only when the station cannot be controlled, following devices
// that are plugged in or pulled out, and draining the driver's punch queue
// into the transfer (each punch stored and sent once, repeats dropped).
//
// Two rules hold for every entry point:
// - while the queue is drained or a station command waits for its answer
//   (the wait lets the window's messages run), every other event (a station
//   error, a device change, a restart asked for by the operator, the
//   window's language change as a whole) is held back and runs once the
//   drain or the command has finished, so nothing closes the port, starts
//   the station or frees the queue under it;
// - a punch notification that arrives while receiving is paused is not lost:
//   the queue is drained when the pause ends.
//
// The window supplies the view; everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/WKZeit.h"

class TSITreiber;
class TSerialPort;
class TPunchTransfer;
class TChipStatusLED;

// Texts of the three station fields, untranslated: the window translates
// them as it shows them, and again after a change of language.
struct TStationFields {
  std::string CodeNr;
  std::string ModeName;
  std::string AutoSend;
  bool ReceiveOnlyLook = false;  // the mode field on the orange background
};

class TStationControlView {
public:
  virtual ~TStationControlView() = default;
  virtual void ShowStationFields(const TStationFields& AFields) = 0;
  // The status hint; the text comes translated (empty clears it).
  virtual void ShowStatusText(const std::string& AText) = 0;
  // Error sound and box; the text comes translated.
  virtual void ShowFehlerMsg(const std::string& AText) = 0;
  virtual void EnableForm(bool AEnabled) = 0;
  virtual void ShowDeviceList(const std::vector<std::string>& AItems, int AIndex) = 0;
  virtual void ShowBaudSetting(bool AManual, int AIndex) = 0;
  virtual void SetBusyCursor(bool ABusy) = 0;
  // Lets waiting events of the main thread run.
  virtual void ProcessMessages() = 0;
  // The caption changed with the device.
  virtual void UpdateListTitel() = 0;
};

// How punches get their op type while the station's mode is not used.
struct TReceiveModeSettings {
  bool FixReceiveMode = false;  // "Empfangsmodus fixieren"
  bool UseRadio = true;         // "Als Funkposten definiert"; false: "Feste Zuordnung als"
  int OpTypIndex = 4;           // op_Control, op_Start, op_Clear, op_Check, op_Finish; -1 none
};

// Baud rates of the rate list, by index.
const std::vector<int>& StationBaudRates();

class TStationControl {
public:
  // Looks a code up among the special controls; true with its op type.
  using TSpecialControlLookup = std::function<bool(int ACodeNr, int& AOpTyp)>;

  TStationControl(TSITreiber& ATreiber, TSerialPort& APort, TPunchTransfer& ATransfer,
                  TStationControlView& AView, TChipStatusLED& ALED);

  TReceiveModeSettings ReceiveMode;
  TSpecialControlLookup FindSpecialControl;
  bool UseBaudManuell = true;
  int BaudIndex = 2;
  std::vector<std::string> DeviceItems;
  int DeviceIndex = -1;

  int32_t aktModeId = -1;
  int32_t IstCodeNr = 0;
  int32_t aktCodeNr = -1;
  bool IsReceiveMode = false;
  bool IsPunchReading() const { return FIsPunchReading; }
  int32_t LetzteSICardNummer = -1;
  int32_t LetzteCodezeit = WKZeitNull;
  int32_t LetzteCodeNr = -1;

  // --- start and device choice (events of the operator and the system go
  // through these; each waits while the queue is drained)
  void AfterVisible();       // finds a free device and starts it
  void RequestRestart();     // restart button, menu, LED click, language change, fixed mode switched
  void RequestOffline();     // a device or rate list opened, manual rate switched
  void DeviceArrival(const std::string& ADeviceName);
  void DeviceRemoved(const std::string& ADeviceName);
  // The open port saw a hang-up or an I/O error: the device is gone for it.
  void LineHungUp(const std::string& ADeviceName);
  // A message from the driver (punches queued, error in quiet mode).
  void HandleChipMessage(int AMsg);
  // Drains the queue unless receiving is paused or a drain runs; repeats
  // while punches wait. The transfer calls this when a pause ends.
  void DrainPunchQueue();
  // Runs AEvent now, or once the running drain or station command has
  // finished: for any event of the window that may restart the station or
  // wait for the operator.
  void WhenNotReading(std::function<void()> AEvent);

  // --- the steps themselves
  void RestartDevice();
  void StartStation();
  void SetReceiveOnlyMode();
  void SetOffline();
  void RefreshDeviceList();
  void ApplyManualBaudRate();
  void ShowPortBaudRate();
  void LoadBaudSetting();
  void StoreBaudSetting();
  uint16_t GetOpTyp() const;
  void ProcessPunchList();

private:
  bool HoldsEvents() const { return FIsPunchReading || FCommandDepth > 0; }
  void RunHeldEvents();
  template <class TStep>
  void AsCommand(TStep AStep);
  void RestartDeviceNow();
  void StartStationNow();
  void DeviceChanged(bool AHungUp);
  void HandleChipFehler();
  void ClearStationFields(bool AReceiveOnlyLook);
  void TellNoDevice();
  void JudgeStation(int AModeId, bool AAutoSend);
  void ProcessOnePunch(class TBaseOnlineStempel& APunch);
  void ReportPunchFailure(TBaseOnlineStempel& APunch);
  bool IsRepeat(const TBaseOnlineStempel& APunch) const;
  int QueuedCount() const;

  TSITreiber& FTreiber;
  TSerialPort& FPort;
  TPunchTransfer& FTransfer;
  TStationControlView& FView;
  TChipStatusLED& FLED;
  bool FIsPunchReading = false;
  int FCommandDepth = 0;  // station commands running, the outermost first
  std::vector<std::function<void()>> FHeldEvents;
};
