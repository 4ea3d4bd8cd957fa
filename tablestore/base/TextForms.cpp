/*
 * Converts dates, times, numbers and booleans to and from fixed text, names data types in SQL, and
 * does the calendar and millisecond sums. The parsers for dates, times, booleans and currency do
 * their work in a Try function that answers false; the raising form calls it and turns false into
 * EConvertError with the text quoted. Date-and-time text is split and handed to the date and time
 * parsers, whose number fields go through TryAnsiStrToInt. The ISO week functions work on
 * whole-day numbers counted from 1899-12-30. The only state kept is one constant settings object.
 */
#include "tablestore/base/TextForms.h"

#include <cmath>

#include "platform/rtl/BcdCurrency.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/LocaleStrings.h"

namespace {

std::string Padded(int value, int width) { return PadLeftStr(std::to_string(value), width, '0'); }

// Settings that read and write "." as the decimal point.
const TFormatSettings& DotSettings() {
  // Built on the first call and shared from then on, so callers get a reference that stays valid
  // and must not expect per-call settings.
  static const TFormatSettings settings = [] {
    TFormatSettings s = TFormatSettings::Invariant();
    s.DecimalSeparator = '.';
    s.ThousandSeparator = ',';
    return s;
  }();
  return settings;
}

// None means that the text carried no mark, and the hour is then taken as written on a 24-hour
// clock.
enum class TDayHalf { None, AM, PM };

// Removes the first "AM" (else the first "PM") of the text, ignoring case.
TDayHalf TakeDayHalfMark(std::string& s) {
  // The search runs on an upper-case copy but the erase on the original, so both must have the
  // same length for the position to fit. If both marks occur, only "AM" is taken out and the "PM"
  // left behind makes the number parsing fail.
  const std::string upper = UpperCase(s);  // ASCII letters only
  std::size_t at = upper.find("AM");
  if (at != std::string::npos) {
    s.erase(at, 2);
    return TDayHalf::AM;
  }
  at = upper.find("PM");
  if (at != std::string::npos) {
    s.erase(at, 2);
    return TDayHalf::PM;
  }
  return TDayHalf::None;
}

// C++ gives a remainder the sign of the dividend, which would yield negative weekdays for early
// dates. Here -2 modulo 7 gives 5; the result lies in 0..m-1 for positive m.
int FloorMod(long long a, int m) {
  const int r = static_cast<int>(a % m);
  return r < 0 ? r + m : r;
}

// Truncation, not rounding down, is right for negative values: in a TDateTime the fraction is the
// time of day whatever the sign, so -1.25 is 06:00 on day -1.
long long WholeDay(TDateTime date) { return static_cast<long long>(Trunc(date)); }

// Days from 1899-12-30 to 1 January of any proleptic Gregorian year.
long long FirstOfYear(int year) {
  // Days since 0000-03-01 by the usual era arithmetic, shifted to the
  // TDateTime zero.
  const long long y = static_cast<long long>(year) - 1;  // January lies in the previous March-year
  // Rounds down for negative years too, since plain division would round towards zero. Year 0
  // gives y = -1 and era -1, which keeps yoe within 0..399 (here 399).
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = 306;  // 1 January is day 306 of a March-based year
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long daysFromCivilEpoch = era * 146097 + doe;  // days since 0000-03-01
  // For 1900, y is 1899, era 4 and yoe 299, so doe is 109135 + 74 - 2 + 306 = 109513; 584388 +
  // 109513 - 693899 = 2, the day number of 1900-01-01.
  return daysFromCivilEpoch - 693899;  // 0000-03-01 lies 693899 days before 1899-12-30
}

int YearOfDay(long long day) {
  int year, month, dayOfMonth;
  DecodeDate(static_cast<TDateTime>(day), year, month, dayOfMonth);
  return year;
}

}  // namespace

void RaiseConvertError(std::string_view messageFormat, std::string_view text) {
  throw EConvertError(Format(messageFormat, {text}));
}

std::string IntToAnsiStr(std::int32_t value) { return IntToStr(value); }
std::string Int64ToAnsiStr(std::int64_t value) { return IntToStr(value); }

