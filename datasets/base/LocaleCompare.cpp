// Locale comparison and case mapping over ICU. A Windows locale id becomes
// an ICU locale through a table of the common ids (ICU's own mapping for the
// rest); each (locale, mode) pair gets one collator, created on first use
// and kept for the life of the process, together with the sort keys of the
// 256 single characters so that character comparisons need no collator call.
#include "datasets/base/LocaleCompare.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

// --- Windows-1252 ---------------------------------------------------------------

constexpr std::array<char16_t, 32> kC1Block = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Needed before any table access: where char is signed, byte 0xE4 would otherwise become index
// -28.
unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// The inverse of Win1252ToUnicode; -1 means that the code page lacks the character. U+20AC gives
// 0x80. Each of the 256 bytes survives the round trip, since the unassigned ones, such as 0x81,
// stand in the block as themselves, while U+0080 gives -1.
int UnicodeToWin1252(char32_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<int>(u);
  for (int i = 0; i < 32; ++i)
    if (kC1Block[i] == u) return 0x80 + i;
  return -1;
}

using TCaseTable = std::array<unsigned char, 256>;

// Plain 8-bit casing: ASCII letters, the Latin-1 letters (not the
// multiplication and division signs) and the four pairs of the C1 block.
constexpr TCaseTable MakeFixedTable(bool upper) {
  TCaseTable t{};
  // Starts from identity, so a byte without a case partner maps to itself.
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int c = 'a'; c <= 'z'; ++c) {
    const int lo = c, up = c - 32;
    if (upper) t[lo] = static_cast<unsigned char>(up);
    else t[up] = static_cast<unsigned char>(lo);
  }
  // Ends at 0xFE because the partner of 0xFF is 0x9F, not 0xDF. Sharp s (0xDF) thus stays as it is
  // in both tables.
  for (int lo = 0xE0; lo <= 0xFE; ++lo) {
    if (lo == 0xF7) continue;
    if (upper) t[lo] = static_cast<unsigned char>(lo - 0x20);
    else t[lo - 0x20] = static_cast<unsigned char>(lo);
  }
  // Lower case first, upper case second.
  const int pairs[4][2] = {{0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}};
  for (const auto& p : pairs) {
    if (upper) t[p[0]] = static_cast<unsigned char>(p[1]);
    else t[p[1]] = static_cast<unsigned char>(p[0]);
  }
  return t;
}

// Both tables are built at compile time, so they can be used during static initialisation too.
constexpr TCaseTable kFixedUpper = MakeFixedTable(true);
constexpr TCaseTable kFixedLower = MakeFixedTable(false);

// --- Locale ids -------------------------------------------------------------------

struct TLcidName {
  std::uint16_t Id;
  const char* Name;
};

