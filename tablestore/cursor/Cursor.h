// The cursor is what a single user holds of a table: everything that may
// differ between two users of the same table stays here (where it stands,
// which index orders it, its range and filters, its record and page
// buffers, open BLOBs, its copy of the field definitions, the full-text
// settings), so that users never disturb each other's view.
// What the table's users share (files, headers, buffers, counters, locks,
// the password) lives in the table manager, which the database manager
// hands out per table name.
//
// Life: created (closed) -> OpenCursor -> CloseCursor, any number of times
// -> destroyed. TableName can change only between a close and the next
// open. An open that fails gives the table manager back and leaves nothing
// open. From construction on, the database manager knows the cursor, so
// freeing the database manager also frees cursors nobody destroyed.
//
// Opening checks, in this order (through the database and table managers
// and the data file): the table in use exclusively, or an exclusive open
// of a table in use (11013, also against another session or process); the
// data header's format version (12035 for an older valid version, 12036
// for anything else), its signature digest (12036 unless it is the
// engine's or the built-in default signature's), its field count (8961
// above 1024) and, for an encrypted table, a known password (10498); then,
// unless repairing or altering, the files' sizes and headers (8961, 8962,
// 8965).
//
// Each concern that owns state of its own is a part with its own header,
// which the cursor owns and forwards to under the names callers use: the
// full-text parameters, word index and word searches (CursorTextIndex.h);
// the open BLOB buffers and the record path's BLOB steps (CursorBlobs.h);
// the field mapping (CursorFieldMap.h); the range and the key services on
// an index (CursorKeyRanges.h).
//
// The cursor works on local sessions only: on a database of a remote
// session OpenCursor raises 11308, and the remote cursor
// (tablestore/remote/RemoteCursor.h) sends its operations to the server.
//
// Later parts of the cursor (navigation and keys, the record read and
// write path, bookmarks, cursor locks, filters, searching) extend this
// class in further source files. Indexes and positioning live in
// CursorIndexes.cpp; the lifecycle opens on the first index through
// SelectIndex, RefreshRangeAndFilters and SetToBegin, and change detection
// resynchronises through RefreshRangeAndFilters and RepositionCurrentRecord.
#pragma once

#include "tablestore/cursor/CursorTableWork.h"

class TVersoCursor : public TCursorTableWork {
public:
  // Registers the cursor with its database manager. NoRemoteCall is kept
  // for the callers' sake; sessions are local.
  explicit TVersoCursor(TVersoDatabaseManager* Owner, bool NoRemoteCall = false);
  // Unregisters, then Reset. Never raises.
  ~TVersoCursor() override;
  TVersoCursor(const TVersoCursor&) = delete;
  TVersoCursor& operator=(const TVersoCursor&) = delete;

  // Closes the cursor (freeing a temporary table) and drops its filters'
  // and BLOB buffers' state.
  void Reset();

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


  // --- State -----------------------------------------------------------------------------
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

  std::uint8_t IndexPos() const { return FIndexPos; }
  bool IsPhysicalNavigation() const { return FIndexPos == VersoPhysicalOrderPos; }
  const std::string& IndexName() const { return FIndexName; }
  std::uint16_t KeySize() const { return FKeySize; }
  std::uint8_t KeyFieldCount() const { return FKeyFieldCount; }
  bool KeyUnique() const { return FKeyUnique; }
  bool KeyDescending() const { return FKeyDescending; }
  bool KeyCaseInsensitive() const { return FKeyCaseInsensitive; }
  std::uint8_t CompressionType() const { return FCompressionType; }
  bool NoKeyStatistics() const { return FNoKeyStatistics; }

  bool RangeInEffect() const { return FRange.InEffect(); }
  bool FiltersInEffect() const { return FFiltersInEffect; }
  std::int32_t BeginSequenceNumber() const { return FRange.BeginSequence(); }
  std::int32_t EndSequenceNumber() const { return FRange.EndSequence(); }
  std::int32_t FilteredRecordCount() const { return FFilteredRecordCount; }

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

  // --- Opening and closing ------------------------------------------------------------
  // InitializeOnly: the table manager is already attached (right after the
  // table was created) and only the cursor's own state is built. Any
  // failure after the table manager was attached closes the cursor again
  // (freeing a temporary table) and passes on.
  void OpenCursor(bool NoRemoteCall = false, bool InitializeOnly = false);
  // Attaches the manager of a table just created, for OpenCursor with
  // InitializeOnly. Only while closed.
  void AttachTableManager(TVersoTableManager* Value);
  // Writes dirty full-text parameters, then releases the cursor's state and
  // its use of the table. A failure to write the parameters is raised after
  // the cursor is closed (they are lost); a failure of the table's close
  // leaves the cursor closed as well.
  void CloseCursor(bool FreeIfTemporary = true);

  // --- Checks (each raises with the table and database names) -----------------------
  void CheckExclusive() const;    // 10253 unless Exclusive
  void CheckNotReadOnly() const;  // 11013 when ReadOnly
  void CheckNotOpen() const;      // 10031 when open
  // Commits the database's running transaction (flushing and releasing
  // locks), except on a result set that is not a source table.
  void CheckTransaction();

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

  // --- Full text (CursorTextIndex.h) -------------------------------------------------------------
  TCursorTextIndex& TextIndex() const { return *FTextIndex; }
  void GetTextIndexParams();
  TVersoLocaleStringList& TextStopWords();
  const TVersoCharSet& TextSpaceChars();
  const TVersoCharSet& TextIncludeChars();
  void SetTextIndexParams(const TVersoLocaleStringList* StopWords, const TVersoCharSet& SpaceChars,
                          const TVersoCharSet& IncludeChars);
  bool TextIndexParamsRead() const;
  bool TextIndexParamsDirty() const;
  std::int64_t CountTextIndexKeys();
  bool TextIndexUsable() const;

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

