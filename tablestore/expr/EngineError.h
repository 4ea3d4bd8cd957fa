// The engine exception: every failure of the storage core and every error
// of a filter text reaches callers as EVersoEngineError with a numeric
// ErrorCode. It is built from the core's last-error record, which the core's
// RaiseError fills just before it raises (see EngineManagerBase.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Exceptions.h"

// Codes that the expression language raises.
inline constexpr std::uint16_t VERSO_INVALIDFILTER = 10051;  // parse and verify errors
inline constexpr std::uint16_t VERSO_OSUNKNOWN = 11047;      // any foreign exception
inline constexpr std::uint16_t VERSO_SQLPARSE = 11949;       // field without a reader

// The core's last-error record: what RaiseError stores and the exception
// copies.
struct TVersoLastError {
  std::uint16_t ErrorNumber = 0;
  std::int32_t OSErrorNumber = 0;
  std::int32_t SocketErrorNumber = 0;
  std::string RemoteName;
  std::string UserName;
  std::string DatabaseName;
  std::string TableName;
  std::string FieldName;
  std::string IndexName;
  std::string Message;
  std::string ProcedureName;
  std::string EventName;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  std::int32_t SessionID = 0;
};

class EVersoEngineError : public EDatabaseError {
public:
  // Builds the exception for the code from the registered engine manager:
  // its text of the code and its last-error record.
  explicit EVersoEngineError(std::uint16_t AErrorCode);
  // Builds it from a given record and the filled text of its code; the
  // message becomes "Verso Engine Error # <code> <text>".
  EVersoEngineError(const TVersoLastError& LastError, const std::string& ErrorText);

  std::uint16_t ErrorCode() const { return FErrorCode; }
  std::int32_t OSErrorCode() const { return FOSErrorCode; }
  std::int32_t SocketErrorCode() const { return FSocketErrorCode; }
  const std::string& ErrorRemoteName() const { return FErrorRemoteName; }
  const std::string& ErrorUserName() const { return FErrorUserName; }
  const std::string& ErrorDatabaseName() const { return FErrorDatabaseName; }
  const std::string& ErrorTableName() const { return FErrorTableName; }
  const std::string& ErrorFieldName() const { return FErrorFieldName; }
  const std::string& ErrorIndexName() const { return FErrorIndexName; }
  const std::string& ErrorMessage() const { return FErrorMessage; }
  const std::string& ErrorProcedureName() const { return FErrorProcedureName; }
  const std::string& ErrorEventName() const { return FErrorEventName; }
  std::int32_t ErrorLine() const { return FErrorLine; }
  std::int32_t ErrorColumn() const { return FErrorColumn; }

private:
  void Assign(const TVersoLastError& LastError, const std::string& ErrorText);

  std::uint16_t FErrorCode = 0;
  std::int32_t FOSErrorCode = 0;
  std::int32_t FSocketErrorCode = 0;
  std::string FErrorRemoteName;
  std::string FErrorUserName;
  std::string FErrorDatabaseName;
  std::string FErrorTableName;
  std::string FErrorFieldName;
  std::string FErrorIndexName;
  std::string FErrorMessage;
  std::string FErrorProcedureName;
  std::string FErrorEventName;
  std::int32_t FErrorLine = 0;
  std::int32_t FErrorColumn = 0;
};

// Creates EVersoEngineError for the code from the registered engine
// manager's last-error record and raises it. Called by RaiseError after the
// record has been filled.
[[noreturn]] void RaiseEngineError(std::uint16_t ErrorCode);
