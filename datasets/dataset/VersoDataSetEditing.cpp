// TVersoDataSet: field values in the record buffers and the editing cycle
// (edit under the engine's record lock, post, cancel, insert, delete).
#include <cstring>

#include "datasets/dataset/DataSetTexts.h"
#include "datasets/dataset/VersoDataSet.h"
#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DiagnosticLog.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/Cursor.h"

TRecordBuffer TVersoDataSet::GetActiveRecBuf() const {
  switch (State()) {
    case dsOldValue: return FOldRecordBuffer;
    case dsSetKey: return FKeyBuffer ? FKeyBuffer->Record() : nullptr;
    // The later states have no buffer.
    case dsCurValue: case dsInternalCalc: case dsOpening: return nullptr;
    default: return TDataSet::GetActiveRecBuf();
  }
}

// ---- Reading values ------------------------------------------------------------

bool TVersoDataSet::GetFieldData(int FieldNo, void* Buffer) {
  return ReadField(FieldNo, GetActiveRecBuf(), Buffer, false);
}

bool TVersoDataSet::GetFieldData(TField* Field, void* Buffer) {
  if (Field->FieldNo() > 0) return GetFieldData(Field->FieldNo(), Buffer);
  return GetCalcFieldData(Field, Buffer);
}

bool TVersoDataSet::GetCalcFieldData(TField* Field, void* Buffer) const {
  switch (State()) {
    case dsBrowse: case dsEdit: case dsInsert: case dsCalcFields: case dsBlockRead: break;
    default: return false;
  }
  const TRecordBuffer record = GetActiveRecBuf();
  if (!record) return false;
  const std::uint8_t* slot = record + FRecordSize + Field->Offset();
  if (slot[0] == 0) return false;
  if (Buffer) std::memcpy(Buffer, slot + 1, static_cast<std::size_t>(Field->DataSize()));
  return true;
}

int TVersoDataSet::GetBlobFieldData(int FieldNo, TBytes& Data) {
  return ReadWholeBlob(FieldNo, GetActiveRecBuf(), Data, false);
}

void TVersoDataSet::CloseBlob(TField* Field) {
  const TRecordBuffer record = GetActiveRecBuf();
  if (FHandle && record) FHandle->FreeBlob(static_cast<std::uint16_t>(Field->FieldNo()), record, false, false);
}

// ---- Writing values -------------------------------------------------------------

void TVersoDataSet::SetFieldData(TField* Field, const void* Buffer) {
  switch (State()) {
    case dsEdit: case dsInsert: case dsSetKey: case dsCalcFields: case dsFilter: case dsNewValue:
    case dsInternalCalc: break;
    default: DatabaseError(dbtext::SNotEditing, this);
  }
  if (State() == dsSetKey) CheckKeyField(Field);
  // A state without a record buffer (internal calculation) has nowhere to
  // put the value.
  const TRecordBuffer record = GetActiveRecBuf();
  if (!record) return;
  if (Field->FieldNo() < 1)
    SetCalcFieldData(Field, Buffer);
  else
    WriteDataField(Field, Buffer);
  if (State() == dsCalcFields || State() == dsFilter || State() == dsNewValue) return;
  DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
  if (Field->FieldKind() == fkData && FHandle->HasExpressionFields()) NotifyExpressionFields();
}

// A key buffer holds values of the active index's key fields only; an
// index without key fields takes any data field.
void TVersoDataSet::CheckKeyField(const TField* Field) const {
  if (Field->FieldNo() < 1 || (FIndexInfo.FieldCount > 0 && !FIndexInfo.Contains(Field->FieldNo())))
    DatabaseErrorFmt(datasettext::SNotIndexField, Field->DisplayName(), this);
}

void TVersoDataSet::SetCalcFieldData(TField* Field, const void* Buffer) {
  std::uint8_t* slot = GetActiveRecBuf() + FRecordSize + Field->Offset();
  slot[0] = Buffer ? 1 : 0;
  if (Buffer) std::memcpy(slot + 1, Buffer, static_cast<std::size_t>(Field->DataSize()));
}

void TVersoDataSet::WriteDataField(TField* Field, const void* Buffer) {
  if (State() == dsCalcFields) DatabaseError(dbtext::SNotEditing, this);
  if (Field->ReadOnly() && State() != dsSetKey && State() != dsFilter)
    DatabaseErrorFmt(dbtext::SFieldReadOnly, Field->DisplayName());
  Field->Validate(Buffer);
  if (Field->FieldKind() != fkInternalCalc) WriteField(Field->FieldNo(), GetActiveRecBuf(), Buffer, false);
}

