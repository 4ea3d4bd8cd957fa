// Helpers of the engine component tests.
#pragma once

#include <functional>
#include <string>

#include "platform/rtl/Exceptions.h"

namespace enginetest {

// The message of the Exception the action raises, or "no error".
inline std::string ErrorText(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "no error";
}

}  // namespace enginetest
