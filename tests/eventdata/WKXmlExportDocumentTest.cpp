// Whole IOF XML documents of the hand-worked competition, written through
// the report window's export pipeline from its list exports: entry, start
// and result lists of the stage and of all stages, class, course, club and
// address lists, in both versions. Every document must pass the official schema of
// its version, and the results in it must be the competition's own:
// places, times, statuses and the split times of the stored readouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "HandCompetitionSupport.h"
#include "eventdata/WKListExport.h"
#include "eventdata/WKZeitColumn.h"
#include "foundation/AppCfg.h"
#include "punch/SIControlCard.h"
#include "reports/ExportFile.h"
#include "reports/ExportXml.h"
#include "reports/GWReportWriter.h"
#include "reports/ReportRows.h"
#include "tests/eventdata/IofXmlCheck.h"
#include "tests/reports/OutputTools.h"

namespace w_k_xml_export_document_test {

namespace {

using namespace handcompetition;

constexpr int kExportZeile = 101;
// Dora does not start; Bert is disqualified after his run.
constexpr int kNichtGestartet = 4, kDisqualifiziert = 2;
constexpr int kClubSonderzeichen = 1, kClubNormal = 2;

// ---- a small reader of the written documents --------------------------------------------

// The contents of every element ATag (not nested in itself), in order.
std::vector<std::string> Elements(const std::string& AText, const std::string& ATag) {
  std::vector<std::string> found;
  const std::string open = "<" + ATag, close = "</" + ATag + ">";
  for (std::size_t pos = AText.find(open); pos != std::string::npos; pos = AText.find(open, pos)) {
    const std::size_t after = pos + open.size();
    if (AText[after] != '>' && AText[after] != ' ') {
      pos = after;
      continue;
    }
    const std::size_t start = AText.find('>', after) + 1;
    const std::size_t end = AText.find(close, start);
    if (end == std::string::npos) break;
    found.push_back(AText.substr(start, end - start));
    pos = end + close.size();
  }
  return found;
}

// The text of the first element ATag; "none" when there is none.
std::string First(const std::string& AText, const std::string& ATag) {
  const std::vector<std::string> all = Elements(AText, ATag);
  return all.empty() ? "none" : all.front();
}

std::string AttributeOf(const std::string& AText, const std::string& ATag, const std::string& AName) {
  const std::size_t tag = AText.find("<" + ATag + " ");
  if (tag == std::string::npos) return "none";
  const std::size_t value = AText.find(AName + "=\"", tag) + AName.size() + 2;
  return AText.substr(value, AText.find('"', value) - value);
}

int CountOf(const std::string& AText, const std::string& AOpen) {
  int n = 0;
  for (std::size_t pos = AText.find(AOpen); pos != std::string::npos; pos = AText.find(AOpen, pos + 1)) ++n;
  return n;
}

// ---- the competition ----------------------------------------------------------------------

struct TDocCase {
  const char* Name;
  TExportTyp Typ;
  const char* ListenTyp;
  bool Gesamt;
};

void PrintTo(const TDocCase& c, std::ostream* os) { *os << c.Name; }

class WKXmlExportDocumentTest : public THandCompetitionTest {
protected:
  void SetUp() override {
    TWKSettingsTest::SetUp();
    SetUpCompetition(ChipSystemSportIdent);
    AppendRow(WK, "Club", {{"ClubNr", kClubSonderzeichen}, {"Abk", "O<L & G"}, {"Ort", "Bern"}, {"Nat", "SUI"}});
    AppendRow(WK, "Club", {{"ClubNr", kClubNormal}, {"Abk", "OLV"}, {"Ort", "Zug"}, {"Nat", "SUI"}});
    AppendRow(WK, "Adress", {{"IdNr", 1}, {"Name", "Muster & Co"}, {"Vorname", "Hans"}, {"Strasse", "Weg <1>"},
                             {"PLZ", "3000"}, {"Ort", "Bern"}, {"Tel", "031 1"}, {"EMail", "h@ol.ch"}});
    AppendRow(WK, "Adress", {{"IdNr", 2}, {"Name", "Leer"}});
    OpenTables();
    Club = Table(WK, "Club");
    Adress = Table(WK, "Adress");
    Club->Open();
    Adress->Open();
    ReadAndPlace();
  }
  void TearDown() override {
    for (auto* t : {&Club, &Adress})
      if (*t) (*t)->Close();
    THandCompetitionTest::TearDown();
  }

