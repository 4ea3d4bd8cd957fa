// Planning a filter: for every condition, whether an index can deliver its
// records and through which, a guess of their number and of the bytes to
// read, cheaper conditions moved to the front of AND chains, and the record
// bitmaps that the indexes deliver.
//
// An index serves a comparison of its first key field with a constant only
// where the index order agrees with the evaluator's comparison exactly:
// the constant has the field's own type (filter preparation converts it
// and rewrites constants the type cannot hold), texts compare with the
// index's case handling, and a prefix of a text is compared only under
// byte order. Everything else is left to reading the records, so that both
// ways always give the same rows. Per type that means: Booleans and byte
// fields only for "=" and "<>" (the evaluator does not order them); no NaN
// constant, and no NaN record above a constant, for floats and time stamps
// (NaN keys last, yet compares with nothing); no BCD constant outside the
// currency range (the evaluator counts it as 0, the key as an end).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/rtl/BcdCurrency.h"
#include "tablestore/base/FieldConversion.h"
#include "tablestore/base/KeyEncoding.h"
#include "tablestore/base/SparseBitmap.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/CursorTextIndex.h"
#include "tablestore/cursor/KeyRanges.h"
#include "tablestore/expr/ExprTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/TableManager.h"

namespace {

bool IsComparisonOperator(TVersoExprOperator Operator) {
  // Leans on the comparison operators forming one unbroken run from eoEQ to eoLE in the
  // enumeration. An operator declared inside that run would be planned as a comparison.
  return Operator >= eoEQ && Operator <= eoLE;
}

bool IsFloatKeyed(std::uint8_t DataType) { return DataType == vdtFloat || DataType == vdtTimestamp; }

bool ServableType(std::uint8_t DataType, TVersoExprOperator Operator) {
  switch (DataType) {
    case vdtString:
    case vdtDate:
    case vdtSmallInt:
    case vdtInteger:
    case vdtTime:
    case vdtWord:
    case vdtLargeInt:
    case vdtFloat:
    case vdtTimestamp:
    case vdtBcd:
      return true;
    case vdtBoolean:
    case vdtBytes:
      return Operator == eoEQ || Operator == eoNE;
    default:
      return false;
  }
}

// A constant of the field's type whose key would not sort where the
// evaluator places it.
bool HasUnkeyableValue(std::uint8_t DataType, const std::uint8_t* Value) {
  if (IsFloatKeyed(DataType)) return std::isnan(GetDoubleLE(Value));
  std::int64_t currency = 0;
  return DataType == vdtBcd && !TryBcdToCurrency(ReadBcd(Value), currency);
}

bool IsComparisonToken(const TVersoExprToken& Token) {
  // AND and OR are etBINARY tokens too, so the token type alone does not tell a comparison; the
  // operator has to be tested as well.
  return (Token.TokenType() == etBINARY || Token.TokenType() == etCOMPARE) &&
         IsComparisonOperator(Token.TokenOperator());
}

// A missing token is refused like an unsuitable one, so callers may pass an operand without
// testing it first.
bool IsPlainConstant(const TVersoExprToken* Token) {
  return Token && Token->TokenType() == etCONST && !Token->IsParameter() &&
         !Token->ParamExpToken() && !Token->InvalidValue();
}

// The field behind a comparison's value side: the field itself, or, when
// the comparison ignores case, UPPER or LOWER of it.
const TVersoExprToken* ComparedField(const TVersoExprToken* Side, bool CaseInsensitive) {
  if (!Side) return nullptr;
  if (Side->TokenType() == etFIELD) return Side;
  if (CaseInsensitive && Side->IsCaseFunctionOfField()) return Side->GetArgumentExpToken(0);
  return nullptr;
}

std::int64_t KeysCost(std::int64_t Count, std::int32_t KeySize, bool Compressed) {
  // The product is formed in 64 bits because Count is. For 1000 keys of 20 bytes, plain is 20000;
  // the surcharge makes it 28000 for uncompressed keys and 26000 for compressed ones.
  const std::int64_t plain = KeySize * Count;
  return plain + static_cast<std::int64_t>(static_cast<double>(plain) * (Compressed ? 0.3 : 0.4));
}

}  // namespace

