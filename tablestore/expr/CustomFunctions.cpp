// Custom functions: definitions, the call from the evaluator and the
// reading of the arguments; see CustomFunctions.h.
#include "tablestore/expr/CustomFunctions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/expr/EngineManagerBase.h"
#include "tablestore/expr/ExprDataSource.h"
#include "tablestore/expr/ExprEvaluation.h"
#include "tablestore/expr/ExprValues.h"

// Carries a custom function from its definition to its result. BuildFunctionDefinition checks and
// stores the signature. During evaluation EvaluateCustomFunction computes the argument tokens,
// TCustomFunctionCall packs them into one buffer with a field record for each, and the engine
// manager passes both to the application's function, whose bytes become the token's value.
// ReadCustomFunctionArguments is the opposite of the packing: it unpacks such records and buffer
// into separate arguments. Both sides share one layout, a marker byte (0 for NULL) at the record's
// offset with the value right behind it. Failures during the call end as a NULL result.
TVersoFunctionDefinition BuildFunctionDefinition(
    const std::string& Name, std::uint8_t ResultType, std::uint8_t ResultSubType,
    const std::vector<TVersoFunctionParamDefinition>& Params) {
  if (ResultType == vdtNone) throw Exception("No function result type for function '" + Name + "'");
  if (Params.size() > MaxFunctionParams)
    throw Exception("Too many parameters for function '" + Name + "'");
  TVersoFunctionDefinition definition;
  definition.FunctionName = Name.substr(0, MaxFunctionNameLength);
  definition.ResultType = ResultType;
  definition.ResultSubType = ResultSubType;
  definition.ParamCount = static_cast<std::uint8_t>(Params.size());
  for (std::size_t i = 0; i < Params.size(); ++i) {
    if (Params[i].DataType == vdtNone)
      throw Exception("Function parameter data type missing for function '" + Name + "'");
    definition.ParamDefinitions[i] = Params[i];
  }
  return definition;
}

