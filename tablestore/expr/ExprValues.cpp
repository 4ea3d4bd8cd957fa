// Values in expression nodes; see ExprValues.h.
#include "tablestore/expr/ExprValues.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/Exceptions.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/ExprBcd.h"

// The switch decides how the raw bytes are read, so a DataType that does not match the stored
// value gives a wrong number rather than an error.
long double NumericValueAsFloat(std::uint8_t DataType, const std::uint8_t* Value) {
  switch (DataType) {
    case vdtSmallInt:
      return GetInt16LE(Value);
    case vdtInteger:
      return GetInt32LE(Value);
    case vdtWord:
      return GetWordLE(Value);
    case vdtLargeInt:
      return static_cast<long double>(GetInt64LE(Value));
    case vdtFloat:
      return GetDoubleLE(Value);
    case vdtBcd:
      // The stored currency value counts ten-thousandths: 12345 comes back as 1.2345.
      return static_cast<long double>(GetBcdCurrency(Value)) / 10000.0L;
    default:
      return 0;
  }
}

std::int32_t NumericValueAsInteger(std::uint8_t DataType, const std::uint8_t* Value) {
  switch (DataType) {
    case vdtSmallInt:
      return GetInt16LE(Value);
    case vdtInteger:
      return GetInt32LE(Value);
    case vdtWord:
      return GetWordLE(Value);
    case vdtLargeInt:
      // Keeping the low half means 4294967297 (2^32 + 1) comes back as 1, so a range check made on
      // the result does not see the upper bits.
      return static_cast<std::int32_t>(GetUIntLE(Value, 4));
    default:
      return 0;
  }
}

std::int64_t IntegerValueOfType(std::uint8_t DataType, const std::uint8_t* Value) {
  switch (DataType) {
    case vdtSmallInt:
      return GetInt16LE(Value);
    case vdtInteger:
    // Dates and times are accepted here but not in NumericValueAsInteger, because their counts are
    // stored as 32-bit integers.
    case vdtDate:
    case vdtTime:
      return GetInt32LE(Value);
    case vdtWord:
      return GetWordLE(Value);
    case vdtLargeInt:
      return GetInt64LE(Value);
    default:
      return 0;
  }
}

// The view points into the node's own buffer and is only good until the value changes.
// VerifyExtract copies it first because it then converts the same buffer in place.
std::string_view TokenText(const TVersoExprToken& Token) {
  std::size_t limit = static_cast<std::size_t>(
      std::clamp(Token.DataSize(), std::int32_t{0}, Token.ValueBufferSize()));
  const char* text = reinterpret_cast<const char*>(Token.Value());
  const void* zero = std::memchr(text, 0, limit);
  return std::string_view(text, zero ? static_cast<const char*>(zero) - text : limit);
}

void SetTokenText(TVersoExprToken& Token, std::string_view Text) {
  // The data size is a signed 32-bit number that also counts the zero, so the length must stay
  // below INT32_MAX for length + 1 to fit.
  if (Text.size() >= static_cast<std::size_t>(INT32_MAX)) throw EOutOfMemory();
  Token.SetDataSize(static_cast<std::int32_t>(Text.size()) + 1);
  if (!Text.empty()) std::memcpy(Token.Value(), Text.data(), Text.size());
  Token.Value()[Text.size()] = 0;
}

namespace {

// Equals 512 + 1, the data size VerifyDataTypeToken gives a String of the longest explicit length.
constexpr std::int32_t CastBufferSize = 513;

// A BLOB shrinks to size 1, while the other types keep their declared size and have their value
// cleared.
void SetCastNullResult(TVersoExprToken& Result) {
  Result.SetIsNull(true);
  if (Result.DataType() == vdtBlob) Result.SetDataSize(1);
  Result.ClearValue();
}

// ConvertFieldValue reads the source from the buffer and leaves the result in it, so Result is
// written only after the conversion has succeeded.
void CastConverted(TVersoExprToken& Result, const TVersoExprToken& Source) {
  std::uint8_t buffer[CastBufferSize] = {};
  std::int32_t sourceSize = std::clamp(Source.DataSize(), std::int32_t{0}, CastBufferSize);
  std::memcpy(buffer, Source.Value(), static_cast<std::size_t>(sourceSize));
  std::int32_t targetSize = std::clamp(Result.DataSize(), std::int32_t{0}, CastBufferSize);
  bool converted = ConvertFieldValue(Source.DataType(), static_cast<std::uint16_t>(sourceSize),
                                     Source.DataDecimals(), Result.DataType(),
                                     static_cast<std::uint16_t>(targetSize), Result.DataDecimals(),
                                     buffer, sizeof buffer);
  if (!converted) {
    SetCastNullResult(Result);
    return;
  }
  Result.SetDataSize(targetSize);
  Result.ClearValue();
  std::memcpy(Result.Value(), buffer, static_cast<std::size_t>(targetSize));
  // A text that fills the whole target size gives up its last byte to the zero.
  if (Result.DataType() == vdtString && targetSize > 0) Result.Value()[targetSize - 1] = 0;
  Result.SetIsNull(false);
}

void CastToBlob(TVersoExprToken& Result, const TVersoExprToken& Source) {
  // A BLOB that is not a memo has no zero to count on, so it grows by one byte: 5 bytes become a
  // memo of size 6. Other sources keep their size.
  bool addTerminator =
      Result.SubType() == vstMemo && Source.DataType() == vdtBlob && Source.SubType() != vstMemo;
  std::int32_t sourceSize =
      std::clamp(Source.DataSize(), std::int32_t{0}, Source.ValueBufferSize());
  std::int32_t size = sourceSize + (addTerminator ? 1 : 0);
  Result.SetDataSize(size);
  Result.ClearValue();
  std::memcpy(Result.Value(), Source.Value(), static_cast<std::size_t>(sourceSize));
  // Without the added byte this overwrites the last source byte, which for a String is its own
  // zero.
  if (Result.SubType() == vstMemo && size > 0) Result.Value()[size - 1] = 0;
  Result.SetIsNull(false);
}

}  // namespace

void CastValue(TVersoExprToken& Result, const TVersoExprToken& Source) {
  if (Source.IsNull()) {
    SetCastNullResult(Result);
  } else if (Result.DataType() == vdtBlob) {
    CastToBlob(Result, Source);
  } else if (Source.DataType() == vdtBlob) {
    if (Result.DataType() == vdtString) {
      Result.ClearValue();
      // The smaller of the two data sizes is copied, so a longer BLOB is cut to the String's size.
      std::int32_t count = std::clamp(std::min(Source.DataSize(), Result.DataSize()),
                                      std::int32_t{0}, Source.ValueBufferSize());
      std::memcpy(Result.Value(), Source.Value(), static_cast<std::size_t>(count));
      // A text always ends within its size.
      if (Result.DataSize() > 0) Result.Value()[Result.DataSize() - 1] = 0;
      Result.SetIsNull(false);
    }
  } else {
    CastConverted(Result, Source);
  }
  // Runs after each of the paths above, so a Boolean result leaves here in its normalized form
  // whichever path filled it.
  if (Result.DataType() == vdtBoolean)
    PutWordLE(Result.Value(), NormalizeBooleanWord(GetWordLE(Result.Value())));
}
