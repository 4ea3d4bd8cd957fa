// Checks a parsed expression before anything is evaluated, so that a bad
// filter fails once, with a precise message, rather than on some record.
// One bottom-up pass: each column is looked up through the owner's event,
// each operand's type is matched against what its operator or function
// accepts, and each node learns its result type, subtype, size and
// decimals. Date and time texts compared with date or time values become
// typed constants here; on request, a bare truth value under NOT, AND or OR
// (or at the root) becomes an explicit comparison with TRUE.
//
// A refusal goes through the engine's error routine carrying the
// verifier's code (10051 for filters), the names involved, a message that
// ends in " in " followed by the context, and the node's line and column.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tablestore/base/BaseServices.h"
#include "tablestore/expr/ExprDataTypes.h"
#include "tablestore/expr/ExprToken.h"

// Resolves a column node: fills its field number, type, subtype, size and
// decimals and clears its source alias; false when there is no such column.
using TVersoVerifyFieldEvent = std::function<bool(TVersoExprToken& FieldToken)>;

// Kinds of nodes named by the expected-token-types error.
enum TVersoTokenKindName : std::uint8_t {
  tnUnaryOperator = 1,
  tnBinaryOperator = 2,
  tnCompareOperator = 4,
  tnExtBinaryOperator = 8,
  tnColumnName = 16,
  tnConstantValue = 32,
  tnFunctionName = 64
};

class TVersoExprVerifier : public TVersoBaseObject {
public:
  explicit TVersoExprVerifier(TVersoBaseObject* AOwner = nullptr);

  // Verifies the whole tree; the root's parent becomes none.
  void VerifyExpression(TVersoExprToken* Expression, bool TransformBooleans, bool AllowUnknownTypes,
                        bool SetupParameters);

  void CheckTypes(TVersoExprToken* ExpToken, const TVersoDataTypeSet& ValidDataTypes,
                  const TVersoSubTypeSet& ValidSubTypes, bool AllowUnknownTypes);
  // NOT: Boolean; unary minus and plus: numeric types.
  void CheckUnaryTypes(TVersoExprOperator Operator, TVersoExprToken* Operand,
                       bool AllowUnknownTypes);
  void CheckBinaryTypes(TVersoExprOperator Operator, TVersoExprToken* LeftExpToken,
                        TVersoExprToken* RightExpToken, bool AllowUnknownTypes,
                        bool SetupParameters);
  void CheckBinaryParamTypes(TVersoExprToken* LeftExpToken, TVersoExprToken* RightExpToken);
  void CheckArgumentTypes(TVersoExprToken* LeftExpToken, TVersoExprToken* RightExpToken,
                          bool AllowUnknownTypes, bool SetupParameters);
  void CheckArgumentParamTypes(TVersoExprToken* LeftExpToken, TVersoExprToken* RightExpToken);
  void CheckCastTypes(TVersoExprToken* Source, TVersoExprToken* Dest);
  void CheckStringTypes(TVersoExprToken* ExpToken);
  void CheckBooleanTypes(TVersoExprToken* ExpToken);
  void CheckNumericTypes(TVersoExprToken* ExpToken);
  void CheckIntegerTypes(TVersoExprToken* ExpToken);
  void CheckDateTimeTypes(TVersoExprToken* ExpToken);
  void CheckFieldTokenType(TVersoExprToken* ExpToken);
  void CheckConstantTokenType(TVersoExprToken* ExpToken);
  void VerifyDataTypeToken(TVersoExprToken* ExpToken);
  void VerifyDateTimeLiteral(TVersoExprToken* LeftToken, TVersoExprToken* RightToken);

  [[noreturn]] void ExpectedTypesError(const TVersoExprToken* ExpToken,
                                       const TVersoDataTypeSet& DataTypes,
                                       const TVersoSubTypeSet& SubTypes);
  [[noreturn]] void ExpectedTokenTypesError(const TVersoExprToken* ExpToken,
                                            std::uint8_t TokenKinds);
  [[noreturn]] void GeneralError(std::int32_t Line, std::int32_t Column,
                                 const std::string& ErrorMessage);
  [[noreturn]] void GeneralError(const TVersoExprToken* ExpToken, const std::string& ErrorMessage);

  std::uint16_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(std::uint16_t Value) { FErrorCode = Value; }
  const std::string& ErrorDBName() const { return FErrorDBName; }
  void SetErrorDBName(std::string Value) { FErrorDBName = std::move(Value); }
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(std::string Value) { FErrorTableName = std::move(Value); }
  const std::string& ErrorContext() const { return FErrorContext; }
  void SetErrorContext(std::string Value) { FErrorContext = std::move(Value); }

  TVersoVerifyFieldEvent OnVerifyField;

private:
  void VerifyToken(TVersoExprToken* ExpToken, TVersoExprToken* Parent, int Depth);
  void VerifyUnary(TVersoExprToken* T, int Depth);
  void VerifyBinary(TVersoExprToken* T, int Depth);
  void VerifyExtBinary(TVersoExprToken* T, int Depth);
  void VerifyField(TVersoExprToken* T);
  void VerifyFunction(TVersoExprToken* T, int Depth);
  void VerifyStringFunction(TVersoExprToken* T);
  void VerifyNumericFunction(TVersoExprToken* T);
  void VerifyConditional(TVersoExprToken* T);
  void VerifyCustomFunction(TVersoExprToken* T);
  void VerifyExtract(TVersoExprToken* T);
  void SetBinaryResult(TVersoExprToken* T, TVersoExprToken* Left, TVersoExprToken* Right);
  void UnifyArgumentTypes(TVersoExprToken* T, const std::string& Name, std::int32_t FirstIndex,
                          bool Transform = true);
  void TransformBoolean(TVersoExprToken* T);
  void SetupParameter(TVersoExprToken* Parameter, std::uint8_t DataType);
  // Argument Index of a function, typed as a parameter when it is one and
  // checked to be text, an integer or a number.
  TVersoExprToken* TextArgument(TVersoExprToken* T, std::int32_t Index);
  TVersoExprToken* IntegerArgument(TVersoExprToken* T, std::int32_t Index);
  TVersoExprToken* NumericArgument(TVersoExprToken* T, std::int32_t Index);
  TVersoExprToken* Argument(TVersoExprToken* T, std::int32_t Index);
  void CheckValueSize(TVersoExprToken* T, std::int64_t Size);
  std::string Suffix() const { return " in " + FErrorContext; }

  std::uint16_t FErrorCode;
  std::string FErrorDBName;
  std::string FErrorTableName;
  std::string FErrorContext;
  bool FTransformBooleans = false;
  bool FAllowUnknownTypes = false;
  bool FSetupParameters = false;
};

// The result type of an arithmetic operator for two operand types (the
// swapped pair is looked up when the pair has no entry); vdtNone when
// neither has one. Comparisons, AND and OR give Boolean.
std::uint8_t BinaryResultType(TVersoExprOperator Operator, std::uint8_t LeftType,
                              std::uint8_t RightType);
std::uint8_t BinaryResultSubType(TVersoExprOperator Operator, const TVersoExprToken& Left,
                                 const TVersoExprToken& Right);
// "NULL, Date, Time, or Timestamp": the names of the types of the sets.
std::string ExpectedTypeList(const TVersoDataTypeSet& DataTypes, const TVersoSubTypeSet& SubTypes);
