// TVersoDataSet: filters, FindFirst/FindNext, Locate and Lookup. The
// dataset never tests records itself: the filter text and OnFilterRecord
// are engine filters on the cursor, and Locate hands its key values to the
// cursor, which uses an index on the key fields when there is one.
#include <cstring>

#include "datasets/dataset/DataSetTexts.h"
#include "datasets/dataset/VersoDataSet.h"
#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/Fields.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/Variant.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/EngineDefinitions.h"
#include "tablestore/expr/EngineError.h"

namespace {

// Keeps two engine filter handles, one for the filter text and one for the callback, where 0 means
// none. SetFiltered and the temporary switch used by FindRecord both go through ActivateFilters
// and DeactivateFilters, while a change to a filter in force swaps its handle through
// ReplaceFilterHandle. SaveFilterState and RestoreFilterState move the handles, settings and key
// slots out and back as a pair. Locate and Lookup share LocateRecord, which builds a search record
// in the temporary buffer. Locate then makes the hit the active record; Lookup only reads values
// from it.
constexpr std::size_t MaxLocateFields = 128;

}  // namespace

// Makes the record under the cursor the active one and reports whether there was one.
// GotoKeyRecord, FindRecord and Locate finish with it, so a record that is gone by then counts as
// not found instead of raising.
bool TVersoDataSet::ResyncOnCursorRecord() {
  try {
    Resync(rmExact | rmCenter);
  } catch (const EVersoEngineError& e) {
    // No current record to resync on means "not found"; any other fault goes on.
    if (e.ErrorCode() == VERSO_NOCURRREC) return false;
    throw;
  }
  return true;
}

// ---- Engine filters ----------------------------------------------------------

std::int32_t TVersoDataSet::AddExpressionFilter(const std::string& Text, TFilterOptions Options) {
  std::int32_t handle = 0;
  // This only registers the filter and yields its handle; ReplaceFilterHandle puts it in force. A
  // refused text therefore fails before the filter in use has been touched.
  FHandle->AddFilter(Text, nullptr, true, nullptr, false, true, (Options & foCaseInsensitive) != 0,
                     (Options & foNoPartialCompare) != 0, handle);
  return handle;
}

// The callback holds a plain pointer to this dataset, so the filter must not be run after the
// dataset is gone.
std::int32_t TVersoDataSet::AddCallbackFilter() {
  std::int32_t handle = 0;
  auto callback = [this](TVersoCursor*, std::int32_t, const std::uint8_t* Record, std::int32_t) {
    return FilterRecordCallback(Record);
  };
  FHandle->AddFilter(std::string(), nullptr, false, callback, true, true, false, false, handle);
  return handle;
}

// The engine hands the record under test; the handler reads it in dsFilter.
bool TVersoDataSet::FilterRecordCallback(const std::uint8_t* RecordBuffer) {
  return RecordPassesFilter(const_cast<TRecordBuffer>(RecordBuffer));
}

// Drops the old filter, stores the new handle and activates it. A new handle of 0 just removes the
// filter. The handle is stored before activation, so if that throws, DeactivateFilters can still
// reach the new filter.
void TVersoDataSet::ReplaceFilterHandle(std::int32_t& Handle, std::int32_t NewHandle, bool Activate) {
  if (Activate) CursorPosChanged();
  if (Handle != 0) FHandle->DropFilter(Handle);
  Handle = NewHandle;
  if (Activate && Handle != 0) FHandle->ActivateFilter(Handle);
}

// Either both filters are in force afterwards or neither is: a refused
// filter text must not leave the callback filter (or the other way round)
// working under a dataset that says it is unfiltered.
void TVersoDataSet::ActivateFilters() {
  FFilterExecutionTime = 0;
  if (!FHandle) return;
  // If the text filter is already active and adding the callback filter throws, this guard
  // switches the text filter off again.
  const TScopeFail deactivate([this] { DeactivateFilters(); }, "TVersoDataSet::ActivateFilters");
  const std::int32_t expr = Filter().empty() ? 0 : AddExpressionFilter(Filter(), FilterOptions());
  // The member may still hold a handle from an earlier activation, as deactivating does not drop
  // it; the swap drops it here.
  ReplaceFilterHandle(FExprFilter, expr, true);
  FFilterExecutionTime += FHandle->FilterExecutionTime();
  const std::int32_t func = OnFilterRecord() ? AddCallbackFilter() : 0;
  ReplaceFilterHandle(FFuncFilter, func, true);
  FFilterExecutionTime += FHandle->FilterExecutionTime();
}

