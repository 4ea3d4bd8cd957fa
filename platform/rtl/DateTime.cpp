// TDateTime arithmetic, engine day numbers and date texts.
#include "platform/rtl/DateTime.h"

#include <cmath>
#include <ctime>
#include <sys/time.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/Win1252.h"

namespace {

// Converts between calendar parts, TDateTime doubles and engine time stamps, and writes and reads
// them as text. Decoding and the increments go through DateTimeToTimeStamp, which rounds to whole
// milliseconds before it splits day from time, so parts taken from one value agree. Encoding runs
// the other way, through EngineDay and ComposeDateTime, which keeps the rule for negative values.
// Text output decodes the value once and then walks a picture string; text input moves one
// position through the text, and a result counts only when nothing is left over. Try forms answer
// bad input with false and leave the caller's value alone; their raising counterparts throw
// EConvertError.
constexpr int MonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                  {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
// Engine day number of 9999-12-31.
constexpr std::int32_t LastEngineDate = 3652059;

// Engine day number (0001-01-01 = 1) of a valid date.
std::int32_t EngineDay(int year, int month, int day) {
  const int y = year - 1;
  // Whole years before this one, with their leap days, then the day. For 1899-12-30, y is 1898:
  // 692770 + 474 - 18 + 4 + 30 = 693260, and the 334 days up to November make 693594, which is
  // DateDelta.
  std::int32_t days = y * 365 + y / 4 - y / 100 + y / 400 + day;
  for (int m = 0; m < month - 1; ++m) days += MonthDays[IsLeapYear(year)][m];
  return days;
}

void CheckEngineDate(std::int32_t engineDate) {
  if (engineDate < 1 || engineDate > LastEngineDate)
    throw EConvertError("Invalid date value: day " + std::to_string(engineDate) +
                        " lies outside the years 1 to 9999");
}

// Undoes EngineDay by peeling off 400-year, 100-year, 4-year and single-year blocks, then months.
// It raises EConvertError for a day outside the calendar.
void EngineDayToDate(std::int32_t engineDate, int& year, int& month, int& day) {
  CheckEngineDate(engineDate);
  // Counting from zero makes the first day of each block leave remainder 0.
  int t = engineDate - 1;
  year = 1 + 400 * (t / 146097);
  t %= 146097;
  int centuries = t / 36524;
  // The last day of a 400-year block would open a fifth century, because the fourth century is one
  // day longer. Day 146097 gives t = 146096 and 146096 / 36524 = 4; held at 3, it ends as
  // 0400-12-31.
  if (centuries == 4) centuries = 3;
  t -= centuries * 36524;
  year += 100 * centuries + 4 * (t / 1461);
  t %= 1461;
  int years = t / 365;
  // Same correction for the last day of a leap year: remainder 1460 / 365 is 4, but the day still
  // belongs to the fourth year.
  if (years == 4) years = 3;
  t -= years * 365;
  year += years;
  const int* days = MonthDays[IsLeapYear(year)];
  month = 1;
  while (t >= days[month - 1]) t -= days[month++ - 1];
  day = t + 1;
}

void CheckFinite(TDateTime value) {
  // The bound keeps the millisecond count within 64 bits before the value is multiplied. It is
  // wider than the calendar, so date users still need CheckEngineDate.
  if (!std::isfinite(value) || std::fabs(value) > 1.0e7)
    throw EConvertError("Invalid date value");
}

TDateTime FromTm(const std::tm& tm, int msec) {
  // std::tm counts years from 1900 and months from 0, while the encoders take the real year and
  // months from 1.
  return ComposeDateTime(EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                         EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, msec));
}

// ---- FormatDateTime -----------------------------------------------------

class TDateFormatter {
public:
  // Keeps a reference to the settings, so they must outlive the formatter. A value outside years 1
  // to 9999 raises here, before any text is produced.
  TDateFormatter(TDateTime value, const TFormatSettings& fs) : FValue(value), FSettings(fs) {
    DecodeDateTime(value, FYear, FMonth, FDay, FHour, FMin, FSec, FMSec);
  }

