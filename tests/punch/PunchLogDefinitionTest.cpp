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
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PunchLogCheckFixture.h"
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

using namespace punchlogcheck;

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


// What the start's check does with a log: every value stays in it (made
// over to the program's definition, repaired at open, or left), or it
// starts anew with the files as they were kept and named.
enum class TOutcome { Left, MadeOver, Repaired, StartedAnew };

const char* OutcomeName(TOutcome Outcome) {
  switch (Outcome) {
    case TOutcome::Left: return "left as it was";
    case TOutcome::MadeOver: return "made over with every value";
    case TOutcome::Repaired: return "repaired with every value";
    case TOutcome::StartedAnew: return "started anew and told";
  }
  return "";
}

struct TDefinitionByte {
  std::string Name;
  std::string File;
  std::size_t Offset;
  std::uint8_t Value;
  TOutcome Expected;
};

std::vector<TDefinitionByte> DefinitionBytes() {
  using enum TOutcome;
  std::vector<TDefinitionByte> bytes;
  const std::vector<std::vector<std::uint8_t>> otherTypes = {{5, 2}, {5, 6}, {4, 6}, {4, 12}, {4, 6}, {5, 10}, {5, 2}};
  // A size the engine refuses at open is repaired there; another type or a
  // hidden flag leaves values the program cannot read as it defines them;
  // a damaged name is the program's field at its place, made over.
  const std::vector<TOutcome> outcome = {StartedAnew, StartedAnew, Repaired, StartedAnew, MadeOver, MadeOver};
  for (int f = 0; f < static_cast<int>(kFields.size()); ++f) {
    const std::string field = kFields[static_cast<std::size_t>(f)];
    const std::vector<std::uint8_t>& types = otherTypes[static_cast<std::size_t>(f)];
    const std::size_t at = FieldByte(f);
    bytes.push_back({field + " type " + std::to_string(types[0]), "PunchLog.dat", at + kTypeAt, types[0], outcome[0]});
    bytes.push_back({field + " type " + std::to_string(types[1]), "PunchLog.dat", at + kTypeAt, types[1], outcome[1]});
    bytes.push_back({field + " size 1", "PunchLog.dat", at + kLengthAt, 1, outcome[2]});
    bytes.push_back({field + " hidden", "PunchLog.dat", at + kHiddenAt, 1, outcome[3]});
    bytes.push_back({field + " name", "PunchLog.dat", at + kNameAt + 1, 'Q', outcome[4]});
    bytes.push_back({field + " name length", "PunchLog.dat", at + kNameLengthAt, 3, outcome[5]});
  }
  // An entry naming no field, or a field whose size is not the key's, is
  // refused at open and repaired; another field of the key's size keys the
  // rows otherwise and is made over.
  const std::vector<std::pair<std::uint8_t, TOutcome>> keyFields = {
      {0, Repaired}, {2, Repaired}, {6, MadeOver}, {7, MadeOver}, {9, Repaired}, {100, Repaired}};
  for (const auto& [entry, outcome] : keyFields)
    bytes.push_back({"primary key field " + std::to_string(entry), "PunchLog.idx", kPrimaryKeyFieldAt, entry, outcome});
  return bytes;
}

// What the check did, read from the log's rows and the box.
TOutcome Observed(bool EveryValue, const std::vector<TMsgBoxRequest>& Shown) {
  if (!EveryValue) return TOutcome::StartedAnew;
  if (Shown.empty()) return TOutcome::Left;
  if (Shown[0].Text.find("repariert") != std::string::npos) return TOutcome::Repaired;
  return TOutcome::MadeOver;
}

// One damaged byte of a field's type, size, hidden flag or name, or of the
// primary key's field: each row names what the start's check does with the
// log; either way the next punch is stored, and a log that starts anew has
// its files as they were beside it under the name the box gives.
TEST_F(PunchLogDefinitionBytesTest, EachDefinitionByteGetsTheOutcomeItsRowNames) {
  for (const TDefinitionByte& damage : DefinitionBytes()) {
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
    const TOutcome outcome = Observed(everyValue, Boxes.Shown);
    EXPECT_STREQ(OutcomeName(outcome), OutcomeName(damage.Expected))
        << (Boxes.Shown.empty() ? "" : Boxes.Shown[0].Text);
    if (outcome == TOutcome::Left) continue;
    ASSERT_EQ(Boxes.Shown.size(), 1u) << "told once";
    if (outcome != TOutcome::StartedAnew) continue;
    EXPECT_EQ(rows.size(), 1u) << "a log whose values could not be read starts anew";
    EXPECT_NE(Boxes.Shown[0].Text.find("PunchLog_Alt "), std::string::npos) << Boxes.Shown[0].Text;
    EXPECT_NE(Boxes.Shown[0].Text.find(Folder.Path()), std::string::npos) << Boxes.Shown[0].Text;
    EXPECT_EQ(ReadTestFile(Folder.File("PunchLog_Alt.dat")), dataAsItWas);
    EXPECT_EQ(ReadTestFile(Folder.File("PunchLog_Alt.idx")), indexAsItWas);
  }
}

// A field an operator added by hand after the program's own, a memo with
// its values in the BLOB file: the log is made over to the program's own
// definition (a required extra field would refuse every punch), and the
// copy keeps the memo values. A second make-over keeps that first copy and
// puts the files as they were then under the next number.
TEST_F(PunchLogDefinitionBytesTest, AHandAddedMemoStaysInTheFirstCopyThroughTwoMakeOvers) {
  MakeLog(7);
  AddFieldAfterOwn("Notiz", ftMemo, true);
  {
    auto log = NewLog();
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