// One "field op constant" condition as an index serves it.
struct TVersoConditionPlan {
  const TVersoFieldDefinition* Field = nullptr;
  std::int32_t Position = -1;
  TVersoKeyPart Part;
  std::int32_t KeySize = 0;
  // A key image of KeySize bytes: byte 0 is the null flag (0 for null, 1 for a value), the first
  // field's key bytes follow, and the rest stays zero.
  std::vector<std::uint8_t> Value;
  // How many leading bytes of Value take part in the comparison, the flag byte included.
  std::int32_t ValueLength = 0;
  bool NullConstant = false;
  // NaN keys follow +infinity; ranges above a value stop before them.
  bool NaNKeysLast = false;
};

namespace {

// The constant as the field stores it (a text also gives its length);
// false when its key would not stand where the evaluator places it.
bool StoreConstant(const TVersoFieldDefinition& Field, const TVersoExprToken& Constant,
                   std::vector<std::uint8_t>& Stored, std::size_t& TextLength) {
  if (Field.DataType == vdtString) {
    const char* chars = reinterpret_cast<const char*>(Constant.Value());
    // The length is bounded by the constant's buffer, so a text without a terminating zero is not
    // read past its end.
    TextLength = ::strnlen(chars, static_cast<std::size_t>(Constant.ValueBufferSize()));
    // A text must leave at least one byte of the field free: with a DataSize of 11, ten characters
    // are stored and eleven are refused. Stored arrives zero-filled, so the copy needs no
    // terminator of its own.
    if (TextLength >= static_cast<std::size_t>(Field.DataSize)) return false;
    std::memcpy(Stored.data(), chars, TextLength);
    return true;
  }
  // The copy below takes DataSize bytes whatever the constant holds, so a shorter buffer has to be
  // turned away first.
  if (Constant.ValueBufferSize() < Field.DataSize) return false;
  std::memcpy(Stored.data(), Constant.Value(), static_cast<std::size_t>(Field.DataSize));
  if (HasUnkeyableValue(Field.DataType, Stored.data())) return false;
  if (Field.DataType == vdtBoolean) PutWordLE(Stored.data(), NormalizeBooleanWord(GetWordLE(Stored.data())));
  return true;
}

// Turns one condition into an index position and a key image. False means that no index serves it
// and the records must be read. Plan is written only after the last check has passed, so a refusal
// leaves it untouched and the caller may try again with the same object, as GetOptimizationCount
// does.
bool PlanCondition(TVersoCursor& Cursor, TVersoExprOperator Operator,
                   const TVersoExprToken* FieldSide, const TVersoExprToken* Constant,
                   bool CaseInsensitive, std::int32_t PartialLength, TVersoConditionPlan& Plan) {
  const TVersoExprToken* fieldToken = ComparedField(FieldSide, CaseInsensitive);
  if (!fieldToken || !IsPlainConstant(Constant)) return false;
  TVersoTableManager& table = *Cursor.TableManager();
  const TVersoFieldDefinition* field = table.GetFieldDefinitionByNumber(fieldToken->FieldNumber());
  if (!field || field->ExpressionField || !ServableType(field->DataType, Operator)) return false;
  const bool text = field->DataType == vdtString;
  const bool isNull = Constant->IsNull();
  // A null constant is exempt from the type match but is not served against a text field; any
  // other constant must already have the field's type, as nothing is converted here.
  if (isNull ? text : Constant->DataType() != field->DataType) return false;
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(field->DataSize) + 1, 0);
  std::size_t textLength = 0;
  if (!isNull && !StoreConstant(*field, *Constant, stored, textLength)) return false;
  if (text && PartialLength > 0 && Cursor.LocaleID() != 0) return false;
  // The last argument demands an index whose case handling equals that of the comparison. For
  // fields other than texts IndexForField ignores case altogether.
  const std::int32_t position = Cursor.IndexForField(field->FieldNum, text && CaseInsensitive, false);
  if (position < 0) return false;
  const TVersoIndexDefinition& definition = table.GetIndexDefinition(position);
  Plan.Field = field;
  Plan.Position = position;
  Plan.Part = KeyLayout(definition, table.Data().FieldDefinitions()).front();
  Plan.KeySize = definition.KeySize;
  Plan.NullConstant = isNull;
  Plan.NaNKeysLast = IsFloatKeyed(field->DataType);
  Plan.Value.assign(static_cast<std::size_t>(Plan.KeySize), 0);
  // Texts order with a null as the empty text; for equality a value is
  // never null.
  const bool ordering = Operator != eoEQ && Operator != eoNE;
  // An empty text gets the null flag when it is ordered and the value flag when it is tested for
  // equality: Name > '' starts with byte 0, Name = '' with byte 1. Using one flag for both would
  // misplace the empty text in one of the two.
  Plan.Value[0] = isNull ? 0 : (text && ordering && textLength == 0) ? 0 : 1;
  if (!isNull)
    FieldValueToKeyBytes(*field, stored.data(), definition.KeyCaseInsensitive, Cursor.LocaleID(),
                         Plan.Value.data() + 1);
  Plan.ValueLength = Plan.Part.Size;
  // One byte is added for the flag, so a prefix of 3 characters compares 4 bytes. A prefix that
  // reaches the whole key part keeps the full length.
  if (text && PartialLength > 0 && PartialLength + 1 < Plan.Part.Size)
    Plan.ValueLength = PartialLength + 1;
  return true;
}

