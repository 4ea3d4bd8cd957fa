// Optimising and copying a table. Optimising rewrites the table in the
// order of an index without its free slots: every row stays with its
// record ID, values, BLOB and auto-increment value, the files shrink, and a
// failure part-way leaves the files as they were. Copying makes a table of
// the visible rows in this database, another folder or memory, with or
// without the indexes and the rows.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FaultyFile.h"
#include "tests/tablestore/FolderDatabase.h"
#include "tests/tablestore/RunnerTable.h"

namespace table_optimize_copy_test {

namespace {

using namespace runnertable;
using TBytes = std::vector<std::uint8_t>;
// Every test starts from the same table, which MakeTable writes with known gaps, and compares what
// an optimise or a copy leaves with ExpectedRows, a list computed without reading the table.
// TableRows and Rows turn stored records into plain TRow values, so that one comparison covers
// record IDs, fields, BLOBs and order. VerifiesClean adds the engine's own check of the files. The
// helpers open their own exclusive cursors, so a test closes or drops its cursor on a table before
// it calls them. Tests of refusals and failures compare raw file bytes instead of rows.
constexpr std::uint16_t NotesField = 5;
// Keep this even: the tests expect RowCount / 2 rows after the even ones are deleted. With 40 the
// 20 odd rows remain; with 41 there would be 21, but 41 / 2 gives 20.
constexpr std::int32_t RowCount = 40;

// One row as the tests compare it.
struct TRow {
  // The engine's record ID, read from the record itself and not from a field.
  std::int32_t ID = 0;
  std::int32_t Nr = 0;
  std::int32_t Chip = 0;
  std::int32_t Auto = 0;
  std::string Name;
  std::string Notes;
  // The default comparison covers every member, so a lost BLOB or a renumbered Auto fails a test
  // just as a missing row does.
  friend bool operator==(const TRow&, const TRow&) = default;
};

// The text follows from Nr alone, so a BLOB attached to the wrong row shows up. Nr 3 gives 700
// times 'd' (3 % 26 = 3), Nr 27 gives 700 times 'b' (27 % 26 = 1), and Nr 4 gives an empty string,
// for which Append stores no BLOB.
std::string NotesFor(std::int32_t Nr) {
  return Nr % 3 == 0 ? std::string(700, static_cast<char>('a' + Nr % 26)) : std::string();
}

// Fixture with the builders and readers for the "Punches" table. The static helpers work on any
// cursor the caller has opened; the others take a table name and fall back to the fixture's
// database.
class TsTableOptimizeCopy : public TsFolderDatabase {
protected:
  // The cursor comes back closed and belongs to the caller; without a Database it works on Db. It
  // is exclusive because OptimizeTable refuses a shared one with VERSO_NEEDEXCLACCESS.
  std::unique_ptr<TVersoCursor> NewCursor(const std::string& Name,
                                          TVersoDatabaseManager* Database = nullptr) {
    auto cursor = std::make_unique<TVersoCursor>(Database ? Database : Db);
    cursor->SetTableName(Name);
    cursor->Exclusive = true;
    return cursor;
  }

  // "Punches": RowCount rows, Nr 1.., chips falling as Nr rises, every
  // third row with a BLOB; the even rows deleted again, so that the data
  // and BLOB files hold free space.
  void MakeTable(TVersoDatabaseManager* Database = nullptr) {
    auto cursor = NewCursor("Punches", Database);
    std::vector<TVersoFieldDefinition> fields = RunnerFields(true);
    fields.push_back(enginetest::Field(NotesField, "Notes", vdtBlob));
    CreateTable(*cursor, {}, false, fields, 1, RunnerIndexes(true), true);
    for (std::int32_t nr = 1; nr <= RowCount; ++nr) Append(*cursor, nr);
    // The deletion walks the primary index. Of the BLOBs, those of Nr 6, 12, 18, 24, 30 and 36 go
    // with their rows, while 3, 9, 15, 21, 27, 33 and 39 keep theirs.
    cursor->SetIndexPos(0);
    TBytes record(cursor->RecordSize());
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0)
      if (Int(*cursor, record.data(), NrField) % 2 == 0) cursor->DeleteRecord(record.data(), true);
    // Closed here so that the callers can measure the finished files and open the table
    // exclusively.
    cursor->CloseCursor();
  }

