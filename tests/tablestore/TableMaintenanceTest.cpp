// The BLOB space a table uses and the renames that set a table's files
// aside under the backup extensions and put them back under another name.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/FieldDefinition.h"
#include "tests/tablestore/FolderDatabase.h"
#include "tests/tablestore/LogLines.h"
#include "tests/tablestore/RunnerTable.h"

namespace table_maintenance_test {

namespace {

using TBytes = std::vector<std::uint8_t>;
constexpr std::uint16_t NrField = 1;
constexpr std::uint16_t TextField = 2;
// Distance from one block to the next in the BLOB file, block header included. Block n therefore
// starts at VersoBlobHeaderSize + (n - 1) * 512, and its data space is 512 less the block header.
constexpr std::int64_t BlockSize = 512;

// Gives the tests a small table with a BLOB field whose files they can rename or damage.
// CreateNotes hands back an open cursor, Append fills it, and a test closes it before it touches
// the files, then uses the same cursor again to open, verify or repair the table.
class TsTableMaintenance : public TsFolderDatabase {
protected:
  std::unique_ptr<TVersoCursor> NewCursor(const std::string& Name) {
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName(Name);
    cursor->Exclusive = true;
    return cursor;
  }

  // "Notes": Nr and the BLOB Text, left open.
  std::unique_ptr<TVersoCursor> CreateNotes() {
    using enginetest::Field;
    TVersoIndexSlots indexes(VersoIndexSlotCount);
    indexes[0].KeyFields[0] = NrField;
    auto cursor = NewCursor("Notes");
    CreateTable(*cursor, {}, false, {Field(NrField, "Nr", vdtInteger), Field(TextField, "Text", vdtBlob)},
                0, indexes, true);
    return cursor;
  }

  // Fills the record by hand: the byte at the field's offset is set to 1 to mark a value as
  // present, and the number follows it. With Size 0 no BLOB is opened and the field keeps its zero
  // bytes. Otherwise the BLOB is opened and written before the record is appended, and the BLOB
  // buffers are freed only afterwards.
  static void Append(TVersoCursor& C, std::int32_t Nr, std::size_t Size) {
    TBytes record(C.RecordSize(), 0);
    const TVersoFieldDefinition* nr = C.FieldDefinition(NrField);
    record[nr->Offset] = 1;
    PutInt32LE(record.data() + nr->Offset + 1, Nr);
    if (Size > 0) {
      const TBytes value(Size, 'v');
      C.OpenBlob(TextField, record.data(), BlobOpenReadWrite);
      C.PutBlob(TextField, record.data(), false, static_cast<std::int32_t>(Size), value.data(), 0);
    }
    C.AppendRecord(record.data(), true, true, false, false, false);
    C.FreeAllBlobs(true);
  }

