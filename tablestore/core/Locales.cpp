// The locale list over ICU's locale data, the per-locale character maps,
// and the formatting settings of a locale.
#include "tablestore/core/Locales.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <set>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/base/LocaleCompare.h"
#include "tablestore/base/OSWrappers.h"

namespace {

constexpr std::uint16_t kLangGerman = 0x07;
constexpr std::uint16_t kSubLangGermany = 0x01;
// Windows offers the traditional Spanish sort as a locale of its own; ICU
// knows it only as a collation of es-ES.
constexpr std::uint32_t kSpanishTraditionalID = 0x040A;
constexpr const char* kSpanishTraditionalName = "Spanish (Spain, Traditional Sort)";
constexpr const char* kSpanishTraditionalShortName = "ESP";

// The cast is unchecked: the list must hold nothing but TVersoLocale objects, and Index must lie
// within it.
const TVersoLocale& LocaleAt(const TVersoObjectList& List, std::int32_t Index) {
  return *static_cast<const TVersoLocale*>(List.GetObject(Index));
}

// Goes through UTF-8 to Windows-1252, the form in which all names and symbols of this file are
// kept.
std::string ToAnsi(const icu::UnicodeString& Text) {
  std::string utf8;
  Text.toUTF8String(utf8);
  return Utf8ToWin1252(utf8);
}

std::string Upper(std::string Text) {
  for (char& c : Text) c = LocaleZeroUpperChar(c);
  return Text;
}

// Three letters: the ISO 639-2 code for the language's main country
// (sub-language 1), else two language letters and the country's first.
std::string ShortLocaleName(const char* IcuName, std::uint32_t LocaleID) {
  // German in Germany (0x0407, sub-language 1) gives "DEU" from the ISO code. German in Austria
  // (0x0C07, sub-language 3) gives "DE" and "A", so "DEA".
  const std::string iso3 = uloc_getISO3Language(IcuName);
  char language[ULOC_LANG_CAPACITY] = {};
  char country[ULOC_COUNTRY_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  // One byte less than the zeroed buffer is offered, so the text is terminated even when ICU fills
  // all it was given. ICU calls do nothing once status holds a failure, so one check after both is
  // enough.
  uloc_getLanguage(IcuName, language, sizeof language - 1, &status);
  uloc_getCountry(IcuName, country, sizeof country - 1, &status);
  // The empty result makes the enumeration drop the locale, as happens with a bare language such
  // as "de".
  if (U_FAILURE(status) || language[0] == 0 || country[0] == 0) return {};
  if (SubLangID(LocaleID) == 1 && iso3.size() == 3) return Upper(iso3);
  return Upper(std::string(language).substr(0, 2) + country[0]);
}

// Carries one enumerated locale to PopulateLocales; Name is already in Windows-1252.
struct TPlatformLocale {
  std::uint32_t ID;
  std::string Name;
  std::string ShortName;
};

// ICU's locales of a country that have a Windows locale ID, one per ID.
std::vector<TPlatformLocale> EnumeratePlatformLocales() {
  std::vector<TPlatformLocale> found;
  std::set<std::uint32_t> seen;
  const std::int32_t count = uloc_countAvailable();
  for (std::int32_t i = 0; i < count; ++i) {
    const char* name = uloc_getAvailable(i);
    const std::uint32_t id = uloc_getLCID(name);
    // ICU gives 0 for a locale without a Windows ID. When several locales map to the same ID, the
    // first usable one wins.
    if (id == 0 || seen.count(id) != 0) continue;
    const std::string shortName = ShortLocaleName(name, id);
    if (shortName.empty()) continue;
    icu::UnicodeString display;
    // Asked for in English, so that the names do not depend on the language the process runs in.
    icu::Locale(name).getDisplayName(icu::Locale::getEnglish(), display);
    // Marked only now, so that a locale skipped for its missing short name does not block a later
    // one with the same ID.
    seen.insert(id);
    found.push_back({id, ToAnsi(display), shortName});
  }
  // Added by hand only when the enumeration did not yield it and the system can actually use it.
  if (seen.count(kSpanishTraditionalID) == 0 && IsLocaleInstalled(kSpanishTraditionalID))
    found.push_back({kSpanishTraditionalID, kSpanishTraditionalName,
                     kSpanishTraditionalShortName});
  return found;
}

// Order for TVersoObjectList::Sort, which hands over base pointers; both must be TVersoLocale
// objects.
int CompareLocaleNames(TVersoBaseObject* A, TVersoBaseObject* B) {
  return AnsiCompareStr(static_cast<TVersoLocale*>(A)->Name(),
                        static_cast<TVersoLocale*>(B)->Name());
}

TVersoCharMap IdentityCharMap() {
  TVersoCharMap map{};
  // Position i holds the byte i, which is plain byte order.
  std::iota(map.begin(), map.end(), std::uint8_t{0});
  return map;
}

}  // namespace

// --- TVersoLocale -------------------------------------------------------------------

TVersoLocale::TVersoLocale(TVersoBaseObject* EngineManager, std::uint32_t ID, std::string Name,
                           std::string ShortName)
    : TVersoBaseObject(EngineManager),
      FID(ID),
      FName(std::move(Name)),
      FShortName(std::move(ShortName)) {}

// Builds the map on first request, since sorting for every locale in the list would be wasted on
// those never used. Threads arriving meanwhile wait for the one that builds; afterwards the map no
// longer changes, so the reference can be read without a lock.
const TVersoCharMap& TVersoLocale::GetCharMap() const {
  std::call_once(FCharMapOnce, [this] {
    FCharMap = BuildLocaleCharMap(FID);
    // Set after the map is filled, so that a true answer from CharMapBuilt means a complete map.
    FCharMapBuilt = true;
  });
  return FCharMap;
}

// Only reports; it never starts the build.
bool TVersoLocale::CharMapBuilt() const { return FCharMapBuilt.load(); }

TVersoCharMap BuildLocaleCharMap(std::uint32_t LocaleID) {
  TVersoCharMap map = IdentityCharMap();
  // The built-in locale sorts by byte value, so there is nothing to reorder.
  if (LocaleID == VersoBuiltInLocaleID) return map;
  // The 32 control characters keep their places and the rest is put in the locale's order, so 'a'
  // (97) comes before 'B' (66) wherever the locale puts it first. The stable sort leaves
  // characters that compare equal in byte order, which makes the result repeatable.
  std::stable_sort(map.begin() + 32, map.end(), [LocaleID](std::uint8_t a, std::uint8_t b) {
    return LocaleCompareChar(LocaleID, static_cast<char>(a), static_cast<char>(b)) < 0;
  });
  return map;
}

// --- The list -------------------------------------------------------------------------

void PopulateLocales(TVersoBaseObject* EngineManager, TVersoObjectList& List) {
  // A repeated call rebuilds the list instead of doubling its entries.
  List.Clear();
  // Language 7 and sub-language 1 make 0x0407, because the sub-language sits above the lower ten
  // bits.
  const std::uint32_t germanGermany = MakeLCID(MakeLangID(kLangGerman, kSubLangGermany), 0);
  for (const TPlatformLocale& p : EnumeratePlatformLocales()) {
    List.Add(new TVersoLocale(EngineManager, p.ID, p.Name, p.ShortName));
    // The phone book order is a locale of its own here that the enumeration does not supply, so it
    // comes along with German in Germany and is missing when that is missing.
    if (p.ID == germanGermany)
      List.Add(new TVersoLocale(EngineManager, VersoGermanPhoneBookLocaleID,
                                VersoGermanPhoneBookLocaleName, VersoGermanPhoneBookShortName));
  }
  List.Sort(CompareLocaleNames);
  // Inserted after the sort, so that the built-in locale stands at index 0 whatever its name.
  List.Insert(0, new TVersoLocale(EngineManager, VersoBuiltInLocaleID, VersoBuiltInLocaleName,
                                  VersoBuiltInLocaleShortName));
}

// The built-in ID is this program's own, so it is accepted before the system is asked. The answer
// does not depend on the populated list.
bool IsValidLocale(std::uint32_t LocaleID) {
  return LocaleID == VersoBuiltInLocaleID || IsLocaleInstalled(LocaleID);
}

// Compares without regard to case, in the same way as ConvertLocaleConstantToID, so a name
// accepted here is also found there.
bool IsValidLocaleConstant(const TVersoObjectList& List, const std::string& LocaleConstant) {
  for (std::int32_t i = 0; i < List.Count(); ++i)
    if (AnsiSameText(LocaleAt(List, i).Name(), LocaleConstant)) return true;
  return false;
}

std::uint32_t ConvertLocaleConstantToID(const TVersoObjectList& List,
                                        const std::string& LocaleConstant) {
  for (std::int32_t i = 0; i < List.Count(); ++i)
    if (AnsiSameText(LocaleAt(List, i).Name(), LocaleConstant)) return LocaleAt(List, i).ID();
  // An unknown name gives the built-in locale, not an error. A caller that has to tell the two
  // apart asks IsValidLocaleConstant first.
  return VersoBuiltInLocaleID;
}

std::string ConvertIDToLocaleConstant(const TVersoObjectList& List, std::uint32_t LocaleID) {
  for (std::int32_t i = 0; i < List.Count(); ++i)
    if (LocaleAt(List, i).ID() == LocaleID) return LocaleAt(List, i).Name();
  // An empty string tells the caller that no locale in the list has this ID.
  return {};
}

// Keeps the order of the list, so after PopulateLocales the built-in locale comes first and the
// others follow by name.
std::vector<TVersoLocaleName> GetLocaleNames(const TVersoObjectList& List) {
  std::vector<TVersoLocaleName> names;
  names.reserve(static_cast<std::size_t>(List.Count()));
  for (std::int32_t i = 0; i < List.Count(); ++i)
    names.push_back({LocaleAt(List, i).Name(), LocaleAt(List, i).ID()});
  return names;
}

const TVersoCharMap& BuiltInCharMap() {
  // Made on the first call, once even with several threads, and valid until the process ends, so a
  // reference to it can be returned.
  static const TVersoCharMap map = IdentityCharMap();
  return map;
}

// Tries the requested locale, then the list's built-in one, and last the shared map, so even an
// empty list gives a usable result. A map from the list lives inside its locale object and must
// not be used after that object is gone.
const TVersoCharMap& GetLocaleCharMap(const TVersoObjectList& List, std::uint32_t LocaleID) {
  for (std::int32_t i = 0; i < List.Count(); ++i)
    if (LocaleAt(List, i).ID() == LocaleID) return LocaleAt(List, i).GetCharMap();
  for (std::int32_t i = 0; i < List.Count(); ++i)
    if (LocaleAt(List, i).ID() == VersoBuiltInLocaleID) return LocaleAt(List, i).GetCharMap();
  return BuiltInCharMap();
}

// --- Formatting settings ------------------------------------------------------------

namespace {

const std::array<std::string, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::array<std::string, 12> kLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// Starts with Sunday, to match the order in which ReadNames takes the weekdays from ICU.
const std::array<std::string, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const std::array<std::string, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};

// The platform's defaults for a locale item that is missing.
TVersoLocaleSettings MissingItemDefaults() {
  // The readers below overwrite these values item by item, so whatever ICU cannot supply keeps the
  // value set here.
  TVersoLocaleSettings s;
  s.CurrencyString = "$";
  // 0 stands for "$N" here and for "($N)" in the next line, the first entries of the tables in
  // ReadCurrencyFormats.
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 0;
  s.ThousandSeparator = ',';
  s.DecimalSeparator = '.';
  s.CurrencyDecimals = 2;
  s.DateSeparator = '/';
  s.ShortDateFormat = "M/d/yyyy";
  s.LongDateFormat = "dddd, MMMM dd, yyyy";
  s.TimeSeparator = ':';
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  s.ShortTimeFormat = "h:mm AMPM";
  s.LongTimeFormat = "h:mm:ss AMPM";
  s.ShortMonthNames = kShortMonths;
  s.LongMonthNames = kLongMonths;
  s.ShortDayNames = kShortDays;
  s.LongDayNames = kLongDays;
  return s;
}

// One 8-bit character for a separator: a space of any width becomes the
// no-break space, a character without a Windows-1252 form the default.
char ToAnsiChar(const icu::UnicodeString& Text, char Default) {
  if (Text.isEmpty()) return Default;
  // Only the first code point counts; char32At also reads one that takes two UTF-16 units.
  const UChar32 c = Text.char32At(0);
  // Catches the narrow no-break space U+202F, which some locales use between thousands and which
  // Windows-1252 lacks.
  if (c != 0x20 && u_charType(c) == U_SPACE_SEPARATOR) return '\xA0';
  const std::string ansi = ToAnsi(icu::UnicodeString(c));
  // The conversion marks a character it cannot express with '?', so a '?' counts as real only when
  // the source was one. The Arabic thousands separator U+066C therefore ends in Default.
  if (ansi.size() != 1 || (ansi[0] == '?' && c != '?')) return Default;
  return ansi[0];
}

std::string NonEmpty(std::string Text, const std::string& Default) {
  return Text.empty() ? Default : Text;
}

// A pattern of ICU's currency format in the platform's template form: "$"
// the symbol, "N" the number, "-" and "()" the sign, " " a space.
std::string CurrencyTemplate(const icu::UnicodeString& Pattern) {
  // A whole run of number characters becomes one "N": "¤#,##0.00" gives "$N", and "#,##0.00 ¤"
  // gives "N $". Characters that fit no case are left out.
  std::string t;
  bool inNumber = false;
  for (std::int32_t i = 0; i < Pattern.length(); ++i) {
    const UChar c = Pattern.charAt(i);
    const bool numberChar = c == '#' || c == '0' || c == ',' || c == '.' || (c >= '1' && c <= '9');
    if (numberChar) {
      if (!inNumber) t += 'N';
      inNumber = true;
      continue;
    }
    // Any other character ends the number, so digits after it would start a second "N" and the
    // template would match no table entry.
    inNumber = false;
    if (c == 0x00A4) t += '$';
    else if (c == '-' || c == '(' || c == ')') t += static_cast<char>(c);
    else if (c == ' ' || u_charType(c) == U_SPACE_SEPARATOR) t += ' ';
  }
  return t;
}

std::int32_t TemplateIndex(const std::string& Template, const char* const* Templates,
                           std::int32_t Count) {
  for (std::int32_t i = 0; i < Count; ++i)
    if (Template == Templates[i]) return i;
  // An unknown template falls back to the first entry, which is also the value in
  // MissingItemDefaults.
  return 0;
}

void ReadCurrencyFormats(const icu::Locale& Locale, TVersoLocaleSettings& S) {
  // The position in each table is the value stored in the settings, so entries must not be
  // reordered: "N$" is positive format 1 and "-$N" is negative format 1.
  static const char* const kPositive[] = {"$N", "N$", "$ N", "N $"};
  static const char* const kNegative[] = {"($N)", "-$N",  "$-N",  "$N-",  "(N$)",  "-N$",
                                          "N-$",  "N$-",  "-N $", "-$ N", "N $-",  "$ N-",
                                          "$ -N", "N- $", "($ N)", "(N $)"};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> format(
      icu::NumberFormat::createCurrencyInstance(Locale, status));
  auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get());
  // Leaves all three currency items at their defaults. The cast also gives nullptr when no format
  // was created.
  if (U_FAILURE(status) || decimal == nullptr) return;
  icu::UnicodeString pattern;
  decimal->toPattern(pattern);
  // A pattern may hold a negative form after ';'. Without one, a minus is put in front:
  // "¤#,##0.00" becomes "-¤#,##0.00", then "-$N", which is 1. With "¤#,##0.00;(¤#,##0.00)" the
  // second half gives "($N)", which is 0.
  const std::int32_t split = pattern.indexOf(static_cast<UChar>(';'));
  const icu::UnicodeString positive = split < 0 ? pattern : icu::UnicodeString(pattern, 0, split);
  const icu::UnicodeString negative =
      split < 0 ? icu::UnicodeString(u"-") + positive : icu::UnicodeString(pattern, split + 1);
  // The counts 4 and 16 must match the lengths of the two tables above.
  S.CurrencyFormat = TemplateIndex(CurrencyTemplate(positive), kPositive, 4);
  S.NegCurrFormat = TemplateIndex(CurrencyTemplate(negative), kNegative, 16);
  // The currency decides this: 2 for the dollar, 0 for the yen.
  S.CurrencyDecimals = decimal->getMinimumFractionDigits();
}

