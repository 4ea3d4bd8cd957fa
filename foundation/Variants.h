// A small variant value as data-aware code exchanges it with fields:
// Unassigned, Null, a boolean, a 64-bit integer, a floating value or a
// Windows-1252 text. A text converts when it holds a number, a floating
// value converts to an integer by rounding halves to even, true is -1,
// Unassigned is 0 or ""; Null and anything else that does not convert raise
// EVariantError.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/rtl/Exceptions.h"

class EVariantError : public Exception {
  using Exception::Exception;
};

enum TVarType { varEmpty, varNull, varBoolean, varInt64, varDouble, varString };

class Variant {
public:
  Variant() = default;
  Variant(bool value) : FValue(value) {}
  Variant(int value) : FValue(std::int64_t(value)) {}
  Variant(std::int64_t value) : FValue(value) {}
  Variant(double value) : FValue(value) {}
  Variant(std::string value) : FValue(std::move(value)) {}
  Variant(const char* value) : FValue(std::string(value)) {}

  static Variant Null();

  TVarType VarType() const { return static_cast<TVarType>(FValue.index()); }
  bool IsNull() const { return VarType() == varNull; }
  bool IsEmpty() const { return VarType() == varEmpty; }

  std::int64_t AsInt64() const;
  // Raises EVariantError also for values outside the 32-bit range.
  int AsInteger() const;
  double AsDouble() const;
  std::string AsString() const;
  bool AsBoolean() const;

  friend bool operator==(const Variant&, const Variant&) = default;

private:
  struct TNull {
    friend bool operator==(TNull, TNull) { return true; }
  };
  struct TEmpty {
    friend bool operator==(TEmpty, TEmpty) { return true; }
  };
  std::variant<TEmpty, TNull, bool, std::int64_t, double, std::string> FValue;
};

inline Variant Null() { return Variant::Null(); }
inline bool VarIsNull(const Variant& v) { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
