#include "punch/VoidedLegs.h"

#include "datasets/dataset/VersoTable.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKTableDefs.h"
#include "platform/db/Fields.h"
#include "punch/TableHelpers.h"

// Reading the list needs the open competition's tables, so it lives with
// them while the list itself serves the chip record below.

namespace {

// A Null class column ends the class list like a zero does.
std::int32_t VoidLegKatColumn(const TVersoTable& ATable, int ANumber) {
  const TField* field = ATable.FieldByName(Numbered("KatNr", ANumber));
  return field->IsNull() ? -1 : field->AsInteger();
}

}  // namespace

void TVoidedLegsList::ReadfromDB(int AEtappe) {
  Clear();
  if (!WKDaten()) return;
  WKDaten()->WithWKTable(Numbered("VoidLeg", AEtappe), [this](TVersoTable& ATable) {
    ATable.SetIndexName("");
    OpenTableChecked(ATable);
    ReadVoidLegRows(ATable);
    SortList();
  });
}

void TVoidedLegsList::ReadVoidLegRows(TVersoTable& ATable) {
  for (ATable.First(); !ATable.Eof(); ATable.Next()) {
    TVoidKats kats{};
    for (std::size_t i = 0; i < kats.size(); ++i) kats[i] = VoidLegKatColumn(ATable, static_cast<int>(i) + 1);
    AddObject(ATable.FieldByName("IdNr")->AsInteger(), ATable.FieldByName("CodeNr1")->AsInteger(),
              ATable.FieldByName("CodeNr2")->AsInteger(), ATable.FieldByName("AllVoided")->AsBoolean(), kats);
  }
}

