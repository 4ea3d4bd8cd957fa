/*
 * Keeps a dataset's rows in a vector and copies them to and from the record buffers that the base
 * class works with. GetRecord moves the cursor, loads a row into a buffer and applies the filter;
 * field reads and writes then touch only that buffer, and posting copies its values back. Rows are
 * identified by ids rather than positions, and bookmarks carry those ids, so they survive
 * insertions and deletions of other rows. Opening allocates an extra buffer for old values, which
 * closing releases.
 */
#include "MemDataSet.h"

#include <algorithm>
#include <cstring>

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Streams.h"

// Counts buffers over all datasets together, including the old-value buffer and the scratch
// buffers of VisibleRows.
int TMemDataSet::LiveBuffers = 0;
int TMemDataSet::OpenCursors = 0;

// One record buffer: the row it shows, its bookmark flag, the native values
// by field number and the calculated values by offset.
struct TMemDataSet::TRecord {
  // Ids of stored rows start at 1, so 0 means that the buffer shows no stored row.
  int RowId = 0;
  TBookmarkFlag Flag = bfCurrent;
  // An empty optional is NULL. Field numbers start at 1, so field n is at index n - 1.
  std::vector<std::optional<TBytes>> Values;
  std::map<int, TBytes> Calc;
};

namespace {

// The cast is valid only for buffers that came from AllocRecordBuffer.
TMemDataSet::TRecord* Rec(TRecordBuffer buffer) { return reinterpret_cast<TMemDataSet::TRecord*>(buffer); }

}  // namespace

// Writes its contents into the record when it was opened for writing.
class TMemBlobStream : public TMemoryStream {
public:
  // A stream opened for writing starts empty, so what is written replaces the old value rather
  // than extending it. The stream keeps plain pointers, so the dataset, field and record must
  // outlive it.
  TMemBlobStream(TMemDataSet* dataSet, TField* field, TMemDataSet::TRecord* record, bool writing)
      : FDataSet(dataSet), FField(field), FRecord(record), FWriting(writing) {
    const auto& value = record->Values[static_cast<std::size_t>(field->FieldNo() - 1)];
    if (value && !writing) {
      Write(value->data(), static_cast<std::int64_t>(value->size()));
      // Writing has moved the position to the end; a reader expects to start at the first byte.
      SetPosition(0);
    }
  }
  // The written bytes reach the record only here, so the field shows its old value until the
  // stream is destroyed. Destroying a writing stream that received nothing sets the field to NULL.
  ~TMemBlobStream() override {
    if (!FWriting) return;
    SetPosition(0);
    const std::string bytes = ReadRest();
    auto& value = FRecord->Values[static_cast<std::size_t>(FField->FieldNo() - 1)];
    if (bytes.empty())
      value.reset();
    else
      value = TBytes(bytes.begin(), bytes.end());
    // Sent after the value is in place, so that whoever reacts to the change reads the new
    // contents.
    FDataSet->DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(FField));
  }

private:
  TMemDataSet* FDataSet;
  TField* FField;
  TMemDataSet::TRecord* FRecord;
  bool FWriting;
};

TMemDataSet::TMemDataSet(TComponent* owner, std::vector<TMemColumn> columns)
    : TDataSet(owner), FColumns(std::move(columns)) {}

TMemDataSet::~TMemDataSet() {
  Destroying();
  // Closing must happen in this destructor: once it has finished, virtual calls no longer reach
  // this class's InternalClose and FreeRecordBuffer.
  Close();
}

void TMemDataSet::Step(const std::string& name) const {
  if (Fault) Fault(name);
}

TRecordBuffer TMemDataSet::AllocRecordBuffer() {
  // The fault comes before the allocation and the count, so a failure here leaves neither to undo.
  Step("alloc");
  auto* record = new TRecord;
  record->Values.resize(FColumns.size());
  ++LiveBuffers;
  return reinterpret_cast<TRecordBuffer>(record);
}

