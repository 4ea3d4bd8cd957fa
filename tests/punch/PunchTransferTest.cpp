// Storing, sending and resending punches with the real punch log in a
// temporary folder and the deciphering receiver on 127.0.0.1: exact
// records, rows marked sent only once the receiving stack acknowledged their
// records (a receiver that never reads), the receiver down and back,
// a receiver that ends every connection, a punch that cannot be stored, the
// connection test, and the resend choices.
#include <filesystem>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <fstream>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "PunchLogSupport.h"
#include "PunchRoadTestSupport.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "datasets/engine/VersoDefs.h"
#include "foundation/WKZeit.h"
#include "platform/db/Fields.h"
#include "platform/guiapi/AppService.h"
#include "platform/guiapi/MessageService.h"
#include "punch/ChipSI.h"
#include "punch/PunchLogTable.h"
#include "punch/PunchTransfer.h"
#include "punch/TableHelpers.h"
#include "platform/rtl/ScopeGuard.h"
#include <netdb.h>
#include "tests/datasets/TableHolderProcess.h"
#include "tests/support/LogWatch.h"
#include "tests/support/PunchReceiver.h"
#include "tablestore/core/OSFiles.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/FaultyFile.h"

namespace punch_transfer_test {

namespace {

// How many entries of the running test's log hold AText.
int LoggedLines(const std::string& AText) {
  int count = 0;
  for (const TLogEntry& entry : logwatch::Entries())
    if (entry.What.find(AText) != std::string::npos) ++count;
  return count;
}

using namespace std::chrono_literals;
// Bounds for waiting, not measurements.
constexpr auto Patience = 10s;
// The stall tests send punches until the road has proved the receiver's
// reads: a few thousand stores, which a sanitizer build on a busy machine
// needs well over ten seconds for. A bound, not a measurement.
constexpr auto RoadPatience = 90s;
constexpr auto Quiet = 100ms;

struct TStatus {
  bool Connected;
  bool NotFound;
};

// The window as the transfer sees it: everything it is told is recorded.
class TRecordingView : public TPunchTransferView {
public:
  void ShowCounters(std::int32_t APunches, std::int32_t ANotTransferred) override {
    Punches = APunches;
    NotTransferred = ANotTransferred;
  }
  void ClearCounters() override { ++Cleared; }
  void ShowConnectionStatus(bool Connected, bool NotFound, const std::string& Host) override {
    Statuses.push_back({Connected, NotFound});
    LastHost = Host;
  }
  void WritePunchLogLine(const TPunchLogLine& ALine) override {
    Lines.push_back(ALine);
    if (OnLine) OnLine(ALine);
  }
  void WriteErrorLogLine(const std::string& AText) override { ErrorLines.push_back(AText); }
  bool ShowPunchResendDialog(TPunchResendChoice& AChoice) override {
    ++Dialogs;
    if (OnDialog) OnDialog();
    const std::optional<TPunchResendChoice> answer = DialogAnswer;
    AChoice = answer.value_or(TPunchResendChoice::Cancelled());
    return answer.has_value();
  }
  void ProcessPunchList() override {
    ++ProcessCalls;
    if (OnProcessPunchList) OnProcessPunchList();
  }

