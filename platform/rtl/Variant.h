// The run-time library's variant: the value that fields, lookups and
// parameter lists exchange. It holds Unassigned (empty), Null, a boolean, a
// 64-bit integer, a double, a Windows-1252 text, a currency value (a signed
// 64-bit count of ten-thousandths), a TDateTime, a byte array or an array
// of variants.
//
// Conversions follow the platform's variant rules:
//   - Unassigned converts to 0, false, "" and an empty byte array;
//     Null converts to nothing and raises EVariantTypeCastError;
//   - true is -1 as a number; a number is true when it is not 0;
//   - a double, currency or date becomes an integer by rounding halves to
//     even; a text converts when it holds a number, a date or a boolean;
//   - a value that does not fit the target raises EVariantOverflowError;
//   - arrays and byte arrays convert to nothing but themselves.
// Texts of numbers and dates use the global FormatSettings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/rtl/Exceptions.h"

using TBytes = std::vector<std::uint8_t>;

class EVariantError : public Exception {
  using Exception::Exception;
};
// "Could not convert variant of type (%s) into type (%s)"
class EVariantTypeCastError : public EVariantError {
  using EVariantError::EVariantError;
};
// "Overflow while converting variant of type (%s) into type (%s)"
class EVariantOverflowError : public EVariantError {
  using EVariantError::EVariantError;
};
// "Variant or safe array index out of bounds"
class EVariantBadIndexError : public EVariantError {
  using EVariantError::EVariantError;
};

enum TVarType {
  varEmpty,
  varNull,
  varBoolean,
  varInt64,
  varDouble,
  varString,
  varCurrency,
  varDate,
  varBytes,
  varArray
};

// The type's name as the conversion errors show it ("Int64", "Array Byte").
const char* VarTypeName(TVarType type);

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
  static Variant FromCurrency(std::int64_t tenThousandths);
  static Variant FromDateTime(double dateTime);
  static Variant FromBytes(TBytes bytes);
  static Variant ArrayOf(std::vector<Variant> items);

  TVarType VarType() const { return static_cast<TVarType>(FValue.index()); }
  bool IsNull() const { return VarType() == varNull; }
  bool IsEmpty() const { return VarType() == varEmpty; }
  bool IsArray() const { return VarType() == varArray; }
  bool IsNumeric() const;  // boolean, integer, double, currency or date

  std::int64_t AsInt64() const;
  // Raises EVariantOverflowError for values outside the 32-bit range.
  int AsInteger() const;
  double AsDouble() const;
  std::string AsString() const;
  bool AsBoolean() const;
  std::int64_t AsCurrency() const;  // ten-thousandths
  double AsDateTime() const;
  TBytes AsBytes() const;

  // Array access; a non-array or an index outside the array raises
  // EVariantBadIndexError.
  int ArrayCount() const;
  const Variant& operator[](int index) const;

  friend bool operator==(const Variant& a, const Variant& b);

private:
  struct TNull {
    friend bool operator==(TNull, TNull) { return true; }
  };
  struct TEmpty {
    friend bool operator==(TEmpty, TEmpty) { return true; }
  };
  struct TCurrencyValue {
    std::int64_t Value;
    friend bool operator==(TCurrencyValue, TCurrencyValue) = default;
  };
  struct TDateValue {
    double Value;
    friend bool operator==(TDateValue, TDateValue) = default;
  };
  // Arrays are immutable once built, so copies share them.
  using TItems = std::shared_ptr<const std::vector<Variant>>;

  [[noreturn]] void CannotConvert(TVarType to) const;
  [[noreturn]] void Overflow(TVarType to) const;

  std::variant<TEmpty, TNull, bool, std::int64_t, double, std::string, TCurrencyValue,
               TDateValue, TBytes, TItems>
      FValue;
};

inline Variant Null() { return Variant::Null(); }
inline Variant Unassigned() { return Variant(); }
inline bool VarIsNull(const Variant& v) { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
// Null or Unassigned.
inline bool VarIsClear(const Variant& v) { return v.IsNull() || v.IsEmpty(); }
inline Variant VarArrayOf(std::vector<Variant> items) { return Variant::ArrayOf(std::move(items)); }
