// The road of a punch, timed: the SportIdent station simulator sends
// autosend punches on a pseudo-terminal, the SportIdent driver reads them
// through the serial port (its reader thread hands the receive event to a
// main-thread queue that this program pumps), cuts the frames and decodes
// them into its punch queue; the owner window's side, reached by the posted
// WM_CHIPSTEMPEL, drains the queue, fills and enciphers the 36-byte online
// record and sends it over TCP to the test receiver on 127.0.0.1, which
// deciphers it.
//
// Three runs:
//   link rate  punches leave the simulator at the full rate of a 38400-baud
//              link for a fixed time;
//   50 x link  punches leave at 10,000 a second, far beyond what a station
//              can send, to show the headroom of the road;
//              both print punches per second and latency percentiles from
//              the moment a punch was handed to the line (stamped before
//              the write, so that a punch handled before the write returns
//              is not counted short) to its enciphered record and to its
//              arrival at the receiver;
//   burst      a block of punches written at once, three times: what is
//              printed is the time the road needs to drain that queue, not
//              a latency, and the fastest of the three drains;
//   storing    the program's own objects (station control, the punch log,
//              the transfer with its TCP client) on a punch log that already
//              holds 50,000 rows, paced at the link rate: latency from the
//              line to the running-log line (stored and sent) and to the
//              receiver, bursts of 2,000 and of 8,000 (the time to drain a
//              queue should grow with its length, not faster), and the
//              resident memory of the process with that log; the engine has
//              the buffers the program's start-up gives it;
//   window     the program's main window, offscreen, on such a log: the
//              start-up time to a usable window (made, shown, after-visible
//              work done, station online), then the link-rate run and the
//              burst through it, and the resident memory with the window;
//   resend     the window again, on a log whose last 2,000 rows were never
//              sent: live punches at the link rate while those rows go
//              again, with the latency of the live punches that came while
//              the old rows went (the target is under 10 ms at p99), how
//              many old rows the program sent while a live punch was on its
//              way into it (a figure a busy machine blurs less) and how
//              long the 2,000 took.
//
// Usage: punch_road_bench [seconds]   (length of each paced run, 3 by default)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fstream>

#include <QApplication>
#include <QTimer>

#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "platform/db/Fields.h"
#include "platform/gui/QtApplication.h"
#include "platform/guiapi/DialogService.h"
#include "punch/TableBuffers.h"
#include "platform/guiapi/MessageService.h"
#include "platform/serial/MainThreadDispatcher.h"
#include "platform/serial/SerialDevices.h"
#include "platform/serial/SerialPort.h"
#include "punch/ChipSI.h"
#include "punch/OnlineStempel.h"
#include "punch/PunchLogTable.h"
#include "punch/TableHelpers.h"
#include "punch/ui/MainForm.h"
#include "tests/foundation/CfgTestEnv.h"
#include "tests/support/MainWindowSettings.h"
#include "tests/support/PunchReceiver.h"
#include "tests/support/PunchRoadRig.h"
#include "tests/support/SIStationSimulator.h"
#include "tests/support/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;
using TStamp = std::optional<Clock::time_point>;
using namespace std::chrono_literals;

constexpr int LinkBaud = 38400;
constexpr int BitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr int BurstPunches = 2000;
// A queue four times as long: its drain should take about four times as long.
constexpr int LongBurstPunches = 8000;
constexpr double FastRate = 10000;  // punches per second
constexpr int LogRowsBefore = 50000;  // rows in the punch log before the storing run
constexpr int OldRowsAgain = 2000;    // unsent rows at the start of the resend run

// Per punch (by index): when it left the simulator, was enciphered, arrived.
struct TRoadRun {
  uint32_t FirstCard = 0;
  std::vector<Clock::time_point> Sent;
  std::vector<TStamp> Enciphered;
  std::vector<TStamp> Received;  // written by the receiver thread only
  int Enciphers = 0;
  int Unexpected = 0;  // records that match no punch of the run, or twice
  // When the running-log lines of other rows (the old rows of a resend)
  // came: each was sent just before.
  std::vector<Clock::time_point> OthersLogged;

  explicit TRoadRun(uint32_t AFirstCard, size_t ACount)
      : FirstCard(AFirstCard), Enciphered(ACount), Received(ACount) {}
  std::optional<size_t> IndexOf(int32_t AChipNr) const {
    const int64_t i = static_cast<int64_t>(AChipNr) - FirstCard;
    if (i < 0 || i >= static_cast<int64_t>(Enciphered.size())) return std::nullopt;
    return static_cast<size_t>(i);
  }
};

struct TBenchLED : TChipStatusLED {
  int Status = -1;
  int LedStatus() const override { return Status; }
  void SetLedStatus(int AStatus) override { Status = AStatus; }
  void SetHint(const std::string&) override {}
};

