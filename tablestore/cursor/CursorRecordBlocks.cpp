// Record blocks: runs of consecutive records in the cursor's current order
// read, refreshed, added, updated or deleted in one call.
//
// A block is two parallel caller arrays: NumRecords record buffers of
// RecordSize bytes and as many bookmarks of BookmarkSize bytes. In a
// returned entry the record's status byte says what happened to it:
//   0  read or written; its bookmark is stored beside it
//   1  deleted by this call, or its bookmark was not found (8708 in the
//      record-number word)
//   2  failed: the engine error code stands in the record-number word
// Reads keep the entries in forward order also when they read backward.
//
// The packed parameter record of an add or update holds, per field of the
// cursor in order, the not-null byte and DataSize value bytes. A BLOB
// cannot be inlined, so its field carries the not-null byte, then the
// length of the value and where its bytes start, counted from the start of
// the parameter buffer (4 bytes each): an address would not fit into 4
// bytes, an offset does, and it can be checked against the buffer's size.
#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/BTree.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"

namespace {

constexpr std::uint8_t BlobDataType = 3;
constexpr std::int32_t PackedBlobSize = 9;
constexpr std::uint8_t EntryDone = 0;
constexpr std::uint8_t EntryGone = 1;
constexpr std::uint8_t EntryFailed = 2;

void MarkEntry(std::uint8_t* Record, std::uint8_t Status, std::int32_t Code) {
  TVersoCursor::PutRecordStatus(Record, Status);
  TVersoCursor::PutRecordNo(Record, Code);
}

void MarkFailed(std::uint8_t* Record, const std::exception& E) {
  MarkEntry(Record, EntryFailed, TVersoEngineManagerBase::ConvertExceptionToCode(E));
}

}  // namespace

// --- Reading -----------------------------------------------------------------------------------

template <typename TStep>
std::uint16_t TCursorRecords::WithReadAccess(TStep Step) {
  BeginReadAccess();
  const TScopeExit endRead([this] { EndReadAccess(); }, "TVersoCursor::WithReadAccess");
  return Step();
}

// Onto the next (previous) visible record: from before the first (after
// the last) record onto the first (last), else one record on. False at the
// end, with EOF (BOF) set.
bool TCursorRecords::StepBlockRecord(bool Forward) {
  const bool outside = Forward ? FIsBOF : FIsEOF;
  const bool moved = outside ? SetToEdge(!Forward) : MovePosition(Forward ? 1 : -1);
  if (!moved) return false;
  if (VerifyInDirection(Forward)) {
    FIsBOF = false;
    FIsEOF = false;
    return true;
  }
  if (!IsPhysicalNavigation() && FIndexTree && FIndexTree->CurrentPage())
    TakeTreePosition();
  FIsEOF = Forward;
  FIsBOF = !Forward;
  return false;
}

// Backward reads fill the arrays from their last entry on; a short read is
// moved to the start, and the entries behind it are cleared.
std::uint16_t TCursorRecords::ReadBlock(bool Forward, std::int32_t& NumRecords,
                                        std::uint8_t* RecordsBuffer,
                                        std::uint8_t* BookmarksBuffer) {
  const auto recordSize = static_cast<std::size_t>(FRecordSize);
  const auto bookmarkSize = static_cast<std::size_t>(BookmarkSize());
  const auto wanted = static_cast<std::size_t>(std::max(NumRecords, 0));
  std::size_t read = 0;
  std::uint16_t result = 0;
  while (read < wanted) {
    const std::size_t entry = Forward ? read : wanted - 1 - read;
    std::uint8_t* record = RecordsBuffer + entry * recordSize;
    std::uint8_t* bookmark = BookmarksBuffer ? BookmarksBuffer + entry * bookmarkSize : nullptr;
    if (!StepBlockRecord(Forward)) {
      std::memset(record, 0, recordSize);
      if (bookmark) ClearBookmark(bookmark);
      result = Forward ? VERSO_EOF : VERSO_BOF;
      break;
    }
    std::memcpy(record, FCurrentRecord->Data(), recordSize);
    PutRecordNo(record, FCurRecordNumber);
    if (bookmark) GetBookmark(bookmark);
    ++read;
  }
  if (!Forward && read < wanted) {
    const std::size_t first = wanted - read;
    std::memmove(RecordsBuffer, RecordsBuffer + first * recordSize, read * recordSize);
    std::memset(RecordsBuffer + read * recordSize, 0, first * recordSize);
    if (BookmarksBuffer) {
      std::memmove(BookmarksBuffer, BookmarksBuffer + first * bookmarkSize, read * bookmarkSize);
      std::memset(BookmarksBuffer + read * bookmarkSize, 0, first * bookmarkSize);
    }
  }
  NumRecords = static_cast<std::int32_t>(read);
  return result;
}

