// The engine's operating-system files; see OSFiles.h.
#include "tablestore/core/OSFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include "tablestore/core/EngineManager.h"

namespace {

constexpr std::int64_t MaxInt64 = std::numeric_limits<std::int64_t>::max();

std::atomic<TVersoFileFaultInjector*> faultInjector{nullptr};

std::atomic<std::int64_t> readCalls{0}, writeCalls{0}, lockCalls{0}, flushCalls{0},
    bytesWritten{0}, mappedWrites{0};

void Count(std::atomic<std::int64_t>& Counter, std::int64_t Amount = 1) {
  Counter.fetch_add(Amount, std::memory_order_relaxed);
}

// The last byte of a lock range, computed without overflow. False for an
// empty or negative range and for one that would pass the top of the
// signed 64-bit range.
bool LockRangeLast(LockOffset Offset, LockLength Length, std::int64_t& Last) {
  if (Length.Value == 0 || Length.Value > static_cast<std::uint64_t>(MaxInt64)) return false;
  if (Offset.Value > static_cast<std::uint64_t>(MaxInt64)) return false;
  const auto offset = static_cast<std::int64_t>(Offset.Value);
  const auto extra = static_cast<std::int64_t>(Length.Value - 1);
  if (offset > MaxInt64 - extra) return false;
  Last = offset + extra;
  return true;
}

// The position a seek leads to; false on overflow or a bad origin.
bool SeekTarget(int From, std::int64_t Position, std::int64_t Current, std::int64_t Size,
                std::int64_t& Target) {
  std::int64_t base = 0;
  switch (From) {
    case soFromBeginning: base = 0; break;
    case soFromCurrent: base = Current; break;
    case soFromEnd: base = Size; break;
    default: return false;
  }
  if ((Position > 0 && base > MaxInt64 - Position) ||
      (Position < 0 && base < std::numeric_limits<std::int64_t>::min() - Position))
    return false;
  Target = base + Position;
  return Target >= 0;
}

// The count a fault lets through, and whether the call fails outright.
std::int32_t LimitedCount(const TVersoFileFault& Fault, std::int32_t NumBytes) {
  if (Fault.Limit < 0 || Fault.Limit >= NumBytes) return NumBytes;
  return static_cast<std::int32_t>(Fault.Limit);
}

bool FailsOutright(const TVersoFileFault& Fault, std::int32_t NumBytes) {
  if (Fault.Error == 0) return false;
  return Fault.Limit < 0 || LimitedCount(Fault, NumBytes) == 0;
}

}  // namespace

TVersoSystemCallCounts VersoSystemCallCounts() {
  TVersoSystemCallCounts counts;
  counts.Reads = readCalls.load(std::memory_order_relaxed);
  counts.Writes = writeCalls.load(std::memory_order_relaxed);
  counts.Locks = lockCalls.load(std::memory_order_relaxed);
  counts.Flushes = flushCalls.load(std::memory_order_relaxed);
  counts.BytesWritten = bytesWritten.load(std::memory_order_relaxed);
  counts.MappedWrites = mappedWrites.load(std::memory_order_relaxed);
  return counts;
}

std::int32_t VersoFlushFolder(const std::string& Folder) {
  std::int32_t error = 0;
  if (TVersoFileFaultInjector* injector = faultInjector.load())
    error = injector->Check(Folder, TVersoFileOperation::foFlush, 0).Error;
  if (error == 0) {
    Count(flushCalls);
    if (FolderFlushBuffers(Folder)) return 0;
    error = GetLastSystemError();
  }
  SetLastSystemError(error);
  return -static_cast<std::int32_t>(EngineErrorFromOSError(error));
}

void SetFileFaultInjector(TVersoFileFaultInjector* Injector) { faultInjector.store(Injector); }
TVersoFileFaultInjector* GetFileFaultInjector() { return faultInjector.load(); }

// --- TVersoSharedFile ----------------------------------------------------------

TVersoSharedFile::TVersoSharedFile(TVersoEngineManager* AEngineManager,
                                   const std::string& AFileName)
    : FEngineManager(AEngineManager), FFileName(AFileName) {
  FLocksList.reserve(64);
  FHandlesList.reserve(64);
}

TVersoSharedFile::~TVersoSharedFile() = default;

std::int32_t TVersoSharedFile::OSFailure() { return OSFailure(GetLastSystemError()); }

std::int32_t TVersoSharedFile::OSFailure(std::int32_t SystemError) {
  SetLastSystemError(SystemError);
  const std::uint16_t code = FEngineManager != nullptr ? FEngineManager->OSError(SystemError)
                                                       : EngineErrorFromOSError(SystemError);
  return -static_cast<std::int32_t>(code);
}

bool TVersoSharedFile::FlagFailure(std::int32_t SystemError) {
  OSFailure(SystemError);
  return false;
}

bool TVersoSharedFile::LockRefused(std::int32_t SystemError) {
  SetLastSystemError(SystemError);
  return false;
}

TVersoFileFault TVersoSharedFile::CheckFault(TVersoFileOperation Operation,
                                             std::int64_t NumBytes) const {
  TVersoFileFaultInjector* injector = faultInjector.load();
  if (injector == nullptr) return {};
  return injector->Check(FFileName, Operation, NumBytes);
}

std::int32_t TVersoSharedFile::AddHandle() {
  ++FLastHandle;
  FHandlesList.push_back({FLastHandle, 0});
  ++FUseCount;
  return FLastHandle;
}

