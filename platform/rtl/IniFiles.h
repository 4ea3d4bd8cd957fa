// Ini files with the platform's profile-file semantics.
//
// TIniFile keeps nothing in memory: every read parses the file anew and
// every write reads, changes and rewrites it (through a temporary file that
// replaces the original, so readers never see half a file). Sections and
// keys match without regard to case (Windows-1252 letters); the first
// matching section and key count. A missing file, section or key gives the
// default. Blanks around keys and values are removed and one pair of equal
// quotes ('...' or "...") around a value is stripped; nothing else is
// unescaped. A value that this would change (outer blanks, enclosing quotes)
// is written inside one more pair of double quotes, so every value reads
// back as written. Lines starting with ';' are comments. Rewriting keeps every
// other line as it was, comments and blank lines included, and the file's
// line endings (CR LF for new files); a new key goes after the last key of
// its section, a new section at the end.
//
// A value is read back whole, however long: a reader with a fixed buffer
// would cut it, and a setting read, changed and written back would lose its
// tail.
//
// Names and values that would change the file's structure on reading back
// (a line break anywhere, ']' in a section name, '=' in a key, a key
// starting with '[' or ';') are refused with EIniFileException, and so is
// a write that cannot replace the file: "Unable to write to <file>: <the
// system's reason>". A file without write rights (read-only for the
// superuser too) is not replaced, though its folder would allow it: the
// write fails as for a read-only folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

class TStringList;
struct TIniText;

class EIniFileException : public Exception {
public:
  EIniFileException(std::string message, std::string fileName, int errorCode = 0)
      : Exception(std::move(message)), FileName(std::move(fileName)), ErrorCode(errorCode) {}
  // The file the refused or failed write was for.
  std::string FileName;
  // The system's reason why the file could not be written or read (errno);
  // 0 for a name or value refused before anything was tried.
  int ErrorCode = 0;
};

// Whether the writer takes this text as a section name, key or value: a
// line break or a NUL in it would not read back as the same lines. Readers
// that must be able to write back what they read check against this rule.
bool IsStorableIniText(std::string_view text);

// The call that puts an ini file's bytes on disk: the system's write, or in
// a test one that fails as a full disk does (nullptr puts the system's
// back). Returns the previous one.
using TIniFileWrite = ssize_t (*)(int Handle, const void* Data, std::size_t Size);
TIniFileWrite SetIniFileWrite(TIniFileWrite Write);

enum class TIniFileMode {
  Shared,     // created with the usual permissions (0666 before the umask)
  OwnerOnly,  // created (and kept) readable and writable by the owner only
};

// A line of an ini file that its writer could not write back, a NUL being
// in it.
struct TIniLineDamage {
  enum class TOutcome {
    // The reader takes the section name, or the key and value, whole: the
    // NULs lie among the outer blanks it drops. The line is mended to what
    // it reads.
    Kept,
    // What the reader takes would hold a NUL: the line goes (a header with
    // its section), so its values read as their defaults.
    Reset,
    // The line holds neither a header nor a key (a NUL tail, say): it goes,
    // and nothing reads otherwise.
    Removed,
  };
  TOutcome Outcome = TOutcome::Removed;
  // The section the line lies in and the key it holds, as the reader names
  // them; the key is empty for a header and for a line without a key.
  std::string Section;
  std::string Key;
  // "[section] key" for a key, "[section]" for a header, else the line
  // itself; a run of NULs shows as one mark with its length ("<NUL x12>").
  std::string Entry;
};

// The damaged lines of the file, in file order; none for a file that is
// missing or cannot be read.
std::vector<TIniLineDamage> FindUnstorableIniLines(const std::string& fileName);
// Mends those lines as their outcome says. Raises EIniFileException when the
// file cannot be rewritten.
void MendUnstorableIniLines(const std::string& fileName, TIniFileMode mode);
// The text with each run of NULs as one mark with its length.
std::string ShowNuls(std::string_view text);

