// Sparse bitmap; see SparseBitmap.h.
//
// Inside a node, values and positions are 64-bit and 1-based within the
// node's own range (1..span*256). Forward searches start after a position
// (0 = before the first value); backward searches start before a position
// (span*256 + 1 = after the last value). Every operation takes the last
// value of the range it may touch (`limit`); the whole-set operations clear
// what lies beyond it.
#include "tablestore/base/SparseBitmap.h"

#include "tablestore/base/Bitmap.h"

#include <algorithm>
#include <vector>

using BitPos = std::int64_t;

// Stores a set of positive 32-bit values as a tree of 256-way nodes, optionally with an object per
// value. Levels run from 0 down to the leaves at 3; leaves hold the value bits and objects, while
// a bit in an inner node marks a child with set bits. Operations turn a value into a child number
// and a position within that child, then recurse. A marked child must exist, because FNodes[c] is
// followed without a null test once its bit is seen. TVersoSparseBitmap checks ranges and passes
// Limit() down to the nodes.
class TVersoSparseBitmapNode : public TVersoBaseObject {
public:
  TVersoSparseBitmapNode(int ALevel, TVersoSparseBitmapNode* AUpper, bool AMinimal,
                         bool AOwnsObjects)
      : FLevel(ALevel), FBitmap(256), FUpperNode(AUpper), FMinimal(AMinimal),
        FOwnsObjects(AOwnsObjects) {}
  ~TVersoSparseBitmapNode() override;

  bool IsLeaf() const { return FLevel == 3; }
  // Shifts rather than divisions: the descent of every bit operation
  // computes them once per level.
  int SpanShift() const { return 8 * (3 - FLevel); }
  // Number of values under one child slot: 1 in a leaf, 256 at level 2, 65536 at level 1 and
  // 16777216 at level 0.
  BitPos Span() const { return BitPos{1} << SpanShift(); }
  // At level 0 this is 2^32, which is why positions are 64-bit.
  BitPos Coverage() const { return Span() * 256; }
  bool IsEmpty() const { return FBitmap.IsEmpty(); }

  bool BitSet(BitPos v, TVersoBaseObject** obj) const;
  void SetBit(BitPos v, TVersoBaseObject* obj, bool withObj, bool freeStored);
  // Values ascend and lie in Offset + 1 .. Offset + Coverage().
  void SetAscendingBits(const std::int32_t* Values, const std::int32_t* End, BitPos Offset);
  bool ClearBit(BitPos v, bool freeStored);
  std::int64_t TotalBitsSet() const;
  std::int32_t NodeCount() const;

  bool NextBitSet(BitPos& v, BitPos limit, TVersoBaseObject** obj) const;
  bool PriorBitSet(BitPos& v, TVersoBaseObject** obj) const;
  bool NextBitClear(BitPos& v, BitPos limit) const;
  bool PriorBitClear(BitPos& v) const;
  bool NextBitsSet(BitPos& v, std::int32_t& count, std::int32_t max, BitPos limit) const;
  bool PriorBitsSet(BitPos& v, std::int32_t& count, std::int32_t max) const;

  bool AndBits(const TVersoSparseBitmapNode& src, BitPos limit);
  bool OrBits(const TVersoSparseBitmapNode& src, BitPos limit);
  bool NotBits(BitPos limit);
  void SetBits(BitPos limit);
  bool CutTo(BitPos limit);
  void ClearBits();
  void Assign(const TVersoSparseBitmapNode& src);

private:
  int ChildOf(BitPos v) const {
    // The - 1 comes from positions being 1-based: at level 2, 256 gives (255 >> 8) + 1 = 1 and 257
    // gives 2. Position 0, the start of a forward search, maps to the first child.
    return v <= 0 ? 1 : static_cast<int>(((v - 1) >> SpanShift()) + 1);
  }
  BitPos Base(int c) const { return BitPos{c - 1} << SpanShift(); }
  // Turns the node's limit into the child's own. At level 2 with limit 600, child 2 gets its full
  // 256 and child 3 gets 600 - 512 = 88. For children up to ChildOf(limit) the result is at least
  // 1.
  BitPos ChildLimit(int c, BitPos limit) const { return std::min(Span(), limit - Base(c)); }
  TVersoSparseBitmapNode* Child(int c) const {
    // The array reaches only as far as the highest slot asked for so far, so a child number past
    // its end simply has no node.
    return c < static_cast<int>(FNodes.size()) ? FNodes[c] : nullptr;
  }
  TVersoSparseBitmapNode* MakeChild(int c);
  void EmptyChild(int c);
  void CutBeyond(int maxChild);
  void DropAllChildren();
  TVersoBaseObject* ObjectAt(BitPos v) const {
    return v < static_cast<BitPos>(FObjects.size()) ? FObjects[v] : nullptr;
  }
  void StoreObject(BitPos v, TVersoBaseObject* obj, bool freeStored);
  void TakeObject(BitPos v, bool freeIt);
  void ReleaseObjectsOfClearBits();
  void FreeAllObjects();
  template <class Op>
  void CombineLeaf(const TVersoBitmap* src, BitPos limit, Op op);

