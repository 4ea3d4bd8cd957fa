// The built-in functions of the expression language, the date-part
// extraction, the rounding routines and the per-record share of the
// aggregates. Result types and sizes were set by the verifier; a function
// writes its value into the function node.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/MathUtils.h"
#include "tablestore/base/BaseServices.h"
#include "tablestore/base/TextForms.h"
#include "tablestore/expr/ExprBcd.h"
#include "tablestore/expr/ExprDataSource.h"
#include "tablestore/expr/ExprEvaluation.h"
#include "tablestore/expr/ExprValues.h"

namespace {

// Splits a timestamp in EvaluateExtract: the quotient is the day number, the remainder the
// milliseconds since midnight.
constexpr std::int64_t MSecsPerDayCount = 86400000;
// Highest day number with calendar parts, counted from day 1 at 0001-01-01; EvaluateExtract tests
// against it before it narrows the day to 32 bits.
constexpr std::int32_t LastEngineDay = 3652059;  // 9999-12-31

// --- Helpers -------------------------------------------------------------------

TVersoExprToken* Arg(TVersoExprToken& t, std::int32_t index) {
  // Fetches the node without evaluating it, so that Case, IF and IFNULL can hand over one branch
  // and leave the others untouched.
  return t.GetArgumentExpToken(index);
}

// Evaluates the argument when there is one; the node or nullptr.
TVersoExprToken* Evaluated(TVersoExprToken& t, std::int32_t index, const TVersoEvalContext& c,
                           int depth) {
  TVersoExprToken* argument = t.GetArgumentExpToken(index);
  // Called for a missing argument too, so callers must test the returned pointer themselves. The
  // depth grows by one for each level of the tree.
  EvaluateToken(argument, c, depth + 1);
  return argument;
}

// A string result; an empty one makes the node NULL.
void SetTextResult(TVersoExprToken& t, std::string_view text) {
  // The extra byte is the terminating zero. The size is tested before the text is written into the
  // node.
  if (static_cast<std::int64_t>(text.size()) + 1 > MaxExprValueSize) RaiseValueTooLarge(t);
  SetTokenText(t, text);
  t.SetIsNull(text.empty());
}

void SetIntegerResult(TVersoExprToken& t, std::int32_t value) {
  // The flag belongs to the node and outlives a record, so it is cleared together with writing the
  // value.
  t.SetIsNull(false);
  PutInt32LE(t.Value(), value);
}

void SetLargeIntResult(TVersoExprToken& t, std::int64_t value) {
  t.SetIsNull(false);
  PutInt64LE(t.Value(), value);
}

void SetFloatResult(TVersoExprToken& t, long double value) {
  // The value is narrowed to the stored double here. A long double beyond the double range would
  // turn into an infinity, which is why several callers pass their result through Checked first.
  t.SetIsNull(false);
  PutDoubleLE(t.Value(), static_cast<double>(value));
}

// Arithmetic faults raise EConvertError, also when the result does not fit
// the stored double, so a filter never goes on with a NaN or an infinity.
long double Checked(long double value) {
  if (std::isnan(value)) throw EConvertError("Invalid floating point operation");
  // Tested after narrowing: where long double is wider than double, 1e400 is finite as a long
  // double but infinite as the value to be stored.
  if (std::isinf(static_cast<double>(value))) throw EConvertError("Floating point overflow");
  return value;
}

std::int32_t CountArgument(const TVersoExprToken* t) {
  // A missing argument counts as 0, and each caller decides what 0 means: Substring raises it to
  // start 1, rounding takes it as no decimals. The null flag is not looked at here, so RandomValue
  // tests it before calling.
  return t ? NumericValueAsInteger(t->DataType(), t->Value()) : 0;
}

// Non-overlapping occurrences, left to right; an empty search finds none.
std::vector<std::size_t> Occurrences(std::string_view text, std::string_view search) {
  std::vector<std::size_t> found;
  // An empty search matches at every position and would advance by 0, so the loop below would
  // never end.
  if (search.empty()) return found;
  // Offsets are zero-based. Resuming behind the whole match keeps matches apart: "aa" in "aaaa" is
  // found at 0 and 2, not at 1.
  for (std::size_t at = text.find(search); at != std::string_view::npos;
       at = text.find(search, at + search.size()))
    found.push_back(at);
  return found;
}

// --- String functions ----------------------------------------------------------

void CaseFunction(TVersoExprToken& t, const TVersoEvalContext& c, int depth, bool upper) {
  TVersoExprToken* text = Evaluated(t, 0, c, depth);
  if (!text) return;
  // The text is copied first and converted in the function node's own buffer, so the argument
  // keeps its original case for other readers. The size is taken over from the argument and not
  // measured again after the conversion.
  t.CopyValue(*text);
  t.SetDataSize(text->DataSize());
  char* chars = reinterpret_cast<char*>(t.Value());
  if (upper)
    LocaleUpperCase(c.LocaleID, chars);
  else
    LocaleLowerCase(c.LocaleID, chars);
  // An empty text becomes NULL here as well, matching SetTextResult, which this function bypasses.
  if (!t.IsNull() && chars[0] == 0) t.SetIsNull(true);
}

void Substring(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  TVersoExprToken* text = Evaluated(t, 0, c, depth);
  TVersoExprToken* start = Evaluated(t, 1, c, depth);
  TVersoExprToken* count = Evaluated(t, 2, c, depth);
  std::string_view value = text ? TokenText(*text) : std::string_view();
  // Positions are one-based, and a start below 1 is taken as 1.
  std::int64_t from = std::max<std::int64_t>(CountArgument(start), 1);
  // Characters from the start to the end of the text. For "abcdef" with start 3 and count 2 this
  // is 4, the count lowers it to 2, and the result is "cd". Without a count the rest of the text
  // is taken.
  std::int64_t n = static_cast<std::int64_t>(value.size()) - from + 1;
  if (count) n = std::min<std::int64_t>(n, CountArgument(count));
  // A start behind the end or a negative count gives a negative length, which becomes 0. The empty
  // case must then avoid substr, which throws when the position exceeds the size: start 5 in "abc"
  // would ask for position 4.
  n = std::max<std::int64_t>(n, 0);
  SetTextResult(
      t, n == 0 ? std::string_view()
                : value.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(n)));
}

