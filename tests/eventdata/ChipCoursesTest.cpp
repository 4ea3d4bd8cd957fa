// Courses in the course tables of a stage: codes written over the part
// rows and read back, and the course and reserve stations a participant's
// readout is checked against.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WKTestSupport.h"
#include "datasets/dataset/VersoTable.h"
#include "eventdata/OLWKDaten.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKTables.h"
#include "foundation/AllgemeinLists.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"
#include "punch/ChipDaten.h"

namespace chip_courses_test {

namespace {

// Codes(101, 3) gives 101, 102, 103. Because the codes run on without repeats, a code lost,
// doubled or moved at a part boundary shows up in a plain vector comparison.
std::vector<int32_t> Codes(int32_t first, int count) {
  std::vector<int32_t> out;
  for (int i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

// The helpers share the one cursor of bahnen: HasPart and PartCodes move it by Locate, and a
// FieldByName, Edit or calculation that follows works on the row they left it on.
class ChipCoursesTest : public TWKTest {
protected:
  void SetUp() override {
    TWKTest::SetUp();
    TQVWKDaten::CreateBahnenDB(Folder.Path(), "Bahnen2");
    bahnen = Table("Bahnen2");
    bahnen->Open();
  }
  void TearDown() override {
    bahnen->Close();
    TWKTest::TearDown();
  }

  // Codes fill CodeNr1 upwards and the columns after the last one are not touched. The table has
  // 64 such columns, so a longer list needs several rows. Without the Post the row would not be
  // stored.
  static void AddRow(TVersoTable& table, const TRowValues& values, const std::vector<int32_t>& codes = {}) {
    table.Append();
    for (const auto& [name, value] : values) table.FieldByName(name)->SetValue(value);
    for (size_t i = 0; i < codes.size(); ++i)
      table.FieldByName("CodeNr" + std::to_string(i + 1))->SetAsInteger(codes[i]);
    table.Post();
  }
  // The part number is the caller's choice, so a test can leave out a part on purpose, for example
  // by adding parts 1 and 3 only.
  void AddPart(int32_t bahnNr, int tbNr, const std::string& bez, const std::vector<int32_t>& codes) {
    AddRow(*bahnen, {{"BahnNr", Variant(bahnNr)}, {"TbNr", Variant(tbNr)}, {"Bez", Variant(bez)}}, codes);
  }
  // The codes of a part row up to the first empty column, and whether any
  // column after that holds a code.
  std::vector<int32_t> PartCodes(int32_t bahnNr, int tbNr, bool* gapFilled = nullptr) {
    // This is an EXPECT because ASSERT macros return without a value and cannot stand in a
    // function that returns a vector. When the row is not found, the loop below still reads the
    // row the cursor is on.
    EXPECT_TRUE(bahnen->Locate("BahnNr;TbNr", VarArrayOf({Variant(bahnNr), Variant(tbNr)}), 0));
    std::vector<int32_t> codes;
    bool afterGap = false;
    // Columns 31, 32, empty, 34 return {31, 32} and set the flag. The flag is set to true but not
    // reset to false, so one variable can collect the result of several calls.
    for (int i = 1; i <= 64; ++i) {
      const TField* f = bahnen->FieldByName("CodeNr" + std::to_string(i));
      if (f->IsNull())
        afterGap = true;
      else if (!afterGap)
        codes.push_back(f->AsInteger());
      else if (gapFilled)
        *gapFilled = true;
    }
    return codes;
  }
  // When the row is found, the cursor stays on it; tests call this to position bahnen before they
  // edit the row or calculate from it.
  bool HasPart(int32_t bahnNr, int tbNr) {
    return bahnen->Locate("BahnNr;TbNr", VarArrayOf({Variant(bahnNr), Variant(tbNr)}), 0);
  }
  std::vector<int32_t> ReadCourse(int32_t bahnNr) {
    // The 999 is there to be removed: a read that appended to the list instead of replacing it
    // would return it in front of the course.
    std::vector<int32_t> codes{999};
    TChipSatz::ReadQVBahnPostenFromDB(bahnNr, *bahnen, codes);
    return codes;
  }
  // The number -1 matches no participant the tests add, so a record built here has no row of its
  // own in the tables.
  static std::unique_ptr<TChipSatz> Record() {
    TChipOptions options = GlobalChipOptions;
    return std::make_unique<TChipSatz>(-1, TWKZeitFormat::SSMMSS, TWKZeitFormat::SSMMSS, EncodeDate(2024, 5, 6), 0,
                                       false, options, false, 0);
  }

  std::unique_ptr<TVersoTable> bahnen;
};

// ---- course rows ------------------------------------------------------------------

TEST_F(ChipCoursesTest, A70ControlCourseTakesTwoPartsAndDropsTheThird) {
  // Course 5 starts with part 2 missing and a part 3 left over, so the write has to change one
  // row, add one and delete one. Course 6 is a neighbour that must come through unchanged.
  AddPart(5, 1, "Lang", {31});
  AddPart(5, 3, "alt", {90, 91});
  AddPart(6, 1, "Kurz", {40, 41});
  TChipSatz::WriteQVBahnPostenToDB(5, *bahnen, Codes(101, 70));

  bool gap = false;
  // The 70 codes split as 64 + 6: part 1 holds 101 to 164 and part 2 holds 165 to 170.
  EXPECT_EQ(PartCodes(5, 1, &gap), Codes(101, 64));
  // PartCodes has just moved the cursor to this part. An existing row keeps its name, while the
  // added one is named after the course and the positions it has room for, 65 to 128, though only
  // six are filled.
  EXPECT_EQ(bahnen->FieldByName("Bez")->AsString(), "Lang");
  EXPECT_EQ(PartCodes(5, 2, &gap), Codes(165, 6));
  EXPECT_EQ(bahnen->FieldByName("Bez")->AsString(), "5: 65 - 128");
  EXPECT_FALSE(gap);
  EXPECT_FALSE(HasPart(5, 3));
  EXPECT_EQ(ReadCourse(5), Codes(101, 70));
  EXPECT_EQ(ReadCourse(6), (std::vector<int32_t>{40, 41}));

  // A shorter course gives its second part back and empties the rest.
  TChipSatz::WriteQVBahnPostenToDB(5, *bahnen, {33, 34});
  EXPECT_FALSE(HasPart(5, 2));
  EXPECT_EQ(PartCodes(5, 1, &gap), (std::vector<int32_t>{33, 34}));
  // Going from 64 codes to 2 must empty columns 3 to 64 of part 1. If only column 3 were emptied,
  // the codes after it would set the flag.
  EXPECT_FALSE(gap);
  EXPECT_EQ(ReadCourse(5), (std::vector<int32_t>{33, 34}));
}

TEST_F(ChipCoursesTest, ReadingStopsAtTheFirstMissingPart) {
  AddPart(5, 1, "Lang", {31, 32});
  AddPart(5, 3, "drei", {90});
  // Part 3 exists, but with part 2 missing its code 90 is not reached.
  EXPECT_EQ(ReadCourse(5), (std::vector<int32_t>{31, 32}));
  // A course without any row is read as an empty list and raises nothing.
  EXPECT_EQ(ReadCourse(8), (std::vector<int32_t>{}));
}

TEST_F(ChipCoursesTest, WritingACourseWithoutFirstPartIsRefused) {
  AddPart(6, 1, "Kurz", {40});
  // Writing may add later parts but not part 1, which must exist beforehand. The user sees one
  // message box, EAbort ends the call, and the row count below shows that no row was added for
  // course 5.
  EXPECT_THROW(TChipSatz::WriteQVBahnPostenToDB(5, *bahnen, {31, 32}), EAbort);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], "Datenbank inkonsistent\nDatei: Bahnen2");
  EXPECT_EQ(bahnen->RecordCount(), 1);
}

TEST_F(ChipCoursesTest, ACourseLongerThanThreePartsIsRefusedWhole) {
  AddPart(5, 1, "Lang", {31});
  // Three parts of 64 columns hold 192 codes, so 193 is the first length that does not fit. The
  // old code 31 and the single row must still be there afterwards, with no first 192 codes
  // written.
  EXPECT_THROW(TChipSatz::WriteQVBahnPostenToDB(5, *bahnen, Codes(101, 193)), Exception);
  EXPECT_EQ(ReadCourse(5), (std::vector<int32_t>{31}));
  EXPECT_EQ(bahnen->RecordCount(), 1);
}

// ---- the course of a readout ------------------------------------------------------

TEST_F(ChipCoursesTest, MixedCoursesSplitAtTheLastEndCode) {
  // Fixed and Score are the two lists expected from the same course: the codes to be taken in
  // order and those left for scoring.
  struct Case {
    const char* Name;
    int32_t CCTyp;
    Variant PNrEnde1;
    std::vector<int32_t> Fixed, Score;
  };
  // Code 32 stands at positions 2 and 4. The split comes after the later one, giving 31, 32, 33,
  // 32 and then 34; a split at the first would leave 33, 32, 34 for scoring.
  const std::vector<int32_t> course{31, 32, 33, 32, 34};
  // Type 0 ignores the end code even when one is set. For type 1, an end code that is 0, null or
  // not on the course puts all codes into Score. Type 11 splits in the same way as type 1.
  const std::vector<Case> cases = {
      {"fixed order", 0, Variant(32), course, {}},
      {"mixed, end code 32", 1, Variant(32), {31, 32, 33, 32}, {34}},
      {"mixed, end code 0", 1, Variant(0), {}, course},
      {"mixed, no end code", 1, Null(), {}, course},
      {"mixed, end code not on the course", 1, Variant(77), {}, course},
      {"team, end code 33", 11, Variant(33), {31, 32, 33}, {32, 34}},
  };
  AddRow(*bahnen,
         {{"BahnNr", Variant(5)}, {"TbNr", Variant(1)}, {"Bez", Variant(std::string("Lang"))},
          {"BahnKm", Variant(4.5)}, {"BahnHm", Variant(120)}},
         course);
  auto ref = Table("Bahnen2");
  ref->Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(HasPart(5, 1));
    bahnen->Edit();
    bahnen->FieldByName("CodeCheckTyp")->SetAsInteger(c.CCTyp);
    bahnen->FieldByName("PNrEnde1")->SetValue(c.PNrEnde1);
    bahnen->Post();
    // The row was changed through bahnen, while ref is a second handle on the same table and has
    // to be refreshed to pick up the posted values.
    ref->Refresh();
    auto chip = Record();
    // The leftover 1 must be gone afterwards, also in the fixed-order case, where the expected
    // list is empty.
    chip->ScoreSollposten = {1};
    chip->BerechneSollPosten(*bahnen, *ref);
    EXPECT_EQ(chip->Sollposten, c.Fixed);
    EXPECT_EQ(chip->ScoreSollposten, c.Score);
    EXPECT_EQ(chip->CCTyp, c.CCTyp);
    EXPECT_EQ(chip->BahnBez, "Lang");
    EXPECT_EQ(chip->BahnKm, 4.5);
    EXPECT_EQ(chip->BahnHm, 120);
  }
  ref->Close();
}

// A course whose codes cannot be read is not an empty course: the failure
// is raised, and nothing of the course is left to judge a readout by.
TEST_F(ChipCoursesTest, ACourseThatCannotBeReadIsRaisedNotTakenAsEmpty) {
  AddRow(*bahnen,
         {{"BahnNr", Variant(5)}, {"TbNr", Variant(1)}, {"Bez", Variant(std::string("Lang"))},
          {"BahnKm", Variant(4.5)}},
         {31, 32});
  ASSERT_TRUE(HasPart(5, 1));
  auto ref = Table("Bahnen2");  // never opened: every read of it fails
  auto chip = Record();
  EXPECT_THROW(chip->BerechneSollPosten(*bahnen, *ref), EDatabaseError);
  EXPECT_TRUE(chip->Sollposten.empty());
  EXPECT_TRUE(chip->ScoreSollposten.empty());
  // bahnen is open and stands on a row with the name Lang and 4.5 km, so these values could be
  // read. They must still be unset, because the codes that belong to them could not be.
  EXPECT_EQ(chip->BahnBez, "");
  EXPECT_EQ(chip->BahnKm, 0);
}

// Two courses compete here: participant 1 has course 7 of his own, and his class 2 has course 5.
// BahnIndividuell2 in the class row decides between them, and it starts as false.
class ParticipantCourseTest : public ChipCoursesTest {
protected:
  void SetUp() override {
    // The base set-up comes first because AddPart writes through bahnen, which has to be open.
    ChipCoursesTest::SetUp();
    AddPart(5, 1, "Klasse", {31, 32});
    AddPart(7, 1, "Eigen", {41, 42, 43});
    TQVWKDaten::CreateTeilnDB(Folder.Path(), "Teiln");
    TQVWKDaten::CreateKatDB(Folder.Path(), "Kat");
    TOLWKDaten::CreatePosReservDB(Folder.Path(), "PosReserv2");
    AppendRow(Folder.Path(), "Teiln", {{"IdNr", Variant(1)}, {"KatNr", Variant(2)}, {"BahnNr2", Variant(7)}});
    AppendRow(Folder.Path(), "Kat",
              {{"KatNr", Variant(2)}, {"BahnNr2", Variant(5)}, {"BahnIndividuell2", Variant(false)}});
    // The two reserve rows belong to different participants and are added with 42 before 31, so
    // that the result shows how both the number and the order are treated.
    AppendRow(Folder.Path(), "PosReserv2",
              {{"IdNr", Variant(1)}, {"CodeNr", Variant(42)}, {"ReserveCodeNr", Variant(142)}});
    AppendRow(Folder.Path(), "PosReserv2",
              {{"IdNr", Variant(2)}, {"CodeNr", Variant(31)}, {"ReserveCodeNr", Variant(131)}});
    teiln = Table("Teiln");
    kat = Table("Kat");
    reserv = Table("PosReserv2");
    ref = Table("Bahnen2");
    for (TVersoTable* t : {teiln.get(), kat.get(), reserv.get(), ref.get()}) t->Open();
  }
  void TearDown() override {
    for (TVersoTable* t : {teiln.get(), kat.get(), reserv.get(), ref.get()}) t->Close();
    ChipCoursesTest::TearDown();
  }
  // The 2 goes with the columns BahnNr2 and BahnIndividuell2 and the tables Bahnen2 and
  // PosReserv2. The record is new for each call, so no earlier course can carry over.
  std::unique_ptr<TChipSatz> Calc() {
    auto chip = Record();
    chip->CalcSollPosten(2, *teiln, *kat, *bahnen, *ref, *reserv);
    return chip;
  }
  // The pairs keep the order of the list, so comparing them checks the order of the stations as
  // well as their codes.
  static std::vector<std::pair<int32_t, int32_t>> Pairs(const TChipSatz& chip) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int i = 0; i < chip.ReservePosten->Count(); ++i)
      out.emplace_back(chip.ReservePosten->Posten(i).OrgCodeNr, chip.ReservePosten->Posten(i).ResCodeNr);
    return out;
  }

  std::unique_ptr<TVersoTable> teiln, kat, reserv, ref;
};

