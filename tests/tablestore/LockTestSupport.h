// Helpers of the lock tests: a one-way signal between processes, a started
// child process waited for with or without a bound, a forked child that runs
// a body and reports through its exit code, and the directory listing a
// database gives its lock file.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tablestore/base/OSWrappers.h"
#include "tablestore/locks/LockFile.h"

// A pipe: Send writes one byte, Wait blocks for one (false when every
// sending end is closed without a byte). Closing the sending end wakes every
// waiter at once, which makes the pipe a start barrier. Neither end passes
// into a program a process starts, unless handed over by name: a stray copy
// of the sending end in another program would keep the receiver from ever
// learning that the sender is gone.
class TProcessSignal {
public:
  TProcessSignal() {
    if (pipe2(FFds, O_CLOEXEC) != 0) FFds[0] = FFds[1] = -1;
  }
  ~TProcessSignal() {
    CloseSender();
    if (FFds[0] >= 0) close(FFds[0]);
  }
  TProcessSignal(const TProcessSignal&) = delete;
  TProcessSignal& operator=(const TProcessSignal&) = delete;

  void Send() {
    const char byte = '!';
    if (FFds[1] >= 0 && write(FFds[1], &byte, 1) != 1) CloseSender();
  }
  bool Wait() {
    char byte = 0;
    return FFds[0] >= 0 && read(FFds[0], &byte, 1) == 1;
  }
  enum class TWaitEnd { Sent, Closed, TimedOut };
  // As Wait, but bounded: tells a byte from every sending end closed
  // without one and from ALimit passing first.
  TWaitEnd WaitFor(std::chrono::milliseconds ALimit) {
    if (FFds[0] < 0) return TWaitEnd::Closed;
    const auto end = std::chrono::steady_clock::now() + ALimit;
    pollfd readable{FFds[0], POLLIN, 0};
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      const int ready = poll(&readable, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (ready > 0) return Wait() ? TWaitEnd::Sent : TWaitEnd::Closed;
      if (ready == 0) return TWaitEnd::TimedOut;
      if (errno != EINTR) return TWaitEnd::Closed;
    }
  }
  void CloseSender() {
    if (FFds[1] >= 0) close(FFds[1]);
    FFds[1] = -1;
  }
  // The ends to hand to a started program (-1 once closed or never made).
  int ReceivingEnd() const { return FFds[0]; }
  int SendingEnd() const { return FFds[1]; }

private:
  int FFds[2] = {-1, -1};
};

// A started child process: waited for by its id, with or without a bound,
// for its exit code.
class TStartedProcess {
public:
  // APid not above 0: the child could not be started.
  explicit TStartedProcess(pid_t APid = 0) : FPid(APid) {}
  ~TStartedProcess() { ExitCode(); }
  TStartedProcess(const TStartedProcess&) = delete;
  TStartedProcess& operator=(const TStartedProcess&) = delete;

  bool Started() const { return FPid > 0; }
  // Waits for the child's end: its exit code, -1 when it did not exit.
  int ExitCode() {
    if (FPid > 0) {
      int status = 0;
      FExitCode = waitpid(FPid, &status, 0) == FPid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      FPid = 0;
    }
    return FExitCode;
  }
  // As ExitCode, but a child still running after ALimit is killed (-1), so
  // that a hung child fails its test instead of hanging it.
  int ExitCodeWithin(std::chrono::milliseconds ALimit) {
    const auto end = std::chrono::steady_clock::now() + ALimit;
    while (FPid > 0) {
      int status = 0;
      const pid_t ended = waitpid(FPid, &status, WNOHANG);
      if (ended == FPid || (ended < 0 && errno != EINTR)) {
        FExitCode = ended == FPid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        FPid = 0;
      } else if (std::chrono::steady_clock::now() >= end) {
        kill(FPid, SIGKILL);
        ExitCode();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return FExitCode;
  }

protected:
  pid_t FPid = 0;

private:
  int FExitCode = -1;
};

// Runs Body in a forked child, which ends with Body's result as its exit
// code (90 when Body throws). The child uses an engine manager of its own,
// as another program would: the parent's open files are not its files.
// The child is a copy of the parent at the fork: when another thread of
// the parent held a lock then (the allocator's, the logger's), the child
// waits for it for ever, so only a parent with no other thread running may
// use it; TTableHolderProcess starts a program of its own instead.
class TChildProcess : public TStartedProcess {
public:
  template <class TBody>
  explicit TChildProcess(TBody&& Body) {
    FPid = fork();
    if (FPid != 0) return;
    int code = 90;
    try {
      TVersoEngineManager manager;
      code = Body();
    } catch (...) {
      code = 90;
    }
    _exit(code);
  }
};

// The tables of a directory as a database lists them: its data files.
inline TVersoListTableNamesEvent ListDataFiles(const std::string& Folder) {
  return [Folder](std::vector<std::string>& Names) {
    GetFileNamesByMask(Names, Folder + "*.dat", false);
  };
}
