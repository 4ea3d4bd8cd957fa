// The online client window as the stand-alone program builds it, for
// tests: the punch log lies in a folder the test chooses, the settings and
// layouts in a private settings folder, boxes and dialogs are answered by
// script, and the station simulator and the receiver stand in for the
// station and the receiving program.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWStatusControls.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "platform/db/Fields.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/IniFiles.h"
#include "platform/serial/SerialDevices.h"
#include "platform/serial/SerialPort.h"
#include "punch/ChipSI.h"
#include "punch/OnlineStempel.h"
#include "punch/PunchLogTable.h"
#include "punch/TableHelpers.h"
#include "punch/ui/OnlineClientForm.h"
#include "reports/GWReportWriter.h"
#include "tests/punch/ChipSITestSupport.h"
#include "tests/punch/PunchLogSupport.h"
#include "tests/reports/ReportTestEnv.h"
#include "tests/support/PunchReceiver.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/SIStationSimulator.h"
#include "tests/support/TempFolder.h"

namespace clienttest {

using namespace std::chrono_literals;
constexpr auto Patience = 10s;  // a bound for waiting, not a measurement
// The road's delivery and the proof of the receiver's reads take several
// rounds of the window's timers, which a sanitizer build among many busy
// processes may stretch well past Patience. Also a bound only.
constexpr auto RoadPatience = 90s;
constexpr const char* kLogLayout = "L006040001.gwrpt";
constexpr const char* kPunchLogName = "PunchLog.DAT";

inline std::string FactoryLogLayout() {
  std::ifstream in(std::string(STELVAR_DEFAULT_LAYOUTS) + kLogLayout, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The window of the stand-alone program: the punch log in a chosen folder,
// created on first use.
class TTestClientForm : public TQVReDovOnlineClientForm {
public:
  TTestClientForm(QWidget* AOwner, std::string AFolder)
      : TQVReDovOnlineClientForm(AOwner), FFolder(std::move(AFolder)) {}
  using TQVReDovOnlineClientForm::GetOpTyp;
  // Runs once the window has agreed to close, after its last drain of the
  // punch queue and before it closes: what happens in that moment.
  std::function<void()> WhileClosing;
  // Runs right before the punch log closes.
  std::function<void()> BeforeTablesClose;

protected:
  void CanCloseForm(QObject* ASender, bool& CanClose) override {
    TQVReDovOnlineClientForm::CanCloseForm(ASender, CanClose);
    if (CanClose && WhileClosing) WhileClosing();
  }
  void InitIsStelvar() override { IsStelvar = true; }
  void LinkReportTables() override {
    PunchLogDB->SetDatabaseName(FFolder);
    PunchLogDB->SetTableName(kPunchLogName);
  }
  void OpenTables() override {
    if (!PunchLogDB->Exists()) CreatePunchLogDB(FFolder, kPunchLogName);
    OpenTableChecked(*PunchLogDB);
  }
  void CloseTables() override {
    if (BeforeTablesClose && PunchLogDB->Active()) BeforeTablesClose();
    CloseTableChecked(*PunchLogDB);
  }

private:
  std::string FFolder;
};

using punchtest::LogRows;
using punchtest::TRow;

// Runs the event loop until APred holds or ABound runs out.
inline bool PumpUntil(const std::function<bool()>& APred, std::chrono::milliseconds ABound = Patience) {
  const auto end = std::chrono::steady_clock::now() + ABound;
  while (!APred() && std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(5ms);
  }
  return APred();
}

// Lets late notifications of the port and the timers run.
inline void Settle() {
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(10ms);
  }
}

// Texts of the running log's lines of one type (101: a punch).
inline std::vector<std::string> LogTexts(const TQVReDovOnlineClientForm& AForm, int AzTyp) {
  std::vector<std::string> texts;
  const TReportRowStore& rows = AForm.ReportWriter->ZeilenListe;
  for (int i = 0; i < rows.Count(); ++i)
    if (rows.Row(i).zTyp == AzTyp) texts.push_back(rows.Row(i).Zeilentext);
  return texts;
}

// Made before the scripted services, which the application's own would
// otherwise replace.
struct TQtAppFirst {
  TQtAppFirst() { EnsureQtTestApp("test_punch_ui"); }
};

// What every test of a client window needs: the running log's layout, the
// engine, scripted boxes and dialogs, and the window with the station
// simulator and the receiver when the test makes them.
template <class TForm>
class TWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    Env.WriteFactory(kLogLayout, FactoryLogLayout());
    StartEngineLayer();
  }
  void TearDown() override {
    Form.reset();
    Sim.reset();
    Receiver.reset();
    StopEngineLayer();
  }

