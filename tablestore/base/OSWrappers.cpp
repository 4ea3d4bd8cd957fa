// Operating-system wrappers; see OSWrappers.h.
#include "tablestore/base/OSWrappers.h"

#include "tablestore/base/FileLockRegistry.h"

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Win1252.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uloc.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

thread_local std::int32_t lastSystemError = 0;

template <class R>
R Fail(int error, R result) {
  SetLastSystemError(error);
  return result;
}

template <class R>
R FailWithErrno(R result) {
  return Fail(errno, result);
}

// The wrappers never throw: running out of memory on the way (for names,
// lists or registry entries) is reported as ENOMEM like any other failure.
template <class R, class Body>
R Guarded(R failure, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    // Reported to the caller as ENOMEM, like every failure of a wrapper.
    return Fail(ENOMEM, failure);
  }
}

// A directory stream, closed when it goes out of scope.
class OpenFolder {
public:
  explicit OpenFolder(const std::string& osPath) : FDir(opendir(osPath.c_str())) {}
  ~OpenFolder() {
    if (FDir != nullptr) closedir(FDir);
  }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  explicit operator bool() const { return FDir != nullptr; }
  DIR* get() const { return FDir; }

private:
  DIR* FDir;
};

// Splits a Windows-1252 path at its last "/" into folder and name; the
// folder is "." for a bare name and "/" for a name in the root.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

// The system path of an existing file: the exact name when it exists, else
// the entry whose name differs only in case, else the exact name (so that
// the caller's system call reports the error).
std::string ResolveExisting(const std::string& fileName) {
  return ToOsPath(ResolveFileNameCase(fileName));
}

// The Windows-1252 form of a name from the system; false when the name
// holds characters that Windows-1252 cannot represent.
bool FromOsName(const std::string& osName, std::string& name) {
  name = FromOsPath(osName);
  return ToOsPath(name) == osName;
}

// A folder opened or deleted as a file is refused as access denied, the
// code the engine's callers already handle for a name they may not use.
int FileError(int error) { return error == EISDIR ? EACCES : error; }

// The engine expects a write through a handle opened for reading to fail
// as access denied; the system reports a bad descriptor or an invalid
// argument, which the engine would take for a broken handle.
int WriteError(int fd, int error) {
  if (error == EBADF || error == EINVAL) {
    const int mode = fcntl(fd, F_GETFL);
    if (mode >= 0 && (mode & O_ACCMODE) == O_RDONLY) return EACCES;
  }
  return error;
}

void CloseQuietly(int fd) {
  if (fd >= 0) close(fd);
}

// Takes the lock on the share-mode byte that stands for this open. An
// exclusive open of a read-only handle locks through a writable second
// description; when the file cannot be opened for writing it holds a shared
// lock and makes sure that nobody else holds the byte.
int TakeShareLock(int fd, filelocks::HandleInfo& info, bool exclusive) {
  if (!exclusive) return filelocks::OfdLock(fd, F_RDLCK, ShareModeLockByte, 1);
  if (!info.ReadOnly) return filelocks::OfdLock(fd, F_WRLCK, ShareModeLockByte, 1);
  info.ExtraFd = filelocks::ReopenForWriting(fd);
  if (info.ExtraFd >= 0) return filelocks::OfdLock(info.ExtraFd, F_WRLCK, ShareModeLockByte, 1);
  const int error = filelocks::OfdLock(fd, F_RDLCK, ShareModeLockByte, 1);
  if (error != 0) return error;
  return filelocks::OfdByteInUse(fd, ShareModeLockByte) == 0 ? 0 : EAGAIN;
}

