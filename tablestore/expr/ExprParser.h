// The tokenizer and parser of the expression language: turns the text of a
// filter (or any other engine expression) into a tree of TVersoExprToken
// nodes. It checks syntax only; the verifier resolves names and types.
//
// Every error is raised through the engine's error routine with the
// parser's error code (10051 for filters), database and table name, a
// message ending in " in " and the error context, and the 1-based line and
// column of the offending text. A failed parse leaves nothing behind: the
// tree under construction is freed as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tablestore/base/BaseServices.h"
#include "tablestore/expr/ExprToken.h"

// Parse options: which parts of the language a caller allows.
enum TVersoParseModifier : std::uint8_t {
  pmAllowAggregates = 1,
  pmAllowAllFields = 2,
  pmAllowExtPredicates = 4,  // NOT, LIKE, BETWEEN, IN and IS forms; a filter's only option
  pmAllowParameters = 8,
  pmAllowSubSelects = 16,
  pmAllowTableQualifier = 32
};
using TVersoParseOptions = std::uint8_t;

// Kinds of tokens; any other kind is a single character whose code it is.
enum TVersoTokenKind : std::uint8_t {
  tkEnd = 0,
  tkSymbol = 1,       // identifier (keywords too)
  tkBracketName = 2,  // [name]
  tkString = 3,       // 'text'
  tkQuotedName = 4,   // "name"
  tkCharCode = 5,     // #digits
  tkInteger = 6,      // digits only
  tkFloat = 7         // number with a decimal point or exponent
};

class TVersoExprParser : public TVersoBaseObject {
public:
  explicit TVersoExprParser(TVersoBaseObject* AOwner = nullptr);
  ~TVersoExprParser();
  TVersoExprParser(const TVersoExprParser&) = delete;
  TVersoExprParser& operator=(const TVersoExprParser&) = delete;

  // Replaces the text (up to its first zero byte) and resets position,
  // lines and marks. A filter passes line and column offset 1.
  void SetExpression(const std::string& ExpressionBuffer, std::int32_t LineOffset,
                     std::int32_t ColumnOffset);
  // Scans the next token and returns its kind.
  std::uint8_t NextToken();
  void SkipBlanks();
  void SkipComments();

  std::string TokenLiteralString() const;
  std::string SaveTokenLiteralString() const;
  std::string TokenAsString() const;
  bool TokenIsSymbol() const;
  bool CheckTokenSymbol(const char* Value) const;
  bool CheckToken(std::uint8_t Value) const { return FToken == Value; }
  void ErrorIfNotToken(std::uint8_t Value);
  void ErrorIfNotSymbol(const char* Value);
  bool SkipToken(std::uint8_t Value);
  void ErrorIfNotSkipToken(std::uint8_t Value);
  void MarkSaveToken();
  // A node whose literal is the marked token's text up to the scan
  // position, at the marked token's line and column.
  TVersoExprToken* GetNewExpToken();

  [[noreturn]] void ExpectedTokenError(char Character);
  [[noreturn]] void ExpectedExpressionError(const std::string& ExpectedExpression,
                                            bool Saved = false);
  [[noreturn]] void InvalidExpressionError(bool Saved = false);

  // The precedence levels, lowest first. Each starts at the current token
  // and leaves the first token after its subtree current. Called from
  // outside, a level returns a tree of its own, freed with FreeExpression.
  TVersoExprToken* ParseExpression1(TVersoParseOptions ParseOptions);
  TVersoExprToken* ParseExpression2(TVersoParseOptions ParseOptions);
  TVersoExprToken* ParseExpression3(TVersoParseOptions ParseOptions);
  TVersoExprToken* ParseExpression4(TVersoParseOptions ParseOptions);
  TVersoExprToken* ParseExpression5(TVersoParseOptions ParseOptions);
  TVersoExprToken* ParseExpression6(TVersoParseOptions ParseOptions);
  TVersoExprToken* ParseExpression7(TVersoParseOptions ParseOptions);
  TVersoExprToken* ParseExpression8(TVersoParseOptions ParseOptions);
  // Reads a type name into the node's type and subtype (CAST); false,
  // consuming nothing, when none is there and IgnoreMissing is set.
  bool ParseDataTypeExpression(TVersoExprToken* FieldToken, TVersoParseOptions ParseOptions,
                               bool IgnoreMissing);

  const std::string& Expression() const { return FExpression; }
  std::uint8_t Token() const { return FToken; }
  std::int32_t CurLine() const { return FCurLine; }
  std::int32_t CurColumn() const;
  std::int32_t CurSaveTokenLine() const { return FCurSaveTokenLine; }
  std::int32_t CurSaveTokenColumn() const;

