#include "tablestore/format/BufferCache.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

#include "platform/rtl/ScopeGuard.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/format/FileFormats.h"

namespace {

// The largest read that copies from the file's mapping instead of asking
// the system.
constexpr std::int64_t MappedReadLimit = 256 * 1024;

}  // namespace

// --- TVersoCursorBase --------------------------------------------------------

std::int32_t TVersoCursorBase::ReadAheadRecordCount(int, std::int32_t) { return 1; }
std::int32_t TVersoCursorBase::BlobReadAheadCount() { return 1; }
void TVersoCursorBase::LogRepairMessage(const std::string&) {}

// --- TVersoTableManagerBase --------------------------------------------------

std::string TVersoTableManagerBase::TableName() const { return {}; }
std::string TVersoTableManagerBase::DatabaseName() const { return {}; }
bool TVersoTableManagerBase::InTransaction() const { return false; }
bool TVersoTableManagerBase::ForceBufferFlush() const { return false; }
bool TVersoTableManagerBase::StrictChangeDetection() const { return false; }
bool TVersoTableManagerBase::ReadAgreeingUnits(TUnitRead Read) {
  Read();
  return true;
}
bool TVersoTableManagerBase::Encrypted() const { return false; }
void TVersoTableManagerBase::EncryptBuffer(std::uint8_t*, std::int32_t) {}
void TVersoTableManagerBase::DecryptBuffer(std::uint8_t*, std::int32_t) {}
void TVersoTableManagerBase::VerifyDigest(const TMD5Digest&) {
  GetVersoEngineManager().RaiseError(VERSO_NOTSUFFTABLERIGHTS, {}, {}, DatabaseName(), TableName());
}
TVersoDataFile* TVersoTableManagerBase::DataFile() { return nullptr; }

// --- TVersoBuffer ------------------------------------------------------------

TVersoBuffer::TVersoBuffer(TVersoBufferedFile* Owner) : FBufferedFile(Owner) {
  SetSize(Owner->BufferSize());
}

TVersoBuffer::~TVersoBuffer() {
  assert(FUnsettledSlot < 0 && "a listed buffer leaves the cache through RemoveBuffer");
}

void TVersoBuffer::SetDirty(bool Value) {
  FIsDirty = Value;
  // A change made without holding the buffer must still reach a visit.
  if (Value && FUnsettledSlot < 0) FBufferedFile->ListIfCached(this);
}

void TVersoBuffer::SetSize(std::int32_t Value) {
  const std::int32_t previous = FSize;
  SetSizeUnfilled(Value);
  // Bytes that come back into use after a shrink start as zero, too.
  if (FSize > previous) std::fill(FBuffer.begin() + previous, FBuffer.begin() + FSize, 0);
}

// The allocation outlives a shrink: a cached unit soon stands for another
// of about the same size, and freeing it there meant allocating and
// zeroing it again on every cache miss.
void TVersoBuffer::SetSizeUnfilled(std::int32_t Value) {
  FSize = std::max(Value, 0);
  if (static_cast<std::size_t>(FSize) > FBuffer.size()) FBuffer.resize(FSize);
}

void TVersoBuffer::Copy(const TVersoBuffer& Other) {
  SetSize(Other.FSize);
  if (FSize > 0) std::memcpy(FBuffer.data(), Other.FBuffer.data(), FSize);
  FIsDirty = Other.FIsDirty;
  FNumber = Other.FNumber;
}

void TVersoBuffer::CopyBuffer(const std::uint8_t* Source) {
  if (FSize > 0) std::memcpy(FBuffer.data(), Source, FSize);
}

void TVersoBuffer::CopyToBuffer(std::uint8_t* Target) const {
  if (FSize > 0) std::memcpy(Target, FBuffer.data(), FSize);
}

void TVersoBuffer::Initialize(int) {
  // Bytes past the size are cleared when a later SetSize brings them back.
  std::fill(FBuffer.begin(), FBuffer.begin() + FSize, 0);
  FIsDirty = false;
  FWriteFlag = false;
  FReadFlag = false;
}

bool TVersoBuffer::KeepsContentOnRead() {
  if (FReadFlag) {
    FReadFlag = false;
    return true;
  }
  return FUseCount > 0 || FIsDirty;
}

void TVersoBuffer::Read(std::uint8_t* ReadBuffer) {
  if (KeepsContentOnRead()) return;
  const std::int32_t unit = FBufferedFile->IOBlockSize();
  FBufferedFile->DecryptBuffer(ReadBuffer, unit);
  std::memcpy(FBuffer.data(), ReadBuffer, std::min(unit, FSize));
  FIsDirty = false;
}

void TVersoBuffer::Write(std::uint8_t* WriteBuffer) {
  const std::int32_t unit = FBufferedFile->IOBlockSize();
  std::memset(WriteBuffer, 0, unit);
  std::memcpy(WriteBuffer, FBuffer.data(), std::min(unit, FSize));
  FBufferedFile->EncryptBuffer(WriteBuffer, unit);
}

