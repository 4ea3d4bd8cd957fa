// Ini files with the platform's profile-file semantics.
//
// The file is handled as its lines: reading classifies them on the fly
// ("[name]" opens a section, "key=value" is a key, ';' starts a comment),
// writing changes, inserts or removes whole lines and keeps the others
// byte for byte. One lock serialises the read-change-write cycles of this
// process so that two writers do not lose each other's keys.
#include "platform/rtl/IniFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

struct TIniText {
  std::vector<std::string> Lines;
  std::string LineBreak = "\r\n";
};

namespace {

std::mutex IniLock;
std::atomic<TIniFileWrite> IniWrite{::write};

// ---- Lines ------------------------------------------------------------------

TIniText ParseIniText(std::string_view bytes) {
  TIniText text;
  const std::size_t firstBreak = bytes.find_first_of("\r\n");
  if (firstBreak != std::string_view::npos) {
    if (bytes[firstBreak] == '\n') text.LineBreak = "\n";
    else if (firstBreak + 1 < bytes.size() && bytes[firstBreak + 1] == '\n') text.LineBreak = "\r\n";
    else text.LineBreak = "\r";
  }
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    text.Lines.emplace_back(bytes.substr(start, end - start));
    if (end < bytes.size() && bytes[end] == '\r') ++end;
    if (end < bytes.size() && bytes[end] == '\n') ++end;
    start = end;
  }
  return text;
}

std::string JoinIniText(const TIniText& text) {
  std::string out;
  for (const std::string& line : text.Lines) out.append(line).append(text.LineBreak);
  return out;
}

bool SameName(std::string_view a, std::string_view b) { return AnsiUpperCase(a) == AnsiUpperCase(b); }

// The name of a section header line.
std::optional<std::string> SectionOf(const std::string& line) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return std::nullopt;
  const std::size_t close = t.find(']');
  return Trim(std::string_view(t).substr(1, (close == std::string::npos ? t.size() : close) - 1));
}

struct TKeyLine {
  std::string Key;
  std::string RawValue;
};

std::optional<TKeyLine> KeyOf(const std::string& line) {
  const std::string t = TrimLeft(line);
  if (t.empty() || t[0] == ';' || t[0] == '[') return std::nullopt;
  const std::size_t eq = t.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return TKeyLine{Trim(std::string_view(t).substr(0, eq)), std::string(std::string_view(t).substr(eq + 1))};
}

// The value as the profile API hands it out.
std::string ProfileValue(std::string_view raw) {
  std::string v = Trim(raw);
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
  return v;
}

// Lines [First, End) of a section, First being its header.
struct TSectionSpan {
  std::size_t First;
  std::size_t End;
};

std::vector<TSectionSpan> SectionSpans(const TIniText& text, std::string_view section) {
  std::vector<TSectionSpan> spans;
  for (std::size_t i = 0; i < text.Lines.size(); ++i) {
    const auto name = SectionOf(text.Lines[i]);
    if (!name) continue;
    if (!spans.empty() && spans.back().End == text.Lines.size()) spans.back().End = i;
    if (SameName(*name, section)) spans.push_back({i, text.Lines.size()});
  }
  return spans;
}

std::optional<TSectionSpan> FirstSection(const TIniText& text, std::string_view section) {
  const auto spans = SectionSpans(text, section);
  if (spans.empty()) return std::nullopt;
  return spans.front();
}

