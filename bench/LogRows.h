// The punch rows both log benchmarks write: the log's six columns and one
// row per punch, as the main window fills them.
#pragma once

#include <string>
#include <utility>

#include "reports/GWReportWriter.h"

inline void AddLogColumns(TGWReportWriter& AWriter) {
  const std::pair<int, const char*> columns[] = {{25, "Chip-Nr."}, {72, "Code"},       {23, "Zeit"},
                                                 {76, "Empfangen"}, {135, "Stempeltyp"}, {0, "Sendestatus"}};
  int x = 0;
  for (const auto& [id, text] : columns) {
    AWriter.WriteLabel(1, text, true, x, 250, 0, id, nullptr);
    x += 250;
  }
}

inline std::string PunchRow(TGWReportWriter& AWriter, int ANumber) {
  std::string row = AWriter.InitRptZeile(1);
  AWriter.WriteRptColumn(1, row, std::to_string(1000000 + ANumber), 25, 0);
  AWriter.WriteRptColumn(1, row, std::to_string(31 + ANumber % 200), 72, 0);
  AWriter.WriteRptColumn(1, row, "10:23:45,12", 23, 0);
  AWriter.WriteRptColumn(1, row, "10:23:46", 76, 0);
  AWriter.WriteRptColumn(1, row, "Posten", 135, 0);
  return row;
}

