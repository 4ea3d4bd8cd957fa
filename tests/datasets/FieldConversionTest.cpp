/*
 * Checks how stored field values change type, through two functions with different rules.
 * ConvertFieldValue works in place: the fixture fills one buffer with the source bytes, converts
 * it and reads the result from the same buffer. ConvertScalarValue reads one buffer, writes
 * another and reports whether it had to clamp the value. A number too large for a 16-bit target
 * wraps in the first and saturates in the second. BCD texts depend on the global decimal
 * separator, which the fixture sets before and restores after each test.
 */
#include "tablestore/base/FieldConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/rtl/BcdCurrency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"

namespace field_conversion_test {

namespace {

// Holds the shared buffer and the helpers that fill it, convert it and read it back. A conversion
// overwrites its own source, so Fill is needed again before each further one.
class FieldConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // FormatSettings is global. The copy is taken before the change so that other tests get their
    // separator back.
    FSaved = FormatSettings;
    // A comma shows which conversions follow the local setting: BCD texts do, Float texts keep the
    // point.
    FormatSettings.DecimalSeparator = ',';
  }
  void TearDown() override { FormatSettings = FSaved; }

  // A field buffer as the storage engine hands it over: larger than both
  // fields, filled with a pattern so that stale bytes would show.
  std::uint8_t Buf[80];
  // The pattern covers the whole buffer first, then the value goes on top. n must not exceed the
  // 80 bytes of Buf.
  void Fill(const void* value, std::size_t n) {
    std::memset(Buf, 0xAB, sizeof Buf);
    std::memcpy(Buf, value, n);
  }
  // The + 1 copies the closing 0 too. Without it the text would run on into the 0xAB pattern.
  void FillText(const char* text) { Fill(text, std::strlen(text) + 1); }
  // Puts the decimals last with defaults, as only BCD needs them, while ConvertFieldValue takes
  // them right after each size.
  bool Convert(std::uint8_t from, std::uint16_t fromSize, std::uint8_t to, std::uint16_t toSize,
               std::uint8_t fromDecimals = 0, std::uint8_t toDecimals = 0) {
    return ConvertFieldValue(from, fromSize, fromDecimals, to, toSize, toDecimals, Buf, sizeof Buf);
  }
  std::string Text() const { return reinterpret_cast<const char*>(Buf); }
  // Currency is a whole number of ten-thousandths, so 12.5 reads as 125000.
  std::int64_t Currency() const { return BcdToCurrency(ReadBcd(Buf)); }

 private:
  TFormatSettings FSaved;
};

std::int32_t DayNumber(int y, int m, int d) { return EngineDateFromDateTime(EncodeDate(y, m, d)); }

}  // namespace

