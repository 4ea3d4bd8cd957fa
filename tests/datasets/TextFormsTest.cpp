/*
 * Checks the conversions between values and their fixed text forms, in both directions, and the
 * messages for text that cannot be read. Every test runs under a fixture that makes the decimal
 * separator a comma, so a conversion that followed the global settings would give a visibly
 * different result. Week and day numbers are also compared with the calendar of the standard
 * library, day by day over two centuries.
 */
#include "tablestore/base/TextForms.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "tablestore/base/EngineDataTypes.h"

namespace text_forms_test {

namespace {

// Runs a test under German number settings (decimal comma) and restores
// whatever was set before.
class TextFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // FormatSettings is global, so the whole structure is saved before it is changed. TearDown
    // also runs after a failed assertion, so the comma does not leak into other tests.
    FSaved = FormatSettings;
    FormatSettings.DecimalSeparator = ',';
  }
  void TearDown() override { FormatSettings = FSaved; }

 private:
  TFormatSettings FSaved;
};

// Returns the message of the conversion error that fn raises. If nothing is thrown, the fixed text
// makes the comparison fail with a readable result, and exceptions of other types pass through to
// the test framework.
template <class Fn>
std::string ConvertErrorOf(Fn fn) {
  try {
    fn();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return "(no error)";
}

TDateTime At(int h, int m, int s, int ms) { return EncodeTime(h, m, s, ms); }

}  // namespace

// Years are padded to four digits and taken literally: 24 is the year 24, not 2024.
TEST_F(TextFormsTest, DateTexts) {
  EXPECT_EQ(DateToAnsiStr(EncodeDate(24, 5, 7)), "0024-05-07");
  EXPECT_EQ(DateToAnsiStr(EncodeDate(2024, 5, 7)), "2024-05-07");
  EXPECT_EQ(DateTimeToAnsiStr(true, EncodeDateTime(2024, 5, 7, 13, 5, 0, 0)), "2024-05-07 13:05");
}

