// TVersoBlobStream: opening, reading, writing, positioning and releasing
// an engine BLOB through the dataset's cursor.
#include "datasets/dataset/VersoBlobStream.h"

#include <algorithm>
#include <limits>

#include "platform/rtl/DiagnosticLog.h"
#include "datasets/dataset/DataSetTexts.h"
#include "datasets/dataset/VersoDataSet.h"
#include "datasets/dataset/VersoRecord.h"
#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Passes stream calls on to the dataset's BLOB methods, for the field and record buffer captured
// at construction. The stream itself keeps only a 32-bit position and a few flags; the data stays
// with the cursor. The constructor either opens the BLOB or shares one already open, and the
// destructor asks ReleasesItsBuffer again to decide whether to free it. Writes only set FModified;
// the field is marked modified and the change event sent when the stream is destroyed, so the
// record buffer must outlive it.
constexpr std::int64_t MaxBlobPosition = std::numeric_limits<std::int32_t>::max();

bool EditingState(TDataSetState State) { return State == dsEdit || State == dsInsert || State == dsSetKey; }

// Limits before narrowing: 3,000,000,000 becomes 2,147,483,647 and a negative count becomes 0,
// where a bare cast could change the sign.
std::int32_t ClampCount(std::int64_t Count) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(Count, 0, MaxBlobPosition));
}

}  // namespace

std::unique_ptr<TStream> NewVersoBlobStream(TField* Field, TBlobStreamMode Mode) {
  auto* blobField = dynamic_cast<TBlobField*>(Field);
  if (!blobField) DatabaseErrorFmt(dbtext::SNotABlobField, Field->DisplayName(), Field->DataSet());
  return std::make_unique<TVersoBlobStream>(blobField, Mode);
}

// Defined here for all three classes: the stream's header and the
// cursor's do not mix.
std::unique_ptr<TStream> TVersoDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  return NewVersoBlobStream(Field, Mode);
}

std::unique_ptr<TStream> TVersoRecordDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  return NewVersoBlobStream(Field, Mode);
}

std::unique_ptr<TStream> TVersoRecord::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  return RecordDataSet().CreateBlobStream(Field, Mode);
}

TVersoBlobStream::TVersoBlobStream(TBlobField* Field, TBlobStreamMode Mode)
    : FField(Field), FDataSet(dynamic_cast<TVersoBaseDataSet*>(Field->DataSet())) {
  if (!FDataSet) throw Exception("Invalid class typecast");
  FFieldNo = static_cast<std::uint16_t>(Field->FieldNo());
  FBuffer = FDataSet->ActiveRecBuf();
  if (!FBuffer) return;
  // The field is marked modified, yet the record holds no valid handle to share. This is tested
  // before Open, which can put a handle there.
  FNeedHandle = FDataSet->CursorHandle() && FField->Modified() && !FDataSet->HoldsBlobHandle(FFieldNo, FBuffer);
  if (ReleasesItsBuffer()) Open(Mode);
  FOpened = true;
  // Open may have changed Mode to bmRead, in which case the BLOB is left alone. Otherwise the
  // position is still 0, so this empties it.
  if (Mode == bmWrite) Truncate();
}

void TVersoBlobStream::Open(TBlobStreamMode& Mode) {
  if (Mode != bmRead) {
    if (FField->ReadOnly()) DatabaseErrorFmt(dbtext::SFieldReadOnly, FField->DisplayName());
    if (!EditingState(FDataSet->State())) {
      if (!FDataSet->WriteStreamsFallBackToRead()) DatabaseError(dbtext::SNotEditing, FDataSet);
      // Mode is a reference, so the constructor sees the fallback too and skips its truncation.
      Mode = bmRead;
    }
  }
  FDataSet->OpenBlob(FFieldNo, FBuffer, Mode != bmRead);
}

