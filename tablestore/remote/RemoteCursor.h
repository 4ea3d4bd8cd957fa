// A cursor of a remote session: every operation is one request naming the
// cursor's handle on the server, and the reply brings the cursor's new
// position (cursor information) and, where asked, a record.
//
// Requests that move the cursor carry the client's position (bookmark,
// BOF, EOF): the server puts its cursor there first, so a read repeated
// after a reconnect reads the same record again instead of the next one.
//
// Record buffers are the table's record layout (RecordSize bytes, as the
// open reply gives it); the caller fills and reads fields with the layout
// it knows. BLOB requests carry the record buffer and give it back, so the
// handle the server puts into a BLOB field travels with the record.
//
// Filters: the client keeps the server's handle of each filter with its
// optimisation level and active flag; the records behind a filter stay on
// the server. An expression filter is parsed, verified and prepared here,
// against the table's fields that the open reply brought, and travels as
// a packed tree.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/LocaleStrings.h"
#include "tablestore/expr/ExprToken.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/remote/RemoteFilterExpression.h"
#include "tablestore/remote/RemoteWire.h"
#include "tablestore/sessions/SessionManager.h"

class TVersoRemoteSession;
class TVersoRemoteRequest;
struct TVersoTableProperties;

// The position and counts a reply brings.
struct TVersoRemoteCursorInfo {
  std::int32_t SequenceNumber = 0;
  std::int32_t RecordNumber = 0;
  std::int32_t RecordCount = 0;
  // The table's variable information: its total record count.
  std::int32_t TotalRecordCount = 0;
  std::vector<std::uint8_t> Bookmark;
  bool AtBOF = true;
  bool AtEOF = false;
};

// A callback filter: true keeps the record (RecordBuffer of RecordSize
// bytes, its record number).
using TVersoRemoteFilterEvent =
    std::function<bool(const std::uint8_t* RecordBuffer, std::int32_t RecordNum)>;

struct TVersoRemoteFilter {
  std::int32_t RemoteID = 0;
  TVersoOptimizeLevel OptimizeLevel = olNone;
  bool Active = false;
  TVersoRemoteFilterEvent Handler;
};

// The full-text parameters of a table as the server keeps them.
struct TVersoRemoteTextParams {
  std::vector<std::string> StopWords;
  std::string SpaceChars;
  std::string IncludeChars;
};

// Where and how a delimited text file is read or written on the server.
struct TVersoRemoteTextFile {
  std::string FileName;
  char Delimiter = ',';
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:nn:ss";
  char DecSeparator = '.';
};

class TVersoRemoteCursor {
public:
  // Request 140: a cursor in the database with that remote handle.
  TVersoRemoteCursor(TVersoRemoteSession& Link, std::int32_t DatabaseID);
  // A cursor on a server's result set, read from the reply the link holds
  // (the execution of a statement brings one): its identity, its fields,
  // expression fields with their trees, and its position.
  static std::unique_ptr<TVersoRemoteCursor> FromResultSet(TVersoRemoteSession& Link);
  // Request 170; a failure is ignored.
  ~TVersoRemoteCursor();
  TVersoRemoteCursor(const TVersoRemoteCursor&) = delete;
  TVersoRemoteCursor& operator=(const TVersoRemoteCursor&) = delete;

  std::int32_t RemoteID() const { return FRemoteID; }
  std::string TableName;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool Temporary = false;
  bool ResultSet = false;
  bool SourceTable = false;
  // A result set's fields as the server maps them; an expression field
  // holds its tree, which the cursor owns.
  const std::vector<TVersoFieldDefinition>& ResultFields() const { return FResultFields; }

  // Requests 150 and 160 (a failed close is ignored).
  void OpenCursor();
  void CloseCursor() noexcept;
  bool IsOpen() const { return FIsOpen; }
  std::uint16_t RecordSize() const { return FRecordSize; }
  std::uint16_t FieldCount() const { return FFieldCount; }
  std::uint8_t IndexPos() const { return FIndexPos; }
  const TVersoRemoteCursorInfo& Info() const { return FInfo; }
  // The header of the cursor's last request, except flushes, table and
  // record unlocks, semaphores, data headers, BLOB and filter requests and
  // callback answers, which leave it as it was.
  const TVersoRequestHeader& LastRequestHeader() const { return FLastRequestHeader; }
  std::int32_t RecordCount() const { return FInfo.RecordCount; }