// The locales a Windows installation commonly sorts with. The traditional
// Spanish sort (1034) keeps "ch" and "ll" as letters of their own.
constexpr TLcidName kLcidNames[] = {
    {1025, "ar-SA"}, {1026, "bg-BG"}, {1027, "ca-ES"}, {1028, "zh-TW"},
    {1029, "cs-CZ"}, {1030, "da-DK"}, {1031, "de-DE"}, {1032, "el-GR"},
    {1033, "en-US"}, {1034, "es-ES-u-co-trad"}, {1035, "fi-FI"},
    {1036, "fr-FR"}, {1037, "he-IL"}, {1038, "hu-HU"}, {1039, "is-IS"},
    {1040, "it-IT"}, {1041, "ja-JP"}, {1042, "ko-KR"}, {1043, "nl-NL"},
    {1044, "nb-NO"}, {1045, "pl-PL"}, {1046, "pt-BR"}, {1048, "ro-RO"},
    {1049, "ru-RU"}, {1050, "hr-HR"}, {1051, "sk-SK"}, {1052, "sq-AL"},
    {1053, "sv-SE"}, {1054, "th-TH"}, {1055, "tr-TR"}, {1057, "id-ID"},
    {1058, "uk-UA"}, {1059, "be-BY"}, {1060, "sl-SI"}, {1061, "et-EE"},
    {1062, "lv-LV"}, {1063, "lt-LT"}, {1066, "vi-VN"}, {1069, "eu-ES"},
    {1071, "mk-MK"}, {1078, "af-ZA"}, {1080, "fo-FO"}, {1081, "hi-IN"},
    {1086, "ms-MY"}, {1087, "kk-KZ"}, {1110, "gl-ES"}, {2052, "zh-CN"},
    {2055, "de-CH"}, {2057, "en-GB"}, {2058, "es-MX"}, {2060, "fr-BE"},
    {2064, "it-CH"}, {2067, "nl-BE"}, {2068, "nn-NO"}, {2070, "pt-PT"},
    {2077, "sv-FI"}, {3079, "de-AT"}, {3081, "en-AU"}, {3082, "es-ES"},
    {3084, "fr-CA"}, {4103, "de-LU"}, {4105, "en-CA"}, {4108, "fr-CH"},
    {5127, "de-LI"}, {5129, "en-NZ"}, {5132, "fr-LU"}, {6153, "en-IE"},
    {7177, "en-ZA"},
};

// The low ten bits of a language id, shared by its regions: 1031 (0x0407) and 2055 (0x0807) both
// give 7.
constexpr unsigned kLangGerman = 0x07;

// Gives a language tag, or an empty text if ICU does not know the id; callers then use the root
// locale. The table is searched first, so its entries win over ICU's own mapping.
std::string IcuNameOfLanguage(std::uint16_t languageId) {
  for (const auto& e : kLcidNames)
    if (e.Id == languageId) return e.Name;
  char name[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = uloc_getLocaleForLCID(languageId, name, sizeof name, &status);
  if (U_FAILURE(status) || n <= 0) return {};
  char tag[ULOC_FULLNAME_CAPACITY] = {};
  status = U_ZERO_ERROR;
  // ICU returns names with underscores, while the callers feed the result to forLanguageTag, hence
  // the conversion. With strict off, parts that do not fit a tag are left out instead of failing
  // the call.
  uloc_toLanguageTag(name, tag, sizeof tag, false, &status);
  return U_FAILURE(status) ? std::string() : std::string(tag);
}

// --- Collators --------------------------------------------------------------------

enum class TCollMode : unsigned {
  IgnoreMarks,        // case significant, non-spacing marks ignored
  IgnoreMarksAndCase, // both ignored
  IgnoreCase,         // accents significant, case ignored
  Full,               // every difference counts
};

// Filled once by CreateEntry and only read afterwards, which is why CollEntry can hand out
// references that are used without the lock. A null Collator means that ICU could not create one.
struct TCollEntry {
  std::unique_ptr<icu::Collator> Collator;
  std::array<std::string, 256> CharKeys;  // sort key of each one-char text
  std::string EmptyKey;                    // sort key of the empty text
};

void Configure(icu::Collator& c, TCollMode mode) {
  UErrorCode status = U_ZERO_ERROR;
  // Spaces and punctuation count like other characters, so "co-op" and "coop" differ in each mode.
  c.setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
  switch (mode) {
    case TCollMode::IgnoreMarks:
      c.setAttribute(UCOL_STRENGTH, UCOL_PRIMARY, status);
      // Primary strength alone drops accents and case; the case level brings case back. In German
      // order "a" then equals "ä" but not "A".
      c.setAttribute(UCOL_CASE_LEVEL, UCOL_ON, status);
      break;
    case TCollMode::IgnoreMarksAndCase:
      c.setAttribute(UCOL_STRENGTH, UCOL_PRIMARY, status);
      break;
    case TCollMode::IgnoreCase:
      // In German order "a" and "ä" now differ, while "a" and "A" stay equal.
      c.setAttribute(UCOL_STRENGTH, UCOL_SECONDARY, status);
      break;
    case TCollMode::Full:
      c.setAttribute(UCOL_STRENGTH, UCOL_TERTIARY, status);
      break;
  }
}

std::unique_ptr<icu::Collator> CreateCollator(TVersoLocaleID localeId) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string name = LocaleIdToIcuName(localeId);
  icu::Locale locale = name.empty() ? icu::Locale::getRoot()
                                    : icu::Locale::forLanguageTag(name, status);
  if (U_FAILURE(status)) {
    // ICU calls do nothing when handed a failed status, so without this reset createInstance would
    // fail for the root locale as well.
    status = U_ZERO_ERROR;
    locale = icu::Locale::getRoot();
  }
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status)) c.reset();
  return c;
}