  static void PutInt(const TVersoCursor& C, std::uint8_t* Record, std::uint16_t Num,
                     std::int32_t Value) {
    const TVersoFieldDefinition* field = C.FieldDefinition(Num);
    // A field starts with a byte that tells whether it has a value; the value itself follows one
    // byte later. Without the 1, Int would read the field back as null.
    Record[field->Offset] = 1;
    PutInt32LE(Record + field->Offset + 1, Value);
  }
  static std::int32_t Int(const TVersoCursor& C, const std::uint8_t* Record, std::uint16_t Num) {
    const TVersoFieldDefinition* field = C.FieldDefinition(Num);
    // A null field gives -1, a value that MakeTable stores in no field, so it cannot pass for real
    // data.
    return Record[field->Offset] ? GetInt32LE(Record + field->Offset + 1) : -1;
  }

  // The cursor must be open. Nr also decides the chip, name and notes; Auto is left for the engine
  // to fill, which gives each row of a fresh table an Auto equal to its Nr.
  static void Append(TVersoCursor& C, std::int32_t Nr) {
    TBytes record(C.RecordSize(), 0);
    C.InitRecord(record.data());
    PutInt(C, record.data(), NrField, Nr);
    // Chips run against Nr, 999 for Nr 1 down to 961 for Nr 39, so chip order and the order of
    // appending can't be confused.
    PutInt(C, record.data(), ChipField, 1000 - Nr);
    const std::string name = "Runner " + std::to_string(Nr);
    C.PutField(NameField, record.data(), reinterpret_cast<const std::uint8_t*>(name.c_str()));
    const std::string notes = NotesFor(Nr);
    if (!notes.empty()) {
      // The BLOB is opened and filled through the record buffer before that buffer is appended,
      // and released only after the append.
      C.OpenBlob(NotesField, record.data(), BlobOpenReadWrite);
      C.PutBlob(NotesField, record.data(), false, static_cast<std::int32_t>(notes.size()),
                reinterpret_cast<const std::uint8_t*>(notes.data()), 0);
    }
    C.AppendRecord(record.data(), true, true, false, false, false);
    C.FreeAllBlobs(true);
  }

  // The row of the highest record ID: the one appended last.
  static TBytes Newest(TVersoCursor& C) {
    TBytes record(C.RecordSize());
    TBytes newest(C.RecordSize(), 0);
    C.SetIndexPos(VersoPhysicalOrderPos);
    C.SetToBegin();
    while (C.GetNextRecord(record.data()) == 0)
      if (GetRecordID(record.data()) > GetRecordID(newest.data())) newest = record;
    return newest;
  }