  int FLevel;
  TVersoBitmap FBitmap;
  TVersoSparseBitmapNode* FUpperNode;
  bool FMinimal;
  bool FOwnsObjects;
  std::vector<TVersoSparseBitmapNode*> FNodes;  // slots 1..256; slot 0 unused
  std::vector<TVersoBaseObject*> FObjects;      // leaves: slots 1..256
};

namespace {

// Grows a slot array to hold index `slot`, capacity in steps of 32.
template <class T>
void EnsureSlot(std::vector<T*>& slots, BitPos slot) {
  // Slot 40 needs 41 entries, so 64 are reserved but the size becomes 41. The readers test against
  // the size, not the capacity.
  const auto needed = static_cast<std::size_t>(slot + 1);
  if (slots.size() >= needed) return;
  slots.reserve((needed + 31) / 32 * 32);
  slots.resize(needed, nullptr);
}

}  // namespace

TVersoSparseBitmapNode::~TVersoSparseBitmapNode() {
  for (TVersoSparseBitmapNode* child : FNodes) delete child;
  FreeAllObjects();
}

TVersoSparseBitmapNode* TVersoSparseBitmapNode::MakeChild(int c) {
  EnsureSlot(FNodes, c);
  // An existing child is reused; in a set that is not minimal it may be one that was cleared and
  // kept. The caller marks the bit in FBitmap itself, once the child holds something.
  if (FNodes[c] == nullptr)
    FNodes[c] = new TVersoSparseBitmapNode(FLevel + 1, this, FMinimal, FOwnsObjects);
  return FNodes[c];
}

// A child that lost its last set bit is freed in a minimal set and kept
// (cleared) otherwise; its bit in this node is cleared in both cases.
void TVersoSparseBitmapNode::EmptyChild(int c) {
  FBitmap.ClearBit(c);
  TVersoSparseBitmapNode* child = Child(c);
  if (child == nullptr) return;
  if (FMinimal) {
    FNodes[c] = nullptr;
    delete child;
  } else {
    child->ClearBits();
  }
}

void TVersoSparseBitmapNode::CutBeyond(int maxChild) {
  // The search starts after maxChild, so that child stays. EmptyChild clears the bit just found,
  // and c then carries the search onward.
  std::int32_t c = maxChild;
  while (FBitmap.NextBitSet(c)) EmptyChild(c);
}

void TVersoSparseBitmapNode::DropAllChildren() {
  for (TVersoSparseBitmapNode*& child : FNodes) {
    delete child;
    child = nullptr;
  }
  FNodes.clear();
}

void TVersoSparseBitmapNode::StoreObject(BitPos v, TVersoBaseObject* obj, bool freeStored) {
  EnsureSlot(FObjects, v);
  TVersoBaseObject* old = FObjects[v];
  // Storing the same object again must not free it. Without freeStored, or in a set that does not
  // own its objects, the old pointer is merely dropped.
  if (old != nullptr && old != obj && freeStored && FOwnsObjects) delete old;
  FObjects[v] = obj;
}

void TVersoSparseBitmapNode::TakeObject(BitPos v, bool freeIt) {
  if (v >= static_cast<BitPos>(FObjects.size()) || FObjects[v] == nullptr) return;
  TVersoBaseObject* old = FObjects[v];
  // The slot is emptied before the delete, so the object's destructor never runs while the leaf
  // still points to it.
  FObjects[v] = nullptr;
  if (freeIt && FOwnsObjects) delete old;
}

