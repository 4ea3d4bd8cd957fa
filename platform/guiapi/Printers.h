// The printer as model code sees it: the list of installed printers, the
// selected one, its orientation and the paper size and paper bin of its
// device mode. Paper sizes and bins use the platform's numbers (DMPAPER_*,
// DMBIN_*), which the forms and report settings store.
#pragma once

#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

class EPrinter : public Exception {
  using Exception::Exception;
};

enum TPrinterOrientation { poPortrait, poLandscape };

constexpr int DMPAPER_LETTER = 1;
constexpr int DMPAPER_LEGAL = 5;
constexpr int DMPAPER_EXECUTIVE = 7;
constexpr int DMPAPER_A3 = 8;
constexpr int DMPAPER_A4 = 9;
constexpr int DMPAPER_A5 = 11;
constexpr int DMPAPER_B4 = 12;
constexpr int DMPAPER_B5 = 13;
constexpr int DMPAPER_ENV_DL = 27;
constexpr int DMPAPER_ENV_C5 = 28;
constexpr int DMPAPER_A6 = 70;

constexpr int DMBIN_UPPER = 1;
constexpr int DMBIN_LOWER = 2;
constexpr int DMBIN_MIDDLE = 3;
constexpr int DMBIN_MANUAL = 4;
constexpr int DMBIN_ENVELOPE = 5;
constexpr int DMBIN_ENVMANUAL = 6;
constexpr int DMBIN_AUTO = 7;
constexpr int DMBIN_TRACTOR = 8;
constexpr int DMBIN_SMALLFMT = 9;
constexpr int DMBIN_LARGEFMT = 10;
constexpr int DMBIN_LARGECAPACITY = 11;
constexpr int DMBIN_CASSETTE = 14;
constexpr int DMBIN_FORMSOURCE = 15;

// The part of a printer's device mode that the program sets; a value below
// 0 leaves the printer's own setting.
struct TPrinterDeviceMode {
  int PaperSize = -1;
  int DefaultSource = -1;
};

class TCanvas;

// What a page of the selected printer offers, in device pixels unless the
// name says otherwise.
struct TPrinterPageMetrics {
  int HorzSizeMM = 0, VertSizeMM = 0;        // printable area in millimetres
  int HorzRes = 0, VertRes = 0;              // printable area
  int PhysicalWidth = 0, PhysicalHeight = 0; // the whole sheet
  int OffsetX = 0, OffsetY = 0;              // unprintable border at left and top
};

// One paper size a printer offers: its DMPAPER_* number (256 and above for
// the printer's own sizes), its name and its size in 1/10 mm.
struct TPrinterPaper {
  int Number = 0;
  std::string Name;
  int Width = 0, Height = 0;
};

struct TPrinterBin {
  std::string Name;
  int Number = 0;  // DMBIN_*
};

class TPrinter {
public:
  virtual ~TPrinter() = default;

  virtual std::vector<std::string> Printers() = 0;
  // The selected printer's position in Printers(), -1 when none is selected.
  virtual int PrinterIndex() = 0;
  // Selects a printer of the list; raises EPrinter for an index outside it.
  virtual void SetPrinterIndex(int index) = 0;
  // Selects the system's default printer; raises EPrinter when there is none.
  virtual void SelectDefaultPrinter() = 0;
  // Asks the selected printer's driver for its version; raises EPrinter when
  // the driver cannot be reached. Used to test that a printer is usable.
  virtual int DriverVersion() = 0;

  virtual TPrinterOrientation Orientation() = 0;
  virtual void SetOrientation(TPrinterOrientation orientation) = 0;
  virtual TPrinterDeviceMode DeviceMode() = 0;
  // Merges the given values into the selected printer's device mode after
  // the driver has validated them; raises EPrinter when it refuses them.
  virtual void SetDeviceMode(const TPrinterDeviceMode& mode) = 0;

  // Print jobs. Each raises EPrinter when the printer refuses; the base
  // class has no printer to print on.
  virtual TPrinterPageMetrics PageMetrics();
  virtual void BeginDoc(const std::string& ATitle);
  // The page canvas of the running job, in 1/10 mm from the printable
  // area's top left corner with y growing upwards.
  virtual TCanvas& Canvas();
  virtual void NewPage();
  virtual void EndDoc();
  // Drops the running job; never raises.
  virtual void Abort() {}

  // What the selected printer offers; empty lists when it tells nothing.
  virtual std::vector<TPrinterPaper> PaperList() { return {}; }
  virtual std::vector<TPrinterBin> BinList() { return {}; }
  // Where the selected printer is connected; empty when unknown.
  virtual std::string PortName() { return {}; }
  // The driver's own settings dialog over AOwner (a QWidget*); raises
  // EPrinter when the printer cannot be opened.
  virtual void ShowProperties(void* /*AOwner*/) { throw EPrinter("Printer selected is not valid"); }
};

// The printer that the program uses. Until the GUI layer installs its own,
// this is a printer list without any printer.
TPrinter& Printer();
// Installs a printer (nullptr: the empty one) and returns the previous one.
TPrinter* SetPrinter(TPrinter* printer);
