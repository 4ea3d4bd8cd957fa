// Byte-range locks and share modes between handles of one process and
// between processes (forked children open their own handles).
#include "tablestore/base/OSWrappers.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <thread>

#include "tablestore/base/FileLockRegistry.h"
#include "tests/support/TempFolder.h"

namespace file_locks_test {

namespace {

// Highest byte that a signed 64-bit file offset can address. The range {Top, 1} is therefore the
// last one that can be locked, while {Top, 2} is refused.
constexpr std::uint64_t Top = 0x7FFFFFFFFFFFFFFFull;  // 2^63 - 1

// A child process that runs `body` and exits with its result; the parent
// can let it run to a rendezvous point and on again.
class Child {
public:
  // Both pipes are made before the fork so that parent and child inherit the same ends. If a pipe
  // or the fork fails, no child runs and FPid never becomes positive, so a test must check
  // Started() before it relies on the child.
  explicit Child(const std::function<int(Child&)>& body) {
    if (pipe(FToParent) != 0 || pipe(FToChild) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      int rc = 99;
      try {
        rc = body(*this);
      } catch (...) {
        // rc stays 99, a code no parent check accepts, so the test fails.
      }
      // The child leaves here and never returns into the test body. Returning would run the rest
      // of the test and the fixture's teardown in two processes, and _exit also skips the exit
      // handlers and stream flushes copied from the parent.
      _exit(rc);
    }
  }
  // A test that returns early through an ASSERT has not collected its child, so that is done here.
  // Wait sets FPid to 0, which keeps a child that was already collected from being waited for
  // again.
  ~Child() {
    if (FPid > 0) Wait();
    for (int fd : {FToParent[0], FToParent[1], FToChild[0], FToChild[1]})
      if (fd >= 0) close(fd);
  }
  bool Started() const { return FPid > 0; }

