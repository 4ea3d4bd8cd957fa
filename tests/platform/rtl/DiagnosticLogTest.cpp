// The diagnostic log: entries with their place, text and the caught
// exception's cause, the file in UTF-8 with its size bound by rotation, a
// folder that cannot take the file, and the scope guards that clean up on
// the way out and log a clean-up that fails while an error is on its way.
#include "platform/rtl/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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

// A disk with this many bytes left: a write takes what fits, then fails as
// a full disk does.
ssize_t gSpaceLeft = -1;

ssize_t WriteOnSmallDisk(int Handle, const void* Data, std::size_t Size) {
  if (gSpaceLeft < 0) return ::write(Handle, Data, Size);
  if (gSpaceLeft == 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t wrote = ::write(Handle, Data, std::min<std::size_t>(Size, static_cast<std::size_t>(gSpaceLeft)));
  if (wrote > 0) gSpaceLeft -= wrote;
  return wrote;
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  std::istringstream stream(Text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Every line starts as the log writes an entry: date, time, level.
void ExpectWholeEntries(const std::vector<std::string>& Lines) {
  for (const std::string& line : Lines) EXPECT_EQ(line.substr(0, 2), "20") << line;
}

class DiagnosticLogOnSmallDisk : public DiagnosticLog {
protected:
  DiagnosticLogOnSmallDisk() { SetLogFileWrite(WriteOnSmallDisk); }
  ~DiagnosticLogOnSmallDisk() override {
    SetLogFileWrite(nullptr);
    gSpaceLeft = -1;
  }
};

TEST_F(DiagnosticLogOnSmallDisk, EntriesWhileTheDiskIsFullGoToTheErrorOutputAndTheFileCountsThem) {
  OpenDiagnosticLog(Folder.Path() + "Logs/");
  LogInfo("Stelvar", "Start");
  gSpaceLeft = 20;  // the next entry is cut off half-way
  testing::internal::CaptureStderr();
  LogInfo("Punch", "erste\nzweite\r\x01Zeile");
  LogWarning("Send", "Empfaenger weg");
  const std::string errorOutput = testing::internal::GetCapturedStderr();
  gSpaceLeft = -1;
  LogInfo("Stelvar", "Ende");

  const auto shown = Lines(errorOutput);
  ASSERT_EQ(shown.size(), 3u) << errorOutput;
  ExpectWholeEntries(shown);
  EXPECT_NE(shown[0].find("DiagnosticLog: Datei nicht beschreibbar: " + DiagnosticLogPath() +
                          ": No space left on device"),
            std::string::npos)
      << shown[0];
  EXPECT_NE(shown[1].find("[info]"), std::string::npos) << shown[1];
  EXPECT_NE(shown[1].find("Punch: erste\\nzweite\\r\\x01Zeile"), std::string::npos) << shown[1];
  EXPECT_NE(shown[2].find("[warning]"), std::string::npos) << shown[2];

  const auto kept = Lines(ReadTestFile(DiagnosticLogPath()));
  ASSERT_EQ(kept.size(), 3u) << ReadTestFile(DiagnosticLogPath());
  ExpectWholeEntries(kept);
  EXPECT_NE(kept[0].find("Stelvar: Start"), std::string::npos) << kept[0];
  EXPECT_NE(kept[1].find("DiagnosticLog: 2 Eintraege fehlen hier"), std::string::npos) << kept[1];
  EXPECT_NE(kept[1].find("No space left on device"), std::string::npos) << kept[1];
  EXPECT_NE(kept[2].find("Stelvar: Ende"), std::string::npos) << kept[2];
}

TEST_F(DiagnosticLog, ALogFileOnAFullDeviceFallsBackToTheErrorOutput) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not writable here";
  std::filesystem::create_directories(Folder.Path() + "Logs");
  std::filesystem::create_symlink("/dev/full", Folder.Path() + "Logs/" + DiagnosticLogName);
  OpenDiagnosticLog(Folder.Path() + "Logs/");
  testing::internal::CaptureStderr();
  LogInfo("Stelvar", "Start");
  const std::string errorOutput = testing::internal::GetCapturedStderr();
  EXPECT_NE(errorOutput.find("No space left on device"), std::string::npos) << errorOutput;
  EXPECT_NE(errorOutput.find("[info]"), std::string::npos) << errorOutput;
  EXPECT_NE(errorOutput.find("Stelvar: Start"), std::string::npos) << errorOutput;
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
