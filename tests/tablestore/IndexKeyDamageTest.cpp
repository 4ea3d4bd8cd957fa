// One damaged byte of an index definition that the header alone cannot
// tell: the chip index's unique flag, or the primary index's key field set
// to another field of the punch table, on a table without rows, with one
// row and with 600 rows of 600 chips, where no rebuild would move a row
// and so nothing but the pages says the definition is not the one the
// index was made by. After the repair a chip the table holds goes in
// again and every row is found by its IdNr and in the range of its chip.
// Beside them: unique keys on fields whose values another field repeats
// in every row, where the pages hold the keys by either field and the
// repair must refuse rather than choose; two damaged bytes that agree; a
// power cut at any write of such a repair; a key statistics flag set
// while the index was one leaf, which no check can tell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FaultyFile.h"
#include "tests/tablestore/FieldDefinition.h"
#include "tests/tablestore/FolderDatabase.h"
#include "tests/tablestore/LogLines.h"
#include "tests/tablestore/PunchTableFixture.h"

namespace index_key_damage_test {

namespace {

using namespace punchtable;
using TBytes = std::vector<std::uint8_t>;

// Where the index file keeps a definition's fields: slot n (0 the
// primary, 1 the chip index) holds 768 bytes from 512 + 768 n.
constexpr std::size_t KeySizeAt = 61;
constexpr std::size_t KeyUniqueAt = 128;
constexpr std::size_t KeyFieldsAt = 259;
std::size_t SlotByte(int Slot, std::size_t Field) { return 512 + 768 * Slot + Field; }

class TsIndexKeyDamage : public TsFolderDatabase {
protected:
  std::string File(const std::string& Table, const char* Extension) const {
    return Folder.File(Table + Extension);
  }

  std::unique_ptr<TVersoCursor> NewCursor(const std::string& Table) {
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName(Table);
    return cursor;
  }

  // The punch table with the smallest index pages, holding Rows by
  // IdNr 1 to Rows of the chips ChipOf gives.
  void MakePunchTable(const std::string& Table, std::int32_t Rows, std::int32_t Chips) {
    auto cursor = NewCursor(Table);
    TVersoTableProperties properties;
    properties.IndexPageSize = VersoMinIndexPageSize;
    cursor->Exclusive = true;
    CreateTable(*cursor, properties, true, PunchLogFields(), 1, PunchLogIndexes(), false);
    cursor->Exclusive = false;
    cursor->OpenCursor();
    for (std::int32_t idNr = 1; idNr <= Rows; ++idNr) Punch(*cursor, idNr, Chips);
    cursor->CloseCursor();
  }

  static std::int32_t ChipOf(std::int32_t IdNr, std::int32_t Chips) {
    return FirstChipNr + IdNr % Chips;
  }

  static void Punch(TVersoCursor& Cursor, std::int32_t IdNr, std::int32_t Chips) {
    TPunchRow row = PunchRowFor(IdNr);
    row.ChipNr = ChipOf(IdNr, Chips);
    std::vector<std::uint8_t> record(Cursor.RecordSize());
    FillPunchRecord(Cursor, record.data(), row);
    Cursor.AppendRecord(record.data(), true, true, false, false, false);
  }

  bool Repair(const std::string& Table, bool VerifyOnly, TLogLines& Lines) {
    auto cursor = NewCursor(Table);
    cursor->Exclusive = true;
    cursor->OnLog = [&Lines](const std::string& Line) { Lines.push_back(Line); };
    return cursor->RepairTable(VerifyOnly, false, false, true, false, false);
  }

  void RemoveLeftovers(const std::string& Table) {
    std::error_code ignored;
    for (const char* extension : {".dbk", ".ibk", ".bbk"})
      std::filesystem::remove(File(Table, extension), ignored);
  }