TVersoUnitSpan TVersoBuffer::WriteChanged(std::uint8_t* WriteBuffer) {
  Write(WriteBuffer);
  return {0, FBufferedFile->IOBlockSize()};
}

bool TVersoBuffer::IsEqualTo(const TVersoBuffer& Other) const {
  return FSize == Other.FSize && std::memcmp(FBuffer.data(), Other.FBuffer.data(), FSize) == 0;
}

bool TVersoBuffer::IsEqualToBuffer(const std::uint8_t* Source) const {
  return std::memcmp(FBuffer.data(), Source, FSize) == 0;
}

// --- TVersoBufferedFile: setup ----------------------------------------------

TVersoBufferedFile::TVersoBufferedFile(TVersoTableManagerBase* TableManager)
    : FTableManager(TableManager) {}

TVersoBufferedFile::~TVersoBufferedFile() {
  // The kinds close their files in their own destructors; what is left here
  // is only the cache.
  FreeBuffers();
}

std::string TVersoBufferedFile::TableName() const {
  return FTableManager ? FTableManager->TableName() : FileName();
}

std::string TVersoBufferedFile::ProperDatabaseName() const {
  return FTableManager ? FTableManager->DatabaseName() : std::string();
}

std::string TVersoBufferedFile::ProperFileName() const {
  const std::string name = TableName();
  return name.empty() ? FileName() : name;
}

bool TVersoBufferedFile::TableEncrypted() const {
  return FTableManager && FTableManager->Encrypted();
}

void TVersoBufferedFile::EncryptBuffer(std::uint8_t* Buffer, std::int32_t Size) const {
  if (TableEncrypted()) FTableManager->EncryptBuffer(Buffer, Size);
}

void TVersoBufferedFile::DecryptBuffer(std::uint8_t* Buffer, std::int32_t Size) const {
  if (TableEncrypted()) FTableManager->DecryptBuffer(Buffer, Size);
}

void TVersoBufferedFile::MarkTableWrittenTo() {
  if (FTableManager) FTableManager->SetTableWrittenTo(true);
}

bool TVersoBufferedFile::SessionForcesFlush() const {
  return FTableManager && FTableManager->ForceBufferFlush();
}

std::int64_t TVersoBufferedFile::FileSize() const {
  return HeaderSize() + static_cast<std::int64_t>(IOBlocksUsed()) * IOBlockSize();
}

void TVersoBufferedFile::CheckCanGrow() {
  const std::int64_t configured = GetVersoEngineManager().MaximumFileSize;
  if (FileSize() > (configured > 0 ? configured : VersoMaxFileSize)) RaiseTableError(VERSO_TABLEFULL);
}

std::int32_t TVersoBufferedFile::ReadAheadCount(TVersoCursorBase*, int) { return 1; }

std::int32_t TVersoBufferedFile::BufferCountWithin(std::int32_t CountLimit,
                                                   std::int32_t SizeLimit) const {
  std::int32_t count = CountLimit;
  if (BufferSize() > 0) count = std::min(SizeLimit / BufferSize(), CountLimit);
  return std::max(1, count);
}

void TVersoBufferedFile::InitializeBuffers() {
  FCacheHits = 0;
  FCacheMisses = 0;
  FReads = 0;
  FWrites = 0;
  FOverlaidUnits = 0;
  FBufferCapacity = std::max(MaxBufferCount(), BufferCount());
  FWriteBuffers.reserve(FBufferCapacity);
  FReadAheadBuffers = ReadAheadCapacity();
}

void TVersoBufferedFile::OpenFile() {
  if (!IsOpen()) TVersoEngineFile::OpenFile();
}

void TVersoBufferedFile::CreateFile() {
  if (!IsOpen()) TVersoEngineFile::CreateFile();
}

void TVersoBufferedFile::CloseFile() {
  FreeBuffers();
  TVersoEngineFile::CloseFile();
}

void TVersoBufferedFile::ClearHeader() {
  LockFile();
  {
    const TScopeExit unlock([this] { UnlockFile(); }, "TVersoBufferedFile::ClearHeader");
    Seek(0, HeaderSize());
    Write(nullptr, 0);
  }
  if (SessionForcesFlush()) Flush();
  MarkTableWrittenTo();
}

// --- TVersoBufferedFile: lists -----------------------------------------------

TVersoBuffer* TVersoBufferedFile::FindCachedBuffer(std::int32_t Number) const {
  return FUnitTable.Find(Number);
}

TVersoBuffer* TVersoBufferedFile::FindInMRU(std::int32_t Number) const {
  TVersoBuffer* b = FFirstBuffer;
  for (std::int32_t i = 0; b && i < MRUBuffers(); ++i, b = b->FNextBuffer)
    if (b->FNumber == Number) return b;
  return nullptr;
}

