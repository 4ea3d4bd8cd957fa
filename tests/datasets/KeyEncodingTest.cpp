/*
 * Checks the conversion of numbers into byte strings whose plain bytewise comparison gives the
 * numeric order. Small wrappers turn each conversion into a vector, and one generic check compares
 * key order with value order over samples, ascending and descending. Fixed byte patterns pin the
 * stored format, which an order check alone would not. The rest covers the byte counting helpers,
 * which stop at 254, and integer routines at their limits.
 */
#include "tablestore/base/KeyEncoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace key_encoding_test {

namespace {

template <std::size_t N>
std::vector<std::uint8_t> Bytes(const std::array<std::uint8_t, N>& a) {
  return {a.begin(), a.end()};
}

std::vector<std::uint8_t> IntKey(std::int32_t v) {
  std::array<std::uint8_t, 4> k{};
  IntegerToKeyBytes(v, k.data());
  return Bytes(k);
}
std::vector<std::uint8_t> SmallKey(std::int16_t v) {
  std::array<std::uint8_t, 2> k{};
  SmallIntToKeyBytes(v, k.data());
  return Bytes(k);
}
std::vector<std::uint8_t> WordKey(std::uint16_t v) {
  std::array<std::uint8_t, 2> k{};
  WordToKeyBytes(v, k.data());
  return Bytes(k);
}
// The 64-bit and float conversions take the destination first, while the 16- and 32-bit ones take
// the value first.
std::vector<std::uint8_t> LargeKey(std::int64_t v) {
  std::array<std::uint8_t, 8> k{};
  LargeIntToKeyBytes(k.data(), v);
  return Bytes(k);
}
std::vector<std::uint8_t> CurrKey(std::int64_t v) {
  std::array<std::uint8_t, 8> k{};
  CurrencyToKeyBytes(k.data(), v);
  return Bytes(k);
}
std::vector<std::uint8_t> FloatKey(double v) {
  std::array<std::uint8_t, 8> k{};
  FloatToKeyBytes(k.data(), v);
  return Bytes(k);
}

// The length comes from a alone, so both keys must have the same size.
int KeyOrder(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  return CompareKeyBytes(a.data(), b.data(), static_cast<std::uint16_t>(a.size()), false);
}

template <class T>
int ValueOrder(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Checks that the keys of a sample of values order exactly as the values,
// ascending and (with the signs reversed) descending.
template <class T, class KeyFn>
void ExpectKeyOrderMatchesValues(const std::vector<T>& values, KeyFn key) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto ki = key(values[i]);
    // The inner loop takes a stride to limit the pairs: 307 values give 1 + 307 / 64 = 5, so each
    // value meets every fifth one.
    for (std::size_t j = 0; j < values.size(); j += 1 + values.size() / 64) {
      const auto kj = key(values[j]);
      const int expected = ValueOrder(values[i], values[j]);
      ASSERT_EQ(KeyOrder(ki, kj), expected) << values[i] << " vs " << values[j];
      // Descending must negate the result exactly, so equal keys still give 0.
      ASSERT_EQ(CompareKeyBytes(ki.data(), kj.data(), static_cast<std::uint16_t>(ki.size()), true),
                -expected);
    }
  }
}

template <class T>
std::vector<T> RandomIntegers(std::mt19937_64& rng, int count) {
  std::vector<T> v = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0),
                      T(1), static_cast<T>(std::numeric_limits<T>::min() + 1),
                      static_cast<T>(std::numeric_limits<T>::max() - 1)};
  // For an unsigned type, T(-1) would only repeat the maximum.
  if constexpr (std::is_signed_v<T>) v.push_back(T(-1));
  // Drawn as long long, so the whole range of T has to fit in it; std::uint64_t would not.
  std::uniform_int_distribution<long long> dist(std::numeric_limits<T>::min(),
                                                std::numeric_limits<T>::max());
  for (int i = 0; i < count; ++i) v.push_back(static_cast<T>(dist(rng)));
  return v;
}

}  // namespace

