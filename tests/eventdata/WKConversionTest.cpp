// The whole conversion chain on a competition of the oldest known data
// version, built by hand: every row kept, each step's changes made, the
// program's version stored; and a chain that fails in one step resumes
// there at the next opening.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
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
#include "platform/rtl/Variant.h"
#include "foundation/AllgemeinDates.h"
#include "datasets/engine/VersoDefs.h"

namespace w_k_conversion_test {

namespace {

// Records the version each virtual step starts from, and fails the step
// from FailAt when asked to.
class TRecordingWK : public TQVWKDaten {
public:
  static std::unique_ptr<TRecordingWK> Open(const std::string& AWKVerz, const std::string& AFailAt = {}) {
    std::unique_ptr<TRecordingWK> wk(new TRecordingWK());
    wk->FailAt = AFailAt;
    wk->CurrentYear = [] { return 2026; };
    wk->Construct(AWKVerz);
    return wk;
  }
  std::vector<std::string> Seen;
  std::string FailAt;

  void UpdateFromV120AD() override { Step([this] { TQVWKDaten::UpdateFromV120AD(); }); }
  void UpdateFromV120AE() override { Step([this] { TQVWKDaten::UpdateFromV120AE(); }); }
  void UpdateFromV120AF() override { Step([this] { TQVWKDaten::UpdateFromV120AF(); }); }
  void UpdateFromV120AG() override { Step([this] { TQVWKDaten::UpdateFromV120AG(); }); }
  void UpdateFromV120AH() override { Step([this] { TQVWKDaten::UpdateFromV120AH(); }); }
  void UpdateFromV120AI() override { Step([this] { TQVWKDaten::UpdateFromV120AI(); }); }
  void UpdateFromV120AK() override { Step([this] { TQVWKDaten::UpdateFromV120AK(); }); }
  void UpdateFromV120AL() override { Step([this] { TQVWKDaten::UpdateFromV120AL(); }); }
  void UpdateFromV120AM() override { Step([this] { TQVWKDaten::UpdateFromV120AM(); }); }
  void UpdateFromV120AN() override { Step([this] { TQVWKDaten::UpdateFromV120AN(); }); }

private:
  // The base step is called by name: through a member pointer it would
  // dispatch back here.
  template <class TRun>
  void Step(TRun ARun) {
    Seen.push_back(DBVersion);
    if (DBVersion == FailAt) throw EDatabaseError("injected failure");
    ARun();
  }
};

using TValues = std::map<std::string, Variant>;

class WKConversionTest : public TWKSettingsTest {
protected:
  void SetUp() override {
    TWKSettingsTest::SetUp();
    WK = Folder.Path() + "Data/Alt";
    LogVerz = AppCfg->AppSettingsVerz + "Logs/Alt/";
    BuildOldCompetition();
  }

  void Insert(const std::string& AVerz, const std::string& ATable, const TValues& AValues) {
    AppendRow(AVerz, ATable, TRowValues(AValues.begin(), AValues.end()));
  }
  void Insert(const std::string& ATable, const TValues& AValues) { Insert(WK, ATable, AValues); }

  // Column values of every row, in the order of the primary index.
  std::vector<std::string> Column(const std::string& AVerz, const std::string& ATable, const std::string& AName) {
    std::vector<std::string> values;
    auto table = Table(AVerz, ATable);
    table->Open();
    for (table->First(); !table->Eof(); table->Next()) {
      const TField* field = table->FieldByName(AName);
      values.push_back(field->IsNull() ? "null" : field->AsString());
    }
    table->Close();
    return values;
  }
  std::vector<std::string> Column(const std::string& ATable, const std::string& AName) {
    return Column(WK, ATable, AName);
  }