void ReadNumberSymbols(const icu::Locale& Locale, TVersoLocaleSettings& S) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::DecimalFormatSymbols symbols(Locale, status);
  if (U_FAILURE(status)) return;
  using Sym = icu::DecimalFormatSymbols;
  S.CurrencyString = NonEmpty(ToAnsi(symbols.getSymbol(Sym::kCurrencySymbol)), S.CurrencyString);
  // A separator that Windows-1252 lacks becomes ',' here and '.' in the next line, so both are
  // always one byte.
  S.ThousandSeparator = ToAnsiChar(symbols.getSymbol(Sym::kGroupingSeparatorSymbol), ',');
  S.DecimalSeparator = ToAnsiChar(symbols.getSymbol(Sym::kDecimalSeparatorSymbol), '.');
}

// An ICU date pattern in the platform's letters: years always four
// digits, months and days as written, weekdays "ddd" or "dddd"; quoted
// literals and separators stay, other fields are left out.
std::string ToPlatformDateFormat(const icu::UnicodeString& Pattern) {
  // Walks the pattern field by field: "dd.MM.yy" becomes "dd.MM.yyyy", and "EEEE, d. MMMM y"
  // becomes "dddd, d. MMMM yyyy".
  std::string out;
  for (std::int32_t i = 0; i < Pattern.length();) {
    const UChar c = Pattern.charAt(i);
    // Equal letters in a row form one field, so "y", "yy" and "yyyy" each give a single "yyyy".
    std::int32_t run = 1;
    while (i + run < Pattern.length() && Pattern.charAt(i + run) == c) ++run;
    if (c == '\'') {
      // A quoted literal is copied with its quotes, so its letters are not taken for fields.
      // Without a closing quote the rest of the pattern counts as literal.
      const std::int32_t close = Pattern.indexOf(static_cast<UChar>('\''), i + 1);
      const std::int32_t end = close < 0 ? Pattern.length() : close + 1;
      out += ToAnsi(icu::UnicodeString(Pattern, i, end - i));
      i = end;
      continue;
    }
    // A letter that fits no case, such as the era "G", is dropped, while the separators around it
    // stay. Month names are capped at four letters.
    if (c == 'y') out += "yyyy";
    else if (c == 'M' || c == 'L') out += std::string(run >= 4 ? 4 : run, 'M');
    else if (c == 'd') out += std::string(run, 'd');
    else if (c == 'E' || c == 'c') out += run >= 4 ? "dddd" : "ddd";
    else if (!u_isalpha(c)) out += ToAnsi(icu::UnicodeString(Pattern, i, run));
    i += run;
  }
  return out;
}

