// Raising the framework's database errors.
#pragma once

#include <string>

class TComponent;

// Raises EDatabaseError with the message, prefixed with the component's
// name and ": " when a component with a name is given.
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
// The same with one or two texts put into a message's "%s" places.
[[noreturn]] void DatabaseErrorFmt(const char* message, const std::string& arg,
                                   const TComponent* component = nullptr);
