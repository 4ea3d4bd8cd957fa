#include "datasets/base/OSWrappers.h"

#include "OSTestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <thread>

namespace {

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

void SetModificationTime(const std::string& path, int year, int month, int day, int hour,
                         int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  const timeval times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

}  // namespace

TEST(OSWrappersTest, SystemErrorsMapToEngineCodes) {
  struct Case {
    int error;
    std::uint16_t code;
  };
  const Case cases[] = {
      {ENOENT, 11010}, {ENOTDIR, 11010}, {EMFILE, 11012}, {ENFILE, 11012}, {EACCES, 11013},
      {EPERM, 11013},  {EEXIST, 11013},  {EAGAIN, 11013}, {EROFS, 11013},  {EBADF, 11014},
      {ENOMEM, 11016}, {EXDEV, 11025},   {EINVAL, 11047}, {1450, 11047},   {0, 11047},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EngineErrorFromOSError(c.error), c.code) << c.error;
    SetLastSystemError(c.error);
    EXPECT_EQ(OSErrorToEngineError(), c.code) << c.error;
    EXPECT_EQ(GetLastOSErrorCode(), c.error);
  }
}

TEST(OSWrappersTest, TheLastErrorBelongsToTheCallingThread) {
  SetLastSystemError(ENOENT);
  std::int32_t seenInThread = -1;
  std::thread other([&] {
    seenInThread = GetLastSystemError();
    SetLastSystemError(EXDEV);
  });
  other.join();
  EXPECT_EQ(seenInThread, 0);
  EXPECT_EQ(GetLastSystemError(), ENOENT);
}

TEST(OSWrappersTest, LocaleIdsPackAndUnpack) {
  EXPECT_EQ(MakeLangID(0x07, 0x01), 0x0407);
  EXPECT_EQ(MakeLCID(0x0407, 0x0001), 0x00010407u);
  EXPECT_EQ(PrimaryLangID(0x0C07), 0x07);
  EXPECT_EQ(SubLangID(0x0C07), 0x03);
  EXPECT_TRUE(IsLocaleInstalled(0x0407));
  EXPECT_TRUE(IsLocaleInstalled(0x0409));
  EXPECT_FALSE(IsLocaleInstalled(0x1234));
  EXPECT_FALSE(IsLocaleInstalled(0));
}

TEST(OSWrappersTest, ProcessFacts) {
  EXPECT_EQ(CurrentProcessID(), static_cast<std::uint32_t>(getpid()));
  std::uint32_t otherThread = 0;
  std::thread([&] { otherThread = CurrentThreadID(); }).join();
  EXPECT_NE(otherThread, CurrentThreadID());
  const std::string temp = GetTempDirectoryStr();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), '/');
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(GetCurrentDirectoryStr(), cwd);
  EXPECT_LE(GetComputerNameStr().size(), 15u);
  EXPECT_FALSE(SysErrorText(ENOENT).empty());
}

class OSFilesTest : public OSTestFolder {};

TEST_F(OSFilesTest, FileIsReadOnlyAndMissingFiles) {
  EXPECT_EQ(FileIsReadOnlyAnsi(Path("missing.dat")), -1);
  EXPECT_EQ(GetLastSystemError(), 2);
  EXPECT_EQ(OSErrorToEngineError(), 11010);

  WriteFile(Path("table.dat"), "x");
  EXPECT_EQ(FileIsReadOnlyAnsi(Path("table.dat")), 0);
  chmod(Path("table.dat").c_str(), 0444);
  EXPECT_EQ(FileIsReadOnlyAnsi(Path("table.dat")), 1);
}

