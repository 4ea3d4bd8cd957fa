// Locale-aware comparison through ICU collators, one cached per locale and
// thread. Windows locale ids (LCID) map to ICU locale names here, so the
// engine's locale numbers and the program's own comparison share one road.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Flags as the platform's string comparison knows them.
enum TCollateFlag : unsigned {
  cfIgnoreCase = 1,       // letters that differ only in case compare equal
  cfIgnoreNonSpace = 2,   // accents (non-spacing marks) are ignored
  cfStringSort = 4,       // punctuation sorts as symbols, not ignored
};

constexpr std::uint32_t LCID_GERMAN = 0x0407;
constexpr std::uint32_t LCID_ENGLISH_US = 0x0409;

// ICU locale name ("de_DE") for a Windows locale id; "" when unknown.
std::string IcuLocaleFromLcid(std::uint32_t lcid);
// Whether ICU knows a collation for the locale id.
bool IsLcidSupported(std::uint32_t lcid);

// Compares two Windows-1252 texts: <0, 0 or >0. Unknown locale ids fall
// back to the root collation.
int CollateCompare(std::uint32_t lcid, std::string_view a, std::string_view b,
                   unsigned flags);