  std::string Run(std::string_view format) {
    // An empty picture means the same as "c".
    Append(format.empty() ? std::string_view("C") : format, 0);
    return FOut;
  }

private:
  void Number(int value, int digits) {
    std::string text = std::to_string(value);
    // Pads but never shortens: 5 with two digits becomes "05", while 12 with one digit stays "12".
    if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    FOut += text;
  }

  static bool StartsNoCase(std::string_view s, std::size_t at, std::string_view word) {
    // The subtraction is unsigned, so the position must not lie beyond the end of the text.
    if (s.size() - at < word.size()) return false;
    return SameText(s.substr(at, word.size()), word);
  }

  // Whether an "am/pm" marker follows the hour before the next hour token.
  static bool TwelveHourAhead(std::string_view f, std::size_t from) {
    // Letters inside quotes are literal text and must not be taken for an hour or a marker.
    bool quoted = false;
    for (std::size_t i = from; i < f.size(); ++i) {
      const char c = f[i];
      if (c == '\'' || c == '"') quoted = !quoted;
      else if (quoted) continue;
      else if (c == 'h' || c == 'H') return false;
      else if (c == 'a' || c == 'A')
        return StartsNoCase(f, i, "am/pm") || StartsNoCase(f, i, "a/p") || StartsNoCase(f, i, "ampm");
    }
    return false;
  }

