/*
 * Checks the operating system wrappers on a POSIX system: error codes, locale numbers, process
 * facts and file access. A failing wrapper leaves its system error in a per-thread last error, and
 * OSErrorToEngineError turns that into an engine code, so a test has to read it before the next
 * wrapper call. The file tests work in a temporary folder of their own and look at the result
 * through separate helpers or direct system calls. Much of what they expect differs from plain
 * POSIX: names ignore case, renaming does not overwrite, and open files cannot be removed.
 */
#include "tablestore/base/OSWrappers.h"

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

#include "tests/support/TempFolder.h"

namespace o_s_wrappers_test {

namespace {

// Takes a copy and sorts it, since a folder is read in no defined order.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the stamp from local time, the same clock the DOS time is expected in. ASSERT needs a void
// function, and a failure leaves just this helper, not the calling test.
void SetModificationTime(const std::string& path, int year, int month, int day, int hour,
                         int minute, int second) {
  std::tm local{};
  // std::tm counts years from 1900 and months from 0.
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applied on that date.
  local.tm_isdst = -1;
  // utimes takes the access time first and the modification time second.
  const timeval times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

}  // namespace

TEST(OSWrappersTest, SystemErrorsMapToEngineCodes) {
  struct Case {
    int error;
    std::uint16_t code;
  };
  // Several system errors share one engine code. 11047 is also the answer for values the mapping
  // does not know, and for 0.
  const Case cases[] = {
      {ENOENT, 11010}, {ENOTDIR, 11010}, {EMFILE, 11012}, {ENFILE, 11012}, {EACCES, 11013},
      {EPERM, 11013},  {EEXIST, 11013},  {EAGAIN, 11013}, {EROFS, 11013},  {EBADF, 11014},
      {ENOMEM, 11016}, {EXDEV, 11025},   {EINVAL, 11047}, {1450, 11047},   {0, 11047},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EngineErrorFromOSError(c.error), c.code) << c.error;
    // Goes the second way, through the stored error. Reading it as an engine code must not clear
    // it, or the last check in the loop would fail.
    SetLastSystemError(c.error);
    EXPECT_EQ(OSErrorToEngineError(), c.code) << c.error;
    EXPECT_EQ(GetLastOSErrorCode(), c.error);
  }
}

TEST(OSWrappersTest, TheLastErrorBelongsToTheCallingThread) {
  SetLastSystemError(ENOENT);
  // Differs from the expected 0, so a thread that never wrote it would be noticed.
  std::int32_t seenInThread = -1;
  std::thread other([&] {
    seenInThread = GetLastSystemError();
    SetLastSystemError(EXDEV);
  });
  // The join must come before the checks: it makes the thread's write visible and keeps the
  // captured local alive long enough.
  other.join();
  EXPECT_EQ(seenInThread, 0);
  EXPECT_EQ(GetLastSystemError(), ENOENT);
}

TEST(OSWrappersTest, LocaleIdsPackAndUnpack) {
  // The sublanguage sits above the low ten bits: 1 << 10 is 0x0400, plus 7 gives 0x0407.
  // Backwards, 0x0C07 splits into 3 and 7.
  EXPECT_EQ(MakeLangID(0x07, 0x01), 0x0407);
  // The sort number goes into the upper 16 bits.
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
  // The closing slash lets callers append a file name directly.
  EXPECT_EQ(temp.back(), '/');
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(GetCurrentDirectoryStr(), cwd);
  // The name depends on the machine, so the test checks just its upper limit.
  EXPECT_LE(GetComputerNameStr().size(), 15u);
  EXPECT_FALSE(SysErrorText(ENOENT).empty());
}

class OSFilesTest : public ::testing::Test {
protected:
  // The folder itself, named the way a file would be.
  std::string FolderName() const { return Folder.Path().substr(0, Folder.Path().size() - 1); }

