// What the program asks of the desktop through the GUI platform's services:
// the mouse cursor, waiting with window messages handled, where a window goes
// when it is centred (as plain geometry, so tests need no screen), and which
// printer prints.
#pragma once

#include <cstdint>
#include <string>

#include "platform/guiapi/Printers.h"
#include "platform/rtl/Classes.h"

void SetHourglassCursor();
void SetDefaultCursor();
// Handles window messages until AMilliseconds have passed.
void WaitMs(std::uint32_t AMilliseconds);

// What centring a window needs to know, in screen coordinates.
struct TCenterFormGeometry {
  TRect Form;                   // the window's current bounds
  bool HasOwnerForm = false;    // its owner is a window
  TRect OwnerForm;
  bool OwnerIsMainForm = false;
  bool HasMainForm = false;
  TRect MainForm;               // bounds of the main window
  TRect MainFormClient;         // its client area
  TRect WorkArea;               // the screen's work area
  TRect Screen;                 // the whole screen
};
// The window's new top-left corner.
TPoint CenterFormPos(const TCenterFormGeometry& AGeometry);

// Selects the named printer (or the default one), sets the orientation and,
// when given (0 or above), paper size and bin. The selected printer's index,
// -1 when none could be set up.
int SetupPrinter(const std::string& APrinterName, TPrinterOrientation AOrientation,
                 int APaperSize, int APaperBin);