// A TCP sender to the receiver, one write per record as the online client
// sends them.
class TRecordSender {
public:
  explicit TRecordSender(uint16_t APort) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(APort);
    const int on = 1;
    if (FFd >= 0) ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (FFd >= 0 && ::connect(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Close();
  }
  ~TRecordSender() { Close(); }
  TRecordSender(const TRecordSender&) = delete;
  TRecordSender& operator=(const TRecordSender&) = delete;

  bool Connected() const { return FFd >= 0; }
  bool Send(const TOnlineStempelBytes& ARecord) {
    return FFd >= 0 && ::send(FFd, ARecord.data(), ARecord.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(ARecord.size());
  }

private:
  void Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }
  int FFd = -1;
};

// The online window's part of the road: a posted WM_CHIPSTEMPEL drains the
// driver's punch queue on the main thread and enciphers and sends each punch.
class TRoadOwner : public TChipDriverOwner {
public:
  TRoadOwner(TQueueDispatcher& ADispatcher, TRecordSender& ASender)
      : FDispatcher(ADispatcher), FSender(ASender) {}

  TSITreiber* Treiber = nullptr;
  TRoadRun* Run = nullptr;
  int Errors = 0;
  int SendFailures = 0;

  std::string FormName() const override { return "VXMainForm"; }
  void PostChipMessage(int AMsg, intptr_t, intptr_t) override {
    if (AMsg == WM_CHIPSTEMPEL) FDispatcher.Post([this] { DrainPunches(); });
    if (AMsg == WM_CHIPFEHLER) ++Errors;
  }
  void SendChipMessage(int, intptr_t, intptr_t) override {}

private:
  void DrainPunches() {
    auto locked = Treiber->PunchListe->Lock();
    auto& items = locked.Items();
    const int count = static_cast<int>(items.size());
    for (const auto& item : items)
      if (const auto* p = dynamic_cast<const TBaseOnlineStempel*>(item.get())) Encipher(*p);
    if (count > 0) TBAseOnlineStempelList::ClearTempList(items, count);
  }

  void Encipher(const TBaseOnlineStempel& APunch) {
    TOnlineStempelRec rec;
    APunch.CopyToRec(rec);
    rec.SetClientName("ZIEL-LAPTOP");
    TOnlineStempelBytes bytes = rec.Encode();
    ScrambleOnlineRecord(bytes.data(), static_cast<int32_t>(bytes.size()));
    const auto now = Clock::now();
    const auto i = Run ? Run->IndexOf(rec.ChipNr) : std::nullopt;
    if (!i || Run->Enciphered[*i]) {
      if (Run) ++Run->Unexpected;
    } else {
      Run->Enciphered[*i] = now;
      ++Run->Enciphers;
    }
    if (!FSender.Send(bytes)) ++SendFailures;
  }

  TQueueDispatcher& FDispatcher;
  TRecordSender& FSender;
};

std::vector<TSISimPunch> MakePunches(uint32_t AFirstCard, size_t ACount) {
  std::vector<TSISimPunch> v(ACount);
  for (size_t i = 0; i < ACount; ++i) {
    v[i].Kind = TSISimPunch::Extended;
    v[i].CodeNr = 31 + static_cast<int>(i % 200);
    v[i].CardNr = AFirstCard + static_cast<uint32_t>(i);
    v[i].Weekday = static_cast<int>(i % 7);
    v[i].Time = static_cast<int32_t>(3600000 + i * 37 % 4000000);
    v[i].SubSecond = static_cast<uint8_t>(i * 13);
  }
  return v;
}

// Takes what the receiver deciphers and stamps it, until stopped.
void CollectReceived(TPunchReceiver& AReceiver, TRoadRun& ARun, std::atomic<bool>& AStop,
                     std::atomic<int>& AArrived) {
  while (!AStop) {
    const auto p = AReceiver.WaitPunch(20ms);
    if (!p) continue;
    const auto now = Clock::now();
    const auto i = ARun.IndexOf(p->Record.ChipNr);
    if (i && !ARun.Received[*i]) {
      ARun.Received[*i] = now;
      ++AArrived;
    }
  }
}

std::vector<double> LatenciesOf(const TRoadRun& ARun, const std::vector<TStamp>& AEnd) {
  std::vector<double> ms;
  for (size_t i = 0; i < ARun.Sent.size() && i < AEnd.size(); ++i)
    if (AEnd[i]) ms.push_back(std::chrono::duration<double, std::milli>(*AEnd[i] - ARun.Sent[i]).count());
  std::sort(ms.begin(), ms.end());
  return ms;
}

double Percentile(const std::vector<double>& ASorted, double AP) {
  if (ASorted.empty()) return 0;
  const size_t rank = static_cast<size_t>(AP / 100.0 * static_cast<double>(ASorted.size()) + 0.999999);
  return ASorted[std::clamp<size_t>(rank, 1, ASorted.size()) - 1];
}

void PrintLatencies(const char* AName, const TRoadRun& ARun, const std::vector<TStamp>& AEnd) {
  const std::vector<double> ms = LatenciesOf(ARun, AEnd);
  std::printf("  latency to %-20s p50 %7.3f  p90 %7.3f  p99 %7.3f  max %7.3f ms  (%zu punches)\n", AName,
              Percentile(ms, 50), Percentile(ms, 90), Percentile(ms, 99), ms.empty() ? 0.0 : ms.back(),
              ms.size());
}

std::optional<Clock::time_point> LastOf(const std::vector<TStamp>& AStamps) {
  std::optional<Clock::time_point> last;
  for (const auto& s : AStamps)
    if (s && (!last || *s > *last)) last = s;
  return last;
}

class TPunchRoad {
public:
  TPunchRoad() : FSender(FReceiver.Port()), FOwner(FDispatcher, FSender) {}

