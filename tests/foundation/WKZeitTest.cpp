// Competition times: display texts, parsing, short clock-time entry,
// ordering and arithmetic, as tables of cases. The time separator is the
// German colon of the default format settings.
#include "foundation/WKZeit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <tuple>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"

namespace w_k_zeit_test {

namespace {

using F = TWKZeitFormat;

// Builds a time record for one case. The value and the zero time count hundredths of a second, so
// 33000 is 5:30 and 3600000 is ten o'clock. The order differs from Init: here abs comes before
// nullzeit, there the zero time comes first. Swapped arguments would still compile, because bool
// and int32_t convert into each other. The status ncKen is set after Init, which gets no status in
// this call.
TWKZeit Zeit(int32_t wert, F zf, bool abs = false, int32_t nullzeit = 0, int32_t ncKen = 0) {
  TWKZeit z;
  z.Init(wert, zf, nullzeit, abs);
  z.ncKen = ncKen;
  return z;
}

// One row for a display test, filled by position, so the order of the fields must match the rows.
// The spreadsheet cases further down use it too.
struct TextCase {
  int32_t Wert;
  F Format;
  bool Abs;
  int32_t Nullzeit;
  const char* Text;
};

TEST(WKZeitText, AllFormatsWithSignAbsoluteAndRelative) {
  // Fractions are cut, not rounded: 12345678 ends in 36,78 seconds and shows 36,7 in tenths. For
  // absolute times the zero time is added and the sum brought into one day: -3700000 + 3600000 =
  // -100000, plus a day of 8640000 gives 8540000, which is 23:43:20.
  const TextCase cases[] = {
      {12345678, F::SSMMSSHH, false, 0, "34:17:36,78"},
      {12345678, F::MMMSSHH, false, 0, "2057:36,78"},
      {12345678, F::SSMMSSZ, false, 0, "34:17:36,7"},
      {12345678, F::MMMSSZ, false, 0, "2057:36,7"},
      {12345678, F::SSMM, false, 0, "34:17"},
      {12345678, F::MMM, false, 0, "2057"},
      {12345678, F::SSMMSS, false, 0, "34:17:36"},
      {12345678, F::MMMSS, false, 0, "2057:36"},
      // Relative and below one hour: no hour part.
      {33000, F::SSMMSS, false, 0, "5:30"},
      {33000, F::MMMSS, false, 0, "5:30"},
      {33000, F::SSMM, false, 0, "5"},
      {33000, F::MMM, false, 0, "5"},
      {33050, F::SSMMSSZ, false, 0, "5:30,5"},
      {33001, F::SSMMSSHH, false, 0, "5:30,01"},
      {0, F::SSMMSS, false, 0, "0:00"},
      // Negative running times carry one sign in front.
      {-33000, F::SSMMSS, false, 0, "-5:30"},
      {-33050, F::SSMMSSZ, false, 0, "-5:30,5"},
      {-372300, F::SSMMSS, false, 0, "-1:02:03"},
      {-33000, F::MMMSSHH, false, 0, "-5:30,00"},
      // Absolute: the clock time, zero time added, wrapped into one day.
      {4500000, F::SSMM, true, 0, "12:30"},
      {-100, F::SSMMSS, true, 0, "23:59:59"},
      {100000, F::SSMMSS, true, 3600000, "10:16:40"},
      {33000, F::SSMMSS, true, 0, "0:05:30"},
      {8640000 + 100000, F::SSMMSS, true, 3600000, "10:16:40"},
      {-3700000, F::SSMMSSHH, true, 3600000, "23:43:20,00"},
      {33000, F::MMMSS, true, 0, "5:30"},
      // An unknown format shows nothing.
      {33000, static_cast<F>(8), false, 0, ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Wert << " format " << int(c.Format) << " abs " << c.Abs);
    EXPECT_EQ(Zeit(c.Wert, c.Format, c.Abs, c.Nullzeit).RptText(), c.Text);
  }
}

// A status replaces the time in a relative record, but an absolute one goes on showing the clock
// time: with status 3, 4500000 gives "Fehlst" or 12:30:00. Without a time, the absolute record
// shows nothing, whatever its status.
TEST(WKZeitText, StatusNoTimeAndChipValues) {
  TWKZeit z;
  z.Clear();
  EXPECT_EQ(z.RptText(), "");
  EXPECT_EQ(Zeit(4500000, F::SSMMSS, false, 0, 3).RptText(), "Fehlst");
  EXPECT_EQ(Zeit(4500000, F::SSMMSS, true, 0, 3).RptText(), "12:30:00");
  EXPECT_EQ(Zeit(WKZeitNull, F::SSMMSS, false, 0, 1).RptText(), "N Ang");
  EXPECT_EQ(Zeit(WKZeitNull, F::SSMMSS, true, 0, 1).RptText(), "");

  // WKZeitChipNull itself reads "0.00" with or without ShowSIErrText. The error values above it
  // stay empty until that flag is set on the record.
  TWKZeit chip = Zeit(WKZeitChipNull, F::SSMMSS);
  EXPECT_EQ(chip.RptText(), "0.00");
  chip.ShowSIErrText = true;
  EXPECT_EQ(chip.RptText(), "0.00");
  TWKZeit err = Zeit(WKZeitChipNull + 6, F::SSMMSS);
  EXPECT_EQ(err.RptText(), "");
  err.ShowSIErrText = true;
  EXPECT_EQ(err.RptText(), "Err6");
}

TEST(WKZeitText, StatusTextsAndRanks) {
  // Each row holds status, text and sort rank. The rank is not the status number: status 1 sorts
  // behind 2 to 6, and status 10 shares rank 7 with status 7. Numbers outside the known range,
  // such as 11 and -2, have no text and are their own rank.
  const std::tuple<int, const char*, int> cases[] = {
      {0, "OK", 0},      {1, "N Ang", 6},      {2, "Aufg", 5},   {3, "Fehlst", 3},
      {4, "Disqu", 4},   {5, "ZeitUeb", 2},    {6, "Swe_Res_OK", 1}, {7, "User3", 7},
      {8, "User4", 8},   {9, "User5", 9},      {10, "", 7},      {11, "", 11},
      {-2, "", -2},
  };
  for (const auto& [ncKen, text, rank] : cases) {
    SCOPED_TRACE(ncKen);
    TWKZeit z;
    // With two arguments, Init takes a value and a status, not a format.
    z.Init(100, ncKen);
    EXPECT_EQ(z.RptNCText(), text);
    EXPECT_EQ(z.GetRptNCSort(), rank);
  }
}

TEST(WKZeitText, SIErrTexts) {
  // The distance from WKZeitChipNull is shown as one hexadecimal digit, so 10 gives ErrA and 14
  // gives ErrE. From 15 on, as for ordinary times and for no time, the text is empty.
  const std::pair<int32_t, const char*> cases[] = {
      {WKZeitChipNull, "0.00"}, {WKZeitChipNull + 1, "Err1"}, {WKZeitChipNull + 10, "ErrA"},
      {WKZeitChipNull + 14, "ErrE"}, {WKZeitChipNull + 15, ""}, {WKZeitNull, ""}, {500, ""},
  };
  for (const auto& [wert, text] : cases) EXPECT_EQ(GetSIErrText(wert), text) << wert;
}

TEST(WKZeitText, DiffAndSpreadsheetTexts) {
  // A difference carries its sign in both directions, while zero has none and a missing time gives
  // an empty text.
  EXPECT_EQ(Zeit(33000, F::SSMMSS).RptDiffText(), "+5:30");
  EXPECT_EQ(Zeit(-33000, F::SSMMSS).RptDiffText(), "-5:30");
  EXPECT_EQ(Zeit(0, F::SSMMSS).RptDiffText(), "0:00");
  EXPECT_EQ(Zeit(WKZeitNull, F::SSMMSS).RptDiffText(), "");

  // Relative times below one hour in an hour format get a zero hour and two-digit minutes, so that
  // 5:30 cannot be taken for five and a half hours. The sign stays in front of the added hour, and
  // 75000 in hours and minutes is cut from 12:30 minutes to 0:12.
  const TextCase excel[] = {
      {33000, F::SSMMSS, false, 0, "0:05:30"},
      {-33000, F::SSMMSS, false, 0, "-0:05:30"},
      {75000, F::SSMM, false, 0, "0:12"},
      {66000, F::SSMMSS, false, 0, "0:11:00"},
      {33050, F::SSMMSSZ, false, 0, "0:05:30,5"},
      {372300, F::SSMMSS, false, 0, "1:02:03"},  // an hour or more stays
      {33000, F::MMMSS, false, 0, "5:30"},       // minute formats stay
      {33000, F::SSMMSS, true, 0, "0:05:30"},    // absolute stays
  };
  for (const TextCase& c : excel) {
    SCOPED_TRACE(testing::Message() << c.Wert << " format " << int(c.Format));
    EXPECT_EQ(Zeit(c.Wert, c.Format, c.Abs, c.Nullzeit).RptExcelText(), c.Text);
  }
  // The status wins here even in an absolute record, unlike in RptText, where the clock time
  // stays.
  EXPECT_EQ(Zeit(33000, F::SSMMSS, false, 0, 2).RptNcExcelText(), "Aufg");
  EXPECT_EQ(Zeit(33000, F::SSMMSS, true, 0, 2).RptNcExcelText(), "Aufg");
  EXPECT_EQ(Zeit(33000, F::SSMMSS).RptNcExcelText(), "0:05:30");
}

TEST(WKZeitText, NumberTexts) {
  // The number is in seconds with a decimal point, whatever the separator of the display texts.
  // Decimals appear for the two hour formats with a fraction; the minute formats with a fraction
  // give whole seconds. Cutting goes towards zero, so -150 becomes -1 and not -2.
  const std::tuple<int32_t, F, const char*> cases[] = {
      {12345, F::SSMMSSHH, "123.45"}, {12345, F::SSMMSSZ, "123.4"}, {12345, F::MMMSS, "123"},
      {12345, F::MMMSSZ, "123"},      {12345, F::MMMSSHH, "123"},   {12345, F::SSMM, "123"},
      {5, F::SSMMSSHH, "0.05"},       {-12345, F::SSMMSSHH, "-123.45"}, {-150, F::SSMMSS, "-1"},
      {WKZeitNull, F::SSMMSSHH, ""},  {WKZeitChipNull, F::SSMMSS, ""}, {WKZeitChipErrFirst, F::SSMMSS, ""},
  };
  for (const auto& [wert, zf, text] : cases)
    EXPECT_EQ(GetZeitAsNumber(wert, zf), text) << wert << " format " << int(zf);
}

// One text with the value it must parse to. For absolute rows that value is relative to Nullzeit:
// 12:00:00 is 4320000, less 3600000 gives 720000.
struct ParseCase {
  const char* Text;
  F Format;
  bool Abs;
  int32_t Nullzeit;
  int32_t Wert;
};

TEST(WKZeitParse, Accepted) {
  // The format decides what the parts mean. "5:30,5" is 5 h 30 min 5 s, or 19805 s, in a format
  // without fraction, but 330.5 s in MMMSSZ. With two parts in SSMMSS the first one is minutes and
  // may exceed 59: 62 * 60 + 3 = 3723 s.
  const ParseCase cases[] = {
      {"1:02:03", F::SSMMSS, false, 0, 372300},
      {"62:03", F::SSMMSS, false, 0, 372300},  // minutes and seconds
      {"-5:30", F::SSMMSS, false, 0, -33000},
      {"  5:30 ", F::SSMMSS, false, 0, 33000},
      {"", F::SSMMSS, false, 0, WKZeitNull},
      {"   ", F::SSMMSSHH, false, 0, WKZeitNull},
      {"999:59:59", F::SSMMSS, false, 0, 359999900},
      {"5:30,5", F::SSMMSS, false, 0, 1980500},  // any separator: 5:30:05
      {"30", F::SSMM, false, 0, 180000},
      {"1:30", F::SSMM, false, 0, 540000},
      {"12:34", F::MMMSS, false, 0, 75400},
      {"59999:59", F::MMMSS, false, 0, 359999900},
      {"90", F::MMM, false, 0, 540000},
      {"5:30,5", F::MMMSSZ, false, 0, 33050},
      {"1:05:30,5", F::SSMMSSZ, false, 0, 393050},
      {"5:30,25", F::MMMSSHH, false, 0, 33025},
      {"1.02,03,45", F::SSMMSSHH, false, 0, 372345},
      {"34:17:36,78", F::SSMMSSHH, false, 0, 12345678},
      {"-0:00:01,00", F::SSMMSSHH, false, 0, -100},
      {"12:00:00", F::SSMMSS, true, 3600000, 720000},
      {"23:59:59", F::SSMMSS, true, 0, 8639900},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.Text << "\" format " << int(c.Format));
    // The record starts with 4242, so the empty texts prove that parsing really writes WKZeitNull
    // and does not just leave the record alone.
    TWKZeit z = Zeit(4242, c.Format, c.Abs, c.Nullzeit);
    EXPECT_TRUE(z.StrToZeit(c.Text));
    EXPECT_EQ(z.Wert, c.Wert);
  }
}

TEST(WKZeitParse, RejectedKeepTheValue) {
  // Minutes are limited to 59 once hours stand before them, though "62:03" is accepted. The
  // fraction must have exactly the digits of the format: "5:30" fails in MMMSSZ and "5:30,5" in
  // MMMSSHH. Absolute times end before 24 hours, also when written as 1440 minutes, and relative
  // ones before 1000 hours, which is 60000 minutes.
  const std::tuple<const char*, F, bool> cases[] = {
      {"1:60:00", F::SSMMSS, false},   {"1:00:60", F::SSMMSS, false},
      {"12:3", F::MMMSS, false},       {"5:-30", F::SSMMSS, false},
      {"-", F::SSMMSS, false},         {"--5:30", F::SSMMSS, false},
      {"5:30", F::MMMSSZ, false},      {"5:30,5", F::MMMSSHH, false},
      {"1000:00:00", F::SSMMSS, false}, {"24:00:00", F::SSMMSS, true},
      {"1440:00", F::SSMMSS, true},    {"60000:00", F::SSMMSS, false},
      {"abc", F::SSMMSS, false},       {"5:3x", F::SSMMSS, false},
      {":30", F::SSMMSS, false},       {"5:", F::SSMMSS, false},
      {"5 30", F::SSMMSS, false},      {"60000:00", F::MMMSS, false},
      {"5:30", F::MMM, false},         {"1:00:00:00", F::SSMMSS, false},
      {"5:30:00,5", F::SSMMSS, false}, {"5:30", static_cast<F>(8), false},
      {"99999999999:00", F::MMMSS, false},
  };
  for (const auto& [text, zf, abs] : cases) {
    SCOPED_TRACE(testing::Message() << '"' << text << "\" format " << int(zf));
    TWKZeit z = Zeit(4242, zf, abs);
    EXPECT_FALSE(z.StrToZeit(text));
    EXPECT_EQ(z.Wert, 4242);
  }
}

// Ok and Wert are separate expectations because a refused text can still change the value, so
// callers cannot take false to mean that the old value was kept.
struct CheckCase {
  const char* Text;
  F Format;
  bool Abs;
  int32_t Nullzeit;
  bool Ok;
  int32_t Wert;
};

TEST(WKZeitParse, CheckFormatShortClockTimeEntry) {
  const int32_t zehnUhr = 3600000;
  // In absolute records without fraction, two parts are tried as hours and minutes: "9:30" is
  // 3420000, less 3600000 gives -180000, plus one day 8460000. "24:00" is no clock time, so it
  // counts as 24 minutes, 144000 less the zero time, and the result is false. "00:05" stays five
  // seconds; five past midnight needs all three parts, as in "0:05:00".
  const CheckCase cases[] = {
      // Zero time 10:00: clock times before it belong to the next day.
      {"09:00:00", F::SSMMSS, true, zehnUhr, true, 8280000},
      {"9:30", F::SSMMSS, true, zehnUhr, true, 8460000},
      {"23:59", F::SSMMSS, true, zehnUhr, true, 5034000},
      {"24:00", F::SSMMSS, true, zehnUhr, false, 144000 - zehnUhr},
      {"12:30", F::SSMMSS, true, zehnUhr, true, 900000},
      {"00:12:30", F::SSMMSS, true, zehnUhr, true, 75000 + 8640000 - zehnUhr},
      {"10:00:00", F::SSMMSS, true, zehnUhr, true, 0},
      {"25:00:00", F::SSMMSS, true, zehnUhr, false, 4242},
      // Zero time 0.
      {"12:30", F::SSMMSS, true, 0, true, 4500000},
      {"00:05", F::SSMMSS, true, 0, true, 500},
      {"0:05:00", F::SSMMSS, true, 0, true, 30000},
      {"9:30", F::MMMSS, true, 0, true, 3420000},
      {"30:00", F::SSMMSS, true, 0, false, 180000},
      {"", F::SSMMSS, true, 0, true, WKZeitNull},
      // Relative records and fraction formats take the text as it is.
      {"12:30", F::SSMMSS, false, 0, true, 75000},
      {"12:30,5", F::SSMMSSZ, true, 0, true, 75050},
      {"1:60", F::SSMMSS, false, 0, false, 4242},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.Text << "\" format " << int(c.Format) << " abs "
                                    << c.Abs << " zero " << c.Nullzeit);
    TWKZeit z = Zeit(4242, c.Format, c.Abs, c.Nullzeit);
    EXPECT_EQ(z.CheckFormat(c.Text), c.Ok);
    EXPECT_EQ(z.Wert, c.Wert);
  }
}

