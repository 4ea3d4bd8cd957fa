// What report layout files (".gwrpt") and label layout files (".gwlbl")
// share: the file names of a report id, the layout numbers with their names
// and dates, the version and release checks, the reset from the factory
// copy, the merge of newer factory layouts and the removal of a layout.
//
// File layout (an ini file, names matched without regard to case):
//   [General]      Ver (only "V120" is read), RelDate, LayoutId, Title
//   [LayoutNames]  L<n>=name of layout n; L0, the standard layout, exists
//   [LayoutDates]  L<n>=YYYYMMDD
//   [L<n>_...]     the content sections of layout n (LayoutSections())
// plus the kind's own sections. A user's file lives in the settings
// folder's "Report/" subfolder, its factory copy under the same name in the
// program's "Default/" folder.
//
// A file that is not well formed (no [General] or [LayoutNames], a line
// that is neither a section, a key nor a comment, a line the ini writer
// would refuse to write, a last line cut short, a number or column text
// that does not read) and a file of another version count as damaged: reading it
// changes nothing, and ResetAfterFailedRead puts the factory copy in its
// place after keeping the damaged file as "<name>.bak" and telling the user.
//
// Values read back as written, outer blanks and enclosing quotes included,
// as in every ini file the program writes. Files written before read as
// they always did.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/IniFiles.h"

class TFont;
class TStringList;

constexpr const char* LayoutFileVersion = "V120";

// Reads typed values and remembers the first one that is not well formed,
// so that a layout is taken only when all of it reads.
class TLayoutIniReader {
public:
  explicit TLayoutIniReader(TCustomIniFile& AIni) : FIni(AIni) {}
  std::string Str(const std::string& ASection, const std::string& AKey, const std::string& ADefault);
  int Int(const std::string& ASection, const std::string& AKey, int ADefault);
  bool Bool(const std::string& ASection, const std::string& AKey, bool ADefault);
  void Fail(const std::string& AProblem);
  bool Ok() const { return FProblem.empty(); }
  const std::string& Problem() const { return FProblem; }
  TCustomIniFile& Ini() { return FIni; }

private:
  TCustomIniFile& FIni;
  std::string FProblem;
};

// The first structural damage of an ini text (see above), empty when none;
// in the user's language.
std::string FindLayoutFileDamage(const std::string& ABytes);

// The ini file every layout file is written through.
class TLayoutIniFile : public TMemIniFile {
public:
  using TMemIniFile::TMemIniFile;
};

// Takes the leading double-quoted text of a column or field string and the
// comma behind it off ARest and returns it with doubled quotes undoubled.
// The quoted text ends at the first quote that is neither doubled nor
// followed by anything but a comma, so texts holding quotes and commas
// split where they were joined. A string without an opening quote keeps
// the older reading: up to the first quote-comma pair after the start, or
// nothing when there is none.
std::string TakeQuotedField(std::string& ARest);

// The PDF page of a layout (section "L<n>_PDF"), the same for reports and
// labels. Margins in 1/10 mm.
struct TPdfPageSettings {
  int PdfOrientation = 0;
  int PdfSize = 0;
  bool PdfSeitenTrennen = false;
  int PdfORand = 70, PdfURand = 70, PdfLRand = 70, PdfRRand = 70;
};
void ReadPdfPage(TLayoutIniReader& AReader, const std::string& ASection, TPdfPageSettings& APage);
void WritePdfPage(TCustomIniFile& AIni, const std::string& ASection, const TPdfPageSettings& APage);

// Makes AFont a copy of ASource (no own font for nullptr), reusing a font
// already there.
void AssignOwnFont(std::unique_ptr<TFont>& AFont, const TFont* ASource);

// Reads the font text behind position APos (1-based) of ARest into AFont;
// no text means no own font. False, with AFont untouched, when the text is
// not a font.
bool ReadFontTail(const std::string& ARest, int APos, std::unique_ptr<TFont>& AFont);

// The values of the keys of a section, in file order, without empty ones.
std::vector<std::string> ReadSectionEntries(TCustomIniFile& AIni, const std::string& ASection,
                                            const std::string& AKeyPrefix);

class TLayoutFileBase {
public:
  virtual ~TLayoutFileBase() = default;

  // ReportIdStr: the id with leading zeros to nine digits (longer ids
  // whole); empty when the kind has no file for ids of 0 and below.
  void SetReportId(int AReportId);
  std::string GetUserFileName() const;
  std::string GetFactoryFileName() const;
  bool IsLayoutAvailable() const;
  bool CheckVersion() const { return Version == LayoutFileVersion; }
  // False when the factory copy carries layouts newer than this file.
  // A factory copy that is there but cannot be read raises EInOutError.
  bool CheckRelDatum();
  // Merges the factory layouts dated after RelDatum into the user's file
  // and returns how many; a new standard layout moves the user's aside
  // when the file has one (a name or content). File errors, and a file
  // without free numbers for them, pass through to the caller with the
  // file unchanged.
  int INsertNewDefaults();
  // Appends every "L<n>=name" with n >= 0 as (name, TIntObject(n)), of the
  // factory copy while it stands in for the user's file (UnreadableReason);
  // AList should own its objects.
  void ReadLAyoutNamen(TStringList& AList);
  // Reads the user's file (current layout, with fall-back to layout 0);
  // when that fails, ResetAfterFailedRead. False when no layout could be
  // read. A file that cannot be read or copied raises EInOutError with its
  // name and the system's reason, and the user's file stays as it was.
  bool ReadOrReset();
  // After a read of the user's file that failed: puts the factory copy in
  // its place and reads it. A damaged file (a file of another version among
  // them) is first kept byte for byte beside it (KeepNumberedBackup), and
  // one box (owned by AOwnerWindow) names the file, the backup and the
  // cause. When it cannot be kept, or the factory copy cannot take its
  // place (a file the user made read-only, a folder of its name), it is not
  // replaced:
  // the factory copy is read into memory only, UnreadableReason says why,
  // and the box says so. False, with the user's file untouched, when there
  // is no factory copy or it does not read.
  bool ResetAfterFailedRead(void* AOwnerWindow = nullptr);
  // Reads the user's file as ReadFromFile("", -1, true) does. When the file
  // is there but cannot be read, the factory copy is read into memory in
  // its place, the user's file stays as it is and UnreadableReason keeps
  // the read error's text until a later read of the user's file works. A
  // factory copy that is missing or does not read lets the read error go
  // on.
  bool ReadUserOrFactory();
  // Empty unless the layout in memory is the factory copy standing in for
  // a user's file that could not be read: saving then leaves that file
  // alone, so that its own layouts are there once it reads again.
  std::string UnreadableReason;

