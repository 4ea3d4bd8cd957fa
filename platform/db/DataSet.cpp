// TDataSet: states, opening and closing, fields, notifications.
#include "platform/db/DataSet.h"

#include <cassert>
#include <cstring>
#include <string_view>

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/BcdCurrency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/Streams.h"

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner),
      FFields(std::make_unique<TFields>(this)),
      FFieldDefs(std::make_unique<TFieldDefs>(this)) {
  // The handler captures this, which holds because the dataset owns FFieldDefs.
  FFieldDefs->OnUpdate = [this](TDefCollection* defs) { DefChanged(defs); };
}

TDataSet::~TDataSet() {
  // Derived classes close in their own destructors; their steps are gone here.
  assert(!Active() && "a derived dataset must call Close() in its destructor");
  Destroying();
  // Member destructors run in reverse order of declaration, so leaving this to FFields would
  // remove the fields after FFieldDefs and FObservers are gone.
  FFields->Clear();
}

// ---- State ---------------------------------------------------------------

void TDataSet::SetActive(bool value) {
  // While loading, the value is only stored, and the last one stored decides whether Loaded opens
  // the dataset.
  if (ComponentState().Loading) {
    FStreamedActive = value;
    return;
  }
  if (value == Active()) return;
  if (value) {
    DoBeforeOpen();
    OpenSteps();
    return;
  }
  if (!ComponentState().Destroying) DoBeforeClose();
  // The state changes before the cursor closes, so observers hear of it while the buffers still
  // exist, and Active() is already false during CloseCursor.
  SetState(dsInactive);
  CloseCursor();
  if (!ComponentState().Destroying) DoAfterClose();
}

void TDataSet::OpenSteps() {
  // The guard is set up before the first step, so an error in OpenCursor or in an event handler
  // undoes the opening.
  const TScopeFail close(
      [this] {
        // Set directly and not through SetState, so the rollback sends no deUpdateState; the close
        // events do not run either.
        FState = dsInactive;
        CloseCursor();
      },
      "TDataSet::OpenSteps");
  OpenCursor(false);
  SetState(dsBrowse);
  DoAfterOpen();
  // An empty set has no record to scroll to, so AfterScroll is left out.
  if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (FStreamedActive) SetActive(true);
}

void TDataSet::OpenCursor(bool infoQuery) {
  // An info query reads the definitions only: no ring is built and FInternalOpenComplete stays
  // unset.
  if (infoQuery) {
    InternalInitFieldDefs();
    return;
  }
  InternalOpen();
  FInternalOpenComplete = true;
  // The ring follows InternalOpen because the derived class reports its BookmarkSize there, and
  // buffer sizes may depend on it.
  ApplyBufferCount();
  FBOF = true;
}

// Frees the field buffers and the ring before InternalClose, so FreeRecordBuffer runs while the
// derived class still has its cursor. It also runs after a failed open and after an info query, so
// an InternalClose override must cope with a cursor that was opened partly or not at all.
void TDataSet::CloseCursor() {
  FBlockReadSize = 0;
  FInternalOpenComplete = false;
  FreeFieldBuffers();
  ClearBuffers();
  SetBufListSize(0);
  FBufferCount = 0;
  InternalClose();
}

// Entering a different state clears FModified before observers are told, so they see the new state
// unmodified. Setting the current state again does nothing and keeps FModified.
void TDataSet::SetState(TDataSetState value) {
  if (FState == value) return;
  FState = value;
  FModified = false;
  DataEvent(deUpdateState, 0);
}

// Changes the state without an event and without touching FModified, for short internal switches
// that views must not notice. The caller passes the result to RestoreState; TTempState does this
// by scope.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  const TDataSetState old = FState;
  FState = value;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) { FState = value; }

// Saves the state and both record buffers, then redirects only the buffer that belongs to the new
// state. Without a buffer the present pointers stay in force.
TDataSet::TTempState::TTempState(TDataSet& dataSet, TDataSetState state, TRecordBuffer buffer)
    : FDataSet(dataSet),
      FOldState(dataSet.SetTempState(state)),
      FOldCalcBuffer(dataSet.FCalcBuffer),
      FOldFilterBuffer(dataSet.FFilterBuffer) {
  if (buffer && state == dsCalcFields) dataSet.FCalcBuffer = buffer;
  if (buffer && state == dsFilter) dataSet.FFilterBuffer = buffer;
}

