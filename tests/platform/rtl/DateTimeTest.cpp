/*
 * Checks dates held as a double, whole days counted from 1899-12-30 with the time of day as the
 * fraction, against calendar fields, integer day numbers with milliseconds, and text. Most
 * expected values are literals, so an error shared by an encoder and its decoder still shows; the
 * round trips add breadth. Calls without explicit settings expect German names, dots and day
 * before month, while Invariant() supplies English names and month first. The tests share no
 * fixture, and only the short-year test depends on today's date.
 */
#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/Exceptions.h"

namespace date_time_test {

namespace {

// Value and Engine count the same days from different origins, so Engine is Value + 693594 in each
// row: 45356 + 693594 = 738950 for 2024-03-05.
struct KnownDate {
  int Year, Month, Day;
  double Value;          // TDateTime
  std::int32_t Engine;   // day number, 0001-01-01 = 1
  int DayOfWeek;         // 1 = Sunday
};

TEST(RtlDateTime, KnownDatesBothWays) {
  const KnownDate cases[] = {
      {1899, 12, 30, 0, 693594, 7},     {1899, 12, 29, -1, 693593, 6},
      {1900, 1, 1, 2, 693596, 2},       {1, 1, 1, -693593, 1, 2},
      {9999, 12, 31, 2958465, 3652059, 6}, {1970, 1, 1, 25569, 719163, 5},
      {2000, 1, 1, 36526, 730120, 7},   {2000, 2, 29, 36585, 730179, 3},
      {2024, 3, 5, 45356, 738950, 3},   {1600, 2, 29, -109512, 584082, 3},
      {1800, 1, 1, -36522, 657072, 4},
  };
  for (const KnownDate& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Year << "-" << c.Month << "-" << c.Day);
    EXPECT_EQ(EncodeDate(c.Year, c.Month, c.Day), c.Value);
    EXPECT_EQ(EngineDateFromDateTime(c.Value), c.Engine);
    EXPECT_EQ(DateTimeFromEngineDate(c.Engine), c.Value);
    EXPECT_EQ(DayOfWeek(c.Value), c.DayOfWeek);
    int y, m, d;
    DecodeDate(c.Value, y, m, d);
    // Packing the fields into one decimal number, such as 20240305, compares all three at once and
    // keeps a failure message readable as a date.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.Year * 10000 + c.Month * 100 + c.Day);
  }
}

TEST(RtlDateTime, EveryDayOfFourCenturiesRoundTrips) {
  // 146097 days are one full 400-year Gregorian cycle. Starting in December 1599 and adding 400
  // days takes in the leap days of both 1600 and 2000 as well as the century years 1700, 1800 and
  // 1900, which have none.
  for (std::int32_t day = 584000; day < 584000 + 146097 * 1 + 400; ++day) {
    int y, m, d;
    const TDateTime value = DateTimeFromEngineDate(day);
    DecodeDate(value, y, m, d);
    ASSERT_EQ(EncodeDate(y, m, d), value) << day;
  }
}

TEST(RtlDateTime, LeapYears) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2100));
  EXPECT_EQ(DaysInAMonth(2024, 2), 29);
  EXPECT_EQ(DaysInAMonth(1900, 2), 28);
  TDateTime d = 0;
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, d));
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, d));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, d));
  // Years outside 1 to 9999 are refused, even when month and day are valid.
  EXPECT_FALSE(TryEncodeDate(0, 12, 31, d));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, d));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, d));
  EXPECT_THROW(EncodeDate(2024, 4, 31), EConvertError);
}

