// One table of Windows locale ids, one cache of ICU collators (each with
// the sort keys of the 256 single characters) and one cache of case tables,
// all kept for the life of the process.
//
// The default "word sort" gives hyphens and apostrophes almost no weight,
// so that "coop" and "co-op" sort next to each other: they are left out of
// a first comparison and count only to break a tie. With cfStringSort they
// weigh as ordinary symbols. Punctuation is never made ignorable (ICU's
// "shifted" handling, the default of a few locales such as Thai), since
// stored orders give it a weight in both sort modes.
#include "platform/rtl/Collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/rtl/Win1252.h"

namespace {

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// --- Locale ids ------------------------------------------------------------------

struct TLcidName {
  std::uint16_t Lcid;
  const char* Name;
};

// The locale ids that tables and settings commonly carry; ICU's own mapping
// answers for the rest. The invariant locale (0x007F) must sort
// linguistically, where ICU's mapping would give the POSIX byte-like order.
// The traditional Spanish sort (0x040A) keeps "ch" and "ll" as letters of
// their own.
constexpr TLcidName LcidNames[] = {
    {0x007F, "root"},  {0x0401, "ar_SA"}, {0x0402, "bg_BG"}, {0x0403, "ca_ES"},
    {0x0404, "zh_TW"}, {0x0405, "cs_CZ"}, {0x0406, "da_DK"}, {0x0407, "de_DE"},
    {0x0408, "el_GR"}, {0x0409, "en_US"}, {0x040A, "es_ES@collation=traditional"},
    {0x040B, "fi_FI"}, {0x040C, "fr_FR"}, {0x040D, "he_IL"}, {0x040E, "hu_HU"},
    {0x040F, "is_IS"}, {0x0410, "it_IT"}, {0x0411, "ja_JP"}, {0x0412, "ko_KR"},
    {0x0413, "nl_NL"}, {0x0414, "nb_NO"}, {0x0415, "pl_PL"}, {0x0416, "pt_BR"},
    {0x0418, "ro_RO"}, {0x0419, "ru_RU"}, {0x041A, "hr_HR"}, {0x041B, "sk_SK"},
    {0x041C, "sq_AL"}, {0x041D, "sv_SE"}, {0x041E, "th_TH"}, {0x041F, "tr_TR"},
    {0x0421, "id_ID"}, {0x0422, "uk_UA"}, {0x0423, "be_BY"}, {0x0424, "sl_SI"},
    {0x0425, "et_EE"}, {0x0426, "lv_LV"}, {0x0427, "lt_LT"}, {0x042A, "vi_VN"},
    {0x042D, "eu_ES"}, {0x042F, "mk_MK"}, {0x0436, "af_ZA"}, {0x0438, "fo_FO"},
    {0x0439, "hi_IN"}, {0x043E, "ms_MY"}, {0x043F, "kk_KZ"}, {0x0456, "gl_ES"},
    {0x0804, "zh_CN"}, {0x0807, "de_CH"}, {0x0809, "en_GB"}, {0x080A, "es_MX"},
    {0x080C, "fr_BE"}, {0x0810, "it_CH"}, {0x0813, "nl_BE"}, {0x0814, "nn_NO"},
    {0x0816, "pt_PT"}, {0x081D, "sv_FI"}, {0x0C07, "de_AT"}, {0x0C09, "en_AU"},
    {0x0C0A, "es_ES"}, {0x0C0C, "fr_CA"}, {0x1007, "de_LU"}, {0x1009, "en_CA"},
    {0x100C, "fr_CH"}, {0x1407, "de_LI"}, {0x1409, "en_NZ"}, {0x140C, "fr_LU"},
    {0x1809, "en_IE"}, {0x1C09, "en_ZA"},
};

constexpr unsigned LangGerman = 0x07;
constexpr unsigned SortGermanPhoneBook = 1;

std::string IcuLocaleOfLanguage(std::uint16_t languageId) {
  for (const auto& entry : LcidNames)
    if (entry.Lcid == languageId) return entry.Name;
  char name[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = uloc_getLocaleForLCID(languageId, name, sizeof name, &status);
  if (U_FAILURE(status) || n <= 0 || n >= static_cast<int32_t>(sizeof name)) return {};
  return std::string(name, static_cast<std::size_t>(n));
}

// The ICU locale of an id; the root locale for an unknown one.
icu::Locale IcuLocale(std::uint32_t lcid) {
  const std::string name = IcuLocaleFromLcid(lcid);
  if (name.empty()) return icu::Locale::getRoot();
  icu::Locale locale(name.c_str());
  return locale.isBogus() ? icu::Locale::getRoot() : locale;
}

// --- Collators -------------------------------------------------------------------

struct TCollEntry {
  std::unique_ptr<icu::Collator> Collator;  // none only without any ICU collation data
  std::array<std::string, 256> CharKeys;    // sort key of each one-character text
  std::string EmptyKey;                     // sort key of the empty text
};

// The flags that choose a collator; cfStringSort only chooses what is compared.
unsigned ModeOf(unsigned flags) { return flags & (cfIgnoreCase | cfIgnoreNonSpace); }

void Configure(icu::Collator& collator, unsigned mode) {
  UErrorCode status = U_ZERO_ERROR;
  collator.setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
  if (mode & cfIgnoreNonSpace) {
    collator.setAttribute(UCOL_STRENGTH, UCOL_PRIMARY, status);
    // Case still counts unless it is ignored too.
    collator.setAttribute(UCOL_CASE_LEVEL, (mode & cfIgnoreCase) ? UCOL_OFF : UCOL_ON, status);
  } else {
    collator.setAttribute(UCOL_STRENGTH, (mode & cfIgnoreCase) ? UCOL_SECONDARY : UCOL_TERTIARY,
                          status);
  }
}

std::unique_ptr<icu::Collator> CreateCollator(std::uint32_t lcid) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(IcuLocale(lcid), status));
  if (U_FAILURE(status) || !collator) {
    status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
  }
  if (U_FAILURE(status)) collator.reset();
  return collator;
}

