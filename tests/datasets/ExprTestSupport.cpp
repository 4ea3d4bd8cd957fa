// Helpers of the expression tests; see ExprTestSupport.h.
#include "ExprTestSupport.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/rtl/BcdCurrency.h"
#include "platform/rtl/DateTime.h"
#include "tablestore/base/TextForms.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/ExprValues.h"
#include "tablestore/expr/FilterPreparation.h"

namespace exprtest {

// Enters a null Value for each column under its own spelling, so Read finds an entry with at()
// even when no setter has run.
TestTable::TestTable() {
  FColumns = {
      {"KatNr", vdtInteger, vstNone, 4},   {"TeamIdNr", vdtInteger, vstNone, 4},
      {"TbNr", vdtSmallInt, vstNone, 2},   {"IdNr", vdtInteger, vstAutoInc, 4},
      {"Name", vdtString, vstNone, 31},    {"Code", vdtString, vstFixedChar, 6},
      {"TransOK", vdtBoolean, vstNone, 2}, {"D", vdtDate, vstNone, 4},
      {"T", vdtTime, vstNone, 4},          {"TS", vdtTimestamp, vstNone, 8},
      {"Betrag", vdtBcd, vstNone, 34, 2},  {"F", vdtFloat, vstNone, 8},
      {"Geld", vdtFloat, vstMoney, 8},     {"W", vdtWord, vstNone, 2},
      {"L", vdtLargeInt, vstNone, 8},      {"Notiz", vdtBlob, vstMemo, 8},
      {"Bild", vdtBlob, vstGraphic, 8},    {"Daten", vdtBlob, vstNone, 8},
      {"Bin", vdtBytes, vstNone, 4},       {"VBin", vdtVarBytes, vstNone, 6},
      {"Left", vdtString, vstNone, 11},    {"Count", vdtInteger, vstNone, 4},
  };
  // Numbers follow the order of the list from 1, KatNr 1, TeamIdNr 2 and so on, so a column
  // inserted in the middle renumbers those after it.
  std::uint16_t number = 1;
  for (Column& column : FColumns) {
    column.Number = number++;
    FValues[column.Name] = Value{};
  }
}

// Compares without regard to case and returns the column itself, whose Name is the exact key into
// the case-sensitive FValues: "katnr" finds "KatNr". An unknown name gives nullptr.
const Column* TestTable::Find(const std::string& name) const {
  for (const Column& column : FColumns)
    if (strcasecmp(column.Name.c_str(), name.c_str()) == 0) return &column;
  return nullptr;
}

// An unknown name returns false before the token is touched. The alias is cleared, so Shape prints
// a resolved field by its bare name.
bool TestTable::Resolve(TVersoExprToken& token) const {
  const Column* column = Find(token.FieldName());
  if (!column) return false;
  token.SetFieldNumber(column->Number);
  token.SetSourceAlias("");
  token.SetDataType(column->DataType);
  token.SetSubType(column->SubType);
  token.SetDataSize(column->DataSize);
  token.SetDataDecimals(column->Decimals);
  return true;
}

void TestTable::Read(TVersoExprToken& token) const {
  const Column* column = Find(token.FieldName());
  // ASSERT_NE returns from Read on failure, which it can do only because Read returns void; the
  // token then keeps what it held.
  ASSERT_NE(column, nullptr) << token.FieldName();
  const Value& value = FValues.at(column->Name);
  token.SetIsNull(value.IsNull);
  if (column->DataType == vdtString) {
    std::string text(value.Bytes.begin(), value.Bytes.end());
    SetTokenText(token, text);
    // The flag is set again after SetTokenText so that the record has the last word on whether the
    // value is null.
    token.SetIsNull(value.IsNull);
    return;
  }
  if (column->DataType == vdtBlob) {
    bool memo = column->SubType == vstMemo;
    // A memo counts one byte more for its terminator: "abc" gives 4 as a memo and 3 as another
    // blob, and a null memo still has size 1.
    std::int32_t size = static_cast<std::int32_t>(value.Bytes.size()) + (memo ? 1 : 0);
    // The size is set before Value() is fetched, because a large blob needs a larger buffer and
    // the copy must go into that one.
    token.SetDataSize(value.IsNull && !memo ? 0 : size);
    token.ClearValue();
    std::copy(value.Bytes.begin(), value.Bytes.end(), token.Value());
    return;
  }
  token.SetDataSize(column->DataSize);
  token.ClearValue();
  // SetInt and SetFloat store 8 bytes whatever the column, so the copy is cut to the column's
  // size: TbNr takes the first 2. A value shorter than the column copies just what it has.
  std::size_t count =
      std::min<std::size_t>(value.Bytes.size(), static_cast<std::size_t>(column->DataSize));
  std::copy(value.Bytes.begin(), value.Bytes.begin() + static_cast<std::ptrdiff_t>(count),
            token.Value());
}

// A default Value is null with no bytes. Like the setters below, this needs the name of an
// existing column, in any case.
void TestTable::SetNull(const std::string& name) { FValues[Find(name)->Name] = Value{}; }

// Writes only the column's own width, low byte first, into 8 zeroed bytes. For TbNr, -1 becomes FF
// FF followed by six zeros, and Read passes on the two that count.
void TestTable::SetInt(const std::string& name, std::int64_t v) {
  const Column* column = Find(name);
  Value value{false, std::vector<std::uint8_t>(8)};
  PutUIntLE(value.Bytes.data(), static_cast<std::uint64_t>(v),
            column->DataType == vdtLargeInt ? 8 : column->DataSize);
  FValues[column->Name] = value;
}

void TestTable::SetFloat(const std::string& name, double v) {
  Value value{false, std::vector<std::uint8_t>(8)};
  PutDoubleLE(value.Bytes.data(), v);
  FValues[Find(name)->Name] = value;
}

void TestTable::SetBool(const std::string& name, bool v) { SetInt(name, v ? 1 : 0); }

// Stores the characters without a terminator. An empty text is a value with no bytes and stays
// distinct from null through IsNull.
void TestTable::SetText(const std::string& name, const std::string& text) {
  FValues[Find(name)->Name] = Value{false, std::vector<std::uint8_t>(text.begin(), text.end())};
}

// Uses the column's own decimals, 2 for Betrag, so the stored BCD has the scale Resolve reports to
// the verifier.
void TestTable::SetBcd(const std::string& name, std::int64_t currency) {
  const Column* column = Find(name);
  TBcd bcd;
  CurrencyToBcd(column->Decimals, bcd, currency);
  Value value{false, std::vector<std::uint8_t>(34)};
  WriteBcd(value.Bytes.data(), bcd);
  FValues[column->Name] = value;
}

void TestTable::SetDate(const std::string& name, std::int32_t dayNumber) {
  SetInt(name, dayNumber);
}
void TestTable::SetTime(const std::string& name, std::int32_t msecs) { SetInt(name, msecs); }
void TestTable::SetTimestamp(const std::string& name, double msecs) { SetFloat(name, msecs); }

// Keeps the bytes as given; Read cuts them for fixed-size columns, while a blob takes its size
// from them.
void TestTable::SetBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  FValues[Find(name)->Name] = Value{false, bytes};
}

