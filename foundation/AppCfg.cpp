// The program's configuration: folder layout, the program ini, the
// per-window ini names, CSV delimiters and window positions.
#include "foundation/AppCfg.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>

#include "foundation/AllgemeinFiles.h"
#include "foundation/GWML.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

// Finds and creates the program's folders, loads and saves its settings, and restores window
// positions. TAppCfg::Create resolves the settings folder through "Path.ini", makes the
// subfolders, mends the ini files and then reads the program ini, whose own path depends on that
// settings folder. The free functions for ini names and configured delimiters go through the
// global AppCfg and raise while it is empty, whereas the stage functions take the configuration as
// an argument. The window functions need no configuration: they read stored bounds from an ini the
// caller names and pull them back into reach. AppName has to be set before Create, since the
// folder names are built from it.
std::string AppName;
std::string AppPrefix;
std::string AppReportLabel;
std::string AppMakerLabel;
std::string AppHelpFile;
// Copied into AppVersion during Create, so a later change does not reach a configuration that
// already exists.
int AppProgVersion = 0;
// Create only returns the new object; until the caller stores one here, RequireAppCfg raises.
std::unique_ptr<TAppCfg> AppCfg;

namespace {

const char* const SecGeneral = "General";
const char* const SecFiles = "Files";
const char* const SecWeb = "Web";
const char* const SecStages = "Stages";

const char* const SubCfg = "Cfg";
const char* const SubLogs = "Logs";
const char* const SubReport = "Report";
const char* const SubBackup = "Backup";
// CheckAppSettingsSubFolders creates these and CopyAppSettings copies them, so a name added here
// takes part in both. CHeckAppSettingsRights has its own, shorter list.
const char* const SettingsSubFolders[] = {SubCfg, SubLogs, SubReport, SubBackup};

// The static inside the function is built on first use, so the name can be set or read even while
// other globals are still being initialised. The reference lets SetAppExeName write to it.
std::string& InjectedExeName() {
  static std::string name;
  return name;
}

std::string Verz(const std::string& APath) { return IncludeTrailingPathDelimiter(APath); }

// Creates a folder with its missing parents; a folder that cannot be made
// is an error the caller sees.
void ForceVerz(const std::string& AVerz) {
  if (DirectoryExists(AVerz)) return;
  if (ForceDirectories(AVerz)) return;
  // Taken at once: building the message may touch errno.
  const int reason = errno;
  throw EFolderNotMade(MLText("Ordner kann nicht erstellt werden") + ": " + AVerz, AVerz, reason);
}

// The top of the default folder tree is the user's home folder: it is the
// highest folder an ordinary account may write to, so a fresh account gets
// its folders without special rights.
std::string AppDataDrive() { return Verz(GetHomeDir()); }

std::string OrvantaRoot() { return AppDataDrive() + "OrvantaV12/"; }

// Local date and time as YYYYMMDD_HHMMSS, optionally with milliseconds.
std::string LocalTimeStamp(bool AWithMs) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string stamp = text;
  if (AWithMs) {
    // The milliseconds follow the seconds without a separator and always take three digits:
    // 7000000 ns give "007", so stamps keep one length and sort by time.
    std::snprintf(text, sizeof text, "%03d", static_cast<int>(now.tv_nsec / 1000000));
    stamp += text;
  }
  return stamp;
}

// The program ini holds the upload and mail passwords in plain text, so it
// is created, and kept, readable and writable by its owner only.
TIniFile ProgIni(const TAppCfg& ACfg) { return TIniFile(ACfg.GetIniDateiName(), TIniFileMode::OwnerOnly); }

// The settings key of "Path.ini" that names the settings folder.
std::string SettingsPathKey(TIniFile& APathIni) {
  // The reader and the writer of the settings folder both take the key from here; with separate
  // choices a saved folder might not be found again.
  return APathIni.ReadBool("GW", "GWCfgExtra", false) ? "SettingsPathGWV121" : "SettingsPath";
}

// Whether two names reach one folder (through links too).
bool SameVerz(const std::string& A, const std::string& B) {
  struct stat a {}, b {};
  // Device and inode together identify a folder whatever path or link leads to it. When either one
  // cannot be looked up, for instance because it does not exist yet, the expanded names are
  // compared instead.
  if (::stat(ToOsPath(A).c_str(), &a) == 0 && ::stat(ToOsPath(B).c_str(), &b) == 0)
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  return Verz(ExpandFileName(A)) == Verz(ExpandFileName(B));
}

// Copies the files directly in ASource (not its subfolders) into ATarget;
// false when any file could not be copied.
bool CopyFolderFiles(const std::string& ASource, const std::string& ATarget) {
  if (SameVerz(ASource, ATarget)) return true;  // copying onto itself would empty the files
  bool ok = true;
  for (const std::string& name : FindFiles(ASource, "*")) {
    const std::string source = Verz(ASource) + name;
    if (DirectoryExists(source)) continue;
    // The copy stands left of && so that it runs for every file, even after an earlier one has
    // failed; the failure still stays in ok.
    ok = CopyFile(source, Verz(ATarget) + name, false) && ok;
  }
  return ok;
}

