// The tokenizer and parser: tree shapes for the tokens and precedence
// levels, constants, every error message with its line and column, and the
// nesting limits.
#include <gtest/gtest.h>

#include <string>

#include "ExprTestSupport.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/EngineManagerBase.h"
#include "tablestore/expr/ExprValues.h"

namespace expr_parser_test {

using namespace exprtest;

namespace {

// One row pairs a filter text with the string that Shape() renders for its tree. An operator comes
// first, followed by its operands, so "a + b * c" becomes "(+ a (* b c))". Predicates with more
// operands and function calls list them with commas. A sign is printed joined to its operand and
// then the operand again, which is why "-5" reads "(-5 5)".
struct ShapeCase {
  const char* Text;
  const char* Shape;
};

// Operators appear as they were written, case and inner blanks included, so a change to how the
// literal text is collected breaks rows even when the tree stays right. Two rows show defaults the
// parser fills in: LTRIM(Name) gets a blank as its trim character, and a CASE without ELSE gets
// NULL as its last result. A CASE holds two lists, conditions and results. The form with a head
// turns each WHEN value into an equality, so "CASE KatNr WHEN 1" yields (= KatNr 1). In "5--1" the
// two dashes start a comment, so just 5 remains.
const ShapeCase ShapeCases[] = {
    // The program's own filters.
    ShapeCase{"(KatNr<=0)", "(<= KatNr 0)"},
    ShapeCase{"TeamIdNr is not NULL", "(is not NULL TeamIdNr NULL)"},
    ShapeCase{"TeamIdNr=5", "(= TeamIdNr 5)"}, ShapeCase{"TeamIdNr= -5", "(= TeamIdNr (-5 5))"},
    ShapeCase{"KatNr=3", "(= KatNr 3)"}, ShapeCase{"TbNr=1", "(= TbNr 1)"},
    // Two-character operators may be split.
    ShapeCase{"KatNr < = 0", "(< = KatNr 0)"}, ShapeCase{"KatNr >< 0", "(>< KatNr 0)"},
    ShapeCase{"KatNr <> 0", "(<> KatNr 0)"}, ShapeCase{"KatNr >= 0", "(>= KatNr 0)"},
    ShapeCase{"KatNr < 0", "(< KatNr 0)"}, ShapeCase{"KatNr > -1", "(> KatNr (-1 1))"},
    ShapeCase{"x IS NULL", "(IS NULL x NULL)"},
    // Precedence and associativity.
    ShapeCase{"a OR b AND c", "(OR a (AND b c))"}, ShapeCase{"a AND b OR c", "(OR (AND a b) c)"},
    ShapeCase{"NOT a = b", "(NOT (= a b))"}, ShapeCase{"NOT a AND b", "(AND (NOT a) b)"},
    ShapeCase{"a + b * c", "(+ a (* b c))"}, ShapeCase{"a - b - c", "(- (- a b) c)"},
    ShapeCase{"(a + b) * c", "(* (+ a b) c)"}, ShapeCase{"a / b MOD c", "(MOD (/ a b) c)"},
    ShapeCase{"a || b", "(|| a b)"}, ShapeCase{"a | | b", "(| | a b)"},
    ShapeCase{"-a * +b", "(* (-a a) (+b b))"}, ShapeCase{"12-3", "(- 12 3)"},
    // Comparisons do not chain; text after a complete filter is ignored.
    ShapeCase{"a = b = c", "(= a b)"}, ShapeCase{"KatNr<=0 xyz", "(<= KatNr 0)"},
    ShapeCase{"KatNr = 5 -- comment", "(= KatNr 5)"},
    ShapeCase{"KatNr /* a\r\ncomment */ = 5", "(= KatNr 5)"}, ShapeCase{"5--1", "5"},
    ShapeCase{"NOT NOT x", "(NOT NOT)"},
    // Extended predicates.
    ShapeCase{"Name LIKE 'A%' ESCAPE '!'", "(LIKE Name, 'A%', '!')"},
    ShapeCase{"Name NOT LIKE 'A%'", "(NOT LIKE Name, 'A%')"},
    ShapeCase{"x BETWEEN 1 AND 2", "(BETWEEN x, 1, 2)"},
    ShapeCase{"x NOT BETWEEN 1 AND 2", "(NOT BETWEEN x, 1, 2)"},
    ShapeCase{"x IN (1, 2, 3)", "(IN x, 1, 2, 3)"}, ShapeCase{"x NOT IN (1)", "(NOT IN x, 1)"},
    // Names.
    ShapeCase{"[Left] = 'x'", "(= Left 'x')"}, ShapeCase{"\"Count\" > 1", "(> Count 1)"},
    ShapeCase{"[ Teil Name ] = 1", "(= Teil Name 1)"}, ShapeCase{"\"a\"\"b\" = 1", "(= a\"b 1)"},
    ShapeCase{"x$1 = y@2", "(= x$1 y@2)"},
    // Functions.
    ShapeCase{"UPPER(Name) = 'X'", "(= UPPER(Name) 'X')"}, ShapeCase{"lcase(Name)", "lcase(Name)"},
    ShapeCase{"SUBSTRING(Name FROM 2 FOR 3)", "SUBSTRING(Name, 2, 3)"},
    ShapeCase{"SUBSTRING(Name, 2)", "SUBSTRING(Name, 2)"},
    ShapeCase{"LEFT(Name FOR 2)", "LEFT(Name, 2)"},
    ShapeCase{"REPLACE('a' WITH 'b' IN Name)", "REPLACE('a', 'b', Name)"},
    ShapeCase{"POSITION('c' IN Name)", "POSITION('c', Name)"},
    ShapeCase{"TRIM(LEADING '0' FROM Name)", "TRIM('0', Name)"},
    ShapeCase{"LTRIM(Name)", "LTRIM( , Name)"},
    ShapeCase{"CAST(KatNr AS CHAR(10))", "CAST(KatNr, 10)"},
    ShapeCase{"CAST(F, DECIMAL(10, 2))", "CAST(F, 10, 2)"},
    ShapeCase{"EXTRACT(YEAR FROM D)", "EXTRACT(D)"}, ShapeCase{"ROUND(F TO 2)", "ROUND(F, 2)"},
    ShapeCase{"MOD(a, b)", "MOD(a, b)"}, ShapeCase{"PI", "PI()"}, ShapeCase{"PI()", "PI()"},
    ShapeCase{"RAND(RANGE 10)", "RAND(10)"}, ShapeCase{"RAND()", "RAND()"},
    ShapeCase{"CURRENT_DATE", "CURRENT_DATE()"}, ShapeCase{"IF(a THEN 1 ELSE 2)", "IF(a, 1, 2)"},
    ShapeCase{"IF(x LIKE 'a%', 1, 2)", "IF((LIKE x, 'a%'), 1, 2)"},
    ShapeCase{"COALESCE(a, b, c)", "COALESCE(a, b, c)"}, ShapeCase{"NULLIF(a, b)", "NULLIF(a, b)"},
    ShapeCase{"CASE KatNr WHEN 1 THEN 'a' WHEN 2 THEN 'b' ELSE 'c' END",
              "CASE(CASE((= KatNr 1), (= KatNr 2)), CASE('a', 'b', 'c'))"},
    ShapeCase{"CASE WHEN a THEN 1 END", "CASE(CASE(a), CASE(1, NULL))"},
    ShapeCase{"TEXTSEARCH('x' IN Name)", "TEXTSEARCH('x', Name)"}};

TEST(ExprParser, TokensAndPrecedenceLevelsGiveTheirTrees) {
  for (const ShapeCase& c : ShapeCases) {
    // The Tree local owns the nodes, and Shape() walks them through a raw pointer, so it has to
    // outlive that call.
    Tree tree = Parse(c.Text);
    EXPECT_EQ(Shape(tree.get()), c.Shape) << c.Text;
  }
}

// Several spellings share one operator code: <> and >< both give eoNE, while IS NULL and IS NOT
// NULL are stored as eoEQ and eoNE. Code that must tell "a = b" from "a IS NULL" cannot go by the
// operator alone.
TEST(ExprParser, ComparisonOperatorsAndTypes) {
  struct Case {
    const char* Text;
    TVersoExprOperator Op;
  };
  for (Case c : {Case{"a = b", eoEQ}, Case{"a <> b", eoNE}, Case{"a >< b", eoNE},
                 Case{"a < b", eoLT}, Case{"a > b", eoGT}, Case{"a <= b", eoLE},
                 Case{"a >= b", eoGE}, Case{"a IS NULL", eoEQ}, Case{"a IS NOT NULL", eoNE}}) {
    Tree tree = Parse(c.Text);
    EXPECT_EQ(tree->TokenType(), etBINARY) << c.Text;
    EXPECT_EQ(tree->TokenOperator(), c.Op) << c.Text;
    EXPECT_EQ(tree->DataType(), vdtBoolean) << c.Text;
  }
  // The parser supplies the right operand of IS NOT NULL itself: a null constant with no data type
  // and no literal text, although Shape() prints it as NULL. It gets the type of the column later,
  // during preparation.
  Tree isNull = Parse("TeamIdNr is not NULL");
  const TVersoExprToken* right = isNull->RightExpToken();
  EXPECT_EQ(right->TokenType(), etCONST);
  EXPECT_TRUE(right->IsNull());
  EXPECT_EQ(right->DataType(), vdtNone);
  EXPECT_EQ(right->TokenLiteral(), "");
}

// A negated predicate has an operator code of its own and is not a NOT node above the plain one,
// so a switch over operators needs a case for both forms. Spellings with the same meaning meet in
// one code: RTRIM(a) equals TRIM with TRAILING, CEIL equals CEILING and TRUNC equals TRUNCATE.
TEST(ExprParser, OperatorsOfPredicatesAndFunctions) {
  EXPECT_EQ(Parse("a NOT LIKE b")->TokenOperator(), eoNOTLIKE);
  EXPECT_EQ(Parse("a NOT IN (b)")->TokenOperator(), eoNOTIN);
  EXPECT_EQ(Parse("a NOT BETWEEN b AND c")->TokenOperator(), eoNOTBETWEEN);
  EXPECT_EQ(Parse("a LIKE b")->TokenType(), etEXTBINARY);
  EXPECT_EQ(Parse("TRIM(TRAILING 'x' FROM a)")->TokenOperator(), eoTRIMTRAILING);
  EXPECT_EQ(Parse("RTRIM(a)")->TokenOperator(), eoTRIMTRAILING);
  EXPECT_EQ(Parse("EXTRACT(DAYOFWEEK, a)")->TokenOperator(), eoEXTRACTDAYOFWEEK);
  EXPECT_EQ(Parse("CEIL(a)")->TokenOperator(), eoCEILING);
  EXPECT_EQ(Parse("TRUNC(a)")->TokenOperator(), eoTRUNCATE);
  EXPECT_EQ(Parse("a MOD b")->TokenOperator(), eoMOD);
  // Concatenation is stored as eoADD, so code that handles eoADD has to look at the operand types
  // before it treats the node as arithmetic.
  EXPECT_EQ(Parse("a || b")->TokenOperator(), eoADD);
  // The target type of a CAST ends up on the function node itself as data type plus subtype.
  // IDENTITY keeps the type at integer and changes just the subtype, and MEMO is a blob told apart
  // by its subtype.
  Tree cast = Parse("CAST(a AS INTEGER IDENTITY)");
  EXPECT_EQ(cast->DataType(), vdtInteger);
  EXPECT_EQ(cast->SubType(), vstAutoInc);
  Tree memo = Parse("CAST(a AS MEMO)");
  EXPECT_EQ(memo->DataType(), vdtBlob);
  EXPECT_EQ(memo->SubType(), vstMemo);
  // The result type and size of LENGTH are known straight after parsing, before any verifier has
  // looked at the column.
  Tree length = Parse("LENGTH(a)");
  EXPECT_EQ(length->DataType(), vdtInteger);
  EXPECT_EQ(length->DataSize(), 4);
}

// A whole number takes the first type that can hold it: 2147483647 still fits 32 bits, 2147483648
// moves to 64 bits, and the 21-digit number exceeds 64 bits and becomes a float. Value() is raw
// little-endian bytes, so the reading helper must match the DataType checked before it, or it
// reads the wrong width.
TEST(ExprParser, Constants) {
  Tree integer = Parse("2147483647");
  EXPECT_EQ(integer->DataType(), vdtInteger);
  EXPECT_EQ(integer->DataSize(), 4);
  EXPECT_EQ(GetInt32LE(integer->Value()), 2147483647);

  Tree large = Parse("2147483648");
  EXPECT_EQ(large->DataType(), vdtLargeInt);
  EXPECT_EQ(GetInt64LE(large->Value()), 2147483648LL);

  Tree huge = Parse("123456789012345678901");
  EXPECT_EQ(huge->DataType(), vdtFloat);
  EXPECT_DOUBLE_EQ(GetDoubleLE(huge->Value()), 123456789012345678901.0);

  Tree exponent = Parse("1.5e3");
  EXPECT_EQ(exponent->DataType(), vdtFloat);
  EXPECT_EQ(GetDoubleLE(exponent->Value()), 1500.0);
  EXPECT_EQ(GetDoubleLE(Parse(".5")->Value()), 0.5);
  // The comparison is exact, so the conversion must give the very double the compiler produces for
  // 0.02.
  EXPECT_EQ(GetDoubleLE(Parse("2E-2")->Value()), 0.02);

  Tree text = Parse("'it''s'");
  EXPECT_EQ(text->DataType(), vdtString);
  // The size counts one byte more than the text: "it's" has four characters after the doubled
  // quote is undone, which gives 5. The literal keeps both quotes and the doubling. The same rule
  // gives 2 for the single character from #65.
  EXPECT_EQ(text->DataSize(), 5);
  EXPECT_EQ(TokenText(*text), "it's");
  EXPECT_EQ(text->TokenLiteral(), "'it''s'");

  // A pair of quotes with nothing between them counts as null but keeps the string type, while the
  // word NULL gives a null without a type.
  Tree empty = Parse("''");
  EXPECT_TRUE(empty->IsNull());
  EXPECT_EQ(empty->DataType(), vdtString);

  Tree character = Parse("#65");
  EXPECT_EQ(TokenText(*character), "A");
  EXPECT_EQ(character->DataSize(), 2);

  Tree truth = Parse("TRUE");
  EXPECT_EQ(truth->DataType(), vdtBoolean);
  // A boolean value is read as a 16-bit word holding 1 or 0, not as a single byte.
  EXPECT_EQ(GetWordLE(truth->Value()), 1);
  EXPECT_EQ(GetWordLE(Parse("false")->Value()), 0);
  Tree null = Parse("NULL");
  EXPECT_TRUE(null->IsNull());
  EXPECT_EQ(null->DataType(), vdtNone);
}

// Each option bit opens one part of the language, and bits combine with |. Without its bit the
// same text is refused: the error table has rows for SUM(x), ? and * that fail under the default
// options.
TEST(ExprParser, OptionsOpenTheLanguage) {
  EXPECT_EQ(Shape(Parse("COUNT(*)", pmAllowAggregates).get()), "COUNT(*)");
  EXPECT_EQ(Shape(Parse("LIST(Name, ';')", pmAllowAggregates).get()), "LIST(Name, ';')");
  EXPECT_EQ(Shape(Parse("a = ?", pmAllowParameters).get()), "(= a ?)");
  EXPECT_EQ(Shape(Parse("*", pmAllowAllFields).get()), "*");
  // The table qualifier loses its file extension, so [PunchLog.dat] is kept as PunchLog. The
  // brackets are what let the name contain a dot.
  EXPECT_EQ(Shape(Parse("[PunchLog.dat].IdNr = 1", pmAllowTableQualifier).get()),
            "(= PunchLog.IdNr 1)");
  EXPECT_EQ(Shape(Parse("t.* ", pmAllowTableQualifier | pmAllowAllFields).get()), "t.*");
}

TEST(ExprParser, ColumnsAndLiteralsKeepTheirPositions) {
  Tree tree = Parse("KatNr = 1 AND\r\n  TbNr = 2");
  // AND is the root, so its right child is the second comparison, and the left child of that is
  // the column TbNr.
  const TVersoExprToken* tbNr = tree->RightExpToken()->LeftExpToken();
  EXPECT_EQ(tbNr->Line(), 2);
  EXPECT_EQ(tbNr->Column(), 3);
  EXPECT_EQ(tree->Line(), 1);
  EXPECT_EQ(tree->Column(), 11);
}

TEST(ExprParser, NodesBelongToOneTreeFreedThroughTheRoot) {
  Tree tree = Parse("CASE KatNr WHEN 1 THEN 'a' WHEN 2 THEN 'b' END = 'a'");
  // Each node can reach the tree it belongs to, and the root found there is the pointer the caller
  // holds and frees.
  EXPECT_EQ(tree->Tree()->Root(), tree.get());
  const TVersoExprToken* caseNode = tree->LeftExpToken();
  EXPECT_EQ(caseNode->Tree(), tree->Tree());
  // Each WHEN compares its own copy of the head expression.
  const TVersoExprToken* options = caseNode->GetArgumentExpToken(0);
  // These are pointer comparisons. One shared head node would sit under two parents, which does
  // not fit a tree whose nodes are all freed from the root.
  EXPECT_NE(options->GetArgumentExpToken(0)->LeftExpToken(),
            options->GetArgumentExpToken(1)->LeftExpToken());
}

// Message leaves out the ending " in filter expression", which the test adds. Line and Column
// count from 1 and name the offending token.
struct ErrorCase {
  const char* Text;
  const char* Message;
  std::int32_t Line;
  std::int32_t Column;
  // The default allows the extended predicates, so a row names options only when it needs others.
  // With 0, even IS and LIKE are refused.
  TVersoParseOptions Options = pmAllowExtPredicates;
};

const ErrorCase ErrorCases[] = {
    ErrorCase{"KatNr = ", "Missing expression", 1, 9},
    ErrorCase{"", "Missing expression", 1, 1},
    ErrorCase{"(KatNr = 1", "Missing )", 1, 11},
    ErrorCase{"(KatNr = 1 2", "Expected ) but instead found 2", 1, 12},
    ErrorCase{"#256", "Expected character constant but instead found #256", 1, 1},
    ErrorCase{"x = #", "Expected character constant but instead found #", 1, 5},
    ErrorCase{"x = #99999999999", "Expected character constant but instead found #99999999999", 1,
              5},
    ErrorCase{"1.2.3", "Expected numeric expression but instead found 1.2.3", 1, 1},
    ErrorCase{"x = 12e", "Expected numeric expression but instead found 12e", 1, 5},
    ErrorCase{"x = 1e999", "Expected numeric expression but instead found 1e999", 1, 5},
    ErrorCase{"Left = 5", "Expected ( but instead found =", 1, 6},
    ErrorCase{"Count > 1", "Invalid expression Count found ", 1, 1},
    ErrorCase{"PunchLog.IdNr = 1", "Invalid expression . found ", 1, 9},
    ErrorCase{"[a]. = 1", "Expected identifier but instead found =", 1, 6,
              pmAllowExtPredicates | pmAllowTableQualifier},
    ErrorCase{"Name = 'abc", "Expected ' but instead found 'ab", 1, 8},
    ErrorCase{"Name = \"abc", "Expected \" but instead found \"ab", 1, 8},
    ErrorCase{"Name = 'abc\r\n'", "Expected ' but instead found 'ab", 1, 8},
    ErrorCase{"[Name = 1", "Expected ] but instead found [Name = ", 1, 1},
    ErrorCase{"x = '", "Expected ' but instead found ", 1, 5},
    ErrorCase{"x /* never closed", "Missing /", 1, 18},
    ErrorCase{"x = 1 /* spans\r\nlines", "Missing /", 2, 6},
    ErrorCase{"KatNr = 1 AND\r\n  TbNr = ", "Missing expression", 2, 10},
    ErrorCase{"KatNr = 1 AND\r\n  TbNr = )", "Expected expression but instead found )", 2, 10},
    ErrorCase{"KatNr = 1 AND\n\n  ) ", "Expected expression but instead found )", 3, 3},
    ErrorCase{"KatNr = 1 AND\r\r  ) ", "Expected expression but instead found )", 3, 3},
    ErrorCase{"a = 1 AND\r\n\r\nb = %", "Expected expression but instead found %", 3, 5},
    ErrorCase{"x IS 5", "Expected NULL or NOT but instead found 5", 1, 6},
    ErrorCase{"x IS NOT 5", "Expected NULL but instead found 5", 1, 10},
    ErrorCase{"x IS", "Missing NULL or NOT", 1, 5},
    ErrorCase{"x NOT 5", "Expected expression but instead found 5", 1, 7},
    ErrorCase{"x BETWEEN 1 OR 2", "Expected AND but instead found OR", 1, 13},
    ErrorCase{"x IN 1", "Expected ( but instead found 1", 1, 6},
    ErrorCase{"x IN (1 2)", "Expected ) but instead found 2", 1, 9},
    ErrorCase{"a | b", "Expected | but instead found b", 1, 5},
    ErrorCase{"LEFT(Name, 2", "Missing )", 1, 13},
    ErrorCase{"LEFT(Name 2)", "Expected FOR or , but instead found 2", 1, 11},
    ErrorCase{"CONCAT(a b)", "Expected WITH or , but instead found b", 1, 10},
    ErrorCase{"SUBSTRING(a b)", "Expected FROM or , but instead found b", 1, 13},
    ErrorCase{"REPLACE(a, b c)", "Expected IN or , but instead found c", 1, 14},
    ErrorCase{"POWER(a b)", "Expected TO or , but instead found b", 1, 9},
    ErrorCase{"CAST(x y)", "Expected AS or , but instead found y", 1, 8},
    ErrorCase{"CAST(x AS FOO)", "Expected SQL data type but instead found FOO", 1, 11},
    ErrorCase{"CAST(x AS CHAR)", "Expected ( but instead found )", 1, 15},
    ErrorCase{"TRIM(Name)", "Expected LEADING, TRAILING, or BOTH but instead found Name", 1, 6},
    ErrorCase{"EXTRACT(CENTURY FROM D)",
              "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, "
              "or MSECOND but instead found CENTURY",
              1, 9},
    ErrorCase{"IF(a, 1 2)", "Expected ELSE or , but instead found 2", 1, 9},
    ErrorCase{"IF(a 1, 2)", "Expected THEN or , but instead found 1", 1, 6},
    ErrorCase{"NULLIF(a b)", "Expected , but instead found b", 1, 10},
    ErrorCase{"MOD(a b)", "Expected , but instead found b", 1, 7},
    ErrorCase{"CASE x THEN 1 END", "Expected WHEN but instead found THEN", 1, 8},
    ErrorCase{"CASE WHEN a 1 END", "Expected THEN but instead found 1", 1, 13},
    ErrorCase{"CASE WHEN a THEN 1", "Missing END", 1, 19},
    ErrorCase{"x LIKE 'a'", "Invalid expression LIKE found ", 1, 3, 0},
    ErrorCase{"x IS NULL", "Invalid expression IS found ", 1, 3, 0},
    ErrorCase{"*", "Invalid expression * found ", 1, 1},
    ErrorCase{"? = 1", "Invalid expression ? found ", 1, 1},
    ErrorCase{"SUM(x)", "Invalid expression SUM found ", 1, 1},
    ErrorCase{"* = 1", "Invalid expression * found ", 1, 1,
              pmAllowExtPredicates | pmAllowAllFields},
    ErrorCase{"  @", "Expected expression but instead found @", 1, 3}};

TEST(ExprParser, ErrorsReportTheirMessageLineAndColumn) {
  for (const ErrorCase& c : ErrorCases) {
    // CatchEngineError runs the lambda and hands back the error's fields as plain data. The checks
    // below are EXPECT, so one wrong row does not hide the rows after it.
    ErrorInfo error = CatchEngineError([&] { Parse(c.Text, c.Options); });
    EXPECT_TRUE(error.Raised) << c.Text;
    EXPECT_EQ(error.Code, VERSO_INVALIDFILTER) << c.Text;
    EXPECT_EQ(error.Message, std::string(c.Message) + " in filter expression") << c.Text;
    EXPECT_EQ(error.Line, c.Line) << c.Text;
    EXPECT_EQ(error.Column, c.Column) << c.Text;
  }
}

TEST(ExprParser, ErrorCarriesTheTableAndTheEngineText) {
  TVersoExprParser parser;
  parser.SetErrorTableName("PunchLog");
  parser.SetErrorDBName("Daten");
  // This is the sequence for driving the parser by hand: set the text with its starting line and
  // column, read the first token with NextToken, then parse. ParseExpression1 starts from the
  // token already read, so the NextToken call may not be left out.
  parser.SetExpression("KatNr = ", 1, 1);
  parser.NextToken();
  ErrorInfo error = CatchEngineError([&] { parser.ParseExpression1(pmAllowExtPredicates); });
  ASSERT_TRUE(error.Raised);
  // Text wraps the message in the engine prefix, the error number, the table name and the
  // position. The database name set above does not appear in it.
  EXPECT_EQ(error.Text,
            "Verso Engine Error # 10051 Filter error for the table 'PunchLog' - Missing "
            "expression in filter expression at line 1, column 9");
}

TEST(ExprParser, TextAfterTheFirstZeroByteIsNotRead) {
  // The length 9 covers exactly "KatNr = 1". The zero byte is appended as a counted string,
  // because a plain literal would end at it and the rest would not be added.
  std::string text("KatNr = 1", 9);
  text += std::string(1, '\0') + " garbage (";
  EXPECT_EQ(Shape(Parse(text).get()), "(= KatNr 1)");
}

TEST(ExprParser, DeepNestingRaisesTheFilterErrorInsteadOfOverflowing) {
  // 100000 levels would exhaust the call stack of a recursive parser that does not count its
  // depth, so the limit has to act while parsing goes down, not once the tree is complete.
  std::string parens = std::string(100000, '(') + "1" + std::string(100000, ')');
  ErrorInfo nested = CatchEngineError([&] { Parse(parens); });
  ASSERT_TRUE(nested.Raised);
  EXPECT_EQ(nested.Code, VERSO_INVALIDFILTER);
  EXPECT_EQ(nested.Message, "Expression nested too deeply in filter expression");
  EXPECT_EQ(nested.Line, 1);

  std::string calls;
  for (int i = 0; i < 5000; ++i) calls += "UPPER(";
  // None of the 5000 calls is closed, so the test asks just for an engine error and leaves its
  // wording open.
  ErrorInfo functions = CatchEngineError([&] { Parse(calls + "x"); });
  EXPECT_TRUE(functions.Raised);

  // A long chain is a deep tree without any parentheses.
  std::string chain = "a = 1";
  for (int i = 0; i < 5000; ++i) chain += " OR a = 1";
  ErrorInfo deep = CatchEngineError([&] { Parse(chain); });
  ASSERT_TRUE(deep.Raised);
  EXPECT_EQ(deep.Message, "Expression nested too deeply in filter expression");

  // Nesting within the limits parses.
  std::string fine = "a = 1";
  // The tests fix a range and not the exact limit: 200 links or parentheses must parse, and 5000
  // links must fail. A new limit has to stay between those.
  for (int i = 0; i < 200; ++i) fine += " OR a = 1";
  EXPECT_NO_THROW(Parse(fine));
  EXPECT_NO_THROW(Parse(std::string(200, '(') + "1" + std::string(200, ')')));
}

// The head is copied for each WHEN, and copying a deep tree costs depth and memory once more. The
// head here is a chain of 2001 operands, so the depth check has to come before the copy.
TEST(ExprParser, CaseWithADeepHeadIsRefusedBeforeItIsCopied) {
  std::string head = "a";
  for (int i = 0; i < 2000; ++i) head += " + a";
  ErrorInfo error = CatchEngineError([&] { Parse("CASE " + head + " WHEN 1 THEN 2 END"); });
  EXPECT_TRUE(error.Raised);
}

TEST(ExprParser, ParserIsReusable) {
  TVersoExprParser parser;
  // The middle text fails halfway through. The third one shows that SetExpression clears whatever
  // the failed parse left behind.
  for (const char* text : {"a = 1", "b = ", "c = 3"}) {
    parser.SetExpression(text, 1, 1);
    parser.NextToken();
    ErrorInfo error = CatchEngineError([&] {
      // Tree takes ownership of the returned root at once. For "b = " the parser throws before
      // there is a tree, so the field name check runs only for the two valid texts.
      Tree tree(parser.ParseExpression1(pmAllowExtPredicates));
      EXPECT_EQ(tree->LeftExpToken()->FieldName(), std::string(1, text[0]));
    });
    EXPECT_EQ(error.Raised, text[0] == 'b');
  }
}

// NextToken returns a named kind for names, literals and the end of the text, but the character
// itself for a sign such as '<', so both share one 8-bit range and must not overlap. The literal
// is the raw source text, while the value has its delimiters removed and doubled quotes undone. #7
// stays as written here, as turning the code into a character is left to the parser.
TEST(ExprParser, TokenizerKindsAndValues) {
  TVersoExprParser parser;
  parser.SetExpression("abc [x y] 'q''t' \"d\"\"e\" #7 12 1.5 .5e1 <", 1, 1);
  struct Step {
    std::uint8_t Kind;
    const char* Literal;
    const char* Value;
  };
  // The steps follow the order of the tokens in the text, since each NextToken call moves on by
  // one. A token inserted into the text needs its step at the same place.
  for (Step step :
       {Step{tkSymbol, "abc", "abc"}, Step{tkBracketName, "[x y]", "x y"},
        Step{tkString, "'q''t'", "q't"}, Step{tkQuotedName, "\"d\"\"e\"", "d\"e"},
        Step{tkCharCode, "#7", "#7"}, Step{tkInteger, "12", "12"}, Step{tkFloat, "1.5", "1.5"},
        Step{tkFloat, ".5e1", ".5e1"}, Step{'<', "<", "<"}, Step{tkEnd, "", ""}}) {
    EXPECT_EQ(parser.NextToken(), step.Kind) << step.Literal;
    EXPECT_EQ(parser.TokenLiteralString(), step.Literal);
    EXPECT_EQ(parser.TokenAsString(), step.Value);
  }
}

TEST(ExprParser, CustomFunctionsAreCalledWithTheirDeclaredArguments) {
  TVersoFunctionDefinition twice;
  twice.FunctionName = "Twice";
  twice.ResultType = vdtInteger;
  twice.ParamCount = 2;
  twice.ParamDefinitions[0] = {vdtInteger, vstNone};
  twice.ParamDefinitions[1] = {vdtString, vstNone};
  // Definitions belong to the engine manager, which this test shares with others in the process,
  // and must be set before parsing, because the parser looks up function names as it reads them.
  // The lookup ignores case: "Twice" is found as TWICE.
  GetEngineManager().SetFunctionDefinitions({twice});
  Tree tree = Parse("TWICE(KatNr, 'x') = 4");
  const TVersoExprToken* call = tree->LeftExpToken();
  EXPECT_EQ(call->TokenOperator(), eoCUSTOMFUNC);
  EXPECT_EQ(call->DataType(), vdtInteger);
  EXPECT_EQ(call->DataSize(), 4);
  EXPECT_EQ(call->ArgumentCount(), 2);
  // The declared count of 2 decides what the parser expects: after the first argument it demands a
  // comma, so the closing parenthesis is the error.
  ErrorInfo tooFew = CatchEngineError([] { Parse("Twice(1)"); });
  EXPECT_EQ(tooFew.Message, "Expected , but instead found ) in filter expression");
  // Without this, later tests in the same process would still know Twice as a function.
  GetEngineManager().ClearFunctionDefinitions();
}

}  // namespace

}  // namespace expr_parser_test
