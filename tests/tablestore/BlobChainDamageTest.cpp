// One damaged link of a BLOB file that holds values, seen by verification
// and mended by repair before any write can follow it: the free block
// chain must not lead into a block a value holds (or keeps for growing),
// and every block must link back to the one before it. After the repair,
// twenty more rows with values go in and every earlier value reads back
// byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/TableManager.h"
#include "tests/support/LogWatch.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FieldDefinition.h"
#include "tests/tablestore/FolderDatabase.h"
#include "tests/tablestore/LogLines.h"
#include "tests/tablestore/PunchTableFixture.h"

namespace blob_chain_damage_test {

namespace {

using namespace punchtable;

constexpr std::uint16_t NoteField = 9;
constexpr std::int64_t BlockSize = 512;
constexpr std::int32_t FirstRows = 30;
constexpr std::int32_t MoreRows = 20;

// Notes of one to three blocks; row 3 is shrunk to ShrunkNote bytes after
// it was written (its second and third block stay with it) and row 4 is
// emptied (its field is null and keeps its block).
constexpr std::size_t ShrunkNote = 10;

std::string NoteFor(std::int32_t IdNr) {
  const std::size_t size = 200 + static_cast<std::size_t>(IdNr) * 311 % 1200;
  std::string note(size, ' ');
  for (std::size_t i = 0; i < size; ++i)
    note[i] = static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(IdNr) * 13 + i / 97) % 26);
  return note;
}

class TsBlobChainDamage : public TsFolderDatabase {
protected:
  void SetUp() override {
    TsFolderDatabase::SetUp();
    MakeTable();
  }

  std::unique_ptr<TVersoCursor> NewCursor() {
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName("Log");
    cursor->Exclusive = true;
    return cursor;
  }

  // The punch log's columns and a note per row.
  void MakeTable() {
    std::error_code ignored;
    for (const char* extension : {".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk"})
      std::filesystem::remove(Folder.File(std::string("Log") + extension), ignored);
    Notes.clear();
    std::vector<TVersoFieldDefinition> fields = PunchLogFields();
    fields.push_back(enginetest::Field(NoteField, "Note", vdtBlob));
    auto log = NewCursor();
    CreateTable(*log, {}, false, fields, 1, PunchLogIndexes(), true);
    for (std::int32_t id = 1; id <= FirstRows; ++id) Append(*log, id);
    ChangeNote(*log, 3, NoteFor(3).substr(0, ShrunkNote));
    ChangeNote(*log, 4, "");
    log->CloseCursor();
  }

  void Append(TVersoCursor& Log, std::int32_t IdNr) {
    std::vector<std::uint8_t> record(Log.RecordSize(), 0);
    FillPunchRecord(Log, record.data(), PunchRowFor(IdNr));
    PutNote(Log, record.data(), NoteFor(IdNr));
    Log.AppendRecord(record.data(), true, true, false, false, false);
    Log.FreeAllBlobs(true);
    Notes[IdNr] = NoteFor(IdNr);
  }

  static void PutNote(TVersoCursor& Log, std::uint8_t* Record, const std::string& Note) {
    Log.OpenBlob(NoteField, Record, BlobOpenReadWrite);
    Log.TruncateBlob(NoteField, Record, false, 0);
    Log.PutBlob(NoteField, Record, false, static_cast<std::int32_t>(Note.size()),
                reinterpret_cast<const std::uint8_t*>(Note.data()), 0);
  }

  void ChangeNote(TVersoCursor& Log, std::int32_t IdNr, const std::string& Note) {
    std::vector<std::uint8_t> record(Log.RecordSize());
    Log.SetToBegin();
    while (Log.GetNextRecord(record.data()) == 0) {
      if (ReadPunchLogColumns(Log, record.data()).IdNr != IdNr) continue;
      ASSERT_EQ(Log.GetCurrentRecord(record.data(), true), 0);
      PutNote(Log, record.data(), Note);
      Log.ModifyRecord(record.data(), true, true, false);
      Log.FreeAllBlobs(true);
      Notes[IdNr] = Note;
      return;
    }
    FAIL() << "no row " << IdNr;
  }

