// What a participant list window of the competition layer hands to the
// report window's export and label steps: its tables and settings, turned
// into CSV lines and label fields by the open competition's providers, so
// a window only fills these settings and forwards its steps.
#pragma once

#include <string>

#include "eventdata/WKExportRecords.h"

class TLabelFeldWriter;

class TWKTeilnListExport {
public:
  TTeilnExportTables Tables;
  TTeilnExportOptions Options;
  int Etappe = 1;
  // The CSV over all stages instead of the stage's own columns.
  bool Gesamt = false;
  // Label stage times per stage index, for every stage held with DoMTAlle.
  bool IsMTAlle = false;
  bool DoMTAlle = false;

  // Without an open competition the header is empty, a row "???" and a
  // label is not written.
  std::string CSVHeader() const;
  std::string CSVZeile(int AIdNr) const;
  bool WriteLabel(TLabelFeldWriter& AOut, int AIdNr) const;
};