  // Station start as the main window does it; false (with the reason
  // printed) when the station does not come up.
  bool Start() {
    if (!FSender.Connected()) {
      std::fprintf(stderr, "cannot connect to the receiver on 127.0.0.1:%u\n", FReceiver.Port());
      return false;
    }
    FTreiber = TSITreiber::CreateSITreiber(&FOwner, "", &FPort, &FLED, 1, false);
    FOwner.Treiber = FTreiber.get();
    FTreiber->KeepQuiet = true;
    FTreiber->ReceivingPunches = true;
    FPort.SetDeviceName(FSim.DevicePath());
    try {
      FTreiber->StartLeseStation();
      FTreiber->WriteMSMode('M');
      TPostenDaten daten;
      FTreiber->ReadPostenDaten(daten);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "station start failed: %s (error code %d)\n", e.what(), FTreiber->LastErrorCode);
      return false;
    }
    if (!FTreiber->IsIdle() || !FPort.Active()) {
      std::fprintf(stderr, "station start failed: the driver is not idle on an open port\n");
      return false;
    }
    return true;
  }

  // Wire bytes of one punch (all punches here are extended records).
  size_t WireBytes(const TSISimPunch& APunch) const { return FSim.PunchBytes(APunch).size(); }

  using TSend = std::function<std::vector<Clock::time_point>(TSIStationSimulator&, const std::vector<TSISimPunch>&)>;
  void Drive(TRoadRun& ARun, const std::vector<TSISimPunch>& APunches, const TSend& ASend,
             std::chrono::milliseconds ABound);

  TRoadOwner& Owner() { return FOwner; }
  TSIStationSimulator& Sim() { return FSim; }
  TQueueDispatcher& Dispatcher() { return FDispatcher; }
  TScriptedMessageService& Boxes() { return FBoxes; }
  TPunchReceiver& Receiver() { return FReceiver; }

private:
  TScriptedMessageService FBoxes;
  TSIStationSimulator FSim;
  TPunchReceiver FReceiver;
  TRecordSender FSender;
  TQueueDispatcher FDispatcher;
  TSerialPort FPort{&FDispatcher};
  TBenchLED FLED;
  TRoadOwner FOwner;
  std::unique_ptr<TSITreiber> FTreiber;
};

using TSend = TPunchRoad::TSend;

// Every punch in one write; all get the moment of that write.
std::vector<Clock::time_point> SendAtOnce(TSIStationSimulator& ASim, const std::vector<TSISimPunch>& APunches) {
  const auto t = Clock::now();
  ASim.SendPunches(APunches);
  return std::vector<Clock::time_point>(APunches.size(), t);
}

// Sends the punches through ASend (which returns when each was handed to the
// line) and pumps the main-thread queue until every punch reached the end of
// the program's road (ARun.Enciphered) and the receiver, or the bound passes.
void DriveRoad(TSIStationSimulator& ASim, const std::function<void()>& APump, TPunchReceiver& AReceiver,
               TRoadRun& ARun, const std::vector<TSISimPunch>& APunches, const TSend& ASend,
               std::chrono::milliseconds ABound) {
  std::atomic<bool> sending{true}, stopCollect{false};
  std::atomic<int> arrived{0};
  std::thread collector(CollectReceived, std::ref(AReceiver), std::ref(ARun), std::ref(stopCollect),
                        std::ref(arrived));
  std::thread sender([&] {
    ARun.Sent = ASend(ASim, APunches);
    sending = false;
  });
  const int n = static_cast<int>(APunches.size());
  const auto bound = Clock::now() + ABound;
  while (Clock::now() < bound && (sending || ARun.Enciphers < n || arrived < n)) APump();
  sender.join();
  stopCollect = true;
  collector.join();
}