// The whole part picks the day and the fraction's size is the time after midnight, whatever the
// sign. So -1.25 is day -1 at 06:00, not six hours before it, and a later time on that day is a
// smaller number.
TEST(RtlDateTime, NegativeValuesCountTheTimeForward) {
  struct Case { double Value; int Y, M, D, H, N; };
  const Case cases[] = {
      {-1.25, 1899, 12, 29, 6, 0},  {-1.75, 1899, 12, 29, 18, 0},
      {-36522.75, 1800, 1, 1, 18, 0},
      {0.25, 1899, 12, 30, 6, 0},   {1.75, 1899, 12, 31, 18, 0},
  };
  for (const Case& c : cases) {
    int y, m, d, h, n, s, ms;
    DecodeDateTime(c.Value, y, m, d, h, n, s, ms);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.Y * 10000 + c.M * 100 + c.D) << c.Value;
    EXPECT_EQ(h * 100 + n, c.H * 100 + c.N) << c.Value;
    EXPECT_EQ(EncodeDateTime(c.Y, c.M, c.D, c.H, c.N, 0, 0), c.Value) << c.Value;
  }
  // Between -1 and 0 both signs name the same moment of 1899-12-30.
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn", -0.5), "30.12.1899 12:00");
  // Encoding picks the positive form on day 0, so -0.5 can be read but is not produced here.
  EXPECT_EQ(EncodeDateTime(1899, 12, 30, 12, 0, 0, 0), 0.5);
  const TTimeStamp stamp = DateTimeToTimeStamp(-1.25);
  EXPECT_EQ(stamp.Date, 693593);
  EXPECT_EQ(stamp.Time, 6 * 3600000);
  EXPECT_EQ(TimeStampToDateTime(stamp), -1.25);
}

TEST(RtlDateTime, TimeStampsAndMilliseconds) {
  const TDateTime value = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
  const TTimeStamp stamp = DateTimeToTimeStamp(value);
  EXPECT_EQ(stamp.Date, 738950);
  EXPECT_EQ(stamp.Time, ((14 * 60 + 7) * 60 + 9) * 1000 + 45);
  EXPECT_EQ(EngineTimeFromDateTime(value), stamp.Time);
  // Subtracting the 45356 whole days leaves rounding error in the fraction, hence a tolerance
  // instead of equality.
  EXPECT_NEAR(DateTimeFromEngineTime(stamp.Time), value - 45356, 1e-9);
  const double msecs = TimeStampToMSecs(stamp);
  EXPECT_EQ(msecs, 738950.0 * MSecsPerDay + stamp.Time);
  const TTimeStamp back = MSecsToTimeStamp(msecs);
  EXPECT_EQ(back.Date, stamp.Date);
  EXPECT_EQ(back.Time, stamp.Time);
  // A value a hair before midnight rounds to the next day's midnight.
  EXPECT_EQ(EngineDateFromDateTime(45356.9999999999), 738951);
  int h, n, s, ms;
  DecodeTime(value, h, n, s, ms);
  EXPECT_EQ(ms, 45);
  // Day numbers start at 1 and milliseconds of the day end at MSecsPerDay - 1, so both arguments
  // lie just outside their range.
  EXPECT_THROW(DateTimeFromEngineDate(0), EConvertError);
  EXPECT_THROW(DateTimeFromEngineTime(MSecsPerDay), EConvertError);
  EXPECT_THROW(DecodeDate(std::nan(""), h, n, s), EConvertError);
  // One day before 0001-01-01, which is -693593. The time variables merely serve as outputs here.
  EXPECT_THROW(DecodeDate(-693594.0, h, n, s), EConvertError);
}

TEST(RtlDateTime, Arithmetic) {
  const TDateTime value = EncodeDateTime(2024, 2, 28, 23, 30, 0, 0);
  EXPECT_EQ(IncMinute(value, 45), EncodeDateTime(2024, 2, 29, 0, 15, 0, 0));
  EXPECT_EQ(IncDay(value, 2), EncodeDateTime(2024, 3, 1, 23, 30, 0, 0));
  // Adding hours must go through real time, not plain addition: 06:00 plus 12 hours is 18:00 the
  // same day, so -1.25 becomes -1.75. Twelve more hours cross into day 0 and give 0.25.
  EXPECT_EQ(IncHour(-1.25, 12), -1.75);
  EXPECT_EQ(IncHour(-1.75, 12), 0.25);
  // The second date is the earlier one; the distance still comes out positive.
  EXPECT_EQ(DaysBetween(value, IncDay(value, -3)), 3);
  EXPECT_EQ(DateOf(value), EncodeDate(2024, 2, 28));
  EXPECT_EQ(HourOf(value), 23);
  EXPECT_EQ(MinuteOf(value), 30);
}

