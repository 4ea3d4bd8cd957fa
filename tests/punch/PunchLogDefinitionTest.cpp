// The punch log's fields and indexes are the program's: a log whose
// definition differs (one damaged byte of the primary key's field, an index
// the program never makes) is made over to the program's own when the
// program checks it at start, with every row and one box that says so;
// afterwards a chip that punched before punches again. A log of the
// program's own definition is left as it is, and so is the box.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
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
#include "platform/rtl/Exceptions.h"
#include "punch/OwnTableDefinition.h"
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

// ---- Every definition byte the engine reads --------------------------------

// Field f's definition in the data file: 768 bytes from 512 + 768 f.
std::size_t FieldByte(int Field) { return 512 + 768 * static_cast<std::size_t>(Field); }
constexpr std::size_t kNameLengthAt = 2;
constexpr std::size_t kNameAt = 3;
constexpr std::size_t kTypeAt = 164;
constexpr std::size_t kLengthAt = 166;
constexpr std::size_t kHiddenAt = 485;
constexpr int kLogRows = 40;

const std::vector<std::string> kFields = {"IdNr",           "TransOK",     "opTyp", "ChipStempelP",
                                          "ChipStempelTag", "ChipStempel", "ChipNr"};

// Each field's values differ from row to row; opTyp 255 stands for an op
// type a derivation from the code would never give.
std::vector<std::string> ExpectedRow(int IdNr) {
  return {std::to_string(IdNr),
          IdNr % 2 ? "True" : "False",
          std::to_string(IdNr % 3 == 0 ? 255 : IdNr % 2 ? 9 : 0),
          std::to_string(31 + IdNr),
          std::to_string(IdNr % 7),
          std::to_string(3600000 + IdNr * 1234),
          std::to_string(kFirstChip + IdNr)};
}

class PunchLogDefinitionBytesTest : public PunchLogDefinitionTest {
public:
  void MakeFullLog() {
    CreatePunchLogDB(Folder.Path(), "PunchLog");
    auto log = NewLog();
    OpenTableChecked(*log);
    for (int idNr = 1; idNr <= kLogRows; ++idNr) {
      log->Append();
      const std::vector<std::string> row = ExpectedRow(idNr);
      log->FieldByName("IdNr")->SetAsInteger(idNr);
      log->FieldByName("TransOK")->SetAsBoolean(idNr % 2 != 0);
      for (std::size_t f = 2; f < kFields.size(); ++f) log->FieldByName(kFields[f])->SetAsString(row[f]);
      log->Post();
    }
    CloseTableChecked(*log);
  }

  std::vector<std::vector<std::string>> Rows(const std::string& Table = "PunchLog") {
    TVersoTable log(nullptr);
    log.SetDatabaseName(Folder.Path());
    log.SetTableName(Table);
    OpenTableChecked(log);
    std::vector<std::vector<std::string>> rows;
    for (log.First(); !log.Eof(); log.Next()) {
      rows.emplace_back();
      for (const std::string& name : kFields) rows.back().push_back(log.FieldByName(name)->AsString());
    }
    CloseTableChecked(log);
    return rows;
  }

  static std::vector<std::vector<std::string>> ExpectedRows() {
    std::vector<std::vector<std::string>> rows;
    for (int idNr = 1; idNr <= kLogRows; ++idNr) rows.push_back(ExpectedRow(idNr));
    return rows;
  }

  void SetByte(const std::string& File, std::size_t Offset, std::uint8_t Value) {
    std::vector<std::uint8_t> bytes = ReadTestBytes(Folder.File(File));
    bytes[Offset] = Value;
    WriteTestBytes(Folder.File(File), bytes);
  }

  // The start's check, and then the station's next punch stored as the
  // program stores it; false when the check or the punch was refused.
  bool CheckAndPunch() {
    try {
      Check();
    } catch (const EAbort&) {
      return false;
    }
    return ChipPunchesAgain(kFirstChip + 1);
  }
};

struct TDefinitionByte {
  std::string Name;
  std::string File;
  std::size_t Offset;
  std::uint8_t Value;
};

