#include "eventdata/QVWKDaten.h"

std::string TQVWKDaten::LoadExportXMLTeilnTag(int, int, TWKZeitFormat, bool, int, const TTeilnExportTables&) {
  return {};
}

std::string TQVWKDaten::LoadExportXMLTeilnGesamt(int, int, TWKZeitFormat, bool, int, const TTeilnExportTables&,
                                                 TDataSet*) {
  return {};
}
