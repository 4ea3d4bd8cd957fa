#include "eventdata/WKListExport.h"

#include "eventdata/QVWKDaten.h"
#include "eventdata/WKLabelFields.h"

std::string TWKTeilnListExport::CSVHeader() const {
  TQVWKDaten* wk = WKDaten();
  if (!wk) return {};
  return Gesamt ? wk->LoadExportCSVLabelTeilnGesamt() : wk->LoadExportCSVLabelTeilnTag();
}

std::string TWKTeilnListExport::CSVZeile(int AIdNr) const {
  TQVWKDaten* wk = WKDaten();
  if (!wk || !Tables.Teiln) return "???";
  const TWKZeitFormat zf = Options.ZeitFormat;
  const int layout = Options.NameLayout;
  if (Gesamt) return wk->LoadExportCSVTeilnGesamt(AIdNr, Etappe, zf, Options.NameIsTeam, layout, Tables);
  return wk->LoadExportCSVTeilnTag(AIdNr, Etappe, zf, Options.NameIsTeam, layout, Tables);
}

bool TWKTeilnListExport::WriteLabel(TLabelFeldWriter& AOut, int AIdNr) const {
  TQVWKDaten* wk = WKDaten();
  if (!wk || !Tables.Teiln) return false;
  return wk->LoadLabelTeiln(AOut, AIdNr, Tables, Etappe, Options, IsMTAlle, DoMTAlle);
}