  // googletest builds a new fixture object for each test, so every test starts with its own
  // TTempFolder.
  TTempFolder Folder;
};

TEST_F(OSFilesTest, FileIsReadOnlyAndMissingFiles) {
  // The answer has three values: -1 for a failed lookup, 0 for writable, 1 for read-only. Treating
  // it as a boolean would take a missing file for a read-only one.
  EXPECT_EQ(FileIsReadOnlyAnsi(Folder.File("missing.dat")), -1);
  EXPECT_EQ(GetLastSystemError(), 2);
  EXPECT_EQ(OSErrorToEngineError(), 11010);

  WriteTestFile(Folder.File("table.dat"), "x");
  EXPECT_EQ(FileIsReadOnlyAnsi(Folder.File("table.dat")), 0);
  chmod(Folder.File("table.dat").c_str(), 0444);
  EXPECT_EQ(FileIsReadOnlyAnsi(Folder.File("table.dat")), 1);
}

TEST_F(OSFilesTest, ExistenceAndDosTime) {
  WriteTestFile(Folder.File("table.dat"), "x");
  EXPECT_TRUE(FileExistsAnsi(Folder.File("table.dat")));
  // A folder is not a file here, although its name exists on disk.
  EXPECT_FALSE(FileExistsAnsi(FolderName()));
  EXPECT_EQ(FileAgeDos(FolderName()), -1);
  EXPECT_FALSE(FileExistsAnsi(Folder.File("missing.dat")));

  SetModificationTime(Folder.File("table.dat"), 2021, 3, 4, 5, 6, 8);
  // DOS packing: year since 1980 from bit 25, month from 21, day from 16, hour from 11, minute
  // from 5, and below that the seconds in steps of two. 2021 becomes 41 and 8 seconds become 4;
  // the even number avoids any rounding.
  const std::int32_t expected = ((2021 - 1980) << 25) | (3 << 21) | (4 << 16) | (5 << 11) |
                                (6 << 5) | (8 / 2);
  EXPECT_EQ(FileAgeDos(Folder.File("table.dat")), expected);
}

// A file whose time stamp lies before 1980 has no DOS time, but it exists:
// judging existence by the time stamp would let the engine create the table
// afresh over it.
TEST_F(OSFilesTest, AFileDatedBefore1980StillExists) {
  WriteTestFile(Folder.File("old.dat"), "data");
  // The year field counts up from 1980 and has no room for 1975.
  SetModificationTime(Folder.File("old.dat"), 1975, 6, 1, 12, 0, 0);
  EXPECT_EQ(FileAgeDos(Folder.File("old.dat")), -1);
  EXPECT_TRUE(FileExistsAnsi(Folder.File("old.dat")));
}

TEST_F(OSFilesTest, WriteSeekReadTruncateFlush) {
  const TVersoFileHandle h = FileCreateHandle(Folder.File("data.dat"), false, false);
  ASSERT_NE(h, InvalidFileHandle);
  std::string content(100, '\0');
  // Each byte holds its own offset, so a read from the wrong place shows in the content.
  for (int i = 0; i < 100; ++i) content[i] = static_cast<char>(i);
  EXPECT_EQ(FileWriteBuffer(h, content.data(), 100), 100);
  // The second argument is the origin: 0 is the start, 1 the current position, 2 the end.
  EXPECT_EQ(FileSeek64(h, 0, 10), 10);
  char buffer[200];
  EXPECT_EQ(FileReadBuffer(h, buffer, 20), 20);
  EXPECT_EQ(std::string(buffer, 20), content.substr(10, 20));
  // The read of 20 bytes from 10 left the pointer at 30, and 60 more make 90. Ten of the 100 bytes
  // remain for the next read, and after them a read answers 0, which is not an error.
  EXPECT_EQ(FileSeek64(h, 1, 60), 90);
  EXPECT_EQ(FileReadBuffer(h, buffer, 50), 10);  // short at the end
  EXPECT_EQ(FileReadBuffer(h, buffer, 50), 0);
  EXPECT_EQ(FileSeek64(h, 2, 0), 100);
  // 100 - 150 would lie before the start of the file. The next line fails because there is no
  // origin 7.
  EXPECT_EQ(FileSeek64(h, 2, -150), -1);
  EXPECT_EQ(FileSeek64(h, 7, 0), -1);
  EXPECT_EQ(OSErrorToEngineError(), 11047);
  // Larger than 32 bits can hold. Moving past the end does not enlarge the file.
  EXPECT_EQ(FileSeek64(h, 0, 5000000000LL), 5000000000LL);  // 64-bit positions
  // FileTruncate cuts at the current pointer, so this seek decides the new length.
  EXPECT_EQ(FileSeek64(h, 0, 50), 50);
  EXPECT_TRUE(FileTruncate(h));
  EXPECT_TRUE(FileFlushBuffers(h));
  EXPECT_EQ(FileSeek64(h, 2, 0), 50);
  EXPECT_TRUE(FileCloseHandle(h));
  EXPECT_EQ(ReadTestFile(Folder.File("data.dat")), content.substr(0, 50));
}

TEST_F(OSFilesTest, PositionedTransfersLeaveTheFilePointerAlone) {
  const TVersoFileHandle h = FileCreateHandle(Folder.File("data.dat"), false, false);
  ASSERT_NE(h, InvalidFileHandle);
  // Six bytes at offset 4 make a file of ten bytes.
  EXPECT_EQ(FileWriteBufferAt(h, "abcdef", 6, 4), 6);  // the gap before reads as zeros
  // Moving by 0 from the current position reads the pointer without changing it.
  EXPECT_EQ(FileSeek64(h, 1, 0), 0);
  char buffer[16] = {};
  EXPECT_EQ(FileReadBufferAt(h, buffer, 16, 2), 8);  // short at the end
  // The explicit length is needed because the text starts with zeros, where a plain literal would
  // end.
  EXPECT_EQ(std::string(buffer, 8), std::string("\0\0abcdef", 8));
  // Offset 10 is exactly the end, which gives 0 bytes; a negative offset is an error and gives -1.
  EXPECT_EQ(FileReadBufferAt(h, buffer, 4, 10), 0);
  EXPECT_EQ(FileReadBufferAt(h, buffer, 4, -1), -1);
  EXPECT_EQ(FileWriteBufferAt(h, nullptr, 1, 0), -1);
  // Keeps the four zeros of the gap and "abc".
  EXPECT_TRUE(FileTruncateAt(h, 7));
  EXPECT_FALSE(FileTruncateAt(h, -1));
  EXPECT_EQ(FileSeek64(h, 1, 0), 0);
  EXPECT_TRUE(FileCloseHandle(h));
  EXPECT_EQ(ReadTestFile(Folder.File("data.dat")), std::string("\0\0\0\0abc", 7));
}

TEST_F(OSFilesTest, WritingThroughAReadOnlyHandleIsAccessDenied) {
  WriteTestFile(Folder.File("data.dat"), "abc");
  // The first flag asks for reading only.
  const TVersoFileHandle h = FileOpenHandle(Folder.File("data.dat"), true, false, false, false);
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_EQ(FileWriteBuffer(h, "x", 1), -1);
  // POSIX reports EBADF for a write to a descriptor opened for reading, and the table above turns
  // that into 11014. Here 11013 is expected, so this case must stay distinct from a handle that is
  // not open.
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_FALSE(FileTruncate(h));
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_TRUE(FileCloseHandle(h));
  EXPECT_EQ(ReadTestFile(Folder.File("data.dat")), "abc");
}

TEST_F(OSFilesTest, AWriteProtectedFileOpensForReadingOnly) {
  WriteTestFile(Folder.File("locked.dat"), "keep");
  chmod(Folder.File("locked.dat").c_str(), 0444);
  EXPECT_EQ(FileOpenHandle(Folder.File("locked.dat"), false, false, false, false), InvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  // Creating normally empties an existing file. The refusal must come before that, which the
  // content check below confirms.
  EXPECT_EQ(FileCreateHandle(Folder.File("locked.dat"), false, false), InvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_EQ(ReadTestFile(Folder.File("locked.dat")), "keep");
  const TVersoFileHandle h = FileOpenHandle(Folder.File("locked.dat"), true, false, false, false);
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_TRUE(FileCloseHandle(h));
}

TEST_F(OSFilesTest, FailedOpensAndClosesReportTheirCodes) {
  EXPECT_EQ(FileOpenHandle(Folder.File("missing.dat"), false, false, false, false), InvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineError(), 11010);
  // A missing folder on the way gives the same code as a missing file.
  EXPECT_EQ(FileOpenHandle(Folder.File("nofolder/x.dat"), false, false, false, false), InvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineError(), 11010);
  // POSIX lets a folder be opened for reading, so the wrapper has to turn it down itself.
  EXPECT_EQ(FileOpenHandle(FolderName(), true, false, false, false), InvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_EQ(FileCreateHandle(FolderName(), false, false), InvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  // A number that is not an open descriptor.
  EXPECT_FALSE(FileCloseHandle(12345));
  EXPECT_EQ(OSErrorToEngineError(), 11014);
  char byte = 0;
  EXPECT_EQ(FileReadBuffer(-1, &byte, 1), -1);
  EXPECT_EQ(OSErrorToEngineError(), 11014);
  EXPECT_EQ(FileWriteBuffer(InvalidFileHandle, "x", -1), -1);
}

TEST_F(OSFilesTest, NamesDifferingOnlyInCaseFindTheExistingFile) {
  WriteTestFile(Folder.File("PunchLog.DAT"), "rows");
  // Linux file systems usually tell case apart, so the wrappers have to look for the existing
  // spelling themselves.
  EXPECT_TRUE(FileExistsAnsi(Folder.File("punchlog.dat")));
  EXPECT_EQ(FileIsReadOnlyAnsi(Folder.File("PUNCHLOG.dat")), 0);
  const TVersoFileHandle h = FileOpenHandle(Folder.File("punchlog.dat"), true, false, false, false);
  ASSERT_NE(h, InvalidFileHandle);
  char buffer[10];
  EXPECT_EQ(FileReadBuffer(h, buffer, 10), 4);
  EXPECT_TRUE(FileCloseHandle(h));

  // Creating over a name that differs only in case truncates the existing
  // file instead of making a second one.
  const TVersoFileHandle c = FileCreateHandle(Folder.File("punchlog.dat"), false, false);
  ASSERT_NE(c, InvalidFileHandle);
  EXPECT_TRUE(FileCloseHandle(c));
  std::vector<std::string> names;
  GetFileNamesByMask(names, Folder.File("*.*"), true);
  // One name in its old spelling proves that no second file was made.
  EXPECT_EQ(names, std::vector<std::string>{"PunchLog.DAT"});
  EXPECT_EQ(ReadTestFile(Folder.File("PunchLog.DAT")), "");

  // A new file keeps the name given.
  const TVersoFileHandle n = FileCreateHandle(Folder.File("New.Dat"), false, false);
  ASSERT_NE(n, InvalidFileHandle);
  EXPECT_TRUE(FileCloseHandle(n));
  // Asks the system directly, because a wrapper would also accept another spelling.
  EXPECT_EQ(access(Folder.File("New.Dat").c_str(), F_OK), 0);
}

TEST_F(OSFilesTest, Windows1252NamesReachTheDiskAsUtf8) {
  const std::string name = "L\xE4ufer \x80.dat";  // "Läufer €.dat"
  const TVersoFileHandle h = FileCreateHandle(Folder.File(name), false, false);
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_TRUE(FileCloseHandle(h));
  // Checks the raw name on disk: \xE4 becomes the two bytes C3 A4, and \x80, the euro sign,
  // becomes E2 82 AC.
  EXPECT_EQ(access(Folder.File("L\xC3\xA4ufer \xE2\x82\xAC.dat").c_str(), F_OK), 0);
  // Ignoring case has to cover Ä and ä too, not just the ASCII letters.
  EXPECT_TRUE(FileExistsAnsi(Folder.File("L\xC4UFER \x80.DAT")));  // "LÄUFER €.DAT"
  std::vector<std::string> names;
  GetFileNamesByMask(names, Folder.File("*.dat"), false);
  // The names come back in Windows-1252, and false leaves off the extension.
  EXPECT_EQ(names, std::vector<std::string>{"L\xE4ufer \x80"});
}

TEST_F(OSFilesTest, FileNamesByMask) {
  // Covers mixed case, a leading dot, no extension and two dots. The hidden file must not appear
  // in any result below.
  for (const char* name : {"PunchLog.DAT", "other.dat", "x.idx", ".hidden.dat", "noext", "a.b.dat"})
    WriteTestFile(Folder.File(name), "");
  // A folder whose name fits the mask, to show that just files are listed.
  mkdir(Folder.File("sub.dat").c_str(), 0755);
  WriteTestFile(Folder.File("\xFF\xFE.dat"), "");  // not UTF-8: no Windows-1252 name

  // The old entry must be gone after the call: the list is replaced, not extended.
  std::vector<std::string> names = {"stale"};
  GetFileNamesByMask(names, Folder.File("*.dat"), false);
  // Just the last extension is cut, so a.b.dat becomes a.b.
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"PunchLog", "a.b", "other"}));
  GetFileNamesByMask(names, Folder.File("*.DAT"), true);
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"PunchLog.DAT", "a.b.dat", "other.dat"}));
  // As on Windows, *.* also matches a name without a dot.
  GetFileNamesByMask(names, Folder.File("*.*"), true);
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"PunchLog.DAT", "a.b.dat", "noext",
                                                     "other.dat", "x.idx"}));
  GetFileNamesByMask(names, Folder.File("?THER.*"), true);
  EXPECT_EQ(names, std::vector<std::string>{"other.dat"});
  // A missing folder empties the list left by the call before.
  GetFileNamesByMask(names, Folder.File("missing/*.dat"), true);
  EXPECT_TRUE(names.empty());
}

