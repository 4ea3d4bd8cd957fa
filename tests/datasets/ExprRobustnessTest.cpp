// Robustness of the language against any input: seeded random token soup,
// random bytes and mutations of valid filters go through parsing,
// verification, preparation and evaluation. The only outcomes allowed are
// a result or the language's errors (the engine error, and EConvertError
// for arithmetic faults); the sanitizers watch for
// everything else.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ExprTestSupport.h"
#include "tablestore/expr/FilterPreparation.h"

namespace expr_robustness_test {

using namespace exprtest;

namespace {

// Complete words stand next to fragments on purpose: open quotes, comment marks, single brackets,
// all three line breaks and bytes above 127. Both parentheses are listed twice, which doubles
// their chance of being drawn and gives more nested texts.
const std::vector<std::string> Vocabulary = {
    "KatNr",
    "TeamIdNr",
    "TbNr",
    "Name",
    "Code",
    "TransOK",
    "D",
    "T",
    "TS",
    "Betrag",
    "F",
    "Geld",
    "W",
    "L",
    "Notiz",
    "Bild",
    "Daten",
    "Bin",
    "[Left]",
    "\"Count\"",
    "Foo",
    "NULL",
    "TRUE",
    "FALSE",
    "AND",
    "OR",
    "NOT",
    "LIKE",
    "ESCAPE",
    "BETWEEN",
    "IN",
    "IS",
    "MOD",
    "UPPER",
    "LOWER",
    "SUBSTRING",
    "FROM",
    "FOR",
    "REPLACE",
    "WITH",
    "POSITION",
    "OCCURS",
    "TRIM",
    "LEADING",
    "TRAILING",
    "BOTH",
    "LTRIM",
    "LENGTH",
    "LEFT",
    "RIGHT",
    "REPEAT",
    "CONCAT",
    "CAST",
    "AS",
    "INTEGER",
    "VARCHAR",
    "DECIMAL",
    "DATE",
    "MEMO",
    "CHAR",
    "EXTRACT",
    "YEAR",
    "WEEK",
    "HOUR",
    "YEARSFROMMSECS",
    "IF",
    "THEN",
    "ELSE",
    "IFNULL",
    "NULLIF",
    "COALESCE",
    "CASE",
    "WHEN",
    "END",
    "ABS",
    "ROUND",
    "TO",
    "TRUNC",
    "SQRT",
    "LOG",
    "EXP",
    "POWER",
    "PI",
    "RAND",
    "RANGE",
    "SIGN",
    "CEILING",
    "FLOOR",
    "ATAN2",
    "TEXTSEARCH",
    "CURRENT_DATE",
    "CURRENT_GUID",
    "COUNT",
    "0",
    "1",
    "-1",
    "2147483647",
    "2147483648",
    "99999999999999999999",
    "1.5",
    ".5",
    "1e308",
    "1e-3",
    "#65",
    "#",
    "#999",
    "'a'",
    "'abc%'",
    "''",
    "'2024-02-29'",
    "'13:45'",
    "'2024-05-31 13:45:10'",
    "'x''y'",
    "=",
    "<>",
    "<",
    ">",
    "<=",
    ">=",
    "><",
    "+",
    "-",
    "*",
    "/",
    "||",
    "|",
    "(",
    ")",
    "(",
    ")",
    ",",
    ".",
    "?",
    "--",
    "/*",
    "*/",
    "\r\n",
    "\n",
    "\r",
    " ",
    "'",
    "\"",
    "[",
    "]",
    "@",
    "$",
    "!",
    "\x80",
    "\xFF",
};

// These are the starting points for the mutations, and they also run unchanged. Most edits to a
// valid text leave much of it intact, so they get further than random words do.
const std::vector<std::string> ValidFilters = {
    "(KatNr<=0)",
    "TeamIdNr is not NULL",
    "TeamIdNr=5",
    "TeamIdNr= -5",
    "KatNr=3",
    "TbNr=1",
    "Name LIKE 'M%' ESCAPE '!' AND TransOK",
    "CASE KatNr WHEN 1 THEN 'a' ELSE 'b' END = 'a' OR D > '2024-01-01'",
    "UPPER(SUBSTRING(Name FROM 2 FOR 3)) IN ('EI', 'AI') AND Betrag * 3 > 2",
    "IF(TS - D > 1000, REPEAT(Code, TbNr), LTRIM(Name)) = 'x' OR F / 0 IS NULL",
    "EXTRACT(WEEK FROM D) BETWEEN 1 AND 52 AND SQRT(ABS(F)) < 100 AND L MOD 7 = 1",
};

// Runs one text the whole road; fails the test on any unexpected outcome.
void Exercise(const std::string& text, TestTable& table) {
  // An error at any step ends the run for this text, so later steps see just the texts that passed
  // the earlier ones. The order matters: verification resolves the columns that evaluation and
  // preparation depend on.
  try {
    Tree tree = Parse(text);
    TVersoExprVerifier verifier;
    // The hook holds the table by reference and is called during verification, so the table must
    // outlive the verifier.
    verifier.OnVerifyField = [&table](TVersoExprToken& token) { return table.Resolve(token); };
    verifier.VerifyExpression(tree.get(), true, true, false);
    EvaluateFunction(tree.get(), nullptr, 0, Reader(table));
    Tree prepared(PrepareFilterExpression(tree.get(), 1031, true, Reader(table), false));
    // Preparation may return no tree, so the result is tested before it is evaluated.
    if (prepared) EvaluateFunction(prepared.get(), nullptr, 1031, Reader(table));
    // The copy is made and freed at once, which exercises copying and releasing a tree that has
    // already been evaluated.
    Tree copy(CopyExpression(tree.get()));
  } catch (const EVersoEngineError&) {
  } catch (const EConvertError&) {
    // Arithmetic faults (a square root of a negative
    // number, a float beyond the 64-bit range) reach the caller.
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected " << typeid(e).name() << " '" << e.what() << "' for: " << text;
  }
}

// The record fills many of the columns with small ordinary values. F is negative so that SQRT(F)
// reaches the arithmetic error, and columns not set here keep the state a new table gives them.
TestTable Record() {
  TestTable table;
  table.SetInt("KatNr", 3);
  table.SetInt("TbNr", 2);
  table.SetText("Name", "Meier");
  table.SetText("Code", "AB");
  table.SetBool("TransOK", true);
  table.SetDate("D", 738945);
  table.SetTime("T", 1000);
  table.SetTimestamp("TS", 63852846310000.0);
  table.SetBcd("Betrag", 12500);
  table.SetFloat("F", -2.5);
  table.SetInt("L", 8);
  table.SetText("Notiz", "x");
  return table;
}

TEST(ExprRobustness, RandomTokenSoupGivesResultsOrLanguageErrors) {
  // The fixed seed repeats the same texts on each run with the same standard library. The
  // distributions may differ between libraries, so a failing text is best taken from the failure
  // message.
  std::mt19937 random(20240531);
  TestTable table = Record();
  std::uniform_int_distribution<std::size_t> word(0, Vocabulary.size() - 1);
  std::uniform_int_distribution<int> length(1, 40);
  std::uniform_int_distribution<int> blank(0, 3);
  for (int i = 0; i < 6000; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) {
      text += Vocabulary[word(random)];
      // About one word in four is joined to the next without a blank, which creates new tokens:
      // "KatNr" and "1" become KatNr1, and "-" before "-1" starts a comment.
      if (blank(random) != 0) text += ' ';
    }
    Exercise(text, table);
  }
}

TEST(ExprRobustness, MutatedFiltersGiveResultsOrLanguageErrors) {
  std::mt19937 random(7);
  TestTable table = Record();
  // Zero is left out because the parser stops reading at a zero byte, which would cut off the rest
  // of the text.
  std::uniform_int_distribution<int> byte(1, 255);
  std::uniform_int_distribution<int> edits(1, 4);
  for (int i = 0; i < 6000; ++i) {
    std::string text = ValidFilters[static_cast<std::size_t>(i) % ValidFilters.size()];
    // Deleting can empty a short text, and then size() - 1 would wrap around to a huge index, so
    // the loop stops first.
    for (int n = edits(random); n > 0 && !text.empty(); --n) {
      std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
      // The four edits are equally likely: delete a byte, insert one, overwrite one, or insert a
      // whole vocabulary word.
      switch (random() % 4) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, static_cast<char>(byte(random)));
          break;
        case 2:
          text[at] = static_cast<char>(byte(random));
          break;
        default:
          text.insert(at, Vocabulary[random() % Vocabulary.size()]);
          break;
      }
    }
    Exercise(text, table);
  }
  for (const std::string& filter : ValidFilters) Exercise(filter, table);
}

// Exercise accepts a result or a language error, so these inputs just have to come back without a
// crash or a foreign exception.
TEST(ExprRobustness, DeepAndLongInputsAreRefusedCleanly) {
  TestTable table = Record();
  Exercise(std::string(50000, '('), table);
  // Two dashes open a comment, so this text tests a long comment and not 50000 nested signs.
  Exercise(std::string(50000, '-'), table);
  Exercise("NOT " + std::string(20000, '(') + "TransOK", table);
  std::string calls;
  for (int i = 0; i < 3000; ++i) calls += "ABS(";
  Exercise(calls + "1", table);
  std::string chain = "KatNr = 1";
  for (int i = 0; i < 3000; ++i) chain += " AND KatNr = 1";
  Exercise(chain, table);
  Exercise("Name = '" + std::string(100000, 'x') + "'", table);
  // "Meier" repeated 2147483647 times would need over ten billion characters, which also overflows
  // a 32-bit length.
  Exercise("REPEAT(Name, 2147483647) = 'x'", table);
  Exercise("CASE " + std::string(400, '(') + "KatNr" + std::string(400, ')') + " WHEN 1 THEN 2 END",
           table);
}

}  // namespace

}  // namespace expr_robustness_test