// The first character that is neither a date letter nor a quote: "dd.MM.yyyy" gives '.', and
// "M/d/yyyy" gives '/'.
char FirstSeparator(const std::string& Format, char Default) {
  for (const char c : Format)
    if (c != 'd' && c != 'M' && c != 'y' && c != '\'') return c;
  return Default;
}

// Only SimpleDateFormat can tell its pattern. For another kind, or when ICU created no format, the
// result is empty and the callers keep their defaults.
icu::UnicodeString DatePattern(icu::DateFormat* Format) {
  icu::UnicodeString pattern;
  if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(Format)) simple->toPattern(pattern);
  return pattern;
}

void ReadDateFormats(const icu::Locale& Locale, TVersoLocaleSettings& S) {
  std::unique_ptr<icu::DateFormat> shortDate(
      icu::DateFormat::createDateInstance(icu::DateFormat::kShort, Locale));
  std::unique_ptr<icu::DateFormat> fullDate(
      icu::DateFormat::createDateInstance(icu::DateFormat::kFull, Locale));
  const std::string shortFormat = ToPlatformDateFormat(DatePattern(shortDate.get()));
  const std::string longFormat = ToPlatformDateFormat(DatePattern(fullDate.get()));
  S.ShortDateFormat = NonEmpty(shortFormat, S.ShortDateFormat);
  S.LongDateFormat = NonEmpty(longFormat, S.LongDateFormat);
  // Read from the converted short format so that the two agree; when the default format stays, its
  // default separator stays too.
  if (!shortFormat.empty()) S.DateSeparator = FirstSeparator(shortFormat, S.DateSeparator);
}

