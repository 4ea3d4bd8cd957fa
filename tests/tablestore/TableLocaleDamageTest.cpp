// A table whose locale id was damaged into one this machine does not have.
// The open refuses it; verification must refuse it too, since no key of a
// case-insensitive text index can be built without a collation, and repair
// gives it the default collation and builds every index again by it, so
// that afterwards each row is found by its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

namespace table_locale_damage_test {

namespace {

using namespace runnertable;
using TBytes = std::vector<std::uint8_t>;

// Byte position in Punches.dat at which PutLocale overwrites the four-byte locale. It is tied to
// the header layout: if a field before it moves or changes size, the test damages something else.
constexpr std::int64_t LocaleOffset = 189;  // in the data header
constexpr std::uint32_t GermanLocale = 1031;
// Single-byte text in which \xc4, \xe4 and \xd6 are the umlauts. Mixed case and umlauts make the
// index order depend on the collation. Each escape ends at the next letter because r and l are not
// hex digits; a letter from a to f there would be read as part of the escape.
const std::vector<std::string> Names = {"Zoe", "\xc4rger", "abc", "Bernd", "\xe4rmel", "\xd6l", "zebra"};

// Builds a closed seven-row table with a German locale for the test to damage on disk. PutLocale
// edits the file directly, while Check and NamesByIndex each open their own exclusive cursor, so
// no cursor may still hold the table when they run.
class TsTableLocaleDamage : public TsFolderDatabase {
protected:
  void SetUp() override {
    TsFolderDatabase::SetUp();
    TVersoIndexSlots slots(VersoIndexSlotCount);
    slots[0].KeyFields[0] = NrField;
    slots[1].IndexName = "NameIndex";
    slots[1].KeyCaseInsensitive = true;
    slots[1].KeyFields[0] = NameField;
    TVersoTableProperties properties;
    properties.LocaleID = GermanLocale;
    auto creator = NewCursor();
    CreateTable(*creator, properties, false, RunnerFields(false), 1, slots, true);
    for (std::size_t i = 0; i < Names.size(); ++i) Append(*creator, static_cast<std::int32_t>(i + 1), Names[i]);
    creator->CloseCursor();
  }

  std::unique_ptr<TVersoCursor> NewCursor() {
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName("Punches");
    cursor->Exclusive = true;
    return cursor;
  }

  static void Append(TVersoCursor& C, std::int32_t Nr, const std::string& Name) {
    TBytes record(C.RecordSize(), 0);
    C.InitRecord(record.data());
    std::uint8_t value[4];
    PutInt32LE(value, Nr);
    C.PutField(NrField, record.data(), value);
    C.PutField(NameField, record.data(), reinterpret_cast<const std::uint8_t*>(Name.c_str()));
    C.AppendRecord(record.data(), true, true, false, false, false);
  }

  // Rewrites the whole file with only four bytes changed, low byte first, so its length stays the
  // same. 0x12345678 is stored as 78 56 34 12 at offsets 189 to 192.
  void PutLocale(std::uint32_t Locale) {
    const std::string path = Folder.File("Punches.dat");
    std::string bytes = ReadTestFile(path);
    PutInt32LE(reinterpret_cast<std::uint8_t*>(bytes.data()) + LocaleOffset, static_cast<std::int32_t>(Locale));
    WriteTestFile(path, bytes);
  }

  // Returns what RepairTable returns and adds its log lines to Lines. The result is false whenever
  // something was found, even if the same run mended it.
  bool Check(bool VerifyOnly, TLogLines& Lines) {
    auto cursor = NewCursor();
    cursor->OnLog = [&Lines](const std::string& Line) { Lines.push_back(Line); };
    return cursor->RepairTable(VerifyOnly, false, false, true, false, false);
  }

  // The names through the name index, and whether each is found by its key.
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
    // Looks up the original names rather than those just read, so a row missing from the index
    // fails here under its own name.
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
  PutLocale(0x12345678);
  EXPECT_EQ(ErrorCodeOf([this] { NewCursor()->OpenCursor(); }), VERSO_CANNOTLOADLDDRV);
  // 305419896 is 0x12345678 in decimal, as the log prints it.
  const std::string finding = "Invalid locale ID 305419896 in table header";
  TLogLines found;
  EXPECT_FALSE(Check(true, found));
  EXPECT_TRUE(HasLine(found, finding)) << Joined(found);
  TLogLines mended;
  EXPECT_FALSE(Check(false, mended));
  EXPECT_TRUE(HasLine(mended, finding + ", error fixed")) << Joined(mended);
  // Only a second verification shows that the repair reached the disk, since the repairing run
  // itself returns false.
  TLogLines clean;
  EXPECT_TRUE(Check(true, clean)) << Joined(clean);
  std::vector<std::string> names = NamesByIndex();
  std::vector<std::string> expected = Names;
  // Both lists are sorted by byte value because the index order follows the machine's default
  // collation. A lost, doubled or altered name still makes them differ.
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

}  // namespace

}  // namespace table_locale_damage_test
