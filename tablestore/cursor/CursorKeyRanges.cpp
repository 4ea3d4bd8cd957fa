// The cursor's key services on its active index: lowest and highest keys,
// and counting and collecting the entries of an index between two bounds.
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/CursorKeyRanges.h"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cstring>
#include <memory>

#include "tablestore/base/SparseBitmap.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/KeyRanges.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/TableManager.h"

namespace {

// Leaves the numbers of 1..Slots in Records, ascending and each once (the others no
// bitmap of that size holds). Many numbers against the slots sort fastest
// through a flat bitmap of the slots, few through a comparison sort.
void SortSlotNumbersAscending(std::vector<std::int32_t>& Records, std::int32_t Slots) {
  std::erase_if(Records, [Slots](std::int32_t Record) { return Record < 1 || Record > Slots; });
  const std::size_t words = static_cast<std::size_t>(Slots) / 64 + 1;
  if (words > Records.size() * 16) {
    std::sort(Records.begin(), Records.end());
    Records.erase(std::unique(Records.begin(), Records.end()), Records.end());
    return;
  }
  // Kept clear between calls: a fresh one per filtered count cost more in
  // allocating and clearing than the sort itself.
  thread_local std::vector<std::uint64_t> seen;
  if (seen.size() < words) seen.assign(words, 0);
  for (const std::int32_t record : Records)
    seen[static_cast<std::size_t>(record) / 64] |= std::uint64_t{1} << (record % 64);
  Records.clear();
  for (std::size_t w = 0; w < words; ++w) {
    for (std::uint64_t bits = seen[w]; bits != 0; bits &= bits - 1)
      Records.push_back(static_cast<std::int32_t>(w * 64 + std::countr_zero(bits)));
    seen[w] = 0;
  }
  // A very large table's scratch is not held on to.
  constexpr std::size_t KeptScratchWords = 1 << 17;
  if (seen.size() > KeptScratchWords) std::vector<std::uint64_t>().swap(seen);
}

// A scratch walk over one index, so that the cursor's own position stays.
struct TScratchTree {
  TScratchTree(TVersoTableManager& Table, std::int32_t Position, std::uint32_t LocaleID,
               TVersoCursorBase* Cursor)
      : Comparison(Table.GetIndexDefinition(Position), Table.Data().FieldDefinitions(), LocaleID,
                   Position == VersoTextIndexPos),
        Tree(Table.Index(), Position, Cursor) {
    Tree.SetKeyComparison(&Comparison);
  }
  int Compare(const TVersoIndexBound& Bound) const {
    return Comparison.Compare(Tree.CurrentKey(), Bound.Key.data(), Bound.Length);
  }
  TVersoKeyComparison Comparison;
  TVersoIndexTree Tree;
};

// Sequence number of the first entry not less than the bound (the count
// + 1 when there is none) or of the last entry not greater (0 for none).
std::int64_t FirstNotLess(TScratchTree& Scratch, const TVersoIndexBound& Bound) {
  Scratch.Tree.SearchKey(Bound.Key.data(), Bound.Length, TVersoKeySearch::Nearest);
  if (!Scratch.Tree.CurrentKey()) return 1;
  const std::int64_t sequence = Scratch.Tree.SequenceNumber();
  return Scratch.Compare(Bound) < 0 ? sequence + 1 : sequence;
}

std::int64_t LastNotGreater(TScratchTree& Scratch, const TVersoIndexBound& Bound) {
  Scratch.Tree.SearchKey(Bound.Key.data(), Bound.Length, TVersoKeySearch::LastNotGreater);
  if (!Scratch.Tree.CurrentKey()) return 0;
  const std::int64_t sequence = Scratch.Tree.SequenceNumber();
  return Scratch.Compare(Bound) > 0 ? sequence - 1 : sequence;
}

// Onto the first entry inside the low bound; false when there is none.
bool SeekLow(TScratchTree& Scratch, const TVersoIndexBound& Low) {
  TVersoIndexTree& tree = Scratch.Tree;
  if (Low.Kind == TVersoBoundKind::Open) return tree.FindFirst();
  const bool exclusive = Low.Kind == TVersoBoundKind::Exclusive;
  tree.SearchKey(Low.Key.data(), Low.Length,
                 exclusive ? TVersoKeySearch::LastNotGreater : TVersoKeySearch::Nearest);
  if (!tree.CurrentKey()) return false;
  const int order = Scratch.Compare(Low);
  const bool inside = exclusive ? order > 0 : order >= 0;
  if (inside) return true;
  return tree.StepForward() && (exclusive ? Scratch.Compare(Low) > 0 : Scratch.Compare(Low) >= 0);
}

bool InsideHigh(const TScratchTree& Scratch, const std::uint8_t* Key,
                const TVersoIndexBound& High) {
  if (High.Kind == TVersoBoundKind::Open) return true;
  const int order = Scratch.Comparison.Compare(Key, High.Key.data(), High.Length);
  return High.Kind == TVersoBoundKind::Exclusive ? order < 0 : order <= 0;
}

// The sequence number of the last entry inside the high bound (0 for none).
std::int64_t LastInsideHigh(TScratchTree& Scratch, const TVersoIndexBound& High) {
  if (High.Kind == TVersoBoundKind::Exclusive) return FirstNotLess(Scratch, High) - 1;
  return LastNotGreater(Scratch, High);
}

std::uint8_t HighestTextByte(const TVersoCharMap* Map, std::uint32_t LocaleID) {
  return LocaleID != 0 && Map ? (*Map)[255] : 255;
}

}  // namespace