TVersoSharedFile::THandleEntry* TVersoSharedFile::FindHandle(std::int32_t FileHandle) {
  for (THandleEntry& entry : FHandlesList)
    if (entry.Handle == FileHandle) return &entry;
  return nullptr;
}

bool TVersoSharedFile::HandleExists(std::int32_t FileHandle) {
  TVersoCriticalSectionGuard guard(FFileSection);
  return FindHandle(FileHandle) != nullptr;
}

std::int64_t TVersoSharedFile::FileSize() {
  TVersoCriticalSectionGuard guard(FFileSection);
  return FFileSize;
}

std::int32_t TVersoSharedFile::CreateNew() {
  TVersoCriticalSectionGuard guard(FFileSection);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foCreate);
  if (fault.Error != 0) return OSFailure(fault.Error);
  FFileSize = 0;
  return AddHandle();
}

std::int32_t TVersoSharedFile::Open() {
  TVersoCriticalSectionGuard guard(FFileSection);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foOpen);
  if (fault.Error != 0) return OSFailure(fault.Error);
  return AddHandle();
}

std::int32_t TVersoSharedFile::Close(std::int32_t FileHandle) {
  TVersoCriticalSectionGuard guard(FFileSection);
  CheckFault(TVersoFileOperation::foClose);
  const auto found = std::find_if(FHandlesList.begin(), FHandlesList.end(),
                                  [&](const THandleEntry& e) { return e.Handle == FileHandle; });
  if (found == FHandlesList.end()) return 0;
  FHandlesList.erase(found);
  --FUseCount;
  return 0;
}

std::int32_t TVersoSharedFile::Rename(const std::string& NewName) {
  TVersoCriticalSectionGuard guard(FFileSection);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foRename);
  if (fault.Error != 0) return OSFailure(fault.Error);
  FFileName = NewName;
  return 0;
}

std::int32_t TVersoSharedFile::Delete() {
  TVersoCriticalSectionGuard guard(FFileSection);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foDelete);
  if (fault.Error != 0) return OSFailure(fault.Error);
  return 0;
}

std::int32_t TVersoSharedFile::Read(std::int32_t FileHandle, void* /*Buffer*/,
                                    std::int32_t NumBytes) {
  TVersoCriticalSectionGuard guard(FFileSection);
  if (NumBytes < 0) return OSFailure(EINVAL);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foRead, NumBytes);
  if (FailsOutright(fault, NumBytes)) return OSFailure(fault.Error);
  THandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr || entry->Position >= FFileSize) return 0;
  const std::int64_t count = std::min<std::int64_t>(LimitedCount(fault, NumBytes),
                                                    FFileSize - entry->Position);
  entry->Position += count;
  return static_cast<std::int32_t>(count);
}

std::int32_t TVersoSharedFile::Write(std::int32_t FileHandle, const void* /*Buffer*/,
                                     std::int32_t NumBytes) {
  TVersoCriticalSectionGuard guard(FFileSection);
  if (NumBytes < 0) return OSFailure(EINVAL);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foWrite, NumBytes);
  if (FailsOutright(fault, NumBytes)) return OSFailure(fault.Error);
  THandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr) return OSFailure(EBADF);
  if (NumBytes == 0) {
    FFileSize = entry->Position;
    return 0;
  }
  const std::int32_t count = LimitedCount(fault, NumBytes);
  if (entry->Position > MemoryFileMaxSize - count) return OSFailure(ENOSPC);
  entry->Position += count;
  FFileSize = std::max(FFileSize, entry->Position);
  return count;
}

bool TVersoSharedFile::Flush(std::int32_t /*FileHandle*/) {
  TVersoCriticalSectionGuard guard(FFileSection);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foFlush);
  if (fault.Error != 0) return FlagFailure(fault.Error);
  return true;
}

TVersoFileHandle TVersoSharedFile::OpenForFlush(std::int32_t /*FileHandle*/) { return InvalidFileHandle; }

std::int64_t TVersoSharedFile::Seek(std::int32_t FileHandle, int From, std::int64_t Position) {
  TVersoCriticalSectionGuard guard(FFileSection);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foSeek);
  if (fault.Error != 0) return OSFailure(fault.Error);
  THandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr) return 0;
  std::int64_t target = 0;
  if (!SeekTarget(From, Position, entry->Position, FFileSize, target)) return OSFailure(EINVAL);
  entry->Position = target;
  return target;
}

bool TVersoSharedFile::Lock(LockLength Length, LockOffset Offset) {
  TVersoCriticalSectionGuard guard(FLockSection);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foLock);
  if (fault.Error != 0) return LockRefused(fault.Error);
  std::int64_t last = 0;
  if (!LockRangeLast(Offset, Length, last)) return LockRefused(EINVAL);
  const auto start = static_cast<std::int64_t>(Offset.Value);
  const auto next = std::lower_bound(
      FLocksList.begin(), FLocksList.end(), start,
      [](const TLockEntry& e, std::int64_t value) { return e.StartOffset < value; });
  const bool sameStart = next != FLocksList.end() && next->StartOffset == start;
  const bool overlapsPrevious = next != FLocksList.begin() && std::prev(next)->EndOffset >= start;
  const bool overlapsNext = next != FLocksList.end() && last >= next->StartOffset;
  if (sameStart || overlapsPrevious || overlapsNext) return LockRefused(EAGAIN);
  if (FLocksList.size() == FLocksList.capacity()) FLocksList.reserve(FLocksList.size() + 1024);
  FLocksList.insert(next, {start, last, static_cast<std::int64_t>(Length.Value)});
  return true;
}

