// Station control and punch intake end to end: the station simulator on a
// pseudo-terminal, the real driver, serial port, punch log and transfer, and
// the deciphering receiver on 127.0.0.1. Covers the station's start and its
// judgement, the op types, the repeat filter, damaged frames, devices pulled
// out and plugged in again, and the two ordering rules of the drain (events
// wait for its end; punches ignored during a pause are taken afterwards).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "PunchLogSupport.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "platform/db/Fields.h"
#include "platform/guiapi/AppService.h"
#include "punch/PunchLogTable.h"
#include "punch/PunchTransfer.h"
#include "punch/StationControl.h"
#include "punch/TableHelpers.h"
#include "tests/punch/ChipSITestSupport.h"
#include "tests/punch/SICardImages.h"
#include "tests/support/LogWatch.h"
#include "tests/support/PunchReceiver.h"
#include "tests/support/TempFolder.h"

namespace station_control_test {

namespace {

using namespace std::chrono_literals;
constexpr auto Patience = 10s;  // a bound for waiting, not a measurement

class TStationControlTest;

// The window: records what both halves tell it and passes driver messages
// through the main-thread queue as posted window messages do.
class TRecordingWindow : public TPunchTransferView, public TStationControlView, public TChipDriverOwner {
public:
  explicit TRecordingWindow(TQueueDispatcher& ADispatcher) : FDispatcher(ADispatcher) {}
  TStationControl* Station = nullptr;

  // transfer side
  void ShowCounters(std::int32_t, std::int32_t ANotTransferred) override { NotTransferred = ANotTransferred; }
  void ClearCounters() override {}
  void ShowConnectionStatus(bool, bool, const std::string&) override {
    if (OnConnectionStatus) OnConnectionStatus();
  }
  void WritePunchLogLine(const TPunchLogLine& ALine) override {
    LogLines.push_back(ALine);
    if (OnLogLine) OnLogLine();
  }
  void WriteErrorLogLine(const std::string& AText) override { ErrorLines.push_back(AText); }
  bool ShowPunchResendDialog(TPunchResendChoice& AChoice) override {
    AChoice = TPunchResendChoice::Cancelled();
    return false;
  }
  void ProcessPunchList() override { Station->DrainPunchQueue(); }

  // station side
  void ShowStationFields(const TStationFields& AFields) override { Fields = AFields; }
  void ShowStatusText(const std::string& AText) override { Status = AText; }
  void ShowFehlerMsg(const std::string& AText) override { Errors.push_back(AText); }
  void EnableForm(bool) override {}
  void ShowDeviceList(const std::vector<std::string>&, int) override {}
  void ShowBaudSetting(bool, int) override {}
  void SetBusyCursor(bool) override {}
  void ProcessMessages() override { FDispatcher.ProcessPending(); }
  void UpdateListTitel() override {}

  // driver side
  std::string FormName() const override { return "VXMainForm"; }
  void PostChipMessage(int AMsg, intptr_t, intptr_t) override {
    FDispatcher.Post([this, AMsg] { Station->HandleChipMessage(AMsg); });
  }
  void SendChipMessage(int, intptr_t, intptr_t) override {}

  std::int32_t NotTransferred = -1;
  std::vector<TPunchLogLine> LogLines;
  std::vector<std::string> ErrorLines;
  TStationFields Fields;
  std::string Status;
  std::vector<std::string> Errors;
  std::function<void()> OnLogLine;
  std::function<void()> OnConnectionStatus;

private:
  TQueueDispatcher& FDispatcher;
};

using punchtest::TRow;

class TStationControlTest : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineLayer();
    Log = OpenNewPunchLog(Folder.Path());
    Receiver = std::make_unique<TPunchReceiver>();
    Transfer = std::make_unique<TPunchTransfer>(*Log, Window);
    // The road's one-second connect bound is no bound on a loaded test
    // machine, and these tests are about the station, not the connect.
    Transfer->TCPClient.ConnectTimeoutMs = 30000;
    Transfer->SetServer("127.0.0.1", Receiver->Port());
    Port.OnLineBroken = [this](const std::string& AName) { Station->LineHungUp(AName); };
  }
  void TearDown() override {
    Station.reset();
    Treiber.reset();
    Port.Close();
    Transfer.reset();
    Receiver.reset();
    Log.reset();
    StopEngineLayer();
  }