  void Append(std::string_view f, int level) {
    // The settings' own formats are expanded by recursion. The caller's picture is level 0 and a
    // settings format level 1; a reference inside that one is dropped, so a ShortDateFormat
    // containing "ddddd" cannot recurse forever.
    if (level >= 2) return;
    char lastToken = ' ';
    std::size_t i = 0;
    while (i < f.size()) {
      const char starter = f[i++];
      char token = static_cast<char>(starter >= 'a' && starter <= 'z' ? starter - 0x20 : starter);
      if (token >= 'A' && token <= 'Z') {
        // An "m" right after an hour token means minutes. Separators and quoted text do not touch
        // lastToken, so "hh:mm" works; once the minutes are taken lastToken is N, and a later "m"
        // is a month again.
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      std::size_t count = 1;
      auto takeCount = [&] {
        while (i < f.size() && f[i] == starter) { ++i; ++count; }
      };
      switch (token) {
        case 'Y':
          takeCount();
          // The remainder drops the century: 2005 shows as "05" for "yy". Three or more letters
          // give four digits.
          if (count <= 2) Number(FYear % 100, 2); else Number(FYear, 4);
          break;
        case 'M':
          takeCount();
          if (count <= 2) Number(FMonth, static_cast<int>(count));
          else if (count == 3) FOut += FSettings.ShortMonthNames[static_cast<std::size_t>(FMonth - 1)];
          else FOut += FSettings.LongMonthNames[static_cast<std::size_t>(FMonth - 1)];
          break;
        case 'D':
          takeCount();
          if (count <= 2) Number(FDay, static_cast<int>(count));
          else if (count == 3) FOut += FSettings.ShortDayNames[static_cast<std::size_t>(DayOfWeek(FValue) - 1)];
          else if (count == 4) FOut += FSettings.LongDayNames[static_cast<std::size_t>(DayOfWeek(FValue) - 1)];
          else if (count == 5) Append(FSettings.ShortDateFormat, level + 1);
          else Append(FSettings.LongDateFormat, level + 1);
          break;
        case 'H': {
          takeCount();
          int hour = FHour;
          // On the 12-hour clock 0 shows as 12 and 13 as 1. Only the current picture is searched,
          // from behind this hour, so an hour without a marker keeps the 24-hour form.
          if (TwelveHourAhead(f, i)) hour = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
          Number(hour, count > 2 ? 2 : static_cast<int>(count));
          break;
        }
        case 'N':
          takeCount();
          Number(FMin, count > 2 ? 2 : static_cast<int>(count));
          break;
        case 'S':
          takeCount();
          Number(FSec, count > 2 ? 2 : static_cast<int>(count));
          break;
        case 'Z':
          takeCount();
          // Pads the millisecond count itself, so 7 ms is "7" for "z" and "007" for "zzz".
          Number(FMSec, count > 3 ? 3 : static_cast<int>(count));
          break;
        case 'T':
          takeCount();
          Append(count == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat, level + 1);
          break;
        case 'C':
          takeCount();
          Append(FSettings.ShortDateFormat, level + 1);
          // The time is left out only when all four parts are zero; one millisecond past midnight
          // already shows it.
          if (FHour != 0 || FMin != 0 || FSec != 0 || FMSec != 0) {
            FOut += ' ';
            Append(FSettings.LongTimeFormat, level + 1);
          }
          break;
        case 'A':
          Marker(f, i);
          break;
        case '/':
          if (FSettings.DateSeparator != '\0') FOut += FSettings.DateSeparator;
          break;
        case ':':
          if (FSettings.TimeSeparator != '\0') FOut += FSettings.TimeSeparator;
          break;
        case '\'':
        case '"': {
          // Looks for the same kind of quote that opened the text, so the other kind may stand
          // inside it. Without a closing quote the rest of the picture is literal.
          const std::size_t end = f.find(starter, i);
          FOut.append(f.substr(i, (end == std::string_view::npos ? f.size() : end) - i));
          i = end == std::string_view::npos ? f.size() : end + 1;
          break;
        }
        default:
          FOut += starter;
      }
    }
  }

  // "am/pm" and "a/p" show the marker in the format's own letters.
  void Marker(std::string_view f, std::size_t& i) {
    // Append has already stepped over the "a", so the token starts one position back.
    const std::size_t at = i - 1;
    const bool pm = FHour >= 12;
    if (StartsNoCase(f, at, "am/pm")) {
      // Offset 3 in "am/pm" is the "pm" half, so "AM/PM" yields "PM" in capitals.
      FOut.append(f.substr(at + (pm ? 3 : 0), 2));
      i = at + 5;
    } else if (StartsNoCase(f, at, "a/p")) {
      FOut += f[at + (pm ? 2 : 0)];
      i = at + 3;
    } else if (StartsNoCase(f, at, "ampm")) {
      FOut += pm ? FSettings.TimePMString : FSettings.TimeAMString;
      i = at + 4;
    } else if (StartsNoCase(f, at, "aaaa")) {
      FOut += FSettings.LongDayNames[static_cast<std::size_t>(DayOfWeek(FValue) - 1)];
      i = at + 4;
    } else if (StartsNoCase(f, at, "aaa")) {
      FOut += FSettings.ShortDayNames[static_cast<std::size_t>(DayOfWeek(FValue) - 1)];
      i = at + 3;
    } else {
      FOut += f[at];
    }
  }

  TDateTime FValue;
  const TFormatSettings& FSettings;
  int FYear = 0, FMonth = 0, FDay = 0, FHour = 0, FMin = 0, FSec = 0, FMSec = 0;
  std::string FOut;
};

// ---- Reading dates and times --------------------------------------------

class TDateScanner {
public:
  TDateScanner(std::string_view s, const TFormatSettings& fs) : FText(s), FSettings(fs) {}

  bool AtEnd() { Blanks(); return FPos >= FText.size(); }
  std::size_t Pos() const { return FPos; }
  void SetPos(std::size_t pos) { FPos = pos; }