std::string TranslatorIniName(const TAppCfg& ACfg) { return ACfg.GetAppSettingsSubVerz(SubCfg) + "MLTranslator.ini"; }

TAppCfg& RequireAppCfg() {
  // Raises instead of following an empty pointer. The reference given back is valid only as long
  // as AppCfg keeps this object.
  if (!AppCfg) throw Exception("The program's configuration has not been created yet");
  return *AppCfg;
}

}  // namespace

std::string GetAppExeName() {
  // An injected name wins over the name of the running executable. It decides the install folder,
  // the program ini's name and the help file names, so it has to be set before Create; setting it
  // to "" brings the real name back.
  return InjectedExeName().empty() ? GetExeName() : InjectedExeName();
}

void SetAppExeName(const std::string& AExeName) { InjectedExeName() = AExeName; }

// --- construction -----------------------------------------------------------

std::unique_ptr<TAppCfg> TAppCfg::Create(bool DoReadAppCfg) {
  // Owned before Construct runs, so that the object is freed when a folder cannot be made and
  // Construct raises.
  std::unique_ptr<TAppCfg> cfg(new TAppCfg());
  cfg->Construct(DoReadAppCfg);
  return cfg;
}

// The steps depend on each other: the subfolders and both ini names need AppSettingsVerz, and the
// data folders can be defaulted only after the ini had its chance to name them. With DoReadAppCfg
// false the program ini is neither mended nor read, but the folders are still made.
void TAppCfg::Construct(bool DoReadAppCfg) {
  AppVersion = AppProgVersion;
  VerzRegKeyFound = false;
  AppInstallVerz = GetAppInstallVerz();
  AppSettingsVerz = ReadAppSettingsVerz();
  ForceVerz(AppSettingsVerz);
  CheckAppSettingsSubFolders();
  // Needs the "Cfg" path, hence after the settings folder is known. The outcome is kept in a
  // member for callers to look at.
  TranslatorIniRepair = RepairSettingsFile(TranslatorIniName(*this), TIniFileMode::Shared);
  if (DoReadAppCfg) ReadAppCfg();
  // Only a folder left empty gets the default and is created here. One named by the ini is taken
  // as it stands and is not created, even if it is gone.
  if (aktDatenVerz.empty()) {
    aktDatenVerz = GetWKDefaultVerz();
    ForceVerz(aktDatenVerz);
  }
  if (aktArchivDatenVerz.empty()) {
    aktArchivDatenVerz = GetArchivDefaultVerz();
    ForceVerz(aktArchivDatenVerz);
  }
}

// --- folders ------------------------------------------------------------------

std::string TAppCfg::GetAppInstallVerz() const { return Verz(ExtractFilePath(ExpandFileName(GetAppExeName()))); }

std::string TAppCfg::GetAppDefaultVerz() const { return GetAppInstallVerz() + "Default/"; }

std::string TAppCfg::GetAppMiscVerz() const { return GetAppInstallVerz() + "Misc/"; }

// Not a plain getter: it creates both folder levels when they are missing and raises
// EFolderNotMade when it cannot. The same holds for whatever asks for the path of "Path.ini".
std::string TAppCfg::GetAppUserDatenRootVerz() const {
  const std::string appData = Verz(GetAppDataDir());
  ForceVerz(appData);
  const std::string root = appData + "Orvanta_V12/" + AppName + "/";
  ForceVerz(root);
  return root;
}

std::string TAppCfg::GetAppRootIniDateiname() const { return GetAppUserDatenRootVerz() + "Path.ini"; }

// A folder name the writer would refuse (a NUL in it, left in a file that
// could not be mended) names no folder: the system would cut it at the NUL.
std::string TAppCfg::ReadAppSettingsVerz() {
  // Mended before the file is opened below, so that the reads work on the repaired content.
  PathIniRepair = RepairSettingsFile(GetAppRootIniDateiname(), TIniFileMode::Shared);
  TIniFile pathIni(GetAppRootIniDateiname());
  std::string verz = pathIni.ReadString("Paths", SettingsPathKey(pathIni), "");
  if (!IsStorableIniText(verz)) verz.clear();
  // Tells a folder that was configured from the default one; a name refused above counts as not
  // configured.
  VerzRegKeyFound = !verz.empty();
  return verz.empty() ? GetAppSettingsDefaultVerz() : Verz(verz);
}

void TAppCfg::WriteAppSettingsVerz() {
  TIniFile pathIni(GetAppRootIniDateiname());
  // Stores the folder only; it moves no files and creates nothing. ReadAppSettingsVerz picks it up
  // the next time a configuration is constructed.
  pathIni.WriteString("Paths", SettingsPathKey(pathIni), Verz(AppSettingsVerz));
}

