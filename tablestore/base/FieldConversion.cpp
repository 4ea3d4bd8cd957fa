/*
 * Converts engine values between field types in two ways. ConvertFieldValue works in place: it
 * packs the buffer and both field forms into a TConversion, checks that they fit, and calls the
 * From function of the source type, which reads the old value before writing the new one over the
 * same bytes. A failed conversion returns false with the target zeroed, or set to a zero date for
 * unreadable date text. ConvertScalarValue instead reads a fixed-size value into a TScalar, writes
 * to a separate output and reports integers it had to limit through clamped. Both reach BCD
 * through a 64-bit currency value scaled by 10000.
 */
#include "tablestore/base/FieldConversion.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/rtl/BcdCurrency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SysUtils.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/TextForms.h"
#include "tablestore/base/ValueBytes.h"

namespace {

constexpr std::int32_t kLastDayNumber = 3652059;  // 9999-12-31
// Exact as a double, which INT64_MAX is not, so range checks compare with a strict "less than"
// against it.
constexpr double kTwoTo63 = 9223372036854775808.0;

bool IsIntegerType(std::uint8_t t) {
  return t == vdtSmallInt || t == vdtInteger || t == vdtWord || t == vdtLargeInt;
}

bool IsBytesType(std::uint8_t t) { return t == vdtBytes || t == vdtVarBytes; }

// One in-place conversion: the buffer and the two field forms.
struct TConversion {
  std::uint8_t* Buf;
  std::size_t BufSize;
  std::uint16_t SourceSize;
  std::uint8_t SourceDecimals;
  std::uint8_t Target;
  std::uint16_t TargetSize;
  std::uint8_t TargetDecimals;

