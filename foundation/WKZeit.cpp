// Competition times: texts, parsing, ordering and arithmetic over
// hundredths of a second. The separator set and the time and decimal
// separators come from one copy of the format settings taken on first use.
#include "foundation/WKZeit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

namespace {

struct TZeitSettings {
  char TimeSeparator;
  std::string Separators;
};

// Display and parsing share this copy, so a later change of FormatSettings cannot make them
// disagree.
const TZeitSettings& ZeitSettings() {
  static const TZeitSettings settings = [] {
    TZeitSettings s;
    s.TimeSeparator = FormatSettings.TimeSeparator;
    // Comma and point separate any parts, not just the fraction: "1,02,03" splits as "1:02:03"
    // does.
    s.Separators = std::string(",.") + s.TimeSeparator;
    return s;
  }();
  return settings;
}

char TimeSep() { return ZeitSettings().TimeSeparator; }

int FormatNr(TWKZeitFormat zf) { return static_cast<int>(zf); }
bool IsHourFormat(TWKZeitFormat zf) { return FormatNr(zf) % 2 == 1; }

// Keeps the last two digits of a non-negative value: 7 gives "07", but 105 would give "05".
std::string TwoDigits(int64_t v) {
  std::string s(2, '0');
  s[0] = static_cast<char>('0' + (v / 10) % 10);
  s[1] = static_cast<char>('0' + v % 10);
  return s;
}

// The time text of a non-negative value v in format zf (steps 5 to 7 of the
// display rules).
std::string ZeitText(int64_t v, TWKZeitFormat zf, bool absolut) {
  const int f = FormatNr(zf);
  if (f > 7) return {};
  std::string text;
  const std::string sep(1, TimeSep());
  const int64_t secs = (v % WKZeitMinute) / WKZeitSekunde;
  if (IsHourFormat(zf)) {
    const int64_t h = v / WKZeitStunde;
    const int64_t m = (v % WKZeitStunde) / WKZeitMinute;
    // With ":" as separator, 372300 starts as "1:02" and ends as "1:02:03". Below an hour a
    // running time drops the hour, so 12300 becomes "2:03", while a clock time keeps it as
    // "0:02:03".
    text = (h > 0 || absolut) ? std::to_string(h) + sep + TwoDigits(m) : std::to_string(m);
    if (zf == TWKZeitFormat::SSMM) return text;
  } else {
    text = std::to_string(v / WKZeitMinute);
    if (zf == TWKZeitFormat::MMM) return text;
  }
  text += sep + TwoDigits(secs);
  // Cut, not rounded: 79 hundredths show as ",7". The fraction sign is a fixed comma, whatever the
  // settings say.
  if (f == 4 || f == 5) text += "," + std::to_string((v % 100) / 10);
  if (f == 6 || f == 7) text += "," + TwoDigits(v % 100);
  return text;
}

std::string UpperTrim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  std::string r(s.substr(b, e - b));
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// Completes the text to the full form of its format: missing seconds and
// hundredths are appended, tenths become hundredths.
bool CompleteZeitText(std::string& s, TWKZeitFormat zf) {
  const int f = FormatNr(zf);
  if (f > 7) return false;
  // The steps build on each other: for SSMM "10:30" becomes "10:30:00" and then "10:30:00,00". For
  // SSMMSSZ "1:02:03,4" becomes "1:02:03,40". StrToZeit relies on the last three characters being
  // a separator and two digits.
  if (f == 2 || f == 3) s += std::string(1, TimeSep()) + "00";
  if (f <= 3) s += ",00";
  if (f == 4 || f == 5) s += "0";
  return true;
}

bool ReadPart(const std::string& part, int32_t& value) {
  return !part.empty() && TryStrToInt(part, value);
}

struct TZeitTeile {
  int32_t Stunden = 0, Minuten = 0, Sekunden = 0;
};

// Hour formats: h:m:s, or m:s with the hours left out.
bool SplitHourForm(const std::string& s, bool absolut, TZeitTeile& t) {
  const int p1 = FindZeitSeparator(s);
  // The position counts from 1, so this refuses both a missing separator (0) and an empty first
  // part (1). For "1:02:03" p1 is 2, which leaves "1" before it and "02:03" after it.
  if (p1 <= 1) return false;
  const std::string first = s.substr(0, p1 - 1);
  const std::string rest = s.substr(p1);
  const int p2 = FindZeitSeparator(rest);
  // A clock time ends at hour 23, a running time at hour 999, which keeps it within WKZeitMax.
  const int32_t maxStunden = absolut ? 23 : 999;
  if (p2 > 0) {
    const std::string mins = rest.substr(0, p2 - 1), secs = rest.substr(p2);
    if (!ReadPart(first, t.Stunden) || !ReadPart(mins, t.Minuten) || !ReadPart(secs, t.Sekunden))
      return false;
    return t.Stunden >= 0 && t.Stunden <= maxStunden && t.Minuten >= 0 && t.Minuten <= 59;
  }
  // Without hours the minutes may run up to the hour limit: 62:03 is
  // 1:02:03.
  if (!ReadPart(first, t.Minuten) || !ReadPart(rest, t.Sekunden)) return false;
  // At most 1439 minutes for a clock time and 59999 for a running time. The range of the seconds
  // is checked by StrToZeit for both forms.
  return t.Minuten >= 0 && t.Minuten <= maxStunden * 60 + 59;
}

bool SplitMinuteForm(const std::string& s, TZeitTeile& t) {
  const int p = FindZeitSeparator(s);
  if (p <= 1) return false;
  const std::string secs = s.substr(p);
  // Exactly two characters also rules out an hour part: "1:02:03" leaves "02:03" here and is
  // refused.
  if (secs.size() != 2) return false;
  if (!ReadPart(s.substr(0, p - 1), t.Minuten) || !ReadPart(secs, t.Sekunden)) return false;
  return t.Minuten >= 0 && t.Minuten <= 59999;
}

// Time of day of a date-time value in hundredths of a second.
int32_t TagesZeitHundertstel(TDateTime dt) {
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(dt, h, m, s, ms);
  return h * WKZeitStunde + m * WKZeitMinute + s * WKZeitSekunde + ms / 10;
}

// Expects a time within one day, 0 to WKZeitTag - 1, which GetTime checks before the call.
TDateTime HundertstelAlsZeit(int32_t t) {
  return EncodeTime(t / WKZeitStunde, (t % WKZeitStunde) / WKZeitMinute,
                    (t % WKZeitMinute) / WKZeitSekunde, (t % WKZeitSekunde) * 10);
}

int32_t Saturate(int64_t r) {
  // A result out of range becomes no time and is not clamped to the limit.
  return (r > WKZeitMax || r < -WKZeitMax) ? WKZeitNull : static_cast<int32_t>(r);
}

}  // namespace

