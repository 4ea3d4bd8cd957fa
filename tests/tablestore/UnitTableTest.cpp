#include "tablestore/format/UnitTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace unit_table_test {

namespace {

// Stand-ins for buffers: the table only stores and compares the pointers.
TVersoBuffer* FakeBuffer(std::int32_t Number) {
  return reinterpret_cast<TVersoBuffer*>(static_cast<std::uintptr_t>(Number) * 16 + 16);
}

// Removal moves entries back into the freed slot; the clusters that wrap
// from the end of the array round to its start are the delicate case. The
// table is kept just below the fill at which it grows (longest clusters)
// while random numbers are swapped out and in, and after every swap each
// number answers as a model does.
TEST(UnitTable, FindsExactlyWhatARunOfRemovalsAndInsertsLeft) {
  struct TCase {
    std::size_t Live;  // just below half of the table's size
    int Swaps;
  };
  for (const TCase& c : {TCase{31, 3000}, TCase{127, 3000}, TCase{2047, 400}}) {
    SCOPED_TRACE(c.Live);
    std::mt19937 rng(static_cast<unsigned>(c.Live));
    std::uniform_int_distribution<std::int32_t> draw(1, 1000000000);
    std::set<std::int32_t> distinct;
    while (distinct.size() < 2 * c.Live) distinct.insert(draw(rng));
    std::vector<std::int32_t> live(distinct.begin(), distinct.end());
    std::shuffle(live.begin(), live.end(), rng);
    std::vector<std::int32_t> spare(live.begin() + static_cast<std::ptrdiff_t>(c.Live), live.end());
    live.resize(c.Live);
    TUnitTable table;
    std::map<std::int32_t, TVersoBuffer*> model;
    for (const std::int32_t n : live) {
      table.Insert(n, FakeBuffer(n));
      model[n] = FakeBuffer(n);
    }
    std::uniform_int_distribution<std::size_t> pick(0, c.Live - 1);
    for (int swap = 0; swap < c.Swaps; ++swap) {
      std::int32_t& out = live[pick(rng)];
      std::int32_t& in = spare[pick(rng)];
      table.Erase(out);
      model.erase(out);
      table.Insert(in, FakeBuffer(in));
      model[in] = FakeBuffer(in);
      std::swap(out, in);
      ASSERT_EQ(table.Count(), model.size());
      for (const std::int32_t n : live) ASSERT_EQ(table.Find(n), FakeBuffer(n)) << "unit " << n;
      for (const std::int32_t n : spare) ASSERT_EQ(table.Find(n), nullptr) << "unit " << n;
    }
  }
}

TEST(UnitTable, ClearedTableIsEmptyAndTakesUnitsAgain) {
  TUnitTable table;
  for (std::int32_t n = 1; n <= 200; ++n) table.Insert(n, FakeBuffer(n));
  table.Clear();
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.Find(7), nullptr);
  table.Erase(7);  // absent: nothing happens
  table.Insert(7, FakeBuffer(7));
  EXPECT_EQ(table.Find(7), FakeBuffer(7));
  EXPECT_EQ(table.Find(8), nullptr);
}

}  // namespace

}  // namespace unit_table_test
