// The chip record's lists and queries, loading SportIdent and Emit card
// readouts, and the start, finish and punch times chosen and lifted from them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/AllgemeinLists.h"
#include "platform/rtl/DateTime.h"
#include "punch/ChipDaten.h"
#include "punch/EmitMessages.h"
#include "punch/SIControlCard.h"

namespace chip_satz_test {

namespace {

// Times are whole hundredths of a second, so an hour is 60 * 60 * 100 = 360000 and a half day
// twelve of those. TDateTime counts in days instead, which is why reading moments below are
// written as Montag + 11.0 / 24.
constexpr int32_t Std = 360000;
constexpr int32_t Min = 6000;
constexpr int32_t Halbtag = 4320000;
constexpr int32_t Tag = 8640000;
const TDateTime Montag = EncodeDate(2024, 5, 6);

// The field order is that of TTeilnStempelList::Add, and the tests fill it by position: {1, 31,
// 100} is code 31 at position 1 of the course with time 100. Position 0 stands for a punch not yet
// placed.
struct Punch {
  int32_t PNr;
  int32_t CodeNr;
  int32_t CodeZeit;
};

// Most tests build a chip with Record, set ChipVersion, fill the raw punches and then call one
// method. The version decides the arithmetic: 5 counts in half days, 6 and 8 in days, and 1 is an
// Emit card whose times are shifted by the reading moment.
class ChipSatzTest : public testing::Test {
protected:
  void SetUp() override {
    saved = GlobalChipOptions;
    // The options are global, so each test starts from the defaults and TearDown puts the former
    // values back. Without that, a test that sets PunchZielzeit or WKDauerSI would change the
    // results of those run after it.
    GlobalChipOptions = TChipOptions{};
  }
  void TearDown() override { GlobalChipOptions = saved; }

  // A record on a Monday with the given zero time; times are not rounded.
  static std::unique_ptr<TChipSatz> Record(int32_t nullzeit = 0) {
    // The chip receives a copy of the options as they stand at this call. Options that a test
    // wants in that copy have to be set before Record.
    TChipOptions options = GlobalChipOptions;
    return std::make_unique<TChipSatz>(-1, TWKZeitFormat::SSMMSSHH, TWKZeitFormat::SSMMSSHH, Montag, nullzeit,
                                       false, options, false, 0);
  }
  static void Fill(TChipSatz& chip, const std::vector<Punch>& punches) {
    for (const Punch& p : punches) chip.Stempel->Add(p.PNr, p.CodeNr, p.CodeZeit);
  }
  static std::vector<int32_t> Zeiten(const TTeilnStempelList& list) {
    std::vector<int32_t> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list[i].CodeZeit);
    return out;
  }
  static std::vector<int32_t> Codes(const TTeilnStempelList& list) {
    std::vector<int32_t> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list[i].CodeNr);
    return out;
  }

  TChipOptions saved;
};

// The arguments come as code, time, day, while the record stores code, day, time. Swapping the
// last two compiles without a warning but turns a time into a weekday. A day of -1 is used where
// the card gives none.
TStempelRec P(int32_t code, int32_t zeit, int32_t tag = -1) {
  return TStempelRec{static_cast<uint16_t>(code), tag, zeit};
}

// An Emit card: element 1 the start, then the given punches.
std::unique_ptr<TEmitControlCard> EmitCard(const std::vector<TStempelRec>& punches, TDateTime timeStamp) {
  auto card = std::make_unique<TEmitControlCard>();
  card->ChipNr = 4711;
  card->StartNr = 12;
  card->TimeStamp = timeStamp;
  // The start element has code 0 too, yet it does not end the card; only a 0 among the elements
  // after it does. The punches therefore go in from index 1.
  card->Posten[0] = P(0, 0);
  for (size_t i = 0; i < punches.size(); ++i) card->Posten[i + 1] = punches[i];
  return card;
}

// ---- lists ------------------------------------------------------------------

TEST_F(ChipSatzTest, ClearEmptiesEveryOwnedListAndKeepsTheLegNumber) {
  auto chip = Record();
  // Each list gets at least one entry first, so that the counts of 0 below show the work of Clear
  // and not just a fresh record.
  Fill(*chip, {{1, 31, 100}});
  chip->Sollposten = {31, 32};
  chip->ScoreSollposten = {40};
  chip->ReservePosten->AddObject(31, 131);
  chip->FehlendeStempel->Add(2, 32, WKZeitNull);
  chip->Stempel99->Add(0, 33, 50);
  chip->TeilZeiten->Add(1, 31, 100);
  chip->LNr = 3;
  chip->Clear(TWKZeitFormat::MMMSS, TWKZeitFormat::MMMSS, Montag, 0, false, false, 0);
  EXPECT_EQ(chip->Stempel->Count(), 0);
  EXPECT_TRUE(chip->Sollposten.empty());
  EXPECT_TRUE(chip->ScoreSollposten.empty());
  EXPECT_EQ(chip->ReservePosten->Count(), 0);
  EXPECT_EQ(chip->FehlendeStempel->Count(), 0);
  EXPECT_EQ(chip->Stempel99->Count(), 0);
  EXPECT_EQ(chip->TeilZeiten->Count(), 0);
  EXPECT_EQ(chip->LNr, 3);
}

