// The cursor's key ranges: the range set on its active index (the begin and
// end keys, whether it is in effect, and the sequence numbers of its first
// and last entries), and the key services on an index: lowest and highest
// keys, and counting and collecting the entries between two bounds.
//
// The begin and end key buffers hold MaxCursorKeyBuffer bytes while the
// cursor is open, zeros after the key; a range compares over the active
// index's MatchLength. Invariant: a range is only set on allocated buffers
// and never longer than they are.
#pragma once

#include <cstdint>
#include <vector>

class TVersoCursor;
class TVersoIndexTree;
class TVersoSparseBitmap;
struct TVersoIndexSegment;

class TCursorKeyRanges {
public:
  explicit TCursorKeyRanges(TVersoCursor& Cursor) : FCursor(Cursor) {}
  TCursorKeyRanges(const TCursorKeyRanges&) = delete;
  TCursorKeyRanges& operator=(const TCursorKeyRanges&) = delete;

  // --- The range ---------------------------------------------------------------------------------
  bool InEffect() const { return FInEffect; }
  const std::uint8_t* BeginKey() const { return FBeginKey.data(); }
  const std::uint8_t* EndKey() const { return FEndKey.data(); }
  std::int32_t BeginSequence() const { return FBeginSequence; }
  std::int32_t EndSequence() const { return FEndSequence; }
  void SetSequences(std::int32_t Begin, std::int32_t End) {
    FBeginSequence = Begin;
    FEndSequence = End;
    FWalkedRows = -1;
  }
  // The rows of the range as a walk over it counted them, or -1 when the
  // sequence numbers count them.
  std::int32_t WalkedRows() const { return FWalkedRows; }
  void SetWalkedRows(std::int32_t Rows) { FWalkedRows = Rows; }
  // The entries inside the range, walked over by a scratch tree.
  std::int32_t WalkRange();
  // The key buffers of an open cursor, and their release on closing.
  void AllocateKeys();
  void ReleaseKeys();
  // Takes Length bytes of each key (the rest zeros) and puts the range in
  // effect; Lift takes it out of effect with both keys zeroed.
  void Set(const std::uint8_t* Begin, const std::uint8_t* End, std::size_t Length);
  void Lift();
  // The sequence number of the range's first (End: last) entry, by a
  // scratch tree; 0 when there is none.
  std::int32_t RangeSequenceNumber(bool End);
  // Onto the first key not less than the begin key (End: the last key not
  // greater than the end key); false when there is none inside the range.
  bool SeekRangeEdge(TVersoIndexTree& Tree, bool End);
  // The key lies inside the range (always without one, or in physical
  // order).
  bool InsideRange(const std::uint8_t* Key) const;

  // --- Key services on the active index (CursorKeyRanges.cpp) ------------------------------------
  // The lowest / highest possible key, and the key after Length bytes
  // filled with the lowest / highest value of the key field that holds each
  // byte (bytes after the fields: 0 / 255).
  void SetLowestKey(std::uint8_t* Key) const;
  void SetHighestKey(std::uint8_t* Key) const;
  void FillKey(std::uint8_t* Key, std::int32_t Length, bool High) const;
  // Keys from BeginKey to EndKey (both whole keys, included): their number
  // from the key counts, and their records' bits.
  std::int32_t CountKeyRange(const std::uint8_t* BeginKey, const std::uint8_t* EndKey);
  void CollectKeyRange(const std::uint8_t* BeginKey, const std::uint8_t* EndKey,
                       TVersoSparseBitmap& Bitmap);
  // The entries of a segment of any index: counted from the key counts
  // (0 for an index without them), or set; returns how many distinct
  // records it set.
  std::int32_t CountSegment(const TVersoIndexSegment& Segment);
  std::int32_t CollectSegment(const TVersoIndexSegment& Segment, TVersoSparseBitmap& Bitmap);

private:
  TVersoCursor& FCursor;
  std::vector<std::uint8_t> FBeginKey;
  std::vector<std::uint8_t> FEndKey;
  bool FInEffect = false;
  std::int32_t FBeginSequence = 0;
  std::int32_t FEndSequence = 0;
  std::int32_t FWalkedRows = -1;
};
