// The buffer cache of the table files. A buffered file is an engine file
// with a header area followed by fixed-size units (records, index pages or
// BLOB blocks): unit n starts at HeaderSize + (n - 1) * IOBlockSize. The
// file keeps the units it has seen as TVersoBuffer objects:
//   - FBuffers holds every cached buffer ordered by unit number; its
//     capacity (FBufferCapacity) is the current buffer limit;
//   - the most-recently-used list (FFirstBuffer .. FLastBuffer) runs through
//     the same buffers, most recent first;
//   - FWriteBuffers holds the changed buffers waiting to be written;
//   - FUnsettledBuffers holds (at least) every buffer whose content may
//     differ from the unit's bytes in the file: one someone holds, one with
//     unwritten changes. Every other cached buffer shows what the file
//     holds, so a visit of units straight from the file needs only these.
// A miss reads the unit and, on request, several neighbours in one read
// (a read-ahead window); a flush writes runs of consecutive changed units
// with one write each. A buffer's dirty mark is cleared only after the
// write that carries its content succeeded, so a failed flush loses no
// change: the buffers stay queued and the next flush writes them again.
//
// The data, index and BLOB files supply the unit sizes and the header
// logic through the virtual operations below. What the cache needs of its
// table and of the cursor that asks are the small interfaces
// TVersoTableManagerBase and TVersoCursorBase.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/core/Digests.h"
#include "tablestore/core/EngineFile.h"
#include "tablestore/format/UnitTable.h"

class TVersoBufferedFile;
class TVersoDataFile;

// Read-ahead directions of GetBuffer.
inline constexpr int ReadAheadNone = 0;
inline constexpr int ReadAheadForward = 1;   // the units after the one asked for
inline constexpr int ReadAheadBackward = 2;  // the units before it

// DefinitionPos values that name no index (pages of no particular index).
inline constexpr int NoIndexDefinitionPos = 128;
inline constexpr int PhysicalDefinitionPos = 255;

// The part of a cursor that the table files ask: how far to read ahead and
// where repair findings go. The engine's cursor implements it; the defaults
// read no further than the unit asked for and drop log lines.
class TVersoCursorBase {
public:
  virtual ~TVersoCursorBase() = default;
  // Records that the cursor will visit next in Direction, physically
  // consecutive from the one asked for (itself included), counted up to
  // Limit, but at least the cursor's local read size.
  virtual std::int32_t ReadAheadRecordCount(int Direction, std::int32_t Limit);
  // The cursor's BLOB read-ahead count.
  virtual std::int32_t BlobReadAheadCount();
  // One line of the verify or repair log.
  virtual void LogRepairMessage(const std::string& Message);
};

// A borrowed call to a read step, passed on every cache miss: neither
// copied nor allocated. The step must outlive the call.
class TUnitRead {
public:
  template <class TStep>
  TUnitRead(TStep& AStep)
      : FStep(&AStep), FCall([](void* AStepAddress) { (*static_cast<TStep*>(AStepAddress))(); }) {}
  void operator()() const { FCall(FStep); }

private:
  void* FStep;
  void (*FCall)(void*);
};

// The part of a table manager that its files use: names for messages, the
// session's flush and change-detection settings, transactions, the
// "written to" mark, the change check of a shared cursor, the table
// password's cipher and the data file that the index file consults. The
// engine's table manager derives from this class; the defaults describe a
// plain table outside any session (no cipher, nothing forced).
class TVersoTableManagerBase {
public:
  virtual ~TVersoTableManagerBase() = default;

  virtual std::string TableName() const;
  virtual std::string DatabaseName() const;
  virtual bool InTransaction() const;
  // The session asks for an operating-system flush after every write.
  virtual bool ForceBufferFlush() const;
  // The session checks for changes elsewhere, not before each file read.
  virtual bool StrictChangeDetection() const;
  // Runs Read, which loads units the cache missed, so that they belong to
  // the same commit as the headers held here. A shared, writable table
  // whose stored stamp changes around the read reads its headers again and
  // then runs Read once more under the read lock. False in that case: every
  // unit cached before has been dropped, and whatever the caller built on
  // them must start again (the units Read loaded stay cached).
  virtual bool ReadAgreeingUnits(TUnitRead Read);

