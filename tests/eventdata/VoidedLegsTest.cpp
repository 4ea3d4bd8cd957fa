// Voided legs: their order, the note under a class's results, and reading
// them from a stage's table of a real competition.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "WKTestSupport.h"
#include "eventdata/QVWKDaten.h"
#include "punch/VoidedLegs.h"
#include "foundation/GWML.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"

namespace voided_legs_test {

namespace {

// One leg with the arguments of AddObject in their order, so a test can write its list as a braced
// table.
struct TLegRow {
  std::int32_t IdNr, CodeNr1, CodeNr2;
  bool AllVoided;
  TVoidKats KatNr;
};

// Adds the legs in the order given and does not sort, so a test that needs the sorted order calls
// SortList itself.
void Fill(TVoidedLegsList& AList, const std::vector<TLegRow>& ALegs) {
  for (const TLegRow& leg : ALegs) AList.AddObject(leg.IdNr, leg.CodeNr1, leg.CodeNr2, leg.AllVoided, leg.KatNr);
}

// Each leg in a test has its own id, so comparing the ids checks order, count and completeness at
// once.
std::vector<std::int32_t> IdsInOrder(const TVoidedLegsList& AList) {
  std::vector<std::int32_t> ids;
  for (int i = 0; i < AList.Count(); ++i) ids.push_back(AList.Items(i).IdNr);
  return ids;
}

std::string Note(const std::string& AList) { return MLText("Ann. Teilstr.") + ": " + AList; }

TEST(VoidedLegsOrder, StartLegsFirstFinishLegsLastThenCodesThenAllVoidedThenId) {
  TVoidedLegsList list;
  // The rows are entered out of order so that every sort key has to decide a pair. Leg 4 precedes
  // 1 on equal codes because it is voided for all, 5 precedes 6 by id although it was added later,
  // and 8 (50-40) precedes 3 (40-999) although 40 is the smaller code.
  Fill(list, {{1, 31, 32, false, {1}},
              {2, 998, 31, false, {1}},
              {3, 40, 999, false, {1}},
              {4, 31, 32, true, {}},
              {6, 31, 33, false, {1}},
              {5, 31, 33, false, {2}},
              {7, 998, 999, false, {1}},
              {8, 50, 40, false, {1}}});
  list.SortList();
  // 998-999 is a start leg, so it comes first although it ends at the finish.
  EXPECT_EQ(IdsInOrder(list), (std::vector<std::int32_t>{2, 7, 4, 1, 5, 6, 8, 3}));
}

TEST(VoidedLegsOrder, ClearEmptiesTheListAndAddObjectReturnsTheIndex) {
  TVoidedLegsList list;
  EXPECT_EQ(list.AddObject(1, 31, 32, false, {1}), 0);
  EXPECT_EQ(list.AddObject(2, 32, 33, false, {1}), 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // The index starts at 0 again after Clear: it is the position in the list, not a running number.
  EXPECT_EQ(list.AddObject(3, 33, 34, false, {1}), 0);
}

// An empty Expected means no note at all, not even its label.
struct TNoteCase {
  const char* Name;
  std::vector<TLegRow> Legs;
  std::int32_t KatNr;
  std::vector<std::int32_t> Course;
  std::string Expected;
};

// A leg is named when it applies to the class and its two codes follow each other on the course in
// that direction. Code 998 stands for the start and needs the first control behind it, 999 for the
// finish and needs the last control before it. On 31, 32, 33 the leg 998-31 is therefore named,
// while 998-32 and 32-999 are not.
TEST(VoidedLegsNote, NamesTheLegsOfTheClassThatLieOnItsCourse) {
  const std::vector<std::int32_t> course = {31, 32, 33};
  const std::string start = MLText("S_Startpunch"), finish = MLText("Z_Finishpunch");
  const std::vector<TNoteCase> cases = {
      {"start leg and a middle leg", {{1, 998, 31, false, {1}}, {2, 32, 33, false, {1}}}, 1, course,
       Note(start + "-31, 32-33")},
      {"finish leg", {{1, 33, 999, false, {1}}}, 1, course, Note("33-" + finish)},
      {"reversed leg", {{1, 32, 31, false, {1}}}, 1, course, ""},
      {"start leg to another code", {{1, 998, 32, false, {1}}}, 1, course, ""},
      {"finish leg from another code", {{1, 32, 999, false, {1}}}, 1, course, ""},
      {"class not listed", {{1, 31, 32, false, {2, 3}}}, 1, course, ""},
      {"class listed after the end mark", {{1, 31, 32, false, {2, 0, 1}}}, 1, course, ""},
      {"class listed last", {{1, 31, 32, false, {2, 3, 4, 5, 1}}}, 1, course, Note("31-32")},
      {"voided for all", {{1, 31, 32, true, {}}}, 7, course, Note("31-32")},
      {"no class asked", {{1, 31, 32, true, {}}}, 0, course, ""},
      {"course without controls", {{1, 998, 31, true, {}}, {2, 31, 999, true, {}}}, 1, {}, ""},
      {"leg met twice on the course named once", {{1, 31, 32, false, {1}}}, 1, {31, 32, 31, 32}, Note("31-32")},
      {"only the applying legs", {{1, 31, 32, false, {2}}, {2, 32, 33, false, {1}}}, 1, course, Note("32-33")},
  };
  for (const TNoteCase& c : cases) {
    // A fresh list for each case keeps the legs of one case out of the next.
    TVoidedLegsList list;
    Fill(list, c.Legs);
    EXPECT_EQ(list.GetVoidedKatStr(c.KatNr, c.Course), c.Expected) << c.Name;
  }
}

class VoidedLegsTableTest : public TWKSettingsTest {
protected:
  void SetUp() override {
    TWKSettingsTest::SetUp();
    WK = Folder.Path() + "Data/Lauf1";
    CopyNewCompetition(WK, 2);
    Daten = TQVWKDaten::Create(WK);
    // ReadfromDB is given only a stage number; the competition it reads from is the one set here.
    SetWKDaten(Daten.get());
  }
  void TearDown() override {
    // Unset before the object is destroyed, so the global pointer never refers to a dead
    // competition.
    SetWKDaten(nullptr);
    Daten.reset();
    TWKSettingsTest::TearDown();
  }

  // A row of the stage's leg table; class columns left out stay Null.
  void AddLeg(int AEtappe, std::int32_t AIdNr, std::int32_t ACode1, std::int32_t ACode2,
              std::optional<bool> AAllVoided, const std::vector<std::int32_t>& AKats) {
    auto table = Table(WK, "VoidLeg" + std::to_string(AEtappe));
    table->Open();
    table->Append();
    table->FieldByName("IdNr")->SetAsInteger(AIdNr);
    table->FieldByName("CodeNr1")->SetAsInteger(ACode1);
    table->FieldByName("CodeNr2")->SetAsInteger(ACode2);
    // Asks whether a value was given, not whether it is true, so an explicit false is written as
    // well.
    if (AAllVoided) table->FieldByName("AllVoided")->SetAsBoolean(*AAllVoided);
    // The class columns count from 1: {4, 6} fills KatNr1 and KatNr2 and leaves the rest Null.
    for (std::size_t i = 0; i < AKats.size(); ++i)
      table->FieldByName("KatNr" + std::to_string(i + 1))->SetAsInteger(AKats[i]);
    table->Post();
    table->Close();
  }

  std::string WK;
  std::unique_ptr<TQVWKDaten> Daten;
};

TEST_F(VoidedLegsTableTest, TheStagesLegsAreReadSortedWithNullClassesAsEndMarks) {
  AddLeg(2, 1, 31, 32, false, {4, 6});
  AddLeg(2, 2, 998, 31, false, {4});
  AddLeg(2, 3, 40, 999, false, {4});
  AddLeg(2, 4, 31, 32, true, {});
  // A leg of the other stage, which must not turn up when stage 2 is read.
  AddLeg(1, 9, 50, 51, false, {4});
  TVoidedLegsList list;
  // A leg already in the list shows that reading replaces the contents instead of adding to them.
  list.AddObject(77, 1, 2, false, {1});
  list.ReadfromDB(2);
  // Stops the test on a mismatch, because the lines below access the legs by position.
  ASSERT_EQ(IdsInOrder(list), (std::vector<std::int32_t>{2, 4, 1, 3}));
  const TVoidedLeg& leg = list.Items(2);
  EXPECT_EQ(leg.CodeNr1, 31);
  EXPECT_EQ(leg.CodeNr2, 32);
  EXPECT_FALSE(leg.AllVoided);
  EXPECT_EQ(leg.KatNr, (TVoidKats{4, 6, -1, -1, -1}));
  EXPECT_TRUE(list.Items(1).AllVoided);
  EXPECT_EQ(list.Items(1).KatNr, (TVoidKats{-1, -1, -1, -1, -1}));
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(VoidedLegsTableTest, AMissingTableIsShownAndEndsSilently) {
  ASSERT_TRUE(DeleteFile(WK + "/VoidLeg1.dat"));
  TVoidedLegsList list;
  list.AddObject(77, 1, 2, false, {1});
  EXPECT_THROW(list.ReadfromDB(1), EAbort);
  EXPECT_EQ(Boxes.Shown.size(), 1u);
  // The old leg is gone although the read failed, so no legs from an earlier read stay in force.
  EXPECT_EQ(list.Count(), 0);
}

// Unlike a missing table, having no competition raises no exception and shows no box, yet the old
// leg is still dropped.
TEST_F(VoidedLegsTableTest, WithoutAnOpenCompetitionTheListStaysEmpty) {
  SetWKDaten(nullptr);
  TVoidedLegsList list;
  list.AddObject(77, 1, 2, false, {1});
  list.ReadfromDB(1);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(BoxTexts().empty());
}

}  // namespace

}  // namespace voided_legs_test
