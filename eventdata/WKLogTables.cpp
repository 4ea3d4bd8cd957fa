// The chip, punch and finish logs kept outside the competition folder, so
// that they outlive a damaged or replaced competition: pointed at, created
// when missing and, for chip and punch logs of an older structure, rebuilt
// through a working copy in the competition folder. A log of the current
// structure is kept to the program's own definition, which the program
// holds in full for each of them.
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/VersoDefs.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKTableDefs.h"
#include "eventdata/WKTables.h"
#include "foundation/AllgemeinFiles.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "punch/OwnTableDefinition.h"
#include "punch/PunchLogTable.h"
#include "punch/TableHelpers.h"

namespace {

void PointAt(TVersoTable& ATable, const std::string& AVerz, const std::string& AName) {
  RelinkTable(ATable, AVerz);
  ATable.SetTableName(AName);
}

// A structure that cannot be read is no old structure: rebuilding the log
// on that guess could lose its punches, so the failure goes to the caller.
bool HasField(TVersoTable& ATable, const char* AField) {
  ATable.FieldDefs().SetUpdated(false);
  ATable.FieldDefs().Update();
  return ATable.FieldDefs().IndexOf(AField) >= 0;
}

void FillOpTyp(const std::string& AVerz, const std::string& AName) {
  TVersoTable table(nullptr);
  PointAt(table, AVerz, AName);
  FillPunchLogOpTyp(table);
}

const TOwnTableTexts kChipLogTexts = {
    "Chip Log-Datei",
    "Die Struktur der Log-Datei %s war beschaedigt; sie wurde mit allen gelesenen Chips neu aufgebaut.",
    "%s gelesene Chips mit doppelter RecordIdNr haben eine neue RecordIdNr erhalten."};
const TOwnTableTexts kFinishLogTexts = {
    "Ziel Log-Datei",
    "Die Struktur der Log-Datei %s war beschaedigt; sie wurde mit allen Zielzeiten neu aufgebaut.",
    "%s Zielzeiten mit doppelter IdNr haben eine neue IdNr erhalten."};

bool KeepOwnChipLogDefinition(TVersoTable& ALogDB) {
  static const TOwnTableDefinition own = LayoutDefinition(ChipLogLayout, false, kChipLogTexts);
  return KeepOwnDefinition(ALogDB, own);
}

bool KeepOwnFinishLogDefinition(TVersoTable& ALogDB) {
  static const TOwnTableDefinition own = LayoutDefinition(FinishLogLayout, false, kFinishLogTexts);
  return KeepOwnDefinition(ALogDB, own);
}

}  // namespace

// What tells a log of the older structure and how it is brought up to date,
// and how a current one is kept to the program's own definition.
struct TOLWKDaten::TLogUpgrade {
  const char* NewField;
  TInitRecProc InitRec;
  TCreateTableProc CreateTable;
  void (*Fill)(const std::string& AVerz, const std::string& AName);
  bool (*KeepDefinition)(TVersoTable& ALogDB);
};

namespace {

const TOLWKDaten::TLogUpgrade kChipLogUpgrade = {"TbNr", &TOLWKDaten::InitChipRec, &TOLWKDaten::CreateChipLogDB,
                                                 &FillTbNr, &KeepOwnChipLogDefinition};
const TOLWKDaten::TLogUpgrade kPunchLogUpgrade = {"opTyp", &InitPunchLogRec, &CreatePunchLogDB, &FillOpTyp,
                                                  &KeepOwnPunchLogDefinition};

}  // namespace

bool TOLWKDaten::CheckChipLogIn(const std::string& AVerz, const std::string& AName, TVersoTable& ChipLogDB) {
  PointAt(ChipLogDB, AVerz, AName);
  if (ChipLogDB.Exists())
    UpdateChipLogDB(ChipLogDB);
  else
    CreateChipLogDB(AVerz, AName);
  return true;
}

bool TOLWKDaten::CheckChipLogDB(int Etappe, TVersoTable& ChipLogDB) {
  return CheckChipLogIn(GetAktLogVerz(), GetChipLogDBName(Etappe), ChipLogDB);
}

bool TOLWKDaten::CheckNotfallChipLogDB(int Etappe, TVersoTable& ChipLogDB) {
  return CheckChipLogIn(GetSettingsLogsVerz(), GetChipLogDBName(Etappe) + "_EM", ChipLogDB);
}

bool TOLWKDaten::CheckNotfallFinishLogDB(int Etappe, TVersoTable& FinishLogDB) {
  const std::string verz = GetSettingsLogsVerz();
  PointAt(FinishLogDB, verz, GetFinishLogDBName(Etappe) + "_EM");
  if (FinishLogDB.Exists())
    KeepOwnFinishLogDefinition(FinishLogDB);
  else
    CreateFinishLogDB(verz, FinishLogDB.TableName());
  return true;
}

bool TOLWKDaten::UpdateChipLogDB(TVersoTable& ChipLogDB) { return UpgradeLogTable(ChipLogDB, kChipLogUpgrade); }

bool TOLWKDaten::UpdatePunchLogDB(TVersoTable& PunchLogDB) { return UpgradeLogTable(PunchLogDB, kPunchLogUpgrade); }

bool TOLWKDaten::CheckPunchLogDB(int Etappe, TVersoTable& PunchLogDB) {
  const std::string verz = GetAktLogVerz();
  PointAt(PunchLogDB, verz, GetPunchLogDBName(Etappe));
  if (PunchLogDB.Exists())
    UpdatePunchLogDB(PunchLogDB);
  else
    CreatePunchLogDB(verz, PunchLogDB.TableName());
  return true;
}

bool TOLWKDaten::UpgradeLogTable(TVersoTable& ALogDB, const TLogUpgrade& AUpgrade) {
  if (HasField(ALogDB, AUpgrade.NewField)) {
    AUpgrade.KeepDefinition(ALogDB);
    return true;
  }
  const std::string logVerz = ALogDB.DatabaseName();
  const std::string name = ALogDB.TableName();
  CopyTableOrFail(name, logVerz, aktWKVerz);
  const std::string temp = ForceTempVerz(aktWKVerz, false);
  RebuildTable(temp, name, AUpgrade.InitRec, AUpgrade.CreateTable);
  CopyTableOrFail(name, aktWKVerz, logVerz);
  AUpgrade.Fill(logVerz, name);
  ALogDB.SetDatabaseName(aktWKVerz);
  const TScopeExit back([&] { ALogDB.SetDatabaseName(logVerz); }, "TOLWKDaten::UpgradeLogTable");
  ALogDB.DeleteTable();
  return true;
}
