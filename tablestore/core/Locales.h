// The engine's locale list: every locale the platform offers, under the
// names applications use for them (the "locale constants"), plus the
// built-in locale "ANSI Standard" with ID 0, which compares bytes. Table
// files store only the ID. Each entry builds, on first use, the character
// map that cursors use for open-ended key ranges: the 256 codes in the
// locale's collating order. Also the formatting settings of a locale, which
// an upgrade of an old table runs under.
//
// The platform here is ICU: its available locales that have a Windows
// locale ID, with the English display name as the name and a three-letter
// abbreviation (the ISO 639-2 language code for a language's main country,
// otherwise two language letters and the country's first letter).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tablestore/base/BaseServices.h"
#include "tablestore/base/ObjectLists.h"

inline constexpr std::uint32_t VersoBuiltInLocaleID = 0;
inline constexpr const char* VersoBuiltInLocaleName = "ANSI Standard";
inline constexpr const char* VersoBuiltInLocaleShortName = "ANSI";
// The German phone-book order, added after German (Germany).
inline constexpr std::uint32_t VersoGermanPhoneBookLocaleID = 0x10407;
inline constexpr const char* VersoGermanPhoneBookLocaleName = "German (German Phone Book)";
inline constexpr const char* VersoGermanPhoneBookShortName = "DEP";

using TVersoCharMap = std::array<std::uint8_t, 256>;

class TVersoLocale : public TVersoBaseObject {
public:
  TVersoLocale(TVersoBaseObject* EngineManager, std::uint32_t ID, std::string Name,
               std::string ShortName);

  TVersoBaseObject* EngineManager() const { return Owner(); }
  std::uint32_t ID() const { return FID; }
  const std::string& Name() const { return FName; }
  const std::string& ShortName() const { return FShortName; }
  // Codes 0 to 31 in place, then 32 to 255 in the locale's collating order
  // (code order for locale 0). Built once; a thread that asks while another
  // builds it waits for the complete map.
  const TVersoCharMap& GetCharMap() const;
  bool CharMapBuilt() const;

private:
  std::uint32_t FID;
  std::string FName;
  std::string FShortName;
  mutable std::once_flag FCharMapOnce;
  mutable TVersoCharMap FCharMap{};
  mutable std::atomic<bool> FCharMapBuilt{false};
};

// The character map of a locale, computed afresh (no caching).
TVersoCharMap BuildLocaleCharMap(std::uint32_t LocaleID);

struct TVersoLocaleName {
  std::string Name;
  std::uint32_t ID = 0;
};

// The engine manager's locale list is a TVersoObjectList owning
// TVersoLocale entries (the engine manager holds it and its locale
// section). These operate on such a list. Lookups never fail: an unknown
// name gives ID 0, an unknown ID an empty name or the built-in character
// map. The list is filled before any session exists and read afterwards
// without a lock.

// Replaces the list's content: the platform's locales sorted by name
// (under the user's locale, case-sensitive), German phone book after German
// (Germany) before sorting, and the built-in entry at position 0.
void PopulateLocales(TVersoBaseObject* EngineManager, TVersoObjectList& List);
// True for 0 and for every ID the platform reports as installed.
bool IsValidLocale(std::uint32_t LocaleID);
// Whether an entry's name equals the text without regard to case.
bool IsValidLocaleConstant(const TVersoObjectList& List, const std::string& LocaleConstant);
// Finds a locale by its name, case not counting; the first match wins.
// 0 means no locale has that name.
std::uint32_t ConvertLocaleConstantToID(const TVersoObjectList& List,
                                        const std::string& LocaleConstant);
// Name of the first entry with the ID; empty when none has it.
std::string ConvertIDToLocaleConstant(const TVersoObjectList& List, std::uint32_t LocaleID);
// Every entry's name with its ID, in list order.
std::vector<TVersoLocaleName> GetLocaleNames(const TVersoObjectList& List);
// The map of the entry with the ID, or of the built-in locale (the identity
// map, also when the list holds no built-in entry).
const TVersoCharMap& GetLocaleCharMap(const TVersoObjectList& List, std::uint32_t LocaleID);
// The identity map of the built-in locale.
const TVersoCharMap& BuiltInCharMap();

// Formatting settings of a locale (all texts 8-bit). Day names start with
// Sunday.
struct TVersoLocaleSettings {
  std::string CurrencyString;
  std::int32_t CurrencyFormat = 0;
  std::int32_t NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  std::int32_t CurrencyDecimals = 2;
  char DateSeparator = '-';
  std::string ShortDateFormat;
  std::string LongDateFormat;
  char TimeSeparator = ':';
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat;
  std::string LongTimeFormat;
  std::array<std::string, 12> ShortMonthNames;
  std::array<std::string, 12> LongMonthNames;
  std::array<std::string, 7> ShortDayNames;
  std::array<std::string, 7> LongDayNames;
};

// Locale 0: fixed English values with ISO dates ("yyyy-mm-dd", "hh:mm").
// Any other locale: the platform's data of the locale without user
// overrides, each missing item replaced by its default.
void GetDefaultLocaleSettings(std::uint32_t LocaleID, TVersoLocaleSettings& LocaleSettings);
// Copies the process's formatting settings (FormatSettings) into the record,
// and back. Call them inside the locale section.
void GetLocaleSettings(TVersoLocaleSettings& LocaleSettings);
void SetLocaleSettings(const TVersoLocaleSettings& NewLocaleSettings);
