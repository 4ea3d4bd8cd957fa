// The byte-range lock protocol; see LockProtocol.h.
#include "tablestore/locks/LockProtocol.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <utility>

#include "tablestore/base/BaseServices.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineFile.h"

namespace {

// Compared with FTries, which starts at 1 for the first try, so the pauses after tries 1 and 2
// yield and the one after try 3 is the first to sleep.
constexpr std::uint32_t YieldingTries = 3;
constexpr std::uint32_t LongestSleepMs = 16;
constexpr std::int32_t EngineMaximumNumRecords = 1000000000;

void SleepMs(std::uint32_t Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

}  // namespace

// --- Geometry ---------------------------------------------------------------------

TVersoLockRange TVersoLockGeometry::LockFileReadRegion() const {
  return {FLayout.FileLockByte - FLayout.FileLockRange, MaxReadLockSlot};
}

TVersoLockRange TVersoLockGeometry::LockFileReadLock(std::uint16_t Slot) const {
  assert(Slot >= 1 && Slot <= MaxReadLockSlot);
  // Slot 1 takes the region's first byte and slot 65534 its last, start + 65533.
  return {LockFileReadRegion().Offset + Slot - 1, 1};
}

TVersoLockRange TVersoLockGeometry::LockFileWriteLock() const {
  // Starts at the same byte as the read slots' region, so one held slot is enough to make this
  // lock fail.
  return {FLayout.FileLockByte - FLayout.FileLockRange, FLayout.FileLockRange};
}

std::int64_t TVersoLockGeometry::TableReadRegionStart(std::int32_t TableID) const {
  assert(TableID >= 1 && TableID <= MaxLockFileTables);
  // Tables stack downwards from ReadLockByte, so neighbouring regions touch without overlapping.
  // The largest product, 4096 * 65535 = 268,431,360, still fits in 32 bits.
  return FLayout.ReadLockByte - TableID * FLayout.ReadLockRange;
}

TVersoLockRange TVersoLockGeometry::TableReadLock(std::int32_t TableID, std::uint16_t Slot) const {
  assert(Slot >= 1 && Slot <= MaxReadLockSlot);
  return {TableReadRegionStart(TableID) + Slot - 1, 1};
}

TVersoLockRange TVersoLockGeometry::TableWriteLock(std::int32_t TableID) const {
  assert(TableID >= 1 && TableID <= MaxLockFileTables);
  // Computed from the layout's write fields, not its read fields. Both pairs must stay equal, or a
  // table's write range would no longer cover its readers' bytes.
  return {FLayout.WriteLockByte - TableID * FLayout.WriteLockRange, FLayout.WriteLockRange};
}

TVersoLockRange TVersoLockGeometry::TableTransLock(std::int32_t TableID) const {
  assert(TableID >= 1 && TableID <= MaxLockFileTables);
  return {FLayout.TransLockByte - TableID, 1};
}

TVersoLockRange TVersoLockGeometry::DatabaseTransLock() const {
  return {FLayout.TransLockByte - FLayout.TransLockRange, FLayout.TransLockRange};
}

TVersoLockRange TVersoLockGeometry::DatabaseTransWriteLock() const {
  // Reaches down to the first byte of table 4096: 4096 tables of 65535 bytes make the 268,431,360
  // bytes of this range.
  return {FLayout.TransWriteLockByte - FLayout.TransWriteLockRange, FLayout.TransWriteLockRange};
}

TVersoLockRange TVersoLockGeometry::RecordLock(std::int32_t RecordNumber) const {
  assert(ValidRecordNumber(RecordNumber));
  return {FLayout.RecordLockByte - RecordNumber, 1};
}

TVersoLockRange TVersoLockGeometry::TableLock() const {
  // The first byte is that of the highest record number and the last byte that of record 1,
  // because records count downwards.
  return {FLayout.RecordLockByte - FLayout.RecordLockRange, FLayout.RecordLockRange};
}

TVersoLockRange TVersoLockGeometry::SemaphoreLock(std::int32_t Semaphore) const {
  assert(ValidSemaphore(Semaphore));
  return {FLayout.SemaphoreLockByte - Semaphore, 1};
}

TVersoLockLayout CurrentLockLayout() {
  const TVersoEngineManager& manager = GetVersoEngineManager();
  const TVersoLockLayout& layout = manager.LockLayout();
  // A FileLockByte of 0 counts as a layout not yet filled in. The result is a copy, so a geometry
  // built from it keeps its values if the manager's layout changes later.
  if (manager.Initialized() && layout.FileLockByte != 0) return layout;
  return MakeLockLayout(EngineMaximumNumRecords);
}

TVersoLockTimeouts EngineLockTimeouts() {
  const TVersoEngineManager& manager = GetVersoEngineManager();
  return {manager.ReadLockTimeout, manager.WriteLockTimeout, manager.TransLockTimeout};
}

// Readers collide only on equal slots, so against one other reader a draw fails with a chance of 1
// in 65534. The generator is per thread and therefore needs no mutex.
std::uint16_t DrawLockSlot() {
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> slots(1, MaxReadLockSlot);
  return static_cast<std::uint16_t>(slots(generator));
}

// --- Waiting ----------------------------------------------------------------------

namespace {

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The time-out runs from construction, so create the object right before the first try.
TVersoLockWait::TVersoLockWait(std::uint32_t TimeoutMs)
    : FTimeoutMs(TimeoutMs), FStartNs(NowNs()) {}

std::uint32_t TVersoLockWait::ElapsedMs() const {
  // The division rounds down: 89,999.9 ms count as 89,999, which keeps a 90-second wait going.
  const std::int64_t ms = (NowNs() - FStartNs) / 1000000;
  // Capped rather than wrapped, since a wrapped value would look like a wait that has only just
  // begun.
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ms, UINT32_MAX));
}

