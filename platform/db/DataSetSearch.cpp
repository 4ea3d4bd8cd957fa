// TDataSet: filters, FindFirst/FindNext, Locate and Lookup.
//
// The searches here read records through the derived class's record steps
// into the temporary buffer; a derived class whose cursor can search by
// itself (with an index) overrides LocateRecord and FindRecord.
#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "platform/rtl/Win1252.h"

void TDataSet::SetFilterText(const std::string& value) {
  if (value == FFilterText) return;
  // Settles a pending edit while the old filter still applies. If that post raises, the filter
  // text stays unchanged.
  if (Active() && FFiltered) CheckBrowseMode();
  FFilterText = value;
  // The ring holds rows chosen under the old filter, so it is refilled from the start.
  if (Active() && FFiltered) First();
}

void TDataSet::SetFilterOptions(TFilterOptions value) {
  if (value == FFilterOptions) return;
  if (Active() && FFiltered) CheckBrowseMode();
  FFilterOptions = value;
  if (Active() && FFiltered) First();
}

// There is no test for an equal value, so setting the same one on an active dataset still rereads
// the data and moves to the first row.
void TDataSet::SetFiltered(bool value) {
  if (!Active()) {
    FFiltered = value;
    return;
  }
  CheckBrowseMode();
  FFiltered = value;
  First();
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (Active() && FFiltered) CheckBrowseMode();
  FOnFilterRecord = std::move(handler);
  if (Active() && FFiltered) First();
}

bool TDataSet::RecordPassesFilter(TRecordBuffer buffer) {
  if (!FOnFilterRecord) return true;
  // While this scope lives, field reads in the handler are served from the given buffer instead of
  // the active record.
  const TTempState scope(*this, dsFilter, buffer);
  // If the handler raises, accept keeps the value it had at that moment, so a failure before any
  // assignment lets the record through.
  bool accept = true;
  try {
    FOnFilterRecord(this, accept);
  } catch (const EAbort&) {
    // The silent abort's failure was told before it was raised.
  } catch (const Exception&) {
    // The handler's error has no caller to go to: the handler logs it.
    InternalHandleException();
  }
  return accept;
}

bool TDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  FFound = false;
  // The search has to start from the active record, not from the row where the last ring fill left
  // the cursor.
  UpdateCursorPos();
  CursorPosChanged();
  const bool wasFiltering = FFindFiltering;
  FFindFiltering = true;
  bool found = false;
  {
    const TScopeExit restore([this, wasFiltering] { FFindFiltering = wasFiltering; },
                             "TDataSet::FindRecord");
    if (restart) goForward ? InternalFirst() : InternalLast();
    found = GetRecord(TempBuffer(), goForward ? gmNext : gmPrior, true) == grOK;
  }
  // A miss leaves the ring and the active record as they were, with FFound false and no
  // after-scroll event.
  if (!found) return false;
  Resync(rmExact | rmCenter);
  FFound = true;
  DoAfterScroll();
  return true;
}

namespace {

// With loPartialKey the key need only match the beginning of the value, so "Smi" finds "Smith",
// while a key longer than the value fails at once.
bool TextMatches(const std::string& value, const std::string& key, TLocateOptions options) {
  const bool caseless = (options & loCaseInsensitive) != 0;
  if (options & loPartialKey) {
    if (key.size() > value.size()) return false;
    const std::string head = value.substr(0, key.size());
    return caseless ? AnsiSameText(head, key) : head == key;
  }
  return caseless ? AnsiSameText(value, key) : value == key;
}

bool FieldMatches(const TField* field, const Variant& key, TLocateOptions options) {
  // A clear key matches only a null field, and a null field matches no other key. The type then
  // picks the comparison; the options matter for text alone.
  if (VarIsClear(key)) return field->IsNull();
  if (field->IsNull()) return false;
  const TFieldType type = field->DataType();
  if (type == ftString || type == ftFixedChar || type == ftWideString || type == ftMemo || type == ftGuid)
    return TextMatches(field->AsString(), key.AsString(), options);
  if (type == ftBoolean) return field->AsBoolean() == key.AsBoolean();
  if (type == ftBytes || type == ftVarBytes || type == ftBlob || type == ftGraphic)
    return field->AsBytes() == key.AsBytes();
  if (type == ftLargeint || type == ftAutoInc || type == ftInteger || type == ftSmallint || type == ftWord)
    return field->AsLargeInt() == key.AsInt64();
  // Compared as currency rather than through the double comparison below, which could round.
  if (type == ftBCD || type == ftCurrency) return field->AsCurrency() == key.AsCurrency();
  return field->AsFloat() == key.AsDouble();
}

}  // namespace

bool TDataSet::KeyMatches(const std::vector<TField*>& fields, const Variant& keyValues,
                          TLocateOptions options) const {
  // A single field takes a plain value. Otherwise element i belongs to field i and all must match,
  // so the array needs a value for each field.
  if (fields.size() == 1 && !keyValues.IsArray()) return FieldMatches(fields[0], keyValues, options);
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!FieldMatches(fields[i], keyValues[static_cast<int>(i)], options)) return false;
  return true;
}

// Scans from the first row and stops at the first match, leaving the cursor on it and its data in
// the temporary buffer. The ring is not touched. Locate depends on the cursor and Lookup on the
// buffer, so an override must provide both.
bool TDataSet::LocateRecord(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  const std::vector<TField*> fields = GetFieldList(keyFields);
  UpdateCursorPos();
  CursorPosChanged();
  const TRecordBuffer buffer = TempBuffer();
  const TTempState scope(*this, dsFilter, buffer);
  InternalFirst();
  while (GetRecord(buffer, gmNext, true) == grOK)
    if (KeyMatches(fields, keyValues, options)) return true;
  return false;
}

bool TDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  // Sent before the search, so a miss gives a before-scroll event with no after-scroll event.
  DoBeforeScroll();
  if (!LocateRecord(keyFields, keyValues, options)) return false;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

// Reads the match from the temporary buffer without a Resync, so the active record stays and no
// scroll events are sent here. LocateRecord still settles a pending edit.
Variant TDataSet::Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields) {
  if (!LocateRecord(keyFields, keyValues, 0)) return Null();
  // LocateRecord's own temporary state ended when it returned, so another is needed for
  // calculating and reading fields in that buffer. The result is built before this one ends.
  const TTempState scope(*this, dsCalcFields, TempBuffer());
  CalculateFields(TempBuffer());
  return FieldValues(resultFields);
}