// Registers a freshly opened regular file; closes it and fails otherwise.
TVersoFileHandle RegisterOpened(int fd, bool readOnly, bool exclusive) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    CloseQuietly(fd);
    return Fail(error, InvalidFileHandle);
  }
  // A file that nobody may write is one the engine must treat as
  // read-only whoever runs it; the permission check alone would let the
  // super-user change a table that was write-protected on purpose.
  const bool writeProtected = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  if (!S_ISREG(st.st_mode) || (!readOnly && writeProtected)) {
    CloseQuietly(fd);
    return Fail(EACCES, InvalidFileHandle);
  }
  filelocks::HandleInfo info;
  info.Key = {st.st_dev, st.st_ino};
  info.ReadOnly = readOnly;
  if (const int error = TakeShareLock(fd, info, exclusive); error != 0) {
    CloseQuietly(info.ExtraFd);
    CloseQuietly(fd);
    return Fail(error, InvalidFileHandle);
  }
  try {
    filelocks::AddHandle(fd, info);
  } catch (...) {
    // Guarded would report the same ENOMEM but leave both descriptors open.
    CloseQuietly(info.ExtraFd);
    CloseQuietly(fd);
    return Fail(ENOMEM, InvalidFileHandle);
  }
  return fd;
}

// Whether an open of the file exists anywhere (1), not (0), or cannot be
// told (-1).
int FileInUse(const std::string& osPath) {
  const int fd = open(osPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  const int inUse = filelocks::OfdByteInUse(fd, ShareModeLockByte);
  close(fd);
  return inUse;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool ValidLockRange(LockOffset offset, LockLength length) {
  constexpr std::uint64_t maxByte = static_cast<std::uint64_t>(INT64_MAX);
  if (length.Value == 0 || offset.Value > maxByte) return false;
  if (length.Value - 1 > maxByte - offset.Value) return false;
  const std::uint64_t last = offset.Value + (length.Value - 1);
  return !(offset.Value <= ShareModeLockByte && ShareModeLockByte <= last);
}

std::string OsTextToWin1252(const std::string& osText) {
  std::string text;
  return FromOsName(osText, text) ? text : std::string();
}

}  // namespace

// --- Errors -----------------------------------------------------------------

std::int32_t GetLastSystemError() { return lastSystemError; }
std::int32_t GetLastOSErrorCode() { return lastSystemError; }

void SetLastSystemError(std::int32_t Error) {
  lastSystemError = Error;
  errno = Error;
}

std::uint16_t EngineErrorFromOSError(std::int32_t Error) {
  switch (Error) {
    case ENOENT:
    case ENOTDIR:
      return 11010;
    case EMFILE:
    case ENFILE:
      return 11012;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EAGAIN:
    case EROFS:
      return 11013;
    case EBADF:
      return 11014;
    case ENOMEM:
      return 11016;
    case EXDEV:
      return 11025;
    default:
      return 11047;
  }
}

std::uint16_t OSErrorToEngineError() { return EngineErrorFromOSError(GetLastSystemError()); }

std::string SysErrorText(std::int32_t Error) {
  return Guarded(std::string(), [&]() -> std::string {
    char buffer[257] = {};
    const char* text = strerror_r(Error, buffer, sizeof buffer - 1);
    std::string result = OsTextToWin1252(text != nullptr ? text : "");
    if (result.size() > 256) result.resize(256);
    return result;
  });
}

// --- Locales, names, ids -----------------------------------------------------

// Installed means: the id names a locale, and ICU holds data for it or at
// least for its language.
bool IsLocaleInstalled(std::uint32_t LocaleID) {
  char full[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getLocaleForLCID(LocaleID, full, sizeof full - 1, &status);
  if (U_FAILURE(status) || full[0] == 0) return false;
  char base[ULOC_FULLNAME_CAPACITY] = {};
  char language[ULOC_LANG_CAPACITY] = {};
  uloc_getBaseName(full, base, sizeof base - 1, &status);
  uloc_getLanguage(full, language, sizeof language - 1, &status);
  if (U_FAILURE(status) || language[0] == 0 || std::strcmp(base, "root") == 0) return false;
  const std::int32_t count = uloc_countAvailable();
  for (std::int32_t i = 0; i < count; ++i) {
    const char* available = uloc_getAvailable(i);
    if (std::strcmp(available, base) == 0 || std::strcmp(available, language) == 0) return true;
  }
  return false;
}

const std::string& BackslashStr() {
  static const std::string text = "\\";
  return text;
}
const std::string& SlashStr() {
  static const std::string text = "/";
  return text;
}
const std::string& DriveColonStr() {
  static const std::string text = ":";
  return text;
}
const std::string& ExtensionDotStr() {
  static const std::string text = ".";
  return text;
}

std::string GetCurrentDirectoryStr() {
  return Guarded(std::string(), [&]() -> std::string {
    char buffer[PATH_MAX + 1] = {};
    if (getcwd(buffer, sizeof buffer) == nullptr) return FailWithErrno(std::string());
    return OsTextToWin1252(buffer);
  });
}

std::string GetTempDirectoryStr() {
  return Guarded(std::string(), [&]() -> std::string {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = OsTextToWin1252(tmp != nullptr ? tmp : "");
    if (folder.empty()) folder = "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
  });
}

std::string GetComputerNameStr() {
  return Guarded(std::string(), [&]() -> std::string {
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return FailWithErrno(std::string());
    if (std::strlen(buffer) > 15) return Fail(ENAMETOOLONG, std::string());
    return OsTextToWin1252(buffer);
  });
}

std::uint32_t CurrentProcessID() { return static_cast<std::uint32_t>(getpid()); }
std::uint32_t CurrentThreadID() { return static_cast<std::uint32_t>(gettid()); }

// --- File names ----------------------------------------------------------------

int FileIsReadOnlyAnsi(const std::string& FileName) {
  return Guarded(-1, [&]() -> int {
    const std::string os = ResolveExisting(FileName);
    struct stat st {};
    if (stat(os.c_str(), &st) != 0) return Fail(ENOENT, -1);
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return 1;
    return access(os.c_str(), W_OK) == 0 ? 0 : 1;
  });
}

std::int32_t FileAgeDos(const std::string& FileName) {
  return Guarded(-1, [&]() -> std::int32_t {
    const std::string os = ResolveExisting(FileName);
    struct stat st {};
    if (stat(os.c_str(), &st) != 0) return FailWithErrno(-1);
    if (!S_ISREG(st.st_mode)) return -1;
    std::tm local {};
    if (localtime_r(&st.st_mtime, &local) == nullptr) return -1;
    const int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107) return -1;
    const std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) |
                                                          ((local.tm_mon + 1) << 5) | local.tm_mday);
    const std::uint32_t time = static_cast<std::uint32_t>((local.tm_hour << 11) |
                                                          (local.tm_min << 5) | (local.tm_sec / 2));
    return static_cast<std::int32_t>((date << 16) | time);
  });
}

