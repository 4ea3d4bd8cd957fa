#include "reports/LayoutFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "foundation/AllgemeinFiles.h"
#include "foundation/AllgemeinFonts.h"
#include "foundation/AllgemeinLists.h"
#include "foundation/AllgemeinText.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/guiapi/Font.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

namespace {

constexpr const char* GeneralSection = "General";
constexpr const char* SecNames = "LayoutNames";
constexpr const char* SecDates = "LayoutDates";
// The text whose translation names a standard layout without a name.
constexpr const char* StandardLayoutText = "rpt_Standard";

std::string LayoutKey(int ALayoutId) { return "L" + IntToStr(ALayoutId); }

// A layout file that is there but cannot be read or written is no missing
// file: taken for empty, it would be called damaged or sent the user to
// reinstall the program. The error names the file and the system's reason.
[[noreturn]] void ThrowFileError(const char* AProblem, const std::string& AFileName, int AErrno) {
  throw EFileFailure(TFileFailure{AProblem, AFileName, AErrno});
}

int OpenForReading(const std::string& AFileName) {
  const int fd = ::open(ToOsPath(ResolveFileNameCase(AFileName)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowFileError("Datei kann nicht gelesen werden:", AFileName, errno);
  return fd;
}

// The ini reader takes an unreadable file for an empty one; layout files
// are checked first, so that a read or a write-back does not lose them.
void CheckReadable(const std::string& AFileName) { ::close(OpenForReading(AFileName)); }

std::string ReadFileBytes(const std::string& AFileName) {
  const int fd = OpenForReading(AFileName);
  TScopeExit closeFile([fd] { ::close(fd); }, "ReadFileBytes");
  std::string bytes;
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowFileError("Datei kann nicht gelesen werden:", AFileName, errno);
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

void CopyOrThrow(const std::string& ASource, const std::string& ADest) {
  CheckReadable(ASource);
  errno = 0;
  if (!CopyFile(ASource, ADest, false)) ThrowFileError("Datei kann nicht geschrieben werden:", ADest, errno);
}

std::string SettingsReportVerz() {
  return AppCfg ? AppCfg->GetAppSettingsSubVerz("Report") : std::string();
}

std::string DefaultVerz() { return AppCfg ? AppCfg->GetAppDefaultVerz() : std::string(); }

}  // namespace

// ---- Reading ------------------------------------------------------------------

std::string TLayoutIniReader::Str(const std::string& ASection, const std::string& AKey,
                                  const std::string& ADefault) {
  return FIni.ReadString(ASection, AKey, ADefault);
}

int TLayoutIniReader::Int(const std::string& ASection, const std::string& AKey, int ADefault) {
  const std::string raw = Trim(FIni.ReadString(ASection, AKey, ""));
  if (raw.empty()) return ADefault;
  int value = 0;
  if (TryStrToInt(raw, value)) return value;
  Fail("[" + ASection + "] " + AKey + "=" + raw);
  return ADefault;
}

bool TLayoutIniReader::Bool(const std::string& ASection, const std::string& AKey, bool ADefault) {
  return Int(ASection, AKey, ADefault ? 1 : 0) != 0;
}

void TLayoutIniReader::Fail(const std::string& AProblem) {
  if (FProblem.empty()) FProblem = AProblem;
}

std::string FindLayoutFileDamage(const std::string& ABytes) {
  if (ABytes.empty()) return MLText("leere Datei");
  if (ABytes.back() != '\n' && ABytes.back() != '\r') return MLText("letzte Zeile unvollstaendig");
  TStringList lines;
  lines.SetText(ABytes);
  for (int i = 0; i < lines.Count(); ++i) {
    // A line the ini writer would refuse to write reads, but any layout
    // saved after it, and every merge, would fail on it for good.
    if (!IsStorableIniText(lines[i])) return MLText("unzulaessiges Zeichen in Zeile") + " " + IntToStr(i + 1);
    const std::string line = Trim(lines[i]);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' ? line.back() != ']' : line.find('=') == std::string::npos)
      return MLText("unlesbare Zeile") + " " + IntToStr(i + 1) + ": " + line;
  }
  return {};
}

namespace {

// The position of the quote that closes a quoted text opened at 0, or npos.
std::size_t ClosingQuote(const std::string& AText) {
  for (std::size_t i = 1; i < AText.size(); ++i) {
    if (AText[i] != '"') continue;
    if (i + 1 < AText.size() && AText[i + 1] == '"') {
      ++i;
      continue;
    }
    return i + 1 == AText.size() || AText[i + 1] == ',' ? i : std::string::npos;
  }
  return std::string::npos;
}

std::string TakeLegacyQuotedField(std::string& ARest) {
  std::size_t end = ARest.find("\",");
  if (end == 0) end = ARest.find("\",", 1);
  if (end == std::string::npos) return {};
  std::string field = StripQuotes(ARest.substr(0, end + 1), '"');
  ARest.erase(0, end + 2);
  return field;
}

}  // namespace

std::string TakeQuotedField(std::string& ARest) {
  const std::size_t close = ARest.empty() || ARest.front() != '"' ? std::string::npos : ClosingQuote(ARest);
  if (close == std::string::npos) return TakeLegacyQuotedField(ARest);
  std::string field;
  for (std::size_t i = 1; i < close; ++i) {
    field.push_back(ARest[i]);
    if (ARest[i] == '"') ++i;
  }
  ARest.erase(0, std::min(close + 2, ARest.size()));
  return field;
}

void ReadPdfPage(TLayoutIniReader& AReader, const std::string& ASection, TPdfPageSettings& APage) {
  APage.PdfOrientation = AReader.Int(ASection, "Orientation", 0);
  APage.PdfSize = AReader.Int(ASection, "Size", 0);
  APage.PdfSeitenTrennen = AReader.Bool(ASection, "SP", false);
  APage.PdfLRand = AReader.Int(ASection, "LR", 70);
  APage.PdfORand = AReader.Int(ASection, "OR", 70);
  APage.PdfRRand = AReader.Int(ASection, "RR", 70);
  APage.PdfURand = AReader.Int(ASection, "UR", 70);
}

void WritePdfPage(TCustomIniFile& AIni, const std::string& ASection, const TPdfPageSettings& APage) {
  AIni.WriteInteger(ASection, "Orientation", APage.PdfOrientation);
  AIni.WriteInteger(ASection, "Size", APage.PdfSize);
  AIni.WriteBool(ASection, "SP", APage.PdfSeitenTrennen);
  AIni.WriteInteger(ASection, "LR", APage.PdfLRand);
  AIni.WriteInteger(ASection, "OR", APage.PdfORand);
  AIni.WriteInteger(ASection, "RR", APage.PdfRRand);
  AIni.WriteInteger(ASection, "UR", APage.PdfURand);
}

void AssignOwnFont(std::unique_ptr<TFont>& AFont, const TFont* ASource) {
  if (!ASource) AFont.reset();
  else if (AFont) AFont->Assign(*ASource);
  else AFont = std::make_unique<TFont>(*ASource);
}

bool ReadFontTail(const std::string& ARest, int APos, std::unique_ptr<TFont>& AFont) {
  const std::string fontText = APos <= static_cast<int>(ARest.size()) ? ARest.substr(APos - 1) : "";
  if (fontText.empty()) {
    AFont.reset();
    return true;
  }
  TFont font;
  try {
    StrToFont(fontText, font);
  } catch (const EConvertError&) {
    // Not a font: the caller records the damage.
    return false;
  }
  AssignOwnFont(AFont, &font);
  return true;
}

std::vector<std::string> ReadSectionEntries(TCustomIniFile& AIni, const std::string& ASection,
                                            const std::string& AKeyPrefix) {
  TStringList keys;
  AIni.ReadSection(ASection, keys);
  std::vector<std::string> values;
  for (int i = 0; i < keys.Count(); ++i) {
    if (!StartsText(AKeyPrefix, keys[i])) continue;
    std::string value = AIni.ReadString(ASection, keys[i], "");
    if (!value.empty()) values.push_back(std::move(value));
  }
  return values;
}

namespace {

// A layout setting that could not be written is lost for the next start:
// the user is told once, and the window goes on with what it shows.
void ReportLayoutSaveFailure(const std::string& AFileName, const std::string& AReason) {
  TMsgBoxRequest box;
  box.Typ = mdtFehler;
  box.Caption = MLText("Fehler");
  box.Text = MLText("Die Layoutdatei konnte nicht gespeichert werden:") + " " + AFileName +
             (AReason.empty() ? std::string() : "\r\n" + AReason);
  MessageService().ShowMessageBox(box);
}

}  // namespace

bool SaveLayoutIni(const std::string& AFileName, const std::function<void(TCustomIniFile&)>& AWrite) {
  if (AFileName.empty()) return true;
  try {
    if (FileExists(AFileName)) CheckReadable(AFileName);
    // Layout files keep the upload targets' passwords.
    TLayoutIniFile ini(AFileName, TIniFileMode::OwnerOnly);
    AWrite(ini);
    ini.UpdateFile();
    return true;
  } catch (...) {
    // Reported: the box names the file and the cause.
    ReportLayoutSaveFailure(AFileName, CurrentExceptionText());
  }
  return false;
}

void CopyIniSection(TCustomIniFile& ASource, const std::string& AFrom, TCustomIniFile& ADest,
                    const std::string& ATo) {
  TStringList keys;
  ASource.ReadSection(AFrom, keys);
  for (int i = 0; i < keys.Count(); ++i) ADest.WriteString(ATo, keys[i], ASource.ReadString(AFrom, keys[i], ""));
}

// ---- File names and checks --------------------------------------------------------

void TLayoutFileBase::SetReportId(int AReportId) {
  ReportId = AReportId;
  if (AReportId <= 0 && !HasFileForNonPositiveId()) {
    ReportIdStr.clear();
    return;
  }
  ReportIdStr = IntToStr(AReportId);
  if (ReportIdStr.size() < 9) ReportIdStr.insert(0, 9 - ReportIdStr.size(), '0');
}

std::string TLayoutFileBase::GetUserFileName() const {
  if (ReportIdStr.empty()) return {};
  return SettingsReportVerz() + "L" + ReportIdStr + (IsSpecialFormat ? SpecialSuffix : "") + FileExtension();
}

std::string TLayoutFileBase::GetFactoryFileName() const {
  if (ReportIdStr.empty()) return {};
  return DefaultVerz() + "L" + ReportIdStr + (IsSpecialFormat ? SpecialSuffix : "") + FileExtension();
}

bool TLayoutFileBase::IsLayoutAvailable() const {
  const std::string factory = GetFactoryFileName();
  return !factory.empty() && FileExists(factory);
}

bool TLayoutFileBase::CheckRelDatum() {
  if (!IsLayoutAvailable()) return true;
  CheckReadable(GetFactoryFileName());
  TMemIniFile factory(GetFactoryFileName());
  return RelDatum >= factory.ReadString(GeneralSection, "RelDate", FactoryRelDateDefault());
}

bool TLayoutFileBase::CheckFileStructure(const std::string& AFileName) {
  std::string problem = FindLayoutFileDamage(ReadFileBytes(AFileName));
  if (problem.empty()) {
    TMemIniFile ini(AFileName);
    if (!ini.SectionExists(GeneralSection)) problem = MLText("Abschnitt fehlt:") + " [General]";
  }
  if (problem.empty()) return true;
  MarkDamaged(AFileName, problem);
  return false;
}

bool TLayoutFileBase::CheckFileVersion(const std::string& AFileName) {
  if (CheckVersion()) return true;
  MarkDamaged(AFileName, MLText("falsche Version:") + " " + Version);
  return false;
}

void TLayoutFileBase::MarkDamaged(const std::string& AFileName, const std::string& AProblem) {
  FileDamaged = true;
  DamageCause = AProblem;
  DamageText = ExtractFileName(AFileName) + ": " + AProblem;
}

bool TLayoutFileBase::ChooseLayout(TLayoutIniReader& AReader, int AId, bool Autoreset,
                                   const std::string& ADateDefault, TLayoutChoice& AChoice) const {
  AChoice.Id = AId;
  AChoice.Name = AReader.Str(SecNames, LayoutKey(AId), "");
  AChoice.Datum = AReader.Str(SecDates, LayoutKey(AId), ADateDefault);
  if (!AChoice.Name.empty()) return true;
  if (!Autoreset) return false;
  AChoice.Id = 0;
  AChoice.Name = AReader.Str(SecNames, LayoutKey(0), MLText(StandardLayoutText));
  AChoice.Datum = AReader.Str(SecDates, LayoutKey(0), ADateDefault);
  return true;
}

void TLayoutFileBase::TakeLayout(const TLayoutChoice& AChoice) {
  aktLAyoutId = AChoice.Id;
  aktLayoutName = AChoice.Name;
  aktLayoutDatum = AChoice.Datum;
}

// ---- Layout numbers ------------------------------------------------------------------

void TLayoutFileBase::ReadLAyoutNamen(TStringList& AList) {
  if (ReportIdStr.empty()) return;
  // While the factory copy stands in for the user's file, its layouts are
  // the ones the window shows, named as a reset would name them.
  const bool standIn = !UnreadableReason.empty();
  TMemIniFile ini(standIn ? GetFactoryFileName() : GetUserFileName());
  TStringList keys;
  ini.ReadSection(SecNames, keys);
  for (int i = 0; i < keys.Count(); ++i) {
    int number = 0;
    if (!TryStrToInt(keys[i].substr(1), number) || number < 0) continue;
    const std::string name = ini.ReadString(SecNames, keys[i], "");
    AList.AddObject(standIn ? MLText(name) : name, new TIntObject(number));
  }
}

int TLayoutFileBase::NextLayoutNumber(TCustomIniFile& AIni, int ACount) {
  TStringList keys;
  AIni.ReadSection(SecNames, keys);
  int highest = 0;
  // Named as the file spells it ("L$7FFFFFFF"), so that a search finds it.
  std::string highestKey;
  for (int i = 0; i < keys.Count(); ++i) {
    const int number = StrToIntDef(keys[i].substr(1), 0);
    if (number <= highest) continue;
    highest = number;
    highestKey = keys[i];
  }
  // Wrapped past the top, a number turns negative: the reader skips those,
  // and a layout moved there would vanish from the list though the file
  // still holds it.
  if (highest > std::numeric_limits<int>::max() - ACount)
    throw Exception(MLText("Die Layoutdatei hat keine freie Layoutnummer mehr:") + " " + GetUserFileName() +
                    "\r\n" + MLText("Die hoechste Nummer ist schon vergeben:") + " " + highestKey);
  return highest + 1;
}

void TLayoutFileBase::DeleteLayoutEntries(int ALayoutId) {
  SaveLayoutIni(GetUserFileName(), [&](TCustomIniFile& ini) {
    ini.DeleteKey(SecNames, LayoutKey(ALayoutId));
    ini.DeleteKey(SecDates, LayoutKey(ALayoutId));
    for (const std::string& suffix : LayoutSections()) ini.EraseSection(LayoutKey(ALayoutId) + suffix);
  });
}

// ---- Reset and merge ----------------------------------------------------------------------

bool TLayoutFileBase::CopyFactoryToUser() {
  if (!IsLayoutAvailable()) return false;
  const std::string user = GetUserFileName();
  // A folder that cannot be made shows as the copy's own error below.
  ForceDirectories(ExtractFilePath(user));
  CopyOrThrow(GetFactoryFileName(), user);
  TLayoutIniFile ini(user);
  for (int n = 0; n <= 100; ++n) {
    const std::string name = ini.ReadString(SecNames, LayoutKey(n), "");
    if (name.empty()) break;
    ini.WriteString(SecNames, LayoutKey(n), MLText(name));
  }
  ini.UpdateFile();
  return true;
}

void TLayoutFileBase::CopyLayoutSections(TCustomIniFile& ASource, const std::string& AFrom, TCustomIniFile& ADest,
                                         const std::string& ATo) {
  // The target number may still hold sections of a deleted layout; they
  // must not mix with the ones that arrive.
  for (const std::string& suffix : LayoutSections()) {
    ADest.EraseSection(ATo + suffix);
    CopyIniSection(ASource, AFrom + suffix, ADest, ATo + suffix);
  }
}

bool TLayoutFileBase::HasStandardLayout(TCustomIniFile& AUser) const {
  if (!AUser.ReadString(SecNames, "L0", "").empty()) return true;
  for (const std::string& suffix : LayoutSections())
    if (AUser.SectionExists("L0" + suffix)) return true;
  return false;
}

void TLayoutFileBase::MoveStandardLayoutAside(TCustomIniFile& AUser, const std::string& ATarget) {
  // Without a name of its own it keeps the one the reader shows for it.
  std::string name = AUser.ReadString(SecNames, "L0", "");
  if (name.empty()) name = StandardLayoutText;
  AUser.WriteString(SecNames, ATarget, MLText(name));
  AUser.WriteString(SecDates, ATarget, MovedStandardDate(AUser));
  CopyLayoutSections(AUser, "L0", AUser, ATarget);
  for (const std::string& suffix : LayoutSections()) AUser.EraseSection("L0" + suffix);
}

namespace {

// One number for each newer factory layout but the standard one, which
// needs a number only for the user's own standard layout that moves aside.
int MergeNumbersNeeded(const std::vector<std::pair<std::string, std::string>>& ANewer, bool AMovesStandard) {
  int needed = 0;
  for (const auto& entry : ANewer)
    if (AMovesStandard || !SameText(entry.first, "L0")) ++needed;
  return needed;
}

}  // namespace

int TLayoutFileBase::INsertNewDefaults() {
  if (!IsLayoutAvailable()) return 0;
  CheckReadable(GetFactoryFileName());
  if (FileExists(GetUserFileName())) CheckReadable(GetUserFileName());
  TMemIniFile factory(GetFactoryFileName());
  TLayoutIniFile user(GetUserFileName());
  TStringList keys;
  factory.ReadSection(SecDates, keys);
  std::vector<std::pair<std::string, std::string>> newer;
  for (int i = 0; i < keys.Count(); ++i) {
    const std::string date = factory.ReadString(SecDates, keys[i], "00000000");
    if (date > RelDatum) newer.emplace_back(keys[i], date);
  }
  // Every number is taken before anything is written, so that a file
  // without room keeps all it had.
  const bool movesStandard = HasStandardLayout(user);
  const int needed = MergeNumbersNeeded(newer, movesStandard);
  const int first = needed == 0 ? 0 : NextLayoutNumber(user, needed);
  int taken = 0;
  const auto nextKey = [&] { return LayoutKey(first + taken++); };
  for (const auto& [key, date] : newer) {
    std::string target = "L0";
    if (!SameText(key, "L0")) target = nextKey();
    else if (movesStandard) MoveStandardLayoutAside(user, nextKey());
    const std::string name = MLText(factory.ReadString(SecNames, key, ""));
    user.WriteString(SecNames, target, "*" + MLText("Neu") + "* " + name);
    user.WriteString(SecDates, target, date);
    CopyLayoutSections(factory, key, user, target);
  }
  user.WriteString(GeneralSection, "RelDate", factory.ReadString(GeneralSection, "RelDate", FactoryRelDateDefault()));
  user.UpdateFile();
  return static_cast<int>(newer.size());
}

bool TLayoutFileBase::ReadOrReset() {
  FileDamaged = false;
  if (ReadFromFile("", -1, true)) return true;
  return ResetAfterFailedRead();
}

bool TLayoutFileBase::ResetAfterFailedRead(void* AOwnerWindow) {
  if (!IsLayoutAvailable()) return false;
  const bool damaged = FileDamaged;
  const std::string cause = DamageCause;
  FBackupFileName.clear();
  const std::string keepFailure = damaged ? KeepDamagedFile() : std::string();
  bool ok = false;
  std::string replaceFailure;
  if (keepFailure.empty()) replaceFailure = TryResetToDefault(ok);
  if (!keepFailure.empty() || !replaceFailure.empty()) {
    // Not replaced, the file stays as it is: the window shows the factory
    // layouts until the file is mended, and saving leaves the file alone.
    ok = ReadFromFile(GetFactoryFileName(), -1, true);
    if (ok) UnreadableReason = damaged ? cause : replaceFailure;
  }
  // The reads above start afresh; the box tells the user's file's cause.
  FileDamaged = damaged;
  DamageCause = cause;
  if (ok && (damaged || !replaceFailure.empty())) TellResetOutcome(AOwnerWindow, keepFailure, replaceFailure);
  return ok;
}

std::string TLayoutFileBase::TryResetToDefault(bool& AOk) {
  try {
    AOk = ResetToDefault();
    return {};
  } catch (const EInOutError&) {
    // Told in the box that follows; the factory copy stands in meanwhile.
    AOk = false;
    return CurrentExceptionText();
  }
}

std::string TLayoutFileBase::KeepDamagedFile() {
  try {
    FBackupFileName = KeepNumberedBackup(GetUserFileName());
    return {};
  } catch (const EInOutError&) {
    // Told in the box that follows: the file stays as it is.
    return CurrentExceptionText();
  }
}

// Names the file, why it did not read or could not be replaced, where its
// backup went, and what the window shows now.
void TLayoutFileBase::TellResetOutcome(void* AOwnerWindow, const std::string& AKeepFailure,
                                       const std::string& AReplaceFailure) {
  const std::string file = GetUserFileName();
  std::string text;
  if (FileDamaged)
    text = MLText("Die Layoutdatei kann nicht gelesen werden:") + " " + file + "\r\n" + MLText("Ursache:") + " " +
           DamageCause + "\r\n";
  else
    text = MLText("Die Layoutdatei kann nicht angelegt werden:") + " " + file + "\r\n";
  if (!AKeepFailure.empty())
    text += MLText("Sie kann nicht gesichert werden:") + " " + AKeepFailure + "\r\n";
  else if (!FBackupFileName.empty())
    text += MLText("Sie wurde unveraendert gesichert als:") + " " + FBackupFileName + "\r\n";
  if (!AReplaceFailure.empty())
    text += MLText(FileDamaged ? "Sie kann nicht ersetzt werden:" : "Ursache:") + " " + AReplaceFailure + "\r\n";
  if (AKeepFailure.empty() && AReplaceFailure.empty())
    text += MLText("An ihrer Stelle gelten jetzt die Layouts der Vorgabe.");
  else
    text += MLText("Bis sie wieder gelesen werden kann, zeigt das Fenster das Standardlayout; die Datei bleibt "
                   "unveraendert.");
  TMsgBoxRequest box;
  box.Typ = mdtFehler;
  box.Caption = FormCaption.empty() ? MLText("Fehler") : FormCaption;
  box.Text = text;
  box.OwnerWindow = AOwnerWindow;
  MessageService().ShowMessageBox(box);
}

bool TLayoutFileBase::ReadUserOrFactory() {
  try {
    const bool ok = ReadFromFile("", -1, true);
    // A file still damaged keeps the factory layouts standing in for it.
    if (ok) UnreadableReason.clear();
    return ok;
  } catch (const EInOutError&) {
    const std::string reason = CurrentExceptionText();
    if (!IsLayoutAvailable() || !ReadFromFile(GetFactoryFileName(), -1, true)) throw;
    UnreadableReason = reason;
    return true;
  }
}
