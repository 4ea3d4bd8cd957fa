/*
 * Checks conversions between 64-bit currency values, which count ten-thousandths, and packed BCD
 * records, older packed decimals, text and floating point. Most tests compare results with literal
 * expected values, while the round-trip test sends numbers through a record and back. Rounding
 * ties, the ends of the 64-bit range and rejected input get their own cases, since the conversions
 * differ there.
 */
#include "platform/rtl/BcdCurrency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/rtl/Exceptions.h"

namespace bcd_currency_test {

namespace {

// Unpacks two digits per byte, high nibble first, so digit 0 is the top half of byte 0. Leading
// zeros stay in the result.
std::string Digits(const TBcd& bcd) {
  std::string s;
  for (int i = 0; i < bcd.Precision; ++i) {
    const int b = bcd.Fraction[i / 2];
    s += static_cast<char>('0' + (i % 2 ? b & 0x0F : b >> 4));
  }
  return s;
}

}  // namespace

TEST(BcdCurrencyTest, LayoutOfARecord) {
  TBcd bcd;
  ASSERT_TRUE(CurrencyToBcd(2, bcd, 125000));  // 12.50
  EXPECT_EQ(bcd.Precision, 32);
  EXPECT_EQ(bcd.SignSpecialPlaces, 2);
  // Two decimals leave 30 integer digits, so 12.50 is stored right-aligned as 28 zeros and 1250.
  EXPECT_EQ(Digits(bcd), std::string(28, '0') + "1250");
  ASSERT_TRUE(CurrencyToBcd(4, bcd, -1));  // -0.0001
  EXPECT_EQ(bcd.SignSpecialPlaces, 0x80 | 4);
  EXPECT_EQ(Digits(bcd), std::string(31, '0') + "1");

  std::uint8_t raw[34];
  WriteBcd(raw, bcd);
  EXPECT_EQ(raw[0], 32);
  EXPECT_EQ(raw[1], 0x84);
  // Two header bytes precede the digits, so digit index 31 lands in raw[2 + 31 / 2].
  EXPECT_EQ(raw[17], 0x01);  // the 32nd digit, low nibble of byte 15 of the digits
  EXPECT_EQ(raw[33], 0x00);
  EXPECT_EQ(BcdToCurrency(ReadBcd(raw)), -1);
}

TEST(BcdCurrencyTest, RoundTripsAtFourOrMoreDecimals) {
  std::mt19937_64 rng(99);
  std::uniform_int_distribution<std::int64_t> any(INT64_MIN, INT64_MAX);
  std::vector<std::int64_t> values = {0, 1, -1, 10000, INT64_MAX, INT64_MIN};
  for (int i = 0; i < 500; ++i) values.push_back(any(rng));
  // Currency has four decimals, so nothing is rounded away here. 17 is the tightest case: it
  // leaves 15 of the 32 digits for the integer part, just enough for 922337203685477.
  for (std::uint8_t decimals : {4, 6, 17}) {
    for (std::int64_t v : values) {
      TBcd bcd;
      ASSERT_TRUE(CurrencyToBcd(decimals, bcd, v));
      ASSERT_EQ(BcdToCurrency(bcd), v) << int(decimals);
    }
  }
}

TEST(BcdCurrencyTest, FewerDecimalsRoundHalfToEven) {
  struct Case {
    std::uint8_t Decimals;
    // Ties go to the even neighbour: 1.2350 becomes 1.24, but 1.2250 becomes 1.22.
    std::int64_t Value, Expected;
  } cases[] = {
      {2, 12345, 12300}, {2, 12350, 12400}, {2, 12250, 12200}, {2, -12350, -12400},
      {0, 15000, 20000}, {0, 25000, 20000}, {0, 4999, 0},
  };
  for (const auto& c : cases) {
    TBcd bcd;
    ASSERT_TRUE(CurrencyToBcd(c.Decimals, bcd, c.Value));
    EXPECT_EQ(BcdToCurrency(bcd), c.Expected) << c.Value;
  }
}

TEST(BcdCurrencyTest, DamagedRecordsAreReportedNotMisread) {
  TBcd zero;
  EXPECT_EQ(BcdToCurrency(zero), 0);  // precision 0 stands for 0

  TBcd bad;
  bad.Precision = 4;
  // The low nibble F is not a decimal digit.
  bad.Fraction[0] = 0x1F;
  std::int64_t v;
  EXPECT_FALSE(TryBcdToCurrency(bad, v));
  EXPECT_THROW(BcdToCurrency(bad), EConvertError);

  TBcd huge;
  huge.Precision = 32;
  for (auto& b : huge.Fraction) b = 0x99;
  EXPECT_FALSE(TryBcdToCurrency(huge, v));
  try {
    BcdToCurrency(huge);
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "BCD overflow");
  }
  TBcd tooLong;
  tooLong.Precision = 65;
  EXPECT_FALSE(TryBcdToCurrency(tooLong, v));
}