  // Every row by a walk of the primary index, by its IdNr where that index
  // keys by IdNr, and in the range of its chip in the chip index.
  void ExpectEveryRowFound(const std::string& Table, std::int32_t Rows, std::int32_t Chips) {
    auto cursor = NewCursor(Table);
    cursor->OpenCursor();
    std::vector<std::uint8_t> record(cursor->RecordSize());
    cursor->SetIndexPos(PrimaryIndexPos);
    std::set<std::int32_t> walked;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0)
      walked.insert(ReadPunchRecord(*cursor, record.data()).IdNr);
    EXPECT_EQ(static_cast<std::int32_t>(walked.size()), Rows);
    const bool byIdNr =
        cursor->TableManager()->GetIndexDefinition(PrimaryIndexPos).KeyFields[0] == FieldIdNr;
    for (std::int32_t idNr = 1; byIdNr && idNr <= Rows; ++idNr) {
      const auto key = IntegerKey(idNr);
      EXPECT_TRUE(cursor->SetToKey(key.data(), IntegerKeyLength, false, false)) << "IdNr " << idNr;
    }
    cursor->SetIndexPos(ChipNrIndexPos);
    std::set<std::int32_t> chips;
    for (std::int32_t idNr = 1; idNr <= Rows; ++idNr) chips.insert(ChipOf(idNr, Chips));
    std::int32_t inRanges = 0;
    for (const std::int32_t chip : chips) {
      const auto key = IntegerKey(chip);
      cursor->SetRange(key.data(), key.data());
      cursor->SetToBegin();
      while (cursor->GetNextRecord(record.data()) == 0) {
        EXPECT_EQ(ReadPunchRecord(*cursor, record.data()).ChipNr, chip);
        ++inRanges;
      }
      cursor->ResetRange();
    }
    EXPECT_EQ(inRanges, Rows);
    cursor->CloseCursor();
  }

