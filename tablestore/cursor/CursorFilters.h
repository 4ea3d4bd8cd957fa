// The cursor's filters: the filters it holds (in list order; the handle
// table owns them), the combined bitmap of the records that pass them and
// the range, the count of filtered records, and the sorted list of the
// filtered records' keys that navigation uses while they are few.
#pragma once

#include "tablestore/cursor/CursorActiveIndex.h"

class TCursorFilters : public TCursorActiveIndex {
public:
  TCursorFilters(TVersoCursor& Self, TVersoDatabaseManager* Owner);
  ~TCursorFilters() override;

protected:
  std::int32_t FFilteredRecordCount = 0;
  std::int32_t FFilterKeyPos = 0;
  bool FFiltersInEffect = false;

  std::unique_ptr<TVersoSparseBitmap> FFilterBitmap;
  // The one active filter has counted its records from an index range but
  // not collected them: FFilterBitmap is taken from it when first read.
  mutable bool FFilterBitmapPending = false;
  // Raised whenever the combined bitmap is rebuilt.
  std::uint64_t FFilterBitmapGeneration = 0;
  // Filters in list order (the handle table owns them).
  std::vector<TVersoFilter*> FFilters;
  double FFilterExecutionTime = 0;
  bool FUseRecordPredicates = true;
  // Set while a refresh after this cursor's own write keeps the filters'
  // bitmaps (they were brought up to date record by record).
  bool FKeepFilterBitmaps = false;
  std::unique_ptr<TVersoSparseBitmap> FRangeBitmap;
  std::vector<std::vector<std::uint8_t>> FFilterKeys;
  std::uint8_t FFilterKeyIndexPos = VersoNoIndexPos;
  // The list is wanted but not built; the first step after the refresh
  // that marked it has been walked over the index.
  bool FFilterKeysWanted = false;
  bool FFilterKeysStepWalked = false;
  std::unique_ptr<TVersoHandleObjects> FFilterHandles;
};
