/*
 * Splits import text into tokens by moving one scan pointer through the caller's buffer.
 * SetExpression must come first, since it sets all the pointers; each NextToken then marks the
 * token's start and leaves the scan pointer just past it. The value, raw text and column are
 * worked out from those pointers on request, so they describe only the latest token. Line ends are
 * not counted here: the caller reports them through IncLine.
 */
#include "tablestore/tableops/ImportParser.h"

#include "platform/rtl/Win1252.h"
#include "tablestore/base/LocaleStrings.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/DatabaseManager.h"

namespace {

bool IsLineEndOrEnd(char C) { return C == 0 || C == '\r' || C == '\n'; }

}  // namespace

TVersoImportParser::TVersoImportParser(TVersoCursor* Owner) : FOwner(Owner) {}

void TVersoImportParser::SetExpression(const char* ExpressionBuffer, std::int32_t FirstLine) {
  FExpression = ExpressionBuffer;
  FPtr = FTokenPtr = FStringPtr = FLinePtr = ExpressionBuffer;
  FToken = TokenEnd;
  FCurLine = FirstLine;
}

bool TVersoImportParser::IsDelimiterChar(char C) const {
  return IsLineEndOrEnd(C) || C == FFieldDelimiter;
}

void TVersoImportParser::SkipBlanks() {
  // With a blank as delimiter, two in a row must give two tokens, or an empty field would vanish.
  if (FFieldDelimiter == ' ') return;
  while (*FPtr == ' ') ++FPtr;
}

int TVersoImportParser::NextToken() {
  SkipBlanks();
  FTokenPtr = FPtr;
  const char c = *FPtr;
  if (c == '\'') {
    ScanQuoted(c, TokenSingleQuoted);
  } else if (c == '"') {
    ScanQuoted(c, TokenDoubleQuoted);
  } else if (IsDelimiterChar(c)) {
    // Going through unsigned char keeps the code of a delimiter above 127 from turning negative.
    FToken = static_cast<unsigned char>(c);
    // The zero byte is not passed, so further calls keep returning TokenEnd.
    if (c != 0) ++FPtr;
  } else {
    while (!IsDelimiterChar(*FPtr)) ++FPtr;
    FToken = TokenPlain;
  }
  return FToken;
}

// The scan stops on the line end it met, so the error shows the whole
// partial value.
void TVersoImportParser::ScanQuoted(char Quote, int Kind) {
  FToken = Kind;
  const char* p = FPtr + 1;
  for (;;) {
    if (IsLineEndOrEnd(*p)) {
      // Moved before the error is raised, because the message takes its text from the token's
      // start up to FPtr.
      FPtr = p;
      ExpectedTokenError(Quote);
    }
    if (*p == Quote) {
      // In 'it''s' the second quote is followed by another, so both are stepped over; the last one
      // ends the value.
      if (p[1] != Quote) break;
      ++p;
    }
    ++p;
  }
  FStringPtr = p + 1;
  FPtr = FStringPtr;
}

std::string TVersoImportParser::TokenAsString() const {
  if (FToken == TokenSingleQuoted || FToken == TokenDoubleQuoted) {
    const char quote = FToken == TokenSingleQuoted ? '\'' : '"';
    return RemoveDoubledQuotes(quote, std::string(FTokenPtr + 1, FStringPtr - 1));
  }
  return RemoveDoubledQuotes(' ', TokenLiteralString());
}

std::string TVersoImportParser::TokenLiteralString() const { return std::string(FTokenPtr, FPtr); }

bool TVersoImportParser::CheckTokenSymbol(const std::string& Value) const {
  return FToken == TokenPlain && SameText(TokenAsString(), Value);
}

bool TVersoImportParser::CheckTokenString(const std::string& Value) const {
  return (FToken == TokenSingleQuoted || FToken == TokenDoubleQuoted) &&
         SameText(TokenAsString(), Value);
}

void TVersoImportParser::IncLine() {
  ++FCurLine;
  FLinePtr = FPtr;
}

std::int32_t TVersoImportParser::GetCurColumn() const {
  // In "ab,cd" the token cd starts at offset 3, giving column 4.
  return static_cast<std::int32_t>(FTokenPtr - FLinePtr) + 1;
}

void TVersoImportParser::ExpectedTokenError(char Expected) const {
  ExpectedExpressionError(std::string(1, Expected));
}

void TVersoImportParser::ExpectedExpressionError(const std::string& Expected) const {
  if (IsLineEndOrEnd(*FTokenPtr)) RaiseParseError("Missing " + Expected);
  RaiseParseError("Expected " + Expected + " but instead found " + TokenLiteralString());
}

void TVersoImportParser::InvalidExpressionError() const {
  RaiseParseError("Invalid expression " + TokenLiteralString() + " found ");
}

void TVersoImportParser::InvalidError(const std::string& Message) const {
  RaiseParseError(Message);
}

void TVersoImportParser::RaiseParseError(const std::string& Message) const {
  // Without an owning cursor the error goes through the global engine manager.
  TVersoEngineManager& engine =
      FOwner ? FOwner->DatabaseManager()->EngineManager() : GetVersoEngineManager();
  engine.RaiseError(FErrorCode, {}, {}, FErrorDBName, FErrorTableName, {}, {},
                    Message + " in " + FErrorContext, {}, {}, FCurLine, GetCurColumn());
}
