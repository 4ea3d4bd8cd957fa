// The cursor's BLOB operations: opening a BLOB field of a record buffer as
// a BLOB buffer, reading and changing the value there, and writing the
// changed values of a record into their chains when the record is posted.
//
// A chain belongs to its record slot. Posting a record binds every BLOB
// value it carries to the chains of the slot it is written to: a value that
// comes with a chain of another record is written into the slot's chain
// instead, so no block ever ends up in two chains. Walking a chain checks
// every link (inside the file, not seen before, pointing back to the block
// it came from) and raises 8963 for a damaged chain.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/CursorBlobs.h"
#include "tablestore/format/BlobFile.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/sessions/TableManager.h"

namespace {

// A BLOB field's 8 value bytes: the first block (or negated handle), then
// the signature.
constexpr std::int32_t BlockValueOffset = 1;
// Offsets count from the field's null byte at 0: the block number fills bytes 1 to 4 and the
// signature bytes 5 to 8.
constexpr std::int32_t SignatureValueOffset = 5;
// A copy of this many bytes from BlockValueOffset moves block number and signature together and
// leaves the null byte alone.
constexpr std::int32_t BlobValueSize = 8;

// The sign tells what the number is: above 0 the first block of a chain, 0 no chain, below 0 the
// negated handle of an open buffer. A value of -3 means the buffer with handle 3, and the chain's
// number is then found in that buffer.
std::int32_t FieldBlockValue(const TVersoFieldDefinition& Field, const std::uint8_t* Record) {
  return GetInt32LE(Record + Field.Offset + BlockValueOffset);
}

void PutFieldBlockValue(const TVersoFieldDefinition& Field, std::uint8_t* Record,
                        std::int32_t Value) {
  PutInt32LE(Record + Field.Offset + BlockValueOffset, Value);
}

std::int32_t FieldSignature(const TVersoFieldDefinition& Field, const std::uint8_t* Record) {
  return GetInt32LE(Record + Field.Offset + SignatureValueOffset);
}

void PutFieldSignature(const TVersoFieldDefinition& Field, std::uint8_t* Record,
                       std::int32_t Value) {
  PutInt32LE(Record + Field.Offset + SignatureValueOffset, Value);
}

// An empty value and a null value are the same thing here: size 0 clears the null byte, any other
// size sets it.
void SetNullByteFromSize(const TVersoFieldDefinition& Field, std::uint8_t* Record,
                         std::int32_t Size) {
  Record[Field.Offset] = Size == 0 ? 0 : 1;
}

// Ends the use of a block on every way out.
class TBlockHold {
public:
  explicit TBlockHold(TVersoTableManager& Table) : FTable(Table) {}
  ~TBlockHold() { Release(); }
  TBlockHold(const TBlockHold&) = delete;
  TBlockHold& operator=(const TBlockHold&) = delete;
  TVersoBlock* Get() const { return FBlock; }
  // The block held before is given back first, so a walk must have finished reading and linking
  // it, or have kept its number, before it takes the next one.
  void Take(TVersoBlock* Block) {
    Release();
    FBlock = Block;
  }
  // The pointer is cleared, so that a release by hand followed by the destructor ends the use
  // once.
  void Release() {
    if (FBlock) FTable.PutBlock(FBlock);
    FBlock = nullptr;
  }

private:
  TVersoTableManager& FTable;
  TVersoBlock* FBlock = nullptr;
};

// The blocks a walk has passed, to tell a loop from a chain.
class TChainWalk {
public:
  // One entry more than there are blocks, since block numbers start at 1 and index the vector
  // directly. The first block is marked at once, so that a link back to the start is caught: with
  // 5 blocks and a start at 2, the links 2, 4, 2 fail at the second 2.
  TChainWalk(std::int32_t BlocksUsed, std::int32_t First)
      : FSeen(static_cast<std::size_t>(std::max(BlocksUsed, 0)) + 1, false) {
    if (First >= 1 && First < static_cast<std::int32_t>(FSeen.size())) FSeen[First] = true;
  }
  // False for a link that leaves the file or comes back to a block passed.
  bool Visit(std::int32_t Number) {
    if (Number < 1 || Number >= static_cast<std::int32_t>(FSeen.size()) || FSeen[Number])
      return false;
    FSeen[Number] = true;
    return true;
  }

private:
  std::vector<bool> FSeen;
};

}  // namespace

TCursorBlobs::TCursorBlobs(TVersoCursor& Cursor)
    : FCursor(Cursor),
      FBuffers(std::make_unique<TVersoHandleObjects>(MaxCursorBlobBuffers, false)) {}

TCursorBlobs::~TCursorBlobs() = default;

// --- Fields and handles ------------------------------------------------------------------------

TVersoFieldDefinition& TCursorBlobs::RequireBlobField(std::uint16_t FieldNum, bool Physical) const {
  // Physical decides whether FieldNum counts the table's fields or the cursor's own. The code
  // after RaiseError relies on it not returning, here and throughout the class.
  TVersoFieldDefinition* field = FCursor.BlobField(FieldNum, Physical);
  if (!field) FCursor.RaiseError(VERSO_NOTABLOB);
  return *field;
}

// An unknown handle raises an error, so callers that can go on without the buffer, or want another
// error code, ask ObjectExists first.
TVersoBlobBuffer* TCursorBlobs::FindBlobBuffer(std::int32_t Handle) const {
  auto* buffer = static_cast<TVersoBlobBuffer*>(FBuffers->FindObject(Handle));
  if (!buffer) FCursor.RaiseError(VERSO_INVALIDBLOBHANDLE);
  return buffer;
}