// The hour part "hh" with a leading zero, else "h"; no suffix for a 24-hour
// clock, else " AMPM".
void ReadTimeFormats(const icu::Locale& Locale, TVersoLocaleSettings& S) {
  std::unique_ptr<icu::DateFormat> shortTime(
      icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, Locale));
  const icu::UnicodeString pattern = DatePattern(shortTime.get());
  // With no hour field in the pattern these values stand, and the result is "h:mm AMPM" with the
  // separator unchanged.
  bool clock24 = false;
  bool leadingZero = false;
  for (std::int32_t i = 0; i < pattern.length(); ++i) {
    const UChar c = pattern.charAt(i);
    // Skips whatever stands before the hour, such as an AM/PM marker in front.
    if (c != 'H' && c != 'h' && c != 'k' && c != 'K') continue;
    // In ICU patterns H and k count through 24 hours, h and K through 12.
    clock24 = c == 'H' || c == 'k';
    // In "HH:mm" the letter is doubled and the separator is read at index 2; in "h:mm a" it is
    // single and the separator is at index 1.
    leadingZero = i + 1 < pattern.length() && pattern.charAt(i + 1) == c;
    const std::int32_t after = leadingZero ? i + 2 : i + 1;
    if (after < pattern.length())
      S.TimeSeparator = ToAnsiChar(icu::UnicodeString(pattern.charAt(after)), ':');
    break;
  }
  // "HH:mm" ends as "hh:mm" and "h:mm a" as "h:mm AMPM". The hour letter is the same for both
  // clocks; only the suffix tells them apart. The formats are written with ':' throughout, while
  // the locale's own character is kept in TimeSeparator.
  const std::string hour = leadingZero ? "hh" : "h";
  const std::string suffix = clock24 ? "" : " AMPM";
  S.ShortTimeFormat = hour + ":mm" + suffix;
  S.LongTimeFormat = hour + ":mm:ss" + suffix;
}