  // The station simulator, listed as the only serial device, and the station
  // control started on it as the window does once it is visible. The driver
  // keeps the program's own time-outs, on the station's clock.
  void StartOn(TSISimStation AStation = {}, bool AStart = true) {
    Sim = std::make_unique<TSIStationSimulator>(AStation);
    Port.SetDeviceScanner(TSerialDeviceScanner("", {Sim->DevicePath()}));
    Treiber = TSITreiber::CreateSITreiber(&Window, "", &Port, &LED, 1, false);
    OnStationsClock();
    Treiber->KeepQuiet = true;
    Treiber->ReceivingPunches = true;
    Station = std::make_unique<TStationControl>(*Treiber, Port, *Transfer, Window, LED);
    Window.Station = Station.get();
    Station->UseBaudManuell = false;
    if (AStart) Station->AfterVisible();
  }

  // Pumps the main-thread queue until APred holds (bounded).
  bool PumpUntil(const std::function<bool()>& APred) {
    const auto end = std::chrono::steady_clock::now() + Patience;
    while (!APred() && std::chrono::steady_clock::now() < end) Dispatcher.WaitAndProcess(20);
    return APred();
  }
  // The driver's clock counts by the simulator in Sim: a new simulator
  // brings a new clock.
  void OnStationsClock() {
    Clock = std::make_shared<TUnitClock>(Port, Sim);
    Treiber->Clock = Clock;
  }
  // Lets the idle driver take and handle every byte the station sent, and
  // the window every message posted to it: from here on nothing more can
  // come of them. (Bounded: a road that never gets there fails the test.)
  void Settle() {
    EXPECT_TRUE(PumpUntil([&] {
      Dispatcher.ProcessPending();
      return Clock->UnitDone() && Dispatcher.PendingCount() == 0;
    })) << "bytes of the station or messages to the window left unhandled";
  }
  // The rows as the window's delivery timer leaves them once every record
  // written was acknowledged.
  std::vector<TRow> Rows() {
    Transfer->WaitForDelivery();
    return punchtest::LogRows(*Log);
  }
  size_t RowCount() { return Rows().size(); }
  // The rows once the road closed its connection in order and the receiver
  // answered with its own close, which alone proves those reads; the
  // punches it got stay queued for the test.
  std::vector<TRow> ProvenRows() {
    Transfer->WaitForDelivery();
    if (Transfer->AnzAwaitingProof() > 0) {
      Transfer->BeginCloseInOrder();
      const auto end = std::chrono::steady_clock::now() + Patience;
      while (Transfer->AnzAwaitingProof() > 0 && std::chrono::steady_clock::now() < end) {
        Transfer->CheckDelivery();
        Dispatcher.WaitAndProcess(2);
      }
    }
    return Rows();
  }
  // Sends the punches and waits until ARows rows exist and the queue is empty.
  std::vector<TRow> Deliver(const std::vector<TSISimPunch>& APunches, size_t ARows,
                            const std::vector<TSISimFault>& AFaults = {}) {
    Sim->SendPunches(APunches, AFaults);
    EXPECT_TRUE(PumpUntil([&] { return RowCount() >= ARows && Treiber->PunchListe->GetCount() == 0; }));
    Settle();
    return ProvenRows();
  }
  // Once the road saw every record it wrote acknowledged, each has reached
  // the receiver's computer, and the receiver has taken in what reached it:
  // a record more would be among its punches now.
  std::vector<std::int32_t> ReceivedChips(size_t N) {
    std::vector<std::int32_t> chips;
    for (const TReceivedPunch& p : Receiver->WaitPunches(N, Patience)) chips.push_back(p.Record.ChipNr);
    Transfer->WaitForDelivery();
    Receiver->TakeWhatArrived();
    EXPECT_FALSE(Receiver->WaitPunch(0ms).has_value()) << "more records than expected";
    return chips;
  }

