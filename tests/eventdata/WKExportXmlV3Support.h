// The export competition with what the IOF XML 3.0 fragments read besides
// (stage names and dates, courses, a full class, a club whose name needs
// escaping), the placeholder fill a test applies before a document goes
// to the schema, and the schema check itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "WKExportTestSupport.h"
#include "eventdata/WKXmlFill.h"
#include "foundation/AppCfg.h"
#include "reports/ExportXml.h"
#include "tests/eventdata/IofXmlCheck.h"
#include "tests/reports/OutputTools.h"
#include "tests/support/TempFolder.h"

namespace xml_v3_test_support {

// The export's fill step without values: every placeholder the fragments
// leave goes with its element, as where the export knows no place, gap or
// split time.
inline std::string RemovePlaceholders(const std::string& AText) {
  return FillXmlResultMarks(AText, 0, TXmlResultFill{});
}

// Header, rows, footer, as the report window's export writes them.
inline std::string Document(const std::string& ARoot, const std::vector<std::string>& ARows) {
  std::string text = XMLHeaderV3(ARoot, false) + "\r\n";
  for (const std::string& row : ARows)
    if (!row.empty()) text += row + "\r\n";
  return text + XMLFooter(ARoot) + "\r\n";
}

// The same with every row in one group element after its header text.
inline std::string Group(const std::string& ATag, const std::string& AHeader, const std::vector<std::string>& ARows) {
  std::string text = XMLStartTag(ATag) + "\r\n" + AHeader + "\r\n";
  for (const std::string& row : ARows)
    if (!row.empty()) text += row + "\r\n";
  return text + XMLEndTag(ATag);
}

class TWKExportXmlV3Test : public TWKExportTest {
protected:
  static constexpr int FullKat = 3, Kurs = 1, KursOhneLaenge = 2, AwkwardClub = 6, ContactsOnly = 4;

  void SetUp() override {
    TWKExportTest::SetUp();
    AddRow("Kat", {{"KatNr", FullKat}, {"KatKurz", "Offen"}, {"KatLang", "Offen lang"}, {"KatDoResult", false},
                   {"KatAnzTeiln1", 40}, {"KatAnzTeiln3", 30}, {"AlterVon", 12}, {"AlterBis", 18},
                   {"Maennlich", true}, {"Startgeld", 20.0}, {"StartgeldEt", 7.5}, {"BahnIndividuell1", true}});
    AddRow("Adress", {{"IdNr", ContactsOnly}, {"Mobil", "079 & 1"}, {"Fax", "031 9"}});
    AddRow("Club", {{"ClubNr", AwkwardClub}, {"Ort", "<Nord>"}, {"Abk", "A&B"}, {"Nat", "GER"},
                    {"AdressIdNr1", 3}, {"AdressIdNr2", ContactsOnly}});
    AddRow("Bahnen1", {{"BahnNr", Kurs}, {"TbNr", 1}, {"Bez", "Bahn A"}, {"BahnKm", 4.5}, {"BahnHm", 120},
                       {"CodeNr1", 31}, {"CodeNr2", 32}, {"CodeNr3", 33}});
    AddRow("Bahnen1", {{"BahnNr", KursOhneLaenge}, {"TbNr", 1}, {"Bez", "Bahn B & <C>"}});
    Bahnen = OpenTable("Bahnen1");
    Tables.Bahnen = Bahnen.get();
    Daten->Bez = "OL & Co <Cup>";
    Daten->IstEtappenAnz = 3;
    Daten->EtappeName = {"", "Sprint", "Lang", "Mittel", "", "", ""};
    Daten->EtappeNzDatum[1] = EncodeDate(2026, 6, 13);
    Daten->EtappeNzDatum[2] = EncodeDate(2026, 6, 14);
    Daten->EtappeNzDatum[3] = EncodeDate(2026, 6, 15);
    Daten->EtappeNullZeit[1] = Uhr(9, 0);
    Daten->EtappeNullZeit[2] = Uhr(10, 30);
    Daten->EtappeNullZeit[3] = Uhr(8, 0);
    UseList("StartList");
  }
  void TearDown() override {
    if (Bahnen) Bahnen->Close();
    TWKExportTest::TearDown();
  }
  static void UseList(const std::string& AListenTyp) { AppCfg->XMLListenTyp = AListenTyp; }

  std::unique_ptr<TVersoTable> Bahnen;
};

}  // namespace xml_v3_test_support
