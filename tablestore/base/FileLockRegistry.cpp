// Registry of open handles and held byte ranges; see FileLockRegistry.h.
#include "tablestore/base/FileLockRegistry.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <unordered_map>

namespace filelocks {

namespace {

struct HeldRange {
  std::uint64_t Last;
  int Fd;
};

// Held ranges of one file keyed by their first byte. Ranges never overlap,
// so the only candidate for an overlap with [first, last] is the range with
// the greatest start not above `last`.
using RangeMap = std::map<std::uint64_t, HeldRange>;

struct Registry {
  std::mutex Mutex;
  std::unordered_map<int, HandleInfo> Handles;
  std::map<FileKey, RangeMap> Ranges;
};

Registry& TheRegistry();

// A forked child starts like a process of its own: it closes the handles
// it inherited, which would otherwise keep the parent's open descriptions,
// and with them the parent's locks, alive after the parent closed them. The
// registry's mutex is never inherited in a locked state.
void BeforeFork() { TheRegistry().Mutex.lock(); }
void AfterForkInParent() { TheRegistry().Mutex.unlock(); }
void AfterForkInChild() {
  Registry& r = TheRegistry();
  for (const auto& [fd, info] : r.Handles) {
    if (info.ExtraFd >= 0) close(info.ExtraFd);
    close(fd);
  }
  r.Handles.clear();
  r.Ranges.clear();
  r.Mutex.unlock();
}

Registry& TheRegistry() {
  static Registry* registry = [] {
    auto* r = new Registry;  // never destroyed: handles may close during exit
    pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    return r;
  }();
  return *registry;
}

bool Overlaps(const RangeMap& ranges, std::uint64_t first, std::uint64_t last) {
  auto it = ranges.upper_bound(last);
  if (it == ranges.begin()) return false;
  --it;
  return it->second.Last >= first;
}

// The description that carries the handle's range locks, opened on first
// use for a read-only handle.
void ChooseLockFd(int fd, HandleInfo& info) {
  if (info.LockFd >= 0) return;
  if (!info.ReadOnly) {
    info.LockFd = fd;
    return;
  }
  if (info.ExtraFd < 0) info.ExtraFd = ReopenForWriting(fd);
  info.LockFd = info.ExtraFd >= 0 ? info.ExtraFd : fd;
  info.Weak = info.ExtraFd < 0;
}

}  // namespace

int ReopenForWriting(int fd) {
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return open(self, O_RDWR | O_CLOEXEC);
}

int OfdLock(int fd, short type, std::uint64_t first, std::uint64_t length) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(first);
  request.l_len = static_cast<off_t>(length);
  while (fcntl(fd, F_OFD_SETLK, &request) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int OfdByteInUse(int fd, std::uint64_t byte) {
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  request.l_start = static_cast<off_t>(byte);
  request.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &request) != 0) return -1;
  return request.l_type != F_UNLCK ? 1 : 0;
}

void AddHandle(int fd, const HandleInfo& info) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.Mutex);
  r.Handles[fd] = info;
}

bool RemoveHandle(int fd, HandleInfo& info) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.Mutex);
  const auto found = r.Handles.find(fd);
  if (found == r.Handles.end()) return false;
  info = found->second;
  r.Handles.erase(found);
  const auto file = r.Ranges.find(info.Key);
  if (file != r.Ranges.end()) {
    std::erase_if(file->second, [fd](const auto& entry) { return entry.second.Fd == fd; });
    if (file->second.empty()) r.Ranges.erase(file);
  }
  return true;
}

bool IsRegistered(int fd) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.Mutex);
  return r.Handles.count(fd) != 0;
}

// The entry is made before the system is asked, so that running out of
// memory can never leave a system lock the registry does not know.
int LockRange(int fd, std::uint64_t first, std::uint64_t length) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.Mutex);
  const auto found = r.Handles.find(fd);
  if (found == r.Handles.end()) return EBADF;
  HandleInfo& info = found->second;
  const std::uint64_t last = first + (length - 1);
  RangeMap& ranges = r.Ranges[info.Key];
  if (Overlaps(ranges, first, last)) return EAGAIN;
  const auto entry = ranges.emplace(first, HeldRange{last, fd}).first;
  ChooseLockFd(fd, info);
  const int err = OfdLock(info.LockFd, info.Weak ? F_RDLCK : F_WRLCK, first, length);
  if (err != 0) {
    ranges.erase(entry);
    if (ranges.empty()) r.Ranges.erase(info.Key);
  }
  return err;
}

