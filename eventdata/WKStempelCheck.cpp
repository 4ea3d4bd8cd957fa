// After the timing settings of a stage change, the start, finish and
// running times stored with each participant may no longer be what the
// punches say. The re-check works them out again from the online punches,
// the finish log and the chip readout, and writes a participant's row only
// where it differs.
//
// A stage usually has hundreds of participants and most settings changes
// alter nothing, so a first pass only reads and stops at the first
// difference; the writing pass runs only when that one found something.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datasets/dataset/VersoTable.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKEmitStartpunch.h"
#include "eventdata/WKTableDefs.h"
#include "eventdata/WKZeitColumn.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/guiapi/WaitBoxService.h"
#include "platform/rtl/DiagnosticLog.h"
#include "punch/ChipDaten.h"
#include "punch/ChipOptions.h"
#include "punch/TableHelpers.h"
#include "punch/VoidedLegs.h"

namespace {

// opTyp of SpPunch and ZTyp of FinishLog that mark a start and a finish.
constexpr int StempelCheckStartTyp = 1;
constexpr int StempelCheckZielTyp = 9;
// The code an Emit reading unit punches, and the one its earlier punches
// on the same card are renamed to.
constexpr std::int32_t EmitReaderCode = 250;
constexpr std::int32_t EmitRenamedReaderCode = 239;

// Where the start and the finish of the stage come from under its settings.
struct TStempelQuellen {
  bool StartOnline = false;
  bool StartFinishLog = false;
  bool ZielOnline = false;
  bool ZielFinishLog = false;
};

TStempelQuellen QuellenOf(const TChipOptions& AOptions) {
  TStempelQuellen q;
  q.StartOnline = IsStartOnline(AOptions);
  q.StartFinishLog = !AOptions.PunchStartzeit;
  q.ZielOnline = IsZielOnline(AOptions);
  q.ZielFinishLog = !AOptions.PunchZielzeit;
  return q;
}

// Start and finish of one participant as one source sees them.
struct TStartZiel {
  std::int32_t Start = WKZeitNull;
  std::int32_t Ziel = WKZeitNull;
};

// Tables of the competition opened together and closed on every way out.
class TCheckTableSet {
public:
  explicit TCheckTableSet(TQVWKDaten& AWK) : FWK(AWK) {}
  ~TCheckTableSet();
  TCheckTableSet(const TCheckTableSet&) = delete;
  TCheckTableSet& operator=(const TCheckTableSet&) = delete;

  TVersoTable& Add(const std::string& AName, const std::string& AIndexName = "");
  void OpenAll();

private:
  TQVWKDaten& FWK;
  std::vector<std::unique_ptr<TVersoTable>> FTables;
};

TVersoTable& TCheckTableSet::Add(const std::string& AName, const std::string& AIndexName) {
  FTables.push_back(FWK.CreateWKTable(AName));
  FTables.back()->SetIndexName(AIndexName);
  return *FTables.back();
}

void TCheckTableSet::OpenAll() {
  for (const auto& table : FTables) OpenTableChecked(*table);
}

TCheckTableSet::~TCheckTableSet() {
  for (const auto& table : FTables) {
    try {
      // A row left in edit by a failure is dropped, not half written.
      if (table->State() == dsEdit || table->State() == dsInsert) table->Cancel();
    } catch (...) {
      // Closing still has to happen; the unfinished row is what closing drops.
      LogCaught(TLogLevel::Warning, "TCheckTableSet", "Abbrechen fehlgeschlagen: " + table->TableName());
    }
    CloseTableChecked(*table);
  }
}

// What the re-check of a stage reads and writes.
struct TStempelCheckTables {
  TStempelCheckTables(TQVWKDaten& AWK, int AEtappe)
      : Set(AWK),
        Chip(Set.Add(Numbered("Chip", AEtappe))),
        SpPunch(Set.Add(Numbered("SpPunch", AEtappe), "TeilnIdNr")),
        FinishLog(Set.Add(Numbered("FinishLog", AEtappe))),
        PosReserv(Set.Add(Numbered("PosReserv", AEtappe))),
        Bahnen(Set.Add(Numbered("Bahnen", AEtappe))),
        RefBahnen(Set.Add(Numbered("Bahnen", AEtappe))),
        Teiln(Set.Add("Teiln")),
        Kat(Set.Add("Kat")) {
    Set.OpenAll();
  }

  TCheckTableSet Set;
  TVersoTable &Chip, &SpPunch, &FinishLog, &PosReserv, &Bahnen, &RefBahnen, &Teiln, &Kat;
};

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
  bool LoadChipTimes(TStartZiel& AChipZeiten, bool& AEmitZiel);
  std::int32_t LaufZeit();
  bool ChipDiffers(const TStartZiel& AChipZeiten, bool AEmitZiel);
  void CorrectFromChip();
  void WriteChipTimes(const TStartZiel& AChipZeiten);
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
  FBox->InitBar(1, FTables.Teiln.RecordCount() + 1);
  FBox->Show();
}

