// The part of the storage core's engine manager that the expression
// language relies on: the error routine with its last-error record, the
// registry of custom functions with the hook that computes them, and the
// data file extension. The storage core's TVersoEngineManager derives from
// this class, supplies the engine's whole error table by overriding
// GetErrorString and registers itself with SetEngineManager; until then a
// process-wide default instance serves the expression code and its tests.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tablestore/expr/EngineDefinitions.h"
#include "tablestore/expr/EngineError.h"

// The engine's custom-function event: computes one call. ParamDefinitions
// holds ParamCount descriptions (FieldNum, FieldName, DataType, SubType,
// DataSize, DataDecimals, Offset) of the arguments in ParamBuffer, each
// value preceded by its not-null marker byte at Offset. Leaving Result empty
// makes the call's result NULL.
using TVersoCustomFunctionEvent = std::function<void(
    const std::string& FunctionName, std::uint16_t ParamCount,
    const TVersoFieldDefinition* const* ParamDefinitions, const std::uint8_t* ParamBuffer,
    std::uint8_t ResultType, std::uint8_t ResultSubType,
    std::optional<std::vector<std::uint8_t>>& Result)>;

class TVersoEngineManagerBase {
public:
  TVersoEngineManagerBase();
  virtual ~TVersoEngineManagerBase();
  TVersoEngineManagerBase(const TVersoEngineManagerBase&) = delete;
  TVersoEngineManagerBase& operator=(const TVersoEngineManagerBase&) = delete;

  // --- Errors --------------------------------------------------------------

  // Stores the names, line, column and the pending operating-system and
  // socket error numbers as the last-error record (names not passed become
  // empty), resets the pending numbers and raises EVersoEngineError for the
  // code. Never returns.
  [[noreturn]] void RaiseError(std::uint16_t ErrorCode, const std::string& RemoteName = {},
                               const std::string& UserName = {},
                               const std::string& DatabaseName = {},
                               const std::string& TableName = {}, const std::string& FieldName = {},
                               const std::string& IndexName = {}, const std::string& Message = {},
                               const std::string& ProcedureName = {},
                               const std::string& EventName = {}, std::int32_t Line = 0,
                               std::int32_t Column = 0, std::int32_t SessionID = 0);

  // The English text of the code with its placeholders filled from the
  // last-error record, cut to 254 characters. This base knows the codes of
  // the expression language; the storage core supplies the whole table.
  virtual std::string GetErrorString(std::uint16_t ErrorCode) const;

  // ErrorCode of an engine error, VERSO_OSUNKNOWN for any other exception.
  static std::uint16_t ConvertExceptionToCode(const std::exception& E);

  // Operating-system and socket error numbers that the next RaiseError of
  // the calling thread records. They belong to the thread (and to this
  // manager), so a failure on one thread never lends its system error
  // number to an error raised on another.
  void SetPendingOSErrorNumber(std::int32_t Value);
  void SetSocketErrorNumber(std::int32_t Value);
  std::int32_t PendingOSErrorNumber() const;

  // A copy of the last-error record.
  TVersoLastError LastError() const;

  // --- Custom functions ----------------------------------------------------

  // Replaces the registered definitions. More than MaxFunctionDefinitions
  // raise Exception and keep the old ones.
  void SetFunctionDefinitions(std::vector<TVersoFunctionDefinition> Definitions);
  void ClearFunctionDefinitions();
  std::size_t FunctionDefinitionCount() const;
  // 1-based; nullptr for 0 or a position beyond the count.
  const TVersoFunctionDefinition* GetFunctionDefinitionByPos(std::size_t FunctionIndex) const;
  // The first definition whose name equals the text, ignoring case.
  const TVersoFunctionDefinition* GetFunctionDefinitionByName(
      const std::string& NameOfFunction) const;

  TVersoCustomFunctionEvent OnCustomFunction;

  // Clears Result, then asks OnCustomFunction when it is assigned.
  void CustomFunction(const std::string& FunctionName, std::uint16_t ParamCount,
                      const TVersoFieldDefinition* const* ParamDefinitions,
                      const std::uint8_t* ParamBuffer, std::uint8_t ResultType,
                      std::uint8_t ResultSubType, std::optional<std::vector<std::uint8_t>>& Result);

  // --- Files ---------------------------------------------------------------

  // Extension of data files; a column qualifier loses it.
  std::string FDataExtension = ".dat";

protected:
  // Held by RaiseError while it fills the record and builds the exception.
  mutable std::recursive_mutex FErrorLock;
  TVersoLastError FLastError;

private:
  std::vector<TVersoFunctionDefinition> FFunctionDefinitions;
};

// The registered engine manager, or the process's default one.
TVersoEngineManagerBase& GetEngineManager();
// Registers the storage core's engine manager; nullptr returns to the
// default one. The manager must outlive its registration.
void SetEngineManager(TVersoEngineManagerBase* Manager);

// The buffer a custom function's result needs, by result type, so a result
// always fits whatever its function returns: 513 bytes for String, BLOB,
// Bytes and VarBytes, 256 for WideChar, 39 for GUID, 34 for BCD, 8 for
// Float, Timestamp and LargeInt, 4 for Date, Time and Integer, 2 for
// Boolean, SmallInt and Word; 0 for any other type.
std::int32_t GetMaxDataSize(std::uint8_t DataType, std::uint8_t SubType);
