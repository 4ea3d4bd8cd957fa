// One filter of a cursor (see Filter.h).
#include "tablestore/cursor/Filter.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/FieldConversion.h"
#include "tablestore/base/SparseBitmap.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/ExprDataTypes.h"
#include "tablestore/expr/ExprEvaluator.h"
#include "tablestore/expr/ExprTree.h"

TVersoFilter::TVersoFilter(TVersoCursor& Owner, std::string Expression, TVersoExprToken* Tokens,
                           bool FreeTokens, bool UseExisting, bool CalculateCosts,
                           TVersoFilterEvent FilterHandler)
    : Cursor(Owner),
      FreeFilterTokens(FreeTokens),
      FilterExpr(std::move(Expression)),
      FilterTokens(Tokens),
      OnFilter(std::move(FilterHandler)),
      FilterBitmap(std::make_unique<TVersoSparseBitmap>(false, false)),
      IsCallbackFilter(Tokens == nullptr),
      UseExistingBitmaps(UseExisting),
      Costs(Tokens != nullptr && CalculateCosts) {}

TVersoFilter::~TVersoFilter() {
  if (FreeFilterTokens) FreeExpression(FilterTokens);
}

void TVersoFilter::SetOptimizeLevel() {
  if (!FilterTokens) {
    OptimizeLevel = olNone;
    return;
  }
  FilterTokens->SetUpperExpToken(nullptr);
  OptimizeLevel = Cursor.GetExpressionOptimizeLevel(FilterTokens, Costs);
  Rewritten = Cursor.RewriteExpression(FilterTokens, Costs);
  if (Rewritten) OptimizeLevel = Cursor.GetExpressionOptimizeLevel(FilterTokens, Costs);
}

void TVersoFilter::Resize(std::int32_t BitCount) {
  if (FilterBitmap->BitCount < BitCount) FilterBitmap->BitCount = BitCount;
}

std::unique_ptr<TVersoSparseBitmap> TVersoFilter::NewBitmap() const {
  auto bitmap = std::make_unique<TVersoSparseBitmap>(false, false);
  bitmap->BitCount = FilterBitmap->BitCount;
  return bitmap;
}

void TVersoFilter::Update(const TVersoSparseBitmap* Restriction) {
  if (!Restriction && FKeptSlots != 0 && FKeptSlots == FilterBitmap->BitCount) return;
  FKeptSlots = 0;
  FPending = false;
  std::unique_ptr<TVersoSparseBitmap> built =
      FilterTokens ? BuildTokenBitmap(FilterTokens, Restriction, 0) : ScanBitmap(nullptr, Restriction);
  // Built like FilterBitmap (NewBitmap): taken over instead of copied.
  FilterBitmap = std::move(built);
}

void TVersoFilter::EnsureBitmap() {
  if (!FPending) return;
  std::unique_ptr<TVersoSparseBitmap> built = NewBitmap();
  const std::int32_t collected = Cursor.CollectIndexCondition(FPendingSegment, *built);
  FilterBitmap = std::move(built);
  FPending = false;
  // The range as it is now: the count follows what was collected.
  if (FKeptSlots != 0) FKeptBitsSet = collected;
}

bool TVersoFilter::VerifyRecord(std::int32_t RecordToVerify) {
  if (!IsActive) return true;
  EnsureBitmap();
  return FilterBitmap->BitSet(RecordToVerify);
}

// The kept records stay true through a write they cover (a slot they hold,
// or the next one): the written record is evaluated into them here.
void TVersoFilter::UpdateRecord(std::int32_t RecordToUpdate, const std::uint8_t* RecordBuffer) {
  EnsureBitmap();
  const bool covered = FKeptSlots != 0 && FKeptSlots == FilterBitmap->BitCount &&
                       RecordToUpdate <= FKeptSlots + 1;
  const bool was = FilterBitmap->BitSet(RecordToUpdate);
  Resize(RecordToUpdate);
  const bool passes = Cursor.EvaluateRecord(*this, RecordBuffer, RecordToUpdate);
  if (passes)
    FilterBitmap->SetBit(RecordToUpdate);
  else
    FilterBitmap->ClearBit(RecordToUpdate, false);
  FKeptSlots = covered ? FilterBitmap->BitCount : 0;
  FollowKeptCount(was, passes);
}

void TVersoFilter::DeleteRecord(std::int32_t RecordDeleted) {
  EnsureBitmap();
  FollowKeptCount(FilterBitmap->BitSet(RecordDeleted), false);
  FilterBitmap->ClearBit(RecordDeleted, false);
}

void TVersoFilter::FollowKeptCount(bool Was, bool Is) {
  if (FKeptSlots == 0 || FKeptBitsSet < 0) return;
  FKeptBitsSet += static_cast<std::int32_t>(Is) - static_cast<std::int32_t>(Was);
}

