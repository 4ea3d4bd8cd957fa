/*
 * Pins the rounding rules of the RTL maths functions. Tables of values go through Round and Trunc,
 * with exact results for legal input and EConvertError for input that fits no 64-bit integer.
 * Single checks cover cutting, the fractional part and rounding to a power of ten.
 */
#include "platform/rtl/MathUtils.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/Exceptions.h"

namespace math_utils_test {

namespace {

TEST(RtlRound, HalvesGoToTheEvenNeighbour) {
  struct Case { double Value; std::int64_t Expected; };
  // 4503599627370495.5 lies just below 2^52, where doubles are 0.5 apart, so adding 0.5 before
  // cutting would be risky here.
  const Case cases[] = {
      {0.5, 0},   {1.5, 2},   {2.5, 2},     {3.5, 4},      {-0.5, 0},
      {-1.5, -2}, {-2.5, -2}, {2.4999, 2},  {2.5000001, 3}, {-2.5000001, -3},
      {0.0, 0},   {7.0, 7},   {4503599627370495.5, 4503599627370496},
      {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(Round(c.Value), c.Expected) << c.Value;
}

TEST(RtlTrunc, CutsTowardZero) {
  EXPECT_EQ(Trunc(2.9), 2);
  EXPECT_EQ(Trunc(-2.9), -2);
  EXPECT_EQ(Ceil(-2.1), -2);
  EXPECT_EQ(Floor(-2.1), -3);
  EXPECT_DOUBLE_EQ(Frac(-2.75), -0.75);
  EXPECT_DOUBLE_EQ(Int(-2.75), -2.0);
}

TEST(RtlRound, ValuesOutsideTheRangeRaise) {
  // 2^63 is one above the largest int64, while -2^63 still fits and is accepted above.
  const double bad[] = {9223372036854775808.0, -1e19, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()};
  for (double v : bad) {
    EXPECT_THROW(Round(v), EConvertError) << v;
    EXPECT_THROW(Trunc(v), EConvertError) << v;
  }
}

TEST(RtlRoundTo, PlatformVariants) {
  EXPECT_DOUBLE_EQ(SimpleRoundTo(1.235, -2), 1.24);
  EXPECT_DOUBLE_EQ(SimpleRoundTo(-1.5, 0), -2.0);
  EXPECT_DOUBLE_EQ(RoundTo(2.5, 0), 2.0);
  // 1250 is 12.5 hundreds, and the half goes to the even 12.
  EXPECT_DOUBLE_EQ(RoundTo(1250, 2), 1200);
}

}  // namespace

}  // namespace math_utils_test