// Sets the caller's pointer to null. The buffer must be a live one, since the count drops even for
// a null pointer.
void TMemDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete Rec(buffer);
  buffer = nullptr;
  --LiveBuffers;
}

void TMemDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  for (const TMemColumn& column : FColumns) FieldDefs().Add(column.Name, column.Type, column.Size, column.Required);
}

void TMemDataSet::InternalOpen() {
  // Count and flag are set before the first fault point, so that InternalClose can take the count
  // back after an open that failed halfway.
  ++OpenCursors;
  FCursorOpen = true;
  Step("open");
  InternalInitFieldDefs();
  // Fields that already exist are kept and only bound.
  if (FieldCount() == 0) CreateFields();
  BindFields(true);
  FOldRecord = AllocRecordBuffer();
  // Before the first row, so that the first gmNext looks at index 0.
  FCursor = -1;
}

void TMemDataSet::InternalClose() {
  // The buffer is still null if the open failed before allocating it.
  if (FOldRecord) FreeRecordBuffer(FOldRecord);
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  // The flag keeps a second close from lowering the count again.
  if (FCursorOpen) --OpenCursors;
  FCursorOpen = false;
}

int TMemDataSet::IndexOfRow(int id) const {
  for (int i = 0; i < RowCount(); ++i)
    if (FRows[static_cast<std::size_t>(i)].Id == id) return i;
  return -1;
}

void TMemDataSet::LoadRow(int index, TRecordBuffer buffer) {
  TRecord* record = Rec(buffer);
  record->RowId = FRows[static_cast<std::size_t>(index)].Id;
  record->Values = FRows[static_cast<std::size_t>(index)].Values;
  record->Flag = bfCurrent;
}

// Loads the row into scratch even when the filter rejects it, because the filter reads the buffer.
bool TMemDataSet::RowPasses(int index, TRecordBuffer scratch) {
  LoadRow(index, scratch);
  return !FilterActive() || RecordPassesFilter(scratch);
}

// gmCurrent reloads the row at the cursor and reports an error if there is none or the filter
// hides it. The other modes walk until a row passes or the rows run out.
TGetResult TMemDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  Step("read");
  if (mode == gmCurrent) {
    if (FCursor < 0 || FCursor >= RowCount() || !RowPasses(FCursor, buffer)) return grError;
  } else {
    const int step = mode == gmNext ? 1 : -1;
    // With three rows, the cursor at 0 and row 1 filtered out, gmNext tries index 1, then stops at
    // 2. The next call reaches index 3 and returns grEOF.
    int index = FCursor + step;
    while (index >= 0 && index < RowCount() && !RowPasses(index, buffer)) index += step;
    // Keeps the cursor at most one step outside the rows, so a single step the other way returns
    // to them.
    FCursor = std::clamp(index, -1, RowCount());
    if (index < 0) return grBOF;
    if (index >= RowCount()) return grEOF;
  }
  // Runs once for the row that was kept, not for those skipped on the way.
  GetCalcFields(buffer);
  return grOK;
}

void TMemDataSet::InternalInitRecord(TRecordBuffer buffer) {
  TRecord* record = Rec(buffer);
  record->RowId = 0;
  // Sets the entries to NULL but keeps their number, as field access indexes them unchecked.
  std::fill(record->Values.begin(), record->Values.end(), std::nullopt);
}

void TMemDataSet::ClearCalcFields(TRecordBuffer buffer) { Rec(buffer)->Calc.clear(); }

TRecordBuffer TMemDataSet::GetActiveRecBuf() const {
  if (State() == dsOldValue) return FOldRecord;
  return TDataSet::GetActiveRecBuf();
}