  // The table's records, pages, blocks and definitions are enciphered.
  virtual bool Encrypted() const;
  // One cipher call each, chaining afresh; a tail shorter than 8 bytes
  // stays plain.
  virtual void EncryptBuffer(std::uint8_t* Buffer, std::int32_t Size);
  virtual void DecryptBuffer(std::uint8_t* Buffer, std::int32_t Size);
  // Finds the password whose enciphered digest is the stored one and makes
  // it the table's key; raises 10498 when none matches.
  virtual void VerifyDigest(const TMD5Digest& StoredDigest);

  // The table's data file (the index file checks key fields against it).
  virtual TVersoDataFile* DataFile();

  bool TableWrittenTo() const { return FTableWrittenTo; }
  void SetTableWrittenTo(bool Value) { FTableWrittenTo = Value; }

private:
  bool FTableWrittenTo = false;
};

// The bytes [First, End) of a unit that a write hands the file; empty when
// First == End.
struct TVersoUnitSpan {
  std::int32_t First = 0;
  std::int32_t End = 0;
};

// One cached unit.
class TVersoBuffer : public TVersoBaseObject {
public:
  // The size becomes the owner's BufferSize.
  explicit TVersoBuffer(TVersoBufferedFile* Owner);
  ~TVersoBuffer() override;

  virtual void Copy(const TVersoBuffer& Other);
  // Content from or to a plain memory range of Size bytes.
  virtual void CopyBuffer(const std::uint8_t* Source);
  virtual void CopyToBuffer(std::uint8_t* Target) const;
  // Zero content and flags, ready to stand for another unit.
  virtual void Initialize(int DefinitionPos);
  // Fills the unit from IOBlockSize bytes just read (deciphering them in
  // place where needed). A buffer someone holds, one with unwritten changes
  // and one flagged to miss a single refresh keep their content, since the
  // bytes read would undo them; the flag is cleared on the way.
  virtual void Read(std::uint8_t* ReadBuffer);
  // Puts the unit's file form into IOBlockSize bytes of the write buffer
  // (enciphered when the table is). Leaves the marks alone: the cache clears
  // them once the write succeeded.
  virtual void Write(std::uint8_t* WriteBuffer);
  // As Write, for a unit written alone: fills only the bytes that may differ
  // from what the file holds and returns their span (here the whole unit).
  // Outside the span the file's bytes are the unit's file form already.
  virtual TVersoUnitSpan WriteChanged(std::uint8_t* WriteBuffer);
  // The write that carried the content of the last Write or WriteChanged
  // succeeded.
  virtual void Written() {}
  virtual bool IsEqualTo(const TVersoBuffer& Other) const;
  virtual bool IsEqualToBuffer(const std::uint8_t* Source) const;

  TVersoBufferedFile* BufferedFile() const { return FBufferedFile; }
  bool IsDirty() const { return FIsDirty; }
  void SetDirty(bool Value);
  bool WriteFlag() const { return FWriteFlag; }
  bool ReadFlag() const { return FReadFlag; }
  std::int32_t UseCount() const { return FUseCount; }
  std::int32_t Number() const { return FNumber; }
  void SetNumber(std::int32_t Value) { FNumber = Value; }
  std::uint8_t* Data() { return FBuffer.data(); }
  const std::uint8_t* Data() const { return FBuffer.data(); }
  std::int32_t Size() const { return FSize; }
  // Bytes that come into use read zero; a shrink keeps the allocation.
  void SetSize(std::int32_t Value);

protected:
  // As SetSize, for a caller that writes every byte of the new size itself:
  // those that come into use keep whatever they held.
  void SetSizeUnfilled(std::int32_t Value);
  // True when the content must be kept instead of being refreshed from
  // read data; consumes a pending skip mark.
  bool KeepsContentOnRead();

private:
  friend class TVersoBufferedFile;

  TVersoBufferedFile* FBufferedFile;
  bool FIsDirty = false;
  bool FWriteFlag = false;
  bool FReadFlag = false;
  std::int32_t FUseCount = 0;
  std::int32_t FNumber = 0;
  // The place in the owner's FUnsettledBuffers; -1 when not listed there.
  std::int32_t FUnsettledSlot = -1;
  std::vector<std::uint8_t> FBuffer;
  std::int32_t FSize = 0;
  TVersoBuffer* FNextBuffer = nullptr;
  TVersoBuffer* FPrevBuffer = nullptr;
};

class TVersoBufferedFile : public TVersoEngineFile {
public:
  explicit TVersoBufferedFile(TVersoTableManagerBase* TableManager = nullptr);
  ~TVersoBufferedFile() override;

