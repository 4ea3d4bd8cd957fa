// BLOB values of a table: chains of blocks in the ".blb" file, opened as
// BLOB buffers of a cursor and written back when the record is posted.
// Chains stay with their record slot; damaged chains and failed writes
// leave the stored values as they were.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/BlobFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/EngineHooks.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/support/LogWatch.h"
#include "tests/tablestore/FaultyFile.h"
#include "tests/tablestore/FieldDefinition.h"

namespace cursor_blobs_test {

namespace {

using TBytes = std::vector<std::uint8_t>;

constexpr std::uint16_t NrField = 1;
constexpr std::uint16_t TextField = 2;
constexpr std::uint16_t PackedField = 3;
constexpr std::int32_t BlockData = 512 - VersoBlockHeaderSize;  // 494

// Each byte is the seed plus seven times its position plus the position divided by 251, cut to
// eight bits. Multiplying by seven alone would repeat every 256 bytes; the last term breaks that
// period, so a piece read from the wrong offset shows. Byte 0 is the seed itself, and size 0 gives
// an empty value.
TBytes Pattern(std::size_t Size, std::uint8_t Seed) {
  TBytes bytes(Size);
  for (std::size_t i = 0; i < Size; ++i) bytes[i] = static_cast<std::uint8_t>(Seed + i * 7 + i / 251);
  return bytes;
}

// Nr (the primary key), the memo-like Text and the compressed Packed; with
// Extra a string field between them, which makes a change a rebuild.
std::vector<TVersoFieldDefinition> NotesFields(bool WithExtra) {
  using enginetest::Field;
  TVersoFieldDefinition packed = Field(PackedField, "Packed", vdtBlob);
  packed.Compression = 9;
  std::vector<TVersoFieldDefinition> fields = {Field(NrField, "Nr", vdtInteger)};
  // Extra takes the second place, so Text and Packed move one place back, to the third and fourth.
  // A test that rebuilds the table with it must read the values under those new numbers.
  if (WithExtra) fields.push_back(Field(4, "Extra", vdtString, 10));
  fields.push_back(Field(TextField, "Text", vdtBlob));
  fields.push_back(packed);
  return fields;
}

// Only the first slot is filled, with Nr as its single key field; the others stay as constructed.
TVersoIndexSlots NotesIndexes() {
  TVersoIndexSlots indexes(VersoIndexSlotCount);
  indexes[0].KeyFields[0] = NrField;
  return indexes;
}

// Gives each test a folder, an engine and an empty Notes table of its own. The helpers go through
// a cursor for normal work and straight to the ".blb" file for checking or damaging block headers,
// so a test has to end its cursor before it turns to the file.
class TsCursorBlobs : public ::testing::Test {
protected:
  void SetUp() override {
    InstallVersoDatabaseManagerFactory();
    Engine.Initialize("verso.lck");
    Session = StartSession(Engine);
    Db = Session->OpenDatabase("", Folder.Path(), false);
    CreateNotes();
  }

  // Runs once in SetUp, and again wherever a test has deleted the table and wants an empty one
  // with block numbers starting at 1.
  void CreateNotes() {
    TVersoCursor creator(Db);
    creator.SetTableName("Notes");
    creator.Exclusive = true;
    CreateTable(creator, {}, false, NotesFields(false), 0, NotesIndexes(), false);
  }

  // Cursors are exclusive unless the caller says otherwise; tests that hold two cursors on the
  // table at once pass false for both.
  std::unique_ptr<TVersoCursor> Open(bool IsExclusive = true, TVersoDatabaseManager* In = nullptr) {
    auto cursor = std::make_unique<TVersoCursor>(In ? In : Db);
    cursor->SetTableName("Notes");
    cursor->Exclusive = IsExclusive;
    cursor->OpenCursor();
    return cursor;
  }

  // A field begins with a flag byte, 1 for a value and 0 for null, and the little-endian number
  // follows it. Setting the number without the flag would leave the key null.
  static void SetNr(TVersoCursor& C, std::uint8_t* Record, std::int32_t Nr) {
    const TVersoFieldDefinition* field = C.FieldDefinition(NrField);
    Record[field->Offset] = 1;
    PutInt32LE(Record + field->Offset + 1, Nr);
  }

  // Truncating first matters when the new value is shorter than the old one, whose tail would
  // otherwise remain. The value is only in the cursor's buffer until the record is posted, and the
  // BLOB stays open, so the caller has to post and then free it.
  static void WriteBlob(TVersoCursor& C, std::uint8_t* Record, std::uint16_t Field,
                        const TBytes& Value) {
    C.OpenBlob(Field, Record, BlobOpenReadWrite);
    C.TruncateBlob(Field, Record, false, 0);
    C.PutBlob(Field, Record, false, static_cast<std::int32_t>(Value.size()), Value.data(), 0);
  }

