// The table manager: the shared state of one table inside one open
// database. All cursors a database manager opens on the table share it, so
// that they share one cache and one set of locks. The table's files (data,
// index and, when it has BLOB fields, BLOB) belong to it, with their
// buffers and header counters, and it is what creates, opens, closes,
// renames and deletes them. It watches the data header's update stamp for
// other users' changes and throws away buffers they made stale. It records
// which record, table and semaphore locks this database manager holds and
// takes them by the
// session's retry rule; it holds the table's read and write locks through
// the table's entry in the lock file; it carries the table's transaction
// state and the password whose key enciphers the table.
//
// Lock order within one write: table write lock, then record lock; an
// exclusive or read-only-marked table takes no locks at all.
//
// The BLOB file is made through a factory (TVersoBlobFile by default; tests
// may plug in another through SetBlobFileFactory). With the factory cleared,
// a table with BLOB fields can neither be created nor opened (10753 naming
// the first BLOB field); tables without BLOB fields never need one.
//
// A table manager is used by one thread at a time (the thread working in
// its session).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/SparseBitmap.h"
#include "tablestore/core/TableCipher.h"
#include "tablestore/format/BufferCache.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/locks/LockProtocol.h"

class TVersoDatabaseManagerBase;
class TVersoDatabaseLockManager;
class TVersoTableLockManager;
class TVersoSessionManager;

// Initial size of the record lock books, in bits (grown as needed).
inline constexpr std::int32_t RecordLockBitmapSize = 8192;

// What a table manager asks of the database that owns it. The database
// manager implements it (it is a TVersoDatabaseManagerBase as well).
class TVersoTableOwner {
public:
  virtual ~TVersoTableOwner() = default;
  // The database: name, directory, in-memory flag, session, read-only
  // flag, KeepTablesOpen.
  virtual TVersoDatabaseManagerBase& OwnerDatabase() = 0;
  // The database's lock-file manager; nullptr when the database has none
  // (its tables then take no lock-file locks).
  virtual TVersoDatabaseLockManager* OwnerLockManager() = 0;
  // True while the running transaction names its tables (a restricted
  // one); false for a full transaction.
  virtual bool RestrictedTransaction() const = 0;
};

// Makes the BLOB file object of a table.
using TVersoBlobFileFactory =
    std::function<std::unique_ptr<TVersoBufferedFile>(TVersoTableManagerBase* TableManager)>;
// Sets the process's factory and returns the previous one.
TVersoBlobFileFactory SetBlobFileFactory(TVersoBlobFileFactory Factory);

class TVersoTableManager : public TVersoTableManagerBase {
public:
  // Creates the password entry, the three lock books and the three file
  // objects (the BLOB file only when a factory is registered).
  explicit TVersoTableManager(TVersoTableOwner& Owner, const std::string& TableName = {});
  // Rolls back a running transaction and closes the files, without
  // raising.
  ~TVersoTableManager() override;
  TVersoTableManager(const TVersoTableManager&) = delete;
  TVersoTableManager& operator=(const TVersoTableManager&) = delete;

  // --- Identity and state -----------------------------------------------------
  TVersoTableOwner& Owner() const { return FOwner; }
  TVersoDatabaseManagerBase& DatabaseManager() const { return FOwner.OwnerDatabase(); }
  // nullptr when the database has no session.
  TVersoSessionManager* Session() const;
  // The table of a remote session: the server keeps its files and locks,
  // so this manager only keeps its books (uses, lock books, transaction
  // flag) and touches no file.
  bool GetIsRemote() const;

  // The name the table was opened by, exactly as the caller wrote it, so
  // possibly with the data extension.
  std::string TableName() const override { return FTableName; }
  void SetTableName(const std::string& Value) { FTableName = Value; }
  // Name for error messages; TableName when empty.
  std::string ErrorTableName;
  std::string ProperTableName() const;
  std::string DatabaseName() const override;