  bool Date(TDateTime& value) {
    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
    if (!(Number(n1, l1) && Char(FSettings.DateSeparator) && Number(n2, l2))) return false;
    const char order = DateOrder();
    int y = 0, m = 0, d = 0;
    if (Char(FSettings.DateSeparator)) {
      if (!Number(n3, l3)) return false;
      // The digits as written decide on the century, not the value: "05" is placed in a century,
      // "0005" stays year 5. The length must therefore come from whichever number holds the year.
      int yearLen = l3;
      if (order == 'Y') { y = n1; yearLen = l1; m = n2; d = n3; }
      else if (order == 'D') { y = n3; m = n2; d = n1; }
      else { y = n3; m = n1; d = n2; }
      if (yearLen <= 2) y = CenturyYear(y);
    } else {
      // The global Date must be named with "::", as this class has its own Date.
      y = YearOf(::Date());
      if (order == 'M') { m = n1; d = n2; } else { d = n1; m = n2; }
    }
    // Accepts one closing separator after the third number, as in "24.12.2024.".
    Char(FSettings.DateSeparator);
    // The numbers were taken unchecked so far; a date such as 31.2. is refused here.
    return TryEncodeDate(y, m, d, value);
  }

  bool Time(TDateTime& value) {
    // The marker may stand before or after the time; the second look further down happens only
    // when this one finds none.
    int baseHour = Marker();
    int hour = 0, min = 0, sec = 0, msec = 0, len = 0;
    if (!Number(hour, len)) return false;
    if (Char(FSettings.TimeSeparator)) {
      if (!Number(min, len)) return false;
      if (Char(FSettings.TimeSeparator)) {
        if (!Number(sec, len)) return false;
        if (Char(FSettings.DecimalSeparator) && !Fraction(msec)) return false;
      }
    }
    if (baseHour < 0) baseHour = Marker();
    if (baseHour >= 0) {
      // With a marker the hour must be 1 to 12, so "0 AM" and "13 PM" are refused.
      if (hour == 0 || hour > 12) return false;
      // 12 counts as 0 before the half day is added: 12 AM gives 0, 12 PM gives 12 and 3 PM gives
      // 15.
      hour = (hour == 12 ? 0 : hour) + baseHour;
    }
    return TryEncodeTime(hour, min, sec, msec, value);
  }

private:
  void Blanks() {
    while (FPos < FText.size() && FText[FPos] == ' ') ++FPos;
  }

  // Stops after four digits, the longest part a date or a time has.
  bool Number(int& value, int& length) {
    Blanks();
    const std::size_t start = FPos;
    value = 0;
    while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9' && value < 1000)
      value = value * 10 + (FText[FPos++] - '0');
    // Counts the digits including leading zeros, which the value alone would lose.
    length = static_cast<int>(FPos - start);
    return length > 0;
  }

  // Digits after the decimal separator are a fraction of a second.
  bool Fraction(int& msec) {
    const std::size_t start = FPos;
    std::string digits;
    while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') digits += FText[FPos++];
    if (FPos == start) return false;
    // Brings the digits to exactly three: "5" becomes "500" ms, and "1239" is cut to "123" without
    // rounding. The fixed length also keeps std::stoi from overflowing.
    digits.resize(3, '0');
    msec = std::stoi(digits);
    return true;
  }

  // Skips blanks, but moves past the character only on a match, so optional parts can be tried one
  // after another.
  bool Char(char c) {
    Blanks();
    if (FPos < FText.size() && FText[FPos] == c) { ++FPos; return true; }
    return false;
  }

  bool Word(std::string_view word) {
    Blanks();
    // An empty marker in the settings must not count as found, or it would match at every position
    // and turn each time into an AM time.
    if (word.empty() || FText.size() - FPos < word.size()) return false;
    if (!AnsiSameText(FText.substr(FPos, word.size()), word)) return false;
    FPos += word.size();
    return true;
  }

  // 0 for an AM marker, 12 for PM, -1 when none.
  int Marker() {
    if (Word(FSettings.TimeAMString) || Word("AM")) return 0;
    if (Word(FSettings.TimePMString) || Word("PM")) return 12;
    return -1;
  }

  // 'D', 'M' or 'Y': the first date part in ShortDateFormat.
  char DateOrder() const {
    for (char c : FSettings.ShortDateFormat) {
      const char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
      if (u == 'D' || u == 'M' || u == 'Y') return u;
      if (u == 'E') return 'Y';
    }
    return 'M';
  }

