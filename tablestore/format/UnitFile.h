// What the index and BLOB files share. Each is a file header followed by
// units of one size (index pages, BLOB blocks) that the table's data header
// sets unless the file was given a size of its own; each unit starts with
// a header of its own; units are read one at a time; and the file header
// counts the units in use (the next unit at the end) and carries the
// change stamp. The parameters name what differs: the file header record,
// the unit class, the header field that counts the units, the sizes of a
// unit's header and of the file header, and the file header's encoder and
// decoder.
#pragma once

#include <any>
#include <cstdint>
#include <memory>

#include "tablestore/format/BufferCache.h"
#include "tablestore/format/FileFormats.h"

template <typename THeader, typename TUnit, std::int32_t THeader::*UnitsEnd,
          std::int32_t UnitHeaderSize, std::int64_t FileHeaderSize,
          void (*EncodeHeader)(const THeader&, std::uint8_t*),
          THeader (*DecodeHeader)(const std::uint8_t*)>
class TVersoUnitFile : public TVersoBufferedFile {
public:
  explicit TVersoUnitFile(TVersoTableManagerBase* TableManager)
      : TVersoBufferedFile(TableManager) {}

  std::unique_ptr<TVersoBuffer> NewBufferObject() override {
    return std::make_unique<TUnit>(this);
  }
  void AddUnit() override {
    ++(FHeader.*UnitsEnd);
    MarkHeaderDirty();
  }
  std::int32_t ReadAheadCapacity() const override { return 1; }
  std::int32_t IOBlockSize() const override { return UnitSize(); }
  std::int32_t BufferSize() const override {
    return UnitSize() > UnitHeaderSize ? UnitSize() - UnitHeaderSize : 0;
  }
  std::int64_t HeaderSize() const override { return FileHeaderSize; }
  // A damaged count at the lowest value stays negative instead of wrapping.
  std::int32_t IOBlocksUsed() const override { return UnitsBefore(FHeader.*UnitsEnd); }
  std::int32_t LastUpdateStamp() const override {
    return static_cast<std::int32_t>(FHeader.UpdateStamp);
  }

  // The unit size: the one set, else the table's data header's.
  std::int32_t UnitSize() const {
    return FUnitSize != 0 ? FUnitSize : TableUnitSize();
  }
  void SetUnitSize(std::int32_t Value) { FUnitSize = Value; }

  void ReadHeader() override {
    ForgetMappedSize();
    std::uint8_t buffer[VersoFileHeaderSize];
    ReadAt(0, buffer, VersoFileHeaderSize);
    DecryptBuffer(buffer, VersoFileHeaderSize);
    FHeader = DecodeHeader(buffer);
    FHeader.IsDirty = false;
  }
  void UpdateHeaderStamp() override {
    FHeader.UpdateStamp++;
    MarkHeaderDirty();
    MarkTableWrittenTo();
  }
  bool CheckForChanges() override {
    const std::uint32_t before = FHeader.UpdateStamp;
    ReadHeader();
    return FHeader.UpdateStamp != before;
  }
  void GetHeader(std::uint8_t* Buffer) const { EncodeHeader(FHeader, Buffer); }
  const THeader& Header() const { return FHeader; }

protected:
  // The unit size the table's data header gives; 0 without a data file.
  virtual std::int32_t TableUnitSize() const = 0;
  std::any SaveHeaderState() const override { return FHeader; }
  void RestoreHeaderState(const std::any& State) override { PutBackHeader(FHeader, State); }
  void MarkHeaderDirty() { FHeader.IsDirty = true; }
  // Writes the header, its stamp advanced, when it changed (or always with
  // ForceHeader) and holds it as clean; StoreAsDirty writes the dirty flag
  // set. The header in memory changes only once the write went through.
  bool WriteChangedHeader(bool ForceHeader, bool StoreAsDirty) {
    if (!ForceHeader && !FHeader.IsDirty) return false;
    THeader header = FHeader;
    header.UpdateStamp++;
    if (StoreAsDirty) header.IsDirty = true;
    std::uint8_t buffer[VersoFileHeaderSize];
    EncodeHeader(header, buffer);
    EncryptBuffer(buffer, VersoFileHeaderSize);
    WriteAt(0, buffer, VersoFileHeaderSize);
    header.IsDirty = false;
    FHeader = header;
    MarkTableWrittenTo();
    return true;
  }

  THeader FHeader;

private:
  std::int32_t FUnitSize = 0;
};
