// Filter preparation; see FilterPreparation.h.
#include "datasets/expr/FilterPreparation.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "datasets/base/FieldConversion.h"
#include "datasets/expr/ExprEvaluation.h"
#include "datasets/expr/ExprTree.h"
#include "datasets/expr/ExprValues.h"

namespace {

// Relies on the comparison operators standing together in the enumeration, from eoEQ to eoLE; an
// operator inserted between them would count as a comparison too.
bool IsComparison(TVersoExprOperator op) { return op >= eoEQ && op <= eoLE; }

// A NULL constant does not qualify, so the wildcard and prefix rewriting below works on real text
// alone.
bool IsStringConstant(const TVersoExprToken* t) {
  return t && t->TokenType() == etCONST && !t->IsNull() && t->DataType() == vdtString;
}

// Whether the comparison matches a case-insensitive index: UPPER or LOWER
// of one column against calls of the same function.
bool SameCaseFunction(const TVersoExprToken* value, const TVersoExprToken* other) {
  // UPPER(Name) against UPPER('abc') qualifies; UPPER(Name) against the plain constant 'ABC' does
  // not, because the other side must be a function call itself. A missing operand gives false.
  return value && other && value->IsCaseFunctionOfField() && other->TokenType() == etFUNC &&
         other->TokenOperator() == value->TokenOperator();
}

// The literal prefix of a LIKE pattern that tests nothing but a prefix:
// literal characters (an escaped character standing for itself), then one
// or more "%" up to the end. None for any other pattern.
std::optional<std::string> LikePrefix(std::string_view pattern, char escape) {
  // With no escape, 'ab%%' gives "ab" and '%' gives an empty prefix, while 'a%b', 'a_%' and 'ab'
  // give none.
  std::string prefix;
  bool wildcards = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // Tested before the wildcards so that an escaped one is taken literally: with '!' as escape,
    // 'a!%%' gives the prefix "a%". An escape with nothing behind it, or one after a "%", rules
    // the pattern out.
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
  // Without a "%" the pattern has to match the whole text, which a prefix test would not express.
  if (!wildcards) return std::nullopt;
  return prefix;
}

// Builds the prepared expression as a second tree beside the source. Field-free parts are computed
// once and become constants, and comparisons with trailing wildcards become prefix comparisons.
// The source is not just read: evaluating a part leaves its result in the source token, from where
// it is copied.
class TFilterPreparer {
public:
  // The event is kept by reference, so it must outlive the preparer.
  TFilterPreparer(TVersoLocaleID LocaleID, bool CaseInsensitive,
                  const TVersoFieldValueEvent& ReadField, bool NoPartialCompare)
      : FLocaleID(LocaleID),
        FCaseInsensitive(CaseInsensitive),
        FReadField(ReadField),
        FNoPartialCompare(NoPartialCompare),
        FTree(std::make_unique<TVersoExprTree>()) {}

  // The preparer owns the new tree until this point. If preparing throws or yields no root, the
  // tree goes away with the preparer; after the release the caller has to free it.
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
    // The evaluation stores its result in Expression, so the copying below has to come after it.
    EvaluateFunction(Expression, RecordBuffer, FLocaleID, FReadField);
    Constant.CopyValue(*Expression);
    Constant.SetTokenType(etCONST);
    Constant.SetTokenOperator(eoNOTDEFINED);
    Constant.SetTokenLiteral(Expression->TokenLiteral());
    Constant.SetLine(Expression->Line());
    Constant.SetColumn(Expression->Column());
    Constant.SetSourceObject(Expression->SourceObject());
    Constant.SetInvalidValue(false);
    std::uint8_t type = Constant.DataType();
    // Text keeps its own type whatever the reference is, as does a constant without a reference or
    // one that already has the reference's type.
    if (!Reference || type == vdtString || type == Reference->DataType()) return;
    // A NULL has no value to convert but still takes over the reference's type, size and decimals
    // below.
    if (!Constant.IsNull()) {
      std::uint8_t converted[BcdValueSize] = {};
      bool clamped = false;
      // A pair that does not convert keeps the value and its own type.
      if (!ConvertScalarValue(type, Constant.Value(), Reference->DataType(),
                              Reference->DataDecimals(), converted, clamped))
        return;
      // Cleared first so that a shorter converted value leaves no bytes of the old one behind it.
      // The size copied is limited to the buffer, whatever size the reference states.
      Constant.ClearValue();
      std::memcpy(Constant.Value(), converted,
                  static_cast<std::size_t>(std::clamp(Reference->DataSize(), 0, BcdValueSize)));
      // A value the conversion had to limit is marked invalid, since it no longer equals what the
      // expression computed.
      Constant.SetInvalidValue(clamped);
    }
    Constant.SetDataType(Reference->DataType());
    Constant.SetSubType(Reference->SubType());
    Constant.SetDataSize(Reference->DataSize());
    Constant.SetDataDecimals(Reference->DataDecimals());
  }

private:
  // Callers attach the prepared children themselves; the copy must not be used as an operator
  // before that.
  TVersoExprToken* NewCopy(const TVersoExprToken* Source) {
    TVersoExprToken* copy = FTree->NewToken();
    copy->CopyFields(*Source);
    return copy;
  }

