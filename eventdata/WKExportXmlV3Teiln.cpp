#include "eventdata/QVWKDaten.h"

std::string TQVWKDaten::LoadExportXMLV3TeilnTag(int, int, TWKZeitFormat, bool, int, const TTeilnExportTables&) {
  return {};
}

std::string TQVWKDaten::LoadExportXMLV3TeilnGesamt(int, int, TWKZeitFormat, bool, int, const TTeilnExportTables&,
                                                   TDataSet*) {
  return {};
}