// The list is a snapshot of the open buffers, so a caller such as FreeAllBlobs can release buffers
// while it goes through it.
std::vector<TVersoBlobBuffer*> TCursorBlobs::BlobBuffersList() const {
  std::vector<TVersoBlobBuffer*> list;
  std::int32_t handle = 0;
  TVersoHandleObject* object = nullptr;
  while (FBuffers->NextObject(handle, object))
    list.push_back(static_cast<TVersoBlobBuffer*>(object));
  return list;
}

bool TCursorBlobs::HasBlobBuffer(std::int32_t Handle) const {
  return FBuffers->ObjectExists(Handle);
}

std::int32_t TCursorBlobs::OpenBlobCount() const {
  return static_cast<std::int32_t>(BlobBuffersList().size());
}

// The open buffer the field's negated handle names (10030 otherwise).
TVersoBlobBuffer& TCursorBlobs::OpenBlobBuffer(const TVersoFieldDefinition& Field,
                                               std::uint8_t* RecordBuffer) {
  const std::int32_t value = FieldBlockValue(Field, RecordBuffer);
  if (value >= 0) FCursor.RaiseError(VERSO_INVALIDBLOBHANDLE);
  return *FindBlobBuffer(-value);
}

// Answers false, without raising, for a field that is no BLOB, for a field that holds a block
// number or 0, and for a handle that is no longer open.
bool TCursorBlobs::ValidBlobHandle(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                                   bool UsePhysicalFields) {
  const TVersoFieldDefinition* field = FCursor.BlobField(FieldNum, UsePhysicalFields);
  if (!field) return false;
  const std::int32_t value = FieldBlockValue(*field, RecordBuffer);
  return value < 0 && FBuffers->ObjectExists(-value);
}

// Does not look at the use count and does not touch the record: a field that still holds the
// negated handle then names nothing. FreeBlob therefore puts the block number back before it calls
// this.
void TCursorBlobs::ReleaseBlobBuffer(TVersoBlobBuffer* Buffer) {
  assert(!RemembersBuffer(Buffer) && "a buffer released while a record write remembers it");
  FBuffers->RemoveObject(Buffer, false);
  delete Buffer;
}

// --- Blocks --------------------------------------------------------------------------------------

// A block of a chain; nullptr when the cache was refreshed meanwhile (the
// caller starts again). A number outside the file is a damaged chain.
TVersoBlock* TCursorBlobs::GetChainBlock(std::int32_t Number, std::int32_t ReadAhead) {
  TVersoBufferedFile& file = *FCursor.FTableManager->BlobFile();
  if (Number < 1 || Number > file.IOBlocksUsed()) FCursor.RaiseError(VERSO_MEMOCORRUPT);
  TVersoBuffer* buffer = nullptr;
  // ReadAhead counts the blocks still wanted, this one included. Only whether there is more than
  // one matters, so the last block of a value is fetched without reading ahead.
  const bool readAhead = ReadAhead > 1;
  if (!FCursor.FTableManager->GetBlock(&FCursor, Number, buffer,
                                       readAhead ? ReadAheadForward : ReadAheadNone, readAhead))
    return nullptr;
  return static_cast<TVersoBlock*>(buffer);
}

// The head of the free block chain when it is a free block, else a new
// block at the end of the file.
TVersoBlock* TCursorBlobs::AllocateBlock() {
  auto& file = static_cast<TVersoBlobFile&>(*FCursor.FTableManager->BlobFile());
  // A free head equal to the block after the last one means that the free list is empty: with 10
  // blocks in use the end is 11, and a head of 11 leads straight to a new block 11.
  const std::int32_t end = file.IOBlocksUsed() + 1;
  const std::int32_t head = file.GetNextFreeBlockNumber();
  TVersoBlock* block = head != end ? TakeFreeHead(head) : nullptr;
  if (!block) block = TakeBlock(end);
  // The number is read before Initialize and set again after it, so the block keeps its identity
  // whatever Initialize resets.
  const std::int32_t number = block->Number();
  block->Initialize(NoIndexDefinitionPos);
  block->SetNumber(number);
  block->SetDirty(true);
  return block;
}

// Raises where GetChainBlock would return null, because an allocation in the middle of a write has
// no walk it could start again.
TVersoBlock* TCursorBlobs::TakeBlock(std::int32_t Number) {
  TVersoBuffer* buffer = nullptr;
  if (!FCursor.FTableManager->GetBlock(&FCursor, Number, buffer))
    FCursor.RaiseError(VERSO_MEMOCORRUPT);
  return static_cast<TVersoBlock*>(buffer);
}

// This engine never frees a block, so a head is either a chain another
// writer of the format left (its blocks carry no value: no signature, no
// length, no back link, and a link that stays inside the file) or damage
// that may name a block a value holds. Handing such a block to a new value
// would overwrite the old one: the chain is passed over, the log says so,
// and verification and repair tell and mend it. Null when passed over.
TVersoBlock* TCursorBlobs::TakeFreeHead(std::int32_t Head) {
  auto& file = static_cast<TVersoBlobFile&>(*FCursor.FTableManager->BlobFile());
  const std::int32_t used = file.IOBlocksUsed();
  if (Head >= 1 && Head <= used) {
    TVersoBlock* block = TakeBlock(Head);
    const std::int32_t next = block->NextNumber();
    // The link may be 0, which ends the free chain, but not the block itself, or the same block
    // would be handed out again and again.
    const bool free = block->Signature() == 0 && block->TotalLength() == 0 &&
                      block->PrevNumber() == 0 && next >= 0 && next <= used && next != Head;
    if (free) {
      // The head moves on before the block is handed out. AllocateBlock initialises the block
      // afterwards, and the link read here would be lost by then.
      file.SetNextFreeBlockNumber(next);
      return block;
    }
    // The block is not handed out, so the use that TakeBlock raised ends here.
    FCursor.FTableManager->PutBlock(block);
  }
  // The head stays in the file, so each later allocation meets it again. Remembering the number
  // keeps the log to one warning for as long as the head does not change.
  if (Head == FPassedFreeHead) return nullptr;
  FPassedFreeHead = Head;
  LogWarning("TVersoCursor::AllocateBlock",
             "Freie BLOB-Bloecke von " + FCursor.ProperTableName() + " beginnen bei Block " +
                 std::to_string(Head) +
                 ", der kein freier Block ist: der neue Block kommt ans Dateiende");
  return nullptr;
}

