// The program's configuration: where everything lives and the program-wide
// settings of the program's ini file.
//
// Folder layout (every folder path handed out ends with '/'):
//   installation folder   the executable's folder; "Default/", "Misc/" and
//                         "Samples/" below it
//   per-user data root    <application-data>/Orvanta_V12/<AppName>/, which
//                         holds "Path.ini" ([Paths] SettingsPath, or
//                         SettingsPathGWV121 when [GW] GWCfgExtra is true)
//   settings folder       from "Path.ini", else
//                         <drive>/OrvantaV12/<AppName>/, with the subfolders
//                         "Cfg/", "Logs/", "Report/" and "Backup/"
//   event data            <drive>/OrvantaV12/<AppName>/EventData/
//   archive data          <drive>/OrvantaV12/ArchiveData/
// The application-data folder is $XDG_CONFIG_HOME or ~/.config. <drive> is
// the user's home folder: the highest folder an ordinary account may write
// to, so a fresh account gets its folders without special rights.
//
// The program's ini file is Cfg/<executable name>.ini with the sections
// "General", "Files", "Web" and "Stages". It holds the upload and mail
// passwords in plain text, so the configuration creates it readable by its
// owner only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/SettingsRepair.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Exceptions.h"

class TIniFile;

// Product name ("Stelvar"), two-letter prefix ("VX") and the label lines
// the report back-ends print; set before AppCfg is created.
extern std::string AppName;
extern std::string AppPrefix;
extern std::string AppReportLabel;
extern std::string AppMakerLabel;
// The application's help file, chosen by TAppCfg::AssignHelpFile.
extern std::string AppHelpFile;
// The program's version number, set before AppCfg is created, which
// records it as its AppVersion.
extern int AppProgVersion;

// The running executable's full path. A test (or an installation that
// knows better) may put another path in its place; an empty path restores
// the running executable.
std::string GetAppExeName();
void SetAppExeName(const std::string& AExeName);

// The language of a settings folder that names none.
inline constexpr int AppDefaultSprache = 3;

// A folder of the configuration that could not be made: which one, and the
// system's reason in ErrorCode.
class EFolderNotMade : public EInOutError {
public:
  EFolderNotMade(std::string AMessage, std::string AFolder, int AErrorCode)
      : EInOutError(std::move(AMessage), AErrorCode), Folder(std::move(AFolder)) {}
  std::string Folder;
};

class TAppCfg {
public:
  // Builds the configuration: finds or creates the settings folder and its
  // subfolders, reads the program ini when DoReadAppCfg is true and fills
  // the data folders. A folder that cannot be created raises.
  static std::unique_ptr<TAppCfg> Create(bool DoReadAppCfg);
  virtual ~TAppCfg() = default;
  TAppCfg(const TAppCfg&) = delete;
  TAppCfg& operator=(const TAppCfg&) = delete;

  virtual void ReadFromIni(TIniFile& AIni);
  virtual void WriteGeneralToIni(TIniFile& AIni);
  virtual void WriteVerzToIni(TIniFile& AIni);
  // Makes the help file of the current language the application's help
  // file, or language 3's when that one is missing (then false).
  virtual bool AssignHelpFile();
  virtual void UpdateWKVerz(const std::string& ANewWKVerz);

  std::string GetAppInstallVerz() const;
  std::string GetAppDefaultVerz() const;
  std::string GetAppMiscVerz() const;
  std::string GetAppUserDatenRootVerz() const;
  std::string GetAppRootIniDateiname() const;
  std::string ReadAppSettingsVerz();
  void WriteAppSettingsVerz();
  std::string GetAppSettingsDefaultVerz() const;
  std::string GetWKDefaultVerz() const;
  std::string GetArchivDefaultVerz() const;
  std::string GetAppSettingsSubVerz(const std::string& ASubVerz) const;
  void CheckAppSettingsSubFolders();
  // The first item of the settings that cannot be written, or empty.
  std::string CHeckAppSettingsRights() const;
  bool CopyAppSettings(const std::string& ANewFolder) const;
  bool CopySampleBackups() const;
  std::string GetIniDateiName() const;
  std::string GetAutoBackupVerz() const;
  std::string GetAutoBackupFile(const std::string& AVerz, bool IsArchiv) const;
  std::string GetAutoTempVerz() const;

  void ReadAppCfg();
  void WriteAppCfg();
  void WriteAppCfgWKVerz();
  void WriteAppCfgEmit();

  std::string AppInstallVerz;
  bool VerzRegKeyFound = false;
  std::string AppSettingsVerz;

  std::string aktDatenVerz;
  std::string aktArchivDatenVerz;
  std::string LAstWKVerz;
  std::string LAstWKVerzLokal;
  std::string LAstWKVerzRemote;
  std::string LAstArchivVerz;
  std::string LAstArchivVerzLokal;
  std::string LAstArchivVerzRemote;
  std::string LAstDatenVerzLokal;
  std::string LAstDatenVerzRemote;
  std::string LAstArchivDatenVerzLokal;
  std::string LAstArchivDatenVerzRemote;
  bool LastCfgChangeOK = false;

  // The program version this configuration was made by, and which program
  // of the product family it belongs to.
  int AppVersion = 0;
  int AppId = 0;
  int Sprache = AppDefaultSprache;
  bool HideMainLeftDockPanel = true;
  bool UseWindowsFont = false;
  std::string XMLListenTyp;

