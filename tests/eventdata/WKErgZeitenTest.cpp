// Result times and places from the participant table of a real
// competition: team leaders, single and team results, the team's start,
// the overall time over three stages, and the places of a class.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "WKTestSupport.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKErgZeiten.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "tests/platform/db/MemDataSet.h"
#include "tests/support/LogWatch.h"
#include "platform/rtl/Variant.h"
#include "tests/platform/db/MemDataSet.h"

namespace w_k_erg_zeiten_test {

namespace {

using TValues = TRowValues;

// A time of day counted from midnight in the same unit as Min, so differences are durations:
// Uhr(11, 20) - Uhr(10, 0) is Min(80).
constexpr std::int32_t Uhr(int AStunde, int AMinute) { return AStunde * WKZeitStunde + AMinute * WKZeitMinute; }
constexpr std::int32_t Min(int AMinute) { return AMinute * WKZeitMinute; }

// Gives the calculations a real competition of three stages. A test first adds its rows, then
// calls OpenAll, moves the tables to the wanted rows with GoTo and only then calculates, because
// the calculations work on the row a table stands on. Teiln and RefTeiln are two cursors on the
// same participant table: one stays on the participant asked about while the other is filtered to
// the team and walked through.
class WKErgZeitenTest : public TWKSettingsTest {
protected:
  void SetUp() override {
    TWKSettingsTest::SetUp();
    WK = Folder.Path() + "Data/Lauf1";
    CopyNewCompetition(WK, 3);
    Daten = TQVWKDaten::Create(WK);
  }
  void TearDown() override {
    // Tables are closed before the competition object goes, and the base class clears up last, the
    // reverse of the order in which they were set up. CloseAll passes over tables a test never
    // opened.
    CloseAll();
    Daten.reset();
    TWKSettingsTest::TearDown();
  }

  void AddRow(const std::string& ATable, const TValues& AValues) { AppendRow(WK, ATable, AValues); }
  // A class whose stages count unless listed in AOffStages.
  void AddKat(int AKatNr, const std::vector<int>& AOffStages = {}) {
    TValues values = {{"KatNr", AKatNr}, {"KatKurz", "K" + std::to_string(AKatNr)}};
    for (int s = 1; s <= 3; ++s) values.emplace_back("EtOK" + std::to_string(s), true);
    // A stage that is off gets a second entry for the same column: with {3}, EtOK3 is first true
    // and then false. This relies on AppendRow setting the values in order, so that the later one
    // stays.
    for (int s : AOffStages) values.emplace_back("EtOK" + std::to_string(s), false);
    AddRow("Kat", values);
  }
  // A participant's stage columns: start, finish, time and status.
  static void Stage(TValues& AValues, int AStage, std::int32_t AStart, std::int32_t AZiel, std::int32_t AZeit,
                    int ANCKen = 0) {
    // The number becomes the column suffix: stage 2 fills Start2, Ziel2, Zeit2 and NCKen2. The
    // time is given on its own and need not equal finish minus start, which the team cases use to
    // describe voided time.
    const std::string s = std::to_string(AStage);
    AValues.insert(AValues.end(), {{"Start" + s, AStart}, {"Ziel" + s, AZiel}, {"Zeit" + s, AZeit},
                                   {"NCKen" + s, ANCKen}});
  }
  // Without a team the column is not set at all and stays null, which the leader questions treat
  // differently from a team number that has no row.
  void AddTeiln(int AIdNr, int AKatNr, std::optional<int> ATeam, TValues AValues = {}) {
    AValues.emplace_back("IdNr", AIdNr);
    AValues.emplace_back("KatNr", AKatNr);
    if (ATeam) AValues.emplace_back("TeamIdNr", *ATeam);
    AddRow("Teiln", AValues);
  }

