// How the road takes the ends of a connection that a receiver makes, and
// its own closes in order: only the receiver's close that answers ours
// proves its reads. A receiver that ends its own sending as soon as it
// accepts (as one that never writes may) proves nothing by that end, read
// it or not: its rows go again, with no error line or beep per row. And
// no close of the operator's waits for the receiver's answer: with a
// receiver that never closes, the next punch goes at once on a new
// connection while the old one's close is still awaited.
#include <chrono>
#include <cstdint>
#include <set>
#include <thread>

#include "PunchRoadTestSupport.h"

namespace punch_receiver_end_test {

namespace {

using namespace punchroad;

constexpr std::int32_t kPunches = 30;
// Longer than the quiet the road keeps before it asks a receiver that
// ended its sending whether it reads, shorter than a record's wait for its
// acknowledgement.
constexpr auto kPastTheQuiet = 2000ms;

class PunchReceiverEndTest : public TPunchRoadTest {
protected:
  void SetUp() override {
    TPunchRoadTest::SetUp();
    Transfer->SetDeliveryClock([this] { return std::chrono::steady_clock::now() + Ahead; });
  }
  // The punches, with the window's timers between them.
  void StorePunches(std::int32_t AFirst, std::int32_t ALast) {
    for (std::int32_t chip = AFirst; chip <= ALast; ++chip) {
      Store(chip);
      Transfer->CheckDelivery();
      Transfer->RetryUnsent();
    }
  }
  // The window's timers with no punch coming, once the road's delivery
  // clock is past the quiet before it asks a receiver that ended its
  // sending whether it reads, until the road has nothing under way: no
  // connect, no record its receiver's system has not taken, no resend
  // batch. What the road sends while no punch comes is then written and
  // acknowledged, so that its counts show it.
  bool DriveThroughTheQuiet() {
    Ahead += kPastTheQuiet;
    Transfer->CheckDelivery();
    Transfer->RetryUnsent();
    return Drive([&] { return !Transfer->DeliveryPending() && !Transfer->ConnectUnderWay(); }, Patience);
  }
  size_t SentRows() {
    size_t n = 0;
    for (const punchtest::TRow& row : punchtest::LogRows(*Log)) n += row.TransOK;
    return n;
  }
  void ExpectNoFailureTold() {
    EXPECT_EQ(View.SendErrorLines(), 0u) << "no row's own send failed";
    EXPECT_EQ(Boxes.Beeps, 0);
  }

