// Loading SportIdent and Emit card readouts into the chip record, choosing
// the start and finish used for the result, and lifting punch times into
// the half day or day of the run.
//
// Twelve-hour chips know no half day: StartFaktor keeps how many half days
// the start lies after the zero time, and every punch is lifted to the first
// half day at or after the start. Chips with weekday know the day, but the
// competition time of a run after midnight still needs the day added.
#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/ScopeGuard.h"
#include "punch/ChipDaten.h"
#include "punch/EmitMessages.h"
#include "punch/SIControlCard.h"

namespace {

constexpr int32_t SechsStunden = 2160000;
// With twelve-hour chips over long competitions a punch may lie up to half
// an hour before the punch preceding it and still count as the same half day.
constexpr int32_t HalbtagToleranz = ZwoelfStunden - 180000;
constexpr int EmitLetzterPosten = 192;
constexpr int32_t EmitLeserCode = 250;
constexpr int32_t EmitEndeCode = 254;
constexpr int32_t EmitCode99 = 99;
constexpr int32_t EmitCode99Abstand = 300;

bool HasZeit(int32_t t) { return t < WKZeitNull; }

int32_t RoundedToFormat(int32_t AWert, TWKZeitFormat AZf) {
  TWKZeit w;
  w.Init(AWert, AZf);
  w.RoundTime();
  return w.Wert;
}

// t lifted by whole half days to the first value not below ABasis.
int32_t LiftToHalbtag(int32_t t, int64_t ABasis) {
  if (t >= ABasis) return t;
  const int64_t steps = (ABasis - t + ZwoelfStunden - 1) / ZwoelfStunden;
  return static_cast<int32_t>(t + steps * ZwoelfStunden);
}

}  // namespace

void TChipSatz::ReadFromSIKarte(const TSIControlCard& ControlCard) {
  ClearWithOwnSettings();
  // A readout that cannot be taken whole leaves nothing half taken; the
  // failure goes on, so that the card is read again, not lost.
  const TScopeFail halfRead([this] { ClearWithOwnSettings(); }, "TChipSatz::ReadFromSIKarte");
  ChipVersion = ControlCard.SCVersion;
  StartNr = ControlCard.StartNr;
  ChipNr = ControlCard.SNrKarte;
  LeseZeit = Now();
  IdNr = -1;
  if (ChipVersion < 6) {
    StartStempel = ControlCard.StartStempel;
    ZielStempel = ControlCard.ZielStempel;
    CHeckStempel = ControlCard.CHeckStempel;
    // The SI card 5 pointer counts one more than the punches it holds.
    const int n = std::min<int>(ControlCard.PostenZeiger - 1, 200);
    for (int i = 0; i < n; ++i) Stempel->Add(0, ControlCard.Posten[i].CodeNr, ControlCard.Posten[i].CodeZeit);
    for (TStempelRec* s : {&StartStempel, &ZielStempel, &CHeckStempel}) s->CodeZeit = GetWKZeit(s->CodeZeit);
    for (int i = 0; i < Stempel->Count(); ++i) (*Stempel)[i].CodeZeit = GetWKZeit((*Stempel)[i].CodeZeit);
    return;
  }
  ProdDatum = ControlCard.ProdDatum;
  const auto converted = [this](const TStempelRec& s) {
    return TStempelRec{s.CodeNr, s.CodeTag, GetWKZeitsc6(s.CodeTag, s.CodeZeit)};
  };
  ClearStempel = converted(ControlCard.ClearStempel);
  CHeckStempel = converted(ControlCard.CHeckStempel);
  StartStempel = converted(ControlCard.StartStempel);
  LastPostenStempel = converted(ControlCard.LastpostenStempel);
  ZielStempel = converted(ControlCard.ZielStempel);
  const int n = std::min<int>(ControlCard.PostenZeiger, 200);
  for (int i = 0; i < n; ++i) {
    const TStempelRec& p = ControlCard.Posten[i];
    Stempel->Add(0, p.CodeNr, GetWKZeitsc6(p.CodeTag, p.CodeZeit));
  }
}

