// Golden files of the output back-ends: the expected output lives under
// tests/reports/golden/. With STELVAR_UPDATE_GOLDEN=1 in the environment a
// test writes what it produced there instead, for a person to review.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/TempFolder.h"

namespace rpttest {

inline void ExpectGolden(const std::string& AName, const std::string& AActual) {
  const std::string path = std::string(STELVAR_GOLDEN_DIR) + AName;
  const char* update = std::getenv("STELVAR_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    WriteTestFile(path, AActual);
    return;
  }
  const std::string expected = ReadTestFile(path);
  ASSERT_FALSE(expected.empty()) << "golden file missing: " << path;
  EXPECT_EQ(AActual, expected) << "differs from " << path;
}

}  // namespace rpttest
