/*
 * Checks whether texts are valid values, parses and prints dates, times and numbers by formats and
 * separators the caller gives, and converts buffers in place between text and stored value. The
 * buffer functions accept other data types untouched, check the size, and finish reading the old
 * content before the result overwrites it. A text that cannot be parsed leaves a zero value and
 * the answer false; a value that cannot be shown leaves an empty text and false. The local decimal
 * separator and the century window come from the global FormatSettings at the time of the call.
 */
#include "tablestore/base/ValueConversions.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/rtl/BcdCurrency.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/TextForms.h"
#include "tablestore/base/ValueBytes.h"

namespace {

constexpr std::int32_t kLastDayNumber = 3652059;  // 9999-12-31

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The parser delivers a 32-bit number, so a text beyond that range must already fail there. The
// 64-bit bounds only narrow the result further, as for 0 to 65535.
bool IntInRange(std::string_view text, std::int64_t low, std::int64_t high) {
  std::int32_t v;
  return TryAnsiStrToInt(text, v) && v >= low && v <= high;
}

std::string ReplaceChar(std::string_view text, char from, char to) {
  std::string s(text);
  for (char& c : s)
    if (c == from) c = to;
  return s;
}

// The zero-terminated text at the start of a buffer, never read past it.
std::string_view BufferText(const void* buffer, std::size_t bufferSize) {
  // The result points into the buffer and is valid only until the buffer is overwritten. A text
  // without a terminator ends at bufferSize.
  const char* p = static_cast<const char*>(buffer);
  return std::string_view(p, strnlen(p, bufferSize));
}

// Writes a zero-terminated text; false (an empty text) when it does not fit.
bool WriteText(void* buffer, std::size_t bufferSize, const std::string& text) {
  if (bufferSize == 0) return false;
  char* p = static_cast<char*>(buffer);
  // The terminator needs a byte of its own: a buffer of 8 bytes holds at most 7 characters. A
  // longer text is dropped whole instead of being cut.
  if (text.size() + 1 > bufferSize) {
    p[0] = 0;
    return false;
  }
  std::memcpy(p, text.c_str(), text.size() + 1);
  return true;
}

// Bytes the stored form of a type takes. Types not converted here give 0, which would pass any
// size check, so callers sort those out first.
std::size_t StoredSize(std::uint8_t dataType) {
  switch (dataType) {
    case vdtDate:
    case vdtTime: return 4;
    case vdtTimestamp:
    case vdtFloat: return 8;
    case vdtBcd: return vBcdSize;
    default: return 0;
  }
}

// --- Date and time with formats ------------------------------------------------------

struct TDateOrder {
  // The first character of the format that is neither a blank nor a part letter; 0 when there is
  // none.
  char Separator = 0;
  std::vector<char> Letters;  // 'D', 'M', 'Y' in order of first appearance
};

// Reduces a format to the order of its parts and one separator; how often a letter repeats doesn't
// matter. Both "dd.mm.yyyy" and "d.m.yy" give D, M, Y and ".".
TDateOrder ScanDateFormat(std::string_view format) {
  TDateOrder order;
  for (char raw : format) {
    const char c = Upper(raw);
    if (c == 'D' || c == 'M' || c == 'Y') {
      bool seen = false;
      for (char l : order.Letters) seen = seen || l == c;
      if (!seen && order.Letters.size() < 3) order.Letters.push_back(c);
    } else if (c != ' ' && order.Separator == 0) {
      order.Separator = raw;
    }
  }
  return order;
}

struct TTimeOrder {
  char Separator = 0;
  bool TwelveHour = false;
  std::vector<char> Letters;  // 'H', 'M', 'S', 'Z'
};

// Works like the date scan, with the 12-hour mark in addition. "hh:mm am/pm" gives H, M, the
// separator ":" and TwelveHour; the later "/" is ignored because the separator is already set.
TTimeOrder ScanTimeFormat(std::string_view format) {
  TTimeOrder order;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = Upper(format[i]);
    if (c == 'A' || c == 'P') {
      if (i + 1 < format.size() && Upper(format[i + 1]) == 'M') {
        order.TwelveHour = true;
        // Skips the M of the mark, which would otherwise be taken for the minutes.
        ++i;
      }
    } else if (c == 'H' || c == 'M' || c == 'S' || c == 'Z') {
      bool seen = false;
      for (char l : order.Letters) seen = seen || l == c;
      if (!seen && order.Letters.size() < 4) order.Letters.push_back(c);
    } else if (c != ' ' && order.Separator == 0) {
      order.Separator = format[i];
    }
  }
  return order;
}