void TChipSatz::ReadFromECard(const TEmitControlCard& ControlCard) {
  ClearWithOwnSettings();
  const TScopeFail halfRead([this] { ClearWithOwnSettings(); }, "TChipSatz::ReadFromECard");
  ChipVersion = 1;
  StartNr = ControlCard.StartNr;
  ChipNr = ControlCard.ChipNr;
  // A reading moment that is not a number cannot be turned into a time of
  // day; it is treated like a missing one.
  if (ControlCard.TimeStamp > 0) {
    LeseZeit = ControlCard.TimeStamp;
    if (ControlCard.emTyp == EmitETR || ControlCard.emTyp == EmitRTR) {
      TWKZeit lese;
      lese.Init(LeseZeit, TWKZeitFormat::SSMMSS, 0);
      lese.Wert = AddZeit(lese.Wert, aktNullzeitsc6);
      // Past midnight the moment is still a time of day, not a lost one.
      if (lese.Wert >= WKZeitTag && lese.Wert < WKZeitNull) lese.Wert %= WKZeitTag;
      LeseZeit = lese.GetTime();
    }
  } else {
    LeseZeit = Now();
  }
  ProdDatum = LeseZeit;
  IdNr = -1;
  StartStempel.CodeNr = ControlCard.Posten[0].CodeNr;
  StartStempel.CodeZeit = ControlCard.Posten[0].CodeZeit;
  // Only the first of consecutive reader punches marks the reading moment.
  bool leserOffen = true;
  for (int i = 1; i < EmitLetzterPosten; ++i) {
    const TStempelRec& p = ControlCard.Posten[i];
    if (p.CodeNr == 0 || p.CodeNr == EmitEndeCode) break;
    if (IsEmitZielCode0(GlobalChipOptions, p.CodeNr)) {
      ZielStempel = TStempelRec{p.CodeNr, -1, p.CodeZeit};
      leserOffen = true;
    } else if (p.CodeNr == EmitLeserCode) {
      if (p.CodeZeit == WKZeitNull || p.CodeZeit <= 0) continue;
      if (leserOffen) LastPostenStempel = TStempelRec{p.CodeNr, -1, p.CodeZeit};
      leserOffen = false;
    } else {
      leserOffen = true;
    }
    Stempel->Add(0, p.CodeNr, p.CodeZeit);
  }
  CHeckStempel = LastPostenStempel;
}

void TChipSatz::CheckEmit99(bool DoDelete) {
  Stempel99->Clear();
  if (!IsEmitChip()) return;
  for (int i = Stempel->Count() - 1; i >= 1; --i) {
    const TTeilnStempel& s = (*Stempel)[i];
    const TTeilnStempel& vorher = (*Stempel)[i - 1];
    if (s.CodeNr != EmitCode99) continue;
    const int32_t abstand = SubZeit(s.CodeZeit, vorher.CodeZeit);
    if (abstand < 0 || abstand > EmitCode99Abstand) continue;
    Stempel99->Add(0, vorher.CodeNr, vorher.CodeZeit);
    if (DoDelete) Stempel->Delete(i);
  }
}

bool TChipSatz::CheckEmitZielStempel() {
  if (!UsesEmitZielCode(GlobalChipOptions) || IsEmitZielCode0(GlobalChipOptions, ZielStempel.CodeNr))
    return false;
  bool found = false;
  for (int i = 0; i < Stempel->Count(); ++i) {
    const TTeilnStempel& s = (*Stempel)[i];
    if (!IsEmitZielCode0(GlobalChipOptions, s.CodeNr)) continue;
    ZielStempel.CodeNr = static_cast<uint16_t>(s.CodeNr);
    ZielStempel.CodeZeit = s.CodeZeit;
    found = true;
  }
  return found;
}

void TChipSatz::SetStartZiel(int32_t AStart, int32_t AZiel) {
  if (IsEmitChip())
    SetStartZielEmit(AStart, AZiel);
  else if (ChipVersion < 6)
    SetStartZielHalbtag(AStart, AZiel);
  else
    SetStartZielTag(AStart, AZiel);
  AdjustPunches();
  RoundStartZiel();
}

void TChipSatz::SetStartZielEmit(int32_t AStart, int32_t AZiel) {
  const TChipOptions& o = GlobalChipOptions;
  StartFaktor = 0;
  STart = AStart;
  Ziel = AZiel;
  if (UseEmitStartStempel && HasZeit(StartStempel.CodeZeit)) STart = GetWKZeitEmit(StartStempel.CodeZeit);
  if (o.PunchZielzeit && o.ZielpostenTyp == 0 && HasZeit(ZielStempel.CodeZeit))
    Ziel = GetWKZeitEmit(ZielStempel.CodeZeit);
}