  TTempFolder Folder;
  TScriptedMessageService Boxes;
  TScriptedAppService App;
  TQueueDispatcher Dispatcher;
  TRecordingWindow Window{Dispatcher};
  TFakeLED LED;
  TSerialPort Port{&Dispatcher};
  std::unique_ptr<TVersoTable> Log;
  std::unique_ptr<TPunchReceiver> Receiver;
  std::unique_ptr<TPunchTransfer> Transfer;
  std::unique_ptr<TSIStationSimulator> Sim;
  std::unique_ptr<TSITreiber> Treiber;
  std::shared_ptr<TUnitClock> Clock;
  std::unique_ptr<TStationControl> Station;
};

// ---- the road from the station to the receiver ------------------------------------

TEST_F(TStationControlTest, ThreePunchesGiveThreeExactRecordsLinesAndSentRows) {
  StartOn();
  ASSERT_EQ(Window.Status, "Online");
  ASSERT_EQ(LED.Status, ChipLSReady);
  const std::vector<TSISimPunch> punches{SimPunch(501), SimPunch(502), SimPunch(503)};
  EXPECT_EQ(Deliver(punches, 3), (std::vector<TRow>{{501, 0, true}, {502, 0, true}, {503, 0, true}}));
  const std::vector<TReceivedPunch> got = Receiver->WaitPunches(3, Patience);
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const TPunchValues want = Expected(punches[i]);
    EXPECT_EQ(got[i].Record.ChipNr, want.ChipNr);
    EXPECT_EQ(got[i].Record.CodeNr, want.CodeNr);
    EXPECT_EQ(got[i].Record.CodeTag, want.CodeTag);
    EXPECT_EQ(got[i].Record.CodeZeit, want.CodeZeit);
    EXPECT_EQ(got[i].Record.opTyp, 0);
  }
  EXPECT_EQ(Window.LogLines.size(), 3u);
  EXPECT_EQ(Window.NotTransferred, 0);
  EXPECT_EQ(LED.Status, ChipLSReady) << "the LED is green again after the drain";
}

TEST_F(TStationControlTest, ARepeatedPunchIsDroppedButALaterOneOfTheSameChipIsNot) {
  StartOn();
  const TSISimPunch first = SimPunch(700);
  TSISimPunch later = first;
  later.Time += 6000;
  EXPECT_EQ(Deliver({first, first, later}, 2), (std::vector<TRow>{{700, 0, true}, {700, 0, true}}));
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{700, 700}));
  EXPECT_EQ(Window.LogLines.size(), 2u);
}

TEST_F(TStationControlTest, ADamagedFrameLosesOnlyItself) {
  StartOn();
  const auto rows = Deliver({SimPunch(801), SimPunch(802), SimPunch(803)}, 2,
                            {TSISimFault::None, TSISimFault::BadCrc, TSISimFault::None});
  EXPECT_EQ(rows, (std::vector<TRow>{{801, 0, true}, {803, 0, true}}));
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{801, 803}));
  EXPECT_EQ(Window.ErrorLines.size(), 1u) << "the read error is logged";
  EXPECT_TRUE(PumpUntil([&] { return Window.Status == "Online"; })) << "and the station restarted";
  EXPECT_EQ(Deliver({SimPunch(804)}, 3).back(), (TRow{804, 0, true}));
}

TEST_F(TStationControlTest, ATimerPunchIsLoggedWithItsErrorAndNotStored) {
  StartOn();
  TSISimPunch timer = SimPunch(0);
  timer.Kind = TSISimPunch::Timer;
  EXPECT_EQ(Deliver({timer, SimPunch(901)}, 1), (std::vector<TRow>{{901, 0, true}}));
  ASSERT_EQ(Window.LogLines.size(), 2u);
  EXPECT_EQ(Window.LogLines[0].ErrorText, "Zeiten vom Zeitgeber werden hier nicht verarbeitet!");
  EXPECT_EQ(ReceivedChips(1), (std::vector<std::int32_t>{901}));
}

// ---- op types -----------------------------------------------------------------------

struct TOpTypCase {
  const char* Name;
  int StationMode;
  bool Fixed;
  bool UseRadio;
  int OpTypIndex;
  int CodeNr;
  int Expected;
};