  int CenturyYear(int y) const {
    const int window = FSettings.TwoDigitYearCenturyWindow;
    const int centuryBase = YearOf(::Date()) - window;
    // Puts the year into the century of the window's start, then moves it up if it falls before
    // that start. In 2025 with a window of 50 the start is 1975: 80 becomes 1980, while 30 becomes
    // 1930 and then 2030. A window of 0 means the current century.
    y += centuryBase / 100 * 100;
    if (window > 0 && y < centuryBase) y += 100;
    return y;
  }

  std::string_view FText;
  const TFormatSettings& FSettings;
  std::size_t FPos = 0;
};

[[noreturn]] void RaiseInvalid(std::string_view s, const char* what) {
  throw EConvertError("'" + std::string(s) + "' is not a valid " + what);
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  // Returns 0 for a bad month, which also keeps the table index in range.
  if (month < 1 || month > 12) return 0;
  return MonthDays[IsLeapYear(year)][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  // The month is checked before DaysInAMonth is asked, and the day limit follows the leap year:
  // 1900-02-29 fails, 2000-02-29 passes.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
    return false;
  date = EngineDay(year, month, day) - DateDelta;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime d = 0;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
    return false;
  // The sum is a whole number of milliseconds and is divided once, so rounding enters a single
  // time: 06:00 is 21600000 / 86400000 = 0.25.
  time = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime t = 0;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError("Invalid argument to time encode");
  return t;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec,
                       TDateTime& value) {
  // Both parts go to locals first, so a good date with a bad time leaves the caller's value
  // unchanged.
  TDateTime d = 0, t = 0;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
  value = ComposeDateTime(d, t);
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  return ComposeDateTime(EncodeDate(year, month, day), EncodeTime(hour, min, sec, msec));
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  const double day = std::trunc(date);
  // Only the size of the fraction counts, whatever the sign of the time; whole days in it are
  // dropped, as is any time of day in the date.
  const double fraction = std::fabs(time - std::trunc(time));
  // Below day 0 the fraction is subtracted: day -1 with 0.25 gives -1.25, which is 06:00 on
  // 1899-12-29.
  return day < 0 ? day - fraction : day + fraction;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  CheckFinite(value);
  // Rounding the whole value before the split lets a carry reach the day: 1.9999999999 becomes day
  // 2 at time 0, not day 1 with a time of 24 hours.
  const std::int64_t msecs = Round(value * MSecsPerDay);
  TTimeStamp stamp;
  stamp.Date = static_cast<std::int32_t>(DateDelta + msecs / MSecsPerDay);
  // The time counts forward from midnight on negative days too, so the sign is removed first:
  // -1.25 gives -108000000 ms, day -1 and 21600000 ms.
  stamp.Time = static_cast<std::int32_t>((msecs < 0 ? -msecs : msecs) % MSecsPerDay);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  if (stamp.Time < 0 || stamp.Time >= MSecsPerDay)
    throw EConvertError("Invalid time stamp: " + std::to_string(stamp.Time) + " milliseconds");
  // Stamps built by MSecsToTimeStamp carry an unchecked day, so the calendar range is enforced
  // here.
  CheckEngineDate(stamp.Date);
  return ComposeDateTime(stamp.Date - DateDelta, static_cast<double>(stamp.Time) / MSecsPerDay);
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
  // The day must become a double before the multiplication; in 32-bit integers the product would
  // overflow after 24 days.
  return static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  if (!std::isfinite(msecs) || msecs < 0) throw EConvertError("Invalid time stamp");
  const std::int64_t whole = Round(msecs);
  TTimeStamp stamp;
  // Fewer milliseconds than one day give Date 0, which TimeStampToDateTime refuses, as the
  // calendar starts at day 1.
  stamp.Date = static_cast<std::int32_t>(whole / MSecsPerDay);
  stamp.Time = static_cast<std::int32_t>(whole % MSecsPerDay);
  return stamp;
}

std::int32_t EngineDateFromDateTime(TDateTime value) {
  const std::int32_t day = DateTimeToTimeStamp(value).Date;
  CheckEngineDate(day);
  return day;
}

TDateTime DateTimeFromEngineDate(std::int32_t engineDate) {
  CheckEngineDate(engineDate);
  return engineDate - DateDelta;
}

std::int32_t EngineTimeFromDateTime(TDateTime value) { return DateTimeToTimeStamp(value).Time; }

TDateTime DateTimeFromEngineTime(std::int32_t msecs) {
  if (msecs < 0 || msecs >= MSecsPerDay)
    throw EConvertError("Invalid time: " + std::to_string(msecs) + " milliseconds");
  return static_cast<double>(msecs) / MSecsPerDay;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  EngineDayToDate(DateTimeToTimeStamp(value).Date, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  // Only the time is used, so unlike DecodeDate this does not raise for a day outside the
  // calendar.
  const std::int32_t t = DateTimeToTimeStamp(value).Time;
  hour = t / 3600000;
  min = t / 60000 % 60;
  sec = t / 1000 % 60;
  msec = t % 1000;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min,
                    int& sec, int& msec) {
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
}

int DayOfWeek(TDateTime value) {
  const std::int32_t day = DateTimeToTimeStamp(value).Date;
  CheckEngineDate(day);
  // Day 1 gives 2, a Monday. Day 693594 leaves remainder 6 and so gives 7, a Saturday.
  return day % 7 + 1;
}

TDateTime Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm tm{};
  // The result is local time, so it can repeat or skip an hour when the clocks change.
  localtime_r(&tv.tv_sec, &tm);
  return FromTm(tm, static_cast<int>(tv.tv_usec / 1000));
}

// Date and Time each read the clock anew. Code that needs a matching pair should split a single
// Now, or midnight may fall between the two calls.
TDateTime Date() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }

// Uses the rounded stamp, so a value less than half a millisecond before midnight can already give
// the next day.
TDateTime DateOf(TDateTime value) { return DateTimeToTimeStamp(value).Date - DateDelta; }

TDateTime TimeOf(TDateTime value) {
  return static_cast<double>(DateTimeToTimeStamp(value).Time) / MSecsPerDay;
}

int YearOf(TDateTime value) { int y, m, d; DecodeDate(value, y, m, d); return y; }
int MonthOf(TDateTime value) { int y, m, d; DecodeDate(value, y, m, d); return m; }
int DayOf(TDateTime value) { int y, m, d; DecodeDate(value, y, m, d); return d; }
int HourOf(TDateTime value) { return DateTimeToTimeStamp(value).Time / 3600000; }
int MinuteOf(TDateTime value) { return DateTimeToTimeStamp(value).Time / 60000 % 60; }
int SecondOf(TDateTime value) { return DateTimeToTimeStamp(value).Time / 1000 % 60; }
int MilliSecondOf(TDateTime value) { return DateTimeToTimeStamp(value).Time % 1000; }

TDateTime IncMilliSecond(TDateTime value, std::int64_t msecs) {
  // Through the time stamp, so that values before 1899-12-30 move the right way.
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  // On the engine's scale time always runs forward. One hour added to -1.25 gives 07:00 of the
  // same day, whereas adding 1/24 to the double itself would give 05:00.
  const double total = TimeStampToMSecs(stamp) + static_cast<double>(msecs);
  return TimeStampToDateTime(MSecsToTimeStamp(total));
}
TDateTime IncSecond(TDateTime value, std::int64_t seconds) { return IncMilliSecond(value, seconds * 1000); }
TDateTime IncMinute(TDateTime value, std::int64_t minutes) { return IncMilliSecond(value, minutes * 60000); }
TDateTime IncHour(TDateTime value, std::int64_t hours) { return IncMilliSecond(value, hours * 3600000); }
TDateTime IncDay(TDateTime value, int days) {
  // Widened before the multiplication, since 25 days of milliseconds no longer fit into 32 bits.
  return IncMilliSecond(value, static_cast<std::int64_t>(days) * MSecsPerDay);
}

int DaysBetween(TDateTime a, TDateTime b) {
  const double msA = TimeStampToMSecs(DateTimeToTimeStamp(a));
  const double msB = TimeStampToMSecs(DateTimeToTimeStamp(b));
  // Counts full 24-hour spans, not changes of date: 23:00 to 01:00 the next day is 0. The order of
  // the arguments does not matter.
  return static_cast<int>(std::fabs(msA - msB) / MSecsPerDay);
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
  // The forms without settings use the global FormatSettings as it stands at the time of the call.
  return FormatDateTime(format, value, FormatSettings);
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings) {
  return TDateFormatter(value, settings).Run(format);
}

std::string DateToStr(TDateTime value) { return FormatDateTime("ddddd", value); }
std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("ddddd", value, settings);
}
std::string TimeToStr(TDateTime value) { return FormatDateTime("tt", value); }
std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("tt", value, settings);
}
std::string DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}

