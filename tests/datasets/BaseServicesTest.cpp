/*
 * Checks the low-level helpers of the table store at the edges where they are easiest to break:
 * counter wrap, integer limits, zero sizes and null pointers. Most are free functions tested on
 * local data, so those tests do not depend on each other. The buffer helper works on a pointer and
 * a size that the caller holds, and both have to be passed on unchanged from call to call. The
 * engine instance is the exception, being state shared by the whole process, so its test has to
 * leave it cleared.
 */
#include "tablestore/base/BaseServices.h"
#include "tablestore/base/EngineInstance.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace base_services_test {

TEST(BaseServicesTest, TicksBetweenSurvivesTheWrapOfTheCounter) {
  // From six below the wrap to five above it: 6 + 5 = 11, which unsigned subtraction gives without
  // a special case.
  EXPECT_EQ(TicksBetween(0xFFFFFFFFu - 5u, 5u), 11u);
  EXPECT_EQ(TicksBetween(100u, 350u), 250u);
  EXPECT_EQ(TicksBetween(7u, 7u), 0u);
}

TEST(BaseServicesTest, TicksDoNotRunBackwards) {
  const std::uint32_t first = GetTicks();
  YieldThread();
  // A counter that went back would give a huge unsigned difference, so a result in the lower half
  // means it stood still or advanced.
  EXPECT_LT(TicksBetween(first, GetTicks()), 0x80000000u);
}

TEST(BaseServicesTest, RoundUpToMultiple) {
  struct Case {
    std::int32_t value, step, expected;
  };
  // Rounding goes towards the larger number, so -5 becomes -4 and -1 becomes 0, and a negative
  // step counts by its size. 2147483136 is the largest multiple of 512 that fits in 32 bits.
  const Case cases[] = {
      {4096, 512, 4096}, {4097, 512, 4608}, {0, 512, 0},   {1, 1, 1},
      {-5, 4, -4},       {-8, 4, -8},       {-1, 4, 0},    {5, -4, 8},
      {2147483136, 512, 2147483136},                       {-2147483647 - 1, 512, -2147483647 - 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RoundUpToMultiple(c.value, c.step), c.expected) << c.value << " step " << c.step;
}

TEST(BaseServicesTest, RoundUpToMultipleRefusesStepZeroAndOverflow) {
  EXPECT_THROW(RoundUpToMultiple(10, 0), Exception);
  // The next multiple would be 2147483648, one more than the type can hold.
  EXPECT_THROW(RoundUpToMultiple(2147483647, 512), Exception);
}

TEST(BaseServicesTest, ResizeBufferGrowsZeroFilledShrinksOnRequestAndFrees) {
  std::uint8_t* buffer = nullptr;
  std::int32_t size = 0;
  ResizeBuffer(10, buffer, size, false);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[i], 0);
  for (int i = 0; i < 10; ++i) buffer[i] = static_cast<std::uint8_t>(i + 1);

  ResizeBuffer(20, buffer, size, false);
  EXPECT_EQ(size, 20);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[i], i + 1);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(buffer[i], 0);

  // Without the last argument a smaller size changes nothing and 20 stays. With it the buffer
  // shrinks and keeps its first 5 bytes. Size 0 frees it even without the flag.
  ResizeBuffer(5, buffer, size, false);
  EXPECT_EQ(size, 20);
  ResizeBuffer(5, buffer, size, true);
  EXPECT_EQ(size, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(buffer[i], i + 1);

  ResizeBuffer(0, buffer, size, false);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0);
}

TEST(BaseServicesTest, ScrambleBufferIsItsOwnInverse) {
  // 300 bytes are more than 256, so both running bytes wrap on the way.
  std::vector<std::uint8_t> data(300);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::vector<std::uint8_t> original = data;
  ScrambleBuffer(data.data(), data.size(), 0x12, 0xF0);
  EXPECT_NE(data, original);
  ScrambleBuffer(data.data(), data.size(), 0x12, 0xF0);
  EXPECT_EQ(data, original);
}

TEST(BaseServicesTest, ScrambleBufferOfZeroesShowsTheRunningBytes) {
  std::uint8_t data[4] = {0, 0, 0, 0};
  // XOR with zero leaves the running bytes themselves: the first counts up FE, FF, 00, 01 while
  // the second counts down 01, 00, FF, FE.
  ScrambleBuffer(data, 4, 0xFE, 0x01);
  EXPECT_EQ(data[0], 0xFE ^ 0x01);
  EXPECT_EQ(data[1], 0xFF ^ 0x00);
  EXPECT_EQ(data[2], 0x00 ^ 0xFF);  // both running bytes wrap
  EXPECT_EQ(data[3], 0x01 ^ 0xFE);
}

TEST(BaseServicesTest, NewGUIDStringIsBracedUpperHexAndUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string guid = NewGUIDString();
    // 32 hex digits, 4 dashes and 2 braces make 38; the opening brace moves the first dash from 8
    // to 9.
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    for (std::size_t p : {9u, 14u, 19u, 24u}) EXPECT_EQ(guid[p], '-');
    for (char c : guid.substr(1, 36))
      EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 200u);
}

namespace {
struct Tracked : TVersoBaseObject {
  explicit Tracked(int& counter) : FCounter(counter) {}
  ~Tracked() override { ++FCounter; }
  // A reference to the test's own counter, so the count can still be read after the object is
  // gone.
  int& FCounter;
};
}  // namespace

TEST(BaseServicesTest, FreeObjectAndNilFreesOnceAndClears) {
  int freed = 0;
  Tracked* obj = new Tracked(freed);
  FreeObjectAndNil(obj);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(freed, 1);
  FreeObjectAndNil(obj);
  EXPECT_EQ(freed, 1);
}

namespace {
struct FakeInstance : TVersoEngineInstanceBase {
  TVersoEngineManager* EngineManager() const override { return nullptr; }
};
}  // namespace

TEST(BaseServicesTest, EngineInstanceHookRegistersAndClears) {
  EXPECT_EQ(GetEngineInstance(), nullptr);
  FakeInstance instance;
  SetEngineInstance(&instance);
  EXPECT_EQ(GetEngineInstance(), &instance);
  // Cleared before the local instance goes out of scope, or the hook would keep a dangling
  // pointer.
  SetEngineInstance(nullptr);
  EXPECT_EQ(GetEngineInstance(), nullptr);
}

}  // namespace base_services_test
