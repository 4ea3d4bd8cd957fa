// The tokenizer and parser of the expression language; see ExprParser.h.
//
// Grammar, lowest precedence first ("{ }" repeats, "[ ]" is optional):
//   1  level2 { OR level2 }
//   2  level3 { AND level3 }
//   3  NOT level4 | level4
//   4  level5 [ comparison level5 | [NOT] LIKE level5 [ESCAPE level8]
//              | [NOT] BETWEEN level5 AND level5 | [NOT] IN ( level5 {, level5} )
//              | IS [NOT] NULL ]
//   5  level6 { (+ | - | "||") level6 }
//   6  level7 { (* | / | MOD) level7 }
//   7  + level8 | - level8 | level8
//   8  primary: constant, column, function call, ( level1 )
#include "tablestore/expr/ExprParser.h"

#include <charconv>
#include <limits>

#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/base/LocaleStrings.h"
#include "tablestore/base/TextMatching.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/EngineManagerBase.h"
#include "tablestore/expr/ExprTree.h"

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
// Compares with the ASCII digits directly, so the result does not change with the C locale as
// isdigit may.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Keywords of functions with their operator and preset result type.
enum TFunctionForm : std::uint8_t {
  ffOneArgument,   // ( e5 )
  ffTwoArguments,  // ( e5 WORD-or-, e5 )
  ffTwoCommaArgs,  // ( e5 , e5 )
  // Takes ( e5 FROM-or-, e5 ) with a third e5 if FOR or a comma follows.
  ffSubstring,
  // Takes ( e5 WITH-or-, e5 IN-or-, e5 ), where the argument after IN is the third one.
  ffReplace,
  // Takes ( level1 AS-or-, type ); the type words are read by ParseDataTypeExpression.
  ffCast,
  // Takes ( LEADING, TRAILING or BOTH, then e8 FROM-or-, e5 ); the mode word is required.
  ffTrim,
  ffTrimShort,  // ALLTRIM, LTRIM, RTRIM
  // Takes ( part FROM-or-, e5 ), where the part word picks the operator and is not stored as an
  // argument.
  ffExtract,
  ffRound,           // ( e5 [ TO-or-, e8 ] )
  ffOptionalParens,  // PI and the CURRENT_ forms
  // Accepts RAND, RAND(), RAND( e5 ) and RAND( RANGE e5 ).
  ffRand,
  // Takes ( level1 THEN-or-, level1 ELSE-or-, level1 ); IF and IFNULL share it and differ in the
  // options given to their arguments.
  ffIf,
  ffNullIf,
  // Has no parentheses; the form runs to the word END and is read by ParseCase.
  ffCase,
  ffCoalesce,
  ffTextSearch,  // ( e5 IN-or-, e8 )
  ffTableName    // ( e8 )
};

// One row ties a keyword to the operator, type and size its node starts with, and to the form that
// tells ParseFunction how to read the arguments. Operator is a starting value: TRIM and EXTRACT
// replace it once their mode or part word is read.
struct TFunctionKeyword {
  const char* Keyword;
  TVersoExprOperator Operator;
  std::uint8_t DataType;
  std::int32_t DataSize;
  TFunctionForm Form;
  const char* Word;  // the word that may stand for the comma
};

// ParseSymbol tests a word against this table before it looks for custom functions or columns, so
// a new row takes that word away from unquoted column names. A row with vdtNone presets no result
// type; CAST, for one, gets its type from the type word. A ffTwoArguments row must have a Word,
// because ParseFunction builds a std::string from it.
constexpr TFunctionKeyword FunctionKeywords[] = {
    {"LOWER", eoLOWER, vdtString, 0, ffOneArgument, nullptr},
    {"LCASE", eoLOWER, vdtString, 0, ffOneArgument, nullptr},
    {"UPPER", eoUPPER, vdtString, 0, ffOneArgument, nullptr},
    {"UCASE", eoUPPER, vdtString, 0, ffOneArgument, nullptr},
    {"LEFT", eoLEFT, vdtString, 0, ffTwoArguments, "FOR"},
    {"RIGHT", eoRIGHT, vdtString, 0, ffTwoArguments, "FOR"},
    {"REPEAT", eoREPEAT, vdtString, 0, ffTwoArguments, "FOR"},
    {"CONCAT", eoCONCAT, vdtString, 0, ffTwoArguments, "WITH"},
    {"LENGTH", eoLENGTH, vdtInteger, 4, ffOneArgument, nullptr},
    {"SUBSTRING", eoSUBSTRING, vdtString, 0, ffSubstring, nullptr},
    {"REPLACE", eoREPLACE, vdtString, 0, ffReplace, nullptr},
    {"POS", eoPOS, vdtInteger, 4, ffTwoArguments, "IN"},
    {"POSITION", eoPOS, vdtInteger, 4, ffTwoArguments, "IN"},
    {"OCCURS", eoOCCURS, vdtInteger, 4, ffTwoArguments, "IN"},
    {"CAST", eoCAST, vdtNone, 0, ffCast, nullptr},
    {"TRIM", eoTRIMBOTH, vdtString, 0, ffTrim, nullptr},
    {"ALLTRIM", eoTRIMBOTH, vdtString, 0, ffTrimShort, nullptr},
    {"LTRIM", eoTRIMLEADING, vdtString, 0, ffTrimShort, nullptr},
    {"RTRIM", eoTRIMTRAILING, vdtString, 0, ffTrimShort, nullptr},
    {"EXTRACT", eoEXTRACTYEAR, vdtInteger, 4, ffExtract, nullptr},
    {"YEARSFROMMSECS", eoMSECSYEARS, vdtInteger, 4, ffOneArgument, nullptr},
    {"DAYSFROMMSECS", eoMSECSDAYS, vdtInteger, 4, ffOneArgument, nullptr},
    {"HOURSFROMMSECS", eoMSECSHOURS, vdtInteger, 4, ffOneArgument, nullptr},
    {"MINSFROMMSECS", eoMSECSMINS, vdtInteger, 4, ffOneArgument, nullptr},
    {"SECSFROMMSECS", eoMSECSSECS, vdtInteger, 4, ffOneArgument, nullptr},
    {"MSECSFROMMSECS", eoMSECSMSECS, vdtInteger, 4, ffOneArgument, nullptr},
    {"ABS", eoABS, vdtNone, 0, ffOneArgument, nullptr},
    {"ROUND", eoROUND, vdtNone, 0, ffRound, nullptr},
    {"MOD", eoMOD, vdtNone, 0, ffTwoCommaArgs, nullptr},
    {"ACOS", eoACOS, vdtFloat, 8, ffOneArgument, nullptr},
    {"ASIN", eoASIN, vdtFloat, 8, ffOneArgument, nullptr},
    {"ATAN", eoATAN, vdtFloat, 8, ffOneArgument, nullptr},
    {"ATAN2", eoATAN2, vdtFloat, 8, ffTwoCommaArgs, nullptr},
    {"CEILING", eoCEILING, vdtLargeInt, 8, ffOneArgument, nullptr},
    {"CEIL", eoCEILING, vdtLargeInt, 8, ffOneArgument, nullptr},
    {"COS", eoCOS, vdtFloat, 8, ffOneArgument, nullptr},
    {"COT", eoCOT, vdtFloat, 8, ffOneArgument, nullptr},
    {"DEGREES", eoDEGREES, vdtFloat, 8, ffOneArgument, nullptr},
    {"EXP", eoEXP, vdtFloat, 8, ffOneArgument, nullptr},
    {"FLOOR", eoFLOOR, vdtLargeInt, 8, ffOneArgument, nullptr},
    {"LOG", eoLOG, vdtFloat, 8, ffOneArgument, nullptr},
    {"LOG10", eoLOG10, vdtFloat, 8, ffOneArgument, nullptr},
    {"PI", eoPI, vdtFloat, 8, ffOptionalParens, nullptr},
    {"POWER", eoPOWER, vdtFloat, 8, ffTwoArguments, "TO"},
    {"RADIANS", eoRADIANS, vdtFloat, 8, ffOneArgument, nullptr},
    {"RAND", eoRAND, vdtFloat, 8, ffRand, nullptr},
    {"SIGN", eoSIGN, vdtInteger, 4, ffOneArgument, nullptr},
    {"SIN", eoSIN, vdtFloat, 8, ffOneArgument, nullptr},
    {"SQRT", eoSQRT, vdtFloat, 8, ffOneArgument, nullptr},
    {"TAN", eoTAN, vdtFloat, 8, ffOneArgument, nullptr},
    {"TRUNCATE", eoTRUNCATE, vdtNone, 0, ffRound, nullptr},
    {"TRUNC", eoTRUNCATE, vdtNone, 0, ffRound, nullptr},
    {"IF", eoIF, vdtNone, 0, ffIf, nullptr},
    {"IFNULL", eoIFNULL, vdtNone, 0, ffIf, nullptr},
    {"NULLIF", eoNULLIF, vdtNone, 0, ffNullIf, nullptr},
    {"CASE", eoCASE, vdtNone, 0, ffCase, nullptr},
    {"COALESCE", eoCOALESCE, vdtNone, 0, ffCoalesce, nullptr},
    {"TEXTSEARCH", eoTEXTSEARCH, vdtBoolean, 2, ffTextSearch, nullptr},
    {"TEXTOCCURS", eoTEXTOCCURS, vdtWord, 2, ffTextSearch, nullptr},
    {"LASTAUTOINC", eoLASTAUTOINC, vdtInteger, 4, ffTableName, nullptr},
    {"IDENT_CURRENT", eoIDENTCURRENT, vdtInteger, 4, ffTableName, nullptr},
    {"CURRENT_DATE", eoCURDATE, vdtDate, 4, ffOptionalParens, nullptr},
    {"CURRENT_TIME", eoCURTIME, vdtTime, 4, ffOptionalParens, nullptr},
    {"CURRENT_TIMESTAMP", eoCURTIMESTAMP, vdtTimestamp, 8, ffOptionalParens, nullptr},
    {"CURRENT_GUID", eoCURGUID, vdtString, GuidValueSize, ffOptionalParens, nullptr},
};