// --- Opening and closing -------------------------------------------------------------------------

TVersoBlobBuffer* TCursorBlobs::NewBlobBuffer(const TVersoFieldDefinition& Field,
                                              std::uint8_t* RecordBuffer, std::uint8_t Mode,
                                              bool SystemBlob) {
  // The unique_ptr owns the buffer until the handle list has taken it, so a failing AddObject
  // leaks nothing. After that ReleaseBlobBuffer is the way to get rid of it.
  auto owned = std::make_unique<TVersoBlobBuffer>();
  FBuffers->AddObject(owned.get(), false);
  TVersoBlobBuffer* buffer = owned.release();
  buffer->SetFieldDefinition(&Field);
  // Block number and signature are taken from the record as they stand, so this must run before
  // the field receives the negated handle.
  buffer->SetBlockNumber(FieldBlockValue(Field, RecordBuffer));
  buffer->SetRecordNumber(FCursor.GetRecordNo(RecordBuffer));
  buffer->SetOpenMode(Mode);
  buffer->SetEngineAllocated(SystemBlob);
  buffer->SetSignature(FieldSignature(Field, RecordBuffer));
  return buffer;
}

std::int32_t TCursorBlobs::OpenBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                                    std::uint8_t Mode, bool SystemBlob, bool UsePhysicalFields) {
  const TVersoFieldDefinition& field = RequireBlobField(FieldNum, UsePhysicalFields);
  const std::int32_t value = FieldBlockValue(field, RecordBuffer);
  if (value < 0) {
    if (!FBuffers->ObjectExists(-value)) FCursor.RaiseError(VERSO_INVALIDBLOBOFFSET);
    TVersoBlobBuffer& open = *FindBlobBuffer(-value);
    // A caller's read-write opening takes over a buffer the engine opened: the engine's use
    // becomes the caller's, so the count stays as it is and FreeAllBlobs without force leaves the
    // buffer open from then on. Any other repeated opening shares the buffer and adds a use, which
    // needs its own FreeBlob.
    if (Mode == BlobOpenReadWrite && open.EngineAllocated() && !SystemBlob)
      open.SetEngineAllocated(false);
    else
      open.IncUseCount();
    return open.Size();
  }
  if (value > 0 && !FCursor.FTableManager->BlobFile()) FCursor.RaiseError(VERSO_NOTABLOB);
  FCursor.ReadLockTable();
  TVersoBlobBuffer* buffer = nullptr;
  {
    const TScopeExit unlock([this] { FCursor.ReadUnlockTable(); }, "TCursorBlobs::OpenBlob");
    // Declared after the unlock guard and therefore run before it: on a failure the half-loaded
    // buffer goes while the table is still read-locked.
    const TScopeFail release(
        [this, &buffer] {
          if (buffer) ReleaseBlobBuffer(buffer);
        },
        "TCursorBlobs::OpenBlob");
    buffer = NewBlobBuffer(field, RecordBuffer, Mode, SystemBlob);
    // A null field may still name the chain its slot keeps for reuse; the
    // bytes there belong to no value of this record.
    if (RecordBuffer[field.Offset] == 0)
      buffer->Assign({});
    else
      LoadOrReload(*buffer, RecordBuffer);
  }
  buffer->IncUseCount();
  // The handle goes into the record only after the value has loaded, so a failed opening leaves no
  // handle of a released buffer behind.
  PutFieldBlockValue(field, RecordBuffer, -buffer->Handle());
  // A chain with length 0 makes the field null. The other direction needs nothing, because a field
  // that was null was given an empty value above.
  if (buffer->Size() == 0) RecordBuffer[field.Offset] = 0;
  return buffer->Size();
}

// A chain rewritten since the record was read: the record is read again
// and the value loaded from the chain it names now.
void TCursorBlobs::LoadOrReload(TVersoBlobBuffer& Buffer, std::uint8_t* RecordBuffer) {
  if (LoadBlobBuffer(Buffer)) return;
  const TVersoFieldDefinition& field = *Buffer.FieldDefinition();
  std::vector<std::uint8_t> fresh(FCursor.FRecordSize);
  // The slot is read again by its number, so it may meanwhile be deleted or hold another record.
  // Comparing the record IDs keeps a stranger's value from being loaded. Without a record number
  // there is nothing to read again.
  if (Buffer.RecordNumber() <= 0 || !FCursor.ReadRecordInto(Buffer.RecordNumber(), fresh.data()) ||
      FCursor.GetRecordStatus(fresh.data()) == VersoRecordDeleted ||
      FCursor.GetRecordID(fresh.data()) != FCursor.GetRecordID(RecordBuffer))
    FCursor.RaiseError(VERSO_KEYORRECDELETED);
  // Number and signature move together: a new number with the old signature would fail the
  // comparison in LoadBlobBuffer.
  std::memcpy(RecordBuffer + field.Offset + BlockValueOffset,
              fresh.data() + field.Offset + BlockValueOffset, BlobValueSize);
  Buffer.SetBlockNumber(FieldBlockValue(field, fresh.data()));
  Buffer.SetSignature(FieldSignature(field, fresh.data()));
  // There is one second try only. A record just read that still disagrees with its chain is
  // reported as damage, which also keeps this from looping.
  if (!LoadBlobBuffer(Buffer)) FCursor.RaiseError(VERSO_MEMOCORRUPT);
}

