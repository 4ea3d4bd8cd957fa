// The result calculation of a large stage, timed: a competition of 5,000
// runners in 20 classes (a course each, 12 to 18 controls) is created in a
// temporary folder and every runner gets a SportIdent readout in the
// stage's chip table, some with a skipped control, some with a superfluous
// punch. Then:
//   store      the readouts written into the chip table one by one;
//   lookup     one column of the chip table found by its name, as storing
//              and reading a readout does for every punch slot;
//   evaluate   each runner's readout read back and checked against his
//              course, with the running time and the status stored in his
//              row (runners per second);
//   place      the places and time differences of every class, after a
//              bare walk through the runners class by class;
//   re-check   the stage's punch-time re-check twice: over a stage whose
//              stored times all agree (one read pass), and after one row was
//              spoiled, so that the correcting pass runs over every runner.
// The aim for the places of a whole competition is well under a second.
//
// Usage: results_bench [runners]   (5000 by default)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "eventdata/QVWKDaten.h"
#include "foundation/AppCfg.h"
#include "platform/db/Fields.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Variant.h"
#include "punch/ChipDaten.h"
#include "punch/TableHelpers.h"
#include "punch/VoidedLegs.h"
#include "tests/platform/db/MemDataSet.h"
#include "tests/support/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int KatAnz = 20;
constexpr std::int32_t NullZeit = 10 * WKZeitStunde;

double SecondsSince(Clock::time_point AStart) {
  return std::chrono::duration<double>(Clock::now() - AStart).count();
}

TDateTime StageDate() { return EncodeDate(2026, 6, 14); }

std::vector<std::int32_t> CourseCodes(int AKatNr) {
  std::vector<std::int32_t> codes;
  const int n = 12 + AKatNr % 7;
  for (int i = 0; i < n; ++i) codes.push_back(31 + (AKatNr * 11 + i * 17) % 150);
  return codes;
}

// One synthetic runner: his class, start and finish, and the punches on his card.
struct TSynthRunner {
  int IdNr = 0;
  int KatNr = 0;
  std::int32_t Start = 0, Ziel = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> Punches;  // code, competition time
};

// One runner in twenty skips a control, one in ten punches a control that
// is not on his course.
TSynthRunner MakeRunner(int AIdNr, std::mt19937& ARandom) {
  TSynthRunner r;
  r.IdNr = AIdNr;
  r.KatNr = (AIdNr - 1) % KatAnz + 1;
  r.Start = ((AIdNr - 1) / KatAnz) * 30 * WKZeitSekunde;
  const std::vector<std::int32_t> codes = CourseCodes(r.KatNr);
  std::uniform_int_distribution<int> leg(60, 600), chance(0, 99);
  std::uniform_int_distribution<std::size_t> at(0, codes.size() - 1);
  const int c = chance(ARandom);
  const std::size_t skipped = c < 5 ? at(ARandom) : codes.size();
  const std::size_t extra = c >= 5 && c < 15 ? at(ARandom) : codes.size();
  std::int32_t t = r.Start;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    t += leg(ARandom) * WKZeitSekunde;
    if (i == extra) r.Punches.emplace_back(200 + c, t - 30 * WKZeitSekunde);
    if (i != skipped) r.Punches.emplace_back(codes[i], t);
  }
  r.Ziel = t + leg(ARandom) * WKZeitSekunde / 4;
  return r;
}

class TResultsBench {
public:
  explicit TResultsBench(int ARunners) : FRunners(ARunners) {}

  void Run() {
    SetUpEnvironment();
    const auto made = Clock::now();
    CreateCompetition();
    std::printf("competition of %d runners in %d classes made in %.2f s\n", FRunners, KatAnz, SecondsSince(made));
    StoreReadouts();
    OpenTables();
    FieldLookup();
    Evaluate();
    Place();
    ReCheck();
    CloseTables();
    TearDown();
  }

private:
  void SetUpEnvironment() {
    setenv("HOME", FFolder.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (FFolder.Path() + ".config").c_str(), 1);
    SetMessageService(&FBoxes);
    StartEngineLayer();
    Session()->Open();
    Session()->AddPassword(WKCfgPassword);
    AppCfg = TAppCfg::Create(false);
    AppCfg->AppSettingsVerz = FFolder.Path() + "Settings/";
    ForceDirectories(AppCfg->AppSettingsVerz + "Logs");
    ForceDirectories(AppCfg->AppSettingsVerz + "Cfg");
  }

  void TearDown() {
    SetWKDaten(nullptr);
    FDaten.reset();
    AppCfg.reset();
    StopEngineLayer();
    SetMessageService(nullptr);
  }

  std::unique_ptr<TVersoTable> Table(const std::string& AName) const {
    auto table = std::make_unique<TVersoTable>(nullptr);
    table->SetDatabaseName(FWK);
    table->SetTableName(AName);
    return table;
  }

