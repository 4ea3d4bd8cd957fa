// The lock file of a database directory ("verso.lck", the engine's
// LockFileName) and the two managers of the locks it carries.
//
// Layout (little-endian):
//   offset 0  4 bytes  UpdateCount: signed 32-bit, raised before every
//                      rewrite of the list; 2147483647 is followed by 1; a
//                      new file holds 1; never 0 or negative once written
//   offset 4  4 bytes  Length: 4 plus the byte count of the entries below
//   offset 8  ...      the entries, ordered by id, each a length byte n
//                      (at most 255) followed by n Windows-1252 characters
// Ids are positions in the list counted from 1, and lock bytes are placed
// by id: so the list is only ever extended at its end, and an id keeps its
// meaning for as long as the file lives. It holds up to 4096 names of at
// most 255 characters each, compared with case not counting.
//
// Creation: the first opener that finds the file missing writes the whole
// file under a name of its own in the same directory and renames it into
// place without replacing. So no opener ever sees a half-written list, and
// a creator that loses the race never truncates the winner's file: it
// throws its own away and opens the winner's.
//
// The file's bytes beyond its end carry the database's and its tables'
// byte-range locks (LockProtocol.h). TVersoDatabaseLockManager is one open
// database's view of the file: its copy of the list, the lock file's own
// read and write locks and the database transaction locks.
// TVersoTableLockManager is one listed table: its read, write and
// transaction locks and which of them this database manager holds. Each
// database manager has its own lock manager, so two sessions of one process
// lock against each other exactly as two processes do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/BaseServices.h"
#include "tablestore/core/EngineFile.h"
#include "tablestore/locks/LockProtocol.h"

inline constexpr std::int32_t LockFileHeaderSize = 8;
inline constexpr std::size_t MaxLockFileNameLength = 255;
// The largest Length a lock file can hold: 4096 entries of 256 bytes.
inline constexpr std::int32_t MaxLockFileLength = 4 + MaxLockFileTables * 256;

// The counter that follows Value (2147483647 is followed by 1).
std::int32_t NextUpdateCount(std::int32_t Value);

// The whole file for a list: UpdateCount, Length and the entries. Names
// longer than 255 characters are cut.
std::vector<std::uint8_t> EncodeLockFile(std::int32_t UpdateCount,
                                         const std::vector<std::string>& Names);
// Whether the first 8 bytes can start a lock file: UpdateCount above 0 and
// Length from 4 to MaxLockFileLength.
bool ValidLockFileHeader(std::int32_t UpdateCount, std::int32_t Length);
// Reads the entries of Size bytes (Length - 4) into Names; false when an
// entry runs past the end or there are more than 4096.
bool DecodeLockFileNames(const std::uint8_t* Entries, std::size_t Size,
                         std::vector<std::string>& Names);

// The name under which a table is listed: trimmed, without the data
// extension, at most 255 characters. So "Punches", " punches.DAT" and
// "PUNCHES" share one id.
std::string LockFileTableName(const std::string& TableName);

class TVersoDatabaseLockManager;

class TVersoTableLockManager : public TVersoBaseObject {
public:
  TVersoTableLockManager(TVersoDatabaseLockManager& LockManager, std::int32_t TableID,
                         const std::string& TableName);

  TVersoDatabaseLockManager& LockManager() const { return FLockManager; }
  std::int32_t TableID() const { return FTableID; }
  const std::string& TableName() const { return FTableName; }
  std::uint16_t ReadLockSlot() const { return FReadLockSlot; }

  // Which of this table's lock-file locks the database manager holds. The
  // table manager marks a table transaction-locked by hand when the
  // database manager holds the database transaction lock for it.
  TVersoLockStates LockStates() const { return FLockStates; }
  void IncludeState(TVersoLockState State) { FLockStates.Include(State); }
  void ExcludeState(TVersoLockState State) { FLockStates.Exclude(State); }

  // False, taking nothing, while any state is held; else the read lock
  // (ReadLockTimeout; 10225 when it times out) and true.
  bool ReadLock();
  // Releases the read lock when held (10226 when that fails).
  void ReadUnlock();
  // False while write-locked. With TransLock, first the transaction byte
  // unless held (10227 when it times out); then the write range
  // (WriteLockTimeout; 10227, releasing a transaction byte just taken).
  // True only when this call took the transaction byte.
  bool WriteLock(bool TransLock);
  // When write-locked: releases the range (10228) and, with TransUnlock, a
  // held transaction byte (10228).
  void WriteUnlock(bool TransUnlock);
  // False when transaction-locked; else the transaction byte
  // (TransLockTimeout; 10229) and true.
  bool TransLock();
  // Releases the transaction byte when held (10230).
  void TransUnlock();

private:
  friend class TVersoDatabaseLockManager;
  // Releases, without raising, every lock this manager took itself.
  void ReleaseHeldLocks();
  [[noreturn]] void RaiseTableError(std::uint16_t Code) const;

  TVersoDatabaseLockManager& FLockManager;
  std::int32_t FTableID;
  std::string FTableName;
  TVersoLockStates FLockStates;
  std::uint16_t FReadLockSlot = 0;
  // The physical locks this manager took (a state may also stand for a
  // database-wide lock, which the database lock manager holds).
  bool FHoldsReadByte = false;
  bool FHoldsWriteRange = false;
  bool FHoldsTransByte = false;
};

// Lists the table names of the database (data files without path and
// extension, in listing order).
using TVersoListTableNamesEvent = std::function<void(std::vector<std::string>& Names)>;