std::int32_t TStempelCheck::OnlineZeit(int AopTyp, std::int32_t AFallback) {
  const std::int32_t idNr = FTables.Teiln.FieldByName("IdNr")->AsInteger();
  if (!FTables.SpPunch.FindKey({Variant(idNr), Variant(AopTyp)})) return AFallback;
  return WKZeitColumn(FTables.SpPunch, "WKZeit");
}

std::int32_t TStempelCheck::FinishLogZeit(int AZTyp, std::int32_t AFallback) {
  const TField* chipNr = FTables.Teiln.FieldByName(Col("ChipNr"));
  if (chipNr->IsNull()) return AFallback;
  const Variant key = Variant::ArrayOf({Variant(chipNr->AsInteger()), Variant(AZTyp)});
  if (!FTables.FinishLog.Locate("ChipNr;ZTyp", key, 0)) return AFallback;
  const std::int32_t zeit = WKZeitColumn(FTables.FinishLog, "Zeit");
  return WKHasZeit(zeit) ? zeit : AFallback;
}

TStartZiel TStempelCheck::ExpectedTimes() {
  TStartZiel t{WKZeitColumn(FTables.Teiln, Col("Start")), WKZeitColumn(FTables.Teiln, Col("Ziel"))};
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
  const TDataSet& teiln = FTables.Teiln;
  if (WKHasZeit(AExpected.Start) && WKZeitColumn(teiln, Col("Start")) != AExpected.Start) return true;
  return WKHasZeit(AExpected.Ziel) && WKZeitColumn(teiln, Col("Ziel")) != AExpected.Ziel;
}

bool TStempelCheck::LoadChipTimes(TStartZiel& AChipZeiten, bool& AEmitZiel) {
  TDataSet& teiln = FTables.Teiln;
  FChip.IdNr = teiln.FieldByName("IdNr")->AsInteger();
  if (!FChip.ReadFromDB(FTables.Chip)) return false;
  AEmitZiel = false;
  if (FWK.ChipSystem == ChipSystemEmit) {
    AEmitZiel = FChip.CheckEmitZielStempel();
    FChip.UseEmitStartStempel = WKIsEmitStartpunchKat(FOptions, FEtappe, FWK.ChipSystem, teiln, FTables.Kat);
  }
  FChip.SetStartZiel(WKZeitColumn(teiln, Col("Start")), WKZeitColumn(teiln, Col("Ziel")));
  FChip.GetIstStartZiel(AChipZeiten.Start, AChipZeiten.Ziel);
  AChipZeiten = {Cut(AChipZeiten.Start), Cut(AChipZeiten.Ziel)};
  return true;
}

std::int32_t TStempelCheck::LaufZeit() {
  TStempelCheckTables& t = FTables;
  return TQVWKDaten::CalcLaufZeit(FEtappe, t.Teiln, t.Kat, t.Bahnen, t.RefBahnen, t.Chip, t.PosReserv, FChip,
                                  FVoidedLegs);
}

bool TStempelCheck::ChipDiffers(const TStartZiel& AChipZeiten, bool AEmitZiel) {
  if (AEmitZiel || ExpectedDiffers(AChipZeiten)) return true;
  const std::int32_t r = LaufZeit();
  return (r < 0 ? 0 : r) != WKZeitColumn(FTables.Teiln, Col("Zeit"));
}

bool TStempelCheck::FindsDifference() {
  bool found = false;
  for (FTables.Teiln.First(); !found && !FTables.Teiln.Eof(); FTables.Teiln.Next()) {
    FBox->StepStatus();
    found = ExpectedDiffers(ExpectedTimes());
    TStartZiel chip;
    bool emitZiel = false;
    if (!found && LoadChipTimes(chip, emitZiel)) found = ChipDiffers(chip, emitZiel);
  }
  FBox->Hide();
  return found;
}

void TStempelCheck::EnsureEdit() {
  if (FTables.Teiln.State() != dsEdit) FTables.Teiln.Edit();
}

void TStempelCheck::PostIfEditing() {
  if (FTables.Teiln.State() == dsEdit) FTables.Teiln.Post();
}

void TStempelCheck::WriteExpected(const TStartZiel& AExpected) {
  TDataSet& teiln = FTables.Teiln;
  EnsureEdit();
  if (WKHasZeit(AExpected.Start) && WKZeitColumn(teiln, Col("Start")) != AExpected.Start)
    teiln.FieldByName(Col("Start"))->SetAsInteger(AExpected.Start);
  if (WKHasZeit(AExpected.Ziel) && WKZeitColumn(teiln, Col("Ziel")) != AExpected.Ziel)
    teiln.FieldByName(Col("Ziel"))->SetAsInteger(AExpected.Ziel);
  const std::int32_t zeit = SubZeit(WKZeitColumn(teiln, Col("Ziel")), WKZeitColumn(teiln, Col("Start")));
  teiln.FieldByName(Col("Zeit"))->SetAsInteger(zeit);
  PostIfEditing();
}

