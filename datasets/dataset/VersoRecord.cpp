// TVersoRecordDataSet and TVersoRecord: the one-record dataset over an
// engine record buffer and the object event handlers receive.
#include "datasets/dataset/VersoRecord.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Variant.h"
#include "tablestore/cursor/Cursor.h"

// ---- TVersoRecordDataSet ------------------------------------------------------

TVersoRecordDataSet::~TVersoRecordDataSet() {
  // Closing belongs in this destructor: once it has run, virtual calls no longer reach this
  // class's InternalClose, which unbinds and frees the fields.
  Destroying();
  Close();
}

void TVersoRecordDataSet::Bind(TVersoCursor* Cursor, std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
                               std::uint8_t* OldRecordBuffer, bool UsePhysicalFields) {
  // Compared before the members below are overwritten. When only the record or its buffers differ,
  // as between two events on one cursor with the same numbering, the fields stay bound and a
  // refresh is enough. Another cursor or numbering needs a close, made while FHandle still names
  // the old cursor, and then a fresh open.
  const bool sameLayout = Active() && Cursor == FHandle && UsePhysicalFields == FPhysicalFields;
  if (Active() && !sameLayout) Close();
  FHandle = Cursor;
  FRecordNumber = RecordNumber;
  // Only the pointers are kept, so both buffers must outlive every use of the dataset until the
  // next bind.
  FRecordBuffer = RecordBuffer;
  FOldRecordBuffer = OldRecordBuffer;
  FPhysicalFields = UsePhysicalFields;
  if (Active())
    Refresh();
  else
    Open();
}

void TVersoRecordDataSet::InternalOpen() {
  // Without a cursor there is no structure to read, so no fields are made or bound.
  if (!FHandle) return;
  // Marked stale first, so that Update reads the definitions again for the cursor and numbering
  // just bound.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  FIndexInfo.ReadFrom(FHandle);
  if (Fields().Count() == 0) CreateFields();
  BindFields(true);
  // Starts before the record, so the first gmNext moves to 1 and finds it.
  FPosition = 0;
}

void TVersoRecordDataSet::InternalClose() {
  // The fields are unbound before default ones are destroyed; fields that are not default ones
  // survive for the next open.
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FIndexInfo = TVersoIndexInfo{};
}

int TVersoRecordDataSet::GetRecordSize() const {
  if (!FHandle) return 0;
  return FPhysicalFields ? FHandle->GetPhysicalRecordSize() : FHandle->RecordSize();
}

// The single record is reached by moving onto it; the buffer is the
// engine's and is never filled here.
TGetResult TVersoRecordDataSet::GetRecord(TRecordBuffer, TGetMode Mode, bool) {
  if (!FHandle) return grError;
  // From position 0, gmNext gives 1 and grOK, and a second one gives 2 and grEOF. From there
  // gmPrior gives 1 and grOK, then 0 and grBOF.
  switch (Mode) {
    case gmCurrent:
      if (FPosition == 1) return grOK;
      return FPosition > 1 ? grEOF : grBOF;
    case gmNext:
      ++FPosition;
      return FPosition < 2 ? grOK : grEOF;
    case gmPrior:
      --FPosition;
      return FPosition < 1 ? grBOF : grOK;
  }
  return grError;
}

TRecordBuffer TVersoRecordDataSet::GetActiveRecBuf() const {
  // Field reads, BLOB reads and writes all take their buffer from here, so switching the state to
  // dsOldValue is enough to make them see the old record.
  return State() == dsOldValue ? FOldRecordBuffer : FRecordBuffer;
}

bool TVersoRecordDataSet::GetFieldData(int FieldNo, void* Buffer) {
  return ReadField(FieldNo, GetActiveRecBuf(), Buffer, FPhysicalFields);
}

bool TVersoRecordDataSet::GetFieldData(TField* Field, void* Buffer) {
  // A field without a positive number has no column in the record, so it reports no data.
  return Field->FieldNo() > 0 && GetFieldData(Field->FieldNo(), Buffer);
}

