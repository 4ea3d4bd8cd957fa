#include "punch/PunchLogTable.h"

#include <memory>
#include <vector>

#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/VersoDefs.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/WKZeit.h"
#include "platform/db/DBError.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DiagnosticLog.h"
#include "punch/OwnTableDefinition.h"
#include "punch/TableFileCopy.h"
#include "punch/TableHelpers.h"
#include "tablestore/expr/EngineError.h"

namespace {

constexpr std::int16_t kFinishCode = 999;
constexpr std::int16_t kOpFinish = 9;
constexpr std::int16_t kOpControl = 0;

constexpr int kOpTypPosition = 2;

const char* const kUnusable =
    "Die Log-Datei %s konnte nicht verwendet werden; eine neue, leere Log-Datei wurde angelegt.";

// The table properties every punch log is made and altered with.
constexpr std::int32_t kLocaleId = 0;
constexpr std::uint16_t kUserMajor = 12;
constexpr std::int32_t kIndexPageSize = 4096;
constexpr std::int32_t kBlobBlockSize = 512;

const TOwnTableDefinition& PunchLogDefinition() {
  static const TOwnTableDefinition definition = {
      {{"IdNr", ftInteger, 0},
       {"TransOK", ftBoolean, 0},
       {"opTyp", ftSmallint, 0},
       {"ChipStempelP", ftSmallint, 0},
       {"ChipStempelTag", ftSmallint, 0},
       {"ChipStempel", ftInteger, 0},
       {"ChipNr", ftInteger, 0}},
      {{"", "IdNr", ixPrimary | ixUnique, icFull}},
      {kLocaleId, kUserMajor, kIndexPageSize, kBlobBlockSize},
      {"Stempel Log-Datei",
       "Die Struktur der Log-Datei %s war beschaedigt; sie wurde mit allen Stempeln neu aufgebaut.",
       "%s Stempel mit doppelter IdNr haben eine neue IdNr erhalten."},
      {"TransOK", "%s Stempel der aufbewahrten Dateien waren noch nicht gesendet; sie liegen nur dort.",
       "Wie viele Stempel der aufbewahrten Dateien noch nicht gesendet waren, ist nicht lesbar."}};
  return definition;
}

bool HasOpTyp(const TVersoTable& Table) { return Table.FieldDefs().IndexOf("opTyp") >= 0; }

// The engine carries every old field over by its number; the new one
// stands where a freshly made log has it.
void AddOpTypInPlace(TVersoTable& Table) {
  Table.FieldDefs().Insert(kOpTypPosition, "opTyp", ftSmallint);
  AlterToOwnProperties(Table, PunchLogDefinition().Properties);
}

}  // namespace

std::string GetPunchLogDBName(std::int32_t Etappe) {
  return Etappe > 0 ? "PunchLog" + std::to_string(Etappe) : "PunchLog";
}

void CreatePunchLogDB(const std::string& AWKVerz, const std::string& ATablename) {
  const auto table = std::make_unique<TVersoTable>(nullptr);
  table->SetDatabaseName(AWKVerz);
  table->SetTableName(ATablename);
  table->SetExclusive(true);
  if (table->Exists()) table->DeleteTable();
  CreateOwnTable(*table, PunchLogDefinition());
  OpenTableChecked(*table);
  CloseTableChecked(*table);
}

void InitPunchLogRec(TVersoTable& ATable) {
  try {
    ATable.FieldByName("TransOK")->SetAsBoolean(false);
    ATable.FieldByName("ChipStempel")->SetAsInteger(WKZeitNull);
  } catch (...) {
    // Told in the database box; the row goes on with the values it has.
    ShowDBFehler(nullptr, "Datenbank inkonsistent", ATable.TableName());
  }
}

void FillPunchLogOpTyp(TVersoTable& ATable) {
  if (!ATable.Exists()) return;
  OpenTableChecked(ATable);
  const TCloseOnExit closer{ATable};
  for (ATable.First(); !ATable.Eof(); ATable.Next()) {
    TField* opTyp = ATable.FieldByName("opTyp");
    if (!opTyp->IsNull()) continue;
    const bool finish = ATable.FieldByName("ChipStempelP")->AsInteger() == kFinishCode;
    ATable.Edit();
    opTyp->SetAsInteger(finish ? kOpFinish : kOpControl);
    ATable.Post();
  }
}

