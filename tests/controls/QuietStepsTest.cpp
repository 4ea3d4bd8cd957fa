// A step run quietly: its failure stops nobody, yet every failure but the
// silent abort leaves a warning naming the place and the cause.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "controls/QuietSteps.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/LogWatch.h"

namespace quiet_steps_test {

namespace {

struct TCase {
  const char* Name;
  std::function<void()> Step;
  const char* Cause;  // nullptr: nothing is logged
};

const TCase kCases[] = {
    {"engine error", [] { throw EDatabaseError("Tabelle gesperrt"); }, "Tabelle gesperrt"},
    {"standard exception", [] { throw std::runtime_error("disk full"); }, "disk full"},
    {"foreign exception", [] { throw 42; }, "unknown exception"},
    {"silent abort", [] { throw EAbort("abgebrochen"); }, nullptr},
    {"success", [] {}, nullptr},
};

TEST(QuietSteps, AFailedStepLeavesAWarningWithItsPlaceAndCause) {
  for (const TCase& c : kCases) {
    const std::size_t before = logwatch::Entries().size();
    EXPECT_NO_THROW(formparts::Quietly(c.Step, "TTestForm::Refresh")) << c.Name;
    const auto entries = logwatch::Entries();
    if (!c.Cause) {
      EXPECT_EQ(entries.size(), before) << c.Name;
      continue;
    }
    ASSERT_EQ(entries.size(), before + 1) << c.Name;
    EXPECT_EQ(entries.back().Level, TLogLevel::Warning) << c.Name;
    EXPECT_EQ(entries.back().Where, "TTestForm::Refresh") << c.Name;
    EXPECT_EQ(entries.back().Cause, c.Cause) << c.Name;
  }
}

TEST(QuietSteps, WithoutAPlaceTheHelperNamesItself) {
  formparts::Quietly([] { throw EConvertError("kein Wert"); });
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "formparts::Quietly"));
}

}  // namespace

}  // namespace quiet_steps_test