  std::int32_t Punches = -1;
  std::int32_t NotTransferred = -1;
  int Cleared = 0;
  std::vector<TStatus> Statuses;
  std::string LastHost;
  std::vector<TPunchLogLine> Lines;
  std::vector<std::string> ErrorLines;
  std::optional<TPunchResendChoice> DialogAnswer;  // none: the dialog is cancelled
  int Dialogs = 0;
  int ProcessCalls = 0;
  std::function<void(const TPunchLogLine&)> OnLine;
  std::function<void()> OnProcessPunchList;
  std::function<void()> OnDialog;  // while the resend dialog is open
};

struct TRow {
  std::int32_t IdNr;
  bool TransOK;
  std::int32_t ChipNr;
};

TSIOnlineStempel Punch(std::int32_t Chip, std::uint16_t Code = 31, std::int32_t Zeit = -1) {
  return TSIOnlineStempel(0, Code, Chip, 2, Zeit < 0 ? 3600000 + Chip : Zeit);
}

class PunchTransferTest : public punchroad::TRoadFixture<TRecordingView> {
protected:
  void StartReceiver(bool CloseAfterEachRecord = false) {
    TRoadFixture::StartReceiver(TPunchReceiverOptions{0, CloseAfterEachRecord});
  }
  // Every row in table order; the cursor moves.
  std::vector<TRow> Rows() {
    std::vector<TRow> rows;
    for (Log->First(); !Log->Eof(); Log->Next())
      rows.push_back({Log->FieldByName("IdNr")->AsInteger(), Log->FieldByName("TransOK")->AsBoolean(),
                      Log->FieldByName("ChipNr")->AsInteger()});
    return rows;
  }
  // The rows as they are once every record written was acknowledged or
  // given up and the receiver, if any, closed in order what it had read,
  // which proves those reads.
  std::vector<bool> DeliveredFlags() {
    // A connect begun by a resend has written nothing yet: finish it first,
    // or there is nothing to wait for and the flags are read too early.
    const auto connected = std::chrono::steady_clock::now() + RoadPatience;
    while (Transfer->ConnectUnderWay() && std::chrono::steady_clock::now() < connected) {
      Transfer->CheckDelivery();
      std::this_thread::sleep_for(2ms);
    }
    Transfer->WaitForDelivery();
    if (Receiver && Transfer->AnzAwaitingProof() > 0) {
      Transfer->BeginCloseInOrder();
      const auto end = std::chrono::steady_clock::now() + RoadPatience;
      while (Transfer->AnzAwaitingProof() > 0 && std::chrono::steady_clock::now() < end) {
        Transfer->CheckDelivery();
        std::this_thread::sleep_for(2ms);
      }
      Transfer->WaitForDelivery();
    }
    return SentFlags();
  }
  std::vector<bool> SentFlags() {
    std::vector<bool> flags;
    for (const TRow& r : Rows()) flags.push_back(r.TransOK);
    return flags;
  }
  // The chips of the next N records; then nothing more may be waiting.
  std::vector<std::int32_t> ReceivedChips(size_t N) {
    std::vector<std::int32_t> chips;
    for (const TReceivedPunch& p : Receiver->WaitPunches(N, Patience)) chips.push_back(p.Record.ChipNr);
    EXPECT_FALSE(Receiver->WaitPunch(Quiet).has_value()) << "more records than expected";
    return chips;
  }
  // The road closes its connection in order and the receiver, once it has
  // read what it was sent, answers with its own close: only that proves its
  // reads, and the rows are then marked sent.
  void ProveReadsByClosing() {
    EXPECT_TRUE(Drive([&] {
      if (Transfer->WatchedHandle() >= 0 && Transfer->AnzAwaitingProof() > 0) Transfer->BeginCloseInOrder();
      return Transfer->AnzAwaitingProof() == 0 && !Transfer->DeliveryPending();
    }));
  }
  // A receiver whose small buffers a pause fills after a few records, and
  // a road that gives up on it and comes back soon.
  void StartStallingReceiver(int AReconnectDelayMs, int AReconnectDelayMaxMs) {
    TPunchReceiverOptions options{Port};
    options.SmallBuffers = true;
    Receiver = std::make_unique<TPunchReceiver>(options);
    Transfer->AckTimeoutMs = 300;
    Transfer->ReconnectDelayMs = AReconnectDelayMs;
    Transfer->ReconnectDelayMaxMs = AReconnectDelayMaxMs;
  }
  // Punches keep coming, as from a station, while APred does not hold.
  void StoreWhile(std::int32_t& AChip, const std::function<bool()>& APred) {
    const auto end = std::chrono::steady_clock::now() + RoadPatience;
    while (APred() && std::chrono::steady_clock::now() < end) {
      Store(Punch(++AChip));
      Transfer->CheckDelivery();
      Transfer->RetryUnsent();
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(APred()) << "the road never got there";
  }
  size_t ErrorLinesWith(const std::string& Text) const {
    size_t n = 0;
    for (const TPunchLogLine& line : View.Lines) n += line.ErrorText == Text;
    return n;
  }
};

// ---- storing and sending -----------------------------------------------------------

TEST_F(PunchTransferTest, ThreePunchesGiveThreeExactRecordsLinesAndSentRows) {
  StartReceiver();
  for (std::int32_t chip : {501, 502, 503}) Store(Punch(chip));
  const std::vector<TReceivedPunch> got = Receiver->WaitPunches(3, Patience);
  ASSERT_EQ(got.size(), 3u);
  for (std::int32_t i = 0; i < 3; ++i) {
    TOnlineStempelRec expected;
    Punch(501 + i).CopyToRec(expected);
    expected.SetClientName(GetLocalComputerName());
    EXPECT_EQ(got[i].Record, expected) << i;
    EXPECT_EQ(got[i].Connection, 1) << "one connection stays open for every punch";
  }
  Transfer->WaitForDelivery();
  EXPECT_EQ(SentFlags(), std::vector<bool>(3, false)) << "read, but nothing proves it while the receiver holds on";
  EXPECT_EQ(View.NotTransferred, 0) << "acknowledged on a live connection: on their way, not left behind";
  EXPECT_EQ(Transfer->AnzAwaitingProof(), 3);
  ProveReadsByClosing();
  const std::vector<TRow> rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  for (std::int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].IdNr, i + 1);
    EXPECT_TRUE(rows[i].TransOK) << i;
    EXPECT_EQ(rows[i].ChipNr, 501 + i);
  }
  ASSERT_EQ(View.Lines.size(), 3u);
  EXPECT_EQ(ErrorLinesWith(""), 3u);
  EXPECT_EQ(View.Lines[2].ChipNr, 503);
  EXPECT_EQ(View.Lines[2].CodeZeit, 3600503);
  EXPECT_EQ(View.Punches, 3);
  EXPECT_EQ(View.NotTransferred, 0);
  ASSERT_EQ(View.Statuses.size(), 1u) << "the punch that connected reports it";
  EXPECT_TRUE(View.Statuses[0].Connected);
  EXPECT_EQ(Boxes.Beeps, 0);
}

TEST_F(PunchTransferTest, StationErrorTimesAreDroppedAndPunchesWithoutTimeAreKept) {
  StartReceiver();
  Store(Punch(7, 31, 360000100));
  Store(Punch(8, 31, 360000099));
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(View.Lines.empty());
  EXPECT_EQ(View.Punches, -1) << "no counter was touched";
  Store(Punch(9, 31, WKZeitNull));
  EXPECT_EQ(ReceivedChips(1), std::vector<std::int32_t>{9});
  ASSERT_EQ(View.Lines.size(), 1u);
  EXPECT_EQ(View.Lines[0].CodeZeit, WKZeitNull);
}

TEST_F(PunchTransferTest, ReceiverDownLeavesRowsUnsentAndTheyFollowWhenItIsBack) {
  for (std::int32_t chip : {1, 2, 3}) Store(Punch(chip));
  EXPECT_EQ(SentFlags(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(ErrorLinesWith(SendErrorText), 3u);
  EXPECT_EQ(View.NotTransferred, 3);
  EXPECT_EQ(View.Punches, 3);
  EXPECT_TRUE(Boxes.Shown.empty()) << "a failed send shows no box";
  EXPECT_EQ(Boxes.Beeps, 3);
  EXPECT_FALSE(View.Statuses.back().Connected);
  EXPECT_FALSE(View.Statuses.back().NotFound);

  StartReceiver();
  Store(Punch(4));
  EXPECT_EQ(ReceivedChips(4), (std::vector<std::int32_t>{4, 1, 2, 3}));
  ProveReadsByClosing();
  EXPECT_EQ(DeliveredFlags(), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(View.NotTransferred, 0);
  EXPECT_EQ(View.Punches, 4);
  EXPECT_EQ(View.Lines.size(), 3u + 1u + 3u) << "the resent rows are logged again";
}

TEST_F(PunchTransferTest, RowIsStillUnsentWhileItsRecordIsBeingSent) {
  // What a process killed during the send would leave behind, seen through
  // a second table object on the same file.
  StartReceiver();
  TVersoTable other(nullptr);
  other.SetDatabaseName(Folder.Path());
  other.SetTableName("PunchLog.DAT");
  OpenTableChecked(other);
  std::optional<bool> sentDuringSend;
  // The connection is reported right after the record left.
  struct TPeekingView : TRecordingView {
    std::function<void()> OnConnected;
    void ShowConnectionStatus(bool Connected, bool NotFound, const std::string& Host) override {
      TRecordingView::ShowConnectionStatus(Connected, NotFound, Host);
      if (Connected && OnConnected) OnConnected();
    }
  } view;
  view.OnConnected = [&] {
    other.Refresh();
    other.First();
    if (!other.Eof()) sentDuringSend = other.FieldByName("TransOK")->AsBoolean();
  };
  TPunchTransfer transfer(*Log, view);
  transfer.SetServer("127.0.0.1", Port);
  TSIOnlineStempel punch = Punch(11);
  transfer.OnlineStempel = &punch;
  transfer.StorePunchAndSend();
  ASSERT_TRUE(sentDuringSend.has_value());
  EXPECT_FALSE(*sentDuringSend) << "the row must not claim a send that has not happened yet";
  transfer.WaitForDelivery();
  EXPECT_EQ(SentFlags(), std::vector<bool>{false}) << "acknowledged, but not proven read";
  EXPECT_EQ(ReceivedChips(1), std::vector<std::int32_t>{11});
  transfer.BeginCloseInOrder();
  for (int i = 0; i < 1000 && SentFlags() != std::vector<bool>{true}; ++i) {
    transfer.CheckDelivery();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(SentFlags(), std::vector<bool>{true}) << "the receiver's close in answer to ours proved the read";
}

struct TEndingReceiverCase {
  const char* Name;
  bool CloseAfterEachRecord;  // else the test drops the connections between punches
};

// A receiver that ends the connection itself loses nothing: each punch goes
// on a connection made again, none fails, and its close, which came first,
// proves no read: no row is stored sent on it, and the rows go again, so
// that a receiver that reads and answers our close gets them and proves
// them read.
TEST_F(PunchTransferTest, ConnectionEndedByTheReceiverIsReplacedAndNothingIsLost) {
  // A row may be set aside before the receiver that ends every connection
  // got it, and the rows set aside wait for their late rounds: the clock
  // of those moves a second with each round of the timers.
  const auto moved = std::make_shared<std::chrono::steady_clock::duration>();
  Transfer->SetLateRoundClock([moved] { return std::chrono::steady_clock::now() + *moved; });
  std::int32_t chip = 0;
  for (const TEndingReceiverCase c : {TEndingReceiverCase{"closes after each record", true},
                                      TEndingReceiverCase{"drops between punches", false}}) {
    SCOPED_TRACE(c.Name);
    StartReceiver(c.CloseAfterEachRecord);
    std::set<std::int32_t> got;
    for (const std::int32_t first = chip + 1; chip < first + 4;) {
      Store(Punch(++chip));
      ASSERT_TRUE(Drive([&] {
        *moved += 1s;
        for (const TReceivedPunch& p : Receiver->WaitPunches(Receiver->PendingCount(), 0ms)) got.insert(p.Record.ChipNr);
        return got.contains(chip);
      })) << "chip " << chip;
      if (!c.CloseAfterEachRecord) Receiver->DropConnections();
    }
    EXPECT_GE(Receiver->Connections(), 5);
    EXPECT_EQ(ErrorLinesWith(SendErrorText), 0u);
    EXPECT_EQ(Boxes.Beeps, 0);
    EXPECT_EQ(SentFlags(), std::vector<bool>(static_cast<size_t>(chip), false)) << "proven by a close that came first";
    Receiver.reset();
  }
  StartReceiver();
  std::set<std::int32_t> again;
  ASSERT_TRUE(Drive([&] {
    *moved += 1s;
    for (const TReceivedPunch& p : Receiver->WaitPunches(Receiver->PendingCount(), 0ms)) again.insert(p.Record.ChipNr);
    return again.size() == static_cast<size_t>(chip) && Transfer->AnzNotTransferred == 0;
  }));
  EXPECT_EQ(DeliveredFlags(), std::vector<bool>(static_cast<size_t>(chip), true));
}

TEST_F(PunchTransferTest, ReceiverFromTheSettingsIsUsedWithoutAConnectionTest) {
  StartReceiver();
  TPunchTransfer fresh(*Log, View);
  fresh.SetServer("localhost", Port);
  TSIOnlineStempel punch = Punch(21);
  fresh.OnlineStempel = &punch;
  fresh.StorePunchAndSend();
  // A name is looked up on a thread: the connect and then the record go on
  // the window's ticks.
  const auto end = std::chrono::steady_clock::now() + Patience;
  while (Receiver->PendingCount() == 0 && std::chrono::steady_clock::now() < end) {
    fresh.CheckDelivery();
    fresh.RetryUnsent();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(ReceivedChips(1), std::vector<std::int32_t>{21});
  EXPECT_EQ(fresh.TCPClient.Port, Port);
}

TEST_F(PunchTransferTest, WithoutAReceiverNothingIsSentAndTheRowWaits) {
  TPunchTransfer unset(*Log, View);
  TSIOnlineStempel punch = Punch(22);
  unset.OnlineStempel = &punch;
  unset.StorePunchAndSend();
  EXPECT_EQ(SentFlags(), std::vector<bool>{false});
  EXPECT_EQ(ErrorLinesWith(NoReceiverErrorText), 1u);
}

TEST_F(PunchTransferTest, PunchThatCannotBeStoredIsStillSentLoggedAndReported) {
  StartReceiver();
  Log->Close();  // every append now fails
  Store(Punch(31));
  EXPECT_EQ(ReceivedChips(1), std::vector<std::int32_t>{31});
  ASSERT_EQ(View.Lines.size(), 1u);
  EXPECT_EQ(View.Lines[0].ChipNr, 31) << "the line comes from the punch itself";
  EXPECT_EQ(View.Lines[0].ErrorText, "Datenbank-Fehler");
  ASSERT_EQ(View.ErrorLines.size(), 1u);
  EXPECT_EQ(View.ErrorLines[0].rfind("Datenbank-Fehler: PunchLog.DAT", 0), 0u) << View.ErrorLines[0];
  EXPECT_GE(Boxes.Beeps, 1);
  EXPECT_TRUE(Boxes.Shown.empty()) << "the log line reports it; no box stops the intake";
  Log->Open();
  EXPECT_TRUE(Rows().empty());
}

// ---- delivery: a row is sent once the receiver provably read it ---------------------

// The receiver accepts and never reads: its window closes after a few
// records. Punches go in rounds until the road gives up on it; until then
// its stack acknowledged records, but none may be marked sent, and the
// counter counts every row as not transferred. After the stall the rows
// on the connection still wait for the proof, the later ones for the resend.
TEST_F(PunchTransferTest, AnAcknowledgedRowIsNotSentWhileNothingProvesItsRead) {
  Receiver = std::make_unique<TPunchReceiver>(TPunchReceiverOptions{Port, false, true});
  Transfer->AckTimeoutMs = 1000;  // only how soon the closed window is given up on
  std::int32_t chip = 1000;
  size_t acknowledgedRounds = 0;
  size_t roundsCountingRows = 0;
  for (int round = 0; round < 100 && Transfer->AnzNotTransferred == 0; ++round) {
    for (int i = 0; i < 20; ++i) Store(Punch(++chip));
    Transfer->WaitForDelivery();
    if (Transfer->AnzNotTransferred > 0) break;
    const std::vector<bool> flags = SentFlags();
    EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 0) << "round " << round;
    // Every record acknowledged is on its way; only those the closing
    // window left unacknowledged count.
    ++(View.NotTransferred == 0 ? acknowledgedRounds : roundsCountingRows);
  }
  ASSERT_GT(Transfer->AnzNotTransferred, 0) << "a receiver that never reads cannot take every record";
  EXPECT_GT(acknowledgedRounds, 0u) << "records within its window were acknowledged";
  EXPECT_LE(roundsCountingRows, 1u) << "only the round in which the window closed";
  const std::vector<bool> flags = SentFlags();
  EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 0) << "nothing was read, so nothing counts as sent";
  EXPECT_EQ(static_cast<size_t>(Transfer->AnzNotTransferred + Transfer->AnzAwaitingProof()), flags.size())
      << "every row waits for the resend or for the proof of its read";
  EXPECT_GE(View.NotTransferred, Transfer->AnzNotTransferred) << "the rows not written are counted";
  EXPECT_LT(static_cast<size_t>(View.NotTransferred), flags.size()) << "those acknowledged on the kept connection are not";
  EXPECT_EQ(View.NotTransferred, Transfer->AnzNotTransferredShown());
  EXPECT_TRUE(Transfer->DeliveryPending()) << "the road watches the stalled connection for reads";
}

// ---- a receiver that stops reading --------------------------------------------------

// How the road ends while a receiver that read punches 1-5 holds 6-10
// unread, before another receiver takes its place.
enum class TRoadEnd : std::uint8_t { Replaced, CloseAndRestart, Kill, Disconnect, ConnectionTest };

struct TRoadEndCase {
  const char* Name;
  TRoadEnd End;
};

// Whatever way the road ends, no row of 6-10 may be counted sent, neither
// in memory nor in the punch log, and the receiver that takes over gets
// them all without a click.
TEST_F(PunchTransferTest, RowsAHungReceiverNeverReadAreSentAgainHoweverTheRoadEnds) {
  for (const TRoadEndCase c : {TRoadEndCase{"replaced", TRoadEnd::Replaced},
                               TRoadEndCase{"closed and restarted", TRoadEnd::CloseAndRestart},
                               TRoadEndCase{"killed and restarted", TRoadEnd::Kill},
                               TRoadEndCase{"operator's disconnect", TRoadEnd::Disconnect},
                               TRoadEndCase{"operator's connection test", TRoadEnd::ConnectionTest}}) {
    SCOPED_TRACE(c.Name);
    TTempFolder folder;
    Transfer.reset();
    Log = OpenNewPunchLog(folder.Path());
    auto restart = [&] {
      Transfer = std::make_unique<TPunchTransfer>(*Log, View);
      Transfer->SetServer("127.0.0.1", Port);
    };
    restart();
    StartReceiver();
    std::multiset<std::int32_t> read;
    for (std::int32_t chip = 1; chip <= 5; ++chip) Store(Punch(chip));
    for (const TReceivedPunch& p : Receiver->WaitPunches(5, Patience)) read.insert(p.Record.ChipNr);
    Receiver->PauseReading();
    for (std::int32_t chip = 6; chip <= 10; ++chip) Store(Punch(chip));
    Transfer->WaitForDelivery();
    for (int i = 0; i < 20; ++i) Transfer->CheckDelivery();
    switch (c.End) {
      case TRoadEnd::Replaced: break;
      case TRoadEnd::Disconnect: Transfer->DisconnectFromServer(); break;
      case TRoadEnd::ConnectionTest: Transfer->ConnectToServer("127.0.0.1", Port); break;
      case TRoadEnd::CloseAndRestart:
        Transfer->WaitForDelivery();
        Transfer.reset();
        break;
      case TRoadEnd::Kill: {
        // What the process leaves on disk when killed now, seen through a
        // second table object on the same file.
        Transfer->FlushPunchLog();
        TVersoTable other(nullptr);
        other.SetDatabaseName(folder.Path());
        other.SetTableName("PunchLog.DAT");
        OpenTableChecked(other);
        for (other.First(); !other.Eof(); other.Next())
          EXPECT_FALSE(other.FieldByName("TransOK")->AsBoolean() && other.FieldByName("ChipNr")->AsInteger() > 5)
              << "row " << other.FieldByName("ChipNr")->AsInteger() << " stored as sent, never read";
        CloseTableChecked(other);
        Transfer.reset();
        break;
      }
    }
    // What the receiver read before its pause took hold counts as read:
    // once its thread has ended, every record it read has come out.
    Receiver->Stop();
    for (const TReceivedPunch& p : Receiver->WaitPunches(Receiver->PendingCount(), 0ms)) read.insert(p.Record.ChipNr);
    Receiver.reset();  // killed: what it held unread is gone
    StartReceiver();
    if (!Transfer) {
      restart();
      Transfer->CountPunchLog();
    }
    for (const TRow& row : Rows())
      EXPECT_FALSE(row.TransOK && !read.contains(row.ChipNr)) << "row " << row.ChipNr << " counted sent, never read";
    EXPECT_TRUE(Drive([&] {
      for (const TReceivedPunch& p : Receiver->WaitPunches(Receiver->PendingCount(), 0ms)) read.insert(p.Record.ChipNr);
      return std::set<std::int32_t>(read.begin(), read.end()).size() == 10u && Transfer->AnzNotTransferred == 0;
    }));
    size_t countedSentUnread = 0;
    for (const TRow& row : Rows()) countedSentUnread += row.TransOK && !read.contains(row.ChipNr);
    EXPECT_EQ(countedSentUnread, 0u);
    std::printf("%s: punches 10, rows %zu, records received %zu, duplicates %zu, counted sent unread %zu\n", c.Name,
                Rows().size(), read.size(), read.size() - std::set<std::int32_t>(read.begin(), read.end()).size(),
                countedSentUnread);
    EXPECT_EQ(DeliveredFlags(), std::vector<bool>(10, true)) << "the new receiver's close in order proves its reads";
    Transfer.reset();
    Receiver.reset();
    Log.reset();
  }
}

// The receiver reads, hangs while punches keep coming (the road stalls on it
// and comes back to it after the back-off), and is then killed, its unread
// bytes with it, and replaced. Every punch reaches a reading receiver, and
// no operator had to do anything.
TEST_F(PunchTransferTest, AHungReceiverThatIsReplacedGetsEveryPunchWithoutAClick) {
  StartStallingReceiver(100, 400);
  std::int32_t chip = 0;
  while (chip < 10) Store(Punch(++chip));
  std::set<std::int32_t> read;
  for (const TReceivedPunch& p : Receiver->WaitPunches(10, Patience)) read.insert(p.Record.ChipNr);
  ASSERT_EQ(read.size(), 10u);
  Receiver->PauseReading();
  StoreWhile(chip, [&] { return Transfer->AnzNotTransferred < 20; });
  for (const TReceivedPunch& p : Receiver->WaitPunches(Receiver->PendingCount(), Quiet)) read.insert(p.Record.ChipNr);
  Receiver.reset();  // killed: what it held unread is gone
  StartReceiver();
  EXPECT_TRUE(Drive([&] {
    for (const TReceivedPunch& p : Receiver->WaitPunches(Receiver->PendingCount(), 0ms)) read.insert(p.Record.ChipNr);
    return read.size() == static_cast<size_t>(chip) && Transfer->AnzNotTransferred == 0;
  })) << read.size() << " of " << chip << " punches read";
  ProveReadsByClosing();
  EXPECT_EQ(DeliveredFlags(), std::vector<bool>(static_cast<size_t>(chip), true));
  EXPECT_EQ(View.NotTransferred, 0);
  EXPECT_EQ(View.Dialogs, 0);
  EXPECT_TRUE(Boxes.Shown.empty());
}

// The receiver hangs three times while punches keep coming, long enough
// each time for several stalls and back-offs, and reads again each time.
// It may get twice only what it held unread at one moment, one receive
// buffer in all: every connection the road gave up and opened again would
// leave another buffer's worth in it to be read late and then sent again.
TEST_F(PunchTransferTest, AReceiverThatResumesAfterThreeStallsGetsAtMostOneBufferTwiceInAll) {
  StartStallingReceiver(50, 100);
  std::int32_t chip = 0;
  std::vector<std::int32_t> got;
  std::set<std::int32_t> distinct;
  auto take = [&] {
    for (const TReceivedPunch& p : Receiver->WaitPunches(Receiver->PendingCount(), 0ms)) {
      got.push_back(p.Record.ChipNr);
      distinct.insert(p.Record.ChipNr);
    }
  };
  auto allRead = [&] {
    take();
    return distinct.size() == static_cast<size_t>(chip) && Transfer->AnzNotTransferred == 0;
  };
  while (chip < 10) Store(Punch(++chip));
  ASSERT_TRUE(Drive(allRead));
  for (int stall = 1; stall <= 3; ++stall) {
    Receiver->PauseReading();
    StoreWhile(chip, [&] { return Transfer->AnzNotTransferred == 0; });
    const auto stallEnd = std::chrono::steady_clock::now() + 6 * std::chrono::milliseconds(Transfer->AckTimeoutMs);
    StoreWhile(chip, [&] { return std::chrono::steady_clock::now() < stallEnd; });
    Receiver->ResumeReading();
    EXPECT_TRUE(Drive(allRead)) << "stall " << stall << ": " << distinct.size() << " of " << chip << " punches read";
  }
  const size_t duplicates = got.size() - distinct.size();
  const size_t perBuffer = static_cast<size_t>(Receiver->ReceiveBufferBytes()) / OnlineStempelRecSize + 1;
  std::printf("three stalls: punches %d, records received %zu, duplicates %zu, one buffer %zu records\n", chip,
              got.size(), duplicates, perBuffer);
  EXPECT_LE(duplicates, perBuffer) << got.size() << " records for " << distinct.size() << " punches";
  EXPECT_EQ(Receiver->BadRecords(), 0);
  for (const TRow& row : Rows())
    EXPECT_FALSE(row.TransOK && !distinct.contains(row.ChipNr)) << "row " << row.ChipNr << " counted sent, never read";
  ProveReadsByClosing();
  EXPECT_EQ(DeliveredFlags(), std::vector<bool>(static_cast<size_t>(chip), true));
}

// A receiver that stopped reading costs no back-off and no new connection:
// the road waits on the stalled one, says so once in the log, and goes on
// on it once the receiver reads again.
TEST_F(PunchTransferTest, AStallOnAReceiverThatStoppedReadingIsWaitedOutOnItsConnection) {
  StartStallingReceiver(50, 200);
  std::int32_t chip = 0;
  Receiver->PauseReading();
  StoreWhile(chip, [&] { return Transfer->AnzNotTransferred == 0; });
  for (int i = 0; i < 50; ++i) {
    Store(Punch(++chip));
    Transfer->CheckDelivery();
    Transfer->RetryUnsent();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(Transfer->ReconnectDelay(), 0);
  EXPECT_EQ(LoggedLines("Empfaenger liest nicht"), 1) << "one line for the stall";
  Receiver->ResumeReading();
  EXPECT_TRUE(Drive([&] { return Transfer->AnzNotTransferred == 0 && !View.Statuses.empty() && View.Statuses.back().Connected; }));
  EXPECT_EQ(Receiver->Connections(), 1) << "the road went on on the connection it waited on";
  EXPECT_EQ(Receiver->WaitPunches(static_cast<size_t>(chip), Patience).size(), static_cast<size_t>(chip));
}

// A hung receiver is not connected to again while it hangs, however many
// punches come.
TEST_F(PunchTransferTest, AHungReceiverIsNotFilledAgainDuringTheBackOff) {
  StartStallingReceiver(60000, 60000);
  std::int32_t chip = 0;
  Receiver->PauseReading();
  StoreWhile(chip, [&] { return Transfer->AnzNotTransferred == 0; });
  for (int i = 0; i < 200; ++i) {
    Store(Punch(++chip));
    Transfer->CheckDelivery();
    Transfer->RetryUnsent();
  }
  EXPECT_EQ(Receiver->Connections(), 1);
  EXPECT_EQ(Transfer->AnzNotTransferred + Transfer->AnzAwaitingProof(), chip)
      << "every row waits for the resend or for the proof of its read";
  EXPECT_GE(View.NotTransferred, Transfer->AnzNotTransferred);
}

// A row is marked sent only once the flush that followed its write ended
// well: until then, even acknowledged, it stays unsent on disk and in the
// table. The flush is held at a gate; it is asked for by the delivery check
// itself, since the test runs no drain that would ask after the batch.
TEST_F(PunchTransferTest, AnAcknowledgedRowIsMarkedSentOnlyOnceItsFlushEnded) {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = true;
  int atGate = 0;
  Transfer->SetFileSync([&](int, std::string&) {
    std::unique_lock lock(mutex);
    ++atGate;
    changed.notify_all();
    changed.wait(lock, [&] { return !held; });
    return true;
  });
  StartReceiver();
  Store(Punch(41));
  EXPECT_EQ(ReceivedChips(1), std::vector<std::int32_t>{41});
  Transfer->BeginCloseInOrder();  // the receiver's answer proves the read; the flush is then asked for
  {
    std::unique_lock lock(mutex);
    while (atGate == 0) {
      lock.unlock();
      Transfer->CheckDelivery();
      lock.lock();
      changed.wait_for(lock, 5ms, [&] { return atGate > 0; });
    }
  }
  Transfer->CheckDelivery();
  EXPECT_EQ(SentFlags(), std::vector<bool>{false}) << "read, but its flush has not ended";
  EXPECT_TRUE(Transfer->DeliveryPending());
  {
    const std::lock_guard lock(mutex);
    held = false;
  }
  changed.notify_all();
  EXPECT_EQ(DeliveredFlags(), std::vector<bool>{true});
  EXPECT_EQ(View.NotTransferred, 0);
  EXPECT_FALSE(Transfer->DeliveryPending());
}

// A failed flush leaves the rows it covered unsent and counted for the
// resend, and says why in the log; the next punch sends them again.
TEST_F(PunchTransferTest, ARowWhoseFlushFailedStaysUnsentAndGoesAgain) {
  std::atomic<bool> failing = true;
  Transfer->SetFileSync([&](int, std::string& AError) {
    if (failing) AError = "Input/output error";
    return !failing;
  });
  StartReceiver();
  Store(Punch(51));
  EXPECT_EQ(ReceivedChips(1), std::vector<std::int32_t>{51});
  EXPECT_EQ(DeliveredFlags(), std::vector<bool>{false}) << "read, but its flush failed";
  EXPECT_EQ(View.NotTransferred, 1);
  // The line that the row goes again may come first: the failed flush is
  // told whenever the delivery timer comes round to it.
  EXPECT_NE(std::find(View.ErrorLines.begin(), View.ErrorLines.end(),
                      "Datenbank-Fehler: PunchLog.DAT: Input/output error"),
            View.ErrorLines.end());
  Transfer->WaitForDelivery();
  failing = false;
  Store(Punch(52));
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{52, 51}));
  ProveReadsByClosing();
  EXPECT_EQ(DeliveredFlags(), (std::vector<bool>{true, true}));
  EXPECT_EQ(View.NotTransferred, 0);
}

// Rows whose records left with no error but that go again all the same (a
// failed flush, a close that proved nothing) did not fail: no error line
// and no beep each, but one line per event in the running log and in the
// diagnostic log with how many go again and why.
struct TGoingAgainCase {
  const char* Name;
  bool FlushFails;  // else the receiver never reads and our close proves nothing
  const char* Why;
};

TEST_F(PunchTransferTest, RowsThatGoAgainUnprovenAreToldInOneLineWithoutBeeps) {
  for (const TGoingAgainCase c :
       {TGoingAgainCase{"flush failed", true, "die Log-Datei sie nicht sicher gespeichert hat"},
        TGoingAgainCase{"close proved nothing", false, "Lesen durch den Empfaenger nicht bestaetigt"}}) {
    SCOPED_TRACE(c.Name);
    TTempFolder folder;
    Transfer.reset();
    Log = OpenNewPunchLog(folder.Path());
    View = TRecordingView();
    Boxes.Beeps = 0;
    Transfer = std::make_unique<TPunchTransfer>(*Log, View);
    Transfer->SetServer("127.0.0.1", Port);
    Transfer->AckTimeoutMs = 300;
    if (c.FlushFails)
      Transfer->SetFileSync([](int, std::string& AError) {
        AError = "Input/output error";
        return false;
      });
    TPunchReceiverOptions options{Port};
    options.NeverRead = !c.FlushFails;
    Receiver = std::make_unique<TPunchReceiver>(options);
    for (std::int32_t chip : {51, 52, 53}) Store(Punch(chip));
    ASSERT_TRUE(Drive([&] { return View.NotTransferred == 0; })) << "acknowledged, on their way";
    const int beepsBefore = Boxes.Beeps;
    const size_t errorLinesBefore = View.ErrorLines.size();
    const int loggedBefore = LoggedLines("erneut gesendet");
    if (c.FlushFails) { ASSERT_EQ(Receiver->WaitPunches(3, Patience).size(), 3u); }
    Transfer->DisconnectFromServer();
    // The delivery timer alone settles the close, without the retry that
    // would send the rows again at once.
    const auto end = std::chrono::steady_clock::now() + RoadPatience;
    while (Transfer->AnzNotTransferred < 3 && std::chrono::steady_clock::now() < end) {
      Transfer->CheckDelivery();
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(SentFlags(), std::vector<bool>(3, false));
    EXPECT_EQ(View.NotTransferred, 3);
    EXPECT_EQ(ErrorLinesWith(SendErrorText), 0u) << "no row's send failed";
    EXPECT_EQ(View.Lines.size(), 3u) << "no line per row";
    std::vector<std::string> told(View.ErrorLines.begin() + static_cast<std::ptrdiff_t>(errorLinesBefore),
                                  View.ErrorLines.end());
    const auto diskFailures = std::count_if(told.begin(), told.end(), [](const std::string& l) {
      return l.rfind("Datenbank-Fehler", 0) == 0;
    });
    EXPECT_EQ(Boxes.Beeps - beepsBefore, diskFailures) << "a beep only for the failed flush itself";
    std::erase_if(told, [](const std::string& l) { return l.find("erneut gesendet") == std::string::npos; });
    ASSERT_EQ(told.size(), 1u) << "one line for the event";
    EXPECT_NE(told[0].find(c.Why), std::string::npos) << told[0];
    EXPECT_EQ(told[0].substr(told[0].size() - 2), " 3") << told[0];
    EXPECT_EQ(LoggedLines("erneut gesendet") - loggedBefore, 1);
    Transfer.reset();
    Receiver.reset();
    Log.reset();
  }
}

// Holds the punch log's flushes until released; released at the latest when
// the test's own hold ends, so a failed check never leaves the flusher (and
// the transfer's destructor, which waits for it) stuck. The flusher keeps
// the gate alive as long as it may call it.
class TFlushGate {
public:
  std::function<bool(int, std::string&)> Sync() {
    return [state = FState](int, std::string&) {
      std::unique_lock lock(state->Mutex);
      ++state->Reached;
      state->Changed.notify_all();
      state->Changed.wait(lock, [&] { return !state->Held; });
      return true;
    };
  }
  bool WaitReached() {
    std::unique_lock lock(FState->Mutex);
    return FState->Changed.wait_for(lock, Patience, [&] { return FState->Reached > 0; });
  }
  void Release() {
    {
      const std::lock_guard lock(FState->Mutex);
      FState->Held = false;
    }
    FState->Changed.notify_all();
  }
  ~TFlushGate() { Release(); }

private:
  struct TState {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Held = true;
    int Reached = 0;
  };
  std::shared_ptr<TState> FState = std::make_shared<TState>();
};

// The silent resend runs on a punch's way after a successful send: it asks
// the flusher for the disk wait instead of flushing itself, and the rows it
// sent are marked only once that flush ended.
TEST_F(PunchTransferTest, ASilentResendLeavesTheDiskWaitToTheFlusher) {
  TFlushGate gate;
  Transfer->SetFileSync(gate.Sync());
  Store(Punch(41));
  ASSERT_EQ(View.NotTransferred, 1);
  StartReceiver();
  const std::int64_t flushesBefore = VersoSystemCallCounts().Flushes;
  Store(Punch(42));
  EXPECT_EQ(VersoSystemCallCounts().Flushes, flushesBefore) << "the punch waited for the disk";
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{42, 41}));
  ASSERT_TRUE(gate.WaitReached()) << "the resend asked for no flush";
  Transfer->CheckDelivery();
  EXPECT_EQ(SentFlags(), (std::vector<bool>{false, false})) << "acknowledged, but neither proven read nor on disk";
  EXPECT_EQ(Transfer->AnzNotTransferred, 0) << "rows on their way are not counted for the resend";
  gate.Release();
  EXPECT_EQ(DeliveredFlags(), (std::vector<bool>{true, true}));
  EXPECT_EQ(View.NotTransferred, 0);
}

// The count of unsent rows: a row without TransOK counts as unsent, a row
// on its way does not, and the rows are not read one by one through the
// table (which scrolled it once per row).
TEST_F(PunchTransferTest, TheUnsentCountTakesEveryKindOfRowWithoutScrollingThroughThem) {
  TFlushGate gate;
  Transfer->SetFileSync(gate.Sync());
  for (std::int32_t chip = 1; chip <= 60; ++chip) Store(Punch(chip));
  for (std::int32_t id : {2, 3}) {
    ASSERT_TRUE(Log->Locate("IdNr", id, {}));
    Log->Edit();
    if (id == 2)
      Log->FieldByName("TransOK")->SetAsBoolean(true);
    else
      Log->FieldByName("TransOK")->Clear();
    Log->Post();
  }
  int scrolls = 0;
  Log->AfterScroll = [&](TDataSet*) { ++scrolls; };
  View.Punches = View.NotTransferred = -1;
  Transfer->CountPunchLog();
  Log->AfterScroll = nullptr;
  EXPECT_EQ(View.Punches, 60);
  EXPECT_EQ(View.NotTransferred, 59) << "every row but the one sent";
  EXPECT_LT(scrolls, 10);
  EXPECT_EQ(Log->Filter(), "");
  EXPECT_FALSE(Log->Filtered()) << "the table is left as it was";
  // Sent again while their flush waits, the rows are on their way.
  StartReceiver();
  Store(Punch(61));
  EXPECT_EQ(ReceivedChips(60).size(), 60u);
  Transfer->CountPunchLog();
  EXPECT_EQ(View.Punches, 61);
  EXPECT_EQ(Transfer->AnzNotTransferred, 0);
  EXPECT_EQ(View.NotTransferred, 60) << "every row but the one sent waits for the proof of its read";
  gate.Release();
  EXPECT_EQ(DeliveredFlags(), std::vector<bool>(61, true));
  Transfer->CountPunchLog();
  EXPECT_EQ(View.NotTransferred, 0);
}

// ---- punches that can be neither stored nor sent ------------------------------------

// Neither the punch log nor the receiver takes the punch: it is held in the
// hold file, the operator is told once in a box, and the next try (here the
// retry timer's) stores and sends it.
TEST_F(PunchTransferTest, APunchNeitherStoredNorSentIsHeldToldOnceAndGoesLater) {
  Transfer->HoldFileName = Folder.File("PunchLog.held");
  Log->Close();
  Store(Punch(41));
  Store(Punch(42));
  EXPECT_EQ(Transfer->HeldPunches.size(), 2u);
  EXPECT_EQ(ReadTestFile(Transfer->HoldFileName), "0 31 41 2 3600041\n0 31 42 2 3600042\n");
  EXPECT_TRUE(Boxes.Shown.empty()) << "no box while punches are handled";
  Transfer->ShowDueBoxes();
  Transfer->ShowDueBoxes();
  ASSERT_EQ(Boxes.Shown.size(), 1u) << "one box for the whole stretch";
  EXPECT_EQ(Boxes.Shown[0].Text.rfind("Stempel konnten weder gespeichert noch gesendet werden", 0), 0u);

  Log->Open();
  StartReceiver();
  Transfer->RetryUnsent();
  EXPECT_TRUE(Transfer->HeldPunches.empty());
  EXPECT_EQ(RowChips(), (std::vector<std::int32_t>{41, 42}));
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{41, 42}));
  EXPECT_EQ(DeliveredFlags(), (std::vector<bool>{true, true}));
  EXPECT_FALSE(std::ifstream(Transfer->HoldFileName).good()) << "the hold file is gone";
}

