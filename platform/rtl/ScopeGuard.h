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

// What both guards hold: the clean-up, its place for the log, and how many
// exceptions were on their way when the guard was made.
template <class F>
class TGuardState {
public:
  // The work finished: nothing to clean up.
  void Release() { FArmed = false; }
  TGuardState(const TGuardState&) = delete;
  TGuardState& operator=(const TGuardState&) = delete;

protected:
  TGuardState(F ACleanup, const char* AWhere)
      : FCleanup(std::move(ACleanup)), FWhere(AWhere), FUncaught(std::uncaught_exceptions()) {}
  ~TGuardState() = default;
  bool Unwinding() const { return std::uncaught_exceptions() > FUncaught; }
  void RunLogged() noexcept { RunCleanup(FCleanup, FWhere); }

  F FCleanup;
  const char* FWhere;
  int FUncaught;
  bool FArmed = true;
};

}  // namespace scopeguard_detail

template <class F>
class TScopeFail : public scopeguard_detail::TGuardState<F> {
public:
  explicit TScopeFail(F ACleanup, const char* AWhere = "TScopeFail")
      : scopeguard_detail::TGuardState<F>(std::move(ACleanup), AWhere) {}
  ~TScopeFail() {
    if (this->FArmed && this->Unwinding()) this->RunLogged();
  }
};

template <class F>
class TScopeExit : public scopeguard_detail::TGuardState<F> {
public:
  explicit TScopeExit(F ACleanup, const char* AWhere = "TScopeExit")
      : scopeguard_detail::TGuardState<F>(std::move(ACleanup), AWhere) {}
  // Without an exception on its way, the clean-up's own failure goes to the
  // caller like any other.
  ~TScopeExit() noexcept(false) {
    if (!this->FArmed) return;
    if (this->Unwinding())
      this->RunLogged();
    else
      this->FCleanup();
  }
};

// Sets a flag for the lifetime of the guard and restores its old value.
class TFlagGuard {
public:
  TFlagGuard(bool& AFlag, bool AValue) : FFlag(AFlag), FOld(AFlag) { FFlag = AValue; }
  ~TFlagGuard() { FFlag = FOld; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
  bool& FFlag;
  bool FOld;
};
