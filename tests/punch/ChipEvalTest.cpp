// A readout checked against its course: which punch stands for which
// control, the result list with missing and superfluous punches, running
// and split times, voided legs and the best splits over many readouts.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/AllgemeinLists.h"
#include "platform/rtl/DateTime.h"
#include "punch/ChipDaten.h"
#include "punch/VoidedLegs.h"

namespace chip_eval_test {

namespace {

// Times are counted in hundredths of a second: a minute is 60 * 100 = 6000 and an hour 60 * 6000 =
// 360000.
constexpr int32_t Min = 6000;
constexpr int32_t Std = 360000;
// Two different marks: Ohne stands for a time that is not there, in recorded punches and in
// splits; Fehlt is what the evaluated punch list shows for a control without a punch time.
constexpr int32_t Ohne = WKZeitNull;
constexpr int32_t Fehlt = WKZeitOhneStempel;

// A plain copy of one list entry that can be compared as a whole, so a test states its expected
// list in one expression.
struct Punch {
  int32_t PNr;
  int32_t CodeNr;
  int32_t CodeZeit;
  bool operator==(const Punch&) const = default;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay beside
// Punch. Without it a failed comparison would not show the three numbers in readable form.
void PrintTo(const Punch& p, std::ostream* os) { *os << "(" << p.PNr << ", " << p.CodeNr << ", " << p.CodeZeit << ")"; }

std::vector<Punch> Items(const TTeilnStempelList& list) {
  std::vector<Punch> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back({list[i].PNr, list[i].CodeNr, list[i].CodeZeit});
  return out;
}

std::vector<int32_t> Positions(const TTeilnStempelList& list) {
  std::vector<int32_t> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i].PNr);
  return out;
}

class ChipEvalTest : public testing::Test {
protected:
  void SetUp() override {
    // The options are global to the process. They are put back to their defaults before each test
    // and restored after it, so a test may change them without affecting the next.
    saved = GlobalChipOptions;
    GlobalChipOptions = TChipOptions{};
  }
  void TearDown() override { GlobalChipOptions = saved; }

  // A chip with weekday whose zero time is midnight; times are not rounded.
  static std::unique_ptr<TChipSatz> Record(bool hidden = false) {
    // The options are copied at this moment, so a test that wants others has to set the global
    // ones before it calls Record.
    TChipOptions options = GlobalChipOptions;
    auto chip = std::make_unique<TChipSatz>(-1, TWKZeitFormat::SSMMSSHH, TWKZeitFormat::SSMMSSHH,
                                            EncodeDate(2024, 5, 6), 0, false, options, hidden, 0);
    chip->ChipVersion = 6;
    return chip;
  }
  static void Punches(TChipSatz& chip, const std::vector<std::pair<int32_t, int32_t>>& codeZeit) {
    // Punches go in with position 0, in the order given; assigning the course positions is the
    // work of CheckCode.
    for (const auto& [code, zeit] : codeZeit) chip.Stempel->Add(0, code, zeit);
  }
  static void Reserve(TChipSatz& chip, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
    // A pair is the code of the course control, then the code of the station that may replace it.
    // The list is sorted after the last pair because the lookups rely on that order.
    for (const auto& [org, res] : pairs) chip.ReservePosten->AddObject(org, res);
    chip.ReservePosten->SortList();
  }
  // Start 10:00, finish as given: check and evaluate.
  static bool Evaluate(TChipSatz& chip, int32_t ziel = 10 * Std + 30 * Min) {
    // The order matters. The start and finish must be known before CalcErgStempel turns clock
    // times into running times, and it also needs the positions that CheckCode assigns. The result
    // is that of CheckCode.
    chip.SetStartZiel(10 * Std, ziel);
    const bool complete = chip.CheckCode();
    chip.CalcErgStempel();
    return complete;
  }