// ---- free functions -------------------------------------------------------

int32_t AddZeit(int32_t A, int32_t B) {
  // The codes for no time lie above WKZeitMax and must not enter the sum. SubZeit needs the same
  // test, or no time minus no time would come out as a real 0.
  if (A > WKZeitMax || B > WKZeitMax) return WKZeitNull;
  // Widened before adding, so the sum cannot overflow: 359999999 + 1 reaches Saturate as 360000000
  // and becomes no time.
  return Saturate(int64_t{A} + B);
}

int32_t SubZeit(int32_t A, int32_t B) {
  if (A > WKZeitMax || B > WKZeitMax) return WKZeitNull;
  return Saturate(int64_t{A} - B);
}

int32_t TruncZeit(int32_t AWert, TWKZeitFormat AZf) {
  if (AWert >= WKZeitNull) return AWert;
  switch (FormatNr(AZf)) {
    case 2:
    case 3:
      // Integer division drops the rest toward zero, for negative values too: in whole minutes
      // 372399 gives 372000 and -7000 gives -6000.
      return AWert / WKZeitMinute * WKZeitMinute;
    case 0:
    case 1:
      return AWert / WKZeitSekunde * WKZeitSekunde;
    case 4:
    case 5:
      return AWert / 10 * 10;
    default:
      return AWert;
  }
}

