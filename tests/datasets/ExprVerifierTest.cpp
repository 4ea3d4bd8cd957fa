// The verifier: accepted and refused operand types with their exact
// messages and positions, result types and sizes, date literals, boolean
// transformation and the conditional functions.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ExprTestSupport.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/EngineManagerBase.h"
#include "tablestore/expr/FilterPreparation.h"

namespace expr_verifier_test {

using namespace exprtest;

namespace {

// One row of the result table: an expression and the type, subtype, size and decimals that its
// verified root must report. Rows are plain aggregates, so the order of the members here is the
// order of the values in ResultCases.
struct ResultCase {
  const char* Text;
  std::uint8_t DataType;
  std::uint8_t SubType;
  // Counted in bytes, not characters. String sizes include one byte for the closing 0, so
  // VARCHAR(10) gives 11. WIDECHAR(10) gives 21, two bytes per character plus one, while BYTES(3)
  // has no closing byte and gives 3.
  std::int32_t DataSize;
  // Rows that leave this out still make a claim: the test then compares DataDecimals with 0.
  std::uint8_t Decimals = 0;
};

// Joined strings add their lengths and keep a single closing byte: Name has size 31, so Name +
// Name gives 30 + 30 + 1 = 61 and Name || 'ab' gives 30 + 2 + 1 = 33. REPEAT('ab', 3) gives 2 * 3
// + 1 = 7, but a column as count leaves the size of one 'ab', 3. Where IF or CASE picks a branch,
// the longest one counts: 'a' and 'bcd' give 4. IFNULL(Name, 'x', 'y') gives 2, because the
// operand tested for NULL adds nothing.
const ResultCase ResultCases[] = {
    ResultCase{"KatNr <= 0", vdtBoolean, vstNone, 2},
    ResultCase{"KatNr + TbNr", vdtInteger, vstNone, 4},
    ResultCase{"TbNr * W", vdtInteger, vstNone, 4},
    ResultCase{"KatNr + L", vdtLargeInt, vstNone, 8},
    ResultCase{"L - KatNr", vdtLargeInt, vstNone, 8}, ResultCase{"KatNr + F", vdtFloat, vstNone, 8},
    ResultCase{"F * Betrag", vdtFloat, vstNone, 8},
    ResultCase{"Betrag + KatNr", vdtBcd, vstNone, 34, 2},
    ResultCase{"KatNr * Betrag", vdtBcd, vstNone, 34, 2},
    ResultCase{"Betrag + F", vdtFloat, vstNone, 8}, ResultCase{"Geld + 1", vdtFloat, vstMoney, 8},
    ResultCase{"D + 1", vdtDate, vstNone, 4}, ResultCase{"1 + D", vdtDate, vstNone, 4},
    ResultCase{"D - 1", vdtDate, vstNone, 4}, ResultCase{"D - D", vdtInteger, vstNone, 4},
    ResultCase{"T + 1000", vdtTime, vstNone, 4}, ResultCase{"T - T", vdtInteger, vstNone, 4},
    ResultCase{"TS - D", vdtFloat, vstNone, 8}, ResultCase{"TS - T", vdtFloat, vstNone, 8},
    ResultCase{"TS - 1", vdtTimestamp, vstNone, 8}, ResultCase{"1 + TS", vdtTimestamp, vstNone, 8},
    ResultCase{"KatNr / 2", vdtFloat, vstNone, 8}, ResultCase{"Betrag / 2", vdtBcd, vstNone, 34, 2},
    ResultCase{"2 / Betrag", vdtBcd, vstNone, 34, 2},
    ResultCase{"Betrag / F", vdtFloat, vstNone, 8},
    ResultCase{"KatNr MOD 2", vdtInteger, vstNone, 4},
    ResultCase{"L MOD 2", vdtLargeInt, vstNone, 8},
    ResultCase{"Name + Name", vdtString, vstNone, 61},
    ResultCase{"Name || 'ab'", vdtString, vstNone, 33},
    ResultCase{"Name + Notiz", vdtBlob, vstMemo, 38}, ResultCase{"-Betrag", vdtBcd, vstNone, 34, 2},
    ResultCase{"-TbNr", vdtSmallInt, vstNone, 2}, ResultCase{"NOT TransOK", vdtBoolean, vstNone, 2},
    ResultCase{"UPPER(Name)", vdtString, vstNone, 31},
    ResultCase{"LOWER(Notiz)", vdtBlob, vstMemo, 8},
    ResultCase{"LENGTH(Name)", vdtInteger, vstNone, 4},
    ResultCase{"SUBSTRING(Code FROM 2)", vdtString, vstFixedChar, 6},
    ResultCase{"REPLACE('a' WITH 'bb' IN Name)", vdtString, vstNone, 31},
    ResultCase{"TRIM(BOTH 'x' FROM Code)", vdtString, vstFixedChar, 6},
    ResultCase{"POS('a' IN Name)", vdtInteger, vstNone, 4},
    ResultCase{"REPEAT('ab', 3)", vdtString, vstNone, 7},
    ResultCase{"REPEAT('ab', KatNr)", vdtString, vstNone, 3},
    // Only a constant count sizes the result; "-3" is a sign applied to one.
    ResultCase{"REPEAT('ab', -3)", vdtString, vstNone, 3},
    ResultCase{"REPEAT('ab', 0)", vdtString, vstNone, 1},
    ResultCase{"CONCAT(Name WITH 'x')", vdtString, vstNone, 32},
    ResultCase{"CAST(KatNr AS VARCHAR(10))", vdtString, vstNone, 11},
    ResultCase{"CAST(KatNr AS WIDECHAR(10))", vdtString, vstWideChar, 21},
    ResultCase{"CAST(Name AS GUID)", vdtString, vstGUID, 39},
    ResultCase{"CAST(F AS DECIMAL(10, 2))", vdtBcd, vstNone, 34, 2},
    ResultCase{"CAST(F AS MONEY)", vdtFloat, vstMoney, 8},
    ResultCase{"CAST(Name AS DATE)", vdtDate, vstNone, 4},
    ResultCase{"CAST(Name AS MEMO)", vdtBlob, vstMemo, 31},
    ResultCase{"CAST(KatNr AS BYTES(3))", vdtBytes, vstNone, 3},
    ResultCase{"MOD(KatNr, TbNr)", vdtInteger, vstNone, 4},
    ResultCase{"MOD(L, 2)", vdtLargeInt, vstNone, 8},
    ResultCase{"CEILING(F)", vdtLargeInt, vstNone, 8},
    ResultCase{"SQRT(KatNr)", vdtFloat, vstNone, 8},
    ResultCase{"ABS(Betrag)", vdtBcd, vstNone, 34, 2},
    ResultCase{"ROUND(Geld, 2)", vdtFloat, vstMoney, 8},
    ResultCase{"SIGN(F)", vdtInteger, vstNone, 4}, ResultCase{"PI", vdtFloat, vstNone, 8},
    ResultCase{"RAND(10)", vdtFloat, vstNone, 8},
    ResultCase{"EXTRACT(YEAR FROM '2024-05-07')", vdtInteger, vstNone, 4},
    ResultCase{"EXTRACT(HOUR FROM TS)", vdtInteger, vstNone, 4},
    ResultCase{"YEARSFROMMSECS(L)", vdtInteger, vstNone, 4},
    ResultCase{"IF(KatNr = 1, 'a', 'bcd')", vdtString, vstNone, 4},
    ResultCase{"IF(TransOK, 1, 2.5)", vdtFloat, vstNone, 8},
    ResultCase{"IFNULL(Name, 'x', 'y')", vdtString, vstNone, 2},
    ResultCase{"NULLIF(F, 0)", vdtFloat, vstNone, 8},
    ResultCase{"COALESCE(NULL, Name)", vdtString, vstNone, 31},
    ResultCase{"CASE KatNr WHEN 1 THEN 'x' ELSE 'abc' END", vdtString, vstNone, 4},
    ResultCase{"TEXTOCCURS('x' IN Name)", vdtInteger, vstNone, 4},
    ResultCase{"CURRENT_DATE", vdtDate, vstNone, 4},
    ResultCase{"CURRENT_GUID", vdtString, vstNone, 39}};

TEST(ExprVerifier, OperatorsAndFunctionsGiveTheirResultTypes) {
  TestTable table;
  for (const ResultCase& c : ResultCases) {
    // The false keeps the root's own type. Without it the text is held to the rules of a filter,
    // where a sum such as "KatNr + 1" is refused as not boolean and a bare "TransOK" is rewritten
    // into a comparison.
    Tree tree = ParseAndVerify(c.Text, table, false);
    // The rows share one test, so each check carries the expression text to tell which row failed.
    // EXPECT lets the remaining rows run after a failure.
    EXPECT_EQ(tree->DataType(), c.DataType) << c.Text;
    EXPECT_EQ(tree->SubType(), c.SubType) << c.Text;
    EXPECT_EQ(tree->DataSize(), c.DataSize) << c.Text;
    EXPECT_EQ(tree->DataDecimals(), c.Decimals) << c.Text;
  }
}

// The parser knows only the name KatNr. Its field number and type come from the table that answers
// the verifier's event, so both must be set on the token once verification is done.
TEST(ExprVerifier, ResolvesColumnsThroughTheOwnersEvent) {
  TestTable table;
  Tree tree = ParseAndVerify("(KatNr<=0)", table);
  const TVersoExprToken* katNr = tree->LeftExpToken();
  EXPECT_EQ(katNr->FieldNumber(), 1);
  EXPECT_EQ(katNr->DataType(), vdtInteger);
  // Links must agree in both directions: the operand points up to the comparison that holds it,
  // and the root has nothing above it.
  EXPECT_EQ(katNr->UpperExpToken(), tree.get());
  EXPECT_EQ(tree->UpperExpToken(), nullptr);
}

// Shape prints a tree in prefix form, which shows where a comparison node was put in. A bare
// column of type Integer is wrapped just like a Boolean one.
TEST(ExprVerifier, TransformsTruthValuedOperandsIntoComparisonsWithTrue) {
  TestTable table;
  EXPECT_EQ(Shape(ParseAndVerify("KatNr", table).get()), "(= KatNr TRUE)");
  // Below AND the rule applies to each operand on its own, not to the root, which is boolean
  // already.
  EXPECT_EQ(Shape(ParseAndVerify("KatNr AND TransOK", table).get()),
            "(AND (= KatNr TRUE) (= TransOK TRUE))");
  EXPECT_EQ(Shape(ParseAndVerify("NOT TransOK", table).get()), "(NOT (= TransOK TRUE))");
  // Only the left operand is wrapped. The right one is a comparison already, and a second "= TRUE"
  // around it would change the tree for no gain.
  EXPECT_EQ(Shape(ParseAndVerify("TransOK AND (KatNr > 3)", table).get()),
            "(AND (= TransOK TRUE) (> KatNr 3))");
  // The function as a whole is compared with TRUE, while its arguments keep their form: the
  // condition is a comparison and the two constants are results, not truth-valued operands.
  EXPECT_EQ(Shape(ParseAndVerify("IF(KatNr = 1, TRUE, FALSE)", table).get()),
            "(= IF((= KatNr 1), TRUE, FALSE) TRUE)");
  // NULLIF keeps its work node when it is rewritten.
  Tree nullIf = ParseAndVerify("NULLIF(KatNr, 0)", table);
  // The text has two arguments, the verified tree has three: verification adds a NULL, the value
  // given back when the first two are equal.
  EXPECT_EQ(Shape(nullIf.get()), "(= NULLIF(KatNr, 0, NULL) TRUE)");
  EXPECT_EQ(nullIf->LeftExpToken()->ArgumentCount(), 3);
  EXPECT_EQ(nullIf->LeftExpToken()->DataType(), vdtInteger);
  // The arguments must move down with the function. If the new "=" node kept them as well, the
  // same nodes would hang in two places of the tree.
  EXPECT_EQ(nullIf->ArgumentCount(), 0);
  // A comparison operand stays as it is.
  EXPECT_EQ(Shape(ParseAndVerify("TransOK = FALSE", table).get()), "(= TransOK FALSE)");
  // The rewritten node keeps its place: the root stays the root.
  Tree root = ParseAndVerify("TransOK", table);
  // Callers hold a pointer to the root, so wrapping must not leave the tree with a different root
  // than the one they hold. The former content is found one level down, as the left operand.
  EXPECT_EQ(root->Tree()->Root(), root.get());
  EXPECT_EQ(root->LeftExpToken()->UpperExpToken(), root.get());
}

// A string constant that meets a date, time or timestamp is replaced by its binary value during
// verification, so its type and its bytes both change.
TEST(ExprVerifier, ConvertsDateAndTimeStringsMeetingDates) {
  TestTable table;
  Tree date = ParseAndVerify("D = '2024-02-29'", table);
  const TVersoExprToken* constant = date->RightExpToken();
  EXPECT_EQ(constant->DataType(), vdtDate);
  // Days are counted with 0001-01-01 as day 1. 2024-01-01 is day 738886, and 59 days later
  // 2024-02-29 is 738945.
  EXPECT_EQ(GetInt32LE(constant->Value()), 738945);  // 2024-02-29
  Tree time = ParseAndVerify("T > '13:45'", table);
  // Times are milliseconds since midnight: 13:45 is 825 minutes, or 49500000.
  EXPECT_EQ(GetInt32LE(time->RightExpToken()->Value()), (13 * 60 + 45) * 60000);
  Tree left = ParseAndVerify("'10:30:15.5' < T", table);
  // Digits after the point are read as a number of milliseconds, not as a decimal fraction: ".5"
  // adds 5, not 500, which gives 37815005. The constant is on the left here, so conversion must
  // work for either side.
  EXPECT_EQ(GetInt32LE(left->LeftExpToken()->Value()), ((10 * 60 + 30) * 60 + 15) * 1000 + 5);
  Tree stamp = ParseAndVerify("TS >= '2024-05-31 13:45:10'", table);
  // A timestamp is a double holding day number times 86400000 plus the milliseconds of the day.
  // The values are whole numbers far below 2^53, so exact comparison is sound.
  EXPECT_EQ(GetDoubleLE(stamp->RightExpToken()->Value()),
            739037.0 * 86400000.0 + (13 * 3600 + 45 * 60 + 10) * 1000.0);
  Tree between = ParseAndVerify("D BETWEEN '2024-01-01' AND '2024-12-31'", table);
  // The bounds of BETWEEN are in the argument list rather than in the left and right operand, so
  // they need the conversion too.
  EXPECT_EQ(between->GetArgumentExpToken(2)->DataType(), vdtDate);
}

// One refused expression with the message and place that must be reported. Message leaves out the
// ending " in filter expression", which the test appends to every row.
struct RefusalCase {
  const char* Text;
  const char* Message;
  // Line and column count from 1 and name the refused token, not the start of the expression. 0, 0
  // stands for a refusal of the expression as a whole, such as "KatNr + 1", which has no single
  // token to blame.
  std::int32_t Line;
  std::int32_t Column;
};

const RefusalCase RefusalCases[] = {
    RefusalCase{"KatNr + 1", "filter expression must be a boolean expression", 0, 0},
    RefusalCase{"Name", "filter expression must be a boolean expression", 0, 0},
    RefusalCase{"Foo = 1", "Expected column name but instead found Foo", 1, 1},
    RefusalCase{"KatNr = 1 AND\r\n  [Foo Bar] = 1",
                "Expected column name but instead found [Foo Bar]", 2, 3},
    RefusalCase{"D = '2024-02-30'",
                "Expected NULL, Date, Time, or Timestamp expression but instead found "
                "'2024-02-30'",
                1, 5},
    RefusalCase{"D = ''", "Expected NULL, Date, Time, or Timestamp expression but instead found ''",
                1, 5},
    RefusalCase{"T = '25:00'",
                "Expected NULL, Date, Time, or Timestamp expression but instead found '25:00'", 1,
                5},
    RefusalCase{"Name LIKE 5", "Expected NULL, Memo expression but instead found 5", 1, 11},
    RefusalCase{"KatNr LIKE 'a'", "Expected NULL, Memo expression but instead found KatNr", 1, 1},
    RefusalCase{"IF(KatNr = 1, NULL, NULL) = 1",
                "At least one of the IF expression arguments must be a non-NULL value", 1, 15},
    RefusalCase{"COALESCE(NULL, NULL) = 1",
                "At least one of the COALESCE expression arguments must be a non-NULL value", 1,
                10},
    RefusalCase{"CAST(Name AS CHAR(600)) = 'x'",
                "Length argument must be greater than 0 and less than or equal to 512", 1, 1},
    RefusalCase{"CAST(Name AS VARCHAR(0)) = 'x'",
                "Length argument must be greater than 0 and less than or equal to 512", 1, 1},
    RefusalCase{"CAST(Name AS WIDECHAR(300)) = 'x'",
                "Length argument must be greater than 0 and less than or equal to 512", 1, 1},
    RefusalCase{"CAST(F AS DECIMAL(10,5)) = 1",
                "Scale argument must be an integer less than or equal to 4 but greater than "
                "or equal to 0",
                1, 22},
    RefusalCase{"CAST(D AS TIME) = T",
                "Expected NULL, FixedChar, String, Bytes, VarBytes, Time, or Timestamp "
                "expression but instead found D",
                1, 6},
    RefusalCase{"TransOK OR 'x'", "Expected NULL, Boolean expression but instead found 'x'", 1, 12},
    RefusalCase{"Name = 5",
                "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead "
                "found 5",
                1, 8},
    RefusalCase{"KatNr = 'x'",
                "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, "
                "Currency, Float, or BCD expression but instead found 'x'",
                1, 9},
    RefusalCase{"Daten = Daten", "Expected NULL expression but instead found Daten", 1, 9},
    RefusalCase{"D = T", "Expected NULL, Date, or Timestamp expression but instead found T", 1, 5},
    RefusalCase{"Bin = KatNr",
                "Expected NULL, Bytes, or VarBytes expression but instead found KatNr", 1, 7},
    RefusalCase{"KatNr MOD F = 1",
                "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but "
                "instead found F",
                1, 11},
    RefusalCase{"Name - 1 = 1",
                "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, "
                "BCD, Date, Time, or Timestamp expression but instead found Name",
                1, 1},
    RefusalCase{"D + D = D",
                "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt "
                "expression but instead found D",
                1, 5},
    RefusalCase{"NOT (KatNr + 1)", "Expected NULL, Boolean expression but instead found +", 1, 12},
    RefusalCase{"TEXTSEARCH('x' IN 'y')", "Expected column name but instead found 'y'", 1, 19},
    RefusalCase{"LASTAUTOINC(Name) = 1", "Expected constant value but instead found Name", 1, 13},
    RefusalCase{"EXTRACT(YEAR FROM Name) = 1",
                "Expected NULL, Date, Time, or Timestamp expression but instead found Name", 1, 19},
    RefusalCase{"REPEAT(Name, 2147483647) = 'x'", "Result of REPEAT too large", 1, 1}};

TEST(ExprVerifier, RefusedOperandsRaiseTheMessageAtTheNode) {
  TestTable table;
  for (const RefusalCase& c : RefusalCases) {
    // The tree is dropped at once, as only the error matters. If nothing is thrown, Raised stays
    // false and the next check reports the row.
    ErrorInfo error = CatchEngineError([&] { ParseAndVerify(c.Text, table); });
    EXPECT_TRUE(error.Raised) << c.Text;
    EXPECT_EQ(error.Code, VERSO_INVALIDFILTER) << c.Text;
    // The whole text is compared, so rewording a message or reordering its type list in the
    // verifier means changing the rows here.
    EXPECT_EQ(error.Message, std::string(c.Message) + " in filter expression") << c.Text;
    EXPECT_EQ(error.Line, c.Line) << c.Text;
    EXPECT_EQ(error.Column, c.Column) << c.Text;
  }
}

TEST(ExprVerifier, IsNullAcceptsTheUntypedNullOnlyWithUnknownTypesAllowed) {
  TestTable table;
  EXPECT_NO_THROW(ParseAndVerify("TeamIdNr is not NULL", table));
  // Parsed without the helper's verification, so that the verifier can be called below with flags
  // of the test's own choice.
  Tree tree = Parse("TeamIdNr is not NULL");
  TVersoExprVerifier verifier;
  // Column names are resolved through this handler. It refers to the table, which therefore has to
  // live as long as the verifier is used.
  verifier.OnVerifyField = [&](TVersoExprToken& t) { return table.Resolve(t); };
  ErrorInfo error =
      CatchEngineError([&] { verifier.VerifyExpression(tree.get(), true, false, false); });
  ASSERT_TRUE(error.Raised);
  // The two blanks after "found" are intended: the refused NULL has an empty text in the message.
  EXPECT_EQ(error.Message,
            "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, "
            "or BCD expression but instead found  in filter expression");
}

// The list begins with NULL even when nothing else is allowed, and "or" appears only from three
// entries on: one type gives "NULL, Memo".
TEST(ExprVerifier, TypeListNamesSubtypesInTheirOrder) {
  // Without vstNone among the subtypes the plain type is not named, so vdtBlob with vstMemo gives
  // Memo alone and not BLOB.
  EXPECT_EQ(ExpectedTypeList({vdtBlob}, {vstMemo}), "NULL, Memo");
  EXPECT_EQ(ExpectedTypeList({vdtDate, vdtTime, vdtTimestamp}, {vstNone}),
            "NULL, Date, Time, or Timestamp");
  // The order of the result does not follow the arguments: vdtBlob is given first, yet String
  // leads and BLOB comes last, after its subtypes.
  EXPECT_EQ(ExpectedTypeList({vdtBlob, vdtString}, {vstNone, vstMemo, vstGraphic}),
            "NULL, String, Memo, Graphic, or BLOB");
  EXPECT_EQ(ExpectedTypeList({}, {}), "NULL");
}

// A "?" has no type of its own. The verifier gives it the type of the operand it is compared with,
// and must refuse when there is none to take.
TEST(ExprVerifier, ParametersTakeTheTypeOfTheOtherOperand) {
  TestTable table;
  TVersoExprParser parser;
  parser.SetExpression("KatNr = ? AND Name = ?", 1, 1);
  // NextToken has to follow SetExpression before parsing starts. The same sequence below reuses
  // the parser for a second text.
  parser.NextToken();
  Tree tree(parser.ParseExpression1(pmAllowExtPredicates | pmAllowParameters));
  TVersoExprVerifier verifier;
  verifier.OnVerifyField = [&](TVersoExprToken& t) { return table.Resolve(t); };
  verifier.VerifyExpression(tree.get(), true, true, true);
  // Each parameter takes its type from its own comparison: KatNr makes the first one Integer, Name
  // makes the second one String.
  EXPECT_EQ(tree->LeftExpToken()->RightExpToken()->DataType(), vdtInteger);
  EXPECT_EQ(tree->RightExpToken()->RightExpToken()->DataType(), vdtString);

  parser.SetExpression("? = ?", 1, 1);
  parser.NextToken();
  // With a parameter on both sides neither can lend the other a type.
  Tree both(parser.ParseExpression1(pmAllowParameters));
  ErrorInfo error =
      CatchEngineError([&] { verifier.VerifyExpression(both.get(), true, true, true); });
  EXPECT_EQ(error.Message, "Cannot infer parameter type in filter expression");
}

// A declared parameter type is checked as a family: the String parameter would also take a Memo or
// GUID, but not the Integer KatNr.
TEST(ExprVerifier, CustomFunctionArgumentsMeetTheirDeclaredTypes) {
  TVersoFunctionDefinition f;
  f.FunctionName = "Lang";
  f.ResultType = vdtBoolean;
  f.ParamCount = 2;
  f.ParamDefinitions[0] = {vdtString, vstNone};
  f.ParamDefinitions[1] = {vdtInteger, vstNone};
  // Definitions belong to the shared engine manager, not to the verifier, and must be set before a
  // text that calls Lang is parsed.
  GetEngineManager().SetFunctionDefinitions({f});
  TestTable table;
  // A Boolean result of a custom function alone becomes "= TRUE".
  EXPECT_EQ(Shape(ParseAndVerify("Lang(Name, KatNr)", table).get()), "(= Lang(Name, KatNr) TRUE)");
  ErrorInfo error = CatchEngineError([&] { ParseAndVerify("Lang(KatNr, KatNr)", table); });
  EXPECT_EQ(error.Message,
            "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found "
            "KatNr in filter expression");
  // Without this, later tests in the same process would still know Lang. The checks above are
  // EXPECT and not ASSERT, so a failed one does not skip this line.
  GetEngineManager().ClearFunctionDefinitions();
}

TEST(ExprVerifier, NestingOfForeignTreesIsLimited) {
  // A tree built by hand, deeper than any text can make it.
  TVersoExprToken* root = TVersoExprToken::Create();
  TVersoExprToken* node = root;
  // Builds a chain of 3000 NOT nodes. Each step turns the current node into a NOT, hangs a new
  // child below it and goes on with that child.
  for (int i = 0; i < 3000; ++i) {
    node->SetTokenType(etUNARY);
    node->SetTokenOperator(eoNOT);
    // Passing the root makes the child part of the root's tree, while the Create without argument
    // above began a new one.
    TVersoExprToken* child = TVersoExprToken::Create(root);
    node->SetLeftExpToken(child);
    node = child;
  }
  // A Boolean constant ends the chain, so all operand types are right and the depth is the only
  // reason left to refuse it.
  node->SetTokenType(etCONST);
  node->SetDataType(vdtBoolean);
  Tree tree(root);
  TVersoExprVerifier verifier;
  ErrorInfo error = CatchEngineError([&] { verifier.VerifyExpression(root, true, true, false); });
  ASSERT_TRUE(error.Raised);
  EXPECT_EQ(error.Message, "Expression nested too deeply in filter expression");
  // Evaluating, preparing and copying refuse it the same way.
  for (const std::function<void()>& action :
       {std::function<void()>([&] { EvaluateFunction(root, nullptr, 0, nullptr); }),
        std::function<void()>([&] {
          TVersoExprToken* prepared = PrepareFilterExpression(root, 0, false, nullptr, false);
          // Reached only if the deep tree was accepted. The result is then freed and the missing
          // error shows up in the check of Raised.
          FreeExpression(prepared);
        }),
        std::function<void()>([&] {
          TVersoExprToken* copy = CopyExpression(root);
          FreeExpression(copy);
        })}) {
    // EXPECT is used below so that each of the three actions is tried even if an earlier one was
    // not refused.
    ErrorInfo refused = CatchEngineError(action);
    EXPECT_TRUE(refused.Raised);
    EXPECT_EQ(refused.Code, VERSO_INVALIDFILTER);
  }
}

}  // namespace

}  // namespace expr_verifier_test
