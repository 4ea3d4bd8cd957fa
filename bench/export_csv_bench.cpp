// A competition of 5,000 runners in 50 classes and 250 clubs, each with an
// address, teams of three, exported as CSV through the export file writer
// (the one-stage and the all-stage form) and as IOF XML 2.0.3 and 3.0
// start and result lists grouped by class, rows per second. Each form is
// written a few times; the best run counts, so a busy moment of the machine
// does not decide the figure.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "bench/BenchTiming.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKListExport.h"
#include "foundation/AppCfg.h"
#include "platform/db/Fields.h"
#include "platform/rtl/FileUtils.h"
#include "punch/TableHelpers.h"
#include "reports/ExportFile.h"
#include "reports/GWReportWriter.h"
#include "reports/ReportRows.h"
#include "tests/platform/db/MemDataSet.h"
#include "tests/support/TempFolder.h"

namespace {

// A multiple of both counts below, so the modulo spread in FillRunners gives every class exactly
// 100 runners and every club 20. The rates divide by this number too.
constexpr int Runners = 5000;
constexpr int Classes = 50;
constexpr int Clubs = 250;

// The caller owns the returned table, already open. The engine layer must be running and the
// folder must hold the table.
std::unique_ptr<TVersoTable> OpenBenchTable(const std::string& AWK, const char* AName) {
  auto table = std::make_unique<TVersoTable>(nullptr);
  table->SetDatabaseName(AWK);
  table->SetTableName(AName);
  table->Open();
  return table;
}

// Works on the record being built, so it belongs between Append and Post. The lookup by name on
// each call costs nothing in the figures, since filling happens before any timing.
void SetBenchField(TVersoTable& ATable, const std::string& AName, const Variant& AValue) {
  ATable.FieldByName(AName)->SetValue(AValue);
}

// Numbers run from 1 without gaps, because FillRunners computes its references from them instead
// of looking them up.
void FillClassesAndClubs(const std::string& AWK) {
  auto kat = OpenBenchTable(AWK, "Kat");
  for (int k = 1; k <= Classes; ++k) {
    kat->Append();
    SetBenchField(*kat, "KatNr", k);
    SetBenchField(*kat, "KatKurz", "H" + std::to_string(k));
    SetBenchField(*kat, "KatLang", "Herren " + std::to_string(k));
    kat->Post();
  }
  kat->Close();
  auto club = OpenBenchTable(AWK, "Club");
  auto adress = OpenBenchTable(AWK, "Adress");
  for (int c = 1; c <= Clubs; ++c) {
    club->Append();
    SetBenchField(*club, "ClubNr", c);
    SetBenchField(*club, "Ort", "Ort " + std::to_string(c));
    SetBenchField(*club, "Abk", "OLG" + std::to_string(c));
    // The address appended below gets the same number, so club 7 points at address 7.
    SetBenchField(*club, "AdressIdNr1", c);
    club->Post();
    adress->Append();
    SetBenchField(*adress, "IdNr", c);
    SetBenchField(*adress, "Name", "Kassier " + std::to_string(c));
    SetBenchField(*adress, "Strasse", "Weg " + std::to_string(c));
    adress->Post();
  }
  club->Close();
  adress->Close();
}

void FillRunners(const std::string& AWK) {
  auto teiln = OpenBenchTable(AWK, "Teiln");
  for (int i = 1; i <= Runners; ++i) {
    teiln->Append();
    SetBenchField(*teiln, "IdNr", i);
    SetBenchField(*teiln, "StartNr", 100 + i);
    // The added 1 keeps the result in 1 to 50: runner 49 goes to class 50, runner 50 to class 1.
    // FillClassRows repeats this formula, so change both together.
    SetBenchField(*teiln, "KatNr", 1 + i % Classes);
    SetBenchField(*teiln, "ClubNr", 1 + i % Clubs);
    SetBenchField(*teiln, "AdressIdNr", 1 + i % Clubs);
    // The escape is a single byte above ASCII. It ends before the u, which is no hex digit.
    SetBenchField(*teiln, "Name", "L\xE4ufer " + std::to_string(i));
    SetBenchField(*teiln, "Vorname", "Vorname");
    SetBenchField(*teiln, "ChipNr1", 500000 + i);
    SetBenchField(*teiln, "Start1", 3600000 + i * 6000);
    // Start, finish and time must agree: runner 1000 starts at 9600000, finishes at 9900023 and
    // has the time 300023. Runners of one class are a multiple of 50 apart, and 50 and 977 first
    // meet at 48850, so no two in a class share a time.
    SetBenchField(*teiln, "Ziel1", 3900000 + i * 6000 + i % 977);
    SetBenchField(*teiln, "Zeit1", 300000 + i % 977);
    SetBenchField(*teiln, "NCKen1", 0);
    teiln->Post();
  }
  teiln->Close();
}

// The window's forwarding of its export steps, as a list window does it.
class TBenchRows : public TExportRowSource {
public:
  // Keeps only a reference, so the exporter must outlive this object, and a later change of its
  // Gesamt takes effect here.
  explicit TBenchRows(const TWKTeilnListExport& AExport) : FExport(AExport) {}
  std::string LoadExportCSVHeader() override { return FExport.CSVHeader(); }
  std::string LoadExportCSVZeile(int AIdNr) override { return FExport.CSVZeile(AIdNr); }
  // Empty because these rows serve the CSV runs only; ExportXml hands the exporter itself to the
  // writer.
  std::string LoadExportXMLHeader(int) override { return {}; }
  std::string LoadExportXMLZeile(int) override { return {}; }

private:
  const TWKTeilnListExport& FExport;
};

// The result list's places, as the result window computes them first.
std::unique_ptr<TMemDataSet> BenchPlaces(TVersoTable& AKat, TVersoTable& ATeiln, TVersoTable& ARef,
                                         TVersoTable& ATeam) {
  auto places = std::make_unique<TMemDataSet>(
      nullptr, std::vector<TMemColumn>{{"IdNr", ftInteger}, {"Pl1", ftInteger}, {"Diff1", ftInteger}});
  places->Open();
  WKDaten()->RechneTagesErgebnisse(AKat, ATeiln, ARef, ATeam, *places, 1);
  return places;
}

// The XML lists group their runners under a header line per class.
void FillClassRows(TGWReportWriter& AWriter) {
  for (int k = 1; k <= Classes; ++k) {
    AWriter.ZeilenListe.Append(TReportZeile{ztHeader, k, ""}, 0);
    for (int i = 1; i <= Runners; ++i)
      if (1 + i % Classes == k) AWriter.ZeilenListe.Append(TReportZeile{101, i, ""}, 0);
  }
}

void ExportXml(TWKTeilnListExport& AExporter, TTempFolder& AFolder, TVersoTable& AKat, TVersoTable& ATeiln,
               TVersoTable& ARef, TVersoTable& ATeam) {
  const auto places = BenchPlaces(AKat, ATeiln, ARef, ATeam);
  // The CSV loop in main leaves this true after its last pass.
  AExporter.Gesamt = false;
  AExporter.PlatzMemDB = places.get();
  TGWReportWriter writer;
  writer.XMLExportUtf8 = true;
  FillClassRows(writer);
  std::printf("IOF XML export of the same runners, grouped by class\n");
  for (const bool iof3 : {false, true}) {
    writer.ExportTyp = iof3 ? TExportTyp::XML3 : TExportTyp::XML;
    // Has to match the writer's ExportTyp set just above, as the two objects are told the format
    // separately.
    AExporter.IOF3 = iof3;
    for (const char* list : {"StartList", "ResultList"}) {
      TExportFormat format;
      format.ListenTyp = list;
      AExporter.SetXMLFormat(format);
      const std::string target = AFolder.File(std::string(list) + (iof3 ? "3" : "2") + ".xml");
      // The rate counts runners, not class header lines: 0.05 s would print as 100000 rows/s.
      const double seconds = bench::BestSeconds([&] { WriteExportFileTo(writer, format, AExporter, target); });
      const std::string name = std::string(iof3 ? "IOF 3.0 " : "IOF 2.0.3 ") + list;
      std::printf("  %-30s %9.3f s %10.0f rows/s\n", name.c_str(), seconds, Runners / seconds);
    }
  }
  // The places die with this function while the exporter lives on in main, so the borrowed pointer
  // is cleared.
  AExporter.PlatzMemDB = nullptr;
}

}  // namespace