  // --- Buffer helpers of the index, record and BLOB code ---------------------------------------
  // A page of the active index (GetTextParamPage: of position 31) with its
  // use raised; false when the buffers were refreshed meanwhile: the
  // caller starts its walk again.
  bool GetIndexPage(std::int32_t Number, TVersoPage*& Page);
  bool GetTextParamPage(std::int32_t Number, TVersoPage*& Page);
  // Ends one use of a page.
  void PutIndexPage(TVersoPage* Page);
  // The head of the free page list, or a new page at the end of the file,
  // initialised for the active index (for position 31 as a data page).
  // False as GetIndexPage.
  bool AllocateIndexPage(TVersoPage*& Page);
  bool AllocateTextParamPage(TVersoPage*& Page);
  // Links the page into the free list as its head, with no keys.
  void ReleaseIndexPage(TVersoPage* Page);
  std::int32_t GetRootPageNumber() const;
  void SetRootPageNumber(std::int32_t Value);
  // The active index's root page; false for an index without one. A root
  // page of another type than 0 or 3, or one without keys, raises 8965.
  bool GetRootPage(TVersoPage*& Page);
  // A record through the cache. A successful read remembers in the buffer
  // which record it came from, except for free records and cached updates,
  // whose number words mean something else. False as GetIndexPage.
  bool GetRecordBuffer(std::int32_t Number, TVersoRecordBuffer*& Record,
                       int Direction = ReadAheadNone);
  // Copies the record into a caller buffer of RecordSize bytes, trying a
  // second time when the first read reports a refresh; false when both did.
  bool ReadRecordInto(std::int32_t Number, std::uint8_t* Buffer, int Direction = ReadAheadNone);
  void PutRecordBuffer(TVersoRecordBuffer* Record);
  // The record a new row takes from the free chain (or the end of the file).
  bool AllocateRecord(TVersoRecordBuffer*& Record);
  // Deleted, and unless the cursor holds cached updates the chain's head.
  void MarkRecordFree(TVersoRecordBuffer* Record);