  void OpenAll() {
    Teiln = Table(WK, "Teiln");
    RefTeiln = Table(WK, "Teiln");
    Team = Table(WK, "Team");
    Kat = Table(WK, "Kat");
    for (TVersoTable* t : {Teiln.get(), RefTeiln.get(), Team.get(), Kat.get()}) t->Open();
    // The filter is switched on without a text, so it hides nothing until a calculation sets the
    // team.
    RefTeiln->SetFiltered(true);
  }
  void CloseAll() {
    for (auto* t : {&Teiln, &RefTeiln, &Team, &Kat})
      if (*t) (*t)->Close();
  }
  // ASSERT_TRUE needs a function that returns void. A missing row ends this helper and marks the
  // test as failed, but the test's own statements go on.
  void GoTo(TDataSet& ADB, const char* AKey, int AValue) { ASSERT_TRUE(ADB.Locate(AKey, Variant(AValue), 0)); }

  std::string WK;
  std::unique_ptr<TQVWKDaten> Daten;
  std::unique_ptr<TVersoTable> Teiln, RefTeiln, Team, Kat;
};

// A team table that cannot be asked is no answer: a quiet "not the
// leader" would leave the team out of the ranking and the export.
TEST_F(WKErgZeitenTest, ALeaderQuestionThatFailsReachesTheCaller) {
  AddRow("Team", {{"IdNr", 1}, {"LeaderIdNr", 2}});
  AddTeiln(2, 1, 1);
  OpenAll();
  GoTo(*Teiln, "IdNr", 2);
  // Closed only after the participant has been found, so the one thing that can fail is the
  // question to the team table.
  Team->Close();
  EXPECT_THROW(IsTeamLeader(*Teiln, *Team), EDatabaseError);
  EXPECT_THROW(IsLeaderOfHisTeam(*Teiln, *Team), EDatabaseError);
}

// A reference table whose team filter cannot be lifted.
class TStuckFilterDataSet : public TMemDataSet {
public:
  TStuckFilterDataSet() : TMemDataSet(nullptr, {{"TeamIdNr", ftInteger}}) {}
  // Setting a team filter works as usual; only the empty text that lifts it is refused.
  void SetFilterText(const std::string& AValue) override {
    if (AValue.empty()) throw EDatabaseError("Filter bleibt gesetzt");
    TMemDataSet::SetFilterText(AValue);
  }
};

// After a walk that went well, a table left restricted to one team would
// hide everybody else from what follows: the caller hears of it. After a
// walk that failed, the walk's own failure goes on and the log keeps the
// second one.
TEST(TeamMemberFilter, AFilterThatStaysIsNeverPassedOverQuietly) {
  TStuckFilterDataSet ref;
  ref.Open();
  // The scope ends normally here, so the failure to lift the filter leaves it as an exception. In
  // the second block EConvertError is already on its way, and a second exception escaping during
  // unwinding would end the program, so that one may only be logged.
  EXPECT_THROW({ const TTeamMemberFilter filter(ref, 7); }, EDatabaseError);
  // Announced before the block that causes the log entry.
  logwatch::ExpectError("Filter bleibt gesetzt");
  EXPECT_THROW(
      {
        const TTeamMemberFilter filter(ref, 7);
        throw EConvertError("Lauf abgebrochen");
      },
      EConvertError);
}

TEST_F(WKErgZeitenTest, ResultsCountEveryoneWithoutATeamExportsOnlyRealLeaders) {
  AddRow("Team", {{"IdNr", 1}, {"LeaderIdNr", 2}});
  AddTeiln(1, 1, std::nullopt);
  AddTeiln(2, 1, 1);
  AddTeiln(3, 1, 1);
  // Team 9 has no row in the team table, so this participant leads nothing in either sense.
  // Participant 1 has no team at all and counts for the results but not for the export.
  AddTeiln(4, 1, 9);
  OpenAll();
  struct TCase {
    int IdNr;
    bool Results, Exports;
  };
  for (const TCase c : {TCase{1, true, false}, TCase{2, true, true}, TCase{3, false, false}, TCase{4, false, false}}) {
    GoTo(*Teiln, "IdNr", c.IdNr);
    EXPECT_EQ(IsTeamLeader(*Teiln, *Team), c.Results) << c.IdNr;
    EXPECT_EQ(IsLeaderOfHisTeam(*Teiln, *Team), c.Exports) << c.IdNr;
  }
}

TEST_F(WKErgZeitenTest, ASingleResultIsTheParticipantsStageColumns) {
  TValues values;
  Stage(values, 2, Uhr(10, 0), Uhr(10, 41), Min(40), 3);
  values.insert(values.end(), {{"AKKen2", true}, {"GutZeit2", Min(2)}, {"StrafZeit2", Min(1)},
                               {"NCKommentar2", "Posten 33"}});
  AddTeiln(1, 1, std::nullopt, values);
  OpenAll();
  GoTo(*Teiln, "IdNr", 1);
  const TErgZeiten e = TQVWKDaten::CalcErgZeiten(true, Teiln.get(), *RefTeiln, *Team, "2");
  // The stored time is taken as it is: 40 minutes, not the 41 between start and finish, and the
  // credit and penalty are reported beside it without changing it.
  EXPECT_EQ(e.ErgZeit.Wert, Min(40));
  EXPECT_EQ(e.ErgZeit.ncKen, 3);
  EXPECT_TRUE(e.AKKen);
  EXPECT_EQ(e.Start, Uhr(10, 0));
  EXPECT_EQ(e.Ziel, Uhr(10, 41));
  EXPECT_EQ(e.Gutzeit, Min(2));
  EXPECT_EQ(e.Strafzeit, Min(1));
  EXPECT_EQ(e.ncKommentar, "Posten 33");
  // The last argument picks the columns by suffix. Stage 1 was never filled, so nothing of stage 2
  // may appear here.
  const TErgZeiten other = TQVWKDaten::CalcErgZeiten(true, Teiln.get(), *RefTeiln, *Team, "1");
  EXPECT_EQ(other.ErgZeit.Wert, WKZeitNull);
  EXPECT_EQ(other.Start, WKZeitNull);
}

TEST_F(WKErgZeitenTest, WithoutAParticipantTheResultIsEmpty) {
  OpenAll();
  const TErgZeiten e = TQVWKDaten::CalcErgZeiten(true, nullptr, *RefTeiln, *Team, "1");
  EXPECT_EQ(e.ErgZeit.Wert, WKZeitNull);
  EXPECT_EQ(e.ErgZeit.ncKen, 0);
  EXPECT_EQ(e.Start, WKZeitNull);
  EXPECT_EQ(e.Gutzeit, WKZeitNull);
  // True is the value of an empty result, unlike a team without voided time, for which it is
  // false.
  EXPECT_TRUE(e.TeamVoidOK);
}

struct TTeamCase {
  const char* Name;
  std::int32_t ZeitLeader, ZeitMember, GutzeitLeader;
  std::int32_t Wert;
  bool VoidOK;
  std::int32_t Voidzeit;
};

// Leader 10:00-11:00, member 10:05-11:20: the team ran 80 minutes.
TEST_F(WKErgZeitenTest, ATeamRunsFromItsFirstStartToItsLastFinishLessOneMembersVoidedTime) {
  // The leader's span is 60 minutes and the member's 75; a shorter stored time means voided time.
  // With 58 stored the leader has 2 voided minutes, so 80 - 2 = 78. With a credit of 1, only 1 of
  // those 2 minutes is voided time and the credit brings the other: 80 - 1 - 1 = 78. When both
  // members have voided time, 2 and 1 minutes, nothing is taken off and the team keeps 80.
  const std::vector<TTeamCase> cases = {
      {"no voided time", Min(60), Min(75), WKZeitNull, Min(80), false, WKZeitNull},
      {"the leader's two minutes", Min(58), Min(75), WKZeitNull, Min(78), true, Min(2)},
      {"the leader's credit counts once", Min(58), Min(75), Min(1), Min(78), true, Min(1)},
      {"two members with voided time", Min(58), Min(74), WKZeitNull, Min(80), false, WKZeitNull},
  };
  int team = 0;
  for (const TTeamCase& c : cases) {
    ++team;
    AddRow("Team", {{"IdNr", team}, {"LeaderIdNr", team * 10}});
    TValues leader, member;
    Stage(leader, 1, Uhr(10, 0), Uhr(11, 0), c.ZeitLeader, 4);
    leader.emplace_back("NCKommentar1", "Leiter");
    if (c.GutzeitLeader != WKZeitNull) leader.emplace_back("GutZeit1", c.GutzeitLeader);
    Stage(member, 1, Uhr(10, 5), Uhr(11, 20), c.ZeitMember);
    // Only the member carries this mark, yet the team result has to show it, so one marked member
    // is enough.
    member.emplace_back("AKKen1", true);
    AddTeiln(team * 10, 1, team, leader);
    AddTeiln(team * 10 + 1, 1, team, member);
  }
  OpenAll();
  team = 0;
  for (const TTeamCase& c : cases) {
    ++team;
    // The question is asked from the member's row. Status 4 and the comment "Leiter" still have to
    // come from the leader.
    GoTo(*Teiln, "IdNr", team * 10 + 1);
    const TErgZeiten e = TQVWKDaten::CalcErgZeiten(true, Teiln.get(), *RefTeiln, *Team, "1");
    EXPECT_EQ(e.Start, Uhr(10, 0)) << c.Name;
    EXPECT_EQ(e.Ziel, Uhr(11, 20)) << c.Name;
    EXPECT_EQ(e.ErgZeit.Wert, c.Wert) << c.Name;
    EXPECT_EQ(e.TeamVoidOK, c.VoidOK) << c.Name;
    EXPECT_EQ(e.TeamVoidzeit, c.Voidzeit) << c.Name;
    EXPECT_EQ(e.ErgZeit.ncKen, 4) << c.Name;
    EXPECT_EQ(e.ncKommentar, "Leiter") << c.Name;
    EXPECT_TRUE(e.AKKen) << c.Name;
    EXPECT_EQ(RefTeiln->Filter(), "") << c.Name;
  }
  GoTo(*Teiln, "IdNr", 11);
  // With false as first argument the team is ignored: participant 11 gets his own 75 minutes, not
  // the 80 of team 1.
  EXPECT_EQ(TQVWKDaten::CalcErgZeiten(false, Teiln.get(), *RefTeiln, *Team, "1").ErgZeit.Wert, Min(75));
}

TEST_F(WKErgZeitenTest, TheTeamStartsWithItsEarliestMember) {
  AddRow("Team", {{"IdNr", 1}, {"LeaderIdNr", 1}});
  AddRow("Team", {{"IdNr", 2}, {"LeaderIdNr", 4}});
  AddTeiln(1, 1, 1, {{"Start1", Uhr(10, 5)}});
  AddTeiln(2, 1, 1, {{"Start1", Uhr(10, 0)}});
  AddTeiln(3, 1, std::nullopt, {{"Start1", Uhr(9, 30)}});
  AddTeiln(4, 1, 2);
  OpenAll();
  // Participant 3 starts before everybody else but has no team, so his 9:30 must not reach team 1,
  // whose start is the earlier of 10:05 and 10:00. Team 2 has no start time, and its result is
  // null.
  const std::vector<std::pair<int, std::int32_t>> cases = {{1, Uhr(10, 0)}, {3, Uhr(9, 30)}, {4, WKZeitNull}};
  // A reference table handed over without its filter switched on still
  // shows the team only, and is given back as it came.
  for (const bool filtered : {true, false}) {
    RefTeiln->SetFiltered(filtered);
    for (const auto& [id, start] : cases) {
      GoTo(*Teiln, "IdNr", id);
      EXPECT_EQ(TQVWKDaten::CalcTeamStartzeit(*Teiln, *RefTeiln, "1"), start) << id << " filtered " << filtered;
      EXPECT_EQ(RefTeiln->Filter(), "") << id;
      EXPECT_EQ(RefTeiln->Filtered(), filtered) << id;
    }
  }
}

struct TGesamtCase {
  const char* Name;
  // The time may be WKZeitNull for a stage without one; index 0 is stage 1.
  std::vector<std::pair<std::int32_t, int>> Stages;  // (time, status) for stages 1..3
  std::vector<int> OffStages;
  std::int32_t Wert;
  int ncKen;
};

TEST_F(WKErgZeitenTest, TheOverallTimeOfThreeStages) {
  const std::int32_t none = WKZeitNull;
  // Times are added only when each counting stage has a time above zero and no status, as in 40 +
  // 30 + 50 = 120. A stage left empty among results gives 21, a status 3 or a time of zero gives
  // 20. Status 1 with no times stays 1, and with nothing entered the status is 0. A stage switched
  // off for the class drops out with its status: 40 + 30 = 70.
  const std::vector<TGesamtCase> cases = {
      {"three times", {{Min(40), 0}, {Min(30), 0}, {Min(50), 0}}, {}, Min(120), 0},
      {"two stages with a result", {{Min(40), 0}, {none, 0}, {Min(50), 0}}, {}, none, 21},
      {"did not start three times", {{none, 1}, {none, 1}, {none, 1}}, {}, none, 1},
      {"started nowhere else", {{none, 1}, {none, 0}, {none, 0}}, {}, none, 1},
      {"a missing punch", {{Min(40), 0}, {Min(30), 3}, {Min(50), 0}}, {}, none, 20},
      {"a time of zero", {{Min(40), 0}, {0, 0}, {Min(50), 0}}, {}, none, 20},
      {"no result at all", {{none, 0}, {none, 0}, {none, 0}}, {}, none, 0},
      {"a stage that does not count", {{Min(40), 0}, {Min(30), 0}, {Min(50), 3}}, {3}, Min(70), 0},
  };
  int kat = 0;
  for (const TGesamtCase& c : cases) {
    ++kat;
    // Each case has a class of its own because the switch for a counting stage belongs to the
    // class. The case number serves as class and participant number alike.
    AddKat(kat, c.OffStages);
    TValues values;
    for (int s = 1; s <= 3; ++s) {
      const auto [zeit, status] = c.Stages[static_cast<std::size_t>(s - 1)];
      Stage(values, s, Uhr(10, 0), WKZeitNull, zeit, status);
    }
    AddTeiln(kat, kat, std::nullopt, values);
  }
  OpenAll();
  kat = 0;
  for (const TGesamtCase& c : cases) {
    ++kat;
    GoTo(*Teiln, "IdNr", kat);
    // Both tables have to stand on matching rows, since CalcGesamtZeit is given no numbers to look
    // them up.
    GoTo(*Kat, "KatNr", kat);
    TWKZeit z;
    TQVWKDaten::CalcGesamtZeit(3, *Kat, *Teiln, z, TWKZeitFormat::MMMSS, *Team, *RefTeiln);
    EXPECT_EQ(z.Wert, c.Wert) << c.Name;
    EXPECT_EQ(z.ncKen, c.ncKen) << c.Name;
    EXPECT_EQ(z.WKZeitFormat, TWKZeitFormat::MMMSS) << c.Name;
  }
}

// Adds an empty table in memory that the ranking methods fill with a row per ranked entry, holding
// place and time difference for each stage and the overall place. Tests look rows up by
// participant number, so the order in which they are written does not matter.
class WKPlacesTest : public WKErgZeitenTest {
protected:
  void SetUp() override {
    WKErgZeitenTest::SetUp();
    Places = std::make_unique<TMemDataSet>(
        nullptr, std::vector<TMemColumn>{{"IdNr", ftInteger}, {"Pl1", ftInteger}, {"Diff1", ftInteger},
                                         {"Pl2", ftInteger}, {"Diff2", ftInteger}, {"Pl3", ftInteger},
                                         {"Diff3", ftInteger}, {"GesPl", ftInteger}});
    Places->Open();
  }
  void TearDown() override {
    Places->Close();
    WKPlacesTest::WKErgZeitenTest::TearDown();
  }
  // No finish is stored, so a runner without a team is ranked by the stored time alone. The second
  // stage defaults to the same 30 minutes for everybody and matters only to tests that set it.
  void AddRunner(int AIdNr, int AKatNr, std::int32_t AZeit1, int ANCKen1, std::int32_t AZeit2 = Min(30)) {
    TValues values;
    Stage(values, 1, Uhr(10, 0), WKZeitNull, AZeit1, ANCKen1);
    Stage(values, 2, Uhr(10, 0), WKZeitNull, AZeit2, 0);
    AddTeiln(AIdNr, AKatNr, std::nullopt, values);
  }
  // "-" for a participant without a place, and "none" for one without a row.
  std::string Place(int AIdNr, const std::string& AField) {
    if (!Places->Locate("IdNr", Variant(AIdNr), 0)) return "none";
    const TField* field = Places->FieldByName(AField);
    return field->IsNull() ? "-" : std::to_string(field->AsInteger());
  }
  std::int32_t Diff(int AIdNr) {
    EXPECT_TRUE(Places->Locate("IdNr", Variant(AIdNr), 0));
    return Places->FieldByName("Diff1")->AsInteger();
  }