std::int32_t AnsiStrToInt(std::string_view text) { return StrToInt(text); }

bool TryAnsiStrToInt(std::string_view text, std::int32_t& value) {
  // Parsing into a local leaves the caller's value untouched on failure.
  int v = 0;
  if (!TryStrToInt(text, v)) return false;
  value = v;
  return true;
}

std::string DateToAnsiStr(TDateTime value) {
  int year, month, day;
  DecodeDate(value, year, month, day);
  return Padded(year, 4) + "-" + Padded(month, 2) + "-" + Padded(day, 2);
}

std::string TimeToAnsiStr(bool use24Hour, TDateTime value) {
  int hour, minute, second, msec;
  DecodeTime(value, hour, minute, second, msec);
  // Midnight shows as 12 and 13 as 01, while the AM/PM choice below still needs the original hour:
  // 0 gives "12:00 AM", 12 gives "12:00 PM".
  int shownHour = hour;
  if (!use24Hour) {
    if (shownHour == 0) shownHour = 12;
    else if (shownHour > 12) shownHour -= 12;
  }
  std::string text = Padded(shownHour, 2) + ":" + Padded(minute, 2);
  if (second != 0) {
    text += ":" + Padded(second, 2);
    if (msec != 0) text += "." + std::to_string(msec);
  }
  if (!use24Hour) text += hour >= 12 ? " PM" : " AM";
  return text;
}

std::string DateTimeToAnsiStr(bool use24Hour, TDateTime value) {
  return DateToAnsiStr(value) + " " + TimeToAnsiStr(use24Hour, value);
}

bool TryAnsiStrToDate(std::string_view text, TDateTime& value) {
  const std::size_t first = text.find('-');
  if (first == std::string_view::npos) return false;
  const std::size_t second = text.find('-', first + 1);
  if (second == std::string_view::npos) return false;
  std::int32_t year, month, day;
  // The && chain stops at the first bad field, so TryEncodeDate sees the three numbers only once
  // all are set. A third hyphen stays in the day text, so "2024-05-17-1" fails there.
  return TryAnsiStrToInt(text.substr(0, first), year) &&
         TryAnsiStrToInt(text.substr(first + 1, second - first - 1), month) &&
         TryAnsiStrToInt(text.substr(second + 1), day) &&
         TryEncodeDate(year, month, day, value);
}

TDateTime AnsiStrToDate(std::string_view text) {
  TDateTime value;
  if (!TryAnsiStrToDate(text, value)) RaiseConvertError(SInvalidAnsiDate, text);
  return value;
}

bool TryAnsiStrToTime(std::string_view text, TDateTime& value) {
  std::string s(text);
  const TDayHalf half = TakeDayHalfMark(s);
  s = Trim(s);
  const std::size_t colon = s.find(':');
  if (colon == std::string::npos) return false;
  const std::string rest = s.substr(colon + 1);
  std::int32_t hour, minute, second = 0, msec = 0;
  if (!TryAnsiStrToInt(std::string_view(s).substr(0, colon), hour)) return false;
  const std::size_t colon2 = rest.find(':');
  if (colon2 == std::string::npos) {
    if (!TryAnsiStrToInt(rest, minute)) return false;
  } else {
    const std::string secondsPart = rest.substr(colon2 + 1);
    const std::size_t dot = secondsPart.find('.');
    if (!TryAnsiStrToInt(std::string_view(rest).substr(0, colon2), minute) ||
        !TryAnsiStrToInt(std::string_view(secondsPart).substr(0, dot), second))
      return false;
    // The digits after the dot are a whole count of milliseconds, not a decimal fraction: ".5" is
    // 5 ms and ".500" is 500 ms. This matches TimeToAnsiStr, which writes the count without
    // leading zeros.
    if (dot != std::string::npos &&
        !TryAnsiStrToInt(std::string_view(secondsPart).substr(dot + 1), msec))
      return false;
  }
  // Must precede the range check: "12:10 AM" becomes hour 0 and "01:10 PM" hour 13, while "13:10
  // PM" becomes 25 and is then refused.
  if (half == TDayHalf::AM && hour == 12) hour = 0;
  else if (half == TDayHalf::PM && hour != 12) hour += 12;
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 ||
      second >= 60 || msec < 0 || msec >= 1000)
    return false;
  return TryEncodeTime(hour, minute, second, msec, value);
}