// A bit cleared by a whole-set operation gives up its object, so that a
// later SetBit of the same value never finds a stale one.
void TVersoSparseBitmapNode::ReleaseObjectsOfClearBits() {
  for (std::size_t v = 1; v < FObjects.size(); ++v)
    if (FObjects[v] != nullptr && !FBitmap.BitSet(static_cast<std::int32_t>(v)))
      TakeObject(static_cast<BitPos>(v), true);
}

void TVersoSparseBitmapNode::FreeAllObjects() {
  if (FOwnsObjects)
    for (TVersoBaseObject* obj : FObjects) delete obj;
  // Clearing the array also shrinks its size to 0, which ObjectAt and TakeObject read as no object
  // stored.
  FObjects.clear();
}

bool TVersoSparseBitmapNode::BitSet(BitPos v, TVersoBaseObject** obj) const {
  if (IsLeaf()) {
    const bool set = FBitmap.BitSet(static_cast<std::int32_t>(v));
    // The object is reported only together with a set bit; a value set without one yields nullptr.
    if (obj != nullptr) *obj = set ? ObjectAt(v) : nullptr;
    return set;
  }
  const int c = ChildOf(v);
  if (!FBitmap.BitSet(c)) {
    if (obj != nullptr) *obj = nullptr;
    return false;
  }
  return FNodes[c]->BitSet(v - Base(c), obj);
}

void TVersoSparseBitmapNode::SetBit(BitPos v, TVersoBaseObject* obj, bool withObj, bool freeStored) {
  if (IsLeaf()) {
    // Without withObj an object already stored for this value stays in place. With it the slot is
    // overwritten, even by nullptr.
    if (withObj) StoreObject(v, obj, freeStored);
    FBitmap.SetBit(static_cast<std::int32_t>(v));
    return;
  }
  const int c = ChildOf(v);
  TVersoSparseBitmapNode* child = MakeChild(c);
  child->SetBit(v - Base(c), obj, withObj, freeStored);
  // The child is marked only after the call below it has set its bit, so a marked child exists and
  // is not empty.
  FBitmap.SetBit(c);
}

void TVersoSparseBitmapNode::SetAscendingBits(const std::int32_t* Values,
                                              const std::int32_t* End, BitPos Offset) {
  if (IsLeaf()) {
    for (; Values != End; ++Values) FBitmap.SetBit(static_cast<std::int32_t>(*Values - Offset));
    return;
  }
  while (Values != End) {
    const int c = ChildOf(*Values - Offset);
    // Last value that falls under child c. With Offset 0 at level 2, the values 3, 200, 300 split
    // into 3, 200 for child 1 (end 256) and 300 for child 2, whose leaf sets bit 300 - 256 = 44.
    const BitPos childEnd = Offset + Base(c) + Span();
    const std::int32_t* next = Values;
    while (next != End && *next <= childEnd) ++next;
    // The whole run goes down in one call, so the path to a leaf is walked once per run and not
    // once per value. The first value of a run lies within childEnd, so each pass moves forward.
    MakeChild(c)->SetAscendingBits(Values, next, Offset + Base(c));
    FBitmap.SetBit(c);
    Values = next;
  }
}

// Answers whether this node is empty afterwards.
bool TVersoSparseBitmapNode::ClearBit(BitPos v, bool freeStored) {
  if (IsLeaf()) {
    TakeObject(v, freeStored);
    FBitmap.ClearBit(static_cast<std::int32_t>(v));
    return IsEmpty();
  }
  const int c = ChildOf(v);
  // Nothing is stored under an unmarked child. The answer false tells the parent that this call
  // emptied nothing, so it keeps its own mark.
  if (!FBitmap.BitSet(c)) return false;
  // Emptiness travels upward: a child that has just lost its last bit is unmarked here, which may
  // in turn empty this node for its parent.
  if (FNodes[c]->ClearBit(v - Base(c), freeStored)) EmptyChild(c);
  return IsEmpty();
}

std::int64_t TVersoSparseBitmapNode::TotalBitsSet() const {
  if (IsLeaf()) return FBitmap.TotalBitsSet();
  std::int64_t total = 0;
  std::int32_t c = 0;
  while (FBitmap.NextBitSet(c)) total += FNodes[c]->TotalBitsSet();
  return total;
}

std::int32_t TVersoSparseBitmapNode::NodeCount() const {
  std::int32_t count = 1;
  // Goes by the child pointers and not by the bits, so cleared children that a set keeps when it
  // is not minimal are counted too.
  for (const TVersoSparseBitmapNode* child : FNodes)
    if (child != nullptr) count += child->NodeCount();
  return count;
}