  std::uint16_t UseCount() const { return FUseCount; }
  std::uint16_t ClientUseCount() const { return FClientUseCount; }
  void IncUseCount();
  void DecUseCount();  // stops at 0
  void IncClientUseCount();
  void DecClientUseCount();  // stops at 0

  bool IsOpen() const { return FIsOpen; }
  // Opened exclusively: no lock-file entry, no locks. Set before opening.
  bool Exclusive = false;
  // No writes (set from the database before opening, or by the open when a
  // file opened read-only or is marked read-only).
  bool ReadOnly = false;
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  // A temporary table: temporary extensions; closing with FreeIfTemporary
  // drops its buffers instead of writing them.
  bool Temporary = false;
  // The index file was missing at open and was recreated empty.
  bool MissingIndex() const { return FMissingIndex; }
  bool InTransaction() const override { return FInTransaction; }
  bool WrittenTo() const { return TableWrittenTo(); }

  // The table's entry in the lock file; nullptr when exclusive, marked
  // read-only, closed, or the database has no lock manager.
  TVersoTableLockManager* TableManagerLocks() const { return FTableManagerLocks; }

  // --- Lifecycle and files -------------------------------------------------------
  // Unless SystemOpen, counts one more use; opens the files when not open
  // (recreating a missing index file), takes the table's lock-file entry and
  // reads (and with DoHeaderChecks checks) the headers under the table's
  // read lock. A failure takes the use back, closes the files (also in a
  // database that keeps tables open) and passes on.
  void OpenTable(bool SystemOpen, bool DoHeaderChecks);
  // Unless SystemOpen, counts one use less; the last use outside a
  // transaction releases every lock and closes the files (unless the
  // database keeps tables open and this is a shared, non-system open).
  void CloseTable(bool FreeIfTemporary, bool SystemOpen);
  // Creates the three files of a new table. IndexDefinitions holds
  // NumberOfIndexes + 1 definitions (the primary first) and, when it has
  // 32 entries, slot 31 (the full-text index) last; shorter lists get the
  // empty "Sys Text" definition there. On failure every file made is closed
  // and deleted, and the use counted for the create is taken back.
  void CreateTable(std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
                   std::uint16_t NewUserMinorVersion, bool NewEncrypted,
                   const std::string& NewPassword, const std::string& NewDescription,
                   std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize,
                   std::int32_t NewLastAutoIncID, std::int32_t NumberOfFields,
                   const std::vector<TVersoFieldDefinition>& FieldDefinitions,
                   std::int32_t NumberOfIndexes,
                   const std::vector<TVersoIndexDefinition>& IndexDefinitions,
                   bool UseTemporaryFlag, bool IsResultSet);
  // Deletes the data file and, when they exist, the index and BLOB files.
  void DeleteTable();
  // Renames the existing files into NewDatabaseManager's directory under
  // NewTableName (or its backup extensions, replacing existing backups),
  // then forces the folders' entries to the disk; a folder that cannot be
  // forced raises, the files keeping their new names.
  void RenameTable(TVersoDatabaseManagerBase& NewDatabaseManager, const std::string& NewTableName,
                   bool BackupExtensions);
  void EmptyTable();
  void EmptyIndex();
  // Keeps a copy of the index file in TempDirectory, where the temporary
  // database lives, named after the table with the index backup extension.
  void InternalBackupIndex(TVersoDatabaseManagerBase& TempDatabaseManager);
  void InternalRestoreIndex(TVersoDatabaseManagerBase& TempDatabaseManager, bool RemoveOnly,
                            bool RemoveBackup);
  // The three file names and flags.
  void AssignTableParams(bool UseTemporaryFlag, bool IsResultSet);
  // The file names AssignTableParams gives for a directory and table name.
  std::string FileNameFor(const std::string& Directory, const std::string& Extension) const;

