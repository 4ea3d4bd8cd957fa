// Every competition table is created by its class routine and read back
// through the dataset components; what the engine stored must be what the
// table's layout says, with the common properties, and the counts and
// positions the stored format fixes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WKTestSupport.h"
#include "datasets/engine/VersoDefs.h"
#include "eventdata/OLWKDaten.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKTableDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "tablestore/expr/EngineError.h"

namespace w_k_schema_test {

namespace {

// One competition table with its layout, its creation routine and the column and index counts that
// the expanded layout must have. The counts are literals, independent of the layout: a column
// dropped from the layout would be missing from the stored table too, and comparing those two
// alone would not notice it.
struct TSchemaCase {
  const TWKTableLayout* Layout;
  TUrWKDaten::TCreateTableProc Create;
  std::size_t Columns;
  std::size_t Indexes;
};

// Gives CreateWKCfgDB the two-argument form that TSchemaCase::Create expects by fixing its third
// argument at 2.
void CreateWKCfg(const std::string& AWKVerz, const std::string& AName) {
  TQVWKDaten::CreateWKCfgDB(AWKVerz, AName, 2);
}

// The looping tests cover just the tables listed here, so a new table needs a row. A zero in the
// last column means that the layout has no index of its own, which sends WKCfg into the special
// branch of ExpectIndexesAsLayout.
const TSchemaCase kCases[] = {
    {&WKCfgLayout, &CreateWKCfg, 172, 0},
    {&TeilnLayout, &TQVWKDaten::CreateTeilnDB, 120, 13},
    {&TeamLayout, &TQVWKDaten::CreateTeamDB, 4, 2},
    {&KatLayout, &TQVWKDaten::CreateKatDB, 89, 2},
    {&KatAltLayout, &TQVWKDaten::CreateKatAltDB, 2, 1},
    {&BahnenLayout, &TQVWKDaten::CreateBahnenDB, 101, 2},
    {&SpKatLayout, &TQVWKDaten::CreateSpKatDB, 6, 2},
    {&SpPunchLayout, &TQVWKDaten::CreateSpPunchDB, 8, 2},
    {&ChipLayout, &TOLWKDaten::CreateRealChipDB, 217, 2},
    {&ChipLogLayout, &TOLWKDaten::CreateChipLogDB, 218, 3},
    {&SIStationLayout, &TOLWKDaten::CreateSIStationDB, 29, 1},
    {&SIPunchLayout, &TOLWKDaten::CreateSIPunchDB, 8, 3},
    {&ChipLostLayout, &TOLWKDaten::CreateChipLostDB, 3, 2},
    {&PosBesLayout, &TOLWKDaten::CreatePosbesDB, 10, 1},
    {&PosReservLayout, &TOLWKDaten::CreatePosReservDB, 3, 1},
    {&SpMemoLayout, &TOLWKDaten::CreateSpMemoDB, 3, 1},
    {&FinishLogLayout, &TOLWKDaten::CreateFinishLogDB, 13, 3},
    {&VoidLegLayout, &TOLWKDaten::CreateVoidLegDB, 9, 2},
    {&KatTypLayout, &TOLWKDaten::CreateKatTypDB, 2, 1},
    {&AdressLayout, &TOLWKDaten::CreateAdressDB, 11, 3},
    {&ClubLayout, &TOLWKDaten::CreateClubDB, 30, 2},
};

// Positions (from 1) that the stored format fixes, as the format's own
// column numbering gives them.
struct TPosition {
  // Must match the Kind of a layout in kCases; an unknown kind ends the position test with a fatal
  // failure.
  const char* Kind;
  int Position;
  const char* Name;
};
// Several entries pin both ends of a numbered group, which also fixes its length: CodeNr1 at 16
// and CodeNr64 at 79 in Bahnen leave exactly 63 steps between them. A column inserted ahead of a
// listed one shifts it and fails the test.
const TPosition kPositions[] = {
    {"WKCfg", 10, "WKEtappeName1"},   {"WKCfg", 27, "WKNullzeit6"},
    {"WKCfg", 29, "WKDauerSI1"},      {"WKCfg", 35, "WKEmitZielCodeNr11"},
    {"WKCfg", 94, "WKChipOptionsOK6"}, {"WKCfg", 96, "WKSondergeldName1"},
    {"WKCfg", 105, "WKSondergeldPreis5"}, {"WKCfg", 127, "WKGutzeiten1"},
    {"WKCfg", 161, "WKStrafzeiten30"}, {"WKCfg", 172, "HiddenCodeMode"},
    {"Teiln", 21, "ChipNr1"},         {"Teiln", 56, "NLStartNr6"},
    {"Teiln", 57, "AKKen1"},          {"Teiln", 110, "NCKommentar6"},
    {"Teiln", 120, "IstStartgeld"},   {"Kat", 9, "StartZ11"},
    {"Kat", 74, "EmitStartpunchKat6"}, {"Kat", 89, "Num3"},
    {"Bahnen", 10, "PNrAnf1"},        {"Bahnen", 15, "PNrEnde3"},
    {"Bahnen", 16, "CodeNr1"},        {"Bahnen", 79, "CodeNr64"},
    {"Bahnen", 81, "StartZ11"},       {"Bahnen", 98, "Startbox6"},
    {"Chip", 26, "ChipStempelP1"},    {"Chip", 217, "ChipStempel64"},
    {"ChipLog", 1, "RecordIdNr"},     {"ChipLog", 2, "IdNr"},
    {"Club", 7, "SGAnz1"},            {"Club", 12, "SG1"},
    {"Club", 17, "ArchivIdNr"},       {"Club", 18, "AdressIdNr1"},
    {"Club", 25, "StBlock1"},
};

class WKSchemaTest : public TWKTest {
protected:
  // Creates the table of the case and reads its definitions back.
  std::unique_ptr<TVersoTable> CreateAndRead(const TSchemaCase& ACase) {
    ACase.Create(Folder.Path(), ACase.Layout->Kind);
    auto table = Table(ACase.Layout->Kind);
    // The table is not opened here; the two updates fetch the stored definitions that the callers
    // go on to compare.
    table->FieldDefs().Update();
    table->IndexDefs().Update();
    return table;
  }
};

void ExpectColumnsAsLayout(TVersoTable& ATable, const std::vector<TWKColumn>& AExpected) {
  // Fatal, because the loop indexes the definitions by the layout's count and would run past the
  // end of a shorter list. It leaves just this helper; the calling test carries on with the
  // indexes and the next table.
  ASSERT_EQ(ATable.FieldDefs().Count(), static_cast<int>(AExpected.size()));
  for (std::size_t i = 0; i < AExpected.size(); ++i) {
    const TVersoFieldDef* def = ATable.FieldDefs().Items(static_cast<int>(i));
    SCOPED_TRACE(AExpected[i].Name);
    EXPECT_EQ(def->Name(), AExpected[i].Name);
    EXPECT_EQ(def->DataType(), AExpected[i].Type);
    EXPECT_EQ(def->Size(), AExpected[i].Size);
    // From here on the expected values are the same for every column and do not come from the
    // layout.
    EXPECT_FALSE(def->Required());
    EXPECT_EQ(def->DefaultValue(), "");
    EXPECT_EQ(def->MinValue(), "");
    EXPECT_EQ(def->MaxValue(), "");
    EXPECT_EQ(def->Description(), "");
    EXPECT_EQ(def->CharCase(), fcNoChange);
    EXPECT_EQ(def->Compression(), 0);
  }
}

void ExpectIndexesAsLayout(TVersoTable& ATable, const std::vector<TWKIndex>& AExpected) {
  if (AExpected.empty()) {
    // Without a primary index of its own the table has only the engine's
    // automatic one on the record id.
    ASSERT_EQ(ATable.IndexDefs().Count(), 1);
    EXPECT_EQ(ATable.IndexDefs().Items(0)->Fields(), "RecordID");
    return;
  }
  ASSERT_EQ(ATable.IndexDefs().Count(), static_cast<int>(AExpected.size()));
  for (std::size_t i = 0; i < AExpected.size(); ++i) {
    const TVersoIndexDef* def = ATable.IndexDefs().Items(static_cast<int>(i));
    SCOPED_TRACE(AExpected[i].Fields);
    EXPECT_EQ(def->Name(), AExpected[i].Name);
    EXPECT_EQ(def->Fields(), AExpected[i].Fields);
    EXPECT_EQ(def->Options(), AExpected[i].Options);
    EXPECT_EQ(static_cast<int>(def->Compression()), static_cast<int>(AExpected[i].Compression));
    EXPECT_EQ(def->DescFields(), "");
    EXPECT_FALSE(def->NoKeyStatistics());
  }
}

TEST_F(WKSchemaTest, EveryTableIsStoredAsItsLayoutSays) {
  for (const TSchemaCase& c : kCases) {
    SCOPED_TRACE(c.Layout->Kind);
    auto table = CreateAndRead(c);
    const std::vector<TWKColumn> columns = ExpandColumns(*c.Layout);
    // Checks the layout against the literal counts first; being non-fatal, a wrong count still
    // lets the stored table be compared and the remaining cases run.
    EXPECT_EQ(columns.size(), c.Columns);
    EXPECT_EQ(ExpandIndexes(*c.Layout).size(), c.Indexes);
    ExpectColumnsAsLayout(*table, columns);
    ExpectIndexesAsLayout(*table, ExpandIndexes(*c.Layout));
  }
  EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(WKSchemaTest, EveryTableHasTheCommonProperties) {
  for (const TSchemaCase& c : kCases) {
    SCOPED_TRACE(c.Layout->Kind);
    auto table = CreateAndRead(c);
    EXPECT_EQ(table->IndexPageSize(), 4096);
    EXPECT_EQ(table->BlobBlockSize(), 512);
    EXPECT_EQ(table->UserMajorVersion(), 12);
    EXPECT_EQ(table->UserMinorVersion(), 0);
    EXPECT_EQ(table->LocaleID(), 0);
    EXPECT_EQ(table->LastAutoIncValue(), 0);
    EXPECT_EQ(table->Description(), "");
    EXPECT_EQ(table->TextIndexFields(), "");
    // Comparing addresses is enough, since kCases holds a pointer to WKCfgLayout itself. The
    // configuration table is the one expected to be encrypted; the others must have an empty
    // password.
    const bool isConfig = c.Layout == &WKCfgLayout;
    EXPECT_EQ(table->Encrypted(), isConfig);
    EXPECT_EQ(table->Password(), isConfig ? WKCfgPassword : "");
  }
}

TEST_F(WKSchemaTest, ColumnsStandWhereTheStoredFormatPutsThem) {
  for (const TPosition& p : kPositions) {
    const TWKTableLayout* layout = nullptr;
    // Both kinds are C strings, so one side becomes a std::string to compare the text rather than
    // the pointers.
    for (const TSchemaCase& c : kCases)
      if (std::string(c.Layout->Kind) == p.Kind) layout = c.Layout;
    ASSERT_NE(layout, nullptr) << p.Kind;
    // Positions count from 1 and the vector from 0: Bahnen 16 reads element 15, CodeNr1. With
    // at(), a position beyond the layout throws and fails the test.
    EXPECT_EQ(ExpandColumns(*layout).at(p.Position - 1).Name, p.Name) << p.Kind << " #" << p.Position;
  }
}

// The third argument asks for the reduced form. It keeps 13 of the 30 columns that kCases gives
// for Club, and they close up: AdressIdNr1 moves from position 18 to 7, so a column number valid
// for one form does not carry over to the other.
TEST_F(WKSchemaTest, TheReducedClubTableLeavesOutTheFullOnlyColumns) {
  CreateClubTable(Folder.Path(), "ClubR", true);
  auto table = Table("ClubR");
  table->FieldDefs().Update();
  std::vector<std::string> names;
  for (int i = 0; i < table->FieldDefs().Count(); ++i) names.push_back(table->FieldDefs().Items(i)->Name());
  const std::vector<std::string> expected = {"ClubNr", "Ort", "Abk", "Nat", "ClubOrt", "Region", "AdressIdNr1",
                                             "AdressIdNr2", "AdressIdNr3", "Num1", "Num2", "Text1", "Text2"};
  EXPECT_EQ(names, expected);
}

TEST_F(WKSchemaTest, TheConfigurationTableOpensOnlyWithItsPassword) {
  TQVWKDaten::CreateWKCfgDB(Folder.Path(), "WKCfg", 1);
  // A session that knows the password opens the table, so it has to be taken away before the
  // refusal can be seen.
  Session()->RemovePassword(WKCfgPassword);
  auto table = Table("WKCfg");
  EXPECT_THROW(table->Open(), EVersoEngineError);
  // The failed open must leave the component closed, because the same object is opened again below
  // once the password is back.
  EXPECT_FALSE(table->Active());
  Session()->AddPassword(WKCfgPassword);
  table->Open();
  // The creation routine itself writes this row; the test adds none.
  EXPECT_EQ(table->RecordCount(), 1);
  table->Close();
}

TEST_F(WKSchemaTest, CreatingReplacesATableWithAllItsRows) {
  TQVWKDaten::CreateTeamDB(Folder.Path(), "Team");
  auto team = Table("Team");
  team->Open();
  team->Append();
  team->FieldByName("IdNr")->SetAsInteger(1);
  team->Post();
  // Closed before the table is created anew, so the component does not hold the one that is being
  // replaced.
  team->Close();
  TQVWKDaten::CreateTeamDB(Folder.Path(), "Team");
  team->Open();
  EXPECT_EQ(team->RecordCount(), 0);
  team->Close();
}

}  // namespace

}  // namespace w_k_schema_test