std::vector<TDefinitionByte> DefinitionBytes() {
  std::vector<TDefinitionByte> bytes;
  const std::vector<std::vector<std::uint8_t>> otherTypes = {{5, 2}, {5, 6}, {4, 6}, {4, 12}, {4, 6}, {5, 10}, {5, 2}};
  for (int f = 0; f < static_cast<int>(kFields.size()); ++f) {
    const std::string field = kFields[static_cast<std::size_t>(f)];
    for (const std::uint8_t type : otherTypes[static_cast<std::size_t>(f)])
      bytes.push_back({field + " type " + std::to_string(type), "PunchLog.dat", FieldByte(f) + kTypeAt, type});
    bytes.push_back({field + " size 1", "PunchLog.dat", FieldByte(f) + kLengthAt, 1});
    bytes.push_back({field + " hidden", "PunchLog.dat", FieldByte(f) + kHiddenAt, 1});
    bytes.push_back({field + " name", "PunchLog.dat", FieldByte(f) + kNameAt + 1, 'Q'});
    bytes.push_back({field + " name length", "PunchLog.dat", FieldByte(f) + kNameLengthAt, 3});
  }
  for (const std::uint8_t entry : {0, 2, 6, 7, 9, 100})
    bytes.push_back({"primary key field " + std::to_string(entry), "PunchLog.idx", kPrimaryKeyFieldAt, entry});
  return bytes;
}

// One damaged byte of a field's type, size, hidden flag or name, or of the
// primary key's field: at the start every punch comes back with every value,
// or the files as they were lie beside the log under a name the box gives;
// either way the next punch is stored.
TEST_F(PunchLogDefinitionBytesTest, EveryValueStaysOrTheFilesAreKeptAndTold) {
  for (const TDefinitionByte& damage : DefinitionBytes()) {
    if (getenv("ONLY") && damage.Name != getenv("ONLY")) continue;
    SCOPED_TRACE(damage.Name);
    for (const auto& entry : std::filesystem::directory_iterator(Folder.Path())) std::filesystem::remove(entry.path());
    MakeFullLog();
    SetByte(damage.File, damage.Offset, damage.Value);
    const std::string dataAsItWas = ReadTestFile(Folder.File("PunchLog.dat"));
    const std::string indexAsItWas = ReadTestFile(Folder.File("PunchLog.idx"));
    Boxes.Shown.clear();
    const bool punched = CheckAndPunch();
    EXPECT_TRUE(punched) << (Boxes.Shown.empty() ? "" : Boxes.Shown.back().Text);
    std::vector<std::vector<std::string>> rows = Rows();
    const bool everyValue = rows.size() == kLogRows + 1u &&
                            std::vector(rows.begin(), rows.end() - 1) == ExpectedRows();
    if (everyValue) {
      std::printf("%s: every value kept, %zu boxes\n", damage.Name.c_str(), Boxes.Shown.size());
      continue;
    }
    EXPECT_EQ(rows.size(), 1u) << "a log whose values could not be read starts anew";
    ASSERT_EQ(Boxes.Shown.size(), 1u) << "kept and told once";
    EXPECT_NE(Boxes.Shown[0].Text.find("PunchLog_Alt "), std::string::npos) << Boxes.Shown[0].Text;
    EXPECT_NE(Boxes.Shown[0].Text.find(Folder.Path()), std::string::npos) << Boxes.Shown[0].Text;
    EXPECT_EQ(ReadTestFile(Folder.File("PunchLog_Alt.dat")), dataAsItWas);
    EXPECT_EQ(ReadTestFile(Folder.File("PunchLog_Alt.idx")), indexAsItWas);
    std::printf("%s: files kept as PunchLog_Alt, told: %s\n", damage.Name.c_str(), Boxes.Shown[0].Text.c_str());
  }
}

