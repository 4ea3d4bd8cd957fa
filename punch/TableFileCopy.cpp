/*
 * Copies a table's data, index and BLOB files in two phases, so that the names in the folder tell
 * how far a copy came. CopyTableFiles first has each file written and synced under a marked name,
 * then renames them, and removes both sets of names when either phase fails. FinishCutCopies reads
 * the marked names left in a folder and either repeats the rename phase or deletes those files.
 * Results travel as std::error_code. Creating, reading, writing, flushing, renaming and deleting
 * ask the injector first, while opening a source does not.
 */
#include "punch/TableFileCopy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "platform/rtl/DiagnosticLog.h"
#include "tablestore/base/OSWrappers.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/core/OSFiles.h"

namespace {

// A copy's files carry this after the name until all of them are written.
const char* const kUnfinishedMark = "~";
constexpr std::size_t kBlockSize = 65536;

// The injector's decision for an operation without a byte count; 0 to go on.
int Refusal(const std::string& Name, TVersoFileOperation Operation) {
  TVersoFileFaultInjector* injector = GetFileFaultInjector();
  return injector ? injector->Check(Name, Operation, 0).Error : 0;
}

// At most Bytes bytes as the injector allows; -1 with errno set for a
// refused call.
ssize_t Transfer(TVersoFileOperation Operation, int Handle, const std::string& Name, char* Buffer,
                 std::size_t Bytes) {
  if (TVersoFileFaultInjector* injector = GetFileFaultInjector()) {
    const TVersoFileFault fault = injector->Check(Name, Operation, static_cast<std::int64_t>(Bytes));
    const bool cut = fault.Limit >= 0 && static_cast<std::size_t>(fault.Limit) < Bytes;
    // With 65536 bytes asked, a Limit of 1000 and an Error set, cut is true: 1000 bytes are really
    // transferred and the error is not reported by this call. Only a Limit of 0, or one that cuts
    // nothing, fails at once.
    if (fault.Error != 0 && (!cut || fault.Limit == 0)) {
      errno = fault.Error;
      return -1;
    }
    if (cut) Bytes = static_cast<std::size_t>(fault.Limit);
  }
  return Operation == TVersoFileOperation::foRead ? ::read(Handle, Buffer, Bytes) : ::write(Handle, Buffer, Bytes);
}

// A write the system refused with another reason (a short copy may come
// back as an input/output error) while the drive has no room for what is
// left is a full drive: that is what the operator can mend.
std::error_code WriteFailure(int Error, const std::string& Folder, std::size_t Left) {
  std::error_code ignored;
  const std::filesystem::space_info space = std::filesystem::space(Folder, ignored);
  // With 40000 bytes left to write and 8192 available, EIO becomes ENOSPC. When the free space
  // cannot be read, the original error stands.
  if (Error != ENOSPC && !ignored && space.available < Left) Error = ENOSPC;
  return {Error, std::generic_category()};
}

// Advances by what each call took, since a write may accept fewer bytes than asked; an interrupted
// call is repeated with the same range.
std::error_code WriteAll(int Handle, const std::string& Name, char* Bytes, std::size_t Count) {
  while (Count > 0) {
    const ssize_t written = Transfer(TVersoFileOperation::foWrite, Handle, Name, Bytes, Count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write that returns zero sets no errno, and repeating it might never end, so it counts as
      // a full drive.
      const int error = written == 0 ? ENOSPC : errno;
      return WriteFailure(error, std::filesystem::path(Name).parent_path().string(), Count);
    }
    Bytes += written;
    Count -= static_cast<std::size_t>(written);
  }
  return {};
}

std::error_code SystemError(int Error) { return {Error, std::generic_category()}; }

std::error_code CopyContents(int Source, const std::string& From, int Target, const std::string& To) {
  std::vector<char> block(kBlockSize);
  for (;;) {
    const ssize_t got = Transfer(TVersoFileOperation::foRead, Source, From, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SystemError(errno);
    if (got == 0) return {};
    if (const std::error_code error = WriteAll(Target, To, block.data(), static_cast<std::size_t>(got))) return error;
  }
}

// The file copied and forced to the disk.
std::error_code CopyFile(const std::string& From, const std::string& To) {
  const int source = ::open(From.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return SystemError(errno);
  // Asked before the open, so that a refused creation neither leaves a new file nor truncates an
  // old one.
  if (const int refused = Refusal(To, TVersoFileOperation::foCreate)) {
    ::close(source);
    return SystemError(refused);
  }
  const int target = ::open(To.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (target < 0) {
    // Closing the source may change errno, so the reason for the failed open is kept first.
    const int error = errno;
    ::close(source);
    return SystemError(error);
  }
  std::error_code error = CopyContents(source, From, target, To);
  if (!error) {
    const int refused = Refusal(To, TVersoFileOperation::foFlush);
    // A refusal skips fsync, and errno is read only when fsync itself has failed.
    if (refused != 0 || ::fsync(target) != 0) error = WriteFailure(refused ? refused : errno, std::filesystem::path(To).parent_path().string(), 0);
  }
  ::close(target);
  ::close(source);
  return error;
}

std::error_code FlushFolder(const std::string& Folder) {
  if (const int refused = Refusal(Folder, TVersoFileOperation::foFlush)) return SystemError(refused);
  // An errno of 0 would make an error_code that means success, so EIO takes its place.
  return FolderFlushBuffers(Folder) ? std::error_code{} : SystemError(errno ? errno : EIO);
}

std::error_code Rename(const std::string& From, const std::string& To) {
  if (const int refused = Refusal(From, TVersoFileOperation::foRename)) return SystemError(refused);
  std::error_code error;
  std::filesystem::rename(From, To, error);
  return error;
}

std::string UnfinishedName(const std::string& Base, const std::string& Extension) {
  // The mark goes before the extension: base Lauf and extension .x give Lauf~.x, whose stem ends
  // in the mark, as FinishCutCopies expects.
  return Base + kUnfinishedMark + Extension;
}

std::string FolderOf(const std::string& Base) { return std::filesystem::path(Base).parent_path().string(); }

// Every file under its unfinished name, whole and on the disk; the names
// written so far, also when one failed.
std::error_code WriteUnfinished(const std::string& FromBase, const std::string& ToBase,
                                std::vector<std::string>& Written) {
  for (const std::string& extension : TableFileExtensions()) {
    std::error_code ignored;
    if (!std::filesystem::exists(FromBase + extension, ignored)) continue;
    // Listed before the copying starts, so that a file that fails halfway is removed by the caller
    // too.
    Written.push_back(UnfinishedName(ToBase, extension));
    if (const std::error_code error = CopyFile(FromBase + extension, Written.back())) return error;
  }
  // Forces the marked names themselves to the disk before the first rename can happen.
  return FlushFolder(FolderOf(ToBase));
}

// The unfinished files take their names, the data file first: once it has
// its name, every unfinished file of the copy is whole (see
// FinishCutCopies).
std::error_code TakeNames(const std::string& Base) {
  for (const std::string& extension : TableFileExtensions()) {
    std::error_code ignored;
    const std::string unfinished = UnfinishedName(Base, extension);
    // A file the table never had and one already renamed before a cut look the same here, and both
    // are passed over. This is what lets the loop run again on a half-renamed copy.
    if (!std::filesystem::is_regular_file(unfinished, ignored)) continue;
    if (const std::error_code error = Rename(unfinished, Base + extension)) return error;
  }
  return FlushFolder(FolderOf(Base));
}

}  // namespace

std::vector<std::string> TableFileExtensions() {
  const TVersoEngineManager& engine = GetVersoEngineManager();
  // The order is part of the contract: TakeNames renames in it and needs the data file first.
  return {engine.DataExtension(), engine.IndexExtension, engine.BlobExtension};
}

bool AnyTableFile(const std::string& Base) {
  std::error_code ignored;
  for (const std::string& extension : TableFileExtensions())
    if (std::filesystem::exists(Base + extension, ignored)) return true;
  return false;
}

bool RemoveTableFiles(const std::vector<std::string>& Files) {
  bool removed = true;
  for (const std::string& file : Files) {
    std::error_code error;
    // A missing file is no failure, so callers may pass names that were never written.
    if (!std::filesystem::is_regular_file(file, error)) continue;
    if (const int refused = Refusal(file, TVersoFileOperation::foDelete))
      error = SystemError(refused);
    else
      std::filesystem::remove(file, error);
    if (!error) continue;
    removed = false;
    LogWarning("RemoveTableFiles", "Nicht entfernt: " + file + ": " + error.message());
  }
  return removed;
}

std::error_code WriteSyncedFile(const std::string& Path, const std::string& Text) {
  if (const int refused = Refusal(Path, TVersoFileOperation::foCreate)) return SystemError(refused);
  const int handle = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (handle < 0) return SystemError(errno);
  // WriteAll takes a writable buffer because Transfer shares its parameter with reads, hence the
  // copy of Text.
  std::string bytes = Text;
  std::error_code error = WriteAll(handle, Path, bytes.data(), bytes.size());
  if (!error) {
    const int refused = Refusal(Path, TVersoFileOperation::foFlush);
    if (refused != 0 || ::fsync(handle) != 0) error = SystemError(refused != 0 ? refused : errno);
  }
  ::close(handle);
  return error ? error : FlushFolder(FolderOf(Path));
}

std::error_code CopyTableFiles(const std::string& FromBase, const std::string& ToBase) {
  std::vector<std::string> written;
  std::error_code error = WriteUnfinished(FromBase, ToBase, written);
  if (!error) error = TakeNames(ToBase);
  if (!error) return {};
  // A failure during the renames leaves some files under final names and others still marked, so
  // both sets go. ToBase must therefore be a name with no table of its own, since whatever carries
  // it is removed as well.
  for (const std::string& extension : TableFileExtensions()) written.push_back(ToBase + extension);
  RemoveTableFiles(written);
  return error;
}

void FinishCutCopies(const std::string& Folder, const std::string& TableName) {
  std::map<std::string, std::vector<std::string>> unfinished;
  std::error_code error;
  // Names are gathered before anything is renamed or removed, so this function does not change the
  // folder under its own iterator. A folder that cannot be opened yields no entries and is logged
  // below.
  for (const auto& entry : std::filesystem::directory_iterator(Folder, error)) {
    const std::filesystem::path& path = entry.path();
    const std::string stem = path.stem().string();
    std::error_code ignored;
    if (!entry.is_regular_file(ignored) || !stem.starts_with(TableName) || !stem.ends_with(kUnfinishedMark)) continue;
    // Lauf2~ becomes Lauf2; the 1 is the length of kUnfinishedMark and must change with it. Files
    // of one copy share this key and are settled together.
    unfinished[stem.substr(0, stem.size() - 1)].push_back(path.string());
  }
  if (error) LogWarning("FinishCutCopies", "Ordner nicht gelesen: " + Folder + ": " + error.message());
  for (const auto& [name, files] : unfinished) {
    const std::string base = (std::filesystem::path(Folder) / name).string();
    // One final name shows that renaming had begun, which CopyTableFiles does only after all files
    // are synced. With the data file renamed and the index still marked, TakeNames passes over the
    // first and renames the second. Without a final name the marked files may be incomplete, so
    // they are removed.
    if (!AnyTableFile(base)) {
      LogWarning("FinishCutCopies", "Unvollstaendige Kopie entfernt: " + base);
      RemoveTableFiles(files);
    } else if (const std::error_code cut = TakeNames(base)) {
      LogWarning("FinishCutCopies", "Kopie nicht vollendet: " + base + ": " + cut.message());
    } else {
      LogWarning("FinishCutCopies", "Kopie vollendet: " + base);
    }
  }
}
