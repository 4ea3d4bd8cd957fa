// TDataSet: the record-buffer ring and navigation.
#include <algorithm>

#include "platform/db/DBConsts.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/ScopeGuard.h"

// Buffers are released from the back, and a negative size counts as zero. The counters are left
// alone, so callers must keep FRecordCount within the new size.
void TDataSet::SetBufListSize(int value) {
  const std::size_t wanted = value > 0 ? static_cast<std::size_t>(value) : 0;
  while (FBuffers.size() > wanted) {
    FreeRecordBuffer(FBuffers.back());
    FBuffers.pop_back();
  }
  // Reserving first means push_back does not reallocate, which could otherwise throw and lose the
  // buffer just allocated.
  FBuffers.reserve(wanted);
  while (FBuffers.size() < wanted) FBuffers.push_back(AllocRecordBuffer());
}

void TDataSet::SetBufferCount(int count) {
  FRequestedBufferCount = std::max(1, count);
  // In edit or insert mode the ring holds unposted data; Resync applies the
  // new size once the dataset is back in browse mode.
  if (FState == dsBrowse && FRequestedBufferCount != FBufferCount) {
    // Resync reads around the cursor, which may stand on another ring record after a fill, so it
    // is first put on the active one.
    UpdateCursorPos();
    Resync(0);
  }
}

// Sizes the ring to the requested count and fills it from the cursor.
void TDataSet::ApplyBufferCount() {
  if (FBufferCount == FRequestedBufferCount) return;
  // The ring has one buffer more than it shows. GetNextRecord and GetPriorRecord read into that
  // spare, at index FRecordCount, so a failed read leaves the visible records intact.
  SetBufListSize(FRequestedBufferCount + 1);
  FBufferCount = FRequestedBufferCount;
  if (FRecordCount > FBufferCount) FRecordCount = FBufferCount;
  if (FActiveRecord >= FRecordCount) FActiveRecord = std::max(0, FRecordCount - 1);
  if (FRecordCount == 0) GetNextRecords();
}

// All record buffers are freed before relayout runs and allocated again afterwards, so none spans
// the change. The ring is left empty, and the caller has to fill it.
void TDataSet::ReallocateBuffers(const std::function<void()>& relayout) {
  ClearBuffers();
  SetBufListSize(0);
  relayout();
  SetBufListSize(FBufferCount + 1);
}

// Resets the counters only; the buffers stay allocated. FCurrentRecord at -1 matches no index, so
// the next SetCurrentRecord really moves the cursor. Both end flags being true marks an empty
// ring.
void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

// Rotates the list entries without copying record contents. On A B C D, moving 3 to 0 gives D A B
// C, and moving 0 to 3 gives B C D A. FActiveRecord and FCurrentRecord are not adjusted; that is
// up to the caller.
void TDataSet::MoveBuffer(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  auto first = FBuffers.begin();
  if (curIndex < newIndex)
    std::rotate(first + curIndex, first + curIndex + 1, first + newIndex + 1);
  else
    std::rotate(first + newIndex, first + curIndex, first + curIndex + 1);
}