TEST_F(ParticipantCourseTest, TheClassCourseWithTheStageReserveStations) {
  auto chip = Calc();
  EXPECT_EQ(chip->Sollposten, (std::vector<int32_t>{31, 32}));
  EXPECT_EQ(chip->BahnBez, "Klasse");
  // Both rows are expected, whatever their IdNr, and in ascending order of the code although 42
  // was added first.
  EXPECT_EQ(Pairs(*chip), (std::vector<std::pair<int32_t, int32_t>>{{31, 131}, {42, 142}}));
}

TEST_F(ParticipantCourseTest, AnIndividualCourseComesFromTheParticipant) {
  kat->Edit();
  // Only this flag changes; the class still has course 5, and the result moves to course 7 of the
  // participant.
  kat->FieldByName("BahnIndividuell2")->SetAsBoolean(true);
  kat->Post();
  EXPECT_EQ(Calc()->Sollposten, (std::vector<int32_t>{41, 42, 43}));
}

TEST_F(ParticipantCourseTest, WithoutClassOrCourseTheCourseIsEmpty) {
  kat->Edit();
  // The class remains but has no course. With the flag false, the participant's own course 7 is
  // not used in its place, and the reserve stations are loaded all the same.
  kat->FieldByName("BahnNr2")->Clear();
  kat->Post();
  auto chip = Calc();
  EXPECT_TRUE(chip->Sollposten.empty());
  EXPECT_EQ(chip->ReservePosten->Count(), 2);

  kat->Edit();
  // The only class row now has number 3, while the participant still refers to class 2. A class
  // that is not found gives an empty course and no exception.
  kat->FieldByName("KatNr")->SetAsInteger(3);
  kat->Post();
  EXPECT_TRUE(Calc()->Sollposten.empty());
}

