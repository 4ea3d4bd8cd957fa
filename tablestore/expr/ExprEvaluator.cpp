// The evaluator's dispatch over node types, the operators and the
// predicates; the functions are in ExprFunctions.cpp.
#include "tablestore/expr/ExprEvaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/rtl/Exceptions.h"
#include "tablestore/base/KeyEncoding.h"
#include "tablestore/base/TextMatching.h"
#include "tablestore/expr/EngineManagerBase.h"
#include "tablestore/expr/ExprBcd.h"
#include "tablestore/expr/ExprEvaluation.h"
#include "tablestore/expr/ExprValues.h"

namespace {

// Computes an expression tree in place, writing values and null flags into its nodes.
// EvaluateFunction packs the record, locale and field reader into a context, and EvaluateToken
// walks down by node type, operands before operators, with a depth limit. EvaluateUnary,
// EvaluateBinary and EvaluateStringCompare then combine operand nodes that are already computed
// into a result node. Mixed numbers are widened to float, then to BCD currency, then to LargeInt.
// Predicates such as IN and BETWEEN use their own node as scratch space for the partial
// comparisons.
constexpr double MSecsPerDayValue = 86400000.0;
// Ten-thousandths per unit of a currency value: 12.5 is held as 125000.
constexpr std::int64_t CurrencyScale = 10000;

// --- Reading operands ----------------------------------------------------------

std::int64_t IntegerValue(const TVersoExprToken& t) {
  return IntegerValueOfType(t.DataType(), t.Value());
}

// A BCD operand as its currency value, an integer one scaled to it.
__int128 CurrencyOperand(const TVersoExprToken& t) {
  if (t.DataType() == vdtBcd) return GetBcdCurrency(t.Value());
  // Widened to 128 bits before the multiplication, because a LargeInt near its limit times 10000
  // no longer fits in 64 bits.
  return static_cast<__int128>(IntegerValue(t)) * CurrencyScale;
}

long double FloatOperand(const TVersoExprToken& t) {
  return NumericValueAsFloat(t.DataType(), t.Value());
}

// Integer +, - and * are exact or refused: a wrapped result (Nr *
// 1000000000 turning negative) would quietly select other records.
std::int64_t CheckedArithmetic(TVersoExprOperator op, std::int64_t a, std::int64_t b,
                               const TVersoExprToken& Result) {
  std::int64_t value = 0;
  // The builtins report overflow instead of leaving it undefined as plain signed arithmetic would.
  // An operator other than eoADD and eoSUB is computed as a product.
  const bool overflow = op == eoADD   ? __builtin_add_overflow(a, b, &value)
                        : op == eoSUB ? __builtin_sub_overflow(a, b, &value)
                                      : __builtin_mul_overflow(a, b, &value);
  if (overflow) RaiseValueTooLarge(Result);
  return value;
}

std::int32_t CheckedArithmetic32(TVersoExprOperator op, std::int64_t a, std::int64_t b,
                                 const TVersoExprToken& Result) {
  const std::int64_t value = CheckedArithmetic(op, a, b, Result);
  // The 64-bit result is exact, so the narrower range can be tested afterwards: 2000000000 +
  // 2000000000 gives 4000000000, which is above INT32_MAX and raises.
  if (value < INT32_MIN || value > INT32_MAX) RaiseValueTooLarge(Result);
  return static_cast<std::int32_t>(value);
}

// A currency result, rounded to whole ten-thousandths with halves to even.
std::int64_t CurrencyResult(__int128 numerator, __int128 denominator) {
  // With a positive denominator the remainder takes the numerator's sign, and the comparison of
  // twice with the denominator below holds for negative amounts too.
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  __int128 quotient = numerator / denominator;
  __int128 remainder = numerator % denominator;
  __int128 twice = 2 * (remainder < 0 ? -remainder : remainder);
  // 25 / 10 has quotient 2 and twice 10, a tie on an even quotient, so it stays 2; 35 / 10 ties on
  // 3 and becomes 4. The direction comes from the numerator because the quotient may be 0: -6 / 10
  // has quotient 0 and must become -1.
  if (twice > denominator || (twice == denominator && (quotient & 1) != 0))
    quotient += numerator < 0 ? -1 : 1;
  // The quotient is still 128 bits wide here, so the range has to be tested before the cast could
  // cut it.
  if (quotient > INT64_MAX || quotient < INT64_MIN) throw EConvertError("BCD overflow");
  return static_cast<std::int64_t>(quotient);
}

// --- Comparisons ---------------------------------------------------------------

constexpr int Unordered = 2;

template <class T>
int CompareValues(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// Turns a comparison outcome c (negative, zero, positive or Unordered) into the operator's truth
// value. Unordered is tested first because its value 2 would otherwise satisfy > and >=; with a
// NaN operand only <> holds.
bool ComparisonResult(TVersoExprOperator op, int c) {
  if (c == Unordered) return op == eoNE;
  switch (op) {
    case eoEQ:
      return c == 0;
    case eoNE:
      return c != 0;
    case eoGT:
      return c > 0;
    case eoLT:
      return c < 0;
    case eoGE:
      return c >= 0;
    case eoLE:
      return c <= 0;
    default:
      return false;
  }
}

namespace {

// A BCD amount against a float: both sides as doubles. The amount's double is
// the nearest one to its decimal value, as the float constant written by the
// user is, so "Betrag = 0.1" finds 0.10; extended precision would tell them
// apart.
double BcdAsDouble(const TVersoExprToken& t) {
  return static_cast<double>(GetBcdCurrency(t.Value())) / static_cast<double>(CurrencyScale);
}

int CompareBcdWithFloat(const TVersoExprToken& l, const TVersoExprToken& r) {
  const double a = l.DataType() == vdtBcd ? BcdAsDouble(l) : static_cast<double>(FloatOperand(l));
  const double b = r.DataType() == vdtBcd ? BcdAsDouble(r) : static_cast<double>(FloatOperand(r));
  if (std::isnan(a) || std::isnan(b)) return Unordered;
  return CompareValues(a, b);
}

// Picks the representation for a numeric pair: BCD with float as doubles, float with anything else
// as long double, BCD with BCD or an integer as exact currency, the rest as 64-bit integers. BCD
// 2.5 against integer 3 compares 25000 with 30000.
int CompareNumbers(const TVersoExprToken& l, const TVersoExprToken& r) {
  const bool oneBcd = l.DataType() == vdtBcd || r.DataType() == vdtBcd;
  const bool oneFloat = l.DataType() == vdtFloat || r.DataType() == vdtFloat;
  if (oneBcd && oneFloat) return CompareBcdWithFloat(l, r);
  if (oneFloat) {
    long double a = FloatOperand(l);
    long double b = FloatOperand(r);
    if (std::isnan(a) || std::isnan(b)) return Unordered;
    return CompareValues(a, b);
  }
  if (oneBcd) return CompareValues(CurrencyOperand(l), CurrencyOperand(r));
  return CompareValues(IntegerValue(l), IntegerValue(r));
}

double TimestampValue(const TVersoExprToken& t) {
  // A date counts days, so it is scaled to the milliseconds of a timestamp: day 2 becomes
  // 172800000.
  if (t.DataType() == vdtDate) return GetInt32LE(t.Value()) * MSecsPerDayValue;
  return GetDoubleLE(t.Value());
}

int CompareTexts(const TVersoExprToken& l, const TVersoExprToken& r, TVersoLocaleID locale) {
  return LocaleCompareStr(locale, TokenChars(l), TokenChars(r), 0, TVersoCase::Sensitive);
}

// The order of the tests matters: NULLs under = and <>, then ordering of texts, then the remaining
// NULLs, and after that the branches may assume two values. A pair that matches no branch leaves
// the result unwritten, which is why EvaluateIn and EvaluateBetween store false beforehand.
void EvaluateComparison(TVersoExprOperator op, const TVersoExprToken& l, const TVersoExprToken& r,
                        TVersoLocaleID locale, TVersoExprToken& result) {
  std::uint8_t lt = l.DataType();
  std::uint8_t rt = r.DataType();
  bool equality = op == eoEQ || op == eoNE;
  bool lNull = l.IsNull(), rNull = r.IsNull();
  // Null rules: two NULLs are equal, a NULL and a value are not.
  auto nullRule = [&]() {
    bool both = lNull && rNull;
    switch (op) {
      case eoEQ:
        return both;
      case eoNE:
        return !both;
      case eoGE:
      case eoLE:
        return both;
      default:
        return false;
    }
  };
  if (equality && (lNull || rNull)) {
    SetBooleanResult(result, nullRule());
    return;
  }
  // Ordering of texts looks at the texts only, not at their null flags.
  bool ordering = !equality;
  // Must stand before the general NULL test below. A NULL made by SetNullResult has a zero-filled
  // value and therefore orders as the empty text.
  if (ordering && IsTextType(lt) &&
      (IsTextType(rt) || ((op == eoGE || op == eoLE) && rt == vdtNone))) {
    SetBooleanResult(result, ComparisonResult(op, CompareTexts(l, r, locale)));
    return;
  }
  if (ordering && (lNull || rNull)) {
    SetBooleanResult(result, nullRule());
    return;
  }
  if (equality && (IsTextType(lt) || IsTextType(rt))) {
    if (IsTextType(lt) && IsTextType(rt))
      SetBooleanResult(result, ComparisonResult(op, CompareTexts(l, r, locale)));
    else if (lt == vdtNone || rt == vdtNone)
      SetBooleanResult(result, op == eoNE);
    return;
  }
  if (IsNumericType(lt) && IsNumericType(rt)) {
    SetBooleanResult(result, ComparisonResult(op, CompareNumbers(l, r)));
    return;
  }
  // A Boolean meets a Boolean or an integer on either side: truth values.
  bool lTruth = lt == vdtBoolean || IsIntegerType(lt);
  bool rTruth = rt == vdtBoolean || IsIntegerType(rt);
  // Both sides are reduced to true or false before comparing, so TRUE = 5 holds. Ordering
  // operators do not enter this branch.
  if (equality && (lt == vdtBoolean || rt == vdtBoolean) && lTruth && rTruth) {
    bool a = lt == vdtBoolean ? TokenWord(l) != 0 : IntegerValue(l) != 0;
    bool b = rt == vdtBoolean ? TokenWord(r) != 0 : IntegerValue(r) != 0;
    SetBooleanResult(result, ComparisonResult(op, a == b ? 0 : 1));
    return;
  }
  bool lStamp = lt == vdtDate || lt == vdtTimestamp;
  bool rStamp = rt == vdtDate || rt == vdtTimestamp;
  if (lt == vdtDate && rt == vdtDate) {
    SetBooleanResult(
        result, ComparisonResult(op, CompareValues(GetInt32LE(l.Value()), GetInt32LE(r.Value()))));
  } else if (lStamp && rStamp) {
    double a = TimestampValue(l), b = TimestampValue(r);
    int c = std::isnan(a) || std::isnan(b) ? Unordered : CompareValues(a, b);
    SetBooleanResult(result, ComparisonResult(op, c));
  } else if (lt == vdtTime && rt == vdtTime) {
    SetBooleanResult(
        result, ComparisonResult(op, CompareValues(GetInt32LE(l.Value()), GetInt32LE(r.Value()))));
  } else if (equality && IsBytesType(lt) && IsBytesType(rt)) {
    // Byte by byte over the left value's size; a shorter right buffer
    // cannot be equal.
    std::int32_t size = std::max(l.DataSize(), 0);
    // CompareKeyBytes takes a 16-bit length, so the size is tested before the cast; 65537 would
    // otherwise be compared as 1 byte.
    bool equal =
        size <= r.ValueBufferSize() && size <= 65535 &&
        CompareKeyBytes(l.Value(), r.Value(), static_cast<std::uint16_t>(size), false) == 0;
    SetBooleanResult(result, ComparisonResult(op, equal ? 0 : 1));
  }
}

// --- Arithmetic ----------------------------------------------------------------

void Concatenate(const TVersoExprToken& l, const TVersoExprToken& r, TVersoExprToken& result) {
  std::string_view a = TokenText(l);
  std::string_view b = TokenText(r);
  // Added in 64 bits so the sum cannot overflow before the limit is tested. The extra byte is the
  // terminating zero: "ab" and "cde" need 6.
  std::int64_t needed =
      static_cast<std::int64_t>(a.size()) + static_cast<std::int64_t>(b.size()) + 1;
  if (needed > MaxExprValueSize) RaiseValueTooLarge(result);
  // The text is put together here before the result is resized and cleared, so both operands are
  // read before the result's buffer changes.
  std::string joined;
  joined.reserve(static_cast<std::size_t>(needed));
  joined.append(a).append(b);
  // The result can grow beyond the size it was given but is not shrunk. Clearing it afterwards
  // supplies the terminating zero, which the copy below leaves out.
  std::int32_t size = std::max(result.DataSize(), static_cast<std::int32_t>(needed));
  result.SetDataSize(size);
  result.ClearValue();
  std::memcpy(result.Value(), joined.data(), joined.size());
}

void PutInteger(TVersoExprToken& result, std::int32_t value) {
  result.SetIsNull(false);
  PutInt32LE(result.Value(), value);
}
void PutLargeInt(TVersoExprToken& result, std::int64_t value) {
  result.SetIsNull(false);
  PutInt64LE(result.Value(), value);
}
// Narrowing to double happens here, at the store, so the calculation itself keeps the wider
// precision.
void PutFloat(TVersoExprToken& result, long double value) {
  result.SetIsNull(false);
  PutDoubleLE(result.Value(), static_cast<double>(value));
}
void PutCurrency(TVersoExprToken& result, std::uint8_t decimals, std::int64_t value) {
  result.SetIsNull(false);
  PutBcdCurrency(result.Value(), decimals, value);
}

// Date and time arithmetic: dates count days, times and timestamps
// milliseconds. False when the pair is none of it.
bool DateTimeArithmetic(TVersoExprOperator op, const TVersoExprToken& l, const TVersoExprToken& r,
                        TVersoExprToken& result) {
  std::uint8_t lt = l.DataType(), rt = r.DataType();
  bool lDay = lt == vdtDate || lt == vdtTime;  // 32-bit counts
  bool rDay = rt == vdtDate || rt == vdtTime;
  bool lInt = IsIntegerType(lt), rInt = IsIntegerType(rt);
  // Day and millisecond counts are checked like integers: a date moved
  // past its range would quietly stand for another one.
  if (op == eoADD) {
    // With the LargeInt on the left the sum is stored in 64 bits. With the date or time on the
    // left the next branch takes it and stores 32 bits, range checked.
    if (lt == vdtLargeInt && rDay) {
      PutLargeInt(result, CheckedArithmetic(eoADD, IntegerValue(l), IntegerValue(r), result));
    } else if ((lDay && rInt) || (lInt && rDay)) {
      PutInteger(result, CheckedArithmetic32(eoADD, IntegerValue(l), IntegerValue(r), result));
    } else if (lt == vdtTimestamp && rInt) {
      // The integer counts milliseconds: adding 1000 moves a timestamp by one second.
      PutFloat(result, GetDoubleLE(l.Value()) + static_cast<double>(IntegerValue(r)));
    } else if (lInt && rt == vdtTimestamp) {
      PutFloat(result, static_cast<double>(IntegerValue(l)) + GetDoubleLE(r.Value()));
    } else {
      return false;
    }
    return true;
  }
  if (op != eoSUB) return false;
  // Subtracting two dates gives days and two times milliseconds; subtracting an integer moves the
  // date or time back. A date minus a time is not handled and falls through to false.
  if (lDay && (rt == lt || rInt)) {
    PutInteger(result, CheckedArithmetic32(eoSUB, IntegerValue(l), IntegerValue(r), result));
    return true;
  }
  if (lt != vdtTimestamp) return false;
  double stamp = GetDoubleLE(l.Value());
  if (rt == vdtTimestamp) {
    PutFloat(result, stamp - GetDoubleLE(r.Value()));
  } else if (rt == vdtDate) {
    // The date's day count is converted to milliseconds first; a time, in the next branch, is in
    // milliseconds already.
    PutFloat(result, stamp - GetInt32LE(r.Value()) * MSecsPerDayValue);
  } else if (rt == vdtTime) {
    PutFloat(result, stamp - GetInt32LE(r.Value()));
  } else if (rInt) {
    PutFloat(result, stamp - static_cast<double>(IntegerValue(r)));
  } else {
    return false;
  }
  return true;
}

void Divide(const TVersoExprToken& l, const TVersoExprToken& r, TVersoExprToken& result) {
  bool bcd = l.DataType() == vdtBcd || r.DataType() == vdtBcd;
  bool floating = l.DataType() == vdtFloat || r.DataType() == vdtFloat;
  // Two integers also divide as floats, so 7 / 2 gives 3.5. A float on either side takes
  // precedence over BCD.
  if (!bcd || floating) {
    long double divisor = FloatOperand(r);
    if (divisor == 0) {
      result.SetIsNull(true);  // the value is left as it is
      return;
    }
    PutFloat(result, FloatOperand(l) / divisor);
    return;
  }
  __int128 a = CurrencyOperand(l), b = CurrencyOperand(r);
  if (b == 0) {
    result.SetIsNull(true);
    return;
  }
  std::uint8_t decimals = l.DataType() == vdtBcd ? l.DataDecimals() : r.DataDecimals();
  // Dividing two scaled amounts cancels the scale, so the dividend is scaled once more: 10 / 4 is
  // 100000 * 10000 / 40000 = 25000, which stands for 2.5.
  PutCurrency(result, decimals, CurrencyResult(a * CurrencyScale, b));
}

void Modulo(const TVersoExprToken& l, const TVersoExprToken& r, TVersoExprToken& result) {
  if (!IsIntegerType(l.DataType()) || !IsIntegerType(r.DataType())) return;
  std::int64_t a = IntegerValue(l), b = IntegerValue(r);
  if (b == 0) {
    result.SetIsNull(true);
    return;
  }
  // The remainder of the truncating division; x MOD -1 is 0 for every x.
  std::int64_t remainder = b == -1 ? 0 : a % b;
  // The remainder is never larger in magnitude than the dividend, so without a LargeInt operand it
  // fits in 32 bits. It takes the dividend's sign: -7 MOD 3 is -1.
  if (l.DataType() == vdtLargeInt || r.DataType() == vdtLargeInt)
    PutLargeInt(result, remainder);
  else
    PutInteger(result, static_cast<std::int32_t>(remainder));
}

void EvaluateArithmetic(TVersoExprOperator op, const TVersoExprToken& l, const TVersoExprToken& r,
                        TVersoExprToken& result) {
  std::uint8_t lt = l.DataType(), rt = r.DataType();
  // Stands before the NULL test, so joining texts does not turn NULL because one operand is; the
  // operand contributes whatever TokenText returns for it.
  if (op == eoADD && IsTextType(lt) && IsTextType(rt)) {
    Concatenate(l, r, result);
    return;
  }
  if (l.IsNull() || r.IsNull()) {
    SetNullResult(result);
    return;
  }
  // Tried before the numeric test because dates, times and timestamps are not numeric types and
  // would be turned away there.
  if (DateTimeArithmetic(op, l, r, result)) return;
  if (!IsNumericType(lt) || !IsNumericType(rt)) return;
  if (op == eoDIV) return Divide(l, r, result);
  if (op == eoMOD) return Modulo(l, r, result);
  if (lt == vdtFloat || rt == vdtFloat) {
    long double a = FloatOperand(l), b = FloatOperand(r);
    PutFloat(result, op == eoADD ? a + b : op == eoSUB ? a - b : a * b);
  } else if (lt == vdtBcd || rt == vdtBcd) {
    __int128 a = CurrencyOperand(l), b = CurrencyOperand(r);
    std::uint8_t decimals = lt == vdtBcd ? l.DataDecimals() : r.DataDecimals();
    // Both factors carry the scale, so the product carries it twice and is divided once: 1.5 * 2
    // is 15000 * 20000 / 10000 = 30000. Sums keep the scale, so their denominator of 1 leaves just
    // the range check.
    std::int64_t value = op == eoMUL ? CurrencyResult(a * b, CurrencyScale)
                                     : CurrencyResult(op == eoADD ? a + b : a - b, 1);
    PutCurrency(result, decimals, value);
  } else if (lt == vdtLargeInt || rt == vdtLargeInt) {
    PutLargeInt(result, CheckedArithmetic(op, IntegerValue(l), IntegerValue(r), result));
  } else {
    PutInteger(result, CheckedArithmetic32(op, IntegerValue(l), IntegerValue(r), result));
  }
}

// --- Predicates ----------------------------------------------------------------

bool EvaluateLike(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  TVersoExprToken* value = t.GetArgumentExpToken(0);
  TVersoExprToken* pattern = t.GetArgumentExpToken(1);
  TVersoExprToken* escape = t.GetArgumentExpToken(2);
  EvaluateToken(value, c, depth + 1);
  EvaluateToken(pattern, c, depth + 1);
  EvaluateToken(escape, c, depth + 1);
  // The escape node is optional, and EvaluateToken accepts null, so the pointers are tested after
  // the evaluation. NULL matches no pattern, not even one that accepts any text.
  if (!value || !pattern || value->IsNull() || pattern->IsNull()) return false;
  char escapeChar = escape ? TokenChars(*escape)[0] : '\0';
  return MatchLikePattern(c.LocaleID, TokenChars(*value), TokenChars(*pattern), escapeChar);
}

bool EvaluateIn(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  TVersoExprToken* value = t.GetArgumentExpToken(0);
  if (!value) return false;
  EvaluateToken(value, c, depth + 1);
  // Argument 0 is the tested value, evaluated once above; the list starts at 1. The loop stops at
  // the first match, so later items are not evaluated.
  for (std::int32_t i = 1; i < t.ArgumentCount(); ++i) {
    TVersoExprToken* item = t.GetArgumentExpToken(i);
    if (!item) continue;
    EvaluateToken(item, c, depth + 1);
    // The node itself receives each partial result. Storing false first keeps an old word from
    // counting as a match when EvaluateBinary has no rule for the pair.
    SetBooleanResult(t, false);
    EvaluateBinary(eoEQ, *value, *item, c.LocaleID, t);
    if (TokenWord(t) != 0) return true;
  }
  return false;
}

bool EvaluateBetween(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  TVersoExprToken* value = t.GetArgumentExpToken(0);
  TVersoExprToken* low = t.GetArgumentExpToken(1);
  TVersoExprToken* high = t.GetArgumentExpToken(2);
  if (!value || !low || !high) return false;
  EvaluateToken(value, c, depth + 1);
  EvaluateToken(low, c, depth + 1);
  EvaluateToken(high, c, depth + 1);
  // Both bounds are inclusive and tested in turn: 5 BETWEEN 5 AND 9 passes 5 >= 5 and then 5 <= 9.
  // Bounds in descending order match nothing with ordinary numbers.
  SetBooleanResult(t, false);
  EvaluateBinary(eoGE, *value, *low, c.LocaleID, t);
  if (TokenWord(t) == 0) return false;
  // The node still holds true from the lower bound, so it has to be reset; otherwise a pair
  // without a rule would pass the upper bound on that leftover.
  SetBooleanResult(t, false);
  EvaluateBinary(eoLE, *value, *high, c.LocaleID, t);
  return TokenWord(t) != 0;
}

void EvaluateExtBinary(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  switch (t.TokenOperator()) {
    case eoLIKE:
      SetBooleanResult(t, EvaluateLike(t, c, depth));
      break;
    case eoNOTLIKE:
      // The NOT forms negate the finished truth value and know no third state, so a NULL value
      // makes LIKE false and NOT LIKE true.
      SetBooleanResult(t, !EvaluateLike(t, c, depth));
      break;
    case eoIN:
      SetBooleanResult(t, EvaluateIn(t, c, depth));
      break;
    case eoNOTIN:
      SetBooleanResult(t, !EvaluateIn(t, c, depth));
      break;
    case eoBETWEEN:
      SetBooleanResult(t, EvaluateBetween(t, c, depth));
      break;
    case eoNOTBETWEEN:
      SetBooleanResult(t, !EvaluateBetween(t, c, depth));
      break;
    default:
      break;  // sub-selects belong to the statement language
  }
}

// --- Node types ----------------------------------------------------------------

void EvaluateBinaryToken(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  TVersoExprToken* left = t.LeftExpToken();
  TVersoExprToken* right = t.RightExpToken();
  if (!left || !right) return;
  // Cleared up front because the node is reused for each record; arithmetic sets the flag again
  // when an operand is NULL or a divisor is 0.
  t.SetIsNull(false);
  TVersoExprOperator op = t.TokenOperator();
  if (op == eoAND || op == eoOR) {
    EvaluateToken(left, c, depth + 1);
    bool leftTrue = TokenWord(*left) != 0;
    // The right operand is skipped when the left decides; the result is
    // then the left value.
    if (leftTrue == (op == eoAND)) {
      // AND gets here with a true left operand and OR with a false one, the cases in which the
      // left operand alone does not decide.
      EvaluateToken(right, c, depth + 1);
      EvaluateBinary(op, *left, *right, c.LocaleID, t);
    } else {
      PutWordLE(t.Value(), TokenWord(*left));
    }
    return;
  }
  EvaluateToken(left, c, depth + 1);
  EvaluateToken(right, c, depth + 1);
  if (op == eoADD && IsTextType(left->DataType()) && IsTextType(right->DataType())) {
    // Text sizes include the terminating zero and the joined text needs one of them: 6 + 4 - 1 =
    // 9. This has to follow the evaluation of the operands, since a nested concatenation sets its
    // own size then.
    std::int64_t size = std::int64_t{left->DataSize()} + right->DataSize() - 1;
    if (size > MaxExprValueSize) RaiseValueTooLarge(t);
    // Two operands of size 0 would give -1; the lower limit leaves room for the terminating zero.
    t.SetDataSize(static_cast<std::int32_t>(std::max<std::int64_t>(size, 1)));
    t.SetDataDecimals(0);
  }
  EvaluateBinary(op, *left, *right, c.LocaleID, t);
}

void EvaluateCompareToken(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  TVersoExprToken* left = t.LeftExpToken();
  TVersoExprToken* right = t.RightExpToken();
  if (!left || !right) return;
  EvaluateToken(left, c, depth + 1);
  EvaluateToken(right, c, depth + 1);
  // The left operand's type alone decides. The partial length and the case setting apply to the
  // text branch; other types are compared by the ordinary operator rules. EvaluateStringCompare
  // takes the right operand before the left.
  if (IsTextType(left->DataType())) {
    std::uint16_t partial = static_cast<std::uint16_t>(std::clamp(t.PartialLength(), 0, 65535));
    EvaluateStringCompare(t.TokenOperator(), partial, t.CaseInsensitive(), c.LocaleID, t, *right,
                          *left);
  } else {
    EvaluateBinary(t.TokenOperator(), *left, *right, c.LocaleID, t);
  }
}

void EvaluateField(TVersoExprToken& t, const TVersoEvalContext& c) {
  // Removes a NULL left from the previous record before the reader fills the node.
  t.SetIsNull(false);
  // Calling an empty std::function would throw std::bad_function_call, so a missing reader is
  // reported as an engine error with the column's name and position.
  if (!c.ReadField)
    GetEngineManager().RaiseError(
        VERSO_SQLPARSE, {}, {}, {}, {}, {}, {},
        "Internal error: Column \"" + t.FieldName() + "\" specified illegally", {}, {}, t.Line(),
        t.Column());
  c.ReadField(c.RecordBuffer, t);
}

}  // namespace

void RaiseValueTooLarge(const TVersoExprToken& Token) {
  GetEngineManager().RaiseError(
      VERSO_INVALIDFILTER, {}, {}, {}, {}, {}, {},
      "Result of " + Token.TokenLiteral() + " too large in filter expression", {}, {}, Token.Line(),
      Token.Column());
}

void EvaluateToken(TVersoExprToken* Token, const TVersoEvalContext& Context, int Depth) {
  if (!Token) return;
  // EvaluateFunction starts at 1 and each level of operands adds 1, so the limit bounds the
  // recursion and with it the stack.
  if (Depth > MaxEvalDepth) RaiseNestingError(Token);
  TVersoExprToken& t = *Token;
  t.SetInvalidValue(false);
  switch (t.TokenType()) {
    case etUNARY:
      t.SetIsNull(false);
      if (TVersoExprToken* operand = t.LeftExpToken()) {
        EvaluateToken(operand, Context, Depth + 1);
        EvaluateUnary(t.TokenOperator(), *operand, t);
      }
      break;
    case etBINARY:
      EvaluateBinaryToken(t, Context, Depth);
      break;
    case etCOMPARE:
      EvaluateCompareToken(t, Context, Depth);
      break;
    case etEXTBINARY:
      EvaluateExtBinary(t, Context, Depth);
      break;
    case etFIELD:
      EvaluateField(t, Context);
      break;
    case etFUNC:
      EvaluateFunctionToken(t, Context, Depth);
      break;
    default:
      break;  // constants stand as parsed or folded
  }
  // Placed after the switch so that Boolean nodes of all types pass through it, constants and
  // freshly read fields included, before a parent looks at their word.
  if (t.DataType() == vdtBoolean) PutWordLE(t.Value(), NormalizeBooleanWord(TokenWord(t)));
}

void EvaluateFunction(TVersoExprToken* Token, void* RecordBuffer, TVersoLocaleID LocaleID,
                      const TVersoFieldValueEvent& ReadField) {
  // The context holds ReadField by reference and lives for this call, so nodes must not keep the
  // context.
  TVersoEvalContext context{RecordBuffer, LocaleID, ReadField};
  EvaluateToken(Token, context, 1);
}

void EvaluateUnary(TVersoExprOperator Operator, const TVersoExprToken& Operand,
                   TVersoExprToken& Result) {
  // NOT looks at the value word and not at the null flag: a NULL operand with a zero-filled value
  // gives true, and the result itself is never NULL.
  if (Operator == eoNOT) {
    SetBooleanResult(Result, TokenWord(Operand) == 0);
    return;
  }
  if (Operator != eoMINUS && Operator != eoPLUS) return;
  if (Operand.IsNull()) {
    SetNullResult(Result);
    return;
  }
  bool minus = Operator == eoMINUS;
  const std::uint8_t* v = Operand.Value();
  std::uint8_t* out = Result.Value();
  Result.SetIsNull(false);
  switch (Operand.DataType()) {
    case vdtDate:
    case vdtTime:
    case vdtInteger:
      // Negation is computed as a checked 0 - value: the lowest 32-bit value, -2147483648, has no
      // positive counterpart and raises the filter error.
      PutInt32LE(out, minus ? CheckedArithmetic32(eoSUB, 0, GetInt32LE(v), Result) : GetInt32LE(v));
      break;
    case vdtSmallInt: {
      const std::int16_t value = GetInt16LE(v);
      // The same limit for 16 bits: -32768 would become 32768, which a SmallInt cannot hold.
      if (minus && value == INT16_MIN) RaiseValueTooLarge(Result);
      PutWordLE(out, static_cast<std::uint16_t>(minus ? -value : value));
      break;
    }
    case vdtWord: {
      std::uint16_t value = GetWordLE(v);
      PutWordLE(out, static_cast<std::uint16_t>(minus ? 0u - value : value));
      break;
    }
    case vdtFloat:
    case vdtTimestamp:
      PutDoubleLE(out, minus ? -GetDoubleLE(v) : GetDoubleLE(v));
      break;
    case vdtBcd: {
      std::int64_t value = GetBcdCurrency(v);
      // The operand's decimals are passed on, so a change of sign does not alter the scale of the
      // stored record.
      PutBcdCurrency(out, Operand.DataDecimals(),
                     minus ? CheckedArithmetic(eoSUB, 0, value, Result) : value);
      break;
    }
    case vdtLargeInt:
      PutInt64LE(out, minus ? CheckedArithmetic(eoSUB, 0, GetInt64LE(v), Result) : GetInt64LE(v));
      break;
    default:
      break;
  }
}

void EvaluateBinary(TVersoExprOperator Operator, const TVersoExprToken& Left,
                    const TVersoExprToken& Right, TVersoLocaleID LocaleID,
                    TVersoExprToken& Result) {
  switch (Operator) {
    case eoEQ:
    case eoNE:
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE:
      EvaluateComparison(Operator, Left, Right, LocaleID, Result);
      break;
    case eoAND:
      // Both operands must already be evaluated here; skipping the right one is the work of
      // EvaluateBinaryToken.
      SetBooleanResult(Result, TokenWord(Left) != 0 && TokenWord(Right) != 0);
      break;
    case eoOR:
      SetBooleanResult(Result, TokenWord(Left) != 0 || TokenWord(Right) != 0);
      break;
    case eoADD:
    case eoSUB:
    case eoMUL:
    case eoDIV:
    case eoMOD:
      EvaluateArithmetic(Operator, Left, Right, Result);
      break;
    default:
      break;
  }
}

void EvaluateStringCompare(TVersoExprOperator Operator, std::uint16_t PartialLength,
                           bool CaseInsensitive, TVersoLocaleID LocaleID, TVersoExprToken& Result,
                           const TVersoExprToken& Right, const TVersoExprToken& Left) {
  // Ordering operators leave Result untouched. The parameter list has Right before Left, which
  // callers have to keep in mind as both have the same type.
  if (Operator != eoEQ && Operator != eoNE) return;
  bool equal;
  if (Left.IsNull() || Right.IsNull()) {
    // Two NULLs are equal and a NULL differs from a value, the same rule as in EvaluateComparison,
    // so NULL <> 'a' is true.
    equal = Left.IsNull() && Right.IsNull();
  } else if (Left.DataType() == vdtNone || Right.DataType() == vdtNone) {
    equal = false;
  } else {
    equal =
        LocaleCompareStr(LocaleID, TokenChars(Left), TokenChars(Right), PartialLength,
                         CaseInsensitive ? TVersoCase::Insensitive : TVersoCase::Sensitive) == 0;
  }
  SetBooleanResult(Result, Operator == eoEQ ? equal : !equal);
}
