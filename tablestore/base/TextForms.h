// Text forms of values that do not depend on the user's locale, because
// filters, field definitions and conversions are written once and must read
// the same on every machine: dates "yyyy-mm-dd", times "hh:mm[:ss[.z]]"
// (AM/PM allowed), "True"/"False", and numbers with a "." decimal point.
// Here too: the SQL names of the engine's data types, and the calendar sums
// that EXTRACT and the millisecond functions need.
//
// A text that does not parse raises EConvertError, whose message quotes the
// text unchanged; callers that expect bad input use the Try form of each
// raising function, which answers false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

inline constexpr const char* SInvalidAnsiDate = "'%s' is not a valid date";
inline constexpr const char* SInvalidAnsiTime = "'%s' is not a valid time";
inline constexpr const char* SInvalidAnsiDateTime = "'%s' is not a valid date and time";
inline constexpr const char* SInvalidAnsiBoolean = "'%s' is not a valid boolean";

// Raises EConvertError with the message, "%s" replaced by the text.
[[noreturn]] void RaiseConvertError(std::string_view messageFormat, std::string_view text);

std::string IntToAnsiStr(std::int32_t value);
std::string Int64ToAnsiStr(std::int64_t value);
// Decimal text, or hexadecimal after "$", read by the run-time library's one
// integer parser (StrToInt) so that every integer text reads alike; raises
// EConvertError.
std::int32_t AnsiStrToInt(std::string_view text);
bool TryAnsiStrToInt(std::string_view text, std::int32_t& value);

std::string DateToAnsiStr(TDateTime value);
// Hours and minutes; seconds only when not 0, and within them milliseconds
// only when not 0 (".45" for 45 ms). Without use24Hour a 12-hour clock
// with " AM" or " PM".
std::string TimeToAnsiStr(bool use24Hour, TDateTime value);
std::string DateTimeToAnsiStr(bool use24Hour, TDateTime value);

TDateTime AnsiStrToDate(std::string_view text);
bool TryAnsiStrToDate(std::string_view text, TDateTime& value);
TDateTime AnsiStrToTime(std::string_view text);
bool TryAnsiStrToTime(std::string_view text, TDateTime& value);
// A date and a time separated by a blank, a time alone (a text with ":"
// and no blank), or a date alone.
TDateTime AnsiStrToDateTime(std::string_view text);
bool TryAnsiStrToDateTime(std::string_view text, TDateTime& value);

std::string BooleanToAnsiStr(bool value);
bool AnsiStrToBoolean(std::string_view text);
bool TryAnsiStrToBoolean(std::string_view text, bool& value);

// The general float text of the run-time library (15 significant digits)
// with "." as the decimal point.
std::string FloatToAnsiStr(double value);
// Reads a float with "." as the only decimal point; raises EConvertError
// "'%s' is not a valid floating point value".
double AnsiStrToFloat(std::string_view text);
bool TryAnsiStrToFloat(std::string_view text, double& value);

// Currency values are scaled 64-bit counts of ten-thousandths.
std::string CurrencyToAnsiStr(std::int64_t value);
std::int64_t AnsiStrToCurrency(std::string_view text);
bool TryAnsiStrToCurrency(std::string_view text, std::int64_t& value);

// The SQL type text of an engine data type ("VARCHAR(20)", "DECIMAL(0,2)",
// ...); size is the data size (a string's includes its terminator); an
// unknown type gives an empty text.
std::string DataTypeToSQLTypeName(std::uint8_t dataType, std::uint8_t subType,
                                  std::uint16_t size, std::uint8_t decimals);

// Calendar helpers on the whole-day part of a date.
int IsoDayOfWeek(TDateTime date);           // 1 Monday .. 7 Sunday
int DayOfYearNumber(TDateTime date);        // 1 for 1 January
TDateTime IsoWeekOneStart(int year);        // the Monday starting ISO week 1
int IsoWeekNumber(TDateTime date);          // ISO 8601 week number

// A millisecond count split into units, each function giving what remains
// once all larger units are taken out (a year counts 365 days); so
// 90061001 ms splits into 0 years, 1 day, 1 hour, 1 minute, 1 second, 1 ms.
std::int64_t MSecsYears(std::int64_t msecs);
std::int64_t MSecsDays(std::int64_t msecs);
std::int64_t MSecsHours(std::int64_t msecs);
std::int64_t MSecsMinutes(std::int64_t msecs);
std::int64_t MSecsSeconds(std::int64_t msecs);
std::int64_t MSecsRemainder(std::int64_t msecs);
