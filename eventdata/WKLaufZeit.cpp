// A participant's running time in a stage: finish less start, less the time
// he spent on voided legs, plus penalty and less credit. The chip readout is
// evaluated against his course only to find the voided time; start and
// finish are the ones stored with him.
#include "datasets/dataset/VersoTable.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKEmitStartpunch.h"
#include "eventdata/WKTableDefs.h"
#include "eventdata/WKZeitColumn.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "punch/ChipDaten.h"
#include "punch/ChipOptions.h"

namespace {

// The competition's chip system; without an open competition the readout
// tells which system it came from.
std::int32_t LaufZeitChipSystem(const TChipSatz& AChip) {
  if (const TQVWKDaten* wk = WKDaten()) return wk->ChipSystem;
  return AChip.ChipVersion == 1 ? ChipSystemEmit : ChipSystemSportIdent;
}

std::int32_t VoidedTimeOfReadout(int AEtappe, TDataSet& TeilnDB, TDataSet& KatDB, TDataSet& BahnenDB,
                                 TDataSet& RefBahnenDB, TDataSet& ChipDB, TDataSet& PosReservDB, TChipSatz& ChipVoid,
                                 const TVoidedLegsList& VoidedLegsList) {
  ChipVoid.IdNr = TeilnDB.FieldByName("IdNr")->AsInteger();
  ChipVoid.ReadFromDB(ChipDB);
  ChipVoid.CalcSollPosten(AEtappe, TeilnDB, KatDB, BahnenDB, RefBahnenDB, PosReservDB);
  ChipVoid.UseEmitStartStempel =
      WKIsEmitStartpunchKat(GlobalChipOptions, AEtappe, LaufZeitChipSystem(ChipVoid), TeilnDB, KatDB);
  ChipVoid.SetStartZiel(WKZeitColumn(TeilnDB, Numbered("Start", AEtappe)),
                        WKZeitColumn(TeilnDB, Numbered("Ziel", AEtappe)));
  ChipVoid.CheckCode();
  ChipVoid.CalcErgStempel();
  return ChipVoid.GetVoidedTime(VoidedLegsList, TeilnDB.FieldByName("KatNr")->AsInteger());
}

}  // namespace

std::int32_t TQVWKDaten::CalcLaufZeit(int AEtappe, TDataSet& TeilnDB, TDataSet& KatDB, TDataSet& BahnenDB,
                                      TDataSet& RefBahnenDB, TDataSet& ChipDB, TDataSet& PosReservDB,
                                      TChipSatz& ChipVoid, const TVoidedLegsList& VoidedLegsList) {
  const std::int32_t v = VoidedTimeOfReadout(AEtappe, TeilnDB, KatDB, BahnenDB, RefBahnenDB, ChipDB, PosReservDB,
                                             ChipVoid, VoidedLegsList);
  const std::int32_t start = WKZeitColumn(TeilnDB, Numbered("Start", AEtappe));
  const std::int32_t ziel = WKZeitColumn(TeilnDB, Numbered("Ziel", AEtappe));
  std::int32_t r = SubZeit(SubZeit(ziel, start), v);
  const std::int32_t straf = WKZeitColumn(TeilnDB, Numbered("StrafZeit", AEtappe));
  const std::int32_t gut = WKZeitColumn(TeilnDB, Numbered("GutZeit", AEtappe));
  if (straf < WKZeitNull) r = AddZeit(r, straf);
  if (gut < WKZeitNull) r = SubZeit(r, gut);
  // Who finished before he started has a data fault; the lists show 0.
  if (TeilnDB.State() == dsEdit) TeilnDB.FieldByName(Numbered("Zeit", AEtappe))->SetAsInteger(r < 0 ? 0 : r);
  return r;
}
