// TVersoDataSet: opening and closing over the cursor, the record-buffer
// layout, reading records into the ring, navigation, bookmarks and counts.
#include "datasets/dataset/VersoDataSet.h"

#include <cstring>

#include "datasets/dataset/DataSetTexts.h"
#include "datasets/engine/EngineComponent.h"
#include "platform/db/DBError.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/EngineManagerBase.h"

namespace {

// Covers the int32 record number at offset 0 and the flag byte at offset 4 that RecNoOf and the
// bookmark flag methods address. ComputeLayout places the bookmark right behind these 8 bytes, so
// a new item must fit in the spare ones or raise this size.
constexpr std::uint16_t RecInfoSize = 8;

// Without an engine object the setting counts as on, so GetRecordCount then reports filtered
// counts and IsSequenced is false under a filter.
bool FilterRecordCountsOn() { return !Engine() || Engine()->FilterRecordCounts(); }

}  // namespace

TVersoDataSet::TVersoDataSet(TComponent* Owner) : TVersoBaseDataSet(Owner) {}

// Closing happens here, while the object is still a TVersoDataSet: from the base destructor the
// virtual calls would no longer reach the CloseCursor and DestroyHandle of this class.
TVersoDataSet::~TVersoDataSet() {
  Destroying();
  Close();
  SetUpdateObject(nullptr);
}

// ---- Opening and closing ---------------------------------------------------

void TVersoDataSet::OpenCursor(bool InfoQuery) {
  // The remembered Locate fields hold TField pointers and field numbers that are good for one
  // opening only.
  FLocateFields = {};
  if (!FHandle) FHandle = CreateHandle();
  if (!FHandle) DatabaseError(datasettext::SCreateHandleError, this);
  TDataSet::OpenCursor(InfoQuery);
}

// Caching ends first because FHandle is the cache's cursor while it lasts. The base class then
// closes with the cursor still present, and only after that is the cursor given up.
void TVersoDataSet::CloseCursor() {
  EndCaching();
  TDataSet::CloseCursor();
  if (FHandle) DestroyHandle();
  FHandle = nullptr;
  FLocateFields = {};
}

void TVersoDataSet::DestroyHandle() {
  // A result set owns its cursor, so the dataset merely lets go of the pointer.
  if (FHandle->ResultSet) {
    FHandle = nullptr;
    return;
  }
  // The local owner frees the cursor even when CloseCursor raises, and FHandle is cleared
  // beforehand so that it never points at a freed cursor. The caller has checked that FHandle is
  // not null.
  const std::unique_ptr<TVersoCursor> cursor(FHandle);
  FHandle = nullptr;
  cursor->CloseCursor(true);
}

// The order matters: the fields must exist and be bound before ComputeLayout, which adds
// CalcFieldsSize, and the layout must stand before AllocOldRecordBuffer allocates FRecBufSize
// bytes. The cursor goes to the beginning last, once range and filters are in place.
void TVersoDataSet::InternalOpen() {
  if (!FHandle) return;
  FRecordSize = FHandle->RecordSize();
  BookmarkSize = FHandle->BookmarkSize();
  FCanModify = !FHandle->ReadOnly;
  // Marks the definitions as stale, so that Update reads them from this cursor instead of keeping
  // those of an earlier opening.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  if (Fields().Count() == 0) CreateFields();
  BindFields(true);
  SetDisplayLabels();
  SetFieldOrigins();
  ComputeLayout(false);
  AllocOldRecordBuffer();
  // The setters of both read sizes touch the cursor only while the dataset is active; values set
  // before opening reach it here.
  FHandle->RecordsToRead = FRemoteReadSize;
  FHandle->ReadAheadRecords = FLocalReadSize;
  AllocKeyBuffers();
  CheckIndexAndMasterRange();
  if (Filtered()) ActivateFilters();
  FHandle->SetToBegin();
}