TEST(WKZeitValue, TruncationToTheFormat) {
  // Despite its name, RoundTime cuts towards zero: 12345 becomes 12300 in seconds and -12345
  // becomes -12300. A value just above WKZeitNull is no time and must come through unchanged.
  const std::tuple<int32_t, F, int32_t> cases[] = {
      {12345, F::SSMM, 12000},   {12345, F::MMM, 12000},     {12345, F::SSMMSS, 12300},
      {12345, F::MMMSS, 12300},  {12345, F::SSMMSSZ, 12340}, {12345, F::MMMSSZ, 12340},
      {12345, F::SSMMSSHH, 12345}, {-12345, F::SSMMSS, -12300}, {-12345, F::SSMM, -12000},
      {WKZeitNull + 49, F::SSMMSS, WKZeitNull + 49},
  };
  for (const auto& [wert, zf, expected] : cases) {
    TWKZeit z = Zeit(wert, zf);
    z.RoundTime();
    EXPECT_EQ(z.Wert, expected) << wert << " format " << int(zf);
  }
}

TEST(WKZeitValue, InitFromClockTime) {
  TWKZeit z;
  z.Init(EncodeTime(10, 16, 40, 0) + 45000, F::SSMMSS, 3600000);  // the date is ignored
  EXPECT_EQ(z.Wert, 100000);
  EXPECT_TRUE(z.WKZeitAbs);
  // Nine o'clock lies before the zero time of ten, so it counts as the next day: 3240000 - 3600000
  // + 8640000 = 8280000.
  z.Init(EncodeTime(9, 0, 0, 0), F::SSMMSS, 3600000);
  EXPECT_EQ(z.Wert, 8280000);
  // 555 milliseconds are 55.5 hundredths; they are cut to 55, and to 50 in the format with tenths.
  z.Init(EncodeTime(10, 0, 0, 555), F::SSMMSSHH, 0);
  EXPECT_EQ(z.Wert, 3600055);
  z.Init(EncodeTime(10, 0, 0, 555), F::SSMMSSZ, 0);
  EXPECT_EQ(z.Wert, 3600050);
  // A TDateTime of 0 means no time here, not midnight. The absolute flag and the zero time are set
  // all the same, so the record is ready for a later entry.
  z.Init(TDateTime(0), F::SSMM, 3600000);
  EXPECT_EQ(z.Wert, WKZeitNull);
  EXPECT_TRUE(z.WKZeitAbs);
  EXPECT_EQ(z.Nullzeit, 3600000);
}

