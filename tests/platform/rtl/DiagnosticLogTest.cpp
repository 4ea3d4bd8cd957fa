// The diagnostic log: entries with their place, text and the caught
// exception's cause, the file in UTF-8 with its size bound by rotation, a
// folder that cannot take the file, two programs writing one folder's log,
// and the scope guards that clean up on the way out and log a clean-up that
// fails while an error is on its way.
#include "platform/rtl/DiagnosticLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Two programs writing one folder's log. Each writer runs in a child
// process of its own, as a second program would, and only logs; the parent
// judges the files once both have ended.

// Runs Work in a child process that ends when Work returns.
pid_t InChild(const std::function<void()>& Work) {
  const pid_t child = ::fork();
  if (child == 0) {
    Work();
    ::_exit(0);
  }
  return child;
}

void ExpectEndedWell(pid_t Child) {
  ASSERT_GT(Child, 0) << std::strerror(errno);
  int status = 0;
  ASSERT_EQ(::waitpid(Child, &status, 0), Child) << std::strerror(errno);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

std::string WriterLine(char Writer, int Number) {
  char text[16];
  std::snprintf(text, sizeof text, "%c %04d", Writer, Number);
  return text;
}

// The entries of the log folder's files from the oldest to the newest, as
// the names say they follow each other; each file within MaxBytes and the
// backups numbered without a gap.
std::vector<std::string> WriterEntriesInOrder(const std::string& Folder, std::size_t MaxBytes) {
  std::size_t backups = 0;
  while (std::filesystem::exists(Folder + "Stelvar." + std::to_string(backups + 1) + ".log")) ++backups;
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(Folder)) ++files;
  EXPECT_EQ(files, backups + 1) << "a backup is missing between others";
  std::vector<std::string> entries;
  for (std::size_t n = backups + 1; n > 0; --n) {
    const std::string path = n == 1 ? Folder + DiagnosticLogName : Folder + "Stelvar." + std::to_string(n - 1) + ".log";
    const std::string text = ReadTestFile(path);
    EXPECT_LE(text.size(), MaxBytes) << path;
    const auto lines = Lines(text);
    ExpectWholeEntries(lines);
    for (const std::string& line : lines) {
      const std::size_t at = line.find("Writer: ");
      EXPECT_NE(at, std::string::npos) << line;
      if (at != std::string::npos) entries.push_back(line.substr(at + 8));
    }
  }
  return entries;
}

// Each writer's entries once each and in the order it wrote them.
void ExpectEachWriterWhole(const std::vector<std::string>& Entries, int PerWriter) {
  for (const char writer : {'A', 'B'}) {
    std::vector<std::string> own;
    for (const std::string& entry : Entries)
      if (entry[0] == writer) own.push_back(entry);
    std::vector<std::string> written;
    for (int i = 0; i < PerWriter; ++i) written.push_back(WriterLine(writer, i));
    EXPECT_EQ(own, written) << "writer " << writer;
  }
}

