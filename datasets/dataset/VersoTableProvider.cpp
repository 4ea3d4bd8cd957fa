// The table as a data provider sees it: no SQL, its name as the command
// text, transactions of its database held through purpose flag 6, its
// order and keys from its index definitions, and parameters applied as a
// range on the active index.
#include <memory>
#include <string>

#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/Database.h"
#include "datasets/engine/Session.h"
#include "datasets/engine/VersoParams.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/Variant.h"

namespace {

// Start and end must use the same flag, so that the end releases the hold the start left in place.
constexpr int ProviderTransactionFlag = 6;

std::unique_ptr<TIndexDef> PlatformCopy(const TVersoIndexDef& Def) {
  auto copy = std::make_unique<TIndexDef>();
  Def.AssignTo(*copy);
  return copy;
}

}  // namespace

// Looks the database up by name instead of calling Database(), so it needs no open table. A name
// the session doesn't know counts as no transaction.
bool TVersoTable::PSInTransaction() {
  TVersoDatabase* database = DBSession()->FindDatabase(DatabaseName());
  return database && database->InTransaction();
}

// The flag comes first, because Database() is used right after it. On success it stays set until
// PSEndTransaction; only a failing StartTransaction clears it here.
void TVersoTable::PSStartTransaction() {
  SetDBFlag(ProviderTransactionFlag, true);
  const TScopeFail release([this] { SetDBFlag(ProviderTransactionFlag, false); },
                           "TVersoTable::PSStartTransaction");
  Database()->StartTransaction();
}

void TVersoTable::PSEndTransaction(bool Commit) {
  // Held here too, so that an end without a start still finds the database.
  SetDBFlag(ProviderTransactionFlag, true);
  // Runs on every way out, so the hold is dropped even when Commit or Rollback raises.
  const TScopeExit release([this] { SetDBFlag(ProviderTransactionFlag, false); },
                           "TVersoTable::PSEndTransaction");
  if (Commit)
    Database()->Commit(true);
  else
    Database()->Rollback();
}

// Finds the first index that has one of the Options and whose fields all exist in this dataset.
// The result still belongs to FIndexDefs; null means none fits.
const TVersoIndexDef* TVersoTable::FirstIndexShown(TIndexOptions Options) const {
  for (int i = 0; i < FIndexDefs->Count(); ++i) {
    const TVersoIndexDef* def = FIndexDefs->Items(i);
    if (!(def->Options() & Options) || def->Fields().empty()) continue;
    bool shown = true;
    std::size_t pos = 0;
    // Walks the ";" list. For "ID;Name" (size 7) pos 0 gives "ID", pos 3 gives "Name", and pos 8
    // ends the loop.
    while (shown && pos <= def->Fields().size()) {
      std::size_t end = def->Fields().find(';', pos);
      if (end == std::string::npos) end = def->Fields().size();
      shown = FindField(def->Fields().substr(pos, end - pos)) != nullptr;
      pos = end + 1;
    }
    if (shown) return def;
  }
  return nullptr;
}

// Tries the active index, then the primary one, then the first unique index whose fields are all
// present. An IndexName that isn't found goes straight on to the primary index, without a look at
// IndexFieldNames. The caller owns the copy; null means no order.
std::unique_ptr<TIndexDef> TVersoTable::PSGetDefaultOrder() {
  FIndexDefs->Update();
  const TVersoIndexDef* active = nullptr;
  if (!IndexName().empty()) {
    const int pos = FIndexDefs->IndexOf(IndexName());
    if (pos >= 0) active = FIndexDefs->Items(pos);
  } else if (!IndexFieldNames().empty()) {
    active = FIndexDefs->GetIndexForFields(IndexFieldNames(), false);
  }
  if (!active) {
    for (int i = 0; i < FIndexDefs->Count() && !active; ++i)
      if (FIndexDefs->Items(i)->Options() & ixPrimary) active = FIndexDefs->Items(i);
  }
  if (!active) active = FirstIndexShown(ixUnique);
  return active ? PlatformCopy(*active) : nullptr;
}

std::unique_ptr<TIndexDefs> TVersoTable::PSGetIndexDefs(TIndexOptions IndexTypes) {
  FIndexDefs->Update();
  auto copies = std::make_unique<TIndexDefs>(this);
  for (int i = 0; i < FIndexDefs->Count(); ++i) {
    const TVersoIndexDef& def = *FIndexDefs->Items(i);
    // Zero asks for all indexes; otherwise one shared option bit is enough.
    if (IndexTypes != 0 && !(def.Options() & IndexTypes)) continue;
    def.AssignTo(*copies->AddIndexDef());
  }
  return copies;
}

void TVersoTable::PSSetCommandText(const std::string& CommandText) {
  if (!CommandText.empty()) SetTableName(CommandText);
}

std::string TVersoTable::PSGetKeyFields() {
  std::string fields = TVersoDBDataSet::PSGetKeyFields();
  // A table that doesn't exist has no index definitions to update, so the empty result is returned
  // as it is.
  if (!fields.empty() || !Exists()) return fields;
  FIndexDefs->Update();
  const TVersoIndexDef* unique = FirstIndexShown(ixUnique);
  return unique ? unique->Fields() : std::string();
}

// No parameters means no range, and a closed table is then left closed. Otherwise the same values
// fill both ends, so a parameter CustNo = 5 leaves the records whose CustNo is 5. SetRangeStart
// and SetRangeEnd each switch which bound the field assignments go to, so each must come directly
// before its own fill.
void TVersoTable::PSSetParams(const TVersoParams* Params) {
  if (!Params || Params->Count() == 0) {
    if (Active()) CancelRange();
    return;
  }
  Open();
  SetRangeStart();
  SetRangeFromParams(*Params);
  SetRangeEnd();
  SetRangeFromParams(*Params);
  ApplyRange();
}

void TVersoTable::SetRangeFromParams(const TVersoParams& Params) {
  for (int i = 0; i < Params.Count(); ++i) {
    const TVersoParam& param = *Params.Items(i);
    // An unnamed parameter goes to the index field at its own position in the whole list, named
    // ones counted: an unnamed third parameter sets IndexField(2).
    TField* field = param.Name().empty() ? IndexField(i) : FieldByName(param.Name());
    field->SetValue(param.Value());
  }
}
