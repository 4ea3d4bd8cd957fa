// The platform's rounding, pinned in one place.
#include "platform/rtl/MathUtils.h"

#include <cmath>

#include "platform/rtl/Exceptions.h"

namespace {

// 2^63: the first value that no longer fits a signed 64-bit integer.
constexpr double TwoPow63 = 9223372036854775808.0;

// The cast would drop a fraction, so callers pass a value that is already whole. Round, Trunc,
// Ceil and Floor all end here for the range check.
std::int64_t ToInt64(double whole) {
  // Written as a negated range test so that NaN, which fails every comparison, is refused too.
  // -2^63 passes, 2^63 does not.
  if (!(whole >= -TwoPow63 && whole < TwoPow63))
    throw EConvertError("Invalid floating point operation");
  return static_cast<std::int64_t>(whole);
}

double IntPower10(int exponent) { return std::pow(10.0, exponent); }

}  // namespace

std::int64_t Round(double value) {
  if (!std::isfinite(value)) throw EConvertError("Invalid floating point operation");
  double whole = std::floor(value);
  const double rest = value - whole;
  // On an exact half only an odd floor moves up: 2.5 stays 2, 3.5 becomes 4, and -1.5 has the
  // floor -2 and stays there.
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return ToInt64(whole);
}

std::int64_t Trunc(double value) {
  if (!std::isfinite(value)) throw EConvertError("Invalid floating point operation");
  return ToInt64(std::trunc(value));
}

std::int64_t Ceil(double value) {
  if (!std::isfinite(value)) throw EConvertError("Invalid floating point operation");
  return ToInt64(std::ceil(value));
}

std::int64_t Floor(double value) {
  if (!std::isfinite(value)) throw EConvertError("Invalid floating point operation");
  return ToInt64(std::floor(value));
}

double Frac(double value) { return value - std::trunc(value); }
double Int(double value) { return std::trunc(value); }

double SimpleRoundTo(double value, int digit) {
  const double factor = IntPower10(digit);
  // Half a unit is added away from zero before the cut: -7 with digit 1 gives -0.7, then -1.2, cut
  // to -1, so -10.
  if (value < 0) return std::trunc(value / factor - 0.5) * factor;
  return std::trunc(value / factor + 0.5) * factor;
}

double RoundTo(double value, int digit) {
  const double factor = IntPower10(digit);
  // 25 with digit 1 gives 2.5, which Round takes to 2, so 20 where SimpleRoundTo gives 30. The
  // quotient must fit 64 bits, or Round raises.
  return static_cast<double>(Round(value / factor)) * factor;
}
