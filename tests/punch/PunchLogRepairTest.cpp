// The punch log as the program makes it, with a lookup index over the chip
// number beside its primary key, holding 700 punches of 100 chips: one
// damaged byte of the chip index's definition, or of the index count, and
// then the repair the operator starts. Afterwards every punch is found by
// its IdNr and by its chip, the chip index is still there (or the repair's
// answer and log say it is gone), and a chip that punched before punches
// again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "PunchLogSupport.h"
#include "datasets/dataset/VersoTable.h"
#include "platform/db/Fields.h"
#include "punch/PunchLogTable.h"
#include "punch/TableHelpers.h"
#include "tests/support/TempFolder.h"

namespace punch_log_repair_test {

namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr int kRows = 700;
constexpr int kChips = 100;
constexpr int kFirstChip = 8000000;
const char* const kChipIndex = "ChipNrIdx";
const char* const kChipTimeIndex = "ChipTimeIdx";

// Where the index file keeps the definitions' fields: slot n (0 the
// primary, 1 the chip index) holds 768 bytes from 512 + 768 n.
constexpr std::size_t kIndexCountAt = 33;
constexpr std::size_t kKeySizeAt = 61;
constexpr std::size_t kKeyFieldsAt = 259;
constexpr std::size_t kNoStatisticsAt = 515;
std::size_t SlotByte(int Slot, std::size_t Field) { return 512 + 768 * Slot + Field; }

// The punch log's fields by number.
const std::vector<std::pair<std::uint8_t, const char*>> kOtherFields = {
    {2, "TransOK"},      {3, "opTyp"},       {4, "ChipStempelP"},
    {5, "ChipStempelTag"}, {6, "ChipStempel"}, {7, "ChipNr"}};

int ChipOf(int IdNr) { return kFirstChip + IdNr % kChips; }

class PunchLogRepairTest : public TPunchLogRoutinesTest {
protected:
  void SetUp() override {
    TPunchLogRoutinesTest::SetUp();
    CreatePunchLogDB(Folder.Path(), "PunchLog");
    auto log = NewLog();
    log->SetExclusive(true);
    log->AddIndex(kChipIndex, "ChipNr", 0);
    log->SetExclusive(false);
    OpenTableChecked(*log);
    for (int idNr = 1; idNr <= kRows; ++idNr) Punch(*log, idNr);
    CloseTableChecked(*log);
    SoundData = ReadTestBytes(File(".dat"));
    SoundIndex = ReadTestBytes(File(".idx"));
  }

  // A log of its own with the chip index and Rows punches.
  void MakeLog(const std::string& Table, int Rows) {
    CreatePunchLogDB(Folder.Path(), Table);
    auto log = NewLog(Table);
    log->SetExclusive(true);
    log->AddIndex(kChipIndex, "ChipNr", 0);
    log->SetExclusive(false);
    OpenTableChecked(*log);
    for (int idNr = 1; idNr <= Rows; ++idNr) Punch(*log, idNr);
    CloseTableChecked(*log);
  }

  std::string File(const std::string& Extension, const std::string& Table = "PunchLog") const {
    return Folder.File(Table + Extension);
  }

  std::unique_ptr<TVersoTable> NewLog(const std::string& Table = "PunchLog") const {
    auto log = std::make_unique<TVersoTable>(nullptr);
    log->SetDatabaseName(Folder.Path());
    log->SetTableName(Table);
    return log;
  }

  // A second index over two fields beside the chip index, and the sound
  // files with it.
  void AddChipTimeIndex() {
    {
      auto log = NewLog();
      log->SetExclusive(true);
      log->AddIndex(kChipTimeIndex, "ChipNr;ChipStempel", 0);
    }
    SoundData = ReadTestBytes(File(".dat"));
    SoundIndex = ReadTestBytes(File(".idx"));
  }

  static void Punch(TVersoTable& Log, int IdNr) {
    Log.Append();
    InitPunchLogRec(Log);
    Log.FieldByName("IdNr")->SetAsInteger(IdNr);
    Log.FieldByName("ChipNr")->SetAsInteger(ChipOf(IdNr));
    Log.FieldByName("ChipStempelP")->SetAsInteger(31 + IdNr % 50);
    Log.Post();
  }

  // A copy of the sound log with one byte of the index file flipped.
  void Damage(std::size_t Offset, std::uint8_t Value) {
    TBytes index = SoundIndex;
    index[Offset] = Value;
    WriteTestBytes(File(".dat"), SoundData);
    WriteTestBytes(File(".idx"), index);
    for (const char* extension : {".dbk", ".ibk"}) std::filesystem::remove(File(extension));
  }

