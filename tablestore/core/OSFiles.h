// The engine's operating-system files: one object per path, shared by every
// table, cursor and session of the process that uses the path (the engine
// manager's file registry creates and frees them). Each object hands out
// numbered handles of its own. The file operations and byte-range locks
// the engine needs all go through it, so that every user of a path agrees
// on its size, its locks and its file pointer.
//
// TVersoPhysicalFile is a disk file over the base library's wrappers: one
// system handle (and one file pointer) for all engine handles, and the
// system's byte-range locks. TVersoMemoryFile lives in memory only (the
// in-memory database "Memory"); it keeps its content in zero-filled blocks
// of 65536 bytes and emulates the byte-range locks inside the process.
//
// Results: every operation returns an integer; a negative result is a
// negated engine error code (-11010 not found, -11013 access denied or
// sharing conflict, -11047 any other system error, ...). The pending
// operating-system error number of the calling thread is recorded with the
// engine manager at the same time, so that the next RaiseError of that
// thread reports it. Nothing here throws.
//
// Threads: every handle and file operation runs inside the file section
// (re-entrant). All engine handles of a disk file share the one system file
// pointer, so a caller that seeks and then reads or writes holds the file
// section across both (LockFileSection / UnlockFileSection, or
// TVersoCriticalSectionGuard on FileSection()).
//
// Tests can make any operation of these files fail through a fault injector
// (SetFileFaultInjector below); tests/tablestore/FaultyFile.h offers a
// ready-made one (n-th call fails, short writes, a full disk).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/SeekOrigin.h"
#include "tablestore/base/BaseServices.h"
#include "tablestore/base/OSWrappers.h"
#include "tablestore/base/SyncObjects.h"

class TVersoEngineManager;

// Size of one content block of an in-memory file.
inline constexpr std::int64_t MemoryFileBlockSize = 65536;
// An in-memory file never grows beyond the engine's largest file size.
inline constexpr std::int64_t MemoryFileMaxSize = 128000000000LL;

// --- Counts of the calls that reach the operating system ----------------------

// Totals since the start of the process over every table file opened on
// the disk (the lock file too): what the engine asks of the system,
// counted by the engine itself so that a benchmark can print it per
// operation.
struct TVersoSystemCallCounts {
  std::int64_t Reads = 0;
  std::int64_t Writes = 0;  // also a write of 0 bytes that sets the end
  std::int64_t Locks = 0;   // taking and releasing a byte range
  std::int64_t Flushes = 0;
  std::int64_t BytesWritten = 0;  // through system calls and mappings, changed bytes only
  std::int64_t MappedWrites = 0;  // copies into a mapping: no system call
  std::int64_t Total() const { return Reads + Writes + Locks + Flushes; }
};

TVersoSystemCallCounts VersoSystemCallCounts();

// Forces a folder's entries to the disk (see FolderFlushBuffers): counted
// as a flush, and seen by a fault injector as a flush of the folder's name.
// 0, or a negated engine error code.
std::int32_t VersoFlushFolder(const std::string& Folder);

// --- Fault injection (test hook) ----------------------------------------------

enum class TVersoFileOperation : std::uint8_t {
  foOpen,
  foCreate,
  foClose,
  foRead,
  foWrite,  // also a write of 0 bytes (setting the end of the file)
  foFlush,
  foSeek,
  foLock,
  foUnlock,
  foRename,
  foDelete,
};

// Opens of a disk file are asked once per system open (the first handle
// only; a refused read-write open and its read-only retry are two calls);
// closes are counted but never failed.
// What an injector decides for one call. Error is a system error number
// (errno, e.g. EIO or ENOSPC), 0 for none. Limit, when not negative, is the
// most bytes a read or write may transfer.
// - Error only: the call fails as if the system had failed with Error.
// - Limit only (below the count): a short transfer of Limit bytes.
// - Both: Limit bytes are transferred; when that is 0 the call fails with
//   Error, else it returns the short count (a disk that fills up mid-write).
struct TVersoFileFault {
  std::int32_t Error = 0;
  std::int64_t Limit = -1;
  bool None() const { return Error == 0 && Limit < 0; }
};

// Asked before every operation of every file object while installed.
// FileName is the file's registry name; NumBytes the count of a read or
// write (0 for other operations). Called inside the file section; may be
// called from several threads.
class TVersoFileFaultInjector {
public:
  virtual ~TVersoFileFaultInjector() = default;
  virtual TVersoFileFault Check(const std::string& FileName, TVersoFileOperation Operation,
                                std::int64_t NumBytes) = 0;
};

