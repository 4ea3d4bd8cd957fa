// The punch road under a long, rough run: the station simulator sends
// 10,000 punches at the full rate of a 38400-baud link to the program's
// main window running offscreen in a process of its own (soak_client), while the receiver is stopped and
// started five times and the road's process is killed and started again
// twice. The simulator holds its punches while the process is down, as a
// station keeps them while nothing reads the line.
//
// Afterwards, from the punch log and the receiver:
// - every punch the process had stored before a kill is still a row;
// - every punch sent is a row, except the few in flight at a kill (read by
//   the killed process but not yet stored); they are counted and reported;
// - no punch is a row twice, every row is marked sent;
// - every row reached the receiver at least once (repeats dropped by
//   client, op type, code, chip, weekday and time).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "platform/db/Fields.h"
#include "punch/TableHelpers.h"
#include "tests/support/PunchReceiver.h"
#include "tests/support/SIStationSimulator.h"
#include "tests/foundation/CfgTestEnv.h"
#include "tests/support/MainWindowSettings.h"
#include "tests/support/TempFolder.h"

namespace soak_test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int LinkBaud = 38400;
constexpr size_t PunchCount = 10000;
constexpr uint32_t FirstCard = 700000;
// Bounds for waiting, not measurements. A loaded machine may run the road's
// process far slower than the link for minutes, so no wait is bounded by
// the time it takes as a whole: each fails only once the road stood still
// for this long, with work left that it should be doing.
constexpr auto StallPatience = 60s;
constexpr auto ReceiverGrace = 200ms;
constexpr auto CatchUpWhileFlowing = 5s;
constexpr size_t PunchesBeforeKill = 5;
// A kill comes once no more than this many punches wait unstored (on the
// line or in the process); with the few that leave the station after a
// catch-up, they bound what a kill may lose.
constexpr size_t KillBacklogTarget = 8;
constexpr size_t KillBacklogBound = KillBacklogTarget + PunchesBeforeKill;

// ---- the road's process -------------------------------------------------------------

// What the process said on its standard output.
struct TChildReport {
  std::set<int32_t> StoredChips;  // punch lines without a store failure
  size_t Lines = 0;               // every line said, a sign of work
  int ReadyCount = 0;
  int DialogsAnswered = 0;
  int NotTransferred = -1;        // from the last counters line
  Clock::time_point LastLine = Clock::now();
  std::vector<std::string> Errors;
};

class TSoakChild {
public:
  explicit TSoakChild(std::string ASettings) : FSettings(std::move(ASettings)) {}

  ~TSoakChild() {
    if (FPid > 0) Kill();
  }