  // Sets the upward link only, and the caller stores the returned child in its place. Null passes
  // through, so absent operands need no test at the call.
  TVersoExprToken* Link(TVersoExprToken* Parent, TVersoExprToken* Child) {
    if (Child) Child->SetUpperExpToken(Parent);
    return Child;
  }

  // Passing the expression as its own reference keeps its type, because FoldInto then finds
  // nothing to convert.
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

  // The boolean is a two-byte little-endian word holding 1, which is why the data size is 2.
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
    // The operator stays as it is, and so decides the result: eoEQ makes the comparison true for
    // all records, eoNE for none. Arguments are dropped because a LIKE arrives here with its
    // operands still in that list.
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

  // The right side is folded to the left side's type, so a constant compared with a column is
  // converted once and not per record. Then Name = 'Ab*' becomes an etCOMPARE token with the
  // constant 'Ab' and the partial length 2.
  TVersoExprToken* PrepareComparison(TVersoExprToken* Source, int Depth) {
    TVersoExprToken* copy = NewCopy(Source);
    TVersoExprToken* left = Source->LeftExpToken();
    TVersoExprToken* right = Source->RightExpToken();
    if (SameCaseFunction(left, right)) copy->SetCaseInsensitive(true);
    copy->SetLeftExpToken(Link(copy, Prepare(left, Depth + 1)));
    copy->SetRightExpToken(Link(copy, ContainsFieldToken(right) ? Prepare(right, Depth + 1)
                                                                : Fold(left, right)));
    TVersoExprToken* constant = copy->RightExpToken();
    TVersoExprOperator op = copy->TokenOperator();
    // Ordering comparisons, comparisons with a column, and those with a NULL or non-text constant
    // stay ordinary binary operators.
    if ((op != eoEQ && op != eoNE) || !IsStringConstant(constant)) return copy;
    std::string text(TokenText(*constant));
    if (!FCaseInsensitive && !HasOnlyTrailingWildcards(text.c_str(), '*', 0)) return copy;
    copy->SetTokenType(etCOMPARE);
    copy->SetCaseInsensitive(FCaseInsensitive);
    copy->SetPartialLength(0);
    // Here the whole text is compared, with a partial length of 0. When partial comparing is
    // switched off, a trailing "*" remains part of the text.
    if (text.empty() || text.back() != '*' || FNoPartialCompare) return copy;
    // For 'Ab**' the last other character is at index 1, which gives length 2; a text of nothing
    // but "*" gives 0.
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

  // The operands are first attached as a normal LIKE, and each early return leaves that valid. A
  // pure prefix pattern is then rewritten: Name LIKE 'Ab%' becomes an etCOMPARE with eoEQ, the
  // constant 'Ab' and partial length 2; NOT LIKE gives eoNE.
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
    // Just the first character counts as the escape; 0 tells LikePrefix that there is none.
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
    // Value and pattern move from the argument list to the left and right side. They already point
    // up to Copy, so they need no new link. The escape drops out, since LikePrefix has resolved
    // the escaped characters.
    Copy->ClearArgumentExpTokens();
    Copy->SetLeftExpToken(preparedValue);
    Copy->SetRightExpToken(preparedPattern);
    SetConstantText(preparedPattern, *prefix);
    Copy->SetPartialLength(static_cast<std::int32_t>(prefix->size()));
    return Copy;
  }