std::vector<std::int32_t> TVersoBufferedFile::MRUOrder() const {
  std::vector<std::int32_t> order;
  for (TVersoBuffer* b = FFirstBuffer; b; b = b->FNextBuffer) order.push_back(b->FNumber);
  return order;
}

void TVersoBufferedFile::Unlink(TVersoBuffer* Buffer) {
  if (Buffer->FPrevBuffer) Buffer->FPrevBuffer->FNextBuffer = Buffer->FNextBuffer;
  else if (FFirstBuffer == Buffer) FFirstBuffer = Buffer->FNextBuffer;
  if (Buffer->FNextBuffer) Buffer->FNextBuffer->FPrevBuffer = Buffer->FPrevBuffer;
  else if (FLastBuffer == Buffer) FLastBuffer = Buffer->FPrevBuffer;
  Buffer->FPrevBuffer = nullptr;
  Buffer->FNextBuffer = nullptr;
}

void TVersoBufferedFile::LinkFront(TVersoBuffer* Buffer) {
  Buffer->FPrevBuffer = nullptr;
  Buffer->FNextBuffer = FFirstBuffer;
  if (FFirstBuffer) FFirstBuffer->FPrevBuffer = Buffer;
  FFirstBuffer = Buffer;
  if (!FLastBuffer) FLastBuffer = Buffer;
}

void TVersoBufferedFile::MoveToFront(TVersoBuffer* Buffer) {
  if (FFirstBuffer == Buffer) return;
  Unlink(Buffer);
  LinkFront(Buffer);
}

void TVersoBufferedFile::InsertBuffer(std::unique_ptr<TVersoBuffer> Buffer) {
  const std::int32_t number = Buffer->FNumber;
  TVersoBuffer* buffer = Buffer.get();
  [[maybe_unused]] const bool inserted = FBuffers.emplace(number, std::move(Buffer)).second;
  assert(inserted && "a unit is cached at most once");
  FUnitTable.Insert(number, buffer);
}

std::unique_ptr<TVersoBuffer> TVersoBufferedFile::RemoveBuffer(TVersoBuffer* Buffer) {
  const auto it = FBuffers.find(Buffer->FNumber);
  if (it == FBuffers.end() || it->second.get() != Buffer) RaiseBufferError();
  std::unique_ptr<TVersoBuffer> held = std::move(it->second);
  FBuffers.erase(it);
  FUnitTable.Erase(held->FNumber);
  Unlist(held.get());
  return held;
}

void TVersoBufferedFile::ListUnsettled(TVersoBuffer* Buffer) {
  if (Buffer->FUnsettledSlot >= 0) return;
  Buffer->FUnsettledSlot = static_cast<std::int32_t>(FUnsettledBuffers.size());
  FUnsettledBuffers.push_back(Buffer);
}

void TVersoBufferedFile::ListIfCached(TVersoBuffer* Buffer) {
  if (FindCachedBuffer(Buffer->FNumber) == Buffer) ListUnsettled(Buffer);
}

void TVersoBufferedFile::UnlistIfSettled(TVersoBuffer* Buffer) {
  if (Buffer->FUseCount == 0 && !Buffer->FIsDirty && !Buffer->FWriteFlag) Unlist(Buffer);
}

void TVersoBufferedFile::Unlist(TVersoBuffer* Buffer) {
  const std::int32_t slot = Buffer->FUnsettledSlot;
  if (slot < 0) return;
  TVersoBuffer* last = FUnsettledBuffers.back();
  FUnsettledBuffers[static_cast<std::size_t>(slot)] = last;
  last->FUnsettledSlot = slot;
  FUnsettledBuffers.pop_back();
  Buffer->FUnsettledSlot = -1;
}

// --- TVersoBufferedFile: obtaining buffers ------------------------------------

std::unique_ptr<TVersoBuffer> TVersoBufferedFile::NewInitializedBuffer(int DefinitionPos,
                                                                      std::int32_t Unit) {
  std::unique_ptr<TVersoBuffer> buffer = NewBufferObject();
  buffer->Initialize(DefinitionPos);
  buffer->FNumber = Unit;
  LinkFront(buffer.get());
  return buffer;
}

bool TVersoBufferedFile::MayReuseBuffers() const {
  if (Exclusive()) return !FBufferAll;
  // Shared: keep a reserve for read-ahead and for the writes still pending.
  return static_cast<std::int64_t>(FWriteBuffers.size()) + FReadAheadBuffers <
         static_cast<std::int64_t>(FBuffers.size());
}

TVersoBuffer* TVersoBufferedFile::FindReusable() const {
  for (TVersoBuffer* b = FLastBuffer; b; b = b->FPrevBuffer)
    if (!b->FIsDirty && b->FUseCount == 0) return b;
  return nullptr;
}

