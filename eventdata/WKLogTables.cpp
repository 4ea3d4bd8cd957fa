// The chip and finish logs kept outside the competition folder, so that
// they outlive a damaged or replaced competition: pointed at, created when
// missing and, for chip logs of the old structure, rebuilt in place.
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/VersoDefs.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKTables.h"
#include "foundation/AllgemeinFiles.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "punch/TableHelpers.h"

namespace {

void PointAt(TVersoTable& ATable, const std::string& AVerz, const std::string& AName) {
  RelinkTable(ATable, AVerz);
  ATable.SetTableName(AName);
}

bool HasTbNr(TVersoTable& ATable) {
  try {
    ATable.FieldDefs().SetUpdated(false);
    ATable.FieldDefs().Update();
    return ATable.FieldDefs().IndexOf("TbNr") >= 0;
  } catch (...) {
    // A structure that cannot be read is taken for the old one.
    return false;
  }
}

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
  if (!FinishLogDB.Exists()) CreateFinishLogDB(verz, FinishLogDB.TableName());
  return true;
}

bool TOLWKDaten::UpdateChipLogDB(TVersoTable& ChipLogDB) {
  if (HasTbNr(ChipLogDB)) return true;
  const std::string logVerz = ChipLogDB.DatabaseName();
  const std::string name = ChipLogDB.TableName();
  CopyTableOrFail(name, logVerz, aktWKVerz);
  const std::string temp = ForceTempVerz(aktWKVerz, false);
  RebuildTable(temp, name, &InitChipRec, &CreateChipLogDB);
  CopyTableOrFail(name, aktWKVerz, logVerz);
  FillTbNr(logVerz, name);
  ChipLogDB.SetDatabaseName(aktWKVerz);
  try {
    ChipLogDB.DeleteTable();
  } catch (...) {
    ChipLogDB.SetDatabaseName(logVerz);
    throw;
  }
  ChipLogDB.SetDatabaseName(logVerz);
  return true;
}