// Conditions an index serves read no record; NOT, AND and OR combine their
// operands' bitmaps; everything else reads the candidate records.
std::unique_ptr<TVersoSparseBitmap> TVersoFilter::BuildTokenBitmap(
    TVersoExprToken* Token, const TVersoSparseBitmap* Restriction, int Depth) {
  if (Depth > MaxExprDepth) RaiseNestingError(Token);
  if (!ContainsFieldToken(Token)) return ConstantBitmap(Token, Restriction);
  if (Token->OptimizeLevel() == olNone) {
    // Only a scan of every record is worth keeping: a restricted one
    // depends on the conditions before it.
    if (Restriction) return ScanBitmap(Token, Restriction);
    return CachedBitmap(*Token, [&] { return ScanBitmap(Token, nullptr); });
  }
  const bool isBinary = Token->TokenType() == etBINARY;
  if (isBinary && Token->TokenOperator() == eoAND) {
    std::unique_ptr<TVersoSparseBitmap> left =
        BuildTokenBitmap(Token->LeftExpToken(), Restriction, Depth + 1);
    std::unique_ptr<TVersoSparseBitmap> right =
        BuildTokenBitmap(Token->RightExpToken(), left.get(), Depth + 1);
    right->AndBits(*left);
    return right;
  }
  if (isBinary && Token->TokenOperator() == eoOR) {
    std::unique_ptr<TVersoSparseBitmap> left =
        BuildTokenBitmap(Token->LeftExpToken(), Restriction, Depth + 1);
    std::unique_ptr<TVersoSparseBitmap> right =
        BuildTokenBitmap(Token->RightExpToken(), Restriction, Depth + 1);
    left->OrBits(*right);
    return left;
  }
  std::unique_ptr<TVersoSparseBitmap> result = NewBitmap();
  if (Token->TokenType() == etUNARY && Token->TokenOperator() == eoNOT) {
    // Comparisons never yield null: NOT is the complement among live records.
    std::unique_ptr<TVersoSparseBitmap> operand =
        BuildTokenBitmap(Token->LeftExpToken(), nullptr, Depth + 1);
    operand->NotBits();
    Cursor.CollectLiveRecords(*result);
    result->AndBits(*operand);
  } else if (Depth == 0 && !Restriction) {
    // The whole filter: FilterBitmap keeps it (see FKeptSlots), collected
    // only when read where one key range decides it.
    if (Cursor.CountIndexCondition(*Token, FPendingSegment, FKeptBitsSet)) {
      FPending = true;
      FKeptSlots = result->BitCount;
      return result;
    }
    if (!Cursor.BuildIndexBitmap(*Token, *result, &FKeptBitsSet)) return ScanBitmap(Token, nullptr);
    FKeptSlots = result->BitCount;
    return result;
  } else {
    bool served = true;
    result = CachedBitmap(*Token, [&] {
      std::unique_ptr<TVersoSparseBitmap> built = NewBitmap();
      served = Cursor.BuildIndexBitmap(*Token, *built);
      return built;
    });
    if (!served) {
      Token->FreeBitmap();
      return ScanBitmap(Token, Restriction);
    }
  }
  if (Restriction) result->AndBits(*Restriction);
  return result;
}

// A condition without fields holds for every live record or for none.
std::unique_ptr<TVersoSparseBitmap> TVersoFilter::ConstantBitmap(
    TVersoExprToken* Token, const TVersoSparseBitmap* Restriction) {
  std::unique_ptr<TVersoSparseBitmap> result = NewBitmap();
  EvaluateFunction(Token, nullptr, Cursor.LocaleID(), {});
  if (Token->IsNull() || GetWordLE(Token->Value()) == 0) return result;
  if (Restriction)
    result->Assign(*Restriction);
  else
    Cursor.CollectLiveRecords(*result);
  return result;
}

std::unique_ptr<TVersoSparseBitmap> TVersoFilter::ScanBitmap(
    TVersoExprToken* Token, const TVersoSparseBitmap* Restriction) {
  std::unique_ptr<TVersoSparseBitmap> result = NewBitmap();
  Cursor.EvaluateRecordsIntoBitmap(*result, *this, Token, Restriction);
  return result;
}

// A kept bitmap of another size belongs to a table that has grown since.
std::unique_ptr<TVersoSparseBitmap> TVersoFilter::CachedBitmap(
    TVersoExprToken& Token, const std::function<std::unique_ptr<TVersoSparseBitmap>()>& Build) {
  if (Token.Bitmap() && Token.Bitmap()->BitCount == FilterBitmap->BitCount) {
    std::unique_ptr<TVersoSparseBitmap> copy = NewBitmap();
    copy->Assign(*Token.Bitmap());
    return copy;
  }
  Token.FreeBitmap();
  std::unique_ptr<TVersoSparseBitmap> built = Build();
  Token.CheckBitmap();
  Token.Bitmap()->Assign(*built);
  return built;
}

// --- Parameters and reset -----------------------------------------------------------------------

