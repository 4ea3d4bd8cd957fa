// Conversion of engine field values between data types, in place in a
// field buffer (table restructuring, text import, stream transfer, CAST)
// and between scalar values with saturation (filter constants compared
// with a field of another type).
//
// Values are the stored little-endian forms listed in EngineDataTypes.h;
// a BCD value is a 34-byte TBcd record.
#pragma once

#include <cstddef>
#include <cstdint>

// 0 and 1 kept, any other value 1.
std::uint16_t NormalizeBooleanWord(std::uint16_t value);

// The stored size of a fixed-size engine type; 0 for strings, BLOBs and
// byte types, whose size is the field's.
std::size_t EngineTypeValueSize(std::uint8_t dataType);
// The stored size of a fixed-size field value, the 8-byte handle of a BLOB
// included; 0 for the types whose size the field gives (strings, bytes).
std::size_t FixedFieldValueSize(std::uint8_t dataType);

// Converts the value in the buffer from the source type, size and decimals
// to the target ones, in place. The buffer holds bufferSize bytes, at least
// the larger of both sizes; a text result is cut to fit it (the field write
// cuts it to the field's length anyway). Texts are the engine's fixed text
// forms except that BCD texts use the local decimal separator. False when
// the value does not convert; the target bytes then hold zero (a date the
// day of 1899-12-30, a timestamp its midnight), never a stale value.
bool ConvertFieldValue(std::uint8_t sourceType, std::uint16_t sourceSize,
                       std::uint8_t sourceDecimals, std::uint8_t targetType,
                       std::uint16_t targetSize, std::uint8_t targetDecimals,
                       void* buffer, std::size_t bufferSize);

// Converts a numeric, boolean or date value to another type, saturating at
// the target's range and setting `clamped` when it had to. Returns false,
// leaving the output unchanged, for a pair it does not convert. A float
// beyond the 64-bit range, a NaN, or a value beyond the currency range on
// the way to a BCD raises EConvertError. The output must hold the target's
// stored size (34 bytes for a BCD).
bool ConvertScalarValue(std::uint8_t sourceType, const void* sourceValue,
                        std::uint8_t targetType, std::uint8_t targetDecimals,
                        void* output, bool& clamped);