bool TVersoSharedFile::Unlock(LockLength /*Length*/, LockOffset Offset) {
  TVersoCriticalSectionGuard guard(FLockSection);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foUnlock);
  if (fault.Error != 0) return LockRefused(fault.Error);
  if (Offset.Value > static_cast<std::uint64_t>(MaxInt64)) return false;
  const auto start = static_cast<std::int64_t>(Offset.Value);
  const auto found = std::lower_bound(
      FLocksList.begin(), FLocksList.end(), start,
      [](const TLockEntry& e, std::int64_t value) { return e.StartOffset < value; });
  if (found == FLocksList.end() || found->StartOffset != start) return false;
  FLocksList.erase(found);
  return true;
}

int TVersoSharedFile::UnlockPair(LockLength Length1, LockOffset Offset1, LockLength Length2,
                                 LockOffset Offset2) {
  if (!Unlock(Length1, Offset1)) return 0;
  return Unlock(Length2, Offset2) ? 2 : 1;
}

// --- TVersoPhysicalFile --------------------------------------------------------

TVersoPhysicalFile::~TVersoPhysicalFile() {
  UnmapStart();
  UnmapWhole();
  if (FPhysicalHandle != InvalidFileHandle) FileCloseHandle(FPhysicalHandle);
}

namespace {

// Another process may cut the file to nothing under the mapping; touching
// the page then raises SIGBUS. The copy below runs with a jump target set,
// so such a fault ends the copy instead of the program and the caller reads
// through the file, where a short file is an ordinary engine error.
//
// The handler runs between two instructions of the copy, so the jump target
// must be in memory before the first touch of the mapping and stay there
// until the last. Nothing in the copy reads the pointer, so the compiler may
// drop a plain store of it or sink it past the copy, and the optimised build
// did: the handler found no target and the cut file ended the program. The
// pointer is volatile (each store happens, in order with the volatile
// accesses to the mapping) and signal fences keep every other access of the
// copy between the two stores.
thread_local sigjmp_buf* volatile mappedCopyJump = nullptr;
struct sigaction previousBusAction {};

void OnBusError(int Signal, siginfo_t* Info, void* Context) {
  if (mappedCopyJump != nullptr) siglongjmp(*mappedCopyJump, 1);
  if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 && previousBusAction.sa_sigaction != nullptr) {
    previousBusAction.sa_sigaction(Signal, Info, Context);
  } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
    previousBusAction.sa_handler(Signal);
  } else {
    signal(SIGBUS, SIG_DFL);
    raise(SIGBUS);
  }
}

void InstallBusErrorGuard() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &previousBusAction) == 0;
  }();
  (void)installed;
}

// Runs Copy with a jump target set for a SIGBUS it raises; false when one
// ended it.
template <class TCopy>
bool GuardedCopy(TCopy&& Copy) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {
    mappedCopyJump = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return false;
  }
  mappedCopyJump = &jump;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  Copy();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  mappedCopyJump = nullptr;
  return true;
}

// Through volatile accesses to the mapping, so the fault (if any) happens
// here and not inside a library routine that cannot be left by a jump:
// single bytes up to an aligned mapped address, then aligned words, then
// the last bytes.
bool CopyFromMapping(void* Buffer, const std::uint8_t* Source, std::size_t Count) {
#if defined(__x86_64__)
  // A string move is this function's own instruction, so a fault in it is
  // left by the jump like one in the volatile loop used elsewhere, and it
  // moves long runs at the speed of a library copy.
  return GuardedCopy([&] {
    void* target = Buffer;
    const void* source = Source;
    std::size_t count = Count;
    asm volatile("rep movsb" : "+D"(target), "+S"(source), "+c"(count) : : "memory");
  });
#else
  return GuardedCopy([&] {
    auto* target = static_cast<std::uint8_t*>(Buffer);
    std::size_t i = 0;
    for (; i < Count && reinterpret_cast<std::uintptr_t>(Source + i) % 8 != 0; ++i)
      target[i] = static_cast<const volatile std::uint8_t*>(Source)[i];
    for (; i + 8 <= Count; i += 8) {
      const std::uint64_t word = *reinterpret_cast<const volatile std::uint64_t*>(Source + i);
      std::memcpy(target + i, &word, 8);
    }
    for (; i < Count; ++i) target[i] = static_cast<const volatile std::uint8_t*>(Source)[i];
  });
#endif
}

bool CopyToMapping(std::uint8_t* Target, const void* Buffer, std::size_t Count) {
#if defined(__x86_64__)
  // As in CopyFromMapping: a string move is this function's own
  // instruction. Stored a word at a time, the copy of an index page's
  // changed span took longer than packing it.
  return GuardedCopy([&] {
    void* target = Target;
    const void* source = Buffer;
    std::size_t count = Count;
    asm volatile("rep movsb" : "+D"(target), "+S"(source), "+c"(count) : : "memory");
  });
#else
  return GuardedCopy([&] {
    const auto* source = static_cast<const std::uint8_t*>(Buffer);
    std::size_t i = 0;
    for (; i < Count && reinterpret_cast<std::uintptr_t>(Target + i) % 8 != 0; ++i)
      static_cast<volatile std::uint8_t*>(Target)[i] = source[i];
    for (; i + 8 <= Count; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, source + i, 8);
      *reinterpret_cast<volatile std::uint64_t*>(Target + i) = word;
    }
    for (; i < Count; ++i) static_cast<volatile std::uint8_t*>(Target)[i] = source[i];
  });