bool TVersoSparseBitmapNode::NextBitSet(BitPos& v, BitPos limit, TVersoBaseObject** obj) const {
  if (IsLeaf()) {
    std::int32_t p = static_cast<std::int32_t>(v);
    // v is written only on success; the inner levels rely on it staying as it was after a miss.
    if (!FBitmap.NextBitSet(p) || p > limit) return false;
    v = p;
    if (obj != nullptr) *obj = ObjectAt(p);
    return true;
  }
  const int maxC = ChildOf(limit);
  std::int32_t c = v == 0 ? 1 : ChildOf(v);
  // Position within the child, which may be its very last: at level 2, v = 256 gives child 1 with
  // w = 256. Nothing follows there, and the loop below moves on.
  BitPos w = v - Base(c);
  if (c > maxC) return false;
  // With 5 and 600 set at level 2 and v = 5, child 1 has nothing after 5. The loop then jumps to
  // child 3 with w = 0, finds 88 there, and v becomes 512 + 88 = 600.
  if (!FBitmap.BitSet(c) || !FNodes[c]->NextBitSet(w, ChildLimit(c, limit), obj)) {
    do {
      if (!FBitmap.NextBitSet(c) || c > maxC) return false;
      w = 0;
    } while (!FNodes[c]->NextBitSet(w, ChildLimit(c, limit), obj));
  }
  v = Base(c) + w;
  return true;
}

bool TVersoSparseBitmapNode::PriorBitSet(BitPos& v, TVersoBaseObject** obj) const {
  if (IsLeaf()) {
    std::int32_t p = static_cast<std::int32_t>(v);
    if (!FBitmap.PriorBitSet(p)) return false;
    v = p;
    if (obj != nullptr) *obj = ObjectAt(p);
    return true;
  }
  if (v <= 1) return false;
  // Uses v - 1 because the search is for values below v: at level 2, 257 must look in child 1,
  // with w = 257, one past its end.
  std::int32_t c = ChildOf(v - 1);
  BitPos w = v - Base(c);
  if (!FBitmap.BitSet(c) || !FNodes[c]->PriorBitSet(w, obj)) {
    do {
      if (!FBitmap.PriorBitSet(c)) return false;
      // Further children are searched from behind their last value. No limit is needed going
      // backward, since the public methods cap the start at Limit() + 1.
      w = Span() + 1;
    } while (!FNodes[c]->PriorBitSet(w, obj));
  }
  v = Base(c) + w;
  return true;
}

bool TVersoSparseBitmapNode::NextBitClear(BitPos& v, BitPos limit) const {
  if (IsLeaf()) {
    std::int32_t p = static_cast<std::int32_t>(v);
    if (!FBitmap.NextBitClear(p) || p > limit) return false;
    v = p;
    return true;
  }
  const int maxC = ChildOf(limit);
  int c = v == 0 ? 1 : ChildOf(v);
  BitPos w = v - Base(c);
  // Steps through each child number, not just the marked ones, because a child without a mark is
  // where clear bits are certain.
  for (; c <= maxC; ++c, w = 0) {
    const BitPos childLimit = ChildLimit(c, limit);
    if (!FBitmap.BitSet(c)) {  // an unmarked child holds no set bit
      // If w already stands at the child's end, the next value belongs to the next child. At level
      // 2 with v = 256 and child 1 unmarked, 257 > 256 fails here, and child 2 is tried with w =
      // 0.
      if (w + 1 <= childLimit) {
        v = Base(c) + w + 1;
        return true;
      }
    } else if (FNodes[c]->NextBitClear(w, childLimit)) {
      v = Base(c) + w;
      return true;
    }
  }
  return false;
}

bool TVersoSparseBitmapNode::PriorBitClear(BitPos& v) const {
  if (IsLeaf()) {
    std::int32_t p = static_cast<std::int32_t>(v);
    if (!FBitmap.PriorBitClear(p)) return false;
    v = p;
    return true;
  }
  if (v <= 1) return false;
  int c = ChildOf(v - 1);
  BitPos w = v - Base(c);
  for (; c >= 1; --c, w = Span() + 1) {
    if (!FBitmap.BitSet(c)) {
      if (w - 1 >= 1) {
        // With child 2 unmarked at level 2 and v = 513, w is 257 and the answer is 256 + 257 - 1 =
        // 512.
        v = Base(c) + w - 1;
        return true;
      }
    } else if (FNodes[c]->PriorBitClear(w)) {
      v = Base(c) + w;
      return true;
    }
  }
  return false;
}