TEST_F(ChipSatzTest, PunchListInsertsDeletesAndUnplaces) {
  TTeilnStempelList list;
  EXPECT_EQ(list.Add(1, 31, 100), 0);
  EXPECT_EQ(list.Add(3, 33, 300), 1);
  EXPECT_EQ(list.Insert(1, 2, 32, 200), 1);
  EXPECT_EQ(Codes(list), (std::vector<int32_t>{31, 32, 33}));
  list.Delete(0);
  EXPECT_EQ(Codes(list), (std::vector<int32_t>{32, 33}));
  // Only the positions are reset to 0; the entries themselves stay in the list, as the two reads
  // by index show.
  TTeilnStempelList::ClearPNr(list);
  EXPECT_EQ(list[0].PNr, 0);
  EXPECT_EQ(list[1].PNr, 0);
  // The list holds two punches here, so index 5 lies far outside and index 2 is the first one past
  // the end. Both calls throw and do not clamp the index.
  EXPECT_THROW(list.Insert(5, 0, 1, 1), std::out_of_range);
  EXPECT_THROW(list.Delete(2), std::out_of_range);
}

// ---- queries ----------------------------------------------------------------

TEST_F(ChipSatzTest, PunchTexts) {
  // The team text turns a position into a letter, 3 into C, and drops it when there is none to
  // show. The plain text keeps the number, except for type 11, where position 2 already reads B.
  // Positions above 200 become # in the plain text.
  const std::tuple<int32_t, int32_t, std::string, std::string> cases[] = {
      // CCTyp, PNr, CodeNrStrPNr, CodeNrStrPNrTeam
      {0, 3, "3(31)", "C(31)"},
      {0, 205, "#(31)", "31"},
      {0, 0, "31", "31"},
      {1, 200, "200(31)", "31"},
      {11, 2, "B(31)", "B(31)"},
      {12, 205, "#(31)", "31"},
  };
  for (const auto& [typ, pnr, text, team] : cases) {
    SCOPED_TRACE(testing::Message() << "type " << typ << " position " << pnr);
    auto chip = Record();
    chip->CCTyp = typ;
    Fill(*chip, {{pnr, 31, 100}});
    EXPECT_EQ(chip->CodeNrStrPNr(0), text);
    EXPECT_EQ(chip->CodeNrStrPNrTeam(0), team);
    EXPECT_EQ(chip->CodeNrStr(0), "31");
    // The record holds one punch, so index 1 is just past the end. All three texts answer with an
    // empty string there instead of throwing.
    EXPECT_EQ(chip->CodeNrStrPNr(1), "");
    EXPECT_EQ(chip->CodeNrStrPNrTeam(1), "");
    EXPECT_EQ(chip->CodeNrStr(1), "");
  }
  // The border lies between these two: 200 is still printed as a course position, 201 is the first
  // to read as #.
  EXPECT_EQ(PNrText(200), "200");
  EXPECT_EQ(PNrText(201), "#");
}

TEST_F(ChipSatzTest, PunchLookups) {
  auto chip = Record();
  Fill(*chip, {{0, 31, 100}, {1, 32, 200}, {2, 31, 300}, {3, 33, WKZeitNull}});
  EXPECT_EQ(chip->CodeNrInt(1), 32);
  EXPECT_EQ(chip->CodeNrInt(4), -1);
  EXPECT_EQ(chip->CodeNrInt(-1), -1);
  EXPECT_EQ(chip->GetPNrZeit(2), 300);
  EXPECT_EQ(chip->GetPNrZeit(9), WKZeitNull);
  EXPECT_EQ(chip->GetCodeNrZeit(31), 300);  // the unplaced 31 does not count
  EXPECT_EQ(chip->GetCodeNrZeit(34), WKZeitNull);
  // Index and count look at the code alone, so unlike the time query they include the unplaced 31:
  // it is found at index 0, and the count is 2.
  EXPECT_EQ(chip->GetCodeNrIndex(31), 0);
  EXPECT_EQ(chip->GetCodeNrIndex(34), -1);
  EXPECT_EQ(chip->GetCodeNrCount(31), 2);
  EXPECT_FALSE(chip->IsErgEmpty());
  chip->FehlendeStempel->Add(4, 34, WKZeitNull);
  EXPECT_TRUE(chip->IsInFehlendeStempel(34));
  EXPECT_FALSE(chip->IsInFehlendeStempel(31));
}

TEST_F(ChipSatzTest, ResultIsEmptyOnlyWithoutTimesAndWithoutMissingPunches) {
  auto chip = Record();
  // Neither WKZeitNull nor WKZeitChipNull counts as a time, so two punches alone do not make a
  // result. A single missing punch does, even though it has no time itself.
  Fill(*chip, {{1, 31, WKZeitNull}, {2, 32, WKZeitChipNull}});
  EXPECT_TRUE(chip->IsErgEmpty());
  chip->FehlendeStempel->Add(3, 33, WKZeitNull);
  EXPECT_FALSE(chip->IsErgEmpty());
}

