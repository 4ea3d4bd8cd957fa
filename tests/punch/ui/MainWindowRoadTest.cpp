// The program's main window on the whole road: the station simulator on a
// pseudo-terminal, the real driver, punch log and transfer, the offscreen
// main window with its punch log in the settings folder, and the
// deciphering receiver on 127.0.0.1. Covers what the operator meets on the
// day beyond the plain path: a receiver taking one record per connection,
// doubled and damaged frames, the op types of both modes, a station that
// does not answer, a station pulled out and plugged in again, the resend
// dialog and clearing a log that another process holds.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <optional>
#include <sstream>

#include "ClientFormSupport.h"
#include "controls/GWButtons.h"
#include "controls/GWStatusControls.h"
#include "punch/ui/MainForm.h"
#include "punch/PunchLogTable.h"
#include "punch/StationControl.h"
#include "punch/ui/PunchResendDlg.h"
#include "reports/ui/GWReportGrid.h"
#include "platform/rtl/SysUtils.h"
#include "tests/datasets/TableHolderProcess.h"
#include "tests/support/Unprivileged.h"

namespace main_window_road_test {

namespace {

using namespace clienttest;

constexpr std::int32_t At(int h, int m, int s) { return ((h * 60 + m) * 60 + s) * 100; }

TSISimPunch PunchAt(uint32_t ACard, int ACode, std::int32_t ATime) {
  TSISimPunch p = SimPunch(ACard, ACode);
  p.Time = ATime;
  return p;
}

class MainWindowRoad : public TWindowTest<TVXMainForm> {
protected:
  void SetUp() override {
    TWindowTest::SetUp();
    WriteSettingsIni("Cfg/stelvar.ini", "General", "Language", "1");
  }
  void StartReceiver(bool ACloseAfterEach = false) {
    Receiver = std::make_unique<TPunchReceiver>(TPunchReceiverOptions{0, ACloseAfterEach});
    WriteSettingsIni("Cfg/Report006040001.ini", "Server", "Name", "127.0.0.1");
    WriteSettingsIni("Cfg/Report006040001.ini", "Server", "Port", std::to_string(Receiver->Port()));
  }
  // Makes and shows the window with the simulator as the only serial device.
  // The driver keeps the program's own silence bound unless the station is
  // silent: the simulator answers from a thread of this process, which a
  // loaded machine may keep waiting far longer than a station ever takes,
  // while a silence cannot come late and may end each attempt quickly.
  void Start(TSISimStation AStation = {}, bool ASilent = false) {
    Sim = std::make_unique<TSIStationSimulator>(AStation);
    Sim->SetSilent(ASilent);
    Form = CreateForm<TVXMainForm>(nullptr);
    if (ASilent) Form->Treiber->StationSilenceMs = 300;
    ListSimAsDevice();
    Form->show();
    QCoreApplication::processEvents();
  }
  void StartOnline(bool ACloseAfterEach = false) {
    StartReceiver(ACloseAfterEach);
    Start();
    ASSERT_TRUE(Online()) << Hint();
  }
  void MarkUnsent(std::int32_t AChip) {
    TVersoTable& log = *Form->PunchLogDB;
    ASSERT_TRUE(log.Locate("ChipNr", AChip, {}));
    log.Edit();
    log.FieldByName("TransOK")->SetAsBoolean(false);
    log.Post();
  }
};

// ---- punches on the way ------------------------------------------------------------

// Its close comes before ours, so it proves no read: the rows stay unsent
// and go again, and the receiver sees repeats, but every punch reaches it.
TEST_F(MainWindowRoad, AReceiverThatClosesAfterEachRecordLosesNothing) {
  StartOnline(true);
  std::set<std::int32_t> got;
  for (uint32_t chip : {1101u, 1102u, 1103u}) {
    Sim->SendPunches({SimPunch(chip)});
    ASSERT_TRUE(PumpUntil(
        [&] {
          for (const TReceivedPunch& p : Receiver->WaitPunches(Receiver->PendingCount(), std::chrono::milliseconds(0)))
            got.insert(p.Record.ChipNr);
          return got.contains(static_cast<std::int32_t>(chip));
        },
        RoadPatience))
        << chip;
  }
  EXPECT_EQ(Rows(), (std::vector<TRow>{{1101, 0, false}, {1102, 0, false}, {1103, 0, false}}));
  EXPECT_GE(Receiver->Connections(), 3) << "each record came on a fresh connection";
  EXPECT_EQ(Receiver->BadRecords(), 0);
}

TEST_F(MainWindowRoad, ADoubledPunchGivesOneRowOneLineAndOneRecord) {
  StartOnline();
  const TSISimPunch punch = SimPunch(1201);
  EXPECT_EQ(Deliver({punch, punch}, 1), (std::vector<TRow>{{1201, 0, true}}));
  EXPECT_EQ(ReceivedChips(1), std::vector<std::int32_t>{1201});
  EXPECT_FALSE(Receiver->WaitPunch(300ms).has_value());
  EXPECT_EQ(PunchLines(), 1);
  EXPECT_EQ(Counter(Form->fld_Punches), 1);
}

TEST_F(MainWindowRoad, ADamagedFrameLosesOnlyItself) {
  StartOnline();
  EXPECT_EQ(Deliver({SimPunch(1301), SimPunch(1302), SimPunch(1303)}, 2,
                    {TSISimFault::None, TSISimFault::BadCrc, TSISimFault::None}),
            (std::vector<TRow>{{1301, 0, true}, {1303, 0, true}}));
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{1301, 1303}));
  EXPECT_TRUE(PumpUntil([&] { return Online(); })) << "the station is started again: " << Hint();
  EXPECT_EQ(Deliver({SimPunch(1304)}, 3).back(), (TRow{1304, 0, true}));
  EXPECT_EQ(ReceivedChips(1), std::vector<std::int32_t>{1304});
}

