/*
 * Holds a stage's voided legs, puts them in order and writes the note that names those lying on a
 * class's course. AddObject only appends, and GetVoidedKatStr walks the legs in the order they
 * have at that moment, so SortList has to run after the last AddObject if the note is to name them
 * in leg order. Each leg decides by AppliesTo whether it concerns a class, and the course codes
 * decide whether it is named.
 */
#include "punch/VoidedLegs.h"

#include <algorithm>

#include "foundation/GWML.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Negative, zero or positive as a comes before, with or after b.
int CompareVoidedLegs(const TVoidedLeg& a, const TVoidedLeg& b) {
  // The start code is tested apart from the other codes because it is a high number: by plain
  // comparison 998-31 would follow 31-32, here it comes first.
  const bool aFromStart = a.CodeNr1 == VoidLegStartCode, bFromStart = b.CodeNr1 == VoidLegStartCode;
  if (aFromStart != bFromStart) return aFromStart ? -1 : 1;
  const bool aToFinish = a.CodeNr2 == VoidLegFinishCode, bToFinish = b.CodeNr2 == VoidLegFinishCode;
  if (aToFinish != bToFinish) return aToFinish ? 1 : -1;
  if (a.CodeNr1 != b.CodeNr1) return a.CodeNr1 < b.CodeNr1 ? -1 : 1;
  if (a.CodeNr2 != b.CodeNr2) return a.CodeNr2 < b.CodeNr2 ? -1 : 1;
  if (a.AllVoided != b.AllVoided) return a.AllVoided ? -1 : 1;
  if (a.IdNr != b.IdNr) return a.IdNr < b.IdNr ? -1 : 1;
  return 0;
}

// The part of the note for one leg, empty when the leg does not lie on the
// course in the order of its codes.
std::string VoidedLegNoteItem(const TVoidedLeg& ALeg, const std::vector<std::int32_t>& ACodes) {
  const std::string from = IntToStr(ALeg.CodeNr1), to = IntToStr(ALeg.CodeNr2);
  // Only the course's last code can lead to the finish: on 31, 32, 33 the leg 33-999 is named,
  // while 32-999 falls through to an empty item.
  if (!ACodes.empty() && ALeg.CodeNr2 == VoidLegFinishCode && ALeg.CodeNr1 == ACodes.back())
    return from + "-" + MLText("Z_Finishpunch");
  if (!ACodes.empty() && ALeg.CodeNr1 == VoidLegStartCode && ALeg.CodeNr2 == ACodes.front())
    return MLText("S_Startpunch") + "-" + to;
  for (std::size_t j = 1; j < ACodes.size(); ++j)
    if (ACodes[j] == ALeg.CodeNr2 && ACodes[j - 1] == ALeg.CodeNr1) return from + "-" + to;
  return {};
}

}  // namespace

bool TVoidedLeg::AppliesTo(std::int32_t AKatNr) const {
  if (AllVoided) return true;
  for (const std::int32_t kat : KatNr) {
    // The end mark counts before the match does: with {12, 0, 15} class 12 is found and class 15
    // is not.
    if (kat <= 0) return false;
    if (kat == AKatNr) return true;
  }
  return false;
}

void TVoidedLegsList::Clear() { FLegs.clear(); }

int TVoidedLegsList::AddObject(std::int32_t AIdNr, std::int32_t ACodeNr1, std::int32_t ACodeNr2, bool AAllVoided,
                               const TVoidKats& AKatNr) {
  auto leg = std::make_unique<TVoidedLeg>();
  leg->IdNr = AIdNr;
  leg->CodeNr1 = ACodeNr1;
  leg->CodeNr2 = ACodeNr2;
  leg->AllVoided = AAllVoided;
  leg->KatNr = AKatNr;
  FLegs.push_back(std::move(leg));
  return Count() - 1;
}

void TVoidedLegsList::SortList() {
  std::stable_sort(FLegs.begin(), FLegs.end(), [](const auto& a, const auto& b) {
    return CompareVoidedLegs(*a, *b) < 0;
  });
}

std::string TVoidedLegsList::GetVoidedKatStr(std::int32_t AKatNr, const std::vector<std::int32_t>& ASollPosten) const {
  // Without this a leg voided for all classes would give a note even where there is no class.
  if (AKatNr <= 0) return {};
  std::string list;
  for (const auto& leg : FLegs) {
    if (!leg->AppliesTo(AKatNr)) continue;
    const std::string item = VoidedLegNoteItem(*leg, ASollPosten);
    if (!item.empty()) list += item + ", ";
  }
  if (list.empty()) return {};
  // Each item brought its own ", ", so the last two characters go.
  list.resize(list.size() - 2);
  return MLText("Ann. Teilstr.") + ": " + list;
}
