// Index key forms of the engine's field values and the key comparison.
//
// A key is the concatenation of its fields' key forms; each form is written
// so that one unsigned byte-by-byte comparison orders keys as their values:
//   signed integers, currency   big-endian, top bit of the first byte flipped
//   word (unsigned 16-bit)      big-endian
//   double                      big-endian IEEE bytes; values >= 0 (also -0.0)
//                               with the top bit set, negative values with
//                               every bit inverted; a NaN is written as the
//                               all-ones key 0xFF.., after +infinity
// Keys are shared between processes through index files: these bytes are a
// file format and must never change.
#pragma once

#include <cstdint>

void IntegerToKeyBytes(std::int32_t value, std::uint8_t* dest);    // 4 bytes
void SmallIntToKeyBytes(std::int16_t value, std::uint8_t* dest);   // 2 bytes
void WordToKeyBytes(std::uint16_t value, std::uint8_t* dest);      // 2 bytes
void LargeIntToKeyBytes(std::uint8_t* dest, std::int64_t value);   // 8 bytes
// The currency value is the scaled count of ten-thousandths.
void CurrencyToKeyBytes(std::uint8_t* dest, std::int64_t value);   // 8 bytes
void FloatToKeyBytes(std::uint8_t* dest, double value);            // 8 bytes

// -1, 0 or 1 from the first differing byte (unsigned) of count bytes; the
// signs are reversed when descending. An absent left key sorts after every
// key (1); an absent right key then sorts after the left one (-1).
int CompareKeyBytes(const void* left, const void* right, std::uint16_t count,
                    bool descending);

// Equal leading bytes of two keys, at most count and at most 254.
std::uint16_t CountEqualLeadingBytes(const void* a, const void* b, std::uint16_t count);
// Zero bytes counted backwards from the key's last byte, at most count and
// at most 254.
std::uint16_t CountTrailingZeroBytes(const void* lastByte, std::uint16_t count);
void ZeroBytes(void* buffer, std::uint8_t count);

std::int32_t MaxInteger(std::int32_t a, std::int32_t b);
std::int32_t MinInteger(std::int32_t a, std::int32_t b);
std::int64_t MaxLargeInt(std::int64_t a, std::int64_t b);
std::int64_t MinLargeInt(std::int64_t a, std::int64_t b);
std::int16_t MaxSmallInt(std::int16_t a, std::int16_t b);
std::int16_t MinSmallInt(std::int16_t a, std::int16_t b);
std::uint16_t MaxWord(std::uint16_t a, std::uint16_t b);
std::uint16_t MinWord(std::uint16_t a, std::uint16_t b);
std::uint8_t MaxByte(std::uint8_t a, std::uint8_t b);
std::uint8_t MinByte(std::uint8_t a, std::uint8_t b);
// Currency values (scaled 64-bit counts), compared exactly.
std::int64_t MaxCurrency(std::int64_t a, std::int64_t b);
std::int64_t MinCurrency(std::int64_t a, std::int64_t b);
long double MaxExtended(long double a, long double b);
long double MinExtended(long double a, long double b);

// Two's-complement negation; the most negative value stays itself. Turns a
// BLOB handle into its stored negative form and back.
std::int32_t NegateInteger(std::int32_t value);
// The next record id or auto-increment value: value + 1, but 1 after
// 2147483647.
std::int32_t NextIDWrap(std::int32_t value);
