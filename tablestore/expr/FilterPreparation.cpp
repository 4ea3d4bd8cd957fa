// Filter preparation; see FilterPreparation.h.
#include "tablestore/expr/FilterPreparation.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/FieldConversion.h"
#include "tablestore/expr/ExprBcd.h"
#include "tablestore/expr/ExprEvaluation.h"
#include "tablestore/expr/ExprTree.h"
#include "tablestore/expr/ExprValues.h"

namespace {

bool IsComparison(TVersoExprOperator op) { return op >= eoEQ && op <= eoLE; }

// A rewritten comparison shows its new operator in trees and messages.
void SetComparisonOperator(TVersoExprToken* Token, TVersoExprOperator Operator) {
  static const char* const Literals[] = {"=", "<>", ">", "<", ">=", "<="};
  Token->SetTokenOperator(Operator);
  Token->SetTokenLiteral(Literals[Operator - eoEQ]);
}

bool IsStringConstant(const TVersoExprToken* t) {
  return t && t->TokenType() == etCONST && !t->IsNull() && t->DataType() == vdtString;
}

// Whether the comparison matches a case-insensitive index: UPPER or LOWER
// of one column against calls of the same function.
bool SameCaseFunction(const TVersoExprToken* value, const TVersoExprToken* other) {
  return value && other && value->IsCaseFunctionOfField() && other->TokenType() == etFUNC &&
         other->TokenOperator() == value->TokenOperator();
}

// The literal prefix of a LIKE pattern that tests nothing but a prefix:
// literal characters (an escaped character standing for itself), then one
// or more "%" up to the end. None for any other pattern.
std::optional<std::string> LikePrefix(std::string_view pattern, char escape) {
  std::string prefix;
  bool wildcards = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (escape != 0 && c == escape) {
      if (i + 1 >= pattern.size() || wildcards) return std::nullopt;
      prefix += pattern[++i];
      continue;
    }
    if (c == '%') {
      wildcards = true;
    } else if (c == '_' || wildcards) {
      return std::nullopt;
    } else {
      prefix += c;
    }
  }
  if (!wildcards) return std::nullopt;
  return prefix;
}

// --- Constants a column's type cannot hold ----------------------------------
//
// A comparison keeps its constant in the type of the value it is compared
// with, so that the optimiser can build index keys from it. Where the
// conversion would change the constant (1.5 against an integer, 100000
// against a small integer), the comparison is rewritten into one that the
// converted constant decides exactly: "< 1.5" becomes "<= 1", "> 1.5"
// becomes ">= 2". The new bound is found by asking the evaluator itself
// which values of the type pass, so the rewrite selects exactly the rows the
// original comparison selects, null rules included.

// Doubles in their order as 64-bit indexes; -inf and +inf are the ends.
constexpr std::int64_t InfinityIndex = 0x7FF0000000000000;

double DoubleOfIndex(std::int64_t index) {
  std::uint64_t bits = index >= 0 ? static_cast<std::uint64_t>(index)
                                  : (std::uint64_t{1} << 63) | static_cast<std::uint64_t>(-index);
  return std::bit_cast<double>(bits);
}

// The values of a type as a range of 64-bit indexes: a greater index
// never holds a smaller value.
struct TIndexRange {
  std::int64_t Low, High;
};

// Currency values stored with fewer than four decimals are rounded to
// multiples of a step; the range ends at the last multiple, whose rounding
// stays within the currency range.
TIndexRange CurrencyRange(std::uint8_t decimals) {
  std::int64_t step = 1;
  for (int i = decimals; i < 4; ++i) step *= 10;
  return TIndexRange{INT64_MIN / step * step, INT64_MAX / step * step};
}