  // --- Locks and change detection ---------------------------------------------------
  // A lock may reveal that someone else wrote to the table meanwhile; the
  // buffers are then gone and the call returns true, telling the cursor to
  // find its place again.
  bool PerformChangeDetection();
  bool ReadLockTable();
  void ReadUnlockTable();
  bool HoldsWriteLock() const;
  // No lock of this process keeps other commits out of the table.
  bool WatchesOtherWriters() const;
  // Another process has committed since the headers were read: they are
  // read again and every cached unit is dropped. True in that case.
  bool RefreshAfterOtherCommits();
  bool WriteLockTable();
  void WriteUnlockTable();
  // 10258 for record 0, a record already held, or one not obtained within
  // the session's retries. Leaves the table read-locked (unless strict
  // change detection spared the read lock): the caller releases it.
  bool LockRecord(std::int32_t RecordToLock);
  // 10242 for a record not held or a failed unlock.
  void UnlockRecord(std::int32_t RecordToUnlock);
  void UnlockAll(bool TransactionLocks);
  // 10241 while the table lock or any record lock is held, or when not
  // obtained within the retries.
  bool LockTable();
  void UnlockTable();
  bool LockSemaphore(std::int32_t SemaphoreToLock);
  bool UnlockSemaphore(std::int32_t SemaphoreToUnlock);
  void UnlockAllSemaphores();
  bool CheckForRecordLock(std::int32_t RecordNum) const;
  bool CheckForTransactionRecordLock(std::int32_t RecordNum) const;
  bool RecordIsLocked(std::int32_t RecordNum) const;
  bool TableIsLocked() const { return FTableLock; }
  bool TransactionTableLock() const { return FTransactionTableLock; }
  bool SemaphoreIsLocked(std::int32_t Semaphore) const;
  // Records held, ascending (tests and diagnostics).
  std::vector<std::int32_t> LockedRecords() const;
  std::vector<std::int32_t> TransactionLockedRecords() const;

  // --- Transactions -------------------------------------------------------------------
  void StartTransaction();
  void CommitTransaction(bool ForceFlush, bool ReleaseLocks);
  void RollbackTransaction();

