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
  bool IsBOF() const { return FIsBOF; }
  bool IsEOF() const { return FIsEOF; }
  std::int32_t SequenceNumber() const { return FSequenceNumber; }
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
  std::int32_t ReadAheadRecordCount(int Direction, std::int32_t Limit) override;
  void LogRepairMessage(const std::string& Message) override;

  // Raises Code with ProperTableName and the database's name.
  [[noreturn]] void RaiseError(std::uint16_t Code) const;

  // --- Indexes and positioning ---------------------------------------------------------------
  // The position is the active index's leaf entry (index order) or a record
  // number (physical order, walking the filter bitmap). Read operations of
  // the record path run these between BeginReadAccess and EndReadAccess.
  std::int32_t IndexCount() const;
  bool AutoPrimaryIndex() const;
  bool InTransaction() const;
  // Makes the index at Position (0 primary, 1 to IndexCount secondary, 31
  // full text, 255 physical order) active, clears the range and finds the
  // current record again. 8965 for a position without an index.
  void SetIndexPos(std::uint8_t Position);
  // The same by name (trimmed, any letter case; the primary index's name is
  // empty); 10022 for an unknown name. Nothing happens for the active
  // index's name unless the cursor walks physical order.
  void SetIndexName(const std::string& Name);
  // The active index's key of a record: KeySize bytes into KeyBuffer.
  void GetKeyValues(const std::uint8_t* RecordBuffer, std::uint8_t* KeyBuffer);
  // Compares two keys of the active index over Length bytes.
  int CompareKeys(const std::uint8_t* A, const std::uint8_t* B, std::int32_t Length) const;
  // Key bytes that take part in a search: the key size without a
  // non-unique index's record ID.
  std::int32_t MatchLength() const;

  // The current record's place counted from the range's start (0 without
  // one, and always 0 in physical order; with active filters in index order
  // only visible records count, found by a walk over the index), the
  // records in the range (or, with filters, the filtered count), the current record's number in the
  // data file and the data header's record count.
  std::int32_t RecordNumber() const;
  // RecordNumber with a filtered place always counted from the first
  // entry, never from the place counted before (for checks).
  std::int32_t RecordNumberCountedFromFirst() const;
  std::int32_t RecordCount() const;
  std::int32_t PhysicalRecordNumber() const;
  std::int32_t TotalRecordCount() const;
  void SetTotalRecordCount(std::int32_t Value);

  // Restricts the active index to the keys from BeginKey to EndKey (over
  // MatchLength bytes each) and goes before the first record; ResetRange
  // lifts it. The find operations build the two keys.
  void SetRange(const std::uint8_t* BeginKey, const std::uint8_t* EndKey);
  void ResetRange();
  const std::uint8_t* BeginKey() const { return FRange.BeginKey(); }
  const std::uint8_t* EndKey() const { return FRange.EndKey(); }

  // Recomputes the range's sequence numbers and the filter state.
  void RefreshRangeAndFilters();
  // Finds the current record again after the table changed (nearest key,
  // keeping an end state), then re-reads and verifies it.
  void RepositionCurrentRecord();
  // Before the first / after the last visible record (both BOF and EOF set
  // without one).
  void SetToBegin();
  void SetToEnd();
  // Onto the first / last visible record; false (no-records state) without.
  // These, MoveBy and SetToKey leave the record positioned on in
  // CurrentRecord(), so that a following modify or delete works on it.
  bool SetToFirst();
  bool SetToLast();
  // N visible records on (backward for negative N); a move that passes the
  // end stays on the last record reached with EOF (BOF) set. False when
  // fewer than |N| records were passed.
  bool MoveBy(std::int32_t N);
  // Onto the Value-th record of the range; true when RecordNumber is Value
  // afterwards. 0 sets BOF, a number beyond the range EOF.
  bool SetToRecordNumber(std::int32_t Value);
  // Onto the key (over Length bytes, at most MatchLength); Nearest takes the
  // next visible key when the key is missing (EOF past the last), an exact
  // search that misses leaves the position alone. KeepEndState keeps BOF
  // (EOF) when the cursor was before the first (after the last) record and
  // lands on it. True when the key was found exactly.
  bool SetToKey(const std::uint8_t* Key, std::int32_t Length, bool Nearest, bool KeepEndState);
  // Moves off records that are not visible (deleted, outside the range),
  // forward for Direction 0 and 1, backward for 2, then the other way;
  // BOF and EOF both set when none is visible. The visible record is in
  // CurrentRecord().
  void VerifyCurrentRecord(int Direction);
  // Reads the record of the position into CurrentRecord(); false without a
  // position.
  bool RefreshCurrentRecord(int Direction = ReadAheadNone);
  // The record is live and inside the range.
  bool RecordMatchesRangeAndFilters(std::int32_t RecordNum, const std::uint8_t* RecordBuffer);
  // Raises the engine error Code (nothing for 0) with the table's and the
  // database's names and Message.
  void CheckError(std::uint16_t ErrorCode, const std::string& ErrorMsg = {}) const;
  std::int32_t CurRecordNumber() const { return FCurRecordNumber; }
  // How many records a read should fetch at once (at most Limit, at least
  // ReadAheadRecords): the run of consecutive record numbers from the
  // position in the reading direction. Counted in the two totals.
  std::int32_t IndexReadAheadSize(int Direction, std::int32_t Limit);
  std::int64_t TotalReadAheads() const { return FTotalReadAheads; }
  std::int64_t TotalSizeReadAheads() const { return FTotalSizeReadAheads; }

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

  // --- Bookmarks ---------------------------------------------------------------------------------
  // 4 bytes (the record number) in physical order, else the key size (the
  // record's key in the active index).
  std::int32_t BookmarkSize() const;
  void GetBookmark(std::uint8_t* BookmarkBuffer);
  void ClearBookmark(std::uint8_t* BookmarkBuffer) const;
  bool SetToBookmark(const std::uint8_t* BookmarkBuffer, bool NearSet,
                     bool SuppressChangeDetection = false);
  int CompareBookmarks(const std::uint8_t* FirstBuffer, const std::uint8_t* SecondBuffer) const;
  void VerifyBookmarkPosition(const std::uint8_t* BookmarkBuffer, bool WasBOF, bool WasEOF);
  // Onto the current record of another cursor on the same table (8710).
  void SetToCursor(TVersoCursor& SourceCursor);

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
  // Makes the physical record RecNumber current (read and verified
  // nowhere: BOF and EOF cleared); a number outside the slots in use clears
  // the current record. Expression fields are computed either way.
  void SetCurrentRecord(std::int32_t RecNumber);
  // The current record's key in the active index equals KeyBuffer over
  // CompareLength bytes.
  bool CompareCurrentRecordToKey(const std::uint8_t* KeyBuffer, std::uint16_t CompareLength);

  // --- Searching (CursorSearch.cpp) ------------------------------------------------------------------
  // Searches the active index for the key of Buffer (a record, or itself
  // a key with KeyProvided) over its first SearchFieldCount fields (0: all)
  // and PartialLength characters of the text field after them; a soft
  // search stops on the next key when the key is missing. The record reached is copied into NewRecordBuffer
  // when given. A null Buffer finds nothing.
  bool Find(bool KeyProvided, const std::uint8_t* Buffer, std::int32_t SearchFieldCount,
            bool IsSoftSeek, std::uint16_t PartialLength, std::uint8_t* NewRecordBuffer);
  // The whole key of a record buffer in the active index; takes no lock.
  bool ExactFind(const std::uint8_t* Buffer, std::uint8_t* NewRecordBuffer);
  // Soft search for query evaluation; true when the key reached is not
  // above the search key over the first SearchFieldCount fields.
  bool CompareFind(const std::uint8_t* Buffer, std::int32_t SearchFieldCount);
  // The first record (in the search's key order) whose listed fields equal
  // RecordBuffer's (null equals null), within the range and filters; through
  // an index that starts with these fields when one fits, else through a
  // temporary filter (the position stays where it was when nothing is
  // found). LastPartialLength compares only that many leading characters of
  // the last field.
  bool Locate(std::uint16_t NumberOfFields, const TVersoKeyFields& Fields,
              const std::uint8_t* RecordBuffer, bool IsCaseInsensitive,
              std::uint16_t LastPartialLength, std::uint8_t* NewRecordBuffer);
  bool IndexAvailableForFields(std::uint16_t NumberOfFields, const TVersoKeyFields& Fields,
                               bool IsCaseInsensitive, bool MatchDescending,
                               std::uint8_t& AvailableIndexPos);
  static bool CompareIndexDefinitions(const TVersoIndexDefinition& First,
                                      const TVersoIndexDefinition& Second,
                                      const std::vector<TVersoFieldDefinition>& Fields,
                                      bool PartialFieldsMatch, bool DescendingFieldsMatch);
  bool IndexExists(const std::string& Name) const;
  static int CompareRecordNumbers(std::int32_t A, std::int32_t B);
  // A range from two record buffers (or two keys with KeysProvided), both
  // ends inside it. Without a buffer that end is open; a field count of 0
  // takes all key fields, fewer take every key beginning with them.
  void SetRange(bool KeysProvided, const std::uint8_t* BeginBuffer, std::int32_t BeginFieldCount,
                const std::uint8_t* EndBuffer, std::int32_t EndFieldCount);
  // Lifts the range under read access and finds the current record again.
  void CancelRange();
  // The key of Buffer (a key or a record) with everything after the first
  // FieldCount fields (0: all) and PartialLength characters set to the
  // lowest (High: the highest) values; the length that takes part in a
  // comparison.
  std::int32_t BuildSearchKey(bool KeyProvided, const std::uint8_t* Buffer,
                              std::int32_t FieldCount, std::uint16_t PartialLength, bool High,
                              std::vector<std::uint8_t>& Key);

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
  // FiltersInEffect: an active filter, or the cursor walks physical order.
  void UpdateFiltersInEffect();
  // The combined filter bitmap over the table's record slots and its count.
  void UpdateFilterBitmap();