// False when the value must be looked up again: the cache was refreshed,
// or the chain carries another signature than the record.
bool TCursorBlobs::LoadBlobBuffer(TVersoBlobBuffer& Buffer) {
  if (Buffer.BlockNumber() == 0) {
    Buffer.Assign({});
    return true;
  }
  TVersoBufferedFile& file = *FCursor.FTableManager->BlobFile();
  TBlockHold hold(*FCursor.FTableManager);
  hold.Take(GetChainBlock(Buffer.BlockNumber(), 1));
  if (!hold.Get()) return false;
  // The signature ties the record to the state of the chain it was read with, since
  // UpdateBlobSignatures gives every changed value a new one. A difference means that the record
  // copy is older than the chain, or the cached block older than the record. The block is given
  // back before the cache is refreshed.
  if (hold.Get()->Signature() != Buffer.Signature()) {
    hold.Release();
    FCursor.FTableManager->RefreshAfterOtherCommits();
    return false;
  }
  const std::int32_t room = file.BufferSize();
  const std::int64_t total = hold.Get()->TotalLength();
  // The length is checked before memory is allocated for it: 10 blocks with room for 500 bytes can
  // hold 5000, so a larger length must be damage. The product is taken in 64 bits so that it does
  // not overflow. A back link would mean that the record names the middle of a chain.
  if (hold.Get()->PrevNumber() != 0 || total < 0 ||
      total > static_cast<std::int64_t>(file.IOBlocksUsed()) * room)
    FCursor.RaiseError(VERSO_MEMOCORRUPT);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(total));
  TChainWalk walk(file.IOBlocksUsed(), Buffer.BlockNumber());
  std::int64_t read = 0;
  while (read < total) {
    // With room 500 and a length of 1200 the rounds read 500, 500 and 200 bytes. After the first,
    // left is (700 + 499) / 500 = 2, which turns reading ahead on; after the second it is 1, which
    // turns it off.
    const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(room, total - read));
    const std::int32_t got = hold.Get()->GetBlockData(0, wanted, bytes.data() + read);
    read += got;
    const std::int32_t next = hold.Get()->NextNumber();
    // A short block or a missing link ends the loop early, and the comparison after it then raises
    // VERSO_ENDOFBLOB instead of returning part of a value.
    if (got < wanted || read >= total || next == 0) break;
    if (!walk.Visit(next)) FCursor.RaiseError(VERSO_MEMOCORRUPT);
    // Kept because Take gives the current block back, while the next block's back link has still
    // to be compared with it.
    const std::int32_t previous = hold.Get()->Number();
    const auto left = static_cast<std::int32_t>((total - read + room - 1) / room);
    hold.Take(GetChainBlock(next, left));
    if (!hold.Get()) return false;
    if (hold.Get()->PrevNumber() != previous) FCursor.RaiseError(VERSO_MEMOCORRUPT);
  }
  hold.Release();
  if (read < total) FCursor.RaiseError(VERSO_ENDOFBLOB);
  // The buffer receives its bytes only once the whole chain has been read, so a walk that is given
  // up leaves its content unchanged.
  Buffer.TakeStoredBytes(std::move(bytes));
  return true;
}

void TCursorBlobs::FreeBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, bool /*SystemBlob*/,
                            bool UsePhysicalFields) {
  const TVersoFieldDefinition& field = RequireBlobField(FieldNum, UsePhysicalFields);
  TVersoBlobBuffer& buffer = OpenBlobBuffer(field, RecordBuffer);
  // Only the last use closes the buffer. The chain's number then replaces the handle in the field,
  // and changes not yet written are lost with the buffer.
  buffer.DecUseCount();
  if (buffer.UseCount() > 0) return;
  PutFieldBlockValue(field, RecordBuffer, buffer.BlockNumber());
  ReleaseBlobBuffer(&buffer);
}

// --- Reading and changing an open value ----------------------------------------------------------

std::int32_t TCursorBlobs::GetBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                                   bool UsePhysicalFields, std::int32_t Length, std::uint8_t* Dest,
                                   std::int32_t Offset) {
  const TVersoBlobBuffer& buffer =
      OpenBlobBuffer(RequireBlobField(FieldNum, UsePhysicalFields), RecordBuffer);
  const std::int64_t size = buffer.Size();
  // Reading at or past the end yields 0 bytes, not an error. Otherwise the count is cut at the
  // end: size 100, offset 90 and length 20 give 10 bytes.
  if (Offset < 0 || Length <= 0 || Offset >= size) return 0;
  const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(Length, size - Offset));
  std::memcpy(Dest, buffer.Data() + Offset, static_cast<std::size_t>(count));
  return count;
}