std::optional<std::size_t> KeyLineIndex(const TIniText& text, const TSectionSpan& span, std::string_view key) {
  for (std::size_t i = span.First + 1; i < span.End; ++i) {
    const auto k = KeyOf(text.Lines[i]);
    if (k && SameName(k->Key, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> ValueIn(const TIniText& text, std::string_view section, std::string_view key) {
  const auto span = FirstSection(text, section);
  if (!span) return std::nullopt;
  const auto line = KeyLineIndex(text, *span, key);
  if (!line) return std::nullopt;
  return ProfileValue(KeyOf(text.Lines[*line])->RawValue);
}

void KeysIn(const TIniText& text, std::string_view section, TStringList& keys) {
  keys.BeginUpdate();
  keys.Clear();
  if (const auto span = FirstSection(text, section)) {
    std::vector<std::string> seen;
    for (std::size_t i = span->First + 1; i < span->End; ++i) {
      const auto k = KeyOf(text.Lines[i]);
      if (!k || k->Key.empty()) continue;
      const std::string upper = AnsiUpperCase(k->Key);
      if (std::find(seen.begin(), seen.end(), upper) != seen.end()) continue;
      seen.push_back(upper);
      keys.Add(k->Key);
    }
  }
  keys.EndUpdate();
}

void SectionsIn(const TIniText& text, TStringList& sections) {
  sections.BeginUpdate();
  sections.Clear();
  std::vector<std::string> seen;
  for (const std::string& line : text.Lines) {
    const auto name = SectionOf(line);
    if (!name) continue;
    const std::string upper = AnsiUpperCase(*name);
    if (std::find(seen.begin(), seen.end(), upper) != seen.end()) continue;
    seen.push_back(upper);
    sections.Add(*name);
  }
  sections.EndUpdate();
}

void SectionValuesIn(const TIniText& text, std::string_view section, TStringList& values) {
  TStringList keys;
  KeysIn(text, section, keys);
  values.BeginUpdate();
  values.Clear();
  for (int i = 0; i < keys.Count(); ++i)
    values.Add(keys[i] + "=" + ValueIn(text, section, keys[i]).value_or(std::string()));
  values.EndUpdate();
}

// Returns whether the text changed.
bool SetValueIn(TIniText& text, std::string_view section, std::string_view key, std::string_view value) {
  const auto span = FirstSection(text, section);
  if (!span) {
    text.Lines.push_back("[" + std::string(section) + "]");
    text.Lines.push_back(std::string(key) + "=" + std::string(value));
    return true;
  }
  if (const auto line = KeyLineIndex(text, *span, key)) {
    // The stored spelling of the key stays.
    std::string updated = KeyOf(text.Lines[*line])->Key + "=" + std::string(value);
    if (text.Lines[*line] == updated) return false;
    text.Lines[*line] = std::move(updated);
    return true;
  }
  std::size_t insertAt = span->First + 1;
  for (std::size_t i = span->First + 1; i < span->End; ++i)
    if (!Trim(text.Lines[i]).empty()) insertAt = i + 1;
  text.Lines.insert(text.Lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                    std::string(key) + "=" + std::string(value));
  return true;
}

bool EraseSectionIn(TIniText& text, std::string_view section) {
  const auto spans = SectionSpans(text, section);
  for (auto it = spans.rbegin(); it != spans.rend(); ++it)
    text.Lines.erase(text.Lines.begin() + static_cast<std::ptrdiff_t>(it->First),
                     text.Lines.begin() + static_cast<std::ptrdiff_t>(it->End));
  return !spans.empty();
}

bool DeleteKeyIn(TIniText& text, std::string_view section, std::string_view key) {
  const auto span = FirstSection(text, section);
  if (!span) return false;
  const auto line = KeyLineIndex(text, *span, key);
  if (!line) return false;
  text.Lines.erase(text.Lines.begin() + static_cast<std::ptrdiff_t>(*line));
  return true;
}

// ---- Checks -----------------------------------------------------------------

void CheckSection(std::string_view section, const std::string& fileName) {
  const std::string t = Trim(section);
  if (t.empty() || !IsStorableIniText(section) || t.find(']') != std::string::npos)
    throw EIniFileException("Invalid section name \"" + std::string(section) + "\" for " + fileName, fileName);
}

void CheckKey(std::string_view key, const std::string& fileName) {
  const std::string t = Trim(key);
  if (t.empty() || !IsStorableIniText(key) || t.find('=') != std::string::npos || t[0] == '[' || t[0] == ';')
    throw EIniFileException("Invalid key name \"" + std::string(key) + "\" for " + fileName, fileName);
}

// What keeps a text out of the file, for the message of a refused write.
std::string UnstorableCause(std::string_view text) {
  return text.find('\0') != std::string_view::npos ? "NUL character" : "line break";
}

void CheckValue(std::string_view section, std::string_view key, std::string_view value,
                const std::string& fileName) {
  if (!IsStorableIniText(value))
    throw EIniFileException("Invalid value (" + UnstorableCause(value) + ") of [" + std::string(section) + "] " +
                                std::string(key) + " for " + fileName,
                            fileName);
}

// The line a value is stored in: the reader takes outer blanks and one pair
// of equal quotes off, so a value it would change goes in one more pair of
// double quotes, which the reader takes off again.
std::string StoredValue(std::string_view value) {
  const bool quoted =
      value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
  if (!quoted && Trim(value).size() == value.size()) return std::string(value);
  return "\"" + std::string(value) + "\"";
}

// ---- Files ------------------------------------------------------------------

// The file's bytes: 0 when read, else the system's reason (ENOENT for a
// missing file).
int ReadFileBytes(const std::string& fileName, std::string& bytes) {
  const int fd = ::open(ToOsPath(ResolveFileNameCase(fileName)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  bytes.clear();
  char buffer[16 * 1024];
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return error;
}

TIniText LoadIniText(const std::string& fileName) {
  std::string bytes;
  if (ReadFileBytes(fileName, bytes) != 0) return TIniText{};
  return ParseIniText(bytes);
}

// 0 when the file took every byte, else the system's reason.
int WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = IniWrite.load()(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// The reason goes along: "cannot write" alone leaves the user guessing
// between a full disk and a missing right.
[[noreturn]] void FailWrite(const std::string& fileName, int error) {
  throw EIniFileException("Unable to write to " + fileName + ": " + SysErrorMessage(error), fileName, error);
}

// A file the user made read-only keeps its content: the rename below would
// replace it all the same, since only the folder's rights count for that.
// The write bits count for the superuser too, who may write anything.
bool IsReadOnlyFile(const std::string& osPath, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return false;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(osPath.c_str(), W_OK) != 0;
}

// Replaces the file by a complete new one, so that no reader sees half a
// file and a failure leaves the old file as it was. There is no fsync: ini
// files are written often (form positions), losing the last change of a
// setting in a power cut is harmless, and file systems flush data replaced
// by rename.
void SaveIniText(const std::string& fileName, const TIniText& text, TIniFileMode mode) {
  static std::atomic<unsigned> counter{0};
  std::string target = ToOsPath(ResolveFileNameCase(fileName));
  char real[PATH_MAX];
  if (::realpath(target.c_str(), real)) target = real;  // write through a link
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && IsReadOnlyFile(target, st)) FailWrite(fileName, EACCES);
  const std::string temp = target + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const bool ownerOnly = mode == TIniFileMode::OwnerOnly;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
  if (fd < 0) FailWrite(fileName, errno);
  int error = 0;
  if (exists && ::fchmod(fd, ownerOnly ? 0600 : (st.st_mode & 07777)) != 0) error = errno;
  if (error == 0) error = WriteAll(fd, JoinIniText(text));
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error == 0) return;
  ::unlink(temp.c_str());
  FailWrite(fileName, error);
}

// What a line holding a NUL reads as, and the line it is mended to (none
// when it goes). A NUL among the blanks around a name or value is dropped
// by the reader as a blank is, so such a line keeps what it says.
struct TDamagedLine {
  TIniLineDamage Damage;
  std::optional<std::string> Mended;
};

TDamagedLine HeaderDamage(const std::string& name) {
  TDamagedLine line;
  line.Damage.Section = name;
  line.Damage.Entry = "[" + ShowNuls(name) + "]";
  const bool whole = IsStorableIniText(name);
  line.Damage.Outcome = whole ? TIniLineDamage::TOutcome::Kept : TIniLineDamage::TOutcome::Reset;
  if (whole) line.Mended = "[" + name + "]";
  return line;
}

TDamagedLine KeyDamage(const std::string& section, const TKeyLine& key) {
  TDamagedLine line;
  line.Damage.Section = section;
  line.Damage.Key = key.Key;
  line.Damage.Entry = "[" + ShowNuls(section) + "] " + ShowNuls(key.Key);
  const std::string value = ProfileValue(key.RawValue);
  const bool whole = IsStorableIniText(key.Key) && IsStorableIniText(value);
  line.Damage.Outcome = whole ? TIniLineDamage::TOutcome::Kept : TIniLineDamage::TOutcome::Reset;
  if (whole) line.Mended = key.Key + "=" + StoredValue(value);
  return line;
}

TDamagedLine LineDamage(const std::string& section, const std::string& line) {
  if (const auto name = SectionOf(line)) return HeaderDamage(*name);
  if (const auto key = KeyOf(line); key && !key->Key.empty()) return KeyDamage(section, *key);
  TDamagedLine damaged;
  damaged.Damage.Section = section;
  damaged.Damage.Entry = ShowNuls(line);
  return damaged;
}

// Walks the lines holding a NUL: found gets each one's damage, and with
// mend the text gets each one's mended line. The lines of a section whose
// header goes go with it, untold: no reader finds them under the name it
// asks for.
void SweepUnstorableLines(TIniText& text, std::vector<TIniLineDamage>& found, bool mend) {
  std::string section;
  bool droppingSection = false;
  std::vector<std::string> kept;
  for (std::string& line : text.Lines) {
    const auto name = SectionOf(line);
    if (name) {
      section = *name;
      droppingSection = !IsStorableIniText(*name);
    }
    if (droppingSection && !name) continue;
    if (IsStorableIniText(line)) {
      kept.push_back(std::move(line));
      continue;
    }
    TDamagedLine damaged = LineDamage(section, line);
    if (damaged.Mended) kept.push_back(std::move(*damaged.Mended));
    found.push_back(std::move(damaged.Damage));
  }
  if (mend) text.Lines = std::move(kept);
}

}  // namespace

std::string ShowNuls(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\0') {
      out += text[i++];
      continue;
    }
    const std::size_t end = std::min(text.find_first_not_of('\0', i), text.size());
    out += end - i == 1 ? std::string("<NUL>") : "<NUL x" + std::to_string(end - i) + ">";
    i = end;
  }
  return out;
}

std::vector<TIniLineDamage> FindUnstorableIniLines(const std::string& fileName) {
  std::lock_guard<std::mutex> lock(IniLock);
  TIniText text = LoadIniText(fileName);
  std::vector<TIniLineDamage> found;
  SweepUnstorableLines(text, found, false);
  return found;
}

void MendUnstorableIniLines(const std::string& fileName, TIniFileMode mode) {
  std::lock_guard<std::mutex> lock(IniLock);
  std::string bytes;
  const int readError = ReadFileBytes(fileName, bytes);
  if (readError != 0) FailWrite(fileName, readError);
  TIniText text = ParseIniText(bytes);
  std::vector<TIniLineDamage> found;
  SweepUnstorableLines(text, found, true);
  if (!found.empty()) SaveIniText(fileName, text, mode);
}

TIniFileWrite SetIniFileWrite(TIniFileWrite Write) { return IniWrite.exchange(Write ? Write : ::write); }

bool IsStorableIniText(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// ---- TCustomIniFile ---------------------------------------------------------

TCustomIniFile::TCustomIniFile(std::string fileName, TIniFileMode mode)
    : FFileName(std::move(fileName)), FMode(mode) {}

void TCustomIniFile::ReadSectionValues(std::string_view section, TStringList& values) {
  TStringList keys;
  ReadSection(section, keys);
  values.BeginUpdate();
  values.Clear();
  for (int i = 0; i < keys.Count(); ++i) values.Add(keys[i] + "=" + ReadString(section, keys[i], ""));
  values.EndUpdate();
}

bool TCustomIniFile::SectionExists(std::string_view section) {
  TStringList keys;
  ReadSection(section, keys);
  return keys.Count() > 0;
}

bool TCustomIniFile::ValueExists(std::string_view section, std::string_view ident) {
  TStringList keys;
  ReadSection(section, keys);
  return keys.IndexOf(ident) >= 0;
}

int TCustomIniFile::ReadInteger(std::string_view section, std::string_view ident, int defaultValue) {
  return StrToIntDef(ReadString(section, ident, ""), defaultValue);
}

void TCustomIniFile::WriteInteger(std::string_view section, std::string_view ident, int value) {
  WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) {
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(std::string_view section, std::string_view ident, double defaultValue) {
  return StrToFloatDef(ReadString(section, ident, ""), defaultValue);
}

void TCustomIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
  WriteString(section, ident, FloatToStr(value));
}

TDateTime TCustomIniFile::ReadDate(std::string_view section, std::string_view ident, TDateTime defaultValue) {
  return StrToDateDef(ReadString(section, ident, ""), defaultValue);
}

void TCustomIniFile::WriteDate(std::string_view section, std::string_view ident, TDateTime value) {
  WriteString(section, ident, DateToStr(value));
}

TDateTime TCustomIniFile::ReadDateTime(std::string_view section, std::string_view ident,
                                       TDateTime defaultValue) {
  return StrToDateTimeDef(ReadString(section, ident, ""), defaultValue);
}

void TCustomIniFile::WriteDateTime(std::string_view section, std::string_view ident, TDateTime value) {
  WriteString(section, ident, DateTimeToStr(value));
}

TDateTime TCustomIniFile::ReadTime(std::string_view section, std::string_view ident, TDateTime defaultValue) {
  return StrToTimeDef(ReadString(section, ident, ""), defaultValue);
}

void TCustomIniFile::WriteTime(std::string_view section, std::string_view ident, TDateTime value) {
  WriteString(section, ident, TimeToStr(value));
}

// ---- TIniFile ---------------------------------------------------------------

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view defaultValue) {
  std::lock_guard<std::mutex> lock(IniLock);
  return ValueIn(LoadIniText(FFileName), Trim(section), Trim(ident)).value_or(std::string(defaultValue));
}

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  CheckSection(section, FFileName);
  CheckKey(ident, FFileName);
  CheckValue(section, ident, value, FFileName);
  std::lock_guard<std::mutex> lock(IniLock);
  std::string bytes;
  const int readError = ReadFileBytes(FFileName, bytes);
  const bool exists = readError == 0;
  if (!exists && FileExists(FFileName)) FailWrite(FFileName, readError);
  TIniText text = ParseIniText(bytes);
  if (SetValueIn(text, Trim(section), Trim(ident), StoredValue(value)) || !exists)
    SaveIniText(FFileName, text, FMode);
}

void TIniFile::ReadSection(std::string_view section, TStringList& keys) {
  std::lock_guard<std::mutex> lock(IniLock);
  KeysIn(LoadIniText(FFileName), Trim(section), keys);
}

void TIniFile::ReadSections(TStringList& sections) {
  std::lock_guard<std::mutex> lock(IniLock);
  SectionsIn(LoadIniText(FFileName), sections);
}

void TIniFile::ReadSectionValues(std::string_view section, TStringList& values) {
  std::lock_guard<std::mutex> lock(IniLock);
  SectionValuesIn(LoadIniText(FFileName), Trim(section), values);
}

void TIniFile::EraseSection(std::string_view section) {
  std::lock_guard<std::mutex> lock(IniLock);
  TIniText text = LoadIniText(FFileName);
  if (EraseSectionIn(text, Trim(section))) SaveIniText(FFileName, text, FMode);
}

void TIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  std::lock_guard<std::mutex> lock(IniLock);
  TIniText text = LoadIniText(FFileName);
  if (DeleteKeyIn(text, Trim(section), Trim(ident))) SaveIniText(FFileName, text, FMode);
}