  // In the child: tell the parent it reached the rendezvous, then wait.
  void Rendezvous() {
    char c = 1;
    // One byte in each direction makes the meeting point. The codes 98 and 97 lie above what the
    // tests build from Expect bits (bits 0 to 4 give at most 31), so a broken pipe can be told
    // from a failed expectation.
    if (write(FToParent[1], &c, 1) != 1) _exit(98);
    if (read(FToChild[0], &c, 1) != 1) _exit(97);
  }
  // In the parent: wait until the child is at its rendezvous.
  bool AwaitRendezvous() {
    char c = 0;
    // Blocks until the child's byte arrives. From then on, whatever the child did before
    // Rendezvous() is in place, and it stays so until Release().
    return read(FToParent[0], &c, 1) == 1;
  }
  void Release() {
    char c = 1;
    if (write(FToChild[1], &c, 1) != 1) ADD_FAILURE() << "child gone";
  }
  // The child's exit code, -1 when it did not exit normally.
  int Wait() {
    // A second call returns the stored code instead of calling waitpid on a process that is
    // already collected. A child parked in Rendezvous() must be released first, because waitpid
    // blocks until it exits.
    if (FPid <= 0) return FExit;
    int status = 0;
    waitpid(FPid, &status, 0);
    FPid = 0;
    // An exit status carries only eight bits, so a child's result can use Expect bits 0 to 7. A
    // child killed by a signal gives -1, which can't be mistaken for success.
    FExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return FExit;
  }

private:
  // Positive while a child is running or not yet collected, -1 when none was started, and 0 after
  // Wait() as well as inside the child itself.
  pid_t FPid = -1;
  int FExit = -1;
  // Index 0 is the read end and index 1 the write end. -1 marks an end that was never opened,
  // which the destructor skips.
  int FToParent[2] = {-1, -1};
  int FToChild[2] = {-1, -1};
};

// Result bits a child reports back: one per expectation that failed.
int Expect(bool condition, int bit) { return condition ? 0 : (1 << bit); }

}  // namespace

// Gives each test its own folder with a four-byte file. Most ranges locked by the tests lie far
// behind its end, which is allowed because a lock covers offsets and not existing data.
class FileLocksTest : public ::testing::Test {
protected:
  void SetUp() override {
    File = Folder.File("table.dat");
    // The temporary stream is closed at the end of this statement, so no descriptor of the fixture
    // is left open when a test starts. The content matters too: a later test reads it back to show
    // that a refused create did not truncate the file.
    std::ofstream(File) << "data";
  }
  // The flags are in a different order from FileOpenHandle: exclusive comes first here, read-only
  // comes first there. Open(false, true) is thus a shared read-only open, and Open(true) an
  // exclusive one for reading and writing.
  TVersoFileHandle Open(bool exclusive = false, bool readOnly = false) {
    return FileOpenHandle(File, readOnly, exclusive, false, false);
  }
  TTempFolder Folder;
  std::string File;
};

TEST_F(FileLocksTest, TopBytesOfAnEmptyFileLockAndASecondHandleIsRefused) {
  const TVersoFileHandle a = FileCreateHandle(Folder.File("empty.dat"), false, false);
  ASSERT_NE(a, InvalidFileHandle);
  ASSERT_TRUE(FileCloseHandle(a));
  const TVersoFileHandle first = FileOpenHandle(Folder.File("empty.dat"), false, false, false, false);
  const TVersoFileHandle second = FileOpenHandle(Folder.File("empty.dat"), false, false, false, false);
  ASSERT_NE(first, InvalidFileHandle);
  ASSERT_NE(second, InvalidFileHandle);
  // Covers the bytes Top - 1 and Top. The second handle then asks for Top alone, so one shared
  // byte is enough for a refusal, even in a file of length zero.
  EXPECT_TRUE(FileLockRegion(first, LockOffset{Top - 1}, LockLength{2}));
  EXPECT_FALSE(FileLockRegion(second, LockOffset{Top}, LockLength{1}));
  // 11013 is the code expected for a conflict with another holder, for byte ranges as well as for
  // refused opens. A range that is invalid in itself gives 11047 instead.
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_TRUE(FileUnlockRegion(first, LockOffset{Top - 1}, LockLength{2}));
  EXPECT_TRUE(FileLockRegion(second, LockOffset{Top}, LockLength{1}));
  EXPECT_TRUE(FileCloseHandle(first));
  EXPECT_TRUE(FileCloseHandle(second));
}

// A handle counts as its own rival: overlapping requests are neither merged nor nested. With 1000
// to 1009 held, 1009 + 5 shares byte 1009 and 990 + 11 reaches byte 1000, so both fail, while 1010
// + 5 and 990 + 10 only touch the range and succeed.
TEST_F(FileLocksTest, AHandleCannotLockARangeTwice) {
  const TVersoFileHandle h = Open();
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_TRUE(FileLockRegion(h, LockOffset{1000}, LockLength{10}));
  EXPECT_FALSE(FileLockRegion(h, LockOffset{1000}, LockLength{10}));
  EXPECT_FALSE(FileLockRegion(h, LockOffset{1009}, LockLength{5}));
  EXPECT_FALSE(FileLockRegion(h, LockOffset{990}, LockLength{11}));
  EXPECT_TRUE(FileLockRegion(h, LockOffset{1010}, LockLength{5}));  // adjacent
  EXPECT_TRUE(FileLockRegion(h, LockOffset{990}, LockLength{10}));
  EXPECT_TRUE(FileCloseHandle(h));
}

TEST_F(FileLocksTest, UnlockNeedsTheSameOffsetAndLength) {
  const TVersoFileHandle h = Open();
  const TVersoFileHandle other = Open();
  ASSERT_NE(h, InvalidFileHandle);
  EXPECT_FALSE(FileUnlockRegion(h, LockOffset{500}, LockLength{1}));
  EXPECT_TRUE(FileLockRegion(h, LockOffset{500}, LockLength{4}));
  EXPECT_FALSE(FileUnlockRegion(h, LockOffset{500}, LockLength{2}));
  // Ends at the same byte as the held range 500 to 503 but starts one later. A matching end isn't
  // enough, and neither is the right range on another handle, as the next call checks.
  EXPECT_FALSE(FileUnlockRegion(h, LockOffset{501}, LockLength{3}));
  EXPECT_FALSE(FileUnlockRegion(other, LockOffset{500}, LockLength{4}));
  // Byte 503 lies outside the two-byte unlock tried above, so this would succeed if one of the
  // failed unlocks had shortened or dropped the lock.
  EXPECT_FALSE(FileLockRegion(other, LockOffset{503}, LockLength{1}));  // still held whole
  EXPECT_TRUE(FileUnlockRegion(h, LockOffset{500}, LockLength{4}));
  EXPECT_FALSE(FileUnlockRegion(h, LockOffset{500}, LockLength{4}));
  EXPECT_TRUE(FileLockRegion(other, LockOffset{503}, LockLength{1}));
  EXPECT_TRUE(FileCloseHandle(h));
  EXPECT_TRUE(FileCloseHandle(other));
}

TEST_F(FileLocksTest, RangesThatCannotBeLockedAreRefused) {
  const TVersoFileHandle h = Open();
  ASSERT_NE(h, InvalidFileHandle);
  struct Case {
    std::uint64_t offset, length;
    bool ok;
  };
  // Top - 9 plus 0xFFFFFFFFFFFFFFF0 wraps round to 0x7FFFFFFFFFFFFFE6, which is below Top, so a
  // limit check on the plain sum would let it pass. The table lock's offset and length add up to
  // exactly Top, so its last byte is Top - 1 and it doesn't collide with {Top, 1}, which is still
  // held from the row before.
  const Case cases[] = {
      {100, 0, false},                        // empty range
      {Top + 1, 1, false},                    // beyond the signed 64-bit range
      {Top, 2, false},                        // end would overflow
      {Top - 9, 0xFFFFFFFFFFFFFFF0ull, false},
      {ShareModeLockByte, 1, false},          // the byte that stands for opens
      {ShareModeLockByte - 5, 10, false},
      {0, Top, false},
      {Top, 1, true},
      {0x7FFFFFFFC46535FFull, 1000000000, true},  // the engine's table lock
      {ShareModeLockByte + 1, 100, true},
  };
  for (const Case& c : cases) {
    // Accepted ranges stay locked until the handle is closed after the loop. Rows marked true must
    // therefore not overlap one another, or a later one would fail as a conflict.
    EXPECT_EQ(FileLockRegion(h, LockOffset{c.offset}, LockLength{c.length}), c.ok)
        << c.offset << " + " << c.length;
    if (!c.ok) {
      EXPECT_EQ(OSErrorToEngineError(), 11047);
    }
  }
  EXPECT_TRUE(FileCloseHandle(h));
}

// Offset and length are separate types, so the compiler picks the overload by type and swapped
// arguments can't silently lock 3 + 70. Both spellings mean bytes 70 to 72 here, so 72 is refused
// and 73 is free, and a lock taken in one order can be released in the other.
TEST_F(FileLocksTest, BothArgumentOrdersNameTheSameRange) {
  const TVersoFileHandle h = Open();
  const TVersoFileHandle other = Open();
  EXPECT_TRUE(FileLockRegion(h, LockLength{3}, LockOffset{70}));
  EXPECT_FALSE(FileLockRegion(other, LockOffset{72}, LockLength{1}));
  EXPECT_TRUE(FileLockRegion(other, LockOffset{73}, LockLength{1}));
  EXPECT_TRUE(FileUnlockRegion(h, LockOffset{70}, LockLength{3}));
  EXPECT_TRUE(FileUnlockRegion(other, LockLength{1}, LockOffset{73}));
  EXPECT_TRUE(FileCloseHandle(h));
  EXPECT_TRUE(FileCloseHandle(other));
}

TEST_F(FileLocksTest, ClosingAHandleReleasesItsLocks) {
  const TVersoFileHandle h = Open();
  const TVersoFileHandle other = Open();
  // Holds Top - 100 to Top - 51, and the later request for Top - 80 falls inside it. A second
  // range far away shows that closing drops the whole set and not just one lock.
  ASSERT_TRUE(FileLockRegion(h, LockOffset{Top - 100}, LockLength{50}));
  ASSERT_TRUE(FileLockRegion(h, LockOffset{7}, LockLength{1}));
  EXPECT_TRUE(FileCloseHandle(h));
  EXPECT_TRUE(FileLockRegion(other, LockOffset{Top - 80}, LockLength{1}));
  EXPECT_TRUE(FileLockRegion(other, LockOffset{7}, LockLength{1}));
  EXPECT_TRUE(FileCloseHandle(other));
}

// An fcntl write lock needs a descriptor opened for writing, so a read-only handle is the hard
// case for exclusion. It's checked against a writer in this process and against another read-only
// handle in a child.
TEST_F(FileLocksTest, AReadOnlyHandleLocksExclusivelyToo) {
  const TVersoFileHandle reader = Open(false, true);
  const TVersoFileHandle writer = Open();
  ASSERT_NE(reader, InvalidFileHandle);
  EXPECT_TRUE(FileLockRegion(reader, LockOffset{40}, LockLength{1}));
  EXPECT_FALSE(FileLockRegion(writer, LockOffset{40}, LockLength{1}));
  Child child([&](Child&) {
    const TVersoFileHandle mine = Open(false, true);
    return Expect(mine != InvalidFileHandle, 0) |
           Expect(!FileLockRegion(mine, LockOffset{40}, LockLength{1}), 1);
  });
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(FileCloseHandle(reader));
  EXPECT_TRUE(FileCloseHandle(writer));
}

// The parent holds Top - 10 to Top - 1. The child is refused Top - 5 but gets Top - 20 to Top -
// 11, which ends right below the parent's range.
TEST_F(FileLocksTest, AChildCannotLockARangeTheParentHolds) {
  const TVersoFileHandle h = Open();
  ASSERT_TRUE(FileLockRegion(h, LockOffset{Top - 10}, LockLength{10}));
  Child child([&](Child&) {
    const TVersoFileHandle mine = Open();
    return Expect(mine != InvalidFileHandle, 0) |
           Expect(!FileLockRegion(mine, LockOffset{Top - 5}, LockLength{1}), 1) |
           Expect(OSErrorToEngineError() == 11013, 2) |
           Expect(FileLockRegion(mine, LockOffset{Top - 20}, LockLength{10}), 3) |
           Expect(FileCloseHandle(mine), 4);
  });
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(FileCloseHandle(h));
}

TEST_F(FileLocksTest, TheParentCannotLockARangeAChildHolds) {
  Child child([&](Child& self) {
    const TVersoFileHandle mine = Open();
    const bool locked = FileLockRegion(mine, LockOffset{Top}, LockLength{1});
    // Parks the child with its lock held while the parent makes its attempts. Without this stop
    // the child could exit, and lose the lock, before the parent had tried.
    self.Rendezvous();
    return Expect(locked, 0);  // exiting closes the handle and its locks
  });
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.AwaitRendezvous());
  const TVersoFileHandle h = Open();
  // Four bytes from Top - 3 include Top, the child's byte, and are refused. Three bytes end at Top
  // - 1 and succeed, so only the real overlap blocks.
  EXPECT_FALSE(FileLockRegion(h, LockOffset{Top - 3}, LockLength{4}));
  EXPECT_TRUE(FileLockRegion(h, LockOffset{Top - 3}, LockLength{3}));
  child.Release();
  // The lock on Top goes away when the child exits, so the wait has to come before the parent's
  // next attempt.
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(FileLockRegion(h, LockOffset{Top}, LockLength{1}));
  EXPECT_TRUE(FileCloseHandle(h));
}