  // Every row's note by IdNr, as the table gives them.
  std::map<std::int32_t, std::string> StoredNotes() {
    auto log = NewCursor();
    log->OpenCursor();
    const auto notes = ReadNotesByIdNr(*log, NoteField);
    log->CloseCursor();
    return notes;
  }

  bool Check(bool VerifyOnly, bool Forced, TLogLines& Lines) {
    auto log = NewCursor();
    log->OnLog = [&Lines](const std::string& Line) { Lines.push_back(Line); };
    return log->RepairTable(VerifyOnly, false, false, true, Forced, false);
  }

public:
  // --- The BLOB file's bytes ---

  std::fstream BlobFile() {
    return std::fstream(Folder.File("Log.blb"), std::ios::binary | std::ios::in | std::ios::out);
  }

  TVersoBlobHeader ReadHeader() {
    std::fstream file = BlobFile();
    std::uint8_t bytes[VersoBlobHeaderSize];
    file.read(reinterpret_cast<char*>(bytes), VersoBlobHeaderSize);
    return DecodeBlobHeader(bytes);
  }

  void WriteHeader(const TVersoBlobHeader& Header) {
    std::fstream file = BlobFile();
    std::uint8_t bytes[VersoBlobHeaderSize];
    EncodeBlobHeader(Header, bytes);
    file.write(reinterpret_cast<const char*>(bytes), VersoBlobHeaderSize);
  }

  static std::int64_t BlockAt(std::int32_t Number) {
    return VersoBlobHeaderSize + (Number - 1) * BlockSize;
  }

  TVersoBlockHeader ReadBlock(std::int32_t Number) {
    std::fstream file = BlobFile();
    std::uint8_t bytes[VersoBlockHeaderSize];
    file.seekg(BlockAt(Number));
    file.read(reinterpret_cast<char*>(bytes), VersoBlockHeaderSize);
    return DecodeBlockHeader(bytes);
  }

  void WriteBlock(std::int32_t Number, const TVersoBlockHeader& Header) {
    std::fstream file = BlobFile();
    std::vector<char> bytes(BlockSize, 0);
    file.seekg(BlockAt(Number));
    file.read(bytes.data(), BlockSize);
    file.clear();
    EncodeBlockHeader(Header, reinterpret_cast<std::uint8_t*>(bytes.data()));
    file.seekp(BlockAt(Number));
    file.write(bytes.data(), BlockSize);
  }

  void SetPrevNumber(std::int32_t Number, std::int32_t Prev) {
    TVersoBlockHeader block = ReadBlock(Number);
    block.PrevNumber = Prev;
    WriteBlock(Number, block);
  }

  void SetNextNumber(std::int32_t Number, std::int32_t Next) {
    TVersoBlockHeader block = ReadBlock(Number);
    block.NextNumber = Next;
    WriteBlock(Number, block);
  }

  // The block number a null note of row IdNr keeps (rows are stored in
  // IdNr order).
  void SetNullFieldBlock(std::int32_t IdNr, std::int32_t Block) {
    std::int64_t at = 0;
    {
      auto log = NewCursor();
      log->OpenCursor();
      const TVersoDataHeader& header = log->TableManager()->Data().Header();
      at = DataHeaderSize(header.FieldCount) + std::int64_t{IdNr - 1} * header.RecordLength +
           log->FieldDefinition(NoteField)->Offset + 1;
      log->CloseCursor();
    }
    std::fstream file(Folder.File("Log.dat"), std::ios::binary | std::ios::in | std::ios::out);
    std::uint8_t bytes[4];
    PutInt32LE(bytes, Block);
    file.seekp(at);
    file.write(reinterpret_cast<const char*>(bytes), 4);
  }