// The indexes of the values a type holds, in the order the evaluator
// compares them; none for a type the rewrite does not walk (texts, truth
// values, times, bytes).
std::optional<TIndexRange> IndexRangeOf(const TVersoExprToken& Reference) {
  switch (Reference.DataType()) {
    case vdtSmallInt:
      return TIndexRange{INT16_MIN, INT16_MAX};
    case vdtWord:
      return TIndexRange{0, UINT16_MAX};
    case vdtInteger:
    case vdtDate:
      return TIndexRange{INT32_MIN, INT32_MAX};
    case vdtLargeInt:
      return TIndexRange{INT64_MIN, INT64_MAX};
    case vdtBcd:  // its currency value
      return CurrencyRange(Reference.DataDecimals());
    case vdtFloat:
    case vdtTimestamp:
      return TIndexRange{-InfinityIndex, InfinityIndex};
    default:
      return std::nullopt;
  }
}

void PutIndexValue(TVersoExprToken& Token, std::int64_t Index) {
  std::uint8_t* v = Token.Value();
  switch (Token.DataType()) {
    case vdtSmallInt:
      PutInt16LE(v, static_cast<std::int16_t>(Index));
      break;
    case vdtWord:
      PutWordLE(v, static_cast<std::uint16_t>(Index));
      break;
    case vdtInteger:
    case vdtDate:
      PutInt32LE(v, static_cast<std::int32_t>(Index));
      break;
    case vdtLargeInt:
      PutInt64LE(v, Index);
      break;
    case vdtBcd:
      PutBcdCurrency(v, Token.DataDecimals(), Index);
      break;
    default:
      PutDoubleLE(v, DoubleOfIndex(Index));
      break;
  }
}

// Sets the constant to a value of the reference's type.
void SetTypedValue(TVersoExprToken& Constant, const TVersoExprToken& Reference,
                   std::int64_t Index) {
  Constant.SetDataType(Reference.DataType());
  Constant.SetSubType(Reference.SubType());
  Constant.SetDataSize(Reference.DataSize());
  Constant.SetDataDecimals(Reference.DataDecimals());
  Constant.SetIsNull(false);
  Constant.ClearValue();
  PutIndexValue(Constant, Index);
}

struct TScratchDeleter {
  void operator()(TVersoExprToken* Token) const { FreeExpression(Token); }
};
using TScratchToken = std::unique_ptr<TVersoExprToken, TScratchDeleter>;
TScratchToken NewScratchToken() { return TScratchToken(TVersoExprToken::Create()); }

// Asks the evaluator whether values of the reference's type pass a
// comparison with the constant.
class TValueProbe {
public:
  TValueProbe(TVersoExprToken& Probe, TVersoExprToken& Result, const TVersoExprToken& Reference,
              const TVersoExprToken& Constant, TVersoLocaleID LocaleID)
      : FProbe(Probe), FResult(Result), FConstant(Constant), FLocaleID(LocaleID) {
    FResult.SetDataType(vdtBoolean);
    FResult.SetDataSize(2);
    SetTypedValue(FProbe, Reference, 0);
  }

  bool Passes(TVersoExprOperator Operator, std::int64_t Index) {
    FProbe.ClearValue();
    PutIndexValue(FProbe, Index);
    SetBooleanResult(FResult, false);
    EvaluateBinary(Operator, FProbe, FConstant, FLocaleID, FResult);
    return TokenWord(FResult) != 0;
  }

  // The greatest index passing a "<" or "<=", which pass a lower part of
  // the range; none when no index passes.
  std::optional<std::int64_t> LastPassing(TVersoExprOperator Operator, TIndexRange Range) {
    if (!Passes(Operator, Range.Low)) return std::nullopt;
    __int128 low = Range.Low, high = Range.High;  // Passes(low) holds
    while (low < high) {
      __int128 middle = low + (high - low + 1) / 2;
      if (Passes(Operator, static_cast<std::int64_t>(middle)))
        low = middle;
      else
        high = middle - 1;
    }
    return static_cast<std::int64_t>(low);
  }

