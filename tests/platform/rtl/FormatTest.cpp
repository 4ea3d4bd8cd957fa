/*
 * Runs tables of values through Format, FloatToStrF and FormatFloat and compares the exact text,
 * then turns text back into numbers with the StrToFloat family. Calls without settings use a
 * decimal comma, a dot between thousands and the byte 0x80 as currency sign;
 * TFormatSettings::Invariant() swaps in a point, a comma and 0xA4. Bad input raises EConvertError,
 * except in TryStrToFloat, which returns false, and StrToFloatDef, which returns its default.
 */
#include "platform/rtl/Format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/rtl/Exceptions.h"

namespace format_test {

namespace {

struct FormatCase {
  const char* Fmt;
  // An initializer_list does not own its elements. The braces of a table row keep them alive as
  // long as the local table, so a row must not be copied out of its test.
  std::initializer_list<TVarRec> Args;
  const char* Expected;
};

// Integer arguments keep their width: -1 as int prints eight F digits, as int64 sixteen. After an
// explicit index, plain specifiers count on from it, so "%1:s %0:s %s" takes arguments 1, 0 and 1.
// A "*" takes its number from the list ahead of the value.
TEST(RtlFormat, Cases) {
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  // Exact ties round away from zero: 2.5 gives 3 and 0.125 gives 0,13. 1.005 gives 1,00 because
  // the nearest double lies just below it. A result that rounds to zero loses its minus sign, as
  // -0.001 shows.
  const FormatCase cases[] = {
      {"%d", {42}, "42"},
      {"%5d|", {42}, "   42|"},
      {"%-5d|", {42}, "42   |"},
      {"%.3d", {7}, "007"},
      {"%.3d", {-7}, "-007"},
      {"%D", {-12}, "-12"},
      {"%d", {big}, "9223372036854775807"},
      {"%u", {-1}, "4294967295"},
      {"%x", {255}, "FF"},
      {"%.4x", {255}, "00FF"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%x", {std::int64_t{-1}}, "FFFFFFFFFFFFFFFF"},
      {"%s", {"abc"}, "abc"},
      {"%s", {"Gr\xF6\xDF" "e"}, "Gr\xF6\xDF" "e"},
      {"%.2s", {"abc"}, "ab"},
      {"%5s|%-5s|", {"ab", "cd"}, "   ab|cd   |"},
      {"%s", {'x'}, "x"},
      {"100%%", {}, "100%"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"%*d|%-*d|", {4, 7, 3, 8}, "   7|8  |"},
      {"%.*f", {3, 3.14159}, "3,142"},
      {"%f", {1.5}, "1,50"},
      {"%.0f", {2.5}, "3"},
      {"%.0f", {0.5}, "1"},
      {"%.2f", {0.125}, "0,13"},
      {"%.2f", {1.005}, "1,00"},
      {"%.2f", {-0.001}, "0,00"},
      {"%8.2f|", {-3.14159}, "   -3,14|"},
      {"%n", {1234567.891}, "1.234.567,89"},
      {"%.0n", {-1234.5}, "-1.235"},
      {"%e", {1234.5}, "1,23450000000000E+003"},
      {"%.3e", {-0.000123456}, "-1,23E-004"},
      {"%g", {1234.5}, "1234,5"},
      {"%g", {0.1 + 0.2}, "0,3"},
      {"%m", {1234.5}, "1.234,50 \x80"},
      {"%m", {-5.0}, "-5,00 \x80"},
      {"%s=%d", {"Posten", 31}, "Posten=31"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(Format(c.Fmt, c.Args), c.Expected) << c.Fmt;
}

TEST(RtlFormat, TakesStdStringArguments) {
  const std::string name = "Start";
  EXPECT_EQ(Format("%s/%s", {name, std::string("Ziel")}), "Start/Ziel");
}

TEST(RtlFormat, InvariantSettings) {
  const TFormatSettings us = TFormatSettings::Invariant();
  // The literal is split after \xA4 because a hex escape would otherwise swallow the digit 2 that
  // follows.
  EXPECT_EQ(Format("%.2f %n %m", {1.005, 1234.5, 2.5}, us), "1.00 1,234.50 \xA4" "2.50");
}

TEST(RtlFormat, PointerShowsSixteenHexDigits) {
  const void* p = reinterpret_cast<const void*>(std::uintptr_t{0xABCD});
  EXPECT_EQ(Format("%p", {p}), "000000000000ABCD");
}

TEST(RtlFormat, RejectsBadSpecifiersAndArguments) {
  // Expected stays empty here, since the message is built from Fmt. Types are not converted: %f
  // refuses an integer and %d a bool. Index 2 is out of range for two arguments, which count from
  // 0.
  const FormatCase cases[] = {
      {"%d", {1.5}, ""},        {"%f", {1}, ""},        {"%s", {5}, ""},
      {"%d", {"x"}, ""},        {"%d %d", {1}, ""},     {"%z", {1}, ""},
      {"abc%", {}, ""},         {"%d", {true}, ""},     {"%2:d", {1, 2}, ""},
      {"%p", {1}, ""},          {"%*d", {"a", 1}, ""},
  };
  for (const FormatCase& c : cases) {
    try {
      Format(c.Fmt, c.Args);
      ADD_FAILURE() << "no error for " << c.Fmt;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("Format '") + c.Fmt + "' invalid or incompatible with argument");
    }
  }
}

struct FloatCase {
  double Value;
  TFloatFormat Fmt;
  // Counts significant digits, while Digits gives the decimals, or for ffExponent the least number
  // of exponent digits: 1234.5 with 4 and 2 becomes "1,235E+03".
  int Precision;
  int Digits;
  const char* Expected;
};

TEST(RtlFloatToStrF, Cases) {
  // ffGeneral turns to an exponent once the whole part needs more digits than Precision, so 15
  // digits stay plain and 16 do not; at the small end 0.0001 stays plain and 1e-5 does not.
  const FloatCase cases[] = {
      {0.0, ffGeneral, 15, 0, "0"},
      {1.5, ffGeneral, 15, 0, "1,5"},
      {-1e20, ffGeneral, 15, 0, "-1E20"},
      {1e-5, ffGeneral, 15, 0, "1E-5"},
      {0.0001, ffGeneral, 15, 0, "0,0001"},
      {123456789012345.0, ffGeneral, 15, 0, "123456789012345"},
      {1234567890123456.0, ffGeneral, 15, 0, "1,23456789012346E15"},
      {2.0 / 3.0, ffGeneral, 4, 0, "0,6667"},
      {1234.5, ffExponent, 4, 2, "1,235E+03"},
      {0.0, ffExponent, 3, 2, "0,00E+00"},
      {1234.5678, ffFixed, 15, 2, "1234,57"},
      {1234.5678, ffNumber, 15, 1, "1.234,6"},
      {999.996, ffFixed, 15, 2, "1000,00"},
      {-7.5, ffCurrency, 15, 2, "-7,50 \x80"},
  };
  for (const FloatCase& c : cases)
    EXPECT_EQ(FloatToStrF(c.Value, c.Fmt, c.Precision, c.Digits), c.Expected) << c.Value;
  EXPECT_EQ(FloatToStr(0.1), "0,1");
  EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(FloatToStr(-std::numeric_limits<double>::infinity()), "-INF");
}

struct PictureCase {
  const char* Picture;
  double Value;
  const char* Expected;
};

TEST(RtlFormatFloat, Pictures) {
  // Sections split by ";" serve positive, negative and zero values. The zero section is chosen
  // after rounding, so -0.01 under "0.0" shows 'null'. An empty negative section falls back to the
  // first one with a minus sign.
  const PictureCase cases[] = {
      {"0.00", 3.14159, "3,14"},
      {"0.00", -3.14159, "-3,14"},
      {"#,##0.00", 1234567.5, "1.234.567,50"},
      {"#,##0", 999.5, "1.000"},
      {"000", 7, "007"},
      {"#.##", 0.5, ",5"},
      {"0.##", 2, "2"},
      {"0.0#", 2.125, "2,13"},
      {"0.00E+00", 1234, "1,23E+03"},
      {"0.0E-0", 0.00012, "1,2E-4"},
      {"0.0 'km'", 12.34, "12,3 km"},
      {"\"Zeit: \"0", 5, "Zeit: 5"},
      {"0.00;(0.00)", -2.5, "(2,50)"},
      {"0.00;(0.00);'null'", 0, "null"},
      {"0.0;-0.0;'null'", -0.01, "null"},
      {"0;;'null'", -3, "-3"},
      {"", 1.5, "1,5"},
  };
  for (const PictureCase& c : cases) EXPECT_EQ(FormatFloat(c.Picture, c.Value), c.Expected) << c.Picture;
}

TEST(RtlStrToFloat, AcceptsTheSettingsDecimalSeparatorOnly) {
  struct Case { const char* Text; bool Ok; double Value; };
  // Outer blanks pass, but a dot is refused even between thousands, and so is a number too large
  // for a double.
  const Case cases[] = {
      {"1,5", true, 1.5},     {" -2,25 ", true, -2.25}, {"+3", true, 3},
      {",5", true, 0.5},      {"1,5E3", true, 1500},    {"2e-2", true, 0.02},
      {"1.5", false, 0},      {"", false, 0},           {"abc", false, 0},
      {"1,5x", false, 0},     {"1E", false, 0},         {"1.000,5", false, 0},
      {"1e999", false, 0},    {",", false, 0},
  };
  for (const Case& c : cases) {
    double v = -99;
    EXPECT_EQ(TryStrToFloat(c.Text, v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(v, c.Value) << c.Text;
    }
  }
  EXPECT_DOUBLE_EQ(StrToFloat("1.5", TFormatSettings::Invariant()), 1.5);
  EXPECT_DOUBLE_EQ(StrToFloatDef("x", 7.0), 7.0);
  try {
    StrToFloat("x1");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x1' is not a valid floating point value");
  }
}

}  // namespace

}  // namespace format_test