TEST_F(OSFilesTest, ExistenceAndDosTime) {
  WriteFile(Path("table.dat"), "x");
  EXPECT_TRUE(FileExistsAnsi(Path("table.dat")));
  EXPECT_FALSE(FileExistsAnsi(Folder));
  EXPECT_EQ(FileAgeDos(Folder), -1);
  EXPECT_FALSE(FileExistsAnsi(Path("missing.dat")));

  SetModificationTime(Path("table.dat"), 2021, 3, 4, 5, 6, 8);
  const std::int32_t expected = ((2021 - 1980) << 25) | (3 << 21) | (4 << 16) | (5 << 11) |
                                (6 << 5) | (8 / 2);
  EXPECT_EQ(FileAgeDos(Path("table.dat")), expected);
}

// A file whose time stamp lies before 1980 has no DOS time, but it exists:
// judging existence by the time stamp would let the engine create the table
// afresh over it.
TEST_F(OSFilesTest, AFileDatedBefore1980StillExists) {
  WriteFile(Path("old.dat"), "data");
  SetModificationTime(Path("old.dat"), 1975, 6, 1, 12, 0, 0);
  EXPECT_EQ(FileAgeDos(Path("old.dat")), -1);
  EXPECT_TRUE(FileExistsAnsi(Path("old.dat")));
}

TEST_F(OSFilesTest, WriteSeekReadTruncateFlush) {
  const TVersoFileHandle h = FileCreateHandle(Path("data.dat"), false, false);
  ASSERT_NE(h, InvalidFileHandle);
  std::string content(100, '\0');
  for (int i = 0; i < 100; ++i) content[i] = static_cast<char>(i);
  EXPECT_EQ(FileWriteBuffer(h, content.data(), 100), 100);
  EXPECT_EQ(FileSeek64(h, 0, 10), 10);
  char buffer[200];
  EXPECT_EQ(FileReadBuffer(h, buffer, 20), 20);
  EXPECT_EQ(std::string(buffer, 20), content.substr(10, 20));
  EXPECT_EQ(FileSeek64(h, 1, 60), 90);
  EXPECT_EQ(FileReadBuffer(h, buffer, 50), 10);  // short at the end
  EXPECT_EQ(FileReadBuffer(h, buffer, 50), 0);
  EXPECT_EQ(FileSeek64(h, 2, 0), 100);
  EXPECT_EQ(FileSeek64(h, 2, -150), -1);
  EXPECT_EQ(FileSeek64(h, 7, 0), -1);
  EXPECT_EQ(OSErrorToEngineError(), 11047);
  EXPECT_EQ(FileSeek64(h, 0, 5000000000LL), 5000000000LL);  // 64-bit positions
  EXPECT_EQ(FileSeek64(h, 0, 50), 50);
  EXPECT_TRUE(FileTruncate(h));
  EXPECT_TRUE(FileFlushBuffers(h));
  EXPECT_EQ(FileSeek64(h, 2, 0), 50);
  EXPECT_TRUE(FileCloseHandle(h));
  EXPECT_EQ(ReadFile(Path("data.dat")), content.substr(0, 50));
}

TEST_F(OSFilesTest, PositionedTransfersLeaveTheFilePointerAlone) {
  const TVersoFileHandle h = FileCreateHandle(Path("data.dat"), false, false);
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_EQ(FileWriteBufferAt(h, "abcdef", 6, 4), 6);  // the gap before reads as zeros
  EXPECT_EQ(FileSeek64(h, 1, 0), 0);
  char buffer[16] = {};
  EXPECT_EQ(FileReadBufferAt(h, buffer, 16, 2), 8);  // short at the end
  EXPECT_EQ(std::string(buffer, 8), std::string("\0\0abcdef", 8));
  EXPECT_EQ(FileReadBufferAt(h, buffer, 4, 10), 0);
  EXPECT_EQ(FileReadBufferAt(h, buffer, 4, -1), -1);
  EXPECT_EQ(FileWriteBufferAt(h, nullptr, 1, 0), -1);
  EXPECT_TRUE(FileTruncateAt(h, 7));
  EXPECT_FALSE(FileTruncateAt(h, -1));
  EXPECT_EQ(FileSeek64(h, 1, 0), 0);
  EXPECT_TRUE(FileCloseHandle(h));
  EXPECT_EQ(ReadFile(Path("data.dat")), std::string("\0\0\0\0abc", 7));
}