Tree Parse(const std::string& text, TVersoParseOptions options) {
  TVersoExprParser parser;
  parser.SetExpression(text, 1, 1);
  // Loads the first token, which ParseExpression1 starts from.
  parser.NextToken();
  return Tree(parser.ParseExpression1(options));
}

Tree ParseAndVerify(const std::string& text, const TestTable& table, bool requireBoolean) {
  Tree tree = Parse(text);
  TVersoExprVerifier verifier;
  verifier.OnVerifyField = [&table](TVersoExprToken& token) { return table.Resolve(token); };
  verifier.VerifyExpression(tree.get(), true, true, false);
  // The type is known only after verification, when Resolve has typed the fields: "KatNr = 1"
  // passes, while plain "KatNr" raises the engine error.
  if (requireBoolean && tree->DataType() != vdtBoolean)
    verifier.GeneralError(0, 0, "filter expression must be a boolean expression");
  return tree;
}

Tree ParseExpression(const std::string& text, const TestTable& table) {
  Tree tree = Parse(text);
  TVersoExprVerifier verifier;
  verifier.OnVerifyField = [&table](TVersoExprToken& token) { return table.Resolve(token); };
  // The first flag is false here and true in ParseAndVerify, so a bare TransOK keeps its form.
  verifier.VerifyExpression(tree.get(), false, true, false);
  return tree;
}

// Holds a reference, so the table must outlive the event. Values set between two evaluations are
// seen by the second.
TVersoFieldValueEvent Reader(const TestTable& table) {
  return [&table](void*, TVersoExprToken& token) { table.Read(token); };
}