class StationOpTypTest : public TStationControlTest, public ::testing::WithParamInterface<TOpTypCase> {};

TEST_P(StationOpTypTest, ThePunchGetsTheOpTypeOfTheModeOrTheFixedChoice) {
  const TOpTypCase& c = GetParam();
  TSISimStation station;
  station.ModeId = c.StationMode;
  station.CodeNr = c.CodeNr;
  StartOn(station, false);
  Station->ReceiveMode = {c.Fixed, c.UseRadio, c.OpTypIndex};
  Station->AfterVisible();
  const auto rows = Deliver({SimPunch(1200, c.CodeNr)}, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].opTyp, c.Expected);
  const auto got = Receiver->WaitPunch(Patience);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Record.opTyp, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StationOpTypTest,
    ::testing::Values(TOpTypCase{"ControlStation", 2, false, true, 4, 31, 0},
                      TOpTypCase{"StartStation", 3, false, true, 4, 31, 1},
                      TOpTypCase{"FinishStation", 4, false, true, 4, 31, 9},
                      TOpTypCase{"ClearStation", 7, false, true, 4, 31, 2},
                      TOpTypCase{"CheckStation", 10, false, true, 4, 31, 3},
                      TOpTypCase{"FixedFinishCode30", 2, true, false, 4, 30, 9},
                      TOpTypCase{"FixedFinishCode31IsAControl", 4, true, false, 4, 31, 0},
                      TOpTypCase{"FixedStartCode10", 2, true, false, 1, 10, 1},
                      TOpTypCase{"FixedRadioWithoutSpecialControls", 4, true, true, 4, 30, 0}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TStationControlTest, SpecialControlsGiveTheOpTypeInRadioMode) {
  StartOn({}, false);
  Station->ReceiveMode = {true, true, 4};
  Station->FindSpecialControl = [](int ACode, int& AOpTyp) {
    if (ACode != 25) return false;
    AOpTyp = 9;
    return true;
  };
  Station->IstCodeNr = 25;
  EXPECT_EQ(Station->GetOpTyp(), 9);
  Station->IstCodeNr = 26;
  EXPECT_EQ(Station->GetOpTyp(), 0);
}

// A restart closes the port: what the port had already taken from the line
// is cut and queued first, so no punch is lost to the restart.
TEST_F(TStationControlTest, PunchesWaitingInThePortSurviveARestart) {
  StartOn();
  Sim->SendPunches({SimPunch(821), SimPunch(822)});
  ASSERT_TRUE(Port.WaitForInput(static_cast<int>(std::chrono::milliseconds(Patience).count())));
  Station->RequestRestart();
  EXPECT_TRUE(PumpUntil([&] { return RowCount() >= 2 && Treiber->PunchListe->GetCount() == 0; }));
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{821, 822}));
  EXPECT_EQ(ProvenRows(), (std::vector<TRow>{{821, 0, true}, {822, 0, true}}));
  EXPECT_EQ(Window.Status, "Online");
}

// The port tells of new bytes once; a driver busy with its station when
// that happens takes them as soon as it is idle, not with the next punch.
TEST_F(TStationControlTest, APunchThatCameWhileTheDriverWasBusyIsTakenOnceItIsIdle) {
  StartOn();
  Treiber->SetIsIdle(false);
  Sim->SendPunches({SimPunch(831)});
  const int bytes = static_cast<int>(Sim->PunchBytes(SimPunch(831)).size());
  ASSERT_TRUE(PumpUntil([&] { return Port.InputCount() == bytes && Dispatcher.PendingCount() == 0; }));
  // The port's receive event once more, whenever its own notification comes.
  Treiber->ComPortRxChar();
  ASSERT_TRUE(PumpUntil([&] { return Dispatcher.PendingCount() == 0; }));
  EXPECT_EQ(Port.InputCount(), bytes) << "a busy driver leaves the bytes in the port";
  EXPECT_EQ(RowCount(), 0u);
  Treiber->SetIsIdle(true);
  EXPECT_TRUE(PumpUntil([&] { return RowCount() == 1; }));
  EXPECT_EQ(ProvenRows(), (std::vector<TRow>{{831, 0, true}}));
}

