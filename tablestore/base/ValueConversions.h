// Conversions between the stored forms of engine values and text: validity
// tests of field-definition texts, date and time texts with caller-chosen
// formats, float and currency texts with a caller-chosen decimal separator,
// and the in-place conversions of field buffers used by the delimited-text
// import and export.
//
// Stored forms (little-endian): date int32 day number (1 = 0001-01-01),
// time int32 milliseconds since midnight, timestamp double of day number *
// 86400000 + milliseconds, float double, BCD a 34-byte TBcd record.
//
// The in-place conversions take the buffer's size: a text is read no
// further than the buffer, and a text that does not fit into it counts as
// a failed conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

// Never raise: false for every text that does not convert.
bool IsIntegerStr(std::string_view text);   // -2147483648 .. 2147483647
bool IsSmallIntStr(std::string_view text);  // -32768 .. 32767
bool IsWordStr(std::string_view text);      // 0 .. 65535
bool IsLargeIntStr(std::string_view text);  // 64-bit range
bool IsBooleanStr(std::string_view text);
bool IsAnsiFloatStr(std::string_view text);
bool IsAnsiCurrencyStr(std::string_view text);
bool IsAnsiDateStr(std::string_view text);
bool IsAnsiTimeStr(std::string_view text);
bool IsAnsiDateTimeStr(std::string_view text);
// With the local date, time, or date-and-time format of the current format
// settings.
bool IsLocalDateStr(std::string_view text);
bool IsLocalTimeStr(std::string_view text);
bool IsLocalDateTimeStr(std::string_view text);

// The year of today's date.
int CurrentYear();
// Places a year of at most two digits into the 100 years that the
// two-digit-year window (0 = the current century) selects.
int ApplyCenturyWindow(int year, int currentYear, int window);

// A date read in the order of the letters D, M and Y of the format, cut at
// the format's first other character; raises EConvertError
// "'%s' is not a valid date". The short form takes the current year and the
// window of the global format settings.
TDateTime StrToDateWithFormat(std::string_view text, std::string_view format);
TDateTime StrToDateWithFormat(std::string_view text, std::string_view format,
                              int currentYear, int centuryWindow);
bool TryStrToDateWithFormat(std::string_view text, std::string_view format,
                            int currentYear, int centuryWindow, TDateTime& value);
// A time read in the order of the letters H, M, S and Z of the format (a
// 12-hour clock when it holds "AM" or "PM"); raises EConvertError
// "'%s' is not a valid time".
TDateTime StrToTimeWithFormat(std::string_view text, std::string_view format);
bool TryStrToTimeWithFormat(std::string_view text, std::string_view format, TDateTime& value);
// Date and time cut at the first blank; raises
// "'%s' is not a valid date and time" when a part or a format is missing,
// else the part's own error.
TDateTime StrToDateTimeWithFormats(std::string_view text, std::string_view dateFormat,
                                   std::string_view timeFormat);
bool TryStrToDateTimeWithFormats(std::string_view text, std::string_view dateFormat,
                                 std::string_view timeFormat, TDateTime& value);

// Texts whose decimal separator is the given one rather than the local one.
// The reading forms raise EConvertError.
double StrToFloatWithSeparator(std::string_view text, char decimalSeparator);
bool TryStrToFloatWithSeparator(std::string_view text, char decimalSeparator, double& value);
std::int64_t StrToCurrWithSeparator(std::string_view text, char decimalSeparator);
bool TryStrToCurrWithSeparator(std::string_view text, char decimalSeparator,
                               std::int64_t& value);
std::string FloatToStrWithSeparator(char decimalSeparator, double value);
std::string CurrToStrWithSeparator(char decimalSeparator, std::int64_t value);

// In place: the zero-terminated text in the buffer becomes the stored date
// (2), time (10) or timestamp (11). A text that does not convert leaves the
// form of 1899-12-30 00:00 and gives false; other types give true untouched.
bool AnsiTextToDateTimeValue(void* buffer, std::size_t bufferSize, std::uint8_t dataType);
bool TextToDateTimeValue(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                         std::string_view dateFormat, std::string_view timeFormat);
// In place: the stored date, time or timestamp becomes its zero-terminated
// text in the run-time library's date-time formatting; false with an empty text
// when the value cannot be formatted or the text does not fit.
bool DateTimeValueToText(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                         std::string_view dateFormat, std::string_view timeFormat);
// In place: a float (7) or BCD (8, with the given decimals) text with the
// given decimal separator becomes the stored value; false (zero stored)
// when it does not convert.
bool TextToNumberValue(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                       std::uint8_t decimals, char decimalSeparator);
// In place: a stored float or BCD becomes its text with the given decimal
// separator; false with an empty text on failure.
bool NumberValueToText(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                       char decimalSeparator);
