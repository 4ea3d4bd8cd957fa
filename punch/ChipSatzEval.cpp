// Checking a readout against its course. The check first gives every punch
// the course position it stands for (CheckCode); the evaluation then turns
// the punch list into one entry per course control with its time, files
// the punches that stand for no control as superfluous (CalcErgStempel),
// and measures running and split times from the start.
//
// A replacement station carries another code than the control it stands
// in for; the reserve pairs say which. In hidden-code mode the course
// codes themselves are secret, so only the reserve codes count for a
// control that has any.
#include <algorithm>

#include "foundation/AllgemeinLists.h"
#include "punch/ChipDaten.h"
#include "punch/VoidedLegs.h"

namespace {

constexpr int32_t EvalEmitLeserCode = 250;
constexpr int32_t EvalTeamOffenTyp = 12;
constexpr int32_t EvalBestenlisteSlots = 192;
// Above the valid control codes: before the first control nothing repeats.
constexpr int32_t EvalKeinPostenCode = 9999;
// Marks on a split that lies on a voided leg.
constexpr int32_t EvalVoidedMark = 1;

bool EvalHasTime(int32_t t) { return t <= 360000000; }

bool EvalHasPNr(const TTeilnStempelList& AList, int32_t APNr) {
  for (int i = 0; i < AList.Count(); ++i)
    if (AList[i].PNr == APNr) return true;
  return false;
}

int32_t EvalSplit(int32_t AZeit, int32_t AVorher) {
  const int32_t d = SubZeit(AZeit, AVorher);
  return (d < 0 || d > 360000000) ? WKZeitNull : d;
}

// A punch of the control ACourseCode filed as superfluous after position
// APNr, just before the control was matched, is not superfluous after all.
void EvalUnfileEarlyPunches(TChipSatz& AChip, int32_t APNr, int32_t ACourseCode) {
  TTeilnStempelList& filed = *AChip.FehlendeStempel;
  for (int f = filed.Count() - 1; f >= 0; --f) {
    const TTeilnStempel& x = filed[f];
    if (x.PNr == APNr && (x.CodeNr == ACourseCode || AChip.IsReservePosten(ACourseCode, x.CodeNr))) filed.Delete(f);
  }
}

}  // namespace

// ---- reserve stations -------------------------------------------------------

bool TChipSatz::IsReservePosten(int32_t AOrgCodeNr, int32_t AReserveCodeNr) const {
  for (int i = 0; i < ReservePosten->Count(); ++i) {
    const TReservePosten& p = ReservePosten->Posten(i);
    if (p.OrgCodeNr > AOrgCodeNr) break;
    if (p.OrgCodeNr == AOrgCodeNr && p.ResCodeNr == AReserveCodeNr) return true;
  }
  return false;
}

bool TChipSatz::HasReservePosten(int32_t AOrgCodeNr) const {
  for (int i = 0; i < ReservePosten->Count(); ++i) {
    const int32_t org = ReservePosten->Posten(i).OrgCodeNr;
    if (org > AOrgCodeNr) break;
    if (org == AOrgCodeNr) return true;
  }
  return false;
}

int32_t TChipSatz::GetOriginalCode(int32_t AResCodeNr) const {
  // The pairs are ordered by the replaced control, so a reserve code may sit
  // anywhere in the list.
  for (int i = 0; i < ReservePosten->Count(); ++i) {
    const TReservePosten& p = ReservePosten->Posten(i);
    if (p.ResCodeNr == AResCodeNr) return p.OrgCodeNr;
  }
  return AResCodeNr;
}

int32_t TChipSatz::FindNextReserveCode(int32_t AOrgCodeNr, int& LastIndex) const {
  for (int i = std::max(LastIndex + 1, 0); i < ReservePosten->Count(); ++i) {
    const TReservePosten& p = ReservePosten->Posten(i);
    if (p.OrgCodeNr > AOrgCodeNr) break;
    if (p.OrgCodeNr != AOrgCodeNr) continue;
    LastIndex = i;
    return p.ResCodeNr;
  }
  return -1;
}

