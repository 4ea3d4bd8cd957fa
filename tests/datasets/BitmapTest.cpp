/*
 * Checks TVersoBitmap, whose bits are numbered from 1 up to the bit count, through its own
 * searches, counts and resizes. Several tests read the content back with Members and compare it
 * with a std::set, so an error in NextBitSet shows up in them too. The fixed cases aim at word
 * borders, at the unused bits above the count and at the switch between inline and heap words; a
 * long random run against a set model ends the file.
 */
#include "tablestore/base/Bitmap.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace bitmap_test {

namespace {

// Starts at 0, the place before bit 1, and lets each hit be the start of the next search. The loop
// ends because NextBitSet looks strictly above v.
std::set<std::int32_t> Members(const TVersoBitmap& b) {
  std::set<std::int32_t> out;
  std::int32_t v = 0;
  while (b.NextBitSet(v)) out.insert(v);
  return out;
}

void Fill(TVersoBitmap& b, std::initializer_list<std::int32_t> set) {
  for (std::int32_t v : set) b.SetBit(v);
}

}  // namespace

// 40 bits fill one 32-bit word and 8 bits of a second. The other 24 bits must stay out of the
// count after SetBits and after NotBits, and must not be offered by NextBitClear.
TEST(BitmapTest, FortyBitsSetInvertAndSearchClear) {
  TVersoBitmap b(40);
  b.SetBits();
  EXPECT_EQ(b.TotalBitsSet(), 40);
  std::int32_t v = 0;
  EXPECT_FALSE(b.NextBitClear(v));
  // A failed search leaves the start value untouched.
  EXPECT_EQ(v, 0);
  b.NotBits();
  EXPECT_EQ(b.TotalBitsSet(), 0);
  v = 0;
  EXPECT_TRUE(b.NextBitClear(v));
  EXPECT_EQ(v, 1);
}

// One bit needs 1 word, rounded up to 8; 257 bits need 9 words, rounded up to 16. Going back to 32
// bits lowers the capacity again.
TEST(BitmapTest, CapacityFollowsWordCountInStepsOfEightWords) {
  TVersoBitmap b(1);
  EXPECT_EQ(b.Capacity(), 8);
  b.SetBitCount(257);  // 9 words
  EXPECT_EQ(b.Capacity(), 16);
  b.SetBitCount(32);
  EXPECT_EQ(b.Capacity(), 8);
}

// Bits 33, 40 and 64 share the second word, so cutting at 35 has to mask within that word. Growing
// back to 64 shows that 40 and 64 were cleared, not just hidden.
TEST(BitmapTest, ShrinkingClearsTheBitsAboveTheNewCount) {
  TVersoBitmap b(64);
  Fill(b, {3, 33, 40, 64});
  b.SetBitCount(35);
  EXPECT_EQ(Members(b), (std::set<std::int32_t>{3, 33}));
  b.SetBitCount(64);
  EXPECT_EQ(Members(b), (std::set<std::int32_t>{3, 33}));
}

// Up to 256 bits live inside the object, more on the heap: resizing across
// that line in either direction keeps exactly the bits below the new
// count, and a copy stands on its own.
TEST(BitmapTest, ResizingAcrossTheInlineWordsKeepsTheBitsBelowTheCount) {
  using Bits = std::set<std::int32_t>;
  struct TStep {
    std::int32_t BitCount;
    Bits Expected;
  };
  TVersoBitmap b(256);
  Fill(b, {1, 200, 256});
  // The steps run in order on the same bitmap, so each expected set builds on what the step before
  // left: 200 and 256 are lost at 100, bit 1 at 0.
  const TStep steps[] = {{300, {1, 200, 256}},  {100, {1}},  {0, {}},
                         {256, {}},             {1000, {}}, {257, {}}};
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.BitCount);
    b.SetBitCount(step.BitCount);
    EXPECT_EQ(Members(b), step.Expected);
    EXPECT_EQ(b.TotalBitsSet(), static_cast<std::int32_t>(step.Expected.size()));
    b.SetBit(step.BitCount);  // the new top bit, kept into the next step
    // With a count of 0 the SetBit above is out of range and sets nothing.
    if (step.BitCount > 0) {
      EXPECT_TRUE(b.BitSet(step.BitCount));
    }
    // Without this, bit 256 would survive the growth to 1000, where an empty set is expected.
    b.ClearBit(step.BitCount);
  }
  TVersoBitmap onHeap(1000), inside(40);
  Fill(onHeap, {5, 999});
  Fill(inside, {7});
  TVersoBitmap copy(onHeap);
  // Shrinking the copy drops its 999 and brings it under the inline limit, while the heap words of
  // the source must keep theirs.
  copy.SetBitCount(100);
  EXPECT_EQ(Members(onHeap), (Bits{5, 999}));
  EXPECT_EQ(Members(copy), (Bits{5}));
  copy = inside;
  copy.SetBit(8);
  EXPECT_EQ(Members(inside), (Bits{7}));
  EXPECT_EQ(Members(copy), (Bits{7, 8}));
  copy.SetBitCount(2000);
  EXPECT_EQ(Members(copy), (Bits{7, 8}));
}

TEST(BitmapTest, OutOfRangeValuesChangeNothing) {
  TVersoBitmap b(10);
  b.SetBit(0);
  b.SetBit(11);
  b.SetBit(-3);
  EXPECT_EQ(b.TotalBitsSet(), 0);
  EXPECT_FALSE(b.BitSet(11));
}

