/*
 * Converts a tagged value to the type a caller asks for, or raises an error naming both types.
 * Each converter switches on VarType, which is the index of the alternative held in FValue, so the
 * order of TVarType and of the std::variant alternatives must stay the same. Converters lean on
 * each other: AsInteger narrows AsInt64, while dates, booleans and rounding go through AsDouble. A
 * case that can't convert leaves its switch and reaches CannotConvert, and a number too large for
 * the target goes to Overflow. Arrays sit behind a shared pointer, which access and comparison
 * have to look through.
 */
#include "platform/rtl/Variant.h"

#include <cmath>
#include <limits>

#include "platform/rtl/BcdCurrency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Currency values count ten-thousandths, so 12345 stands for 1.2345.
constexpr std::int64_t kTenThousand = 10000;

// Half-to-even rounding of a double that must fit a 64-bit integer.
bool TryRoundToInt64(double d, std::int64_t& out) {
  // The bound lies slightly below 2^63 (about 9.223e18), so the rounded value fits; the few
  // doubles between the two are refused as well. NaN and infinities fail the first test.
  if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return false;
  out = Round(d);
  return true;
}

// Rounds in integers only, halves to even: 25000 (2.5) gives 2, 35000 (3.5) gives 4 and -15000
// gives -2.
std::int64_t CurrencyToInt64(std::int64_t raw) {
  std::int64_t whole = raw / kTenThousand;
  const std::int64_t rest = raw % kTenThousand;
  const std::int64_t twice = 2 * (rest < 0 ? -rest : rest);
  // The direction comes from raw because whole may be 0 and carry no sign: -5001 has whole 0 and
  // must become -1.
  if (twice > kTenThousand || (twice == kTenThousand && (whole & 1))) whole += raw < 0 ? -1 : 1;
  return whole;
}

}  // namespace

const char* VarTypeName(TVarType type) {
  switch (type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varBoolean: return "Boolean";
    case varInt64: return "Int64";
    case varDouble: return "Double";
    case varString: return "String";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varBytes: return "Array Byte";
    case varArray: return "Array Variant";
  }
  return "Unknown";
}

// Declared noreturn, as is Overflow, so the converters can end with this call and need no return
// value after it.
void Variant::CannotConvert(TVarType to) const {
  throw EVariantTypeCastError(std::string("Could not convert variant of type (") +
                              VarTypeName(VarType()) + ") into type (" + VarTypeName(to) + ")");
}

void Variant::Overflow(TVarType to) const {
  throw EVariantOverflowError(std::string("Overflow while converting variant of type (") +
                              VarTypeName(VarType()) + ") into type (" + VarTypeName(to) + ")");
}

Variant Variant::Null() {
  Variant v;
  v.FValue = TNull{};
  return v;
}

// The wrapper type keeps a currency apart from a plain integer, which is also a 64-bit count;
// TDateValue does the same for dates and doubles.
Variant Variant::FromCurrency(std::int64_t tenThousandths) {
  Variant v;
  v.FValue = TCurrencyValue{tenThousandths};
  return v;
}

Variant Variant::FromDateTime(double dateTime) {
  Variant v;
  v.FValue = TDateValue{dateTime};
  return v;
}

Variant Variant::FromBytes(TBytes bytes) {
  Variant v;
  v.FValue = std::move(bytes);
  return v;
}

Variant Variant::ArrayOf(std::vector<Variant> items) {
  Variant v;
  v.FValue = std::make_shared<const std::vector<Variant>>(std::move(items));
  return v;
}

// Judges the stored type only, so a text holding "12" is not numeric.
bool Variant::IsNumeric() const {
  switch (VarType()) {
    case varBoolean:
    case varInt64:
    case varDouble:
    case varCurrency:
    case varDate: return true;
    default: return false;
  }
}

std::int64_t Variant::AsInt64() const {
  std::int64_t value = 0;
  switch (VarType()) {
    case varEmpty: return 0;
    case varBoolean: return std::get<bool>(FValue) ? -1 : 0;
    case varInt64: return std::get<std::int64_t>(FValue);
    case varCurrency: return CurrencyToInt64(std::get<TCurrencyValue>(FValue).Value);
    case varDouble:
    case varDate:
      if (!TryRoundToInt64(AsDouble(), value)) Overflow(varInt64);
      return value;
    case varString: {
      const std::string& s = std::get<std::string>(FValue);
      // The integer parser goes first because a double can't hold every 64-bit integer:
      // 9007199254740993 would come back as 9007199254740992. Only texts it refuses, such as
      // fractions, are read as a double and rounded.
      if (TryStrToInt64(s, value)) return value;
      double d = 0;
      if (!TryStrToFloat(s, d)) break;
      // A text that is a number but too large raises the overflow error, while one that is no
      // number raises the cast error.
      if (!TryRoundToInt64(d, value)) Overflow(varInt64);
      return value;
    }
    default: break;
  }
  CannotConvert(varInt64);
}

int Variant::AsInteger() const {
  const std::int64_t value = AsInt64();
  // The message spells out Integer because TVarType has no 32-bit type to pass to Overflow.
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    throw EVariantOverflowError(std::string("Overflow while converting variant of type (") +
                                VarTypeName(VarType()) + ") into type (Integer)");
  return static_cast<int>(value);
}