std::unique_ptr<TVersoBuffer> TVersoBufferedFile::ObtainBuffer(int DefinitionPos,
                                                              std::int32_t Unit) {
  if (static_cast<std::int32_t>(FBuffers.size()) < FBufferCapacity)
    return NewInitializedBuffer(DefinitionPos, Unit);
  TVersoBuffer* reusable = nullptr;
  if (MayReuseBuffers()) {
    // A file held alone keeps its changes until a flush. Once the least
    // recently used buffer is such a change, they are written together:
    // walking past them on every miss would cost more with each change.
    if (Exclusive() && FLastBuffer && FLastBuffer->FIsDirty && FLastBuffer->FUseCount == 0)
      FlushBuffers();
    reusable = FindReusable();
    while (!reusable && Exclusive() && FlushBuffers()) reusable = FindReusable();
  }
  if (!reusable) {
    // Nothing can be given up: grow; AdjustBuffers trims the cache later.
    FBufferCapacity += std::max(1, BufferExpand());
    return NewInitializedBuffer(DefinitionPos, Unit);
  }
  std::unique_ptr<TVersoBuffer> buffer = RemoveBuffer(reusable);
  MoveToFront(buffer.get());
  buffer->Initialize(DefinitionPos);
  buffer->FNumber = Unit;
  return buffer;
}

// --- TVersoBufferedFile: GetBuffer --------------------------------------------

bool TVersoBufferedFile::GetBuffer(TVersoCursorBase* Cursor, int DefinitionPos,
                                   TVersoBuffer*& Buffer, int ReadAheadDirection,
                                   bool ReadAhead, std::int32_t Number) {
  Buffer = nullptr;
  const std::int32_t used = IOBlocksUsed();
  // A unit number outside the file is a damaged pointer in a header, a
  // chain or a page, never a reason to read past the units in use.
  if (Number <= 0 || Number > used + 1 || used < 0) RaiseBufferError();
  if (Number == used + 1) {
    CheckCanGrow();
    TVersoBuffer* stale = FindCachedBuffer(Number);
    std::unique_ptr<TVersoBuffer> fresh;
    if (stale) {
      // Left over from before the file was cut back.
      if (stale->FUseCount > 0 || stale->FWriteFlag) RaiseBufferError();
      fresh = RemoveBuffer(stale);
      MoveToFront(fresh.get());
      fresh->Initialize(DefinitionPos);
    } else {
      fresh = ObtainBuffer(DefinitionPos, Number);
    }
    // Dirty from the start: the file must grow with the header's count even
    // when the caller leaves the new unit as it is, or the file would be
    // shorter than its header says and fail its next consistency check.
    fresh->FIsDirty = true;
    fresh->FUseCount++;
    Buffer = fresh.get();
    InsertBuffer(std::move(fresh));
    ListUnsettled(Buffer);
    FCacheHits++;
    AddUnit();
    if (FUndoActive) RecordUndo(*Buffer, DefinitionPos);
    return true;
  }
  TVersoBuffer* found = FindInMRU(Number);
  if (!found) found = FindCachedBuffer(Number);
  if (found) {
    MoveToFront(found);
    FCacheHits++;
  } else {
    auto read = [&] {
      // A header read again may count fewer units (the file was cut back).
      if (Number > IOBlocksUsed()) return;
      const std::int32_t count = ReadCountFor(Cursor, ReadAheadDirection, ReadAhead, Number);
      found = ReadUnits(DefinitionPos, ReadAheadDirection, Number, count);
    };
    if (!ReadAgainstOtherCommits(read)) return false;
  }
  if (!found || found->FNumber != Number) RaiseBufferError();
  if (FUndoActive) RecordUndo(*found, DefinitionPos);
  found->FUseCount++;
  ListUnsettled(found);
  Buffer = found;
  return true;
}

std::int32_t TVersoBufferedFile::ReadCountFor(TVersoCursorBase* Cursor, int Direction,
                                              bool ReadAhead, std::int32_t Number) const {
  if (!ReadAhead || Direction == ReadAheadNone) return 1;
  std::int32_t count =
      const_cast<TVersoBufferedFile*>(this)->ReadAheadCount(Cursor, Direction);
  if (count <= 1) return 1;
  std::int32_t limit = Number;
  if (Direction == ReadAheadForward) {
    const auto above = FBuffers.lower_bound(Number);
    const bool cachedBelow = above != FBuffers.begin();
    const bool cachedAbove = above != FBuffers.end();
    if (cachedBelow && cachedAbove)
      limit = above->second->FNumber - Number;
    else
      limit = IOBlocksUsed() - Number + 1;
  }
  return std::max(1, std::min(count, limit));
}

// --- TVersoBufferedFile: reading units ----------------------------------------

