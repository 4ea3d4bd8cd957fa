// Chip record: construction, reset and the conversions between clock times
// and competition times. All arithmetic over days and weeks is done in
// 64 bits, so a corrupt weekday cannot overflow.
#include "punch/ChipDaten.h"

#include <stdexcept>

#include "foundation/AllgemeinLists.h"
#include "platform/rtl/DateTime.h"

int TTeilnStempelList::Add(int32_t APNr, int32_t ACodeNr, int32_t ACodeZeit) {
  FItems.push_back(std::make_unique<TTeilnStempel>(TTeilnStempel{APNr, ACodeNr, ACodeZeit}));
  return Count() - 1;
}

int TTeilnStempelList::Insert(int Index, int32_t APNr, int32_t ACodeNr, int32_t ACodeZeit) {
  if (Index < 0 || Index > Count()) throw std::out_of_range("TTeilnStempelList::Insert");
  FItems.insert(FItems.begin() + Index,
                std::make_unique<TTeilnStempel>(TTeilnStempel{APNr, ACodeNr, ACodeZeit}));
  return Index;
}

void TTeilnStempelList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw std::out_of_range("TTeilnStempelList::Delete");
  FItems.erase(FItems.begin() + Index);
}

TTeilnStempel& TTeilnStempelList::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw std::out_of_range("TTeilnStempelList::Items");
  return *FItems[static_cast<size_t>(Index)];
}

void TTeilnStempelList::ClearPNr(TTeilnStempelList& AList) {
  for (auto& item : AList.FItems) item->PNr = 0;
}

TChipSatz::TChipSatz(int32_t AIdNr, TWKZeitFormat ARptZeitFormat, TWKZeitFormat ACalcZeitFormat,
                     TDateTime ANzDatum, int32_t ANullzeit, bool AAbsolut,
                     const TChipOptions& AChipOptions, bool AHiddenCodeMode,
                     int32_t AMaxTeamStempelDiff) {
  const TChipOptions options = AChipOptions;  // the caller may pass GlobalChipOptions
  Stempel = std::make_unique<TTeilnStempelList>();
  ReservePosten = std::make_unique<TReservePostenListe>();
  FehlendeStempel = std::make_unique<TTeilnStempelList>();
  Stempel99 = std::make_unique<TTeilnStempelList>();
  TeilZeiten = std::make_unique<TTeilnStempelList>();
  ExcelFormat = false;
  TChipSatz::Clear(ARptZeitFormat, ACalcZeitFormat, ANzDatum, ANullzeit, AAbsolut, AHiddenCodeMode,
                   AMaxTeamStempelDiff);
  IdNr = AIdNr;
  GlobalChipOptions = options;
  HiddenCodeMode = AHiddenCodeMode;
  MAxTeamStempelDiff = AMaxTeamStempelDiff;
}

TChipSatz::~TChipSatz() {
  // The reserve pairs go first: the list frees the pairs it holds.
  ReservePosten->Clear();
}

void TChipSatz::Clear(TWKZeitFormat ARptZeitFormat, TWKZeitFormat ACalcZeitFormat, TDateTime ANzDatum,
                      int32_t ANullzeit, bool AAbsolut, bool AHiddenCodeMode,
                      int32_t AMaxTeamStempelDiff) {
  RptZeitFormat = ARptZeitFormat;
  RptZeitAbsolut = AAbsolut;
  CalcZeitFormat = ACalcZeitFormat;
  aktNullzeitsc5 = ANullzeit % ZwoelfStunden;
  RptNullzeitSC5 = ANullzeit;
  aktNullzeitsc6 = ANullzeit;
  aktNzDatum = ANzDatum;
  aktNullzeitTagsc6 = DayOfWeek(ANzDatum) - 1;
  UseEmitStartStempel = false;
  HiddenCodeMode = AHiddenCodeMode;
  MAxTeamStempelDiff = AMaxTeamStempelDiff;
  ChipVersion = 5;
  ProdDatum = 0;
  ChipNr = 0;
  StartNr = 0;
  LeseZeit = 0;
  ManuellZeit = 0;
  WorkCount = 0;
  STart = WKZeitNull;
  Ziel = WKZeitNull;
  StartFaktor = 0;
  ClearStempel = CHeckStempel = StartStempel = LastPostenStempel = ZielStempel = EmptyStempel;
  IsFehlstempel = false;
  CCTyp = 0;
  BahnBez.clear();
  BahnKm = 0;
  BahnHm = 0;
  Stempel->Clear();
  Sollposten.clear();
  ScoreSollposten.clear();
  ReservePosten->Clear();
  FehlendeStempel->Clear();
  Stempel99->Clear();
  TeilZeiten->Clear();
}

