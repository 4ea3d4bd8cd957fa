// A scriptable printer for tests. It installs itself as the program's
// printer while it lives.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/guiapi/Printers.h"

class TFakePrinter : public TPrinter {
public:
  TFakePrinter();
  ~TFakePrinter() override;
  TFakePrinter(const TFakePrinter&) = delete;
  TFakePrinter& operator=(const TFakePrinter&) = delete;

  // Script.
  std::vector<std::string> Names;
  int DefaultIndex = -1;                 // -1: no default printer
  std::set<std::string> BrokenDrivers;   // their driver probe fails
  bool RefuseDeviceMode = false;
  std::set<int> KnownPaperSizes{DMPAPER_LETTER, DMPAPER_LEGAL, DMPAPER_A3, DMPAPER_A4, DMPAPER_A5};

  // State, readable by the test.
  int Index = -1;
  TPrinterOrientation CurrentOrientation = poPortrait;
  TPrinterDeviceMode CurrentMode;
  int DeviceModeWrites = 0;

  std::vector<std::string> Printers() override;
  int PrinterIndex() override;
  void SetPrinterIndex(int index) override;
  void SelectDefaultPrinter() override;
  int DriverVersion() override;
  TPrinterOrientation Orientation() override;
  void SetOrientation(TPrinterOrientation orientation) override;
  TPrinterDeviceMode DeviceMode() override;
  void SetDeviceMode(const TPrinterDeviceMode& mode) override;

private:
  TPrinter* FPrevious;
};
