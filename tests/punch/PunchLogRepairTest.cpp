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

  std::string File(const std::string& Extension) const {
    return Folder.File("PunchLog" + Extension);
  }

  std::unique_ptr<TVersoTable> NewLog() const {
    auto log = std::make_unique<TVersoTable>(nullptr);
    log->SetDatabaseName(Folder.Path());
    log->SetTableName("PunchLog");
    return log;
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

  bool Repair(std::vector<std::string>& Lines) {
    auto log = NewLog();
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
    OpenTableChecked(*log);
    bool stored = true;
    try {
      Punch(*log, kRows + 1);
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
      log->Cancel();
      stored = false;
    }
    CloseTableChecked(*log);
    return stored;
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

}  // namespace

}  // namespace punch_log_repair_test