TEST_F(FieldConversionTest, FromStrings) {
  FillText("2024-02-30");
  EXPECT_FALSE(Convert(vdtString, 20, vdtDate, 4));
  // A failed date does not leave 0 but 693594, the day number of 1899-12-30, where the platform's
  // date value is zero.
  EXPECT_EQ(GetInt32LE(Buf), 693594);

  FillText("2024-05-07");
  EXPECT_TRUE(Convert(vdtString, 20, vdtDate, 4));
  EXPECT_EQ(GetInt32LE(Buf), DayNumber(2024, 5, 7));

  FillText("true");
  EXPECT_TRUE(Convert(vdtString, 20, vdtBoolean, 2));
  EXPECT_EQ(GetWordLE(Buf), 1);

  FillText("70000");
  EXPECT_TRUE(Convert(vdtString, 20, vdtSmallInt, 2));
  // The text is read as a wider integer and its low 16 bits are kept: 70000 - 65536 = 4464, and
  // this counts as success.
  EXPECT_EQ(GetInt16LE(Buf), 4464);

  FillText("-5");
  EXPECT_TRUE(Convert(vdtString, 20, vdtWord, 2));
  // Likewise -5 + 65536 = 65531.
  EXPECT_EQ(GetWordLE(Buf), 65531);

  FillText("-2147483648");
  EXPECT_TRUE(Convert(vdtString, 20, vdtInteger, 4));
  EXPECT_EQ(GetInt32LE(Buf), INT32_MIN);

  FillText("2147483648");
  // One above the largest 32-bit integer. Here the text itself cannot be read, so the call fails
  // and leaves 0 instead of wrapping.
  EXPECT_FALSE(Convert(vdtString, 20, vdtInteger, 4));
  EXPECT_EQ(GetInt32LE(Buf), 0);

  FillText("9223372036854775807");
  EXPECT_TRUE(Convert(vdtString, 20, vdtLargeInt, 8));
  EXPECT_EQ(GetInt64LE(Buf), INT64_MAX);

  FillText("1.5");
  EXPECT_TRUE(Convert(vdtString, 20, vdtFloat, 8));
  EXPECT_DOUBLE_EQ(GetDoubleLE(Buf), 1.5);

  FillText("12,5");  // BCD texts use the local separator
  EXPECT_TRUE(Convert(vdtString, 20, vdtBcd, 34, 0, 2));
  EXPECT_EQ(Currency(), 125000);
  // The target decimals, 2, are stored in the BCD value along with its digits.
  EXPECT_EQ(ReadBcd(Buf).SignSpecialPlaces, 2);

  FillText("13:05:07.45 PM");
  EXPECT_FALSE(Convert(vdtString, 20, vdtTime, 4));  // 25 o'clock
  FillText("1:05:07.45 PM");
  EXPECT_TRUE(Convert(vdtString, 20, vdtTime, 4));
  // 1:05:07 PM is 47107 seconds. The digits after the point count as milliseconds, so ".45" adds
  // 45 and not 450.
  EXPECT_EQ(GetInt32LE(Buf), 47107045);

  FillText("2024-05-07 13:05");
  EXPECT_TRUE(Convert(vdtString, 20, vdtTimestamp, 8));
  EXPECT_DOUBLE_EQ(GetDoubleLE(Buf), DayNumber(2024, 5, 7) * 86400000.0 + 47100000);

  FillText("later");
  EXPECT_FALSE(Convert(vdtString, 20, vdtTimestamp, 8));
  // An unreadable timestamp gives midnight of the same day that a failed date gives.
  EXPECT_DOUBLE_EQ(GetDoubleLE(Buf), 693594 * 86400000.0);
}

TEST_F(FieldConversionTest, StringsToBytesAndStrings) {
  FillText("ab");
  EXPECT_TRUE(Convert(vdtString, 5, vdtBytes, 6));
  const std::uint8_t expected[6] = {'a', 'b', 0, 0, 0, 0};
  // The bytes after the text must be 0 up to the target size, not the fill pattern.
  EXPECT_EQ(std::memcmp(Buf, expected, 6), 0);

  FillText("abcdefghijklmnopqrs");
  EXPECT_TRUE(Convert(vdtString, 20, vdtString, 5));
  // Target size 5 leaves room for four characters and the closing 0.
  EXPECT_EQ(Text(), "abcd");

  FillText("abcdefgh");  // no 0 within the source's 4 bytes
  Buf[3] = 'd';
  // The source size ends the text where no 0 does. Bytes need no closing 0, so all four characters
  // fit.
  EXPECT_TRUE(Convert(vdtString, 4, vdtBytes, 4));
  EXPECT_EQ(std::memcmp(Buf, "abcd", 4), 0);
}