// Copies every value out of the buffer, so the arguments remain usable after the buffer and its
// BLOBs are gone. A missing record ends the list, so the result can be shorter than ParamCount.
std::vector<TVersoCustomFunctionArgument> ReadCustomFunctionArguments(
    std::uint16_t ParamCount, const TVersoFieldDefinition* const* ParamDefinitions,
    const std::uint8_t* ParamBuffer) {
  std::vector<TVersoCustomFunctionArgument> arguments;
  for (std::uint16_t i = 0; i < ParamCount; ++i) {
    const TVersoFieldDefinition* definition = ParamDefinitions[i];
    if (!definition) break;
    TVersoCustomFunctionArgument argument;
    argument.Name = definition->FieldName;
    argument.DataType = definition->DataType;
    argument.SubType = definition->SubType;
    argument.DataDecimals = definition->DataDecimals;
    const std::uint8_t* marker = ParamBuffer + definition->Offset;
    argument.IsNull = *marker == 0;
    if (!argument.IsNull) {
      const std::uint8_t* value = marker + 1;
      if (definition->DataType == vdtBlob) {
        const std::uint8_t* bytes = ParamBlobData(value);
        std::int32_t length = ParamBlobLength(value);
        // The slot holds only a length and a pointer. A BLOB without bytes stays an argument that
        // is not null but has empty Data.
        if (bytes && length > 0) argument.Data.assign(bytes, bytes + length);
      } else {
        // Takes the full slot width, so a text arrives with the zeros that pad it.
        argument.Data.assign(value, value + definition->DataSize);
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

namespace {

// Size of the pointer array, which is indexed without a check and therefore must cover the largest
// argument count. Unused entries stay null, and ReadCustomFunctionArguments stops at the first of
// them.
constexpr std::size_t MaxParamRecords = 1024;

// Field arguments are named by table, field and position, such as "Orders_Total_2", others
// "Param_3". The position tells two uses of the same field apart as long as the name fits the
// length limit.
std::string ParamName(const TVersoExprToken& argument, std::int32_t number) {
  std::string name;
  if (argument.TokenType() == etFIELD) {
    std::string table = argument.DataSource() ? argument.DataSource()->GetProperTableName()
                                              : argument.SourceAlias();
    name = table + "_" + argument.FieldName() + "_" + std::to_string(number);
  } else {
    name = "Param_" + std::to_string(number);
  }
  return name.substr(0, MaxFieldNameLength);
}

// The text a string argument hands over: without trailing blanks unless
// it is fixed-length.
std::string_view HandedText(const TVersoExprToken& argument) {
  std::string_view text = TokenText(argument);
  if (argument.SubType() != vstFixedChar)
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Writes one argument behind its marker; true when it has a value.
bool WriteArgument(const TVersoExprToken& argument, std::uint8_t* slot, bool blobSlot) {
  // Returning false leaves the slot as the buffer's zero fill made it.
  if (argument.IsNull()) return false;
  if (argument.DataType() != vdtString) {
    argument.GetParamData(slot);
    return true;
  }
  // A text empty after trimming reaches the function as NULL.
  std::string_view text = HandedText(argument);
  if (text.empty()) return false;
  if (blobSlot) {
    // The slot takes a 4-byte length and then the address of this copy in 8 bytes. The copy
    // belongs to the call object, whose destructor hands the slot to FreeParamData.
    auto* copy = new std::uint8_t[text.size()];
    std::memcpy(copy, text.data(), text.size());
    PutInt32LE(slot, static_cast<std::int32_t>(text.size()));
    PutUIntLE(slot + 4, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(copy)), 8);
  } else {
    // The slot holds the text and its terminating zero.
    std::size_t room = static_cast<std::size_t>(std::max(argument.GetParamDataSize() - 1, 0));
    // Longer text is cut so that the last byte keeps its zero from the buffer fill: a slot of 21
    // bytes takes at most 20 characters. The lower limit of 0 above keeps a size of 0 from turning
    // into a huge unsigned room.
    std::memcpy(slot, text.data(), std::min(text.size(), room));
  }
  return true;
}

// The parameter records and buffer of one call; frees the BLOB copies.
class TCustomFunctionCall {
public:
  // Works in two passes: the first adds up the sizes, the second writes the records and values.
  // Arguments of 4 and 21 bytes need 5 + 22 = 27 bytes and get the offsets 0 and 5. The arguments
  // must have been evaluated before, because sizes and values are read from their tokens.
  TCustomFunctionCall(const TVersoExprToken& T, std::int32_t Count) : FRecords(Count) {
    std::int64_t total = 0;
    for (std::int32_t i = 0; i < Count; ++i)
      total += std::int64_t{T.GetArgumentExpToken(i)->GetParamDataSize()} + 1;
    // Record offsets are 16 bits wide, so a larger buffer could not be addressed. The sum is kept
    // in 64 bits to make the test reliable, and the caller must ask Fits before using the records.
    FFits = total <= 65535;
    if (!FFits) return;
    // Allocated once at its full size: the slot addresses kept in FBlobSlots point into it and
    // would dangle if it grew later.
    FBuffer.assign(static_cast<std::size_t>(total), 0);
    std::int32_t offset = 0;
    for (std::int32_t i = 0; i < Count; ++i) {
      const TVersoExprToken& argument = *T.GetArgumentExpToken(i);
      TVersoFieldDefinition& record = FRecords[static_cast<std::size_t>(i)];
      record.FieldNum = static_cast<std::uint16_t>(i + 1);
      record.FieldName = ParamName(argument, i + 1);
      record.DataType = argument.GetParamDataType();
      record.SubType = argument.GetParamSubType();
      record.DataSize = static_cast<std::uint16_t>(argument.GetParamDataSize());
      record.DataDecimals = argument.DataDecimals();
      record.Offset = static_cast<std::uint16_t>(offset);
      // Points into FRecords, which got its final size in the initialiser and must not be resized
      // afterwards.
      FPointers[static_cast<std::size_t>(i)] = &record;
      bool blobSlot = record.DataType == vdtBlob;
      std::uint8_t* slot = FBuffer.data() + offset + 1;
      if (blobSlot) FBlobSlots.push_back(slot);
      FBuffer[static_cast<std::size_t>(offset)] = WriteArgument(argument, slot, blobSlot) ? 1 : 0;
      offset += record.DataSize + 1;
    }
  }
  ~TCustomFunctionCall() {
    for (std::uint8_t* slot : FBlobSlots) FreeParamData(slot);
  }
  // A copy would free the same BLOBs a second time, and its pointers would still lead to the other
  // object's records.
  TCustomFunctionCall(const TCustomFunctionCall&) = delete;
  TCustomFunctionCall& operator=(const TCustomFunctionCall&) = delete;

  bool Fits() const { return FFits; }
  const TVersoFieldDefinition* const* Records() const { return FPointers.data(); }
  const std::uint8_t* Buffer() const { return FBuffer.data(); }

private:
  std::vector<TVersoFieldDefinition> FRecords;
  std::array<const TVersoFieldDefinition*, MaxParamRecords> FPointers{};
  std::vector<std::uint8_t> FBuffer;
  std::vector<std::uint8_t*> FBlobSlots;
  bool FFits = true;
};

}  // namespace

// Evaluates the arguments, packs them, calls the application's function and stores what it returns
// on t. The token remembers the definition it found, so later records skip the lookup by name; a
// failed lookup is tried again at the next evaluation.
void EvaluateCustomFunction(TVersoExprToken& t, const TVersoEvalContext& c, int depth) {
  const TVersoFunctionDefinition* definition = t.FunctionDefinition();
  if (!definition) {
    definition = GetEngineManager().GetFunctionDefinitionByName(t.TokenLiteral());
    t.SetFunctionDefinition(definition);
  }
  // A function no longer registered gives NULL.
  if (!definition) {
    SetNullResult(t);
    return;
  }
  // The smaller count wins: arguments beyond the defined parameters are neither evaluated nor
  // passed, and a call with 2 arguments for 3 parameters hands over 2.
  std::int32_t count = std::min<std::int32_t>(definition->ParamCount, t.ArgumentCount());
  for (std::int32_t i = 0; i < count; ++i) {
    if (!t.GetArgumentExpToken(i)) {
      SetNullResult(t);
      return;
    }
    EvaluateToken(t.GetArgumentExpToken(i), c, depth + 1);
  }
  // Lives to the end of this function, which keeps the buffer and the BLOB copies valid for as
  // long as the application's function runs.
  TCustomFunctionCall call(t, count);
  if (!call.Fits()) {
    SetNullResult(t);
    return;
  }
  // The application's function must not break the evaluation: whatever it
  // raises makes the result NULL.
  try {
    std::optional<std::vector<std::uint8_t>> result;
    // The function's name arrives in upper case, however the expression spells it.
    GetEngineManager().CustomFunction(AnsiUpperCase(t.TokenLiteral()),
                                      static_cast<std::uint16_t>(count), call.Records(),
                                      call.Buffer(), t.DataType(), t.SubType(), result);
    // No result means NULL, whereas an empty result is a value of size 0 and leaves the token not
    // null.
    if (!result) {
      SetNullResult(t);
      return;
    }
    // Checked before the size is narrowed to 32 bits. The handler below catches this exception as
    // well, so an oversized result is logged and becomes NULL.
    if (static_cast<std::int64_t>(result->size()) > MaxExprValueSize) throw EOutOfMemory();
    // The size is set and the old value cleared before the bytes are copied in, so an empty result
    // does not leave the previous record's value behind.
    t.SetDataSize(static_cast<std::int32_t>(result->size()));
    t.ClearValue();
    if (!result->empty()) std::memcpy(t.Value(), result->data(), result->size());
    t.SetIsNull(false);
  } catch (...) {
    // An expression goes on with a null where a custom function fails; the log keeps the reason.
    LogCaught(TLogLevel::Warning, "CustomFunction", "Eigene Funktion fehlgeschlagen, Ergebnis leer");
    SetNullResult(t);
  }
}