void TPunchRoad::Drive(TRoadRun& ARun, const std::vector<TSISimPunch>& APunches, const TSend& ASend,
                       std::chrono::milliseconds ABound) {
  FOwner.Run = &ARun;
  DriveRoad(FSim, [this] { FDispatcher.WaitAndProcess(2); }, FReceiver, ARun, APunches, ASend, ABound);
  FOwner.Run = nullptr;
}

int CountStamps(const std::vector<TStamp>& AStamps) {
  return static_cast<int>(std::count_if(AStamps.begin(), AStamps.end(), [](const TStamp& s) { return s.has_value(); }));
}

void PrintCounts(const TRoadRun& ARun) {
  std::printf("  punches sent %zu, enciphered %d, at the receiver %d, unexpected records %d\n", ARun.Sent.size(),
              CountStamps(ARun.Enciphered), CountStamps(ARun.Received), ARun.Unexpected);
}

void ReportPaced(const char* ATitle, const TRoadRun& ARun, Clock::time_point AStart, double ALinkLimit,
                 const char* AProgramEnd = "enciphered record") {
  const auto last = LastOf(ARun.Enciphered);
  const double secs = last ? std::chrono::duration<double>(*last - AStart).count() : 0;
  const double rate = secs > 0 ? CountStamps(ARun.Enciphered) / secs : 0;
  std::printf("\n%s\n", ATitle);
  PrintCounts(ARun);
  std::printf("  %.1f punches/s over %.3f s = %.3f x the link's limit of %.1f punches/s\n", rate, secs,
              rate / ALinkLimit, ALinkLimit);
  PrintLatencies(AProgramEnd, ARun, ARun.Enciphered);
  PrintLatencies("receiver (TCP)", ARun, ARun.Received);
}

// All punches of a burst leave in one write, so the time from that write to
// a punch's record is its place in the queue, not a latency. Returns the
// punches per second drained, 0 when none arrived.
double ReportBurst(const TRoadRun& ARun, double ALinkLimit, const char* AIndent = "") {
  const auto enciphered = LastOf(ARun.Enciphered), received = LastOf(ARun.Received);
  const auto after = [&](const std::optional<Clock::time_point>& AEnd) {
    return AEnd && !ARun.Sent.empty() ? std::chrono::duration<double, std::milli>(*AEnd - ARun.Sent.front()).count()
                                      : 0.0;
  };
  const double drain = after(received);
  std::printf("\n%sBurst of %zu punches written at once\n", AIndent, ARun.Received.size());
  PrintCounts(ARun);
  std::printf("  drain time: last record enciphered after %.3f ms, last at the receiver after %.3f ms\n",
              after(enciphered), drain);
  if (drain <= 0) return 0;
  const double rate = CountStamps(ARun.Received) * 1000.0 / drain;
  std::printf("  = %.1f punches/s drained, %.1f x the link's limit\n", rate, rate / ALinkLimit);
  return rate;
}

// A burst lasts a fraction of a second, so one busy moment of the machine
// can halve its figure: it is driven BurstRepeats times, each printed, and
// the fastest drain is printed last.
constexpr int BurstRepeats = 3;

template <class TDrive>
void RunBursts(uint32_t AFirstCard, double ALinkLimit, const char* AIndent, TDrive ADrive, int APunches = BurstPunches) {
  double fastest = 0;
  for (int i = 0; i < BurstRepeats; ++i) {
    TRoadRun burst(AFirstCard + static_cast<uint32_t>(i * APunches), static_cast<size_t>(APunches));
    ADrive(burst);
    fastest = std::max(fastest, ReportBurst(burst, ALinkLimit, AIndent));
  }
  std::printf("  fastest of %d bursts of %d: %.1f punches/s drained\n", BurstRepeats, APunches, fastest);
}


// ---- the road with storing ----------------------------------------------------------

// Resident memory of this process in kB: now and at its peak.
struct TMemory {
  long Rss = 0, Peak = 0;
};
TMemory ReadMemory() {
  TMemory m;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) m.Rss = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) m.Peak = std::atol(line.c_str() + 6);
  }
  return m;
}
void PrintMemory(const char* AWhen) {
  const TMemory m = ReadMemory();
  std::printf("  resident memory %-44s %8.1f MB (peak %.1f MB)\n", AWhen, m.Rss / 1024.0, m.Peak / 1024.0);
}