// ---- the station's judgement ------------------------------------------------------

TEST_F(TStationControlTest, ASilentStationGoesToReceiveOnlyAndPunchesStillArrive) {
  StartOn({}, false);
  Sim->SetSilent(true);
  Station->AfterVisible();
  EXPECT_TRUE(Station->IsReceiveMode);
  EXPECT_EQ(Window.Status, "Nur Empfang moeglich");
  EXPECT_EQ(Window.Fields.ModeName, "Nur Empfang moeglich");
  EXPECT_TRUE(Window.Fields.ReceiveOnlyLook);
  EXPECT_EQ(Deliver({SimPunch(1301), SimPunch(1302)}, 2),
            (std::vector<TRow>{{1301, 0, true}, {1302, 0, true}}));
  EXPECT_EQ(LED.Status, ChipLSReceive);
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{1301, 1302}));
}

TEST_F(TStationControlTest, AStationWithoutAutosendIsToldAndOnlyListenedTo) {
  TSISimStation station;
  station.AutoSend = false;
  StartOn(station);
  ASSERT_EQ(Window.Errors, (std::vector<std::string>{"Diese Station ist nicht im Autosend-Modus."}));
  EXPECT_TRUE(Station->IsReceiveMode);
  EXPECT_TRUE(Port.Active());
}

TEST_F(TStationControlTest, AStationThatFailsItsStartShowsWhy) {
  StartOn({}, false);
  Sim->FaultNextAnswers({TSISimFault::None, TSISimFault::BadCrc});
  Station->AfterVisible();
  Settle();
  ASSERT_FALSE(Window.ErrorLines.empty());
  const std::string why = "nicht bereit (" + Treiber->GetChipFehlerText(ChipErrRead, "") + ")";
  EXPECT_NE(Window.ErrorLines.back().find(why), std::string::npos) << Window.ErrorLines.back();
  EXPECT_TRUE(Station->IsReceiveMode);
}

TEST_F(TStationControlTest, AReadoutStationIsRefusedAndThePortClosed) {
  TSISimStation station;
  station.ModeId = 5;
  StartOn(station);
  EXPECT_EQ(Window.Errors, (std::vector<std::string>{"Lesestationen sind hier nicht erlaubt."}));
  EXPECT_FALSE(Port.Active());
}

TEST_F(TStationControlTest, WithoutADeviceTheStationIsOffline) {
  StartOn({}, false);
  Port.SetDeviceScanner(TSerialDeviceScanner("", {}));
  Station->AfterVisible();
  EXPECT_EQ(Window.Errors, (std::vector<std::string>{"Kein Geraet angeschlossen"}));
  EXPECT_EQ(Window.Status, "Offline");
  EXPECT_EQ(LED.Status, ChipLSClosed);
}

// ---- baud rate ---------------------------------------------------------------------

struct TBaudCase {
  int StoredRate;      // the driver's kept rate; -1 automatic
  bool Manual;         // the check box after loading
  int PortRate;        // the port's rate after loading
  int ComboIndex;      // the rate list's index after loading
  int StoredAgain;     // what storing keeps
};

TEST_F(TStationControlTest, TheKeptBaudRateIsLoadedAndStoredBack) {
  StartOn({}, false);
  const TBaudCase cases[] = {{-1, false, 38400, 5, -1},
                             {9600, true, 9600, 3, 9600},
                             {115200, true, 115200, 6, 115200},
                             {12345, true, 4800, 2, 4800}};
  for (const TBaudCase& c : cases) {
    Treiber->aktDeviceBR = c.StoredRate;
    Station->LoadBaudSetting();
    EXPECT_EQ(Station->UseBaudManuell, c.Manual) << c.StoredRate;
    EXPECT_EQ(Port.BaudRate(), c.PortRate) << c.StoredRate;
    EXPECT_EQ(Station->BaudIndex, c.ComboIndex) << c.StoredRate;
    Station->StoreBaudSetting();
    EXPECT_EQ(Treiber->aktDeviceBR, c.StoredAgain) << c.StoredRate;
  }
}