// Installs the process's injector (nullptr removes it). The injector must
// outlive its installation. Meant for tests only.
void SetFileFaultInjector(TVersoFileFaultInjector* Injector);
TVersoFileFaultInjector* GetFileFaultInjector();

// --- Files --------------------------------------------------------------------

// The shared per-path file object. Used as it stands, it is the in-memory
// file's bookkeeping (size, handle positions, range locks); the two derived
// classes add the content.
class TVersoSharedFile : public TVersoBaseObject {
public:
  // AEngineManager receives the pending operating-system error numbers; it
  // may be nullptr (the errors are then only mapped to engine codes).
  TVersoSharedFile(TVersoEngineManager* AEngineManager, const std::string& AFileName);
  ~TVersoSharedFile() override;

  // Size in bytes; negative code on failure.
  virtual std::int64_t FileSize();
  // Creates (or empties) the file and opens a handle: the new handle
  // number (>= 1) or a negative code.
  virtual std::int32_t CreateNew();
  // Opens a handle: the new handle number (>= 1) or a negative code.
  virtual std::int32_t Open();
  // Closes the handle; an unknown handle is ignored. 0 or a negative code.
  virtual std::int32_t Close(std::int32_t FileHandle);
  virtual std::int32_t Rename(const std::string& NewName);
  virtual std::int32_t Delete();
  // Bytes read (fewer at the end of the file) or a negative code.
  virtual std::int32_t Read(std::int32_t FileHandle, void* Buffer, std::int32_t NumBytes);
  // Bytes written (fewer when the system wrote only part) or a negative
  // code. NumBytes 0 sets the end of the file at the position, returns 0.
  virtual std::int32_t Write(std::int32_t FileHandle, const void* Buffer, std::int32_t NumBytes);
  virtual bool Flush(std::int32_t FileHandle);
  // A system handle of the same file, opened anew, on which another thread
  // may wait for the disk while this file goes on being written and even
  // closes; the caller closes it. InvalidFileHandle where there is none (the
  // caller then flushes through Flush).
  virtual TVersoFileHandle OpenForFlush(std::int32_t FileHandle);
  // From: soFromBeginning, soFromCurrent or soFromEnd. The new position,
  // or a negative code (a target before the start fails and moves
  // nothing).
  virtual std::int64_t Seek(std::int32_t FileHandle, int From, std::int64_t Position);
  // Locks [Offset, Offset + Length - 1] without waiting; false when any
  // byte of it is locked already (also by this process, also by the same
  // caller), when Length is not positive, or when the range would pass the
  // top of the signed 64-bit range.
  virtual bool Lock(LockLength Length, LockOffset Offset);
  // Releases the lock that starts at Offset (disk files: the lock taken
  // with exactly this offset and length); false when there is none.
  virtual bool Unlock(LockLength Length, LockOffset Offset);
  // Releases the first lock, then the second; how many of the two were
  // released (a disk file frees both with one system call where it can).
  virtual int UnlockPair(LockLength Length1, LockOffset Offset1, LockLength Length2,
                         LockOffset Offset2);
  bool Lock(LockOffset Offset, LockLength Length) { return Lock(Length, Offset); }
  bool Unlock(LockOffset Offset, LockLength Length) { return Unlock(Length, Offset); }

  void LockFileSection() { FFileSection.Enter(); }
  void UnlockFileSection() { FFileSection.Leave(); }
  TVersoCriticalSection& FileSection() { return FFileSection; }