TEST_F(OSFilesTest, DeleteAndRename) {
  EXPECT_FALSE(FileDeleteAnsi(Folder.File("missing.dat")));
  EXPECT_EQ(OSErrorToEngineError(), 11010);

  WriteTestFile(Folder.File("a.dat"), "A");
  WriteTestFile(Folder.File("b.dat"), "B");
  // POSIX rename would silently replace b.dat. The wrapper must refuse, and the content check
  // below shows that the target survived.
  EXPECT_FALSE(FileRenameAnsi(Folder.File("a.dat"), Folder.File("b.dat")));
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_FALSE(FileRenameAnsi(Folder.File("a.dat"), Folder.File("B.DAT")));  // exists under another case
  EXPECT_EQ(ReadTestFile(Folder.File("b.dat")), "B");

  // A search that ignores case finds the source itself as the target, so this rename must not be
  // refused as a clash.
  EXPECT_TRUE(FileRenameAnsi(Folder.File("a.dat"), Folder.File("A.DAT")));  // a change of case only
  EXPECT_EQ(ReadTestFile(Folder.File("A.DAT")), "A");
  EXPECT_TRUE(FileRenameAnsi(Folder.File("a.dat"), Folder.File("c.dat")));
  EXPECT_EQ(ReadTestFile(Folder.File("c.dat")), "A");
  EXPECT_FALSE(FileExistsAnsi(Folder.File("A.DAT")));

  mkdir(Folder.File("other").c_str(), 0755);
  // A rename may also move the file into another folder.
  EXPECT_TRUE(FileRenameAnsi(Folder.File("c.dat"), Folder.File("other/c.dat")));
  EXPECT_TRUE(FileDeleteAnsi(Folder.File("other/c.dat")));
  EXPECT_FALSE(FileExistsAnsi(Folder.File("other/c.dat")));
  // Deleting is for files; a folder is refused with the access code.
  EXPECT_FALSE(FileDeleteAnsi(Folder.File("other")));
  EXPECT_EQ(OSErrorToEngineError(), 11013);
}

TEST_F(OSFilesTest, AFileOpenAnywhereCannotBeDeletedOrRenamed) {
  WriteTestFile(Folder.File("t.dat"), "keep");
  const TVersoFileHandle h = FileOpenHandle(Folder.File("t.dat"), false, false, false, false);
  ASSERT_NE(h, InvalidFileHandle);
  // POSIX would allow both the delete and the rename while the file is open. The wrappers refuse
  // them, and the same calls succeed once the handle is closed.
  EXPECT_FALSE(FileDeleteAnsi(Folder.File("t.dat")));
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_FALSE(FileRenameAnsi(Folder.File("t.dat"), Folder.File("u.dat")));
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_TRUE(FileCloseHandle(h));
  EXPECT_TRUE(FileRenameAnsi(Folder.File("t.dat"), Folder.File("u.dat")));
  EXPECT_TRUE(FileDeleteAnsi(Folder.File("u.dat")));
}

}  // namespace o_s_wrappers_test