void TVersoDataSet::InternalClose() {
  FreeOldRecordBuffer();
  FreeKeyBuffers();
  ForgetFilters();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  FIndexInfo = TVersoIndexInfo{};
  FCanModify = false;
}

void TVersoDataSet::InternalInitFieldDefs() { ReadFieldDefs(false); }

// Places each area behind the one before it. With a 100-byte record, 10 bytes of calculated values
// and a 12-byte bookmark, the record information starts at 110, the bookmark at 118, and a buffer
// takes 130 bytes. Buffers allocated under an earlier layout must not be used with the new
// offsets.
void TVersoDataSet::ComputeLayout(bool ReadSizes) {
  // ChangeIndex asks for fresh sizes because the bookmark size depends on the index; InternalOpen
  // has just read them itself.
  if (ReadSizes && FHandle) {
    FRecordSize = FHandle->RecordSize();
    BookmarkSize = FHandle->BookmarkSize();
  }
  FRecInfoOfs = static_cast<std::uint16_t>(FRecordSize + CalcFieldsSize());
  FBookmarkOfs = static_cast<std::uint16_t>(FRecInfoOfs + RecInfoSize);
  FRecBufSize = static_cast<std::uint16_t>(FBookmarkOfs + BookmarkSize);
}

void TVersoDataSet::AllocOldRecordBuffer() {
  FreeOldRecordBuffer();
  FOldRecordBuffer = AllocRecordBuffer();
}

void TVersoDataSet::FreeOldRecordBuffer() {
  // FreeRecordBuffer sets the pointer to null through its reference parameter, so freeing twice
  // does nothing the second time.
  if (FOldRecordBuffer) FreeRecordBuffer(FOldRecordBuffer);
}

// A range belongs to the index it was built on: it goes before the switch.
void TVersoDataSet::ChangeIndex(const std::string& IndexName, bool KeepPosition) {
  if (FHandle && !FKeyBuffers.empty()) ResetKeyRange();
  // Puts the cursor on the active record while the ring's bookmarks still fit the index, so that
  // the Resync at the end starts from that record.
  if (KeepPosition && FHandle && Active() && !IsEmpty()) UpdateCursorPos();
  if (FHandle) FHandle->SetIndexName(IndexName);
  // Cleared only after SetIndexName succeeded: when an unknown name raises, the key fields still
  // describe the index that stays active.
  FIndexInfo = TVersoIndexInfo{};
  if (Active()) {
    // If laying out the ring again fails, buffers and offsets may no longer agree, so the dataset
    // is closed rather than left open on them.
    const TScopeFail close(
        [this] {
          SetState(dsInactive);
          CloseCursor();
        },
        "TVersoDataSet::ChangeIndex");
    // The new layout is handed over as a callback because the existing buffers were allocated for
    // the old sizes; ReallocateBuffers runs it as part of the exchange.
    ReallocateBuffers([this] { ComputeLayout(true); });
  }
  GetIndexInfo();
  if (Active() && State() == dsBrowse) Resync(0);
}

void TVersoDataSet::SetDisplayLabels() {
  if (!FHandle || !FAutoDisplayLabels) return;
  for (int i = 0; i < Fields().Count(); ++i) {
    TField* field = Fields()[i];
    // Lets through fkData and the kinds ordered after fkLookup; those without a positive field
    // number drop out below, as they have no engine definition.
    if (field->FieldKind() != fkData && field->FieldKind() <= fkLookup) continue;
    const TVersoFieldDefinition* definition =
        field->FieldNo() > 0 ? FHandle->GetFieldDefinition(static_cast<std::uint16_t>(field->FieldNo())) : nullptr;
    if (definition && !definition->Description.empty()) field->SetDisplayLabel(definition->Description);
  }
}