TEST(WKZeitValue, InitFromDateAndZeroDate) {
  const TDateTime nzDatum = EncodeDate(2024, 5, 4);
  const int32_t zehnUhr = 3600000;
  // With a zero date the days count and nothing wraps: two days and one hour before the start is
  // -(2 * WKZeitTag + 360000). The 1e-11 day taken off is less than a microsecond, about one step
  // of a double of this size; cut without tolerance, it would cost a whole second.
  const std::pair<TDateTime, int32_t> cases[] = {
      {nzDatum + EncodeTime(10, 16, 40, 0), 100000},
      {nzDatum + 1 + EncodeTime(10, 0, 0, 0), WKZeitTag},
      {nzDatum + 1 + EncodeTime(10, 0, 0, 0) - 1e-11, WKZeitTag},  // no day lost to rounding
      {nzDatum + EncodeTime(10, 0, 1, 999), 100},                 // truncated to seconds
      {nzDatum - 2 + EncodeTime(9, 0, 0, 0), -(2 * WKZeitTag + 360000)},
      {nzDatum + 5000, WKZeitNull},  // beyond the largest time
      {0, WKZeitNull},
  };
  for (const auto& [uhrZeit, wert] : cases) {
    TWKZeit z;
    // This overload takes the zero date before the zero time; the one without a date has the zero
    // time in that place.
    z.Init(uhrZeit, F::SSMMSS, nzDatum, zehnUhr);
    EXPECT_EQ(z.Wert, wert) << uhrZeit;
    EXPECT_TRUE(z.WKZeitAbs);
    EXPECT_EQ(z.Nullzeit, zehnUhr);
  }
}

