// The base of the competition's participant list windows: its export and
// label steps hand each exported row to the open competition's CSV and
// label providers with the window's tables, stage, time format and name
// layout. A derived list opens its tables, points ListExport.Tables at
// them and builds its rows; the IOF XML steps are still the base's.
#pragma once

#include "eventdata/WKListExport.h"
#include "reports/ui/BaseReport.h"

class TWKTeilnListForm : public TBaseReportForm {
public:
  explicit TWKTeilnListForm(QWidget* AOwner) : TBaseReportForm(AOwner) {}

  TWKTeilnListExport ListExport;

protected:
  // The label designer and printer know the participant fields.
  void InitReportForm() override;
  // Takes the window's current settings over before every export step, so
  // a setting changed between two exports counts.
  virtual void UpdateListExport();
  void LoadExportCSVHeader(std::string& AText) override;
  void LoadExportCSVZeile(int AIdNr, std::string& AText) override;
  void WriteLabel(int AIdNr) override;
};
