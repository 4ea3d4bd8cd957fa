// Rows the operator chose in the resend dialog go out even when the connect
// they need has not finished by the time the dialog is answered. The
// receiver here is a listener of the test's own whose accept queue is kept
// full: the system drops the road's connect request and the road's connect
// stays under way, for about a second until its first retry, however
// quickly the dialog is answered. Only once the dialog was answered and
// the road's connect is seen under way does the test make room, so that
// the retry gets through; the test then judges by the records it read.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PunchRoadTestSupport.h"
#include "punch/OnlineStempel.h"

namespace chosenrows {

using namespace punchroad;

const std::vector<std::int32_t> kChips{11, 12, 13};
constexpr int kRoadConnectTimeoutMs = 10000;  // the road's connect outlives the dropped request's retry

// A resend dialog the operator answers at once with "only unsent".
class TAnsweringView : public TRoadView {
public:
  bool ShowPunchResendDialog(TPunchResendChoice& AChoice) override {
    AChoice = TPunchResendChoice{};
    Answered = true;
    return true;
  }
  std::atomic<bool> Answered{false};
};

// True while a socket of this computer is in the middle of connecting to
// APort on the loopback address (SYN_SENT in the system's table).
bool ConnectUnderWayTo(std::uint16_t APort) {
  std::ifstream table("/proc/net/tcp");
  char remote[32];
  std::snprintf(remote, sizeof remote, "0100007F:%04X", APort);
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer, state;
    fields >> slot >> local >> peer >> state;
    if (peer == remote && state == "02") return true;
  }
  return false;
}

// A listener on 127.0.0.1 whose accept queue holds one connection the test
// made itself and accepts no more until Release.
class TFullListener {
public:
  TFullListener() {
    FListen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&at), size) != 0 || listen(FListen, 0) != 0 ||
        getsockname(FListen, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      return;
    Port = ntohs(at.sin_port);
    FFiller = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (FFiller < 0) return;
    const int begun = connect(FFiller, reinterpret_cast<sockaddr*>(&at), sizeof at);
    if (begun != 0 && errno != EINPROGRESS) return;
    // The filler counts once the listener offers it for accepting.
    Full = WaitReadable(FListen);
  }
  ~TFullListener() {
    for (int fd : {FFiller, FListen})
      if (fd >= 0) close(fd);
  }
  TFullListener(const TFullListener&) = delete;
  TFullListener& operator=(const TFullListener&) = delete;

  // Takes the filler off the queue, so that the next request is queued.
  void Release() {
    const int filler = accept(FListen, nullptr, nullptr);
    if (filler >= 0) close(filler);
  }
  // Accepts the next connection and reads until AWant bytes came, the peer
  // closed or nothing came for Patience.
  std::vector<std::uint8_t> AcceptAndRead(size_t AWant) {
    std::vector<std::uint8_t> got;
    if (!WaitReadable(FListen)) return got;
    const int road = accept(FListen, nullptr, nullptr);
    if (road < 0) return got;
    std::uint8_t buffer[512];
    while (got.size() < AWant && WaitReadable(road)) {
      const ssize_t n = read(road, buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    close(road);
    return got;
  }

  std::uint16_t Port = 0;
  bool Full = false;

private:
  static bool WaitReadable(int AFd) {
    pollfd one{AFd, POLLIN, 0};
    return poll(&one, 1, static_cast<int>(std::chrono::milliseconds(Patience).count())) == 1;
  }
  int FListen = -1;
  int FFiller = -1;
};

std::vector<std::int32_t> ChipsOf(const std::vector<std::uint8_t>& ABytes) {
  std::vector<std::int32_t> chips;
  for (size_t at = 0; at + OnlineStempelRecSize <= ABytes.size(); at += OnlineStempelRecSize) {
    TOnlineStempelBytes plain{};
    std::memcpy(plain.data(), ABytes.data() + at, OnlineStempelRecSize);
    UnscrambleOnlineRecord(plain.data(), static_cast<std::int32_t>(plain.size()));
    chips.push_back(TOnlineStempelRec::Decode(plain).ChipNr);
  }
  return chips;
}

// Rows stored while no receiver was chosen: none of them was sent.
void StoreUnsentRows(TVersoTable& ATable) {
  TRoadView scratch;
  TPunchTransfer writer(ATable, scratch);
  for (std::int32_t chip : kChips) {
    TSIOnlineStempel punch = RoadPunch(chip);
    writer.OnlineStempel = &punch;
    writer.StorePunchAndSend();
  }
  writer.OnlineStempel = nullptr;
}

// Where the chosen rows come from: the road's own punch log, whose dialog
// begins the connect ahead, or another punch-log file, resent while no
// connection is open.
struct TChosenRowsCase {
  const char* Name;
  bool OtherLog;
};

void PrintTo(const TChosenRowsCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class PunchChosenRowsTest : public TPunchRoadTest, public ::testing::WithParamInterface<TChosenRowsCase> {
protected:
  void SetUp() override {
    TPunchRoadTest::SetUp();
    Transfer.reset();
    if (GetParam().OtherLog) {
      Other = OpenNewPunchLog(OtherFolder.Path());
      StoreUnsentRows(*Other);
      CloseTableChecked(*Other);
    } else {
      StoreUnsentRows(*Log);
    }
    Transfer = std::make_unique<TPunchTransfer>(*Log, Answering);
    Transfer->SetServer("127.0.0.1", Listener.Port);
    Transfer->TCPClient.ConnectTimeoutMs = kRoadConnectTimeoutMs;
  }
  void TearDown() override {
    Transfer.reset();
    Other.reset();
    TPunchRoadTest::TearDown();
  }

  TAnsweringView Answering;
  TFullListener Listener;
  TTempFolder OtherFolder;
  std::unique_ptr<TVersoTable> Other;
};

TEST_P(PunchChosenRowsTest, ChosenRowsGoOutThoughTheConnectWasStillUnderWayWhenTheDialogWasAnswered) {
  if (!std::ifstream("/proc/net/tcp")) GTEST_SKIP() << "no /proc/net/tcp to see the road's connect under way";
  if (!Listener.Full) GTEST_SKIP() << "this system queues no connection on a listener of backlog 0";
  std::vector<std::uint8_t> got;
  bool seenUnderWay = false;
  {
    std::jthread receiver([&] {
      const auto end = std::chrono::steady_clock::now() + Patience;
      while (!(Answering.Answered && ConnectUnderWayTo(Listener.Port)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
      seenUnderWay = Answering.Answered && ConnectUnderWayTo(Listener.Port);
      Listener.Release();
      got = Listener.AcceptAndRead(kChips.size() * OnlineStempelRecSize);
    });
    if (GetParam().OtherLog) Transfer->ResendOtherPunchLog(*Other);
    else Transfer->ResendPunchLog(false);
  }
  EXPECT_TRUE(seenUnderWay) << "the road's connect was under way after the dialog was answered";
  EXPECT_EQ(ChipsOf(got), kChips) << "every chosen row's record reached the receiver";
  EXPECT_EQ(Answering.SendErrorLines(), 0u) << "no row of the running log shows a failed send";
  EXPECT_TRUE(Answering.ErrorLines.empty()) << "the resend was not broken off";
}

INSTANTIATE_TEST_SUITE_P(Cases, PunchChosenRowsTest,
                         ::testing::Values(TChosenRowsCase{"OwnPunchLog", false}, TChosenRowsCase{"OtherPunchLog", true}),
                         [](const ::testing::TestParamInfo<TChosenRowsCase>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

}  // namespace chosenrows