// The field is expected on the left and the constant on the right; a comparison written the other
// way round is not served. A plain etBINARY comparison is planned with case and without a prefix,
// since those options are read from etCOMPARE tokens alone.
bool PlanComparison(TVersoCursor& Cursor, const TVersoExprToken& Token, TVersoConditionPlan& Plan) {
  const bool compare = Token.TokenType() == etCOMPARE;
  return PlanCondition(Cursor, Token.TokenOperator(), Token.LeftExpToken(), Token.RightExpToken(),
                       compare && Token.CaseInsensitive(), compare ? Token.PartialLength() : 0,
                       Plan);
}

// A NaN is above no value, so the open end of a range above a value ends
// before the NaN keys (first in a descending index, last otherwise).
void StopBeforeNaNKeys(const TVersoConditionPlan& Plan, std::vector<TVersoIndexSegment>& Segments) {
  std::vector<std::uint8_t> nanKey(static_cast<std::size_t>(Plan.KeySize), 0);
  nanKey[0] = 1;
  FloatToKeyBytes(nanKey.data() + 1, std::numeric_limits<double>::quiet_NaN());
  // Comparing just Part.Size bytes makes the bound cover the first field and leaves later key
  // fields out, so NaN records are cut off whatever the other fields hold.
  const TVersoIndexBound beforeNaN{TVersoBoundKind::Exclusive, nanKey, Plan.Part.Size};
  for (TVersoIndexSegment& segment : Segments) {
    TVersoIndexBound& end = Plan.Part.Descending ? segment.Low : segment.High;
    // An end that already has a bound comes from the constant itself and must stay; only the open
    // one would run into the NaN keys.
    if (end.Kind == TVersoBoundKind::Open) end = beforeNaN;
  }
}

// The result may hold several segments, so callers have to add up or collect all of them;
// CountIndexCondition instead refuses anything but exactly one.
std::vector<TVersoIndexSegment> SegmentsOf(TVersoExprOperator Operator,
                                           const TVersoConditionPlan& Plan) {
  std::vector<TVersoIndexSegment> segments;
  ComparisonSegments(Operator, Plan.Part, Plan.Position, Plan.KeySize, Plan.Value,
                     Plan.ValueLength, Plan.NullConstant, segments);
  // "<" and "<=" need no such cut, because their ranges end at the constant, on the other side
  // from the NaN keys.
  if (Plan.NaNKeysLast && (Operator == eoGT || Operator == eoGE)) StopBeforeNaNKeys(Plan, segments);
  return segments;
}

bool IsExtendedIndexToken(const TVersoExprToken& Token) {
  if (Token.TokenType() != etEXTBINARY) return false;
  const TVersoExprOperator op = Token.TokenOperator();
  return op == eoIN || op == eoNOTIN || op == eoBETWEEN || op == eoNOTBETWEEN;
}

