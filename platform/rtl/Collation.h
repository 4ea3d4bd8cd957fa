// Locale-aware comparison and case mapping of Windows-1252 texts through
// ICU. Windows locale ids (LCID: language id in the low 16 bits, sort id in
// bits 16..19) map to ICU locales through one table, so the program's own
// comparisons and the table engine's locale numbers share one road.
//
// A collator is built once per locale and mode (which of case and accents
// count) and shared by all threads, together with the sort keys of the 256
// single characters; case tables are built once per locale.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// How a comparison treats case, accents and punctuation; flags combine.
enum TCollateFlag : unsigned {
  cfIgnoreCase = 1,       // letters that differ only in case compare equal
  cfIgnoreNonSpace = 2,   // accents (non-spacing marks) are ignored
  cfStringSort = 4,       // punctuation sorts as symbols, not ignored
};

constexpr std::uint32_t LCID_GERMAN = 0x0407;
constexpr std::uint32_t LCID_ENGLISH_US = 0x0409;

// ICU locale id ("de_DE", "de_DE@collation=phonebook") for a Windows locale
// id. Ids outside the built-in table are asked of ICU's own mapping; an id
// nobody knows gives "".
std::string IcuLocaleFromLcid(std::uint32_t lcid);
// The same locale as a BCP 47 language tag ("de-DE", "de-DE-u-co-phonebk");
// "" for an unknown id.
std::string LanguageTagFromLcid(std::uint32_t lcid);
// Whether the locale id maps to an ICU locale.
bool IsLcidSupported(std::uint32_t lcid);

// Compares two Windows-1252 texts: -1, 0 or 1. Unknown locale ids fall
// back to the root collation.
int CollateCompare(std::uint32_t lcid, std::string_view a, std::string_view b,
                   unsigned flags);
// Compares two single characters as CollateCompare compares the two
// one-character texts with cfStringSort (a lone hyphen has no word to sort
// with), through the cached sort keys: -1, 0 or 1.
int CollateCompareChar(std::uint32_t lcid, char a, char b, unsigned flags);
// Whether the collation gives the character no weight at all (control
// characters, the soft hyphen).
bool CollateIgnoresChar(std::uint32_t lcid, char c, unsigned flags);

// The locale's linguistic casing, byte to byte. A character whose other
// case is not one Windows-1252 character (the sharp s in upper case, the
// Turkish dotted capital I) maps to itself, so the length never changes.
struct TLocaleCaseTables {
  std::array<unsigned char, 256> Upper;
  std::array<unsigned char, 256> Lower;
};
const TLocaleCaseTables& LocaleCaseTables(std::uint32_t lcid);