std::string TAppCfg::GetAppSettingsDefaultVerz() const { return OrvantaRoot() + AppName + "/"; }

std::string TAppCfg::GetWKDefaultVerz() const { return OrvantaRoot() + AppName + "/EventData/"; }

// Without AppName in the path, unlike the event data folder, so configurations with different
// program names share one default archive folder.
std::string TAppCfg::GetArchivDefaultVerz() const { return OrvantaRoot() + "ArchiveData/"; }

std::string TAppCfg::GetAppSettingsSubVerz(const std::string& ASubVerz) const {
  return Verz(Verz(AppSettingsVerz) + ASubVerz);
}

void TAppCfg::CheckAppSettingsSubFolders() {
  for (const char* sub : SettingsSubFolders) ForceVerz(GetAppSettingsSubVerz(sub));
}

// Gives the first file or folder that cannot be written, or "" when all of those tested can. The
// two ini files are tested before the folders, and the backup folder is not among them.
std::string TAppCfg::CHeckAppSettingsRights() const {
  for (const std::string& file : {GetAppRootIniDateiname(), GetIniDateiName()})
    if (!IsDateiWritable(file)) return file;
  for (const char* sub : {SubCfg, SubLogs, SubReport}) {
    const std::string verz = GetAppSettingsSubVerz(sub);
    if (!IsVerzWritable(verz)) return verz;
  }
  return {};
}

// Leaves AppSettingsVerz as it is; switching to the new folder is up to the caller. A target
// folder that cannot be made ends the copy at once, while a file that fails only turns the result
// to false and the rest is still copied.
bool TAppCfg::CopyAppSettings(const std::string& ANewFolder) const {
  try {
    bool ok = true;
    for (const char* sub : SettingsSubFolders) {
      const std::string target = Verz(Verz(ANewFolder) + sub);
      if (!ForceDirectories(target)) return false;
      ok = CopyFolderFiles(GetAppSettingsSubVerz(sub), target) && ok;
    }
    return ok;
  } catch (...) {
    // File functions answer by result, not by raising; the caller asks only whether the copy worked.
    LogCaught(TLogLevel::Warning, "TAppCfg::CopyAppSettings", "Einstellungen nicht kopiert: " + ANewFolder);
    return false;
  }
}

bool TAppCfg::CopySampleBackups() const {
  try {
    const std::string samples = GetAutoBackupVerz() + "Samples/";
    if (!ForceDirectories(samples)) return false;
    bool ok = true;
    // Old samples go first, so that one no longer delivered with the program does not linger. This
    // touches only "*.gwb" files in the "Samples" subfolder, not the backups beside it. A file
    // that cannot be deleted does not stop the copy, but makes the result false.
    for (const std::string& name : FindFiles(samples, "*.gwb"))
      ok = DeleteFile(samples + name) && ok;
    return CopyFolderFiles(GetAppInstallVerz() + "Samples/", samples) && ok;
  } catch (...) {
    // File functions answer by result, not by raising; the caller asks only whether the copy worked.
    LogCaught(TLogLevel::Warning, "TAppCfg::CopySampleBackups", "Beispiel-Sicherungen nicht kopiert");
    return false;
  }
}

// Named after the executable: a program called "Prog.exe" uses "Prog.ini" in the "Cfg" subfolder.
std::string TAppCfg::GetIniDateiName() const {
  return GetAppSettingsSubVerz(SubCfg) + ChangeFileExt(ExtractFileName(GetAppExeName()), ".ini");
}

std::string TAppCfg::GetAutoBackupVerz() const { return GetAppSettingsSubVerz(SubBackup); }

std::string TAppCfg::GetAutoBackupFile(const std::string& AVerz, bool IsArchiv) const {
  const std::string& last = IsArchiv ? LAstArchivVerz : LAstWKVerz;
  // The separator at the end has to go first, since the file name part of "/data/Cup/" is empty
  // while that of "/data/Cup" is "Cup". The milliseconds keep two backups made within one second
  // apart.
  return Verz(AVerz) + ExtractFileName(ExcludeTrailingPathDelimiter(last)) + "_" + LocalTimeStamp(true) + ".gwb";
}

// The name is made from the clock at each call and the folder is not created, so a caller has to
// keep the result: a second call a moment later can name another folder.
std::string TAppCfg::GetAutoTempVerz() const { return GetAutoBackupVerz() + LocalTimeStamp(false) + "/"; }

// --- the program ini -----------------------------------------------------------

std::string TAppCfg::ReadText(TIniFile& AIni, const char* ASection, const char* AKey, const std::string& ADefault) {
  // A text the ini writer would refuse is replaced by the default, so that a damaged value is
  // neither used nor handed to the writer at the next save.
  const std::string text = AIni.ReadString(ASection, AKey, ADefault);
  return IsStorableIniText(text) ? text : ADefault;
}