#endif
}

std::uint8_t MappedByte(const std::uint8_t* Mapped) {
  return *static_cast<const volatile std::uint8_t*>(Mapped);
}

// Mapped is 8-byte aligned.
bool MappedWordDiffers(const std::uint8_t* Mapped, const std::uint8_t* Buffer) {
  const std::uint64_t stored = *reinterpret_cast<const volatile std::uint64_t*>(Mapped);
  std::uint64_t wanted;
  std::memcpy(&wanted, Buffer, 8);
  return stored != wanted;
}

#if defined(__x86_64__)
// Whether 64 bytes of the mapping equal those of Buffer: four 16-byte
// compares, this function's own instructions (a fault in them is left by
// the jump). Comparing a word at a time took as long as the copy spared.
bool EqualBlock(const std::uint8_t* Mapped, const std::uint8_t* Buffer) {
  __m128i equal = _mm_set1_epi8(-1);
  for (int i = 0; i < 64; i += 16) {
    const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Mapped + i));
    const __m128i wanted = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Buffer + i));
    equal = _mm_and_si128(equal, _mm_cmpeq_epi8(stored, wanted));
  }
  return _mm_movemask_epi8(equal) == 0xFFFF;
}
#endif

// How many of Count bytes from the start, and how many before the end,
// are equal in whole 64-byte blocks (none where the blocks are not used).
std::size_t EqualBlocksFromStart(const std::uint8_t* Mapped, const std::uint8_t* Buffer,
                                 std::size_t Count) {
  std::size_t i = 0;
#if defined(__x86_64__)
  while (i + 64 <= Count && EqualBlock(Mapped + i, Buffer + i)) i += 64;
#endif
  (void)Mapped;
  (void)Buffer;
  (void)Count;
  return i;
}

std::size_t EqualBlocksBeforeEnd(const std::uint8_t* Mapped, const std::uint8_t* Buffer,
                                 std::size_t First, std::size_t Count) {
  std::size_t end = Count;
#if defined(__x86_64__)
  while (end >= First + 64 && EqualBlock(Mapped + end - 64, Buffer + end - 64)) end -= 64;
#endif
  (void)Mapped;
  (void)Buffer;
  (void)First;
  return Count - end;
}

// The first of Count bytes where Buffer differs from the mapping; Count
// when none does.
std::size_t FirstDifference(const std::uint8_t* Mapped, const std::uint8_t* Buffer,
                            std::size_t Count) {
  std::size_t i = EqualBlocksFromStart(Mapped, Buffer, Count);
  for (; i < Count && reinterpret_cast<std::uintptr_t>(Mapped + i) % 8 != 0; ++i)
    if (MappedByte(Mapped + i) != Buffer[i]) return i;
  while (i + 8 <= Count && !MappedWordDiffers(Mapped + i, Buffer + i)) i += 8;
  for (; i < Count; ++i)
    if (MappedByte(Mapped + i) != Buffer[i]) return i;
  return Count;
}

// One past the last byte before Count where Buffer differs from the
// mapping, searched down to First, a byte known to differ.
std::size_t EndOfDifference(const std::uint8_t* Mapped, const std::uint8_t* Buffer,
                            std::size_t First, std::size_t Count) {
  std::size_t end = Count - EqualBlocksBeforeEnd(Mapped, Buffer, First, Count);
  for (; end > First && reinterpret_cast<std::uintptr_t>(Mapped + end) % 8 != 0; --end)
    if (MappedByte(Mapped + end - 1) != Buffer[end - 1]) return end;
  while (end >= First + 8 && !MappedWordDiffers(Mapped + end - 8, Buffer + end - 8)) end -= 8;
  for (; end > First; --end)
    if (MappedByte(Mapped + end - 1) != Buffer[end - 1]) return end;
  return First;
}

// The span [First, End) of Count bytes where Buffer differs from the
// mapping (First == End when it holds them all already). Read through
// volatile accesses under the jump target, as the copies above; false
// when a cut file ended the look. Only the equal bytes at either end are
// read, and a word past each, so the look costs no more than the copy of
// the bytes it spares.
bool FindChangedSpan(const std::uint8_t* Mapped, const std::uint8_t* Buffer, std::size_t Count,
                     std::size_t& First, std::size_t& End) {
  return GuardedCopy([&] {
    First = FirstDifference(Mapped, Buffer, Count);
    End = First == Count ? Count : EndOfDifference(Mapped, Buffer, First, Count);
  });
}

}  // namespace

bool TVersoPhysicalFile::ReadMappedStart(void* Buffer, std::int32_t Count) {
  TVersoCriticalSectionGuard guard(FFileSection);
  if (faultInjector.load() != nullptr || Count < 0 || Count > 512) return false;
  if (FStartMapping == nullptr && !MapStart(Count)) return false;
  if (CopyFromMapping(Buffer, FStartMapping, static_cast<std::size_t>(Count))) return true;
  UnmapStart();
  return false;
}

// Maps only a file already long enough for the bytes asked for: a mapped
// page past the end of the file would end the program on access.
bool TVersoPhysicalFile::MapStart(std::int32_t Count) {
  if (FPhysicalHandle == InvalidFileHandle) return false;
  struct stat status {};
  if (fstat(FPhysicalHandle, &status) != 0 || status.st_size < Count) return false;
  InstallBusErrorGuard();
  const long page = sysconf(_SC_PAGESIZE);
  void* start = mmap(nullptr, static_cast<std::size_t>(page), PROT_READ, MAP_SHARED,
                     FPhysicalHandle, 0);
  if (start == MAP_FAILED) return false;
  FStartMapping = static_cast<const std::uint8_t*>(start);
  return true;
}