TDateTime AnsiStrToTime(std::string_view text) {
  TDateTime value;
  if (!TryAnsiStrToTime(text, value)) RaiseConvertError(SInvalidAnsiTime, text);
  return value;
}

bool TryAnsiStrToDateTime(std::string_view text, TDateTime& value) {
  // Only the first blank splits, so "2024-05-17 01:30 PM" leaves "01:30 PM" for the time parser. A
  // time alone must therefore be written "01:30PM": with the blank, "01:30" would be tried as a
  // date and fail.
  const std::size_t blank = text.find(' ');
  if (blank != std::string_view::npos) {
    TDateTime date, time;
    if (!TryAnsiStrToDate(text.substr(0, blank), date) ||
        !TryAnsiStrToTime(text.substr(blank + 1), time))
      return false;
    // Joined by ComposeDateTime, so that dates before 1899-12-30 keep
    // their time of day.
    value = ComposeDateTime(date, time);
    return true;
  }
  if (text.find(':') != std::string_view::npos) return TryAnsiStrToTime(text, value);
  return TryAnsiStrToDate(text, value);
}

TDateTime AnsiStrToDateTime(std::string_view text) {
  TDateTime value;
  // Quotes the whole text even when just one half was bad, because the Try forms below it do not
  // raise. RaiseConvertError does not return, so value is set whenever the return is reached.
  if (!TryAnsiStrToDateTime(text, value)) RaiseConvertError(SInvalidAnsiDateTime, text);
  return value;
}

std::string BooleanToAnsiStr(bool value) { return value ? "True" : "False"; }

bool TryAnsiStrToBoolean(std::string_view text, bool& value) {
  if (SameText(text, "TRUE")) value = true;  // ASCII letters only
  else if (SameText(text, "FALSE")) value = false;
  else return false;
  return true;
}

bool AnsiStrToBoolean(std::string_view text) {
  bool value;
  if (!TryAnsiStrToBoolean(text, value)) RaiseConvertError(SInvalidAnsiBoolean, text);
  return value;
}

std::string FloatToAnsiStr(double value) {
  std::string text = FloatToStr(value);
  // FloatToStr writes the decimal separator of the global FormatSettings, so it is swapped for "."
  // here; TryAnsiStrToFloat reads the result back with DotSettings.
  for (char& c : text)
    if (c == FormatSettings.DecimalSeparator) c = '.';
  return text;
}

bool TryAnsiStrToFloat(std::string_view text, double& value) {
  return TryStrToFloat(text, value, DotSettings());
}

double AnsiStrToFloat(std::string_view text) { return StrToFloat(text, DotSettings()); }

std::string CurrencyToAnsiStr(std::int64_t value) { return CurrencyToText(value, '.'); }

bool TryAnsiStrToCurrency(std::string_view text, std::int64_t& value) {
  return TryTextToCurrency(text, '.', value);
}

std::int64_t AnsiStrToCurrency(std::string_view text) {
  std::int64_t value;
  if (!TryAnsiStrToCurrency(text, value))
    RaiseConvertError("'%s' is not a valid floating point value", text);
  return value;
}

