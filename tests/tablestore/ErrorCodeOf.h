// The engine error code a step raises, 0 when it raises none. Other
// exceptions pass on, so that a wrong kind of failure fails the test.
#pragma once

#include <cstdint>
#include <functional>

#include "tablestore/expr/EngineError.h"

inline std::uint16_t ErrorCodeOf(const std::function<void()>& Step) {
  try {
    Step();
  } catch (const EVersoEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}