// A child's copy of a handle would keep the parent's open description, and
// with it the parent's locks, alive after the parent closed the handle.
TEST_F(FileLocksTest, AForkedChildDoesNotKeepTheParentsLocksAlive) {
  const TVersoFileHandle h = Open(true);
  ASSERT_TRUE(FileLockRegion(h, LockOffset{300}, LockLength{1}));
  Child child([&](Child& self) {
    // Closing is expected to fail because the child must have no usable copy of the parent's
    // handle. If it succeeds, bit 0 is set and the parent's check of the exit code fails.
    const bool inherited = FileCloseHandle(h);
    self.Rendezvous();
    return Expect(!inherited, 0);
  });
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.AwaitRendezvous());
  // The child is still alive at its rendezvous here. That is the moment when a leftover copy of
  // the descriptor would make the exclusive reopen or the new lock below fail.
  EXPECT_TRUE(FileCloseHandle(h));
  const TVersoFileHandle again = Open(true);
  EXPECT_NE(again, InvalidFileHandle);
  EXPECT_TRUE(FileLockRegion(again, LockOffset{300}, LockLength{1}));
  child.Release();
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(FileCloseHandle(again));
}

TEST_F(FileLocksTest, ExclusiveAndSharedOpensWithinTheProcess) {
  const TVersoFileHandle shared1 = Open();
  const TVersoFileHandle shared2 = Open(false, true);
  ASSERT_NE(shared1, InvalidFileHandle);
  ASSERT_NE(shared2, InvalidFileHandle);
  // Two shared opens, one of them read-only, coexist but each rules out an exclusive one. Creating
  // over the open file has to fail as well.
  EXPECT_EQ(Open(true), InvalidFileHandle);
  EXPECT_EQ(OSErrorToEngineError(), 11013);
  EXPECT_EQ(Open(true, true), InvalidFileHandle);
  EXPECT_EQ(FileCreateHandle(File, false, false), InvalidFileHandle);
  EXPECT_TRUE(FileCloseHandle(shared1));
  EXPECT_TRUE(FileCloseHandle(shared2));

  const TVersoFileHandle exclusive = Open(true);
  ASSERT_NE(exclusive, InvalidFileHandle);
  EXPECT_EQ(Open(), InvalidFileHandle);
  EXPECT_EQ(Open(false, true), InvalidFileHandle);
  EXPECT_EQ(Open(true), InvalidFileHandle);
  EXPECT_TRUE(FileCloseHandle(exclusive));

  // Exclusiveness doesn't depend on write access: a read-only exclusive handle also keeps out a
  // reader that is willing to share.
  const TVersoFileHandle exclusiveReader = Open(true, true);
  ASSERT_NE(exclusiveReader, InvalidFileHandle);
  EXPECT_EQ(Open(false, true), InvalidFileHandle);
  EXPECT_TRUE(FileCloseHandle(exclusiveReader));
  const TVersoFileHandle again = Open();
  EXPECT_NE(again, InvalidFileHandle);
  EXPECT_TRUE(FileCloseHandle(again));
}

