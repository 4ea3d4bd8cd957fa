// Custom functions on the engine's side: the definition record built from
// an application's declaration, and the arguments of one call read back
// from the descriptions and the parameter buffer that the evaluator hands
// to the engine's custom-function event.
//
// Parameter buffer: for each argument its not-null marker byte (1 value,
// 0 NULL) at the description's Offset, followed by DataSize value bytes. A
// BLOB (and a text longer than 512 characters, handed over as a memo)
// occupies a 12-byte slot: a 32-bit length and a 64-bit pointer to a copy
// of the bytes, which lives until the event returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tablestore/expr/EngineDefinitions.h"

// The engine's definition of a declared function: the name cut to 128
// characters, the result and argument types. Raises Exception "No function
// result type for function '<name>'" for a result type 0, "Function
// parameter data type missing for function '<name>'" for an argument type
// 0, and "Too many parameters for function '<name>'" beyond 64 arguments.
TVersoFunctionDefinition BuildFunctionDefinition(
    const std::string& Name, std::uint8_t ResultType, std::uint8_t ResultSubType,
    const std::vector<TVersoFunctionParamDefinition>& Params);

struct TVersoCustomFunctionArgument {
  std::string Name;
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::uint8_t DataDecimals = 0;
  bool IsNull = true;
  // The value bytes as stored (a text with its terminating zero); for a
  // BLOB the bytes the slot points at.
  std::vector<std::uint8_t> Data;
};

std::vector<TVersoCustomFunctionArgument> ReadCustomFunctionArguments(
    std::uint16_t ParamCount, const TVersoFieldDefinition* const* ParamDefinitions,
    const std::uint8_t* ParamBuffer);