// The op type comes from the station's mode unless the receive mode is held;
// held, codes below 31 get the chosen type and the others count as controls.
TEST_F(MainWindowRoad, OpTypesOfTheStationModeAndOfTheFixedMode) {
  struct TCase {
    const char* Name;
    int ModeId;
    bool Fixed;
    int OpTypIndex;
    int CodeNr;
    std::int32_t OpTyp;
  };
  // Through the window's check box and combo; every mode is covered on the
  // station control itself.
  const TCase cases[] = {
      {"start station", 3, false, 4, 31, 1},         {"finish station", 4, false, 0, 40, 9},
      {"fixed finish, code 30", 2, true, 4, 30, 9},  {"fixed finish, code 31", 2, true, 4, 31, 0},
      {"fixed start, code 10", 4, true, 1, 10, 1},   {"station mode again", 2, false, 1, 10, 0},
  };
  StartOnline();
  uint32_t chip = 1400;
  for (const TCase& c : cases) {
    TSISimStation station;
    station.ModeId = c.ModeId;
    Sim->SetStation(station);
    Form->fld_RecModeOpTyp->setCurrentIndex(c.OpTypIndex);
    Form->fld_FixReceiveMode->setChecked(c.Fixed);
    Form->fld_FixReceiveModeClick();
    ASSERT_TRUE(Form->ComPort->Active()) << c.Name;
    ++chip;
    const std::vector<TRow> rows = Deliver({SimPunch(chip, c.CodeNr)}, chip - 1400);
    ASSERT_EQ(rows.size(), chip - 1400) << c.Name;
    EXPECT_EQ(rows.back(), (TRow{static_cast<std::int32_t>(chip), c.OpTyp, true})) << c.Name;
    const std::vector<TReceivedPunch> got = Receiver->WaitPunches(1, Patience);
    ASSERT_EQ(got.size(), 1u) << c.Name;
    EXPECT_EQ(got[0].Record.opTyp, c.OpTyp) << c.Name;
  }
}

// ---- the running log ---------------------------------------------------------------