// Runs during exception unwinding too, so a raising handler cannot leave the dataset in the
// temporary state. Nested scopes each put back what they found.
TDataSet::TTempState::~TTempState() {
  FDataSet.FCalcBuffer = FOldCalcBuffer;
  FDataSet.FFilterBuffer = FOldFilterBuffer;
  FDataSet.RestoreState(FOldState);
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(dbtext::SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError(dbtext::SDataSetOpen, this);
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) ReadOnlyDataSetError(this);
}

void TDataSet::CheckFieldWrite(TField* field) const {
  switch (FState) {
    case dsEdit: case dsInsert: case dsSetKey: case dsCalcFields: case dsFilter: case dsNewValue:
    case dsInternalCalc: break;
    default: DatabaseError(dbtext::SNotEditing, this);
  }
  // Key and filter values are not written to the record, so read-only data fields accept them:
  // such a field raises in dsEdit but passes in dsSetKey. For fields of other kinds ReadOnly is
  // not checked here.
  if (field->ReadOnly() && field->FieldKind() == fkData && FState != dsSetKey && FState != dsFilter)
    DatabaseErrorFmt(dbtext::SFieldReadOnly, field->DisplayName());
}

// Runs inside a catch block whose error has no caller left to take it (a
// destructor, a filter handler): with no window to show it in at this
// level, the log keeps it with the dataset's name.
void TDataSet::InternalHandleException() {
  LogCaught(TLogLevel::Error, "TDataSet::InternalHandleException",
            Name().empty() ? std::string("Fehler einer Datenmenge nicht weitergegeben")
                           : "Fehler der Datenmenge " + Name() + " nicht weitergegeben");
}

void TDataSet::DefChanged(TDefCollection*) {}

// A positive size needs an active dataset, but the state moves only from dsBrowse: during dsEdit
// the size is stored and the state stays. Zero and negative sizes both end block reading.
void TDataSet::SetBlockReadSize(int value) {
  if (value > 0) {
    CheckActive();
    FBlockReadSize = value;
    if (FState == dsBrowse) SetState(dsBlockRead);
    return;
  }
  FBlockReadSize = 0;
  if (FState == dsBlockRead) SetState(dsBrowse);
}

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  const TTempState scope(*this, state);
  // The result is built before the scope ends, so the field is read under the temporary state.
  return field->AsVariant();
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  const TTempState scope(*this, state);
  field->SetAsVariant(value);
}

bool TDataSet::GetFieldData(int fieldNo, void* buffer) {
  TField* field = FieldByNumber(fieldNo);
  // An unknown field number answers false, the same as a null value.
  return field ? GetFieldData(field, buffer) : false;
}

int TDataSet::GetBlobFieldData(int fieldNo, TBytes& data) {
  TField* field = FieldByNumber(fieldNo);
  if (!field) return 0;
  const std::unique_ptr<TStream> stream = CreateBlobStream(field, bmRead);
  const std::string bytes = stream->ReadRest();
  // The buffer grows but does not shrink: a 4-byte BLOB read into 10 bytes leaves the size at 10
  // and returns 4, so callers must go by the result.
  if (bytes.size() > data.size()) data.resize(bytes.size());
  std::copy(bytes.begin(), bytes.end(), data.begin());
  return static_cast<int>(bytes.size());
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  // Set up before OpenCursor, so the temporary opening is closed again even when reading the
  // definitions fails.
  const TScopeExit close([this] { CloseCursor(); }, "TDataSet::InitFieldDefs");
  OpenCursor(true);
}

// ---- Fields --------------------------------------------------------------

int TDataSet::FieldCount() const { return FFields->Count(); }
TField* TDataSet::FindField(const std::string& fieldName) const { return FFields->FindField(fieldName); }
TField* TDataSet::FieldByName(const std::string& fieldName) const { return FFields->FieldByName(fieldName); }
TField* TDataSet::FieldByNumber(int fieldNo) const { return FFields->FieldByNumber(fieldNo); }

std::vector<TField*> TDataSet::GetFieldList(const std::string& fieldNames) const {
  std::vector<TField*> fields;
  std::size_t pos = 0;
  // For "A;B" the loop takes 0 to 1, then 2 to 3, and stops at 4. Because pos may equal the size,
  // a trailing ";" or an empty list still looks up an empty name.
  while (pos <= fieldNames.size()) {
    std::size_t end = fieldNames.find(';', pos);
    if (end == std::string::npos) end = fieldNames.size();
    fields.push_back(FieldByName(Trim(std::string_view(fieldNames).substr(pos, end - pos))));
    pos = end + 1;
  }
  return fields;
}