std::unique_ptr<TCollEntry> CreateEntry(TVersoLocaleID localeId, TCollMode mode) {
  auto entry = std::make_unique<TCollEntry>();
  entry->Collator = CreateCollator(localeId);
  // The entry is returned even without a collator, so the failure is cached too and
  // CollatorCompare falls back to bytes.
  if (!entry->Collator) return entry;
  Configure(*entry->Collator, mode);
  uint8_t empty[16];
  // Gives ICU a valid pointer; the length of 0 makes the text empty.
  const UChar none = 0;
  const int32_t ne = entry->Collator->getSortKey(&none, 0, empty, sizeof empty);
  // getSortKey returns the length it needs, even when the buffer is too small, so a longer result
  // must not be copied.
  if (ne > 0 && ne <= static_cast<int32_t>(sizeof empty))
    entry->EmptyKey.assign(reinterpret_cast<const char*>(empty), ne);
  for (int b = 0; b < 256; ++b) {
    const char16_t u = Win1252ToUnicode(static_cast<char>(b));
    uint8_t key[64];
    const int32_t n = entry->Collator->getSortKey(reinterpret_cast<const UChar*>(&u),
                                                  1, key, sizeof key);
    if (n > 0 && n <= static_cast<int32_t>(sizeof key))
      entry->CharKeys[b].assign(reinterpret_cast<const char*>(key), n);
    else  // no key: fall back to the byte itself, keeping a total order
      entry->CharKeys[b].assign(1, static_cast<char>(b));
  }
  return entry;
}

// Guards both caches, collators and case tables. It is not recursive, so code that creates an
// entry must not call CollEntry or CaseTables.
std::mutex gCacheLock;
// The entries sit behind pointers and are never erased, so their addresses hold while the map
// grows. The per-thread shortcut in CollEntry relies on that.
std::map<std::uint64_t, std::unique_ptr<TCollEntry>> gCollators;

const TCollEntry& CollEntry(TVersoLocaleID localeId, TCollMode mode) {
  // The mode (0 to 3) takes the low eight bits: locale 1031 with Full gives 1031 * 256 + 3 =
  // 263939.
  const std::uint64_t key = (std::uint64_t{localeId} << 8) | static_cast<unsigned>(mode);
  thread_local std::uint64_t lastKey = ~std::uint64_t{0};
  thread_local const TCollEntry* lastEntry = nullptr;
  // Repeated calls with the same locale and mode skip the lock; a thread that alternates between
  // two modes takes it each time.
  if (lastEntry && lastKey == key) return *lastEntry;
  std::lock_guard<std::mutex> guard(gCacheLock);
  auto& slot = gCollators[key];
  // Created under the lock, so a second thread asking for the same key waits and then finds it
  // ready.
  if (!slot) slot = CreateEntry(localeId, mode);
  lastKey = key;
  lastEntry = slot.get();
  return *slot;
}

struct TCaseTables {
  TCaseTable Upper{};
  TCaseTable Lower{};
};