TEST_F(FileLocksTest, ExclusiveOpensConflictAcrossProcesses) {
  const TVersoFileHandle exclusive = Open(true);
  ASSERT_NE(exclusive, InvalidFileHandle);
  Child refused([&](Child&) {
    return Expect(Open() == InvalidFileHandle, 0) | Expect(OSErrorToEngineError() == 11013, 1) |
           Expect(Open(true) == InvalidFileHandle, 2) |
           Expect(Open(false, true) == InvalidFileHandle, 3);
  });
  ASSERT_TRUE(refused.Started());
  EXPECT_EQ(refused.Wait(), 0);
  EXPECT_TRUE(FileCloseHandle(exclusive));

  Child holder([&](Child& self) {
    const TVersoFileHandle mine = Open();
    self.Rendezvous();
    return Expect(mine != InvalidFileHandle, 0);
  });
  ASSERT_TRUE(holder.Started());
  ASSERT_TRUE(holder.AwaitRendezvous());
  // While the child has the file open with sharing, this process can't open it exclusively, create
  // over it or delete it. The content check below shows that the refused create left the data
  // alone.
  EXPECT_EQ(Open(true), InvalidFileHandle);
  EXPECT_EQ(FileCreateHandle(File, false, false), InvalidFileHandle);
  EXPECT_FALSE(FileDeleteAnsi(File));
  holder.Release();
  EXPECT_EQ(holder.Wait(), 0);
  std::ifstream in(File);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "data");  // not truncated
  // The stream above is still open but takes no part in the share modes, so the exclusive open
  // succeeds once the child is gone.
  const TVersoFileHandle now = Open(true);
  EXPECT_NE(now, InvalidFileHandle);
  EXPECT_TRUE(FileCloseHandle(now));
}

