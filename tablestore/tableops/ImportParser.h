// The line tokenizer of delimited-text import. It walks a zero-terminated
// window of text in place (no copy per line or per value) and hands out
// one token at a time:
//   0              end of text (the zero byte)
//   1              a plain value: up to the next delimiter, CR, LF or zero
//   3, 4           a value in single (3) or double (4) quotes; inside it
//                  that quote written twice stands for one
//   13, 10, delim  CR, LF and the field delimiter, each as its own code
// Blanks before a token are skipped (unless the blank is the delimiter).
// A quoted value may not hold CR, LF or a zero byte; meeting one first is
// an error. Errors raise the engine error FErrorCode with the line, the
// column of the token and a message ending in " in " + FErrorContext.
#pragma once

#include <cstdint>
#include <string>

class TVersoCursor;

class TVersoImportParser {
public:
  static constexpr int TokenEnd = 0;
  static constexpr int TokenPlain = 1;
  static constexpr int TokenSingleQuoted = 3;
  static constexpr int TokenDoubleQuoted = 4;
  static constexpr int TokenLF = 10;
  static constexpr int TokenCR = 13;

  explicit TVersoImportParser(TVersoCursor* Owner);

  char FFieldDelimiter = ',';
  std::uint16_t FErrorCode = 0;
  std::string FErrorDBName;
  std::string FErrorTableName;
  std::string FErrorContext;

  // Starts on a new zero-terminated text: the line count at FirstLine, no
  // token yet. The text must stay in place while it is parsed.
  void SetExpression(const char* ExpressionBuffer, std::int32_t FirstLine = 1);
  // Reads the next token and returns its kind.
  int NextToken();
  int Token() const { return FToken; }
  // The value of the token: for quoted ones the text between the quotes,
  // for the others the raw text, each with doubled quotes made single.
  std::string TokenAsString() const;
  // The raw text from the token's first character to the scan position.
  std::string TokenLiteralString() const;
  bool CheckToken(int Value) const { return FToken == Value; }
  // A plain (Symbol) or quoted (String) token whose value equals Value,
  // letter case ignored.
  bool CheckTokenSymbol(const std::string& Value) const;
  bool CheckTokenString(const std::string& Value) const;
  // A line ended: the count goes up and the next line starts at the scan
  // position.
  void IncLine();
  void SkipBlanks();
  std::int32_t GetCurColumn() const;
  std::int32_t CurLine() const { return FCurLine; }
  // Offset of the scan position and of the token's start from the text's
  // start.
  std::size_t ScanOffset() const { return static_cast<std::size_t>(FPtr - FExpression); }
  std::size_t TokenOffset() const { return static_cast<std::size_t>(FTokenPtr - FExpression); }

  // "Missing <x> in ..." when the token starts at the end of the text or a
  // line, else "Expected <x> but instead found <token> in ...".
  [[noreturn]] void ExpectedTokenError(char Expected) const;
  [[noreturn]] void ExpectedExpressionError(const std::string& Expected) const;
  [[noreturn]] void InvalidExpressionError() const;
  [[noreturn]] void InvalidError(const std::string& Message) const;

private:
  bool IsDelimiterChar(char C) const;
  void ScanQuoted(char Quote, int Kind);
  [[noreturn]] void RaiseParseError(const std::string& Message) const;

  TVersoCursor* FOwner;
  const char* FExpression = nullptr;
  const char* FPtr = nullptr;
  const char* FTokenPtr = nullptr;
  const char* FStringPtr = nullptr;
  const char* FLinePtr = nullptr;
  int FToken = TokenEnd;
  std::int32_t FCurLine = 1;
};
