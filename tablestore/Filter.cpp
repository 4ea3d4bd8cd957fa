// One filter of a cursor (see Filter.h).
#include "tablestore/Filter.h"

#include "datasets/base/SparseBitmap.h"
#include "datasets/base/ValueBytes.h"
#include "datasets/expr/ExprEvaluator.h"
#include "datasets/expr/ExprTree.h"
#include "tablestore/Cursor.h"

// A null Tokens makes this a callback filter, for which Costs stays off whatever the caller asks.
// The filter starts inactive with an empty bitmap; Update fills it.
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
  // The root has no parent, and this is settled before the cursor rates and rewrites the tree.
  FilterTokens->SetUpperExpToken(nullptr);
  OptimizeLevel = Cursor.GetExpressionOptimizeLevel(FilterTokens, Costs);
  Rewritten = Cursor.RewriteExpression(FilterTokens, Costs);
  if (Rewritten) OptimizeLevel = Cursor.GetExpressionOptimizeLevel(FilterTokens, Costs);
}

void TVersoFilter::Resize(std::int32_t BitCount) {
  // The bitmap only grows: at 200 slots, a call with 150 changes nothing.
  if (FilterBitmap->BitCount < BitCount) FilterBitmap->BitCount = BitCount;
}

std::unique_ptr<TVersoSparseBitmap> TVersoFilter::NewBitmap() const {
  auto bitmap = std::make_unique<TVersoSparseBitmap>(false, false);
  // The same size as FilterBitmap, so that the partial bitmaps match when combined. Resize
  // therefore has to come before Update when the table has grown.
  bitmap->BitCount = FilterBitmap->BitCount;
  return bitmap;
}

void TVersoFilter::Update(const TVersoSparseBitmap* Restriction) {
  // Built completely before the old bitmap is replaced, so an exception on the way, such as the
  // nesting error, leaves the old one in place.
  std::unique_ptr<TVersoSparseBitmap> built =
      FilterTokens ? BuildTokenBitmap(FilterTokens, Restriction, 0) : ScanBitmap(nullptr, Restriction);
  // Built like FilterBitmap (NewBitmap): taken over instead of copied.
  FilterBitmap = std::move(built);
}

bool TVersoFilter::VerifyRecord(std::int32_t RecordToVerify) const {
  // An inactive filter lets every record pass, whatever its bitmap holds.
  return !IsActive || FilterBitmap->BitSet(RecordToVerify);
}

void TVersoFilter::UpdateRecord(std::int32_t RecordToUpdate, const std::uint8_t* RecordBuffer) {
  Resize(RecordToUpdate);
  // Both outcomes are written, since a changed record may have passed before and fail now.
  if (Cursor.EvaluateRecord(*this, RecordBuffer, RecordToUpdate))
    FilterBitmap->SetBit(RecordToUpdate);
  else
    FilterBitmap->ClearBit(RecordToUpdate, false);
}

void TVersoFilter::DeleteRecord(std::int32_t RecordDeleted) {
  FilterBitmap->ClearBit(RecordDeleted, false);
}

// Conditions an index serves read no record; NOT, AND and OR combine their
// operands' bitmaps; everything else reads the candidate records.
std::unique_ptr<TVersoSparseBitmap> TVersoFilter::BuildTokenBitmap(
    TVersoExprToken* Token, const TVersoSparseBitmap* Restriction, int Depth) {
  if (Depth > MaxExprDepth) RaiseNestingError(Token);
  // Tested before the optimize level, so that a condition without fields never causes a scan of
  // the records.
  if (!ContainsFieldToken(Token)) return ConstantBitmap(Token, Restriction);
  if (Token->OptimizeLevel() == olNone) return ScanBitmap(Token, Restriction);
  const bool isBinary = Token->TokenType() == etBINARY;
  if (isBinary && Token->TokenOperator() == eoAND) {
    // The left result restricts the right side. If the left leaves records 2, 4 and 5, a scan on
    // the right reads just these three.
    std::unique_ptr<TVersoSparseBitmap> left =
        BuildTokenBitmap(Token->LeftExpToken(), Restriction, Depth + 1);
    std::unique_ptr<TVersoSparseBitmap> right =
        BuildTokenBitmap(Token->RightExpToken(), left.get(), Depth + 1);
    right->AndBits(*left);
    return right;
  }
  // Both sides get the same Restriction, because a record that fails on the left may still pass on
  // the right.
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
    // The complement also contains slots without a live record. With 1, 2, 3 and 5 live out of six
    // and an operand of 2 and 5, it gives 1, 3, 4 and 6, and the live records reduce that to 1 and
    // 3.
    operand->NotBits();
    Cursor.CollectLiveRecords(*result);
    result->AndBits(*operand);
  } else if (!Cursor.BuildIndexBitmap(*Token, *result)) {
    // The index could not serve the condition after all; the scan starts with a new bitmap and
    // drops this one.
    return ScanBitmap(Token, Restriction);
  }
  // The NOT and index paths have not looked at Restriction yet, so it is applied here.
  if (Restriction) result->AndBits(*Restriction);
  return result;
}

// A condition without fields holds for every live record or for none.
std::unique_ptr<TVersoSparseBitmap> TVersoFilter::ConstantBitmap(
    TVersoExprToken* Token, const TVersoSparseBitmap* Restriction) {
  std::unique_ptr<TVersoSparseBitmap> result = NewBitmap();
  // Evaluated once without a record buffer. The result is a 16-bit value in the token, and null
  // counts as false.
  EvaluateFunction(Token, nullptr, Cursor.LocaleID(), {});
  if (Token->IsNull() || GetWordLE(Token->Value()) == 0) return result;
  // Restriction is taken over without checking for live records, so it must contain only those.
  if (Restriction)
    result->Assign(*Restriction);
  else
    Cursor.CollectLiveRecords(*result);
  return result;
}

std::unique_ptr<TVersoSparseBitmap> TVersoFilter::ScanBitmap(
    TVersoExprToken* Token, const TVersoSparseBitmap* Restriction) {
  std::unique_ptr<TVersoSparseBitmap> result = NewBitmap();
  // Token is null when Update calls for a callback filter; the filter itself is passed along,
  // which gives the cursor access to OnFilter.
  Cursor.EvaluateRecordsIntoBitmap(*result, *this, Token, Restriction);
  return result;
}