  // A chip the table holds (or, without rows, one chip twice) goes in.
  void ExpectAChipPunchesAgain(const std::string& Table, std::int32_t Rows, std::int32_t Chips) {
    auto cursor = NewCursor(Table);
    cursor->OpenCursor();
    const std::int32_t first = Rows == 0 ? 1 : Rows + 1;
    for (std::int32_t idNr = first; idNr <= Rows + Chips + 1; idNr += Chips)
      EXPECT_EQ(ErrorCodeOf([&] { Punch(*cursor, idNr, Chips); }), 0) << "IdNr " << idNr;
    cursor->CloseCursor();
  }
};

struct TTableShape {
  const char* Name;
  std::int32_t Rows;
  std::int32_t Chips;
};

struct TByteDamage {
  const char* Name;
  std::size_t Offset;
  std::uint8_t Value;
};

// A key field of the same size as IdNr (ChipStempel, ChipNr) on a table
// without rows is left out: nothing in the files tells it from a primary
// index made on that field, and the table agrees with itself either way.
std::vector<TByteDamage> DamagesFor(const TTableShape& Shape) {
  std::vector<TByteDamage> damages = {
      {"chip index made unique", SlotByte(1, KeyUniqueAt), 1}};
  const std::pair<std::uint16_t, const char*> fields[] = {
      {FieldTransOK, "TransOK"}, {FieldOpTyp, "opTyp"}, {FieldChipStempelP, "ChipStempelP"},
      {FieldChipStempelTag, "ChipStempelTag"}, {FieldChipStempel, "ChipStempel"},
      {FieldChipNr, "ChipNr"}, {FieldClient, "Client"}};
  for (const auto& [field, name] : fields) {
    const bool sameSize = field == FieldChipStempel || field == FieldChipNr;
    if (Shape.Rows == 0 && sameSize) continue;
    damages.push_back({name, SlotByte(0, KeyFieldsAt), static_cast<std::uint8_t>(field)});
  }
  return damages;
}

TEST_F(TsIndexKeyDamage, AfterOneDamagedDefinitionByteAKnownChipPunchesAgainAndEveryRowIsFound) {
  const TTableShape shapes[] = {
      {"no rows", 0, 600}, {"one row", 1, 600}, {"600 rows of 600 chips", 600, 600}};
  for (const TTableShape& shape : shapes) {
    const std::string table = "Punch" + std::to_string(shape.Rows);
    MakePunchTable(table, shape.Rows, shape.Chips);
    const TBytes data = ReadTestBytes(File(table, ".dat"));
    const TBytes index = ReadTestBytes(File(table, ".idx"));
    for (const TByteDamage& damage : DamagesFor(shape)) {
      SCOPED_TRACE(std::string(shape.Name) + ", " + damage.Name);
      TBytes damaged = index;
      damaged[damage.Offset] = damage.Value;
      WriteTestBytes(File(table, ".dat"), data);
      WriteTestBytes(File(table, ".idx"), damaged);
      RemoveLeftovers(table);
      TLogLines lines;
      EXPECT_FALSE(Repair(table, false, lines)) << Joined(lines);
      EXPECT_FALSE(HasLine(lines, "cannot be fixed")) << Joined(lines);
      EXPECT_FALSE(HasLine(lines, "moved to the table")) << Joined(lines);
      ExpectEveryRowFound(table, shape.Rows, shape.Chips);
      ExpectAChipPunchesAgain(table, shape.Rows, shape.Chips);
      TLogLines clean;
      EXPECT_TRUE(Repair(table, true, clean)) << Joined(clean);
    }
  }
}

// What the repair says it did, case by case; the primary key is removed
// only where the case says so. Beside one damaged byte,
// the forms a fuzz of the header gives: a key-field entry one byte off
// whose count was damaged with it (the entries, not the count, make the
// key the pages are asked about), next to a primary entry that names no
// field at all.
TEST_F(TsIndexKeyDamage, TheRepairSaysWhichDefinitionItKept) {
  struct TCase {
    std::int32_t Rows;
    std::vector<TByteDamage> Damages;
    const char* Line;
  };
  constexpr std::size_t KeyFieldCountAt = 130;
  const TByteDamage chipEntryOff = {"chip entry ChipStempel", SlotByte(1, KeyFieldsAt),
                                    FieldChipStempel};
  const TByteDamage chipCount = {"chip count 5", SlotByte(1, KeyFieldCountAt), 5};
  const char* const chipNrTaken =
      "Invalid key fields for index ChipNrIdx, the pages hold the keys by ChipNr; not unique; "
      "ascending; case-sensitive, error fixed and that definition taken";
  const TCase cases[] = {
      {0, {{"chip unique", SlotByte(1, KeyUniqueAt), 1}},
       "Invalid unique flag for index ChipNrIdx, error fixed: no pages tell which of the two "
       "was damaged, the index is kept not unique"},
      {0, {{"primary entry TransOK", SlotByte(0, KeyFieldsAt), FieldTransOK}},
       "Invalid key fields for index Primary: the key size of 5 and the key fields disagree and "
       "no row tells which was damaged, error fixed and the primary key removed, the record ID "
       "keys the table"},
      {1, {{"primary entry ChipNr", SlotByte(0, KeyFieldsAt), FieldChipNr}},
       "Invalid key fields for index Primary, the pages hold the keys by IdNr; unique; "
       "ascending; case-sensitive, error fixed and that definition taken"},
      {600, {{"primary entry TransOK", SlotByte(0, KeyFieldsAt), FieldTransOK}},
       "Invalid key fields for index Primary, the pages hold the keys by IdNr; unique; "
       "ascending; case-sensitive, error fixed and that definition taken"},
      {600, {{"chip unique", SlotByte(1, KeyUniqueAt), 1}},
       "Invalid unique flag for index ChipNrIdx, error fixed"},
      {0, {{"primary count 200", SlotByte(0, KeyFieldCountAt), 200}},
       "Invalid key field count of 200 for index , error fixed"},
      {600, {chipEntryOff, chipCount}, chipNrTaken},
      {600,
       {{"primary entry 0x63", SlotByte(0, KeyFieldsAt), 0x63},
        {"primary entry 0xD3", SlotByte(0, KeyFieldsAt + 1), 0xD3}, chipEntryOff, chipCount},
       chipNrTaken},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    const std::string table = "Said" + std::to_string(c.Rows);
    if (!std::filesystem::exists(File(table, ".dat"))) MakePunchTable(table, c.Rows, 600);
    const TBytes data = ReadTestBytes(File(table, ".dat"));
    TBytes index = ReadTestBytes(File(table, ".idx"));
    const TBytes sound = index;
    for (const TByteDamage& damage : c.Damages) index[damage.Offset] = damage.Value;
    WriteTestBytes(File(table, ".idx"), index);
    TLogLines lines;
    Repair(table, false, lines);
    EXPECT_TRUE(HasLine(lines, c.Line)) << Joined(lines);
    const char* const keyRemoved = "the primary key removed";
    if (std::string(c.Line).find(keyRemoved) == std::string::npos)
      EXPECT_FALSE(HasLine(lines, keyRemoved)) << Joined(lines);
    TLogLines clean;
    EXPECT_TRUE(Repair(table, true, clean)) << Joined(clean);
    ExpectEveryRowFound(table, c.Rows, 600);
    WriteTestBytes(File(table, ".dat"), data);
    WriteTestBytes(File(table, ".idx"), sound);
    RemoveLeftovers(table);
  }
}

// Two damaged bytes that agree with each other: the chip index's unique
// flag set and its key size that of a unique key. The header holds
// together, the pages do not read by it: the chip index is not unique
// again and no row of a chip that punched twice moves out.
TEST_F(TsIndexKeyDamage, AUniqueFlagAndKeySizeThatAgreeAreCheckedAgainstThePages) {
  constexpr std::int32_t Rows = 700;
  constexpr std::int32_t Chips = 100;
  MakePunchTable("Agreeing", Rows, Chips);
  TBytes index = ReadTestBytes(File("Agreeing", ".idx"));
  index[SlotByte(1, KeyUniqueAt)] = 1;
  PutWordLE(index.data() + SlotByte(1, KeySizeAt), IntegerKeyLength);
  WriteTestBytes(File("Agreeing", ".idx"), index);
  TLogLines lines;
  EXPECT_FALSE(Repair("Agreeing", false, lines));
  EXPECT_TRUE(HasLine(lines, "Invalid key fields for index ChipNrIdx, the pages hold the keys by "
                             "ChipNr; not unique; ascending; case-sensitive, error fixed and that "
                             "definition taken"))
      << Joined(lines);
  EXPECT_FALSE(HasLine(lines, "moved to the table")) << Joined(lines);
  ExpectEveryRowFound("Agreeing", Rows, Chips);
  ExpectAChipPunchesAgain("Agreeing", Rows, Chips);
}

// The chip index's key statistics flag set while the index is one leaf:
// nothing tells it then, and verification calls the table valid. The
// index grows on without key counts; a range by chip still counts the
// rows it returns.
TEST_F(TsIndexKeyDamage, ARangeOfAnIndexWithoutKeyStatisticsCountsTheRowsItReturns) {
  constexpr std::size_t NoKeyStatisticsAt = 515;
  constexpr std::int32_t FirstRows = 20;
  constexpr std::int32_t Rows = FirstRows + 1020;
  constexpr std::int32_t Chips = 5000;
  MakePunchTable("OneLeaf", FirstRows, Chips);
  TBytes index = ReadTestBytes(File("OneLeaf", ".idx"));
  index[SlotByte(1, NoKeyStatisticsAt)] = 1;
  WriteTestBytes(File("OneLeaf", ".idx"), index);
  TLogLines found;
  EXPECT_TRUE(Repair("OneLeaf", true, found)) << Joined(found);
  auto cursor = NewCursor("OneLeaf");
  cursor->OpenCursor();
  for (std::int32_t idNr = FirstRows + 1; idNr <= Rows; ++idNr) Punch(*cursor, idNr, Chips);
  cursor->SetIndexPos(ChipNrIndexPos);
  std::vector<std::uint8_t> record(cursor->RecordSize());
  std::int32_t wrong = 0;
  for (std::int32_t idNr = 1; idNr <= Rows; ++idNr) {
    const auto key = IntegerKey(ChipOf(idNr, Chips));
    cursor->SetRange(key.data(), key.data());
    std::int32_t returned = 0;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) ++returned;
    EXPECT_EQ(returned, 1) << "IdNr " << idNr;
    if (cursor->RecordCount() != returned) ++wrong;
  }
  cursor->ResetRange();
  cursor->CloseCursor();
  EXPECT_EQ(wrong, 0);
}

