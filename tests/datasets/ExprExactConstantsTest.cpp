// Filter preparation puts a comparison's constant into the type of the
// column it is compared with. A constant that type cannot hold (1.5 against
// an integer, 100000 against a small integer, 2^53 + 1 against a float)
// must not change which rows pass: the prepared filter selects exactly the
// rows the unprepared one selects, NULL rows included, and its constant
// stays in the column's type for the optimiser's keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ExprTestSupport.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/ExprBcd.h"
#include "tablestore/expr/FilterPreparation.h"

namespace expr_exact_constants_test {

using namespace exprtest;

namespace {

// Checks preparation by brute force and by pinned examples. The main test crosses the columns, the
// constants and the filter forms, evaluates the parsed tree over the column's rows, and demands
// the same row string from the prepared tree, once as written and once after mirroring. The
// remaining tests fix the operator and constant that chosen filters are rewritten to. Evaluation
// leaves its result in the token tree and reads fields through a reader over the table, so a row
// has to be loaded before each evaluation.
constexpr double MSecsPerDay = 86400000.0;

// A value of one row: NULL, or a number set in the column's own form
// (integers, day numbers, floats, milliseconds, currency counts).
struct RowValue {
  // When set, SetRow ignores both numbers.
  bool IsNull = false;
  // Used by all columns except the float and timestamp ones. For currency it counts
  // ten-thousandths, so 1200 is 0.12.
  std::int64_t Int = 0;
  // Used by float columns, and by timestamp columns as milliseconds.
  double Float = 0;
};
RowValue Null() { return RowValue{true}; }
RowValue I(std::int64_t value) { return RowValue{false, value, 0}; }
RowValue F(double value) { return RowValue{false, 0, value}; }

struct ColumnCase {
  const char* Name;
  std::uint8_t DataType;
  std::vector<RowValue> Rows;
};

// Picks the setter by the column's type, which also decides whether Int or Float is read. A row
// built with F() for an integer column would therefore store 0, not its number.
void SetRow(TestTable& table, const ColumnCase& column, const RowValue& row) {
  if (row.IsNull)
    table.SetNull(column.Name);
  else if (column.DataType == vdtFloat || column.DataType == vdtTimestamp)
    table.SetFloat(column.Name, row.Float);
  else if (column.DataType == vdtBcd)
    table.SetBcd(column.Name, row.Int);
  else
    table.SetInt(column.Name, row.Int);
}

// The boolean result is a 16-bit word in the root token's value buffer, where nonzero means the
// row passes. The next evaluation of the same tree replaces it, so it is read at once.
bool Passes(TVersoExprToken* filter, const TestTable& table) {
  EvaluateFunction(filter, nullptr, 0, Reader(table));
  return GetWordLE(filter->Value()) != 0;
}

// Takes the day number from the engine's own date cast, so the rows and the filter constants share
// one calendar. The expression has no column, which is why it is evaluated without a reader.
std::int32_t DayNumber(const char* date) {
  TestTable table;
  Tree tree = ParseExpression(std::string("CAST('") + date + "' AS DATE)", table);
  EvaluateFunction(tree.get(), nullptr, 0, nullptr);
  return GetInt32LE(tree->Value());
}

// Globals of one source file are initialised in the order they are written, so Day has to stand
// before Midnight, which multiplies it.
const std::int32_t Day = DayNumber("2024-05-07");
const double Midnight = Day * MSecsPerDay;
const double Inf = std::numeric_limits<double>::infinity();
// From 2^53 on, neighbouring doubles are 2 apart: 2^53 + 1 has no double of its own, and the next
// value usable as a float row is Two53 + 2.
const double Two53 = 9007199254740992.0;

std::vector<ColumnCase> Columns() {
  // Currency counts ten-thousandths, so whole cents are multiples of 100. Dividing and multiplying
  // cuts 9223372036854775807 to 9223372036854775800, which is 922337203685477.58, the largest
  // amount with two decimals.
  const std::int64_t maxAmount = INT64_MAX / 100 * 100;  // Betrag has two decimals
  return {
      {"TbNr", vdtSmallInt, {Null(), I(-32768), I(-32767), I(-2), I(-1), I(0), I(1), I(2), I(3),
                             I(32766), I(32767)}},
      {"KatNr", vdtInteger, {Null(), I(INT32_MIN), I(INT32_MIN + 1), I(-2), I(-1), I(0), I(1),
                             I(2), I(3), I(32768), I(INT32_MAX - 1), I(INT32_MAX)}},
      {"W", vdtWord, {Null(), I(0), I(1), I(2), I(3), I(32767), I(32768), I(65534), I(65535)}},
      {"L", vdtLargeInt, {Null(), I(INT64_MIN), I(INT64_MIN + 1), I(-2), I(-1), I(0), I(1), I(2),
                          I(9007199254740992), I(9007199254740993), I(9007199254740994),
                          I(INT64_MAX - 1), I(INT64_MAX)}},
      {"F", vdtFloat, {Null(), F(-Inf), F(-1e30), F(-2), F(-1.5), F(-1), F(-0.5), F(0), F(0.125),
                       F(0.5), F(1), F(1.5), F(2), F(32767.5), F(Two53), F(Two53 + 2),
                       F(9223372036854775808.0), F(1e30), F(Inf), F(std::nan(""))}},
      {"Betrag", vdtBcd, {Null(), I(-maxAmount), I(-15000), I(-10000), I(-5000), I(0), I(1200),
                          I(1300), I(5000), I(10000), I(15000), I(20000), I(maxAmount)}},
      {"D", vdtDate, {Null(), I(INT32_MIN), I(1), I(Day - 1), I(Day), I(Day + 1), I(INT32_MAX)}},
      {"TS", vdtTimestamp, {Null(), F(Midnight - 1), F(Midnight), F(Midnight + 1),
                            F(Midnight + MSecsPerDay)}},
  };
}

// Exact values, fractions, and values at and beyond every type's range.
const std::vector<std::string> Constants = {
    "0", "1", "2", "-1", "0.5", "-0.5", "1.5", "-1.5", "2.5", "0.125", "32767", "32768",
    "32767.5", "-32768", "-32769", "-32768.5", "65535", "65536", "65535.5", "2147483647",
    "2147483648", "2147483647.5", "-2147483648", "-2147483649", "-2147483648.5",
    "9007199254740993", "9223372036854775807", "-9223372036854775807 - 1",
    "9223372036854775808.0", "-9223372036854775809.0", "1e30", "-1e30", "1e15",
    "CAST(1.25 AS DECIMAL(10, 4))", "CAST(-1.5 AS DECIMAL(10, 2))", "CAST(1.0625 AS DECIMAL(10, 4))",
    "CAST(7 AS SMALLINT)", "CAST(-1 AS SMALLINT)",
    "CAST('2024-05-07 12:00:00' AS TIMESTAMP)", "CAST('2024-05-07 00:00:00' AS TIMESTAMP)",
    "CAST('2024-05-07' AS DATE)"};

const char* const Operators[] = {"=", "<>", "<", "<=", ">", ">="};

// Filters that put each constant against the column, in every form that
// preparation folds.
std::vector<std::string> Filters(const std::string& column, const std::string& c) {
  // Yields 22 filters per constant: 6 operators on both sides make 12, 4 partner bounds in two
  // forms make 8, and the two lists add 2.
  std::vector<std::string> filters;
  for (const char* op : Operators) {
    filters.push_back(column + " " + op + " " + c);
    filters.push_back(c + " " + op + " " + column);
  }
  // The constant is the lower bound in one form and the upper bound in the other, so rounding is
  // tried in both directions. Some pairs come out reversed, such as BETWEEN 2 AND 1.5, and cover
  // the empty range.
  for (const char* other : {"1.5", "-0.5", "2", "1e30"}) {
    filters.push_back(column + " BETWEEN " + c + " AND " + other);
    filters.push_back(column + " NOT BETWEEN " + other + " AND " + c);
  }
  // The extra 2 stays in the list when the constant has to be dropped, while the NOT IN list below
  // has no other member to fall back on.
  filters.push_back(column + " IN (" + c + ", 2)");
  filters.push_back(column + " NOT IN (" + c + ")");
  return filters;
}

// Which rows pass, as a string of 0 and 1.
std::string Selection(TVersoExprToken* filter, TestTable& table, const ColumnCase& column) {
  // Position i belongs to column.Rows[i], so a failed comparison of two strings shows which row
  // changed sides.
  std::string passing;
  for (const RowValue& row : column.Rows) {
    SetRow(table, column, row);
    passing += Passes(filter, table) ? '1' : '0';
  }
  return passing;
}

// The storage core mirrors "constant op column" before preparing it.
void NormalizeComparison(TVersoExprToken* root) {
  // Turns "1.5 < KatNr" into "KatNr > 1.5", in place. The range test relies on the comparison
  // operators lying together in the enumeration from eoEQ to eoLE. IN and BETWEEN are not etBINARY
  // and stay as they are.
  if (root->TokenType() == etBINARY && root->TokenOperator() >= eoEQ &&
      root->TokenOperator() <= eoLE && !ContainsFieldToken(root->LeftExpToken()) &&
      ContainsFieldToken(root->RightExpToken()))
    ReverseComparison(root);
}

bool IsOrderedType(std::uint8_t type) {
  return IsNumericType(type) || type == vdtDate || type == vdtTimestamp;
}

// The type rule binds only non-NULL constants, and only when both sides are numeric, date or
// timestamp; other arguments are passed over without a failure.
void ExpectColumnType(const TVersoExprToken* constant, const ColumnCase& column,
                      const std::string& filter) {
  if (constant->TokenType() != etCONST || constant->IsNull()) return;
  if (IsOrderedType(column.DataType) && IsOrderedType(constant->DataType())) {
    EXPECT_EQ(constant->DataType(), column.DataType) << filter;
  }
}

// A prepared "column op constant", IN or BETWEEN keeps its constants in the
// column's type, or has become a comparison of two TRUE constants.
void ExpectConstantsInColumnType(const TVersoExprToken* prepared, const ColumnCase& column,
                                 const std::string& filter) {
  // Argument 0 is the column itself, so the constants of IN and BETWEEN begin at 1.
  if (prepared->TokenType() == etEXTBINARY) {
    for (std::int32_t i = 1; i < prepared->ArgumentCount(); ++i)
      ExpectColumnType(prepared->GetArgumentExpToken(i), column, filter);
    return;
  }
  // A constant still on the left is not checked here; the mirrored run covers it. A comparison of
  // two TRUE constants has no field on its left and drops out as well.
  const TVersoExprToken* left = prepared->LeftExpToken();
  if (prepared->TokenType() == etBINARY && left && left->TokenType() == etFIELD)
    ExpectColumnType(prepared->RightExpToken(), column, filter);
}

TEST(ExprExactConstants, PreparedFiltersSelectTheRowsOfTheUnpreparedOnes) {
  // The cross product is 8 columns by 41 constants by 22 forms, or 7216 filters, and only refused
  // pairs are left out of the count.
  int checked = 0;
  for (const ColumnCase& column : Columns()) {
    for (const std::string& c : Constants) {
      for (const std::string& filter : Filters(column.Name, c)) {
        TestTable table;
        Tree plain;
        // Only parsing and verifying may throw here. Preparation and evaluation stand outside the
        // try, so an error from them fails the test instead of being skipped.
        try {
          plain = ParseAndVerify(filter, table);
        } catch (const EVersoEngineError&) {
          continue;  // a pair of types the language refuses
        }
        // Has to be taken before NormalizeComparison, which rewrites the plain tree that serves as
        // the reference.
        std::string expected = Selection(plain.get(), table, column);
        Tree prepared(PrepareFilterExpression(plain.get(), 0, false, Reader(table), false));
        EXPECT_EQ(Selection(prepared.get(), table, column), expected) << filter;
        ExpectConstantsInColumnType(prepared.get(), column, filter);
        NormalizeComparison(plain.get());
        Tree normalized(PrepareFilterExpression(plain.get(), 0, false, Reader(table), false));
        EXPECT_EQ(Selection(normalized.get(), table, column), expected) << filter << " mirrored";
        ExpectConstantsInColumnType(normalized.get(), column, filter);
        ++checked;
      }
    }
  }
  // Most pairs are comparable; the property must not pass on an empty set.
  EXPECT_GT(checked, 4000);
}

// The rewritten forms, as the optimiser sees them.
struct ShapeCase {
  // Parsed against a fresh table; the column stands on the left, where the checks below look for
  // it.
  const char* Filter;
  TVersoExprOperator Operator;
  const char* Constant;  // Describe() of the constant, or "" for TRUE op TRUE
  // True in the cases where the constant lies outside the column's range, false where it is exact
  // or falls between two values the column can hold.
  bool InvalidValue;
};

TEST(ExprExactConstants, InexactConstantsBecomeExactBoundsOfTheColumnsType) {
  // Below 1.5 the integers end at 1, so "< 1.5" becomes "<= 1", and "> 1.5" becomes ">= 2". An
  // equality that cannot be met turns into a comparison no value satisfies, such as "<
  // -2147483648" or "> 32767". Its negation turns into TRUE = TRUE, which also lets NULL rows
  // through.
  for (const ShapeCase& c : {
           ShapeCase{"KatNr < 1.5", eoLE, "i:1", false},
           ShapeCase{"KatNr <= -1.5", eoLE, "i:-2", false},
           ShapeCase{"KatNr > 1.5", eoGE, "i:2", false},
           ShapeCase{"KatNr >= -1.5", eoGE, "i:-1", false},
           ShapeCase{"KatNr = 1.5", eoLT, "i:-2147483648", false},
           ShapeCase{"KatNr <> 1.5", eoEQ, "", false},
           ShapeCase{"KatNr < 2.0", eoLT, "i:2", false},
           ShapeCase{"TbNr = 100000", eoGT, "i:32767", true},
           ShapeCase{"TbNr < 100000", eoLE, "i:32767", true},
           ShapeCase{"TbNr > 100000", eoGT, "i:32767", true},
           ShapeCase{"TbNr >= -100000", eoGE, "i:-32768", true},
           ShapeCase{"TbNr < -100000", eoLT, "i:-32768", true},
           ShapeCase{"W > -1", eoGE, "i:0", true},
           ShapeCase{"L < 1e30", eoLE, "l:9223372036854775807", true},
           ShapeCase{"L = 1e30", eoGT, "l:9223372036854775807", true},
           ShapeCase{"F = 9007199254740993", eoLT, "f:-inf", false},
           ShapeCase{"Betrag < 1e15", eoLE, "bcd:922337203685477.58/2", true},
           ShapeCase{"Betrag > 0.125", eoGE, "bcd:0.13/2", false},
       }) {
    TestTable table;
    Tree plain = ParseAndVerify(c.Filter, table);
    Tree prepared(PrepareFilterExpression(plain.get(), 0, false, Reader(table), false));
    EXPECT_EQ(prepared->TokenOperator(), c.Operator) << c.Filter;
    const TVersoExprToken* constant = prepared->RightExpToken();
    // TRUE = TRUE has no column on its left, so the lookup by column name further down must not be
    // reached.
    if (*c.Constant == 0) {
      EXPECT_EQ(Shape(prepared.get()), "(= TRUE TRUE)") << c.Filter;
      continue;
    }
    // The shape of a lone field token is its column name, which finds the declared type in the
    // table.
    EXPECT_EQ(constant->DataType(), table.Find(Shape(prepared->LeftExpToken()))->DataType)
        << c.Filter;
    EXPECT_EQ(Describe(*constant), c.Constant) << c.Filter;
    EXPECT_EQ(constant->InvalidValue(), c.InvalidValue) << c.Filter;
  }
}

TEST(ExprExactConstants, ExactConstantsKeepTheirComparison) {
  TestTable table;
  // Each constant has an exact counterpart in the column's type although some are written in
  // another: 2.0 is the integer 2, 2^53 is a double, and a timestamp at midnight is a whole day.
  for (const char* filter : {"KatNr < 5", "TbNr = 32767", "F > 9007199254740992", "L <= 2.0",
                             "Betrag = 1.5", "D < CAST('2024-05-07 00:00:00' AS TIMESTAMP)"}) {
    Tree plain = ParseAndVerify(filter, table);
    TVersoExprOperator op = plain->TokenOperator();
    Tree prepared(PrepareFilterExpression(plain.get(), 0, false, Reader(table), false));
    EXPECT_EQ(prepared->TokenOperator(), op) << filter;
    EXPECT_FALSE(prepared->RightExpToken()->InvalidValue()) << filter;
  }
}

TEST(ExprExactConstants, InAndBetweenKeepOnlyWhatTheColumnCanHold) {
  TestTable table;
  Tree in = ParseAndVerify("KatNr IN (1.5, 2, 1e30)", table);
  Tree preparedIn(PrepareFilterExpression(in.get(), 0, false, Reader(table), false));
  // Two arguments are the column and the surviving 2; 1.5 and 1e30 equal no integer. The count is
  // asserted because the next line reads argument 1.
  ASSERT_EQ(preparedIn->ArgumentCount(), 2);
  EXPECT_EQ(Describe(*preparedIn->GetArgumentExpToken(1)), "i:2");

  Tree between = ParseAndVerify("KatNr BETWEEN 1.5 AND 3.5", table);
  Tree preparedBetween(PrepareFilterExpression(between.get(), 0, false, Reader(table), false));
  // The lower bound rounds up and the upper one down: between 1.5 and 3.5 lie exactly the integers
  // 2 and 3.
  EXPECT_EQ(Describe(*preparedBetween->GetArgumentExpToken(1)), "i:2");
  EXPECT_EQ(Describe(*preparedBetween->GetArgumentExpToken(2)), "i:3");

  // No integer lies at or above 1e30: the range is empty, for NULL too.
  Tree empty = ParseAndVerify("TbNr NOT BETWEEN 1e30 AND 2", table);
  Tree preparedEmpty(PrepareFilterExpression(empty.get(), 0, false, Reader(table), false));
  // An empty range is written as the type's limits in reverse, 32767 to -32768. Both bounds are
  // replaced, even the 2 that the column could hold.
  EXPECT_EQ(Describe(*preparedEmpty->GetArgumentExpToken(1)), "i:32767");
  EXPECT_EQ(Describe(*preparedEmpty->GetArgumentExpToken(2)), "i:-32768");
  for (bool isNull : {false, true}) {
    if (isNull)
      table.SetNull("TbNr");
    else
      table.SetInt("TbNr", 2);
    EXPECT_TRUE(Passes(preparedEmpty.get(), table));
  }
}

// A float constant against an amount stands for the decimal it was written
// as: "Betrag = 0.1" finds 0.1, prepared or not.
TEST(ExprExactConstants, AFloatAgainstAnAmountMeansItsDecimal) {
  // The double nearest to 0.1 lies slightly above it. Compared by exact binary value, an amount of
  // 0.1 would fail "=" and ">=" and wrongly pass "<". The last filter turns the sides round, with
  // a float column against a decimal constant.
  TestTable table;
  for (const char* filter : {"Betrag = 0.1", "Betrag <= 0.1", "Betrag >= 0.1",
                             "F = CAST(0.1 AS DECIMAL(10, 2))"}) {
    Tree plain = ParseAndVerify(filter, table);
    Tree prepared(PrepareFilterExpression(plain.get(), 0, false, Reader(table), false));
    // 1000 ten-thousandths are 0.1.
    table.SetBcd("Betrag", 1000);
    table.SetFloat("F", 0.1);
    EXPECT_TRUE(Passes(prepared.get(), table)) << filter;
    EXPECT_TRUE(Passes(plain.get(), table)) << filter << " unprepared";
  }
  Tree below = ParseAndVerify("Betrag < 0.1", table);
  Tree prepared(PrepareFilterExpression(below.get(), 0, false, Reader(table), false));
  table.SetBcd("Betrag", 1000);
  EXPECT_FALSE(Passes(prepared.get(), table));
  EXPECT_FALSE(Passes(below.get(), table));
  // 900 is 0.09, the nearest two-decimal amount below 0.1, so the strict comparison has to accept
  // it.
  table.SetBcd("Betrag", 900);
  EXPECT_TRUE(Passes(prepared.get(), table));
  EXPECT_TRUE(Passes(below.get(), table));
}

}  // namespace

}  // namespace expr_exact_constants_test