struct TNamedOperator {
  const char* Name;
  TVersoExprOperator Operator;
};

// The part words of EXTRACT. When a word is added here, the list in the error text of
// ParseFunction has to be extended too.
constexpr TNamedOperator ExtractParts[] = {
    {"YEAR", eoEXTRACTYEAR},           {"MONTH", eoEXTRACTMONTH},
    {"WEEK", eoEXTRACTWEEK},           {"DAY", eoEXTRACTDAY},
    {"DAYOFWEEK", eoEXTRACTDAYOFWEEK}, {"DAYOFYEAR", eoEXTRACTDAYOFYEAR},
    {"HOUR", eoEXTRACTHOUR},           {"MINUTE", eoEXTRACTMINUTE},
    {"SECOND", eoEXTRACTSECOND},       {"MSECOND", eoEXTRACTMSECOND}};

constexpr TNamedOperator TrimModes[] = {
    {"LEADING", eoTRIMLEADING}, {"TRAILING", eoTRIMTRAILING}, {"BOTH", eoTRIMBOTH}};

// CAST type words.
enum TSizeArguments : std::uint8_t { saNone, saOptionalPair, saRequiredLength };

struct TTypeWord {
  const char* Word;
  std::uint8_t DataType;
  std::uint8_t SubType;
  TSizeArguments Arguments;
};

// Several words share one DataType and are told apart by SubType: INTEGER and AUTOINC are both
// vdtInteger, MONEY is a vdtFloat with vstMoney, and MEMO is a vdtBlob with vstMemo.
constexpr TTypeWord TypeWords[] = {
    {"SMALLINT", vdtSmallInt, vstNone, saNone},
    {"WORD", vdtWord, vstNone, saNone},
    {"INTEGER", vdtInteger, vstNone, saNone},
    {"INT", vdtInteger, vstNone, saNone},
    {"LARGEINT", vdtLargeInt, vstNone, saNone},
    {"AUTOINC", vdtInteger, vstAutoInc, saNone},
    {"DECIMAL", vdtBcd, vstNone, saOptionalPair},
    {"NUMERIC", vdtBcd, vstNone, saOptionalPair},
    {"FLOAT", vdtFloat, vstNone, saOptionalPair},
    {"MONEY", vdtFloat, vstMoney, saNone},
    {"CHARACTER", vdtString, vstFixedChar, saRequiredLength},
    {"CHAR", vdtString, vstFixedChar, saRequiredLength},
    {"VARCHAR", vdtString, vstNone, saRequiredLength},
    {"WIDECHAR", vdtString, vstWideChar, saRequiredLength},
    {"GUID", vdtString, vstGUID, saNone},
    {"BYTES", vdtBytes, vstNone, saRequiredLength},
    {"BINARY", vdtBytes, vstNone, saRequiredLength},
    {"VARBYTES", vdtVarBytes, vstNone, saRequiredLength},
    {"VARBINARY", vdtVarBytes, vstNone, saRequiredLength},
    {"DATE", vdtDate, vstNone, saNone},
    {"TIME", vdtTime, vstNone, saNone},
    {"TIMESTAMP", vdtTimestamp, vstNone, saNone},
    {"BOOLEAN", vdtBoolean, vstNone, saNone},
    {"BOOL", vdtBoolean, vstNone, saNone},
    {"BIT", vdtBoolean, vstNone, saNone},
    {"BLOB", vdtBlob, vstNone, saNone},
    {"LONGVARBINARY", vdtBlob, vstNone, saNone},
    {"LONGVARCHAR", vdtBlob, vstMemo, saNone},
    {"MEMO", vdtBlob, vstMemo, saNone},
    {"GRAPHIC", vdtBlob, vstGraphic, saNone},
};

const char* const AggregateNames[] = {"SUM", "RUNSUM", "AVG",   "STDDEV",
                                      "MIN", "MAX",    "COUNT", "LIST"};

// Clears the one flag that lets "*" stand as an operand and keeps the rest. The levels pass the
// result to their right operands and to nested expressions, so a star can survive only as the
// leftmost operand, where RejectAllFieldsStar catches it if an operator follows.
constexpr TVersoParseOptions WithoutAllFields(TVersoParseOptions options) {
  return static_cast<TVersoParseOptions>(options & ~pmAllowAllFields);
}

// Matches both a bare star and a qualified one such as t.*, since both are stored as a field node
// with the name "*".
bool IsAllFieldsStar(const TVersoExprToken* token) {
  return token && token->TokenType() == etFIELD && token->FieldName() == "*";
}

}  // namespace

// Counts the nesting of primaries, so that deeply nested text raises the
// filter error instead of exhausting the stack.
class TVersoExprParser::TNestingGuard {
public:
  // If the constructor raises, the destructor does not run and FNesting stays one too high. That
  // does no harm, because the error also drops the tree and ParseTree starts the next one with
  // FNesting at 0.
  explicit TNestingGuard(TVersoExprParser& Parser) : FParser(Parser) {
    if (++FParser.FNesting > MaxExprNesting)
      FParser.RaiseNestingError(FParser.FCurLine, FParser.CurColumn());
  }
  ~TNestingGuard() { --FParser.FNesting; }
  // A copy would count down a second time for one count up, so copying is ruled out.
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

private:
  TVersoExprParser& FParser;
};

// Until these fields are changed, syntax errors are raised as VERSO_INVALIDFILTER.
TVersoExprParser::TVersoExprParser(TVersoBaseObject* AOwner)
    : TVersoBaseObject(AOwner), FErrorCode(VERSO_INVALIDFILTER), FErrorContext("filter expression") {}

TVersoExprParser::~TVersoExprParser() = default;

// --- Scanner -------------------------------------------------------------------

char TVersoExprParser::At(std::size_t Position) const {
  // Reading past the end gives '\0' instead of failing. The scanner relies on this: looking ahead
  // to FPtr + 1 needs no bounds check, and its loops end at the zero.
  return Position < FExpression.size() ? FExpression[Position] : '\0';
}