bool TVersoLockWait::Pause() {
  const std::uint32_t elapsed = ElapsedMs();
  // Tested before the pause and not after it, so a sleep that uses up the time-out is still
  // followed by one last try.
  if (elapsed >= FTimeoutMs) return false;
  if (FTries < YieldingTries) {
    YieldThread();
  } else {
    FSleepMs = std::min(LongestSleepMs, FSleepMs == 0 ? 1 : FSleepMs * 2);
    // The subtraction cannot wrap, as elapsed is below FTimeoutMs here. With 995 of 1000 ms gone,
    // a 16 ms sleep is cut to 5.
    SleepMs(std::min(FSleepMs, FTimeoutMs - elapsed));
  }
  ++FTries;
  return true;
}

bool WaitForRegionLock(TVersoEngineFile& File, std::uint16_t Timeout, std::int64_t Offset,
                       std::int64_t Length) {
  // The longest time-out, 65535 seconds, gives 65,535,000 ms, well within 32 bits.
  TVersoLockWait wait(Timeout * 1000u);
  do {
    if (File.LockRegion(true, Length, Offset)) return true;
  } while (wait.Pause());
  return false;
}

bool WaitForSlotLock(TVersoEngineFile& File, std::uint16_t& Slot, std::uint16_t Timeout,
                     std::int64_t RegionStart) {
  TVersoLockWait wait(Timeout * 1000u);
  do {
    // A fresh slot per try keeps one busy reader from blocking this one for the whole time-out;
    // only a lock over the full region does that. The caller needs the final Slot to unlock the
    // same byte.
    Slot = DrawLockSlot();
    if (File.LockRegion(true, 1, RegionStart + Slot - 1)) return true;
  } while (wait.Pause());
  return false;
}

bool TVersoLockRetry::Pause() {
  ++FFailures;
  // With LockRetries 15 and LockWait 100 this allows 16 attempts and 15 sleeps, about 1.5 seconds
  // in all.
  if (FFailures > FRule.LockRetries) return false;
  SleepMs(FRule.LockWait);
  return true;
}

// --- Data file locks ----------------------------------------------------------------