// --- The range ----------------------------------------------------------------------------------

void TCursorKeyRanges::AllocateKeys() {
  FBeginKey.assign(MaxCursorKeyBuffer, 0);
  FEndKey.assign(MaxCursorKeyBuffer, 0);
}

void TCursorKeyRanges::ReleaseKeys() {
  FBeginKey.clear();
  FEndKey.clear();
}

void TCursorKeyRanges::Set(const std::uint8_t* Begin, const std::uint8_t* End, std::size_t Length) {
  assert(Length <= FBeginKey.size() && Length <= FEndKey.size() &&
         "a range longer than its buffers");
  std::fill(FBeginKey.begin(), FBeginKey.end(), 0);
  std::fill(FEndKey.begin(), FEndKey.end(), 0);
  std::memcpy(FBeginKey.data(), Begin, Length);
  std::memcpy(FEndKey.data(), End, Length);
  FInEffect = true;
}

void TCursorKeyRanges::Lift() {
  FInEffect = false;
  std::fill(FBeginKey.begin(), FBeginKey.end(), 0);
  std::fill(FEndKey.begin(), FEndKey.end(), 0);
}

// A scratch tree, so that the cursor's position stays where it is.
std::int32_t TCursorKeyRanges::RangeSequenceNumber(bool End) {
  TVersoIndexTree tree(FCursor.FTableManager->Index(), FCursor.FIndexPos, &FCursor);
  tree.SetKeyComparison(FCursor.FKeyComparison.get());
  if (!SeekRangeEdge(tree, End)) return 0;
  return static_cast<std::int32_t>(tree.SequenceNumber());
}

std::int32_t TCursorKeyRanges::WalkRange() {
  TVersoIndexTree tree(FCursor.FTableManager->Index(), FCursor.FIndexPos, &FCursor);
  tree.SetKeyComparison(FCursor.FKeyComparison.get());
  if (!SeekRangeEdge(tree, false)) return 0;
  std::int32_t rows = 0;
  tree.WalkForward([&](const std::uint8_t* Key, std::int32_t) {
    if (!InsideRange(Key)) return false;
    ++rows;
    return true;
  });
  return rows;
}

// Onto the first key not less than the begin key (End: the last key not
// greater than the end key), crossing a page boundary where the descent
// stopped one short. False when there is none, or it lies outside the
// range.
bool TCursorKeyRanges::SeekRangeEdge(TVersoIndexTree& Tree, bool End) {
  const std::int32_t length = FCursor.MatchLength();
  const std::uint8_t* edge = End ? FEndKey.data() : FBeginKey.data();
  Tree.SearchKey(edge, length, End ? TVersoKeySearch::LastNotGreater : TVersoKeySearch::Nearest);
  if (!Tree.CurrentKey()) return false;
  const int order = FCursor.CompareKeys(Tree.CurrentKey(), edge, length);
  if (!End && order < 0 && !Tree.StepForward()) return false;
  if (End && order > 0 && !Tree.StepBackward()) return false;
  return InsideRange(Tree.CurrentKey());
}

bool TCursorKeyRanges::InsideRange(const std::uint8_t* Key) const {
  if (!FInEffect || FCursor.IsPhysicalNavigation()) return true;
  const std::int32_t length = FCursor.MatchLength();
  return FCursor.CompareKeys(Key, FBeginKey.data(), length) >= 0 &&
         FCursor.CompareKeys(Key, FEndKey.data(), length) <= 0;
}

// --- Key services --------------------------------------------------------------------------------

void TCursorKeyRanges::FillKey(std::uint8_t* Key, std::int32_t Length, bool High) const {
  if (FCursor.IsPhysicalNavigation() || FCursor.FKeySize == 0) return;
  FillKeyBytes(KeyLayout(FCursor.GetIndexDefinition(FCursor.FIndexPos),
                         FCursor.FTableManager->Data().FieldDefinitions()),
               Key, FCursor.FKeySize, Length, High,
               HighestTextByte(FCursor.FCharMap, FCursor.FLocaleID));
}