  // The smallest index passing a ">" or ">=", which pass an upper part.
  std::optional<std::int64_t> FirstPassing(TVersoExprOperator Operator, TIndexRange Range) {
    if (!Passes(Operator, Range.High)) return std::nullopt;
    __int128 low = Range.Low, high = Range.High;  // Passes(high) holds
    while (low < high) {
      __int128 middle = low + (high - low) / 2;
      if (Passes(Operator, static_cast<std::int64_t>(middle)))
        high = middle;
      else
        low = middle + 1;
    }
    return static_cast<std::int64_t>(low);
  }

  // Whether the constant lies beyond every value of the type.
  bool Beyond(TIndexRange Range) { return Passes(eoLT, Range.High) || Passes(eoGT, Range.Low); }

private:
  TVersoExprToken& FProbe;
  TVersoExprToken& FResult;
  const TVersoExprToken& FConstant;
  TVersoLocaleID FLocaleID;
};

bool EvaluatesEqual(const TVersoExprToken& Left, const TVersoExprToken& Right,
                    TVersoLocaleID LocaleID) {
  TScratchToken result = NewScratchToken();
  result->SetDataType(vdtBoolean);
  result->SetDataSize(2);
  SetBooleanResult(*result, false);
  EvaluateBinary(eoEQ, Left, Right, LocaleID, *result);
  return TokenWord(*result) != 0;
}

bool IsDecimalFloatPair(std::uint8_t a, std::uint8_t b) {
  return (a == vdtBcd && b == vdtFloat) || (a == vdtFloat && b == vdtBcd);
}

class TFilterPreparer {
public:
  TFilterPreparer(TVersoLocaleID LocaleID, bool CaseInsensitive,
                  const TVersoFieldValueEvent& ReadField, bool NoPartialCompare)
      : FLocaleID(LocaleID),
        FCaseInsensitive(CaseInsensitive),
        FReadField(ReadField),
        FNoPartialCompare(NoPartialCompare),
        FTree(std::make_unique<TVersoExprTree>()) {}

  TVersoExprToken* Run(TVersoExprToken* Source) {
    TVersoExprToken* root = Prepare(Source, 1);
    if (!root) return nullptr;
    FTree->SetRoot(root);
    FTree.release();  // the caller frees the tree through its root
    return root;
  }

  // The constant for a field-free expression, converted to the reference's
  // type.
  void FoldInto(TVersoExprToken& Constant, const TVersoExprToken* Reference,
                TVersoExprToken* Expression, void* RecordBuffer = nullptr) {
    EvaluateInto(Constant, Expression, RecordBuffer);
    ConvertTo(Constant, Reference);
  }

private:
  void EvaluateInto(TVersoExprToken& Constant, TVersoExprToken* Expression, void* RecordBuffer) {
    EvaluateFunction(Expression, RecordBuffer, FLocaleID, FReadField);
    Constant.CopyValue(*Expression);
    Constant.SetTokenType(etCONST);
    Constant.SetTokenOperator(eoNOTDEFINED);
    Constant.SetTokenLiteral(Expression->TokenLiteral());
    Constant.SetLine(Expression->Line());
    Constant.SetColumn(Expression->Column());
    Constant.SetSourceObject(Expression->SourceObject());
    Constant.SetInvalidValue(false);
  }

  // Converts the constant to the reference's type, saturating; false when
  // it keeps its own type (texts, and pairs that do not convert).
  static bool ConvertTo(TVersoExprToken& Constant, const TVersoExprToken* Reference) {
    std::uint8_t type = Constant.DataType();
    if (!Reference || type == vdtString || type == Reference->DataType()) return false;
    // TRUE against an integer means "not 0", not 1: the bare column KatNr,
    // rewritten to KatNr = TRUE, must keep its meaning.
    if (type == vdtBoolean && IsIntegerType(Reference->DataType())) return false;
    if (!Constant.IsNull()) {
      std::uint8_t converted[BcdValueSize] = {};
      bool clamped = false;
      if (!ConvertScalarValue(type, Constant.Value(), Reference->DataType(),
                              Reference->DataDecimals(), converted, clamped))
        return false;
      Constant.ClearValue();
      std::memcpy(Constant.Value(), converted,
                  static_cast<std::size_t>(std::clamp(Reference->DataSize(), 0, BcdValueSize)));
      Constant.SetInvalidValue(clamped);
    }
    Constant.SetDataType(Reference->DataType());
    Constant.SetSubType(Reference->SubType());
    Constant.SetDataSize(Reference->DataSize());
    Constant.SetDataDecimals(Reference->DataDecimals());
    return true;
  }

