// The bridge between the core's custom-function call and the application's
// OnCustomFunction handler: the arguments become a parameter list, the
// handler's variant result becomes the engine's value bytes.
#include <cstring>

#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/VersoParams.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/FieldConversion.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/EngineManagerBase.h"
#include "tablestore/expr/ExprBcd.h"

namespace {

// The longest string result plus its terminating zero: 512 + 1.
constexpr std::size_t ResultBufferSize = 513;
constexpr std::size_t LongestStringResult = 512;

using TBytes = std::vector<std::uint8_t>;

TBytes TextBytes(const std::string& Text, bool ZeroTerminated) {
  TBytes bytes(Text.begin(), Text.end());
  if (ZeroTerminated) bytes.push_back(0);
  return bytes;
}

// A BLOB result, or a text too long for a string value: texts only.
std::optional<TBytes> LongResult(const Variant& Result, std::uint8_t ResultType,
                                 std::uint8_t ResultSubType) {
  // An empty vector means the value can't be delivered; DoCustomFunction turns it into NULL.
  if (Result.VarType() != varString) return TBytes{};
  // Strings and memos carry a closing zero, other BLOBs just the bytes of the text.
  const bool asText = ResultType == vdtString || ResultSubType == vstMemo;
  return TextBytes(Result.AsString(), asText);
}

// Stores the variant by its own type; the engine type it then has, or 0.
std::uint8_t StoreVariant(const Variant& Result, TBytes& Buffer, std::uint16_t& Size) {
  std::uint8_t* p = Buffer.data();
  switch (Result.VarType()) {
    case varInt64: {
      const std::int64_t n = Result.AsInt64();
      // The smallest integer type that holds the value is chosen: 300 takes 2 bytes, 40000 is
      // above 32767 and takes 4, and 3000000000 takes 8. The comma expressions write the value,
      // set Size and return the type, in that order.
      if (n >= INT16_MIN && n <= INT16_MAX) return PutInt16LE(p, std::int16_t(n)), Size = 2, vdtSmallInt;
      if (n >= INT32_MIN && n <= INT32_MAX) return PutInt32LE(p, std::int32_t(n)), Size = 4, vdtInteger;
      return PutInt64LE(p, n), Size = 8, vdtLargeInt;
    }
    case varDouble: return PutDoubleLE(p, Result.AsDouble()), Size = 8, vdtFloat;
    // Currency has four decimals; ConvertResult names the same 4 as the source's decimals.
    case varCurrency: return PutBcdCurrency(p, 4, Result.AsCurrency()), Size = 34, vdtBcd;
    case varDate:
      // The day count is shifted by vZeroDateDayNumber and scaled to milliseconds, so the time of
      // day survives as part of the day: 0.5 adds 43200000.
      PutDoubleLE(p, (Result.AsDateTime() + vZeroDateDayNumber) * static_cast<double>(vMSecsPerDay));
      return Size = 8, vdtTimestamp;
    case varBoolean: return PutInt16LE(p, Result.AsBoolean() ? 1 : 0), Size = 2, vdtBoolean;
    case varString: {
      // Cut to 512 characters so the zero still fits the buffer. This matters for long texts bound
      // for a type other than string, as those for a string result went to LongResult.
      const std::string text = Result.AsString().substr(0, ResultBufferSize - 1);
      std::memcpy(p, text.data(), text.size());
      p[text.size()] = 0;
      return Size = static_cast<std::uint16_t>(text.size() + 1), vdtString;
    }
    default: return Size = 0, vdtNone;
  }
}

// Three outcomes: nullopt for a null variant, an empty vector for a value that can't be converted,
// otherwise the value's bytes in the result type.
std::optional<TBytes> ConvertResult(const Variant& Result, std::uint8_t ResultType,
                                    std::uint8_t ResultSubType) {
  if (VarIsClear(Result)) return std::nullopt;
  const bool longText = ResultType == vdtString && Result.VarType() == varString &&
                        Result.AsString().size() > LongestStringResult;
  if (longText || ResultType == vdtBlob) return LongResult(Result, ResultType, ResultSubType);
  TBytes buffer(ResultBufferSize, 0);
  std::uint16_t size = 0;
  const std::uint8_t source = StoreVariant(Result, buffer, size);
  if (source == vdtNone) return TBytes{};
  const auto targetSize = static_cast<std::uint16_t>(GetMaxDataSize(ResultType, ResultSubType));
  const std::uint8_t decimals = ResultType == vdtBcd ? 4 : 0;
  // Converts in place: the buffer holds the source value before the call and the target value
  // after it.
  if (!ConvertFieldValue(source, size, source == vdtBcd ? 4 : 0, ResultType, targetSize,
                         decimals, buffer.data(), buffer.size()))
    return TBytes{};
  // A string is cut behind its zero, so "abc" gives 4 bytes; other types get their full fixed
  // size.
  if (ResultType == vdtString) buffer.resize(std::strlen(reinterpret_cast<char*>(buffer.data())) + 1);
  else buffer.resize(targetSize);
  return buffer;
}

}  // namespace

void TVersoEngineInstance::DoCustomFunction(const std::string& FunctionName,
                                            std::uint16_t ParamCount,
                                            const TVersoFieldDefinition* const* ParamDefinitions,
                                            const std::uint8_t* ParamBuffer,
                                            std::uint8_t ResultType, std::uint8_t ResultSubType,
                                            std::optional<std::vector<std::uint8_t>>& Result) {
  // Without a handler Result stays as the caller passed it.
  if (!FOnCustomFunction) return;
  // Starts as null, so a handler that assigns nothing yields a NULL result.
  Variant value = Null();
  {
    // The parameter list lives only for the handler's call; value is declared outside so that it
    // outlasts the list.
    TVersoParams params;
    params.FillFromEngine(ParamCount, ParamDefinitions, ParamBuffer, true);
    FOnCustomFunction(Component, FunctionName, params, value);
  }
  Result = ConvertResult(value, ResultType, ResultSubType);
  // A value that could not be delivered is a NULL result.
  if (Result && Result->empty()) Result.reset();
}