  // --- Buffers and headers -------------------------------------------------------------
  void FlushBuffers(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                    bool ForceBlobHeader, bool ForceOSFlush);
  void FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes);
  // For a job that changes the files in place and failed half-way: what it
  // has not written yet is dropped, and nothing more is written until the
  // table is closed, so that the close cannot store half a job as a whole.
  void DiscardUnwritten();
  // Writes the index file's pages, header and definitions and waits for
  // the disk, outside the frame of FlushBuffers: for a job that stored the
  // interrupted-write mark itself and takes it away only once it is done.
  void WriteIndexFileNow();
  // For a job that changes the files in place over many writes (a repair):
  // the interrupted-write mark goes to the disk, and is waited for, before
  // anything else is written, and the frames of FlushBuffers leave it
  // standing until the job releases it.
  void HoldInterruptedWriteMark();
  // The job is done: every cached change is written and every file is on
  // the disk under the mark; then one data header write, waited for last,
  // stores the mark as KeepMark says.
  void ReleaseInterruptedWriteMark(bool KeepMark);
  // The job found it must change nothing: whatever it has not written is
  // dropped (see DiscardUnwritten), and a mark it stored is cleared again
  // (MarkedBefore: the table came with the mark, which stays).
  void AbandonHeldMark(bool MarkedBefore);
  // A job that failed lets go of the mark without writing: it stays on the
  // disk and in the header, for the next frame or open to deal with.
  void StopHoldingMark() { FMarkHeld = false; }
  void FlushOSBuffers();
  // FlushOSBuffers with the waits for the disk left to the caller: handles
  // of the files (see TVersoSharedFile::OpenForFlush), which the caller
  // flushes and closes; a file that has none is flushed here.
  std::vector<TVersoFileHandle> OpenForOSFlush();
  // The undo of one record write over the data, index and BLOB files (see
  // TVersoBufferedFile::BeginUndo).
  void BeginWriteUndo();
  void EndWriteUndo();
  void RollbackWriteUndo();
  bool WriteUndoActive() const { return FDataFile->UndoActive(); }
  void UpdateHeaderStamps(bool UpdateDataHeader, bool UpdateIndexHeader, bool UpdateBlobHeader);
  void ReadHeaders();
  void CheckHeaders();
  void ClearHeaders();
  void ClearIndexHeader();
  // False when the data header was refused as it cannot be mended (then
  // nothing else was checked, and the index and BLOB headers count as not
  // valid), or the index header was: nothing was changed.
  bool RepairHeaders(TVersoCursorBase* Cursor, bool VerifyOnly, bool& DataValid,
                     bool& IndexValid, bool& BlobValid);
  void UpdateDataHeader(std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
                        std::uint16_t NewUserMinorVersion, bool NewEncrypted,
                        const std::string& NewPassword, const std::string& NewDescription,
                        std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize,
                        std::int32_t NewLastAutoIncID);
  TVersoDataHeader GetDataHeader() const { return FDataFile->Header(); }
  TVersoIndexHeader GetIndexHeader() const { return FIndexFile->Header(); }
  // The BLOB header as the file holds it; zero for a table without BLOB
  // fields.
  TVersoBlobHeader GetBlobHeader();

  // --- Encryption ------------------------------------------------------------------------
  bool GetEncrypted() const { return FDataFile->Encrypted(); }
  // The table password's text; empty when none.
  std::string GetPassword() const;
  void VerifyDigest(const TMD5Digest& Value) override;
  // Finds (asking the session's password event while it offers more) the
  // password, makes it the table's key and returns its enciphered digest;
  // 10498 when none is found.
  TMD5Digest GetDigestForPassword(const std::string& Value);
  TVersoPassword* CheckForDigest(const TMD5Digest& Value) const;
  TVersoPassword* GetDataPassword(const std::string& Value) const;
  bool AskForPassword();
  void Encrypt(std::uint8_t* Buffer, std::int32_t BufferSize);
  void Decrypt(std::uint8_t* Buffer, std::int32_t BufferSize);
  const TVersoPassword& DataPassword() const { return *FDataPassword; }

  // --- What the files ask (TVersoTableManagerBase) ---------------------------------------
  bool ForceBufferFlush() const override;
  bool StrictChangeDetection() const override;
  // Shared, writable table without a lock of its own held: every commit
  // raises the stored stamp before its first unit, so a stamp unchanged
  // before and after the read vouches for the units. Otherwise the headers
  // and the units are read again under the read lock, which no commit can
  // come between.
  bool ReadAgreeingUnits(TUnitRead Read) override;
  bool Encrypted() const override { return FDataFile->IsOpen() && FDataFile->Encrypted(); }
  void EncryptBuffer(std::uint8_t* Buffer, std::int32_t Size) override { Encrypt(Buffer, Size); }
  void DecryptBuffer(std::uint8_t* Buffer, std::int32_t Size) override { Decrypt(Buffer, Size); }
  TVersoDataFile* DataFile() override { return FDataFile.get(); }

  // --- Files -------------------------------------------------------------------------------
  TVersoDataFile& Data() const { return *FDataFile; }
  TVersoIndexFile& Index() const { return *FIndexFile; }
  // nullptr when no BLOB file class is registered.
  TVersoBufferedFile* BlobFile() const { return FBlobFile.get(); }
  bool HasBlobFields() const { return FDataFile->BlobFieldCount() > 0; }

  // --- Forwarders ----------------------------------------------------------------------------
  std::int32_t GetRecordCount() const { return FDataFile->GetRecordCount(); }
  void SetRecordCount(std::int32_t Value) { FDataFile->SetRecordCount(Value); }
  void IncRecordCount() { FDataFile->IncRecordCount(); }
  void DecRecordCount() { FDataFile->DecRecordCount(); }
  std::int32_t GetFieldCount() const { return FDataFile->FieldCount(); }
  std::int32_t GetBlobFieldCount() const { return FDataFile->BlobFieldCount(); }
  std::int32_t GetIndexCount() const { return FIndexFile->IndexCount(); }
  bool GetAutoPrimaryIndex() const { return FIndexFile->AutoPrimaryIndex(); }
  std::int32_t GetRecordSize() const { return FDataFile->RecordLength(); }
  std::int32_t GetRecordBufferSize() const { return FDataFile->BufferSize(); }
  std::int32_t GetBlobBlockSize() const { return FDataFile->BlobBlockSize(); }
  std::int32_t GetIndexPageSize() const { return FDataFile->IndexPageSize(); }
  std::int32_t GetIndexPageBufferSize() const { return FIndexFile->BufferSize(); }
  std::uint32_t GetLocaleID() const { return FDataFile->LocaleID(); }
  std::uint16_t GetUserMajorVersion() const { return FDataFile->UserMajorVersion(); }
  std::uint16_t GetUserMinorVersion() const { return FDataFile->UserMinorVersion(); }
  std::uint8_t GetVersionNum() const { return FDataFile->VersionNum(); }
  std::string GetDescription() const { return FDataFile->Description(); }
  TDateTime GetLastUpdated() const { return FDataFile->LastUpdated(); }
  TVersoFieldDefinition* GetFieldDefinitionByPos(std::int32_t FieldIndex) {
    return FDataFile->GetFieldDefinitionByPos(FieldIndex);
  }
  TVersoFieldDefinition* GetFieldDefinitionByNumber(std::int32_t FieldNum) {
    return FDataFile->GetFieldDefinitionByNumber(FieldNum);
  }
  TVersoFieldDefinition* GetFieldDefinitionByName(const std::string& Name) {
    return FDataFile->GetFieldDefinitionByName(Name);
  }
  std::uint16_t GetFieldNumber(const std::string& Name) { return FDataFile->GetFieldNumber(Name); }
  void UpdateFieldDefinitionByPos(std::int32_t FieldIndex, const TVersoFieldDefinition& Value) {
    FDataFile->UpdateFieldDefinitionByPos(FieldIndex, Value);
  }
  const TVersoIndexDefinition& GetIndexDefinition(std::int32_t IndexPos) const {
    return FIndexFile->GetIndexDefinition(IndexPos);
  }
  void SetIndexDefinition(std::int32_t IndexPos, const TVersoIndexDefinition& Value) {
    FIndexFile->SetIndexDefinition(IndexPos, Value);
  }
  void UpdateIndexDefinition(std::int32_t IndexPos, const TVersoIndexDefinition& Value) {
    FIndexFile->UpdateIndexDefinition(IndexPos, Value);
  }
  bool IndexExists(const std::string& Name) const { return FIndexFile->IndexExists(Name); }
  void AddPrimaryIndex(const TVersoIndexDefinition& Value) { FIndexFile->AddPrimaryIndex(Value); }
  void AddSecondaryIndex(const TVersoIndexDefinition& Value) {
    FIndexFile->AddSecondaryIndex(Value);
  }
  void DeleteIndex(std::int32_t IndexPos, bool AdjustIndexDefinitions) {
    FIndexFile->DeleteIndex(IndexPos, AdjustIndexDefinitions);
  }
  std::int32_t GetDataLastUpdateStamp() const { return FDataFile->LastUpdateStamp(); }
  std::int32_t GetIndexLastUpdateStamp() const { return FIndexFile->LastUpdateStamp(); }
  // 0 without BLOB fields.
  std::int32_t GetBlobLastUpdateStamp() const;
  std::int32_t GetPhysicalRecordsUsed() const { return FDataFile->IOBlocksUsed(); }
  std::int32_t GetPhysicalPagesUsed() const { return FIndexFile->IOBlocksUsed(); }
  std::int32_t GetPhysicalBlocksUsed() const;
  std::int32_t GetRootPageNumber(std::int32_t IndexPos) const {
    return FIndexFile->GetRootPageNumber(IndexPos);
  }
  void SetRootPageNumber(std::int32_t IndexPos, std::int32_t Value) {
    FIndexFile->SetRootPageNumber(IndexPos, Value);
  }
  std::int32_t GetDataRootPageNumber(std::int32_t IndexPos) const {
    return FIndexFile->GetDataRootPageNumber(IndexPos);
  }
  void SetDataRootPageNumber(std::int32_t IndexPos, std::int32_t Value) {
    FIndexFile->SetDataRootPageNumber(IndexPos, Value);
  }
  std::int32_t GetNextFreeRecordNumber() const { return FDataFile->GetNextFreeRecordNumber(); }
  void SetNextFreeRecordNumber(std::int32_t Value) { FDataFile->SetNextFreeRecordNumber(Value); }
  std::int32_t GetNextFreePageNumber() const { return FIndexFile->GetNextFreePageNumber(); }
  void SetNextFreePageNumber(std::int32_t Value) { FIndexFile->SetNextFreePageNumber(Value); }
  std::int32_t GetLastRecordID() const { return FDataFile->GetLastRecordID(); }
  std::int32_t GetNextRecordID() { return FDataFile->GetNextRecordID(); }
  std::int32_t GetLastAutoIncID() const { return FDataFile->GetLastAutoIncID(); }
  void SetLastAutoIncID(std::int32_t Value) { FDataFile->SetLastAutoIncID(Value); }
  std::int32_t GetLastBlobSignature() const { return FDataFile->GetLastBlobSignature(); }
  std::int32_t GetNextBlobSignature() { return FDataFile->GetNextBlobSignature(); }
  void PrefetchRecord(std::int32_t Number) const { FDataFile->PrefetchUnit(Number); }
  bool CopyUncachedRecord(TVersoCursorBase* Cursor, std::int32_t Number, int ReadAheadDirection,
                          std::uint8_t* Target, std::int32_t Size) {
    return FDataFile->CopyUncachedUnit(Cursor, Number, ReadAheadDirection, Target, Size);
  }
  bool GetRecord(TVersoCursorBase* Cursor, std::int32_t Number, TVersoRecordBuffer*& Record,
                 int ReadAheadDirection = ReadAheadNone, bool ReadAhead = false) {
    return FDataFile->GetRecord(Cursor, Number, Record, ReadAheadDirection, ReadAhead);
  }
  void PutRecord(TVersoRecordBuffer* Record) { FDataFile->PutBuffer(Record); }
  bool GetPage(TVersoCursorBase* Cursor, std::int32_t IndexPos, std::int32_t Number,
               TVersoPage*& Page) {
    return FIndexFile->GetPage(Cursor, IndexPos, Number, Page);
  }
  void PutPage(TVersoPage* Page) { FIndexFile->PutBuffer(Page); }
  // A BLOB block through the BLOB file's cache (10753 without a BLOB file).
  bool GetBlock(TVersoCursorBase* Cursor, std::int32_t Number, TVersoBuffer*& Block,
                int ReadAheadDirection = ReadAheadNone, bool ReadAhead = false);
  void PutBlock(TVersoBuffer* Block);
  // The record a new row takes (see TVersoDataFile::TakeFreeRecord).
  bool CreateRecord(TVersoCursorBase* Cursor, TVersoRecordBuffer*& Record) {
    return FDataFile->TakeFreeRecord(Cursor, Record);
  }
  void FreeRecord(TVersoRecordBuffer* Record, bool CachedUpdates) {
    FDataFile->FreeRecord(Record, CachedUpdates);
  }
  std::int64_t GetDataFileSize() const { return FDataFile->FileSize(); }
  std::int64_t GetIndexFileSize() const { return FIndexFile->FileSize(); }
  // 0 without BLOB fields.
  std::int64_t GetBlobFileSize() const;
  std::int64_t GetDataCacheHits() const { return FDataFile->CacheHits(); }
  std::int64_t GetDataCacheMisses() const { return FDataFile->CacheMisses(); }
  std::int64_t GetIndexCacheHits() const { return FIndexFile->CacheHits(); }
  std::int64_t GetIndexCacheMisses() const { return FIndexFile->CacheMisses(); }