bool TVersoBufferedFile::InsideReadWindow(std::int32_t Number) const {
  if (FReadSize <= 0) return false;
  const std::int64_t start = HeaderSize() + static_cast<std::int64_t>(Number - 1) * IOBlockSize();
  return start >= FReadFilePos && start < FReadFilePos + FReadSize;
}

TVersoBuffer* TVersoBufferedFile::ReadUnits(int DefinitionPos, int Direction,
                                            std::int32_t Number, std::int32_t Count) {
  FCacheMisses++;
  const std::int64_t unit = IOBlockSize();
  const std::int64_t size = Count * unit;
  const std::int32_t first = Direction == ReadAheadBackward ? Number - Count + 1 : Number;
  FReadFilePos = HeaderSize() + static_cast<std::int64_t>(first - 1) * unit;
  FReadSize = size;
  struct WindowEnd {
    TVersoBufferedFile* File;
    ~WindowEnd() {
      File->FReadFilePos = 0;
      File->FReadSize = 0;
      File->FWrittenInWindow.clear();
    }
  } windowEnd{this};

  if (FReadBuffer.size() < static_cast<std::size_t>(size)) FReadBuffer.resize(size);
  std::int32_t got = ReadRun(FReadFilePos, FReadBuffer.data(), size);
  if (got < 0) got = 0;
  if (got < size) {
    CheckShortRead();
    std::memset(FReadBuffer.data() + got, 0, static_cast<std::size_t>(size - got));
  }
  FReads++;
  FTotalReads += got;

  const std::int32_t unitsRead = static_cast<std::int32_t>(got / unit);
  // The unit asked for is handled last, so that it ends at the front of the
  // MRU list with its read-ahead neighbours behind it.
  if (Direction == ReadAheadBackward) {
    for (std::int32_t u = first; u <= Number; ++u) {
      const std::int32_t i = u - first;
      if (i < unitsRead || u == Number)
        TakeReadUnit(DefinitionPos, u, FReadBuffer.data() + i * unit, i < unitsRead);
    }
  } else {
    for (std::int32_t u = Number + Count - 1; u >= Number; --u) {
      const std::int32_t i = u - Number;
      if (i < unitsRead || u == Number)
        TakeReadUnit(DefinitionPos, u, FReadBuffer.data() + i * unit, i < unitsRead);
    }
  }
  return FindCachedBuffer(Number);
}

void TVersoBufferedFile::CheckShortRead() const {
  // Only a file held alone (or a transaction) may have its tail in the
  // cache; anywhere else a short read is a damaged or cut file.
  const bool tailInCache = (Exclusive() || (FTableManager && FTableManager->InTransaction())) &&
                           FTableManager && FTableManager->TableWrittenTo();
  if (!tailInCache) RaiseTableError(VERSO_READERR);
}

std::int32_t TVersoBufferedFile::ReadRun(std::int64_t Position, std::uint8_t* Run,
                                         std::int64_t Size) {
  if (Size <= MappedReadLimit && ReadMappedAt(Position, Run, static_cast<std::int32_t>(Size)))
    return static_cast<std::int32_t>(Size);
  LockFile();
  const TScopeExit unlock([this] { UnlockFile(); }, "TVersoBufferedFile::ReadRun");
  Seek(0, Position);
  return Read(Run, static_cast<std::int32_t>(Size), true);
}

// Runs a read of units the cache missed so that they belong to the commit
// of the headers held, where the session watches other users' commits.
// False when such a commit came between: the caller starts again.
bool TVersoBufferedFile::ReadAgainstOtherCommits(TUnitRead Read) {
  if (FTableManager && !FTableManager->StrictChangeDetection())
    return FTableManager->ReadAgreeingUnits(Read);
  Read();
  return true;
}

void TVersoBufferedFile::VisitRun(std::int32_t First, std::int32_t Count, const TRunVisitor& Visit) {
  if (Count <= 0) return;
  if (First <= 0 || First + Count - 1 > IOBlocksUsed()) RaiseBufferError();
  const std::int64_t unit = IOBlockSize();
  const std::int64_t size = Count * unit;
  // A buffer of its own: Visit may read through the cache meanwhile. Left
  // unfilled: the read below writes every byte, and a short read zeroes
  // what it did not reach.
  std::unique_ptr<std::uint8_t[]> run(new std::uint8_t[static_cast<std::size_t>(size)]);
  const std::int64_t position = HeaderSize() + static_cast<std::int64_t>(First - 1) * unit;
  std::int32_t got = 0;
  auto read = [&] { got = ReadRun(position, run.get(), size); };
  // As on a miss: the run belongs to the commit of the headers held, and a
  // shared cursor learns of another user's change, which also drops the
  // cached units that change made stale. After such a change the run has
  // already been read again, so there is nothing to restart here.
  ReadAgainstOtherCommits(read);
  if (got < 0) got = 0;
  FCacheMisses++;
  FReads++;
  FTotalReads += got;
  const std::int32_t unitsRead = static_cast<std::int32_t>(got / unit);
  if (unitsRead < Count) {
    CheckShortRead();
    std::fill(run.get() + unitsRead * unit, run.get() + size, std::uint8_t{0});
  }
  if (TableEncrypted())
    for (std::int32_t i = 0; i < unitsRead; ++i) DecryptBuffer(run.get() + i * unit, unit);
  OverlayCachedUnits(First, Count, run.get());
  Visit(First, Count, run.get());
}

