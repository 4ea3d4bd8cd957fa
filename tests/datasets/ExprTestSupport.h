// Shared helpers of the expression tests: parsing and verifying a filter
// the way the storage core's cursor does, a small table of columns with a
// record to evaluate against, a compact text form of trees, and checks of
// engine errors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/expr/EngineError.h"
#include "tablestore/expr/ExprEvaluator.h"
#include "tablestore/expr/ExprParser.h"
#include "tablestore/expr/ExprToken.h"
#include "tablestore/expr/ExprTree.h"
#include "tablestore/expr/ExprVerifier.h"

namespace exprtest {

// Frees a tree through its root when it goes out of scope.
struct TreeDeleter {
  void operator()(TVersoExprToken* token) const { FreeExpression(token); }
};
using Tree = std::unique_ptr<TVersoExprToken, TreeDeleter>;

// One column of the test table and its value in the current record.
struct Column {
  std::string Name;
  std::uint8_t DataType;
  std::uint8_t SubType = vstNone;
  std::int32_t DataSize = 0;
  std::uint8_t Decimals = 0;
  std::uint16_t Number = 0;
};

// A table with the program's columns (KatNr, TeamIdNr, TbNr, ...) and
// columns of every other type, plus the values of one record.
class TestTable {
public:
  TestTable();

  const Column* Find(const std::string& name) const;
  // The verifier's column lookup.
  bool Resolve(TVersoExprToken& token) const;
  // The evaluator's field reader for the current record.
  void Read(TVersoExprToken& token) const;

  void SetNull(const std::string& name);
  void SetInt(const std::string& name, std::int64_t value);
  void SetFloat(const std::string& name, double value);
  void SetBool(const std::string& name, bool value);
  void SetText(const std::string& name, const std::string& text);
  void SetBcd(const std::string& name, std::int64_t currency);
  void SetDate(const std::string& name, std::int32_t dayNumber);
  void SetTime(const std::string& name, std::int32_t msecs);
  void SetTimestamp(const std::string& name, double msecs);
  void SetBytes(const std::string& name, const std::vector<std::uint8_t>& bytes);

private:
  struct Value {
    bool IsNull = true;
    std::vector<std::uint8_t> Bytes;
  };
  std::vector<Column> FColumns;
  std::map<std::string, Value> FValues;
};

// Parses with the filter's options, or the given ones.
Tree Parse(const std::string& text, TVersoParseOptions options = pmAllowExtPredicates);
// Parses and verifies against the table as the cursor does for a filter
// (transform booleans, unknown types allowed); raises the engine error.
Tree ParseAndVerify(const std::string& text, const TestTable& table, bool requireBoolean = true);
// Parses and verifies an expression of any type, leaving truth values as
// they are (no rewriting into comparisons with TRUE).
Tree ParseExpression(const std::string& text, const TestTable& table);
// The field reader of the table's current record.
TVersoFieldValueEvent Reader(const TestTable& table);
// The value of an evaluated node: "null", "true", "i:5", "l:5", "f:3.5",
// "s:abc", "bcd:3.75/2", "d:2024-05-07", "t:<ms>", "ts:<ms>", "b:<hex>".
std::string Describe(const TVersoExprToken& token);
// Parses, verifies and evaluates an expression against the record; with
// prepared, evaluates the prepared copy instead (case-sensitive, partial
// compares allowed).
std::string Evaluate(const std::string& text, const TestTable& table, TVersoLocaleID locale = 0,
                     bool prepared = false);

// The compact form of a tree: "(<= KatNr 0)", "(NOT (= a b))", "f(x, y)".
std::string Shape(const TVersoExprToken* token);

struct ErrorInfo {
  bool Raised = false;
  std::uint16_t Code = 0;
  std::string Message;  // the detail message (ErrorMessage)
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  std::string Text;  // the exception's whole text
};
// Runs the action and reports the engine error it raised, if any.
ErrorInfo CatchEngineError(const std::function<void()>& action);

}  // namespace exprtest
