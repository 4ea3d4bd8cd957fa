// The cursor's active index: which index orders the cursor (or physical
// order), its key's layout, the tree that walks it and compares its keys,
// the levels of a descent, and the range set on it (CursorKeyRanges.h).
#pragma once

#include "tablestore/cursor/CursorKeyRanges.h"
#include "tablestore/cursor/CursorTable.h"

class TCursorActiveIndex : public TCursorTable {
public:
  TCursorActiveIndex(TVersoCursor& Self, TVersoDatabaseManager* Owner);
  ~TCursorActiveIndex() override;

protected:
  std::uint8_t FIndexPos = VersoNoIndexPos;
  std::string FIndexName;
  std::uint16_t FKeySize = 0;
  std::uint8_t FKeyFieldCount = 0;
  bool FKeyUnique = false;
  bool FKeyDescending = false;
  bool FKeyCaseInsensitive = false;
  std::uint8_t FCompressionType = 0;
  bool FNoKeyStatistics = false;

  std::vector<std::int32_t> FParentPages;        // per level, from 1
  std::vector<std::int32_t> FParentKeyCounters;  // per level, from 1
  std::uint8_t FCurrentLevel = 1;
  // The active index's tree (it holds the index-order position) and key
  // comparison; none in physical order.
  std::unique_ptr<TVersoKeyComparison> FKeyComparison;
  std::unique_ptr<TVersoIndexTree> FIndexTree;
  TCursorKeyRanges FRange{FSelf};
};
