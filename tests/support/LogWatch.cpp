/*
 * Collects log entries while a test runs and settles them against the test's declared errors when
 * it ends. One watch object is both a log observer and a test listener: the log feeds it entries,
 * and the framework's start and end events bound the collection. Tests reach it through the free
 * functions at the bottom. A mutex guards both lists, so entries may come from other threads.
 */
#include "tests/support/LogWatch.h"

#include <gtest/gtest.h>

#include <mutex>

namespace logwatch {

namespace {

// Each field is searched alone, so a text spanning the ": " that Describe puts between them finds
// nothing.
bool Holds(const TLogEntry& AEntry, const std::string& AText) {
  return AEntry.Where.find(AText) != std::string::npos || AEntry.What.find(AText) != std::string::npos ||
         AEntry.Cause.find(AText) != std::string::npos;
}

std::string Describe(const TLogEntry& AEntry) {
  std::string text = AEntry.Where + ": " + AEntry.What;
  if (!AEntry.Cause.empty()) text += ": " + AEntry.Cause;
  return text;
}

class TWatch : public testing::EmptyTestEventListener, public TLogObserver {
public:
  // The framework deletes its listeners at the end; entries logged after
  // that go nowhere but the log.
  ~TWatch() override { SetLogObserver(nullptr); }

  void Logged(const TLogEntry& AEntry) override {
    std::lock_guard<std::mutex> hold(FLock);
    FEntries.push_back(AEntry);
  }

  void OnTestStart(const testing::TestInfo&) override {
    std::lock_guard<std::mutex> hold(FLock);
    // Discards what was logged since the last test ended, such as during suite set-up.
    FEntries.clear();
    FExpected.clear();
  }

  // Runs before the result printer's own end of the test, so a failure
  // found here shows under the test that caused it.
  void OnTestEnd(const testing::TestInfo&) override {
    std::vector<TLogEntry> entries;
    std::vector<std::string> expected;
    {
      // Swapping empties both lists and frees the lock before failures are reported.
      std::lock_guard<std::mutex> hold(FLock);
      entries.swap(FEntries);
      expected.swap(FExpected);
    }
    for (const TLogEntry& entry : entries) {
      if (entry.Level != TLogLevel::Error) continue;
      bool declared = false;
      // One text may cover several entries: expecting "disk" accepts both "disk full" and "disk
      // gone". Declaring it after the error also works, since matching waits for the end.
      for (const std::string& text : expected) declared = declared || Holds(entry, text);
      if (!declared) ADD_FAILURE() << "the test logged an error it did not expect: " << Describe(entry);
    }
    for (const std::string& text : expected) {
      bool seen = false;
      // A warning holding the text does not count.
      for (const TLogEntry& entry : entries) seen = seen || (entry.Level == TLogLevel::Error && Holds(entry, text));
      if (!seen) ADD_FAILURE() << "the test expected an error entry holding \"" << text << "\", and none was logged";
    }
  }

  void Expect(const std::string& AText) {
    std::lock_guard<std::mutex> hold(FLock);
    FExpected.push_back(AText);
  }

  std::vector<TLogEntry> Snapshot() {
    std::lock_guard<std::mutex> hold(FLock);
    // Returns a copy, so callers can iterate while logging goes on.
    return FEntries;
  }

private:
  std::mutex FLock;
  std::vector<TLogEntry> FEntries;
  std::vector<std::string> FExpected;
};

// Owned by the test framework's listener list once appended.
TWatch* const Watch = [] {
  auto* watch = new TWatch;
  testing::UnitTest::GetInstance()->listeners().Append(watch);
  SetLogObserver(watch);
  return watch;
}();

}  // namespace

void ExpectError(const std::string& AText) { Watch->Expect(AText); }

std::vector<TLogEntry> Entries() { return Watch->Snapshot(); }

bool Logged(TLogLevel ALevel, const std::string& AText) {
  for (const TLogEntry& entry : Entries())
    if (entry.Level == ALevel && Holds(entry, AText)) return true;
  return false;
}

}  // namespace logwatch