  bool Exists(const std::string& Name) const { return std::filesystem::exists(Folder.File(Name)); }

};

TEST_F(TsTableMaintenance, BlobSpaceCountsTheBlocksEachValueFills) {
  auto notes = CreateNotes();
  const std::int64_t buffer = BlockSize - VersoBlockHeaderSize;
  struct TCase {
    std::size_t Size;
    std::int64_t Blocks;
  };
  // The sizes sit on both sides of a block's capacity: a full buffer still takes one block, one
  // byte more takes two, and four buffers plus 3 bytes take five. The rows add up, so the expected
  // totals run 0, 512, 1024, 2048 and 4608.
  const std::vector<TCase> cases = {{0, 0},
                                    {1, 1},
                                    {static_cast<std::size_t>(buffer), 1},
                                    {static_cast<std::size_t>(buffer) + 1, 2},
                                    {static_cast<std::size_t>(buffer) * 4 + 3, 5}};
  std::int64_t expected = 0;
  std::int32_t nr = 0;
  for (const TCase& value : cases) {
    SCOPED_TRACE(value.Size);
    Append(*notes, ++nr, value.Size);
    expected += value.Blocks * BlockSize;
    EXPECT_EQ(notes->GetBlobSpaceUsed(), expected);
  }
  notes->CloseCursor();
  // A closed cursor reports 0, although the rows and their blocks are still in the file.
  EXPECT_EQ(notes->GetBlobSpaceUsed(), 0);
}

TEST_F(TsTableMaintenance, ATableWithoutBlobFieldsUsesNoBlobSpace) {
  auto punches = NewCursor("Punches");
  CreateTable(*punches, {}, false, runnertable::RunnerFields(false), 1,
              runnertable::RunnerIndexes(), true);
  EXPECT_EQ(punches->GetBlobSpaceUsed(), 0);
}

TEST_F(TsTableMaintenance, BackupRenamesTheFilesAndRestoreGivesThemAName) {
  auto notes = CreateNotes();
  Append(*notes, 1, 700);
  notes->CloseCursor();
  notes->InternalBackupTable();
  for (const char* name : {"Notes.dat", "Notes.idx", "Notes.blb"}) EXPECT_FALSE(Exists(name));
  for (const char* name : {"Notes.dbk", "Notes.ibk", "Notes.bbk"}) EXPECT_TRUE(Exists(name));

  // The name Notes is free again once the files are set aside, so a second, empty table can be
  // created under it.
  auto again = CreateNotes();
  again->CloseCursor();
  again->InternalRestoreTable(Db, "Kept");
  for (const char* name : {"Kept.dat", "Kept.idx", "Kept.blb"}) EXPECT_TRUE(Exists(name));
  auto kept = NewCursor("Kept");
  kept->OpenCursor();
  // The count tells the two tables apart: the second Notes has no rows, while the first had one.
  EXPECT_EQ(kept->TotalRecordCount(), 0);
  kept->CloseCursor();
}

TEST_F(TsTableMaintenance, BlobSpaceCountsAFreeChainThatRunsInACircleOnce) {
  auto notes = CreateNotes();
  Append(*notes, 1, 10);
  Append(*notes, 2, 10);
  notes->CloseCursor();
  // Block 2 heads the free chain and links to itself.
  {
    // The stream lives in its own block so that its destructor flushes and closes the file before
    // the cursor opens the table. Headers are decoded, changed in one field and encoded again,
    // which carries the other decoded fields over.
    std::fstream file(Folder.File("Notes.blb"), std::ios::binary | std::ios::in | std::ios::out);
    std::uint8_t header[VersoBlobHeaderSize];
    file.read(reinterpret_cast<char*>(header), VersoBlobHeaderSize);
    TVersoBlobHeader blobHeader = DecodeBlobHeader(header);
    blobHeader.NextFreeBlock = 2;
    EncodeBlobHeader(blobHeader, header);
    // A file stream needs a repositioning between reading and writing, and the read has moved past
    // the header that is to be replaced.
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(header), VersoBlobHeaderSize);
    std::uint8_t bytes[VersoBlockHeaderSize];
    file.seekg(VersoBlobHeaderSize + BlockSize);
    file.read(reinterpret_cast<char*>(bytes), VersoBlockHeaderSize);
    TVersoBlockHeader block = DecodeBlockHeader(bytes);
    block.NextNumber = 2;
    EncodeBlockHeader(block, bytes);
    file.seekp(VersoBlobHeaderSize + BlockSize);
    file.write(reinterpret_cast<const char*>(bytes), VersoBlockHeaderSize);
  }
  notes->OpenCursor();
  // Two values of 10 bytes fill one block each, 1024 bytes in all; the circular chain adds its
  // single block once, giving 1536. A walk that did not notice the repeated block would never end.
  EXPECT_EQ(notes->GetBlobSpaceUsed(), 3 * BlockSize);
}

TEST_F(TsTableMaintenance, RepairCutsABlobChainThatRunsInACircleAndKeepsTheRecord) {
  auto notes = CreateNotes();
  const std::size_t buffer = BlockSize - VersoBlockHeaderSize;
  // Exactly three full blocks, so the chain has a second block whose link can be bent back while
  // data is still due.
  Append(*notes, 1, buffer * 3);
  notes->CloseCursor();
  // Block 3 leads back to block 2 before the value's length is reached.
  {
    std::fstream file(Folder.File("Notes.blb"), std::ios::binary | std::ios::in | std::ios::out);
    std::uint8_t bytes[VersoBlockHeaderSize];
    file.seekg(VersoBlobHeaderSize + BlockSize);
    file.read(reinterpret_cast<char*>(bytes), VersoBlockHeaderSize);
    TVersoBlockHeader second = DecodeBlockHeader(bytes);
    // The second block now links to block 1, so a walk goes 1, 2, 1 and never reaches the third
    // block.
    second.NextNumber = 1;
    EncodeBlockHeader(second, bytes);
    file.seekp(VersoBlobHeaderSize + BlockSize);
    file.write(reinterpret_cast<const char*>(bytes), VersoBlockHeaderSize);
  }
  // Works on the closed cursor and replaces the log handler on each call, so every run fills its
  // own list.
  const auto check = [&](bool VerifyOnly, std::vector<std::string>& Lines) {
    notes->OnLog = [&Lines](const std::string& Line) { Lines.push_back(Line); };
    return notes->RepairTable(VerifyOnly, false, false, true, false, false);
  };
  std::vector<std::string> found;
  EXPECT_FALSE(check(true, found));
  EXPECT_TRUE(HasLine(found, "Recursive intra-block pointer in BLOB file for physical record # 1 "
                             "(logical record ID of 1)"));
  // The second finding follows from the first: two blocks cannot hold a length of three full
  // buffers.
  EXPECT_TRUE(HasLine(found, "BLOB size mismatch in BLOB file for physical record # 1"));
  std::vector<std::string> mended;
  EXPECT_FALSE(check(false, mended));
  EXPECT_TRUE(HasLine(mended, "Recursive intra-block pointer in BLOB file for physical record # 1 "
                              "(logical record ID of 1), error fixed"));
  std::vector<std::string> clean;
  EXPECT_TRUE(check(true, clean));
  // A verification without findings still logs two lines, so a third would be a finding.
  EXPECT_EQ(clean.size(), 2u);
  notes->OpenCursor();
  EXPECT_EQ(notes->TotalRecordCount(), 1);
  // The repaired value keeps the two blocks before the circle, 1024 bytes; the third, cut off, is
  // no longer counted.
  EXPECT_EQ(notes->GetBlobSpaceUsed(), 2 * BlockSize);
}

}  // namespace

