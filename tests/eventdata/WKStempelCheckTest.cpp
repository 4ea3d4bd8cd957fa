// The re-check of stored start, finish and running times after a change of
// a stage's timing settings, on the tables of a real two-stage competition,
// with a recording wait box that shows which passes ran.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WKTestSupport.h"
#include "eventdata/QVWKDaten.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "punch/ChipDaten.h"
#include "tests/support/RecordingWaitBox.h"

namespace w_k_stempel_check_test {

namespace {

// The last part is added unscaled, so one unit of competition time is a hundredth of a second:
// Uhr(10, 15, 30, 45) lies 45 units beyond 10:15:30.
constexpr std::int32_t Uhr(int AStunde, int AMinute, int ASekunde = 0, int AHundertstel = 0) {
  return AStunde * WKZeitStunde + AMinute * WKZeitMinute + ASekunde * WKZeitSekunde + AHundertstel;
}

// What the re-check left in a participant's stage columns; Start and Ziel
// are empty when the column is Null.
struct TStored {
  // An empty optional and a value of WKZeitNull are different results: the first is a Null column,
  // the second a column that stores the mark for no time.
  std::optional<std::int32_t> Start, Ziel;
  std::int32_t Zeit = WKZeitNull;
};

class WKStempelCheckTest : public TWKCompetitionTest {
protected:
  void SetUp() override {
    TWKCompetitionTest::SetUp();
    MakeCompetition(2);
    // The data object is made known globally for the test and withdrawn in TearDown before the
    // base class cleans up, so that nothing reaches it through the global afterwards.
    SetWKDaten(Daten.get());
    Daten->EtappeName[1] = "Tag 1";
    Daten->EtappeName[2] = "Tag 2";
    // Start and finish from the finish log unless a test says otherwise.
    Options().PunchStartzeit = false;
    Options().PunchZielzeit = false;
    Options().WKCalcZeitFormat = TWKZeitFormat::SSMMSS;
  }
  void TearDown() override {
    SetWKDaten(nullptr);
    TWKCompetitionTest::TearDown();
  }

  // Returns a reference into Daten, so a test changes the settings in place before it runs the
  // check.
  TChipOptions& Options(int AStage = 1) { return Daten->EtappeChipOptions.at(AStage); }
  // A participant of stage 1; a start or finish of -1 leaves the column Null.
  void AddTeiln(int AIdNr, std::int32_t AStart, std::int32_t AZiel, std::int32_t AZeit, int AChipNr = 0) {
    TRowValues values = {{"IdNr", AIdNr}, {"KatNr", 1}, {"Zeit1", AZeit}};
    // A negative argument means Null. WKZeitNull goes in as an ordinary value, which works because
    // it is not negative.
    values.emplace_back("Start1", AStart < 0 ? Null() : Variant(AStart));
    values.emplace_back("Ziel1", AZiel < 0 ? Null() : Variant(AZiel));
    if (AChipNr > 0) values.emplace_back("ChipNr1", AChipNr);
    AddRow("Teiln", values);
  }
  // Type 1 is a start and type 9 a finish, as in the finish log. The punch is tied to the
  // participant's IdNr.
  void AddOnlinePunch(int ATeilnIdNr, int AopTyp, std::int32_t AWKZeit) {
    AddRow("SpPunch1", {{"TeilnIdNr", ATeilnIdNr}, {"opTyp", AopTyp}, {"CodeNr", 0}, {"PNr", 0}, {"WKZeit", AWKZeit}});
  }
  // Entries are tied to the chip number, not to the IdNr, so AddTeiln must have been given the
  // same number.
  void AddFinishLog(int AChipNr, int AZTyp, std::int32_t AZeit) {
    AddRow("FinishLog1", {{"ChipNr", AChipNr}, {"ZTyp", AZTyp}, {"Zeit", AZeit}});
  }
  TStored Stored(int AIdNr, int AStage = 1) const {
    auto teiln = Table(WK, "Teiln");
    teiln->Open();
    // ASSERT macros need a void function, so a missing row is reported here without leaving; the
    // values read after that mean nothing.
    EXPECT_TRUE(teiln->Locate("IdNr", Variant(AIdNr), 0)) << AIdNr;
    TStored s;
    const std::string n = std::to_string(AStage);
    const TField* start = teiln->FieldByName("Start" + n);
    const TField* ziel = teiln->FieldByName("Ziel" + n);
    if (!start->IsNull()) s.Start = start->AsInteger();
    if (!ziel->IsNull()) s.Ziel = ziel->AsInteger();
    s.Zeit = teiln->FieldByName("Zeit" + n)->AsInteger();
    teiln->Close();
    return s;
  }
  // The events of a reading pass over ARunners participants that read ASteps of them.
  static std::vector<std::string> OnePassEvents(int ARunners, int ASteps,
                                                const std::string& ATitle = "Chip-Pruefung Tag 1") {
    // The bar runs to one more than the number of participants. The closing free event is left to
    // the callers, because a correcting pass may come between it and the hide.
    std::vector<std::string> events = {"create " + ATitle + "|Ueberpruefe Stempelzeiten ...",
                                       "bar 1 " + std::to_string(ARunners + 1), "show"};
    events.insert(events.end(), static_cast<std::size_t>(ASteps), "step");
    events.push_back("hide");
    return events;
  }

