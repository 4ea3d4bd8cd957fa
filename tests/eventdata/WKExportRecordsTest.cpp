// The export records of a real competition: addresses, clubs, classes and
// participants, rows that are missing, team names and member lists, and
// the per-stage texts of a participant.
#include <gtest/gtest.h>

#include <string>

#include "WKExportTestSupport.h"
#include "eventdata/WKExportRecords.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace w_k_export_records_test {

namespace {

class WKExportRecordsTest : public TWKExportTest {
protected:
  // Fills a fresh record on every call, so no text from an earlier participant can hide a column
  // the loader leaves alone. AEtappenAnz limits the stages that are filled, independently of the
  // three the competition has.
  TQVTeilnExport Load(int AIdNr, int AEtappenAnz, bool ANameIsTeam = false) {
    TTeilnExportOptions options;
    options.ZeitFormat = TWKZeitFormat::SSMMSS;
    options.NameIsTeam = ANameIsTeam;
    options.EtappenAnz = AEtappenAnz;
    TQVTeilnExport rec;
    LoadTeilnExport(rec, AIdNr, options, Tables, Daten.get());
    return rec;
  }
};

// The same address record serves three lookups, so its flag is copied after each one, before the
// next call can overwrite it. The table at the end then compares all results together.
TEST_F(WKExportRecordsTest, MissingRowsLeaveTheOkFlagOff) {
  struct TMissingCase {
    const char* Name;
    bool Found;
    bool Expected;
  };
  TOLAdressExport adress;
  TOLClubExport club;
  TOLKatExport kat;
  // The address table is closed for the number 0: it must not be touched.
  Adress->Close();
  LoadAdressExport(adress, 0, Adress.get());
  const bool zeroAdress = adress.AdressOK;
  // The lookup of address 42 has to search the table, so it must be open again from here on.
  Adress->Open();
  LoadAdressExport(adress, 42, Adress.get());
  const bool unknownAdress = adress.AdressOK;
  LoadAdressExport(adress, 3, nullptr);
  const bool noTable = adress.AdressOK;
  LoadClubExport(club, 99, *Club);
  const bool unknownClub = club.ClubOK;
  LoadKatExport(kat, 9, *Kat, false, nullptr);
  const bool unknownKat = kat.KatOK;
  const TQVTeilnExport teiln = Load(77, 1);
  // The participant case joins both flags with "or": it fails if either the participant or his
  // class is reported as found.
  const TMissingCase cases[] = {
      {"address 0", zeroAdress, false},     {"unknown address", unknownAdress, false},
      {"no address table", noTable, false}, {"unknown club", unknownClub, false},
      {"unknown class", unknownKat, false}, {"unknown participant", teiln.TeilnOK || teiln.KatOK, false},
  };
  for (const TMissingCase& c : cases) EXPECT_EQ(c.Found, c.Expected) << c.Name;
}

// Fields without a value, such as Mobil and Num2, become empty texts, seen as two bars in a row.
TEST_F(WKExportRecordsTest, RowsThatExistAreTurnedIntoTexts) {
  TOLAdressExport adress;
  LoadAdressExport(adress, 3, Adress.get());
  EXPECT_TRUE(adress.AdressOK);
  EXPECT_EQ(adress.NachName + "|" + adress.Vorname + "|" + adress.Strasse + "|" + adress.PLZ + "|" + adress.Ort +
                "|" + adress.Tel + "|" + adress.Mobil + "|" + adress.EMail,
            "Muster|Hans|Weg 1|3000|Bern|031||h@ol.ch");
  TOLClubExport club;
  LoadClubExport(club, 5, *Club);
  EXPECT_TRUE(club.ClubOK);
  EXPECT_EQ(club.ClubNr + "|" + club.Abk + "|" + club.Ort + "|" + club.Nat + "|" + club.ClubOrt + "|" +
                club.Region + "|" + club.Num1 + "|" + club.Num2 + "|" + club.Text1,
            "5|OLG|Bern|SUI|Bern-West|BE|7||T1");
  // The fourth argument is the only difference between the two loads: true leaves out KatTx and so
  // drops "Elite".
  TOLKatExport full, reduced;
  LoadKatExport(full, 1, *Kat, false, nullptr);
  LoadKatExport(reduced, 1, *Kat, true, nullptr);
  EXPECT_EQ(full.KatNr + "|" + full.KatKurz + "|" + full.KatLang + "|" + full.KatTx, "1|H21|Herren 21|Elite");
  EXPECT_EQ(reduced.KatTx, "");
}

// KatKurz comes from the class she runs in, MldKatLang from the class in MldKatNr, so the two must
// differ here: D21 and Herren 21.
TEST_F(WKExportRecordsTest, AParticipantCarriesHisClassTeamAndStageTexts) {
  const TQVTeilnExport r = Load(Leader, 3);
  ASSERT_TRUE(r.TeilnOK);
  EXPECT_TRUE(r.KatOK);
  EXPECT_EQ(r.NachName + "|" + r.Vorname + "|" + r.StartNr + "|" + r.EntryIdNr + "|" + r.Jgg + "|" + r.KatKurz +
                "|" + r.MldKatLang + "|" + r.TeamName + "|" + r.TeamIdNr + "|" + r.MietChip + "|" + r.Bezahlt,
            "Meier|Anna|11|100|1990|D21|Herren 21|Bern 1|1|X|0");
  // Formatted at run time because the decimal separator depends on the locale: "98.500" or
  // "98,500".
  EXPECT_EQ(r.RangPunkte, FloatToStrF(98.5, ffFixed, 15, 3));
  EXPECT_FALSE(r.Maennlich);
  EXPECT_EQ(r.XMLJgg, 1990);
  // The per-stage arrays are indexed from 1. Stage 3 has no MldKen3 value but lies within the
  // requested count, so it reads "0"; beyond the count it would be empty.
  EXPECT_EQ(r.ChipNr[1] + "|" + r.XStartNr[1] + "|" + r.StBlock[1] + "|" + r.MldKen[1] + "|" + r.MldKen[3],
            "123456|L 17|2|X|0");
  EXPECT_EQ(r.NCKen[1] + "|" + r.ncKommentar[1] + "|" + r.AKKen[1], "0|ok|0");
  EXPECT_EQ(r.ErgZeiten[1].ErgZeit.Wert, Uhr(0, 45, 30));
  EXPECT_EQ(r.ErgZeiten[2].ErgZeit.Wert, Uhr(0, 30));
  EXPECT_FALSE(r.Zeit[1].empty());
  EXPECT_NE(r.Zeit[1], r.Zeit[2]);
}

TEST_F(WKExportRecordsTest, TeamNamesAndMemberLists) {
  struct TTeamCase {
    const char* Name;
    int IdNr;
    bool NameIsTeam;
    const char* NachName;
    const char* Vorname;
    const char* TeamName;
  };
  // With NameIsTeam the member list replaces the last name and the first name is emptied. The
  // requested participant comes first, so Leader and Member give the same two names in opposite
  // order. Without a team the option has no effect, and Alone keeps both names.
  const TTeamCase cases[] = {
      {"a leader's own name", Leader, false, "Meier", "Anna", "Bern 1"},
      {"the team's member list", Leader, true, "Anna Meier / Beat Huber", "", "Bern 1"},
      {"a member's list starts with him", Member, true, "Beat Huber / Anna Meier", "", "Bern 1"},
      {"a team that does not exist", Lost, false, "Graf", "Eva", "???"},
      {"no team keeps the name", Alone, true, "Frei", "Tom", ""},
  };
  for (const TTeamCase& c : cases) {
    const TQVTeilnExport r = Load(c.IdNr, 1, c.NameIsTeam);
    EXPECT_EQ(r.NachName, c.NachName) << c.Name;
    EXPECT_EQ(r.Vorname, c.Vorname) << c.Name;
    EXPECT_EQ(r.TeamName, c.TeamName) << c.Name;
  }
  // The member list leaves the second cursor over all participants.
  EXPECT_EQ(RefTeiln->Filter(), "");
}

TEST_F(WKExportRecordsTest, StagesBeyondTheStageCountStayEmpty) {
  const TQVTeilnExport r = Load(Leader, 2);
  EXPECT_EQ(r.ChipNr[2], "654321");
  // Runs to 6 because the record has room for six stages whatever count is requested. Texts must
  // be empty there, while the numeric time holds WKZeitNull instead.
  for (int s = 3; s <= 6; ++s) {
    for (const std::string* text : {&r.ChipNr[s], &r.Start[s], &r.Ziel[s], &r.Zeit[s], &r.NCKen[s], &r.AKKen[s],
                                     &r.MldKen[s], &r.GutZeit[s], &r.StrafZeit[s]})
      EXPECT_EQ(*text, "") << "stage " << s;
    EXPECT_EQ(r.ErgZeiten[s].ErgZeit.Wert, WKZeitNull) << "stage " << s;
  }
}

TEST_F(WKExportRecordsTest, AfterStartNumbersWithAndWithoutPrefix) {
  struct TXStartCase {
    int IdNr;
    int Etappe;
    const char* Expected;
  };
  const TXStartCase cases[] = {{Leader, 1, "L 17"}, {Lost, 1, "17"}, {Alone, 1, ""}, {Leader, 9, "???"}};
  for (const TXStartCase& c : cases) {
    // GetXStartNrStr reads the row the cursor stands on, so a failed search must end the test
    // before another participant's number is compared.
    ASSERT_TRUE(Teiln->Locate("IdNr", Variant(c.IdNr), 0));
    EXPECT_EQ(GetXStartNrStr(*Teiln, c.Etappe), c.Expected) << c.IdNr << " stage " << c.Etappe;
  }
}

TEST_F(WKExportRecordsTest, TeamNamesByNumber) {
  EXPECT_EQ(GetTeamName(1, *Team), "Bern 1");
  EXPECT_EQ(GetTeamName(7, *Team), "???");
  EXPECT_EQ(GetTeamName(-1, *Team), "");
}

TEST_F(WKExportRecordsTest, TheTeamFilterMatchesNobodyWithoutATeam) {
  struct TFilterCase {
    int IdNr;
    int Count;
  };
  // Leader's team contains himself and Member, hence 2. Alone must give 0: his empty team number
  // may match neither other participants without a team nor his own row.
  for (const TFilterCase& c : {TFilterCase{Leader, 2}, TFilterCase{Alone, 0}}) {
    ASSERT_TRUE(Teiln->Locate("IdNr", Variant(c.IdNr), 0));
    // Takes the team from the current row of the first table and narrows the second one. It works
    // only because the fixture has switched filtering on for RefTeiln.
    SetTeamFilter(*Teiln, *RefTeiln);
    int count = 0;
    for (RefTeiln->First(); !RefTeiln->Eof(); RefTeiln->Next()) ++count;
    EXPECT_EQ(count, c.Count) << c.IdNr;
  }
  // Removes the last team filter so that the cursor covers all participants again.
  RefTeiln->SetFilterText("");
}

}  // namespace

}  // namespace w_k_export_records_test