void TAppCfg::ReadFromIni(TIniFile& AIni) {
  Sprache = AIni.ReadInteger(SecGeneral, "Language", AppDefaultSprache);
  HideMainLeftDockPanel = AIni.ReadBool(SecGeneral, "HideMainLeftDockPanel", true);
  UseWindowsFont = AIni.ReadBool(SecGeneral, "UseWindowsFont", false);
  emitLeseGeraet = AIni.ReadInteger(SecGeneral, "EmitReadDevice", 0);
  ErgAnzTyp = AIni.ReadInteger(SecGeneral, "ResultType", 0);
  ErgAnz = AIni.ReadInteger(SecGeneral, "ResultNum", 0);

  // An empty text means that no folder was stored; Construct then puts the default folder in its
  // place.
  aktDatenVerz = ReadText(AIni, SecFiles, "DataFolder", "");
  aktArchivDatenVerz = ReadText(AIni, SecFiles, "ArchiveDataFolder", "");
  LAstWKVerz = ReadText(AIni, SecFiles, "Event", "");
  LAstWKVerzLokal = ReadText(AIni, SecFiles, "LastLocalEvent", "");
  LAstWKVerzRemote = ReadText(AIni, SecFiles, "LastRemoteEvent", "");
  LAstArchivVerz = ReadText(AIni, SecFiles, "Archive", "");
  LAstArchivVerzLokal = ReadText(AIni, SecFiles, "LastLocalArchive", "");
  LAstArchivVerzRemote = ReadText(AIni, SecFiles, "LastRemoteArchive", "");
  LAstDatenVerzLokal = ReadText(AIni, SecFiles, "LastLocalDataFolder", "");
  LAstDatenVerzRemote = ReadText(AIni, SecFiles, "LastRemoteDataFolder", "");
  LAstArchivDatenVerzLokal = ReadText(AIni, SecFiles, "LastLocalArchiveDataFolder", "");
  LAstArchivDatenVerzRemote = ReadText(AIni, SecFiles, "LastRemoteArchiveDataFolder", "");

  CSVDelimiter = static_cast<uint8_t>(AIni.ReadInteger(SecFiles, "CSVDelim", 1));
  // The first character of the stored value; a present but empty value
  // gives the default as well, since no character was stored.
  const std::string delimChar = ReadText(AIni, SecFiles, "CSVDelimChar", "\\");
  // Used by GetCSVDelimiter only when the stored index is not one of its fixed delimiters 0 to 3.
  CSVDelimiterChar = delimChar.empty() ? '\\' : delimChar[0];
  CSVStringDelimiter = static_cast<uint8_t>(AIni.ReadInteger(SecFiles, "CSVStringDelim", 0));
  ExcelFormat = AIni.ReadBool(SecFiles, "ExcelFormat", false);
  LastWKBackupFile = ReadText(AIni, SecFiles, "EventBackup", "");
  LastArchivBackupFile = ReadText(AIni, SecFiles, "ArchiveBackup", "");
  LastWKRestoreFile = ReadText(AIni, SecFiles, "EventRestore", "");
  LastArchivRestoreFile = ReadText(AIni, SecFiles, "ArchiveRestore", "");
  CreateNewRestoreEvent = AIni.ReadBool(SecFiles, "CreateNewRestoreEvent", false);
  LastImportVerz = ReadText(AIni, SecFiles, "Import", "");
  LastExportVerz = ReadText(AIni, SecFiles, "Export", "");
  LastPublishVerz = ReadText(AIni, SecFiles, "Publish", "");
  LastRPFVerz = ReadText(AIni, SecFiles, "RPFSave", "");

  LAstWebservername = ReadText(AIni, SecWeb, "LAstURL", "");
  LastWebHostDirname = ReadText(AIni, SecWeb, "LAstHostDir", "");
  LAstWebUsername = ReadText(AIni, SecWeb, "LastUser", "");
  LastWebPassword = ReadText(AIni, SecWeb, "LastPassword", "");
  LAstWebUseSSL = AIni.ReadBool(SecWeb, "LastUseSSL", false);
  LastSMTPServername = ReadText(AIni, SecWeb, "SMTPHost", "");
  LastSMTPPort = AIni.ReadInteger(SecWeb, "SMTPPort", 25);
  LastSMTPUseSSL = AIni.ReadBool(SecWeb, "SMTPUseSSL", false);
  LAstSMTPAbsender = ReadText(AIni, SecWeb, "SMTPFrom", "");
  LAstSMTPUsername = ReadText(AIni, SecWeb, "SMTPUser", "");
  LastSMTPPassword = ReadText(AIni, SecWeb, "SMTPPassword", "");
}