// Punches keep coming while the queue drains, so the drain never returns to
// the event loop: the grid is still painted between punches, and once the
// burst is over every punch has its line and the newest line is on screen.
TEST_F(MainWindowRoad, TheLogIsPaintedDuringALongBurstAndShowsEveryPunchAfterIt) {
  StartOnline();
  Settle();
  TGWReportViewGrid* grid = Form->ReportGrid->ViewGrid();
  const int linesBefore = PunchLines();
  const int paintsBefore = grid->PaintCount();
  int newestPainted = -1;
  const TGWReportViewGrid::TDrawCell paintRow = grid->OnCustomDrawCell;
  grid->OnCustomDrawCell = [&](QPainter& APainter, int AIndex, const QRect& ACell) {
    newestPainted = std::max(newestPainted, AIndex);
    paintRow(APainter, AIndex, ACell);
  };
  // A bound on the burst, not a measure: a frame passes long before.
  constexpr int kMostPunches = 20000;
  int added = 0;
  int paintsWhileDraining = 0;
  auto addPunch = [&] {
    Form->Treiber->PunchListe->AddItem(
        std::make_unique<TBaseOnlineStempel>(0, 31, 20001 + added, 1, At(10, 0, 0) + added));
    ++added;
  };
  // Runs whenever the drain lets the event loop run, as the port would.
  QTimer feeder;
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    paintsWhileDraining = grid->PaintCount() - paintsBefore;
    if (paintsWhileDraining == 0 && added < kMostPunches) addPunch();
  });
  addPunch();
  feeder.start(0);
  Form->Station->DrainPunchQueue();
  feeder.stop();
  EXPECT_GT(paintsWhileDraining, 0) << added << " punches drained without a paint";
  EXPECT_EQ(ReceivedChips(added).size(), static_cast<size_t>(added));
  EXPECT_EQ(Rows().size(), static_cast<size_t>(added));
  EXPECT_EQ(PunchLines(), linesBefore + added);
  EXPECT_EQ(grid->RecordCount(), Form->ReportWriter->GridRowCount());
  EXPECT_TRUE(PumpUntil([&] { return newestPainted == grid->RecordCount() - 1; }))
      << "the newest line painted: " << newestPainted << " of " << grid->RecordCount();
  grid->OnCustomDrawCell = paintRow;
}

// ---- the station ---------------------------------------------------------------

// ---- the running log's layout file -----------------------------------------------

// Gives the test's folders to the unprivileged user, so that only the
// layout file's own rights stand in the way; AOwner back afterwards.
void GiveTree(const std::string& AFolder, uid_t AOwner) {
  ::chown(AFolder.c_str(), AOwner, AOwner);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(AFolder))
    ::lchown(entry.path().c_str(), AOwner, AOwner);
}

// A layout file the operator may not read decides only how the running log
// looks: the window comes up with the factory layout, says once which file
// and why, records and sends a punch, and leaves the file as it was, also
// when it closes.
TEST_F(MainWindowRoad, AnUnreadableLogLayoutShowsTheFactoryLayoutAndPunchesStillArrive) {
  std::string own = FactoryLogLayout();
  own.replace(own.find("Zoom=100"), 8, "Zoom=80");
  own.replace(own.find("L0=Standard"), 11, "L0=Mein Protokoll");
  const std::string file = Env.ReportVerz() + kLogLayout;
  WriteTestFile(file, own);
  ::chmod(file.c_str(), 0);
  GiveTree(Env.Base, 65534);
  // What the window met and did, one fact a line.
  const auto startAndPunch = [&] {
    std::ostringstream out;
    try {
      StartOnline();
      out << "layout " << Form->ReportWriter->aktLayoutName << ", zoom " << Form->ReportWriter->ZoomFaktor << "\n";
      for (const TRow& row : Deliver({SimPunch(4711)}, 1)) out << row << "\n";
      Form->close();
      // Gone while the rights are still the operator's: what the window
      // writes as it ends is written as nobody.
      Form.reset();
    } catch (const EAbort&) {
      out << "no window\n";
    }
    for (std::string text : BoxTexts()) {
      for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " | ");
      out << "box " << text << "\n";
    }
    return out.str();
  };
  const std::optional<std::string> run = TextAsUnprivileged(startAndPunch);
  GiveTree(Env.Base, 0);
  if (!run) GTEST_SKIP() << "the rights of the tests cannot be dropped here";
  EXPECT_EQ(*run, "layout Standard, zoom 100\n{chip 4711, op 0, sent 1}\nbox Datei kann nicht gelesen werden: " + file +
                      " | Keine Zugriffsrechte" +
                      " | Bis sie wieder gelesen werden kann, zeigt das Fenster das Standardlayout; die Datei bleibt "
                      "unveraendert.\n");
  EXPECT_EQ(ReadTestFile(file), own);
  EXPECT_EQ(cfgtest::FileMode(file), 0u);
}

