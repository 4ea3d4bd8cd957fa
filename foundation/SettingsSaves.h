// The saves of settings that the program makes as it ends. Each save runs
// on its own, so that one that fails (a full disk, a missing right) keeps
// none of the others from trying, and what failed is kept, each file once
// with the system's reason, so that the operator is told once what was
// lost instead of learning it at the next start.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

class TSettingsSaves {
public:
  // Runs a save; its failure is logged under AWhere and noted instead of
  // going on to the caller. A silent abort was told where it was raised.
  template <class F>
  void Run(const char* AWhere, F ASave) {
    try {
      ASave();
    } catch (const EAbort&) {
      // Told where it was raised; nothing was left to save.
    } catch (...) {
      // Logged and noted; the window tells what was not saved once.
      NoteCaught(AWhere);
    }
  }

  bool AllSaved() const { return FFailures.empty(); }
  // One line for each file not saved: its name, ": " and the reason.
  std::string FailureLines() const;

private:
  // Inside a catch block: logs the exception being handled and notes it.
  void NoteCaught(const char* AWhere);

  struct TFailure {
    std::string File;
    std::string Reason;
  };
  std::vector<TFailure> FFailures;
};