  // --- BLOB values (CursorBlobs.h) ----------------------------------------------------------------
  TCursorBlobs& Blobs() const { return *FBlobs; }
  std::int32_t OpenBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, std::uint8_t Mode,
                        bool SystemBlob = false, bool UsePhysicalFields = false);
  void FreeBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, bool SystemBlob = false,
                bool UsePhysicalFields = false);
  std::int32_t GetBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, bool UsePhysicalFields,
                       std::int32_t Length, std::uint8_t* Dest, std::int32_t Offset);
  void PutBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, bool UsePhysicalFields,
               std::int32_t Length, const std::uint8_t* Source, std::int32_t Offset);
  void TruncateBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, bool UsePhysicalFields,
                    std::int32_t NewSize);
  std::int32_t GetBlobSize(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                           bool UsePhysicalFields);
  bool ValidBlobHandle(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                       bool UsePhysicalFields);
  std::int32_t OpenBlobCount() const;
  std::vector<std::uint8_t> ReadBlobValue(const TVersoFieldDefinition& Field,
                                          const std::uint8_t* Record);
  void CancelAllBlobs(std::uint8_t* RecordBuffer);
  void FreeAllBlobs(bool ForceFree);
  void CreateBlobCopies(std::uint8_t* RecordBuffer, bool UsePhysicalFields);

  // --- B-tree level helpers ---------------------------------------------------------------------
  std::uint8_t CurrentLevel() const { return FCurrentLevel; }
  std::int32_t GetParentPage() const;
  void SetParentPage(std::int32_t Value);
  std::int32_t GetParentKeyCounter() const;
  void SetParentKeyCounter(std::int32_t Value);
  void ClearLevels();
  // One level deeper (at most 255) and one back (never below 1).
  void LevelUp();
  void LevelDown();

  // --- Events --------------------------------------------------------------------------------

  // --- What the table files ask (TVersoCursorBase) -----------------------------------------------
  void LogRepairMessage(const std::string& Message) override;

  // Raises Code with ProperTableName and the database's name.
  [[noreturn]] void RaiseError(std::uint16_t Code) const;

  // --- Table maintenance (CursorMaintenance.cpp) ------------------------------------------------
  // Checks the table's three files record by record and, unless VerifyOnly,
  // mends what it finds; every finding goes to OnLog (SendLog), the steps to
  // OnSteppedProgress (SendProgress). Closed, exclusive cursor, writable
  // unless VerifyOnly. A set interrupted-write mark makes the indexes
  // invalid: repair rebuilds them and clears the mark only once the rebuild
  // went through. Before a repair writes anything, the three files are
  // copied under the backup extensions; the copies go again after a repair
  // that kept every record. A record whose unique key another record holds
  // leaves the table whole for the table of lost rows beside it
  // (TableName + "_Lost"), never only for the backup, which the next
  // rebuild replaces. True when the table was found valid.
  bool RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress, bool SendLog,
                   bool ForceIndexRebuild, bool RecoverDeletedRecords);
  // Bytes of the BLOB file in use: the blocks each stored value needs and
  // the free blocks; 0 for a closed cursor or a table without BLOB fields.
  std::int64_t GetBlobSpaceUsed();
  // Renames the closed table's files to the backup extensions beside it.
  void InternalBackupTable();
  // Renames the closed table's files to ActualTableName in the directory
  // of ActualDatabaseManager.
  void InternalRestoreTable(TVersoDatabaseManager* ActualDatabaseManager,
                            const std::string& ActualTableName);
  // Rewrites the table in the order of the named index without free space
  // (closed, exclusive, writable cursor): every record keeps its record ID
  // and its values, the indexes and properties stay. The new files take the
  // table's place only once the whole copy ran; the old ones stay beside
  // them under the backup extensions unless SuppressBackups. Progress goes
  // to OnProgress (SendProgress). The cursor ends closed.
  void OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups,
                     bool SendProgress);
  // Creates NewTableName in NewDatabaseName (empty: this database; "Memory":
  // the in-memory one; else a directory) with the open cursor's visible
  // fields (computed fields become stored ones) and properties, replacing a
  // table of that name. CopyIndexes takes every index whose key fields were
  // all copied, else the new table is ordered by record ID. CopyData
  // copies the records the cursor sees through its index, range and
  // filters, keeping record IDs and auto-increment values; the cursor ends
  // after its last record.
  void CopyTable(const std::string& NewDatabaseName, const std::string& NewTableName,
                 bool CopyIndexes, bool SendProgress, bool CopyData);
  // Brings a closed table of the previous format version up to the current
  // one (closed, exclusive, writable cursor); the previous files stay as
  // upgrade copies and a repair builds the indexes and counts afterwards.
  // A current or newer table only gets a log line. Older versions and
  // encrypted tables of the previous version raise 12035.
  void UpgradeTable(bool SendProgress, bool SendLog);

  // --- Table streams (CursorStream.cpp) ----------------------------------------------------------
  // Mode 0 (VersoStreamAllRecords): every record the cursor sees, loaded by
  // appending; mode 1 (VersoStreamCopyRecords): the same with each record's
  // number, ID, hash and status, loaded as exact copies; mode 2
  // (VersoStreamChangedRecords): the records of a cached-updates table
  // whose status is not 0, loaded as inserts, changes and deletions.
  // Saving modes 0 and 1 walks the active index, range and filters from
  // before the first record. The result is empty for nothing written.
  std::vector<std::uint8_t> SaveToStream(std::uint8_t Mode, bool SendProgress);
  // The whole buffer is read and checked (lengths, field names, value
  // conversions) before the first record is stored: a damaged buffer
  // raises 11312 (9985 for a field the table lacks) and changes nothing.
  // In mode 2 a record that fails to store goes to CacheError, whose
  // answer decides: raise, stop silently, try again or skip. SendErrors is
  // accepted for the callers' sake; the handler always takes part.
  void LoadFromStream(const std::uint8_t* SourceBuffer, std::size_t SourceBufferSize,
                      std::uint8_t Mode, bool SendProgress, bool SendErrors);

  // --- Cached updates (CursorCachedUpdates.cpp) -------------------------------------------------
  // The cache: a private, unencrypted copy of the table in an in-memory
  // database of a session of its own, with the table's fields (hidden ones
  // left out) and the indexes whose keys lie within the cursor's fields.
  // Made on first use (a failure frees what was made), then set to the
  // cursor's active index and refilled. Never null on return.
  TVersoCursor* GetCachedUpdatesCursor();
  // Drops every change held in the cache and copies the table's records
  // (as the cursor sees them) into it again.
  void PopulateCachedUpdates();
  // On a cache cursor: its changed records go to DestCursor as inserts,
  // changes and deletions (the destination's OnCacheError decides on each
  // failure). Nothing on any other cursor.
  void ApplyCachedUpdatesToCursor(TVersoCursor& DestCursor, bool SendErrors);
  // Asks OnCacheError (Response 0 without a handler); afterwards the BLOB
  // buffers the old record holds are let go.
  void CacheError(std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
                  std::uint8_t* OldRecordBuffer, const std::exception& E,
                  std::uint8_t OperationType, bool Retrying, std::uint8_t& Response);
  // Closes the cache cursor, its database and its session. CloseCursor
  // calls it.
  void FreeCachedUpdates() noexcept;
  TVersoCursor* CachedUpdatesCursor() const { return FCacheCursor; }

  // --- Delimited text (CursorDelimitedText.cpp) -----------------------------------------------
  // Entry i of FieldDefinitions describes column i (the field, its type,
  // size and decimals); the first NumberOfFields entries are used, at most
  // MaxTextColumns. Import appends one record per line and returns their
  // number; an empty entry skips its column, and with ReadHeaders the
  // first line names the columns' fields. Export writes the visible records
  // in the cursor's order and returns their number. Dates and times follow
  // DateFormat and TimeFormat, floats and BCD values use DecSeparator.
  // Errors: 11309 (import) and 11310 (export) with the line and column of
  // the text for import, 9985 for an unknown field name in the header.
  // Records appended before an import error stay.
  std::int32_t ImportTable(const std::string& FileToImport, char Delimiter,
                           std::uint16_t NumberOfFields,
                           std::span<TVersoFieldDefinition* const> FieldDefinitions,
                           const std::string& DateFormat, const std::string& TimeFormat,
                           char DecSeparator, bool ReadHeaders, bool SendProgress);
  std::int32_t ExportTable(const std::string& ExportToFile, char Delimiter,
                           std::uint16_t NumberOfFields,
                           std::span<TVersoFieldDefinition* const> FieldDefinitions,
                           const std::string& DateFormat, const std::string& TimeFormat,
                           char DecSeparator, bool WriteHeaders, bool SendProgress);

  std::int32_t IndexCount() const;
  bool AutoPrimaryIndex() const;
  bool InTransaction() const;
  // The active index's key of a record: KeySize bytes into KeyBuffer.
  void GetKeyValues(const std::uint8_t* RecordBuffer, std::uint8_t* KeyBuffer);
  // Compares two keys of the active index over Length bytes.
  int CompareKeys(const std::uint8_t* A, const std::uint8_t* B, std::int32_t Length) const;
  // Key bytes that take part in a search: the key size without a
  // non-unique index's record ID.
  std::int32_t MatchLength() const;

  const std::uint8_t* BeginKey() const { return FRange.BeginKey(); }
  const std::uint8_t* EndKey() const { return FRange.EndKey(); }

  // The record is live and inside the range.
  bool RecordMatchesRangeAndFilters(std::int32_t RecordNum, const std::uint8_t* RecordBuffer);
  // Raises the engine error Code (nothing for 0) with the table's and the
  // database's names and Message.
  void CheckError(std::uint16_t ErrorCode, const std::string& ErrorMsg = {}) const;

  // --- Adding and deleting indexes (exclusive, writable, no transaction) ------------------------
  // Registers the index and builds it over every record in use. A record
  // whose key is already there (9729), or that fails otherwise, goes to
  // OnDataLost (SendDataLost) and is dropped from the table when the build
  // goes on; records are only dropped after the whole build succeeded, so
  // an answer of not continuing leaves the table as it was. 10026 for a bad
  // key size, 9993 when a real primary index exists.
  void AddPrimaryIndex(const TVersoIndexDefinition* NewIndexDefinition, bool SuppressKeyViolation,
                       bool SendProgress, bool SendDataLost);
  void AddSecondaryIndex(const TVersoIndexDefinition* NewIndexDefinition,
                         bool SuppressKeyViolation, bool SendProgress, bool SendDataLost);
  // 10022 for an unknown name. Deleting a real primary index rebuilds the
  // automatic one over every record.
  void DeleteIndex(const std::string& DeleteIndexName);
  void DeleteIndexByPos(std::uint8_t CurIndexPos, bool AddPrimaryIfNeeded,
                        bool AdjustIndexDefinitions);
  void DeleteAllIndexes();

  // The range and filter state after one record was written or deleted.
  void RefreshRangeAndFilterUpdate(std::int32_t RecordUpdated, const std::uint8_t* RecordBuffer,
                                   const std::uint8_t* OldRecordBuffer);
  void RefreshRangeAndFilterDelete(std::int32_t RecordDeleted, const std::uint8_t* RecordBuffer);

  // --- Index dump and space (under the table's read lock) ----------------------------------------
  // Per page, depth first from the root: a heading with the page type and
  // number, the key count and the compressed size, then each key's bytes up
  // to the first zero byte with its record or child page number. Empty text
  // for an empty index.
  std::string DumpIndex(std::uint8_t IndexPosToDump);
  // Node and leaf pages with the bytes their entries use (and the leaf
  // keys), or the bytes left free.
  void GetIndexSpaceStats(std::uint8_t IndexPosToCheck, std::int32_t& InternalCount,
                          std::int64_t& InternalSpace, std::int32_t& ExternalCount,
                          std::int64_t& ExternalSpace, std::int64_t& KeyCount);
  void GetIndexFreeSpaceStats(std::uint8_t IndexPosToCheck, std::int32_t& InternalCount,
                              std::int64_t& InternalSpace, std::int32_t& ExternalCount,
                              std::int64_t& ExternalSpace);

  // --- Record read and write path ------------------------------------------------------------
  // Record buffers are RecordSize bytes: status (1), record number (4),
  // record ID (4), MD5 hash of the field bytes (16), then the fields.
  // Each writer raises 11013 on a read-only cursor, then runs its body
  // under the table's write lock (only change detection inside a
  // transaction) with the active index restored on every exit. A failure
  // after the body's first change to the table undoes the change in the
  // cache and on disk: a write happens whole or not at all. The engine's
  // error hook may answer a failure with retry (bounded by the engine
  // hooks) or a silent abort, unless triggers are suppressed.
  //
  // Appends the record; on return RecordBuffer's number word holds the new
  // record number and the new record is current. 9729 for a duplicate key
  // of a unique index, 9730 to 9732 for a validity check.
  void AppendRecord(std::uint8_t* RecordBuffer, bool RefreshFilter, bool SetRecordHash,
                    bool SkipKeyChecks, bool SkipAutoInc, bool CopyRecordNo);
  // Writes RecordBuffer over the current record (the edit begun by
  // GetCurrentRecord with LockIt). 8708 when another user changed or
  // deleted it meanwhile (the optimistic protocol's check at the post).
  void ModifyRecord(std::uint8_t* RecordBuffer, bool UnlockIt, bool RefreshFilter,
                    bool SkipKeyChecks);
  // Deletes the current record; RecordBuffer is the caller's copy of it
  // (8708 when the record changed since). 8709 without a current record,
  // raised before any lock is taken.
  void DeleteRecord(std::uint8_t* RecordBuffer, bool RefreshFilter);
  // Ends an edit without writing.
  void CancelRecord();
  // 0 with the current record copied, 8705 before the first, 8706 after
  // the last, 8709 without records (the buffer zeroed). LockIt begins an
  // edit: the record is locked (pessimistic protocol) and checked against
  // the hash in RecordBuffer (8708).
  std::uint16_t GetCurrentRecord(std::uint8_t* RecordBuffer, bool LockIt);
  // A copy of the current record to append as a new one (auto-increment
  // fields left null); 8709 without a current record. RecordBuffer may be
  // nullptr.
  std::uint16_t CloneCurrentRecord(std::uint8_t* RecordBuffer);
  // One record on (back); 8706 (8705) with the buffer zeroed at the end.
  // RecordBuffer may be nullptr (the cursor only moves).
  std::uint16_t GetNextRecord(std::uint8_t* RecordBuffer);
  std::uint16_t GetPriorRecord(std::uint8_t* RecordBuffer);
  // A new record: zeroed, then the fields' default values.
  void InitRecord(std::uint8_t* RecordBuffer);
  void ClearRecord(std::uint8_t* RecordBuffer);
  // Required (9732), minimum (9730) and maximum (9731) of every field.
  void CheckRecordValidity(const std::uint8_t* RecordBuffer);
  void SetAutoIncFields(std::uint8_t* RecordBuffer, bool Increment);
  void SetRecordID(std::uint8_t* RecordBuffer, bool Increment);
  TMD5Digest CalcRecordHash(const std::uint8_t* RecordBuffer);
  // Fields by the cursor's numbering (Physical: the data file's). The
  // pseudo fields 65535 (record ID) and 65534 (hash) are never blank.
  void GetField(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                std::uint8_t* FieldBuffer, bool& IsBlank);
  void GetPhysicalField(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                        std::uint8_t* FieldBuffer, bool& IsBlank);
  // FieldBuffer nullptr writes null. Strings are cut, trimmed (unless
  // fixed-length or trimming is suppressed) and case-converted; an empty
  // string is null.
  void PutField(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                const std::uint8_t* FieldBuffer, bool WriteToExpressions = false,
                bool BlobEmpty = false);
  void PutPhysicalField(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                        const std::uint8_t* FieldBuffer, bool BlobEmpty = false);
  // Recomputes the expression fields of a record (nothing without any).
  void CalculateExpressionFields(std::uint8_t* RecordBuffer);
  std::int32_t GetPhysicalRecordSize() const;
  std::int32_t GetPhysicalFieldCount() const;
  std::int32_t GetBlobFieldCount() const;
  const std::uint8_t* GetCurrentRecordBuffer() const;

  // Record blocks: NumRecords record buffers and as many bookmarks, in the
  // cursor's order. Read results as GetNextRecord; NumRecords becomes the
  // number read.
  std::uint16_t ReadFirstRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                     std::uint8_t* BookmarksBuffer);
  std::uint16_t ReadNextRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                    std::uint8_t* BookmarksBuffer);
  std::uint16_t ReadPriorRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                     std::uint8_t* BookmarksBuffer);
  std::uint16_t ReadLastRecordBlock(std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                                    std::uint8_t* BookmarksBuffer);
  std::uint16_t ReadAbsoluteRecordBlock(std::int32_t ReadOffset, std::int32_t& NumRecords,
                                        std::uint8_t* RecordsBuffer,
                                        std::uint8_t* BookmarksBuffer);
  std::uint16_t ReadBookmarkRecordBlock(std::int32_t ReadOffset, const std::uint8_t* BookmarkBuffer,
                                        bool ResetPosition, std::int32_t& NumRecords,
                                        std::uint8_t* RecordsBuffer,
                                        std::uint8_t* BookmarksBuffer);
  void RefreshRecordBlock(std::int32_t NumRecords, std::uint8_t* RecordsBuffer,
                          std::uint8_t* BookmarksBuffer);
  // The packed parameter buffer: per cursor field its not-null byte and
  // DataSize value bytes; a BLOB field the not-null byte, the value's length
  // and the offset of its bytes in the parameter buffer (4 bytes each).
  // ParamBufferSize bounds those bytes (0: the fields' part alone, so no
  // BLOB bytes); bytes outside it, or a size short of the fields' part,
  // fail the entry with 10029.
  void AddRecordBlock(std::int32_t& RecordsAdded, const std::uint8_t* ParamRecordBuffer,
                      std::uint8_t* RecordBuffer, std::uint8_t* BookmarkBuffer,
                      std::size_t ParamBufferSize = 0);
  void UpdateRecordBlock(std::int32_t& RecordsUpdated, const std::uint8_t* ParamRecordBuffer,
                         std::uint8_t* RecordBuffer, std::uint8_t* BookmarkBuffer,
                         std::size_t ParamBufferSize = 0);
  void DeleteRecordBlock(std::int32_t NumRecords, std::int32_t& RecordsDeleted,
                         std::uint8_t* RecordsBuffer, std::uint8_t* BookmarksBuffer);

  // --- Field definitions (CursorFieldMap.h) and index definitions -------------------------------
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
  const TVersoIndexDefinition& GetIndexDefinition(std::uint8_t CurIndexPos) const;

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

  // --- Field mapping (CursorFieldMap.h), headers and the current record (CursorMapping.cpp) ------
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

  // --- Key layout and key ranges (CursorKeyRanges.h)
  // -----------------------------------------------
  TCursorKeyRanges& KeyRanges() { return FRange; }
  void SetLowestKey(std::uint8_t* Key) const { FRange.SetLowestKey(Key); }
  void SetHighestKey(std::uint8_t* Key) const { FRange.SetHighestKey(Key); }
  std::int32_t CountKeyRange(const std::uint8_t* Begin, const std::uint8_t* End) {
    return FRange.CountKeyRange(Begin, End);
  }
  void CollectKeyRange(const std::uint8_t* Begin, const std::uint8_t* End,
                       TVersoSparseBitmap& Bitmap) {
    FRange.CollectKeyRange(Begin, End, Bitmap);
  }

  // --- Filters (CursorFilters.cpp) ---------------------------------------------------------------
  // Adds an inactive filter from expression text, from a prepared tree
  // (NextToken; owned when FreeTokens) or a callback; 9482 past 64 filters,
  // 10051 for a bad expression or nothing to filter by.
  void AddFilter(const std::string& FilterExpr, TVersoExprToken* NextToken, bool FreeTokens,
                 const TVersoFilterEvent& FilterHandler, bool UseExisting, bool CalculateCosts,
                 bool CaseInsensitive, bool NoPartialMatch, std::int32_t& FilterHandle);
  TVersoFilter* FindFilter(std::int32_t FilterHandle) const;  // 10050 for none
  // Handle 0: every filter.
  void DropFilter(std::int32_t FilterHandle);
  void ActivateFilter(std::int32_t FilterHandle);
  void DeactivateFilter(std::int32_t FilterHandle);
  // Activates the filter and gives its parameters the values they take on
  // RecordBuffer; the filter's records are found again only when a value
  // changed, ForceReset is set, or the filter was not active (its records
  // did not follow the table meanwhile).
  void ResetFilter(std::int32_t FilterHandle, const std::uint8_t* RecordBuffer,
                   const TVersoFieldValueEvent& FieldEvaluationHandler, std::uint32_t LocaleID,
                   bool ForceReset);
  // Every filter forgets the records its conditions kept (the table
  // changed under them).
  void ResetActiveFilters();
  // The keys (in the active index) of the filtered records, sorted, when
  // they are few: at most FilterIndexThreshhold percent of the slots, index
  // order, no range. Each entry is the key followed by the record number.
  // A refresh only marks the list wanted: it is built when navigation
  // first needs more than a short walk over the index, so that a filter
  // added, counted and dropped reads none of its records.
  void BuildFilterKeys();
  const std::vector<std::vector<std::uint8_t>>& FilterKeys() {
    EnsureFilterKeys();
    return FFilterKeys;
  }
  std::uint8_t FilterKeyIndexPos() {
    EnsureFilterKeys();
    return FFilterKeyIndexPos;
  }
  // Records a scan reads before it lets the table's read lock go.
  static std::int32_t ScanPortionSize(std::int32_t Records, std::uint16_t MaxReadLockCount);
  TVersoOptimizeLevel GetFilterOptimizeLevel() const;
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  // Off, every record a filter reads goes through the tree walk: the
  // differential tests compare both ways of deciding.
  void SetRecordPredicatesEnabled(bool Value) { FUseRecordPredicates = Value; }
  const std::vector<TVersoFilter*>& Filters() const { return FFilters; }
  bool HasActiveFilters() const;
  bool HasActiveCallbackFilter() const;
  void SetFilterEventHandlers(const TVersoFilterEvent& FilterHandler);
  // Parses, verifies as boolean and mirrors "constant op field" (10051).
  TVersoExprToken* ParseFilterExpression(const std::string& Expression);
  void VerifyFilterExpression(TVersoExprToken* Tree);
  bool ResolveFilterField(TVersoExprToken& Token) const;
  static void NormalizeComparison(TVersoExprToken* Tree);
  // The field reader of filter expressions (physical fields).
  void GetFilterFieldValue(void* RecordBuffer, TVersoExprToken& FieldToken);
  // Rebuilds every active filter's bitmap from the table.
  void UpdateAllFilters();
  // Whether the record passes the expression (or callback); 8708 while
  // evaluating counts as not passing.
  bool EvaluateRecord(TVersoFilter& Filter, const std::uint8_t* RecordBuffer,
                      std::int32_t RecordNumber);
  // The bits of every record in use (from the indexes, without reading
  // records).
  void CollectLiveRecords(TVersoSparseBitmap& Bitmap);
  // Evaluates Token (or the filter's callback) on each record of
  // Restriction (nullptr: every slot) into Bitmap.
  void EvaluateRecordsIntoBitmap(TVersoSparseBitmap& Bitmap, TVersoFilter& Filter,
                                 TVersoExprToken* Token, const TVersoSparseBitmap* Restriction);
  // Token compiled to read the record bytes; empty when it is of a kind the
  // tree walk alone evaluates.
  std::optional<TVersoRecordPredicate> CompileRecordPredicate(const TVersoExprToken* Token) const;
  // Hands each record 1 .. Last (only those of Wanted unless nullptr) to
  // Visit as a read through the cache would show it, reading the data file
  // in long runs without filling the cache. Finished, when given, ends the
  // scan early: it is asked before each run.
  void ScanRecordRuns(std::int32_t Last, const TVersoSparseBitmap* Wanted,
                      const std::function<void(std::int32_t, std::uint8_t*)>& Visit,
                      const std::function<bool()>& Finished = {});

  // --- The table as the expression functions see it (CursorTextSearch.cpp) -------------------------
  // Every field value the cursor hands to an expression names the cursor
  // as its source. TextSearch: every word of the search text that is not a
  // stop word occurs in the value (an empty search text always holds);
  // TextOccurs: how often they occur. Both split and compare words as the
  // table's full-text index does.
  std::string GetProperTableName() const override;
  bool TextSearch(std::uint16_t FieldNumber, const std::string& FieldName, std::int32_t FieldSize,
                  const std::uint8_t* FieldValue, std::int32_t SearchTextLength,
                  const char* SearchText) override;
  std::int32_t TextOccurs(std::uint16_t FieldNumber, const std::string& FieldName,
                          std::int32_t ValueLength, const std::uint8_t* FieldValue,
                          std::int32_t SearchTextLength, const char* SearchText) override;

  // --- Filter optimiser (CursorFilterOptimizer.cpp) -----------------------------------------------------
  TVersoOptimizeLevel GetExpressionOptimizeLevel(TVersoExprToken* NextToken, bool CalculateCosts);
  static TVersoOptimizeLevel EvaluateAndOptimizeLevels(TVersoOptimizeLevel LeftLevel,
                                                       TVersoOptimizeLevel RightLevel);
  static TVersoOptimizeLevel EvaluateOrOptimizeLevels(TVersoOptimizeLevel LeftLevel,
                                                      TVersoOptimizeLevel RightLevel);
  bool RewriteExpression(TVersoExprToken* NextToken, bool UseCosts);
  // The index position whose first key field is FieldNum (the smallest key,
  // then the lowest position) with the wanted case handling; -1 for none.
  std::int32_t IndexForField(std::uint16_t FieldNum, bool IsCaseInsensitive, bool AnyIndex) const;
  // Estimated matching keys of "field op constant" through the token's
  // index; -1 when no index serves it.
  std::int32_t GetOptimizationCount(TVersoExprOperator Operator, const TVersoExprToken& FieldToken,
                                    const TVersoExprToken& ConstantToken,
                                    std::int32_t PartialLength, std::int32_t IndexPos);
  // The records of a condition that an index serves (the token's
  // OptimizeNumber); false when none does. Collected, when given, receives
  // how many records were set where one key range gave them all, else -1.
  bool BuildIndexBitmap(TVersoExprToken& Token, TVersoSparseBitmap& Bitmap,
                        std::int32_t* Collected = nullptr);
  // Where one key range of an index that keeps key statistics holds exactly
  // the records of the comparison Token: that range and its count, taken
  // from the key counts without visiting an entry. False otherwise.
  bool CountIndexCondition(TVersoExprToken& Token, TVersoIndexSegment& Segment, std::int32_t& Count);
  // Sets the records of a range that CountIndexCondition gave: their count.
  std::int32_t CollectIndexCondition(const TVersoIndexSegment& Segment, TVersoSparseBitmap& Bitmap);