void TVersoDataSet::SetFieldOrigins() {
  if (!FHandle) return;
  for (int i = 0; i < Fields().Count(); ++i) {
    TField* field = Fields()[i];
    if (field->FieldKind() != fkData && field->FieldKind() <= fkLookup) continue;
    const TVersoFieldDefinition* definition =
        field->FieldNo() > 0 ? FHandle->GetFieldDefinition(static_cast<std::uint16_t>(field->FieldNo())) : nullptr;
    if (definition) field->Origin = definition->FieldOrigin;
  }
}

void TVersoDataSet::SetAutoDisplayLabels(bool Value) {
  if (Value == FAutoDisplayLabels) return;
  FAutoDisplayLabels = Value;
  // Switching the option on labels the fields of an open dataset at once. Switching it off keeps
  // the labels already set, since SetDisplayLabels then returns immediately.
  SetDisplayLabels();
}

// ---- Record buffers ----------------------------------------------------------

TRecordBuffer TVersoDataSet::AllocRecordBuffer() { return new std::uint8_t[FRecBufSize](); }

void TVersoDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

void TVersoDataSet::ClearCalcFields(TRecordBuffer Buffer) {
  // Zeroing also clears the has-value byte in front of each calculated value, which makes these
  // fields null.
  std::memset(Buffer + FRecordSize, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

void TVersoDataSet::InitRecord(TRecordBuffer Buffer) {
  TDataSet::InitRecord(Buffer);
  RecNoOf(Buffer) = 0;
}

void TVersoDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  if (FHandle) FHandle->InitRecord(Buffer);
}

std::int32_t& TVersoDataSet::RecNoOf(TRecordBuffer Buffer) const {
  return *reinterpret_cast<std::int32_t*>(Buffer + FRecInfoOfs);
}

TBookmarkFlag TVersoDataSet::GetBookmarkFlag(TRecordBuffer Buffer) const {
  return static_cast<TBookmarkFlag>(Buffer[FRecInfoOfs + 4]);
}

void TVersoDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Flag) {
  Buffer[FRecInfoOfs + 4] = static_cast<std::uint8_t>(Flag);
}

void TVersoDataSet::GetBookmarkData(TRecordBuffer Buffer, TBookmark& Data) const {
  Data.assign(Buffer + FBookmarkOfs, Buffer + FBookmarkOfs + BookmarkSize);
}

void TVersoDataSet::SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Data) {
  // A bookmark shorter than BookmarkSize is ignored and the buffer keeps its old one; of a longer
  // one only the first BookmarkSize bytes are taken.
  if (static_cast<int>(Data.size()) >= BookmarkSize) std::memcpy(Buffer + FBookmarkOfs, Data.data(), BookmarkSize);
}

// ---- Reading records -----------------------------------------------------------

std::uint16_t TVersoDataSet::ReadRecord(TRecordBuffer Buffer, TGetMode Mode, std::exception_ptr& Raised,
                                        bool LockIt) {
  try {
    switch (Mode) {
      case gmCurrent: return FHandle->GetCurrentRecord(Buffer, LockIt);
      case gmNext: return FHandle->GetNextRecord(Buffer);
      case gmPrior: return FHandle->GetPriorRecord(Buffer);
    }
  } catch (const Exception& e) {
    // Handed back with its code: RaiseReadFailure raises it again.
    Raised = std::current_exception();
    return TVersoEngineManagerBase::ConvertExceptionToCode(e);
  }
  return 0;
}

// A raised failure passes on as it was raised; a returned code becomes the
// engine error for it.
void TVersoDataSet::RaiseReadFailure(std::uint16_t Code, const std::exception_ptr& Raised) const {
  if (Raised) std::rethrow_exception(Raised);
  FHandle->CheckError(Code);
}

