// The byte-range lock protocol of the table engine: where every lock lies,
// how a lock-file lock waits for its time-out, how a data-file lock is
// retried by the session's rule, and the data file's record, table and
// semaphore locks. The lock file itself and the managers that hold its
// locks per database and per table are in LockFile.h.
//
// Processes (and sessions of one process) coordinate only through
// exclusive byte-range locks far beyond the real end of two kinds of file.
// Below, T stands for a table's id (at most 4096), n for a record number
// (at most 1,000,000,000), s for a semaphore (at most 1024) and slot for a
// reader's slot (at most 65534), all counted from 1. The engine's layout
// (EngineManager.h) puts them here:
//
//   lock          file       first byte                         length
//   lock-file read    lock   0x7FFFFFFFFFFF0000 + slot - 1      1
//   lock-file write   lock   0x7FFFFFFFFFFF0000                 65535
//   table read        lock   0x7FFFFFFFFFFEF000 - T*65535 + slot - 1   1
//   table write       lock   0x7FFFFFFFFFFEF000 - T*65535       65535
//   table transaction lock   0x7FFFFFFFFFFF0000 - T             1
//   database transaction     0x7FFFFFFFFFFEF000                 4096
//   database trans. write    0x7FFFFFFFEFFF0000                 268431360
//   record            data   0x7FFFFFFFFFFFFFFF - n             1
//   table lock        data   0x7FFFFFFFC46535FF                 1,000,000,000
//   semaphore         data   0x7FFFFFFFC46535FF - s             1
//
// A table's read bytes lie inside its write range, so a writer excludes
// every reader while readers exclude each other only on equal slots. The
// database transaction lock covers every table's transaction byte, the
// database transaction write lock every table's write range; the table
// lock spans all record bytes but leaves the semaphores free. Since the
// lowest byte used is 0x7FFFFFFFC46531FF, no lock can ever cover stored
// data, nor the byte that stands for opening a file (ShareModeLockByte of
// OSWrappers.h).
//
// Waiting: a lock-file lock is tried again and again until its time-out
// (seconds, 90 by default) has passed, giving the processor away between
// tries: a yield for the first few, then short sleeps (1 ms, doubling to at
// most 16 ms, never beyond the time-out), so a long wait does not keep a
// core busy and still sees a released lock within a few milliseconds. A
// data-file lock is tried once per attempt; the session's rule allows
// LockRetries further attempts, LockWait milliseconds apart.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tablestore/core/EngineManager.h"

class TVersoEngineFile;

// The lock-file locks that a database manager holds on one table.
enum TVersoLockState : std::uint8_t { lsReadLocked, lsWriteLocked, lsTransLocked };

class TVersoLockStates {
public:
  bool Contains(TVersoLockState State) const { return (FBits & Bit(State)) != 0; }
  void Include(TVersoLockState State) { FBits = static_cast<std::uint8_t>(FBits | Bit(State)); }
  void Exclude(TVersoLockState State) { FBits = static_cast<std::uint8_t>(FBits & ~Bit(State)); }
  bool Empty() const { return FBits == 0; }
  bool operator==(const TVersoLockStates& Other) const = default;

private:
  static std::uint8_t Bit(TVersoLockState State) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(State));
  }
  std::uint8_t FBits = 0;
};

inline constexpr std::int32_t MaxLockFileTables = 4096;
inline constexpr std::uint16_t MaxReadLockSlot = 65534;
inline constexpr std::int32_t MaxSemaphoreNumber = 1024;
// Time-out of the lock file's own read and write locks, in seconds.
inline constexpr std::uint16_t LockFileLockTimeout = 90;

// A locked byte range: first byte and number of bytes.
struct TVersoLockRange {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
  std::int64_t LastByte() const { return Offset + (Length - 1); }
  bool Contains(const TVersoLockRange& Other) const {
    return Other.Offset >= Offset && Other.LastByte() <= LastByte();
  }
  bool Overlaps(const TVersoLockRange& Other) const {
    return Other.Offset <= LastByte() && Offset <= Other.LastByte();
  }
  bool operator==(const TVersoLockRange& Other) const = default;
};

// The ranges of every lock, computed from a lock-byte layout.
class TVersoLockGeometry {
public:
  explicit TVersoLockGeometry(const TVersoLockLayout& Layout) : FLayout(Layout) {}

  // Lock file.
  TVersoLockRange LockFileReadRegion() const;  // the read slots' region
  TVersoLockRange LockFileReadLock(std::uint16_t Slot) const;
  TVersoLockRange LockFileWriteLock() const;
  std::int64_t TableReadRegionStart(std::int32_t TableID) const;
  TVersoLockRange TableReadLock(std::int32_t TableID, std::uint16_t Slot) const;
  TVersoLockRange TableWriteLock(std::int32_t TableID) const;
  TVersoLockRange TableTransLock(std::int32_t TableID) const;
  TVersoLockRange DatabaseTransLock() const;
  TVersoLockRange DatabaseTransWriteLock() const;
  // Data file.
  TVersoLockRange RecordLock(std::int32_t RecordNumber) const;
  TVersoLockRange TableLock() const;
  TVersoLockRange SemaphoreLock(std::int32_t Semaphore) const;