namespace {

// Called both with the general settings and with the folders, so that WriteAppCfgWKVerz alone
// saves the backup names too. WriteAppCfg writes them twice with the same values, which changes
// nothing.
void WriteBackupKeys(TIniFile& AIni, const TAppCfg& ACfg) {
  AIni.WriteString(SecFiles, "ArchiveBackup", ACfg.LastArchivBackupFile);
  AIni.WriteString(SecFiles, "EventBackup", ACfg.LastWKBackupFile);
  AIni.WriteString(SecFiles, "ArchiveRestore", ACfg.LastArchivRestoreFile);
  AIni.WriteString(SecFiles, "EventRestore", ACfg.LastWKRestoreFile);
  AIni.WriteBool(SecFiles, "CreateNewRestoreEvent", ACfg.CreateNewRestoreEvent);
}

}  // namespace

void TAppCfg::WriteGeneralToIni(TIniFile& AIni) {
  AIni.WriteInteger(SecGeneral, "Language", Sprache);
  AIni.WriteInteger(SecGeneral, "ResultType", ErgAnzTyp);
  AIni.WriteInteger(SecGeneral, "ResultNum", ErgAnz);
  AIni.WriteBool(SecGeneral, "UseWindowsFont", UseWindowsFont);

  AIni.WriteBool(SecFiles, "Excelformat", ExcelFormat);
  AIni.WriteInteger(SecFiles, "CSVDelim", CSVDelimiter);
  AIni.WriteString(SecFiles, "CSVDelimChar", std::string(1, CSVDelimiterChar));
  AIni.WriteInteger(SecFiles, "CSVStringDelim", CSVStringDelimiter);
  WriteBackupKeys(AIni, *this);
  AIni.WriteString(SecFiles, "Import", LastImportVerz);
  AIni.WriteString(SecFiles, "Export", LastExportVerz);
  AIni.WriteString(SecFiles, "Publish", LastPublishVerz);
  AIni.WriteString(SecFiles, "RPFSave", LastRPFVerz);

  AIni.WriteString(SecWeb, "LastURL", LAstWebservername);
  AIni.WriteString(SecWeb, "LastHostDir", LastWebHostDirname);
  AIni.WriteString(SecWeb, "LastUser", LAstWebUsername);
  AIni.WriteString(SecWeb, "LastPassword", LastWebPassword);
  AIni.WriteBool(SecWeb, "LastUseSSL", LAstWebUseSSL);
  AIni.WriteString(SecWeb, "SMTPHost", LastSMTPServername);
  AIni.WriteInteger(SecWeb, "SMTPPort", LastSMTPPort);
  AIni.WriteBool(SecWeb, "SMTPUseSSL", LastSMTPUseSSL);
  AIni.WriteString(SecWeb, "SMTPFrom", LAstSMTPAbsender);
  AIni.WriteString(SecWeb, "SMTPUser", LAstSMTPUsername);
  AIni.WriteString(SecWeb, "SMTPPassword", LastSMTPPassword);
}

// Covers the current, the last local and the last remote folders of events and archives. It is
// kept apart from the general settings so that a change of event can be saved without writing
// those.
void TAppCfg::WriteVerzToIni(TIniFile& AIni) {
  AIni.WriteString(SecFiles, "DataFolder", aktDatenVerz);
  AIni.WriteString(SecFiles, "Event", LAstWKVerz);
  AIni.WriteString(SecFiles, "ArchiveDataFolder", aktArchivDatenVerz);
  AIni.WriteString(SecFiles, "Archive", LAstArchivVerz);
  AIni.WriteString(SecFiles, "LastLocalDataFolder", LAstDatenVerzLokal);
  AIni.WriteString(SecFiles, "LastLocalEvent", LAstWKVerzLokal);
  AIni.WriteString(SecFiles, "LastLocalArchiveDataFolder", LAstArchivDatenVerzLokal);
  AIni.WriteString(SecFiles, "LastLocalArchive", LAstArchivVerzLokal);
  AIni.WriteString(SecFiles, "LastRemoteDataFolder", LAstDatenVerzRemote);
  AIni.WriteString(SecFiles, "LastRemoteEvent", LAstWKVerzRemote);
  AIni.WriteString(SecFiles, "LastRemoteArchiveDataFolder", LAstArchivDatenVerzRemote);
  AIni.WriteString(SecFiles, "LastRemoteArchive", LAstArchivVerzRemote);
  WriteBackupKeys(AIni, *this);
}

void TAppCfg::ReadAppCfg() {
  // The repair has to come before ProgIni opens the file, and it uses the same owner-only mode, so
  // that a mended file is no more readable than before.
  SettingsRepair = RepairSettingsFile(GetIniDateiName(), TIniFileMode::OwnerOnly);
  TIniFile ini = ProgIni(*this);
  ReadFromIni(ini);
  LastCfgChangeOK = false;
}

void TAppCfg::WriteAppCfg() {
  TIniFile ini = ProgIni(*this);
  WriteGeneralToIni(ini);
  WriteVerzToIni(ini);
  // Neither of the two writers above covers this key; WriteAppCfgEmit saves it on its own.
  ini.WriteInteger(SecGeneral, "EmitReadDevice", emitLeseGeraet);
}