  void Launch() {
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    FPid = ::fork();
    ASSERT_GE(FPid, 0) << "no process for the road";
    if (FPid == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::execl(SOAK_CLIENT_EXE, SOAK_CLIENT_EXE, FSettings.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    FInput = in[1];
    const int readyBefore = Report().ReadyCount;
    FReader = std::thread([this, fd = out[0]] { ReadLines(fd); });
    // A start after a kill sends the rows left unsent again, a line each,
    // before the window says it is ready.
    ASSERT_TRUE(WaitWhileProgressing([&](const TChildReport& r) { return r.ReadyCount > readyBefore; },
                                     [](const TChildReport& r) { return r.Lines; }))
        << "the road's process did not come up";
  }

  // SIGKILL, with no chance to finish anything. Only a process of our own:
  // a pid of 0 or -1 would signal the test's group or every process.
  void Kill() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
    FPid = 0;
    EndPipes();
  }

  // Closes its input, which ends it in order; the exit status, -1 on a hang.
  int Close(std::chrono::seconds ALimit) {
    ::close(std::exchange(FInput, -1));
    const auto end = Clock::now() + ALimit;
    int status = 0;
    while (Clock::now() < end) {
      if (::waitpid(FPid, &status, WNOHANG) == FPid) {
        FPid = 0;
        EndPipes();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    Kill();
    return -1;
  }

  TChildReport Report() {
    std::lock_guard<std::mutex> guard(FLock);
    return FReport;
  }
  bool WaitFor(const std::function<bool(const TChildReport&)>& APred, std::chrono::seconds ALimit) {
    std::unique_lock<std::mutex> guard(FLock);
    return FChanged.wait_for(guard, ALimit, [&] { return APred(FReport); });
  }
  // Waits until APred holds, for as long as AProgress, a measure of the
  // work APred waits for, keeps growing; false once it stood still for
  // StallPatience. APred is looked at again on every line and at least
  // every tenth of a second, since a quiet road is what some waits wait for.
  bool WaitWhileProgressing(const std::function<bool(const TChildReport&)>& APred,
                            const std::function<size_t(const TChildReport&)>& AProgress) {
    std::unique_lock<std::mutex> guard(FLock);
    size_t reached = AProgress(FReport);
    auto stallEnds = Clock::now() + StallPatience;
    while (!APred(FReport)) {
      if (Clock::now() >= stallEnds) return false;
      FChanged.wait_for(guard, 100ms);
      if (const size_t now = AProgress(FReport); now > reached) {
        reached = now;
        stallEnds = Clock::now() + StallPatience;
      }
    }
    return true;
  }

private:
  void EndPipes() {
    if (FInput >= 0) ::close(std::exchange(FInput, -1));
    if (FReader.joinable()) FReader.join();
  }

  void ReadLines(int AFd) {
    std::string pending;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(AFd, buf, sizeof buf)) > 0) {
      pending.append(buf, static_cast<size_t>(n));
      size_t eol;
      while ((eol = pending.find('\n')) != std::string::npos) {
        Take(pending.substr(0, eol));
        pending.erase(0, eol + 1);
      }
    }
    ::close(AFd);
  }

  void Take(const std::string& ALine) {
    std::istringstream in(ALine);
    std::string word;
    in >> word;
    std::lock_guard<std::mutex> guard(FLock);
    FReport.LastLine = Clock::now();
    ++FReport.Lines;
    if (word == "punch") {
      int32_t chip = 0;
      std::string code, day, time, op, error;
      in >> chip >> code >> day >> time >> op;
      std::getline(in >> std::ws, error);
      if (error != "Datenbank-Fehler") FReport.StoredChips.insert(chip);
    } else if (word == "counters") {
      int punches = 0;
      in >> punches >> FReport.NotTransferred;
    } else if (word == "ready") {
      ++FReport.ReadyCount;
    } else if (word == "dialog") {
      ++FReport.DialogsAnswered;
    } else if (word == "error" || word == "box") {
      FReport.Errors.push_back(ALine);
    }
    FChanged.notify_all();
  }

  std::string FSettings;
  pid_t FPid = 0;
  int FInput = -1;
  std::thread FReader;
  std::mutex FLock;
  std::condition_variable FChanged;
  TChildReport FReport;
};

// Punches are stored in the order sent: those before the last stored chip's
// punch, and it, count as stored.
size_t StoredInOrder(const std::set<int32_t>& AStoredChips) {
  return AStoredChips.empty() ? 0 : static_cast<size_t>(*AStoredChips.rbegin() - FirstCard) + 1;
}

// ---- the receiver, stopped and started on one port -------------------------------

using TPunchKey = std::tuple<std::string, int, int, int32_t, int32_t, int32_t>;

TPunchKey KeyOf(const TOnlineStempelRec& R) {
  return {R.ClientName, R.opTyp, R.CodeNr, R.ChipNr, R.CodeTag, R.CodeZeit};
}

class TRestartingReceiver {
public:
  TRestartingReceiver() { Start(); }