TEST_F(ChipSatzTest, CourseTypes) {
  // The columns are type, team, mixed. Types 10 to 12 are both, while type 1 is mixed without
  // being a team course, so IsMixedCC must not be used as a test for teams.
  const std::tuple<int32_t, bool, bool> cases[] = {
      {0, false, false}, {1, false, true}, {10, true, true}, {11, true, true}, {12, true, true}, {2, false, false}};
  for (const auto& [typ, team, mixed] : cases) {
    auto chip = Record();
    chip->CCTyp = typ;
    EXPECT_EQ(chip->IsTeamCC(), team) << typ;
    EXPECT_EQ(chip->IsMixedCC(), mixed) << typ;
  }
}

TEST_F(ChipSatzTest, GivingUp) {
  const int32_t n = WKZeitNull;
  // The course has eleven controls. A gap is the difference of two neighbouring positions: 2 to 9
  // is seven and counts as giving up, 2 to 6 is four and does not, and the gap after the very
  // first punch is ignored. At the end, 6 of 11 leaves five open and counts as well.
  const std::tuple<const char*, bool, std::vector<Punch>, bool> cases[] = {
      {"jump between the first two punches", true, {{1, 31, 1}, {10, 40, 2}, {11, 41, 3}}, false},
      {"jump of seven later on", true, {{1, 31, 1}, {2, 32, 2}, {9, 39, 3}}, true},
      {"jump of four", true, {{1, 31, 1}, {2, 32, 2}, {6, 36, 3}, {10, 40, 4}}, false},
      {"five untimed in a row", true, {{1, 31, n}, {2, 32, n}, {3, 33, n}, {4, 34, n}, {5, 35, n}, {11, 41, 1}},
       true},
      {"four untimed in a row", true, {{1, 31, n}, {2, 32, n}, {3, 33, n}, {4, 34, n}, {0, 90, 1}, {11, 41, 1}},
       false},
      {"stopped five before the end", true, {{1, 31, 1}, {2, 32, 2}, {6, 36, 3}}, true},
      {"score positions are not compared", true, {{1, 31, 1}, {2, 32, 2}, {205, 50, 3}, {11, 41, 4}}, false},
      {"no missing punches", false, {{1, 31, 1}}, false},
      {"no punches", true, {}, true},
  };
  for (const auto& [name, fehl, punches, result] : cases) {
    SCOPED_TRACE(name);
    auto chip = Record();
    chip->Sollposten = {31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41};
    // Without this flag the answer is false whatever the punches say: the case with one punch at
    // position 1 stops ten controls before the end and still does not count as given up.
    chip->IsFehlstempel = fehl;
    Fill(*chip, punches);
    EXPECT_EQ(chip->IsFehlAufg(), result);
  }
}

TEST_F(ChipSatzTest, CloneKeepsTheReadoutWithPunchesUnplaced) {
  auto emit = Record(10 * Std);
  emit->ChipVersion = 1;
  emit->ChipNr = 4711;
  emit->LNr = 2;
  emit->CHeckStempel = P(250, 5000);
  emit->StartStempel = P(0, 0);
  emit->ZielStempel = P(248, 4000);
  // Position 1 is a course position and 205 lies in the score range. Both have to come back as 0
  // in the copy, since placing punches belongs to the evaluation and not to the readout.
  Fill(*emit, {{1, 31, 100}, {205, 32, 200}});
  auto copy = Record();
  ASSERT_TRUE(copy->Clone(*emit));
  EXPECT_EQ(copy->IdNr, -1);
  EXPECT_EQ(copy->ChipVersion, 1);
  EXPECT_EQ(copy->aktNullzeitsc6, 10 * Std);
  EXPECT_EQ(copy->LNr, 2);
  EXPECT_EQ(Codes(*copy->Stempel), (std::vector<int32_t>{31, 32}));
  EXPECT_EQ(Zeiten(*copy->Stempel), (std::vector<int32_t>{100, 200}));
  EXPECT_EQ((*copy->Stempel)[0].PNr, 0);
  EXPECT_EQ((*copy->Stempel)[1].PNr, 0);
  // The source still has positions 1 and 205 and the copy has 0 twice, so IsEqual passes over
  // positions. It does compare punch times, and the day of the finish punch too, as the changes
  // below show one at a time.
  EXPECT_TRUE(copy->IsEqual(*emit));
  (*copy->Stempel)[1].CodeZeit = 201;
  EXPECT_FALSE(copy->IsEqual(*emit));
  (*copy->Stempel)[1].CodeZeit = 200;
  copy->ZielStempel.CodeTag = 2;
  EXPECT_FALSE(copy->IsEqual(*emit));
}

TEST_F(ChipSatzTest, CloneOfATwelveHourChipTakesTheHalfDayZeroTime) {
  // 14:00 less a half day is 2:00. The clone of a version 5 chip uses that value for both zero
  // times, not the 14:00 given to Record.
  auto chip5 = Record(14 * Std);
  chip5->ChipVersion = 5;
  auto copy = Record();
  ASSERT_TRUE(copy->Clone(*chip5));
  EXPECT_EQ(copy->aktNullzeitsc5, 2 * Std);
  EXPECT_EQ(copy->aktNullzeitsc6, 2 * Std);
}

// ---- SportIdent readout -----------------------------------------------------

