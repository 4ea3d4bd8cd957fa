// A small three-stage competition for the export and label tests: two
// classes, a club with one address, a team of two, a runner whose club and
// team are not in their tables and one who has neither, all on open
// tables the loaders read.
#pragma once

#include <memory>
#include <string>

#include "WKTestSupport.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKExportRecords.h"
#include "platform/rtl/DateTime.h"

class TWKExportTest : public TWKCompetitionTest {
protected:
  static constexpr std::int32_t Uhr(int AStunde, int AMinute, int ASekunde = 0) {
    return AStunde * WKZeitStunde + AMinute * WKZeitMinute + ASekunde * WKZeitSekunde;
  }
  // The team's leader, its other member, a runner of a club and team that
  // do not exist, and one without club, team or address.
  static constexpr int Leader = 10, Member = 11, Lost = 12, Alone = 13;

  void SetUp() override {
    TWKCompetitionTest::SetUp();
    MakeCompetition(3);
    AddRow("Kat", {{"KatNr", 1}, {"KatKurz", "H21"}, {"KatLang", "Herren 21"}, {"KatTx", "Elite"}});
    AddRow("Kat", {{"KatNr", 2}, {"KatKurz", "D21"}, {"KatLang", "Damen 21"}});
    AddRow("Adress", {{"IdNr", 3}, {"Name", "Muster"}, {"Vorname", "Hans"}, {"Strasse", "Weg 1"},
                      {"PLZ", "3000"}, {"Ort", "Bern"}, {"Tel", "031"}, {"EMail", "h@ol.ch"}});
    AddRow("Club", {{"ClubNr", 5}, {"Ort", "Bern"}, {"Abk", "OLG"}, {"Nat", "SUI"}, {"ClubOrt", "Bern-West"},
                    {"Region", "BE"}, {"Num1", 7}, {"Text1", "T1"}, {"AdressIdNr1", 3}});
    AddRow("Team", {{"IdNr", 1}, {"Name", "Bern 1"}, {"LeaderIdNr", Leader}, {"KatNr", 2}});
    AddRow("Teiln", {{"IdNr", Leader}, {"EntryIdNr", 100}, {"StartNr", 11}, {"ClubNr", 5}, {"KatNr", 2},
                     {"MldKatNr", 1}, {"Name", "Meier"}, {"Vorname", "Anna"}, {"Jgg", 1990},
                     {"Maennlich", false}, {"GebDatum", Variant::FromDateTime(EncodeDate(1990, 5, 17))},
                     {"DBIdNr", "DB10"}, {"IOFIdNr", "IOF10"}, {"ChipNr1", 123456}, {"NLText1", "L"},
                     {"NLStartNr1", 17}, {"StBlock1", 2}, {"Start1", Uhr(10, 0)}, {"Ziel1", Uhr(10, 45, 30)},
                     {"Zeit1", Uhr(0, 45, 30)}, {"NCKen1", 0}, {"StrafZeit1", Uhr(0, 1)},
                     {"NCKommentar1", "ok"}, {"MldKen1", true}, {"MldKen2", true}, {"ChipNr2", 654321},
                     {"Start2", Uhr(11, 0)}, {"Ziel2", Uhr(11, 30)}, {"Zeit2", Uhr(0, 30)}, {"NCKen2", 0},
                     {"AdressIdNr", 3}, {"TeamIdNr", 1}, {"MietChip", true}, {"Bezahlt", false},
                     {"IstStartgeld", 25.0}, {"Rang", 4}, {"RangPunkte", 98.5}, {"Num1", 8}, {"Text2", "X"}});
    AddRow("Teiln", {{"IdNr", Member}, {"StartNr", 12}, {"ClubNr", 5}, {"KatNr", 2}, {"Name", "Huber"},
                     {"Vorname", "Beat"}, {"Jgg", 1985}, {"Maennlich", true}, {"ChipNr1", 222},
                     {"Start1", Uhr(10, 0)}, {"Ziel1", Uhr(10, 50)}, {"Zeit1", Uhr(0, 50)}, {"NCKen1", 0},
                     {"TeamIdNr", 1}});
    AddRow("Teiln", {{"IdNr", Lost}, {"StartNr", 13}, {"ClubNr", 99}, {"KatNr", 1}, {"Name", "Graf"},
                     {"Vorname", "Eva"}, {"TeamIdNr", 7}, {"AdressIdNr", 42}, {"NLStartNr1", 17},
                     {"NCKen1", 4}});
    AddRow("Teiln", {{"IdNr", Alone}, {"StartNr", 14}, {"KatNr", 1}, {"Name", "Frei"}, {"Vorname", "Tom"}});
    Teiln = OpenTable("Teiln");
    RefTeiln = OpenTable("Teiln");
    // The second cursor is narrowed through its filter text, as a list
    // window sets it up.
    RefTeiln->SetFiltered(true);
    Kat = OpenTable("Kat");
    Team = OpenTable("Team");
    Club = OpenTable("Club");
    Adress = OpenTable("Adress");
    Tables = {Teiln.get(), Kat.get(), RefTeiln.get(), Team.get(), Club.get(), Adress.get()};
  }
  void TearDown() override {
    for (auto* t : {&Teiln, &RefTeiln, &Kat, &Team, &Club, &Adress})
      if (*t) (*t)->Close();
    TWKCompetitionTest::TearDown();
  }

  std::unique_ptr<TVersoTable> OpenTable(const std::string& AName) const {
    auto table = Table(WK, AName);
    table->Open();
    return table;
  }

  std::unique_ptr<TVersoTable> Teiln, RefTeiln, Kat, Team, Club, Adress;
  TTeilnExportTables Tables;
};