bool TVersoPhysicalFile::ReadMapped(std::int64_t Offset, void* Buffer, std::int32_t Count) {
  TVersoCriticalSectionGuard guard(FFileSection);
  if (faultInjector.load() != nullptr || Count <= 0 || Offset < 0) return false;
  if (Offset + Count > FMappedSize && !MapWhole(Offset + Count)) return false;
  if (CopyFromMapping(Buffer, FWholeMapping + Offset, static_cast<std::size_t>(Count))) return true;
  UnmapWhole();
  return false;
}

// Maps only bytes the file holds; the address space beyond them is kept
// for its growth and touched only once a look at the size shows it inside.
bool TVersoPhysicalFile::MapWhole(std::int64_t Needed) {
  if (FPhysicalHandle == InvalidFileHandle) return false;
  struct stat status {};
  if (fstat(FPhysicalHandle, &status) != 0 || status.st_size < Needed) return false;
  if (FWholeMapping != nullptr && status.st_size <= FMappedLength) {
    FMappedSize = status.st_size;
    return true;
  }
  UnmapWhole();
  InstallBusErrorGuard();
  constexpr std::int64_t growthRoom = 64 << 20;
  const std::int64_t page = sysconf(_SC_PAGESIZE);
  const std::int64_t length = (status.st_size + growthRoom + page - 1) / page * page;
  const int access = FOpenedReadOnly ? PROT_READ : PROT_READ | PROT_WRITE;
  void* start =
      mmap(nullptr, static_cast<std::size_t>(length), access, MAP_SHARED, FPhysicalHandle, 0);
  if (start == MAP_FAILED) return false;
  FWholeMapping = static_cast<std::uint8_t*>(start);
  FMappedLength = length;
  FMappedSize = status.st_size;
  return true;
}

void TVersoPhysicalFile::PrefetchMapped(std::int64_t Offset) {
  TVersoCriticalSectionGuard guard(FFileSection);
  if (Offset >= 0 && Offset < FMappedSize) __builtin_prefetch(FWholeMapping + Offset);
}

void TVersoPhysicalFile::UnmapWhole() {
  if (FWholeMapping == nullptr) return;
  munmap(FWholeMapping, static_cast<std::size_t>(FMappedLength));
  FWholeMapping = nullptr;
  FMappedLength = 0;
  FMappedSize = 0;
}

void TVersoPhysicalFile::ForgetMappedSize() {
  TVersoCriticalSectionGuard guard(FFileSection);
  FMappedSize = 0;
  FWritesMapped = true;
  FMapTried = false;
}

// Only for a file whose owner follows other processes' changes of its
// length (see ForgetMappedSize), only inside the bytes known to lie
// in the file (a write past the end of the file would land in the last
// page and be lost), and only while no fault injector is installed. A
// SIGBUS (the file cut by another process) drops the mapping and the
// caller writes through the system instead.
bool TVersoPhysicalFile::WriteMapped(std::int64_t Position, const void* Buffer,
                                     std::int32_t Count) {
  if (faultInjector.load() != nullptr || !FWritesMapped || FOpenedReadOnly) return false;
  MapOnFirstWrite();
  if (FWholeMapping == nullptr) return false;
  if (Position < 0 || Position + Count > FMappedSize) return false;
  if (CopyToMapping(FWholeMapping + Position, Buffer, static_cast<std::size_t>(Count))) return true;
  UnmapWhole();
  return false;
}

// One attempt per ForgetMappedSize, for a file whose writes may go into
// the mapping.
void TVersoPhysicalFile::MapOnFirstWrite() {
  if (FWholeMapping != nullptr || FMapTried || !FWritesMapped) return;
  FMapTried = true;
  MapWhole(0);
}

// The caller hands whole units and headers of which a write changes a few
// bytes; where the mapping shows what the file holds, only the span from
// the first to the last changed byte needs to go out, in one write as
// before, so that the file ends up the same and no later moment of the
// write can show more of a half-done change than the whole write could.
// Only inside the bytes known to lie in the file and while no fault
// injector is installed (its plans count the writes as asked); false when
// the file's bytes cannot be seen, and then all of them go out.
bool TVersoPhysicalFile::ChangedSpan(const void* Buffer, std::int32_t Count, std::int32_t& First,
                                     std::int32_t& End) {
  if (faultInjector.load() != nullptr) return false;
  MapOnFirstWrite();
  if (FWholeMapping == nullptr || FPosition < 0 || FPosition + Count > FMappedSize) return false;
  std::size_t first = 0;
  std::size_t end = 0;
  if (!FindChangedSpan(FWholeMapping + FPosition, static_cast<const std::uint8_t*>(Buffer),
                       static_cast<std::size_t>(Count), first, end)) {
    UnmapWhole();
    return false;
  }
  First = static_cast<std::int32_t>(first);
  End = static_cast<std::int32_t>(end);
  return true;
}

// A write that got through shows the file at least as long as its end.
void TVersoPhysicalFile::NoteWrittenEnd() {
  if (FWholeMapping != nullptr && FPosition <= FMappedLength)
    FMappedSize = std::max(FMappedSize, FPosition);
}