void TVersoBufferedFile::PrefetchUnit(std::int32_t Number) const {
  if (Number <= 0) return;
  FUnitTable.Prefetch(Number);
  PrefetchMappedAt(HeaderSize() + static_cast<std::int64_t>(Number - 1) * IOBlockSize());
}

// A lone unit read on a walk in key order is seldom wanted again soon: it
// is not worth a buffer and the eviction of one the cursors still use. A
// run of units that follow each other in the walk is read ahead as usual.
bool TVersoBufferedFile::CopyUncachedUnit(TVersoCursorBase* Cursor, std::int32_t Number,
                                          int ReadAheadDirection, std::uint8_t* Target,
                                          std::int32_t Size, bool* Refreshed) {
  if (Refreshed) *Refreshed = false;
  const std::int32_t unit = IOBlockSize();
  if (FUndoActive || FReadSize > 0 || Size < unit) return false;
  if (Number <= 0 || Number > IOBlocksUsed() || FindCachedBuffer(Number)) return false;
  if (ReadCountFor(Cursor, ReadAheadDirection, true, Number) > 1) return false;
  const std::int64_t position = HeaderSize() + static_cast<std::int64_t>(Number - 1) * unit;
  bool copied = false;
  auto read = [&] { copied = Number <= IOBlocksUsed() && ReadMappedAt(position, Target, unit); };
  // As on a miss; when another user's commit came between, the usual path
  // reads the unit again.
  if (!ReadAgainstOtherCommits(read)) {
    if (Refreshed) *Refreshed = true;
    return false;
  }
  if (!copied) return false;
  DecryptBuffer(Target, unit);
  std::memset(Target + unit, 0, static_cast<std::size_t>(Size - unit));
  FCacheMisses++;
  FReads++;
  FTotalReads += unit;
  return true;
}

// Copies the cached units of the run that may differ from the file over
// the bytes read for them: the cache holds this process's changes not yet
// written and the units a cursor holds. Every other cached unit shows the
// same bytes as the file (the read belongs to the commit the cache holds),
// and copying each of them made a visit cost more the larger the cache.
// Walks whichever is shorter: the run or the list of such units.
void TVersoBufferedFile::OverlayCachedUnits(std::int32_t First, std::int32_t Count,
                                            std::uint8_t* Run) {
  if (FUnsettledBuffers.size() <= static_cast<std::size_t>(Count)) {
    for (const TVersoBuffer* buffer : FUnsettledBuffers)
      if (buffer->FNumber >= First && buffer->FNumber < First + Count)
        OverlayUnit(*buffer, First, Run);
    return;
  }
  for (std::int32_t number = First; number < First + Count; ++number) {
    const TVersoBuffer* buffer = FindCachedBuffer(number);
    if (buffer && buffer->FUnsettledSlot >= 0) OverlayUnit(*buffer, First, Run);
  }
}

void TVersoBufferedFile::OverlayUnit(const TVersoBuffer& Buffer, std::int32_t First,
                                     std::uint8_t* Run) {
  const std::int64_t unit = IOBlockSize();
  std::uint8_t* target = Run + (Buffer.FNumber - First) * unit;
  std::memset(target, 0, static_cast<std::size_t>(unit));
  std::memcpy(target, Buffer.Data(),
              static_cast<std::size_t>(std::min<std::int64_t>(unit, Buffer.Size())));
  FOverlaidUnits++;
}

void TVersoBufferedFile::TakeReadUnit(int DefinitionPos, std::int32_t Unit, std::uint8_t* Data,
                                      bool InFile) {
  TVersoBuffer* cached = FindCachedBuffer(Unit);
  if (cached) {
    if (InFile) cached->Read(Data);
    MoveToFront(cached);
    return;
  }
  // Written (and then given up) while the window was open: the read data
  // predates that write, so the unit is left to a later read.
  if (std::find(FWrittenInWindow.begin(), FWrittenInWindow.end(), Unit) != FWrittenInWindow.end())
    return;
  std::unique_ptr<TVersoBuffer> buffer = ObtainBuffer(DefinitionPos, Unit);
  {
    // The buffer already stands in the most-recently-used list: one whose
    // unit fails to unpack must leave it before it is freed, or the next
    // look into the cache follows it.
    const TScopeFail unlink([&] { Unlink(buffer.get()); }, "TVersoBufferedFile::TakeReadUnit");
    // A unit that exists only beyond the file's end stays as initialised.
    if (InFile) buffer->Read(Data);
  }
  InsertBuffer(std::move(buffer));
}