void TChipSatz::SetStartZielHalbtag(int32_t AStart, int32_t AZiel) {
  const TChipOptions& o = GlobalChipOptions;
  StartFaktor = HasZeit(AStart) ? AStart / ZwoelfStunden : 0;
  STart = HasZeit(AStart) ? AStart % ZwoelfStunden : AStart;
  if (HasZeit(AZiel)) {
    if (!HasZeit(AStart)) StartFaktor = AZiel / ZwoelfStunden;
    Ziel = AZiel % ZwoelfStunden;
  } else {
    Ziel = AZiel;
  }
  if (o.PunchStartzeit && o.StartpostenTyp == 0 && HasZeit(StartStempel.CodeZeit)) {
    STart = StartStempel.CodeZeit % ZwoelfStunden;
    // A start list time before the zero time puts the start punch there too.
    if (AStart < 0)
      while (STart > 0) STart -= ZwoelfStunden;
  }
  if (o.PunchZielzeit && o.ZielpostenTyp == 0 && HasZeit(ZielStempel.CodeZeit))
    Ziel = ZielStempel.CodeZeit % ZwoelfStunden;
}

void TChipSatz::SetStartZielTag(int32_t AStart, int32_t AZiel) {
  const TChipOptions& o = GlobalChipOptions;
  StartFaktor = HasZeit(AStart) ? AStart / WKZeitTag : 0;
  STart = HasZeit(AStart) ? AStart % WKZeitTag : AStart;
  Ziel = HasZeit(AZiel) ? AZiel - StartFaktor * WKZeitTag : AZiel;
  if (o.PunchStartzeit && o.StartpostenTyp == 0 && HasZeit(StartStempel.CodeZeit)) {
    STart = StartStempel.CodeZeit;
    StartFaktor = 0;
  }
  if (o.PunchZielzeit && o.ZielpostenTyp == 0 && HasZeit(ZielStempel.CodeZeit)) Ziel = ZielStempel.CodeZeit;
}

void TChipSatz::GetIstStartZiel(int32_t& AStart, int32_t& AZiel) {
  const TChipOptions& o = GlobalChipOptions;
  AStart = STart;
  AZiel = Ziel;
  if (IsHalbtagChip()) {
    const int32_t versatz = StartFaktor * ZwoelfStunden;
    if (HasZeit(AStart)) AStart = AddZeit(AStart, versatz);
    if (HasZeit(AZiel)) {
      int32_t z = AddZeit(versatz, Ziel);
      if (HasZeit(AStart) && AStart >= z) z = AddZeit(z, ZwoelfStunden);
      AZiel = z;
    }
  } else if (StartFaktor > 0) {
    const int32_t versatz = StartFaktor * WKZeitTag;
    if (HasZeit(AStart)) AStart = AddZeit(AStart, versatz);
    if (HasZeit(AZiel)) AZiel = AddZeit(AZiel, versatz);
  }
  const int32_t zielPunch = ZielStempel.CodeZeit;
  if (o.PunchZielzeit && ((o.ZielpostenTyp == 0 && HasZeit(zielPunch)) ||
                          (o.ZielpostenTyp == 1 && AZiel == WKZeitNull && zielPunch != WKZeitNull)))
    AZiel = zielPunch;
  const int32_t startPunch = StartStempel.CodeZeit;
  const bool vomChip = o.StartpostenTyp == 0 && startPunch <= 360000000 &&
                       (!IsEmitChip() || UseEmitStartStempel);
  const bool online = o.StartpostenTyp == 1 && AStart == WKZeitNull && startPunch != WKZeitNull;
  if (o.PunchStartzeit && (vomChip || online)) AStart = startPunch;
  RoundStartZiel();
}

void TChipSatz::RoundStartZiel() {
  if (STart < WKZeitNull) STart = RoundedToFormat(STart, CalcZeitFormat);
  if (Ziel <= 360000000) Ziel = RoundedToFormat(Ziel, CalcZeitFormat);
}

int32_t TChipSatz::LiftHalbtag(int32_t t) const {
  return LiftToHalbtag(t, int64_t{StartFaktor} * ZwoelfStunden + STart);
}

int32_t TChipSatz::adjustPunch(int32_t ACodezeit) const {
  const int32_t t = ACodezeit;
  if (t >= WKZeitNull || STart >= WKZeitNull || IsEmitChip()) return t;
  if (IsHalbtagChip()) {
    const int32_t r = LiftHalbtag(t);
    const int64_t f = (HasZeit(STart) && Ziel < STart) ? StartFaktor + 1 : StartFaktor;
    if (f * ZwoelfStunden + Ziel < r && r > ZwoelfStunden) return r - ZwoelfStunden;
    return r;
  }
  const int32_t r = t < STart ? t + WKZeitTag : t;
  return Ziel >= r ? r : t;
}