// The box says where the held punches really are: in the hold file, or in
// memory only (with the reason) when the disk refused the hold file, and a
// box that promised the disk is taken back once the disk refuses.
TEST_F(PunchTransferTest, TheHoldBoxTellsWhetherTheDiskOrOnlyMemoryKeepsThePunches) {
  struct TCase {
    const char* Name;
    bool FolderThere;
    const char* Told;
    const char* NotTold;
  };
  const TCase cases[] = {
      {"written", true, "in der Datei", "Arbeitsspeicher"},
      {"refused", false, "nur im Arbeitsspeicher", "in der Datei"},
  };
  Log->Close();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = Folder.File(std::string("hold-") + c.Name);
    if (c.FolderThere) std::filesystem::create_directories(folder);
    Transfer->HoldFileName = folder + "/PunchLog.held";
    Boxes.Shown.clear();
    Store(Punch(41));
    Transfer->ShowDueBoxes();
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_NE(Boxes.Shown[0].Text.find(c.Told), std::string::npos) << Boxes.Shown[0].Text;
    EXPECT_EQ(Boxes.Shown[0].Text.find(c.NotTold), std::string::npos) << Boxes.Shown[0].Text;
    if (!c.FolderThere) {
      EXPECT_NE(Boxes.Shown[0].Text.find("Der Ordner existiert nicht"), std::string::npos);
    }
    // The log is back and stores the punch: the stretch of holding ends.
    Log->Open();
    Transfer->RetryUnsent();
    ASSERT_TRUE(Transfer->HeldPunches.empty());
    Log->Close();
  }
  // Promised on disk first, then the disk refuses: a second box says so.
  Transfer->HoldFileName = Folder.File("hold-written/PunchLog.held");
  Boxes.Shown.clear();
  Store(Punch(43));
  Transfer->ShowDueBoxes();
  std::filesystem::remove_all(Folder.File("hold-written"));
  Store(Punch(44));
  Transfer->ShowDueBoxes();
  ASSERT_EQ(Boxes.Shown.size(), 2u);
  EXPECT_NE(Boxes.Shown[1].Text.find("nur im Arbeitsspeicher"), std::string::npos) << Boxes.Shown[1].Text;
}