  // Whether a constant compared with the reference must be checked for a
  // value the reference's type cannot hold.
  static bool NeedsExactCheck(const TVersoExprToken* Reference, const TVersoExprToken& Value) {
    std::uint8_t type = Value.DataType();
    return Reference && !Value.IsNull() && type != Reference->DataType() &&
           (IsNumericType(type) || type == vdtDate || type == vdtTimestamp) &&
           IndexRangeOf(*Reference).has_value();
  }

  // Converts the constant (a copy of Value) to the reference's type; true
  // when the result compares as Value does with every value of that type.
  bool ConvertsExactly(TVersoExprToken& Constant, const TVersoExprToken& Reference,
                       const TVersoExprToken& Value) {
    try {
      if (!ConvertTo(Constant, &Reference)) return true;  // the comparison stays as it is
    } catch (const EConvertError&) {
      return false;  // beyond the 64-bit or the currency range
    }
    if (Constant.InvalidValue()) return false;
    if (EvaluatesEqual(Constant, Value, FLocaleID)) return true;
    return IsDecimalFloatPair(Constant.DataType(), Value.DataType()) &&
           StandsForTheSameDecimal(Constant, Value);
  }

  // A decimal and a float mean the same number when the float is the one
  // the decimal converts to (0.1 and the currency 0.1): a filter on an
  // amount column written as "Betrag = 0.1" must find 0.1.
  bool StandsForTheSameDecimal(const TVersoExprToken& Converted, const TVersoExprToken& Value) {
    TScratchToken back = NewScratchToken();
    back->CopyValue(Value);
    bool clamped = false;
    std::uint8_t buffer[BcdValueSize] = {};
    try {
      if (!ConvertScalarValue(Converted.DataType(), Converted.Value(), Value.DataType(),
                              Value.DataDecimals(), buffer, clamped))
        return false;
    } catch (const EConvertError&) {
      return false;  // not held by the other type: that is the answer
    }
    back->ClearValue();
    std::memcpy(back->Value(), buffer, EngineTypeValueSize(Value.DataType()));
    return !clamped && EvaluatesEqual(*back, Value, FLocaleID);
  }

  // The comparison Copy (reference op constant) whose constant Value the
  // reference's type cannot hold, rewritten to an exact one of that type:
  // "<" and "<=" up to the greatest value that passes, ">" and ">=" from
  // the smallest; "=" passes no row, "<>" every row (NULL included, as the
  // evaluator has it). Where no value passes, the comparison asks for one
  // beyond the range, which NULL does not pass either.
  void RewriteInexactComparison(TVersoExprToken* Copy, const TVersoExprToken& Reference,
                                const TVersoExprToken& Value) {
    TIndexRange range = *IndexRangeOf(Reference);
    TScratchToken probeToken = NewScratchToken(), result = NewScratchToken();
    TValueProbe probe(*probeToken, *result, Reference, Value, FLocaleID);
    bool beyond = probe.Beyond(range);
    TVersoExprOperator op = Copy->TokenOperator();
    if (op == eoNE) {
      SetComparisonOperator(Copy, eoEQ);
      MakeConstantComparison(Copy);
    } else if (op == eoEQ) {
      bool above = probe.Passes(eoLT, range.High);
      SetBound(Copy, above ? eoGT : eoLT, Reference, above ? range.High : range.Low, beyond);
    } else if (op == eoLT || op == eoLE) {
      std::optional<std::int64_t> last = probe.LastPassing(op, range);
      SetBound(Copy, last ? eoLE : eoLT, Reference, last.value_or(range.Low), beyond);
    } else if (op == eoGT || op == eoGE) {
      std::optional<std::int64_t> first = probe.FirstPassing(op, range);
      SetBound(Copy, first ? eoGE : eoGT, Reference, first.value_or(range.High), beyond);
    }
  }