  // Four bytes of a header, read and written as the files store them.
  std::int32_t HeaderWord(const std::string& File, std::int64_t Offset) {
    std::ifstream file(Folder.File(File), std::ios::binary);
    std::uint8_t bytes[4] = {};
    file.seekg(Offset);
    file.read(reinterpret_cast<char*>(bytes), 4);
    return GetInt32LE(bytes);
  }

  void SetHeaderWord(const std::string& File, std::int64_t Offset, std::int32_t Value) {
    std::fstream file(Folder.File(File), std::ios::binary | std::ios::in | std::ios::out);
    std::uint8_t bytes[4];
    PutInt32LE(bytes, Value);
    file.seekp(Offset);
    file.write(reinterpret_cast<const char*>(bytes), 4);
  }

  // The first block of row IdNr's note (rows are stored in IdNr order).
  std::int32_t FirstBlockOf(std::int32_t IdNr) {
    auto log = NewCursor();
    log->OpenCursor();
    std::vector<std::uint8_t> record(log->RecordSize());
    const bool read = log->ReadRecordInto(IdNr, record.data());
    const std::int32_t block = GetInt32LE(record.data() + log->FieldDefinition(NoteField)->Offset + 1);
    log->CloseCursor();
    EXPECT_TRUE(read);
    return block;
  }

  // The last row and its note look as a writer leaves them that died
  // after the row and its blocks went past the ends of the two files and
  // before the headers that count them: the counters stand before them,
  // and the IDs and the signature are ones the headers never handed out.
  void UncountLastRow() {
    const std::int32_t first = FirstBlockOf(FirstRows);
    const std::int32_t signature = ReadBlock(first).Signature;
    SetHeaderWord("Log.dat", EndCounterAt, HeaderWord("Log.dat", EndCounterAt) - 1);
    SetHeaderWord("Log.dat", LastRecordIDAt, HeaderWord("Log.dat", LastRecordIDAt) - 1);
    SetHeaderWord("Log.dat", RecordCountAt, HeaderWord("Log.dat", RecordCountAt) - 1);
    SetHeaderWord("Log.dat", LastBlobSignatureAt, signature - 1);
    SetHeaderWord("Log.blb", EndCounterAt, first);
  }

  void AppendRows(std::int32_t First, std::int32_t Last) {
    auto log = NewCursor();
    log->OpenCursor();
    for (std::int32_t id = First; id <= Last; ++id) Append(*log, id);
    log->CloseCursor();
  }

  void AppendMoreRows() { AppendRows(FirstRows + 1, FirstRows + MoreRows); }

  std::uint16_t OpenCode() {
    auto log = NewCursor();
    return ErrorCodeOf([&] {
      log->OpenCursor();
      log->CloseCursor();
    });
  }

  // Where the headers keep the counters.
  // The end counter: NextEndingRecord in the data header, NextEndingBlock
  // in the BLOB header.
  static constexpr std::int64_t EndCounterAt = 29;
  static constexpr std::int64_t LastRecordIDAt = 33;
  static constexpr std::int64_t RecordCountAt = 41;
  static constexpr std::int64_t LastBlobSignatureAt = 55;
  static constexpr std::int64_t MarkAt = 198;

  void SetFreeHead(std::int32_t Number) {
    TVersoBlobHeader header = ReadHeader();
    header.NextFreeBlock = Number;
    WriteHeader(header);
  }

  // Two free blocks past the values, the first heading the free chain and
  // linking to the second, whose link is Last.
  void AddFreeBlocks(std::int32_t Last) {
    TVersoBlobHeader header = ReadHeader();
    const std::int32_t first = header.NextEndingBlock;
    TVersoBlockHeader block;
    block.NextNumber = first + 1;
    WriteBlock(first, block);
    block.NextNumber = Last;
    WriteBlock(first + 1, block);
    header.NextEndingBlock = first + 2;
    header.NextFreeBlock = first;
    WriteHeader(header);
  }

