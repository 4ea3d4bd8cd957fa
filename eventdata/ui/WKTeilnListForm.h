// The base of the competition's participant list windows: its export and
// label steps hand each exported row to the open competition's CSV, IOF
// XML and label providers with the window's tables, stage, time format and
// name layout. A derived list opens its tables, points ListExport.Tables
// (and, for results, ListExport.PlatzMemDB) at them, names its XML list
// type in xmlListenTyp and builds its rows, with a header row per class
// (per club in an entry list) whose IdNr is the class (club) number.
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
  void UpdateExportFormat(TExportFormat& AFormat) override;
  void LoadExportXMLHeader(int AIdNr, std::string& AText) override;
  void LoadExportXMLZeile(int AIdNr, std::string& AText) override;
  void EndExport() override;
  void WriteLabel(int AIdNr) override;
};