// --- Unique keys on fields another field repeats -----------------------------------------------

// IdNr the primary key, Bib always equal to Chip and StartNr always equal
// to IdNr, unique indexes on Bib and on StartNr, and Time for a field of
// the same size that holds something else.
constexpr std::uint16_t TwinIdNr = 1;
constexpr std::uint16_t TwinChip = 2;
constexpr std::uint16_t TwinBib = 3;
constexpr std::uint16_t TwinStartNr = 4;
constexpr std::uint16_t TwinTime = 5;
constexpr std::int32_t TwinRows = 50;

void MakeTwinTable(TVersoCursor& Cursor) {
  using enginetest::Field;
  const std::vector<TVersoFieldDefinition> fields = {
      Field(TwinIdNr, "IdNr", vdtInteger), Field(TwinChip, "Chip", vdtInteger),
      Field(TwinBib, "Bib", vdtInteger), Field(TwinStartNr, "StartNr", vdtInteger),
      Field(TwinTime, "Time", vdtInteger)};
  TVersoIndexSlots slots(VersoIndexSlotCount);
  slots[0].KeyFields[0] = TwinIdNr;
  slots[0].KeyUnique = true;
  slots[1].IndexName = "BibIdx";
  slots[1].KeyFields[0] = TwinBib;
  slots[1].KeyUnique = true;
  slots[2].IndexName = "StartIdx";
  slots[2].KeyFields[0] = TwinStartNr;
  slots[2].KeyUnique = true;
  TVersoTableProperties properties;
  properties.IndexPageSize = VersoMinIndexPageSize;
  Cursor.Exclusive = true;
  CreateTable(Cursor, properties, true, fields, 2, slots, false);
  Cursor.Exclusive = false;
  Cursor.OpenCursor();
  std::vector<std::uint8_t> record(Cursor.RecordSize());
  std::uint8_t value[4];
  for (std::int32_t nr = 1; nr <= TwinRows; ++nr) {
    Cursor.InitRecord(record.data());
    const std::int32_t chip = 500000 + 37 * nr;
    for (const auto& [field, v] : std::vector<std::pair<std::uint16_t, std::int32_t>>{
             {TwinIdNr, nr}, {TwinChip, chip}, {TwinBib, chip}, {TwinStartNr, nr},
             {TwinTime, 3600000 + 101 * nr}}) {
      PutInt32LE(value, v);
      Cursor.PutField(field, record.data(), value);
    }
    Cursor.AppendRecord(record.data(), true, true, false, false, false);
  }
  Cursor.CloseCursor();
}

