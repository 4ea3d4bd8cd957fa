// Flat bitmap of a fixed number of bits: the used handles of a handle table
// and the 256-bit maps inside every node of a sparse bitmap.
//
// Bits are numbered from 1. Bit n lives in bit (n - 1) mod 32 (least
// significant first) of word (n - 1) div 32. Bits above BitCount in the last
// word are always 0, so whole-word scans and counts need no edge handling.
// Position 0 stands for "before bit 1" in forward searches.
#pragma once

#include "tablestore/base/BaseServices.h"

#include <cstdint>
#include <vector>

class TVersoBitmap : public TVersoBaseObject {
public:
  TVersoBitmap() = default;
  explicit TVersoBitmap(std::int32_t ABitCount) { SetBitCount(ABitCount); }

  std::int32_t BitCount() const { return FBitCount; }
  // Keeps the bits below the new count; new bits are 0.
  void SetBitCount(std::int32_t Value);

  // Values outside 1..BitCount answer false or change nothing.
  bool BitSet(std::int32_t Value) const;
  void SetBit(std::int32_t Value);
  void ClearBit(std::int32_t Value);

  std::int32_t TotalBitsSet() const;
  bool IsEmpty() const;

  // Move Value to the next (or previous) set or clear bit after (before) it;
  // false, with Value unchanged, when there is none within 1..BitCount.
  bool NextBitSet(std::int32_t& Value) const;
  bool NextBitClear(std::int32_t& Value) const;
  bool PriorBitSet(std::int32_t& Value) const;
  bool PriorBitClear(std::int32_t& Value) const;

  // Walk up to MaxBits set bits after (before) Value, counting them into
  // ResultValue (which the caller presets, normally to 0) and leaving Value
  // at the last one passed; stops with true once ResultValue reaches
  // MaxBits, else answers whether any set bit was found.
  bool NextBitsSet(std::int32_t& Value, std::int32_t& ResultValue, std::int32_t MaxBits) const;
  bool PriorBitsSet(std::int32_t& Value, std::int32_t& ResultValue, std::int32_t MaxBits) const;

  // Two-operand operations require Source to have the same bit count; a
  // Source of another size raises Exception and leaves this one unchanged.
  void AndBits(const TVersoBitmap& Source);
  void OrBits(const TVersoBitmap& Source);
  void XorBits(const TVersoBitmap& Source);
  void NotBits();
  void ClearBits();
  void SetBits();
  void Assign(const TVersoBitmap& Source);

  // Allocated words (the word count rounded up to a multiple of 8).
  std::int32_t Capacity() const { return FCapacity; }

  TVersoBitmap(const TVersoBitmap& Source) : TVersoBaseObject() { Assign(Source); }
  TVersoBitmap& operator=(const TVersoBitmap& Source) {
    Assign(Source);
    return *this;
  }

private:
  void CheckSameSize(const TVersoBitmap& Source) const;
  void ClearEdge();
  std::uint32_t* Words() { return FHeapWords.empty() ? FInlineWords : FHeapWords.data(); }
  const std::uint32_t* Words() const {
    return FHeapWords.empty() ? FInlineWords : FHeapWords.data();
  }

  // Up to 256 bits (every node of a sparse bitmap) live in the object
  // itself, so that a node costs one allocation, not two.
  static constexpr std::int32_t InlineWordCount = 8;
  std::uint32_t FInlineWords[InlineWordCount] = {};
  std::vector<std::uint32_t> FHeapWords;
  std::int32_t FCapacity = 0;
  std::int32_t FWordCount = 0;
  std::int32_t FBitCount = 0;
  std::int32_t FAllocatedBitCount = 0;
  std::int32_t FEdgeBitCount = 0;
};