TEST_F(OSFilesTest, WritingThroughAReadOnlyHandleIsAccessDenied) {
  WriteFile(Path("data.dat"), "abc");
  const TVersoFileHandle h = FileOpenHandle(Path("data.dat"), true, false, false, false);
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_EQ(FileWriteBuffer(h, "x", 1), -1);
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_FALSE(FileTruncate(h));
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_TRUE(FileCloseHandle(h));
  EXPECT_EQ(ReadFile(Path("data.dat")), "abc");
}

TEST_F(OSFilesTest, AWriteProtectedFileOpensForReadingOnly) {
  WriteFile(Path("locked.dat"), "keep");
  chmod(Path("locked.dat").c_str(), 0444);
  EXPECT_EQ(FileOpenHandle(Path("locked.dat"), false, false, false, false), InvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_EQ(FileCreateHandle(Path("locked.dat"), false, false), InvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_EQ(ReadFile(Path("locked.dat")), "keep");
  const TVersoFileHandle h = FileOpenHandle(Path("locked.dat"), true, false, false, false);
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_TRUE(FileCloseHandle(h));
}

TEST_F(OSFilesTest, FailedOpensAndClosesReportTheirCodes) {
  EXPECT_EQ(FileOpenHandle(Path("missing.dat"), false, false, false, false), InvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineError(), 11010);
  EXPECT_EQ(FileOpenHandle(Path("nofolder/x.dat"), false, false, false, false), InvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineError(), 11010);
  EXPECT_EQ(FileOpenHandle(Folder, true, false, false, false), InvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_EQ(FileCreateHandle(Folder, false, false), InvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_FALSE(FileCloseHandle(12345));
  EXPECT_EQ(OSErrorToEngineError(), 11014);
  char byte = 0;
  EXPECT_EQ(FileReadBuffer(-1, &byte, 1), -1);
  EXPECT_EQ(OSErrorToEngineError(), 11014);
  EXPECT_EQ(FileWriteBuffer(InvalidFileHandle, "x", -1), -1);
}

TEST_F(OSFilesTest, NamesDifferingOnlyInCaseFindTheExistingFile) {
  WriteFile(Path("PunchLog.DAT"), "rows");
  EXPECT_TRUE(FileExistsAnsi(Path("punchlog.dat")));
  EXPECT_EQ(FileIsReadOnlyAnsi(Path("PUNCHLOG.dat")), 0);
  const TVersoFileHandle h = FileOpenHandle(Path("punchlog.dat"), true, false, false, false);
  ASSERT_NE(h, InvalidFileHandle);
  char buffer[10];
  EXPECT_EQ(FileReadBuffer(h, buffer, 10), 4);
  EXPECT_TRUE(FileCloseHandle(h));

  // Creating over a name that differs only in case truncates the existing
  // file instead of making a second one.
  const TVersoFileHandle c = FileCreateHandle(Path("punchlog.dat"), false, false);
  ASSERT_NE(c, InvalidFileHandle);
  EXPECT_TRUE(FileCloseHandle(c));
  std::vector<std::string> names;
  GetFileNamesByMask(names, Path("*.*"), true);
  EXPECT_EQ(names, std::vector<std::string>{"PunchLog.DAT"});
  EXPECT_EQ(ReadFile(Path("PunchLog.DAT")), "");

  // A new file keeps the name given.
  const TVersoFileHandle n = FileCreateHandle(Path("New.Dat"), false, false);
  ASSERT_NE(n, InvalidFileHandle);
  EXPECT_TRUE(FileCloseHandle(n));
  EXPECT_EQ(access(Path("New.Dat").c_str(), F_OK), 0);
}

TEST_F(OSFilesTest, Windows1252NamesReachTheDiskAsUtf8) {
  const std::string name = "L\xE4ufer \x80.dat";  // "Läufer €.dat"
  const TVersoFileHandle h = FileCreateHandle(Path(name), false, false);
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_TRUE(FileCloseHandle(h));
  EXPECT_EQ(access(Path("L\xC3\xA4ufer \xE2\x82\xAC.dat").c_str(), F_OK), 0);
  EXPECT_TRUE(FileExistsAnsi(Path("L\xC4UFER \x80.DAT")));  // "LÄUFER €.DAT"
  std::vector<std::string> names;
  GetFileNamesByMask(names, Path("*.dat"), false);
  EXPECT_EQ(names, std::vector<std::string>{"L\xE4ufer \x80"});
}

TEST_F(OSFilesTest, FileNamesByMask) {
  for (const char* name : {"PunchLog.DAT", "other.dat", "x.idx", ".hidden.dat", "noext", "a.b.dat"})
    WriteFile(Path(name), "");
  mkdir(Path("sub.dat").c_str(), 0755);
  WriteFile(Path("\xFF\xFE.dat"), "");  // not UTF-8: no Windows-1252 name

  std::vector<std::string> names = {"stale"};
  GetFileNamesByMask(names, Path("*.dat"), false);
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"PunchLog", "a.b", "other"}));
  GetFileNamesByMask(names, Path("*.DAT"), true);
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"PunchLog.DAT", "a.b.dat", "other.dat"}));
  GetFileNamesByMask(names, Path("*.*"), true);
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"PunchLog.DAT", "a.b.dat", "noext",
                                                     "other.dat", "x.idx"}));
  GetFileNamesByMask(names, Path("?THER.*"), true);
  EXPECT_EQ(names, std::vector<std::string>{"other.dat"});
  GetFileNamesByMask(names, Path("missing/*.dat"), true);
  EXPECT_TRUE(names.empty());
}