void Replace(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  // The arguments are ordered search, replacement, text, so the text to work on is the last one.
  TVersoExprToken* text = Evaluated(t, 2, c, depth);
  TVersoExprToken* replacement = Evaluated(t, 1, c, depth);
  TVersoExprToken* search = Evaluated(t, 0, c, depth);
  if (!text || !replacement || !search) return;
  std::string_view value = TokenText(*text);
  std::string_view with = TokenText(*replacement);
  std::string_view what = TokenText(*search);
  std::vector<std::size_t> found = Occurrences(value, what);
  // The exact size is computed before anything is built, so an oversized result is refused without
  // allocating it. The difference is signed because a replacement may be shorter than the search:
  // "a-b-c" with "-" replaced by "--" gives 5 + 2 * (2 - 1) + 1 = 8.
  std::int64_t size =
      static_cast<std::int64_t>(value.size()) +
      static_cast<std::int64_t>(found.size()) *
          (static_cast<std::int64_t>(with.size()) - static_cast<std::int64_t>(what.size())) +
      1;
  if (size > MaxExprValueSize) RaiseValueTooLarge(t);
  std::string result;
  result.reserve(static_cast<std::size_t>(size));
  std::size_t from = 0;
  // Each round copies the gap before a match, then the replacement, and moves behind the match.
  // The append after the loop adds the tail, which is the whole text when nothing was found.
  for (std::size_t at : found) {
    result.append(value.substr(from, at - from)).append(with);
    from = at + what.size();
  }
  result.append(value.substr(from));
  SetTextResult(t, result);
}

// Serves POS and OCCURS from the same list of matches. For "na" in "banana" the offsets are 2 and
// 4, so POS gives 3 (one-based) and OCCURS gives 2. No match, an empty search and a NULL text all
// give 0, not NULL.
void Position(TVersoExprToken& t, const TVersoEvalContext& c, int depth, bool count) {
  TVersoExprToken* search = Evaluated(t, 0, c, depth);
  TVersoExprToken* text = Evaluated(t, 1, c, depth);
  if (!search || !text || text->IsNull()) {
    SetIntegerResult(t, 0);
    return;
  }
  std::vector<std::size_t> found = Occurrences(TokenText(*text), TokenText(*search));
  if (count)
    SetIntegerResult(t, static_cast<std::int32_t>(found.size()));
  else
    SetIntegerResult(t, found.empty() ? 0 : static_cast<std::int32_t>(found.front() + 1));
}

void Trim(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  // Only the text is evaluated; the character comes from argument 0 as it is.
  TVersoExprToken* characters = Arg(t, 0);
  TVersoExprToken* text = Evaluated(t, 1, c, depth);
  if (!characters || !text) return;
  if (text->IsNull()) {
    SetNullResult(t);
    return;
  }
  // One character is trimmed; further characters of argument 0 are ignored.
  char trimmed = TokenChars(*characters)[0];
  // The view is narrowed from both ends without copying; the text argument itself stays as it is.
  std::string_view value = TokenText(*text);
  // Each loop is skipped just for the opposite one-sided operator, so eoTRIMBOTH runs both. A text
  // made up entirely of the trimmed character ends empty and so becomes NULL.
  if (t.TokenOperator() != eoTRIMTRAILING)
    while (!value.empty() && value.front() == trimmed) value.remove_prefix(1);
  if (t.TokenOperator() != eoTRIMLEADING)
    while (!value.empty() && value.back() == trimmed) value.remove_suffix(1);
  SetTextResult(t, value);
}

