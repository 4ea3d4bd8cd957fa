// Streams over file descriptors and memory.
#include "platform/rtl/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

namespace {

// Where a seek lands in a stream of `size` bytes; negative targets raise.
std::int64_t SeekTarget(std::int64_t offset, TSeekOrigin origin, std::int64_t position,
                        std::int64_t size) {
  // With a size of 10, offset -4 from soEnd lands on 6. A target beyond the end is accepted; the
  // memory streams fill the gap when something is written there.
  std::int64_t base = origin == soBeginning ? 0 : (origin == soCurrent ? position : size);
  const std::int64_t target = base + offset;
  if (target < 0) throw EStreamError("Stream seek error: position " + std::to_string(target));
  return target;
}

int OpenFlags(unsigned mode) {
  // This test has to come first: the two low bits of fmCreate are zero, so the switch below would
  // take it for fmOpenRead.
  if ((mode & fmCreate) == fmCreate) return O_RDWR | O_CREAT | O_TRUNC;
  // The access mode sits in the two low bits and the share modes start at 0x0010, so the mask
  // drops them: 0x0022 gives 2, fmOpenReadWrite.
  switch (mode & 3) {
    case fmOpenWrite: return O_WRONLY;
    case fmOpenReadWrite: return O_RDWR;
    default: return O_RDONLY;
  }
}

}  // namespace

// ---- TStream ------------------------------------------------------------

