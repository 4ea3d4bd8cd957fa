// The chip record's queries over its punch list, the check whether the
// missing punches mean the runner gave up, and copying a readout.
#include <exception>
#include <string>

#include "platform/rtl/ScopeGuard.h"
#include "punch/ChipDaten.h"

namespace {

// Highest position number shown as itself: PNrText turns 200 into "200" but 201 into "#".
constexpr int32_t LetzteFestePosition = 200;
// Runs of five unpunched controls, or jumps of five positions, count as
// giving up rather than as a few forgotten punches.
constexpr int AufgabeSchwelle = 5;

bool IsFestePosition(int32_t APNr) { return APNr >= 1 && APNr <= LetzteFestePosition; }

// Counts from one, so position 1 gives "A" and position 3 gives "C".
std::string PositionLetter(int32_t APNr) { return std::string(1, static_cast<char>('A' + APNr - 1)); }

std::string WithCode(const std::string& APosition, int32_t ACodeNr) {
  return APosition + "(" + std::to_string(ACodeNr) + ")";
}

// Compares the day as well as code and time, which IsEqual does not do for the punches in the
// list.
bool SameStempel(const TStempelRec& a, const TStempelRec& b) {
  return a.CodeNr == b.CodeNr && a.CodeTag == b.CodeTag && a.CodeZeit == b.CodeZeit;
}

}  // namespace

std::string PNrText(int32_t APNr) {
  return APNr > LetzteFestePosition ? std::string("#") : std::to_string(APNr);
}

// APNr is a zero-based index into the punch list here, not a position on the course; an index
// outside the list gives -1.
int32_t TChipSatz::CodeNrInt(int APNr) const {
  if (APNr < 0 || APNr >= Stempel->Count()) return -1;
  return (*Stempel)[APNr].CodeNr;
}

std::string TChipSatz::CodeNrStr(int APNr) const {
  if (APNr < 0 || APNr >= Stempel->Count()) return {};
  return std::to_string((*Stempel)[APNr].CodeNr);
}

// With code 45 at position 3 this gives "C(45)" for a team type and "3(45)" otherwise. A punch
// without a position shows the bare code.
std::string TChipSatz::CodeNrStrPNr(int APNr) const {
  if (APNr < 0 || APNr >= Stempel->Count()) return {};
  const TTeilnStempel& s = (*Stempel)[APNr];
  if (s.PNr <= 0) return std::to_string(s.CodeNr);
  if (IsTeamCC() && IsFestePosition(s.PNr)) return WithCode(PositionLetter(s.PNr), s.CodeNr);
  return WithCode(PNrText(s.PNr), s.CodeNr);
}

// Uses the letter without asking IsTeamCC, so the caller decides when the team form applies.
std::string TChipSatz::CodeNrStrPNrTeam(int APNr) const {
  if (APNr < 0 || APNr >= Stempel->Count()) return {};
  const TTeilnStempel& s = (*Stempel)[APNr];
  if (s.PNr >= 1 && s.PNr < LetzteFestePosition) return WithCode(PositionLetter(s.PNr), s.CodeNr);
  return std::to_string(s.CodeNr);
}

// The first match wins. WKZeitNull can mean that no punch has this position or that the matching
// punch carries no time.
int32_t TChipSatz::GetPNrZeit(int32_t PId) const {
  for (int i = 0; i < Stempel->Count(); ++i)
    if ((*Stempel)[i].PNr == PId) return (*Stempel)[i].CodeZeit;
  return WKZeitNull;
}

// Punches without a position are passed over, so a repeated code yields the time of its first
// punch that has one. GetCodeNrIndex and GetCodeNrCount make no such distinction.
int32_t TChipSatz::GetCodeNrZeit(int32_t ACodeNr) const {
  for (int i = 0; i < Stempel->Count(); ++i) {
    const TTeilnStempel& s = (*Stempel)[i];
    if (s.CodeNr == ACodeNr && s.PNr > 0) return s.CodeZeit;
  }
  return WKZeitNull;
}

int TChipSatz::GetCodeNrIndex(int32_t ACodeNr) const {
  for (int i = 0; i < Stempel->Count(); ++i)
    if ((*Stempel)[i].CodeNr == ACodeNr) return i;
  return -1;
}

int TChipSatz::GetCodeNrCount(int32_t ACodeNr) const {
  int n = 0;
  for (int i = 0; i < Stempel->Count(); ++i)
    if ((*Stempel)[i].CodeNr == ACodeNr) ++n;
  return n;
}

bool TChipSatz::IsInFehlendeStempel(int32_t ACodeNr) const {
  for (int i = 0; i < FehlendeStempel->Count(); ++i)
    if ((*FehlendeStempel)[i].CodeNr == ACodeNr) return true;
  return false;
}

// Punches without a time do not count as a result, but a single entry in the missing list does.
bool TChipSatz::IsErgEmpty() const {
  for (int i = 0; i < Stempel->Count(); ++i)
    if ((*Stempel)[i].CodeZeit < WKZeitNull) return false;
  return FehlendeStempel->Count() == 0;
}

bool TChipSatz::IsTeamCC() const { return CCTyp == 10 || CCTyp == 11 || CCTyp == 12; }

