// Locale comparison and case mapping of the engine. Locale 0 is handled
// here, by bytes and the run-time library's plain 8-bit casing; every other locale
// goes to the run-time library's ICU collation, which maps the Windows
// locale id, keeps one collator per (locale, mode) with the sort keys of
// the 256 single characters, and one case table per locale.
#include "tablestore/base/LocaleCompare.h"

#include <atomic>
#include <cstring>

#include "platform/rtl/Collation.h"
#include "platform/rtl/Win1252.h"

namespace {

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// The engine's files were sorted with the string sort: hyphen and
// apostrophe weigh as ordinary symbols.
constexpr unsigned kEngineSort = cfStringSort;
// Comparisons under a table's locale: non-spacing marks ignored, case
// significant unless ignored on request.
constexpr unsigned kTableSort = kEngineSort | cfIgnoreNonSpace;

std::size_t BoundedLength(const char* s, std::uint32_t maxLength) {
  return maxLength == 0 ? std::strlen(s) : strnlen(s, maxLength);
}

// Byte comparison of locale 0, upper-cased when case is ignored. Stops at
// the first difference, after maxLength bytes (0 = no limit), or at the
// common terminator: bytes after a terminator never take part.
template <bool IgnoreCase>
int CompareBytesZ(const char* a, const char* b, std::uint32_t maxLength) {
  for (std::uint32_t i = 0; maxLength == 0 || i < maxLength; ++i) {
    const unsigned char x = Byte(IgnoreCase ? AnsiUpperChar(a[i]) : a[i]);
    const unsigned char y = Byte(IgnoreCase ? AnsiUpperChar(b[i]) : b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) break;
  }
  return 0;
}

template <class TMap>
void MapInPlace(char* text, TMap map) {
  for (; *text; ++text) *text = map(*text);
}

std::atomic<TVersoLocaleID> gUserLocale{1031};

}  // namespace

char LocaleZeroUpperChar(char c) { return AnsiUpperChar(c); }
char LocaleZeroLowerChar(char c) { return AnsiLowerChar(c); }

std::string LocaleIdToIcuName(TVersoLocaleID localeId) { return LanguageTagFromLcid(localeId); }

TVersoLocaleID UserDefaultLocaleID() { return gUserLocale.load(); }
void SetUserDefaultLocaleID(TVersoLocaleID localeId) { gUserLocale.store(localeId); }

int SignOfCompare(long long value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

int LocaleCompareChar(TVersoLocaleID localeId, char a, char b) {
  if (localeId == 0) return Byte(a) == Byte(b) ? 0 : (Byte(a) < Byte(b) ? -1 : 1);
  return CollateCompareChar(localeId, a, b, kTableSort);
}

int CompareCharLocale(TVersoLocaleID localeId, char a, char b) {
  return LocaleCompareChar(localeId, a, b);
}

bool IsCollationIgnorable(TVersoLocaleID localeId, char c) {
  return localeId != 0 && CollateIgnoresChar(localeId, c, kTableSort);
}

bool IsLeadByte(char) { return false; }

int CompareCharMBCS(TVersoLocaleID localeId, const char* p, const char* q) {
  const int r = LocaleCompareChar(localeId, *p, *q);
  if (localeId == 0 || r != 0 || !IsLeadByte(*p)) return r;
  if (p[1] == 0 && q[1] == 0) return 0;
  if (p[1] == 0) return -1;
  if (q[1] == 0) return 1;
  return LocaleCompareChar(localeId, p[1], q[1]);
}

void NextCharMBCS(TVersoLocaleID localeId, const char*& p) {
  if (localeId == 0) {
    ++p;
    return;
  }
  if (IsLeadByte(*p)) ++p;
  if (*p != 0) ++p;
}

int LocaleCompareStr(TVersoLocaleID localeId, const char* a, const char* b,
                     std::uint32_t maxLength, TVersoCase caseMode) {
  const bool ignoreCase = caseMode == TVersoCase::Insensitive;
  if (localeId == 0)
    return ignoreCase ? CompareBytesZ<true>(a, b, maxLength) : CompareBytesZ<false>(a, b, maxLength);
  return CollateCompare(localeId, std::string_view(a, BoundedLength(a, maxLength)),
                        std::string_view(b, BoundedLength(b, maxLength)),
                        kTableSort | (ignoreCase ? cfIgnoreCase : 0u));
}

int LocaleCompareStr(TVersoLocaleID localeId, const std::string& a,
                     const std::string& b, std::uint32_t maxLength,
                     TVersoCase caseMode) {
  return LocaleCompareStr(localeId, a.c_str(), b.c_str(), maxLength, caseMode);
}

void LocaleUpperCase(TVersoLocaleID localeId, char* text) {
  if (localeId == 0) return MapInPlace(text, AnsiUpperChar);
  const auto& table = LocaleCaseTables(localeId).Upper;
  MapInPlace(text, [&table](char c) { return static_cast<char>(table[Byte(c)]); });
}

void LocaleLowerCase(TVersoLocaleID localeId, char* text) {
  if (localeId == 0) return MapInPlace(text, AnsiLowerChar);
  const auto& table = LocaleCaseTables(localeId).Lower;
  MapInPlace(text, [&table](char c) { return static_cast<char>(table[Byte(c)]); });
}

void LocaleUpperCase(TVersoLocaleID localeId, std::string& text) {
  LocaleUpperCase(localeId, text.data());
}

void LocaleLowerCase(TVersoLocaleID localeId, std::string& text) {
  LocaleLowerCase(localeId, text.data());
}

int CompareTextAnsi(std::string_view a, std::string_view b) {
  return CollateCompare(UserDefaultLocaleID(), a, b, kEngineSort | cfIgnoreCase);
}

bool SameCharUserLocale(char a, char b, bool caseSensitive) {
  if (a == b) return true;
  const unsigned flags = kEngineSort | (caseSensitive ? 0u : cfIgnoreCase);
  return CollateCompareChar(UserDefaultLocaleID(), a, b, flags) == 0;
}
