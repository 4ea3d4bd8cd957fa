// The platform's rounding: Round takes halves to the even neighbour (the
// processor's default), Trunc cuts toward zero. Values outside the 64-bit
// range, infinities and NaN raise EConvertError.
#pragma once

#include <cstdint>

std::int64_t Round(double value);
std::int64_t Trunc(double value);
std::int64_t Ceil(double value);
std::int64_t Floor(double value);
// Round for pixel and point sizes, which always fit an int.
inline int RoundInt(double value) { return static_cast<int>(Round(value)); }
// Fractional and integral part, both with the sign of value.
double Frac(double value);
double Int(double value);
// Rounds to the power of ten 10^digit (-2: hundredths), halves away from
// zero: the rounding a reader of a printed figure expects.
double SimpleRoundTo(double value, int digit = -2);
// Rounds to 10^digit with halves to even, like Round, so that sums of
// rounded values do not drift upwards.
double RoundTo(double value, int digit);