int main() {
  TTempFolder folder;
  // Set before the engine and the configuration start, so that paths taken from HOME fall into the
  // temporary folder.
  setenv("HOME", folder.Path().c_str(), 1);
  StartEngineLayer();
  Session()->Open();
  Session()->AddPassword(WKCfgPassword);
  AppCfg = TAppCfg::Create(false);
  AppCfg->AppSettingsVerz = folder.Path() + "Settings/";
  ForceDirectories(AppCfg->AppSettingsVerz + "Logs");
  const std::string wk = folder.Path() + "Data/Lauf1";
  TQVWKDaten::CreateNeuenWK(wk, 1);
  auto daten = TQVWKDaten::Create(wk);
  // Only a raw pointer is passed; daten stays the owner and must live until the pointer is taken
  // back at the end.
  SetWKDaten(daten.get());
  FillClassesAndClubs(wk);
  FillRunners(wk);

  // Teiln is opened twice so that ref has its own position and filter and leaves teiln
  // undisturbed.
  auto teiln = OpenBenchTable(wk, "Teiln"), ref = OpenBenchTable(wk, "Teiln"), kat = OpenBenchTable(wk, "Kat");
  auto team = OpenBenchTable(wk, "Team"), club = OpenBenchTable(wk, "Club"), adress = OpenBenchTable(wk, "Adress");
  ref->SetFiltered(true);
  TWKTeilnListExport exporter;
  // Borrowed pointers, matched by position, so the order counts.
  exporter.Tables = {teiln.get(), kat.get(), ref.get(), team.get(), club.get(), adress.get()};
  TGWReportWriter writer;
  writer.ExportTyp = TExportTyp::CSV;
  for (int i = 1; i <= Runners; ++i) writer.ZeilenListe.Append(TReportZeile{101, i, ""}, 0);
  TExportFormat format;
  TBenchRows rows(exporter);
  std::printf("CSV export of %d runners (%d classes, %d clubs with an address)\n", Runners, Classes, Clubs);
  for (const bool gesamt : {false, true}) {
    exporter.Gesamt = gesamt;
    const std::string target = folder.File(gesamt ? "gesamt.csv" : "tag.csv");
    const double seconds = bench::BestSeconds([&] { WriteExportFileTo(writer, format, rows, target); });
    std::printf("  %-30s %9.3f s %10.0f rows/s\n", gesamt ? "all stages (111 columns)" : "one stage (55 columns)",
                seconds, Runners / seconds);
  }
  ExportXml(exporter, folder, *kat, *teiln, *ref, *team);
  // Loops over addresses because the owning pointers cannot be copied into the list.
  for (auto* t : {&teiln, &ref, &kat, &team, &club, &adress}) (*t)->Close();
  // Withdrawn before daten is destroyed, so that WKDaten does not keep a dangling pointer.
  SetWKDaten(nullptr);
  daten.reset();
  AppCfg.reset();
  StopEngineLayer();
  return 0;
}