// ---- TMemIniFile ------------------------------------------------------------

TMemIniFile::TMemIniFile(std::string fileName, TIniFileMode mode)
    : TCustomIniFile(std::move(fileName), mode), FText(new TIniText) {
  Load();
}

// A file that is there but cannot be read is held as empty, as a missing
// one is, and is never replaced: writing back the few values set since
// would lose every other one it holds.
void TMemIniFile::Load() {
  std::string bytes;
  const int readError = ReadFileBytes(FFileName, bytes);
  FUnreadable = readError != 0 && FileExists(FFileName);
  FUnreadableError = FUnreadable ? readError : 0;
  if (FUnreadable)
    LogWrite(TLogLevel::Warning, "TMemIniFile::Load", "Einstellungsdatei nicht lesbar: " + FFileName,
             SysErrorMessage(readError));
  *FText = FUnreadable ? TIniText{} : ParseIniText(bytes);
}

TMemIniFile::~TMemIniFile() { delete FText; }

std::string TMemIniFile::ReadString(std::string_view section, std::string_view ident,
                                    std::string_view defaultValue) {
  return ValueIn(*FText, Trim(section), Trim(ident)).value_or(std::string(defaultValue));
}

void TMemIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  CheckSection(section, FFileName);
  CheckKey(ident, FFileName);
  CheckValue(section, ident, value, FFileName);
  SetValueIn(*FText, Trim(section), Trim(ident), StoredValue(value));
}

void TMemIniFile::ReadSection(std::string_view section, TStringList& keys) {
  KeysIn(*FText, Trim(section), keys);
}

void TMemIniFile::ReadSections(TStringList& sections) { SectionsIn(*FText, sections); }

void TMemIniFile::EraseSection(std::string_view section) { EraseSectionIn(*FText, Trim(section)); }

void TMemIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  DeleteKeyIn(*FText, Trim(section), Trim(ident));
}

void TMemIniFile::UpdateFile() {
  if (FUnreadable) FailWrite(FFileName, FUnreadableError);
  std::lock_guard<std::mutex> lock(IniLock);
  SaveIniText(FFileName, *FText, FMode);
}

void TMemIniFile::Rename(std::string fileName, bool reload) {
  FFileName = std::move(fileName);
  if (reload)
    Load();
  else
    FUnreadable = false;  // what is held now goes to the new file
}
