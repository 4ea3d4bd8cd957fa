// Cursors, waiting, window centring and the printer choice, each through the
// GUI platform's service interfaces so that tests put fakes in their place.
#include "foundation/AllgemeinDesktop.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/guiapi/AppService.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Win1252.h"

namespace {
void SetScreenCursorPumped(TCursor ACursor) {
  TAppService& app = AppService();
  app.ProcessMessages();
  app.SetScreenCursor(ACursor);
  app.ProcessMessages();
}
}  // namespace

void SetHourglassCursor() { SetScreenCursorPumped(crHourGlass); }
void SetDefaultCursor() { SetScreenCursorPumped(crDefault); }

void WaitMs(std::uint32_t AMilliseconds) {
  TAppService& app = AppService();
  const std::uint32_t start = app.GetTickCount();
  for (;;) {
    app.ProcessMessages();
    const std::uint32_t now = app.GetTickCount();
    // A wrap of the counter ends the wait.
    if (now < start || now - start >= AMilliseconds) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TPoint CenterFormPos(const TCenterFormGeometry& G) {
  const int w = G.Form.Width();
  const int h = G.Form.Height();
  auto over = [&](const TRect& r) {
    return TPoint{r.Left + (r.Width() - w) / 2, r.Top + (r.Height() - h) / 2};
  };
  TPoint p;
  if (G.HasOwnerForm) {
    p = over(G.OwnerForm);
    if (G.OwnerIsMainForm) {
      if (p.Y < G.MainFormClient.Top) p.Y = G.MainFormClient.Top;
      if (p.Y + h > G.WorkArea.Bottom) p.Y = G.WorkArea.Bottom - h;
    }
  } else {
    p = over(G.HasMainForm ? G.MainForm : G.Screen);
  }
  p.X = std::max(p.X, 0);
  p.Y = std::max(p.Y, 0);
  return p;
}

namespace {

// Selects the named printer when its driver answers.
bool SelectNamedPrinter(TPrinter& APrinter, const std::string& AName) {
  const std::vector<std::string> names = APrinter.Printers();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!AnsiSameText(names[i], AName)) continue;
    try {
      APrinter.SetPrinterIndex(static_cast<int>(i));
      APrinter.DriverVersion();
      return true;
    } catch (const Exception&) {
      // The default printer stands in for one whose driver does not answer.
      LogCaught(TLogLevel::Warning, "SetupPrinter", "Drucker antwortet nicht: " + AName);
      return false;
    }
  }
  return false;
}

}  // namespace

int SetupPrinter(const std::string& APrinterName, TPrinterOrientation AOrientation,
                 int APaperSize, int APaperBin) {
  try {
    TPrinter& printer = Printer();
    if (!SelectNamedPrinter(printer, APrinterName)) printer.SelectDefaultPrinter();
    printer.SetOrientation(AOrientation);
    if (APaperSize >= 0 || APaperBin >= 0)
      printer.SetDeviceMode(TPrinterDeviceMode{APaperSize, APaperBin});
    return printer.PrinterIndex();
  } catch (...) {
    // Any printer fault leaves nothing to print on; the caller asks for a printer to be installed.
    LogCaught(TLogLevel::Warning, "SetupPrinter", "Drucker nicht einstellbar");
    return -1;
  }
}
