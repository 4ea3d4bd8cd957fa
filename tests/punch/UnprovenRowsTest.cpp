// The rules for rows that connections ended by their receiver gave back,
// on a clock the test moves: when a row is set aside, which row each late
// round sends, and how long the late round's connection has to live
// before the other rows follow.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "punch/UnprovenRows.h"

namespace unproven_rows_test {

namespace {

using namespace std::chrono_literals;
using TCounted = TUnprovenRows::TCounted;

class UnprovenRowsTest : public ::testing::Test {
protected:
  void SetUp() override {
    Rows.SetClock([this] { return Start + Moved; });
  }
  // Rows 1..ALast go on MostSends connections the receiver ended, each
  // living ALife after its last record; the rows are then set aside.
  void SetAsideAll(std::int32_t ALast, std::chrono::milliseconds ALife) {
    for (int send = 0; send < TUnprovenRows::MostSends; ++send) {
      ++Connection;
      for (std::int32_t idNr = 1; idNr <= ALast; ++idNr) Rows.CountAndMoveWalkStart(idNr, Connection, ALife);
    }
    ASSERT_EQ(Rows.SetAsideCount(), ALast);
  }
  // The next late round's row goes on a connection of its own.
  std::int32_t LateRound() {
    Moved += std::chrono::milliseconds(TUnprovenRows::LateRoundMs);
    const std::optional<std::int32_t> row = Rows.StartLateRoundWhenDue();
    EXPECT_TRUE(row.has_value());
    Rows.RowWent(row.value_or(0), ++Connection);
    return row.value_or(0);
  }

