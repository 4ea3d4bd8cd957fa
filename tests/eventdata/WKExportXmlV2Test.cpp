// The IOF XML 2.0.3 fragments of a small competition, byte for byte, and
// whole documents assembled from them the way the export pipeline does
// (header, its group elements, one fragment per row, footer), checked
// against the official document type with xmllint.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "WKExportTestSupport.h"
#include "eventdata/OLWKDaten.h"
#include "eventdata/WKExportXmlV2.h"
#include "foundation/AppCfg.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"
#include "reports/ExportXml.h"
#include "tests/platform/db/MemDataSet.h"
#include "tests/eventdata/IofXmlCheck.h"
#include "tests/reports/OutputTools.h"
#include "tests/support/TempFolder.h"

namespace w_k_export_xml_v2_test {

namespace {

// Runs xmllint's validation against the 2.0.3 document type on the bytes.
rpttest::TToolResult ValidateV2(const std::string& ADocument) { return iofxml::ValidateDocument(ADocument, false); }

class WKExportXmlV2Test : public TWKExportTest {
protected:
  void SetUp() override {
    TWKExportTest::SetUp();
    AddRow("Club", {{"ClubNr", 6}, {"Ort", "Zug & Co"}, {"Abk", "A<B"}, {"Nat", "ger"}, {"AdressIdNr1", 42},
                    {"AdressIdNr2", 3}, {"AdressIdNr3", 3}});
    AddRow("Adress", {{"IdNr", 4}, {"Name", "O'Neil"}, {"Vorname", "\"Jo\""}});
    AddRow("Bahnen1", {{"BahnNr", 4}, {"TbNr", 1}, {"Bez", "Lang & Schwer"}, {"BahnKm", 5.25}});
    AddRow("Bahnen1", {{"BahnNr", 5}, {"TbNr", 1}, {"Bez", "Kurz"}, {"BahnKm", 3.1}});
    AddRow("Kat", {{"KatNr", 3}, {"KatKurz", "H<35 & \xE4lter"}, {"KatLang", "Herren <35> & \xC4ltere"}, {"BahnNr1", 5}});
    AddRow("Kat", {{"KatNr", 7}, {"KatKurz", "K12"}});
    AddRow("Kat", {{"KatNr", 8}, {"KatLang", "Offen lang"}});
    // Three stages: a clean run, a missing punch, a missed start.
    AddRow("Teiln", {{"IdNr", Wyss}, {"StartNr", 20}, {"ClubNr", 6}, {"KatNr", 3}, {"Name", "Wyss & S\xF6hne"},
                     {"Vorname", "<Lea>"}, {"Jgg", 1970}, {"Maennlich", false}, {"DBIdNr", "W20"}, {"ChipNr1", 777},
                     {"ChipNr2", 778}, {"ChipNr3", 779}, {"Start1", Uhr(10, 5)}, {"Ziel1", Uhr(11, 0, 15)},
                     {"Zeit1", Uhr(0, 55, 15)}, {"NCKen1", 0}, {"Start2", Uhr(10, 10)}, {"Ziel2", Uhr(11, 1)},
                     {"Zeit2", Uhr(0, 51)}, {"NCKen2", 3}, {"NCKen3", 1}});
    AddRow("Teiln", {{"IdNr", OwnCourse}, {"StartNr", 21}, {"ClubNr", 6}, {"KatNr", 3}, {"Name", "Roth"},
                     {"Vorname", "Urs"}, {"BahnNr1", 4}, {"ChipNr1", 888}, {"Start1", Uhr(10, 20)}});
    for (const int status : kStatusCodes)
      AddRow("Teiln", {{"IdNr", StatusRunner + status}, {"StartNr", 30 + status}, {"KatNr", 1}, {"Name", "Status"},
                       {"Vorname", std::to_string(status)}, {"Start1", Uhr(10, 0)}, {"Ziel1", Uhr(10, 40)},
                       {"Zeit1", Uhr(0, 40)}, {"NCKen1", status}});
    AddOverallRunners();
    Bahnen = OpenTable("Bahnen1");
    Tables.Bahnen = Bahnen.get();
  }
  void TearDown() override {
    if (Bahnen) Bahnen->Close();
    TWKExportTest::TearDown();
  }
  static void ListType(const std::string& AXMLTyp) { AppCfg->XMLListenTyp = AXMLTyp; }