  std::map<std::int32_t, std::string> Notes;
};

// The blocks of the first rows, as the notes' sizes lay them out: row 1
// blocks 1-2, row 2 blocks 3-4, row 3 blocks 5-7 (6 and 7 kept past its
// shrunk value), row 4 block 8 (kept by its null field).
struct TDamage {
  const char* Name;
  std::function<void(TsBlobChainDamage&)> Apply;
  std::string Finding;  // empty: the table is sound
  bool Forced;
};

TEST_F(TsBlobChainDamage, ADamagedLinkIsMendedBeforeAnyWriteFollowsIt) {
  ASSERT_EQ(ReadBlock(2).PrevNumber, 1);
  ASSERT_EQ(ReadBlock(7).PrevNumber, 6);
  ASSERT_EQ(ReadBlock(8).TotalLength, 0);
  ASSERT_EQ(ReadHeader().NextFreeBlock, 0);
  const std::string headPointer = "Invalid free BLOB block pointer in header";
  const std::string backPointer = "Invalid previous block pointer in BLOB file for physical record # ";
  const std::vector<TDamage> damages = {
      {"free pointer into a value's second block", [](auto& T) { T.SetFreeHead(2); },
       headPointer, true},
      {"free pointer onto a value's first block", [](auto& T) { T.SetFreeHead(3); },
       headPointer, false},
      {"free pointer onto a block kept past a value's end", [](auto& T) { T.SetFreeHead(7); },
       headPointer, false},
      {"free pointer onto a null field's kept chain", [](auto& T) { T.SetFreeHead(8); },
       headPointer, true},
      {"free block linking into a value", [](auto& T) { T.AddFreeBlocks(4); },
       "Invalid free BLOB block pointer in block # ", false},
      {"free block linking back to the head", [](auto& T) { T.AddFreeBlocks(T.ReadHeader().NextEndingBlock); },
       "Invalid free BLOB block pointer in block # ", true},
      {"back pointer of a second block", [](auto& T) { T.SetPrevNumber(2, 4); },
       backPointer + "1 ", true},
      {"back pointer of a first block", [](auto& T) { T.SetPrevNumber(3, 2); },
       backPointer + "2 ", false},
      {"a sound free chain", [](auto& T) { T.AddFreeBlocks(0); }, "", false},
  };
  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.Name);
    MakeTable();
    damage.Apply(*this);
    const bool sound = damage.Finding.empty();
    TLogLines found;
    EXPECT_EQ(Check(true, false, found), sound) << Joined(found);
    if (!sound) {
      EXPECT_TRUE(HasLine(found, damage.Finding)) << Joined(found);
      TLogLines mended;
      Check(false, damage.Forced, mended);
      EXPECT_TRUE(HasLine(mended, damage.Finding)) << Joined(mended);
      TLogLines clean;
      EXPECT_TRUE(Check(true, false, clean)) << Joined(clean);
    }
    {
      auto log = NewCursor();
      log->OpenCursor();
      for (std::int32_t id = FirstRows + 1; id <= FirstRows + MoreRows; ++id) Append(*log, id);
      log->CloseCursor();
    }
    if (sound) {
      EXPECT_EQ(ReadHeader().NextFreeBlock, 0) << "the free blocks were not used";
    }
    EXPECT_EQ(StoredNotes(), Notes);
    TLogLines after;
    EXPECT_TRUE(Check(true, false, after)) << Joined(after);
  }
}

