// The IOF XML 3.0 participant fragments of a real competition: entries,
// starts and results of one stage (a team of two carried by its leader's
// row) and over all stages, the statuses and missing rows, and entry,
// start and result lists built from them that the official schema
// accepts once the placeholders are filled.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "WKExportXmlV3Support.h"
#include "eventdata/QVWKDaten.h"
#include "platform/db/Fields.h"
#include "tests/platform/db/MemDataSet.h"

namespace w_k_export_xml_v3_teiln_test {

namespace {

using namespace xml_v3_test_support;

// Not classified, missing punch with a time, and entered for every stage.
constexpr int Outside = 14, MisPunch = 15, Everywhere = 16;

// Ends in the 17 characters of "</Organisation>" plus line break. Entry lists write address and
// contacts inside the organisation, so their expectations cut off exactly those 17 and continue; a
// change to the last line here has to keep that length or change every cut.
const std::string kBern =
    "<Organisation>\r\n<Id>5</Id>\r\n<Name>OLG Bern</Name>\r\n<ShortName>OLG Bern</ShortName>\r\n"
    "<Country code=\"SUI\">SUI</Country>\r\n</Organisation>\r\n";
// In the 3.0 form the birth date is the text of BirthDate itself, without the nested Date element
// that the 2.0.3 fragments use.
const std::string kHuber =
    "<Person sex=\"M\">\r\n<Name>\r\n<Family>Huber</Family>\r\n<Given>Beat</Given>\r\n</Name>\r\n"
    "<BirthDate>1985-01-01</BirthDate>\r\n</Person>\r\n";
// The trailing line break is part of the constant, so appending "</Start>" to it matches only a
// fee that is the last thing in its Start.
const std::string kFee25 =
    "<AssignedFee>\r\n<Fee type=\"Normal\">\r\n<Name>Actual</Name>\r\n<Amount>25.00</Amount>\r\n</Fee>\r\n"
    "</AssignedFee>\r\n";

// Counts literal text, so the caller decides how strict the match is: "<Position>" misses a
// Position with an attribute, while "OverallResult" without a bracket would hit both the opening
// and the closing tag.
int Count(const std::string& AText, const std::string& APart) {
  int n = 0;
  for (std::size_t at = AText.find(APart); at != std::string::npos; at = AText.find(APart, at + 1)) ++n;
  return n;
}

// The texts of every element ATag in the fragment, in order.
std::vector<std::string> Texts(const std::string& AText, const std::string& ATag) {
  // Attributes must begin with a blank, so "Time" does not match TimeBehind, nor StartTime, whose
  // name begins differently. The content may hold no "<", which limits matches to elements with
  // text alone: a person's Name with Family and Given inside is passed over, and so is an unfilled
  // mark such as "<TimeBehind %%%% /TimeBehind>". ATag enters the pattern unescaped and must be a
  // plain element name.
  const std::regex element("<" + ATag + "(?: [^>]*)?>([^<]*)</" + ATag + ">");
  std::vector<std::string> texts;
  // Group 1 is copied into a string of its own, so the result outlives AText, which callers often
  // pass as a temporary.
  for (std::sregex_iterator it(AText.begin(), AText.end(), element), end; it != end; ++it) texts.push_back((*it)[1]);
  return texts;
}

// Adds three runners to the 3.0 competition and wraps the fragment calls with a fixed time format.
// The list type is no argument of Tag or Gesamt: they follow the global setting, so a test calls
// UseList before the fragment it wants; until then SetUp's "StartList" holds.
class WKExportXmlV3TeilnTest : public TWKExportXmlV3Test {
protected:
  void SetUp() override {
    TWKExportXmlV3Test::SetUp();
    // A clean result with start, finish and time, so that only AKKen1 can be the reason for a
    // status other than OK.
    AddRow("Teiln", {{"IdNr", Outside}, {"StartNr", 15}, {"KatNr", 1}, {"Name", "Aussen"}, {"Vorname", "Ida"},
                     {"Start1", Uhr(10, 0)}, {"Ziel1", Uhr(10, 40)}, {"Zeit1", Uhr(0, 40)}, {"NCKen1", 0},
                     {"AKKen1", true}, {"MldKen1", true}});
    // Has a running time but neither start nor finish: the time in the result has to come from
    // Zeit1, not from the difference of two clock times.
    AddRow("Teiln", {{"IdNr", MisPunch}, {"StartNr", 16}, {"KatNr", 1}, {"Name", "Fehl"}, {"Vorname", "Max"},
                     {"Zeit1", Uhr(0, 42)}, {"NCKen1", 3}, {"MldKen1", true}});
    // Entered for all three stages, with a card only in stage 2 and a course of his own only in
    // stage 1. One runner thus covers the entry without race numbers, the search for the first
    // card and the Course element in a start.
    AddRow("Teiln", {{"IdNr", Everywhere}, {"StartNr", 17}, {"KatNr", FullKat}, {"Name", "Immer"}, {"Vorname", "Ute"},
                     {"MldKen1", true}, {"MldKen2", true}, {"MldKen3", true}, {"ChipNr2", 777},
                     {"BahnNr1", Kurs}, {"Start1", Uhr(10, 5)}});
    // Both cursors read the table again after the new rows; the team fragments depend on the
    // second one too, not just on Teiln.
    Teiln->Refresh();
    RefTeiln->Refresh();
  }
  // ANameIsTeam decides whether a team leader's row is written as the whole team; with the default
  // a leader, too, is asked for as a single runner.
  std::string Tag(int AIdNr, bool ANameIsTeam = false, int AEtappe = 1) {
    return Daten->LoadExportXMLV3TeilnTag(AIdNr, AEtappe, TWKZeitFormat::SSMMSS, ANameIsTeam, 0, Tables);
  }
  // Without APlaces the results carry no Position at all, unlike the one-stage fragment, which
  // leaves a mark to be filled later.
  std::string Gesamt(int AIdNr, int AEtappe, TDataSet* APlaces = nullptr) {
    return Daten->LoadExportXMLV3TeilnGesamt(AIdNr, AEtappe, TWKZeitFormat::SSMMSS, false, 0, Tables, APlaces);
  }
  // The marks are not well-formed XML, so they have to go before the schema check. A mark already
  // filled in is ordinary text by then and stays, which lets a test check filled results as well.
  // The flag true selects the 3.0 schema; the 2.0.3 tests pass false.
  static void ExpectValid(const std::string& ADocument) {
    iofxml::ExpectValidDocument(RemovePlaceholders(ADocument), true);
  }
};

// A member who does not lead his team gets the fragments of a single
// runner; the clock times are the stage's date and zero time plus the
// stored times.
TEST_F(WKExportXmlV3TeilnTest, ARunnerOfOneStageInEachList) {
  UseList("ResultList");
  // Zero time 9:00 plus the stored 10:00 gives 19:00, and the 50 minutes to the finish are written
  // as 3000 seconds. Score, SplitTime and ControlCard stand on one line because the first two
  // marks bring no line break of their own.
  EXPECT_EQ(Tag(Member), "<PersonResult>\r\n" + kHuber + kBern +
                             "<Result raceNumber=\"1\">\r\n<BibNumber>12</BibNumber>\r\n"
                             "<StartTime>2026-06-13T19:00:00.000</StartTime>\r\n"
                             "<FinishTime>2026-06-13T19:50:00.000</FinishTime>\r\n<Time>3000</Time>\r\n"
                             "<TimeBehind %%%% /TimeBehind>\r\n<Position>$$$$$</Position>\r\n<Status>OK</Status>\r\n"
                             "<Score %%%% /Score><SplitTime %%%% /SplitTime><ControlCard>222</ControlCard>\r\n"
                             "</Result>\r\n</PersonResult>");
  UseList("StartList");
  EXPECT_EQ(Tag(Member), "<PersonStart>\r\n" + kHuber + kBern +
                             "<Start raceNumber=\"1\">\r\n<BibNumber>12</BibNumber>\r\n"
                             "<StartTime>2026-06-13T19:00:00.000</StartTime>\r\n<ControlCard>222</ControlCard>\r\n"
                             "</Start>\r\n</PersonStart>");
  UseList("EntryList");
  EXPECT_EQ(Tag(Member), "<PersonEntry>\r\n" + kHuber + kBern.substr(0, kBern.size() - 17) +
                             "<Address>\r\n<CareOf>Muster Hans</CareOf>\r\n<Street>Weg 1</Street>\r\n"
                             "<ZipCode>3000</ZipCode>\r\n<City>Bern</City>\r\n</Address>\r\n"
                             "<Contact type=\"PhoneNumber\">031</Contact>\r\n"
                             "<Contact type=\"EmailAddress\">h@ol.ch</Contact>\r\n</Organisation>\r\n"
                             "<ControlCard>222</ControlCard>\r\n<Class sex=\"B\">\r\n<Id>2</Id>\r\n<Name>D21</Name>\r\n"
                             "</Class>\r\n</PersonEntry>");
}

// Runners whose club, team, address and class are missing still get
// their fragment, without those parts; a runner with a course of his own
// has it in his start.
TEST_F(WKExportXmlV3TeilnTest, MissingRowsAndOwnCourses) {
  UseList("StartList");
  const std::string lost = Tag(Lost);
  EXPECT_EQ(Count(lost, "<Organisation>"), 0) << lost;
  EXPECT_EQ(Count(lost, "<Address>"), 0) << lost;
  EXPECT_EQ(Texts(lost, "BibNumber"), std::vector<std::string>{"17"}) << "the after-start number without prefix";
  const std::string own = Tag(Everywhere);
  // One search for the whole run of text also proves the order: the course follows the start time
  // directly and closes the Start. 4.5 km becomes 4500 metres, and the three codes of the course
  // give three controls.
  EXPECT_NE(own.find("</StartTime>\r\n<Course>\r\n<Id>1</Id>\r\n<Name>Bahn A</Name>\r\n<Length>4500</Length>\r\n"
                     "<Climb>120</Climb>\r\n<NumberOfControls>3</NumberOfControls>\r\n</Course>\r\n</Start>"),
            std::string::npos)
      << own;
  EXPECT_EQ(Texts(own, "ControlCard"), std::vector<std::string>{}) << "no chip in stage 1";
  for (const char* list : {"EntryList", "StartList", "ResultList", "CompetitorList", ""}) {
    UseList(list);
    EXPECT_EQ(Tag(99), "") << list;
    EXPECT_EQ(Gesamt(99, 3), "") << list;
  }
  UseList("CompetitorList");
  EXPECT_EQ(Tag(Member), "") << "no participant fragment for other lists";
  UseList("StartList");
  // The stage arrays have the slots 0 to 6, so 7 is the first number beyond them.
  EXPECT_EQ(Tag(Member, false, 7), "") << "a stage the competition cannot hold";
  EXPECT_EQ(Gesamt(Member, 0), "");
}

TEST_F(WKExportXmlV3TeilnTest, StatusWordsAndTimes) {
  UseList("ResultList");
  struct TStatusCase {
    int IdNr;
    const char* Status;
    std::vector<std::string> Time;
  };
  // Times are in seconds: 40 minutes give 2400 and 42 give 2520. A missing punch keeps its time, a
  // disqualification shows none. Comparing whole lists also proves that there is exactly one
  // Status and no second Time.
  const TStatusCase cases[] = {
      {Member, "OK", {"3000"}},
      {Lost, "Disqualified", {}},
      {Outside, "NotCompeting", {"2400"}},  // not classified, whatever the result says
      {MisPunch, "MissingPunch", {"2520"}},
      {Alone, "Inactive", {}},  // no result value and status 0
  };
  for (const TStatusCase& c : cases) {
    const std::string result = Tag(c.IdNr);
    EXPECT_EQ(Texts(result, "Status"), std::vector<std::string>{c.Status}) << c.IdNr;
    EXPECT_EQ(Texts(result, "Time"), c.Time) << c.IdNr;
  }
}

// A start or finish is a clock time only when it is a time: a station's
// error mark is not midnight.
TEST_F(WKExportXmlV3TeilnTest, OnlyTimesBecomeClockTimes) {
  struct TClockCase {
    Variant Start;
    std::vector<std::string> StartTime;
  };
  // Half an hour after the zero time of 9:00 is 09:30. The mark itself, a value offset from it and
  // a null field must all leave the element out rather than yield a wrong clock time.
  const TClockCase cases[] = {
      {Variant(Uhr(0, 30)), {"2026-06-13T09:30:00.000"}},
      {Variant(WKZeitNull), {}},
      {Variant(WKZeitNull + 102), {}},
      {Null(), {}},
  };
  UseList("StartList");
  // Counted up before use, so the cases get 51 to 54, clear of the fixture's own runners, and each
  // Tag call finds the row just added.
  int idNr = 50;
  for (const TClockCase& c : cases) {
    AddRow("Teiln", {{"IdNr", ++idNr}, {"KatNr", 1}, {"Name", "Uhr"}, {"Start1", c.Start}});
    Teiln->Refresh();
    EXPECT_EQ(Texts(Tag(idNr), "StartTime"), c.StartTime) << idNr;
  }
}

// The leader's row carries the team: every member with his own person,
// chip and fee, all with the leader row's result.
TEST_F(WKExportXmlV3TeilnTest, ATeamOfTwoCarriedByItsLeader) {
  UseList("EntryList");
  const std::string entry = Tag(Leader, true);
  // rfind with position 0 can only match at the very start, so this tests a prefix. The
  // organisation is left open there, because address and contacts follow.
  EXPECT_EQ(entry.rfind("<TeamEntry>\r\n<Id>100</Id>\r\n<Name>Bern 1</Name>\r\n" + kBern.substr(0, kBern.size() - 17), 0), 0u)
      << entry;
  EXPECT_EQ(Count(entry, "<TeamEntryPerson>"), 2) << entry;
  EXPECT_EQ(Texts(entry, "Family"), (std::vector<std::string>{"Meier", "Huber"}));
  EXPECT_EQ(Texts(entry, "ControlCard"), (std::vector<std::string>{"123456", "222"}));
  EXPECT_EQ(Count(entry, kFee25), 2) << "the leader's own fee and the team's";
  // The class comes once for the team, after the last member, and not within each person's part.
  EXPECT_NE(entry.find("</TeamEntryPerson>\r\n<Class sex=\"B\">\r\n<Id>2</Id>"), std::string::npos) << entry;

  UseList("StartList");
  const std::string start = Tag(Leader, true);
  EXPECT_EQ(Count(start, "<TeamMemberStart>"), 2) << start;
  EXPECT_EQ(Texts(start, "StartTime"), (std::vector<std::string>(2, "2026-06-13T19:00:00.000")));
  // A single number for two members: it belongs to the team, while the start time is repeated for
  // each of them.
  EXPECT_EQ(Texts(start, "BibNumber"), std::vector<std::string>{"11"});

  UseList("ResultList");
  const std::string result = Tag(Leader, true);
  EXPECT_EQ(Count(result, "<TeamMemberResult>"), 2) << result;
  const std::vector<std::string> finishes = Texts(result, "FinishTime");
  // Stops the test here if an element is missing, since the next lines index into the list.
  ASSERT_EQ(finishes.size(), 2u) << result;
  EXPECT_EQ(finishes[0], finishes[1]);
  EXPECT_EQ(Texts(result, "Time")[0], Texts(result, "Time")[1]);
  EXPECT_EQ(Texts(result, "Status"), (std::vector<std::string>(2, "OK")));
  // The number behind the mark differs per member, so each one's split times can be filled in
  // separately.
  EXPECT_EQ(Count(result, "<SplitTime %%%% /SplitTime><10>"), 1);
  EXPECT_EQ(Count(result, "<SplitTime %%%% /SplitTime><11>"), 1);
  EXPECT_EQ(Count(result, "<Position type=\"Leg\">$$$$$</Position>"), 2) << "a member's place says what it ranks";
  EXPECT_EQ(RefTeiln->Filter(), "") << "the second cursor shows everybody again";
}

TEST_F(WKExportXmlV3TeilnTest, AllStagesEntriesAndStarts) {
  UseList("EntryList");
  // Race numbers are listed only for a runner who skips a stage; entering for all stages is
  // expressed by naming none.
  EXPECT_EQ(Texts(Gesamt(Leader, 3), "RaceNumber"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Texts(Gesamt(Everywhere, 3), "RaceNumber"), std::vector<std::string>{}) << "entered for every stage";
  EXPECT_EQ(Texts(Gesamt(Everywhere, 1), "ControlCard"), std::vector<std::string>{"777"}) << "the first chip";
  UseList("StartList");
  const std::string leader = Gesamt(Leader, 3);
  EXPECT_EQ(Count(leader, "<Start raceNumber="), 2) << leader;
  EXPECT_EQ(Count(leader, kFee25), 1) << leader;
  EXPECT_NE(leader.find(kFee25 + "</Start>\r\n<Start raceNumber=\"2\">"), std::string::npos) << "in the first Start";
  // Each stage counts from its own zero time: 9:00 plus 10:00 on the first day, 10:30 plus 11:00
  // on the second.
  EXPECT_EQ(Texts(leader, "StartTime"),
            (std::vector<std::string>{"2026-06-13T19:00:00.000", "2026-06-14T21:30:00.000"}));
  EXPECT_EQ(Gesamt(Alone, 3), "") << "entered for no stage, so no start";
}

TEST_F(WKExportXmlV3TeilnTest, AllStagesResultsWithPlacesAndGaps) {
  // There are deliberately no columns for stage 3, so the export has to cope with a places table
  // that covers fewer stages than the competition.
  TMemDataSet places(nullptr, {{"IdNr", ftInteger}, {"Pl1", ftInteger}, {"Diff1", ftInteger}, {"Pl2", ftInteger},
                               {"Diff2", ftInteger}});
  places.Open();
  places.Append();
  places.FieldByName("IdNr")->SetAsInteger(Leader);
  places.FieldByName("Pl1")->SetAsInteger(2);
  // The gap is stored in the unit of the other times and comes out in seconds, here 15.
  places.FieldByName("Diff1")->SetAsInteger(Uhr(0, 0, 15));
  places.FieldByName("Pl2")->SetAsInteger(1);
  places.FieldByName("Diff2")->SetAsInteger(-1);
  places.Post();
  UseList("ResultList");
  const std::string result = Gesamt(Leader, 3, &places);
  // A result list writes every stage, even one the runner did not enter, whereas the start list
  // above leaves that stage out.
  EXPECT_EQ(Count(result, "<Result raceNumber="), 3) << result;
  EXPECT_EQ(Texts(result, "Position"), (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(Texts(result, "TimeBehind"), std::vector<std::string>{"15"}) << "a negative gap is no gap";
  EXPECT_EQ(Texts(result, "Status"), (std::vector<std::string>{"OK", "OK", "NotCompeting"})) << "not entered for 3";
  EXPECT_EQ(Count(result, "OverallResult"), 0) << "the schema wants a status in it, and none is known";
  EXPECT_EQ(Count(result, "<SplitTime %%%% /SplitTime>"), 1);
  EXPECT_EQ(Count(result, kFee25), 1);
  EXPECT_EQ(Count(Gesamt(Leader, 3), "<Position>"), 0) << "without places";
  places.Close();
}

// Documents as the export writes them, grouped by class.
TEST_F(WKExportXmlV3TeilnTest, OneStageListsAreValid) {
  const std::string event = Daten->LoadExportXMLV3WK(1);
  UseList("EntryList");
  // The schema wants team entries before person entries, so the leader's row comes first. In the
  // class groups below it is the other way round: persons before teams.
  ExpectValid(Document("EntryList", {event, Tag(Leader, true), Tag(Member), Tag(Lost), Tag(Alone), Tag(Outside)}));
  for (const char* list : {"StartList", "ResultList"}) {
    // Sets the type for the Tag calls; the class header gets the same type as an argument, and the
    // two have to agree.
    UseList(list);
    const std::string group = std::string(list) == "StartList" ? "ClassStart" : "ClassResult";
    const std::string d21 = Daten->LoadExportXMLV3KatExt(2, 1, *Kat, list);
    const std::string h21 = Daten->LoadExportXMLV3KatExt(1, 1, *Kat, list);
    const std::string offen = Daten->LoadExportXMLV3KatExt(FullKat, 1, *Kat, list);
    ExpectValid(Document(list, {event, Group(group, d21, {Tag(Member), Tag(Leader, true)}),
                                Group(group, h21, {Tag(Lost), Tag(Alone), Tag(Outside), Tag(MisPunch)}),
                                Group(group, offen, {Tag(Everywhere)})}));
  }
}

// Once the place is filled in, a team member's place must say what it
// ranks, or the schema refuses it; the gap of the team's row is no gap a
// member's result could type, so it goes.
TEST_F(WKExportXmlV3TeilnTest, ATeamResultWithPlaceAndGapFilledInIsValid) {
  UseList("ResultList");
  const std::string filled = FillXmlResultMarks(Tag(Leader, true), Leader, TXmlResultFill{"1", "15", {}});
  // Position directly after Time, twice, shows both that the place reached each member and that
  // the gap element between them is gone.
  EXPECT_EQ(Count(filled, "</Time>\r\n<Position type=\"Leg\">1</Position>"), 2) << filled;
  ExpectValid(Document("ResultList", {Daten->LoadExportXMLV3WK(1),
                                      Group("ClassResult", Daten->LoadExportXMLV3KatExt(2, 1, *Kat, "ResultList"),
                                            {FillXmlResultMarks(Tag(Member), Member, TXmlResultFill{"2", "30", {}}),
                                             filled})}));
}

TEST_F(WKExportXmlV3TeilnTest, AllStagesListsAreValid) {
  // No stage number here, and 0 for the class headers below, ask for the form that covers all
  // stages.
  const std::string event = Daten->LoadExportXMLV3WK();
  UseList("EntryList");
  ExpectValid(Document("EntryList", {event, Gesamt(Leader, 3), Gesamt(Member, 3), Gesamt(Everywhere, 3)}));
  for (const char* list : {"StartList", "ResultList"}) {
    UseList(list);
    const std::string group = std::string(list) == "StartList" ? "ClassStart" : "ClassResult";
    // In the start list the runner entered for no stage yields an empty string, which Group skips,
    // so the same rows serve both lists.
    ExpectValid(Document(list, {event, Group(group, Daten->LoadExportXMLV3KatExt(2, 0, *Kat, list),
                                             {Gesamt(Leader, 3), Gesamt(Member, 3)}),
                                Group(group, Daten->LoadExportXMLV3KatExt(1, 0, *Kat, list),
                                      {Gesamt(Lost, 3), Gesamt(Alone, 3), Gesamt(Outside, 3)}),
                                Group(group, Daten->LoadExportXMLV3KatExt(FullKat, 0, *Kat, list),
                                      {Gesamt(Everywhere, 3)})}));
  }
}

}  // namespace

}  // namespace w_k_export_xml_v3_teiln_test
