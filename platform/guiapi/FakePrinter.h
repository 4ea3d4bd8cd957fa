// A scriptable printer for tests. It installs itself as the program's
// printer while it lives.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/guiapi/Printers.h"
#include "platform/guiapi/RecordingCanvas.h"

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

  // Jobs: an A4 sheet at 600 dpi with a 5 mm border unless a test says
  // otherwise; every finished job keeps the canvas it was drawn on.
  TPrinterPageMetrics Metrics{200, 287, 4724, 6780, 4960, 7016, 118, 118};
  bool FailBeginDoc = false;
  std::vector<TPrinterPaper> Papers;
  std::vector<TPrinterBin> Bins;
  std::string Port;
  std::vector<TPrinterPaper> PaperList() override { return Papers; }
  std::vector<TPrinterBin> BinList() override { return Bins; }
  std::string PortName() override { return Port; }
  std::vector<std::string> Events;  // "begin <title>", "page", "end", "abort"
  std::vector<std::unique_ptr<TRecordingCanvas>> Jobs;
  std::unique_ptr<TRecordingCanvas> Rec;  // the running job's
  TPrinterPageMetrics PageMetrics() override;
  void BeginDoc(const std::string& ATitle) override;
  TCanvas& Canvas() override;
  void NewPage() override;
  void EndDoc() override;
  void Abort() override;

private:
  TPrinter* FPrevious;
  bool FPrinting = false;
};
