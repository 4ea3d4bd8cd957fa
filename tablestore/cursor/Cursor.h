// The cursor is what a single user holds of a table: everything that may
// differ between two users of the same table stays with it (where it
// stands, which index orders it, its range and filters, its record and page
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
// freeing the database manager also frees cursors nobody destroyed. An
// open ends on the first index before the first record (SelectIndex,
// RefreshRangeAndFilters, SetToBegin); a change another user made is
// caught up through RefreshRangeAndFilters and RepositionCurrentRecord.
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
// TVersoCursor is the one type callers use. It stands on a chain of parts,
// each owning one concern's state in a header of its own, from the bottom:
// the open table (CursorTable.h), the active index (CursorActiveIndex.h),
// the filters (CursorFilters.h), the position (CursorPosition.h), the
// record path (CursorRecords.h) and the work on whole tables
// (CursorTableWork.h). A part reaches the parts below it directly and those
// above it through Self(). The parts own helpers of their own: the field
// mapping (CursorFieldMap.h), the range and key services on an index
// (CursorKeyRanges.h), the open BLOB buffers (CursorBlobs.h) and the
// full-text parameters, word index and word searches (CursorTextIndex.h).
// What is left here is opening and closing.
//
// The cursor works on local sessions only: on a database of a remote
// session OpenCursor raises 11308, and the remote cursor
// (tablestore/remote/RemoteCursor.h) sends its operations to the server.
#pragma once

#include <optional>
#include <span>

#include "tablestore/base/LocaleStrings.h"
#include "tablestore/expr/ExprEvaluator.h"
#include "tablestore/expr/ExprToken.h"

// Types the parts above the active index name.
class TVersoSparseBitmap;
class TVersoFilter;
class TVersoExprToken;
class TVersoRecordPredicate;
struct TVersoIndexSegment;
class TCursorTextIndex;
class TCursorBlobs;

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

  // --- State -----------------------------------------------------------------------------
  bool IsBOF() const { return FIsBOF; }
  bool IsEOF() const { return FIsEOF; }
  std::int32_t SequenceNumber() const { return FSequenceNumber; }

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

  // --- What the table files ask (TVersoCursorBase) -----------------------------------------------
  std::int32_t ReadAheadRecordCount(int Direction, std::int32_t Limit) override;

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

  // --- Indexes and positioning ---------------------------------------------------------------
  // The position is the active index's leaf entry (index order) or a record
  // number (physical order, walking the filter bitmap). Read operations of
  // the record path run these between BeginReadAccess and EndReadAccess.
  // Makes the index at Position (0 primary, 1 to IndexCount secondary, 31
  // full text, 255 physical order) active, clears the range and finds the
  // current record again. 8965 for a position without an index.
  void SetIndexPos(std::uint8_t Position);
  // The same by name (trimmed, any letter case; the primary index's name is
  // empty); 10022 for an unknown name. Nothing happens for the active
  // index's name unless the cursor walks physical order.
  void SetIndexName(const std::string& Name);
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
  std::int32_t CurRecordNumber() const { return FCurRecordNumber; }
  // How many records a read should fetch at once (at most Limit, at least
  // ReadAheadRecords): the run of consecutive record numbers from the
  // position in the reading direction. Counted in the two totals.
  std::int32_t IndexReadAheadSize(int Direction, std::int32_t Limit);
  std::int64_t TotalReadAheads() const { return FTotalReadAheads; }
  std::int64_t TotalSizeReadAheads() const { return FTotalSizeReadAheads; }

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

  // --- Field mapping (CursorFieldMap.h), headers and the current record (CursorMapping.cpp) ------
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

protected:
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

private:
  // The open cursor, the delimiter and the length of the column list
  // (at most Entries and MaxTextColumns) of an import or export.
  void CheckTextTransfer(std::uint16_t Code, const std::string& Context, char Delimiter,
                         std::uint16_t NumberOfFields, std::size_t Entries) const;
  // One verification or repair run (CursorMaintenance.cpp).
  struct TRepairRun;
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
  bool StepIndexVisible(bool Forward);
  // StepIndexVisible forward from the entry whose key is Start, passing at
  // most MaxPassed entries when that is above 0.
  enum class TVisibleWalk { Found, NoneLeft, TooLong };
  TVisibleWalk WalkToVisible(const std::vector<std::uint8_t>& Start, std::int32_t MaxPassed);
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
  bool PositionOnBookmark(const std::uint8_t* BookmarkBuffer, bool NearSet);
  bool BookmarkEquals(const std::uint8_t* BookmarkBuffer);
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
  struct TBuildState;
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
  template <typename TStep>
  auto WithRestarts(TStep Step) -> decltype(Step());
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