void TAppCfg::WriteAppCfgWKVerz() {
  TIniFile ini = ProgIni(*this);
  WriteVerzToIni(ini);
}

void TAppCfg::WriteAppCfgEmit() {
  TIniFile ini = ProgIni(*this);
  ini.WriteInteger(SecGeneral, "EmitReadDevice", emitLeseGeraet);
}

// The result tells whether the help file of the chosen language exists. On false, AppHelpFile
// names the file for language 3 instead, which is not tested for existence.
bool TAppCfg::AssignHelpFile() {
  // The name is matched to the spelling on disk first, because file names are case-sensitive on
  // Linux and the extension is built in capitals.
  std::string name = ResolveFileNameCase(GetHelpFileName(Sprache));
  const bool found = FileExists(name);
  if (!found) name = GetHelpFileName(3);
  AppHelpFile = name;
  return found;
}

// Saves at once, together with the other folders and the backup names as they stand in memory.
void TAppCfg::UpdateWKVerz(const std::string& ANewWKVerz) {
  LAstWKVerz = ANewWKVerz;
  WriteAppCfgWKVerz();
}

// --- names and delimiters -----------------------------------------------------

std::string GetAppNameVersion() { return " V.12.1"; }

std::string GetMLTranslatorIniName() { return TranslatorIniName(RequireAppCfg()); }

std::string GetFormIniName(int AHelpContext) {
  char number[16];
  // The precision pads to nine digits with zeros: 42 gives "Form000000042.ini". A longer number is
  // not cut, and 16 bytes hold any int with its sign.
  std::snprintf(number, sizeof number, "%.9d", AHelpContext);
  return RequireAppCfg().GetAppSettingsSubVerz(SubCfg) + "Form" + number + ".ini";
}

std::string GetReportIniName(const std::string& AReportName) {
  return RequireAppCfg().GetAppSettingsSubVerz(SubCfg) + "Report" + AReportName + ".ini";
}

std::string InsertIniSuffix(const std::string& AFileName, const std::string& AText) {
  // "List.ini" with "_2" becomes "List_2.ini". The search is case-sensitive and takes the first
  // match in the whole text; without a match the name comes back unchanged.
  const size_t at = AFileName.find(".ini");
  if (at == std::string::npos) return AFileName;
  return AFileName.substr(0, at) + AText + AFileName.substr(at);
}

std::string GetHelpFileName(int ALanguage) {
  // The number in the file name is one below the language number, so language 3 looks for a name
  // ending in "2.CHM".
  return ChangeFileExt(GetAppExeName(), "") + IntToStr(ALanguage - 1) + ".CHM";
}

char GetCSVDelimiter(int AIndex, char ACustomChar) {
  // A negative index asks for the configured delimiter and replaces ACustomChar as well; this is
  // the only case that needs AppCfg. An index of 0 or more works without a configuration.
  if (AIndex < 0) {
    const TAppCfg& cfg = RequireAppCfg();
    AIndex = cfg.CSVDelimiter;
    ACustomChar = cfg.CSVDelimiterChar;
  }
  switch (AIndex) {
    case 0: return '\t';
    case 1: return ';';
    case 2: return ',';
    case 3: return ' ';
    default: return ACustomChar;
  }
}

std::string GetCSVStringDelimiter() {
  switch (RequireAppCfg().CSVStringDelimiter) {
    case 0: return "\"";
    case 1: return "'";
    // Any other stored number means that texts are written without quotes.
    default: return {};
  }
}

int GetAktEtappe(const TAppCfg& ACfg, int ADefault, const std::string& AWKVerz) {
  TIniFile ini = ProgIni(ACfg);
  const int etappe = ini.ReadInteger(SecStages, AWKVerz, -1);
  // A missing entry reads as -1 and falls under the same test as a stored 0 or negative number, so
  // a stage below 1 is never taken from the file.
  return etappe < 1 ? ADefault : etappe;
}

void SetAktEtappe(const TAppCfg& ACfg, int AEtappe, const std::string& AWKVerz) {
  TIniFile ini = ProgIni(ACfg);
  // The event folder itself is the key, so GetAktEtappe finds the stage only when it is given the
  // same text.
  ini.WriteInteger(SecStages, AWKVerz, AEtappe);
}

// --- window positions -----------------------------------------------------------

namespace {

TRect IntersectRect(const TRect& A, const TRect& B) {
  const TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                std::min(A.Bottom, B.Bottom)};
  // Rectangles that do not meet have negative extents here, and two negative extents would
  // multiply to a positive area in FindNearestMonitor. The empty rectangle keeps that area at 0.
  return r.IsEmpty() ? TRect{} : r;
}

long long Area(const TRect& R) { return static_cast<long long>(R.Width()) * R.Height(); }