// A punch log kept in a settings folder the operator may not write is told
// at start with its file, its folder and what to do, in the operator's
// language, and the station waits. Once the folder's rights are mended, F5
// opens the log for writing and the start goes on: the station is started
// and a punch is stored and sent. No box speaks of another program's lock.
// The diagnostic log, read-only with the rest, opens with F5 too and says
// that what came before it is not in it.
TEST_F(MainWindowRoad, AReadOnlyPunchLogIsToldAtStartAndF5AfterTheRightsAreMendedStarts) {
  struct TCase {
    const char* Language;
    std::string Box;
  };
  const std::string settings = Env.DefaultSettings();
  const std::string folder = settings.substr(0, settings.size() - 1);
  const std::string logs = settings + "Logs";
  const auto lateLogNotes = [&] {
    const std::string log = ReadTestFile(logs + "/Stelvar.log");
    int notes = 0;
    for (std::size_t at = 0; (at = log.find("Diagnose-Protokoll erst jetzt geoeffnet", at)) != std::string::npos; ++at)
      ++notes;
    return notes;
  };
  int notesBefore = 0;
  const TCase cases[] = {
      {"1", "Datenbank-Fehler: Keine Schreibrechte auf die Datei\nDatei: PunchLog\nOrdner: " + folder +
                "\nGeben Sie dem Benutzer Schreibrechte auf diesen Ordner."},
      {"3", "Database error: No write rights to the file\nFile: PunchLog\nFolder: " + folder +
                "\nGive the user write rights to this folder."},
  };
  std::filesystem::copy_file(STELVAR_TRANSLATION_TABLE, Env.BinVerz + "stelvar.MLF",
                             std::filesystem::copy_options::overwrite_existing);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string("language ") + c.Language);
    WriteSettingsIni("Cfg/stelvar.ini", "General", "Language", c.Language);
    std::filesystem::remove(settings + "PunchLog.DAT");
    std::filesystem::create_directories(logs);
    GiveTree(Env.Base, 65534);
    // The log of an earlier start, made by its own process.
    ASSERT_EQ(TextAsUnprivileged([&] {
                CreatePunchLogDB(folder, "PunchLog");
                return std::string("made");
              }).value_or("made"),
              "made");
    const auto setRights = [&](mode_t AFolderMode, mode_t AFileMode) {
      for (const std::string& dir : {settings, logs}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir))
          if (entry.is_regular_file()) ::chmod(entry.path().c_str(), AFileMode);
        ::chmod(dir.c_str(), AFolderMode);
      }
    };
    setRights(0555, 0444);
    const auto startMendAndPunch = [&] {
      std::ostringstream out;
      const auto boxes = [&] {
        for (const TMsgBoxRequest& box : Boxes.Shown) out << "box " << box.Caption << ": " << box.Text << "\n";
        Boxes.Shown.clear();
      };
      StartReceiver();
      Start();
      out << "log open " << Form->PunchLogDB->Active() << ", station " << Form->ComPort->Active() << "\n";
      boxes();
      setRights(0755, 0644);
      QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
      QCoreApplication::sendEvent(Form.get(), &f5);
      PumpUntil([&] { return Online(); });
      out << "after F5: writable " << Form->PunchLogDB->CanModify() << ", online " << Online() << "\n";
      out << "late log notes " << lateLogNotes() - notesBefore << "\n";
      for (const TRow& row : Deliver({SimPunch(4711)}, 1)) out << row << "\n";
      boxes();
      Form->close();
      // One main window at a time, as in the program: the next case's
      // window must not meet this one's end.
      Form.reset();
      boxes();
      return out.str();
    };
    const std::optional<std::string> run = TextAsUnprivileged(startMendAndPunch);
    setRights(0755, 0644);
    GiveTree(Env.Base, 0);
    if (!run) GTEST_SKIP() << "the rights of the tests cannot be dropped here";
    EXPECT_EQ(*run, "log open 0, station 0\nbox " + c.Box +
                        "\nafter F5: writable 1, online 1\nlate log notes 1\n{chip 4711, op 0, sent 1}\n");
    notesBefore = lateLogNotes();
  }
}

