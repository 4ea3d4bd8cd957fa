// Flat bitmap; see Bitmap.h.
#include "tablestore/base/Bitmap.h"

#include "platform/rtl/Exceptions.h"

#include <algorithm>
#include <bit>

namespace {

// Searches for clear bits reuse the set-bit scan by flipping each word with this mask.
constexpr std::uint32_t AllOnes = 0xFFFFFFFFu;

// Mask of the bits at and above position `bit` (0..31) of a word.
std::uint32_t MaskFrom(int bit) { return AllOnes << bit; }
// Mask of the bits at and below position `bit` (0..31) of a word.
std::uint32_t MaskUpTo(int bit) { return bit == 31 ? AllOnes : (AllOnes >> (31 - bit)); }

// Index (0-based bit number) of the first set bit at or after `from`, or -1.
std::int64_t ScanUp(const std::uint32_t* words, std::int32_t wordCount,
                    std::int64_t from, bool wantSet) {
  std::int64_t w = from >> 5;
  if (w >= wordCount) return -1;
  const std::uint32_t flip = wantSet ? 0u : AllOnes;
  // Only the first word is masked, so that bits before `from` cannot match; later words count in
  // full.
  std::uint32_t word = (words[w] ^ flip) & MaskFrom(static_cast<int>(from & 31));
  while (word == 0) {
    if (++w >= wordCount) return -1;
    word = words[w] ^ flip;
  }
  // With w = 1 and word = 0x8 the answer is 32 + 3 = 35. A search for clear bits can also stop at
  // an unused bit of the last word, which the caller has to reject.
  return (w << 5) + std::countr_zero(word);
}

// Index of the last set bit at or before `from`, or -1.
std::int64_t ScanDown(const std::uint32_t* words, std::int64_t from, bool wantSet) {
  if (from < 0) return -1;
  std::int64_t w = from >> 5;
  const std::uint32_t flip = wantSet ? 0u : AllOnes;
  std::uint32_t word = (words[w] ^ flip) & MaskUpTo(static_cast<int>(from & 31));
  while (word == 0) {
    if (--w < 0) return -1;
    word = words[w] ^ flip;
  }
  // The highest bit wins here: w = 1 and word = 0x8 have 28 leading zeros, giving 32 + 31 - 28 =
  // 35.
  return (w << 5) + 31 - std::countl_zero(word);
}

}  // namespace

// Resizes the bitmap and moves its words between the inline array and the vector as the capacity
// passes 8 words. Negative counts become 0. For 40 bits the edge count is 8, with 64 allocated
// bits, 2 words and a capacity of 8.
void TVersoBitmap::SetBitCount(std::int32_t Value) {
  if (Value < 0) Value = 0;
  if (Value == FBitCount) return;
  FBitCount = Value;
  FEdgeBitCount = Value % 32;
  FAllocatedBitCount = static_cast<std::int32_t>((static_cast<std::int64_t>(Value) + 31) / 32 * 32);
  FWordCount = FAllocatedBitCount / 32;
  const std::size_t capacity = (static_cast<std::size_t>(FWordCount) + 7) / 8 * 8;
  const bool wasInline = FHeapWords.empty();
  if (capacity <= static_cast<std::size_t>(InlineWordCount)) {
    // The words must be copied out before the vector is cleared, because an empty vector switches
    // Words() to the inline array.
    if (!wasInline) std::copy_n(FHeapWords.data(), capacity, FInlineWords);
    FHeapWords.clear();
    FHeapWords.shrink_to_fit();
    std::fill(FInlineWords + FWordCount, FInlineWords + InlineWordCount, 0u);
  } else {
    if (wasInline) FHeapWords.assign(FInlineWords, FInlineWords + InlineWordCount);
    FHeapWords.resize(capacity, 0u);
    // Shrinking can leave old bits in words past the new count. They are cleared so that growing
    // again shows zeros.
    std::fill(FHeapWords.begin() + FWordCount, FHeapWords.end(), 0u);
  }
  FCapacity = static_cast<std::int32_t>(capacity);
  ClearEdge();
}

// Zeroes the unused bits of the last word. An edge count of 0 means that the last word is full or
// that there are no words, so the test also keeps index -1 from being used. For 40 bits the mask
// is 0xFF on word 1.
void TVersoBitmap::ClearEdge() {
  if (FEdgeBitCount != 0) Words()[FWordCount - 1] &= MaskUpTo(FEdgeBitCount - 1);
}

bool TVersoBitmap::BitSet(std::int32_t Value) const {
  if (Value < 1 || Value > FBitCount) return false;
  const std::int32_t bit = Value - 1;
  return (Words()[bit >> 5] >> (bit & 31)) & 1u;
}

void TVersoBitmap::SetBit(std::int32_t Value) {
  if (Value < 1 || Value > FBitCount) return;
  const std::int32_t bit = Value - 1;
  Words()[bit >> 5] |= 1u << (bit & 31);
}

void TVersoBitmap::ClearBit(std::int32_t Value) {
  if (Value < 1 || Value > FBitCount) return;
  const std::int32_t bit = Value - 1;
  Words()[bit >> 5] &= ~(1u << (bit & 31));
}

std::int32_t TVersoBitmap::TotalBitsSet() const {
  std::int32_t total = 0;
  for (std::int32_t w = 0; w < FWordCount; ++w) total += std::popcount(Words()[w]);
  return total;
}

