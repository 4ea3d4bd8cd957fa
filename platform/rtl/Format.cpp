// The platform's Format, float texts and float parsing.
//
// Digits of a float come from its exact binary value, taken to 18
// significant digits (as many as an extended-precision value holds) and
// then rounded half away from zero to the digits wanted. Nothing here
// depends on the C locale: to_chars and from_chars do the conversions.
#include "platform/rtl/Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace {

// Turns numbers into text by format strings, fixed layouts or pictures, and reads floats back from
// text. Each float shown passes through FloatToDecimal, which does the rounding and leaves a digit
// string with an exponent; the layout functions then only place digits, signs and separators.
// TFormatter walks a format string once, taking arguments as it goes, and hands floats to
// FloatText. FormatFloat splits its picture into sections, measures the chosen one, rounds the
// value to fit and renders it. Reading rewrites the text into a form from_chars accepts. Overloads
// without settings use the global FormatSettings.
constexpr int MaxDigits = 18;

// A float as decimal digits: value = 0.Digits * 10^Exponent. No digits
// means zero.
struct TFloatRec {
  bool Negative = false;
  bool Nan = false;
  bool Inf = false;
  // Place of the decimal point counted from the start of Digits: 123.45 is "12345" with 3, 0.00123
  // is "123" with -2.
  int Exponent = 0;
  std::string Digits;
};

// Rounds by the first dropped digit alone, which is enough for half away from zero. A carry out of
// the front adds a digit and raises the exponent: "996" with exponent 1 (9.96) and keep 2 becomes
// "00", then "100" with exponent 2, that is 10.0.
void RoundDigitsAt(TFloatRec& rec, long keep) {
  if (keep >= static_cast<long>(rec.Digits.size())) return;
  // The first digit lies at least two places beyond the last one wanted, so the value is below
  // half a unit there: 0.004 to one decimal has exponent -2 and keep -1, hence zero.
  if (keep < 0) { rec.Digits.clear(); return; }
  // With keep 0 the first digit itself decides: 0.07 to one decimal drops all digits, and the
  // carry leaves "1" with exponent 0, which is 0.1.
  const bool up = rec.Digits[static_cast<std::size_t>(keep)] >= '5';
  rec.Digits.resize(static_cast<std::size_t>(keep));
  if (!up) return;
  long i = keep - 1;
  while (i >= 0 && rec.Digits[static_cast<std::size_t>(i)] == '9') rec.Digits[static_cast<std::size_t>(i--)] = '0';
  if (i >= 0) {
    ++rec.Digits[static_cast<std::size_t>(i)];
  } else {
    rec.Digits.insert(rec.Digits.begin(), '1');
    ++rec.Exponent;
  }
}

// Digits of value, at most `precision` significant ones and none beyond
// `decimals` places after the point.
TFloatRec FloatToDecimal(double value, int precision, int decimals) {
  TFloatRec rec;
  if (std::isnan(value)) { rec.Nan = true; return rec; }
  rec.Negative = value < 0;
  if (std::isinf(value)) { rec.Inf = true; return rec; }
  if (value == 0) { rec.Negative = false; return rec; }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific, MaxDigits - 1);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  rec.Digits += text[0];
  rec.Digits.append(text.substr(2, e - 2));
  // to_chars puts the point after the first digit, the record before it, hence the + 1: 123.45
  // gives e+02 and exponent 3. The std::string copy supplies the terminator that atoi needs.
  rec.Exponent = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
  // The tighter limit wins: 123.456 with 2 decimals keeps 3 + 2 = 5 digits. Callers that want only
  // the precision limit pass 9999 decimals, more than the smallest double's exponent can use up.
  const long keep = std::min<long>(std::clamp(precision, 1, MaxDigits),
                                   static_cast<long>(rec.Exponent) + decimals);
  RoundDigitsAt(rec, keep);
  while (!rec.Digits.empty() && rec.Digits.back() == '0') rec.Digits.pop_back();
  // Rounding can drop every digit; -0.001 to two decimals ends here and so prints without a minus
  // sign.
  if (rec.Digits.empty()) { rec.Exponent = 0; rec.Negative = false; }
  return rec;
}

// Positions outside Digits read as '0'. This restores trimmed trailing zeros and supplies the
// zeros between the point and the first digit of a small number.
char DigitAt(const TFloatRec& rec, long index) {
  return index >= 0 && index < static_cast<long>(rec.Digits.size()) ? rec.Digits[static_cast<std::size_t>(index)] : '0';
}

