// TVersoDataSet: key buffers, key editing (dsSetKey) and ranges on the
// active index. The cursor builds the index keys from the buffers' record
// images; ranges are applied only when their ends changed.
#include <algorithm>
#include <cstring>

#include "datasets/dataset/DataSetTexts.h"
#include "datasets/dataset/VersoDataSet.h"
#include "platform/db/DBError.h"
#include "platform/db/Fields.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/Variant.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/EngineDefinitions.h"

namespace {

// Keeps each key as a header followed by a record image in a numbered slot, so ordinary field
// writes can build it. FKeyBuffer points at the slot those writes reach while the state is
// dsSetKey. A key is filled either interactively, from BeginKeyEdit to Post or Cancel, or in one
// call through FillKeySlot. Filling a range slot does not move the cursor: ApplyKeyRange passes
// the two ends on, and GotoKeyRecord searches with the ksLookup slot. AllocKeyBuffers has to run
// before a slot is used.
constexpr std::uint16_t HiddenRecordIDField = 65535;
constexpr std::uint16_t HiddenRecordHashField = 65534;
// A slot is this many bytes longer than a record: with a record size of 100 it takes 108 bytes.
// The field count at bytes 4 to 7 has to stay inside this header.
constexpr std::size_t KeyHeaderSize = 8;

}  // namespace

// The count sits in a plain byte vector, so it is copied out with memcpy rather than read through
// a cast pointer.
std::int32_t TVersoDataSet::TKeyBuffer::FieldCount() const {
  std::int32_t value = 0;
  std::memcpy(&value, Bytes.data() + 4, sizeof value);
  return value;
}

void TVersoDataSet::TKeyBuffer::SetFieldCount(std::int32_t Value) {
  std::memcpy(Bytes.data() + 4, &Value, sizeof Value);
}

// ---- Allocation ------------------------------------------------------------------

void TVersoDataSet::AllocKeyBuffers() {
  const TKeyBuffer blank{std::vector<std::uint8_t>(KeyHeaderSize + FRecordSize, 0)};
  FKeyBuffers.assign(KeySlotCount, blank);
  FSaveKeyBuffers.assign(KeySlotCount, blank);
  for (TKeyBuffer& buffer : FKeyBuffers) ClearKeyBuffer(buffer);
  for (TKeyBuffer& buffer : FSaveKeyBuffers) ClearKeyBuffer(buffer);
  // Assigning the vectors can move their elements, so a pointer to an old slot must not survive.
  FKeyBuffer = nullptr;
}

void TVersoDataSet::FreeKeyBuffers() {
  FKeyBuffers.clear();
  FSaveKeyBuffers.clear();
  FKeyBuffer = nullptr;
}

// Every byte, the header's spare ones included, is set: ranges are
// compared byte for byte and must not differ by leftovers.
void TVersoDataSet::ClearKeyBuffer(TKeyBuffer& Buffer) {
  std::fill(Buffer.Bytes.begin(), Buffer.Bytes.end(), std::uint8_t{0});
  // Without a cursor the record image simply stays zeroed.
  if (FHandle) FHandle->ClearRecord(Buffer.Record());
}

// ---- Ranges ------------------------------------------------------------------------

bool TVersoDataSet::ApplyKeyRange() {
  if (!FHandle || FKeyBuffers.empty()) return false;
  TKeyBuffer& start = GetKeyBuffer(ksRangeStart);
  TKeyBuffer& end = GetKeyBuffer(ksRangeEnd);
  // Besides the record image the comparison covers the header, so a changed field count alone
  // makes the range new. A second call with the same ends returns false and leaves the cursor
  // alone.
  if (start.Bytes == GetKeyBuffer(ksAppliedStart).Bytes && end.Bytes == GetKeyBuffer(ksAppliedEnd).Bytes)
    return false;
  std::vector<std::uint8_t> startKey(MaxCursorKeyBuffer, 0);
  std::vector<std::uint8_t> endKey(MaxCursorKeyBuffer, 0);
  // An end that was not modified gets no key and is passed as null, so one side can be given
  // without the other.
  if (start.Modified()) FHandle->GetKeyValues(start.Record(), startKey.data());
  if (end.Modified()) FHandle->GetKeyValues(end.Record(), endKey.data());
  FHandle->SetRange(true, start.Modified() ? startKey.data() : nullptr, start.FieldCount(),
                    end.Modified() ? endKey.data() : nullptr, end.FieldCount());
  // Remembered only after SetRange has returned. If it throws, the applied slots still differ and
  // the next call tries again.
  GetKeyBuffer(ksAppliedStart) = start;
  GetKeyBuffer(ksAppliedEnd) = end;
  return true;
}

