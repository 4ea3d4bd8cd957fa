// Clean-up that runs on the way out of a scope. TScopeFail undoes a step
// only when the scope is left by an exception (the work did not finish);
// TScopeExit runs always. A clean-up that throws while an exception is on
// its way would end the program, so that second failure is written to the
// diagnostic log and the first one goes on to the caller.
#pragma once

#include <exception>
#include <utility>

#include "platform/rtl/DiagnosticLog.h"

namespace scopeguard_detail {

template <class F>
void RunCleanup(F& ACleanup, const char* AWhere) noexcept {
  try {
    ACleanup();
  } catch (...) {
    LogCaught(TLogLevel::Error, AWhere, "Aufraeumen nach einem Fehler fehlgeschlagen");
  }
}

}  // namespace scopeguard_detail

template <class F>
class TScopeFail {
public:
  explicit TScopeFail(F ACleanup, const char* AWhere = "TScopeFail")
      : FCleanup(std::move(ACleanup)), FWhere(AWhere), FUncaught(std::uncaught_exceptions()) {}
  ~TScopeFail() {
    if (FArmed && std::uncaught_exceptions() > FUncaught) scopeguard_detail::RunCleanup(FCleanup, FWhere);
  }
  // The work finished: nothing to undo.
  void Release() { FArmed = false; }
  TScopeFail(const TScopeFail&) = delete;
  TScopeFail& operator=(const TScopeFail&) = delete;

private:
  F FCleanup;
  const char* FWhere;
  int FUncaught;
  bool FArmed = true;
};

template <class F>
class TScopeExit {
public:
  explicit TScopeExit(F ACleanup, const char* AWhere = "TScopeExit")
      : FCleanup(std::move(ACleanup)), FWhere(AWhere), FUncaught(std::uncaught_exceptions()) {}
  // Without an exception on its way, the clean-up's own failure goes to the
  // caller like any other.
  ~TScopeExit() noexcept(false) {
    if (!FArmed) return;
    if (std::uncaught_exceptions() > FUncaught)
      scopeguard_detail::RunCleanup(FCleanup, FWhere);
    else
      FCleanup();
  }
  void Release() { FArmed = false; }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

private:
  F FCleanup;
  const char* FWhere;
  int FUncaught;
  bool FArmed = true;
};