// Codes and converted exceptions arrive here alike. The two ends of navigation are ordinary
// results even when DoCheck is set; other failures raise only with DoCheck and otherwise give
// grError.
TGetResult TVersoDataSet::GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) {
  if (!FHandle) return grError;
  std::exception_ptr raised;
  const std::uint16_t code = ReadRecord(Buffer, Mode, raised);
  switch (code) {
    case 0:
      SetBookmarkFlag(Buffer, bfCurrent);
      // Set before GetCalcFields, because a calculation handler may ask for the record number,
      // which GetRecNo takes from the buffer.
      RecNoOf(Buffer) = FHandle->RecordNumber();
      GetCalcFields(Buffer);
      FHandle->GetBookmark(Buffer + FBookmarkOfs);
      return grOK;
    case VERSO_BOF: RecNoOf(Buffer) = FHandle->RecordNumber(); return grBOF;
    case VERSO_EOF: RecNoOf(Buffer) = FHandle->RecordNumber(); return grEOF;
    default:
      if (code == VERSO_NOCURRREC) RecNoOf(Buffer) = FHandle->RecordNumber();
      if (DoCheck) RaiseReadFailure(code, raised);
      return grError;
  }
}

bool TVersoDataSet::GetCurrentRecord(TRecordBuffer Buffer) {
  // A record being inserted has no bfCurrent flag, so there is nothing in the table to read again.
  if (!FHandle || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  // Filling the ring can leave the cursor on another record than the active one.
  UpdateCursorPos();
  std::exception_ptr raised;
  return ReadRecord(Buffer, gmCurrent, raised) == 0;
}

template <typename Fill>
int TVersoDataSet::WithWidenedRead(Fill FillRing) {
  if (!FHandle) return FillRing();
  const std::int32_t saved = FHandle->RecordsToRead;
  // Lets one read fetch a whole ring: with 20 buffers and a read size of 1 it becomes 20, while a
  // size of 50 stays 50. The scope guard restores the old size even when filling raises.
  FHandle->RecordsToRead = std::max<std::int32_t>(BufferCount(), saved);
  const TScopeExit narrow([this, saved] { FHandle->RecordsToRead = saved; },
                          "TVersoDataSet::WithWidenedRead");
  return FillRing();
}

int TVersoDataSet::GetNextRecords() {
  return WithWidenedRead([this] { return TDataSet::GetNextRecords(); });
}

int TVersoDataSet::GetPriorRecords() {
  return WithWidenedRead([this] { return TDataSet::GetPriorRecords(); });
}

// ---- Navigation ---------------------------------------------------------------

void TVersoDataSet::InternalFirst() {
  if (FHandle) FHandle->SetToBegin();
}

void TVersoDataSet::InternalLast() {
  if (FHandle) FHandle->SetToEnd();
}

int TVersoDataSet::GetRecNo() const {
  CheckActive();
  // While calculated fields are computed, the record in question is in the calculation buffer, not
  // in the active one.
  const TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer ? RecNoOf(buffer) : 0;
}

void TVersoDataSet::SetRecNo(int Value) {
  CheckBrowseMode();
  if (!FHandle || Value == RecNo()) return;
  DoBeforeScroll();
  FHandle->SetToRecordNumber(Value);
  Resync(rmCenter);
  DoAfterScroll();
}

int TVersoDataSet::GetRecordCount() const {
  CheckActive();
  if (!FHandle) return 0;
  // With 1000 records of which 40 pass the filter, the count is 40 when FilterRecordCounts is on
  // and 1000 when it is off. A result set with a source table is treated like a filtered one.
  const bool unfilteredCount =
      FHandle->FiltersInEffect() || (FHandle->ResultSet && FHandle->SourceTable);
  if (!FilterRecordCountsOn() && unfilteredCount) return FHandle->TotalRecordCount();
  return FHandle->RecordCount();
}

int TVersoDataSet::GetFilterRecordCount() const { return FHandle ? FHandle->RecordCount() : 0; }

bool TVersoDataSet::IsSequenced() const {
  if (!FHandle) return false;
  if (!FilterRecordCountsOn()) return true;
  return !FHandle->FiltersInEffect() && !(FHandle->ResultSet && FHandle->SourceTable);
}

void TVersoDataSet::InternalGotoBookmark(const TBookmark& Bookmark) {
  if (FHandle) FHandle->SetToBookmark(Bookmark.data(), false, false);
}

void TVersoDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  if (FHandle) FHandle->SetToBookmark(Buffer + FBookmarkOfs, false, false);
}