bool TChipSatz::CoversCourseCode(int32_t APunchCode, int32_t ACourseCode) const {
  if (IsReservePosten(ACourseCode, APunchCode)) return true;
  if (APunchCode != ACourseCode) return false;
  return !HiddenCodeMode || !HasReservePosten(ACourseCode);
}

// ---- the check --------------------------------------------------------------

bool TChipSatz::HasCourseControls() const {
  return !Sollposten.empty() || (IsMixedCC() && !ScoreSollposten.empty());
}

bool TChipSatz::IsCoveredWithPosition(int32_t ACourseCode) const {
  for (int i = 0; i < Stempel->Count(); ++i) {
    const TTeilnStempel& s = (*Stempel)[i];
    if (s.PNr > 0 && CoversCourseCode(s.CodeNr, ACourseCode)) return true;
  }
  return false;
}

bool TChipSatz::CheckScoreCodes() {
  if (ScoreSollposten.empty()) return true;
  if (Stempel->Count() == 0) {
    IsFehlstempel = true;
    return false;
  }
  const int n = static_cast<int>(ScoreSollposten.size());
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < Stempel->Count(); ++i)
      if (CoversCourseCode((*Stempel)[i].CodeNr, ScoreSollposten[k])) (*Stempel)[i].PNr = ScorePNrBasis + k;
  // A team shares its score controls: no single member has to punch all.
  if (!IsTeamCC()) {
    for (int k = 0; k < n; ++k) {
      if (EvalHasPNr(*Stempel, ScorePNrBasis + k)) continue;
      IsFehlstempel = true;
      return false;
    }
  }
  IsFehlstempel = false;
  return true;
}

bool TChipSatz::CheckCode() {
  if (Sollposten.empty() && ScoreSollposten.empty()) {
    IsFehlstempel = false;
    return true;
  }
  if (Stempel->Count() == 0) {
    IsFehlstempel = true;
    return false;
  }
  TTeilnStempelList::ClearPNr(*Stempel);
  IsFehlstempel = false;
  if (IsMixedCC()) {
    CheckScoreCodes();
    if (IsTeamCC()) IsFehlstempel = false;
  }
  MatchFixedOrder();
  if (GlobalChipOptions.IsNoCodeChecking)
    IsFehlstempel = false;
  else if (!IsFehlstempel)
    IsFehlstempel = !FixedPartInOrder();
  return !IsFehlstempel;
}

// Each control is searched after the punch that matched the one before; a
// control not found leaves the search where it was.
void TChipSatz::MatchFixedOrder() {
  int s = 0;
  for (size_t k = 0; k < Sollposten.size() && s < Stempel->Count(); ++k) {
    for (int i = s; i < Stempel->Count(); ++i) {
      if (!CoversCourseCode((*Stempel)[i].CodeNr, Sollposten[k])) continue;
      (*Stempel)[i].PNr = static_cast<int32_t>(k) + 1;
      s = i + 1;
      break;
    }
  }
}

bool TChipSatz::FixedPartInOrder() const {
  int32_t j = 1;
  for (int i = 0; i < Stempel->Count(); ++i)
    if ((*Stempel)[i].PNr == j) ++j;
  return j == static_cast<int32_t>(Sollposten.size()) + 1;
}

bool TChipSatz::CheckCodeOffen() {
  const int n = static_cast<int>(Sollposten.size());
  for (int i = 0; i < Stempel->Count(); ++i) {
    TTeilnStempel& s = (*Stempel)[i];
    if (s.PNr != 0) continue;
    for (int k = 0; k < n; ++k) {
      if (Sollposten[k] != s.CodeNr && !IsReservePosten(Sollposten[k], s.CodeNr)) continue;
      s.PNr = k + 1;
      break;
    }
  }
  // Every fixed-order control, the last one included, needs a punch.
  std::vector<bool> present(static_cast<size_t>(n) + 1, false);
  for (int i = 0; i < Stempel->Count(); ++i) {
    const int32_t q = (*Stempel)[i].PNr;
    if (q >= 1 && q <= n && q < LetzteFixPosition) present[static_cast<size_t>(q)] = true;
  }
  IsFehlstempel = std::find(present.begin() + 1, present.end(), false) != present.end();
  return !IsFehlstempel;
}