// The (operator, constant) conditions that an IN or BETWEEN token stands
// for, all on its value argument; false when one of them is not served.
bool PlanExtended(TVersoCursor& Cursor, const TVersoExprToken& Token,
                  std::vector<std::pair<TVersoExprOperator, TVersoConditionPlan>>& Plans) {
  const TVersoExprOperator op = Token.TokenOperator();
  const TVersoExprToken* value = Token.GetArgumentExpToken(0);
  const bool between = op == eoBETWEEN || op == eoNOTBETWEEN;
  // The three arguments are the tested value, the lower end and the upper end.
  if (between && Token.ArgumentCount() != 3) return false;
  for (std::int32_t i = 1; i < Token.ArgumentCount(); ++i) {
    // X BETWEEN 5 AND 9 becomes (>=, 5) and (<=, 9); X IN (1, 2) becomes two "=" conditions. The
    // NOT forms are planned as their positive counterparts, and BuildIndexBitmap inverts the
    // result.
    const TVersoExprOperator itemOp = between ? (i == 1 ? eoGE : eoLE) : eoEQ;
    TVersoConditionPlan plan;
    // IN and BETWEEN compare like "=", ">=" and "<=": with case.
    if (!PlanCondition(Cursor, itemOp, value, Token.GetArgumentExpToken(i), false, 0, plan))
      return false;
    Plans.emplace_back(itemOp, std::move(plan));
  }
  return !Plans.empty();
}

}  // namespace

// --- Levels ------------------------------------------------------------------------------------

TVersoOptimizeLevel TCursorFilters::EvaluateAndOptimizeLevels(TVersoOptimizeLevel LeftLevel,
                                                              TVersoOptimizeLevel RightLevel) {
  // One served side is enough to narrow the records of an AND, hence full with none gives partial:
  // the index supplies candidates and reading them settles the rest.
  if (LeftLevel == olFull && RightLevel == olFull) return olFull;
  if (LeftLevel == olNone && RightLevel == olNone) return olNone;
  return olPartial;
}

TVersoOptimizeLevel TCursorFilters::EvaluateOrOptimizeLevels(TVersoOptimizeLevel LeftLevel,
                                                             TVersoOptimizeLevel RightLevel) {
  // An OR gains nothing from one served side, because the other side's records may lie anywhere
  // and the whole table would have to be read anyway.
  if (LeftLevel == olNone || RightLevel == olNone) return olNone;
  return LeftLevel == olFull && RightLevel == olFull ? olFull : olPartial;
}

std::int32_t TCursorFilters::IndexForField(std::uint16_t FieldNum, bool IsCaseInsensitive,
                                           bool AnyIndex) const {
  std::int32_t best = -1;
  std::int32_t bestSize = 0;
  // The loop includes IndexCount() itself, so there is one more position to look at than that
  // count says.
  for (std::int32_t pos = 0; pos <= IndexCount(); ++pos) {
    const TVersoIndexDefinition& definition = FTableManager->GetIndexDefinition(pos);
    // The key size is tested first, so an empty definition's key fields are not consulted. Only
    // the leading key field matters, since a condition on a later one does not select a contiguous
    // range.
    if (definition.KeySize == 0 || definition.KeyFields[0] != FieldNum) continue;
    const TVersoFieldDefinition* field = FTableManager->GetFieldDefinitionByNumber(FieldNum);
    const bool text = field && field->DataType == vdtString;
    if (!AnyIndex && text && definition.KeyCaseInsensitive != IsCaseInsensitive) continue;
    // The smallest key wins, as it costs the fewest bytes per entry: 12 bytes beat 30. Among equal
    // sizes the lowest position stays.
    if (best < 0 || definition.KeySize < bestSize) {
      best = pos;
      bestSize = definition.KeySize;
    }
  }
  return best;
}