  uint16_t Port() const { return FPort.Port(); }
  void Stop() {
    FReceiver->StopAfterDraining(ReceiverGrace);
    Collect();
    FReceiver.reset();
    ++Stops;
  }
  void Start() {
    TPunchReceiverOptions options;
    options.Port = FPort.Port();
    FReceiver = std::make_unique<TPunchReceiver>(options);
  }
  void Collect() {
    if (!FReceiver) return;
    while (auto p = FReceiver->WaitPunch(0ms)) {
      ++Records;
      Keys.insert(KeyOf(p->Record));
    }
    BadRecords += FReceiver->BadRecords();
  }

  std::set<TPunchKey> Keys;
  size_t Records = 0;
  int BadRecords = 0;
  int Stops = 0;

private:
  TReservedPort FPort;  // kept while the receiver is down
  std::unique_ptr<TPunchReceiver> FReceiver;
};

// ---- the run ----------------------------------------------------------------------

std::vector<TSISimPunch> SoakPunches() {
  std::vector<TSISimPunch> v(PunchCount);
  for (size_t i = 0; i < PunchCount; ++i) {
    v[i].CardNr = FirstCard + static_cast<uint32_t>(i);
    v[i].CodeNr = 31 + static_cast<int>(i % 150);
    v[i].Weekday = static_cast<int>(i % 7);
    v[i].Time = static_cast<int32_t>(3600000 + i * 100);
  }
  return v;
}

enum class TAction { StopReceiver, StartReceiver, KillRoad, RestartRoad };
struct TScheduled {
  size_t AtPunch;  // once this many punches left the simulator
  TAction Action;
};

// Five stops and starts of the receiver; one kill while the receiver is up,
// one while it is down, so that the restart after it finds unsent rows and
// its connection test opens the resend dialog.
const TScheduled Schedule[] = {
    {700, TAction::StopReceiver},  {1300, TAction::StartReceiver}, {2000, TAction::KillRoad},
    {2000, TAction::RestartRoad},  {2800, TAction::StopReceiver},  {3400, TAction::StartReceiver},
    {4200, TAction::StopReceiver}, {4800, TAction::KillRoad},      {4800, TAction::StartReceiver},
    {4800, TAction::RestartRoad},  {5800, TAction::StopReceiver},  {6400, TAction::StartReceiver},
    {7400, TAction::StopReceiver}, {8000, TAction::StartReceiver},
};

struct TRow {
  int OpTyp, CodeNr;
  int32_t CodeTag, CodeZeit;
  bool TransOK;
};

std::multimap<int32_t, TRow> ReadPunchLog(const std::string& AFolder) {
  std::multimap<int32_t, TRow> rows;
  TVersoTable log(nullptr);
  log.SetDatabaseName(AFolder);
  log.SetTableName("PunchLog.DAT");
  OpenTableChecked(log);
  for (log.First(); !log.Eof(); log.Next())
    rows.emplace(log.FieldByName("ChipNr")->AsInteger(),
                 TRow{log.FieldByName("opTyp")->AsInteger(), log.FieldByName("ChipStempelP")->AsInteger(),
                      log.FieldByName("ChipStempelTag")->AsInteger(), log.FieldByName("ChipStempel")->AsInteger(),
                      log.FieldByName("TransOK")->AsBoolean()});
  CloseTableChecked(log);
  return rows;
}

class TPunchRoadSoakTest : public ::testing::Test {
protected:
  // The settings folder as the program finds it on a first start with a
  // receiver chosen; the punch log is made there by the window itself.
  void SetUp() override {
    WriteMainWindowSettings(Env, Sim.DevicePath(), Receiver.Port());
    WriteTestFile(Env.Base + "soak.ini", "[Soak]\nExeName=" + Env.ExeName + "\nDevice=" + Sim.DevicePath() +
                                             "\nResendAnswer=unsent\n");
  }
  std::string PunchLogFolder() const { return Env.DefaultSettings(); }

  void Run(TAction AAction) {
    switch (AAction) {
      case TAction::StopReceiver: Receiver.Stop(); break;
      case TAction::StartReceiver: Receiver.Start(); break;
      case TAction::KillRoad: KillRoad(); break;
      case TAction::RestartRoad:
        Child.Launch();
        Sim.HoldPunches(false);
        break;
    }
  }