void TCursorBlobs::PutBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                           bool UsePhysicalFields, std::int32_t Length, const std::uint8_t* Source,
                           std::int32_t Offset) {
  const TVersoFieldDefinition& field = RequireBlobField(FieldNum, UsePhysicalFields);
  TVersoBlobBuffer& buffer = OpenBlobBuffer(field, RecordBuffer);
  // A buffer opened for reading or as a private copy ignores the write silently. The mode is that
  // of the first opening, as OpenBlob does not change it for a buffer already open.
  if (buffer.OpenMode() != BlobOpenReadWrite) return;
  // The sum is formed in 64 bits, so that an offset and a length near the 32-bit limit raise an
  // error instead of wrapping to a small or negative end.
  const std::int64_t end = static_cast<std::int64_t>(Offset) + std::max(Length, 0);
  if (Offset < 0 || end > INT32_MAX) FCursor.RaiseError(VERSO_INVALIDBLOBLEN);
  buffer.SetDirty(true);
  // A write only ever lengthens the value: 10 bytes at offset 0 of a 100-byte value leave its size
  // at 100. Shortening takes TruncateBlob.
  if (end > buffer.Size()) buffer.SetSize(static_cast<std::int32_t>(end));
  if (Length > 0) std::memcpy(buffer.Data() + Offset, Source, static_cast<std::size_t>(Length));
  SetNullByteFromSize(field, RecordBuffer, buffer.Size());
}

void TCursorBlobs::TruncateBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                                bool UsePhysicalFields, std::int32_t NewSize) {
  const TVersoFieldDefinition& field = RequireBlobField(FieldNum, UsePhysicalFields);
  TVersoBlobBuffer& buffer = OpenBlobBuffer(field, RecordBuffer);
  if (buffer.OpenMode() != BlobOpenReadWrite) return;
  buffer.SetDirty(true);
  // A negative size counts as 0. The size is not compared with the present one, so a larger
  // NewSize lengthens the value.
  buffer.SetSize(std::max(NewSize, 0));
  SetNullByteFromSize(field, RecordBuffer, buffer.Size());
}

std::int32_t TCursorBlobs::GetBlobSize(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                                       bool UsePhysicalFields) {
  return OpenBlobBuffer(RequireBlobField(FieldNum, UsePhysicalFields), RecordBuffer).Size();
}

// --- Whole records -------------------------------------------------------------------------------

void TCursorBlobs::DeleteAllBlobs(std::uint8_t* RecordBuffer) {
  const std::int32_t count = FCursor.FTableManager->GetFieldCount();
  for (std::int32_t i = 1; i <= count; ++i) {
    const auto fieldNum = static_cast<std::uint16_t>(i);
    if (!FCursor.BlobField(fieldNum, true)) continue;
    OpenBlob(fieldNum, RecordBuffer, BlobOpenReadWrite, true, true);
    TruncateBlob(fieldNum, RecordBuffer, true, 0);
  }
}

void TCursorBlobs::CopyBlobBlocks(const std::uint8_t* SourceRecordBuffer,
                                  std::uint8_t* DestRecordBuffer, bool UsePhysicalFields) {
  const std::int32_t count =
      UsePhysicalFields ? FCursor.FTableManager->GetFieldCount() : FCursor.FieldCount();
  for (std::int32_t i = 1; i <= count; ++i) {
    const TVersoFieldDefinition* field =
        FCursor.BlobField(static_cast<std::uint16_t>(i), UsePhysicalFields);
    if (!field) continue;
    // The null byte is left to the caller. A negated handle in the source is copied as it is: both
    // records then name one buffer, whose use count has not been raised.
    std::memcpy(DestRecordBuffer + field->Offset + BlockValueOffset,
                SourceRecordBuffer + field->Offset + BlockValueOffset, BlobValueSize);
  }
}

// Passes over fields with a block number and handles no longer open. Private copies are left out
// too, so what Step writes into a record never comes from one of them.
void TCursorBlobs::ForEachHeldBlob(std::uint8_t* RecordBuffer, bool UsePhysicalFields,
                                   const THeldBlobStep& Step) {
  const std::int32_t count =
      UsePhysicalFields ? FCursor.FTableManager->GetFieldCount() : FCursor.FieldCount();
  for (std::int32_t i = 1; i <= count; ++i) {
    const TVersoFieldDefinition* field =
        FCursor.BlobField(static_cast<std::uint16_t>(i), UsePhysicalFields);
    if (!field) continue;
    const std::int32_t value = FieldBlockValue(*field, RecordBuffer);
    if (value >= 0 || !FBuffers->ObjectExists(-value)) continue;
    TVersoBlobBuffer& buffer = *FindBlobBuffer(-value);
    if (buffer.OpenMode() != BlobOpenPrivateCopy) Step(*field, buffer);
  }
}

void TCursorBlobs::UpdateBlobBlocks(std::uint8_t* RecordBuffer, bool ReuseBlockNumbers,
                                    bool UsePhysicalFields) {
  ForEachHeldBlob(RecordBuffer, UsePhysicalFields,
                  [&](const TVersoFieldDefinition& Field, TVersoBlobBuffer& Buffer) {
                    // With ReuseBlockNumbers a buffer without a chain leaves the field as it is,
                    // handle included; without it the field gets 0. Where a number is written the
                    // record loses its handle, so ForEachHeldBlob no longer finds that buffer.
                    if (ReuseBlockNumbers && Buffer.BlockNumber() == 0) return;
                    PutFieldBlockValue(Field, RecordBuffer, Buffer.BlockNumber());
                  });
}

void TCursorBlobs::UpdateBlobSignatures(std::uint8_t* RecordBuffer, bool UsePhysicalFields) {
  ForEachHeldBlob(RecordBuffer, UsePhysicalFields,
                  [&](const TVersoFieldDefinition& Field, TVersoBlobBuffer& Buffer) {
                    if (!Buffer.IsDirty()) return;
                    // The new signature goes into both buffer and record. SaveBlobBuffer later
                    // writes the buffer's into the first block, so this must come first, or record
                    // and chain would disagree at the next load.
                    Buffer.SetSignature(FCursor.NextBlobSignature());
                    PutFieldSignature(Field, RecordBuffer, Buffer.Signature());
                  });
}