  // Size of the target value: the type's own size, or the field size for types without one. It is
  // capped at the buffer, so Fail and RawCopy cannot clear past its end even when Fits is false.
  std::size_t TargetBytes() const {
    const std::size_t fixed = EngineTypeValueSize(Target);
    const std::size_t n = fixed ? fixed : TargetSize;
    return n < BufSize ? n : BufSize;
  }
  bool Fits() const {
    const std::size_t fixed = EngineTypeValueSize(Target);
    return (fixed ? fixed : TargetSize) <= BufSize;
  }
  // Clears the target, so that a failed conversion leaves no remains of the source behind, and
  // returns false for the caller to pass on.
  bool Fail() const {
    std::memset(Buf, 0, TargetBytes());
    return false;
  }
  // The first min(source, target) bytes stay; the rest of the target is
  // zeroed so that no bytes of another value remain.
  bool RawCopy() const {
    // A 4-byte date going into a 10-byte field keeps bytes 0 to 3 and gets zeros in bytes 4 to 9.
    const std::size_t keep = SourceSize < TargetBytes() ? SourceSize : TargetBytes();
    std::memset(Buf + keep, 0, TargetBytes() - keep);
    return true;
  }
  bool PutText(const std::string& text) const {
    if (BufSize == 0) return false;
    // One byte is held back for the terminating zero, so longer text is cut to BufSize - 1
    // characters.
    const std::size_t n = text.size() < BufSize - 1 ? text.size() : BufSize - 1;
    std::memcpy(Buf, text.data(), n);
    Buf[n] = 0;
    return true;
  }
  // An integer value into an integer target, keeping its low bits.
  bool PutInteger(std::int64_t v) const {
    switch (Target) {
      case vdtSmallInt:
      case vdtWord: PutUIntLE(Buf, static_cast<std::uint64_t>(v), 2); return true;
      case vdtInteger: PutUIntLE(Buf, static_cast<std::uint64_t>(v), 4); return true;
      case vdtLargeInt: PutInt64LE(Buf, v); return true;
      default: return Fail();
    }
  }
  bool PutBcd(std::int64_t currency) const {
    TBcd bcd;
    if (!CurrencyToBcd(TargetDecimals, bcd, currency)) return Fail();
    WriteBcd(Buf, bcd);
    return true;
  }
  bool PutBoolean(bool v) const {
    // True is stored as 0xFFFF here and as 1 by FromString. Readers in this unit test for "not 0",
    // so both forms count as true.
    PutWordLE(Buf, v ? 0xFFFF : 0);
    return true;
  }
};

// The text ends at its first zero byte or at the source size, whichever comes first, so a full
// field needs no terminator. The view points into the buffer and is valid only until the target is
// written.
std::string_view SourceText(const TConversion& c) {
  const std::size_t n = c.SourceSize < c.BufSize ? c.SourceSize : c.BufSize;
  const char* p = reinterpret_cast<const char*>(c.Buf);
  return std::string_view(p, strnlen(p, n));
}

bool ValidDayNumber(std::int64_t day) { return day >= 1 && day <= kLastDayNumber; }
bool ValidTimeOfDay(std::int64_t ms) { return ms >= 0 && ms < vMSecsPerDay; }

bool ValidTimestamp(double ms, TTimeStamp& stamp) {
  // The range is tested before the conversion, so MSecsToTimeStamp only gets finite values from
  // the start of day 1 (86400000) up to, but not including, the day after the last one.
  if (!std::isfinite(ms) || ms < vMSecsPerDay ||
      ms >= static_cast<double>(kLastDayNumber + 1) * vMSecsPerDay)
    return false;
  stamp = MSecsToTimeStamp(ms);
  return ValidDayNumber(stamp.Date) && ValidTimeOfDay(stamp.Time);
}

double MSecsOf(TDateTime value) { return TimeStampToMSecs(DateTimeToTimeStamp(value)); }

bool FromString(const TConversion& c) {
  // A copy is needed because the result overwrites the bytes that the text comes from.
  const std::string text(SourceText(c));
  TDateTime dt;
  switch (c.Target) {
    case vdtDate:
      if (!TryAnsiStrToDate(text, dt)) {
        // Unreadable date text leaves 1899-12-30 instead of a zeroed field; the timestamp case
        // below does the same, while time text is zeroed by Fail.
        PutInt32LE(c.Buf, vZeroDateDayNumber);
        return false;
      }
      PutInt32LE(c.Buf, EngineDateFromDateTime(dt));
      return true;
    case vdtTime:
      if (!TryAnsiStrToTime(text, dt)) return c.Fail();
      PutInt32LE(c.Buf, EngineTimeFromDateTime(dt));
      return true;
    case vdtTimestamp:
      if (!TryAnsiStrToDateTime(text, dt)) {
        PutDoubleLE(c.Buf, static_cast<double>(vZeroDateDayNumber) * vMSecsPerDay);
        return false;
      }
      PutDoubleLE(c.Buf, MSecsOf(dt));
      return true;
    case vdtBoolean: {
      bool b;
      if (!TryAnsiStrToBoolean(text, b)) return c.Fail();
      PutWordLE(c.Buf, b ? 1 : 0);
      return true;
    }
    case vdtSmallInt:
    case vdtWord:
    case vdtInteger: {
      std::int32_t v;
      if (!TryAnsiStrToInt(text, v)) return c.Fail();
      return c.PutInteger(v);
    }
    case vdtLargeInt: {
      std::int64_t v;
      if (!TryStrToInt64(text, v)) return c.Fail();
      return c.PutInteger(v);
    }
    case vdtFloat: {
      double v;
      if (!TryAnsiStrToFloat(text, v)) return c.Fail();
      PutDoubleLE(c.Buf, v);
      return true;
    }
    case vdtBcd: {
      std::int64_t v;
      if (!TryTextToCurrency(text, FormatSettings.DecimalSeparator, v)) return c.Fail();
      return c.PutBcd(v);
    }
    case vdtBytes:
    case vdtVarBytes: {
      // The text already stands at the start of the buffer, so only the rest is cleared. As the
      // text ends at its first zero byte, anything that followed the terminator is cleared too,
      // which RawCopy would have kept.
      const std::size_t keep = text.size() < c.TargetBytes() ? text.size() : c.TargetBytes();
      std::memset(c.Buf + keep, 0, c.TargetBytes() - keep);
      return true;
    }
    default: return c.Fail();
  }
}

bool FromDate(const TConversion& c) {
  const std::int32_t day = GetInt32LE(c.Buf);
  // Byte targets take the stored bytes before the range check, so even a day number outside the
  // valid range is passed on unchanged. FromTime and FromTimestamp keep the same order.
  if (IsBytesType(c.Target)) return c.RawCopy();
  if (!ValidDayNumber(day)) return c.Fail();
  if (c.Target == vdtString) return c.PutText(DateToAnsiStr(DateTimeFromEngineDate(day)));
  if (c.Target == vdtTimestamp) {
    PutDoubleLE(c.Buf, static_cast<double>(day) * vMSecsPerDay);
    return true;
  }
  return c.Fail();
}

bool FromTime(const TConversion& c) {
  const std::int32_t ms = GetInt32LE(c.Buf);
  if (IsBytesType(c.Target)) return c.RawCopy();
  if (!ValidTimeOfDay(ms)) return c.Fail();
  if (c.Target == vdtString) return c.PutText(TimeToAnsiStr(true, DateTimeFromEngineTime(ms)));
  if (c.Target == vdtTimestamp) {
    // A time has no day of its own, so the timestamp gets the current date; the result depends on
    // the day of the conversion.
    const std::int32_t today = EngineDateFromDateTime(Date());
    PutDoubleLE(c.Buf, static_cast<double>(today) * vMSecsPerDay + ms);
    return true;
  }
  return c.Fail();
}

bool FromTimestamp(const TConversion& c) {
  const double ms = GetDoubleLE(c.Buf);
  if (IsBytesType(c.Target)) return c.RawCopy();
  TTimeStamp stamp;
  if (!ValidTimestamp(ms, stamp)) return c.Fail();
  switch (c.Target) {
    case vdtString: return c.PutText(DateTimeToAnsiStr(true, TimeStampToDateTime(stamp)));
    case vdtDate: PutInt32LE(c.Buf, stamp.Date); return true;
    case vdtTime: PutInt32LE(c.Buf, stamp.Time); return true;
    default: return c.Fail();
  }
}

bool FromBoolean(const TConversion& c) {
  const bool v = GetWordLE(c.Buf) != 0;
  if (IsIntegerType(c.Target)) return c.PutInteger(v ? 1 : 0);
  switch (c.Target) {
    case vdtString: return c.PutText(BooleanToAnsiStr(v));
    case vdtFloat: PutDoubleLE(c.Buf, v ? 1.0 : 0.0); return true;
    // Currency values carry four decimals, so 10000 stands for 1.
    case vdtBcd: return c.PutBcd(v ? 10000 : 0);
    case vdtBytes:
    case vdtVarBytes: return c.RawCopy();
    default: return c.Fail();
  }
}

// Widens to 64 bits by type: the bytes FF FF give -1 as a small integer but 65535 as a word. Other
// types are read as 8 bytes, so callers must pass an integer type.
std::int64_t ReadInteger(std::uint8_t type, const void* p) {
  switch (type) {
    case vdtSmallInt: return GetInt16LE(p);
    case vdtInteger: return GetInt32LE(p);
    case vdtWord: return GetWordLE(p);
    default: return GetInt64LE(p);
  }
}

bool FromInteger(const TConversion& c, std::uint8_t sourceType) {
  const std::int64_t v = ReadInteger(sourceType, c.Buf);
  if (IsIntegerType(c.Target)) return c.PutInteger(v);
  switch (c.Target) {
    case vdtString: return c.PutText(std::to_string(v));
    case vdtBoolean: return c.PutBoolean(v != 0);
    case vdtFloat: PutDoubleLE(c.Buf, static_cast<double>(v)); return true;
    case vdtBcd: {
      // The product is formed in 128 bits so that it can be compared with the 64-bit limits. The
      // largest whole number that passes is 922337203685477.
      const __int128 scaled = static_cast<__int128>(v) * 10000;
      if (scaled > INT64_MAX || scaled < INT64_MIN) return c.Fail();
      return c.PutBcd(static_cast<std::int64_t>(scaled));
    }
    case vdtBytes:
    case vdtVarBytes: return c.RawCopy();
    default: return c.Fail();
  }
}

bool FromFloat(const TConversion& c) {
  const double v = GetDoubleLE(c.Buf);
  if (IsIntegerType(c.Target)) {
    if (!(v >= -kTwoTo63 && v < kTwoTo63)) return c.Fail();  // NaN fails too
    // The cast drops the fraction toward zero, 2.9 to 2 and -2.9 to -2, and PutInteger then keeps
    // the low bits for narrower targets.
    return c.PutInteger(static_cast<std::int64_t>(v));
  }
  switch (c.Target) {
    case vdtString: return c.PutText(FloatToAnsiStr(v));
    case vdtBoolean: return c.PutBoolean(v != 0.0);
    case vdtBcd: {
      std::int64_t currency;
      if (!TryFloatToCurrency(v, currency)) return c.Fail();
      return c.PutBcd(currency);
    }
    case vdtBytes:
    case vdtVarBytes: return c.RawCopy();
    default: return c.Fail();
  }
}

bool FromBcd(const TConversion& c) {
  if (IsBytesType(c.Target)) return c.RawCopy();
  std::int64_t currency;
  if (!TryBcdToCurrency(ReadBcd(c.Buf), currency)) return c.Fail();
  // Integer division drops the four decimals toward zero: 19999, which is 1.9999, gives 1.
  if (IsIntegerType(c.Target)) return c.PutInteger(currency / 10000);
  switch (c.Target) {
    case vdtString:
      // The number of decimals shown comes from the source field, and this is the only conversion
      // here that uses it.
      return c.PutText(CurrencyToFixedText(currency, c.SourceDecimals,
                                           FormatSettings.DecimalSeparator));
    case vdtBoolean: return c.PutBoolean(currency != 0);
    case vdtFloat: PutDoubleLE(c.Buf, static_cast<double>(currency) / 10000.0); return true;
    default: return c.Fail();
  }
}

// Bytes are taken over as they stand for every target but a BLOB, with no check that they form a
// valid value of the target type.
bool FromBytes(const TConversion& c) {
  if (c.Target == vdtBlob) return c.Fail();
  c.RawCopy();
  // A shortened value ends in a zero byte: 10 bytes into a size of 6 keep bytes 0 to 4 and get 0
  // in byte 5.
  if (c.TargetSize < c.SourceSize && c.TargetSize > 0 && c.TargetSize <= c.BufSize)
    c.Buf[c.TargetSize - 1] = 0;
  return true;
}

// --- Scalar conversion -------------------------------------------------------------------

std::int64_t Saturate(std::int64_t v, std::int64_t low, std::int64_t high, bool& clamped) {
  if (v < low) {
    clamped = true;
    return low;
  }
  if (v > high) {
    clamped = true;
    return high;
  }
  return v;
}

// A scalar source read once: integers (booleans and dates included) as
// int64, floats and timestamps as double, BCD as its currency value.
struct TScalar {
  std::uint8_t Type;
  std::int64_t Int = 0;
  double Float = 0;
  std::int64_t Currency = 0;
};

// Fills the one member that belongs to the type and leaves the others 0. A type without a branch,
// such as a string, gives all zeros, so each target must check the source type before using a
// number.
TScalar ReadScalar(std::uint8_t type, const void* p) {
  TScalar s{type};
  if (IsIntegerType(type)) s.Int = ReadInteger(type, p);
  else if (type == vdtBoolean) s.Int = GetWordLE(p) != 0 ? 1 : 0;
  else if (type == vdtDate || type == vdtTime) s.Int = GetInt32LE(p);
  else if (type == vdtFloat || type == vdtTimestamp) s.Float = GetDoubleLE(p);
  else if (type == vdtBcd) s.Currency = BcdToCurrency(ReadBcd(p));
  return s;
}

// The source as a whole number for an integer target; false when the pair
// does not convert. Floats truncate toward zero; beyond the 64-bit range
// the run-time library's Trunc raises.
bool WholeNumber(const TScalar& s, std::int64_t& v) {
  if (IsIntegerType(s.Type) || s.Type == vdtBoolean) v = s.Int;
  else if (s.Type == vdtFloat) v = Trunc(s.Float);
  else if (s.Type == vdtBcd) v = s.Currency / 10000;
  else return false;
  return true;
}

// Limits the value to the target's range: 40000 into a small integer gives 32767 and sets clamped.
// A 64-bit target needs no limit, as v already fits.
bool ToIntegerTarget(const TScalar& s, std::uint8_t target, void* out, bool& clamped) {
  std::int64_t v;
  if (!WholeNumber(s, v)) return false;
  switch (target) {
    case vdtSmallInt:
      PutInt16LE(out, static_cast<std::int16_t>(Saturate(v, INT16_MIN, INT16_MAX, clamped)));
      return true;
    case vdtInteger:
      PutInt32LE(out, static_cast<std::int32_t>(Saturate(v, INT32_MIN, INT32_MAX, clamped)));
      return true;
    // So -1 as a small integer becomes 65535 without setting clamped, while -1 as an integer
    // becomes 0 and sets it.
    case vdtWord:
      // A small integer keeps its 16 bits as they are.
      if (s.Type == vdtSmallInt) PutWordLE(out, static_cast<std::uint16_t>(v));
      else PutWordLE(out, static_cast<std::uint16_t>(Saturate(v, 0, 65535, clamped)));
      return true;
    default:
      PutInt64LE(out, v);
      return true;
  }
}

// False means that the pair of types does not convert; a number too large for BCD raises
// EConvertError instead. Both happen before anything is written to the output.
bool ToBcdTarget(const TScalar& s, std::uint8_t decimals, void* out) {
  std::int64_t currency;
  if (IsIntegerType(s.Type)) {
    const __int128 scaled = static_cast<__int128>(s.Int) * 10000;
    if (scaled > INT64_MAX || scaled < INT64_MIN) throw EConvertError("BCD overflow");
    currency = static_cast<std::int64_t>(scaled);
  } else if (s.Type == vdtFloat) {
    if (!TryFloatToCurrency(s.Float, currency)) throw EConvertError("BCD overflow");
  } else {
    return false;
  }
  TBcd bcd;
  if (!CurrencyToBcd(decimals, bcd, currency)) throw EConvertError("BCD overflow");
  WriteBcd(out, bcd);
  return true;
}

}  // namespace

