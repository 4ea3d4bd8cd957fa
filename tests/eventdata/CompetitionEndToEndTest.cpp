// A small competition from the first table to the result list: two classes
// with a course each, six runners and a team created in a competition
// folder; every runner's card read from the SportIdent or the Emit station
// simulator through its driver, stored, evaluated against the course and
// placed. The outcome is compared with a table worked out by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HandCompetitionSupport.h"
#include "WKTestSupport.h"
#include "eventdata/QVWKDaten.h"
#include "foundation/AllgemeinVariants.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "punch/ChipDaten.h"
#include "punch/EmitMessages.h"
#include "punch/SIControlCard.h"
#include "punch/VoidedLegs.h"
#include "tests/platform/db/MemDataSet.h"
#include "tests/punch/EmitTestSupport.h"
#include "tests/punch/SICardImages.h"
#include "tests/support/RecordingWaitBox.h"

namespace competition_end_to_end_test {

namespace {

using namespace handcompetition;

// An SI card 9 as the runner leaves the finish.
TSISimCard SICard(const THandRunner& R) {
  TSISimCard card;
  card.Kind = 9;
  card.Number = R.SIChipNr;
  card.Memory = SICardImage(R);
  return card;
}

// The moment an Emit card is read: two minutes after the finish.
std::int32_t EmitLeseNachStart(const THandRunner& R) { return R.ZielNachStart + Zeit(2); }

// An Emit card counts seconds from the runner's start; after the controls
// come the finish unit and the reading unit.
TEmitSimCard EmitCard(const THandRunner& R) {
  TEmitSimCard card;
  card.Number = R.EmitChipNr;
  const auto slot = [](int ACode, std::int32_t ANach) {
    return TEmitSimSlot{static_cast<std::uint8_t>(ACode), static_cast<std::uint16_t>(ANach / WKZeitSekunde)};
  };
  card.Slots.push_back(slot(0, 0));
  for (const THandPunch& p : R.Punches) card.Slots.push_back(slot(p.Code, p.NachStart));
  card.Slots.push_back(slot(EmitZielCode1, R.ZielNachStart));
  card.Slots.push_back(slot(EmitLeserCode, EmitLeseNachStart(R)));
  card.Text = R.Name;
  return card;
}

// The reading unit's clock when the card is read: year, month, day, hour,
// minute, second.
std::string MTRClockAt(std::int32_t AUhrzeit) {
  const int s = AUhrzeit / WKZeitSekunde;
  return std::string{26, 6, 14, static_cast<char>(s / 3600), static_cast<char>(s / 60 % 60),
                     static_cast<char>(s % 60)};
}

// Reads each runner's card the way the readout window gets it: the card goes
// into the simulated station and the driver queues what it read.
class TCardStation {
public:
  virtual ~TCardStation() = default;
  // False when the driver queued no card within a generous bound.
  virtual bool Read(const THandRunner& R, TChipSatz& AChip) = 0;

protected:
  template <typename TTreiber>
  bool WaitForCard(TTreiber& ATreiber, std::size_t ACount) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ATreiber.ControlcardListe.size() < ACount && std::chrono::steady_clock::now() < end)
      Dispatcher.WaitAndProcess(20);
    return ATreiber.ControlcardListe.size() >= ACount;
  }
  void Settle() {
    for (int i = 0; i < 5; ++i) Dispatcher.WaitAndProcess(20);
  }

  TQueueDispatcher Dispatcher;
  TSerialPort Port{&Dispatcher};
  TFakeLED LED;
};