TEST_F(ParticipantCourseTest, AFailureIsRaisedAndLeavesNoHalfCourse) {
  // The course tables are open and would give 31, 32; only the reserve stations fail. The record
  // must not keep that course without them.
  reserv->Close();
  auto chip = Record();
  EXPECT_THROW(chip->CalcSollPosten(2, *teiln, *kat, *bahnen, *ref, *reserv), EDatabaseError);
  EXPECT_TRUE(chip->Sollposten.empty());
  EXPECT_TRUE(chip->ScoreSollposten.empty());
  EXPECT_EQ(chip->ReservePosten->Count(), 0);
  // TearDown closes all four tables, so this one is opened again to leave the fixture as SetUp
  // made it.
  reserv->Open();
}

// ---- the variant layout ---------------------------------------------------------

class VariantCourseTest : public ChipCoursesTest {
protected:
  void SetUp() override {
    ChipCoursesTest::SetUp();
    // The table is built by hand here: columns and index are declared first, CreateTable then
    // makes the table from them, and only after that can it be opened and filled.
    teile = Table("BahnTeil");
    teile->FieldDefs().Add("BahnNr", ftInteger);
    teile->FieldDefs().Add("TbNr", ftSmallint);
    teile->FieldDefs().Add("Var", ftString, 1);
    teile->FieldDefs().Add("BahnKm", ftFloat);
    teile->FieldDefs().Add("BahnHm", ftSmallint);
    for (int i = 1; i <= 64; ++i) teile->FieldDefs().Add("CodeNr" + std::to_string(i), ftSmallint);
    // The variant is part of the unique key, so part 1 can exist as A and as B, but not twice as
    // A.
    teile->IndexDefs().Add("", "BahnNr;TbNr;Var", ixPrimary | ixUnique);
    teile->CreateTable(WKLocaleId, WKUserMajorVersion, 0, false, "", "", WKIndexPageSize, WKBlobBlockSize, 0, "",
                       nullptr, "", "");
    teile->Open();
    // The -5 and -1.0 and the null climb are there for the sums, where they must count as zero.
    Part(1, "A", Variant(1.5), Variant(40), {31, 32});
    Part(1, "B", Variant(2.0), Variant(-5), {36});
    Part(2, "A", Variant(-1.0), Null(), {33});
    Part(2, "B", Variant(0.5), Variant(10), {34, 35});
  }
  void TearDown() override {
    teile->Close();
    ChipCoursesTest::TearDown();
  }
  // Distance and climb are passed as Variants so that a row can hold null in them. The course
  // number is 3 throughout.
  void Part(int tbNr, const std::string& var, const Variant& km, const Variant& hm, const std::vector<int32_t>& codes) {
    AddRow(*teile,
           {{"BahnNr", Variant(3)}, {"TbNr", Variant(tbNr)}, {"Var", Variant(var)}, {"BahnKm", km}, {"BahnHm", hm}},
           codes);
  }

