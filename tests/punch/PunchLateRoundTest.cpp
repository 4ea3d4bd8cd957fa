// The bound on what a receiver that ends every connection gets, over the
// whole run: its rows go on a few connections, are then set aside, and
// from then on a late round sends one of them a minute, each in turn, and
// tells nothing new in the logs. A reading receiver in its place gets them
// all after the next late round, and at once after a proven read, the
// operator's resend or connection test, or an emptied log. The late
// rounds' clock is the test's: it stands until the test moves it, so no
// test waits for a minute.
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "PunchRoadTestSupport.h"
#include "tests/support/LogWatch.h"

namespace punch_late_round_test {

namespace {

using namespace punchroad;

class PunchLateRoundTest : public TPunchRoadTest {
protected:
  void SetUp() override {
    TPunchRoadTest::SetUp();
    Transfer->SetLateRoundClock([this] { return Start + Moved; });
  }
  void StorePunches(std::int32_t AFirst, std::int32_t ALast) {
    for (std::int32_t chip = AFirst; chip <= ALast; ++chip) {
      Store(chip);
      Transfer->CheckDelivery();
      Transfer->RetryUnsent();
    }
  }
  // A minute passes on the late rounds' clock; the round's row goes and,
  // its connection ended by the receiver, is set aside again. The records
  // the receiver got meanwhile.
  std::vector<std::int32_t> LateRound(std::int32_t ASetAside) {
    Collect();
    const size_t before = Got.size();
    Moved += std::chrono::milliseconds(TUnprovenRows::LateRoundMs);
    EXPECT_TRUE(Drive([&] { return Transfer->AnzSetAside() < ASetAside; })) << "no late round";
    EXPECT_TRUE(Drive([&] { return Transfer->AnzSetAside() == ASetAside; }))
        << "the late round's row did not come back: " << Transfer->AnzSetAside() << " set aside";
    Collect();
    return {Got.begin() + static_cast<long>(before), Got.end()};
  }
  // The receiver that ended every connection makes way for one that reads
  // and keeps its connection open.
  // The records counted from then on are the reader's.
  void ReplaceByAReader() {
    Receiver.reset();
    StartReceiver();
    Got.clear();
    GotOn.clear();
  }
  bool GotAll(const std::vector<std::int32_t>& AChips, std::chrono::milliseconds ABound) {
    return Drive(
        [&] {
          Collect();
          for (std::int32_t chip : AChips)
            if (GotCount(chip) == 0) return false;
          return true;
        },
        ABound);
  }