// A hold file left by a program that ended is taken in at the next start;
// a line cut short is skipped, and what cannot go yet stays held.
TEST_F(PunchTransferTest, TheHoldFileIsTakenInAtTheNextStart) {
  Transfer->HoldFileName = Folder.File("PunchLog.held");
  WriteTestFile(Transfer->HoldFileName, "0 31 51 2 3600051\n0 31 52 2 3600052\n0 31 5");
  Transfer->TakeInHeldPunches();
  EXPECT_TRUE(Transfer->HeldPunches.empty());
  EXPECT_EQ(RowChips(), (std::vector<std::int32_t>{51, 52}));
  EXPECT_EQ(SentFlags(), (std::vector<bool>{false, false})) << "stored, the receiver is down";
  EXPECT_EQ(View.NotTransferred, 2);
  EXPECT_FALSE(std::ifstream(Transfer->HoldFileName).good());
}

// ---- a punch log that takes no writes: a full disk ----------------------------------

// The disk under the punch log fills up during a stream with the receiver
// up, and space comes back. Every punch reaches the receiver once and is
// stored once, in order, its row marked sent once its record was delivered;
// a row left unsent before goes once, after the hold, not on every try;
// the operator is told once of the hold and once that the punches are
// stored, and the diagnostic log says each once. The window's timers and
// its boxes run between the punches, as they do in the program.
TEST_F(PunchTransferTest, AFullDiskHoldsThePunchesAndStoresEachOnceInOrderWhenSpaceReturns) {
  // The engine cannot take back the write it began either, and says so.
  logwatch::ExpectError("Zuruecksetzen eines fehlgeschlagenen Schreibens fehlgeschlagen");
  StartReceiver();
  Transfer->HoldFileName = Folder.File("PunchLog.held");
  TFaultyFilePlan disk;
  const TFaultyFileScope faults(disk);
  std::int32_t chip = 0;
  const auto stream = [&](int ACount) {
    for (int i = 0; i < ACount; ++i) {
      Store(Punch(++chip));
      Transfer->CheckDelivery();
      Transfer->RetryUnsent();
      Transfer->ShowDueBoxes();
    }
  };
  stream(10);
  // Read before the close, so that the receiver's close proves them read.
  ASSERT_EQ(Receiver->WaitPunches(10, Patience).size(), 10u);
  ProveReadsByClosing();
  Transfer->TCPClient.Host.clear();  // no receiver for the 11th: its row waits
  stream(1);
  Transfer->SetServer("127.0.0.1", Port);
  // Rows whose flush fails go again (the disk may not hold them): the
  // stream's first rows are settled before the disk fills up, so that every
  // record the receiver gets twice would be the hold's fault.
  Transfer->WaitForDelivery();
  disk.SetFolderFilter(Folder.Path());
  disk.DiskFullAfter(0);
  stream(20);
  EXPECT_EQ(Transfer->HeldPunches.size(), 20u) << "every punch since the disk filled up waits";
  EXPECT_GT(disk.FaultsInjected(), 0);
  std::vector<std::int32_t> heldGot;
  for (const TReceivedPunch& p : Receiver->WaitPunches(20, Patience)) heldGot.push_back(p.Record.ChipNr);
  std::vector<std::int32_t> heldChips(20);
  for (std::int32_t i = 0; i < 20; ++i) heldChips[i] = 12 + i;
  EXPECT_EQ(heldGot, heldChips) << "the receiver gets them meanwhile, and no other record among them";
  // A record of the unsent row would wait for the proof of its read.
  EXPECT_EQ(Transfer->AnzAwaitingProof(), 0) << "the unsent row went while the log refused writes";
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text.rfind("Stempel konnten nicht in der Log-Datei gespeichert werden", 0), 0u)
      << Boxes.Shown[0].Text;

  // A hold lasts longer than a record may wait for its acknowledgement:
  // the records of the held punches were acknowledged long ago, and their
  // late rows must not make the road take the receiver for stalled. The
  // road's delivery clock is moved on past that time rather than waited.
  Transfer->AckTimeoutMs = 1000;
  Transfer->SetDeliveryClock([] { return std::chrono::steady_clock::now() + 1100ms; });
  disk.Clear();
  stream(10);
  ASSERT_TRUE(Drive([&] { return Transfer->HeldPunches.empty(); }));
  Transfer->ShowDueBoxes();
  std::vector<std::int32_t> all(41);
  for (std::int32_t i = 0; i < 41; ++i) all[i] = i + 1;
  EXPECT_EQ(RowChips(), all) << "each punch stored once, in order";
  std::vector<std::int32_t> after = ReceivedChips(11);
  std::sort(after.begin(), after.end());
  std::vector<std::int32_t> expected{11};
  expected.insert(expected.end(), all.begin() + 31, all.end());
  EXPECT_EQ(after, expected) << "no punch sent twice";
  ProveReadsByClosing();
  EXPECT_EQ(DeliveredFlags(), std::vector<bool>(41, true));
  EXPECT_EQ(View.NotTransferred, 0);
  ASSERT_EQ(Boxes.Shown.size(), 2u);
  EXPECT_EQ(Boxes.Shown[1].Text, "Die aufbewahrten Stempel sind jetzt in der Log-Datei gespeichert.");
  EXPECT_FALSE(std::ifstream(Transfer->HoldFileName).good()) << "the hold file is gone";
  EXPECT_EQ(LoggedLines("Stempel werden aufbewahrt"), 1);
  EXPECT_EQ(LoggedLines("Aufbewahrte Stempel in der Log-Datei gespeichert"), 1);
  EXPECT_EQ(LoggedLines("Datenbank-Fehler"), 1) << "one line for the whole stretch";
}