TEST_F(ChipSatzTest, TwelveHourCardIsReadAgainstTheHalfDayZeroTime) {
  auto chip = Record(10 * Std);
  TSIControlCard card;
  card.SCVersion = 5;
  card.SNrKarte = 123456;
  card.StartNr = 7;
  // On version 5 the pointer stands one past the last punch, so 4 means three punches. The weekday
  // cards further down store the count itself.
  card.PostenZeiger = 4;  // three punches
  card.StartStempel = P(1, 10 * Std + 10 * Min);
  card.ZielStempel = P(2, 11 * Std);
  card.CHeckStempel = P(3, 9 * Std + 50 * Min);
  card.ClearStempel = P(4, 9 * Std);
  card.Posten[0] = P(31, 10 * Std + 20 * Min);
  card.Posten[1] = P(32, 1 * Std);  // after the half day turned
  card.Posten[2] = P(33, SIZeitOhneZeit);
  card.Posten[3] = P(34, 10 * Std);  // beyond the pointer
  chip->ReadFromSIKarte(card);
  EXPECT_EQ(chip->ChipVersion, 5);
  EXPECT_EQ(chip->ChipNr, 123456);
  EXPECT_EQ(chip->StartNr, 7);
  EXPECT_GT(chip->LeseZeit, 0);
  EXPECT_EQ(Codes(*chip->Stempel), (std::vector<int32_t>{31, 32, 33}));
  // The zero time is 10:00. 10:20 gives 20 minutes; 1:00 gives -9 hours, and a half day is added
  // to make 3 hours. SIZeitOhneZeit is a marker and no time, so it must pass through without this
  // arithmetic.
  EXPECT_EQ(Zeiten(*chip->Stempel), (std::vector<int32_t>{20 * Min, 3 * Std, SIZeitOhneZeit}));
  EXPECT_EQ(chip->StartStempel.CodeZeit, 10 * Min);
  EXPECT_EQ(chip->ZielStempel.CodeZeit, 1 * Std);
  // 9:50 lies ten minutes before the zero time. A card without weekdays cannot tell that from the
  // next half day, so the result is 12:00 - 0:10 = 11:50.
  EXPECT_EQ(chip->CHeckStempel.CodeZeit, 11 * Std + 50 * Min);
  EXPECT_EQ(chip->ClearStempel.CodeZeit, WKZeitNull);  // not taken from such cards
  EXPECT_EQ(chip->LastPostenStempel.CodeZeit, WKZeitNull);
}

TEST_F(ChipSatzTest, PunchCountOfACardIsBoundedByTheCard) {
  // Version 5 takes the pointer less one, and a pointer of 0 must give no punches and not -1. The
  // others take it as the count, so 200 gives 200. A pointer of 255 is cut to the 200 punches read
  // at most, whichever version it is.
  const std::tuple<uint8_t, uint8_t, int> cases[] = {
      {5, 0, 0}, {5, 1, 0}, {5, 255, 200}, {6, 0, 0}, {6, 255, 200}, {10, 200, 200}};
  for (const auto& [version, zeiger, count] : cases) {
    SCOPED_TRACE(testing::Message() << "version " << int(version) << " pointer " << int(zeiger));
    auto chip = Record();
    TSIControlCard card;
    card.SCVersion = version;
    card.PostenZeiger = zeiger;
    for (auto& p : card.Posten) p = P(31, 100, 1);
    chip->ReadFromSIKarte(card);
    EXPECT_EQ(chip->Stempel->Count(), count);
  }
}

TEST_F(ChipSatzTest, WeekdayCardIsReadAgainstTheZeroDay) {
  auto chip = Record(10 * Std);  // Monday 10:00
  TSIControlCard card;
  card.SCVersion = 8;
  card.SNrKarte = 2000001;
  card.ProdDatum = 44000;
  card.PostenZeiger = 2;
  // The last argument is the weekday, and 1 is the Monday on which the zero time lies. With the
  // day known, the difference is exact and needs no half-day guess.
  card.ClearStempel = P(1, 9 * Std, 1);
  card.CHeckStempel = P(2, 9 * Std + 30 * Min, 1);
  card.StartStempel = P(3, 10 * Std + 5 * Min, 1);
  card.LastpostenStempel = P(32, 11 * Std, 1);
  card.ZielStempel = P(4, 11 * Std + 1 * Min, 1);
  card.Posten[0] = P(31, 10 * Std + 30 * Min, 1);
  card.Posten[1] = P(32, 11 * Std, 1);
  chip->ReadFromSIKarte(card);
  EXPECT_EQ(chip->ChipVersion, 8);
  EXPECT_EQ(chip->ProdDatum, 44000);
  // 9:00 against the 10:00 zero time stays at minus one hour. It is not wrapped to 23 hours,
  // unlike the check punch of the version 5 card, which moved into the next half day.
  EXPECT_EQ(chip->ClearStempel.CodeZeit, -1 * Std);
  EXPECT_EQ(chip->CHeckStempel.CodeZeit, -30 * Min);
  EXPECT_EQ(chip->CHeckStempel.CodeTag, 1);
  EXPECT_EQ(chip->StartStempel.CodeZeit, 5 * Min);
  EXPECT_EQ(chip->LastPostenStempel.CodeZeit, 1 * Std);
  EXPECT_EQ(chip->ZielStempel.CodeZeit, 1 * Std + 1 * Min);
  EXPECT_EQ(Zeiten(*chip->Stempel), (std::vector<int32_t>{30 * Min, 1 * Std}));
}