TEST_F(FieldConversionTest, ToStrings) {
  std::uint8_t v[8];
  PutInt32LE(v, DayNumber(2024, 5, 7));
  Fill(v, 4);
  EXPECT_TRUE(Convert(vdtDate, 4, vdtString, 20));
  EXPECT_EQ(Text(), "2024-05-07");

  PutInt32LE(v, 47107045);
  Fill(v, 4);
  EXPECT_TRUE(Convert(vdtTime, 4, vdtString, 20));
  // Mirrors the reading of ".45": 45 milliseconds are written as they are, without a leading zero.
  EXPECT_EQ(Text(), "13:05:07.45");

  PutDoubleLE(v, DayNumber(2024, 5, 7) * 86400000.0 + 47100000);
  Fill(v, 8);
  EXPECT_TRUE(Convert(vdtTimestamp, 8, vdtString, 30));
  // Seconds and milliseconds are both zero here and are left out of the text.
  EXPECT_EQ(Text(), "2024-05-07 13:05");

  // Any value but 0 counts as true, so 7 must not be printed as a number.
  PutWordLE(v, 7);
  Fill(v, 2);
  EXPECT_TRUE(Convert(vdtBoolean, 2, vdtString, 10));
  EXPECT_EQ(Text(), "True");

  PutUIntLE(v, 65535, 2);
  Fill(v, 2);
  EXPECT_TRUE(Convert(vdtWord, 2, vdtString, 10));
  EXPECT_EQ(Text(), "65535");

  PutInt64LE(v, INT64_MIN);
  Fill(v, 8);
  EXPECT_TRUE(Convert(vdtLargeInt, 8, vdtString, 30));
  EXPECT_EQ(Text(), "-9223372036854775808");

  PutDoubleLE(v, 1.0 / 3.0);
  Fill(v, 8);
  EXPECT_TRUE(Convert(vdtFloat, 8, vdtString, 30));
  // Fifteen digits, with a point in spite of the comma set in the fixture.
  EXPECT_EQ(Text(), "0.333333333333333");

  TBcd bcd;
  CurrencyToBcd(2, bcd, 125000);
  std::uint8_t raw[34];
  WriteBcd(raw, bcd);
  Fill(raw, 34);
  EXPECT_TRUE(Convert(vdtBcd, 34, vdtString, 30, 2));
  // Both decimals of the source are written, including the trailing zero.
  EXPECT_EQ(Text(), "12,50");

  // Day numbers start at 1, so 0 fails and must leave an empty text.
  PutInt32LE(v, 0);  // no such day
  Fill(v, 4);
  EXPECT_FALSE(Convert(vdtDate, 4, vdtString, 20));
  EXPECT_EQ(Text(), "");
}

TEST_F(FieldConversionTest, TextsLongerThanTheBufferAreCut) {
  // A buffer of its own, since the limit under test is the buffer size. The 12 bytes hold eleven
  // characters, "-0." and eight digits, plus the closing 0.
  std::uint8_t small[12];
  PutDoubleLE(small, -1.0 / 3.0);
  EXPECT_TRUE(ConvertFieldValue(vdtFloat, 8, 0, vdtString, 12, 0, small, sizeof small));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(small)), "-0.33333333");
}

TEST_F(FieldConversionTest, BetweenNumbersAndBooleans) {
  std::uint8_t v[8];
  PutInt16LE(v, 5);
  Fill(v, 2);
  EXPECT_TRUE(Convert(vdtSmallInt, 2, vdtBoolean, 2));
  // True made from a number has all 16 bits set, whereas the text "true" gave 1.
  // NormalizeBooleanWord brings both to 1.
  EXPECT_EQ(GetWordLE(Buf), 0xFFFF);

  PutInt16LE(v, -1);
  Fill(v, 2);
  EXPECT_TRUE(Convert(vdtSmallInt, 2, vdtWord, 2));
  EXPECT_EQ(GetWordLE(Buf), 65535);

  PutWordLE(v, 65535);
  Fill(v, 2);
  EXPECT_TRUE(Convert(vdtWord, 2, vdtInteger, 4));
  EXPECT_EQ(GetInt32LE(Buf), 65535);  // a word widens without sign

  PutInt64LE(v, 0x123456789LL);
  Fill(v, 8);
  EXPECT_TRUE(Convert(vdtLargeInt, 8, vdtInteger, 4));
  // Only the low 32 bits are kept, which drops the leading 1 of 0x123456789.
  EXPECT_EQ(GetInt32LE(Buf), 0x23456789);

  PutWordLE(v, 1);
  Fill(v, 2);
  EXPECT_TRUE(Convert(vdtBoolean, 2, vdtBcd, 34, 0, 2));
  EXPECT_EQ(Currency(), 10000);

  PutDoubleLE(v, -1.9);
  Fill(v, 8);
  EXPECT_TRUE(Convert(vdtFloat, 8, vdtInteger, 4));
  // The fraction is cut toward zero, not rounded: -1.9 gives -1.
  EXPECT_EQ(GetInt32LE(Buf), -1);

  PutDoubleLE(v, 70000.7);
  Fill(v, 8);
  EXPECT_TRUE(Convert(vdtFloat, 8, vdtSmallInt, 2));
  // First cut to 70000, then reduced to 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(GetInt16LE(Buf), 4464);

  PutDoubleLE(v, 1.23456);
  Fill(v, 8);
  EXPECT_TRUE(Convert(vdtFloat, 8, vdtBcd, 34, 0, 4));
  // BCD targets round to four decimals: 1.23456 is 12345.6 ten-thousandths, which becomes 12346.
  EXPECT_EQ(Currency(), 12346);

  PutInt32LE(v, 123);
  Fill(v, 4);
  EXPECT_TRUE(Convert(vdtInteger, 4, vdtBcd, 34, 0, 2));
  EXPECT_EQ(Currency(), 1230000);

  TBcd bcd;
  CurrencyToBcd(4, bcd, -19999);
  std::uint8_t raw[34];
  WriteBcd(raw, bcd);
  Fill(raw, 34);
  EXPECT_TRUE(Convert(vdtBcd, 34, vdtInteger, 4));
  EXPECT_EQ(GetInt32LE(Buf), -1);
  // The previous conversion replaced the BCD bytes with an integer, so the source has to be loaded
  // again.
  Fill(raw, 34);
  EXPECT_TRUE(Convert(vdtBcd, 34, vdtFloat, 8));
  EXPECT_DOUBLE_EQ(GetDoubleLE(Buf), -1.9999);
}