  bool Repair(std::vector<std::string>& Lines, const std::string& Table = "PunchLog") {
    auto log = NewLog(Table);
    log->SetExclusive(true);
    log->OnRepairLog = [&Lines](TObject*, const std::string& Text) { Lines.push_back(Text); };
    return log->RepairTable(false);
  }

  // Punches found by their IdNr in the primary index and by their chip in
  // the chip index; -1 for the chip index when the log has none.
  std::pair<int, int> FoundPunches() {
    auto log = NewLog();
    OpenTableChecked(*log);
    int byIdNr = 0;
    for (int idNr = 1; idNr <= kRows; ++idNr)
      if (log->Locate("IdNr", Variant(idNr), {}) && log->FieldByName("ChipNr")->AsInteger() == ChipOf(idNr))
        ++byIdNr;
    int byChip = -1;
    log->IndexDefs().SetUpdated(false);
    log->IndexDefs().Update();
    const bool hasChipIndex = log->IndexDefs().IndexOf(kChipIndex) >= 0;
    if (hasChipIndex) {
      byChip = 0;
      log->SetIndexName(kChipIndex);
      for (int chip = kFirstChip; chip < kFirstChip + kChips; ++chip) {
        log->SetRange({Variant(chip)}, {Variant(chip)});
        for (log->First(); !log->Eof(); log->Next())
          if (log->FieldByName("ChipNr")->AsInteger() == chip) ++byChip;
      }
      log->CancelRange();
    }
    CloseTableChecked(*log);
    return {byIdNr, byChip};
  }

  // The next punch of chip 1, which punched before: it must go in.
  bool AChipPunchesAgain() {
    auto log = NewLog();
    return punchtest::StoresInOpenedLog(*log, [&](TVersoTable& ALog) { Punch(ALog, kRows + 1); });
  }

