// Row initialisers, the initial configuration row, the indexes' rules, the
// lookups of club, class and class-type texts, the copy of an archive club
// and the class types from the translation table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WKTestSupport.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKTables.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Variant.h"

namespace w_k_tables_test {

namespace {

// The no-time value as a row of the tables holds it, spelt out rather than
// taken from WKZeitNull: stored files hold this number, so a changed constant
// must fail here.
constexpr const char* kStoredNoTime = "360000001";

// Runs the table creators, row initialisers and text lookups on real tables in the test's own
// folder. Most tests create a table, open it through a separate table object, fill a row and
// compare fields as text. Initialiser tests work on a pending row from NewRow and cancel it
// afterwards, while index and lookup tests store rows through AddRow, so that the table's rules
// apply. Boxes, inherited from the fixture, records message boxes, which is how a failing
// initialiser becomes visible.
class WKTablesTest : public TWKTest {
protected:
  // A new table of the kind, opened, on a freshly appended row.
  std::unique_ptr<TVersoTable> NewRow(TUrWKDaten::TCreateTableProc ACreate, const std::string& AName) {
    // Creation must come first, because Table() only builds a closed object on a table that has to
    // exist by the time it is opened.
    ACreate(Folder.Path(), AName);
    auto table = Table(AName);
    table->Open();
    table->Append();
    return table;
  }
  // A null field reads as "null", so a column that was never set can be told apart from one
  // holding 0, False or an empty text.
  static std::string Value(TVersoTable& ATable, const std::string& AName) {
    const TField* field = ATable.FieldByName(AName);
    return field->IsNull() ? "null" : field->AsString();
  }
  // If a value or the Post is refused, the exception leaves the row unfinished, and the caller
  // must cancel it before using the table further.
  static void AddRow(TVersoTable& ATable, const std::vector<std::pair<const char*, Variant>>& AValues) {
    ATable.Append();
    for (const auto& [name, value] : AValues) ATable.FieldByName(name)->SetValue(value);
    ATable.Post();
  }
};

TEST_F(WKTablesTest, AParticipantRowStartsWithoutChipsAndWithoutTimes) {
  auto teiln = NewRow(&TQVWKDaten::CreateTeilnDB, "Teiln");
  TQVWKDaten::InitTeilnRec(*teiln);
  // The per-stage columns carry the stage as a suffix, 1 to 6, so "Start" and 3 give "Start3".
  // With six time names per stage, 36 time columns are checked.
  for (int i = 1; i <= 6; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(Value(*teiln, "ChipNr" + n), "null");
    EXPECT_EQ(Value(*teiln, "BahnNr" + n), "null");
    EXPECT_EQ(Value(*teiln, "MldKen" + n), "True");
    EXPECT_EQ(Value(*teiln, "NCKen" + n), "0");
    for (const char* time : {"OrgStart", "Start", "Ziel", "Zeit", "GutZeit", "StrafZeit"})
      EXPECT_EQ(Value(*teiln, time + n), kStoredNoTime) << time << n;
  }
  EXPECT_EQ(Value(*teiln, "Maennlich"), "True");
  EXPECT_EQ(Value(*teiln, "Bezahlt"), "False");
  teiln->Cancel();
  teiln->Close();
}

TEST_F(WKTablesTest, RowInitialisersSetTheirDefaults) {
  // Create and Init must belong to the same kind of table, since the initialiser addresses columns
  // by name.
  struct TCase {
    TUrWKDaten::TCreateTableProc Create;
    TUrWKDaten::TInitRecProc Init;
    const char* Table;
    const char* Column;
    const char* Expected;
  };
  // Where a column is numbered, the cases pick a high number such as StartZ16 or StartInt6, which
  // also catches an initialiser that stops filling the series too early.
  const TCase cases[] = {
      {&TOLWKDaten::CreateFinishLogDB, &TOLWKDaten::InitFinishLogRec, "FinishLog1", "ZTyp", "9"},
      {&TOLWKDaten::CreateFinishLogDB, &TOLWKDaten::InitFinishLogRec, "FinishLog1", "ChipStempelTag", "-1"},
      {&TOLWKDaten::CreateFinishLogDB, &TOLWKDaten::InitFinishLogRec, "FinishLog1", "Zeit", kStoredNoTime},
      {&TOLWKDaten::CreateChipLostDB, &TOLWKDaten::InitChipLostRec, "ChipLost", "ChipNr", "-1"},
      {&TOLWKDaten::CreateVoidLegDB, &TOLWKDaten::InitVoidLegRec, "VoidLeg1", "AllVoided", "True"},
      {&TQVWKDaten::CreateKatDB, &TQVWKDaten::InitKatRec, "Kat", "KatTyp1", "null"},
      {&TQVWKDaten::CreateKatDB, &TQVWKDaten::InitKatRec, "Kat", "StartZ16", kStoredNoTime},
      {&TQVWKDaten::CreateKatDB, &TQVWKDaten::InitKatRec, "Kat", "EmitStartpunchKat6", "True"},
      {&TQVWKDaten::CreateBahnenDB, &TQVWKDaten::InitBAhnenRec, "Bahnen1", "StartInt6", kStoredNoTime},
      {&TQVWKDaten::CreateSpPunchDB, &TQVWKDaten::InitSpPunchRec, "SpPunch1", "TransOK", "False"},
      {&TOLWKDaten::CreateSIPunchDB, &TOLWKDaten::InitSIPunchRec, "SIPunch1", "WKZeit", kStoredNoTime},
      {&TOLWKDaten::CreateSIStationDB, &TOLWKDaten::InitSIStationRec, "SIStation1", "CPCAutosend", "False"},
      {&TOLWKDaten::CreateClubDB, &TOLWKDaten::InitClubRec, "Club", "SG5", "0"},
  };
  for (const TCase& c : cases) {
    auto table = NewRow(c.Create, c.Table);
    c.Init(*table);
    EXPECT_EQ(Value(*table, c.Column), c.Expected) << c.Table << "." << c.Column;
    // The row is dropped and the table closed before the next case, which may create a table of
    // the same name again, as the three FinishLog1 cases do.
    table->Cancel();
    table->Close();
  }
  // Initialisers report a column they cannot set in a box instead of throwing, so value checks
  // alone could miss a failure in another column.
  EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(WKTablesTest, AnInitialiserThatCannotSetAColumnSaysSoAndTheRowGoesOn) {
  // A finish log of a structure without ZTyp: the time is set, then the
  // missing column is reported once.
  TQVWKDaten::CreateSpKatDB(Folder.Path(), "FinishLog1");
  auto table = Table("FinishLog1");
  table->Open();
  table->Append();
  EXPECT_NO_THROW(TOLWKDaten::InitFinishLogRec(*table));
  // An assertion that stops the test, because the next line reads the first box and needs it to
  // exist.
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_NE(Boxes.Shown[0].Text.find("Datenbank inkonsistent"), std::string::npos);
  table->Cancel();
  table->Close();
}

TEST_F(WKTablesTest, TheInitialConfigurationRowHoldsItsStartValues) {
  TQVWKDaten::CreateWKCfgDB(Folder.Path(), "WKCfg", 2);
  auto cfg = Table("WKCfg");
  cfg->Open();
  // No row is appended here: creating the table already stores the configuration row, and its last
  // argument, 2, comes back as the stage count.
  EXPECT_EQ(Value(*cfg, "WKIstEtappenAnz"), "2");
  EXPECT_EQ(Value(*cfg, "WKDBVersion"), "V120AA");
  EXPECT_EQ(cfg->FieldByName("WKStgAdd")->AsCurrency(), 500000);
  for (const char* empty : {"WKBez", "WKArt", "WKChipSystem", "WKEtappeName1", "WKNzDatum1", "WKNullzeit6",
                            "WKEmitZielCodeNr63", "WKLastInsCode"})
    EXPECT_EQ(Value(*cfg, empty), "null") << empty;
  // All six stages get their defaults, although this competition has only two.
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(Value(*cfg, "WKPunchZielzeit" + std::to_string(i)), "True");
    EXPECT_EQ(Value(*cfg, "WKCalcZeitFormat" + std::to_string(i)), "1");
  }
  EXPECT_EQ(Value(*cfg, "WKSondergeldName3"), "Gebuehr Nr. 3");
  EXPECT_EQ(Value(*cfg, "WKStrafzeiten30"), kStoredNoTime);
  EXPECT_EQ(Value(*cfg, "MtPCalcDez"), "2");
  EXPECT_EQ(Value(*cfg, "WKStlOrgZeitBlockLaenge"), "180000");
  cfg->Close();
}

TEST_F(WKTablesTest, IndexRulesOfCoursesAndPunches) {
  TQVWKDaten::CreateBahnenDB(Folder.Path(), "Bahnen1");
  auto bahnen = Table("Bahnen1");
  bahnen->Open();
  AddRow(*bahnen, {{"BahnNr", 1}, {"TbNr", 1}, {"Bez", "Lang"}});
  // BahnNr is new, so the clash can only come from TbNr and Bez, and Bez differs from the first
  // row in case alone.
  EXPECT_ANY_THROW(AddRow(*bahnen, {{"BahnNr", 2}, {"TbNr", 1}, {"Bez", "LANG"}}));
  bahnen->Cancel();
  bahnen->Close();

  TOLWKDaten::CreateSIPunchDB(Folder.Path(), "SIPunch1");
  auto punch = Table("SIPunch1");
  punch->Open();
  AddRow(*punch, {{"IdNr", 1}, {"ChipNr", 5}, {"ChipStempel", 100}, {"Boardnumber", 1}, {"ChipStempelP", 31}});
  // Apart from IdNr this repeats the row before it, and both must stay: equal punches are not
  // rejected as duplicates.
  AddRow(*punch, {{"IdNr", 2}, {"ChipNr", 5}, {"ChipStempel", 100}, {"Boardnumber", 1}, {"ChipStempelP", 31}});
  EXPECT_EQ(punch->RecordCount(), 2);
  punch->Close();

  TQVWKDaten::CreateSpPunchDB(Folder.Path(), "SpPunch1");
  auto sp = Table("SpPunch1");
  sp->Open();
  // IdNr is left unset on purpose; the table numbers the rows itself, giving 1 and then 2.
  AddRow(*sp, {{"CodeNr", 1}});
  AddRow(*sp, {{"CodeNr", 2}});
  sp->First();
  EXPECT_EQ(Value(*sp, "IdNr"), "1");
  sp->Last();
  EXPECT_EQ(Value(*sp, "IdNr"), "2");
  sp->Close();
}

TEST_F(WKTablesTest, KindAndFinishErrorTexts) {
  EXPECT_EQ(TQVWKDaten::GetWKArtText(1), "Nur Teams, normale Bahnen");
  EXPECT_EQ(TQVWKDaten::GetWKArtText(7), "Standard: Einzeln, normale Bahnen, Teams moeglich");
  EXPECT_EQ(TQVWKDaten::GetWKArtTextKurz(2), "Teams mit Aufteilung");
  EXPECT_EQ(TQVWKDaten::GetWKArtTextKurz(-1), "Einzel");
  EXPECT_EQ(TOLWKDaten::GetZeitnahmeFehlerText(2), "*** Zeit frueher als Startzeit");
  EXPECT_EQ(TOLWKDaten::GetZeitnahmeFehlerText(4), "*** Chip nicht gefunden");
  // Codes without a message give an empty text, not the question marks that the club lookup uses
  // for an unknown number.
  EXPECT_EQ(TOLWKDaten::GetZeitnahmeFehlerText(5), "");
  EXPECT_EQ(TOLWKDaten::GetZeitnahmeFehlerText(0), "");
}

TEST_F(WKTablesTest, LookupsGiveTextsEmptyOrQuestionMarks) {
  TOLWKDaten::CreateClubDB(Folder.Path(), "Club");
  auto club = Table("Club");
  club->Open();
  AddRow(*club, {{"ClubNr", 1}, {"Ort", "Bern"}, {"Abk", "OLG"}});
  AddRow(*club, {{"ClubNr", 2}, {"Ort", "Thun"}});
  // The flag selects the order: true gives Abk, a space and Ort; false gives Ort, a comma and Abk.
  // Club 2 has no Abk, so both forms shrink to the bare Ort without a stray separator.
  EXPECT_EQ(GetClubStr(1, *club, true), "OLG Bern");
  EXPECT_EQ(GetClubStr(1, *club, false), "Bern, OLG");
  EXPECT_EQ(GetClubStr(2, *club, true), "Thun");
  EXPECT_EQ(GetClubStr(2, *club, false), "Thun");
  EXPECT_EQ(GetClubStr(Variant::Null(), *club, true), "");
  // Null and -1 both stand for no club and give an empty text, whereas 9 is a real number without
  // a row and gives question marks.
  EXPECT_EQ(GetClubStr(-1, *club, true), "");
  EXPECT_EQ(GetClubStr(9, *club, true), "???");
  // ClubNr 3 is free, so the refusal comes from Ort and Abk, which match club 1 when case is
  // ignored.
  EXPECT_ANY_THROW(AddRow(*club, {{"ClubNr", 3}, {"Ort", "BERN"}, {"Abk", "olg"}}));
  club->Cancel();
  club->Close();
  EXPECT_EQ(GetKatKurzStr(1, *club), "???");  // a closed table fails the search
}

TEST_F(WKTablesTest, TheClassTypesComeFromTheTranslationTable) {
  TOLWKDaten::CreateKatTypDB(Folder.Path(), "KatTyp");
  auto katTyp = Table("KatTyp");
  katTyp->Open();
  EXPECT_TRUE(TQVWKDaten::InitKatTypDB(*katTyp));
  EXPECT_EQ(katTyp->RecordCount(), 10);
  // Sorted as text, Cat_type_10 would come before Cat_type_2, so finding it last also shows that
  // the rows follow their number.
  katTyp->Last();
  EXPECT_EQ(Value(*katTyp, "Name"), "Cat_type_10");
  katTyp->Close();
}

}  // namespace

}  // namespace w_k_tables_test
