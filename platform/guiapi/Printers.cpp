/*
 * Gives access to the current printer through one non-owning pointer, falling back to an object
 * that has no printers. It also holds the base class's refusals for print jobs and the fake
 * printer for tests. A fake job runs from BeginDoc through NewPage to EndDoc or Abort, and
 * FPrinting guards the calls in between. The drawing canvas lives in Rec during the job and moves
 * to Jobs when it ends normally.
 */
#include "platform/guiapi/Printers.h"

#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/RecordingCanvas.h"

namespace {

// The stand-in until a real printer is installed: no printers at all.
class TNoPrinter : public TPrinter {
public:
  // Queries answer with empty or default values, so code can inspect the state without a printer;
  // selecting or changing something raises.
  std::vector<std::string> Printers() override { return {}; }
  int PrinterIndex() override { return -1; }
  void SetPrinterIndex(int) override { throw EPrinter("Printer selected is not valid"); }
  void SelectDefaultPrinter() override {
    throw EPrinter("There is no default printer currently selected");
  }
  int DriverVersion() override { throw EPrinter("Printer selected is not valid"); }
  TPrinterOrientation Orientation() override { return poPortrait; }
  void SetOrientation(TPrinterOrientation) override {
    throw EPrinter("Printer selected is not valid");
  }
  TPrinterDeviceMode DeviceMode() override { return {}; }
  void SetDeviceMode(const TPrinterDeviceMode&) override {
    throw EPrinter("Printer selected is not valid");
  }
};

TPrinter*& CurrentPrinter() {
  static TPrinter* current = nullptr;
  return current;
}

TPrinter& NoPrinter() {
  static TNoPrinter none;
  return none;
}

}  // namespace

TPrinter& Printer() {
  TPrinter* current = CurrentPrinter();
  return current ? *current : NoPrinter();
}

TPrinter* SetPrinter(TPrinter* printer) {
  TPrinter* previous = CurrentPrinter();
  CurrentPrinter() = printer;
  return previous;
}

// ---------------------------------------------------------------------------

TFakePrinter::TFakePrinter() : FPrevious(SetPrinter(this)) {}
// Restores the printer found at construction, so nested fakes must end in reverse order.
TFakePrinter::~TFakePrinter() { SetPrinter(FPrevious); }

std::vector<std::string> TFakePrinter::Printers() { return Names; }
int TFakePrinter::PrinterIndex() { return Index; }

void TFakePrinter::SetPrinterIndex(int index) {
  // With two names, 0 and 1 pass while -1 and 2 raise; a refused index leaves the old selection.
  if (index < 0 || index >= static_cast<int>(Names.size()))
    throw EPrinter("Printer selected is not valid");
  Index = index;
}

void TFakePrinter::SelectDefaultPrinter() {
  if (DefaultIndex < 0 || DefaultIndex >= static_cast<int>(Names.size()))
    throw EPrinter("There is no default printer currently selected");
  Index = DefaultIndex;
}

int TFakePrinter::DriverVersion() {
  // The sign is tested first, because Names[-1] must not be read when nothing is selected.
  if (Index < 0 || BrokenDrivers.count(Names[Index]))
    throw EPrinter("Printer driver does not answer");
  return 0x400;
}

TPrinterOrientation TFakePrinter::Orientation() { return CurrentOrientation; }

void TFakePrinter::SetOrientation(TPrinterOrientation orientation) {
  if (Index < 0) throw EPrinter("Printer selected is not valid");
  CurrentOrientation = orientation;
}

TPrinterDeviceMode TFakePrinter::DeviceMode() { return CurrentMode; }

void TFakePrinter::SetDeviceMode(const TPrinterDeviceMode& mode) {
  if (Index < 0 || RefuseDeviceMode) throw EPrinter("Printer refused the device mode");
  // Checked before anything is stored, so a refused paper size changes neither field and is not
  // counted as a write.
  if (mode.PaperSize >= 0 && !KnownPaperSizes.count(mode.PaperSize))
    throw EPrinter("Paper size not supported");
  // Merges instead of replacing: PaperSize 9 with DefaultSource -1 sets A4 and keeps the bin
  // chosen earlier.
  if (mode.PaperSize >= 0) CurrentMode.PaperSize = mode.PaperSize;
  if (mode.DefaultSource >= 0) CurrentMode.DefaultSource = mode.DefaultSource;
  ++DeviceModeWrites;
}

// Defaults for printers that do not support jobs, such as TNoPrinter; a printer that does must
// override them.
TPrinterPageMetrics TPrinter::PageMetrics() { throw EPrinter("Printer selected is not valid"); }
void TPrinter::BeginDoc(const std::string&) { throw EPrinter("Printer selected is not valid"); }
TCanvas& TPrinter::Canvas() { throw EPrinter("Printing not in progress"); }
void TPrinter::NewPage() { throw EPrinter("Printing not in progress"); }
void TPrinter::EndDoc() { throw EPrinter("Printing not in progress"); }

// ---- The scriptable printer's jobs -------------------------------------------------------

TPrinterPageMetrics TFakePrinter::PageMetrics() {
  if (Index < 0) throw EPrinter("Printer selected is not valid");
  return Metrics;
}

void TFakePrinter::BeginDoc(const std::string& ATitle) {
  if (Index < 0 || FailBeginDoc) throw EPrinter("Printer selected is not valid");
  FPrinting = true;
  // Each job gets a fresh canvas, so finished recordings in Jobs stay separate.
  Rec = std::make_unique<TRecordingCanvas>();
  Events.push_back("begin " + ATitle);
}

TCanvas& TFakePrinter::Canvas() {
  if (!FPrinting) throw EPrinter("Printing not in progress");
  return *Rec;
}

void TFakePrinter::NewPage() {
  if (!FPrinting) throw EPrinter("Printing not in progress");
  Rec->StartPage();
  Events.push_back("page");
}

void TFakePrinter::EndDoc() {
  if (!FPrinting) throw EPrinter("Printing not in progress");
  FPrinting = false;
  Events.push_back("end");
  // Moving the pointer leaves Rec null, but the canvas object stays where it is. FPrinting is
  // already false, so Canvas raises instead of dereferencing null.
  Jobs.push_back(std::move(Rec));
}

void TFakePrinter::Abort() {
  // Returning quietly lets cleanup code call this without knowing whether a job was started.
  if (!FPrinting) return;
  FPrinting = false;
  Events.push_back("abort");
  // An aborted job leaves its "abort" event but no entry in Jobs; references obtained from Canvas
  // become invalid here.
  Rec.reset();
}