// Seconds of zero are left out, and the milliseconds with them, so 13:05:00.500 becomes 13:05.
// Milliseconds are written as a plain number: 45 gives .45, without a leading zero. On the 12-hour
// clock, half past midnight is 12:30 AM.
TEST_F(TextFormsTest, TimeTexts) {
  struct Case {
    bool Use24Hour;
    TDateTime Value;
    const char* Expected;
  } cases[] = {
      {true, At(13, 5, 0, 0), "13:05"},      {true, At(13, 5, 7, 0), "13:05:07"},
      {true, At(13, 5, 7, 45), "13:05:07.45"}, {true, At(13, 5, 0, 500), "13:05"},
      {true, At(0, 0, 0, 0), "00:00"},       {false, At(0, 30, 0, 0), "12:30 AM"},
      {false, At(12, 30, 0, 0), "12:30 PM"}, {false, At(13, 30, 0, 0), "01:30 PM"},
      {false, At(11, 59, 59, 0), "11:59:59 AM"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeToAnsiStr(c.Use24Hour, c.Value), c.Expected);
}

// The digits after the point are a count of milliseconds, not a decimal fraction: 10:30:15.5 means
// 5 ms, and .1000 is too large. The AM or PM mark may stand before or after the time, and blanks
// around the text are accepted. Hours and minutes are both required.
TEST_F(TextFormsTest, ReadingTimes) {
  struct Case {
    const char* Text;
    TDateTime Expected;
  } cases[] = {
      {"12:30 am", At(0, 30, 0, 0)},  {"12:30 PM", At(12, 30, 0, 0)},
      {"1:2", At(1, 2, 0, 0)},        {"10:30:15.5", At(10, 30, 15, 5)},
      {"01:30 PM", At(13, 30, 0, 0)}, {" 13:05:07 ", At(13, 5, 7, 0)},
      {"pm 1:00", At(13, 0, 0, 0)},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(AnsiStrToTime(c.Text), c.Expected) << c.Text;
  for (const char* bad : {"25:00", "12", "12:60", "1:2:3.1000", "a:b", "", "13:00 PM"})
    EXPECT_EQ(ConvertErrorOf([&] { AnsiStrToTime(bad); }),
              std::string("'") + bad + "' is not a valid time");
}

TEST_F(TextFormsTest, ReadingDates) {
  EXPECT_DOUBLE_EQ(AnsiStrToDate("2024-5-7"), EncodeDate(2024, 5, 7));
  EXPECT_DOUBLE_EQ(AnsiStrToDate("0024-05-07"), EncodeDate(24, 5, 7));
  for (const char* bad : {"2024-02-30", "2024/05/07", "2024-05", "-2024-05-07", "x-1-1", ""})
    EXPECT_EQ(ConvertErrorOf([&] { AnsiStrToDate(bad); }),
              std::string("'") + bad + "' is not a valid date");
}

// Either part may stand alone. A time without a date lies on day zero, and a date without a time
// means midnight.
TEST_F(TextFormsTest, ReadingDatesAndTimes) {
  EXPECT_DOUBLE_EQ(AnsiStrToDateTime("2024-05-07 13:05"), EncodeDateTime(2024, 5, 7, 13, 5, 0, 0));
  EXPECT_DOUBLE_EQ(AnsiStrToDateTime("13:05"), At(13, 5, 0, 0));
  EXPECT_DOUBLE_EQ(AnsiStrToDateTime("2024-05-07"), EncodeDate(2024, 5, 7));
  EXPECT_EQ(ConvertErrorOf([] { AnsiStrToDateTime("2024-05-07 xx"); }),
            "'2024-05-07 xx' is not a valid date and time");
  // Before 1899-12-30 the time of day still counts forward from midnight.
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(AnsiStrToDateTime("1800-01-01 06:00"), y, mo, d, h, mi, s, ms);
  // Folds the fields into one number, so a single comparison covers them: 1800, 1 and 1 give
  // 18000101, and 6:00 gives 600.
  EXPECT_EQ(y * 10000 + mo * 100 + d, 18000101);
  EXPECT_EQ(h * 100 + mi, 600);
}

// Upper and lower case do not matter when reading, but blanks are not trimmed, unlike with times.
TEST_F(TextFormsTest, Booleans) {
  EXPECT_EQ(BooleanToAnsiStr(true), "True");
  EXPECT_EQ(BooleanToAnsiStr(false), "False");
  EXPECT_TRUE(AnsiStrToBoolean("TRUE"));
  EXPECT_FALSE(AnsiStrToBoolean("FaLsE"));
  EXPECT_EQ(ConvertErrorOf([] { AnsiStrToBoolean("yes"); }), "'yes' is not a valid boolean");
  EXPECT_EQ(ConvertErrorOf([] { AnsiStrToBoolean(" true"); }), "' true' is not a valid boolean");
}

TEST_F(TextFormsTest, FloatsUseThePointWhateverTheLocale) {
  EXPECT_EQ(FloatToAnsiStr(1.5), "1.5");
  EXPECT_EQ(FloatToAnsiStr(-0.25), "-0.25");
  EXPECT_DOUBLE_EQ(AnsiStrToFloat("1.5"), 1.5);
  EXPECT_DOUBLE_EQ(AnsiStrToFloat("-2.5E3"), -2500.0);
  EXPECT_EQ(ConvertErrorOf([] { AnsiStrToFloat("1,5"); }),
            "'1,5' is not a valid floating point value");
  double v;
  EXPECT_FALSE(TryAnsiStrToFloat("abc", v));
}

// Currency is a 64-bit integer that counts ten-thousandths, so 1.5 is 15000. Reading rounds to the
// nearest unit: 1.23456 is 12345.6 units and becomes 12346. INT64_MIN has no positive counterpart,
// so it cannot be written by negating it first.
TEST_F(TextFormsTest, Currency) {
  EXPECT_EQ(CurrencyToAnsiStr(15000), "1.5");
  EXPECT_EQ(CurrencyToAnsiStr(-1), "-0.0001");
  EXPECT_EQ(CurrencyToAnsiStr(30000), "3");
  EXPECT_EQ(CurrencyToAnsiStr(INT64_MIN), "-922337203685477.5808");
  EXPECT_EQ(AnsiStrToCurrency("12.5"), 125000);
  EXPECT_EQ(AnsiStrToCurrency("1.23456"), 12346);
  EXPECT_EQ(AnsiStrToCurrency("0.00005"), 0);   // halves to even
  EXPECT_EQ(AnsiStrToCurrency("0.00015"), 2);
  EXPECT_EQ(ConvertErrorOf([] { AnsiStrToCurrency("1,5"); }),
            "'1,5' is not a valid floating point value");
}

// A dollar sign introduces hexadecimal digits, so $1F is 31. 2147483648 is one above the largest
// 32-bit integer and is refused, not wrapped.
TEST_F(TextFormsTest, IntegerTexts) {
  EXPECT_EQ(IntToAnsiStr(-42), "-42");
  EXPECT_EQ(Int64ToAnsiStr(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(AnsiStrToInt("$1F"), 31);
  EXPECT_EQ(AnsiStrToInt("-17"), -17);
  EXPECT_THROW(AnsiStrToInt("2147483648"), EConvertError);
  EXPECT_THROW(AnsiStrToInt("12a"), EConvertError);
}

// For character types the stored size is one more than the length in the name, so 11 gives
// CHAR(10), while byte types show their size unchanged. The subtype can replace the plain name, as
// with AUTOINC for an integer. An unknown type gives an empty text.
TEST_F(TextFormsTest, SqlTypeNames) {
  struct Case {
    std::uint8_t Type, SubType;
    std::uint16_t Size;
    std::uint8_t Decimals;
    const char* Expected;
  } cases[] = {
      {vdtString, vstFixedChar, 11, 0, "CHAR(10)"}, {vdtString, vstWideChar, 11, 0, "WIDECHAR(10)"},
      {vdtString, vstGUID, 39, 0, "GUID"},          {vdtString, vstNone, 21, 0, "VARCHAR(20)"},
      {vdtDate, 0, 4, 0, "DATE"},                   {vdtBlob, vstMemo, 8, 0, "MEMO"},
      {vdtBlob, vstGraphic, 8, 0, "GRAPHIC"},       {vdtBlob, 0, 8, 0, "BLOB"},
      {vdtBoolean, 0, 2, 0, "BOOLEAN"},             {vdtSmallInt, 0, 2, 0, "SMALLINT"},
      {vdtInteger, vstAutoInc, 4, 0, "AUTOINC"},    {vdtInteger, 0, 4, 0, "INTEGER"},
      {vdtFloat, vstMoney, 8, 0, "MONEY"},          {vdtFloat, 0, 8, 0, "FLOAT"},
      {vdtBcd, 0, 34, 2, "DECIMAL(0,2)"},           {vdtBytes, 0, 16, 0, "BYTES(16)"},
      {vdtTime, 0, 4, 0, "TIME"},                   {vdtTimestamp, 0, 8, 0, "TIMESTAMP"},
      {vdtWord, 0, 2, 0, "WORD"},                   {vdtVarBytes, 0, 100, 0, "VARBYTES(100)"},
      {vdtLargeInt, 0, 8, 0, "LARGEINT"},           {99, 0, 8, 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DataTypeToSQLTypeName(c.Type, c.SubType, c.Size, c.Decimals), c.Expected);
}

// Week one is the week, starting on Monday, that contains 4 January. 1 January 2021 was a Friday,
// so the week starts on the 4th; 1 January 2026 is a Thursday, so it starts on 29 December 2025.
TEST_F(TextFormsTest, IsoWeekOneStarts) {
  EXPECT_DOUBLE_EQ(IsoWeekOneStart(2024), EncodeDate(2024, 1, 1));
  EXPECT_DOUBLE_EQ(IsoWeekOneStart(2021), EncodeDate(2021, 1, 4));
  EXPECT_DOUBLE_EQ(IsoWeekOneStart(2026), EncodeDate(2025, 12, 29));
  EXPECT_EQ(IsoDayOfWeek(EncodeDate(2024, 5, 7)), 2);  // a Tuesday
  EXPECT_EQ(IsoDayOfWeek(EncodeDate(1800, 1, 5)), 7);  // a Sunday, before 1899
  // The added 0.75 is a time of day, 18:00, and must not push the result past 366.
  EXPECT_EQ(DayOfYearNumber(EncodeDate(2024, 12, 31) + 0.75), 366);
}

// Every day from 1900 to 2100 against the calendar of the standard library:
// the ISO week is the week of the date's Thursday.
TEST_F(TextFormsTest, IsoWeeksAgreeWithAnIndependentCalendar) {
  using namespace std::chrono;
  // Day zero of TDateTime, so adding the whole number d gives the same date in both calendars.
  const sys_days zero = sys_days{year{1899} / December / 30};
  const long first = static_cast<long>(EncodeDate(1900, 1, 1));
  const long last = static_cast<long>(EncodeDate(2100, 12, 31));
  for (long d = first; d <= last; ++d) {
    const sys_days day = zero + days{d};
    const unsigned iso = weekday{day}.iso_encoding();
    // Moves to the Thursday of the same week, whose year is the one the week belongs to. For
    // Friday 1 January 2021, iso is 5 and the Thursday is 31 December 2020. That lies 365 days
    // after 1 January 2020, and 365 / 7 + 1 gives week 53.
    const sys_days thursday = day + days{4 - static_cast<int>(iso)};
    const year_month_day ymd{thursday};
    const int week = (thursday - sys_days{ymd.year() / January / 1}).count() / 7 + 1;
    const year_month_day own{day};
    const int yday = (day - sys_days{own.year() / January / 1}).count() + 1;
    ASSERT_EQ(IsoWeekNumber(static_cast<TDateTime>(d) + 0.5), week) << d;
    ASSERT_EQ(IsoDayOfWeek(static_cast<TDateTime>(d)), static_cast<int>(iso)) << d;
    ASSERT_EQ(DayOfYearNumber(static_cast<TDateTime>(d)), yday) << d;
  }
}

// Each function returns what is left within the next larger unit, not a total. 90061001 is one
// day, hour, minute, second and millisecond together. A year counts as 365 days, so the second
// case, with 364 days on top of two years, stays just below the third.
TEST_F(TextFormsTest, MillisecondComponents) {
  struct Case {
    std::int64_t MSecs, Years, Days, Hours, Minutes, Seconds, Rest;
  } cases[] = {
      {90061001, 0, 1, 1, 1, 1, 1},
      {31536000000LL * 2 + 86400000LL * 364 + 3599999, 2, 364, 0, 59, 59, 999},
      {0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MSecsYears(c.MSecs), c.Years);
    EXPECT_EQ(MSecsDays(c.MSecs), c.Days);
    EXPECT_EQ(MSecsHours(c.MSecs), c.Hours);
    EXPECT_EQ(MSecsMinutes(c.MSecs), c.Minutes);
    EXPECT_EQ(MSecsSeconds(c.MSecs), c.Seconds);
    EXPECT_EQ(MSecsRemainder(c.MSecs), c.Rest);
  }
}

}  // namespace text_forms_test