// Writes the buffer's value into its chain, reusing the blocks the chain
// has and adding blocks at its end as needed.
void TCursorBlobs::SaveBlobBuffer(TVersoBlobBuffer& Buffer) {
  const std::vector<std::uint8_t> stored = Buffer.StoredBytes();
  const auto size = static_cast<std::int64_t>(stored.size());
  // An empty value without a chain needs no block.
  if (size == 0 && Buffer.BlockNumber() == 0) return;
  TVersoBufferedFile& file = *FCursor.FTableManager->BlobFile();
  TBlockHold hold(*FCursor.FTableManager);
  if (Buffer.BlockNumber() != 0) {
    hold.Take(GetChainBlock(Buffer.BlockNumber(), 1));
    // A write cannot start again as a load can, so a block that is not delivered counts as damage
    // here, as does one that is not the first of its chain.
    if (!hold.Get() || hold.Get()->PrevNumber() != 0) FCursor.RaiseError(VERSO_MEMOCORRUPT);
  } else {
    hold.Take(AllocateBlock());
    // The buffer learns its new chain at once; UpdateBlobBlocks carries the number into the record
    // after the write.
    Buffer.SetBlockNumber(hold.Get()->Number());
  }
  hold.Get()->SetSignature(Buffer.Signature());
  hold.Get()->SetTotalLength(static_cast<std::int32_t>(size));
  // An emptied value keeps its chain: the first block carries length 0 and the blocks behind it
  // stay linked, ready for a later value of the same slot.
  if (size == 0) return;
  const std::int32_t room = file.BufferSize();
  TChainWalk walk(file.IOBlocksUsed(), Buffer.BlockNumber());
  std::int64_t written = 0;
  for (;;) {
    const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(room, size - written));
    written += hold.Get()->PutBlockData(0, count, stored.data() + written);
    // Blocks left over from a longer value stay linked. With room 500, a value cut from 1200 to
    // 300 bytes fills one block and keeps the other two; the total length tells LoadBlobBuffer
    // where to stop.
    if (written >= size) break;
    TVersoBlock* current = hold.Get();
    const std::int32_t next = current->NextNumber();
    TVersoBlock* following = nullptr;
    if (next != 0) {
      if (!walk.Visit(next)) FCursor.RaiseError(VERSO_MEMOCORRUPT);
      following = GetChainBlock(next, 1);
      if (!following) FCursor.RaiseError(VERSO_MEMOCORRUPT);
      if (following->PrevNumber() != current->Number()) {
        // This block is not yet in the hold, so its use must be ended by hand before the error
        // leaves the method.
        FCursor.FTableManager->PutBlock(following);
        FCursor.RaiseError(VERSO_MEMOCORRUPT);
      }
    } else {
      following = AllocateBlock();
      // The answer is ignored on purpose: the walk was sized before this allocation, so a block
      // added at the end may lie outside it. A block taken from the free list lies inside and gets
      // marked.
      walk.Visit(following->Number());
      current->SetNextNumber(following->Number());
      following->SetPrevNumber(current->Number());
    }
    // Only the first block of a chain carries signature and length. A following block looks like a
    // free one in these two fields, and it is the back link that makes TakeFreeHead refuse it.
    following->SetSignature(0);
    following->SetTotalLength(0);
    hold.Take(following);
  }
  if (written < size) FCursor.RaiseError(VERSO_ENDOFBLOB);
}

bool TCursorBlobs::WriteBlobBuffers() {
  std::vector<TVersoBlobBuffer*> dirty;
  for (TVersoBlobBuffer* buffer : BlobBuffersList())
    if (buffer->IsDirty() && buffer->OpenMode() != BlobOpenPrivateCopy) dirty.push_back(buffer);
  // One call writes the values of one record. Changed buffers of two records would mean that a
  // value belongs to a record not being posted, and this is found before the first block is
  // touched.
  for (TVersoBlobBuffer* buffer : dirty)
    if (buffer->RecordNumber() != dirty.front()->RecordNumber())
      FCursor.RaiseError(VERSO_MEMOCORRUPT);
  for (TVersoBlobBuffer* buffer : dirty) {
    SaveBlobBuffer(*buffer);
    // Cleared buffer by buffer, so after a failure the flags no longer tell what was changed;
    // RestoreRecordBlobs puts them back from FUndo.
    buffer->SetDirty(false);
  }
  return !dirty.empty();
}

void TCursorBlobs::CancelAllBlobs(std::uint8_t* RecordBuffer) {
  for (std::int32_t i = 1; i <= FCursor.FieldCount(); ++i) {
    const auto fieldNum = static_cast<std::uint16_t>(i);
    const TVersoFieldDefinition* field = FCursor.BlobField(fieldNum, false);
    if (!field || RecordBuffer[field->Offset] == 0) continue;
    const std::int32_t value = FieldBlockValue(*field, RecordBuffer);
    if (value >= 0 || !FBuffers->ObjectExists(-value)) continue;
    const TVersoBlobBuffer& buffer = *FindBlobBuffer(-value);
    // A value the caller has changed stays open; unchanged ones and the engine's own give up one
    // use. A buffer opened more than once therefore survives until its last use ends.
    if (!buffer.IsDirty() || buffer.EngineAllocated()) FreeBlob(fieldNum, RecordBuffer, true);
  }
}