std::vector<std::string> TDataSet::GetFieldNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < FFields->Count(); ++i) names.push_back((*FFields)[i]->FieldName());
  return names;
}

Variant TDataSet::FieldValues(const std::string& fieldNames) const {
  // The separator decides the shape of the result: without one it is a plain value, otherwise an
  // array in list order.
  if (fieldNames.find(';') == std::string::npos) return FieldByName(fieldNames)->Value();
  std::vector<Variant> values;
  for (TField* field : GetFieldList(fieldNames)) values.push_back(field->Value());
  return VarArrayOf(std::move(values));
}

void TDataSet::SetFieldValues(const std::string& fieldNames, const Variant& value) {
  if (fieldNames.find(';') == std::string::npos) {
    FieldByName(fieldNames)->SetValue(value);
    return;
  }
  // The whole list is resolved before the first write, so an unknown name raises with no field
  // changed. Values are taken from index 0, one for each field.
  const std::vector<TField*> fields = GetFieldList(fieldNames);
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(value[static_cast<int>(i)]);
}

TFieldClass TDataSet::GetFieldClass(TFieldType type) const { return DefaultFieldClass(type); }

void TDataSet::CreateFields() {
  for (int i = 0; i < FFieldDefs->Count(); ++i) {
    TFieldDef* def = FFieldDefs->Items(i);
    // Definitions of unknown type and hidden columns get no field.
    if (def->DataType() != ftUnknown && !(def->Attributes() & faHiddenCol)) def->CreateField(this);
  }
  FDefaultFields = true;
}

void TDataSet::DestroyFields() {
  FFields->Clear();
  FDefaultFields = false;
}

// Clears numbers and offsets even when unbinding. When binding, data fields take the number of
// their definition, while the other kinds are laid out one after another in the calculated area.
void TDataSet::BindFields(bool binding) {
  FCalcFieldsSize = 0;
  for (int i = 0; i < FFields->Count(); ++i) {
    TField* field = (*FFields)[i];
    field->FFieldNo = 0;
    field->FOffset = 0;
    if (!binding) continue;
    if (field->FieldKind() == fkData) {
      TFieldDef* def = static_cast<TFieldDef*>(static_cast<TDefCollection&>(*FFieldDefs).Find(field->FieldName()));
      if (!def) DatabaseErrorFmt(dbtext::SFieldNotFound, field->DisplayName(), this);
      // The types must be equal, except that a string field also accepts a fixed-char definition;
      // the reverse does not pass.
      if (def->DataType() != field->DataType() &&
          !(field->DataType() == ftString && def->DataType() == ftFixedChar))
        DatabaseError(Format(dbtext::SFieldTypeMismatch, {field->DisplayName(), FieldTypeName(field->DataType()),
                                                           FieldTypeName(def->DataType())}), this);
      field->FFieldNo = def->FieldNo();
      continue;
    }
    // Checked here because CalculateFields uses LookupDataSet without testing it for null.
    if (field->Lookup() && (!field->LookupDataSet() || field->KeyFields.empty() ||
                            field->LookupKeyFields.empty() || field->LookupResultField.empty()))
      DatabaseErrorFmt(dbtext::SLookupInfoError, field->DisplayName(), this);
    // A field takes its DataSize plus one byte: sizes 4 and 8 give offsets 0 and 5 and a total of
    // 14.
    field->FOffset = FCalcFieldsSize;
    FCalcFieldsSize += field->DataSize() + 1;
  }
}

void TDataSet::CheckRequiredFields() {
  for (int i = 0; i < FFields->Count(); ++i) {
    TField* field = (*FFields)[i];
    // Read-only fields are exempt, since CheckFieldWrite would refuse a value for them in an edit.
    // The first empty field found raises.
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull())
      DatabaseErrorFmt(dbtext::SFieldRequired, field->DisplayName());
  }
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  // With neither calculated bytes nor a handler there is nothing to compute.
  if (FCalcFieldsSize == 0 && !OnCalcFields) return;
  // In dsCalcFields, CheckFieldWrite admits the writes and DataEvent does not start another
  // calculation for them.
  const TTempState scope(*this, dsCalcFields, buffer);
  // Cleared first, so a field the handler leaves alone does not keep another record's value.
  ClearCalcFields(buffer);
  CalculateFields(buffer);
}