  std::uint16_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(std::uint16_t Value) { FErrorCode = Value; }
  const std::string& ErrorDBName() const { return FErrorDBName; }
  void SetErrorDBName(std::string Value) { FErrorDBName = std::move(Value); }
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(std::string Value) { FErrorTableName = std::move(Value); }
  const std::string& ErrorContext() const { return FErrorContext; }
  void SetErrorContext(std::string Value) { FErrorContext = std::move(Value); }
  void* ObjectContext() const { return FObjectContext; }
  void SetObjectContext(void* Value) { FObjectContext = Value; }

private:
  class TNestingGuard;
  template <class F>
  TVersoExprToken* ParseTree(F&& Parse);

  TVersoExprToken* Level1(TVersoParseOptions Options);
  TVersoExprToken* Level2(TVersoParseOptions Options);
  TVersoExprToken* Level3(TVersoParseOptions Options);
  TVersoExprToken* Level4(TVersoParseOptions Options);
  TVersoExprToken* Level5(TVersoParseOptions Options);
  TVersoExprToken* Level6(TVersoParseOptions Options);
  TVersoExprToken* Level7(TVersoParseOptions Options);
  TVersoExprToken* Level8(TVersoParseOptions Options);

  TVersoExprToken* ParseComparison(TVersoExprToken* Left, TVersoParseOptions Options);
  TVersoExprToken* ParsePredicate(TVersoExprToken* Left, TVersoParseOptions Options);
  TVersoExprToken* ParseIsNull(TVersoExprToken* Left);
  TVersoExprToken* ParseSymbol(TVersoParseOptions Options);
  TVersoExprToken* ParseAggregate(TVersoExprOperator Op, TVersoParseOptions Options);
  TVersoExprToken* ParseFunction(TVersoParseOptions Options);
  TVersoExprToken* ParseCustomFunction(TVersoParseOptions Options);
  TVersoExprToken* ParseCase(TVersoExprToken* Node, TVersoParseOptions Options);
  TVersoExprToken* ParseColumnName(TVersoParseOptions Options);
  TVersoExprToken* ParseString();
  TVersoExprToken* ParseCharCode();
  TVersoExprToken* ParseNumber();

  // Node helpers.
  TVersoExprToken* NewNode();
  TVersoExprToken* NewNodeUpTo(std::size_t EndPtr);
  TVersoExprToken* NewOperatorNode(TVersoExprTokenType Type, TVersoExprOperator Op);
  TVersoExprToken* NewNullConstant(const std::string& Literal);
  TVersoExprToken* NewStringConstant(const std::string& Literal, const std::string& Text);
  TVersoExprToken* Binary(TVersoExprToken* Node, TVersoExprToken* Left, TVersoExprToken* Right);
  void RejectAllFieldsStar(const TVersoExprToken* Left);
  // The word, or a comma, must come next; else the expected-expression
  // error with Expected ("FOR or ,").
  void SkipWordOrComma(const char* Word, const char* Expected);

  // Scanner helpers.
  char At(std::size_t Position) const;
  void NewLine(std::size_t LineStart);
  bool ConsumeLineEnd(std::size_t& Position);
  void ScanQuoted(char Quote, std::uint8_t Kind);
  void ScanBracketName();
  void ScanNumber();
  [[noreturn]] void RaiseError(const std::string& Message, std::int32_t Line, std::int32_t Column);
  [[noreturn]] void RaiseNestingError(std::int32_t Line, std::int32_t Column);
  std::string Suffix() const { return " in " + FErrorContext; }

  std::uint16_t FErrorCode;
  std::string FErrorDBName;
  std::string FErrorTableName;
  std::string FErrorContext;
  void* FObjectContext = nullptr;
  std::int32_t FSize = 0;
  std::string FExpression;
  std::size_t FPtr = 0;
  std::size_t FTokenPtr = 0;
  std::size_t FSaveTokenPtr = 0;
  std::uint8_t FToken = tkEnd;
  std::size_t FStringPtr = 0;
  std::size_t FLastPtr = 0;
  std::int32_t FCurLine = 1;
  std::size_t FLinePtr = 0;
  std::int32_t FCurSaveTokenLine = 1;
  std::size_t FSaveLinePtr = 0;
  std::int32_t FColumnOffset = 1;
  std::int32_t FSaveColumnOffset = 1;
  // The tree under construction and the current nesting of primaries.
  std::unique_ptr<TVersoExprTree> FTree;
  int FNesting = 0;
};