void TVersoPhysicalFile::UnmapStart() {
  if (FStartMapping == nullptr) return;
  munmap(const_cast<std::uint8_t*>(FStartMapping), static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
  FStartMapping = nullptr;
}

bool TVersoPhysicalFile::ValidHandle(std::int32_t FileHandle) {
  return FindHandle(FileHandle) != nullptr && FPhysicalHandle != InvalidFileHandle;
}

std::int64_t TVersoPhysicalFile::FileSize() {
  TVersoCriticalSectionGuard guard(FFileSection);
  const std::int64_t size = FileSeek64(FPhysicalHandle, soFromEnd, 0);
  if (size < 0) return OSFailure();
  FPosition = size;
  return size;
}

std::int32_t TVersoPhysicalFile::CreateNew() {
  TVersoCriticalSectionGuard guard(FFileSection);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foCreate);
  if (fault.Error != 0) return OSFailure(fault.Error);
  if (FUseCount > 0) return OSFailure(EACCES);
  const TVersoFileHandle handle = FileCreateHandle(FFileName, FTemporary, FHidden);
  if (handle == InvalidFileHandle) return OSFailure();
  FPhysicalHandle = handle;
  FPosition = 0;
  FReadOnly = false;
  FMarkedReadOnly = false;
  FFileSize = 0;
  return AddHandle();
}

// One system open; a fault injected for it counts as the system's refusal.
TVersoFileHandle TVersoPhysicalFile::OpenSystemHandle(bool ReadOnlyAccess) {
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foOpen);
  if (fault.Error != 0) {
    SetLastSystemError(fault.Error);
    return InvalidFileHandle;
  }
  return FileOpenHandle(FFileName, ReadOnlyAccess, FExclusive, FTemporary, FHidden);
}

std::int32_t TVersoPhysicalFile::OpenPhysical() {
  const int readOnlyMark = FileIsReadOnlyAnsi(FFileName);
  if (readOnlyMark < 0) return OSFailure();
  FMarkedReadOnly = readOnlyMark == 1;
  if (FMarkedReadOnly) FReadOnly = true;
  TVersoFileHandle handle = OpenSystemHandle(FReadOnly);
  if (handle == InvalidFileHandle && !FReadOnly) {
    handle = OpenSystemHandle(true);
    if (handle != InvalidFileHandle) FReadOnly = true;
  }
  if (handle == InvalidFileHandle) return OSFailure();
  FPhysicalHandle = handle;
  FPosition = 0;
  FOpenedReadOnly = FReadOnly;
  return 0;
}

std::int32_t TVersoPhysicalFile::Open() {
  TVersoCriticalSectionGuard guard(FFileSection);
  if (FUseCount == 0) {
    const std::int32_t result = OpenPhysical();
    if (result < 0) return result;
  } else {
    FReadOnly = FReadOnly || FOpenedReadOnly;
  }
  return AddHandle();
}

std::int32_t TVersoPhysicalFile::Close(std::int32_t FileHandle) {
  TVersoCriticalSectionGuard guard(FFileSection);
  TVersoSharedFile::Close(FileHandle);
  if (FUseCount > 0 || FPhysicalHandle == InvalidFileHandle) return 0;
  UnmapStart();
  UnmapWhole();
  const TVersoFileHandle handle = FPhysicalHandle;
  FPhysicalHandle = InvalidFileHandle;
  return FileCloseHandle(handle) ? 0 : OSFailure();
}

std::int32_t TVersoPhysicalFile::Rename(const std::string& NewName) {
  TVersoCriticalSectionGuard guard(FFileSection);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foRename);
  if (fault.Error != 0) return OSFailure(fault.Error);
  if (!FileRenameAnsi(FFileName, NewName)) return OSFailure();
  FFileName = NewName;
  return 0;
}

std::int32_t TVersoPhysicalFile::Delete() {
  TVersoCriticalSectionGuard guard(FFileSection);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foDelete);
  if (fault.Error != 0) return OSFailure(fault.Error);
  return FileDeleteAnsi(FFileName) ? 0 : OSFailure();
}

std::int32_t TVersoPhysicalFile::Read(std::int32_t FileHandle, void* Buffer,
                                      std::int32_t NumBytes) {
  TVersoCriticalSectionGuard guard(FFileSection);
  if (NumBytes < 0 || (Buffer == nullptr && NumBytes > 0)) return OSFailure(EINVAL);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foRead, NumBytes);
  if (FailsOutright(fault, NumBytes)) return OSFailure(fault.Error);
  if (!ValidHandle(FileHandle)) return OSFailure(EBADF);
  Count(readCalls);
  const std::int32_t count =
      FileReadBufferAt(FPhysicalHandle, Buffer, LimitedCount(fault, NumBytes), FPosition);
  if (count < 0) return OSFailure();
  FPosition += count;
  return count;
}

std::int32_t TVersoPhysicalFile::Write(std::int32_t FileHandle, const void* Buffer,
                                       std::int32_t NumBytes) {
  TVersoCriticalSectionGuard guard(FFileSection);
  if (NumBytes < 0 || (Buffer == nullptr && NumBytes > 0)) return OSFailure(EINVAL);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foWrite, NumBytes);
  if (FailsOutright(fault, NumBytes)) return OSFailure(fault.Error);
  if (!ValidHandle(FileHandle)) return OSFailure(EBADF);
  if (NumBytes == 0) {
    Count(writeCalls);
    FMappedSize = std::min(FMappedSize, FPosition);
    return FileTruncateAt(FPhysicalHandle, FPosition) ? 0 : OSFailure();
  }
  std::int32_t first = 0;
  std::int32_t end = NumBytes;
  if (ChangedSpan(Buffer, NumBytes, first, end) && first == end) {
    FPosition += NumBytes;
    return NumBytes;
  }
  const std::int32_t written = WriteSpan(static_cast<const std::uint8_t*>(Buffer) + first,
                                         FPosition + first, LimitedCount(fault, end - first));
  if (written < 0) return written;
  // The bytes outside the span were the file's already.
  const std::int32_t held = written == end - first ? NumBytes : first + written;
  FPosition += held;
  NoteWrittenEnd();
  return held;
}

