// The station simulator holding its paced punches: nothing goes to the line
// while held, the rest follows in order once released, and the bytes the
// program has not read yet can be counted.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/SIStationSimulator.h"

namespace simulator_hold_test {

namespace {

using namespace std::chrono_literals;

// What waits on the program's side of the line.
std::string ReadProgramSide(const std::string& ADevice) {
  const int fd = ::open(ADevice.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return bytes;
}

std::vector<TSISimPunch> ThreePunches() {
  std::vector<TSISimPunch> v(3);
  for (size_t i = 0; i < v.size(); ++i) v[i].CardNr = 800000 + static_cast<uint32_t>(i);
  return v;
}

TEST(SIStationSimulatorHold, HeldPunchesWaitAndFollowInOrderWhenReleased) {
  TSIStationSimulator sim;
  const std::vector<TSISimPunch> punches = ThreePunches();
  const size_t wire = sim.PunchBytes(punches[0]).size();
  sim.HoldPunches(true);
  std::vector<std::chrono::steady_clock::time_point> sent;
  std::thread sender([&] { sent = sim.SendPunchesAtLinkRate(punches, 38400); });
  // Several times the link's pace for three punches; nothing may come out.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sim.PacedPunchesSent(), 0u);
  EXPECT_EQ(sim.Pty().UnreadByProgram(), 0u);
  sim.HoldPunches(false);
  sender.join();
  EXPECT_EQ(sim.PacedPunchesSent(), 3u);
  EXPECT_EQ(sent.size(), 3u);
  // The terminal hands written bytes to its other side a moment later.
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (sim.Pty().UnreadByProgram() < 3 * wire && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(sim.Pty().UnreadByProgram(), 3 * wire) << "nobody reads the program's side here";
  std::string expected;
  for (const TSISimPunch& p : punches) expected += sim.PunchBytes(p);
  EXPECT_EQ(ReadProgramSide(sim.DevicePath()), expected);
}

}  // namespace

}  // namespace simulator_hold_test