// A name lookup that waits for the test's word, standing in for a name
// server that does not answer.
std::atomic<bool> NameServerMayAnswer{false};
int LookupWaitingForTheTest(const char*, const char* service, const addrinfo* hints, addrinfo** found) {
  const auto giveUp = std::chrono::steady_clock::now() + Patience;
  while (!NameServerMayAnswer && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(2ms);
  return getaddrinfo("127.0.0.1", service, hints, found);
}

// The retry never waits for the receiver: it begins the connect and hands
// back, and the window's ticks finish it and send the rows.
TEST_F(PunchTransferTest, TheRetryBeginsTheConnectAndTheTicksFinishIt) {
  Store(Punch(81));
  StartReceiver();
  const TTcpClient::TResolveFunction system = TTcpClient::ResolveFunction;
  TTcpClient::ResolveFunction = LookupWaitingForTheTest;
  const TScopeExit back([&] { TTcpClient::ResolveFunction = system; });
  NameServerMayAnswer = false;
  Transfer->SetServer("receiver.example", Port);
  Transfer->RetryUnsent();
  EXPECT_TRUE(Transfer->ConnectUnderWay()) << "the retry waited for the connect";
  NameServerMayAnswer = true;
  EXPECT_TRUE(Drive([&] { return !Transfer->ConnectUnderWay() && Transfer->AnzNotTransferred == 0; }));
  EXPECT_EQ(ReceivedChips(1), std::vector<std::int32_t>{81});
}

// A punch whose connection is still being opened (here the receiver's
// name is still being looked up; a long round trip does the same) has not
// failed: its line carries no error, nothing beeps and the status does not
// say that the connection broke. Once the connection stands the record
// goes; a connect that fails is told once, with a line of its own and a
// beep, and the retries that follow tell nothing more.
struct TOpeningCase {
  const char* Name;
  bool ReceiverThere;
};

TEST_F(PunchTransferTest, APunchWhoseConnectionIsStillBeingOpenedHasNotFailed) {
  const TTcpClient::TResolveFunction system = TTcpClient::ResolveFunction;
  TTcpClient::ResolveFunction = LookupWaitingForTheTest;
  const TScopeExit back([&] { TTcpClient::ResolveFunction = system; });
  for (const TOpeningCase c : {TOpeningCase{"a receiver", true}, TOpeningCase{"no receiver", false}}) {
    SCOPED_TRACE(c.Name);
    if (c.ReceiverThere) StartReceiver();
    else Receiver.reset();
    NameServerMayAnswer = false;
    Transfer->SetServer("receiver.example", Port);
    View.Statuses.clear();
    View.ErrorLines.clear();
    Boxes.Beeps = 0;
    const std::int32_t chip = c.ReceiverThere ? 91 : 92;
    Store(Punch(chip));
    ASSERT_TRUE(Transfer->ConnectUnderWay()) << "the connect ended at once";
    EXPECT_EQ(View.Lines.back().ErrorText, "");
    EXPECT_EQ(Boxes.Beeps, 0);
    EXPECT_TRUE(View.ErrorLines.empty());
    EXPECT_TRUE(View.Statuses.empty()) << "the status changed while the connection was opened";
    NameServerMayAnswer = true;
    ASSERT_TRUE(Drive([&] { return !Transfer->ConnectUnderWay(); }));
    if (c.ReceiverThere) {
      EXPECT_TRUE(Drive([&] { return Transfer->AnzNotTransferred == 0; }));
      EXPECT_EQ(ReceivedChips(1), std::vector<std::int32_t>{chip});
      EXPECT_TRUE(View.ErrorLines.empty());
      EXPECT_EQ(Boxes.Beeps, 0);
      EXPECT_TRUE(std::all_of(View.Statuses.begin(), View.Statuses.end(), [](TStatus s) { return s.Connected; }));
      Transfer->DisconnectFromServer();
      continue;
    }
    // Each retry's connect ends before the next: the connects that fail
    // after the first are all there is to tell of, and they tell nothing.
    for (int retry = 0; retry < 3; ++retry) {
      Transfer->RetryUnsent();
      ASSERT_TRUE(Drive([&] { return !Transfer->ConnectUnderWay(); })) << "retry " << retry;
    }
    EXPECT_EQ(View.ErrorLines, std::vector<std::string>{SendErrorText}) << "the failed connect is told once";
    EXPECT_EQ(Boxes.Beeps, 1);
    ASSERT_FALSE(View.Statuses.empty());
    EXPECT_FALSE(View.Statuses.back().Connected);
    EXPECT_EQ(Transfer->AnzNotTransferred, 1);
  }
}

// The silent resend that follows a punch may find the connection gone at
// its first row (here the link breaks right after the punch went): the
// row goes on a new connection, and while that connect is still being
// opened the row has not failed either. The walk waits for it, with no
// error line and no beep, and goes on once the connection stands.
TEST_F(PunchTransferTest, AResendRowWhoseConnectionIsStillBeingOpenedHasNotFailed) {
  const TTcpClient::TResolveFunction system = TTcpClient::ResolveFunction;
  TTcpClient::ResolveFunction = LookupWaitingForTheTest;
  const TScopeExit back([&] { TTcpClient::ResolveFunction = system; });
  NameServerMayAnswer = true;
  Transfer->SetServer("receiver.example", Port);
  StartReceiver();
  Store(Punch(1));
  ASSERT_TRUE(Drive([&] { return Transfer->WatchedHandle() >= 0 && Receiver->PendingCount() == 1; }));
  {
    // Stored while a box of the road is open: their sending waits.
    const TSendPause waitSending(*Transfer);
    for (std::int32_t chip = 2; chip <= 6; ++chip) Store(Punch(chip));
  }
  ASSERT_EQ(Transfer->AnzNotTransferred, 5);
  View.OnLine = [&](const TPunchLogLine& ALine) {
    if (ALine.ChipNr != 7) return;
    NameServerMayAnswer = false;
    Transfer->TCPClient.Abort();
  };
  Store(Punch(7));
  View.OnLine = nullptr;
  ASSERT_TRUE(Transfer->ConnectUnderWay()) << "the resend's first row began no connect";
  EXPECT_TRUE(Transfer->ResendWalkDue()) << "the walk ended at a connect under way";
  // The record of the broken connection goes again, told in one line at
  // most; no line tells of a failure.
  const auto failureTold = [&] {
    return std::count_if(View.ErrorLines.begin(), View.ErrorLines.end(), [](const std::string& ALine) {
      return ALine == SendErrorText || ALine.find("abgebrochen") != std::string::npos;
    });
  };
  EXPECT_EQ(failureTold(), 0) << ::testing::PrintToString(View.ErrorLines);
  EXPECT_EQ(Boxes.Beeps, 0);
  NameServerMayAnswer = true;
  std::set<std::int32_t> got;
  ASSERT_TRUE(Drive([&] {
    for (const TReceivedPunch& p : Receiver->WaitPunches(Receiver->PendingCount(), 0ms)) got.insert(p.Record.ChipNr);
    return got.size() == 7u;
  })) << "the walk did not go on once the connection stood: " << got.size() << " chips got";
  EXPECT_EQ(failureTold(), 0) << ::testing::PrintToString(View.ErrorLines);
  EXPECT_EQ(Boxes.Beeps, 0);
  for (const TPunchLogLine& line : View.Lines) EXPECT_EQ(line.ErrorText, "") << "chip " << line.ChipNr;
}

// Unsent rows go once the receiver is back, on the retry timer, without
// waiting for the next punch.
// While the receiver is away every punch fails alike: the log tells the
// first failure of such a run, and again once a send went through between.
TEST_F(PunchTransferTest, ARunOfPunchesThatCannotBeSentIsLoggedOnce) {
  for (std::int32_t chip : {71, 72, 73, 74}) Store(Punch(chip));
  EXPECT_EQ(LoggedLines("Stempel nicht gesendet"), 1);
  StartReceiver();
  Store(Punch(75));
  ASSERT_EQ(Receiver->WaitPunches(5, Patience).size(), 5u) << "the punch took the four waiting ones along";
  Transfer->TCPClient.Host.clear();
  Store(Punch(76));
  EXPECT_EQ(LoggedLines("Stempel nicht gesendet"), 2) << "a new run of failures is told again";
}

TEST_F(PunchTransferTest, UnsentRowsGoOnTheRetryTimerOnceTheReceiverIsBack) {
  for (std::int32_t chip : {61, 62}) Store(Punch(chip));
  EXPECT_TRUE(Transfer->RetryDue());
  Transfer->RetryUnsent();
  Transfer->RetryUnsent();
  EXPECT_EQ(SentFlags(), (std::vector<bool>{false, false})) << "the receiver is still down";
  StartReceiver();
  Transfer->RetryUnsent();
  EXPECT_EQ(DeliveredFlags(), (std::vector<bool>{true, true}));
  // One log line for the outage and one for its end, not one per retry.
  EXPECT_EQ(LoggedLines("Empfaenger nicht erreicht"), 1);
  EXPECT_EQ(LoggedLines("Empfaenger wieder erreicht"), 1);
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{61, 62}));
  EXPECT_FALSE(Transfer->RetryDue());
}

