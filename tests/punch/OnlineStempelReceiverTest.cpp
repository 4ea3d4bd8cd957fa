// The test receiver: scrambled records sent over 127.0.0.1 come back as the
// punches that were sent, however the stream is cut.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "punch/OnlineStempel.h"
#include "tests/support/PunchReceiver.h"

namespace online_stempel_receiver_test {

namespace {

using namespace std::chrono_literals;
// A bound for waiting, not a measurement: a healthy run takes milliseconds.
constexpr auto Patience = 10s;

// A blocking TCP client on the loopback address that plays the sending side. It reports failure
// through connected and the result of Send, so each test decides whether a refused connection is
// an error or, as in the draining test, the expected result.
class Sender {
public:
  explicit Sender(uint16_t port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~Sender() { Close(); }
  // Setting fd to -1 makes a second call harmless: the destructor calls Close again after an
  // explicit one, and by then the same number could belong to another socket.
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  // True only if the kernel took all n bytes in one call. MSG_NOSIGNAL makes a write to a closed
  // connection return an error instead of raising SIGPIPE, which would end the whole test program.
  bool Send(const uint8_t* data, size_t n) { return send(fd, data, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n); }

  int fd = -1;
  bool connected = false;
};

// The chip number goes into two fields, so Punch(3) has ChipNr 3 and CodeZeit 3600003. Records of
// different chips therefore differ, and comparing with Punch(chip) shows a swapped or mixed
// record.
TOnlineStempelRec Punch(int32_t chip) {
  TOnlineStempelRec r;
  r.SetClientName("ZIEL-PC");
  r.opTyp = 9;
  r.CodeNr = 31;
  r.ChipNr = chip;
  r.CodeTag = 2;
  r.CodeZeit = 3600000 + chip;
  return r;
}

// Encodes first, then scrambles the encoded bytes in place. The tests also compare its result with
// the raw bytes the receiver kept, so equal records must give equal scrambled bytes.
TOnlineStempelBytes Scrambled(const TOnlineStempelRec& r) {
  TOnlineStempelBytes b = r.Encode();
  ScrambleOnlineRecord(b.data(), static_cast<int32_t>(b.size()));
  return b;
}

// Reading gives end of stream once the receiver has closed its side.
bool SeesEndOfStream(const Sender& sender) {
  // Ten seconds at most for the read. On a time-out or a reset recv gives -1, and a byte that
  // arrives gives 1; both count as false, since only an orderly close gives 0.
  timeval bound{10, 0};
  setsockopt(sender.fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
  uint8_t byte;
  return recv(sender.fd, &byte, 1, 0) == 0;
}

TEST(OnlineStempelReceiver, RecordsArriveInOrderHoweverCut) {
  TPunchReceiver receiver;
  ASSERT_NE(receiver.Port(), 0);
  Sender sender(receiver.Port());
  ASSERT_TRUE(sender.connected);
  std::vector<uint8_t> stream;
  for (int32_t chip = 1; chip <= 5; ++chip) {
    const TOnlineStempelBytes b = Scrambled(Punch(chip));
    stream.insert(stream.end(), b.begin(), b.end());
  }
  // Chunks of 1, 35, 37 and the rest cut across record borders.
  size_t at = 0;
  // With 36-byte records the first two chunks make up record 1, the third holds record 2 and the
  // first byte of record 3, and the remaining 107 bytes go out below. TCP may still join or split
  // them on the way.
  for (size_t chunk : {1u, 35u, 37u}) {
    ASSERT_TRUE(sender.Send(stream.data() + at, chunk));
    at += chunk;
  }
  ASSERT_TRUE(sender.Send(stream.data() + at, stream.size() - at));
  const std::vector<TReceivedPunch> punches = receiver.WaitPunches(5, Patience);
  ASSERT_EQ(punches.size(), 5u);
  for (int32_t chip = 1; chip <= 5; ++chip) {
    EXPECT_EQ(punches[chip - 1].Record, Punch(chip));
    EXPECT_EQ(punches[chip - 1].Scrambled, Scrambled(Punch(chip)));
    // Connections are numbered from 1 in the order they come, and all five punches came over the
    // same one.
    EXPECT_EQ(punches[chip - 1].Connection, 1);
  }
  EXPECT_EQ(receiver.BadRecords(), 0);
}

TEST(OnlineStempelReceiver, SeveralConnectionsBadAndTruncatedRecords) {
  TPunchReceiver receiver;
  {
    Sender first(receiver.Port());
    const TOnlineStempelBytes good = Scrambled(Punch(7));
    ASSERT_TRUE(first.Send(good.data(), good.size()));
    // Takes the good punch out of the queue, so that the next punch waited for is the one from the
    // second connection.
    ASSERT_TRUE(receiver.WaitPunch(Patience).has_value());

    // A record whose name length byte is above 20 is refused, not handed on.
    TOnlineStempelBytes bad{};
    // The length byte is set before scrambling, so the receiver finds 33 only after it has
    // unscrambled the record. The record has its full size, which keeps the bytes after it on a
    // record border.
    bad[0] = 33;
    ScrambleOnlineRecord(bad.data(), static_cast<int32_t>(bad.size()));
    ASSERT_TRUE(first.Send(bad.data(), bad.size()));
    ASSERT_TRUE(first.Send(good.data(), 10));  // then closed mid-record
  }
  Sender second(receiver.Port());
  const TOnlineStempelBytes b = Scrambled(Punch(8));
  ASSERT_TRUE(second.Send(b.data(), b.size()));
  const auto punch = receiver.WaitPunch(Patience);
  ASSERT_TRUE(punch.has_value());
  EXPECT_EQ(punch->Record.ChipNr, 8);
  EXPECT_EQ(punch->Connection, 2);
  EXPECT_EQ(receiver.Connections(), 2);
  EXPECT_EQ(receiver.BadRecords(), 1);
  EXPECT_TRUE(receiver.WaitConnections(2, Patience));
  // The truncated count is read after the stop, so the check does not hang on when the receiver
  // notices that the first connection ended with 10 of 36 bytes.
  receiver.Stop();
  EXPECT_EQ(receiver.TruncatedRecords(), 1);
  // Both good punches were taken above; neither the refused record nor the fragment may have left
  // one in the queue.
  EXPECT_FALSE(receiver.WaitPunch(0ms).has_value());
}

TEST(OnlineStempelReceiver, DroppedConnectionIsSeenBySender) {
  TPunchReceiver receiver;
  Sender sender(receiver.Port());
  // connect can succeed while the connection still waits in the listen queue. Without this wait
  // the drop could come before the receiver has a connection to drop.
  ASSERT_TRUE(receiver.WaitConnections(1, Patience));
  receiver.DropConnections();
  EXPECT_TRUE(SeesEndOfStream(sender));
  // Dropping connections must not end the listening: a new sender gets through on the same port.
  Sender again(receiver.Port());
  const TOnlineStempelBytes b = Scrambled(Punch(9));
  ASSERT_TRUE(again.Send(b.data(), b.size()));
  const auto punch = receiver.WaitPunch(Patience);
  ASSERT_TRUE(punch.has_value());
  EXPECT_EQ(punch->Record.ChipNr, 9);
}

TEST(OnlineStempelReceiver, FixedPortIsTakenAgainRightAfterAStop) {
  uint16_t port = 0;
  {
    TPunchReceiver first;
    // Kept outside the block because the port number must outlive the first receiver.
    port = first.Port();
    Sender sender(port);
    const TOnlineStempelBytes b = Scrambled(Punch(1));
    ASSERT_TRUE(sender.Send(b.data(), b.size()));
    ASSERT_TRUE(first.WaitPunch(Patience).has_value());
  }  // its accepted connection lingers in TIME_WAIT; the port is reused anyway
  TPunchReceiver again(TPunchReceiverOptions{port, false});
  EXPECT_EQ(again.Port(), port);
  Sender sender(port);
  ASSERT_TRUE(sender.connected);
  const TOnlineStempelBytes b = Scrambled(Punch(2));
  ASSERT_TRUE(sender.Send(b.data(), b.size()));
  const auto punch = again.WaitPunch(Patience);
  ASSERT_TRUE(punch.has_value());
  EXPECT_EQ(punch->Record.ChipNr, 2);
  // The receiver named again still listens on the port here, so the constructor of a second one
  // must throw.
  EXPECT_THROW(TPunchReceiver(TPunchReceiverOptions{port, false}), std::runtime_error)
      << "a port that is listened on cannot be taken twice";
}

TEST(OnlineStempelReceiver, CloseAfterEachRecordClosesBeforeHandingThePunchOut) {
  TPunchReceiver receiver(TPunchReceiverOptions{0, true});
  for (int32_t chip = 1; chip <= 3; ++chip) {
    Sender sender(receiver.Port());
    const TOnlineStempelBytes b = Scrambled(Punch(chip));
    ASSERT_TRUE(sender.Send(b.data(), b.size()));
    const auto punch = receiver.WaitPunch(Patience);
    ASSERT_TRUE(punch.has_value()) << chip;
    EXPECT_EQ(punch->Record, Punch(chip));
    // Each pass opens a new connection, so the connection number runs along with the chip number.
    EXPECT_EQ(punch->Connection, chip);
    EXPECT_TRUE(SeesEndOfStream(sender)) << chip;
  }
  // Two records that came in one read are both decoded before the close.
  Sender sender(receiver.Port());
  // Both records go out in a single send of 72 bytes. Closing straight after the first decoded
  // record would lose chip 5.
  std::vector<uint8_t> two;
  for (int32_t chip : {4, 5}) {
    const TOnlineStempelBytes b = Scrambled(Punch(chip));
    two.insert(two.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(sender.Send(two.data(), two.size()));
  const std::vector<TReceivedPunch> punches = receiver.WaitPunches(2, Patience);
  ASSERT_EQ(punches.size(), 2u);
  EXPECT_EQ(punches[1].Record.ChipNr, 5);
  EXPECT_TRUE(SeesEndOfStream(sender));
  // A close by the receiver on a record border does not count as a truncated record.
  EXPECT_EQ(receiver.TruncatedRecords(), 0);
}

// A receiver stopped in order tells the sender first and still reads what
// the sender wrote before it saw that; only then does it go.
TEST(OnlineStempelReceiver, StopAfterDrainingEndsTheStreamButKeepsWhatWasWritten) {
  TPunchReceiver receiver;
  const uint16_t port = receiver.Port();
  Sender sender(port);
  const TOnlineStempelBytes first = Scrambled(Punch(1)), second = Scrambled(Punch(2));
  ASSERT_TRUE(sender.Send(first.data(), first.size()));
  const auto got = receiver.WaitPunch(Patience);
  // The stop runs on its own thread because it blocks while this thread plays the sender. Until
  // the join only plain results are collected: a failing ASSERT would return from the test with
  // the thread still joinable, and its destructor would end the program.
  std::thread stopper([&] { receiver.StopAfterDraining(2s); });
  const bool ended = SeesEndOfStream(sender);
  // End of stream closes only the receiver's sending direction, so this write still has to arrive
  // within the 2 s allowed for draining.
  const bool wrote = sender.Send(second.data(), second.size());
  const bool refused = !Sender(port).connected;
  stopper.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Record, Punch(1));
  EXPECT_TRUE(ended);
  EXPECT_TRUE(wrote) << "a record written at the last moment";
  EXPECT_TRUE(refused) << "no new connection once the stop began";
  // No waiting is needed: the stop has returned, so whatever it drained is already in the queue.
  const auto last = receiver.WaitPunch(0ms);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->Record, Punch(2));
  EXPECT_EQ(receiver.TruncatedRecords(), 0);
}

// A connection not yet accepted when the stop begins is taken in, not reset.
TEST(OnlineStempelReceiver, StopAfterDrainingKeepsAConnectionNotYetAccepted) {
  // Whether the receiver has accepted the connection when the stop begins is a matter of timing,
  // so the case is repeated. The round serves as chip number, which tells a failing round apart.
  for (int round = 0; round < 20; ++round) {
    TPunchReceiver receiver;
    Sender sender(receiver.Port());
    const TOnlineStempelBytes b = Scrambled(Punch(round));
    ASSERT_TRUE(sender.Send(b.data(), b.size()));
    receiver.StopAfterDraining(100ms);
    const auto got = receiver.WaitPunch(0ms);
    ASSERT_TRUE(got.has_value()) << "round " << round;
    EXPECT_EQ(got->Record.ChipNr, round);
  }
}

}  // namespace

}  // namespace online_stempel_receiver_test