// Clears the wanted and the applied ends together. They then compare equal, so a following
// ApplyKeyRange does not bring the old range back. The lookup key is kept.
bool TVersoDataSet::ResetKeyRange() {
  if (!FHandle || !FHandle->RangeInEffect()) return false;
  FHandle->ResetRange();
  for (TKeySlot slot : {ksRangeStart, ksRangeEnd, ksAppliedStart, ksAppliedEnd}) ClearKeyBuffer(GetKeyBuffer(slot));
  return true;
}

// ---- Key editing ---------------------------------------------------------------------

void TVersoDataSet::BeginKeyEdit(TKeySlot Slot, bool Clear) {
  CheckBrowseMode();
  FKeyBuffer = &GetKeyBuffer(Slot);
  // The copy has to precede the clearing, because Cancel brings back the key as it was before this
  // call.
  GetKeyBuffer(ksEditCopy) = *FKeyBuffer;
  if (Clear) ClearKeyBuffer(*FKeyBuffer);
  SetState(dsSetKey);
  // During the edit the dataset's own modified flag stands in for the key's; EndKeyEdit writes it
  // back on commit.
  SetModified(FKeyBuffer->Modified());
  DataEvent(deDataSetChange, 0);
}

void TVersoDataSet::EndKeyEdit(bool Commit) {
  DataEvent(deCheckBrowseMode, 0);
  if (FKeyBuffer) {
    if (Commit)
      FKeyBuffer->SetModified(Modified());
    else
      *FKeyBuffer = GetKeyBuffer(ksEditCopy);
  }
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

// In dsSetKey nothing is written to the table: posting only keeps the key. UpdateRecord runs while
// the state is still dsSetKey, so values written during it land in the key buffer.
void TVersoDataSet::Post() {
  if (State() != dsSetKey) {
    TVersoBaseDataSet::Post();
    return;
  }
  UpdateRecord();
  EndKeyEdit(true);
}

void TVersoDataSet::Cancel() {
  if (State() == dsSetKey)
    EndKeyEdit(false);
  else
    TVersoBaseDataSet::Cancel();
}

// The state is tested as well as the pointer, since EndKeyEdit leaves FKeyBuffer set after the
// edit is over.
int TVersoDataSet::KeyFieldCount() const {
  if (State() != dsSetKey || !FKeyBuffer) DatabaseError(datasettext::SNotKeyEditing, this);
  return FKeyBuffer->FieldCount();
}

void TVersoDataSet::SetKeyFieldCount(int Value) {
  if (State() != dsSetKey || !FKeyBuffer) DatabaseError(datasettext::SNotKeyEditing, this);
  FKeyBuffer->SetFieldCount(Value);
}

// Position counts from 0 in the index's field order. The result is not null: a key field for which
// the dataset has no field object raises an error naming it, with fixed names for the two hidden
// fields.
TField* TVersoDataSet::IndexField(int Position) const {
  if (Position < 0 || Position >= FIndexInfo.FieldCount) DatabaseError(datasettext::SIndexFieldOutOfRange, this);
  const std::uint16_t number = FIndexInfo.FieldMap[static_cast<std::size_t>(Position)];
  if (TField* field = FieldByNumber(number)) return field;
  std::string name;
  if (number == HiddenRecordIDField)
    name = "RecordID";
  else if (number == HiddenRecordHashField)
    name = "RecordHash";
  else if (const TVersoFieldDefinition* definition = FHandle->GetFieldDefinition(number))
    name = definition->FieldName;
  DatabaseErrorFmt(datasettext::SNoIndexFieldAccess, name, this);
}

// A 64-bit value goes straight to a large integer field, without the general variant path.
void TVersoDataSet::AssignKeyValue(TField* Field, const Variant& Value) {
  if (Value.VarType() == varInt64 && dynamic_cast<TLargeintField*>(Field))
    Field->SetAsLargeInt(Value.AsInt64());
  else
    Field->SetAsVariant(Value);
}

// Fills a slot in dsSetKey, field access going to that slot; a failure
// (a value too many, a key field the dataset does not show) leaves the slot
// as it was, so no half-built key is ever applied later.
template <typename Fill>
void TVersoDataSet::FillKeySlot(TKeySlot Slot, Fill FillBuffer) {
  const TTempState scope(*this, dsSetKey);
  TKeyBuffer* const edited = FKeyBuffer;
  TKeyBuffer& buffer = GetKeyBuffer(Slot);
  const TKeyBuffer before = buffer;
  FKeyBuffer = &buffer;
  // Guards run in reverse order: on failure the slot's content is restored first, then FKeyBuffer
  // returns to the earlier slot, and last the dataset state.
  const TScopeExit backToEdited([this, edited] { FKeyBuffer = edited; }, "TVersoDataSet::FillKeySlot");
  const TScopeFail restore([&buffer, &before] { buffer = before; }, "TVersoDataSet::FillKeySlot");
  ClearKeyBuffer(buffer);
  FillBuffer(buffer);
}

// Value i goes to index field i. Three values on an index of two fields fail at position 2 in
// IndexField, and FillKeySlot puts the old key back.
void TVersoDataSet::SetKeyValues(TKeySlot Slot, const std::vector<Variant>& Values) {
  if (FIndexInfo.FieldCount == 0) DatabaseError(datasettext::SNoIndexFields, this);
  FillKeySlot(Slot, [&](TKeyBuffer& Buffer) {
    for (std::size_t i = 0; i < Values.size(); ++i) AssignKeyValue(IndexField(static_cast<int>(i)), Values[i]);
    Buffer.SetFieldCount(static_cast<std::int32_t>(Values.size()));
    Buffer.SetModified(Modified());
  });
}

// Both range ends receive the same key, so the range selects the records that match these field
// values. The end slot is copied only after the start was filled without error; ApplyKeyRange
// still has to be called.
void TVersoDataSet::SetKeyFromFields(const std::vector<TField*>& Fields) {
  FillKeySlot(ksRangeStart, [&](TKeyBuffer& Buffer) {
    Buffer.SetModified(true);
    for (std::size_t i = 0; i < Fields.size(); ++i)
      IndexField(static_cast<int>(i))->SetAsVariant(Fields[i]->AsVariant());
    Buffer.SetFieldCount(static_cast<std::int32_t>(Fields.size()));
  });
  GetKeyBuffer(ksRangeEnd) = GetKeyBuffer(ksRangeStart);
}

// ---- Finding by key ------------------------------------------------------------------------

bool TVersoDataSet::GotoKeyRecord(bool Nearest) {
  CheckBrowseMode();
  if (!Nearest) DoBeforeScroll();
  CursorPosChanged();
  TKeyBuffer& key = GetKeyBuffer(ksLookup);
  std::vector<std::uint8_t> indexKey(MaxCursorKeyBuffer, 0);
  FHandle->GetKeyValues(key.Record(), indexKey.data());
  const bool found = FHandle->Find(true, indexKey.data(), key.FieldCount(), Nearest, 0, nullptr);
  // A nearest search shows the place the cursor reached even when no exact match exists, and the
  // result tells the two apart. An exact search that fails returns without a resync.
  if (Nearest) {
    Resync(rmCenter);
    DoAfterScroll();
    return found;
  }
  if (!found || !ResyncOnCursorRecord()) return false;
  DoAfterScroll();
  return true;
}