  void CreateCompetition() {
    FWK = FFolder.Path() + "Data/Gross";
    TQVWKDaten::CreateNeuenWK(FWK, 1);
    {
      auto daten = TQVWKDaten::Create(FWK);
      daten->ChipSystem = ChipSystemSportIdent;
      daten->EtappeNzDatum[1] = StageDate();
      daten->EtappeNullZeit[1] = NullZeit;
      TChipOptions& o = daten->EtappeChipOptions[1];
      o.PunchZielzeit = true;
      o.WKCalcZeitFormat = TWKZeitFormat::MMMSS;
      o.ChipOptionsOK = true;
      daten->WriteWKCfg(0, 0);
    }
    FDaten = TQVWKDaten::Create(FWK);
    SetWKDaten(FDaten.get());
    AddClassesAndCourses();
    AddRunners();
  }

  void AddClassesAndCourses() {
    auto kat = Table("Kat");
    auto bahnen = Table("Bahnen1");
    kat->Open();
    bahnen->Open();
    for (int k = 1; k <= KatAnz; ++k) {
      kat->Append();
      TQVWKDaten::InitKatRec(*kat);
      kat->FieldByName("KatNr")->SetAsInteger(k);
      kat->FieldByName("KatKurz")->SetAsString("K" + std::to_string(k));
      kat->FieldByName("BahnNr1")->SetAsInteger(k);
      kat->Post();
      bahnen->Append();
      TQVWKDaten::InitBAhnenRec(*bahnen);
      bahnen->FieldByName("BahnNr")->SetAsInteger(k);
      bahnen->FieldByName("TbNr")->SetAsInteger(1);
      bahnen->FieldByName("Bez")->SetAsString("Bahn " + std::to_string(k));
      bahnen->Post();
      TChipSatz::WriteQVBahnPostenToDB(k, *bahnen, CourseCodes(k));
    }
    bahnen->Close();
    kat->Close();
  }

  void AddRunners() {
    std::mt19937 random(4711);
    auto teiln = Table("Teiln");
    teiln->Open();
    for (int id = 1; id <= FRunners; ++id) {
      FRunnerList.push_back(MakeRunner(id, random));
      const TSynthRunner& r = FRunnerList.back();
      teiln->Append();
      TQVWKDaten::InitTeilnRec(*teiln);
      teiln->FieldByName("IdNr")->SetAsInteger(id);
      teiln->FieldByName("Name")->SetAsString("Laeufer " + std::to_string(id));
      teiln->FieldByName("KatNr")->SetAsInteger(r.KatNr);
      teiln->FieldByName("ChipNr1")->SetAsInteger(1000000 + id);
      teiln->FieldByName("Start1")->SetAsInteger(r.Start);
      teiln->FieldByName("Ziel1")->SetAsInteger(r.Ziel);
      teiln->Post();
    }
    teiln->Close();
  }

  std::unique_ptr<TChipSatz> NewChip() const {
    return std::make_unique<TChipSatz>(-1, TWKZeitFormat::MMMSS, FDaten->EtappeChipOptions[1].WKCalcZeitFormat,
                                       FDaten->EtappeNzDatum[1], FDaten->EtappeNullZeit[1], true,
                                       FDaten->EtappeChipOptions[1], FDaten->HiddenCodeMode,
                                       FDaten->MAxTeamStempelDiff);
  }

  // A card 9 readout in competition times; storing turns them into the
  // weekday and clock times the card holds.
  void FillReadout(const TSynthRunner& R, TChipSatz& AChip) const {
    AChip.Clear(TWKZeitFormat::MMMSS, TWKZeitFormat::MMMSS, StageDate(), NullZeit, true, false, 0);
    AChip.IdNr = R.IdNr;
    AChip.ChipVersion = 9;
    AChip.ChipNr = 1000000 + R.IdNr;
    AChip.LeseZeit = StageDate();
    AChip.StartStempel = TStempelRec{0, -1, R.Start};
    AChip.ZielStempel = TStempelRec{0, -1, R.Ziel};
    for (const auto& [code, zeit] : R.Punches) AChip.Stempel->Add(0, code, zeit);
  }

  void StoreReadouts() {
    auto chipDB = Table("Chip1");
    chipDB->Open();
    auto chip = NewChip();
    const auto start = Clock::now();
    for (const TSynthRunner& r : FRunnerList) {
      FillReadout(r, *chip);
      chip->WriteToDB(*chipDB, false);
    }
    const double s = SecondsSince(start);
    std::printf("store      %6d readouts           %8.3f s  %9.0f readouts/s\n", FRunners, s, FRunners / s);
    chipDB->Close();
  }

  void OpenTables() {
    FTeiln = Table("Teiln");
    FRefTeiln = Table("Teiln");
    FTeam = Table("Team");
    FKat = Table("Kat");
    FBahnen = Table("Bahnen1");
    FRefBahnen = Table("Bahnen1");
    FChip = Table("Chip1");
    FPosReserv = Table("PosReserv1");
    for (TVersoTable* t : {FTeiln.get(), FRefTeiln.get(), FTeam.get(), FKat.get(), FBahnen.get(),
                           FRefBahnen.get(), FChip.get(), FPosReserv.get()})
      t->Open();
    FRefTeiln->SetFiltered(true);
  }