  std::unique_ptr<TMemDataSet> Places;
};

TEST_F(WKPlacesTest, EqualTimesShareAPlaceAndNobodyAfterAStatusIsPlaced) {
  AddKat(1);
  // Stage 1 does not count for class 2, so runner 6 gets a row but no place, although he has a
  // time and no status.
  AddKat(2, {1});
  AddRunner(1, 1, Min(41), 0);
  AddRunner(2, 1, Min(40), 0);
  AddRunner(3, 1, Min(40), 0);
  AddRunner(4, 1, Min(39), 3);
  AddRunner(5, 1, Min(45), 2);
  AddRunner(6, 2, Min(30), 0);
  AddRow("Team", {{"IdNr", 1}, {"LeaderIdNr", 7}});
  AddRunner(7, 1, Min(50), 0);
  AddRunner(8, 1, Min(20), 0);
  OpenAll();
  // AddRunner makes participants without a team, so both get their team number afterwards through
  // the open table.
  GoTo(*Teiln, "IdNr", 8);
  Teiln->Edit();
  Teiln->FieldByName("TeamIdNr")->SetAsInteger(1);
  Teiln->Post();
  GoTo(*Teiln, "IdNr", 7);
  Teiln->Edit();
  Teiln->FieldByName("TeamIdNr")->SetAsInteger(1);
  Teiln->Post();
  Daten->RechneTagesErgebnisse(*Kat, *Teiln, *RefTeiln, *Team, *Places, 1);
  EXPECT_EQ(Place(2, "Pl1"), "1");
  EXPECT_EQ(Place(3, "Pl1"), "1");
  // Two runners with 40 minutes share place 1, so 41 minutes is place 3 and place 2 is not given.
  // The difference is measured from the best placed time: 41 - 40 = 1 minute. Runner 4 was faster
  // with 39, but his status keeps him from being placed and from setting that best time.
  EXPECT_EQ(Place(1, "Pl1"), "3");
  EXPECT_EQ(Diff(2), 0);
  EXPECT_EQ(Diff(3), 0);
  EXPECT_EQ(Diff(1), Min(1));
  // The team (leader 7, member 8) ran from 10:00 to no finish: no time, last.
  EXPECT_EQ(Place(7, "Pl1"), "-");
  // The leader stands for the team, so member 8 has no row at all, in spite of having the shortest
  // time of his own.
  EXPECT_EQ(Place(8, "Pl1"), "none");
  for (int id : {4, 5, 6}) {
    EXPECT_EQ(Place(id, "Pl1"), "-") << id;
    EXPECT_EQ(Diff(id), WKZeitNull) << id;
  }
  // Only stage 1 was asked for.
  EXPECT_EQ(Place(1, "Pl2"), "-");
  // The ranking filters and sorts the participant table while it works and has to hand it back
  // without filter or index.
  EXPECT_EQ(Teiln->Filter(), "");
  EXPECT_FALSE(Teiln->Filtered());
  EXPECT_EQ(Teiln->IndexName(), "");
}

TEST_F(WKPlacesTest, OverallPlacesFollowTheSumOfTheStages) {
  AddKat(1);
  AddRunner(1, 1, Min(40), 0, Min(31));
  AddRunner(2, 1, Min(41), 0, Min(30));
  AddRunner(3, 1, Min(42), 0, Min(30));
  // The second stage has no time, so this runner gets no overall place. Runners 1 and 2 tie at 40
  // + 31 = 41 + 30 = 71 minutes, and 72 follows as place 3.
  AddRunner(4, 1, Min(30), 0, WKZeitNull);
  OpenAll();
  Daten->RechneGesamtErgebnis(*Kat, *Teiln, *RefTeiln, *Team, *Places, 2);
  EXPECT_EQ(Place(1, "GesPl"), "1");
  EXPECT_EQ(Place(2, "GesPl"), "1");
  EXPECT_EQ(Place(3, "GesPl"), "3");
  EXPECT_EQ(Place(4, "GesPl"), "-");
  EXPECT_EQ(Place(1, "Pl1"), "-");
  // The number is the last stage to rank: 2 fills the places of both stage 1 and stage 2, while
  // the overall place stays as it was. On stage 2, runner 1 with 31 minutes comes behind two with
  // 30.
  Daten->RechneTagesErgebnisse(*Kat, *Teiln, *RefTeiln, *Team, *Places, 2);
  EXPECT_EQ(Place(4, "Pl1"), "1");
  EXPECT_EQ(Place(1, "Pl2"), "3");
  EXPECT_EQ(Place(4, "GesPl"), "-");
}

TEST_F(WKPlacesTest, ClassesOfOneCourseAreRankedTogether) {
  AddRow("Bahnen1", {{"BahnNr", 1}, {"TbNr", 1}, {"Bez", "A"}});
  // Course 1 has a second row with another part number but has to be ranked only once; the count
  // of 4 rows below would show duplicates. Course 3 has no class and adds nothing.
  AddRow("Bahnen1", {{"BahnNr", 1}, {"TbNr", 2}, {"Bez", "A2"}});
  AddRow("Bahnen1", {{"BahnNr", 2}, {"TbNr", 1}, {"Bez", "B"}});
  AddRow("Bahnen1", {{"BahnNr", 3}, {"TbNr", 1}, {"Bez", "C"}});
  AddRow("Kat", {{"KatNr", 1}, {"KatKurz", "D21"}, {"BahnNr1", 1}, {"EtOK1", true}});
  AddRow("Kat", {{"KatNr", 2}, {"KatKurz", "H21"}, {"BahnNr1", 1}, {"EtOK1", true}});
  AddRow("Kat", {{"KatNr", 3}, {"KatKurz", "H35"}, {"BahnNr1", 2}, {"EtOK1", false}});
  AddRunner(1, 1, Min(40), 0);
  AddRunner(2, 2, Min(41), 0);
  AddRunner(3, 2, Min(39), 0);
  AddRunner(4, 3, Min(30), 0);
  OpenAll();
  auto bahnen = Table(WK, "Bahnen1");
  bahnen->Open();
  Daten->RechneTagesErgebnisseBahnen(*bahnen, *Kat, *Teiln, *RefTeiln, *Team, *Places, 1);
  // Classes 1 and 2 share course 1, so their runners form one ranking: 39, 40 and 41 minutes give
  // places 1, 2 and 3 across the classes.
  EXPECT_EQ(Place(3, "Pl1"), "1");
  EXPECT_EQ(Place(1, "Pl1"), "2");
  EXPECT_EQ(Place(2, "Pl1"), "3");
  EXPECT_EQ(Place(4, "Pl1"), "-");
  // A ranking by course fills the places but leaves the time difference null.
  EXPECT_EQ(Place(1, "Diff1"), "-");
  EXPECT_EQ(Places->RecordCount(), 4);
  EXPECT_FALSE(bahnen->Filtered());
  EXPECT_EQ(bahnen->Filter(), "");
  EXPECT_FALSE(Teiln->Filtered());
  bahnen->Close();
}

}  // namespace

}  // namespace w_k_erg_zeiten_test
