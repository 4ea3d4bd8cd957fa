// TField and TFields: identity, state checks, raw access, texts.
#include "platform/db/Fields.h"

#include <algorithm>
#include <cstring>

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/Win1252.h"

// Ties field objects to a dataset and passes their values through it. A field points to its
// dataset and the dataset's list points back, so attaching, detaching and destroying have to keep
// both ends in step. Setters that alter the structure refuse to run while the dataset is open.
// Reads and writes go on to the dataset, but while Validate runs, reads are answered from the
// pending value instead. The base conversions raise an access error, directly or through the float
// form, so a concrete class overrides those it supports.
TField::TField(TComponent* owner, TFieldType dataType) : TComponent(owner), FDataType(dataType) {}

TField::~TField() {
  // Leaves the list first so that the dataset keeps no dangling pointer. FDataSet is already null
  // when TFields has let go of the field, as its Clear does before the delete.
  if (FDataSet) FDataSet->Fields().Remove(this);
  if (FLookupDataSet) RemoveFreeNotification(FLookupDataSet);
}

// A field without a dataset passes, which lets derived constructors call SetSize.
void TField::CheckInactive() const {
  if (FDataSet && FDataSet->Active()) DatabaseError(dbtext::SDataSetOpen, FDataSet);
}

void TField::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  CheckInactive();
  // CheckInactive covered the dataset being left; this covers the one being joined. The checks
  // come before the first change, so a refused move leaves the field where it was.
  if (dataSet && dataSet->Active()) DatabaseError(dbtext::SDataSetOpen, dataSet);
  if (dataSet && dataSet->Fields().FindField(FFieldName))
    DatabaseErrorFmt(dbtext::SDuplicateFieldName, FFieldName, dataSet);
  if (FDataSet) FDataSet->Fields().Remove(this);
  FDataSet = dataSet;
  if (FDataSet) FDataSet->Fields().Add(this);
}

void TField::SetFieldName(const std::string& name) {
  if (name == FFieldName) return;
  CheckInactive();
  if (FDataSet) {
    TField* other = FDataSet->Fields().FindField(name);
    // Finding the field itself is no clash: renaming "Name" to "NAME" matches this very field in
    // the case-blind search and must go through.
    if (other && other != this) DatabaseErrorFmt(dbtext::SDuplicateFieldName, name, FDataSet);
  }
  FFieldName = name;
}

void TField::SetFieldKind(TFieldKind kind) {
  CheckInactive();
  FFieldKind = kind;
}

void TField::SetSize(int size) {
  CheckInactive();
  if (size < 0) DatabaseError(dbtext::SInvalidFieldSize);
  FSize = size;
}

void TField::SetLookupDataSet(TDataSet* dataSet) {
  CheckInactive();
  // The test for null comes first because a field without a dataset has a null FDataSet too, and
  // clearing its lookup dataset must not count as a circular link.
  if (dataSet && dataSet == FDataSet) DatabaseError(dbtext::SCircularDataLink, this);
  if (FLookupDataSet) RemoveFreeNotification(FLookupDataSet);
  FLookupDataSet = dataSet;
  if (dataSet) FreeNotification(dataSet);
}

void TField::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // Forgets a lookup dataset that is going away, so that neither the destructor nor
  // SetLookupDataSet touches it afterwards.
  if (operation == opRemove && component == FLookupDataSet) FLookupDataSet = nullptr;
}

int TField::Index() const { return FDataSet ? FDataSet->Fields().IndexOf(this) : -1; }

bool TField::CanModify() const {
  if (FReadOnly || !FDataSet) return false;
  // In this state neither the field kind nor the dataset's own CanModify is asked, so even a
  // lookup field says yes. FReadOnly was tested before and still wins.
  if (FDataSet->State() == dsSetKey) return true;
  return FFieldKind != fkLookup && FDataSet->CanModify();
}

bool TField::IsIndexField() const { return FDataSet && FDataSet->GetIsIndexField(this); }

bool TField::GetData(void* buffer, bool nativeFormat) const {
  if (!FDataSet) DatabaseErrorFmt(dbtext::SDataSetMissing, DisplayName());
  if (!FValidating) return FDataSet->GetFieldData(const_cast<TField*>(this), buffer, nativeFormat);
  // During validation a null FValueBuffer means that the new value is null, so IsNull answers for
  // the pending value and not for the stored one.
  if (!FValueBuffer) return false;
  if (!buffer) return true;
  // Copies DataSize bytes whatever the value's real length, so both buffers must be that large: 21
  // bytes for a string field of Size 20, even when the text is "A".
  if (nativeFormat)
    std::memcpy(buffer, FValueBuffer, static_cast<std::size_t>(DataSize()));
  else
    FDataSet->DataConvert(const_cast<TField*>(this), FValueBuffer, buffer, false);
  return true;
}