// Returns false for NULL. A null buffer only asks whether there is a value; otherwise the buffer
// must have room for all its bytes.
bool TMemDataSet::GetFieldData(TField* field, void* buffer) {
  const TRecordBuffer active = GetActiveRecBuf();
  if (!active) return false;
  const TRecord* record = Rec(active);
  // Fields without a positive number have no column; their values are kept by offset in Calc.
  if (field->FieldNo() <= 0) {
    const auto it = record->Calc.find(field->Offset());
    if (it == record->Calc.end()) return false;
    if (buffer) std::memcpy(buffer, it->second.data(), it->second.size());
    return true;
  }
  const auto& value = record->Values[static_cast<std::size_t>(field->FieldNo() - 1)];
  if (!value) return false;
  if (buffer) std::memcpy(buffer, value->data(), value->size());
  return true;
}

// A null buffer stores NULL; otherwise DataSize() bytes are copied from it.
void TMemDataSet::SetFieldData(TField* field, const void* buffer) {
  CheckFieldWrite(field);
  const TRecordBuffer active = GetActiveRecBuf();
  if (!active) return;
  TRecord* record = Rec(active);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const std::size_t size = static_cast<std::size_t>(field->DataSize());
  if (field->FieldNo() <= 0) {
    if (buffer)
      record->Calc[field->Offset()] = TBytes(bytes, bytes + size);
    else
      record->Calc.erase(field->Offset());
  } else {
    // While calculated fields are being computed, only those may be written, not the columns of
    // the row.
    if (State() == dsCalcFields) DatabaseError(dbtext::SNotEditing, this);
    // Validation precedes the assignment, so an exception from it leaves the old value in place.
    field->Validate(buffer);
    auto& value = record->Values[static_cast<std::size_t>(field->FieldNo() - 1)];
    if (buffer)
      value = TBytes(bytes, bytes + size);
    else
      value.reset();
  }
  if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

std::unique_ptr<TStream> TMemDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (mode != bmRead) CheckFieldWrite(field);
  const TRecordBuffer active = GetActiveRecBuf();
  // Stands in when no record is active: all its values are NULL, so a reading stream is empty. It
  // is shared by all datasets and therefore grows to the widest one.
  static TRecord empty;
  TRecord* record = active ? Rec(active) : &empty;
  if (empty.Values.size() < FColumns.size()) empty.Values.resize(FColumns.size());
  return std::make_unique<TMemBlobStream>(this, field, record, mode != bmRead);
}

void TMemDataSet::InternalEdit() {
  Step("edit");
  // Checked before the old values are saved, as the post later writes to the row at the cursor.
  if (FCursor < 0 || FCursor >= RowCount()) DatabaseError(dbtext::SRecordNotFound, this);
  *Rec(FOldRecord) = *Rec(ActiveBuffer());
}

void TMemDataSet::StoreNewRow(TRecordBuffer buffer, bool append) {
  // Ids are not reused, so the bookmark of a deleted row cannot match a newer one.
  TRow row{FNextId++, Rec(buffer)->Values};
  int at = RowCount();
  // An insert goes before the row whose id the buffer carries: with ids 1, 2, 3 and a buffer
  // carrying 2, the result is 1, 4, 2, 3. If that id is not found, as with 0, the row goes to the
  // end.
  if (!append && GetBookmarkFlag(buffer) != bfEOF) {
    const int before = IndexOfRow(Rec(buffer)->RowId);
    if (before >= 0) at = before;
  }
  FRows.insert(FRows.begin() + at, std::move(row));
  Rec(buffer)->RowId = FRows[static_cast<std::size_t>(at)].Id;
  FCursor = at;
}

void TMemDataSet::InternalPost() {
  TDataSet::InternalPost();
  Step("post");
  if (State() == dsEdit) {
    // Only the values are replaced; the id stays, so existing bookmarks still find the row.
    FRows[static_cast<std::size_t>(FCursor)].Values = Rec(ActiveBuffer())->Values;
    return;
  }
  StoreNewRow(ActiveBuffer(), GetBookmarkFlag(ActiveBuffer()) == bfEOF);
}

void TMemDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  Step("add");
  StoreNewRow(buffer, append);
}

void TMemDataSet::InternalDelete() {
  Step("delete");
  *Rec(FOldRecord) = *Rec(ActiveBuffer());
  // The cursor now points at the row that followed the deleted one, or past the end if it was the
  // last.
  FRows.erase(FRows.begin() + FCursor);
}

void TMemDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  int id = 0;
  std::memcpy(&id, bookmark.data(), sizeof id);
  const int index = IndexOfRow(id);
  FCursor = index < 0 ? RowCount() + 1 : index;  // past the end: no current record
}

void TMemDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  TBookmark bookmark;
  GetBookmarkData(buffer, bookmark);
  InternalGotoBookmark(bookmark);
}

TBookmarkFlag TMemDataSet::GetBookmarkFlag(TRecordBuffer buffer) const { return Rec(buffer)->Flag; }
void TMemDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) { Rec(buffer)->Flag = flag; }

void TMemDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& data) const {
  data.resize(sizeof(int));
  std::memcpy(data.data(), &Rec(buffer)->RowId, sizeof(int));
}

void TMemDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) {
  // A bookmark of another size is ignored and the buffer keeps its id.
  if (data.size() == sizeof(int)) std::memcpy(&Rec(buffer)->RowId, data.data(), sizeof(int));
}

// Looks only for the id, so a row hidden by the filter still counts as valid.
bool TMemDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.size() != sizeof(int)) return false;
  int id = 0;
  std::memcpy(&id, bookmark.data(), sizeof id);
  return IndexOfRow(id) >= 0;
}

// Orders by position, not by id: in the row order 1, 4, 2, the bookmark of 4 comes before that of
// 2. An empty bookmark sorts after a filled one, and a vanished row, at position -1, before
// existing ones.
int TMemDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  int ia = 0, ib = 0;
  std::memcpy(&ia, a.data(), sizeof ia);
  std::memcpy(&ib, b.data(), sizeof ib);
  const int pa = IndexOfRow(ia), pb = IndexOfRow(ib);
  return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

// Tests every row against the filter on each call. It uses a buffer of its own so that the active
// record is not overwritten.
std::vector<int> TMemDataSet::VisibleRows() const {
  auto* self = const_cast<TMemDataSet*>(this);
  std::vector<int> rows;
  TRecordBuffer scratch = self->AllocRecordBuffer();
  for (int i = 0; i < RowCount(); ++i)
    if (self->RowPasses(i, scratch)) rows.push_back(FRows[static_cast<std::size_t>(i)].Id);
  self->FreeRecordBuffer(scratch);
  return rows;
}

int TMemDataSet::GetRecordCount() const {
  CheckActive();
  return static_cast<int>(VisibleRows().size());
}

int TMemDataSet::GetRecNo() const {
  CheckActive();
  // During calculation, the row in question is the one in the calculation buffer, which need not
  // be the active one.
  const TRecordBuffer active = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  // A record being inserted or a blank one has no number yet.
  if (!active || Rec(active)->Flag != bfCurrent) return -1;
  const std::vector<int> rows = VisibleRows();
  const auto it = std::find(rows.begin(), rows.end(), Rec(active)->RowId);
  return it == rows.end() ? -1 : static_cast<int>(it - rows.begin()) + 1;
}

void TMemDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  const std::vector<int> rows = VisibleRows();
  // Numbers out of range and the current number do nothing, not even raise the scroll events.
  if (value < 1 || value > static_cast<int>(rows.size()) || value == RecNo()) return;
  DoBeforeScroll();
  // The number counts visible rows, the cursor all rows: if the filter hides the first of three,
  // number 1 means index 1.
  FCursor = IndexOfRow(rows[static_cast<std::size_t>(value - 1)]);
  Resync(rmCenter);
  DoAfterScroll();
}