  static void SetBound(TVersoExprToken* Copy, TVersoExprOperator Operator,
                       const TVersoExprToken& Reference, std::int64_t Index, bool Clamped) {
    TVersoExprToken* constant = Copy->RightExpToken();
    SetComparisonOperator(Copy, Operator);
    SetTypedValue(*constant, Reference, Index);
    constant->SetInvalidValue(Clamped);
  }

  // The right side of a comparison without a column: a constant in the
  // left operand's type, the comparison rewritten where that type cannot
  // hold the value exactly.
  void SetComparedConstant(TVersoExprToken* Copy, const TVersoExprToken* Reference,
                           TVersoExprToken* Expression) {
    TVersoExprToken* value = Fold(nullptr, Expression);  // kept in its own type
    if (!value) return;
    TVersoExprToken* constant = NewConstantCopy(*value);
    Copy->SetRightExpToken(Link(Copy, constant));
    if (!NeedsExactCheck(Reference, *value)) {
      ConvertTo(*constant, Reference);
      return;
    }
    if (!ConvertsExactly(*constant, *Reference, *value))
      RewriteInexactComparison(Copy, *Reference, *value);
  }

  TVersoExprToken* NewConstantCopy(const TVersoExprToken& Value) {
    TVersoExprToken* copy = NewCopy(&Value);
    copy->CopyValue(Value);
    return copy;
  }

  TVersoExprToken* NewCopy(const TVersoExprToken* Source) {
    TVersoExprToken* copy = FTree->NewToken();
    copy->CopyFields(*Source);
    return copy;
  }

  TVersoExprToken* Link(TVersoExprToken* Parent, TVersoExprToken* Child) {
    if (Child) Child->SetUpperExpToken(Parent);
    return Child;
  }

  TVersoExprToken* Fold(const TVersoExprToken* Reference, TVersoExprToken* Expression) {
    if (!Expression) return nullptr;
    TVersoExprToken* constant = FTree->NewToken();
    FoldInto(*constant, Reference, Expression);
    return constant;
  }

  // A side of an operator: prepared when it reads a column, else computed
  // once into a constant of its own type.
  TVersoExprToken* Side(TVersoExprToken* Source, int Depth) {
    if (!Source) return nullptr;
    return ContainsFieldToken(Source) ? Prepare(Source, Depth) : Fold(Source, Source);
  }

  TVersoExprToken* NewTrue(const TVersoExprToken* Position) {
    TVersoExprToken* truth = FTree->NewToken();
    truth->SetTokenLiteral("TRUE");
    truth->SetTokenType(etCONST);
    truth->SetDataType(vdtBoolean);
    truth->SetDataSize(2);
    PutWordLE(truth->Value(), 1);
    truth->SetLine(Position->Line());
    truth->SetColumn(Position->Column());
    return truth;
  }

  // Turns the comparison into TRUE = TRUE (or TRUE <> TRUE).
  void MakeConstantComparison(TVersoExprToken* Copy) {
    Copy->SetTokenType(etBINARY);
    Copy->SetPartialLength(0);
    Copy->ClearArgumentExpTokens();
    Copy->SetLeftExpToken(Link(Copy, NewTrue(Copy)));
    Copy->SetRightExpToken(Link(Copy, NewTrue(Copy)));
  }

  // Cuts the constant's text to the prefix.
  static void SetConstantText(TVersoExprToken* Constant, const std::string& Text) {
    Constant->ClearValue();
    SetTokenText(*Constant, Text);
  }