class TVersoDatabaseLockManager : public TVersoBaseObject {
public:
  // Directory ends in a path delimiter (for the in-memory database, the
  // directory under which its memory files are registered); DatabaseName
  // names the database in errors; ListTableNames fills a new file's list.
  TVersoDatabaseLockManager(TVersoBaseObject* Owner, const std::string& Directory, bool InMemory,
                            const std::string& DatabaseName,
                            TVersoListTableNamesEvent ListTableNames);
  // Releases every lock this manager still holds, frees the list and closes
  // the lock file (never deletes it).
  ~TVersoDatabaseLockManager() override;

  // Creates the lock file when it is missing, then opens it and reads its
  // list. The database is read-only (no list changes, every lock call
  // succeeds at once without locking) when the file carries the read-only
  // attribute, or when it is missing and cannot be created (a directory
  // that cannot be written). An open that fails for any other reason is
  // retried with short sleeps for OpenRetryTime and then raised, rather
  // than leaving the database read-only; a damaged file raises 8961 at
  // once.
  void Open();

  // List index (0-based) of the name, or -1.
  std::int32_t FindTable(const std::string& TableName) const;
  // 9480 when the list holds 4096 tables.
  void CheckTableLimit() const;
  // The table's entry, appended to the lock file when missing (under the
  // lock file's write lock, after reading what others appended).
  TVersoTableLockManager* AddTable(const std::string& TableName);

  // The database transaction lock (TransLockTimeout; 10229 / 10230); marks
  // every listed table transaction-locked / no longer.
  void TransLockDatabase();
  void TransUnlockDatabase();
  // The database transaction write lock (WriteLockTimeout; 10229 / 10230);
  // marks every listed table write-locked / no longer.
  void TransWriteLockDatabase();
  void TransWriteUnlockDatabase();

  bool ReadOnly() const { return FReadOnly; }
  // A read-only manager takes no locks and reads no list, so it works on
  // without its file. It lets go of it so that another manager of the same
  // folder opens the file afresh: opens of one path share one handle, and
  // with it the old read-only answer.
  void ReleaseReadOnlyFile();
  std::int32_t UpdateCount() const { return FUpdateCount; }
  std::int32_t TableCount() const { return static_cast<std::int32_t>(FTableLockManagers.size()); }
  // Entry by list index (table id - 1).
  TVersoTableLockManager* Table(std::int32_t Index) const {
    return FTableLockManagers[static_cast<std::size_t>(Index)].get();
  }
  const std::string& LockFileName() const { return FLockFile.FileName(); }
  bool InMemory() const { return FInMemory; }
  const std::string& DatabaseName() const { return FDatabaseName; }
  const TVersoLockGeometry& Geometry() const { return FGeometry; }
  const TVersoLockTimeouts& Timeouts() const { return FTimeouts; }
  // Taken from the engine's settings at creation.
  void SetTimeouts(const TVersoLockTimeouts& Value) { FTimeouts = Value; }
  // How long (ms) a failing open of an existing lock file is retried.
  std::uint32_t OpenRetryTime = 5000;

  // The four primitives of the lock file's locks, each true at once
  // without touching the file when the database is read-only, and false at
  // once while the lock file is not open. Time-outs are in seconds.
  // ReadLockRegion stores the slot it locked in Slot.
  bool ReadLockRegion(std::uint16_t& Slot, std::uint16_t Timeout, std::int64_t RegionStart);
  bool ReadUnlockRegion(std::uint16_t Slot, std::int64_t RegionStart);
  bool WriteLockRegion(std::uint16_t Timeout, std::int64_t Offset, std::int64_t Length);
  bool WriteUnlockRegion(std::int64_t Offset, std::int64_t Length);
  // Releases First, then Second; how many of the two were released (2 at
  // once when read-only).
  int WriteUnlockRegionPair(const TVersoLockRange& First, const TVersoLockRange& Second);
  bool WriteLockRegion(std::uint16_t Timeout, const TVersoLockRange& Range) {
    return WriteLockRegion(Timeout, Range.Offset, Range.Length);
  }
  bool WriteUnlockRegion(const TVersoLockRange& Range) {
    return WriteUnlockRegion(Range.Offset, Range.Length);
  }

  // The code with the database name, and the table name when given.
  [[noreturn]] void RaiseLockError(std::uint16_t Code, const std::string& TableName = {}) const;

private:
  enum class TCreateResult { Created, Exists, Failed };

  std::uint32_t CreateWindow() const;
  void CreateLockFileIfMissing();
  TCreateResult CreateAside();
  void EnterReadOnly();
  void WriteNewFile(const std::string& FileName);
  bool TryOpen(std::uint16_t& FailureCode);
  void ReadListAtOpen();
  void ForgetList();

  void BuildTableList();
  void ReadTableList();
  void WriteTableList();
  void ReadLockLockFile();
  void ReadUnlockLockFile();
  void WriteLockLockFile();
  void WriteUnlockLockFile();
  std::vector<std::string> ListedNames() const;
  [[noreturn]] void RaiseDamaged() const;

  std::string FDirectory;
  bool FInMemory;
  std::string FDatabaseName;
  TVersoListTableNamesEvent FListTableNames;
  TVersoEngineFile FLockFile;
  TVersoLockGeometry FGeometry;
  TVersoLockTimeouts FTimeouts;
  std::int32_t FUpdateCount = 0;
  std::uint16_t FLockSlot = 0;
  bool FReadOnly = false;
  // Why the last attempt to create the lock file failed (0: none did).
  std::uint16_t FCreateFailure = 0;
  bool FHoldsTransLock = false;
  bool FHoldsTransWriteLock = false;
  std::vector<std::unique_ptr<TVersoTableLockManager>> FTableLockManagers;
};