// A write that comes before any repair takes no block a value holds or
// keeps from the free chain: it passes the chain over, the log says so,
// and every value reads back byte for byte. A sound free chain is still
// used (the case in the test above).
TEST_F(TsBlobChainDamage, AWriteBeforeAnyRepairPassesOverAFreeHeadInUse) {
  const std::string headPointer = "Invalid free BLOB block pointer in header";
  const std::vector<TDamage> damages = {
      {"free pointer into a value's second block", [](auto& T) { T.SetFreeHead(2); },
       headPointer, false},
      {"free pointer onto a value's first block", [](auto& T) { T.SetFreeHead(3); },
       headPointer, false},
      {"free pointer onto a block kept past a value's end", [](auto& T) { T.SetFreeHead(7); },
       headPointer, false},
      {"free pointer onto a null field's kept chain", [](auto& T) { T.SetFreeHead(8); },
       headPointer, false},
      {"free blocks leading into a value", [](auto& T) { T.AddFreeBlocks(4); }, headPointer,
       false},
      {"free blocks linking back to the head",
       [](auto& T) { T.AddFreeBlocks(T.ReadHeader().NextEndingBlock); }, headPointer, false},
  };
  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.Name);
    MakeTable();
    damage.Apply(*this);
    {
      auto log = NewCursor();
      log->OpenCursor();
      for (std::int32_t id = FirstRows + 1; id <= FirstRows + MoreRows; ++id) Append(*log, id);
      log->CloseCursor();
    }
    EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "kein freier Block"));
    EXPECT_EQ(StoredNotes(), Notes);
    TLogLines found;
    EXPECT_FALSE(Check(true, false, found));
    EXPECT_TRUE(HasLine(found, damage.Finding)) << Joined(found);
    TLogLines mended;
    Check(false, false, mended);
    TLogLines clean;
    EXPECT_TRUE(Check(true, false, clean)) << Joined(clean);
    EXPECT_EQ(StoredNotes(), Notes);
  }
}

// A value grows into the blocks its slot keeps only while each links back
// to the one before and nothing else holds it; otherwise the write is
// refused for ever after. Such a kept link is told, and repair cuts it so
// that the value grows into blocks of its own, every other value whole.
struct TKeptDamage {
  const char* Name;
  std::function<void(TsBlobChainDamage&)> Apply;
  std::string Finding;
  std::int32_t Grown;  // the row whose note then grows
};

TEST_F(TsBlobChainDamage, AKeptLinkThatAWriteCouldNotFollowIsToldAndCut) {
  ASSERT_EQ(ReadBlock(7).NextNumber, 0);
  const std::string intoValue = "Recursive intra-block pointer in BLOB file for physical record # 3 ";
  const std::string invalid = "Invalid intra-block pointer in BLOB file for physical record # 3 ";
  const std::vector<TKeptDamage> damages = {
      {"a kept tail linking to another value's first block",
       [](auto& T) { T.SetNextNumber(7, 1); }, intoValue, 3},
      {"a kept tail linking into another value's second block",
       [](auto& T) { T.SetNextNumber(7, 4); }, intoValue, 3},
      {"a kept tail linking past the file",
       [](auto& T) { T.SetNextNumber(7, T.ReadHeader().NextEndingBlock + 5); }, invalid, 3},
      // The block does not link back, so it belongs to no kept chain: the
      // free chain through it stays sound and is used.
      {"a kept tail linking to a free block that does not link back",
       [](auto& T) {
         T.AddFreeBlocks(0);
         T.SetNextNumber(7, T.ReadHeader().NextFreeBlock + 1);
       },
       invalid, 3},
      {"a null field's kept chain on another value's first block",
       [](auto& T) { T.SetNullFieldBlock(4, 1); },
       "Invalid BLOB offset in BLOB file for physical record # 4 ", 4},
  };
  for (const TKeptDamage& damage : damages) {
    SCOPED_TRACE(damage.Name);
    MakeTable();
    damage.Apply(*this);
    TLogLines found;
    EXPECT_FALSE(Check(true, false, found));
    EXPECT_TRUE(HasLine(found, damage.Finding)) << Joined(found);
    EXPECT_FALSE(HasLine(found, "Invalid free BLOB block pointer")) << Joined(found);
    TLogLines mended;
    Check(false, false, mended);
    EXPECT_TRUE(HasLine(mended, damage.Finding)) << Joined(mended);
    TLogLines clean;
    EXPECT_TRUE(Check(true, false, clean)) << Joined(clean);
    {
      auto log = NewCursor();
      log->OpenCursor();
      ChangeNote(*log, damage.Grown, NoteFor(damage.Grown) + NoteFor(damage.Grown));
      for (std::int32_t id = FirstRows + 1; id <= FirstRows + MoreRows; ++id) Append(*log, id);
      log->CloseCursor();
    }
    EXPECT_EQ(ReadHeader().NextFreeBlock, 0) << "the free blocks were not used";
    EXPECT_EQ(StoredNotes(), Notes);
    TLogLines after;
    EXPECT_TRUE(Check(true, false, after)) << Joined(after);
  }
}