void TCursorKeyRanges::SetLowestKey(std::uint8_t* Key) const { FillKey(Key, 0, false); }

void TCursorKeyRanges::SetHighestKey(std::uint8_t* Key) const { FillKey(Key, 0, true); }

std::int32_t TCursorKeyRanges::CountKeyRange(const std::uint8_t* BeginKey,
                                             const std::uint8_t* EndKey) {
  if (FCursor.IsPhysicalNavigation() || FCursor.FKeySize == 0) return 0;
  if (FCursor.CompareKeys(BeginKey, EndKey, FCursor.FKeySize) > 0) return 0;
  const std::vector<std::uint8_t> begin(BeginKey, BeginKey + FCursor.FKeySize);
  const std::vector<std::uint8_t> end(EndKey, EndKey + FCursor.FKeySize);
  return CountSegment(TVersoIndexSegment{FCursor.FIndexPos,
                                         {TVersoBoundKind::Inclusive, begin, FCursor.FKeySize},
                                         {TVersoBoundKind::Inclusive, end, FCursor.FKeySize}});
}

void TCursorKeyRanges::CollectKeyRange(const std::uint8_t* BeginKey, const std::uint8_t* EndKey,
                                       TVersoSparseBitmap& Bitmap) {
  if (FCursor.IsPhysicalNavigation() || FCursor.FKeySize == 0) return;
  if (FCursor.CompareKeys(BeginKey, EndKey, FCursor.FKeySize) > 0) return;
  const std::vector<std::uint8_t> begin(BeginKey, BeginKey + FCursor.FKeySize);
  const std::vector<std::uint8_t> end(EndKey, EndKey + FCursor.FKeySize);
  CollectSegment(TVersoIndexSegment{FCursor.FIndexPos,
                                    {TVersoBoundKind::Inclusive, begin, FCursor.FKeySize},
                                    {TVersoBoundKind::Inclusive, end, FCursor.FKeySize}},
                 Bitmap);
}

// From the key counts on the two descents, never by walking the keys; an
// index without key statistics counts 0.
std::int32_t TCursorKeyRanges::CountSegment(const TVersoIndexSegment& Segment) {
  if (FCursor.FTableManager->GetIndexDefinition(Segment.Position).NoKeyStatistics) return 0;
  return RetryIndexWalk(FCursor, [&]() -> std::int32_t {
    TScratchTree scratch(*FCursor.FTableManager, Segment.Position, FCursor.FLocaleID, &FCursor);
    const std::int64_t total = scratch.Tree.TotalKeyCount();
    if (total == 0) return 0;
    std::int64_t first = 1;
    if (Segment.Low.Kind == TVersoBoundKind::Inclusive) first = FirstNotLess(scratch, Segment.Low);
    if (Segment.Low.Kind == TVersoBoundKind::Exclusive)
      first = LastNotGreater(scratch, Segment.Low) + 1;
    const std::int64_t last = Segment.High.Kind == TVersoBoundKind::Open
                                  ? total
                                  : LastInsideHigh(scratch, Segment.High);
    return static_cast<std::int32_t>(std::max<std::int64_t>(last - first + 1, 0));
  });
}

// The record numbers are gathered first and set in ascending order: set one
// by one in index order they would jump between the bitmap's nodes.
// With key statistics the descent onto the high bound tells how many
// entries lie inside, and the walk takes that many without comparing each
// key with the bound.
std::int32_t TCursorKeyRanges::CollectSegment(const TVersoIndexSegment& Segment,
                                              TVersoSparseBitmap& Bitmap) {
  const bool counted = Segment.High.Kind != TVersoBoundKind::Open &&
                       !FCursor.FTableManager->GetIndexDefinition(Segment.Position).NoKeyStatistics;
  std::vector<std::int32_t> records;
  RetryIndexWalk(FCursor, [&] {
    records.clear();
    TScratchTree scratch(*FCursor.FTableManager, Segment.Position, FCursor.FLocaleID, &FCursor);
    const std::int64_t last = counted ? LastInsideHigh(scratch, Segment.High) : 0;
    if (!SeekLow(scratch, Segment.Low)) return true;
    std::size_t wanted = 0;
    if (counted) {
      const std::int64_t inside = last - scratch.Tree.SequenceNumber() + 1;
      if (inside <= 0) return true;
      wanted = static_cast<std::size_t>(inside);
      records.reserve(wanted);
    }
    scratch.Tree.WalkForward([&](const std::uint8_t* Key, std::int32_t Record) {
      if (!counted && !InsideHigh(scratch, Key, Segment.High)) return false;
      records.push_back(Record);
      return !counted || records.size() < wanted;
    });
    return true;
  });
  SortSlotNumbersAscending(records, Bitmap.BitCount);
  Bitmap.SetAscendingBits(records.data(), records.size());
  return static_cast<std::int32_t>(records.size());
}
