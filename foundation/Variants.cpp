/*
 * Converts a variant by switching on the type it holds. Texts go through the run-time parsers, and
 * a type or text that does not convert ends in CannotConvert. AsInteger builds on AsInt64 and
 * AsBoolean falls back on AsDouble, so a change to either base method changes both.
 */
#include "foundation/Variants.h"

#include <cmath>
#include <limits>

#include "platform/rtl/Format.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SysUtils.h"

namespace {

const char* TypeName(TVarType type) {
  switch (type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varBoolean: return "Boolean";
    case varInt64: return "Int64";
    case varDouble: return "Double";
    case varString: return "String";
  }
  return "Unknown";
}

// Being noreturn, it may stand as the last statement of a function that returns a value.
[[noreturn]] void CannotConvert(TVarType from, const char* to) {
  throw EVariantError(std::string("Could not convert variant of type (") + TypeName(from) +
                      ") into type (" + to + ")");
}

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.FValue = TNull{};
  return v;
}

std::int64_t Variant::AsInt64() const {
  // VarType is the index of the alternative in FValue, so TVarType must list the types in the same
  // order or std::get would throw.
  switch (VarType()) {
    case varEmpty: return 0;
    case varBoolean: return std::get<bool>(FValue) ? -1 : 0;
    case varInt64: return std::get<std::int64_t>(FValue);
    case varDouble: {
      const double d = std::get<double>(FValue);
      // The bound lies just below 2^63, about 9.223e18, so the rounded value fits 64 bits.
      if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) CannotConvert(varDouble, "Int64");
      return Round(d);
    }
    case varString: {
      std::int64_t value = 0;
      const std::string& s = std::get<std::string>(FValue);
      // Whole numbers are tried first, since a double is exact for integers just up to 2^53. A
      // text with a fraction goes on through the double and its rounding.
      if (TryStrToInt64(s, value)) return value;
      double d = 0;
      if (TryStrToFloat(s, d)) return Variant(d).AsInt64();
      CannotConvert(varString, "Int64");
    }
    case varNull: break;
  }
  CannotConvert(VarType(), "Int64");
}

int Variant::AsInteger() const {
  const std::int64_t value = AsInt64();
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    throw EVariantError("Variant value out of the range of Integer");
  return static_cast<int>(value);
}

double Variant::AsDouble() const {
  switch (VarType()) {
    case varEmpty: return 0;
    case varBoolean: return std::get<bool>(FValue) ? -1 : 0;
    case varInt64: return static_cast<double>(std::get<std::int64_t>(FValue));
    case varDouble: return std::get<double>(FValue);
    case varString: {
      double d = 0;
      if (TryStrToFloat(std::get<std::string>(FValue), d)) return d;
      CannotConvert(varString, "Double");
    }
    case varNull: break;
  }
  CannotConvert(VarType(), "Double");
}

std::string Variant::AsString() const {
  switch (VarType()) {
    case varEmpty: return "";
    case varBoolean: return std::get<bool>(FValue) ? "True" : "False";
    case varInt64: return IntToStr(std::get<std::int64_t>(FValue));
    case varDouble: return FloatToStr(std::get<double>(FValue));
    case varString: return std::get<std::string>(FValue);
    case varNull: break;
  }
  CannotConvert(VarType(), "String");
}

bool Variant::AsBoolean() const {
  if (VarType() == varBoolean) return std::get<bool>(FValue);
  if (VarType() == varString) {
    bool b = false;
    if (TryStrToBool(std::get<std::string>(FValue), b)) return b;
    CannotConvert(varString, "Boolean");
  }
  // An empty variant gives false through the 0 of AsDouble; Null raises there, and the message
  // names Double as the target.
  return AsDouble() != 0;
}
