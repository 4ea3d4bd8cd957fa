// ICU collators for Windows locale ids. A collator is built once per
// locale, flags and thread and kept; building one costs far more than a
// comparison.
//
// The platform's default "word sort" gives hyphens and apostrophes almost
// no weight: "coop" and "co-op" sort next to each other. That is kept by
// comparing without them first and with them only to break a tie; with
// cfStringSort they weigh as ordinary symbols.
#include "platform/rtl/Collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <utility>

#include "platform/rtl/Win1252.h"

namespace {

struct TLcidName {
  std::uint32_t Lcid;
  const char* Name;
};

// The locales of the platform with a Latin, Greek or Cyrillic script and
// the larger East Asian ones. Bits above 0xFFFF select a sort order.
constexpr TLcidName LcidNames[] = {
    {0x007F, "root"},        {0x0401, "ar_SA"},       {0x0402, "bg_BG"},
    {0x0403, "ca_ES"},       {0x0404, "zh_TW"},       {0x0405, "cs_CZ"},
    {0x0406, "da_DK"},       {0x0407, "de_DE"},       {0x0408, "el_GR"},
    {0x0409, "en_US"},       {0x040A, "es_ES@collation=traditional"},
    {0x040B, "fi_FI"},       {0x040C, "fr_FR"},       {0x040D, "he_IL"},
    {0x040E, "hu_HU"},       {0x040F, "is_IS"},       {0x0410, "it_IT"},
    {0x0411, "ja_JP"},       {0x0412, "ko_KR"},       {0x0413, "nl_NL"},
    {0x0414, "nb_NO"},       {0x0415, "pl_PL"},       {0x0416, "pt_BR"},
    {0x0418, "ro_RO"},       {0x0419, "ru_RU"},       {0x041A, "hr_HR"},
    {0x041B, "sk_SK"},       {0x041C, "sq_AL"},       {0x041D, "sv_SE"},
    {0x041E, "th_TH"},       {0x041F, "tr_TR"},       {0x0421, "id_ID"},
    {0x0422, "uk_UA"},       {0x0423, "be_BY"},       {0x0424, "sl_SI"},
    {0x0425, "et_EE"},       {0x0426, "lv_LV"},       {0x0427, "lt_LT"},
    {0x042D, "eu_ES"},       {0x0436, "af_ZA"},       {0x0438, "fo_FO"},
    {0x0456, "gl_ES"},       {0x0804, "zh_CN"},       {0x0807, "de_CH"},
    {0x0809, "en_GB"},       {0x080A, "es_MX"},       {0x080C, "fr_BE"},
    {0x0810, "it_CH"},       {0x0813, "nl_BE"},       {0x0814, "nn_NO"},
    {0x0816, "pt_PT"},       {0x081A, "sr_Latn_RS"},  {0x0C07, "de_AT"},
    {0x0C09, "en_AU"},       {0x0C0A, "es_ES"},       {0x0C0C, "fr_CA"},
    {0x0C1A, "sr_Cyrl_RS"},  {0x1007, "de_LU"},       {0x1009, "en_CA"},
    {0x100C, "fr_CH"},       {0x1407, "de_LI"},       {0x1409, "en_NZ"},
    {0x140C, "fr_LU"},       {0x1809, "en_IE"},       {0x10407, "de_DE@collation=phonebook"},
};

class TCollatorCache {
public:
  icu::Collator* Get(std::uint32_t lcid, unsigned flags) {
    const auto key = std::make_pair(lcid, flags & (cfIgnoreCase | cfIgnoreNonSpace));
    auto it = FCollators.find(key);
    if (it == FCollators.end())
      it = FCollators.emplace(key, Create(lcid, key.second)).first;
    return it->second.get();
  }

private:
  static std::unique_ptr<icu::Collator> Create(std::uint32_t lcid, unsigned flags) {
    std::string name = IcuLocaleFromLcid(lcid);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(icu::Locale(name.empty() ? "root" : name.c_str()), status));
    if (U_FAILURE(status) || !collator) {
      status = U_ZERO_ERROR;
      collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    const bool ignoreCase = flags & cfIgnoreCase;
    const bool ignoreMarks = flags & cfIgnoreNonSpace;
    if (ignoreMarks) {
      collator->setStrength(icu::Collator::PRIMARY);
      // Case still counts unless it is ignored too.
      collator->setAttribute(UCOL_CASE_LEVEL, ignoreCase ? UCOL_OFF : UCOL_ON, status);
    } else {
      collator->setStrength(ignoreCase ? icu::Collator::SECONDARY : icu::Collator::TERTIARY);
    }
    return collator;
  }

  std::map<std::pair<std::uint32_t, unsigned>, std::unique_ptr<icu::Collator>> FCollators;
};

icu::UnicodeString ToUnicode(std::string_view text, bool dropWordMarks) {
  const std::string utf8 = Win1252ToUtf8(text);
  icu::UnicodeString out = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  if (dropWordMarks) {
    out.findAndReplace(icu::UnicodeString(u"-"), icu::UnicodeString());
    out.findAndReplace(icu::UnicodeString(u"'"), icu::UnicodeString());
  }
  return out;
}

int CompareWith(icu::Collator* collator, std::string_view a, std::string_view b, bool dropWordMarks) {
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      collator->compare(ToUnicode(a, dropWordMarks), ToUnicode(b, dropWordMarks), status);
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

}  // namespace

std::string IcuLocaleFromLcid(std::uint32_t lcid) {
  for (const auto& entry : LcidNames)
    if (entry.Lcid == lcid) return entry.Name;
  return {};
}

bool IsLcidSupported(std::uint32_t lcid) { return !IcuLocaleFromLcid(lcid).empty(); }

int CollateCompare(std::uint32_t lcid, std::string_view a, std::string_view b, unsigned flags) {
  if (a == b) return 0;
  thread_local TCollatorCache cache;
  icu::Collator* collator = cache.Get(lcid, flags);
  if (!(flags & cfStringSort)) {
    const int wordOrder = CompareWith(collator, a, b, true);
    if (wordOrder != 0) return wordOrder;
  }
  return CompareWith(collator, a, b, false);
}