  TChipOptions saved;
};

// Clock time so many minutes after the 10:00 start: At(5) is 3600000 + 30000 = 3630000, which
// becomes the running time 30000 once the start is subtracted.
int32_t At(int32_t minutes) { return 10 * Std + minutes * Min; }

// ---- CheckCode ------------------------------------------------------------------

struct CheckCase {
  const char* Name;
  std::vector<int32_t> Course;
  std::vector<int32_t> Codes;
  std::vector<std::pair<int32_t, int32_t>> ReservePairs;
  bool Hidden;
  bool NoCodeChecking;
  // One position per punch, counted from 1 along the course; 0 marks a punch that stands for no
  // control.
  std::vector<int32_t> ExpectedPositions;
  bool ExpectedComplete;
};

TEST_F(ChipEvalTest, CheckCodeGivesEveryPunchItsCoursePosition) {
  // In the first case 33 is punched too early and again after 32; the early one gets 0 and the
  // later one position 3. In the swapped case 32 comes before 31 and does not count, so position 2
  // is missing and the course is incomplete. Without code checking the positions are the same but
  // the result is complete.
  const std::vector<CheckCase> cases = {
      {"repeat after a later control", {31, 32, 33}, {31, 33, 32, 33}, {}, false, false, {1, 0, 2, 3}, true},
      {"controls swapped", {31, 32, 33}, {32, 31, 33}, {}, false, false, {0, 1, 3}, false},
      {"no code checking keeps positions", {31, 32, 33}, {32, 31, 33}, {}, false, true, {0, 1, 3}, true},
      {"control missing at the end", {31, 32, 33}, {31, 32}, {}, false, false, {1, 2}, false},
      {"reserve code covers", {31, 32}, {131, 32}, {{31, 131}}, false, false, {1, 2}, true},
      {"course code still covers", {31, 32}, {31, 32}, {{31, 131}}, false, false, {1, 2}, true},
      {"hidden: course code does not cover", {31, 40}, {31, 40}, {{31, 131}}, true, false, {0, 2}, false},
      {"hidden: reserve code covers", {31, 40}, {131, 40}, {{31, 131}}, true, false, {1, 2}, true},
      {"superfluous punches", {31, 32}, {77, 31, 78, 32, 79}, {}, false, false, {0, 1, 0, 2, 0}, true},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.Name);
    GlobalChipOptions.IsNoCodeChecking = c.NoCodeChecking;
    auto chip = Record(c.Hidden);
    chip->Sollposten = c.Course;
    Reserve(*chip, c.ReservePairs);
    // The old position 99 must be overwritten in each punch, also where the new one is 0. The
    // times are all equal, so the order in the list alone decides.
    for (const int32_t code : c.Codes) chip->Stempel->Add(99, code, At(1));
    EXPECT_EQ(chip->CheckCode(), c.ExpectedComplete);
    EXPECT_EQ(chip->IsFehlstempel, !c.ExpectedComplete);
    EXPECT_EQ(Positions(*chip->Stempel), c.ExpectedPositions);
  }
}

TEST_F(ChipEvalTest, CheckCodeWithoutCourseOrWithoutPunches) {
  auto chip = Record();
  Punches(*chip, {{31, At(1)}});
  // Without a course there is nothing to miss, so a readout counts as complete whatever was
  // punched.
  EXPECT_TRUE(chip->CheckCode());
  chip->Stempel->Clear();
  chip->Sollposten = {31};
  // Cleared by hand, so that the value checked below can only come from the second call.
  chip->IsFehlstempel = false;
  EXPECT_FALSE(chip->CheckCode());
  EXPECT_TRUE(chip->IsFehlstempel);
}

struct ScoreCase {
  const char* Name;
  int32_t CCTyp;
  std::vector<int32_t> Codes;
  std::vector<int32_t> ExpectedPositions;
  bool ExpectedComplete;
};

