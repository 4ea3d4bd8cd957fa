// Lists in ini file sections, sorting by held numbers, and the reserve
// station list, whose entries own their TReservePosten.
#include "foundation/AllgemeinLists.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

namespace {

// The number n of a key "Item<n>", or -1.
int ItemNumber(const std::string& AKey) {
  if (AKey.size() <= 4 || !SameText(AKey.substr(0, 4), "Item")) return -1;
  int number = -1;
  if (AKey.find_first_not_of("0123456789", 4) != std::string::npos || !TryStrToInt(AKey.substr(4), number))
    return -1;
  return number;
}

}  // namespace

void ReadIniList(TCustomIniFile& AIniFile, const std::string& ASection, TStringList& AList) {
  AList.BeginUpdate();
  const TScopeExit endUpdate([&AList] { AList.EndUpdate(); }, "ReadIniList");
  AList.Clear();
  // The entries present, in the order of their numbers: one taken out of a
  // damaged file costs no other, and a damaged count cannot make the list
  // grow past what the section holds.
  const int count = AIniFile.ReadInteger(ASection, "Count", 0);
  TStringList keys;
  AIniFile.ReadSection(ASection, keys);
  std::vector<std::pair<int, std::string>> items;
  for (int i = 0; i < keys.Count(); ++i) {
    const int number = ItemNumber(keys[i]);
    if (number >= 0 && number < count) items.emplace_back(number, AIniFile.ReadString(ASection, keys[i], ""));
  }
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& item : items) AList.Add(item.second);
}

// An entry the file cannot take is left out, so that it costs none of the
// others; the first one left out is raised once the rest is written.
void WriteIniList(TCustomIniFile& AIniFile, const std::string& ASection, const TStringList& AList) {
  TStringList storable;
  int firstRefused = -1;
  for (int i = 0; i < AList.Count(); ++i) {
    if (IsStorableIniText(AList[i])) storable.Add(AList[i]);
    else if (firstRefused < 0) firstRefused = i;
  }
  AIniFile.EraseSection(ASection);
  AIniFile.WriteInteger(ASection, "Count", storable.Count());
  for (int i = 0; i < storable.Count(); ++i)
    AIniFile.WriteString(ASection, "Item" + IntToStr(i), storable[i]);
  // The writer's own refusal names the entry and its cause.
  if (firstRefused >= 0) AIniFile.WriteString(ASection, "Item" + IntToStr(firstRefused), AList[firstRefused]);
}

bool RebuildIniListCount(TCustomIniFile& AIniFile, const std::string& ASection) {
  TStringList keys;
  AIniFile.ReadSection(ASection, keys);
  int highest = -1;
  for (int i = 0; i < keys.Count(); ++i) highest = std::max(highest, ItemNumber(keys[i]));
  if (highest < 0) return false;
  AIniFile.WriteInteger(ASection, "Count", highest == std::numeric_limits<int>::max() ? highest : highest + 1);
  return true;
}

int CompareObjectInts(TStringList& AList, int AIndex1, int AIndex2) {
  try {
    const auto* a = dynamic_cast<const TIntObject*>(AList.Objects(AIndex1));
    const auto* b = dynamic_cast<const TIntObject*>(AList.Objects(AIndex2));
    // Entries without a number come first, so the order stays total.
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    return (a->Value > b->Value) - (a->Value < b->Value);
  } catch (...) {
    // Only Objects() raises, for an index outside the list, which CustomSort
    // never passes; a sort must not break off halfway, so it counts as equal.
    LogCaught(TLogLevel::Warning, "CompareObjectInts", "Vergleich ausserhalb der Liste");
    return 0;
  }
}

TReservePostenListe::TReservePostenListe() : TStringList(true) {}
TReservePostenListe::~TReservePostenListe() = default;

int TReservePostenListe::AddObject(std::int32_t AOrgCodeNr, std::int32_t AResCodeNr) {
  return TStringList::AddObject("", new TReservePosten(AOrgCodeNr, AResCodeNr));
}

TReservePosten& TReservePostenListe::Posten(int AIndex) const {
  auto* posten = dynamic_cast<TReservePosten*>(Objects(AIndex));
  if (!posten) throw EListError("Entry " + IntToStr(AIndex) + " holds no reserve station");
  return *posten;
}

void TReservePostenListe::SortList() {
  CustomSort([](TStringList& list, int i1, int i2) {
    auto& self = static_cast<TReservePostenListe&>(list);
    const TReservePosten& a = self.Posten(i1);
    const TReservePosten& b = self.Posten(i2);
    if (a.OrgCodeNr != b.OrgCodeNr) return a.OrgCodeNr < b.OrgCodeNr ? -1 : 1;
    if (a.ResCodeNr != b.ResCodeNr) return a.ResCodeNr < b.ResCodeNr ? -1 : 1;
    return 0;
  });
}

void TReservePostenListe::Clone(TReservePostenListe& ADestListe) const {
  if (&ADestListe == this) return;
  ADestListe.BeginUpdate();
  ADestListe.Clear();
  for (int i = 0; i < Count(); ++i) ADestListe.AddObject(Posten(i).OrgCodeNr, Posten(i).ResCodeNr);
  ADestListe.EndUpdate();
}

bool TReservePostenListe::HasRp(std::int32_t AOrgCodeNr, std::int32_t AResCodeNr) const {
  for (int i = 0; i < Count(); ++i) {
    const TReservePosten& p = Posten(i);
    if (p.OrgCodeNr == AOrgCodeNr && p.ResCodeNr == AResCodeNr) return true;
  }
  return false;
}
