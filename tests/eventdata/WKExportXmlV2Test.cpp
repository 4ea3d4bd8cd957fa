// The IOF XML 2.0.3 fragments of a small competition, byte for byte, and
// whole documents assembled from them the way the export pipeline does
// (header, its group elements, one fragment per row, footer), checked
// against the official document type with xmllint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WKExportTestSupport.h"
#include "eventdata/OLWKDaten.h"
#include "eventdata/WKExportXmlV2.h"
#include "foundation/AppCfg.h"
#include "platform/rtl/DateTime.h"
#include "reports/ExportXml.h"
#include "tests/platform/db/MemDataSet.h"
#include "tests/reports/OutputTools.h"
#include "tests/support/TempFolder.h"

namespace w_k_export_xml_v2_test {

namespace {

const std::string kIofDtd = std::string(STELVAR_IOF_DIR) + "IOFdata-2.0.3.dtd";

// Runs xmllint's validation against the 2.0.3 document type on the bytes.
rpttest::TToolResult ValidateV2(const std::string& ADocument) {
  TTempFolder folder;
  const std::string file = folder.File("doc.xml");
  WriteTestFile(file, ADocument);
  return rpttest::RunTool("xmllint --noout --dtdvalid '" + kIofDtd + "' '" + file + "'");
}

class WKExportXmlV2Test : public TWKExportTest {
protected:
  void SetUp() override {
    TWKExportTest::SetUp();
    AddRow("Club", {{"ClubNr", 6}, {"Ort", "Zug & Co"}, {"Abk", "A<B"}, {"Nat", "ger"}, {"AdressIdNr1", 42},
                    {"AdressIdNr2", 3}, {"AdressIdNr3", 3}});
    AddRow("Adress", {{"IdNr", 4}, {"Name", "O'Neil"}, {"Vorname", "\"Jo\""}});
    AddRow("Bahnen1", {{"BahnNr", 4}, {"TbNr", 1}, {"Bez", "Lang & Schwer"}, {"BahnKm", 5.25}});
    Bahnen = OpenTable("Bahnen1");
    Tables.Bahnen = Bahnen.get();
  }
  void TearDown() override {
    if (Bahnen) Bahnen->Close();
    TWKExportTest::TearDown();
  }
  static void ListType(const std::string& AXMLTyp) { AppCfg->XMLListenTyp = AXMLTyp; }

