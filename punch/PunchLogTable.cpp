#include "punch/PunchLogTable.h"

#include <memory>
#include <vector>

#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/VersoDefs.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/WKZeit.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DiagnosticLog.h"
#include "punch/OwnTableDefinition.h"
#include "punch/TableHelpers.h"
#include "tablestore/expr/EngineError.h"

namespace {

constexpr std::int16_t kFinishCode = 999;
constexpr std::int16_t kOpFinish = 9;
constexpr std::int16_t kOpControl = 0;

constexpr int kOpTypPosition = 2;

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
       "%s Stempel mit doppelter IdNr haben eine neue IdNr erhalten."}};
  return definition;
}

// False when the structure cannot be read at all: then the open that
// follows is the one to report the damage, not an alteration.
bool ReadStructure(TVersoTable& Table) {
  try {
    Table.FieldDefs().SetUpdated(false);
    Table.IndexDefs().SetUpdated(false);
    Table.FieldDefs().Update();
    Table.IndexDefs().Update();
    return true;
  } catch (const std::exception&) {
    // The open that follows reports the damage in its box.
    LogCaught(TLogLevel::Warning, "ReadStructure", "Struktur des Punchlogs nicht lesbar: " + Table.TableName());
    return false;
  }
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

// A log the engine refuses as damaged is mended first, so that the check
// of its definition reads what the engine reads. Only a log whose fields
// are exactly the program's without the op type is of the old structure
// (a damaged byte of the op type's definition is not): the field is added
// in place, which keeps every other value. Op types are derived only for
// rows that have none once the definition check is done.
bool UpdatePunchLogDB(TVersoTable& PunchLogDB) {
  const TOwnTableDefinition& own = PunchLogDefinition();
  bool missing = false;
  try {
    const std::string mended = KeepOpenable(PunchLogDB, own);
    if (!ReadStructure(PunchLogDB)) return true;
    missing = !HasOpTyp(PunchLogDB);
    if (HoldsOwnFieldsWithout(PunchLogDB, own, "opTyp")) AddOpTypInPlace(PunchLogDB);
    KeepOwnDefinition(PunchLogDB, own, mended);
  } catch (const EVersoEngineError& E) {
    ShowEngineError(nullptr, E, PunchLogDB.TableName(), PunchLogDB.DatabaseName());
    Abort();
  }
  if (missing) FillPunchLogOpTyp(PunchLogDB);
  return true;
}

bool CheckPunchLogDB(const std::string& AFolder, const std::string& ATableName, TVersoTable& PunchLogDB) {
  if (PunchLogDB.Active()) CloseTableChecked(PunchLogDB);
  PunchLogDB.SetDatabaseName(AFolder);
  PunchLogDB.SetTableName(ATableName);
  // A folder the program may not write, or a full drive, is told with the
  // folder and what to do, and the window's opening ends there.
  try {
    if (PunchLogDB.Exists())
      UpdatePunchLogDB(PunchLogDB);
    else
      CreatePunchLogDB(AFolder, ATableName);
  } catch (const EVersoEngineError& E) {
    ShowEngineError(nullptr, E, ATableName, AFolder);
    Abort();
  }
  return true;
}
