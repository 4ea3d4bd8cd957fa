// The small competition of the hand-worked result table: two classes with
// a course each, six runners and a team in a competition folder of one
// stage, with what each runner's card holds and what his result must be.
// Tests read the cards their own way, store and evaluate each readout as
// the readout window does, and compare with the table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "WKTestSupport.h"
#include "eventdata/QVWKDaten.h"
#include "foundation/AllgemeinVariants.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"
#include "punch/ChipDaten.h"
#include "punch/ChipOptions.h"
#include "punch/VoidedLegs.h"
#include "tests/platform/db/MemDataSet.h"
#include "tests/punch/SICardImages.h"

namespace handcompetition {

constexpr std::int32_t Zeit(int AMinute, int ASecond = 0) {
  return AMinute * WKZeitMinute + ASecond * WKZeitSekunde;
}

// The stage runs on 14 June 2026 from 10:00 on; times in the tables count
// from there, times on the cards are clock times.
constexpr std::int32_t NullZeit = 10 * WKZeitStunde;
inline TDateTime StageDate() { return EncodeDate(2026, 6, 14); }
inline int StageWeekday() { return DayOfWeek(StageDate()) - 1; }

// The time the evaluation gives a course control that no punch covers.
constexpr std::int32_t KontrolleOhneStempel = WKZeitChipErrFirst;

// The Emit finish unit's code; it is on the card, not on the course.
constexpr int EmitZielCode1 = 100;
constexpr int EmitLeserCode = 250;

struct THandPunch {
  int Code;
  std::int32_t NachStart;  // after the runner's start
};

// A runner with his card, and what the result list must show for him:
// place "-" for nobody's place, "none" for a runner without a places row
// (a team member who does not stand for the team).
struct THandRunner {
  int IdNr;
  const char* Name;
  int KatNr;
  int TeamIdNr;  // 0: no team
  std::uint32_t SIChipNr, EmitChipNr;
  std::int32_t Start;
  std::vector<THandPunch> Punches;
  std::int32_t ZielNachStart;

  std::int32_t Zeit;
  int NCKen;
  const char* Pl;
  std::int32_t Diff;
};

inline const std::vector<int> Bahn1 = {31, 32, 33, 34};
inline const std::vector<int> Bahn2 = {41, 42, 43};

// Class 1: Anna and Bert tie (Bert's punch 45 is superfluous and harmless);
// Carl is fastest but skipped 33. Class 2: Dora alone, and the team of Emil
// (leader) and Fritz, which ran from the first start to the last finish.
inline const std::vector<THandRunner>& HandTable() {
  static const std::vector<THandRunner> table = {
      {1, "Anna", 1, 0, 1000101, 200101, Zeit(10),
       {{31, Zeit(4, 12)}, {32, Zeit(9, 40)}, {33, Zeit(15, 5)}, {34, Zeit(21, 30)}}, Zeit(25),
       Zeit(25), 0, "1", 0},
      {2, "Bert", 1, 0, 1000102, 200102, Zeit(12),
       {{31, Zeit(3, 55)}, {45, Zeit(6, 20)}, {32, Zeit(10, 2)}, {33, Zeit(16, 48)}, {34, Zeit(22, 10)}},
       Zeit(25), Zeit(25), 0, "1", 0},
      {3, "Carl", 1, 0, 1000103, 200103, Zeit(14), {{31, Zeit(4, 30)}, {32, Zeit(9, 15)}, {34, Zeit(17, 40)}},
       Zeit(22), Zeit(22), 3, "-", WKZeitNull},
      {4, "Dora", 2, 0, 1000104, 200104, Zeit(16), {{41, Zeit(8, 5)}, {42, Zeit(17, 20)}, {43, Zeit(26, 45)}},
       Zeit(31), Zeit(31), 0, "2", Zeit(1)},
      {5, "Emil", 2, 1, 1000105, 200105, Zeit(20), {{41, Zeit(7, 10)}, {42, Zeit(15, 30)}, {43, Zeit(23, 5)}},
       Zeit(28), Zeit(28), 0, "1", 0},
      {6, "Fritz", 2, 1, 1000106, 200106, Zeit(20), {{41, Zeit(9, 2)}, {42, Zeit(18, 11)}, {43, Zeit(25, 40)}},
       Zeit(30), Zeit(30), 0, "none", 0},
  };
  return table;
}

// --- cards ---------------------------------------------------------------------------

// The memory of an SI card 9 as the runner leaves the finish: check and
// start station punched before the start, the controls, and the finish
// station.
inline std::string SICardImage(const THandRunner& R) {
  std::vector<TCardPunch> punches;
  for (const THandPunch& p : R.Punches) punches.push_back({p.Code, NullZeit + R.Start + p.NachStart, StageWeekday()});
  std::string memory = SICard8FamilyImage(9, R.SIChipNr, punches);
  Put(memory, 8, CardRecord({0, NullZeit + R.Start - Zeit(3), StageWeekday()}));
  Put(memory, 12, CardRecord({0, NullZeit + R.Start, StageWeekday()}));
  Put(memory, 16, CardRecord({0, NullZeit + R.Start + R.ZielNachStart, StageWeekday()}));
  return memory;
}

class THandCompetitionTest : public TWKSettingsTest {
protected:
  // Creates the competition of the hand table for the chip system.
  void SetUpCompetition(std::int32_t AChipSystem) {
    ChipSystem = AChipSystem;
    WK = Folder.Path() + "Data/Lauf1";
    CopyNewCompetition(WK, 1);
    ConfigureStage();
    Daten = TQVWKDaten::Create(WK);
    SetWKDaten(Daten.get());
    EnterCompetition();
  }
  void TearDown() override {
    CloseTables();
    SetWKDaten(nullptr);
    Daten.reset();
    TWKSettingsTest::TearDown();
  }