  // A value in a settings file of the settings folder ("Cfg/stelvar.ini"),
  // written before the window makes its configuration.
  void WriteSettingsIni(const std::string& AFile, const std::string& ASection, const std::string& AKey,
                        const std::string& AValue) {
    std::filesystem::create_directories(Env.DefaultSettings() + "Cfg");
    TIniFile(Env.DefaultSettings() + AFile).WriteString(ASection, AKey, AValue);
  }
  // Lists the simulator (when there is one) as the only serial device.
  void ListSimAsDevice() {
    std::vector<std::string> devices;
    if (Sim) devices.push_back(Sim->DevicePath());
    // Listed paths are looked up under the scanner's root, so the root is the
    // real one; a machine with adapters plugged in lists them as well.
    Form->ComPort->SetDeviceScanner(TSerialDeviceScanner("", devices));
  }
  std::string Hint() const { return Form->stf_Hint->text().toStdString(); }
  bool Online() const { return Hint() == "Online" && Form->ComPort->Active(); }
  std::vector<TRow> Rows() { return LogRows(*Form->PunchLogDB); }
  std::vector<std::string> LogTexts(int AzTyp) const { return clienttest::LogTexts(*Form, AzTyp); }
  int PunchLines() const { return static_cast<int>(LogTexts(101).size()); }
  // Sends the punches and waits until ARows rows exist and the queue is empty.
  std::vector<TRow> Deliver(const std::vector<TSISimPunch>& APunches, size_t ARows,
                            const std::vector<TSISimFault>& AFaults = {}) {
    Sim->SendPunches(APunches, AFaults);
    EXPECT_TRUE(PumpUntil([&] { return Rows().size() >= ARows && Form->Treiber->PunchListe->GetCount() == 0; },
                          RoadPatience));
    // A row is marked sent only once its record is acknowledged and the
    // flush after its write has ended, which a loaded machine may delay past
    // a fixed settling time. A dead receiver ends the wait at the
    // acknowledgement time-out, so the bound is not needed to pass.
    PumpUntil([&] { return !Form->Transfer->DeliveryPending(); }, RoadPatience);
    Settle();
    return ProvenRows();
  }
  // The rows once the window closed its connection in order and the
  // receiver answered with its own close, which alone proves the reads;
  // the punches it got stay queued for the test.
  std::vector<TRow> ProvenRows() {
    if (Receiver && Form->Transfer->AnzAwaitingProof() > 0) {
      Form->Transfer->BeginCloseInOrder();
      Form->RoadWorkChanged();
      PumpUntil([&] { return Form->Transfer->AnzAwaitingProof() == 0 && !Form->Transfer->DeliveryPending(); },
                RoadPatience);
      Settle();
    }
    return Rows();
  }
  // Chip numbers of the next ACount records at the receiver, in their order.
  std::vector<std::int32_t> ReceivedChips(size_t ACount) {
    std::vector<std::int32_t> chips;
    for (const TReceivedPunch& p : Receiver->WaitPunches(ACount, Patience)) chips.push_back(p.Record.ChipNr);
    return chips;
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const TMsgBoxRequest& box : Boxes.Shown) texts.push_back(box.Text);
    return texts;
  }
  int Counter(TGWIntegerEdit* AEdit) const { return AEdit->Value().value_or(-1); }

  TQtAppFirst QtApp;
  rpttest::TReportTestEnv Env;
  TScriptedMessageService Boxes;
  TScriptedDialogService Dialogs;
  std::unique_ptr<TSIStationSimulator> Sim;
  std::unique_ptr<TPunchReceiver> Receiver;
  TFormPtr<TForm> Form;
};

class TClientFormTest : public TWindowTest<TTestClientForm> {
protected:
  std::string IniName() const { return AppCfg->GetAppSettingsSubVerz("Cfg") + "Report006040001.ini"; }
  TIniFile Ini() const { return TIniFile(IniName()); }
  // Settings of a receiver at 127.0.0.1 on the receiver's port.
  void StoreReceiver(std::uint16_t APort) {
    TIniFile ini = Ini();
    ini.WriteString("Server", "Name", "127.0.0.1");
    ini.WriteInteger("Server", "Port", APort);
  }
  void Make() { MakeIn(Data.Path()); }
  void MakeIn(const std::string& AFolder) {
    std::filesystem::create_directories(AFolder);
    Form = CreateForm<TTestClientForm>(nullptr, AFolder);
  }
  // Shows the window and runs its after-visible work.
  void ShowWindow() {
    ListSimAsDevice();
    Form->show();
    Form->DoAfterVisible();
  }
  void StartOn(TSISimStation AStation = {}) {
    Sim = std::make_unique<TSIStationSimulator>(AStation);
    Make();
    ShowWindow();
  }

  TTempFolder Data;
};

}  // namespace clienttest