// A key field set to Time, whose values no other field repeats: the pages
// hold the keys by two fields alike, so the repair refuses, names both and
// leaves the index file as it came; it never moves the index onto the
// first of them.
TEST_F(TsIndexKeyDamage, AUniqueKeyWhosePagesTwoFieldsExplainIsRefusedNotMoved) {
  auto cursor = NewCursor("Twins");
  MakeTwinTable(*cursor);
  const TBytes data = ReadTestBytes(File("Twins", ".dat"));
  const TBytes index = ReadTestBytes(File("Twins", ".idx"));
  struct TCase {
    int Slot;
    const char* Index;
    const char* First;
    const char* Second;
  };
  const TCase cases[] = {{0, "Primary", "IdNr", "StartNr"},
                         {1, "BibIdx", "Chip", "Bib"},
                         {2, "StartIdx", "IdNr", "StartNr"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index);
    TBytes damaged = index;
    damaged[SlotByte(c.Slot, KeyFieldsAt)] = TwinTime;
    WriteTestBytes(File("Twins", ".dat"), data);
    WriteTestBytes(File("Twins", ".idx"), damaged);
    RemoveLeftovers("Twins");
    TLogLines lines;
    EXPECT_FALSE(Repair("Twins", false, lines));
    EXPECT_TRUE(HasLine(lines, std::string("Index ") + c.Index +
                                   " does not hold the keys of its records"))
        << Joined(lines);
    EXPECT_TRUE(HasLine(lines, std::string(", error cannot be fixed: its pages hold the keys by ") +
                                   c.First + "; unique; ascending; case-sensitive and by " +
                                   c.Second + "; unique; ascending; case-sensitive alike"))
        << Joined(lines);
    EXPECT_EQ(ReadTestBytes(File("Twins", ".idx")), damaged);
  }
}

