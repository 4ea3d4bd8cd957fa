// The data file of a table (".dat"): the 512-byte data header, FieldCount
// field definitions of 768 bytes and the fixed-length records (layouts in
// FileFormats.h). TVersoDataFile keeps the header and the definitions in
// memory, writes the header with a new update stamp, checks and repairs
// it, hands out the header's counters and serves records as TVersoRecordBuffer
// buffers through the buffer cache.
//
// Record layout (RecordLength bytes, a multiple of 8):
//   0   1  status: 0 in use, 1 deleted (in the free-record chain), 3 cached update
//   1   4  deleted: next record of the free chain (0 ends it); in use: own number
//   5   4  RecordID
//   9  16  RecordHash (MD5)
//   25  .. fields, each a not-null byte and its DataSize value bytes
//
// The free-record chain is last-in, first-out through the number words of
// deleted records, headed by the header's NextFreeRecord. A slot taken
// from the chain must be a deleted record: a live record found there means
// a damaged chain and raises 8962 rather than being overwritten.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tablestore/format/BufferCache.h"
#include "tablestore/format/FileFormats.h"

class TVersoDataFile;

// The size bytes of one stored field definition, and its length word as
// stored (the one in use may be the length the records were laid out by).
struct TVersoStoredFieldSize {
  std::uint16_t DataSize = 0;
  std::uint8_t DataDecimals = 0;
  std::uint16_t Length = 0;
};

// Names of fields and indexes compare without regard to case under the
// engine's fixed casing: these give the text to compare, optionally
// without leading and trailing blanks.
std::string UpperCaseName(const std::string& Name);
std::string TrimmedUpperCaseName(const std::string& Name);
// UpperCaseName(A) == UpperCaseName(B), without making either text: name
// lookups run per call on the hot paths.
bool SameUpperCaseName(std::string_view A, std::string_view B);

// One record in the buffer cache.
class TVersoRecordBuffer : public TVersoBuffer {
public:
  explicit TVersoRecordBuffer(TVersoBufferedFile* Owner) : TVersoBuffer(Owner) {}

  std::uint8_t Status() const;
  void SetStatus(std::uint8_t Value);
  // The number word read as the next free record: 0 unless deleted.
  std::int32_t NextFreeNumber() const;
  void SetNextFreeNumber(std::int32_t Value);
  // The number word as the record's own number; setting it does not mark
  // the record dirty.
  std::int32_t OriginalNumber() const;
  void SetOriginalNumber(std::int32_t Value);
  std::int32_t ID() const;
  void SetID(std::int32_t Value);
  TMD5Digest Hash() const;
  void SetHash(const TMD5Digest& Value);
};

class TVersoDataFile : public TVersoBufferedFile {
public:
  explicit TVersoDataFile(TVersoTableManagerBase* TableManager = nullptr);
  ~TVersoDataFile() override;

  // --- Units ---------------------------------------------------------------
  std::unique_ptr<TVersoBuffer> NewBufferObject() override;
  [[noreturn]] void RaiseBufferError() override;
  void CheckCanGrow() override;
  void AddUnit() override;
  std::int32_t MaxBufferCount() const override;
  std::int32_t ReadAheadCapacity() const override;
  std::int32_t IOBlockSize() const override { return FHeader.RecordLength; }
  std::int32_t BufferSize() const override { return FHeader.RecordLength; }
  std::int64_t HeaderSize() const override { return DataHeaderSize(FHeader.FieldCount); }
  // A damaged count at the lowest value stays negative instead of wrapping.
  std::int32_t IOBlocksUsed() const override { return UnitsBefore(FHeader.NextEndingRecord); }
  std::int32_t LastUpdateStamp() const override {
    return static_cast<std::int32_t>(FHeader.UpdateStamp);
  }
  std::int32_t MRUBuffers() const override { return 4; }
  std::int32_t BufferExpand() const override { return 64; }
  std::int32_t ReadAheadCount(TVersoCursorBase* Cursor, int Direction) override;

  // --- File life -------------------------------------------------------------
  // Creates the file and an empty header in memory (version 6, the engine's
  // signature digest, NextEndingRecord 1, dirty) without definitions.
  void CreateFile() override;
  // Opens and reads the header and the definitions: 12035 for an older
  // version, 12036 for a newer one or a foreign signature, 8961 for sizes
  // and counts out of range, 10498 when no known password fits. A failed
  // open leaves the file closed.
  void OpenFile() override;
  void CloseFile() override;
  // The values a new table is created with. LastAutoIncID -1 stores 0;
  // the description is cut to 100 characters.
  void UpdateHeader(std::uint32_t LocaleID, std::uint16_t UserMajorVersion,
                    std::uint16_t UserMinorVersion, std::int32_t LastAutoIncID,
                    std::int32_t BlobBlockSize, std::int32_t IndexPageSize,
                    const std::string& Description, const TMD5Digest& Digest, bool Encrypted);
  // The definitions of a new table (offsets, sizes and numbers as the
  // caller gives them): 9498 for a 257th BLOB field, 9477 for a record
  // longer than 65534 bytes.
  void SetFieldDefinitions(const std::vector<TVersoFieldDefinition>& Definitions);

