#include "app/TermSignalCloser.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int SignalPipe[2] = {-1, -1};

void WriteSignalByte(int) {
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(SignalPipe[1], &byte, 1);
}

void InstallHandler(int signalNumber) {
  struct sigaction action{};
  action.sa_handler = WriteSignalByte;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signalNumber, &action, nullptr);
}
} // namespace

TTermSignalCloser::TTermSignalCloser(QWidget* MainWindow) : QObject(MainWindow), FMainWindow(MainWindow) {
  if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  FNotifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TTermSignalCloser::OnSignalled);
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) InstallHandler(signalNumber);
}

TTermSignalCloser::~TTermSignalCloser() {
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) std::signal(signalNumber, SIG_DFL);
  if (SignalPipe[0] >= 0) {
    ::close(SignalPipe[0]);
    ::close(SignalPipe[1]);
    SignalPipe[0] = SignalPipe[1] = -1;
  }
}

void TTermSignalCloser::OnSignalled() {
  char buffer[16];
  while (::read(SignalPipe[0], buffer, sizeof buffer) > 0) {
  }
  if (!FCloser) {
    FCloser = new QTimer(this);
    connect(FCloser, &QTimer::timeout, this, &TTermSignalCloser::CloseWindows);
    FCloser->start(100);
  }
  CloseWindows();
}

void TTermSignalCloser::CloseWindows() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != FMainWindow && window->isVisible()) window->close();
  if (FMainWindow->isVisible()) FMainWindow->close();
  if (!FMainWindow->isVisible()) QCoreApplication::quit();
}