// Answers whether `count` reached `max`; `v` follows the last bit passed.
bool TVersoSparseBitmapNode::NextBitsSet(BitPos& v, std::int32_t& count, std::int32_t max,
                                         BitPos limit) const {
  if (IsLeaf()) {
    std::int32_t p = static_cast<std::int32_t>(v);
    // count runs on across leaves and is not reset, so max applies to the whole walk. A bit found
    // beyond the limit leaves v at the last one counted.
    while (count < max && FBitmap.NextBitSet(p) && p <= limit) {
      v = p;
      ++count;
    }
    return count >= max;
  }
  const int maxC = ChildOf(limit);
  std::int32_t c = v == 0 ? 1 : ChildOf(v);
  BitPos w = v - Base(c);
  if (c > maxC) return count >= max;
  if (!FBitmap.BitSet(c)) {
    if (!FBitmap.NextBitSet(c) || c > maxC) return count >= max;
    w = 0;
  }
  while (true) {
    const std::int32_t before = count;
    const bool reached = FNodes[c]->NextBitsSet(w, count, max, ChildLimit(c, limit));
    // v moves only if this child added to the count; otherwise w is a mere starting point. For 10,
    // 20 and 300 with max 3 at level 2, child 1 leaves v = 20 and count = 2, then child 2 returns
    // w = 44, so v = 300.
    if (count != before) v = Base(c) + w;
    if (reached) return true;
    if (!FBitmap.NextBitSet(c) || c > maxC) return false;
    w = 0;
  }
}

bool TVersoSparseBitmapNode::PriorBitsSet(BitPos& v, std::int32_t& count, std::int32_t max) const {
  if (IsLeaf()) {
    std::int32_t p = static_cast<std::int32_t>(v);
    while (count < max && FBitmap.PriorBitSet(p)) {
      v = p;
      ++count;
    }
    return count >= max;
  }
  if (v <= 1) return count >= max;
  std::int32_t c = ChildOf(v - 1);
  BitPos w = v - Base(c);
  if (!FBitmap.BitSet(c)) {
    if (!FBitmap.PriorBitSet(c)) return count >= max;
    w = Span() + 1;
  }
  while (true) {
    const std::int32_t before = count;
    const bool reached = FNodes[c]->PriorBitsSet(w, count, max);
    // As in NextBitsSet, v keeps the last counted value when this child added none.
    if (count != before) v = Base(c) + w;
    if (reached) return true;
    if (!FBitmap.PriorBitSet(c)) return false;
    w = Span() + 1;
  }
}

// Runs `op` on the leaf's bitmap cut to `limit` bits (and on a copy of the
// source cut the same way), then restores 256 bits, which clears the bits
// beyond the limit. The restore also runs when `op` throws.
template <class Op>
void TVersoSparseBitmapNode::CombineLeaf(const TVersoBitmap* src, BitPos limit, Op op) {
  const auto bits = static_cast<std::int32_t>(limit);
  if (bits >= 256) {
    // A full leaf needs no cut, so the source's bitmap is passed on directly without a copy.
    op(FBitmap, src);
  } else {
    TVersoBitmap cutSource;
    if (src != nullptr) {
      cutSource.Assign(*src);
      cutSource.SetBitCount(bits);
    }
    // Set up before the bitmap is cut, so its destructor restores the 256 bits on every way out of
    // this block.
    struct Restore {
      TVersoBitmap& bitmap;
      ~Restore() { bitmap.SetBitCount(256); }
    } restore{FBitmap};
    FBitmap.SetBitCount(bits);
    op(FBitmap, src != nullptr ? &cutSource : nullptr);
  }
  // Runs after the block has ended, when the bitmap has its 256 bits back. Objects beyond the
  // limit are therefore tested as clear and released as well.
  ReleaseObjectsOfClearBits();
}

bool TVersoSparseBitmapNode::AndBits(const TVersoSparseBitmapNode& src, BitPos limit) {
  if (IsLeaf()) {
    CombineLeaf(&src.FBitmap, limit, [](TVersoBitmap& b, const TVersoBitmap* s) { b.AndBits(*s); });
    return IsEmpty();
  }
  const int maxC = ChildOf(limit);
  CutBeyond(maxC);
  std::int32_t c = 0;
  while (FBitmap.NextBitSet(c)) {
    // The source's bit is tested first, because only a marked child there may be followed. A child
    // that the source lacks is emptied outright.
    if (!src.FBitmap.BitSet(c) || FNodes[c]->AndBits(*src.FNodes[c], ChildLimit(c, limit)))
      EmptyChild(c);
  }
  return IsEmpty();
}