  // The rows of an open cursor in its order, found by field name.
  static std::vector<TRow> Rows(TVersoCursor& C) {
    std::vector<TRow> rows;
    TBytes record(C.RecordSize());
    C.SetToBegin();
    while (C.GetNextRecord(record.data()) == 0) {
      TRow row;
      row.ID = GetRecordID(record.data());
      // Looks the field up by name, so the reading does not depend on how the table numbers its
      // fields. The result is 0 when no field has the name.
      const auto num = [&](const char* Name) {
        for (std::uint16_t pos = 1; pos <= C.FieldCount(); ++pos)
          if (C.FieldDefinition(pos)->FieldName == Name) return pos;
        return std::uint16_t{0};
      };
      row.Nr = Int(C, record.data(), num("Nr"));
      row.Chip = Int(C, record.data(), num("Chip"));
      row.Auto = Int(C, record.data(), num("Auto"));
      const TVersoFieldDefinition* name = C.FieldDefinition(num("Name"));
      // Skips the leading null byte and reads up to the terminating zero of the stored text.
      row.Name = reinterpret_cast<const char*>(record.data() + name->Offset + 1);
      const TBytes notes = C.ReadBlobValue(*C.FieldDefinition(num("Notes")), record.data());
      row.Notes.assign(notes.begin(), notes.end());
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<TRow> TableRows(const std::string& Name, std::uint8_t IndexPos,
                              TVersoDatabaseManager* Database = nullptr) {
    auto cursor = NewCursor(Name, Database);
    cursor->OpenCursor();
    cursor->SetIndexPos(IndexPos);
    std::vector<TRow> rows = Rows(*cursor);
    cursor->CloseCursor();
    return rows;
  }

  // The rows MakeTable leaves, in chip order.
  static std::vector<TRow> ExpectedRows() {
    std::vector<TRow> rows;
    for (std::int32_t nr = RowCount; nr >= 1; --nr)
      if (nr % 2 == 1)
        rows.push_back({nr, nr, 1000 - nr, nr, "Runner " + std::to_string(nr), NotesFor(nr)});
    return rows;
  }

  ::testing::AssertionResult VerifiesClean(const std::string& Name,
                                           TVersoDatabaseManager* Database = nullptr) {
    auto cursor = NewCursor(Name, Database);
    std::vector<std::string> lines;
    cursor->OnLog = [&lines](const std::string& Line) { lines.push_back(Line); };
    // The first argument asks for verification only, so nothing is repaired here.
    const bool valid = cursor->RepairTable(true, false, false, true, false, false);
    // A sound table logs just its start and end lines. A further line is a finding and fails the
    // check even when the answer is valid; the failure message then carries the whole log.
    if (valid && lines.size() == 2) return ::testing::AssertionSuccess();
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return ::testing::AssertionFailure() << text;
  }

  std::uintmax_t Size(const std::string& Name) const {
    return std::filesystem::file_size(Folder.File(Name));
  }
  bool Exists(const std::string& Name) const { return std::filesystem::exists(Folder.File(Name)); }
  TBytes Bytes(const std::string& Name) const {
    std::ifstream in(Folder.File(Name), std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
  }

};

TEST_F(TsTableOptimizeCopy, OptimiseKeepsEveryRowInTheIndexOrderAndDropsTheFreeSpace) {
  for (const bool suppressBackups : {false, true}) {
    SCOPED_TRACE(suppressBackups ? "backups suppressed" : "backups kept");
    // The backups go as well, else those of the first round would make the second, which expects
    // none, fail.
    for (const char* file : {"Punches.dat", "Punches.idx", "Punches.blb", "Punches.dbk",
                             "Punches.ibk", "Punches.bbk"})
      std::filesystem::remove(Folder.File(file));
    MakeTable();
    const std::uintmax_t dataSize = Size("Punches.dat");
    const std::uintmax_t blobSize = Size("Punches.blb");
    auto cursor = NewCursor("Punches");
    std::vector<std::uint16_t> progress;
    cursor->OnProgress = [&progress](std::uint16_t Percent) { progress.push_back(Percent); };
    cursor->OptimizeTable("ChipIndex", suppressBackups, true);
    EXPECT_FALSE(cursor->IsOpen());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);

    // Physical order now is chip order, and both indexes find every row.
    EXPECT_EQ(TableRows("Punches", VersoPhysicalOrderPos), ExpectedRows());
    EXPECT_EQ(TableRows("Punches", ChipIndexPos), ExpectedRows());
    // Only the number is compared, because the primary index gives the rows in another order than
    // ExpectedRows.
    EXPECT_EQ(TableRows("Punches", 0).size(), ExpectedRows().size());
    EXPECT_LT(Size("Punches.dat"), dataSize);
    EXPECT_LT(Size("Punches.blb"), blobSize);
    EXPECT_TRUE(VerifiesClean("Punches"));
    for (const char* backup : {"Punches.dbk", "Punches.ibk", "Punches.bbk"})
      EXPECT_EQ(Exists(backup), !suppressBackups) << backup;

    // No free slot is left, and the counters go on where they stood.
    cursor->OpenCursor();
    EXPECT_EQ(cursor->TableManager()->GetPhysicalRecordsUsed(), RowCount / 2);
    // The next free number lies past the 20 used slots, so no gap is left among them.
    EXPECT_GT(cursor->TableManager()->GetNextFreeRecordNumber(), RowCount / 2);
    Append(*cursor, RowCount + 1);
    const TBytes record = Newest(*cursor);
    // The new row gets 41 although the table now holds only 20 rows: the counters are carried
    // over, not derived from the rows.
    EXPECT_EQ(GetRecordID(record.data()), RowCount + 1);
    EXPECT_EQ(Int(*cursor, record.data(), AutoField), RowCount + 1);
    cursor->CloseCursor();
  }
}

TEST_F(TsTableOptimizeCopy, OptimiseWorksOnATableInMemory) {
  TVersoDatabaseManager* memory = Session->OpenDatabase("Memory", "", false);
  MakeTable(memory);
  auto cursor = NewCursor("Punches", memory);
  cursor->OptimizeTable("ChipIndex", false, false);
  cursor.reset();
  EXPECT_EQ(TableRows("Punches", VersoPhysicalOrderPos, memory), ExpectedRows());
  EXPECT_TRUE(VerifiesClean("Punches", memory));
  Session->CloseDatabase(memory);
}

TEST_F(TsTableOptimizeCopy, OptimiseRefusesWhatItCannotDoAndLeavesTheFilesAlone) {
  MakeTable();
  const TBytes data = Bytes("Punches.dat");
  const TBytes index = Bytes("Punches.idx");
  struct TCase {
    const char* Name;
    std::function<void(TVersoCursor&)> Prepare;
    const char* IndexName;
    std::uint16_t Code;
  };
  const std::vector<TCase> cases = {
      {"open cursor", [](TVersoCursor& C) { C.OpenCursor(); }, "ChipIndex", VERSO_TABLEOPEN},
      {"shared cursor", [](TVersoCursor& C) { C.Exclusive = false; }, "ChipIndex", VERSO_NEEDEXCLACCESS},
      {"read-only cursor", [](TVersoCursor& C) { C.ReadOnly = true; }, "ChipIndex", VERSO_OSEACCES},
      {"unknown index", [](TVersoCursor&) {}, "NoSuchIndex", VERSO_INVALIDINDEXNAME},
  };
  for (const TCase& refusal : cases) {
    SCOPED_TRACE(refusal.Name);
    auto cursor = NewCursor("Punches");
    refusal.Prepare(*cursor);
    // Backups are asked for, so the missing .dbk file below shows that the refusal came before a
    // backup was made.
    EXPECT_EQ(ErrorCodeOf([&] { cursor->OptimizeTable(refusal.IndexName, false, false); }),
              refusal.Code);
    // The first case leaves its cursor open; it is closed before the files are read.
    if (cursor->IsOpen()) cursor->CloseCursor();
    EXPECT_EQ(Bytes("Punches.dat"), data);
    EXPECT_EQ(Bytes("Punches.idx"), index);
    EXPECT_FALSE(Exists("Punches.dbk"));
  }
}

TEST_F(TsTableOptimizeCopy, AFullDiskDuringOptimiseLeavesTheTableAsItWasAndNoWorkFiles) {
  MakeTable();
  const TBytes data = Bytes("Punches.dat");
  const TBytes index = Bytes("Punches.idx");
  const TBytes blobs = Bytes("Punches.blb");
  // Counting the folder's entries catches a leftover of whatever name, be it a work file or a
  // backup.
  const auto filesBefore = std::distance(std::filesystem::directory_iterator(Folder.Path()),
                                         std::filesystem::directory_iterator());
  // The larger the limit, the further the rewrite can get before the disk is full.
  for (const std::int64_t limit : {0, 4096, 20000}) {
    SCOPED_TRACE(limit);
    TFaultyFilePlan plan;
    plan.DiskFullAfter(limit);
    std::uint16_t code = 0;
    {
      // The fault plan and the cursor both end with this block, so the comparisons below read the
      // files undisturbed.
      TFaultyFileScope scope(plan);
      auto cursor = NewCursor("Punches");
      code = ErrorCodeOf([&] { cursor->OptimizeTable("ChipIndex", false, false); });
    }
    EXPECT_NE(code, 0);
    EXPECT_EQ(Bytes("Punches.dat"), data);
    EXPECT_EQ(Bytes("Punches.idx"), index);
    EXPECT_EQ(Bytes("Punches.blb"), blobs);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder.Path()),
                            std::filesystem::directory_iterator()),
              filesBefore);
  }
  EXPECT_TRUE(VerifiesClean("Punches"));
}