  std::unique_ptr<TVersoTable> teile;
};

TEST_F(VariantCourseTest, ACourseIsAssembledFromItsVariants) {
  struct Case {
    const char* Name;
    int32_t BahnNr;
    std::string Kombi;
    int32_t SimpleTbNr;
    std::vector<int32_t> Codes;
    double Km;
    int32_t Hm;
  };
  // Letter n of the combination picks the variant of part n. AB takes 31, 32 and 34, 35, with 1.5
  // + 0.5 = 2.0 km and 40 + 10 = 50 climb. AA adds -1.0 km and a null climb as zero and stays at
  // 1.5 and 40. For AC part 1 exists, but nothing of it is kept. Without a combination, the part
  // number selects variant A of that one part.
  const std::vector<Case> cases = {
      {"A then A", 3, "AA", 0, {31, 32, 33}, 1.5, 40},
      {"A then B", 3, "AB", 0, {31, 32, 34, 35}, 2.0, 50},
      {"B: a negative climb counts as none", 3, "B", 0, {36}, 2.0, 0},
      {"a missing variant gives no course", 3, "AC", 0, {}, 0, 0},
      {"one part, variant A", 3, "", 2, {33}, 0, 0},
      {"no course number", 0, "AB", 0, {}, 0, 0},
      {"neither combination nor part", 3, "", 0, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto chip = Record();
    // Type 1 is set beforehand so that the check below shows it going back to 0, also in the cases
    // that end without a course.
    chip->CCTyp = 1;
    chip->BerechneZKSollPosten(c.BahnNr, c.Kombi, c.SimpleTbNr, *teile);
    EXPECT_EQ(chip->Sollposten, c.Codes);
    EXPECT_DOUBLE_EQ(chip->BahnKm, c.Km);
    EXPECT_EQ(chip->BahnHm, c.Hm);
    EXPECT_EQ(chip->CCTyp, 0);
  }
}

TEST_F(VariantCourseTest, APartRowIsWrittenAndReadBack) {
  // The two calls below take no key and work on the current row, so the cursor has to be placed
  // first.
  ASSERT_TRUE(teile->Locate("BahnNr;TbNr;Var", VarArrayOf({Variant(3), Variant(2), Variant(std::string("B"))}), 0));
  TChipSatz::WriteZKBahnPostenToDB(*teile, {51, 52, 53});
  std::vector<int32_t> codes;
  TChipSatz::ReadZKBahnPostenFromDB(*teile, codes);
  EXPECT_EQ(codes, (std::vector<int32_t>{51, 52, 53}));
  // One row has 64 code columns, and this write does not spread over further parts as
  // WriteQVBahnPostenToDB does. 65 codes are refused and the row keeps its three.
  EXPECT_THROW(TChipSatz::WriteZKBahnPostenToDB(*teile, Codes(101, 65)), Exception);
  TChipSatz::ReadZKBahnPostenFromDB(*teile, codes);
  EXPECT_EQ(codes, (std::vector<int32_t>{51, 52, 53}));
}

}  // namespace

}  // namespace chip_courses_test
