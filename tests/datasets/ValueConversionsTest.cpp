/*
 * Checks the conversions between texts and stored field values: validity tests, parsing with
 * format strings, numbers with a given separator, and conversions that replace the text in a field
 * buffer by its binary value and back. Some of them depend on the global FormatSettings, which the
 * fixture saves and restores around each test. Failures show in two ways: functions that return a
 * value raise EConvertError, while those working in a buffer return false and leave a defined
 * value or an empty text there. Tests that go both ways reuse one buffer, so each step starts from
 * what the one before has written.
 */
#include "tablestore/base/ValueConversions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/rtl/BcdCurrency.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"

namespace value_conversions_test {

namespace {

class ValueConversionsTest : public ::testing::Test {
 protected:
  void SetUp() override { FSaved = FormatSettings; }
  // GoogleTest calls TearDown even after a failed assertion, so changed settings can't leak into
  // the tests that follow.
  void TearDown() override { FormatSettings = FSaved; }
  void UseDecimalSeparator(char c) { FormatSettings.DecimalSeparator = c; }

 private:
  TFormatSettings FSaved;
};

// A zeroed buffer that starts out as text and may be overwritten by a number. The text is copied
// without a length check, so it must have at most 63 characters to leave room for the final zero.
struct TFieldBuffer {
  std::uint8_t Bytes[64] = {};
  explicit TFieldBuffer(const char* text = "") { std::strcpy(reinterpret_cast<char*>(Bytes), text); }
  // Reads up to the first zero byte, so it is meaningful only while the buffer holds text.
  std::string Text() const { return reinterpret_cast<const char*>(Bytes); }
};

// Returns the message of the EConvertError that fn raises. If nothing is raised, the placeholder
// text makes the comparison fail with a readable message; exceptions of other types pass through
// to the test.
template <class Fn>
std::string ConvertErrorOf(Fn fn) {
  try {
    fn();
  } catch (const EConvertError& e) {
    return e.Message();
  }
  return "(no error)";
}

std::int32_t DayNumber(int y, int m, int d) { return EngineDateFromDateTime(EncodeDate(y, m, d)); }

}  // namespace

TEST_F(ValueConversionsTest, ValidityTests) {
  struct Case {
    // The function under test is part of the row, so one loop serves all types. Most rows come in
    // pairs around a limit: 65535 is the largest 16-bit word and 65536 no longer fits, and 29
    // February exists in 2024 but not in 2023.
    bool (*Test)(std::string_view);
    const char* Text;
    bool Expected;
  } cases[] = {
      {IsWordStr, "65535", true},        {IsWordStr, "65536", false},
      {IsWordStr, "-1", false},          {IsSmallIntStr, "-32768", true},
      {IsSmallIntStr, "32768", false},   {IsIntegerStr, "-2147483648", true},
      {IsIntegerStr, "2147483648", false}, {IsIntegerStr, "12x", false},
      {IsLargeIntStr, "-9223372036854775808", true}, {IsLargeIntStr, "9223372036854775808", false},
      {IsBooleanStr, "FaLsE", true},     {IsBooleanStr, "1", false},
      {IsAnsiFloatStr, "1.5e3", true},   {IsAnsiFloatStr, "1,5", false},
      {IsAnsiCurrencyStr, "12.3456", true}, {IsAnsiCurrencyStr, "1e20", false},
      {IsAnsiDateStr, "2024-02-29", true}, {IsAnsiDateStr, "2023-02-29", false},
      {IsAnsiTimeStr, "23:59:59.999", true}, {IsAnsiTimeStr, "24:00", false},
      {IsAnsiDateTimeStr, "2024-05-07 13:05", true}, {IsAnsiDateTimeStr, "2024-05-07 25:05", false},
      {IsAnsiDateTimeStr, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Test(c.Text), c.Expected) << c.Text;
}

TEST_F(ValueConversionsTest, LocalValidityTestsUseTheLocalFormats) {
  // Must be set before the calls below, as the local tests take no format argument.
  FormatSettings = TFormatSettings::German();
  EXPECT_TRUE(IsLocalDateStr("07.05.2024"));
  EXPECT_FALSE(IsLocalDateStr("2024-05-07x"));
  EXPECT_TRUE(IsLocalTimeStr("13:05"));
  EXPECT_FALSE(IsLocalTimeStr("13:65"));
  EXPECT_TRUE(IsLocalDateTimeStr("07.05.2024 13:05"));
}

// The window of 50 years starts at 2025 - 50 = 1975. 99 becomes 1999 and 75 becomes 1975, the
// first year inside, while 1970 would lie before the start, so 70 moves on to 2070. A window of 0
// keeps the current century, so 99 becomes 2099. The year is an argument, so the results don't
// change with the clock.
TEST_F(ValueConversionsTest, CenturyWindow) {
  EXPECT_EQ(ApplyCenturyWindow(99, 2025, 50), 1999);
  EXPECT_EQ(ApplyCenturyWindow(70, 2025, 50), 2070);
  EXPECT_EQ(ApplyCenturyWindow(75, 2025, 50), 1975);
  EXPECT_EQ(ApplyCenturyWindow(5, 2025, 0), 2005);
  EXPECT_EQ(ApplyCenturyWindow(99, 2025, 0), 2099);
}

TEST_F(ValueConversionsTest, DatesWithAFormat) {
  EXPECT_DOUBLE_EQ(StrToDateWithFormat("31.12.99", "dd.mm.yy", 2025, 50), EncodeDate(1999, 12, 31));
  EXPECT_DOUBLE_EQ(StrToDateWithFormat("31.12.70", "dd.mm.yy", 2025, 50), EncodeDate(2070, 12, 31));
  // Single letters accept single digits, and with a window of 0 the year 05 stays in the century
  // of 2025.
  EXPECT_DOUBLE_EQ(StrToDateWithFormat("1.1.05", "d.m.yy", 2025, 0), EncodeDate(2005, 1, 1));
  EXPECT_DOUBLE_EQ(StrToDateWithFormat("2024-05-07", "yyyy-mm-dd", 2025, 50), EncodeDate(2024, 5, 7));
  EXPECT_DOUBLE_EQ(StrToDateWithFormat("05/07/2024", "MM/DD/YYYY", 2025, 50), EncodeDate(2024, 5, 7));
  // The window is for two-digit years: written with four digits, 0099 stays the year 99.
  EXPECT_DOUBLE_EQ(StrToDateWithFormat("0099-1-1", "yyyy-m-d", 2025, 50), EncodeDate(99, 1, 1));
  EXPECT_EQ(ConvertErrorOf([] { StrToDateWithFormat("31.13.99", "dd.mm.yy", 2025, 50); }),
            "'31.13.99' is not a valid date");
  // The separators of the text must be those of the format, even though the three numbers would
  // make a valid date.
  EXPECT_EQ(ConvertErrorOf([] { StrToDateWithFormat("31-12-99", "dd.mm.yy", 2025, 50); }),
            "'31-12-99' is not a valid date");
  // Both parts fit the format, but without a day there is no complete date.
  EXPECT_EQ(ConvertErrorOf([] { StrToDateWithFormat("12.1999", "mm.yyyy", 2025, 50); }),
            "'12.1999' is not a valid date");
}

// In the twelve-hour form 12 AM is hour 0 and 12 PM stays 12; from 1 PM on, 12 is added, so "1:05
// pm" gives 13:05. The marker may be in lower case, and blanks around the text are ignored.
TEST_F(ValueConversionsTest, TimesWithAFormat) {
  struct Case {
    const char* Text;
    const char* Format;
    TDateTime Expected;
  } cases[] = {
      {"12:30 AM", "hh:mm AM/PM", EncodeTime(0, 30, 0, 0)},
      {"12:30 PM", "hh:mm AM/PM", EncodeTime(12, 30, 0, 0)},
      {"1:05 pm", "hh:mm AM/PM", EncodeTime(13, 5, 0, 0)},
      {"10:20:30.500", "hh:mm:ss.zzz", EncodeTime(10, 20, 30, 500)},
      {"10.20", "hh.mm", EncodeTime(10, 20, 0, 0)},
      {" 7:05 ", "h:m", EncodeTime(7, 5, 0, 0)},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(StrToTimeWithFormat(c.Text, c.Format), c.Expected) << c.Text;
  // An hour out of range and a part that isn't a number give the same kind of message, quoting the
  // text as it was passed in.
  EXPECT_EQ(ConvertErrorOf([] { StrToTimeWithFormat("25:00", "hh:mm"); }),
            "'25:00' is not a valid time");
  EXPECT_EQ(ConvertErrorOf([] { StrToTimeWithFormat("aa:00", "hh:mm"); }),
            "'aa:00' is not a valid time");
}

TEST_F(ValueConversionsTest, DatesAndTimesWithFormats) {
  // The combined function takes no window argument, unlike StrToDateWithFormat, so the setting is
  // given a known value here.
  FormatSettings.TwoDigitYearCenturyWindow = 50;
  EXPECT_DOUBLE_EQ(StrToDateTimeWithFormats("07.05.2024 13:05", "dd.mm.yyyy", "hh:mm"),
                   EncodeDateTime(2024, 5, 7, 13, 5, 0, 0));
  // With the time missing, the text can't be split, and the message quotes all of it. Once the
  // split succeeds, as in the last case, the date part is parsed alone and the message names only
  // that part.
  EXPECT_EQ(ConvertErrorOf([] { StrToDateTimeWithFormats("07.05.2024", "dd.mm.yyyy", "hh:mm"); }),
            "'07.05.2024' is not a valid date and time");
  EXPECT_EQ(ConvertErrorOf([] { StrToDateTimeWithFormats("07.05.2024 13:05", "", "hh:mm"); }),
            "'07.05.2024 13:05' is not a valid date and time");
  EXPECT_EQ(ConvertErrorOf([] { StrToDateTimeWithFormats("07.15.2024 13:05", "dd.mm.yyyy", "hh:mm"); }),
            "'07.15.2024' is not a valid date");
}

TEST_F(ValueConversionsTest, SeparatorTexts) {
  // Running with both local separators proves that the one passed in counts and the global one has
  // no influence.
  for (char local : {',', '.'}) {
    UseDecimalSeparator(local);
    EXPECT_DOUBLE_EQ(StrToFloatWithSeparator("2;5", ';'), 2.5);
    // Currency is an integer in units of 1/10000, so 12.50 is 125000. Written back, it loses the
    // trailing zero and becomes "12;5".
    EXPECT_EQ(StrToCurrWithSeparator("12;50", ';'), 125000);
    EXPECT_EQ(FloatToStrWithSeparator(';', 2.5), "2;5");
    EXPECT_EQ(CurrToStrWithSeparator(';', 125000), "12;5");
  }
  double v;
  EXPECT_FALSE(TryStrToFloatWithSeparator("2;5x", ';', v));
  EXPECT_THROW(StrToCurrWithSeparator("x", ';'), EConvertError);
}

// The fixed form needs no format argument. The buffer holds the text on entry and the binary value
// on return: a 32-bit day number, 32-bit milliseconds of the day, or a double with the
// milliseconds of a timestamp.
TEST_F(ValueConversionsTest, FixedFormTextsInPlace) {
  TFieldBuffer date("2024-05-07");
  EXPECT_TRUE(AnsiTextToDateTimeValue(date.Bytes, sizeof date.Bytes, vdtDate));
  EXPECT_EQ(GetInt32LE(date.Bytes), DayNumber(2024, 5, 7));

  TFieldBuffer bad("2024-02-30");
  EXPECT_FALSE(AnsiTextToDateTimeValue(bad.Bytes, sizeof bad.Bytes, vdtDate));
  // A failed conversion doesn't leave the text in place, where its bytes would be taken for a day
  // number; it stores this fixed day instead.
  EXPECT_EQ(GetInt32LE(bad.Bytes), 693594);

  TFieldBuffer time("13:05:07.45");
  EXPECT_TRUE(AnsiTextToDateTimeValue(time.Bytes, sizeof time.Bytes, vdtTime));
  // 13 hours are 46800000 ms, 5 minutes 300000 and 7 seconds 7000. The digits after the point are
  // taken as a count of milliseconds, so ".45" adds 45, not 450, which gives 47107045.
  EXPECT_EQ(GetInt32LE(time.Bytes), 47107045);

  TFieldBuffer stamp("2024-05-07 00:00:01");
  EXPECT_TRUE(AnsiTextToDateTimeValue(stamp.Bytes, sizeof stamp.Bytes, vdtTimestamp));
  // A timestamp is the day number times the 86400000 ms of a day plus the time, here one second.
  EXPECT_DOUBLE_EQ(GetDoubleLE(stamp.Bytes), DayNumber(2024, 5, 7) * 86400000.0 + 1000);

  TFieldBuffer badStamp("soon");
  EXPECT_FALSE(AnsiTextToDateTimeValue(badStamp.Bytes, sizeof badStamp.Bytes, vdtTimestamp));
  EXPECT_DOUBLE_EQ(GetDoubleLE(badStamp.Bytes), 693594 * 86400000.0);

  TFieldBuffer other("untouched");
  // Types other than date, time and timestamp count as success and leave the buffer alone, so a
  // caller can pass in fields of such types.
  EXPECT_TRUE(AnsiTextToDateTimeValue(other.Bytes, sizeof other.Bytes, vdtInteger));
  EXPECT_EQ(other.Text(), "untouched");
}

TEST_F(ValueConversionsTest, FormattedTextsInPlace) {
  FormatSettings.TwoDigitYearCenturyWindow = 50;
  TFieldBuffer date("7.5.2024");
  EXPECT_TRUE(TextToDateTimeValue(date.Bytes, sizeof date.Bytes, vdtDate, "d.m.yyyy", "hh:mm"));
  EXPECT_EQ(GetInt32LE(date.Bytes), DayNumber(2024, 5, 7));
  // The formats given for writing have "nn" for minutes, whereas those for parsing have "mm". The
  // text overwrites the day number in the same buffer.
  EXPECT_TRUE(DateTimeValueToText(date.Bytes, sizeof date.Bytes, vdtDate, "dd.mm.yyyy", "hh:nn"));
  EXPECT_EQ(date.Text(), "07.05.2024");

  TFieldBuffer time("1:05 PM");
  EXPECT_TRUE(TextToDateTimeValue(time.Bytes, sizeof time.Bytes, vdtTime, "", "h:mm AM/PM"));
  EXPECT_EQ(GetInt32LE(time.Bytes), 13 * 3600000 + 5 * 60000);
  EXPECT_TRUE(DateTimeValueToText(time.Bytes, sizeof time.Bytes, vdtTime, "", "hh:nn:ss"));
  EXPECT_EQ(time.Text(), "13:05:00");

  TFieldBuffer stamp("07.05.2024 13:05");
  EXPECT_TRUE(TextToDateTimeValue(stamp.Bytes, sizeof stamp.Bytes, vdtTimestamp, "dd.mm.yyyy", "hh:mm"));
  // 47100000 is 13:05 in milliseconds: 13 * 3600000 + 5 * 60000.
  EXPECT_DOUBLE_EQ(GetDoubleLE(stamp.Bytes), DayNumber(2024, 5, 7) * 86400000.0 + 47100000);
  EXPECT_TRUE(DateTimeValueToText(stamp.Bytes, sizeof stamp.Bytes, vdtTimestamp, "yyyy-mm-dd", "hh:nn"));
  EXPECT_EQ(stamp.Text(), "2024-05-07 13:05");

  TFieldBuffer bad("31.02.2024");
  // 31 February fits the format but is no date, and the buffer gets the same fixed day as with the
  // fixed form.
  EXPECT_FALSE(TextToDateTimeValue(bad.Bytes, sizeof bad.Bytes, vdtDate, "dd.mm.yyyy", ""));
  EXPECT_EQ(GetInt32LE(bad.Bytes), 693594);
}

TEST_F(ValueConversionsTest, UnformattableValuesGiveAnEmptyText) {
  TFieldBuffer day;
  PutInt32LE(day.Bytes, 0);
  EXPECT_FALSE(DateTimeValueToText(day.Bytes, sizeof day.Bytes, vdtDate, "dd.mm.yyyy", ""));
  EXPECT_EQ(day.Text(), "");

  TFieldBuffer time;
  // A day has the milliseconds 0 to 86399999, so this is the first value past its end.
  PutInt32LE(time.Bytes, 86400000);
  EXPECT_FALSE(DateTimeValueToText(time.Bytes, sizeof time.Bytes, vdtTime, "", "hh:nn"));
  EXPECT_EQ(time.Text(), "");

  TFieldBuffer stamp;
  PutDoubleLE(stamp.Bytes, std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(DateTimeValueToText(stamp.Bytes, sizeof stamp.Bytes, vdtTimestamp, "dd", "hh"));

  // A text longer than the buffer is a failure, not an overrun.
  std::uint8_t small[8] = {};
  // The day number needs four of the eight bytes, but the text with the names of weekday and month
  // needs more than all eight.
  PutInt32LE(small, DayNumber(2024, 5, 7));
  EXPECT_FALSE(DateTimeValueToText(small, sizeof small, vdtDate, "dddd, d. mmmm yyyy", ""));
  // The first byte is zero, so a reader finds an empty text and not the start of a cut one.
  EXPECT_EQ(small[0], 0);
}

TEST_F(ValueConversionsTest, NumberTextsInPlace) {
  for (char local : {',', '.'}) {
    UseDecimalSeparator(local);
    TFieldBuffer bcd("12,50");
    // The 2 is the number of decimals to store, and it comes back in SignSpecialPlaces. The text
    // written afterwards is "12,5", without the trailing zero.
    EXPECT_TRUE(TextToNumberValue(bcd.Bytes, sizeof bcd.Bytes, vdtBcd, 2, ','));
    const TBcd stored = ReadBcd(bcd.Bytes);
    EXPECT_EQ(stored.SignSpecialPlaces, 2);
    EXPECT_EQ(BcdToCurrency(stored), 125000);
    EXPECT_TRUE(NumberValueToText(bcd.Bytes, sizeof bcd.Bytes, vdtBcd, ','));
    EXPECT_EQ(bcd.Text(), "12,5");
  }
  UseDecimalSeparator(',');
  TFieldBuffer f("2.25");
  EXPECT_TRUE(TextToNumberValue(f.Bytes, sizeof f.Bytes, vdtFloat, 0, '.'));
  EXPECT_DOUBLE_EQ(GetDoubleLE(f.Bytes), 2.25);
  EXPECT_TRUE(NumberValueToText(f.Bytes, sizeof f.Bytes, vdtFloat, '.'));
  EXPECT_EQ(f.Text(), "2.25");

  TFieldBuffer badFloat("2.2.5");
  // A second separator makes the text invalid, and 0 is stored in place of it.
  EXPECT_FALSE(TextToNumberValue(badFloat.Bytes, sizeof badFloat.Bytes, vdtFloat, 0, '.'));
  EXPECT_DOUBLE_EQ(GetDoubleLE(badFloat.Bytes), 0.0);

  TFieldBuffer badBcd("zwölf");
  EXPECT_FALSE(TextToNumberValue(badBcd.Bytes, sizeof badBcd.Bytes, vdtBcd, 2, '.'));
  EXPECT_EQ(ReadBcd(badBcd.Bytes).Precision, 32);  // zero stored with the decimals
  EXPECT_EQ(BcdToCurrency(ReadBcd(badBcd.Bytes)), 0);

  TFieldBuffer damaged;
  damaged.Bytes[0] = 4;
  // 0xFF holds two half bytes of 15, and neither is a decimal digit, so the stored number can't be
  // turned into text.
  damaged.Bytes[2] = 0xFF;
  EXPECT_FALSE(NumberValueToText(damaged.Bytes, sizeof damaged.Bytes, vdtBcd, '.'));
  EXPECT_EQ(damaged.Text(), "");

  TFieldBuffer other("x");
  EXPECT_TRUE(NumberValueToText(other.Bytes, sizeof other.Bytes, vdtString, '.'));
  EXPECT_EQ(other.Text(), "x");
}

TEST_F(ValueConversionsTest, TextsAreNeverReadPastTheBuffer) {
  std::uint8_t unterminated[8];
  // All eight bytes are digits and no zero follows, so only the size passed in can end the text.
  // The double then fills the same eight bytes exactly.
  std::memset(unterminated, '1', sizeof unterminated);
  EXPECT_TRUE(TextToNumberValue(unterminated, sizeof unterminated, vdtFloat, 0, '.'));
  EXPECT_DOUBLE_EQ(GetDoubleLE(unterminated), 11111111.0);
}

}  // namespace value_conversions_test
