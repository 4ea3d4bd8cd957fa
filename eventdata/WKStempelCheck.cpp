// After the timing settings of a stage change, the start, finish and
// running times stored with each participant may no longer be what the
// punches say. The re-check works them out again from the online punches,
// the finish log and the chip readout, and writes a participant's row only
// where it differs.
//
// A stage usually has hundreds of participants and most settings changes
// alter nothing, so a first pass only reads and stops at the first
// difference; the writing pass runs only when that one found something.
#include <array>
#include <memory>
#include <string>

#include "datasets/dataset/VersoTable.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKTableDefs.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/guiapi/WaitBoxService.h"
#include "punch/ChipDaten.h"
#include "punch/TableHelpers.h"
#include "punch/VoidedLegs.h"

namespace {

// opTyp of SpPunch and ZTyp of FinishLog that mark a start and a finish.
constexpr int StempelCheckStartTyp = 1;
constexpr int StempelCheckZielTyp = 9;

bool StempelCheckHasTime(std::int32_t AWert) { return AWert < WKZeitNull; }

// A time column of the participant; Null is no time, so that an empty
// column is never taken for the zero time.
std::int32_t StempelCheckTime(const TDataSet& ADB, const std::string& AName) {
  const TField* field = ADB.FieldByName(AName);
  return field->IsNull() ? WKZeitNull : field->AsInteger();
}

// Where the start and the finish of the stage come from under its settings.
struct TStempelQuellen {
  bool StartOnline = false;
  bool StartFinishLog = false;
  bool ZielOnline = false;
  bool ZielFinishLog = false;
};

TStempelQuellen QuellenOf(const TChipOptions& AOptions) {
  TStempelQuellen q;
  q.StartOnline = AOptions.PunchStartzeit && AOptions.StartpostenTyp == 1;
  q.StartFinishLog = !AOptions.PunchStartzeit;
  q.ZielOnline = AOptions.PunchZielzeit && AOptions.ZielpostenTyp == 1;
  q.ZielFinishLog = !AOptions.PunchZielzeit;
  return q;
}

// Start and finish of one participant as one source sees them.
struct TStartZiel {
  std::int32_t Start = WKZeitNull;
  std::int32_t Ziel = WKZeitNull;
};

// The stage's tables, opened together and closed on every way out.
class TStempelCheckTables {
public:
  TStempelCheckTables(TQVWKDaten& AWK, int AEtappe);
  ~TStempelCheckTables();
  TStempelCheckTables(const TStempelCheckTables&) = delete;
  TStempelCheckTables& operator=(const TStempelCheckTables&) = delete;

  std::unique_ptr<TVersoTable> Chip, SpPunch, FinishLog, PosReserv, Bahnen, RefBahnen, Teiln, Kat;

private:
  std::array<TVersoTable*, 8> All() const {
    return {Chip.get(), SpPunch.get(), FinishLog.get(), PosReserv.get(),
            Bahnen.get(), RefBahnen.get(), Teiln.get(), Kat.get()};
  }
};

TStempelCheckTables::TStempelCheckTables(TQVWKDaten& AWK, int AEtappe)
    : Chip(AWK.CreateWKTable(Numbered("Chip", AEtappe))),
      SpPunch(AWK.CreateWKTable(Numbered("SpPunch", AEtappe))),
      FinishLog(AWK.CreateWKTable(Numbered("FinishLog", AEtappe))),
      PosReserv(AWK.CreateWKTable(Numbered("PosReserv", AEtappe))),
      Bahnen(AWK.CreateWKTable(Numbered("Bahnen", AEtappe))),
      RefBahnen(AWK.CreateWKTable(Numbered("Bahnen", AEtappe))),
      Teiln(AWK.CreateWKTable("Teiln")),
      Kat(AWK.CreateWKTable("Kat")) {
  SpPunch->SetIndexName("TeilnIdNr");
  try {
    for (TVersoTable* table : All()) OpenTableChecked(*table);
  } catch (...) {
    for (TVersoTable* table : All()) CloseTableChecked(*table);
    throw;
  }
}

TStempelCheckTables::~TStempelCheckTables() {
  for (TVersoTable* table : All()) {
    try {
      // A row left in edit by a failure is dropped, not half written.
      if (table->State() == dsEdit || table->State() == dsInsert) table->Cancel();
    } catch (...) {
      // Closing still has to happen.
    }
    CloseTableChecked(*table);
  }
}

// One run of the re-check over a stage.
class TStempelCheck {
public:
  TStempelCheck(TQVWKDaten& AWK, int AEtappe);

  bool FindsDifference();
  void Correct();

private:
  std::string Col(const char* AName) const { return Numbered(AName, FEtappe); }
  std::int32_t Cut(std::int32_t AWert) const { return TruncZeit(AWert, FPrecision); }
  TStartZiel ExpectedTimes();
  std::int32_t OnlineZeit(int AopTyp, std::int32_t AFallback);
  std::int32_t FinishLogZeit(int AZTyp, std::int32_t AFallback);
  bool ExpectedDiffers(const TStartZiel& AExpected) const;
  void WriteExpected(const TStartZiel& AExpected);
  void EnsureEdit();
  void PostIfEditing();