// The engine computes expression fields from the others: their views learn
// of a change with every write.
void TVersoDataSet::NotifyExpressionFields() {
  for (int i = 0; i < Fields().Count(); ++i) {
    TField* field = Fields()[i];
    if (field->FieldKind() != fkData || field->FieldNo() < 1) continue;
    const TVersoFieldDefinition* definition = FHandle->GetFieldDefinition(static_cast<std::uint16_t>(field->FieldNo()));
    if (definition && definition->ExpressionField) DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
  }
}

void TVersoDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
  if (State == dsOldValue) DatabaseErrorFmt(dbtext::SFieldReadOnly, Field->DisplayName());
  TDataSet::SetStateFieldValue(State, Field, Value);
}

// ---- The editing cycle -------------------------------------------------------------

// The record is read again under the lock into the old-record buffer, so
// that a refused edit (changed or deleted meanwhile, locked by another)
// leaves the active buffer showing what it showed. The cursor finding no
// record where the dataset showed one means another user deleted it.
void TVersoDataSet::InternalEdit() {
  const TRecordBuffer active = ActiveBuffer();
  std::memcpy(FOldRecordBuffer, active, FRecordSize);
  std::exception_ptr raised;
  std::uint16_t code = ReadRecord(FOldRecordBuffer, gmCurrent, raised, true);
  if (!raised && (code == VERSO_BOF || code == VERSO_EOF || code == VERSO_NOCURRREC)) code = VERSO_KEYORRECDELETED;
  if (code != 0) RaiseReadFailure(code, raised);
  std::memcpy(active, FOldRecordBuffer, FRecordSize);
}

void TVersoDataSet::InternalPost() {
  TDataSet::InternalPost();
  if (State() == dsEdit)
    FHandle->ModifyRecord(ActiveBuffer(), true, true, false);
  else if (State() == dsInsert)
    FHandle->AppendRecord(ActiveBuffer(), true, true, false, false, false);
  if (FCachingUpdates) FCachedUpdatesModified = true;
}

void TVersoDataSet::InternalAddRecord(TRecordBuffer Buffer, bool) {
  FHandle->AppendRecord(Buffer, true, true, false, false, false);
  if (FCachingUpdates) FCachedUpdatesModified = true;
}

void TVersoDataSet::InternalCancel() {
  try {
    if (State() == dsEdit) FHandle->CancelRecord();
    if (ActiveBuffer()) FHandle->CancelAllBlobs(ActiveBuffer());
  } catch (...) {
    if (!ComponentState().Destroying) throw;
    // A dataset being destroyed posts nothing more; closing its cursor frees the record's lock and BLOB buffers.
    LogCaught(TLogLevel::Warning, "TVersoDataSet::InternalCancel", "Abbrechen beim Freigeben fehlgeschlagen");
  }
}

void TVersoDataSet::InternalDelete() {
  InternalCancel();
  FHandle->DeleteRecord(ActiveBuffer(), true);
  if (FCachingUpdates) FCachedUpdatesModified = true;
}

void TVersoDataSet::DoBeforeDelete() {
  if (ActiveBuffer()) std::memcpy(FOldRecordBuffer, ActiveBuffer(), FRecordSize);
  TDataSet::DoBeforeDelete();
}

void TVersoDataSet::DoBeforeInsert() {
  FCopySource.clear();
  if (CopyOnAppend && !IsEmpty() && GetBookmarkFlag(ActiveBuffer()) == bfCurrent) FCopySource = GetBookmark();
  TDataSet::DoBeforeInsert();
}

void TVersoDataSet::DoOnNewRecord() {
  const TRecordBuffer active = ActiveBuffer();
  if (CopyOnAppend && active && !FCopySource.empty()) {
    CursorPosChanged();
    FHandle->SetToBookmark(FCopySource.data(), false, false);
    if (FHandle->CloneCurrentRecord(active) != 0) FHandle->InitRecord(active);
    std::memcpy(FOldRecordBuffer, active, FRecordSize);
  } else {
    FHandle->ClearRecord(FOldRecordBuffer);
  }
  FCopySource.clear();
  TDataSet::DoOnNewRecord();
}

void TVersoDataSet::DoBeforeClose() {
  TDataSet::DoBeforeClose();
  if (State() == dsEdit || State() == dsInsert) Cancel();
}