void LeftRight(TVersoExprToken& t, const TVersoEvalContext& c, int depth, bool left) {
  TVersoExprToken* text = Evaluated(t, 0, c, depth);
  TVersoExprToken* count = Evaluated(t, 1, c, depth);
  std::string_view value = text ? TokenText(*text) : std::string_view();
  // Negative counts must become 0 before the cast, since a negative number would turn into a huge
  // unsigned one.
  std::size_t n = static_cast<std::size_t>(std::max(CountArgument(count), 0));
  // With count 2, "abc" gives "ab" on the left and "bc" on the right. With count 5 the left form
  // gives "abc" and the right form NULL.
  if (left)
    SetTextResult(t, value.substr(0, std::min(n, value.size())));
  else  // a text shorter than the count gives nothing, not the whole text
    SetTextResult(t, n > value.size() ? std::string_view() : value.substr(value.size() - n));
}

void Repeat(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  TVersoExprToken* text = Evaluated(t, 0, c, depth);
  TVersoExprToken* count = Evaluated(t, 1, c, depth);
  std::string_view value = text ? TokenText(*text) : std::string_view();
  std::int64_t times = std::max(CountArgument(count), 0);
  // Multiplied in 64 bits, because a large count times the text length can exceed 32 bits; the
  // limit is tested before the buffer is reserved.
  std::int64_t size = times * static_cast<std::int64_t>(value.size()) + 1;
  if (size > MaxExprValueSize) RaiseValueTooLarge(t);
  std::string result;
  result.reserve(static_cast<std::size_t>(size));
  // An empty text passes the size test with any count, so the second condition saves up to two
  // billion rounds that would append nothing.
  for (std::int64_t i = 0; i < times && !value.empty(); ++i) result.append(value);
  SetTextResult(t, result);
}

void Concat(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  TVersoExprToken* left = Evaluated(t, 0, c, depth);
  TVersoExprToken* right = Evaluated(t, 1, c, depth);
  if (!left || !right) return;
  // Both sizes include a terminating zero and the result needs one: "ab" (3) and "cde" (4) give 3
  // + 4 - 1 = 6.
  std::int64_t size = std::int64_t{left->DataSize()} + right->DataSize() - 1;
  if (size > MaxExprValueSize) RaiseValueTooLarge(t);
  t.SetDataSize(static_cast<std::int32_t>(std::max<std::int64_t>(size, 1)));
  t.SetDataDecimals(0);
  t.SetIsNull(false);
  // The joining itself is left to the + operator, so CONCAT and + share one set of rules. The size
  // and flag of the node are prepared before the call because it writes into this node.
  EvaluateBinary(eoADD, *left, *right, c.LocaleID, t);
  if (TokenChars(t)[0] == 0) t.SetIsNull(true);
}

// --- Conditional functions -----------------------------------------------------

void AssignFrom(TVersoExprToken& t, TVersoExprToken* source, const TVersoEvalContext& c,
                int depth) {
  // A branch that is not there, such as an IF without its third argument, yields NULL.
  if (!source) {
    SetNullResult(t);
    return;
  }
  EvaluateToken(source, c, depth + 1);
  // The branches may differ in type from the function, so the value is converted to the type the
  // verifier gave this node.
  CastValue(t, *source);
}

void Coalesce(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  for (TVersoExprToken* argument : t.ArgumentExpTokens()) {
    if (!argument) continue;
    EvaluateToken(argument, c, depth + 1);
    // The first value that is not NULL ends the search, and the arguments behind it are not
    // evaluated for this record.
    if (!argument->IsNull()) {
      CastValue(t, *argument);
      return;
    }
  }
  SetNullResult(t);
}

void NullIf(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  TVersoExprToken* first = Evaluated(t, 0, c, depth);
  TVersoExprToken* second = Evaluated(t, 1, c, depth);
  if (!first || !second) return;
  // A third argument, when present, is no operand but a work node for the comparison result, which
  // saves creating a node for each record.
  TVersoExprToken* work = Arg(t, 2);
  TVersoExprToken* scratch = work ? nullptr : TVersoExprToken::Create();
  TVersoExprToken& comparison = work ? *work : *scratch;
  // EvaluateBinary leaves the result unchanged for a pair of types it refuses. Clearing it first
  // makes such a pair count as not equal, instead of reusing the previous record's answer.
  PutWordLE(comparison.Value(), 0);
  EvaluateBinary(eoEQ, *first, *second, c.LocaleID, comparison);
  bool equal = TokenWord(comparison) != 0;
  FreeExpression(scratch);
  if (equal)
    SetNullResult(t);
  else
    CastValue(t, *first);
}