  bool IsEmit() const { return ChipSystem == ChipSystemEmit; }

  // The stage's timing as the settings dialogs store it: start from the
  // start list, finish from the finish punch on the card.
  void ConfigureStage() {
    auto daten = TQVWKDaten::Create(WK);
    daten->ChipSystem = ChipSystem;
    daten->EtappeNzDatum[1] = StageDate();
    daten->EtappeNullZeit[1] = NullZeit;
    TChipOptions& o = daten->EtappeChipOptions[1];
    o.PunchStartzeit = false;
    o.PunchZielzeit = true;
    o.ZielpostenTyp = 0;
    o.WKCalcZeitFormat = TWKZeitFormat::MMMSS;
    o.EmitZielCodeNr = {IsEmit() ? EmitZielCode1 : -1, -1, -1};
    o.ChipOptionsOK = true;
    daten->WriteWKCfg(0, 0);
  }

  // A row appended as the entry windows append it: defaults first.
  void AppendInitialised(const std::string& ATable, void (*AInit)(TVersoTable&), const TRowValues& AValues) {
    auto table = Table(WK, ATable);
    table->Open();
    table->Append();
    AInit(*table);
    for (const auto& [name, value] : AValues) table->FieldByName(name)->SetValue(value);
    table->Post();
    table->Close();
  }

  // The course row as the course window makes it, its codes stored by the
  // chip record's course writer.
  void AddCourse(int ABahnNr, const std::vector<int>& ACodes) {
    AppendInitialised("Bahnen1", &TQVWKDaten::InitBAhnenRec,
                      {{"BahnNr", ABahnNr}, {"TbNr", 1}, {"Bez", "Bahn " + std::to_string(ABahnNr)}});
    auto bahnen = Table(WK, "Bahnen1");
    bahnen->Open();
    TChipSatz::WriteQVBahnPostenToDB(ABahnNr, *bahnen, std::vector<std::int32_t>(ACodes.begin(), ACodes.end()));
    bahnen->Close();
  }

  void EnterCompetition() {
    AddCourse(1, Bahn1);
    AddCourse(2, Bahn2);
    AppendInitialised("Kat", &TQVWKDaten::InitKatRec, {{"KatNr", 1}, {"KatKurz", "H21"}, {"BahnNr1", 1}});
    AppendInitialised("Kat", &TQVWKDaten::InitKatRec, {{"KatNr", 2}, {"KatKurz", "D21"}, {"BahnNr1", 2}});
    AppendInitialised("Team", &TQVWKDaten::InitTeamRec, {{"IdNr", 1}, {"LeaderIdNr", 5}});
    for (const THandRunner& r : HandTable()) {
      TRowValues values = {{"IdNr", r.IdNr},
                           {"Name", r.Name},
                           {"KatNr", r.KatNr},
                           {"ChipNr1", static_cast<int>(IsEmit() ? r.EmitChipNr : r.SIChipNr)},
                           {"Start1", r.Start}};
      if (r.TeamIdNr > 0) values.emplace_back("TeamIdNr", r.TeamIdNr);
      AppendInitialised("Teiln", &TQVWKDaten::InitTeilnRec, values);
    }
  }

