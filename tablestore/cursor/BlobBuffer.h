// One open BLOB value of a cursor: the whole value in memory, loaded from
// its chain of blocks and written back into it when the record is posted.
// The record buffer's field holds the buffer's negated handle while it is
// open.
#pragma once

#include <cstdint>
#include <vector>

#include "tablestore/base/HandleObjects.h"

struct TVersoFieldDefinition;

// Open modes.
inline constexpr std::uint8_t BlobOpenRead = 1;
inline constexpr std::uint8_t BlobOpenReadWrite = 2;
inline constexpr std::uint8_t BlobOpenPrivateCopy = 3;

class TVersoBlobBuffer : public TVersoHandleObject {
public:
  TVersoBlobBuffer() = default;

  bool IsDirty() const { return FIsDirty; }
  void SetDirty(bool Value) { FIsDirty = Value; }
  std::int32_t Signature() const { return FSignature; }
  void SetSignature(std::int32_t Value) { FSignature = Value; }
  const TVersoFieldDefinition* FieldDefinition() const { return FFieldDefinition; }
  void SetFieldDefinition(const TVersoFieldDefinition* Value) { FFieldDefinition = Value; }
  // First block of the chain; 0 while the value has none.
  std::int32_t BlockNumber() const { return FBlockNumber; }
  void SetBlockNumber(std::int32_t Value) { FBlockNumber = Value; }
  std::int32_t RecordNumber() const { return FRecordNumber; }
  void SetRecordNumber(std::int32_t Value) { FRecordNumber = Value; }
  std::uint8_t OpenMode() const { return FOpenMode; }
  void SetOpenMode(std::uint8_t Value) { FOpenMode = Value; }
  std::int32_t UseCount() const { return FUseCount; }
  void IncUseCount() { ++FUseCount; }
  // Never below 0.
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  bool EngineAllocated() const { return FEngineAllocated; }
  void SetEngineAllocated(bool Value) { FEngineAllocated = Value; }

  // The value.
  std::int32_t Size() const { return static_cast<std::int32_t>(FBuffer.size()); }
  std::uint8_t* Data() { return FBuffer.data(); }
  const std::uint8_t* Data() const { return FBuffer.data(); }
  // Grows with zero bytes or shrinks; dirty when the size changes.
  void SetSize(std::int32_t Value);
  // Replaces the value as loaded (clean).
  void Assign(std::vector<std::uint8_t> Value) {
    FBuffer = std::move(Value);
    FIsDirty = false;
  }
  // Keeps a copy of the value as loaded.
  void SaveBuffer() { FOldBuffer = FBuffer; }
  const std::vector<std::uint8_t>& OldBuffer() const { return FOldBuffer; }

  // The bytes stored for the value: compressed at the field's level when it
  // asks for compression and the value is not empty (15001 on failure).
  std::vector<std::uint8_t> StoredBytes() const;
  // Takes stored bytes as the value, inflating them for a compressed field
  // (15002 on failure).
  void TakeStoredBytes(std::vector<std::uint8_t> Stored);

private:
  bool FIsDirty = false;
  std::int32_t FSignature = 0;
  const TVersoFieldDefinition* FFieldDefinition = nullptr;
  std::int32_t FBlockNumber = 0;
  std::int32_t FRecordNumber = 0;
  std::vector<std::uint8_t> FBuffer;
  std::vector<std::uint8_t> FOldBuffer;
  std::uint8_t FOpenMode = BlobOpenRead;
  std::int32_t FUseCount = 0;
  bool FEngineAllocated = false;
};