// Cuts the next part off the rest: up to the separator; without one, up to
// the next "." when allowed; otherwise the whole rest.
std::string_view NextPart(std::string_view& rest, char separator, bool dotFallback) {
  // With ":" and the dot allowed, "10:20:45.250" is cut into 10, 20, 45 and 250: the third cut
  // finds no ":" any more and falls back to the dot.
  std::size_t at = separator ? rest.find(separator) : std::string_view::npos;
  if (at == std::string_view::npos && dotFallback) at = rest.find('.');
  if (at == std::string_view::npos) {
    const std::string_view part = rest;
    // The rest is now empty, so a further call returns an empty part.
    rest = {};
    return part;
  }
  const std::string_view part = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  return part;
}

// Removes an "AM" or "PM" (any case) from a part; true when it was "PM".
bool TakeMark(std::string& part, bool& found) {
  // The search runs on an upper-case copy of the same length, so a position found there is also
  // valid in part.
  std::string upper(part);
  for (char& c : upper) c = Upper(c);
  for (const char* mark : {"AM", "PM"}) {
    const std::size_t at = upper.find(mark);
    if (at != std::string::npos) {
      part.erase(at, 2);
      // Set for either mark and never cleared here, so the caller can tell "AM" from no mark at
      // all, although both return false.
      found = true;
      return mark[0] == 'P';
    }
  }
  return false;
}

// Writes the zero value of the type, which is midnight for a time. The result is false in every
// case, so that a caller can return it directly as its own failure.
bool StoreZeroDateTime(void* buffer, std::uint8_t dataType) {
  if (dataType == vdtDate) PutInt32LE(buffer, vZeroDateDayNumber);
  else if (dataType == vdtTime) PutInt32LE(buffer, 0);
  else PutDoubleLE(buffer, static_cast<double>(vZeroDateDayNumber) * vMSecsPerDay);
  return false;
}

// A date is stored as a 32-bit day number, a time as 32-bit milliseconds since midnight, and a
// timestamp as a double that counts milliseconds across days.
void StoreDateTime(void* buffer, std::uint8_t dataType, TDateTime value) {
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  if (dataType == vdtDate) PutInt32LE(buffer, stamp.Date);
  else if (dataType == vdtTime) PutInt32LE(buffer, stamp.Time);
  else PutDoubleLE(buffer, TimeStampToMSecs(stamp));
}

bool ValidStamp(const TTimeStamp& stamp) {
  return stamp.Date >= 1 && stamp.Date <= kLastDayNumber && stamp.Time >= 0 &&
         stamp.Time < vMSecsPerDay;
}

// The stored value as a TDateTime and the format that shows it.
bool StoredDateTime(const void* buffer, std::uint8_t dataType, std::string_view dateFormat,
                    std::string_view timeFormat, TDateTime& value, std::string& format) {
  TTimeStamp stamp;
  if (dataType == vdtDate) {
    stamp.Date = GetInt32LE(buffer);
    format = dateFormat;
  } else if (dataType == vdtTime) {
    // A time has no day of its own; day 1 is filled in so that ValidStamp accepts the stamp.
    stamp.Date = 1;
    stamp.Time = GetInt32LE(buffer);
    format = timeFormat;
  } else {
    const double msecs = GetDoubleLE(buffer);
    // NaN, infinities and values outside the calendar are refused before they reach the conversion
    // to whole days and milliseconds. The cast to double comes before the multiplication because
    // the product, about 3.2e14, doesn't fit 32 bits.
    if (!std::isfinite(msecs) || msecs < 0 ||
        msecs >= static_cast<double>(kLastDayNumber + 1) * vMSecsPerDay)
      return false;
    stamp = MSecsToTimeStamp(msecs);
    format = std::string(dateFormat) + " " + std::string(timeFormat);
  }
  if (!ValidStamp(stamp)) return false;
  value = TimeStampToDateTime(stamp);
  return true;
}

bool IsDateTimeType(std::uint8_t dataType) {
  return dataType == vdtDate || dataType == vdtTime || dataType == vdtTimestamp;
}

}  // namespace

// The bounds are those of the parser's own result type, so here the parse alone decides.
bool IsIntegerStr(std::string_view text) { return IntInRange(text, INT32_MIN, INT32_MAX); }
bool IsSmallIntStr(std::string_view text) { return IntInRange(text, -32768, 32767); }
bool IsWordStr(std::string_view text) { return IntInRange(text, 0, 65535); }