// The filters stay registered and their handles stay valid. That lets SaveFilterState put them
// aside and a later ActivateFilters replace them.
void TVersoDataSet::DeactivateFilters() {
  if (!FHandle) return;
  CursorPosChanged();
  if (FFuncFilter != 0) FHandle->DeactivateFilter(FFuncFilter);
  if (FExprFilter != 0) FHandle->DeactivateFilter(FExprFilter);
}

// Clears the members without telling the engine, so the caller must have saved the handles or have
// no more need of them.
void TVersoDataSet::ForgetFilters() {
  FExprFilter = 0;
  FFuncFilter = 0;
  FInternalFiltered = false;
}

// On a closed or unfiltered dataset the text is only stored, and ActivateFilters hands it to the
// engine later. Otherwise the new filter is added before the old one is dropped: if the text is
// refused, the old filter and the old text both remain.
void TVersoDataSet::SetFilterText(const std::string& Value) {
  if (Active() && Filtered() && Value != Filter()) {
    CheckBrowseMode();
    const std::int32_t expr = Value.empty() ? 0 : AddExpressionFilter(Value, FilterOptions());
    FFilterExecutionTime = 0;
    ReplaceFilterHandle(FExprFilter, expr, true);
    FFilterExecutionTime = FHandle->FilterExecutionTime();
  }
  TDataSet::SetFilterText(Value);
}

// The options are part of the engine's text filter, so changing them means adding that filter anew
// from the same text. The callback filter takes no options and is left as it is.
void TVersoDataSet::SetFilterOptions(TFilterOptions Value) {
  if (Active() && Filtered() && Value != FilterOptions()) {
    CheckBrowseMode();
    const std::int32_t expr = Filter().empty() ? 0 : AddExpressionFilter(Filter(), Value);
    FFilterExecutionTime = 0;
    ReplaceFilterHandle(FExprFilter, expr, true);
    FFilterExecutionTime = FHandle->FilterExecutionTime();
  }
  TDataSet::SetFilterOptions(Value);
}

// The flag is stored only once the engine has taken the filters, so a
// refused filter text leaves the dataset unfiltered and saying so.
void TVersoDataSet::SetFiltered(bool Value) {
  if (!Active()) {
    TDataSet::SetFiltered(Value);
    return;
  }
  CheckBrowseMode();
  // Setting the value it already has leaves the engine's filters alone.
  if (Value != Filtered()) {
    if (Value)
      ActivateFilters();
    else
      DeactivateFilters();
  }
  TDataSet::SetFiltered(Value);
}

void TVersoDataSet::SetOnFilterRecord(TFilterRecordEvent Handler) {
  if (!Active() || !Filtered()) {
    TDataSet::SetOnFilterRecord(std::move(Handler));
    return;
  }
  CheckBrowseMode();
  // Read before the move, after which Handler no longer tells reliably whether it was set.
  const bool assigned = static_cast<bool>(Handler);
  // Stored before the callback filter is activated, so the new handler is in place if the engine
  // tests records at once.
  TDataSet::SetOnFilterRecord(std::move(Handler));
  FFilterExecutionTime = 0;
  ReplaceFilterHandle(FFuncFilter, assigned ? AddCallbackFilter() : 0, true);
  FFilterExecutionTime = FHandle->FilterExecutionTime();
  // The current record may not pass the new handler, so the dataset goes to the first record that
  // does.
  First();
}

// Uses its own flag, so Filtered() keeps its value while the filters work. The flag changes only
// after the switch succeeded: a failed activation leaves it false, matching the filters that
// ActivateFilters has turned off again.
void TVersoDataSet::SetTemporaryFiltered(bool Value) {
  if (!Active()) return;
  CheckBrowseMode();
  if (Value == FInternalFiltered) return;
  if (Value)
    ActivateFilters();
  else
    DeactivateFilters();
  FInternalFiltered = Value;
}

// ---- Saving the filter state -------------------------------------------------------

