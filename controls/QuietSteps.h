// Small helpers that the report and punch windows share, beside the form
// parts: steps whose failure does not matter to the caller, and flags set
// for the length of a block.
#pragma once

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"

namespace formparts {

// Runs a step whose failure must not stop the caller (a window that comes
// all the same, a refresh that the next one repeats). The failure still
// leaves a warning in the diagnostic log under AWhere, so a step that keeps
// failing can be found.
template <class F>
void Quietly(F AStep, const char* AWhere = "formparts::Quietly") {
  try {
    AStep();
  } catch (const EAbort&) {
    // A silent abort: its failure was told before it was raised.
  } catch (...) {
    // The caller goes on without the step; the log keeps why it failed.
    LogCaught(TLogLevel::Warning, AWhere, "Schritt fehlgeschlagen");
  }
}

using ::TFlagGuard;

}  // namespace formparts