TEST_F(ChipEvalTest, ScoreControlsMayComeInAnyOrder) {
  // Controls of the score part get 200 plus their place in that list: 50 becomes 201 and 51
  // becomes 202, in whatever order they are punched. Type 10 accepts that 50 is missing; type 11
  // still fails here because 32 of the fixed part is missing.
  const std::vector<ScoreCase> cases = {
      {"all score controls", 1, {31, 51, 50, 32}, {1, 202, 201, 2}, true},
      {"a score control missing", 1, {31, 51, 32}, {1, 202, 2}, false},
      {"team members share score controls", 10, {31, 51, 32}, {1, 202, 2}, true},
      {"team still needs the fixed part", 11, {31, 50, 51}, {1, 201, 202}, false},
  };
  for (const ScoreCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto chip = Record();
    chip->CCTyp = c.CCTyp;
    chip->Sollposten = {31, 32};
    chip->ScoreSollposten = {50, 51};
    for (const int32_t code : c.Codes) chip->Stempel->Add(0, code, At(1));
    EXPECT_EQ(chip->CheckCode(), c.ExpectedComplete);
    EXPECT_EQ(Positions(*chip->Stempel), c.ExpectedPositions);
  }
}

TEST_F(ChipEvalTest, AnyOrderTeamCheckNeedsEveryFixedControlIncludingTheLast) {
  auto chip = Record();
  chip->CCTyp = 12;
  chip->Sollposten = {31, 32, 33};
  Punches(*chip, {{33, At(1)}, {32, At(2)}, {31, At(3)}});
  // CheckCode insists on the course order and so rejects this run. CheckCodeOffen then accepts any
  // order and gives each punch its place in the course, here 3, 2, 1.
  EXPECT_FALSE(chip->CheckCode());
  EXPECT_TRUE(chip->CheckCodeOffen());
  EXPECT_EQ(Positions(*chip->Stempel), (std::vector<int32_t>{3, 2, 1}));

  // Without the last control the run is not complete.
  chip->Stempel->Clear();
  Punches(*chip, {{32, At(1)}, {31, At(2)}});
  chip->CheckCode();
  EXPECT_FALSE(chip->CheckCodeOffen());
  EXPECT_TRUE(chip->IsFehlstempel);
}

// ---- missing controls -----------------------------------------------------------

TEST_F(ChipEvalTest, MissingControlsAreListedOrInsertedAndRemovedAgain) {
  auto chip = Record();
  chip->Sollposten = {31, 32, 33};
  Punches(*chip, {{31, At(1)}, {33, At(3)}});
  // The check has to come first: it gives the punches positions 1 and 3, and the gap between them
  // is what marks 32 as missing.
  chip->CheckCode();
  chip->InsertFehlendeCodes();
  EXPECT_EQ(Items(*chip->FehlendeStempel), (std::vector<Punch>{{0, 32, Ohne}}));

  chip->FehlendeStempel->Clear();
  // Unlike InsertFehlendeCodes, which writes to a separate list, this puts 32 into the punch list
  // itself, at its place and without a time. RemoveFehlendeCodes takes such entries out again and
  // leaves the real punches untouched.
  chip->IncludeFehlendeCodes();
  EXPECT_EQ(Items(*chip->Stempel), (std::vector<Punch>{{1, 31, At(1)}, {2, 32, Ohne}, {3, 33, At(3)}}));
  chip->RemoveFehlendeCodes();
  EXPECT_EQ(Items(*chip->Stempel), (std::vector<Punch>{{1, 31, At(1)}, {3, 33, At(3)}}));
}