  // The kill comes while punches flow, once the process has caught up with
  // the line (a resend after the receiver's return holds the queue for a
  // while). A loaded machine may run the window slower than the link for a
  // while; the station then keeps its punches until the window has caught
  // up, and the kill follows a few punches after the line goes on. However
  // slow the window, it must store punch after punch until it has caught
  // up: a road that stops taking punches from its queue fails here.
  void KillRoad() {
    const auto caughtUp = [&](const TChildReport& r) {
      return StoredInOrder(r.StoredChips) + KillBacklogTarget >= Sim.PacedPunchesSent();
    };
    if (!Child.WaitFor(caughtUp, CatchUpWhileFlowing)) {
      Sim.HoldPunches(true);
      const auto stored = [](const TChildReport& r) { return StoredInOrder(r.StoredChips); };
      EXPECT_TRUE(Child.WaitWhileProgressing(caughtUp, stored))
          << "the road does not work off its queue: no punch stored for " << StallPatience.count() << " s, "
          << StoredInOrder(Child.Report().StoredChips) << " of " << Sim.PacedPunchesSent() << " stored";
      ++HeldForCatchUp;
      const size_t resumedAt = Sim.PacedPunchesSent();
      Sim.ReleasePunchesFor(PunchesBeforeKill);
      while (Sim.PacedPunchesSent() < std::min(resumedAt + PunchesBeforeKill, PunchCount))
        std::this_thread::sleep_for(1ms);
    }
    // The station keeps its punches from here on: those it sent while the
    // killed process was still being taken down would wait on the line for
    // the next process, yet count as in flight at the kill.
    Sim.HoldPunches(true);
    Child.Kill();
    const size_t wire = Sim.PunchBytes(TSISimPunch{}).size();
    KillMoments.push_back({Sim.PacedPunchesSent(), (Sim.Pty().UnreadByProgram() + wire - 1) / wire, 0});
    const std::set<int32_t> stored = Child.Report().StoredChips;
    StoredBeforeKill.insert(stored.begin(), stored.end());
    TKillMoment& k = KillMoments.back();
    k.FirstUnstored = StoredInOrder(stored);
    std::printf("soak: kill %zu after %zu punches, %zu of them unread on the line, %zu stored\n", KillMoments.size(),
                k.Sent, k.OnTheLine, k.FirstUnstored);
  }

  // Whether a punch was in flight at a kill: sent, but not yet stored.
  bool InFlightAtAKill(size_t AIndex) const {
    for (const TKillMoment& k : KillMoments)
      if (AIndex >= k.FirstUnstored && AIndex < k.Sent) return true;
    return false;
  }
  size_t OnTheLineAtKills() const {
    size_t n = 0;
    for (const TKillMoment& k : KillMoments) n += k.OnTheLine;
    return n;
  }