bool TVersoBitmap::IsEmpty() const {
  for (std::int32_t w = 0; w < FWordCount; ++w)
    if (Words()[w] != 0) return false;
  return true;
}

bool TVersoBitmap::NextBitSet(std::int32_t& Value) const {
  const std::int64_t from = std::max<std::int64_t>(Value, 0);  // 0-based index of bit Value + 1
  if (from + 1 > FBitCount) return false;
  const std::int64_t found = ScanUp(Words(), FWordCount, from, true);
  if (found < 0) return false;
  Value = static_cast<std::int32_t>(found + 1);
  return true;
}

bool TVersoBitmap::NextBitClear(std::int32_t& Value) const {
  const std::int64_t from = std::max<std::int64_t>(Value, 0);
  if (from + 1 > FBitCount) return false;
  const std::int64_t found = ScanUp(Words(), FWordCount, from, false);
  // Unused bits read as clear, so a hit may lie past the end: with 40 bits all set the scan stops
  // at index 40, position 41, which is refused. NextBitSet needs no such test.
  if (found < 0 || found + 1 > FBitCount) return false;
  Value = static_cast<std::int32_t>(found + 1);
  return true;
}

bool TVersoBitmap::PriorBitSet(std::int32_t& Value) const {
  if (static_cast<std::int64_t>(Value) - 1 <= 0 || FBitCount == 0) return false;
  // Value - 1 is the position before Value, and the last - 1 makes it a 0-based index. A Value
  // past the end starts at the last bit: 100 in a bitmap of 40 gives min(99, 40) - 1 = 39.
  const std::int64_t from = std::min<std::int64_t>(Value - 1, FBitCount) - 1;
  const std::int64_t found = ScanDown(Words(), from, true);
  if (found < 0) return false;
  Value = static_cast<std::int32_t>(found + 1);
  return true;
}

bool TVersoBitmap::PriorBitClear(std::int32_t& Value) const {
  if (static_cast<std::int64_t>(Value) - 1 <= 0 || FBitCount == 0) return false;
  const std::int64_t from = std::min<std::int64_t>(Value - 1, FBitCount) - 1;
  const std::int64_t found = ScanDown(Words(), from, false);
  if (found < 0) return false;
  Value = static_cast<std::int32_t>(found + 1);
  return true;
}

bool TVersoBitmap::NextBitsSet(std::int32_t& Value, std::int32_t& ResultValue,
                               std::int32_t MaxBits) const {
  bool found = false;
  std::int32_t position = Value;
  while (ResultValue < MaxBits && NextBitSet(position)) {
    found = true;
    Value = position;
    if (++ResultValue >= MaxBits) return true;
  }
  return found;
}

bool TVersoBitmap::PriorBitsSet(std::int32_t& Value, std::int32_t& ResultValue,
                                std::int32_t MaxBits) const {
  bool found = false;
  std::int32_t position = Value;
  while (ResultValue < MaxBits && PriorBitSet(position)) {
    found = true;
    Value = position;
    if (++ResultValue >= MaxBits) return true;
  }
  return found;
}

void TVersoBitmap::CheckSameSize(const TVersoBitmap& Source) const {
  if (Source.FBitCount != FBitCount)
    throw Exception("Bitmap operation on bitmaps of different sizes");
}

void TVersoBitmap::AndBits(const TVersoBitmap& Source) {
  CheckSameSize(Source);
  // Needs no ClearEdge: unused bits are 0 on both sides and stay 0.
  for (std::int32_t w = 0; w < FWordCount; ++w) Words()[w] &= Source.Words()[w];
}

void TVersoBitmap::OrBits(const TVersoBitmap& Source) {
  CheckSameSize(Source);
  for (std::int32_t w = 0; w < FWordCount; ++w) Words()[w] |= Source.Words()[w];
  ClearEdge();
}

void TVersoBitmap::XorBits(const TVersoBitmap& Source) {
  CheckSameSize(Source);
  for (std::int32_t w = 0; w < FWordCount; ++w) Words()[w] ^= Source.Words()[w];
  ClearEdge();
}

void TVersoBitmap::NotBits() {
  // Inverting also turns the unused bits to 1; ClearEdge has to put them back to 0.
  for (std::int32_t w = 0; w < FWordCount; ++w) Words()[w] = ~Words()[w];
  ClearEdge();
}

void TVersoBitmap::ClearBits() { std::fill(Words(), Words() + FCapacity, 0u); }

void TVersoBitmap::SetBits() {
  // Stops at FWordCount, so that the spare words up to the capacity stay 0 for a later growth.
  std::fill(Words(), Words() + FWordCount, AllOnes);
  ClearEdge();
}

void TVersoBitmap::Assign(const TVersoBitmap& Source) {
  if (&Source == this) return;
  // Both storages are copied, so Words() picks the same one as in Source. The owner is not taken
  // over.
  FHeapWords = Source.FHeapWords;
  std::copy_n(Source.FInlineWords, InlineWordCount, FInlineWords);
  FCapacity = Source.FCapacity;
  FWordCount = Source.FWordCount;
  FBitCount = Source.FBitCount;
  FAllocatedBitCount = Source.FAllocatedBitCount;
  FEdgeBitCount = Source.FEdgeBitCount;
}