  TVersoExprToken* PrepareComparison(TVersoExprToken* Source, int Depth) {
    TVersoExprToken* copy = NewCopy(Source);
    TVersoExprToken* left = Source->LeftExpToken();
    TVersoExprToken* right = Source->RightExpToken();
    if (SameCaseFunction(left, right)) copy->SetCaseInsensitive(true);
    copy->SetLeftExpToken(Link(copy, Prepare(left, Depth + 1)));
    if (ContainsFieldToken(right))
      copy->SetRightExpToken(Link(copy, Prepare(right, Depth + 1)));
    else
      SetComparedConstant(copy, left, right);
    TVersoExprToken* constant = copy->RightExpToken();
    TVersoExprOperator op = copy->TokenOperator();
    if ((op != eoEQ && op != eoNE) || !IsStringConstant(constant)) return copy;
    std::string text(TokenText(*constant));
    if (!FCaseInsensitive && !HasOnlyTrailingWildcards(text.c_str(), '*', 0)) return copy;
    copy->SetTokenType(etCOMPARE);
    copy->SetCaseInsensitive(FCaseInsensitive);
    copy->SetPartialLength(0);
    if (text.empty() || text.back() != '*' || FNoPartialCompare) return copy;
    std::size_t length = text.find_last_not_of('*');
    length = length == std::string::npos ? 0 : length + 1;
    if (length == 0) {
      // "= '*'" holds for every record, "<> '*'" for none.
      MakeConstantComparison(copy);
      return copy;
    }
    SetConstantText(constant, text.substr(0, length));
    copy->SetPartialLength(static_cast<std::int32_t>(length));
    return copy;
  }

  TVersoExprToken* PrepareLike(TVersoExprToken* Source, TVersoExprToken* Copy, int Depth) {
    TVersoExprToken* value = Source->GetArgumentExpToken(0);
    TVersoExprToken* pattern = Source->GetArgumentExpToken(1);
    TVersoExprToken* escape = Source->GetArgumentExpToken(2);
    if (SameCaseFunction(value, pattern)) Copy->SetCaseInsensitive(true);
    TVersoExprToken* preparedValue = Prepare(value, Depth + 1);
    TVersoExprToken* preparedPattern =
        ContainsFieldToken(pattern) ? Prepare(pattern, Depth + 1) : Fold(value, pattern);
    TVersoExprToken* preparedEscape = Side(escape, Depth + 1);
    Copy->AddArgumentExpToken(Link(Copy, preparedValue));
    Copy->AddArgumentExpToken(Link(Copy, preparedPattern));
    if (preparedEscape) Copy->AddArgumentExpToken(Link(Copy, preparedEscape));
    // The escape must be known now to read the pattern.
    if (!IsStringConstant(preparedPattern) ||
        (preparedEscape && preparedEscape->TokenType() != etCONST))
      return Copy;
    char escapeChar = preparedEscape ? TokenChars(*preparedEscape)[0] : '\0';
    std::optional<std::string> prefix = LikePrefix(TokenText(*preparedPattern), escapeChar);
    if (!prefix) return Copy;
    bool negated = Copy->TokenOperator() == eoNOTLIKE;
    Copy->SetTokenOperator(negated ? eoNE : eoEQ);
    if (prefix->empty()) {
      MakeConstantComparison(Copy);
      return Copy;
    }
    Copy->SetTokenType(etCOMPARE);
    Copy->ClearArgumentExpTokens();
    Copy->SetLeftExpToken(preparedValue);
    Copy->SetRightExpToken(preparedPattern);
    SetConstantText(preparedPattern, *prefix);
    Copy->SetPartialLength(static_cast<std::int32_t>(prefix->size()));
    return Copy;
  }

  // The items of IN: a constant the value's type cannot hold matches no
  // row and is left out.
  void AddInItems(TVersoExprToken* Copy, TVersoExprToken* Source, int Depth) {
    TVersoExprToken* value = Source->GetArgumentExpToken(0);
    for (std::int32_t i = 1; i < Source->ArgumentCount(); ++i) {
      TVersoExprToken* item = Source->GetArgumentExpToken(i);
      if (ContainsFieldToken(item)) {
        Copy->AddArgumentExpToken(Link(Copy, Prepare(item, Depth + 1)));
        continue;
      }
      TVersoExprToken* folded = Fold(nullptr, item);
      if (!folded) continue;
      TVersoExprToken* constant = NewConstantCopy(*folded);
      if (!NeedsExactCheck(value, *folded))
        ConvertTo(*constant, value);
      else if (!ConvertsExactly(*constant, *value, *folded))
        continue;
      Copy->AddArgumentExpToken(Link(Copy, constant));
    }
  }