std::string DataTypeToSQLTypeName(std::uint8_t dataType, std::uint8_t subType,
                                  std::uint16_t size, std::uint8_t decimals) {
  // A string's size includes its terminator, so size 21 reads as VARCHAR(20); the byte types below
  // use the full size.
  const std::string chars = std::to_string(static_cast<int>(size) - 1);
  const std::string bytes = std::to_string(size);
  // Within a type, a subtype without a name of its own falls back to the general one, such as
  // VARCHAR or BLOB.
  switch (dataType) {
    case vdtString:
      if (subType == vstFixedChar) return "CHAR(" + chars + ")";
      if (subType == vstWideChar) return "WIDECHAR(" + chars + ")";
      if (subType == vstGUID) return "GUID";
      return "VARCHAR(" + chars + ")";
    case vdtDate: return "DATE";
    case vdtBlob:
      if (subType == vstMemo) return "MEMO";
      if (subType == vstGraphic) return "GRAPHIC";
      return "BLOB";
    case vdtBoolean: return "BOOLEAN";
    case vdtSmallInt: return "SMALLINT";
    case vdtInteger: return subType == vstAutoInc ? "AUTOINC" : "INTEGER";
    case vdtFloat: return subType == vstMoney ? "MONEY" : "FLOAT";
    case vdtBcd: return "DECIMAL(0," + std::to_string(decimals) + ")";
    case vdtBytes: return "BYTES(" + bytes + ")";
    case vdtTime: return "TIME";
    case vdtTimestamp: return "TIMESTAMP";
    case vdtWord: return "WORD";
    case vdtVarBytes: return "VARBYTES(" + bytes + ")";
    case vdtLargeInt: return "LARGEINT";
    default: return {};
  }
}

int IsoDayOfWeek(TDateTime date) {
  // Day 0, 1899-12-30, was a Saturday (ISO day 6).
  return FloorMod(WholeDay(date) + 5, 7) + 1;
}

int DayOfYearNumber(TDateTime date) {
  const long long day = WholeDay(date);
  // 1900-02-01 is day 33 and its year starts at day 2, so the result is 33 - 2 + 1 = 32.
  return static_cast<int>(day - FirstOfYear(YearOfDay(day)) + 1);
}

TDateTime IsoWeekOneStart(int year) {
  const long long jan1 = FirstOfYear(year);
  // The first Monday on or after 1 January. ISO week 1 is the week holding 4 January, so a Monday
  // later than that is one week too far. With 1 January a Thursday the first Monday is the 5th,
  // and week 1 starts on 29 December; with a Friday it is the 4th, which stands.
  const long long firstMonday = jan1 + FloorMod(8 - IsoDayOfWeek(static_cast<TDateTime>(jan1)), 7);
  const long long jan4 = jan1 + 3;
  return static_cast<TDateTime>(firstMonday > jan4 ? firstMonday - 7 : firstMonday);
}

int IsoWeekNumber(TDateTime date) {
  const long long day = WholeDay(date);
  const int year = YearOfDay(day);
  long long start = static_cast<long long>(IsoWeekOneStart(year));
  const long long nextStart = static_cast<long long>(IsoWeekOneStart(year + 1));
  // Days around New Year can belong to a neighbouring year's weeks. 2021-01-01 lies before that
  // year's start of 4 January, so it counts from 2019-12-30, 368 days earlier: (368 + 7) / 7 gives
  // week 53.
  if (day < start) start = static_cast<long long>(IsoWeekOneStart(year - 1));
  else if (day >= nextStart) start = nextStart;
  return static_cast<int>((day - start + 1 + 6) / 7);
}

namespace {
constexpr std::int64_t kMSecsPerYear = 31536000000LL;
constexpr std::int64_t kMSecsPerDay = 86400000LL;
constexpr std::int64_t kMSecsPerHour = 3600000LL;
constexpr std::int64_t kMSecsPerMinute = 60000LL;
}  // namespace

std::int64_t MSecsYears(std::int64_t msecs) { return msecs / kMSecsPerYear; }
std::int64_t MSecsDays(std::int64_t msecs) { return msecs % kMSecsPerYear / kMSecsPerDay; }
// Taking the remainder by day alone is enough, as the year constant is exactly 365 days; the
// smaller units rely on the same nesting. Division truncates towards zero, so a negative count
// gives parts that are negative or 0: -90061001 has -1 day and -1 hour.
std::int64_t MSecsHours(std::int64_t msecs) { return msecs % kMSecsPerDay / kMSecsPerHour; }
std::int64_t MSecsMinutes(std::int64_t msecs) { return msecs % kMSecsPerHour / kMSecsPerMinute; }
std::int64_t MSecsSeconds(std::int64_t msecs) { return msecs % kMSecsPerMinute / 1000; }
std::int64_t MSecsRemainder(std::int64_t msecs) { return msecs % 1000; }
