// Helpers of the engine component tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "datasets/engine/EngineComponent.h"
#include "platform/rtl/Exceptions.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/expr/EngineError.h"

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

// The code of the engine error the action raises, or 0.
inline std::uint16_t EngineCode(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EVersoEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// Each test runs between start-up and shutdown of the engine layer.
class EngineLayerTest : public ::testing::Test {
protected:
  void SetUp() override { StartEngineLayer(); }
  void TearDown() override { StopEngineLayer(); }
  TVersoEngine& E() { return *Engine(); }
  TVersoEngineManager& Core() { return *GetVersoEngineInstance()->EngineManager(); }
};

}  // namespace enginetest
