// The evaluator: operators with the engine's null rules, numeric results
// and integer overflow refused, BCD and currency arithmetic, date arithmetic, the
// predicates and every function with its null cases. Each case is
// evaluated as parsed and as prepared for a filter; both must agree.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <string>

#include "ExprTestSupport.h"
#include "platform/rtl/DateTime.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/EngineManagerBase.h"
#include "tablestore/expr/ExprDataSource.h"
#include "tablestore/expr/ExprValues.h"

namespace expr_evaluator_test {

using namespace exprtest;

namespace {

// A timestamp counts milliseconds: the day number times 86400000 plus the time of day. 13:45:10 is
// 49510 seconds, hence 49510000.
constexpr double Stamp = 739037.0 * 86400000.0 + 49510000.0;  // 2024-05-31 13:45:10

// The record the cases are evaluated against.
TestTable StandardRecord() {
  // The values are picked for the edges the cases need: a NULL, the largest 16-bit integers with
  // and without sign, a text, dates, and one column for each further type. Changing one value
  // changes the expected results of both tables below.
  TestTable table;
  table.SetInt("KatNr", 1);
  table.SetNull("TeamIdNr");
  // The largest signed 16-bit value, so TbNr + TbNr = 65534 shows that sums are computed in a
  // wider type.
  table.SetInt("TbNr", 32767);
  table.SetInt("IdNr", 7);
  table.SetText("Name", "Meier");
  table.SetText("Code", "AB");
  table.SetBool("TransOK", true);
  table.SetDate("D", 738945);    // 2024-02-29
  table.SetTime("T", 45000000);  // 12:30
  table.SetTimestamp("TS", Stamp);
  // Currency values are stored in ten-thousandths, so 12500 means 1.25.
  table.SetBcd("Betrag", 12500);  // 1.25
  table.SetFloat("F", 2.5);
  table.SetFloat("Geld", 10);
  table.SetInt("W", 65535);
  // A 64-bit column; integer results that involve it are expected with the prefix "l:" instead of
  // "i:".
  table.SetInt("L", 5);
  table.SetText("Notiz", "Memo text");
  table.SetBytes("Bin", {1, 2, 3, 4});
  // The same bytes as Bin followed by two zeros; the case Bin = VBin expects them to compare
  // equal.
  table.SetBytes("VBin", {1, 2, 3, 4, 0, 0});
  return table;
}

// Expected is the described result: a prefix for its kind, then the value, as in "i:7", "f:3.5" or
// "s:Meier". "bcd:3.75/2" carries its number of decimals after the slash; Booleans and NULL stand
// without a prefix.
struct EvalCase {
  const char* Text;
  const char* Expected;
};

// Evaluates each case as parsed and as prepared.
void ExpectResults(const EvalCase* cases, std::size_t count) {
  // One record serves the whole table of cases, so a case must not depend on changes made by
  // another.
  TestTable table = StandardRecord();
  for (std::size_t i = 0; i < count; ++i) {
    const EvalCase& c = cases[i];
    // The expression text goes into the failure message, since the loop gives no other hint which
    // case failed.
    EXPECT_EQ(Evaluate(c.Text, table), c.Expected) << c.Text;
    EXPECT_EQ(Evaluate(c.Text, table, 0, true), c.Expected) << c.Text << " (prepared)";
  }
}

// Some results need their arithmetic to be seen. W * 32768 = 2147450880 still fits 32 bits. Betrag
// * Betrag is 1.5625 and is kept as 1.56, and Betrag / 2 is 0.625 and gives 0.62. MOD takes the
// sign of the dividend, so -7 MOD 3 is -1 while 7 MOD -3 is 1. TS - D spans 92 days and 49510000
// milliseconds, together 7998310000. D minus the first of January is 31 + 28 = 59 days.
const EvalCase OperatorCases[] = {
    // Null rules of the comparisons.
    EvalCase{"NULL = NULL", "true"}, EvalCase{"NULL <> NULL", "false"},
    EvalCase{"5 = NULL", "false"}, EvalCase{"5 <> NULL", "true"}, EvalCase{"NULL >= NULL", "true"},
    EvalCase{"NULL <= NULL", "true"}, EvalCase{"NULL > NULL", "false"},
    EvalCase{"NULL < NULL", "false"}, EvalCase{"5 > NULL", "false"}, EvalCase{"5 >= NULL", "false"},
    EvalCase{"TeamIdNr IS NULL", "true"}, EvalCase{"TeamIdNr IS NOT NULL", "false"},
    EvalCase{"KatNr IS NULL", "false"}, EvalCase{"KatNr IS NOT NULL", "true"},
    EvalCase{"TeamIdNr = TeamIdNr", "true"},
    EvalCase{"'abc' >= NULL", "true"},  // a text ordered against an untyped NULL
    // Numbers compare by value across their types.
    EvalCase{"KatNr = 1", "true"}, EvalCase{"KatNr < 2.5", "true"}, EvalCase{"L = 5", "true"},
    EvalCase{"Betrag = 1.25", "true"}, EvalCase{"Betrag > 1", "true"},
    EvalCase{"W = 65535", "true"}, EvalCase{"TbNr >= 32767", "true"},
    EvalCase{"2147483648 > KatNr", "true"},
    // A Boolean and an integer compare truth values, either way round.
    EvalCase{"TransOK = 1", "true"}, EvalCase{"1 = TransOK", "true"},
    EvalCase{"KatNr = TransOK", "true"}, EvalCase{"0 = TransOK", "false"},
    EvalCase{"TransOK <> 0", "true"}, EvalCase{"TransOK = TRUE", "true"},
    // Texts, dates, times, bytes.
    EvalCase{"'abc' = 'abc'", "true"}, EvalCase{"'abc' < 'abd'", "true"},
    EvalCase{"Name = 'Meier'", "true"}, EvalCase{"Name > 'Maier'", "true"},
    EvalCase{"Name = NULL", "false"}, EvalCase{"Name <> ''", "true"},
    EvalCase{"D = '2024-02-29'", "true"}, EvalCase{"D < TS", "true"},
    EvalCase{"TS > '2024-05-31'", "true"}, EvalCase{"T = '12:30'", "true"},
    EvalCase{"Bin = Bin", "true"}, EvalCase{"Bin = VBin", "true"},
    // AND, OR and NOT.
    EvalCase{"TRUE AND FALSE", "false"}, EvalCase{"FALSE OR TRUE", "true"},
    EvalCase{"NOT TransOK", "false"}, EvalCase{"NOT (KatNr = 2)", "true"},
    // Arithmetic: result kinds and the integer range's edges.
    EvalCase{"7 / 2", "f:3.5"}, EvalCase{"7 / 0", "null"}, EvalCase{"7.0 / 0", "null"},
    EvalCase{"7 MOD 0", "null"}, EvalCase{"-7 MOD 3", "i:-1"}, EvalCase{"7 MOD -3", "i:1"},
    EvalCase{"2147483646 + 1", "i:2147483647"}, EvalCase{"TbNr + TbNr", "i:65534"},
    EvalCase{"W * 32768", "i:2147450880"}, EvalCase{"2 * 3 + 1", "i:7"}, EvalCase{"L + 1", "l:6"},
    EvalCase{"KatNr + 2147483648", "l:2147483649"}, EvalCase{"1.5 + 2", "f:3.5"},
    EvalCase{"F * KatNr", "f:2.5"}, EvalCase{"-KatNr", "i:-1"}, EvalCase{"+F", "f:2.5"},
    EvalCase{"-F", "f:-2.5"}, EvalCase{"KatNr + NULL", "null"}, EvalCase{"F * NULL", "null"},
    // Currency arithmetic: results rounded to the BCD operand's decimals.
    EvalCase{"Betrag * 3", "bcd:3.75/2"}, EvalCase{"3 * Betrag", "bcd:3.75/2"},
    EvalCase{"Betrag + 1", "bcd:2.25/2"}, EvalCase{"Betrag - 2", "bcd:-0.75/2"},
    EvalCase{"Betrag * Betrag", "bcd:1.56/2"}, EvalCase{"Betrag / 2", "bcd:0.62/2"},
    EvalCase{"2 / Betrag", "bcd:1.6/2"}, EvalCase{"Betrag / Betrag", "bcd:1/2"},
    EvalCase{"Betrag / 0", "null"}, EvalCase{"Betrag + 0.5", "f:1.75"},
    EvalCase{"-Betrag", "bcd:-1.25/2"},
    // Dates count days, times and timestamps milliseconds.
    EvalCase{"D + 1", "d:2024-03-01"}, EvalCase{"1 + D", "d:2024-03-01"},
    EvalCase{"D - 1", "d:2024-02-28"}, EvalCase{"D - D", "i:0"},
    EvalCase{"D - CAST('2024-01-01' AS DATE)", "i:59"}, EvalCase{"T + 1000", "t:45001000"},
    EvalCase{"T - T", "i:0"}, EvalCase{"T - 1000", "t:44999000"},
    EvalCase{"TS + 1", "ts:63852846310001"}, EvalCase{"TS - 1", "ts:63852846309999"},
    EvalCase{"TS - TS", "f:0"}, EvalCase{"TS - D", "f:7998310000"},
    EvalCase{"TS - T", "f:63852801310000"},
    // Concatenation.
    EvalCase{"Name || '!'", "s:Meier!"}, EvalCase{"Name + Code", "s:MeierAB"},
    EvalCase{"'a' + NULL", "null"},
    // Predicates.
    EvalCase{"'abc' LIKE 'a%'", "true"}, EvalCase{"'abc' LIKE 'a_c'", "true"},
    EvalCase{"'Abc' LIKE 'a%'", "false"}, EvalCase{"'abc' LIKE NULL", "false"},
    EvalCase{"'abc' NOT LIKE NULL", "true"}, EvalCase{"Name LIKE '%ei%'", "true"},
    EvalCase{"'a%c' LIKE 'a!%c' ESCAPE '!'", "true"},
    EvalCase{"'abc' LIKE 'a!%c' ESCAPE '!'", "false"}, EvalCase{"NULL IN (1, NULL)", "true"},
    EvalCase{"NULL IN (1, 2)", "false"}, EvalCase{"NULL NOT IN (1, 2)", "true"},
    EvalCase{"2 IN (1, 2)", "true"}, EvalCase{"KatNr IN (2, 3)", "false"},
    EvalCase{"Name IN ('x', 'Meier')", "true"}, EvalCase{"5 BETWEEN 1 AND 10", "true"},
    EvalCase{"5 NOT BETWEEN 1 AND 4", "true"}, EvalCase{"'B' BETWEEN 'a' AND 'c'", "false"},
    EvalCase{"D BETWEEN '2024-01-01' AND '2024-12-31'", "true"}};

// The count comes from the array itself, so a new case is added by a line in the table alone.
TEST(ExprEvaluator, OperatorsGiveTheirResultsWithTheEnginesNullRules) {
  ExpectResults(OperatorCases, std::size(OperatorCases));
}

// Matches of OCCURS do not overlap: 'aa' is found twice in 'aaaa'. Halves round away from zero, so
// -2.5 gives -3. CEIL(4294967296.5) is 4294967297, whose low 32 bits are 1. The week starts on
// Monday, which makes Sunday 2024-05-05 day 7. The MSECOND of '10:30:15.5' is 5, as the digits are
// taken as a count and not as a fraction. DAYSFROMMSECS leaves out whole years of 365 days, so 366
// days give 1; 90061001 is one day, hour, minute, second and millisecond.
const EvalCase FunctionCases[] = {
    EvalCase{"SUBSTRING('abcdef' FROM 0 FOR 2)", "s:ab"},
    EvalCase{"SUBSTRING('abc' FROM 5)", "null"},
    EvalCase{"SUBSTRING('abcdef', 3)", "s:cdef"},
    EvalCase{"SUBSTRING(Name FROM 2 FOR 2)", "s:ei"},
    EvalCase{"SUBSTRING('abc' FROM 2 FOR -1)", "null"},
    EvalCase{"RIGHT('abc' FOR 5)", "null"},
    EvalCase{"LEFT('abc' FOR 5)", "s:abc"},
    EvalCase{"RIGHT('abc', 2)", "s:bc"},
    EvalCase{"LEFT('abc', 0)", "null"},
    EvalCase{"POSITION('c' IN 'abcabc')", "i:3"},
    EvalCase{"POS('x' IN 'abc')", "i:0"},
    EvalCase{"POS('' IN 'abc')", "i:0"},
    EvalCase{"POS('e' IN Name)", "i:2"},
    EvalCase{"OCCURS('ab' IN 'ababab')", "i:3"},
    EvalCase{"OCCURS('aa' IN 'aaaa')", "i:2"},
    EvalCase{"OCCURS('a' IN NULL)", "i:0"},
    EvalCase{"REPLACE('a' WITH 'xyz' IN 'banana')", "s:bxyznxyznxyz"},
    EvalCase{"REPLACE('an' WITH '' IN 'banana')", "s:ba"},
    EvalCase{"REPLACE('x' WITH 'y' IN 'abc')", "s:abc"},
    EvalCase{"TRIM(LEADING '0' FROM '000120')", "s:120"},
    EvalCase{"TRIM(TRAILING '0' FROM '1200')", "s:12"},
    EvalCase{"TRIM(BOTH 'x' FROM 'xxaxx')", "s:a"},
    EvalCase{"ALLTRIM('  ')", "null"},
    EvalCase{"RTRIM('ab  ')", "s:ab"},
    EvalCase{"LTRIM('  ab')", "s:ab"},
    EvalCase{"LTRIM(NULL)", "null"},
    EvalCase{"UPPER('abc')", "s:ABC"},
    EvalCase{"LOWER(Name)", "s:meier"},
    EvalCase{"UPPER(NULL)", "null"},
    EvalCase{"UPPER(Notiz)", "s:MEMO TEXT"},
    EvalCase{"LENGTH('abc')", "i:3"},
    EvalCase{"LENGTH(NULL)", "i:0"},
    EvalCase{"LENGTH(Name)", "i:5"},
    EvalCase{"REPEAT('ab', 3)", "s:ababab"},
    EvalCase{"REPEAT('ab', 0)", "null"},
    EvalCase{"REPEAT('ab', KatNr - 5)", "null"},
    EvalCase{"REPEAT(Code, KatNr)", "s:AB"},
    EvalCase{"CONCAT('a' WITH 'b')", "s:ab"},
    EvalCase{"CONCAT(Name, Code)", "s:MeierAB"},
    EvalCase{"ROUND(2.5 TO 0)", "f:3"},
    EvalCase{"ROUND(-2.5 TO 0)", "f:-3"},
    EvalCase{"ROUND(2.345, 2)", "f:2.35"},
    EvalCase{"ROUND(KatNr, 2)", "i:1"},
    EvalCase{"TRUNCATE(2.567 TO 2)", "f:2.56"},
    EvalCase{"TRUNCATE(-2.567 TO 2)", "f:-2.56"},
    EvalCase{"ROUND(CAST(1.2345 AS DECIMAL(10, 4)) TO 2)", "bcd:1.23/4"},
    EvalCase{"ROUND(CAST(1.2345 AS DECIMAL(10, 4)) TO 3)", "bcd:1.235/4"},
    EvalCase{"TRUNC(CAST(1.2399 AS DECIMAL(10, 4)), 2)", "bcd:1.23/4"},
    EvalCase{"ABS(-5)", "i:5"},
    EvalCase{"ABS(-2.5)", "f:2.5"},
    EvalCase{"ABS(-Betrag)", "bcd:1.25/2"},
    EvalCase{"ABS(NULL)", "null"},
    EvalCase{"SIGN(-3)", "i:-1"},
    EvalCase{"SIGN(0)", "i:0"},
    EvalCase{"SIGN(Betrag)", "i:1"},
    EvalCase{"CEILING(2.1)", "l:3"},
    EvalCase{"CEILING(-2.1)", "l:-2"},
    EvalCase{"FLOOR(-2.1)", "l:-3"},
    EvalCase{"FLOOR(2.0)", "l:2"},
    EvalCase{"CEIL(4294967296.5)", "l:1"},  // computed in 32 bits, then widened
    EvalCase{"SQRT(16)", "f:4"},
    EvalCase{"SQRT(NULL)", "null"},
    EvalCase{"ACOS(2)", "null"},
    EvalCase{"ASIN(1)", "f:1.5707963267949"},
    EvalCase{"ACOS(1)", "f:0"},
    EvalCase{"ATAN(0)", "f:0"},
    EvalCase{"ATAN2(1, 1)", "f:0.785398163397448"},
    EvalCase{"ATAN2(1, NULL)", "null"},
    EvalCase{"LOG(0)", "null"},
    EvalCase{"LOG(-1)", "null"},
    EvalCase{"LOG10(100)", "f:2"},
    EvalCase{"EXP(0)", "f:1"},
    EvalCase{"EXP(1000)", "null"},
    EvalCase{"POWER(2 TO 10)", "f:1024"},
    EvalCase{"POWER(2, NULL)", "null"},
    EvalCase{"COT(0)", "null"},
    EvalCase{"COS(0)", "f:1"},
    EvalCase{"SIN(0)", "f:0"},
    EvalCase{"TAN(0)", "f:0"},
    EvalCase{"DEGREES(PI)", "f:180"},
    EvalCase{"RADIANS(180)", "f:3.14159265358979"},
    EvalCase{"PI()", "f:3.14159265358979"},
    EvalCase{"MOD(7, 3)", "i:1"},
    EvalCase{"MOD(L, 0)", "null"},
    EvalCase{"EXTRACT(DAYOFWEEK FROM '2024-05-05')", "i:7"},
    EvalCase{"EXTRACT(WEEK FROM '2021-01-01')", "i:53"},
    EvalCase{"EXTRACT(DAYOFYEAR FROM '2024-12-31')", "i:366"},
    EvalCase{"EXTRACT(YEAR FROM D)", "i:2024"},
    EvalCase{"EXTRACT(MONTH FROM D)", "i:2"},
    EvalCase{"EXTRACT(DAY FROM D)", "i:29"},
    EvalCase{"EXTRACT(HOUR FROM D)", "i:0"},
    EvalCase{"EXTRACT(MINUTE FROM '13:45')", "i:45"},
    EvalCase{"EXTRACT(MSECOND FROM '10:30:15.5')", "i:5"},
    EvalCase{"EXTRACT(YEAR FROM T)", "i:0"},
    EvalCase{"EXTRACT(HOUR FROM TS)", "i:13"},
    EvalCase{"EXTRACT(SECOND FROM TS)", "i:10"},
    EvalCase{"EXTRACT(MONTH FROM TS)", "i:5"},
    EvalCase{"EXTRACT(YEAR FROM D - 800000)", "i:0"},
    EvalCase{"YEARSFROMMSECS(31536000000)", "i:1"},
    EvalCase{"DAYSFROMMSECS(31622400000)", "i:1"},
    EvalCase{"HOURSFROMMSECS(90061001)", "i:1"},
    EvalCase{"MSECSFROMMSECS(90061001)", "i:1"},
    EvalCase{"SECSFROMMSECS(NULL)", "null"},
    EvalCase{"COALESCE(TeamIdNr, KatNr)", "i:1"},
    EvalCase{"COALESCE(TeamIdNr, NULL)", "null"},
    EvalCase{"IF(KatNr = 1, 'one', 'other')", "s:one"},
    EvalCase{"IF(KatNr = 2 THEN 'one' ELSE 'other')", "s:other"},
    EvalCase{"IFNULL(TeamIdNr, 'leer', 'voll')", "s:leer"},
    EvalCase{"IFNULL(KatNr, 'leer', 'voll')", "s:voll"},
    EvalCase{"NULLIF(KatNr, 1)", "null"},
    EvalCase{"NULLIF(KatNr, 2)", "i:1"},
    EvalCase{"CASE KatNr WHEN 1 THEN 'one' WHEN 2 THEN 'two' END", "s:one"},
    EvalCase{"CASE WHEN KatNr = 9 THEN 'x' END", "null"},
    EvalCase{"CASE WHEN KatNr = 9 THEN 'x' ELSE 'y' END", "s:y"},
    EvalCase{"CASE KatNr WHEN 1 THEN F ELSE 2 END", "f:2.5"},
    EvalCase{"CAST(KatNr AS VARCHAR(10))", "s:1"},
    EvalCase{"CAST('12' AS INTEGER)", "i:12"},
    EvalCase{"CAST('x' AS INTEGER)", "null"},
    EvalCase{"CAST(5 AS BOOLEAN)", "true"},
    EvalCase{"CAST(F AS INTEGER)", "i:2"},
    EvalCase{"CAST(Name AS CHAR(3))", "s:Mei"},
    EvalCase{"CAST(D AS VARCHAR(12))", "s:2024-02-29"},
    EvalCase{"CAST(NULL AS MEMO)", "null"},
    EvalCase{"CAST(Name AS MEMO)", "s:Meier"},
    EvalCase{"TEXTSEARCH('x' IN Name)", "false"},
    EvalCase{"TEXTOCCURS('x' IN Name)", "i:0"},
    EvalCase{"LASTAUTOINC('PunchLog')", "i:0"}};

// Includes the full-text functions without a data source, which give false and 0 here; their
// search through a source is tested further down.
TEST(ExprEvaluator, FunctionsGiveTheirResultsAndNulls) {
  ExpectResults(FunctionCases, std::size(FunctionCases));
}

// The null flag is not passed on by NOT. The result is a value and not NULL, unlike arithmetic,
// where a NULL operand makes the result NULL.
TEST(ExprEvaluator, NotOfANullBooleanReadsItsStoredBytes) {
  TestTable table = StandardRecord();
  table.SetNull("TransOK");
  EXPECT_EQ(Evaluate("NOT TransOK", table), "true");
}

// The last argument of Evaluate is the locale; the same comparison is run under two of them to
// show that the order comes from there and not from the bytes.
TEST(ExprEvaluator, StringOrderFollowsTheLocale) {
  TestTable table = StandardRecord();
  // Byte order puts "B" before "a"; the German collation between "a" and "c".
  EXPECT_EQ(Evaluate("'B' BETWEEN 'a' AND 'c'", table, 0), "false");
  EXPECT_EQ(Evaluate("'B' BETWEEN 'a' AND 'c'", table, 1031), "true");
  // The first letter has the byte value E4, far above the 42 of "B", so byte order would give
  // false.
  EXPECT_EQ(Evaluate("'\xE4pfel' < 'Birne'", table, 1031), "true");
  EXPECT_EQ(Evaluate("UPPER('\xE4x')", table, 1031), "s:\xC4X");
}

// The record holds the smallest value of three integer widths. The cases either stay within the
// result type or move to a wider one, so each must give an exact value and no overflow error.
TEST(ExprEvaluator, IntegerEdgesHaveNoUndefinedBehaviour) {
  TestTable table = StandardRecord();
  table.SetInt("KatNr", INT32_MIN);
  table.SetInt("L", INT64_MIN);
  table.SetInt("TbNr", -32768);
  struct Case {
    const char* Text;
    const char* Expected;
  };
  // A remainder by -1 is 0, but computing it directly on the smallest integer overflows in C++, so
  // it needs separate handling. Division gives a float, which has room for 2147483648. TbNr - 1 =
  // -32769 leaves 16 bits and is an ordinary 32-bit result. T + KatNr is 45000000 - 2147483648 =
  // -2102483648, just inside the range of a time count.
  for (Case c : {Case{"KatNr MOD -1", "i:0"}, Case{"KatNr / -1", "f:2147483648"},
                 Case{"KatNr + 1", "i:-2147483647"}, Case{"KatNr * 1", "i:-2147483648"},
                 Case{"ABS(KatNr + 1)", "i:2147483647"}, Case{"MOD(KatNr, -1)", "i:0"},
                 Case{"L MOD -1", "l:0"}, Case{"L + 1", "l:-9223372036854775807"},
                 Case{"L * 1", "l:-9223372036854775808"},
                 Case{"ABS(L + 1)", "l:9223372036854775807"},
                 Case{"L / -1", "f:9.22337203685478e+18"}, Case{"-(TbNr + 1)", "i:32767"},
                 Case{"ABS(TbNr + 1)", "i:32767"}, Case{"TbNr - 1", "i:-32769"},
                 Case{"T + KatNr", "t:-2102483648"}}) {
    EXPECT_EQ(Evaluate(c.Text, table), c.Expected) << c.Text;
    EXPECT_EQ(Evaluate(c.Text, table, 0, true), c.Expected) << c.Text << " (prepared)";
  }
}

// Integer +, - and * (and the minus sign) whose exact result lies outside
// the result type raise the engine's overflow error, never a wrapped value.
TEST(ExprEvaluator, IntegerResultsBeyondTheirTypeRaiseTheOverflowError) {
  TestTable table = StandardRecord();
  table.SetInt("KatNr", 3);
  // For the 64-bit column there is no wider integer type to move to, so L - 1, L * 2 and -L have
  // to be refused.
  table.SetInt("L", INT64_MIN);
  // KatNr * 1000000000 is 3000000000 and W * W is 4294836225, both above 2147483647. In -(KatNr -
  // 2147483647 - 4) the inner steps give -2147483644 and -2147483648, which fit; the minus sign
  // alone goes too far.
  for (const char* text : {"KatNr * 1000000000", "2147483647 + 1", "-2147483647 - KatNr", "W * W",
                           "-(KatNr - 2147483647 - 4)", "L - 1", "L * 2", "-L", "L + L"}) {
    // The prepared form must refuse the same expressions, so preparation may not change the type a
    // result is computed in.
    for (const bool prepared : {false, true}) {
      SCOPED_TRACE(std::string(text) + (prepared ? " (prepared)" : ""));
      ErrorInfo error = CatchEngineError([&] { Evaluate(text, table, 0, prepared); });
      // Code and message mean something only after an error was raised, so the test stops here
      // without one.
      ASSERT_TRUE(error.Raised);
      EXPECT_EQ(error.Code, VERSO_INVALIDFILTER);
      // The operator at the start of the message differs from case to case; the common ending is
      // compared.
      EXPECT_NE(error.Message.find(" too large in filter expression"), std::string::npos)
          << error.Message;
    }
  }
  ErrorInfo error = CatchEngineError([&] { Evaluate("KatNr * 1000000000", table); });
  EXPECT_EQ(error.Message, "Result of * too large in filter expression");
  // The column points at the operator, counted from 1: five letters and a blank stand before the
  // asterisk.
  EXPECT_EQ(error.Column, 7);
  // The counterpart just inside the range: 3 * 700000000 = 2100000000 is below 2147483647.
  EXPECT_EQ(Evaluate("KatNr * 700000000", table), "i:2100000000");
}

// The smallest integers have no positive counterpart in their type, and
// day and millisecond counts end where their 32 bits do: such results
// raise the same overflow error as integer arithmetic.
TEST(ExprEvaluator, SmallestIntegersAndDateCountsBeyondTheirRangeRaiseTheOverflowError) {
  TestTable table = StandardRecord();
  table.SetInt("KatNr", INT32_MIN);
  table.SetInt("L", INT64_MIN);
  // With 16 bits as well, ABS and the minus sign stay in the operand's type: 32768 is refused
  // although 32 bits could hold it. The test above reaches 32767 through TbNr + 1.
  table.SetInt("TbNr", -32768);
  table.SetInt("IdNr", INT32_MAX);
  // The operator the message names; a minus sign is named by its text.
  struct Case {
    const char* Text;
    const char* Operator;
  };
  // D + IdNr adds the largest 32-bit integer to a positive day number and leaves the range. D -
  // KatNr does the same by subtracting the smallest. In -(L + 1) + D the minus sign still succeeds
  // with the largest 64-bit value, and the addition of D fails, so the message names "+". In the
  // last case D - D + KatNr is the smallest integer again, which cannot be negated.
  for (Case c : {Case{"ABS(KatNr)", "ABS"}, Case{"ABS(L)", "ABS"}, Case{"ABS(TbNr)", "ABS"},
                 Case{"-TbNr", "-TbNr"}, Case{"D + IdNr", "+"}, Case{"IdNr + T", "+"},
                 Case{"D - KatNr", "-"}, Case{"T - L", "-"}, Case{"D + L", "+"},
                 Case{"-(L + 1) + D", "+"}, Case{"-(D - D + KatNr)", nullptr}}) {
    for (const bool prepared : {false, true}) {
      SCOPED_TRACE(std::string(c.Text) + (prepared ? " (prepared)" : ""));
      ErrorInfo error = CatchEngineError([&] { Evaluate(c.Text, table, 0, prepared); });
      EXPECT_TRUE(error.Raised);
      EXPECT_EQ(error.Code, VERSO_INVALIDFILTER);
      if (c.Operator)
        EXPECT_EQ(error.Message,
                  std::string("Result of ") + c.Operator + " too large in filter expression");
      else
        EXPECT_TRUE(error.Message.ends_with(" too large in filter expression")) << error.Message;
    }
  }
}

// These errors are raised as EConvertError, not as the engine error used for integer overflow.
// Functions with a null rule, such as LOG(0) or ACOS(2) in the table above, give NULL instead.
TEST(ExprEvaluator, FloatingPointErrorsReachTheCaller) {
  TestTable table = StandardRecord();
  // The functions without a null rule raise the arithmetic error (EConvertError).
  for (const char* text : {"SQRT(-1)", "POWER(-8, 0.5)", "POWER(0, -1)", "DEGREES(1e308)"})
    EXPECT_THROW(Evaluate(text, table), EConvertError) << text;
  table.SetFloat("F", 1e300);
  // A float beyond the 64-bit range cannot be truncated to an integer.
  EXPECT_THROW(Evaluate("CEILING(F * F)", table), EConvertError);
  // A failed conversion in CAST gives NULL instead.
  EXPECT_EQ(Evaluate("CAST(F * F AS LARGEINT)", table), "null");
}

TEST(ExprEvaluator, RepeatRefusesResultsBeyondTheValueLimit) {
  TestTable table = StandardRecord();
  // The count comes from a column, so the size is known only during evaluation. Two characters
  // times 2147483647 would need 4294967294 bytes, which has to be refused instead of built.
  table.SetInt("KatNr", INT32_MAX);
  ErrorInfo error = CatchEngineError([&] { Evaluate("REPEAT('ab', KatNr)", table); });
  ASSERT_TRUE(error.Raised);
  EXPECT_EQ(error.Code, VERSO_INVALIDFILTER);
  EXPECT_EQ(error.Message, "Result of REPEAT too large in filter expression");
  // The same expression with a small count succeeds, so the limit is on the result and not on a
  // count taken from a column.
  table.SetInt("KatNr", 3);
  EXPECT_EQ(Evaluate("REPEAT('ab', KatNr)", table), "s:ababab");
}

TEST(ExprEvaluator, FieldWithoutReaderRaises11949) {
  TestTable table = StandardRecord();
  Tree tree = ParseExpression("KatNr = 1", table);
  // Parsing succeeds because the table describes the column; with no reader to supply its value,
  // evaluation has to raise an error instead of using an unset one.
  ErrorInfo error = CatchEngineError([&] { EvaluateFunction(tree.get(), nullptr, 0, nullptr); });
  ASSERT_TRUE(error.Raised);
  EXPECT_EQ(error.Code, VERSO_SQLPARSE);
  EXPECT_EQ(error.Message, "Internal error: Column \"KatNr\" specified illegally");
}

// These values change from call to call, so the test checks their form and range.
TEST(ExprEvaluator, CurrentValuesAndRandomNumbers) {
  TestTable table = StandardRecord();
  Tree guid = ParseExpression("CURRENT_GUID", table);
  EvaluateFunction(guid.get(), nullptr, 0, nullptr);
  std::string text(TokenText(*guid));
  // 32 hexadecimal digits, four hyphens and two braces make 38 characters.
  EXPECT_EQ(text.size(), 38u);
  EXPECT_EQ(text.front(), '{');
  Tree today = ParseExpression("CURRENT_DATE", table);
  EvaluateFunction(today.get(), nullptr, 0, nullptr);
  // One day of tolerance, because midnight may pass between the evaluation and the call of Date().
  EXPECT_NEAR(GetInt32LE(today->Value()), EngineDateFromDateTime(Date()), 1);
  // The difference is the time since midnight in milliseconds. The upper bound is two days and not
  // one, which leaves room for a date read just before midnight and a timestamp just after it.
  Tree stamp = ParseExpression("CURRENT_TIMESTAMP - CURRENT_DATE", table);
  EvaluateFunction(stamp.get(), nullptr, 0, nullptr);
  EXPECT_GE(GetDoubleLE(stamp->Value()), 0);
  EXPECT_LT(GetDoubleLE(stamp->Value()), 2 * 86400000.0);
  // Repeated because a single draw would say little about the bounds. RAND(RANGE 3) must give a
  // whole number from 0 to 2, and RAND alone a value from 0 up to but not including 1. The whole
  // numbers are exact in a double, so comparing with == is sound.
  for (int i = 0; i < 50; ++i) {
    Tree random = ParseExpression("RAND(RANGE 3)", table);
    EvaluateFunction(random.get(), nullptr, 0, nullptr);
    double value = GetDoubleLE(random->Value());
    EXPECT_TRUE(value == 0 || value == 1 || value == 2) << value;
    Tree unit = ParseExpression("RAND", table);
    EvaluateFunction(unit.get(), nullptr, 0, nullptr);
    EXPECT_GE(GetDoubleLE(unit->Value()), 0);
    EXPECT_LT(GetDoubleLE(unit->Value()), 1);
  }
}

// A data source with a full-text search that counts its calls.
class WordSource : public TVersoExprDataSource {
public:
  std::string GetProperTableName() const override { return "PunchLog"; }
  // Keeps the field name and size it was given for the test to check, then looks for the plain
  // substring. The search relies on the value ending in a zero.
  bool TextSearch(std::uint16_t, const std::string& fieldName, std::int32_t fieldSize,
                  const std::uint8_t* value, std::int32_t, const char* search) override {
    LastField = fieldName;
    LastSize = fieldSize;
    return std::strstr(reinterpret_cast<const char*>(value), search) != nullptr;
  }
  // Returns the length argument instead of a count, so the test can read from the result which
  // length the evaluator passed.
  std::int32_t TextOccurs(std::uint16_t, const std::string&, std::int32_t length,
                          const std::uint8_t*, std::int32_t, const char*) override {
    return length;
  }
  std::string LastField;
  std::int32_t LastSize = 0;
};

TEST(ExprEvaluator, FullTextFunctionsAskTheColumnsDataSource) {
  TestTable table = StandardRecord();
  WordSource source;
  // The reader fills in the value and attaches the source; the functions find the source through
  // the column's token.
  TVersoFieldValueEvent reader = [&](void*, TVersoExprToken& token) {
    table.Read(token);
    token.SetDataSource(&source);
  };
  Tree search = ParseExpression("TEXTSEARCH('ei' IN Name)", table);
  EvaluateFunction(search.get(), nullptr, 0, reader);
  EXPECT_EQ(Describe(*search), "true");
  EXPECT_EQ(source.LastField, "Name");
  // The size is the length of "Meier".
  EXPECT_EQ(source.LastSize, 5);
  Tree occurs = ParseExpression("TEXTOCCURS('ei' IN Name)", table);
  EvaluateFunction(occurs.get(), nullptr, 0, reader);
  // This 5 is the length handed back by WordSource; 'ei' occurs in "Meier" once.
  EXPECT_EQ(Describe(*occurs), "i:5");
}

// Works on two tokens without a parsed expression. The caller sets type, subtype and, for a
// string, the size of the result before the call, and CastValue converts to what it finds there.
// Each step changes the same two tokens, so the order of the steps matters.
TEST(ExprEvaluator, CastValueCoversNullsBlobsAndFailures) {
  TVersoExprToken* source = TVersoExprToken::Create();
  TVersoExprToken* result = TVersoExprToken::Create();
  source->SetIsNull(true);
  source->SetDataType(vdtString);
  result->SetDataType(vdtBlob);
  result->SetSubType(vstMemo);
  CastValue(*result, *source);
  EXPECT_TRUE(result->IsNull());
  // A NULL memo still has a size of one byte.
  EXPECT_EQ(result->DataSize(), 1);

  // A BLOB into a string: the leading bytes, always ending in a zero.
  source->SetIsNull(false);
  source->SetDataType(vdtBlob);
  // The size is set before the bytes are written, so that the token's value has room for them.
  source->SetDataSize(6);
  std::memcpy(source->Value(), "abcdef", 6);
  result->SetDataType(vdtString);
  result->SetSubType(vstNone);
  // Four bytes hold three characters and the terminating zero, so "abcdef" is cut to "abc".
  result->SetDataSize(4);
  CastValue(*result, *source);
  EXPECT_EQ(TokenText(*result), "abc");

  // A plain BLOB into a memo gains a terminating zero.
  result->SetDataType(vdtBlob);
  result->SetSubType(vstMemo);
  CastValue(*result, *source);
  // Six bytes and the added zero.
  EXPECT_EQ(result->DataSize(), 7);
  EXPECT_EQ(TokenText(*result), "abcdef");
  // The tokens were never linked into one tree, so each is freed by itself.
  FreeExpression(source);
  FreeExpression(result);
}

// One token serves as a plain byte buffer. The type passed to the reader decides how its bytes are
// read, whatever was written there.
TEST(ExprEvaluator, NumericValueReaders) {
  TVersoExprToken* t = TVersoExprToken::Create();
  PutDoubleLE(t->Value(), 2.5);
  // The integer reader does not convert a float: the result is 0 and not 2.
  EXPECT_EQ(NumericValueAsInteger(vdtFloat, t->Value()), 0);
  EXPECT_EQ(NumericValueAsFloat(vdtFloat, t->Value()), 2.5L);
  PutInt64LE(t->Value(), 0x100000005LL);
  // Only the low 32 bits are kept: 0x100000005 is 2 to the power of 32 plus 5.
  EXPECT_EQ(NumericValueAsInteger(vdtLargeInt, t->Value()), 5);
  PutWordLE(t->Value(), 65535);
  EXPECT_EQ(NumericValueAsInteger(vdtWord, t->Value()), 65535);
  // The same two bytes as in the line before, now read with a sign.
  EXPECT_EQ(NumericValueAsInteger(vdtSmallInt, t->Value()), -1);
  // A date is no numeric type for this reader and gives 0, whatever the bytes hold.
  EXPECT_EQ(NumericValueAsFloat(vdtDate, t->Value()), 0.0L);
  FreeExpression(t);
}

// The first argument is the number of decimals to keep. The currency routines take and return
// ten-thousandths, so 12345 stands for 1.2345.
TEST(ExprEvaluator, RoundingRoutines) {
  EXPECT_EQ(RoundFloat(0, 2.5L), 3.0L);
  EXPECT_EQ(RoundFloat(0, -2.5L), -3.0L);
  EXPECT_EQ(RoundFloat(1, 0), 0.0L);
  EXPECT_EQ(TruncateFloat(0, -2.9L), -2.0L);
  // 1.2345 becomes 1.23; with three decimals the trailing half rounds up to 1.235.
  EXPECT_EQ(RoundCurrency(2, 12345), 12300);
  EXPECT_EQ(RoundCurrency(3, 12345), 12350);
  // -2.5 rounds away from zero to -3, while truncation further down gives -2.
  EXPECT_EQ(RoundCurrency(0, -25000), -30000);
  EXPECT_EQ(RoundCurrency(9, 12345), 12345);  // four decimals are all there are
  EXPECT_EQ(TruncateCurrency(0, -25000), -20000);
  // A negative places value taken as a byte is a large one: limited to 20.
  EXPECT_EQ(RoundFloat(static_cast<std::uint8_t>(-1), 1.25L), 1.25L);
  // Rounding up at the end of the range would overflow: the value is cut.
  EXPECT_EQ(RoundCurrency(0, INT64_MAX), INT64_MAX - 5807);
}

}  // namespace

}  // namespace expr_evaluator_test