bool IsLargeIntStr(std::string_view text) {
  std::int64_t v;
  return TryStrToInt64(text, v);
}

bool IsBooleanStr(std::string_view text) {
  bool v;
  return TryAnsiStrToBoolean(text, v);
}

bool IsAnsiFloatStr(std::string_view text) {
  double v;
  return TryAnsiStrToFloat(text, v);
}

bool IsAnsiCurrencyStr(std::string_view text) {
  std::int64_t v;
  return TryAnsiStrToCurrency(text, v);
}

bool IsAnsiDateStr(std::string_view text) {
  TDateTime v;
  return TryAnsiStrToDate(text, v);
}

bool IsAnsiTimeStr(std::string_view text) {
  TDateTime v;
  return TryAnsiStrToTime(text, v);
}

bool IsAnsiDateTimeStr(std::string_view text) {
  TDateTime v;
  return TryAnsiStrToDateTime(text, v);
}

bool IsLocalDateStr(std::string_view text) {
  TDateTime v;
  return TryStrToDate(text, v);
}

bool IsLocalTimeStr(std::string_view text) {
  TDateTime v;
  return TryStrToTime(text, v);
}

bool IsLocalDateTimeStr(std::string_view text) {
  TDateTime v;
  return TryStrToDateTime(text, v);
}

int CurrentYear() { return YearOf(Date()); }

// Places a two-digit year in the hundred years that start at currentYear - window. With 2024 and a
// window of 50 the threshold is 1974: 80 becomes 1980, while 24 becomes 1924, lies below the
// threshold and moves to 2024. A window of 0 only adds the current century, so 80 becomes 2080.
int ApplyCenturyWindow(int year, int currentYear, int window) {
  const int threshold = currentYear - window;
  int result = year + (threshold / 100) * 100;
  if (window != 0 && result < threshold) result += 100;
  return result;
}

// Reads the parts in the order of the format's letters. "5.3.24" with "dd.mm.yyyy", current year
// 2024 and window 50 gives day 5, month 3, year 2024. A part the format lacks stays 0, and
// TryEncodeDate judges the combination.
bool TryStrToDateWithFormat(std::string_view text, std::string_view format,
                            int currentYear, int centuryWindow, TDateTime& value) {
  const TDateOrder order = ScanDateFormat(format);
  std::string_view rest = text;
  std::int32_t day = 0, month = 0, year = 0;
  for (std::size_t k = 0; k < order.Letters.size(); ++k) {
    const bool last = k + 1 == order.Letters.size();
    // The last part takes the whole rest, so surplus text reaches the integer parser instead of
    // being dropped silently.
    const std::string_view part = last ? rest : NextPart(rest, order.Separator, false);
    std::int32_t number;
    if (!TryAnsiStrToInt(part, number)) return false;
    // The century window applies by the length of the year's text, not by its value or the format:
    // "24" is completed, "0024" stays the year 24.
    if (order.Letters[k] == 'D') day = number;
    else if (order.Letters[k] == 'M') month = number;
    else year = part.size() <= 2 ? ApplyCenturyWindow(number, currentYear, centuryWindow) : number;
  }
  return TryEncodeDate(year, month, day, value);
}

TDateTime StrToDateWithFormat(std::string_view text, std::string_view format,
                              int currentYear, int centuryWindow) {
  TDateTime value;
  if (!TryStrToDateWithFormat(text, format, currentYear, centuryWindow, value))
    RaiseConvertError(SInvalidAnsiDate, text);
  return value;
}

// Takes the current year and the century window afresh at each call, so the same two-digit year
// can come out differently after a change of either.
TDateTime StrToDateWithFormat(std::string_view text, std::string_view format) {
  return StrToDateWithFormat(text, format, CurrentYear(),
                             FormatSettings.TwoDigitYearCenturyWindow);
}

bool TryStrToTimeWithFormat(std::string_view text, std::string_view format, TDateTime& value) {
  const TTimeOrder order = ScanTimeFormat(format);
  std::string_view rest = text;
  std::int32_t hour = 0, minute = 0, second = 0, msec = 0;
  bool pm = false, marked = false;
  for (char letter : order.Letters) {
    // The dot is allowed as a second separator so that milliseconds can follow the seconds after
    // ".", while the other parts are split at ":".
    std::string part(NextPart(rest, order.Separator, true));
    // The mark is looked for in each part, since it usually hangs on the last one: "15 PM" becomes
    // "15 " and, after trimming, 15.
    if (order.TwelveHour && TakeMark(part, marked)) pm = true;
    part = Trim(part);
    std::int32_t number;
    if (!TryAnsiStrToInt(part, number)) return false;
    if (letter == 'H') hour = number;
    else if (letter == 'M') minute = number;
    else if (letter == 'S') second = number;
    else msec = number;
  }
  // Converts to the 24-hour clock: 3 PM becomes 15, 12 PM stays 12 and 12 AM becomes 0. Without a
  // mark the hour is taken as it stands, even under a 12-hour format.
  if (order.TwelveHour && marked) {
    if (pm && hour != 12) hour += 12;
    else if (!pm && hour == 12) hour = 0;
  }
  if (hour < 0 || minute < 0 || second < 0 || msec < 0) return false;
  return TryEncodeTime(hour, minute, second, msec, value);
}

