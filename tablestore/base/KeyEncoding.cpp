/*
 * Turns integers, currency amounts and doubles into fixed-width bytes that sort correctly under a
 * plain unsigned byte comparison, and compares and measures such keys. The encoders write the
 * value through one big-endian helper and, where the type has a sign, adjust the bits so that
 * negatives come first. The counting functions measure a shared prefix or a run of trailing zeros.
 * The rest are small minimum, maximum, negation and id-stepping helpers; nothing here keeps state.
 */
#include "tablestore/base/KeyEncoding.h"

#include <cmath>
#include <cstring>

namespace {

// Fills from the last byte backwards, lowest bits first, and drops bits above the width: 0x0102 in
// two bytes becomes 01 02.
void PutBigEndian(std::uint8_t* dest, std::uint64_t bits, int width) {
  for (int i = width - 1; i >= 0; --i) {
    dest[i] = static_cast<std::uint8_t>(bits & 0xFF);
    bits >>= 8;
  }
}

}  // namespace

void IntegerToKeyBytes(std::int32_t value, std::uint8_t* dest) {
  PutBigEndian(dest, static_cast<std::uint32_t>(value), 4);
  // Without the flip negatives would sort above positives; with it -1 gives 7F FF FF FF, 0 gives
  // 80 00 00 00 and 1 gives 80 00 00 01.
  dest[0] ^= 0x80;
}

void SmallIntToKeyBytes(std::int16_t value, std::uint8_t* dest) {
  PutBigEndian(dest, static_cast<std::uint16_t>(value), 2);
  dest[0] ^= 0x80;
}

void WordToKeyBytes(std::uint16_t value, std::uint8_t* dest) {
  PutBigEndian(dest, value, 2);
}

void LargeIntToKeyBytes(std::uint8_t* dest, std::int64_t value) {
  PutBigEndian(dest, static_cast<std::uint64_t>(value), 8);
  dest[0] ^= 0x80;
}

void CurrencyToKeyBytes(std::uint8_t* dest, std::int64_t value) {
  // An amount of 1.5 arrives as 15000 and ends in the bytes 3A 98.
  LargeIntToKeyBytes(dest, value);
}

void FloatToKeyBytes(std::uint8_t* dest, double value) {
  // A NaN has no place in the value order; it gets the largest key so that
  // it sorts after +infinity instead of landing wherever its bits fall.
  if (std::isnan(value)) {
    // Positive infinity encodes as FF F0 followed by zeros, so all ones is still greater.
    std::memset(dest, 0xFF, 8);
    return;
  }
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if (value >= 0.0) {  // also -0.0, which thereby keys like 0.0
    // Drops the sign bit of -0.0, so both zeros give the key 80 00 .. 00.
    if (value == 0.0) bits = 0;
    PutBigEndian(dest, bits, 8);
    dest[0] |= 0x80;
  } else {
    // Inverting clears the top bit and reverses the order of magnitudes: -1.0 starts 40 0F and
    // -2.0 starts 3F FF, so -2.0 sorts first.
    PutBigEndian(dest, ~bits, 8);
  }
}

int CompareKeyBytes(const void* left, const void* right, std::uint16_t count,
                    bool descending) {
  // Tested before the direction is applied, so an absent key sorts last in descending order too;
  // two absent keys give 1.
  if (!left) return 1;
  if (!right) return -1;
  const auto* l = static_cast<const std::uint8_t*>(left);
  const auto* r = static_cast<const std::uint8_t*>(right);
  for (std::uint16_t i = 0; i < count; ++i) {
    if (l[i] != r[i]) {
      const int result = l[i] > r[i] ? 1 : -1;
      return descending ? -result : result;
    }
  }
  return 0;
}

std::uint16_t CountEqualLeadingBytes(const void* a, const void* b, std::uint16_t count) {
  const auto* x = static_cast<const std::uint8_t*>(a);
  const auto* y = static_cast<const std::uint8_t*>(b);
  // The cap applies even to identical longer keys: with a count of 300 the result is 254.
  const std::uint16_t limit = count < 254 ? count : 254;
  std::uint16_t n = 0;
  while (n < limit && x[n] == y[n]) ++n;
  return n;
}

// Reads downwards from the pointer, so count bytes ending there must be readable; 05 00 00 gives
// 2.
std::uint16_t CountTrailingZeroBytes(const void* lastByte, std::uint16_t count) {
  const auto* p = static_cast<const std::uint8_t*>(lastByte);
  const std::uint16_t limit = count < 254 ? count : 254;
  std::uint16_t n = 0;
  while (n < limit && *(p - n) == 0) ++n;
  return n;
}

void ZeroBytes(void* buffer, std::uint8_t count) { std::memset(buffer, 0, count); }

std::int32_t MaxInteger(std::int32_t a, std::int32_t b) { return a > b ? a : b; }
std::int32_t MinInteger(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
std::int64_t MaxLargeInt(std::int64_t a, std::int64_t b) { return a > b ? a : b; }
std::int64_t MinLargeInt(std::int64_t a, std::int64_t b) { return a < b ? a : b; }
std::int16_t MaxSmallInt(std::int16_t a, std::int16_t b) { return a > b ? a : b; }
std::int16_t MinSmallInt(std::int16_t a, std::int16_t b) { return a < b ? a : b; }
std::uint16_t MaxWord(std::uint16_t a, std::uint16_t b) { return a > b ? a : b; }
std::uint16_t MinWord(std::uint16_t a, std::uint16_t b) { return a < b ? a : b; }
std::uint8_t MaxByte(std::uint8_t a, std::uint8_t b) { return a > b ? a : b; }
std::uint8_t MinByte(std::uint8_t a, std::uint8_t b) { return a < b ? a : b; }
std::int64_t MaxCurrency(std::int64_t a, std::int64_t b) { return a > b ? a : b; }
std::int64_t MinCurrency(std::int64_t a, std::int64_t b) { return a < b ? a : b; }
// If either argument is a NaN the comparison fails and b is returned, so the order of arguments
// matters; MinExtended behaves alike.
long double MaxExtended(long double a, long double b) { return a > b ? a : b; }
long double MinExtended(long double a, long double b) { return a < b ? a : b; }

std::int32_t NegateInteger(std::int32_t value) {
  // Unsigned subtraction wraps, whereas negating INT32_MIN directly would be a signed overflow.
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
}

std::int32_t NextIDWrap(std::int32_t value) {
  // The maximum is tested before adding, which keeps the addition from overflowing.
  return value == INT32_MAX ? 1 : value + 1;
}