  // Every card but the one of the runner who did not start is read,
  // stored and evaluated; then the statuses the officials set, and the
  // places of the stage.
  void ReadAndPlace() {
    for (const THandRunner& r : HandTable()) {
      ASSERT_TRUE(Teiln->Locate("IdNr", Variant(r.IdNr), 0));
      Teiln->Edit();
      Teiln->FieldByName("ClubNr")->SetAsInteger(r.IdNr % 2 == 1 ? kClubSonderzeichen : kClubNormal);
      Teiln->Post();
      if (r.IdNr == kNichtGestartet) continue;
      const std::string image = SICardImage(r);
      TSIControlCard card;
      sicard::DecodeSICard8(reinterpret_cast<const std::uint8_t*>(image.data()), card);
      auto chip = NewChip();
      chip->ReadFromSIKarte(card);
      StoreAndEvaluate(*chip, r);
    }
    SetStatus(kNichtGestartet, 1);
    SetStatus(kDisqualifiziert, 4);
    Places = NewPlaces();
    Daten->RechneTagesErgebnisse(*Kat, *Teiln, *RefTeiln, *Team, *Places, 1);
  }
  void SetStatus(int AIdNr, int ANCKen) {
    ASSERT_TRUE(Teiln->Locate("IdNr", Variant(AIdNr), 0));
    Teiln->Edit();
    Teiln->FieldByName("NCKen1")->SetAsInteger(ANCKen);
    Teiln->Post();
  }

  // Header rows per class (per club in a 2.0.3 entry list), each with its
  // runners, as a list window fills the line buffer.
  void FillRows(bool AByClub) {
    Writer.ZeilenListe.Clear();
    for (const int group : {1, 2}) {
      Writer.ZeilenListe.Append(TReportZeile{ztHeader, group, "group"}, 0);
      for (const THandRunner& r : HandTable()) {
        const int key = AByClub ? (r.IdNr % 2 == 1 ? kClubSonderzeichen : kClubNormal) : r.KatNr;
        if (key == group) Writer.ZeilenListe.Append(TReportZeile{kExportZeile, r.IdNr, r.Name}, 0);
      }
    }
  }
  void FillIdRows(const std::vector<int>& AIds) {
    Writer.ZeilenListe.Clear();
    for (const int id : AIds) Writer.ZeilenListe.Append(TReportZeile{kExportZeile, id, "row"}, 0);
  }

  std::string Export(TWKListExport& AList, TExportFormat& AFormat, TExportTyp ATyp) {
    Writer.ExportTyp = ATyp;
    Writer.XMLExportUtf8 = true;
    AList.IOF3 = ATyp == TExportTyp::XML3;
    AList.SetXMLFormat(AFormat);
    const std::string target = Folder.File("export.xml");
    WriteExportFileTo(Writer, AFormat, AList, target);
    return target;
  }

  std::string ExportTeiln(const TDocCase& ACase) {
    TWKTeilnListExport list;
    list.Tables = {Teiln.get(), Kat.get(), RefTeiln.get(), Team.get(), Club.get(), Adress.get(), Bahnen.get()};
    list.Gesamt = ACase.Gesamt;
    list.PlatzMemDB = Places.get();
    list.Options.ZeitFormat = TWKZeitFormat::SSMMSS;
    FillRows(ACase.Typ == TExportTyp::XML && std::string(ACase.ListenTyp) == "EntryList");
    TExportFormat format;
    format.ListenTyp = ACase.ListenTyp;
    return Export(list, format, ACase.Typ);
  }

  static rpttest::TToolResult Validate(const std::string& AFile, TExportTyp ATyp) {
    return iofxml::ValidateFile(AFile, ATyp == TExportTyp::XML3);
  }
  static bool CanValidate(std::string& AWhyNot) {
    AWhyNot = iofxml::WhyNoValidation();
    return AWhyNot.empty();
  }