// Covers values out of range, NaN and infinity, and in the last row a pair of types that is not
// converted. The result has to be the same: false and zeros.
TEST_F(FieldConversionTest, FailuresLeaveZeroNotStaleBytes) {
  struct Case {
    double Value;
    std::uint8_t Target;
    std::uint16_t Size;
  } cases[] = {
      {1e30, vdtLargeInt, 8}, {-1e30, vdtInteger, 4}, {NAN, vdtSmallInt, 2},
      {1e300, vdtBcd, 34},    {INFINITY, vdtBcd, 34}, {1.0, vdtDate, 4},
  };
  for (const auto& c : cases) {
    std::uint8_t v[8];
    PutDoubleLE(v, c.Value);
    Fill(v, 8);
    EXPECT_FALSE(Convert(vdtFloat, 8, c.Target, c.Size, 0, 2)) << c.Value;
    // Checks just the bytes of the target field. Leftovers of the double or of the 0xAB pattern
    // would show here.
    for (int i = 0; i < c.Size; ++i) ASSERT_EQ(Buf[i], 0) << c.Value;
  }
  std::uint8_t v[8];
  PutInt64LE(v, INT64_MAX);
  Fill(v, 8);
  EXPECT_FALSE(Convert(vdtLargeInt, 8, vdtBcd, 34, 0, 2));  // beyond the currency range
  EXPECT_EQ(Buf[0], 0);

  PutInt32LE(v, 5);
  Fill(v, 4);
  // Both types are 4 bytes wide, yet the day number is not passed on as an integer.
  EXPECT_FALSE(Convert(vdtDate, 4, vdtInteger, 4));  // a pair not converted
  EXPECT_EQ(GetInt32LE(Buf), 0);
}

TEST_F(FieldConversionTest, DatesTimesAndTimestamps) {
  std::uint8_t v[8];
  PutInt32LE(v, DayNumber(2024, 5, 7));
  Fill(v, 4);
  EXPECT_TRUE(Convert(vdtDate, 4, vdtTimestamp, 8));
  EXPECT_DOUBLE_EQ(GetDoubleLE(Buf), DayNumber(2024, 5, 7) * 86400000.0);

  PutDoubleLE(v, DayNumber(2024, 5, 7) * 86400000.0 + 1234);
  Fill(v, 8);
  EXPECT_TRUE(Convert(vdtTimestamp, 8, vdtDate, 4));
  EXPECT_EQ(GetInt32LE(Buf), DayNumber(2024, 5, 7));
  Fill(v, 8);
  EXPECT_TRUE(Convert(vdtTimestamp, 8, vdtTime, 4));
  // The time is what remains after the whole days are taken off, here 1234 ms.
  EXPECT_EQ(GetInt32LE(Buf), 1234);

  PutInt32LE(v, 1000);
  Fill(v, 4);
  // A time alone gets today's date. Taking the date before and after the call keeps the test right
  // when midnight falls in between.
  const std::int32_t before = EngineDateFromDateTime(Date());
  EXPECT_TRUE(Convert(vdtTime, 4, vdtTimestamp, 8));
  const std::int32_t after = EngineDateFromDateTime(Date());
  const double ms = GetDoubleLE(Buf);
  EXPECT_TRUE(ms == before * 86400000.0 + 1000 || ms == after * 86400000.0 + 1000);
}