bool TVersoSparseBitmapNode::OrBits(const TVersoSparseBitmapNode& src, BitPos limit) {
  if (IsLeaf()) {
    CombineLeaf(&src.FBitmap, limit, [](TVersoBitmap& b, const TVersoBitmap* s) { b.OrBits(*s); });
    return IsEmpty();
  }
  const int maxC = ChildOf(limit);
  // CutBeyond would not do here. The loop visits only children marked in the source, so a last
  // child that exists in this set alone would keep its bits beyond the limit.
  CutTo(limit);
  std::int32_t c = 0;
  while (src.FBitmap.NextBitSet(c) && c <= maxC) {
    // Only bits are merged; a value that comes from the source gets no object here.
    if (MakeChild(c)->OrBits(*src.FNodes[c], ChildLimit(c, limit)))
      EmptyChild(c);
    else
      FBitmap.SetBit(c);
  }
  return IsEmpty();
}

bool TVersoSparseBitmapNode::NotBits(BitPos limit) {
  if (IsLeaf()) {
    CombineLeaf(nullptr, limit, [](TVersoBitmap& b, const TVersoBitmap*) { b.NotBits(); });
    return IsEmpty();
  }
  const int maxC = ChildOf(limit);
  CutBeyond(maxC);
  for (int c = 1; c <= maxC; ++c) {
    // Children without set bits must be created too, since their inverse is full. A full child
    // turns empty and loses its mark, so inverting an empty set builds nodes all the way up to the
    // limit.
    if (MakeChild(c)->NotBits(ChildLimit(c, limit)))
      EmptyChild(c);
    else
      FBitmap.SetBit(c);
  }
  return IsEmpty();
}

void TVersoSparseBitmapNode::SetBits(BitPos limit) {
  if (IsLeaf()) {
    CombineLeaf(nullptr, limit, [](TVersoBitmap& b, const TVersoBitmap*) { b.SetBits(); });
    return;
  }
  const int maxC = ChildOf(limit);
  CutBeyond(maxC);
  for (int c = 1; c <= maxC; ++c) {
    MakeChild(c)->SetBits(ChildLimit(c, limit));
    // No test for emptiness is needed: each child up to maxC gets a limit of at least 1 and so at
    // least one bit.
    FBitmap.SetBit(c);
  }
}

// Clears every bit beyond `limit`; answers whether the node is then empty.
bool TVersoSparseBitmapNode::CutTo(BitPos limit) {
  if (IsLeaf()) {
    // The operation does nothing; cutting the bitmap to the limit and restoring it is what clears
    // the bits.
    CombineLeaf(nullptr, limit, [](TVersoBitmap&, const TVersoBitmap*) {});
    return IsEmpty();
  }
  const int maxC = ChildOf(limit);
  CutBeyond(maxC);
  // Only child maxC can straddle the limit: those after it are gone by now, and those before it
  // lie wholly within. One path down the tree is enough.
  if (FBitmap.BitSet(maxC) && FNodes[maxC]->CutTo(ChildLimit(maxC, limit))) EmptyChild(maxC);
  return IsEmpty();
}

void TVersoSparseBitmapNode::ClearBits() {
  if (IsLeaf()) {
    FreeAllObjects();
  } else {
    std::int32_t c = 0;
    while (FBitmap.NextBitSet(c)) EmptyChild(c);
  }
  FBitmap.ClearBits();
}

void TVersoSparseBitmapNode::Assign(const TVersoSparseBitmapNode& src) {
  if (&src == this) return;
  // Children sit one level below their parent, so nodes built for the old level cannot be reused
  // and are dropped before the level changes.
  if (src.FLevel != FLevel) {
    ClearBits();
    DropAllChildren();
    FLevel = src.FLevel;
  }
  if (IsLeaf()) {
    FreeAllObjects();
    FBitmap.Assign(src.FBitmap);
    // Most sets store no objects: their copy needs no walk over the bits.
    if (!FOwnsObjects && !src.FObjects.empty()) {
      std::int32_t v = 0;
      while (FBitmap.NextBitSet(v))
        if (TVersoBaseObject* obj = src.ObjectAt(v)) StoreObject(v, obj, false);
    }
    return;
  }
  // Covers the longer of the two arrays, so children that exist only in this set are emptied as
  // well.
  const int slots = static_cast<int>(std::max(FNodes.size(), src.FNodes.size()));
  for (int c = 1; c < slots; ++c) {
    if (src.FBitmap.BitSet(c)) {
      MakeChild(c)->Assign(*src.FNodes[c]);
      FBitmap.SetBit(c);
    } else {
      EmptyChild(c);
    }
  }
}

