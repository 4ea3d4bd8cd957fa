// Locale-aware comparison and case mapping of the engine's 8-bit texts.
//
// Texts are Windows-1252 bytes. A locale id is a Windows locale id (language
// id in the low 16 bits, sort id in bits 16..19); 0 selects plain byte rules
// and the run-time library's plain 8-bit casing. Any other id goes to the
// run-time library's ICU collation (platform/rtl/Collation.h), set up to
// reproduce the order the engine's stored indexes were built in: string
// sort (hyphen and apostrophe are ordinary symbols), non-spacing marks
// ignored, case ignored only on request. Collators are created once per
// locale and mode and shared by all threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using TVersoLocaleID = std::uint32_t;

// --- Windows-1252 ------------------------------------------------------------

// The fixed casing of locale 0: the run-time library's plain 8-bit casing
// (AnsiUpperChar), not a linguistic one; characters without a one-byte
// counterpart (such as the sharp s or the micro sign) stay as they are.
char LocaleZeroUpperChar(char c);
char LocaleZeroLowerChar(char c);
// The Unicode code point of a Windows-1252 byte (an undefined byte maps to
// the C1 control of the same number, so that no byte is lost). Defined with
// the code page's other tables in platform/rtl/Win1252.
char16_t Win1252ToUnicode(char c);

// --- Locale ids ----------------------------------------------------------------

// The ICU locale name for a Windows locale id ("de-DE", "es-ES-u-co-trad",
// ...). Ids outside the built-in table are asked of ICU's own mapping; an
// id nobody knows gives an empty text (ICU's root collation is then used).
std::string LocaleIdToIcuName(TVersoLocaleID localeId);

// The locale of "the user" for the comparisons made under the user's
// default locale (CompareTextAnsi, LikeMatch). The program is German;
// the default is 1031 (de-DE).
TVersoLocaleID UserDefaultLocaleID();
void SetUserDefaultLocaleID(TVersoLocaleID localeId);

// --- Comparison -----------------------------------------------------------------

// Whether a text comparison ignores case. A type of its own because the
// callers' argument orders differ (length before or after the flag): a
// swapped call does not compile.
enum class TVersoCase : bool { Sensitive = false, Insensitive = true };

// -1 for a negative value, 0 for 0, 1 for a positive value.
int SignOfCompare(long long value);

// Compares two single characters: locale 0 by unsigned byte, any other locale
// by collation (case significant, non-spacing marks ignored). -1, 0, 1.
int LocaleCompareChar(TVersoLocaleID localeId, char a, char b);
// The same, under the second name the storage engine uses.
int CompareCharLocale(TVersoLocaleID localeId, char a, char b);

// Whether a character takes no part in the locale's comparison at all
// (control characters, the soft hyphen); always false for locale 0.
bool IsCollationIgnorable(TVersoLocaleID localeId, char c);

// Whether a byte leads a two-byte character of the system code page. The
// system code page here is Windows-1252, which has no lead bytes.
bool IsLeadByte(char c);
// Compares the characters at p and q (a lead byte and its trail byte form
// one character); -1, 0, 1.
int CompareCharMBCS(TVersoLocaleID localeId, const char* p, const char* q);
// Advances p by one character (never past the terminating zero of a
// two-byte character's missing trail byte).
void NextCharMBCS(TVersoLocaleID localeId, const char*& p);

// Compares two zero-terminated texts; maxLength 0 compares them whole,
// otherwise at most maxLength characters of each take part. Locale 0
// compares bytes (after upper-casing when case is ignored) and never reads
// past either terminator. -1, 0, 1.
int LocaleCompareStr(TVersoLocaleID localeId, const char* a, const char* b,
                     std::uint32_t maxLength, TVersoCase caseMode);
int LocaleCompareStr(TVersoLocaleID localeId, const std::string& a,
                     const std::string& b, std::uint32_t maxLength,
                     TVersoCase caseMode);

// Changes the case of a zero-terminated text in place, keeping its length:
// locale 0 by the fixed Windows-1252 table, other locales by the locale's
// linguistic casing where the result is again one Windows-1252 character.
void LocaleUpperCase(TVersoLocaleID localeId, char* text);
void LocaleLowerCase(TVersoLocaleID localeId, char* text);
// The same on a string (up to its first zero byte).
void LocaleUpperCase(TVersoLocaleID localeId, std::string& text);
void LocaleLowerCase(TVersoLocaleID localeId, std::string& text);

// Case-insensitive comparison of two texts under the user's default locale
// (accents significant). -1, 0, 1.
int CompareTextAnsi(std::string_view a, std::string_view b);

// Whether two one-character texts are equal under the user's default
// locale: the character comparison of LikeMatch.
bool SameCharUserLocale(char a, char b, bool caseSensitive);
