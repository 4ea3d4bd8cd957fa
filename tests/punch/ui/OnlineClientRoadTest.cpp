// The online client window on the whole road: the station simulator on a
// pseudo-terminal, the real driver, serial port, punch log and transfer, an
// offscreen window and the deciphering receiver on 127.0.0.1. Covers the
// punches from station to receiver through the window, the receiver being
// away, and the station controls (restart, lists that take the station
// offline, a manual baud rate).
#include <QCoreApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>

#include "controls/GWButtons.h"
#include "controls/GWEditVariants.h"
#include "controls/GWStatusControls.h"
#include "tests/punch/ui/ClientFormSupport.h"

namespace online_client_road_test {

namespace {

using namespace clienttest;

class OnlineClientRoad : public TClientFormTest {
protected:
  void StartWithReceiver(TPunchReceiverOptions AOptions = {}, TSISimStation AStation = {}) {
    Receiver = std::make_unique<TPunchReceiver>(AOptions);
    StoreReceiver(Receiver->Port());
    StartOn(AStation);
  }
  // Starts the window on a receiver port where nothing listens; APort gets
  // the port, for a receiver that comes back later.
  void StartWithTheReceiverDown(std::uint16_t& APort) {
    APort = ReceiverPort.Port();
    StoreReceiver(APort);
    Boxes.DefaultAnswer = mrOk;
    StartOn();
    ASSERT_TRUE(Online()) << Hint();
  }

  TReservedPort ReceiverPort;  // where the receiver comes back
};

TEST_F(OnlineClientRoad, ThreePunchesGiveThreeLogLinesThreeRecordsAndThreeSentRows) {
  StartWithReceiver();
  ASSERT_TRUE(Online()) << Hint();
  EXPECT_EQ(Form->fld_IstCodeNr->text().toStdString(), "31");
  EXPECT_EQ(Form->fld_IstAuto->text().toStdString(), "Autosend ein");
  EXPECT_EQ(Form->CSLed->LedStatus(), ChipLSReady);
  ASSERT_TRUE(Receiver->WaitConnections(1, Patience));  // the connection test at start
  Boxes.Shown.clear();
  const std::vector<TSISimPunch> punches{SimPunch(501), SimPunch(502), SimPunch(503)};
  EXPECT_EQ(Deliver(punches, 3), (std::vector<TRow>{{501, 0, true}, {502, 0, true}, {503, 0, true}}));
  const std::vector<TReceivedPunch> got = Receiver->WaitPunches(3, Patience);
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].Record.ChipNr, punches[i].CardNr);
    EXPECT_EQ(got[i].Record.CodeNr, punches[i].CodeNr);
    EXPECT_EQ(got[i].Record.CodeZeit, punches[i].Time);
    EXPECT_EQ(got[i].Record.opTyp, 0);
  }
  const std::vector<std::string> lines = LogTexts(101);
  ASSERT_EQ(lines.size(), 3u);
  const TGWReportWriter& writer = *Form->ReportWriter;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(writer.GetRptColumnText(1, lines[i], 25, 0), std::to_string(punches[i].CardNr)) << lines[i];
    EXPECT_EQ(lines[i].find("***"), std::string::npos) << lines[i];
  }
  EXPECT_EQ(Counter(Form->fld_Punches), 3);
  EXPECT_EQ(Counter(Form->fld_Nottransferred), 0);
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_NE(Form->windowTitle().toStdString().find(Sim->DevicePath()), std::string::npos);
}

// Counts the ticks of the road's timers.
class TTickCounter : public QObject {
public:
  int Ticks = 0;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::Timer) ++Ticks;
    return QObject::eventFilter(AWatched, AEvent);
  }
};