// Conditions hang below argument 0 and results below argument 1, paired by index. The two list
// nodes are not evaluated themselves, as that would evaluate every entry; the entries lie two
// levels below this node, hence the depths used here.
void Case(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  TVersoExprToken* options = Arg(t, 0);
  TVersoExprToken* results = Arg(t, 1);
  if (!options || !results) return;
  for (std::int32_t i = 0; i < options->ArgumentCount(); ++i) {
    TVersoExprToken* condition = options->GetArgumentExpToken(i);
    EvaluateToken(condition, c, depth + 2);
    // The first true condition wins; later conditions and the other results stay unevaluated.
    if (condition && TokenWord(*condition) != 0) {
      AssignFrom(t, results->GetArgumentExpToken(i), c, depth + 1);
      return;
    }
  }
  // One result more than there are conditions is the ELSE value: with 2 conditions and 3 results,
  // the result at index 2 is used. Without it the outcome is NULL.
  if (results->ArgumentCount() > options->ArgumentCount())
    AssignFrom(t, results->GetArgumentExpToken(results->ArgumentCount() - 1), c, depth + 1);
  else
    SetNullResult(t);
}

// --- Mathematical functions ----------------------------------------------------

// The smallest value of a signed type has no positive counterpart in it:
// refused like any other integer result beyond its type.
template <class TInt>
TInt CheckedAbs(TInt Value, const TVersoExprToken& t) {
  if (Value == std::numeric_limits<TInt>::min()) RaiseValueTooLarge(t);
  // Negating a 16-bit value is done in int, so the cast brings it back to the type. For 16 bits,
  // -32767 gives 32767 while -32768 has been refused above.
  return Value < 0 ? static_cast<TInt>(-Value) : Value;
}

// Works in the argument's own type and writes that same width, so large integers and currency
// values do not pass through floating point. It relies on the verifier giving the function the
// argument's type.
void Abs(TVersoExprToken& t, const TVersoExprToken& x) {
  const std::uint8_t* v = x.Value();
  std::uint8_t* out = t.Value();
  t.SetIsNull(false);
  switch (x.DataType()) {
    case vdtSmallInt:
      PutWordLE(out, static_cast<std::uint16_t>(CheckedAbs(GetInt16LE(v), t)));
      break;
    case vdtInteger:
      PutInt32LE(out, CheckedAbs(GetInt32LE(v), t));
      break;
    case vdtLargeInt:
      PutInt64LE(out, CheckedAbs(GetInt64LE(v), t));
      break;
    case vdtWord:
      PutWordLE(out, GetWordLE(v));
      break;
    case vdtFloat:
      PutDoubleLE(out, std::fabs(GetDoubleLE(v)));
      break;
    case vdtBcd:
      // The value is handled as a 64-bit integer with four implied decimals, so -12.5 is -125000
      // and becomes 125000. The argument's number of decimals is kept.
      PutBcdCurrency(out, x.DataDecimals(), CheckedAbs(GetBcdCurrency(v), t));
      break;
    default:
      break;
  }
}

void RoundOrTruncate(TVersoExprToken& t, const TVersoExprToken& x, const TVersoExprToken* places,
                     bool round) {
  // Without a second argument this is 0, which rounds or truncates to a whole number.
  std::uint8_t digits = static_cast<std::uint8_t>(CountArgument(places));
  t.SetIsNull(false);
  switch (x.DataType()) {
    case vdtFloat: {
      long double value = GetDoubleLE(x.Value());
      PutDoubleLE(t.Value(), static_cast<double>(round ? RoundFloat(digits, value)
                                                       : TruncateFloat(digits, value)));
      break;
    }
    case vdtBcd: {
      std::int64_t value = GetBcdCurrency(x.Value());
      // Rounding stores with the decimals of the function node, truncation with those of the
      // argument.
      std::uint8_t decimals = round ? t.DataDecimals() : x.DataDecimals();
      PutBcdCurrency(t.Value(), decimals,
                     round ? RoundCurrency(digits, value) : TruncateCurrency(digits, value));
      break;
    }
    default:
      // The remaining types are copied byte for byte. The clamp keeps a negative size from
      // becoming a huge count and limits the copy to 8 bytes.
      std::memcpy(t.Value(), x.Value(), static_cast<std::size_t>(std::clamp(x.DataSize(), 0, 8)));
      break;
  }
}