namespace {

// Verification and repair hash a record as every write does, leaving BLOB
// values out: a row with a BLOB is sound, and after a repair it can still
// be changed (a differing hash would refuse the change as made by someone
// else).
TEST_F(TsTableMaintenance, ARowWithABlobVerifiesCleanAndStaysEditableAfterARepair) {
  auto notes = CreateNotes();
  Append(*notes, 1, 700);
  notes->CloseCursor();
  std::vector<std::string> lines;
  notes->OnLog = [&lines](const std::string& Line) { lines.push_back(Line); };
  EXPECT_TRUE(notes->RepairTable(true, false, false, true, false, false));
  EXPECT_EQ(lines.size(), 2u);
  // Returns true, unlike the repair of a damaged table, because there was nothing to mend.
  EXPECT_TRUE(notes->RepairTable(false, false, false, true, true, false));
  notes->OpenCursor();
  TBytes record(notes->RecordSize());
  // These two checks stop the test on failure, since without a current record the change below
  // would have nothing valid to work on.
  ASSERT_TRUE(notes->SetToFirst());
  ASSERT_EQ(notes->GetCurrentRecord(record.data(), true), 0);
  // The + 1 skips the marker byte in front of the value. Nr is the key of the first index, so
  // going from 1 to 2 changes that index as well as the row.
  PutInt32LE(record.data() + notes->FieldDefinition(NrField)->Offset + 1, 2);
  // No result is checked here; a refusal fails the test by being thrown.
  notes->ModifyRecord(record.data(), true, true, false);
  notes->CloseCursor();
}

}  // namespace

}  // namespace table_maintenance_test