void TVersoRecordDataSet::SetFieldData(TField* Field, const void* Buffer) {
  // Returning here also skips the change event, so an ignored write is not announced.
  if (State() != dsEdit && State() != dsInsert && State() != dsSetKey) return;
  if (Field->FieldNo() > 0) {
    // Validation comes before the write, so a value refused by an exception leaves the engine's
    // buffer as it was.
    Field->Validate(Buffer);
    WriteField(Field->FieldNo(), GetActiveRecBuf(), Buffer, FPhysicalFields);
  }
  DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
}

int TVersoRecordDataSet::GetBlobFieldData(int FieldNo, TBytes& Data) {
  return ReadWholeBlob(FieldNo, GetActiveRecBuf(), Data, FPhysicalFields);
}

void TVersoRecordDataSet::CloseBlob(TField* Field) {
  if (FHandle && GetActiveRecBuf()) FreeBlob(Field->FieldNo(), GetActiveRecBuf());
}

void TVersoRecordDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
  // In this state the active buffer is the old record, which must keep the values from before the
  // change.
  if (State == dsOldValue) return;
  TDataSet::SetStateFieldValue(State, Field, Value);
}

// ---- TVersoRecord ------------------------------------------------------------

TVersoRecord::TVersoRecord() : FRecordDataSet(std::make_unique<TVersoRecordDataSet>(nullptr)) {}

// The dataset was created without an owner, so the unique_ptr alone frees it.
TVersoRecord::~TVersoRecord() = default;

void TVersoRecord::Bind(TVersoCursor* Cursor, std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
                        std::uint8_t* OldRecordBuffer, bool UsePhysicalFields) {
  FRecordDataSet->Bind(Cursor, RecordNumber, RecordBuffer, OldRecordBuffer, UsePhysicalFields);
}

// Needed before SetFieldValue: outside an editing state the dataset drops the write silently.
void TVersoRecord::BeginEdit() { FRecordDataSet->Edit(); }

void TVersoRecord::EndEdit() {
  if (FRecordDataSet->State() != dsEdit) return;
  if (FRecordDataSet->Modified())
    FRecordDataSet->Post();
  else
    FRecordDataSet->Cancel();
}

bool TVersoRecord::IsEditing() const { return FRecordDataSet->State() == dsEdit; }

Variant TVersoRecord::GetFieldValue(const std::string& FieldName) const {
  return FRecordDataSet->FieldValues(FieldName);
}

void TVersoRecord::SetFieldValue(const std::string& FieldName, const Variant& Value) {
  FRecordDataSet->SetFieldValues(FieldName, Value);
}

TField* TVersoRecord::FieldByName(const std::string& FieldName) const { return FRecordDataSet->FieldByName(FieldName); }
TField* TVersoRecord::FindField(const std::string& FieldName) const { return FRecordDataSet->FindField(FieldName); }
std::vector<std::string> TVersoRecord::GetFieldNames() const { return FRecordDataSet->GetFieldNames(); }

int TVersoRecord::GetBlobFieldData(int FieldNo, TBytes& Data) { return FRecordDataSet->GetBlobFieldData(FieldNo, Data); }

int TVersoRecord::FieldCount() const { return FRecordDataSet->FieldCount(); }
TFields& TVersoRecord::Fields() const { return FRecordDataSet->Fields(); }
bool TVersoRecord::Modified() const { return FRecordDataSet->Modified(); }
int TVersoRecord::RecNo() const { return FRecordDataSet->RecNo(); }
// The identity and the hash are taken from the current record buffer, even while old values are
// being read.
std::int32_t TVersoRecord::RecordID() const { return FRecordDataSet->RecordID(); }
std::string TVersoRecord::RecordHash() const { return FRecordDataSet->RecordHash(); }
int TVersoRecord::RecordSize() const { return FRecordDataSet->RecordSize(); }