std::int32_t TCursorFilters::GetOptimizationCount(TVersoExprOperator Operator,
                                                  const TVersoExprToken& FieldToken,
                                                  const TVersoExprToken& ConstantToken,
                                                  std::int32_t PartialLength,
                                                  std::int32_t IndexPos) {
  TVersoConditionPlan plan;
  // The comparison is tried with case first and then without, so a text field that has just a
  // case-insensitive index still gets a count. -1 says that neither way is served, as opposed to 0
  // for no matching records.
  if (!PlanCondition(Self(), Operator, &FieldToken, &ConstantToken, false, PartialLength, plan) &&
      !PlanCondition(Self(), Operator, &FieldToken, &ConstantToken, true, PartialLength, plan))
    return -1;
  (void)IndexPos;
  std::int32_t count = 0;
  for (const TVersoIndexSegment& segment : SegmentsOf(Operator, plan))
    count += FRange.CountSegment(segment);
  return count;
}

// Works from the leaves up and stores level, count and cost on every token it visits, for the AND
// and OR branches above it and for RewriteExpression to read. With CalculateCosts off, served
// conditions keep the figures of a full read.
TVersoOptimizeLevel TCursorFilters::GetExpressionOptimizeLevel(TVersoExprToken* NextToken,
                                                               bool CalculateCosts) {
  TVersoExprToken& token = *NextToken;
  const std::int64_t records = FTableManager->GetPhysicalRecordsUsed();
  const std::int64_t recordSize = FRecordSize;
  TVersoOptimizeLevel level = olNone;
  // Until a branch finds something better, a condition is priced as reading every record slot of
  // the table.
  std::int64_t count = records;
  std::int64_t cost = recordSize * records;
  auto keysCost = [&](std::int32_t Position, std::int64_t Count) {
    const TVersoIndexDefinition& definition = FTableManager->GetIndexDefinition(Position);
    return KeysCost(Count, definition.KeySize, definition.KeyCompressionType != VersoCompressNone);
  };
  const TVersoExprToken* upper = token.UpperExpToken();
  const bool underAnd = upper && upper->TokenType() == etBINARY && upper->TokenOperator() == eoAND;
  if (!ContainsFieldToken(NextToken)) {
    // With A served by an index, A = 1 AND 1 = 1 comes out as olPartial, because the condition
    // without a field counts as olNone there, while A = 1 OR 1 = 2 stays olFull.
    level = underAnd ? olNone : olFull;
  } else if (token.TokenType() == etUNARY && token.TokenOperator() == eoNOT && token.LeftExpToken()) {
    TVersoExprToken& operand = *token.LeftExpToken();
    // A NOT reaches olPartial at best, even over a fully served operand, so its cost adds reading
    // the records counted for the operand.
    level = GetExpressionOptimizeLevel(&operand, CalculateCosts) == olNone ? olNone : olPartial;
    count = operand.OptimizeCount();
    // Asked before the comparisons, so that a condition the word index answers is not planned
    // against an ordinary index. BuildIndexBitmap keeps the same order, and the two must agree.
    cost = operand.OptimizeCost() + recordSize * count;
  } else if (Self().FTextIndex->IsWordIndexCondition(token)) {
    level = olFull;
    token.SetOptimizeNumber(VersoTextIndexPos);
    if (CalculateCosts) {
      count = Self().FTextIndex->WordIndexConditionCount(token);
      cost = keysCost(VersoTextIndexPos, count);
    }
  } else if (IsComparisonToken(token)) {
    TVersoConditionPlan plan;
    if (PlanComparison(Self(), token, plan)) {
      // A "<>" on a prefix is only narrowed by the index. Its candidates are read as well, which
      // adds 10000 bytes for 50 records of 200 bytes.
      const bool partialNE = token.TokenType() == etCOMPARE && token.TokenOperator() == eoNE &&
                             token.PartialLength() > 0;
      level = partialNE ? olPartial : olFull;
      token.SetOptimizeNumber(plan.Position);
      if (CalculateCosts) {
        count = 0;
        for (const TVersoIndexSegment& segment : SegmentsOf(token.TokenOperator(), plan))
          count += FRange.CountSegment(segment);
        cost = keysCost(plan.Position, count) + (partialNE ? recordSize * count : 0);
      }
    }
  } else if (token.TokenType() == etBINARY &&
             (token.TokenOperator() == eoAND || token.TokenOperator() == eoOR)) {
    TVersoExprToken& left = *token.LeftExpToken();
    TVersoExprToken& right = *token.RightExpToken();
    // Both sides are rated before anything is compared, because the code below reads the counts
    // and costs stored on them.
    const TVersoOptimizeLevel l = GetExpressionOptimizeLevel(&left, CalculateCosts);
    const TVersoOptimizeLevel r = GetExpressionOptimizeLevel(&right, CalculateCosts);
    if (token.TokenOperator() == eoOR) {
      level = EvaluateOrOptimizeLevels(l, r);
      if (CalculateCosts && level != olNone) {
        // A record that satisfies both sides is counted twice, so this is an upper estimate.
        count = left.OptimizeCount() + right.OptimizeCount();
        cost = left.OptimizeCost() + right.OptimizeCost();
      }
    } else if (!CalculateCosts) {
      level = EvaluateAndOptimizeLevels(l, r);
    } else if (left.OptimizeCost() == right.OptimizeCost()) {
      count = std::min(left.OptimizeCount(), right.OptimizeCount());
      cost = left.OptimizeCost();
      level = EvaluateAndOptimizeLevels(l, r);
    } else {
      TVersoExprToken& cheap = left.OptimizeCost() < right.OptimizeCost() ? left : right;
      TVersoExprToken& dear = &cheap == &left ? right : left;
      // Say the cheap side leaves 10 records of 200 bytes at a key cost of 280, and the other
      // side's index would cost 28000. Reading the records takes 2000, so the dear side drops to
      // olNone with count 10 and cost 2000, and the AND costs 2280.
      if (static_cast<std::int64_t>(cheap.OptimizeCount()) * recordSize < dear.OptimizeCost()) {
        // Reading the few records the cheap side leaves beats the index.
        dear.SetOptimizeLevel(olNone);
        dear.SetOptimizeCount(cheap.OptimizeCount());
        dear.SetOptimizeCost(static_cast<std::int64_t>(cheap.OptimizeCount()) * recordSize);
      }
      count = std::min(left.OptimizeCount(), right.OptimizeCount());
      cost = left.OptimizeCost() + right.OptimizeCost();
      // The levels are fetched from the tokens again because the dear side may just have been set
      // to olNone; l and r still hold the earlier values.
      level = EvaluateAndOptimizeLevels(left.OptimizeLevel(), right.OptimizeLevel());
    }
  } else if (IsExtendedIndexToken(token)) {
    std::vector<std::pair<TVersoExprOperator, TVersoConditionPlan>> plans;
    if (PlanExtended(Self(), token, plans)) {
      level = olFull;
      // All plans compare the same field with case, so they all chose the same index and the first
      // one speaks for the rest.
      token.SetOptimizeNumber(plans.front().second.Position);
      if (CalculateCosts) {
        const bool between = token.TokenOperator() == eoBETWEEN ||
                             token.TokenOperator() == eoNOTBETWEEN;
        std::int64_t total = 0;
        std::int64_t smallest = records;
        for (const auto& [op, plan] : plans) {
          std::int64_t n = 0;
          for (const TVersoIndexSegment& segment : SegmentsOf(op, plan))
            n += FRange.CountSegment(segment);
          total += n;
          smallest = std::min(smallest, n);
        }
        // The two halves of a BETWEEN are counted separately, and their overlap cannot exceed the
        // smaller: 800 records from ">=" and 300 from "<=" give 300. The items of an IN are added
        // up, 10 and 5 giving 15.
        count = between ? smallest : total;
        // Repeated constants in the list are counted each time and can push the total past the
        // number of records, hence the floor at 0.
        if (token.TokenOperator() == eoNOTIN) count = std::max<std::int64_t>(records - total, 0);
        cost = keysCost(plans.front().second.Position, count);
      }
    }
  }
  token.SetOptimizeLevel(level);
  // The token keeps its count in 32 bits, so a larger sum, as an OR can produce, is capped instead
  // of wrapping. The cost is not capped.
  token.SetOptimizeCount(static_cast<std::int32_t>(std::min<std::int64_t>(count, INT32_MAX)));
  token.SetOptimizeCost(cost);
  return level;
}