  // A chip record with the stage's settings, as the readout window makes it.
  std::unique_ptr<TChipSatz> NewChip() const {
    return std::make_unique<TChipSatz>(-1, TWKZeitFormat::MMMSS, Daten->EtappeChipOptions[1].WKCalcZeitFormat,
                                       Daten->EtappeNzDatum[1], Daten->EtappeNullZeit[1], true,
                                       Daten->EtappeChipOptions[1], Daten->HiddenCodeMode,
                                       Daten->MAxTeamStempelDiff);
  }

  void OpenTables() {
    Teiln = Table(WK, "Teiln");
    RefTeiln = Table(WK, "Teiln");
    Team = Table(WK, "Team");
    Kat = Table(WK, "Kat");
    Bahnen = Table(WK, "Bahnen1");
    RefBahnen = Table(WK, "Bahnen1");
    Chip = Table(WK, "Chip1");
    PosReserv = Table(WK, "PosReserv1");
    for (auto* t : AllTables()) (*t)->Open();
    RefTeiln->SetFiltered(true);
    Voided.ReadfromDB(1);
    ChipVoid = NewChip();
  }
  void CloseTables() {
    for (auto* t : AllTables())
      if (*t) (*t)->Close();
  }
  std::vector<std::unique_ptr<TVersoTable>*> AllTables() {
    return {&Teiln, &RefTeiln, &Team, &Kat, &Bahnen, &RefBahnen, &Chip, &PosReserv};
  }

  // The readout window's road for one runner: the card's readout stored in
  // the stage's chip table, start and finish taken from the stored readout,
  // the running time evaluated against the course and stored with the
  // row in edit, and the status of a missing punch set.
  void StoreAndEvaluate(TChipSatz& ARead, const THandRunner& R) {
    ARead.IdNr = R.IdNr;
    ARead.WriteToDB(*Chip, false);
    ASSERT_TRUE(Teiln->Locate("IdNr", Variant(R.IdNr), 0));
    Teiln->Edit();
    TakeStartZiel(R.IdNr);
    TQVWKDaten::CalcLaufZeit(1, *Teiln, *Kat, *Bahnen, *RefBahnen, *Chip, *PosReserv, *ChipVoid, Voided);
    Teiln->FieldByName("NCKen1")->SetAsInteger(ChipVoid->IsFehlstempel ? 3 : 0);
    Teiln->Post();
  }

  void TakeStartZiel(int AIdNr) {
    auto stored = NewChip();
    stored->IdNr = AIdNr;
    ASSERT_TRUE(stored->ReadFromDB(*Chip));
    stored->SetStartZiel(VarToInt(Teiln->FieldByName("Start1")->Value()),
                         VarToInt(Teiln->FieldByName("Ziel1")->Value()));
    std::int32_t start = WKZeitNull, ziel = WKZeitNull;
    stored->GetIstStartZiel(start, ziel);
    if (start < WKZeitNull) Teiln->FieldByName("Start1")->SetAsInteger(start);
    if (ziel < WKZeitNull) Teiln->FieldByName("Ziel1")->SetAsInteger(ziel);
  }

  std::unique_ptr<TMemDataSet> NewPlaces() {
    auto places = std::make_unique<TMemDataSet>(
        nullptr, std::vector<TMemColumn>{{"IdNr", ftInteger}, {"Pl1", ftInteger}, {"Diff1", ftInteger},
                                         {"GesPl", ftInteger}});
    places->Open();
    return places;
  }

  std::int32_t ChipSystem = 0;
  std::string WK;
  std::unique_ptr<TQVWKDaten> Daten;
  std::unique_ptr<TVersoTable> Teiln, RefTeiln, Team, Kat, Bahnen, RefBahnen, Chip, PosReserv;
  TVoidedLegsList Voided;
  std::unique_ptr<TChipSatz> ChipVoid;
};

}  // namespace handcompetition