class TSIReadoutStation : public TCardStation {
public:
  TSIReadoutStation() {
    TSISimStation st;
    st.ModeId = 5;
    st.AutoSend = false;
    Sim = std::make_unique<TSIStationSimulator>(st);
    Treiber = TSITreiber::CreateSITreiber(&Owner, "", &Port, &LED, 1, false);
    Treiber->KeepQuiet = true;
    Port.SetDeviceName(Sim->DevicePath());
    Treiber->StartLeseStation();
  }
  bool Read(const THandRunner& R, TChipSatz& AChip) override {
    const std::size_t n = Treiber->ControlcardListe.size() + 1;
    Sim->InsertCard(SICard(R));
    if (!WaitForCard(*Treiber, n)) return false;
    Sim->PullCard();
    Settle();
    AChip.ReadFromSIKarte(static_cast<const TSIControlCard&>(*Treiber->ControlcardListe.back()));
    return true;
  }

private:
  TFakeOwner Owner;
  std::unique_ptr<TSIStationSimulator> Sim;
  std::unique_ptr<TSITreiber> Treiber;
};

// An MTR: it sends every card it reads with its own clock.
class TEmitReadoutStation : public TCardStation {
public:
  TEmitReadoutStation() {
    Sim = std::make_unique<TEmitReaderSimulator>(EmitMTR);
    Treiber = TEmitTreiber::CreateEmitTreiber(&Owner, "", &Port, &LED, 0, false, EmitMTR);
    Treiber->KeepQuiet = true;
    Treiber->TimeOutUnitMs = 100;
    Port.SetDeviceName(Sim->DevicePath());
    Treiber->StartLeseStation();
  }
  bool Read(const THandRunner& R, TChipSatz& AChip) override {
    const std::size_t n = Treiber->ControlcardListe.size() + 1;
    const std::int32_t lese = NullZeit + R.Start + EmitLeseNachStart(R);
    Sim->Send(EmitSimMTRCard(EmitCard(R), 17, MTRClockAt(lese)));
    if (!WaitForCard(*Treiber, n)) return false;
    AChip.ReadFromECard(static_cast<const TEmitControlCard&>(*Treiber->ControlcardListe.back()));
    return true;
  }

private:
  TEmitFakeOwner Owner;
  std::unique_ptr<TEmitReaderSimulator> Sim;
  std::unique_ptr<TEmitTreiber> Treiber;
};

// --- the competition -----------------------------------------------------------------

struct TSystemCase {
  const char* Name;
  std::int32_t ChipSystem;
};

void PrintTo(const TSystemCase& c, std::ostream* os) { *os << c.Name; }

class CompetitionEndToEndTest : public THandCompetitionTest, public ::testing::WithParamInterface<TSystemCase> {
protected:
  void SetUp() override {
    TWKSettingsTest::SetUp();
    SetUpCompetition(GetParam().ChipSystem);
  }

  std::unique_ptr<TCardStation> Station() const {
    if (IsEmit()) return std::make_unique<TEmitReadoutStation>();
    return std::make_unique<TSIReadoutStation>();
  }

  // Reads every card through the station; ASSERT-style failures end the test.
  void ReadAllCards(const std::function<void(TChipSatz&, const THandRunner&)>& AWithReadout) {
    auto station = Station();
    for (const THandRunner& r : HandTable()) {
      auto chip = NewChip();
      ASSERT_TRUE(station->Read(r, *chip)) << r.Name;
      AWithReadout(*chip, r);
    }
  }

  // The result list as rows of text: id, name, running time, status,
  // place and time behind the best.
  std::vector<std::string> ResultRows(TMemDataSet& APlaces) {
    std::vector<std::string> rows;
    for (const THandRunner& r : HandTable()) {
      EXPECT_TRUE(Teiln->Locate("IdNr", Variant(r.IdNr), 0));
      const std::int32_t zeit = VarToInt(Teiln->FieldByName("Zeit1")->Value());
      const int ncKen = VarToInt(Teiln->FieldByName("NCKen1")->Value());
      std::string pl = "none", diff;
      if (APlaces.Locate("IdNr", Variant(r.IdNr), 0)) {
        const TField* place = APlaces.FieldByName("Pl1");
        pl = place->IsNull() ? "-" : std::to_string(place->AsInteger());
        diff = std::to_string(APlaces.FieldByName("Diff1")->AsInteger());
      }
      rows.push_back(Row(r, zeit, ncKen, pl, diff));
    }
    return rows;
  }
  static std::vector<std::string> HandRows() {
    std::vector<std::string> rows;
    for (const THandRunner& r : HandTable())
      rows.push_back(Row(r, r.Zeit, r.NCKen, r.Pl, std::string(r.Pl) == "none" ? "" : std::to_string(r.Diff)));
    return rows;
  }
  static std::string Row(const THandRunner& R, std::int32_t AZeit, int ANCKen, const std::string& APl,
                         const std::string& ADiff) {
    return std::to_string(R.IdNr) + " " + R.Name + " time " + std::to_string(AZeit) + " status " +
           std::to_string(ANCKen) + " place " + APl + " diff " + ADiff;
  }

};

