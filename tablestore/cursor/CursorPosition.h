// The cursor's position: where it stands on the active index (the leaf
// entry and its key counter and sequence number) or in physical order (the
// record number), the begin and end states, the last counted visible place,
// and what a Locate on the cursor's own tree read.
#pragma once

#include "tablestore/cursor/CursorFilters.h"

class TCursorPosition : public TCursorFilters {
public:
  TCursorPosition(TVersoCursor& Self, TVersoDatabaseManager* Owner);
  ~TCursorPosition() override;

  // A server marks its cursor unsynchronised when a request carries the
  // client's position; the first VerifyBookmarkPosition then restores it.
  bool PositionSynchronised = false;

protected:
  std::int32_t FKeyCounter = 0;
  std::int32_t FSequenceNumber = 0;
  bool FIsBOF = false;
  bool FIsEOF = false;
  std::vector<std::uint8_t> FBookmark;
  // The key and the record read of a Locate on the cursor's own tree.
  std::vector<std::uint8_t> FLocateKey;
  std::vector<std::uint8_t> FLocateRecord;
  std::int32_t FCurRecordNumber = 0;
  bool FRefreshingRange = false;
  std::int64_t FTotalReadAheads = 0;
  std::int64_t FTotalSizeReadAheads = 0;
  // The last visible place counted in index order, with what it depends
  // on, so that a walk counts each step from its neighbour instead of
  // from the first entry.
  struct TVisiblePlaceMark {
    bool Known = false;
    std::int32_t Place = 0;
    std::int32_t Sequence = 0;
    std::int32_t Record = 0;
    std::vector<std::uint8_t> Key;
    std::uint8_t IndexPos = 0;
    std::uint64_t FilterBitmapGeneration = 0;
    std::uint32_t DataStamp = 0;
    std::uint32_t IndexStamp = 0;
    std::int32_t TotalRecords = 0;
  };
  mutable TVisiblePlaceMark FPlaceMark;
  // A refresh after this cursor's own write failed: the range, the filters
  // and the position are behind the table until the next read or write
  // builds them anew (the stamps show no change that would).
  bool FRefreshOwed = false;
};
