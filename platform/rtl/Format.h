// The platform's Format and the texts of floating-point numbers.
//
// Format("%s hat %d Posten", {name, count}) reads its format text as:
//   "%" [index ":"] ["-"] [width] ["." precision] type
// with the types d u e f g n m p s x (any case) and "%%". Index, width and
// precision may be "*", taken from the next argument. An index sets the
// argument that the next specifier uses. A missing argument or one of the
// wrong kind raises EConvertError
// "Format '<fmt>' invalid or incompatible with argument".
//
// Floating-point digits come from the value's exact binary value, taken to
// 18 significant digits; that digit string is rounded half away from zero
// to the places requested (0.125 with two decimals shows as "0.13"; 1.005,
// stored as 1.00499999..., as "1.00").
// Defaults: %e and %g 15 digits, %f and %n 2 decimals, %m CurrencyDecimals;
// %p shows 16 hex digits; %x and %u show a negative int as 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/FormatSettings.h"

// One argument of Format. Texts are referred to, not copied: a TVarRec
// lives only as long as the call it is passed to.
class TVarRec {
public:
  enum class TKind : unsigned char { Integer, Int64, UInt64, Extended, String, Char, Boolean, Pointer };

  TVarRec(int v) : FKind(TKind::Integer), FInt(v) {}
  TVarRec(short v) : FKind(TKind::Integer), FInt(v) {}
  TVarRec(signed char v) : FKind(TKind::Integer), FInt(v) {}
  TVarRec(unsigned char v) : FKind(TKind::Integer), FInt(v) {}
  TVarRec(unsigned short v) : FKind(TKind::Integer), FInt(v) {}
  TVarRec(unsigned v) : FKind(TKind::Int64), FInt(v) {}
  TVarRec(long v) : FKind(TKind::Int64), FInt(v) {}
  TVarRec(long long v) : FKind(TKind::Int64), FInt(v) {}
  TVarRec(unsigned long v) : FKind(TKind::UInt64), FUInt(v) {}
  TVarRec(unsigned long long v) : FKind(TKind::UInt64), FUInt(v) {}
  TVarRec(double v) : FKind(TKind::Extended), FFloat(v) {}
  TVarRec(float v) : FKind(TKind::Extended), FFloat(v) {}
  TVarRec(long double v) : FKind(TKind::Extended), FFloat(static_cast<double>(v)) {}
  TVarRec(char v) : FKind(TKind::Char), FChar(v) {}
  TVarRec(bool v) : FKind(TKind::Boolean), FBool(v) {}
  TVarRec(const char* v) : FKind(TKind::String), FText(v ? v : "") {}
  TVarRec(const std::string& v) : FKind(TKind::String), FText(v) {}
  TVarRec(std::string_view v) : FKind(TKind::String), FText(v) {}
  TVarRec(const void* v) : FKind(TKind::Pointer), FPointer(v) {}
  TVarRec(std::nullptr_t) : FKind(TKind::Pointer), FPointer(nullptr) {}

  TKind Kind() const { return FKind; }
  std::int64_t AsInt64() const { return FInt; }
  std::uint64_t AsUInt64() const { return FUInt; }
  double AsExtended() const { return FFloat; }
  char AsChar() const { return FChar; }
  bool AsBoolean() const { return FBool; }
  const void* AsPointer() const { return FPointer; }
  std::string_view AsString() const { return FText; }

private:
  TKind FKind;
  union {
    std::int64_t FInt;
    std::uint64_t FUInt;
    double FFloat;
    char FChar;
    bool FBool;
    const void* FPointer;
  };
  std::string_view FText;
};

std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args);
std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args,
                   const TFormatSettings& settings);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// ffGeneral: shortest of fixed and scientific with precision significant
// digits (digits = least exponent digits); ffExponent: precision digits,
// at least `digits` exponent digits; ffFixed/ffNumber/ffCurrency: `digits`
// decimals, ffNumber with thousand separators. Precision is capped at 18;
// fixed formats whose integer part has more digits than precision fall back
// to ffGeneral.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings);
// ffGeneral with 15 digits.
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& settings);
std::string CurrToStr(double value);
std::string CurrToStr(double value, const TFormatSettings& settings);

// Picture formats: "0" digit or zero, "#" digit or nothing, "." decimal
// separator, "," thousand separators, "E+"/"E-"/"e+"/"e-" exponent,
// 'text' and "text" literal, up to three sections "pos;neg;zero".
std::string FormatFloat(std::string_view format, double value);
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& settings);

// Blanks around the number are allowed; the decimal separator is the
// settings' one; an exponent "E[+-]n" may follow. The raising forms throw
// EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view s);
double StrToFloat(std::string_view s, const TFormatSettings& settings);
double StrToFloatDef(std::string_view s, double defaultValue);
double StrToFloatDef(std::string_view s, double defaultValue, const TFormatSettings& settings);
bool TryStrToFloat(std::string_view s, double& value);
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& settings);