// A punch log with ARows rows, as after a long event: all sent but the last
// AUnsent.
void FillPunchLog(const std::string& AFolder, int ARows, int AUnsent = 0) {
  CreatePunchLogDB(AFolder, "PunchLog.DAT");
  TVersoTable log(nullptr);
  log.SetDatabaseName(AFolder);
  log.SetTableName("PunchLog.DAT");
  OpenTableChecked(log);
  for (int i = 1; i <= ARows; ++i) {
    log.Append();
    InitPunchLogRec(log);
    log.FieldByName("IdNr")->SetAsInteger(i);
    log.FieldByName("TransOK")->SetAsBoolean(i <= ARows - AUnsent);
    log.FieldByName("opTyp")->SetAsInteger(0);
    log.FieldByName("ChipStempelP")->SetAsInteger(31 + i % 200);
    log.FieldByName("ChipStempel")->SetAsInteger(3600000 + i * 10);
    log.FieldByName("ChipStempelTag")->SetAsInteger(i % 7);
    log.FieldByName("ChipNr")->SetAsInteger(1000000 + i);
    log.Post();
  }
  CloseTableChecked(log);
}

// A running-log line comes once its punch was stored and sent: the end of
// the program's road for the latency figures.
void StampLogLine(TRoadRun* ARun, const TPunchLogLine& ALine) {
  const auto i = ARun ? ARun->IndexOf(ALine.ChipNr) : std::nullopt;
  if (ARun && !i) ARun->OthersLogged.push_back(Clock::now());
  if (!i || ARun->Enciphered[*i]) return;
  ARun->Enciphered[*i] = Clock::now();
  ++ARun->Enciphers;
}

// The program's own road objects without a window, put together by the
// punch road rig; the window's run below adds what the window costs.
class TStoringRoad {
public:
  explicit TStoringRoad(const std::string& AFolder)
      : FRig(TPunchRoadSettings{"127.0.0.1", FReceiver.Port(), AFolder, "PunchLog.DAT", FSim.DevicePath()},
             FDispatcher) {
    FRig.Window().PumpMessages = [this] { FDispatcher.ProcessPending(); };
    FRig.Window().OnPunchLine = [this](const TPunchLogLine& ALine) { Stamp(ALine); };
    FRig.Window().OnEvent = [this](const std::string& AEvent) {
      if (AEvent.rfind("error", 0) == 0) ++Errors;
    };
  }

  // The window's start: count the log, start the station, test the link.
  bool Start() {
    FRig.Start();
    return FRig.Transfer().AnzPunches == LogRowsBefore && Errors == 0;
  }

  void Drive(TRoadRun& ARun, const std::vector<TSISimPunch>& APunches, const TSend& ASend,
             std::chrono::milliseconds ABound) {
    FRun = &ARun;
    DriveRoad(FSim, [this] { FDispatcher.WaitAndProcess(2); }, FReceiver, ARun, APunches, ASend, ABound);
    FRun = nullptr;
  }

  int Errors = 0;
  int NotTransferred() { return FRig.Transfer().AnzNotTransferred; }
  int Rows() { return FRig.PunchLog().RecordCount(); }

private:
  void Stamp(const TPunchLogLine& ALine) {
    if (!ALine.ErrorText.empty()) ++Errors;
    StampLogLine(FRun, ALine);
  }

  TScriptedMessageService FBoxes;
  TSIStationSimulator FSim;
  TPunchReceiver FReceiver;
  TQueueDispatcher FDispatcher;
  TPunchRoadRig FRig;
  TRoadRun* FRun = nullptr;
};

void RunStoringRoad(double ASeconds, double ALinkLimit) {
  std::printf("\nThe program's road with storing, on a punch log of %d rows\n", LogRowsBefore);
  PrintMemory("at the start");
  StartEngineLayer();
  // The buffers the program's start-up gives the engine.
  FitEngineBuffersToProgram();
  {
    TTempFolder folder;
    auto t0 = Clock::now();
    FillPunchLog(folder.Path(), LogRowsBefore);
    std::printf("  filling the punch log: %.3f s\n", std::chrono::duration<double>(Clock::now() - t0).count());
    TStoringRoad road(folder.Path());
    t0 = Clock::now();
    if (!road.Start()) std::printf("  the road did not start cleanly (%d error lines)\n", road.Errors);
    std::printf("  road start (count the log, start the station, test the link): %.3f s\n",
                std::chrono::duration<double>(Clock::now() - t0).count());
    PrintMemory("with the log open");
    const size_t paced = std::max<size_t>(1, static_cast<size_t>(ASeconds * ALinkLimit));
    TRoadRun run(5000000, paced);
    const auto start = Clock::now();
    road.Drive(run, MakePunches(run.FirstCard, paced),
               [](TSIStationSimulator& ASim, const std::vector<TSISimPunch>& APunches) {
                 return ASim.SendPunchesAtLinkRate(APunches, LinkBaud);
               },
               std::chrono::milliseconds(static_cast<int64_t>(ASeconds * 1000)) + 20s);
    ReportPaced("  paced at the link rate, stored and sent", run, start, ALinkLimit, "running-log line");
    for (const int size : {BurstPunches, LongBurstPunches})
      RunBursts(6000000 + static_cast<uint32_t>(size) * 10, ALinkLimit, "  ", [&](TRoadRun& ABurst) {
        road.Drive(ABurst, MakePunches(ABurst.FirstCard, ABurst.Received.size()), SendAtOnce, 60s);
      }, size);
    std::printf("  rows now %d, not transferred %d, error lines %d\n", road.Rows(), road.NotTransferred(),
                road.Errors);
    PrintMemory("after the runs");
  }
  StopEngineLayer();
}

