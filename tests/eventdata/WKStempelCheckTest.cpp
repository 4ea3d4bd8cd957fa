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
#include "platform/guiapi/WaitBoxService.h"
#include "platform/rtl/Variant.h"

namespace w_k_stempel_check_test {

namespace {

constexpr std::int32_t Uhr(int AStunde, int AMinute, int ASekunde = 0, int AHundertstel = 0) {
  return AStunde * WKZeitStunde + AMinute * WKZeitMinute + ASekunde * WKZeitSekunde + AHundertstel;
}

// What the re-check left in a participant's stage columns; Start and Ziel
// are empty when the column is Null.
struct TStored {
  std::optional<std::int32_t> Start, Ziel;
  std::int32_t Zeit = WKZeitNull;
};

class WKStempelCheckTest : public TWKSettingsTest {
protected:
  void SetUp() override {
    TWKSettingsTest::SetUp();
    WK = Folder.Path() + "Data/Lauf1";
    TQVWKDaten::CreateNeuenWK(WK, 2);
    Daten = TQVWKDaten::Create(WK);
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
    Daten.reset();
    TWKSettingsTest::TearDown();
  }

  TChipOptions& Options(int AStage = 1) { return Daten->EtappeChipOptions.at(AStage); }
  void AddRow(const std::string& ATable, const TRowValues& AValues) { AppendRow(WK, ATable, AValues); }
  // A participant of stage 1; a start or finish of -1 leaves the column Null.
  void AddTeiln(int AIdNr, std::int32_t AStart, std::int32_t AZiel, std::int32_t AZeit, int AChipNr = 0) {
    TRowValues values = {{"IdNr", AIdNr}, {"KatNr", 1}, {"Zeit1", AZeit}};
    values.emplace_back("Start1", AStart < 0 ? Null() : Variant(AStart));
    values.emplace_back("Ziel1", AZiel < 0 ? Null() : Variant(AZiel));
    if (AChipNr > 0) values.emplace_back("ChipNr1", AChipNr);
    AddRow("Teiln", values);
  }
  void AddOnlinePunch(int ATeilnIdNr, int AopTyp, std::int32_t AWKZeit) {
    AddRow("SpPunch1", {{"TeilnIdNr", ATeilnIdNr}, {"opTyp", AopTyp}, {"CodeNr", 0}, {"PNr", 0}, {"WKZeit", AWKZeit}});
  }
  void AddFinishLog(int AChipNr, int AZTyp, std::int32_t AZeit) {
    AddRow("FinishLog1", {{"ChipNr", AChipNr}, {"ZTyp", AZTyp}, {"Zeit", AZeit}});
  }
  TStored Stored(int AIdNr, int AStage = 1) const {
    auto teiln = Table(WK, "Teiln");
    teiln->Open();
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
    std::vector<std::string> events = {"create " + ATitle + "|Ueberpruefe Stempelzeiten ...",
                                       "bar 1 " + std::to_string(ARunners + 1), "show"};
    events.insert(events.end(), static_cast<std::size_t>(ASteps), "step");
    events.push_back("hide");
    return events;
  }

  std::string WK;
  std::unique_ptr<TQVWKDaten> Daten;
  TRecordingWaitBoxService Boxes;
};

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
  Options().PunchZielzeit = true;
  Options().ZielpostenTyp = 1;
  for (const TPrecisionCase& c : cases) {
    Options().WKCalcZeitFormat = c.Precision;
    Daten->CheckEtappeStempelZeiten(1);
    const TStored s = Stored(1);
    EXPECT_EQ(s.Start, Uhr(10, 0)) << int(c.Precision);
    EXPECT_EQ(s.Ziel, c.Ziel) << int(c.Precision);
    EXPECT_EQ(s.Zeit, c.Ziel - Uhr(10, 0)) << int(c.Precision);
  }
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
  EXPECT_EQ(s.Zeit, WKZeitNull);
}

TEST_F(WKStempelCheckTest, EveryStageOfAMultiStageCompetitionIsChecked) {
  AddTeiln(1, Uhr(10, 0), Uhr(10, 40), Uhr(0, 40));
  Daten->CheckStempelZeiten();
  std::vector<std::string> expected = OnePassEvents(1, 1);
  expected.push_back("free");
  const std::vector<std::string> second = OnePassEvents(1, 1, "Chip-Pruefung Tag 2");
  expected.insert(expected.end(), second.begin(), second.end());
  expected.push_back("free");
  EXPECT_EQ(Boxes.Events, expected);
}

}  // namespace

}  // namespace w_k_stempel_check_test