std::string Describe(const TVersoExprToken& t) {
  // Null comes first, so no type's bytes are read for a null node.
  if (t.IsNull()) return "null";
  const std::uint8_t* v = t.Value();
  char number[64];
  switch (t.DataType()) {
    case vdtBoolean:
      // Any nonzero word counts as true, not just the 1 that SetBool stores.
      return GetWordLE(v) ? "true" : "false";
    case vdtSmallInt:
      return "i:" + std::to_string(GetInt16LE(v));
    case vdtInteger:
      return "i:" + std::to_string(GetInt32LE(v));
    case vdtWord:
      return "i:" + std::to_string(GetWordLE(v));
    case vdtLargeInt:
      return "l:" + std::to_string(GetInt64LE(v));
    case vdtFloat:
      // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 reads f:0.3.
      std::snprintf(number, sizeof number, "%.15g", GetDoubleLE(v));
      return std::string("f:") + number;
    case vdtTimestamp:
      std::snprintf(number, sizeof number, "%.15g", GetDoubleLE(v));
      return std::string("ts:") + number;
    case vdtBcd: {
      std::int64_t currency = 0;
      TryBcdToCurrency(ReadBcd(v), currency);
      // The decimals follow the slash so that equal amounts of different scale can be told apart.
      return "bcd:" + CurrencyToText(currency, '.') + "/" + std::to_string(t.DataDecimals());
    }
    case vdtDate:
      return "d:" + DateToAnsiStr(DateTimeFromEngineDate(GetInt32LE(v)));
    case vdtTime:
      return "t:" + std::to_string(GetInt32LE(v));
    case vdtString:
    case vdtBlob:
      return "s:" + std::string(TokenText(t));
    default: {
      std::string hex = "b:";
      // Prints DataSize bytes, two digits each: 01 02 0A gives b:01020A, and size 0 gives just b:.
      for (std::int32_t i = 0; i < t.DataSize(); ++i) {
        std::snprintf(number, sizeof number, "%02X", v[i]);
        hex += number;
      }
      return hex;
    }
  }
}

std::string Evaluate(const std::string& text, const TestTable& table, TVersoLocaleID locale,
                     bool prepared) {
  Tree tree = ParseExpression(text, table);
  TVersoFieldValueEvent reader = Reader(table);
  if (!prepared) {
    // The result is left in the root node, which Describe then reads.
    EvaluateFunction(tree.get(), nullptr, locale, reader);
    return Describe(*tree);
  }
  // The prepared tree comes back as a raw pointer with a root of its own, so it needs its own Tree
  // to free it.
  Tree copy(PrepareFilterExpression(tree.get(), locale, false, reader, false));
  tree.reset();  // the prepared copy shares nothing with its source
  EvaluateFunction(copy.get(), nullptr, locale, reader);
  return Describe(*copy);
}

// Walks the tree recursively and prints literals as written, not operators, so a changed
// TokenOperator does not show.
std::string Shape(const TVersoExprToken* t) {
  if (!t) return "<nil>";
  std::string literal = t->TokenLiteral();
  auto arguments = [&](std::int32_t from) {
    std::string text;
    for (std::int32_t i = from; i < t->ArgumentCount(); ++i) {
      if (i > from) text += ", ";
      text += Shape(t->GetArgumentExpToken(i));
    }
    return text;
  };
  switch (t->TokenType()) {
    case etUNARY:
      return "(" + literal + " " + Shape(t->LeftExpToken()) + ")";
    case etBINARY:
    case etCOMPARE:
      return "(" + literal + " " + Shape(t->LeftExpToken()) + " " + Shape(t->RightExpToken()) + ")";
    // These nodes keep all operands in the argument list, hence the commas: (IN x, 1, 2).
    case etEXTBINARY:
      return "(" + literal + " " + arguments(0) + ")";
    case etFIELD:
      return t->SourceAlias().empty() ? t->FieldName() : t->SourceAlias() + "." + t->FieldName();
    case etCONST:
      // A parameter is tested first, so it prints ? whatever its literal; otherwise an empty
      // literal prints NULL.
      return t->IsParameter() ? "?" : literal.empty() ? "NULL" : literal;
    case etFUNC:
      return literal + "(" + arguments(0) + ")";
    default:
      return "<" + literal + ">";
  }
}

// Only engine errors are caught; any other exception passes through to the test. The texts are
// copied into the result, so they outlive the exception, and without an error Raised stays false.
ErrorInfo CatchEngineError(const std::function<void()>& action) {
  ErrorInfo info;
  try {
    action();
  } catch (const EVersoEngineError& e) {
    info.Raised = true;
    info.Code = e.ErrorCode();
    info.Message = e.ErrorMessage();
    info.Line = e.ErrorLine();
    info.Column = e.ErrorColumn();
    info.Text = e.Message();
  }
  return info;
}

}  // namespace exprtest