TEST(WKZeitValue, GetTime) {
  // GetTime adds the zero time and returns a fraction of a day: 900000 + 3600000 = 4500000, half
  // past twelve. The value is first cut to the format, so 99 hundredths vanish in SSMMSS and
  // become 990 ms in SSMMSSHH.
  EXPECT_DOUBLE_EQ(Zeit(4500000, F::SSMMSS, true, 0).GetTime(), EncodeTime(12, 30, 0, 0));
  EXPECT_DOUBLE_EQ(Zeit(900000, F::SSMMSS, true, 3600000).GetTime(), EncodeTime(12, 30, 0, 0));
  EXPECT_DOUBLE_EQ(Zeit(4500099, F::SSMMSS, true, 0).GetTime(), EncodeTime(12, 30, 0, 0));
  EXPECT_DOUBLE_EQ(Zeit(4500099, F::SSMMSSHH, true, 0).GetTime(), EncodeTime(12, 30, 0, 990));
  // No time, a negative time and a full day or more have no clock time and give 0, which is also
  // the value of midnight.
  EXPECT_EQ(Zeit(WKZeitNull, F::SSMMSS).GetTime(), 0);
  EXPECT_EQ(Zeit(-100, F::SSMMSS).GetTime(), 0);
  EXPECT_EQ(Zeit(WKZeitTag, F::SSMMSS).GetTime(), 0);
}