int TVersoDataSet::CompareBookmarks(const TBookmark& A, const TBookmark& B) {
  // An empty bookmark sorts after any other, and two empty ones are equal; the cursor only ever
  // sees bookmarks with data.
  if (A.empty() && B.empty()) return 0;
  if (B.empty()) return -1;
  if (A.empty()) return 1;
  return FHandle ? FHandle->CompareBookmarks(A.data(), B.data()) : 0;
}

bool TVersoDataSet::BookmarkValid(const TBookmark& Bookmark) {
  if (!FHandle || static_cast<int>(Bookmark.size()) < BookmarkSize || Bookmark.empty()) return false;
  // The test really moves the cursor, so the framework is told first that its position no longer
  // matches the active record.
  CursorPosChanged();
  return FHandle->SetToBookmark(Bookmark.data(), false, false);
}

void TVersoDataSet::InternalRefresh() {
  if (FCachingUpdates) {
    // Refreshing while caching shows the table anew and drops the changes.
    FCachedUpdatesModified = false;
    // FHandle is the cache's cursor here, so the table's own cursor is refreshed and the cache
    // filled again afterwards.
    FCachedHandle->Refresh();
    FCachedHandle->PopulateCachedUpdates();
    return;
  }
  if (FHandle) FHandle->Refresh();
}

void TVersoDataSet::SetBlockReadSize(int Value) {
  TDataSet::SetBlockReadSize(Value);
  SetRemoteReadSize(Value);
}

// ---- Engine properties ----------------------------------------------------------

std::int32_t TVersoDataSet::RecordID() const {
  CheckActive();
  return RecordIDOf(State() == dsCalcFields ? CalcBuffer() : ActiveBuffer());
}

void TVersoDataSet::SetRecordID(std::int32_t Value) {
  CheckActive();
  const TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  // Changes the record image in the buffer only; nothing is written to the table here.
  if (buffer) TVersoCursor::PutRecordID(buffer, Value);
}

std::string TVersoDataSet::RecordHash() const {
  CheckActive();
  return RecordHashOf(State() == dsCalcFields ? CalcBuffer() : ActiveBuffer());
}

TFilterOptimizeLevel TVersoDataSet::FilterOptimizeLevel() const {
  CheckActive();
  if (!FHandle) return foNone;
  switch (FHandle->GetFilterOptimizeLevel()) {
    case olFull: return foFull;
    case olPartial: return foPartial;
    default: return foNone;
  }
}

void TVersoDataSet::SetRemoteReadSize(int Value) {
  // Sizes of zero or less are ignored and the previous one stays in force.
  if (Value == FRemoteReadSize || Value <= 0) return;
  FRemoteReadSize = Value;
  if (Active() && FHandle) FHandle->RecordsToRead = Value;
}

void TVersoDataSet::SetLocalReadSize(int Value) {
  if (Value == FLocalReadSize || Value <= 0) return;
  FLocalReadSize = Value;
  if (Active() && FHandle) FHandle->ReadAheadRecords = Value;
}

void TVersoDataSet::WriteBuffers() {
  CheckActive();
  if (!FHandle) return;
  if (FHandle->Exclusive && !FHandle->InTransaction()) FHandle->FlushBuffers(true, false, false, false, false);
}

void TVersoDataSet::FlushBuffers() {
  CheckActive();
  if (!FHandle) return;
  WriteBuffers();
  FHandle->FlushOSBuffers();
}

std::vector<int> TVersoDataSet::FlushBuffersDeferred() {
  CheckActive();
  if (!FHandle) return {};
  // The buffers must reach the system before the handles are handed out, or the caller's later
  // flush would miss them.
  WriteBuffers();
  return FHandle->OpenForOSFlush();
}