  // Runners of all three stages: all fine, none started, nothing yet, one
  // stage without result.
  void AddOverallRunners() const {
    const TRowValues stage1 = {{"Start1", Uhr(9, 0)}, {"Ziel1", Uhr(9, 30)}, {"Zeit1", Uhr(0, 30)}, {"NCKen1", 0}};
    const TRowValues stage2 = {{"Start2", Uhr(9, 0)}, {"Ziel2", Uhr(9, 31)}, {"Zeit2", Uhr(0, 31)}, {"NCKen2", 0}};
    const TRowValues stage3 = {{"Start3", Uhr(9, 0)}, {"Ziel3", Uhr(9, 32)}, {"Zeit3", Uhr(0, 32)}, {"NCKen3", 0}};
    auto runner = [&](int AIdNr, std::vector<const TRowValues*> AStages, TRowValues AMore) {
      TRowValues row = {{"IdNr", AIdNr}, {"StartNr", AIdNr}, {"KatNr", 1}, {"Name", "Gesamt"}, {"Vorname", "G"}};
      for (const TRowValues* stage : AStages) row.insert(row.end(), stage->begin(), stage->end());
      row.insert(row.end(), AMore.begin(), AMore.end());
      AddRow("Teiln", row);
    };
    runner(AllFine, {&stage1, &stage2, &stage3}, {});
    runner(NoneStarted, {}, {{"NCKen1", 1}, {"NCKen2", 1}, {"NCKen3", 1}});
    runner(NothingYet, {}, {});
    runner(OneMissing, {&stage1, &stage3}, {});
  }

  std::string Tag(int AIdNr, int AEtappe = 1, TWKZeitFormat AFormat = TWKZeitFormat::SSMMSS) {
    return Daten->LoadExportXMLTeilnTag(AIdNr, AEtappe, AFormat, false, 0, Tables);
  }
  std::string Gesamt(int AIdNr, int AEtappe = 3, TDataSet* APlaces = nullptr) {
    return Daten->LoadExportXMLTeilnGesamt(AIdNr, AEtappe, TWKZeitFormat::SSMMSS, false, 0, Tables, APlaces);
  }

  // The classes with their runners, as a start or result list groups them.
  std::vector<std::pair<int, std::vector<int>>> RunnersByClass() const {
    std::vector<int> class1 = {Lost, Alone, AllFine, NoneStarted, NothingYet, OneMissing};
    for (const int status : kStatusCodes) class1.push_back(StatusRunner + status);
    return {{1, class1}, {2, {Leader, Member}}, {3, {Wyss, OwnCourse}}};
  }

  // A document as the pipeline writes it: header, a group element per
  // class (or club) opened with its header fragment, the rows, footer.
  template <typename TRow>
  std::string ClassDocument(const std::string& ARoot, const std::string& AGroupTag, TRow ARow) {
    ListType(ARoot);
    std::string doc = XMLHeaderV2(ARoot, false) + "\r\n";
    for (const auto& [katNr, runners] : RunnersByClass()) {
      doc += "<" + AGroupTag + ">\r\n" + TOLWKDaten::LoadExportXMLKat(katNr, *Kat, ARoot) + "\r\n";
      for (const int idNr : runners) {
        const std::string row = ARow(idNr);
        if (!row.empty()) doc += row + "\r\n";
      }
      doc += "</" + AGroupTag + ">\r\n";
    }
    return doc + XMLFooter(ARoot);
  }

