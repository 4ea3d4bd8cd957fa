// Upgrading a table of the previous format version. The test writes such a
// table itself, byte by byte from the previous layout (a 127-byte header,
// 768-byte field definitions, records whose auto-increment field has no
// not-null byte, a BLOB file of 512-byte header and blocks), upgrades it
// and reads every value back; current, newer and older tables are left
// alone with a log line or refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FolderDatabase.h"
#include "tests/tablestore/LogLines.h"
#include "tests/tablestore/RunnerTable.h"

namespace table_upgrade_test {

namespace {

using TBytes = std::vector<std::uint8_t>;
using TLines = TLogLines;

// The data file is this header, then the field definitions, then the record slots with nothing
// between them. With five fields and three slots that is 127 + 5 * 768 + 3 * 56 = 4135 bytes.
constexpr std::int32_t OldHeaderSize = 127;
constexpr std::int32_t OldFieldSize = 768;
constexpr std::int32_t BlockSize = 512;
// The same number goes into the data file header, the record's BLOB reference and the header of
// the value's first block, so it has to be changed in all three together.
constexpr std::int32_t BlobSignature = 77;
// 600 bytes are more than one 512-byte block holds and less than two, so the value has to be
// followed across a block link.
const std::string LongNote(600, 'n');

// A field of the previous layout and where its bytes start in a record.
struct TOldField {
  std::uint16_t Num;
  const char* Name;
  std::uint8_t Type;
  std::uint8_t SubType;
  // Characters of a text field without the terminator; 0 for the other types.
  std::uint8_t Length;
  // Points at the not-null byte, with the value one byte further on. For Auto it points straight
  // at the value, since that field has no such byte.
  std::uint16_t Offset;
};

// Nr, Auto (no not-null byte), Name, Notes (BLOB) and a field whose name
// the engine keeps for itself.
const std::vector<TOldField> OldFields = {
    {1, "Nr", 6, 0, 0, 9},      {2, "Auto", 6, 29, 0, 14}, {3, "Name", 1, 0, 20, 18},
    {4, "Notes", vdtBlob, 0, 0, 40}, {5, "RecordID", 6, 0, 0, 49},
};
// The last field starts at 49 with its not-null byte and holds its value in 50 to 53; the record
// is two bytes longer than that.
constexpr std::uint16_t OldRecordLength = 56;

// Writes a length byte followed by the characters, without a terminator. The length has to fit in
// one byte, and the caller has to leave room for the text before the next header value.
void PutOldText(std::uint8_t* At, const std::string& Text) {
  At[0] = static_cast<std::uint8_t>(Text.size());
  std::memcpy(At + 1, Text.data(), Text.size());
}

// Builds the whole data file in memory: rows in slots 1 and 3 and a deleted record in slot 2.
// Version and Encrypted only set their header bytes; the records are written as plain bytes either
// way.
TBytes OldDataFile(std::uint8_t Version, bool Encrypted) {
  const std::int32_t slots = 3;
  // Everything starts as zero, so a byte not set below reads as 0, including the not-null byte of
  // an empty note and the terminator after a name.
  TBytes file(OldHeaderSize + OldFields.size() * OldFieldSize + slots * OldRecordLength, 0);
  std::uint8_t* h = file.data();
  PutInt32LE(h + 4, BlockSize);
  h[8] = Version;
  PutInt32LE(h + 9, 2);   // slot 2 heads the free chain
  // One past the last slot, here 4.
  PutInt32LE(h + 13, slots + 1);
  PutInt32LE(h + 17, 3);  // last record ID and auto-increment value
  PutWordLE(h + 21, OldRecordLength);
  PutWordLE(h + 23, static_cast<std::uint16_t>(OldFields.size()));
  PutWordLE(h + 25, 1);
  PutOldText(h + 35, "Punches of 2019");
  h[86] = Encrypted ? 1 : 0;
  // Comes back as the cursor's UserMajorVersion after the upgrade.
  PutWordLE(h + 107, 3);
  PutWordLE(h + 109, 1);
  PutInt32LE(h + 112, BlobSignature);
  for (std::size_t i = 0; i < OldFields.size(); ++i) {
    std::uint8_t* d = file.data() + OldHeaderSize + i * OldFieldSize;
    const TOldField& f = OldFields[i];
    PutWordLE(d, f.Num);
    PutOldText(d + 2, f.Name);
    d[84] = f.Type;
    d[85] = f.SubType;
    d[86] = f.Length;
    PutWordLE(d + 90, f.Offset);
  }
  std::uint8_t* records = file.data() + OldHeaderSize + OldFields.size() * OldFieldSize;
  // Fills one live slot. The values are derived from Nr so that a mixed-up field or row shows: Nr
  // 3 gives 30 in the first field, 3 in Auto and 1003 in RecordID. Slots count from 1.
  const auto row = [&](std::int32_t Slot, std::int32_t Nr, const std::string& Name, bool Note) {
    std::uint8_t* r = records + (Slot - 1) * OldRecordLength;
    PutInt32LE(r + 1, Slot);
    PutInt32LE(r + 5, Nr);
    r[9] = 1;
    PutInt32LE(r + 10, Nr * 10);
    PutInt32LE(r + 14, Nr);
    r[18] = 1;
    std::memcpy(r + 19, Name.data(), Name.size());
    if (Note) {
      r[40] = 1;
      // The reference to the note is its first block number followed by the signature that this
      // block carries.
      PutInt32LE(r + 41, 1);
      PutInt32LE(r + 45, BlobSignature);
    }
    r[49] = 1;
    PutInt32LE(r + 50, 1000 + Nr);
  };
  row(1, 1, "Anna", false);
  records[OldRecordLength] = VersoRecordDeleted;  // slot 2, at the chain's end
  // The link of a deleted record sits at offset 5. Holding the slot's own number, 2, it marks the
  // end of the free chain.
  PutInt32LE(records + OldRecordLength + 5, 2);
  row(3, 3, "Carl", true);
  return file;
}

// The 600-byte note in blocks 1 and 2.
TBytes OldBlobFile() {
  TBytes file(512 + 2 * BlockSize, 0);
  file[8] = 5;
  // Bytes of the value that fit in one block after its header. The first block is filled
  // completely and the second takes the remaining 600 - room.
  const std::int32_t room = BlockSize - VersoBlockHeaderSize;
  TVersoBlockHeader first;
  first.NextNumber = 2;
  first.Length = static_cast<std::uint16_t>(room);
  first.Signature = BlobSignature;
  first.TotalLength = static_cast<std::int32_t>(LongNote.size());
  EncodeBlockHeader(first, file.data() + 512);
  std::memcpy(file.data() + 512 + VersoBlockHeaderSize, LongNote.data(), room);
  TVersoBlockHeader second;
  second.PrevNumber = 1;
  second.Length = static_cast<std::uint16_t>(LongNote.size() - room);
  EncodeBlockHeader(second, file.data() + 512 + BlockSize);
  std::memcpy(file.data() + 512 + BlockSize + VersoBlockHeaderSize, LongNote.data() + room,
              LongNote.size() - room);
  return file;
}

class TsTableUpgrade : public TsFolderDatabase {
protected:
  // Version reaches only the data file; the BLOB file says 5 in every case. The index is filler
  // rather than a real index, so nothing useful can be read from it, and it serves to check that
  // its bytes are kept.
  void WriteOldTable(std::uint8_t Version, bool Encrypted = false) {
    Write("Punches.dat", OldDataFile(Version, Encrypted));
    Write("Punches.idx", TBytes(4096, 0xA5));
    Write("Punches.blb", OldBlobFile());
  }

