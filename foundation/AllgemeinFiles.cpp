// Folder and file chores. Paths reach the OS through ToOsPath; whether a path
// is on a network drive comes from the kernel's mount table.
#include "foundation/AllgemeinFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "foundation/GWML.h"
#include "foundation/StreamReader.h"
#include "foundation/SystemReason.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

// Both a missing base path and a failed creation give the empty text, so a caller must test for it
// before appending a file name.
std::string GetUserAppDataVerz() {
  const std::string verz = GetAppDataDir();
  if (verz.empty() || !ForceDirectories(verz)) return "";
  return IncludeTrailingPathDelimiter(verz);
}

namespace {

// Compares the whole type name exactly, so a FUSE file system counts only under a listed subtype;
// plain "fuse" gives false.
bool IsNetworkFileSystem(const std::string& AType) {
  static const char* const kTypes[] = {
      "nfs",   "nfs4",      "cifs",         "smb3",        "smbfs",        "ncpfs",
      "afs",   "coda",      "9p",           "ceph",        "glusterfs",    "lustre",
      "davfs", "sshfs",     "fuse.sshfs",   "fuse.davfs2", "fuse.rclone",  "fuse.s3fs",
      "fuse.glusterfs",     "fuse.smbnetfs", "fuse.curlftpfs", "fuse.cephfs"};
  for (const char* type : kTypes)
    if (AType == type) return true;
  return false;
}

// Mount tables write blanks and the like as backslash and three octal digits.
std::string UnescapeMountField(const std::string& AField) {
  std::string out;
  for (std::size_t i = 0; i < AField.size(); ++i) {
    // Three characters must still follow the backslash; a shorter or non-octal sequence is kept as
    // it stands.
    if (AField[i] == '\\' && i + 3 < AField.size()) {
      const std::string digits = AField.substr(i + 1, 3);
      if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(),
                                            [](char c) { return c >= '0' && c <= '7'; })) {
        // In "/mnt/My\040Disk" the digits 040 are octal for 32, the blank, which gives "/mnt/My
        // Disk". The digits are then skipped by hand and the backslash by the loop's own step.
        out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.push_back(AField[i]);
  }
  return out;
}

// The character after the mount point must be a separator, or "/media/usb2" would count as lying
// under "/media/usb". The root needs its own case because its name already ends with that
// separator.
bool PathIsUnder(const std::string& APath, const std::string& AMountPoint) {
  if (AMountPoint == "/") return !APath.empty() && APath.front() == '/';
  return APath == AMountPoint ||
         (APath.size() > AMountPoint.size() && APath.compare(0, AMountPoint.size(), AMountPoint) == 0 &&
          APath[AMountPoint.size()] == '/');
}

// The existing part of the path with links resolved, as an OS path.
std::string ResolvedOsPath(const std::string& APath) {
  // A link may lead into a network share, so it has to be followed before the mount lookup.
  // realpath fails on a missing path, hence the nearest existing folder is taken first.
  const std::string existing = GetExistingVerz(ExpandFileName(APath));
  const std::string os = ToOsPath(existing.empty() ? "/" : existing);
  // With a null buffer realpath allocates the result, which must be released with free. On failure
  // the unresolved path still serves for the lookup.
  char* resolved = ::realpath(os.c_str(), nullptr);
  if (!resolved) return os;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

}  // namespace

// Reads until the stream ends and does not ask for a size first, because files under /proc
// commonly report a size of 0.
std::string ReadWholeFile(const char* AOsPath) {
  std::ifstream in(AOsPath, std::ios::binary);
  if (!in) return "";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The longest mount point containing the path decides. With "/" as ext4 and "/home/x" as nfs,
// "/home/x/data" matches the root first, then the longer nfs entry, and the answer is true;
// "/home/y" stays with ext4 and gives false.
bool IsNetworkDriveIn(const std::string& APath, const std::string& AMountTable) {
  const std::string path = ExcludeTrailingPathDelimiter(APath).empty() ? "/" : APath;
  std::istringstream lines(AMountTable);
  std::string line, bestMount, bestType;
  bool found = false;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, mountPoint, type;
    if (!(fields >> device >> mountPoint >> type)) continue;
    // Unescaping comes after the split into fields, since a decoded blank would otherwise cut the
    // mount point in two.
    mountPoint = UnescapeMountField(mountPoint);
    // Later lines shadow earlier ones on the same mount point.
    if (PathIsUnder(path, mountPoint) && (!found || mountPoint.size() >= bestMount.size())) {
      bestMount = mountPoint;
      bestType = type;
      found = true;
    }
  }
  return !found || IsNetworkFileSystem(bestType);
}

bool IsNetworkDrive(const std::string& APath) {
  const std::string table = ReadWholeFile("/proc/self/mounts");
  if (table.empty()) return true;
  return IsNetworkDriveIn(FromOsPath(ResolvedOsPath(APath)), table);
}

std::string GetExistingVerz(const std::string& APath) {
  if (APath.empty()) return "/";
  std::string verz = APath;
  // Cuts one level per pass: with only "/a" present, "/a/b/c" becomes "/a/b" and then "/a". A
  // relative name without a separator has no parent left and gives the empty text.
  while (!DirectoryExists(verz)) {
    const std::string trimmed = ExcludeTrailingPathDelimiter(verz);
    const std::size_t slash = trimmed.rfind(PathDelim);
    if (slash == std::string::npos) return "";
    verz = slash == 0 ? "/" : trimmed.substr(0, slash);
  }
  return verz;
}

bool DeleteVerz(const std::string& AVerz) {
  if (!DirectoryExists(AVerz)) return true;
  const std::string verz = IncludeTrailingPathDelimiter(AVerz);
  bool ok = true;
  for (const std::string& name : FindFiles(verz, "*")) {
    const std::string file = verz + name;
    if (FileIsReadOnly(file)) FileSetReadOnly(file, false);
    // DeleteFile stands before ok so that it runs for the remaining files even after one has
    // failed, while ok still remembers the failure.
    ok = DeleteFile(file) && ok;
  }
  // Only an empty folder can be removed, so one that still holds a subfolder stays and the result
  // is false.
  if (verz != "/") ok = RemoveDir(ExcludeTrailingPathDelimiter(verz)) && ok;
  return ok;
}

void CopyVerzFiles(const std::string& ASourceVerz, const std::string& ATargetVerz) {
  const std::string source = IncludeTrailingPathDelimiter(ASourceVerz);
  const std::string target = IncludeTrailingPathDelimiter(ATargetVerz);
  for (const std::string& name : FindFiles(source, "*")) CopyFile(source + name, target + name, false);
}

// Unlike DeleteVerz, this leaves the folder in place and does not lift a read-only mark first.
void DeleteFiles(const std::string& AVerz, const std::string& AMask) {
  const std::string verz = IncludeTrailingPathDelimiter(AVerz);
  for (const std::string& name : FindFiles(verz, AMask)) DeleteFile(verz + name);
}

namespace {

bool IsUntestedExtension(const std::string& AFileName) {
  const std::string ext = ExtractFileExt(AFileName);
  for (const char* known : {".lck", ".exe", ".dll", ".dat", ".idx"})
    if (SameText(ext, known)) return true;
  return false;
}

bool CanOpenForWriting(const std::string& AFileName) {
  // Opened without O_CREAT or O_TRUNC, so the test neither makes a file nor changes the contents
  // of an existing one.
  const int fd = ::open(ToOsPath(ResolveFileNameCase(AFileName)).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

bool IsDateiWritable(const std::string& AFileName) {
  if (IsUntestedExtension(AFileName)) return true;
  if (FileExists(AFileName)) return CanOpenForWriting(AFileName);
  if (DirectoryExists(AFileName)) return false;
  std::string verz = ExtractFileDir(AFileName);
  // A bare file name has no folder part and is judged by the current folder.
  if (verz.empty()) verz = GetCurrentDir();
  // A missing folder is created with the file.
  return !DirectoryExists(verz) || DirectoryIsWritable(verz);
}

bool IsVerzWritable(const std::string& AVerz) {
  try {
    if (!DirectoryExists(AVerz)) return true;
    if (!DirectoryIsWritable(AVerz)) return false;
    const std::string verz = IncludeTrailingPathDelimiter(AVerz);
    const std::vector<std::string> files = FindFiles(verz, "*");
    if (!files.empty())
      return std::all_of(files.begin(), files.end(),
                         [&](const std::string& name) { return IsDateiWritable(verz + name); });
    const std::vector<std::string> subVerz = FindDirectories(verz, "*");
    // Follows a single branch downwards until it meets a folder that holds files, has no
    // subfolders or cannot be written.
    return subVerz.empty() || IsVerzWritable(verz + subVerz.front());
  } catch (...) {
    // File functions answer by result, not by raising; "not writable" is what the caller reports.
    LogCaught(TLogLevel::Warning, "IsVerzWritable", "Ordner nicht pruefbar: " + AVerz);
    return false;
  }
}

namespace {

// The error box of the program: a beep, then the translated caption.
void ShowFehlerBox(const std::string& AText) {
  TMessageService& service = MessageService();
  service.Beep();
  service.ShowMessageBox(TMsgBoxRequest{mdtFehler, MLText("Fehler"), MLText(AText), nullptr});
}

}  // namespace

std::string ForceTempVerz(const std::string& ABaseVerz, bool ASilent) {
  const std::string path = IncludeTrailingPathDelimiter(ABaseVerz) + "Temp";
  if (DirectoryExists(path) || ForceDirectories(path)) return path;
  if (!ASilent) ShowFehlerBox(MLText("Ordner kann nicht erstellt werden") + ": " + path);
  // Abort raises, so a caller that gets a path back can rely on the folder being there.
  Abort();
}

void CheckStreamReader(const std::string& AFileName, std::unique_ptr<TStreamReader>& AReader) {
  if (AReader) {
    try {
      // Only whether the call raises matters; its answer is dropped, so a reader at the end of the
      // file is kept.
      AReader->EndOfStream();
      return;
    } catch (...) {
      // The failing reader is what gets replaced; should the file itself fail, the new one raises.
      LogCaught(TLogLevel::Warning, "CheckStreamReader", "Leser wird ersetzt: " + AFileName);
    }
    AReader->Close();
  }
  // If the constructor raises, the assignment does not happen and AReader keeps what it held,
  // which may be the old reader just closed.
  AReader = std::make_unique<TStreamReader>(AFileName, 4096);
}

std::string TFileFailure::Text() const {
  std::string text = MLText(Problem);
  if (!FileName.empty()) text += " " + FileName;
  if (ErrorCode != 0) text += "\r\n" + SystemReasonText(ErrorCode, "TFileFailure");
  return text;
}

// The base class is built before the member, so text and code are read from AFailure before
// std::move empties it.
EFileFailure::EFileFailure(TFileFailure AFailure)
    : EInOutError(AFailure.Text(), AFailure.ErrorCode), Failure(std::move(AFailure)) {}

namespace {

[[noreturn]] void ThrowFileError(const char* AProblem, const std::string& AFileName, int AErrno) {
  throw EFileFailure(TFileFailure{AProblem, AFileName, AErrno});
}

// The file's bytes; false with errno set when it cannot be opened or read.
bool ReadFileBytes(const std::string& AFileName, std::string& ABytes) {
  const int fd = ::open(ToOsPath(ResolveFileNameCase(AFileName)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ABytes.clear();
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt the read before any byte has arrived; that is no failure, so the read
    // is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close may overwrite errno, which KeepNumberedBackup reports, so the code of the read is
      // put back afterwards.
      const int readErrno = errno;
      ::close(fd);
      errno = readErrno;
      return n == 0;
    }
    ABytes.append(buffer, static_cast<std::size_t>(n));
  }
}

bool HoldsBytes(const std::string& AFileName, const std::string& ABytes) {
  // Comparing sizes first spares reading a backup that cannot match.
  if (FileSize(AFileName) != static_cast<std::int64_t>(ABytes.size())) return false;
  std::string held;
  // A backup that cannot be read is no proof of a copy: a new one is made.
  return ReadFileBytes(AFileName, held) && held == ABytes;
}

}  // namespace

std::string NumberedBackupName(const std::string& AFirst, int ANumber) {
  return ANumber <= 1 ? AFirst : AFirst + IntToStr(ANumber);
}

std::string KeepNumberedBackup(const std::string& AFileName) {
  std::string bytes;
  if (!ReadFileBytes(AFileName, bytes)) ThrowFileError("Datei kann nicht gelesen werden:", AFileName, errno);
  const std::string first = AFileName + ".bak";
  std::string name = first;
  // n runs one ahead of the name being tested: ".bak" is tested with n at 2, ".bak2" with n at 3.
  // If ".bak999" exists with other bytes, n is 1000, the loop ends and the copy goes to ".bak999".
  for (int n = 2; FileExists(name); ++n) {
    if (HoldsBytes(name, bytes)) return name;
    if (n > LastBackupNumber) break;
    name = NumberedBackupName(first, n);
  }
  // Cleared so that a copy failing without a system reason carries code 0, which leaves out the
  // reason line, and not a code left over from the loop.
  errno = 0;
  if (!CopyFile(AFileName, name, false)) ThrowFileError("Datei kann nicht geschrieben werden:", name, errno);
  return name;
}