  TVersoEngineManager* EngineManager() const { return FEngineManager; }
  const std::string& FileName() const { return FFileName; }
  bool Exclusive() const { return FExclusive; }
  bool ReadOnly() const { return FReadOnly; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Temporary() const { return FTemporary; }
  bool Hidden() const { return FHidden; }
  // The registry sets the mode before the first open or create; later
  // handles share the mode of the first.
  void SetExclusive(bool Value) { FExclusive = Value; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  void SetHidden(bool Value) { FHidden = Value; }

  std::int32_t UseCount() const { return FUseCount; }
  std::int32_t LastHandle() const { return FLastHandle; }
  bool HandleExists(std::int32_t FileHandle);
  virtual bool IsMemoryFile() const { return true; }
  // Copies the file's first Count bytes (at most 512) without a system
  // call where the file offers a mapping of its start; false when it does
  // not, and the caller reads them.
  virtual bool ReadMappedStart(void* /*Buffer*/, std::int32_t /*Count*/) { return false; }
  // Copies Count bytes from Offset without a system call where the file
  // offers a mapping of its whole length; false when it does not or the
  // bytes lie past its end, and the caller reads them.
  virtual bool ReadMapped(std::int64_t /*Offset*/, void* /*Buffer*/, std::int32_t /*Count*/) {
    return false;
  }
  // Called by an owner that re-reads the file's header whenever another
  // process may have changed it, each time it does: bytes are no longer
  // taken to lie inside the file until a look at its size or a write shows
  // them there again, and from then on writes inside them may be copies
  // into a mapping.
  virtual void ForgetMappedSize() {}
  // Starts loading the mapped bytes at Offset, when they are known to lie
  // inside the file; nothing otherwise.
  virtual void PrefetchMapped(std::int64_t /*Offset*/) {}

protected:
  struct THandleEntry {
    std::int32_t Handle;
    std::int64_t Position;
  };
  struct TLockEntry {
    std::int64_t StartOffset;
    std::int64_t EndOffset;  // StartOffset + Length - 1
    std::int64_t Length;
  };

  // Adds a handle entry at position 0 and returns its number.
  std::int32_t AddHandle();
  // nullptr for an unknown handle. Call inside the file section.
  THandleEntry* FindHandle(std::int32_t FileHandle);
  // The negated engine code of the calling thread's last system error,
  // which is also recorded as the pending operating-system error number.
  std::int32_t OSFailure();
  // The negated engine code of the given system error (recorded as above).
  std::int32_t OSFailure(std::int32_t SystemError);
  // The same for operations that answer with a flag: records, then false.
  bool FlagFailure(std::int32_t SystemError);
  bool FlagFailure() { return FlagFailure(GetLastSystemError()); }
  // A refused lock or unlock is no failure of the system: it only sets the
  // thread's last system error, and leaves the pending number alone.
  static bool LockRefused(std::int32_t SystemError);
  // Asks the fault injector, if one is installed.
  TVersoFileFault CheckFault(TVersoFileOperation Operation, std::int64_t NumBytes = 0) const;

  TVersoEngineManager* FEngineManager;
  TVersoCriticalSection FLockSection;
  TVersoCriticalSection FFileSection;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FHidden = false;
  std::string FFileName;
  std::int64_t FFileSize = 0;
  std::vector<TLockEntry> FLocksList;  // ordered by StartOffset, never overlapping
  std::int32_t FUseCount = 0;
  std::vector<THandleEntry> FHandlesList;
  std::int32_t FLastHandle = 0;
};

class TVersoPhysicalFile : public TVersoSharedFile {
public:
  using TVersoSharedFile::TVersoSharedFile;
  ~TVersoPhysicalFile() override;

  // Moves the system file pointer to the end and returns that position.
  std::int64_t FileSize() override;
  // Creates or overwrites the file, unshared, then adds a handle.
  std::int32_t CreateNew() override;
  // The first open reads the read-only attribute (a missing file fails
  // with -11010) and opens the file: read-only when asked or marked; shared
  // unless exclusive. A failed read-write open is tried once more
  // read-only, which then sets ReadOnly (but not MarkedReadOnly). Later
  // opens reuse the system handle.
  std::int32_t Open() override;
  // The last close also closes the system handle.
  std::int32_t Close(std::int32_t FileHandle) override;
  std::int32_t Rename(const std::string& NewName) override;
  std::int32_t Delete() override;
  std::int32_t Read(std::int32_t FileHandle, void* Buffer, std::int32_t NumBytes) override;
  // Where the mapping shows the bytes the file holds at the position, only
  // the span from the first to the last byte that differs goes out (or
  // nothing, when none does); the count returned still covers the bytes
  // the file now holds as asked.
  std::int32_t Write(std::int32_t FileHandle, const void* Buffer, std::int32_t NumBytes) override;
  bool Flush(std::int32_t FileHandle) override;
  TVersoFileHandle OpenForFlush(std::int32_t FileHandle) override;
  std::int64_t Seek(std::int32_t FileHandle, int From, std::int64_t Position) override;
  bool Lock(LockLength Length, LockOffset Offset) override;
  bool Unlock(LockLength Length, LockOffset Offset) override;
  int UnlockPair(LockLength Length1, LockOffset Offset1, LockLength Length2,
                 LockOffset Offset2) override;
  using TVersoSharedFile::Lock;
  using TVersoSharedFile::Unlock;
  bool IsMemoryFile() const override { return false; }
  // From a shared read-only mapping of the first page, made at the first
  // call; only while no fault injector is installed, so that injected
  // faults meet the reads they aim at.
  bool ReadMappedStart(void* Buffer, std::int32_t Count) override;
  // From a shared read-only mapping of the whole file, under the same
  // condition. A read past the size last seen looks at the size again
  // (the file grows through writes, of this process or another); a file
  // cut under the mapping ends the copy and the caller reads instead.
  bool ReadMapped(std::int64_t Offset, void* Buffer, std::int32_t Count) override;
  void ForgetMappedSize() override;
  void PrefetchMapped(std::int64_t Offset) override;

  TVersoFileHandle PhysicalHandle() const { return FPhysicalHandle; }

private:
  std::int32_t OpenPhysical();
  bool MapStart(std::int32_t Count);
  void UnmapStart();
  bool MapWhole(std::int64_t Needed);
  void UnmapWhole();
  void MapOnFirstWrite();
  bool WriteMapped(std::int64_t Position, const void* Buffer, std::int32_t Count);
  bool ChangedSpan(const void* Buffer, std::int32_t Count, std::int32_t& First, std::int32_t& End);
  std::int32_t WriteSpan(const std::uint8_t* Buffer, std::int64_t Position, std::int32_t Size);
  void NoteWrittenEnd();
  TVersoFileHandle OpenSystemHandle(bool ReadOnlyAccess);
  bool ValidHandle(std::int32_t FileHandle);

  TVersoFileHandle FPhysicalHandle = InvalidFileHandle;
  // The file pointer of every handle, kept here: a transfer is one
  // positioned system call instead of a seek and a read or write.
  std::int64_t FPosition = 0;
  bool FOpenedReadOnly = false;  // the system handle allows reading only
  // The first page of the file, mapped shared and read-only: the page
  // cache the writes of every process go through, so it shows each write
  // at once. The data file's header never shrinks away, so a read in it
  // meets no end of the file.
  const std::uint8_t* FStartMapping = nullptr;
  // The whole file mapped the same way (writable when the handle is), with
  // room to grow: FMappedLength bytes of address space, of which the first
  // FMappedSize are known to lie inside the file. A write inside them is a
  // copy into the page cache instead of a system call; a write past them
  // grows the file through the system and widens them.
  std::uint8_t* FWholeMapping = nullptr;
  std::int64_t FMappedLength = 0;
  std::int64_t FMappedSize = 0;
  // Writes go into the mapping only for a file whose owner calls
  // ForgetMappedSize whenever another process may have changed it, and not
  // after a flush until the next such call; one attempt to map per call.
  bool FWritesMapped = false;
  bool FMapTried = false;
};

class TVersoMemoryFile : public TVersoSharedFile {
public:
  using TVersoSharedFile::TVersoSharedFile;

  // Size 0 frees every block; a larger size appends zero-filled blocks up
  // to the next multiple of 65536; a smaller non-zero size keeps the
  // blocks. False when memory runs out or the size passes
  // MemoryFileMaxSize.
  bool ResizeFileBuffer(std::int64_t NewSize);
  std::int64_t FileBufferSize() const { return FFileBufferSize; }

  std::int32_t CreateNew() override;
  std::int32_t Read(std::int32_t FileHandle, void* Buffer, std::int32_t NumBytes) override;
  std::int32_t Write(std::int32_t FileHandle, const void* Buffer, std::int32_t NumBytes) override;

private:
  // Cuts or extends the size to Position; bytes beyond a cut are zeroed so
  // that a later extension reads zeros, as a disk file does.
  std::int32_t SetEndOfFile(std::int64_t Position);
  void CopyFromBlocks(std::int64_t Position, std::uint8_t* Buffer, std::int32_t Count) const;
  void CopyToBlocks(std::int64_t Position, const std::uint8_t* Buffer, std::int32_t Count);
  void ZeroBlocks(std::int64_t From, std::int64_t To);

  std::vector<std::unique_ptr<std::uint8_t[]>> FFileBuffers;
  std::int64_t FFileBufferSize = 0;
};