std::uint16_t TCursorRecords::ReadFirstRecordBlock(std::int32_t& NumRecords,
                                                   std::uint8_t* RecordsBuffer,
                                                   std::uint8_t* BookmarksBuffer) {
  return WithReadAccess([&] {
    SetToBegin();
    return ReadBlock(true, NumRecords, RecordsBuffer, BookmarksBuffer);
  });
}

std::uint16_t TCursorRecords::ReadNextRecordBlock(std::int32_t& NumRecords,
                                                  std::uint8_t* RecordsBuffer,
                                                  std::uint8_t* BookmarksBuffer) {
  return WithReadAccess([&] { return ReadBlock(true, NumRecords, RecordsBuffer, BookmarksBuffer); });
}

std::uint16_t TCursorRecords::ReadPriorRecordBlock(std::int32_t& NumRecords,
                                                   std::uint8_t* RecordsBuffer,
                                                   std::uint8_t* BookmarksBuffer) {
  return WithReadAccess(
      [&] { return ReadBlock(false, NumRecords, RecordsBuffer, BookmarksBuffer); });
}

std::uint16_t TCursorRecords::ReadLastRecordBlock(std::int32_t& NumRecords,
                                                  std::uint8_t* RecordsBuffer,
                                                  std::uint8_t* BookmarksBuffer) {
  return WithReadAccess([&] {
    SetToEnd();
    return ReadBlock(false, NumRecords, RecordsBuffer, BookmarksBuffer);
  });
}

// The first record returned is logical record ReadOffset.
std::uint16_t TCursorRecords::ReadAbsoluteRecordBlock(std::int32_t ReadOffset,
                                                      std::int32_t& NumRecords,
                                                      std::uint8_t* RecordsBuffer,
                                                      std::uint8_t* BookmarksBuffer) {
  return WithReadAccess([&] {
    SetToRecordNumber(ReadOffset - 1);
    return ReadBlock(true, NumRecords, RecordsBuffer, BookmarksBuffer);
  });
}

// The first record returned lies ReadOffset records after the bookmark's.
std::uint16_t TCursorRecords::ReadBookmarkRecordBlock(std::int32_t ReadOffset,
                                                      const std::uint8_t* BookmarkBuffer,
                                                      bool ResetPosition, std::int32_t& NumRecords,
                                                      std::uint8_t* RecordsBuffer,
                                                      std::uint8_t* BookmarksBuffer) {
  return WithReadAccess([&]() -> std::uint16_t {
    if (!PositionOnBookmark(BookmarkBuffer, false)) {
      NumRecords = 0;
      return VERSO_EOF;
    }
    MovePosition(ReadOffset - 1);
    FIsEOF = false;
    const std::uint16_t result = ReadBlock(true, NumRecords, RecordsBuffer, BookmarksBuffer);
    if (ResetPosition) PositionOnBookmark(BookmarkBuffer, true);
    return result;
  });
}

// --- Refreshing --------------------------------------------------------------------------------

void TCursorRecords::RefreshRecordBlock(std::int32_t NumRecords, std::uint8_t* RecordsBuffer,
                                        std::uint8_t* BookmarksBuffer) {
  const TVersoSessionManager* session = SessionManager();
  if (!(session && session->StrictChangeDetection())) Refresh();
  const auto recordSize = static_cast<std::size_t>(FRecordSize);
  const auto bookmarkSize = static_cast<std::size_t>(BookmarkSize());
  WithReadAccess([&] {
    for (std::int32_t entry = 0; entry < NumRecords; ++entry) {
      std::uint8_t* record = RecordsBuffer + static_cast<std::size_t>(entry) * recordSize;
      std::uint8_t* bookmark = BookmarksBuffer + static_cast<std::size_t>(entry) * bookmarkSize;
      try {
        if (!PositionOnBookmark(bookmark, false)) {
          std::memset(record, 0, recordSize);
          MarkEntry(record, EntryGone, VERSO_KEYORRECDELETED);
          continue;
        }
        std::memcpy(record, FCurrentRecord->Data(), recordSize);
        MarkEntry(record, EntryDone, FCurRecordNumber);
        GetBookmark(bookmark);
      } catch (const std::exception& E) {
        // Reported in the record's entry; the block goes on with the next one.
        MarkFailed(record, E);
      }
    }
    return std::uint16_t{0};
  });
}