std::string GetZeitAsNumber(int32_t AWert, TWKZeitFormat AZf) {
  if (AWert == WKZeitNull || AWert == WKZeitChipNull || AWert == WKZeitChipErrFirst) return {};
  if (AZf != TWKZeitFormat::SSMMSSZ && AZf != TWKZeitFormat::SSMMSSHH)
    return std::to_string(AWert / WKZeitSekunde);
  const int64_t magnitude = std::abs(int64_t{AWert});
  // The sign is written apart from the digits, because the whole part of -50 is 0 and would lose
  // it; the text is "-0.50", or "-0.5" with tenths.
  std::string text = (AWert < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." +
                     TwoDigits(magnitude % 100);
  if (AZf == TWKZeitFormat::SSMMSSZ) text.pop_back();
  return text;
}

bool FormatHasFraction(TWKZeitFormat AZf) {
  const int f = FormatNr(AZf);
  return f >= 4 && f <= 7;
}

bool IsZeitSeparator(char c) { return ZeitSettings().Separators.find(c) != std::string::npos; }

int FindZeitSeparator(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (IsZeitSeparator(s[i])) return static_cast<int>(i) + 1;
  return 0;
}

std::string GetSIErrText(int32_t AWert) {
  if (AWert == WKZeitChipNull) return "0.00";
  if (AWert < WKZeitChipErrFirst || AWert > WKZeitChipErrLast) return {};
  static const char hex[] = "0123456789ABCDEF";
  // The digit is the distance from WKZeitChipNull: 360000100 gives "Err1" and 360000113 gives
  // "ErrE", so the index stays within 1 to 14.
  return std::string("Err") + hex[AWert - WKZeitChipNull];
}

std::string GetNCText(int32_t AncKen) {
  static const char* const texts[] = {"OK",    "N Ang",      "Aufg",  "Fehlst", "Disqu",
                                      "ZeitUeb", "Swe_Res_OK", "User3", "User4",  "User5"};
  if (AncKen < 0 || AncKen > 9) return {};
  return texts[AncKen];
}

int32_t GetNCSort(int32_t AncKen) {
  static const int32_t ranks[] = {0, 6, 5, 3, 4, 2, 1, 7, 8, 9, 7};
  // A status outside the table is its own rank, so a negative one sorts before status 0 and 11
  // sorts after the ranks of the table.
  if (AncKen < 0 || AncKen > 10) return AncKen;
  return ranks[AncKen];
}

// ---- TWKZeit ----------------------------------------------------------------

void TWKZeit::Clear() { Init(WKZeitNull); }

void TWKZeit::Init(int32_t AWert) { Init(AWert, TWKZeitFormat::SSMMSS, 0, false); }

void TWKZeit::Init(int32_t AWert, int32_t AncKen) {
  // The status is set after the call, since the full Init resets it to 0.
  Init(AWert);
  ncKen = AncKen;
}

void TWKZeit::Init(int32_t AWert, TWKZeitFormat AZf) { Init(AWert, AZf, 0, false); }

void TWKZeit::Init(int32_t AWert, int32_t AncKen, TWKZeitFormat AZf) {
  Init(AWert, AZf, 0, false);
  ncKen = AncKen;
}

// The other overloads end here. All six fields are written, so a reused object keeps nothing of
// its former time.
void TWKZeit::Init(int32_t AWert, TWKZeitFormat AZf, int32_t ANullzeit, bool AAbsolut) {
  WKZeitFormat = AZf;
  Nullzeit = ANullzeit;
  ncKen = 0;
  Wert = AWert;
  WKZeitAbs = AAbsolut;
  ShowSIErrText = false;
}

void TWKZeit::Init(TDateTime AUhrZeit, TWKZeitFormat AZf, int32_t ANullzeit) {
  // Sets no time first, so the early return for an AUhrZeit of 0 leaves a valid empty value.
  Init(WKZeitNull, AZf, ANullzeit, true);
  if (AUhrZeit == 0) return;
  int32_t t = TruncZeit(TagesZeitHundertstel(AUhrZeit), AZf);
  // A clock time before the zero time belongs to the next day. With a zero time of 23:00
  // (8280000), 00:30 (180000) becomes 8820000 and Wert 540000, which is 1:30 hours.
  if (t < ANullzeit) t += WKZeitTag;
  Wert = t - ANullzeit;
}

void TWKZeit::Init(TDateTime AUhrZeit, TWKZeitFormat AZf, TDateTime ANzDatum, int32_t ANullzeit) {
  Init(WKZeitNull, AZf, ANullzeit, true);
  if (AUhrZeit == 0) return;
  const int32_t nz = TruncZeit(ANullzeit, AZf);
  // The zero time becomes a fraction of a day on its date, so the difference spans whole days as
  // well. A time 1.5 days later gives 12960000, which is 36 hours; an earlier one gives a negative
  // Wert.
  const TDateTime referenz = ANzDatum + static_cast<double>(nz) / WKZeitTag;
  const TDateTime d = AUhrZeit - referenz;
  const TDateTime betrag = d < 0 ? -d : d;
  // A coarse bound that keeps the product below well within the range of llround. The exact limit,
  // about 41.7 days, is tested on t.
  if (betrag >= 4500.0) return;  // far beyond the largest time
  // Whole days and the time of day at once, rounded to the millisecond
  // first, so no day is lost to rounding.
  const int64_t t = std::llround(betrag * MSecsPerDay) / 10;
  if (t > WKZeitMax) return;
  Wert = TruncZeit(static_cast<int32_t>(d < 0 ? -t : t), AZf);
}

// A value with a status but no time is not null, because its status still has to be shown.
bool TWKZeit::IsNull() const { return Wert == WKZeitNull && ncKen == 0; }

std::string TWKZeit::RptText() const {
  if (IsNull()) return {};
  // For a running time the status replaces the time; a clock time is shown despite its status.
  if (ncKen != 0 && !WKZeitAbs) return RptNCText();
  if (Wert == WKZeitChipNull) return "0.00";
  // Needs WKZeitChipNull handled before it. Without ShowSIErrText the station's error codes fall
  // through to the next test and show as nothing.
  if (ShowSIErrText && Wert >= WKZeitChipNull) return GetSIErrText(Wert);
  if (Wert >= WKZeitNull) return {};
  int64_t v = Wert;
  if (WKZeitAbs) {
    // Turns the count from the zero time back into a time of day: 8280000 + 540000 wraps to
    // 180000, which is 00:30. The remainder keeps the sign in C++, so a negative one is moved up
    // by a day.
    v = (int64_t{Nullzeit} + Wert) % WKZeitTag;
    if (v < 0) v += WKZeitTag;
  }
  const bool negativ = v < 0;
  std::string text = ZeitText(negativ ? -v : v, WKZeitFormat, WKZeitAbs);
  if (negativ && !text.empty()) text.insert(0, "-");
  return text;
}

std::string TWKZeit::RptNCText() const { return GetNCText(ncKen); }

std::string TWKZeit::RptDiffText() const {
  if (Wert == WKZeitNull) return {};
  // RptText already writes the minus, so just the plus is added here; a difference of 0 gets no
  // sign.
  return (Wert > 0 ? "+" : "") + RptText();
}

std::string TWKZeit::RptExcelText() const {
  std::string text = RptText();
  // What follows supplies the hour part that RptText drops below one hour. Clock times already
  // have it, and the codes for no time exceed an hour and leave here as well.
  if (text.empty() || ncKen != 0 || WKZeitAbs || !IsHourFormat(WKZeitFormat) ||
      std::abs(int64_t{Wert}) >= WKZeitStunde)
    return text;
  // Works on a positive copy, so that the zeros go before the digits and not before the sign:
  // -12300 gives "2:03", then "02:03", "0:02:03" and "-0:02:03".
  TWKZeit betrag = *this;
  betrag.Wert = Wert < 0 ? -Wert : Wert;
  std::string minuten = betrag.RptText();
  const int32_t m = betrag.Wert / WKZeitMinute;
  if (m < 10) minuten.insert(0, "0");
  minuten.insert(0, std::string("0") + TimeSep());
  if (Wert < 0) minuten.insert(0, "-");
  return minuten;
}

std::string TWKZeit::RptNcExcelText() const {
  return ncKen != 0 ? RptNCText() : RptExcelText();
}

int32_t TWKZeit::GetRptNCSort() const { return GetNCSort(ncKen); }

int TWKZeit::CompareTo(const TWKZeit& AWKZeit2) const {
  const int32_t r1 = GetRptNCSort(), r2 = AWKZeit2.GetRptNCSort();
  if (r1 != r2) return r1 < r2 ? -1 : 1;
  // WKZeitNull is larger than any real time, so within one rank the missing times come last.
  if (Wert != AWKZeit2.Wert) return Wert < AWKZeit2.Wert ? -1 : 1;
  return 0;
}

TDateTime TWKZeit::GetTime() const {
  if (Wert >= WKZeitNull) return 0;
  int64_t t = Wert;
  if (Nullzeit < WKZeitNull) t += Nullzeit;
  // Unlike RptText, this does not wrap at midnight: a sum outside the one day gives 0, the same as
  // no time.
  if (t < 0 || t >= WKZeitTag) return 0;
  return HundertstelAlsZeit(TruncZeit(static_cast<int32_t>(t), WKZeitFormat));
}

bool TWKZeit::StrToZeit(std::string_view ZeitStr) {
  std::string s = UpperTrim(ZeitStr);
  if (s.empty()) {
    Wert = WKZeitNull;
    return true;
  }
  // A minus is accepted as the first character alone, so no later part can bring its own sign. The
  // text is known not to be empty here.
  if (s.find('-', 1) != std::string::npos) return false;
  const bool negativ = s[0] == '-';
  if (negativ) s.erase(0, 1);
  if (!CompleteZeitText(s, WKZeitFormat)) return false;
  // The length is tested first, because the index would wrap around for a shorter text.
  if (s.size() < 3 || !IsZeitSeparator(s[s.size() - 3])) return false;
  int32_t hundertstel = 0;
  if (!ReadPart(s.substr(s.size() - 2), hundertstel)) return false;
  s.resize(s.size() - 3);
  TZeitTeile t;
  const bool ok = IsHourFormat(WKZeitFormat) ? SplitHourForm(s, WKZeitAbs, t) : SplitMinuteForm(s, t);
  if (!ok || t.Sekunden < 0 || t.Sekunden > 59) return false;
  // In SSMMSS "1:02:03" has become "1:02:03,00" and gives 360000 + 12000 + 300 = 372300. The
  // limits on the parts keep the sum at or below WKZeitMax.
  int64_t w = int64_t{t.Stunden} * WKZeitStunde + int64_t{t.Minuten} * WKZeitMinute +
              int64_t{t.Sekunden} * WKZeitSekunde + hundertstel;
  if (w < WKZeitNull) {
    // Clock times are stored as the distance from the zero time, which RptText adds again.
    if (WKZeitAbs) w -= Nullzeit;
    if (negativ) w = -w;
  }
  Wert = static_cast<int32_t>(w);
  return true;
}

bool TWKZeit::CheckFormat(std::string_view ZeitStr) {
  if (!StrToZeit(ZeitStr)) return false;
  if (FormatHasFraction(WKZeitFormat) || !WKZeitAbs || Wert >= WKZeitNull) return true;
  // StrToZeit has taken the zero time off; adding it gives back the clock time as typed, which the
  // tests below need.
  int64_t c = int64_t{Wert} + Nullzeit;
  // A short entry of a clock time is hours and minutes: 12:30 is 12:30:00.
  // A leading zero keeps the full reading (00:12:30).
  if (c < WKZeitStunde && (ZeitStr.empty() || ZeitStr[0] != '0')) {
    // 143999 is 23 minutes 59.99 seconds, the last reading that still makes a time of day; 24:00
    // gives 144000 and is refused.
    if (c > 143999) return false;
    // Minutes become hours and seconds become minutes: 12:30 was read as 75000 and is now 4500000.
    c *= 60;
  }
  // Competitions run past midnight: a clock time earlier than the zero time
  // is read as the following day's.
  if (c < Nullzeit) c += WKZeitTag;
  Wert = static_cast<int32_t>(c - Nullzeit);
  return true;
}

// Cuts toward zero, as TruncZeit does: in whole seconds 199 becomes 100, not 200.
void TWKZeit::RoundTime() { Wert = TruncZeit(Wert, WKZeitFormat); }

// Takes over just the other's Wert; this object's format, zero time and status stay.
void TWKZeit::Add(const TWKZeit& AWKZeit2) { Wert = AddZeit(Wert, AWKZeit2.Wert); }

void TWKZeit::Sub(const TWKZeit& AWKZeit2) { Wert = SubZeit(Wert, AWKZeit2.Wert); }

// ---- TWKZeitListe ---------------------------------------------------------

void TWKZeitListe::AddObject(int32_t AIdNr, int32_t AWert, int32_t AncKen) {
  auto item = std::make_unique<TWKZeitItem>();
  item->IdNr = AIdNr;
  item->ncKen = AncKen;
  item->Wert = AWert;
  FItems.push_back(std::move(item));
}

void TWKZeitListe::Clear() { FItems.clear(); }

void TWKZeitListe::SortList() {
  // The temporary values exist to reuse CompareTo, so the list follows the same ranks as single
  // times. The format they get has no part in the comparison.
  std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) {
    TWKZeit za, zb;
    za.Init(a->Wert, a->ncKen);
    zb.Init(b->Wert, b->ncKen);
    return za.CompareTo(zb) < 0;
  });
}

const TWKZeitItem& TWKZeitListe::Items(int Index) const {
  // Tested while the index is still signed, since a negative one would become a huge size_t.
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  // The items are held by pointer, so this reference outlives AddObject and SortList, but not
  // Clear.
  return *FItems[static_cast<size_t>(Index)];
}
