// Files, folders and process facts over POSIX calls, with Windows-1252 names.
#include "platform/rtl/FileUtils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/MathUtils.h"
#include "platform/rtl/Win1252.h"

namespace {

// Follows links, so a link to a folder reports as a folder and a link whose target is gone reports
// as missing. The path must already be in OS form; most of the queries below get it from OsName,
// which matches the case first and converts to OS bytes second.
bool StatOs(const std::string& osPath, struct stat& st) { return ::stat(osPath.c_str(), &st) == 0; }

// The OS form of a name after its case has been matched.
std::string OsName(const std::string& fileName) { return ToOsPath(ResolveFileNameCase(fileName)); }

struct TDirEntry {
  std::string Name;  // Windows-1252
  bool IsDir = false;
};

// An empty name lists the current folder. A folder that cannot be opened gives the same empty list
// as a folder with nothing in it, so callers cannot tell the two apart.
std::vector<TDirEntry> ListDir(const std::string& dirName) {
  std::vector<TDirEntry> entries;
  const std::string osDir = ToOsPath(dirName.empty() ? std::string(".") : ResolveFileNameCase(dirName));
  DIR* dir = ::opendir(osDir.c_str());
  if (!dir) return entries;
  while (const dirent* e = ::readdir(dir)) {
    const std::string osName = e->d_name;
    if (osName == "." || osName == "..") continue;
    struct stat st {};
    // The entry is looked up through its link, so FindDirectories also returns links to folders.
    // An entry whose lookup fails, such as a link without a target, is kept and counts as a file.
    const bool isDir = StatOs(IncludeTrailingPathDelimiter(osDir) + osName, st) && S_ISDIR(st.st_mode);
    entries.push_back({FromOsPath(osName), isDir});
  }
  ::closedir(dir);
  return entries;
}

std::vector<std::string> FindEntries(const std::string& dirName, std::string_view mask, bool dirs) {
  std::vector<std::string> names;
  for (const TDirEntry& e : ListDir(dirName))
    if (e.IsDir == dirs && MatchesMask(e.Name, mask)) names.push_back(e.Name);
  // Names that AnsiCompareText calls equal are put in byte order, since std::sort gives no fixed
  // order to equal items: of "A.TXT" and "a.txt" the first comes first.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int c = AnsiCompareText(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

// Walks both texts once and, on a mismatch, goes back to the last '*' only. For "AAB" against
// "*AB" the star first takes nothing, 'A' matches, then 'A' meets 'B'; the star takes one
// character and "AB" matches the rest. The comparison is exact, so MatchesMask passes both texts
// in upper case.
bool MaskMatch(std::string_view name, std::string_view mask) {
  std::size_t n = 0, m = 0, starAt = std::string_view::npos, resumeAt = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starAt = m++;
      resumeAt = n;
    } else if (starAt != std::string_view::npos) {
      m = starAt + 1;
      // The last star swallows one more character and the mask resumes right behind it. Earlier
      // stars need no second try, because a later star can absorb whatever they would have taken.
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // Stars left at the end match nothing and were skipped above; anything else left over fails, as
  // "AB" does against "AB?".
  return m == mask.size();
}

// Milliseconds are dropped here; FileSetDate adds them back itself. A time that mktime cannot
// represent comes back as -1.
std::time_t LocalToTimeT(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // A negative value makes mktime work out whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Guards CommandLine, which SetCommandLine replaces as a whole while other threads may be reading
// it.
std::mutex CommandLineLock;
std::vector<std::string> CommandLine;

}  // namespace

std::string ResolveFileNameCase(const std::string& fileName) {
  struct stat st {};
  // lstat looks at the entry itself, so a link without a target still counts as an existing name
  // and keeps its spelling.
  if (fileName.empty() || ::lstat(ToOsPath(fileName).c_str(), &st) == 0) return fileName;
  const std::string name = ExtractFileName(fileName);
  // A name ending in '/' has no last part to match, so it is resolved without the delimiter, which
  // is then put back.
  if (name.empty())
    return IncludeTrailingPathDelimiter(ResolveFileNameCase(ExcludeTrailingPathDelimiter(fileName)));
  if (name == "." || name == "..") return fileName;
  std::string folder = ExtractFilePath(fileName);
  // The folder is settled before its entries are searched: for "/data/LIST.TXT" stored as
  // "/Data/list.txt", the inner call yields "/Data", and only then can "list.txt" be found in it.
  // A folder of just "/" needs no matching.
  if (folder.size() > 1) folder = IncludeTrailingPathDelimiter(ResolveFileNameCase(folder.substr(0, folder.size() - 1)));
  const std::string wanted = AnsiUpperCase(name);
  std::string best;
  DIR* dir = ::opendir(ToOsPath(folder.empty() ? std::string(".") : folder).c_str());
  // The folder part keeps whatever corrections were found, even when the folder cannot be read.
  if (!dir) return folder + name;
  while (const dirent* e = ::readdir(dir)) {
    const std::string candidate = FromOsPath(e->d_name);
    // A name that does not survive the trip to Windows-1252 cannot be meant.
    if (ToOsPath(candidate) != e->d_name || AnsiUpperCase(candidate) != wanted) continue;
    // readdir returns entries in no fixed order, so taking the smallest name makes the choice
    // repeatable.
    if (best.empty() || candidate < best) best = candidate;
  }
  ::closedir(dir);
  return folder + (best.empty() ? name : best);
}

// Anything that is not a folder counts, devices and pipes included.
bool FileExists(const std::string& fileName) {
  struct stat st {};
  return StatOs(OsName(fileName), st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& dirName) {
  struct stat st {};
  const std::string bare = dirName.size() > 1 ? ExcludeTrailingPathDelimiter(dirName) : dirName;
  return !bare.empty() && StatOs(OsName(bare), st) && S_ISDIR(st.st_mode);
}

// A folder also gives -1, so 0 means an existing file that is empty.
std::int64_t FileSize(const std::string& fileName) {
  struct stat st {};
  if (!StatOs(OsName(fileName), st) || S_ISDIR(st.st_mode)) return -1;
  return st.st_size;
}

// Works upwards until a folder exists, then creates on the way back: with only "/a" present,
// "/a/b/c" makes "/a/b" first and "/a/b/c" after it. Expanding the name first gives every step an
// absolute parent.
bool ForceDirectories(const std::string& dirName) {
  if (dirName.empty()) return false;
  const std::string path = ExcludeTrailingPathDelimiter(ExpandFileName(dirName));
  if (DirectoryExists(path)) return true;
  const std::string parent = ExtractFileDir(path);
  // The root is its own parent, so this comparison ends the recursion there.
  if (parent.empty() || parent == path || !ForceDirectories(parent)) return false;
  if (CreateDir(path)) return true;
  // Another process may have made it meanwhile; otherwise the caller reads
  // mkdir's reason in errno, which the look below must not overwrite.
  const int reason = errno;
  if (DirectoryExists(path)) return true;
  errno = reason;
  return false;
}

// The parent must exist already. The name is matched by case first, so asking for "data" beside an
// existing "Data" fails instead of making a second folder. The process's umask narrows the 0777.
bool CreateDir(const std::string& dirName) {
  const std::string bare = ExcludeTrailingPathDelimiter(dirName);
  if (bare.empty()) return false;
  return ::mkdir(OsName(bare).c_str(), 0777) == 0;
}

// rmdir removes only an empty folder; one with contents stays and the result is false.
bool RemoveDir(const std::string& dirName) {
  return ::rmdir(OsName(ExcludeTrailingPathDelimiter(dirName)).c_str()) == 0;
}

// Works on the entry itself: a link is removed and its target stays, even when that target is a
// folder. Real folders are refused.
bool DeleteFile(const std::string& fileName) {
  struct stat st {};
  const std::string os = OsName(fileName);
  if (::lstat(os.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(os.c_str()) == 0;
}

// The new name is matched by case too, so moving a file to "B.TXT" where "b.txt" exists replaces
// "b.txt" and keeps that spelling.
bool RenameFile(const std::string& oldName, const std::string& newName) {
  return ::rename(OsName(oldName).c_str(), OsName(newName).c_str()) == 0;
}

// Copies the contents and, for a newly created dest, the permission bits as narrowed by the umask.
// A false result can leave a partly written dest behind.
bool CopyFile(const std::string& source, const std::string& dest, bool failIfExists) {
  const int in = ::open(OsName(source).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) { ::close(in); return false; }
  // O_EXCL makes the existence check and the creation one step, so a file that appears in between
  // is not overwritten.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
  const int out = ::open(OsName(dest).c_str(), flags, st.st_mode & 0777);
  if (out < 0) { ::close(in); return false; }
  char buffer[64 * 1024];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) { ok = n == 0; break; }
    // write may take less than it was given: if 40000 of 65536 bytes go out, the next round starts
    // at offset 40000 with 25536 left. An interrupted call is repeated, and a write of zero bytes
    // ends the copy as failed.
    for (ssize_t done = 0; done < n && ok;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      done += w > 0 ? w : 0;
    }
    if (!ok) break;
  }
  ::close(in);
  // close stands first so that it runs even after a failure; it can also report a write error that
  // the system had held back.
  ok = ::close(out) == 0 && ok;
  return ok;
}

bool DirectoryIsWritable(const std::string& dirName) {
  static std::atomic<unsigned> counter{0};
  const std::string osDir = IncludeTrailingPathDelimiter(OsName(ExcludeTrailingPathDelimiter(dirName)));
  // The process id and the counter keep probes of other processes and threads apart, and O_EXCL
  // below refuses to open a file that is already there.
  const std::string probe = osDir + ".stelvar-probe-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter++);
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

bool FileIsWritable(const std::string& fileName) {
  return ::faccessat(AT_FDCWD, OsName(fileName).c_str(), W_OK, AT_EACCESS) == 0;
}

bool FileAge(const std::string& fileName, TDateTime& value) {
  struct stat st {};
  if (!StatOs(OsName(fileName), st) || S_ISDIR(st.st_mode)) return false;
  std::tm tm{};
  localtime_r(&st.st_mtim.tv_sec, &tm);
  // tm_sec can be 60 in a leap second, so it is held at 59. Nanoseconds are cut to whole
  // milliseconds: 123456789 becomes 123.
  value = EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                         std::min(tm.tm_sec, 59), static_cast<int>(st.st_mtim.tv_nsec / 1000000));
  return true;
}

bool FileSetDate(const std::string& fileName, TDateTime value) {
  const std::time_t t = LocalToTimeT(value);
  if (t == static_cast<std::time_t>(-1)) return false;
  timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the modification time in the second slot changes.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = t;
  times[1].tv_nsec = static_cast<long>(MilliSecondOf(value)) * 1000000L;
  return ::utimensat(AT_FDCWD, OsName(fileName).c_str(), times, 0) == 0;
}

// Looks only at the owner's write bit, whoever runs the process; FileIsWritable answers whether
// this process may write.
bool FileIsReadOnly(const std::string& fileName) {
  struct stat st {};
  return StatOs(OsName(fileName), st) && (st.st_mode & S_IWUSR) == 0;
}

bool FileSetReadOnly(const std::string& fileName, bool readOnly) {
  struct stat st {};
  const std::string os = OsName(fileName);
  if (!StatOs(os, st)) return false;
  // Setting clears all three write bits, but clearing gives back the owner's alone, so 0664
  // becomes 0444 and then 0644.
  const mode_t mode = readOnly ? (st.st_mode & ~static_cast<mode_t>(0222)) : (st.st_mode | S_IWUSR);
  return ::chmod(os.c_str(), mode & 07777) == 0;
}

// Together with ExtractFileName this splits a name without loss: "a/b.txt" gives "a/" and "b.txt",
// and a name without '/' gives an empty path.
std::string ExtractFilePath(std::string_view fileName) {
  const std::size_t at = fileName.rfind(PathDelim);
  return at == std::string_view::npos ? std::string() : std::string(fileName.substr(0, at + 1));
}

std::string ExtractFileDir(std::string_view fileName) {
  const std::size_t at = fileName.rfind(PathDelim);
  if (at == std::string_view::npos) return {};
  // The root keeps its delimiter: "/" without it would name no folder.
  return std::string(fileName.substr(0, at == 0 ? 1 : at));
}

std::string ExtractFileName(std::string_view fileName) {
  const std::size_t at = fileName.rfind(PathDelim);
  return std::string(at == std::string_view::npos ? fileName : fileName.substr(at + 1));
}

std::string ExtractFileExt(std::string_view fileName) {
  // Whichever of '.' and '/' comes last decides, so the dot in "a.b/c" is not taken for an
  // extension. "a.tar.gz" gives ".gz", and ".profile" is all extension.
  const std::size_t at = fileName.find_last_of("./");
  if (at == std::string_view::npos || fileName[at] != '.') return {};
  return std::string(fileName.substr(at));
}

std::string ExtractFileDrive(std::string_view) { return {}; }

// The extension brings its own dot, and an empty one removes the old: "a.b/c" with ".txt" becomes
// "a.b/c.txt".
std::string ChangeFileExt(std::string_view fileName, std::string_view extension) {
  const std::size_t at = fileName.find_last_of("./");
  const std::size_t cut = (at != std::string_view::npos && fileName[at] == '.') ? at : fileName.size();
  return std::string(fileName.substr(0, cut)) + std::string(extension);
}

// An empty path becomes "/", the root, so callers that mean the current folder must handle the
// empty case first.
std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  if (out.empty() || out.back() != PathDelim) out += PathDelim;
  return out;
}

// Strips repeated delimiters as well, but leaves the last character standing: "a//" becomes "a"
// and "///" becomes "/".
std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  while (out.size() > 1 && out.back() == PathDelim) out.pop_back();
  return out;
}

// Splits at each '/', drops empty and "." parts, and lets ".." remove the part before it:
// "/a/./b/../c/" becomes "/a/c/".
std::string ExpandFileName(std::string_view fileName) {
  std::string full = (!fileName.empty() && fileName[0] == PathDelim)
                         ? std::string(fileName)
                         : IncludeTrailingPathDelimiter(GetCurrentDir()) + std::string(fileName);
  const bool trailing = !fileName.empty() && fileName.back() == PathDelim;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= full.size()) {
    std::size_t end = full.find(PathDelim, start);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(start, end - start);
    if (part == "..") {
      // At the root there is nothing to remove, so "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += PathDelim + part;
  if (out.empty()) return "/";
  return trailing ? out + PathDelim : out;
}

std::string GetCurrentDir() {
  char buffer[PATH_MAX];
  if (!::getcwd(buffer, sizeof buffer)) return {};
  return FromOsPath(buffer);
}

bool SetCurrentDir(const std::string& dirName) { return ::chdir(OsName(dirName).c_str()) == 0; }

bool MatchesMask(std::string_view name, std::string_view mask) {
  // Needed as a special case, because the matcher would demand a real dot for "*.*" and miss names
  // without an extension.
  if (mask == "*" || mask == "*.*") return true;
  return MaskMatch(AnsiUpperCase(name), AnsiUpperCase(mask));
}

std::vector<std::string> FindFiles(const std::string& dirName, std::string_view mask) {
  return FindEntries(dirName, mask, false);
}

std::vector<std::string> FindDirectories(const std::string& dirName, std::string_view mask) {
  return FindEntries(dirName, mask, true);
}

std::string GetEnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(ToOsPath(name).c_str());
  return value ? FromOsPath(value) : std::string();
}

std::string GetHomeDir() {
  std::string home = GetEnvironmentVariable("HOME");
  if (home.empty()) {
    if (const passwd* pw = ::getpwuid(::getuid())) home = FromOsPath(pw->pw_dir);
  }
  return IncludeTrailingPathDelimiter(home.empty() ? "/" : home);
}

std::string GetAppDataDir() {
  const std::string config = GetEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative value is ignored, as the XDG base directory rules require, and the default is used.
  if (!config.empty() && config[0] == PathDelim) return IncludeTrailingPathDelimiter(config);
  return GetHomeDir() + ".config/";
}

std::string GetTempDir() {
  const std::string tmp = GetEnvironmentVariable("TMPDIR");
  return IncludeTrailingPathDelimiter(tmp.empty() ? "/tmp" : tmp);
}

std::string GetExeName() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink adds no closing zero, so the text is built from the length it returned.
  return FromOsPath(std::string(buffer, static_cast<std::size_t>(n)));
}

