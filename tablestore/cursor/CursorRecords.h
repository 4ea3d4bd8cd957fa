// The cursor's record path: reading, writing and deleting records and
// blocks of records, their fields, their BLOB values (CursorBlobs.h) and
// the upkeep of the full-text index on every write (CursorTextIndex.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tablestore/base/LocaleStrings.h"
#include "tablestore/cursor/CursorPosition.h"

class TCursorTextIndex;
class TCursorBlobs;

class TCursorRecords : public TCursorPosition {
public:
  TCursorRecords(TVersoCursor& Self, TVersoDatabaseManager* Owner);
  ~TCursorRecords() override;

  // --- Full text (CursorTextIndex.h) ---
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

  // --- BLOB values (CursorBlobs.h) ---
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

  // --- Record read and write path ---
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

protected:
  // --- Record path internals (CursorRecords.cpp) ---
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
  void InsertRecordKeys(TRecordWrite& Write, const std::uint8_t* Record);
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
  TVersoFieldDefinition* BlobField(std::uint16_t FieldNum, bool Physical) const;
  void InsertPrimaryKeys();

  // --- Record block internals (no read access of their own) ---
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

  std::unique_ptr<TCursorTextIndex> FTextIndex;
  std::unique_ptr<TCursorBlobs> FBlobs;
};