std::int64_t Ceiling(long double x) {
  // Computed in 32 bits and only then widened, so a value beyond the 32-bit
  // range wraps.
  std::int64_t whole = Trunc(static_cast<double>(x));
  std::uint32_t result = static_cast<std::uint32_t>(whole);
  // Truncation goes toward zero, so just positive fractions need the step up: 2.1 gives 3, -2.5
  // stays at -2. The arithmetic is unsigned because signed overflow is undefined; 3000000000 comes
  // out as -1294967296.
  if (x - static_cast<long double>(whole) > 0) ++result;
  return static_cast<std::int32_t>(result);
}

std::int64_t FloorValue(long double x) {
  std::int64_t whole = Trunc(static_cast<double>(x));
  std::uint32_t result = static_cast<std::uint32_t>(whole);
  // The mirror image of Ceiling: -2.5 truncates to -2 and steps down to -3, while 2.9 stays at 2.
  if (x - static_cast<long double>(whole) < 0) --result;
  return static_cast<std::int32_t>(result);
}

double RandomValue(const TVersoExprToken* range) {
  // One generator, seeded on first use, serves all evaluations in the process. Drawing changes its
  // state, so the lock must be held for every draw.
  static std::mutex lock;
  static std::mt19937_64 generator{std::random_device{}()};
  std::lock_guard<std::mutex> guard(lock);
  if (!range || range->IsNull()) return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
  std::int32_t n = CountArgument(range);
  // The distribution below needs a lower bound not above its upper one, so a range without numbers
  // is answered with 0. Both bounds are inclusive: a range of 6 gives 0 to 5.
  if (n <= 0) return 0;
  return static_cast<double>(std::uniform_int_distribution<std::int32_t>(0, n - 1)(generator));
}

void MathFunction(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  TVersoExprOperator op = t.TokenOperator();
  // PI and RAND are settled before the NULL test below, because they give a value even without an
  // argument.
  if (op == eoPI) return SetFloatResult(t, 3.141592653589793);
  if (op == eoRAND) return SetFloatResult(t, RandomValue(Evaluated(t, 0, c, depth)));
  TVersoExprToken* first = Evaluated(t, 0, c, depth);
  TVersoExprToken* second = Evaluated(t, 1, c, depth);
  // NULL in gives NULL out. The second argument is required for ATAN2 and POWER alone; ROUND and
  // TRUNCATE manage without it.
  if (!first || first->IsNull() ||
      ((op == eoATAN2 || op == eoPOWER) && (!second || second->IsNull()))) {
    SetNullResult(t);
    return;
  }
  long double x = NumericValueAsFloat(first->DataType(), first->Value());
  long double y = second ? NumericValueAsFloat(second->DataType(), second->Value()) : 0;
  switch (op) {
    case eoABS:
      // ABS, ROUND and TRUNCATE receive the node rather than x, so that they can work in its own
      // type.
      Abs(t, *first);
      break;
    case eoROUND:
    case eoTRUNCATE:
      RoundOrTruncate(t, *first, second, op == eoROUND);
      break;
    case eoACOS:
    case eoASIN:
      // Arguments outside the domain give NULL here, as they do for COT, EXP and the logarithms.
      // Functions that go through Checked raise an error instead, for example SQRT of -1.
      if (x < -1 || x > 1 || std::isnan(x))
        SetNullResult(t);
      else
        SetFloatResult(t, op == eoACOS ? std::acos(x) : std::asin(x));
      break;
    case eoATAN:
      SetFloatResult(t, Checked(std::atan(x)));
      break;
    case eoATAN2:
      SetFloatResult(t, Checked(std::atan2(x, y)));
      break;
    case eoCEILING:
      SetLargeIntResult(t, Ceiling(x));
      break;
    case eoFLOOR:
      SetLargeIntResult(t, FloorValue(x));
      break;
    case eoCOS:
      SetFloatResult(t, Checked(std::cos(x)));
      break;
    case eoSIN:
      SetFloatResult(t, Checked(std::sin(x)));
      break;
    case eoTAN:
      SetFloatResult(t, Checked(std::tan(x)));
      break;
    case eoCOT: {
      long double tangent = std::tan(x);
      // Where the tangent is 0 the cotangent has no value; NAN leads to the NULL branch, so COT(0)
      // is NULL.
      long double value = tangent == 0 ? NAN : 1 / tangent;
      if (std::isnan(value) || std::isinf(value))
        SetNullResult(t);
      else
        SetFloatResult(t, value);
      break;
    }
    case eoDEGREES:
      SetFloatResult(t, Checked(x * 180 / 3.141592653589793238L));
      break;
    case eoRADIANS:
      SetFloatResult(t, Checked(x * 3.141592653589793238L / 180));
      break;
    case eoEXP: {
      long double value = std::exp(x);
      // The last test is needed where long double is wider than double: EXP(710) is about 2.2e308,
      // finite there but above DBL_MAX, and so gives NULL.
      if (std::isinf(value) || std::isnan(value) || value > DBL_MAX)
        SetNullResult(t);
      else
        SetFloatResult(t, value);
      break;
    }
    case eoLOG:
    case eoLOG10:
      // Written as a negation so that a NaN, which fails every ordered comparison, also gives
      // NULL.
      if (!(x > 0))
        SetNullResult(t);
      else
        SetFloatResult(t, op == eoLOG ? std::log(x) : std::log10(x));
      break;
    case eoPOWER:
      // Checked turns a fractional power of a negative number and 0 raised to a negative power
      // into errors.
      SetFloatResult(t, Checked(std::pow(x, y)));
      break;
    case eoSIGN:
      SetIntegerResult(t, x > 0 ? 1 : (x < 0 ? -1 : 0));
      break;
    case eoSQRT:
      SetFloatResult(t, Checked(std::sqrt(x)));
      break;
    case eoMSECSYEARS:
    case eoMSECSDAYS:
    case eoMSECSHOURS:
    case eoMSECSMINS:
    case eoMSECSSECS:
    case eoMSECSMSECS: {
      // Fractions of a millisecond are dropped first; the operator then selects one component of
      // the duration.
      std::int64_t msecs = Trunc(static_cast<double>(x));
      std::int64_t part = op == eoMSECSYEARS   ? MSecsYears(msecs)
                          : op == eoMSECSDAYS  ? MSecsDays(msecs)
                          : op == eoMSECSHOURS ? MSecsHours(msecs)
                          : op == eoMSECSMINS  ? MSecsMinutes(msecs)
                          : op == eoMSECSSECS  ? MSecsSeconds(msecs)
                                               : MSecsRemainder(msecs);
      SetIntegerResult(t, static_cast<std::int32_t>(part));
      break;
    }
    default:
      break;
  }
}

