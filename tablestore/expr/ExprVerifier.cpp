// The expression verifier; see ExprVerifier.h.
#include "tablestore/expr/ExprVerifier.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/FieldConversion.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/base/ValueConversions.h"
#include "tablestore/expr/EngineManagerBase.h"
#include "tablestore/expr/ExprTree.h"
#include "tablestore/expr/ExprValues.h"

namespace {

// Transforming booleans adds a level below the root of a rewritten node.
constexpr int MaxVerifyDepth = MaxExprDepth + 16;

// NumericTypes is built from this set when the program starts, and constants of one source file
// are initialized in the order they stand, so this one has to come first.
const TVersoDataTypeSet IntegerTypes{vdtSmallInt, vdtInteger, vdtWord, vdtLargeInt};
const TVersoDataTypeSet NumericTypes = IntegerTypes + TVersoDataTypeSet{vdtFloat, vdtBcd};
const TVersoSubTypeSet NoSubType{vstNone};
// CheckTypes tests the data type and the sub type separately, so these sets carry every sub type
// that any of the data types used with them may have.
const TVersoSubTypeSet NumericSubTypes{vstNone, vstMoney, vstAutoInc};
const TVersoSubTypeSet IntegerSubTypes{vstNone, vstAutoInc};
const TVersoSubTypeSet StringSubTypes{vstNone, vstFixedChar, vstGUID};
const TVersoSubTypeSet TextSubTypes{vstNone, vstMemo, vstFixedChar, vstGUID};

// The set covers every other code from 0 to 255, vdtNone and vstNone included.
TVersoDataTypeSet AllTypesBut(std::uint8_t excluded) {
  TVersoDataTypeSet result;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int code = 0; code < 256; ++code)
    if (code != excluded) result.Include(static_cast<std::uint8_t>(code));
  return result;
}

// Taken for every ordering comparison and addition a filter holds.
const TVersoSubTypeSet SubTypesButGraphic = AllTypesBut(vstGraphic);
// Used for the left side of <, >, <= and >=: Booleans can be tested for equality but have no
// order.
const TVersoDataTypeSet DataTypesButBoolean = AllTypesBut(vdtBoolean);

// A parameter is not counted even while it is NULL, so COALESCE(NULL, ?) passes the test for a
// non-NULL argument in UnifyArgumentTypes.
bool IsNullConstant(const TVersoExprToken* t) {
  return t->TokenType() == etCONST && t->IsNull() && !t->IsParameter();
}

// Integers count as truth values, which lets TransformBoolean turn an integer column under AND
// into "column = TRUE".
bool IsTruthType(std::uint8_t t) { return t == vdtBoolean || IsIntegerType(t); }

bool IsDateTimeType(std::uint8_t t) { return t == vdtDate || t == vdtTime || t == vdtTimestamp; }

// Returns -1 for a type without a fixed size. Callers either test for >= 0 or raise the result to
// 0 before storing it.
std::int32_t FixedSizeOf(std::uint8_t type) {
  const std::size_t size = FixedFieldValueSize(type);
  return size ? static_cast<std::int32_t>(size) : -1;
}

// The result takes the argument's type; a BLOB argument gives a memo.
void TakeTypeOf(TVersoExprToken* Result, const TVersoExprToken* Argument) {
  // Size and decimals are not taken over here; the callers set them afterwards.
  Result->SetDataType(Argument->DataType());
  Result->SetSubType(Argument->DataType() == vdtBlob ? vstMemo : Argument->SubType());
}

// Sub type and decimals are reset along with the type, so nothing a node carried before shows
// through in its result.
void SetResult(TVersoExprToken* T, std::uint8_t Type, std::int32_t Size) {
  T->SetDataType(Type);
  T->SetSubType(vstNone);
  T->SetDataSize(Size);
  T->SetDataDecimals(0);
}

// Covers one order of the operands; vdtNone means that no rule fits this order, and
// BinaryResultType then tries the other. The rules are tested from top to bottom, so a narrower
// pair has to stand before a wider one.
std::uint8_t DirectResultType(TVersoExprOperator op, std::uint8_t l, std::uint8_t r) {
  bool lInt = IsIntegerType(l), rInt = IsIntegerType(r);
  bool lSmall = IsSmallIntegerType(l), rSmall = IsSmallIntegerType(r);
  switch (op) {
    case eoADD:
      // Must precede the next rule: two Strings stay a String, while a String joined with a BLOB
      // becomes a BLOB.
      if (l == vdtString && r == vdtString) return vdtString;
      if (IsTextType(l) && IsTextType(r)) return vdtBlob;
      if (l == vdtDate && rInt) return vdtDate;
      // Two small integers give a 32-bit Integer. Once either side is a LargeInt, the rule further
      // down gives LargeInt.
      if (lSmall && rSmall) return vdtInteger;
      if (lInt && r == vdtFloat) return vdtFloat;
      if (lInt && r == vdtBcd) return vdtBcd;
      if (lInt && r == vdtTime) return vdtTime;
      if (lInt && r == vdtTimestamp) return vdtTimestamp;
      if ((l == vdtLargeInt && rInt) || (lInt && r == vdtLargeInt)) return vdtLargeInt;
      if (l == vdtFloat && IsNumericType(r)) return vdtFloat;
      if (l == vdtBcd && (rInt || r == vdtBcd)) return vdtBcd;
      // Float wins over BCD in both orders; BCD survives only next to integers and other BCD
      // values.
      if (l == vdtBcd && r == vdtFloat) return vdtFloat;
      return vdtNone;
    case eoSUB:
    case eoMUL:
      if (op == eoSUB) {
        // Two dates or two times subtract to an Integer, while a timestamp minus a date, time or
        // timestamp gives a Float.
        if (l == vdtDate && r == vdtDate) return vdtInteger;
        if (l == vdtDate && rInt) return vdtDate;
        if (l == vdtTime && rInt) return vdtTime;
        if (l == vdtTime && r == vdtTime) return vdtInteger;
        if (l == vdtTimestamp && IsDateTimeType(r)) return vdtFloat;
        if (l == vdtTimestamp && rInt) return vdtTimestamp;
      }
      if (lSmall && rSmall) return vdtInteger;
      if ((lSmall || l == vdtLargeInt) && r == vdtFloat) return vdtFloat;
      if ((lSmall || l == vdtLargeInt) && r == vdtBcd) return vdtBcd;
      // Two small integers have already returned above, so at least one side is a LargeInt here.
      if ((lSmall || l == vdtLargeInt) && rInt) return vdtLargeInt;
      if (l == vdtFloat && IsNumericType(r)) return vdtFloat;
      if (l == vdtBcd && (rInt || r == vdtBcd)) return vdtBcd;
      if (l == vdtBcd && r == vdtFloat) return vdtFloat;
      return vdtNone;
    case eoDIV:
      // Dividing two integers gives a Float: 7 / 2 has the type of 3.5, not of 3.
      if (lInt && (rInt || r == vdtFloat)) return vdtFloat;
      if (lInt && r == vdtBcd) return vdtBcd;
      if (l == vdtFloat && IsNumericType(r)) return vdtFloat;
      if (l == vdtBcd && (rInt || r == vdtBcd)) return vdtBcd;
      if (l == vdtBcd && r == vdtFloat) return vdtFloat;
      return vdtNone;
    case eoMOD:
      if (lSmall && rSmall) return vdtInteger;
      if ((l == vdtLargeInt && rInt) || (lInt && r == vdtLargeInt)) return vdtLargeInt;
      return vdtNone;
    default:
      return vdtNone;
  }
}