bool TryStrToDate(std::string_view s, TDateTime& value) { return TryStrToDate(s, value, FormatSettings); }
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  TDateScanner scan(s, settings);
  TDateTime d = 0;
  // Text left over after the date makes the whole input invalid; trailing blanks are allowed.
  if (!scan.Date(d) || !scan.AtEnd()) return false;
  value = d;
  return true;
}

bool TryStrToTime(std::string_view s, TDateTime& value) { return TryStrToTime(s, value, FormatSettings); }
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  TDateScanner scan(s, settings);
  TDateTime t = 0;
  if (!scan.Time(t) || !scan.AtEnd()) return false;
  value = t;
  return true;
}

bool TryStrToDateTime(std::string_view s, TDateTime& value) {
  return TryStrToDateTime(s, value, FormatSettings);
}
bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& settings) {
  TDateScanner scan(s, settings);
  TDateTime d = 0, t = 0;
  // Text that does not begin with a date is read again from its start as a time alone, which gives
  // a value on day 0.
  if (!scan.Date(d)) return TryStrToTime(s, value, settings);
  // The time may be missing, and t then stays 0 for midnight. If anything does follow the date, it
  // must be a complete time with nothing behind it.
  if (!scan.AtEnd() && !(scan.Time(t) && scan.AtEnd())) return false;
  value = ComposeDateTime(d, t);
  return true;
}

