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
#include <thread>

#include "PunchRoadTestSupport.h"

namespace punch_receiver_end_test {

namespace {

using namespace punchroad;

constexpr std::int32_t kPunches = 30;

class PunchReceiverEndTest : public TPunchRoadTest {
protected:
  // The punches, with the window's timers between them.
  void StorePunches(std::int32_t AFirst, std::int32_t ALast) {
    for (std::int32_t chip = AFirst; chip <= ALast; ++chip) {
      Store(chip);
      Transfer->CheckDelivery();
      Transfer->RetryUnsent();
    }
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
  // The receiver ends each connection when it takes it: the program's close
  // comes after that.
  ASSERT_TRUE(Drive([&] {
    return Receiver->Connections() >= 2 &&
           static_cast<std::uint64_t>(Receiver->Connections()) == Transfer->TCPClient.ConnectionNr();
  })) << "the receiver's end was never noticed";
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

// The receiver ends its sending at accept but reads everything: it gets
// every punch, some more than once, and no row fails.
TEST_F(PunchReceiverEndTest, AReceiverThatEndedItsSendingFirstButReadsGetsEveryPunch) {
  TPunchReceiverOptions options;
  options.HalfCloseAtAccept = true;
  StartReceiver(options);
  StorePunches(1, kPunches);
  ASSERT_TRUE(Drive([&] { return GotAllUpTo(kPunches); }));
  ExpectNoFailureTold();
  EXPECT_EQ(Receiver->BadRecords(), 0);
  EXPECT_EQ(SentButNeverGot(), 0u);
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