// ---- the road through the program's main window ---------------------------------

// The main window as the program makes it, offscreen; its running-log lines
// are stamped, and it tells when its after-visible work is done.
class TBenchMainForm : public TVXMainForm {
public:
  using TVXMainForm::TVXMainForm;
  TRoadRun* Run = nullptr;
  int ErrorLines = 0;
  bool AfterVisibleDone = false;

  void WritePunchLogLine(const TPunchLogLine& ALine) override {
    TVXMainForm::WritePunchLogLine(ALine);
    if (!ALine.ErrorText.empty()) ++ErrorLines;
    StampLogLine(Run, ALine);
  }
  void WriteErrorLogLine(const std::string& AText) override {
    TVXMainForm::WriteErrorLogLine(AText);
    ++ErrorLines;
  }
  bool StationOnline() const { return Treiber && Treiber->IsIdle() && ComPort->Active(); }

protected:
  void AfterVisible() override {
    TVXMainForm::AfterVisible();
    AfterVisibleDone = true;
  }
};

// A settings folder as after a long event: the receiver and the station's
// device chosen, and the punch log with its rows already sent.
void PrepareWindowSettings(const cfgtest::TCfgTestEnv& AEnv, const std::string& ADevice, uint16_t APort,
                           int AUnsent = 0) {
  WriteMainWindowSettings(AEnv, ADevice, APort);
  FillPunchLog(AEnv.DefaultSettings(), LogRowsBefore, AUnsent);
}

double MsSince(Clock::time_point AStart) {
  return std::chrono::duration<double, std::milli>(Clock::now() - AStart).count();
}

// Runs the window's events until APred holds or the bound passes; a timer
// wakes the wait now and then, so that the condition is looked at again.
bool PumpWindowUntil(const std::function<bool()>& APred, std::chrono::seconds ABound) {
  const auto end = Clock::now() + ABound;
  while (!APred() && Clock::now() < end) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return APred();
}

void PumpWindowOnce() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

// Start-up to a usable window: made, shown with its after-visible work
// done, the station started on the simulator.
bool StartWindow(TFormPtr<TBenchMainForm>& AWindow, const std::string& ADevice) {
  const auto t0 = Clock::now();
  AWindow = CreateForm<TBenchMainForm>(nullptr);
  AWindow->ComPort->SetDeviceScanner(TSerialDeviceScanner("", {ADevice}));
  const double created = MsSince(t0);
  AWindow->show();
  const bool visible = PumpWindowUntil([&] { return AWindow->AfterVisibleDone; }, 30s);
  const double shown = MsSince(t0);
  const bool online = PumpWindowUntil([&] { return AWindow->StationOnline(); }, 30s);
  std::printf("  start-up to a usable window: created %.1f ms, shown with after-visible done %.1f ms, "
              "station online %.1f ms%s\n",
              created, shown, MsSince(t0), visible && online ? "" : "  (NOT REACHED)");
  return visible && online;
}

void RunWindowWhileRowsGoAgain(double ASeconds, double ALinkLimit);

// The main window between a played station and a receiver, with its boxes
// answered and its settings as a first start leaves them; AOldRows unsent
// rows wait in its punch log. The window is closed before the rest goes.
struct TWindowBench {
  explicit TWindowBench(int AOldRows) {
    PrepareWindowSettings(Env, Sim.DevicePath(), Receiver.Port(), AOldRows);
    Boxes.DefaultAnswer = mrOk;
    Dialogs.DefaultAnswer = mrCancel;
    Wake.start(5);
    Started = StartWindow(Window, Sim.DevicePath());
  }
  ~TWindowBench() {
    if (Window) Window->close();
    Window.reset();
  }
  TWindowBench(const TWindowBench&) = delete;
  TWindowBench& operator=(const TWindowBench&) = delete;