// --- Rewriting AND chains -----------------------------------------------------------------------

namespace {

bool IsAndToken(const TVersoExprToken* Token) {
  return Token && Token->TokenType() == etBINARY && Token->TokenOperator() == eoAND;
}

// B replaces A only for a clear gain; otherwise A stays, so ties keep the order in which the
// conditions were written.
TVersoExprToken* CompareCosts(TVersoExprToken* A, TVersoExprToken* B, bool UseCosts) {
  if (UseCosts && A->OptimizeCost() != B->OptimizeCost()) {
    const bool bCheaper = B->OptimizeCost() < A->OptimizeCost();
    // Being cheaper is not enough: an unserved B does not displace an A that an index can at least
    // narrow.
    const bool bUsable = B->OptimizeLevel() != olNone || A->OptimizeLevel() == olNone;
    return bCheaper && bUsable ? B : A;
  }
  // Without costs, or with equal ones, B wins by a strictly higher optimize level.
  const bool better = (A->OptimizeLevel() == olNone && B->OptimizeLevel() != olNone) ||
                      (A->OptimizeLevel() == olPartial && B->OptimizeLevel() == olFull);
  return better ? B : A;
}

// Finds the best condition in a subtree of nested ANDs. On the way down it writes each token's
// depth into Level, which RewriteAnd compares afterwards; that Level has nothing to do with
// OptimizeLevel.
TVersoExprToken* GetSmallestCost(TVersoExprToken* Upper, TVersoExprToken* Next, bool UseCosts) {
  if (!IsAndToken(Next)) {
    Next->SetUpperExpToken(Upper);
    return Next;
  }
  Next->LeftExpToken()->SetLevel(Next->Level() + 1);
  Next->RightExpToken()->SetLevel(Next->Level() + 1);
  TVersoExprToken* left = GetSmallestCost(Next, Next->LeftExpToken(), UseCosts);
  TVersoExprToken* right = GetSmallestCost(Next, Next->RightExpToken(), UseCosts);
  return CompareCosts(left, right, UseCosts);
}

// Brings the best condition of an AND chain to the front, then does the same within each operand.
// Depth is numbered from 1 again at every call, so levels compare only within the current Token.
bool RewriteAnd(TVersoExprToken* Token, bool UseCosts, int Depth) {
  Token->SetLevel(1);
  // Anything but an AND ends the descent, so operands of an OR keep their places.
  if (!IsAndToken(Token) || Depth > MaxExprDepth) return false;
  Token->LeftExpToken()->SetLevel(2);
  Token->RightExpToken()->SetLevel(2);
  TVersoExprToken* leftBest = GetSmallestCost(Token, Token->LeftExpToken(), UseCosts);
  TVersoExprToken* rightBest = GetSmallestCost(Token, Token->RightExpToken(), UseCosts);
  bool changed = false;
  if (CompareCosts(leftBest, rightBest, UseCosts) == leftBest) {
    // In (a AND b) AND c with b best, b is at level 3 and c at 2. Exchanging them gives (a AND c)
    // AND b, and swapping the operands gives b AND (a AND c).
    if (rightBest->Level() < leftBest->Level()) {
      SwapTokens(leftBest, rightBest);
      SwapOperands(Token);
      changed = true;
    }
  } else {
    // In a AND (b AND c) with c best, exchanging a and c is enough and gives c AND (b AND a). When
    // the best one is no deeper than the left one, swapping the operands brings it forward.
    if (leftBest->Level() < rightBest->Level())
      SwapTokens(leftBest, rightBest);
    else
      SwapOperands(Token);
    changed = true;
  }
  // The results are joined with |=, which does not short-circuit, so both operands are rewritten
  // even after a change.
  changed |= RewriteAnd(Token->LeftExpToken(), UseCosts, Depth + 1);
  changed |= RewriteAnd(Token->RightExpToken(), UseCosts, Depth + 1);
  return changed;
}

}  // namespace