protected:
  // Takes the definition of the index at Position into the cursor (255 and
  // positions without an index clear it) and sets the tree up.
  void SelectIndex(std::uint8_t Position);
  // A missing index file was recreated: its primary index and the record
  // count are rebuilt from every record in use.
  void RebuildPrimaryIndex();
  // A writer died between the data file and the index file: under the
  // write lock every index is built again from the records.
  void RepairTornIndexes();
  void BuildAllIndexesAgain();
  // What the live records hold of the table's counters.
  struct TCounterCatchUp {
    std::vector<std::int32_t> RecordIDs;
    std::int32_t MaxAutoInc = 0;
  };
  void RecountRecordsAndFreeChain();
  bool FreePhantomRecord(TVersoRecordBuffer& Record);
  void GiveFreshRecordIDs(const std::vector<std::int32_t>& Numbers);
  void NoteCounters(const std::uint8_t* Record, TCounterCatchUp& Counters);
  void CatchUpCounters(TCounterCatchUp& Counters);
  // FiltersInEffect: an active filter, or the cursor walks physical order.
  void UpdateFiltersInEffect();
  // The combined filter bitmap over the table's record slots and its count.
  void UpdateFilterBitmap();

private:
  // The open cursor, the delimiter and the length of the column list
  // (at most Entries and MaxTextColumns) of an import or export.
  void CheckTextTransfer(std::uint16_t Code, const std::string& Context, char Delimiter,
                         std::uint16_t NumberOfFields, std::size_t Entries) const;
  // One verification or repair run (CursorMaintenance.cpp).
  struct TRepairRun;
  void UpdateFilter(TVersoFilter& Filter);
  void RefreshRangeBitmap();
  void RefreshFilterState(bool BuildBitmaps, TVersoFilter* Only,
                          const std::vector<TVersoFilter*>& Dependents);
  std::vector<TVersoFilter*> DependentFilters(const TVersoFilter& Changed) const;
  void RefreshKeepingFilterBitmaps();
  void UpdateFilterKey(std::int32_t RecordNum, const std::uint8_t* NewRecord,
                       const std::uint8_t* OldRecord);
  void DeleteFilterKey(std::int32_t RecordNum, const std::uint8_t* Record);
  std::vector<std::uint8_t> FilterKeyEntry(std::int32_t RecordNum, const std::uint8_t* Record);
  void ReleaseScanLock();
  void DeferFilterKeys();
  void EnsureFilterKeys();

  // Record path internals (CursorRecords.cpp).
  struct TRecordWrite;
  void UnderWriteLock(TRecordWrite& Write, const std::function<void()>& Steps);
  void RunRecordWrite(std::uint8_t ErrorType, std::int32_t RecordNumber,
                      std::uint8_t* RecordBuffer, const std::function<void()>& Body);
  void AppendBody(std::uint8_t* RecordBuffer, bool RefreshFilter, bool SetRecordHash,
                  bool SkipKeyChecks, bool SkipAutoInc, bool CopyRecordNo);
  void ModifyBody(std::uint8_t* RecordBuffer, bool UnlockIt, bool RefreshFilter,
                  bool SkipKeyChecks);
  void DeleteBody(std::uint8_t* RecordBuffer, bool RefreshFilter);
  void WriteAppendedRecord(TRecordWrite& Write, bool SetRecordHash, bool SkipKeyChecks,
                           bool SkipAutoInc);
  void WriteModifiedRecord(TRecordWrite& Write, bool SkipKeyChecks);
  void WriteDeletedRecord(TRecordWrite& Write);
  void BeginRecordChange();
  void EndRecordChange(bool ForceIndexHeader, bool ForceBlobHeader = false);
  void RollbackRecordChange() noexcept;
  void FinishRecordWrite(TRecordWrite& Write) noexcept;
  void RefreshAfterWrite(TRecordWrite& Write) noexcept;
  void ReleaseAfterWrite(TRecordWrite& Write) noexcept;
  void CheckUniqueKeys(const std::uint8_t* NewRecord, const std::uint8_t* OldRecord);
  void InsertRecordKeys(const std::uint8_t* Record, std::int32_t Number);
  bool ReplaceRecordKeys(const std::uint8_t* NewRecord, const std::uint8_t* OldRecord,
                         std::int32_t Number);
  void DeleteRecordKeys(const std::uint8_t* Record);
  void CallTrigger(std::uint8_t TriggerType, std::int32_t RecordNumber,
                   std::uint8_t* RecordBuffer, const std::uint8_t* OldRecordBuffer);
  bool OptimisticLocking() const;
  void CheckRecordUnchanged(const TMD5Digest& Expected, std::int32_t Number,
                            std::int32_t LockedRecord);
  bool VerifyStep(bool Forward);
  std::uint16_t StepRecord(bool Forward, std::uint8_t* RecordBuffer);
  std::uint16_t CurrentRecordResult(std::uint8_t* RecordBuffer);
  void ClearRecordObject(TVersoRecordBuffer& Record);
  void OpenTableManager();
  void InitializeOpenState();
  void AllocateBuffers();
  void ReleaseBuffers();
  void ClearPosition();
  void ClearOpenState();
  void CloseTableManager(bool FreeIfTemporary);
  TVersoFieldDefinition* BlobField(std::uint16_t FieldNum, bool Physical) const;
  void InsertPrimaryKeys();
  // Bookmark and record block internals (no read access of their own).
  bool StepBlockRecord(bool Forward);
  std::uint16_t ReadBlock(bool Forward, std::int32_t& NumRecords, std::uint8_t* RecordsBuffer,
                          std::uint8_t* BookmarksBuffer);
  template <typename TStep>
  std::uint16_t WithReadAccess(TStep Step);
  void CopyBlobValue(std::uint16_t FieldNum, const TVersoFieldDefinition& Field,
                     const std::uint8_t* Source, std::uint8_t* Target);
  void FillFromParams(const std::uint8_t* ParamRecordBuffer, std::size_t ParamBufferSize,
                      std::uint8_t* RecordBuffer);
  void PutParamBlob(std::uint16_t FieldNum, const std::uint8_t* Packed,
                    const std::uint8_t* ParamRecordBuffer, std::size_t Limit,
                    std::uint8_t* RecordBuffer);
  struct TBuildState;
  struct TIndexSpace {
    std::int32_t InternalCount = 0;
    std::int32_t ExternalCount = 0;
    std::int64_t InternalUsed = 0;
    std::int64_t InternalFree = 0;
    std::int64_t ExternalUsed = 0;
    std::int64_t ExternalFree = 0;
    std::int64_t KeyCount = 0;
  };
  void DumpIndexPage(TVersoIndexTree& Tree, std::int32_t PageNumber, std::int32_t Depth,
                     std::string& Text);
  void CollectIndexSpace(std::uint8_t Position, TIndexSpace& Space);
  void CollectPageSpace(TVersoIndexTree& Tree, std::int32_t PageNumber, std::int32_t Depth,
                        TIndexSpace& Space);
  void WithIndexReadLock(const std::function<void()>& Step);
  void CheckIndexKeySize(TVersoIndexDefinition& Definition, bool Primary);
  [[noreturn]] void RaiseIndexKeyError(const std::string& IndexName) const;
  void AddIndex(const TVersoIndexDefinition& NewDefinition, bool Primary,
                bool SuppressKeyViolation, bool SendProgress, bool SendDataLost);
  void FinishIndexChange(std::uint8_t Position);
  bool BuildIndex(std::uint8_t Position, bool SuppressKeyViolation, bool SendProgress,
                  bool SendDataLost, std::vector<std::int32_t>& Dropped);
  void OfferDataLost(std::uint8_t Cause, const std::string& ContextInfo, bool SendDataLost,
                     TBuildState& State);
  void ReportBuildProgress(std::int32_t Number, std::int32_t Used, bool SendProgress,
                           TBuildState& State);
  void DropRecords(std::uint8_t NewPosition, const std::vector<std::int32_t>& Numbers);
  void DeleteRecordKey(std::uint8_t Position, std::int32_t Number, const std::uint8_t* Record);
  void UndoIndex(std::uint8_t Position);
  void FreeIndexPages(std::uint8_t Position);
  void FreeIndexSubtree(TVersoIndexTree& Tree, std::int32_t PageNumber, std::int32_t Depth);
  TVersoDataHeader ClosedDataHeader() const;
  std::string ClosedTablePassword(const TVersoDataHeader& Header) const;
  void ResizeRecordBuffers();
  bool AllocatePage(std::int32_t Position, TVersoPage*& Page);
  // FFilterBitmap, collected first where it is pending (a cache filled on
  // first read, so const readers may call it).
  TVersoSparseBitmap& CombinedFilterBitmap() const;
  // The active filter whose records are counted but not collected, when it
  // is the only active one and no range narrows it; else nullptr.
  TVersoFilter* OnlyCountedFilter() const;
  // Whether the record passes the active filters.
  bool PassesActiveFilters(std::int32_t RecordNum, const std::uint8_t* RecordBuffer);
  // Cached updates: makes the cache's session, database and cursor.
  void CreateCachedUpdatesCursor();

  // The parts reach each other's inner steps through the cursor.
  friend class TCursorTable;
  friend class TCursorActiveIndex;
  friend class TCursorFilters;
  friend class TCursorPosition;
  friend class TCursorRecords;
  friend class TCursorTableWork;
  friend class TCursorFieldMap;
  friend class TCursorKeyRanges;
  friend class TCursorTextIndex;
  friend class TCursorBlobs;
};