namespace {

void FreeTokenBitmaps(TVersoExprToken* Token, int Depth) {
  if (!Token || Depth > MaxExprDepth) return;
  Token->FreeBitmap();
  FreeTokenBitmaps(Token->LeftExpToken(), Depth + 1);
  FreeTokenBitmaps(Token->RightExpToken(), Depth + 1);
  for (TVersoExprToken* argument : Token->ArgumentExpTokens()) FreeTokenBitmaps(argument, Depth + 1);
}

bool SameValue(const TVersoExprToken& A, const TVersoExprToken& B) {
  if (A.IsNull() || B.IsNull()) return A.IsNull() == B.IsNull();
  return A.DataSize() == B.DataSize() && B.CompareValue(A.Value(), A.DataSize());
}

}  // namespace

void TVersoFilter::Reset() {
  FKeptSlots = 0;
  DropConditionRecords();
}

void TVersoFilter::DropConditionRecords() { FreeTokenBitmaps(FilterTokens, 0); }

// Parameters that kept their values leave the filter's records true.
bool TVersoFilter::ResetFilterExpression(const std::uint8_t* RecordBuffer,
                                         const TVersoFieldValueEvent& FieldReader,
                                         std::uint32_t LocaleID, bool ForceReset) {
  if (!FilterTokens) return ForceReset;
  const bool changed =
      ResetTokens(FilterTokens, TParameterReset{RecordBuffer, FieldReader, LocaleID, ForceReset},
                  0) ||
      ForceReset;
  if (changed) FKeptSlots = 0;
  return changed;
}

bool TVersoFilter::ResetTokens(TVersoExprToken* Token, const TParameterReset& Reset, int Depth) {
  if (!Token) return false;
  if (Depth > MaxExprDepth) RaiseNestingError(Token);
  bool changed = false;
  if (Token->TokenType() == etCONST) {
    changed = Token->ParamExpToken() && Reset.FieldReader && ResetParameterToken(*Token, Reset);
  } else {
    changed = ResetTokens(Token->LeftExpToken(), Reset, Depth + 1);
    changed = ResetTokens(Token->RightExpToken(), Reset, Depth + 1) || changed;
    for (TVersoExprToken* argument : Token->ArgumentExpTokens())
      changed = ResetTokens(argument, Reset, Depth + 1) || changed;
  }
  if (changed || Reset.Force) Token->FreeBitmap();
  return changed;
}

// A value of another type is converted when the constant's type holds it
// exactly; otherwise the constant takes the parameter's own value and type,
// which the evaluator compares exactly (7.5 matches no integer, 100000 no
// small integer), and is marked invalid.
bool TVersoFilter::ResetParameterToken(TVersoExprToken& Constant, const TParameterReset& Reset) {
  TVersoExprToken& parameter = *Constant.ParamExpToken();
  EvaluateFunction(&parameter, const_cast<std::uint8_t*>(Reset.RecordBuffer), Reset.LocaleID,
                   Reset.FieldReader);
  const bool sameKind = parameter.DataType() == Constant.DataType() ||
                        (parameter.DataType() == vdtString && Constant.DataType() == vdtString);
  TVersoExprToken* converted = TVersoExprToken::Create();
  const TScopeExit freeConverted([&converted] { FreeExpression(converted); },
                                 "TVersoFilter::ResetParameterToken");
  converted->CopyValue(Constant);
  bool exact = true;
  if (parameter.IsNull()) {
    converted->ClearValue();
    converted->SetIsNull(true);
  } else if (sameKind) {
    converted->CopyValue(parameter);
  } else {
    exact = ConvertsExactly(parameter, *converted, Reset.LocaleID);
    if (!exact) converted->CopyValue(parameter);
  }
  converted->SetInvalidValue(!exact);
  const bool changed = !SameValue(*converted, Constant) ||
                       converted->DataType() != Constant.DataType() ||
                       converted->InvalidValue() != Constant.InvalidValue();
  if (changed || Reset.Force) Constant.CopyValue(*converted);
  return changed;
}

// Target holds the constant's type; it receives the parameter's value when
// that type holds it without loss.
bool TVersoFilter::ConvertsExactly(const TVersoExprToken& Parameter, TVersoExprToken& Target,
                                   std::uint32_t LocaleID) {
  std::uint8_t bytes[BcdValueSize] = {};
  bool clamped = false;
  try {
    if (!ConvertScalarValue(Parameter.DataType(), Parameter.Value(), Target.DataType(),
                            Target.DataDecimals(), bytes, clamped) ||
        clamped)
      return false;
  } catch (const EConvertError&) {
    return false;  // the constant's type cannot hold the value: no exact conversion
  }
  Target.ClearValue();
  std::memcpy(Target.Value(), bytes,
              static_cast<std::size_t>(std::clamp(Target.DataSize(), 0, BcdValueSize)));
  Target.SetIsNull(false);
  TVersoExprToken* equal = TVersoExprToken::Create();
  EvaluateBinary(eoEQ, Target, Parameter, LocaleID, *equal);
  const bool same = !equal->IsNull() && GetWordLE(equal->Value()) != 0;
  FreeExpression(equal);
  return same;
}