bool SortKey(const icu::Collator& collator, const char16_t* text, int32_t length,
             std::string& key) {
  uint8_t buffer[64];
  const int32_t n = collator.getSortKey(reinterpret_cast<const UChar*>(text), length, buffer,
                                        sizeof buffer);
  if (n <= 0 || n > static_cast<int32_t>(sizeof buffer)) return false;
  key.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  return true;
}

std::unique_ptr<TCollEntry> CreateEntry(std::uint32_t lcid, unsigned mode) {
  auto entry = std::make_unique<TCollEntry>();
  entry->Collator = CreateCollator(lcid);
  if (entry->Collator) {
    Configure(*entry->Collator, mode);
    SortKey(*entry->Collator, u"", 0, entry->EmptyKey);
  }
  for (int b = 0; b < 256; ++b) {
    const char16_t u = Win1252ToUnicode(static_cast<char>(b));
    // Without a key the byte itself stands in, keeping a total order.
    if (!entry->Collator || !SortKey(*entry->Collator, &u, 1, entry->CharKeys[b]))
      entry->CharKeys[b].assign(1, static_cast<char>(b));
  }
  return entry;
}

std::mutex CacheLock;

// The caches are never destroyed, so that comparisons in destructors of
// other static objects still find their collators at exit.
const TCollEntry& CollEntry(std::uint32_t lcid, unsigned flags) {
  static auto& entries = *new std::map<std::uint64_t, std::unique_ptr<TCollEntry>>;
  const std::uint64_t key = (std::uint64_t{lcid} << 8) | ModeOf(flags);
  thread_local std::uint64_t lastKey = ~std::uint64_t{0};
  thread_local const TCollEntry* lastEntry = nullptr;
  if (lastEntry && lastKey == key) return *lastEntry;
  std::lock_guard<std::mutex> guard(CacheLock);
  auto& slot = entries[key];
  if (!slot) slot = CreateEntry(lcid, ModeOf(flags));
  lastKey = key;
  lastEntry = slot.get();
  return *slot;
}

// A text in UTF-16 for ICU, optionally without hyphens and apostrophes;
// short texts stay on the stack.
class TUtf16Text {
 public:
  TUtf16Text(std::string_view text, bool dropWordMarks) {
    char16_t* out = FInline;
    if (text.size() > InlineSize) {
      FHeap.resize(text.size());
      out = FHeap.data();
    }
    for (char c : text)
      if (!dropWordMarks || (c != '-' && c != '\'')) out[FSize++] = Win1252CodePoints[Byte(c)];
    FData = out;
  }
  const UChar* Data() const { return reinterpret_cast<const UChar*>(FData); }
  int32_t Size() const { return static_cast<int32_t>(FSize); }