  void SetIndexName(const std::string& Name);
  void SetToBegin();
  void SetToEnd();
  void Refresh();
  // As the local cursor: 0, 8705 before the first, 8706 after the last,
  // 8709 without records; the record is copied into RecordBuffer.
  std::uint16_t GetNextRecord(std::uint8_t* RecordBuffer);
  std::uint16_t GetPriorRecord(std::uint8_t* RecordBuffer);
  std::uint16_t GetCurrentRecord(std::uint8_t* RecordBuffer, bool LockIt);
  // RecordBuffer takes the record as written (number, id, hash).
  // A copy of the current record to append as a new one (auto-increment
  // fields left null); results as GetCurrentRecord.
  std::uint16_t CloneCurrentRecord(std::uint8_t* RecordBuffer);
  // Onto the Value-th record of the range; true when the cursor is there.
  bool SetToRecordNumber(std::int32_t Value);
  // Onto a bookmark this cursor's replies gave (BookmarkSize bytes).
  bool SetToBookmark(const std::vector<std::uint8_t>& Bookmark, bool NearSet);
  // Onto the current record of another remote cursor on the same table.
  void SetToCursor(const TVersoRemoteCursor& SourceCursor);
  // The size of a bookmark of the active index, as the last reply gave it.
  std::int32_t BookmarkSize() const { return static_cast<std::int32_t>(FInfo.Bookmark.size()); }
  void AppendRecord(std::uint8_t* RecordBuffer);
  void ModifyRecord(std::uint8_t* RecordBuffer);
  void DeleteRecord(const std::uint8_t* RecordBuffer);
  void CancelRecord();
  void EmptyTable();

  // A search of the active index for the key of a record buffer.
  bool Find(const std::uint8_t* RecordBuffer, std::int32_t SearchFieldCount, bool IsSoftSeek,
            std::uint16_t PartialLength, std::uint8_t* NewRecordBuffer);
  // Record buffers for the ends; nullptr leaves that end open.
  void SetRange(const std::uint8_t* BeginBuffer, std::int32_t BeginFieldCount,
                const std::uint8_t* EndBuffer, std::int32_t EndFieldCount);
  void ResetRange();

  // --- Locks, flushes and size ----------------------------------------------------
  // The server holds the locks; a failed lock raises its error (10241).
  void LockTable();
  void UnlockTable();
  // 0 releases the lock of the current record.
  void UnlockRecord(std::int32_t RecordToUnlock);
  bool LockSemaphore(std::int32_t SemaphoreToLock);
  bool UnlockSemaphore(std::int32_t SemaphoreToUnlock);
  void FlushBuffers();
  void FlushOSBuffers();
  std::int64_t TableSize();

  // --- Indexes ---------------------------------------------------------------------
  // Records that the new index drops are reported to OnDataLost (SendDataLost).
  void AddPrimaryIndex(const TVersoIndexDefinition& Definition, bool SuppressKeyViolation,
                       bool SendProgress, bool SendDataLost);
  void AddSecondaryIndex(const TVersoIndexDefinition& Definition, bool SuppressKeyViolation,
                         bool SendProgress, bool SendDataLost);
  void DeleteIndex(const std::string& IndexName);
  void DeleteAllIndexes();

  // --- Records in bulk ---------------------------------------------------------------
  // Delimited text files on the server's side; the first NumberOfFields
  // definitions describe the columns. Both return the records moved.
  std::int32_t ImportTable(const TVersoRemoteTextFile& File,
                           const std::vector<TVersoFieldDefinition>& Columns, bool ReadHeaders,
                           bool SendProgress);
  std::int32_t ExportTable(const TVersoRemoteTextFile& File,
                           const std::vector<TVersoFieldDefinition>& Columns, bool WriteHeaders,
                           bool SendProgress);
  std::vector<std::uint8_t> SaveToStream(std::uint8_t Mode, bool SendProgress);
  void LoadFromStream(const std::vector<std::uint8_t>& Stream, std::uint8_t Mode,
                      bool SendProgress, bool SendErrors);
  // One record of the packed parameter layout of the local cursor's record
  // blocks; RecordBuffer takes the record as written, or the failure in its
  // status, and Bookmark the written record's bookmark. For the update,
  // Bookmark names the record to change and RecordBuffer holds the
  // caller's copy of it, which must still match. The result is the number
  // of records written, 0 or 1.
  std::int32_t AddRecordBlock(const std::vector<std::uint8_t>& Params, std::uint8_t* RecordBuffer,
                              std::vector<std::uint8_t>& Bookmark);
  std::int32_t UpdateRecordBlock(const std::vector<std::uint8_t>& Params,
                                 std::uint8_t* RecordBuffer, std::vector<std::uint8_t>& Bookmark);
  // Record blocks read as the local cursor reads them: RecordsBuffer and
  // BookmarksBuffer hold NumRecords records and bookmarks (BookmarkSize()
  // bytes each); NumRecords becomes the number read. Results as
  // GetNextRecord.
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
  std::uint16_t ReadBookmarkRecordBlock(std::int32_t ReadOffset,
                                        const std::vector<std::uint8_t>& Bookmark,
                                        bool ResetPosition, std::int32_t& NumRecords,
                                        std::uint8_t* RecordsBuffer,
                                        std::uint8_t* BookmarksBuffer);
  // Each entry read again by its bookmark; its status byte tells what
  // became of it.
  void RefreshRecordBlock(std::int32_t NumRecords, std::uint8_t* RecordsBuffer,
                          std::uint8_t* BookmarksBuffer);
  // NumRecords records and bookmarks, back to back; each record's status
  // byte tells how its delete went.
  std::int32_t DeleteRecordBlock(std::int32_t NumRecords, std::uint8_t* RecordsBuffer,
                                 const std::vector<std::uint8_t>& Bookmarks);

