/*
 * Passes the driver's lamp state and hint on to the window's lamp, leaving out states already
 * shown.
 */
#include "punch/ui/ChipLEDAdapter.h"

#include "controls/GWButtons.h"
#include "platform/gui/QtText.h"

int TLEDAdapter::LedStatus() const { return FLed->LedStatus(); }

void TLEDAdapter::SetLedStatus(int AStatus) {
  if (FLed->LedStatus() != AStatus) FLed->SetLedStatus(AStatus);
}

void TLEDAdapter::SetHint(const std::string& AHint) { FLed->setToolTip(ToQString(AHint)); }
