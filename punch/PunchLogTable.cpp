#include "punch/PunchLogTable.h"

#include <memory>

#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/VersoDefs.h"
#include "foundation/GWMessageDlg.h"
#include "platform/db/Fields.h"
#include "punch/TableHelpers.h"

namespace {

constexpr std::int16_t kFinishCode = 999;
constexpr std::int16_t kOpFinish = 9;
constexpr std::int16_t kOpControl = 0;

void DefinePunchLog(TVersoTable& Table) {
  Table.FieldDefs().Clear();
  Table.FieldDefs().Add("IdNr", ftInteger);
  Table.FieldDefs().Add("TransOK", ftBoolean);
  Table.FieldDefs().Add("opTyp", ftSmallint);
  Table.FieldDefs().Add("ChipStempelP", ftSmallint);
  Table.FieldDefs().Add("ChipStempelTag", ftSmallint);
  Table.FieldDefs().Add("ChipStempel", ftInteger);
  Table.FieldDefs().Add("ChipNr", ftInteger);
  Table.IndexDefs().Clear();
  Table.IndexDefs().Add("", "IdNr", ixPrimary | ixUnique, "", icFull, false);
}

// Closes the table on every way out of a pass over its rows.
struct TCloseOnExit {
  TVersoTable& Table;
  ~TCloseOnExit() { CloseTableChecked(Table); }
};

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
  DefinePunchLog(*table);
  table->CreateTable(0, 12, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
  OpenTableChecked(*table);
  CloseTableChecked(*table);
}

void InitPunchLogRec(TVersoTable& ATable) {
  try {
    ATable.FieldByName("TransOK")->SetAsBoolean(false);
    ATable.FieldByName("ChipStempel")->SetAsInteger(PunchLogNoTime);
  } catch (...) {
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
