// Small helpers that entry forms, start lists and exports share: the next
// start time still free in a class, a new reserve entry, how many controls
// of a course are run in order and how many in any order, and the first chip
// number a participant was entered with.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "datasets/dataset/VersoTable.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKTableDefs.h"
#include "eventdata/WKZeitColumn.h"
#include "foundation/GWML.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "punch/ChipDaten.h"
#include "punch/TableHelpers.h"

namespace {

// The class whose reserve entries wait for a free start place.
constexpr std::int32_t ReserveKatNr = 11000;

// The earliest (AVorn) or latest start among the class's participants,
// starting from the class's first start.
std::int32_t OutermostStart(TDataSet& ATeilnDB, std::int32_t AKatNr, const std::string& AStartColumn,
                            std::int32_t AFirstStart, bool AVorn) {
  ATeilnDB.SetFilterText("KatNr=" + IntToStr(AKatNr));
  ATeilnDB.SetFiltered(true);
  ATeilnDB.Refresh();
  std::int32_t v = AFirstStart;
  for (ATeilnDB.First(); !ATeilnDB.Eof(); ATeilnDB.Next()) {
    const std::int32_t start = WKZeitColumn(ATeilnDB, AStartColumn);
    if (start >= WKZeitNull) continue;
    if (AVorn ? start < v : start > v) v = start;
  }
  return v;
}

}  // namespace

std::int32_t TQVWKDaten::CalcNextFreeStart(int AEtappe, std::int32_t AKatNr, TDataSet& ATeilnDB, TDataSet& AKatDB,
                                           bool CalcStartVorn) {
  // Every participant is shown again however the walk over the class ended.
  const TScopeExit unfilter(
      [&ATeilnDB] {
        ATeilnDB.SetFilterText("");
        ATeilnDB.SetFiltered(false);
      },
      "TQVWKDaten::CalcNextFreeStart");
  if (AKatNr <= 0 || !AKatDB.Locate("KatNr", Variant(AKatNr), 0)) return WKZeitNull;
  const std::int32_t firstStart = WKZeitColumn(AKatDB, Numbered("StartZ1", AEtappe));
  if (firstStart >= WKZeitNull) return WKZeitNull;
  const std::int32_t interval = WKZeitColumn(AKatDB, Numbered("StartInt", AEtappe));
  const std::int32_t v = OutermostStart(ATeilnDB, AKatNr, Numbered("Start", AEtappe), firstStart, CalcStartVorn);
  return CalcStartVorn ? SubZeit(v, interval) : AddZeit(v, interval);
}

bool TQVWKDaten::CreateReserveTeiln(TVersoTable& ATeilnDB, int AEtappe) {
  // A reserve row that was posted must reach the file: a failing flush
  // after it goes to the caller.
  const TScopeExit flush([&ATeilnDB] { ATeilnDB.FlushBuffers(); }, "TQVWKDaten::CreateReserveTeiln");
  ATeilnDB.Append();
  // A half-filled reserve row must not stay behind for the next post.
  const TScopeFail cancel([&ATeilnDB] { ATeilnDB.Cancel(); }, "TQVWKDaten::CreateReserveTeiln");
  InitTeilnRec(ATeilnDB);
  ATeilnDB.FieldByName("KatNr")->SetAsInteger(ReserveKatNr);
  ATeilnDB.FieldByName("Name")->SetAsString(MLText("Reserve"));
  ATeilnDB.FieldByName("IdNr")->SetAsInteger(NextFreeNumber(ATeilnDB, "", 1));
  for (int s = 1; s <= 6; ++s) ATeilnDB.FieldByName(Numbered("MldKen", s))->SetAsBoolean(s == AEtappe);
  ATeilnDB.Post();
  return true;
}

void TQVWKDaten::GetPostenAnz(std::int32_t BahnNr, TDataSet& RefBahnenDB, std::int32_t& AnzPosten,
                              std::int32_t& AnzMixPosten) {
  AnzPosten = 0;
  AnzMixPosten = 0;
  // The end of the fixed-order part is kept as the code of its last
  // control, so it is looked for among the codes.
  const TField* ende = RefBahnenDB.FieldByName("PNrEnde1");
  const std::int32_t p = ende->IsNull() ? -1 : ende->AsInteger();
  std::vector<std::int32_t> codes;
  TChipSatz::ReadQVBahnPostenFromDB(BahnNr, RefBahnenDB, codes);
  AnzPosten = static_cast<std::int32_t>(codes.size());
  const auto last = std::find(codes.rbegin(), codes.rend(), p);
  const auto k = static_cast<std::int32_t>(codes.rend() - last);
  if (k <= 0) return;
  AnzMixPosten = AnzPosten - k;
  AnzPosten = k;
}

Variant TQVWKDaten::GetFirstChipNr(TDataSet& TeilnDB) {
  for (int s = 1; s <= 6; ++s) {
    const TField* chip = TeilnDB.FieldByName(Numbered("ChipNr", s));
    if (!chip->IsNull()) return chip->AsVariant();
  }
  return Null();
}