void TStempelCheck::Correct() {
  FBox->WriteLabel("Korrigiere Start-/Zielzeiten ...");
  FBox->ResetStatus();
  FBox->Show();
  for (FTables.Teiln.First(); !FTables.Teiln.Eof(); FTables.Teiln.Next()) {
    FBox->StepStatus();
    const TStartZiel expected = ExpectedTimes();
    if (ExpectedDiffers(expected)) WriteExpected(expected);
    CorrectFromChip();
  }
}

void TStempelCheck::WriteChipTimes(const TStartZiel& AChipZeiten) {
  TDataSet& teiln = FTables.Teiln;
  for (const auto& [column, wert] : {std::pair{Col("Start"), AChipZeiten.Start}, {Col("Ziel"), AChipZeiten.Ziel}}) {
    if (!WKHasZeit(wert) || WKZeitColumn(teiln, column) == wert) continue;
    EnsureEdit();
    teiln.FieldByName(column)->SetAsInteger(wert);
  }
}

void TStempelCheck::CorrectFromChip() {
  TStartZiel chip;
  bool emitZiel = false;
  if (!LoadChipTimes(chip, emitZiel)) return;
  // The finish found among the punches is kept with the readout, which
  // the running time reads again.
  if (emitZiel) FChip.WriteToDB(FTables.Chip, false);
  WriteChipTimes(chip);
  TDataSet& teiln = FTables.Teiln;
  const bool editing = teiln.State() == dsEdit;
  std::int32_t r = LaufZeit();
  if (!editing) {
    if (r < 0) r = 0;
    if (r != WKZeitColumn(teiln, Col("Zeit"))) {
      EnsureEdit();
      teiln.FieldByName(Col("Zeit"))->SetAsInteger(r);
    }
  }
  PostIfEditing();
}

// An Emit readout that ends in the reading unit's code. Without a time on
// that punch or on the check punch the card's clock cannot be set, and
// shifting by a missing time would wipe every punch time.
bool EndsWithReaderPunch(const TChipSatz& AChip) {
  const int n = AChip.Stempel->Count();
  if (n == 0) return false;
  const TTeilnStempel& last = (*AChip.Stempel)[n - 1];
  return last.CodeNr == EmitReaderCode && WKHasZeit(last.CodeZeit) &&
         WKHasZeit(AChip.CHeckStempel.CodeZeit);
}

// Only the last reading-unit punch is the reading; earlier ones are
// renamed, and the card's clock is set so that the last one falls on the
// check punch.
void MoveToReadingUnit(TChipSatz& AChip) {
  TTeilnStempelList& stempel = *AChip.Stempel;
  const int last = stempel.Count() - 1;
  for (int i = 0; i < last; ++i)
    if (stempel[i].CodeNr == EmitReaderCode) stempel[i].CodeNr = EmitRenamedReaderCode;
  AChip.MoveZeiten(AChip.CHeckStempel.CodeZeit - stempel[last].CodeZeit);
  AChip.CHeckStempel.CodeZeit = stempel[last].CodeZeit;
  AChip.LastPostenStempel.CodeZeit = stempel[last].CodeZeit;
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

void TQVWKDaten::CheckEtappeEmiTags250(int AEtappe) {
  const std::unique_ptr<TWaitBox> box =
      CreateWaitBox(StempelCheckTitle(*this, AEtappe), "Ueberpruefe Stempelzeiten ...");
  TChipSatz chip(-1, TWKZeitFormat::MMMSS, TWKZeitFormat::MMMSS, EtappeNzDatum.at(AEtappe),
                 EtappeNullZeit.at(AEtappe), true, EtappeChipOptions.at(AEtappe), HiddenCodeMode,
                 MAxTeamStempelDiff);
  TCheckTableSet tables(*this);
  TVersoTable& chipDB = tables.Add(Numbered("Chip", AEtappe));
  TVersoTable& teiln = tables.Add("Teiln");
  tables.OpenAll();
  if (chipDB.IsEmpty()) return;
  box->InitBar(1, teiln.RecordCount() + 1);
  box->Show();
  for (teiln.First(); !teiln.Eof(); teiln.Next()) {
    box->StepStatus();
    chip.IdNr = teiln.FieldByName("IdNr")->AsInteger();
    if (!chip.ReadFromDB(chipDB) || !EndsWithReaderPunch(chip)) continue;
    MoveToReadingUnit(chip);
    chip.WriteToDB(chipDB, false);
  }
}