bool KeepOwnPunchLogDefinition(TVersoTable& PunchLogDB) {
  return KeepOwnDefinition(PunchLogDB, PunchLogDefinition());
}

namespace {

// A log whose files the engine refuses is mended first, so that the check
// of its definition reads what the engine reads. Only a log whose fields
// are exactly the program's without the op type is of the old structure
// (a damaged byte of the op type's definition is not): the field is added
// in place, which keeps every other value. True when rows may lack an op
// type, to be derived once the definition check is done.
bool CheckStoredPunchLog(TVersoTable& PunchLogDB, TKeptReport& Report) {
  const TOwnTableDefinition& own = PunchLogDefinition();
  KeepOpenable(PunchLogDB, own, Report);
  PunchLogDB.FieldDefs().SetUpdated(false);
  PunchLogDB.FieldDefs().Update();
  const bool missing = !HasOpTyp(PunchLogDB);
  if (HoldsOwnFieldsWithout(PunchLogDB, own, "opTyp")) AddOpTypInPlace(PunchLogDB);
  MakeOverToOwn(PunchLogDB, own, Report);
  return missing;
}

// Recording must not wait for old files to be readable: whatever the check
// meets in them, they are kept and a new log takes the punches. A cause
// outside the files reaches the caller.
bool CheckOrStartAnew(TVersoTable& PunchLogDB, TKeptReport& Report) {
  try {
    return CheckStoredPunchLog(PunchLogDB, Report);
  } catch (const EDatabaseError& E) {
    if (CauseLiesOutsideTheFiles(E)) throw;
    LogCaught(TLogLevel::Warning, "UpdatePunchLogDB", "Nicht verwendbar: " + PunchLogDB.TableName());
    StartAnewKept(PunchLogDB, PunchLogDefinition(), Report, kUnusable);
    return false;
  }
}

// What the start check did, told in one box; an engine error then gets its
// own box and ends the operation.
template <typename TSteps>
std::string RunTelling(TVersoTable& PunchLogDB, TSteps Steps) {
  const TOwnTableDefinition& own = PunchLogDefinition();
  TKeptReport report;
  try {
    FinishCutCopies(PunchLogDB.DatabaseName(), PunchLogDB.TableName());
    TellKeptBefore(PunchLogDB, own, report);
    Steps(report);
  } catch (const EVersoEngineError& E) {
    TellKept(PunchLogDB, own, report);
    ShowEngineError(nullptr, E, PunchLogDB.TableName(), PunchLogDB.DatabaseName());
    Abort();
  }
  TellKept(PunchLogDB, own, report);
  return report.Told;
}

}  // namespace

bool UpdatePunchLogDB(TVersoTable& PunchLogDB) {
  bool missing = false;
  RunTelling(PunchLogDB, [&](TKeptReport& Report) { missing = CheckOrStartAnew(PunchLogDB, Report); });
  if (missing) FillPunchLogOpTyp(PunchLogDB);
  return true;
}

std::string CheckPunchLogDB(const std::string& AFolder, const std::string& ATableName, TVersoTable& PunchLogDB) {
  if (PunchLogDB.Active()) CloseTableChecked(PunchLogDB);
  PunchLogDB.SetDatabaseName(AFolder);
  PunchLogDB.SetTableName(ATableName);
  // A folder the program may not write, or a full drive, is told with the
  // folder and what to do, and the window's opening ends there.
  bool missing = false;
  const std::string told = RunTelling(PunchLogDB, [&](TKeptReport& Report) {
    if (PunchLogDB.Exists())
      missing = CheckOrStartAnew(PunchLogDB, Report);
    else
      CreatePunchLogDB(AFolder, ATableName);
  });
  if (missing) FillPunchLogOpTyp(PunchLogDB);
  return told;
}