// --- Copying -------------------------------------------------------------------------------------

TEST_F(TsTableOptimizeCopy, CopyMakesTheTableElsewhereWithOrWithoutIndexesAndRows) {
  MakeTable();
  TTempFolder other;
  struct TCase {
    const char* Name;
    // Empty means the source's own database; otherwise it is a folder path or the name of the
    // memory database, which is accepted in either case.
    std::string Database;  // as the caller names it
    bool CopyIndexes;
    bool CopyData;
  };
  const std::vector<TCase> cases = {
      {"same database, everything", "", true, true},
      {"other folder, everything", other.Path(), true, true},
      {"other folder without indexes", other.Path(), false, true},
      {"other folder, structure only", other.Path(), true, false},
      {"memory, everything", "Memory", true, true},
      {"memory without indexes", "MEMORY", false, true},
  };
  for (const TCase& copy : cases) {
    SCOPED_TRACE(copy.Name);
    auto source = NewCursor("Punches");
    source->OpenCursor();
    // The rows are copied in the cursor's order, which is why a copy without indexes holds them
    // physically in chip order.
    source->SetIndexPos(ChipIndexPos);
    // Three cases write "Copied" into the same folder with no clean-up between them, so a copy has
    // to replace the table an earlier one left.
    source->CopyTable(copy.Database, "Copied", copy.CopyIndexes, false, copy.CopyData);
    EXPECT_TRUE(source->IsOpen());
    // Copying rows runs the source cursor to its end; copying only the structure does not move it
    // there.
    EXPECT_EQ(source->IsEOF(), copy.CopyData);
    source->CloseCursor();

    TVersoDatabaseManager* target =
        copy.Database.empty() ? Db
                              : (copy.Database == other.Path()
                                     ? Session->OpenDatabase("", other.Path(), false)
                                     : Session->OpenDatabase("Memory", "", false));
    auto copied = NewCursor("Copied", target);
    copied->OpenCursor();
    // The primary index is not counted, so the chip index alone makes 1.
    EXPECT_EQ(copied->IndexCount(), copy.CopyIndexes ? 1 : 0);
    EXPECT_EQ(copied->AutoPrimaryIndex(), !copy.CopyIndexes);
    copied->SetIndexPos(copy.CopyIndexes ? ChipIndexPos : VersoPhysicalOrderPos);
    const std::vector<TRow> rows = Rows(*copied);
    EXPECT_EQ(rows, copy.CopyData ? ExpectedRows() : std::vector<TRow>{});
    // The counters go on where the source's stood.
    Append(*copied, 500);
    const TBytes record = Newest(*copied);
    EXPECT_EQ(GetRecordID(record.data()), copy.CopyData ? RowCount + 1 : 1);
    copied->CloseCursor();
    // The cursor refers to the target database and has to go before that database is closed.
    copied.reset();
    if (target != Db) {
      EXPECT_TRUE(VerifiesClean("Copied", target));
      Session->CloseDatabase(target);
    } else {
      EXPECT_TRUE(VerifiesClean("Copied"));
    }
  }
  EXPECT_TRUE(std::filesystem::exists(other.File("Copied.dat")));
}

