// The counter of punches not transferred is kept as rows change, without
// counting the punch log again: after every kind of change it says what a
// fresh look at the log says, the rows truly waiting (stored unsent and
// not on their way to the receiver).
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "PunchRoadTestSupport.h"

namespace unsentcounter {

using namespace punchroad;

class PunchUnsentCounterTest : public TPunchRoadTest {
protected:
  // What a fresh look at the log shows: rows stored unsent, less those
  // whose records went and wait for the proof of their read.
  std::int32_t FreshCount() {
    std::int32_t unsent = 0;
    for (const punchtest::TRow& row : punchtest::LogRows(*Log)) unsent += !row.TransOK;
    return unsent - Transfer->AnzAwaitingProof();
  }
  void ExpectHonest(const std::string& AAfter, std::int32_t AWaiting) {
    SCOPED_TRACE(AAfter);
    EXPECT_EQ(FreshCount(), AWaiting);
    EXPECT_EQ(Transfer->AnzNotTransferred, AWaiting);
    EXPECT_EQ(View.NotTransferred, Transfer->AnzNotTransferredShown()) << "the window shows the figure kept";
  }
  // The delivery timer alone, without the retry that would send the rows
  // given back at once.
  bool SettleUntil(const std::function<bool()>& APred) {
    const auto end = std::chrono::steady_clock::now() + RoadPatience;
    while (!APred() && std::chrono::steady_clock::now() < end) {
      Transfer->CheckDelivery();
      std::this_thread::sleep_for(2ms);
    }
    return APred();
  }
  bool WalkDone() { return !Transfer->ResendWalkDue() && Transfer->AnzNotTransferred == 0; }
};

TEST_F(PunchUnsentCounterTest, TheCounterSaysWhatTheLogSaysAfterEveryKindOfChange) {
  const std::string host = Transfer->TCPClient.Host;
  Transfer->TCPClient.Host.clear();  // every send fails at once
  for (std::int32_t chip = 1; chip <= 5; ++chip) Store(chip);
  ExpectHonest("rows stored without a receiver", 5);

  Transfer->TCPClient.Host = host;
  StartReceiver();
  // The walk's send after the second old row fails and ends it.
  View.OnLine = [&](const TPunchLogLine& ALine) {
    if (ALine.ChipNr == 2 && ALine.ErrorText.empty()) Transfer->TCPClient.Host.clear();
  };
  Store(101);
  View.OnLine = nullptr;
  ASSERT_FALSE(Transfer->ResendWalkDue()) << "the failed send ended the walk";
  ExpectHonest("a walk ended by a failed send", 3);

  Transfer->TCPClient.Host = host;
  Store(102);
  ASSERT_TRUE(Drive([&] { return WalkDone() && GotAllUpTo(5); }));
  ExpectHonest("a walk through to the last row", 0);

  Receiver->PauseReading();
  Store(103);
  Receiver->DropConnections();  // holds unread bytes: a reset proves nothing
  ASSERT_TRUE(SettleUntil([&] { return Transfer->AnzNotTransferred > 0; }));
  ExpectHonest("rows given back unread", Transfer->AnzNotTransferred);
  EXPECT_GT(Transfer->AnzNotTransferred, 0);

  Receiver->ResumeReading();
  ASSERT_TRUE(Drive([&] {
    Collect();
    return WalkDone() && GotCount(103) > 0;
  }));
  ExpectHonest("the rows given back went again", 0);

  ASSERT_TRUE(ProveReadsByClosing());
  ExpectHonest("the receiver proved its reads", 0);
  EXPECT_EQ(SentButNeverGot(), 0u);
}

// A row sent again while its earlier record is on its way waits for the
// new record alone: the figure shown counts it once, as a fresh look at the
// log does, never below it.
TEST_F(PunchUnsentCounterTest, ARowSentAgainOnTheOpenConnectionIsCountedOnce) {
  StartReceiver();
  for (std::int32_t chip = 1; chip <= 3; ++chip) Store(chip);
  ASSERT_TRUE(SettleUntil([&] { return GotAllUpTo(3) && !Transfer->DeliveryPending(); }));
  ASSERT_EQ(Transfer->AnzNotTransferredShown(), 0) << "acknowledged: on their way";
  TPunchResendChoice again;
  again.OnlyUnsent = false;
  again.ChipNr = 3;
  TSIOnlineStempel row;
  Transfer->OnlineStempel = &row;
  ASSERT_TRUE(Transfer->ResendRows(*Log, again));
  Transfer->OnlineStempel = nullptr;
  ASSERT_TRUE(SettleUntil([&] {
    Collect();
    return GotCount(3) == 2 && !Transfer->DeliveryPending();
  }));
  EXPECT_EQ(Transfer->AnzNotTransferredShown(), 0) << "a row on its way counted twice";
  ExpectHonest("a row sent again on the open connection", 0);
  ASSERT_TRUE(ProveReadsByClosing());
  ExpectHonest("the receiver proved its reads", 0);
}

}  // namespace unsentcounter
