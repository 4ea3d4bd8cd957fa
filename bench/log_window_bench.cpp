// The running log on screen: 100,000 punch rows written with WriteLogFormat
// (Online set, so the grid scrolls to the newest row) into an offscreen log
// window limited to 50,000 rows, as the main window does. After every line
// the event loop gets one pass, as it does between punches; the grid paints
// in those passes at most once per frame.
// Prints lines per second, the longest single write, the longest write with
// its pass of the event loop and the resident memory once the window holds
// 50,000 rows.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "LogRows.h"
#include "platform/gui/QtApplication.h"
#include "reports/ui/GWReportGrid.h"
#include "reports/ui/ReportScreenView.h"

namespace {

using TClock = std::chrono::steady_clock;

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InstallQtServices();
  constexpr int Lines = 100000;
  TGWReportWriter writer;
  writer.IsLogWindow = true;
  writer.LogLinesLimit = 50000;
  AddLogColumns(writer);
  TGWReportGrid grid;
  grid.resize(1000, 700);
  TReportScreenView view(writer, grid);
  writer.CalcSizes();
  writer.ClearReport();
  writer.BeginUpdate();
  grid.show();
  const long residentBefore = ResidentKiB();
  long residentAtLimit = -1;
  double longestMs = 0;
  double longestWithPassMs = 0;
  const auto start = TClock::now();
  for (int i = 0; i < Lines; ++i) {
    const std::string row = PunchRow(writer, i);
    const auto before = TClock::now();
    writer.WriteLogFormat(row, true, i + 1);
    longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(TClock::now() - before).count());
    QCoreApplication::processEvents();
    longestWithPassMs =
        std::max(longestWithPassMs, std::chrono::duration<double, std::milli>(TClock::now() - before).count());
    if (writer.GridRowCount() == writer.LogLinesLimit && residentAtLimit < 0) residentAtLimit = ResidentKiB();
  }
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  std::printf("log_window_bench: %d WriteLogFormat calls into an offscreen log window, limit %d\n", Lines,
              writer.LogLinesLimit);
  std::printf("  lines per second:        %.0f (aim: at least 20000)\n", Lines / seconds);
  std::printf("  longest write:           %.2f ms (aim: at most 50 ms)\n", longestMs);
  std::printf("  longest write with pass: %.2f ms\n", longestWithPassMs);
  std::printf("  resident at 50,000 rows: %.1f MiB (%.1f MiB before the first row)\n", residentAtLimit / 1024.0,
              residentBefore / 1024.0);
  std::printf("  rows kept:               %d, repaints of the grid: %d\n", writer.ZeilenListe.Count(),
              grid.ViewGrid()->PaintCount());
  return 0;
}