TEST(WKZeitValue, SeparatorSet) {
  // Positions count from 1, and 0 means that no separator was found. Neither blank nor semicolon
  // is one.
  const std::pair<const char*, int> cases[] = {
      {"5:30", 2}, {"abc", 0}, {"1.5", 2}, {",", 1}, {"", 0}, {"12 30;", 0},
  };
  for (const auto& [text, pos] : cases) EXPECT_EQ(FindZeitSeparator(text), pos) << text;
  EXPECT_TRUE(IsZeitSeparator(':'));
  EXPECT_FALSE(IsZeitSeparator('-'));
  EXPECT_TRUE(FormatHasFraction(F::MMMSSZ));
  EXPECT_FALSE(FormatHasFraction(F::SSMM));
  EXPECT_FALSE(FormatHasFraction(static_cast<F>(8)));
}

// ---- arithmetic ---------------------------------------------------------------

TEST(WKZeitArithmetic, AddAndSubNeverWrap) {
  // A result outside plus or minus WKZeitMax becomes WKZeitNull. A high operand that is no time
  // does the same: 500 - 360000000 gives no time, although the difference is smaller in size than
  // 359999900, the parsed 999:59:59. INT32_MIN twice adds up to -2^32, which would wrap to a
  // plausible 0 in 32 bits.
  const std::tuple<int32_t, int32_t, int32_t, int32_t> cases[] = {
      // A, B, AddZeit, SubZeit
      {WKZeitNull, 500, WKZeitNull, WKZeitNull},
      {500, 360000000, WKZeitNull, WKZeitNull},
      {-500, 200, -300, -700},
      {100, 200, 300, -100},
      {WKZeitMax, 0, WKZeitMax, WKZeitMax},
      {WKZeitMax, 1, WKZeitNull, WKZeitMax - 1},
      {-WKZeitMax, 1, -WKZeitMax + 1, WKZeitNull},
      {200, -WKZeitMax, 200 - WKZeitMax, WKZeitNull},
      {INT32_MIN, -1, WKZeitNull, WKZeitNull},
      {INT32_MIN, INT32_MIN, WKZeitNull, 0},
      {0, WKZeitChipNull, WKZeitNull, WKZeitNull},
  };
  for (const auto& [a, b, sum, diff] : cases) {
    EXPECT_EQ(AddZeit(a, b), sum) << a << " + " << b;
    EXPECT_EQ(SubZeit(a, b), diff) << a << " - " << b;
  }
}