// Brings the underlying cursor to the record held at a ring index. FCurrentRecord remembers that
// index, so a repeated call costs nothing. Buffers flagged bfBOF or bfEOF stand for no stored row
// and send the cursor to an end instead.
void TDataSet::SetCurrentRecord(int index) {
  if (FCurrentRecord == index) return;
  const TRecordBuffer buffer = FBuffers[static_cast<std::size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted: InternalSetToRecord(buffer); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (FRecordCount > 0) {
    SetCurrentRecord(FRecordCount - 1);
    // PrepareInsertBuffer gave the new record the bookmark of the row it pushed down, so that row
    // is the one that follows. Reading with gmNext would skip it.
    if (FState == dsInsert && FCurrentRecord == FActiveRecord && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  const bool ok = GetRecord(FBuffers[static_cast<std::size_t>(FRecordCount)], mode, true) == grOK;
  if (!ok) {
    CursorPosChanged();
    return false;
  }
  // A full ring drops its first record: A B C with D in the spare becomes B C D, and A is the next
  // spare. FActiveRecord keeps its index, so it then denotes the following row.
  if (FRecordCount == 0)
    ActivateBuffers();
  else if (FRecordCount < FBufferCount)
    ++FRecordCount;
  else
    MoveBuffer(0, FRecordCount);
  FCurrentRecord = FRecordCount - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  const bool ok = GetRecord(FBuffers[static_cast<std::size_t>(FRecordCount)], gmPrior, true) == grOK;
  if (!ok) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    MoveBuffer(FRecordCount, 0);
    if (FRecordCount < FBufferCount) {
      ++FRecordCount;
      // The rows moved down by one, so the index follows to stay on the same record.
      ++FActiveRecord;
    }
  }
  FCurrentRecord = 0;
  return true;
}

// Stops at a full ring or the first failed read, and returns how many records were added.
int TDataSet::GetNextRecords() {
  int count = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++count;
  return count;
}

int TDataSet::GetPriorRecords() {
  int count = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++count;
  return count;
}

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  {
    const TScopeExit atBegin(
        [this] {
          // ActivateBuffers cleared the flag during the first read, so it is set again here,
          // before the after-scroll event.
          FBOF = true;
          DataEvent(deDataSetChange, 0);
        },
        "TDataSet::First");
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  }
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  {
    const TScopeExit atEnd(
        [this] {
          FEOF = true;
          DataEvent(deDataSetChange, 0);
        },
        "TDataSet::Last");
    InternalLast();
    GetPriorRecord();
    // Each row added in front raises FActiveRecord, so it stays on the last row. With FBufferCount
    // 4 and ten rows, the ring holds 7 to 10 and FActiveRecord is 3.
    GetPriorRecords();
  }
  DoAfterScroll();
}

// Moving past an end sends the before-scroll event but not the after-scroll
// event, as the platform does.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if (!((distance > 0 && !FEOF) || (distance < 0 && !FBOF))) return 0;
  // An end flag comes back only when a read fails, so landing on the last row does not set FEOF;
  // trying to step beyond it does.
  FBOF = false;
  FEOF = false;
  int scrolled = 0;
  const int oldRecordCount = FRecordCount;
  {
    const TScopeFail changed([this] { DataEvent(deDataSetChange, 0); }, "TDataSet::MoveBy");
    while (distance > 0) {
      if (FActiveRecord < FRecordCount - 1) {
        ++FActiveRecord;
      } else {
        // Must be taken before the read, which may itself fill the ring. With rows 1 2 3 in a full
        // ring of three and row 2 active, MoveBy(3) ends with rows 3 4 5, scrolled at -2 and a
        // result of 3.
        const int full = FRecordCount < FBufferCount ? 0 : 1;
        if (!GetNextRecord()) {
          FEOF = true;
          break;
        }
        scrolled -= full;
        if (FActiveRecord < FRecordCount - 1) ++FActiveRecord;
      }
      --distance;
      ++moved;
    }
    while (distance < 0) {
      if (FActiveRecord > 0) {
        --FActiveRecord;
      } else {
        const int full = FRecordCount < FBufferCount ? 0 : 1;
        if (!GetPriorRecord()) {
          FBOF = true;
          break;
        }
        scrolled += full;
      }
      ++distance;
      --moved;
    }
  }
  if (FRecordCount != oldRecordCount)
    DataEvent(deDataSetChange, 0);
  else
    DataEvent(deDataSetScroll, scrolled);
  DoAfterScroll();
  return moved;
}

void TDataSet::Resync(TResyncModes mode) {
  if (FState == dsBrowse && FRequestedBufferCount != FBufferCount) {
    ClearBuffers();
    SetBufListSize(FRequestedBufferCount + 1);
    FBufferCount = FRequestedBufferCount;
  }
  const TRecordBuffer spare = FBuffers[static_cast<std::size_t>(FRecordCount)];
  if (mode & rmExact) {
    // An exact resync insists on the row under the cursor and raises if it is gone. Otherwise the
    // next row, then the prior one, stands in, which is how Delete finds its new active record.
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(dbtext::SRecordNotFound, this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
             GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // The number of rows wanted above the active one. With FBufferCount 10, rmCenter gives 4,
  // leaving room for five below. If only two follow, the last GetPriorRecords adds three more
  // above and the active index becomes 7.
  int count = (mode & rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  const TScopeExit changed([this] { DataEvent(deDataSetChange, 0); }, "TDataSet::Resync");
  while (count > 0 && GetPriorRecord()) --count;
  GetNextRecords();
  GetPriorRecords();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  DoBeforeRefresh();
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  DoAfterRefresh();
}

// ---- Bookmarks -------------------------------------------------------------

TBookmark TDataSet::GetBookmark() const {
  TBookmark bookmark;
  // The result stays empty for a record without a stored position, such as one flagged bfBOF or
  // bfEOF, and GotoBookmark ignores an empty bookmark.
  if (Active() && !IsEmpty() && (FState == dsBrowse || FState == dsEdit || FState == dsInsert) &&
      GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
    GetBookmarkData(ActiveBuffer(), bookmark);
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

void TDataSet::SetRecNo(int) {}

// Answers false for every bookmark. GotoBookmark does not ask it and relies on the exact Resync to
// raise.
bool TDataSet::BookmarkValid(const TBookmark&) { return false; }
int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }
