// The punch log's fields and indexes are the program's: a log whose
// definition differs (one damaged byte of the primary key's field, an index
// the program never makes) is made over to the program's own when the
// program checks it at start, with every row and one box that says so;
// afterwards a chip that punched before punches again. A log of the
// program's own definition is left as it is, and so is the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PunchLogSupport.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/VersoDefs.h"
#include "platform/db/Fields.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Variant.h"
#include "punch/PunchLogTable.h"
#include "punch/TableHelpers.h"
#include "tests/support/TempFolder.h"

namespace punch_log_definition_test {

namespace {

// The primary index's first key field in the index file: slot 0 starts at
// 512, its key fields at 259 within it.
constexpr std::size_t kPrimaryKeyFieldAt = 512 + 259;
constexpr std::uint8_t kChipStempelField = 6;
constexpr std::uint8_t kChipNrField = 7;
constexpr int kFirstChip = 7000000;

class PunchLogDefinitionTest : public TPunchLogRoutinesTest {
public:
  std::unique_ptr<TVersoTable> NewLog() const {
    auto log = std::make_unique<TVersoTable>(nullptr);
    log->SetDatabaseName(Folder.Path());
    log->SetTableName("PunchLog");
    return log;
  }

  // The program's own log with Rows punches, each of a chip of its own.
  void MakeLog(int Rows) {
    CreatePunchLogDB(Folder.Path(), "PunchLog");
    auto log = NewLog();
    OpenTableChecked(*log);
    for (int idNr = 1; idNr <= Rows; ++idNr) Punch(*log, idNr, kFirstChip + idNr);
    CloseTableChecked(*log);
  }

  static void Punch(TVersoTable& Log, int IdNr, int Chip) {
    Log.Append();
    InitPunchLogRec(Log);
    Log.FieldByName("IdNr")->SetAsInteger(IdNr);
    Log.FieldByName("ChipNr")->SetAsInteger(Chip);
    Log.FieldByName("ChipStempelP")->SetAsInteger(31);
    Log.Post();
  }

  void SetIndexByte(std::size_t Offset, std::uint8_t Value) {
    std::vector<std::uint8_t> index = ReadTestBytes(Folder.File("PunchLog.idx"));
    index[Offset] = Value;
    WriteTestBytes(Folder.File("PunchLog.idx"), index);
  }

  // The program's check at start.
  void Check() {
    TVersoTable log(nullptr);
    CheckPunchLogDB(Folder.Path(), "PunchLog", log);
  }

  std::vector<int> IdNrs() {
    auto log = NewLog();
    OpenTableChecked(*log);
    std::vector<int> idNrs;
    for (log->First(); !log->Eof(); log->Next()) idNrs.push_back(log->FieldByName("IdNr")->AsInteger());
    CloseTableChecked(*log);
    return idNrs;
  }

  // Each IdNr up to Rows is found by the primary key, with its chip.
  int FoundByIdNr(int Rows) {
    auto log = NewLog();
    OpenTableChecked(*log);
    int found = 0;
    for (int idNr = 1; idNr <= Rows; ++idNr)
      found += log->Locate("IdNr", Variant(idNr), {}) && log->FieldByName("ChipNr")->AsInteger() == kFirstChip + idNr;
    CloseTableChecked(*log);
    return found;
  }

  // The next punch of a chip that punched before, numbered as the program
  // numbers it.
  bool ChipPunchesAgain(int Chip) {
    auto log = NewLog();
    return punchtest::StoresInOpenedLog(*log, [&](TVersoTable& ALog) { Punch(ALog, NextFreeNumber(ALog, "", 1), Chip); });
  }

  bool HasOwnIndexes() {
    auto log = NewLog();
    log->IndexDefs().Update();
    if (log->IndexDefs().Count() != 1) return false;
    const TVersoIndexDef& primary = *log->IndexDefs().Items(0);
    return primary.Fields() == "IdNr" && primary.Options() == (ixPrimary | ixUnique);
  }

protected:
  TTempFolder Folder;
  TScriptedMessageService Boxes;
};

struct TDamage {
  const char* Name;
  int Rows;
  std::function<void(PunchLogDefinitionTest&)> Apply;
};

TEST_F(PunchLogDefinitionTest, ALogOfAnotherDefinitionIsMadeOverWithEveryRowAndAChipPunchesAgain) {
  const auto keyField = [](std::uint8_t Field) {
    return [Field](PunchLogDefinitionTest& T) { T.SetIndexByte(kPrimaryKeyFieldAt, Field); };
  };
  const auto uniqueChipIndex = [](PunchLogDefinitionTest& T) {
    auto log = T.NewLog();
    log->SetExclusive(true);
    log->AddIndex("ChipNrIdx", "ChipNr", ixUnique);
  };
  const std::vector<TDamage> damages = {
      {"empty log, primary keyed by ChipNr", 0, keyField(kChipNrField)},
      {"empty log, primary keyed by the punch time", 0, keyField(kChipStempelField)},
      {"one punch, primary keyed by ChipNr", 1, keyField(kChipNrField)},
      {"600 punches of 600 chips, primary keyed by ChipNr", 600, keyField(kChipNrField)},
      {"600 punches of 600 chips, a unique chip index", 600, uniqueChipIndex},
  };
  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.Name);
    MakeLog(damage.Rows);
    damage.Apply(*this);
    Boxes.Shown.clear();
    Check();
    ASSERT_EQ(Boxes.Shown.size(), 1u) << "the rebuild is told once";
    EXPECT_NE(Boxes.Shown[0].Text.find("neu aufgebaut"), std::string::npos) << Boxes.Shown[0].Text;
    EXPECT_TRUE(HasOwnIndexes());
    EXPECT_EQ(FoundByIdNr(damage.Rows), damage.Rows);
    const int chip = kFirstChip + 1;
    if (damage.Rows == 0) {
      EXPECT_TRUE(ChipPunchesAgain(chip));
    }
    EXPECT_TRUE(ChipPunchesAgain(chip));
    const int rows = std::max(damage.Rows, 1) + 1;
    EXPECT_EQ(IdNrs().size(), static_cast<std::size_t>(rows));
    Check();
    EXPECT_EQ(Boxes.Shown.size(), 1u) << "a log of the program's definition is left alone";
  }
}

// Under the damaged key the program numbered a punch with an IdNr a row
// holds already (its next number came from the highest chip): the rebuild
// keeps both rows and gives the later one a number of its own.
// The made-over log carries no field the program does not define, so the
// files as they were stay beside it as a table of their own.
TEST_F(PunchLogDefinitionTest, TheFilesAsTheyWereStayBesideTheMadeOverLog) {
  MakeLog(3);
  SetIndexByte(kPrimaryKeyFieldAt, kChipNrField);
  const std::string data = ReadTestFile(Folder.File("PunchLog.dat"));
  const std::string index = ReadTestFile(Folder.File("PunchLog.idx"));
  Check();
  ASSERT_TRUE(std::filesystem::exists(Folder.File("PunchLog_Alt.dat"))) << "no copy of the old data file";
  EXPECT_EQ(ReadTestFile(Folder.File("PunchLog_Alt.dat")), data);
  EXPECT_EQ(ReadTestFile(Folder.File("PunchLog_Alt.idx")), index);
  EXPECT_EQ(FoundByIdNr(3), 3);
}

TEST_F(PunchLogDefinitionTest, RowsSharingAnIdNrAreKeptWithNumbersOfTheirOwn) {
  MakeLog(3);
  SetIndexByte(kPrimaryKeyFieldAt, kChipNrField);
  {
    auto log = NewLog();
    OpenTableChecked(*log);
    Punch(*log, 2, kFirstChip + 40);
    CloseTableChecked(*log);
  }
  Check();
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_NE(Boxes.Shown[0].Text.find("neue IdNr"), std::string::npos) << Boxes.Shown[0].Text;
  EXPECT_TRUE(HasOwnIndexes());
  EXPECT_EQ(IdNrs(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(FoundByIdNr(3), 3);
  EXPECT_TRUE(ChipPunchesAgain(kFirstChip + 1));
}

TEST_F(PunchLogDefinitionTest, TheProgramsOwnLogIsLeftUntouched) {
  MakeLog(5);
  const std::vector<std::uint8_t> data = ReadTestBytes(Folder.File("PunchLog.dat"));
  const std::vector<std::uint8_t> index = ReadTestBytes(Folder.File("PunchLog.idx"));
  Check();
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_EQ(ReadTestBytes(Folder.File("PunchLog.dat")), data);
  EXPECT_EQ(ReadTestBytes(Folder.File("PunchLog.idx")), index);
}

}  // namespace

}  // namespace punch_log_definition_test
