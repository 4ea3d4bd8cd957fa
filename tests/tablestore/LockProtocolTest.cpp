// The lock protocol: where every lock lies, how a wait paces itself, the
// lock states of a table, and every conflict between two lock owners, both
// two database managers of one process and two processes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "tablestore/core/EngineErrors.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/locks/LockProtocol.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/LockTestSupport.h"

namespace lock_protocol_test {

namespace {

// --- Geometry ------------------------------------------------------------------------

struct TRangeCase {
  // Label streamed into each expectation, so a failure names the lock and not just two numbers.
  const char* Lock;
  TVersoLockRange Range;
  std::int64_t Offset;
  std::int64_t Length;
};

// The constants pin formulas that count downwards. Record n lies at 0x7FFFFFFFFFFFFFFF - n, so
// record 1 is at ...FFFE; semaphore s lies at 0x7FFFFFFFC46535FF - s, just below the last record.
// Table t's write range starts at 0x7FFFFFFFFFFEF000 - t * 65535, and its read slot n is byte n -
// 1 of that range. Owners can only exclude each other if they compute the same bytes, so a change
// to any of these values is a change of protocol.
TEST(TsLockGeometry, EveryLockLiesWhereTheLayoutPutsIt) {
  // The argument is the highest record number; it is also the length of the table lock.
  const TVersoLockGeometry g(MakeLockLayout(1000000000));
  const TRangeCase cases[] = {
      {"lock-file read, slot 1", g.LockFileReadLock(1), 0x7FFFFFFFFFFF0000, 1},
      {"lock-file read, slot 65534", g.LockFileReadLock(65534), 0x7FFFFFFFFFFFFFFD, 1},
      {"lock-file write", g.LockFileWriteLock(), 0x7FFFFFFFFFFF0000, 65535},
      {"table 1 read, slot 1", g.TableReadLock(1, 1), 0x7FFFFFFFFFFDF001, 1},
      {"table 1 read, slot 65534", g.TableReadLock(1, 65534), 0x7FFFFFFFFFFEEFFE, 1},
      {"table 4096 read, slot 1", g.TableReadLock(4096, 1), 0x7FFFFFFFEFFF0000, 1},
      {"table 1 write", g.TableWriteLock(1), 0x7FFFFFFFFFFDF001, 65535},
      {"table 4096 write", g.TableWriteLock(4096), 0x7FFFFFFFEFFF0000, 65535},
      {"table 1 transaction", g.TableTransLock(1), 0x7FFFFFFFFFFEFFFF, 1},
      {"table 4096 transaction", g.TableTransLock(4096), 0x7FFFFFFFFFFEF000, 1},
      {"database transaction", g.DatabaseTransLock(), 0x7FFFFFFFFFFEF000, 4096},
      {"database transaction write", g.DatabaseTransWriteLock(), 0x7FFFFFFFEFFF0000, 268431360},
      {"record 1", g.RecordLock(1), 0x7FFFFFFFFFFFFFFE, 1},
      {"record 1,000,000,000", g.RecordLock(1000000000), 0x7FFFFFFFC46535FF, 1},
      {"table lock", g.TableLock(), 0x7FFFFFFFC46535FF, 1000000000},
      {"semaphore 1", g.SemaphoreLock(1), 0x7FFFFFFFC46535FE, 1},
      {"semaphore 1024", g.SemaphoreLock(1024), 0x7FFFFFFFC46531FF, 1},
  };
  for (const TRangeCase& c : cases) {
    EXPECT_EQ(c.Range.Offset, c.Offset) << c.Lock;
    EXPECT_EQ(c.Range.Length, c.Length) << c.Lock;
  }
}

TEST(TsLockGeometry, TheLayoutKeepsItsPromises) {
  const TVersoLockGeometry g(MakeLockLayout(1000000000));
  // Both ends of the table numbers, their neighbours and one in the middle, so that an error of
  // one table at either end shows up.
  for (std::int32_t t : {1, 2, 100, 4095, 4096}) {
    SCOPED_TRACE(t);
    const TVersoLockRange write = g.TableWriteLock(t);
    EXPECT_TRUE(write.Contains(g.TableReadLock(t, 1)));
    // A write range has 65535 bytes but only 65534 read slots, so its last byte belongs to no
    // reader.
    EXPECT_EQ(g.TableReadLock(t, 65534).LastByte(), write.LastByte() - 1);
    if (t < 4096) {
      // Ranges of neighbouring tables touch without sharing a byte: table 2 starts at
      // 0x7FFFFFFFFFFCF002 and ends at 0x7FFFFFFFFFFDF000, one byte below table 1. A gap or an
      // overlap here would break the database-wide write range, which is 4096 * 65535 = 268431360
      // bytes long.
      EXPECT_EQ(g.TableWriteLock(t + 1).LastByte() + 1, write.Offset);
    }
    // Transaction bytes lie apart from the write ranges, which is what lets a transaction stop
    // writers while readers go on.
    EXPECT_FALSE(write.Overlaps(g.DatabaseTransLock()));
    EXPECT_TRUE(g.DatabaseTransLock().Contains(g.TableTransLock(t)));
    EXPECT_TRUE(g.DatabaseTransWriteLock().Contains(write));
  }
  // Transaction bytes also run downwards: table 4096 has the first byte of the database range and
  // table 1 the last.
  EXPECT_EQ(g.DatabaseTransLock().Offset, g.TableTransLock(4096).Offset);
  EXPECT_EQ(g.DatabaseTransLock().LastByte(), g.TableTransLock(1).Offset);
  EXPECT_EQ(g.DatabaseTransWriteLock().Offset, g.TableWriteLock(4096).Offset);
  EXPECT_EQ(g.DatabaseTransWriteLock().LastByte(), g.TableWriteLock(1).LastByte());
  EXPECT_FALSE(g.LockFileWriteLock().Overlaps(g.DatabaseTransLock()));
  EXPECT_TRUE(g.LockFileWriteLock().Contains(g.LockFileReadLock(65534)));
  EXPECT_EQ(g.TableLock().Offset, g.RecordLock(1000000000).Offset);
  EXPECT_EQ(g.TableLock().LastByte(), g.RecordLock(1).Offset);
  EXPECT_FALSE(g.TableLock().Overlaps(g.SemaphoreLock(1)));
  // Semaphore 1024 is the lowest lock of the layout, so comparing it with a limit covers the locks
  // above it as well.
  const std::int64_t lowest = g.SemaphoreLock(1024).Offset;
  EXPECT_EQ(lowest, 0x7FFFFFFFC46531FF);
  EXPECT_GT(lowest, static_cast<std::int64_t>(ShareModeLockByte));
  EXPECT_GT(lowest, 128000000000LL);
}

TEST(TsLockGeometry, ReadSlotsAreDrawnFromOneTo65534) {
  std::set<std::uint16_t> seen;
  for (int i = 0; i < 20000; ++i) {
    const std::uint16_t slot = DrawLockSlot();
    ASSERT_GE(slot, 1);
    ASSERT_LE(slot, MaxReadLockSlot);
    seen.insert(slot);
  }
  // A loose bound that catches a generator stuck on a few values. Even draws would give about
  // 17,000 different slots out of 20000, so chance does not make this fail.
  EXPECT_GT(seen.size(), 1000u);
}

// --- Waiting -------------------------------------------------------------------------

TEST(TsLockWait, ATimeOutOfZeroAllowsOneTry) {
  TVersoLockWait wait(0);
  // The first try counts from construction, so the count is 1 although Pause never allowed
  // another.
  EXPECT_FALSE(wait.Pause());
  EXPECT_EQ(wait.Tries(), 1u);
}

// A wait of one second that never gets its lock: it lasts the whole second
// and tries a few dozen times, not millions of times as a spinning loop
// would.
TEST(TsLockWait, AWaitSleepsBetweenTriesForTheWholeTimeOut) {
  // Taken before the wait is built, so the measured time cannot come out shorter than the wait's
  // own.
  const auto start = std::chrono::steady_clock::now();
  TVersoLockWait wait(1000);
  while (wait.Pause()) {
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  EXPECT_GT(wait.Tries(), 3u);
  // Fewer than 200 tries in a second means pauses of about 5 ms or more on average. There is no
  // upper limit on the elapsed time, so a busy machine does not fail the test.
  EXPECT_LT(wait.Tries(), 200u);
}

// With the defaults: 16 attempts and 15 pauses.
TEST(TsLockWait, RetriesFollowTheSessionRule) {
  for (std::uint8_t retries : {0, 3, 15}) {
    TVersoLockRetry retry({retries, 0});
    // Starts at 1 because the first attempt needs no Pause. With 3 retries Pause returns true
    // three times and then false, which makes 4 attempts.
    int attempts = 1;
    while (retry.Pause()) ++attempts;
    EXPECT_EQ(attempts, retries + 1);
  }
}

// --- Lock owners ---------------------------------------------------------------------------

constexpr const char* TestDatabase = "testdb";
// Must match the punches.dat that the fixture creates, since TOwner builds its file name from
// this.
constexpr const char* TableName = "punches";

// One lock owner's objects on the test folder: a database lock manager with
// short time-outs of one second, the table's entry and the table's data
// file.
struct TOwner {
  explicit TOwner(const std::string& Folder)
      : Database(nullptr, Folder, false, TestDatabase, ListDataFiles(Folder)) {
    Database.SetTimeouts({1, 1, 1});
    Database.Open();
    Table = Database.AddTable(TableName);
    // Plain concatenation, so Folder has to end with a path separator.
    DataFile.SetFileName(Folder + TableName + ".dat");
    DataFile.OpenFile();
    Data = std::make_unique<TVersoDataFileLocks>(DataFile, Database.Geometry(), TableName,
                                                 TestDatabase);
  }

  // Data is built on DataFile and on the geometry of Database, so it is declared last and
  // destroyed first.
  TVersoDatabaseLockManager Database;
  // Points to the entry handed out by AddTable; TOwner does not free it.
  TVersoTableLockManager* Table = nullptr;
  TVersoEngineFile DataFile;
  std::unique_ptr<TVersoDataFileLocks> Data;
};

using TOwnerStep = std::function<void(TOwner&)>;

enum class TOwnerKind { SameProcess, OtherProcess };

// The other lock owner: a second owner in this process, or one in a forked
// child. Hold runs Take on it and returns once Take is done; the owner keeps
// what it took until Release runs GiveBack.
class TOtherOwner {
public:
  // Opens nothing yet: the owner, or the child process, comes into being in Hold.
  TOtherOwner(TOwnerKind Kind, std::string Folder) : FKind(Kind), FFolder(std::move(Folder)) {}
  // Covers tests that end without calling Release. After an explicit Release both pointers are
  // empty and nothing happens twice.
  ~TOtherOwner() { Release(); }

  void Hold(const TOwnerStep& Take, const TOwnerStep& GiveBack) {
    FGiveBack = GiveBack;
    if (FKind == TOwnerKind::SameProcess) {
      FOwner = std::make_unique<TOwner>(FFolder);
      Take(*FOwner);
      return;
    }
    FChild = std::make_unique<TChildProcess>([&] {
      // The child drops its own copy of the sending end, so its Wait can end without a signal if
      // the parent goes away. It then returns 3 instead of holding its locks for ever.
      FRelease.CloseSender();
      TOwner owner(FFolder);
      Take(owner);
      // Sent only after Take has finished, so the parent cannot test for a conflict before the
      // locks are in place.
      FReady.Send();
      if (!FRelease.Wait()) return 3;
      GiveBack(owner);
      return 0;
    });
    ASSERT_TRUE(FChild->Started());
    FReady.CloseSender();  // so that a failing child cannot leave this process waiting
    ASSERT_TRUE(FReady.Wait()) << "the other process could not take its locks";
  }

  void Release() {
    if (FOwner) {
      FGiveBack(*FOwner);
      FOwner.reset();
    }
    if (FChild) {
      // The signal has to come before ExitCode, because the child stays in its Wait until then.
      // Its exit code 0 tells that GiveBack ran through, so the locks are free when Release
      // returns.
      FRelease.Send();
      EXPECT_EQ(FChild->ExitCode(), 0);
      FChild.reset();
    }
  }

private:
  TOwnerKind FKind;
  std::string FFolder;
  // Used by the same-process owner only; the child runs the GiveBack it captured in Hold.
  TOwnerStep FGiveBack;
  std::unique_ptr<TOwner> FOwner;
  std::unique_ptr<TChildProcess> FChild;
  // From the child to the parent: the locks are taken.
  TProcessSignal FReady;
  // From the parent to the child: give the locks back.
  TProcessSignal FRelease;
};

// Builds the complete expected set, so that a comparison also fails on a state too many.
TVersoLockStates States(std::initializer_list<TVersoLockState> List) {
  TVersoLockStates states;
  for (TVersoLockState state : List) states.Include(state);
  return states;
}

class TsLockOwners : public ::testing::Test {
protected:
  // Runs before any owner is made, as each one opens this file. The four bytes of content do not
  // matter to the locks, which lie far beyond the end of the file.
  TsLockOwners() { std::ofstream(Folder.File("punches.dat")) << "data"; }

  TTempFolder Folder;
  TVersoEngineManager Manager;
};

// False from a lock call is no failure here; a lock that cannot be had raises an error. ReadLock
// returns true if it took a new lock, and false if a read or write lock already covers it.
TEST_F(TsLockOwners, TableStatesFollowTheirTransitions) {
  TOwner owner(Folder.Path());
  TVersoTableLockManager& t = *owner.Table;
  EXPECT_TRUE(t.ReadLock());
  EXPECT_FALSE(t.ReadLock());
  EXPECT_EQ(t.LockStates(), States({lsReadLocked}));
  t.ReadUnlock();
  EXPECT_TRUE(t.LockStates().Empty());

  EXPECT_TRUE(t.WriteLock(true));
  EXPECT_EQ(t.LockStates(), States({lsWriteLocked, lsTransLocked}));
  EXPECT_FALSE(t.WriteLock(true));
  EXPECT_FALSE(t.ReadLock());
  t.WriteUnlock(true);
  EXPECT_TRUE(t.LockStates().Empty());

  EXPECT_TRUE(t.TransLock());
  EXPECT_FALSE(t.TransLock());
  // WriteLock returns whether this call took the transaction byte, not whether the table is now
  // write locked. Here the result is false, yet lsWriteLocked is set. The result is thus what the
  // matching WriteUnlock needs: true gives the byte back too, false leaves it to TransUnlock.
  EXPECT_FALSE(t.WriteLock(false));
  EXPECT_EQ(t.LockStates(), States({lsWriteLocked, lsTransLocked}));
  t.WriteUnlock(false);
  EXPECT_EQ(t.LockStates(), States({lsTransLocked}));
  EXPECT_FALSE(t.WriteLock(true));  // the transaction byte is held already
  t.WriteUnlock(false);
  t.TransUnlock();
  EXPECT_TRUE(t.LockStates().Empty());
  t.TransUnlock();  // nothing held: nothing happens

  // Everything was released: another owner gets the table at once.
  TOwner other(Folder.Path());
  EXPECT_TRUE(other.Table->WriteLock(true));
  other.Table->WriteUnlock(true);
}

// The database locks cover the bytes of all tables at once, so the table entry has to show them
// although no table lock was called.
TEST_F(TsLockOwners, DatabaseTransactionLocksMarkEveryListedTable) {
  TOwner owner(Folder.Path());
  owner.Database.TransLockDatabase();
  EXPECT_EQ(owner.Table->LockStates(), States({lsTransLocked}));
  owner.Database.TransWriteLockDatabase();
  EXPECT_EQ(owner.Table->LockStates(), States({lsTransLocked, lsWriteLocked}));
  owner.Database.TransWriteUnlockDatabase();
  owner.Database.TransUnlockDatabase();
  EXPECT_TRUE(owner.Table->LockStates().Empty());
}

// A manager freed with locks still held gives them back: all sessions of
// the process share one handle, which would keep them otherwise.
TEST_F(TsLockOwners, AFreedManagerReleasesWhatItHeld) {
  // Leaves a read slot and the database transaction range locked, with no unlock call before the
  // reset.
  auto first = std::make_unique<TOwner>(Folder.Path());
  first->Table->ReadLock();
  first->Database.TransLockDatabase();
  first.reset();
  TOwner second(Folder.Path());
  // Needs the whole write range and the transaction byte, so either lock left behind by the first
  // owner would make it time out.
  EXPECT_TRUE(second.Table->WriteLock(true));
  second.Table->WriteUnlock(true);
}

// Without the check a number out of range would hit a foreign byte. By the formulas, record
// 1000000001 would fall on semaphore 1 at 0x7FFFFFFFC46535FE, and semaphore 0 on record
// 1000000000.
TEST_F(TsLockOwners, NumbersOutsideTheirRangesAreRefusedAtOnce) {
  TOwner owner(Folder.Path());
  for (std::int32_t n : {0, -1, 1000000001}) {
    EXPECT_FALSE(owner.Data->LockRecord(n)) << n;
    EXPECT_FALSE(owner.Data->UnlockRecord(n)) << n;
  }
  for (std::int32_t s : {0, -3, 1025}) {
    EXPECT_FALSE(owner.Data->LockSemaphore(s)) << s;
    EXPECT_FALSE(owner.Data->LockSemaphoreRetrying(s, {}));
  }
  // The record call reports refusal by raising an error, while the semaphore call above returns
  // false.
  EXPECT_EQ(ErrorCodeOf([&] { owner.Data->LockRecordRetrying(0, {}); }), VERSO_RECLOCKFAILED);
  EXPECT_TRUE(owner.Data->LockRecord(1000000000));
  EXPECT_TRUE(owner.Data->UnlockRecord(1000000000));
  // The record is no longer held, so a second unlock reports false.
  EXPECT_FALSE(owner.Data->UnlockRecord(1000000000));
}

// --- Conflicts between two owners ------------------------------------------------------------

class TsLockConflict : public TsLockOwners, public ::testing::WithParamInterface<TOwnerKind> {
protected:
  // The base fixture is built first, so the folder and punches.dat exist when Other gets the path.
  TsLockConflict() : Other(GetParam(), Folder.Path()) {}

  // Made on first use. The tests call Other.Hold before Self, so a forked child does not inherit
  // an open owner of this process.
  TOwner& Self() {
    if (!FSelf) FSelf = std::make_unique<TOwner>(Folder.Path());
    return *FSelf;
  }

  TOtherOwner Other;

private:
  // Declared after Other and so destroyed before it; the folder, a member of the base, outlives
  // both.
  std::unique_ptr<TOwner> FSelf;
};

TEST_P(TsLockConflict, AWriteLockAgainstAReaderTimesOutWith10227AndGivesBackItsByte) {
  Other.Hold([](TOwner& o) { o.Table->ReadLock(); }, [](TOwner& o) { o.Table->ReadUnlock(); });
  TVersoTableLockManager& t = *Self().Table;
  // The reader holds a single byte, but the write range includes every read slot, so one reader is
  // enough to block it.
  EXPECT_EQ(ErrorCodeOf([&] { t.WriteLock(true); }), VERSO_WRITELOCK);
  EXPECT_TRUE(t.LockStates().Empty());
  // The transaction byte taken for the write lock was given back.
  EXPECT_TRUE(t.TransLock());
  t.TransUnlock();
  EXPECT_TRUE(t.ReadLock());  // readers do not exclude each other
  t.ReadUnlock();
  Other.Release();
  EXPECT_TRUE(t.WriteLock(true));
  t.WriteUnlock(true);
}

// A failed write lock gives back only a transaction byte that it took
// itself; one held before the call stays held.
TEST_P(TsLockConflict, AFailedWriteLockKeepsATransactionByteHeldBefore) {
  Other.Hold([](TOwner& o) { o.Table->ReadLock(); }, [](TOwner& o) { o.Table->ReadUnlock(); });
  TOwner& self = Self();
  self.Database.SetTimeouts({0, 0, 0});
  ASSERT_TRUE(self.Table->TransLock());
  EXPECT_EQ(ErrorCodeOf([&] { self.Table->WriteLock(true); }), VERSO_WRITELOCK);
  EXPECT_EQ(self.Table->LockStates(), States({lsTransLocked}));
  // Asks for the byte from outside, which proves that it is really still locked and not merely
  // listed in the states of self.
  TOwner third(Folder.Path());
  third.Database.SetTimeouts({0, 0, 0});
  EXPECT_EQ(ErrorCodeOf([&] { third.Table->TransLock(); }), VERSO_TRANSLOCK);
  self.Table->TransUnlock();
  EXPECT_TRUE(third.Table->TransLock());
  third.Table->TransUnlock();
}

TEST_P(TsLockConflict, AReadLockAgainstAWriterTimesOutWith10225) {
  Other.Hold([](TOwner& o) { o.Table->WriteLock(true); },
             [](TOwner& o) { o.Table->WriteUnlock(true); });
  TVersoTableLockManager& t = *Self().Table;
  // The writer holds all 65535 bytes of the range, so whichever slot the reader draws is taken.
  EXPECT_EQ(ErrorCodeOf([&] { t.ReadLock(); }), VERSO_READLOCK);
  EXPECT_TRUE(t.LockStates().Empty());
  EXPECT_EQ(ErrorCodeOf([&] { t.WriteLock(true); }), VERSO_WRITELOCK);
  Other.Release();
  EXPECT_TRUE(t.ReadLock());
  t.ReadUnlock();
}

TEST_P(TsLockConflict, ADatabaseTransactionKeepsWritersOutButNotReaders) {
  Other.Hold([](TOwner& o) { o.Database.TransLockDatabase(); },
             [](TOwner& o) { o.Database.TransUnlockDatabase(); });
  TOwner& self = Self();
  self.Database.SetTimeouts({0, 0, 0});  // one try each
  // No write range is locked here, only transaction bytes. WriteLock(true) fails on its
  // transaction byte and still reports the write lock error, not VERSO_TRANSLOCK.
  EXPECT_EQ(ErrorCodeOf([&] { self.Table->WriteLock(true); }), VERSO_WRITELOCK);
  EXPECT_EQ(ErrorCodeOf([&] { self.Table->TransLock(); }), VERSO_TRANSLOCK);
  EXPECT_EQ(ErrorCodeOf([&] { self.Database.TransLockDatabase(); }), VERSO_TRANSLOCK);
  EXPECT_TRUE(self.Table->ReadLock());
  self.Table->ReadUnlock();
}

TEST_P(TsLockConflict, ATransactionWriteLockWaitsForEveryReader) {
  Other.Hold([](TOwner& o) { o.Table->ReadLock(); }, [](TOwner& o) { o.Table->ReadUnlock(); });
  TOwner& self = Self();
  self.Database.SetTimeouts({0, 0, 0});
  // The range spans the write ranges of all 4096 tables, so one read slot of one table blocks it.
  // The error is the transaction one, although a reader is the cause.
  EXPECT_EQ(ErrorCodeOf([&] { self.Database.TransWriteLockDatabase(); }), VERSO_TRANSLOCK);
  EXPECT_TRUE(self.Table->LockStates().Empty());
  Other.Release();
  // Returns nothing to check; a lock that could not be taken would raise an error and fail the
  // test.
  self.Database.TransWriteLockDatabase();
  self.Database.TransWriteUnlockDatabase();
}

TEST_P(TsLockConflict, ARecordLockedElsewhereRaises10258AfterTheRetries) {
  Other.Hold([](TOwner& o) { o.Data->LockRecord(5); }, [](TOwner& o) { o.Data->UnlockRecord(5); });
  TVersoDataFileLocks& data = *Self().Data;
  int failures = 0;
  int pauses = 0;
  // The first hook runs after each failed attempt, the second for each pause. With 2 retries that
  // is 3 failures and 2 pauses, as no pause follows the last attempt.
  const TVersoLockRetryHooks hooks{[&] { ++failures; }, [&] { ++pauses; }};
  EXPECT_EQ(ErrorCodeOf([&] { data.LockRecordRetrying(5, {2, 10}, hooks); }), VERSO_RECLOCKFAILED);
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(pauses, 2);
  // Record 6 is the byte directly below record 5, so this shows that the lock covers one record
  // only.
  EXPECT_TRUE(data.LockRecord(6));
  EXPECT_TRUE(data.UnlockRecord(6));
  Other.Release();
  data.LockRecordRetrying(5, {2, 10});
  EXPECT_TRUE(data.UnlockRecord(5));
}

TEST_P(TsLockConflict, ATableLockWhileRecordsAreLockedRaises10241) {
  Other.Hold([](TOwner& o) { o.Data->LockRecord(5); }, [](TOwner& o) { o.Data->UnlockRecord(5); });
  TVersoDataFileLocks& data = *Self().Data;
  // Record 5 lies inside the table lock's range of 1000000000 bytes. The error differs from the
  // VERSO_RECLOCKFAILED of a single record.
  EXPECT_EQ(ErrorCodeOf([&] { data.LockTableRetrying({2, 10}); }), VERSO_LOCKED);
  EXPECT_TRUE(data.LockSemaphore(1));  // semaphores lie outside the table lock
  EXPECT_TRUE(data.UnlockSemaphore(1));
  Other.Release();
  data.LockTableRetrying({2, 10});
  EXPECT_TRUE(data.UnlockTable());
}

TEST_P(TsLockConflict, ATableLockCoversEveryRecordButNoSemaphore) {
  Other.Hold([](TOwner& o) { o.Data->LockTable(); }, [](TOwner& o) { o.Data->UnlockTable(); });
  TVersoDataFileLocks& data = *Self().Data;
  // Records 1 and 1000000000 are the last and the first byte of the table lock, so both ends of
  // the range are tried.
  EXPECT_FALSE(data.LockRecord(1));
  EXPECT_FALSE(data.LockRecord(1000000000));
  EXPECT_EQ(ErrorCodeOf([&] { data.LockRecordRetrying(77, {1, 5}); }), VERSO_RECLOCKFAILED);
  EXPECT_TRUE(data.LockSemaphore(1024));
  EXPECT_TRUE(data.UnlockSemaphore(1024));
}

TEST_P(TsLockConflict, ASemaphoreHeldElsewhereFailsAfterTheRetries) {
  Other.Hold([](TOwner& o) { o.Data->LockSemaphore(7); },
             [](TOwner& o) { o.Data->UnlockSemaphore(7); });
  TVersoDataFileLocks& data = *Self().Data;
  // A semaphore that stays taken gives false after two attempts, where LockRecordRetrying would
  // raise an error.
  EXPECT_FALSE(data.LockSemaphoreRetrying(7, {1, 5}));
  EXPECT_TRUE(data.LockSemaphoreRetrying(8, {1, 5}));
  EXPECT_TRUE(data.UnlockSemaphore(8));
}

INSTANTIATE_TEST_SUITE_P(TsLock, TsLockConflict,
                         ::testing::Values(TOwnerKind::SameProcess, TOwnerKind::OtherProcess),
                         [](const ::testing::TestParamInfo<TOwnerKind>& info) {
                           // Becomes the suffix of the test names; without it GoogleTest would
                           // number the two runs 0 and 1.
                           return info.param == TOwnerKind::SameProcess ? "SameProcess"
                                                                        : "OtherProcess";
                         });

// The in-memory database follows the same protocol on its memory files.
TEST(TsLockMemoryDatabase, TwoManagersShareIdsAndConflict) {
  TVersoEngineManager manager;
  // Both managers get the same names in the same order, and the position gives the ID: Teams is
  // second and gets 2.
  const auto list = [](std::vector<std::string>& names) { names = {"Punches", "Teams"}; };
  TVersoDatabaseLockManager first(nullptr, "Memory/", true, "Memory", list);
  TVersoDatabaseLockManager second(nullptr, "Memory/", true, "Memory", list);
  first.SetTimeouts({0, 0, 0});
  second.SetTimeouts({0, 0, 0});
  first.Open();
  second.Open();
  EXPECT_FALSE(first.ReadOnly());
  EXPECT_EQ(second.TableCount(), 2);
  TVersoTableLockManager* a = first.AddTable("teams");
  TVersoTableLockManager* b = second.AddTable("TEAMS");
  // The lookup ignores case. Equal IDs are what makes the two managers conflict: with different
  // ones they would lock separate ranges and both could write.
  EXPECT_EQ(a->TableID(), 2);
  EXPECT_EQ(b->TableID(), 2);
  EXPECT_TRUE(a->WriteLock(true));
  EXPECT_EQ(ErrorCodeOf([&] { b->ReadLock(); }), VERSO_READLOCK);
  a->WriteUnlock(true);
  EXPECT_TRUE(b->ReadLock());
  b->ReadUnlock();
  // Results is not in the list, so the first manager gives it the next free ID. The second must
  // arrive at the same 3, though it spells the name differently.
  EXPECT_EQ(first.AddTable("Results")->TableID(), 3);
  EXPECT_EQ(second.AddTable("results")->TableID(), 3);
}

}  // namespace

}  // namespace lock_protocol_test
