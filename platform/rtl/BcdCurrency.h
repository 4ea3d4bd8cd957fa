// Currency values and BCD records.
//
// A currency value is a signed 64-bit count of ten-thousandths (1.0 is
// 10000); every BCD value of the engine passes through it, so a BCD carries
// at most four usable decimals. A BCD record (TBcd, 34 bytes) is stored as:
//   byte 0      Precision: number of digits (0 stands for the value 0)
//   byte 1      bit 7 sign (set when negative), bits 0..5 decimal places
//   bytes 2..33 digits, two per byte, high nibble first, left-aligned:
//               Precision digits of which the last `places` are decimals
// Texts here are exact: no value goes through a double on its way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TBcd {
  std::uint8_t Precision = 0;
  std::uint8_t SignSpecialPlaces = 0;
  std::uint8_t Fraction[32] = {};
};

inline constexpr std::size_t vBcdSize = 34;

// The record's 34 bytes in a buffer, and back.
void WriteBcd(void* dest, const TBcd& bcd);
TBcd ReadBcd(const void* src);

// Zero-fills the record, then writes the value with precision 32 and the
// given decimals (at most 32); decimals below four round the value half to
// even. False (the record stays zero) when the integer digits do not fit.
bool CurrencyToBcd(std::uint8_t decimals, TBcd& bcd, std::int64_t value);
// The currency value of a record; 0 when Precision is 0; decimals beyond
// four round half to even. False for a damaged record (more than 64 digits,
// a nibble above 9) or a value outside the currency range.
bool TryBcdToCurrency(const TBcd& bcd, std::int64_t& value);
// As TryBcdToCurrency; raises EConvertError "BCD overflow" or
// "Invalid BCD value".
std::int64_t BcdToCurrency(const TBcd& bcd);

// The currency value of a packed decimal of older table versions: its last
// decimal digit is the number of decimal places of the remaining digits.
// Raises EConvertError when the value does not fit a currency value.
std::int64_t OldNumericToCurrency(std::int64_t value);

// The shortest text of a currency value ("12.5", "-0.0001", "3"), with the
// given decimal separator.
std::string CurrencyToText(std::int64_t value, char decimalSeparator);
// Fixed notation with exactly `decimals` places (rounded half away from
// zero when fewer than four).
std::string CurrencyToFixedText(std::int64_t value, int decimals, char decimalSeparator);
// Reads a currency text: blanks around it, an optional sign, digits with at
// most one decimal separator, an optional exponent "E[+-]n"; rounded half to
// even to four decimals; false for anything else or a value outside the
// range.
bool TryTextToCurrency(std::string_view text, char decimalSeparator, std::int64_t& value);
// A double as a currency value, rounded half to even to ten-thousandths;
// false for NaN, infinities and values outside the range.
bool TryFloatToCurrency(double value, std::int64_t& currency);