private:
  TVersoLockRetryRule RetryRule() const;
  TVersoLockGeometry LockGeometry() const;
  [[noreturn]] void RaiseTableError(std::uint16_t Code) const;
  [[noreturn]] void RaiseMissingBlobFile() const;
  TVersoBufferedFile& RequireBlobFile() const;
  bool BlobFileOpen() const;

  void OpenFiles(bool DoHeaderChecks);
  void AbandonOpen(bool SystemOpen) noexcept;
  void OpenIndexFile();
  void RecreateIndexFile();
  void CreateFiles(std::uint32_t NewLocaleID, std::uint16_t NewUserMajorVersion,
                   std::uint16_t NewUserMinorVersion, bool NewEncrypted,
                   const std::string& NewPassword, const std::string& NewDescription,
                   std::int32_t NewIndexPageSize, std::int32_t NewBlobBlockSize,
                   std::int32_t NewLastAutoIncID,
                   const std::vector<TVersoFieldDefinition>& FieldDefinitions,
                   std::int32_t NumberOfIndexes,
                   const std::vector<TVersoIndexDefinition>& IndexDefinitions);
  void DiscardCreatedFiles() noexcept;
  void CloseFiles();
  void TakeTableManagerLocks();
  void ReadAndCheckHeaders(bool DoHeaderChecks);
  // Writes a file's buffers, header and definitions; true when the header
  // was written. FlushOS: flush the OS buffers when something was written,
  // here or (WrittenBefore) by the caller.
  bool FlushFile(TVersoBufferedFile& File, bool AdjustBuffers, bool ForceHeader, bool FlushOS,
                 bool HeaderNow, const std::function<bool()>& WriteDefinitions,
                 bool WrittenBefore = false);
  void FlushEveryFileToDisk();
  bool ChangeNeedsFrame() const;
  void LockRecordRetrying(std::int32_t RecordToLock, bool& Result);
  void AddRecordLock(std::int32_t RecordToLock);
  void CommitRestricted(bool ForceFlush, bool ReleaseLocks);
  void ForceFolder(const std::string& Folder) const;
  std::string RenamedFileName(TVersoDatabaseManagerBase& NewDatabaseManager,
                              const std::string& NewTableName, const std::string& Extension) const;
  std::string IndexBackupName(TVersoDatabaseManagerBase& Database) const;

  TVersoTableOwner& FOwner;
  std::string FTableName;
  std::uint16_t FUseCount = 0;
  std::uint16_t FClientUseCount = 0;
  bool FIsOpen = false;
  bool FMarkedReadOnly = false;
  bool FMissingIndex = false;
  bool FInTransaction = false;
  // A job holds the interrupted-write mark (HoldInterruptedWriteMark).
  bool FMarkHeld = false;
  bool FTableLock = false;
  bool FTransactionTableLock = false;
  TVersoTableLockManager* FTableManagerLocks = nullptr;
  // The stored stamp as the last read without the lock found it after its
  // copy, when that was the held one.
  std::uint32_t FStampSeenAfterRead = 0;
  bool FStampSeenKnown = false;
  TVersoSparseBitmap FRecordLocks;
  TVersoSparseBitmap FTransactionRecordLocks;
  TVersoSparseBitmap FSemaphoreLocks;
  std::unique_ptr<TVersoDataFile> FDataFile;
  std::unique_ptr<TVersoIndexFile> FIndexFile;
  std::unique_ptr<TVersoBufferedFile> FBlobFile;
  std::unique_ptr<TVersoPassword> FDataPassword;
};