  void Write(const std::string& Name, const TBytes& Bytes) {
    std::ofstream out(Folder.File(Name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  }
  // A file that cannot be opened gives an empty vector, so a missing file differs from any
  // non-empty expected content.
  TBytes Read(const std::string& Name) const {
    std::ifstream in(Folder.File(Name), std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& Name) const { return std::filesystem::exists(Folder.File(Name)); }

  std::unique_ptr<TVersoCursor> NewCursor() {
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName("Punches");
    cursor->Exclusive = true;
    return cursor;
  }

  // Uses a cursor of its own that is gone on return, so a test can then open the table exclusively
  // with another one. The lines are declared before the cursor whose callback refers to them.
  TLines Upgrade() {
    TLines lines;
    auto cursor = NewCursor();
    cursor->OnLog = [&lines](const std::string& Line) { lines.push_back(Line); };
    cursor->UpgradeTable(false, true);
    EXPECT_FALSE(cursor->IsOpen());
    return lines;
  }

};

TEST_F(TsTableUpgrade, ATableOfThePreviousVersionIsRefusedUntilUpgraded) {
  WriteOldTable(5);
  auto cursor = NewCursor();
  EXPECT_EQ(ErrorCodeOf([&] { cursor->OpenCursor(); }), VERSO_OLDVERSION);
}

TEST_F(TsTableUpgrade, UpgradeKeepsEveryRowAndValueAndThePreviousFiles) {
  WriteOldTable(5);
  // Taken before the upgrade, because afterwards these names belong to the new files and the old
  // bytes are expected under .dup, .iup and .bup.
  const TBytes oldData = Read("Punches.dat");
  const TBytes oldIndex = Read("Punches.idx");
  const TBytes oldBlobs = Read("Punches.blb");
  const TLines lines = Upgrade();
  for (const char* line :
       {"Upgrade of table Punches to version 4.00 started at ",
        "Field name 'RecordID' is a reserved field name and has been changed to '_RecordID'",
        "Field definitions of Punches upgraded to latest table version 4.00",
        "3 records of Punches upgraded to latest table version 4.00",
        "2 BLOB blocks of Punches upgraded to latest table version 4.00",
        "Upgrade of table Punches completed at "})
    EXPECT_TRUE(HasLine(lines, line)) << line << "\n" << Joined(lines);
  EXPECT_EQ(Read("Punches.dup"), oldData);
  EXPECT_EQ(Read("Punches.iup"), oldIndex);
  EXPECT_EQ(Read("Punches.bup"), oldBlobs);
  EXPECT_FALSE(Exists("Punches.dbk"));

  auto cursor = NewCursor();
  cursor->OpenCursor();
  EXPECT_EQ(cursor->VersionNum(), "4.00");
  // The log counts 3 records because the deleted slot is included; only the two live rows count
  // here.
  EXPECT_EQ(cursor->TotalRecordCount(), 2);
  EXPECT_EQ(cursor->UserMajorVersion(), 3);
  ASSERT_EQ(cursor->FieldCount(), 5);
  EXPECT_EQ(cursor->FieldDefinition(5)->FieldName, "_RecordID");
  struct TExpected {
    std::int32_t ID;
    std::int32_t Nr;
    std::string Name;
    std::string Note;
  };
  const std::vector<TExpected> expected = {{1, 10, "Anna", ""}, {3, 30, "Carl", LongNote}};
  TBytes record(cursor->RecordSize());
  // Physical order visits the rows as they lie in the file, so IDs 1 and 3 are expected in turn
  // and the deleted slot 2 must not appear.
  cursor->SetIndexPos(VersoPhysicalOrderPos);
  cursor->SetToBegin();
  for (const TExpected& row : expected) {
    SCOPED_TRACE(row.Name);
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    EXPECT_EQ(GetRecordID(record.data()), row.ID);
    const auto field = [&](std::uint16_t Num) { return record.data() + cursor->FieldDefinition(Num)->Offset; };
    EXPECT_EQ(field(1)[0], 1);
    EXPECT_EQ(GetInt32LE(field(1) + 1), row.Nr);
    EXPECT_EQ(field(2)[0], 1) << "the auto-increment value becomes a non-null field";
    EXPECT_EQ(GetInt32LE(field(2) + 1), row.ID);
    // The name is read up to its terminator, so leftover bytes or a shifted offset would show as a
    // different string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field(3) + 1)), row.Name);
    const TBytes note = cursor->ReadBlobValue(*cursor->FieldDefinition(4), record.data());
    EXPECT_EQ(std::string(note.begin(), note.end()), row.Note);
    EXPECT_EQ(GetInt32LE(field(5) + 1), 1000 + row.ID);
  }
  EXPECT_NE(cursor->GetNextRecord(record.data()), 0);
  cursor->CloseCursor();

  TLines verified;
  cursor->OnLog = [&verified](const std::string& Line) { verified.push_back(Line); };
  EXPECT_TRUE(cursor->RepairTable(true, false, false, true, false, false)) << Joined(verified);
}

// The old header gives 3 as the last record ID and auto-increment value, so the next row must get
// 4 for both. If the counters were lost in the upgrade, new rows could repeat numbers already in
// use.
TEST_F(TsTableUpgrade, UpgradedTableTakesNewRowsAfterTheOldCounters) {
  WriteOldTable(5);
  Upgrade();
  auto cursor = NewCursor();
  cursor->OpenCursor();
  TBytes record(cursor->RecordSize(), 0);
  cursor->InitRecord(record.data());
  cursor->AppendRecord(record.data(), true, true, false, false, false);
  // Ordered by record ID, the new row is last wherever it was stored; in physical order it might
  // not be, since slot 2 is free.
  cursor->SetIndexPos(0);  // the record-ID index
  ASSERT_TRUE(cursor->SetToLast());
  ASSERT_EQ(cursor->GetCurrentRecord(record.data(), false), 0);
  EXPECT_EQ(GetRecordID(record.data()), 4);
  EXPECT_EQ(GetInt32LE(record.data() + cursor->FieldDefinition(2)->Offset + 1), 4);
  EXPECT_EQ(cursor->TotalRecordCount(), 3);
  cursor->CloseCursor();
}

// Current and newer tables end with one log line and no error, while older and encrypted ones
// raise VERSO_OLDVERSION. In all four cases the data file must stay byte for byte the same and no
// .dup may appear.
TEST_F(TsTableUpgrade, TablesThatNeedNoUpgradeOrCannotHaveOneAreLeftAsTheyAre) {
  struct TCase {
    const char* Name;
    std::uint8_t Version;  // 6: a table made now, its version byte then set
    bool Encrypted;
    std::uint16_t Code;
    const char* Line;
  };
  const std::vector<TCase> cases = {
      {"current", 6, false, 0, "Punches is already at the highest table version of 4.00, upgrade aborted"},
      {"newer", 7, false, 0,
       "Punches is already at a higher table version then the current engine version, upgrade "
       "aborted"},
      {"older than the previous", 4, false, VERSO_OLDVERSION, nullptr},
      {"encrypted previous", 5, true, VERSO_OLDVERSION, nullptr},
  };
  for (const TCase& table : cases) {
    SCOPED_TRACE(table.Name);
    // All cases share one folder, so the files of the previous case go first. Removing a file that
    // does not exist is not an error, which covers the first pass.
    for (const char* extension : {".dat", ".idx", ".blb"})
      std::filesystem::remove(Folder.File(std::string("Punches") + extension));
    if (table.Version >= 6) {
      auto creator = NewCursor();
      CreateTable(*creator, {}, true, runnertable::RunnerFields(false), 1,
                  runnertable::RunnerIndexes(), false);
      TBytes data = Read("Punches.dat");
      // The version byte is at offset 8 in the current layout too. Writing 6 changes nothing,
      // while 7 makes the table look newer than the engine.
      data[8] = table.Version;
      Write("Punches.dat", data);
    } else {
      WriteOldTable(table.Version, table.Encrypted);
    }
    // Read after the version byte is patched, so the comparison below sees only what the upgrade
    // call does.
    const TBytes before = Read("Punches.dat");
    TLines lines;
    auto cursor = NewCursor();
    cursor->OnLog = [&lines](const std::string& Line) { lines.push_back(Line); };
    EXPECT_EQ(ErrorCodeOf([&] { cursor->UpgradeTable(false, true); }), table.Code);
    // The refused cases have no expected line, and their log is not checked.
    if (table.Line) {
      ASSERT_EQ(lines.size(), 1u) << Joined(lines);
      EXPECT_EQ(lines[0], table.Line);
    }
    EXPECT_EQ(Read("Punches.dat"), before);
    EXPECT_FALSE(Exists("Punches.dup"));
  }
}

}  // namespace

}  // namespace table_upgrade_test