  TQVWKDaten& FWK;
  int FEtappe;
  TChipOptions FOptions;
  TWKZeitFormat FPrecision;
  TStempelQuellen FQuellen;
  TVoidedLegsList FVoidedLegs;
  std::unique_ptr<TWaitBox> FBox;
  TChipSatz FChip;
  TStempelCheckTables FTables;
};

std::string StempelCheckTitle(const TQVWKDaten& AWK, int AEtappe) {
  std::string title = "Chip-Pruefung";
  if (AWK.IsMTWK()) title += " " + AWK.EtappeName.at(AEtappe);
  return title;
}

TStempelCheck::TStempelCheck(TQVWKDaten& AWK, int AEtappe)
    : FWK(AWK),
      FEtappe(AEtappe),
      FOptions(AWK.EtappeChipOptions.at(AEtappe)),
      FPrecision(FOptions.WKCalcZeitFormat),
      FQuellen(QuellenOf(FOptions)),
      FBox(CreateWaitBox(StempelCheckTitle(AWK, AEtappe), "Ueberpruefe Stempelzeiten ...")),
      FChip(-1, FPrecision, FPrecision, AWK.EtappeNzDatum.at(AEtappe), AWK.EtappeNullZeit.at(AEtappe), true,
            FOptions, AWK.HiddenCodeMode, AWK.MAxTeamStempelDiff),
      FTables(AWK, AEtappe) {
  FVoidedLegs.ReadfromDB(AEtappe);
  FBox->InitBar(1, FTables.Teiln->RecordCount() + 1);
  FBox->Show();
}

std::int32_t TStempelCheck::OnlineZeit(int AopTyp, std::int32_t AFallback) {
  const std::int32_t idNr = FTables.Teiln->FieldByName("IdNr")->AsInteger();
  if (!FTables.SpPunch->FindKey({Variant(idNr), Variant(AopTyp)})) return AFallback;
  return StempelCheckTime(*FTables.SpPunch, "WKZeit");
}

std::int32_t TStempelCheck::FinishLogZeit(int AZTyp, std::int32_t AFallback) {
  const TField* chipNr = FTables.Teiln->FieldByName(Col("ChipNr"));
  if (chipNr->IsNull()) return AFallback;
  const Variant key = Variant::ArrayOf({Variant(chipNr->AsInteger()), Variant(AZTyp)});
  if (!FTables.FinishLog->Locate("ChipNr;ZTyp", key, 0)) return AFallback;
  const std::int32_t zeit = StempelCheckTime(*FTables.FinishLog, "Zeit");
  return StempelCheckHasTime(zeit) ? zeit : AFallback;
}

TStartZiel TStempelCheck::ExpectedTimes() {
  TStartZiel t{StempelCheckTime(*FTables.Teiln, Col("Start")), StempelCheckTime(*FTables.Teiln, Col("Ziel"))};
  if (FQuellen.StartOnline)
    t.Start = OnlineZeit(StempelCheckStartTyp, t.Start);
  else if (FQuellen.StartFinishLog)
    t.Start = FinishLogZeit(StempelCheckStartTyp, t.Start);
  if (FQuellen.ZielOnline)
    t.Ziel = OnlineZeit(StempelCheckZielTyp, t.Ziel);
  else if (FQuellen.ZielFinishLog)
    t.Ziel = FinishLogZeit(StempelCheckZielTyp, t.Ziel);
  return {Cut(t.Start), Cut(t.Ziel)};
}

bool TStempelCheck::ExpectedDiffers(const TStartZiel& AExpected) const {
  const TDataSet& teiln = *FTables.Teiln;
  if (StempelCheckHasTime(AExpected.Start) && StempelCheckTime(teiln, Col("Start")) != AExpected.Start) return true;
  return StempelCheckHasTime(AExpected.Ziel) && StempelCheckTime(teiln, Col("Ziel")) != AExpected.Ziel;
}

bool TStempelCheck::FindsDifference() {
  bool found = false;
  for (FTables.Teiln->First(); !found && !FTables.Teiln->Eof(); FTables.Teiln->Next()) {
    FBox->StepStatus();
    found = ExpectedDiffers(ExpectedTimes());
  }
  FBox->Hide();
  return found;
}

void TStempelCheck::EnsureEdit() {
  if (FTables.Teiln->State() != dsEdit) FTables.Teiln->Edit();
}

void TStempelCheck::PostIfEditing() {
  if (FTables.Teiln->State() == dsEdit) FTables.Teiln->Post();
}

void TStempelCheck::WriteExpected(const TStartZiel& AExpected) {
  TDataSet& teiln = *FTables.Teiln;
  EnsureEdit();
  if (StempelCheckHasTime(AExpected.Start) && StempelCheckTime(teiln, Col("Start")) != AExpected.Start)
    teiln.FieldByName(Col("Start"))->SetAsInteger(AExpected.Start);
  if (StempelCheckHasTime(AExpected.Ziel) && StempelCheckTime(teiln, Col("Ziel")) != AExpected.Ziel)
    teiln.FieldByName(Col("Ziel"))->SetAsInteger(AExpected.Ziel);
  const std::int32_t zeit = SubZeit(StempelCheckTime(teiln, Col("Ziel")), StempelCheckTime(teiln, Col("Start")));
  teiln.FieldByName(Col("Zeit"))->SetAsInteger(zeit);
  PostIfEditing();
}

void TStempelCheck::Correct() {
  FBox->WriteLabel("Korrigiere Start-/Zielzeiten ...");
  FBox->ResetStatus();
  FBox->Show();
  for (FTables.Teiln->First(); !FTables.Teiln->Eof(); FTables.Teiln->Next()) {
    FBox->StepStatus();
    const TStartZiel expected = ExpectedTimes();
    if (ExpectedDiffers(expected)) WriteExpected(expected);
  }
}

}  // namespace

void TQVWKDaten::CheckStempelZeiten() {
  const int stages = IsMTWK() ? IstEtappenAnz : 1;
  for (int s = 1; s <= stages; ++s) CheckEtappeStempelZeiten(s);
}

void TQVWKDaten::CheckEtappeStempelZeiten(int AEtappe) {
  TStempelCheck check(*this, AEtappe);
  if (check.FindsDifference()) check.Correct();
}

void TQVWKDaten::CheckEtappeEmiTags250(int) {}