// Keeps 0 and 1 and turns any other true form, such as 0xFFFF, into 1.
std::uint16_t NormalizeBooleanWord(std::uint16_t value) { return value <= 1 ? value : 1; }

// Returns 0 for types whose size depends on the field, such as strings and bytes. TConversion then
// uses the field size, and ConvertScalarValue refuses to copy.
std::size_t EngineTypeValueSize(std::uint8_t dataType) {
  switch (dataType) {
    case vdtBoolean:
    case vdtSmallInt:
    case vdtWord: return 2;
    case vdtDate:
    case vdtInteger:
    case vdtTime: return 4;
    case vdtFloat:
    case vdtTimestamp:
    case vdtLargeInt: return 8;
    case vdtBcd: return vBcdSize;
    default: return 0;
  }
}

// Differs from EngineTypeValueSize only for BLOBs, which count here with their 8-byte handle.
std::size_t FixedFieldValueSize(std::uint8_t dataType) {
  constexpr std::size_t BlobHandleSize = 8;
  return dataType == vdtBlob ? BlobHandleSize : EngineTypeValueSize(dataType);
}

bool ConvertFieldValue(std::uint8_t sourceType, std::uint16_t sourceSize,
                       std::uint8_t sourceDecimals, std::uint8_t targetType,
                       std::uint16_t targetSize, std::uint8_t targetDecimals,
                       void* buffer, std::size_t bufferSize) {
  auto* buf = static_cast<std::uint8_t*>(buffer);
  // Equal types leave the bytes alone, except that a string moving to a shorter field is cut: from
  // size 20 to 10, byte 9 becomes 0.
  if (sourceType == targetType) {
    if (sourceType == vdtString && targetSize < sourceSize && targetSize > 0 &&
        targetSize <= bufferSize)
      buf[targetSize - 1] = 0;
    return true;
  }
  const TConversion c{buf, bufferSize, sourceSize, sourceDecimals,
                      targetType, targetSize, targetDecimals};
  const std::size_t sourceFixed = EngineTypeValueSize(sourceType);
  // Both forms must fit before a From function runs, because those read and write whole fixed-size
  // values without checking the buffer again.
  if (!c.Fits() || sourceFixed > bufferSize) return c.Fail();
  switch (sourceType) {
    case vdtString: return FromString(c);
    case vdtDate: return FromDate(c);
    case vdtTime: return FromTime(c);
    case vdtTimestamp: return FromTimestamp(c);
    case vdtBoolean: return FromBoolean(c);
    case vdtSmallInt:
    case vdtInteger:
    case vdtWord:
    case vdtLargeInt: return FromInteger(c, sourceType);
    case vdtFloat: return FromFloat(c);
    case vdtBcd: return FromBcd(c);
    case vdtBytes:
    case vdtVarBytes: return FromBytes(c);
    // The result is true here with the buffer untouched.
    default: return true;  // BLOBs and unknown types are not converted
  }
}