// Count bytes at Position, copied into the mapping where it may take them,
// else through the system; the count written or a negative code.
std::int32_t TVersoPhysicalFile::WriteSpan(const std::uint8_t* Buffer, std::int64_t Position,
                                           std::int32_t Size) {
  if (WriteMapped(Position, Buffer, Size)) {
    Count(mappedWrites);
    Count(bytesWritten, Size);
    return Size;
  }
  Count(writeCalls);
  const std::int32_t written = FileWriteBufferAt(FPhysicalHandle, Buffer, Size, Position);
  if (written < 0) return OSFailure();
  Count(bytesWritten, written);
  return written;
}

bool TVersoPhysicalFile::Flush(std::int32_t FileHandle) {
  TVersoCriticalSectionGuard guard(FFileSection);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foFlush);
  if (fault.Error != 0) return FlagFailure(fault.Error);
  if (!ValidHandle(FileHandle)) return FlagFailure(EBADF);
  Count(flushCalls);
  // Pages written through the mapping come back write-protected from the
  // flush, and the next write to each waits in a page fault that may wait
  // for the file system's journal: a file that is flushed keeps to the
  // system's writes until its header is read again.
  FWritesMapped = false;
  return FileFlushBuffers(FPhysicalHandle) || FlagFailure();
}

// A new open description of the same file rather than a duplicate: the
// byte-range locks belong to the description, and a duplicate closed on
// another thread, or kept open there after this file closed, would hold or
// drop them. None while faults are injected, so that the injected flush
// failure meets the flush it aims at. Like a flush, the hand-over ends the
// writes through the mapping: a mapped page under write-back would make the
// next record wait for the disk after all.
TVersoFileHandle TVersoPhysicalFile::OpenForFlush(std::int32_t FileHandle) {
  TVersoCriticalSectionGuard guard(FFileSection);
  if (faultInjector.load() != nullptr || !ValidHandle(FileHandle)) return InvalidFileHandle;
  FWritesMapped = false;
  const std::string path = "/proc/self/fd/" + std::to_string(FPhysicalHandle);
  const int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return handle < 0 ? InvalidFileHandle : handle;
}

std::int64_t TVersoPhysicalFile::Seek(std::int32_t FileHandle, int From, std::int64_t Position) {
  TVersoCriticalSectionGuard guard(FFileSection);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foSeek);
  if (fault.Error != 0) return OSFailure(fault.Error);
  if (!ValidHandle(FileHandle)) return OSFailure(EBADF);
  std::int64_t position = -1;
  if (From == soFromBeginning)
    position = Position;
  else if (From == soFromCurrent)
    position = FPosition + Position;
  else
    position = FileSeek64(FPhysicalHandle, From, Position);
  if (position < 0) return From == soFromEnd ? OSFailure() : OSFailure(EINVAL);
  FPosition = position;
  return position;
}

bool TVersoPhysicalFile::Lock(LockLength Length, LockOffset Offset) {
  TVersoCriticalSectionGuard guard(FFileSection);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foLock);
  if (fault.Error != 0) return LockRefused(fault.Error);
  std::int64_t last = 0;
  if (!LockRangeLast(Offset, Length, last)) return LockRefused(EINVAL);
  Count(lockCalls);
  return FileLockRegion(FPhysicalHandle, Offset, Length);
}

bool TVersoPhysicalFile::Unlock(LockLength Length, LockOffset Offset) {
  TVersoCriticalSectionGuard guard(FFileSection);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foUnlock);
  if (fault.Error != 0) return LockRefused(fault.Error);
  std::int64_t last = 0;
  if (!LockRangeLast(Offset, Length, last)) return LockRefused(EINVAL);
  Count(lockCalls);
  return FileUnlockRegion(FPhysicalHandle, Offset, Length);
}

// An injected fault hits the unlock it would have hit as two calls: on the
// first nothing is released, on the second only the first range.
int TVersoPhysicalFile::UnlockPair(LockLength Length1, LockOffset Offset1, LockLength Length2,
                                   LockOffset Offset2) {
  TVersoCriticalSectionGuard guard(FFileSection);
  const TVersoFileFault first = CheckFault(TVersoFileOperation::foUnlock);
  std::int64_t last = 0;
  if (first.Error != 0 || !LockRangeLast(Offset1, Length1, last)) {
    LockRefused(first.Error != 0 ? first.Error : EINVAL);
    return 0;
  }
  const TVersoFileFault second = CheckFault(TVersoFileOperation::foUnlock);
  if (second.Error != 0 || !LockRangeLast(Offset2, Length2, last)) {
    Count(lockCalls);
    const bool freed = FileUnlockRegion(FPhysicalHandle, Offset1, Length1);
    LockRefused(second.Error != 0 ? second.Error : EINVAL);
    return freed ? 1 : 0;
  }
  std::int32_t calls = 0;
  const int released =
      FileUnlockRegionPair(FPhysicalHandle, Offset1, Length1, Offset2, Length2, calls);
  Count(lockCalls, calls);
  return released;
}

