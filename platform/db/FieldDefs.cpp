/*
 * Maintains the field and index definitions of a dataset and builds field objects from them. New
 * items go in through the collection's Insert, and the Add methods fill them between BeginUpdate
 * and EndUpdate. Both Update methods ask the dataset for the definitions only while these are not
 * current, and the lookup of an index by its fields runs Update first.
 */
#include "platform/db/FieldDefs.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/Win1252.h"

const char* FieldTypeName(TFieldType type) {
  // The order must follow TFieldType, since the enumeration value is the index; a value past the
  // end falls back to "Unknown".
  static const char* const names[] = {
      "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency", "BCD",
      "Date", "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo", "Graphic",
      "FmtMemo", "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor", "FixedChar", "WideString",
      "Largeint", "ADT", "Array", "Reference", "DataSet", "OraBlob", "OraClob", "Variant",
      "Interface", "IDispatch", "Guid"};
  const auto index = static_cast<std::size_t>(type);
  return index < std::size(names) ? names[index] : "Unknown";
}

void TFieldDef::SetRequired(bool value) {
  SetAttributes(value ? (Attributes() | faRequired) : (Attributes() & ~TFieldAttributes(faRequired)));
}

TField* TFieldDef::CreateField(TComponent* owner, const std::string& fieldName) {
  auto* defs = static_cast<TDefCollection*>(Collection());
  TDataSet* dataSet = defs ? defs->DataSet() : nullptr;
  const TFieldClass fieldClass = dataSet ? dataSet->GetFieldClass(DataType()) : DefaultFieldClass(DataType());
  if (!fieldClass) DatabaseErrorFmt(dbtext::SUnknownFieldType, Name(), dataSet);
  // The unique_ptr owns the field until release, so a setter that raises does not leak it. The
  // field is attached to the dataset last, once its size, name and attributes are set.
  std::unique_ptr<TField> field(fieldClass(owner));
  field->SetSize(Size());
  field->SetFieldName(fieldName.empty() ? Name() : fieldName);
  field->SetRequired(Required());
  field->SetReadOnly((Attributes() & faReadonly) != 0);
  if (auto* text = dynamic_cast<TStringField*>(field.get()))
    text->SetFixedChar((Attributes() & faFixed) != 0 || DataType() == ftFixedChar);
  if (InternalCalcField()) field->SetFieldKind(fkInternalCalc);
  field->SetDataSet(dataSet);
  return field.release();
}

TFieldDef* TFieldDefs::AddFieldDef() {
  auto def = std::make_unique<TFieldDef>();
  // Field numbers start at 1: with two definitions present, the next one gets 3, as the count is
  // read before Insert.
  def->SetFieldNo(Count() + 1);
  return static_cast<TFieldDef*>(Insert(std::move(def)));
}

TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required) {
  if (name.empty()) DatabaseError(dbtext::SFieldNameMissing, DataSet());
  BeginUpdate();
  TFieldDef* def = nullptr;
  const TScopeExit endUpdate([this] { EndUpdate(); }, "TFieldDefs::Add");
  // Guards run in reverse order of declaration, so after a failure the half-filled definition is
  // deleted before EndUpdate runs. def is still null if AddFieldDef itself raised.
  const TScopeFail remove(
      [&] {
        if (def) Delete(def->Index());
      },
      "TFieldDefs::Add");
  def = AddFieldDef();
  def->SetName(name);
  def->SetDataType(dataType);
  def->SetSize(size);
  def->SetRequired(required);
  return def;
}

TFieldDef* TFieldDefs::Find(const std::string& name) const {
  auto* def = static_cast<TFieldDef*>(TDefCollection::Find(name));
  if (!def) DatabaseErrorFmt(dbtext::SFieldNotFound, name, DataSet());
  return def;
}

void TFieldDefs::Update() {
  if (!Updated() && DataSet()) DataSet()->InitFieldDefs();
  // Reached only when InitFieldDefs returns, so a raise there leaves the definitions marked as not
  // current.
  SetUpdated(true);
}

void TIndexDef::SetFields(const std::string& value) {
  // Fields() returns an empty string while ixExpression is set, so the flag has to go for the new
  // list to be visible.
  FOptions &= ~TIndexOptions(ixExpression);
  FFields = value;
  Changed();
}

void TIndexDef::SetExpression(const std::string& value) {
  FExpression = value;
  if (!value.empty()) FOptions |= ixExpression;
  Changed();
}

TIndexDef* TIndexDefs::AddIndexDef() { return static_cast<TIndexDef*>(Insert(std::make_unique<TIndexDef>())); }

TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
  if (IndexOf(name) >= 0) DatabaseErrorFmt(dbtext::SDuplicateIndexName, name, DataSet());
  BeginUpdate();
  TIndexDef* def = AddIndexDef();
  def->SetName(name);
  def->SetFields(fields);
  def->SetOptions(options);
  EndUpdate();
  return def;
}

TIndexDef* TIndexDefs::Find(const std::string& name) const {
  auto* def = static_cast<TIndexDef*>(TDefCollection::Find(name));
  if (!def) DatabaseErrorFmt(dbtext::SIndexNotFound, name, DataSet());
  return def;
}

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) {
  Update();
  const auto usable = [&](const TIndexDef* def) {
    if (def->Options() & (ixDescending | ixExpression)) return false;
    return !caseInsensitive || (def->Options() & ixCaseInsensitive);
  };
  // Exact matches get a pass of their own, so "City" finds an index on "City" even if one on
  // "City;Name" stands before it.
  for (int i = 0; i < Count(); ++i)
    if (usable(Items(i)) && AnsiSameText(Items(i)->Fields(), fields)) return Items(i);
  for (int i = 0; i < Count(); ++i) {
    const std::string own = Items(i)->Fields();
    // The length test keeps own[fields.size()] in range. For "City", "City;Name" has its semicolon
    // at position 4 and matches, while "CityCode" does not.
    if (!usable(Items(i)) || own.size() <= fields.size()) continue;
    if (AnsiSameText(own.substr(0, fields.size()), fields) && own[fields.size()] == ';') return Items(i);
  }
  return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(const std::string& fields) {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (!def) DatabaseErrorFmt(dbtext::SNoIndexForFields, fields, DataSet());
  return def;
}

void TIndexDefs::Update() {
  if (!Updated() && DataSet()) DataSet()->UpdateIndexDefs();
  SetUpdated(true);
}
