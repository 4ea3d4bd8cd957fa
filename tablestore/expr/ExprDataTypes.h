// Sets of engine data type and subtype codes (256-bit sets, one bit per
// code) and the kinds of values as the operators group them.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "tablestore/base/EngineDataTypes.h"

// Bytes of a stored BCD value.
inline constexpr std::int32_t BcdValueSize = 34;
// Bytes of a GUID text with its terminating zero.
inline constexpr std::int32_t GuidValueSize = 39;

// A set of type or subtype codes.
class TVersoTypeSet {
public:
  constexpr TVersoTypeSet() = default;
  constexpr TVersoTypeSet(std::initializer_list<std::uint8_t> codes) {
    for (std::uint8_t code : codes) Include(code);
  }
  constexpr void Include(std::uint8_t code) { FBits[code >> 6] |= std::uint64_t{1} << (code & 63); }
  constexpr bool Contains(std::uint8_t code) const { return (FBits[code >> 6] >> (code & 63)) & 1; }
  constexpr bool IsEmpty() const { return (FBits[0] | FBits[1] | FBits[2] | FBits[3]) == 0; }
  constexpr TVersoTypeSet operator+(const TVersoTypeSet& other) const {
    TVersoTypeSet result = *this;
    for (int i = 0; i < 4; ++i) result.FBits[i] |= other.FBits[i];
    return result;
  }

private:
  std::uint64_t FBits[4] = {0, 0, 0, 0};
};

using TVersoDataTypeSet = TVersoTypeSet;
using TVersoSubTypeSet = TVersoTypeSet;

// Kinds of values as the operators group them.
inline constexpr bool IsSmallIntegerType(std::uint8_t t) {  // SmallInt, Integer, Word
  return t == vdtSmallInt || t == vdtInteger || t == vdtWord;
}
inline constexpr bool IsIntegerType(std::uint8_t t) {  // the above and LargeInt
  return IsSmallIntegerType(t) || t == vdtLargeInt;
}
inline constexpr bool IsNumericType(std::uint8_t t) {
  return IsIntegerType(t) || t == vdtFloat || t == vdtBcd;
}
inline constexpr bool IsTextType(std::uint8_t t) { return t == vdtString || t == vdtBlob; }
inline constexpr bool IsBytesType(std::uint8_t t) { return t == vdtBytes || t == vdtVarBytes; }