TEST_F(TStationControlTest, OpeningTheRateListGoesOfflineAndStartingUsesTheChosenRate) {
  StartOn();
  Station->RequestOffline();
  EXPECT_FALSE(Port.Active());
  EXPECT_EQ(Window.Status, "Offline");
  Station->UseBaudManuell = true;
  Station->BaudIndex = 3;
  Station->RequestRestart();
  EXPECT_EQ(Port.BaudRate(), 9600);
  EXPECT_EQ(Window.Status, "Online");
  EXPECT_EQ(Deliver({SimPunch(1701)}, 1), (std::vector<TRow>{{1701, 0, true}}));
}

// ---- devices ---------------------------------------------------------------------

TEST_F(TStationControlTest, AStationPulledOutAndPluggedInAgainIsTakenUpAgain) {
  StartOn();
  Deliver({SimPunch(1401)}, 1);
  // The device is gone: the open port sees the hang-up, and the list no
  // longer names it (its pseudo-terminal number may already belong to
  // another program's terminal).
  Port.SetDeviceScanner(TSerialDeviceScanner("", {}));
  const std::string path = Sim->DevicePath();
  Sim.reset();
  EXPECT_TRUE(PumpUntil([&] { return !Port.Active(); }));
  Settle();
  // Not only the lamp: the running log and the status field tell of it.
  const std::string told = path + ": Verbindung zur Station unterbrochen";
  ASSERT_EQ(Window.ErrorLines.size(), 1u);
  EXPECT_EQ(Window.ErrorLines[0].rfind(told, 0), 0u) << Window.ErrorLines[0];
  EXPECT_EQ(Window.Status.rfind(told, 0), 0u) << Window.Status;
  EXPECT_EQ(Window.Errors, (std::vector<std::string>{"Kein Geraet angeschlossen"}));
  // The diagnostic log keeps the loss too, once, however often the road
  // looked for a device since.
  Settle();
  int logged = 0;
  for (const TLogEntry& entry : logwatch::Entries())
    logged += entry.What.find(told) != std::string::npos && entry.Level == TLogLevel::Warning;
  EXPECT_EQ(logged, 1);

  Sim = std::make_unique<TSIStationSimulator>();
  OnStationsClock();
  Port.SetDeviceScanner(TSerialDeviceScanner("", {Sim->DevicePath()}));
  Station->DeviceArrival(Sim->DevicePath());
  EXPECT_EQ(Window.Status, "Online");
  EXPECT_EQ(Port.DeviceName(), Sim->DevicePath());
  EXPECT_EQ(Deliver({SimPunch(1402)}, 2).back(), (TRow{1402, 0, true}));
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{1401, 1402}));
}

// A punch whose handling fails even in its error report (the running log
// refusing every line) must not leave the queue marked as being drained:
// the punches after it are still taken.
TEST_F(TStationControlTest, APunchWhoseHandlingFailsDoesNotStopLaterPunches) {
  StartOn();
  int refusals = 2;
  Window.OnLogLine = [&] {
    if (refusals == 0) return;
    --refusals;
    throw std::runtime_error("the running log refuses the line");
  };
  // The punch's values stay in the log, to be entered by hand if need be.
  logwatch::ExpectError("Stempel nicht verarbeitet: Chip 1601, Posten 31");
  Sim->SendPunches({SimPunch(1601)});
  try {
    PumpUntil([&] { return refusals == 0; });
  } catch (const std::exception&) {
    // the second refusal leaves the drain; the queue state is what counts
  }
  ASSERT_EQ(refusals, 0) << "the punch never reached the running log";
  EXPECT_FALSE(Station->IsPunchReading());
  Sim->SendPunches({SimPunch(1602)});
  EXPECT_TRUE(PumpUntil([&] { return !Rows().empty() && Rows().back().ChipNr == 1602; }));
  EXPECT_EQ(ProvenRows().back(), (TRow{1602, 0, true}));
}