namespace {

// The registry entry of a range the handle holds with exactly this extent.
RangeMap::iterator FindHeld(RangeMap& ranges, int fd, const HeldSpan& span) {
  const auto held = ranges.find(span.First);
  if (held == ranges.end() || held->second.Fd != fd ||
      held->second.Last != span.First + (span.Length - 1))
    return ranges.end();
  return held;
}

// Unlocks one held range with the system and, once it is free, forgets it.
int FreeHeld(const HandleInfo& info, RangeMap& ranges, RangeMap::iterator held) {
  const std::uint64_t first = held->first;
  const int err = OfdLock(info.LockFd, F_UNLCK, first, held->second.Last - first + 1);
  if (err == 0) ranges.erase(held);
  return err;
}

// Whether one unlock from the lower range's start to the upper one's end
// frees exactly these two: they are neighbours in the registry and Keep
// lies outside the span.
bool SpanFreesOnlyThese(RangeMap::iterator A, RangeMap::iterator B, std::uint64_t Keep) {
  const auto lower = A->first < B->first ? A : B;
  const auto upper = lower == A ? B : A;
  if (std::next(lower) != upper) return false;
  return Keep < lower->first || Keep > upper->second.Last;
}

// A registered handle and the held ranges of its file. Error is EBADF for
// an unknown handle, ENOLCK when its file holds no range. Call under the
// registry's mutex.
struct HandleRanges {
  const HandleInfo* Info = nullptr;
  std::map<FileKey, RangeMap>::iterator File;
  int Error = 0;
};

HandleRanges FindHandleRanges(Registry& r, int fd) {
  HandleRanges result;
  const auto found = r.Handles.find(fd);
  if (found == r.Handles.end()) {
    result.Error = EBADF;
    return result;
  }
  result.Info = &found->second;
  result.File = r.Ranges.find(found->second.Key);
  if (result.File == r.Ranges.end()) result.Error = ENOLCK;
  return result;
}

}  // namespace

int UnlockRange(int fd, std::uint64_t first, std::uint64_t length) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.Mutex);
  const HandleRanges handle = FindHandleRanges(r, fd);
  if (handle.Error != 0) return handle.Error;
  RangeMap& ranges = handle.File->second;
  const auto held = FindHeld(ranges, fd, {first, length});
  if (held == ranges.end()) return ENOLCK;
  const int err = FreeHeld(*handle.Info, ranges, held);
  if (ranges.empty()) r.Ranges.erase(handle.File);
  return err;
}

int UnlockRangePair(int fd, HeldSpan A, HeldSpan B, std::uint64_t Keep, int& Released,
                    int& Calls) {
  Released = 0;
  Calls = 0;
  Registry& r = TheRegistry();
  std::lock_guard guard(r.Mutex);
  const HandleRanges handle = FindHandleRanges(r, fd);
  if (handle.Error != 0) return handle.Error;
  const HandleInfo& info = *handle.Info;
  RangeMap& ranges = handle.File->second;
  const auto heldA = FindHeld(ranges, fd, A);
  const auto heldB = FindHeld(ranges, fd, B);
  if (heldA == ranges.end() || heldB == ranges.end() || heldA == heldB) return ENOLCK;
  int err = 0;
  if (SpanFreesOnlyThese(heldA, heldB, Keep)) {
    const std::uint64_t first = std::min(A.First, B.First);
    const std::uint64_t last = std::max(heldA->second.Last, heldB->second.Last);
    ++Calls;
    err = OfdLock(info.LockFd, F_UNLCK, first, last - first + 1);
    if (err != 0) return err;
    ranges.erase(heldA);
    ranges.erase(heldB);
    Released = 2;
  } else {
    for (const auto held : {heldA, heldB}) {
      ++Calls;
      err = FreeHeld(info, ranges, held);
      if (err != 0) break;
      ++Released;
    }
  }
  if (ranges.empty()) r.Ranges.erase(handle.File);
  return err;
}

}  // namespace filelocks
