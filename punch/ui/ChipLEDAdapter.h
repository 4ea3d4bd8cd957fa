// The driver's view of a window's status-line lamp, shared by every window
// that owns a chip driver.
#pragma once

#include "punch/ChipBase.h"

class TGWCSLed;

class TLEDAdapter : public TChipStatusLED {
public:
  explicit TLEDAdapter(TGWCSLed* ALed) : FLed(ALed) {}
  int LedStatus() const override;
  void SetLedStatus(int AStatus) override;
  void SetHint(const std::string& AHint) override;

private:
  TGWCSLed* FLed;
};