  cfgtest::TCfgTestEnv Env;
  TSIStationSimulator Sim;
  TRestartingReceiver Receiver;
  TSoakChild Child{Env.Base + "soak.ini"};
  struct TKillMoment {
    size_t Sent;       // punches that had left the simulator
    size_t OnTheLine;  // of them, not yet read by the process (begun ones count)
    size_t FirstUnstored;  // punches before this one were stored (in order)
  };
  std::vector<TKillMoment> KillMoments;
  std::set<int32_t> StoredBeforeKill;
  int HeldForCatchUp = 0;  // kills the station had to wait for
};

TEST_F(TPunchRoadSoakTest, TenThousandPunchesSurviveReceiverStopsAndKills) {
  Child.Launch();
  const std::vector<TSISimPunch> punches = SoakPunches();
  std::thread sender([&] { Sim.SendPunchesAtLinkRate(punches, LinkBaud); });
  for (const TScheduled& step : Schedule) {
    while (Sim.PacedPunchesSent() < step.AtPunch) std::this_thread::sleep_for(1ms);
    Run(step.Action);
  }
  sender.join();

  // Every row has gone out once the road was quiet for longer than its
  // retry interval. Only the receiver's close that answers the program's
  // own close in order then proves what it read, so the program ends while
  // the receiver still runs, and its end waits for that proof. Waiting for
  // the quiet road is work on the rows not transferred: each new low of
  // their count is progress.
  const auto quiet = [&](const TChildReport& r, std::chrono::milliseconds AFor) {
    return Clock::now() - r.LastLine > AFor;
  };
  int fewestNotTransferred = std::numeric_limits<int>::max();
  size_t newLows = 0;
  const auto rowsSettling = [&](const TChildReport& r) {
    if (r.NotTransferred >= 0 && r.NotTransferred < fewestNotTransferred) {
      fewestNotTransferred = r.NotTransferred;
      ++newLows;
    }
    return newLows;
  };
  EXPECT_TRUE(Child.WaitWhileProgressing([&](const TChildReport& r) { return quiet(r, 6s); }, rowsSettling))
      << "the road never went quiet";
  const TChildReport report = Child.Report();
  EXPECT_EQ(Child.Close(StallPatience), 0);
  Receiver.Stop();
  EXPECT_EQ(Receiver.Stops, 6);  // five during the run, one at the end

  StartEngineLayer();
  const std::multimap<int32_t, TRow> rows = ReadPunchLog(PunchLogFolder());
  StopEngineLayer();

  for (int32_t chip : StoredBeforeKill) EXPECT_EQ(rows.count(chip), 1u) << "stored before a kill: chip " << chip;

  size_t inFlight = 0;
  for (size_t i = 0; i < PunchCount; ++i) {
    const TSISimPunch& p = punches[i];
    const auto chip = static_cast<int32_t>(p.CardNr);
    const size_t n = rows.count(chip);
    EXPECT_LE(n, 1u) << "chip " << chip << " stored twice";
    if (n == 0) {
      ++inFlight;
      EXPECT_TRUE(InFlightAtAKill(i)) << "punch " << i << " (chip " << chip << ") lost away from a kill";
      continue;
    }
    const TRow& row = rows.find(chip)->second;
    EXPECT_EQ(std::tie(row.CodeNr, row.CodeTag, row.CodeZeit), std::tie(p.CodeNr, p.Weekday, p.Time)) << chip;
    EXPECT_TRUE(row.TransOK) << "chip " << chip << " not marked sent";
  }
  EXPECT_LE(inFlight, KillBacklogBound * KillMoments.size());

  size_t unreceived = 0;
  const std::string client = [&] {
    return Receiver.Keys.empty() ? std::string() : std::get<0>(*Receiver.Keys.begin());
  }();
  for (const auto& [chip, row] : rows)
    if (!Receiver.Keys.count({client, row.OpTyp, row.CodeNr, chip, row.CodeTag, row.CodeZeit})) ++unreceived;
  EXPECT_EQ(unreceived, 0u) << "stored punches that never reached the receiver";
  EXPECT_EQ(Receiver.BadRecords, 0);
  // The station starts before the connection test, so the rows left unsent
  // by a kill usually go silently with the first punch after the restart;
  // the test's resend dialog is offered only for what is still unsent then.
  // That every row was sent and received is what counts, checked above.

  std::printf("soak: %zu punches sent, %zu rows, %zu in flight at %zu kills (%zu of them unread on the line), "
              "%zu records received (%zu distinct), %d resend dialogs answered, %zu error lines, "
              "%d kills after a catch-up with the line held\n",
              PunchCount, rows.size(), inFlight, KillMoments.size(), OnTheLineAtKills(), Receiver.Records,
              Receiver.Keys.size(),
              report.DialogsAnswered, report.Errors.size(), HeldForCatchUp);
  RecordProperty("InFlightAtKills", static_cast<int>(inFlight));
}

}  // namespace

}  // namespace soak_test