// While no record is on its way and nothing waits for a retry, the road's
// timers do not wake the program; a punch starts the delivery timer, and
// once its row is marked the timer stops again.
TEST_F(OnlineClientRoad, NoTimerWakesTheWindowWhileNoRecordIsOnItsWay) {
  StartWithReceiver();
  ASSERT_TRUE(Online()) << Hint();
  TTickCounter counter;
  for (const char* name : {"DeliveryTimer", "RetryTimer"}) {
    QTimer* timer = Form->findChild<QTimer*>(name);
    ASSERT_NE(timer, nullptr) << name;
    timer->installEventFilter(&counter);
  }
  ASSERT_TRUE(PumpUntil([&] { return !Form->Transfer->DeliveryPending(); }));
  counter.Ticks = 0;
  Settle();
  EXPECT_EQ(counter.Ticks, 0) << "woken while idle";
  EXPECT_EQ(Deliver({SimPunch(601)}, 1), (std::vector<TRow>{{601, 0, true}}));
  EXPECT_GT(counter.Ticks, 0) << "the delivery timer marks the row";
  counter.Ticks = 0;
  Settle();
  EXPECT_EQ(counter.Ticks, 0) << "woken after the record was delivered";
}

// The receiver's close is seen through the watch on the connection's
// socket: the status no longer says "active", also for a connection made
// again on the number of the socket closed before, whose old watch the
// event loop may have disabled.
TEST_F(OnlineClientRoad, TheStatusTellsAClosedReceiverAlsoOnAConnectionMadeAgain) {
  StartWithReceiver();
  ASSERT_TRUE(Online()) << Hint();
  TTcpClient& client = Form->Transfer->TCPClient;
  const auto status = [&] { return Form->fld_ServerStatus->toPlainText().toStdString(); };
  Sim->SendPunches({SimPunch(701)});
  ASSERT_TRUE(PumpUntil([&] { return Receiver->PendingCount() == 1 && client.Handle() >= 0; }));
  EXPECT_NE(status().find("Verbindung aktiv"), std::string::npos) << status();
  const int number = client.Handle();
  // What the event loop does to a watch whose socket it found closed.
  for (QSocketNotifier* watch : Form->findChildren<QSocketNotifier*>())
    if (watch->socket() == number) watch->setEnabled(false);
  client.Disconnect();
  client.Connect();
  if (client.Handle() != number) GTEST_SKIP() << "the system gave the new socket another number";
  Form->RoadWorkChanged();
  int watching = 0;
  for (QSocketNotifier* watch : Form->findChildren<QSocketNotifier*>())
    watching += watch->isEnabled() && watch->socket() == number;
  EXPECT_EQ(watching, 1) << "the new connection has a watch of its own";
  Receiver->DropConnections();
  EXPECT_TRUE(PumpUntil([&] { return status().find("Verbindung unterbrochen") != std::string::npos; })) << status();
}

// Counts the times the event loop told a watch on one socket that it is
// readable.
class TSocketActivations : public QObject {
public:
  explicit TSocketActivations(int AHandle) : FHandle(AHandle) { QCoreApplication::instance()->installEventFilter(this); }
  ~TSocketActivations() override { QCoreApplication::instance()->removeEventFilter(this); }
  int Count = 0;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::SockAct)
      if (const auto* watch = qobject_cast<QSocketNotifier*>(AWatched); watch && watch->socket() == FHandle) ++Count;
    return QObject::eventFilter(AWatched, AEvent);
  }

private:
  int FHandle;
};

// A receiver that ended its sending at accept and holds its records
// unread: its socket stays readable, so the window keeps no watch on it,
// and the retry timer looks for the reset its end may bring. Once it is
// killed, its rows reach the receiver in its place without a new punch.
TEST_F(OnlineClientRoad, TheResetOfAReceiverThatEndedItsSendingIsFoundByTheRetryTimerAlone) {
  TPunchReceiverOptions options;
  options.Port = ReceiverPort.Port();
  options.HalfCloseAtAccept = true;
  Receiver = std::make_unique<TPunchReceiver>(options);
  StoreReceiver(options.Port);
  StartOn();
  ASSERT_TRUE(Online()) << Hint();
  Receiver->PauseReading();
  Sim->SendPunches({SimPunch(801), SimPunch(802)});
  TPunchTransfer& road = *Form->Transfer;
  ASSERT_TRUE(PumpUntil(
      [&] { return road.AnzAwaitingProof() == 2 && road.TCPClient.PeerEnded() && !road.DeliveryPending(); },
      RoadPatience))
      << "the records were not taken, or the receiver's end not seen";
  {
    const TSocketActivations activations(road.TCPClient.Handle());
    Settle();
    EXPECT_EQ(activations.Count, 0) << "the window watches a socket that stays readable";
  }
  // Killed with the records unread: its system resets the connection.
  Receiver.reset();
  Receiver = std::make_unique<TPunchReceiver>(TPunchReceiverOptions{ReceiverPort.Port()});
  std::vector<std::int32_t> chips;
  EXPECT_TRUE(PumpUntil(
      [&] {
        for (const TReceivedPunch& p : Receiver->WaitPunches(Receiver->PendingCount(), 0ms)) chips.push_back(p.Record.ChipNr);
        return std::count(chips.begin(), chips.end(), 801) > 0 && std::count(chips.begin(), chips.end(), 802) > 0;
      },
      RoadPatience))
      << "the rows of the reset connection never went again";
}

