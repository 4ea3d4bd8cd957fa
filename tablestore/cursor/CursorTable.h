// The lowest part of the cursor (Cursor.h): what it holds of the open
// table. Its identity (the database and table names), how it was asked to
// open, the table manager it shares with the table's other users, the
// table's locale and record size, the field mapping (CursorFieldMap.h), the
// change stamps it last saw, its own record and page buffers, the header
// values, the locks it takes and the errors it raises.
// The parts above it, in order: the active index (CursorActiveIndex.h), the
// filters (CursorFilters.h), the position (CursorPosition.h), the record
// path (CursorRecords.h) and the work on whole tables (CursorTableWork.h),
// with TVersoCursor (Cursor.h) on top. A part reaches the parts below it
// directly and those above it through Self().
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/HandleObjects.h"
#include "tablestore/core/Digests.h"
#include "tablestore/core/Locales.h"
#include "tablestore/cursor/CursorFieldMap.h"
#include "tablestore/expr/EngineDefinitions.h"
#include "tablestore/expr/ExprDataSource.h"
#include "tablestore/format/BufferCache.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/SessionManager.h"

class TObject;
class TVersoDatabaseManager;
class TVersoTableManager;
class TVersoRecordBuffer;
class TVersoPage;

// Table names keep at most this many characters.
inline constexpr std::size_t MaxCursorTableNameLength = 60;
// Index position of a cursor on which no index has been selected yet.
inline constexpr std::uint8_t VersoNoIndexPos = 128;
// Capacities of a cursor's handle tables.
inline constexpr std::int32_t MaxCursorFilters = 64;
inline constexpr std::int32_t MaxCursorBlobBuffers = 256;
// The field list of Locate and IndexAvailableForFields.
using TVersoKeyFields = std::array<std::uint16_t, 128>;
// Longest key, the room of the begin and end key buffers.
inline constexpr std::int32_t MaxCursorKeyBuffer = 4106;
// The modes of SaveToStream and LoadFromStream.
inline constexpr std::uint8_t VersoStreamAllRecords = 0;
inline constexpr std::uint8_t VersoStreamCopyRecords = 1;
inline constexpr std::uint8_t VersoStreamChangedRecords = 2;
// The operation kinds a cached-updates error names.
inline constexpr std::uint8_t VersoCacheInsert = 0;
inline constexpr std::uint8_t VersoCacheModify = 1;
inline constexpr std::uint8_t VersoCacheDelete = 2;
// The answers of OnCacheError.
inline constexpr std::uint8_t VersoCacheRaise = 0;
inline constexpr std::uint8_t VersoCacheAbort = 1;
inline constexpr std::uint8_t VersoCacheRetry = 2;
inline constexpr std::uint8_t VersoCacheSkip = 3;
// FieldOrigin keeps at most this many characters.
inline constexpr std::size_t MaxFieldOriginLength = 100;
// Columns of a delimited text the import and export take at most.
inline constexpr std::int32_t MaxTextColumns = 1024;

// A cached-updates write failed: the handler answers how to go on
// (Response as the engine's error hook answers).
using TVersoCacheErrorEvent = std::function<void(
    std::int32_t RecordNumber, std::uint16_t RecordSize, const std::uint8_t* RecordBuffer,
    const std::uint8_t* OldRecordBuffer, const std::exception& E, std::uint8_t OperationType,
    bool Retrying, std::uint8_t& Response)>;

class TVersoCursor;

