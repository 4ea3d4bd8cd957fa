/*
 * Holds the pointer to the open competition and lends that competition to the report windows
 * through a small adapter. The rest are competition methods that name the tables belonging to a
 * competition, create missing stage tables, list the class types and make sure a reserve class
 * exists. Create builds a competition object but does not install it; SetWKDaten does that as a
 * separate step. The stage count IstEtappenAnz drives both the table list and the limits of the
 * stage field.
 */
#include "eventdata/QVWKDaten.h"

#include "datasets/dataset/VersoTable.h"
#include "eventdata/WKTables.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/db/Fields.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/StringList.h"
#include "punch/TableHelpers.h"
#include "reports/ReportWindowHooks.h"

namespace {

constexpr std::int32_t kReserveKatNr = 11000;

// The tables every competition has, then the per-stage families in the
// order the table list names them.
const char* const kFixedTables[] = {"Teiln", "Team", "Adress", "Club", "Kat", "KatTyp", "SpMemo", "ChipLost"};
// CheckMultiMtDB takes its families from WKStageFamilies, not from this list.
const char* const kListedStageTables[] = {"Chip",  "SIStation", "SIPunch", "Bahnen",    "PosBes",
                                          "PosReserv", "SpKat", "SpPunch", "FinishLog", "VoidLeg"};

// The report windows read the open competition through their own
// interface.
class TReportCompetition : public IReportCompetition {
public:
  // Keeps a reference, so the competition must outlive the adapter.
  explicit TReportCompetition(TQVWKDaten& AWK) : FWK(AWK) {}
  std::string Titel() const override { return FWK.Bez; }
  void ReadWKCfg() override { FWK.ReadWKCfg(); }
  int GetAktNullzeit(int AEtappe) const override { return FWK.GetAktNullzeit(AEtappe); }
  std::vector<std::string> KatTypen() const override { return FWK.GetKatTypList(); }
  std::string LoadExportXMLV3WK(int AEtappe) override { return FWK.LoadExportXMLV3WK(AEtappe); }

private:
  TQVWKDaten& FWK;
};

TQVWKDaten* GWKDaten = nullptr;
std::unique_ptr<TReportCompetition> GReportCompetition;

}  // namespace

TQVWKDaten* WKDaten() { return GWKDaten; }

// The report windows are detached before the adapter is destroyed, so they never hold a dangling
// pointer. Passing nullptr stops after this teardown. Call it with nullptr before destroying the
// installed competition.
void SetWKDaten(TQVWKDaten* AWKDaten) {
  SetReportCompetition(nullptr);
  GReportCompetition.reset();
  GWKDaten = AWKDaten;
  if (!AWKDaten) return;
  GReportCompetition = std::make_unique<TReportCompetition>(*AWKDaten);
  SetReportCompetition(GReportCompetition.get());
}

std::unique_ptr<TQVWKDaten> TQVWKDaten::Create(const std::string& AWKVerz) {
  // The constructor is protected, which rules out std::make_unique here.
  std::unique_ptr<TQVWKDaten> wk(new TQVWKDaten());
  wk->Construct(AWKVerz);
  wk->LastWorkFormEtappe = 1;
  return wk;
}

void TOLWKDaten::GetIncompleteText(std::string& AText) { AText = "Wettkampfdaten sind nicht vollstaendig"; }

void TOLWKDaten::InitDBVersion() { aktDBVersion = WKAktDBVersion; }

void TQVWKDaten::BuildTableList() {
  TUrWKDaten::BuildTableList();
  for (const char* name : kFixedTables) WKDBList->Add(name);
  // Grouped by family, then stage: two stages give Chip1, Chip2, SIStation1, SIStation2 and so on.
  for (const char* family : kListedStageTables)
    for (int n = 1; n <= IstEtappenAnz; ++n) WKDBList->Add(family + std::to_string(n));
}

bool TQVWKDaten::IsTeamAuftWK() const {
  // Without a configuration object the id counts as 0, which passes the test below.
  const int appId = AppCfg ? AppCfg->AppId : 0;
  return WKArt == 2 && (appId == 0 || appId == 2);
}

void TQVWKDaten::CheckEtappeFeld(TEtappeFeld& AEtappeFeld, int AEtappe) const {
  if (!IsMTWK()) return;
  AEtappeFeld.MinValue = 1;
  AEtappeFeld.MaxValue = IstEtappenAnz;
  AEtappeFeld.Value = AEtappe > 0 ? AEtappe : aktEtappe;
}

std::int32_t TQVWKDaten::GetAktNullzeit(int aEtappe) {
  // A stage outside 1..6 is a caller's fault; it must not read past the
  // stages.
  return EtappeNullZeit.at(aEtappe);
}

void TQVWKDaten::CheckMultiMtDB(int AEtappe) {
  const auto table = CreateWKTable("");
  for (const TWKStageFamily& family : WKStageFamilies) {
    table->SetTableName(family.Name + std::to_string(AEtappe));
    if (!table->Exists()) family.Create(aktWKVerz, table->TableName());
  }
}

std::vector<std::string> TQVWKDaten::GetKatTypList() {
  std::vector<std::string> list;
  const auto table = CreateWKTable("KatTyp");
  OpenTableChecked(*table);
  const TScopeExit close([&table] { CloseTableChecked(*table); }, "TQVWKDaten::GetKatTypList");
  int next = 1;
  for (table->First(); !table->Eof(); table->Next()) {
    const int idNr = table->FieldByName("IdNr")->AsInteger();
    for (; next < idNr; ++next) list.push_back("???");
    list.push_back(table->FieldByName("Name")->AsString());
    next = idNr + 1;
  }
  return list;
}

// Does nothing if the reserve number exists, or if both "Res" and "Res01" are already taken in any
// letter case.
void TOLWKDaten::CheckReserveKat(TVersoTable& AKatDB) {
  if (AKatDB.Locate("KatNr", kReserveKatNr, 0)) return;
  std::string kurz = "Res";
  if (AKatDB.Locate("KatKurz", "Res", loCaseInsensitive)) {
    if (AKatDB.Locate("KatKurz", "Res01", loCaseInsensitive)) return;
    kurz = "Res01";
  }
  AKatDB.Append();
  // Set up before the fields are filled, so the flush and refresh also run when a later step
  // throws.
  const TScopeExit flush(
      [&AKatDB] {
        AKatDB.FlushBuffers();
        AKatDB.Refresh();
      },
      "TOLWKDaten::CheckReserveKat");
  // Defaults go in first so that the values set below prevail.
  TQVWKDaten::InitKatRec(AKatDB);
  AKatDB.FieldByName("KatNr")->SetAsInteger(kReserveKatNr);
  AKatDB.FieldByName("KatKurz")->SetAsString(kurz);
  AKatDB.FieldByName("KatLang")->SetAsString(MLText("Reserve"));
  AKatDB.Post();
}