// ---- our own close -------------------------------------------------------------------

enum class TOwnClose : std::uint8_t { Disconnect, ConnectionTest, OtherReceiver, WindowClose };

struct TOwnCloseCase {
  const char* Name;
  TOwnClose Close;
};

// A receiver that reads and keeps its connection open, as real ones do:
// whichever way this end closes, it closes in order and the receiver's
// answering close proves its reads, so the rows are stored sent once the
// delivery timer sees that answer (the window's close waits for it),
// nothing waits for the retry, and the next start offers and sends nothing.
TEST_F(PunchTransferTest, OurOwnCloseInOrderProvesTheReadsAndNothingGoesAgain) {
  for (const TOwnCloseCase c : {TOwnCloseCase{"operator's disconnect", TOwnClose::Disconnect},
                                TOwnCloseCase{"connection test", TOwnClose::ConnectionTest},
                                TOwnCloseCase{"another receiver chosen", TOwnClose::OtherReceiver},
                                TOwnCloseCase{"window closed", TOwnClose::WindowClose}}) {
    SCOPED_TRACE(c.Name);
    TTempFolder folder;
    Transfer.reset();
    Log = OpenNewPunchLog(folder.Path());
    View = TRecordingView();
    const int beepsBefore = Boxes.Beeps;
    Transfer = std::make_unique<TPunchTransfer>(*Log, View);
    Transfer->SetServer("127.0.0.1", Port);
    StartReceiver();
    for (std::int32_t chip : {1, 2, 3}) Store(Punch(chip));
    ASSERT_EQ(Receiver->WaitPunches(3, Patience).size(), 3u);
    switch (c.Close) {
      case TOwnClose::Disconnect: Transfer->DisconnectFromServer(); break;
      case TOwnClose::ConnectionTest: Transfer->ConnectToServer("127.0.0.1", Port); break;
      case TOwnClose::OtherReceiver: Transfer->SetServer("localhost", Port); break;
      case TOwnClose::WindowClose: Transfer->CloseInOrder(); break;
    }
    if (c.Close != TOwnClose::WindowClose) {
      EXPECT_TRUE(Drive([&] { return !Transfer->DeliveryPending(); })) << "the timer settles the close";
    }
    EXPECT_EQ(SentFlags(), std::vector<bool>(3, true)) << "proven by the receiver's answering close";
    EXPECT_EQ(Transfer->AnzNotTransferred, 0);
    EXPECT_EQ(View.NotTransferred, 0);
    EXPECT_FALSE(Transfer->RetryDue()) << "the retry has nothing to connect for";
    EXPECT_FALSE(Transfer->DeliveryPending());
    EXPECT_EQ(View.ErrorLines.size(), 0u);
    EXPECT_EQ(Boxes.Beeps, beepsBefore);
    // The next start: its connection test offers and sends nothing.
    Transfer = std::make_unique<TPunchTransfer>(*Log, View);
    Transfer->CountPunchLog();
    EXPECT_EQ(View.NotTransferred, 0);
    Transfer->ConnectToServer("127.0.0.1", Port);
    EXPECT_EQ(View.Dialogs, 0) << "no resend offered";
    for (int i = 0; i < 5; ++i) Transfer->RetryUnsent();
    // A record written has reached the receiver's computer once it is
    // acknowledged; the receiver then takes in what reached it.
    Transfer->WaitForDelivery();
    Receiver->TakeWhatArrived();
    EXPECT_EQ(Receiver->PendingCount(), 0u) << "a record went twice";
    Transfer.reset();
    Receiver.reset();
    Log.reset();
  }
}