TDateTime StrToTimeWithFormat(std::string_view text, std::string_view format) {
  TDateTime value;
  if (!TryStrToTimeWithFormat(text, format, value)) RaiseConvertError(SInvalidAnsiTime, text);
  return value;
}

TDateTime StrToDateTimeWithFormats(std::string_view text, std::string_view dateFormat,
                                   std::string_view timeFormat) {
  // Only the first blank divides date and time, so a later one, as in "3:15 PM", stays in the time
  // part. The date text itself therefore cannot contain blanks.
  const std::size_t blank = text.find(' ');
  const std::string_view datePart = text.substr(0, blank);
  const std::string_view timePart =
      blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  // Both parts and both formats are required; a text that starts with a blank has an empty date
  // part and is refused here too.
  if (datePart.empty() || timePart.empty() || dateFormat.empty() || timeFormat.empty())
    RaiseConvertError(SInvalidAnsiDateTime, text);
  return ComposeDateTime(StrToDateWithFormat(datePart, dateFormat),
                         StrToTimeWithFormat(timePart, timeFormat));
}

bool TryStrToDateTimeWithFormats(std::string_view text, std::string_view dateFormat,
                                 std::string_view timeFormat, TDateTime& value) {
  try {
    // The assignment happens only after both parts have been parsed, so value keeps its old
    // content on failure. Exceptions other than EConvertError pass through to the caller.
    value = StrToDateTimeWithFormats(text, dateFormat, timeFormat);
    return true;
  } catch (const EConvertError&) {
    return false;  // not a date and time in these formats: that is the answer
  }
}

// The parser expects the local separator, so the given one is exchanged first: with "." given and
// "," local, "1.5" is parsed as "1,5".
bool TryStrToFloatWithSeparator(std::string_view text, char decimalSeparator, double& value) {
  return TryStrToFloat(ReplaceChar(text, decimalSeparator, FormatSettings.DecimalSeparator),
                       value);
}

double StrToFloatWithSeparator(std::string_view text, char decimalSeparator) {
  return StrToFloat(ReplaceChar(text, decimalSeparator, FormatSettings.DecimalSeparator));
}

bool TryStrToCurrWithSeparator(std::string_view text, char decimalSeparator,
                               std::int64_t& value) {
  const char local = FormatSettings.DecimalSeparator;
  return TryTextToCurrency(ReplaceChar(text, decimalSeparator, local), local, value);
}

std::int64_t StrToCurrWithSeparator(std::string_view text, char decimalSeparator) {
  // The error message quotes this converted text, with the local separator, not the text as it was
  // passed in.
  const std::string local = ReplaceChar(text, decimalSeparator, FormatSettings.DecimalSeparator);
  std::int64_t value;
  if (!TryTextToCurrency(local, FormatSettings.DecimalSeparator, value))
    RaiseConvertError("'%s' is not a valid floating point value", local);
  return value;
}

std::string FloatToStrWithSeparator(char decimalSeparator, double value) {
  return ReplaceChar(FloatToStr(value), FormatSettings.DecimalSeparator, decimalSeparator);
}

// The text is made with the local separator and then exchanged, the reverse of the parsing
// direction.
std::string CurrToStrWithSeparator(char decimalSeparator, std::int64_t value) {
  return ReplaceChar(CurrencyToText(value, FormatSettings.DecimalSeparator),
                     FormatSettings.DecimalSeparator, decimalSeparator);
}