  // How far the road's delivery clock runs ahead of the steady clock.
  std::chrono::milliseconds Ahead{0};
};

// The receiver ends its sending at accept and never reads: nothing it was
// sent is ever stored sent, also after the program's own close in order,
// and a reading receiver in its place gets every punch.
TEST_F(PunchReceiverEndTest, RowsSentToAReceiverThatEndedItsSendingFirstAndReadsNothingAreNeverStoredSent) {
  TPunchReceiverOptions options;
  options.HalfCloseAtAccept = true;
  options.NeverRead = true;
  StartReceiver(options);
  StorePunches(1, kPunches);
  // Its system takes them all on the one connection. The receiver ends its
  // sending only once its thread accepted the connection, which a busy
  // machine may put off past any time: the program's close waits until the
  // road has seen that end, so that it comes after it.
  ASSERT_TRUE(Receiver->WaitConnections(1, Patience)) << "the receiver never accepted the connection";
  ASSERT_TRUE(Drive([&] {
    return Transfer->AnzAwaitingProof() == kPunches && Transfer->AnzNotTransferredShown() == 0 &&
           Transfer->TCPClient.PeerEnded();
  })) << "the receiver's system never took every record, or its end never reached the road";
  EXPECT_EQ(Receiver->Connections(), 1);
  Transfer->CloseInOrder();
  EXPECT_EQ(SentRows(), 0u) << "rows stored sent that no receiver read";
  ExpectNoFailureTold();

  Receiver.reset();
  StartReceiver();
  ASSERT_TRUE(Drive([&] { return GotAllUpTo(kPunches); }));
  ASSERT_TRUE(ProveReadsByClosing());
  EXPECT_EQ(SentRows(), static_cast<size_t>(kPunches));
  EXPECT_EQ(SentButNeverGot(), 0u);
}

// The receiver ends its sending at accept but reads everything: the
// connection stays, every punch goes once on it, no row fails, and nothing
// goes again while no punch comes. The punches after the first follow the
// receiver's end, as they do when it comes at accept; a receiver whose
// end reaches the road only after the last record (its accept held up) is
// asked once whether it reads, with that record again.
TEST_F(PunchReceiverEndTest, AReceiverThatEndedItsSendingFirstButReadsGetsEveryPunchOnceOnOneConnection) {
  TPunchReceiverOptions options;
  options.HalfCloseAtAccept = true;
  StartReceiver(options);
  StorePunches(1, 1);
  ASSERT_TRUE(Drive([&] { return Transfer->TCPClient.PeerEnded(); })) << "the receiver's end never came";
  StorePunches(2, kPunches);
  ASSERT_TRUE(Drive([&] { return GotAllUpTo(kPunches); }));
  ASSERT_TRUE(DriveThroughTheQuiet()) << "the road never came to rest";
  EXPECT_EQ(Transfer->TCPClient.AcknowledgedBytes(Transfer->TCPClient.ConnectionNr()), kPunches * OnlineStempelRecSize)
      << "records went again";
  EXPECT_EQ(Transfer->TCPClient.ConnectionNr(), 1u);
  Collect();
  EXPECT_EQ(Got.size(), static_cast<size_t>(kPunches)) << "punches went again";
  EXPECT_EQ(Receiver->Connections(), 1);
  ExpectNoFailureTold();
  EXPECT_EQ(Receiver->BadRecords(), 0);
  EXPECT_EQ(SentButNeverGot(), 0u);
}

// A receiver that reads and closes after each record proves nothing: its
// rows go again, but each on a few connections at most, and once they went
// that often nothing goes while no punch comes: the road makes no
// connection for them. Each close is told in one line at most, never one
// per row. No late round comes (its clock stands).
TEST_F(PunchReceiverEndTest, AReceiverThatClosesAfterEachRecordGetsEachPunchAtMostThreeTimes) {
  const auto stands = std::chrono::steady_clock::now();
  Transfer->SetLateRoundClock([stands] { return stands; });
  TPunchReceiverOptions options;
  options.CloseAfterEachRecord = true;
  StartReceiver(options);
  constexpr std::int32_t kFew = 10;
  StorePunches(1, kFew);
  ASSERT_TRUE(Drive([&] { return Transfer->AnzSetAside() == kFew; }))
      << "rows still go again: " << Transfer->AnzSetAside() << " set aside";
  const std::uint64_t connections = Transfer->TCPClient.ConnectionNr();
  ASSERT_TRUE(DriveThroughTheQuiet()) << "the road never came to rest";
  EXPECT_EQ(Transfer->TCPClient.ConnectionNr(), connections) << "records sent while no punch came";
  EXPECT_EQ(Transfer->AnzAwaitingProof(), 0);
  EXPECT_EQ(Transfer->AnzSetAside(), kFew);
  Collect();
  for (std::int32_t chip = 1; chip <= kFew; ++chip)
    EXPECT_LE(GotCount(chip), static_cast<size_t>(TPunchTransfer::MostUnprovenSends)) << "chip " << chip;
  EXPECT_LE(View.ErrorLines.size(), static_cast<size_t>(Receiver->Connections()) + 1);
  EXPECT_EQ(SentRows(), 0u);
  ExpectNoFailureTold();
}

// A receiver that reads one record of each connection and closes: the
// rows given back do not go in the same order on each new connection, so
// that each row comes first in turn, also when the receiver's reset cuts a
// walk short. The receiver hands out its record only after its close,
// which the road may have seen long before on a busy machine: the test
// waits for the records. No late round comes (its clock stands), so
// only the connections before the rows were set aside bring records.
TEST_F(PunchReceiverEndTest, AReceiverThatReadsOneRecordPerConnectionGetsAnotherRowFirstEachTime) {
  const auto stands = std::chrono::steady_clock::now();
  Transfer->SetLateRoundClock([stands] { return stands; });
  constexpr std::int32_t kFew = 5;
  StorePunches(1, kFew);
  TPunchReceiverOptions options;
  options.ReadOneRecordAndClose = true;
  StartReceiver(options);
  ASSERT_TRUE(Drive([&] { return Transfer->AnzSetAside() == kFew; }));
  const auto firstRows = [&] {
    Collect();
    return std::set<std::int32_t>(Got.begin(), Got.end()).size();
  };
  EXPECT_TRUE(Drive([&] { return firstRows() >= static_cast<size_t>(TPunchTransfer::MostUnprovenSends); }, Patience))
      << "the same rows came first again: " << ::testing::PrintToString(Got);
  EXPECT_EQ(SentRows(), 0u);
}

enum class TOperatorClose : std::uint8_t { Disconnect, ConnectionTest, OtherReceiver };

struct TOperatorCloseCase {
  const char* Name;
  TOperatorClose Close;
};

class PunchOperatorCloseTest : public PunchReceiverEndTest,
                               public ::testing::WithParamInterface<TOperatorCloseCase> {};

// The receiver reads but never answers a close. The operator's close hands
// the wait for that answer to the delivery timer: it is still awaited when
// the close returns, and the next punch goes on a new connection beside it.
// The rows of the closed connection are proven by nothing and go again.
TEST_P(PunchOperatorCloseTest, TheCloseLeavesTheReceiversAnswerToTheTimerAndTheNextPunchGoesAtOnce) {
  TPunchReceiverOptions options;
  options.NeverCloses = true;
  StartReceiver(options);
  // A bound the test never reaches while nothing waits: a close that
  // waited for the receiver's answer would end with nothing left to await.
  Transfer->AckTimeoutMs = 30000;
  StorePunches(1, 3);
  ASSERT_TRUE(Drive([&] { return GotAllUpTo(3); }));
  switch (GetParam().Close) {
    case TOperatorClose::Disconnect: Transfer->DisconnectFromServer(); break;
    case TOperatorClose::ConnectionTest: Transfer->ConnectToServer("127.0.0.1", Port); break;
    case TOperatorClose::OtherReceiver: Transfer->SetServer("127.0.0.1", Port); break;
  }
  EXPECT_TRUE(Transfer->TCPClient.Closing()) << "the close waited for the receiver's answer";
  EXPECT_TRUE(Transfer->DeliveryPending()) << "the delivery timer must run for the answer";
  const int connections = Receiver->Connections();
  Store(4);
  ASSERT_TRUE(Drive([&] { return GotAllUpTo(4); }));
  EXPECT_GT(Receiver->Connections(), connections) << "the punch went on a new connection";
  EXPECT_TRUE(Transfer->TCPClient.Closing()) << "the old close is still awaited beside it";
  EXPECT_EQ(SentRows(), 0u);
  ExpectNoFailureTold();
}

INSTANTIATE_TEST_SUITE_P(Closes, PunchOperatorCloseTest,
                         ::testing::Values(TOperatorCloseCase{"Disconnect", TOperatorClose::Disconnect},
                                           TOperatorCloseCase{"ConnectionTest", TOperatorClose::ConnectionTest},
                                           TOperatorCloseCase{"OtherReceiver", TOperatorClose::OtherReceiver}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace

}  // namespace punch_receiver_end_test
