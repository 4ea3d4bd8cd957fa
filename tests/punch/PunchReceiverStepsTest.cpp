// The test receiver's steps that other tests build on: once PauseReading
// returns nothing more is read, not even what arrives later, a
// DropConnections closes in order what the receiver read to the end (also
// a connection still in the backlog), and once StopAnswering returns
// nothing is acknowledged any more while a sender's reset still gets
// through; a reserved port takes one receiver after another and nothing
// else.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "punch/OnlineStempel.h"
#include "tests/support/PunchReceiver.h"

namespace punch_receiver_steps_test {

namespace {

using namespace std::chrono_literals;
// Bounds for waiting, not measurements.
constexpr auto Patience = 10s;
constexpr auto Quiet = 20ms;

// A sender's end of a connection to the receiver.
class TSender {
public:
  explicit TSender(std::uint16_t APort) {
    Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(APort);
    Connected = connect(Fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~TSender() { close(Fd); }
  TSender(const TSender&) = delete;
  TSender& operator=(const TSender&) = delete;

  bool SendRecord(std::int32_t AChip) {
    TOnlineStempelRec record;
    record.SetClientName("ZIEL-PC");
    record.ChipNr = AChip;
    TOnlineStempelBytes bytes = record.Encode();
    ScrambleOnlineRecord(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return send(Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // How the receiver ended the connection: 0 in order, else the error
  // (ECONNRESET for a reset); ETIMEDOUT when it did not end it.
  int HowItEnded() {
    pollfd p{Fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(Patience).count())) <= 0) return ETIMEDOUT;
    char byte = 0;
    return recv(Fd, &byte, 1, 0) == 0 ? 0 : errno;
  }
  // Bytes written that the receiver's stack has not acknowledged.
  int Unacknowledged() const {
    int n = 0;
    return ioctl(Fd, SIOCOUTQ, &n) == 0 ? n : -1;
  }
  // Segments this end has sent again for want of an acknowledgement.
  std::uint32_t SentAgain() const {
    tcp_info info{};
    socklen_t length = sizeof(info);
    return getsockopt(Fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 ? info.tcpi_total_retrans : 0;
  }

  int Fd = -1;
  bool Connected = false;
};

// A record is written the moment before the pause, many times over: the
// receiver thread is then often in the middle of a read, and whatever it
// has handed out when PauseReading returns is all it hands out.
TEST(PunchReceiverSteps, NothingIsReadOnceThePauseHasReturned) {
  TPunchReceiver receiver;
  TSender sender(receiver.Port());
  ASSERT_TRUE(sender.Connected);
  ASSERT_TRUE(receiver.WaitConnections(1, Patience));
  int lateReads = 0;
  for (std::int32_t chip = 1; chip <= 100; ++chip) {
    ASSERT_TRUE(sender.SendRecord(chip));
    receiver.PauseReading();
    const size_t handedOut = receiver.PendingCount();
    std::this_thread::sleep_for(Quiet);
    lateReads += receiver.PendingCount() != handedOut;
    receiver.ResumeReading();
    ASSERT_EQ(receiver.WaitPunches(1, Patience).size(), 1u) << "chip " << chip;
  }
  EXPECT_EQ(lateReads, 0) << "records read after the pause had returned";
}

// Once PauseReading has returned, a record written afterwards arrives in
// the receiver's socket and stays there until reading resumes. Many rounds,
// so that a pause that returns while the thread may still take one more
// read shows.
TEST(PunchReceiverSteps, ARecordWrittenDuringThePauseStaysUnreadUntilItEnds) {
  TPunchReceiver receiver;
  TSender sender(receiver.Port());
  ASSERT_TRUE(sender.Connected);
  ASSERT_TRUE(receiver.WaitConnections(1, Patience));
  for (std::int32_t chip = 1; chip <= 50; ++chip) {
    receiver.PauseReading();
    ASSERT_TRUE(sender.SendRecord(chip));
    // Arrived in the socket, or taken from it: whichever comes first.
    const auto end = std::chrono::steady_clock::now() + Patience;
    while (receiver.UnreadBytes() < OnlineStempelRecSize && receiver.PendingCount() == 0 &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(1ms);
    EXPECT_EQ(receiver.PendingCount(), 0u) << "chip " << chip << " was read during the pause";
    ASSERT_EQ(receiver.UnreadBytes(), OnlineStempelRecSize) << "chip " << chip;
    receiver.ResumeReading();
    const std::vector<TReceivedPunch> got = receiver.WaitPunches(1, Patience);
    ASSERT_EQ(got.size(), 1u) << "chip " << chip;
    EXPECT_EQ(got[0].Record.ChipNr, chip);
  }
}

// A reserved port stays the test's in the gaps between receivers: one
// receiver after another listens on it, while a socket that binds it
// without address reuse, as the own end of another program's connection
// would, is refused even while no receiver is there.
TEST(PunchReceiverSteps, AReservedPortTakesReceiverAfterReceiverAndNothingElse) {
  TReservedPort reserved;
  const auto bindPlainly = [&] {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(reserved.Port());
    const int result = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 ? 0 : errno;
    close(fd);
    return result;
  };
  for (std::int32_t round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(bindPlainly(), EADDRINUSE) << "no receiver is there";
    TPunchReceiver receiver(TPunchReceiverOptions{reserved.Port()});
    TSender sender(reserved.Port());
    ASSERT_TRUE(sender.Connected);
    ASSERT_TRUE(sender.SendRecord(round));
    const std::vector<TReceivedPunch> got = receiver.WaitPunches(1, Patience);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Record.ChipNr, round);
  }
}

// Records written a moment before the receiver lets its senders go are
// read and the connection ends in order, whether the receiver had accepted
// it yet or not; a receiver that stopped reading resets instead.
TEST(PunchReceiverSteps, DroppingConnectionsReadsThemToTheEndAndClosesInOrder) {
  struct TCase {
    const char* Name;
    bool Paused;
    int Ending;
  };
  for (const TCase c : {TCase{"reading", false, 0}, TCase{"paused", true, ECONNRESET}}) {
    SCOPED_TRACE(c.Name);
    TPunchReceiver receiver;
    if (c.Paused) receiver.PauseReading();
    for (std::int32_t round = 1; round <= 20; ++round) {
      TSender sender(receiver.Port());
      ASSERT_TRUE(sender.Connected);
      ASSERT_TRUE(sender.SendRecord(round));
      // The second round onwards waits for nothing: the connection may
      // still be in the receiver's backlog.
      if (c.Paused) {
        ASSERT_TRUE(receiver.WaitConnections(round, Patience));
      }
      receiver.DropConnections();
      EXPECT_EQ(sender.HowItEnded(), c.Ending) << "round " << round;
      if (!c.Paused) { EXPECT_EQ(receiver.WaitPunches(1, Patience).size(), 1u) << "round " << round; }
    }
    EXPECT_EQ(receiver.TruncatedRecords(), 0);
  }
}

// Once the receiver stops answering, a record written is never
// acknowledged, also once the sender sent it again; the sender's reset
// still reaches it.
TEST(PunchReceiverSteps, AReceiverThatStopsAnsweringAcknowledgesNothingButSeesAReset) {
  TPunchReceiver receiver;
  auto sender = std::make_unique<TSender>(receiver.Port());
  ASSERT_TRUE(sender->Connected);
  ASSERT_TRUE(sender->SendRecord(1));
  ASSERT_EQ(receiver.WaitPunches(1, Patience).size(), 1u);
  receiver.StopAnswering();
  ASSERT_TRUE(sender->SendRecord(2));
  const auto sentAgain = std::chrono::steady_clock::now() + Patience;
  while (sender->SentAgain() == 0 && sender->Unacknowledged() > 0 && std::chrono::steady_clock::now() < sentAgain)
    std::this_thread::sleep_for(2ms);
  EXPECT_GT(sender->Unacknowledged(), 0);
  ASSERT_GT(sender->SentAgain(), 0u);
  receiver.TakeWhatArrived();
  EXPECT_EQ(receiver.PendingCount(), 0u);
  const linger now{1, 0};
  setsockopt(sender->Fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  sender.reset();
  const auto end = std::chrono::steady_clock::now() + Patience;
  while (receiver.ResetConnections() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(2ms);
  EXPECT_EQ(receiver.ResetConnections(), 1);
}

}  // namespace

}  // namespace punch_receiver_steps_test
