/*
 * Converts BLOB blocks between their file form, an encrypted unit of block header plus data, and
 * their cached form, where the decoded header sits apart from the data bytes. The buffer cache
 * drives this: a miss ends in the block's read, a flush in its write, and the calls in between
 * only change memory and mark the block dirty. The rest keeps the file header's two counters, the
 * end of the counted blocks and the start of the free chain, in step with the file's real length.
 * A block size within limits must be known before the file is created or opened.
 */
#include "tablestore/format/BlobFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/rtl/ScopeGuard.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/format/DataFile.h"

namespace {

TVersoEngineManager& Manager() { return GetVersoEngineManager(); }

}  // namespace

// --- TVersoBlock ---------------------------------------------------------------------------------

TVersoBlock::TVersoBlock(TVersoBufferedFile* Owner) : TVersoBuffer(Owner) {}

// The base clears only data bytes and flags. A recycled buffer would otherwise keep the length and
// chain links of the block it held before.
void TVersoBlock::Initialize(int DefinitionPos) {
  TVersoBuffer::Initialize(DefinitionPos);
  FHeader = TVersoBlockHeader();
}

// Other must be a TVersoBlock, as the cast is unchecked. Undo relies on this copy to bring back
// links and lengths along with the data.
void TVersoBlock::Copy(const TVersoBuffer& Other) {
  TVersoBuffer::Copy(Other);
  FHeader = static_cast<const TVersoBlock&>(Other).FHeader;
}

void TVersoBlock::Read(std::uint8_t* ReadBuffer) {
  // A block in use or with unwritten changes is newer than the bytes just read. The test also
  // consumes the read flag, so it may run only once per read.
  if (KeepsContentOnRead()) return;
  const std::int32_t unit = BufferedFile()->IOBlockSize();
  // The header is encrypted together with the data, so the whole unit is decrypted before anything
  // is decoded.
  BufferedFile()->DecryptBuffer(ReadBuffer, unit);
  FHeader = DecodeBlockHeader(ReadBuffer);
  std::memcpy(Data(), ReadBuffer + VersoBlockHeaderSize,
              static_cast<std::size_t>(std::min(unit - VersoBlockHeaderSize, Size())));
  SetDirty(false);
}

void TVersoBlock::Write(std::uint8_t* WriteBuffer) {
  const std::int32_t unit = BufferedFile()->IOBlockSize();
  // The write buffer is reused between flushes; clearing it keeps bytes of an earlier block out of
  // any part not filled below.
  std::memset(WriteBuffer, 0, static_cast<std::size_t>(unit));
  EncodeBlockHeader(FHeader, WriteBuffer);
  std::memcpy(WriteBuffer + VersoBlockHeaderSize, Data(),
              static_cast<std::size_t>(std::min(unit - VersoBlockHeaderSize, Size())));
  BufferedFile()->EncryptBuffer(WriteBuffer, unit);
}

void TVersoBlock::SetLength(std::int32_t Value) {
  if (FHeader.Length == Value) return;
  // The length is stored in 16 bits. PutBlockData and TruncateBlockData bound it by the block's
  // data size before they come here.
  FHeader.Length = static_cast<std::uint16_t>(Value);
  SetDirty(true);
}

void TVersoBlock::SetTotalLength(std::int32_t Value) {
  if (FHeader.TotalLength == Value) return;
  FHeader.TotalLength = Value;
  SetDirty(true);
}

void TVersoBlock::SetSignature(std::int32_t Value) {
  if (FHeader.Signature == Value) return;
  FHeader.Signature = Value;
  SetDirty(true);
}

void TVersoBlock::SetPrevNumber(std::int32_t Value) {
  if (FHeader.PrevNumber == Value) return;
  FHeader.PrevNumber = Value;
  SetDirty(true);
}

// Changes this side of the link only; the neighbour's PrevNumber is left to the caller.
void TVersoBlock::SetNextNumber(std::int32_t Value) {
  if (FHeader.NextNumber == Value) return;
  FHeader.NextNumber = Value;
  SetDirty(true);
}

void TVersoBlock::RaiseTransferError() const {
  // The cast requires the owner to be a TVersoBlobFile, although the constructor accepts any
  // buffered file.
  static_cast<TVersoBlobFile*>(BufferedFile())->RaiseLengthError();
}

// Offset and count must both lie inside the block's data bytes.
void TVersoBlock::CheckTransfer(std::int32_t Offset, std::int32_t Count) const {
  const std::int32_t room = BufferedFile()->BufferSize();
  // Subtracting avoids the overflow that Offset + Count could cause. With room 494, Offset 490 and
  // Count 10, 490 exceeds 484 and the transfer is refused.
  if (Offset < 0 || Count < 0 || Count > room || Offset > room - Count) RaiseTransferError();
}

