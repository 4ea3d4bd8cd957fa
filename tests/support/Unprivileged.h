// Runs a check as the unprivileged user "nobody" in a child process, so
// that permission bits count: the tests run as root, and root may read and
// write anywhere.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <optional>
#include <string>

// 1 when the check held, 0 when not, 2 when the rights cannot be dropped
// here, 3 when the child did not end normally. Not as root, the check runs
// in this process.
inline int AsUnprivileged(const std::function<bool()>& ACheck) {
  if (::geteuid() != 0) return ACheck() ? 1 : 0;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    // As below: nothing may unwind into the test program's copy; a check
    // that throws ends the child with a status the caller takes as failed.
    int code = 3;
    try {
      code = ACheck() ? 1 : 0;
    } catch (...) {
      code = 3;
    }
    ::_exit(code);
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

// Runs AAct as "nobody" in a child process and hands back the text it
// returned; in this process when not run as root. Nothing when the rights
// cannot be dropped here. A child that did not end well adds its status to
// the text; one still running after ALimitSeconds is ended by the alarm, so
// that a hang fails the test instead of holding it.
inline std::optional<std::string> TextAsUnprivileged(const std::function<std::string()>& AAct,
                                                     unsigned ALimitSeconds = 0) {
  if (::geteuid() != 0) return AAct();
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    if (ALimitSeconds > 0) ::alarm(ALimitSeconds);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    // Nothing may unwind into the test program's copy: it would run the
    // rest of the tests, and their clean-up, a second time.
    std::string text;
    int code = 0;
    try {
      text = AAct();
    } catch (const std::exception& e) {
      text = std::string("exception: ") + e.what();
      code = 4;
    } catch (...) {
      text = "exception of an unknown kind";
      code = 4;
    }
    const bool written = ::write(pipeEnds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? code : 3);
  }
  ::close(pipeEnds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    text += "\n(the child ended with status " + std::to_string(status) + ")";
  return text;
}