// Loads a text and resets the scanner, but reads no token: the current one is tkEnd until
// NextToken is called. LineOffset and ColumnOffset are the line and column of the first character,
// so that errors in a text cut out of a larger one can show positions in the larger one.
void TVersoExprParser::SetExpression(const std::string& ExpressionBuffer, std::int32_t LineOffset,
                                     std::int32_t ColumnOffset) {
  // The text ends at its first zero byte. Without one, find returns npos and substr takes
  // everything. Since '\0' also marks the end for the scanner, no zero may remain inside.
  FExpression = ExpressionBuffer.substr(0, ExpressionBuffer.find('\0'));
  // One more than the text length, to count the closing zero that At reports.
  FSize = static_cast<std::int32_t>(FExpression.size() + 1);
  FPtr = FTokenPtr = FSaveTokenPtr = FStringPtr = FLastPtr = 0;
  FLinePtr = FSaveLinePtr = 0;
  FCurLine = FCurSaveTokenLine = LineOffset;
  FColumnOffset = FSaveColumnOffset = ColumnOffset;
  FToken = tkEnd;
}

// From the second line on, columns count from 1, whatever offset the first line had.
void TVersoExprParser::NewLine(std::size_t LineStart) {
  ++FCurLine;
  FLinePtr = LineStart;
  FColumnOffset = 1;
}

// A CR, an LF, or a CR followed by an LF: one line end.
bool TVersoExprParser::ConsumeLineEnd(std::size_t& Position) {
  char c = At(Position);
  if (c == '\r') {
    ++Position;
    // Taking the LF together with its CR keeps a CR LF pair from counting as two lines.
    if (At(Position) == '\n') ++Position;
  } else if (c == '\n') {
    ++Position;
  } else {
    return false;
  }
  NewLine(Position);
  return true;
}

// Skips the zero-to-space range of control characters and blanks, but sends line ends through
// ConsumeLineEnd so that FCurLine and FLinePtr stay right.
void TVersoExprParser::SkipBlanks() {
  for (;;) {
    char c = At(FPtr);
    // The zero is tested first, because it lies below 32 and would otherwise be skipped without
    // end. The cast matters where char is signed: there a byte above 127 is negative and would
    // pass for a blank.
    if (c == '\0' || static_cast<unsigned char>(c) > 32) return;
    if (!ConsumeLineEnd(FPtr)) ++FPtr;
  }
}

void TVersoExprParser::SkipComments() {
  for (;;) {
    SkipBlanks();
    if (At(FPtr) == '-' && At(FPtr + 1) == '-') {
      // The line end itself is left to SkipBlanks.
      while (At(FPtr) != '\0' && !IsLineEnd(At(FPtr))) ++FPtr;
    } else if (At(FPtr) == '/' && At(FPtr + 1) == '*') {
      FPtr += 2;
      for (;;) {
        if (At(FPtr) == '\0') {
          // Moving the token start to the end of the text makes ExpectedTokenError see '\0' there
          // and report "Missing /" instead of quoting the token before the comment.
          FTokenPtr = FPtr;
          ExpectedTokenError('/');
        }
        if (At(FPtr) == '*' && At(FPtr + 1) == '/') {
          FPtr += 2;
          break;
        }
        // Line ends inside a block comment have to be counted as well, or the positions after it
        // would be too low.
        if (!ConsumeLineEnd(FPtr)) ++FPtr;
      }
    } else {
      return;
    }
  }
}

// Reads the next token into FToken, with its text between FTokenPtr and FPtr. A character that
// starts no longer token becomes a token whose kind is its own character code, which is why the
// parser can write CheckToken('+'). At the end of the text it returns tkEnd however often it is
// called.
std::uint8_t TVersoExprParser::NextToken() {
  // Keeps the end of the previous token, before blanks and comments are skipped. ParseComparison
  // needs it to cut the text of a lone "<" or ">".
  FLastPtr = FPtr;
  SkipComments();
  FTokenPtr = FPtr;
  char c = At(FPtr);
  if (IsIdentStartChar(c)) {
    while (IsIdentChar(At(FPtr)) || IsExtraIdentChar(At(FPtr))) ++FPtr;
    FToken = tkSymbol;
  } else if (c == '#') {
    ++FPtr;
    while (IsDigit(At(FPtr))) ++FPtr;
    FToken = tkCharCode;
  } else if (c == '\'') {
    ScanQuoted('\'', tkString);
  } else if (c == '"') {
    ScanQuoted('"', tkQuotedName);
  } else if (c == '[') {
    // Unlike a quoted name, a bracketed one has no way to write its closing character.
    ScanBracketName();
  } else if (IsDigit(c) || (c == '.' && IsDigit(At(FPtr + 1)))) {
    ScanNumber();
  } else if (c == '\0') {
    FToken = tkEnd;
  } else {
    ++FPtr;
    FToken = static_cast<std::uint8_t>(c);
  }
  return FToken;
}

// Finds the closing quote. Two quotes in a row stand for one and do not end the token: in 'it''s'
// the scan steps over the pair and stops at the last quote. The token text keeps its quotes and
// the pairs; TokenAsString removes them. A token may not run over a line end.
void TVersoExprParser::ScanQuoted(char Quote, std::uint8_t Kind) {
  FToken = Kind;
  std::size_t p = FPtr + 1;
  for (;;) {
    char c = At(p);
    if (c == '\0' || IsLineEnd(c)) {
      // The message shows the text up to the character before the end.
      FPtr = p - 1 > FTokenPtr ? p - 1 : FTokenPtr;
      ExpectedTokenError(Quote);
    }
    if (c == Quote) {
      if (At(p + 1) == Quote) {
        p += 2;
        continue;
      }
      FPtr = FStringPtr = p + 1;
      return;
    }
    ++p;
  }
}

// Takes everything up to the first "]". As with quoted text, a line end or the end of the text
// before it is an error.
void TVersoExprParser::ScanBracketName() {
  FToken = tkBracketName;
  std::size_t p = FPtr + 1;
  for (;;) {
    char c = At(p);
    if (c == '\0' || IsLineEnd(c)) {
      FPtr = p - 1 > FTokenPtr ? p - 1 : FTokenPtr;
      ExpectedTokenError(']');
    }
    if (c == ']') {
      FPtr = FStringPtr = p + 1;
      return;
    }
    ++p;
  }
}

// Finds where a number ends and whether it is tkInteger or tkFloat, without checking that it is
// well formed. In "1.2.3" the whole text becomes one tkFloat, which ParseNumber then refuses
// because the conversion stops at the second point.
void TVersoExprParser::ScanNumber() {
  // A sign belongs to the number only right after an E: "1E+5" is one token, while "1.5+2" ends
  // before the plus and leaves an addition.
  auto isExponentSign = [this](std::size_t p) {
    char c = At(p);
    char before = At(p - 1);
    return (c == '+' || c == '-') && (before == 'E' || before == 'e');
  };
  if (At(FPtr) == '.') {
    // A fraction without integral digits: a second "." ends it.
    ++FPtr;
    while (IsDigit(At(FPtr)) || At(FPtr) == 'E' || At(FPtr) == 'e' || isExponentSign(FPtr)) ++FPtr;
    FToken = tkFloat;
    return;
  }
  while (IsDigit(At(FPtr))) ++FPtr;
  FToken = tkInteger;
  char c = At(FPtr);
  if (c != '.' && c != 'E' && c != 'e') return;
  while (IsDigit(At(FPtr)) || At(FPtr) == '.' || At(FPtr) == 'E' || At(FPtr) == 'e' ||
         isExponentSign(FPtr))
    ++FPtr;
  FToken = tkFloat;
}

// The current token exactly as written, quotes included.
std::string TVersoExprParser::TokenLiteralString() const {
  return FExpression.substr(FTokenPtr, FPtr > FTokenPtr ? FPtr - FTokenPtr : 0);
}

// The text from the marked token to the end of the current one, with whatever blanks lie between.
// It is what lets a node or a message show several tokens, such as t.id.
std::string TVersoExprParser::SaveTokenLiteralString() const {
  return FExpression.substr(FSaveTokenPtr, FPtr > FSaveTokenPtr ? FPtr - FSaveTokenPtr : 0);
}

std::string TVersoExprParser::TokenAsString() const {
  std::string literal = TokenLiteralString();
  switch (FToken) {
    case tkString: {
      std::string text;
      // Drops the outer quotes; a literal too short to have both gives an empty text.
      std::string inner = literal.size() >= 2 ? literal.substr(1, literal.size() - 2) : "";
      for (std::size_t i = 0; i < inner.size(); ++i) {
        text += inner[i];
        // After copying a quote, skips its twin, so 'it''s' gives it's.
        if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
      }
      return text;
    }
    case tkBracketName:
    case tkQuotedName:
      return RemoveDoubledQuotes(
          ' ', literal.size() >= 2 ? literal.substr(1, literal.size() - 2) : std::string());
    default:
      return RemoveDoubledQuotes(' ', literal);
  }
}