TEST_F(ChipEvalTest, IncludeFehlendeCodesPlacesByCourseType) {
  struct Case {
    const char* Name;
    int32_t CCTyp;
    uint8_t ChipVersion;
    std::vector<std::pair<int32_t, int32_t>> Punches;
    std::vector<int32_t> ExpectedCodes;
  };
  // With ChipVersion 1 the punch 250 stays last and the missing 32 and 33 go in before it. With
  // ChipVersion 6 it is a stray punch like others, no later control follows, and they are appended
  // behind it.
  const std::vector<Case> cases = {
      {"before the next later control", 0, 6, {{31, At(1)}, {33, At(3)}}, {31, 32, 33}},
      {"any-order team course: at the end", 12, 6, {{31, At(1)}, {33, At(3)}}, {31, 33, 32}},
      {"Emit: before the reading unit", 0, 1, {{31, At(1)}, {250, At(5)}}, {31, 32, 33, 250}},
      {"SportIdent: 250 is a control like others", 0, 6, {{31, At(1)}, {250, At(5)}}, {31, 250, 32, 33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto chip = Record();
    chip->ChipVersion = c.ChipVersion;
    chip->CCTyp = c.CCTyp;
    chip->Sollposten = {31, 32, 33};
    Punches(*chip, c.Punches);
    chip->CheckCode();
    chip->IncludeFehlendeCodes();
    std::vector<int32_t> codes;
    for (const Punch& p : Items(*chip->Stempel)) codes.push_back(p.CodeNr);
    EXPECT_EQ(codes, c.ExpectedCodes);
  }
}

TEST_F(ChipEvalTest, MixedCourseListsMissingScoreControls) {
  auto chip = Record();
  chip->CCTyp = 1;
  chip->Sollposten = {31};
  chip->ScoreSollposten = {50, 51};
  Punches(*chip, {{31, At(1)}, {51, At(2)}});
  chip->CheckCode();
  chip->IncludeFehlendeCodes();
  // Score controls have no fixed place among the punches, so the missing 50 is reported in the
  // separate list.
  EXPECT_EQ(Items(*chip->FehlendeStempel), (std::vector<Punch>{{0, 50, Ohne}}));
  chip->FehlendeStempel->Clear();
  chip->CCTyp = 10;  // a team shares them: none is missing
  chip->IncludeFehlendeCodes();
  EXPECT_EQ(chip->FehlendeStempel->Count(), 0);
}

// ---- the result list ------------------------------------------------------------

TEST_F(ChipEvalTest, CalcErgStempelGivesOneEntryPerControlAndFilesSuperfluousPunches) {
  auto chip = Record();
  chip->Sollposten = {31, 32, 33};
  // 32 was never punched and is filled in. 45 is stray and filed under position 1, the last
  // control reached before it. The second 31 repeats that control and is dropped, although 45 lies
  // between them.
  Punches(*chip, {{31, At(5)}, {45, At(7)}, {31, At(8)}, {33, At(20)}});
  EXPECT_FALSE(Evaluate(*chip));
  EXPECT_EQ(Items(*chip->Stempel), (std::vector<Punch>{{1, 31, 5 * Min}, {2, 32, Fehlt}, {3, 33, 20 * Min}}));
  EXPECT_EQ(Items(*chip->FehlendeStempel), (std::vector<Punch>{{1, 45, 7 * Min}}));
  EXPECT_EQ(chip->Ziel, 30 * Min);
  EXPECT_EQ(chip->STart, 0);
  // The missing 32 has no split, and the next is measured from the last control with a time: 33
  // gets 20 - 5 = 15 minutes. The closing entry with code 0 is the way to the finish, 30 - 20 =
  // 10.
  EXPECT_EQ(Items(*chip->TeilZeiten), (std::vector<Punch>{{0, 31, 5 * Min}, {0, 32, Ohne}, {0, 33, 15 * Min},
                                                          {0, 0, 10 * Min}}));
}

TEST_F(ChipEvalTest, SuperfluousPunchesKeepThePositionTheyFollow) {
  auto chip = Record();
  chip->Sollposten = {31, 32, 33};
  // 45 comes before a control has been reached and is filed under VorErstemPosten; 46 follows 33
  // and gets position 3.
  Punches(*chip, {{45, At(1)}, {31, At(2)}, {0, At(3)}, {31, At(4)}, {32, At(5)}, {33, At(6)}, {46, At(7)}});
  EXPECT_TRUE(Evaluate(*chip));
  // 0 is no code; the second 31 repeats the control just punched.
  EXPECT_EQ(Items(*chip->FehlendeStempel),
            (std::vector<Punch>{{VorErstemPosten, 45, 1 * Min}, {3, 46, 7 * Min}}));
}

TEST_F(ChipEvalTest, RepeatsAfterTheLastControlAreSuperfluous) {
  auto chip = Record();
  chip->Sollposten = {31, 32};
  // Once the last control has been reached, a repeat is no longer dropped: the second 32 is filed
  // under position 2.
  Punches(*chip, {{31, At(1)}, {32, At(2)}, {32, At(3)}});
  Evaluate(*chip);
  EXPECT_EQ(Items(*chip->FehlendeStempel), (std::vector<Punch>{{2, 32, 3 * Min}}));
}

TEST_F(ChipEvalTest, ReserveCodeOfTheControlJustPunchedIsARepeat) {
  auto chip = Record();
  chip->Sollposten = {31, 32};
  Reserve(*chip, {{31, 131}});
  // 131 replaces 31 and comes right after it, so it counts as the same control punched twice and
  // is not filed.
  Punches(*chip, {{31, At(1)}, {131, At(2)}, {32, At(3)}});
  EXPECT_TRUE(Evaluate(*chip));
  EXPECT_EQ(chip->FehlendeStempel->Count(), 0);
}

TEST_F(ChipEvalTest, HiddenCourseCodePunchedBeforeItsReserveIsNotSuperfluous) {
  auto chip = Record(true);
  chip->Sollposten = {31, 32};
  Reserve(*chip, {{32, 132}});
  // In a hidden course 32 itself does not cover the control; 132 does. 32 still belongs to the
  // course and is not filed, while 33 is foreign to it and goes under position 2.
  Punches(*chip, {{31, At(1)}, {32, At(2)}, {132, At(3)}, {33, At(4)}});
  EXPECT_TRUE(Evaluate(*chip));
  EXPECT_EQ(Items(*chip->FehlendeStempel), (std::vector<Punch>{{2, 33, 4 * Min}}));
}

TEST_F(ChipEvalTest, EmitReadingUnitAndFinishCodesAreNeverSuperfluous) {
  // Set before Record, which copies the options. 90 becomes a finish code through them; 248 and
  // 250 need no setting and are exempt because of ChipVersion 1.
  GlobalChipOptions.PunchZielzeit = true;
  GlobalChipOptions.EmitZielCodeNr = {90, 0, 0};
  auto chip = Record();
  chip->ChipVersion = 1;
  chip->Sollposten = {31};
  Punches(*chip, {{31, At(1)}, {90, At(2)}, {248, At(3)}, {250, At(4)}});
  Evaluate(*chip);
  EXPECT_EQ(chip->FehlendeStempel->Count(), 0);

  // On SportIdent these codes are ordinary stray punches.
  auto si = Record();
  si->Sollposten = {31};
  Punches(*si, {{31, At(1)}, {248, At(3)}, {250, At(4)}});
  Evaluate(*si);
  EXPECT_EQ(si->FehlendeStempel->Count(), 2);
}

TEST_F(ChipEvalTest, MixedCourseFillsGapsAndAppendsUnpunchedScoreControls) {
  auto chip = Record();
  chip->CCTyp = 1;
  chip->Sollposten = {31, 32, 33};
  chip->ScoreSollposten = {50, 51};
  // 33 comes first and holds position 3, so 31 and 32 are filled in before it as missing. 50 is
  // placed as 201, and the unpunched 51 is added at the end as 202. The strays 77 and 78 are filed
  // with position 0.
  Punches(*chip, {{33, At(3)}, {77, At(4)}, {50, At(5)}, {78, At(6)}});
  EXPECT_FALSE(Evaluate(*chip));
  EXPECT_EQ(Items(*chip->Stempel), (std::vector<Punch>{{1, 31, Fehlt}, {2, 32, Fehlt}, {3, 33, 3 * Min},
                                                       {201, 50, 5 * Min}, {202, 51, Fehlt}}));
  // Collected from the last punch back to the first.
  EXPECT_EQ(Items(*chip->FehlendeStempel), (std::vector<Punch>{{0, 78, 6 * Min}, {0, 77, 4 * Min}}));
}

TEST_F(ChipEvalTest, TeamCourseKeepsOnlyThePlacedPunches) {
  auto chip = Record();
  chip->CCTyp = 11;
  chip->Sollposten = {31, 32};
  chip->ScoreSollposten = {50, 51};
  // Here the gaps are not filled: neither 32 nor 50 appears in the result, and 77 is taken out
  // because it has no position.
  Punches(*chip, {{31, At(1)}, {51, At(2)}, {77, At(3)}});
  Evaluate(*chip);
  EXPECT_EQ(Items(*chip->Stempel), (std::vector<Punch>{{1, 31, 1 * Min}, {202, 51, 2 * Min}}));
}

TEST_F(ChipEvalTest, WithoutCourseThePunchesStayAndGetRunningTimes) {
  auto chip = Record();
  // The second punch has no time and ends up as Fehlt, not as a time measured from the start. With
  // no course no punch can be superfluous, so nothing is filed.
  Punches(*chip, {{31, At(1)}, {32, Ohne}});
  Evaluate(*chip);
  EXPECT_EQ(Items(*chip->Stempel), (std::vector<Punch>{{0, 31, 1 * Min}, {0, 32, Fehlt}}));
  EXPECT_EQ(chip->FehlendeStempel->Count(), 0);
}

TEST_F(ChipEvalTest, RunningTimesFallBackToTheStartAndFinishPunches) {
  auto chip = Record();
  chip->Sollposten = {31};
  chip->StartStempel.CodeZeit = At(0);
  chip->ZielStempel.CodeZeit = At(40);
  Punches(*chip, {{31, At(10)}});
  chip->CheckCode();
  chip->CalcErgStempel();  // STart and Ziel still have no time
  // The finish is measured from the start punch: minute 40 less minute 0.
  EXPECT_EQ(chip->Ziel, 40 * Min);
  EXPECT_EQ(Items(*chip->Stempel), (std::vector<Punch>{{1, 31, 10 * Min}}));

  auto ohne = Record();
  ohne->Sollposten = {31};
  Punches(*ohne, {{31, At(10)}});
  ohne->CheckCode();
  ohne->CalcErgStempel();  // no start at all: measured from the zero time
  EXPECT_EQ(ohne->Ziel, Ohne);
  // With no start to subtract, the clock time At(10) stays as the running time and is also the
  // first split. Without a finish the last split has no time.
  EXPECT_EQ(Items(*ohne->Stempel), (std::vector<Punch>{{1, 31, At(10)}}));
  EXPECT_EQ(Items(*ohne->TeilZeiten), (std::vector<Punch>{{0, 31, At(10)}, {0, 0, Ohne}}));
}

TEST_F(ChipEvalTest, SplitsOfPunchesBeforeTheStartHaveNoTime) {
  auto chip = Record();
  // The list already holds running times here, as rechneTeilzeiten expects; CheckCode and
  // CalcErgStempel are left out.
  chip->STart = 0;
  chip->Ziel = 10 * Min;
  chip->Stempel->Add(1, 31, WKZeitChipNull);
  chip->Stempel->Add(2, 32, 5 * Min);
  // 33 at minute 3 lies before 32 at minute 5, so the split would be negative and gets no time.
  // The next one is still measured from 33: 10 - 3 = 7 minutes.
  chip->Stempel->Add(3, 33, 3 * Min);
  chip->rechneTeilzeiten();
  EXPECT_EQ(Items(*chip->TeilZeiten),
            (std::vector<Punch>{{0, 31, Ohne}, {0, 32, 5 * Min}, {0, 33, Ohne}, {0, 0, 7 * Min}}));
}

// ---- voided legs ----------------------------------------------------------------

class VoidedTimeTest : public ChipEvalTest {
protected:
  void SetUp() override {
    // The base class has to reset the options first, because Record copies them.
    ChipEvalTest::SetUp();
    chip = Record();
    chip->Sollposten = {31, 32, 33};
    Punches(*chip, {{31, At(5)}, {32, At(12)}, {33, At(20)}});
    Evaluate(*chip);  // splits 5, 7, 8 and 10 minutes to the finish
  }
  // Adds a leg with the next running number. It is voided for each class if all is set, otherwise
  // for the classes in kats.
  static void Leg(TVoidedLegsList& legs, int32_t from, int32_t to, bool all, TVoidKats kats = {}) {
    legs.AddObject(legs.Count() + 1, from, to, all, kats);
  }
  std::unique_ptr<TChipSatz> chip;
};

TEST_F(VoidedTimeTest, SumsTheLegsVoidedForTheClass) {
  struct Case {
    const char* Name;
    int32_t From, To;
    bool All;
    TVoidKats Kats;
    int32_t Expected;
  };
  // The classes end at the first zero: {3, 7, 0, 0, 0} contains class 7, but in {3, 0, 7, 0, 0}
  // the 7 comes too late and is not seen. A leg must also match two neighbouring controls in
  // course order; the reverse direction voids nothing.
  const std::vector<Case> cases = {
      {"start leg", VoidLegStartCode, 31, true, {}, 5 * Min},
      {"inner leg", 31, 32, false, {3, 7, 0, 0, 0}, 7 * Min},
      {"finish leg", 33, VoidLegFinishCode, true, {}, 10 * Min},
      {"against the course order", 32, 31, true, {}, 0},
      {"another class", 31, 32, false, {3, 0, 7, 0, 0}, 0},
      {"start leg to another first control", VoidLegStartCode, 32, true, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TVoidedLegsList legs;
    Leg(legs, c.From, c.To, c.All, c.Kats);
    EXPECT_EQ(chip->GetVoidedTime(legs, 7), c.Expected);
  }
  TVoidedLegsList two;
  Leg(two, VoidLegStartCode, 31, true);
  Leg(two, 32, 33, true);
  // The legs add up: 5 minutes to the first control and 8 from 32 to 33 give 13. For class 0 the
  // result is 0 even though both legs apply to each class.
  EXPECT_EQ(chip->GetVoidedTime(two, 7), 13 * Min);
  EXPECT_EQ(chip->GetVoidedTime(two, 0), 0);
  EXPECT_EQ(chip->GetVoidedTime(TVoidedLegsList{}, 7), 0);
}

TEST_F(VoidedTimeTest, AVoidedLegWithoutTimeVoidsNothing) {
  (*chip->TeilZeiten)[1].CodeZeit = Ohne;
  TVoidedLegsList legs;
  Leg(legs, VoidLegStartCode, 31, true);
  Leg(legs, 31, 32, true);
  // The start leg alone would give 5 minutes, but one voided leg without a time makes the whole
  // sum 0.
  EXPECT_EQ(chip->GetVoidedTime(legs, 7), 0);
}

TEST_F(VoidedTimeTest, ASumBeyondTheLargestTimeVoidsNothing) {
  (*chip->TeilZeiten)[0].CodeZeit = 200000000;
  (*chip->TeilZeiten)[1].CodeZeit = 200000000;
  TVoidedLegsList legs;
  Leg(legs, VoidLegStartCode, 31, true);
  Leg(legs, 31, 32, true);
  // The two legs together come to 400000000, more than a time may be, so the result is 0 and not a
  // sum that is cut off or out of range.
  EXPECT_EQ(chip->GetVoidedTime(legs, 7), 0);
}

TEST_F(VoidedTimeTest, AnEarlierCallForAnotherClassDoesNotCount) {
  TVoidedLegsList legs;
  Leg(legs, 31, 32, false, {3, 0, 0, 0, 0});
  Leg(legs, 32, 33, false, {7, 0, 0, 0, 0});
  // Asking for class 3 first must leave no trace in the list: class 7 then still gets its own leg,
  // 8 minutes, and nothing of the 7 minutes of class 3.
  EXPECT_EQ(chip->GetVoidedTime(legs, 3), 7 * Min);
  EXPECT_EQ(chip->GetVoidedTime(legs, 7), 8 * Min);
}

// ---- best splits ----------------------------------------------------------------

TEST_F(ChipEvalTest, BestenlisteKeepsTheBestTimeOfEveryControl) {
  auto best = Record();
  best->InitBestenliste();
  // The list is laid out in advance with entries that have no time yet. There is one more split
  // than there are controls, for the way to the finish.
  ASSERT_EQ(best->Stempel->Count(), 192);
  ASSERT_EQ(best->TeilZeiten->Count(), 193);
  EXPECT_EQ((*best->Stempel)[5].CodeZeit, Ohne);
  best->Sollposten = {31, 32};
  Reserve(*best, {{32, 132}});

  // The readouts carry no course; the controls they are compared with are those of the best list.
  const auto readout = [](std::vector<std::pair<int32_t, int32_t>> punches) {
    auto r = Record();
    Punches(*r, punches);
    return r;
  };
  auto first = readout({{31, At(5)}, {32, At(12)}});
  best->UPdateBestenliste(*first, false, At(0), At(20));
  auto second = readout({{31, At(6)}, {132, At(10)}});  // the reserve station counts
  best->UPdateBestenliste(*second, false, At(0), At(15));
  // The best values come from different runs: 5 minutes at 31 from the first, 10 at the second
  // control from the other. The split there is 10 - 6 = 4 against 12 - 5 = 7, and the finish is 15
  // against 20.
  EXPECT_EQ(Items(*best->Stempel).at(0), (Punch{1, -1, 5 * Min}));
  EXPECT_EQ(Items(*best->Stempel).at(1), (Punch{2, -1, 10 * Min}));
  EXPECT_EQ((*best->TeilZeiten)[1].CodeZeit, 4 * Min);
  EXPECT_EQ(best->Ziel, 15 * Min);

  // Behind a missed control nothing is taken, nor the finish of such a run;
  // outside the competition nothing at all.
  auto missed = readout({{32, At(1)}});
  best->UPdateBestenliste(*missed, false, At(0), At(2));
  // 32 after one minute would beat the 10 minutes, but the run missed 31 before it.
  EXPECT_EQ((*best->Stempel)[1].CodeZeit, 10 * Min);
  EXPECT_EQ(best->Ziel, 15 * Min);
  auto fast = readout({{31, At(1)}, {32, At(2)}});
  best->UPdateBestenliste(*fast, true, At(0), At(3));
  EXPECT_EQ((*best->Stempel)[0].CodeZeit, 5 * Min);
  EXPECT_EQ(best->Ziel, 15 * Min);
}

// ---- reserve stations and the dummy course --------------------------------------

TEST_F(ChipEvalTest, ReserveQueriesWalkTheSortedPairs) {
  auto chip = Record();
  // Sorted, the pairs are 31/131, 31/132, 35/131 and 40/141. 131 stands for both 31 and 35, and
  // GetOriginalCode returns the first match, 31. A code that replaces nothing comes back
  // unchanged.
  Reserve(*chip, {{40, 141}, {31, 132}, {31, 131}, {35, 131}});
  EXPECT_TRUE(chip->IsReservePosten(31, 132));
  EXPECT_FALSE(chip->IsReservePosten(31, 141));
  EXPECT_TRUE(chip->HasReservePosten(40));
  EXPECT_FALSE(chip->HasReservePosten(32));
  EXPECT_EQ(chip->GetOriginalCode(141), 40);
  EXPECT_EQ(chip->GetOriginalCode(131), 31);
  EXPECT_EQ(chip->GetOriginalCode(77), 77);
  // The variable carries the search from call to call: -1 starts it, and each hit stores the index
  // of its pair. When no further pair is found the result is -1 and the index stays at the last
  // hit.
  int last = -1;
  EXPECT_EQ(chip->FindNextReserveCode(31, last), 131);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(chip->FindNextReserveCode(31, last), 132);
  EXPECT_EQ(last, 1);
  EXPECT_EQ(chip->FindNextReserveCode(31, last), -1);
  EXPECT_EQ(last, 1);
}

TEST_F(ChipEvalTest, DummyCourseIsThePunchesThemselves) {
  auto chip = Record();
  chip->CCTyp = 1;
  chip->ScoreSollposten = {50};
  Reserve(*chip, {{31, 131}});
  Punches(*chip, {{33, At(1)}, {31, At(2)}});
  // Takes the codes in the order punched as the course and drops the score part, the reserve pairs
  // and the course type. None of them can then affect the check, which this readout passes.
  chip->BerechneDummySollPosten();
  EXPECT_EQ(chip->Sollposten, (std::vector<int32_t>{33, 31}));
  EXPECT_TRUE(chip->ScoreSollposten.empty());
  EXPECT_EQ(chip->ReservePosten->Count(), 0);
  EXPECT_EQ(chip->CCTyp, 0);
  EXPECT_TRUE(chip->CheckCode());
}

}  // namespace

}  // namespace chip_eval_test