// --- Full text and current values ----------------------------------------------

void TextFunction(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  TVersoExprToken* search = Evaluated(t, 0, c, depth);
  TVersoExprToken* field = Evaluated(t, 1, c, depth);
  bool occurs = t.TokenOperator() == eoTEXTOCCURS;
  // The search is carried out by the field's data source, so a second argument that has none gives
  // 0 or false.
  TVersoExprDataSource* source = field ? field->DataSource() : nullptr;
  if (!search || !source) {
    if (occurs)
      SetIntegerResult(t, 0);
    else
      SetBooleanResult(t, false);
    return;
  }
  std::string_view words = TokenText(*search);
  std::int32_t wordsLength = static_cast<std::int32_t>(words.size());
  if (occurs) {
    std::int32_t valueLength = static_cast<std::int32_t>(TokenText(*field).size());
    SetIntegerResult(t, source->TextOccurs(field->FieldNumber(), field->FieldName(), valueLength,
                                           field->Value(), wordsLength, words.data()));
  } else {
    // The size counts the terminating zero, which is taken off for the length passed on.
    SetBooleanResult(
        t, source->TextSearch(field->FieldNumber(), field->FieldName(), field->DataSize() - 1,
                              field->Value(), wordsLength, words.data()));
  }
}

// The clock is read at every evaluation, so records evaluated at different moments can see
// different values. Date and time are stored as integers, the timestamp as a floating point number
// of milliseconds.
void CurrentValue(TVersoExprToken& t) {
  switch (t.TokenOperator()) {
    case eoCURDATE:
      SetIntegerResult(t, EngineDateFromDateTime(Date()));
      break;
    case eoCURTIME:
      SetIntegerResult(t, EngineTimeFromDateTime(Time()));
      break;
    case eoCURTIMESTAMP:
      SetFloatResult(t, TimeStampToMSecs(DateTimeToTimeStamp(Now())));
      break;
    case eoCURGUID:
      SetTextResult(t, NewGUIDString());
      break;
    default:
      break;
  }
}

void Aggregate(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  TVersoExprToken* value = Evaluated(t, 0, c, depth);
  // The second argument of LIST is evaluated for its effect on its own node, which then holds the
  // value for this record.
  if (t.TokenOperator() == eoLIST) Evaluated(t, 1, c, depth);
  // Nothing is accumulated here: the node receives this record's value, replacing the one before.
  if (value) t.CopyValue(*value);
}

}  // namespace

// --- Rounding ------------------------------------------------------------------

long double RoundFloat(std::uint8_t Places, long double Value) {
  // Returning early also avoids a negative zero, which the ceil branch below would produce for 0.
  if (Value == 0) return 0;
  long double scale = std::pow(10.0L, std::min<int>(Places, 20));
  long double scaled = Value * scale;
  // Adding half a unit away from zero before cutting off rounds halves outward: 2.5 with 0 places
  // gives floor(3.0) = 3, and -2.5 gives ceil(-3.0) = -3.
  long double whole = Value > 0 ? std::floor(scaled + 0.5L) : std::ceil(scaled - 0.5L);
  return whole / scale;
}