  // --- Header --------------------------------------------------------------
  void ReadHeader() override;
  // When forced or dirty: stamp + 1, LastUpdated now, written at 0. A
  // failed write leaves the header in memory as it was (still dirty).
  bool WriteHeader(bool ForceHeader) override;
  void UpdateHeaderStamp() override;
  void ClearHeader() override;
  // The consistency check: 15878 for a missing locale, else 8961, also for
  // an end counter below rows the file holds (see CountedRecordPastTheEnd)
  // and for a free-record chain that starts at a live row.
  void CheckHeader() override;
  bool RepairHeader(TVersoCursorBase* Cursor, bool VerifyOnly) override;
  // Whether the last RepairHeader refused the header as it cannot be
  // mended (the field list it holds cannot be told): then it changed nothing,
  // and nothing may be checked against that list.
  bool HeaderRefused() const { return FHeaderRefused; }
  // Whether the definitions in use lay the records out as the header's
  // record length says (offsets one after another from the prefix): when
  // not, no record may be read by them.
  bool FieldLayoutHolds() const;
  // Whole records the file holds, whatever the header counts.
  std::int64_t RecordsInFile();
  // Whether the record just past the counted end holds a row that a header
  // counted once (one read, made only when the file holds such a record).
  bool CountedRecordPastTheEnd();
  // Whether the free-record chain's head names a row not deleted (one read).
  bool FreeChainStartsAtALiveRecord();
  bool CheckForChanges() override;
  // The 512 header bytes as they would be written.
  void GetHeader(std::uint8_t* Buffer) const;
  const TVersoDataHeader& Header() const { return FHeader; }
  bool HeaderIsDirty() const { return FHeader.IsDirty; }

  // Reads the stored definitions; the ones kept carry the sizes that type,
  // subtype and length give (see ApplyFieldSizeRule).
  void ReadFieldDefinitions();
  bool WriteFieldDefinitions();
  bool FieldsAreDirty() const { return FFieldsAreDirty; }

  // --- Counters (setters mark the header dirty only on a change) -----------
  void IncRecordCount();
  void DecRecordCount();
  void SetRecordCount(std::int32_t Value);
  std::int32_t GetRecordCount() const { return FHeader.RecordCount; }
  std::int32_t GetLastRecordID() const { return FHeader.LastRecordID; }
  void SetLastRecordID(std::int32_t Value);
  // Advances LastRecordID by one (2147483647 is followed by 1).
  std::int32_t GetNextRecordID();
  std::int32_t GetLastAutoIncID() const { return FHeader.LastAutoIncID; }
  bool IndexesPending() const { return FHeader.IndexesPending; }
  // Whether the stored stamp differs from the one in memory, read without
  // the table lock: four aligned bytes, and any doubt (a stamp read while
  // it is written) only sends the caller to the locked check.
  bool StoredStampDiffers();
  // The stored stamp, read as StoredStampDiffers reads it.
  std::uint32_t StoredStamp();
  std::uint32_t HeldStamp() const { return FHeader.UpdateStamp; }
  void SetIndexesPending(bool Value) {
    if (FHeader.IndexesPending == Value) return;
    FHeader.IndexesPending = Value;
    MarkHeaderDirty();
  }
  // Puts the interrupted-write mark on the disk, with a new stamp, into the
  // header as it is stored: the counters there stay those of the last
  // complete write, so the file still opens wherever the writer stops. A
  // mark already stored is not written again. With StoredHeaderTrusted
  // the header bytes this file last read or wrote stand for the stored ones
  // (the caller has held the write lock since), which spares a read.
  void StoreInterruptedWriteMark(bool StoredHeaderTrusted = false);
  // Clears a stored mark again in the header as it is stored, with a new
  // stamp and nothing else changed: for a job that stored the mark and
  // then found it must write nothing at all.
  void TakeBackInterruptedWriteMark();
  // Drops the copy of the stored header: from here another process may
  // write it, or a failed write left it unknown.
  void ForgetStoredHeader() { FStoredHeaderKnown = false; }
  bool InterruptedWriteMarkStored() const { return FMarkStored; }
  // Whole records past the counted ones are what an interrupted write put
  // there before its header: their slots are counted in again. The number
  // of the first such slot, 0 for none: whether a slot holds a row is for
  // the caller to judge by the record's check.
  std::int32_t CountRecordsPastTheEnd();
  void SetLastAutoIncID(std::int32_t Value);
  std::int32_t GetLastBlobSignature() const { return FHeader.LastBlobSignature; }
  void SetLastBlobSignature(std::int32_t Value);
  std::int32_t GetNextBlobSignature();
  // NextFreeRecord, or NextEndingRecord when the chain is empty.
  std::int32_t GetNextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(std::int32_t Value);