// Unlike CancelAllBlobs this also gives up changed values and looks at fields whose null byte is
// 0. It too ends just one use per field.
void TCursorBlobs::ReleaseRecordBlobs(std::uint8_t* RecordBuffer) {
  for (std::int32_t i = 1; i <= FCursor.FieldCount(); ++i) {
    const auto fieldNum = static_cast<std::uint16_t>(i);
    const TVersoFieldDefinition* field = FCursor.BlobField(fieldNum, false);
    if (!field) continue;
    const std::int32_t value = FieldBlockValue(*field, RecordBuffer);
    if (value < 0 && FBuffers->ObjectExists(-value)) FreeBlob(fieldNum, RecordBuffer, true);
  }
}

void TCursorBlobs::DropAllBuffers() {
  assert(FUndo.empty() && "buffers dropped while a record write remembers them");
  FBuffers->FreeObjects();
}

void TCursorBlobs::FreeAllBlobs(bool ForceFree) {
  // Use counts are ignored and record buffers not updated. A record that is to be used further
  // must have its block numbers back by then, which UpdateBlobBlocks does in the record path.
  for (TVersoBlobBuffer* buffer : BlobBuffersList())
    if (ForceFree || buffer->EngineAllocated()) ReleaseBlobBuffer(buffer);
}

void TCursorBlobs::CreateBlobCopies(std::uint8_t* RecordBuffer, bool UsePhysicalFields) {
  const std::int32_t count =
      UsePhysicalFields ? FCursor.FTableManager->GetFieldCount() : FCursor.FieldCount();
  for (std::int32_t i = 1; i <= count; ++i) {
    const auto fieldNum = static_cast<std::uint16_t>(i);
    // Writes to a private copy are ignored and it is never saved. As it is not marked as the
    // engine's, it stays open until it is freed or everything is closed by force. A field that
    // already holds an open handle gets no copy: OpenBlob adds a use to the buffer there.
    if (FCursor.BlobField(fieldNum, UsePhysicalFields))
      OpenBlob(fieldNum, RecordBuffer, BlobOpenPrivateCopy, false, UsePhysicalFields);
  }
}

// --- The record path -----------------------------------------------------------------------------

void TCursorBlobs::BindRecordBlobs(std::uint8_t* Record, const std::uint8_t* Slot) {
  // First step of a record write: binding, then WriteRecordBlobs, then FinishRecordBlobs on
  // success or RestoreRecordBlobs on failure. The state of all open buffers is remembered before
  // anything is changed. FUndo holds plain pointers, so none of these buffers may be released
  // until it is cleared.
  FUndo.clear();
  if (!FCursor.FTableManager->HasBlobFields()) return;
  for (TVersoBlobBuffer* buffer : BlobBuffersList())
    FUndo.push_back({buffer, buffer->BlockNumber(), buffer->Signature(), buffer->IsDirty()});
  for (std::int32_t i = 1; i <= FCursor.FieldCount(); ++i) {
    const TVersoFieldDefinition* field = FCursor.BlobField(static_cast<std::uint16_t>(i), false);
    if (!field) continue;
    // Slot must hold block numbers, not handles, because the value is taken as the chain to write
    // to. 0 means that the slot has no chain yet, and saving a value that is not empty then
    // allocates one.
    const std::int32_t slotChain = FieldBlockValue(*field, Slot);
    const std::int32_t value = FieldBlockValue(*field, Record);
    TVersoBlobBuffer* buffer =
        value < 0 && FBuffers->ObjectExists(-value) ? FindBlobBuffer(-value) : nullptr;
    if (!buffer || buffer->OpenMode() != BlobOpenReadWrite) {
      // A value that is not being written keeps the slot's chain as it is.
      std::memcpy(Record + field->Offset + BlockValueOffset,
                  Slot + field->Offset + BlockValueOffset, BlobValueSize);
      continue;
    }
    if (buffer->BlockNumber() == slotChain) continue;
    // A value that comes with another chain (or none) goes into the slot's.
    buffer->SetBlockNumber(slotChain);
    // A buffer from chain 40 written to a slot with chain 12 now points to 12 and counts as
    // changed, so its bytes are written there in full even if nobody edited them. Chain 40 stays
    // with its own record.
    buffer->SetSignature(FieldSignature(*field, Slot));
    buffer->SetDirty(true);
  }
}

bool TCursorBlobs::WriteRecordBlobs(std::uint8_t* Record) {
  if (!FCursor.FTableManager->HasBlobFields()) return false;
  // The order matters: the signature must be in the buffer before its first block is written, and
  // a new chain has its number only after the write. UpdateBlobBlocks also comes last because it
  // replaces the handles through which the buffers are found.
  UpdateBlobSignatures(Record, false);
  const bool written = WriteBlobBuffers();
  UpdateBlobBlocks(Record, false, false);
  return written;
}

bool TCursorBlobs::RemembersBuffer(const TVersoBlobBuffer* Buffer) const {
  return std::any_of(FUndo.begin(), FUndo.end(),
                     [Buffer](const TBlobBufferState& State) { return State.Buffer == Buffer; });
}

void TCursorBlobs::RestoreRecordBlobs() noexcept {
  for (const TBlobBufferState& state : FUndo) {
    state.Buffer->SetBlockNumber(state.BlockNumber);
    state.Buffer->SetSignature(state.Signature);
    state.Buffer->SetDirty(state.IsDirty);
  }
  // The remembered state is put back first, while every buffer still exists, and FUndo is emptied
  // before FreeAllBlobs, as ReleaseBlobBuffer asserts that no remembered buffer is released.
  FUndo.clear();
  if (FCursor.FTableManager && FCursor.FTableManager->HasBlobFields()) FreeAllBlobs(false);
}

