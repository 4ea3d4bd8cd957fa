// Cached updates: while caching, the dataset's cursor is the engine's
// in-memory copy of the table's records, and the table's own cursor waits
// aside until the changes are applied to it or dropped.
#include <cstdint>
#include <exception>
#include <memory>

#include "datasets/dataset/DataSetTexts.h"
#include "datasets/dataset/VersoDataSet.h"
#include "datasets/dataset/VersoRecord.h"
#include "platform/db/DBError.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/cursor/Cursor.h"

namespace {

TUpdateType UpdateTypeOf(std::uint8_t OperationType) {
  switch (OperationType) {
    case VersoCacheInsert:
      return utInsert;
    case VersoCacheDelete:
      return utDelete;
    default:
      return utUpdate;
  }
}

std::uint8_t ResponseOf(TUpdateAction Action) {
  switch (Action) {
    case uaAbort:
      return VersoCacheAbort;
    case uaRetry:
      return VersoCacheRetry;
    case uaSkip:
    case uaApplied:
      return VersoCacheSkip;
    default:
      return VersoCacheRaise;
  }
}

// The record object handed to the error handler, made once per cursor and
// kept with it.
TVersoRecord& ErrorRecordOf(TVersoCursor& Cursor) {
  if (!Cursor.CacheCallbackRecordObject) Cursor.CacheCallbackRecordObject = std::make_unique<TVersoRecord>();
  return static_cast<TVersoRecord&>(*Cursor.CacheCallbackRecordObject);
}

}  // namespace

// The cache leaves hidden fields out and numbers the rest anew, so the
// dataset's field numbers and record layout would not fit its records.
bool TVersoDataSet::HasHiddenFields() const {
  const std::int32_t count = FHandle->GetPhysicalFieldCount();
  for (std::int32_t number = 1; number <= count; ++number) {
    const TVersoFieldDefinition* definition =
        FHandle->GetPhysicalFieldDefinition(static_cast<std::uint16_t>(number));
    if (definition && definition->Hidden) return true;
  }
  return false;
}

void TVersoDataSet::BeginCachedUpdates() {
  CheckActive();
  if (FCachingUpdates) return;
  CheckBrowseMode();
  if (HasHiddenFields()) DatabaseError(datasettext::SCachedUpdatesUnavailable, this);
  FCachedHandle = FHandle;
  const TScopeFail back(
      [this] {
        FHandle = FCachedHandle;
        FCachedHandle = nullptr;
        FCachingUpdates = false;
      },
      "TVersoDataSet::BeginCachedUpdates");
  FHandle = FCachedHandle->GetCachedUpdatesCursor();
  FCachingUpdates = true;
  FCachedUpdatesModified = false;
  SaveFilterState();
  First();
}

void TVersoDataSet::ApplyCachedUpdates() {
  if (!FCachingUpdates) return;
  CheckBrowseMode();
  // Removes the error hook and ends caching on every path.
  struct TApplyScope {
    TVersoDataSet& DataSet;
    ~TApplyScope() noexcept(false) {
      DataSet.FCachedHandle->OnCacheError = nullptr;
      try {
        DataSet.CancelCachedUpdates();
      } catch (...) {
        // With the apply's own failure already on its way to the caller, this one would only hide it.
        if (std::uncaught_exceptions() == 0) throw;
        DataSet.HandleException();
      }
    }
  } scope{*this};
  if (OnCachedUpdateError)
    FCachedHandle->OnCacheError = [this](std::int32_t RecordNumber, std::uint16_t, const std::uint8_t* RecordBuffer,
                                         const std::uint8_t* OldRecordBuffer, const std::exception& E,
                                         std::uint8_t OperationType, bool, std::uint8_t& Response) {
      // The handler's field writes must land in the buffer the engine
      // stores on a retry.
      Response = AnswerCacheError(RecordNumber, const_cast<std::uint8_t*>(RecordBuffer),
                                  const_cast<std::uint8_t*>(OldRecordBuffer), E, OperationType);
    };
  FHandle->ApplyCachedUpdatesToCursor(*FCachedHandle, false);
}

std::uint8_t TVersoDataSet::AnswerCacheError(std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
                                             std::uint8_t* OldRecordBuffer, const std::exception& E,
                                             std::uint8_t OperationType) {
  // The record object edits the engine's buffer in place; the edit ends
  // with the handler, as the buffer lives only as long as this failure.
  TVersoRecord& record = ErrorRecordOf(*FCachedHandle);
  // The old record's BLOBs are read from copies of its own: the table
  // cursor is in the middle of writing that record. The engine lets the
  // copies go once the handler has answered, so every call, a retry's
  // too, makes them afresh.
  if (FCachedHandle->GetBlobFieldCount() > 0) FCachedHandle->CreateBlobCopies(OldRecordBuffer, false);
  record.Bind(FCachedHandle, RecordNumber, RecordBuffer, OldRecordBuffer, false);
  record.BeginEdit();
  TUpdateAction action = uaFail;
  {
    const TScopeExit endEdit([&record] { record.EndEdit(); }, "TVersoDataSet::AnswerCacheError");
    OnCachedUpdateError(this, record, E, UpdateTypeOf(OperationType), action);
  }
  return ResponseOf(action);
}

void TVersoDataSet::CancelCachedUpdates() {
  if (!FCachingUpdates) return;
  if (State() == dsEdit || State() == dsInsert || State() == dsSetKey) Cancel();
  ClearFilterState();
  EndCaching();
  RestoreFilterState();
  FHandle->Refresh();
  First();
}

void TVersoDataSet::EndCaching() noexcept {
  if (!FCachingUpdates) return;
  FHandle = FCachedHandle;
  FCachedHandle = nullptr;
  FCachingUpdates = false;
  FCachedUpdatesModified = false;
}