// ---- Emit readout -----------------------------------------------------------

TEST_F(ChipSatzTest, EmitCardEndsAtTheFirstEmptyCode) {
  auto chip = Record(10 * Std);
  const auto card =
      EmitCard({P(31, 100), P(32, 200), P(33, 300), P(0, 400), P(34, 500)}, Montag + 11.0 / 24);
  chip->ReadFromECard(*card);
  EXPECT_EQ(chip->ChipVersion, 1);
  EXPECT_EQ(chip->ChipNr, 4711);
  EXPECT_EQ(chip->StartNr, 12);
  EXPECT_DOUBLE_EQ(chip->LeseZeit, Montag + 11.0 / 24);
  EXPECT_DOUBLE_EQ(chip->ProdDatum, chip->LeseZeit);
  EXPECT_EQ(Codes(*chip->Stempel), (std::vector<int32_t>{31, 32, 33}));
}

TEST_F(ChipSatzTest, EmitReaderPunchesMarkTheReadingMoment) {
  GlobalChipOptions.PunchZielzeit = true;
  GlobalChipOptions.EmitZielCodeNr = {90, 0, 0};
  auto chip = Record(10 * Std);
  // Code 250 occurs with time 0 and with WKZeitNull, and both are left out; the ones at 500 and
  // 600 stay. Code 254 ends the card like an empty code, so 34 is never reached, and 90 supplies
  // the finish because it is set as a finish code above.
  const auto card = EmitCard({P(31, 100), P(250, 0), P(90, 250), P(250, 500), P(250, 600), P(250, WKZeitNull),
                              P(33, 700), P(254, 800), P(34, 900)},
                             Montag + 11.0 / 24);
  chip->ReadFromECard(*card);
  // The reader punch without time is skipped; an end mark ends the card.
  EXPECT_EQ(Codes(*chip->Stempel), (std::vector<int32_t>{31, 90, 250, 250, 33}));
  EXPECT_EQ(chip->ZielStempel.CodeNr, 90);
  EXPECT_EQ(chip->ZielStempel.CodeZeit, 250);
  EXPECT_EQ(chip->LastPostenStempel.CodeZeit, 500);  // the first of two reader punches
  EXPECT_EQ(chip->CHeckStempel.CodeZeit, 500);
}

TEST_F(ChipSatzTest, EmitReadingMomentOfReaderTypesTwoAndThreeCountsFromTheZeroTime) {
  auto chip = Record(2 * Std);
  auto card = EmitCard({P(31, 100)}, Montag + 9.0 / 24);
  card->emTyp = 2;
  chip->ReadFromECard(*card);
  // For these reader types the time of day in TimeStamp is a span since the zero time: 9 hours
  // after 2:00 is 11:00. The result is a bare fraction of a day without the date, and the
  // comparison is approximate because such fractions are not exact in floating point.
  EXPECT_NEAR(chip->LeseZeit, 11.0 / 24, 1e-9);
  // Fifteen hours after a 10:00 zero time is 01:00 the next day.
  auto late = Record(10 * Std);
  auto lateCard = EmitCard({P(31, 100), P(250, 36000)}, Montag + 15.0 / 24);
  lateCard->emTyp = 3;
  late->ReadFromECard(*lateCard);
  EXPECT_NEAR(late->LeseZeit, 1.0 / 24, 1e-9);
  late->SetStartZiel(0, WKZeitNull);
  // The reading moment is 15 hours after the zero time although LeseZeit shows 01:00. The reader
  // punch at 36000 belongs to that moment, so every card time moves by 15 * 360000 - 36000 =
  // 5364000, and the punch at 100 becomes 5364100.
  EXPECT_EQ((*late->Stempel)[0].CodeZeit, 15 * Std - 36000 + 100);
}

TEST_F(ChipSatzTest, EmitCardWithoutReadingMomentIsReadNow) {
  // Zero, a negative stamp and NaN all count as no reading moment. The clock is read before the
  // readout, so LeseZeit can only be equal or later.
  const double kinds[] = {0, -5, std::numeric_limits<double>::quiet_NaN()};
  for (double stamp : kinds) {
    SCOPED_TRACE(stamp);
    auto chip = Record(10 * Std);
    const TDateTime before = Now();
    chip->ReadFromECard(*EmitCard({P(31, 100)}, stamp));
    EXPECT_FALSE(std::isnan(chip->LeseZeit));
    EXPECT_GE(chip->LeseZeit, before);
  }
}

TEST_F(ChipSatzTest, EmitCode99TakesOutThePunchBeforeIt) {
  for (bool doDelete : {false, true}) {
    SCOPED_TRACE(doDelete);
    auto chip = Record();
    chip->ChipVersion = 1;
    // The 99 must follow within 300: 1300 - 1000 = 300 still takes out 31, while 2301 - 2000 = 301
    // is too late. 2999 lies before 3000, and a negative distance does not count either.
    Fill(*chip, {{0, 31, 1000}, {0, 99, 1300}, {0, 32, 2000}, {0, 99, 2301}, {0, 33, 3000}, {0, 99, 2999}});
    chip->CheckEmit99(doDelete);
    EXPECT_EQ(Codes(*chip->Stempel99), (std::vector<int32_t>{31}));
    EXPECT_EQ(chip->Stempel->Count(), doDelete ? 5 : 6);
  }
  // This record is not marked as version 1, so its 99 is an ordinary control code. It stays in the
  // list although it follows just 100 after 31.
  auto si = Record();
  Fill(*si, {{0, 31, 1000}, {0, 99, 1100}});
  si->CheckEmit99(true);
  EXPECT_EQ(si->Stempel99->Count(), 0);
  EXPECT_EQ(si->Stempel->Count(), 2);
}