void TCursorBlobs::FinishRecordBlobs() {
  // Forgetting the old state makes the write final for the buffers. It must precede FreeAllBlobs
  // for the same assertion; buffers the caller opened stay open.
  FUndo.clear();
  if (FCursor.FTableManager->HasBlobFields()) FreeAllBlobs(false);
}

bool TCursorBlobs::EmptyRecordBlobs(std::uint8_t* Record) {
  if (!FCursor.FTableManager->HasBlobFields()) return false;
  // The record stands for its own slot, so its values stay with the chains they have. Buffers that
  // DeleteAllBlobs opens afterwards are not remembered, but being the engine's they are closed at
  // the end either way.
  BindRecordBlobs(Record, Record);
  DeleteAllBlobs(Record);
  return WriteRecordBlobs(Record);
}

// --- The evaluator's reads -----------------------------------------------------------------------

std::vector<std::uint8_t> TCursorBlobs::ReadBlobValue(const TVersoFieldDefinition& Field,
                                                      const std::uint8_t* Record) {
  if (Field.DataType != vdtBlob || Record[Field.Offset] == 0) return {};
  const std::int32_t value = FieldBlockValue(Field, Record);
  if (value < 0) {
    if (!FBuffers->ObjectExists(-value)) FCursor.RaiseError(VERSO_INVALIDBLOBOFFSET);
    const TVersoBlobBuffer& open = *FindBlobBuffer(-value);
    // An open value is copied from its buffer, so the result includes changes not yet posted.
    return std::vector<std::uint8_t>(open.Data(), open.Data() + open.Size());
  }
  if (value == 0) return {};
  // LoadOrReload may write a newer block number and signature into the record, so it works on a
  // copy and the caller's record stays as it is.
  std::vector<std::uint8_t> record(Record, Record + FCursor.FRecordSize);
  FCursor.ReadLockTable();
  TVersoBlobBuffer* buffer = nullptr;
  // Runs on every way out, after the result has been copied: first the buffer goes, then the read
  // lock. The buffer is still null if creating it failed.
  const TScopeExit release(
      [&] {
        if (buffer) ReleaseBlobBuffer(buffer);
        FCursor.ReadUnlockTable();
      },
      "TCursorBlobs::ReadBlobValue");
  buffer = NewBlobBuffer(Field, record.data(), BlobOpenRead, true);
  LoadOrReload(*buffer, record.data());
  return std::vector<std::uint8_t>(buffer->Data(), buffer->Data() + buffer->Size());
}

// --- The cursor's names for its BLOB part --------------------------------------------------------

std::int32_t TCursorRecords::OpenBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                                      std::uint8_t Mode, bool SystemBlob, bool UsePhysicalFields) {
  // The methods from here on pass their arguments unchanged to FBlobs, so rules and errors are
  // those of the method of the same name there.
  return FBlobs->OpenBlob(FieldNum, RecordBuffer, Mode, SystemBlob, UsePhysicalFields);
}

void TCursorRecords::FreeBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer, bool SystemBlob,
                              bool UsePhysicalFields) {
  FBlobs->FreeBlob(FieldNum, RecordBuffer, SystemBlob, UsePhysicalFields);
}

std::int32_t TCursorRecords::GetBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                                     bool UsePhysicalFields, std::int32_t Length,
                                     std::uint8_t* Dest, std::int32_t Offset) {
  return FBlobs->GetBlob(FieldNum, RecordBuffer, UsePhysicalFields, Length, Dest, Offset);
}

void TCursorRecords::PutBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                             bool UsePhysicalFields, std::int32_t Length,
                             const std::uint8_t* Source, std::int32_t Offset) {
  FBlobs->PutBlob(FieldNum, RecordBuffer, UsePhysicalFields, Length, Source, Offset);
}

void TCursorRecords::TruncateBlob(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                                  bool UsePhysicalFields, std::int32_t NewSize) {
  FBlobs->TruncateBlob(FieldNum, RecordBuffer, UsePhysicalFields, NewSize);
}

std::int32_t TCursorRecords::GetBlobSize(std::uint16_t FieldNum, std::uint8_t* RecordBuffer,
                                         bool UsePhysicalFields) {
  return FBlobs->GetBlobSize(FieldNum, RecordBuffer, UsePhysicalFields);
}

bool TCursorRecords::ValidBlobHandle(std::uint16_t FieldNum, const std::uint8_t* RecordBuffer,
                                     bool UsePhysicalFields) {
  return FBlobs->ValidBlobHandle(FieldNum, RecordBuffer, UsePhysicalFields);
}

std::int32_t TCursorRecords::OpenBlobCount() const { return FBlobs->OpenBlobCount(); }

// Needs no handle opened before, unlike GetBlob and GetBlobSize, and leaves none in the record.
std::vector<std::uint8_t> TCursorRecords::ReadBlobValue(const TVersoFieldDefinition& Field,
                                                        const std::uint8_t* Record) {
  return FBlobs->ReadBlobValue(Field, Record);
}

void TCursorRecords::CancelAllBlobs(std::uint8_t* RecordBuffer) {
  FBlobs->CancelAllBlobs(RecordBuffer);
}

void TCursorRecords::FreeAllBlobs(bool ForceFree) { FBlobs->FreeAllBlobs(ForceFree); }

void TCursorRecords::CreateBlobCopies(std::uint8_t* RecordBuffer, bool UsePhysicalFields) {
  FBlobs->CreateBlobCopies(RecordBuffer, UsePhysicalFields);
}
