// Lists in ini file sections, sorting by held numbers, and the reserve
// station list, whose entries own their TReservePosten.
#include "foundation/AllgemeinLists.h"

#include <algorithm>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

void ReadIniList(TCustomIniFile& AIniFile, const std::string& ASection, TStringList& AList) {
  AList.BeginUpdate();
  const TScopeExit endUpdate([&AList] { AList.EndUpdate(); }, "ReadIniList");
  AList.Clear();
  // A damaged count cannot make the list grow past what the section holds.
  TStringList keys;
  AIniFile.ReadSection(ASection, keys);
  const int count = std::min(AIniFile.ReadInteger(ASection, "Count", 0), keys.Count());
  for (int i = 0; i < count; ++i) AList.Add(AIniFile.ReadString(ASection, "Item" + IntToStr(i), ""));
}

void WriteIniList(TCustomIniFile& AIniFile, const std::string& ASection, const TStringList& AList) {
  AIniFile.EraseSection(ASection);
  AIniFile.WriteInteger(ASection, "Count", AList.Count());
  for (int i = 0; i < AList.Count(); ++i)
    AIniFile.WriteString(ASection, "Item" + IntToStr(i), AList[i]);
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
