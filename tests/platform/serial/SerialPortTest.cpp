// The serial port component on a pseudo-terminal: opening, line settings,
// transfer, receive notifications on the main thread, exclusivity, hang-up.
#include "platform/serial/SerialPort.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <fcntl.h>
#include <unistd.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>
#include <thread>

#include "platform/serial/MainThreadDispatcher.h"
#include "tests/support/SIStationSimulator.h"

namespace serial_port_test {

namespace {

// Waits (bounded) until Ready holds; pumps the dispatcher meanwhile.
template <class F>
bool PumpUntil(TQueueDispatcher& Dispatcher, F Ready, int LimitMs = 5000) {
  // The steady clock ignores changes of the wall clock. The limit is checked only after Ready has
  // failed, so a condition that holds at once returns true without running the dispatcher.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(LimitMs);
  while (!Ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Dispatcher.WaitAndProcess(20);
  }
  return true;
}

// Polls like PumpUntil but leaves the dispatcher alone. Notifications posted meanwhile stay
// queued, so a test can count them with PendingCount before a callback has run.
template <class F>
bool WaitUntil(F Ready, int LimitMs = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(LimitMs);
  while (!Ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Port gets a pointer to Dispatcher, so Dispatcher must be declared before it: members are
// destroyed in reverse order and the port goes first. SetUp only names the device; opening is left
// to the tests, which set their callbacks before it.
struct SerialPortTest : ::testing::Test {
  TPseudoTerminal Pty;
  TQueueDispatcher Dispatcher;
  TSerialPort Port{&Dispatcher};
  void SetUp() override { Port.SetDeviceName(Pty.SlavePath()); }
};

TEST_F(SerialPortTest, ReceiveEventRunsOnTheMainThreadAndReadsEveryByte) {
  std::thread::id eventThread;
  std::string received;
  Port.OnRxChar = [&](TSerialPort& Sender, int Count) {
    eventThread = std::this_thread::get_id();
    EXPECT_EQ(Count, Sender.InputCount());
    received += Sender.ReadBytes();
  };
  Port.Open();
  ASSERT_TRUE(Port.Active());
  // The length is given because the data contains zero bytes. Built from the bare literal, the
  // string would end before the first of them, after three bytes.
  const std::string data("\x02\xD3\x0D\x00\x1F\x03\xFF\x00", 8);
  Pty.Write(data);
  ASSERT_TRUE(PumpUntil(Dispatcher, [&] { return received.size() == data.size(); }));
  EXPECT_EQ(received, data);
  EXPECT_EQ(eventThread, std::this_thread::get_id());
  EXPECT_EQ(Port.InputCount(), 0);
}

TEST_F(SerialPortTest, UnreadBytesProduceOneNotificationUntilMoreArrive) {
  int events = 0;
  Port.OnRxChar = [&](TSerialPort&, int) { ++events; };  // leaves the bytes in the port
  Port.Open();
  Pty.Write("abc");
  // Waiting for three bytes makes the two writes separate arrivals. WaitUntil runs no posted
  // function, so the notification for abc is still queued when def comes in, and the second
  // arrival must not add another.
  ASSERT_TRUE(WaitUntil([&] { return Port.InputCount() == 3; }));
  Pty.Write("def");
  ASSERT_TRUE(WaitUntil([&] { return Port.InputCount() == 6; }));
  EXPECT_EQ(Dispatcher.PendingCount(), 1);
  Dispatcher.ProcessPending();
  EXPECT_EQ(events, 1);
  Pty.Write("g");
  ASSERT_TRUE(PumpUntil(Dispatcher, [&] { return events == 2; }));
  EXPECT_EQ(Port.ReadBytes(), "abcdefg");
}

TEST_F(SerialPortTest, WritesReachTheDeviceByteForByte) {
  Port.Open();
  Port.WriteBytes(std::string("\xFF\x02\xF0\x01\x4D\x6D\x0A\x03", 8));
  Port.WriteByte(0x15);
  std::string got;
  // Read may deliver the data in pieces, so they are collected until the 8 bytes of WriteBytes and
  // the one of WriteByte are there.
  ASSERT_TRUE(WaitUntil([&] {
    got += Pty.Read(10);
    return got.size() >= 9;
  }));
  EXPECT_EQ(got, std::string("\xFF\x02\xF0\x01\x4D\x6D\x0A\x03\x15", 9));
}

TEST_F(SerialPortTest, LineIsRaw8N1AtEverySupportedRate) {
  Port.Open();
  for (int rate : TSerialPort::SupportedBaudRates()) {
    SCOPED_TRACE(rate);
    Port.SetBaudRate(rate);
    // Line settings belong to the terminal, not to a descriptor, so a second descriptor reads back
    // what the port has set. O_NOCTTY keeps the device from becoming the controlling terminal of
    // the test process.
    int fd = ::open(Pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(fd, &tio), 0);
    ::close(fd);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(Port.BaudRate(), rate);
  }
}

// The port is never opened here: a rate is checked and stored without a device. A refused one must
// throw before it replaces the stored 38400.
TEST_F(SerialPortTest, UnsupportedRatesAreRefusedAndTheOldRateStays) {
  Port.SetBaudRate(38400);
  for (int rate : {0, 300, 1000, 230400, -1}) {
    SCOPED_TRACE(rate);
    EXPECT_THROW(Port.SetBaudRate(rate), ESerialError);
    EXPECT_EQ(Port.BaudRate(), 38400);
  }
}

TEST_F(SerialPortTest, ASecondPortCannotOpenABusyDevice) {
  Port.Open();
  TSerialPort other(&Dispatcher);
  other.SetDeviceName(Pty.SlavePath());
  // The refused open leaves the object closed but usable: it opens the device once Port has let go
  // of it.
  EXPECT_THROW(other.Open(), ESerialBusy);
  EXPECT_FALSE(other.Active());
  Port.Close();
  EXPECT_NO_THROW(other.Open());
}

TEST_F(SerialPortTest, OpenFailuresRaiseWithTheReason) {
  struct Case {
    const char* Device;
    const char* Part;
  } cases[] = {{"/dev/does-not-exist-stelvar", "No such file"},
               {"/dev/null", "Not a serial device"},
               {"", "No serial device"}};
  // Each case gets a fresh port. /dev/null exists and can be opened, so it is refused for not
  // being a terminal, while the empty name has a message of its own. Only part of each text is
  // compared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Device);
    TSerialPort port(&Dispatcher);
    port.SetDeviceName(c.Device);
    try {
      port.Open();
      ADD_FAILURE() << "opened";
    } catch (const ESerialError& e) {
      EXPECT_NE(e.Message().find(c.Part), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(port.Active());
  }
}

// A device the user may not open is named with the system's reason and the
// right that is missing. The open is tried in a child without privileges,
// since root opens every device.
TEST_F(SerialPortTest, ADeviceWithoutTheRightToOpenItNamesTheMissingRight) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user for the refused open";
  ASSERT_EQ(::chmod(Pty.SlavePath().c_str(), 0600), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string message = "opened";
    // The group has to go first: after setuid the process no longer has the right to change its
    // group.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      TSerialPort port;
      port.SetDeviceName(Pty.SlavePath());
      try {
        port.Open();
      } catch (const ESerialError& e) {
        message = e.Message();
      }
    } else {
      message = "cannot drop privileges";
    }
    (void)!::write(out[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string message;
  char buf[512];
  // read returns 0 once no write end of the pipe is open. The parent has closed its copy above and
  // the child's goes when it exits; with the parent's copy open this loop would never end.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  ::waitpid(child, nullptr, 0);
  struct stat st {};
  ASSERT_EQ(::stat(Pty.SlavePath().c_str(), &st), 0);
  const group* owner = ::getgrgid(st.st_gid);
  ASSERT_NE(owner, nullptr);
  EXPECT_NE(message.find("Cannot open " + Pty.SlavePath() + ": Permission denied"), std::string::npos) << message;
  EXPECT_NE(message.find("needs the right to use serial ports"), std::string::npos) << message;
  EXPECT_NE(message.find(std::string("group '") + owner->gr_name + "'"), std::string::npos) << message;
}

TEST_F(SerialPortTest, ClosedPortRefusesTransferAndKeepsItsDevice) {
  EXPECT_THROW(Port.ReadBytes(), ESerialError);
  EXPECT_THROW(Port.WriteByte(1), ESerialError);
  Port.Open();
  EXPECT_THROW(Port.SetDeviceName("/dev/ttyUSB9"), ESerialError);
  Port.Close();
  EXPECT_FALSE(Port.Active());
  EXPECT_EQ(Port.InputCount(), 0);
  Port.Close();  // twice is harmless
}

// Bytes the reader already took from the device, and bytes still waiting in
// it, come back from the close: a station restart closes the port between
// two reads of its owner, and a punch among those bytes must survive.
TEST_F(SerialPortTest, ClosingHandsBackEveryByteNotYetRead) {
  Port.OnRxChar = [](TSerialPort&, int) {};  // the owner has not read yet
  Port.Open();
  Pty.Write("abc");
  ASSERT_TRUE(WaitUntil([&] { return Port.InputCount() == 3; }));
  Pty.Write("def");
  // Either state will do: the port has taken def as well, or the three bytes still wait in the
  // pseudo-terminal. The close must return them in both cases, behind abc.
  ASSERT_TRUE(WaitUntil([&] { return Port.InputCount() == 6 || Pty.UnreadByProgram() == 3; }));
  EXPECT_EQ(Port.CloseTakingUnread(), "abcdef");
  EXPECT_FALSE(Port.Active());
  EXPECT_EQ(Port.CloseTakingUnread(), "") << "a closed port has nothing more";
}

// An owner that ignored a notification while busy asks again once it can
// read; otherwise the bytes would wait until more arrive.
TEST_F(SerialPortTest, AskingAgainPostsOneNotificationForWaitingBytes) {
  int events = 0;
  Port.OnRxChar = [&](TSerialPort&, int) { ++events; };
  Port.Open();
  Port.NotifyWaitingInput();
  EXPECT_EQ(Dispatcher.PendingCount(), 0) << "nothing waits, nothing is posted";
  Pty.Write("abc");
  ASSERT_TRUE(PumpUntil(Dispatcher, [&] { return events == 1; }));
  // The event left abc in the port, so bytes are waiting. The first request posts a notification
  // and the second finds it still queued, so one function runs and events reaches 2.
  Port.NotifyWaitingInput();
  Port.NotifyWaitingInput();
  EXPECT_EQ(Dispatcher.ProcessPending(), 1);
  EXPECT_EQ(events, 2);
  EXPECT_EQ(Port.ReadBytes(), "abc");
}

// An owner that kept work of its own while busy is called once, though no
// byte waits; asking twice before it ran posts one notification.
TEST_F(SerialPortTest, AnOwnerWithWorkOfItsOwnIsCalledWithoutInput) {
  std::vector<int> counts;
  Port.OnRxChar = [&](TSerialPort&, int ACount) { counts.push_back(ACount); };
  Port.NotifyOwnerWork();
  EXPECT_EQ(Dispatcher.PendingCount(), 0) << "a closed port posts nothing";
  Port.Open();
  Port.NotifyOwnerWork();
  Port.NotifyOwnerWork();
  EXPECT_EQ(Dispatcher.ProcessPending(), 1);
  // With no byte waiting the handler gets a count of 0, so an owner must not take a call as proof
  // of input.
  EXPECT_EQ(counts, std::vector<int>{0});
  EXPECT_EQ(Dispatcher.ProcessPending(), 0);
  EXPECT_EQ(counts.size(), 1u) << "the request is used up by the call it caused";
}

TEST(SerialPortLifetime, ANotificationQueuedForADestroyedPortDoesNothing) {
  TPseudoTerminal pty;
  TQueueDispatcher dispatcher;
  int events = 0;
  {
    TSerialPort port(&dispatcher);
    port.SetDeviceName(pty.SlavePath());
    port.OnRxChar = [&](TSerialPort&, int) { ++events; };
    port.Open();
    pty.Write("x");
    ASSERT_TRUE(WaitUntil([&] { return dispatcher.PendingCount() == 1; }));
  }
  // The inner block destroyed the port while its notification was queued. The queued function
  // still runs and is counted, but it must notice that the port is gone and not call the handler.
  EXPECT_EQ(dispatcher.ProcessPending(), 1);
  EXPECT_EQ(events, 0);
}

TEST(SerialPortLifetime, AHungUpDeviceIsReportedAndWritesFail) {
  auto pty = std::make_unique<TPseudoTerminal>();
  TQueueDispatcher dispatcher;
  TSerialPort port(&dispatcher);
  port.SetDeviceName(pty->SlavePath());
  port.Open();
  pty.reset();
  ASSERT_TRUE(WaitUntil([&] { return port.LineBroken(); }));
  EXPECT_THROW(port.WriteBytes("abc"), ESerialError);
  // After a hang-up reading stays allowed and gives an empty string, whereas ReadBytes on a closed
  // port throws.
  EXPECT_EQ(port.ReadBytes(), "");
  port.Close();
}

// The owner hears of a hang-up once, on the main thread, with the device
// name, so that it can treat it as the device's removal.
TEST(SerialPortLifetime, AHangUpIsToldOnceThroughTheDispatcher) {
  auto pty = std::make_unique<TPseudoTerminal>();
  const std::string path = pty->SlavePath();
  TQueueDispatcher dispatcher;
  TSerialPort port(&dispatcher);
  std::vector<std::string> hungUp;
  port.OnLineBroken = [&](const std::string& AName) { hungUp.push_back(AName); };
  port.SetDeviceName(path);
  port.Open();
  pty.reset();
  ASSERT_TRUE(PumpUntil(dispatcher, [&] { return !hungUp.empty(); }));
  // Five more rounds give a second report the chance to come through; without them the test would
  // pass even if the port repeated itself.
  for (int i = 0; i < 5; ++i) dispatcher.WaitAndProcess(20);
  EXPECT_EQ(hungUp, std::vector<std::string>{path});
  port.Close();
}

TEST(QueueDispatcher, RunsPostedFunctionsInOrderOnTheCallingThread) {
  TQueueDispatcher dispatcher;
  std::vector<int> order;
  std::thread poster([&] {
    // The number is captured by value, so each function keeps its own. The poster thread only
    // queues them; the vector is first touched after join, by the thread that calls
    // WaitAndProcess.
    for (int i = 0; i < 3; ++i) dispatcher.Post([&order, i] { order.push_back(i); });
  });
  poster.join();
  EXPECT_EQ(dispatcher.PendingCount(), 3);
  EXPECT_EQ(dispatcher.WaitAndProcess(0), 3);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(dispatcher.ProcessPending(), 0);
}

}  // namespace

}  // namespace serial_port_test
