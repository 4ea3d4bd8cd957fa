// Sparse bitmap: a set of record numbers 1..BitCount kept as a tree of
// 256-bit nodes that allocates storage only where bits are set, with one
// optional object per set bit. It backs the lock books, filters, ranges and
// physical-order navigation of the storage core.
//
// Tree layout: four levels below a root at level 0. One bit of a level-0
// node spans 16,777,216 values, of level 1 65,536, of level 2 256; a level-3
// node (leaf) holds the values themselves. A root at level 0 covers
// 1..2^32, more than any 32-bit record number, so positions inside the tree
// are computed in 64 bits. An inner node's bit c is set exactly when its
// child c holds set bits; a child whose bit is clear holds none.
#pragma once

#include "tablestore/base/BaseServices.h"

#include <cstddef>
#include <cstdint>

class TVersoSparseBitmapNode;

class TVersoSparseBitmap : public TVersoBaseObject {
public:
  // Minimal: free a node as soon as it becomes empty (else keep it, cleared,
  // for reuse). OwnsObjects: stored objects are freed by the set.
  // InitialLevel: the root's level, 0 (the engine's choice) to 3.
  TVersoSparseBitmap(bool Minimal, bool OwnsObjects, int InitialLevel = 0);
  ~TVersoSparseBitmap() override;

  // The logical size. Owners set it directly (the table's record count, or
  // 2147483647 for sets without a natural bound) and may raise it at any
  // time. Operations ignore values outside 1..BitCount.
  std::int32_t BitCount = 0;

  bool BitSet(std::int32_t Value) const;
  bool BitSet(std::int32_t Value, TVersoBaseObject*& StoredObject) const;
  void SetBit(std::int32_t Value);
  // Sets the Count values at Values, which ascend: each node on their way
  // is entered once for all of its values instead of once per value.
  void SetAscendingBits(const std::int32_t* Values, std::size_t Count);
  // Stores StoredObject at the bit. An object already stored there is freed
  // first when FreeStoredObject is set and the set owns its objects.
  void SetBit(std::int32_t Value, TVersoBaseObject* StoredObject, bool FreeStoredObject);
  // Removes the bit's stored object too, freeing it when FreeStoredObject is
  // set and the set owns its objects.
  void ClearBit(std::int32_t Value, bool FreeStoredObject);

  std::int32_t TotalBitsSet() const;

  // Move Value (0 = before bit 1) to the next or previous set or clear bit;
  // false, Value unchanged, when there is none within 1..BitCount.
  bool NextBitSet(std::int32_t& Value) const;
  bool NextBitSet(std::int32_t& Value, TVersoBaseObject*& StoredObject) const;
  bool NextBitClear(std::int32_t& Value) const;
  bool PriorBitSet(std::int32_t& Value) const;
  bool PriorBitSet(std::int32_t& Value, TVersoBaseObject*& StoredObject) const;
  bool PriorBitClear(std::int32_t& Value) const;

  // Pass up to MaxBits further set bits, counting them into ResultValue
  // (preset by the caller, normally 0). True only when ResultValue reached
  // MaxBits, Value then being that bit; otherwise false with ResultValue
  // counting the bits there were and Value at the last of them (unchanged
  // when there was none).
  bool NextBitsSet(std::int32_t& Value, std::int32_t& ResultValue, std::int32_t MaxBits) const;
  bool PriorBitsSet(std::int32_t& Value, std::int32_t& ResultValue, std::int32_t MaxBits) const;

  // Whole-set operations over bits 1..BitCount of this set; bits above
  // BitCount are cleared by them. NotBits and SetBits materialise one leaf
  // per 256 values of the range.
  void AndBits(const TVersoSparseBitmap& Source);
  void OrBits(const TVersoSparseBitmap& Source);
  void NotBits();
  void ClearBits();
  void SetBits();
  // Copies the size and the bits. Stored objects are copied only into a set
  // that does not own its objects: two owners of one object would both free
  // it.
  void Assign(const TVersoSparseBitmap& Source);

  // Number of tree nodes currently allocated, the root included.
  std::int32_t NodeCount() const;

private:
  std::int64_t Limit() const;
  bool SameShape(const TVersoSparseBitmap& Source) const;

  TVersoSparseBitmapNode* FRootNode;
  bool FMinimal;
  bool FOwnsObjects;
};