  const std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration Moved = std::chrono::steady_clock::duration::zero();
};

constexpr std::int32_t kRows = 4;
// Long enough for a receiver's thread to read what came; the road still
// sees the close of each connection within a few seconds.
constexpr int kIdleCloseMs = 200;

// A receiver that reads everything and closes each connection a moment
// after its last record: once its rows are set aside, each late round
// brings it one record, the next row in turn, and neither log hears of it.
TEST_F(PunchLateRoundTest, AReceiverThatEndsEveryConnectionGetsOneRowALateRoundEachInTurn) {
  TPunchReceiverOptions options;
  options.IdleCloseMs = kIdleCloseMs;
  StartReceiver(options);
  StorePunches(1, kRows);
  ASSERT_TRUE(Drive([&] { return Transfer->AnzSetAside() == kRows; }))
      << "rows still go again: " << Transfer->AnzSetAside() << " set aside";
  const size_t linesBefore = View.ErrorLines.size();
  const size_t loggedBefore = logwatch::Entries().size();
  std::vector<std::int32_t> firsts;
  for (int round = 0; round <= kRows; ++round) {
    const std::vector<std::int32_t> got = LateRound(kRows);
    ASSERT_EQ(got.size(), 1u) << "round " << round << ": the whole log went again";
    firsts.push_back(got.front());
  }
  EXPECT_EQ(std::set<std::int32_t>(firsts.begin(), firsts.begin() + kRows).size(), static_cast<size_t>(kRows))
      << "not each row in turn";
  EXPECT_EQ(firsts[kRows], firsts[0]) << "the turn did not come round";
  EXPECT_EQ(View.ErrorLines.size(), linesBefore) << "a running-log line for nothing new";
  EXPECT_EQ(logwatch::Entries().size(), loggedBefore) << "a diagnostic line for nothing new";
  EXPECT_EQ(View.SendErrorLines(), 0u);
  EXPECT_EQ(Boxes.Beeps, 0);
}

// The same receiver replaced by one that reads: the next late round's row
// reaches it, its connection lives on, and the other rows follow.
TEST_F(PunchLateRoundTest, AReaderInThePlaceOfAReceiverThatEndedEveryConnectionGetsEveryRowAfterTheNextLateRound) {
  TPunchReceiverOptions options;
  options.IdleCloseMs = kIdleCloseMs;
  StartReceiver(options);
  StorePunches(1, kRows);
  ASSERT_TRUE(Drive([&] { return Transfer->AnzSetAside() == kRows; }));
  LateRound(kRows);
  ReplaceByAReader();
  Moved += std::chrono::milliseconds(TUnprovenRows::LateRoundMs);
  ASSERT_TRUE(Drive([&] {
    Collect();
    return Got.size() == 1;
  })) << "the late round's row did not reach the reader";
  EXPECT_EQ(Transfer->AnzSetAside(), kRows - 1) << "the others went before the connection outlived the receiver's";
  Moved += std::chrono::milliseconds(TUnprovenRows::LongestOutliveMs);
  EXPECT_TRUE(GotAll({1, 2, 3, 4}, Patience));
  EXPECT_EQ(Transfer->AnzSetAside(), 0);
  EXPECT_TRUE(ProveReadsByClosing());
  EXPECT_EQ(SentButNeverGot(), 0u);
}

struct TCountCase {
  const char* Name;
  int Records;  // the receiver resets each connection once it read this many
};

class PunchCountEnderTest : public PunchLateRoundTest, public ::testing::WithParamInterface<TCountCase> {
protected:
  // Every row is set aside or waits on the connection the receiver keeps
  // open, which holds fewer than its number of records.
  bool SettledWithTheCountEnder(std::int32_t ARows) {
    return !Transfer->ResendWalkDue() && Transfer->AnzAwaitingProof() < GetParam().Records &&
           Transfer->AnzSetAside() + Transfer->AnzAwaitingProof() == ARows;
  }
  // A late round whose connection outlives the receiver's ones, so that
  // the other rows are released on it; the records the receiver got from
  // that round's row on, once AAtLeast records came and ASettled holds. A
  // late round's row that goes on the receiver's open connection, which
  // holds rows already, may be its last record there: that round ends
  // without a release, and the next late round is moved on (all on the
  // test's clock); a row or two after it may be all a release brings. A
  // release shows at once: the released rows that go on its connection
  // are no longer set aside.
  std::vector<std::int32_t> ReleasingRound(size_t AAtLeast, const std::function<bool()>& ASettled) {
    constexpr int kMostRoundsWithoutARelease = 4;
    size_t roundBegan = 0;
    bool released = false;
    for (int round = 0; round <= kMostRoundsWithoutARelease && !released; ++round) {
      Collect();
      roundBegan = Got.size();
      const std::int32_t setAside = Transfer->AnzSetAside();
      Moved += std::chrono::milliseconds(TUnprovenRows::LateRoundMs);
      EXPECT_TRUE(Drive([&] {
        Collect();
        return Got.size() > roundBegan;
      })) << "no late round: " << Transfer->AnzSetAside() << " set aside, " << Receiver->Connections()
          << " connections";
      Moved += std::chrono::milliseconds(TUnprovenRows::LongestOutliveMs);
      EXPECT_TRUE(Drive([&] {
        released = released || Transfer->AnzSetAside() < setAside - 1;
        Collect();
        // A busy scheduler may let the released rows go and come back set
        // aside between two looks at the count; a record past the late
        // round's own row shows the release all the same.
        released = released || Got.size() > roundBegan + 1;
        // A release ends with AAtLeast records, or with its rows set aside
        // again: its connection may have held rows that came before.
        const bool back = Transfer->AnzSetAside() >= setAside;
        return (back || (released && Got.size() >= roundBegan + AAtLeast)) && ASettled();
      })) << "the late round did not settle: " << Transfer->AnzSetAside() << " set aside, "
          << Transfer->AnzAwaitingProof() << " awaiting proof";
    }
    EXPECT_TRUE(released) << "no late round released the rows";
    return {Got.begin() + static_cast<long>(roundBegan), Got.end()};
  }
};

// A receiver that resets each connection once it read a number of records
// looks like a reader until then: the late round's connection lives on and
// the other rows are released on it. They go on that connection only, so
// it gets about that number of records a late round however many rows are
// set aside (a few more at times: a row whose write found the reset goes on
// the next connection), the logs hear nothing new, and a reader that takes its
// place gets every row with the next late round.
TEST_P(PunchCountEnderTest, GetsItsNumberOfRecordsALateRoundHoweverManyRowsWait) {
  const int records = GetParam().Records;
  TPunchReceiverOptions options;
  options.ResetAfterRecords = records;
  StartReceiver(options);
  constexpr std::int32_t kMany = 40;
  StorePunches(1, kMany);
  const auto settled = [&] { return SettledWithTheCountEnder(kMany); };
  ASSERT_TRUE(Drive(settled)) << "rows still go again: " << Transfer->AnzSetAside() << " set aside";
  // The rows that waited on the receiver's open connection may still have
  // sends left: each goes on at most one more connection a round until it
  // is set aside too. Until then the rounds bring news, the first release
  // among it.
  for (int round = 0; round < TPunchTransfer::MostUnprovenSends; ++round)
    ReleasingRound(static_cast<size_t>(records), settled);
  const size_t linesBefore = View.ErrorLines.size();
  const size_t loggedBefore = logwatch::Entries().size();
  for (int round = 0; round < 3; ++round) {
    const std::vector<std::int32_t> got = ReleasingRound(static_cast<size_t>(records), settled);
    // A row whose write meets the reset goes on the next connection, and
    // on a slow scheduler a round may settle before the last of its
    // records is collected: a few records may shift or slip, but the rows
    // set aside (many more) must not go on.
    ASSERT_LE(got.size(), static_cast<size_t>(2 * records)) << "round " << round << ": the set-aside rows went on";
  }
  EXPECT_EQ(View.ErrorLines.size(), linesBefore) << "a running-log line for nothing new";
  const std::vector<TLogEntry> logged = logwatch::Entries();
  for (size_t i = loggedBefore; i < logged.size(); ++i)
    ADD_FAILURE() << "a diagnostic line for nothing new: " << logged[i].Where << ": " << logged[i].What;
  ReplaceByAReader();
  std::vector<std::int32_t> all;
  for (std::int32_t chip = 1; chip <= kMany; ++chip) all.push_back(chip);
  ReleasingRound(1, [&] { return GotAll(all, 0ms); });
  EXPECT_EQ(Transfer->AnzSetAside(), 0);
}

// Each late round's release begins past the row that the receiver's last
// connection gave back first, as every walk after such an end does: the
// rows a receiver that resets after a few records gets differ from one
// round to the next, so that over the rounds each row reaches it, not the
// same few every minute.
TEST_P(PunchCountEnderTest, EachReleaseBeginsWithAnotherRow) {
  const int records = GetParam().Records;
  TPunchReceiverOptions options;
  options.ResetAfterRecords = records;
  StartReceiver(options);
  constexpr std::int32_t kSome = 12;
  StorePunches(1, kSome);
  const auto settled = [&] { return SettledWithTheCountEnder(kSome); };
  ASSERT_TRUE(Drive(settled)) << "rows still go again: " << Transfer->AnzSetAside() << " set aside";
  for (int round = 0; round < TPunchTransfer::MostUnprovenSends; ++round)
    ReleasingRound(static_cast<size_t>(records), settled);
  std::vector<std::vector<std::int32_t>> rounds;
  for (int round = 0; round < 2; ++round) rounds.push_back(ReleasingRound(static_cast<size_t>(records), settled));
  ASSERT_GE(rounds[0].size(), 2u);
  ASSERT_GE(rounds[1].size(), 2u);
  EXPECT_NE(rounds[0][1], rounds[1][1]) << "both releases began with the same row: "
                                        << ::testing::PrintToString(rounds[0]) << " then "
                                        << ::testing::PrintToString(rounds[1]);
}

INSTANTIATE_TEST_SUITE_P(Counts, PunchCountEnderTest,
                         ::testing::Values(TCountCase{"Two", 2}, TCountCase{"Three", 3}, TCountCase{"Five", 5}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

enum class TRelease : std::uint8_t { ProvenRead, OperatorsResend, ConnectionTest, EmptiedLog };

struct TReleaseCase {
  const char* Name;
  TRelease How;
};

class PunchReleaseTest : public PunchLateRoundTest, public ::testing::WithParamInterface<TReleaseCase> {};

// The rows set aside wait for nothing more once a read is proven, the
// operator resends or tests the connection: a reader gets them at once,
// with no late round (the clock stands still). An emptied log leaves no
// number set aside for the new rows that take its numbers.
TEST_P(PunchReleaseTest, RowsSetAsideGoAtOnce) {
  const auto stands = std::chrono::steady_clock::now();
  Transfer->SetLateRoundClock([stands] { return stands; });
  TPunchReceiverOptions options;
  options.CloseAfterEachRecord = true;
  StartReceiver(options);
  StorePunches(1, kRows);
  ASSERT_TRUE(Drive([&] { return Transfer->AnzSetAside() == kRows; }));
  ReplaceByAReader();
  std::vector<std::int32_t> expected{1, 2, 3, 4};
  switch (GetParam().How) {
    case TRelease::ProvenRead:
      Store(11);
      ASSERT_TRUE(GotAll({11}, Patience));
      Transfer->BeginCloseInOrder();
      break;
    case TRelease::OperatorsResend: Transfer->ResendPunchLog(false); break;
    case TRelease::ConnectionTest: Transfer->ConnectToServer("127.0.0.1", Port); break;
    case TRelease::EmptiedLog:
      Receiver.reset();
      Boxes.Answers = {mrYes};
      Transfer->ClearPunchLog();
      StorePunches(21, 21 + kRows - 1);
      StartReceiver();
      expected = {21, 22, 23, 24};
      break;
  }
  EXPECT_TRUE(GotAll(expected, Patience)) << "rows still set aside: " << Transfer->AnzSetAside();
}

INSTANTIATE_TEST_SUITE_P(Releases, PunchReleaseTest,
                         ::testing::Values(TReleaseCase{"ProvenRead", TRelease::ProvenRead},
                                           TReleaseCase{"OperatorsResend", TRelease::OperatorsResend},
                                           TReleaseCase{"ConnectionTest", TRelease::ConnectionTest},
                                           TReleaseCase{"EmptiedLog", TRelease::EmptiedLog}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Closes of ours that the receiver never answers are not its ends: the
// rows go again after each, however often, and none is set aside.
TEST_F(PunchLateRoundTest, RowsOfClosesTheReceiverNeverAnsweredAreNotSetAside) {
  TPunchReceiverOptions options;
  options.NeverCloses = true;
  StartReceiver(options);
  Transfer->AckTimeoutMs = 300;
  constexpr std::int32_t kFew = 2;
  StorePunches(1, kFew);
  ASSERT_TRUE(GotAll({1, 2}, Patience));
  for (int close = 1; close <= TPunchTransfer::MostUnprovenSends + 1; ++close) {
    Transfer->DisconnectFromServer();
    ASSERT_TRUE(Drive(
        [&] {
          Collect();
          return Got.size() >= static_cast<size_t>(kFew * (close + 1));
        },
        Patience))
        << "close " << close << ": the rows did not go again; " << Transfer->AnzSetAside() << " set aside";
  }
  EXPECT_EQ(Transfer->AnzSetAside(), 0);
}

// A release whose connection this end gives up (our close, which the
// reader never answers) ends with it: the rows released to it that had not
// gone on it yet go as any unsent row on the next connection; none waits
// for a proof that the connection can no longer give.
TEST_F(PunchLateRoundTest, RowsReleasedToAConnectionThisEndGaveUpGoOnTheNext) {
  TPunchReceiverOptions options;
  options.IdleCloseMs = kIdleCloseMs;
  StartReceiver(options);
  constexpr std::int32_t kMoreThanABatch = TPunchTransfer::ResendBatchRows + 6;
  StorePunches(1, kMoreThanABatch);
  ASSERT_TRUE(Drive([&] { return Transfer->AnzSetAside() == kMoreThanABatch; }))
      << Transfer->AnzSetAside() << " set aside";
  Receiver.reset();
  TPunchReceiverOptions reader;
  reader.NeverCloses = true;
  StartReceiver(reader);
  Got.clear();
  GotOn.clear();
  Transfer->AckTimeoutMs = 300;
  Moved += std::chrono::milliseconds(TUnprovenRows::LateRoundMs);
  ASSERT_TRUE(Drive([&] {
    Collect();
    return Got.size() == 1;
  })) << "the late round's row did not reach the reader";
  Moved += std::chrono::milliseconds(TUnprovenRows::LongestOutliveMs);
  // The release, and the first batch of its rows.
  Transfer->RetryUnsent();
  ASSERT_GT(Transfer->AnzSetAside(), 0) << "every released row went at once";
  Transfer->DisconnectFromServer();
  std::vector<std::int32_t> all;
  for (std::int32_t chip = 1; chip <= kMoreThanABatch; ++chip) all.push_back(chip);
  EXPECT_TRUE(GotAll(all, Patience)) << Transfer->AnzSetAside() << " rows still wait";
}

// A receiver that reads one record of each connection and closes gets a
// different row first on each connection, also once the row to start
// after is the newest, and so do the late rounds after the rows were set
// aside: no row comes first twice in a row.
TEST_F(PunchLateRoundTest, EachConnectionOfAOneRecordReceiverBeginsPastTheRowTheLastOneBeganWith) {
  constexpr std::int32_t kTwo = 2;
  StorePunches(1, kTwo);
  TPunchReceiverOptions options;
  options.ReadOneRecordAndClose = true;
  StartReceiver(options);
  ASSERT_TRUE(Drive([&] { return Transfer->AnzSetAside() == kTwo; }));
  for (int round = 0; round < 2; ++round) LateRound(kTwo);
  Collect();
  ASSERT_GE(Got.size(), 4u);
  for (size_t i = 1; i < Got.size(); ++i) EXPECT_NE(Got[i], Got[i - 1]) << "record " << i << " began as the one before";
}

// Records written after the receiver ended its sending wait for its
// answer before the resend writes more: a receiver that half-closes after
// a record and then answers nothing more gets one row of the resend, not
// the whole batch.
TEST_F(PunchLateRoundTest, AfterTheReceiversEndTheResendWaitsForItsAnswer) {
  TPunchReceiverOptions options;
  options.HalfCloseAfterRecords = 1;
  StartReceiver(options);
  StorePunches(1, 1);
  ASSERT_TRUE(Drive([&] { return Transfer->TCPClient.PeerEnded() && !Transfer->DeliveryPending(); }))
      << "the receiver's end was not seen, or its answer to the question whether it reads not had";
  Receiver->StopAnswering();
  {
    const TSendPause pause(*Transfer);
    StorePunches(2, 6);
  }
  const size_t linesBefore = View.Lines.size();
  Transfer->ProcessWaitingPunches();
  // The walk stopped with rows left, awaiting the answer that never comes;
  // the timers' next ticks leave it so.
  ASSERT_TRUE(Transfer->ResendWalkDue()) << "the walk wrote every row";
  ASSERT_TRUE(Transfer->TCPClient.AwaitsAnswerAfterPeerEnd());
  Transfer->CheckDelivery();
  Transfer->RetryUnsent();
  EXPECT_EQ(View.Lines.size(), linesBefore + 1) << "rows written while the receiver's answer was awaited";
}

}  // namespace

}  // namespace punch_late_round_test
