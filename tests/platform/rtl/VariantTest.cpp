/*
 * Tests how a variant converts, compares and is indexed. The main test is a table: each row names
 * a value, one conversion and the expected text, and Attempt runs it and turns an overflow or cast
 * error into text as well. Results and failures can thus be compared in the same way, including
 * the exact message. The remaining tests cover stored types, equality and the bounds of variant
 * arrays.
 */
#include "platform/rtl/Variant.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/rtl/DateTime.h"

namespace variant_test {

namespace {

// The result of one conversion: its text, or the message of its error
// prefixed with the error kind.
using TConversion = std::function<std::string(const Variant&)>;

// The prefix keeps the two error kinds apart even if their messages changed. Other exceptions are
// not caught here and fail the test.
std::string Attempt(const TConversion& convert, const Variant& v) {
  try {
    return convert(v);
  } catch (const EVariantOverflowError& e) {
    return "overflow: " + e.Message();
  } catch (const EVariantTypeCastError& e) {
    return "cast: " + e.Message();
  }
}

// Goes through Int64 first: a value that is no number is reported against Int64, and Integer is
// named only when the narrowing overflows.
const TConversion kToInt = [](const Variant& v) { return std::to_string(v.AsInteger()); };
const TConversion kToInt64 = [](const Variant& v) { return std::to_string(v.AsInt64()); };
// std::to_string prints six decimals, hence "2.500000" in the table.
const TConversion kToDouble = [](const Variant& v) { return std::to_string(v.AsDouble()); };
const TConversion kToString = [](const Variant& v) { return v.AsString(); };
const TConversion kToBool = [](const Variant& v) { return std::string(v.AsBoolean() ? "T" : "F"); };
// Currency comes back as a whole number of ten-thousandths, so 2.5 is 25000.
const TConversion kToCurrency = [](const Variant& v) { return std::to_string(v.AsCurrency()); };
// A date is a count of days with the time of day as its fraction.
const TConversion kToDate = [](const Variant& v) { return std::to_string(v.AsDateTime()); };
// Only the length is compared, not the bytes themselves.
const TConversion kToBytes = [](const Variant& v) { return std::to_string(v.AsBytes().size()); };

// One row of the table. The conversion is a pointer to one of the constants above, which live for
// the whole program, so rows need no copies of the function objects.
struct TCase {
  const char* name;
  Variant value;
  const TConversion* conversion;
  std::string expected;
};

}  // namespace

TEST(RtlVariant, ConversionTable) {
  // Day 46085 plus half a day, that is noon; the half also serves the rounding row below.
  const Variant date = Variant::FromDateTime(EncodeDate(2026, 3, 4) + 0.5);
  const Variant money = Variant::FromCurrency(25000);  // 2.5
  const Variant bytes = Variant::FromBytes({1, 2, 3});
  // Mixes a number and a text, so the elements of an array need not share a type.
  const Variant array = VarArrayOf({1, "a"});
  // Some numbers worked out: true is -1, so as currency it is -10000. 1.23456 times 10000 is
  // 12345.6 and rounds to 12346. The noon date 46085.5 is a half and goes to the even 46086, while
  // the text "2,5" goes to 2. 2^62 fits an int64 but not after scaling by 10000, so it overflows.
  // One ten-thousandth is still not zero and therefore true. Texts use the decimal comma and
  // day-first dates in both directions.
  const TCase cases[] = {
      // Unassigned is zero, false and empty; Null converts to nothing.
      {"empty int", Variant(), &kToInt, "0"},
      {"empty string", Variant(), &kToString, ""},
      {"empty bool", Variant(), &kToBool, "F"},
      {"empty bytes", Variant(), &kToBytes, "0"},
      {"null int", Null(), &kToInt, "cast: Could not convert variant of type (Null) into type (Int64)"},
      {"null string", Null(), &kToString, "cast: Could not convert variant of type (Null) into type (String)"},
      {"null date", Null(), &kToDate, "cast: Could not convert variant of type (Null) into type (Date)"},
      // Booleans.
      {"true int", Variant(true), &kToInt, "-1"},
      {"true string", Variant(true), &kToString, "True"},
      {"true currency", Variant(true), &kToCurrency, "-10000"},
      // Integers.
      {"int string", Variant(42), &kToString, "42"},
      {"int bool", Variant(0), &kToBool, "F"},
      {"int currency", Variant(3), &kToCurrency, "30000"},
      {"int64 to int", Variant(std::int64_t(1) << 40), &kToInt,
       "overflow: Overflow while converting variant of type (Int64) into type (Integer)"},
      {"int64 currency", Variant(std::int64_t(1) << 62), &kToCurrency,
       "overflow: Overflow while converting variant of type (Int64) into type (Currency)"},
      // Doubles round halves to even.
      {"double 2.5", Variant(2.5), &kToInt, "2"},
      {"double 3.5", Variant(3.5), &kToInt, "4"},
      {"double -2.5", Variant(-2.5), &kToInt, "-2"},
      {"double string", Variant(2.5), &kToString, "2,5"},
      {"double huge", Variant(1e300), &kToInt64,
       "overflow: Overflow while converting variant of type (Double) into type (Int64)"},
      {"double currency", Variant(1.23456), &kToCurrency, "12346"},
      // Currency.
      {"currency int", money, &kToInt, "2"},
      {"currency 3.5", Variant::FromCurrency(35000), &kToInt, "4"},
      {"currency double", money, &kToDouble, "2.500000"},
      {"currency string", money, &kToString, "2,5"},
      {"currency bool", Variant::FromCurrency(1), &kToBool, "T"},
      // Dates.
      {"date double", date, &kToDouble, "46085.500000"},
      {"date string", date, &kToString, "04.03.2026 12:00:00"},
      {"date int", date, &kToInt, "46086"},
      // Texts.
      {"text int", Variant("17"), &kToInt, "17"},
      {"text float int", Variant("2,5"), &kToInt, "2"},
      {"text bad int", Variant("abc"), &kToInt, "cast: Could not convert variant of type (String) into type (Int64)"},
      {"text double", Variant("1,25"), &kToDouble, "1.250000"},
      {"text currency", Variant("12,3456"), &kToCurrency, "123456"},
      {"text bad currency", Variant("x"), &kToCurrency,
       "cast: Could not convert variant of type (String) into type (Currency)"},
      {"text huge currency", Variant("1e30"), &kToCurrency,
       "overflow: Overflow while converting variant of type (String) into type (Currency)"},
      {"text bool", Variant("True"), &kToBool, "T"},
      {"text bad bool", Variant("maybe"), &kToBool,
       "cast: Could not convert variant of type (String) into type (Boolean)"},
      {"text date", Variant("04.03.2026"), &kToDate, "46085.000000"},
      {"text bad date", Variant("32.13.2026"), &kToDate,
       "cast: Could not convert variant of type (String) into type (Date)"},
      // Byte arrays and arrays convert only to themselves.
      {"bytes bytes", bytes, &kToBytes, "3"},
      {"bytes string", bytes, &kToString,
       "cast: Could not convert variant of type (Array Byte) into type (String)"},
      {"text bytes", Variant("ab"), &kToBytes,
       "cast: Could not convert variant of type (String) into type (Array Byte)"},
      {"array int", array, &kToInt, "cast: Could not convert variant of type (Array Variant) into type (Int64)"},
  };
  // The row name is printed on failure, since the values alone would not tell which row it was.
  for (const TCase& c : cases) EXPECT_EQ(Attempt(*c.conversion, c.value), c.expected) << c.name;
}

TEST(RtlVariant, TypesAndEquality) {
  // An int is stored as Int64; there is no separate type for the smaller size.
  EXPECT_EQ(Variant(1).VarType(), varInt64);
  EXPECT_EQ(Variant::FromCurrency(1).VarType(), varCurrency);
  EXPECT_EQ(Variant::FromDateTime(1).VarType(), varDate);
  // A date and a double of the same value are different variants.
  EXPECT_FALSE(Variant::FromDateTime(1.0) == Variant(1.0));
  EXPECT_TRUE(VarArrayOf({1, "x"}) == VarArrayOf({1, "x"}));
  // Arrays are compared by their elements, so one differing text is enough.
  EXPECT_FALSE(VarArrayOf({1, "x"}) == VarArrayOf({1, "y"}));
  EXPECT_TRUE(VarIsClear(Null()));
  EXPECT_TRUE(VarIsClear(Variant()));
  // Zero is a value; only Null and an unassigned variant count as clear.
  EXPECT_FALSE(VarIsClear(Variant(0)));
}

TEST(RtlVariant, ArrayIndexing) {
  const Variant a = VarArrayOf({1, Null(), "c"});
  EXPECT_EQ(a.ArrayCount(), 3);
  // Null may be an element and stays Null when read back.
  EXPECT_TRUE(a[1].IsNull());
  EXPECT_EQ(a[2].AsString(), "c");
  // Indexes run from 0 to 2 here, so the count itself is already out of bounds.
  EXPECT_THROW(a[3], EVariantBadIndexError);
  EXPECT_THROW(a[-1], EVariantBadIndexError);
  // Indexing a variant that is no array raises the same error as a bad index.
  EXPECT_THROW(Variant(1)[0], EVariantBadIndexError);
}

}  // namespace variant_test