// --- TVersoBufferedFile: writing ---------------------------------------------

void TVersoBufferedFile::PutBuffer(TVersoBuffer* Buffer) {
  assert(Buffer && Buffer->FUseCount > 0 && "PutBuffer without GetBuffer");
  if (Buffer->FUseCount > 0) Buffer->FUseCount--;
  if (Buffer->FIsDirty && !Buffer->FWriteFlag) {
    Buffer->FWriteFlag = true;
    FWriteBuffers.push_back(Buffer);
  }
  UnlistIfSettled(Buffer);
}

bool TVersoBufferedFile::HasQueuedUnits() const {
  if (!Exclusive()) return !FWriteBuffers.empty();
  return std::any_of(FBuffers.begin(), FBuffers.end(),
                     [](const auto& entry) { return entry.second->FWriteFlag; });
}

void TVersoBufferedFile::CollectExclusiveWriteList() {
  FWriteBuffers.clear();
  for (const auto& [number, b] : FBuffers)
    if (b->FWriteFlag && b->FUseCount == 0) FWriteBuffers.push_back(b.get());
}

bool TVersoBufferedFile::FlushBuffers() {
  if (Exclusive()) CollectExclusiveWriteList();
  if (FWriteBuffers.empty()) return false;
  std::size_t first = 0;
  try {
    while (first < FWriteBuffers.size()) {
      std::size_t count = 1;
      while (first + count < FWriteBuffers.size() &&
             FWriteBuffers[first + count]->FNumber == FWriteBuffers[first + count - 1]->FNumber + 1)
        ++count;
      WriteRun(first, count);
      first += count;
    }
  } catch (...) {
    // The runs not written stay queued with their changes for the next
    // flush; only the written ones leave the list.
    FWriteBuffers.erase(FWriteBuffers.begin(),
                        FWriteBuffers.begin() + static_cast<std::ptrdiff_t>(first));
    throw;
  }
  FWriteBuffers.clear();
  return true;
}

void TVersoBufferedFile::WriteRun(std::size_t First, std::size_t Count) {
  const std::int64_t unit = IOBlockSize();
  for (std::size_t i = 0; i < Count; ++i)
    if (FWriteBuffers[First + i]->FUseCount > 0) RaiseBufferError();
  const TVersoUnitSpan span = FillWriteBuffer(First, Count);
  const std::int32_t number = FWriteBuffers[First]->FNumber;
  LockFile();
  {
    const TScopeExit unlock([this] { UnlockFile(); }, "TVersoBufferedFile::WriteRun");
    // A write of no bytes would cut the file there.
    if (span.End > span.First) {
      Seek(0, HeaderSize() + static_cast<std::int64_t>(number - 1) * unit + span.First);
      Write(FWriteBuffer.data() + span.First, span.End - span.First);
    }
  }
  for (std::size_t i = 0; i < Count; ++i) {
    TVersoBuffer* b = FWriteBuffers[First + i];
    b->Written();
    b->FIsDirty = false;
    b->FWriteFlag = false;
    // The read data of an open window predates this write.
    if (InsideReadWindow(b->FNumber)) {
      b->FReadFlag = true;
      FWrittenInWindow.push_back(b->FNumber);
    }
    UnlistIfSettled(b);
  }
  MarkTableWrittenTo();
  FWrites++;
}

// The file form of the run into the write buffer, and the span of it that
// must go out. A unit written alone knows which of its bytes the file holds
// already; a longer run goes out whole.
TVersoUnitSpan TVersoBufferedFile::FillWriteBuffer(std::size_t First, std::size_t Count) {
  const std::int64_t unit = IOBlockSize();
  const std::int64_t size = static_cast<std::int64_t>(Count) * unit;
  if (FWriteBuffer.size() < static_cast<std::size_t>(size)) FWriteBuffer.resize(size);
  if (Count == 1) return FWriteBuffers[First]->WriteChanged(FWriteBuffer.data());
  for (std::size_t i = 0; i < Count; ++i)
    FWriteBuffers[First + i]->Write(FWriteBuffer.data() + i * unit);
  return {0, static_cast<std::int32_t>(size)};
}

// --- TVersoBufferedFile: freeing and trimming ---------------------------------

void TVersoBufferedFile::FreeBuffers() {
  for (TVersoBuffer* b : FUnsettledBuffers) b->FUnsettledSlot = -1;
  FUnsettledBuffers.clear();
  FWriteBuffers.clear();
  FFirstBuffer = nullptr;
  FLastBuffer = nullptr;
  FBuffers.clear();
  FUnitTable.Clear();
}