// The stream opened (and so releases) the BLOB buffer itself, rather than
// sharing the one an earlier stream of the same edit left in the record.
bool TVersoBlobStream::ReleasesItsBuffer() const {
  const TDataSetState state = FDataSet->State();
  // FNeedHandle keeps the answer true for a stream that had to open its own handle on a field
  // already modified.
  return state == dsFilter || state == dsOldValue || !FField->Modified() || FNeedHandle;
}

TVersoBlobStream::~TVersoBlobStream() {
  if (!FOpened) return;
  try {
    // Must come before the release test: once the field is modified, a first writing stream no
    // longer frees its buffer, which stays in the record for later streams and the post. A stream
    // that wrote nothing to an unmodified field does free it.
    if (FModified) FField->SetModified(true);
    if (ReleasesItsBuffer() && FDataSet->CursorHandle()) FDataSet->FreeBlob(FFieldNo, FBuffer);
    if (FModified) FDataSet->DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(FField));
  } catch (...) {
    try {
      FDataSet->HandleException();
    } catch (...) {
      // A destructor must not throw: a handler that fails as well is logged.
      LogCaught(TLogLevel::Error, "TVersoBlobStream::~TVersoBlobStream", "BLOB-Strom nicht sauber geschlossen");
    }
  }
}

std::int32_t TVersoBlobStream::BlobSize() const { return FOpened ? FDataSet->BlobSize(FFieldNo, FBuffer) : 0; }

std::int64_t TVersoBlobStream::Read(void* Buffer, std::int64_t Count) {
  if (!FOpened || Count <= 0) return 0;
  // Shortened so the position cannot pass the limit: at 2,147,483,640 a request for 100 bytes asks
  // for 7.
  const std::int32_t wanted = std::min(ClampCount(Count), static_cast<std::int32_t>(MaxBlobPosition - FPosition));
  const std::int32_t read = FDataSet->ReadBlob(FFieldNo, FBuffer, FPosition, Buffer, wanted);
  FPosition += read;
  return read;
}

std::int64_t TVersoBlobStream::Write(const void* Buffer, std::int64_t Count) {
  if (!FOpened || Count <= 0) return 0;
  // Refuses the whole write instead of shortening it as Read does; the subtraction avoids the
  // overflow that adding Count to the position could cause.
  if (Count > MaxBlobPosition - FPosition) throw EWriteError(datasettext::SInvalidBlobPosition);
  const std::int32_t count = ClampCount(Count);
  FDataSet->WriteBlob(FFieldNo, FBuffer, FPosition, Buffer, count);
  FPosition += count;
  FModified = true;
  return count;
}

std::int64_t TVersoBlobStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t base = 0;
  if (Origin == soCurrent) base = FPosition;
  if (Origin == soEnd) base = BlobSize();
  // Added in 64 bits and checked before it is stored; offset -10 from the end of a 100-byte BLOB
  // gives 90.
  const std::int64_t position = base + Offset;
  if (position < 0 || position > MaxBlobPosition) throw EStreamError(datasettext::SInvalidBlobPosition);
  FPosition = static_cast<std::int32_t>(position);
  return FPosition;
}

void TVersoBlobStream::SetSize(std::int64_t NewSize) {
  // Setting the current size returns here, so the field is not marked as changed.
  if (!FOpened || NewSize == BlobSize()) return;
  if (NewSize < 0 || NewSize > MaxBlobPosition) throw EStreamError(datasettext::SInvalidBlobPosition);
  const auto size = static_cast<std::int32_t>(NewSize);
  // Growing is a write of zero bytes at the new end: from 10 to 25 it passes offset 25 and count
  // 0. FPosition is not moved either way, so after shrinking it may lie beyond the end.
  if (size > BlobSize())
    FDataSet->WriteBlob(FFieldNo, FBuffer, size, nullptr, 0);
  else
    FDataSet->TruncateBlob(FFieldNo, FBuffer, size);
  FModified = true;
}

void TVersoBlobStream::Truncate() {
  if (!FOpened) return;
  FDataSet->TruncateBlob(FFieldNo, FBuffer, FPosition);
  FModified = true;
}