TDateTime StrToDate(std::string_view s) { return StrToDate(s, FormatSettings); }
TDateTime StrToDate(std::string_view s, const TFormatSettings& settings) {
  TDateTime v = 0;
  if (!TryStrToDate(s, v, settings)) RaiseInvalid(s, "date");
  return v;
}

TDateTime StrToTime(std::string_view s) { return StrToTime(s, FormatSettings); }
TDateTime StrToTime(std::string_view s, const TFormatSettings& settings) {
  TDateTime v = 0;
  if (!TryStrToTime(s, v, settings)) RaiseInvalid(s, "time");
  return v;
}

TDateTime StrToDateTime(std::string_view s) { return StrToDateTime(s, FormatSettings); }
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& settings) {
  TDateTime v = 0;
  if (!TryStrToDateTime(s, v, settings)) RaiseInvalid(s, "date and time");
  return v;
}

TDateTime StrToDateDef(std::string_view s, TDateTime defaultValue) {
  TDateTime v = 0;
  // Any text that cannot be read, an empty one included, gives the default without an exception.
  // The default is returned unchecked.
  return TryStrToDate(s, v) ? v : defaultValue;
}
TDateTime StrToTimeDef(std::string_view s, TDateTime defaultValue) {
  TDateTime v = 0;
  return TryStrToTime(s, v) ? v : defaultValue;
}
TDateTime StrToDateTimeDef(std::string_view s, TDateTime defaultValue) {
  TDateTime v = 0;
  return TryStrToDateTime(s, v) ? v : defaultValue;
}