std::string IntegerDigits(const TFloatRec& rec) {
  if (rec.Exponent <= 0) return "0";
  std::string out;
  for (long i = 0; i < rec.Exponent; ++i) out += DigitAt(rec, i);
  return out;
}

// Starts at index Exponent, which may be negative: 0.05 is "5" with exponent -1, so three places
// read indexes -1, 0 and 1 and give "050".
std::string FractionDigits(const TFloatRec& rec, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += DigitAt(rec, rec.Exponent + i);
  return out;
}

std::string GroupThousands(const std::string& digits, char separator) {
  // A '\0' separator in the settings turns grouping off.
  if (separator == '\0') return digits;
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    out += digits[i];
    // The digits still to come decide: in "1234567" a separator follows index 0 (6 left) and index
    // 3 (3 left).
    const std::size_t rest = digits.size() - 1 - i;
    if (rest > 0 && rest % 3 == 0) out += separator;
  }
  return out;
}

std::string PadLeft(std::string s, std::size_t width, char fill) {
  if (s.size() < width) s.insert(0, width - s.size(), fill);
  return s;
}

std::string ExponentText(int exponent, bool forceSign, int minDigits) {
  std::string out = exponent < 0 ? "-" : (forceSign ? "+" : "");
  return out + PadLeft(std::to_string(std::abs(exponent)), static_cast<std::size_t>(std::max(minDigits, 0)), '0');
}

std::string SpecialText(const TFloatRec& rec) {
  if (rec.Nan) return "NAN";
  return rec.Negative ? "-INF" : "INF";
}

std::string FormatGeneral(double value, int precision, int expDigits, const TFormatSettings& fs) {
  precision = std::clamp(precision, 1, MaxDigits);
  const TFloatRec rec = FloatToDecimal(value, precision, 9999);
  if (rec.Nan || rec.Inf) return SpecialText(rec);
  if (rec.Digits.empty()) return "0";
  std::string out = rec.Negative ? "-" : "";
  // Fixed notation holds while the integer part fits the precision and at most three zeros follow
  // the point: 0.0001 has exponent -3 and stays fixed, 0.00001 has -4 and becomes "1E-5" when
  // expDigits is 0.
  if (rec.Exponent > precision || rec.Exponent < -3) {
    out += rec.Digits[0];
    if (rec.Digits.size() > 1) out += fs.DecimalSeparator + rec.Digits.substr(1);
    return out + "E" + ExponentText(rec.Exponent - 1, false, expDigits);
  }
  out += IntegerDigits(rec);
  const int fraction = static_cast<int>(rec.Digits.size()) - rec.Exponent;
  if (fraction > 0) out += fs.DecimalSeparator + FractionDigits(rec, fraction);
  return out;
}

std::string FormatExponent(double value, int precision, int expDigits, const TFormatSettings& fs) {
  precision = std::clamp(precision, 1, MaxDigits);
  const TFloatRec rec = FloatToDecimal(value, precision, 9999);
  if (rec.Nan || rec.Inf) return SpecialText(rec);
  std::string digits;
  // Fills up to the full precision with zeros, unlike FormatGeneral: 1.5 with precision 4 and
  // three exponent digits gives "1.500E+000" when the separator is '.'.
  for (int i = 0; i < precision; ++i) digits += DigitAt(rec, i);
  std::string out = rec.Negative ? "-" : "";
  out += digits[0];
  if (precision > 1) out += fs.DecimalSeparator + digits.substr(1);
  const int exponent = rec.Digits.empty() ? 0 : rec.Exponent - 1;
  return out + "E" + ExponentText(exponent, true, expDigits);
}

// The unsigned fixed text with `decimals` places; thousands grouped when
// asked. Returns false when the value is too large for fixed notation.
bool FixedDigits(double value, int precision, int decimals, bool thousands,
                 const TFormatSettings& fs, TFloatRec& rec, std::string& text) {
  rec = FloatToDecimal(value, MaxDigits, decimals);
  // Here precision only caps the length of the integer part. The test comes after rounding, so a
  // carry counts: 99.99 to one decimal is 100.0 and has three integer digits.
  if (rec.Nan || rec.Inf || rec.Exponent > precision) return false;
  std::string intPart = IntegerDigits(rec);
  if (thousands) intPart = GroupThousands(intPart, fs.ThousandSeparator);
  text = intPart;
  if (decimals > 0) text += fs.DecimalSeparator + FractionDigits(rec, decimals);
  return true;
}

