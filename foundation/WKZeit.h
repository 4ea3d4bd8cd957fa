// One value type for all times of a competition, so clock times and running
// times share their arithmetic and rounding: a signed count of hundredths of
// a second that also knows how it is shown (its format, and clock or running
// time), the competition's zero time it counts from, and a result status.
// Texts are Windows-1252 byte strings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"

constexpr int32_t WKZeitSekunde = 100;
constexpr int32_t WKZeitMinute = 6000;
constexpr int32_t WKZeitStunde = 360000;
constexpr int32_t WKZeitTag = 8640000;
// 999 hours 59:59.99; anything above counts as no time in the arithmetic.
constexpr int32_t WKZeitMax = 359999999;
// "No time": the value that stored competition tables and punch logs hold
// where a time is missing. Files already written hold it, so it never changes.
constexpr int32_t WKZeitNull = 360000001;
// The station could not give a time: always shown as "0.00".
constexpr int32_t WKZeitChipNull = 360000099;
constexpr int32_t WKZeitChipErrFirst = 360000100;
constexpr int32_t WKZeitChipErrLast = 360000113;

// Odd values show an hour part; values 4 to 7 carry a fraction. The value
// is stored as a byte and may hold an unknown format above 7.
enum class TWKZeitFormat : uint8_t {
  MMMSS = 0,
  SSMMSS = 1,
  MMM = 2,
  SSMM = 3,
  MMMSSZ = 4,
  SSMMSSZ = 5,
  MMMSSHH = 6,
  SSMMSSHH = 7,
};

struct TWKZeit {
  TWKZeitFormat WKZeitFormat = TWKZeitFormat::SSMMSS;
  int32_t Nullzeit = 0;
  int32_t ncKen = 0;
  int32_t Wert = WKZeitNull;
  bool WKZeitAbs = false;
  bool ShowSIErrText = false;

  void Clear();
  void Init(int32_t AWert);
  void Init(int32_t AWert, int32_t AncKen);
  void Init(int32_t AWert, TWKZeitFormat AZf);
  void Init(int32_t AWert, int32_t AncKen, TWKZeitFormat AZf);
  void Init(int32_t AWert, TWKZeitFormat AZf, int32_t ANullzeit, bool AAbsolut);
  void Init(TDateTime AUhrZeit, TWKZeitFormat AZf, int32_t ANullzeit);
  void Init(TDateTime AUhrZeit, TWKZeitFormat AZf, TDateTime ANzDatum, int32_t ANullzeit);

  bool IsNull() const;
  std::string RptText() const;
  std::string RptNCText() const;
  std::string RptDiffText() const;
  std::string RptExcelText() const;
  std::string RptNcExcelText() const;
  int32_t GetRptNCSort() const;
  // Orders by (status rank, Wert): a strict weak ordering, so statuses of
  // equal rank (7 and 10) order by their times.
  int CompareTo(const TWKZeit& AWKZeit2) const;
  TDateTime GetTime() const;

  // Both leave Wert unchanged on failure and never raise.
  bool StrToZeit(std::string_view ZeitStr);
  bool CheckFormat(std::string_view ZeitStr);

  void RoundTime();
  // No time when either value is no time or the result leaves the range of
  // real times (see AddZeit).
  void Add(const TWKZeit& AWKZeit2);
  void Sub(const TWKZeit& AWKZeit2);
};

// A + B and A - B; no time when either value is above WKZeitMax or when the
// result lies outside -WKZeitMax .. WKZeitMax (never a silent wrap).
int32_t AddZeit(int32_t A, int32_t B);
int32_t SubZeit(int32_t A, int32_t B);
// Truncates toward zero to the precision of the format; values of no time
// and above pass unchanged.
int32_t TruncZeit(int32_t AWert, TWKZeitFormat AZf);
std::string GetZeitAsNumber(int32_t AWert, TWKZeitFormat AZf);
bool FormatHasFraction(TWKZeitFormat AZf);
bool IsZeitSeparator(char c);
int FindZeitSeparator(std::string_view s);  // 1-based, 0 when none
std::string GetSIErrText(int32_t AWert);
std::string GetNCText(int32_t AncKen);
int32_t GetNCSort(int32_t AncKen);

struct TWKZeitItem {
  int32_t IdNr = 0;
  int32_t ncKen = 0;
  int32_t Wert = WKZeitNull;
};

// A list of (IdNr, ncKen, Wert) items that owns them. SortList orders by
// TWKZeit::CompareTo and keeps equal items in the order they were added.
class TWKZeitListe {
public:
  virtual ~TWKZeitListe() = default;
  virtual void AddObject(int32_t AIdNr, int32_t AWert, int32_t AncKen);
  void Clear();
  void SortList();
  int Count() const { return static_cast<int>(FItems.size()); }
  const TWKZeitItem& Items(int Index) const;
  const TWKZeitItem& operator[](int Index) const { return Items(Index); }

private:
  std::vector<std::unique_ptr<TWKZeitItem>> FItems;
};