// Copies N names starting at entry First. A missing array, a short one or an empty entry leaves
// the default name in that place, and entries beyond N are ignored.
template <std::size_t N>
void ReadNames(const icu::UnicodeString* Names, std::int32_t Count, std::int32_t First,
               std::array<std::string, N>& Target) {
  for (std::size_t i = 0; i < N; ++i) {
    const std::int32_t k = First + static_cast<std::int32_t>(i);
    if (Names != nullptr && k < Count) Target[i] = NonEmpty(ToAnsi(Names[k]), Target[i]);
  }
}

void ReadNamesAndDesignators(const icu::Locale& Locale, TVersoLocaleSettings& S) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::DateFormatSymbols symbols(Locale, status);
  if (U_FAILURE(status)) return;
  using Sym = icu::DateFormatSymbols;
  // Each call below overwrites n with the length of the array it returns, so an array has to be
  // read before the next one is fetched. The arrays belong to symbols and end with it.
  std::int32_t n = 0;
  const icu::UnicodeString* amPm = symbols.getAmPmStrings(n);
  // Only the first two entries, AM and PM, are used, so a longer array does no harm.
  if (amPm != nullptr && n >= 2) {
    S.TimeAMString = NonEmpty(ToAnsi(amPm[0]), S.TimeAMString);
    S.TimePMString = NonEmpty(ToAnsi(amPm[1]), S.TimePMString);
  }
  // The standalone forms are the ones for a name on its own; some languages inflect the month
  // inside a full date.
  const icu::UnicodeString* names = symbols.getMonths(n, Sym::STANDALONE, Sym::ABBREVIATED);
  ReadNames(names, n, 0, S.ShortMonthNames);
  names = symbols.getMonths(n, Sym::STANDALONE, Sym::WIDE);
  ReadNames(names, n, 0, S.LongMonthNames);
  // ICU's weekday arrays start with an empty entry; Sunday is entry 1.
  names = symbols.getWeekdays(n, Sym::STANDALONE, Sym::ABBREVIATED);
  // With First at 1, entries 1 to 7 fill positions 0 to 6, Sunday first.
  ReadNames(names, n, 1, S.ShortDayNames);
  names = symbols.getWeekdays(n, Sym::STANDALONE, Sym::WIDE);
  ReadNames(names, n, 1, S.LongDayNames);
}

}  // namespace