TEST_F(OSFilesTest, DeleteAndRename) {
  EXPECT_FALSE(FileDeleteAnsi(Path("missing.dat")));
  EXPECT_EQ(OSErrorToEngineError(), 11010);

  WriteFile(Path("a.dat"), "A");
  WriteFile(Path("b.dat"), "B");
  EXPECT_FALSE(FileRenameAnsi(Path("a.dat"), Path("b.dat")));
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_FALSE(FileRenameAnsi(Path("a.dat"), Path("B.DAT")));  // exists under another case
  EXPECT_EQ(ReadFile(Path("b.dat")), "B");

  EXPECT_TRUE(FileRenameAnsi(Path("a.dat"), Path("A.DAT")));  // a change of case only
  EXPECT_EQ(ReadFile(Path("A.DAT")), "A");
  EXPECT_TRUE(FileRenameAnsi(Path("a.dat"), Path("c.dat")));
  EXPECT_EQ(ReadFile(Path("c.dat")), "A");
  EXPECT_FALSE(FileExistsAnsi(Path("A.DAT")));

  mkdir(Path("other").c_str(), 0755);
  EXPECT_TRUE(FileRenameAnsi(Path("c.dat"), Path("other/c.dat")));
  EXPECT_TRUE(FileDeleteAnsi(Path("other/c.dat")));
  EXPECT_FALSE(FileExistsAnsi(Path("other/c.dat")));
  EXPECT_FALSE(FileDeleteAnsi(Path("other")));
  EXPECT_EQ(OSErrorToEngineError(), 11013);
}

TEST_F(OSFilesTest, AFileOpenAnywhereCannotBeDeletedOrRenamed) {
  WriteFile(Path("t.dat"), "keep");
  const TVersoFileHandle h = FileOpenHandle(Path("t.dat"), false, false, false, false);
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_FALSE(FileDeleteAnsi(Path("t.dat")));
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_FALSE(FileRenameAnsi(Path("t.dat"), Path("u.dat")));
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_TRUE(FileCloseHandle(h));
  EXPECT_TRUE(FileRenameAnsi(Path("t.dat"), Path("u.dat")));
  EXPECT_TRUE(FileDeleteAnsi(Path("u.dat")));
}
