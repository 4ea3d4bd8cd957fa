/*
 * Converts 64-bit currency counts to and from BCD records, texts, doubles and the older packed
 * decimals. BCD records and texts are reduced to a digit string plus a power of ten and meet in
 * ScaleDigits, which does the rounding and the range test for both. Packed decimals take the same
 * path by first being written out as text. In the other direction, a value is split into magnitude
 * and sign, the digits are produced from the unsigned magnitude, and the sign is added last. No
 * state is kept between calls.
 */
#include "platform/rtl/BcdCurrency.h"

#include <cmath>
#include <cstring>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/MathUtils.h"

namespace {

using Int128 = __int128;
// Range tests run in 128 bits because up to 20 digits plus a rounding step can exceed 64 bits
// before the value is judged.
constexpr Int128 kCurrencyMax = INT64_MAX;
constexpr Int128 kCurrencyMin = INT64_MIN;

std::uint64_t Magnitude(std::int64_t v) {
  // Negating in unsigned arithmetic keeps INT64_MIN defined: it yields 2^63, which no int64 can
  // hold.
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

std::uint64_t PowerOfTen(int n) {
  std::uint64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// q = value / divisor, rounded half to even.
std::uint64_t DivideHalfEven(std::uint64_t value, std::uint64_t divisor) {
  std::uint64_t q = value / divisor;
  const std::uint64_t r = value % divisor;
  // Comparing r with divisor - r finds the half without doubling r, which could overflow. 12345 /
  // 10 ties on an even 1234 and stays; 12355 / 10 ties on 1235 and becomes 1236.
  if (r > divisor - r || (r == divisor - r && (q & 1))) ++q;
  return q;
}

std::string Digits(std::uint64_t v, std::size_t width) {
  std::string s = std::to_string(v);
  // Pads but never cuts: 50 at width 4 gives "0050", so a fraction keeps its leading zeros.
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

// Rounds a digit string half to even, given the dropped digits.
bool RoundUpHalfEven(std::string_view dropped, char lastKept) {
  if (dropped.empty() || dropped[0] < '5') return false;
  if (dropped[0] > '5') return true;
  // A leading 5 is an exact half only if zeros alone follow; "501" is more than half and rounds up
  // whatever the kept digit.
  for (std::size_t i = 1; i < dropped.size(); ++i)
    if (dropped[i] != '0') return true;
  return ((lastKept - '0') & 1) != 0;
}

// The value of digits * 10^scale in ten-thousandths; false on overflow.
bool ScaleDigits(std::string digits, int scale, bool negative, std::int64_t& out) {
  // Zero is settled before any size test, so "0E99999" gives 0 instead of an overflow. Stripping
  // leading zeros also makes the length reflect the real magnitude.
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    out = 0;
    return true;
  }
  digits.erase(0, first);
  std::string kept = digits;
  bool up = false;
  if (scale >= 0) {
    // Tested before appending, so a huge exponent cannot build a huge string. The range ends at 19
    // digits, so more than 20 can never fit.
    if (digits.size() + static_cast<std::size_t>(scale) > 20) return false;
    kept.append(static_cast<std::size_t>(scale), '0');
  } else {
    const long keep = static_cast<long>(digits.size()) + scale;
    std::string dropped;
    // The value lies wholly below a tenth of a unit; the zeros put in front make the first dropped
    // digit 0, so it rounds to 0.
    if (keep < 0) {
      dropped.assign(static_cast<std::size_t>(-keep), '0');
      dropped += digits;
      kept.clear();
    } else {
      dropped = digits.substr(static_cast<std::size_t>(keep));
      kept = digits.substr(0, static_cast<std::size_t>(keep));
    }
    up = RoundUpHalfEven(dropped, kept.empty() ? '0' : kept.back());
  }
  if (kept.size() > 20) return false;
  Int128 v = 0;
  for (char c : kept) v = v * 10 + (c - '0');
  if (up) ++v;
  if (negative) v = -v;
  // Tested after rounding and sign, since rounding may carry past the maximum and the negative
  // side reaches one further. On failure, out is left untouched.
  if (v > kCurrencyMax || v < kCurrencyMin) return false;
  out = static_cast<std::int64_t>(v);
  return true;
}

int Nibble(const TBcd& bcd, int i) {
  const std::uint8_t b = bcd.Fraction[i / 2];
  return (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
}

void SetNibble(TBcd& bcd, int i, int digit) {
  std::uint8_t& b = bcd.Fraction[i / 2];
  if (i % 2 == 0) b = static_cast<std::uint8_t>((b & 0x0F) | (digit << 4));
  else b = static_cast<std::uint8_t>((b & 0xF0) | digit);
}

bool BcdDigitsToCurrency(const TBcd& bcd, std::int64_t& value) {
  const int precision = bcd.Precision;
  const int places = bcd.SignSpecialPlaces & 0x3F;
  // Fraction holds 64 nibbles, so this bound also keeps Nibble inside the array.
  if (precision > 64 || places > precision) return false;
  std::string digits;
  for (int i = 0; i < precision; ++i) {
    const int d = Nibble(bcd, i);
    if (d > 9) return false;
    digits += static_cast<char>('0' + d);
  }
  const bool negative = (bcd.SignSpecialPlaces & 0x80) != 0;
  // Digits 125 with one place mean 12.5: scale 3 gives 125000 ten-thousandths.
  return ScaleDigits(digits, 4 - places, negative, value);
}

}  // namespace

void WriteBcd(void* dest, const TBcd& bcd) {
  auto* p = static_cast<std::uint8_t*>(dest);
  p[0] = bcd.Precision;
  p[1] = bcd.SignSpecialPlaces;
  std::memcpy(p + 2, bcd.Fraction, sizeof bcd.Fraction);
}

TBcd ReadBcd(const void* src) {
  const auto* p = static_cast<const std::uint8_t*>(src);
  TBcd bcd;
  bcd.Precision = p[0];
  bcd.SignSpecialPlaces = p[1];
  std::memcpy(bcd.Fraction, p + 2, sizeof bcd.Fraction);
  return bcd;
}

bool CurrencyToBcd(std::uint8_t decimals, TBcd& bcd, std::int64_t value) {
  bcd = TBcd{};
  const int places = decimals > 32 ? 32 : decimals;
  const std::uint64_t mag = Magnitude(value);
  std::string intDigits, fracDigits;
  if (places >= 4) {
    intDigits = std::to_string(mag / 10000);
    fracDigits = Digits(mag % 10000, 4) + std::string(places - 4, '0');
  } else {
    // 12345 (1.2345) at two places gives q = 123, split below into "1" and "23".
    const std::uint64_t q = DivideHalfEven(mag, PowerOfTen(4 - places));
    const std::uint64_t scale = PowerOfTen(places);
    intDigits = std::to_string(q / scale);
    fracDigits = places > 0 ? Digits(q % scale, places) : std::string();
  }
  const std::size_t intWidth = 32 - places;
  // A zero integer part takes no digit; otherwise 32 decimals, which leave no integer width, would
  // refuse even 0.5.
  if (intDigits == "0") intDigits.clear();
  if (intDigits.size() > intWidth) return false;
  const std::string all = std::string(intWidth - intDigits.size(), '0') + intDigits + fracDigits;
  for (int i = 0; i < 32; ++i) SetNibble(bcd, i, all[i] - '0');
  bcd.Precision = 32;
  // A negative value that rounds to zero loses its sign: -40 (-0.0040) at two places is stored as
  // plain 0.
  const bool negative = value < 0 && all.find_first_not_of('0') != std::string::npos;
  bcd.SignSpecialPlaces = static_cast<std::uint8_t>((negative ? 0x80 : 0) | places);
  return true;
}

bool TryBcdToCurrency(const TBcd& bcd, std::int64_t& value) {
  value = 0;
  // Returns before the places are checked, so an empty record counts as 0 whatever its second byte
  // holds.
  if (bcd.Precision == 0) return true;
  return BcdDigitsToCurrency(bcd, value);
}

std::int64_t BcdToCurrency(const TBcd& bcd) {
  std::int64_t value;
  if (TryBcdToCurrency(bcd, value)) return value;
  const int places = bcd.SignSpecialPlaces & 0x3F;
  // Repeats the checks of BcdDigitsToCurrency only to pick the message. The precision test must
  // come first, as it stops the loop from reading beyond Fraction.
  bool damaged = bcd.Precision > 64 || places > bcd.Precision;
  for (int i = 0; !damaged && i < bcd.Precision; ++i) damaged = Nibble(bcd, i) > 9;
  throw EConvertError(damaged ? "Invalid BCD value" : "BCD overflow");
}

std::int64_t OldNumericToCurrency(std::int64_t value) {
  const std::string all = std::to_string(Magnitude(value));
  // 12342 means 1234 with two places, hence "12.34" and 123400. 53 means 5 with three places:
  // padded to "005", it becomes "0.005" and 50.
  const int places = all.back() - '0';
  std::string digits = all.substr(0, all.size() - 1);
  if (static_cast<int>(digits.size()) < places)
    digits.insert(0, places - digits.size(), '0');
  std::string text = digits.substr(0, digits.size() - places);
  if (text.empty()) text = "0";
  text += '.';
  text += digits.substr(digits.size() - places);
  if (value < 0) text.insert(0, 1, '-');
  std::int64_t currency;
  if (!TryTextToCurrency(text, '.', currency))
    throw EConvertError("'" + text + "' is not a valid floating point value");
  return currency;
}

std::string CurrencyToText(std::int64_t value, char decimalSeparator) {
  const std::uint64_t mag = Magnitude(value);
  std::string text = value < 0 ? "-" : "";
  text += std::to_string(mag / 10000);
  std::string frac = Digits(mag % 10000, 4);
  // For "0000" the search returns npos, and npos + 1 wraps to 0, so the whole fraction goes and no
  // separator is written.
  frac.erase(frac.find_last_not_of('0') + 1);
  if (!frac.empty()) {
    text += decimalSeparator;
    text += frac;
  }
  return text;
}

std::string CurrencyToFixedText(std::int64_t value, int decimals, char decimalSeparator) {
  if (decimals < 0) decimals = 0;
  const std::uint64_t mag = Magnitude(value);
  std::uint64_t q = mag;
  int shown = decimals < 4 ? decimals : 4;
  if (decimals < 4) {
    const std::uint64_t divisor = PowerOfTen(4 - decimals);
    q = mag / divisor;
    // Differs from DivideHalfEven on ties: 12250 at two decimals shows "1.23" here, while half to
    // even would give 1.22.
    if ((mag % divisor) * 2 >= divisor) ++q;  // halves away from zero
  }
  const std::uint64_t scale = PowerOfTen(shown);
  // Testing q rather than value avoids "-0.00" for a small negative amount.
  std::string text = (value < 0 && q != 0) ? "-" : "";
  text += std::to_string(q / scale);
  if (decimals > 0) {
    text += decimalSeparator;
    text += Digits(q % scale, static_cast<std::size_t>(shown));
    text.append(static_cast<std::size_t>(decimals - shown), '0');
  }
  return text;
}

bool TryTextToCurrency(std::string_view text, char decimalSeparator, std::int64_t& value) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto isDigit = [&](std::size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string digits;
  int fracCount = 0;
  while (isDigit(i)) digits += text[i++];
  if (i < n && text[i] == decimalSeparator) {
    ++i;
    while (isDigit(i)) {
      digits += text[i++];
      ++fracCount;
    }
  }
  // One digit on either side of the separator is enough: ".5" and "5." pass, a lone sign or
  // separator does not.
  if (digits.empty()) return false;
  int exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool expNegative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) expNegative = text[i++] == '-';
    if (!isDigit(i)) return false;
    while (isDigit(i)) {
      // Capping stops the exponent at 99999 at most, so int cannot overflow, while the remaining
      // digits are still consumed.
      if (exponent < 10000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (expNegative) exponent = -exponent;
  }
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return false;
  // "1.25E1" gives digits 125 and scale 1 - 2 + 4 = 3, hence 125000.
  return ScaleDigits(digits, exponent - fracCount + 4, negative, value);
}

bool TryFloatToCurrency(double value, std::int64_t& currency) {
  // The range is tested on the product, which can become infinite even when value is finite.
  const double scaled = value * 10000.0;
  // 2^63 itself is out of range; every double below it converts.
  if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 ||
      scaled < -9223372036854775808.0)
    return false;
  currency = Round(scaled);
  return true;
}