// ---------------------------------------------------------------------------

TVersoSparseBitmap::TVersoSparseBitmap(bool Minimal, bool OwnsObjects, int InitialLevel)
    : FRootNode(new TVersoSparseBitmapNode(std::clamp(InitialLevel, 0, 3), nullptr, Minimal,
                                           OwnsObjects)),
      FMinimal(Minimal), FOwnsObjects(OwnsObjects) {}

TVersoSparseBitmap::~TVersoSparseBitmap() { delete FRootNode; }

std::int64_t TVersoSparseBitmap::Limit() const {
  // A negative BitCount counts as 0. A root at level 3 covers 256 values, so a BitCount of 1000
  // still gives a limit of 256.
  return std::min<std::int64_t>(std::max(BitCount, 0), FRootNode->Coverage());
}

bool TVersoSparseBitmap::BitSet(std::int32_t Value) const {
  if (Value <= 0 || Value > Limit()) return false;
  return FRootNode->BitSet(Value, nullptr);
}

bool TVersoSparseBitmap::BitSet(std::int32_t Value, TVersoBaseObject*& StoredObject) const {
  StoredObject = nullptr;
  if (Value <= 0 || Value > Limit()) return false;
  return FRootNode->BitSet(Value, &StoredObject);
}

void TVersoSparseBitmap::SetBit(std::int32_t Value) {
  if (Value <= 0 || Value > Limit()) return;
  FRootNode->SetBit(Value, nullptr, false, false);
}

void TVersoSparseBitmap::SetAscendingBits(const std::int32_t* Values, std::size_t Count) {
  const std::int32_t* first = Values;
  const std::int32_t* last = Values + Count;
  // Only the two ends are trimmed, which relies on the values being ascending; one out of order in
  // the middle would reach the nodes unchecked.
  const std::int64_t limit = Limit();
  while (first != last && *first <= 0) ++first;
  while (last != first && last[-1] > limit) --last;
  if (first != last) FRootNode->SetAscendingBits(first, last, 0);
}

void TVersoSparseBitmap::SetBit(std::int32_t Value, TVersoBaseObject* StoredObject,
                                bool FreeStoredObject) {
  if (Value <= 0 || Value > Limit()) return;
  FRootNode->SetBit(Value, StoredObject, true, FreeStoredObject);
}

void TVersoSparseBitmap::ClearBit(std::int32_t Value, bool FreeStoredObject) {
  if (Value <= 0 || Value > Limit()) return;
  FRootNode->ClearBit(Value, FreeStoredObject);
}

std::int32_t TVersoSparseBitmap::TotalBitsSet() const {
  // The values are distinct positive 32-bit numbers, so their count fits the narrower type.
  return static_cast<std::int32_t>(FRootNode->TotalBitsSet());
}

bool TVersoSparseBitmap::NextBitSet(std::int32_t& Value) const {
  TVersoBaseObject* ignored = nullptr;
  return NextBitSet(Value, ignored);
}

bool TVersoSparseBitmap::NextBitSet(std::int32_t& Value, TVersoBaseObject*& StoredObject) const {
  StoredObject = nullptr;
  BitPos v = std::max<BitPos>(Value, 0);
  // Also ends the search when BitCount is 0 or negative, so the root is not searched with a limit
  // of 0.
  if (v >= BitCount) return false;
  if (!FRootNode->NextBitSet(v, Limit(), &StoredObject)) return false;
  Value = static_cast<std::int32_t>(v);
  return true;
}

bool TVersoSparseBitmap::NextBitClear(std::int32_t& Value) const {
  BitPos v = std::max<BitPos>(Value, 0);
  if (v >= BitCount) return false;
  if (!FRootNode->NextBitClear(v, Limit())) return false;
  Value = static_cast<std::int32_t>(v);
  return true;
}