// --- Writing -----------------------------------------------------------------------------------

void TCursorRecords::FillFromParams(const std::uint8_t* ParamRecordBuffer,
                                    std::size_t ParamBufferSize, std::uint8_t* RecordBuffer) {
  std::size_t fixedSize = 0;
  for (std::int32_t position = 1; position <= FieldCount(); ++position) {
    const TVersoFieldDefinition& field = *FieldDefinition(position);
    fixedSize += field.DataType == BlobDataType ? PackedBlobSize : 1u + field.DataSize;
  }
  // A buffer of a stated size that cannot even hold the fields' part would
  // be read beyond its end.
  if (ParamBufferSize != 0 && ParamBufferSize < fixedSize) RaiseError(VERSO_INVALIDBLOBLEN);
  const std::size_t limit = std::max(ParamBufferSize, fixedSize);
  const std::uint8_t* value = ParamRecordBuffer;
  for (std::int32_t position = 1; position <= FieldCount(); ++position) {
    const TVersoFieldDefinition& field = *FieldDefinition(position);
    const auto fieldNum = static_cast<std::uint16_t>(AlteringStructure ? field.FieldNum : position);
    if (field.DataType == BlobDataType) {
      PutParamBlob(fieldNum, value, ParamRecordBuffer, limit, RecordBuffer);
      value += PackedBlobSize;
      continue;
    }
    PutField(fieldNum, RecordBuffer, value[0] != 0 ? value + 1 : nullptr);
    value += 1 + field.DataSize;
  }
}

// The field's value becomes the bytes the packed entry points at (10029
// when they do not lie inside the parameter buffer); the engine's buffer
// is written and freed with the record.
void TCursorRecords::PutParamBlob(std::uint16_t FieldNum, const std::uint8_t* Packed,
                                  const std::uint8_t* ParamRecordBuffer, std::size_t Limit,
                                  std::uint8_t* RecordBuffer) {
  const std::int32_t length = GetInt32LE(Packed + 1);
  const auto offset = static_cast<std::uint32_t>(GetInt32LE(Packed + 5));
  const bool hasValue = Packed[0] != 0 && length != 0;
  if (hasValue && (length < 0 || offset > Limit ||
                   static_cast<std::size_t>(length) > Limit - offset))
    RaiseError(VERSO_INVALIDBLOBLEN);
  OpenBlob(FieldNum, RecordBuffer, BlobOpenReadWrite, true);
  TruncateBlob(FieldNum, RecordBuffer, false, 0);
  if (hasValue) PutBlob(FieldNum, RecordBuffer, false, length, ParamRecordBuffer + offset, 0);
}

namespace {

// The record as it now stands in the table (record ID, hash and assigned
// values included) and its bookmark, built from the record rather than
// from the position, which a range or filter may have moved elsewhere.
void TakeWrittenRecord(TVersoCursor& Cursor, std::uint8_t* RecordBuffer,
                       std::uint8_t* BookmarkBuffer) {
  const std::int32_t number = TVersoCursor::GetRecordNo(RecordBuffer);
  Cursor.ReadRecordInto(number, RecordBuffer);
  MarkEntry(RecordBuffer, EntryDone, number);
  if (Cursor.IsPhysicalNavigation())
    PutInt32LE(BookmarkBuffer, number);
  else
    Cursor.GetKeyValues(RecordBuffer, BookmarkBuffer);
}

void CancelQuietly(TVersoCursor& Cursor, std::uint8_t* RecordBuffer) {
  try {
    Cursor.CancelAllBlobs(RecordBuffer);
  } catch (const std::exception&) {
    // The write's own failure is reported in the entry; closing the cursor frees the BLOB buffers.
    LogCaught(TLogLevel::Warning, "TVersoCursor::CancelQuietly", "BLOB-Aenderungen nicht verworfen");
  }
  try {
    Cursor.CancelRecord();
  } catch (const std::exception&) {
    // The write's own failure is the one reported in the entry. What can fail
    // here is giving the edit's record lock back: the table manager keeps it
    // booked as held and the cursor's close tries again, but another user
    // may wait on it meanwhile, so the log says so.
    LogCaught(TLogLevel::Error, "TVersoCursor::CancelQuietly",
              "Satzsperre beim Abbrechen nicht freigegeben");
  }
}

}  // namespace

