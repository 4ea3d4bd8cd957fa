// The running log as the gallery shows it: a few hundred punches written
// under the factory layout's columns, and the place its pictures go.
#pragma once

#include <QDir>
#include <QImage>
#include <QString>
#include <string>

#include "reports/GWReportWriter.h"

namespace rpttest {

// ACount punch rows of line definition 1 of the factory log layout (chip,
// code, punch time, reception time, type, send state), written as the
// running log writes them.
inline void WriteGalleryPunches(TGWReportWriter& AWriter, int ACount) {
  const char* types[] = {"Posten", "Start", "Ziel", "\x01" "Clear", "Check"};
  for (int i = 0; i < ACount; ++i) {
    std::string row = AWriter.InitRptZeile(1);
    const std::string minute = "10:" + std::to_string(10 + i / 60) + ":";
    AWriter.WriteRptColumn(1, row, std::to_string(2001000 + i * 37), 25, 0);
    AWriter.WriteRptColumn(1, row, std::to_string(31 + i % 60), 72, 0);
    AWriter.WriteRptColumn(1, row, minute + std::to_string(10 + i % 50) + ",00", 23, 0);
    AWriter.WriteRptColumn(1, row, minute + std::to_string(11 + i % 48), 76, 0);
    AWriter.WriteRptColumn(1, row, types[i % 5], 135, 0);
    AWriter.WriteRptColumn(1, row, i % 7 == 0 ? "\x03nicht gesendet" : "gesendet", 0, 0);
    AWriter.WriteLogFormat(row, true, i);
  }
}

inline bool SaveGalleryPicture(const QImage& APicture, const char* AName) {
  QDir().mkpath(STELVAR_GALLERY_DIR);
  return APicture.save(QString(STELVAR_GALLERY_DIR) + "/" + AName);
}

}  // namespace rpttest