  // A log table of the old structure: rows numbered, no part number.
  void MakeOldChipLog() {
    ForceDirectories(LogVerz);
    auto table = Table(LogVerz, "ChipLog1");
    table->FieldDefs().Add("RecordIdNr", ftInteger);
    table->FieldDefs().Add("IdNr", ftInteger);
    table->FieldDefs().Add("ChipNr", ftInteger);
    table->IndexDefs().Add("", "RecordIdNr", ixPrimary | ixUnique, "", icFull, false);
    table->CreateTable(0, 12, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
    Insert(LogVerz, "ChipLog1", {{"RecordIdNr", 1}, {"IdNr", 5}, {"ChipNr", 4711}});
    Insert(LogVerz, "ChipLog1", {{"RecordIdNr", 2}, {"IdNr", 6}, {"ChipNr", 4712}});
  }

  void BuildOldCompetition() {
    CopyNewCompetition(WK, 2);
    auto cfg = Table(WK, "WKCfg");
    cfg->Open();
    cfg->Edit();
    cfg->FieldByName("WKDBVersion")->SetAsString("V110BQ");
    cfg->FieldByName("WKArt")->SetAsInteger(2);
    cfg->FieldByName("WKkeinCC")->SetAsBoolean(true);
    cfg->FieldByName("HiddenCodeMode")->SetAsBoolean(true);
    cfg->FieldByName("MaxTeamStempelDiff")->SetAsInteger(500);
    cfg->FieldByName("WKZielPostenTyp1")->SetAsInteger(2);
    cfg->FieldByName("WKZielPostenTyp2")->SetAsInteger(5);
    cfg->FieldByName("WKStartPostenTyp1")->SetAsInteger(1);
    cfg->FieldByName("WKCalcZeitFormat2")->SetAsInteger(3);
    cfg->FieldByName("WKChipOptionsOK1")->SetAsBoolean(true);
    cfg->Post();
    cfg->Close();
    Insert("Teiln", {{"IdNr", 7}, {"Name", "Meier"}, {"TeamIdNr", 7}, {"KatNr", 3}, {"Jgg", 25}});
    Insert("Teiln", {{"IdNr", 9}, {"Name", "Huber"}, {"TeamIdNr", 7}, {"KatNr", 3}, {"Jgg", 26}});
    Insert("Teiln", {{"IdNr", 11}, {"Name", "Abt"}, {"TeamIdNr", 20}, {"KatNr", 4}, {"Jgg", 0}});
    Insert("Teiln", {{"IdNr", 12}, {"Name", "Bolt"}, {"TeamIdNr", 20}, {"KatNr", 4}, {"Jgg", 1985}});
    Insert("Teiln", {{"IdNr", 13}, {"Name", "Solo"}});
    Insert("Kat", {{"KatNr", 1}, {"KatKurz", "H21"}, {"KatTyp1", 2}});
    Insert("Kat", {{"KatNr", 2}, {"KatKurz", "D21"}});
    Insert("Bahnen1", {{"BahnNr", 1}, {"Bez", "Lang"}});
    Insert("Chip2", {{"IdNr", 3}, {"ChipNr", 77}});
    Insert("SpKat1", {{"IdNr", 1}, {"PNr", 999}});
    Insert("SpKat1", {{"IdNr", 2}, {"PNr", 5}});
    Insert("SpPunch1", {{"CodeNr", 999}});
    Insert("SpPunch1", {{"CodeNr", 31}});
    MakeOldChipLog();
  }

  std::string WK;
  std::string LogVerz;
};

TEST_F(WKConversionTest, TheWholeChainKeepsEveryRowAndStoresTheProgramsVersion) {
  Boxes.Answers = {mrOk};
  auto wk = TRecordingWK::Open(WK);
  const std::vector<std::string> steps = {"V120AD", "V120AE", "V120AF", "V120AG", "V120AH",
                                          "V120AI", "V120AK", "V120AL", "V120AM", "V120AN"};
  EXPECT_EQ(wk->Seen, steps);
  ASSERT_EQ(Boxes.Shown.size(), 2u);
  EXPECT_EQ(Boxes.Shown[1].Text, "Ueberpruefen Sie bitte die Genauigkeit der Zeitmessung!");
  EXPECT_EQ(Column("WKCfg", "WKDBVersion"), std::vector<std::string>{"V120AA"});
  EXPECT_TRUE(DirectoryExists(WK + "/Temp"));

  // Participants and their derived teams, birth years completed in 2026.
  EXPECT_EQ(Column("Teiln", "IdNr"), (std::vector<std::string>{"7", "9", "11", "12", "13"}));
  EXPECT_EQ(Column("Teiln", "TeamIdNr"), (std::vector<std::string>{"1", "1", "2", "2", "null"}));
  EXPECT_EQ(Column("Teiln", "Jgg"), (std::vector<std::string>{"2025", "1926", "2000", "1985", "null"}));
  EXPECT_EQ(Column("Team", "Name"), (std::vector<std::string>{"Team Meier", "Team 2"}));
  EXPECT_EQ(Column("Team", "LeaderIdNr")[0], "7");
  EXPECT_EQ(Column("Team", "KatNr"), (std::vector<std::string>{"3", "4"}));

  // Class types renumbered after the type table was filled.
  EXPECT_EQ(Column("Kat", "KatTyp1"), (std::vector<std::string>{"3", "1"}));
  EXPECT_EQ(Column("KatTyp", "Name").size(), 10u);

  // Courses and chips got their part number; finish rows left the class
  // controls; punches got their kinds.
  EXPECT_EQ(Column("Bahnen1", "TbNr"), std::vector<std::string>{"1"});
  EXPECT_EQ(Column("Chip2", "TbNr"), std::vector<std::string>{"1"});
  EXPECT_EQ(Column("SpKat1", "PNr"), std::vector<std::string>{"5"});
  EXPECT_EQ(Column("SpPunch1", "opTyp"), (std::vector<std::string>{"9", "0"}));
  EXPECT_EQ(Column("SpPunch1", "TransOK"), (std::vector<std::string>{"True", "True"}));

  // The chip log is back in its folder with the current columns.
  EXPECT_EQ(Column(LogVerz, "ChipLog1", "ChipNr"), (std::vector<std::string>{"4711", "4712"}));
  EXPECT_EQ(Column(LogVerz, "ChipLog1", "TbNr"), (std::vector<std::string>{"1", "1"}));
  EXPECT_FALSE(Table(WK, "ChipLog1")->Exists());

  // Configuration changes of the steps.
  EXPECT_EQ(wk->WKArt, 0);
  EXPECT_FALSE(wk->NoCodeChecking);
  EXPECT_FALSE(wk->HiddenCodeMode);
  EXPECT_EQ(wk->MAxTeamStempelDiff, WKZeitNull);
  EXPECT_EQ(wk->EtappeChipOptions[1].ZielpostenTyp, 1);
  EXPECT_TRUE(wk->EtappeChipOptions[1].PunchZielzeit);
  EXPECT_EQ(wk->EtappeChipOptions[2].ZielpostenTyp, 0);
  EXPECT_FALSE(wk->EtappeChipOptions[2].PunchZielzeit);
  EXPECT_EQ(wk->EtappeChipOptions[1].StartpostenTyp, 0);
  EXPECT_EQ(wk->EtappeChipOptions[2].WKCalcZeitFormat, TWKZeitFormat::SSMMSS);
  EXPECT_FALSE(wk->EtappeChipOptions[1].ChipOptionsOK);
}

TEST_F(WKConversionTest, AFailedStepResumesThereAtTheNextOpening) {
  Boxes.Answers = {mrOk};
  EXPECT_THROW(TRecordingWK::Open(WK, "V120AD"), EDatabaseError);
  EXPECT_EQ(Column("WKCfg", "WKDBVersion"), std::vector<std::string>{"V120AD"});
  EXPECT_EQ(Column("Team", "Name"), (std::vector<std::string>{"Team Meier", "Team 2"}));

  Boxes.Shown.clear();
  Boxes.Answers = {mrOk};
  auto wk = TRecordingWK::Open(WK);
  EXPECT_EQ(wk->Seen.front(), "V120AD");
  EXPECT_EQ(Boxes.Shown.front().Caption, "Wettkampf aus frueherer Version");
  EXPECT_EQ(Column("WKCfg", "WKDBVersion"), std::vector<std::string>{"V120AA"});
  EXPECT_EQ(Column("Team", "Name"), (std::vector<std::string>{"Team Meier", "Team 2"}));
  EXPECT_EQ(Column("Teiln", "TeamIdNr"), (std::vector<std::string>{"1", "1", "2", "2", "null"}));
}

// A log that is there but cannot be copied (held by another program here)
// stops the conversion where it is; it is not left out as if it were missing.
TEST_F(WKConversionTest, ALogThatCannotBeCopiedStopsTheConversionUntilTheNextOpening) {
  Boxes.Answers = {mrOk};
  auto held = Table(LogVerz, "ChipLog1");
  held->SetExclusive(true);
  held->Open();
  EXPECT_ANY_THROW(TRecordingWK::Open(WK));
  held->Close();
  EXPECT_EQ(Column("WKCfg", "WKDBVersion"), std::vector<std::string>{"V110BQ"});
  EXPECT_EQ(Column(LogVerz, "ChipLog1", "ChipNr"), (std::vector<std::string>{"4711", "4712"}));

  Boxes.Shown.clear();
  Boxes.Answers = {mrOk};
  TRecordingWK::Open(WK);
  EXPECT_EQ(Column(LogVerz, "ChipLog1", "TbNr"), (std::vector<std::string>{"1", "1"}));
}

TEST(WKExpandYear, TwoDigitYearsDependOnTheInjectedYear) {
  // The conversion completes years against the clock it is given.
  struct TCase {
    int Year, Stored, Expanded;
  };
  for (const TCase& c : {TCase{2026, 25, 2025}, TCase{2026, 26, 1926}, TCase{2026, 0, 2000},
                         TCase{2030, 29, 2029}, TCase{2030, 30, 1930}})
    EXPECT_EQ(ExpandYear(c.Stored, c.Year), c.Expanded) << c.Year << " " << c.Stored;
}

}  // namespace

}  // namespace w_k_conversion_test
