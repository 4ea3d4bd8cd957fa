// Watches the diagnostic log during each test of the programs that link it:
// a test fails when it logged an error it did not declare, or declared one
// that never came. A test that provokes a failure on purpose says which
// entry it expects, so the failure's line in the log is proven too.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/DiagnosticLog.h"

namespace logwatch {

// The running test expects an error entry whose place, text or cause holds
// AText; every error entry that matches no such text fails the test.
void ExpectError(const std::string& AText);

// Every entry the running test logged so far, of every level.
std::vector<TLogEntry> Entries();

// Whether the running test logged an entry of ALevel holding AText.
bool Logged(TLogLevel ALevel, const std::string& AText);

}  // namespace logwatch