TEST_F(FieldConversionTest, BytesAndOtherSources) {
  Fill("\x01\x02\x03\x04\x05\x06", 6);
  EXPECT_TRUE(Convert(vdtBytes, 6, vdtString, 4));
  EXPECT_EQ(Buf[0], 1);
  // Bytes are copied unchanged and the fourth is overwritten to close the text, so only three of
  // the six survive.
  EXPECT_EQ(Buf[3], 0);  // the byte at target size - 1 ends the text

  Fill("\x01\x02", 2);
  EXPECT_TRUE(Convert(vdtBytes, 2, vdtVarBytes, 4));
  EXPECT_EQ(Buf[1], 2);
  EXPECT_EQ(Buf[2], 0);
  EXPECT_EQ(Buf[3], 0);

  Fill("\x01\x02", 2);
  EXPECT_FALSE(Convert(vdtVarBytes, 2, vdtBlob, 8));

  Fill("blob", 4);
  // A BLOB as source counts as success and leaves the buffer as it was, while a BLOB as target
  // fails above.
  EXPECT_TRUE(Convert(vdtBlob, 8, vdtString, 20));  // BLOBs are not converted
  EXPECT_EQ(Buf[0], 'b');

  Fill("x", 1);
  // The BCD result needs 34 bytes and only 16 are offered, so the call must refuse rather than
  // write past them.
  EXPECT_FALSE(ConvertFieldValue(vdtInteger, 4, 0, vdtBcd, 34, 2, Buf, 16));  // buffer too small
}

TEST_F(FieldConversionTest, NormalizeBooleanWord) {
  EXPECT_EQ(NormalizeBooleanWord(0), 0);
  EXPECT_EQ(NormalizeBooleanWord(1), 1);
  EXPECT_EQ(NormalizeBooleanWord(0xFFFF), 1);
  EXPECT_EQ(NormalizeBooleanWord(2), 1);
}

// Out-of-range values stop at the nearest limit of the target and set the flag. SmallInt to Word
// is different: the 16 bits are taken over, so -1 becomes 65535 without being clamped, while an
// Integer -1 becomes 0 and is.
TEST_F(FieldConversionTest, ScalarValuesSaturate) {
  struct Case {
    std::uint8_t From;
    std::int64_t Value;
    std::uint8_t To;
    std::int64_t Expected;
    bool Clamped;
  } cases[] = {
      {vdtInteger, 100000, vdtSmallInt, 32767, true},
      {vdtInteger, -100000, vdtSmallInt, -32768, true},
      {vdtInteger, -1, vdtWord, 0, true},
      {vdtInteger, 70000, vdtWord, 65535, true},
      {vdtSmallInt, -1, vdtWord, 65535, false},
      {vdtWord, 40000, vdtSmallInt, 32767, true},
      {vdtWord, 40000, vdtInteger, 40000, false},
      {vdtLargeInt, 1LL << 40, vdtInteger, INT32_MAX, true},
      {vdtLargeInt, -(1LL << 40), vdtWord, 0, true},
      {vdtBoolean, 5, vdtInteger, 1, false},
      {vdtSmallInt, -7, vdtLargeInt, -7, false},
      {vdtInteger, 3, vdtBoolean, 1, false},
      {vdtInteger, 0, vdtBoolean, 0, false},
  };
  for (const auto& c : cases) {
    std::uint8_t in[8], out[8] = {};
    // Written as 64 bits for every source type. In little-endian order the low bytes come first,
    // so a narrower type finds its value at the start.
    PutInt64LE(in, c.Value);
    // Starts with the wrong answer, so the check fails if the call does not set the flag.
    bool clamped = !c.Clamped;
    ASSERT_TRUE(ConvertScalarValue(c.From, in, c.To, 0, out, clamped));
    std::int64_t got;
    // Reads as many bytes as the target has. Word and Boolean are read unsigned, so 65535 does not
    // come back as -1.
    switch (c.To) {
      case vdtSmallInt: got = GetInt16LE(out); break;
      case vdtWord:
      case vdtBoolean: got = GetWordLE(out); break;
      case vdtInteger: got = GetInt32LE(out); break;
      default: got = GetInt64LE(out);
    }
    EXPECT_EQ(got, c.Expected) << c.Value;
    EXPECT_EQ(clamped, c.Clamped) << c.Value;
  }
}