  // The size that OpenBlob returns sets the length of the read, and a short read fails the test.
  // The handle is freed again, which lets tests expect an open count of zero afterwards.
  static TBytes ReadBlob(TVersoCursor& C, std::uint8_t* Record, std::uint16_t Field) {
    const std::int32_t size = C.OpenBlob(Field, Record, BlobOpenRead);
    TBytes value(static_cast<std::size_t>(size));
    EXPECT_EQ(C.GetBlob(Field, Record, false, size, value.data(), 0), size);
    C.FreeBlob(Field, Record);
    return value;
  }

  // Appends record Nr with the value in Field; the record number.
  std::int32_t Append(TVersoCursor& C, std::int32_t Nr, const TBytes& Value,
                      std::uint16_t Field = TextField) {
    TBytes record(C.RecordSize(), 0);
    SetNr(C, record.data(), Nr);
    // An empty value opens no BLOB at all, so the field keeps the zero flag of the cleared record
    // and is stored as null.
    if (!Value.empty()) WriteBlob(C, record.data(), Field, Value);
    C.AppendRecord(record.data(), true, true, false, false, false);
    C.FreeAllBlobs(true);
    return TVersoCursor::GetRecordNo(record.data());
  }

  // Scans from the beginning in place of a key search and leaves the cursor on the record found,
  // which Modify and the deletions rely on. The returned bytes are a copy that does not follow
  // later changes. If no record matches, the test is marked failed but goes on with a buffer that
  // does not hold the wanted record.
  TBytes GoTo(TVersoCursor& C, std::int32_t Nr) {
    TBytes record(C.RecordSize(), 0);
    C.SetToBegin();
    while (C.GetNextRecord(record.data()) == 0) {
      const TVersoFieldDefinition* field = C.FieldDefinition(NrField);
      if (GetInt32LE(record.data() + field->Offset + 1) == Nr) return record;
    }
    ADD_FAILURE() << "no record " << Nr;
    return record;
  }

  // If a call in here raises, the final FreeAllBlobs is not reached; a test that expects an error
  // must cancel the record and free the BLOBs itself before it uses the cursor again.
  void Modify(TVersoCursor& C, std::int32_t Nr, const TBytes& Value,
              std::uint16_t Field = TextField) {
    TBytes record = GoTo(C, Nr);
    C.GetCurrentRecord(record.data(), true);
    WriteBlob(C, record.data(), Field, Value);
    C.ModifyRecord(record.data(), true, true, false);
    C.FreeAllBlobs(true);
  }

  TBytes Value(TVersoCursor& C, std::int32_t Nr, std::uint16_t Field = TextField) {
    TBytes record = GoTo(C, Nr);
    return ReadBlob(C, record.data(), Field);
  }

  // Counts blocks for the whole table, including those a shrunk, emptied or deleted value still
  // holds. An unchanged count after a rewrite therefore means that the old chain was reused.
  static std::int32_t BlocksUsed(TVersoCursor& C) {
    return C.TableManager()->BlobFile()->IOBlocksUsed();
  }

  // Blocks are numbered from 1 and are 512 bytes each, so block 1 starts right after the file
  // header and block 3 starts 1024 bytes further on. The read bypasses the engine and sees only
  // what has reached the file.
  TVersoBlockHeader BlockHeaderOnDisk(std::int32_t Number) {
    std::ifstream in(Folder.File("Notes.blb"), std::ios::binary);
    in.seekg(VersoBlobHeaderSize + (Number - 1) * 512);
    std::uint8_t bytes[VersoBlockHeaderSize];
    in.read(reinterpret_cast<char*>(bytes), VersoBlockHeaderSize);
    return DecodeBlockHeader(bytes);
  }