TEST_P(CompetitionEndToEndTest, TheStageSettingsComeBackFromTheCompetitionFolder) {
  EXPECT_EQ(Daten->ChipSystem, GetParam().ChipSystem);
  EXPECT_EQ(Daten->EtappeNullZeit[1], NullZeit);
  EXPECT_EQ(Daten->EtappeNzDatum[1], StageDate());
  EXPECT_TRUE(Daten->EtappeChipOptions[1].PunchZielzeit);
  EXPECT_EQ(Daten->EtappeChipOptions[1].EmitZielCodeNr[0], IsEmit() ? EmitZielCode1 : -1);
}

// The runner's control punches in order and, once the start list's start
// is set, his start and finish, all as competition times.
void ExpectRunnersReadout(TChipSatz& AChip, const THandRunner& R) {
  AChip.SetStartZiel(R.Start, WKZeitNull);
  std::vector<int> codes, wantCodes;
  std::vector<std::int32_t> zeiten, wantZeiten;
  for (int i = 0; i < AChip.Stempel->Count(); ++i) {
    const TTeilnStempel& s = (*AChip.Stempel)[i];
    if (s.CodeNr == EmitZielCode1 || s.CodeNr == EmitLeserCode) continue;
    codes.push_back(s.CodeNr);
    zeiten.push_back(s.CodeZeit);
  }
  for (const THandPunch& p : R.Punches) {
    wantCodes.push_back(p.Code);
    wantZeiten.push_back(R.Start + p.NachStart);
  }
  EXPECT_EQ(codes, wantCodes);
  EXPECT_EQ(zeiten, wantZeiten);
  std::int32_t start = 0, ziel = 0;
  AChip.GetIstStartZiel(start, ziel);
  EXPECT_EQ(start, R.Start);
  EXPECT_EQ(ziel, R.Start + R.ZielNachStart);
}

// Every card read through the station and its driver gives the runner's
// chip and punches, and so does the readout stored in the stage's chip
// table and read back.
TEST_P(CompetitionEndToEndTest, CardsReadThroughTheStationComeBackFromTheChipTable) {
  OpenTables();
  ReadAllCards([&](TChipSatz& AChip, const THandRunner& R) {
    SCOPED_TRACE(R.Name);
    EXPECT_EQ(AChip.ChipNr, static_cast<std::int32_t>(IsEmit() ? R.EmitChipNr : R.SIChipNr));
    auto asRead = NewChip();
    ASSERT_TRUE(asRead->Clone(AChip));
    ExpectRunnersReadout(*asRead, R);
    AChip.IdNr = R.IdNr;
    AChip.WriteToDB(*Chip, false);
    auto stored = NewChip();
    stored->IdNr = R.IdNr;
    ASSERT_TRUE(stored->ReadFromDB(*Chip));
    EXPECT_EQ(stored->ChipNr, AChip.ChipNr);
    ExpectRunnersReadout(*stored, R);
  });
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
}