// Collects everything in a local copy and assigns it at the end, so the caller receives a complete
// set even when ICU supplies only part of it or nothing.
void GetDefaultLocaleSettings(std::uint32_t LocaleID, TVersoLocaleSettings& LocaleSettings) {
  TVersoLocaleSettings s = MissingItemDefaults();
  if (LocaleID == VersoBuiltInLocaleID) {
    // The built-in locale has fixed settings that do not depend on ICU: no currency symbol,
    // ISO-style dates and a 24-hour clock. Items not named here, such as the decimal point and the
    // English names, stay as in MissingItemDefaults.
    s.CurrencyString.clear();
    s.DateSeparator = '-';
    s.ShortDateFormat = "yyyy-mm-dd";
    s.LongDateFormat = "dddd, mmmm dd, yyyy";
    s.ShortTimeFormat = "hh:mm";
    s.LongTimeFormat = "hh:mm:ss";
    LocaleSettings = s;
    return;
  }
  const std::string icuName = LocaleIdToIcuName(LocaleID);
  // An ID without an ICU name, or a name that ICU rejects, leaves the defaults as the result.
  if (!icuName.empty()) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(icuName, status);
    if (U_SUCCESS(status) && !locale.isBogus()) {
      // The five readers fill separate items, so a failure in one does not affect what the others
      // read.
      ReadNumberSymbols(locale, s);
      ReadCurrencyFormats(locale, s);
      ReadDateFormats(locale, s);
      ReadTimeFormats(locale, s);
      ReadNamesAndDesignators(locale, s);
    }
  }
  LocaleSettings = s;
}