// The number must come without a sign, since each negative pattern adds its own: pattern 8 turns
// "1,50" and "EUR" into "-1,50 EUR".
std::string CurrencyText(const std::string& number, bool negative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 0: return c + number;
      case 1: return number + c;
      case 2: return c + " " + number;
      default: return number + " " + c;
    }
  }
  switch (fs.NegCurrFormat) {
    case 0: return "(" + c + number + ")";
    case 1: return "-" + c + number;
    case 2: return c + "-" + number;
    case 3: return c + number + "-";
    case 4: return "(" + number + c + ")";
    case 5: return "-" + number + c;
    case 6: return number + "-" + c;
    case 7: return number + c + "-";
    case 8: return "-" + number + " " + c;
    case 9: return "-" + c + " " + number;
    case 10: return number + " " + c + "-";
    case 11: return c + " " + number + "-";
    case 12: return c + " -" + number;
    case 13: return number + "- " + c;
    case 14: return "(" + c + " " + number + ")";
    default: return "(" + number + " " + c + ")";
  }
}

std::string FloatText(double value, TFloatFormat format, int precision, int digits,
                      const TFormatSettings& fs) {
  precision = std::clamp(precision, 1, MaxDigits);
  switch (format) {
    case ffGeneral: return FormatGeneral(value, precision, digits, fs);
    case ffExponent: return FormatExponent(value, precision, digits, fs);
    default: break;
  }
  // Clamped only now, because the two formats above read digits as the least exponent width, not
  // as decimals.
  digits = std::clamp(digits, 0, MaxDigits);
  TFloatRec rec;
  std::string number;
  // Both ffNumber and ffCurrency group thousands. False covers NaN, infinity and an integer part
  // longer than precision, and FormatGeneral can show all three: 1E20 with precision 18 gives
  // "1E20".
  if (!FixedDigits(value, precision, digits, format != ffFixed, fs, rec, number))
    return FormatGeneral(value, precision, 0, fs);
  if (format == ffCurrency) return CurrencyText(number, rec.Negative, fs);
  return rec.Negative ? "-" + number : number;
}

// ---- Format -------------------------------------------------------------

class TFormatter {
public:
  // Keeps references to the format text, the argument array and the settings, not copies, so an
  // object must not outlive the call that supplied them. Format uses it as a temporary within one
  // expression.
  TFormatter(std::string_view fmt, std::initializer_list<TVarRec> args, const TFormatSettings& fs)
      : FFmt(fmt), FArgs(args.begin()), FArgCount(args.size()), FSettings(fs) {}

  std::string Run() {
    while (FPos < FFmt.size()) {
      const char c = FFmt[FPos++];
      if (c != '%') { FOut += c; continue; }
      if (Peek() == '%') { FOut += '%'; ++FPos; continue; }
      Specifier();
    }
    return FOut;
  }

private:
  [[noreturn]] void Fail() const {
    throw EConvertError("Format '" + std::string(FFmt) + "' invalid or incompatible with argument");
  }
  // The '\0' at the end matches none of the characters that callers test for, so they need no
  // bounds check of their own.
  char Peek() const { return FPos < FFmt.size() ? FFmt[FPos] : '\0'; }

  const TVarRec& NextArg() {
    // An index set beyond the list is caught here, when an argument is taken, not where the index
    // is parsed.
    if (FArgIndex >= FArgCount) Fail();
    return FArgs[FArgIndex++];
  }

  // A number or "*" (the next argument, an integer); false when neither.
  bool Number(int& value) {
    if (Peek() == '*') {
      ++FPos;
      const TVarRec& arg = NextArg();
      const TVarRec::TKind kind = arg.Kind();
      if (kind == TVarRec::TKind::UInt64) {
        // Clamped while still unsigned, because a value above the signed range would not survive
        // the conversion in the branch below.
        value = static_cast<int>(std::min<std::uint64_t>(arg.AsUInt64(), 1 << 20));
        return true;
      }
      if (kind != TVarRec::TKind::Integer && kind != TVarRec::TKind::Int64) Fail();
      // Every negative value becomes -1, which Specifier ignores as a width and Convert takes as
      // "no precision given".
      value = static_cast<int>(std::clamp<std::int64_t>(arg.AsInt64(), -1, 1 << 20));
      return true;
    }
    if (Peek() < '0' || Peek() > '9') return false;
    value = 0;
    while (Peek() >= '0' && Peek() <= '9') {
      // Capping at each step keeps value * 10 within int however many digits follow.
      value = std::min(value * 10 + (FFmt[FPos++] - '0'), 1 << 20);
    }
    return true;
  }