// The rows of a drain are written to disk at its end; when that fails the
// operator learns of it instead of trusting rows that may not survive.
TEST_F(TStationControlTest, APunchLogThatCannotBeWrittenToDiskIsReported) {
  StartOn();
  Window.OnLogLine = [&] { Log->Close(); };
  logwatch::ExpectError("Stempel nicht verarbeitet: Chip 1701");
  Sim->SendPunches({SimPunch(1701)});
  EXPECT_TRUE(PumpUntil([&] { return !Window.LogLines.empty() && Treiber->PunchListe->GetCount() == 0; }));
  Settle();
  ASSERT_FALSE(Window.ErrorLines.empty());
  EXPECT_EQ(Window.ErrorLines.back().rfind("Datenbank-Fehler", 0), 0u) << Window.ErrorLines.back();
  EXPECT_FALSE(Station->IsPunchReading());
}

TEST_F(TStationControlTest, ASecondDeviceDoesNotRestartARunningStation) {
  StartOn();
  const int modeCommands = Sim->CommandCount(0xF0);
  TSIStationSimulator other;
  Port.SetDeviceScanner(TSerialDeviceScanner("", {Sim->DevicePath(), other.DevicePath()}));
  Station->DeviceArrival(other.DevicePath());
  EXPECT_EQ(Sim->CommandCount(0xF0), modeCommands);
  EXPECT_EQ(Port.DeviceName(), Sim->DevicePath());
  EXPECT_TRUE(Port.Active());
  EXPECT_FALSE(Station->IsReceiveMode);
}

// ---- ordering rules of the drain -----------------------------------------------------

// Station errors, device changes and restarts that come up while the queue is
// drained must wait: a restart in the middle would close the port and start
// the station under the punches being stored.
TEST_F(TStationControlTest, EventsDuringTheDrainWaitUntilItEnds) {
  StartOn();
  const int modeCommands = Sim->CommandCount(0xF0);
  bool fired = false;
  int commandsDuringDrain = -1;
  Window.OnLogLine = [&] {
    if (fired) return;
    fired = true;
    Treiber->LastErrorCode = ChipErrCommunication;
    Station->HandleChipMessage(WM_CHIPFEHLER);
    Station->RequestRestart();
    Station->DeviceRemoved(Sim->DevicePath());
    commandsDuringDrain = Sim->CommandCount(0xF0);
    EXPECT_TRUE(Port.Active()) << "the port stays open while the drain runs";
  };
  EXPECT_EQ(Deliver({SimPunch(1501), SimPunch(1502), SimPunch(1503)}, 3).size(), 3u);
  EXPECT_EQ(commandsDuringDrain, modeCommands) << "nothing was sent to the station during the drain";
  EXPECT_EQ(ReceivedChips(3), (std::vector<std::int32_t>{1501, 1502, 1503}));
  EXPECT_GT(Sim->CommandCount(0xF0), modeCommands) << "the restart ran after the drain";
  EXPECT_FALSE(Station->IsReceiveMode) << "the restart followed the error's receive-only switch";
  EXPECT_TRUE(Port.Active());
}

// The window's events as they reach the driver while it waits for the
// station's answer: the waiting exchange lets the window's messages run.
class TEventsWhileWaiting : public TScriptedAppService {
public:
  std::function<void()> Events;
  void ProcessMessages() override {
    TScriptedAppService::ProcessMessages();
    if (!Events) return;
    const std::function<void()> events = std::move(Events);
    Events = nullptr;
    events();
  }
};