  uint8_t CSVDelimiter = 1;
  char CSVDelimiterChar = '\\';
  uint8_t CSVStringDelimiter = 0;
  bool ExcelFormat = false;

  std::string LastWKBackupFile;
  std::string LastArchivBackupFile;
  std::string LastWKRestoreFile;
  std::string LastArchivRestoreFile;
  bool CreateNewRestoreEvent = false;
  std::string LastImportVerz;
  std::string LastExportVerz;
  std::string LastPublishVerz;
  // The organising club; PDF documents name it as their author.
  std::string VereinsName;
  std::string LastRPFVerz;

  std::string LAstWebservername;
  std::string LastWebHostDirname;
  std::string LAstWebUsername;
  std::string LastWebPassword;
  bool LAstWebUseSSL = false;
  std::string LastSMTPServername;
  int LastSMTPPort = 25;
  bool LastSMTPUseSSL = false;
  std::string LAstSMTPAbsender;
  std::string LAstSMTPUsername;
  std::string LastSMTPPassword;

  int emitLeseGeraet = 0;
  int ErgAnzTyp = 0;
  int ErgAnz = 0;

  // The settings files as they were found and mended (see SettingsRepair.h):
  // "Path.ini" when the settings folder is looked up, the program ini by
  // ReadAppCfg and the translator's override file once the settings folder
  // is known. Mended before they are read, so a damaged line reads as what
  // it says or as its default and the saves write the file anew; the main
  // window tells them.
  TSettingsRepair PathIniRepair;
  TSettingsRepair SettingsRepair;
  TSettingsRepair TranslatorIniRepair;

protected:
  TAppCfg() = default;
  // A text of the program ini as ReadFromIni takes it: one the writer
  // would refuse (left in a file that could not be mended) gives ADefault.
  std::string ReadText(TIniFile& AIni, const char* ASection, const char* AKey, const std::string& ADefault);
  // The construction steps; a derived configuration runs them through its
  // own Create so that its overrides take part.
  virtual void Construct(bool DoReadAppCfg);
};

// The one configuration object of the process, made by the main window.
extern std::unique_ptr<TAppCfg> AppCfg;

// The product's short name (none here), a blank and the version.
std::string GetAppNameVersion();
std::string GetMLTranslatorIniName();
// Cfg/Form<number as nine digits>.ini; longer numbers are kept whole.
std::string GetFormIniName(int AHelpContext);
std::string GetReportIniName(const std::string& AReportName);
// AText inserted before the first ".ini" of the name.
std::string InsertIniSuffix(const std::string& AFileName, const std::string& AText);
// <executable without extension><language - 1>.CHM
std::string GetHelpFileName(int ALanguage);

// The field delimiter for table index AIndex (0 tab, 1 ';', 2 ',', 3 blank,
// above: ACustomChar); a negative index takes the choice of the settings.
char GetCSVDelimiter(int AIndex, char ACustomChar);
// '"', '\'' or nothing, from the settings.
std::string GetCSVStringDelimiter();

int GetAktEtappe(const TAppCfg& ACfg, int ADefault, const std::string& AWKVerz);
void SetAktEtappe(const TAppCfg& ACfg, int AEtappe, const std::string& AWKVerz);

// --- window positions, as pure geometry ------------------------------------
// A window's position is kept in a caller-given ini file, in the section
// named after the window: "Left", "Top", "Width", "Height", "WindowState".

enum TWindowState { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

struct TMonitorArea {
  TRect BoundsRect;
  TRect WorkareaRect;
};

// The stored position applied to ABounds: Left and Top always (default
// 0), Width and Height when the stored value is above 0. A stored place
// or size that AScreens cannot show (a stored width or height beyond all
// screens together, or less than a fifth of the window on its screen) or
// whose right or bottom edge lies beyond the int range is refused and
// logged: the window then gets the place of a first start, Left 0 and
// Top 0 in the size of ABounds. An empty AScreens leaves only the range to
// check.
TRect ReadFormPos(const std::string& AFormName, const TRect& ABounds, const std::string& AIniPath,
                  const std::vector<TMonitorArea>& AScreens);
// The monitor a window with these bounds belongs to: the one it overlaps
// most, else the nearest; null for an empty list.
const TMonitorArea* FindNearestMonitor(const TRect& ABounds, const std::vector<TMonitorArea>& AMonitors);
// A top-level window with less than a fifth of its width (height) on its
// monitor comes back at Left 10 (Top 10), narrowed (lowered) to fit the
// monitor's work area less 20 pixels.
TRect KeepFormReachable(const TRect& ABounds, const TMonitorArea& AMonitor);
// A child window inside a multi-document main window with less than a
// fifth visible comes back at Left 0 (Top 0), one pixel narrower (lower)
// than the owner's client area when it sticks out.
TRect KeepMDIChildReachable(const TRect& ABounds, const TRect& AOwnerClient);
// The bounds a top-level window gets; its state is always normal, the
// stored state is not applied.
TRect LoadFormPos(const std::string& AFormName, const TRect& ABounds, const std::vector<TMonitorArea>& AMonitors,
                  const std::string& AIniPath);
TRect LoadMDIChildFormPos(const std::string& AFormName, const TRect& ABounds, const TRect& AOwnerClient,
                          const std::string& AIniPath);
void SaveFormPos(const std::string& AFormName, const TRect& ABounds, TWindowState AState,
                 const std::string& AIniPath);