  void CloseTables() {
    for (TVersoTable* t : {FTeiln.get(), FRefTeiln.get(), FTeam.get(), FKat.get(), FBahnen.get(),
                           FRefBahnen.get(), FChip.get(), FPosReserv.get()})
      t->Close();
  }

  // The chip table has some 200 columns; storing and reading a readout
  // looks most of them up by name.
  void FieldLookup() {
    constexpr int n = 20000;
    long long found = 0;
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) found += FChip->FieldByName("ChipStempelTag64") != nullptr;
    const double s = SecondsSince(start);
    std::printf("lookup     %6d chip-table column names by name %8.3f s  %9.1f us each (%lld found)\n", n, s,
                s / n * 1e6, found);
  }

  void Evaluate() {
    TVoidedLegsList voided;
    voided.ReadfromDB(1);
    auto chip = NewChip();
    int fehl = 0;
    long long sum = 0;
    const auto start = Clock::now();
    for (FTeiln->First(); !FTeiln->Eof(); FTeiln->Next()) {
      FTeiln->Edit();
      sum += TQVWKDaten::CalcLaufZeit(1, *FTeiln, *FKat, *FBahnen, *FRefBahnen, *FChip, *FPosReserv, *chip, voided);
      FTeiln->FieldByName("NCKen1")->SetAsInteger(chip->IsFehlstempel ? 3 : 0);
      fehl += chip->IsFehlstempel;
      FTeiln->Post();
    }
    const double s = SecondsSince(start);
    std::printf("evaluate   %6d runners            %8.3f s  %9.0f runners/s  (%d missing a punch, checksum %lld)\n",
                FRunners, s, FRunners / s, fehl, sum);
  }

  // What placing costs before any result is computed: every class's
  // runners stepped through the class filter on the class index.
  void WalkClasses() {
    long long rows = 0;
    const auto start = Clock::now();
    FTeiln->SetIndexName("KatNr");
    for (int k = 1; k <= KatAnz; ++k) {
      FTeiln->SetFilterText("KatNr=" + std::to_string(k));
      FTeiln->SetFiltered(true);
      for (FTeiln->First(); !FTeiln->Eof(); FTeiln->Next()) ++rows;
    }
    FTeiln->SetFiltered(false);
    FTeiln->SetFilterText("");
    FTeiln->SetIndexName("");
    const double s = SecondsSince(start);
    std::printf("walk       %6lld runners class by class    %8.3f s  (the class filter alone)\n", rows, s);
  }

  void Place() {
    WalkClasses();
    TMemDataSet places(nullptr, {{"IdNr", ftInteger}, {"Pl1", ftInteger}, {"Diff1", ftInteger}, {"GesPl", ftInteger}});
    places.Open();
    const auto start = Clock::now();
    FDaten->RechneTagesErgebnisse(*FKat, *FTeiln, *FRefTeiln, *FTeam, places, 1);
    const double s = SecondsSince(start);
    int placed = 0;
    for (places.First(); !places.Eof(); places.Next()) placed += !places.FieldByName("Pl1")->IsNull();
    std::printf("place      %6d runners            %8.3f s  %9.0f runners/s  (%d placed; aim: under 1 s)\n",
                FRunners, s, FRunners / s, placed);
    places.Close();
  }

  void ReCheck() {
    FTeiln->Close();
    auto start = Clock::now();
    FDaten->CheckEtappeStempelZeiten(1);
    double s = SecondsSince(start);
    std::printf("re-check   %6d runners unchanged  %8.3f s  %9.0f runners/s\n", FRunners, s, FRunners / s);
    FTeiln->Open();
    FTeiln->First();
    FTeiln->Edit();
    FTeiln->FieldByName("Zeit1")->SetAsInteger(1);
    FTeiln->Post();
    FTeiln->Close();
    start = Clock::now();
    FDaten->CheckEtappeStempelZeiten(1);
    s = SecondsSince(start);
    std::printf("re-check   %6d runners corrected  %8.3f s  %9.0f runners/s\n", FRunners, s, FRunners / s);
    FTeiln->Open();
  }

  const int FRunners;
  TTempFolder FFolder;
  TScriptedMessageService FBoxes;
  std::string FWK;
  std::unique_ptr<TQVWKDaten> FDaten;
  std::vector<TSynthRunner> FRunnerList;
  std::unique_ptr<TVersoTable> FTeiln, FRefTeiln, FTeam, FKat, FBahnen, FRefBahnen, FChip, FPosReserv;
};

}  // namespace

int main(int argc, char** argv) {
  const int runners = argc > 1 ? std::atoi(argv[1]) : 5000;
  if (runners <= 0) {
    std::fprintf(stderr, "usage: results_bench [runners]\n");
    return 2;
  }
  TResultsBench(runners).Run();
  return 0;
}
