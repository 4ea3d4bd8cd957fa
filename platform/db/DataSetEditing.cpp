// TDataSet: the editing cycle (edit, insert, append, post, cancel, delete).
#include <algorithm>

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/Variant.h"

// Only states in which field values may be written pass; any other, dsBrowse included, raises.
// Post relies on this, since its own state test merely returns.
void TDataSet::UpdateRecord() {
  switch (FState) {
    case dsEdit: case dsInsert: case dsSetKey: case dsCalcFields: case dsFilter: case dsNewValue:
    case dsInternalCalc: break;
    default: DatabaseError(dbtext::SNotEditing, this);
  }
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      // FModified is read after UpdateRecord, so a change made by a listener during deUpdateRecord
      // still counts. An unmodified edit or insert is cancelled and does not reach InternalPost.
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  // With no record in the ring there is nothing to edit, so the call becomes an insert.
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  // SetState comes later, so an exception leaving this step keeps the dataset out of dsEdit.
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  // The handlers run before the new record enters the ring, so one that raises stops the insert
  // without a half-built record.
  DoBeforeInsert();
  DoBeforeScroll();
}

// A handler of the new record that raises leaves the dataset in browse mode.
void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  {
    const TScopeFail backToBrowse(
        [this] {
          UpdateCursorPos();
          FreeFieldBuffers();
          SetState(dsBrowse);
          Resync(0);
        },
        "TDataSet::EndInsertAppend");
    DoOnNewRecord();
  }
  // Cleared after the new-record handler, so the defaults it sets do not count as changes and
  // CheckBrowseMode can cancel an otherwise untouched record.
  FModified = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::PrepareInsertBuffer() {
  // The bookmark must be taken before MoveBuffer puts another buffer in the active slot. With
  // FRecordCount 3 and FActiveRecord 1, buffers A B C S become A S B C, and S receives the
  // bookmark of B.
  const TBookmark current = GetBookmark();
  MoveBuffer(FRecordCount, FActiveRecord);
  const TRecordBuffer buffer = FBuffers[static_cast<std::size_t>(FActiveRecord)];
  InitRecord(buffer);
  if (FRecordCount == 0)
    SetBookmarkFlag(buffer, bfBOF);
  else
    SetBookmarkData(buffer, current);
  // A full ring keeps its count; its last record has moved into the spare slot.
  if (FRecordCount < FBufferCount) ++FRecordCount;
  InternalInsert();
}

void TDataSet::PrepareAppendBuffer() {
  ClearBuffers();
  const TRecordBuffer buffer = FBuffers[0];
  InitRecord(buffer);
  SetBookmarkFlag(buffer, bfEOF);
  FRecordCount = 1;
  FBOF = false;
  // The bfEOF flag makes SetCurrentRecord call InternalLast, so reading backwards starts at the
  // end of the data. With FBufferCount 5 and ten rows, rows 7 to 10 go in ahead of the new record,
  // which ends at index 4.
  GetPriorRecords();
  InternalInsert();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  PrepareInsertBuffer();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  PrepareAppendBuffer();
  EndInsertAppend();
}

void TDataSet::Post() {
  UpdateRecord();
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  // An exception leaving here skips the steps below, so the edit or insert state and the entered
  // values remain.
  CheckOperation([this] { InternalPost(); }, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Remembered now because SetState overwrites FState before the closing scroll event is due.
  const bool scrolls = FState == dsInsert;
  if (scrolls) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterCancel();
  if (scrolls) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(dbtext::SDataSetEmpty, this);
  CheckCanModify();
  // Only the event is sent, without CheckBrowseMode, so a pending edit is not posted before its
  // record is deleted.
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

// Values go to fields by position. Surplus values are ignored, and an empty one leaves its field
// as it is, for instance with a default from the new-record handler.
void TDataSet::SetFields(const std::vector<Variant>& values) {
  const int count = std::min(static_cast<int>(values.size()), FieldCount());
  for (int i = 0; i < count; ++i) {
    if (values[static_cast<std::size_t>(i)].IsEmpty()) continue;
    Fields()[i]->SetValue(values[static_cast<std::size_t>(i)]);
  }
}

void TDataSet::ClearFields() {
  if (FState != dsEdit && FState != dsInsert && FState != dsSetKey) DatabaseError(dbtext::SNotEditing, this);
  for (int i = 0; i < FieldCount(); ++i)
    if (Fields()[i]->FieldKind() == fkData && !Fields()[i]->ReadOnly()) Fields()[i]->Clear();
}

// The record is written through InternalAddRecord; a failure leaves the
// dataset in insert mode with the values, as a failed Post does.
void TDataSet::PostNewRecord(bool append) {
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  CheckOperation([&] {
    // Checked inside the operation so that a missing value takes the same OnPostError path as a
    // failed write.
    CheckRequiredFields();
    InternalAddRecord(ActiveBuffer(), append);
  }, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterPost();
}

void TDataSet::InsertRecord(const std::vector<Variant>& values) {
  Insert();
  SetFields(values);
  PostNewRecord(false);
}

void TDataSet::AppendRecord(const std::vector<Variant>& values) {
  Append();
  SetFields(values);
  PostNewRecord(true);
}