// Replaces the zero-terminated text in the buffer by its stored value.
bool AnsiTextToDateTimeValue(void* buffer, std::size_t bufferSize, std::uint8_t dataType) {
  if (!IsDateTimeType(dataType)) return true;
  // The size must suffice for the value, not only for the text: a timestamp needs 8 bytes even if
  // its text is shorter. On this failure the buffer stays unchanged, unlike after a failed parse.
  if (bufferSize < StoredSize(dataType)) return false;
  const std::string text(BufferText(buffer, bufferSize));
  TDateTime value;
  bool ok;
  if (dataType == vdtDate) ok = TryAnsiStrToDate(text, value);
  else if (dataType == vdtTime) ok = TryAnsiStrToTime(text, value);
  else ok = TryAnsiStrToDateTime(text, value);
  if (!ok) return StoreZeroDateTime(buffer, dataType);
  StoreDateTime(buffer, dataType, value);
  return true;
}

// Same course as AnsiTextToDateTimeValue, but the caller's formats decide the order of the parts.
// Only the format that belongs to the data type is used; a timestamp needs both.
bool TextToDateTimeValue(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                         std::string_view dateFormat, std::string_view timeFormat) {
  if (!IsDateTimeType(dataType)) return true;
  if (bufferSize < StoredSize(dataType)) return false;
  const std::string text(BufferText(buffer, bufferSize));
  TDateTime value;
  bool ok;
  if (dataType == vdtDate)
    ok = TryStrToDateWithFormat(text, dateFormat, CurrentYear(),
                                FormatSettings.TwoDigitYearCenturyWindow, value);
  else if (dataType == vdtTime) ok = TryStrToTimeWithFormat(text, timeFormat, value);
  else ok = TryStrToDateTimeWithFormats(text, dateFormat, timeFormat, value);
  if (!ok) return StoreZeroDateTime(buffer, dataType);
  StoreDateTime(buffer, dataType, value);
  return true;
}

bool DateTimeValueToText(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                         std::string_view dateFormat, std::string_view timeFormat) {
  if (!IsDateTimeType(dataType)) return true;
  if (bufferSize < StoredSize(dataType)) {
    // The buffer is to hold a text afterwards, so even this failure leaves an empty one, provided
    // there is at least one byte.
    WriteText(buffer, bufferSize, {});
    return false;
  }
  TDateTime value;
  std::string format, text;
  bool ok = StoredDateTime(buffer, dataType, dateFormat, timeFormat, value, format);
  if (ok) {
    try {
      text = FormatDateTime(format, value);
    } catch (const Exception&) {
      ok = false;  // a value the format cannot show: answered with false and no text
    }
  }
  if (!ok) {
    WriteText(buffer, bufferSize, {});
    return false;
  }
  // The text usually needs more room than the value did: a date takes 4 bytes, "31.12.1999" takes
  // 11 with its terminator. If it doesn't fit, the stored value is lost and the buffer holds an
  // empty text.
  return WriteText(buffer, bufferSize, text);
}

bool TextToNumberValue(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                       std::uint8_t decimals, char decimalSeparator) {
  if (dataType != vdtFloat && dataType != vdtBcd) return true;
  if (bufferSize < StoredSize(dataType)) return false;
  const std::string text(BufferText(buffer, bufferSize));
  if (dataType == vdtFloat) {
    double value = 0.0;
    const bool ok = TryStrToFloatWithSeparator(text, decimalSeparator, value);
    // A failed parse stores 0.0, so the buffer never keeps the old text where a number is
    // expected.
    PutDoubleLE(buffer, ok ? value : 0.0);
    return ok;
  }
  std::int64_t currency = 0;
  bool ok = TryStrToCurrWithSeparator(text, decimalSeparator, currency);
  if (!ok) currency = 0;
  TBcd bcd;
  // CurrencyToBcd stands before "&& ok" on purpose: in the other order a failed parse would skip
  // the call, and WriteBcd would then store a bcd that was never filled from the zero.
  ok = CurrencyToBcd(decimals, bcd, currency) && ok;
  WriteBcd(buffer, bcd);
  return ok;
}

bool NumberValueToText(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                       char decimalSeparator) {
  if (dataType != vdtFloat && dataType != vdtBcd) return true;
  if (bufferSize < StoredSize(dataType)) {
    WriteText(buffer, bufferSize, {});
    return false;
  }
  std::string text;
  if (dataType == vdtFloat) {
    text = FloatToStrWithSeparator(decimalSeparator, GetDoubleLE(buffer));
  } else {
    std::int64_t currency;
    // BCD values are printed by way of currency, so one that currency cannot represent gives an
    // empty text and false.
    if (!TryBcdToCurrency(ReadBcd(buffer), currency)) {
      WriteText(buffer, bufferSize, {});
      return false;
    }
    text = CurrToStrWithSeparator(decimalSeparator, currency);
  }
  return WriteText(buffer, bufferSize, text);
}