  // False when the file is missing or does not read; a file that is there
  // but cannot be read raises EInOutError.
  virtual bool ReadFromFile(const std::string& AFilename, int ALAyoutId, bool Autoreset) = 0;
  // Puts the factory copy in place of the user's file and reads it. False
  // only when there is no factory copy or it does not read; a copy that
  // fails raises EInOutError, so that nobody is sent to reinstall a
  // factory copy that is there.
  virtual bool ResetToDefault() = 0;

  int ReportId = 0;
  std::string ReportIdStr;
  bool IsSpecialFormat = false;
  // Inserted into the file name when IsSpecialFormat is set.
  std::string SpecialSuffix;
  int aktLAyoutId = 0;
  std::string aktLayoutName;
  std::string aktLayoutDatum;
  std::string Version = LayoutFileVersion;
  std::string RelDatum;
  bool FileOK = false;
  // Set by the last read that found its file damaged, with the reason:
  // DamageCause in the user's language, DamageText with the file's name.
  bool FileDamaged = false;
  std::string DamageText;
  std::string DamageCause;
  // Caption of the owning window, stored as the file's title.
  std::string FormCaption;

protected:
  // ".gwrpt" or ".gwlbl".
  virtual const char* FileExtension() const = 0;
  virtual bool HasFileForNonPositiveId() const = 0;
  // The factory's release date when the factory file has none.
  virtual std::string FactoryRelDateDefault() const = 0;
  // The date given to the user's old standard layout when it moves aside.
  virtual std::string MovedStandardDate(TCustomIniFile& AUser) const = 0;
  // Suffixes of the sections that make up one layout ("_Printer", ...).
  virtual std::vector<std::string> LayoutSections() const = 0;
  // Copies the factory file over the user's and translates the layout
  // names of 0 to 100 up to the first missing one. False without factory
  // copy; a factory copy that cannot be read or a user's file that cannot
  // be written raises EInOutError naming the file and the reason.
  bool CopyFactoryToUser();
  // One more than the highest n among the user's "L<n>" names; the first of
  // ACount numbers in a row. Raises Exception, naming the file and the
  // highest number, when they do not all fit below the top of the range.
  int NextLayoutNumber(TCustomIniFile& AIni, int ACount = 1);
  // Removes layout n's name, date and LayoutSections(); errors ignored.
  void DeleteLayoutEntries(int ALayoutId);
  // Checks the file's structure; false (and FileDamaged) when damaged.
  bool CheckFileStructure(const std::string& AFileName);
  void MarkDamaged(const std::string& AFileName, const std::string& AProblem);
  // A file of another version reads as damaged, so that it is kept before
  // a reset puts the factory copy in its place.
  bool CheckFileVersion(const std::string& AFileName);

  // The layout a read takes: its number, name and date.
  struct TLayoutChoice {
    int Id = 0;
    std::string Name;
    std::string Datum;
  };
  // Layout AId when it has a name; otherwise, with Autoreset, the standard
  // layout 0. False when neither applies. ADateDefault stands in for a
  // missing date.
  bool ChooseLayout(TLayoutIniReader& AReader, int AId, bool Autoreset, const std::string& ADateDefault,
                    TLayoutChoice& AChoice) const;
  // Makes AChoice the current layout.
  void TakeLayout(const TLayoutChoice& AChoice);

private:
  // Keeps the damaged user's file by KeepNumberedBackup; the text of the
  // failure, empty when it was kept.
  std::string KeepDamagedFile();
  std::string FBackupFileName;
  // ResetToDefault; the text of a file error, empty when there was none.
  std::string TryResetToDefault(bool& AOk);
  void TellResetOutcome(void* AOwnerWindow, const std::string& AKeepFailure, const std::string& AReplaceFailure);
  // Whether the user's file holds a standard layout: a name or content.
  bool HasStandardLayout(TCustomIniFile& AUser) const;
  void MoveStandardLayoutAside(TCustomIniFile& AUser, const std::string& ATarget);
  void CopyLayoutSections(TCustomIniFile& ASource, const std::string& AFrom, TCustomIniFile& ADest,
                          const std::string& ATo);
};

// Opens AFileName, lets AWrite change it and writes it back. Nothing for
// an empty name; a file error (an existing file that cannot be read among
// them) leaves the file as it was and is shown to the user in an error box. False after such an error, so that a designer does
// not take its unsaved changes for saved.
bool SaveLayoutIni(const std::string& AFileName, const std::function<void(TCustomIniFile&)>& AWrite);

// Every key and value of a section into another section (same keys).
void CopyIniSection(TCustomIniFile& ASource, const std::string& AFrom, TCustomIniFile& ADest,
                    const std::string& ATo);