int32_t TChipSatz::adjustCheckPunch(int32_t ACodezeit) const {
  const int32_t t = ACodezeit;
  if (t >= WKZeitNull || IsEmitChip()) return t;
  if (!IsHalbtagChip()) return (HasZeit(STart) && int64_t{t} > int64_t{STart} + SechsStunden) ? t - WKZeitTag : t;
  if (!HasZeit(STart)) return t % ZwoelfStunden;
  const int32_t r = LiftHalbtag(t);
  if (int64_t{r} > int64_t{StartFaktor} * ZwoelfStunden + STart + SechsStunden) return r - ZwoelfStunden;
  return r;
}

void TChipSatz::AdjustPunches() {
  if (IsEmitChip()) {
    StartStempel.CodeZeit = GetWKZeitEmit(StartStempel.CodeZeit);
    ZielStempel.CodeZeit = GetWKZeitEmit(ZielStempel.CodeZeit);
    for (int i = 0; i < Stempel->Count(); ++i) (*Stempel)[i].CodeZeit = GetWKZeitEmit((*Stempel)[i].CodeZeit);
    // Last: while the check time equals the last control's, times are card times.
    CHeckStempel.CodeZeit = GetWKZeitEmit(CHeckStempel.CodeZeit);
    return;
  }
  StartStempel.CodeZeit = adjustCheckPunch(StartStempel.CodeZeit);
  ZielStempel.CodeZeit = adjustPunch(ZielStempel.CodeZeit);
  CHeckStempel.CodeZeit = adjustCheckPunch(CHeckStempel.CodeZeit);
  if (IsHalbtagChip()) {
    AdjustHalbtagPunches();
    return;
  }
  ClearStempel.CodeZeit = adjustCheckPunch(ClearStempel.CodeZeit);
  LastPostenStempel.CodeZeit = adjustPunch(LastPostenStempel.CodeZeit);
  for (int i = 0; i < Stempel->Count(); ++i) (*Stempel)[i].CodeZeit = adjustPunch((*Stempel)[i].CodeZeit);
}

void TChipSatz::AdjustHalbtagPunches() {
  if (GlobalChipOptions.WKDauerSI != 12) {
    for (int i = 0; i < Stempel->Count(); ++i) (*Stempel)[i].CodeZeit = adjustPunch((*Stempel)[i].CodeZeit);
    return;
  }
  // Over long competitions each punch is lifted past the one before it.
  const auto liftedAfter = [](int32_t t, int32_t p) {
    if (!HasZeit(p) || !HasZeit(t)) return t;
    while (t < p && int64_t{t} + ZwoelfStunden < int64_t{p} + HalbtagToleranz) t += ZwoelfStunden;
    return t;
  };
  int32_t p = StartStempel.CodeZeit;
  for (int i = 0; i < Stempel->Count(); ++i) {
    const int32_t t = liftedAfter(adjustPunch((*Stempel)[i].CodeZeit), p);
    (*Stempel)[i].CodeZeit = t;
    if (t <= 360000000) p = t;
  }
  if (p <= 360000000 && ZielStempel.CodeZeit <= 360000000 && ZielStempel.CodeZeit < p)
    ZielStempel.CodeZeit = liftedAfter(ZielStempel.CodeZeit, p);
}

int32_t TChipSatz::GetLaufZeit(int32_t AbsZeit) const {
  int32_t a = AbsZeit;
  if (a >= WKZeitNull) return a;
  if (ChipVersion == 5 && a < STart) a = AddZeit(a, ZwoelfStunden);
  const int32_t r = SubZeit(a, STart);
  return r < 0 ? WKZeitChipNull : r;
}

void TChipSatz::MoveZeiten(int32_t Diffzeit) {
  const auto moved = [Diffzeit](int32_t t) {
    if (t > 360000000) return WKZeitNull;
    int64_t r = int64_t{t} + Diffzeit;
    if (r < 0) r += WKZeitTag;
    // A shift that leaves the range of times gives no time, never a wrap.
    return (r < -WKZeitMax || r > WKZeitMax) ? WKZeitNull : static_cast<int32_t>(r);
  };
  for (TStempelRec* s : {&StartStempel, &ZielStempel, &LastPostenStempel, &ClearStempel, &CHeckStempel})
    s->CodeZeit = moved(s->CodeZeit);
  for (int i = 0; i < Stempel->Count(); ++i) (*Stempel)[i].CodeZeit = moved((*Stempel)[i].CodeZeit);
}