// True for the three kinds that can serve as a name. Quoted and bracketed names count here but not
// in CheckTokenSymbol, so [OR] can name a column and is never taken for the operator.
bool TVersoExprParser::TokenIsSymbol() const {
  return FToken == tkSymbol || FToken == tkBracketName || FToken == tkQuotedName;
}

bool TVersoExprParser::CheckTokenSymbol(const char* Value) const {
  return FToken == tkSymbol && SameText(TokenLiteralString(), Value);
}

void TVersoExprParser::ErrorIfNotToken(std::uint8_t Value) {
  if (FToken != Value) ExpectedTokenError(static_cast<char>(Value));
}

void TVersoExprParser::ErrorIfNotSymbol(const char* Value) {
  if (!CheckTokenSymbol(Value)) ExpectedExpressionError(Value);
}

// Moves on only if the token is the expected one. Optional parts and comma lists are built on this
// result.
bool TVersoExprParser::SkipToken(std::uint8_t Value) {
  if (FToken != Value) return false;
  NextToken();
  return true;
}

void TVersoExprParser::ErrorIfNotSkipToken(std::uint8_t Value) {
  ErrorIfNotToken(Value);
  NextToken();
}

// Remembers where a construct begins. The line, line start and column offset are saved with the
// pointer because the scanner may move to another line before the node is made or an error is
// raised. There is one mark only, and parsing an operand overwrites it, so nodes are made before
// their right operands are parsed.
void TVersoExprParser::MarkSaveToken() {
  FSaveTokenPtr = FTokenPtr;
  FCurSaveTokenLine = FCurLine;
  FSaveLinePtr = FLinePtr;
  FSaveColumnOffset = FColumnOffset;
}

// With a column offset of 5 and a token 3 characters into the first line, this gives 3 - 0 + 5 =
// 8. After a line end the offset is 1, so the first character of a line is column 1.
std::int32_t TVersoExprParser::CurColumn() const {
  return static_cast<std::int32_t>(FTokenPtr - FLinePtr) + FColumnOffset;
}

std::int32_t TVersoExprParser::CurSaveTokenColumn() const {
  return static_cast<std::int32_t>(FSaveTokenPtr - FSaveLinePtr) + FSaveColumnOffset;
}

// --- Errors --------------------------------------------------------------------

void TVersoExprParser::RaiseError(const std::string& Message, std::int32_t Line,
                                  std::int32_t Column) {
  // The callers count on this not returning: ExpectedTokenError would go on to a second message,
  // the quote scanners would loop at the end of the text, and Level8 would end without a value.
  GetEngineManager().RaiseError(FErrorCode, {}, {}, FErrorDBName, FErrorTableName, {}, {}, Message,
                                {}, {}, Line, Column);
}

void TVersoExprParser::RaiseNestingError(std::int32_t Line, std::int32_t Column) {
  RaiseError(NestingErrorMessage + Suffix(), Line, Column);
}

// Reports at the start of the current token. If the text or line ends there, nothing can be
// quoted, so the message says "Missing" instead of "Expected ... but instead found".
void TVersoExprParser::ExpectedTokenError(char Character) {
  char c = At(FTokenPtr);
  std::string expected(1, Character);
  if (c == '\0' || IsLineEnd(c))
    RaiseError("Missing " + expected + Suffix(), FCurLine, CurColumn());
  RaiseError("Expected " + expected + " but instead found " + TokenLiteralString() + Suffix(),
             FCurLine, CurColumn());
}

// Saved selects the marked token for the position and the quoted text. The choice of "Missing"
// still depends on the current token, since that is where the text ran out.
void TVersoExprParser::ExpectedExpressionError(const std::string& ExpectedExpression, bool Saved) {
  std::int32_t line = Saved ? FCurSaveTokenLine : FCurLine;
  std::int32_t column = Saved ? CurSaveTokenColumn() : CurColumn();
  if (At(FTokenPtr) == '\0') RaiseError("Missing " + ExpectedExpression + Suffix(), line, column);
  std::string found = Saved ? SaveTokenLiteralString() : TokenLiteralString();
  RaiseError("Expected " + ExpectedExpression + " but instead found " + found + Suffix(), line,
             column);
}

void TVersoExprParser::InvalidExpressionError(bool Saved) {
  std::int32_t line = Saved ? FCurSaveTokenLine : FCurLine;
  std::int32_t column = Saved ? CurSaveTokenColumn() : CurColumn();
  std::string found = Saved ? SaveTokenLiteralString() : TokenLiteralString();
  RaiseError("Invalid expression " + found + " found " + Suffix(), line, column);
}

// Called once an operator has been seen after the left operand. By then the scanner is past the
// star, so the text and position come from the node and not from the current token.
void TVersoExprParser::RejectAllFieldsStar(const TVersoExprToken* Left) {
  if (IsAllFieldsStar(Left))
    RaiseError("Invalid expression " + Left->TokenLiteral() + " found " + Suffix(), Left->Line(),
               Left->Column());
}

// --- Nodes ---------------------------------------------------------------------

TVersoExprToken* TVersoExprParser::NewNodeUpTo(std::size_t EndPtr) {
  TVersoExprToken* node = FTree ? FTree->NewToken() : TVersoExprToken::Create();
  std::size_t length = EndPtr > FSaveTokenPtr ? EndPtr - FSaveTokenPtr : 0;
  node->SetTokenLiteral(FExpression.substr(FSaveTokenPtr, length));
  node->SetLine(FCurSaveTokenLine);
  node->SetColumn(CurSaveTokenColumn());
  node->SetSourceObject(FObjectContext);
  return node;
}

TVersoExprToken* TVersoExprParser::NewNode() { return NewNodeUpTo(FPtr); }

TVersoExprToken* TVersoExprParser::GetNewExpToken() { return NewNode(); }

// A node for the current token, which becomes the marked one.
TVersoExprToken* TVersoExprParser::NewOperatorNode(TVersoExprTokenType Type,
                                                   TVersoExprOperator Op) {
  MarkSaveToken();
  TVersoExprToken* node = NewNode();
  node->SetTokenType(Type);
  node->SetTokenOperator(Op);
  return node;
}

// The literal is given separately because the text at the mark may not be what the node should
// show: a CASE without ELSE gets "NULL" while the mark is on END. No data type is set; ParseString
// adds one.
TVersoExprToken* TVersoExprParser::NewNullConstant(const std::string& Literal) {
  TVersoExprToken* node = NewNode();
  node->SetTokenLiteral(Literal);
  node->SetTokenType(etCONST);
  node->SetIsNull(true);
  return node;
}

TVersoExprToken* TVersoExprParser::NewStringConstant(const std::string& Literal,
                                                     const std::string& Text) {
  TVersoExprToken* node = NewNode();
  node->SetTokenLiteral(Literal);
  node->SetTokenType(etCONST);
  node->SetDataType(vdtString);
  // The size counts a closing zero byte: the text "abc" gets size 4, three characters and the
  // zero.
  node->SetDataSize(static_cast<std::int32_t>(Text.size()) + 1);
  std::copy(Text.begin(), Text.end(), node->Value());
  node->Value()[Text.size()] = 0;
  return node;
}

// Returns the node so that the level loops can use it as their next left operand. That makes the
// operators group from the left: a - b - c becomes (a - b) - c.
TVersoExprToken* TVersoExprParser::Binary(TVersoExprToken* Node, TVersoExprToken* Left,
                                          TVersoExprToken* Right) {
  Node->SetLeftExpToken(Left);
  Node->SetRightExpToken(Right);
  return Node;
}

void TVersoExprParser::SkipWordOrComma(const char* Word, const char* Expected) {
  if (CheckTokenSymbol(Word) || CheckToken(',')) {
    NextToken();
    return;
  }
  ExpectedExpressionError(Expected);
}

// --- Levels --------------------------------------------------------------------