// Fills lookup fields from their lookup datasets first, so OnCalcFields can already use the
// results.
void TDataSet::CalculateFields(TRecordBuffer) {
  for (int i = 0; i < FFields->Count(); ++i) {
    TField* field = (*FFields)[i];
    if (!field->Lookup()) continue;
    const Variant key = FieldValues(field->KeyFields);
    field->SetValue(field->LookupDataSet()->Lookup(field->LookupKeyFields, key, field->LookupResultField));
  }
  DoOnCalcFields();
}

void TDataSet::FreeFieldBuffers() {
  for (int i = 0; i < FFields->Count(); ++i) (*FFields)[i]->FreeBuffers();
}

// Browse states give nullptr for an empty set, and the calculation and filter states give the
// buffer that TTempState set. States such as dsSetKey and dsOldValue get nullptr unless a derived
// class overrides this.
TRecordBuffer TDataSet::GetActiveRecBuf() const {
  switch (FState) {
    case dsBrowse: case dsBlockRead: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit: case dsInsert: case dsNewValue: return ActiveBuffer();
    case dsCalcFields: return FCalcBuffer;
    case dsFilter: return FFilterBuffer;
    default: return nullptr;
  }
}

// ---- Values in native form -------------------------------------------------

bool TDataSet::GetFieldData(TField* field, void* buffer, bool nativeFormat) {
  // Without a buffer the caller only asks whether a value is present, so there is nothing to
  // convert.
  if (nativeFormat || !buffer) return GetFieldData(field, buffer);
  std::vector<std::uint8_t> native(static_cast<std::size_t>(field->DataSize()) + 1);
  const bool present = GetFieldData(field, native.data());
  // For a null field the caller's buffer stays untouched.
  if (present) DataConvert(field, native.data(), buffer, false);
  return present;
}

void TDataSet::SetFieldData(TField* field, const void* buffer, bool nativeFormat) {
  // A null pointer stores null and must not reach DataConvert, which reads from its source.
  if (nativeFormat || !buffer) {
    SetFieldData(field, buffer);
    return;
  }
  std::vector<std::uint8_t> native(static_cast<std::size_t>(field->DataSize()) + 1);
  DataConvert(field, buffer, native.data(), true);
  SetFieldData(field, native.data());
}

// Converts between the caller's form and the native record form. The pointers are untyped, so
// values are moved with memcpy, which needs no alignment; both buffers must have room for the form
// they hold.
void TDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
  double dateTime = 0;
  switch (field->DataType()) {
    case ftDate:
    case ftTime: {
      // The native date or time is a 32-bit integer, the caller's form a double.
      std::int32_t native = 0;
      if (toNative) {
        std::memcpy(&dateTime, source, sizeof dateTime);
        const TTimeStamp stamp = DateTimeToTimeStamp(dateTime);
        native = field->DataType() == ftDate ? stamp.Date : stamp.Time;
        std::memcpy(dest, &native, sizeof native);
      } else {
        std::memcpy(&native, source, sizeof native);
        dateTime = field->DataType() == ftDate ? DateTimeFromEngineDate(native) : DateTimeFromEngineTime(native);
        std::memcpy(dest, &dateTime, sizeof dateTime);
      }
      return;
    }
    case ftDateTime: {
      // Both forms are doubles of the same size, but the native one counts milliseconds, so
      // exactly one of the two variables is read and the other written.
      double msecs = 0;
      std::memcpy(toNative ? &dateTime : &msecs, source, sizeof(double));
      if (toNative)
        msecs = TimeStampToMSecs(DateTimeToTimeStamp(dateTime));
      else
        dateTime = TimeStampToDateTime(MSecsToTimeStamp(msecs));
      std::memcpy(dest, toNative ? &msecs : &dateTime, sizeof(double));
      return;
    }
    case ftBCD: {
      std::int64_t currency = 0;
      if (toNative) {
        std::memcpy(&currency, source, sizeof currency);
        TBcd bcd;
        // A value that cannot be represented raises before anything is written to dest.
        if (!CurrencyToBcd(static_cast<std::uint8_t>(field->Size()), bcd, currency))
          DatabaseErrorFmt(dbtext::SFieldOutOfRange, field->DisplayName());
        WriteBcd(dest, bcd);
      } else {
        currency = BcdToCurrency(ReadBcd(source));
        std::memcpy(dest, &currency, sizeof currency);
      }
      return;
    }
    default:
      // Other types have the same form on both sides, so DataSize bytes are copied in either
      // direction.
      std::memcpy(dest, source, static_cast<std::size_t>(field->DataSize()));
  }
}