  std::int32_t OpenBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, std::uint8_t Mode);
  void FreeBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer);
  std::vector<std::uint8_t> GetBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                                    std::int32_t Offset, std::int32_t Length);
  void PutBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, std::int32_t Offset,
               const std::vector<std::uint8_t>& Data);
  void TruncateBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, std::int32_t NewSize);
  std::int32_t GetBlobSize(std::uint16_t FieldNum, std::uint8_t* RecordBuffer);
  // ForceFree: every open buffer of the cursor on the server; otherwise
  // only those the engine opened for its own work.
  void FreeAllBlobs(bool ForceFree);

  // Request 720; returns the client's filter handle (1 on).
  std::int32_t AddFilter(const std::string& FilterExpr, bool UseExisting, bool CalculateCosts);
  // Request 730: the server asks Handler about each record (callback 1).
  std::int32_t AddFilter(const TVersoRemoteFilterEvent& Handler, bool UseExisting,
                         bool CalculateCosts);
  // Handle 0: every filter.
  void DropFilter(std::int32_t FilterHandle);
  void ActivateFilter(std::int32_t FilterHandle);
  void DeactivateFilter(std::int32_t FilterHandle);
  bool FiltersInEffect() const;
  // Worked out from the levels the server gave each filter, with no
  // request of its own.
  TVersoOptimizeLevel GetFilterOptimizeLevel() const;
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  const std::vector<TVersoRemoteFilter>& Filters() const { return FFilters; }

  // The first record (key order) whose listed fields equal RecordBuffer's.
  bool Locate(std::uint16_t NumberOfFields, const std::vector<std::uint16_t>& Fields,
              const std::uint8_t* RecordBuffer, bool IsCaseInsensitive,
              std::uint16_t LastPartialLength, std::uint8_t* NewRecordBuffer);

  // --- Whole tables (TableName names the table) ------------------------------------
  // Fields and Indexes as a local creation takes them (32 index slots).
  void CreateTable(const TVersoTableProperties& Properties, bool OverwriteExisting,
                   const std::vector<TVersoFieldDefinition>& Fields,
                   std::int32_t NumberOfIndexes, const std::vector<TVersoIndexDefinition>& Indexes);
  // The server rebuilds the table; what it cannot keep is reported to
  // OnDataLost (SendDataLost), whose answers go back to it.
  void AlterTable(const TVersoTableProperties& Properties, bool SuppressBackups,
                  bool SendProgress, bool SendDataLost,
                  const std::vector<TVersoFieldDefinition>& Fields, std::int32_t NumberOfIndexes,
                  const std::vector<TVersoIndexDefinition>& Indexes);
  void DeleteTable();
  void RenameTable(const std::string& NewTableName);
  void OptimizeTable(const std::string& IndexName, bool SuppressBackups, bool SendProgress);
  void CopyTable(const std::string& NewDatabaseName, const std::string& NewTableName,
                 bool CopyIndexes, bool SendProgress, bool CopyData);
  bool RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress, bool SendLog,
                   bool ForceIndexRebuild);
  void UpgradeTable(bool SendProgress, bool SendLog);
  TVersoDataHeader GetDataHeader(std::string& Password);
  TVersoRemoteTextParams GetTextIndexParams();

  // What the server reports while a request runs (callbacks 2, 4, 5, 6).
  TVersoProgressEvent OnProgress;
  TVersoSteppedProgressEvent OnSteppedProgress;
  TVersoLogEvent OnLog;
  TVersoDataLostEvent OnDataLost;
  // A record of a cached-updates stream that the server could not store
  // (callback 8): the answer (VersoCacheRaise and its kin, from Cursor.h)
  // tells the server how to go on; without a handler the load fails.
  using TCacheErrorEvent = std::function<void(
      std::int32_t RecordNumber, const std::uint8_t* RecordBuffer,
      const std::uint8_t* OldRecordBuffer, const std::exception& E, std::uint8_t OperationType,
      bool Retrying, std::uint8_t& Response)>;
  TCacheErrorEvent OnCacheError;