  void Specifier() {
    int number = 0;
    // A leading number is ambiguous until the next character is seen: before ':' it is an argument
    // index, otherwise the width. In "%1:-8.3f" the 1 sets FArgIndex, then '-', 8 and 3 are read
    // in turn.
    bool hasNumber = Number(number);
    if (hasNumber && Peek() == ':') {
      ++FPos;
      // Later specifiers carry on from here: "%1:s %s" takes arguments 1 and 2, counted from 0.
      FArgIndex = static_cast<std::size_t>(std::max(number, 0));
      hasNumber = false;
    }
    bool left = false;
    if (!hasNumber && Peek() == '-') { left = true; ++FPos; }
    int width = 0;
    if (hasNumber) width = number; else if (Number(number)) width = number;
    int precision = -1;
    if (Peek() == '.') {
      ++FPos;
      // A '.' without a number means precision 0, not the default.
      precision = Number(number) ? number : 0;
    }
    if (FPos >= FFmt.size()) Fail();
    const char type = static_cast<char>(FFmt[FPos++] | 0x20);
    // Any "*" arguments have been taken by now, so the value comes after them: "%*.*f" uses width,
    // precision and value in that order.
    std::string text = Convert(type, precision, NextArg());
    if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
      const std::size_t pad = static_cast<std::size_t>(width) - text.size();
      text = left ? text + std::string(pad, ' ') : std::string(pad, ' ') + text;
    }
    FOut += text;
  }

  // Kinds are matched strictly, with no conversion between them: an int given to %f fails, and a
  // Boolean fits no type letter.
  std::string Convert(char type, int precision, const TVarRec& arg) {
    using K = TVarRec::TKind;
    const K kind = arg.Kind();
    const bool isInt = kind == K::Integer || kind == K::Int64 || kind == K::UInt64;
    switch (type) {
      case 'd':
        if (!isInt) Fail();
        return Decimal(arg, precision);
      case 'u':
        if (!isInt) Fail();
        return PadLeft(std::to_string(Unsigned(arg)), static_cast<std::size_t>(std::max(precision, 0)), '0');
      case 'x':
        if (!isInt) Fail();
        return PadLeft(Hex(Unsigned(arg)), static_cast<std::size_t>(std::max(precision, 0)), '0');
      case 'p':
        if (kind != K::Pointer) Fail();
        return PadLeft(Hex(reinterpret_cast<std::uintptr_t>(arg.AsPointer())), 16, '0');
      case 's':
        if (kind == K::Char) return Clip(std::string(1, arg.AsChar()), precision);
        if (kind != K::String) Fail();
        return Clip(std::string(arg.AsString()), precision);
      case 'e': case 'f': case 'g': case 'n': case 'm':
        if (kind != K::Extended) Fail();
        return Float(type, precision, arg.AsExtended());
      default:
        Fail();
    }
  }

  static std::string Clip(std::string s, int precision) {
    if (precision >= 0 && s.size() > static_cast<std::size_t>(precision)) s.resize(static_cast<std::size_t>(precision));
    return s;
  }

  // Narrowing an int to 32 bits first keeps sign extension out of the result: -1 gives 4294967295,
  // or FFFFFFFF through Hex.
  static std::uint64_t Unsigned(const TVarRec& arg) {
    if (arg.Kind() == TVarRec::TKind::Integer)
      return static_cast<std::uint32_t>(static_cast<std::int32_t>(arg.AsInt64()));
    return arg.AsUInt64();
  }

  static std::string Hex(std::uint64_t v) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string out;
    // The body runs before the test so that zero yields "0" and not an empty text.
    do { out.insert(out.begin(), Digits[v & 0xF]); v >>= 4; } while (v != 0);
    return out;
  }

  static std::string Decimal(const TVarRec& arg, int precision) {
    const auto minDigits = static_cast<std::size_t>(std::max(precision, 0));
    if (arg.Kind() == TVarRec::TKind::UInt64) return PadLeft(std::to_string(arg.AsUInt64()), minDigits, '0');
    const std::int64_t v = arg.AsInt64();
    // Negating in unsigned arithmetic also covers the lowest 64-bit value, whose magnitude has no
    // signed form. Zeros are added before the sign: -42 with precision 5 is "-00042".
    const std::uint64_t magnitude = v < 0 ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
    return (v < 0 ? "-" : "") + PadLeft(std::to_string(magnitude), minDigits, '0');
  }

  std::string Float(char type, int precision, double value) const {
    switch (type) {
      case 'e': return FloatText(value, ffExponent, precision < 0 ? 15 : precision, 3, FSettings);
      case 'g': return FloatText(value, ffGeneral, precision < 0 ? 15 : precision, 3, FSettings);
      // From here on precision means decimals, and MaxDigits becomes the limit on integer digits
      // beyond which FloatText changes to general notation.
      case 'f': return FloatText(value, ffFixed, MaxDigits, precision < 0 ? 2 : precision, FSettings);
      case 'n': return FloatText(value, ffNumber, MaxDigits, precision < 0 ? 2 : precision, FSettings);
      default:
        return FloatText(value, ffCurrency, MaxDigits,
                         precision < 0 ? FSettings.CurrencyDecimals : precision, FSettings);
    }
  }

  std::string_view FFmt;
  const TVarRec* FArgs;
  std::size_t FArgCount;
  const TFormatSettings& FSettings;
  std::size_t FPos = 0;
  std::size_t FArgIndex = 0;
  std::string FOut;
};