double Variant::AsDouble() const {
  switch (VarType()) {
    case varEmpty: return 0;
    case varBoolean: return std::get<bool>(FValue) ? -1 : 0;
    // Integers beyond 2^53 in magnitude may lose their lowest digits here.
    case varInt64: return static_cast<double>(std::get<std::int64_t>(FValue));
    case varDouble: return std::get<double>(FValue);
    case varCurrency:
      return static_cast<double>(std::get<TCurrencyValue>(FValue).Value) / kTenThousand;
    case varDate: return std::get<TDateValue>(FValue).Value;
    case varString: {
      double d = 0;
      if (TryStrToFloat(std::get<std::string>(FValue), d)) return d;
      break;
    }
    default: break;
  }
  CannotConvert(varDouble);
}

std::int64_t Variant::AsCurrency() const {
  std::int64_t value = 0;
  switch (VarType()) {
    case varEmpty: return 0;
    case varCurrency: return std::get<TCurrencyValue>(FValue).Value;
    case varBoolean:
    case varInt64: {
      const std::int64_t whole = AsInt64();
      // The multiplication reports overflow instead of wrapping; the largest whole amount that
      // fits is 922337203685477. A true boolean arrives as -1 and becomes -10000.
      if (__builtin_mul_overflow(whole, kTenThousand, &value)) Overflow(varCurrency);
      return value;
    }
    case varDouble:
    case varDate:
      if (!TryFloatToCurrency(AsDouble(), value)) Overflow(varCurrency);
      return value;
    case varString: {
      const std::string& s = std::get<std::string>(FValue);
      if (TryTextToCurrency(s, FormatSettings.DecimalSeparator, value)) return value;
      double d = 0;
      // The currency parser has already refused the text, so if it still reads as a float it is
      // reported as an overflow and not as a failed cast.
      if (TryStrToFloat(s, d)) Overflow(varCurrency);
      break;
    }
    default: break;
  }
  CannotConvert(varCurrency);
}

double Variant::AsDateTime() const {
  switch (VarType()) {
    case varEmpty:
    case varBoolean:
    case varInt64:
    case varDouble:
    case varCurrency:
    // Numbers are taken directly as the date's day count, without a range check.
    case varDate: return AsDouble();
    case varString: {
      TDateTime value = 0;
      if (TryStrToDateTime(std::get<std::string>(FValue), value)) return value;
      break;
    }
    default: break;
  }
  CannotConvert(varDate);
}

std::string Variant::AsString() const {
  switch (VarType()) {
    case varEmpty: return "";
    // Spelled out here, unlike the default form of BoolToStr, which gives "-1" and "0".
    case varBoolean: return std::get<bool>(FValue) ? "True" : "False";
    case varInt64: return IntToStr(std::get<std::int64_t>(FValue));
    case varDouble: return FloatToStr(std::get<double>(FValue));
    case varString: return std::get<std::string>(FValue);
    case varCurrency:
      return CurrencyToText(std::get<TCurrencyValue>(FValue).Value, FormatSettings.DecimalSeparator);
    case varDate: return DateTimeToStr(std::get<TDateValue>(FValue).Value);
    default: break;
  }
  CannotConvert(varString);
}

bool Variant::AsBoolean() const {
  switch (VarType()) {
    case varBoolean: return std::get<bool>(FValue);
    case varString: {
      bool b = false;
      if (TryStrToBool(std::get<std::string>(FValue), b)) return b;
      break;
    }
    case varEmpty:
    case varInt64:
    case varDouble:
    case varCurrency:
    // Compares without rounding, so 0.4 is true although AsInt64 turns it into 0. Unassigned reads
    // as 0 and is false.
    case varDate: return AsDouble() != 0;
    default: break;
  }
  CannotConvert(varBoolean);
}

TBytes Variant::AsBytes() const {
  if (VarType() == varBytes) return std::get<TBytes>(FValue);
  if (VarType() == varEmpty) return {};
  CannotConvert(varBytes);
}

int Variant::ArrayCount() const {
  if (!IsArray()) throw EVariantBadIndexError("Variant or safe array index out of bounds");
  return static_cast<int>(std::get<TItems>(FValue)->size());
}

const Variant& Variant::operator[](int index) const {
  // ArrayCount raises the same error for a value that isn't an array, so the std::get below can't
  // meet another type. The returned reference stays valid only while some Variant still holds this
  // array.
  if (index < 0 || index >= ArrayCount())
    throw EVariantBadIndexError("Variant or safe array index out of bounds");
  return (*std::get<TItems>(FValue))[static_cast<std::size_t>(index)];
}

bool operator==(const Variant& a, const Variant& b) {
  // Comparing FValue directly would compare the shared pointers, and two arrays built separately
  // with equal items would differ. Comparing the vectors uses this operator for each item, so
  // nested arrays work too.
  if (a.IsArray() && b.IsArray())
    return *std::get<Variant::TItems>(a.FValue) == *std::get<Variant::TItems>(b.FValue);
  // Values of different types are never equal, even when they convert to the same number: integer
  // 1 differs from double 1. Null equals Null.
  return a.FValue == b.FValue;
}