std::string GetComputerName() {
  char buffer[HOST_NAME_MAX + 1] = {};
  // The zeroed buffer's last byte is never offered to the system, so the name is terminated even
  // when cut short.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return FromOsPath(buffer);
}

// Has to run before ParamCount and ParamStr give useful answers; a second call replaces the first
// list.
void SetCommandLine(int argc, const char* const* argv) {
  std::lock_guard<std::mutex> lock(CommandLineLock);
  CommandLine.clear();
  for (int i = 0; i < argc; ++i) CommandLine.push_back(FromOsPath(argv[i] ? argv[i] : ""));
}

int ParamCount() {
  std::lock_guard<std::mutex> lock(CommandLineLock);
  // The program's own name is not counted, and an empty list gives 0 rather than -1.
  return CommandLine.empty() ? 0 : static_cast<int>(CommandLine.size()) - 1;
}

std::string ParamStr(int index) {
  // The program file comes from the running process, not from argv, so it is available even before
  // SetCommandLine. Other indexes outside the list give an empty text.
  if (index == 0) return GetExeName();
  std::lock_guard<std::mutex> lock(CommandLineLock);
  if (index < 0 || index >= static_cast<int>(CommandLine.size())) return {};
  return CommandLine[static_cast<std::size_t>(index)];
}
