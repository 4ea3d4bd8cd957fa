// Helpers of the lock tests: a one-way signal between processes, a forked
// child that runs a body and reports through its exit code, and the
// directory listing a database gives its lock file.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tablestore/base/OSWrappers.h"
#include "tablestore/locks/LockFile.h"

// A pipe: Send writes one byte, Wait blocks for one (false when every
// sending end is closed without a byte). Closing the sending end wakes every
// waiter at once, which makes the pipe a start barrier.
class TProcessSignal {
public:
  TProcessSignal() {
    if (pipe(FFds) != 0) FFds[0] = FFds[1] = -1;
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
  void CloseSender() {
    if (FFds[1] >= 0) close(FFds[1]);
    FFds[1] = -1;
  }

private:
  int FFds[2] = {-1, -1};
};

// Runs Body in a forked child, which ends with Body's result as its exit
// code (90 when Body throws). The child uses an engine manager of its own,
// as another program would: the parent's open files are not its files.
class TChildProcess {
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
  ~TChildProcess() { ExitCode(); }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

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

private:
  pid_t FPid = 0;
  int FExitCode = -1;
};

// The tables of a directory as a database lists them: its data files.
inline TVersoListTableNamesEvent ListDataFiles(const std::string& Folder) {
  return [Folder](std::vector<std::string>& Names) {
    GetFileNamesByMask(Names, Folder + "*.dat", false);
  };
}