// Copies the process-wide FormatSettings item by item. A field added to TVersoLocaleSettings has
// to be added here, in SetLocaleSettings and in MissingItemDefaults, or it is lost on the way.
void GetLocaleSettings(TVersoLocaleSettings& LocaleSettings) {
  const TFormatSettings& f = FormatSettings;
  TVersoLocaleSettings& s = LocaleSettings;
  s.CurrencyString = f.CurrencyString;
  s.CurrencyFormat = f.CurrencyFormat;
  s.NegCurrFormat = f.NegCurrFormat;
  s.ThousandSeparator = f.ThousandSeparator;
  s.DecimalSeparator = f.DecimalSeparator;
  s.CurrencyDecimals = f.CurrencyDecimals;
  s.DateSeparator = f.DateSeparator;
  s.ShortDateFormat = f.ShortDateFormat;
  s.LongDateFormat = f.LongDateFormat;
  s.TimeSeparator = f.TimeSeparator;
  s.TimeAMString = f.TimeAMString;
  s.TimePMString = f.TimePMString;
  s.ShortTimeFormat = f.ShortTimeFormat;
  s.LongTimeFormat = f.LongTimeFormat;
  s.ShortMonthNames = f.ShortMonthNames;
  s.LongMonthNames = f.LongMonthNames;
  s.ShortDayNames = f.ShortDayNames;
  s.LongDayNames = f.LongDayNames;
}

// Changes the formatting of the whole process, not just of one session or thread. To restore the
// earlier state, a caller fetches it with GetLocaleSettings beforehand and passes it back here.
void SetLocaleSettings(const TVersoLocaleSettings& NewLocaleSettings) {
  TFormatSettings& f = FormatSettings;
  const TVersoLocaleSettings& s = NewLocaleSettings;
  f.CurrencyString = s.CurrencyString;
  f.CurrencyFormat = s.CurrencyFormat;
  f.NegCurrFormat = s.NegCurrFormat;
  f.ThousandSeparator = s.ThousandSeparator;
  f.DecimalSeparator = s.DecimalSeparator;
  f.CurrencyDecimals = s.CurrencyDecimals;
  f.DateSeparator = s.DateSeparator;
  f.ShortDateFormat = s.ShortDateFormat;
  f.LongDateFormat = s.LongDateFormat;
  f.TimeSeparator = s.TimeSeparator;
  f.TimeAMString = s.TimeAMString;
  f.TimePMString = s.TimePMString;
  f.ShortTimeFormat = s.ShortTimeFormat;
  f.LongTimeFormat = s.LongTimeFormat;
  f.ShortMonthNames = s.ShortMonthNames;
  f.LongMonthNames = s.LongMonthNames;
  f.ShortDayNames = s.ShortDayNames;
  f.LongDayNames = s.LongDayNames;
}