TEST(RtlFormatDateTime, Letters) {
  const TDateTime dt = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
  struct Case { const char* Fmt; const char* Expected; };
  // The meaning of mm depends on its place: minutes after an hour, as in hh:mm, but the month in
  // mm:ss. A slash stands for the date separator of the settings, hence dots here, and an empty
  // format acts like c.
  const Case cases[] = {
      {"dd.mm.yyyy", "05.03.2024"},   {"d.m.yy", "5.3.24"},
      {"hh:nn:ss", "14:07:09"},       {"hh:mm", "14:07"},
      {"h:n:s.z", "14:7:9.45"},       {"zzz", "045"},
      {"ddd", "Di"},                  {"dddd", "Dienstag"},
      {"mmm", "Mrz"},                 {"mmmm", "M\xE4rz"},
      {"ddddd", "05.03.2024"},        {"dddddd", "Dienstag, 5. M\xE4rz 2024"},
      {"c", "05.03.2024 14:07:09"},   {"", "05.03.2024 14:07:09"},
      {"t", "14:07"},                 {"tt", "14:07:09"},
      {"h:nn am/pm", "2:07 pm"},      {"hh:nn AM/PM", "02:07 PM"},
      {"h a/p", "2 p"},               {"h ampm", "2 PM"},
      {"yyyy/mm/dd", "2024.03.05"},   {"'Tag' d", "Tag 5"},
      {"\"um\" hh 'Uhr'", "um 14 Uhr"}, {"YYYY-MM-DD", "2024-03-05"},
      {"mm:ss", "03:09"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.Fmt, dt), c.Expected) << c.Fmt;
}

TEST(RtlFormatDateTime, MidnightAndOtherSettings) {
  // At exactly midnight the c format leaves out the time.
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 3, 5)), "05.03.2024");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(0, 30, 0, 0)), "12:30 am");
  EXPECT_EQ(FormatDateTime("dddd", 0), "Samstag");
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn", -1.25), "29.12.1899 06:00");
  const TFormatSettings us = TFormatSettings::Invariant();
  const TDateTime dt = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
  EXPECT_EQ(FormatDateTime("dddd, mmmm d", dt, us), "Tuesday, March 5");
  EXPECT_EQ(FormatDateTime("mm/dd/yyyy", dt, us), "03/05/2024");
  EXPECT_EQ(DateToStr(dt, us), "03/05/2024");
  EXPECT_EQ(DateToStr(dt), "05.03.2024");
  EXPECT_EQ(TimeToStr(dt), "14:07:09");
  EXPECT_EQ(DateTimeToStr(dt), "05.03.2024 14:07:09");
}

