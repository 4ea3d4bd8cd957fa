// The cursor's BLOB part: the BLOB buffers this cursor has open (its handle
// table, at most MaxCursorBlobBuffers) and the steps that read, change and
// write BLOB values of record buffers.
//
// An open value is named in its record buffer by the buffer's negated
// handle in place of the first block number. A chain belongs to its record
// slot: posting a record binds every value it carries to the chains of the
// slot it is written to (BindRecordBlobs), writes the changed values
// (WriteRecordBlobs) and either drops the engine's own buffers
// (FinishRecordBlobs) or, after a failure, puts every buffer back as the
// binding found it (RestoreRecordBlobs). Invariant: no buffer whose state
// the binding remembered is released before one of those two ends the
// write, since putting it back would then touch a freed buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TVersoCursor;
class TVersoBlobBuffer;
class TVersoBlock;
class TVersoHandleObjects;
struct TVersoFieldDefinition;

class TCursorBlobs {
public:
  explicit TCursorBlobs(TVersoCursor& Cursor);
  ~TCursorBlobs();
  TCursorBlobs(const TCursorBlobs&) = delete;
  TCursorBlobs& operator=(const TCursorBlobs&) = delete;

  // FieldNum names a field of the cursor's list, or with UsePhysicalFields
  // of the data file; a field that is not a BLOB raises 10753. Mode is
  // BlobOpenRead, BlobOpenReadWrite or BlobOpenPrivateCopy (BlobBuffer.h).
  // Opens the value (again) and returns its size; the field then holds the
  // buffer's negated handle. A failed open leaves the field as it was.
  std::int32_t OpenBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, std::uint8_t Mode,
                        bool SystemBlob = false, bool UsePhysicalFields = false);
  // One close; the last gives the field its first block number back.
  void FreeBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, bool SystemBlob = false,
                bool UsePhysicalFields = false);
  // Copies up to Length bytes from Offset; returns how many there were.
  std::int32_t GetBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, bool UsePhysicalFields,
                       std::int32_t Length, std::uint8_t* Dest, std::int32_t Offset);
  // Writes Length bytes at Offset, growing the value (read-write mode only).
  void PutBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, bool UsePhysicalFields,
               std::int32_t Length, const std::uint8_t* Source, std::int32_t Offset);
  void TruncateBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, bool UsePhysicalFields,
                    std::int32_t NewSize);
  std::int32_t GetBlobSize(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                           bool UsePhysicalFields);
  bool ValidBlobHandle(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                       bool UsePhysicalFields);
  // 10030 when no buffer has the handle.
  TVersoBlobBuffer* FindBlobBuffer(std::int32_t Handle) const;
  // Whether a buffer has the handle.
  bool HasBlobBuffer(std::int32_t Handle) const;
  std::int32_t OpenBlobCount() const;
  // The whole value of a BLOB field of Record as the evaluator reads it:
  // empty for a null field or another type; the open buffer's value when
  // the field holds a handle; else loaded from the chain without touching
  // Record.
  std::vector<std::uint8_t> ReadBlobValue(const TVersoFieldDefinition& Field,
                                          const std::uint8_t* Record);
  // Every BLOB of the record (physical fields) opened by the engine and
  // cut to length 0: the chains stay with the record's slot.
  void DeleteAllBlobs(std::uint8_t* RecordBuffer);
  // First block numbers and signatures of every BLOB field.
  void CopyBlobBlocks(const std::uint8_t* SourceRecordBuffer, std::uint8_t* DestRecordBuffer,
                      bool UsePhysicalFields);
  // Every field of the record holding an open buffer (not a private copy)
  // gets the buffer's first block instead of the handle; with
  // ReuseBlockNumbers a buffer without a chain leaves its field alone (the
  // record path ties values to their slot's chains first: BindRecordBlobs).
  // Only buffers the record holds take part, so a buffer of another record
  // never lends its chain to this one.
  void UpdateBlobBlocks(std::uint8_t* RecordBuffer, bool ReuseBlockNumbers, bool UsePhysicalFields);
  // Changed buffers the record holds get a new signature, also stored in
  // the record.
  void UpdateBlobSignatures(std::uint8_t* RecordBuffer, bool UsePhysicalFields);
  // Writes every changed buffer into its chain; true when any was written.
  // A failure leaves the buffers as they were before the call.
  bool WriteBlobBuffers();
  // Frees the clean or engine-allocated buffers the record's fields hold.
  void CancelAllBlobs(std::uint8_t* RecordBuffer);
  // Every buffer when ForceFree, else the engine-allocated ones.
  void FreeAllBlobs(bool ForceFree);
  // Closing the cursor: every buffer goes, whoever opened it.
  void DropAllBuffers();
  // Private copies of every BLOB value of the record.
  void CreateBlobCopies(std::uint8_t* RecordBuffer, bool UsePhysicalFields);
  // One close of every open buffer the record's fields hold (the last
  // close gives the field its first block back): what a trigger opened on
  // the old record of an update is not left open.
  void ReleaseRecordBlobs(std::uint8_t* RecordBuffer);

  // A block of a chain; nullptr when the cache was refreshed meanwhile.
  TVersoBlock* GetChainBlock(std::int32_t Number, std::int32_t ReadAhead);
  // An engine buffer of a stored value, loaded (again when its chain was
  // rewritten since RecordBuffer was read), and its release.
  TVersoBlobBuffer* NewBlobBuffer(const TVersoFieldDefinition& Field, std::uint8_t* RecordBuffer,
                                  std::uint8_t Mode, bool SystemBlob);
  void LoadOrReload(TVersoBlobBuffer& Buffer, std::uint8_t* RecordBuffer);
  void ReleaseBlobBuffer(TVersoBlobBuffer* Buffer);

  // The steps of a record write. BindRecordBlobs, before the slot is
  // overwritten, ties every BLOB value of Record to the chain the slot
  // keeps and remembers the buffers' state; WriteRecordBlobs writes the
  // changed values and puts the first block numbers into Record (true when
  // anything was written). A failed write puts the buffers back with
  // RestoreRecordBlobs; a finished one drops the engine's own buffers.
  void BindRecordBlobs(std::uint8_t* Record, const std::uint8_t* Slot);
  bool WriteRecordBlobs(std::uint8_t* Record);
  // A deleted record's values cut to length 0; the chains stay with the slot.
  bool EmptyRecordBlobs(std::uint8_t* Record);
  void RestoreRecordBlobs() noexcept;
  void FinishRecordBlobs();