// A lamp click, a device pulled out and a start that come while a station
// command waits for its answer run once it has ended: run in its middle,
// they would close the port and start the station under the exchange.
TEST_F(TStationControlTest, EventsDuringAStationCommandWaitUntilItEnds) {
  StartOn();
  // The first answer of the start waits for the events, so that they surely
  // come while its command waits, however fast the station answers.
  const int beforeOneStart = Sim->CommandCount(0xF0);
  Station->RequestRestart();
  const int perStart = Sim->CommandCount(0xF0) - beforeOneStart;
  const int beforeCommand = Sim->CommandCount(0xF0);
  TEventsWhileWaiting waiting;
  int modeCommandsAtEvents = -1, modeCommandsAfterEvents = -1;
  waiting.Events = [&] {
    // The simulator counts a command on its own thread when it reads it; its
    // answer waiting on the port shows that the command in flight is counted.
    Sim->ReleaseHeldAnswer();
    EXPECT_TRUE(Port.WaitForInput(5000)) << "the station answered the waiting command";
    modeCommandsAtEvents = Sim->CommandCount(0xF0);
    Station->RequestRestart();
    Station->DeviceRemoved(Sim->DevicePath());
    Station->AfterVisible();
    modeCommandsAfterEvents = Sim->CommandCount(0xF0);
  };
  Sim->HoldNextAnswerUntilReleased();
  Station->RequestRestart();
  ASSERT_GE(modeCommandsAtEvents, 0) << "the events came during the command";
  EXPECT_EQ(modeCommandsAfterEvents, modeCommandsAtEvents) << "nothing ran inside the waiting command";
  EXPECT_EQ(Sim->CommandCount(0xF0), beforeCommand + 3 * perStart) << "the command, then both restarts";
  EXPECT_EQ(Window.Status, "Online");
  EXPECT_FALSE(Station->IsReceiveMode);
  EXPECT_TRUE(Port.Active());
  EXPECT_EQ(Deliver({SimPunch(1701)}, 1), (std::vector<TRow>{{1701, 0, true}}));
}

// A runner pulls the card before its read has begun: the read error makes
// the window restart the station, and the card put in again while the
// restart's commands wait is read once the restart is over, without a
// further byte from the station.
TEST_F(TStationControlTest, ACardPutInAgainDuringTheRestartAfterAReadErrorIsRead) {
  StartOn();
  Settle();
  TSISimCard card;
  card.Kind = 8;
  card.Number = 2000131;
  card.Memory = SICard8FamilyImage(8, card.Number, SomePunches(5));
  const int startsBefore = Sim->CommandCount(0xF0);
  Sim->CardEventsAtAnswerTo(0xF0, {{true, card}});  // the restart's first command
  Sim->InsertCard(card);
  Sim->PullCardAfterAnswers(0);  // the removal comes in place of the read's first answer
  ASSERT_TRUE(PumpUntil([&] { return !Treiber->ControlcardListe.empty(); }));
  EXPECT_EQ(Treiber->ControlcardListe[0]->ChipNr, 2000131);
  EXPECT_GT(Sim->CommandCount(0xF0), startsBefore) << "the station was restarted";
  const auto commands = Sim->Commands();
  size_t lastStart = 0;
  for (size_t i = 0; i < commands.size(); ++i)
    if (static_cast<uint8_t>(commands[i][0]) == 0xF0) lastStart = i;
  int readsAfterRestart = 0;
  for (size_t i = lastStart; i < commands.size(); ++i) readsAfterRestart += static_cast<uint8_t>(commands[i][0]) == 0xEF;
  EXPECT_EQ(readsAfterRestart, 2) << "the card's two blocks, once the whole restart was over";
  Settle();
  EXPECT_EQ(Window.ErrorLines.size(), 1u) << "only the first read's error";
  EXPECT_TRUE(Treiber->TransponderInField());
  EXPECT_EQ(Window.Status, "Online");
}

// Punches that arrive during the connection test are stored at once; only
// their sending waits until the test has ended.
TEST_F(TStationControlTest, PunchesThatArriveDuringTheConnectionTestAreStoredAtOnceAndSentAfterIt) {
  StartOn();
  bool sent = false;
  Window.OnConnectionStatus = [&] {
    if (sent) return;
    sent = true;
    Sim->SendPunches({SimPunch(1601), SimPunch(1602)});
    EXPECT_TRUE(PumpUntil([&] { return RowCount() == 2; }));
    EXPECT_EQ(Rows(), (std::vector<TRow>{{1601, 0, false}, {1602, 0, false}})) << "stored, not yet sent";
  };
  Transfer->ConnectToServer("127.0.0.1", Receiver->Port());
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{1601, 1602}));
  EXPECT_EQ(ProvenRows(), (std::vector<TRow>{{1601, 0, true}, {1602, 0, true}}));
}

}  // namespace

}  // namespace station_control_test