void TVersoDataSet::SaveFilterState() {
  // There is one place for saved state, so a second save before the restore overwrites the first.
  FSaved = {Filtered(), FInternalFiltered, Filter(), FilterOptions(), FExprFilter, FFuncFilter,
            FFilterExecutionTime};
  // With the members at 0, a filter set from now on cannot drop the saved handles through
  // ReplaceFilterHandle.
  ForgetFilters();
  FFilterExecutionTime = 0;
  const bool active = Active();
  // Stored only: the engine keeps the filters, deactivated by the caller.
  if (active) SetTempState(dsInactive);
  TDataSet::SetFiltered(false);
  TDataSet::SetFilterText(std::string());
  TDataSet::SetFilterOptions(0);
  // The state returns to dsBrowse whatever it was before, so an open dataset has to be in dsBrowse
  // when this is called.
  if (active) RestoreState(dsBrowse);
  FSaveKeyBuffers = FKeyBuffers;
  for (TKeyBuffer& buffer : FKeyBuffers) ClearKeyBuffer(buffer);
}

// Filtering goes off first; the setters after it then only store their empty values instead of
// swapping engine filters one by one.
void TVersoDataSet::ClearFilterState() {
  SetFiltered(false);
  SetTemporaryFiltered(false);
  SetOnFilterRecord(nullptr);
  SetFilterText(std::string());
  SetFilterOptions(0);
  ResetKeyRange();
}

// Brings back handles, flags and settings but activates no filter itself. The key range, in
// contrast, is handed to the cursor again at the end.
void TVersoDataSet::RestoreFilterState() {
  FExprFilter = FSaved.ExprFilter;
  FFuncFilter = FSaved.FuncFilter;
  FInternalFiltered = FSaved.InternalFiltered;
  FFilterExecutionTime = FSaved.ExecutionTime;
  const bool active = Active();
  if (active) SetTempState(dsInactive);
  TDataSet::SetFilterText(FSaved.Text);
  TDataSet::SetFilterOptions(FSaved.Options);
  TDataSet::SetFiltered(FSaved.Filtered);
  if (active) RestoreState(dsBrowse);
  if (FSaveKeyBuffers.size() == FKeyBuffers.size()) {
    FKeyBuffers = FSaveKeyBuffers;
    // The saved applied ends would equal the saved range, and ApplyKeyRange would skip it. Once
    // they are blank, a restored range counts as new, while an empty one still compares equal and
    // sets nothing.
    ClearKeyBuffer(GetKeyBuffer(ksAppliedStart));
    ClearKeyBuffer(GetKeyBuffer(ksAppliedEnd));
  }
  ApplyKeyRange();
}

// ---- FindFirst and the others --------------------------------------------------------

bool TVersoDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  bool found = false;
  CursorPosChanged();
  // Puts the cursor on the active record, which is where a search without Restart begins. Marking
  // the position as changed beforehand keeps a stale one from being taken as current.
  UpdateCursorPos();
  CursorPosChanged();
  const bool temporary = !Filtered();
  if (temporary) SetTemporaryFiltered(true);
  std::uint16_t code = 0;
  {
    // The block ends before the resync, so temporary filters are off by the time the buffers are
    // filled around the hit. The guard also removes them when the search throws.
    const TScopeExit unfilter(
        [&] {
          if (temporary) SetTemporaryFiltered(false);
        },
        "TVersoDataSet::FindRecord");
    if (GoForward) {
      if (Restart) FHandle->SetToBegin();
      code = FHandle->GetNextRecord(nullptr);
    } else {
      if (Restart) FHandle->SetToEnd();
      code = FHandle->GetPriorRecord(nullptr);
    }
  }
  if (code == 0) found = ResyncOnCursorRecord();
  SetFound(found);
  if (found) DoAfterScroll();
  return found;
}

// ---- Locate and Lookup ------------------------------------------------------------------