TCaseTables CreateCaseTables(TVersoLocaleID localeId) {
  TCaseTables t;
  UErrorCode status = U_ZERO_ERROR;
  const std::string name = LocaleIdToIcuName(localeId);
  icu::Locale locale = name.empty() ? icu::Locale::getRoot()
                                    : icu::Locale::forLanguageTag(name, status);
  if (U_FAILURE(status)) locale = icu::Locale::getRoot();
  for (int b = 0; b < 256; ++b) {
    const UChar32 u = Win1252ToUnicode(static_cast<char>(b));
    icu::UnicodeString up(u), lo(u);
    up.toUpper(locale);
    lo.toLower(locale);
    // A mapping counts only if it is one character that Windows-1252 has; otherwise the byte
    // stays. Upper-casing sharp s yields "SS", so it stays 0xDF, and the Turkish capital of "i"
    // has a dot the code page lacks, so "i" stays "i".
    const auto oneByte = [b](const icu::UnicodeString& s) {
      if (s.countChar32() != 1) return static_cast<unsigned char>(b);
      const int r = UnicodeToWin1252(static_cast<char32_t>(s.char32At(0)));
      return static_cast<unsigned char>(r < 0 ? b : r);
    };
    t.Upper[b] = oneByte(up);
    t.Lower[b] = oneByte(lo);
  }
  return t;
}

std::map<TVersoLocaleID, std::unique_ptr<TCaseTables>> gCaseTables;

// Works like CollEntry, with the last table remembered per thread. Locale 0 does not come here, as
// both callers use the fixed tables for it.
const TCaseTables& CaseTables(TVersoLocaleID localeId) {
  thread_local TVersoLocaleID lastId = 0;
  thread_local const TCaseTables* last = nullptr;
  if (last && lastId == localeId) return *last;
  std::lock_guard<std::mutex> guard(gCacheLock);
  auto& slot = gCaseTables[localeId];
  if (!slot) slot = std::make_unique<TCaseTables>(CreateCaseTables(localeId));
  lastId = localeId;
  last = slot.get();
  return *slot;
}

// A text in UTF-16 for ICU; short texts stay on the stack.
class TUtf16Text {
 public:
  // Each byte becomes one UTF-16 unit, so the length stays the same. FData may point into the
  // object's own buffer, so an object must be used where it was built and not copied.
  TUtf16Text(const char* s, std::size_t n) : FSize(n) {
    char16_t* out = FInline;
    if (n > kInline) {
      FHeap.resize(n);
      out = FHeap.data();
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = Win1252ToUnicode(s[i]);
    FData = out;
  }
  const UChar* Data() const { return reinterpret_cast<const UChar*>(FData); }
  int32_t Size() const { return static_cast<int32_t>(FSize); }

 private:
  static constexpr std::size_t kInline = 128;
  char16_t FInline[kInline];
  std::u16string FHeap;
  const char16_t* FData = nullptr;
  std::size_t FSize;
};

int CollatorCompare(const TCollEntry& entry, const char* a, std::size_t na,
                    const char* b, std::size_t nb) {
  if (!entry.Collator) {  // no ICU collator at all: bytes decide
    // The common part decides first, then the length: "ab" comes before "abc".
    const int r = std::memcmp(a, b, na < nb ? na : nb);
    return r != 0 ? SignOfCompare(r) : SignOfCompare(static_cast<long long>(na) - static_cast<long long>(nb));
  }
  const TUtf16Text ua(a, na), ub(b, nb);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      entry.Collator->compare(ua.Data(), ua.Size(), ub.Data(), ub.Size(), status);
  // ICU's results are already -1, 0 and 1.
  return static_cast<int>(r);
}

int CompareCharKeys(const TCollEntry& entry, char a, char b) {
  if (a == b) return 0;
  // string::compare takes bytes as unsigned, which sort keys need, as they hold values above 0x7F.
  return SignOfCompare(entry.CharKeys[Byte(a)].compare(entry.CharKeys[Byte(b)]));
}

std::size_t BoundedLength(const char* s, std::uint32_t maxLength) {
  // With a limit, strnlen reads no further than maxLength, so the text then needs no terminator
  // within it.
  return maxLength == 0 ? std::strlen(s) : strnlen(s, maxLength);
}

// Byte comparison of locale 0, through a case table when case is ignored.
// Stops at the first difference, after maxLength bytes (0 = no limit), or at
// the common terminator: bytes after a terminator never take part.
int CompareBytesZ(const char* a, const char* b, std::uint32_t maxLength,
                  const TCaseTable* table) {
  for (std::uint32_t i = 0; maxLength == 0 || i < maxLength; ++i) {
    unsigned char x = Byte(a[i]), y = Byte(b[i]);
    if (table) {
      x = (*table)[x];
      y = (*table)[y];
    }
    if (x != y) return x < y ? -1 : 1;
    // x equals y here, so testing one of them finds the common end. If only one text has ended,
    // the test above has already put it first.
    if (x == 0) break;
  }
  return 0;
}

// Starts as German (Germany); atomic, so it may be set while other threads compare.
std::atomic<TVersoLocaleID> gUserLocale{1031};

}  // namespace

