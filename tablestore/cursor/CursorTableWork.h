// Work on the cursor's table as a whole: verification and repair,
// packing, copying, upgrading, streams of records, the cache of cached
// updates, delimited text, and adding and deleting indexes.
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "tablestore/cursor/CursorRecords.h"

class TCursorTableWork : public TCursorRecords {
public:
  TCursorTableWork(TVersoCursor& Self, TVersoDatabaseManager* Owner);
  ~TCursorTableWork() override;

  // --- Table maintenance (CursorMaintenance.cpp) ---
  // Checks the table's three files record by record and, unless VerifyOnly,
  // mends what it finds; every finding goes to OnLog (SendLog), the steps to
  // OnSteppedProgress (SendProgress). Closed, exclusive cursor, writable
  // unless VerifyOnly; a table whose files open only for reading is refused
  // (11013) before anything changes. A set interrupted-write mark makes the
  // indexes invalid: repair rebuilds them and clears the mark only once the
  // rebuilt table is on the disk. Before a repair writes anything, the three
  // files are copied under the backup extensions and the mark is stored; a
  // read or write that fails ends the repair with its error, writes nothing
  // more and leaves the mark for the next open. The copies go again after a
  // repair that kept every record, once the table verifies clean. A record
  // whose unique key another record holds leaves the table whole for the
  // table of lost rows beside it (TableName + "_Lost"), never only for the
  // backup, which the next rebuild replaces. True when the table was found
  // valid (and, after a repair, verifies clean).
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

  // --- Table streams (CursorStream.cpp) ---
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

  // --- Cached updates (CursorCachedUpdates.cpp) ---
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

  // --- Delimited text (CursorDelimitedText.cpp) ---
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

  // --- Adding and deleting indexes (exclusive, writable, no transaction) ---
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

protected:
  // --- Rebuilding after damage, and the table's counters ---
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

  // --- Table work internals ---
  // The open cursor, the delimiter and the length of the column list
  // (at most Entries and MaxTextColumns) of an import or export.
  void CheckTextTransfer(std::uint16_t Code, const std::string& Context, char Delimiter,
                         std::uint16_t NumberOfFields, std::size_t Entries) const;
  // One verification or repair run, one checker per structure (tableops/RepairRun.h).
  struct TRepairRun;
  // A quiet verification of the table just repaired.
  // Log: the repair's log, which hears what the check found when it fails.
  bool VerifiesAfterRepair(const TVersoLogEvent& Log);
  // Cached updates: makes the cache's session, database and cursor.
  void CreateCachedUpdatesCursor();

  // --- Index build internals (CursorIndexes.cpp) ---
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

  // Cached updates: the session is the cursor's own; its database owns the
  // cache cursor, which FreeCachedUpdates destroys first.
  std::unique_ptr<TVersoSessionManager> FCacheSession;
  TVersoDatabaseManager* FCacheDatabase = nullptr;
  TVersoCursor* FCacheCursor = nullptr;
};
