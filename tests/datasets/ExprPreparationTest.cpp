// Filter preparation: string compares against constants, partial matches,
// LIKE prefixes (escape character included), folded constants, and CASE
// whose lists must survive folding.
#include <gtest/gtest.h>

#include <string>

#include "ExprTestSupport.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/ExprValues.h"
#include "tablestore/expr/FilterPreparation.h"

namespace expr_preparation_test {

using namespace exprtest;

namespace {

// The two switches are handed on to PrepareFilterExpression. Tests fill them by position, so
// {true, false} means ignoring case with partial matches still allowed.
struct Options {
  bool CaseInsensitive = false;
  bool NoPartialCompare = false;
};

// Preparation needs a verified tree, because it relies on the column types that verification fills
// in. The parsed tree is freed on return, so the prepared tree has to own all of its nodes.
Tree Prepare(const std::string& text, const TestTable& table, Options options = {}) {
  Tree parsed = ParseAndVerify(text, table);
  return Tree(PrepareFilterExpression(parsed.get(), 0, options.CaseInsensitive, Reader(table),
                                      options.NoPartialCompare));
}

// Evaluation writes its result into the root token, which is why the token is not const. The
// reader takes the current contents of the table, so one prepared tree can be run against changing
// records.
bool Matches(TVersoExprToken* prepared, const TestTable& table) {
  EvaluateFunction(prepared, nullptr, 0, Reader(table));
  return GetWordLE(prepared->Value()) != 0;
}

// Which of the names the prepared filter lets through.
std::string Passing(const std::string& text, std::initializer_list<const char*> names,
                    Options options = {}) {
  TestTable table;
  // The filter is prepared once and then run for each name, so a value wrongly kept from one
  // record would show up in the result of the next.
  Tree prepared = Prepare(text, table, options);
  std::string passing;
  for (const char* name : names) {
    if (name)
      table.SetText("Name", name);
    else
      table.SetNull("Name");
    if (Matches(prepared.get(), table)) passing += std::string(name ? name : "<null>") + ";";
  }
  return passing;
}

// Ignoring case turns the plain comparison into an etCOMPARE node. PartialLength 0 means the whole
// text is compared, which is why "smithers" does not pass.
TEST(ExprPreparation, CaseInsensitiveFilterComparesIgnoringCase) {
  TestTable table;
  Tree prepared = Prepare("Name = 'smith'", table, {true, false});
  EXPECT_EQ(prepared->TokenType(), etCOMPARE);
  EXPECT_TRUE(prepared->CaseInsensitive());
  EXPECT_EQ(prepared->PartialLength(), 0);
  EXPECT_EQ(Passing("Name = 'smith'", {"SMITH", "Smith", "smithers", nullptr}, {true, false}),
            "SMITH;Smith;");
  // A case-sensitive filter without wildcards stays a plain comparison.
  EXPECT_EQ(Prepare("Name = 'smith'", table)->TokenType(), etBINARY);
}

TEST(ExprPreparation, TrailingStarsBecomePartialCompares) {
  TestTable table;
  // The star is cut off and its position becomes the partial length: 'Sm*' leaves "Sm" with length
  // 2 and a data size of 3. "S" is shorter than the prefix and fails.
  Tree prepared = Prepare("Name = 'Sm*'", table);
  EXPECT_EQ(prepared->TokenType(), etCOMPARE);
  EXPECT_EQ(prepared->PartialLength(), 2);
  EXPECT_EQ(TokenText(*prepared->RightExpToken()), "Sm");
  EXPECT_EQ(prepared->RightExpToken()->DataSize(), 3);
  EXPECT_EQ(Passing("Name = 'Sm*'", {"Smith", "Sa", "Sm", "S", nullptr}), "Smith;Sm;");
  // A null name does not begin with the prefix, so it passes the negated filter.
  EXPECT_EQ(Passing("Name <> 'Sm*'", {"Smith", "Sa", nullptr}), "Sa;<null>;");

  // With partial compares switched off the star is an ordinary character, so just the name "Sm*"
  // itself matches.
  Tree whole = Prepare("Name = 'Sm*'", table, {false, true});
  EXPECT_EQ(whole->TokenType(), etCOMPARE);
  EXPECT_EQ(whole->PartialLength(), 0);
  EXPECT_EQ(TokenText(*whole->RightExpToken()), "Sm*");
  EXPECT_EQ(Passing("Name = 'Sm*'", {"Smith", "Sm*"}, {false, true}), "Sm*;");
}

TEST(ExprPreparation, AStarAloneMatchesEverythingOrNothing) {
  TestTable table;
  // Nothing is left to compare once the stars are gone, so the filter becomes the constant
  // comparison TRUE = TRUE. It no longer reads the column, and therefore null names pass as well.
  Tree all = Prepare("Name = '*'", table);
  EXPECT_EQ(Shape(all.get()), "(= TRUE TRUE)");
  EXPECT_EQ(Passing("Name = '*'", {"a", nullptr}), "a;<null>;");
  EXPECT_EQ(Passing("Name <> '*'", {"a", nullptr}), "");
  EXPECT_EQ(Passing("Name = '**'", {"a"}), "a;");
}

// A pattern whose one wildcard is a closing % is rewritten as a prefix comparison, with the
// pattern moved from the argument list to the right operand. NOT LIKE becomes eoNE.
TEST(ExprPreparation, LikePrefixesBecomePartialCompares) {
  TestTable table;
  Tree prefix = Prepare("Name LIKE 'ab%'", table);
  EXPECT_EQ(prefix->TokenType(), etCOMPARE);
  EXPECT_EQ(prefix->TokenOperator(), eoEQ);
  EXPECT_EQ(prefix->PartialLength(), 2);
  EXPECT_EQ(prefix->ArgumentCount(), 0);
  EXPECT_EQ(Shape(prefix.get()), "(LIKE Name 'ab%')");  // literals stay as written
  EXPECT_EQ(TokenText(*prefix->RightExpToken()), "ab");
  EXPECT_EQ(Prepare("Name NOT LIKE 'ab%'", table)->TokenOperator(), eoNE);
  // These keep the pattern matcher: a wildcard before the end, no wildcard at all, or a text that
  // ends in the escape character itself.
  for (const char* stays : {"Name LIKE 'a_b%'", "Name LIKE '%ab'", "Name LIKE 'ab'",
                            "Name LIKE 'a%b%'", "Name LIKE 'ab!' ESCAPE '!'"})
    EXPECT_EQ(Prepare(stays, table)->TokenType(), etEXTBINARY) << stays;
  EXPECT_EQ(Passing("Name LIKE 'ab%'", {"abc", "ab", "aXb", nullptr}), "abc;ab;");
  EXPECT_EQ(Passing("Name NOT LIKE 'ab%'", {"abc", "xy", nullptr}), "xy;<null>;");
  EXPECT_EQ(Passing("Name LIKE '%'", {"x", nullptr}), "x;<null>;");
  EXPECT_EQ(Passing("Name NOT LIKE '%%'", {"x", nullptr}), "");
}

TEST(ExprPreparation, LikePrefixHonoursTheEscapeCharacter) {
  TestTable table;
  // Read from the left, !% stands for a literal percent sign and the last % is the wildcard, so
  // the prefix is "ab%" with length 3. Likewise 'a!!%' gives the prefix "a!".
  Tree escaped = Prepare("Name LIKE 'ab!%%' ESCAPE '!'", table);
  EXPECT_EQ(escaped->TokenType(), etCOMPARE);
  EXPECT_EQ(escaped->PartialLength(), 3);
  EXPECT_EQ(TokenText(*escaped->RightExpToken()), "ab%");
  struct Case {
    const char* Filter;
    const char* Passing;
  };
  std::initializer_list<const char*> names = {"ab%x", "ab%", "abx", "a_bc",
                                              "axbc", "a!x", "a!",  "ab"};
  for (Case c : {Case{"Name LIKE 'ab!%%' ESCAPE '!'", "ab%x;ab%;"},
                 Case{"Name LIKE 'a!_b%' ESCAPE '!'", "a_bc;"},
                 Case{"Name LIKE 'a!!%' ESCAPE '!'", "a!x;a!;"},
                 Case{"Name NOT LIKE 'ab!%%' ESCAPE '!'", "abx;a_bc;axbc;a!x;a!;ab;"}}) {
    EXPECT_EQ(Passing(c.Filter, names), c.Passing) << c.Filter;
    // The rewrite decides as the pattern matcher itself does.
    TestTable record;
    // This tree is verified but not prepared, so it still runs the pattern matcher, and its result
    // must equal the one after the rewrite.
    Tree plain = ParseAndVerify(c.Filter, record);
    std::string unprepared;
    for (const char* name : names) {
      record.SetText("Name", name);
      EvaluateFunction(plain.get(), nullptr, 0, Reader(record));
      if (GetWordLE(plain->Value())) unprepared += std::string(name) + ";";
    }
    EXPECT_EQ(unprepared, c.Passing) << c.Filter;
  }
}

TEST(ExprPreparation, ConstantsAreFoldedToTheColumnsType) {
  TestTable table;
  // TbNr is a 16-bit column, so 100000 is clamped to 32767 and marked with InvalidValue. Without
  // the mark, a record that really holds 32767 would look equal to it.
  Tree clamped = Prepare("TbNr = 100000", table);
  const TVersoExprToken* constant = clamped->RightExpToken();
  EXPECT_EQ(constant->TokenType(), etCONST);
  EXPECT_EQ(constant->DataType(), vdtSmallInt);
  EXPECT_EQ(GetInt16LE(constant->Value()), 32767);
  EXPECT_TRUE(constant->InvalidValue());

  // The sign and the number are two nodes after parsing, and folding joins them into one constant
  // of the column's type.
  Tree negative = Prepare("TeamIdNr= -5", table);
  EXPECT_EQ(negative->RightExpToken()->TokenType(), etCONST);
  EXPECT_EQ(GetInt32LE(negative->RightExpToken()->Value()), -5);
  EXPECT_FALSE(negative->RightExpToken()->InvalidValue());

  Tree floating = Prepare("F = 1", table);
  EXPECT_EQ(floating->RightExpToken()->DataType(), vdtFloat);
  EXPECT_EQ(GetDoubleLE(floating->RightExpToken()->Value()), 1.0);

  Tree isNull = Prepare("TeamIdNr IS NOT NULL", table);
  EXPECT_TRUE(isNull->RightExpToken()->IsNull());
  EXPECT_EQ(isNull->RightExpToken()->DataType(), vdtInteger);

  Tree folded = Prepare("NOT (1 = 2)", table);
  EXPECT_EQ(folded->TokenType(), etCONST);
  EXPECT_EQ(folded->DataType(), vdtBoolean);
  EXPECT_EQ(GetWordLE(folded->Value()), 1);

  // A float beyond the 64-bit range no longer raises the arithmetic error
  // (EConvertError): no 64-bit value equals it, so no row passes.
  Tree beyond = Prepare("L = 1e30", table);
  EXPECT_EQ(beyond->RightExpToken()->DataType(), vdtLargeInt);
  EXPECT_TRUE(beyond->RightExpToken()->InvalidValue());
  // INT64_MAX is the value a clamped constant could hold, so the row would pass if the comparison
  // ignored the InvalidValue mark.
  for (std::int64_t l : {std::int64_t{0}, INT64_MAX}) {
    table.SetInt("L", l);
    EXPECT_FALSE(Matches(beyond.get(), table));
  }
}

TEST(ExprPreparation, FieldFreeCallsAreComputedOnce) {
  TestTable table;
  Tree stamp = Prepare("TS < CURRENT_TIMESTAMP", table);
  EXPECT_EQ(stamp->RightExpToken()->TokenType(), etCONST);
  // RAND() reads no column, so it is drawn once during preparation. All records are then compared
  // with the same number, however often the filter runs.
  Tree random = Prepare("F < RAND()", table);
  ASSERT_EQ(random->RightExpToken()->TokenType(), etCONST);
  double once = GetDoubleLE(random->RightExpToken()->Value());
  for (int i = 0; i < 3; ++i) {
    table.SetFloat("F", i);
    Matches(random.get(), table);
    EXPECT_EQ(GetDoubleLE(random->RightExpToken()->Value()), once);
  }
}

TEST(ExprPreparation, CaseKeepsItsListsWhenTheyHoldNoColumn) {
  TestTable table;
  const char* filter =
      "CASE KatNr WHEN 1 THEN 'eins' WHEN 2 THEN 'zwei' ELSE 'andere' END = 'zwei'";
  Tree prepared = Prepare(filter, table);
  const TVersoExprToken* caseNode = prepared->LeftExpToken();
  ASSERT_EQ(caseNode->TokenOperator(), eoCASE);
  // Argument 1 is the list of results. It holds nothing but constants, yet it must remain a
  // function node with its 3 entries, because CASE picks one of them for each record.
  const TVersoExprToken* results = caseNode->GetArgumentExpToken(1);
  ASSERT_EQ(results->TokenType(), etFUNC);
  EXPECT_EQ(results->TokenOperator(), eoCASERESULT);
  EXPECT_EQ(results->ArgumentCount(), 3);
  for (std::int64_t katNr : {1, 2, 3}) {
    table.SetInt("KatNr", katNr);
    EXPECT_EQ(Matches(prepared.get(), table), katNr == 2) << katNr;
  }
  // A CASE that reads no column at all is folded as a whole.
  Tree constant = Prepare("KatNr = CASE WHEN 1 = 1 THEN 2 END", table);
  EXPECT_EQ(constant->RightExpToken()->TokenType(), etCONST);
  table.SetInt("KatNr", 2);
  EXPECT_TRUE(Matches(constant.get(), table));
}

// The mark is set only if the same case function wraps both sides. UPPER against LOWER does not
// count, and for IN a single bare member such as 'b' is enough to prevent it.
TEST(ExprPreparation, CaseFunctionsMarkComparisonsCaseInsensitive) {
  TestTable table;
  EXPECT_TRUE(Prepare("UPPER(Name) = UPPER('x')", table)->CaseInsensitive());
  EXPECT_FALSE(Prepare("UPPER(Name) = LOWER('x')", table)->CaseInsensitive());
  EXPECT_TRUE(Prepare("UPPER(Name) IN (UPPER('a'), UPPER('b'))", table)->CaseInsensitive());
  EXPECT_FALSE(Prepare("UPPER(Name) IN (UPPER('a'), 'b')", table)->CaseInsensitive());
  EXPECT_TRUE(Prepare("LOWER(Name) LIKE LOWER('a%')", table)->CaseInsensitive());
}

// Callers must expect a null result: both a missing tree and a newly created token without an
// expression give one.
TEST(ExprPreparation, NothingToPrepareGivesNoTree) {
  EXPECT_EQ(PrepareFilterExpression(nullptr, 0, false, nullptr, false), nullptr);
  Tree empty(TVersoExprToken::Create());
  EXPECT_EQ(PrepareFilterExpression(empty.get(), 0, false, nullptr, false), nullptr);
}

TEST(ExprPreparation, FoldConstantTokenStandsAlone) {
  TestTable table;
  Tree reference = ParseExpression("TbNr", table);
  Tree value = Parse("-70000");
  // The first argument supplies the target type and the second the value, and the result is a new
  // token the caller owns. -70000 lies below the 16-bit range and is clamped to -32768. A text is
  // not converted to the numeric type and keeps its own.
  Tree constant(FoldConstantToken(reference.get(), value.get(), nullptr, 0, nullptr));
  EXPECT_EQ(constant->DataType(), vdtSmallInt);
  EXPECT_EQ(GetInt16LE(constant->Value()), -32768);
  EXPECT_TRUE(constant->InvalidValue());
  Tree text = Parse("'abc'");
  Tree kept(FoldConstantToken(reference.get(), text.get(), nullptr, 0, nullptr));
  EXPECT_EQ(kept->DataType(), vdtString);
}

}  // namespace

}  // namespace expr_preparation_test