// Converts one fixed-size value into a separate output. When the result is false, the output has
// not been written.
bool ConvertScalarValue(std::uint8_t sourceType, const void* sourceValue,
                        std::uint8_t targetType, std::uint8_t targetDecimals,
                        void* output, bool& clamped) {
  clamped = false;
  if (sourceType == targetType) {
    const std::size_t n = EngineTypeValueSize(sourceType);
    if (n == 0) return false;
    // memmove allows the output to overlap the source. The other paths allow it too, since
    // ReadScalar has taken the whole value before anything is written.
    std::memmove(output, sourceValue, n);
    return true;
  }
  const TScalar s = ReadScalar(sourceType, sourceValue);
  switch (targetType) {
    case vdtDate: {
      if (sourceType != vdtTimestamp) return false;
      // The time of day is cut off: 216000000 ms is 2.5 days and gives day 2.
      const std::int64_t day = Trunc(s.Float / vMSecsPerDay);
      PutInt32LE(output, static_cast<std::int32_t>(Saturate(day, INT32_MIN, INT32_MAX, clamped)));
      return true;
    }
    case vdtTimestamp:
      if (sourceType != vdtDate) return false;
      PutDoubleLE(output, static_cast<double>(s.Int) * vMSecsPerDay);
      return true;
    case vdtBoolean:
      // Only integers become booleans here, whereas ConvertFieldValue also accepts text, floats
      // and BCD.
      if (!IsIntegerType(sourceType)) return false;
      PutWordLE(output, s.Int != 0 ? 1 : 0);
      return true;
    case vdtSmallInt:
    case vdtInteger:
    case vdtWord:
    case vdtLargeInt: return ToIntegerTarget(s, targetType, output, clamped);
    case vdtFloat:
      // A BCD read as currency 12500 gives 1.25.
      if (IsIntegerType(sourceType)) PutDoubleLE(output, static_cast<double>(s.Int));
      else if (sourceType == vdtBcd) PutDoubleLE(output, static_cast<double>(s.Currency) / 10000.0);
      else return false;
      return true;
    case vdtBcd: return ToBcdTarget(s, targetDecimals, output);
    default: return false;
  }
}
