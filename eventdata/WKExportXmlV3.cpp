#include "eventdata/QVWKDaten.h"

std::string TOLWKDaten::LoadExportXMLV3WK() { return {}; }

std::string TQVWKDaten::LoadExportXMLV3WK() { return {}; }

std::string TQVWKDaten::LoadExportXMLV3WK(int) { return {}; }

std::string TQVWKDaten::LoadExportXMLV3Bahn(std::int32_t, int, TVersoTable&) { return {}; }

std::string TQVWKDaten::LoadExportXMLV3TeilnTag(int, int, TWKZeitFormat, bool, int, const TTeilnExportTables&) {
  return {};
}

std::string TQVWKDaten::LoadExportXMLV3TeilnGesamt(int, int, TWKZeitFormat, bool, int, const TTeilnExportTables&,
                                                   TDataSet*) {
  return {};
}