bool TVersoSparseBitmap::PriorBitSet(std::int32_t& Value) const {
  TVersoBaseObject* ignored = nullptr;
  return PriorBitSet(Value, ignored);
}

bool TVersoSparseBitmap::PriorBitSet(std::int32_t& Value, TVersoBaseObject*& StoredObject) const {
  StoredObject = nullptr;
  if (Value <= 0) return false;
  // A start far above the range is brought down to just after the last allowed value, so bits
  // beyond the limit are not reported.
  BitPos v = std::min<BitPos>(Value, Limit() + 1);
  if (!FRootNode->PriorBitSet(v, &StoredObject)) return false;
  Value = static_cast<std::int32_t>(v);
  return true;
}

bool TVersoSparseBitmap::PriorBitClear(std::int32_t& Value) const {
  if (Value <= 0) return false;
  BitPos v = std::min<BitPos>(Value, Limit() + 1);
  if (!FRootNode->PriorBitClear(v)) return false;
  Value = static_cast<std::int32_t>(v);
  return true;
}

bool TVersoSparseBitmap::NextBitsSet(std::int32_t& Value, std::int32_t& ResultValue,
                                     std::int32_t MaxBits) const {
  BitPos v = std::max<BitPos>(Value, 0);
  if (v >= BitCount) return false;
  const std::int32_t before = ResultValue;
  const bool reached = FRootNode->NextBitsSet(v, ResultValue, MaxBits, Limit());
  // ResultValue is added to, not set, so a caller can carry a count from one call to the next.
  // Value stays as it was when nothing was counted.
  if (ResultValue != before) Value = static_cast<std::int32_t>(v);
  return reached;
}

bool TVersoSparseBitmap::PriorBitsSet(std::int32_t& Value, std::int32_t& ResultValue,
                                      std::int32_t MaxBits) const {
  if (Value <= 0) return false;
  const BitPos start = std::min<BitPos>(Value, Limit() + 1);
  BitPos v = start;
  const std::int32_t before = ResultValue;
  const bool reached = FRootNode->PriorBitsSet(v, ResultValue, MaxBits);
  if (ResultValue != before) Value = static_cast<std::int32_t>(v);
  return reached;
}

bool TVersoSparseBitmap::SameShape(const TVersoSparseBitmap& Source) const {
  // Coverage depends on the level alone, so equal coverage means equal levels, and the two trees
  // can be walked node by node.
  return Source.FRootNode->Coverage() == FRootNode->Coverage();
}

// Sets of different root levels are combined value by value.
void TVersoSparseBitmap::AndBits(const TVersoSparseBitmap& Source) {
  if (&Source == this) return;
  // The node operations expect a limit of at least 1; a limit of 0 leaves no values, so the set is
  // just cleared.
  if (Limit() == 0) {
    ClearBits();
  } else if (SameShape(Source)) {
    FRootNode->AndBits(*Source.FRootNode, Limit());
  } else {
    std::int32_t v = 0;
    // Clearing during the walk does no harm, because the search resumes from the number v and not
    // from a place in the tree.
    while (NextBitSet(v))
      if (!Source.BitSet(v)) ClearBit(v, true);
  }
}

void TVersoSparseBitmap::OrBits(const TVersoSparseBitmap& Source) {
  if (&Source == this) return;
  if (Limit() == 0) {
    ClearBits();
  } else if (SameShape(Source)) {
    FRootNode->OrBits(*Source.FRootNode, Limit());
  } else {
    std::int32_t v = 0;
    while (Source.NextBitSet(v) && v <= Limit()) SetBit(v);
  }
}

void TVersoSparseBitmap::NotBits() {
  if (Limit() == 0)
    ClearBits();
  else
    FRootNode->NotBits(Limit());
}

void TVersoSparseBitmap::ClearBits() { FRootNode->ClearBits(); }

void TVersoSparseBitmap::SetBits() {
  if (Limit() == 0) {
    ClearBits();
    return;
  }
  FRootNode->SetBits(Limit());
}

void TVersoSparseBitmap::Assign(const TVersoSparseBitmap& Source) {
  if (&Source == this) return;
  // BitCount and the root's level come from the source, while the minimal and ownership settings
  // of this set stay as they were.
  BitCount = Source.BitCount;
  FRootNode->Assign(*Source.FRootNode);
}

std::int32_t TVersoSparseBitmap::NodeCount() const { return FRootNode->NodeCount(); }