 private:
  static constexpr std::size_t InlineSize = 128;
  char16_t FInline[InlineSize];
  std::u16string FHeap;
  const char16_t* FData = nullptr;
  std::size_t FSize = 0;
};

int Sign(int value) { return (value > 0) - (value < 0); }

int CompareTexts(const TCollEntry& entry, std::string_view a, std::string_view b,
                 bool dropWordMarks) {
  if (!entry.Collator) return Sign(a.compare(b));  // no collation data: bytes decide
  const TUtf16Text ua(a, dropWordMarks), ub(b, dropWordMarks);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      entry.Collator->compare(ua.Data(), ua.Size(), ub.Data(), ub.Size(), status);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

// --- Case tables -----------------------------------------------------------------

unsigned char OneByteOr(const icu::UnicodeString& mapped, int byte) {
  if (mapped.countChar32() != 1) return static_cast<unsigned char>(byte);
  const int r = UnicodeToWin1252(static_cast<char32_t>(mapped.char32At(0)));
  return static_cast<unsigned char>(r < 0 ? byte : r);
}

std::unique_ptr<TLocaleCaseTables> CreateCaseTables(std::uint32_t lcid) {
  const icu::Locale locale = IcuLocale(lcid);
  auto tables = std::make_unique<TLocaleCaseTables>();
  for (int b = 0; b < 256; ++b) {
    const UChar32 u = Win1252ToUnicode(static_cast<char>(b));
    icu::UnicodeString upper(u), lower(u);
    upper.toUpper(locale);
    lower.toLower(locale);
    tables->Upper[b] = OneByteOr(upper, b);
    tables->Lower[b] = OneByteOr(lower, b);
  }
  return tables;
}

}  // namespace

std::string IcuLocaleFromLcid(std::uint32_t lcid) {
  const auto languageId = static_cast<std::uint16_t>(lcid & 0xFFFF);
  const unsigned sortId = (lcid >> 16) & 0xF;
  std::string name = IcuLocaleOfLanguage(languageId);
  // The German phone-book order sorts umlauts as ae, oe, ue.
  if (!name.empty() && sortId == SortGermanPhoneBook && (languageId & 0x3FF) == LangGerman)
    name += "@collation=phonebook";
  return name;
}

std::string LanguageTagFromLcid(std::uint32_t lcid) {
  const std::string name = IcuLocaleFromLcid(lcid);
  if (name.empty()) return {};
  char tag[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = uloc_toLanguageTag(name.c_str(), tag, sizeof tag, false, &status);
  if (U_FAILURE(status) || n <= 0 || n >= static_cast<int32_t>(sizeof tag)) return {};
  return std::string(tag, static_cast<std::size_t>(n));
}

bool IsLcidSupported(std::uint32_t lcid) { return !IcuLocaleFromLcid(lcid).empty(); }

int CollateCompare(std::uint32_t lcid, std::string_view a, std::string_view b, unsigned flags) {
  if (a == b) return 0;
  const TCollEntry& entry = CollEntry(lcid, flags);
  if (!(flags & cfStringSort)) {
    const int wordOrder = CompareTexts(entry, a, b, true);
    if (wordOrder != 0) return wordOrder;
  }
  return CompareTexts(entry, a, b, false);
}

int CollateCompareChar(std::uint32_t lcid, char a, char b, unsigned flags) {
  if (a == b) return 0;
  const TCollEntry& entry = CollEntry(lcid, flags);
  return Sign(entry.CharKeys[Byte(a)].compare(entry.CharKeys[Byte(b)]));
}

bool CollateIgnoresChar(std::uint32_t lcid, char c, unsigned flags) {
  const TCollEntry& entry = CollEntry(lcid, flags);
  return entry.Collator && entry.CharKeys[Byte(c)] == entry.EmptyKey;
}

const TLocaleCaseTables& LocaleCaseTables(std::uint32_t lcid) {
  static auto& tables = *new std::map<std::uint32_t, std::unique_ptr<TLocaleCaseTables>>;
  thread_local std::uint32_t lastId = 0;
  thread_local const TLocaleCaseTables* last = nullptr;
  if (last && lastId == lcid) return *last;
  std::lock_guard<std::mutex> guard(CacheLock);
  auto& slot = tables[lcid];
  if (!slot) slot = CreateCaseTables(lcid);
  lastId = lcid;
  last = slot.get();
  return *slot;
}