// The whole road: read, store, evaluate, place; then the result list
// against the hand-computed table.
TEST_P(CompetitionEndToEndTest, TheResultListMatchesTheHandComputedTable) {
  OpenTables();
  std::vector<std::string> superfluous, missing;
  std::vector<std::int32_t> annasSplits;
  ReadAllCards([&](TChipSatz& AChip, const THandRunner& R) {
    StoreAndEvaluate(AChip, R);
    const TTeilnStempelList& splits = *ChipVoid->TeilZeiten;
    if (R.IdNr == 1)
      for (int i = 0; i < splits.Count(); ++i) annasSplits.push_back(splits[i].CodeZeit);
    for (int i = 0; i < ChipVoid->FehlendeStempel->Count(); ++i) {
      const TTeilnStempel& s = (*ChipVoid->FehlendeStempel)[i];
      superfluous.push_back(std::string(R.Name) + " " + std::to_string(s.CodeNr) + " after " +
                            std::to_string(s.PNr) + " at " + std::to_string(s.CodeZeit));
    }
    for (int i = 0; i < ChipVoid->Stempel->Count(); ++i)
      if ((*ChipVoid->Stempel)[i].CodeZeit == KontrolleOhneStempel)
        missing.push_back(std::string(R.Name) + " " + std::to_string((*ChipVoid->Stempel)[i].CodeNr));
  });
  ASSERT_FALSE(HasFatalFailure());
  // Bert's 45 came after control 1 (31), 6:20 into his run; Carl lacks 33.
  EXPECT_EQ(superfluous, std::vector<std::string>{"Bert 45 after 1 at " + std::to_string(Zeit(6, 20))});
  EXPECT_EQ(missing, std::vector<std::string>{"Carl 33"});
  // Anna's legs: to 31, 32, 33, 34 and from 34 to the finish.
  EXPECT_EQ(annasSplits, (std::vector<std::int32_t>{Zeit(4, 12), Zeit(5, 28), Zeit(5, 25), Zeit(6, 25), Zeit(3, 30)}));
  auto places = NewPlaces();
  Daten->RechneTagesErgebnisse(*Kat, *Teiln, *RefTeiln, *Team, *places, 1);
  EXPECT_EQ(ResultRows(*places), HandRows());
}

// Readouts stored without any evaluation: the stage's re-check takes the
// finish from each readout and stores the running time, and a second
// re-check finds nothing left to correct.
TEST_P(CompetitionEndToEndTest, TheReCheckOfTheStageFillsTheSameTimes) {
  OpenTables();
  ReadAllCards([&](TChipSatz& AChip, const THandRunner& R) {
    AChip.IdNr = R.IdNr;
    AChip.WriteToDB(*Chip, false);
  });
  ASSERT_FALSE(HasFatalFailure());
  CloseTables();
  TRecordingWaitBoxService boxes;
  Daten->CheckEtappeStempelZeiten(1);
  EXPECT_EQ(boxes.Count("label Korrigiere Start-/Zielzeiten ..."), 1);
  Daten->CheckEtappeStempelZeiten(1);
  EXPECT_EQ(boxes.Count("label Korrigiere Start-/Zielzeiten ..."), 1) << "the second re-check corrected rows";
  OpenTables();
  std::vector<std::string> got, want;
  for (const THandRunner& r : HandTable()) {
    ASSERT_TRUE(Teiln->Locate("IdNr", Variant(r.IdNr), 0));
    got.push_back(std::string(r.Name) + " " + std::to_string(VarToInt(Teiln->FieldByName("Ziel1")->Value())) + " " +
                  std::to_string(VarToInt(Teiln->FieldByName("Zeit1")->Value())));
    want.push_back(std::string(r.Name) + " " + std::to_string(r.Start + r.ZielNachStart) + " " +
                   std::to_string(r.Zeit));
  }
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(ChipSystems, CompetitionEndToEndTest,
                         ::testing::Values(TSystemCase{"SportIdent", ChipSystemSportIdent},
                                           TSystemCase{"Emit", ChipSystemEmit}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

}  // namespace competition_end_to_end_test
