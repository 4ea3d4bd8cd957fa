// Another process that holds a table open, shared, until released: the
// tests of operations that need a table for themselves. The holder is a
// program of its own (tests/support/tools/table_holder.cpp), started fresh
// rather than forked: a fork of a test process with other threads running
// (a resolver, a flusher, a port reader) inherits the locks they held at
// that instant, and code in the copy could wait on one of them for ever.
// Every wait on the holder is bounded, and neither side keeps the other's
// sending end of a signal: a holder that ends without opening the table is
// noticed at once, a holder whose test process died ends instead of
// holding the table, and a holder that hangs is killed and reported.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "tests/tablestore/LockTestSupport.h"

#ifndef STELVAR_TABLE_HOLDER_EXE
#error "the test program needs stelvar_test_starts_table_holder in its CMakeLists.txt"
#endif

extern char** environ;

class TTableHolderProcess {
public:
  // Far more than opening one table takes on a loaded machine.
  static constexpr std::chrono::seconds Patience{60};

  TTableHolderProcess(const std::string& Folder, const std::string& TableName)
      : FHolder(StartHolder(Folder, TableName)) {
    FOpened.CloseSender();
  }
  // A failed check must not leave the holder waiting for ever.
  ~TTableHolderProcess() {
    FRelease.Send();
    FHolder.ExitCodeWithin(Patience);
  }
  TTableHolderProcess(const TTableHolderProcess&) = delete;
  TTableHolderProcess& operator=(const TTableHolderProcess&) = delete;

  // Success once the holder has the table open; otherwise why not.
  ::testing::AssertionResult Holding() {
    if (!FHolder.Started())
      return ::testing::AssertionFailure() << "the holder process could not be started: " << std::strerror(FStartError);
    const TProcessSignal::TWaitEnd opened = FOpened.WaitFor(Patience);
    if (opened == TProcessSignal::TWaitEnd::Sent) return ::testing::AssertionSuccess();
    if (opened == TProcessSignal::TWaitEnd::TimedOut) {
      const int code = FHolder.ExitCodeWithin(std::chrono::seconds(0));
      return ::testing::AssertionFailure() << "the holder process did not open the table within " << Patience.count()
                                           << " s and " << (code < 0 ? "was killed" : "ended unheard");
    }
    return ::testing::AssertionFailure() << "the holder process ended with code "
                                         << FHolder.ExitCodeWithin(Patience) << " before it held the table";
  }
  // Lets the holder close the table and end; its exit code, 0 when it held
  // the table to the end.
  int Release() {
    FRelease.Send();
    const int code = FHolder.ExitCodeWithin(Patience);
    if (code < 0) ADD_FAILURE() << "the holder process did not exit by itself within " << Patience.count()
                                  << " s of its release";
    return code;
  }

private:
  // The holder reads its release on standard input and says it holds the
  // table on standard output; the test keeps the other ends. The test also
  // keeps the release's receiving end, so a release sent to a holder that
  // has ended already is no write into a closed pipe.
  pid_t StartHolder(const std::string& Folder, const std::string& TableName) {
    posix_spawn_file_actions_t handOver;
    FStartError = posix_spawn_file_actions_init(&handOver);
    if (FStartError != 0) return 0;
    FStartError = posix_spawn_file_actions_adddup2(&handOver, FRelease.ReceivingEnd(), STDIN_FILENO);
    if (FStartError == 0)
      FStartError = posix_spawn_file_actions_adddup2(&handOver, FOpened.SendingEnd(), STDOUT_FILENO);
    std::string program = STELVAR_TABLE_HOLDER_EXE, folder = Folder, table = TableName;
    char* arguments[] = {program.data(), folder.data(), table.data(), nullptr};
    pid_t pid = 0;
    if (FStartError == 0) FStartError = posix_spawn(&pid, program.c_str(), &handOver, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&handOver);
    return FStartError == 0 ? pid : 0;
  }

  TProcessSignal FOpened;
  TProcessSignal FRelease;
  int FStartError = 0;
  TStartedProcess FHolder;
};