// The silent resend of many old rows shares the road: a live punch goes
// out before the old rows that wait for the next batch.
TEST_F(PunchTransferTest, ALivePunchGoesBeforeTheOldRowsOfASilentResend) {
  constexpr std::int32_t kOld = 3 * TPunchTransfer::ResendBatchRows;
  Transfer->TCPClient.Host.clear();  // every send fails at once
  for (std::int32_t chip = 1; chip <= kOld; ++chip) Store(Punch(chip));
  ASSERT_EQ(Transfer->AnzNotTransferred, kOld);
  Transfer->SetServer("127.0.0.1", Port);
  StartReceiver();
  Store(Punch(1001));
  EXPECT_TRUE(Transfer->ResendWalkDue()) << "the old rows go in batches";
  Store(Punch(1002));
  std::vector<std::int32_t> order;
  EXPECT_TRUE(Drive([&] {
    for (const TReceivedPunch& p : Receiver->WaitPunches(Receiver->PendingCount(), 0ms)) order.push_back(p.Record.ChipNr);
    return order.size() >= static_cast<size_t>(kOld + 2) && !Transfer->ResendWalkDue();
  }));
  // Every record written has reached the receiver's computer once it is
  // acknowledged; the receiver then takes in what reached it.
  Transfer->WaitForDelivery();
  Receiver->TakeWhatArrived();
  for (const TReceivedPunch& p : Receiver->WaitPunches(Receiver->PendingCount(), 0ms)) order.push_back(p.Record.ChipNr);
  ASSERT_EQ(order.size(), static_cast<size_t>(kOld + 2)) << "more records than punches";
  EXPECT_EQ(order[0], 1001);
  const auto at = [&](std::int32_t chip) { return std::find(order.begin(), order.end(), chip) - order.begin(); };
  EXPECT_EQ(at(1002), 1 + TPunchTransfer::ResendBatchRows) << "behind one batch, not behind every old row";
  std::vector<std::int32_t> old;
  std::copy_if(order.begin(), order.end(), std::back_inserter(old), [](std::int32_t chip) { return chip < 1000; });
  std::vector<std::int32_t> expected(static_cast<size_t>(kOld));
  for (std::int32_t i = 0; i < kOld; ++i) expected[static_cast<size_t>(i)] = i + 1;
  EXPECT_EQ(old, expected) << "every old row once, in order";
  EXPECT_EQ(View.NotTransferred, Transfer->AnzNotTransferredShown());
  EXPECT_EQ(Transfer->AnzNotTransferred, 0);
}

// ---- the connection test -----------------------------------------------------------

TEST_F(PunchTransferTest, ConnectionTestReportsTheReceiverAndDisconnects) {
  StartReceiver();
  Transfer->ConnectToServer("127.0.0.1", Port);
  ASSERT_TRUE(Receiver->WaitConnections(1, Patience));
  ASSERT_FALSE(View.Statuses.empty());
  EXPECT_TRUE(View.Statuses.back().Connected);
  EXPECT_FALSE(Transfer->TCPClient.Connected());
  EXPECT_EQ(View.Dialogs, 0) << "nothing waits, so no resend is offered";
  EXPECT_EQ(App.Cursor, crDefault);
  EXPECT_FALSE(Transfer->DoNotReceive());
  EXPECT_EQ(View.ProcessCalls, 1) << "punches that waited during the test are processed";
  Store(Punch(41));  // the next punch connects again
  EXPECT_EQ(ReceivedChips(1), std::vector<std::int32_t>{41});
}

TEST_F(PunchTransferTest, FailedConnectionTestBeepsTwiceAndShowsTheNetworkBox) {
  Transfer->ConnectToServer("127.0.0.1", Port);
  EXPECT_EQ(Boxes.Beeps, 2);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text,
            "Empfaenger/Port nicht gefunden.\r\nUeberpruefen Sie, ob der passende Empfaenger-Prozess auf dem "
            "richtigen PC und Port aktiviert ist!");
  ASSERT_FALSE(View.Statuses.empty());
  EXPECT_FALSE(View.Statuses.back().Connected);
  EXPECT_TRUE(View.Statuses.back().NotFound);
  EXPECT_FALSE(Transfer->DoNotReceive());
}

// Queued punches wait only while the rows are walked, never for the
// operator's answer.
TEST_F(PunchTransferTest, ConnectionTestOffersTheResendAndPunchesWaitOnlyForItsWalk) {
  for (std::int32_t chip : {1, 2}) Store(Punch(chip));
  StartReceiver();
  std::vector<bool> pausedWhenProcessing;
  View.OnProcessPunchList = [&] { pausedWhenProcessing.push_back(Transfer->DoNotReceive()); };
  View.DialogAnswer = TPunchResendChoice{};  // "only unsent" chosen
  Transfer->ConnectToServer("127.0.0.1", Port);
  EXPECT_EQ(View.Dialogs, 1);
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(Receiver->Connections(), 1) << "the resend uses the test's connection";
  EXPECT_TRUE(Drive([&] { return !Transfer->DeliveryPending(); }));
  EXPECT_EQ(View.NotTransferred, 0) << "the test's own close in order proved the reads";
  EXPECT_EQ(SentFlags(), (std::vector<bool>{true, true}));
  ASSERT_FALSE(pausedWhenProcessing.empty());
  EXPECT_EQ(std::count(pausedWhenProcessing.begin(), pausedWhenProcessing.end(), true), 0)
      << "never processed while the rows are walked";
}

// The restart after a crash tests the connection and offers the unsent rows.
// A punch taken while the operator still looks at that dialog goes out at
// once; the offered rows wait for the answer.
TEST_F(PunchTransferTest, APunchTakenWhileTheResendDialogIsOpenReachesTheReceiver) {
  for (std::int32_t chip : {1, 2}) Store(Punch(chip));
  StartReceiver();
  std::optional<TReceivedPunch> duringTheDialog;
  View.OnDialog = [&] {
    Store(Punch(77));
    duringTheDialog = Receiver->WaitPunch(Patience);
    EXPECT_EQ(Transfer->AnzAwaitingProof(), 1) << "the offered rows wait for the answer";
  };
  View.DialogAnswer = TPunchResendChoice{};
  Transfer->ConnectToServer("127.0.0.1", Port);
  ASSERT_TRUE(duringTheDialog.has_value()) << "the punch waited for the dialog";
  EXPECT_EQ(duringTheDialog->Record.ChipNr, 77);
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{1, 2}));
  EXPECT_TRUE(Drive([&] { return !Transfer->DeliveryPending(); }));
  EXPECT_EQ(SentFlags(), (std::vector<bool>{true, true, true})) << "the test's own close in order proved the reads";
  EXPECT_EQ(View.NotTransferred, 0);
}

TEST_F(PunchTransferTest, CancelledResendDialogSendsNothingButRecounts) {
  for (std::int32_t chip : {1, 2}) Store(Punch(chip));
  StartReceiver();
  View.Punches = View.NotTransferred = -1;
  const int processed = View.ProcessCalls;
  Transfer->ResendPunchLog(false);
  EXPECT_EQ(Transfer->AnzAwaitingProof(), 0) << "a row went";
  EXPECT_EQ(View.Punches, 2);
  EXPECT_EQ(View.NotTransferred, 2);
  EXPECT_EQ(View.ProcessCalls, processed + 1);
  EXPECT_EQ(View.Cleared, 0);
}

// ---- resend choices ----------------------------------------------------------------

