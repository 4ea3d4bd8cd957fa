// String and integer helpers with the platform's semantics. Indexes are
// 1-based where the platform's are (Pos, Copy, Delete, Insert).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Blanks and control characters (<= ' ') are removed.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// 1-based position of sub in s, 0 when absent (or sub is empty).
int Pos(std::string_view sub, std::string_view s);
// As Pos, starting the search at the 1-based offset.
int PosEx(std::string_view sub, std::string_view s, int offset = 1);
// Case-insensitive (Windows-1252 letters) Pos.
int AnsiPosText(std::string_view sub, std::string_view s);

// Up to count characters from the 1-based index; out-of-range parts clamp.
std::string Copy(std::string_view s, int index, int count);
void Delete(std::string& s, int index, int count);
void Insert(std::string_view source, std::string& s, int index);
std::string LeftStr(std::string_view s, int count);
std::string RightStr(std::string_view s, int count);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = unsigned;
std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, TReplaceFlags flags = 0);

// 'text' with inner quotes doubled.
std::string QuotedStr(std::string_view s);
std::string AnsiQuotedStr(std::string_view s, char quote);
// Undoes AnsiQuotedStr; text that does not start with the quote comes back
// unchanged.
std::string AnsiDequotedStr(std::string_view s, char quote);
// Reads a quoted text starting at pos (0-based, at the opening quote),
// advancing pos past the closing quote; without a closing quote the rest
// of the text is taken.
std::string AnsiExtractQuotedStr(std::string_view s, std::size_t& pos, char quote);

bool StartsStr(std::string_view prefix, std::string_view s);
bool EndsStr(std::string_view suffix, std::string_view s);
bool ContainsStr(std::string_view s, std::string_view sub);
// Case-insensitive forms (Windows-1252 letters).
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);
bool ContainsText(std::string_view s, std::string_view sub);

std::string StringOfChar(char c, int count);
// 1-based index of the last character of s that is one of delimiters, or 0.
int LastDelimiter(std::string_view delimiters, std::string_view s);
// Whether the character at the 1-based index is one of delimiters.
bool IsDelimiter(std::string_view delimiters, std::string_view s, int index);

std::string IntToStr(std::int64_t value);
std::string UIntToStr(std::uint64_t value);
// Upper-case hex, at least digits wide; negative values as two's
// complement of their width (32 bits when they fit, else 64).
std::string IntToHex(std::int64_t value, int digits);

// The platform's integer parsing: leading blanks, an optional sign, then
// decimal digits or hex after "$", "0x", "0X", "x" or "X"; nothing may
// follow. Out-of-range values are rejected. The raising forms throw
// EConvertError "'<text>' is not a valid integer value".
int StrToInt(std::string_view s);
int StrToIntDef(std::string_view s, int defaultValue);
bool TryStrToInt(std::string_view s, int& value);
std::int64_t StrToInt64(std::string_view s);
std::int64_t StrToInt64Def(std::string_view s, std::int64_t defaultValue);
bool TryStrToInt64(std::string_view s, std::int64_t& value);

// "-1"/"0" by default, "True"/"False" with useBoolStrs.
std::string BoolToStr(bool value, bool useBoolStrs = false);
// Accepts "True"/"False" (any case) and integers (non-zero is true);
// raises EConvertError "'<text>' is not a valid boolean value".
bool StrToBool(std::string_view s);
bool StrToBoolDef(std::string_view s, bool defaultValue);
bool TryStrToBool(std::string_view s, bool& value);

// Milliseconds of a monotonic clock, and a pause of the calling thread.
std::uint64_t GetTickCount64();
void Sleep(unsigned milliseconds);
// Text of an operating-system error number (errno).
std::string SysErrorMessage(int errorCode);
