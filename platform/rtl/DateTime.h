// TDateTime and the platform's date and time routines.
//
// A TDateTime is a double: the integral part counts days since 1899-12-30,
// the fraction is the time of day. For days before 1899-12-30 the value is
// negative and the fraction still counts forward from midnight: -1.25 is
// 1899-12-29 06:00. Calendar dates are proleptic Gregorian, years 1..9999.
//
// The table engine counts dates as day numbers with 0001-01-01 as day 1
// (the platform's time stamp) and times as milliseconds since midnight;
// the conversions between both live here and only here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/FormatSettings.h"

using TDateTime = double;

constexpr int HoursPerDay = 24;
constexpr int MinsPerDay = 24 * 60;
constexpr int SecsPerDay = MinsPerDay * 60;
constexpr int MSecsPerDay = SecsPerDay * 1000;
// Engine day number of 1899-12-30, the TDateTime zero.
constexpr int DateDelta = 693594;

struct TTimeStamp {
  std::int32_t Time = 0;  // milliseconds since midnight
  std::int32_t Date = 0;  // days, 0001-01-01 being 1
};

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, TDateTime& date);
// Raise EConvertError "Invalid argument to date encode" on a bad date.
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
// Raises EConvertError "Invalid argument to time encode".
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec,
                       int msec, TDateTime& value);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
// Joins a date and a time of day, honouring the rule for negative values.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Decoding rounds to the nearest millisecond. Values outside the years
// 1..9999 raise EConvertError.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour,
                    int& min, int& sec, int& msec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);

TDateTime Now();
TDateTime Date();
TDateTime Time();
// The date part (midnight) and the time part of a value.
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
int HourOf(TDateTime value);
int MinuteOf(TDateTime value);
int SecondOf(TDateTime value);
int MilliSecondOf(TDateTime value);
TDateTime IncDay(TDateTime value, int days = 1);
TDateTime IncHour(TDateTime value, std::int64_t hours = 1);
TDateTime IncMinute(TDateTime value, std::int64_t minutes = 1);
TDateTime IncSecond(TDateTime value, std::int64_t seconds = 1);
TDateTime IncMilliSecond(TDateTime value, std::int64_t msecs = 1);
// Whole days between two values (never negative).
int DaysBetween(TDateTime a, TDateTime b);

// Engine time stamps.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
// Milliseconds since 0001-01-01 00:00 minus one day: the double that stored
// time stamps hold.
double TimeStampToMSecs(const TTimeStamp& stamp);
TTimeStamp MSecsToTimeStamp(double msecs);
// Engine day number (0001-01-01 = 1) of the value's date, and back.
std::int32_t EngineDateFromDateTime(TDateTime value);
TDateTime DateTimeFromEngineDate(std::int32_t engineDate);
// Milliseconds since midnight of the value's time, and back.
std::int32_t EngineTimeFromDateTime(TDateTime value);
TDateTime DateTimeFromEngineTime(std::int32_t msecs);

// The platform's picture letters (case-insensitive):
//   c        short date, then the long time unless it is midnight
//   d dd     day; ddd dddd short/long day name; ddddd short date; dddddd long date
//   m mm     month (minutes right after h/hh); mmm mmmm short/long month name
//   yy yyyy  two- or four-digit year
//   h hh n nn s ss z zzz   hour, minute, second, millisecond
//   t tt     short/long time
//   am/pm a/p ampm         12-hour clock with the marker
//   / :      date and time separator of the settings
//   'x' "x"  literal text; any other character stands for itself.
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings);
std::string DateToStr(TDateTime value);
std::string DateToStr(TDateTime value, const TFormatSettings& settings);
std::string TimeToStr(TDateTime value);
std::string TimeToStr(TDateTime value, const TFormatSettings& settings);
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// Reading dates and times as the user writes them: the numbers of a date are
// taken in the order of ShortDateFormat (day, month, year for German),
// separated by DateSeparator; a missing year is the current one; a year of
// one or two digits is placed by TwoDigitYearCenturyWindow. A time is
// h[:n[:s[<decimal separator>fraction]]] with an optional AM/PM marker.
// The raising forms throw EConvertError "'<text>' is not a valid date"
// (time, date and time).
bool TryStrToDate(std::string_view s, TDateTime& value);
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(std::string_view s, TDateTime& value);
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToDateTime(std::string_view s, TDateTime& value);
bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToDate(std::string_view s);
TDateTime StrToDate(std::string_view s, const TFormatSettings& settings);
TDateTime StrToTime(std::string_view s);
TDateTime StrToTime(std::string_view s, const TFormatSettings& settings);
TDateTime StrToDateTime(std::string_view s);
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& settings);
TDateTime StrToDateDef(std::string_view s, TDateTime defaultValue);
TDateTime StrToTimeDef(std::string_view s, TDateTime defaultValue);
TDateTime StrToDateTimeDef(std::string_view s, TDateTime defaultValue);