  TTempFolder Folder;
  TBytes SoundData;
  TBytes SoundIndex;
};

bool HasLineWith(const std::vector<std::string>& Lines, const std::string& Part) {
  return std::any_of(Lines.begin(), Lines.end(),
                     [&Part](const std::string& Line) { return Line.find(Part) != std::string::npos; });
}

// The chip index is the log's second index: its definition starts at 1280.
struct TDamagedByte {
  const char* Name;
  std::size_t Offset;
  std::uint8_t Value;
  const char* Finding;
};

TEST_F(PunchLogRepairTest, AfterOneDamagedIndexByteEveryPunchIsFoundAndAChipPunchesAgain) {
  const std::vector<TDamagedByte> cases = {
      {"chip index unique flag", 1408, 1, "Invalid unique flag for index ChipNrIdx, error fixed"},
      {"index count", 33, 0,
       "Invalid index count of 0, index ChipNrIdx in slot 1 left out, error fixed and index kept"},
      {"chip index removal mark", 1797, 1,
       "Invalid removal mark for index ChipNrIdx, error fixed and index kept"},
      {"index count past the last slot", kIndexCountAt, 200,
       "Invalid index count of 200, error fixed"},
      {"index count over slots never written", kIndexCountAt, 3,
       "Invalid index count of 3, error fixed"},
  };
  for (const TDamagedByte& damage : cases) {
    SCOPED_TRACE(damage.Name);
    Damage(damage.Offset, damage.Value);
    std::vector<std::string> lines;
    const bool valid = Repair(lines);
    EXPECT_FALSE(valid);
    EXPECT_TRUE(HasLineWith(lines, damage.Finding));
    EXPECT_FALSE(HasLineWith(lines, "moved to the table"));
    const auto [byIdNr, byChip] = FoundPunches();
    EXPECT_EQ(byIdNr, kRows);
    EXPECT_EQ(byChip, kRows);
    const bool again = AChipPunchesAgain();
    EXPECT_TRUE(again);
    std::printf("byte %zu (%s) set to %d: repair answered %s; %d of %d punches found by IdNr, %d by "
                "chip; a chip that punched before punches again: %s\n",
                damage.Offset, damage.Name, int{damage.Value}, valid ? "valid" : "damaged found",
                byIdNr, kRows, byChip, again ? "yes" : "no");
  }
}

// The primary's key field read as another field: the stored key size and
// the pages say the entry was damaged. Either the repair takes the key the
// pages hold and no punch is lost, or it refuses and changes no byte.
TEST_F(PunchLogRepairTest, APrimaryKeyFieldReadAsAnotherFieldLosesNoPunch) {
  for (const auto& [field, name] : kOtherFields) {
    SCOPED_TRACE(name);
    Damage(SlotByte(0, kKeyFieldsAt), field);
    const TBytes damagedIndex = ReadTestBytes(File(".idx"));
    std::vector<std::string> lines;
    const bool valid = Repair(lines);
    EXPECT_FALSE(valid);
    EXPECT_FALSE(HasLineWith(lines, "moved to the table"));
    if (HasLineWith(lines, "error cannot be fixed")) {
      EXPECT_EQ(ReadTestBytes(File(".idx")), damagedIndex);
      EXPECT_EQ(ReadTestBytes(File(".dat")), SoundData);
      std::printf("primary key field read as %s: repair refused, no byte changed\n", name);
      continue;
    }
    EXPECT_TRUE(HasLineWith(lines, "Invalid key fields for index Primary, the pages hold the keys "
                                   "by IdNr; unique")) << lines.size();
    const auto [byIdNr, byChip] = FoundPunches();
    EXPECT_EQ(byIdNr, kRows);
    EXPECT_EQ(byChip, kRows);
    const bool again = AChipPunchesAgain();
    EXPECT_TRUE(again);
    std::printf("primary key field read as %s: %d of %d punches found by IdNr, %d by chip; a chip "
                "that punched before punches again: %s\n",
                name, byIdNr, kRows, byChip, again ? "yes" : "no");
  }
}

// The primary's key-field entry naming no field of the log: nothing but
// the pages can say what the key was, and they hold every punch by IdNr.
// The repair rebuilds the key, every punch is found and the log takes the
// next punch, on a log of 700 punches and on one of a single punch.
TEST_F(PunchLogRepairTest, APrimaryKeyFieldNamingNoFieldIsRebuiltAndThePunchesStay) {
  MakeLog("OnePunch", 1);
  const TBytes onePunchData = ReadTestBytes(File(".dat", "OnePunch"));
  const TBytes onePunchIndex = ReadTestBytes(File(".idx", "OnePunch"));
  for (const std::uint8_t entry : {9, 100, 200, 254}) {
    SCOPED_TRACE(int{entry});
    Damage(SlotByte(0, kKeyFieldsAt), entry);
    std::vector<std::string> lines;
    Repair(lines);
    EXPECT_FALSE(HasLineWith(lines, "error cannot be fixed")) << lines.back();
    EXPECT_FALSE(HasLineWith(lines, "moved to the table"));
    const auto [byIdNr, byChip] = FoundPunches();
    EXPECT_EQ(byIdNr, kRows);
    EXPECT_EQ(byChip, kRows);
    EXPECT_TRUE(AChipPunchesAgain());

    TBytes index = onePunchIndex;
    index[SlotByte(0, kKeyFieldsAt)] = entry;
    WriteTestBytes(File(".dat", "OnePunch"), onePunchData);
    WriteTestBytes(File(".idx", "OnePunch"), index);
    lines.clear();
    Repair(lines, "OnePunch");
    EXPECT_FALSE(HasLineWith(lines, "error cannot be fixed")) << lines.back();
    auto log = NewLog("OnePunch");
    OpenTableChecked(*log);
    EXPECT_EQ(log->RecordCount(), 1);
    Punch(*log, 2);
    EXPECT_EQ(log->RecordCount(), 2);
    CloseTableChecked(*log);
  }
}

// A log of 200 punches, two by each chip, whose chip index is one leaf.
constexpr int kOneLeafRows = 200;

// The primary index is unique whatever its pages say: here its key size
// is that of a non-unique chip key and its root the chip index's leaf.
// The repair may refuse, but never makes the primary index take a chip
// twice.
TEST_F(PunchLogRepairTest, ThePrimaryIndexStaysUniqueWhenItsKeySizeIsANonUniqueOne) {
  constexpr std::size_t kRootPagesAt = 34;
  constexpr std::size_t kUniqueAt = 128;
  MakeLog("OneLeaf", kOneLeafRows);
  TBytes index = ReadTestBytes(File(".idx", "OneLeaf"));
  index[SlotByte(0, kKeyFieldsAt)] = 7;
  index[SlotByte(0, kKeySizeAt)] = 9;
  std::copy_n(index.begin() + kRootPagesAt + 4, 4, index.begin() + kRootPagesAt);
  WriteTestBytes(File(".idx", "OneLeaf"), index);
  std::vector<std::string> lines;
  EXPECT_FALSE(Repair(lines, "OneLeaf"));
  EXPECT_FALSE(HasLineWith(lines, "unique flag"));
  EXPECT_EQ(ReadTestBytes(File(".idx", "OneLeaf"))[SlotByte(0, kUniqueAt)], 1);
}

// A chip index of one leaf has no node to tell the unique flag set from a
// damaged key size by: the leaf alone, which does not read by the flag's
// size, says the flag was damaged.
TEST_F(PunchLogRepairTest, AUniqueFlagSetOnAChipIndexOfOneLeafIsMended) {
  MakeLog("OneLeaf", kOneLeafRows);
  TBytes index = ReadTestBytes(File(".idx", "OneLeaf"));
  index[SlotByte(1, 128)] = 1;
  WriteTestBytes(File(".idx", "OneLeaf"), index);
  std::vector<std::string> lines;
  EXPECT_FALSE(Repair(lines, "OneLeaf"));
  EXPECT_TRUE(HasLineWith(lines, "Invalid unique flag for index ChipNrIdx, error fixed"));
  auto log = NewLog("OneLeaf");
  OpenTableChecked(*log);
  EXPECT_EQ(log->RecordCount(), kOneLeafRows);
  Punch(*log, kOneLeafRows + 1);
  EXPECT_EQ(log->RecordCount(), kOneLeafRows + 1);
  CloseTableChecked(*log);
}

// Without pages nothing says whether the flag or the key size was damaged:
// the flag stays and the key size follows it, so a chip punches twice.
TEST_F(PunchLogRepairTest, AnEmptyLogKeepsItsChipIndexNotUniqueWhenTheKeySizeReadsUnique) {
  CreatePunchLogDB(Folder.Path(), "EmptyLog");
  {
    auto log = NewLog("EmptyLog");
    log->SetExclusive(true);
    log->AddIndex(kChipIndex, "ChipNr", 0);
  }
  TBytes index = ReadTestBytes(File(".idx", "EmptyLog"));
  ASSERT_EQ(index[SlotByte(1, kKeySizeAt)], 9);
  index[SlotByte(1, kKeySizeAt)] = 5;
  WriteTestBytes(File(".idx", "EmptyLog"), index);
  std::vector<std::string> lines;
  EXPECT_FALSE(Repair(lines, "EmptyLog"));
  EXPECT_TRUE(HasLineWith(lines, "Invalid key size of 5 for index ChipNrIdx, error fixed"));
  EXPECT_FALSE(HasLineWith(lines, "unique flag"));
  auto log = NewLog("EmptyLog");
  OpenTableChecked(*log);
  Punch(*log, 1);
  Punch(*log, 1 + kChips);
  EXPECT_EQ(log->RecordCount(), 2);
  CloseTableChecked(*log);
}

// One key-field entry of a two-field key zeroed: which field it held is
// lost, so the index goes and the repair says so; the log stays whole and
// takes punches.
TEST_F(PunchLogRepairTest, AZeroedEntryOfATwoFieldKeyRemovesThatIndexAndKeepsTheLog) {
  AddChipTimeIndex();
  for (const int entry : {0, 1}) {
    SCOPED_TRACE(entry);
    Damage(SlotByte(2, kKeyFieldsAt + 2 * entry), 0);
    std::vector<std::string> lines;
    EXPECT_FALSE(Repair(lines));
    EXPECT_TRUE(HasLineWith(lines, "Invalid field number 0 in index ChipTimeIdx, error fixed and "
                                   "index removed"));
    EXPECT_FALSE(HasLineWith(lines, "moved to the table"));
    const auto [byIdNr, byChip] = FoundPunches();
    EXPECT_EQ(byIdNr, kRows);
    EXPECT_EQ(byChip, kRows);
    EXPECT_TRUE(AChipPunchesAgain());
  }
}

// The chip index keeps key statistics; read without them, every range by
// chip counted no rows while it showed them.
TEST_F(PunchLogRepairTest, AFlippedNoStatisticsFlagIsMendedAndChipRangesCountTheirRows) {
  Damage(SlotByte(1, kNoStatisticsAt), 1);
  std::vector<std::string> lines;
  EXPECT_FALSE(Repair(lines));
  EXPECT_TRUE(HasLineWith(lines, "Invalid key statistics flag for index ChipNrIdx, error fixed"));
  EXPECT_EQ(ReadTestBytes(File(".idx"))[SlotByte(1, kNoStatisticsAt)], 0);
  EXPECT_FALSE(HasLineWith(lines, "moved to the table"));
  auto log = NewLog();
  OpenTableChecked(*log);
  log->SetIndexName(kChipIndex);
  for (const int chip : {kFirstChip, kFirstChip + 1, kFirstChip + kChips - 1}) {
    log->SetRange({Variant(chip)}, {Variant(chip)});
    EXPECT_EQ(log->RecordCount(), kRows / kChips) << chip;
  }
  log->CancelRange();
  CloseTableChecked(*log);
}

}  // namespace

}  // namespace punch_log_repair_test
