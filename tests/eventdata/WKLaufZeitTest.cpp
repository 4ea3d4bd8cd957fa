// A participant's running time from his stored start and finish, the
// voided legs of his readout, penalty and credit, on the tables of a real
// competition with a stored SportIdent readout.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WKTestSupport.h"
#include "eventdata/QVWKDaten.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Variant.h"
#include "punch/ChipDaten.h"
#include "punch/VoidedLegs.h"

namespace w_k_lauf_zeit_test {

namespace {

// Builds a one-class competition with a three-control course and a stored readout, then compares
// the running time computed for one participant row with values worked out by hand. The fixture
// opens the tables the calculation reads and hands them over by position, so every test first puts
// the participant table on its row. Whether that table is in edit state decides if the result is
// also written to the row. Times are whole minutes scaled to the stored unit.
constexpr std::int32_t Min(int AMinuten) { return AMinuten * WKZeitMinute; }

class WKLaufZeitTest : public TWKCompetitionTest {
protected:
  // Both punch options are off, so start and finish come from the participant row. The readout is
  // written through its own handle before Chip1 is opened here.
  void SetUp() override {
    TWKCompetitionTest::SetUp();
    MakeCompetition(1);
    Options().PunchStartzeit = false;
    Options().PunchZielzeit = false;
    AddRow("Kat", {{"KatNr", 1}, {"KatKurz", "H21"}, {"BahnNr1", 1}, {"BahnIndividuell1", false}});
    TRowValues course = {{"BahnNr", 1}, {"TbNr", 1}, {"Bez", "A"}, {"CodeCheckTyp", 0}};
    for (int i = 0; i < 3; ++i) course.emplace_back("CodeNr" + std::to_string(i + 1), 31 + i);
    AddRow("Bahnen1", course);
    StoreReadout();
    for (const char* name : {"Teiln", "Kat", "Bahnen1", "Bahnen1", "Chip1", "PosReserv1"}) {
      Tables.push_back(Table(WK, name));
      Tables.back()->Open();
    }
  }
  void TearDown() override {
    for (const auto& table : Tables) table->Close();
    TWKCompetitionTest::TearDown();
  }

  TChipOptions& Options() { return Daten->EtappeChipOptions.at(1); }
  // The same formats, stage date and zero time serve writing and calculating, so stored punch
  // times are read back on the scale they were written in.
  std::unique_ptr<TChipSatz> NewChip(int AIdNr) {
    return std::make_unique<TChipSatz>(AIdNr, TWKZeitFormat::SSMMSS, TWKZeitFormat::SSMMSS, Daten->EtappeNzDatum[1],
                                       Daten->EtappeNullZeit[1], true, Options(), false, 0);
  }
  // Participant 1 punched 31, 32 and 33 at 5, 15 and 30 minutes.
  void StoreReadout() {
    auto chipDB = Table(WK, "Chip1");
    chipDB->Open();
    const auto chip = NewChip(1);
    chip->ChipVersion = 8;
    chip->ChipNr = 8000001;
    for (const auto& [code, zeit] : {std::pair{31, Min(5)}, {32, Min(15)}, {33, Min(30)}}) chip->Stempel->Add(0, code, zeit);
    chip->WriteToDB(*chipDB, false);
    chipDB->Close();
  }
  TVersoTable& Teiln() { return *Tables[0]; }
  // Each call gets a fresh chip with id -1, so no punches carry over from one case to the next.
  std::int32_t LaufZeit(const TVoidedLegsList& ALegs) {
    const auto chip = NewChip(-1);
    return TQVWKDaten::CalcLaufZeit(1, Teiln(), *Tables[1], *Tables[2], *Tables[3], *Tables[4], *Tables[5], *chip,
                                    ALegs);
  }

  // The order of the names in SetUp is the argument order of the calculation; Bahnen1 is opened
  // twice because two separate course tables are passed.
  std::vector<std::unique_ptr<TVersoTable>> Tables;
};

struct TLaufZeitCase {
  const char* Name;
  bool VoidedLeg;
  std::int32_t Strafzeit, Gutzeit;
  std::int32_t Expected;
};

TEST_F(WKLaufZeitTest, TheRunningTimeLosesTheVoidedLegAndTakesPenaltyAndCredit) {
  // Finish minus start is 40 minutes. The voided leg runs from 5 to 15 minutes and takes off 10,
  // leaving 30; a penalty of 2 gives 32, a credit of 1 gives 29. WKZeitNull counts as no penalty
  // or credit.
  const std::vector<TLaufZeitCase> cases = {
      {"plain", false, WKZeitNull, WKZeitNull, Min(40)},
      {"the leg 31-32 of ten minutes voided", true, WKZeitNull, WKZeitNull, Min(30)},
      {"voided and two minutes penalty", true, Min(2), WKZeitNull, Min(32)},
      {"voided and one minute credit", true, WKZeitNull, Min(1), Min(29)},
      {"penalty and credit", false, Min(3), Min(1), Min(42)},
  };
  // The 99 minutes match no expected result, so a write to Zeit1 would show.
  AddRow("Teiln", {{"IdNr", 1}, {"KatNr", 1}, {"Start1", 0}, {"Ziel1", Min(40)}, {"Zeit1", Min(99)}});
  Teiln().Refresh();
  ASSERT_TRUE(Teiln().Locate("IdNr", Variant(1), 0));
  for (const TLaufZeitCase& c : cases) {
    TVoidedLegsList legs;
    if (c.VoidedLeg) legs.AddObject(1, 31, 32, true, {});
    Teiln().Edit();
    Teiln().FieldByName("StrafZeit1")->SetAsInteger(c.Strafzeit);
    Teiln().FieldByName("GutZeit1")->SetAsInteger(c.Gutzeit);
    Teiln().Post();
    EXPECT_EQ(LaufZeit(legs), c.Expected) << c.Name;
    // Outside edit the stored time stays.
    EXPECT_EQ(Teiln().FieldByName("Zeit1")->AsInteger(), Min(99)) << c.Name;
  }
}

TEST_F(WKLaufZeitTest, ANegativeTimeIsStoredAsZeroButReturnedAsItIs) {
  AddRow("Teiln", {{"IdNr", 2}, {"KatNr", 1}, {"Start1", Min(10)}, {"Ziel1", Min(5)}, {"Zeit1", Min(99)}});
  Teiln().Refresh();
  ASSERT_TRUE(Teiln().Locate("IdNr", Variant(2), 0));
  const TVoidedLegsList legs;
  Teiln().Edit();
  // Start at 10 and finish at 5 give minus 5. The row is in edit here, so the time is also stored,
  // raised to zero.
  EXPECT_EQ(LaufZeit(legs), -Min(5));
  EXPECT_EQ(Teiln().FieldByName("Zeit1")->AsInteger(), 0);
  Teiln().Post();
}

TEST_F(WKLaufZeitTest, WithoutFinishThereIsNoRunningTime) {
  AddRow("Teiln", {{"IdNr", 3}, {"KatNr", 1}, {"Start1", 0}, {"Ziel1", WKZeitNull}});
  Teiln().Refresh();
  ASSERT_TRUE(Teiln().Locate("IdNr", Variant(3), 0));
  const TVoidedLegsList legs;
  Teiln().Edit();
  // A missing finish yields the null time rather than a difference from start 0, and the row in
  // edit receives the same null time.
  EXPECT_EQ(LaufZeit(legs), WKZeitNull);
  EXPECT_EQ(Teiln().FieldByName("Zeit1")->AsInteger(), WKZeitNull);
  Teiln().Post();
}

}  // namespace

}  // namespace w_k_lauf_zeit_test