// ---- FormatFloat ----------------------------------------------------------

// One section of a picture format, measured.
struct TPicture {
  std::string_view Text;
  int IntPlaces = 0;      // '0' and '#' before the decimal point
  int IntZeros = 0;       // places from the first '0' to the point
  int DecPlaces = 0;      // '0' and '#' after the point
  int DecZeros = 0;       // places up to the last '0' after the point
  bool Thousands = false;
  bool Scientific = false;
  int ExpDigits = 0;
};

// The sign is required, so the 'E' in a picture such as "0 EUR" is copied out as text.
bool IsExponentAt(std::string_view s, std::size_t i) {
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

// RenderPicture walks the same text again. Quotes, exponents and places must be recognised alike
// in both, or the counts made here will not match the digits placed there.
TPicture MeasurePicture(std::string_view text) {
  TPicture p;
  p.Text = text;
  bool afterPoint = false;
  int firstZero = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = text.find(c, i + 1);
      i = end == std::string_view::npos ? text.size() : end;
    } else if (IsExponentAt(text, i) && !p.Scientific) {
      p.Scientific = true;
      i += 2;
      while (i < text.size() && text[i] == '0') { ++p.ExpDigits; ++i; }
      // Steps back onto the last character used, as the loop adds one.
      --i;
    } else if (c == '0' || c == '#') {
      if (afterPoint) {
        ++p.DecPlaces;
        // A '#' to the left of a '0' must show as well: ".0#0#" has four places and DecZeros 3.
        if (c == '0') p.DecZeros = p.DecPlaces;
      } else {
        if (c == '0' && firstZero < 0) firstZero = p.IntPlaces;
        ++p.IntPlaces;
      }
    } else if (c == '.') {
      afterPoint = true;
    } else if (c == ',') {
      p.Thousands = true;
    }
  }
  // "#0##" has its first zero at place 1 of 4, so at least three digits show and 5 becomes "005".
  p.IntZeros = firstZero < 0 ? 0 : p.IntPlaces - firstZero;
  return p;
}

struct TPictureNumber {
  std::string IntDigits;
  std::string FracDigits;
  int Exponent = 0;
  // True when nothing is left after rounding to the picture, even if the value itself is not zero.
  bool Zero = true;
};