// A pipe whose byte hands the turn to the writer that reads it. Only the
// other writer holds the end that writes into a writer's pipe, so a writer
// that dies ends the other's wait instead of leaving it waiting for ever;
// both hold every reading end, so the last turn handed to a writer that has
// ended already is not refused.
struct TTurn {
  int Ends[2] = {-1, -1};
  TTurn() { EXPECT_EQ(::pipe(Ends), 0) << std::strerror(errno); }
  ~TTurn() {
    Close(0);
    Close(1);
  }
  void Close(int End) {
    if (Ends[End] >= 0) ::close(Ends[End]);
    Ends[End] = -1;
  }
  void Wait() const {
    char byte = 0;
    while (::read(Ends[0], &byte, 1) < 0 && errno == EINTR) {
    }
  }
  void Give() const {
    const char byte = 1;
    while (::write(Ends[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }
};

struct TTwoWriters {
  const char* Name;
  bool InTurns;  // the writers take turns, so the whole order is known
};

TEST_F(DiagnosticLog, TwoProgramsWritingOneFolderFollowOneRotationAndKeepEveryLine) {
  constexpr std::size_t maxBytes = 4096;
  constexpr int perWriter = 300;
  for (const TTwoWriters& run : {TTwoWriters{"in turns", true}, TTwoWriters{"at once", false}}) {
    SCOPED_TRACE(run.Name);
    const std::string folder = Folder.Path() + run.Name + "/";
    TTurn turnA;
    TTurn turnB;
    const auto writer = [&](char Name, TTurn& Mine, TTurn& Next) {
      Mine.Close(1);
      OpenDiagnosticLog(folder, maxBytes, 100);
      for (int i = 0; i < perWriter; ++i) {
        if (run.InTurns) Mine.Wait();
        LogInfo("Writer", WriterLine(Name, i));
        if (run.InTurns) Next.Give();
      }
    };
    std::filesystem::create_directories(folder);
    turnA.Give();
    const pid_t a = InChild([&] { writer('A', turnA, turnB); });
    const pid_t b = InChild([&] { writer('B', turnB, turnA); });
    for (TTurn* turn : {&turnA, &turnB}) {
      turn->Close(0);
      turn->Close(1);
    }
    ExpectEndedWell(a);
    ExpectEndedWell(b);

    EXPECT_TRUE(std::filesystem::exists(folder + "Stelvar.5.log")) << "too few rotations to prove anything";
    const auto entries = WriterEntriesInOrder(folder, maxBytes);
    ExpectEachWriterWhole(entries, perWriter);
    if (!run.InTurns) continue;
    std::vector<std::string> inTurns;
    for (int i = 0; i < perWriter; ++i) {
      inTurns.push_back(WriterLine('A', i));
      inTurns.push_back(WriterLine('B', i));
    }
    EXPECT_EQ(entries, inTurns);
  }
}

TEST_F(DiagnosticLogOnSmallDisk, ALineCutOffInOneProgramTakesBackNoLineOfAnother) {
  const std::string folder = Folder.Path() + "Logs/";
  OpenDiagnosticLog(folder);
  LogInfo("Writer", WriterLine('A', 0));
  ExpectEndedWell(InChild([&] {
    OpenDiagnosticLog(folder);
    for (int i = 0; i < 5; ++i) LogInfo("Writer", WriterLine('B', i));
  }));
  gSpaceLeft = 20;
  testing::internal::CaptureStderr();
  LogInfo("Writer", WriterLine('A', 1));
  const std::string errorOutput = testing::internal::GetCapturedStderr();
  gSpaceLeft = -1;
  EXPECT_NE(errorOutput.find("Writer: A 0001"), std::string::npos) << errorOutput;

  const auto kept = Lines(ReadTestFile(DiagnosticLogPath()));
  ExpectWholeEntries(kept);
  std::vector<std::string> entries;
  for (const std::string& line : kept)
    if (const std::size_t at = line.find("Writer: "); at != std::string::npos) entries.push_back(line.substr(at + 8));
  EXPECT_EQ(entries, (std::vector<std::string>{"A 0000", "B 0000", "B 0001", "B 0002", "B 0003", "B 0004"}));
}

// A program that writes the log without taking its lock appends this line
// at the moment the disk runs full under the log's own write.
std::string gUnlockedWriterFile;

ssize_t WriteBesideAnUnlockedWriter(int Handle, const void* Data, std::size_t Size) {
  if (gSpaceLeft == 0 && !gUnlockedWriterFile.empty()) {
    const int other = ::open(gUnlockedWriterFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const std::string line = "B 0000 ohne Sperre\n";
    EXPECT_EQ(::write(other, line.data(), line.size()), static_cast<ssize_t>(line.size())) << std::strerror(errno);
    ::close(other);
    gUnlockedWriterFile.clear();
  }
  return WriteOnSmallDisk(Handle, Data, Size);
}

TEST_F(DiagnosticLogOnSmallDisk, ALineCutOffIsKeptWhenAWriterWithoutTheLockFollowedIt) {
  SetLogFileWrite(WriteBesideAnUnlockedWriter);
  OpenDiagnosticLog(Folder.Path() + "Logs/");
  LogInfo("Writer", WriterLine('A', 0));
  gUnlockedWriterFile = DiagnosticLogPath();
  gSpaceLeft = 20;
  testing::internal::CaptureStderr();
  LogInfo("Writer", WriterLine('A', 1));
  testing::internal::GetCapturedStderr();
  gSpaceLeft = -1;
  LogInfo("Writer", WriterLine('A', 2));

  const std::string text = ReadTestFile(DiagnosticLogPath());
  EXPECT_NE(text.find("B 0000 ohne Sperre\n"), std::string::npos) << text;
  const auto kept = Lines(text);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back().substr(0, 2), "20") << kept.back();
  EXPECT_NE(kept.back().find("Writer: A 0002"), std::string::npos) << kept.back();
}

// Whether the system's table of locks holds a lock on the file with this
// inode number, or with Waiting a request that waits for one.
bool LockListed(ino_t Inode, bool Waiting) {
  std::ifstream locks("/proc/locks");
  const std::string file = ":" + std::to_string(Inode) + " ";
  for (std::string line; std::getline(locks, line);)
    if ((line.find("->") != std::string::npos) == Waiting && line.find(file) != std::string::npos) return true;
  return false;
}

// The handle this process writes the log through.
int OpenLogHandle(const std::string& Path) {
  for (const auto& item : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(item.path(), unreadable) == Path) return std::stoi(item.path().filename());
  }
  return -1;
}

TEST_F(DiagnosticLog, AWriterWaitsWhileAnotherHoldsTheFileEvenAChildSharingItsHandle) {
  OpenDiagnosticLog(Folder.Path() + "Logs/");
  LogInfo("Writer", WriterLine('A', 0));
  const int handle = OpenLogHandle(DiagnosticLogPath());
  ASSERT_GE(handle, 0);
  struct stat file{};
  ASSERT_EQ(::fstat(handle, &file), 0);
  struct flock whole{};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(handle, F_OFD_SETLK, &whole), 0) << std::strerror(errno);
  if (!LockListed(file.st_ino, false)) {
    whole.l_type = F_UNLCK;
    EXPECT_EQ(::fcntl(handle, F_OFD_SETLK, &whole), 0) << std::strerror(errno);
    GTEST_SKIP() << "/proc/locks names the file by another number here, so a waiting lock cannot be seen";
  }

  // The child inherits the open log and writes at once, unless it waits for
  // the lock that this process holds.
  const pid_t child = InChild([] { LogInfo("Writer", WriterLine('B', 0)); });
  ASSERT_GT(child, 0);
  bool waited = false;
  int status = 0;
  while (!waited && ::waitpid(child, &status, WNOHANG) == 0) {
    waited = LockListed(file.st_ino, true);
    if (!waited) ::usleep(1000);
  }
  whole.l_type = F_UNLCK;
  EXPECT_EQ(::fcntl(handle, F_OFD_SETLK, &whole), 0) << std::strerror(errno);
  EXPECT_TRUE(waited) << "the child wrote while the file was locked";
  if (waited) ExpectEndedWell(child);
  EXPECT_NE(ReadTestFile(DiagnosticLogPath()).find("Writer: B 0000"), std::string::npos);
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