class TCursorTable : public TVersoHandleObject,
                     public TVersoCursorBase,
                     public TVersoExprDataSource {
public:
  // Self is the cursor being built: the parts keep it to reach each other.
  TCursorTable(TVersoCursor& Self, TVersoDatabaseManager* Owner);
  ~TCursorTable() override;
  TCursorTable(const TCursorTable&) = delete;
  TCursorTable& operator=(const TCursorTable&) = delete;

  // --- Kind of open (set before opening) ----------------------------------------------
  bool Exclusive = false;
  // Requested before opening; also forced on by a read-only table.
  bool ReadOnly = false;
  bool Temporary = false;
  bool SystemOpen = false;
  bool ResultSet = false;
  bool SourceTable = false;
  bool CachedUpdates = false;
  // Header checks are skipped when opening; a repairing cursor selects no
  // index.
  bool Repairing = false;
  bool AlteringStructure = false;
  // Switches of the record write path used while copying records.
  bool SuppressRecordIDs = false;
  bool SuppressTriggers = false;
  bool SuppressFieldTrimming = false;
  // Read operations skip their implicit change detection.
  bool NoCursorChangeDetection = false;
  std::int32_t RecordsToRead = 1;
  std::int32_t ReadAheadRecords = 1;

  // --- Events --------------------------------------------------------------------------------
  // CloseCursor clears the first four.
  TVersoSteppedProgressEvent OnSteppedProgress;
  TVersoLogEvent OnLog;
  TVersoProgressEvent OnProgress;
  TVersoDataLostEvent OnDataLost;
  TVersoCacheErrorEvent OnCacheError;
  // Objects the dataset layer attaches for its callbacks; freed by
  // CloseCursor.
  std::unique_ptr<TObject> CallbackRecordObject;
  std::unique_ptr<TObject> CacheCallbackRecordObject;

  // --- Identity ----------------------------------------------------------------------
  TVersoDatabaseManager* DatabaseManager() const { return FDatabaseManager; }
  TVersoSessionManager* SessionManager() const;
  // Shared table state while open; nullptr when closed.
  TVersoTableManager* TableManager() const { return FTableManager; }

  const std::string& TableName() const { return FTableName; }
  // 10031 while open. Stores the value without the data extension, cut to
  // 60 characters.
  void SetTableName(const std::string& Value);
  const std::string& ErrorTableName() const { return FErrorTableName; }
  // As SetTableName, also while open.
  void SetErrorTableName(const std::string& Value);
  // ErrorTableName when set, else TableName: the name in every error.
  std::string ProperTableName() const;
  std::string ProperDatabaseName() const;

  // --- State ---------------------------------------------------------------------------------
  bool IsOpen() const { return FIsOpen; }
  // One of the table's files carries the read-only attribute: no locks, no
  // change detection.
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  // The table's locale while open, else the data header's.
  std::uint32_t LocaleID();
  // The open table locale's character map (nullptr while closed).
  const TVersoCharMap* CharMap() const { return FCharMap; }
  std::uint16_t FieldCount() const { return FFields.FieldCount(); }
  std::uint16_t RecordSize() const { return FRecordSize; }
  bool HasValidityChecks() const { return FFields.HasValidityChecks(); }
  bool HasDefaultValues() const { return FFields.HasDefaultValues(); }
  bool HasExpressionFields() const { return FFields.HasExpressionFields(); }
  bool HasAutoIncFields() const { return FFields.HasAutoIncFields(); }

  // The mapped field definitions, 1-based; nullptr outside 1..FieldCount.
  TVersoFieldDefinition* FieldDefinition(std::int32_t FieldIndex) const {
    return FFields.FieldDefinition(FieldIndex);
  }

  // Record buffers of RecordSize bytes and the index page buffer; nullptr
  // while closed.
  TVersoRecordBuffer* CurrentRecord() const { return FCurrentRecord.get(); }
  TVersoRecordBuffer* LastRecord() const { return FLastRecord.get(); }
  TVersoRecordBuffer* ScratchRecord() const { return FScratchRecord.get(); }
  TVersoRecordBuffer* HashRecord() const { return FHashRecord.get(); }
  TVersoPage* CurrentPage() const { return FCurrentPage.get(); }

  // --- Checks (each raises with the table and database names) -----------------------
  void CheckExclusive() const;    // 10253 unless Exclusive
  void CheckNotReadOnly() const;  // 11013 when ReadOnly
  void CheckNotOpen() const;      // 10031 when open
  // Commits the database's running transaction (flushing and releasing
  // locks), except on a result set that is not a source table.
  void CheckTransaction();
  bool InTransaction() const;

  // --- Change detection -------------------------------------------------------------------
  // True when a shared, writable cursor's last seen stamps differ from the
  // table manager's.
  bool PerformChangeDetection() const;
  void SynchLastUpdateStamps();
  // Unless NoCursorChangeDetection: on a change, resynchronises the range,
  // the filters and the position.
  void CheckForChanges();
  // Every read begins with it and ends with EndReadAccess (also on
  // failure): with strict change detection the table's read lock, else
  // CheckForChanges.
  void BeginReadAccess();
  void EndReadAccess();
  // The table's read lock for a shared, writable cursor; resynchronises when
  // the table had changed. Nothing for exclusive or marked tables.
  void ReadLockTable();
  void ReadUnlockTable();
  void ForceRefresh();
  // Takes and releases the read lock, resynchronising on a change.
  void Refresh();
  std::uint32_t DataUpdateStamp() const { return FDataUpdateStamp; }
  std::uint32_t IndexUpdateStamp() const { return FIndexUpdateStamp; }
  std::uint32_t BlobUpdateStamp() const { return FBlobUpdateStamp; }

  // --- Header values (open: the table manager's; closed: a fresh read) --------------------
  std::int32_t LastAutoIncID();
  void SetLastAutoIncID(std::int32_t Value);  // open cursors only
  std::int32_t BlobBlockSize();
  std::int32_t IndexPageSize();
  std::uint16_t UserMajorVersion();
  std::uint16_t UserMinorVersion();
  // "4.00" for the current format.
  std::string VersionNum();
  std::int32_t BlobBlockBufferSize() { return BlobBlockSize() - VersoBlockHeaderSize; }
  std::int32_t IndexPageBufferSize() { return IndexPageSize() - VersoPageHeaderSize; }
  // Open cursors only: a closed cursor answers 0 and ignores a value set.
  std::int32_t LastRecordID() const;
  void SetLastRecordID(std::int32_t Value);
  std::int32_t NextRecordID();
  std::int32_t LastBlobSignature() const;
  void SetLastBlobSignature(std::int32_t Value);
  std::int32_t NextBlobSignature();
  std::int32_t NextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(std::int32_t Value);

  // --- Record prefix in caller buffers ---------------------------------------------------------
  static std::uint8_t GetRecordStatus(const std::uint8_t* RecordBuffer);
  static void PutRecordStatus(std::uint8_t* RecordBuffer, std::uint8_t Value);
  static std::int32_t GetRecordNo(const std::uint8_t* RecordBuffer);
  static void PutRecordNo(std::uint8_t* RecordBuffer, std::int32_t Value);
  static std::int32_t GetRecordID(const std::uint8_t* RecordBuffer);
  static void PutRecordID(std::uint8_t* RecordBuffer, std::int32_t Value);
  static TMD5Digest GetRecordHash(const std::uint8_t* RecordBuffer);
  static void PutRecordHash(std::uint8_t* RecordBuffer, const TMD5Digest& Value);
  // The BLOB signature inside a BLOB field's 8-byte value (field offset +
  // 5); the field from the mapped or, with Physical, the table's
  // definitions. 0 / nothing for a field that is not a BLOB.
  std::int32_t GetBlobSignature(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                                bool Physical = false) const;
  void PutBlobSignature(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, std::int32_t Value,
                        bool Physical = false) const;
  // Sets a BLOB field's null byte to 1 (not null).
  void ResetBlobNull(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                     bool Physical = false) const;

  // --- Records through the cache -------------------------------------------------------------
  // A record through the cache. A successful read remembers in the buffer
  // which record it came from, except for free records and cached updates,
  // whose number words mean something else. False as GetIndexPage.
  bool GetRecordBuffer(std::int32_t Number, TVersoRecordBuffer*& Record,
                       int Direction = ReadAheadNone);
  void PutRecordBuffer(TVersoRecordBuffer* Record);
  // The record a new row takes from the free chain (or the end of the file).
  bool AllocateRecord(TVersoRecordBuffer*& Record);
  // Deleted, and unless the cursor holds cached updates the chain's head.
  void MarkRecordFree(TVersoRecordBuffer* Record);

  // --- Errors and the repair log -------------------------------------------------------------
  void LogRepairMessage(const std::string& Message) override;
  // Raises Code with ProperTableName and the database's name.
  [[noreturn]] void RaiseError(std::uint16_t Code) const;
  // Raises the engine error Code (nothing for 0) with the table's and the
  // database's names and Message.
  void CheckError(std::uint16_t ErrorCode, const std::string& ErrorMsg = {}) const;

  // --- Field definitions (CursorFieldMap.h) --------------------------------------------------
  TCursorFieldMap& Fields() { return FFields; }
  const TCursorFieldMap& Fields() const { return FFields; }
  TVersoFieldDefinition* GetFieldDefinition(std::uint16_t FieldNum) const {
    return FFields.GetFieldDefinition(FieldNum);
  }
  TVersoFieldDefinition* GetPhysicalFieldDefinition(std::uint16_t FieldNum) const {
    return FFields.GetPhysicalFieldDefinition(FieldNum);
  }
  TVersoFieldDefinition* GetFieldDefinitionByPos(std::int32_t FieldIndex) const {
    return FFields.GetFieldDefinitionByPos(FieldIndex);
  }
  TVersoFieldDefinition* GetFieldDefinitionByNumber(std::uint16_t FieldNum) const {
    return FFields.GetFieldDefinitionByNumber(FieldNum);
  }
  TVersoFieldDefinition* GetFieldDefinitionByName(const std::string& NameOfField) const {
    return FFields.GetFieldDefinitionByName(NameOfField);
  }
  bool FieldExists(const std::string& NameOfField) const {
    return FFields.FieldExists(NameOfField);
  }
  TVersoFieldDefinition* GetPhysicalFieldDefinitionForFieldName(const std::string& Name) const {
    return FFields.GetPhysicalFieldDefinitionForFieldName(Name);
  }
  TVersoFieldDefinition* GetPhysicalFieldDefinitionByPos(std::int32_t FieldIndex) const {
    return FFields.GetPhysicalFieldDefinitionByPos(FieldIndex);
  }
  TVersoFieldDefinition* GetPhysicalFieldDefinitionByNumber(std::uint16_t FieldNum) const {
    return FFields.GetPhysicalFieldDefinitionByNumber(FieldNum);
  }
  TVersoFieldDefinition* GetPhysicalFieldDefinitionByName(const std::string& NameOfField) const {
    return FFields.GetPhysicalFieldDefinitionByName(NameOfField);
  }
  std::uint16_t GetPhysicalFieldNumber(const std::string& NameOfField) const {
    return FFields.GetPhysicalFieldNumber(NameOfField);
  }
  void UpdateFieldDefinitionByPos(std::int32_t FieldIndex, const TVersoFieldDefinition& Buffer) {
    FFields.UpdateFieldDefinitionByPos(FieldIndex, Buffer);
  }
  void UpdatePhysicalFieldDefinitionByPos(std::int32_t FieldIndex,
                                          const TVersoFieldDefinition& Buffer) {
    FFields.UpdatePhysicalFieldDefinitionByPos(FieldIndex, Buffer);
  }

  // --- Cursor locks, flush and size -----------------------------------------------------------------
  // An exclusive or read-only cursor takes no locks: these do nothing
  // there. A lock that finds the table changed resynchronises the cursor.
  bool RecordIsLocked() const;
  bool TableIsLocked() const;
  // 0 locks the current record; 10258 when it cannot be had.
  void LockRecord(std::int32_t RecordToLock);
  void UnlockRecord(std::int32_t RecordToUnlock);
  void LockTable();    // 10241
  void UnlockTable();
  void WriteLockTable();
  void WriteUnlockTable();
  bool LockSemaphore(std::int32_t SemaphoreToLock);
  bool UnlockSemaphore(std::int32_t SemaphoreToUnlock);
  // Writes the dirty buffers and the headers asked for (an exclusive cursor
  // only advances the header stamps unless ForceFlush) and takes the
  // table's stamps as seen.
  void FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader,
                    bool ForceIndexHeader, bool ForceBlobHeader);
  // The table's files to the disk.
  void FlushOSBuffers();
  // See TVersoTableManager::OpenForOSFlush.
  std::vector<int> OpenForOSFlush();
  void FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes);
  // Data, index and BLOB file sizes; 0 for a closed cursor.
  std::int64_t TableSize() const;
  std::int64_t DataFileSize() const;
  std::int64_t IndexFileSize() const;
  std::int64_t BlobFileSize() const;

  // --- Field mapping (CursorFieldMap.h) and headers ------------------------------------------
  // Opening the cursor maps the table's own fields again.
  void SetFieldMapping(std::uint16_t NewNumberOfFields,
                       const TVersoFieldDefinition* NewFieldDefinitions);
  // The current list's expression fields placed after the record again, and
  // every field's origin (table.field, its number, the database) filled in.
  void SetDefaultFieldMapping();
  // Open: the table's header and the password in use (empty for a plain
  // table). Closed: the header read from the data file (12035 for an older
  // format, 12036 for a foreign or unknown one, 8961 for a damaged header)
  // and, for an encrypted table, the session's password for it, asked for
  // until one fits (10498 when the request is refused).
  void GetDataHeader(TVersoDataHeader& Header, std::string& Password);
  // The table's headers; a closed cursor leaves the argument as it is.
  void GetIndexHeader(TVersoIndexHeader& Header) const;
  void GetBlobHeader(TVersoBlobHeader& Header);