std::int32_t TVersoBlock::GetBlockData(std::int32_t Offset, std::int32_t LengthToGet,
                                       std::uint8_t* Dest) {
  CheckTransfer(Offset, LengthToGet);
  if (FHeader.Length > BufferedFile()->BufferSize()) BufferedFile()->RaiseBufferError();
  // Asking for more than is stored is no error. With Length 100, Offset 80 and 50 bytes wanted, 20
  // are copied; at Offset 120 the result is 0 and Dest stays untouched.
  const std::int32_t count = std::clamp<std::int32_t>(FHeader.Length - Offset, 0, LengthToGet);
  if (count > 0) std::memcpy(Dest, Data() + Offset, static_cast<std::size_t>(count));
  return count;
}

std::int32_t TVersoBlock::PutBlockData(std::int32_t Offset, std::int32_t LengthToSet,
                                       const std::uint8_t* Source) {
  CheckTransfer(Offset, LengthToSet);
  // The length may shrink here: writing 10 bytes at offset 20 of a 100-byte block leaves a length
  // of 30.
  SetLength(Offset + LengthToSet);
  if (LengthToSet > 0) std::memcpy(Data() + Offset, Source, static_cast<std::size_t>(LengthToSet));
  // SetLength marks nothing when the length stays the same, yet the bytes have changed.
  SetDirty(true);
  return LengthToSet;
}

void TVersoBlock::TruncateBlockData(std::int32_t Offset) {
  const std::int32_t room = BufferedFile()->BufferSize();
  // Offset must name a byte inside the block, so unlike in CheckTransfer an offset equal to the
  // room is refused.
  if (Offset < 0 || Offset >= room) RaiseTransferError();
  SetLength(Offset);
  std::memset(Data() + Offset, 0, static_cast<std::size_t>(room - Offset));
  SetDirty(true);
}

// --- TVersoBlobFile: units -------------------------------------------------------------------------

TVersoBlobFile::TVersoBlobFile(TVersoTableManagerBase* TableManager)
    : TVersoUnitFile(TableManager) {}

// Closing has to happen here, while this class's overrides can still be reached; the base
// destructor only frees the cache.
TVersoBlobFile::~TVersoBlobFile() { CloseFile(); }

std::int32_t TVersoBlobFile::TableUnitSize() const {
  TVersoDataFile* data = TableManager() ? TableManager()->DataFile() : nullptr;
  return data ? data->BlobBlockSize() : 0;
}

void TVersoBlobFile::RaiseBufferError() { RaiseTableError(VERSO_MEMOCORRUPT); }

std::int32_t TVersoBlobFile::MaxBufferCount() const {
  // The tighter of the count and byte limits wins, with a minimum of one buffer. A limit of 1000
  // buffers and 65536 bytes gives 132 buffers of 494 bytes.
  return BufferCountWithin(Manager().MaxBlobBufferCount, Manager().MaxBlobBufferSize);
}

std::int32_t TVersoBlobFile::GetNextFreeBlockNumber() const {
  return FHeader.NextFreeBlock != 0 ? FHeader.NextFreeBlock : FHeader.NextEndingBlock;
}

void TVersoBlobFile::SetNextFreeBlockNumber(std::int32_t Value) {
  if (FHeader.NextFreeBlock == Value) return;
  FHeader.NextFreeBlock = Value;
  MarkHeaderDirty();
}

// --- TVersoBlobFile: file life and header ------------------------------------------------------

void TVersoBlobFile::CheckBlockSize() const {
  const std::int32_t size = BlobBlockSize();
  if (size < VersoMinBlobBlockSize || size > VersoMaxBlobBlockSize)
    RaiseTableError(VERSO_HEADERCORRUPT);
}

void TVersoBlobFile::CreateFile() {
  // Checked first, so that a bad size raises before a file is made.
  CheckBlockSize();
  TVersoBufferedFile::CreateFile();
  FHeader = NewBlobHeader(Manager().SignatureDigest());
}

void TVersoBlobFile::OpenFile() {
  if (IsOpen()) return;
  CheckBlockSize();
  TVersoBufferedFile::OpenFile();
  // From here on, any error in reading or checking the header closes the file again.
  TScopeFail closeAgain([this] { CloseFile(); }, "TVersoBlobFile::OpenFile");
  FHeader = TVersoBlobHeader();
  ReadHeader();
  const std::uint16_t code = CheckBlobHeaderOnOpen(FHeader, Manager().SignatureDigest());
  if (code != 0) RaiseTableError(code);
  InitializeBuffers();
}

bool TVersoBlobFile::WriteHeader(bool ForceHeader) {
  return WriteChangedHeader(ForceHeader, /*StoreAsDirty=*/false);
}

void TVersoBlobFile::ClearHeader() {
  // The base cuts the file right behind its header, so no block is left and both counters must
  // start over.
  TVersoBufferedFile::ClearHeader();
  FHeader.VersionNum = VersoCurrentVersion;
  FHeader.UpdateStamp = 0;
  FHeader.NextEndingBlock = 1;
  FHeader.NextFreeBlock = 0;
  MarkHeaderDirty();
}