// An end counter lowered by 5 below what the file holds (the data file's
// records, the BLOB file's blocks): the open refuses the table with the
// damaged-file code before the first of five appends and writes nothing,
// so none lands on a row or a value; verification finds the counter and repair mends it, and then
// twenty more rows with values leave every earlier row and value whole.
struct TLoweredCounter {
  const char* File;
  std::string Finding;
};

TEST_F(TsBlobChainDamage, ALoweredEndCounterIsRefusedBeforeAnyWriteAndMendedByRepair) {
  const std::vector<TLoweredCounter> counters = {{"Log.dat", "Physical record count not correct"},
                                                 {"Log.blb", "Physical BLOB block count not correct"}};
  for (const TLoweredCounter& counter : counters) {
    SCOPED_TRACE(counter.File);
    MakeTable();
    SetHeaderWord(counter.File, EndCounterAt, HeaderWord(counter.File, EndCounterAt) - 5);
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const char* file : {"Log.dat", "Log.idx", "Log.blb"}) before[file] = ReadTestBytes(Folder.File(file));
    EXPECT_EQ(ErrorCodeOf([&] { AppendRows(FirstRows + 1, FirstRows + 5); }), VERSO_HEADERCORRUPT);
    for (const auto& [file, bytes] : before) EXPECT_EQ(ReadTestBytes(Folder.File(file)), bytes) << file;
    TLogLines found;
    EXPECT_FALSE(Check(true, false, found));
    EXPECT_TRUE(HasLine(found, counter.Finding)) << Joined(found);
    TLogLines mended;
    Check(false, false, mended);
    EXPECT_TRUE(HasLine(mended, counter.Finding + ", error fixed")) << Joined(mended);
    AppendMoreRows();
    EXPECT_EQ(StoredNotes(), Notes);
    TLogLines after;
    EXPECT_TRUE(Check(true, false, after)) << Joined(after);
  }
}

// What a writer put past the ends ahead of its headers is no lowered
// counter: without the interrupted-write mark (a table held alone writes
// its units before its headers) the table opens as before.
TEST_F(TsBlobChainDamage, UnitsAWriterPutPastTheEndsAheadOfItsHeadersStillOpen) {
  UncountLastRow();
  EXPECT_EQ(OpenCode(), VERSO_NONE);
}

// Behind the interrupted-write mark the open takes the row past the end
// in, and with it the blocks of its note: the values written next go
// after them, and every note reads back whole.
TEST_F(TsBlobChainDamage, AnInterruptedWriteTakesInTheBlocksOfTheRowItLeft) {
  UncountLastRow();
  std::fstream data(Folder.File("Log.dat"), std::ios::binary | std::ios::in | std::ios::out);
  data.seekp(MarkAt);
  data.put(1);
  data.close();
  AppendMoreRows();
  EXPECT_EQ(StoredNotes(), Notes);
  TLogLines after;
  EXPECT_TRUE(Check(true, false, after)) << Joined(after);
}

}  // namespace

}  // namespace blob_chain_damage_test
