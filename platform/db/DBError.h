// Raising the framework's database errors.
#pragma once

#include <exception>
#include <string>

#include "platform/rtl/Exceptions.h"

class TComponent;

// A record that a data provider could not apply: the message and context
// of the failure, its error code, the code of the update error before it
// (0 for none) and the exception that caused it.
class EUpdateError : public EDatabaseError {
public:
  EUpdateError(const std::string& Message, std::string Context, int ErrorCode, int PreviousError,
               std::exception_ptr OriginalException)
      : EDatabaseError(Message), FContext(std::move(Context)), FErrorCode(ErrorCode),
        FPreviousError(PreviousError), FOriginalException(std::move(OriginalException)) {}
  const std::string& Context() const { return FContext; }
  int ErrorCode() const { return FErrorCode; }
  int PreviousError() const { return FPreviousError; }
  const std::exception_ptr& OriginalException() const { return FOriginalException; }

private:
  std::string FContext;
  int FErrorCode;
  int FPreviousError;
  std::exception_ptr FOriginalException;
};

// A write to a dataset that may only be read. Its text blames the dataset;
// callers that tell the operator the real cause (missing rights) catch it
// by this class, never by its text.
class EReadOnlyDataSet : public EDatabaseError {
public:
  using EDatabaseError::EDatabaseError;
};

// The message of a caught exception ("" for one that carries none).
std::string ExceptionMessage(const std::exception_ptr& E);

// Raises EDatabaseError with the message, prefixed with the component's
// name and ": " when a component with a name is given.
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
// Raises EReadOnlyDataSet for the component, its name in front likewise.
[[noreturn]] void ReadOnlyDataSetError(const TComponent* component);
// The same with one or two texts put into a message's "%s" places.
[[noreturn]] void DatabaseErrorFmt(const char* message, const std::string& arg,
                                   const TComponent* component = nullptr);
