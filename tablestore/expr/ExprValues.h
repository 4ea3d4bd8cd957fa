// Values in expression nodes: reading numbers of any numeric type, the text
// held in a node, and assigning one node's value to another of a different
// type (CAST and the conditional functions). The conversions between field
// types themselves (ConvertFieldValue, ConvertScalarValue) belong to the
// base library.
#pragma once

#include <cstdint>
#include <string_view>

#include "tablestore/base/FieldConversion.h"
#include "tablestore/expr/ExprToken.h"

// 16-, 32-, word and 64-bit integers as numbers, floats as they are, BCD as
// its currency value / 10000; any other type 0.
long double NumericValueAsFloat(std::uint8_t DataType, const std::uint8_t* Value);
// The integer value of a 16-bit, 32-bit or word field; a 64-bit integer
// contributes its low 32 bits. Floats, BCD and non-numeric types give 0:
// callers want an integer only where the type already promises one.
std::int32_t NumericValueAsInteger(std::uint8_t DataType, const std::uint8_t* Value);
// The whole value of a 16-bit, 32-bit, word or 64-bit integer, or of a date
// or time (their day and millisecond counts); any other type 0.
std::int64_t IntegerValueOfType(std::uint8_t DataType, const std::uint8_t* Value);

// The text of a String or BLOB node: its bytes up to the first zero, never
// beyond its data size or its buffer.
std::string_view TokenText(const TVersoExprToken& Token);
// Stores a text with its terminating zero; the data size becomes its
// length + 1.
void SetTokenText(TVersoExprToken& Token, std::string_view Text);

// Assigns Source's value to Result, converted to Result's type, size and
// decimals. A NULL source or a failed conversion gives a NULL result.
void CastValue(TVersoExprToken& Result, const TVersoExprToken& Source);