TEST(WKZeitArithmetic, RecordKeepsItsSettings) {
  TWKZeit a = Zeit(1000, F::SSMMSSHH, true, 3600000, 3);
  // The second operand has a coarser format on purpose: its 250 hundredths must count in full, not
  // be cut to minutes, and its format must not pass to the first record.
  TWKZeit b = Zeit(250, F::MMM);
  a.Add(b);
  EXPECT_EQ(a.Wert, 1250);
  a.Sub(b);
  a.Sub(b);
  EXPECT_EQ(a.Wert, 750);
  EXPECT_EQ(a.WKZeitFormat, F::SSMMSSHH);
  EXPECT_EQ(a.ncKen, 3);
  EXPECT_EQ(a.Nullzeit, 3600000);
  // Past the largest time, the sum 750 + WKZeitMax turns into no time.
  b.Wert = WKZeitMax;
  a.Add(b);
  EXPECT_EQ(a.Wert, WKZeitNull);
}

// ---- ordering -------------------------------------------------------------------

TEST(WKZeitOrder, CompareTo) {
  // The rank of the status decides first, then the value. Status 5 with value 1 therefore sorts
  // behind status 6 with 999, as their ranks are 2 and 1. Statuses 7 and 10 share rank 7, so there
  // the time decides, and equal times compare as 0.
  const std::tuple<int, int32_t, int, int32_t, int> cases[] = {
      // status, value, status, value, result
      {0, 100, 0, 200, -1},
      {0, WKZeitNull, 0, 5, 1},  // no time last within a status
      {6, 1, 0, 999, 1},
      {5, 1, 6, 999, 1},
      {3, 1, 5, 1, 1},
      {1, 5, 2, 5, 1},
      {0, 7, 0, 7, 0},
      // Equal ranks of different statuses order by time.
      {7, 1000, 10, 5, 1},
      {10, 5, 7, 1000, -1},
      {7, 5, 10, 5, 0},
      {11, 0, 9, 0, 1},
  };
  for (const auto& [k1, w1, k2, w2, result] : cases) {
    TWKZeit a, b;
    a.Init(w1, k1);
    b.Init(w2, k2);
    EXPECT_EQ(a.CompareTo(b), result) << k1 << "/" << w1 << " vs " << k2 << "/" << w2;
  }
}