  // The bounds of BETWEEN, each in the value's type: the smallest value at
  // or above the low bound and the greatest at or below the high bound. A
  // bound no value reaches empties the range: it becomes highest..lowest.
  void AddBetweenBounds(TVersoExprToken* Copy, TVersoExprToken* Source, int Depth) {
    TVersoExprToken* value = Source->GetArgumentExpToken(0);
    bool empty = false;
    for (std::int32_t i = 1; i < Source->ArgumentCount(); ++i) {
      TVersoExprToken* bound = Source->GetArgumentExpToken(i);
      TVersoExprToken* prepared = ContainsFieldToken(bound)
                                      ? Prepare(bound, Depth + 1)
                                      : BetweenBound(value, bound, i == 1 ? eoGE : eoLE, empty);
      Copy->AddArgumentExpToken(Link(Copy, prepared));
    }
    if (!empty || Copy->ArgumentCount() != 3) return;
    TIndexRange range = *IndexRangeOf(*value);
    for (std::int32_t i = 1; i <= 2; ++i) {
      TVersoExprToken* old = Copy->GetArgumentExpToken(i);
      TVersoExprToken* constant = FTree->NewToken();
      constant->SetTokenType(etCONST);
      constant->SetLine(old->Line());
      constant->SetColumn(old->Column());
      SetTypedValue(*constant, *value, i == 1 ? range.High : range.Low);
      Copy->SetArgumentExpToken(i, Link(Copy, constant));
    }
  }

  TVersoExprToken* BetweenBound(const TVersoExprToken* Value, TVersoExprToken* Bound,
                                TVersoExprOperator Operator, bool& Empty) {
    TVersoExprToken* folded = Fold(nullptr, Bound);
    if (!folded) return nullptr;
    TVersoExprToken* constant = NewConstantCopy(*folded);
    if (!NeedsExactCheck(Value, *folded)) {
      ConvertTo(*constant, Value);
      return constant;
    }
    if (ConvertsExactly(*constant, *Value, *folded)) return constant;
    TIndexRange range = *IndexRangeOf(*Value);
    TScratchToken probeToken = NewScratchToken(), result = NewScratchToken();
    TValueProbe probe(*probeToken, *result, *Value, *folded, FLocaleID);
    std::optional<std::int64_t> index =
        Operator == eoGE ? probe.FirstPassing(Operator, range) : probe.LastPassing(Operator, range);
    Empty = Empty || !index;
    SetTypedValue(*constant, *Value, index.value_or(Operator == eoGE ? range.High : range.Low));
    constant->SetInvalidValue(probe.Beyond(range));
    return constant;
  }

  TVersoExprToken* PrepareExtBinary(TVersoExprToken* Source, int Depth) {
    TVersoExprToken* copy = NewCopy(Source);
    TVersoExprOperator op = Source->TokenOperator();
    if (op == eoLIKE || op == eoNOTLIKE) return PrepareLike(Source, copy, Depth);
    TVersoExprToken* value = Source->GetArgumentExpToken(0);
    if (op == eoIN || op == eoNOTIN || op == eoBETWEEN || op == eoNOTBETWEEN) {
      bool allSame = Source->ArgumentCount() > 1;
      for (std::int32_t i = 1; i < Source->ArgumentCount(); ++i)
        allSame = allSame && SameCaseFunction(value, Source->GetArgumentExpToken(i));
      if (allSame) copy->SetCaseInsensitive(true);
      copy->AddArgumentExpToken(Link(copy, Prepare(value, Depth + 1)));
      if (op == eoIN || op == eoNOTIN)
        AddInItems(copy, Source, Depth);
      else
        AddBetweenBounds(copy, Source, Depth);
      return copy;
    }
    for (TVersoExprToken* argument : Source->ArgumentExpTokens())
      copy->AddArgumentExpToken(Link(copy, Prepare(argument, Depth + 1)));
    return copy;
  }

