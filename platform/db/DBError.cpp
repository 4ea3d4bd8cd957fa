#include "platform/db/DBError.h"

#include "platform/db/Component.h"
#include "platform/db/DBConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

void DatabaseError(const std::string& message, const TComponent* component) {
  if (component && !component->Name().empty()) throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}

void ReadOnlyDataSetError(const TComponent* component) {
  const std::string message = dbtext::SDataSetReadOnly;
  if (component && !component->Name().empty()) throw EReadOnlyDataSet(component->Name() + ": " + message);
  throw EReadOnlyDataSet(message);
}

void DatabaseErrorFmt(const char* message, const std::string& arg, const TComponent* component) {
  DatabaseError(Format(message, {arg}), component);
}

std::string ExceptionMessage(const std::exception_ptr& E) {
  try {
    if (E) std::rethrow_exception(E);
  } catch (const std::exception& e) {
    // Asked for the message only: it is the answer.
    return e.what();
  } catch (...) {
    // A thrown value that is no exception has no message to give.
  }
  return {};
}