private:
  // On a walk in key order: starts loading the record a few entries ahead.
  void PrefetchRecordAhead(int Direction);
  // Searching, key range and filter internals.
  bool FindKey(std::vector<std::uint8_t>& Key, std::int32_t CompareLength, bool Partial,
               bool IsSoftSeek);
  bool LocateByIndex(std::uint8_t Position, std::uint16_t NumberOfFields,
                     const std::uint8_t* RecordBuffer, std::uint16_t LastPartialLength);
  bool CanLocateOnOwnTree(std::uint8_t Position, std::uint16_t NumberOfFields) const;
  bool LocateOnOwnTree(const std::uint8_t* Key);
  bool LocateByFilter(std::uint16_t NumberOfFields, const TVersoKeyFields& Fields,
                      const std::uint8_t* RecordBuffer, bool IsCaseInsensitive,
                      std::uint16_t LastPartialLength);
  bool SetToFirstFiltered();
  bool PositionOnRecord(std::int32_t Number, const std::uint8_t* Record);
  using TRecordTest = std::function<bool(std::int32_t Number, std::uint8_t* Record)>;
  bool LocateThroughFilter(TVersoExprToken* Condition);
  bool CanLocateByWalk() const;
  bool LocateByWalk(TVersoExprToken* Condition);
  // The record number of the first record in the cursor's order that
  // passes Condition, the range and the active filters; 0 for none.
  std::int32_t FirstRecordPassing(TVersoExprToken& Condition);
  std::int32_t FirstInIndexOrderPassing(const TRecordTest& Passes);
  std::int32_t FirstOfBatchPassing(const std::vector<std::int32_t>& Numbers,
                                   const TRecordTest& Passes);
  TVersoExprToken* LocateExpression(std::uint16_t NumberOfFields, const TVersoKeyFields& Fields,
                                    const std::uint8_t* RecordBuffer, bool IsCaseInsensitive,
                                    std::uint16_t LastPartialLength);
  void CopyCurrentRecord(std::uint8_t* NewRecordBuffer) const;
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
  bool StepIndexVisible(bool Forward);
  // StepIndexVisible forward from the entry whose key is Start, passing at
  // most MaxPassed entries when that is above 0.
  enum class TVisibleWalk { Found, NoneLeft, TooLong };
  TVisibleWalk WalkToVisible(const std::vector<std::uint8_t>& Start, std::int32_t MaxPassed);
  void DeferFilterKeys();
  void EnsureFilterKeys();
  // Navigation over the sorted key list of few filtered records instead
  // of the index (CursorFilters.cpp).
  enum class TKeyListMove { Unknown, Stayed, Moved, Clamped };
  bool UsesFilterKeys() const;
  // The place of Key in the list: where it is, or where it would go.
  std::size_t FindFilterKey(const std::uint8_t* Key, bool& Found) const;
  bool PositionOnFilterKey(std::size_t Place);
  TKeyListMove MoveOnFilterKeys(std::int32_t N);
  std::int32_t FilterKeysUpToCurrent() const;
  // Onto the Value-th entry of the list; false when there is no list or
  // it does not reach that far.
  bool SetToListedRecordNumber(std::int32_t Value);

  void OpenTableManager();
  void InitializeOpenState();
  void AllocateBuffers();
  void ReleaseBuffers();
  void ClearPosition();
  void ClearOpenState();
  void CloseTableManager(bool FreeIfTemporary);
  // Bookmark and record block internals (no read access of their own).
  bool PositionOnBookmark(const std::uint8_t* BookmarkBuffer, bool NearSet);
  bool BookmarkEquals(const std::uint8_t* BookmarkBuffer);
  // Positioning internals (CursorIndexes.cpp).
  void SetNoRecords();
  // The first (or last) record of the range and filters; false when none.
  bool SetToEdge(bool Last);
  std::int32_t VisibleEntriesUpToCurrent() const;
  std::int32_t VisibleEntriesCountedFromFirst() const;
  // The place counted from the last one remembered; -1 when that one no
  // longer holds or lies farther away than the first entry.
  std::int32_t VisibleEntriesFromMark() const;
  // Visible entries among the Count entries after the one at Key (with
  // record number Record and sequence number Sequence), ending on
  // LastRecord; -1 when the index no longer shows them so.
  std::int32_t VisibleEntriesAfter(const std::uint8_t* Key, std::int32_t Record,
                                   std::int32_t Sequence, std::int32_t Count,
                                   std::int32_t LastRecord) const;
  bool PlaceMarkHolds() const;
  bool TreeOnCurrentEntry() const;
  void RememberPlace(std::int32_t Place) const;
  // MoveBy without reading the record reached: for callers that verify
  // (and read) it themselves, with read-ahead in their direction.
  bool MovePosition(std::int32_t N);
  // Reads the record of the position into CurrentRecord() (clears it
  // without a position), so that buffer and record number agree.
  void ReadPositionedRecord(int Direction);
  void TakeTreePosition();
  bool StepIndex(bool Forward);
  bool MoveIndexBy(std::int32_t N);
  bool MovePhysicalBy(std::int32_t N);
  bool StepPhysical(bool Forward);
  bool VerifyInDirection(bool Forward, bool ReadCurrentAlone = false);
  void VerifyStayingOutside();
  bool SetToKeyInIndex(const std::uint8_t* Key, std::int32_t Length, bool Nearest);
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
  template <typename TStep>
  auto WithRestarts(TStep Step) -> decltype(Step());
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