  // What the competition holds for a runner's stage: place, status code.
  std::string PlaceOf(int AIdNr) {
    if (!Places->Locate("IdNr", Variant(AIdNr), 0)) return "none";
    const TField* place = Places->FieldByName("Pl1");
    return place->IsNull() ? "none" : std::to_string(place->AsInteger());
  }
  int StatusOf(int AIdNr) {
    EXPECT_TRUE(Teiln->Locate("IdNr", Variant(AIdNr), 0));
    return Teiln->FieldByName("NCKen1")->AsInteger();
  }
  std::int32_t ZeitOf(int AIdNr) {
    EXPECT_TRUE(Teiln->Locate("IdNr", Variant(AIdNr), 0));
    const TField* zeit = Teiln->FieldByName("Zeit1");
    return zeit->IsNull() ? WKZeitNull : zeit->AsInteger();
  }
  // The 2.0.3 competitor status of the statuses this competition has.
  static std::string Version2Status(int ANCKen) {
    return ANCKen == 0 ? "OK" : ANCKen == 1 ? "DidNotStart" : ANCKen == 3 ? "MisPunch" : "Disqualified";
  }
  // Controls of the runner's course with a readout; none without one.
  static int SplitCountOf(const THandRunner& R) {
    if (R.IdNr == kNichtGestartet) return 0;
    return static_cast<int>((R.KatNr == 1 ? Bahn1 : Bahn2).size());
  }
  static const THandRunner& RunnerNamed(const std::string& AName) {
    for (const THandRunner& r : HandTable())
      if (AName == r.Name) return r;
    throw std::runtime_error("no runner " + AName);
  }