  std::unique_ptr<TVersoTable> Bahnen;
};

const std::string kContact3 =
    "<Contact>\r\n<Person>\r\n<PersonName>\r\n<Family>Muster</Family>\r\n<Given>Hans</Given>\r\n"
    "</PersonName>\r\n<PersonId>0</PersonId>\r\n"
    "<Address street=\"Weg 1\" city=\"Bern\" zipCode=\"3000\">\r\n</Address>\r\n"
    "<Tele phoneNumber=\"031\" faxNumber=\"\" mobilePhoneNumber=\"\" mailAddress=\"h@ol.ch\">\r\n</Tele>\r\n"
    "</Person>\r\n<ContactType value=\"entry\"/>\r\n</Contact>\r\n";

}  // namespace

TEST_F(WKExportXmlV2Test, ThePunchingUnitFollowsTheChipSystem) {
  Daten->ChipSystem = 0;
  EXPECT_EQ(Daten->GetCSXMLStr(), "Emit");
  Daten->ChipSystem = 1;
  EXPECT_EQ(Daten->GetCSXMLStr(), "SI");
}

// Start and result lists name a class by its long name alone; other lists
// give the number too. A course is written the same way.
TEST_F(WKExportXmlV2Test, ClassesAndCoursesByListType) {
  struct TCase {
    bool Course;
    int IdNr;
    std::string XMLTyp, Expected;
  } const cases[] = {
      {false, 2, "StartList", "<ClassShortName>Damen 21</ClassShortName>"},
      {false, 2, "ResultList", "<ClassShortName>Damen 21</ClassShortName>"},
      {false, 2, "ClassData", "<ClassId>2</ClassId>\r\n<ClassShortName>Damen 21</ClassShortName>"},
      {false, 9, "StartList", ""},
      {true, 4, "ResultList", "<ClassShortName>Lang &amp; Schwer</ClassShortName>"},
      {true, 4, "EntryList", "<ClassId>4</ClassId>\r\n<ClassShortName>Lang &amp; Schwer</ClassShortName>"},
      {true, 5, "ClassData", ""},
  };
  for (const TCase& c : cases) {
    const std::string text = c.Course ? TOLWKDaten::LoadExportXMLBahn(c.IdNr, *Bahnen, c.XMLTyp)
                                      : TOLWKDaten::LoadExportXMLKat(c.IdNr, *Kat, c.XMLTyp);
    EXPECT_EQ(text, c.Expected) << c.Course << " " << c.IdNr << " " << c.XMLTyp;
  }
}

TEST_F(WKExportXmlV2Test, AContactByteForByte) {
  EXPECT_EQ(TOLWKDaten::LoadExportXMLAdress(3, Adress.get()), kContact3);
  EXPECT_EQ(TOLWKDaten::LoadExportXMLAdress(4, Adress.get()),
            "<Contact>\r\n<Person>\r\n<PersonName>\r\n<Family>O&apos;Neil</Family>\r\n<Given>&quot;Jo&quot;</Given>\r\n"
            "</PersonName>\r\n<PersonId>0</PersonId>\r\n"
            "<Address street=\"\" city=\"\" zipCode=\"\">\r\n</Address>\r\n"
            "<Tele phoneNumber=\"\" faxNumber=\"\" mobilePhoneNumber=\"\" mailAddress=\"\">\r\n</Tele>\r\n"
            "</Person>\r\n<ContactType value=\"entry\"/>\r\n</Contact>\r\n");
  for (const int missing : {42, 0, -1}) EXPECT_EQ(TOLWKDaten::LoadExportXMLAdress(missing, Adress.get()), "") << missing;
  EXPECT_EQ(TOLWKDaten::LoadExportXMLAdress(3, nullptr), "");
}

// Only an entry list carries the club's contacts; a missing address among
// the three adds nothing.
TEST_F(WKExportXmlV2Test, AClubWithItsContactsOnlyInAnEntryList) {
  const std::string head5 = "<Club>\r\n<ClubId>5</ClubId>\r\n<ShortName>OLG Bern</ShortName>\r\n<CountryId value=\"SUI\"/>\r\n";
  const std::string head6 =
      "<Club>\r\n<ClubId>6</ClubId>\r\n<ShortName>A&lt;B Zug &amp; Co</ShortName>\r\n<CountryId value=\"GER\"/>\r\n";
  struct TCase {
    int ClubNr;
    std::string XMLTyp, Expected;
  } const cases[] = {
      {5, "StartList", head5 + "</Club>"},
      {5, "ResultList", head5 + "</Club>"},
      {5, "EntryList", head5 + kContact3 + "</Club>"},
      {6, "EntryList", head6 + kContact3 + kContact3 + "</Club>"},
      {6, "StartList", head6 + "</Club>"},
      {99, "EntryList", ""},
  };
  for (const TCase& c : cases) {
    ListType(c.XMLTyp);
    EXPECT_EQ(TOLWKDaten::LoadExportXMLClub(c.ClubNr, *Club, Adress.get()), c.Expected) << c.ClubNr << c.XMLTyp;
  }
}

// A club list and an entry list's club groups as the pipeline writes them.
TEST_F(WKExportXmlV2Test, ClubFragmentsMakeValidDocuments) {
  if (!rpttest::HaveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed (scripts/install-deps)";
  ListType("ClubList");
  std::string clubs = XMLHeaderV2("ClubList", false) + "\r\n";
  for (const int nr : {5, 6}) clubs += TOLWKDaten::LoadExportXMLClub(nr, *Club, Adress.get()) + "\r\n";
  const auto clubList = ValidateV2(clubs + XMLFooter("ClubList"));
  EXPECT_EQ(clubList.Exit, 0) << clubList.Output;

  ListType("EntryList");
  std::string entries = XMLHeaderV2("EntryList", false) + "\r\n";
  for (const int nr : {5, 6})
    entries += "<ClubEntry>\r\n" + TOLWKDaten::LoadExportXMLClub(nr, *Club, Adress.get()) + "\r\n</ClubEntry>\r\n";
  const auto entryList = ValidateV2(entries + XMLFooter("EntryList"));
  EXPECT_EQ(entryList.Exit, 0) << entryList.Output;
}

}  // namespace w_k_export_xml_v2_test