// A receiver that reads and closes each connection a second after its
// last record, through the window's own timers: once the rows are set
// aside, each late round (on a clock the test moves) brings it one record.
TEST_F(OnlineClientRoad, AReceiverThatEndsEveryConnectionGetsOneRecordALateRound) {
  TPunchReceiverOptions options;
  options.IdleCloseMs = 1000;
  StartWithReceiver(options);
  ASSERT_TRUE(Online()) << Hint();
  TPunchTransfer& road = *Form->Transfer;
  auto moved = std::make_shared<std::chrono::steady_clock::duration>();
  road.SetLateRoundClock([moved] { return std::chrono::steady_clock::now() + *moved; });
  constexpr std::int32_t kRows = 3;
  Sim->SendPunches({SimPunch(901), SimPunch(902), SimPunch(903)});
  ASSERT_TRUE(PumpUntil([&] { return road.AnzSetAside() == kRows; }, RoadPatience)) << road.AnzSetAside();
  Receiver->WaitPunches(Receiver->PendingCount(), 0ms);
  for (int round = 0; round < 4; ++round) {
    *moved += std::chrono::milliseconds(TUnprovenRows::LateRoundMs);
    ASSERT_TRUE(PumpUntil([&] { return road.AnzSetAside() < kRows; }, RoadPatience)) << "round " << round;
    ASSERT_TRUE(PumpUntil([&] { return road.AnzSetAside() == kRows; }, RoadPatience)) << "round " << round;
    EXPECT_EQ(Receiver->WaitPunches(Receiver->PendingCount(), 0ms).size(), 1u) << "round " << round;
  }
}

TEST_F(OnlineClientRoad, WithTheReceiverDownTheRowsStayUnsentAndNoBoxIsShown) {
  std::uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(StartWithTheReceiverDown(port));
  Boxes.Shown.clear();
  Boxes.Beeps = 0;
  EXPECT_EQ(Deliver({SimPunch(601), SimPunch(602), SimPunch(603)}, 3),
            (std::vector<TRow>{{601, 0, false}, {602, 0, false}, {603, 0, false}}));
  EXPECT_EQ(Counter(Form->fld_Nottransferred), 3);
  EXPECT_EQ(Counter(Form->fld_Punches), 3);
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_GT(Boxes.Beeps, 0);
  const std::vector<std::string> lines = LogTexts(101);
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) EXPECT_NE(line.find("*** Fehler beim Senden"), std::string::npos) << line;
  EXPECT_NE(Form->fld_ServerStatus->toPlainText().toStdString().find("Verbindung unterbrochen"), std::string::npos);

  // The receiver back: the next punch goes, and the three that waited (with
  // it, or before it when the retry timer comes first).
  Receiver = std::make_unique<TPunchReceiver>(TPunchReceiverOptions{port, false});
  EXPECT_EQ(Deliver({SimPunch(604)}, 4),
            (std::vector<TRow>{{601, 0, true}, {602, 0, true}, {603, 0, true}, {604, 0, true}}));
  std::vector<std::int32_t> chips = ReceivedChips(4);
  std::sort(chips.begin(), chips.end());
  EXPECT_EQ(chips, (std::vector<std::int32_t>{601, 602, 603, 604}));
  EXPECT_EQ(Counter(Form->fld_Nottransferred), 0);
  EXPECT_TRUE(Boxes.Shown.empty());
}