void TChipSatz::AddMissingCodes(const std::vector<int32_t>& ACourseCodes) {
  for (const int32_t code : ACourseCodes)
    if (!IsCoveredWithPosition(code)) FehlendeStempel->Add(0, code, WKZeitNull);
}

void TChipSatz::InsertFehlendeCodes() {
  if (!HasCourseControls()) return;
  AddMissingCodes(Sollposten);
  if (IsMixedCC() && !IsTeamCC()) AddMissingCodes(ScoreSollposten);
}

// Where the untimed entry for the control at position APNr goes: before
// the first punch of a later control, or at the end; -1 when a punch
// already stands for it.
int TChipSatz::MissingControlSlot(int32_t APNr, int32_t ACourseCode) const {
  for (int i = 0; i < Stempel->Count(); ++i) {
    const TTeilnStempel& s = (*Stempel)[i];
    if (s.PNr == APNr && CoversCourseCode(s.CodeNr, ACourseCode)) return -1;
    if (CCTyp == EvalTeamOffenTyp) continue;
    // The reading unit's punch closes the run: nothing is put after it.
    if ((s.PNr > APNr && s.PNr < LetzteFixPosition) || (IsEmitChip() && s.CodeNr == EvalEmitLeserCode)) return i;
  }
  return Stempel->Count();
}

void TChipSatz::IncludeFehlendeCodes() {
  if (!HasCourseControls()) return;
  for (size_t k = 0; k < Sollposten.size(); ++k) {
    const int32_t pnr = static_cast<int32_t>(k) + 1;
    const int slot = MissingControlSlot(pnr, Sollposten[k]);
    if (slot >= 0) Stempel->Insert(slot, pnr, Sollposten[k], WKZeitNull);
  }
  if (IsMixedCC() && !IsTeamCC()) AddMissingCodes(ScoreSollposten);
}

void TChipSatz::RemoveFehlendeCodes() {
  FehlendeStempel->Clear();
  for (int i = Stempel->Count() - 1; i >= 0; --i)
    if ((*Stempel)[i].CodeZeit == WKZeitNull) Stempel->Delete(i);
}

// ---- the result list --------------------------------------------------------

bool TChipSatz::IsIgnoredStrayCode(int32_t ACodeNr) const {
  if (IsEmitChip() && ACodeNr == EvalEmitLeserCode) return true;
  return IsZielCode(GlobalChipOptions, ACodeNr, IsEmitChip() ? ChipSystemEmit : ChipSystemSportIdent);
}

void TChipSatz::TakeStartZielFallbacks(bool ANoFinishGivesNoTime) {
  if (STart > 360000000) STart = EvalHasTime(StartStempel.CodeZeit) ? StartStempel.CodeZeit : 0;
  if (Ziel > 360000000) {
    Ziel = ZielStempel.CodeZeit;
    if (ANoFinishGivesNoTime && !EvalHasTime(Ziel)) Ziel = WKZeitNull;
  }
}

void TChipSatz::CalcErgStempel() {
  TakeStartZielFallbacks(true);
  RoundStartZiel();
  CheckEmit99(true);
  if (HasCourseControls()) {
    FehlendeStempel->Clear();
    if (IsMixedCC())
      CalcErgStempelMixed();
    else
      CalcErgStempelFixed();
  }
  RechneLaufzeiten();
  rechneTeilzeiten();
}

