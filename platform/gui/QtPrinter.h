// The printer over QPrinterInfo and QPrinter. Paper sizes and bins arrive as
// the platform's DMPAPER_* and DMBIN_* numbers and are mapped to Qt's.
#pragma once

#include <memory>
#include <optional>

#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include "platform/guiapi/Printers.h"

class TQtPrinter : public TPrinter {
public:
  TQtPrinter();
  ~TQtPrinter() override;

  std::vector<std::string> Printers() override;
  int PrinterIndex() override;
  void SetPrinterIndex(int index) override;
  void SelectDefaultPrinter() override;
  int DriverVersion() override;
  TPrinterOrientation Orientation() override;
  void SetOrientation(TPrinterOrientation orientation) override;
  TPrinterDeviceMode DeviceMode() override;
  void SetDeviceMode(const TPrinterDeviceMode& mode) override;

  TPrinterPageMetrics PageMetrics() override;
  void BeginDoc(const std::string& ATitle) override;
  TCanvas& Canvas() override;
  void NewPage() override;
  void EndDoc() override;
  void Abort() override;

  std::vector<TPrinterPaper> PaperList() override;
  std::vector<TPrinterBin> BinList() override;
  std::string PortName() override;
  void ShowProperties(void* AOwner) override;

  // Sends the jobs into a PDF file through Qt's PDF output device instead
  // of a printer; an empty name returns to the selected printer.
  void SetOutputPdf(const std::string& AFileName);

  // The printer that reports and print previews draw on.
  QPrinter& Device();

private:
  QPrinter& Selected();
  std::unique_ptr<QPrinter> FPrinter;
  bool FSelected = false;
  QPainter FPainter;
  std::unique_ptr<TCanvas> FCanvas;
};

// Qt's page size for a DMPAPER_* number; none for numbers Qt does not know.
std::optional<QPageSize::PageSizeId> PageSizeOfDmPaper(int dmPaper);
int DmPaperOfPageSize(QPageSize::PageSizeId id);  // -1 when it has none
std::optional<QPrinter::PaperSource> PaperSourceOfDmBin(int dmBin);
int DmBinOfPaperSource(QPrinter::PaperSource source);  // -1 when it has none