TVersoDataFileLocks::TVersoDataFileLocks(TVersoEngineFile& DataFile,
                                         const TVersoLockGeometry& Geometry,
                                         std::string TableName, std::string DatabaseName)
    : FDataFile(DataFile),
      FGeometry(Geometry),
      FTableName(std::move(TableName)),
      FDatabaseName(std::move(DatabaseName)) {}

bool TVersoDataFileLocks::Lock(const TVersoLockRange& Range) {
  return FDataFile.LockRegion(true, Range.Length, Range.Offset);
}

bool TVersoDataFileLocks::Unlock(const TVersoLockRange& Range) {
  return FDataFile.LockRegion(false, Range.Length, Range.Offset);
}

bool TVersoDataFileLocks::LockRecord(std::int32_t RecordNumber) {
  // The number is tested before the range is computed, since the assert in RecordLock is gone when
  // NDEBUG is defined. In the engine's layout record 1,000,000,001 would land on the byte of
  // semaphore 1.
  return FGeometry.ValidRecordNumber(RecordNumber) && Lock(FGeometry.RecordLock(RecordNumber));
}

bool TVersoDataFileLocks::UnlockRecord(std::int32_t RecordNumber) {
  return FGeometry.ValidRecordNumber(RecordNumber) && Unlock(FGeometry.RecordLock(RecordNumber));
}

bool TVersoDataFileLocks::LockTable() { return Lock(FGeometry.TableLock()); }

bool TVersoDataFileLocks::UnlockTable() { return Unlock(FGeometry.TableLock()); }

bool TVersoDataFileLocks::LockSemaphore(std::int32_t Semaphore) {
  return FGeometry.ValidSemaphore(Semaphore) && Lock(FGeometry.SemaphoreLock(Semaphore));
}

bool TVersoDataFileLocks::UnlockSemaphore(std::int32_t Semaphore) {
  return FGeometry.ValidSemaphore(Semaphore) && Unlock(FGeometry.SemaphoreLock(Semaphore));
}

void TVersoDataFileLocks::RaiseLockError(std::uint16_t Code) const {
  GetVersoEngineManager().RaiseError(Code, {}, {}, FDatabaseName, FTableName);
}

void TVersoDataFileLocks::LockRecordRetrying(std::int32_t RecordNumber,
                                             const TVersoLockRetryRule& Rule,
                                             const TVersoLockRetryHooks& Hooks) {
  // Must come before the loop: LockRecord answers false for a bad number just as for a held lock,
  // so it would otherwise run through every retry and hook.
  if (!FGeometry.ValidRecordNumber(RecordNumber)) RaiseLockError(VERSO_RECLOCKFAILED);
  TVersoLockRetry retry(Rule);
  for (;;) {
    if (LockRecord(RecordNumber)) return;
    // Runs after the last failure too, when no AfterPause follows: 15 retries that all fail give
    // 16 AfterFailure calls and 15 AfterPause calls. Whatever the hook released is still released
    // when the error is raised.
    if (Hooks.AfterFailure) Hooks.AfterFailure();
    if (!retry.Pause()) RaiseLockError(VERSO_RECLOCKFAILED);
    if (Hooks.AfterPause) Hooks.AfterPause();
  }
}

void TVersoDataFileLocks::LockTableRetrying(const TVersoLockRetryRule& Rule) {
  TVersoLockRetry retry(Rule);
  do {
    if (LockTable()) return;
  } while (retry.Pause());
  RaiseLockError(VERSO_LOCKED);
}

bool TVersoDataFileLocks::LockSemaphoreRetrying(std::int32_t Semaphore,
                                                const TVersoLockRetryRule& Rule) {
  // Answers at once, as no amount of waiting makes an invalid number lockable.
  if (!FGeometry.ValidSemaphore(Semaphore)) return false;
  TVersoLockRetry retry(Rule);
  do {
    if (LockSemaphore(Semaphore)) return true;
  } while (retry.Pause());
  return false;
}