TEST(RtlStrToDate, ReadsInTheSettingsOrder) {
  struct Case { const char* Text; int Y, M, D; };
  const Case cases[] = {
      {"05.03.2024", 2024, 3, 5}, {"5.3.2024", 2024, 3, 5}, {" 5 . 3 . 2024 ", 2024, 3, 5},
      {"29.02.2000", 2000, 2, 29}, {"1.1.0001", 1, 1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToDate(c.Text), EncodeDate(c.Y, c.M, c.D)) << c.Text;
  const TFormatSettings us = TFormatSettings::Invariant();
  EXPECT_EQ(StrToDate("03/05/2024", us), EncodeDate(2024, 3, 5));
  // Covers impossible days, a foreign separator, trailing text and a lone number.
  const char* bad[] = {"", "31.02.2024", "2024-03-05", "05.03.2024x", "5", "29.02.1900", "a.b.c"};
  for (const char* text : bad) {
    TDateTime v = 0;
    EXPECT_FALSE(TryStrToDate(text, v)) << text;
  }
  try {
    StrToDate("x");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x' is not a valid date");
  }
}

TEST(RtlStrToDate, ShortYearsAndMissingYears) {
  const int thisYear = YearOf(Date());
  EXPECT_EQ(StrToDate("5.3"), EncodeDate(thisYear, 3, 5));
  EXPECT_EQ(StrToDate("5.3.2024."), EncodeDate(2024, 3, 5));
  TDateTime v = 0;
  EXPECT_FALSE(TryStrToDate("5.3.", v));  // a separator promises a year
  // The window puts a two-digit year into the 100 years ending 50 years ahead.
  const TDateTime soon = StrToDate("5.3." + std::to_string((thisYear + 10) % 100));
  EXPECT_EQ(YearOf(soon), thisYear + 10);
  // With 2024 as the current year, 34 is read as 2034 but 84 as 1984.
  const TDateTime past = StrToDate("5.3." + std::to_string((thisYear + 60) % 100));
  EXPECT_EQ(YearOf(past), thisYear + 60 - 100);
  TFormatSettings fs;
  // A window of 0 switches the sliding off: 99 then falls in the current century, even if that
  // lies far ahead.
  fs.TwoDigitYearCenturyWindow = 0;
  EXPECT_EQ(YearOf(StrToDate("5.3.99", fs)), thisYear / 100 * 100 + 99);
}

TEST(RtlStrToTime, Cases) {
  struct Case { const char* Text; int H, N, S, Ms; };
  // Digits after the comma are a decimal fraction of a second, not a count of milliseconds: 5
  // means 500 ms and 045 means 45 ms.
  const Case cases[] = {
      {"14:07", 14, 7, 0, 0},      {"14:07:09", 14, 7, 9, 0},  {"7", 7, 0, 0, 0},
      {"2:07 PM", 14, 7, 0, 0},    {"12:00 AM", 0, 0, 0, 0},   {"12:00 pm", 12, 0, 0, 0},
      {"PM 2:07", 14, 7, 0, 0},    {"14:07:09,5", 14, 7, 9, 500}, {"0:0:0,045", 0, 0, 0, 45},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToTime(c.Text), EncodeTime(c.H, c.N, c.S, c.Ms)) << c.Text;
  // With AM or PM the hour must be 1 to 12, and a comma must be followed by digits.
  const char* bad[] = {"", "25:00", "13:00 PM", "0:00 AM", "14:60", "14:07x", "14.07", "14:07:09,"};
  for (const char* text : bad) {
    TDateTime v = 0;
    EXPECT_FALSE(TryStrToTime(text, v)) << text;
  }
}

TEST(RtlStrToDateTime, DateTimeOrTimeAlone) {
  EXPECT_EQ(StrToDateTime("05.03.2024 14:07:09"), EncodeDateTime(2024, 3, 5, 14, 7, 9, 0));
  EXPECT_EQ(StrToDateTime("05.03.2024"), EncodeDate(2024, 3, 5));
  // A time alone lands on day 0, so the result is just the fraction.
  EXPECT_EQ(StrToDateTime("14:07"), EncodeTime(14, 7, 0, 0));
  EXPECT_EQ(StrToDateTime("29.12.1899 06:00"), -1.25);
  TDateTime v = 0;
  EXPECT_FALSE(TryStrToDateTime("05.03.2024 14:07 x", v));
  EXPECT_EQ(StrToDateTimeDef("nope", 3.5), 3.5);
}

TEST(RtlDateTime, DateTimeTextRoundTrip) {
  // The text carries no milliseconds, so these values use whole seconds. They include a midnight,
  // whose text has no time, and a negative value with a fraction.
  const TDateTime values[] = {EncodeDateTime(2024, 12, 31, 23, 59, 59, 0), EncodeDate(1, 1, 1),
                              EncodeDateTime(1850, 6, 1, 8, 15, 0, 0)};
  for (TDateTime v : values) EXPECT_EQ(StrToDateTime(DateTimeToStr(v)), v) << v;
}

}  // namespace

}  // namespace date_time_test
