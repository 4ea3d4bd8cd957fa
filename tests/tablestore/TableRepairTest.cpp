// Verification and repair of a table: a sound table verifies clean, each
// kind of damage is found by verification (which writes nothing), mended
// by repair with its log lines, and afterwards the table verifies clean
// with every row it could read. The interrupted-write mark is one of the
// damages: repair rebuilds the indexes and clears it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/IndexKeys.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FaultyFile.h"
#include "tests/tablestore/FolderDatabase.h"
#include "tests/tablestore/LogLines.h"
#include "tests/tablestore/PunchTableFixture.h"
#include "tests/tablestore/RunnerTable.h"

namespace table_repair_test {

namespace {

using namespace runnertable;
using TBytes = std::vector<std::uint8_t>;
using TLines = TLogLines;

constexpr std::int32_t RowCount = 6;

class TsTableRepair : public TsFolderDatabase {
public:
  static void SetInt(const TVersoCursor& C, std::uint8_t* Record, std::uint16_t Num,
                     std::int32_t Value) {
    const TVersoFieldDefinition* field = C.FieldDefinition(Num);
    Record[field->Offset] = 1;
    PutInt32LE(Record + field->Offset + 1, Value);
  }

protected:
  void SetUp() override {
    TsFolderDatabase::SetUp();
    MakeTable();
  }

  // A fresh table of RowCount rows, Nr 1.. and chip 10 times Nr.
  void MakeTable() {
    std::error_code ignored;
    for (const char* extension : {".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk"})
      std::filesystem::remove(File(std::string("Punches") + extension), ignored);
    auto creator = NewCursor();
    CreateTable(*creator, {}, false, RunnerFields(true), 1, RunnerIndexes(true), true);
    for (std::int32_t nr = 1; nr <= RowCount; ++nr) Append(*creator, nr, nr * 10);
    creator->CloseCursor();
  }

  std::unique_ptr<TVersoCursor> NewCursor(const std::string& Table = "Punches") {
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName(Table);
    cursor->Exclusive = true;
    return cursor;
  }

  static std::int32_t IntField(const TVersoCursor& C, const std::uint8_t* Record,
                               std::uint16_t Num) {
    const TVersoFieldDefinition* field = C.FieldDefinition(Num);
    return Record[field->Offset] ? GetInt32LE(Record + field->Offset + 1) : -1;
  }

  // Rows after the first RowCount up to Nr Last, chip 10 times Nr.
  void AppendRowsUpTo(std::int32_t Last) {
    auto writer = NewCursor();
    writer->OpenCursor();
    for (std::int32_t nr = RowCount + 1; nr <= Last; ++nr) Append(*writer, nr, nr * 10);
    writer->CloseCursor();
  }

  static void Append(TVersoCursor& C, std::int32_t Nr, std::int32_t Chip) {
    TBytes record(C.RecordSize(), 0);
    SetInt(C, record.data(), NrField, Nr);
    SetInt(C, record.data(), ChipField, Chip);
    C.AppendRecord(record.data(), true, true, false, false, false);
  }

  // Runs one check on a fresh cursor; the log lines it wrote.
  bool Check(bool VerifyOnly, TLines& Lines, bool Force = false) {
    auto cursor = NewCursor();
    cursor->OnLog = [&Lines](const std::string& Line) { Lines.push_back(Line); };
    return cursor->RepairTable(VerifyOnly, false, false, true, Force, false);
  }

  // The error code of one check whose Read-th read of the file ending in
  // Suffix fails.
  std::uint16_t CheckFailingRead(bool VerifyOnly, const char* Suffix, std::int64_t Read) {
    TFaultyFilePlan plan;
    plan.SetNameFilter(Suffix);
    plan.FailAt(TVersoFileOperation::foRead, Read, EIO);
    TFaultyFileScope scope(plan);
    TLines lines;
    const std::uint16_t code = ErrorCodeOf([&] { Check(VerifyOnly, lines); });
    EXPECT_EQ(plan.FaultsInjected(), 1) << Joined(lines);
    return code;
  }

  // Damage done through an open cursor, written when it closes.
  void Damage(const std::function<void(TVersoCursor&)>& Step) {
    auto cursor = NewCursor();
    cursor->OpenCursor();
    Step(*cursor);
    cursor->CloseCursor();
  }

  // Nr values in the order of an index.
  std::vector<std::int32_t> Walk(const std::string& IndexName, std::uint16_t Num = NrField,
                                 const std::string& Table = "Punches") {
    auto cursor = NewCursor(Table);
    cursor->OpenCursor();
    cursor->SetIndexName(IndexName);
    std::vector<std::int32_t> values;
    TBytes record(cursor->RecordSize(), 0);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0)
      values.push_back(IntField(*cursor, record.data(), Num));
    cursor->CloseCursor();
    return values;
  }

  std::string File(const std::string& Name) const { return Folder.File(Name); }

