#include "app/TermSignalCloser.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "platform/rtl/DiagnosticLog.h"

namespace {

constexpr int kClosingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe lives as long as the process: a handler running on another
// thread while a closer goes must never write into a closed (and perhaps
// reused) descriptor. The handler reads the write end through a lock-free
// atomic, which it may touch; nothing else.
std::atomic<int> SignalWriteEnd{-1};
int SignalReadEnd = -1;
static_assert(std::atomic<int>::is_always_lock_free);

// Only async-signal-safe calls: one write of the signal's number. The
// interrupted code's errno is kept.
void WriteSignalByte(int ASignal) {
  const int savedErrno = errno;
  const unsigned char number = static_cast<unsigned char>(ASignal);
  const int fd = SignalWriteEnd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    // A full pipe already holds a wake-up; nothing else could be done here.
    [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
  }
  errno = savedErrno;
}

bool OpenSignalPipe() {
  if (SignalReadEnd >= 0) return true;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  SignalReadEnd = ends[0];
  SignalWriteEnd.store(ends[1]);
  return true;
}

void SetHandler(int ASignal, void (*AHandler)(int)) {
  struct sigaction action{};
  action.sa_handler = AHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(ASignal, &action, nullptr) != 0)
    LogWarning("TTermSignalCloser", "Signal " + std::to_string(ASignal) + " nicht abgefangen: " + std::strerror(errno));
}

}  // namespace

TTermSignalCloser::TTermSignalCloser(QWidget* MainWindow) : FMainWindow(MainWindow) {
  // The system's end of session asks the program to keep its data, which
  // the window's close does; a quit by any other way would end the event
  // loop with the window still open and its close never run.
  connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { CloseForQuit("Sitzung endet"); });
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { CloseForQuit("Programm wird beendet"); });
  if (!OpenSignalPipe()) {
    // The program runs on; a termination signal then ends it without its close.
    LogWarning("TTermSignalCloser", std::string("Signal-Pipe nicht angelegt: ") + std::strerror(errno));
    return;
  }
  FNotifier = new QSocketNotifier(SignalReadEnd, QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TTermSignalCloser::OnSignalled);
  for (int signalNumber : kClosingSignals) SetHandler(signalNumber, WriteSignalByte);
}

TTermSignalCloser::~TTermSignalCloser() {
  if (!FNotifier) return;
  for (int signalNumber : kClosingSignals) SetHandler(signalNumber, SIG_DFL);
}

void TTermSignalCloser::OnSignalled() {
  unsigned char numbers[16];
  ssize_t count = 0;
  while ((count = ::read(SignalReadEnd, numbers, sizeof numbers)) > 0)
    for (ssize_t i = 0; i < count; ++i)
      LogInfo("TTermSignalCloser", "Signal " + std::to_string(numbers[i]) + " erhalten: das Fenster wird geschlossen");
  if (!FCloser) {
    FCloser = new QTimer(this);
    connect(FCloser, &QTimer::timeout, this, &TTermSignalCloser::CloseWindows);
    FCloser->start(100);
  }
  CloseWindows();
}

// A window already closed has run its close; it runs once.
void TTermSignalCloser::CloseForQuit(const char* AWhy) {
  if (!FMainWindow || !FMainWindow->isVisible()) return;
  LogInfo("TTermSignalCloser", std::string(AWhy) + ": das Fenster wird geschlossen");
  FMainWindow->close();
}

// A box runs its own event loop inside the operation that opened it, and
// that operation goes on with the window's tables once the box is closed.
// So the window closes only from its own loop, after the operation ended;
// the timer comes back for it. While the window is being made, the timer
// closes every box its start-up shows, until the window runs its loop.
void TTermSignalCloser::CloseWindows() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != FMainWindow && window->isVisible()) window->close();
  if (!FMainWindow || QThread::currentThread()->loopLevel() > 1) return;
  if (FMainWindow->isVisible()) FMainWindow->close();
  if (!FMainWindow->isVisible()) QCoreApplication::quit();
}
