// Opening, scanning, making and converting competition folders: the new
// competition's tables, the access check and the lock file, the folder
// scan, the configuration record, the stage repair and the conversion
// chain with its resumption.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "WKTestSupport.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKTables.h"
#include "foundation/AppCfg.h"
#include "foundation/WKZeit.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StringList.h"
#include "tests/datasets/TableHolderProcess.h"
#include "tests/platform/db/MemDataSet.h"
#include "tests/support/LogWatch.h"
#include "tests/support/Unprivileged.h"

namespace w_k_daten_test {

namespace {

// Each test builds a competition under the test folder, damages or changes it through plain table
// access, and then opens, scans or writes it with the competition classes. What counts afterwards
// is the exception, the boxes shown and what the files hold. SetCfg and CfgText open a table of
// their own, so they show the stored row and not the fields of an open competition object. All
// helpers work on the folder in WK, so a test that repoints WK repoints them too.
class WKDatenTest : public TWKSettingsTest {
protected:
  void SetUp() override {
    TWKSettingsTest::SetUp();
    WK = Folder.Path() + "Data/Lauf1";
  }

  // The columns of the competition list the folder scan fills.
  static std::vector<TMemColumn> CompetitionListColumns() {
    return {{"WKBez", ftString, 60}, {"WKNzDatum", ftDateTime}, {"WKNullzeit", ftString, 20},
            {"WKIstEtappenAnz", ftInteger}, {"WKOrdner", ftString, 60}};
  }
  // The names come in the order FindFiles gives them, and a comparison with a written-out list
  // depends on that order.
  std::vector<std::string> TableFiles(const std::string& AVerz) const {
    std::vector<std::string> names;
    for (const std::string& f : FindFiles(AVerz, "*.dat")) names.push_back(f);
    return names;
  }
  // The value goes in as text whatever the column's type, so numbers and version strings take the
  // same path. The row edited is the one the table stands on after opening.
  void SetCfg(const std::string& AColumn, const std::string& AValue) {
    auto cfg = Table(WK, "WKCfg");
    cfg->Open();
    cfg->Edit();
    cfg->FieldByName(AColumn)->SetAsString(AValue);
    cfg->Post();
    cfg->Close();
  }
  // Reads through a fresh table, so after WriteWKCfg or a conversion it gives what was really
  // stored.
  std::string CfgText(const std::string& AColumn) {
    auto cfg = Table(WK, "WKCfg");
    cfg->Open();
    const std::string value = cfg->FieldByName(AColumn)->AsString();
    cfg->Close();
    return value;
  }

