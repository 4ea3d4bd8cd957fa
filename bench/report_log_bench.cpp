// The running log in the report writer's model: 100,000 punch rows written
// with WriteLogFormat into a log window limited to 50,000 rows, as the
// main window does. Prints lines per second and the longest front drop.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "LogRows.h"
#include "reports/GWReportWriter.h"

namespace {

using TClock = std::chrono::steady_clock;

class TDropTimer : public TReportView {
public:
  void RowsDropped(int ACount) override {
    ++Drops;
    Rows += ACount;
  }
  int Drops = 0;
  long Rows = 0;
};

}  // namespace

int main() {
  constexpr int Lines = 100000;
  TGWReportWriter writer;
  TDropTimer view;
  writer.View = &view;
  writer.IsLogWindow = true;
  writer.LogLinesLimit = 50000;
  AddLogColumns(writer);
  writer.CalcSizes();
  writer.ClearReport();
  double longestDropMs = 0;
  const auto start = TClock::now();
  for (int i = 0; i < Lines; ++i) {
    const std::string row = PunchRow(writer, i);
    const bool drops = writer.GridRowCount() + 1 > writer.LogLinesLimit;
    const auto before = TClock::now();
    writer.WriteLogFormat(row, true, i + 1);
    if (drops) {
      const double ms = std::chrono::duration<double, std::milli>(TClock::now() - before).count();
      longestDropMs = std::max(longestDropMs, ms);
    }
  }
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  std::printf("report_log_bench: %d WriteLogFormat calls, log limit %d\n", Lines, writer.LogLinesLimit);
  std::printf("  lines per second:   %.0f (aim: at least 200000)\n", Lines / seconds);
  std::printf("  front drops:        %d (%ld rows), longest %.3f ms (aim: at most 10 ms)\n", view.Drops, view.Rows,
              longestDropMs);
  std::printf("  rows kept:          %d\n", writer.ZeilenListe.Count());
  return 0;
}