// The order rests on the levels and costs stored on the tokens, so GetExpressionOptimizeLevel must
// have rated the tree first. True tells the caller that the tree was rearranged.
bool TCursorFilters::RewriteExpression(TVersoExprToken* NextToken, bool UseCosts) {
  return RewriteAnd(NextToken, UseCosts, 0);
}

// --- Bitmaps of served conditions ---------------------------------------------------------------

bool TCursorFilters::CountIndexCondition(TVersoExprToken& Token, TVersoIndexSegment& Segment,
                                         std::int32_t& Count) {
  // Counts a condition without collecting its records and hands back the segment, so that
  // CollectIndexCondition can fetch them later. False sends the caller to another way of building
  // the bitmap.
  if (Self().FTextIndex->IsWordIndexCondition(Token) || !IsComparisonToken(Token)) return false;
  TVersoConditionPlan plan;
  if (!PlanComparison(Self(), Token, plan)) return false;
  // Without key statistics a range cannot be counted from its descents.
  if (FTableManager->GetIndexDefinition(plan.Position).NoKeyStatistics) return false;
  std::vector<TVersoIndexSegment> segments = SegmentsOf(Token.TokenOperator(), plan);
  if (segments.size() != 1) return false;
  // The count has to be taken before the segment is moved out of the vector.
  Count = FRange.CountSegment(segments.front());
  Segment = std::move(segments.front());
  return true;
}