protected:
  TVersoCursor& Self() { return FSelf; }
  const TVersoCursor& Self() const { return FSelf; }

  TVersoDataHeader ClosedDataHeader() const;
  std::string ClosedTablePassword(const TVersoDataHeader& Header) const;
  void ResizeRecordBuffers();

  TVersoCursor& FSelf;
  TVersoDatabaseManager* FDatabaseManager;
  TVersoTableManager* FTableManager = nullptr;
  std::string FTableName;
  std::string FErrorTableName;
  bool FIsOpen = false;
  bool FMarkedReadOnly = false;
  std::uint32_t FLocaleID = 0;
  const TVersoCharMap* FCharMap = nullptr;
  std::uint16_t FRecordSize = 0;

  std::uint32_t FDataUpdateStamp = 0;
  std::uint32_t FIndexUpdateStamp = 0;
  std::uint32_t FBlobUpdateStamp = 0;

  std::unique_ptr<TVersoRecordBuffer> FCurrentRecord;
  std::unique_ptr<TVersoRecordBuffer> FLastRecord;
  std::unique_ptr<TVersoRecordBuffer> FScratchRecord;
  std::unique_ptr<TVersoRecordBuffer> FHashRecord;
  std::unique_ptr<TVersoPage> FCurrentPage;
  TCursorFieldMap FFields{FSelf};
};
