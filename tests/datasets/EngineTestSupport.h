// Helpers of the engine component tests.
#pragma once

#include <functional>
#include <string>

#include "datasets/expr/EngineError.h"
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

// The code of the EVersoEngineError the action raises, 0 for none.
inline std::uint16_t EngineCode(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EVersoEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

}  // namespace enginetest
