// The punch log's flusher: flushes in the order asked for, a request made
// while a flush runs served by a later flush, requests waiting together
// served once per file, failures counted and reported once, and nothing
// asked for dropped when the flusher ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "punch/PunchLogFlusher.h"
#include "tests/support/TempFolder.h"

namespace punch_log_flusher_test {

namespace {

// A flush that records the files it flushed and, while held, waits at the
// gate; the test sees when a flush is waiting there.
class TGatedSync {
public:
  TPunchLogFlusher::TSyncFile Function() {
    return [this](int AHandle, std::string& AError) { return Sync(AHandle, AError); };
  }
  void Hold() {
    const std::lock_guard lock(FMutex);
    FHeld = true;
  }
  void Release() {
    {
      const std::lock_guard lock(FMutex);
      FHeld = false;
    }
    FChanged.notify_all();
  }
  void WaitUntilOneIsAtTheGate() {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return FAtGate > 0; });
  }
  std::vector<std::string> Flushed() {
    const std::lock_guard lock(FMutex);
    return FFlushed;
  }
  std::string FailWith;

private:
  bool Sync(int AHandle, std::string& AError) {
    std::unique_lock lock(FMutex);
    ++FAtGate;
    FChanged.notify_all();
    FChanged.wait(lock, [this] { return !FHeld; });
    --FAtGate;
    FFlushed.push_back(FileName(AHandle));
    AError = FailWith;
    return FailWith.empty();
  }
  static std::string FileName(int AHandle) {
    char path[512] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(AHandle);
    const ssize_t n = readlink(link.c_str(), path, sizeof(path) - 1);
    const std::string full(path, n > 0 ? static_cast<size_t>(n) : 0);
    return full.substr(full.rfind('/') + 1);
  }

  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FHeld = false;
  int FAtGate = 0;
  std::vector<std::string> FFlushed;
};

class PunchLogFlusher : public ::testing::Test {
protected:
  int Handle(const std::string& AName) {
    const int handle = open(Folder.File(AName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(handle, 0);
    return handle;
  }
  TTempFolder Folder;
  TGatedSync Gate;
};

TEST_F(PunchLogFlusher, ARequestMadeWhileAFlushRunsIsServedByTheNextAndWaitingOnesTogether) {
  TPunchLogFlusher flusher(Gate.Function());
  Gate.Hold();
  EXPECT_EQ(flusher.Request({Handle("a.dat")}), 1u);
  Gate.WaitUntilOneIsAtTheGate();
  // The running flush may have passed these writes: they need one of their own.
  EXPECT_EQ(flusher.Request({Handle("a.dat"), Handle("b.idx")}), 2u);
  EXPECT_EQ(flusher.Request({Handle("a.dat"), Handle("b.idx")}), 3u);
  EXPECT_EQ(flusher.Ended(), 0u);
  EXPECT_TRUE(flusher.Busy());
  Gate.Release();
  flusher.WaitIdle();
  EXPECT_EQ(flusher.Ended(), 3u);
  EXPECT_EQ(flusher.LastFailed(), 0u);
  EXPECT_FALSE(flusher.Busy());
  EXPECT_EQ(Gate.Flushed(), (std::vector<std::string>{"a.dat", "a.dat", "b.idx"}));
}

// Writes made while a request waits are covered by it: joining needs no
// handles of its own, and nothing joins a flush that has started.
TEST_F(PunchLogFlusher, WritesJoinARequestWhoseFlushHasNotStarted) {
  TPunchLogFlusher flusher(Gate.Function());
  EXPECT_FALSE(flusher.JoinWaiting()) << "nothing waits";
  Gate.Hold();
  flusher.Request({Handle("a.dat")});
  Gate.WaitUntilOneIsAtTheGate();
  EXPECT_FALSE(flusher.JoinWaiting()) << "the running flush may have passed the writes";
  EXPECT_EQ(flusher.Request({Handle("b.idx")}), 2u);
  EXPECT_TRUE(flusher.JoinWaiting());
  EXPECT_EQ(flusher.Requested(), 3u);
  Gate.Release();
  flusher.WaitIdle();
  EXPECT_EQ(flusher.Ended(), 3u);
  EXPECT_EQ(Gate.Flushed(), (std::vector<std::string>{"a.dat", "b.idx"}));
}

TEST_F(PunchLogFlusher, FailuresEndTheirRequestFailedAndAreReportedOnce) {
  TPunchLogFlusher flusher(Gate.Function());
  Gate.FailWith = "Input/output error";
  flusher.Request({Handle("a.dat"), Handle("b.idx")});
  flusher.WaitIdle();
  EXPECT_EQ(flusher.LastFailed(), 1u);
  EXPECT_EQ(Gate.Flushed().size(), 2u) << "the other file is flushed after a failure too";
  EXPECT_TRUE(flusher.Busy()) << "until the failure is taken";
  EXPECT_EQ(flusher.TakeFailures(), std::vector<std::string>{"Input/output error"});
  EXPECT_TRUE(flusher.TakeFailures().empty());
  Gate.FailWith.clear();
  flusher.Request({Handle("a.dat")});
  flusher.WaitIdle();
  EXPECT_EQ(flusher.LastFailed(), 1u);
  // Writes that never reached the system: failed, reported by the caller.
  flusher.Request({}, true);
  flusher.WaitIdle();
  EXPECT_EQ(flusher.LastFailed(), 3u);
  EXPECT_TRUE(flusher.TakeFailures().empty());
}

TEST_F(PunchLogFlusher, EndingFinishesEveryFlushAskedFor) {
  {
    TPunchLogFlusher flusher(Gate.Function());
    Gate.Hold();
    flusher.Request({Handle("a.dat")});
    Gate.WaitUntilOneIsAtTheGate();
    flusher.Request({Handle("b.idx")});
    Gate.Release();
  }
  EXPECT_EQ(Gate.Flushed(), (std::vector<std::string>{"a.dat", "b.idx"}));
}

TEST_F(PunchLogFlusher, TheDefaultFlushReachesTheDiskOfARealFile) {
  TPunchLogFlusher flusher;
  const int handle = Handle("a.dat");
  ASSERT_EQ(write(handle, "x", 1), 1);
  flusher.Request({handle});
  flusher.WaitIdle();
  EXPECT_EQ(flusher.LastFailed(), 0u);
  EXPECT_TRUE(flusher.TakeFailures().empty());
}

}  // namespace

}  // namespace punch_log_flusher_test