  void PutBlockHeaderOnDisk(std::int32_t Number, const TVersoBlockHeader& Header) {
    // Opening for both input and output keeps the file's contents; output alone would empty it.
    // Only the header bytes are replaced, and the block's data stays.
    std::fstream out(Folder.File("Notes.blb"), std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(VersoBlobHeaderSize + (Number - 1) * 512);
    std::uint8_t bytes[VersoBlockHeaderSize];
    EncodeBlockHeader(Header, bytes);
    out.write(reinterpret_cast<const char*>(bytes), VersoBlockHeaderSize);
  }

  // Declared before the engine and so destroyed after it: the folder outlives the engine that
  // works on the files in it.
  TTempFolder Folder;
  TVersoEngineManager Engine;
  TVersoSessionManager* Session = nullptr;
  TVersoDatabaseManager* Db = nullptr;
};

// 1000 bytes need three blocks, 494 + 494 + 12, and a value of exactly 494 fills one without
// starting another, which makes four. The first header carries the total length, while each header
// has the length of its own part.
TEST_F(TsCursorBlobs, AValueTakesTheBlocksItNeedsAndReadsBackWhole) {
  auto c = Open();
  EXPECT_EQ(c->TableManager()->BlobFile()->BufferSize(), BlockData);
  Append(*c, 1, Pattern(1000, 1));
  EXPECT_EQ(BlocksUsed(*c), 3);
  Append(*c, 2, Pattern(BlockData, 2));
  EXPECT_EQ(BlocksUsed(*c), 4);
  EXPECT_EQ(Value(*c, 1), Pattern(1000, 1));
  EXPECT_EQ(Value(*c, 2), Pattern(BlockData, 2));
  // The headers are read from the file itself, so the cursor is closed first.
  c->CloseCursor();
  const TVersoBlockHeader first = BlockHeaderOnDisk(1);
  EXPECT_EQ(first.TotalLength, 1000);
  EXPECT_EQ(first.Length, BlockData);
  EXPECT_EQ(first.NextNumber, 2);
  EXPECT_EQ(BlockHeaderOnDisk(3).Length, 1000 - 2 * BlockData);
  EXPECT_EQ(BlockHeaderOnDisk(3).PrevNumber, 2);
}

TEST_F(TsCursorBlobs, BlockTransfersStayInsideTheBlockOffsetIncluded) {
  auto c = Open();
  Append(*c, 1, Pattern(100, 1));
  TVersoBuffer* buffer = nullptr;
  ASSERT_TRUE(c->TableManager()->GetBlock(c.get(), 1, buffer));
  auto& block = static_cast<TVersoBlock&>(*buffer);
  TBytes bytes(BlockData + 8);
  struct TCase {
    std::int32_t Offset;
    std::int32_t Length;
    bool Fits;
  };
  // The limit applies to offset plus length: 400 + 100 is 500, beyond 494, though each number fits
  // alone. Length 0 at the very end is allowed. INT32_MAX + 10 would wrap to a negative sum in
  // 32-bit arithmetic and must still be refused.
  const TCase cases[] = {{0, BlockData, true},  {BlockData, 0, true},   {-1, 1, false},
                         {0, BlockData + 1, false}, {BlockData, 1, false}, {400, 100, false},
                         {100, -1, false},     {INT32_MAX, 10, false}};
  for (const TCase& t : cases) {
    SCOPED_TRACE(std::to_string(t.Offset) + "+" + std::to_string(t.Length));
    const auto get = [&] { block.GetBlockData(t.Offset, t.Length, bytes.data()); };
    const auto put = [&] { block.PutBlockData(t.Offset, t.Length, bytes.data()); };
    EXPECT_EQ(ErrorCodeOf(get), t.Fits ? 0 : VERSO_INVALIDBLOBLEN);
    EXPECT_EQ(ErrorCodeOf(put), t.Fits ? 0 : VERSO_INVALIDBLOBLEN);
  }
  EXPECT_EQ(ErrorCodeOf([&] { block.TruncateBlockData(BlockData); }), VERSO_INVALIDBLOBLEN);
  EXPECT_EQ(ErrorCodeOf([&] { block.TruncateBlockData(-1); }), VERSO_INVALIDBLOBLEN);
  // After the cut only 10 bytes are valid. A read within the block but past them is no error: it
  // returns what there is, 10 bytes from offset 0 and none from offset 20.
  block.TruncateBlockData(10);
  EXPECT_EQ(block.GetBlockData(0, BlockData, bytes.data()), 10);
  EXPECT_EQ(block.GetBlockData(20, 5, bytes.data()), 0);
  // The block obtained from GetBlock is handed back before the cursor closes.
  c->TableManager()->PutBlock(buffer);
  c->CloseCursor();
}

// The value goes from 1000 bytes to 10, back to 1000 and then to nothing, and the table holds
// three blocks throughout. Shrinking gives no block back, so growing again needs no new ones.
TEST_F(TsCursorBlobs, ShrinkingKeepsTheChainAndGrowingReusesIt) {
  auto c = Open();
  Append(*c, 1, Pattern(1000, 1));
  Modify(*c, 1, Pattern(10, 5));
  EXPECT_EQ(Value(*c, 1), Pattern(10, 5));
  EXPECT_EQ(BlocksUsed(*c), 3);
  Modify(*c, 1, Pattern(1000, 9));
  EXPECT_EQ(BlocksUsed(*c), 3);
  EXPECT_EQ(Value(*c, 1), Pattern(1000, 9));
  Modify(*c, 1, {});
  EXPECT_TRUE(Value(*c, 1).empty());
  EXPECT_EQ(BlocksUsed(*c), 3);
}

TEST_F(TsCursorBlobs, ADeletedRecordsSlotHandsItsChainToTheNextRecord) {
  auto c = Open();
  Append(*c, 1, Pattern(1000, 1));
  Append(*c, 2, Pattern(100, 2));
  GoTo(*c, 1);
  c->DeleteRecord(GoTo(*c, 1).data(), true);
  EXPECT_EQ(BlocksUsed(*c), 4);
  // A record without a value in that slot keeps the chain, null.
  Append(*c, 3, {});
  TBytes record = GoTo(*c, 3);
  const TVersoFieldDefinition* text = c->FieldDefinition(TextField);
  // The flag says null, yet the number behind it is still 1, the first block of the deleted
  // record's chain. That kept number is what lets the next value, 900 bytes in two blocks, go into
  // the old chain of three, leaving the count at 4.
  EXPECT_EQ(record[text->Offset], 0);
  EXPECT_EQ(GetInt32LE(record.data() + text->Offset + 1), 1);
  Modify(*c, 3, Pattern(900, 3));
  EXPECT_EQ(BlocksUsed(*c), 4);
  EXPECT_EQ(Value(*c, 3), Pattern(900, 3));
  EXPECT_EQ(Value(*c, 2), Pattern(100, 2));
}

TEST_F(TsCursorBlobs, AValueOpenedOnAnotherRecordIsWrittenIntoTheNewSlotsOwnChain) {
  auto c = Open();
  Append(*c, 1, Pattern(600, 1));
  TBytes record = GoTo(*c, 1);
  // The same buffer posted as a new record must not share record 1's chain.
  SetNr(*c, record.data(), 2);
  // The buffer still carries record 1's block number when it is opened. The append has to give the
  // new record two blocks of its own for the 600 bytes, hence four in all; with a shared chain,
  // the later rewrite of record 2 would also change record 1.
  c->OpenBlob(TextField, record.data(), BlobOpenReadWrite);
  c->AppendRecord(record.data(), true, true, false, false, false);
  c->FreeAllBlobs(true);
  EXPECT_EQ(BlocksUsed(*c), 4);
  Modify(*c, 2, Pattern(50, 7));
  EXPECT_EQ(Value(*c, 1), Pattern(600, 1));
  EXPECT_EQ(Value(*c, 2), Pattern(50, 7));
}

TEST_F(TsCursorBlobs, ACompressedFieldStoresFewerBlocksAndReadsBackTheValue) {
  auto c = Open();
  // Uncompressed, 20000 bytes would take 41 blocks. The text repeats every 13 letters, so it
  // compresses to very little.
  TBytes text(20000);
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>('a' + i % 13);
  Append(*c, 1, text, PackedField);
  EXPECT_LT(BlocksUsed(*c), 3);
  EXPECT_EQ(Value(*c, 1, PackedField), text);
}

TEST_F(TsCursorBlobs, OpenModesAndOffsets) {
  auto c = Open();
  Append(*c, 1, Pattern(100, 1));
  TBytes record = GoTo(*c, 1);
  EXPECT_EQ(c->OpenBlob(TextField, record.data(), BlobOpenRead), 100);
  const TBytes other = Pattern(10, 9);
  c->PutBlob(TextField, record.data(), false, 10, other.data(), 0);  // read mode: nothing
  std::uint8_t byte = 0;
  EXPECT_EQ(c->GetBlob(TextField, record.data(), false, 1, &byte, 0), 1);
  EXPECT_EQ(byte, Pattern(1, 1)[0]);
  // The value has 100 bytes, so offset 100 is the first position past it. Reading there or far
  // beyond returns 0 and raises nothing.
  EXPECT_EQ(c->GetBlob(TextField, record.data(), false, 10, &byte, 100), 0);
  EXPECT_EQ(c->GetBlob(TextField, record.data(), false, 10, &byte, 5000), 0);
  // Open twice, free once: the handle stays; the second free gives the
  // block number back.
  c->OpenBlob(TextField, record.data(), BlobOpenRead);
  c->FreeBlob(TextField, record.data());
  EXPECT_TRUE(c->ValidBlobHandle(TextField, record.data(), false));
  c->FreeBlob(TextField, record.data());
  EXPECT_FALSE(c->ValidBlobHandle(TextField, record.data(), false));
  EXPECT_EQ(ErrorCodeOf([&] { c->GetBlobSize(TextField, record.data(), false); }),
            VERSO_INVALIDBLOBHANDLE);
  EXPECT_EQ(ErrorCodeOf([&] { c->OpenBlob(NrField, record.data(), BlobOpenRead); }),
            VERSO_NOTABLOB);
  const TVersoFieldDefinition* text = c->FieldDefinition(TextField);
  // Overwrites the block number inside the record buffer, not in the file, with one that no block
  // can have; the open must refuse it.
  PutInt32LE(record.data() + text->Offset + 1, -77);
  EXPECT_EQ(ErrorCodeOf([&] { c->OpenBlob(TextField, record.data(), BlobOpenRead); }),
            VERSO_INVALIDBLOBOFFSET);
}

TEST_F(TsCursorBlobs, AnotherCursorsRewriteIsLoadedFromTheRecordAsItIsNow) {
  auto reader = Open(false);
  auto writer = Open(false);
  Append(*writer, 1, Pattern(700, 1));
  // This copy is taken before the other cursor's rewrite. Opening its BLOB must give the 300 new
  // bytes, not the 700 that were stored when the copy was made.
  TBytes stale = GoTo(*reader, 1);
  Modify(*writer, 1, Pattern(300, 4));
  EXPECT_EQ(ReadBlob(*reader, stale.data(), TextField), Pattern(300, 4));
  // Once the record is gone the stale copy has nothing to load.
  Modify(*writer, 1, Pattern(20, 6));
  TBytes stale2 = GoTo(*reader, 1);
  Modify(*writer, 1, Pattern(30, 8));
  writer->DeleteRecord(GoTo(*writer, 1).data(), true);
  EXPECT_EQ(ErrorCodeOf([&] { reader->OpenBlob(TextField, stale2.data(), BlobOpenRead); }),
            VERSO_KEYORRECDELETED);
}

TEST_F(TsCursorBlobs, ADamagedChainRaisesInsteadOfReadingOrWritingOutsideIt) {
  struct TCase {
    const char* Name;
    std::int32_t Block;
    void (*Damage)(TVersoBlockHeader&);
    std::uint16_t Code;
  };
  // Record 1 has 1200 bytes in blocks 1 to 3 and record 2 has block 4, so 99 lies beyond the file
  // and 4 is a real block of another chain. The last case has a different code because its links
  // are valid: the chain just stops after 988 of the 1200 bytes.
  const TCase cases[] = {
      {"loop back to itself", 2, [](TVersoBlockHeader& H) { H.NextNumber = 2; }, VERSO_MEMOCORRUPT},
      {"loop to the first", 2, [](TVersoBlockHeader& H) { H.NextNumber = 1; }, VERSO_MEMOCORRUPT},
      {"link beyond the file", 1, [](TVersoBlockHeader& H) { H.NextNumber = 99; }, VERSO_MEMOCORRUPT},
      {"negative link", 1, [](TVersoBlockHeader& H) { H.NextNumber = -3; }, VERSO_MEMOCORRUPT},
      {"block of another chain", 2, [](TVersoBlockHeader& H) { H.PrevNumber = 3; }, VERSO_MEMOCORRUPT},
      {"first block inside a chain", 1, [](TVersoBlockHeader& H) { H.PrevNumber = 4; }, VERSO_MEMOCORRUPT},
      {"length beyond the file", 1, [](TVersoBlockHeader& H) { H.TotalLength = 1 << 30; }, VERSO_MEMOCORRUPT},
      {"block length beyond the block", 1, [](TVersoBlockHeader& H) { H.Length = 600; }, VERSO_MEMOCORRUPT},
      {"chain ends early", 2, [](TVersoBlockHeader& H) { H.NextNumber = 0; }, VERSO_ENDOFBLOB},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    TVersoCursor remover(Db);
    remover.SetTableName("Notes");
    // Each case starts from a new table, so the damage of one does not reach the next and the
    // block numbers in the list hold.
    DeleteTable(remover);
    CreateNotes();
    {
      // The inner scope ends this cursor before the header is read and changed in the file, and a
      // new cursor then loads the damaged chain.
      auto c = Open();
      Append(*c, 1, Pattern(1200, 1));
      Append(*c, 2, Pattern(100, 2));
    }
    TVersoBlockHeader header = BlockHeaderOnDisk(t.Block);
    t.Damage(header);
    PutBlockHeaderOnDisk(t.Block, header);
    auto c = Open();
    TBytes record = GoTo(*c, 1);
    EXPECT_EQ(ErrorCodeOf([&] { c->OpenBlob(TextField, record.data(), BlobOpenRead); }), t.Code);
    // A failed open must leave no handle or open count behind, and the undamaged chain of record 2
    // must still read whole.
    EXPECT_FALSE(c->ValidBlobHandle(TextField, record.data(), false));
    EXPECT_EQ(c->OpenBlobCount(), 0);
    EXPECT_EQ(Value(*c, 2), Pattern(100, 2));
  }
}

TEST_F(TsCursorBlobs, GrowingThroughADamagedChainRaisesAndWritesNothing) {
  {
    auto c = Open();
    Append(*c, 1, Pattern(1200, 1));
    // Shrinking to 10 bytes keeps all three blocks, so blocks 2 and 3 are spare. Damage there
    // stays unnoticed until a longer value, here 1400 bytes in three blocks, has to follow the
    // links again.
    Modify(*c, 1, Pattern(10, 2));
  }
  TVersoBlockHeader second = BlockHeaderOnDisk(2);
  second.NextNumber = 2;
  PutBlockHeaderOnDisk(2, second);
  auto c = Open();
  EXPECT_EQ(ErrorCodeOf([&] { Modify(*c, 1, Pattern(1400, 3)); }), VERSO_MEMOCORRUPT);
  // The error left Modify before its own clean-up, so the edit and the open BLOB are dropped here;
  // only then does the read show the stored value.
  c->CancelRecord();
  c->FreeAllBlobs(true);
  EXPECT_EQ(Value(*c, 1), Pattern(10, 2));
}

TEST_F(TsCursorBlobs, AnIOErrorMidChainLeavesTheOldValueReadable) {
  auto c = Open(false);
  Append(*c, 1, Pattern(300, 1));
  Append(*c, 2, Pattern(300, 2));
  ASSERT_EQ(BlocksUsed(*c), 2);
  // Growing record 1 writes block 1 and, apart from it, blocks 3 to 5.
  TFaultyFilePlan plan;
  plan.SetNameFilter(".blb");
  plan.FailFrom(TVersoFileOperation::foWrite, 2, EIO);
  TBytes record = GoTo(*c, 1);
  c->GetCurrentRecord(record.data(), true);
  WriteBlob(*c, record.data(), TextField, Pattern(1800, 3));
  {
    TFaultyFileScope scope(plan);
    EXPECT_NE(ErrorCodeOf([&] { c->ModifyRecord(record.data(), true, true, false); }), 0);
  }
  // Makes sure the error came from the planned write failures and not from something else.
  EXPECT_GT(plan.FaultsInjected(), 0);
  // Writing the old blocks back failed on the same disk: logged, and left
  // to the next flush.
  logwatch::ExpectError("Zuruecksetzen eines fehlgeschlagenen Schreibens fehlgeschlagen");
  auto fresh = Open(false);
  EXPECT_EQ(Value(*fresh, 1), Pattern(300, 1));
  EXPECT_EQ(Value(*fresh, 2), Pattern(300, 2));
  // The same edit, still holding its value, posts it once the disk is back.
  c->ModifyRecord(record.data(), true, true, false);
  c->FreeAllBlobs(true);
  EXPECT_EQ(Value(*fresh, 1), Pattern(1800, 3));
  EXPECT_EQ(Value(*fresh, 2), Pattern(300, 2));
}

TEST_F(TsCursorBlobs, TheEvaluatorReadsAStoredOrOpenValue) {
  auto c = Open();
  Append(*c, 1, Pattern(800, 1));
  TBytes record = GoTo(*c, 1);
  const TVersoFieldDefinition& text = *c->FieldDefinition(TextField);
  EXPECT_EQ(c->ReadBlobValue(text, record.data()), Pattern(800, 1));
  EXPECT_EQ(c->OpenBlobCount(), 0);
  // The new value is written but not posted. The second read must return these 5 bytes from the
  // open buffer and not the 800 still stored.
  WriteBlob(*c, record.data(), TextField, Pattern(5, 2));
  EXPECT_EQ(c->ReadBlobValue(text, record.data()), Pattern(5, 2));
}

TEST_F(TsCursorBlobs, ARestructureKeepsEveryBlobValue) {
  {
    auto c = Open();
    for (std::int32_t nr = 1; nr <= 20; ++nr) {
      Append(*c, nr, Pattern(static_cast<std::size_t>(nr * 97), static_cast<std::uint8_t>(nr)));
      if (nr % 3 == 0) Modify(*c, nr, Pattern(static_cast<std::size_t>(nr * 131), 3), PackedField);
    }
    // Leaves a gap among the records, so the rebuild has to pair values with records while one
    // slot is empty.
    c->DeleteRecord(GoTo(*c, 5).data(), true);
  }
  TVersoCursor alter(Db);
  alter.SetTableName("Notes");
  alter.Exclusive = true;
  AlterTable(alter, {}, true, false, false, NotesFields(true), 0, NotesIndexes());
  auto c = Open();
  for (std::int32_t nr = 1; nr <= 20; ++nr) {
    if (nr == 5) continue;
    SCOPED_TRACE(nr);
    // Fields 3 and 4 are Text and Packed after the rebuild, because Extra now stands second. The
    // constants for the old numbers no longer fit here.
    EXPECT_EQ(Value(*c, nr, 3), Pattern(static_cast<std::size_t>(nr * 97), static_cast<std::uint8_t>(nr)));
    if (nr % 3 == 0) {
      EXPECT_EQ(Value(*c, nr, 4), Pattern(static_cast<std::size_t>(nr * 131), 3));
    }
  }
}

}  // namespace

namespace {

TEST_F(TsCursorBlobs, ABackupCarriesTheBlobFileAndARestoreBringsTheValuesBack) {
  {
    auto c = Open();
    Append(*c, 1, Pattern(1500, 1));
    Append(*c, 2, Pattern(20000, 2), PackedField);
  }
  ASSERT_TRUE(Db->Backup(Folder.File("notes.vbk"), "", 6, {"Notes"}));
  {
    // Changes both records after the backup, one by shrinking its value and one by deletion, so
    // the restore passes only if it really replaces the table and its BLOB file.
    auto c = Open();
    Modify(*c, 1, Pattern(30, 9));
    c->DeleteRecord(GoTo(*c, 2).data(), true);
  }
  ASSERT_TRUE(Db->Restore(Folder.File("notes.vbk"), {"Notes"}));
  auto c = Open();
  EXPECT_EQ(Value(*c, 1), Pattern(1500, 1));
  EXPECT_EQ(Value(*c, 2, PackedField), Pattern(20000, 2));
}

// --- Record blocks, copies and the old record of an update ---------------------------------------

// The packed parameters of Nr, Text and Packed, each BLOB's bytes after
// the fields' part (nullopt: null).
TBytes PackedNotes(std::int32_t Nr, const std::optional<TBytes>& Text,
                   const std::optional<TBytes>& Packed) {
  // Nr takes 5 bytes, flag and number; each BLOB takes 9: flag, length, and offset from the start
  // of the buffer. The BLOB bytes follow from position 23. With a Text of 1000 bytes, Text gets
  // offset 23 and Packed gets 1023.
  TBytes params(5 + 9 + 9, 0);
  params[0] = 1;
  PutInt32LE(params.data() + 1, Nr);
  std::size_t at = 5;
  for (const std::optional<TBytes>* value : {&Text, &Packed}) {
    if (*value) {
      params[at] = 1;
      PutInt32LE(params.data() + at + 1, static_cast<std::int32_t>((*value)->size()));
      // The offset is the buffer's size before the bytes are added, so this has to come before the
      // insert.
      PutInt32LE(params.data() + at + 5, static_cast<std::int32_t>(params.size()));
      params.insert(params.end(), (*value)->begin(), (*value)->end());
    }
    // Moves on for a null value too, since its 9 bytes are present but zero.
    at += 9;
  }
  return params;
}

TEST_F(TsCursorBlobs, RecordBlocksWriteBlobValuesFromTheParameterBuffer) {
  auto c = Open();
  const TBytes text = Pattern(1000, 3), packed = Pattern(700, 9);
  TBytes params = PackedNotes(1, text, packed);
  TBytes record(c->RecordSize(), 0), bookmark(c->BookmarkSize(), 0);
  std::int32_t added = 0;
  c->AddRecordBlock(added, params.data(), record.data(), bookmark.data(), params.size());
  ASSERT_EQ(added, 1);
  EXPECT_EQ(c->OpenBlobCount(), 0);
  EXPECT_EQ(Value(*c, 1), text);
  EXPECT_EQ(Value(*c, 1, PackedField), packed);

  // An update shrinks one value and empties the other.
  params = PackedNotes(1, Pattern(10, 4), std::nullopt);
  std::int32_t updated = 0;
  c->UpdateRecordBlock(updated, params.data(), record.data(), bookmark.data(), params.size());
  ASSERT_EQ(updated, 1);
  EXPECT_EQ(Value(*c, 1), Pattern(10, 4));
  EXPECT_TRUE(Value(*c, 1, PackedField).empty());
  EXPECT_EQ(c->OpenBlobCount(), 0);
}

TEST_F(TsCursorBlobs, BlobBytesOutsideTheParameterBufferFailTheEntry) {
  auto c = Open();
  struct TCase {
    const char* Name;
    std::int32_t Length;
    std::int32_t Offset;
    std::size_t Size;  // the size the caller gives
  };
  // The fields take 23 of the 30 bytes, which leaves 7 for BLOB data. 10 bytes at 23 would end at
  // 33. With offset -4 the sum is 6, which looks valid unless the offset is checked by itself. In
  // the last case the bytes exist, but the caller gives size 0.
  const TCase cases[] = {{"beyond the end", 10, 23, 30},
                         {"offset past the end", 1, 31, 30},
                         {"negative length", -5, 23, 30},
                         {"offset wrapping", 10, -4, 30},
                         {"no size given", 1, 23, 0}};
  for (const TCase& c1 : cases) {
    SCOPED_TRACE(c1.Name);
    TBytes params = PackedNotes(7, std::nullopt, std::nullopt);
    params.resize(30, 0x55);
    params[5] = 1;
    PutInt32LE(params.data() + 6, c1.Length);
    PutInt32LE(params.data() + 10, c1.Offset);
    TBytes record(c->RecordSize(), 0), bookmark(c->BookmarkSize(), 0);
    std::int32_t added = 0;
    c->AddRecordBlock(added, params.data(), record.data(), bookmark.data(), c1.Size);
    EXPECT_EQ(added, 0);
    // A failed entry raises nothing: its record buffer gets status 2, and the place of the record
    // number holds the error code.
    EXPECT_EQ(TVersoCursor::GetRecordStatus(record.data()), 2);
    EXPECT_EQ(TVersoCursor::GetRecordNo(record.data()), VERSO_INVALIDBLOBLEN);
    EXPECT_EQ(c->TotalRecordCount(), 0);
    EXPECT_EQ(c->OpenBlobCount(), 0);
  }
}

TEST_F(TsCursorBlobs, ACopyOfTheCurrentRecordOwnsCopiesOfItsValues) {
  auto c = Open();
  Append(*c, 1, Pattern(1200, 5));
  Modify(*c, 1, Pattern(300, 6), PackedField);
  const std::int32_t blocks = BlocksUsed(*c);
  ASSERT_TRUE(c->SetToFirst());
  TBytes copy(c->RecordSize(), 0);
  ASSERT_EQ(c->CloneCurrentRecord(copy.data()), 0);
  // The copy needs its own number, as Nr is the primary key.
  SetNr(*c, copy.data(), 2);
  c->AppendRecord(copy.data(), true, true, false, false, false);
  // No FreeAllBlobs is called here: the append itself must close whatever the copy had open.
  EXPECT_EQ(c->OpenBlobCount(), 0);
  EXPECT_GT(BlocksUsed(*c), blocks);  // chains of its own
  EXPECT_EQ(Value(*c, 2), Pattern(1200, 5));
  EXPECT_EQ(Value(*c, 2, PackedField), Pattern(300, 6));
  Modify(*c, 2, Pattern(50, 7));
  EXPECT_EQ(Value(*c, 1), Pattern(1200, 5));
  EXPECT_EQ(Value(*c, 2), Pattern(50, 7));
}

TEST_F(TsCursorBlobs, BlobsATriggerOpenedOnTheOldRecordAreClosedAfterTheUpdate) {
  auto c = Open();
  Append(*c, 1, Pattern(100, 1));
  std::int32_t seen = -1;
  GetEngineHooks().OnTrigger = [&](std::uint8_t Type, TVersoSessionManager*,
                                   TVersoDatabaseManager*, TVersoCursor* Cursor, std::int32_t,
                                   std::uint8_t*, const std::uint8_t* Old) {
    if (Type != VersoBeforeUpdateTrigger) return;
    // Old is handed over as const, but OpenBlob wants a writable record. The BLOB is left open on
    // purpose, as the test checks that the update closes it. The value 100 also proves that the
    // trigger ran, since seen starts at -1.
    seen = Cursor->OpenBlob(TextField, const_cast<std::uint8_t*>(Old), BlobOpenRead);
  };
  Modify(*c, 1, Pattern(20, 2), PackedField);
  // The hook refers to a local variable of this test, so it must be gone before the test returns.
  GetEngineHooks().OnTrigger = nullptr;
  EXPECT_EQ(seen, 100);
  EXPECT_EQ(c->OpenBlobCount(), 0);
  EXPECT_EQ(Value(*c, 1), Pattern(100, 1));
}

}  // namespace

}  // namespace cursor_blobs_test