// Called from outside, a level builds a tree of its own; any error frees
// everything built so far. Called from inside, it adds to the current tree.
template <class F>
TVersoExprToken* TVersoExprParser::ParseTree(F&& Parse) {
  // FTree being set means a level is already at work, so the nodes join its tree and the outermost
  // call does the depth check and the hand-over.
  if (FTree) return Parse();
  FTree = std::make_unique<TVersoExprTree>();
  FNesting = 0;
  const TScopeFail dropTree([this] { FTree.reset(); }, "TVersoExprParser::ParseTree");
  TVersoExprToken* root = Parse();
  const TVersoExprToken* deepest = nullptr;
  // TNestingGuard counts nested primaries, but a long chain such as a + a + a nests none and still
  // makes the tree one step deeper with each operator. The finished tree is therefore measured
  // too. The deepest node is read only when the limit is exceeded, to show where.
  if (ExpressionDepth(root, MaxExprDepth, &deepest) > MaxExprDepth)
    RaiseNestingError(deepest->Line(), deepest->Column());
  // The root has to be set before the release, because it is the caller's only way to the tree.
  // Releasing also leaves FTree null, so the next outside call starts a new tree.
  FTree->SetRoot(root);
  FTree.release();  // the tree now belongs to the caller, through its root
  return root;
}

// The ParseExpression methods begin with the current token, so NextToken must have been called
// after SetExpression. They stop at the first token that does not fit and leave it current: for "a
// b" the result is a, and it is up to the caller to see that b remains.
TVersoExprToken* TVersoExprParser::ParseExpression1(TVersoParseOptions ParseOptions) {
  return ParseTree([&] { return Level1(ParseOptions); });
}
TVersoExprToken* TVersoExprParser::ParseExpression2(TVersoParseOptions ParseOptions) {
  return ParseTree([&] { return Level2(ParseOptions); });
}
TVersoExprToken* TVersoExprParser::ParseExpression3(TVersoParseOptions ParseOptions) {
  return ParseTree([&] { return Level3(ParseOptions); });
}
TVersoExprToken* TVersoExprParser::ParseExpression4(TVersoParseOptions ParseOptions) {
  return ParseTree([&] { return Level4(ParseOptions); });
}
TVersoExprToken* TVersoExprParser::ParseExpression5(TVersoParseOptions ParseOptions) {
  return ParseTree([&] { return Level5(ParseOptions); });
}
TVersoExprToken* TVersoExprParser::ParseExpression6(TVersoParseOptions ParseOptions) {
  return ParseTree([&] { return Level6(ParseOptions); });
}
TVersoExprToken* TVersoExprParser::ParseExpression7(TVersoParseOptions ParseOptions) {
  return ParseTree([&] { return Level7(ParseOptions); });
}
TVersoExprToken* TVersoExprParser::ParseExpression8(TVersoParseOptions ParseOptions) {
  return ParseTree([&] { return Level8(ParseOptions); });
}

// The left operand keeps the option for "*", because a star on its own is a complete expression at
// this level; it is refused as soon as an OR follows it. Level2, Level5 and Level6 work the same
// way.
TVersoExprToken* TVersoExprParser::Level1(TVersoParseOptions Options) {
  TVersoExprToken* left = Level2(Options);
  while (CheckTokenSymbol("OR")) {
    RejectAllFieldsStar(left);
    TVersoExprToken* node = NewOperatorNode(etBINARY, eoOR);
    node->SetDataType(vdtBoolean);
    node->SetDataSize(2);
    NextToken();
    left = Binary(node, left, Level2(WithoutAllFields(Options)));
  }
  return left;
}

TVersoExprToken* TVersoExprParser::Level2(TVersoParseOptions Options) {
  TVersoExprToken* left = Level3(Options);
  while (CheckTokenSymbol("AND")) {
    RejectAllFieldsStar(left);
    TVersoExprToken* node = NewOperatorNode(etBINARY, eoAND);
    node->SetDataType(vdtBoolean);
    node->SetDataSize(2);
    NextToken();
    left = Binary(node, left, Level3(WithoutAllFields(Options)));
  }
  return left;
}

TVersoExprToken* TVersoExprParser::Level3(TVersoParseOptions Options) {
  if (!CheckTokenSymbol("NOT")) return Level4(Options);
  TVersoExprToken* node = NewOperatorNode(etUNARY, eoNOT);
  node->SetDataType(vdtBoolean);
  node->SetDataSize(2);
  NextToken();
  // The operand is a whole level 4 expression, so NOT a = b negates the comparison and not a.
  node->SetLeftExpToken(Level4(WithoutAllFields(Options)));
  return node;
}

TVersoExprToken* TVersoExprParser::Level4(TVersoParseOptions Options) {
  TVersoExprToken* left = Level5(Options);
  // This is a test and not a loop, so comparisons do not chain: after a = b a second "=" stays
  // unread for the caller.
  if (CheckToken('=') || CheckToken('<') || CheckToken('>')) return ParseComparison(left, Options);
  if (CheckTokenSymbol("NOT") || CheckTokenSymbol("LIKE") || CheckTokenSymbol("BETWEEN") ||
      CheckTokenSymbol("IN") || CheckTokenSymbol("IS")) {
    // These predicates are allowed only where the caller asks for them. A NOT here follows an
    // operand, as in a NOT IN (1); a leading NOT was already taken by Level3.
    if (!(Options & pmAllowExtPredicates)) InvalidExpressionError();
    RejectAllFieldsStar(left);
    if (CheckTokenSymbol("IS")) return ParseIsNull(left);
    return ParsePredicate(left, Options);
  }
  return left;
}

// Builds the node before parsing the right operand, since that would overwrite the mark. "<>" and
// "><" both give eoNE, "<=" gives eoLE and ">=" gives eoGE.
TVersoExprToken* TVersoExprParser::ParseComparison(TVersoExprToken* Left,
                                                   TVersoParseOptions Options) {
  RejectAllFieldsStar(Left);
  MarkSaveToken();
  char first = static_cast<char>(FToken);
  TVersoExprOperator op = eoEQ;
  TVersoExprToken* node = nullptr;
  if (first == '=') {
    node = NewNode();
    NextToken();
  } else {
    // Two-character operators are two tokens: "< =" is "<=".
    NextToken();
    char opposite = first == '<' ? '>' : '<';
    if (CheckToken(static_cast<std::uint8_t>(opposite)) || CheckToken('=')) {
      op = CheckToken('=') ? (first == '<' ? eoLE : eoGE) : eoNE;
      node = NewNode();
      NextToken();
    } else {
      // A lone < or >: the current token already belongs to the operand.
      op = first == '<' ? eoLT : eoGT;
      // In "a < b" the current token is already b, and a node up to FPtr would take "< b" as its
      // text. FLastPtr is the end of "<", so the text is just that.
      node = NewNodeUpTo(FLastPtr);
    }
  }
  node->SetTokenType(etBINARY);
  node->SetTokenOperator(op);
  node->SetDataType(vdtBoolean);
  node->SetDataSize(2);
  return Binary(node, Left, Level5(WithoutAllFields(Options)));
}

// Turns IS NULL into an eoEQ node, and IS NOT NULL into an eoNE node, with a NULL constant on the
// right. Its text, IS NULL or IS NOT NULL, sets it apart from a written "=".
TVersoExprToken* TVersoExprParser::ParseIsNull(TVersoExprToken* Left) {
  MarkSaveToken();
  NextToken();
  TVersoExprOperator op = eoEQ;
  if (CheckTokenSymbol("NOT")) {
    NextToken();
    if (!CheckTokenSymbol("NULL")) ExpectedExpressionError("NULL");
    op = eoNE;
  } else if (!CheckTokenSymbol("NULL")) {
    ExpectedExpressionError("NULL or NOT");
  }
  TVersoExprToken* node = NewNode();
  node->SetTokenType(etBINARY);
  node->SetTokenOperator(op);
  node->SetDataType(vdtBoolean);
  node->SetDataSize(2);
  // Moves the mark from IS to NULL, so that the constant gets its own position.
  MarkSaveToken();
  TVersoExprToken* nullConstant = NewNullConstant("");
  NextToken();
  return Binary(node, Left, nullConstant);
}

