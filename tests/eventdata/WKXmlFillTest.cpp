// The marks a one-stage result fragment leaves for the place, the gap, the
// score and the split times are filled from the given values, or their
// elements disappear; nothing of a mark is left in the text.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>
#include <string>

#include "eventdata/WKXmlFill.h"
#include "foundation/WKZeit.h"
#include "platform/db/Fields.h"
#include "tests/platform/db/MemDataSet.h"

namespace w_k_xml_fill_test {

namespace {

constexpr const char* kV3Result =
    "<Result raceNumber=\"1\">\r\n<Time>1500</Time>\r\n<TimeBehind %%%% /TimeBehind>\r\n"
    "<Position>$$$$$</Position>\r\n<Status>OK</Status>\r\n<Score %%%% /Score><SplitTime %%%% /SplitTime>"
    "<ControlCard>5</ControlCard>\r\n</Result>";

constexpr const char* kSplits = "<SplitTime>\r\n<ControlCode>31</ControlCode>\r\n</SplitTime>\r\n";

struct TFillCase {
  const char* Name;
  const char* Fragment;
  const char* Platz;
  const char* Rueckstand;
  bool WithSplits;
  const char* Expected;
};

class WKXmlFillTest : public ::testing::TestWithParam<TFillCase> {};

TEST_P(WKXmlFillTest, MarksAreFilledOrTakeTheirElementAlong) {
  const TFillCase& c = GetParam();
  // A readout is found only for the row's own runner, and only when the
  // case has one.
  TXmlResultFill fill{c.Platz, c.Rueckstand, [&c](int AIdNr) {
                        return c.WithSplits && AIdNr == 7 ? std::string(kSplits) : std::string();
                      }};
  const std::string text = FillXmlResultMarks(c.Fragment, 7, fill);
  EXPECT_EQ(text, c.Expected);
  EXPECT_EQ(text.find("%%%%"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WKXmlFillTest,
    ::testing::Values(
        TFillCase{"AllValues", kV3Result, "3", "65", true,
                  "<Result raceNumber=\"1\">\r\n<Time>1500</Time>\r\n<TimeBehind>65</TimeBehind>\r\n"
                  "<Position>3</Position>\r\n<Status>OK</Status>\r\n<SplitTime>\r\n<ControlCode>31</ControlCode>"
                  "\r\n</SplitTime>\r\n<ControlCard>5</ControlCard>\r\n</Result>"},
        TFillCase{"NoValues", kV3Result, "", "", false,
                  "<Result raceNumber=\"1\">\r\n<Time>1500</Time>\r\n<Status>OK</Status>\r\n"
                  "<ControlCard>5</ControlCard>\r\n</Result>"},
        TFillCase{"NoReadout", kV3Result, "1", "0", false,
                  "<Result raceNumber=\"1\">\r\n<Time>1500</Time>\r\n<TimeBehind>0</TimeBehind>\r\n"
                  "<Position>1</Position>\r\n<Status>OK</Status>\r\n<ControlCard>5</ControlCard>\r\n</Result>"},
        // The 2.0.3 result: its own position element, the split-time mark
        // on a line of its own.
        TFillCase{"Version2", "<ResultPosition>$$$$$</ResultPosition>\r\n<CompetitorStatus value=\"OK\"/>\r\n"
                              "<SplitTime %%%% /SplitTime>\r\n</Result>",
                  "12", "", true,
                  "<ResultPosition>12</ResultPosition>\r\n<CompetitorStatus value=\"OK\"/>\r\n<SplitTime>\r\n"
                  "<ControlCode>31</ControlCode>\r\n</SplitTime>\r\n</Result>"},
        TFillCase{"Version2Empty", "<ResultPosition>$$$$$</ResultPosition>\r\n<SplitTime %%%% /SplitTime>\r\n"
                                   "</Result>",
                  "", "", false, "</Result>"},
        // Dollars in a runner's own text are his, not a mark.
        TFillCase{"TextWithDollars", "<Family>$$$$$</Family>\r\n<Position>$$$$$</Position>\r\n", "2", "",
                  false, "<Family>$$$$$</Family>\r\n<Position>2</Position>\r\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Each member of a team result gets his own readout's split times: the mark
// names him.
TEST(WKXmlFillTeam, EveryMembersMarkGetsHisOwnSplitTimes) {
  const std::string fragment =
      "<TeamMemberResult>\r\n<TimeBehind %%%% /TimeBehind>\r\n<Position type=\"Leg\">$$$$$</Position>\r\n"
      "<SplitTime %%%% /SplitTime><5><ControlCard>1</ControlCard>"
      "\r\n</TeamMemberResult>\r\n<TeamMemberResult>\r\n<Position>$$$$$</Position>\r\n"
      "<SplitTime %%%% /SplitTime><6></TeamMemberResult>";
  const std::map<int, std::string> splits = {{5, "<SplitTime>five</SplitTime>\r\n"}, {6, ""}};
  // The places table holds no gap per member: the team's own is left out.
  TXmlResultFill fill{"1", "30", [&](int AIdNr) { return splits.at(AIdNr); }};
  EXPECT_EQ(FillXmlResultMarks(fragment, 5, fill),
            "<TeamMemberResult>\r\n<Position type=\"Leg\">1</Position>\r\n<SplitTime>five</SplitTime>\r\n"
            "<ControlCard>1</ControlCard>\r\n</TeamMemberResult>\r\n<TeamMemberResult>\r\n<Position>1</Position>"
            "\r\n</TeamMemberResult>");
}

TEST(WKXmlFillMarks, AFragmentWithoutMarksStaysAsItIs) {
  const std::string fragment = "<PersonStart>\r\n<Name>A &amp; B</Name>\r\n</PersonStart>";
  EXPECT_EQ(FillXmlResultMarks(fragment, 1, {"1", "2", [](int) { return std::string("x"); }}), fragment);
}

// The places table as the result computation leaves it: class results with
// a gap column, course results without one.
std::unique_ptr<TMemDataSet> PlacesTable(bool AWithDiff) {
  std::vector<TMemColumn> columns = {{"IdNr", ftInteger}, {"Pl2", ftInteger}};
  if (AWithDiff) columns.push_back({"Diff2", ftInteger});
  auto places = std::make_unique<TMemDataSet>(nullptr, columns);
  places->Open();
  const auto add = [&](int AIdNr, int APlace, std::int32_t ADiff) {
    places->Append();
    places->FieldByName("IdNr")->SetAsInteger(AIdNr);
    if (APlace > 0) places->FieldByName("Pl2")->SetAsInteger(APlace);
    if (AWithDiff) places->FieldByName("Diff2")->SetAsInteger(ADiff);
    places->Post();
  };
  add(1, 1, 0);
  add(2, 2, 6550);         // 1:05.50 behind
  add(3, 0, WKZeitNull);  // not placed
  return places;
}

struct TPlaceCase {
  const char* Name;
  bool WithDiff;
  int IdNr;
  const char* Platz;
  const char* Rueckstand;
};

class WKXmlResultReaderTest : public ::testing::TestWithParam<TPlaceCase> {};

TEST_P(WKXmlResultReaderTest, PlaceAndGapOfTheStageComeFromThePlacesTable) {
  const TPlaceCase& c = GetParam();
  const auto places = PlacesTable(c.WithDiff);
  TWKXmlResultReader reader(2, TWKZeitFormat::SSMMSSHH, true, places.get());
  EXPECT_EQ(reader.Platz(c.IdNr), c.Platz);
  EXPECT_EQ(reader.ZeitRueckstand(c.IdNr), c.Rueckstand);
}

INSTANTIATE_TEST_SUITE_P(Cases, WKXmlResultReaderTest,
                         ::testing::Values(TPlaceCase{"Winner", true, 1, "1", "0.00"},
                                           TPlaceCase{"Second", true, 2, "2", "65.50"},
                                           TPlaceCase{"NotPlaced", true, 3, "", ""},
                                           TPlaceCase{"NoRow", true, 9, "", ""},
                                           TPlaceCase{"CourseResults", false, 2, "2", ""}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Without a places table and without an open competition the marks leave
// with their elements.
TEST(WKXmlResultReaderAlone, NothingToFillWithRemovesTheMarks) {
  TWKXmlResultReader reader(1, TWKZeitFormat::SSMMSS, true, nullptr);
  EXPECT_EQ(reader.Fill(kV3Result, 1), "<Result raceNumber=\"1\">\r\n<Time>1500</Time>\r\n<Status>OK</Status>\r\n"
                                       "<ControlCard>5</ControlCard>\r\n</Result>");
}

}  // namespace

}  // namespace w_k_xml_fill_test