// --- A power cut inside the repair -------------------------------------------------------------

// Each image a power cut may leave during the repair of a primary key
// field set to another field is repaired again to a table that verifies
// clean, holds every row by its IdNr and its chip and takes a chip again.
TEST_F(TsIndexKeyDamage, ARepairCutAtAnyWriteByAPowerLossIsRepairedAgain) {
  constexpr std::int32_t Rows = 700;
  constexpr std::int32_t Chips = 100;
  const std::string table = "Cut";
  MakePunchTable(table, Rows, Chips);
  const TBytes data = ReadTestBytes(File(table, ".dat"));
  const TBytes index = ReadTestBytes(File(table, ".idx"));
  for (const std::uint8_t field : {FieldTransOK, FieldChipNr}) {
    SCOPED_TRACE("key field " + std::to_string(field));
    TBytes damaged = index;
    damaged[SlotByte(0, KeyFieldsAt)] = field;
    const std::string dataFile = File(table, ".dat");
    const std::string indexFile = File(table, ".idx");
    const std::map<std::string, TBytes> came = {{dataFile, data}, {indexFile, damaged}};
    for (const auto& [name, bytes] : came) WriteTestBytes(name, bytes);
    RemoveLeftovers(table);
    TFaultyFilePlan plan;
    plan.SetFolderFilter(Folder.Path());
    plan.KeepWrittenImages();
    {
      TFaultyFileScope scope(plan);
      TLogLines lines;
      Repair(table, false, lines);
    }
    std::map<std::string, TBytes> synced = came;
    std::set<std::map<std::string, TBytes>> checked = {came};
    int images = 0;
    for (const TFaultyFilePlan::TSyncedImage& image : plan.SyncedImages()) {
      if (synced.count(image.FileName) == 0) continue;
      std::map<std::string, TBytes> disk = synced;
      disk[image.FileName] = image.Bytes;
      if (image.Synced) synced = disk;
      if (!checked.insert(disk).second) continue;
      SCOPED_TRACE("image " + std::to_string(++images));
      for (const auto& [name, bytes] : disk) WriteTestBytes(name, bytes);
      RemoveLeftovers(table);
      TLogLines again;
      Repair(table, false, again);
      EXPECT_FALSE(HasLine(again, "cannot be fixed")) << Joined(again);
      TLogLines clean;
      EXPECT_TRUE(Repair(table, true, clean)) << Joined(clean);
      ExpectEveryRowFound(table, Rows, Chips);
    }
    EXPECT_GE(images, 2);
  }
}

}  // namespace

}  // namespace index_key_damage_test