// Parses LIKE, BETWEEN and IN into an etEXTBINARY node that keeps its operands as arguments: the
// left one first, then the pattern and optional escape, the two bounds, or the list values. Made
// after NOT is read, the node has text such as NOT LIKE.
TVersoExprToken* TVersoExprParser::ParsePredicate(TVersoExprToken* Left,
                                                  TVersoParseOptions Options) {
  TVersoParseOptions operandOptions = WithoutAllFields(Options);
  MarkSaveToken();
  bool negated = CheckTokenSymbol("NOT");
  if (negated) {
    NextToken();
    if (!CheckTokenSymbol("LIKE") && !CheckTokenSymbol("BETWEEN") && !CheckTokenSymbol("IN"))
      ExpectedExpressionError("expression");
  }
  TVersoExprToken* node = NewNode();
  node->SetTokenType(etEXTBINARY);
  node->SetDataType(vdtBoolean);
  node->SetDataSize(2);
  node->AddArgumentExpToken(Left);
  if (CheckTokenSymbol("LIKE")) {
    node->SetTokenOperator(negated ? eoNOTLIKE : eoLIKE);
    NextToken();
    node->AddArgumentExpToken(Level5(operandOptions));
    if (CheckTokenSymbol("ESCAPE")) {
      NextToken();
      node->AddArgumentExpToken(Level8(operandOptions));
    }
  } else if (CheckTokenSymbol("BETWEEN")) {
    node->SetTokenOperator(negated ? eoNOTBETWEEN : eoBETWEEN);
    NextToken();
    // The bounds are level 5, which does not know AND. In a BETWEEN 1 AND 5 AND b the first AND
    // therefore separates the bounds, and the second is left for Level2.
    node->AddArgumentExpToken(Level5(operandOptions));
    if (!CheckTokenSymbol("AND")) ExpectedExpressionError("AND");
    NextToken();
    node->AddArgumentExpToken(Level5(operandOptions));
  } else {
    node->SetTokenOperator(negated ? eoNOTIN : eoIN);
    NextToken();
    ErrorIfNotSkipToken('(');
    // Sub-selects belong to the statement language, which this engine
    // does not have.
    if ((Options & pmAllowSubSelects) && CheckTokenSymbol("SELECT")) InvalidExpressionError();
    // At least one value is required, so an empty list () is an error.
    node->AddArgumentExpToken(Level5(operandOptions));
    while (SkipToken(',')) node->AddArgumentExpToken(Level5(operandOptions));
    ErrorIfNotSkipToken(')');
  }
  return node;
}

TVersoExprToken* TVersoExprParser::Level5(TVersoParseOptions Options) {
  TVersoExprToken* left = Level6(Options);
  for (;;) {
    TVersoExprOperator op;
    if (CheckToken('+')) {
      op = eoADD;
    } else if (CheckToken('-')) {
      op = eoSUB;
    } else if (CheckToken('|')) {
      // "||" has the same operator as "+"; only the text of the node tells which was written.
      op = eoADD;
    } else {
      return left;
    }
    RejectAllFieldsStar(left);
    MarkSaveToken();
    if (CheckToken('|')) {
      // The scanner delivers "||" as two tokens. A single "|" is an error, and because the mark
      // was set on the first, the node shows both.
      NextToken();
      ErrorIfNotToken('|');
    }
    TVersoExprToken* node = NewNode();
    node->SetTokenType(etBINARY);
    node->SetTokenOperator(op);
    // Presets the type of the left operand; the right one has not been parsed yet.
    node->SetDataType(left->DataType());
    NextToken();
    left = Binary(node, left, Level6(WithoutAllFields(Options)));
  }
}

TVersoExprToken* TVersoExprParser::Level6(TVersoParseOptions Options) {
  TVersoExprToken* left = Level7(Options);
  for (;;) {
    TVersoExprOperator op;
    if (CheckToken('*')) {
      op = eoMUL;
    } else if (CheckToken('/')) {
      op = eoDIV;
    } else if (CheckTokenSymbol("MOD")) {
      op = eoMOD;
    } else {
      return left;
    }
    RejectAllFieldsStar(left);
    TVersoExprToken* node = NewOperatorNode(etBINARY, op);
    node->SetDataType(left->DataType());
    NextToken();
    left = Binary(node, left, Level7(WithoutAllFields(Options)));
  }
}

TVersoExprToken* TVersoExprParser::Level7(TVersoParseOptions Options) {
  if (!CheckToken('+') && !CheckToken('-')) return Level8(Options);
  TVersoExprToken* node = NewOperatorNode(etUNARY, CheckToken('+') ? eoPLUS : eoMINUS);
  NextToken();
  // The sign applies to one primary, so -a * b is (-a) * b, and a second sign in a row is an
  // error.
  TVersoExprToken* operand = Level8(WithoutAllFields(Options));
  // The node shows sign and operand together, for instance "-5", while the value stays in the
  // operand and the node remains a unary operator.
  node->SetTokenLiteral(node->TokenLiteral() + operand->TokenLiteral());
  node->SetDataType(operand->DataType());
  node->SetSubType(operand->SubType());
  node->SetDataSize(operand->DataSize());
  node->SetLeftExpToken(operand);
  return node;
}

// Parses one operand from its first token. Parentheses and function arguments all come back
// through here, so this is where nesting is counted: for ((a)) FNesting reaches 3.
TVersoExprToken* TVersoExprParser::Level8(TVersoParseOptions Options) {
  TNestingGuard nesting(*this);
  TVersoParseOptions inner = WithoutAllFields(Options);
  switch (FToken) {
    case tkSymbol:
      return ParseSymbol(Options);
    case tkBracketName:
    case tkQuotedName:
      return ParseColumnName(Options);
    case tkString:
      return ParseString();
    case tkCharCode:
      return ParseCharCode();
    case tkInteger:
    case tkFloat:
      return ParseNumber();
    case '(': {
      NextToken();
      // Parentheses leave no node of their own. They have done their work once the inner
      // expression is a single operand.
      TVersoExprToken* result = Level1(inner);
      ErrorIfNotSkipToken(')');
      return result;
    }
    case '*': {
      // A star in operand position stands for all fields. The multiplication sign never gets here,
      // as Level6 takes it after an operand.
      if (!(Options & pmAllowAllFields)) InvalidExpressionError();
      TVersoExprToken* node = NewOperatorNode(etFIELD, eoNOTDEFINED);
      node->SetFieldName("*");
      NextToken();
      return node;
    }
    case '?': {
      if (!(Options & pmAllowParameters)) InvalidExpressionError();
      // A parameter is a NULL constant with no data type, flagged so that it can be told from a
      // written NULL.
      TVersoExprToken* node = NewOperatorNode(etCONST, eoNOTDEFINED);
      node->SetIsParameter(true);
      node->SetIsNull(true);
      NextToken();
      return node;
    }
    default:
      ExpectedExpressionError("expression");
  }
}

// --- Primaries -----------------------------------------------------------------

TVersoExprToken* TVersoExprParser::ParseSymbol(TVersoParseOptions Options) {
  std::string word = TokenLiteralString();
  for (const char* aggregate : AggregateNames)
    if (SameText(word, aggregate)) {
      if (!(Options & pmAllowAggregates)) InvalidExpressionError();
      return ParseAggregate(AggregateOperatorOfName(word), Options);
    }
  for (const TFunctionKeyword& keyword : FunctionKeywords)
    if (SameText(word, keyword.Keyword)) return ParseFunction(Options);
  if (SameText(word, "TRUE") || SameText(word, "FALSE")) {
    TVersoExprToken* node = NewOperatorNode(etCONST, eoNOTDEFINED);
    node->SetDataType(vdtBoolean);
    node->SetDataSize(2);
    PutWordLE(node->Value(), SameText(word, "TRUE") ? 1 : 0);
    NextToken();
    return node;
  }
  if (SameText(word, "NULL")) {
    MarkSaveToken();
    TVersoExprToken* node = NewNullConstant(word);
    NextToken();
    return node;
  }
  if (GetEngineManager().GetFunctionDefinitionByName(word)) return ParseCustomFunction(Options);
  return ParseColumnName(Options);
}