TEST_F(FieldConversionTest, ScalarFloatsAndBcd) {
  std::uint8_t in[34], out[34] = {};
  bool clamped;
  PutDoubleLE(in, -3.9);
  ASSERT_TRUE(ConvertScalarValue(vdtFloat, in, vdtInteger, 0, out, clamped));
  EXPECT_EQ(GetInt32LE(out), -3);
  // Losing the fraction is not clamping. Only leaving the target's range sets the flag.
  EXPECT_FALSE(clamped);

  PutDoubleLE(in, 1e12);
  // 1e12 still fits in 64 bits, so it can be cut to an integer first and then limited to 32767.
  // 1e30 below does not fit and throws.
  ASSERT_TRUE(ConvertScalarValue(vdtFloat, in, vdtSmallInt, 0, out, clamped));
  EXPECT_EQ(GetInt16LE(out), 32767);
  EXPECT_TRUE(clamped);

  PutDoubleLE(in, 1e30);  // beyond the 64-bit truncation: EConvertError
  EXPECT_THROW(ConvertScalarValue(vdtFloat, in, vdtSmallInt, 0, out, clamped), EConvertError);
  PutDoubleLE(in, NAN);
  EXPECT_THROW(ConvertScalarValue(vdtFloat, in, vdtLargeInt, 0, out, clamped), EConvertError);

  PutDoubleLE(in, 1.23456);
  ASSERT_TRUE(ConvertScalarValue(vdtFloat, in, vdtBcd, 2, out, clamped));
  // Rounded to the two target decimals: 1.23, or 12300 ten-thousandths.
  EXPECT_EQ(BcdToCurrency(ReadBcd(out)), 12300);
  EXPECT_EQ(ReadBcd(out).SignSpecialPlaces, 2);

  PutInt32LE(in, 42);
  ASSERT_TRUE(ConvertScalarValue(vdtInteger, in, vdtBcd, 4, out, clamped));
  EXPECT_EQ(BcdToCurrency(ReadBcd(out)), 420000);
  PutInt64LE(in, INT64_MAX);
  EXPECT_THROW(ConvertScalarValue(vdtLargeInt, in, vdtBcd, 4, out, clamped), EConvertError);

  TBcd bcd;
  CurrencyToBcd(4, bcd, -25000);
  WriteBcd(in, bcd);
  ASSERT_TRUE(ConvertScalarValue(vdtBcd, in, vdtFloat, 0, out, clamped));
  EXPECT_DOUBLE_EQ(GetDoubleLE(out), -2.5);
  // Source and target are separate buffers, so the same BCD input serves twice. -2.5 lies below
  // the range of Word and is clamped to 0.
  ASSERT_TRUE(ConvertScalarValue(vdtBcd, in, vdtWord, 0, out, clamped));
  EXPECT_EQ(GetWordLE(out), 0);
  EXPECT_TRUE(clamped);

  PutInt32LE(in, 739013);
  ASSERT_TRUE(ConvertScalarValue(vdtDate, in, vdtTimestamp, 0, out, clamped));
  EXPECT_DOUBLE_EQ(GetDoubleLE(out), 739013 * 86400000.0);
  PutDoubleLE(in, 739013 * 86400000.0 + 5);
  ASSERT_TRUE(ConvertScalarValue(vdtTimestamp, in, vdtDate, 0, out, clamped));
  EXPECT_EQ(GetInt32LE(out), 739013);
}

TEST_F(FieldConversionTest, ScalarPairsNotConvertedLeaveTheOutput) {
  std::uint8_t in[8], out[8];
  // Unlike ConvertFieldValue, which zeroes the field, this function must leave the output alone
  // for a pair it does not convert. The pattern shows any write.
  std::memset(out, 0x5A, sizeof out);
  bool clamped = true;
  PutDoubleLE(in, 1.0);
  EXPECT_FALSE(ConvertScalarValue(vdtFloat, in, vdtBoolean, 0, out, clamped));
  // The flag is reset even when the pair is refused. It was true before the call.
  EXPECT_FALSE(clamped);
  EXPECT_EQ(out[0], 0x5A);
  PutInt32LE(in, 5);
  EXPECT_FALSE(ConvertScalarValue(vdtInteger, in, vdtDate, 0, out, clamped));
  EXPECT_EQ(out[0], 0x5A);
}

}  // namespace field_conversion_test
