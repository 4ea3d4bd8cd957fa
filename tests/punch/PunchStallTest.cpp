// A receiver that stops answering altogether, not only reading: its stack
// drops every packet (a pulled cable, a computer gone from the network).
// The road resets such a connection, so that what it had queued never
// arrives late, waits before it connects again, and sends the rows again on
// the next connection; a connection kept for a receiver that stopped
// reading is given up the same way once that receiver answers none of the
// probes of its closed window. While a connection is kept, the retry timer
// leaves it alone.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <thread>

#include "PunchRoadTestSupport.h"
#include "tests/support/LogWatch.h"

namespace punch_stall_test {

namespace {

using namespace punchroad;

class PunchStallTest : public TPunchRoadTest {
protected:
  // A receiver that reads the first five punches and a road that takes a
  // record unacknowledged for 300 ms for a stall.
  void StartWithFivePunchesRead(bool ASmallBuffers, int AReconnectDelayMs) {
    TPunchReceiverOptions options;
    options.SmallBuffers = ASmallBuffers;
    StartReceiver(options);
    Transfer->AckTimeoutMs = 300;
    Transfer->ReconnectDelayMs = AReconnectDelayMs;
    Transfer->ReconnectDelayMaxMs = AReconnectDelayMs;
    while (Chip < 5) Store(++Chip);
    ASSERT_TRUE(Drive([&] { return GotAllUpTo(5); }));
  }
  // The receiver stops reading and punches keep coming until the road
  // stores them unsent: it waits on the connection for the receiver to
  // read again, without a back-off.
  void KeepTheConnection() {
    Receiver->PauseReading();
    const auto end = std::chrono::steady_clock::now() + RoadPatience;
    while (Transfer->AnzNotTransferred == 0 && std::chrono::steady_clock::now() < end) {
      Store(++Chip);
      Transfer->CheckDelivery();
      Transfer->RetryUnsent();
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_GT(Transfer->AnzNotTransferred, 0) << "the road never stalled";
    ASSERT_EQ(Transfer->ReconnectDelay(), 0) << "a receiver that still answers is waited for, not given up";
    ASSERT_EQ(Receiver->Connections(), 1);
  }
  // Caps the interval between the probes of a closed window on the road's
  // open connection. Each probe doubles the interval, so the probes a loaded
  // machine lets the receiver answer while the test gets going can push it
  // to two minutes. The cap leaves more than a stalled test thread needs
  // between two probes, so the road sees each unanswered one before the
  // next; a system without the option keeps its own intervals and the case
  // just takes longer.
  void CapProbeIntervals() {
#ifndef TCP_RTO_MAX_MS
    constexpr int TCP_RTO_MAX_MS = 44;
#endif
    const int capMs = 5000;
    const int handle = Transfer->TCPClient.Handle();
    ASSERT_GE(handle, 0) << "no connection is open";
    if (setsockopt(handle, IPPROTO_TCP, TCP_RTO_MAX_MS, &capMs, sizeof capMs) != 0)
      std::cerr << "probe intervals left to the system: " << std::strerror(errno) << "\n";
  }
  // The unanswered probes the log names for the reset of a kept connection;
  // -1 when it names none.
  static int ProbesLoggedAtTheReset() {
    const std::string told = " Proben des geschlossenen Fensters unbeantwortet";
    for (const TLogEntry& entry : logwatch::Entries()) {
      const size_t at = entry.What.find(told);
      if (at == std::string::npos) continue;
      const size_t open = entry.What.rfind('(', at);
      if (open != std::string::npos) return std::stoi(entry.What.substr(open + 1, at - open - 1));
    }
    return -1;
  }
  // Every punch reached the receiver and every row went.
  bool AllGotAndNothingWaits() {
    return Drive([&] { return GotAllUpTo(Chip) && Transfer->AnzNotTransferred == 0; });
  }

  std::int32_t Chip = 0;
};

// The receiver read 1-5 and then stops answering: 6-8 are never
// acknowledged. The road resets that connection, connects to nothing
// during its back-off however many punches come, and once the operator's
// connection test has ended the back-off every row goes on a new
// connection; none counts as sent before a reading receiver got it.
TEST_F(PunchStallTest, AReceiverThatAnswersNothingIsResetAndWaitedForBeforeTheRoadConnectsAgain) {
  StartWithFivePunchesRead(false, 60000);
  Receiver->StopAnswering();
  while (Chip < 8) Store(++Chip);
  ASSERT_TRUE(Drive([&] { return Transfer->ReconnectDelay() > 0; }, Patience)) << "the road never gave up";
  EXPECT_TRUE(Drive([&] { return Receiver->ResetConnections() == 1; }, Patience))
      << "the connection was closed without a reset: its queued records could arrive late";
  EXPECT_EQ(SentButNeverGot(), 0u);
  for (int i = 0; i < 20; ++i) {
    Store(++Chip);
    Transfer->CheckDelivery();
    Transfer->RetryUnsent();
  }
  EXPECT_EQ(Receiver->Connections(), 1) << "connected again during the back-off";
  Transfer->ConnectToServer("127.0.0.1", Port);
  ASSERT_TRUE(AllGotAndNothingWaits());
  for (size_t i = 0; i < Got.size(); ++i) {
    if (Got[i] > 5) { EXPECT_NE(GotOn[i], 1) << "chip " << Got[i] << " arrived on the connection that was reset"; }
  }
  ASSERT_TRUE(ProveReadsByClosing());
  EXPECT_EQ(SentButNeverGot(), 0u);
}

// The receiver stops reading (the road keeps the connection and waits for
// it) and then stops answering the probes of its closed window as well:
// the road gives the kept connection up with a reset and sends the rows
// again on a new one, without the operator.
TEST_F(PunchStallTest, AKeptConnectionWhoseReceiverAnswersNoProbeIsResetAndItsRowsGoAgain) {
  StartWithFivePunchesRead(true, 100);
  CapProbeIntervals();
  KeepTheConnection();
  Receiver->StopAnswering();
  // With the capped interval three probes go unanswered within seconds,
  // whether the system probes with empty segments or, when a record was in
  // flight as the window closed, by sending that record again. The wait
  // follows the probes themselves: the road must give up before a fourth
  // goes unanswered (the system gives up only after many more empty probes,
  // or twice the capped interval after the last answer to a record sent
  // again). The bound only keeps a road that sends no probe at all from
  // hanging the test.
  int unanswered = 0;
  ASSERT_TRUE(Drive(
      [&] {
        unanswered = std::max(unanswered, Transfer->TCPClient.UnansweredProbes());
        return Receiver->Connections() >= 2 || unanswered > 3;
      },
      600s))
      << "no probe of the kept connection went unanswered";
  ASSERT_GE(Receiver->Connections(), 2) << "the kept connection was not given up after " << unanswered
                                        << " unanswered probes";
  // The road's own reset, not the system's end of the connection (which
  // would take many more probes), and on three unanswered probes at least.
  EXPECT_FALSE(Transfer->TCPClient.EndedByPeer(1)) << "the system ended the kept connection, not the road";
  const int probesAtTheReset = ProbesLoggedAtTheReset();
  EXPECT_GE(probesAtTheReset, 3) << "the road's reset names too few unanswered probes, or none";
  Receiver->ResumeReading();
  ASSERT_TRUE(AllGotAndNothingWaits());
  EXPECT_TRUE(Drive([&] { return Receiver->ResetConnections() == 1; }, Patience));
  ASSERT_TRUE(ProveReadsByClosing());
  EXPECT_EQ(SentButNeverGot(), 0u);
}

// The socket's own user time-out would end a connection whose receiver
// answers every probe of its closed window; a kept connection sets it
// aside, so it outlasts many such time-outs and the rows go on it once the
// receiver reads again. The wait gives a time-out that was left in force
// its chance: it is what the case is about, not a measurement.
TEST_F(PunchStallTest, AKeptConnectionOutlastsTheSocketsUserTimeOutWhileItsReceiverAnswers) {
  Transfer->TCPClient.UserTimeoutMs = 500;
  StartWithFivePunchesRead(true, 100);
  KeepTheConnection();
  const auto end = std::chrono::steady_clock::now() + 8 * std::chrono::milliseconds(Transfer->TCPClient.UserTimeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    Transfer->CheckDelivery();
    Transfer->RetryUnsent();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(Receiver->Connections(), 1) << "the kept connection ended while its receiver answered";
  Receiver->ResumeReading();
  ASSERT_TRUE(AllGotAndNothingWaits());
  EXPECT_EQ(Receiver->Connections(), 1);
  ASSERT_TRUE(ProveReadsByClosing());
  EXPECT_EQ(SentButNeverGot(), 0u);
}

// A connection that the system ends because its receiver answers nothing
// more (here the user time-out runs out under a record; keep-alive on an
// idle connection and an unreachable host end it alike, each with its own
// error) is this end's loss, not the receiver's end: the road waits out a
// back-off as after a stall and says that the receiver does not answer,
// and the rows it carried go again without counting against the receiver,
// so none is set aside however often it happens.
TEST_F(PunchStallTest, AConnectionTheSystemEndedIsNotCountedAgainstTheReceiver) {
  StartReceiver();
  // The road's own rule for a stall stays out of the way.
  Transfer->AckTimeoutMs = 600000;
  Transfer->TCPClient.UserTimeoutMs = 300;
  Transfer->ReconnectDelayMs = 50;
  Transfer->ReconnectDelayMaxMs = 50;
  for (int loss = 0; loss <= TPunchTransfer::MostUnprovenSends; ++loss) {
    Store(++Chip);
    ASSERT_TRUE(Drive([&] { return GotAllUpTo(Chip) && Transfer->WatchedHandle() >= 0; })) << "loss " << loss;
    const std::uint64_t connection = Transfer->TCPClient.ConnectionNr();
    Receiver->StopAnswering();
    Store(++Chip);
    ASSERT_TRUE(Drive([&] { return Transfer->TCPClient.LostBySystem(connection) != 0; }, Patience))
        << "loss " << loss << ": the system did not end the connection";
    Transfer->CheckDelivery();
    EXPECT_EQ(Transfer->TCPClient.LostBySystem(connection), ETIMEDOUT);
    EXPECT_GT(Transfer->ReconnectDelay(), 0) << "loss " << loss << ": no back-off";
    EXPECT_EQ(Transfer->AnzSetAside(), 0) << "loss " << loss << ": rows counted against the receiver";
  }
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "Empfaenger antwortet nicht (Verbindung vom System beendet"));
  ASSERT_TRUE(AllGotAndNothingWaits());
  EXPECT_EQ(Transfer->AnzSetAside(), 0);
  ASSERT_TRUE(ProveReadsByClosing());
  EXPECT_EQ(SentButNeverGot(), 0u);
}

// While the road waits on a kept connection, the retry timer neither
// writes on it nor connects elsewhere: no row is tried, so no line, beep or
// error line tells of a failed send; once the receiver reads again the rows
// go on the same connection.
TEST_F(PunchStallTest, TheRetryTimerLeavesAKeptConnectionAlone) {
  StartWithFivePunchesRead(true, 100);
  KeepTheConnection();
  const size_t lines = View.Lines.size();
  const size_t errorLines = View.ErrorLines.size();
  const int beeps = Boxes.Beeps;
  for (int i = 0; i < 20; ++i) {
    Transfer->RetryUnsent();
    Transfer->CheckDelivery();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(View.Lines.size(), lines);
  EXPECT_EQ(View.ErrorLines.size(), errorLines);
  EXPECT_EQ(Boxes.Beeps, beeps);
  Receiver->ResumeReading();
  ASSERT_TRUE(AllGotAndNothingWaits());
  EXPECT_EQ(Receiver->Connections(), 1);
  ASSERT_TRUE(ProveReadsByClosing());
  EXPECT_EQ(SentButNeverGot(), 0u);
}

}  // namespace

}  // namespace punch_stall_test