TEST(BcdCurrencyTest, ManyDecimalsAndTooFewIntegerDigits) {
  TBcd bcd;
  ASSERT_TRUE(CurrencyToBcd(32, bcd, 5000));  // 0.5 with 32 decimals
  EXPECT_EQ(BcdToCurrency(bcd), 5000);
  EXPECT_FALSE(CurrencyToBcd(30, bcd, 1000000));  // 100 needs 3 integer digits
  // A failed conversion leaves precision 0, which reads back as zero, not the 0.5 stored before.
  EXPECT_EQ(bcd.Precision, 0);
}

TEST(BcdCurrencyTest, OldPackedDecimals) {
  // The last decimal digit gives the number of decimals and the rest is the number: 123452 is
  // 12345 with 2 decimals.
  EXPECT_EQ(OldNumericToCurrency(123452), 1234500);  // 123.45
  EXPECT_EQ(OldNumericToCurrency(-50), -50000);      // -5, no decimals
  EXPECT_EQ(OldNumericToCurrency(3), 0);             // three decimals, no digits
  EXPECT_EQ(OldNumericToCurrency(0), 0);
  EXPECT_EQ(OldNumericToCurrency(1005), 10);         // 0.00100
  EXPECT_EQ(OldNumericToCurrency(INT64_MIN), -92233720368548);  // 9223372036.85477580
  // The digits 900000000000000000 with no decimals exceed the 64-bit range once scaled by 10000.
  EXPECT_THROW(OldNumericToCurrency(9000000000000000000), EConvertError);
}

TEST(BcdCurrencyTest, CurrencyTexts) {
  EXPECT_EQ(CurrencyToText(125000, ','), "12,5");
  EXPECT_EQ(CurrencyToText(-10000, '.'), "-1");
  EXPECT_EQ(CurrencyToText(0, '.'), "0");
  EXPECT_EQ(CurrencyToText(INT64_MAX, '.'), "922337203685477.5807");
  struct Case {
    std::int64_t Value;
    int Decimals;
    const char* Expected;
  } cases[] = {
      {125000, 2, "12,50"}, {125000, 0, "13"},   {-125000, 0, "-13"}, {12345, 2, "1,23"},
      {12350, 2, "1,24"},   {-1, 2, "0,00"},     {10000, 6, "1,000000"}, {0, 0, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(CurrencyToFixedText(c.Value, c.Decimals, ','), c.Expected);
}

TEST(BcdCurrencyTest, ReadingCurrencyTexts) {
  struct Case {
    const char* Text;
    bool Ok;
    std::int64_t Value;
  } cases[] = {
      {"12,5", true, 125000},          {" -12,5 ", true, -125000},
      {"+1", true, 10000},             {",5", true, 5000},
      {"5,", true, 50000},             {"1,5E2", true, 1500000},
      {"15e-1", true, 15000},          {"0,00005", true, 0},
      {"0,00015", true, 2},            {"922337203685477,5807", true, INT64_MAX},
      {"-922337203685477,5808", true, INT64_MIN},
      {"922337203685477,5808", false, 0}, {"1e400", false, 0},
      {"0e99999", true, 0},            {"", false, 0},
      {",", false, 0},                 {"1.5", false, 0},
      {"1,5x", false, 0},              {"1e", false, 0},
      {"--1", false, 0},
  };
  for (const auto& c : cases) {
    std::int64_t v = -7;
    EXPECT_EQ(TryTextToCurrency(c.Text, ',', v), c.Ok) << c.Text;
    // The output is compared only on success; its content after a failure is left open.
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
  }
}

TEST(BcdCurrencyTest, FloatsToCurrency) {
  std::int64_t c;
  ASSERT_TRUE(TryFloatToCurrency(1.5, c));
  EXPECT_EQ(c, 15000);
  ASSERT_TRUE(TryFloatToCurrency(-1.23456, c));
  EXPECT_EQ(c, -12346);
  EXPECT_FALSE(TryFloatToCurrency(1e300, c));
  // Scaled by 10000 this is -1e19, below INT64_MIN at about -9.22e18.
  EXPECT_FALSE(TryFloatToCurrency(-1e15, c));
  EXPECT_FALSE(TryFloatToCurrency(std::nan(""), c));
  EXPECT_FALSE(TryFloatToCurrency(INFINITY, c));
}

}  // namespace bcd_currency_test
