// The diagnostic log: entries with their place, text and the caught
// exception's cause, the file in UTF-8 with its size bound by rotation, a
// folder that cannot take the file, and the scope guards that clean up on
// the way out and log a clean-up that fails while an error is on its way.
#include "platform/rtl/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempFolder.h"

namespace diagnostic_log_test {

namespace {

// Closes the file again, so the next test's entries go nowhere on disk.
class DiagnosticLog : public ::testing::Test {
protected:
  ~DiagnosticLog() override { CloseDiagnosticLog(); }
  TTempFolder Folder;
};

TEST_F(DiagnosticLog, ACaughtExceptionNamesPlaceTextAndCause) {
  logwatch::ExpectError("Kopie der Log-Datei");
  try {
    throw EInOutError("Datentr\xe4ger voll", 28);
  } catch (...) {
    LogCaught(TLogLevel::Error, "CopyTableFile", "Kopie der Log-Datei");
  }
  const auto entries = logwatch::Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Where, "CopyTableFile");
  EXPECT_EQ(entries[0].Cause, "Datentr\xe4ger voll");
  EXPECT_EQ(CurrentExceptionText(), "");
}

TEST_F(DiagnosticLog, TheFileHoldsUtf8LinesAndStaysWithinItsBound) {
  logwatch::ExpectError("Z\xfcrich");
  OpenDiagnosticLog(Folder.Path() + "Logs/", 4096, 2);
  EXPECT_EQ(DiagnosticLogPath(), Folder.Path() + "Logs/" + DiagnosticLogName);
  LogError("Export", "Z\xfcrich nicht erreichbar");
  const std::string first = ReadTestFile(DiagnosticLogPath());
  EXPECT_NE(first.find("[error]"), std::string::npos) << first;
  EXPECT_NE(first.find("Export: Z\xc3\xbcrich nicht erreichbar"), std::string::npos) << first;

  for (int i = 0; i < 500; ++i) LogInfo("Fill", "line " + std::to_string(i) + std::string(40, '.'));
  // A warning is written through at once, with what came before it.
  LogWarning("Fill", "line 500");
  int files = 0;
  for (const auto& item : std::filesystem::directory_iterator(Folder.Path() + "Logs/")) {
    ++files;
    EXPECT_LE(item.file_size(), 4096u) << item.path();
  }
  EXPECT_EQ(files, 3);
  EXPECT_NE(ReadTestFile(DiagnosticLogPath()).find("line 500"), std::string::npos);
}

TEST_F(DiagnosticLog, AFolderThatCannotHoldTheFileIsAnErrorAndTheLogStays) {
  WriteTestFile(Folder.File("plain"), "not a folder");
  EXPECT_THROW(OpenDiagnosticLog(Folder.File("plain") + "/Logs/"), EInOutError);
  EXPECT_EQ(DiagnosticLogPath(), "");
}

TEST(ScopeGuards, FailRunsOnlyWhenLeftByAnException) {
  int undone = 0;
  {
    TScopeFail undo([&] { ++undone; });
  }
  EXPECT_EQ(undone, 0);
  EXPECT_THROW(
      {
        TScopeFail undo([&] { ++undone; });
        throw std::runtime_error("step failed");
      },
      std::runtime_error);
  EXPECT_EQ(undone, 1);
  EXPECT_THROW(
      {
        TScopeFail undo([&] { ++undone; });
        undo.Release();
        throw std::runtime_error("step failed");
      },
      std::runtime_error);
  EXPECT_EQ(undone, 1);
}

TEST(ScopeGuards, ACleanupThatFailsOnTheWayOutIsLoggedAndTheFirstErrorGoesOn) {
  logwatch::ExpectError("unlock refused");
  try {
    TScopeFail undo([] { throw std::runtime_error("unlock refused"); }, "WriteRecord");
    throw std::runtime_error("write failed");
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "write failed");
  }
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Error, "WriteRecord"));
}

TEST(ScopeGuards, ExitRunsAlwaysAndItsOwnFailureReachesTheCaller) {
  int closed = 0;
  {
    TScopeExit close([&] { ++closed; });
  }
  EXPECT_EQ(closed, 1);
  EXPECT_THROW({ TScopeExit close([] { throw std::runtime_error("close failed"); }); }, std::runtime_error);
}

}  // namespace

}  // namespace diagnostic_log_test