  static TBytes FileBytes(const std::string& Name) {
    std::ifstream in(Name, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Whether the table carries the interrupted-write mark (read by a cursor
  // that opens without acting on it).
  bool Marked() {
    auto reader = NewCursor();
    reader->Repairing = true;
    reader->OpenCursor();
    const bool marked = reader->TableManager()->Data().IndexesPending();
    reader->CloseCursor();
    return marked;
  }

};

// Slot 3 (Nr 3, chip 30) and its neighbours are the damaged rows.
void SetSlot(TVersoCursor& C, std::int32_t Number,
             const std::function<void(TVersoRecordBuffer&)>& Change) {
  TVersoRecordBuffer* record = nullptr;
  ASSERT_TRUE(C.GetRecordBuffer(Number, record));
  Change(*record);
  record->SetDirty(true);
  C.PutRecordBuffer(record);
}

// Step on the chip index's tree with the key of slot Number's record;
// Chip, when not 0, takes the place of the record's chip in the key.
void WithChipKey(TVersoCursor& C, std::int32_t Number, std::int32_t Chip,
                 const std::function<void(TVersoIndexTree&, std::uint8_t*)>& Step) {
  TVersoTableManager& table = *C.TableManager();
  const TVersoIndexDefinition& index = table.GetIndexDefinition(ChipIndexPos);
  TVersoKeyComparison comparison(index, table.Data().FieldDefinitions(), C.LocaleID(), false);
  TVersoIndexTree tree(table.Index(), ChipIndexPos, &C);
  tree.SetKeyComparison(&comparison);
  TBytes record(C.RecordSize());
  ASSERT_TRUE(C.ReadRecordInto(Number, record.data()));
  if (Chip != 0) PutInt32LE(record.data() + C.FieldDefinition(ChipField)->Offset + 1, Chip);
  TBytes key(index.KeySize);
  BuildRecordKey(table, index, C.LocaleID(), record.data(), key.data());
  Step(tree, key.data());
}

void DropChipKey(TVersoCursor& C, std::int32_t Number) {
  WithChipKey(C, Number, 0, [Number](TVersoIndexTree& Tree, std::uint8_t* Key) {
    ASSERT_TRUE(Tree.FindKeyRecord(Key, Number));
    Tree.DeleteIndexKey(Key);
  });
}

// The chip index names slot Number under another chip value.
void MisKeyChip(TVersoCursor& C, std::int32_t Number, std::int32_t WrongChip) {
  DropChipKey(C, Number);
  WithChipKey(C, Number, WrongChip, [Number](TVersoIndexTree& Tree, std::uint8_t* Key) {
    Tree.InsertIndexKey(Key, Number);
  });
}

// What a write past the counted end may leave there: a whole row with its
// check (Nr 7, chip 70), the same row torn half-way, or zeros.
enum class TPastTheEnd { Sound, Torn, Zeros };

TBytes RecordPastTheEnd(TVersoCursor& C, TPastTheEnd Kind) {
  TBytes record(C.RecordSize(), 0);
  if (Kind == TPastTheEnd::Zeros) return record;
  EXPECT_TRUE(C.ReadRecordInto(RowCount, record.data()));
  TsTableRepair::SetInt(C, record.data(), NrField, RowCount + 1);
  TsTableRepair::SetInt(C, record.data(), ChipField, (RowCount + 1) * 10);
  PutRecordNumber(record.data(), RowCount + 1);
  PutRecordID(record.data(), RowCount + 1);
  PutRecordHash(record.data(), CalculateRecordHash(record.data(), C.RecordSize(),
                                                   C.TableManager()->Data().FieldDefinitions(),
                                                   false));
  if (Kind == TPastTheEnd::Torn)
    std::fill(record.begin() + static_cast<std::ptrdiff_t>(record.size() / 2), record.end(), 0);
  return record;
}

// The record goes past the data file's end behind the cursor's back; the
// header keeps counting the rows before it.
void AppendPastTheEnd(TVersoCursor& C, const std::string& DataFile, TPastTheEnd Kind) {
  const TBytes record = RecordPastTheEnd(C, Kind);
  std::ofstream out(DataFile, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
}

struct TDamageCase {
  const char* Name;
  std::function<void(TVersoCursor&)> Damage;
  TLines Found;   // what verification reports
  TLines Mended;  // what repair reports
};

TEST_F(TsTableRepair, ASoundTableVerifiesWithOnlyItsStartAndEndLines) {
  TLines lines;
  EXPECT_TRUE(Check(true, lines));
  ASSERT_EQ(lines.size(), 2u) << Joined(lines);
  EXPECT_EQ(lines[0].rfind("Verification of table Punches started at ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("Verification of table Punches completed at ", 0), 0u) << lines[1];
}

// Keys of the largest size on the smallest index page (two a page), put in
// in descending order: the tree they build verifies clean and every row
// is found through it in order.
TEST_F(TsTableRepair, ATreeOfTheLargestKeysBuiltDescendingVerifiesClean) {
  using enginetest::Field;
  constexpr std::int32_t Rows = 300;
  constexpr std::uint16_t LabelField = 2;
  const std::int32_t pageSize = 1024;
  // The key: the not-null byte and the text with its terminating zero.
  const std::int32_t largestKey = (pageSize - 13) / 3;
  const auto labelLength = static_cast<std::uint16_t>(largestKey - 2);
  TVersoIndexSlots indexes(VersoIndexSlotCount);
  indexes[0].KeyFields[0] = NrField;
  indexes[1].IndexName = "ByLabel";
  indexes[1].KeyUnique = true;
  indexes[1].KeyFields[0] = LabelField;
  TVersoTableProperties properties;
  properties.IndexPageSize = pageSize;
  auto cursor = NewCursor("Wide");
  CreateTable(*cursor, properties, true,
              {Field(NrField, "Nr", 6), Field(LabelField, "Label", 1, labelLength)}, 1, indexes,
              true);
  ASSERT_EQ(cursor->TableManager()->Index().GetIndexDefinition(1).KeySize, largestKey);
  for (std::int32_t nr = 1; nr <= Rows; ++nr) {
    TBytes record(cursor->RecordSize(), 0);
    SetInt(*cursor, record.data(), NrField, nr);
    const TVersoFieldDefinition* label = cursor->FieldDefinition(LabelField);
    record[label->Offset] = 1;
    const std::string text = "L" + std::to_string(100000 - nr);
    std::memcpy(record.data() + label->Offset + 1, text.data(), text.size());
    cursor->AppendRecord(record.data(), true, true, false, false, false);
  }
  cursor->CloseCursor();
  const std::vector<std::int32_t> order = Walk("ByLabel", NrField, "Wide");
  std::vector<std::int32_t> expected(Rows);
  for (std::int32_t i = 0; i < Rows; ++i) expected[static_cast<std::size_t>(i)] = Rows - i;
  EXPECT_EQ(order, expected);
  TLines lines;
  auto verifier = NewCursor("Wide");
  verifier->OnLog = [&lines](const std::string& Line) { lines.push_back(Line); };
  EXPECT_TRUE(verifier->RepairTable(true, false, false, true, false, false));
  EXPECT_EQ(lines.size(), 2u) << Joined(lines);
}

TEST_F(TsTableRepair, EachDamageIsFoundMendedAndEveryRowKept) {
  std::vector<TDamageCase> cases = {
      {"record count",
       [](TVersoCursor& C) { C.TableManager()->SetRecordCount(99); },
       {"Invalid total record count of 99"},
       {"Invalid total record count of 99, error fixed"}},
      {"missing index key", [](TVersoCursor& C) { DropChipKey(C, 3); },
       {"Indexes do not match record data and are invalid"},
       {"Indexes do not match record data and are invalid, starting to fix indexes",
        "Invalid indexes fixed"}},
      {"index page with a wrong key", [](TVersoCursor& C) { MisKeyChip(C, 3, 999); },
       {"Indexes do not match record data and are invalid"},
       {"Indexes do not match record data and are invalid, starting to fix indexes",
        "Invalid indexes fixed"}},
      {"free chain through a live record",
       [](TVersoCursor& C) { C.TableManager()->SetNextFreeRecordNumber(4); },
       {"Invalid free record list"},
       {"Invalid free record list, error fixed"}},
      {"duplicate record ID",
       [](TVersoCursor& C) { SetSlot(C, 3, [](TVersoRecordBuffer& R) { R.SetID(1); }); },
       {"Record ID 1 for physical record # 3 is invalid"},
       {"Record ID 1 for physical record # 3 is invalid, error fixed", "Invalid indexes fixed"}},
      {"record hash",
       [](TVersoCursor& C) {
         SetSlot(C, 2, [&](TVersoRecordBuffer& R) {
           R.Data()[C.FieldDefinition(NameField)->Offset + 1] = 'X';
         });
       },
       {"Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is "
        "most likely corrupted"},
       {"most likely corrupted, error fixed"}},
      {"duplicate record ID with the counter at its end",
       [](TVersoCursor& C) {
         C.TableManager()->Data().SetLastRecordID(2147483647);
         SetSlot(C, 3, [](TVersoRecordBuffer& R) { R.SetID(1); });
       },
       {"Record ID 1 for physical record # 3 is invalid",
        "Invalid next available record ID of 2147483647"},
       {"Record ID 1 for physical record # 3 is invalid, error fixed", "Invalid indexes fixed"}},
      {"record ID counter",
       [](TVersoCursor& C) { C.TableManager()->Data().SetLastRecordID(2); },
       {"Invalid next available record ID of 2"},
       {"Invalid next available record ID of 2, error fixed"}},
      {"interrupted write",
       [](TVersoCursor& C) {
         // The writer got the key out and died before its header cleared
         // the mark.
         DropChipKey(C, 4);
         C.FlushBuffers(true, false, false, true, false);
         C.TableManager()->Data().SetIndexesPending(true);
       },
       {"Interrupted write found", "Indexes do not match record data and are invalid"},
       {"Interrupted write found, indexes do not match record data, indexes are rebuilt",
        "Invalid indexes fixed"}},
  };
  for (const TPastTheEnd kind : {TPastTheEnd::Torn, TPastTheEnd::Zeros})
    cases.push_back({kind == TPastTheEnd::Torn ? "torn record past the end" : "zeros past the end",
                     [this, kind](TVersoCursor& C) {
                       AppendPastTheEnd(C, File("Punches.dat"), kind);
                     },
                     {"Physical record count not correct"},
                     {"Physical record # 7 past the counted end is incomplete, record dropped"}});
  for (const TDamageCase& damage : cases) {
    SCOPED_TRACE(damage.Name);
    MakeTable();
    Damage(damage.Damage);
    TLines found;
    EXPECT_FALSE(Check(true, found));
    for (const std::string& line : damage.Found) EXPECT_TRUE(HasLine(found, line)) << Joined(found);
    // Verification writes nothing: it finds the same again.
    TLines again;
    EXPECT_FALSE(Check(true, again));
    EXPECT_EQ(again.size(), found.size()) << Joined(again);
    TLines mended;
    EXPECT_FALSE(Check(false, mended));
    for (const std::string& line : damage.Mended)
      EXPECT_TRUE(HasLine(mended, line)) << Joined(mended);
    TLines clean;
    EXPECT_TRUE(Check(true, clean)) << Joined(clean);
    EXPECT_EQ(clean.size(), 2u) << Joined(clean);
    EXPECT_EQ(Walk(""), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Walk("ChipIndex", ChipField), (std::vector<std::int32_t>{10, 20, 30, 40, 50, 60}));
    EXPECT_FALSE(std::filesystem::exists(File("Punches.dbk")));
  }
}

TEST_F(TsTableRepair, RepairKeepsTheInterruptedWriteMarkUntilTheRebuildWentThrough) {
  Damage([](TVersoCursor& C) { C.TableManager()->Data().SetIndexesPending(true); });
  TLines lines;
  EXPECT_FALSE(Check(true, lines));
  auto reader = NewCursor();
  reader->Repairing = true;  // opens without mending the mark itself
  reader->OpenCursor();
  EXPECT_TRUE(reader->TableManager()->Data().IndexesPending());
  reader->CloseCursor();
  reader->Repairing = false;
  EXPECT_FALSE(Check(false, lines));
  reader->Repairing = true;
  reader->OpenCursor();
  EXPECT_FALSE(reader->TableManager()->Data().IndexesPending());
  reader->CloseCursor();
}

// A writer died after its record went out and before its header: the next
// writer counts the record in as a row only when it carries its check.
TEST_F(TsTableRepair, ARecordPastTheEndBecomesARowOnlyWhenItCarriesItsCheck) {
  const std::vector<std::pair<TPastTheEnd, std::vector<std::int32_t>>> cases = {
      {TPastTheEnd::Sound, {1, 2, 3, 4, 5, 6, 7}},
      {TPastTheEnd::Torn, {1, 2, 3, 4, 5, 6}},
      {TPastTheEnd::Zeros, {1, 2, 3, 4, 5, 6}}};
  for (const auto& [kind, rows] : cases) {
    SCOPED_TRACE(static_cast<int>(kind));
    MakeTable();
    Damage([&, kind = kind](TVersoCursor& C) {
      AppendPastTheEnd(C, File("Punches.dat"), kind);
      C.TableManager()->Data().SetIndexesPending(true);
    });
    EXPECT_EQ(Walk(""), rows);
    TLines lines;
    EXPECT_TRUE(Check(true, lines)) << Joined(lines);
    // A dropped record's slot is free for the next row.
    auto writer = NewCursor();
    writer->OpenCursor();
    Append(*writer, 8, 80);
    EXPECT_EQ(writer->PhysicalRecordNumber(), kind == TPastTheEnd::Sound ? 8 : 7);
    writer->CloseCursor();
    std::vector<std::int32_t> more = rows;
    more.push_back(8);
    EXPECT_EQ(Walk(""), more);
  }
}

// Slot Number takes the chip of another row behind the index's back.
void TakeChip(TVersoCursor& C, std::int32_t Number, std::int32_t Chip) {
  DropChipKey(C, Number);
  SetSlot(C, Number, [&](TVersoRecordBuffer& R) {
    TsTableRepair::SetInt(C, R.Data(), ChipField, Chip);
    R.SetHash(CalculateRecordHash(R.Data(), C.RecordSize(),
                                  C.TableManager()->Data().FieldDefinitions(), false));
  });
}

TEST_F(TsTableRepair, ARecordWhoseUniqueKeyIsTakenMovesWholeIntoTheTableOfLostRows) {
  // Twice, so that a second repair adds to the rows an earlier one kept.
  const std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> rounds = {
      {5, {1, 2, 3, 4, 6}}, {4, {1, 2, 3, 6}}};
  std::vector<std::int32_t> lost;
  for (const auto& [slot, left] : rounds) {
    SCOPED_TRACE(slot);
    Damage([&, slot = slot](TVersoCursor& C) { TakeChip(C, slot, 20); });
    TLines lines;
    EXPECT_FALSE(Check(false, lines));
    EXPECT_TRUE(HasLine(lines, "Error rebuilding index keys for physical record # " +
                                   std::to_string(slot) + " (logical record ID of " +
                                   std::to_string(slot) +
                                   "), error fixed, the record was moved to the table "
                                   "Punches_Lost"))
        << Joined(lines);
    EXPECT_EQ(Walk(""), left);
    // The copy taken before the repair stays as well.
    EXPECT_TRUE(std::filesystem::exists(File("Punches.dbk")));
    EXPECT_TRUE(std::filesystem::exists(File("Punches.ibk")));
    TLines clean;
    EXPECT_TRUE(Check(true, clean)) << Joined(clean);
    lost.push_back(slot);
    // The moved rows, whole: their Nr and the chip they took.
    auto kept = std::make_unique<TVersoCursor>(Db);
    kept->SetTableName("Punches_Lost");
    kept->OpenCursor();
    std::vector<std::int32_t> nrs;
    TBytes record(kept->RecordSize());
    kept->SetToBegin();
    while (kept->GetNextRecord(record.data()) == 0) {
      nrs.push_back(IntField(*kept, record.data(), NrField));
      EXPECT_EQ(IntField(*kept, record.data(), ChipField), 20);
    }
    kept->CloseCursor();
    EXPECT_EQ(nrs, lost);
  }
}

TEST_F(TsTableRepair, ForcedRebuildOnASoundTableStaysValid) {
  TLines lines;
  EXPECT_TRUE(Check(false, lines, true)) << Joined(lines);
  EXPECT_EQ(Walk("ChipIndex", ChipField), (std::vector<std::int32_t>{10, 20, 30, 40, 50, 60}));
}

// A record read fails while a forced repair builds the indexes again (a
// cache of two records reads each one anew): the build stops there and the
// repair ends with the read's error instead of an index without that
// record's key and an answer of valid; once the disk works, repair mends
// the table. A failed page write takes the same way out of the build.
TEST_F(TsTableRepair, AFailureInTheIndexBuildEndsTheRepairWithItsError) {
  constexpr std::int32_t Rows = 400;
  Engine.MaxDataBufferCount = 2;
  AppendRowsUpTo(Rows);
  {
    TFaultyFilePlan plan;
    plan.SetNameFilter(".dat");
    // Past the record pass (one read per record), inside the build.
    plan.FailAt(TVersoFileOperation::foRead, 2 * Rows, EIO);
    TFaultyFileScope scope(plan);
    TLines lines;
    EXPECT_EQ(ErrorCodeOf([&] { Check(false, lines, true); }), VERSO_READERR) << Joined(lines);
    EXPECT_EQ(plan.FaultsInjected(), 1);
  }
  TLines lines;
  Check(false, lines, true);
  TLines clean;
  EXPECT_TRUE(Check(true, clean)) << Joined(clean);
  const std::vector<std::int32_t> chips = Walk("ChipIndex", ChipField);
  ASSERT_EQ(chips.size(), static_cast<std::size_t>(Rows));
  for (std::int32_t nr = 1; nr <= Rows; ++nr) EXPECT_EQ(chips[nr - 1], nr * 10);
}

// A table whose files open only for reading (marked so, or refused for
// writing once so that the open took them read-only) is refused by repair
// with the access error before any byte or backup changes.
TEST_F(TsTableRepair, RepairRefusesATableItCouldOpenOnlyForReading) {
  const std::vector<std::pair<const char*, std::function<void(TFaultyFilePlan&)>>> cases = {
      {"marked read-only",
       [this](TFaultyFilePlan&) {
         std::filesystem::permissions(File("Punches.dat"), std::filesystem::perms::owner_read);
       }},
      {"refused once", [](TFaultyFilePlan& Plan) {
         Plan.SetNameFilter(".dat");
         Plan.FailAt(TVersoFileOperation::foOpen, 1, EACCES);
       }}};
  for (const auto& [name, prepare] : cases) {
    SCOPED_TRACE(name);
    MakeTable();
    const TBytes data = FileBytes(File("Punches.dat"));
    const TBytes index = FileBytes(File("Punches.idx"));
    for (const bool forced : {true, false}) {
      TFaultyFilePlan plan;
      prepare(plan);
      TFaultyFileScope scope(plan);
      TLines lines;
      EXPECT_EQ(ErrorCodeOf([&] { Check(false, lines, forced); }), VERSO_OSEACCES) << Joined(lines);
    }
    std::filesystem::permissions(File("Punches.dat"), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);
    EXPECT_EQ(FileBytes(File("Punches.dat")), data);
    EXPECT_EQ(FileBytes(File("Punches.idx")), index);
    EXPECT_FALSE(std::filesystem::exists(File("Punches.dbk")));
    EXPECT_EQ(Walk("ChipIndex", ChipField), (std::vector<std::int32_t>{10, 20, 30, 40, 50, 60}));
  }
}

// A field count that leaves definitions out, or takes record bytes for
// one, leaves the field list unknown: repair refuses the header, checks
// nothing against that list (the second index names a field past the
// damaged count) and writes nothing but its own mark, which it takes back.
// Both files keep every byte but the data header's stamp, the backups
// stay, and the log says why; with the count put right, every row reads by
// the second index.
TEST_F(TsTableRepair, ARefusedFieldCountLeavesBothFilesAsTheyCame) {
  using namespace punchtable;
  constexpr std::int32_t Rows = 40;
  constexpr std::size_t FieldCountAt = 47;
  constexpr std::size_t StampBytes = 4;
  const std::string table = "PunchLog";
  {
    auto creator = NewCursor(table);
    CreatePunchLogTable(*creator);
    creator->Exclusive = true;
    creator->OpenCursor();
    TBytes record(creator->RecordSize());
    for (std::int32_t idNr = 1; idNr <= Rows; ++idNr) {
      FillPunchRecord(*creator, record.data(), PunchRowFor(idNr));
      creator->AppendRecord(record.data(), true, true, false, false, false);
    }
    creator->CloseCursor();
  }
  const std::string dataFile = File(table + ".dat");
  const std::string indexFile = File(table + ".idx");
  const TBytes pristineData = FileBytes(dataFile);
  const TBytes pristineIndex = FileBytes(indexFile);
  ASSERT_EQ(pristineData[FieldCountAt], 8);
  const auto write = [](const std::string& Name, const TBytes& Bytes) {
    std::ofstream out(Name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  };
  const auto maintain = [&](bool VerifyOnly, TLines& Lines) {
    auto cursor = NewCursor(table);
    cursor->OnLog = [&Lines](const std::string& Line) { Lines.push_back(Line); };
    return cursor->RepairTable(VerifyOnly, false, false, true, false, false);
  };
  const std::vector<std::pair<std::uint8_t, std::string>> cases = {
      {1, "Invalid field count of 1 in table header"},
      {3, "Invalid field count of 3 in table header"},
      {6, "Invalid field count of 6 in table header"},
      {7, "Invalid field count of 7 in table header"},
      {9, "Field definitions do not match the stored records"}};
  for (const auto& [count, finding] : cases) {
    SCOPED_TRACE(static_cast<int>(count));
    TBytes damaged = pristineData;
    damaged[FieldCountAt] = count;
    write(dataFile, damaged);
    write(indexFile, pristineIndex);
    for (const char* backup : {".dbk", ".ibk"}) std::filesystem::remove(File(table + backup));
    for (const bool verifyOnly : {true, false}) {
      TLines lines;
      EXPECT_FALSE(maintain(verifyOnly, lines));
      EXPECT_TRUE(HasLine(lines, finding + (verifyOnly ? "" : ", error cannot be fixed")))
          << Joined(lines);
      EXPECT_FALSE(HasLine(lines, ChipNrIndexName)) << Joined(lines);
      if (!verifyOnly) {
        EXPECT_TRUE(HasLine(lines, "Check after repair of table PunchLog found: " + finding))
            << Joined(lines);
      }
    }
    const TBytes data = FileBytes(dataFile);
    ASSERT_EQ(data.size(), damaged.size());
    EXPECT_TRUE(std::equal(data.begin() + StampBytes, data.end(), damaged.begin() + StampBytes))
        << "the data file changed beyond its stamp";
    EXPECT_EQ(FileBytes(indexFile), pristineIndex) << "the index file changed";
    EXPECT_TRUE(std::filesystem::exists(File(table + ".dbk")));
    EXPECT_TRUE(std::filesystem::exists(File(table + ".ibk")));

    TBytes mended = data;
    mended[FieldCountAt] = 8;
    write(dataFile, mended);
    TLines clean;
    EXPECT_TRUE(maintain(true, clean)) << Joined(clean);
    auto reader = NewCursor(table);
    reader->OpenCursor();
    reader->SetIndexName(ChipNrIndexName);
    std::vector<std::int32_t> chips;
    TBytes record(reader->RecordSize());
    reader->SetToBegin();
    while (reader->GetNextRecord(record.data()) == 0)
      chips.push_back(ReadPunchRecord(*reader, record.data()).ChipNr);
    reader->CloseCursor();
    std::vector<std::int32_t> expected;
    for (std::int32_t idNr = 1; idNr <= Rows; ++idNr) expected.push_back(PunchRowFor(idNr).ChipNr);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(chips, expected);
  }
}

// The check that reads the mended table back finds damage that comes
// without a system error (a read cut short: the file seems to end early):
// the repair does not answer valid, keeps the backups and its log says
// what the check found.
TEST_F(TsTableRepair, ACheckAfterRepairThatReadsShortKeepsTheBackupsAndSaysWhy) {
  constexpr std::int32_t Rows = 60;
  Engine.MaxDataBufferCount = 2;
  AppendRowsUpTo(Rows);
  // The check after a repair reads what a verification reads, last.
  const auto datReads = [this](bool VerifyOnly) {
    TFaultyFilePlan plan;
    plan.SetNameFilter(".dat");
    TFaultyFileScope scope(plan);
    TLines lines;
    EXPECT_TRUE(Check(VerifyOnly, lines)) << Joined(lines);
    return plan.Calls(TVersoFileOperation::foRead);
  };
  const std::int64_t verifyReads = datReads(true);
  const std::int64_t repairReads = datReads(false);
  ASSERT_GT(repairReads, verifyReads);
  TFaultyFilePlan plan;
  plan.SetNameFilter(".dat");
  // Half-way through the check's record pass.
  plan.ShortAt(TVersoFileOperation::foRead, repairReads - verifyReads / 2, 10);
  TLines lines;
  bool valid = true;
  {
    TFaultyFileScope scope(plan);
    EXPECT_EQ(ErrorCodeOf([&] { valid = Check(false, lines); }), 0) << Joined(lines);
  }
  EXPECT_EQ(plan.FaultsInjected(), 1);
  EXPECT_FALSE(valid) << Joined(lines);
  EXPECT_TRUE(HasLine(lines, "Check after repair of table Punches failed")) << Joined(lines);
  EXPECT_TRUE(HasLine(lines, "Check after repair of table Punches found: Unexpected error"))
      << Joined(lines);
  EXPECT_TRUE(std::filesystem::exists(File("Punches.dbk")));
  EXPECT_TRUE(std::filesystem::exists(File("Punches.ibk")));
  TLines clean;
  EXPECT_TRUE(Check(true, clean)) << Joined(clean);
}

// A change whose index pages and header take more than one write stores
// the interrupted-write mark first. When the change is to be flushed (a
// session that has every change flushed, or a transaction committed with
// a flush), the mark is flushed before the first index page is written
// (else a power loss may keep the pages and lose the mark), and the header
// that clears it is written after the index file is flushed. Dropping an
// index writes index pages only; an appended row writes a record as well.
TEST_F(TsTableRepair, AFlushedChangeHasItsMarkOnTheDiskBeforeItsFirstIndexPage) {
  struct TFlushedChange {
    const char* Name;
    bool EveryChangeFlushed;  // else only the commit asks for the flush
    std::function<void(TVersoCursor&)> Change;
  };
  const auto appendRow = [](TVersoCursor& C) { Append(C, RowCount + 1, (RowCount + 1) * 10); };
  const std::vector<TFlushedChange> changes = {
      {"index dropped, every change flushed", true,
       [](TVersoCursor& C) { C.DeleteIndex("ChipIndex"); }},
      {"row appended, every change flushed", true, appendRow},
      {"row appended in a transaction committed with a flush", false,
       [this, appendRow](TVersoCursor& C) {
         Db->StartTransaction();
         appendRow(C);
         Db->CommitTransaction(true, true);
       }}};
  const auto ends = [](const std::string& Name, const char* Extension) {
    return Name.size() >= 4 && Name.compare(Name.size() - 4, 4, Extension) == 0;
  };
  for (const auto& [name, everyChangeFlushed, change] : changes) {
    SCOPED_TRACE(name);
    MakeTable();
    Session->SetForceBufferFlush(everyChangeFlushed);
    TFaultyFilePlan plan;
    plan.SetFolderFilter(Folder.Path());
    {
      auto cursor = NewCursor();
      cursor->OpenCursor();
      TFaultyFileScope scope(plan);
      plan.KeepCallOrder();
      change(*cursor);
      cursor->CloseCursor();
    }
    const std::vector<TFaultyFilePlan::TCall> calls = plan.CallOrder();
    const auto at = [&](std::size_t From, std::size_t To, const char* Extension,
                        TVersoFileOperation Operation) {
      for (std::size_t i = From; i < To; ++i)
        if (ends(calls[i].FileName, Extension) && calls[i].Operation == Operation) return i;
      return calls.size();
    };
    const std::size_t mark = at(0, calls.size(), ".dat", TVersoFileOperation::foWrite);
    const std::size_t firstPage = at(0, calls.size(), ".idx", TVersoFileOperation::foWrite);
    ASSERT_LT(mark, firstPage);
    EXPECT_LT(at(mark, firstPage, ".dat", TVersoFileOperation::foFlush), firstPage)
        << "no flush of the mark before the first index page";
    std::size_t lastIndexFlush = calls.size();
    std::size_t lastDataWrite = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (ends(calls[i].FileName, ".idx") && calls[i].Operation == TVersoFileOperation::foFlush)
        lastIndexFlush = i;
      if (ends(calls[i].FileName, ".dat") && calls[i].Operation == TVersoFileOperation::foWrite)
        lastDataWrite = i;
    }
    ASSERT_LT(lastIndexFlush, calls.size());
    EXPECT_GT(lastDataWrite, lastIndexFlush) << "the mark was cleared before the index was flushed";
    EXPECT_FALSE(Marked());
  }
}

// A failed read in the record pass ends the repair with the read's error
// instead of a count without the record it could not read; the table is
// left marked, and the next open reads every row by every index.
TEST_F(TsTableRepair, AFailedReadInTheRecordPassEndsTheRepairWithItsError) {
  constexpr std::int32_t Rows = 100;
  Engine.MaxDataBufferCount = 2;
  // Inside the record pass (a read per record after a few of the headers).
  for (const std::int64_t read : {20, Rows - 10}) {
    SCOPED_TRACE(read);
    MakeTable();
    AppendRowsUpTo(Rows);
    EXPECT_EQ(CheckFailingRead(false, ".dat", read), VERSO_READERR);
    EXPECT_TRUE(Marked());
    EXPECT_EQ(Walk("").size(), static_cast<std::size_t>(Rows));
    EXPECT_EQ(Walk("ChipIndex", ChipField).size(), static_cast<std::size_t>(Rows));
  }
}

// A page of an index tree that cannot be read, met by the last check of
// the trees (a cache of two pages reads them anew), ends the check with the
// read's error instead of a finding of damaged indexes over sound ones.
TEST_F(TsTableRepair, AFailedReadInTheIndexTreeCheckEndsItWithItsError) {
  constexpr std::int32_t Rows = 1500;
  Engine.MaxIndexBufferCount = 2;
  AppendRowsUpTo(Rows);
  std::int64_t reads = 0;
  {
    TFaultyFilePlan plan;
    plan.SetNameFilter(".idx");
    TFaultyFileScope scope(plan);
    TLines lines;
    ASSERT_TRUE(Check(true, lines)) << Joined(lines);
    reads = plan.Calls(TVersoFileOperation::foRead);
  }
  EXPECT_EQ(CheckFailingRead(true, ".idx", reads), VERSO_READERR);
}

// The table of fault points: a clean repair is counted first, then each of
// its writes (truncates included), flushes and opens fails in turn, by an
// I/O error, a refusal (an open then falls back to read-only) or a short
// write, and so does every third read. A repair that returns leaves a
// table that verifies clean and reads whole by every index; one that
// raises leaves the table as it was or marked, and then the next open
// reads it whole. Once the disk works, repair mends whatever is left.
class TsRepairFaultPoints : public TsTableRepair {
protected:
  static constexpr std::int32_t Rows = 30;

  enum class TFault { IOError, Refused, Short };

  void MakeFaultTable(bool Damaged) {
    MakeTable();
    AppendRowsUpTo(Rows);
    // A record to write again and a key to rebuild: a normal repair has
    // both to do.
    if (Damaged)
      Damage([](TVersoCursor& C) {
        SetSlot(C, 3, [](TVersoRecordBuffer& R) { R.SetHash(TMD5Digest{}); });
        DropChipKey(C, 5);
      });
  }

  void ExpectWhole() {
    std::vector<std::int32_t> nrs;
    std::vector<std::int32_t> chips;
    for (std::int32_t nr = 1; nr <= Rows; ++nr) {
      nrs.push_back(nr);
      chips.push_back(nr * 10);
    }
    EXPECT_EQ(Walk(""), nrs);
    EXPECT_EQ(Walk("ChipIndex", ChipField), chips);
  }

  struct TCalls {
    std::vector<std::int64_t> Writes;  // the bytes of each, 0 for a truncate
    std::int64_t Flushes = 0;
    std::int64_t Opens = 0;
    std::int64_t Reads = 0;
  };

  // The calls of each kind a repair without faults makes.
  TCalls CountCleanRepair(bool Forced, bool Damaged) {
    MakeFaultTable(Damaged);
    TFaultyFilePlan plan;
    plan.SetFolderFilter(Folder.Path());
    {
      TFaultyFileScope scope(plan);
      TLines lines;
      Check(false, lines, Forced);
    }
    return {plan.Transfers(TVersoFileOperation::foWrite), plan.Calls(TVersoFileOperation::foFlush),
            plan.Calls(TVersoFileOperation::foOpen), plan.Calls(TVersoFileOperation::foRead)};
  }

  void RunWithFault(bool Forced, bool Damaged, TVersoFileOperation Operation, std::int64_t Call,
                    TFault Fault, std::int64_t Bytes) {
    MakeFaultTable(Damaged);
    const TBytes data = FileBytes(File("Punches.dat"));
    const TBytes index = FileBytes(File("Punches.idx"));
    TFaultyFilePlan plan;
    plan.SetFolderFilter(Folder.Path());
    if (Fault == TFault::Short)
      plan.ShortAt(Operation, Call, Bytes / 2);
    else
      plan.FailAt(Operation, Call, Fault == TFault::IOError ? EIO : EACCES);
    TLines lines;
    bool valid = false;
    std::uint16_t code = 0;
    {
      TFaultyFileScope scope(plan);
      code = ErrorCodeOf([&] { valid = Check(false, lines, Forced); });
    }
    EXPECT_EQ(plan.FaultsInjected(), 1);
    if (code == 0) {
      EXPECT_EQ(valid, !Damaged) << Joined(lines);
      TLines clean;
      EXPECT_TRUE(Check(true, clean)) << Joined(clean);
      ExpectWhole();
      return;
    }
    const bool asItWas =
        FileBytes(File("Punches.dat")) == data && FileBytes(File("Punches.idx")) == index;
    if (!asItWas) {
      // The backups stay until the mended table has verified clean.
      EXPECT_TRUE(std::filesystem::exists(File("Punches.dbk")));
      EXPECT_TRUE(std::filesystem::exists(File("Punches.ibk")));
      // Marked, the next open builds the indexes again or refuses; else
      // the failure came after the mended table was out whole.
      if (Marked()) {
        const std::uint16_t opened = ErrorCodeOf([&] { ExpectWhole(); });
        EXPECT_TRUE(opened == 0 || opened == VERSO_HEADERCORRUPT) << opened;
      } else {
        TLines clean;
        EXPECT_TRUE(Check(true, clean)) << code << "\n" << Joined(lines) << Joined(clean);
        ExpectWhole();
      }
    }
    TLines mended;
    EXPECT_EQ(ErrorCodeOf([&] { Check(false, mended, Forced); }), 0) << Joined(mended);
    ExpectWhole();
  }

  // One fault point; an error out of the checks after it fails the test
  // with the point named.
  void RunPoint(TVersoFileOperation Operation, std::int64_t Call, TFault Fault,
                std::int64_t Bytes = 0) {
    try {
      RunWithFault(FForced, FDamaged, Operation, Call, Fault, Bytes);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "fault " << static_cast<int>(Fault) << ": " << error.what();
    }
  }

  // A forced repair of a sound table, a normal one of a damaged table and
  // a normal one of a sound table (which alone checks the index trees).
  void RunEveryFaultPoint(bool Forced, bool Damaged) {
    FForced = Forced;
    FDamaged = Damaged;
    const TCalls clean = CountCleanRepair(Forced, Damaged);
    const std::vector<std::int64_t>& writes = clean.Writes;
    ASSERT_FALSE(writes.empty());
    for (std::int64_t call = 1; call <= static_cast<std::int64_t>(writes.size()); ++call) {
      SCOPED_TRACE("write " + std::to_string(call));
      RunPoint(TVersoFileOperation::foWrite, call, TFault::IOError);
      if (writes[call - 1] > 1)
        RunPoint(TVersoFileOperation::foWrite, call, TFault::Short, writes[call - 1]);
    }
    for (std::int64_t call = 1; call <= clean.Flushes; ++call) {
      SCOPED_TRACE("flush " + std::to_string(call));
      RunPoint(TVersoFileOperation::foFlush, call, TFault::IOError);
    }
    for (std::int64_t call = 1; call <= clean.Opens; ++call) {
      SCOPED_TRACE("open " + std::to_string(call));
      RunPoint(TVersoFileOperation::foOpen, call, TFault::IOError);
      RunPoint(TVersoFileOperation::foOpen, call, TFault::Refused);
    }
    for (std::int64_t call = 1; call <= clean.Reads; call += 3) {
      SCOPED_TRACE("read " + std::to_string(call));
      RunPoint(TVersoFileOperation::foRead, call, TFault::IOError);
    }
  }

  // A power cut at any moment of a repair leaves each file as of its own
  // last flush (as it came, before its first), or one file as of any
  // prefix of its writes since then (the system may write ahead of a
  // flush): one image after each flush and after each write of the repair. Each image opens with every row by every index (sound,
  // or marked and built again), or is refused; none is taken with an
  // index that answers wrongly, and one that verification calls valid
  // reads whole.
  void RunEveryPowerCut(bool Forced, bool Damaged) {
    MakeFaultTable(Damaged);
    ExpectEveryPowerCutSound([&] {
      TLines lines;
      Check(false, lines, Forced);
    });
  }

  // The same for any operation on the table, which must end with both
  // files on the disk as they stand.
  void ExpectEveryPowerCutSound(const std::function<void()>& Operation) {
    const std::string dataFile = File("Punches.dat");
    const std::string indexFile = File("Punches.idx");
    const std::map<std::string, TBytes> came = {{dataFile, FileBytes(dataFile)},
                                                {indexFile, FileBytes(indexFile)}};
    TFaultyFilePlan plan;
    plan.SetFolderFilter(Folder.Path());
    plan.KeepWrittenImages();
    {
      TFaultyFileScope scope(plan);
      Operation();
    }
    const std::map<std::string, TBytes> done = {{dataFile, FileBytes(dataFile)},
                                                {indexFile, FileBytes(indexFile)}};
    std::map<std::string, TBytes> synced = came;
    std::map<std::string, TBytes> checked = came;
    std::size_t cuts = 0;
    std::size_t writes = 0;
    for (const TFaultyFilePlan::TSyncedImage& image : plan.SyncedImages()) {
      if (synced.count(image.FileName) == 0) continue;
      std::map<std::string, TBytes> disk = synced;
      disk[image.FileName] = image.Bytes;
      if (image.Synced) synced = disk;
      const std::size_t step = image.Synced ? ++cuts : ++writes;
      SCOPED_TRACE("power cut after " + std::string(image.Synced ? "flush " : "write ") +
                   std::to_string(step) + " (" + image.FileName + ")");
      if (disk == came || disk == checked) continue;
      checked = disk;
      ExpectPowerCutImageSound(disk);
    }
    EXPECT_GE(cuts, 2u) << "the operation flushed neither file";
    EXPECT_TRUE(synced == done) << "the operation left writes that never reached the disk";
  }

  void ExpectPowerCutImageSound(const std::map<std::string, TBytes>& Disk) {
    std::error_code ignored;
    for (const char* extension : {".dbk", ".ibk", ".bbk"})
      std::filesystem::remove(File(std::string("Punches") + extension), ignored);
    for (const auto& [name, bytes] : Disk) {
      std::ofstream out(name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    TLines lines;
    bool valid = false;
    const std::uint16_t verified = ErrorCodeOf([&] { valid = Check(true, lines); });
    const std::uint16_t opened = ErrorCodeOf([&] { ExpectWhole(); });
    EXPECT_TRUE(opened == 0 || opened == VERSO_HEADERCORRUPT) << opened << "\n" << Joined(lines);
    if (valid) {
      EXPECT_EQ(opened, 0) << verified << "\n" << Joined(lines);
    }
  }

private:
  bool FForced = false;
  bool FDamaged = false;
};

TEST_F(TsRepairFaultPoints, AForcedRepairFailingAnywhereLeavesNoWrongTable) {
  Engine.MaxDataBufferCount = 4;
  RunEveryFaultPoint(true, false);
}

TEST_F(TsRepairFaultPoints, ANormalRepairFailingAnywhereLeavesNoWrongTable) {
  Engine.MaxDataBufferCount = 4;
  RunEveryFaultPoint(false, true);
  RunEveryFaultPoint(false, false);
}

// An open that finds the mark builds the indexes again: every page is on
// the disk before the header that clears the mark, which goes last.
TEST_F(TsRepairFaultPoints, APowerCutAtAnyFlushOfAnOpenThatBuildsTheIndexesAgainLeavesNoWrongTable) {
  Engine.MaxDataBufferCount = 4;
  MakeFaultTable(false);
  Damage([](TVersoCursor& C) {
    DropChipKey(C, 5);
    C.FlushBuffers(true, false, false, true, false);
    C.TableManager()->Data().SetIndexesPending(true);
  });
  ExpectEveryPowerCutSound([&] {
    auto cursor = NewCursor();
    cursor->OpenCursor();
    cursor->CloseCursor();
  });
  EXPECT_FALSE(Marked());
  ExpectWhole();
}

TEST_F(TsRepairFaultPoints, APowerCutAtAnyFlushOfARepairLeavesNoWrongTable) {
  Engine.MaxDataBufferCount = 4;
  const std::vector<std::pair<bool, bool>> repairs = {{true, false}, {false, true}, {false, false}};
  for (const auto& [forced, damaged] : repairs) {
    SCOPED_TRACE(std::string(forced ? "forced" : "normal") + (damaged ? ", damaged" : ", sound"));
    RunEveryPowerCut(forced, damaged);
  }
}

}  // namespace

}  // namespace table_repair_test