  // --- Free-record chain ---------------------------------------------------
  // The record a new row takes, with its use count raised and its number
  // word set to its number; false (no record) when the table changed under
  // a shared cursor. 8962 when the chain's head is not a deleted record.
  bool TakeFreeRecord(TVersoCursorBase* Cursor, TVersoRecordBuffer*& Record);
  // Marks a record deleted and, unless the table collects cached updates,
  // makes it the head of the chain. 8962 for a record deleted already.
  void FreeRecord(TVersoRecordBuffer* Record, bool CachedUpdates);
  // A record by number through the cache (see GetBuffer).
  bool GetRecord(TVersoCursorBase* Cursor, std::int32_t Number, TVersoRecordBuffer*& Record,
                 int ReadAheadDirection = ReadAheadNone, bool ReadAhead = false);

  // --- Header values ---------------------------------------------------------
  const std::string& Description() const { return FHeader.Description; }
  TDateTime LastUpdated() const { return FHeader.LastUpdated; }
  bool Encrypted() const { return FHeader.Encrypted; }
  std::int32_t RecordCount() const { return FHeader.RecordCount; }
  std::int32_t FieldCount() const { return FHeader.FieldCount; }
  std::int32_t BlobFieldCount() const { return FHeader.BlobFieldCount; }
  std::int32_t BlobBlockSize() const { return FHeader.BlobBlockSize; }
  std::int32_t IndexPageSize() const { return FHeader.IndexPageSize; }
  std::uint32_t LocaleID() const { return FHeader.LocaleID; }
  std::uint16_t UserMajorVersion() const { return FHeader.UserMajorVersion; }
  std::uint16_t UserMinorVersion() const { return FHeader.UserMinorVersion; }
  std::uint8_t VersionNum() const { return FHeader.VersionNum; }
  std::int32_t RecordLength() const { return FHeader.RecordLength; }

  // --- Field definitions -----------------------------------------------------
  // 1-based position; -1 and -2 give the RecordID and RecordHash pseudo
  // definitions; nullptr when absent.
  TVersoFieldDefinition* GetFieldDefinitionByPos(std::int32_t FieldIndex);
  // Stores the position found into the definition's FieldPos.
  TVersoFieldDefinition* GetFieldDefinitionByNumber(std::int32_t FieldNum);
  TVersoFieldDefinition* GetFieldDefinitionByName(const std::string& Name);
  // 65535 RecordID, 65534 RecordHash, the 1-based position, or 0.
  std::uint16_t GetFieldNumber(const std::string& Name);
  void UpdateFieldDefinitionByPos(std::int32_t FieldIndex, const TVersoFieldDefinition& Definition);
  // The definitions in position order, the very objects the pointers above
  // point to: valid until the next open, close, create or set of them.
  const std::vector<TVersoFieldDefinition>& FieldDefinitions() const { return FFieldDefinitions; }

protected:
  std::any SaveHeaderState() const override { return FHeader; }
  void RestoreHeaderState(const std::any& State) override { PutBackHeader(FHeader, State); }

private:
  void MarkHeaderDirty() { FHeader.IsDirty = true; }
  void SetCounter(std::int32_t& Counter, std::int32_t Value);
  void WriteHeaderBytes(const TVersoDataHeader& Header);
  void ReadHeaderBytes(TVersoDataHeader& Header);
  bool ReadUnchangedHeader();
  void CheckOpenedHeader();
  void OpenChecked();

  void KeepStoredHeader(const std::uint8_t* Bytes);
  void ApplyFieldSizeRule();
  bool LaysOutRecordsAnew(const std::vector<TVersoFieldDefinition>& Mended,
                          std::int32_t MendedRecordLength, std::int64_t RecordBytes) const;
  bool CountLeavesOutADefinition();

  TVersoDataHeader FHeader;
  // The header bytes as last read from or written to the file.
  std::array<std::uint8_t, VersoFileHeaderSize> FStoredHeader{};
  bool FStoredHeaderKnown = false;
  bool FMarkStored = false;
  bool FHeaderRefused = false;
  bool FFieldsAreDirty = false;
  // Sized only where all definitions are made anew, so that a pointer to
  // one stays valid while the file stays open and readers can walk them
  // all without a copy.
  std::vector<TVersoFieldDefinition> FFieldDefinitions;
  // DataSize, DataDecimals and Length as the file stores them, by
  // position: what verification compares with the ones in use.
  std::vector<TVersoStoredFieldSize> FStoredFieldSizes;
  TVersoFieldDefinition FRecordIDField;
  TVersoFieldDefinition FRecordHashField;
};