// Three names become "NULL, Date, or Time"; two are joined by a plain comma, as in "NULL,
// Boolean".
std::string JoinWithOr(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += names.size() > 2 && i + 1 == names.size() ? ", or " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

std::uint8_t BinaryResultType(TVersoExprOperator Operator, std::uint8_t LeftType,
                              std::uint8_t RightType) {
  // Relies on the comparison operators standing together from eoEQ to eoLE in the enumeration. An
  // operator inserted between them would be typed Boolean as well.
  if ((Operator >= eoEQ && Operator <= eoLE) || Operator == eoAND || Operator == eoOR)
    return vdtBoolean;
  std::uint8_t result = DirectResultType(Operator, LeftType, RightType);
  // The second try with swapped operands makes Date + Integer and Integer + Date both a Date. It
  // would also type 5 - date as a Date, but CheckBinaryTypes refuses that expression before its
  // type is computed.
  return result != vdtNone ? result : DirectResultType(Operator, RightType, LeftType);
}

// Money on either side makes an arithmetic result money, so price * 3 and 3 * price are both
// money. The memo rule comes first because an addition with a BLOB joins texts.
std::uint8_t BinaryResultSubType(TVersoExprOperator Operator, const TVersoExprToken& Left,
                                 const TVersoExprToken& Right) {
  if (Operator == eoADD && (Left.DataType() == vdtBlob || Right.DataType() == vdtBlob))
    return vstMemo;
  bool arithmetic =
      Operator == eoADD || Operator == eoSUB || Operator == eoMUL || Operator == eoDIV;
  if (arithmetic && (Left.SubType() == vstMoney || Right.SubType() == vstMoney)) return vstMoney;
  return vstNone;
}

std::string ExpectedTypeList(const TVersoDataTypeSet& t, const TVersoSubTypeSet& s) {
  std::vector<std::string> names;
  // A type that has sub types is listed once for each sub type in the set. For the sets of
  // CheckBooleanTypes the text is "NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt".
  auto add = [&](bool present, const char* name) {
    if (present) names.emplace_back(name);
  };
  add(t.Contains(vdtString) && s.Contains(vstFixedChar), "FixedChar");
  add(t.Contains(vdtString) && s.Contains(vstGUID), "GUID");
  add(t.Contains(vdtString) && s.Contains(vstNone), "String");
  add(t.Contains(vdtBytes), "Bytes");
  add(t.Contains(vdtVarBytes), "VarBytes");
  add(t.Contains(vdtBoolean), "Boolean");
  add(t.Contains(vdtSmallInt), "SmallInt");
  add(t.Contains(vdtWord), "Word");
  add(t.Contains(vdtInteger) && s.Contains(vstAutoInc), "AutoInc");
  add(t.Contains(vdtInteger) && s.Contains(vstNone), "Integer");
  add(t.Contains(vdtLargeInt), "LargeInt");
  add(t.Contains(vdtFloat) && s.Contains(vstMoney), "Currency");
  add(t.Contains(vdtFloat) && s.Contains(vstNone), "Float");
  add(t.Contains(vdtBcd), "BCD");
  add(t.Contains(vdtDate), "Date");
  add(t.Contains(vdtTime), "Time");
  add(t.Contains(vdtTimestamp), "Timestamp");
  add(t.Contains(vdtBlob) && s.Contains(vstMemo), "Memo");
  add(t.Contains(vdtBlob) && s.Contains(vstGraphic), "Graphic");
  add(t.Contains(vdtBlob) && s.Contains(vstNone), "BLOB");
  // NULL is put in front whatever the sets hold, so the list is never empty, not even for the
  // empty sets that CheckBinaryTypes passes.
  names.insert(names.begin(), "NULL");
  return JoinWithOr(names);
}

// The error code and context are starting values for every error raised below.
TVersoExprVerifier::TVersoExprVerifier(TVersoBaseObject* AOwner)
    : TVersoBaseObject(AOwner), FErrorCode(VERSO_INVALIDFILTER), FErrorContext("filter expression") {}

// --- Errors --------------------------------------------------------------------

void TVersoExprVerifier::GeneralError(std::int32_t Line, std::int32_t Column,
                                      const std::string& ErrorMessage) {
  // The code after a call of GeneralError counts on it not returning: VerifyUnary, for one, goes
  // on to use the operand it has just found missing.
  GetEngineManager().RaiseError(FErrorCode, {}, {}, FErrorDBName, FErrorTableName, {}, {},
                                ErrorMessage + Suffix(), {}, {}, Line, Column);
}

void TVersoExprVerifier::GeneralError(const TVersoExprToken* ExpToken,
                                      const std::string& ErrorMessage) {
  // An error about a + b is reported at the operand that stands later in the text, not at the plus
  // sign.
  const TVersoExprToken* at = LastSourceToken(ExpToken);
  GeneralError(at->Line(), at->Column(), ErrorMessage);
}

void TVersoExprVerifier::ExpectedTypesError(const TVersoExprToken* ExpToken,
                                            const TVersoDataTypeSet& DataTypes,
                                            const TVersoSubTypeSet& SubTypes) {
  // Takes the node's own position instead of LastSourceToken's, so that the position matches the
  // literal quoted in the message.
  GeneralError(ExpToken->Line(), ExpToken->Column(),
               "Expected " + ExpectedTypeList(DataTypes, SubTypes) +
                   " expression but instead found " + ExpToken->TokenLiteral());
}

void TVersoExprVerifier::ExpectedTokenTypesError(const TVersoExprToken* ExpToken,
                                                 std::uint8_t TokenKinds) {
  // TokenKinds is a set of bits, and each bit set in it adds its name to the message.
  static const std::pair<std::uint8_t, const char*> kinds[] = {
      {tnUnaryOperator, "unary operator"},     {tnBinaryOperator, "binary operator"},
      {tnCompareOperator, "compare operator"}, {tnExtBinaryOperator, "extended binary operator"},
      {tnColumnName, "column name"},           {tnConstantValue, "constant value"},
      {tnFunctionName, "function name"}};
  std::vector<std::string> names;
  for (const auto& [bit, name] : kinds)
    if (TokenKinds & bit) names.emplace_back(name);
  GeneralError(ExpToken->Line(), ExpToken->Column(),
               "Expected " + JoinWithOr(names) + " but instead found " + ExpToken->TokenLiteral());
}

// --- Type checks ---------------------------------------------------------------

void TVersoExprVerifier::CheckTypes(TVersoExprToken* ExpToken,
                                    const TVersoDataTypeSet& ValidDataTypes,
                                    const TVersoSubTypeSet& ValidSubTypes, bool AllowUnknownTypes) {
  // vdtNone marks a type that is not known yet, such as that of a parameter without a value. With
  // unknown types allowed, it passes whatever the sets hold.
  if (AllowUnknownTypes && ExpToken->DataType() == vdtNone) return;
  if (ValidDataTypes.Contains(ExpToken->DataType()) && ValidSubTypes.Contains(ExpToken->SubType()))
    return;
  ExpectedTypesError(ExpToken, ValidDataTypes, ValidSubTypes);
}

// Two separate checks are needed because CheckTypes looks at type and sub type independently: one
// call with both types and all the text sub types would also let in a BLOB of sub type vstNone.
void TVersoExprVerifier::CheckStringTypes(TVersoExprToken* ExpToken) {
  // A node that is not a String is held to the memo rule only.
  if (ExpToken->DataType() == vdtString)
    CheckTypes(ExpToken, {vdtString}, StringSubTypes, FAllowUnknownTypes);
  else
    CheckTypes(ExpToken, {vdtBlob}, {vstMemo}, FAllowUnknownTypes);
}

// Integers pass as conditions of IF and CASE. TransformBoolean leaves the arguments of a function
// alone, so they reach this check as integers.
void TVersoExprVerifier::CheckBooleanTypes(TVersoExprToken* ExpToken) {
  CheckTypes(ExpToken, IntegerTypes + TVersoDataTypeSet{vdtBoolean}, IntegerSubTypes,
             FAllowUnknownTypes);
}

void TVersoExprVerifier::CheckNumericTypes(TVersoExprToken* ExpToken) {
  CheckTypes(ExpToken, NumericTypes, NumericSubTypes, FAllowUnknownTypes);
}

void TVersoExprVerifier::CheckIntegerTypes(TVersoExprToken* ExpToken) {
  CheckTypes(ExpToken, IntegerTypes, IntegerSubTypes, FAllowUnknownTypes);
}

void TVersoExprVerifier::CheckDateTimeTypes(TVersoExprToken* ExpToken) {
  CheckTypes(ExpToken, {vdtDate, vdtTime, vdtTimestamp}, NoSubType, FAllowUnknownTypes);
}

void TVersoExprVerifier::CheckFieldTokenType(TVersoExprToken* ExpToken) {
  if (ExpToken->TokenType() != etFIELD) ExpectedTokenTypesError(ExpToken, tnColumnName);
}

void TVersoExprVerifier::CheckConstantTokenType(TVersoExprToken* ExpToken) {
  if (ExpToken->TokenType() != etCONST) ExpectedTokenTypesError(ExpToken, tnConstantValue);
}

void TVersoExprVerifier::CheckUnaryTypes(TVersoExprOperator Operator, TVersoExprToken* Operand,
                                         bool AllowUnknownTypes) {
  // NOT accepts a Boolean only. An integer column below it passes because VerifyToken has already
  // turned it into a comparison, which happens only when booleans are being transformed.
  if (Operator == eoNOT)
    CheckTypes(Operand, {vdtBoolean}, NoSubType, AllowUnknownTypes);
  else
    CheckTypes(Operand, NumericTypes, NumericSubTypes, AllowUnknownTypes);
}

void TVersoExprVerifier::CheckBinaryTypes(TVersoExprOperator Operator, TVersoExprToken* Left,
                                          TVersoExprToken* Right, bool AllowUnknownTypes,
                                          bool SetupParameters) {
  (void)SetupParameters;
  // The left operand is checked against what the operator allows, then its type decides what the
  // right one may be. If the left type is unknown and was let through, nothing is asked of the
  // right operand.
  std::uint8_t l = Left->DataType();
  auto right = [&](const TVersoDataTypeSet& types, const TVersoSubTypeSet& subTypes) {
    CheckTypes(Right, types, subTypes, AllowUnknownTypes);
  };
  // The rules of equality, also used for ordering texts and dates and for joining texts with +.
  auto asForEqual = [&]() {
    bool lText = l == vdtString || (l == vdtBlob && Left->SubType() == vstMemo);
    if (lText) {
      if (Right->DataType() == vdtString)
        right({vdtString}, StringSubTypes);
      else
        right({vdtString, vdtBlob}, TextSubTypes);
    } else if (l == vdtDate || l == vdtTimestamp) {
      // Dates and timestamps compare with each other, times only with times. A text constant
      // opposite a date has become a date in VerifyDateTimeLiteral by now, so String need not be
      // listed.
      right({vdtDate, vdtTimestamp}, NoSubType);
    } else if (l == vdtBlob) {
      // Empty sets refuse every known type: a BLOB that is not a memo cannot be compared.
      right({}, {});
    } else if (l == vdtBoolean) {
      right(IntegerTypes + TVersoDataTypeSet{vdtBoolean}, IntegerSubTypes);
    } else if (IsIntegerType(l)) {
      // An integer on the left may meet a Boolean, which the "= TRUE" nodes built by
      // TransformBoolean depend on. A Float or BCD may not.
      right(NumericTypes + TVersoDataTypeSet{vdtBoolean}, NumericSubTypes);
    } else if (l == vdtFloat || l == vdtBcd) {
      right(NumericTypes, NumericSubTypes);
    } else if (IsBytesType(l)) {
      right({vdtBytes, vdtVarBytes}, NoSubType);
    } else if (l == vdtTime) {
      right({vdtTime}, NoSubType);
    }
  };
  switch (Operator) {
    case eoEQ:
    case eoNE:
      asForEqual();
      break;
    case eoGT:
    case eoLT:
    case eoGE:
    case eoLE: {
      CheckTypes(Left, DataTypesButBoolean, SubTypesButGraphic, AllowUnknownTypes);
      // Numbers do not go through asForEqual because that would let a Boolean stand to the right
      // of an integer.
      if (IsNumericType(l))
        right(NumericTypes, NumericSubTypes);
      else if (IsTextType(l) || IsDateTimeType(l))
        asForEqual();
      break;
    }
    case eoAND:
    case eoOR:
      CheckTypes(Left, {vdtBoolean}, NoSubType, AllowUnknownTypes);
      right({vdtBoolean}, NoSubType);
      break;
    case eoADD:
      CheckTypes(
          Left,
          NumericTypes + TVersoDataTypeSet{vdtString, vdtDate, vdtBlob, vdtTime, vdtTimestamp},
          SubTypesButGraphic, AllowUnknownTypes);
      // A date, time or timestamp takes only an integer added to it. The reverse order, integer +
      // date, is admitted by the integer branch below.
      if (IsDateTimeType(l))
        right(IntegerTypes, IntegerSubTypes);
      else if (IsTextType(l))
        asForEqual();
      else if (IsIntegerType(l))
        right(NumericTypes + TVersoDataTypeSet{vdtDate, vdtTime, vdtTimestamp}, NumericSubTypes);
      else if (l == vdtFloat || l == vdtBcd)
        right(NumericTypes, NumericSubTypes);
      break;
    case eoSUB:
      CheckTypes(Left, NumericTypes + TVersoDataTypeSet{vdtDate, vdtTime, vdtTimestamp},
                 NumericSubTypes, AllowUnknownTypes);
      // A date may lose a number of days or another date, but an integer minus a date is refused
      // by the numeric branch.
      if (l == vdtDate)
        right(IntegerTypes + TVersoDataTypeSet{vdtDate}, IntegerSubTypes);
      else if (IsNumericType(l))
        right(NumericTypes, NumericSubTypes);
      else if (l == vdtTime)
        right(IntegerTypes + TVersoDataTypeSet{vdtTime}, IntegerSubTypes);
      else if (l == vdtTimestamp)
        right(IntegerTypes + TVersoDataTypeSet{vdtDate, vdtTime, vdtTimestamp}, IntegerSubTypes);
      break;
    case eoMUL:
    case eoDIV:
      CheckTypes(Left, NumericTypes, NumericSubTypes, AllowUnknownTypes);
      // The test is needed because an unknown type may have passed the line above, and then
      // nothing is known to hold the right operand to.
      if (IsNumericType(l)) right(NumericTypes, NumericSubTypes);
      break;
    case eoMOD:
      CheckTypes(Left, IntegerTypes, IntegerSubTypes, AllowUnknownTypes);
      if (IsIntegerType(l)) right(IntegerTypes, IntegerSubTypes);
      break;
    default:
      break;
  }
}

void TVersoExprVerifier::CheckBinaryParamTypes(TVersoExprToken* Left, TVersoExprToken* Right) {
  // Both flags are read before anything is copied, so a parameter that has just been given a type
  // cannot be mistaken for one that had it from the start.
  bool leftParameter = Left->IsParameter() && Left->DataType() == vdtNone;
  bool rightParameter = Right->IsParameter() && Right->DataType() == vdtNone;
  // In ? = ? neither side can lend the other a type. In ? = Price the parameter takes the
  // attributes of Price.
  if (leftParameter && rightParameter) GeneralError(Left, "Cannot infer parameter type");
  if (leftParameter) Left->CopyAttributes(*Right);
  if (rightParameter) Right->CopyAttributes(*Left);
}

void TVersoExprVerifier::CheckArgumentParamTypes(TVersoExprToken* Left, TVersoExprToken* Right) {
  // Only the left one of a pair is filled, and two untyped parameters raise no error here:
  // UnifyArgumentTypes allows unknown types in its checks.
  if (Left->IsParameter() && Left->DataType() == vdtNone) Left->CopyAttributes(*Right);
}

// Asks whether two values can stand for one another as arguments, not whether they can be
// compared. A BLOB therefore goes with any other BLOB here, although CheckBinaryTypes refuses to
// compare them.
void TVersoExprVerifier::CheckArgumentTypes(TVersoExprToken* Left, TVersoExprToken* Right,
                                            bool AllowUnknownTypes, bool SetupParameters) {
  if (SetupParameters) CheckArgumentParamTypes(Left, Right);
  std::uint8_t l = Left->DataType();
  bool rightString = Right->DataType() == vdtString;
  if (l == vdtBlob && Left->SubType() == vstMemo) {
    // Split like CheckStringTypes, so that a BLOB which is not a memo cannot slip in beside a
    // memo.
    if (rightString)
      CheckTypes(Right, {vdtString}, StringSubTypes, AllowUnknownTypes);
    else
      CheckTypes(Right, {vdtBlob}, {vstMemo}, AllowUnknownTypes);
  } else if (l == vdtBlob) {
    CheckTypes(Right, {vdtBlob}, {vstNone, vstMemo, vstGraphic}, AllowUnknownTypes);
  } else {
    CheckBinaryTypes(eoEQ, Left, Right, AllowUnknownTypes, SetupParameters);
  }
}

// Dest is the CAST node itself, whose data type is already the target type. A date can be made
// from a timestamp but not from a time, and a time not from a date.
void TVersoExprVerifier::CheckCastTypes(TVersoExprToken* Source, TVersoExprToken* Dest) {
  const TVersoSubTypeSet plain{vstNone, vstFixedChar};
  switch (Dest->DataType()) {
    case vdtDate:
      CheckTypes(Source, {vdtString, vdtDate, vdtBytes, vdtTimestamp, vdtVarBytes}, plain,
                 FAllowUnknownTypes);
      break;
    case vdtTime:
      CheckTypes(Source, {vdtString, vdtBytes, vdtTime, vdtTimestamp, vdtVarBytes}, plain,
                 FAllowUnknownTypes);
      break;
    case vdtTimestamp:
      CheckTypes(Source, {vdtString, vdtDate, vdtBytes, vdtTime, vdtTimestamp, vdtVarBytes}, plain,
                 FAllowUnknownTypes);
      break;
    // Text, BLOB and byte targets accept every source type.
    case vdtString:
    case vdtBlob:
    case vdtBytes:
    case vdtVarBytes:
      break;
    default:
      if (Dest->DataType() == vdtBoolean || IsNumericType(Dest->DataType()))
        CheckTypes(Source,
                   NumericTypes + TVersoDataTypeSet{vdtString, vdtBoolean, vdtBytes, vdtVarBytes},
                   {vstNone, vstMoney, vstAutoInc, vstFixedChar}, FAllowUnknownTypes);
      break;
  }
}

// Lets Due = '2020-01-31' work by turning the text constant into a Date before the operand types
// are checked; left as a String, it would be refused. Callers run it in both directions because
// the constant may stand on either side.
void TVersoExprVerifier::VerifyDateTimeLiteral(TVersoExprToken* LeftToken,
                                               TVersoExprToken* RightToken) {
  if (!IsDateTimeType(LeftToken->DataType())) return;
  // Parameters are left out even when they hold a text; only constants written into the expression
  // are converted.
  if (RightToken->TokenType() != etCONST || RightToken->DataType() != vdtString ||
      RightToken->IsParameter())
    return;
  // The text is converted in place into the date, time or timestamp value.
  std::uint8_t* value = RightToken->Value();
  std::size_t size = static_cast<std::size_t>(RightToken->ValueBufferSize());
  // A text that cannot be read as the left side's type is an error at once, not a NULL.
  if (!AnsiTextToDateTimeValue(value, size, LeftToken->DataType()))
    ExpectedTypesError(RightToken, {vdtDate, vdtTime, vdtTimestamp}, NoSubType);
  // The bytes already hold the new value, so the node's type, size and decimals have to follow, or
  // later readers would take it for a text.
  RightToken->SetDataType(LeftToken->DataType());
  RightToken->SetSubType(vstNone);
  RightToken->SetDataSize(LeftToken->DataSize());
  RightToken->SetDataDecimals(LeftToken->DataDecimals());
  RightToken->SetIsNull(false);
}

// Sets the size and decimals of a CAST from its arguments: 0 is the value, 1 the optional length
// and 2 the optional scale.
void TVersoExprVerifier::VerifyDataTypeToken(TVersoExprToken* T) {
  TVersoExprToken* value = Argument(T, 0);
  TVersoExprToken* length = T->GetArgumentExpToken(1);
  const char* lengthError = "Length argument must be greater than 0 and less than or equal to 512";
  auto lengthValue = [&]() {
    // The type check comes first because NumericValueAsInteger gives 0 for a Float, which would
    // then be reported as a bad length.
    CheckIntegerTypes(length);
    return NumericValueAsInteger(length->DataType(), length->Value());
  };
  switch (T->DataType()) {
    case vdtString: {
      if (T->SubType() == vstGUID) {
        T->SetDataSize(GuidValueSize);
      } else if (length) {
        std::int64_t n = lengthValue();
        // Wide characters take two bytes each, so 256 of them fill the limit of 512 and 257 are
        // refused. The 64-bit arithmetic keeps the doubling of a huge length from overflowing
        // before the test.
        std::int64_t bytes = T->SubType() == vstWideChar ? 2 * n : n;
        if (bytes < 1 || bytes > 512) GeneralError(T, lengthError);
        // One more byte for the zero: a length of 20 gives a data size of 21.
        T->SetDataSize(static_cast<std::int32_t>(bytes) + 1);
      } else {
        // Without a length the source's size is taken, or 10 when the source has none.
        T->SetDataSize(value->DataSize() > 0 ? value->DataSize() : 10);
      }
      break;
    }
    case vdtBlob:
      T->SetDataSize(value->DataSize());
      break;
    case vdtBytes:
    case vdtVarBytes: {
      std::int32_t n = length ? lengthValue() : value->DataSize();
      if (n < 1 || n > 512) GeneralError(T, lengthError);
      // Byte values have no terminating zero, so the size is the length itself.
      T->SetDataSize(n);
      break;
    }
    case vdtBcd: {
      T->SetDataSize(BcdValueSize);
      TVersoExprToken* scale = T->GetArgumentExpToken(2);
      // The scale counts only when a length is given too; the length is neither checked nor used.
      // Without both, the decimals stay as they were.
      if (length && scale) {
        CheckIntegerTypes(scale);
        std::int32_t decimals = NumericValueAsInteger(scale->DataType(), scale->Value());
        // The currency form of a BCD, as read in NumericValueAsFloat, holds four decimals, the
        // same as the upper limit here.
        if (decimals < 0 || decimals > 4)
          GeneralError(scale,
                       "Scale argument must be an integer less than or equal to 4 but greater "
                       "than or equal to 0");
        T->SetDataDecimals(static_cast<std::uint8_t>(decimals));
      }
      break;
    }
    default:
      T->SetDataSize(std::max(FixedSizeOf(T->DataType()), 0));
      break;
  }
}

// --- The walk ------------------------------------------------------------------

void TVersoExprVerifier::VerifyExpression(TVersoExprToken* Expression, bool TransformBooleans,
                                          bool AllowUnknownTypes, bool SetupParameters) {
  // The three options are kept in members for the whole walk, so starting another walk on the same
  // verifier before this one ends would change the rules halfway through.
  FTransformBooleans = TransformBooleans;
  FAllowUnknownTypes = AllowUnknownTypes;
  FSetupParameters = SetupParameters;
  // The root has no parent, which TransformBoolean takes as a place where a truth value is wanted.
  VerifyToken(Expression, nullptr, 1);
}

// The result is never nullptr. Some callers ignore it and call this only to insist that the
// argument is there.
TVersoExprToken* TVersoExprVerifier::Argument(TVersoExprToken* T, std::int32_t Index) {
  TVersoExprToken* argument = T->GetArgumentExpToken(Index);
  if (!argument) GeneralError(T, "Missing argument of " + T->TokenLiteral());
  return argument;
}

// Has to run before a size is narrowed to 32 bits, otherwise a sum that is too large could wrap
// into a small or negative one.
void TVersoExprVerifier::CheckValueSize(TVersoExprToken* T, std::int64_t Size) {
  if (Size > MaxExprValueSize) GeneralError(T, "Result of " + T->TokenLiteral() + " too large");
}

// Children are verified before their parent, so each node finds the final types of its operands.
// The node pointers stay valid throughout, because TransformBoolean rewrites a node in place.
void TVersoExprVerifier::VerifyToken(TVersoExprToken* T, TVersoExprToken* Parent, int Depth) {
  // Lets callers pass optional arguments, such as the escape of LIKE, without a test of their own.
  if (!T) return;
  // Checked before going down, so a tree that is too deep ends in an error and not in exhausted
  // stack.
  if (Depth > MaxVerifyDepth) GeneralError(T->Line(), T->Column(), NestingErrorMessage);
  // Must happen before the switch: TransformBoolean looks at the parent to decide whether to
  // rewrite the node.
  T->SetUpperExpToken(Parent);
  switch (T->TokenType()) {
    case etUNARY:
      VerifyUnary(T, Depth);
      break;
    case etBINARY:
      VerifyBinary(T, Depth);
      break;
    case etEXTBINARY:
      VerifyExtBinary(T, Depth);
      break;
    case etFIELD:
      VerifyField(T);
      break;
    case etCONST:
      TransformBoolean(T);
      break;
    case etFUNC:
      VerifyFunction(T, Depth);
      break;
    default:
      break;
  }
}

void TVersoExprVerifier::VerifyUnary(TVersoExprToken* T, int Depth) {
  TVersoExprToken* operand = T->LeftExpToken();
  if (!operand) GeneralError(T, "Missing operand of " + T->TokenLiteral());
  // The operand may have become "operand = TRUE" when this returns. Its type is therefore read
  // only afterwards.
  VerifyToken(operand, T, Depth + 1);
  CheckUnaryTypes(T->TokenOperator(), operand, FAllowUnknownTypes);
  if (T->TokenOperator() == eoNOT) {
    T->SetDataType(vdtBoolean);
    T->SetSubType(vstNone);
  } else {
    T->SetDataType(operand->DataType());
    T->SetSubType(operand->SubType());
  }
  T->SetDataSize(operand->DataSize());
  T->SetDataDecimals(operand->DataDecimals());
}

// The order matters: date texts are converted first, then parameters take the type of the other
// side, and only then are the types checked. Checked earlier, both a date text and an untyped
// parameter could be refused.
void TVersoExprVerifier::VerifyBinary(TVersoExprToken* T, int Depth) {
  TVersoExprToken* left = T->LeftExpToken();
  TVersoExprToken* right = T->RightExpToken();
  if (!left || !right) GeneralError(T, "Missing operand of " + T->TokenLiteral());
  VerifyToken(left, T, Depth + 1);
  VerifyToken(right, T, Depth + 1);
  // Each call does nothing unless its first argument is a date, time or timestamp and its second a
  // text constant, so at most one of the two changes anything.
  VerifyDateTimeLiteral(left, right);
  VerifyDateTimeLiteral(right, left);
  if (FSetupParameters) CheckBinaryParamTypes(left, right);
  CheckBinaryTypes(T->TokenOperator(), left, right, FAllowUnknownTypes, FSetupParameters);
  SetBinaryResult(T, left, right);
}

void TVersoExprVerifier::SetBinaryResult(TVersoExprToken* T, TVersoExprToken* Left,
                                         TVersoExprToken* Right) {
  TVersoExprOperator op = T->TokenOperator();
  std::uint8_t type = BinaryResultType(op, Left->DataType(), Right->DataType());
  T->SetDataType(type);
  T->SetSubType(BinaryResultSubType(op, *Left, *Right));
  if (op == eoADD && IsTextType(Left->DataType()) && IsTextType(Right->DataType())) {
    // Both sizes count a terminating zero and the result needs only one: 'abc' (4) and 'de' (3)
    // give 4 + 3 - 1 = 6.
    std::int64_t size = std::int64_t{Left->DataSize()} + Right->DataSize() - 1;
    CheckValueSize(T, size);
    // Two operands of size 0 would give -1; the smallest result is an empty text with its zero.
    T->SetDataSize(static_cast<std::int32_t>(std::max<std::int64_t>(size, 1)));
    T->SetDataDecimals(0);
    return;
  }
  if (type == vdtString) {
    T->SetDataSize(std::max(Left->DataSize(), Right->DataSize()));
  } else if (type == vdtBcd) {
    T->SetDataSize(BcdValueSize);
    // The result keeps the finer scale, so decimals of 2 and 4 give 4.
    T->SetDataDecimals(std::max(Left->DataDecimals(), Right->DataDecimals()));
  } else if (FixedSizeOf(type) >= 0) {
    // A type without a fixed size, for which FixedSizeOf gives -1, leaves the node's size as it
    // was.
    T->SetDataSize(FixedSizeOf(type));
  }
}

void TVersoExprVerifier::VerifyExtBinary(TVersoExprToken* T, int Depth) {
  // Argument 0 is the value being tested; the others are the pattern and escape, the bounds or the
  // list items.
  TVersoExprToken* value = Argument(T, 0);
  VerifyToken(value, T, Depth + 1);
  TVersoExprOperator op = T->TokenOperator();
  if (op == eoLIKE || op == eoNOTLIKE) {
    TVersoExprToken* pattern = Argument(T, 1);
    VerifyToken(pattern, T, Depth + 1);
    TVersoExprToken* escape = T->GetArgumentExpToken(2);
    VerifyToken(escape, T, Depth + 1);
    if (FSetupParameters) CheckBinaryParamTypes(value, pattern);
    CheckStringTypes(value);
    CheckStringTypes(pattern);
    if (escape) CheckStringTypes(escape);
  } else if (op == eoBETWEEN || op == eoNOTBETWEEN || op == eoIN || op == eoNOTIN) {
    // Each item is checked against the value as if the two were joined by =. An untyped parameter
    // as the value takes its type from the first item, so in ? IN (1, 2) it is settled before 2 is
    // looked at. In ? IN (?, 2) the first pair already fails.
    for (std::int32_t i = 1; i < T->ArgumentCount(); ++i) {
      TVersoExprToken* item = Argument(T, i);
      VerifyToken(item, T, Depth + 1);
      VerifyDateTimeLiteral(value, item);
      // A date text as the value becomes a date at the first date item, and the items after that
      // are checked against the date.
      VerifyDateTimeLiteral(item, value);
      if (FSetupParameters) CheckBinaryParamTypes(value, item);
      CheckBinaryTypes(eoEQ, value, item, FAllowUnknownTypes, FSetupParameters);
    }
  } else {
    // Other operators have their arguments verified but put no demands on the types.
    for (std::int32_t i = 1; i < T->ArgumentCount(); ++i)
      VerifyToken(T->GetArgumentExpToken(i), T, Depth + 1);
  }
  // The result is already a Boolean, so no "= TRUE" has to be added under AND, OR or NOT.
  SetResult(T, vdtBoolean, 2);
}

void TVersoExprVerifier::VerifyField(TVersoExprToken* T) {
  // The name * is not handed to the callback and keeps the type it has. For any other name the
  // callback has to set the type before it returns, because TransformBoolean reads it next.
  if (T->FieldName() != "*" && OnVerifyField) {
    if (!OnVerifyField(*T)) ExpectedTokenTypesError(T, tnColumnName);
  }
  TransformBoolean(T);
}

void TVersoExprVerifier::SetupParameter(TVersoExprToken* Parameter, std::uint8_t DataType) {
  // A parameter that already has a type keeps it, so the first use that gives it one decides.
  if (!FSetupParameters || !Parameter->IsParameter() || Parameter->DataType() != vdtNone) return;
  Parameter->SetDataType(DataType);
  Parameter->SetSubType(vstNone);
  std::int32_t size = FixedSizeOf(DataType);
  // Size 1 is an empty text with its zero.
  Parameter->SetDataSize(DataType == vdtString ? 1 : std::max(size, 0));
}

void TVersoExprVerifier::VerifyFunction(TVersoExprToken* T, int Depth) {
  // Walks a copy of the argument list, so a change to the node's own list during the walk cannot
  // upset the loop.
  for (TVersoExprToken* argument : std::vector<TVersoExprToken*>(T->ArgumentExpTokens()))
    VerifyToken(argument, T, Depth + 1);
  switch (T->TokenOperator()) {
    case eoUPPER:
    case eoLOWER:
    case eoSUBSTRING:
    case eoREPLACE:
    case eoPOS:
    case eoOCCURS:
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
    case eoLENGTH:
    case eoLEFT:
    case eoRIGHT:
    case eoREPEAT:
    case eoCONCAT:
      VerifyStringFunction(T);
      break;
    case eoCAST: {
      TVersoExprToken* source = Argument(T, 0);
      // An untyped parameter or a NULL constant has no type worth checking; the target type alone
      // decides the result.
      if (!source->IsParameter() && !IsNullConstant(source)) CheckCastTypes(source, T);
      VerifyDataTypeToken(T);
      // Comes after the node's type is final. CAST(x AS BOOLEAN) directly under AND becomes
      // "CAST(...) = TRUE".
      TransformBoolean(T);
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
      VerifyExtract(T);
      break;
    case eoIF:
    case eoIFNULL:
    case eoNULLIF:
    case eoCOALESCE:
    case eoCASE:
    case eoCASEOPTION:
    case eoCASERESULT:
      VerifyConditional(T);
      break;
    case eoTEXTSEARCH:
    case eoTEXTOCCURS:
      SetupParameter(Argument(T, 0), vdtString);
      CheckStringTypes(Argument(T, 0));
      CheckStringTypes(Argument(T, 1));
      // The second argument must be a column itself, not just an expression of text type.
      CheckFieldTokenType(Argument(T, 1));
      if (T->TokenOperator() == eoTEXTSEARCH) {
        SetResult(T, vdtBoolean, 2);
        TransformBoolean(T);
      } else {
        SetResult(T, vdtInteger, 4);
      }
      break;
    case eoLASTAUTOINC:
    case eoIDENTCURRENT:
      CheckStringTypes(Argument(T, 0));
      // The argument has to be a constant, so a column or a computed text is refused.
      CheckConstantTokenType(Argument(T, 0));
      SetResult(T, vdtInteger, 4);
      break;
    case eoCUSTOMFUNC:
      VerifyCustomFunction(T);
      break;
    // These take no arguments and keep the type the node came with.
    case eoCURDATE:
    case eoCURTIME:
    case eoCURTIMESTAMP:
    case eoCURGUID:
      break;
    case eoSUM:
    case eoRUNSUM:
    case eoCOUNT:
    case eoMIN:
    case eoMAX:
    case eoAVG:
    case eoSTDDEV:
    case eoLIST: {
      // Aggregates belong to the statement language; their per-record
      // value is that of the argument.
      TVersoExprToken* argument = Argument(T, 0);
      TakeTypeOf(T, argument);
      T->SetDataSize(argument->DataSize());
      T->SetDataDecimals(argument->DataDecimals());
      break;
    }
    // Every operator without a case above ends up here; VerifyNumericFunction ignores those it
    // does not know.
    default:
      VerifyNumericFunction(T);
      break;
  }
}

// Gives an untyped parameter its default type before the check, which could otherwise refuse it.
// IntegerArgument and NumericArgument work the same way with Integer and Float.
TVersoExprToken* TVersoExprVerifier::TextArgument(TVersoExprToken* T, std::int32_t Index) {
  TVersoExprToken* argument = Argument(T, Index);
  SetupParameter(argument, vdtString);
  CheckStringTypes(argument);
  return argument;
}

TVersoExprToken* TVersoExprVerifier::IntegerArgument(TVersoExprToken* T, std::int32_t Index) {
  TVersoExprToken* argument = Argument(T, Index);
  SetupParameter(argument, vdtInteger);
  CheckIntegerTypes(argument);
  return argument;
}

TVersoExprToken* TVersoExprVerifier::NumericArgument(TVersoExprToken* T, std::int32_t Index) {
  TVersoExprToken* argument = Argument(T, Index);
  SetupParameter(argument, vdtFloat);
  CheckNumericTypes(argument);
  return argument;
}

void TVersoExprVerifier::VerifyStringFunction(TVersoExprToken* T) {
  TVersoExprOperator op = T->TokenOperator();
  // The calls below matter for their checks even where the returned node is not used.
  auto text = [&](std::int32_t index) { return TextArgument(T, index); };
  auto integer = [&](std::int32_t index) { return IntegerArgument(T, index); };
  auto like = [&](TVersoExprToken* argument) {
    TakeTypeOf(T, argument);
    T->SetDataSize(argument->DataSize());
    T->SetDataDecimals(0);
  };
  switch (op) {
    case eoUPPER:
    case eoLOWER:
      like(text(0));
      break;
    case eoSUBSTRING: {
      TVersoExprToken* source = text(0);
      integer(1);
      // The third argument may be left out, and its presence is tested first because
      // IntegerArgument raises an error for a missing one.
      if (T->GetArgumentExpToken(2)) integer(2);
      like(source);
      break;
    }
    case eoREPLACE:
      text(0);
      text(1);
      // The result takes its type and size from the third argument; the trim functions below take
      // theirs from the second.
      like(text(2));
      break;
    case eoPOS:
    case eoOCCURS:
      text(0);
      text(1);
      SetResult(T, vdtInteger, 4);
      break;
    case eoTRIMLEADING:
    case eoTRIMTRAILING:
    case eoTRIMBOTH:
      text(0);
      like(text(1));
      break;
    case eoLENGTH:
      text(0);
      SetResult(T, vdtInteger, 4);
      break;
    case eoLEFT:
    case eoRIGHT: {
      TVersoExprToken* source = text(0);
      integer(1);
      like(source);
      break;
    }
    case eoREPEAT: {
      TVersoExprToken* source = text(0);
      TVersoExprToken* count = integer(1);
      like(source);
      // Only a constant count is known this early. For any other count the node keeps the source's
      // size.
      if (count->TokenType() == etCONST && !count->IsNull()) {
        std::int64_t times = NumericValueAsInteger(count->DataType(), count->Value());
        // The zero is left out of the repetition and added once at the end: 'ab' has size 3, so
        // four times gives (3 - 1) * 4 + 1 = 9. A negative count is treated as 0 and gives size 1.
        std::int64_t size =
            (std::int64_t{source->DataSize()} - 1) * std::max<std::int64_t>(times, 0) + 1;
        CheckValueSize(T, size);
        T->SetDataSize(static_cast<std::int32_t>(std::max<std::int64_t>(size, 1)));
      }
      break;
    }
    case eoCONCAT: {
      TVersoExprToken* left = text(0);
      TVersoExprToken* right = text(1);
      T->SetDataType(BinaryResultType(eoADD, left->DataType(), right->DataType()));
      T->SetSubType(BinaryResultSubType(eoADD, *left, *right));
      // The same sum as for + in SetBinaryResult, so CONCAT(a, b) and a + b are typed and sized
      // alike.
      std::int64_t size = std::int64_t{left->DataSize()} + right->DataSize() - 1;
      CheckValueSize(T, size);
      T->SetDataSize(static_cast<std::int32_t>(std::max<std::int64_t>(size, 1)));
      T->SetDataDecimals(0);
      break;
    }
    default:
      break;
  }
}

void TVersoExprVerifier::VerifyNumericFunction(TVersoExprToken* T) {
  auto numeric = [&](std::int32_t index) { return NumericArgument(T, index); };
  auto integer = [&](std::int32_t index) { return IntegerArgument(T, index); };
  auto sameAs = [&](TVersoExprToken* argument) {
    T->SetDataType(argument->DataType());
    T->SetSubType(argument->SubType());
    T->SetDataSize(argument->DataSize());
    T->SetDataDecimals(argument->DataDecimals());
  };
  switch (T->TokenOperator()) {
    case eoMSECSYEARS:
    case eoMSECSDAYS:
    case eoMSECSHOURS:
    case eoMSECSMINS:
    case eoMSECSSECS:
    case eoMSECSMSECS:
    case eoSIGN:
      numeric(0);
      SetResult(T, vdtInteger, 4);
      break;
    case eoABS:
      // ABS, ROUND and TRUNCATE keep the type of their argument, so a BCD stays a BCD with its
      // decimals.
      sameAs(numeric(0));
      break;
    case eoROUND:
    case eoTRUNCATE: {
      TVersoExprToken* value = numeric(0);
      if (T->GetArgumentExpToken(1)) integer(1);
      sameAs(value);
      break;
    }
    case eoMOD: {
      TVersoExprToken* left = integer(0);
      TVersoExprToken* right = integer(1);
      // Goes through the rules of the MOD operator, so both spellings accept the same operands and
      // give the same type.
      CheckBinaryTypes(eoMOD, left, right, FAllowUnknownTypes, FSetupParameters);
      std::uint8_t type = BinaryResultType(eoMOD, left->DataType(), right->DataType());
      SetResult(T, type, std::max(FixedSizeOf(type), 0));
      break;
    }
    case eoATAN2:
    case eoPOWER:
      numeric(0);
      numeric(1);
      SetResult(T, vdtFloat, 8);
      break;
    case eoCEILING:
    case eoFLOOR:
      numeric(0);
      // A 64-bit result, because a Float can lie far outside the range of a 32-bit Integer.
      SetResult(T, vdtLargeInt, 8);
      break;
    case eoPI:
      SetResult(T, vdtFloat, 8);
      break;
    case eoRAND:
      // The argument is optional but must be an integer when it is given.
      if (T->GetArgumentExpToken(0)) integer(0);
      SetResult(T, vdtFloat, 8);
      break;
    case eoACOS:
    case eoASIN:
    case eoATAN:
    case eoCOS:
    case eoCOT:
    case eoDEGREES:
    case eoEXP:
    case eoLOG:
    case eoLOG10:
    case eoRADIANS:
    case eoSIN:
    case eoSQRT:
    case eoTAN:
      numeric(0);
      SetResult(T, vdtFloat, 8);
      break;
    default:
      break;
  }
}

void TVersoExprVerifier::VerifyExtract(TVersoExprToken* T) {
  TVersoExprToken* source = Argument(T, 0);
  if (source->DataType() == vdtString) {
    // Only a constant holds such a text before evaluation.
    std::string text(TokenText(*source));
    // The form of the text decides the type, as no other operand is there to name one. The three
    // forms are tried in this order and the first match wins.
    std::uint8_t type = IsAnsiDateStr(text)       ? vdtDate
                        : IsAnsiTimeStr(text)     ? vdtTime
                        : IsAnsiDateTimeStr(text) ? vdtTimestamp
                                                  : vdtNone;
    if (type == vdtNone) ExpectedTypesError(source, {vdtDate, vdtTime, vdtTimestamp}, NoSubType);
    // Overwrites the text with the binary value, so the type has to be known by now and the node's
    // attributes are brought into line right after.
    AnsiTextToDateTimeValue(source->Value(), static_cast<std::size_t>(source->ValueBufferSize()),
                            type);
    source->SetDataType(type);
    source->SetSubType(vstNone);
    source->SetDataSize(FixedSizeOf(type));
    source->SetIsNull(false);
  }
  CheckDateTimeTypes(source);
  SetResult(T, vdtInteger, 4);
}

void TVersoExprVerifier::VerifyConditional(TVersoExprToken* T) {
  switch (T->TokenOperator()) {
    case eoIF:
      // Argument 0 is the condition and takes no part in finding the common type, which starts at
      // argument 1.
      CheckBooleanTypes(Argument(T, 0));
      Argument(T, 2);
      UnifyArgumentTypes(T, "IF", 1);
      break;
    case eoIFNULL:
      // Insists on three arguments; the first is not compared with the others, which are the two
      // possible results.
      Argument(T, 2);
      UnifyArgumentTypes(T, "IFNULL", 1);
      break;
    case eoNULLIF: {
      Argument(T, 1);
      // The wrapping is put off because TransformBoolean moves the arguments into a copy. The work
      // node below has to be attached before that, or it would end up under the "=" node.
      UnifyArgumentTypes(T, "NULLIF", 0, false);
      // Keeps a node that already has its work node from getting another.
      if (T->ArgumentCount() < 3) {
        // Work node for the comparison of the two values.
        TVersoExprToken* work = TVersoExprToken::Create(T);
        work->SetTokenType(etCONST);
        work->SetDataType(vdtBoolean);
        work->SetDataSize(2);
        // The arguments were verified before this node existed, so its parent has to be set by
        // hand.
        work->SetUpperExpToken(T);
        T->SetArgumentExpToken(2, work);
      }
      TransformBoolean(T);
      break;
    }
    case eoCOALESCE:
      UnifyArgumentTypes(T, "COALESCE", 0);
      break;
    case eoCASE: {
      Argument(T, 0);
      TVersoExprToken* results = Argument(T, 1);
      // The node takes its type from argument 1, the list of results, which has been given a
      // common type by the eoCASERESULT case.
      T->SetDataType(results->DataType());
      T->SetSubType(results->SubType());
      T->SetDataSize(results->DataSize());
      T->SetDataDecimals(results->DataDecimals());
      break;
    }
    case eoCASEOPTION:
      for (TVersoExprToken* condition : T->ArgumentExpTokens())
        if (condition) CheckBooleanTypes(condition);
      // The list of conditions has no value of its own.
      SetResult(T, vdtNone, 0);
      break;
    case eoCASERESULT:
      UnifyArgumentTypes(T, "CASE..THEN", 0);
      break;
    default:
      break;
  }
}

void TVersoExprVerifier::UnifyArgumentTypes(TVersoExprToken* T, const std::string& Name,
                                            std::int32_t FirstIndex, bool Transform) {
  TVersoExprToken* first = Argument(T, FirstIndex);
  bool anyValue = false;
  // Null pointers are skipped here; a gap in the list is reported by Argument in the loops that
  // follow.
  for (std::int32_t i = FirstIndex; i < T->ArgumentCount(); ++i)
    if (T->GetArgumentExpToken(i) && !IsNullConstant(T->GetArgumentExpToken(i))) anyValue = true;
  if (!anyValue)
    GeneralError(first,
                 "At least one of the " + Name + " expression arguments must be a non-NULL value");
  // Each argument is checked against its neighbour. Unknown types are always allowed in this
  // check, so NULL constants and untyped parameters do not fail it.
  for (std::int32_t i = FirstIndex; i + 1 < T->ArgumentCount(); ++i) {
    TVersoExprToken* a = Argument(T, i);
    TVersoExprToken* b = Argument(T, i + 1);
    VerifyDateTimeLiteral(a, b);
    VerifyDateTimeLiteral(b, a);
    CheckArgumentTypes(a, b, true, FSetupParameters);
  }
  auto take = [&](const TVersoExprToken* argument) {
    T->SetDataType(argument->DataType());
    T->SetSubType(argument->SubType());
    T->SetDataSize(argument->DataSize());
    T->SetDataDecimals(argument->DataDecimals());
  };
  take(first);
  for (std::int32_t i = FirstIndex + 1; i < T->ArgumentCount(); ++i) {
    TVersoExprToken* argument = Argument(T, i);
    // The widest argument lends all its attributes, and on a tie the earlier one stays. Strings of
    // size 11 and 21 give 21; an Integer (4) beside a Float (8) gives a Float.
    if (argument->DataSize() > T->DataSize() || argument->DataDecimals() > T->DataDecimals())
      take(argument);
  }
  if (Transform) TransformBoolean(T);
}

void TVersoExprVerifier::VerifyCustomFunction(TVersoExprToken* T) {
  const TVersoFunctionDefinition* definition =
      GetEngineManager().GetFunctionDefinitionByName(T->TokenLiteral());
  // A name the engine manager does not know ends here, before the definition is used.
  if (!definition) ExpectedTokenTypesError(T, tnFunctionName);
  // Only positions present both in the definition and in the call are compared.
  std::int32_t count = std::min<std::int32_t>(definition->ParamCount, T->ArgumentCount());
  for (std::int32_t i = 0; i < count; ++i) {
    // A throwaway node plays the declared parameter, so that CheckArgumentTypes can compare it
    // with the real argument.
    TVersoExprToken* work = TVersoExprToken::Create();
    // The guard frees the node even when the check below raises an error.
    const TScopeExit freeWork([&work] { FreeExpression(work); }, "TVersoExprVerifier::VerifyCustomFunction");
    work->SetDataType(definition->ParamDefinitions[static_cast<std::size_t>(i)].DataType);
    work->SetSubType(definition->ParamDefinitions[static_cast<std::size_t>(i)].SubType);
    CheckArgumentTypes(work, Argument(T, i), FAllowUnknownTypes, false);
  }
  TransformBoolean(T);
}

// Turns a bare truth value into an explicit comparison: Active AND Qty > 5 becomes (Active = TRUE)
// AND Qty > 5. Only the root and the operands of NOT, AND and OR are rewritten. A second pass
// finds the copy under "=" and leaves it alone.
void TVersoExprVerifier::TransformBoolean(TVersoExprToken* T) {
  if (!FTransformBooleans || !IsTruthType(T->DataType())) return;
  TVersoExprToken* parent = T->UpperExpToken();
  if (parent) {
    TVersoExprOperator op = parent->TokenOperator();
    bool logical = (parent->TokenType() == etUNARY && op == eoNOT) ||
                   (parent->TokenType() == etBINARY && (op == eoAND || op == eoOR));
    if (!logical) return;
  }
  // The node becomes "copy = TRUE"; the copy keeps the node's children.
  TVersoExprToken* copy = TVersoExprToken::Create(T);
  // Has to be done while T is still unchanged, since everything below strips it. T keeps its place
  // in the tree, so the parent's link to it needs no change.
  copy->Copy(*T);
  copy->SetUpperExpToken(T);
  auto reparent = [&](TVersoExprToken* child) {
    // Only children that name T as their parent are moved to the copy.
    if (child && child->UpperExpToken() == T) child->SetUpperExpToken(copy);
  };
  reparent(copy->LeftExpToken());
  reparent(copy->RightExpToken());
  reparent(copy->ParamExpToken());
  for (TVersoExprToken* argument : copy->ArgumentExpTokens()) reparent(argument);

  TVersoExprToken* truth = TVersoExprToken::Create(T);
  truth->SetTokenLiteral("TRUE");
  truth->SetTokenType(etCONST);
  truth->SetDataType(vdtBoolean);
  truth->SetDataSize(2);
  PutWordLE(truth->Value(), 1);
  // The constant gets the position of the original node, so an error about the new comparison
  // still points at the text the user wrote.
  truth->SetLine(T->Line());
  truth->SetColumn(T->Column());
  truth->SetSourceObject(T->SourceObject());
  truth->SetUpperExpToken(T);

  T->SetTokenLiteral("=");
  T->SetTokenType(etBINARY);
  T->SetTokenOperator(eoEQ);
  // What described the old column, constant or function is cleared, because T is now a plain
  // comparison and the copy carries those details.
  T->SetFieldName("");
  T->SetFieldNumber(0);
  T->SetIsParameter(false);
  T->SetFunctionDefinition(nullptr);
  T->SetIsNull(false);
  SetResult(T, vdtBoolean, 2);
  // The arguments now belong to the copy, so T only lets go of its links to them.
  T->ClearArgumentExpTokens();
  T->SetParamExpToken(nullptr);
  T->SetLeftExpToken(copy);
  T->SetRightExpToken(truth);
}
