// TVersoTable: finding by key and ranges, on the dataset's key buffers.
#include "datasets/dataset/VersoTable.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Variant.h"
#include "tablestore/cursor/Cursor.h"

// The values go into the ksLookup key buffer, which GotoKey then searches by, so the result is
// GotoKey's own.
bool TVersoTable::FindKey(const std::vector<Variant>& KeyValues) {
  CheckBrowseMode();
  SetKeyValues(ksLookup, KeyValues);
  return GotoKey();
}

void TVersoTable::FindNearest(const std::vector<Variant>& KeyValues) {
  CheckBrowseMode();
  SetKeyValues(ksLookup, KeyValues);
  GotoNearest();
}

void TVersoTable::ApplyRange() {
  CheckBrowseMode();
  // Moves to the first record only when ApplyKeyRange returns true; otherwise the position stays
  // as it was.
  if (ApplyKeyRange()) First();
}

void TVersoTable::CancelRange() {
  CheckBrowseMode();
  // Must come before the reset: the cursor is put on the current record, so Resync reloads the
  // rows around it.
  UpdateCursorPos();
  if (ResetKeyRange()) Resync(0);
}

void TVersoTable::SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues) {
  CheckBrowseMode();
  SetKeyValues(ksRangeStart, StartValues);
  SetKeyValues(ksRangeEnd, EndValues);
  ApplyRange();
}

// A closed table has no handle and reports false.
bool TVersoTable::Ranged() const { return Handle() && Handle()->RangeInEffect(); }

void TVersoTable::SetIndexField(int Position, const Variant& Value) { IndexField(Position)->SetAsVariant(Value); }