TEST_F(TsTableOptimizeCopy, CopyTakesOnlyTheRowsTheCursorSees) {
  MakeTable();
  auto source = NewCursor("Punches");
  source->OpenCursor();
  source->SetIndexPos(ChipIndexPos);
  std::int32_t handle = 0;
  // Among the odd rows the filter leaves Nr 1, 3, 5, 7 and 9.
  source->AddFilter("Nr < 10", nullptr, false, {}, false, true, false, false, handle);
  source->ActivateFilter(handle);
  source->CopyTable("", "Copied", true, false, true);
  source->CloseCursor();
  std::vector<TRow> expected;
  // The expected rows keep their original record IDs, so this also checks that a filtered copy
  // does not renumber them.
  for (const TRow& row : ExpectedRows())
    if (row.Nr < 10) expected.push_back(row);
  EXPECT_EQ(TableRows("Copied", ChipIndexPos), expected);
}

TEST_F(TsTableOptimizeCopy, CopyNeedsAnOpenCursor) {
  MakeTable();
  auto source = NewCursor("Punches");
  // The cursor has its table name but was never opened; the copy must fail without creating a
  // target file.
  EXPECT_EQ(ErrorCodeOf([&] { source->CopyTable("", "Copied", true, false, true); }),
            VERSO_OSENOENT);
  EXPECT_FALSE(Exists("Copied.dat"));
}

}  // namespace

}  // namespace table_optimize_copy_test