  // --- Units (supplied by each file kind) --------------------------------
  virtual std::unique_ptr<TVersoBuffer> NewBufferObject() = 0;
  // Raises the file's corruption code (8962, 8965, 8963).
  [[noreturn]] virtual void RaiseBufferError() = 0;
  // Raises 9479 when the file may not take another unit; unless a kind
  // says more, once the file has grown past the engine's maximum file
  // size (the one set, else the format's ceiling).
  virtual void CheckCanGrow();
  // Counts one more unit used (the header's next ending number + 1).
  virtual void AddUnit() = 0;
  virtual std::int32_t MaxBufferCount() const = 0;
  virtual std::int32_t ReadAheadCapacity() const = 0;
  virtual std::int32_t IOBlockSize() const = 0;
  virtual std::int32_t BufferSize() const = 0;
  virtual std::int64_t HeaderSize() const = 0;
  virtual std::int32_t IOBlocksUsed() const = 0;
  virtual std::int32_t LastUpdateStamp() const = 0;
  virtual std::int32_t MRUBuffers() const = 0;
  virtual std::int32_t BufferExpand() const = 0;
  // How many units to read for a cursor that reads ahead in Direction.
  virtual std::int32_t ReadAheadCount(TVersoCursorBase* Cursor, int Direction);
  virtual void InitializeBuffers();

  // --- Header (supplied by each file kind) -------------------------------
  virtual void ReadHeader() = 0;
  virtual bool WriteHeader(bool ForceHeader) = 0;
  virtual void UpdateHeaderStamp() = 0;
  // Cuts the file after the header area; the kinds also reset their
  // header's counters.
  virtual void ClearHeader();
  virtual void CheckHeader() = 0;
  virtual bool RepairHeader(TVersoCursorBase* Cursor, bool VerifyOnly) = 0;
  virtual bool CheckForChanges() = 0;

  // --- Cache ---------------------------------------------------------------
  // Returns in Buffer the cached unit Number with its use count raised,
  // reading it (and read-ahead units) when needed. False, with no buffer,
  // when the table changed under a shared cursor: the caller restarts.
  bool GetBuffer(TVersoCursorBase* Cursor, int DefinitionPos, TVersoBuffer*& Buffer,
                 int ReadAheadDirection, bool ReadAhead, std::int32_t Number);
  // Starts loading what a later look at unit Number touches: its place in
  // the cache's table and its bytes in the file's mapping.
  void PrefetchUnit(std::int32_t Number) const;
  // Copies unit Number, deciphered, into Target (Size bytes, at least a
  // unit; the bytes past the unit are zeroed) straight from the file's
  // mapping, leaving the cache as it is. False, having copied nothing, when
  // the unit is cached, a read-ahead in ReadAheadDirection would bring in
  // more than this unit, it lies outside the mapping, a write is under way,
  // or the table changed under a shared cursor: the caller then goes
  // through GetBuffer, which handles each of these. Refreshed, when given,
  // tells whether the false came from another user's change (the cache was
  // dropped, so what the caller read through it before is stale).
  bool CopyUncachedUnit(TVersoCursorBase* Cursor, std::int32_t Number, int ReadAheadDirection,
                        std::uint8_t* Target, std::int32_t Size, bool* Refreshed = nullptr);
  // Hands the units First .. First + Count - 1 to Visit at once, one after
  // the other from Data, as a cache hit would show them: the cached ones
  // from their buffers, the others from one read of the file, deciphered.
  // Nothing enters the cache, so a long scan leaves the units the cursors
  // work with where they are. Visit may change the bytes it is given; they
  // are a copy.
  using TRunVisitor = std::function<void(std::int32_t First, std::int32_t Count, std::uint8_t* Data)>;
  void VisitRun(std::int32_t First, std::int32_t Count, const TRunVisitor& Visit);
  // Ends one use; a dirty buffer not yet queued is queued for writing.
  void PutBuffer(TVersoBuffer* Buffer);
  // Writes the queued buffers; true when anything was written.
  bool FlushBuffers();
  // Drops every cached buffer; unwritten changes are discarded.
  void FreeBuffers();
  // Changed units that a flush would still write.
  bool HasQueuedUnits() const;
  // Trims the cache back to MaxBufferCount buffers.
  void AdjustBuffers();

  void OpenFile() override;
  void CreateFile() override;
  void CloseFile() override;