TVersoExprToken* TVersoExprParser::ParseAggregate(TVersoExprOperator Op,
                                                  TVersoParseOptions Options) {
  TVersoExprToken* node = NewOperatorNode(etFUNC, Op);
  TVersoParseOptions inner = WithoutAllFields(Options);
  NextToken();
  ErrorIfNotSkipToken('(');
  // The star is let through for COUNT alone. Even there COUNT(* + 1) fails, because Level5 refuses
  // a star before an operator.
  node->AddArgumentExpToken(
      Level5(Op == eoCOUNT ? static_cast<TVersoParseOptions>(inner | pmAllowAllFields) : inner));
  // LIST may have a second argument; for the other aggregates a comma runs into the check for ")".
  if (Op == eoLIST && SkipToken(',')) node->AddArgumentExpToken(Level5(inner));
  ErrorIfNotSkipToken(')');
  return node;
}

// Needs a name that ParseSymbol has already found, as the definition is used without a test for
// null. The number of arguments must match ParamCount exactly, and a function without parameters
// still needs its "()".
TVersoExprToken* TVersoExprParser::ParseCustomFunction(TVersoParseOptions Options) {
  const TVersoFunctionDefinition* definition =
      GetEngineManager().GetFunctionDefinitionByName(TokenLiteralString());
  TVersoExprToken* node = NewOperatorNode(etFUNC, eoCUSTOMFUNC);
  node->SetDataType(definition->ResultType);
  node->SetSubType(definition->ResultSubType);
  node->SetDataSize(GetMaxDataSize(definition->ResultType, definition->ResultSubType));
  std::uint8_t paramCount = definition->ParamCount;
  NextToken();
  ErrorIfNotSkipToken('(');
  TVersoParseOptions inner = WithoutAllFields(Options);
  for (std::uint8_t i = 0; i < paramCount; ++i) {
    if (i > 0) ErrorIfNotSkipToken(',');
    node->AddArgumentExpToken(Level1(inner));
  }
  ErrorIfNotSkipToken(')');
  return node;
}

// Expects the current token to be a word of FunctionKeywords, since keyword is used without a
// test. The node is made first, while the name is current, and the form then decides how the
// arguments are read. Forms that break out of the switch share the check for ")" at the end; those
// that return have dealt with their own ending.
TVersoExprToken* TVersoExprParser::ParseFunction(TVersoParseOptions Options) {
  std::string word = TokenLiteralString();
  const TFunctionKeyword* keyword = nullptr;
  for (const TFunctionKeyword& k : FunctionKeywords)
    if (SameText(word, k.Keyword)) keyword = &k;
  TVersoExprToken* node = NewOperatorNode(etFUNC, keyword->Operator);
  node->SetDataType(keyword->DataType);
  node->SetDataSize(keyword->DataSize);
  TVersoParseOptions inner = WithoutAllFields(Options);
  NextToken();
  auto argument = [&](TVersoExprToken* value) { node->AddArgumentExpToken(value); };
  switch (keyword->Form) {
    case ffOneArgument:
      ErrorIfNotSkipToken('(');
      argument(Level5(inner));
      break;
    case ffTwoArguments: {
      std::string expected = std::string(keyword->Word) + " or ,";
      ErrorIfNotSkipToken('(');
      // Level 5 stops before IN, which level 4 would take for a predicate. That keeps POS(a IN b)
      // readable as two arguments.
      argument(Level5(inner));
      SkipWordOrComma(keyword->Word, expected.c_str());
      argument(Level5(inner));
      break;
    }
    case ffTwoCommaArgs:
      ErrorIfNotSkipToken('(');
      argument(Level5(inner));
      ErrorIfNotSkipToken(',');
      argument(Level5(inner));
      break;
    case ffSubstring:
      ErrorIfNotSkipToken('(');
      argument(Level5(inner));
      SkipWordOrComma("FROM", "FROM or ,");
      argument(Level5(inner));
      if (CheckTokenSymbol("FOR") || CheckToken(',')) {
        NextToken();
        argument(Level5(inner));
      }
      break;
    case ffReplace:
      ErrorIfNotSkipToken('(');
      argument(Level5(inner));
      SkipWordOrComma("WITH", "WITH or ,");
      argument(Level5(inner));
      SkipWordOrComma("IN", "IN or ,");
      argument(Level5(inner));
      break;
    case ffCast:
      ErrorIfNotSkipToken('(');
      // The value becomes argument 0; ParseDataTypeExpression puts a length, or precision and
      // scale, into arguments 1 and 2.
      argument(Level1(inner));
      SkipWordOrComma("AS", "AS or ,");
      ParseDataTypeExpression(node, inner, false);
      break;
    case ffTrim: {
      ErrorIfNotSkipToken('(');
      const TNamedOperator* mode = nullptr;
      for (const TNamedOperator& m : TrimModes)
        if (CheckTokenSymbol(m.Name)) mode = &m;
      if (!mode) ExpectedExpressionError("LEADING, TRAILING, or BOTH");
      node->SetTokenOperator(mode->Operator);
      NextToken();
      argument(Level8(inner));
      SkipWordOrComma("FROM", "FROM or ,");
      argument(Level5(inner));
      break;
    }
    case ffTrimShort:
      ErrorIfNotSkipToken('(');
      // Supplies the blank that the short forms imply, so LTRIM(x) gives the same operator and
      // arguments as TRIM(LEADING ' ' FROM x): the character first, then the text. The constant
      // takes its position from the function name.
      argument(NewStringConstant(" ", " "));
      argument(Level5(inner));
      break;
    case ffExtract: {
      ErrorIfNotSkipToken('(');
      const TNamedOperator* part = nullptr;
      for (const TNamedOperator& p : ExtractParts)
        if (CheckTokenSymbol(p.Name)) part = &p;
      if (!part)
        ExpectedExpressionError(
            "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
      node->SetTokenOperator(part->Operator);
      NextToken();
      SkipWordOrComma("FROM", "FROM or ,");
      argument(Level5(inner));
      break;
    }
    case ffRound:
      ErrorIfNotSkipToken('(');
      argument(Level5(inner));
      if (CheckTokenSymbol("TO") || CheckToken(',')) {
        NextToken();
        argument(Level8(inner));
      }
      break;
    case ffOptionalParens:
      if (SkipToken('(')) ErrorIfNotSkipToken(')');
      return node;
    case ffRand:
      if (!SkipToken('(')) return node;
      if (!CheckToken(')')) {
        if (CheckTokenSymbol("RANGE")) NextToken();
        argument(Level5(inner));
      }
      break;
    case ffIf: {
      // IF takes a condition, so predicates such as IS NULL are allowed in its arguments even
      // where the surrounding expression forbids them. IFNULL keeps the options it was given.
      TVersoParseOptions ifOptions =
          keyword->Operator == eoIF ? static_cast<TVersoParseOptions>(inner | pmAllowExtPredicates)
                                    : inner;
      ErrorIfNotSkipToken('(');
      argument(Level1(ifOptions));
      SkipWordOrComma("THEN", "THEN or ,");
      argument(Level1(ifOptions));
      SkipWordOrComma("ELSE", "ELSE or ,");
      argument(Level1(ifOptions));
      break;
    }
    case ffNullIf:
      ErrorIfNotSkipToken('(');
      argument(Level1(inner));
      if (!SkipToken(',')) ExpectedExpressionError(",");
      argument(Level1(inner));
      break;
    case ffCase:
      return ParseCase(node, inner);
    case ffCoalesce:
      ErrorIfNotSkipToken('(');
      argument(Level1(inner));
      while (SkipToken(',')) argument(Level1(inner));
      break;
    case ffTextSearch:
      ErrorIfNotSkipToken('(');
      argument(Level5(inner));
      SkipWordOrComma("IN", "IN or ,");
      argument(Level8(inner));
      break;
    case ffTableName:
      ErrorIfNotSkipToken('(');
      argument(Level8(inner));
      break;
  }
  ErrorIfNotSkipToken(')');
  return node;
}

// Gives the CASE node two arguments, a list of conditions and a list of results in the same order.
// The results have one more entry, the ELSE value. With a head expression, CASE x WHEN 1 THEN ...
// is rewritten so that its condition is x = 1.
TVersoExprToken* TVersoExprParser::ParseCase(TVersoExprToken* Node, TVersoParseOptions Options) {
  TVersoExprToken* head = nullptr;
  if (!CheckTokenSymbol("WHEN")) {
    head = Level1(Options);
    const TVersoExprToken* deepest = nullptr;
    // The head is measured here because it is copied below, while the check in ParseTree comes
    // only after the whole text is parsed.
    if (ExpressionDepth(head, MaxExprDepth, &deepest) > MaxExprDepth)
      RaiseNestingError(deepest->Line(), deepest->Column());
  }
  // Makes at least one WHEN necessary before the loop starts.
  ErrorIfNotSymbol("WHEN");
  auto listNode = [&](TVersoExprOperator op) {
    TVersoExprToken* list = FTree->NewToken();
    // The list nodes start with the fields of the CASE node and then get an operator of their own.
    list->CopyFields(*Node);
    list->SetTokenOperator(op);
    return list;
  };
  TVersoExprToken* options = listNode(eoCASEOPTION);
  TVersoExprToken* results = listNode(eoCASERESULT);
  while (CheckTokenSymbol("WHEN")) {
    NextToken();
    TVersoExprToken* condition = Level1(Options);
    if (head) {
      TVersoExprToken* equal = FTree->NewToken();
      equal->SetTokenLiteral("=");
      equal->SetTokenType(etBINARY);
      equal->SetTokenOperator(eoEQ);
      equal->SetDataType(vdtBoolean);
      equal->SetDataSize(2);
      equal->SetLine(condition->Line());
      equal->SetColumn(condition->Column());
      equal->SetSourceObject(FObjectContext);
      // Each WHEN gets its own copy of the head, so that no node hangs under two parents.
      condition = Binary(equal, CopyExpression(head, Node), condition);
    }
    options->AddArgumentExpToken(condition);
    ErrorIfNotSymbol("THEN");
    NextToken();
    results->AddArgumentExpToken(Level1(Options));
  }
  if (CheckTokenSymbol("ELSE")) {
    NextToken();
    results->AddArgumentExpToken(Level1(Options));
  } else {
    // Without ELSE the result is NULL. The mark gives this constant the position of the current
    // token, which should be END.
    MarkSaveToken();
    results->AddArgumentExpToken(NewNullConstant("NULL"));
  }
  ErrorIfNotSymbol("END");
  NextToken();
  Node->AddArgumentExpToken(options);
  Node->AddArgumentExpToken(results);
  // The head expression itself is no longer referenced; it goes with the tree.
  return Node;
}

// Parses name or table.name, with one qualifier at most: in a.b.c the second point stays unread.
// The first name is taken for the column until a point shows that it was the table.
TVersoExprToken* TVersoExprParser::ParseColumnName(TVersoParseOptions Options) {
  MarkSaveToken();
  TVersoExprToken* node = NewNode();
  node->SetTokenType(etFIELD);
  node->SetFieldName(Trim(TokenAsString()));
  NextToken();
  if (!CheckToken('.')) return node;
  if (!(Options & pmAllowTableQualifier)) InvalidExpressionError();
  NextToken();
  std::string alias = node->FieldName();
  const std::string& extension = GetEngineManager().FDataExtension;
  // Cuts the data file extension off the table name. If it is .dat, [orders.dat].id has an alias
  // of 10 characters, loses 4 and becomes orders. A name made of the extension alone is kept, so
  // the alias cannot become empty this way.
  if (!extension.empty() && alias.size() > extension.size() &&
      SameText(alias.substr(alias.size() - extension.size()), extension))
    alias.resize(alias.size() - extension.size());
  if (TokenIsSymbol()) {
    node->SetFieldName(Trim(TokenAsString()));
  } else if (CheckToken('*') && (Options & pmAllowAllFields)) {
    node->SetFieldName("*");
  } else {
    ExpectedExpressionError("identifier");
  }
  node->SetSourceAlias(alias);
  // Replaces the text of the first name by the whole of table.name. This has to come before
  // NextToken, which would stretch the text over the following token.
  node->SetTokenLiteral(SaveTokenLiteralString());
  NextToken();
  return node;
}

TVersoExprToken* TVersoExprParser::ParseString() {
  MarkSaveToken();
  std::string text = TokenAsString();
  TVersoExprToken* node;
  if (text.empty()) {
    // '' is a NULL of type String, not an empty text.
    node = NewNullConstant(TokenLiteralString());
    node->SetDataType(vdtString);
    // Only the closing zero is counted, as in NewStringConstant with no characters.
    node->SetDataSize(1);
  } else {
    node = NewStringConstant(TokenLiteralString(), text);
  }
  NextToken();
  return node;
}

// Turns a code such as #65 into the one-character string "A". The node keeps #65 as its text, and
// #256 is refused.
TVersoExprToken* TVersoExprParser::ParseCharCode() {
  std::string digits = TokenLiteralString().substr(1);
  unsigned code = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  // No digits, or a number beyond a character code, is the same error.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || code > 255)
    ExpectedExpressionError("character constant");
  MarkSaveToken();
  TVersoExprToken* node =
      NewStringConstant(TokenLiteralString(), std::string(1, static_cast<char>(code)));
  NextToken();
  return node;
}

// Picks the smallest type that fits: 2147483647 is vdtInteger, 2147483648 is vdtLargeInt, and
// 9223372036854775808, too big for 64 bits, falls through to vdtFloat. The sign is not part of the
// token, so in -2147483648 the operand is already a vdtLargeInt.
TVersoExprToken* TVersoExprParser::ParseNumber() {
  std::string text = TokenLiteralString();
  const char* first = text.data();
  const char* last = first + text.size();
  MarkSaveToken();
  TVersoExprToken* node = NewNode();
  node->SetTokenType(etCONST);
  if (FToken == tkInteger) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc() && end == last) {
      if (value >= std::numeric_limits<std::int32_t>::min() &&
          value <= std::numeric_limits<std::int32_t>::max()) {
        node->SetDataType(vdtInteger);
        node->SetDataSize(4);
        PutInt32LE(node->Value(), static_cast<std::int32_t>(value));
      } else {
        node->SetDataType(vdtLargeInt);
        node->SetDataSize(8);
        PutInt64LE(node->Value(), value);
      }
      NextToken();
      return node;
    }
  }
  double value = 0;
  auto [end, error] = std::from_chars(first, last, value);
  // Also catches text that ScanNumber let through but that converts only in part, such as "1E" or
  // "1.2.3".
  if (error != std::errc() || end != last) ExpectedExpressionError("numeric expression");
  node->SetDataType(vdtFloat);
  node->SetDataSize(8);
  PutDoubleLE(node->Value(), value);
  NextToken();
  return node;
}