TPictureNumber PictureNumber(const TPicture& p, double magnitude) {
  TPictureNumber n;
  TFloatRec rec;
  const int intCount = std::max(p.IntPlaces, 1);
  if (p.Scientific) {
    rec = FloatToDecimal(magnitude, std::min(intCount + p.DecPlaces, MaxDigits), 9999);
    // The exponent allows for all digits before the point: 12345 in "00.0E+0" has exponent 5 and
    // two integer places, so it shows 5 - 2 = 3, as "12.3E+3".
    n.Exponent = rec.Digits.empty() ? 0 : rec.Exponent - intCount;
    for (int i = 0; i < intCount; ++i) n.IntDigits += DigitAt(rec, i);
    for (int i = 0; i < p.DecPlaces; ++i) n.FracDigits += DigitAt(rec, intCount + i);
    // Only a zero value has leading zeros here. For it the search finds nothing, the minimum turns
    // that into the full size, and PadLeft below restores the zeros the picture asks for.
    n.IntDigits.erase(0, std::min(n.IntDigits.find_first_not_of('0'), n.IntDigits.size()));
  } else {
    rec = FloatToDecimal(magnitude, MaxDigits, p.DecPlaces);
    // Left empty for values below 1, so "#.00" shows 0.5 as ".50", while the '0' in "0.00" brings
    // the leading zero back through PadLeft.
    if (rec.Exponent > 0) n.IntDigits = IntegerDigits(rec);
    n.FracDigits = FractionDigits(rec, p.DecPlaces);
  }
  n.Zero = rec.Digits.empty();
  while (static_cast<int>(n.FracDigits.size()) > p.DecZeros && n.FracDigits.back() == '0') n.FracDigits.pop_back();
  n.IntDigits = PadLeft(n.IntDigits, static_cast<std::size_t>(p.IntZeros), '0');
  return n;
}

std::string RenderPicture(const TPicture& p, const TPictureNumber& n, const TFormatSettings& fs) {
  std::string out;
  const std::string_view t = p.Text;
  const long len = static_cast<long>(n.IntDigits.size());
  auto emitDigit = [&](long index) {
    out += n.IntDigits[static_cast<std::size_t>(index)];
    const long rest = len - 1 - index;
    if (p.Thousands && rest > 0 && rest % 3 == 0) out += fs.ThousandSeparator;
  };
  int intPlace = 0;
  int decPlace = 0;
  bool afterPoint = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = t.find(c, i + 1);
      out.append(t.substr(i + 1, (end == std::string_view::npos ? t.size() : end) - i - 1));
      i = end == std::string_view::npos ? t.size() : end;
    } else if (p.Scientific && IsExponentAt(t, i)) {
      out += c;
      if (t[i + 1] == '+' || n.Exponent < 0) out += n.Exponent < 0 ? '-' : '+';
      out += PadLeft(std::to_string(std::abs(n.Exponent)), static_cast<std::size_t>(p.ExpDigits), '0');
      i += 1;
      while (i + 1 < t.size() && t[i + 1] == '0') ++i;
    } else if ((c == '0' || c == '#') && !afterPoint) {
      // Digits are aligned to the right of the integer places. For 1234 in "#0" first is 4 - 2 =
      // 2, so the first place also emits the surplus digits 0 and 1. With fewer digits than places
      // first is negative and the place shows nothing.
      const long first = len - p.IntPlaces + intPlace;
      if (intPlace == 0)
        for (long k = 0; k < first; ++k) emitDigit(k);
      if (first >= 0) emitDigit(first);
      ++intPlace;
    } else if ((c == '0' || c == '#') && afterPoint) {
      if (decPlace < static_cast<int>(n.FracDigits.size())) out += n.FracDigits[static_cast<std::size_t>(decPlace)];
      ++decPlace;
    } else if (c == '.' && !afterPoint) {
      afterPoint = true;
      // The separator goes when no decimals are left: 5 in "0.##" is "5".
      if (!n.FracDigits.empty()) out += fs.DecimalSeparator;
    } else if (c != ',') {
      out += c;
    }
  }
  return out;
}

// The picture's sections, split at ';' outside quotes.
std::vector<std::string_view> PictureSections(std::string_view format) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  char quote = '\0';
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote) { if (c == quote) quote = '\0'; continue; }
    if (c == '\'' || c == '"') quote = c;
    else if (c == ';' && sections.size() < 2) { sections.push_back(format.substr(start, i - start)); start = i + 1; }
  }
  // Added even when empty, so FormatFloat can rely on sections[0]. After two splits a further ';'
  // stays in the last section as text.
  sections.push_back(format.substr(start));
  return sections;
}

// ---- StrToFloat -----------------------------------------------------------