TEST_F(MainWindowRoad, ASilentStationGoesToReceiveOnlyAndPunchesStillArrive) {
  StartReceiver();
  Start({}, true);
  EXPECT_EQ(Hint(), "Nur Empfang moeglich");
  EXPECT_EQ(Form->fld_IstMode->text().toStdString(), "Nur Empfang moeglich");
  EXPECT_EQ(Form->CSLed->LedStatus(), ChipLSReceive);
  EXPECT_TRUE(Form->ComPort->Active());
  EXPECT_EQ(Deliver({SimPunch(1501), SimPunch(1502)}, 2), (std::vector<TRow>{{1501, 0, true}, {1502, 0, true}}));
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{1501, 1502}));
}

TEST_F(MainWindowRoad, AStationPulledOutAndPluggedInAgainIsTakenUpAgain) {
  StartOnline();
  Deliver({SimPunch(1601)}, 1);
  // The window's device watch polls on a thread of its own and would tell
  // the old device's removal at a moment of its choosing: before the
  // hang-up (which then finds the port closed and says nothing) or after
  // the new device is online (whose list refresh clears the status).
  // Here the open port alone sees the hang-up and the test announces the
  // arrival, so each step has one outcome; the device events themselves
  // are covered on the station control.
  Form->ComPort->StopDeviceWatch();
  // Gone: the list no longer names it and the open port sees the hang-up.
  Form->ComPort->SetDeviceScanner(TSerialDeviceScanner("", {}));
  const std::string path = Sim->DevicePath();
  Sim.reset();
  ASSERT_TRUE(PumpUntil([&] { return !Form->ComPort->Active(); }));
  Settle();
  EXPECT_EQ(Hint().rfind(path + ": Verbindung zur Station unterbrochen", 0), 0u) << Hint();
  EXPECT_EQ(Form->CSLed->LedStatus(), ChipLSClosed);

  Sim = std::make_unique<TSIStationSimulator>();
  Form->ComPort->SetDeviceScanner(TSerialDeviceScanner("", {Sim->DevicePath()}));
  Form->ComPortDeviceArrival(Sim->DevicePath());
  EXPECT_TRUE(PumpUntil([&] { return Online(); })) << Hint();
  EXPECT_EQ(Form->ComPort->DeviceName(), Sim->DevicePath());
  EXPECT_EQ(Deliver({SimPunch(1602)}, 2).back(), (TRow{1602, 0, true}));
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{1601, 1602}));
}

// ---- the punch log -------------------------------------------------------------

// What the operator enters in the resend dialog, and the chips that go again.
struct TResendCase {
  const char* Name;
  std::function<void(TOLPunchResendForm&)> Enter;
  std::vector<std::int32_t> Chips;
};