void TVersoBlobFile::CheckHeader() {
  std::uint16_t code = CheckBlobFileConsistency(FHeader, BlobBlockSize());
  // The file's blocks are looked at only when the header is consistent in itself.
  if (code == VERSO_NONE && CountedBlockPastTheEnd()) code = VERSO_HEADERCORRUPT;
  if (code != 0) RaiseTableError(code);
}

std::int64_t TVersoBlobFile::BlocksInFile() {
  // A partial block at the end is not counted: 1636 bytes with 512-byte blocks leave 1124 after
  // the header, which makes 2 blocks.
  const std::int64_t bytes = GetSize() - VersoBlobHeaderSize;
  return BlobBlockSize() > 0 && bytes > 0 ? bytes / BlobBlockSize() : 0;
}

// Goes around the cache, since GetBuffer refuses or appends units beyond the counted ones. Number
// must lie between 1 and BlocksInFile().
TVersoBlockHeader TVersoBlobFile::ReadStoredBlockHeader(std::int32_t Number) {
  const std::int32_t size = BlobBlockSize();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  ReadAt(VersoBlobHeaderSize + std::int64_t{Number - 1} * size, bytes.data(), size);
  DecryptBuffer(bytes.data(), size);
  return DecodeBlockHeader(bytes.data());
}

// A value takes a new signature from the data header's counter whenever
// it is written, and its first block carries it. So the chain of a block
// that a writer put past the end ahead of its headers starts with a
// signature the stored data header has not handed out yet (zeros start no
// chain at all), while a chain starting with one it handed out is a value
// a header counted: the end counter went down since, and new values would
// write over it. Blocks past the end behind the interrupted-write mark are
// taken in by the rebuild that the mark starts.
bool TVersoBlobFile::CountedBlockPastTheEnd() {
  TVersoDataFile* data = TableManager() ? TableManager()->DataFile() : nullptr;
  if (!data || data->IndexesPending()) return false;
  const std::int64_t blocks = BlocksInFile();
  std::int32_t number = FHeader.NextEndingBlock;
  // Follows PrevNumber back towards the chain's first block. When the file ends at the counted
  // blocks, the loop never runs and nothing is read.
  for (std::int64_t steps = 0; number >= 1 && number <= blocks; ++steps) {
    // Back links that go round are no chain a writer leaves.
    if (steps > blocks) return true;
    const TVersoBlockHeader block = ReadStoredBlockHeader(number);
    // With 40 as the last signature handed out, a first block signed 37 was counted once, while 41
    // or 0 was not.
    if (block.Signature != 0 || block.PrevNumber == 0)
      return block.Signature >= 1 && block.Signature <= data->GetLastBlobSignature();
    number = block.PrevNumber;
  }
  return false;
}

void TVersoBlobFile::CountBlocksPastTheEnd() {
  const std::int64_t blocks = BlocksInFile();
  // The counter is only ever raised. With 10 blocks counted it stands at 11; 12 blocks in the file
  // move it to 13, and 10 leave it alone. The upper bound keeps blocks + 1 within 32 bits.
  if (blocks < FHeader.NextEndingBlock || blocks >= std::numeric_limits<std::int32_t>::max()) return;
  FHeader.NextEndingBlock = static_cast<std::int32_t>(blocks + 1);
  MarkHeaderDirty();
}

bool TVersoBlobFile::RepairHeader(TVersoCursorBase* Cursor, bool VerifyOnly) {
  bool found = false;
  const auto report = [&](const std::string& Message) {
    found = true;
    if (Cursor) Cursor->LogRepairMessage(VerifyOnly ? Message : Message + ", error fixed");
  };
  const std::int64_t blockSize = BlobBlockSize();
  std::int64_t size = GetSize();
  const std::int64_t remainder =
      size > VersoBlobHeaderSize ? (size - VersoBlobHeaderSize) % blockSize : 0;
  if (remainder != 0) {
    report("BLOB blocks not aligned on even block size boundaries");
    if (!VerifyOnly) {
      size -= remainder;
      Seek(0, size);
      // A write of no bytes cuts the file at the current position, dropping the partial block.
      Write(nullptr, 0);
      if (SessionForcesFlush()) Flush();
    }
  }
  const std::int64_t blocks = size > VersoBlobHeaderSize ? (size - VersoBlobHeaderSize) / blockSize : 0;
  // Working on a copy leaves the live header untouched when only verifying, and lets the free
  // pointer be tested against the corrected end.
  TVersoBlobHeader header = FHeader;
  if (header.NextEndingBlock != blocks + 1) {
    report("Physical BLOB block count not correct");
    header.NextEndingBlock = static_cast<std::int32_t>(blocks + 1);
  }
  if (!IsValidUnitNumber(header.NextFreeBlock, header.NextEndingBlock)) {
    report("Invalid free BLOB block pointer in header");
    header.NextFreeBlock = 0;
  }
  if (!VerifyOnly) {
    FHeader = header;
    // The version is set and the header marked for writing even when no error was found.
    FHeader.VersionNum = VersoCurrentVersion;
    MarkHeaderDirty();
  }
  // True means nothing was wrong; a header that has just been repaired still returns false.
  return !found;
}