  TVersoExprToken* PrepareFunction(TVersoExprToken* Source, int Depth) {
    TVersoExprToken* copy = NewCopy(Source);
    if (Source->TokenOperator() == eoCASE) {
      // The lists of conditions and results stay lists: only their entries
      // may become constants, or the CASE would have nothing to choose from.
      for (TVersoExprToken* list : Source->ArgumentExpTokens()) {
        if (!list) continue;
        TVersoExprToken* listCopy = NewCopy(list);
        for (TVersoExprToken* entry : list->ArgumentExpTokens())
          listCopy->AddArgumentExpToken(Link(listCopy, Side(entry, Depth + 2)));
        copy->AddArgumentExpToken(Link(copy, listCopy));
      }
      return copy;
    }
    for (TVersoExprToken* argument : Source->ArgumentExpTokens())
      copy->AddArgumentExpToken(Link(copy, Side(argument, Depth + 1)));
    return copy;
  }

  TVersoExprToken* Prepare(TVersoExprToken* Source, int Depth) {
    if (!Source) return nullptr;
    if (Depth > MaxEvalDepth) RaiseNestingError(Source);
    switch (Source->TokenType()) {
      case etUNARY: {
        if (!ContainsFieldToken(Source->LeftExpToken())) return Fold(Source, Source);
        TVersoExprToken* copy = NewCopy(Source);
        copy->SetLeftExpToken(Link(copy, Prepare(Source->LeftExpToken(), Depth + 1)));
        return copy;
      }
      case etBINARY:
        if (IsComparison(Source->TokenOperator())) return PrepareComparison(Source, Depth);
        [[fallthrough]];
      case etCOMPARE: {
        TVersoExprToken* copy = NewCopy(Source);
        copy->SetLeftExpToken(Link(copy, Side(Source->LeftExpToken(), Depth + 1)));
        copy->SetRightExpToken(Link(copy, Side(Source->RightExpToken(), Depth + 1)));
        return copy;
      }
      case etEXTBINARY:
        return PrepareExtBinary(Source, Depth);
      case etFIELD:
      case etCONST:
        return NewCopy(Source);
      case etFUNC:
        return PrepareFunction(Source, Depth);
      default:
        return nullptr;
    }
  }

  TVersoLocaleID FLocaleID;
  bool FCaseInsensitive;
  const TVersoFieldValueEvent& FReadField;
  bool FNoPartialCompare;
  std::unique_ptr<TVersoExprTree> FTree;
};

}  // namespace

TVersoExprToken* PrepareFilterExpression(TVersoExprToken* Token, TVersoLocaleID LocaleID,
                                         bool CaseInsensitive,
                                         const TVersoFieldValueEvent& ReadField,
                                         bool NoPartialCompare) {
  if (!Token) return nullptr;
  TFilterPreparer preparer(LocaleID, CaseInsensitive, ReadField, NoPartialCompare);
  return preparer.Run(Token);
}

TVersoExprToken* FoldConstantToken(const TVersoExprToken* Reference, TVersoExprToken* Expression,
                                   void* RecordBuffer, TVersoLocaleID LocaleID,
                                   const TVersoFieldValueEvent& ReadField,
                                   TVersoExprToken* IntoTreeOf) {
  TFilterPreparer preparer(LocaleID, false, ReadField, false);
  TVersoExprToken* constant = TVersoExprToken::Create(IntoTreeOf);
  const TScopeFail freeOwn(
      [&] {
        if (!IntoTreeOf) FreeExpression(constant);
      },
      "FoldConstantToken");
  preparer.FoldInto(*constant, Reference, Expression, RecordBuffer);
  return constant;
}