void TField::SetData(const void* buffer, bool nativeFormat) {
  if (!FDataSet) DatabaseErrorFmt(dbtext::SDataSetMissing, DisplayName());
  FDataSet->SetFieldData(this, buffer, nativeFormat);
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  // The previous state is kept because an OnValidate handler may cause another validation of this
  // field; the inner call then hands the outer one its buffer back.
  const bool wasValidating = FValidating;
  const void* oldBuffer = FValueBuffer;
  FValidating = true;
  FValueBuffer = buffer;
  // Restores on an exception too, which is how a handler can refuse a value. Otherwise later reads
  // would still go to the caller's buffer.
  const TScopeExit restore(
      [&] {
        FValidating = wasValidating;
        FValueBuffer = oldBuffer;
      },
      "TField::Validate");
  OnValidate(this);
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

bool TField::IsNull() const { return !GetData(nullptr); }
void TField::Clear() { SetData(nullptr); }

void TField::AccessError(const char* typeName) const {
  DatabaseError(Format(dbtext::SFieldAccessError, {DisplayName(), typeName}));
}

void TField::RangeError(const std::string& value, const std::string& low, const std::string& high) const {
  DatabaseError(Format(dbtext::SFieldRangeError, {value, DisplayName(), low, high}));
}

std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
int TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int) { AccessError("Integer"); }
std::int64_t TField::AsLargeInt() const { AccessError("LargeInt"); }
void TField::SetAsLargeInt(std::int64_t) { AccessError("LargeInt"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
// Currency goes through the float form unless a class knows better.
std::int64_t TField::AsCurrency() const { return Variant(AsFloat()).AsCurrency(); }
// The value 12345 stands for 1.2345 and reaches SetAsFloat as that double. A class without a float
// form therefore raises the access error for "Float".
void TField::SetAsCurrency(std::int64_t value) { SetAsFloat(Variant::FromCurrency(value).AsDouble()); }
double TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(double) { AccessError("DateTime"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TBytes TField::AsBytes() const { AccessError("Bytes"); }
void TField::SetAsBytes(const TBytes&) { AccessError("Bytes"); }
Variant TField::AsVariant() const { AccessError("Variant"); }
void TField::SetAsVariant(const Variant&) { AccessError("Variant"); }

Variant TField::OldValue() const {
  if (!FDataSet) DatabaseErrorFmt(dbtext::SDataSetMissing, DisplayName());
  return FDataSet->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

Variant TField::NewValue() const {
  if (!FDataSet) DatabaseErrorFmt(dbtext::SDataSetMissing, DisplayName());
  return FDataSet->GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}

void TField::SetNewValue(const Variant& value) {
  if (!FDataSet) DatabaseErrorFmt(dbtext::SDataSetMissing, DisplayName());
  FDataSet->SetStateFieldValue(dsNewValue, this, value);
}

void TField::GetText(std::string& text, bool) const { text = AsString(); }

std::string TField::TextFor(bool displayText) const {
  // OnGetText starts with an empty text, not with the field's own, so a handler that assigns
  // nothing shows nothing.
  std::string text;
  if (OnGetText)
    OnGetText(const_cast<TField*>(this), text, displayText);
  else
    GetText(text, displayText);
  return text;
}

std::string TField::Text() const { return TextFor(false); }

std::string TField::DisplayText() const { return TextFor(true); }

void TField::SetText(const std::string& text) {
  // With a handler set nothing is stored here; the handler has to assign the value itself.
  if (OnSetText)
    OnSetText(this, text);
  else
    SetAsString(text);
}

// The lambdas capture nothing, so they convert to the plain function pointer TFieldClass. Callers
// must test for nullptr before calling it.
TFieldClass DefaultFieldClass(TFieldType type) {
  switch (type) {
    case ftString: case ftFixedChar: case ftWideString: case ftGuid:
      // The constructor sets ftString, so a field made for ftGuid reports ftString until
      // SetDataType changes it. The shared memo and BLOB cases below work alike.
      return [](TComponent* o) -> TField* { return new TStringField(o); };
    case ftSmallint: return [](TComponent* o) -> TField* { return new TSmallintField(o); };
    case ftInteger: return [](TComponent* o) -> TField* { return new TIntegerField(o); };
    case ftWord: return [](TComponent* o) -> TField* { return new TWordField(o); };
    case ftAutoInc: return [](TComponent* o) -> TField* { return new TAutoIncField(o); };
    case ftLargeint: return [](TComponent* o) -> TField* { return new TLargeintField(o); };
    case ftBoolean: return [](TComponent* o) -> TField* { return new TBooleanField(o); };
    case ftFloat: return [](TComponent* o) -> TField* { return new TFloatField(o); };
    case ftCurrency: return [](TComponent* o) -> TField* { return new TCurrencyField(o); };
    case ftBCD: return [](TComponent* o) -> TField* { return new TBCDField(o); };
    case ftDate: return [](TComponent* o) -> TField* { return new TDateField(o); };
    case ftTime: return [](TComponent* o) -> TField* { return new TTimeField(o); };
    case ftDateTime: return [](TComponent* o) -> TField* { return new TDateTimeField(o); };
    case ftBytes: return [](TComponent* o) -> TField* { return new TBytesField(o); };
    case ftVarBytes: return [](TComponent* o) -> TField* { return new TVarBytesField(o); };
    case ftMemo: case ftFmtMemo: return [](TComponent* o) -> TField* { return new TMemoField(o); };
    case ftGraphic: return [](TComponent* o) -> TField* { return new TGraphicField(o); };
    case ftBlob: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob: case ftOraClob:
      return [](TComponent* o) -> TField* { return new TBlobField(o); };
    default: return nullptr;
  }
}

// ---- TFields ---------------------------------------------------------------

TFields::~TFields() {
  // The fields outlive the list; cutting their pointers keeps their destructors from calling
  // Remove on it.
  for (TField* field : FList) field->FDataSet = nullptr;
}

TField* TFields::operator[](int index) const {
  if (index < 0 || index >= Count()) DatabaseError(dbtext::SFieldIndexError, FDataSet);
  return FList[static_cast<std::size_t>(index)];
}

int TFields::IndexOf(const TField* field) const {
  const auto it = std::find(FList.begin(), FList.end(), field);
  return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

namespace {

bool IsPrintableAscii(std::string_view AText) {
  // Bytes from 0x80 up fail whether char is signed or not: 0xE9 is either -23, below 0x20, or 233,
  // above 0x7E. An empty text passes.
  return std::all_of(AText.begin(), AText.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace

// Tables of a hundred columns and more look their columns up by name for
// every row they store, and the collator costs microseconds per name. For
// printable ASCII, which nearly every column name is, it answers exactly as
// a plain case-blind comparison, so only other names go through it.
bool SameFieldName(std::string_view AName1, std::string_view AName2) {
  if (IsPrintableAscii(AName1) && IsPrintableAscii(AName2)) return SameText(AName1, AName2);
  return AnsiSameText(AName1, AName2);
}

TField* TFields::FindField(const std::string& fieldName) const {
  // Code spells the names as they are stored, so the byte-equal pass
  // nearly always finds the field; two fields never differ by case alone,
  // so it finds the one the locale-aware pass would find, without the
  // collator's cost for every field passed on the way.
  for (TField* field : FList)
    if (field->FieldName() == fieldName) return field;
  // Reached for another spelling, such as "id" for "ID", and for names that are absent, which cost
  // both passes.
  for (TField* field : FList)
    if (SameFieldName(field->FieldName(), fieldName)) return field;
  return nullptr;
}

TField* TFields::FieldByName(const std::string& fieldName) const {
  TField* field = FindField(fieldName);
  if (!field) DatabaseErrorFmt(dbtext::SFieldNotFound, fieldName, FDataSet);
  return field;
}

TField* TFields::FieldByNumber(int fieldNo) const {
  // The first match in list order wins. Fields start with number 0, so asking for 0 can return one
  // that was never numbered.
  for (TField* field : FList)
    if (field->FieldNo() == fieldNo) return field;
  return nullptr;
}

void TFields::Clear() {
  while (!FList.empty()) {
    TField* field = FList.back();
    FList.pop_back();
    // Unlinked before the delete, or the destructor would call Remove on the list being emptied
    // here.
    field->FDataSet = nullptr;
    delete field;
  }
}

// Checks nothing and leaves the field's own pointer alone; SetDataSet has ruled out a duplicate
// name and set FDataSet before.
void TFields::Add(TField* field) { FList.push_back(field); }

// Does not free the field; those behind it move down one index. A field that is not listed changes
// nothing.
void TFields::Remove(TField* field) { std::erase(FList, field); }
