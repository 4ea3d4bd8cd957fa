// Runs a check as the unprivileged user "nobody" in a child process, so
// that permission bits count: the tests run as root, and root may read and
// write anywhere.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// 1 when the check held, 0 when not, 2 when the rights cannot be dropped
// here, 3 when the child did not end normally. Not as root, the check runs
// in this process.
inline int AsUnprivileged(const std::function<bool()>& ACheck) {
  if (::geteuid() != 0) return ACheck() ? 1 : 0;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(ACheck() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

// Expects the check to give `expected` as the unprivileged user; skips the
// test, saying why, where the rights cannot be dropped.
#define EXPECT_UNPRIVILEGED(expected, check)                        \
  do {                                                              \
    const int result = AsUnprivileged(check);                       \
    if (result == 2) GTEST_SKIP() << "cannot drop privileges here"; \
    EXPECT_EQ(result, (expected) ? 1 : 0);                          \
  } while (0)
