// A field definition whose stored size bytes are damaged. The size follows
// from type, subtype and length, so the table still opens and every read
// copies the field's real size (a grown size once had GetField copy 7 KB
// out of an 80-byte record); verification names the field, repair writes
// the computed size back, and afterwards the table verifies clean. The
// header's locale id, damaged, is the last case: it decides how the keys
// of the text fields are built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/FileFormats.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FolderDatabase.h"
#include "tests/tablestore/LogLines.h"
#include "tests/tablestore/RunnerTable.h"

namespace field_definition_damage_test {

namespace {

using namespace runnertable;
using TBytes = std::vector<std::uint8_t>;

constexpr std::int32_t RowCount = 4;
// Offsets inside a stored field definition.
constexpr std::int64_t DataSizeOffset = 169;
constexpr std::int64_t DataDecimalsOffset = 171;
constexpr std::int64_t LengthOffset = 166;

std::string NameOf(std::int32_t Nr) { return "Runner " + std::to_string(Nr); }

std::int64_t DefinitionStart(std::uint16_t FieldNum) {
  return VersoFileHeaderSize + std::int64_t{FieldNum - 1} * VersoFieldDefinitionSize;
}

class TsFieldDefinitionDamage : public TsFolderDatabase {
protected:
  void SetUp() override {
    TsFolderDatabase::SetUp();
    auto creator = NewCursor();
    CreateTable(*creator, {}, false, RunnerFields(false), 1, RunnerIndexes(), true);
    for (std::int32_t nr = 1; nr <= RowCount; ++nr) Append(*creator, nr);
    creator->CloseCursor();
  }

  std::unique_ptr<TVersoCursor> NewCursor() {
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName("Punches");
    cursor->Exclusive = true;
    return cursor;
  }

  static void Append(TVersoCursor& C, std::int32_t Nr) {
    TBytes record(C.RecordSize(), 0);
    const TVersoFieldDefinition& nr = *C.FieldDefinition(NrField);
    record[nr.Offset] = 1;
    PutInt32LE(record.data() + nr.Offset + 1, Nr);
    const TVersoFieldDefinition& name = *C.FieldDefinition(NameField);
    record[name.Offset] = 1;
    const std::string text = NameOf(Nr);
    std::memcpy(record.data() + name.Offset + 1, text.data(), text.size());
    C.AppendRecord(record.data(), true, true, false, false, false);
  }

  std::string DataFile() const { return Folder.File("Punches.dat"); }

  void PutStoredWord(std::int64_t Position, std::uint16_t Value) {
    PutStoredByte(Position, static_cast<std::uint8_t>(Value & 0xFF));
    PutStoredByte(Position + 1, static_cast<std::uint8_t>(Value >> 8));
  }

  void PutStoredByte(std::int64_t Position, std::uint8_t Value) {
    std::string bytes = ReadTestFile(DataFile());
    bytes[static_cast<std::size_t>(Position)] = static_cast<char>(Value);
    WriteTestFile(DataFile(), bytes);
  }

  std::uint16_t StoredDataSize(std::uint16_t FieldNum) {
    const std::string bytes = ReadTestFile(DataFile());
    return GetWordLE(reinterpret_cast<const std::uint8_t*>(bytes.data()) +
                       DefinitionStart(FieldNum) + DataSizeOffset);
  }

  bool Check(bool VerifyOnly, TLogLines& Lines) {
    auto cursor = NewCursor();
    cursor->OnLog = [&Lines](const std::string& Line) { Lines.push_back(Line); };
    return cursor->RepairTable(VerifyOnly, false, false, true, false, false);
  }

  // Verification names the finding, repair ends it with Ending, and both
  // call the table damaged.
  void ExpectFinding(const std::string& Finding, const std::string& Ending) {
    TLogLines found;
    EXPECT_FALSE(Check(true, found));
    EXPECT_TRUE(HasLine(found, Finding)) << Joined(found);
    TLogLines repaired;
    EXPECT_FALSE(Check(false, repaired));
    EXPECT_TRUE(HasLine(repaired, Finding + Ending)) << Joined(repaired);
  }