class TCustomIniFile {
public:
  explicit TCustomIniFile(std::string fileName, TIniFileMode mode = TIniFileMode::Shared);
  virtual ~TCustomIniFile() = default;

  const std::string& FileName() const { return FFileName; }
  TIniFileMode Mode() const { return FMode; }

  virtual std::string ReadString(std::string_view section, std::string_view ident,
                                 std::string_view defaultValue) = 0;
  virtual void WriteString(std::string_view section, std::string_view ident,
                           std::string_view value) = 0;
  // Key names of a section, in file order; the list is cleared first.
  virtual void ReadSection(std::string_view section, TStringList& keys) = 0;
  virtual void ReadSections(TStringList& sections) = 0;
  // "key=value" lines of a section.
  virtual void ReadSectionValues(std::string_view section, TStringList& values);
  virtual void EraseSection(std::string_view section) = 0;
  virtual void DeleteKey(std::string_view section, std::string_view ident) = 0;
  virtual void UpdateFile() = 0;

  // A section without keys does not exist: callers test for a section to
  // learn whether anything was ever stored in it.
  bool SectionExists(std::string_view section);
  bool ValueExists(std::string_view section, std::string_view ident);

  // Integers as StrToIntDef reads them (hex "$" and "0x" included).
  int ReadInteger(std::string_view section, std::string_view ident, int defaultValue);
  void WriteInteger(std::string_view section, std::string_view ident, int value);
  // Any integer other than 0 is true; written as "1" or "0".
  bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue);
  void WriteBool(std::string_view section, std::string_view ident, bool value);
  // Floats, dates and times in the texts of the global FormatSettings;
  // unreadable texts give the default.
  double ReadFloat(std::string_view section, std::string_view ident, double defaultValue);
  void WriteFloat(std::string_view section, std::string_view ident, double value);
  TDateTime ReadDate(std::string_view section, std::string_view ident, TDateTime defaultValue);
  void WriteDate(std::string_view section, std::string_view ident, TDateTime value);
  TDateTime ReadDateTime(std::string_view section, std::string_view ident, TDateTime defaultValue);
  void WriteDateTime(std::string_view section, std::string_view ident, TDateTime value);
  TDateTime ReadTime(std::string_view section, std::string_view ident, TDateTime defaultValue);
  void WriteTime(std::string_view section, std::string_view ident, TDateTime value);

protected:
  std::string FFileName;
  TIniFileMode FMode;
};

// The profile file itself: the file is opened for each call.
class TIniFile : public TCustomIniFile {
public:
  using TCustomIniFile::TCustomIniFile;
  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view defaultValue) override;
  void WriteString(std::string_view section, std::string_view ident,
                   std::string_view value) override;
  void ReadSection(std::string_view section, TStringList& keys) override;
  void ReadSections(TStringList& sections) override;
  void EraseSection(std::string_view section) override;
  void DeleteKey(std::string_view section, std::string_view ident) override;
  void ReadSectionValues(std::string_view section, TStringList& values) override;
  void UpdateFile() override {}
};

// The same file held in memory: read once when created, written by
// UpdateFile (and not before).
class TMemIniFile : public TCustomIniFile {
public:
  explicit TMemIniFile(std::string fileName, TIniFileMode mode = TIniFileMode::Shared);
  ~TMemIniFile() override;
  TMemIniFile(const TMemIniFile&) = delete;
  TMemIniFile& operator=(const TMemIniFile&) = delete;

  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view defaultValue) override;
  void WriteString(std::string_view section, std::string_view ident,
                   std::string_view value) override;
  void ReadSection(std::string_view section, TStringList& keys) override;
  void ReadSections(TStringList& sections) override;
  void EraseSection(std::string_view section) override;
  void DeleteKey(std::string_view section, std::string_view ident) override;
  void UpdateFile() override;
  // Points the object at another file; with reload its content replaces
  // what is held (unsaved changes are dropped).
  void Rename(std::string fileName, bool reload);

private:
  void Load();

  TIniText* FText;
  bool FUnreadable = false;  // the file is there but could not be read
  int FUnreadableError = 0;  // and why
};
