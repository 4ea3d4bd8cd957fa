// String lists the program shares: a list kept in an ini file section as
// "Count" and "Item<n>" keys, numbers held in a list's object slots and
// sorting by them, and the list of reserve stations that stand in for
// controls.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Classes.h"
#include "platform/rtl/StringList.h"

class TCustomIniFile;

void ReadIniList(TCustomIniFile& AIniFile, const std::string& ASection, TStringList& AList);
void WriteIniList(TCustomIniFile& AIniFile, const std::string& ASection, const TStringList& AList);
// Writes the list's "Count" anew from the items the section holds (the
// highest item number + 1), so that ReadIniList reads every one of them
// again; false, with nothing written, when the section holds no item.
bool RebuildIniListCount(TCustomIniFile& AIniFile, const std::string& ASection);

// An integer held in a string list's object slot.
class TIntObject : public TObject {
public:
  explicit TIntObject(int AValue) : Value(AValue) {}
  int Value;
};
// For TStringList::CustomSort: ascending by the TIntObject of each entry;
// entries without one compare equal.
int CompareObjectInts(TStringList& AList, int AIndex1, int AIndex2);

// A control and the reserve station standing in for its own station, both
// by their codes.
class TReservePosten : public TObject {
public:
  TReservePosten(std::int32_t AOrgCodeNr, std::int32_t AResCodeNr)
      : OrgCodeNr(AOrgCodeNr), ResCodeNr(AResCodeNr) {}
  std::int32_t OrgCodeNr;
  std::int32_t ResCodeNr;
};

// Every entry has an empty string and owns one TReservePosten.
class TReservePostenListe : public TStringList {
public:
  TReservePostenListe();
  ~TReservePostenListe();

  virtual int AddObject(std::int32_t AOrgCodeNr, std::int32_t AResCodeNr);
  TReservePosten& Posten(int AIndex) const;
  // By OrgCodeNr, then ResCodeNr, ascending.
  void SortList();
  // Clears ADestListe and appends a copy of every pair.
  void Clone(TReservePostenListe& ADestListe) const;
  bool HasRp(std::int32_t AOrgCodeNr, std::int32_t AResCodeNr) const;
};
