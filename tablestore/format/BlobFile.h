// The BLOB file of a table (".blb"): the 512-byte BLOB header, then blocks
// of BlobBlockSize bytes (the data header's), each an 18-byte block header
// and BlobBlockSize - 18 data bytes. A value is a chain of blocks linked by
// NextNumber and PrevNumber; its first block carries the stored length of
// the whole value and its signature. Chains belong to record slots: a
// deleted record keeps its chain and the next record in that slot writes
// into it, so blocks are never handed from one chain to another.
//
// Every transfer between a block and memory checks offset and length
// against the block, and a block whose stored length does not fit is
// reported as a damaged BLOB file (8963) rather than read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tablestore/core/EngineErrors.h"
#include "tablestore/format/BufferCache.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/format/UnitFile.h"

class TVersoBlock : public TVersoBuffer {
public:
  explicit TVersoBlock(TVersoBufferedFile* Owner);

  void Initialize(int DefinitionPos) override;
  void Copy(const TVersoBuffer& Other) override;
  void Read(std::uint8_t* ReadBuffer) override;
  void Write(std::uint8_t* WriteBuffer) override;

  // Setters mark the block dirty only on a change.
  const TVersoBlockHeader& Header() const { return FHeader; }
  std::int32_t Length() const { return FHeader.Length; }
  void SetLength(std::int32_t Value);
  std::int32_t TotalLength() const { return FHeader.TotalLength; }
  void SetTotalLength(std::int32_t Value);
  std::int32_t Signature() const { return FHeader.Signature; }
  void SetSignature(std::int32_t Value);
  std::int32_t PrevNumber() const { return FHeader.PrevNumber; }
  void SetPrevNumber(std::int32_t Value);
  std::int32_t NextNumber() const { return FHeader.NextNumber; }
  void SetNextNumber(std::int32_t Value);

  // Copies up to LengthToGet of the block's bytes from Offset to Dest and
  // returns how many there were. 10029 for a transfer outside the block;
  // 8963 when the block's own length does not fit it.
  std::int32_t GetBlockData(std::int32_t Offset, std::int32_t LengthToGet, std::uint8_t* Dest);
  // Puts LengthToSet bytes at Offset; the block's length ends there.
  std::int32_t PutBlockData(std::int32_t Offset, std::int32_t LengthToSet,
                            const std::uint8_t* Source);
  // Cuts the block's bytes at Offset, zeroing the rest.
  void TruncateBlockData(std::int32_t Offset);

private:
  [[noreturn]] void RaiseTransferError() const;
  void CheckTransfer(std::int32_t Offset, std::int32_t Count) const;

  TVersoBlockHeader FHeader;
};

// The BLOB file: its header, blocks and their sizes (see UnitFile.h).
using TVersoBlobUnitFile =
    TVersoUnitFile<TVersoBlobHeader, TVersoBlock, &TVersoBlobHeader::NextEndingBlock,
                   VersoBlockHeaderSize, VersoBlobHeaderSize, EncodeBlobHeader, DecodeBlobHeader>;

class TVersoBlobFile : public TVersoBlobUnitFile {
public:
  explicit TVersoBlobFile(TVersoTableManagerBase* TableManager = nullptr);
  ~TVersoBlobFile() override;

  // --- Units ---------------------------------------------------------------
  [[noreturn]] void RaiseBufferError() override;
  std::int32_t MaxBufferCount() const override;
  std::int32_t MRUBuffers() const override { return 4; }
  std::int32_t BufferExpand() const override { return 32; }

  std::int32_t BlobBlockSize() const { return UnitSize(); }
  void SetBlobBlockSize(std::int32_t Value) { SetUnitSize(Value); }

  // --- File life -------------------------------------------------------------
  // Header: version 6, the signature digest, NextEndingBlock 1, dirty.
  void CreateFile() override;
  // 12035 / 12036 for another version or a foreign signature; a failed
  // open leaves the file closed.
  void OpenFile() override;

  // --- Header --------------------------------------------------------------
  bool WriteHeader(bool ForceHeader) override;
  void ClearHeader() override;
  // 8961 for an inconsistent header, also for an end counter below a
  // value the file holds (see CountedBlockPastTheEnd).
  void CheckHeader() override;
  bool RepairHeader(TVersoCursorBase* Cursor, bool VerifyOnly) override;
  // Whether the block just past the counted end belongs to a value that a
  // header counted once (a read of it and of the blocks it links back to,
  // made only when the file holds such a block).
  bool CountedBlockPastTheEnd();
  // Whole blocks past the counted ones are what an interrupted write put
  // there before its header: they are counted in, so that no new value
  // writes over a value of a row taken in with them.
  void CountBlocksPastTheEnd();

  // 10029: a transfer outside a block.
  [[noreturn]] void RaiseLengthError() const { RaiseTableError(VERSO_INVALIDBLOBLEN); }

  // NextFreeBlock, or NextEndingBlock when the free chain is empty.
  std::int32_t GetNextFreeBlockNumber() const;
  void SetNextFreeBlockNumber(std::int32_t Value);

protected:
  std::int32_t TableUnitSize() const override;

private:
  void CheckBlockSize() const;
  std::int64_t BlocksInFile();
  // The header of block Number as the file holds it, counted or not.
  TVersoBlockHeader ReadStoredBlockHeader(std::int32_t Number);
};