// A field an operator added by hand after the program's own, a memo with
// its values in the BLOB file: the log is made over to the program's own
// definition (a required extra field would refuse every punch), and the
// copy keeps the memo values. A second make-over keeps that first copy and
// puts the files as they were then under the next number.
TEST_F(PunchLogDefinitionBytesTest, AHandAddedMemoStaysInTheFirstCopyThroughTwoMakeOvers) {
  MakeLog(7);
  {
    auto log = NewLog();
    log->SetExclusive(true);
    log->FieldDefs().Update();
    log->FieldDefs().Add("Notiz", ftMemo, 0, true);
    AlterToOwnProperties(*log, {0, 12, 4096, 512});
    log->SetExclusive(false);
    OpenTableChecked(*log);
    for (log->First(); !log->Eof(); log->Next()) {
      log->Edit();
      log->FieldByName("Notiz")->SetAsString(std::string(700, 'n') + log->FieldByName("IdNr")->AsString());
      log->Post();
    }
    CloseTableChecked(*log);
  }
  ASSERT_TRUE(std::filesystem::exists(Folder.File("PunchLog.blb")));
  Check();
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_TRUE(ChipPunchesAgain(kFirstChip + 1)) << "the extra field is gone from the log";
  const auto notes = [this](const std::string& Table) {
    TVersoTable copy(nullptr);
    copy.SetDatabaseName(Folder.Path());
    copy.SetTableName(Table);
    OpenTableChecked(copy);
    std::vector<std::string> values;
    for (copy.First(); !copy.Eof(); copy.Next()) values.push_back(copy.FieldByName("Notiz")->AsString());
    CloseTableChecked(copy);
    return values;
  };
  std::vector<std::string> expected;
  for (int idNr = 1; idNr <= 7; ++idNr) expected.push_back(std::string(700, 'n') + std::to_string(idNr));
  EXPECT_EQ(notes("PunchLog_Alt"), expected);

  SetIndexByte(kPrimaryKeyFieldAt, kChipNrField);
  Check();
  EXPECT_EQ(Boxes.Shown.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(Folder.File("PunchLog_Alt2.dat")));
  EXPECT_EQ(notes("PunchLog_Alt"), expected) << "the first copy stays";
  EXPECT_EQ(FoundByIdNr(7), 7);
}

// A copy that cannot be written whole (the drive full as the index file's
// copy is written, or a name the copy cannot take) leaves no file of it,
// changes nothing in the log, and tells what to do without the system's
// own words.
TEST_F(PunchLogDefinitionBytesTest, ACopyThatFailsLeavesNoPartAndIsToldWithWhatToDo) {
  MakeLog(600);
  SetIndexByte(kPrimaryKeyFieldAt, kChipNrField);
  const std::string data = ReadTestFile(Folder.File("PunchLog.dat"));
  const std::string index = ReadTestFile(Folder.File("PunchLog.idx"));
  const auto filesOfCopy = [this] {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Folder.Path()))
      files += entry.path().filename().string().starts_with("PunchLog_Alt");
    return files;
  };
  {
    // The drive takes no file larger than the data file.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before;
    limit.rlim_cur = std::max(data.size(), index.size()) - 1;
    if (data.size() == index.size() || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      signal(SIGXFSZ, oldHandler);
      GTEST_SKIP() << "the file size limit cannot be lowered here";
    }
    const bool checked = CheckAndPunch();
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(checked);
  }
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_NE(Boxes.Shown[0].Text.find("nicht aufbewahrt"), std::string::npos) << Boxes.Shown[0].Text;
  EXPECT_NE(Boxes.Shown[0].Text.find("Platz"), std::string::npos) << Boxes.Shown[0].Text;
  EXPECT_EQ(Boxes.Shown[0].Text.find("filesystem"), std::string::npos) << Boxes.Shown[0].Text;
  EXPECT_EQ(filesOfCopy(), 0);
  EXPECT_EQ(ReadTestFile(Folder.File("PunchLog.dat")), data);
  EXPECT_EQ(ReadTestFile(Folder.File("PunchLog.idx")), index);

  std::filesystem::create_directory(Folder.File("PunchLog_Alt~.idx"));
  Boxes.Shown.clear();
  EXPECT_FALSE(CheckAndPunch());
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_NE(Boxes.Shown[0].Text.find("nicht aufbewahrt"), std::string::npos) << Boxes.Shown[0].Text;
  std::filesystem::remove(Folder.File("PunchLog_Alt~.idx"));
  EXPECT_EQ(filesOfCopy(), 0);
  EXPECT_EQ(ReadTestFile(Folder.File("PunchLog.dat")), data);
}

}  // namespace

}  // namespace punch_log_definition_test