// The start value itself is not part of the search: next from 1 gives 32. From 31, nextclear skips
// 32 and 33 across the word border and stops at 34. Downward searches may start at 101, one above
// the count.
TEST(BitmapTest, SearchesInBothDirections) {
  TVersoBitmap b(100);
  Fill(b, {1, 32, 33, 64, 100});
  struct Case {
    const char* op;
    std::int32_t from;
    bool found;
    std::int32_t to;
  };
  const Case cases[] = {
      {"next", 0, true, 1},      {"next", 1, true, 32},    {"next", 33, true, 64},
      {"next", 64, true, 100},   {"next", 100, false, 100}, {"prior", 101, true, 100},
      {"prior", 100, true, 64},  {"prior", 32, true, 1},    {"prior", 1, false, 1},
      {"nextclear", 0, true, 2}, {"nextclear", 31, true, 34}, {"nextclear", 99, false, 99},
      {"priorclear", 33, true, 31}, {"priorclear", 2, false, 2}, {"priorclear", 101, true, 99},
  };
  for (const Case& c : cases) {
    std::int32_t v = c.from;
    bool found = false;
    const std::string op = c.op;
    if (op == "next") found = b.NextBitSet(v);
    if (op == "prior") found = b.PriorBitSet(v);
    if (op == "nextclear") found = b.NextBitClear(v);
    if (op == "priorclear") found = b.PriorBitClear(v);
    EXPECT_EQ(found, c.found) << op << " from " << c.from;
    EXPECT_EQ(v, c.to) << op << " from " << c.from;
  }
}

TEST(BitmapTest, NextBitsSetCountsAndAnswersWhetherAnyWasFound) {
  TVersoBitmap b(500);
  Fill(b, {5, 9, 12, 400});
  std::int32_t v = 0, n = 0;
  EXPECT_TRUE(b.NextBitsSet(v, n, 3));
  EXPECT_EQ(n, 3);
  EXPECT_EQ(v, 12);

  v = 12, n = 0;
  EXPECT_TRUE(b.NextBitsSet(v, n, 5));  // one found, fewer than asked
  EXPECT_EQ(n, 1);
  EXPECT_EQ(v, 400);

  v = 400, n = 0;
  EXPECT_FALSE(b.NextBitsSet(v, n, 5));
  EXPECT_EQ(v, 400);

  // Counting down from 401, the two hits are 400 and 12, and v ends on the last one.
  v = 401, n = 0;
  EXPECT_TRUE(b.PriorBitsSet(v, n, 2));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(v, 12);
}

TEST(BitmapTest, TwoOperandOperationsKeepTheEdgeClear) {
  TVersoBitmap a(40);
  Fill(a, {1, 5, 39});
  TVersoBitmap b(40);
  Fill(b, {5, 40});
  TVersoBitmap x(40);
  x.Assign(a);
  x.AndBits(b);
  EXPECT_EQ(Members(x), (std::set<std::int32_t>{5}));
  x.Assign(a);
  x.OrBits(b);
  EXPECT_EQ(Members(x), (std::set<std::int32_t>{1, 5, 39, 40}));
  x.Assign(a);
  x.XorBits(b);
  EXPECT_EQ(Members(x), (std::set<std::int32_t>{1, 39, 40}));
  // Three of 40 bits are set, so the inversion leaves 37; a stray bit above 40 would raise that
  // number.
  x.NotBits();
  EXPECT_EQ(x.TotalBitsSet(), 37);
  EXPECT_FALSE(x.BitSet(41));
}

// 40 and 41 bits both need two words, so the refusal has to compare bit counts, not word counts.
TEST(BitmapTest, OperandsOfDifferentSizesAreRefused) {
  TVersoBitmap a(40);
  Fill(a, {1});
  const TVersoBitmap b(41);
  EXPECT_THROW(a.AndBits(b), Exception);
  EXPECT_EQ(Members(a), (std::set<std::int32_t>{1}));
}

TEST(BitmapTest, RandomOperationsMatchASetModel) {
  std::mt19937 rng(4711);
  const std::int32_t bits = 1000;
  TVersoBitmap b(bits);
  std::set<std::int32_t> model;
  // The range includes 0 and 1001, the two values just outside the bitmap, which SetBit must
  // ignore and the searches must accept as starts.
  std::uniform_int_distribution<std::int32_t> value(0, bits + 1);
  for (int step = 0; step < 20000; ++step) {
    const std::int32_t v = value(rng);
    switch (rng() % 6) {
      case 0:
      case 1:
        b.SetBit(v);
        if (v >= 1 && v <= bits) model.insert(v);
        break;
      case 2:
        b.ClearBit(v);
        model.erase(v);
        break;
      case 3: {
        std::int32_t p = v;
        const auto it = model.upper_bound(v);
        ASSERT_EQ(b.NextBitSet(p), it != model.end());
        if (it != model.end()) {
          ASSERT_EQ(p, *it);
        }
        break;
      }
      case 4: {
        std::int32_t p = v;
        // lower_bound gives the first member not below v, so the one before it is the largest
        // below v. At begin there is none, and stepping back would be undefined.
        auto it = model.lower_bound(v);
        const bool expected = it != model.begin();
        ASSERT_EQ(b.PriorBitSet(p), expected);
        if (expected) {
          ASSERT_EQ(p, *--it);
        }
        break;
      }
      case 5:
        ASSERT_EQ(b.BitSet(v), model.count(v) == 1);
        break;
    }
  }
  EXPECT_EQ(b.TotalBitsSet(), static_cast<std::int32_t>(model.size()));
}

}  // namespace bitmap_test