TEST_F(ChipSatzTest, EmitFinishCodeGivesTheFinish) {
  auto chip = Record();
  Fill(*chip, {{0, 31, 100}, {0, 90, 200}, {0, 32, 300}, {0, 90, 400}});
  EXPECT_FALSE(chip->CheckEmitZielStempel());  // finish codes not in use
  // The options are changed after the chip was built and still take effect, so this check reads
  // the global options at the time of the call, not the copy that Record passed on.
  GlobalChipOptions.PunchZielzeit = true;
  GlobalChipOptions.EmitZielCodeNr = {90, 0, 0};
  EXPECT_TRUE(chip->CheckEmitZielStempel());
  EXPECT_EQ(chip->ZielStempel.CodeNr, 90);
  EXPECT_EQ(chip->ZielStempel.CodeZeit, 400);  // the last one wins
  EXPECT_FALSE(chip->CheckEmitZielStempel());  // already a finish-code punch
}

TEST_F(ChipSatzTest, EmitCardTimesAreShiftedByTheReadingMoment) {
  GlobalChipOptions.PunchZielzeit = true;
  auto chip = Record(10 * Std);
  chip->ReadFromECard(*EmitCard({P(31, 10000), P(248, 30000), P(250, 36000)}, Montag + (11 * Std + 500) / 8640000.0));
  // The finish is entered in card time, like the punches. SetStartZiel has to shift it by the same
  // amount, or the finish would no longer match the punch with code 248.
  chip->ZielStempel = P(248, 30000);
  chip->SetStartZiel(0, WKZeitNull);
  // Reading at 11:00:05 against a reader punch at card time 00:06:00.
  const int32_t shift = 1 * Std + 500 - 36000;
  EXPECT_EQ(Zeiten(*chip->Stempel), (std::vector<int32_t>{10000 + shift, 30000 + shift, 36000 + shift}));
  EXPECT_EQ(chip->Ziel, 30000 + shift);
  EXPECT_EQ(chip->CHeckStempel.CodeZeit, 36000 + shift);
  int32_t start = 0, ziel = 0;
  chip->GetIstStartZiel(start, ziel);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(ziel, 30000 + shift);
}

// ---- start, finish and lifting ------------------------------------------------

TEST_F(ChipSatzTest, TwelveHourPunchesAreLiftedIntoTheHalfDayOfTheStart) {
  // A chip time gets half days added until it suits the start: with a start at 13:00, 1:10 becomes
  // 13:10. For 3:00 and a finish at 14:00 the lifted 15:00 would be too late, so a half day comes
  // off again. Special times must stay as they are.
  const std::tuple<int32_t, int32_t, int32_t, int32_t> cases[] = {
      // start list, finish, punch (chip time), lifted
      {13 * Std, WKZeitNull, 1 * Std + 10 * Min, 13 * Std + 10 * Min},
      {1 * Std, WKZeitNull, 1 * Std + 10 * Min, 1 * Std + 10 * Min},
      {11 * Std, WKZeitNull, 30 * Min, 12 * Std + 30 * Min},
      {13 * Std, 14 * Std, 1 * Std + 10 * Min, 13 * Std + 10 * Min},
      {13 * Std, 14 * Std, 3 * Std, 15 * Std - Halbtag},  // past the finish: a half day back
      {WKZeitNull, WKZeitNull, 3 * Std, 3 * Std},        // no start: left alone
      {13 * Std, WKZeitNull, WKZeitChipNull, WKZeitChipNull},
  };
  for (const auto& [start, ziel, punch, lifted] : cases) {
    SCOPED_TRACE(testing::Message() << start << " " << ziel << " " << punch);
    auto chip = Record();
    chip->ChipVersion = 5;
    Fill(*chip, {{0, 31, punch}});
    chip->SetStartZiel(start, ziel);
    EXPECT_EQ((*chip->Stempel)[0].CodeZeit, lifted);
  }
}

TEST_F(ChipSatzTest, TwelveHourStartAndFinishOfTheRun) {
  auto chip = Record();
  chip->ChipVersion = 5;
  chip->SetStartZiel(13 * Std, 14 * Std);
  // 13:00 is one half day plus 1:00. The half days go into StartFaktor and only the rest into
  // STart and Ziel, so anyone who reads these two directly gets chip time; GetIstStartZiel adds
  // the half days back.
  EXPECT_EQ(chip->StartFaktor, 1);
  EXPECT_EQ(chip->STart, 1 * Std);
  EXPECT_EQ(chip->Ziel, 2 * Std);
  int32_t start = 0, ziel = 0;
  chip->GetIstStartZiel(start, ziel);
  EXPECT_EQ(start, 13 * Std);
  EXPECT_EQ(ziel, 14 * Std);
  // A finish on the clock before the start lies in the next half day.
  chip->Ziel = 30 * Min;
  chip->GetIstStartZiel(start, ziel);
  // 0:30 is smaller than the 1:00 in STart, so one more half day is added on top of the one in
  // StartFaktor: 0:30 + 12:00 + 12:00 = 24:30.
  EXPECT_EQ(ziel, 24 * Std + 30 * Min);
}