std::int64_t TStream::Size() {
  // The size is found by seeking to the end, so the old position is noted first and restored
  // afterwards. This needs a seekable stream; the memory streams override it with their
  // container's size.
  const std::int64_t position = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  // A count of zero or less does nothing and leaves the buffer alone. On a short read the bytes
  // that did arrive have already been consumed when the exception is raised.
  if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  // Zero stands for the whole source, which must then be seekable. An empty source leaves count at
  // 0, and the loop does not run.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr std::int64_t BufferSize = 64 * 1024;
  // Small copies get a buffer of their own size, larger ones 64 KiB: 150000 bytes travel as 65536,
  // 65536 and 18928.
  std::vector<char> buffer(static_cast<std::size_t>(std::min(std::max<std::int64_t>(count, 1), BufferSize)));
  std::int64_t left = count;
  while (left > 0) {
    const std::int64_t n = std::min(left, static_cast<std::int64_t>(buffer.size()));
    // A source that ends before count bytes raises here; the chunks copied so far stay in this
    // stream.
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

std::string TStream::ReadRest() {
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    // Reading on until nothing more comes avoids asking for the size, so this also works on a
    // descriptor that cannot seek, such as a pipe.
    const std::int64_t n = Read(buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// ---- THandleStream --------------------------------------------------------

std::int64_t THandleStream::Read(void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    // One read call may deliver less than asked for, on a pipe for instance, so the loop goes on
    // behind the bytes already stored. A signal that interrupts the call before any data arrives
    // only causes a retry.
    const ssize_t n = ::read(FHandle, static_cast<char*>(buffer) + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t THandleStream::Write(const void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    // As in Read, a partial write continues with the remaining bytes. Stopping early shows only in
    // the returned count, which WriteBuffer turns into an exception.
    const ssize_t n = ::write(FHandle, static_cast<const char*>(buffer) + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t THandleStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : (origin == soCurrent ? SEEK_CUR : SEEK_END);
  const off_t at = ::lseek(FHandle, static_cast<off_t>(offset), whence);
  if (at < 0) throw EStreamError("Stream seek error: " + SysErrorMessage(errno));
  return at;
}

void THandleStream::SetSize(std::int64_t newSize) {
  // A negative size never reaches ftruncate, so errno would hold a stale value; the message uses
  // EINVAL in that case.
  if (newSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0)
    throw EStreamError("Stream size error: " + SysErrorMessage(newSize < 0 ? EINVAL : errno));
  // ftruncate leaves the file offset where it was. Without this step, a write after shrinking
  // would start beyond the new end and leave a hole.
  if (Position() > newSize) Seek(0, soEnd);
}

// ---- TFileStream ----------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, unsigned mode)
    : TFileStream(fileName, mode, 0666) {}

TFileStream::TFileStream(const std::string& fileName, unsigned mode, unsigned rights)
    : THandleStream(-1), FFileName(fileName) {
  const bool create = (mode & fmCreate) == fmCreate;
  // Only the open call uses the resolved name; the error messages quote the name as the caller
  // gave it.
  const std::string osName = ToOsPath(ResolveFileNameCase(fileName));
  int error = 0;
  do {
    FHandle = ::open(osName.c_str(), OpenFlags(mode) | O_CLOEXEC, static_cast<mode_t>(rights));
  } while (FHandle < 0 && errno == EINTR);
  // errno is saved at once, because later library calls may overwrite it before the message is
  // built.
  if (FHandle < 0) error = errno;
  struct stat st{};
  // Opening a directory for reading succeeds on POSIX systems, so it is detected here and reported
  // as EISDIR. The descriptor must be closed by hand, since the destructor does not run for a
  // constructor that throws.
  if (FHandle >= 0 && ::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    error = EISDIR;
  }
  if (FHandle >= 0) return;
  const std::string reason = SysErrorMessage(error);
  if (create) throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
  throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

void TFileStream::Flush() {
  if (::fsync(FHandle) != 0) throw EWriteError("Stream write error: " + SysErrorMessage(errno));
}

// ---- TMemoryStream --------------------------------------------------------

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  const std::int64_t available = Size() - FPosition;
  // After a seek beyond the end, available is negative; the lower bound of 0 turns that, and a
  // negative count, into an empty read that leaves the position alone.
  const std::int64_t n = std::max<std::int64_t>(0, std::min(count, available));
  if (n > 0) std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const std::int64_t end = FPosition + count;
  if (end > Size()) {
    // Grow by at least a quarter so that appending stays linear.
    if (static_cast<std::size_t>(end) > FData.capacity())
      FData.reserve(std::max(static_cast<std::size_t>(end), FData.capacity() + FData.capacity() / 4));
    // resize fills any gap before the position with zeros: with size 4 and position 10, writing 2
    // bytes gives size 12 and zeros in bytes 4 to 9.
    FData.resize(static_cast<std::size_t>(end));
  }
  std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
  FPosition = end;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  FPosition = SeekTarget(offset, origin, FPosition, Size());
  return FPosition;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
  if (newSize < 0) throw EStreamError("Stream size error: negative size");
  FData.resize(static_cast<std::size_t>(newSize));
  // Growing appends zero bytes and keeps the position; shrinking pulls it back to the new end if
  // it lay beyond.
  FPosition = std::min(FPosition, newSize);
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const std::int64_t size = stream.Size();
  SetSize(size);
  // SetSize only lowers a position that is too high, so it is reset here for reading to begin at
  // the first loaded byte.
  FPosition = 0;
  stream.ReadBuffer(FData.data(), size);
}

void TMemoryStream::SaveToStream(TStream& stream) const {
  // The whole content is written whatever FPosition is, starting at the target's current position.
  stream.WriteBuffer(FData.data(), static_cast<std::int64_t>(FData.size()));
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
  TFileStream stream(fileName, fmCreate);
  SaveToStream(stream);
}

// ---- TStringStream --------------------------------------------------------

std::int64_t TStringStream::Read(void* buffer, std::int64_t count) {
  const std::int64_t available = Size() - FPosition;
  const std::int64_t n = std::max<std::int64_t>(0, std::min(count, available));
  if (n > 0) std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

std::int64_t TStringStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const std::int64_t end = FPosition + count;
  // Growth is left to std::string, which fills a gap before the position with zero bytes.
  if (end > Size()) FData.resize(static_cast<std::size_t>(end));
  std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
  FPosition = end;
  return count;
}

std::int64_t TStringStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  FPosition = SeekTarget(offset, origin, FPosition, Size());
  return FPosition;
}

void TStringStream::SetSize(std::int64_t newSize) {
  if (newSize < 0) throw EStreamError("Stream size error: negative size");
  FData.resize(static_cast<std::size_t>(newSize));
  FPosition = std::min(FPosition, newSize);
}