struct TResendCase {
  const char* Name;
  TPunchResendChoice Choice;
  std::vector<std::int32_t> Chips;  // sent, in table order
};

constexpr std::int32_t At(int h, int m, int s, int hundredths = 0) {
  return ((h * 60 + m) * 60 + s) * 100 + hundredths;
}

TEST_F(PunchTransferTest, ResendSelectsRowsByTimeCodeChipOrUnsent) {
  // chip, code, time; rows 1 and 4 were not sent.
  struct TSeed {
    std::int32_t Chip;
    std::uint16_t Code;
    std::int32_t Zeit;
  };
  const std::vector<TSeed> seeds = {{1, 31, At(9, 59, 59, 99)}, {2, 0, At(10, 0, 0)},  {3, 32, At(10, 5, 0)},
                                    {4, 31, At(10, 5, 0, 1)},   {5, 32, At(11, 0, 0)}};
  StartReceiver();
  for (const TSeed& s : seeds) Store(Punch(s.Chip, s.Code, s.Zeit));
  ASSERT_EQ(ReceivedChips(5).size(), 5u);
  ASSERT_EQ(DeliveredFlags(), std::vector<bool>(5, true));
  for (std::int32_t id : {1, 4}) {
    ASSERT_TRUE(Log->Locate("IdNr", id, {}));
    Log->Edit();
    Log->FieldByName("TransOK")->SetAsBoolean(false);
    Log->Post();
  }
  auto choice = [](std::int32_t From, std::int32_t To, std::int32_t Code, std::int32_t Chip) {
    return TPunchResendChoice{false, From, To, Code, Chip};
  };
  const std::int32_t none = WKZeitNull;
  const std::vector<TResendCase> cases = {
      {"only unsent, the code is ignored", TPunchResendChoice{true, none, none, 32, -1}, {1, 4}},
      {"all fields empty: every row", choice(none, none, -1, -1), {1, 2, 3, 4, 5}},
      {"both time bounds included to the hundredth", choice(At(10, 0, 0), At(10, 5, 0), -1, -1), {2, 3}},
      {"from alone", choice(At(10, 5, 0, 1), none, -1, -1), {4, 5}},
      {"to alone", choice(none, At(9, 59, 59, 99), -1, -1), {1}},
      {"code 0 filters", choice(none, none, 0, -1), {2}},
      {"code 32", choice(none, none, 32, -1), {3, 5}},
      {"chip 0 does not filter", choice(none, none, 31, 0), {1, 4}},
      {"chip filters", choice(none, none, -1, 5), {5}},
      {"every filter at once", choice(At(10, 0, 0), At(11, 0, 0), 32, 5), {5}},
  };
  for (const TResendCase& c : cases) {
    View.DialogAnswer = c.Choice;
    Transfer->ResendPunchLog(false);
    EXPECT_EQ(ReceivedChips(c.Chips.size()), c.Chips) << c.Name;
  }
  EXPECT_EQ(DeliveredFlags(), std::vector<bool>(5, true));
  EXPECT_EQ(View.NotTransferred, 0);
  EXPECT_EQ(View.Cleared, static_cast<int>(cases.size())) << "the counters are blanked while it runs";
}

TEST_F(PunchTransferTest, ResendStopsAtTheFirstFailedSendAndReportsTheAbort) {
  for (std::int32_t chip : {1, 2, 3}) Store(Punch(chip));
  StartReceiver();
  const size_t before = View.Lines.size();
  // The receiver goes away right after it took the first resent row.
  View.OnLine = [&](const TPunchLogLine& line) {
    if (line.ChipNr != 1 || !line.ErrorText.empty()) return;
    EXPECT_TRUE(Receiver->WaitPunch(Patience).has_value());
    Receiver->Stop();
  };
  Transfer->ResendPunchLog(true);
  // A receiver's close may be an end of its sending only: the row after it
  // goes, and the reset it draws ends the connection; the row that meets
  // the receiver gone fails and ends the walk.
  for (int tick = 0; tick < 500 && Transfer->ResendWalkDue(); ++tick) {
    Transfer->CheckDelivery();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(Transfer->ResendWalkDue());
  Transfer->CheckDelivery();
  // The receiver's close came first: it proves no read, the first row too
  // goes again.
  EXPECT_EQ(DeliveredFlags(), (std::vector<bool>{false, false, false}));
  size_t failedLines = 0;
  for (size_t i = before; i < View.Lines.size(); ++i) failedLines += View.Lines[i].ErrorText == SendErrorText;
  EXPECT_EQ(failedLines, 1u) << "the walk ends at its first failed send";
  EXPECT_EQ(View.Lines.back().ErrorText, SendErrorText);
  ASSERT_GE(View.ErrorLines.size(), 1u);
  EXPECT_NE(std::find(View.ErrorLines.begin(), View.ErrorLines.end(), "Logdatei erneut senden wurde abgebrochen"),
            View.ErrorLines.end());
  EXPECT_EQ(View.NotTransferred, 3);
}

TEST_F(PunchTransferTest, SilentResendAfterASendKeepsThePunchBeingProcessedCurrent) {
  Store(Punch(1));
  StartReceiver();
  TSIOnlineStempel punch = Punch(2);
  Transfer->OnlineStempel = &punch;
  Transfer->StorePunchAndSend();
  EXPECT_EQ(Transfer->OnlineStempel, &punch);
  EXPECT_EQ(punch.ChipNr, 2) << "the resend read its rows into its own object";
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{2, 1}));
}

// ---- clearing the log --------------------------------------------------------------

TEST_F(PunchTransferTest, ClearingAsksEmptiesAndNumberingStartsAgain) {
  StartReceiver();
  for (std::int32_t chip : {1, 2}) Store(Punch(chip));
  Transfer->WaitForDelivery();  // acknowledged: on their way
  Receiver.reset();
  Store(Punch(3));
  Boxes.Answers = {mrNo};
  Transfer->ClearPunchLog();
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Caption, "Stempel Log-Datei");
  EXPECT_EQ(Boxes.Shown[0].Text,
            "Anzahl Stempel in der lokalen Log-Datei: 3\r\nDavon noch nicht gesendet: 1\r\n"
            "Die Stempel werden jetzt geloescht.");
  EXPECT_EQ(Rows().size(), 3u) << "no deletes nothing";
  EXPECT_EQ(View.ProcessCalls, 1) << "waiting punches are processed after a no as well";
  Boxes.Answers = {mrYes};
  Transfer->ClearPunchLog();
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(View.Punches, 0);
  Store(Punch(4));
  ASSERT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows()[0].IdNr, 1);
}

TEST_F(PunchTransferTest, ClearingWhileAnotherProcessHoldsTheLogIsRefusedCleanly) {
  for (std::int32_t chip : {1, 2}) Store(Punch(chip));
  View.Punches = View.NotTransferred = -1;
  TTableHolderProcess holder(Folder.Path(), "PunchLog");
  ASSERT_TRUE(holder.Holding());
  Boxes.Answers = {mrYes};
  Transfer->ClearPunchLog();
  ASSERT_EQ(Boxes.Shown.size(), 2u);
  EXPECT_NE(Boxes.Shown[1].Text.find("exclusiver Zugriff"), std::string::npos) << Boxes.Shown[1].Text;
  EXPECT_TRUE(Log->Active());
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_EQ(View.Punches, 2) << "recounted although refused";
  EXPECT_EQ(View.NotTransferred, 2);
  EXPECT_FALSE(Transfer->DoNotReceive());
  EXPECT_EQ(holder.Release(), 0);
}

// ---- another punch-log file --------------------------------------------------------

TEST_F(PunchTransferTest, AnotherPunchLogIsResentAndMarkedInItsOwnFile) {
  TTempFolder otherFolder;
  CreatePunchLogDB(otherFolder.Path(), "PunchLog.DAT");
  TVersoTable other(nullptr);
  other.SetDatabaseName(otherFolder.Path());
  other.SetTableName("PunchLog.DAT");
  {
    // Rows written by another station's program, none of them sent.
    TPunchTransfer writer(other, View);
    OpenTableChecked(other);
    for (std::int32_t chip : {61, 62}) {
      TSIOnlineStempel punch = Punch(chip);
      writer.OnlineStempel = &punch;
      writer.StorePunchAndSend();
    }
    CloseTableChecked(other);
  }
  StartReceiver();
  View.DialogAnswer = TPunchResendChoice{};
  const int processed = View.ProcessCalls;
  Transfer->ResendOtherPunchLog(other);
  EXPECT_EQ(ReceivedChips(2), (std::vector<std::int32_t>{61, 62}));
  EXPECT_EQ(View.ProcessCalls, processed + 1);
  EXPECT_TRUE(other.Active()) << "open while the receiver's answer to the close is awaited";
  EXPECT_TRUE(Drive([&] { return !other.Active(); })) << "closed once its rows are settled";
  EXPECT_TRUE(Rows().empty()) << "the window's own log is untouched";
  OpenTableChecked(other);
  std::vector<bool> flags;
  for (other.First(); !other.Eof(); other.Next()) flags.push_back(other.FieldByName("TransOK")->AsBoolean());
  EXPECT_EQ(flags, (std::vector<bool>{true, true})) << "the receiver's close in order proved them read";
}

TEST_F(PunchTransferTest, AFileThatIsNoPunchLogIsRefusedAndNothingIsSent) {
  TTempFolder otherFolder;
  TVersoTable other(nullptr);
  other.SetDatabaseName(otherFolder.Path());
  other.SetTableName("Fremd.DAT");
  other.SetExclusive(true);
  other.FieldDefs().Add("IdNr", ftInteger);
  other.FieldDefs().Add("Name", ftString, 20);
  other.CreateTable(0, 12, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
  other.SetExclusive(false);
  StartReceiver();
  View.DialogAnswer = TPunchResendChoice{false, WKZeitNull, WKZeitNull, -1, -1};
  Transfer->ResendOtherPunchLog(other);
  ASSERT_FALSE(Boxes.Shown.empty());
  EXPECT_EQ(Boxes.Shown.back().Text, "Das ist keine passende Log-Datei!");
  EXPECT_FALSE(Receiver->WaitPunch(Quiet).has_value());
  EXPECT_FALSE(other.Active());
  EXPECT_FALSE(Transfer->DoNotReceive());
}

}  // namespace

}  // namespace punch_transfer_test