  const cfgtest::TCfgTestEnv Env;
  TSIStationSimulator Sim;
  TPunchReceiver Receiver;
  TScriptedMessageService Boxes;
  TScriptedDialogService Dialogs;
  QTimer Wake;
  TFormPtr<TBenchMainForm> Window;
  bool Started = false;
};

auto SendAtLinkRate(TSIStationSimulator& ASim, const std::vector<TSISimPunch>& APunches) {
  return ASim.SendPunchesAtLinkRate(APunches, LinkBaud);
}


void RunWindowRoad(int argc, char** argv, double ASeconds, double ALinkLimit) {
  std::printf("\nThe program's main window (offscreen) on a punch log of %d rows\n", LogRowsBefore);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  InstallQtServices();
  StartEngineLayer();
  FitEngineBuffersToProgram();
  {
    TWindowBench bench(0);
    TSIStationSimulator& sim = bench.Sim;
    TPunchReceiver& receiver = bench.Receiver;
    TScriptedMessageService& boxes = bench.Boxes;
    TFormPtr<TBenchMainForm>& window = bench.Window;
    if (bench.Started) {
      PrintMemory("with the window and the log open");
      const size_t paced = std::max<size_t>(1, static_cast<size_t>(ASeconds * ALinkLimit));
      TRoadRun run(7000000, paced);
      window->Run = &run;
      const auto start = Clock::now();
      DriveRoad(sim, PumpWindowOnce, receiver, run, MakePunches(run.FirstCard, paced),
                SendAtLinkRate,
                std::chrono::milliseconds(static_cast<int64_t>(ASeconds * 1000)) + 20s);
      ReportPaced("  paced at the link rate, through the window", run, start, ALinkLimit, "running-log line");
      for (const int size : {BurstPunches, LongBurstPunches})
        RunBursts(8000000 + static_cast<uint32_t>(size) * 10, ALinkLimit, "  ", [&](TRoadRun& ABurst) {
          window->Run = &ABurst;
          DriveRoad(sim, PumpWindowOnce, receiver, ABurst, MakePunches(ABurst.FirstCard, ABurst.Received.size()),
                    SendAtOnce, 60s);
          window->Run = nullptr;
        }, size);
      std::printf("  rows now %d, not transferred %d, error lines %d, boxes %zu\n",
                  window->PunchLogDB->RecordCount(), window->Transfer->AnzNotTransferred, window->ErrorLines,
                  boxes.Shown.size());
      PrintMemory("after the window's runs");
    }
  }
  RunWindowWhileRowsGoAgain(ASeconds, ALinkLimit);
  StopEngineLayer();
}

// The latencies of the punches of ARun that left the simulator before AUntil.
void PrintLatenciesBefore(const char* AName, const TRoadRun& ARun, const std::vector<TStamp>& AEnd,
                          Clock::time_point AUntil) {
  std::vector<double> ms;
  for (size_t i = 0; i < ARun.Sent.size() && i < AEnd.size(); ++i)
    if (AEnd[i] && ARun.Sent[i] < AUntil)
      ms.push_back(std::chrono::duration<double, std::milli>(*AEnd[i] - ARun.Sent[i]).count());
  std::sort(ms.begin(), ms.end());
  std::printf("  latency to %-20s p50 %7.3f  p90 %7.3f  p99 %7.3f  max %7.3f ms  (%zu live punches)\n", AName,
              Percentile(ms, 50), Percentile(ms, 90), Percentile(ms, 99), ms.empty() ? 0.0 : ms.back(), ms.size());
}

// A figure that a busy machine blurs less than a latency: how many old
// rows the program sent while a live punch was on its way to its own
// running-log line (from the moment it was handed to the line), for the
// live punches that came before AUntil. Both ends are stamped on the
// window's thread or before the write, so no receiving thread's lag counts.
void PrintOldRowsAhead(const TRoadRun& ARun, Clock::time_point AUntil) {
  std::vector<double> ahead;
  for (size_t i = 0; i < ARun.Sent.size(); ++i) {
    if (!ARun.Enciphered[i] || ARun.Sent[i] >= AUntil) continue;
    const auto from = ARun.Sent[i];
    const auto to = *ARun.Enciphered[i];
    ahead.push_back(static_cast<double>(std::count_if(ARun.OthersLogged.begin(), ARun.OthersLogged.end(),
                                                      [&](Clock::time_point t) { return t >= from && t < to; })));
  }
  std::sort(ahead.begin(), ahead.end());
  std::printf("  old rows sent while a live punch was on its way into the program: p50 %.0f  p99 %.0f  max %.0f\n",
              Percentile(ahead, 50), Percentile(ahead, 99), ahead.empty() ? 0.0 : ahead.back());
}