// In 64 bits: the edges of two far-apart rectangles differ by more than an
// int holds.
long long SquaredDistance(const TRect& A, const TRect& B) {
  // The gap between the two along this axis, or 0 where they overlap. With one ending at 1920 and
  // the other starting at 2020 it is 100. Leaving out the square root does not change which
  // distance is smaller.
  const long long dx = std::max({0LL, 0LL + B.Left - A.Right, 0LL + A.Left - B.Right});
  const long long dy = std::max({0LL, 0LL + B.Top - A.Bottom, 0LL + A.Top - B.Bottom});
  return dx * dx + dy * dy;
}

// The rectangle around all screens.
TRect Desktop(const std::vector<TMonitorArea>& AScreens) {
  // Needs at least one screen; StoredSizeFits returns before calling it when there is none.
  TRect all = AScreens.front().BoundsRect;
  for (const TMonitorArea& m : AScreens)
    all = {std::min(all.Left, m.BoundsRect.Left), std::min(all.Top, m.BoundsRect.Top),
           std::max(all.Right, m.BoundsRect.Right), std::max(all.Bottom, m.BoundsRect.Bottom)};
  return all;
}

// A stored size fits where all screens together are as wide and as high;
// a size of 0 or less is none, and the window keeps its designed one (which
// may be larger than a small screen: that is no stored value to refuse).
bool StoredSizeFits(int AWidth, int AHeight, const std::vector<TMonitorArea>& AScreens) {
  // An empty screen list switches this test off, as it does in ScreensShow. LoadFormPos and
  // LoadMDIChildFormPos use this to get the stored bounds even when they are out of view.
  if (AScreens.empty()) return true;
  const TRect desktop = Desktop(AScreens);
  return AWidth <= 0LL + desktop.Right - desktop.Left && AHeight <= 0LL + desktop.Bottom - desktop.Top;
}

// A window is of use where its screen shows at least a fifth of its width
// and of its height, as KeepFormReachable asks.
bool ScreensShow(const TRect& ARect, const std::vector<TMonitorArea>& AScreens) {
  if (AScreens.empty()) return true;
  // The list is not empty here, so FindNearestMonitor gives a screen. Only that one counts: a
  // window spread over two screens is judged by the larger part.
  const TRect visible = IntersectRect(FindNearestMonitor(ARect, AScreens)->BoundsRect, ARect);
  return visible.Width() * 5LL >= ARect.Width() && visible.Height() * 5LL >= ARect.Height();
}

// The stored edges, worked out in 64 bits: a right or bottom edge beyond
// the int range cannot be a window's; nothing then.
std::optional<TRect> StoredRect(int ALeft, int ATop, int AWidth, int AHeight) {
  const long long right = 0LL + ALeft + AWidth;
  const long long bottom = 0LL + ATop + AHeight;
  // Left 2147483000 with width 1000 would end at 2147484000, above the int limit of 2147483647.
  // The lower limit needs no test as long as the extents are not negative, because an edge then
  // cannot lie below its start.
  if (right > std::numeric_limits<int>::max() || bottom > std::numeric_limits<int>::max()) return std::nullopt;
  return Rect(ALeft, ATop, static_cast<int>(right), static_cast<int>(bottom));
}

// Moves one axis of a window back into reach: when less than a fifth of
// its extent is visible it starts at AStart, and its extent is cut to
// AMaxExtent when it would end beyond ALimit.
void PullBack(int& ALow, int& AHigh, int AVisible, int AStart, int ALimit, int AMaxExtent) {
  long long extent = 0LL + AHigh - ALow;
  // A window 1000 wide stays where it is with 200 visible, since 200 * 5 reaches 1000, and is
  // moved with 199. The 64-bit product cannot overflow.
  if (AVisible * 5LL >= extent) return;
  ALow = AStart;
  // With a start of 10, a limit of 1920 and a largest extent of 1900, a window of 1000 keeps its
  // size and ends at 1010. One of 2000 would end at 2010, so it is cut to 1900 and ends at 1910.
  if (ALow + extent > ALimit) extent = AMaxExtent;
  AHigh = static_cast<int>(ALow + extent);
}

}  // namespace

