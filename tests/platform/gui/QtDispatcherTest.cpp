// The main-thread dispatcher over Qt's event loop: functions posted from
// other threads run on the main thread in posting order, a failing one is
// reported without stopping the rest, queued ones die with the dispatcher,
// and the serial port's receive notification arrives through it.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtDispatcher.h"
#include "platform/serial/SerialPort.h"
#include "tests/support/QtTestApp.h"

namespace qt_dispatcher_test {

namespace {

// Spins the event loop until Ready holds; the bound only ends a broken run.
template <class F>
bool SpinUntil(F Ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Each round handles events for at most about 20 ms, so the condition and the deadline are
    // looked at again soon.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The tests need an application object before they start, both to process events and to tell which
// thread is the main one.
class QtDispatcherTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureQtTestApp("test_gui"); }
};

TEST_F(QtDispatcherTest, FunctionsFromOtherThreadsRunOnTheMainThreadInOrder) {
  TQtMainThreadDispatcher dispatcher;
  std::vector<int> order;
  std::vector<bool> onMainThread;
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i)
      dispatcher.Post([&, i] {
        order.push_back(i);
        onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
      });
  });
  // After the join all 50 functions are queued, and only this thread touches the vectors, so they
  // need no lock.
  poster.join();
  EXPECT_TRUE(order.empty()) << "nothing runs before the event loop does";
  // This must stop the test on failure, because the loop below indexes 50 elements.
  ASSERT_TRUE(SpinUntil([&] { return order.size() == 50; }));
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(order[i], i);
    EXPECT_TRUE(onMainThread[i]) << i;
  }
}

TEST_F(QtDispatcherTest, AFailingFunctionIsReportedAndTheNextOnesStillRun) {
  std::vector<std::string> reported;
  const TExceptionReporter previous = SetExceptionReporter([&](const std::string& m) { reported.push_back(m); });
  TQtMainThreadDispatcher dispatcher;
  int ran = 0;
  dispatcher.Post([] { throw std::runtime_error("notification failed"); });
  dispatcher.Post([&] { ++ran; });
  const bool done = SpinUntil([&] { return ran == 1; });
  // The reporter refers to a local vector, so the old one goes back before any ASSERT can leave
  // the test.
  SetExceptionReporter(previous);
  ASSERT_TRUE(done);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("notification failed"), std::string::npos) << reported[0];
}

TEST_F(QtDispatcherTest, FunctionsStillQueuedWhenTheDispatcherGoesNeverRun) {
  int ran = 0;
  {
    TQtMainThreadDispatcher dispatcher;
    dispatcher.Post([&] { ++ran; });
  }
  TQtMainThreadDispatcher other;
  bool marker = false;
  other.Post([&] { marker = true; });
  // The marker was posted after the first function, so once it has run, the loop has passed the
  // point where the older one would have come.
  ASSERT_TRUE(SpinUntil([&] { return marker; }));
  EXPECT_EQ(ran, 0);
}

TEST_F(QtDispatcherTest, SerialReceiveNotificationArrivesOnTheMainThread) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  TQtMainThreadDispatcher dispatcher;
  std::string received;
  // Starts true and is combined with each call, so a single notification on another thread leaves
  // it false.
  bool onMainThread = true;
  {
    // The port uses the dispatcher, so it lives in an inner scope and is gone before the
    // dispatcher is.
    TSerialPort port(&dispatcher);
    port.SetDeviceName(name);
    port.OnRxChar = [&](TSerialPort& sender, int) {
      onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
      // The three bytes may arrive in several notifications, so they are appended.
      received += sender.ReadBytes();
    };
    port.Open();
    // Bytes written to the master side of the pseudo terminal can be read at the slave device,
    // which the port has opened by name.
    ASSERT_EQ(write(master, "\x02\xD3\x03", 3), 3);
    EXPECT_TRUE(SpinUntil([&] { return received.size() == 3; }));
    port.Close();
  }
  close(slave);
  close(master);
  EXPECT_EQ(received, "\x02\xD3\x03");
  EXPECT_TRUE(onMainThread);
}

}  // namespace

}  // namespace qt_dispatcher_test
