// The next free start of a class, reserve entries and the first chip number
// of a participant, on the tables of a real two-stage competition.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WKTestSupport.h"
#include "eventdata/QVWKDaten.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Variant.h"

namespace w_k_start_zeiten_test {

namespace {

constexpr std::int32_t Uhr(int AStunde, int AMinute) { return AStunde * WKZeitStunde + AMinute * WKZeitMinute; }

class WKStartZeitenTest : public TWKCompetitionTest {
protected:
  void SetUp() override {
    TWKCompetitionTest::SetUp();
    MakeCompetition(2);
  }
  void TearDown() override {
    // A test that does not call OpenAll leaves both pointers null. Open tables are closed before
    // the base class tears the competition down.
    for (auto* t : {&Teiln, &Kat})
      if (*t) (*t)->Close();
    TWKCompetitionTest::TearDown();
  }

  void OpenAll() {
    Teiln = Table(WK, "Teiln");
    Kat = Table(WK, "Kat");
    Teiln->Open();
    Kat->Open();
  }

  std::unique_ptr<TVersoTable> Teiln, Kat;
};

struct TNextStartCase {
  const char* Name;
  int KatNr;
  // True asks for a start ahead of the first one, false for one behind the last.
  bool Vorn;
  std::int32_t Expected;
};

TEST_F(WKStartZeitenTest, TheNextFreeStartLiesOneIntervalBeyondTheOutermostStart) {
  // Class 1: first start 10:00 every 2 minutes, starts 10:00, 10:04, 10:02 in
  // stage 2 and a later one in stage 1 that must not count.
  AddRow("Kat", {{"KatNr", 1}, {"KatKurz", "H21"}, {"StartZ12", Uhr(10, 0)}, {"StartInt2", 2 * WKZeitMinute}});
  // Class 2 has no first start; class 3 a first start but nobody entered.
  AddRow("Kat", {{"KatNr", 2}, {"KatKurz", "D21"}, {"StartZ12", WKZeitNull}, {"StartInt2", 2 * WKZeitMinute}});
  AddRow("Kat", {{"KatNr", 3}, {"KatKurz", "H35"}, {"StartZ12", Uhr(11, 0)}, {"StartInt2", WKZeitMinute}});
  // The starts are out of order, so the outermost one has to come from the values and not from the
  // row order. The entry without a start must be skipped, and the runner of class 4 would become
  // the earliest at 9:00 if the class were ignored.
  const std::vector<std::pair<int, TRowValues>> runners = {
      {1, {{"Start2", Uhr(10, 0)}}},
      {1, {{"Start2", Uhr(10, 4)}, {"Start1", Uhr(12, 0)}}},
      {1, {{"Start2", Uhr(10, 2)}}},
      {1, {{"Start2", WKZeitNull}}},
      {2, {{"Start2", Uhr(10, 30)}}},
      {4, {{"Start2", Uhr(9, 0)}}},
  };
  int id = 0;
  for (const auto& [kat, values] : runners) {
    TRowValues row = values;
    row.emplace_back("IdNr", ++id);
    row.emplace_back("KatNr", kat);
    AddRow("Teiln", row);
  }
  OpenAll();
  // For class 1 the latest stage 2 start 10:04 plus 2 minutes gives 10:06, and the earliest 10:00
  // less 2 minutes gives 9:58. Class 3 counts on from its first start, 11:00 plus 1 minute. Class
  // 2 has a runner at 10:30 but no first start, so the answer is WKZeitNull.
  const std::vector<TNextStartCase> cases = {
      {"after the last", 1, false, Uhr(10, 6)},
      {"before the first", 1, true, Uhr(9, 58)},
      {"no first start", 2, false, WKZeitNull},
      {"nobody entered yet", 3, false, Uhr(11, 1)},
      {"unknown class", 9, false, WKZeitNull},
      {"no class", 0, false, WKZeitNull},
  };
  for (const TNextStartCase& c : cases) {
    EXPECT_EQ(TQVWKDaten::CalcNextFreeStart(2, c.KatNr, *Teiln, *Kat, c.Vorn), c.Expected) << c.Name;
    // The caller's table must come back unfiltered, otherwise later reads of Teiln would see just
    // a part of the rows.
    EXPECT_EQ(Teiln->Filter(), "") << c.Name;
    EXPECT_FALSE(Teiln->Filtered()) << c.Name;
  }
}

// The new number follows the highest one present: 1 in the empty table, then 8 after a participant
// 7, with the gap from 2 to 6 left open.
TEST_F(WKStartZeitenTest, AReserveEntryTakesTheNextNumberAndIsEnteredOnlyForItsStage) {
  OpenAll();
  ASSERT_TRUE(TQVWKDaten::CreateReserveTeiln(*Teiln, 2));
  AddRow("Teiln", {{"IdNr", 7}, {"KatNr", 1}});
  // AddRow gets the table name and not this component, so the open table is refreshed before the
  // next number is taken.
  Teiln->Refresh();
  ASSERT_TRUE(TQVWKDaten::CreateReserveTeiln(*Teiln, 1));
  Teiln->Refresh();
  struct TCase {
    int IdNr;
    int Stage;
  };
  for (const TCase c : {TCase{1, 2}, TCase{8, 1}}) {
    ASSERT_TRUE(Teiln->Locate("IdNr", Variant(c.IdNr), 0)) << c.IdNr;
    EXPECT_EQ(Teiln->FieldByName("KatNr")->AsInteger(), 11000);
    EXPECT_EQ(Teiln->FieldByName("Name")->AsString(), "Reserve");
    // Six entry flags are checked although the competition has two stages; just the one of the
    // requested stage may be set.
    for (int s = 1; s <= 6; ++s)
      EXPECT_EQ(Teiln->FieldByName("MldKen" + std::to_string(s))->AsBoolean(), s == c.Stage) << c.IdNr << " " << s;
    // The defaults of every new participant are there too.
    EXPECT_EQ(Teiln->FieldByName("Start2")->AsInteger(), WKZeitNull);
    EXPECT_TRUE(Teiln->FieldByName("Maennlich")->AsBoolean());
  }
  EXPECT_EQ(Teiln->RecordCount(), 3);
}

// Column order decides, not the order of writing: participant 2 gets 400 from ChipNr1 although
// ChipNr2 is listed first. Without a filled column the result is Null.
TEST_F(WKStartZeitenTest, TheFirstChipNumberIsTheFirstFilledColumn) {
  AddRow("Teiln", {{"IdNr", 1}, {"ChipNr3", 2012345}});
  AddRow("Teiln", {{"IdNr", 2}, {"ChipNr2", 500}, {"ChipNr1", 400}});
  AddRow("Teiln", {{"IdNr", 3}});
  OpenAll();
  const std::vector<std::pair<int, Variant>> cases = {{1, Variant(2012345)}, {2, Variant(400)}, {3, Null()}};
  for (const auto& [id, expected] : cases) {
    ASSERT_TRUE(Teiln->Locate("IdNr", Variant(id), 0));
    const Variant chip = TQVWKDaten::GetFirstChipNr(*Teiln);
    EXPECT_EQ(chip.IsNull(), expected.IsNull()) << id;
    if (!expected.IsNull()) {
      EXPECT_EQ(chip.AsInteger(), expected.AsInteger()) << id;
    }
  }
}

struct TPostenAnzCase {
  const char* Name;
  std::vector<int> Codes;
  // A Variant, so that a case can leave the column Null as well as store 0.
  Variant PNrEnde1;
  std::int32_t AnzPosten, AnzMixPosten;
};

// The end of the fixed part is looked for among the codes, so an end given
// as a position only counts where it happens to be a code too.
TEST_F(WKStartZeitenTest, ACourseSplitsIntoControlsInOrderAndScoreControls) {
  // With the end at 32 the first two codes are run in order and three are left for score. When the
  // end code occurs twice the last one counts: in 31, 32, 31, 33 it is the third, which gives 3
  // and 1. An end of 0, Null or a number not among the codes makes the whole course ordered.
  const std::vector<TPostenAnzCase> cases = {
      {"ends at code 32", {31, 32, 33, 34, 35}, Variant(32), 2, 3},
      {"no end", {31, 32, 33, 34, 35}, Variant(0), 5, 0},
      {"end left empty", {31, 32, 33, 34, 35}, Null(), 5, 0},
      {"a position is no code", {31, 32, 33, 34, 35}, Variant(2), 5, 0},
      {"the last of a repeated code", {31, 32, 31, 33}, Variant(31), 3, 1},
      {"no controls", {}, Variant(31), 0, 0},
  };
  int bahn = 0;
  for (const TPostenAnzCase& c : cases) {
    TRowValues row = {{"BahnNr", ++bahn}, {"TbNr", 1}, {"Bez", c.Name}, {"PNrEnde1", c.PNrEnde1}};
    for (std::size_t i = 0; i < c.Codes.size(); ++i) row.emplace_back("CodeNr" + std::to_string(i + 1), c.Codes[i]);
    AddRow("Bahnen2", row);
  }
  auto bahnen = Table(WK, "Bahnen2");
  bahnen->Open();
  bahn = 0;
  for (const TPostenAnzCase& c : cases) {
    ASSERT_TRUE(bahnen->Locate("BahnNr;TbNr", Variant::ArrayOf({Variant(++bahn), Variant(1)}), 0));
    // No expected count is negative, so a result left unset shows up even where 0 is expected.
    std::int32_t anz = -1, mix = -1;
    TQVWKDaten::GetPostenAnz(bahn, *bahnen, anz, mix);
    EXPECT_EQ(anz, c.AnzPosten) << c.Name;
    EXPECT_EQ(mix, c.AnzMixPosten) << c.Name;
  }
  bahnen->Close();
}

}  // namespace

}  // namespace w_k_start_zeiten_test