long double TruncateFloat(std::uint8_t Places, long double Value) {
  if (Value == 0) return 0;
  long double scale = std::pow(10.0L, std::min<int>(Places, 20));
  // Cuts toward zero for both signs: -1.29 with 1 place becomes trunc(-12.9) = -12 and then -1.2.
  return std::trunc(Value * scale) / scale;
}

namespace {

std::int64_t CurrencyStep(std::uint8_t Places) {
  // The size of one unit of the last kept decimal in a value scaled by 10000: 2 places give 100.
  // From 4 places on the step is 1 and the value stays as it is.
  static const std::int64_t steps[] = {10000, 1000, 100, 10, 1};
  return steps[std::min<int>(Places, 4)];
}

}  // namespace

std::int64_t RoundCurrency(std::uint8_t Places, std::int64_t Value) {
  std::int64_t step = CurrencyStep(Places);
  // The remainder has the sign of the value, so subtracting it moves toward zero. For 1.2350
  // (12350) and 2 places the remainder is 50 and the base 12300; for -12350 they are -50 and
  // -12300.
  std::int64_t remainder = Value % step;
  std::int64_t base = Value - remainder;
  // Comparing the doubled remainder avoids halving the step. With 50 against 100 the half is
  // reached and 12300 becomes 12400, which is 1.24. With step 1 the remainder is 0 and nothing
  // moves.
  if (2 * (remainder < 0 ? -remainder : remainder) >= step) {
    // Halves away from zero; the result stays within range for step > 1.
    if (Value > 0 && base <= INT64_MAX - step) base += step;
    // If the step would leave the 64-bit range, it is omitted and the truncated base remains.
    if (Value < 0 && base >= INT64_MIN + step) base -= step;
  }
  return base;
}

std::int64_t TruncateCurrency(std::uint8_t Places, std::int64_t Value) {
  return Value - Value % CurrencyStep(Places);
}

// --- EXTRACT -------------------------------------------------------------------

void EvaluateExtract(const TVersoExprToken& Source, TVersoExprToken& Result) {
  if (Source.IsNull()) {
    SetNullResult(Result);
    return;
  }
  bool hasDate = Source.DataType() == vdtDate || Source.DataType() == vdtTimestamp;
  bool hasTime = Source.DataType() == vdtTime || Source.DataType() == vdtTimestamp;
  std::int64_t day = 0;
  std::int64_t msecs = 0;
  if (Source.DataType() == vdtDate) {
    day = GetInt32LE(Source.Value());
  } else if (Source.DataType() == vdtTime) {
    msecs = GetInt32LE(Source.Value());
  } else if (Source.DataType() == vdtTimestamp) {
    // A timestamp is a count of milliseconds held as a double. 90123004 splits into day 1 and
    // 3723004 milliseconds.
    std::int64_t total = Trunc(GetDoubleLE(Source.Value()));
    day = total / MSecsPerDayCount;
    msecs = total % MSecsPerDayCount;
  }
  // These zeros are the answer for a time without a date and for a day outside the calendar;
  // neither case gives NULL.
  int year = 0, month = 0, dayOfMonth = 0, week = 0, dayOfWeek = 0, dayOfYear = 0;
  // Days before 0001-01-01 or after 9999-12-31 have no calendar parts.
  if (hasDate && day >= 1 && day <= LastEngineDay) {
    TDateTime date = DateTimeFromEngineDate(static_cast<std::int32_t>(day));
    DecodeDate(date, year, month, dayOfMonth);
    week = IsoWeekNumber(date);
    dayOfWeek = IsoDayOfWeek(date);
    dayOfYear = DayOfYearNumber(date);
  }
  std::int64_t part = 0;
  switch (Result.TokenOperator()) {
    case eoEXTRACTYEAR:
      part = year;
      break;
    case eoEXTRACTMONTH:
      part = month;
      break;
    case eoEXTRACTWEEK:
      part = week;
      break;
    case eoEXTRACTDAY:
      part = dayOfMonth;
      break;
    case eoEXTRACTDAYOFWEEK:
      part = dayOfWeek;
      break;
    case eoEXTRACTDAYOFYEAR:
      part = dayOfYear;
      break;
    case eoEXTRACTHOUR:
      part = hasTime ? msecs / 3600000 : 0;
      break;
    // Larger units are removed by the remainder: for 3723004 milliseconds the hour is 1, the
    // minute 62 % 60 = 2, the second 3723 % 60 = 3 and the millisecond 4. The hour needs no
    // remainder because the day was already split off.
    case eoEXTRACTMINUTE:
      part = hasTime ? msecs / 60000 % 60 : 0;
      break;
    case eoEXTRACTSECOND:
      part = hasTime ? msecs / 1000 % 60 : 0;
      break;
    case eoEXTRACTMSECOND:
      part = hasTime ? msecs % 1000 : 0;
      break;
    default:
      break;
  }
  SetIntegerResult(Result, static_cast<std::int32_t>(part));
}

