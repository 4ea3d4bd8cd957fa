// The root of the competition-data classes. A competition is one folder of
// engine tables plus a log folder under the settings folder; the object
// opens such a folder and keeps at hand what the competition layer needs:
// the folder, the configuration row, the list of the competition's tables
// and the data version.
//
// Construction runs virtual steps, so it happens in two phases: the C++
// constructor builds nothing, and the derived class's static Create runs
// Construct. Any failure there ends in an exception; the partly built
// object is destroyed and nothing stays open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"

class TDataSet;
class TStringList;
class TVersoTable;

class TUrWKDaten {
public:
  // Fills the defaults of a row just appended; makes a table of one kind
  // empty and in today's layout.
  using TInitRecProc = void (*)(TVersoTable& ATable);
  using TCreateTableProc = void (*)(const std::string& AWKVerz, const std::string& ATablename);

  virtual ~TUrWKDaten();
  TUrWKDaten(const TUrWKDaten&) = delete;
  TUrWKDaten& operator=(const TUrWKDaten&) = delete;

  std::string App;
  std::string Bez;
  std::int32_t WKArt = 0;
  std::string RptZus1, RptZus2;
  bool RptPrintExtraLine = false;
  std::string aktDBVersion;
  std::string DBVersion;
  // Case-insensitive, in the order BuildTableList adds the names.
  std::unique_ptr<TStringList> WKDBList;
  std::string aktWKVerz;

  virtual void GetIncompleteText(std::string& AText) = 0;
  virtual void BuildTableList();
  virtual void WriteWKCfgRecord(TVersoTable& ATable, int AContext, int AIndex) = 0;
  virtual void ReadWKCfgRecord(TVersoTable& ATable) = 0;
  virtual bool ConfirmConversion();
  virtual void CheckDBVersion();
  virtual void UpgradeDB() = 0;
  virtual void InitDBVersion() = 0;
  virtual bool IsKnownDBVersion();
  virtual bool IsCurrentDBVersion();
  virtual void ReadWKCfg();
  virtual void WriteWKCfg(int AContext, int AIndex);
  virtual std::int32_t GetAktNullzeit(int aEtappe) = 0;
  virtual std::vector<std::string> GetKatTypList() = 0;
  virtual void SetDirectories();
  virtual void CheckStempelZeiten() {}

  void SetWKSession(bool /*IsRemote*/) {}
  std::int32_t GetLocaleId();
  // A new table object on the competition folder, not opened.
  std::unique_ptr<TVersoTable> CreateWKTable(const std::string& ATablename);
  void LinkDB(TVersoTable* ATable);
  // Runs ABody on a closed table object of the competition's table
  // ATablename; engine and database errors are shown once and end in the
  // silent abort, and the table is closed on every way out.
  void WithWKTable(const std::string& ATablename, const std::function<void(TVersoTable&)>& ABody);
  // The competition's log folder, made when missing.
  std::string GetAktLogVerz();
  static std::string GetChipLogDBName(int Etappe);
  static std::string GetFinishLogDBName(int Etappe);
  static std::string GetPunchLogDBName(int Etappe);
  // 0 when every listed table opens exclusively, else the 1-based position
  // of the first that does not. An empty folder means the competition's.
  int CheckLockWKDir(const std::string& WKVerz);
  std::string InitCSVLabel(const std::string& AIdCSV, int CSVDelId, char CSVDelChar);
  std::string InitCSVLine();
  // Re-creates one table of the competition with the current structure
  // through ATempVerz, keeping every row in the order of its primary index.
  void RebuildTable(const std::string& ATempVerz, const std::string& ATableName, TInitRecProc AInitRec,
                    TCreateTableProc ACreateTable);

  // Lists the competitions of AWKApp among the sub-folders of ADatenVerz in
  // AMemDB (fields WKBez, WKNzDatum, WKNullzeit, WKIstEtappenAnz, WKOrdner).
  static void ReadWKList(const std::string& ADatenVerz, const std::string& AWKApp, TDataSet& AMemDB);
  static bool CHeckWKApp(const std::string& AWKVerz, const std::string& AWKApp, bool KeepQuiet);
  static bool TestWKDBVersion(const std::string& AWKVerz, const std::string& ADBVersion);
  static std::string GetLogVerzName(const std::string& aWKVerz);
  static void RemoveObsoleteLogVerz(const std::string& NichtDasWKVerz);

protected:
  TUrWKDaten();
  // WithWKTable on the configuration table.
  void WithWKCfgTable(const std::function<void(TVersoTable&)>& ABody);
  // The construction steps in their fixed order.
  void Construct(const std::string& AWKVerz);

private:
  void CheckTableAccess();
};

// What CHeckWKApp last read, for ReadWKList.
struct TWKListInfo {
  std::string Bez;
  TDateTime Datum = 0;
  std::string NullzeitText;
  std::int32_t EtappenAnz = 0;
  std::string Ordner;
};
extern TWKListInfo WKListInfo;

// Deletes "*.IBK", "*.DBK", "*.IUP" and "*.DUP" in the folder, in this
// order; a file that cannot be deleted raises EInOutError and ends it.
void DeleteBackupFiles(const std::string& AVerz);
// Deletes a file of the folder unless another opener holds it: it is opened
// exclusively first, so nobody can open it between the test and the
// deletion. True when it is gone (or was never there).
bool DeleteUnheldFile(const std::string& AFileName);
// Gives the default session the configuration table's password, so that
// the table opens; the session is started when it is not yet.
void KnowWKCfgPassword();

// Whether a competition folder lies on a network drive (remote, unknown or
// invalid); a test may put a probe of its own in and gets the previous one
// back.
using TNetworkDriveProbe = bool (*)(const std::string& APath);
TNetworkDriveProbe SetWKNetworkDriveProbe(TNetworkDriveProbe AProbe);
bool IsWKNetworkDrive(const std::string& APath);

// The engine's lock file and the folder marker of a competition folder.
extern const char* const WKLockFileName;
extern const char* const WKMarkerFileName;