// Thirteen statuses with five values each make 65 records. The value 1000 comes twice for exact
// duplicates, and 7 and 10 are both present for equal ranks of different statuses.
std::vector<TWKZeit> MixedTimes() {
  std::vector<TWKZeit> times;
  for (int ncKen : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1})
    for (int32_t wert : {5, 1000, -300, WKZeitNull, 1000}) {
      TWKZeit z;
      z.Init(wert, ncKen);
      times.push_back(z);
    }
  return times;
}

TEST(WKZeitOrder, CompareToIsAStrictWeakOrdering) {
  const std::vector<TWKZeit> t = MixedTimes();
  // std::sort requires such an ordering; with a comparison that breaks it, its behaviour is
  // undefined. The loops check all triples, including that being equal carries over from one pair
  // to the next.
  auto less = [](const TWKZeit& a, const TWKZeit& b) { return a.CompareTo(b) < 0; };
  auto equiv = [&](const TWKZeit& a, const TWKZeit& b) { return !less(a, b) && !less(b, a); };
  for (const TWKZeit& a : t) {
    EXPECT_FALSE(less(a, a));
    for (const TWKZeit& b : t) {
      EXPECT_EQ(a.CompareTo(b), -b.CompareTo(a));
      for (const TWKZeit& c : t) {
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c));
        }
        if (equiv(a, b) && equiv(b, c)) {
          EXPECT_TRUE(equiv(a, c));
        }
      }
    }
  }
}