void TChipSatz::CalcErgStempelMixed() {
  for (int i = Stempel->Count() - 1; i >= 0; --i) {
    const TTeilnStempel s = (*Stempel)[i];
    if (s.PNr != 0) continue;
    if (!IsIgnoredStrayCode(s.CodeNr)) FehlendeStempel->Add(0, s.CodeNr, s.CodeZeit);
    Stempel->Delete(i);
  }
  if (IsTeamCC()) return;
  FillFixedGaps();
  for (size_t k = 0; k < ScoreSollposten.size(); ++k) {
    const int32_t pnr = ScorePNrBasis + static_cast<int32_t>(k);
    if (!EvalHasPNr(*Stempel, pnr)) Stempel->Add(pnr, ScoreSollposten[k], WKZeitNull);
  }
}

// Puts every fixed-order control without punch, untimed, where it belongs.
void TChipSatz::FillFixedGaps() {
  const int32_t n = static_cast<int32_t>(Sollposten.size());
  int32_t next = 1;
  for (int i = 0; i < Stempel->Count(); ++i) {
    const int32_t q = (*Stempel)[i].PNr;
    if (q == next) {
      ++next;
    } else if (next < q && q <= LetzteFixPosition && q <= n) {
      for (int32_t p = next; p < q; ++p) Stempel->Insert(i++, p, Sollposten[static_cast<size_t>(p - 1)], WKZeitNull);
      next = q + 1;
    }
  }
  for (int32_t p = next; p <= n; ++p) Stempel->Add(p, Sollposten[static_cast<size_t>(p - 1)], WKZeitNull);
}

void TChipSatz::CalcErgStempelFixed() {
  auto erg = std::make_unique<TTeilnStempelList>();
  const int32_t n = static_cast<int32_t>(Sollposten.size());
  for (int32_t k = 0; k < n; ++k) erg->Add(k + 1, Sollposten[static_cast<size_t>(k)], WKZeitNull);
  int32_t lastPos = VorErstemPosten;
  int32_t lastCode = EvalKeinPostenCode;
  const auto repeatsLast = [&](int32_t code) { return code == lastCode || IsReservePosten(lastCode, code); };
  for (int i = 0; i < Stempel->Count(); ++i) {
    const TTeilnStempel& s = (*Stempel)[i];
    if (s.PNr >= 1 && s.PNr <= n) {
      lastCode = Sollposten[static_cast<size_t>(s.PNr - 1)];
      EvalUnfileEarlyPunches(*this, lastPos, lastCode);
      lastPos = s.PNr;
      (*erg)[s.PNr - 1].CodeZeit = s.CodeZeit;
      // Behind the finish's control a further punch of it is not a repeat.
      if (s.PNr == n) lastCode = 0;
      continue;
    }
    if (repeatsLast(s.CodeNr) || s.CodeNr == 0 || IsIgnoredStrayCode(s.CodeNr)) continue;
    FehlendeStempel->Add(lastPos, s.CodeNr, s.CodeZeit);
  }
  Stempel = std::move(erg);
}

void TChipSatz::RechneLaufzeiten() {
  TakeStartZielFallbacks(false);
  int32_t start = WKZeitNull, ziel = WKZeitNull;
  GetIstStartZiel(start, ziel);
  STart = start;
  Ziel = ziel;
  RoundStartZiel();
  for (int i = 0; i < Stempel->Count(); ++i) {
    const int32_t t = GetLaufZeit((*Stempel)[i].CodeZeit);
    (*Stempel)[i].CodeZeit = t == WKZeitNull ? WKZeitOhneStempel : t;
  }
  for (int i = 0; i < FehlendeStempel->Count(); ++i)
    (*FehlendeStempel)[i].CodeZeit = GetLaufZeit((*FehlendeStempel)[i].CodeZeit);
  Ziel = GetLaufZeit(Ziel);
  STart = 0;
}

void TChipSatz::rechneTeilzeiten() {
  TeilZeiten->Clear();
  int32_t p = 0;
  for (int i = 0; i < Stempel->Count(); ++i) {
    const TTeilnStempel& s = (*Stempel)[i];
    TeilZeiten->Add(0, s.CodeNr, EvalSplit(s.CodeZeit, p));
    if (EvalHasTime(s.CodeZeit)) p = s.CodeZeit;
  }
  TeilZeiten->Add(0, 0, EvalSplit(Ziel, p));
}

