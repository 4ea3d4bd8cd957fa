/*
 * Exercises the sparse bitmap through its public calls and compares the results with plain
 * std::set values. The fixed tests aim at the edges where one node of the tree ends and the next
 * begins, at the range 1 to BitCount, and at who frees the objects stored with bits. Members and
 * MembersBackwards turn a bitmap into a set by searching up and down, so a comparison also tests
 * the searches. The last part runs random operations on a bitmap and a std::set side by side.
 * BitCount has to be set before bits are, because SetBit drops values outside the range without an
 * error.
 */
#include "tablestore/base/SparseBitmap.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <set>
#include <vector>

namespace sparse_bitmap_test {

namespace {

using Set = std::set<std::int32_t>;

// The search looks strictly above v and moves v to what it finds, so starting at 0 includes value
// 1, the lowest one possible. A failed search ends the loop.
Set Members(const TVersoSparseBitmap& b) {
  Set out;
  std::int32_t v = 0;
  while (b.NextBitSet(v)) out.insert(v);
  return out;
}

// Collects the same values by searching downwards. It takes another way through the nodes than
// Members, so a wrong mark in an upper node can show in one and not in the other.
Set MembersBackwards(const TVersoSparseBitmap& b) {
  Set out;
  std::int32_t v = std::numeric_limits<std::int32_t>::max();
  if (b.BitSet(v)) out.insert(v);  // a search starts below its position
  while (b.PriorBitSet(v)) out.insert(v);
  return out;
}

// The range comes first, since SetBit ignores values above the current BitCount. Bits already in
// the set stay; nothing is cleared here.
void Fill(TVersoSparseBitmap& b, std::int32_t bitCount, const Set& values) {
  b.BitCount = bitCount;
  for (std::int32_t v : values) b.SetBit(v);
}

// Counts its live instances, so tests see leaks and double frees.
struct Counted : TVersoBaseObject {
  // Shared by all tests that store objects, which is why they assert that it is 0 before they
  // start: a leak left by an earlier test would otherwise spoil their counts.
  static int live;
  Counted() { ++live; }
  ~Counted() override { --live; }
};
int Counted::live = 0;

}  // namespace

// Values run from 1 to BitCount, both included. With a count of 1000000, the values 0 and 1000001
// are dropped silently, and a search that finds nothing returns false and leaves its position as
// it was.
TEST(SparseBitmapTest, RangeRulesAtTheEndsOfTheSet) {
  TVersoSparseBitmap b(false, true);
  b.BitCount = 1000000;
  b.SetBit(0);
  b.SetBit(1000001);
  EXPECT_EQ(b.TotalBitsSet(), 0);
  b.SetBit(1000000);
  std::int32_t v = 999999;
  EXPECT_TRUE(b.NextBitSet(v));
  EXPECT_EQ(v, 1000000);
  EXPECT_FALSE(b.NextBitSet(v));
  EXPECT_EQ(v, 1000000);
  v = 0;
  EXPECT_FALSE(b.PriorBitSet(v));
}

// A leaf covers 256 values and each level above 256 times more. So 300 lies in the second leaf,
// 70000 lies past the edge at 65536, and 16777217 is the first value of the root's second child.
// Each step has to climb out of one node and descend into another.
TEST(SparseBitmapTest, SearchesCrossLeavesAndUpperNodes) {
  TVersoSparseBitmap b(true, true);
  Fill(b, 20000000, {300, 70000, 16777217});
  std::int32_t v = 300;
  EXPECT_TRUE(b.NextBitSet(v));
  EXPECT_EQ(v, 70000);
  EXPECT_TRUE(b.NextBitSet(v));
  EXPECT_EQ(v, 16777217);
  EXPECT_TRUE(b.PriorBitSet(v));
  EXPECT_EQ(v, 70000);
  EXPECT_TRUE(b.PriorBitSet(v));
  EXPECT_EQ(v, 300);
}

// The count limits how many set bits are passed, and the result is true only when that many were
// found. With bits 5 and 9 and a limit of 3, the call returns false but still leaves n at 2 and v
// at 9, the last bit it met.
TEST(SparseBitmapTest, NextAndPriorBitsSetCountWhatTheyPass) {
  TVersoSparseBitmap two(false, true);
  Fill(two, 1000, {5, 9});
  std::int32_t v = 0, n = 0;
  EXPECT_FALSE(two.NextBitsSet(v, n, 3));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(v, 9);

  TVersoSparseBitmap four(false, true);
  Fill(four, 1000, {5, 9, 12, 400});
  v = 0, n = 0;
  EXPECT_TRUE(four.NextBitsSet(v, n, 3));
  EXPECT_EQ(n, 3);
  EXPECT_EQ(v, 12);
  // 401 itself is not looked at, so the two bits passed on the way down are 400 and 12.
  v = 401, n = 0;
  EXPECT_TRUE(four.PriorBitsSet(v, n, 2));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(v, 12);
  v = 5, n = 0;
  EXPECT_FALSE(four.PriorBitsSet(v, n, 2));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(v, 5);
}

// One bit needs a node on each of the four levels, root included. In a minimal set, clearing it
// frees the three nodes below the root, and the root alone remains.
TEST(SparseBitmapTest, ClearingTheLastBitOfAMinimalSetFreesItsBranch) {
  TVersoSparseBitmap b(true, true);
  b.BitCount = 2000000000;
  b.SetBit(1234567890);
  EXPECT_EQ(b.NodeCount(), 4);
  b.ClearBit(1234567890, true);
  EXPECT_EQ(b.NodeCount(), 1);
  EXPECT_EQ(b.TotalBitsSet(), 0);
  std::int32_t v = 0;
  EXPECT_FALSE(b.NextBitSet(v));
}

// Without the minimal flag the emptied leaf and its parents stay allocated, so the count remains 4
// and searches have to pass over nodes that hold nothing. 70001 belongs to the same leaf as 70000,
// the one for 69889 to 70144, so setting it must work in a branch that was emptied before.
TEST(SparseBitmapTest, ANonMinimalSetKeepsItsEmptiedNodes) {
  TVersoSparseBitmap b(false, true);
  b.BitCount = 100000;
  b.SetBit(70000);
  b.ClearBit(70000, true);
  EXPECT_EQ(b.NodeCount(), 4);
  EXPECT_FALSE(b.BitSet(70000));
  std::int32_t v = 0;
  EXPECT_FALSE(b.NextBitSet(v));
  b.SetBit(70001);
  EXPECT_EQ(Members(b), (Set{70001}));
}

TEST(SparseBitmapTest, AndAndOrFollowTheRange) {
  TVersoSparseBitmap a(true, true), b(true, true);
  Set low, high;
  for (int i = 1; i <= 10; ++i) low.insert(i);
  for (int i = 5; i <= 20; ++i) high.insert(i);
  Fill(a, 100, low);
  Fill(b, 100, high);
  a.AndBits(b);
  EXPECT_EQ(Members(a), (Set{5, 6, 7, 8, 9, 10}));

  // The receiver has no bits yet, so OrBits has to create the branch for 7 itself.
  TVersoSparseBitmap empty(true, true), seven(true, true);
  empty.BitCount = 100;
  Fill(seven, 100, {7});
  empty.OrBits(seven);
  EXPECT_EQ(Members(empty), (Set{7}));
}

// The new end, 66000, falls inside the leaf for 65793 to 66048, so the operation has to cut within
// a leaf as well as drop what lies beyond it. 66001 and 69999 go, and 69000 is not taken over from
// the other set.
TEST(SparseBitmapTest, WholeSetOperationsClearBitsBeyondASmallerCount) {
  TVersoSparseBitmap a(true, true), b(true, true);
  Fill(a, 70000, {1, 66000, 66001, 69999});
  Fill(b, 70000, {2, 69000});
  a.BitCount = 66000;  // the owner shrinks the range
  a.OrBits(b);
  // Widening the range again would make any bit left behind above 66000 visible to Members.
  a.BitCount = 70000;
  EXPECT_EQ(Members(a), (Set{1, 2, 66000}));
}

// Inverting 600 values of which 3 were set leaves 597. The third leaf covers 513 to 768 but the
// range ends at 600, so the bits from 601 on must neither be set nor counted.
TEST(SparseBitmapTest, NotAndSetBitsMaterialiseTheRange) {
  TVersoSparseBitmap b(true, true);
  Fill(b, 600, {1, 300, 600});
  b.NotBits();
  EXPECT_EQ(b.TotalBitsSet(), 597);
  EXPECT_FALSE(b.BitSet(300));
  EXPECT_TRUE(b.BitSet(599));
  std::int32_t v = 0;
  EXPECT_TRUE(b.NextBitClear(v));
  EXPECT_EQ(v, 1);
  b.SetBits();
  EXPECT_EQ(b.TotalBitsSet(), 600);
  v = 0;
  EXPECT_FALSE(b.NextBitClear(v));  // 601 lies beyond the range
  b.ClearBits();
  EXPECT_EQ(b.TotalBitsSet(), 0);
  EXPECT_EQ(b.NodeCount(), 1);
}

// The 512 bits fill the first two leaves completely. The next clear value is 513, in a block where
// no bit was ever set, so a search for clear bits must treat an absent node as clear. In the same
// way 69999 is found directly below 70000.
TEST(SparseBitmapTest, ClearSearchesSkipUnmarkedChildren) {
  TVersoSparseBitmap b(true, true);
  b.BitCount = 2147483647;
  for (std::int32_t x = 1; x <= 512; ++x) b.SetBit(x);
  std::int32_t v = 0;
  EXPECT_TRUE(b.NextBitClear(v));
  EXPECT_EQ(v, 513);
  v = 513;
  EXPECT_FALSE(b.PriorBitClear(v));
  v = 70000;
  EXPECT_TRUE(b.PriorBitClear(v));
  EXPECT_EQ(v, 69999);
}

// The level-0 node spans 2^32 values; positions of its upper children exceed
// the 32-bit range and must not overflow.
TEST(SparseBitmapTest, TopOfThe32BitRange) {
  const std::int32_t max = std::numeric_limits<std::int32_t>::max();
  TVersoSparseBitmap b(true, true);
  // 16777216 and 16777217 are neighbours on either side of the edge between the root's first two
  // children, while the two highest values lie in child 127, counted from 0.
  Fill(b, max, {1, 16777216, 16777217, max - 1, max});
  EXPECT_EQ(Members(b), (Set{1, 16777216, 16777217, max - 1, max}));
  EXPECT_EQ(MembersBackwards(b), Members(b));
  std::int32_t v = max - 2;
  EXPECT_TRUE(b.NextBitSet(v));
  EXPECT_EQ(v, max - 1);
  v = max - 2;
  EXPECT_FALSE(b.NextBitClear(v));  // max - 1 and max are set; nothing clear above
  v = max;
  EXPECT_TRUE(b.PriorBitClear(v));
  EXPECT_EQ(v, max - 2);
  v = max;
  std::int32_t n = 0;
  EXPECT_FALSE(b.NextBitsSet(v, n, 5));
  v = max;
  n = 0;
  // The start is excluded, so the three bits passed are max - 1, 16777217 and 16777216.
  EXPECT_TRUE(b.PriorBitsSet(v, n, 3));
  EXPECT_EQ(v, 16777216);
  // Now max is the only clear value above max - 1, so the search must reach the very last 32-bit
  // value without stepping past it.
  b.ClearBit(max, true);
  v = max - 1;
  EXPECT_TRUE(b.NextBitClear(v));
  EXPECT_EQ(v, max);
}

// The third constructor argument is the level of the root. A root at level 3 is a single leaf for
// 1 to 256, and one at level 2 covers 1 to 65536. This limit holds even when BitCount is larger:
// 257 and 65537 are dropped although they lie within the counts given.
TEST(SparseBitmapTest, ARootBelowLevelZeroCoversASmallerRange) {
  TVersoSparseBitmap leaf(true, true, 3), small(true, true, 2);
  Fill(leaf, 1000, {1, 200, 256, 257});  // a leaf root holds 1..256 only
  EXPECT_EQ(Members(leaf), (Set{1, 200, 256}));
  Fill(small, 100000, {5, 256, 65536, 65537});
  EXPECT_EQ(Members(small), (Set{5, 256, 65536}));
  // BitCount is 100000, but the root ends at 65536, so there is no clear value above to report.
  std::int32_t v = 65536;
  EXPECT_FALSE(small.NextBitClear(v));

  TVersoSparseBitmap full(true, true);
  Fill(full, 1000, {5, 200, 999});
  full.AndBits(small);  // roots of different levels combine value by value
  EXPECT_EQ(Members(full), (Set{5}));
  full.OrBits(leaf);
  EXPECT_EQ(Members(full), (Set{1, 5, 200, 256}));
  small.Assign(full);
  EXPECT_EQ(Members(small), (Set{1, 5, 200, 256}));
  EXPECT_EQ(small.BitCount, 1000);
}

// The last argument of SetBit and ClearBit says whether the object held by the bit is freed. The
// live count after each call shows who owns what, and leaving the inner scope shows that the
// destructor frees what is still stored.
TEST(SparseBitmapTest, StoredObjectsAreReturnedReplacedAndFreed) {
  ASSERT_EQ(Counted::live, 0);
  {
    TVersoSparseBitmap b(true, true);
    b.BitCount = 1000;
    auto* first = new Counted;
    b.SetBit(17, first, true);
    TVersoBaseObject* got = nullptr;
    EXPECT_TRUE(b.BitSet(17, got));
    EXPECT_EQ(got, first);
    std::int32_t v = 0;
    EXPECT_TRUE(b.NextBitSet(v, got));
    EXPECT_EQ(got, first);
    v = 1000;
    EXPECT_TRUE(b.PriorBitSet(v, got));
    EXPECT_EQ(got, first);

    // The pointer in first dangles from here on, so every comparison with it has to come earlier.
    b.SetBit(17, new Counted, true);  // replaces and frees the first
    EXPECT_EQ(Counted::live, 1);
    b.SetBit(18, new Counted, true);
    b.ClearBit(18, true);
    EXPECT_EQ(Counted::live, 1);

    auto* kept = new Counted;
    b.SetBit(19, kept, true);
    b.ClearBit(19, false);  // handed back to the caller
    // One is the object of bit 17, the other is kept, which the bitmap no longer knows. Without
    // the delete below it would leak.
    EXPECT_EQ(Counted::live, 2);
    delete kept;
    b.SetBit(20, new Counted, true);
  }
  EXPECT_EQ(Counted::live, 0);
}

// A bit cleared by a whole-set operation gives up its object; setting the
// bit again must not bring back a freed one.
TEST(SparseBitmapTest, WholeSetOperationsReleaseTheObjectsOfClearedBits) {
  ASSERT_EQ(Counted::live, 0);
  {
    // The set is not minimal, so its leaves outlive their bits. A slot that was not reset could
    // therefore still hold the pointer to a freed object.
    TVersoSparseBitmap b(false, true);
    b.BitCount = 600;
    b.SetBit(5, new Counted, true);
    b.SetBit(400, new Counted, true);
    // Bits 5 and 400 become clear and give up their objects, while the other 598 become set
    // without one.
    b.NotBits();
    EXPECT_EQ(Counted::live, 0);
    b.ClearBits();
    b.SetBit(5);
    // Starts as a non-null value, so the check below proves that BitSet wrote nullptr and did not
    // just leave the argument alone.
    TVersoBaseObject* got = reinterpret_cast<TVersoBaseObject*>(1);
    EXPECT_TRUE(b.BitSet(5, got));
    EXPECT_EQ(got, nullptr);

    TVersoSparseBitmap none(false, true);
    none.BitCount = 600;
    b.SetBit(6, new Counted, true);
    b.AndBits(none);
    EXPECT_EQ(Counted::live, 0);
  }
  EXPECT_EQ(Counted::live, 0);
}

// SetAscendingBits needs its values in ascending order, but accepts repeats and values outside the
// range. Each case fills two bitmaps alike, then adds the values in one call to the first and
// singly to the second.
TEST(SparseBitmapTest, AscendingBitsSetExactlyWhatSettingThemOneByOneSets) {
  const std::int32_t max = std::numeric_limits<std::int32_t>::max();
  struct TCase {
    const char* Name;
    int RootLevel;
    std::int32_t BitCount;
    Set Before;
    std::vector<std::int32_t> Values;  // ascending
  };
  const TCase cases[] = {
      {"none", 0, 1000, {}, {}},
      {"outside the range on both ends", 0, 1000, {}, {-5, 0, 1, 1000, 1001, max}},
      {"one leaf, repeated values", 0, 1000, {}, {3, 3, 4, 256}},
      {"across leaf and upper edges", 0, 200000, {}, {255, 256, 257, 512, 65536, 65537, 199999}},
      {"added to bits already set", 0, 100000, {2, 300, 70000}, {1, 300, 301, 99999}},
      {"a root below level zero", 2, 100000, {}, {5, 256, 65536, 65537}},
      {"a leaf root", 3, 1000, {}, {1, 200, 256, 257}},
      {"top of the 32-bit range", 0, max, {}, {1, 16777216, 16777217, max - 1, max}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVersoSparseBitmap ascending(false, false, c.RootLevel), oneByOne(false, false, c.RootLevel);
    Fill(ascending, c.BitCount, c.Before);
    Fill(oneByOne, c.BitCount, c.Before);
    ascending.SetAscendingBits(c.Values.data(), c.Values.size());
    for (std::int32_t v : c.Values) oneByOne.SetBit(v);
    EXPECT_EQ(Members(ascending), Members(oneByOne));
    EXPECT_EQ(MembersBackwards(ascending), Members(oneByOne));
    // A std::set hides duplicates, so the total is compared too: 3, 3, 4 and 256 must count as
    // three bits.
    EXPECT_EQ(ascending.TotalBitsSet(), oneByOne.TotalBitsSet());
  }
}

// An owning receiver gets the bits without the objects, since two owners would free the same
// object twice. A receiver that does not own takes the pointers over.
TEST(SparseBitmapTest, AssignCopiesBitsAndNeverSharesOwnedObjects) {
  ASSERT_EQ(Counted::live, 0);
  {
    TVersoSparseBitmap source(true, true);
    Fill(source, 100000, {3, 700, 99999});
    source.SetBit(700, new Counted, true);

    TVersoSparseBitmap owning(false, true);
    owning.BitCount = 10;
    owning.SetBit(5, new Counted, true);
    owning.Assign(source);
    EXPECT_EQ(owning.BitCount, 100000);
    EXPECT_EQ(Members(owning), (Set{3, 700, 99999}));
    TVersoBaseObject* got = nullptr;
    EXPECT_TRUE(owning.BitSet(700, got));
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(Counted::live, 1);  // the receiver's own object was freed

    // Borrowed pointers are valid only while the source lives. Locals are destroyed in reverse
    // order, so the source, declared first, goes last.
    TVersoSparseBitmap borrowing(true, false);
    borrowing.Assign(source);
    EXPECT_TRUE(borrowing.BitSet(700, got));
    EXPECT_NE(got, nullptr);
  }
  EXPECT_EQ(Counted::live, 0);
}

namespace {

// Drives a sparse set and a std::set with the same random operations.
class SparseModel {
public:
  // The seed fixes the sequence of operations, so a failure can be repeated from the seed and step
  // it reports.
  SparseModel(bool minimal, std::int32_t bitCount, std::uint32_t seed)
      : bits(minimal, true), other(minimal, true), count(bitCount), rng(seed) {
    bits.BitCount = count;
    other.BitCount = count;
  }

  // Results range from -1 to count + 1, so each operation also meets values just outside the
  // range. About a quarter are spread evenly, a quarter lie at leaf edges and half lie around the
  // centres.
  std::int32_t Value() {
    // Clusters around block edges and a wide spread, so leaves fill up,
    // empty again and searches cross node boundaries.
    static const std::int32_t centres[] = {1, 256, 257, 65536, 65537, 69000};
    if (rng() % 4 == 0) return std::uniform_int_distribution<std::int32_t>(-1, count + 1)(rng);
    if (rng() % 3 == 0) {  // next to the edge of a leaf's block
      const std::int32_t block = std::uniform_int_distribution<std::int32_t>(0, count / 256)(rng);
      // Block 2 gives 511 to 514, two values on each side of the edge between 512 and 513.
      return std::clamp(block * 256 + static_cast<std::int32_t>(rng() % 4) - 1, -1, count + 1);
    }
    const std::int32_t c = centres[rng() % 6];
    return std::clamp(c + std::uniform_int_distribution<std::int32_t>(-300, 300)(rng), -1,
                      count + 1);
  }

  // Does one random operation on the bitmap and repeats it on the model, or compares a query with
  // it. A failed ASSERT only returns from the method it stands in, so callers have to check for
  // fatal failures.
  void Step() {
    const std::int32_t v = Value();
    const unsigned op = rng() % 100;
    if (op < 30) {
      bits.SetBit(v);
      // The bitmap drops values outside the range by itself; the model has to be told.
      if (v >= 1 && v <= count) model.insert(v);
    } else if (op < 50) {
      bits.ClearBit(v, true);
      model.erase(v);
    } else if (op < 60) {
      CheckNext(v);
    } else if (op < 70) {
      CheckPrior(v);
    } else if (op < 75) {
      CheckNextClear(v);
    } else if (op < 80) {
      CheckPriorClear(v);
    } else if (op < 85) {
      // The limit can be 0, and it can exceed the 256 values of a leaf, so the count has to carry
      // across nodes.
      CheckNextBits(v, static_cast<std::int32_t>(rng() % 700));
    } else if (op < 90) {
      CheckPriorBits(v, static_cast<std::int32_t>(rng() % 700));
    } else if (op < 92) {
      RandomOther();
      bits.AndBits(other);
      Set kept;
      for (std::int32_t x : model)
        if (otherModel.count(x)) kept.insert(x);
      model = kept;
    } else if (op < 94) {
      RandomOther();
      bits.OrBits(other);
      model.insert(otherModel.begin(), otherModel.end());
    } else if (op < 95 && rng() % 2 == 0) {
      // Reached only for op 94 and then for half the draws, about one step in 200. The other half
      // falls through to ClearBits.
      bits.NotBits();
      Set inverted;
      for (std::int32_t x = 1; x <= count; ++x)
        if (!model.count(x)) inverted.insert(x);
      model = inverted;
    } else if (op < 96) {
      bits.ClearBits();
      model.clear();
    } else if (op < 97) {
      RandomOther();
      bits.Assign(other);
      model = otherModel;
    } else {
      ASSERT_EQ(bits.BitSet(v), model.count(v) == 1) << v;
    }
  }

  void CheckAll() {
    ASSERT_EQ(bits.TotalBitsSet(), static_cast<std::int32_t>(model.size()));
    ASSERT_EQ(Members(bits), model);
    ASSERT_EQ(MembersBackwards(bits), model);
  }

  TVersoSparseBitmap bits;

private:
  // Refills the second operand and its model together. The bitmap is reused, so in a set that is
  // not minimal it can carry nodes from earlier rounds.
  void RandomOther() {
    other.ClearBits();
    otherModel.clear();
    const int n = static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i) {
      const std::int32_t v = Value();
      other.SetBit(v);
      if (v >= 1 && v <= count) otherModel.insert(v);
    }
  }

  void CheckNext(std::int32_t v) {
    std::int32_t p = v;
    // upper_bound gives the first member above v, which is what the search should find. Without
    // one, the position must stay at v.
    const auto it = model.upper_bound(v);
    ASSERT_EQ(bits.NextBitSet(p), it != model.end()) << v;
    ASSERT_EQ(p, it != model.end() ? *it : v);
  }

  void CheckPrior(std::int32_t v) {
    std::int32_t p = v;
    // lower_bound gives the first member not below v, so the one before it is the greatest below
    // v.
    auto it = model.lower_bound(v);
    const bool expected = it != model.begin();
    ASSERT_EQ(bits.PriorBitSet(p), expected) << v;
    ASSERT_EQ(p, expected ? *std::prev(it) : v);
  }

  void CheckNextClear(std::int32_t v) {
    // Positions below 1 all start at the first valid value: both -1 and 0 give 1.
    std::int32_t expected = std::max(v, 0) + 1;
    while (expected <= count && model.count(expected)) ++expected;
    const bool found = expected <= count;
    std::int32_t p = v;
    ASSERT_EQ(bits.NextBitClear(p), found) << v;
    ASSERT_EQ(p, found ? expected : v);
  }

  void CheckPriorClear(std::int32_t v) {
    // From count + 1 the first candidate is count, the last valid value.
    std::int32_t expected = std::min(v, count + 1) - 1;
    while (expected >= 1 && model.count(expected)) --expected;
    const bool found = v > 0 && expected >= 1;
    std::int32_t p = v;
    ASSERT_EQ(bits.PriorBitClear(p), found) << v;
    ASSERT_EQ(p, found ? expected : v);
  }

  void CheckNextBits(std::int32_t v, std::int32_t maxBits) {
    std::int32_t p = v, n = 0;
    const bool reached = bits.NextBitsSet(p, n, maxBits);
    std::int32_t expectedN = 0, expectedV = v;
    // A start at or beyond the count fails even for a limit of 0, while from inside the range a
    // limit of 0 succeeds at once and moves nothing.
    if (v < count)
      for (auto it = model.upper_bound(v); it != model.end() && expectedN < maxBits; ++it) {
        ++expectedN;
        expectedV = *it;
      }
    ASSERT_EQ(n, expectedN) << v << " max " << maxBits;
    ASSERT_EQ(p, expectedV);
    ASSERT_EQ(reached, v < count && expectedN >= maxBits);
  }

  void CheckPriorBits(std::int32_t v, std::int32_t maxBits) {
    std::int32_t p = v, n = 0;
    const bool reached = bits.PriorBitsSet(p, n, maxBits);
    std::int32_t expectedN = 0, expectedV = v;
    if (v > 0)
      for (auto it = std::make_reverse_iterator(model.lower_bound(v));
           it != model.rend() && expectedN < maxBits; ++it) {
        ++expectedN;
        expectedV = *it;
      }
    ASSERT_EQ(n, expectedN) << v << " max " << maxBits;
    ASSERT_EQ(p, expectedV);
    ASSERT_EQ(reached, v > 0 && expectedN >= maxBits);
  }

  TVersoSparseBitmap other;
  std::int32_t count;
  std::mt19937 rng;
  Set model;
  Set otherModel;
};

}  // namespace

class SparseBitmapModelTest : public ::testing::TestWithParam<bool> {};

TEST_P(SparseBitmapModelTest, RandomOperationsMatchASetModel) {
  for (std::uint32_t seed : {1u, 2u}) {
    SparseModel m(GetParam(), 70000, seed);
    for (int i = 0; i < 5000; ++i) {
      // Without this wrapper the loop would go on after a failed step, with bitmap and model out
      // of step.
      ASSERT_NO_FATAL_FAILURE(m.Step()) << "seed " << seed << " step " << i;
      if (i % 500 == 0) {
        ASSERT_NO_FATAL_FAILURE(m.CheckAll()) << "seed " << seed << " step " << i;
      }
    }
    ASSERT_NO_FATAL_FAILURE(m.CheckAll());
    if (GetParam()) {  // a minimal set keeps no node without bits
      // Clears the bitmap but not the model, so it has to follow the last CheckAll.
      m.bits.ClearBits();
      EXPECT_EQ(m.bits.NodeCount(), 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(MinimalAndKept, SparseBitmapModelTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Minimal" : "Kept"; });

}  // namespace sparse_bitmap_test