  TUnprovenRows Rows;
  const std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration Moved{};
  std::uint64_t Connection = 0;
};

TEST_F(UnprovenRowsTest, ARowIsSetAsideOnItsLastSendAndItsLateRoundsReturnIsNoNews) {
  EXPECT_EQ(Rows.CountAndMoveWalkStart(7, 1, 0ms), TCounted::GoesAgain);
  EXPECT_EQ(Rows.CountAndMoveWalkStart(7, 2, 0ms), TCounted::GoesAgain);
  EXPECT_EQ(Rows.CountAndMoveWalkStart(7, 3, 0ms), TCounted::SetAside);
  EXPECT_FALSE(Rows.StartLateRoundWhenDue().has_value()) << "a late round before its minute";
  EXPECT_EQ(LateRound(), 7);
  EXPECT_FALSE(Rows.Withheld(7, 0));
  EXPECT_EQ(Rows.CountAndMoveWalkStart(7, Connection, 0ms), TCounted::SetAsideAgain);
}

// The turn starts past the first row the last counted connection gave
// back, round to the first when that was the newest.
TEST_F(UnprovenRowsTest, TheLateRoundsTakeTheRowsInTurnAndGoRoundPastTheNewest) {
  SetAsideAll(3, 0ms);
  std::vector<std::int32_t> turns;
  for (int round = 0; round < 4; ++round) {
    turns.push_back(LateRound());
    Rows.CountAndMoveWalkStart(turns.back(), Connection, 0ms);
  }
  EXPECT_EQ(turns, (std::vector<std::int32_t>{2, 3, 1, 2}));
  ++Connection;
  Rows.CountAndMoveWalkStart(3, Connection, 0ms);
  EXPECT_EQ(Rows.WalkStart(), 3);
  EXPECT_EQ(Rows.WalkStart(), 3) << "the walk of a release begins there too, not at the first row";
  EXPECT_EQ(LateRound(), 1);
}

struct TOutliveCase {
  const char* Name;
  std::chrono::milliseconds Life;     // of the connections the receiver ended
  std::chrono::milliseconds Outlive;  // the late round's connection must live this long
};

class UnprovenRowsOutliveTest : public UnprovenRowsTest, public ::testing::WithParamInterface<TOutliveCase> {};

TEST_P(UnprovenRowsOutliveTest, TheOtherRowsFollowOnceTheLateRoundsConnectionOutlivedTheReceiversOnes) {
  SetAsideAll(4, GetParam().Life);
  LateRound();
  Moved += GetParam().Outlive - 1ms;
  EXPECT_EQ(Rows.ReleaseOnceOutlived(Connection, true).Rows, 0) << "before it outlived them";
  Moved += 1ms;
  EXPECT_EQ(Rows.ReleaseOnceOutlived(Connection, false).Rows, 0) << "its receiver does not answer";
  EXPECT_EQ(Rows.ReleaseOnceOutlived(Connection + 1, true).Rows, 0) << "another connection";
  EXPECT_EQ(Rows.ReleaseOnceOutlived(Connection, true).Rows, 3);
  EXPECT_EQ(Rows.WithheldCount(Connection), 0);
}

INSTANTIATE_TEST_SUITE_P(Lives, UnprovenRowsOutliveTest,
                         ::testing::Values(TOutliveCase{"Instant", 0ms, 1000ms},
                                           TOutliveCase{"ThreeSeconds", 3000ms, 7000ms},
                                           TOutliveCase{"LongerThanTheBound", 40000ms,
                                                        std::chrono::milliseconds(TUnprovenRows::LongestOutliveMs)}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A release belongs to the late round's connection. Its rows go on no
// other; when the receiver ends that connection, they are all set aside
// again as no news, those that went on it and those that did not; when
// this end gave it up, they go again as any unsent row.
struct TReleaseEndCase {
  const char* Name;
  bool ByReceiver;
  std::int32_t SetAsideAfter;  // of the four rows
};

class UnprovenRowsReleaseEndTest : public UnprovenRowsTest, public ::testing::WithParamInterface<TReleaseEndCase> {};

TEST_P(UnprovenRowsReleaseEndTest, TheReleasedRowsGoOnTheLateRoundsConnectionOnly) {
  SetAsideAll(4, 0ms);
  const std::int32_t late = LateRound();
  Moved += 1000ms;
  const TUnprovenRows::TReleased released = Rows.ReleaseOnceOutlived(Connection, true);
  ASSERT_EQ(released.Rows, 3);
  EXPECT_TRUE(released.News);
  const std::int32_t went = late % 4 + 1;
  const std::int32_t left = went % 4 + 1;
  EXPECT_FALSE(Rows.Withheld(went, Connection));
  EXPECT_TRUE(Rows.Withheld(went, Connection + 1)) << "a released row on another connection";
  EXPECT_TRUE(Rows.Withheld(went, 0)) << "a released row on a new connection";
  Rows.RowWent(went, Connection);
  EXPECT_EQ(Rows.SetAsideCount(), 2) << "the rows that did not go on it";
  Rows.ConnectionEnded(Connection, GetParam().ByReceiver);
  EXPECT_EQ(Rows.SetAsideCount(), GetParam().SetAsideAfter - 2);
  EXPECT_EQ(Rows.Withheld(left, Connection + 1), GetParam().ByReceiver);
  if (!GetParam().ByReceiver) return;
  EXPECT_EQ(Rows.CountAndMoveWalkStart(late, Connection, 0ms), TCounted::SetAsideAgain);
  EXPECT_EQ(Rows.CountAndMoveWalkStart(went, Connection, 0ms), TCounted::SetAsideAgain);
  EXPECT_EQ(Rows.SetAsideCount(), GetParam().SetAsideAfter);
  LateRound();
  Moved += 1000ms;
  EXPECT_FALSE(Rows.ReleaseOnceOutlived(Connection, true).News) << "the same rows released again";
}

INSTANTIATE_TEST_SUITE_P(Ends, UnprovenRowsReleaseEndTest,
                         ::testing::Values(TReleaseEndCase{"ByTheReceiver", true, 4},
                                           TReleaseEndCase{"GivenUpByThisEnd", false, 2}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(UnprovenRowsTest, ForgettingLeavesNothingSetAsideAndTheWalkAtTheFirstRow) {
  SetAsideAll(2, 0ms);
  Rows.Forget();
  EXPECT_EQ(Rows.SetAsideCount(), 0);
  EXPECT_EQ(Rows.WalkStart(), 0);
  EXPECT_EQ(Rows.CountAndMoveWalkStart(1, ++Connection, 0ms), TCounted::GoesAgain) << "the counts start again";
}

// A proof, the operator's resend or an emptied log forget a release too:
// its rows no longer wait for the late round's connection.
TEST_F(UnprovenRowsTest, ForgettingEndsARelease) {
  SetAsideAll(4, 0ms);
  const std::int32_t late = LateRound();
  Moved += 1000ms;
  ASSERT_EQ(Rows.ReleaseOnceOutlived(Connection, true).Rows, 3);
  const std::int32_t released = late % 4 + 1;
  ASSERT_TRUE(Rows.Released(released));
  Rows.Forget();
  EXPECT_FALSE(Rows.Released(released));
  EXPECT_FALSE(Rows.Withheld(released, 0)) << "a released row still waits for its connection";
  EXPECT_EQ(Rows.WithheldCount(0), 0);
  Rows.ConnectionEnded(Connection, true);
  EXPECT_EQ(Rows.SetAsideCount(), 0) << "the release's end set its rows aside again";
}

// The late rounds keep their minute: a row newly set aside while they run
// (the release took every row set aside) joins them and does not put the
// next round off.
TEST_F(UnprovenRowsTest, ARowSetAsideWhileTheLateRoundsRunDoesNotPutTheNextOff) {
  SetAsideAll(4, 0ms);
  LateRound();
  Moved += 1000ms;
  ASSERT_EQ(Rows.ReleaseOnceOutlived(Connection, true).Rows, 3);
  ASSERT_EQ(Rows.SetAsideCount(), 3) << "the released rows wait for their connection";
  for (int send = 0; send < TUnprovenRows::MostSends; ++send) Rows.CountAndMoveWalkStart(9, ++Connection, 0ms);
  Moved += std::chrono::milliseconds(TUnprovenRows::LateRoundMs) - 1000ms;
  EXPECT_TRUE(Rows.StartLateRoundWhenDue().has_value()) << "the round a minute after the last one did not come";
}

}  // namespace

}  // namespace unproven_rows_test