  // --- Undo of one write ----------------------------------------------------
  // A record write changes several units of several files; when it fails
  // part-way none of its changes may stay behind for a later flush. From
  // BeginUndo on, the first GetBuffer of each unit keeps a copy of the unit
  // as it was, and the header is kept as well. EndUndo keeps the changes;
  // RollbackUndo puts every kept unit and the header back as they were,
  // drops units added since, cuts the file back when a flush had already
  // made it longer, and queues the restored units for writing so that a
  // flush that got part of the change onto the disk is overwritten. The
  // header's update stamp never goes back.
  void BeginUndo();
  void EndUndo();
  void RollbackUndo();
  bool UndoActive() const { return FUndoActive; }
  // A rollback that could not cut the file back leaves units past the
  // header's count that belong to no record, page or block: nothing may
  // count them in. The cut is tried again here, by the next write (under
  // its lock) and before anything counts units past the end; raises while
  // the file refuses. Forgotten once the header counts those units (a
  // write has since used them).
  void CutBackLeftover();
  // The size the header says the file has.
  std::int64_t FileSize() const;
  std::int64_t CacheHits() const { return FCacheHits; }
  std::int64_t CacheMisses() const { return FCacheMisses; }
  std::int64_t Reads() const { return FReads; }
  std::int64_t TotalReads() const { return FTotalReads; }
  std::int64_t Writes() const { return FWrites; }
  std::int32_t ReadAheadBuffers() const { return FReadAheadBuffers; }
  // Units a visit took from the cache instead of the file's bytes.
  std::int64_t OverlaidUnits() const { return FOverlaidUnits; }
  bool BufferAll() const { return FBufferAll; }
  void SetBufferAll(bool Value) { FBufferAll = Value; }
  TVersoTableManagerBase* TableManager() const { return FTableManager; }
  void SetTableManager(TVersoTableManagerBase* Value) { FTableManager = Value; }
  std::string TableName() const;
  std::string ProperDatabaseName() const;
  // The table's name in error messages; the file's own name when the file
  // belongs to no named table.
  std::string ProperFileName() const override;

  // The table's cipher, for the units and definition areas of encrypted
  // tables (nothing happens for a plain table).
  bool TableEncrypted() const;
  void EncryptBuffer(std::uint8_t* Buffer, std::int32_t Size) const;
  void DecryptBuffer(std::uint8_t* Buffer, std::int32_t Size) const;

  // Inspection of the cache (tests and statistics).
  std::int32_t BufferCount() const { return static_cast<std::int32_t>(FBuffers.size()); }
  std::int32_t BufferCapacity() const { return FBufferCapacity; }
  std::int32_t PendingWriteCount() const {
    return static_cast<std::int32_t>(FWriteBuffers.size());
  }
  // The cached buffer of a unit, or nullptr; does not touch the MRU order.
  TVersoBuffer* FindCachedBuffer(std::int32_t Number) const;
  // Unit numbers from the most to the least recently used.
  std::vector<std::int32_t> MRUOrder() const;

protected:
  // The header as it is now, and putting such a state back (the undo of a
  // failed write); files without a header state keep theirs.
  virtual std::any SaveHeaderState() const { return {}; }
  virtual void RestoreHeaderState(const std::any& /*State*/) {}
  // A saved header put back over Current, dirty, keeping the current update
  // stamp: a stamp never goes back.
  template <class THeader>
  static void PutBackHeader(THeader& Current, const std::any& State) {
    const std::uint32_t stamp = Current.UpdateStamp;
    Current = std::any_cast<THeader>(State);
    Current.UpdateStamp = stamp;
    Current.IsDirty = true;
  }
  // The MaxBufferCount of a file kind from the engine manager's limits for
  // it: at most CountLimit buffers and at most SizeLimit bytes of them, but
  // always one.
  std::int32_t BufferCountWithin(std::int32_t CountLimit, std::int32_t SizeLimit) const;
  // Raises code with the table and database names.
  [[noreturn]] void RaiseTableError(std::uint16_t Code) const { RaiseFileError(Code); }
  std::string ErrorDatabaseName() const override { return ProperDatabaseName(); }
  void MarkTableWrittenTo();
  bool SessionForcesFlush() const;

private:
  friend class TVersoBuffer;

  using TBufferList = std::map<std::int32_t, std::unique_ptr<TVersoBuffer>>;