bool TChipSatz::IsMixedCC() const { return CCTyp == 1 || IsTeamCC(); }

// Presupposes IsFehlstempel; a runner with missing punches and an empty list has given up at once.
// Otherwise one of three signs is enough: a run without times, a jump in positions, or an early
// end.
bool TChipSatz::IsFehlAufg() const {
  if (!IsFehlstempel) return false;
  if (Stempel->Count() == 0) return true;
  int ohneZeit = 0;
  int32_t letztePosition = 0;
  for (int i = 0; i < Stempel->Count(); ++i) {
    const TTeilnStempel& s = (*Stempel)[i];
    // Any punch that has a time or lacks a position resets the run, so the five must follow each
    // other directly.
    ohneZeit = (s.PNr > 0 && s.CodeZeit == WKZeitNull) ? ohneZeit + 1 : 0;
    if (ohneZeit >= AufgabeSchwelle) return true;
    // The first two punches are deliberately not compared with each other.
    if (i >= 2) {
      const int32_t vorher = (*Stempel)[i - 1].PNr;
      // Going from position 3 to 8 is a jump of five and counts; a step backwards is negative and
      // does not.
      if (IsFestePosition(vorher) && IsFestePosition(s.PNr) && s.PNr - vorher >= AufgabeSchwelle)
        return true;
    }
    if (s.PNr > 0) letztePosition = s.PNr;
  }
  // With 12 required controls and a last position of 7, five are left and the run counts as given
  // up. Without any positioned punch this test does not apply.
  return letztePosition > 0 &&
         static_cast<int32_t>(Sollposten.size()) - letztePosition >= AufgabeSchwelle;
}

// Compares what was punched, in order, and not how it was evaluated: positions in the list,
// reading time and the clear punch play no part.
bool TChipSatz::IsEqual(const TChipSatz& Chipsatz2) const {
  if (ChipNr != Chipsatz2.ChipNr || !SameStempel(CHeckStempel, Chipsatz2.CHeckStempel) ||
      !SameStempel(StartStempel, Chipsatz2.StartStempel) ||
      !SameStempel(ZielStempel, Chipsatz2.ZielStempel) ||
      Stempel->Count() != Chipsatz2.Stempel->Count())
    return false;
  for (int i = 0; i < Stempel->Count(); ++i) {
    const TTeilnStempel& a = (*Stempel)[i];
    const TTeilnStempel& b = (*Chipsatz2.Stempel)[i];
    if (a.CodeNr != b.CodeNr || a.CodeZeit != b.CodeZeit) return false;
  }
  return true;
}

bool TChipSatz::Clone(const TChipSatz& AChipsatz) {
  // Clear below would otherwise wipe the source before it is read.
  if (&AChipsatz == this) return true;
  // The zero time must match the chip kind: version 1 and versions from 6 on use aktNullzeitsc6,
  // the others aktNullzeitsc5.
  const bool mitWochentag = AChipsatz.ChipVersion == 1 || AChipsatz.ChipVersion >= 6;
  const int32_t nullzeit = mitWochentag ? AChipsatz.aktNullzeitsc6 : AChipsatz.aktNullzeitsc5;
  Clear(AChipsatz.RptZeitFormat, AChipsatz.CalcZeitFormat, AChipsatz.aktNzDatum, nullzeit, RptZeitAbsolut,
        AChipsatz.HiddenCodeMode, AChipsatz.MAxTeamStempelDiff);
  // The copy does not take over the source's row identity; with -1, WriteToDB leaves the chip
  // table alone until an IdNr is set.
  IdNr = -1;
  ChipVersion = AChipsatz.ChipVersion;
  ProdDatum = AChipsatz.ProdDatum;
  aktNullzeitTagsc6 = AChipsatz.aktNullzeitTagsc6;
  StartNr = AChipsatz.StartNr;
  LNr = AChipsatz.LNr;
  ChipNr = AChipsatz.ChipNr;
  LeseZeit = AChipsatz.LeseZeit;
  ManuellZeit = AChipsatz.ManuellZeit;
  WorkCount = AChipsatz.WorkCount;
  ClearStempel = AChipsatz.ClearStempel;
  CHeckStempel = AChipsatz.CHeckStempel;
  StartStempel = AChipsatz.StartStempel;
  ZielStempel = AChipsatz.ZielStempel;
  LastPostenStempel = AChipsatz.LastPostenStempel;
  // A copy that fails leaves an empty record, not half the punches.
  const TScopeFail halfCopy(
      [&] {
        Clear(AChipsatz.RptZeitFormat, AChipsatz.CalcZeitFormat, AChipsatz.aktNzDatum, nullzeit, RptZeitAbsolut,
              AChipsatz.HiddenCodeMode, AChipsatz.MAxTeamStempelDiff);
      },
      "TChipSatz::Clone");
  for (int i = 0; i < AChipsatz.Stempel->Count(); ++i) {
    const TTeilnStempel& s = (*AChipsatz.Stempel)[i];
    // Only code and time are taken over, so the copy does not inherit the source's positions.
    Stempel->Add(0, s.CodeNr, s.CodeZeit);
  }
  return true;
}