TEST_F(MainWindowRoad, TheResendDialogSendsTheChosenRowsAgain) {
  StartOnline();
  // chip, code, time; chips 1701 and 1704 are marked unsent below.
  const std::vector<TSISimPunch> punches = {PunchAt(1701, 31, At(9, 59, 59)), PunchAt(1702, 40, At(10, 0, 0)),
                                            PunchAt(1703, 32, At(10, 5, 0)), PunchAt(1704, 31, At(10, 5, 1)),
                                            PunchAt(1705, 32, At(11, 0, 0))};
  // Every row proven read first: a row still awaiting its proof is not
  // offered again as unsent, however it is marked.
  ASSERT_EQ(Deliver(punches, 5), (std::vector<TRow>{{1701, 0, true}, {1702, 0, true}, {1703, 0, true},
                                                     {1704, 0, true}, {1705, 0, true}}));
  ASSERT_EQ(ReceivedChips(5).size(), 5u);
  MarkUnsent(1701);
  MarkUnsent(1704);
  const auto selection = [](std::int32_t AFrom, std::int32_t ATo, int ACode, int AChip) {
    return [=](TOLPunchResendForm& d) {
      d.fld_Auswahl->setChecked(true);
      if (AFrom >= 0) d.fld_StempelVon->SetWert(AFrom);
      if (ATo >= 0) d.fld_StempelBis->SetWert(ATo);
      if (ACode >= 0) d.fld_CodeNr->SetValue(ACode);
      if (AChip >= 0) d.fld_ChipNr->SetValue(AChip);
    };
  };
  const std::vector<TResendCase> cases = {
      {"only unsent", [](TOLPunchResendForm&) {}, {1701, 1704}},
      {"both time bounds included", selection(At(10, 0, 0), At(10, 5, 0), -1, -1), {1702, 1703}},
      {"from alone", selection(At(10, 5, 1), -1, -1, -1), {1704, 1705}},
      {"to alone", selection(-1, At(9, 59, 59), -1, -1), {1701}},
      {"code", selection(-1, -1, 32, -1), {1703, 1705}},
      {"card", selection(-1, -1, -1, 1702), {1702}},
      {"every filter at once", selection(At(10, 0, 0), At(11, 0, 0), 32, 1705), {1705}},
  };
  for (const TResendCase& c : cases) {
    Dialogs.Steps.push_back([&c](void* ADialog) {
      c.Enter(*static_cast<TOLPunchResendForm*>(static_cast<QDialog*>(ADialog)));
      return mrOk;
    });
    Form->miPunchLogDBSendClick();
    EXPECT_EQ(ReceivedChips(c.Chips.size()), c.Chips) << c.Name;
    EXPECT_FALSE(Receiver->WaitPunch(200ms).has_value()) << c.Name << ": nothing more";
  }
  EXPECT_EQ(ProvenRows(), (std::vector<TRow>{{1701, 0, true}, {1702, 0, true}, {1703, 0, true}, {1704, 0, true},
                                             {1705, 0, true}}));
  EXPECT_EQ(Counter(Form->fld_Nottransferred), 0);
  EXPECT_EQ(Counter(Form->fld_Punches), 5);
}

TEST_F(MainWindowRoad, ClearingTheLogWhileAnotherProcessHoldsItIsRefusedAndLosesNothing) {
  StartReceiver();
  Start();
  ASSERT_EQ(Deliver({SimPunch(1801), SimPunch(1802)}, 2).size(), 2u);
  MarkUnsent(1802);
  Form->fld_Punches->SetValue(99);
  Form->fld_Nottransferred->SetValue(99);
  TTableHolderProcess holder(Env.DefaultSettings(), "PunchLog");
  ASSERT_TRUE(holder.Holding());
  Boxes.Shown.clear();
  Boxes.Answers = {mrYes};
  Form->miPunchLogDBClearClick();
  ASSERT_EQ(Boxes.Shown.size(), 2u);
  EXPECT_NE(Boxes.Shown[1].Text.find("exclusiver Zugriff"), std::string::npos) << Boxes.Shown[1].Text;
  EXPECT_TRUE(Form->PunchLogDB->Active());
  EXPECT_EQ(Rows(), (std::vector<TRow>{{1801, 0, true}, {1802, 0, false}}));
  EXPECT_EQ(Counter(Form->fld_Punches), 2) << "recounted although refused";
  EXPECT_EQ(Counter(Form->fld_Nottransferred), 1);
  EXPECT_EQ(holder.Release(), 0);
  // The road goes on: the next punch is stored, and the one left unsent follows it.
  EXPECT_EQ(Deliver({SimPunch(1803)}, 3).back(), (TRow{1803, 0, true}));
  EXPECT_EQ(ReceivedChips(4), (std::vector<std::int32_t>{1801, 1802, 1803, 1802}));
}

}  // namespace

}  // namespace main_window_road_test