  TVersoExprToken* PrepareExtBinary(TVersoExprToken* Source, int Depth) {
    TVersoExprToken* copy = NewCopy(Source);
    TVersoExprOperator op = Source->TokenOperator();
    if (op == eoLIKE || op == eoNOTLIKE) return PrepareLike(Source, copy, Depth);
    TVersoExprToken* value = Source->GetArgumentExpToken(0);
    if (op == eoIN || op == eoNOTIN || op == eoBETWEEN || op == eoNOTBETWEEN) {
      // Starts false when there is nothing to compare the value with; one item without the same
      // case function is enough to leave the flag unset.
      bool allSame = Source->ArgumentCount() > 1;
      for (std::int32_t i = 1; i < Source->ArgumentCount(); ++i)
        allSame = allSame && SameCaseFunction(value, Source->GetArgumentExpToken(i));
      if (allSame) copy->SetCaseInsensitive(true);
      copy->AddArgumentExpToken(Link(copy, Prepare(value, Depth + 1)));
      // Field-free items are folded to the type of the tested value, so the list and the range
      // limits are compared in that type.
      for (std::int32_t i = 1; i < Source->ArgumentCount(); ++i) {
        TVersoExprToken* item = Source->GetArgumentExpToken(i);
        copy->AddArgumentExpToken(
            Link(copy, ContainsFieldToken(item) ? Prepare(item, Depth + 1) : Fold(value, item)));
      }
      return copy;
    }
    for (TVersoExprToken* argument : Source->ArgumentExpTokens())
      copy->AddArgumentExpToken(Link(copy, Prepare(argument, Depth + 1)));
    return copy;
  }

  // Folds the arguments but not the call itself. A field-free call that is an operand or argument
  // is usually folded by Side or Fold before it gets here.
  TVersoExprToken* PrepareFunction(TVersoExprToken* Source, int Depth) {
    TVersoExprToken* copy = NewCopy(Source);
    if (Source->TokenOperator() == eoCASE) {
      // The lists of conditions and results stay lists: only their entries
      // may become constants, or the CASE would have nothing to choose from.
      for (TVersoExprToken* list : Source->ArgumentExpTokens()) {
        if (!list) continue;
        TVersoExprToken* listCopy = NewCopy(list);
        // Two levels deeper, because the list token between the CASE and its entry takes one level
        // itself.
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

  // Recursion ends with an error beyond MaxEvalDepth, so each nested call has to pass a raised
  // depth. Token types not handled here give null, which Link passes on.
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
        // Binary operators that are no comparisons come here as well: each side is folded in its
        // own type, since neither is a reference for the other.
        TVersoExprToken* copy = NewCopy(Source);
        copy->SetLeftExpToken(Link(copy, Side(Source->LeftExpToken(), Depth + 1)));
        copy->SetRightExpToken(Link(copy, Side(Source->RightExpToken(), Depth + 1)));
        return copy;
      }
      case etEXTBINARY: return PrepareExtBinary(Source, Depth);
      case etFIELD:
      case etCONST: return NewCopy(Source);
      case etFUNC: return PrepareFunction(Source, Depth);
      default: return nullptr;
    }
  }

  TVersoLocaleID FLocaleID;
  bool FCaseInsensitive;
  const TVersoFieldValueEvent& FReadField;
  bool FNoPartialCompare;
  std::unique_ptr<TVersoExprTree> FTree;
};

}  // namespace

// The result is a separate tree that the caller owns; a null expression gives null.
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
  // Used for FoldInto alone: its own tree stays empty, and the two false flags have no effect on
  // folding.
  TFilterPreparer preparer(LocaleID, false, ReadField, false);
  TVersoExprToken* constant = TVersoExprToken::Create(IntoTreeOf);
  try {
    preparer.FoldInto(*constant, Reference, Expression, RecordBuffer);
  } catch (...) {
    // A token created for an existing tree is left to that tree; one that stands alone would be
    // lost if it were not freed here.
    if (!IntoTreeOf) FreeExpression(constant);
    throw;
  }
  return constant;
}