// Gives the stored bounds or, when they cannot be used, the designed size at the top left corner.
// Missing keys read as 0, so a window never saved appears at 0, 0 in its designed size.
TRect ReadFormPos(const std::string& AFormName, const TRect& ABounds, const std::string& AIniPath,
                  const std::vector<TMonitorArea>& AScreens) {
  TIniFile ini(AIniPath);
  const int left = ini.ReadInteger(AFormName, "Left", 0);
  const int top = ini.ReadInteger(AFormName, "Top", 0);
  const int width = ini.ReadInteger(AFormName, "Width", 0);
  const int height = ini.ReadInteger(AFormName, "Height", 0);
  const TRect firstStart = Rect(0, 0, ABounds.Width(), ABounds.Height());
  const std::optional<TRect> stored =
      StoredRect(left, top, width > 0 ? width : ABounds.Width(), height > 0 ? height : ABounds.Height());
  // The raw stored width and height are tested here, not those of the finished rectangle: a
  // designed size put in for a missing value must not be refused for being larger than the
  // screens. The overflow test comes first because the rectangle exists only if it passed.
  if (stored && StoredSizeFits(width, height, AScreens) && ScreensShow(*stored, AScreens)) return *stored;
  LogWarning("ReadFormPos", "Gespeicherte Fensterlage von " + AFormName + " nicht verwendbar (" +
                                std::to_string(left) + ", " + std::to_string(top) + ", " + std::to_string(width) +
                                ", " + std::to_string(height) + "): " + AIniPath);
  return firstStart;
}

// Picks the monitor showing the largest part of the window, or the one nearest to it when none
// shows any. The result points into AMonitors and is valid only while that vector is unchanged; an
// empty vector gives a null pointer.
const TMonitorArea* FindNearestMonitor(const TRect& ABounds, const std::vector<TMonitorArea>& AMonitors) {
  const TMonitorArea* best = nullptr;
  long long bestArea = 0;
  for (const TMonitorArea& m : AMonitors) {
    const long long area = Area(IntersectRect(m.BoundsRect, ABounds));
    // Strictly greater, so a monitor without overlap is never chosen in this pass, and of two
    // equal parts the first in the list wins.
    if (area > bestArea) best = &m, bestArea = area;
  }
  if (best) return best;
  long long bestDistance = 0;
  for (const TMonitorArea& m : AMonitors) {
    const long long distance = SquaredDistance(m.BoundsRect, ABounds);
    // The first monitor is taken whatever its distance, as bestDistance means nothing until then.
    if (!best || distance < bestDistance) best = &m, bestDistance = distance;
  }
  return best;
}

// Each axis is judged on its own, so a window lost only to the side keeps its height and top edge.
// Visibility is measured against the whole monitor, while the work area sets the size: an extent
// that does not fit is cut to 20 less than it.
TRect KeepFormReachable(const TRect& ABounds, const TMonitorArea& AMonitor) {
  const TRect visible = IntersectRect(AMonitor.BoundsRect, ABounds);
  const TRect& work = AMonitor.WorkareaRect;
  TRect r = ABounds;
  PullBack(r.Left, r.Right, visible.Width(), 10, work.Width(), work.Width() - 20);
  PullBack(r.Top, r.Bottom, visible.Height(), 10, work.Height(), work.Height() - 20);
  return r;
}

// The same rule for a child inside its owner, but starting at 0 and cut to one less than the
// client area: a hidden child 900 wide in an area of 800 ends up from 0 to 799.
TRect KeepMDIChildReachable(const TRect& ABounds, const TRect& AOwnerClient) {
  const TRect visible = IntersectRect(AOwnerClient, ABounds);
  TRect r = ABounds;
  PullBack(r.Left, r.Right, visible.Width(), 0, AOwnerClient.Width(), AOwnerClient.Width() - 1);
  PullBack(r.Top, r.Bottom, visible.Height(), 0, AOwnerClient.Height(), AOwnerClient.Height() - 1);
  return r;
}

TRect LoadFormPos(const std::string& AFormName, const TRect& ABounds, const std::vector<TMonitorArea>& AMonitors,
                  const std::string& AIniPath) {
  // A window the monitors do not show is brought back here, not refused.
  const TRect stored = ReadFormPos(AFormName, ABounds, AIniPath, {});
  // Null only for an empty monitor list; the stored bounds are then returned unmoved.
  const TMonitorArea* monitor = FindNearestMonitor(stored, AMonitors);
  return monitor ? KeepFormReachable(stored, *monitor) : stored;
}

TRect LoadMDIChildFormPos(const std::string& AFormName, const TRect& ABounds, const TRect& AOwnerClient,
                          const std::string& AIniPath) {
  // The empty screen list leaves only the overflow test in ReadFormPos, because the bounds of a
  // child are measured against its owner and not against the screens.
  return KeepMDIChildReachable(ReadFormPos(AFormName, ABounds, AIniPath, {}), AOwnerClient);
}

// Stores width and height rather than the right and bottom edges, which is what lets ReadFormPos
// treat 0 as "no size stored". The window state is written as well, but ReadFormPos returns bounds
// only.
void SaveFormPos(const std::string& AFormName, const TRect& ABounds, TWindowState AState,
                 const std::string& AIniPath) {
  TIniFile ini(AIniPath);
  ini.WriteInteger(AFormName, "Left", ABounds.Left);
  ini.WriteInteger(AFormName, "Top", ABounds.Top);
  ini.WriteInteger(AFormName, "Width", ABounds.Width());
  ini.WriteInteger(AFormName, "Height", ABounds.Height());
  ini.WriteInteger(AFormName, "WindowState", AState);
}
