/*
 * Assembles the punch road around one window object and turns its callbacks into text events for
 * whoever set OnEvent. The constructor opens the log before the transfer that refers to it, then
 * builds the driver and station control on the same port and window. Start comes afterwards: it
 * counts the log, starts the station and tries the connection.
 */
#include "tests/support/PunchRoadRig.h"

#include <exception>

#include "datasets/dataset/VersoTable.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/MessageService.h"
#include "platform/serial/MainThreadDispatcher.h"
#include "platform/serial/SerialDevices.h"
#include "punch/ChipSI.h"
#include "punch/PunchLogTable.h"
#include "punch/TableHelpers.h"

void TPunchRoadWindow::Tell(const std::string& AEvent) {
  if (OnEvent) OnEvent(AEvent);
}

void TPunchRoadWindow::ShowCounters(std::int32_t AAnz, std::int32_t ANot) {
  Tell("counters " + std::to_string(AAnz) + " " + std::to_string(ANot));
}

void TPunchRoadWindow::WritePunchLogLine(const TPunchLogLine& ALine) {
  if (OnPunchLine) OnPunchLine(ALine);
}

// The choice itself is what the dialog fills in.
bool TPunchRoadWindow::ShowPunchResendDialog(TPunchResendChoice& AChoice) {
  const int result = DialogService().ShowModalDialog(&AChoice, PunchResendDialogTitle);
  Tell(std::string("dialog ") + PunchResendDialogTitle + " " + std::to_string(result));
  // Whatever the dialog left in the choice is discarded unless it closed with mrOk, so the caller
  // gets Cancelled together with false.
  if (result != mrOk) AChoice = TPunchResendChoice::Cancelled();
  return result == mrOk;
}

void TPunchRoadWindow::ProcessMessages() {
  if (PumpMessages) PumpMessages();
}

void TPunchRoadWindow::PostChipMessage(int AMsg, intptr_t, intptr_t) {
  // Station is read when the posted call runs, not when it is posted, so it must be set by then.
  // The two pointer-sized arguments are dropped.
  FDispatcher.Post([this, AMsg] { Station->HandleChipMessage(AMsg); });
}

// ---------------------------------------------------------------------------

TPunchRoadRig::TPunchRoadRig(const TPunchRoadSettings& ASettings, TMainThreadDispatcher& ADispatcher)
    : FSettings(ASettings), FWindow(ADispatcher), FPort(&ADispatcher) {
  OpenPunchLog();
  FTransfer = std::make_unique<TPunchTransfer>(*FLog, FWindow);
  FTransfer->SetServer(FSettings.Host, FSettings.Port);
  FPort.SetDeviceScanner(TSerialDeviceScanner("", {FSettings.Device}));
  FTreiber = TSITreiber::CreateSITreiber(&FWindow, "", &FPort, &FWindow, 1, false);
  FTreiber->KeepQuiet = true;
  FTreiber->ReceivingPunches = true;
  FStation = std::make_unique<TStationControl>(*FTreiber, FPort, *FTransfer, FWindow, FWindow);
  FStation->UseBaudManuell = false;
  // Station control needs the window to be built, so the pointer back to it can be set only now.
  FWindow.Station = FStation.get();
  FPort.OnLineBroken = [this](const std::string& AName) { FStation->LineHungUp(AName); };
}

TPunchRoadRig::~TPunchRoadRig() {
  // Station control refers to the driver, port and transfer, so it goes first. The table closes
  // last because the transfer refers to it.
  FStation.reset();
  FTreiber.reset();
  FPort.Close();
  FTransfer.reset();
  if (FLog) CloseTableChecked(*FLog);
}

void TPunchRoadRig::OpenPunchLog() {
  FLog = std::make_unique<TVersoTable>(nullptr);
  FLog->SetDatabaseName(FSettings.Folder);
  FLog->SetTableName(FSettings.TableName);
  if (!FLog->Exists()) CreatePunchLogDB(FSettings.Folder, FSettings.TableName);
  OpenTableChecked(*FLog);
}

void TPunchRoadRig::Start() {
  FTransfer->CountPunchLog();
  FStation->AfterVisible();
  try {
    FTransfer->ConnectToServer(FSettings.Host, FSettings.Port);
  } catch (const std::exception& e) {
    // The rig runs on without a receiver, as the window does; its running
    // log keeps the reason.
    FWindow.WriteErrorLogLine(e.what());
  }
}