// --- TVersoMemoryFile ----------------------------------------------------------

bool TVersoMemoryFile::ResizeFileBuffer(std::int64_t NewSize) {
  if (NewSize == 0) {
    FFileBuffers.clear();
    FFileBufferSize = 0;
    return true;
  }
  if (NewSize < 0 || NewSize > MemoryFileMaxSize) {
    SetLastSystemError(ENOMEM);
    return false;
  }
  const std::int64_t blocks = (NewSize + MemoryFileBlockSize - 1) / MemoryFileBlockSize;
  try {
    while (static_cast<std::int64_t>(FFileBuffers.size()) < blocks) {
      FFileBuffers.push_back(std::make_unique<std::uint8_t[]>(MemoryFileBlockSize));
      FFileBufferSize += MemoryFileBlockSize;
    }
  } catch (const std::bad_alloc&) {
    // Reported as ENOMEM through the file layer's error, as every failure there.
    SetLastSystemError(ENOMEM);
    return false;
  }
  return true;
}

void TVersoMemoryFile::CopyFromBlocks(std::int64_t Position, std::uint8_t* Buffer,
                                      std::int32_t Count) const {
  while (Count > 0) {
    const std::int64_t inBlock = Position % MemoryFileBlockSize;
    const auto part =
        static_cast<std::int32_t>(std::min<std::int64_t>(Count, MemoryFileBlockSize - inBlock));
    std::memcpy(Buffer, FFileBuffers[Position / MemoryFileBlockSize].get() + inBlock, part);
    Buffer += part;
    Position += part;
    Count -= part;
  }
}

void TVersoMemoryFile::CopyToBlocks(std::int64_t Position, const std::uint8_t* Buffer,
                                    std::int32_t Count) {
  while (Count > 0) {
    const std::int64_t inBlock = Position % MemoryFileBlockSize;
    const auto part =
        static_cast<std::int32_t>(std::min<std::int64_t>(Count, MemoryFileBlockSize - inBlock));
    std::memcpy(FFileBuffers[Position / MemoryFileBlockSize].get() + inBlock, Buffer, part);
    Buffer += part;
    Position += part;
    Count -= part;
  }
}

void TVersoMemoryFile::ZeroBlocks(std::int64_t From, std::int64_t To) {
  To = std::min(To, FFileBufferSize);
  while (From < To) {
    const std::int64_t inBlock = From % MemoryFileBlockSize;
    const std::int64_t part = std::min(To - From, MemoryFileBlockSize - inBlock);
    std::memset(FFileBuffers[From / MemoryFileBlockSize].get() + inBlock, 0,
                static_cast<std::size_t>(part));
    From += part;
  }
}

std::int32_t TVersoMemoryFile::SetEndOfFile(std::int64_t Position) {
  if (Position < FFileSize) ZeroBlocks(Position, FFileSize);
  if (!ResizeFileBuffer(Position)) return OSFailure(ENOMEM);
  FFileSize = Position;
  return 0;
}

std::int32_t TVersoMemoryFile::CreateNew() {
  TVersoCriticalSectionGuard guard(FFileSection);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foCreate);
  if (fault.Error != 0) return OSFailure(fault.Error);
  ResizeFileBuffer(0);
  FFileSize = 0;
  return AddHandle();
}

std::int32_t TVersoMemoryFile::Read(std::int32_t FileHandle, void* Buffer,
                                    std::int32_t NumBytes) {
  TVersoCriticalSectionGuard guard(FFileSection);
  if (NumBytes < 0 || (Buffer == nullptr && NumBytes > 0)) return OSFailure(EINVAL);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foRead, NumBytes);
  if (FailsOutright(fault, NumBytes)) return OSFailure(fault.Error);
  THandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr || entry->Position >= FFileSize) return 0;
  const std::int64_t start = entry->Position;
  const auto count = static_cast<std::int32_t>(
      std::min<std::int64_t>(LimitedCount(fault, NumBytes), FFileSize - start));
  CopyFromBlocks(start, static_cast<std::uint8_t*>(Buffer), count);
  entry->Position = start + count;
  return count;
}

std::int32_t TVersoMemoryFile::Write(std::int32_t FileHandle, const void* Buffer,
                                     std::int32_t NumBytes) {
  TVersoCriticalSectionGuard guard(FFileSection);
  if (NumBytes < 0 || (Buffer == nullptr && NumBytes > 0)) return OSFailure(EINVAL);
  const TVersoFileFault fault = CheckFault(TVersoFileOperation::foWrite, NumBytes);
  if (FailsOutright(fault, NumBytes)) return OSFailure(fault.Error);
  THandleEntry* entry = FindHandle(FileHandle);
  if (entry == nullptr) return OSFailure(EBADF);
  if (NumBytes == 0) return SetEndOfFile(entry->Position);
  const std::int32_t count = LimitedCount(fault, NumBytes);
  const std::int64_t start = entry->Position;
  if (start > MemoryFileMaxSize - count) return OSFailure(ENOSPC);
  if (start + count > FFileBufferSize && !ResizeFileBuffer(start + count))
    return OSFailure(ENOMEM);
  CopyToBlocks(start, static_cast<const std::uint8_t*>(Buffer), count);
  entry->Position = start + count;
  FFileSize = std::max(FFileSize, entry->Position);
  return count;
}
