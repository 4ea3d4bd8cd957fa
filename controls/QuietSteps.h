// Small helpers that the report and punch windows share, beside the form
// parts: steps whose failure does not matter to the caller, and flags set
// for the length of a block.
#pragma once

namespace formparts {

// Runs a step whose failures the caller does not care about.
template <class F>
void Quietly(F AStep) {
  try {
    AStep();
  } catch (...) {
  }
}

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

}  // namespace formparts