TEST_F(FileLocksTest, HandlesOfTwoThreadsExcludeEachOther) {
  const TVersoFileHandle h = Open();
  ASSERT_TRUE(FileLockRegion(h, LockOffset{5000}, LockLength{100}));
  bool otherLocked = true;
  // The lock belongs to the handle and not to the process, so a second handle in another thread is
  // refused byte 5050 of 5000 to 5099. The join comes before otherLocked is read, so the flag
  // needs no synchronisation.
  std::thread([&] {
    const TVersoFileHandle mine = Open();
    otherLocked = FileLockRegion(mine, LockOffset{5050}, LockLength{1});
    FileCloseHandle(mine);
  }).join();
  EXPECT_FALSE(otherLocked);
  EXPECT_TRUE(FileCloseHandle(h));
}

// Two ranges given back together take one system call only where nothing
// else this process holds lies between them; a lock in between, of the
// same handle or another, and the share-mode byte every open holds, must
// outlive the call. What the system holds is asked through a description
// of our own, as another process would see it.
TEST_F(FileLocksTest, APairOfRangesIsFreedInOneCallOnlyWhenNothingLiesBetween) {
  // The offsets satisfy Low < Middle < High. One call that frees both four-byte ranges has to span
  // Top - 1000 to Top - 7, which takes in Middle at Top - 500, so a lock there forces two calls.
  constexpr std::uint64_t Low = Top - 1000;
  constexpr std::uint64_t High = Top - 10;
  constexpr std::uint64_t Middle = Top - 500;
  constexpr std::uint64_t BelowShareByte = ShareModeLockByte - 100;
  struct Case {
    const char* Name;
    std::uint64_t First;   // freed first
    std::uint64_t Second;
    int MiddleHolder;      // 0 none, 1 the same handle, 2 another handle
    int Calls;
  };
  const Case cases[] = {
      {"nothing between", Low, High, 0, 1},
      {"upper range given first", High, Low, 0, 1},
      {"same handle holds a range between", Low, High, 1, 2},
      {"another handle holds a range between", Low, High, 2, 2},
      {"share-mode byte between", BelowShareByte, High, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TVersoFileHandle h = Open();
    const TVersoFileHandle other = Open();
    // Opened directly and not through FileOpenHandle, so the probe claims no share mode and holds
    // no lock that could affect the answers.
    const int probe = open(File.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_NE(h, InvalidFileHandle);
    ASSERT_NE(other, InvalidFileHandle);
    ASSERT_GE(probe, 0);
    ASSERT_TRUE(FileLockRegion(h, LockOffset{c.First}, LockLength{4}));
    ASSERT_TRUE(FileLockRegion(h, LockOffset{c.Second}, LockLength{4}));
    if (c.MiddleHolder != 0) {
      ASSERT_TRUE(FileLockRegion(c.MiddleHolder == 1 ? h : other, LockOffset{Middle}, LockLength{1}));
    }
    std::int32_t calls = 0;
    // The return value counts the ranges released, which is 2 in every row, and calls receives the
    // number of system calls used. Only the latter depends on what lies between the ranges.
    EXPECT_EQ(FileUnlockRegionPair(h, LockOffset{c.First}, LockLength{4}, LockOffset{c.Second},
                                   LockLength{4}, calls),
              2);
    EXPECT_EQ(calls, c.Calls);
    // Looks at the last byte of the first range and the first byte of the second, so a release
    // that is cut short at either place shows up.
    EXPECT_EQ(filelocks::OfdByteInUse(probe, c.First + 3), 0);
    EXPECT_EQ(filelocks::OfdByteInUse(probe, c.Second), 0);
    EXPECT_EQ(filelocks::OfdByteInUse(probe, Middle), c.MiddleHolder != 0 ? 1 : 0);
    // Both handles are still open, so the share-mode byte must stay in use. Losing it would let an
    // exclusive open from another process succeed.
    EXPECT_EQ(filelocks::OfdByteInUse(probe, ShareModeLockByte), 1);
    // The registry forgot both: they can be taken again, and not freed twice.
    EXPECT_FALSE(FileUnlockRegion(h, LockOffset{c.First}, LockLength{4}));
    EXPECT_TRUE(FileLockRegion(other, LockOffset{c.Second}, LockLength{4}));
    close(probe);
    EXPECT_TRUE(FileCloseHandle(h));
    EXPECT_TRUE(FileCloseHandle(other));
  }
}

// The pair is released completely or not at all. The second range was never locked, so the result
// is 0 with no system call, and the ordinary unlock afterwards succeeds only because the first
// range is still held.
TEST_F(FileLocksTest, APairWithARangeNotHeldFreesNothing) {
  const TVersoFileHandle h = Open();
  ASSERT_NE(h, InvalidFileHandle);
  ASSERT_TRUE(FileLockRegion(h, LockOffset{Top - 100}, LockLength{4}));
  std::int32_t calls = 0;
  EXPECT_EQ(FileUnlockRegionPair(h, LockOffset{Top - 100}, LockLength{4}, LockOffset{Top - 50},
                                 LockLength{4}, calls),
            0);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(FileUnlockRegion(h, LockOffset{Top - 100}, LockLength{4}));
  EXPECT_TRUE(FileCloseHandle(h));
}

}  // namespace file_locks_test
