// Evaluation of a verified expression for one record. Results are kept in
// the tree's own nodes, so a filter runs over many records without
// allocating; field values come from the cursor's field reader. NULL
// follows the engine's rules rather than three-valued logic, because stored
// filters depend on them: a comparison is always true or false, and NULL
// equals NULL.
//
// Because results live in the nodes, a prepared tree may serve only one
// evaluation at a time.
#pragma once

#include <cstdint>
#include <functional>

#include "tablestore/base/LocaleCompare.h"
#include "tablestore/expr/ExprToken.h"

// The field reader: fills the field token's value from the record and sets
// its null flag (for a string its size to the length + 1, for a memo the
// length + 1 with a terminating zero).
using TVersoFieldValueEvent = std::function<void(void* RecordBuffer, TVersoExprToken& FieldToken)>;

// Evaluates the tree below Token; the result is Token's value, size and
// null flag. A field without a reader raises engine error 11949.
void EvaluateFunction(TVersoExprToken* Token, void* RecordBuffer, TVersoLocaleID LocaleID,
                      const TVersoFieldValueEvent& ReadField);

// Whether comparison operator op holds for two sides whose order is c:
// negative, 0 or positive as the left side is less, equal or greater; 2
// for sides without an order, where only "not equal" holds.
bool ComparisonResult(TVersoExprOperator op, int c);

// NOT, unary minus and plus of an evaluated operand.
void EvaluateUnary(TVersoExprOperator Operator, const TVersoExprToken& Operand,
                   TVersoExprToken& Result);
// Comparisons, AND, OR and arithmetic of two evaluated operands. A pair the
// verifier refuses leaves the result unchanged.
void EvaluateBinary(TVersoExprOperator Operator, const TVersoExprToken& Left,
                    const TVersoExprToken& Right, TVersoLocaleID LocaleID, TVersoExprToken& Result);
// The string comparison form of prepared filters (= and <> only), limited
// to PartialLength characters when not 0.
void EvaluateStringCompare(TVersoExprOperator Operator, std::uint16_t PartialLength,
                           bool CaseInsensitive, TVersoLocaleID LocaleID, TVersoExprToken& Result,
                           const TVersoExprToken& Right, const TVersoExprToken& Left);
// The date part that Result's operator names (eoEXTRACTYEAR ..
// eoEXTRACTMSECOND) of an evaluated date, time or timestamp.
void EvaluateExtract(const TVersoExprToken& Source, TVersoExprToken& Result);

// ROUND and TRUNCATE: halves away from zero, places limited to 20 for
// floats and 4 for currency values (a currency value has four decimals).
long double RoundFloat(std::uint8_t Places, long double Value);
long double TruncateFloat(std::uint8_t Places, long double Value);
std::int64_t RoundCurrency(std::uint8_t Places, std::int64_t Value);
std::int64_t TruncateCurrency(std::uint8_t Places, std::int64_t Value);