// Writes the type into FieldToken and its sizes into arguments 1 and 2, leaving argument 0 free
// for the value of a CAST. With IgnoreMissing, a token that is no type word returns false, with
// nothing consumed and FieldToken unchanged.
bool TVersoExprParser::ParseDataTypeExpression(TVersoExprToken* FieldToken,
                                               TVersoParseOptions ParseOptions,
                                               bool IgnoreMissing) {
  const TTypeWord* type = nullptr;
  for (const TTypeWord& t : TypeWords)
    if (CheckTokenSymbol(t.Word)) type = &t;
  if (!type) {
    if (IgnoreMissing) return false;
    ExpectedExpressionError("SQL data type");
  }
  FieldToken->SetDataType(type->DataType);
  FieldToken->SetSubType(type->SubType);
  NextToken();
  TVersoParseOptions inner = WithoutAllFields(ParseOptions);
  // INTEGER IDENTITY and INT IDENTITY give the same type and subtype as AUTOINC.
  if (type->DataType == vdtInteger && type->SubType == vstNone && CheckTokenSymbol("IDENTITY")) {
    FieldToken->SetSubType(vstAutoInc);
    NextToken();
  }
  // DECIMAL may stand alone, but an opened parenthesis needs both numbers: DECIMAL(10, 2) stores
  // 10 and 2, and DECIMAL(10) is an error.
  if (type->Arguments == saOptionalPair && SkipToken('(')) {
    FieldToken->SetArgumentExpToken(1, Level8(inner));
    ErrorIfNotSkipToken(',');
    FieldToken->SetArgumentExpToken(2, Level8(inner));
    ErrorIfNotSkipToken(')');
  } else if (type->Arguments == saRequiredLength) {
    ErrorIfNotSkipToken('(');
    FieldToken->SetArgumentExpToken(1, Level8(inner));
    ErrorIfNotSkipToken(')');
  }
  return true;
}