// The base class has no BLOB storage, so this raises for any field; datasets with BLOBs override
// it.
std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode) {
  DatabaseErrorFmt(dbtext::SNotABlobField, field->DisplayName(), this);
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  // Marks the buffer as a new record not yet posted.
  SetBookmarkFlag(buffer, bfInserted);
}

// ---- Notifications ---------------------------------------------------------

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
  if (event == deFieldChange) {
    auto* field = reinterpret_cast<TField*>(info);
    if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) FModified = true;
    // Only data fields trigger recalculation, so setting a lookup field does not loop back here.
    // Without calculated bytes nothing is recalculated, even if OnCalcFields is set.
    if (FState != dsSetKey && FState != dsCalcFields && field->FieldKind() == fkData && AutoCalcFields &&
        FCalcFieldsSize > 0 && ActiveBuffer())
      GetCalcFields(ActiveBuffer());
    // Comes after the recalculation, so the field's change handling meets current calculated
    // values.
    field->Change();
  }
  // Done before the disable check, so the definitions are marked out of date even while views are
  // suspended.
  if (event == dePropertyChange) FFieldDefs->SetUpdated(false);
  if (FDisableCount > 0) {
    // State changes are not noted here because EnableControls finds them by comparing with
    // FDisableState.
    if (event != deUpdateState) FChangedWhileDisabled = true;
    return;
  }
  NotifyObservers(event, info);
}

void TDataSet::NotifyObservers(TDataEvent event, std::intptr_t info) {
  // Works on a copy, so an observer may add or remove observers during the call. One removed
  // during the round still gets this event; one added waits for the next.
  const std::vector<TObserverEntry> observers = FObservers;
  for (const TObserverEntry& entry : observers) entry.Observer(event, info);
}

int TDataSet::AddDataObserver(TDataObserver observer) {
  FObservers.push_back({FNextObserverId, std::move(observer)});
  // The entry above uses the number before it is increased. Numbers start at 1 and are not reused
  // after removal, so an old id cannot remove a newer observer.
  return FNextObserverId++;
}

void TDataSet::RemoveDataObserver(int id) {
  std::erase_if(FObservers, [id](const TObserverEntry& e) { return e.Id == id; });
}

void TDataSet::DisableControls() {
  // Calls nest; only the outermost one records the state to compare with later.
  if (FDisableCount++ == 0) {
    FDisableState = FState;
    FChangedWhileDisabled = false;
  }
}

void TDataSet::EnableControls() {
  // After two DisableControls calls the first EnableControls only lowers the count to 1. A surplus
  // call is ignored.
  if (FDisableCount == 0 || --FDisableCount > 0) return;
  if (FDisableState != FState) NotifyObservers(deUpdateState, 0);
  // A closed dataset sends just the state change. Going from dsBrowse to dsInsert while disabled
  // sends both events, the state first.
  if (FState != dsInactive && (FChangedWhileDisabled || FDisableState != FState))
    NotifyObservers(deDataSetChange, 0);
  FChangedWhileDisabled = false;
}

// ---- Provider support ------------------------------------------------------

std::unique_ptr<TIndexDef> TDataSet::PSGetDefaultOrder() { return nullptr; }

// nullptr tells the caller that no index definitions are known, whatever options were asked for.
std::unique_ptr<TIndexDefs> TDataSet::PSGetIndexDefs(TIndexOptions) { return nullptr; }

std::unique_ptr<EUpdateError> TDataSet::PSGetUpdateException(const std::exception_ptr& e,
                                                             const EUpdateError* prev) {
  // The exception's message is taken over with an empty context and code 0, and e is kept as the
  // cause. The previous error's code is carried along, or 0 for the first error.
  return std::make_unique<EUpdateError>(ExceptionMessage(e), std::string(), 0,
                                        prev ? prev->ErrorCode() : 0, e);
}
