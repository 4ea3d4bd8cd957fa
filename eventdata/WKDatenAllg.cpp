#include "eventdata/WKDatenAllg.h"

#include <memory>

#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "foundation/AllgemeinFiles.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/WKZeit.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Win1252.h"
#include "punch/PunchLogTable.h"
#include "punch/TableHelpers.h"
#include "tablestore/base/OSWrappers.h"
#include "tablestore/expr/EngineError.h"

TWKListInfo WKListInfo;
const char* const WKLockFileName = "verso.lck";
const char* const WKMarkerFileName = "orvanta.gwlc";

namespace {

TNetworkDriveProbe GNetworkDriveProbe = &IsNetworkDrive;

}  // namespace

TNetworkDriveProbe SetWKNetworkDriveProbe(TNetworkDriveProbe AProbe) {
  const TNetworkDriveProbe previous = GNetworkDriveProbe;
  GNetworkDriveProbe = AProbe ? AProbe : &IsNetworkDrive;
  return previous;
}

bool IsWKNetworkDrive(const std::string& APath) { return GNetworkDriveProbe(APath); }

namespace {

constexpr int kZeitFormatHHMM = 3;
constexpr int kNullzeitTextWidth = 8;
// The operating system's code for a file that another opener holds.
constexpr int kSharingViolation = 32;

// The last component of a folder path; a trailing separator is not a
// component of its own, or every competition would share the log root.
std::string LastPathComponent(const std::string& APath) {
  const std::string path = ExcludeTrailingPathDelimiter(APath);
  const std::size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string LogRootVerz() { return IncludeTrailingPathDelimiter(AppCfg->GetAppSettingsSubVerz("Logs/")); }

// Closes a table that was only read, on every way out. Nothing waits to
// be written, so a failure to close stops nobody; the log keeps it.
struct TQuietClose {
  TVersoTable& Table;
  ~TQuietClose() {
    try {
      CloseTableChecked(Table);
    } catch (...) {
      // Only read from: closing it loses nothing whatever fails.
      LogCaught(TLogLevel::Warning, "TUrWKDaten", "Schliessen fehlgeschlagen: " + Table.TableName());
    }
  }
};

std::unique_ptr<TVersoTable> WKCfgTableIn(const std::string& AWKVerz) {
  KnowWKCfgPassword();
  auto table = std::make_unique<TVersoTable>(nullptr);
  table->SetTableName("WKCfg");
  RelinkTable(*table, AWKVerz);
  return table;
}

void ClearWKListInfo() {
  WKListInfo = TWKListInfo{};
  TWKZeit zero;
  zero.Clear();
  WKListInfo.NullzeitText = zero.RptText();
}

std::string NullzeitText(std::int32_t AWert) {
  TWKZeit zeit;
  zeit.Init(AWert, static_cast<TWKZeitFormat>(kZeitFormatHHMM), 0, true);
  return zeit.RptText();
}

// Reads what the competition list shows of the open configuration row.
void ReadListInfo(TVersoTable& ACfg, const std::string& AWKVerz) {
  WKListInfo.Bez = ACfg.FieldByName("WKBez")->AsString();
  WKListInfo.Ordner = AWKVerz;
  const std::string app = ACfg.FieldByName("WKApp")->AsString();
  if (app == "YB" || app == "ZK") {
    WKListInfo.Datum = ACfg.FieldByName("WKNzDatum")->AsDateTime();
    WKListInfo.EtappenAnz = -1;
    TWKZeit zero;
    zero.Clear();
    WKListInfo.NullzeitText =
        app == "ZK" ? NullzeitText(ACfg.FieldByName("WKNullzeit")->AsInteger()) : zero.RptText();
    return;
  }
  WKListInfo.Datum = ACfg.FieldByName("WKNzDatum1")->AsDateTime();
  WKListInfo.EtappenAnz = ACfg.FieldByName("WKIstEtappenAnz")->AsInteger();
  WKListInfo.NullzeitText = NullzeitText(ACfg.FieldByName("WKNullzeit1")->AsInteger());
}

std::string PadLeft(const std::string& AText, std::size_t AWidth) {
  return AText.size() >= AWidth ? AText : std::string(AWidth - AText.size(), ' ') + AText;
}

void AppendListRow(TDataSet& AMemDB, const std::string& AOrdner) {
  AMemDB.Append();
  AMemDB.FieldByName("WKBez")->SetAsString(WKListInfo.Bez);
  AMemDB.FieldByName("WKNzDatum")->SetAsDateTime(WKListInfo.Datum);
  AMemDB.FieldByName("WKNullzeit")->SetAsString(PadLeft(WKListInfo.NullzeitText, kNullzeitTextWidth));
  AMemDB.FieldByName("WKIstEtappenAnz")->SetAsInteger(WKListInfo.EtappenAnz);
  AMemDB.FieldByName("WKOrdner")->SetAsString(AOrdner);
  AMemDB.Post();
}

// The marker and the engine's lock file of a folder nobody works in any
// more; one that another program still holds stays.
void DeleteStaleLockFiles(const std::string& AVerz) {
  const std::string verz = IncludeTrailingPathDelimiter(AVerz);
  DeleteUnheldFile(verz + WKMarkerFileName);
  DeleteUnheldFile(verz + WKLockFileName);
}

}  // namespace

void KnowWKCfgPassword() {
  TVersoSession* session = Session();
  if (!session) return;
  if (!session->Active()) session->Open();
  session->AddPassword(WKCfgPassword);
}

bool DeleteUnheldFile(const std::string& AFileName) {
  if (!FileExists(AFileName)) return true;
  // This process's own idle databases let go of their lock files first;
  // only what someone still uses keeps a file.
  if (TVersoSession* session = Session()) session->DropConnections();
  // Holding the file exclusively while it is unlinked keeps any other
  // opener out in between: an open handle elsewhere would otherwise keep
  // the old lock file alive beside a new one, and two stations would lock
  // against different files.
  const TVersoFileHandle handle = FileOpenHandle(AFileName, false, true, false, false);
  if (handle == InvalidFileHandle) return !FileExists(AFileName);
  const bool gone = DeleteFile(AFileName);
  FileCloseHandle(handle);
  return gone;
}

void DeleteBackupFiles(const std::string& AVerz) {
  const std::string verz = IncludeTrailingPathDelimiter(AVerz);
  for (const char* mask : {"*.IBK", "*.DBK", "*.IUP", "*.DUP"})
    for (const std::string& name : FindFiles(verz, mask))
      if (!DeleteFile(verz + name)) throw EInOutError(verz + name, kSharingViolation);
}

TUrWKDaten::TUrWKDaten() = default;
TUrWKDaten::~TUrWKDaten() = default;

void TUrWKDaten::Construct(const std::string& AWKVerz) {
  InitDBVersion();
  aktWKVerz = AWKVerz;
  WKDBList = std::make_unique<TStringList>();
  SetDirectories();
  ReadWKCfg();
  BuildTableList();
  CheckDBVersion();
  CheckTableAccess();
  GetAktLogVerz();
}

void TUrWKDaten::BuildTableList() {
  WKDBList->Clear();
  WKDBList->SetSorted(false);
}

void TUrWKDaten::SetDirectories() {
  if (!DirectoryExists(aktWKVerz)) ShowFehlerAbort(nullptr, MLText("Wettkampf wurde nicht gefunden:") + " " + aktWKVerz);
}

void TUrWKDaten::WithWKCfgTable(const std::function<void(TVersoTable&)>& ABody) { WithWKTable("WKCfg", ABody); }

void TUrWKDaten::WithWKTable(const std::string& ATablename, const std::function<void(TVersoTable&)>& ABody) {
  const auto table = CreateWKTable(ATablename);
  // The body may have written: a failure to close after it succeeded goes
  // to the caller like any other.
  const TScopeExit closer([&table] { CloseTableChecked(*table); }, "TUrWKDaten::WithWKTable");
  try {
    ABody(*table);
  } catch (const EVersoEngineError& E) {
    ShowEngineError(nullptr, E, table->TableName(), table->DatabaseName());
    Abort();
  } catch (const EDatabaseError& E) {
    ShowDBFehler(nullptr, E, table->TableName());
    Abort();
  }
}

void TUrWKDaten::ReadWKCfg() {
  WithWKCfgTable([&](TVersoTable& ATable) {
    OpenTableChecked(ATable);
    ATable.First();
    ReadWKCfgRecord(ATable);
  });
}

void TUrWKDaten::WriteWKCfg(int AContext, int AIndex) {
  WithWKCfgTable([&](TVersoTable& ATable) {
    OpenTableChecked(ATable);
    ATable.First();
    ATable.Edit();
    WriteWKCfgRecord(ATable, AContext, AIndex);
    ATable.Post();
  });
}

std::int32_t TUrWKDaten::GetLocaleId() {
  std::int32_t locale = 0;
  WithWKCfgTable([&](TVersoTable& ATable) { locale = ATable.LocaleID(); });
  return locale;
}

std::unique_ptr<TVersoTable> TUrWKDaten::CreateWKTable(const std::string& ATablename) {
  if (SameText(ATablename, "WKCfg")) KnowWKCfgPassword();
  auto table = std::make_unique<TVersoTable>(nullptr);
  table->SetTableName(ATablename);
  LinkDB(table.get());
  return table;
}

void TUrWKDaten::LinkDB(TVersoTable* ATable) {
  if (!aktWKVerz.empty() && ATable) RelinkTable(*ATable, aktWKVerz);
}

std::string TUrWKDaten::GetAktLogVerz() {
  const std::string verz = GetLogVerzName(aktWKVerz);
  if (!DirectoryExists(verz)) ForceDirectories(verz);
  return verz;
}

namespace {

std::string StageTableName(const char* APrefix, int Etappe) {
  return Etappe > 0 ? APrefix + std::to_string(Etappe) : std::string(APrefix);
}

}  // namespace

std::string TUrWKDaten::GetChipLogDBName(int Etappe) { return StageTableName("ChipLog", Etappe); }
std::string TUrWKDaten::GetFinishLogDBName(int Etappe) { return StageTableName("FinishLog", Etappe); }
std::string TUrWKDaten::GetPunchLogDBName(int Etappe) { return ::GetPunchLogDBName(Etappe); }

int TUrWKDaten::CheckLockWKDir(const std::string& WKVerz) {
  const std::string verz = WKVerz.empty() ? aktWKVerz : WKVerz;
  for (int i = 0; i < WKDBList->Count(); ++i)
    if (!CanOpenExclusive(WKDBList->Strings(i), verz)) return i + 1;
  return 0;
}

std::string TUrWKDaten::InitCSVLabel(const std::string& AIdCSV, int CSVDelId, char CSVDelChar) {
  return App + AIdCSV + GetCSVDelimiter(CSVDelId, CSVDelChar);
}

std::string TUrWKDaten::InitCSVLine() { return std::string(1, GetCSVDelimiter(-1, ' ')); }

void TUrWKDaten::CheckTableAccess() {
  const auto table = CreateWKTable("");
  for (int i = 0; i < WKDBList->Count(); ++i) {
    table->SetTableName(WKDBList->Strings(i));
    // One box for a table that does not open: the engine's reason would
    // only repeat that the competition is incomplete.
    try {
      table->Open();
      table->Refresh();
    } catch (const std::exception&) {
      // The box names the competition; the log keeps the engine's reason.
      LogCaught(TLogLevel::Warning, "TUrWKDaten::CheckTableAccess", "Tabelle nicht lesbar: " + table->TableName());
      CloseTableChecked(*table);
      std::string text;
      GetIncompleteText(text);
      ShowFehlerAbort(nullptr, text);
    }
    const bool writable = table->CanModify();
    CloseTableChecked(*table);
    if (!writable)
      ShowFehlerAbort(nullptr, MLText("Unzureichende Zugriffsrechte auf Programmdaten") + ": \r\n" + aktWKVerz);
  }
  const std::string lockFile = IncludeTrailingPathDelimiter(aktWKVerz) + WKLockFileName;
  if (!DeleteUnheldFile(lockFile)) throw EInOutError(lockFile, kSharingViolation);
}

std::string TUrWKDaten::GetLogVerzName(const std::string& aWKVerz) {
  std::string name = LogRootVerz() + LastPathComponent(aWKVerz);
  if (IsWKNetworkDrive(aWKVerz)) name += "_R";
  return IncludeTrailingPathDelimiter(name);
}

void TUrWKDaten::RemoveObsoleteLogVerz(const std::string& NichtDasWKVerz) {
  const std::string keep = LastPathComponent(NichtDasWKVerz);
  if (keep.empty()) return;
  const std::string root = LogRootVerz();
  for (const std::string& name : FindDirectories(root, "*")) {
    if (name.find(keep) != std::string::npos) continue;
    const std::string verz = root + name;
    if (FindFiles(verz, "*").empty() && FindDirectories(verz, "*").empty()) RemoveDir(verz);
  }
}

bool TUrWKDaten::CHeckWKApp(const std::string& AWKVerz, const std::string& AWKApp, bool KeepQuiet) {
  if (AWKVerz.empty()) {
    ClearWKListInfo();
    return false;
  }
  if (!DirectoryExists(AWKVerz)) return false;
  if (!FileExists(IncludeTrailingPathDelimiter(AWKVerz) + "WKCfg.Dat")) {
    DeleteStaleLockFiles(AWKVerz);
    return false;
  }
  const auto table = WKCfgTableIn(AWKVerz);
  const TQuietClose closer{*table};
  try {
    if (!table->Exists()) {
      if (!KeepQuiet) ShowDBFehler(nullptr, "Datei nicht gefunden", table->TableName());
      return false;
    }
    OpenTableChecked(*table);
    table->First();
    ReadListInfo(*table, AWKVerz);
    return table->FieldByName("WKApp")->AsString() == AWKApp;
  } catch (...) {
    // A folder whose configuration cannot be read is not listed; the log says why.
    LogCaught(TLogLevel::Warning, "TUrWKDaten::CHeckWKApp", "Wettkampf nicht lesbar: " + AWKVerz);
    return false;
  }
}

void TUrWKDaten::ReadWKList(const std::string& ADatenVerz, const std::string& AWKApp, TDataSet& AMemDB) {
  try {
    AMemDB.Close();
  } catch (...) {
    // The list is rebuilt from nothing; a list that fails to close has nothing to keep.
    LogCaught(TLogLevel::Warning, "TUrWKDaten::ReadWKList", "Wettkampfliste nicht geschlossen");
  }
  AMemDB.Open();
  if (!DirectoryExists(ADatenVerz)) return;
  DeleteStaleLockFiles(ADatenVerz);
  const std::string verz = IncludeTrailingPathDelimiter(ADatenVerz);
  for (const std::string& name : FindDirectories(verz, "*.*")) {
    if (name == "." || name == "..") continue;
    if (CHeckWKApp(verz + name, AWKApp, true)) AppendListRow(AMemDB, name);
  }
}

bool TUrWKDaten::TestWKDBVersion(const std::string& AWKVerz, const std::string& ADBVersion) {
  if (AWKVerz.empty() || !DirectoryExists(AWKVerz)) return false;
  const auto table = WKCfgTableIn(AWKVerz);
  const TQuietClose closer{*table};
  try {
    if (!table->Exists()) return false;
    table->Open();
    table->First();
    return table->FieldByName("WKDBVersion")->AsString() == ADBVersion;
  } catch (...) {
    // Whatever keeps the version from being read, it is not the one asked for.
    LogCaught(TLogLevel::Warning, "TUrWKDaten::TestWKDBVersion", "Datenversion nicht lesbar: " + AWKVerz);
    return false;
  }
}