private:
  explicit TVersoRemoteCursor(TVersoRemoteSession& Link);
  void UnpackResultSetInfo();
  void UnpackResultSetFields();
  void UnpackResultSetCursorInfo();
  void FreeResultFields() noexcept;
  void Exchange(TVersoRemoteRequest& Request);
  bool ServeCallback(std::uint16_t Type);
  void ServeFilterCallback();
  void ServeDataLostCallback();
  void ServeCacheErrorCallback();
  void RespondToCallback(std::initializer_list<std::uint8_t> Answers);
  void PackTableRequest();
  void PackTableHead(const TVersoTableProperties& Properties);
  void PackPosition() const;
  void UnpackCursorInfo();
  void UnpackTableFields();
  void UnpackRecord(std::uint8_t* RecordBuffer);
  std::uint16_t ReadRecord(std::uint16_t Code, std::uint8_t* RecordBuffer, bool LockIt);
  void WriteRecord(std::uint16_t Code, std::uint8_t* RecordBuffer);
  // Sends a search whose items are packed up to the wish for a record, and
  // reads whether it found one, the position and the record.
  bool ExchangeSearch(TVersoRemoteRequest& Request, std::uint8_t* NewRecordBuffer);
  void Navigate(std::uint16_t Code);
  bool ExchangeMove(TVersoRemoteRequest& Request);
  void SendCursorOnly(std::uint16_t Code);
  bool SemaphoreStep(std::uint16_t Code, std::int32_t Semaphore);
  void AddIndex(std::uint16_t Code, const TVersoIndexDefinition& Definition,
                bool SuppressKeyViolation, bool SendProgress, bool SendDataLost);
  void UnpackIndexState();
  std::int32_t TextTransfer(std::uint16_t Code, const TVersoRemoteTextFile& File,
                            const std::vector<TVersoFieldDefinition>& Columns, bool Headers,
                            bool SendProgress);
  std::int32_t WriteOneBlockRecord(std::uint16_t Code, const std::vector<std::uint8_t>& Params,
                                   std::uint8_t* RecordBuffer,
                                   std::vector<std::uint8_t>& Bookmark);
  void UnpackExactly(std::uint8_t* Buffer, std::int64_t Size);
  std::int64_t BlockBytes(std::int32_t NumRecords, std::int32_t EachSize) const;
  std::uint16_t ReadBlock(TVersoRemoteRequest& Request, std::int32_t& NumRecords,
                          std::uint8_t* RecordsBuffer, std::uint8_t* BookmarksBuffer);
  void PackFieldDefinitions(const std::vector<TVersoFieldDefinition>& Fields);
  void PackRecord(const std::uint8_t* RecordBuffer);
  void PackBlobHead(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer);
  std::vector<std::uint8_t> ZeroBookmark() const;
  TVersoRemoteFilter& FindFilter(std::int32_t FilterHandle);
  std::int32_t KeepFilter(TVersoRemoteFilter Filter);
  void CheckFilterRoom() const;
  void ExchangeFilterTail(TVersoRemoteRequest& Request, bool UseExisting, bool CalculateCosts);
  void MarkFilters(std::int32_t FilterHandle, bool Active);
  void FilterStep(std::uint16_t Code, std::int32_t FilterHandle);

  TVersoRemoteSession& FLink;
  std::int32_t FRemoteID = 0;
  bool FIsOpen = false;
  std::uint16_t FRecordSize = 0;
  std::uint16_t FFieldCount = 0;
  std::uint8_t FIndexPos = 0;
  TVersoRemoteCursorInfo FInfo;
  TVersoRemoteFilterTable FFilterTable;
  TVersoRequestHeader FLastRequestHeader;
  std::vector<TVersoRemoteFilter> FFilters;
  std::vector<TVersoFieldDefinition> FResultFields;
  double FFilterExecutionTime = 0;
};