TEST(WKZeitOrder, SortOfMixedStatusesIsTotalAndRepeatable) {
  std::vector<TWKZeit> t = MixedTimes();
  auto less = [](const TWKZeit& a, const TWKZeit& b) { return a.CompareTo(b) < 0; };
  // The keys leave out the status number: records of status 7 and 10 with the same value compare
  // as equal, and std::sort may put them in either order.
  auto keys = [](const std::vector<TWKZeit>& v) {
    std::vector<std::pair<int32_t, int32_t>> k;
    for (const TWKZeit& z : v) k.emplace_back(z.GetRptNCSort(), z.Wert);
    return k;
  };
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(17);
  std::shuffle(t.begin(), t.end(), random);
  std::sort(t.begin(), t.end(), less);
  const auto expected = keys(t);
  // Pairs compare by rank and then by value, the same order CompareTo has to give. WKZeitNull must
  // therefore be greater than the real times here.
  EXPECT_TRUE(std::is_sorted(expected.begin(), expected.end()));
  EXPECT_EQ(expected.front(), std::make_pair(-1, -300));
  for (int round = 0; round < 50; ++round) {
    std::shuffle(t.begin(), t.end(), random);
    std::sort(t.begin(), t.end(), less);
    ASSERT_EQ(keys(t), expected) << "round " << round;
  }
}

TEST(WKZeitListe, SortKeepsEqualItemsInOrder) {
  TWKZeitListe liste;
  // The arguments are id, value and status. Ids 4 and 7 are equal in both value and status, so
  // their order shows that the sort is stable. Id 5 has status 10 and comes before id 6 with
  // status 7 because both have rank 7 and 5 is less than 1000.
  liste.AddObject(1, 500, 0);
  liste.AddObject(2, WKZeitNull, 0);
  liste.AddObject(3, 100, 2);
  liste.AddObject(4, 300, 0);
  liste.AddObject(5, 5, 10);
  liste.AddObject(6, 1000, 7);
  liste.AddObject(7, 300, 0);
  liste.AddObject(8, 50, 6);
  liste.SortList();
  std::vector<int32_t> ids;
  for (int i = 0; i < liste.Count(); ++i) ids.push_back(liste[i].IdNr);
  EXPECT_EQ(ids, (std::vector<int32_t>{4, 7, 1, 2, 8, 3, 5, 6}));
  EXPECT_EQ(liste.Items(0).Wert, 300);
  // Eight entries have the indexes 0 to 7, so 8 is the first one that must throw.
  EXPECT_THROW(liste.Items(8), EListError);
  liste.Clear();
  EXPECT_EQ(liste.Count(), 0);
}

}  // namespace

}  // namespace w_k_zeit_test