std::int32_t TCursorFilters::CollectIndexCondition(const TVersoIndexSegment& Segment,
                                                   TVersoSparseBitmap& Bitmap) {
  return FRange.CollectSegment(Segment, Bitmap);
}

// Adds the condition's records to those already in Bitmap. False means that no index delivers the
// condition. Collected stays at -1 unless a comparison was answered from a single segment.
bool TCursorFilters::BuildIndexBitmap(TVersoExprToken& Token, TVersoSparseBitmap& Bitmap,
                                      std::int32_t* Collected) {
  if (Collected) *Collected = -1;
  if (Self().FTextIndex->IsWordIndexCondition(Token))
    return Self().FTextIndex->BuildWordIndexBitmap(Token, Bitmap);
  if (IsComparisonToken(Token)) {
    TVersoConditionPlan plan;
    if (!PlanComparison(Self(), Token, plan)) return false;
    const std::vector<TVersoIndexSegment> segments = SegmentsOf(Token.TokenOperator(), plan);
    for (const TVersoIndexSegment& segment : segments) {
      const std::int32_t set = FRange.CollectSegment(segment, Bitmap);
      if (Collected && segments.size() == 1) *Collected = set;
    }
    return true;
  }
  if (!IsExtendedIndexToken(Token)) return false;
  std::vector<std::pair<TVersoExprOperator, TVersoConditionPlan>> plans;
  if (!PlanExtended(Self(), Token, plans)) return false;
  const TVersoExprOperator op = Token.TokenOperator();
  const bool between = op == eoBETWEEN || op == eoNOTBETWEEN;
  // The items are combined apart from Bitmap, as intersecting or inverting in place would also
  // change bits that the caller had set before.
  TVersoSparseBitmap found(false, false);
  found.BitCount = Bitmap.BitCount;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    TVersoSparseBitmap one(false, false);
    one.BitCount = Bitmap.BitCount;
    for (const TVersoIndexSegment& segment : SegmentsOf(plans[i].first, plans[i].second))
      FRange.CollectSegment(segment, one);
    // The first half is ORed into the empty bitmap, since an AND there would leave nothing. With
    // {2,4,7} for ">=" and {2,3,7} for "<=", found ends as {2,7}.
    if (between && i > 0)
      found.AndBits(one);
    else
      found.OrBits(one);
  }
  // Inverting also sets the bits of deleted slots, which the live records then mask out. From
  // {2,7} in 8 slots with 5 and 8 deleted, NotBits gives {1,3,4,5,6,8} and the mask leaves
  // {1,3,4,6}.
  if (op == eoNOTIN || op == eoNOTBETWEEN) {
    found.NotBits();
    TVersoSparseBitmap live(false, false);
    live.BitCount = Bitmap.BitCount;
    CollectLiveRecords(live);
    found.AndBits(live);
  }
  Bitmap.OrBits(found);
  return true;
}
