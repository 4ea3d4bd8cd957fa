// The whole punch road as the program's window holds it, without a window:
// the SportIdent driver on a serial device, station control, the punch log
// in a folder and the transfer to a receiver, all run on the thread that
// owns the dispatcher. The window's side is a plain object that hands every
// event to the rig's owner (the benchmark stamps them), so that the road's
// own cost can be told apart from what the main window adds to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial/SerialPort.h"
#include "punch/ChipBase.h"
#include "punch/PunchTransfer.h"
#include "punch/StationControl.h"

class TVersoTable;
class TSITreiber;
class TMainThreadDispatcher;

struct TPunchRoadSettings {
  std::string Host = "127.0.0.1";
  std::uint16_t Port = OnlineServerDefaultPort;
  std::string Folder;                   // where the punch log lies
  std::string TableName = "PunchLog.DAT";
  std::string Device;                   // the station's serial device
};

// The window of the road. The resend dialog goes through the dialog
// service, with the choice as its dialog object.
class TPunchRoadWindow : public TPunchTransferView,
                         public TStationControlView,
                         public TChipDriverOwner,
                         public TChipStatusLED {
public:
  explicit TPunchRoadWindow(TMainThreadDispatcher& ADispatcher) : FDispatcher(ADispatcher) {}
  TStationControl* Station = nullptr;

  std::function<void(const TPunchLogLine&)> OnPunchLine;
  // "counters <punches> <not transferred>", "dialog <title> <result>", "error <text>".
  std::function<void(const std::string&)> OnEvent;
  // Runs the waiting events of the main thread.
  std::function<void()> PumpMessages;

  void ShowCounters(std::int32_t AAnz, std::int32_t ANot) override;
  void ClearCounters() override {}
  void ShowConnectionStatus(bool, bool, const std::string&) override {}
  void WritePunchLogLine(const TPunchLogLine& ALine) override;
  void WriteErrorLogLine(const std::string& AText) override { Tell("error " + AText); }
  bool ShowPunchResendDialog(TPunchResendChoice& AChoice) override;
  void ProcessPunchList() override { Station->DrainPunchQueue(); }

  void ShowStationFields(const TStationFields&) override {}
  void ShowStatusText(const std::string&) override {}
  void ShowFehlerMsg(const std::string& AText) override { Tell("error " + AText); }
  void EnableForm(bool) override {}
  void ShowDeviceList(const std::vector<std::string>&, int) override {}
  void ShowBaudSetting(bool, int) override {}
  void SetBusyCursor(bool) override {}
  void ProcessMessages() override;
  void UpdateListTitel() override {}

  std::string FormName() const override { return "VXMainForm"; }
  void PostChipMessage(int AMsg, intptr_t, intptr_t) override;
  void SendChipMessage(int, intptr_t, intptr_t) override {}

  int LedStatus() const override { return FLed; }
  void SetLedStatus(int AStatus) override { FLed = AStatus; }
  void SetHint(const std::string&) override {}

private:
  void Tell(const std::string& AEvent);

  TMainThreadDispatcher& FDispatcher;
  int FLed = -1;
};

// The title the resend dialog is shown with.
constexpr const char* PunchResendDialogTitle = "Logdatei erneut senden";

class TPunchRoadRig {
public:
  // Opens the punch log (made when missing) and builds the road; the engine
  // layer must be started.
  TPunchRoadRig(const TPunchRoadSettings& ASettings, TMainThreadDispatcher& ADispatcher);
  ~TPunchRoadRig();
  TPunchRoadRig(const TPunchRoadRig&) = delete;
  TPunchRoadRig& operator=(const TPunchRoadRig&) = delete;

  TPunchRoadWindow& Window() { return FWindow; }
  TVersoTable& PunchLog() { return *FLog; }
  TPunchTransfer& Transfer() { return *FTransfer; }

  // What the window does once it is visible: count the log, start the
  // station, test the connection (which offers the resend of unsent rows).
  void Start();

private:
  void OpenPunchLog();

  TPunchRoadSettings FSettings;
  TPunchRoadWindow FWindow;
  TSerialPort FPort;
  std::unique_ptr<TVersoTable> FLog;
  std::unique_ptr<TPunchTransfer> FTransfer;
  std::unique_ptr<TSITreiber> FTreiber;
  std::unique_ptr<TStationControl> FStation;
};