void TVersoBufferedFile::AdjustBuffers() {
  const std::int32_t limit = MaxBufferCount();
  while (static_cast<std::int32_t>(FBuffers.size()) > limit) {
    TVersoBuffer* victim = FindReusable();
    if (!victim && Exclusive() && FlushBuffers()) victim = FindReusable();
    if (!victim) break;
    Unlink(victim);
    RemoveBuffer(victim);
  }
  FBufferCapacity = std::max(static_cast<std::int32_t>(FBuffers.size()), limit);
  FWriteBuffers.reserve(FBufferCapacity);
}

// --- TVersoBufferedFile: undo of one write ------------------------------------

void TVersoBufferedFile::BeginUndo() {
  EndUndo();
  CutBackLeftover();
  FUndoActive = true;
  FUndoUnitsUsed = IOBlocksUsed();
  FUndoHeader = SaveHeaderState();
}

void TVersoBufferedFile::EndUndo() {
  for (TUndoUnit& unit : FUndoUnits)
    if (unit.Saved) FUndoPool.push_back(std::move(unit.Saved));
  FUndoUnits.clear();
  FUndoHeader.reset();
  FUndoActive = false;
}

void TVersoBufferedFile::RecordUndo(const TVersoBuffer& Buffer, int DefinitionPos) {
  for (const TUndoUnit& unit : FUndoUnits)
    if (unit.Number == Buffer.FNumber) return;
  TUndoUnit unit;
  unit.Number = Buffer.FNumber;
  unit.DefinitionPos = DefinitionPos;
  unit.Existed = Buffer.FNumber <= FUndoUnitsUsed;
  if (unit.Existed) {
    if (FUndoPool.empty()) {
      unit.Saved = NewBufferObject();
    } else {
      unit.Saved = std::move(FUndoPool.back());
      FUndoPool.pop_back();
    }
    unit.Saved->Copy(Buffer);
  }
  FUndoUnits.push_back(std::move(unit));
}

void TVersoBufferedFile::RollbackUndo() {
  if (!FUndoActive) return;
  FUndoActive = false;
  const TScopeExit end([this] { EndUndo(); }, "TVersoBufferedFile::RollbackUndo");
  // Booked before anything can fail, so that units the failed write added
  // are never taken for part of the file.
  FLeftoverCut = FUndoUnitsUsed;
  if (FUndoHeader.has_value()) RestoreHeaderState(FUndoHeader);
  for (TUndoUnit& unit : FUndoUnits) RestoreUndoUnit(unit);
  CutBackLeftover();
}

void TVersoBufferedFile::CutBackLeftover() {
  if (FLeftoverCut < 0) return;
  if (IOBlocksUsed() <= FLeftoverCut) CutBackToUnits(FLeftoverCut);
  FLeftoverCut = -1;
}

void TVersoBufferedFile::RestoreUndoUnit(TUndoUnit& Unit) {
  TVersoBuffer* cached = FindCachedBuffer(Unit.Number);
  if (!Unit.Existed) {
    if (cached) DropBuffer(cached);
    return;
  }
  if (!cached) {
    std::unique_ptr<TVersoBuffer> fresh = ObtainBuffer(Unit.DefinitionPos, Unit.Number);
    cached = fresh.get();
    InsertBuffer(std::move(fresh));
  }
  const bool queued = cached->FWriteFlag;
  cached->Copy(*Unit.Saved);
  // Part of the change may already be on the disk: the old content goes
  // out again with the next flush.
  cached->FIsDirty = true;
  cached->FWriteFlag = queued;
  QueueForWrite(cached);
}

void TVersoBufferedFile::DropBuffer(TVersoBuffer* Buffer) {
  FWriteBuffers.erase(std::remove(FWriteBuffers.begin(), FWriteBuffers.end(), Buffer),
                      FWriteBuffers.end());
  Unlink(Buffer);
  RemoveBuffer(Buffer);
}

void TVersoBufferedFile::QueueForWrite(TVersoBuffer* Buffer) {
  ListUnsettled(Buffer);
  if (Buffer->FWriteFlag) return;
  Buffer->FWriteFlag = true;
  FWriteBuffers.push_back(Buffer);
}

// A flush during the failed write may have added units to the file; the
// header no longer counts them, and a file longer than its header says is
// taken for a damaged one.
void TVersoBufferedFile::CutBackToUnits(std::int32_t Units) {
  if (!IsOpen()) return;
  const std::int64_t size = HeaderSize() + static_cast<std::int64_t>(Units) * IOBlockSize();
  LockFile();
  const TScopeExit unlock([this] { UnlockFile(); }, "TVersoBufferedFile::CutBackToUnits");
  if (GetSize() > size) {
    Seek(0, size);
    Write(nullptr, 0);
  }
}