  TVersoBuffer* FindInMRU(std::int32_t Number) const;
  void MoveToFront(TVersoBuffer* Buffer);
  void Unlink(TVersoBuffer* Buffer);
  void LinkFront(TVersoBuffer* Buffer);
  std::int32_t ReadCountFor(TVersoCursorBase* Cursor, int Direction, bool ReadAhead,
                            std::int32_t Number) const;
  TVersoBuffer* ReadUnits(int DefinitionPos, int Direction, std::int32_t Number,
                          std::int32_t Count);
  // Size bytes from Position (from the mapping, without a system call,
  // where it reaches); the count read.
  std::int32_t ReadRun(std::int64_t Position, std::uint8_t* Run, std::int64_t Size);
  bool ReadAgainstOtherCommits(TUnitRead Read);
  void TakeReadUnit(int DefinitionPos, std::int32_t Unit, std::uint8_t* Data, bool InFile);
  // A buffer for unit Unit at the front of the MRU list, not in FBuffers.
  std::unique_ptr<TVersoBuffer> ObtainBuffer(int DefinitionPos, std::int32_t Unit);
  std::unique_ptr<TVersoBuffer> NewInitializedBuffer(int DefinitionPos, std::int32_t Unit);
  TVersoBuffer* FindReusable() const;
  bool MayReuseBuffers() const;
  void InsertBuffer(std::unique_ptr<TVersoBuffer> Buffer);
  std::unique_ptr<TVersoBuffer> RemoveBuffer(TVersoBuffer* Buffer);
  void CollectExclusiveWriteList();
  void WriteRun(std::size_t First, std::size_t Count);
  TVersoUnitSpan FillWriteBuffer(std::size_t First, std::size_t Count);
  bool InsideReadWindow(std::int32_t Number) const;
  // A read that ended early may leave the rest to the cache only where the
  // file's tail can still be unwritten; anywhere else it raises the read
  // error.
  void CheckShortRead() const;
  void OverlayCachedUnits(std::int32_t First, std::int32_t Count, std::uint8_t* Run);
  void OverlayUnit(const TVersoBuffer& Buffer, std::int32_t First, std::uint8_t* Run);
  // Upkeep of FUnsettledBuffers.
  void ListUnsettled(TVersoBuffer* Buffer);
  void ListIfCached(TVersoBuffer* Buffer);
  void UnlistIfSettled(TVersoBuffer* Buffer);
  void Unlist(TVersoBuffer* Buffer);
  struct TUndoUnit {
    std::int32_t Number = 0;
    int DefinitionPos = 0;
    bool Existed = false;
    std::unique_ptr<TVersoBuffer> Saved;  // nullptr for a unit added since
  };
  void RecordUndo(const TVersoBuffer& Buffer, int DefinitionPos);
  void RestoreUndoUnit(TUndoUnit& Unit);
  void DropBuffer(TVersoBuffer* Buffer);
  void QueueForWrite(TVersoBuffer* Buffer);
  void CutBackToUnits(std::int32_t Units);
  bool FUndoActive = false;
  std::int32_t FUndoUnitsUsed = 0;
  // The unit count a failed rollback could not cut the file back to; -1 for none.
  std::int32_t FLeftoverCut = -1;
  std::any FUndoHeader;
  std::vector<TUndoUnit> FUndoUnits;
  std::vector<std::unique_ptr<TVersoBuffer>> FUndoPool;

  TVersoTableManagerBase* FTableManager;
  std::vector<std::uint8_t> FReadBuffer;
  std::int64_t FReadSize = 0;
  std::int64_t FReadFilePos = 0;
  // Units written while the read window was open: their read data is stale.
  std::vector<std::int32_t> FWrittenInWindow;
  std::vector<std::uint8_t> FWriteBuffer;
  TVersoBuffer* FFirstBuffer = nullptr;
  TVersoBuffer* FLastBuffer = nullptr;
  TBufferList FBuffers;
  // The same buffers by unit number, for the frequent question whether a
  // unit is cached.
  TUnitTable FUnitTable;
  std::int32_t FBufferCapacity = 0;
  std::vector<TVersoBuffer*> FWriteBuffers;
  std::vector<TVersoBuffer*> FUnsettledBuffers;
  std::int64_t FOverlaidUnits = 0;
  std::int64_t FCacheHits = 0;
  std::int64_t FCacheMisses = 0;
  std::int64_t FReads = 0;
  std::int64_t FTotalReads = 0;
  std::int64_t FWrites = 0;
  std::int32_t FReadAheadBuffers = 0;
  bool FBufferAll = false;
};