const TVersoDataSet::TLocateFields& TVersoDataSet::LocateFieldsFor(const std::string& KeyFields) {
  // One resolved list is kept, valid for this cursor and this exact text of names. Repeated
  // searches on the same fields, as in a loop, skip the lookups below.
  if (FLocateFields.Handle == FHandle && FLocateFields.Names == KeyFields) return FLocateFields;
  if (KeyFields.empty()) DatabaseError(datasettext::SNoLocateFields, this);
  TLocateFields found;
  found.Fields = GetFieldList(KeyFields);
  if (found.Fields.empty()) DatabaseError(datasettext::SNoLocateFields, this);
  // LocateRecord fills its array of field numbers by index without a further check, so this limit
  // must not exceed what TVersoKeyFields holds.
  if (found.Fields.size() > MaxLocateFields) DatabaseError(datasettext::STooManyLocateFields, this);
  for (TField* field : found.Fields) {
    if (dynamic_cast<TBlobField*>(field)) DatabaseErrorFmt(datasettext::SLocateBlobField, field->DisplayName());
    found.Kinds.push_back(dynamic_cast<TLargeintField*>(field) ? TLocateValueKind::LargeInt
                          : dynamic_cast<TStringField*>(field) ? TLocateValueKind::Text
                                                               : TLocateValueKind::Variant);
    const TVersoFieldDefinition* definition = FHandle->GetPhysicalFieldDefinitionForFieldName(field->FieldName());
    if (!definition) DatabaseErrorFmt(dbtext::SFieldNotFound, field->FieldName());
    found.Numbers.push_back(definition->FieldNum);
  }
  found.Handle = FHandle;
  found.Names = KeyFields;
  // Replaced only when complete: an unknown or BLOB field raises earlier and leaves the previous
  // list intact. The returned reference is good until another list takes its place.
  FLocateFields = std::move(found);
  return FLocateFields;
}

bool TVersoDataSet::LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  CheckBrowseMode();
  CursorPosChanged();
  const TLocateFields& located = LocateFieldsFor(KeyFields);
  const std::vector<TField*>& fields = located.Fields;
  const TRecordBuffer search = TempBuffer();
  // In dsFilter, field writes skip the read-only check and send no change events, so filling the
  // search record does not disturb views of the dataset.
  const TTempState scope(*this, dsFilter, search);
  FHandle->SuppressFieldTrimming = (Options & loPartialKey) != 0;
  // Cleared on every way out, an exception included, since the setting belongs to the cursor and
  // would otherwise affect later calls.
  const TScopeExit trimAgain([this] { FHandle->SuppressFieldTrimming = false; },
                             "TVersoDataSet::LocateRecord");
  FHandle->ClearRecord(search);
  const bool single = !KeyValues.IsArray();
  TVersoKeyFields numbers{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TField* field = fields[i];
    // An array supplies element i for field i, so it needs an element for each field named.
    const Variant& value = single ? KeyValues : KeyValues[static_cast<int>(i)];
    // A null or empty value is searched for as a null field, and must be caught before the typed
    // conversions.
    if (VarIsClear(value))
      field->Clear();
    else if (located.Kinds[i] == TLocateValueKind::LargeInt)
      field->SetAsLargeInt(value.AsInt64());
    else if (located.Kinds[i] == TLocateValueKind::Text)
      field->SetAsString(value.AsString());
    else
      field->SetAsVariant(value);
    numbers[i] = located.Numbers[i];
  }
  std::uint16_t partial = 0;
  // Only the last field can match in part, and only if it is a string. With the fields City and
  // Name and the value "Smi" for Name, partial becomes 3 and City is compared whole; 0 stands for
  // no partial match.
  if ((Options & loPartialKey) && fields.back()->DataType() == ftString)
    partial = static_cast<std::uint16_t>(fields.back()->AsString().size());
  // The search buffer is passed twice, as the values sought and as the place for the record found,
  // which Lookup then reads.
  return FHandle->Locate(static_cast<std::uint16_t>(fields.size()), numbers, search,
                         (Options & loCaseInsensitive) != 0, partial, search);
}

// The temporary state of LocateRecord has ended before the resync. A failed search returns without
// a resync or the after-scroll event.
bool TVersoDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  DoBeforeScroll();
  if (!LocateRecord(KeyFields, KeyValues, Options)) return false;
  if (!ResyncOnCursorRecord()) return false;
  DoAfterScroll();
  return true;
}

// The active record stays where it is, as there is no resync. The match must be whole and
// case-sensitive because the options are 0, and no match gives null. Calculated fields are worked
// out in the temporary buffer, and the values are read before the scope ends and field access
// returns to the normal buffers.
Variant TVersoDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) {
  if (!LocateRecord(KeyFields, KeyValues, 0)) return Null();
  const TTempState scope(*this, dsCalcFields, TempBuffer());
  CalculateFields(TempBuffer());
  return FieldValues(ResultFields);
}