void TChipSatz::ClearWithOwnSettings() {
  Clear(RptZeitFormat, CalcZeitFormat, aktNzDatum, aktNullzeitsc6, RptZeitAbsolut, HiddenCodeMode,
        MAxTeamStempelDiff);
}

int32_t TChipSatz::CalcWKZeitsc6(int32_t NullzeitTag, int32_t Nullzeit, int32_t AbsTag, int32_t AbsZeit) {
  if (AbsZeit >= WKZeitNull) return AbsZeit;
  if (AbsTag < 0) AbsTag = 0;  // a punch without weekday counts as Sunday
  int64_t t = int64_t{AbsTag} * WKZeitTag + AbsZeit;
  if (NullzeitTag >= 0) {
    t -= int64_t{NullzeitTag} * WKZeitTag + Nullzeit;
    if (t < 0 && AbsTag != NullzeitTag) t += EineWoche;  // the punch lies in the next week
  }
  // Below 24 hours of duration a competition time wraps at one day; the
  // remainder keeps its sign, so a punch before the zero time stays negative.
  if (GlobalChipOptions.WKDauerSI != 24) t %= WKZeitTag;
  if (t > 360000000) return -1;
  return static_cast<int32_t>(t);
}

int32_t TChipSatz::GetWKZeitsc6(int32_t AbsTag, int32_t AbsZeit) const {
  return CalcWKZeitsc6(aktNullzeitTagsc6, aktNullzeitsc6, AbsTag, AbsZeit);
}

void TChipSatz::GetAbsStempelZeitsc6(int32_t RelZeit, int32_t& AbsTag, int32_t& AbsZeit) const {
  if (RelZeit >= WKZeitNull) {
    AbsTag = -1;
    AbsZeit = RelZeit;
    return;
  }
  const int64_t s = int64_t{RelZeit} + int64_t{aktNullzeitTagsc6} * WKZeitTag + aktNullzeitsc6;
  // The day is not reduced to a weekday: CalcWKZeitsc6 maps day 7 and above
  // back to the same competition time.
  AbsTag = static_cast<int32_t>(s / WKZeitTag);
  AbsZeit = static_cast<int32_t>(s % WKZeitTag);
}

int32_t TChipSatz::GetWKZeit(int32_t AbsZeit) const {
  if (AbsZeit >= WKZeitNull) return AbsZeit;
  if (AbsZeit < aktNullzeitsc5) AbsZeit += ZwoelfStunden;
  return SubZeit(AbsZeit, aktNullzeitsc5);
}

int32_t TChipSatz::GetAbsStempelZeit(int32_t RelZeit) const {
  if (RelZeit >= WKZeitNull) return RelZeit;
  const int32_t abs = AddZeit(RelZeit, aktNullzeitsc5);
  if (abs >= WKZeitNull) return abs;  // no time stays no time
  return abs % ZwoelfStunden;
}

// The reading moment as a competition time against the day's zero time.
int32_t TChipSatz::LeseZeitRel() const {
  TWKZeit lese;
  lese.Init(LeseZeit, TWKZeitFormat::SSMMSS, aktNullzeitsc6);
  int32_t r = lese.Wert;
  if (r < LastPostenStempel.CodeZeit) r += WKZeitTag;
  return r;
}

int32_t TChipSatz::GetWKZeitEmit(int32_t AbsZeit) const {
  if (AbsZeit >= WKZeitNull || CHeckStempel.CodeZeit != LastPostenStempel.CodeZeit) return AbsZeit;
  return AddZeit(SubZeit(LeseZeitRel(), LastPostenStempel.CodeZeit), AbsZeit);
}

void TChipSatz::GetAbsStempelZeitEmit(int32_t RelZeit, int32_t& AbsZeit) const {
  if (RelZeit >= WKZeitNull || CHeckStempel.CodeZeit == LastPostenStempel.CodeZeit) {
    AbsZeit = RelZeit;
    return;
  }
  const int32_t r = LeseZeitRel();
  if (r < RelZeit)
    AbsZeit = AddZeit(LastPostenStempel.CodeZeit, SubZeit(RelZeit, r));
  else
    AbsZeit = SubZeit(LastPostenStempel.CodeZeit, SubZeit(r, RelZeit));
  if (AbsZeit >= WKZeitTag && AbsZeit <= 360000000) AbsZeit -= WKZeitTag;
}
