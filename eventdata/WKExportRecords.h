// The flat text records every export and label of the competition layer is
// built from: one loader per kind of row (address, club, class,
// participant) reads a table row and turns each column into the text the
// outputs show, so the CSV, XML and label providers only arrange texts.
// Loaders position the given table on the wanted row and never write.
// A row that is missing is not an error: the record's OK flag stays false.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "eventdata/WKErgZeiten.h"
#include "foundation/WKZeit.h"
#include "platform/rtl/Variant.h"

class TDataSet;
class TVersoTable;
class TQVWKDaten;

struct TOLAdressExport {
  bool AdressOK = false;
  std::string Strasse, Zus, PLZ, Ort, NachName, Vorname, Tel, Mobil, Fax, EMail;
};

struct TOLClubExport {
  bool ClubOK = false;
  std::string ClubNr, Abk, Ort, Nat, ClubOrt, Region, Num1, Num2, Text1, Text2;
};

struct TOLKatExport {
  bool KatOK = false;
  std::string KatNr, KatKurz, KatLang, KatTx, KatTyp, AlterVon, AlterBis, Startgeld, Startgeld2;
  Variant Geschlecht;
  bool KatDoResult = true;
};

// Stage-indexed members run 1..6; element 0 is unused.
struct TQVTeilnExport {
  using TStageTexts = std::array<std::string, 7>;
  bool TeilnOK = false;
  bool KatOK = false;
  std::string ClubNr, KatNr, StartNr, EntryIdNr, DBIdNr, IOFIdNr, NachName, Vorname, Jgg;
  std::string NUm1, Num2, Num3, Text1, Text2, Text3, MietChip, Bezahlt, IstStartgeld;
  std::string KatKurz, KatLang, MldKatNr, MldKatKurz, MldKatLang;
  std::string Rang, RangIOF, RangPunkte, RangPunkteIOF, TeamIdNr, TeamName, Nat;
  bool Maennlich = true;
  std::int32_t XMLJgg = -1;
  double GebDatum = 0;
  TStageTexts ChipNr, StBlock, XStartNr, AKKen, Start, Ziel, Zeit, NCKen, MldKen, GutZeit, StrafZeit,
      ncKommentar;
  std::array<TErgZeiten, 7> ErgZeiten{};
};

// The tables a participant is exported from. Teiln is required; Kat gives
// the class names; RefTeiln (a second cursor over the participants) and
// RefTeam are needed for team names and team results; Club and Adress
// for the CSV rows' club and address columns and the XML fragments.
struct TTeilnExportTables {
  TVersoTable* Teiln = nullptr;
  TVersoTable* Kat = nullptr;
  TVersoTable* RefTeiln = nullptr;
  TVersoTable* RefTeam = nullptr;
  TVersoTable* Club = nullptr;
  TVersoTable* Adress = nullptr;
  // Courses, for the IOF 3.0 participant's own course.
  TVersoTable* Bahnen = nullptr;
};

// How a participant's texts are formed. Stages 1..EtappenAnz get their
// results; the later ones stay empty.
struct TTeilnExportOptions {
  bool Absolut = false;
  TWKZeitFormat ZeitFormat = TWKZeitFormat::SSMMSS;
  bool NameIsTeam = false;
  int NameLayout = 0;
  int EtappenAnz = 1;
};

void LoadAdressExport(TOLAdressExport& ARec, int AIdNr, TVersoTable* AdressDB);
void LoadClubExport(TOLClubExport& ARec, int AIdNr, TVersoTable& ClubDB);
// AReduced leaves the class text out; without AKatTypDB the class type's
// name stays empty.
void LoadKatExport(TOLKatExport& ARec, int AIdNr, TVersoTable& KatDB, bool AReduced, TVersoTable* AKatTypDB);
// AWK gives the stages' zero times (none: 0).
void LoadTeilnExport(TQVTeilnExport& ARec, int AIdNr, const TTeilnExportOptions& AOptions,
                     const TTeilnExportTables& ATables, const TQVWKDaten* AWK);
// LoadTeilnExport for a row of an export file: stages 1..AEtappenAnz,
// times relative to the zero time; false when the participant (or his
// table) is missing.
bool LoadTeilnExportRow(TQVTeilnExport& ARec, int AIdNr, int AEtappenAnz, TWKZeitFormat AZeitFormat, bool NameIsTeam,
                        int ANameLayout, const TTeilnExportTables& ATables, const TQVWKDaten* AWK);

// The participant's name in the layout, followed by " / " and the name of
// every other member of his team in ARefTeilnDB's order.
std::string GetTeamMemberNames(const TDataSet& ATeilnDB, TDataSet& ARefTeilnDB, int ANameLayout);
// Narrows ARefTeilnDB to the participant's team (to no row without one).
void SetTeamFilter(const TDataSet& ATeilnDB, TDataSet& ARefTeilnDB);
std::string GetTeilnTeamName(const TDataSet& ATeilnDB, TDataSet& ATeamDB);
// Empty for a negative number, "???" for one no team row holds.
std::string GetTeamName(std::int32_t ATeamIdNr, TDataSet& ATeamDB);
// The after-start number of the stage with its prefix; "???" when the row
// cannot be read.
std::string GetXStartNrStr(const TDataSet& ATeilnDB, int AEtappe);
