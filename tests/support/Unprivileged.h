// Runs a check as the unprivileged user "nobody", so that permission bits
// count: the tests run as root, and root may read and write anywhere.
//
// The check runs in this process, with the whole process (every thread)
// lowered to nobody's ids for its length and raised again afterwards. A
// forked copy of a test program that has threads (Qt's, a test receiver's,
// the sanitizers') may inherit a lock some thread held at the fork and wait
// on it for ever; a check in the process itself cannot.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Lowers every thread of the process to "nobody" (real and effective user
// and group, no supplementary groups) while it lives. Root stays the saved
// id, which is what lets the destructor take the rights back.
class TUnprivilegedScope {
public:
  TUnprivilegedScope() {
    const int count = ::getgroups(0, nullptr);
    if (count < 0) return;
    FGroups.resize(static_cast<std::size_t>(count));
    if (::getgroups(count, FGroups.data()) != count) return;
    if (::setgroups(0, nullptr) != 0) return;
    if (::setresgid(kNobody, kNobody, 0) != 0) {
      RestoreGroups();
      return;
    }
    if (::setresuid(kNobody, kNobody, 0) != 0) {
      RestoreGroupIds();
      return;
    }
    FDropped = true;
  }
  ~TUnprivilegedScope() {
    if (!FDropped) return;
    // Failing to become root again would run every later test as nobody:
    // end the test program loudly rather than let it go on so.
    if (::setresuid(0, 0, 0) != 0) std::terminate();
    RestoreGroupIds();
  }
  TUnprivilegedScope(const TUnprivilegedScope&) = delete;
  TUnprivilegedScope& operator=(const TUnprivilegedScope&) = delete;

  bool Dropped() const { return FDropped; }

private:
  static constexpr uid_t kNobody = 65534;

  void RestoreGroupIds() {
    if (::setresgid(0, 0, 0) != 0) std::terminate();
    RestoreGroups();
  }
  void RestoreGroups() {
    if (::setgroups(FGroups.size(), FGroups.data()) != 0) std::terminate();
  }

  std::vector<gid_t> FGroups;
  bool FDropped = false;
};

// 1 when the check held, 0 when not, 2 when the rights cannot be dropped
// here, 3 when the check raised. Not as root, the check runs as it is.
inline int AsUnprivileged(const std::function<bool()>& ACheck) {
  if (::geteuid() != 0) return ACheck() ? 1 : 0;
  const TUnprivilegedScope nobody;
  if (!nobody.Dropped()) return 2;
  try {
    return ACheck() ? 1 : 0;
  } catch (...) {
    // A check that raised did not hold; 3 tells it from a plain "no".
    return 3;
  }
}

// Expects the check to give `expected` as the unprivileged user; skips the
// test, saying why, where the rights cannot be dropped.
#define EXPECT_UNPRIVILEGED(expected, check)                        \
  do {                                                              \
    const int result = AsUnprivileged(check);                       \
    if (result == 2) GTEST_SKIP() << "cannot drop privileges here"; \
    EXPECT_EQ(result, (expected) ? 1 : 0);                          \
  } while (0)

// Runs AAct as "nobody" and hands back the text it returned; an exception
// it raised comes back as text, so the test compares it like any outcome.
// Nothing when the rights cannot be dropped here. Not as root, AAct runs as
// it is.
inline std::optional<std::string> TextAsUnprivileged(const std::function<std::string()>& AAct) {
  if (::geteuid() != 0) return AAct();
  const TUnprivilegedScope nobody;
  if (!nobody.Dropped()) return std::nullopt;
  try {
    return AAct();
  } catch (const std::exception& e) {
    return std::string("exception: ") + e.what();
  } catch (...) {
    return std::string("exception of an unknown kind");
  }
}