void TCursorRecords::AddRecordBlock(std::int32_t& RecordsAdded,
                                    const std::uint8_t* ParamRecordBuffer,
                                    std::uint8_t* RecordBuffer, std::uint8_t* BookmarkBuffer,
                                    std::size_t ParamBufferSize) {
  RecordsAdded = 0;
  try {
    std::memset(RecordBuffer, 0, FRecordSize);
    FillFromParams(ParamRecordBuffer, ParamBufferSize, RecordBuffer);
    AppendRecord(RecordBuffer, true, true, false, false, false);
  } catch (const std::exception& E) {
    // Reported in the entry, like every record of a block.
    CancelQuietly(Self(), RecordBuffer);
    MarkFailed(RecordBuffer, E);
    return;
  }
  TakeWrittenRecord(Self(), RecordBuffer, BookmarkBuffer);
  RecordsAdded = 1;
}

// The record is read afresh under its lock, takes the parameters' values
// and is written back.
void TCursorRecords::UpdateRecordBlock(std::int32_t& RecordsUpdated,
                                       const std::uint8_t* ParamRecordBuffer,
                                       std::uint8_t* RecordBuffer, std::uint8_t* BookmarkBuffer,
                                       std::size_t ParamBufferSize) {
  RecordsUpdated = 0;
  try {
    if (!SetToBookmark(BookmarkBuffer, false)) {
      MarkEntry(RecordBuffer, EntryGone, VERSO_KEYORRECDELETED);
      return;
    }
    const std::uint16_t code = GetCurrentRecord(RecordBuffer, true);
    if (code != 0) RaiseError(code);
    FillFromParams(ParamRecordBuffer, ParamBufferSize, RecordBuffer);
    ModifyRecord(RecordBuffer, true, true, false);
  } catch (const std::exception& E) {
    // Reported in the entry, like every record of a block.
    CancelQuietly(Self(), RecordBuffer);
    MarkFailed(RecordBuffer, E);
    return;
  }
  TakeWrittenRecord(Self(), RecordBuffer, BookmarkBuffer);
  RecordsUpdated = 1;
}

// After each delete the cursor steps back one record, so that the next
// record read is the one after the deleted one.
void TCursorRecords::DeleteRecordBlock(std::int32_t NumRecords, std::int32_t& RecordsDeleted,
                                       std::uint8_t* RecordsBuffer, std::uint8_t* BookmarksBuffer) {
  RecordsDeleted = 0;
  const auto recordSize = static_cast<std::size_t>(FRecordSize);
  const auto bookmarkSize = static_cast<std::size_t>(BookmarkSize());
  for (std::int32_t entry = 0; entry < NumRecords; ++entry) {
    std::uint8_t* record = RecordsBuffer + static_cast<std::size_t>(entry) * recordSize;
    const std::uint8_t* bookmark =
        BookmarksBuffer + static_cast<std::size_t>(entry) * bookmarkSize;
    try {
      if (!SetToBookmark(bookmark, false)) {
        MarkEntry(record, EntryGone, VERSO_KEYORRECDELETED);
        continue;
      }
      DeleteRecord(record, true);
    } catch (const std::exception& E) {
      // Reported in the record's entry; the block goes on with the next one.
      MarkFailed(record, E);
      continue;
    }
    PutRecordStatus(record, EntryGone);
    ++RecordsDeleted;
    WithReadAccess([&] {
      StepBlockRecord(false);
      return std::uint16_t{0};
    });
  }
}