int32_t TChipSatz::GetVoidedTime(const TVoidedLegsList& AVoidedLegsList, int32_t AKatNr) {
  if (AVoidedLegsList.Count() == 0 || AKatNr <= 0) return 0;
  TTeilnStempelList& splits = *TeilZeiten;
  // Marks of an earlier call, perhaps for another class, must not count.
  TTeilnStempelList::ClearPNr(splits);
  for (int l = 0; l < AVoidedLegsList.Count(); ++l) {
    const TVoidedLeg& leg = AVoidedLegsList.Items(l);
    if (!leg.AppliesTo(AKatNr)) continue;
    if (leg.CodeNr1 == VoidLegStartCode && splits.Count() > 0 && splits[0].CodeNr == leg.CodeNr2) {
      splits[0].PNr = EvalVoidedMark;
      continue;
    }
    const int32_t ende = leg.CodeNr2 == VoidLegFinishCode ? 0 : leg.CodeNr2;
    for (int i = 1; i < splits.Count(); ++i)
      if (splits[i].CodeNr == ende && splits[i - 1].CodeNr == leg.CodeNr1) splits[i].PNr = EvalVoidedMark;
  }
  int64_t sum = 0;
  for (int i = 0; i < splits.Count(); ++i) {
    if (splits[i].PNr != EvalVoidedMark) continue;
    // Without the time of a voided leg no voided time can be told.
    if (!EvalHasTime(splits[i].CodeZeit)) return 0;
    sum += splits[i].CodeZeit;
  }
  return sum > WKZeitMax ? 0 : static_cast<int32_t>(sum);
}

// ---- best splits over many readouts ------------------------------------------

void TChipSatz::ClearCourseFields() {
  CCTyp = 0;
  BahnBez.clear();
  BahnKm = 0;
  BahnHm = 0;
}

void TChipSatz::ClearCourse() {
  Sollposten.clear();
  ScoreSollposten.clear();
  ReservePosten->Clear();
}

void TChipSatz::InitBestenliste() {
  ClearCourse();
  CCTyp = 0;
  Sollposten.assign(EvalBestenlisteSlots, -1);
  CalcErgStempel();
  for (int i = 0; i < Stempel->Count(); ++i) (*Stempel)[i].CodeZeit = WKZeitNull;
  for (int i = 0; i < TeilZeiten->Count(); ++i) (*TeilZeiten)[i].CodeZeit = WKZeitNull;
}

void TChipSatz::UPdateBestenliste(TChipSatz& ChipRpt, bool TlnAKKen, int32_t TlnStart, int32_t TlnZiel) {
  if (TlnAKKen) return;
  ChipRpt.Sollposten = Sollposten;
  ReservePosten->Clone(*ChipRpt.ReservePosten);
  ChipRpt.SetStartZiel(TlnStart, TlnZiel);
  ChipRpt.CheckCode();
  ChipRpt.CalcErgStempel();
  // Behind a control the runner missed, later times are not comparable.
  const auto takeBest = [&ChipRpt](TTeilnStempelList& best, const TTeilnStempelList& rpt, int32_t none) {
    const int n = std::min(best.Count(), rpt.Count());
    for (int i = 0; i < n; ++i) {
      const int32_t t = rpt[i].CodeZeit;
      if (t == none && ChipRpt.IsFehlstempel) break;
      if (t != none && t < best[i].CodeZeit) best[i].CodeZeit = t;
    }
  };
  takeBest(*Stempel, *ChipRpt.Stempel, WKZeitOhneStempel);
  takeBest(*TeilZeiten, *ChipRpt.TeilZeiten, WKZeitNull);
  // A finish reached without every control is no running time to compare.
  if (EvalHasTime(TlnZiel) && !ChipRpt.IsFehlstempel && ChipRpt.Ziel < Ziel) Ziel = ChipRpt.Ziel;
}