// Rows left unsent go once the receiver is back, on the window's retry
// timer, though no further punch comes.
TEST_F(OnlineClientRoad, UnsentRowsGoWhenTheReceiverIsBackWithoutANewPunch) {
  std::uint16_t port = 0;
  ASSERT_NO_FATAL_FAILURE(StartWithTheReceiverDown(port));
  EXPECT_EQ(Deliver({SimPunch(651), SimPunch(652)}, 2), (std::vector<TRow>{{651, 0, false}, {652, 0, false}}));
  Receiver = std::make_unique<TPunchReceiver>(TPunchReceiverOptions{port, false});
  // A bound for waiting, several timer periods long.
  const auto end = std::chrono::steady_clock::now() + 6 * std::chrono::milliseconds(TPunchTransfer::RetryIntervalMs);
  const std::vector<TRow> delivered{{651, 0, true}, {652, 0, true}};
  while (Form->Transfer->AnzAwaitingProof() < 2 && std::chrono::steady_clock::now() < end)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{651, 652}));
  EXPECT_EQ(ProvenRows(), delivered);
  EXPECT_EQ(Counter(Form->fld_Nottransferred), 0);
}

// Punches that the port still held when the window closes are stored before
// the punch log closes.
TEST_F(OnlineClientRoad, PunchesStillInThePortAtTheCloseAreStored) {
  StartOn();
  ASSERT_TRUE(Online()) << Hint();
  Sim->SendPunches({SimPunch(661), SimPunch(662)});
  ASSERT_TRUE(Form->ComPort->WaitForInput(10000));
  Form->close();
  Form.reset();
  Sim.reset();
  Make();
  ShowWindow();
  EXPECT_EQ(Rows(), (std::vector<TRow>{{661, 0, false}, {662, 0, false}}));
}

// A punch that reaches the port while the window closes, after the queue's
// last drain, is decoded by the port's close and stored before the punch
// log closes.
TEST_F(OnlineClientRoad, APunchArrivingWhileTheWindowClosesIsStoredBeforeTheLogCloses) {
  StartOn();
  ASSERT_TRUE(Online()) << Hint();
  std::vector<TRow> rowsAtClose;
  Form->WhileClosing = [&] { Sim->SendPunches({SimPunch(671)}); };
  Form->BeforeTablesClose = [&] { rowsAtClose = Rows(); };
  Form->close();
  EXPECT_EQ(rowsAtClose, (std::vector<TRow>{{671, 0, false}}));
  Form.reset();
  Sim.reset();
  Make();
  ShowWindow();
  EXPECT_EQ(Rows(), (std::vector<TRow>{{671, 0, false}}));
}

// Closing the window closes the connection in order and waits for the
// receiver's answering close, which proves its reads: the rows are stored
// sent before the punch log closes, so the next start offers nothing again.
TEST_F(OnlineClientRoad, ClosingTheWindowStoresSentWhatTheReceiverProvedRead) {
  StartWithReceiver();
  ASSERT_TRUE(Online()) << Hint();
  Sim->SendPunches({SimPunch(681), SimPunch(682)});
  size_t got = 0;
  ASSERT_TRUE(PumpUntil(
      [&] {
        got += Receiver->WaitPunches(Receiver->PendingCount(), std::chrono::milliseconds(0)).size();
        return got == 2 && Rows().size() == 2 && !Form->Transfer->DeliveryPending();
      },
      RoadPatience));
  std::vector<TRow> rowsAtClose;
  Form->BeforeTablesClose = [&] { rowsAtClose = Rows(); };
  Form->close();
  EXPECT_EQ(rowsAtClose, (std::vector<TRow>{{681, 0, true}, {682, 0, true}}));
}

// The connection test of the start may wait for the operator in its box:
// the station is already started then, so punches are taken meanwhile.
TEST_F(OnlineClientRoad, AtTheStartTheStationRunsBeforeTheConnectionTestsBox) {
  struct TBoxWatch : TScriptedMessageService {
    std::function<void()> OnBox;
    int ShowMessageBox(const TMsgBoxRequest& ARequest) override {
      if (OnBox) OnBox();
      return TScriptedMessageService::ShowMessageBox(ARequest);
    }
  } watch;
  std::vector<bool> portOpenAtBox;
  Sim = std::make_unique<TSIStationSimulator>();
  Make();
  watch.OnBox = [&] { portOpenAtBox.push_back(Form->ComPort->Active()); };
  ShowWindow();  // no receiver chosen: the test shows its box
  ASSERT_FALSE(portOpenAtBox.empty());
  EXPECT_TRUE(portOpenAtBox.front()) << "the station was started before the box";
  EXPECT_TRUE(Online()) << Hint();
}