char LocaleZeroUpperChar(char c) { return static_cast<char>(kFixedUpper[Byte(c)]); }
char LocaleZeroLowerChar(char c) { return static_cast<char>(kFixedLower[Byte(c)]); }

char16_t Win1252ToUnicode(char c) {
  const unsigned char b = Byte(c);
  return (b >= 0x80 && b < 0xA0) ? kC1Block[b - 0x80] : static_cast<char16_t>(b);
}

// The low 16 bits are the language, the next four the sort order. 0x10407 splits into 0x0407 and 1
// and gives "de-DE-u-co-phonebk"; an unknown language gives an empty name.
std::string LocaleIdToIcuName(TVersoLocaleID localeId) {
  const auto languageId = static_cast<std::uint16_t>(localeId & 0xFFFF);
  const unsigned sortId = (localeId >> 16) & 0xF;
  std::string name = IcuNameOfLanguage(languageId);
  // Sort id 1 of German is the phone-book order (umlauts as ae, oe, ue).
  if (!name.empty() && sortId == 1 && (languageId & 0x3FF) == kLangGerman)
    name += "-u-co-phonebk";
  return name;
}

TVersoLocaleID UserDefaultLocaleID() { return gUserLocale.load(); }
// No cache has to be cleared, as the entries are keyed by locale id; the next comparison picks up
// the new one.
void SetUserDefaultLocaleID(TVersoLocaleID localeId) { gUserLocale.store(localeId); }