  // Every row's Name through GetField, with room for far more than the
  // field so that only the field's own size decides what is copied.
  std::vector<std::string> NamesThroughGetField() {
    auto cursor = NewCursor();
    cursor->OpenCursor();
    std::vector<std::string> names;
    TBytes record(cursor->RecordSize(), 0);
    TBytes value(65536, 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      bool blank = true;
      cursor->GetField(NameField, record.data(), value.data(), blank);
      names.emplace_back(reinterpret_cast<const char*>(value.data()));
    }
    EXPECT_EQ(cursor->FieldDefinition(NameField)->DataSize, 21);
    cursor->CloseCursor();
    return names;
  }
};

struct TSizeDamage {
  const char* Name;
  std::int64_t Offset;  // inside the Name field's definition
  std::uint8_t Value;
};

TEST_F(TsFieldDefinitionDamage, ReadsUseTheComputedSizeAndVerificationNamesTheField) {
  const std::vector<TSizeDamage> cases = {
      {"size grown to 7189 bytes", DataSizeOffset + 1, 0x1C},
      {"size shrunk to 3 bytes", DataSizeOffset, 0x03},
      {"decimals on a string", DataDecimalsOffset, 0x05},
  };
  const std::string finding = "Invalid field data size for field Name in table header";
  const std::vector<std::string> expected = {NameOf(1), NameOf(2), NameOf(3), NameOf(4)};
  for (const TSizeDamage& damage : cases) {
    SCOPED_TRACE(damage.Name);
    PutStoredByte(DefinitionStart(NameField) + damage.Offset, damage.Value);
    EXPECT_EQ(NamesThroughGetField(), expected);

    ExpectFinding(finding, ", error fixed");
    EXPECT_EQ(StoredDataSize(NameField), 21);
    TLogLines clean;
    EXPECT_TRUE(Check(true, clean)) << Joined(clean);
    EXPECT_EQ(NamesThroughGetField(), expected);
  }
}

// The length word of the 20-character Name field is damaged while its
// stored size, the offsets and the record length still give the layout the
// records were written with: that layout is the truth. Laid out by the
// damaged length, every record would be read at the wrong place (and a
// length above the type's limit once overran the repair's record buffer).
TEST_F(TsFieldDefinitionDamage, ADamagedLengthNeverLaysTheRecordsOutAgain) {
  const std::vector<std::string> expected = {NameOf(1), NameOf(2), NameOf(3), NameOf(4)};
  for (const std::uint16_t length : {std::uint16_t{276}, std::uint16_t{5000}, std::uint16_t{0}}) {
    SCOPED_TRACE(length);
    PutStoredWord(DefinitionStart(NameField) + LengthOffset, length);
    TLogLines found;
    EXPECT_FALSE(Check(true, found));
    EXPECT_TRUE(HasLine(found, "Invalid field length for field Name in table header"))
        << Joined(found);
    TLogLines mended;
    EXPECT_FALSE(Check(false, mended));
    EXPECT_TRUE(HasLine(mended, "Invalid field length for field Name in table header (" +
                                    std::to_string(length) + "), error fixed"))
        << Joined(mended);
    TLogLines clean;
    EXPECT_TRUE(Check(true, clean)) << Joined(clean);
    EXPECT_EQ(NamesThroughGetField(), expected);
  }
}

// Length and stored size damaged alike: nothing tells the layout the
// records were written with, so repair mends nothing, says so, and leaves
// every record byte where it was for a restore from the backup.
TEST_F(TsFieldDefinitionDamage, ALayoutNoDefinitionAgreesWithIsLeftAsItIs) {
  PutStoredWord(DefinitionStart(NameField) + LengthOffset, 276);
  PutStoredWord(DefinitionStart(NameField) + DataSizeOffset, 277);
  // The records, after the header and the three definitions.
  const auto records = [this] { return ReadTestFile(DataFile()).substr(DefinitionStart(4)); };
  const std::string before = records();
  ExpectFinding("Field definitions do not match the stored records", ", error cannot be fixed");
  EXPECT_TRUE(records() == before);
  // The table does not verify after the repair: its backups stay.
  EXPECT_TRUE(std::filesystem::exists(Folder.File("Punches.dbk")));
  EXPECT_TRUE(std::filesystem::exists(Folder.File("Punches.ibk")));
  TLogLines again;
  EXPECT_FALSE(Check(true, again));
}

// The table came with the interrupted-write mark: a repair that must
// leave the files as they are leaves the mark too, for the next open to
// build the indexes again.
TEST_F(TsFieldDefinitionDamage, ARefusedRepairKeepsTheMarkTheTableCameWith) {
  constexpr std::int64_t MarkOffset = 198;  // in the data header
  PutStoredWord(DefinitionStart(NameField) + LengthOffset, 276);
  PutStoredWord(DefinitionStart(NameField) + DataSizeOffset, 277);
  PutStoredByte(MarkOffset, 1);
  TLogLines repaired;
  EXPECT_FALSE(Check(false, repaired));
  EXPECT_TRUE(HasLine(repaired, "Field definitions do not match the stored records, error cannot "
                                "be fixed"))
      << Joined(repaired);
  EXPECT_EQ(ReadTestFile(DataFile())[MarkOffset], 1);
}

// A locale id damaged into one this machine does not have. The open
// refuses it, and so must verification: no key of a case-insensitive text
// index can be built without a collation. Repair gives the table the
// default collation and builds every index again by it, so that each row
// is found by its name afterwards. The table is made anew over the one of
// the fixture, with a German collation and an index on the names.
class TsTableLocaleDamage : public TsFieldDefinitionDamage {
protected:
  static constexpr std::int64_t LocaleOffset = 189;  // in the data header
  inline static const std::vector<std::string> Names = {"Zoe",   "\xc4rger", "abc",  "Bernd",
                                                        "\xe4rmel", "\xd6l",  "zebra"};