TEST_F(OnlineClientRoad, AStationWhoseLineHangsUpIsTakenOffline) {
  StartOn();
  ASSERT_TRUE(Online()) << Hint();
  // The device list is not watched here: the open port alone sees the hang-up.
  Form->ComPort->StopDeviceWatch();
  Sim.reset();  // the other side of the pseudo-terminal goes away
  EXPECT_TRUE(PumpUntil([&] { return !Form->ComPort->Active(); }));
  Settle();
  EXPECT_EQ(Form->CSLed->LedStatus(), ChipLSClosed);
  EXPECT_TRUE(Form->fld_IstCodeNr->text().isEmpty());
}

// ---- the station controls ------------------------------------------------------

TEST_F(OnlineClientRoad, RestartingStartsTheStationAgain) {
  StartOn();
  ASSERT_TRUE(Online()) << Hint();
  using THandler = void (TQVReDovOnlineClientForm::*)();
  for (THandler handler : {&TQVReDovOnlineClientForm::btn_CSRestartClick, &TQVReDovOnlineClientForm::miCSRestartClick,
                           &TQVReDovOnlineClientForm::CSLedClick}) {
    const size_t before = Sim->Commands().size();
    (Form.get()->*handler)();
    EXPECT_GT(Sim->Commands().size(), before);
    EXPECT_TRUE(Online()) << Hint();
  }
}

TEST_F(OnlineClientRoad, OpeningTheDeviceOrRateListTakesTheStationOffline) {
  using THandler = void (TQVReDovOnlineClientForm::*)();
  for (THandler handler : {&TQVReDovOnlineClientForm::fld_CSDeviceDropDown,
                           &TQVReDovOnlineClientForm::fld_CSBaudDropDown}) {
    StartOn();
    ASSERT_TRUE(Online()) << Hint();
    (Form.get()->*handler)();
    EXPECT_FALSE(Form->ComPort->Active());
    EXPECT_EQ(Hint(), "Offline");
    EXPECT_TRUE(Form->fld_IstCodeNr->text().isEmpty());
    EXPECT_EQ(Form->CSLed->LedStatus(), ChipLSClosed);
    Form.reset();
    Sim.reset();
  }
}

TEST_F(OnlineClientRoad, AManualRateIsUsedAfterRestartAndStoredForTheDriver) {
  StartOn();
  ASSERT_TRUE(Online()) << Hint();
  ASSERT_FALSE(Form->fld_CSUseBaudManuell->isChecked());  // nothing stored: automatic
  Form->fld_CSUseBaudManuell->setChecked(true);
  Form->fld_CSUseBaudManuellClick();
  EXPECT_EQ(Hint(), "Offline");
  EXPECT_TRUE(Form->fld_CSBaud->isEnabled());
  Form->fld_CSBaud->setCurrentIndex(3);
  Form->btn_CSRestartClick();
  EXPECT_EQ(Form->ComPort->BaudRate(), 9600);
  EXPECT_TRUE(Online()) << Hint();
  Form->close();
  EXPECT_EQ(Ini().ReadInteger("QVReDovOnlineClientForm_ChipSystem", "Baudrate", 0), 9600);
}

TEST_F(OnlineClientRoad, AStationWithoutAutosendFallsBackToReceivingOnly) {
  TSISimStation station;
  station.AutoSend = false;
  Receiver = std::make_unique<TPunchReceiver>();
  StoreReceiver(Receiver->Port());
  StartOn(station);
  EXPECT_EQ(Hint(), "Nur Empfang moeglich");
  EXPECT_EQ(Form->fld_IstMode->text().toStdString(), "Nur Empfang moeglich");
  EXPECT_EQ(Form->CSLed->LedStatus(), ChipLSReceive);
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_EQ(BoxTexts().back(), "Diese Station ist nicht im Autosend-Modus.");
}

}  // namespace

}  // namespace online_client_road_test