TEST_F(ChipSatzTest, TwelveHourStartPunchBeforeANegativeStartListTime) {
  GlobalChipOptions.PunchStartzeit = true;
  auto chip = Record();
  chip->ChipVersion = 5;
  chip->StartStempel = P(1, 2 * Std);
  chip->SetStartZiel(-10 * Min, WKZeitNull);
  EXPECT_LE(chip->STart, 0);
  // The start list says ten minutes before the zero time. A start punch at 2:00 would lie after
  // it, so it is put a half day earlier, at -10:00.
  EXPECT_EQ(chip->STart, 2 * Std - Halbtag);
}

TEST_F(ChipSatzTest, LongCompetitionToleratesHalfAnHourBackwards) {
  GlobalChipOptions.WKDauerSI = 12;
  const std::tuple<int32_t, int32_t> cases[] = {
      // punch after one at 02:00, stored as
      {1 * Std + 40 * Min, 1 * Std + 40 * Min},           // 20 minutes earlier stays
      {1 * Std + 20 * Min, 13 * Std + 20 * Min},          // 40 minutes earlier is the next half day
      {2 * Std + 10 * Min, 2 * Std + 10 * Min},
  };
  for (const auto& [punch, stored] : cases) {
    SCOPED_TRACE(punch);
    auto chip = Record();
    chip->ChipVersion = 5;
    chip->StartStempel = P(1, 30 * Min);
    // The second punch is judged against the one before it, at 2:00, and not only against the
    // start. That makes list order matter here: the same time can stay or be lifted depending on
    // its predecessor.
    Fill(*chip, {{0, 31, 2 * Std}, {0, 32, punch}});
    chip->SetStartZiel(1 * Std, WKZeitNull);
    EXPECT_EQ((*chip->Stempel)[1].CodeZeit, stored);
  }
}

TEST_F(ChipSatzTest, WeekdayChipPunchesAfterMidnightAreLiftedByADay) {
  // With a start at 23:00, ten past midnight is lifted to 24:10. If the finish is 23:30, that
  // would be past it, so the time stays. A start on a later day keeps its day in StartFaktor, and
  // the punch remains a time within the day.
  const std::tuple<int32_t, int32_t, int32_t, int32_t> cases[] = {
      // start list, finish, punch, lifted
      {23 * Std, WKZeitNull, 10 * Min, Tag + 10 * Min},
      {23 * Std, WKZeitNull, 23 * Std + 10 * Min, 23 * Std + 10 * Min},
      {23 * Std, 23 * Std + 30 * Min, 10 * Min, 10 * Min},  // beyond the finish: left alone
      {Tag + 1 * Std, Tag + 2 * Std, 1 * Std + 10 * Min, 1 * Std + 10 * Min},
  };
  for (const auto& [start, ziel, punch, lifted] : cases) {
    SCOPED_TRACE(testing::Message() << start << " " << ziel << " " << punch);
    auto chip = Record();
    chip->ChipVersion = 8;
    Fill(*chip, {{0, 31, punch}});
    chip->LastPostenStempel = P(31, punch);
    chip->SetStartZiel(start, ziel);
    EXPECT_EQ((*chip->Stempel)[0].CodeZeit, lifted);
    EXPECT_EQ(chip->LastPostenStempel.CodeZeit, lifted);
  }
}

TEST_F(ChipSatzTest, WeekdayChipStartOnALaterDay) {
  auto chip = Record();
  chip->ChipVersion = 6;
  chip->SetStartZiel(Tag + 1 * Std, Tag + 2 * Std);
  // On weekday chips StartFaktor counts whole days, not the half days of version 5. Code that uses
  // it must look at the version first.
  EXPECT_EQ(chip->StartFaktor, 1);
  EXPECT_EQ(chip->STart, 1 * Std);
  EXPECT_EQ(chip->Ziel, 2 * Std);
  int32_t start = 0, ziel = 0;
  chip->GetIstStartZiel(start, ziel);
  EXPECT_EQ(start, Tag + 1 * Std);
  EXPECT_EQ(ziel, Tag + 2 * Std);
}

TEST_F(ChipSatzTest, CheckPunchesLongAfterTheStartBelongToTheDayBefore) {
  auto chip = Record();
  chip->ChipVersion = 6;
  chip->CHeckStempel = P(2, 23 * Std);
  chip->ClearStempel = P(1, 22 * Std);
  chip->StartStempel = P(3, 59 * Min);
  chip->SetStartZiel(1 * Std, WKZeitNull);
  // 23:00 would be 22 hours after the 1:00 start, which no check punch can be, so a day is taken
  // off and it becomes -1:00. The start punch at 0:59 is close to the start and stays.
  EXPECT_EQ(chip->CHeckStempel.CodeZeit, 23 * Std - Tag);
  EXPECT_EQ(chip->ClearStempel.CodeZeit, 22 * Std - Tag);
  EXPECT_EQ(chip->StartStempel.CodeZeit, 59 * Min);
}

