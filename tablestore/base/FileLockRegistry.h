// The process's registry of open file handles and of the byte ranges they
// hold locked, used by the operating-system wrappers (OSWrappers.h).
//
// Byte-range locks are open-file-description locks: they belong to one open
// of a file, conflict with the locks of every other open (in this process
// or another) and survive the closing of unrelated descriptors. Two things
// the engine's lock protocol relies on they do not give by themselves: a
// handle may not lock a range that overlaps one it holds, and a range is
// unlocked only with exactly the offset and length it was locked with. The
// registry keeps the held ranges of every file (by device and inode) and
// checks them before the system is asked.
//
// A handle opened read-only cannot hold an exclusive lock through its own
// description, so its locks go through a second, writable description of
// the same file. Where the file cannot be opened for writing at all, such a
// handle falls back to shared locks: they still conflict with every
// exclusive lock, and the registry still keeps two handles of this process
// apart, but two read-only handles of different processes then do not
// exclude each other.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace filelocks {

struct FileKey {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator<(const FileKey& o) const {
    return Device != o.Device ? Device < o.Device : Inode < o.Inode;
  }
  bool operator==(const FileKey& o) const = default;
};

// What the registry knows of one open handle.
struct HandleInfo {
  FileKey Key;
  bool ReadOnly = false;
  // A second, writable description owned by the handle (or -1); closed with
  // the handle.
  int ExtraFd = -1;
  // The description that carries the handle's range locks, -1 until the
  // first lock; Weak when it can only hold shared locks.
  int LockFd = -1;
  bool Weak = false;
};

// A second description of the open file, for reading and writing, or -1.
int ReopenForWriting(int fd);

// Takes an open-file-description lock of `type` (F_RDLCK, F_WRLCK or
// F_UNLCK) on `length` bytes from `first`, without waiting. Returns 0 or
// the errno value.
int OfdLock(int fd, short type, std::uint64_t first, std::uint64_t length);

// Whether any open description of the file (of any process) holds a lock
// that conflicts with an exclusive lock on the byte; -1 on failure.
int OfdByteInUse(int fd, std::uint64_t byte);

void AddHandle(int fd, const HandleInfo& info);
// Forgets the handle and every range it holds; false when it is unknown.
bool RemoveHandle(int fd, HandleInfo& info);
bool IsRegistered(int fd);

// Lock and unlock [first, first + length - 1] for a registered handle.
// Return 0 or an errno value: EBADF for an unknown handle, EAGAIN when the
// range overlaps one held in this process, ENOLCK when an unlock names no
// held range, or the system's error.
int LockRange(int fd, std::uint64_t first, std::uint64_t length);
int UnlockRange(int fd, std::uint64_t first, std::uint64_t length);

// A range the handle holds, as locked.
struct HeldSpan {
  std::uint64_t First = 0;
  std::uint64_t Length = 0;
};

// Unlocks A, then B, both held by the handle. When no other range held in
// this process lies between them, and Keep (a byte locked outside the
// registry) is not between them either, one system call frees the whole
// span from the lower to the upper one: the handle's description holds
// nothing else there, and an unlock never touches another description's
// locks. Released is how many of the two were freed (A counts first),
// Calls how many system calls were made; returns 0 or an errno value as
// UnlockRange.
int UnlockRangePair(int fd, HeldSpan A, HeldSpan B, std::uint64_t Keep, int& Released,
                    int& Calls);

}  // namespace filelocks
