// Bookmarks of a cursor, and two lookups that the name does not say: the
// move onto another cursor's current record (SetToCursor) and the index
// definitions by position.
//
// A bookmark saves a position for the active index only:
//   physical order  4 bytes, the record's physical number (signed 32-bit,
//                   little-endian)
//   index order     KeySize bytes, the record's key in the active index; a
//                   non-unique index's key ends with the record ID, so the
//                   bookmark names one record
// An empty bookmark is all zero bytes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/TableManager.h"

namespace {

constexpr std::int32_t PhysicalBookmarkSize = 4;

int Sign(int Value) { return (Value > 0) - (Value < 0); }

}  // namespace

// --- Bookmarks -----------------------------------------------------------------------------------

std::int32_t TCursorPosition::BookmarkSize() const {
  return IsPhysicalNavigation() ? PhysicalBookmarkSize : FKeySize;
}

void TCursorPosition::GetBookmark(std::uint8_t* BookmarkBuffer) {
  if (IsPhysicalNavigation()) {
    PutInt32LE(BookmarkBuffer, FCurRecordNumber);
    return;
  }
  const std::uint8_t* key = FIndexTree ? FIndexTree->CurrentKey() : nullptr;
  if (key)
    std::memcpy(BookmarkBuffer, key, FKeySize);
  else
    ClearBookmark(BookmarkBuffer);
}

void TCursorPosition::ClearBookmark(std::uint8_t* BookmarkBuffer) const {
  std::memset(BookmarkBuffer, 0, static_cast<std::size_t>(BookmarkSize()));
}

int TCursorPosition::CompareBookmarks(const std::uint8_t* FirstBuffer,
                                      const std::uint8_t* SecondBuffer) const {
  if (IsPhysicalNavigation()) {
    const std::int32_t first = GetInt32LE(FirstBuffer);
    const std::int32_t second = GetInt32LE(SecondBuffer);
    return (first > second) - (first < second);
  }
  return Sign(CompareKeys(FirstBuffer, SecondBuffer, FKeySize));
}

bool TCursorPosition::BookmarkEquals(const std::uint8_t* BookmarkBuffer) {
  std::vector<std::uint8_t> current(static_cast<std::size_t>(std::max(BookmarkSize(), 1)), 0);
  GetBookmark(current.data());
  return CompareBookmarks(current.data(), BookmarkBuffer) == 0;
}

bool TCursorPosition::SetToBookmark(const std::uint8_t* BookmarkBuffer, bool NearSet,
                                    bool SuppressChangeDetection) {
  if (SuppressChangeDetection) return PositionOnBookmark(BookmarkBuffer, NearSet);
  BeginReadAccess();
  const TScopeExit endRead([this] { EndReadAccess(); }, "TVersoCursor::SetToBookmark");
  return PositionOnBookmark(BookmarkBuffer, NearSet);
}

// Physical order clamps the number into the slots in use and takes the
// nearest visible record at or after it (else before it); index order
// searches the key for the nearest entry. True with NearSet, otherwise
// only when the position reached carries the same bookmark.
bool TCursorPosition::PositionOnBookmark(const std::uint8_t* BookmarkBuffer, bool NearSet) {
  if (IsPhysicalNavigation()) {
    const std::int32_t number = GetInt32LE(BookmarkBuffer);
    const std::int32_t used = FTableManager->GetPhysicalRecordsUsed();
    if (number != 0 && used == 0) {
      SetNoRecords();
    } else if (number != 0) {
      FCurRecordNumber = std::clamp(number, 1, used);
      FSequenceNumber = 0;
      FIsBOF = false;
      FIsEOF = false;
    }
    VerifyCurrentRecord(0);
  } else if (!FIndexTree) {
    SetNoRecords();
  } else {
    const bool wasBOF = FIsBOF && !FIsEOF;
    const bool wasEOF = FIsEOF && !FIsBOF;
    SetToKeyInIndex(BookmarkBuffer, FKeySize, true);
    if (FIsBOF && FIsEOF) return NearSet;
    if (NearSet && (wasBOF || wasEOF)) {
      // Landing on the first (last) visible record from before (after) it
      // keeps the cursor outside, as the position was.
      const std::int32_t edge = wasBOF ? FRange.BeginSequence() : FRange.EndSequence();
      if (FSequenceNumber == edge) {
        FIsBOF = wasBOF;
        FIsEOF = wasEOF;
      }
    }
    VerifyStayingOutside();
  }
  return NearSet || BookmarkEquals(BookmarkBuffer);
}

void TCursorPosition::VerifyBookmarkPosition(const std::uint8_t* BookmarkBuffer, bool WasBOF,
                                             bool WasEOF) {
  if (PositionSynchronised) return;
  FIsBOF = WasBOF;
  FIsEOF = WasEOF;
  if (!BookmarkEquals(BookmarkBuffer)) SetToBookmark(BookmarkBuffer, true);
  PositionSynchronised = true;
}

// The other cursor's current record, found exactly by its key in this
// cursor's active index (in physical order by its number). A source on
// another table, or without a current record, cannot be found either.
void TCursorPosition::SetToCursor(TVersoCursor& SourceCursor) {
  const bool sameTable = FIsOpen && SourceCursor.IsOpen() &&
                         SourceCursor.TableManager() == FTableManager;
  const std::int32_t number = sameTable ? SourceCursor.CurRecordNumber() : 0;
  const bool sourceOnRecord = number != 0 && !(SourceCursor.IsBOF() && SourceCursor.IsEOF());
  if (!sourceOnRecord) RaiseError(VERSO_RECNOTFOUND);
  const std::uint8_t* source = SourceCursor.CurrentRecord()->Data();
  bool found = false;
  BeginReadAccess();
  {
    const TScopeExit endRead([this] { EndReadAccess(); }, "TVersoCursor::SetToCursor");
    if (IsPhysicalNavigation()) {
      FCurRecordNumber = number;
      FSequenceNumber = 0;
      FIsBOF = false;
      FIsEOF = false;
      VerifyCurrentRecord(0);
      found = FCurRecordNumber == number && !(FIsBOF || FIsEOF);
    } else if (FIndexTree) {
      std::vector<std::uint8_t> wanted(FKeySize, 0);
      std::vector<std::uint8_t> reached(FKeySize, 0);
      GetKeyValues(source, wanted.data());
      if (SetToKeyInIndex(wanted.data(), FKeySize, false)) {
        VerifyCurrentRecord(0);
        GetKeyValues(FCurrentRecord->Data(), reached.data());
        found = !(FIsBOF && FIsEOF) &&
                CompareKeys(wanted.data(), reached.data(), FKeySize) == 0;
      }
    }
  }
  if (!found) RaiseError(VERSO_RECNOTFOUND);
}

// --- Index definitions ---------------------------------------------------------------------------

const TVersoIndexDefinition& TCursorActiveIndex::GetIndexDefinition(
    std::uint8_t CurIndexPos) const {
  static const TVersoIndexDefinition None{};
  if (!FTableManager) return None;
  return FTableManager->GetIndexDefinition(CurIndexPos);
}