private:
  TVersoFieldDefinition& RequireBlobField(std::uint16_t FieldNum, bool Physical) const;
  TVersoBlobBuffer& OpenBlobBuffer(const TVersoFieldDefinition& Field, std::uint8_t* RecordBuffer);
  bool LoadBlobBuffer(TVersoBlobBuffer& Buffer);
  void SaveBlobBuffer(TVersoBlobBuffer& Buffer);
  TVersoBlock* AllocateBlock();
  TVersoBlock* TakeFreeHead(std::int32_t Head);
  TVersoBlock* TakeBlock(std::int32_t Number);
  // Step for every BLOB field of RecordBuffer that holds the handle of an
  // open buffer other than a private copy.
  using THeldBlobStep = std::function<void(const TVersoFieldDefinition&, TVersoBlobBuffer&)>;
  void ForEachHeldBlob(std::uint8_t* RecordBuffer, bool UsePhysicalFields,
                       const THeldBlobStep& Step);
  std::vector<TVersoBlobBuffer*> BlobBuffersList() const;
  bool RemembersBuffer(const TVersoBlobBuffer* Buffer) const;

  struct TBlobBufferState {
    TVersoBlobBuffer* Buffer;
    std::int32_t BlockNumber;
    std::int32_t Signature;
    bool IsDirty;
  };

  TVersoCursor& FCursor;
  std::unique_ptr<TVersoHandleObjects> FBuffers;
  std::vector<TBlobBufferState> FUndo;
  // The free head last passed over: told once, not at every block.
  std::int32_t FPassedFreeHead = 0;
};