  void SetUp() override {
    TsFieldDefinitionDamage::SetUp();
    TVersoIndexSlots slots(VersoIndexSlotCount);
    slots[0].KeyFields[0] = NrField;
    slots[1].IndexName = "NameIndex";
    slots[1].KeyCaseInsensitive = true;
    slots[1].KeyFields[0] = NameField;
    TVersoTableProperties properties;
    properties.LocaleID = 1031;
    auto creator = NewCursor();
    CreateTable(*creator, properties, true, RunnerFields(false), 1, slots, true);
    for (std::size_t i = 0; i < Names.size(); ++i) AppendNamed(*creator, static_cast<std::int32_t>(i + 1), Names[i]);
    creator->CloseCursor();
  }

  static void AppendNamed(TVersoCursor& C, std::int32_t Nr, const std::string& Name) {
    TBytes record(C.RecordSize(), 0);
    C.InitRecord(record.data());
    std::uint8_t value[4];
    PutInt32LE(value, Nr);
    C.PutField(NrField, record.data(), value);
    C.PutField(NameField, record.data(), reinterpret_cast<const std::uint8_t*>(Name.c_str()));
    C.AppendRecord(record.data(), true, true, false, false, false);
  }

  // The names in the order of the name index; each must be found by its key.
  std::vector<std::string> NamesByIndex() {
    auto cursor = NewCursor();
    cursor->OpenCursor();
    cursor->SetIndexName("NameIndex");
    std::vector<std::string> names;
    TBytes record(cursor->RecordSize(), 0);
    TBytes value(cursor->FieldDefinition(NameField)->DataSize, 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      bool blank = true;
      cursor->GetField(NameField, record.data(), value.data(), blank);
      names.emplace_back(reinterpret_cast<const char*>(value.data()));
    }
    for (const std::string& name : Names) {
      TBytes search(record.size(), 0);
      cursor->InitRecord(search.data());
      cursor->PutField(NameField, search.data(), reinterpret_cast<const std::uint8_t*>(name.c_str()));
      EXPECT_TRUE(cursor->Find(false, search.data(), 1, false, 0, nullptr)) << name;
    }
    cursor->CloseCursor();
    return names;
  }
};

TEST_F(TsTableLocaleDamage, ALocaleNotInstalledIsRefusedThenMendedToTheDefaultCollation) {
  PutStoredWord(LocaleOffset, 0x5678);
  PutStoredWord(LocaleOffset + 2, 0x1234);
  EXPECT_EQ(ErrorCodeOf([this] { NewCursor()->OpenCursor(); }), VERSO_CANNOTLOADLDDRV);
  ExpectFinding("Invalid locale ID 305419896 in table header", ", error fixed");
  TLogLines clean;
  EXPECT_TRUE(Check(true, clean)) << Joined(clean);
  std::vector<std::string> names = NamesByIndex();
  std::vector<std::string> expected = Names;
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

}  // namespace

}  // namespace field_definition_damage_test