  std::string EntryDocument(bool AGesamt) {
    ListType("EntryList");
    std::string doc = XMLHeaderV2("EntryList", false) + "\r\n";
    const std::pair<int, std::vector<int>> clubs[] = {{5, {Leader, Member}}, {6, {Wyss, OwnCourse}}};
    for (const auto& [clubNr, runners] : clubs) {
      doc += "<ClubEntry>\r\n" + TOLWKDaten::LoadExportXMLClub(clubNr, *Club, Adress.get()) + "\r\n";
      for (const int idNr : runners) doc += (AGesamt ? Gesamt(idNr) : Tag(idNr)) + "\r\n";
      doc += "</ClubEntry>\r\n";
    }
    return doc + XMLFooter("EntryList");
  }

  static constexpr int Wyss = 20, OwnCourse = 21, StatusRunner = 30;
  static constexpr int AllFine = 50, NoneStarted = 51, NothingYet = 52, OneMissing = 53;
  static constexpr int kStatusCodes[] = {1, 2, 3, 4, 5, 6, 7, 10};

  std::unique_ptr<TVersoTable> Bahnen;
};

const std::string kContact3 =
    "<Contact>\r\n<Person>\r\n<PersonName>\r\n<Family>Muster</Family>\r\n<Given>Hans</Given>\r\n"
    "</PersonName>\r\n<PersonId>0</PersonId>\r\n"
    "<Address street=\"Weg 1\" city=\"Bern\" zipCode=\"3000\">\r\n</Address>\r\n"
    "<Tele phoneNumber=\"031\" faxNumber=\"\" mobilePhoneNumber=\"\" mailAddress=\"h@ol.ch\">\r\n</Tele>\r\n"
    "</Person>\r\n<ContactType value=\"entry\"/>\r\n</Contact>\r\n";

const std::string kLeaderPerson =
    "<Person sex=\"F\">\r\n<PersonName>\r\n<Family>Meier</Family>\r\n<Given>Anna</Given>\r\n</PersonName>\r\n"
    "<PersonId>DB10</PersonId>\r\n<BirthDate>\r\n<Date>1990-05-17</Date>\r\n</BirthDate>\r\n"
    "<Address street=\"Weg 1\" city=\"Bern\" zipCode=\"3000\">\r\n</Address>\r\n"
    "<Tele phoneNumber=\"031\" faxNumber=\"\" mobilePhoneNumber=\"\" mailAddress=\"h@ol.ch\">\r\n</Tele>\r\n"
    "</Person>\r\n";
const std::string kClub5 =
    "<Club>\r\n<ClubId>5</ClubId>\r\n<ShortName>OLG Bern</ShortName>\r\n<CountryId value=\"SUI\"/>\r\n</Club>\r\n";

std::string CCard(const std::string& AChipNr) {
  return "<CCard>\r\n<CCardId>" + AChipNr + "</CCardId>\r\n<PunchingUnitType value=\"SI\"/>\r\n</CCard>\r\n";
}

std::string Clock(const std::string& ATag, const std::string& AClock) {
  return "<" + ATag + ">\r\n<Clock>" + AClock + "</Clock>\r\n</" + ATag + ">\r\n";
}

// The value of the n-th (0-based) CompetitorStatus of a fragment.
std::string StatusOf(const std::string& AFragment, int AIndex = 0) {
  const std::string key = "<CompetitorStatus value=\"";
  std::size_t at = AFragment.find(key);
  for (int i = 0; i < AIndex && at != std::string::npos; ++i) at = AFragment.find(key, at + 1);
  if (at == std::string::npos) return "(none)";
  at += key.size();
  return AFragment.substr(at, AFragment.find('"', at) - at);
}

std::string Between(const std::string& AText, const std::string& AFrom, const std::string& ATo) {
  const std::size_t from = AText.find(AFrom);
  if (from == std::string::npos) return "(none)";
  const std::size_t start = from + AFrom.size();
  return AText.substr(start, AText.find(ATo, start) - start);
}

// What the export pipeline does with the one-stage result's placeholders:
// the place goes in or the element goes; the split-time line becomes the
// runner's split times or goes.
std::string FillPlaceholders(std::string AFragment, const std::string& APlace, const std::string& ASplits) {
  auto replace = [&AFragment](const std::string& AFrom, const std::string& ATo) {
    const std::size_t at = AFragment.find(AFrom);
    if (at != std::string::npos) AFragment.replace(at, AFrom.size(), ATo);
  };
  replace("<ResultPosition>$$$$$</ResultPosition>\r\n",
          APlace.empty() ? "" : "<ResultPosition>" + APlace + "</ResultPosition>\r\n");
  replace("<SplitTime %%%% /SplitTime>\r\n", ASplits);
  return AFragment;
}

const std::string kOneSplit =
    "<SplitTime sequence=\"1\">\r\n<ControlCode>31</ControlCode>\r\n<Time>12:10</Time>\r\n</SplitTime>\r\n";

}  // namespace

// Format 0 (minutes and seconds) is asked for: every clock and running
// time still comes with hours, the clock counted from the stage's zero
// time. Other list types get the person alone.
TEST_F(WKExportXmlV2Test, OneStageByListTypeByteForByte) {
  Daten->ChipSystem = 1;
  Daten->EtappeNullZeit[1] = Uhr(9, 0);
  const std::string today = XMLDate(Date());
  const std::string start = "<StartNumber>11</StartNumber>\r\n<BibNumber>L 17</BibNumber>\r\n" + CCard("123456") +
                            Clock("StartTime", "19:00:00");
  struct TCase {
    std::string XMLTyp, Expected;
  } const cases[] = {
      {"EntryList", "<Entry>\r\n" + kLeaderPerson + CCard("123456") +
                        "<EntryClass sequence=\"1\">\r\n<ClassShortName>D21</ClassShortName>\r\n</EntryClass>\r\n"
                        "<EntryDate>\r\n<Date>" + today + "</Date>\r\n</EntryDate>\r\n</Entry>"},
      {"StartList", "<PersonStart>\r\n" + kLeaderPerson + kClub5 + "<Start>\r\n" + start +
                        "<CourseLength>0</CourseLength>\r\n</Start>\r\n</PersonStart>"},
      {"ResultList", "<PersonResult>\r\n" + kLeaderPerson + kClub5 + "<Result>\r\n" + start +
                         Clock("FinishTime", "19:45:30") + "<Time timeFormat=\"HH:MM:SS\">00:45:30</Time>\r\n"
                         "<ResultPosition>$$$$$</ResultPosition>\r\n<CompetitorStatus value=\"OK\"/>\r\n"
                         "<SplitTime %%%% /SplitTime>\r\n</Result>\r\n</PersonResult>"},
      {"ClassData", kLeaderPerson},
  };
  for (const TCase& c : cases) {
    ListType(c.XMLTyp);
    EXPECT_EQ(Tag(Leader, 1, TWKZeitFormat::MMMSS), c.Expected) << c.XMLTyp;
  }
}

TEST_F(WKExportXmlV2Test, EveryFormatGetsItsHourForm) {
  const std::pair<TWKZeitFormat, TWKZeitFormat> mapping[] = {
      {TWKZeitFormat::MMMSS, TWKZeitFormat::SSMMSS},     {TWKZeitFormat::SSMMSS, TWKZeitFormat::SSMMSS},
      {TWKZeitFormat::MMM, TWKZeitFormat::SSMM},         {TWKZeitFormat::SSMM, TWKZeitFormat::SSMM},
      {TWKZeitFormat::MMMSSZ, TWKZeitFormat::SSMMSSZ},   {TWKZeitFormat::SSMMSSZ, TWKZeitFormat::SSMMSSZ},
      {TWKZeitFormat::MMMSSHH, TWKZeitFormat::SSMMSSHH}, {TWKZeitFormat::SSMMSSHH, TWKZeitFormat::SSMMSSHH},
      {static_cast<TWKZeitFormat>(8), static_cast<TWKZeitFormat>(8)}};
  for (const auto& [given, hours] : mapping)
    EXPECT_EQ(XMLV2ZeitFormat(given), hours) << static_cast<int>(given);

  // Clock and running times in the document type's hh:mm:ss, at the
  // format's precision.
  ListType("ResultList");
  const std::tuple<TWKZeitFormat, std::string, std::string> times[] = {
      {TWKZeitFormat::MMMSS, "10:45:30", "00:45:30"},
      {TWKZeitFormat::MMM, "10:45:00", "00:45:00"},
      {TWKZeitFormat::MMMSSHH, "10:45:30", "00:45:30"}};
  for (const auto& [format, finish, time] : times) {
    const std::string text = Tag(Leader, 1, format);
    EXPECT_EQ(Between(text, "<FinishTime>\r\n<Clock>", "<"), finish) << static_cast<int>(format);
    EXPECT_EQ(Between(text, "<Time timeFormat=\"HH:MM:SS\">", "<"), time) << static_cast<int>(format);
  }
}

// Every stage status becomes a word of the document type's list; codes
// without a word of their own (7) and a start without a time count as
// "Inactive".
TEST_F(WKExportXmlV2Test, StageStatusWords) {
  ListType("ResultList");
  const std::pair<int, std::string> cases[] = {
      {Member, "OK"},
      {Alone, "Inactive"},
      {StatusRunner + 1, "DidNotStart"},
      {StatusRunner + 2, "DidNotFinish"},
      {StatusRunner + 3, "MisPunch"},
      {StatusRunner + 4, "Disqualified"},
      {StatusRunner + 5, "OverTime"},
      {StatusRunner + 6, "OverTime"},
      {StatusRunner + 7, "Inactive"},
      {StatusRunner + 10, "NotCompeting"},
  };
  for (const auto& [idNr, word] : cases) EXPECT_EQ(StatusOf(Tag(idNr)), word) << idNr;
}

// A runner with no time, no club, no address and no birth year: the
// elements that need a value are left out, the required ones stay.
TEST_F(WKExportXmlV2Test, ARunnerWithoutTimesOrClub) {
  Daten->ChipSystem = 0;
  ListType("ResultList");
  EXPECT_EQ(Tag(Alone),
            "<PersonResult>\r\n<Person sex=\"M\">\r\n<PersonName>\r\n<Family>Frei</Family>\r\n<Given>Tom</Given>\r\n"
            "</PersonName>\r\n<PersonId></PersonId>\r\n</Person>\r\n<Result>\r\n<StartNumber>14</StartNumber>\r\n"
            "<BibNumber></BibNumber>\r\n<CCard>\r\n<CCardId></CCardId>\r\n<PunchingUnitType value=\"Emit\"/>\r\n"
            "</CCard>\r\n<ResultPosition>$$$$$</ResultPosition>\r\n<CompetitorStatus value=\"Inactive\"/>\r\n"
            "<SplitTime %%%% /SplitTime>\r\n</Result>\r\n</PersonResult>");
  // A club and an address that are not in their tables leave nothing.
  const std::string lost = Tag(Lost);
  EXPECT_EQ(lost.find("<Club>"), std::string::npos);
  EXPECT_EQ(lost.find("<Address"), std::string::npos);
  EXPECT_EQ(StatusOf(lost), "Disqualified");
}

TEST_F(WKExportXmlV2Test, BirthDatesInTheSchemaForm) {
  ListType("StartList");
  EXPECT_EQ(Between(Tag(Leader), "<BirthDate>\r\n<Date>", "<"), "1990-05-17");
  EXPECT_EQ(Between(Tag(Member), "<BirthDate>\r\n<Date>", "<"), "1985-01-01");
  EXPECT_EQ(Between(Tag(Alone), "<BirthDate>", "<"), "(none)");
}

// A year alone is written only when it has four digits: a shorter one
// cannot fill the year of a YYYY-MM-DD date.
TEST_F(WKExportXmlV2Test, YearsOfBirthThatGiveADate) {
  ListType("StartList");
  const std::pair<int, const char*> cases[] = {
      {1000, "1000-01-01"}, {9999, "9999-01-01"}, {999, "(none)"}, {85, "(none)"}, {10000, "(none)"}};
  for (const auto& [year, expected] : cases) {
    ASSERT_TRUE(Teiln->Locate("IdNr", Variant(Alone), 0));
    Teiln->Edit();
    Teiln->FieldByName("Jgg")->SetAsInteger(year);
    Teiln->Post();
    EXPECT_EQ(Between(Tag(Alone), "<BirthDate>\r\n<Date>", "<"), expected) << year;
    SCOPED_TRACE(year);
    iofxml::ExpectValidDocument(ClassDocument("StartList", "ClassStart", [&](int AIdNr) { return Tag(AIdNr); }),
                                false);
  }
}

// The runner's own course counts before his class's; a course the
// competition does not know, or none at all, is stated as 0.
TEST_F(WKExportXmlV2Test, CourseLengthOfTheStart) {
  ListType("StartList");
  const std::pair<int, std::string> cases[] = {{Wyss, "3100"}, {OwnCourse, "5250"}, {Leader, "0"}, {Alone, "0"}};
  for (const auto& [idNr, metres] : cases) EXPECT_EQ(Between(Tag(idNr), "<CourseLength>", "<"), metres) << idNr;
  Tables.Bahnen = nullptr;
  EXPECT_EQ(Between(Tag(Wyss), "<CourseLength>", "<"), "0");
}

TEST_F(WKExportXmlV2Test, MissingRunnerOrStageGivesNothing) {
  const std::pair<int, int> cases[] = {{99, 1}, {Leader, 0}, {Leader, 7}, {Leader, -1}};
  for (const char* typ : {"EntryList", "StartList", "ResultList"}) {
    ListType(typ);
    for (const auto& [idNr, etappe] : cases) {
      EXPECT_EQ(Tag(idNr, etappe), "") << typ << " " << idNr << " " << etappe;
      EXPECT_EQ(Gesamt(idNr, etappe), "") << typ << " " << idNr << " " << etappe;
    }
  }
  TTeilnExportTables none;
  EXPECT_EQ(Daten->LoadExportXMLTeilnTag(Leader, 1, TWKZeitFormat::SSMMSS, false, 0, none), "");
}

// All stages of a result list: the overall result carries a status (the
// document type requires one), each stage its race with the place when
// there is one.
TEST_F(WKExportXmlV2Test, AllStagesResultByteForByte) {
  Daten->ChipSystem = 1;
  ListType("ResultList");
  TMemDataSet places(nullptr, {{"IdNr", ftInteger}, {"Pl1", ftInteger}, {"Pl2", ftInteger}, {"Pl3", ftInteger}});
  places.Open();
  places.AppendRecord({Variant(Wyss), Variant(2), Variant(), Variant(0)});
  const std::string numbers = "<StartNumber>20</StartNumber>\r\n<BibNumber></BibNumber>\r\n";
  auto race = [&](int n, const std::string& ABody) {
    return "<RaceResult>\r\n<EventRaceId>" + std::to_string(n) + "</EventRaceId>\r\n<Result>\r\n" + numbers + ABody +
           "</Result>\r\n</RaceResult>\r\n";
  };
  EXPECT_EQ(Gesamt(Wyss, 3, &places),
            "<PersonResult>\r\n<Person sex=\"F\">\r\n<PersonName>\r\n<Family>Wyss &amp; S\xF6hne</Family>\r\n"
            "<Given>&lt;Lea&gt;</Given>\r\n</PersonName>\r\n<PersonId>W20</PersonId>\r\n<BirthDate>\r\n"
            "<Date>1970-01-01</Date>\r\n</BirthDate>\r\n</Person>\r\n"
            "<Club>\r\n<ClubId>6</ClubId>\r\n<ShortName>A&lt;B Zug &amp; Co</ShortName>\r\n"
            "<CountryId value=\"GER\"/>\r\n</Club>\r\n"
            "<Result>\r\n" + numbers + "<CompetitorStatus value=\"MisPunch\"/>\r\n</Result>\r\n" +
                race(1, CCard("777") + Clock("StartTime", "10:05:00") + Clock("FinishTime", "11:00:15") +
                            "<Time timeFormat=\"HH:MM:SS\">00:55:15</Time>\r\n<ResultPosition>2</ResultPosition>\r\n"
                            "<CompetitorStatus value=\"OK\"/>\r\n") +
                race(2, CCard("778") + Clock("StartTime", "10:10:00") + Clock("FinishTime", "11:01:00") +
                            "<Time timeFormat=\"HH:MM:SS\">00:51:00</Time>\r\n"
                            "<CompetitorStatus value=\"MisPunch\"/>\r\n") +
                race(3, CCard("779") + "<CompetitorStatus value=\"DidNotStart\"/>\r\n") + "</PersonResult>");
  // A places table made for fewer stages gives the later ones no place.
  TMemDataSet fewer(nullptr, {{"IdNr", ftInteger}, {"Pl1", ftInteger}, {"Pl2", ftInteger}});
  fewer.Open();
  fewer.AppendRecord({Variant(Wyss), Variant(2), Variant()});
  EXPECT_EQ(Gesamt(Wyss, 3, &fewer), Gesamt(Wyss, 3, &places));
  fewer.Close();
  places.Close();
}

TEST_F(WKExportXmlV2Test, OverallStatusFromTheStages) {
  ListType("ResultList");
  const std::pair<int, std::string> cases[] = {
      {AllFine, "OK"}, {NoneStarted, "DidNotStart"}, {NothingYet, "Inactive"}, {OneMissing, "DidNotFinish"},
      {Wyss, "MisPunch"}};
  for (const auto& [idNr, word] : cases) EXPECT_EQ(StatusOf(Gesamt(idNr)), word) << idNr;
  // A stage after the one asked for has no result yet.
  EXPECT_EQ(StatusOf(Gesamt(AllFine, 2)), "DidNotFinish");
}

// Each stage starts on its own card and course; a start list of all
// stages gives every runner a start in each race.
TEST_F(WKExportXmlV2Test, AllStagesStartByteForByte) {
  Daten->ChipSystem = 1;
  ListType("StartList");
  const std::string numbers = "<StartNumber>21</StartNumber>\r\n<BibNumber></BibNumber>\r\n";
  auto race = [&](int n, const std::string& ABody) {
    return "<RaceStart>\r\n<EventRaceId>" + std::to_string(n) + "</EventRaceId>\r\n<Start>\r\n" + numbers + ABody +
           "</Start>\r\n</RaceStart>\r\n";
  };
  EXPECT_EQ(Gesamt(OwnCourse, 1),
            "<PersonStart>\r\n<Person sex=\"M\">\r\n<PersonName>\r\n<Family>Roth</Family>\r\n<Given>Urs</Given>\r\n"
            "</PersonName>\r\n<PersonId></PersonId>\r\n</Person>\r\n"
            "<Club>\r\n<ClubId>6</ClubId>\r\n<ShortName>A&lt;B Zug &amp; Co</ShortName>\r\n"
            "<CountryId value=\"GER\"/>\r\n</Club>\r\n" +
                race(1, CCard("888") + Clock("StartTime", "10:20:00") + "<CourseLength>5250</CourseLength>\r\n") +
                race(2, CCard("") + "<CourseLength>0</CourseLength>\r\n") +
                race(3, CCard("") + "<CourseLength>0</CourseLength>\r\n") + "</PersonStart>");
}

// In an entry list of all stages the card is the stage's, or else the
// runner's first.
TEST_F(WKExportXmlV2Test, AllStagesEntryCard) {
  ListType("EntryList");
  const std::tuple<int, int, std::string> cases[] = {{Wyss, 2, "778"}, {Leader, 3, "123456"}, {Alone, 1, ""}};
  for (const auto& [idNr, etappe, chip] : cases)
    EXPECT_EQ(Between(Gesamt(idNr, etappe), "<CCardId>", "<"), chip) << idNr << " " << etappe;
}

TEST_F(WKExportXmlV2Test, ThePunchingUnitFollowsTheChipSystem) {
  Daten->ChipSystem = 0;
  EXPECT_EQ(Daten->GetCSXMLStr(), "Emit");
  Daten->ChipSystem = 1;
  EXPECT_EQ(Daten->GetCSXMLStr(), "SI");
}

// Start and result lists name a class by its short name alone (its long
// name when it has no short one); other lists give the number too. A course
// is written the same way by its name.
TEST_F(WKExportXmlV2Test, ClassesAndCoursesByListType) {
  struct TCase {
    bool Course;
    int IdNr;
    std::string XMLTyp, Expected;
  } const cases[] = {
      {false, 2, "StartList", "<ClassShortName>D21</ClassShortName>"},
      {false, 2, "ResultList", "<ClassShortName>D21</ClassShortName>"},
      {false, 2, "ClassData", "<ClassId>2</ClassId>\r\n<ClassShortName>D21</ClassShortName>"},
      {false, 3, "ResultList", "<ClassShortName>H&lt;35 &amp; \xE4lter</ClassShortName>"},
      {false, 7, "StartList", "<ClassShortName>K12</ClassShortName>"},
      {false, 8, "StartList", "<ClassShortName>Offen lang</ClassShortName>"},
      {false, 9, "StartList", ""},
      {true, 4, "ResultList", "<ClassShortName>Lang &amp; Schwer</ClassShortName>"},
      {true, 4, "EntryList", "<ClassId>4</ClassId>\r\n<ClassShortName>Lang &amp; Schwer</ClassShortName>"},
      {true, 6, "ClassData", ""},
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
  STELVAR_SKIP_WITHOUT_IOF_SCHEMAS();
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

// Entry, start and result lists of one stage and of all stages, built from
// the fragments, are valid: every element the document type requires is
// there, in its order, with values from its lists.
TEST_F(WKExportXmlV2Test, AssembledDocumentsAreValid) {
  STELVAR_SKIP_WITHOUT_IOF_SCHEMAS();
  Daten->ChipSystem = 1;
  int place = 0;
  const std::pair<std::string, std::string> documents[] = {
      {"entries of one stage", EntryDocument(false)},
      {"entries of all stages", EntryDocument(true)},
      {"starts of one stage", ClassDocument("StartList", "ClassStart", [&](int AIdNr) { return Tag(AIdNr); })},
      {"starts of all stages", ClassDocument("StartList", "ClassStart", [&](int AIdNr) { return Gesamt(AIdNr); })},
      {"results of one stage", ClassDocument("ResultList", "ClassResult",
                                             [&](int AIdNr) {
                                               ++place;
                                               const bool first = place == 1;
                                               return FillPlaceholders(Tag(AIdNr), first ? "1" : "",
                                                                       first ? kOneSplit : "");
                                             })},
      {"results of all stages",
       ClassDocument("ResultList", "ClassResult", [&](int AIdNr) { return Gesamt(AIdNr); })},
  };
  for (const auto& [name, document] : documents) {
    const auto lint = ValidateV2(document);
    EXPECT_EQ(lint.Exit, 0) << name << "\n" << lint.Output;
  }
}

}  // namespace w_k_export_xml_v2_test