TEST_F(ChipSatzTest, PunchesReplaceStartListAndFinish) {
  // Type 0 lets the punch replace a time that is already there, so 1:00 becomes 1:01. Type 1 uses
  // the punch only to fill a gap: the given 1:00 and 2:00 stay, and only the WKZeitNull row takes
  // the punches.
  const std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t> cases[] = {
      // start type, finish type, start list, finish, expected start, expected finish
      {0, 0, 1 * Std, 2 * Std, 1 * Std + 1 * Min, 2 * Std + 2 * Min},
      {1, 1, 1 * Std, 2 * Std, 1 * Std, 2 * Std},                       // online: only when missing
      {1, 1, WKZeitNull, WKZeitNull, 1 * Std + 1 * Min, 2 * Std + 2 * Min},
  };
  for (const auto& [startTyp, zielTyp, startList, finish, start, ziel] : cases) {
    SCOPED_TRACE(testing::Message() << startTyp << " " << zielTyp << " " << startList);
    GlobalChipOptions.PunchStartzeit = true;
    GlobalChipOptions.PunchZielzeit = true;
    GlobalChipOptions.StartpostenTyp = startTyp;
    GlobalChipOptions.ZielpostenTyp = zielTyp;
    auto chip = Record();
    chip->ChipVersion = 8;
    chip->StartStempel = P(1, 1 * Std + 1 * Min);
    chip->ZielStempel = P(2, 2 * Std + 2 * Min);
    chip->SetStartZiel(startList, finish);
    int32_t a = 0, z = 0;
    chip->GetIstStartZiel(a, z);
    EXPECT_EQ(a, start);
    EXPECT_EQ(z, ziel);
  }
}

TEST_F(ChipSatzTest, StartAndFinishAreRoundedToTheCalculationFormat) {
  TChipOptions options;
  // Built directly and not through Record, because Record uses the format with hundredths, where
  // nothing would be cut. With whole seconds, 99 hundredths drop to 0 and 150 to 100, so the time
  // is cut and never raised to the next second.
  TChipSatz chip(-1, TWKZeitFormat::SSMMSS, TWKZeitFormat::SSMMSS, Montag, 0, false, options, false, 0);
  chip.ChipVersion = 8;
  chip.SetStartZiel(1 * Std + 99, 2 * Std + 150);
  EXPECT_EQ(chip.STart, 1 * Std);
  EXPECT_EQ(chip.Ziel, 2 * Std + 100);
}

TEST_F(ChipSatzTest, RunningTimeOfAPunch) {
  // For version 5, 0:10 - 11:00 is -10:50, and a half day makes it 1:10. A weekday chip has no
  // such excuse: a punch before the start gives WKZeitChipNull, while a missing punch or start
  // gives WKZeitNull.
  const std::tuple<int, int32_t, int32_t, int32_t> cases[] = {
      // version, start, punch, running time
      {8, 1 * Std, 1 * Std + 5 * Min, 5 * Min},
      {8, 1 * Std, 59 * Min, WKZeitChipNull},   // before the start
      {5, 11 * Std, 10 * Min, 1 * Std + 10 * Min},  // into the next half day
      {8, 1 * Std, WKZeitNull, WKZeitNull},
      {8, WKZeitNull, 5 * Min, WKZeitNull},
  };
  for (const auto& [version, start, punch, lauf] : cases) {
    SCOPED_TRACE(testing::Message() << version << " " << start << " " << punch);
    auto chip = Record();
    chip->ChipVersion = static_cast<uint8_t>(version);
    chip->STart = start;
    EXPECT_EQ(chip->GetLaufZeit(punch), lauf);
  }
}

TEST_F(ChipSatzTest, MovingTimes) {
  auto chip = Record();
  chip->StartStempel = P(1, 10 * Min);
  chip->CHeckStempel = P(2, WKZeitChipNull);
  chip->ClearStempel = P(3, 1 * Min);
  Fill(*chip, {{0, 31, 20 * Min}, {0, 32, WKZeitNull}, {0, 33, 359 * Std}});
  chip->MoveZeiten(-5 * Min);
  EXPECT_EQ(chip->StartStempel.CodeZeit, 5 * Min);
  EXPECT_EQ(chip->CHeckStempel.CodeZeit, WKZeitNull);  // a station error is lost
  // 1 minute less 5 is -4 minutes, and a negative result is put into the day before midnight as
  // Tag - 4 * Min. Large values are not wrapped in the same way: 359 hours stay at about 359
  // hours.
  EXPECT_EQ(chip->ClearStempel.CodeZeit, Tag - 4 * Min);
  EXPECT_EQ(chip->ZielStempel.CodeZeit, WKZeitNull);
  EXPECT_EQ(Zeiten(*chip->Stempel), (std::vector<int32_t>{15 * Min, WKZeitNull, 359 * Std - 5 * Min}));
}

TEST_F(ChipSatzTest, MovingPastTheLargestTimeGivesNoTime) {
  auto chip = Record();
  Fill(*chip, {{0, 31, 998 * Std}});
  // Placeholder
  chip->MoveZeiten(2 * Std);
  // Not a value in the range of station errors.
  EXPECT_EQ((*chip->Stempel)[0].CodeZeit, WKZeitNull);
}

}  // namespace

}  // namespace chip_satz_test