  std::unique_ptr<TChipSatz> NewChip(int AIdNr) {
    // Writing and reading both go through this constructor with the zero time of stage 1, so
    // stored and read-back times refer to the same origin.
    return std::make_unique<TChipSatz>(AIdNr, TWKZeitFormat::SSMMSS, TWKZeitFormat::SSMMSS, Daten->EtappeNzDatum[1],
                                       Daten->EtappeNullZeit[1], true, Options(), false, 0);
  }
  void StoreReadout(TChipSatz& AChip) {
    auto chipDB = Table(WK, "Chip1");
    chipDB->Open();
    AChip.WriteToDB(*chipDB, false);
    chipDB->Close();
  }
  // A SportIdent readout of participant AIdNr with the punches 31, 32 and 33
  // at 5, 15 and 30 minutes and the given finish punch.
  void StoreSIReadout(int AIdNr, std::int32_t AZielPunch = WKZeitNull) {
    const auto chip = NewChip(AIdNr);
    chip->ChipVersion = 8;
    // The card number differs from the ChipNr1 of the participants in the tests; the readout
    // belongs to its runner through AIdNr.
    chip->ChipNr = 8000000 + AIdNr;
    chip->ZielStempel = {0, -1, AZielPunch};
    for (const auto& [code, zeit] : {std::pair{31, Uhr(0, 5)}, {32, Uhr(0, 15)}, {33, Uhr(0, 30)}})
      chip->Stempel->Add(0, code, zeit);
    StoreReadout(*chip);
  }
  std::unique_ptr<TChipSatz> ReadBack(int AIdNr) {
    auto chipDB = Table(WK, "Chip1");
    chipDB->Open();
    auto chip = NewChip(AIdNr);
    EXPECT_TRUE(chip->ReadFromDB(*chipDB)) << AIdNr;
    chipDB->Close();
    return chip;
  }