  TGWReportWriter Writer;
  std::unique_ptr<TVersoTable> Club, Adress;
  std::unique_ptr<TMemDataSet> Places;
};

// ---- every document passes its schema -----------------------------------------------------

class WKXmlExportDocumentValid : public WKXmlExportDocumentTest, public ::testing::WithParamInterface<TDocCase> {};

TEST_P(WKXmlExportDocumentValid, TheParticipantListPassesTheSchemaOfItsVersion) {
  std::string whyNot;
  if (!CanValidate(whyNot)) GTEST_SKIP() << whyNot;
  const std::string file = ExportTeiln(GetParam());
  const std::string text = ReadTestFile(file);
  EXPECT_EQ(text.find("%%%%"), std::string::npos);
  EXPECT_EQ(text.find("$$$$$"), std::string::npos);
  EXPECT_NE(text.find("O&lt;L &amp; G"), std::string::npos) << "the club name with its special characters";
  const rpttest::TToolResult lint = Validate(file, GetParam().Typ);
  EXPECT_EQ(lint.Exit, 0) << lint.Output << text;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, WKXmlExportDocumentValid,
    ::testing::Values(TDocCase{"Entry2", TExportTyp::XML, "EntryList", false},
                      TDocCase{"Start2", TExportTyp::XML, "StartList", false},
                      TDocCase{"Result2", TExportTyp::XML, "ResultList", false},
                      TDocCase{"Entry2AllStages", TExportTyp::XML, "EntryList", true},
                      TDocCase{"Start2AllStages", TExportTyp::XML, "StartList", true},
                      TDocCase{"Result2AllStages", TExportTyp::XML, "ResultList", true},
                      TDocCase{"Entry3", TExportTyp::XML3, "EntryList", false},
                      TDocCase{"Start3", TExportTyp::XML3, "StartList", false},
                      TDocCase{"Result3", TExportTyp::XML3, "ResultList", false},
                      TDocCase{"Entry3AllStages", TExportTyp::XML3, "EntryList", true},
                      TDocCase{"Start3AllStages", TExportTyp::XML3, "StartList", true},
                      TDocCase{"Result3AllStages", TExportTyp::XML3, "ResultList", true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WKXmlExportDocumentTest, ClassCourseClubAndAddressListsPassTheSchemaOfTheirVersion) {
  std::string whyNot;
  if (!CanValidate(whyNot)) GTEST_SKIP() << whyNot;
  for (const TExportTyp typ : {TExportTyp::XML, TExportTyp::XML3}) {
    SCOPED_TRACE(typ == TExportTyp::XML3 ? "3.0" : "2.0.3");
    TWKKatListExport kat;
    kat.Kat = Kat.get();
    TWKBahnListExport bahn;
    bahn.Bahnen = Bahnen.get();
    TWKClubListExport club;
    club.Club = Club.get();
    club.Adress = Adress.get();
    TWKAdressListExport adress;
    adress.Adress = Adress.get();
    // The address 9 is gone: its row is left out.
    const std::vector<std::pair<TWKListExport*, std::vector<int>>> lists = {
        {&kat, {1, 2}}, {&bahn, {1, 2}}, {&club, {kClubSonderzeichen, kClubNormal}}, {&adress, {1, 9, 2}}};
    for (const auto& [list, ids] : lists) {
      FillIdRows(ids);
      TExportFormat format;
      const std::string file = Export(*list, format, typ);
      const std::string text = ReadTestFile(file);
      SCOPED_TRACE(format.ListenTyp);
      const rpttest::TToolResult lint = Validate(file, typ);
      EXPECT_EQ(lint.Exit, 0) << lint.Output << text;
      const bool iof3 = typ == TExportTyp::XML3;
      const char* row = list == &club     ? (iof3 ? "Organisation" : "Club")
                        : list == &adress ? (iof3 ? "Competitor" : "Person")
                                          : "Class";
      EXPECT_EQ(Elements(text, row).size(), 2u) << text;
      if (list == &adress) {
        EXPECT_NE(text.find("Weg &lt;1&gt;"), std::string::npos) << text;
      }
    }
  }
}

// The club and address lists write their CSV rows through the same
// providers as the participant lists' club and address columns: the
// titles, then one line per row with the window's ids.
TEST_F(WKXmlExportDocumentTest, ClubAndAddressListsExportTheirCsvRows) {
  TWKClubListExport club;
  club.Club = Club.get();
  club.Adress = Adress.get();
  TWKAdressListExport adress;
  adress.Adress = Adress.get();
  FillIdRows({kClubSonderzeichen, kClubNormal});
  TExportFormat format;
  const std::string clubs = ReadTestFile(Export(club, format, TExportTyp::CSV));
  FillIdRows({1, 2});
  const std::string adressen = ReadTestFile(Export(adress, format, TExportTyp::CSV));
  const std::vector<std::pair<std::string, std::string>> lines = {
      {clubs, club.LoadExportCSVHeader()},
      {clubs, club.LoadExportCSVZeile(kClubSonderzeichen)},
      {clubs, club.LoadExportCSVZeile(kClubNormal)},
      {adressen, adress.LoadExportCSVHeader()},
      {adressen, adress.LoadExportCSVZeile(1)},
      {adressen, adress.LoadExportCSVZeile(2)}};
  for (const auto& [file, line] : lines) EXPECT_NE(file.find(line + "\r\n"), std::string::npos) << line;
  // A club list with addresses names the third address block; the rows
  // hold the club's number and the address's street.
  EXPECT_NE(clubs.find("Adr. Nachname3"), std::string::npos) << clubs;
  EXPECT_NE(clubs.find("\r\n" + std::to_string(kClubNormal)), std::string::npos) << clubs;
  EXPECT_NE(adressen.find("Weg <1>"), std::string::npos) << adressen;
}

// ---- the values are the competition's -----------------------------------------------------

// The 3.0 result list of the stage: per runner his place, running time,
// status and one split time per control of his course, counted from his
// start; the team's result names both members with their own split times.
TEST_F(WKXmlExportDocumentTest, TheStageResultsInTheDocumentAreTheCompetitions) {
  const std::string text = ReadTestFile(ExportTeiln({"Result3", TExportTyp::XML3, "ResultList", false}));
  std::vector<std::string> got, want;
  for (const std::string& person : Elements(text, "PersonResult")) {
    const THandRunner& r = RunnerNamed(First(person, "Family"));
    const std::string result = First(person, "Result");
    // The running time comes before any split time's.
    got.push_back(std::string(r.Name) + " place " + First(result, "Position") + " time " + First(result, "Time") +
                  " status " + First(result, "Status") + " splits " + std::to_string(CountOf(result, "<SplitTime")));
    const std::int32_t zeit = ZeitOf(r.IdNr);
    const std::string zeitText = WKHasZeit(zeit) ? GetZeitAsNumber(zeit, TWKZeitFormat::SSMMSS) : "none";
    want.push_back(std::string(r.Name) + " place " + PlaceOf(r.IdNr) + " time " + zeitText + " status " +
                   XMLResultStatus(StatusOf(r.IdNr)) + " splits " + std::to_string(SplitCountOf(r)));
  }
  // Everybody but the team's leader, whose row carries the whole team.
  ASSERT_EQ(got.size(), HandTable().size() - 1) << text;
  EXPECT_EQ(got, want) << text;
  // Hand-worked figures: Anna won class 1 in 25 minutes; her first control
  // came 4:12 after her start; Carl's missing control is marked missing.
  EXPECT_NE(std::find(got.begin(), got.end(), "Anna place 1 time 1500 status OK splits 4"), got.end());
  const std::string anna = Elements(text, "PersonResult").front();
  EXPECT_EQ(First(First(anna, "SplitTime"), "Time"), "252");
  EXPECT_NE(text.find("<SplitTime status=\"Missing\">\r\n<ControlCode>33</ControlCode>"), std::string::npos);
  const std::vector<std::string> teams = Elements(text, "TeamResult");
  ASSERT_EQ(teams.size(), 1u);
  const std::vector<std::string> members = Elements(teams[0], "TeamMemberResult");
  ASSERT_EQ(members.size(), 2u);
  for (const std::string& member : members) EXPECT_EQ(CountOf(member, "<SplitTime"), 3) << member;
  EXPECT_NE(members[0].find("<ControlCode>41</ControlCode>\r\n<Time>430</Time>"), std::string::npos)
      << "Emil's own first split, 7:10";
  EXPECT_NE(members[1].find("<ControlCode>41</ControlCode>\r\n<Time>542</Time>"), std::string::npos)
      << "Fritz's own first split, 9:02";
}

// The same for the 2.0.3 result list: position, competitor status and the
// split times of the readout.
TEST_F(WKXmlExportDocumentTest, TheStageResultsOfVersion2AreTheCompetitions) {
  const std::string text = ReadTestFile(ExportTeiln({"Result2", TExportTyp::XML, "ResultList", false}));
  std::vector<std::string> got, want;
  for (const std::string& person : Elements(text, "PersonResult")) {
    const THandRunner& r = RunnerNamed(First(person, "Family"));
    const std::string result = First(person, "Result");
    got.push_back(std::string(r.Name) + " place " + First(result, "ResultPosition") + " status " +
                  AttributeOf(result, "CompetitorStatus", "value") + " splits " +
                  std::to_string(CountOf(result, "<SplitTime")));
    want.push_back(std::string(r.Name) + " place " + PlaceOf(r.IdNr) + " status " +
                   Version2Status(StatusOf(r.IdNr)) + " splits " + std::to_string(SplitCountOf(r)));
  }
  ASSERT_EQ(got.size(), HandTable().size()) << text;
  EXPECT_EQ(got, want) << text;
  const std::string anna = Elements(text, "PersonResult").front();
  EXPECT_NE(anna.find("<ControlCode>31</ControlCode>\r\n<Time>4:12</Time>"), std::string::npos) << anna;
}


// The all-stage result lists carry each stage's place and status as the
// competition holds them, in the element each version keeps a race in.
TEST_F(WKXmlExportDocumentTest, TheAllStageResultsCarryTheStagesPlaceAndStatus) {
  for (const TExportTyp typ : {TExportTyp::XML, TExportTyp::XML3}) {
    const bool iof3 = typ == TExportTyp::XML3;
    SCOPED_TRACE(iof3 ? "3.0" : "2.0.3");
    const std::string text = ReadTestFile(ExportTeiln({"ResultAllStages", typ, "ResultList", true}));
    std::vector<std::string> got, want;
    for (const std::string& person : Elements(text, "PersonResult")) {
      const THandRunner& r = RunnerNamed(First(person, "Family"));
      const std::string race = iof3 ? First(person, "Result") : First(First(person, "RaceResult"), "Result");
      const std::string status = iof3 ? First(race, "Status") : AttributeOf(race, "CompetitorStatus", "value");
      got.push_back(std::string(r.Name) + " place " + First(race, iof3 ? "Position" : "ResultPosition") +
                    " status " + status);
      want.push_back(std::string(r.Name) + " place " + PlaceOf(r.IdNr) + " status " +
                     (iof3 ? XMLResultStatus(StatusOf(r.IdNr)) : Version2Status(StatusOf(r.IdNr))));
    }
    ASSERT_EQ(got.size(), HandTable().size()) << text;
    EXPECT_EQ(got, want) << text;
  }
}

// A class deleted while its list was open still heads its group: the
// group names the class by its number, and the document stays valid.
TEST_F(WKXmlExportDocumentTest, AGroupWhoseClassIsGoneStaysValid) {
  std::string whyNot;
  if (!CanValidate(whyNot)) GTEST_SKIP() << whyNot;
  for (const TExportTyp typ : {TExportTyp::XML, TExportTyp::XML3}) {
    TWKTeilnListExport list;
    list.Tables = {Teiln.get(), Kat.get(), RefTeiln.get(), Team.get(), Club.get(), Adress.get(), Bahnen.get()};
    FillIdRows({});
    Writer.ZeilenListe.Append(TReportZeile{ztHeader, 99, "gone"}, 0);
    Writer.ZeilenListe.Append(TReportZeile{kExportZeile, 2, "row"}, 0);
    TExportFormat format;
    format.ListenTyp = "StartList";
    const std::string file = Export(list, format, typ);
    const rpttest::TToolResult lint = Validate(file, typ);
    EXPECT_EQ(lint.Exit, 0) << lint.Output << ReadTestFile(file);
    EXPECT_NE(ReadTestFile(file).find(typ == TExportTyp::XML3 ? "<Id>99</Id>" : "<ClassId>99</ClassId>"),
              std::string::npos);
  }
}

// A result list per course: the courses head the groups, written as
// classes, and the places are the course places, which have no gap.
TEST_F(WKXmlExportDocumentTest, ResultsPerCourseCarryTheCoursePlaces) {
  std::string whyNot;
  if (!CanValidate(whyNot)) GTEST_SKIP() << whyNot;
  auto coursePlaces = NewPlaces();
  Daten->RechneTagesErgebnisseBahnen(*Bahnen, *Kat, *Teiln, *RefTeiln, *Team, *coursePlaces, 1);
  for (const TExportTyp typ : {TExportTyp::XML, TExportTyp::XML3}) {
    const bool iof3 = typ == TExportTyp::XML3;
    SCOPED_TRACE(iof3 ? "3.0" : "2.0.3");
    TWKTeilnListExport list;
    list.Tables = {Teiln.get(), Kat.get(), RefTeiln.get(), Team.get(), Club.get(), Adress.get(), Bahnen.get()};
    list.PlatzMemDB = coursePlaces.get();
    list.BahnGruppen = true;
    FillRows(false);  // each class runs the course of its number
    TExportFormat format;
    format.ListenTyp = "ResultList";
    const std::string file = Export(list, format, typ);
    const std::string text = ReadTestFile(file);
    const rpttest::TToolResult lint = Validate(file, typ);
    EXPECT_EQ(lint.Exit, 0) << lint.Output << text;
    EXPECT_NE(text.find("Bahn 2"), std::string::npos) << "the course names its group";
    EXPECT_EQ(text.find("<TimeBehind"), std::string::npos);
    const std::string anna = Elements(text, "PersonResult").front();
    ASSERT_EQ(First(anna, "Family"), "Anna");
    EXPECT_EQ(First(anna, iof3 ? "Position" : "ResultPosition"), "1");
  }
}

}  // namespace

}  // namespace w_k_xml_export_document_test