  // Kept without a trailing slash: file names are joined with "/" by the callers, and the table
  // holder process gets WK + "/".
  std::string WK;
};

TEST_F(WKDatenTest, ANewCompetitionWithoutStagesHasOnlyTheFixedTables) {
  TQVWKDaten::CreateNeuenWK(WK, 0);
  const std::vector<std::string> expected = {"Adress.dat", "ChipLost.dat", "Club.dat",   "Kat.dat",
                                             "KatAlt.dat", "KatTyp.dat",   "SpMemo.dat", "Team.dat",
                                             "Teiln.dat",  "WKCfg.dat"};
  std::vector<std::string> files = TableFiles(WK);
  // Puts the extension back in lower case, so only the name before it decides the comparison. The
  // cut of four characters needs names that end in an extension of that length, which the "*.dat"
  // search ensures.
  for (std::string& f : files) f = f.substr(0, f.size() - 4) + ".dat";
  EXPECT_EQ(files, expected);
  EXPECT_EQ(CfgText("WKIstEtappenAnz"), "0");
}

TEST_F(WKDatenTest, ThreeStagesReplaceTheirTablesAndLeaveLaterStagesAlone) {
  TQVWKDaten::CreateNeuenWK(WK, 6);
  auto chip5 = Table(WK, "Chip5");
  chip5->Open();
  chip5->Append();
  chip5->FieldByName("IdNr")->SetAsInteger(1);
  chip5->FieldByName("TbNr")->SetAsInteger(1);
  chip5->Post();
  chip5->Close();
  // Chip5 is closed before the second creation and reopened after it, so its row count comes from
  // the file as that call left it.
  TQVWKDaten::CreateNeuenWK(WK, 3);
  chip5->Open();
  EXPECT_EQ(chip5->RecordCount(), 1);
  chip5->Close();
  // Ten fixed tables and ten for each of the six stages make 70 files. The tables of stages 4 to 6
  // are still there although the configuration now says three stages.
  EXPECT_EQ(TableFiles(WK).size(), 10u + 6u * 10u);
  EXPECT_EQ(CfgText("WKIstEtappenAnz"), "3");
}

TEST_F(WKDatenTest, OpeningANewCompetitionListsItsTablesAndMakesTheLogFolder) {
  TQVWKDaten::CreateNeuenWK(WK, 2);
  auto wk = TQVWKDaten::Create(WK);
  // The list holds 8 fixed names, fewer than the ten fixed files, followed by ten kinds of stage
  // table. Stages alternate within a kind: Chip1 is at 8, Chip2 at 9, and the last kind ends at 8
  // + 2 * 9 + 1 = 27 with VoidLeg2. Code that uses positions in this list depends on that layout.
  EXPECT_EQ(wk->WKDBList->Count(), 8 + 2 * 10);
  EXPECT_EQ(wk->WKDBList->Strings(8), "Chip1");
  EXPECT_EQ(wk->WKDBList->Strings(9), "Chip2");
  EXPECT_EQ(wk->WKDBList->Strings(27), "VoidLeg2");
  EXPECT_EQ(wk->IstEtappenAnz, 2);
  EXPECT_DOUBLE_EQ(wk->StgAdd, 50.0);
  EXPECT_TRUE(DirectoryExists(AppCfg->AppSettingsVerz + "Logs/Lauf1"));
  // The competition object still exists here, so the lock file has to be gone once opening is
  // done, not just after the object is destroyed.
  EXPECT_FALSE(FileExists(WK + "/verso.lck"));
  EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(WKDatenTest, ASessionWithoutThePasswordStillOpensTheCompetition) {
  CopyNewCompetition(WK, 1);
  Session()->RemovePassword(WKCfgPassword);
  EXPECT_NO_THROW(TQVWKDaten::Create(WK));
  // Removed a second time because opening may have put the password back into the session; the
  // version check has to manage without that help.
  Session()->RemovePassword(WKCfgPassword);
  EXPECT_TRUE(TUrWKDaten::TestWKDBVersion(WK, "V120AA"));
  EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(WKDatenTest, AMissingStageTableShowsOneBoxAndOpensNothing) {
  CopyNewCompetition(WK, 1);
  Table(WK, "SpKat1")->DeleteTable();
  EXPECT_THROW(TQVWKDaten::Create(WK), EAbort);
  // The whole list of texts is compared, so a second box for the same missing table would fail the
  // test as well.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Wettkampfdaten sind nicht vollstaendig"});
}

TEST_F(WKDatenTest, AReadOnlyTableGivesTheRightsMessageAndLeavesNothingOpen) {
  CopyNewCompetition(WK, 1);
  Folder.OpenToOtherUsers();
  ::chmod((Folder.Path() + "Data").c_str(), 0755);
  ::chmod(WK.c_str(), 0777);
  // The files become read-only while the folder itself stays writable, so the refusal can only
  // come from the rights on the files.
  for (const std::string& f : FindFiles(WK, "*")) ::chmod((WK + "/" + f).c_str(), 0444);
  // All checks are folded into one result: 1 when each of them held, 0 when one did not, and 2
  // when the privileges could not be dropped, which skips the test.
  const int result = AsUnprivileged([&] {
    bool aborted = false;
    try {
      TQVWKDaten::Create(WK);
    } catch (const EAbort&) {
      aborted = true;
    }
    // Connections are dropped before the databases are counted, so a count above zero means that
    // something stayed open in spite of it.
    Session()->DropConnections();
    return aborted && Boxes.Shown.size() == 1 &&
           Boxes.Shown[0].Text == "Unzureichende Zugriffsrechte auf Programmdaten: \r\n" + WK &&
           Session()->DatabaseCount() == 0;
  });
  if (result == 2) GTEST_SKIP() << "cannot drop privileges here";
  EXPECT_EQ(result, 1);
}

TEST_F(WKDatenTest, ALockFileAnotherProcessHoldsIsNotDeleted) {
  CopyNewCompetition(WK, 1);
  TTableHolderProcess holder(WK + "/", "Teiln");
  ASSERT_TRUE(holder.Holding());
  // Without the lock file in place the checks below would prove nothing, hence the assertion.
  // Opening and the folder scan are then each given the chance to delete it, and it has to survive
  // both.
  ASSERT_TRUE(FileExists(WK + "/verso.lck"));
  EXPECT_THROW(TQVWKDaten::Create(WK), EInOutError);
  EXPECT_TRUE(FileExists(WK + "/verso.lck"));
  TMemDataSet list(nullptr, CompetitionListColumns());
  TUrWKDaten::ReadWKList(WK, "QV", list);
  EXPECT_TRUE(FileExists(WK + "/verso.lck"));
  EXPECT_EQ(holder.Release(), 0);
}

TEST_F(WKDatenTest, CheckLockWKDirNamesTheFirstTableAnotherProcessHolds) {
  CopyNewCompetition(WK, 1);
  auto wk = TQVWKDaten::Create(WK);
  EXPECT_EQ(wk->CheckLockWKDir(""), 0);
  TTableHolderProcess holder(WK + "/", wk->WKDBList->Strings(2));
  ASSERT_TRUE(holder.Holding());
  // The result is the table's position counted from one, with 0 for "nothing held": the table at
  // list index 2 gives 3.
  EXPECT_EQ(wk->CheckLockWKDir(""), 3);
  EXPECT_EQ(holder.Release(), 0);
}

TEST_F(WKDatenTest, TheFolderScanListsOnlyCompetitionsOfTheApplication) {
  const std::string data = Folder.Path() + "Scan/";
  CopyNewCompetition(data + "A", 1);
  CopyNewCompetition(data + "B", 1);
  // SetCfg writes to the folder in WK, so WK is pointed at each scanned competition in turn.
  WK = data + "A";
  SetCfg("WKBez", "Lauf A");
  WK = data + "B";
  SetCfg("WKApp", "ZK");
  ForceDirectories(data + "C");
  // Folder C holds no tables, only this file. The scan has to leave C out of the list and also
  // remove the file.
  WriteTestFile(data + "C/orvanta.gwlc", "x");
  TMemDataSet list(nullptr, CompetitionListColumns());
  TUrWKDaten::ReadWKList(data, "QV", list);
  ASSERT_EQ(list.RecordCount(), 1);
  list.First();
  EXPECT_EQ(list.FieldByName("WKOrdner")->AsString(), "A");
  EXPECT_EQ(list.FieldByName("WKBez")->AsString(), "Lauf A");
  EXPECT_EQ(list.FieldByName("WKNullzeit")->AsString().size(), 8u);
  EXPECT_FALSE(FileExists(data + "C/orvanta.gwlc"));
}

// A competition whose configuration does not read is left out of the
// list, and the log names its folder and the reason.
TEST_F(WKDatenTest, AFolderWhoseConfigurationDoesNotReadIsLeftOutWithAWarning) {
  const std::string data = Folder.Path() + "Scan/";
  CopyNewCompetition(data + "A", 1);
  CopyNewCompetition(data + "D", 1);
  {
    // Opened for reading and writing, so the file keeps its length and only its first 64 bytes are
    // overwritten. Opening for output alone would empty it, which is a different kind of damage.
    std::fstream damage(data + "D/WKCfg.dat", std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(damage.is_open());
    damage.write(std::string(64, 'X').data(), 64);
  }
  TMemDataSet list(nullptr, CompetitionListColumns());
  TUrWKDaten::ReadWKList(data, "QV", list);
  ASSERT_EQ(list.RecordCount(), 1);
  list.First();
  EXPECT_EQ(list.FieldByName("WKOrdner")->AsString(), "A");
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, data + "D"));
}

TEST_F(WKDatenTest, LogFolderNamesFollowTheLastComponentAndTheDrive) {
  const std::string root = AppCfg->GetAppSettingsSubVerz("Logs/");
  EXPECT_EQ(TUrWKDaten::GetLogVerzName("/daten/Lauf1"), root + "Lauf1/");
  EXPECT_EQ(TUrWKDaten::GetLogVerzName("/daten/Lauf1/"), root + "Lauf1/");
  EXPECT_EQ(TUrWKDaten::GetChipLogDBName(0), "ChipLog");
  EXPECT_EQ(TUrWKDaten::GetChipLogDBName(3), "ChipLog3");
  // Zero and negative stage numbers both give the name without a number.
  EXPECT_EQ(TUrWKDaten::GetChipLogDBName(-2), "ChipLog");
}

// Every column of the row as text, null marked apart from an empty text.
std::vector<std::pair<std::string, std::string>> RowImage(TVersoTable& ATable) {
  // The table is opened and closed within the call, so each image shows the stored row at that
  // moment. Pairs stand in field order, which lets two images of the same table be compared
  // position by position.
  std::vector<std::pair<std::string, std::string>> image;
  ATable.Open();
  for (int i = 0; i < ATable.FieldCount(); ++i) {
    const TField* field = ATable.Fields()[i];
    image.emplace_back(field->FieldName(), field->IsNull() ? "<null>" : field->AsString());
  }
  ATable.Close();
  return image;
}

// Every field made to differ from the initial row, so that any column a
// write touches shows.
void ScrambleFields(TQVWKDaten& W) {
  // All six stages are filled although the tests use competitions of two, so a write that strays
  // into another stage's columns shows too. A value equal to the initial one would hide a write,
  // so a field added to WriteWKCfg needs a differing value here.
  for (int i = 1; i <= 6; ++i) {
    TChipOptions& o = W.EtappeChipOptions[i];
    o.WKDauerSI = 12;
    o.PunchStartzeit = true;
    o.PunchZielzeit = false;
    o.StartpostenTyp = 1;
    o.ZielpostenTyp = 2;
    o.WKCalcZeitFormat = TWKZeitFormat::MMM;
    o.EmitAlleKat = false;
    o.ChipOptionsOK = true;
    o.EmitZielCodeNr = {1, 2, 3};
    W.EtappeNullZeit[i] = 3600000;
    W.EtappeNzDatum[i] = 46000;
    W.EtappeName[i] = "E";
  }
  for (int i = 1; i <= 5; ++i) {
    W.SondergeldName[i] = "F";
    W.SondergeldPreis[i] = 7;
  }
  W.Bez = "nicht geschrieben";
  W.StgAdd = 3;
  W.StgAddUnit = 1;
  W.MldLateDatum = 45000;
  W.MIetChipPreis = 4;
  W.StlDefVakant = 99;
  W.StlDefVakantUnit = 1;
  W.StlDefStartInt = 12000;
  W.StlOrgZeitBlock = true;
  W.StlOrgZeitBlockAnz = 4;
  W.StlOrgZeitBlockLaenge = 90000;
  W.StlVakant = 3;
  W.StlStartNr1 = 100;
  W.StlStartNrKat = false;
  W.StlSortOrder = 1;
  W.StlSortItem = 1;
  W.StlNQStartZ1 = 5;
}

// A context number for WriteWKCfg and the columns that may differ after the write; their order
// does not matter, since the test sorts both sides.
struct TContextCase {
  int Context;
  std::vector<std::string> Written;
};

// The test writes stage 2, so stage columns end in 2. In WKEmitZielCodeNr21 the 2 is the stage and
// the 1 the position of the code. Context 10220 writes what 10230 writes plus the three finish
// codes and WKEmitAlleKat2.
const TContextCase kContextCases[] = {
    {1, {"WKPunchStartzeit2", "WKStartPostenTyp2", "WKEmitAlleKat2"}},
    {2010, {"WKStgAdd", "WKStgAddUnit"}},
    {2060, {"WKMietChipPreis", "WKSondergeldName1", "WKSondergeldPreis1", "WKSondergeldName2",
            "WKSondergeldPreis2", "WKSondergeldName3", "WKSondergeldPreis3", "WKSondergeldName4",
            "WKSondergeldPreis4", "WKSondergeldName5", "WKSondergeldPreis5"}},
    {2140, {"WKStgAdd", "WKStgAddUnit", "WKMldLateDatum"}},
    {4010, {"WKStlDefVakant", "WKStlDefVakantUnit", "WKStlDefStartInt", "WKStlOrgZeitBlock"}},
    {4030, {"WKStlDefVakant", "WKStlDefVakantUnit", "WKStlDefStartInt", "WKStlOrgZeitBlock"}},
    {4060, {"WKStlOrgZeitBlockAnz", "WKStlOrgZeitBlockLaenge"}},
    {4080, {"WKStlStartNr1", "WKStlVakant", "WKStlSortItem", "WKStlSortOrder", "WKStlStartNrKat"}},
    {4120, {"WKStlNQStartZ1"}},
    {10220, {"WKNzDatum2", "WKNullzeit2", "WKDauerSI2", "WKPunchStartzeit2", "WKPunchZielzeit2",
             "WKStartPostenTyp2", "WKZielPostenTyp2", "WKCalcZeitFormat2", "WKEmitZielCodeNr21",
             "WKEmitZielCodeNr22", "WKEmitZielCodeNr23", "WKEmitAlleKat2", "WKChipOptionsOK2"}},
    {10230, {"WKNzDatum2", "WKNullzeit2", "WKDauerSI2", "WKPunchStartzeit2", "WKPunchZielzeit2",
             "WKStartPostenTyp2", "WKZielPostenTyp2", "WKCalcZeitFormat2", "WKChipOptionsOK2"}},
};

TEST_F(WKDatenTest, AContextWriteChangesOnlyItsColumns) {
  for (const TContextCase& c : kContextCases) {
    SCOPED_TRACE(c.Context);
    // A new copy for each case, so columns written by one context cannot count as changes of the
    // next.
    CopyNewCompetition(WK, 2);
    auto wk = TQVWKDaten::Create(WK);
    auto cfg = Table(WK, "WKCfg");
    // Taken after opening, so whatever opening itself may store is not counted as a change.
    // ScrambleFields then alters only the object in memory.
    const auto before = RowImage(*cfg);
    ScrambleFields(*wk);
    wk->WriteWKCfg(c.Context, 2);
    const auto after = RowImage(*cfg);
    ASSERT_EQ(after.size(), before.size());
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < after.size(); ++i)
      if (after[i] != before[i]) changed.push_back(after[i].first);
    std::vector<std::string> expected = c.Written;
    std::sort(changed.begin(), changed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(changed, expected);
  }
}

TEST_F(WKDatenTest, TheWholeRowLeavesTheStartStationType) {
  CopyNewCompetition(WK, 2);
  auto wk = TQVWKDaten::Create(WK);
  wk->EtappeChipOptions[2].StartpostenTyp = 1;
  wk->WriteWKCfg(10230, 2);
  ScrambleFields(*wk);
  // ScrambleFields sets this field to 1, the value already stored. It goes back to 0 here, because
  // otherwise the "1" read below would not show that the whole-row write left the column alone.
  wk->EtappeChipOptions[2].StartpostenTyp = 0;
  wk->WriteWKCfg(0, 0);
  EXPECT_EQ(CfgText("WKStartPostenTyp2"), "1");
  EXPECT_EQ(CfgText("WKBez"), "nicht geschrieben");
  // Stage 6 is written although the competition has two stages: the whole row covers the columns
  // of all six.
  EXPECT_EQ(CfgText("WKDauerSI6"), "12");
  EXPECT_EQ(CfgText("WKStgAdd"), "3");
}

TEST_F(WKDatenTest, AStageContextWithAStageOutsideTheStagesIsRefused) {
  CopyNewCompetition(WK, 2);
  auto wk = TQVWKDaten::Create(WK);
  EXPECT_THROW(wk->WriteWKCfg(10230, 7), EAbort);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  // Only the stage number is looked for, so the rest of the message may be reworded without
  // touching this test.
  EXPECT_NE(Boxes.Shown[0].Text.find("Etappe 7"), std::string::npos);
  EXPECT_EQ(CfgText("WKIstEtappenAnz"), "2");
}

TEST_F(WKDatenTest, MissingColumnGroupsReadTheirFallbacks) {
  CopyNewCompetition(WK, 1);
  auto cfg = Table(WK, "WKCfg");
  // The definitions are loaded from the file first, so that AlterTable gets the full structure
  // less the two deleted columns. The position is looked up by name for each deletion because the
  // first one shifts those behind it.
  cfg->FieldDefs().Update();
  cfg->IndexDefs().Update();
  for (const char* name : {"WKkeinCC", "MaxTeamStempelDiff"}) cfg->FieldDefs().Delete(cfg->FieldDefs().IndexOf(name));
  cfg->AlterTable(0, 12, 0, true, WKCfgPassword, "", 4096, 512, -1, "", nullptr, "", "", true);
  cfg->Open();
  cfg->Edit();
  // These columns still exist and get values unlike their fallbacks. Reading 50 instead of 12, and
  // false instead of true, shows that a missing column sends its whole group to the defaults.
  cfg->FieldByName("WKStgAdd")->SetAsFloat(12);
  cfg->FieldByName("HiddenCodeMode")->SetAsBoolean(true);
  cfg->Post();
  cfg->Close();
  auto wk = TQVWKDaten::Create(WK);
  EXPECT_DOUBLE_EQ(wk->StgAdd, 50.0);
  EXPECT_FALSE(wk->NoCodeChecking);
  EXPECT_EQ(wk->MAxTeamStempelDiff, WKZeitNull);
  EXPECT_FALSE(wk->HiddenCodeMode);
}

// Only a column that is missing gives the defaults: one that is there but
// does not read (a number column that holds no number) is a failure the
// caller hears of, not a quiet "no team punch limit, hidden codes off".
TEST_F(WKDatenTest, AColumnGroupThatFailsToReadIsNoMissingGroup) {
  CopyNewCompetition(WK, 1);
  auto cfg = Table(WK, "WKCfg");
  cfg->FieldDefs().Update();
  cfg->IndexDefs().Update();
  // The number column is replaced by a text column of the same name, so it is present but can hold
  // "kaputt". The expected EConvertError tells this case from the missing column above, where
  // opening succeeds.
  cfg->FieldDefs().Delete(cfg->FieldDefs().IndexOf("MaxTeamStempelDiff"));
  cfg->FieldDefs().Add("MaxTeamStempelDiff", ftString, 10);
  cfg->AlterTable(0, 12, 0, true, WKCfgPassword, "", 4096, 512, -1, "", nullptr, "", "", true);
  SetCfg("MaxTeamStempelDiff", "kaputt");
  EXPECT_THROW(TQVWKDaten::Create(WK), EConvertError);
}

TEST_F(WKDatenTest, AMissingStageIsRepairedAndPresentTablesStay) {
  CopyNewCompetition(WK, 3);
  auto wk = TQVWKDaten::Create(WK);
  Table(WK, "SpKat3")->DeleteTable();
  Table(WK, "FinishLog3")->DeleteTable();
  auto chip3 = Table(WK, "Chip3");
  chip3->Open();
  chip3->Append();
  chip3->FieldByName("IdNr")->SetAsInteger(4);
  chip3->Post();
  chip3->Close();
  // Two tables of stage 3 are gone and Chip3 holds a row. The repair has to make the missing ones
  // without creating Chip3 anew, which would bring its count to 0.
  wk->CheckMultiMtDB(3);
  EXPECT_TRUE(Table(WK, "SpKat3")->Exists());
  EXPECT_TRUE(Table(WK, "FinishLog3")->Exists());
  chip3->Open();
  EXPECT_EQ(chip3->RecordCount(), 1);
  chip3->Close();
}

// ---- Versions -------------------------------------------------------------------

struct TVersionCase {
  // Written into WKDBVersion before opening; an empty text stands for a competition with no
  // version stored.
  const char* Stored;
  int Answer;          // the answer to the conversion question
  bool Opens;
  const char* Box;     // the first box, "" for none
  // Differs from Stored only where the conversion ran to its end; a refused or cancelled opening
  // leaves the version as it was.
  const char* StoredAfter;
};

// Versions do not follow the alphabet: V120AN and V120AO are older than V120AA and get converted
// to it, while V120AP is unknown. V120AAX opens without a box and keeps its text, so characters
// after the current version do not matter. An empty version counts as an old one and is converted.
const TVersionCase kVersionCases[] = {
    {"V120AA", mrOk, true, "", "V120AA"},
    {"V120AAX", mrOk, true, "", "V120AAX"},
    {"V110AZ", mrOk, false, "Oeffnen Sie diesen Wettkampf mit der letzten Version von DU2010 V.11.0, um ihn auf "
                            "die richtige Datenbank-Version zu aktualisieren!", "V110AZ"},
    {"V120AP", mrOk, false, "Daten-Version unbekannt.\r\nInstallieren Sie bitte die neueste Programm-Version und "
                            "versuchen Sie es noch einmal.", "V120AP"},
    {"", mrOk, true, "Die Daten dieses Wettkampfes stammen aus einer aelteren Version.\r\nSie werden jetzt in das "
                     "aktuelle Format konvertiert.", "V120AA"},
    {"V120AN", mrCancel, false, "Die Daten dieses Wettkampfes stammen aus einer aelteren Version.\r\nSie werden "
                                "jetzt in das aktuelle Format konvertiert.", "V120AN"},
    {"V120AO", mrOk, true, "Die Daten dieses Wettkampfes stammen aus einer aelteren Version.\r\nSie werden jetzt in "
                           "das aktuelle Format konvertiert.", "V120AA"},
};

TEST_F(WKDatenTest, TheStoredVersionDecidesWhatOpeningDoes) {
  for (const TVersionCase& c : kVersionCases) {
    SCOPED_TRACE(c.Stored);
    CopyNewCompetition(WK, 1);
    SetCfg("WKDBVersion", c.Stored);
    Boxes.Shown.clear();
    Boxes.Answers = {c.Answer};
    if (c.Opens)
      EXPECT_NO_THROW(TQVWKDaten::Create(WK));
    else
      EXPECT_THROW(TQVWKDaten::Create(WK), EAbort);
    // Only the first box is compared, since a conversion may show further ones in its later steps.
    EXPECT_EQ(Boxes.Shown.empty() ? std::string() : Boxes.Shown[0].Text, c.Box);
    EXPECT_EQ(CfgText("WKDBVersion"), c.StoredAfter);
  }
}

}  // namespace

}  // namespace w_k_daten_test