// Signed keys are big-endian with the sign bit flipped: -1 is FFFFFFFF and becomes 7FFFFFFF, just
// below 80000000 for 0. Words need no flip. A positive double gets its sign bit set (1.0 goes from
// 3FF0... to BFF0...), and a negative one has all bits inverted (-1.0 goes from BFF0... to
// 400FFF...), so larger magnitudes sort lower.
TEST(KeyEncodingTest, KnownKeyBytes) {
  using V = std::vector<std::uint8_t>;
  EXPECT_EQ(IntKey(-1), (V{0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(IntKey(0), (V{0x80, 0x00, 0x00, 0x00}));
  EXPECT_EQ(IntKey(1), (V{0x80, 0x00, 0x00, 0x01}));
  EXPECT_EQ(IntKey(INT32_MIN), (V{0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(SmallKey(-32768), (V{0x00, 0x00}));
  EXPECT_EQ(SmallKey(32767), (V{0xFF, 0xFF}));
  EXPECT_EQ(WordKey(1), (V{0x00, 0x01}));
  EXPECT_EQ(FloatKey(1.0), (V{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(FloatKey(-1.0), (V{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(CurrKey(10000), (V{0x80, 0, 0, 0, 0, 0, 0x27, 0x10}));
  EXPECT_EQ(LargeKey(INT64_MIN), (V{0, 0, 0, 0, 0, 0, 0, 0}));
}

// Inverting the bits of -0.0 would give 7FFF..., a different key for an equal value, so a search
// for 0.0 would miss it.
TEST(KeyEncodingTest, BothZerosGiveTheSameFloatKey) {
  const std::vector<std::uint8_t> zero = {0x80, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(FloatKey(0.0), zero);
  EXPECT_EQ(FloatKey(-0.0), zero);
}

// By the plain rule for negative numbers, a NaN with its sign bit set would sort below minus
// infinity. Both signs must share one key above plus infinity.
TEST(KeyEncodingTest, NaNSortsAfterInfinityWhateverItsSign) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(KeyOrder(FloatKey(nan), FloatKey(inf)), 1);
  EXPECT_EQ(KeyOrder(FloatKey(-nan), FloatKey(inf)), 1);
  EXPECT_EQ(KeyOrder(FloatKey(nan), FloatKey(-nan)), 0);
  EXPECT_EQ(KeyOrder(FloatKey(-inf), FloatKey(-1e308)), -1);
}

TEST(KeyEncodingTest, IntegerKeysOrderAsValues) {
  std::mt19937_64 rng(20240507);
  ExpectKeyOrderMatchesValues(RandomIntegers<std::int32_t>(rng, 300), IntKey);
  ExpectKeyOrderMatchesValues(RandomIntegers<std::int16_t>(rng, 300), SmallKey);
  ExpectKeyOrderMatchesValues(RandomIntegers<std::uint16_t>(rng, 300), WordKey);
  ExpectKeyOrderMatchesValues(RandomIntegers<std::int64_t>(rng, 300), LargeKey);
  ExpectKeyOrderMatchesValues(RandomIntegers<std::int64_t>(rng, 300), CurrKey);
}

TEST(KeyEncodingTest, FloatKeysOrderAsValues) {
  std::mt19937_64 rng(7);
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> v = {0.0, -0.0, 1.0, -1.0, -2.0, inf, -inf,
                           std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min(), -std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min()};
  std::uniform_int_distribution<std::uint64_t> bits;
  std::normal_distribution<double> normal(0.0, 1000.0);
  while (v.size() < 400) {
    // Random bit patterns reach all magnitudes, which the normal distribution does not. NaNs are
    // left out because ValueOrder would call them equal to everything.
    const std::uint64_t b = bits(rng);
    double d;
    std::memcpy(&d, &b, sizeof d);
    if (!std::isnan(d)) v.push_back(d);
    v.push_back(normal(rng));
  }
  ExpectKeyOrderMatchesValues(v, FloatKey);
}

TEST(KeyEncodingTest, CompareKeyBytesCases) {
  const std::uint8_t a[] = {0x41, 0x42, 0x43};
  const std::uint8_t b[] = {0x41, 0x42, 0x44};
  const std::uint8_t high[] = {0xFF};
  const std::uint8_t low[] = {0x01};
  EXPECT_EQ(CompareKeyBytes(a, b, 3, false), -1);
  EXPECT_EQ(CompareKeyBytes(a, b, 3, true), 1);
  EXPECT_EQ(CompareKeyBytes(a, b, 2, false), 0);
  EXPECT_EQ(CompareKeyBytes(a, b, 0, false), 0);
  EXPECT_EQ(CompareKeyBytes(high, low, 1, false), 1);  // bytes compare unsigned
  // A null key sorts after a present one, and the descending flag doesn't reverse that.
  EXPECT_EQ(CompareKeyBytes(nullptr, b, 3, false), 1);
  EXPECT_EQ(CompareKeyBytes(nullptr, b, 3, true), 1);
  EXPECT_EQ(CompareKeyBytes(a, nullptr, 3, false), -1);
}

TEST(KeyEncodingTest, CompressionCountsStopAt254) {
  std::vector<std::uint8_t> a(300, 7), b(300, 7);
  EXPECT_EQ(CountEqualLeadingBytes(a.data(), b.data(), 300), 254);
  EXPECT_EQ(CountEqualLeadingBytes(a.data(), b.data(), 10), 10);
  b[3] = 8;
  EXPECT_EQ(CountEqualLeadingBytes(a.data(), b.data(), 300), 3);

  std::vector<std::uint8_t> key = {1, 2, 3, 4, 5, 6, 0, 0, 0, 0};
  // The pointer is to the last byte and the count runs backwards: four zeros are found before the
  // 6, or two when the limit is 2.
  EXPECT_EQ(CountTrailingZeroBytes(&key.back(), 10), 4);
  EXPECT_EQ(CountTrailingZeroBytes(&key.back(), 2), 2);
  std::vector<std::uint8_t> zeros(300, 0);
  EXPECT_EQ(CountTrailingZeroBytes(&zeros.back(), 300), 254);

  std::vector<std::uint8_t> buf(300, 9);
  ZeroBytes(buf.data(), 255);
  // Exactly 255 zeros among 300 bytes shows that nothing behind the requested length was cleared.
  EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), 255);
}

TEST(KeyEncodingTest, IntegerRoutines) {
  // After the largest value the sequence restarts at 1, skipping 0 and the negatives. Other values
  // just go up by one, so -5 gives -4.
  EXPECT_EQ(NextIDWrap(2147483647), 1);
  EXPECT_EQ(NextIDWrap(0), 1);
  EXPECT_EQ(NextIDWrap(-5), -4);
  EXPECT_EQ(NegateInteger(5), -5);
  EXPECT_EQ(NegateInteger(-7), 7);
  // The smallest integer has no positive counterpart in 32 bits. The result wraps to the same
  // value, where a plain signed negation would be undefined.
  EXPECT_EQ(NegateInteger(INT32_MIN), INT32_MIN);
  EXPECT_EQ(MaxInteger(-3, 2), 2);
  EXPECT_EQ(MinInteger(-3, 2), -3);
  EXPECT_EQ(MaxWord(65535, 1), 65535);
  EXPECT_EQ(MinByte(200, 100), 100);
  EXPECT_EQ(MaxLargeInt(INT64_MIN, INT64_MAX), INT64_MAX);
  EXPECT_EQ(MinSmallInt(-32768, 0), -32768);
  EXPECT_EQ(MaxCurrency(10001, 10000), 10001);
  EXPECT_EQ(MinExtended(1.5L, -2.5L), -2.5L);
}

}  // namespace key_encoding_test