bool ParseFloat(std::string_view s, double& value, const TFormatSettings& fs) {
  std::size_t i = 0;
  std::size_t end = s.size();
  while (i < end && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  while (end > i && static_cast<unsigned char>(s[end - 1]) <= ' ') --end;
  std::string normal;
  // A leading '+' is dropped because from_chars does not accept one there.
  if (i < end && (s[i] == '+' || s[i] == '-')) { if (s[i] == '-') normal += '-'; ++i; }
  int digits = 0;
  while (i < end && s[i] >= '0' && s[i] <= '9') { normal += s[i++]; ++digits; }
  if (i < end && s[i] == fs.DecimalSeparator) {
    normal += '.';
    ++i;
    while (i < end && s[i] >= '0' && s[i] <= '9') { normal += s[i++]; ++digits; }
  }
  // Digits on either side of the separator count, so with ',' both "5," and ",5" pass, but ","
  // alone fails.
  if (digits == 0) return false;
  if (i < end && (s[i] == 'e' || s[i] == 'E')) {
    normal += 'e';
    ++i;
    if (i < end && (s[i] == '+' || s[i] == '-')) normal += s[i++];
    int expDigits = 0;
    while (i < end && s[i] >= '0' && s[i] <= '9') { normal += s[i++]; ++expDigits; }
    if (expDigits == 0) return false;
  }
  // Thousand separators are not accepted: under the German settings "1.234,5" stops at the '.' and
  // fails.
  if (i != end) return false;
  double v = 0;
  const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), v);
  // from_chars reports a result outside the range of double as an error, so "1E999" is refused and
  // not read as infinity.
  if (result.ec != std::errc() || result.ptr != normal.data() + normal.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace

std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args) {
  return Format(fmt, args, FormatSettings);
}

std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args,
                   const TFormatSettings& settings) {
  return TFormatter(fmt, args, settings).Run();
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  return FloatText(value, format, precision, digits, FormatSettings);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings) {
  return FloatText(value, format, precision, digits, settings);
}

std::string FloatToStr(double value) { return FloatText(value, ffGeneral, 15, 0, FormatSettings); }
std::string FloatToStr(double value, const TFormatSettings& settings) {
  return FloatText(value, ffGeneral, 15, 0, settings);
}

std::string CurrToStr(double value) { return CurrToStr(value, FormatSettings); }
// Rounds half away from zero at the fourth decimal: 2.34567 becomes 23457 / 10000, shown as
// "2,3457" under the German settings.
std::string CurrToStr(double value, const TFormatSettings& settings) {
  // The platform's currency holds four decimals.
  return FloatText(std::round(value * 10000.0) / 10000.0, ffGeneral, 15, 0, settings);
}

std::string FormatFloat(std::string_view format, double value) {
  return FormatFloat(format, value, FormatSettings);
}

std::string FormatFloat(std::string_view format, double value, const TFormatSettings& settings) {
  if (format.empty() || std::isnan(value) || std::isinf(value))
    return FloatText(value, ffGeneral, 15, 0, settings);
  const std::vector<std::string_view> sections = PictureSections(format);
  // A negative section gets the magnitude and must show the sign in its own text. When it is
  // absent or empty, the first section serves with '-' put in front.
  const bool useNegative = value < 0 && sections.size() > 1 && !sections[1].empty();
  TPicture picture = MeasurePicture(useNegative ? sections[1] : sections[0]);
  TPictureNumber number = PictureNumber(picture, std::fabs(value));
  bool sign = value < 0 && !useNegative;
  // Decided after rounding: -0.001 in "0.00" shows "0.00" without a sign. A third section has its
  // own places, so the picture and the number are both worked out again.
  if (number.Zero) {
    sign = false;
    if (sections.size() > 2 && !sections[2].empty()) {
      picture = MeasurePicture(sections[2]);
      number = PictureNumber(picture, 0.0);
    }
  }
  return (sign ? "-" : "") + RenderPicture(picture, number, settings);
}

bool TryStrToFloat(std::string_view s, double& value) { return ParseFloat(s, value, FormatSettings); }
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& settings) {
  return ParseFloat(s, value, settings);
}

double StrToFloat(std::string_view s) { return StrToFloat(s, FormatSettings); }
double StrToFloat(std::string_view s, const TFormatSettings& settings) {
  double v = 0;
  if (!ParseFloat(s, v, settings))
    throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

double StrToFloatDef(std::string_view s, double defaultValue) {
  return StrToFloatDef(s, defaultValue, FormatSettings);
}
double StrToFloatDef(std::string_view s, double defaultValue, const TFormatSettings& settings) {
  double v = 0;
  // Empty or blank text has no digits and so gives defaultValue.
  return ParseFloat(s, v, settings) ? v : defaultValue;
}