// --- Dispatch --------------------------------------------------------------------

void EvaluateFunctionToken(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  // The node still carries the flag of the previous record. Clearing it here lets the functions
  // below touch it just where their result is NULL.
  t.SetIsNull(false);
  switch (t.TokenOperator()) {
    case eoUPPER:
      CaseFunction(t, c, depth, true);
      break;
    case eoLOWER:
      CaseFunction(t, c, depth, false);
      break;
    case eoSUBSTRING:
      Substring(t, c, depth);
      break;
    case eoREPLACE:
      Replace(t, c, depth);
      break;
    case eoPOS:
      Position(t, c, depth, false);
      break;
    case eoOCCURS:
      Position(t, c, depth, true);
      break;
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      Trim(t, c, depth);
      break;
    case eoLENGTH: {
      TVersoExprToken* text = Evaluated(t, 0, c, depth);
      // The length of a NULL text is 0 rather than NULL, and it is counted in bytes.
      SetIntegerResult(
          t, text && !text->IsNull() ? static_cast<std::int32_t>(TokenText(*text).size()) : 0);
      break;
    }
    case eoLEFT:
      LeftRight(t, c, depth, true);
      break;
    case eoRIGHT:
      LeftRight(t, c, depth, false);
      break;
    case eoREPEAT:
      Repeat(t, c, depth);
      break;
    case eoCONCAT:
      Concat(t, c, depth);
      break;
    case eoCAST:
      AssignFrom(t, Arg(t, 0), c, depth);
      break;
    case eoIF: {
      TVersoExprToken* condition = Evaluated(t, 0, c, depth);
      // The condition is evaluated first, then just the branch it selects. A missing condition
      // counts as false.
      AssignFrom(t, condition && TokenWord(*condition) != 0 ? Arg(t, 1) : Arg(t, 2), c, depth);
      break;
    }
    case eoIFNULL: {
      TVersoExprToken* value = Evaluated(t, 0, c, depth);
      // This form takes three arguments: when the first is NULL the second is the result,
      // otherwise the third, not the tested value itself.
      AssignFrom(t, value && value->IsNull() ? Arg(t, 1) : Arg(t, 2), c, depth);
      break;
    }
    case eoCOALESCE:
      Coalesce(t, c, depth);
      break;
    case eoNULLIF:
      NullIf(t, c, depth);
      break;
    case eoCASE:
      Case(t, c, depth);
      break;
    case eoCASEOPTION:
    case eoCASERESULT:
      // Evaluates every entry when such a list is reached on its own; Case reads the entries
      // directly and does not come through here.
      for (TVersoExprToken* entry : t.ArgumentExpTokens()) EvaluateToken(entry, c, depth + 1);
      break;
    case eoMOD: {
      TVersoExprToken* left = Evaluated(t, 0, c, depth);
      TVersoExprToken* right = Evaluated(t, 1, c, depth);
      // Shares the rules of the operator form, so both give the same result for the same operands.
      if (left && right) EvaluateBinary(eoMOD, *left, *right, c.LocaleID, t);
      break;
    }
    case eoEXTRACTYEAR:
    case eoEXTRACTMONTH:
    case eoEXTRACTWEEK:
    case eoEXTRACTDAY:
    case eoEXTRACTDAYOFWEEK:
    case eoEXTRACTDAYOFYEAR:
    case eoEXTRACTHOUR:
    case eoEXTRACTMINUTE:
    case eoEXTRACTSECOND:
    case eoEXTRACTMSECOND:
      if (TVersoExprToken* source = Evaluated(t, 0, c, depth)) EvaluateExtract(*source, t);
      break;
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
      TextFunction(t, c, depth);
      break;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      // Only tables of a statement engine know their last value.
      Evaluated(t, 0, c, depth);
      SetIntegerResult(t, 0);
      break;
    case eoCURDATE:
    case eoCURTIME:
    case eoCURTIMESTAMP:
    case eoCURGUID:
      CurrentValue(t);
      break;
    case eoSUM:
    case eoRUNSUM:
    case eoCOUNT:
    case eoMIN:
    case eoMAX:
    case eoAVG:
    case eoSTDDEV:
    case eoLIST:
      Aggregate(t, c, depth);
      break;
    case eoCUSTOMFUNC:
      EvaluateCustomFunction(t, c, depth);
      break;
    default:
      // Every operator not listed above is taken as mathematical, so a new function of another
      // kind needs its own case here. MathFunction leaves the value alone for an operator it does
      // not know.
      MathFunction(t, c, depth);
      break;
  }
}