// Judged by the file itself, not by whether its time stamp fits the DOS
// range: a table file dated before 1980 exists all the same.
bool FileExistsAnsi(const std::string& FileName) {
  return Guarded(false, [&]() -> bool {
    const std::string os = ResolveExisting(FileName);
    struct stat st {};
    return stat(os.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  });
}

TVersoFileHandle FileOpenHandle(const std::string& FileName, bool ReadOnly, bool Exclusive,
                                bool /*Temporary*/, bool /*Hidden*/) {
  return Guarded(InvalidFileHandle, [&]() -> TVersoFileHandle {
    const std::string os = ResolveExisting(FileName);
    const int fd = open(os.c_str(), (ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return Fail(FileError(errno), InvalidFileHandle);
    return RegisterOpened(fd, ReadOnly, Exclusive);
  });
}

// An existing file is truncated only after its exclusive lock is held, so a
// file open elsewhere keeps its contents.
TVersoFileHandle FileCreateHandle(const std::string& FileName, bool /*Temporary*/,
                                  bool /*Hidden*/) {
  return Guarded(InvalidFileHandle, [&]() -> TVersoFileHandle {
    const std::string os = ResolveExisting(FileName);
    const int fd = open(os.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(FileError(errno), InvalidFileHandle);
    const TVersoFileHandle handle = RegisterOpened(fd, false, true);
    if (handle == InvalidFileHandle) return handle;
    if (ftruncate(handle, 0) != 0) {
      const int error = errno;
      FileCloseHandle(handle);
      return Fail(error, InvalidFileHandle);
    }
    return handle;
  });
}

bool FileCloseHandle(TVersoFileHandle Handle) {
  filelocks::HandleInfo info;
  if (!filelocks::RemoveHandle(Handle, info)) return Fail(EBADF, false);
  CloseQuietly(info.ExtraFd);
  if (close(Handle) != 0 && errno != EINTR) return FailWithErrno(false);
  return true;
}

bool FileDeleteAnsi(const std::string& FileName) {
  return Guarded(false, [&]() -> bool {
    const std::string os = ResolveExisting(FileName);
    if (FileInUse(os) == 1) return Fail(EACCES, false);
    if (unlink(os.c_str()) != 0) return Fail(FileError(errno), false);
    return true;
  });
}

bool FileRenameAnsi(const std::string& OldName, const std::string& NewName) {
  return Guarded(false, [&]() -> bool {
    const std::string osOld = ResolveExisting(OldName);
    const std::string osNew = ToOsPath(NewName);
    const std::string existingNew = ResolveExisting(NewName);
    struct stat st {};
    const bool caseChangeOnly = lstat(existingNew.c_str(), &st) == 0 && SameFile(existingNew, osOld);
    if (!caseChangeOnly && lstat(existingNew.c_str(), &st) == 0) return Fail(EEXIST, false);
    if (FileInUse(osOld) == 1) return Fail(EACCES, false);
    if (osOld == osNew) return true;
    if (renameat2(AT_FDCWD, osOld.c_str(), AT_FDCWD, osNew.c_str(), RENAME_NOREPLACE) == 0)
      return true;
    if (errno != EINVAL && errno != ENOSYS) return FailWithErrno(false);
    // The file system cannot rename without replacing: the check above has
    // made sure that the new name is free.
    if (rename(osOld.c_str(), osNew.c_str()) != 0) return FailWithErrno(false);
    return true;
  });
}

// --- Handles -------------------------------------------------------------------

bool FileLockRegion(TVersoFileHandle Handle, LockOffset Offset, LockLength Length) {
  return Guarded(false, [&]() -> bool {
    if (!ValidLockRange(Offset, Length)) return Fail(EINVAL, false);
    const int error = filelocks::LockRange(Handle, Offset.Value, Length.Value);
    return error == 0 ? true : Fail(error, false);
  });
}

bool FileUnlockRegion(TVersoFileHandle Handle, LockOffset Offset, LockLength Length) {
  if (!ValidLockRange(Offset, Length)) return Fail(EINVAL, false);
  const int error = filelocks::UnlockRange(Handle, Offset.Value, Length.Value);
  return error == 0 ? true : Fail(error, false);
}

int FileUnlockRegionPair(TVersoFileHandle Handle, LockOffset Offset1, LockLength Length1,
                         LockOffset Offset2, LockLength Length2, std::int32_t& SystemCalls) {
  if (!ValidLockRange(Offset1, Length1) || !ValidLockRange(Offset2, Length2))
    return Fail(EINVAL, 0);
  int released = 0;
  int calls = 0;
  const int error = filelocks::UnlockRangePair(Handle, {Offset1.Value, Length1.Value},
                                               {Offset2.Value, Length2.Value}, ShareModeLockByte,
                                               released, calls);
  SystemCalls += calls;
  return error == 0 ? released : Fail(error, released);
}

std::int64_t FileSeek64(TVersoFileHandle Handle, int Origin, std::int64_t Distance) {
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (Origin < 0 || Origin > 2) return Fail(EINVAL, std::int64_t{-1});
  const off_t position = lseek(Handle, static_cast<off_t>(Distance), whence[Origin]);
  if (position < 0) return FailWithErrno(std::int64_t{-1});
  return position;
}

namespace {

// Repeats Step (a read of the bytes still missing, given how many are
// done) until Count bytes are read or the file ends; -1 on an error.
template <class TStep>
std::int32_t ReadAll(std::int32_t Count, TStep Step) {
  std::int32_t done = 0;
  while (done < Count) {
    const ssize_t got = Step(done);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return FailWithErrno(-1);
    }
    done += static_cast<std::int32_t>(got);
  }
  return done;
}

// Repeats Step (a write of the bytes still to go) until Count bytes are
// written; -1 on an error, a full disk reported as such.
template <class TStep>
std::int32_t WriteAll(TVersoFileHandle Handle, std::int32_t Count, TStep Step) {
  std::int32_t done = 0;
  while (done < Count) {
    const ssize_t put = Step(done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return Fail(WriteError(Handle, errno), -1);
    }
    done += static_cast<std::int32_t>(put);
  }
  return done;
}

bool ValidTransfer(const void* Buffer, std::int32_t Count, std::int64_t Position = 0) {
  return Count >= 0 && Position >= 0 && (Buffer != nullptr || Count == 0);
}

}  // namespace

std::int32_t FileReadBuffer(TVersoFileHandle Handle, void* Buffer, std::int32_t Count) {
  if (!ValidTransfer(Buffer, Count)) return Fail(EINVAL, -1);
  auto* out = static_cast<char*>(Buffer);
  return ReadAll(Count, [&](std::int32_t Done) {
    return read(Handle, out + Done, static_cast<std::size_t>(Count - Done));
  });
}

std::int32_t FileWriteBuffer(TVersoFileHandle Handle, const void* Buffer, std::int32_t Count) {
  if (!ValidTransfer(Buffer, Count)) return Fail(EINVAL, -1);
  const auto* in = static_cast<const char*>(Buffer);
  return WriteAll(Handle, Count, [&](std::int32_t Done) {
    return write(Handle, in + Done, static_cast<std::size_t>(Count - Done));
  });
}

std::int32_t FileReadBufferAt(TVersoFileHandle Handle, void* Buffer, std::int32_t Count,
                              std::int64_t Position) {
  if (!ValidTransfer(Buffer, Count, Position)) return Fail(EINVAL, -1);
  auto* out = static_cast<char*>(Buffer);
  return ReadAll(Count, [&](std::int32_t Done) {
    return pread(Handle, out + Done, static_cast<std::size_t>(Count - Done),
                 static_cast<off_t>(Position + Done));
  });
}

std::int32_t FileWriteBufferAt(TVersoFileHandle Handle, const void* Buffer, std::int32_t Count,
                               std::int64_t Position) {
  if (!ValidTransfer(Buffer, Count, Position)) return Fail(EINVAL, -1);
  const auto* in = static_cast<const char*>(Buffer);
  return WriteAll(Handle, Count, [&](std::int32_t Done) {
    return pwrite(Handle, in + Done, static_cast<std::size_t>(Count - Done),
                  static_cast<off_t>(Position + Done));
  });
}

bool FileTruncateAt(TVersoFileHandle Handle, std::int64_t Position) {
  if (Position < 0) return Fail(EINVAL, false);
  if (ftruncate(Handle, static_cast<off_t>(Position)) != 0)
    return Fail(WriteError(Handle, errno), false);
  return true;
}

bool FileTruncate(TVersoFileHandle Handle) {
  const off_t position = lseek(Handle, 0, SEEK_CUR);
  if (position < 0) return FailWithErrno(false);
  return FileTruncateAt(Handle, position);
}

// The data and what reading it back needs (the size); times of access and
// change are not worth a second disk write.
bool FileFlushBuffers(TVersoFileHandle Handle) {
  if (fdatasync(Handle) != 0) return FailWithErrno(false);
  return true;
}

bool FolderFlushBuffers(const std::string& Folder) {
  return Guarded(false, [&]() -> bool {
    const int fd = open(ResolveExisting(Folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FailWithErrno(false);
    const bool flushed = fsync(fd) == 0;
    const int error = errno;
    close(fd);
    return flushed || Fail(error, false);
  });
}

// --- File lists ----------------------------------------------------------------

namespace {

std::string WithoutExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

void GetFileNamesByMask(std::vector<std::string>& List, const std::string& Mask,
                        bool WithExtension) {
  List.clear();
  Guarded(false, [&]() -> bool {
    std::string folder, pattern;
    SplitPath(Mask, folder, pattern);
    if (pattern.empty()) return false;
    const OpenFolder dir(ResolveExisting(folder));
    if (!dir) {
      SetLastSystemError(errno);
      return false;
    }
    const int dirFd = dirfd(dir.get());
    while (dirent* entry = readdir(dir.get())) {
      std::string name;
      if (entry->d_name[0] == '.' || !FromOsName(entry->d_name, name)) continue;
      if (!MatchesMask(name, pattern)) continue;
      struct stat st {};
      if (fstatat(dirFd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      List.push_back(WithExtension ? name : WithoutExtension(name));
    }
    return true;
  });
}