int SignOfCompare(long long value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Locale 0 orders by unsigned byte value. Other locales respect case but not accents, so in German
// order "a" and "ä" give 0.
int LocaleCompareChar(TVersoLocaleID localeId, char a, char b) {
  if (localeId == 0) return Byte(a) == Byte(b) ? 0 : (Byte(a) < Byte(b) ? -1 : 1);
  return CompareCharKeys(CollEntry(localeId, TCollMode::IgnoreMarks), a, b);
}

int CompareCharLocale(TVersoLocaleID localeId, char a, char b) {
  return LocaleCompareChar(localeId, a, b);
}

// A character is ignorable if its sort key equals that of the empty text. In locale 0 each byte
// counts.
bool IsCollationIgnorable(TVersoLocaleID localeId, char c) {
  if (localeId == 0) return false;
  const TCollEntry& entry = CollEntry(localeId, TCollMode::IgnoreMarks);
  return entry.Collator && entry.CharKeys[Byte(c)] == entry.EmptyKey;
}

// Windows-1252 has one byte per character, so CompareCharMBCS decides on the first byte and
// NextCharMBCS moves on by one.
bool IsLeadByte(char) { return false; }

int CompareCharMBCS(TVersoLocaleID localeId, const char* p, const char* q) {
  const int r = LocaleCompareChar(localeId, *p, *q);
  if (localeId == 0 || r != 0 || !IsLeadByte(*p)) return r;
  if (p[1] == 0 && q[1] == 0) return 0;
  if (p[1] == 0) return -1;
  if (q[1] == 0) return 1;
  return LocaleCompareChar(localeId, p[1], q[1]);
}

// Locale 0 steps on without looking, even over a terminator, so its callers must test for the end
// first. Other locales stay on the terminator.
void NextCharMBCS(TVersoLocaleID localeId, const char*& p) {
  if (localeId == 0) {
    ++p;
    return;
  }
  if (IsLeadByte(*p)) ++p;
  if (*p != 0) ++p;
}

// maxLength counts bytes, 0 meaning no limit. Outside locale 0 whole texts go to the collator, so
// sequences such as the traditional Spanish "ch" sort as one letter, which a loop over
// LocaleCompareChar would miss. Accents are ignored in both case modes there.
int LocaleCompareStr(TVersoLocaleID localeId, const char* a, const char* b,
                     std::uint32_t maxLength, TVersoCase caseMode) {
  const bool ignoreCase = caseMode == TVersoCase::Insensitive;
  if (localeId == 0)
    return CompareBytesZ(a, b, maxLength, ignoreCase ? &kFixedUpper : nullptr);
  const TCollEntry& entry = CollEntry(
      localeId, ignoreCase ? TCollMode::IgnoreMarksAndCase : TCollMode::IgnoreMarks);
  return CollatorCompare(entry, a, BoundedLength(a, maxLength), b,
                         BoundedLength(b, maxLength));
}

int LocaleCompareStr(TVersoLocaleID localeId, const std::string& a,
                     const std::string& b, std::uint32_t maxLength,
                     TVersoCase caseMode) {
  // Passing c_str() means that a zero byte inside a string ends its comparison.
  return LocaleCompareStr(localeId, a.c_str(), b.c_str(), maxLength, caseMode);
}

namespace {
// One byte replaces one byte, so the length never changes and the text needs no spare room. A zero
// byte ends the work.
void MapInPlace(char* text, const TCaseTable& table) {
  for (; *text; ++text) *text = static_cast<char>(table[Byte(*text)]);
}
}  // namespace

void LocaleUpperCase(TVersoLocaleID localeId, char* text) {
  MapInPlace(text, localeId == 0 ? kFixedUpper : CaseTables(localeId).Upper);
}

void LocaleLowerCase(TVersoLocaleID localeId, char* text) {
  MapInPlace(text, localeId == 0 ? kFixedLower : CaseTables(localeId).Lower);
}

// Characters after an embedded zero byte keep their case, since the mapping stops there.
void LocaleUpperCase(TVersoLocaleID localeId, std::string& text) {
  LocaleUpperCase(localeId, text.data());
}

void LocaleLowerCase(TVersoLocaleID localeId, std::string& text) {
  LocaleLowerCase(localeId, text.data());
}

// The lengths come from the views, so neither a terminator nor an embedded zero ends the text.
// Accents count, case does not.
int CompareTextAnsi(std::string_view a, std::string_view b) {
  const TCollEntry& entry = CollEntry(UserDefaultLocaleID(), TCollMode::IgnoreCase);
  return SignOfCompare(CollatorCompare(entry, a.data(), a.size(), b.data(), b.size()));
}

bool SameCharUserLocale(char a, char b, bool caseSensitive) {
  // Equal bytes need no collator entry, which spares the lookup in the most frequent match.
  if (a == b) return true;
  const TCollEntry& entry = CollEntry(
      UserDefaultLocaleID(), caseSensitive ? TCollMode::Full : TCollMode::IgnoreCase);
  return CompareCharKeys(entry, a, b) == 0;
}