  bool ValidRecordNumber(std::int32_t RecordNumber) const {
    return RecordNumber >= 1 && RecordNumber <= FLayout.RecordLockRange;
  }
  bool ValidSemaphore(std::int32_t Semaphore) const {
    return Semaphore >= 1 && Semaphore <= FLayout.SemaphoreLockRange;
  }
  const TVersoLockLayout& Layout() const { return FLayout; }

private:
  TVersoLockLayout FLayout;
};

// The engine manager's layout once it is initialised, else the engine's
// fixed layout for 1,000,000,000 records (the same values).
TVersoLockLayout CurrentLockLayout();

// Time-outs of the table and transaction locks, in seconds.
struct TVersoLockTimeouts {
  std::uint16_t ReadLockTimeout = 90;
  std::uint16_t WriteLockTimeout = 90;
  std::uint16_t TransLockTimeout = 90;
};

// The engine manager's current settings.
TVersoLockTimeouts EngineLockTimeouts();

// A random read slot, 1 to 65534 (the generator belongs to the thread and
// is seeded once from the system's random source).
std::uint16_t DrawLockSlot();

// Paces the tries of one lock-file lock:
//   TVersoLockWait wait(Timeout * 1000);
//   do { if (TryLock()) return true; } while (wait.Pause());
//   return false;
// Pause gives the processor away and tells whether another try may follow.
// A time-out of 0 allows one try; the last try comes when the time-out has
// just passed.
class TVersoLockWait {
public:
  explicit TVersoLockWait(std::uint32_t TimeoutMs);
  bool Pause();
  // Tries so far, the first included.
  std::uint32_t Tries() const { return FTries; }

private:
  // Measured on the monotonic clock below the millisecond, so that a wait
  // never ends before its time-out has fully passed.
  std::uint32_t ElapsedMs() const;

  std::uint32_t FTimeoutMs;
  std::int64_t FStartNs;
  std::uint32_t FTries = 1;
  std::uint32_t FSleepMs = 0;
};

// Tries Length bytes at Offset until they are locked or the time-out (in
// seconds) has passed.
bool WaitForRegionLock(TVersoEngineFile& File, std::uint16_t Timeout, std::int64_t Offset,
                       std::int64_t Length);
// Tries one byte at RegionStart + Slot - 1 until it is locked or the
// time-out has passed, drawing Slot anew before every try. Slot ends as
// the slot of the last try (the locked one on success).
bool WaitForSlotLock(TVersoEngineFile& File, std::uint16_t& Slot, std::uint16_t Timeout,
                     std::int64_t RegionStart);

// The session's rule for data-file locks.
struct TVersoLockRetryRule {
  std::uint8_t LockRetries = 15;
  std::uint16_t LockWait = 100;  // milliseconds between attempts
};

// Paces the attempts of one data-file lock:
//   TVersoLockRetry retry(Rule);
//   do { if (TryLock()) return true; } while (retry.Pause());
// Pause counts the failed attempt; false once the count exceeds
// LockRetries, else it sleeps LockWait milliseconds and allows another.
class TVersoLockRetry {
public:
  explicit TVersoLockRetry(const TVersoLockRetryRule& Rule) : FRule(Rule) {}
  bool Pause();

private:
  TVersoLockRetryRule FRule;
  std::uint32_t FFailures = 0;
};

// What the caller does around the pauses of a retried record lock (the
// table manager releases its table read lock while it waits, so that
// writers can go on, and takes it again after). Either may be empty.
struct TVersoLockRetryHooks {
  std::function<void()> AfterFailure;  // after every failed attempt
  std::function<void()> AfterPause;    // before every further attempt
};

// The data file's locks of one table. TableName and DatabaseName name the
// table in the errors raised.
class TVersoDataFileLocks {
public:
  TVersoDataFileLocks(TVersoEngineFile& DataFile, const TVersoLockGeometry& Geometry,
                      std::string TableName, std::string DatabaseName);

  // One try each, no waiting; true when locked (or unlocked). A record or
  // semaphore number outside its range gives false at once.
  bool LockRecord(std::int32_t RecordNumber);
  bool UnlockRecord(std::int32_t RecordNumber);
  bool LockTable();
  bool UnlockTable();
  bool LockSemaphore(std::int32_t Semaphore);
  bool UnlockSemaphore(std::int32_t Semaphore);

  // By the session's rule. The record lock raises 10258 when the number is
  // outside 1 to 1,000,000,000 (at once) or the record stays locked; the
  // table lock raises 10241; the semaphore lock answers false.
  void LockRecordRetrying(std::int32_t RecordNumber, const TVersoLockRetryRule& Rule,
                          const TVersoLockRetryHooks& Hooks = {});
  void LockTableRetrying(const TVersoLockRetryRule& Rule);
  bool LockSemaphoreRetrying(std::int32_t Semaphore, const TVersoLockRetryRule& Rule);

private:
  bool Lock(const TVersoLockRange& Range);
  bool Unlock(const TVersoLockRange& Range);
  [[noreturn]] void RaiseLockError(std::uint16_t Code) const;

  TVersoEngineFile& FDataFile;
  TVersoLockGeometry FGeometry;
  std::string FTableName;
  std::string FDatabaseName;
};