  TRecordingWaitBoxService Boxes;
};

// Together with TimesOf this splits the punches into two lists in card order, so the same index
// means the same punch in both.
std::vector<std::int32_t> CodesOf(const TChipSatz& AChip) {
  std::vector<std::int32_t> codes;
  for (int i = 0; i < AChip.Stempel->Count(); ++i) codes.push_back((*AChip.Stempel)[i].CodeNr);
  return codes;
}

std::vector<std::int32_t> TimesOf(const TChipSatz& AChip) {
  std::vector<std::int32_t> times;
  for (int i = 0; i < AChip.Stempel->Count(); ++i) times.push_back((*AChip.Stempel)[i].CodeZeit);
  return times;
}

// The finish log repeats what is stored, finish 10:40 for chip 100 and start 10:02 for chip 200,
// so the three participants are read and no correcting pass follows.
TEST_F(WKStempelCheckTest, AStageWhoseTimesAllMatchTakesOnePassAndChangesNothing) {
  AddTeiln(1, Uhr(10, 0), Uhr(10, 40), Uhr(0, 40), 100);
  AddTeiln(2, Uhr(10, 2), WKZeitNull, WKZeitNull, 200);
  AddTeiln(3, WKZeitNull, WKZeitNull, WKZeitNull);
  AddFinishLog(100, 9, Uhr(10, 40));
  AddFinishLog(200, 1, Uhr(10, 2));
  Daten->CheckEtappeStempelZeiten(1);
  std::vector<std::string> expected = OnePassEvents(3, 3);
  expected.push_back("free");
  EXPECT_EQ(Boxes.Events, expected);
  EXPECT_EQ(Stored(1).Start, Uhr(10, 0));
  EXPECT_EQ(Stored(1).Zeit, Uhr(0, 40));
  EXPECT_EQ(Stored(2).Ziel, WKZeitNull);
  EXPECT_EQ(Stored(3).Zeit, WKZeitNull);
}

struct TPrecisionCase {
  TWKZeitFormat Precision;
  std::int32_t Ziel;
};

TEST_F(WKStempelCheckTest, AnOnlineFinishIsCutToThePrecisionAndGivesTheRunningTime) {
  // The punch at 10:15:30.45 is cut, not rounded: to 10:15:30, to tenths as .40, to hundredths as
  // .45 and to 10:15 for SSMM. The running time follows from the cut finish, for example 15:30.40
  // for a start at 10:00.
  const std::vector<TPrecisionCase> cases = {
      {TWKZeitFormat::SSMMSS, Uhr(10, 15, 30)},
      {TWKZeitFormat::MMMSSZ, Uhr(10, 15, 30, 40)},
      {TWKZeitFormat::SSMMSSHH, Uhr(10, 15, 30, 45)},
      {TWKZeitFormat::SSMM, Uhr(10, 15)},
  };
  AddTeiln(1, Uhr(10, 0), WKZeitNull, WKZeitNull);
  AddOnlinePunch(1, 9, Uhr(10, 15, 30, 45));
  // A start punch online is not used while the start punch is off.
  AddOnlinePunch(1, 1, Uhr(9, 59));
  // These two settings together take the finish from the online punches; type 0 takes it from the
  // chip readout instead.
  Options().PunchZielzeit = true;
  Options().ZielpostenTyp = 1;
  // The cases build on each other: the finish stored by one round is what the next one compares
  // with. The hundredths can come back after a coarser round because the punch in SpPunch1 is cut
  // anew.
  for (const TPrecisionCase& c : cases) {
    Options().WKCalcZeitFormat = c.Precision;
    Daten->CheckEtappeStempelZeiten(1);
    const TStored s = Stored(1);
    EXPECT_EQ(s.Start, Uhr(10, 0)) << int(c.Precision);
    EXPECT_EQ(s.Ziel, c.Ziel) << int(c.Precision);
    EXPECT_EQ(s.Zeit, c.Ziel - Uhr(10, 0)) << int(c.Precision);
  }
  // Neighbouring cases expect different finishes, and the first starts from no finish, so the
  // correcting pass runs once in each of the four rounds.
  EXPECT_EQ(Boxes.Count("label Korrigiere Start-/Zielzeiten ..."), static_cast<int>(cases.size()));
}

TEST_F(WKStempelCheckTest, TheFinishLogGivesTheStartWhileTheStartPunchIsOff) {
  AddTeiln(1, Uhr(10, 0), Uhr(10, 40), Uhr(0, 40), 100);
  AddTeiln(2, Uhr(10, 10), Uhr(10, 50), Uhr(0, 40), 200);
  AddTeiln(3, Uhr(10, 20), WKZeitNull, WKZeitNull, 300);
  AddFinishLog(100, 1, Uhr(10, 2));
  // An entry without a time is no start.
  AddFinishLog(200, 1, WKZeitNull);
  AddFinishLog(300, 9, Uhr(11, 0, 12));
  // Chip 100 moves the start to 10:02 and the time to 38 minutes. Participant 2 keeps start and
  // time. Chip 300 has a finish entry alone, so 11:00:12 less the stored start 10:20 gives 40:12.
  Daten->CheckEtappeStempelZeiten(1);
  const TStored first = Stored(1), second = Stored(2), third = Stored(3);
  EXPECT_EQ(first.Start, Uhr(10, 2));
  EXPECT_EQ(first.Zeit, Uhr(0, 38));
  EXPECT_EQ(second.Start, Uhr(10, 10));
  EXPECT_EQ(second.Zeit, Uhr(0, 40));
  EXPECT_EQ(third.Ziel, Uhr(11, 0, 12));
  EXPECT_EQ(third.Zeit, Uhr(0, 40, 12));
}

TEST_F(WKStempelCheckTest, TheReadingPassStopsAtTheFirstDifference) {
  AddTeiln(1, Uhr(10, 0), WKZeitNull, WKZeitNull);
  AddTeiln(2, Uhr(10, 2), WKZeitNull, WKZeitNull);
  AddTeiln(3, Uhr(10, 4), WKZeitNull, WKZeitNull);
  AddOnlinePunch(1, 9, Uhr(10, 30));
  Options().PunchZielzeit = true;
  Options().ZielpostenTyp = 1;
  Daten->CheckEtappeStempelZeiten(1);
  // The first participant already differs, so one of three is read. The correcting pass then
  // starts from the beginning with a reset bar and goes through the three of them.
  std::vector<std::string> expected = OnePassEvents(3, 1);
  expected.insert(expected.end(),
                  {"label Korrigiere Start-/Zielzeiten ...", "reset", "show", "step", "step", "step", "free"});
  EXPECT_EQ(Boxes.Events, expected);
  EXPECT_EQ(Stored(1).Zeit, Uhr(0, 30));
  EXPECT_EQ(Stored(2).Zeit, WKZeitNull);
}

TEST_F(WKStempelCheckTest, AnEmptyStartColumnIsNotTakenForTheZeroTime) {
  AddTeiln(1, -1, WKZeitNull, WKZeitNull);
  AddOnlinePunch(1, 9, Uhr(10, 30));
  Options().PunchZielzeit = true;
  Options().ZielpostenTyp = 1;
  Daten->CheckEtappeStempelZeiten(1);
  const TStored s = Stored(1);
  EXPECT_FALSE(s.Start.has_value());
  EXPECT_EQ(s.Ziel, Uhr(10, 30));
  // Reading the Null start as 0 would give a running time of ten and a half hours.
  EXPECT_EQ(s.Zeit, WKZeitNull);
}

TEST_F(WKStempelCheckTest, EveryStageOfAMultiStageCompetitionIsChecked) {
  AddTeiln(1, Uhr(10, 0), Uhr(10, 40), Uhr(0, 40));
  Daten->CheckStempelZeiten();
  // The stages are checked one after the other, and the box of the first is freed before that of
  // the second is created. The participant was given no times for stage 2 and is still read there.
  std::vector<std::string> expected = OnePassEvents(1, 1);
  expected.push_back("free");
  const std::vector<std::string> second = OnePassEvents(1, 1, "Chip-Pruefung Tag 2");
  expected.insert(expected.end(), second.begin(), second.end());
  expected.push_back("free");
  EXPECT_EQ(Boxes.Events, expected);
}

TEST_F(WKStempelCheckTest, TheChipsFinishPunchIsTakenAndARunnerWithoutReadoutUsesTheFinishLog) {
  Daten->ChipSystem = ChipSystemSportIdent;
  Options().PunchZielzeit = true;
  Options().ZielpostenTyp = 0;
  // A start of 0 is a real time, the zero time of the stage, and not an empty one.
  AddTeiln(1, 0, WKZeitNull, WKZeitNull, 100);
  AddTeiln(2, 0, Uhr(0, 30), Uhr(0, 30), 200);
  StoreSIReadout(1, Uhr(0, 40, 7));
  // Participant 2 has no readout, so the finish log moves the start to 0:02 while the stored
  // finish of 0:30 stays, which leaves 28 minutes.
  AddFinishLog(200, 1, Uhr(0, 2));
  Daten->CheckEtappeStempelZeiten(1);
  const TStored first = Stored(1), second = Stored(2);
  EXPECT_EQ(first.Start, 0);
  EXPECT_EQ(first.Ziel, Uhr(0, 40, 7));
  EXPECT_EQ(first.Zeit, Uhr(0, 40, 7));
  EXPECT_EQ(second.Start, Uhr(0, 2));
  EXPECT_EQ(second.Ziel, Uhr(0, 30));
  EXPECT_EQ(second.Zeit, Uhr(0, 28));
}

TEST_F(WKStempelCheckTest, AVoidedLegChangesOnlyTheRunningTime) {
  // The voided leg is reached through a chain of rows: the participant's class 1 names course 1,
  // the course lists the controls, and the leg runs from 31 to 32.
  AddRow("Kat", {{"KatNr", 1}, {"KatKurz", "H21"}, {"BahnNr1", 1}, {"BahnIndividuell1", false}});
  AddRow("Bahnen1", {{"BahnNr", 1}, {"TbNr", 1}, {"Bez", "A"}, {"CodeCheckTyp", 0},
                     {"CodeNr1", 31}, {"CodeNr2", 32}, {"CodeNr3", 33}});
  AddRow("VoidLeg1", {{"IdNr", 1}, {"CodeNr1", 31}, {"CodeNr2", 32}, {"AllVoided", true}});
  AddTeiln(1, 0, Uhr(0, 40), Uhr(0, 40), 100);
  StoreSIReadout(1);
  Daten->CheckEtappeStempelZeiten(1);
  const TStored s = Stored(1);
  EXPECT_EQ(s.Start, 0);
  EXPECT_EQ(s.Ziel, Uhr(0, 40));
  // The leg was punched at 5 and 15 minutes, so 10 of the 40 minutes are taken off.
  EXPECT_EQ(s.Zeit, Uhr(0, 30));
  EXPECT_EQ(Boxes.Count("label Korrigiere Start-/Zielzeiten ..."), 1);
  // Once corrected, the stage is found unchanged.
  Boxes.Events.clear();
  // The stored 30 minutes no longer equal finish less start, so the comparison has to take off the
  // voided leg as well; otherwise the stage would be corrected on every run.
  Daten->CheckEtappeStempelZeiten(1);
  EXPECT_EQ(Boxes.Count("label Korrigiere Start-/Zielzeiten ..."), 0);
}

class WKEmitTagsTest : public WKStempelCheckTest {
protected:
  // An Emit card of participant AIdNr read at 11:00 with the given card
  // times; the reading unit's last-control punch at ALastPosten.
  void StoreEmitReadout(int AIdNr, const std::vector<std::pair<int, std::int32_t>>& APunches,
                        std::int32_t ALastPosten) {
    const auto chip = NewChip(AIdNr);
    chip->ChipVersion = 1;
    chip->ChipNr = 100000 + AIdNr;
    chip->LeseZeit = Daten->EtappeNzDatum[1] + EncodeTime(11, 0, 0, 0);
    chip->LastPostenStempel = {250, 0, ALastPosten};
    // Both stamps start out equal; the first test below expects the card clock to move onto this
    // time and both stamps to keep it.
    chip->CHeckStempel = chip->LastPostenStempel;
    for (const auto& [code, zeit] : APunches) chip->Stempel->Add(0, code, zeit);
    StoreReadout(*chip);
  }
};

TEST_F(WKEmitTagsTest, OnlyTheLastReadingUnitPunchStaysAndTheCardClockMovesOntoIt) {
  Daten->ChipSystem = ChipSystemEmit;
  AddTeiln(1, 0, WKZeitNull, WKZeitNull);
  AddTeiln(2, 0, WKZeitNull, WKZeitNull);
  // The card's last punch is at 0:31 and the unit's at 0:33, so the punches move by 2 minutes. The
  // earlier 250 stays on the card but is expected under code 239.
  StoreEmitReadout(1, {{31, Uhr(0, 5)}, {250, Uhr(0, 6)}, {45, Uhr(0, 20)}, {250, Uhr(0, 31)}}, Uhr(0, 33));
  // A card that does not end at a reading unit is left alone.
  StoreEmitReadout(2, {{31, Uhr(0, 5)}, {250, Uhr(0, 6)}, {45, Uhr(0, 20)}}, Uhr(0, 33));
  // Expected times come from the card as read back, so the comparisons do not depend on what
  // storing does to the times passed in.
  const auto before = ReadBack(1), untouched = ReadBack(2);
  const std::int32_t shift = before->CHeckStempel.CodeZeit - TimesOf(*before).back();
  ASSERT_EQ(shift, Uhr(0, 2));
  Daten->CheckEtappeEmiTags250(1);
  const auto after = ReadBack(1);
  EXPECT_EQ(CodesOf(*after), (std::vector<std::int32_t>{31, 239, 45, 250}));
  std::vector<std::int32_t> moved = TimesOf(*before);
  for (std::int32_t& t : moved) t += shift;
  EXPECT_EQ(TimesOf(*after), moved);
  EXPECT_EQ(TimesOf(*after).back(), before->CHeckStempel.CodeZeit);
  EXPECT_EQ(after->CHeckStempel.CodeZeit, before->CHeckStempel.CodeZeit);
  EXPECT_EQ(after->LastPostenStempel.CodeZeit, before->CHeckStempel.CodeZeit);
  const auto second = ReadBack(2);
  EXPECT_EQ(CodesOf(*second), CodesOf(*untouched));
  EXPECT_EQ(TimesOf(*second), TimesOf(*untouched));
  EXPECT_EQ(Boxes.Count("show"), 1);
  EXPECT_EQ(Boxes.Count("step"), 2);
}

// Shifting by a missing time would take every time off the card.
TEST_F(WKEmitTagsTest, AReadingUnitPunchWithoutTimeLeavesTheCardAsItWas) {
  Daten->ChipSystem = ChipSystemEmit;
  AddTeiln(1, 0, WKZeitNull, WKZeitNull);
  // The last punch is at a reading unit but has no time, so no shift can be worked out. The codes
  // stay too: the earlier 250 is not changed to 239 this time.
  StoreEmitReadout(1, {{31, Uhr(0, 5)}, {250, Uhr(0, 6)}, {250, WKZeitNull}}, Uhr(0, 33));
  const auto before = ReadBack(1);
  Daten->CheckEtappeEmiTags250(1);
  const auto after = ReadBack(1);
  EXPECT_EQ(CodesOf(*after), CodesOf(*before));
  EXPECT_EQ(TimesOf(*after), TimesOf(*before));
}

// The finish control's punch becomes the readout's finish, is kept with
// the readout, and gives the participant's finish.
TEST_F(WKEmitTagsTest, AnEmitFinishControlPunchIsStoredWithTheReadout) {
  Daten->ChipSystem = ChipSystemEmit;
  Options().PunchZielzeit = true;
  Options().ZielpostenTyp = 0;
  Options().EmitZielCodeNr = {247, 0, 0};
  AddTeiln(1, 0, WKZeitNull, WKZeitNull);
  StoreEmitReadout(1, {{31, Uhr(0, 5)}, {247, Uhr(0, 38)}, {250, Uhr(0, 40)}}, Uhr(0, 40));
  // Index 1 is the punch at control 247, the one nonzero code in EmitZielCodeNr. Its time is taken
  // before the check and must turn up unchanged in the stored finish stamp.
  const std::int32_t finish = TimesOf(*ReadBack(1))[1];
  Daten->CheckEtappeStempelZeiten(1);
  const auto after = ReadBack(1);
  EXPECT_EQ(after->ZielStempel.CodeNr, 247);
  EXPECT_EQ(after->ZielStempel.CodeZeit, finish);
  const TStored s = Stored(1);
  // The readout keeps the full time while the participant's column gets it cut to whole seconds.
  // With a start of 0 the running time equals the finish.
  EXPECT_EQ(s.Ziel, TruncZeit(finish, TWKZeitFormat::SSMMSS));
  EXPECT_EQ(s.Zeit, s.Ziel);
  Boxes.Events.clear();
  // The finish from the stored readout now equals the column, so no second correction may follow.
  Daten->CheckEtappeStempelZeiten(1);
  EXPECT_EQ(Boxes.Count("label Korrigiere Start-/Zielzeiten ..."), 0);
}

TEST_F(WKEmitTagsTest, AnEmptyChipTableShowsNoBox) {
  AddTeiln(1, 0, WKZeitNull, WKZeitNull);
  // A participant alone is not enough: without a readout in Chip1 the box is created and freed,
  // but it gets no bar, is not shown and takes no step.
  Daten->CheckEtappeEmiTags250(1);
  EXPECT_EQ(Boxes.Events,
            (std::vector<std::string>{"create Chip-Pruefung Tag 1|Ueberpruefe Stempelzeiten ...", "free"}));
}

}  // namespace

}  // namespace w_k_stempel_check_test