// The start's connection test offers the old rows and is cancelled, so the
// first live punch begins their silent resend, which goes on on the
// window's delivery timer.
// Runs with the window run's application and engine.
void RunWindowWhileRowsGoAgain(double ASeconds, double ALinkLimit) {
  std::printf("\nThe main window while the %d unsent rows of its punch log go again\n", OldRowsAgain);
  {
    TWindowBench bench(OldRowsAgain);
    TSIStationSimulator& sim = bench.Sim;
    TPunchReceiver& receiver = bench.Receiver;
    TFormPtr<TBenchMainForm>& window = bench.Window;
    if (bench.Started) {
      const size_t paced = std::max<size_t>(1, static_cast<size_t>(ASeconds * ALinkLimit));
      TRoadRun run(9000000, paced);
      window->Run = &run;
      const auto start = Clock::now();
      std::optional<Clock::time_point> walkEnd;
      bool walkSeen = false;
      const auto pump = [&] {
        PumpWindowOnce();
        walkSeen = walkSeen || window->Transfer->ResendWalkDue();
        if (walkSeen && !walkEnd && !window->Transfer->ResendWalkDue()) walkEnd = Clock::now();
      };
      DriveRoad(sim, pump, receiver, run, MakePunches(run.FirstCard, paced),
                SendAtLinkRate,
                std::chrono::milliseconds(static_cast<int64_t>(ASeconds * 1000)) + 20s);
      window->Run = nullptr;
      PrintCounts(run);
      const auto until = walkEnd.value_or(Clock::now());
      std::printf("  the %d old rows went again within %.3f s of the first live punch%s\n", OldRowsAgain,
                  std::chrono::duration<double>(until - start).count(), walkEnd ? "" : "  (NOT FINISHED)");
      PrintLatenciesBefore("running-log line", run, run.Enciphered, until);
      PrintLatenciesBefore("receiver (TCP)", run, run.Received, until);
      PrintOldRowsAhead(run, until);
      std::printf("  rows now %d, not transferred (shown) %d, error lines %d\n", window->PunchLogDB->RecordCount(),
                  window->Transfer->AnzNotTransferredShown(), window->ErrorLines);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  if (argc > 1) {
    char* end = nullptr;
    seconds = std::strtod(argv[1], &end);
    if (end == argv[1] || *end != 0 || !(seconds > 0) || seconds > 3600) {
      std::fprintf(stderr, "usage: %s [seconds]   (length of each paced run, default 3)\n", argv[0]);
      return 2;
    }
  }
  try {
    TPunchRoad road;
    if (!road.Start()) return 1;

    const auto probe = MakePunches(2000000, 1);
    const size_t wire = road.WireBytes(probe[0]);
    const double linkLimit = static_cast<double>(LinkBaud) / (BitsPerByte * static_cast<double>(wire));
    const size_t paced = std::max<size_t>(1, static_cast<size_t>(seconds * linkLimit));
    std::printf("punch_road_bench: %d baud, %zu wire bytes per extended punch, link limit %.1f punches/s\n",
                LinkBaud, wire, linkLimit);

    const auto linkRate = [](TSIStationSimulator& ASim, const std::vector<TSISimPunch>& APunches) {
      return ASim.SendPunchesAtLinkRate(APunches, LinkBaud);
    };
    const auto fastRate = [](TSIStationSimulator& ASim, const std::vector<TSISimPunch>& APunches) {
      return ASim.SendPunchesAtRate(APunches, FastRate);
    };
    const auto bound = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)) + 20s;

    TRoadRun pacedRun(2000000, paced);
    auto start = Clock::now();
    road.Drive(pacedRun, MakePunches(pacedRun.FirstCard, paced), linkRate, bound);
    ReportPaced("Paced at the link rate", pacedRun, start, linkLimit);

    const size_t fast = std::max<size_t>(1, static_cast<size_t>(seconds * FastRate));
    TRoadRun fastRun(4000000, fast);
    start = Clock::now();
    road.Drive(fastRun, MakePunches(fastRun.FirstCard, fast), fastRate, bound);
    ReportPaced("Paced at 10,000 punches/s (about 50 x the link)", fastRun, start, linkLimit);

    RunBursts(3000000, linkLimit, "", [&](TRoadRun& ABurst) {
      road.Drive(ABurst, MakePunches(ABurst.FirstCard, BurstPunches), SendAtOnce, 20s);
    });

    std::printf("\n  driver errors %d, error boxes %zu, failed sends %d, bad records at the receiver %d\n",
                road.Owner().Errors, road.Boxes().Shown.size(), road.Owner().SendFailures,
                road.Receiver().BadRecords());

    RunStoringRoad(seconds, linkLimit);
    RunWindowRoad(argc, argv, seconds, linkLimit);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "punch_road_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
