// Definition records of the storage core that the expression language
// shares: the field definition (which also describes each argument handed to
// a custom function) and the definition of a registered custom function.
// These are the in-memory forms; the storage core encodes the 768-byte file
// layout of a field definition through its own put/get helpers.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class TVersoExprToken;

// Limits of the name texts of a field definition (8-bit characters).
inline constexpr std::size_t MaxFieldNameLength = 60;
inline constexpr std::size_t MaxFieldDescriptionLength = 100;

struct TVersoFieldDefinition {
  std::uint16_t FieldNum = 0;  // 65535 and 65534: the record-ID and record-hash pseudo fields
  std::string FieldName;       // 1 to 60 characters
  std::string Description;     // up to 100 characters
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::uint16_t Length = 0;  // declared length of string and byte fields
  std::uint8_t Decimals = 0;
  std::uint16_t DataSize = 0;  // bytes of the stored value
  std::uint8_t DataDecimals = 0;
  std::uint16_t Offset = 0;  // position of the field's not-null byte in a record
  bool Required = false;
  std::uint8_t CharCase = 0;  // 0 unchanged, 1 lower case, 2 upper case
  std::string Minimum;
  std::string Maximum;
  std::string Default;
  std::uint8_t Compression = 0;
  bool ExpressionField = false;                 // computed by the engine (memory only)
  TVersoExprToken* ExpressionTokens = nullptr;  // its expression (memory only)
  bool Hidden = false;
  std::string FieldOrigin;
  std::uint16_t OriginFieldNum = 0;
  std::uint16_t FieldPos = 0;
  std::string FieldDatabaseOrigin;
};

// Limits of the custom-function definition area.
inline constexpr std::size_t MaxFunctionNameLength = 128;
inline constexpr std::size_t MaxFunctionParams = 64;
inline constexpr std::size_t MaxFunctionDefinitions = 1023;

struct TVersoFunctionParamDefinition {
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
};

struct TVersoFunctionDefinition {
  std::string FunctionName;  // up to 128 characters
  std::uint8_t ResultType = 0;
  std::uint8_t ResultSubType = 0;
  std::uint8_t ParamCount = 0;
  // Entries beyond ParamCount are zero.
  std::array<TVersoFunctionParamDefinition, MaxFunctionParams> ParamDefinitions{};
};
