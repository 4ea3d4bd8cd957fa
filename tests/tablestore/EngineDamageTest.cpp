// Reading a damaged table always comes to an end. A small punch-log table
// (several leaf pages per index, a few deleted rows) is damaged at random,
// seeded: bytes flipped, header words set to extremes, files cut short,
// pages and records copied over others, leaf links and free-chain heads
// pointed elsewhere, a field's stored size changed. Each damaged copy is
// opened and scanned in full both ways in key order, fetching every field
// of every row read; a range of the second index is counted and walked,
// and a range bitmap is built over that index; every case must end with
// rows or an engine error code, never with another exception, a sanitizer
// report or a walk longer than the file can hold. Damaged copies also go
// through verify, repair and verify again: a table called valid must then
// open and read in full, and each of its indexes must key by the fields it
// was made with and find by key the rows the table holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tablestore/base/SparseBitmap.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/IndexKeys.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/LogLines.h"
#include "tests/tablestore/PunchTableFixture.h"

namespace engine_damage_test {

namespace {

using namespace punchtable;
using TBytes = std::vector<std::uint8_t>;

constexpr const char* TableName = "PunchLog";
constexpr std::int32_t Rows = 160;
constexpr int Cases = 2000;
// More steps than any walk of the table can honestly make: a scan that
// gets here is going round.
constexpr std::int32_t StepLimit = 20 * Rows;
// Damaged tables taken through verify and repair on every run; the long
// run is started by hand.
constexpr int MaintenanceCases = 150;
// Far more than three runs over this table take: a run that gets here
// walks what the file cannot hold.
constexpr double MaintenanceSecondsLimit = 10.0;

// --- Damage ------------------------------------------------------------------------------------

// Where the units of a file lie, read from the undamaged file.
struct TUnits {
  std::int64_t First = 0;
  std::int64_t Size = 1;
  std::int64_t Count = 0;
};

class TDamage {
public:
  TDamage(std::uint32_t Seed, const TUnits& Records, const TUnits& Pages)
      : FRandom(Seed), FRecords(Records), FPages(Pages) {}

  // One to three kinds of damage to the two files; the name of the last.
  std::string Apply(TBytes& Data, TBytes& Index) {
    std::string kind;
    const int count = Pick(1, 3);
    for (int i = 0; i < count; ++i) {
      const bool data = Pick(0, 2) == 0;
      kind = ApplyOne(data ? Data : Index, data ? FRecords : FPages, data);
    }
    return kind;
  }

private:
  int Pick(int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(FRandom); }

  std::string ApplyOne(TBytes& File, const TUnits& Units, bool Data) {
    switch (Pick(0, 7)) {
      case 0: FlipBytes(File); return "bytes flipped";
      case 1: ExtremeHeaderWord(File, Data); return "header word at an extreme";
      case 2: File.resize(static_cast<std::size_t>(Pick(0, static_cast<int>(File.size())))); return "cut short";
      case 3: CopyUnit(File, Units); return "unit copied over another";
      case 4:
        if (Data) return RedirectFreeChain(File, Units);
        RedirectLink(File, Units);
        return "leaf link redirected";
      case 5: RedirectFreeChain(File, Units); return "free-chain head redirected";
      case 6: RaiseHeaderCount(File, Data); return "header count raised by 2^24";
      default:
        if (!Data) {
          FlipBytes(File);
          return "bytes flipped";
        }
        DamageFieldSize(File);
        return "field size damaged";
    }
  }

  // The stored DataSize (169) or Length (166) of one field: the record
  // code must never copy by either, nor lay the records out by a length
  // the stored layout does not agree with.
  void DamageFieldSize(TBytes& File) {
    if (File.size() < VersoFileHeaderSize) return;
    const int fields = std::max<int>(1, GetWordLE(File.data() + 47));
    const bool length = Pick(0, 1) == 0;
    const std::size_t at = VersoFileHeaderSize +
                           std::size_t(Pick(0, fields - 1)) * VersoFieldDefinitionSize +
                           (length ? 166 : 169);
    static const std::uint16_t sizes[] = {0, 1, 3, 276, 5000, 7189, 65535};
    if (at + 2 <= File.size()) PutWordLE(File.data() + at, sizes[Pick(0, 6)]);
  }

  // A count of the data header (next ending record, record count) or the
  // index header's next ending page raised far beyond the file.
  void RaiseHeaderCount(TBytes& File, bool Data) {
    const int offset = Data ? (Pick(0, 1) == 0 ? 29 : 41) : 29;
    if (static_cast<std::size_t>(offset + 4) <= File.size())
      PutInt32LE(File.data() + offset,
                 static_cast<std::int32_t>(static_cast<std::uint32_t>(GetInt32LE(File.data() + offset)) +
                                           (1u << 24)));
  }

  void FlipBytes(TBytes& File) {
    if (File.empty()) return;
    for (int i = Pick(1, 8); i > 0; --i)
      File[static_cast<std::size_t>(Pick(0, static_cast<int>(File.size()) - 1))] ^=
          static_cast<std::uint8_t>(Pick(1, 255));
  }

  std::int32_t Extreme() {
    static const std::int32_t values[] = {0, 1, -1, 2, INT32_MAX, INT32_MIN, 65535, 1 << 20};
    return values[Pick(0, 7)];
  }

  void ExtremeHeaderWord(TBytes& File, bool Data) {
    // Counters and unit numbers of the data header; the index header's
    // free page, ending page and root pages.
    static const int dataWords[] = {25, 29, 33, 37, 41, 45, 51, 59};
    const int offset = Data ? dataWords[Pick(0, 7)] : (Pick(0, 1) == 0 ? Pick(0, 1) * 4 + 25 : 34 + 4 * Pick(0, 2));
    if (static_cast<std::size_t>(offset + 4) <= File.size()) PutInt32LE(File.data() + offset, Extreme());
  }

  std::int64_t UnitStart(const TUnits& Units, std::int64_t Number) const {
    return Units.First + (Number - 1) * Units.Size;
  }

  void CopyUnit(TBytes& File, const TUnits& Units) {
    if (Units.Count < 2) return;
    const std::int64_t from = UnitStart(Units, Pick(1, static_cast<int>(Units.Count)));
    const std::int64_t to = UnitStart(Units, Pick(1, static_cast<int>(Units.Count)));
    if (static_cast<std::size_t>(std::max(from, to) + Units.Size) > File.size()) return;
    std::copy_n(File.begin() + from, Units.Size, File.begin() + to);
  }

  void RedirectLink(TBytes& File, const TUnits& Pages) {
    if (Pages.Count < 1) return;
    const std::int32_t page = Pick(1, static_cast<int>(Pages.Count));
    const std::int64_t start = UnitStart(Pages, page);
    // Left (3) or right (7) neighbour: itself, another page, none or past the end.
    const std::int32_t target = Pick(0, 2) == 0 ? page : Pick(0, static_cast<int>(Pages.Count) + 2);
    if (static_cast<std::size_t>(start + 11) <= File.size())
      PutInt32LE(File.data() + start + (Pick(0, 1) == 0 ? 3 : 7), target);
  }

  std::string RedirectFreeChain(TBytes& File, const TUnits& Units) {
    if (File.size() >= 29)
      PutInt32LE(File.data() + 25, Pick(0, static_cast<int>(Units.Count) + 2));
    return "free-chain head redirected";
  }

  std::mt19937 FRandom;
  TUnits FRecords;
  TUnits FPages;
};

// --- Reading ------------------------------------------------------------------------------------

struct TOutcome {
  std::uint16_t Code = 0;  // 0: every read ended with its rows
  bool Endless = false;
};

// Every field of the row through GetField, into room far larger than any
// field: only the definition decides how much is copied.
void ReadFields(TVersoCursor& Cursor, const std::uint8_t* Record) {
  std::vector<std::uint8_t> value(65536);
  for (std::uint16_t num = 1; num <= Cursor.FieldCount(); ++num) {
    bool blank = true;
    Cursor.GetField(num, Record, value.data(), blank);
  }
}

std::int32_t Scan(TVersoCursor& Cursor, bool Forward, TOutcome& Outcome) {
  std::vector<std::uint8_t> record(Cursor.RecordSize());
  Forward ? Cursor.SetToBegin() : Cursor.SetToEnd();
  std::int32_t steps = 0;
  while ((Forward ? Cursor.GetNextRecord(record.data()) : Cursor.GetPriorRecord(record.data())) == 0) {
    ReadFields(Cursor, record.data());
    if (++steps > StepLimit) {
      Outcome.Endless = true;
      break;
    }
  }
  return steps;
}

void BuildChipBitmap(TVersoCursor& Cursor) {
  TVersoTableManager& table = *Cursor.TableManager();
  const TVersoIndexDefinition& definition = table.GetIndexDefinition(ChipNrIndexPos);
  TVersoKeyComparison comparison(definition, table.Data().FieldDefinitions(), table.GetLocaleID(),
                                 false);
  TVersoIndexTree tree(table.Index(), ChipNrIndexPos, &Cursor);
  tree.SetKeyComparison(&comparison);
  const auto low = IntegerKey(FirstChipNr);
  const auto high = IntegerKey(FirstChipNr + ChipCount);
  tree.SearchKey(low.data(), IntegerKeyLength, TVersoKeySearch::Nearest);
  if (!tree.CurrentPage()) return;
  TVersoSparseBitmap bitmap(false, false);
  bitmap.BitCount = table.GetPhysicalRecordsUsed();
  tree.BuildRangeBitmap(bitmap, tree.CurrentPageNumber(), tree.CurKeyCounter(), high.data(),
                        IntegerKeyLength);
}

void ReadEverything(TVersoDatabaseManager* Db, TOutcome& Outcome) {
  TVersoCursor cursor(Db);
  cursor.SetTableName(TableName);
  cursor.OpenCursor();
  cursor.SetIndexPos(PrimaryIndexPos);
  Scan(cursor, true, Outcome);
  Scan(cursor, false, Outcome);
  cursor.SetIndexPos(ChipNrIndexPos);
  const auto low = IntegerKey(FirstChipNr + 100);
  const auto high = IntegerKey(FirstChipNr + 3000);
  cursor.SetRange(low.data(), high.data());
  cursor.RecordCount();
  Scan(cursor, true, Outcome);
  cursor.ResetRange();
  BuildChipBitmap(cursor);
  cursor.CloseCursor();
}

class TsEngineDamageBase : public ::testing::Test {
public:
  // Writes a damaged copy of the pristine files; the kind of damage.
  std::string Damage(std::uint32_t Seed) {
    TBytes data = PristineData;
    TBytes index = PristineIndex;
    TDamage damage(Seed, Records, Pages);
    const std::string kind = damage.Apply(data, index);
    WriteTestBytes(Folder.File(std::string(TableName) + ".dat"), data);
    WriteTestBytes(Folder.File(std::string(TableName) + ".idx"), index);
    return kind;
  }

  void SetUp() override {
    InstallVersoDatabaseManagerFactory();
    Engine.Initialize("verso.lck");
    TVersoSessionManager* session = StartSession(Engine);
    session->SetLockRetries(2);
    session->SetLockWait(1);
    Db = session->OpenDatabase("", Folder.Path(), false);
    TVersoCursor cursor(Db);
    cursor.SetTableName(TableName);
    // The smallest pages, so that each index has several leaves to link.
    TVersoTableProperties properties;
    properties.IndexPageSize = VersoMinIndexPageSize;
    cursor.Exclusive = true;
    CreateTable(cursor, properties, true, PunchLogFields(), 1, PunchLogIndexes(), false);
    cursor.Exclusive = false;
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.RecordSize());
    for (std::int32_t idNr = 1; idNr <= Rows; ++idNr) {
      FillPunchRecord(cursor, record.data(), PunchRowFor(idNr));
      cursor.AppendRecord(record.data(), true, true, false, false, false);
    }
    cursor.SetIndexPos(PrimaryIndexPos);
    for (const std::int32_t idNr : {7, 50, 51, 99, Rows}) {
      const auto key = IntegerKey(idNr);
      ASSERT_TRUE(cursor.SetToKey(key.data(), IntegerKeyLength, false, false));
      cursor.VerifyCurrentRecord(0);
      ASSERT_EQ(cursor.GetCurrentRecord(record.data(), false), 0);
      cursor.DeleteRecord(record.data(), true);
    }
    for (std::int32_t pos = 0; pos <= cursor.TableManager()->GetIndexCount(); ++pos)
      MadeIndexes.push_back(cursor.TableManager()->GetIndexDefinition(pos));
    const TVersoDataHeader& data = cursor.TableManager()->Data().Header();
    Records = {DataHeaderSize(data.FieldCount), data.RecordLength, data.NextEndingRecord - 1};
    Pages = {VersoIndexHeaderSize, data.IndexPageSize,
             cursor.TableManager()->Index().IOBlocksUsed()};
    cursor.CloseCursor();
    PristineData = ReadTestBytes(Folder.File(std::string(TableName) + ".dat"));
    PristineIndex = ReadTestBytes(Folder.File(std::string(TableName) + ".idx"));
  }

  TTempFolder Folder;
  TVersoEngineManager Engine;
  TVersoDatabaseManager* Db = nullptr;
  TUnits Records;
  TUnits Pages;
  TBytes PristineData;
  TBytes PristineIndex;
  // The primary and secondary index definitions the table was made with.
  std::vector<TVersoIndexDefinition> MadeIndexes;
};

using TsEngineDamage = TsEngineDamageBase;

TEST_F(TsEngineDamage, EveryReadOfADamagedTableEndsWithRowsOrAnEngineCode) {
  ASSERT_GE(Pages.Count, 6) << "the table should span several leaf pages";
  std::map<std::string, int> endings;
  int endless = 0;
  for (int n = 0; n < Cases; ++n) {
    const std::string kind = Damage(static_cast<std::uint32_t>(n));
    TOutcome outcome;
    try {
      ReadEverything(Db, outcome);
    } catch (const EVersoEngineError& error) {
      outcome.Code = error.ErrorCode();
    }
    if (outcome.Endless) {
      ++endless;
      ADD_FAILURE() << "case " << n << " (" << kind << "): a scan went on past " << StepLimit
                    << " steps";
    }
    ++endings[outcome.Code == 0 ? std::string("rows") : "engine code " + std::to_string(outcome.Code)];
  }
  EXPECT_EQ(endless, 0);
  std::string figures;
  for (const auto& [ending, count] : endings) figures += ending + ": " + std::to_string(count) + "; ";
  std::printf("damaged tables: %d cases; %s\n", Cases, figures.c_str());
}

// --- Verify and repair ----------------------------------------------------------------------

// One damaged table taken through verify, repair, verify and a full read.
struct TMaintenance {
  bool RepairValid = false;
  bool VerifiedValid = false;   // the verification after the repair
  std::uint16_t Code = 0;       // an engine code one of the runs raised
  TOutcome Read;                // of the read after a run that called the table valid
  std::vector<std::string> WrongAnswers;  // of the indexes of a table called valid
  double Seconds = 0;           // of the three runs
};

bool Maintain(TVersoDatabaseManager* Db, bool VerifyOnly) {
  TVersoCursor cursor(Db);
  cursor.SetTableName(TableName);
  cursor.Exclusive = true;
  return cursor.RepairTable(VerifyOnly, false, false, false, false, false);
}

// --- Answers by every index ----------------------------------------------------------------

std::vector<std::uint16_t> KeyFieldsOf(const TVersoIndexDefinition& Definition) {
  const std::int32_t count = std::min<std::int32_t>(Definition.KeyFieldCount, VersoMaxKeyFields);
  return {Definition.KeyFields.begin(), Definition.KeyFields.begin() + count};
}

// The record bytes of every row a walk in the cursor's order reaches, by
// physical record number.
std::map<std::int32_t, TBytes> WalkedRecords(TVersoCursor& Cursor, TOutcome& Outcome) {
  std::map<std::int32_t, TBytes> rows;
  TBytes record(Cursor.RecordSize());
  Cursor.SetToBegin();
  for (std::int32_t steps = 0; Cursor.GetNextRecord(record.data()) == 0; ++steps) {
    if (steps > StepLimit) {
      Outcome.Endless = true;
      break;
    }
    rows[Cursor.PhysicalRecordNumber()] = record;
  }
  return rows;
}

std::vector<std::int32_t> NumbersOf(const std::map<std::int32_t, TBytes>& Rows) {
  std::vector<std::int32_t> numbers;
  for (const auto& [number, record] : Rows) numbers.push_back(number);
  return numbers;
}

// A search key laid out as the index was made, with room for the longest
// key, whatever the index's definition says now.
TBytes MadeKey(TVersoTableManager& Table, const TVersoIndexDefinition& Made, const TBytes& Record) {
  TBytes key(MaxCursorKeyBuffer, 0);
  BuildRecordKey(Table, Made, Table.GetLocaleID(), Record.data(), key.data());
  return key;
}

// Each row's key fields in the key form of the index as it was made.
std::map<std::int32_t, TBytes> MadeKeys(TVersoTableManager& Table,
                                        const TVersoIndexDefinition& Made,
                                        const std::map<std::int32_t, TBytes>& Rows) {
  const auto length = static_cast<std::ptrdiff_t>(
      CalculateKeySize(Made, Table.Data().FieldDefinitions()));
  std::map<std::int32_t, TBytes> keys;
  for (const auto& [number, record] : Rows) {
    const TBytes key = MadeKey(Table, Made, record);
    keys[number] = TBytes(key.begin(), key.begin() + length);
  }
  return keys;
}

std::vector<std::int32_t> RowsWithKey(const std::map<std::int32_t, TBytes>& Keys,
                                      const TBytes& Key) {
  std::vector<std::int32_t> numbers;
  for (const auto& [number, key] : Keys)
    if (key == Key) numbers.push_back(number);
  return numbers;
}

// Samples per index: rows spread over the table, each a range search.
constexpr std::size_t SampledRows = 8;

// What a table called valid must answer by each of its indexes: the index
// keys by the fields it was made with (a repair may remove an index it
// reports, never key it by other fields), a walk over it reaches exactly
// the rows the table holds, and a range by the key of a sampled row, laid
// out as the program made it, finds exactly the rows with that key.
std::vector<std::string> WrongAnswers(TVersoDatabaseManager* Db,
                                      const std::vector<TVersoIndexDefinition>& Made,
                                      bool Reported, TOutcome& Outcome) {
  std::vector<std::string> wrong;
  TVersoCursor cursor(Db);
  cursor.SetTableName(TableName);
  cursor.OpenCursor();
  TVersoTableManager& table = *cursor.TableManager();
  cursor.SetIndexPos(VersoPhysicalOrderPos);
  const std::map<std::int32_t, TBytes> held = WalkedRecords(cursor, Outcome);
  const std::int32_t count = table.GetIndexCount();
  if (static_cast<std::size_t>(count) + 1 < Made.size() && !Reported)
    wrong.push_back("an index is gone, the table valid as found");
  for (std::int32_t pos = 0; pos <= count && static_cast<std::size_t>(pos) < Made.size(); ++pos) {
    const std::string name = "index " + std::to_string(pos) + ": ";
    const std::vector<std::uint16_t> fields = KeyFieldsOf(table.GetIndexDefinition(pos));
    cursor.SetIndexPos(static_cast<std::uint8_t>(pos));
    if (NumbersOf(WalkedRecords(cursor, Outcome)) != NumbersOf(held))
      wrong.push_back(name + "a walk reaches other rows than the table holds");
    if (fields != KeyFieldsOf(Made[pos])) {
      // A removed primary index leaves the automatic one in its place.
      const bool removed = pos == PrimaryIndexPos && Reported &&
                           fields == KeyFieldsOf(AutoPrimaryIndexDefinition());
      if (!removed) wrong.push_back(name + "keys by other fields than it was made with");
      continue;
    }
    const std::map<std::int32_t, TBytes> keys = MadeKeys(table, Made[pos], held);
    const std::size_t step = std::max<std::size_t>(1, held.size() / SampledRows);
    std::size_t n = 0;
    for (const auto& [number, record] : held) {
      if (n++ % step != 0) continue;
      const TBytes key = MadeKey(table, Made[pos], record);
      cursor.SetRange(key.data(), key.data());
      if (NumbersOf(WalkedRecords(cursor, Outcome)) != RowsWithKey(keys, keys.at(number)))
        wrong.push_back(name + "a range by the key of row " + std::to_string(number) +
                        " finds other rows than hold that key");
      cursor.ResetRange();
    }
  }
  cursor.CloseCursor();
  return wrong;
}

TMaintenance VerifyRepairVerifyRead(TVersoDatabaseManager* Db,
                                    const std::vector<TVersoIndexDefinition>& Made) {
  TMaintenance m;
  const auto start = std::chrono::steady_clock::now();
  try {
    Maintain(Db, true);
    m.RepairValid = Maintain(Db, false);
    m.VerifiedValid = Maintain(Db, true);
  } catch (const EVersoEngineError& error) {
    m.Code = error.ErrorCode();
  }
  m.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (m.Code != 0 || !(m.RepairValid || m.VerifiedValid)) return m;
  try {
    ReadEverything(Db, m.Read);
    m.WrongAnswers = WrongAnswers(Db, Made, !m.RepairValid, m.Read);
  } catch (const EVersoEngineError& error) {
    m.Read.Code = error.ErrorCode();
  }
  return m;
}

// What a repair may leave beside the table: backups and the table of lost
// rows. Each case starts without them.
void RemoveRepairLeftovers(const std::string& Folder) {
  std::vector<std::filesystem::path> leftovers;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    const std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    if (name.rfind(std::string(TableName) + "_Lost", 0) == 0 || extension == ".dbk" ||
        extension == ".ibk" || extension == ".bbk")
      leftovers.push_back(entry.path());
  }
  for (const auto& path : leftovers) std::filesystem::remove(path);
}

// Damaged tables through verify, repair, verify and read: a table that
// repair or the verification after it calls valid must open and read in
// full, and no run takes longer than the file can explain.
void RunMaintenanceCases(TsEngineDamageBase& Test, int FirstSeed, int Count) {
  std::map<std::string, int> endings;
  int unreadable = 0;
  int wrong = 0;
  int slow = 0;
  double slowest = 0;
  for (int n = FirstSeed; n < FirstSeed + Count; ++n) {
    const std::string kind = Test.Damage(static_cast<std::uint32_t>(n));
    RemoveRepairLeftovers(Test.Folder.Path());
    const TMaintenance m = VerifyRepairVerifyRead(Test.Db, Test.MadeIndexes);
    slowest = std::max(slowest, m.Seconds);
    if (m.Seconds > MaintenanceSecondsLimit) {
      ++slow;
      ADD_FAILURE() << "case " << n << " (" << kind << "): " << m.Seconds << " s";
    }
    if (m.RepairValid && !m.VerifiedValid && m.Code == 0)
      ADD_FAILURE() << "case " << n << " (" << kind << "): repaired valid, verified damaged";
    const bool calledValid = m.Code == 0 && (m.RepairValid || m.VerifiedValid);
    if (calledValid && (m.Read.Code != 0 || m.Read.Endless)) {
      ++unreadable;
      ADD_FAILURE() << "case " << n << " (" << kind << "): called valid, read ends with "
                    << (m.Read.Endless ? std::string("an endless scan")
                                       : "engine code " + std::to_string(m.Read.Code));
    }
    if (calledValid && !m.WrongAnswers.empty()) {
      ++wrong;
      for (const std::string& answer : m.WrongAnswers)
        ADD_FAILURE() << "case " << n << " (" << kind << "): called valid, " << answer;
    }
    ++endings[m.Code != 0          ? "refused with " + std::to_string(m.Code)
              : m.RepairValid      ? std::string("valid as found")
              : m.VerifiedValid    ? std::string("repaired")
                                   : std::string("still damaged")];
  }
  EXPECT_EQ(unreadable, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(slow, 0);
  std::string figures;
  for (const auto& [ending, count] : endings) figures += ending + ": " + std::to_string(count) + "; ";
  std::printf("verify and repair of damaged tables: %d cases; %s called valid and unreadable %d, "
              "with wrong answers %d, over %.0f s %d; slowest %.2f s\n",
              Count, figures.c_str(), unreadable, wrong, MaintenanceSecondsLimit, slow, slowest);
}

TEST_F(TsEngineDamage, RepairMendsADamagedTableOrSaysItIsDamaged) {
  RunMaintenanceCases(*this, 0, MaintenanceCases);
}

// Seeds of the long run that once failed: a header whose record length
// repair mends while rows move to the table of lost rows (1170); an index
// definition with a compression type no reader knows (1386); a damaged
// key-field entry past an index's count that repair took into the key
// (404, 4469, 4476).
TEST_F(TsEngineDamage, RepairOfOnceFailingSeeds) {
  for (const int seed : {1170, 1386, 404, 4469, 4476}) RunMaintenanceCases(*this, seed, 1);
}

// The long run: STELVAR_REPAIR_FUZZ_CASES=5000 runs that many further
// seeds. CTest runs it as test_tablestore.repair_fuzz with the count its
// build gives (tests/tablestore/CMakeLists.txt). STELVAR_REPAIR_FUZZ_FIRST
// starts it at another seed, so that a longer run can be split over
// several processes.
void RunDefinitionFlipSeeds(TsEngineDamageBase& Test, int FirstSeed, int Count);

// The long run also flips single bytes of the index definitions, one table
// in ten as many as of the other damage.
TEST_F(TsEngineDamage, ManyDamagedTablesThroughVerifyAndRepair) {
  const char* cases = std::getenv("STELVAR_REPAIR_FUZZ_CASES");
  if (!cases) GTEST_SKIP() << "a long run; set STELVAR_REPAIR_FUZZ_CASES to the number of tables";
  const char* first = std::getenv("STELVAR_REPAIR_FUZZ_FIRST");
  const int firstSeed = first ? std::atoi(first) : MaintenanceCases;
  RunMaintenanceCases(*this, firstSeed, std::atoi(cases));
  RunDefinitionFlipSeeds(*this, firstSeed, std::max(1, std::atoi(cases) / 10));
}

// The records of the first and the last key are marked free in the data
// file while the primary index still names them: each scan ends with the
// rows between, instead of falling back onto the row it came from and
// returning it on every further step.
TEST_F(TsEngineDamage, IndexEntriesNamingFreedRecordsAtTheEndsEndTheScans) {
  TBytes data = PristineData;
  // Rows were appended in IdNr order and the deletes freed no slot before
  // the last append, so record n holds IdNr n; IdNr Rows is deleted.
  for (const std::int32_t number : {1, Rows - 1})
    data[static_cast<std::size_t>(Records.First + (number - 1) * Records.Size)] = VersoRecordDeleted;
  WriteTestBytes(Folder.File(std::string(TableName) + ".dat"), data);
  TVersoCursor cursor(Db);
  cursor.SetTableName(TableName);
  cursor.OpenCursor();
  cursor.SetIndexPos(PrimaryIndexPos);
  const std::int32_t live = Rows - 5 - 2;
  for (const bool forward : {true, false}) {
    TOutcome outcome;
    EXPECT_EQ(Scan(cursor, forward, outcome), live) << (forward ? "forward" : "backward");
    EXPECT_FALSE(outcome.Endless);
  }
  cursor.CloseCursor();
}

// --- Damage a verification must see ----------------------------------------------------------

// Live rows of the fixture: every IdNr but the deleted ones.
std::vector<std::int32_t> LiveIdNrs() {
  std::vector<std::int32_t> live;
  for (std::int32_t idNr = 1; idNr <= Rows; ++idNr)
    if (idNr != 7 && idNr != 50 && idNr != 51 && idNr != 99 && idNr != Rows) live.push_back(idNr);
  return live;
}

bool MaintainLogged(TVersoDatabaseManager* Db, bool VerifyOnly, TLogLines& Lines) {
  TVersoCursor cursor(Db);
  cursor.SetTableName(TableName);
  cursor.Exclusive = true;
  cursor.OnLog = [&Lines](const std::string& Line) { Lines.push_back(Line); };
  return cursor.RepairTable(VerifyOnly, false, false, true, false, false);
}

// Every live row, whole and in key order, through each index, and each
// found by its key: what "valid" promises.
void ExpectEveryRowByEveryIndex(TVersoDatabaseManager* Db) {
  TVersoCursor cursor(Db);
  cursor.SetTableName(TableName);
  cursor.OpenCursor();
  std::vector<std::uint8_t> record(cursor.RecordSize());
  const std::vector<std::int32_t> live = LiveIdNrs();
  cursor.SetIndexPos(PrimaryIndexPos);
  std::vector<std::int32_t> walked;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0) {
    const TPunchRow row = ReadPunchRecord(cursor, record.data());
    EXPECT_EQ(row, PunchRowFor(row.IdNr)) << "IdNr " << row.IdNr;
    walked.push_back(row.IdNr);
  }
  EXPECT_EQ(walked, live);
  for (const std::int32_t idNr : live) {
    const auto key = IntegerKey(idNr);
    EXPECT_TRUE(cursor.SetToKey(key.data(), IntegerKeyLength, false, false)) << "IdNr " << idNr;
  }
  cursor.SetIndexPos(ChipNrIndexPos);
  std::vector<std::int32_t> chips;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0)
    chips.push_back(ReadPunchRecord(cursor, record.data()).ChipNr);
  std::vector<std::int32_t> expected;
  for (const std::int32_t idNr : live) expected.push_back(PunchRowFor(idNr).ChipNr);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(chips, expected);
  cursor.CloseCursor();
}

struct TPatch {
  const char* Name;
  bool DataFile;            // else the index file
  std::size_t Offset;
  std::vector<std::uint8_t> Bytes;
  std::uint16_t OpenCode;   // what an open with header checks raises
  const char* Finding;      // the line verification and repair write
};

std::vector<std::uint8_t> LittleEndian(std::uint32_t Value, int Width) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < Width; ++i) bytes.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
  return bytes;
}

constexpr std::size_t ClientDefinition = VersoFileHeaderSize + (FieldClient - 1) * VersoFieldDefinitionSize;
constexpr std::size_t ChipNrDefinition = VersoFileHeaderSize + ChipNrIndexPos * VersoIndexDefinitionSize;

class TsEngineDamageFound : public TsEngineDamageBase {
public:
  void Patch(const TPatch& Damage) {
    TBytes data = PristineData;
    TBytes index = PristineIndex;
    TBytes& file = Damage.DataFile ? data : index;
    std::copy(Damage.Bytes.begin(), Damage.Bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(Damage.Offset));
    WriteTestBytes(Folder.File(std::string(TableName) + ".dat"), data);
    WriteTestBytes(Folder.File(std::string(TableName) + ".idx"), index);
    RemoveRepairLeftovers(Folder.Path());
  }

  // Verification names the finding, repair ends it with Ending, and both
  // call the table damaged.
  void ExpectFinding(const std::string& Finding, const std::string& Ending) {
    TLogLines found;
    EXPECT_FALSE(MaintainLogged(Db, true, found));
    EXPECT_TRUE(HasLine(found, Finding)) << Joined(found);
    TLogLines repaired;
    EXPECT_FALSE(MaintainLogged(Db, false, repaired));
    EXPECT_TRUE(HasLine(repaired, Finding + Ending)) << Joined(repaired);
  }

  // Nothing left to find, and every row reads by every index.
  void ExpectMended() {
    TLogLines clean;
    EXPECT_TRUE(MaintainLogged(Db, true, clean)) << Joined(clean);
    ExpectEveryRowByEveryIndex(Db);
  }

  std::uint16_t OpenCode() {
    return ErrorCodeOf([this] {
      TVersoCursor cursor(Db);
      cursor.SetTableName(TableName);
      cursor.OpenCursor();
      cursor.CloseCursor();
    });
  }
};

// Header words the readers refuse or read wrongly: verification names
// each, the open agrees with it, and repair leaves a table that verifies
// clean and reads every row by every index.
TEST_F(TsEngineDamageFound, MendedHeaderDamageLeavesEveryRowReadable) {
  const std::vector<TPatch> cases = {
      {"index compression type no reader knows", false, ChipNrDefinition + 129, {251},
       VERSO_HEADERCORRUPT, "Invalid key compression type of 251 for index ChipNrIdx"},
      {"locale id not installed", true, 189, LittleEndian(0x12345678, 4), VERSO_CANNOTLOADLDDRV,
       "Invalid locale ID 305419896 in table header"},
      {"last field one character longer", true, ClientDefinition + 166, LittleEndian(21, 2), 0,
       "Invalid field length for field Client in table header (21)"},
  };
  for (const TPatch& damage : cases) {
    SCOPED_TRACE(damage.Name);
    Patch(damage);
    EXPECT_EQ(OpenCode(), damage.OpenCode);
    ExpectFinding(damage.Finding, ", error fixed");
    ExpectMended();
  }
}

// Every live row in the range of its own chip number, and no other row:
// the lookup the program makes by the chip index, with the key laid out
// as that index was made (one integer field).
void ExpectEveryRowInTheRangeOfItsChip(TVersoDatabaseManager* Db) {
  std::map<std::int32_t, std::vector<std::int32_t>> byChip;
  for (const std::int32_t idNr : LiveIdNrs()) byChip[PunchRowFor(idNr).ChipNr].push_back(idNr);
  TVersoCursor cursor(Db);
  cursor.SetTableName(TableName);
  cursor.OpenCursor();
  cursor.SetIndexPos(ChipNrIndexPos);
  std::vector<std::uint8_t> record(cursor.RecordSize());
  std::size_t found = 0;
  for (const auto& [chip, idNrs] : byChip) {
    const auto key = IntegerKey(chip);
    cursor.SetRange(key.data(), key.data());
    std::vector<std::int32_t> inRange;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0)
      inRange.push_back(ReadPunchRecord(cursor, record.data()).IdNr);
    std::sort(inRange.begin(), inRange.end());
    EXPECT_EQ(inRange, idNrs) << "chip " << chip;
    found += inRange.size();
    cursor.ResetRange();
  }
  cursor.CloseCursor();
  EXPECT_EQ(found, LiveIdNrs().size());
}

constexpr std::size_t KeyFieldCountOffset = 130;
constexpr std::size_t KeyFieldsOffset = 259;

// The chip index's key-field entries and their count disagree. The count
// says how many entries form the key, the stored key size which of the
// two was damaged; an entry after the key is never taken into it. After
// repair the index keys by the chip number alone, as it was made, and a
// range by chip number finds every row.
TEST_F(TsEngineDamageFound, KeyFieldsAreReadByTheirCountAndTheChipRangeFindsEveryRow) {
  struct TKeyDamage {
    const char* Name;
    std::uint8_t Count;
    std::vector<std::pair<std::size_t, std::uint16_t>> Entries;  // entry, field number
    const char* Finding;
  };
  const std::vector<TKeyDamage> cases = {
      {"stray entry past the count", 1, {{73, FieldChipStempel}},
       "Invalid field number 6 in index ChipNrIdx"},
      {"count too large, entries zero", 3, {}, "Invalid key field count of 3 for index ChipNrIdx"},
      {"count zero", 0, {}, "Invalid key field count of 0 for index ChipNrIdx"},
      {"gap inside the count", 3, {{2, FieldChipStempel}},
       "Invalid field number 6 in index ChipNrIdx"},
  };
  for (const TKeyDamage& damage : cases) {
    SCOPED_TRACE(damage.Name);
    TBytes index = PristineIndex;
    index[ChipNrDefinition + KeyFieldCountOffset] = damage.Count;
    for (const auto& [entry, field] : damage.Entries)
      PutWordLE(index.data() + ChipNrDefinition + KeyFieldsOffset + 2 * entry, field);
    WriteTestBytes(Folder.File(std::string(TableName) + ".dat"), PristineData);
    WriteTestBytes(Folder.File(std::string(TableName) + ".idx"), index);
    RemoveRepairLeftovers(Folder.Path());
    EXPECT_EQ(OpenCode(), VERSO_HEADERCORRUPT);
    ExpectFinding(damage.Finding, ", error fixed");
    ExpectMended();
    ExpectEveryRowInTheRangeOfItsChip(Db);
  }
}

// A row of a chip the table holds goes in again by every index: the chip
// index stayed what it was made as, not unique.
void ExpectAChipPunchesAgain(TVersoDatabaseManager* Db) {
  TVersoCursor cursor(Db);
  cursor.SetTableName(TableName);
  cursor.OpenCursor();
  std::vector<std::uint8_t> record(cursor.RecordSize());
  TPunchRow again = PunchRowFor(Rows + 1);
  again.ChipNr = PunchRowFor(1).ChipNr;
  FillPunchRecord(cursor, record.data(), again);
  EXPECT_EQ(ErrorCodeOf([&] { cursor.AppendRecord(record.data(), true, true, false, false, false); }),
            0);
  cursor.CloseCursor();
}

constexpr std::size_t PrimaryDefinition = VersoFileHeaderSize;
constexpr std::size_t IndexCountAt = 33;
constexpr std::size_t KeySizeOffset = 61;
constexpr std::size_t KeyUniqueOffset = 128;
constexpr std::size_t RemoveIndexOffset = 517;
constexpr std::size_t NoKeyStatisticsOffset = 515;

// One damaged byte of an index definition or of the index count. Repair
// believes the fields that agree: the stored key size (a non-unique key
// carries the 4-byte record ID) over the unique flag, the pages over a key
// size that the flag's other value would explain; a removal mark the
// writer never stores and a lowered count are told and the index kept.
// No row moves out of the table, every row is found by its chip, and a
// chip that punched before punches again.
TEST_F(TsEngineDamageFound, ADamagedDefinitionByteKeepsEveryIndexAsItWasMade) {
  struct TDefinitionByte {
    const char* Name;
    std::size_t Offset;
    std::vector<std::uint8_t> Bytes;
    const char* Finding;
    const char* Ending;
  };
  const std::vector<TDefinitionByte> cases = {
      {"chip index unique flag set", ChipNrDefinition + KeyUniqueOffset, {1},
       "Invalid unique flag for index ChipNrIdx", ", error fixed"},
      {"chip index key size of a unique key", ChipNrDefinition + KeySizeOffset, LittleEndian(5, 2),
       "Invalid key size of 5 for index ChipNrIdx", ", error fixed"},
      {"chip index removal mark", ChipNrDefinition + RemoveIndexOffset, {1},
       "Invalid removal mark for index ChipNrIdx", ", error fixed and index kept"},
      {"primary index removal mark", PrimaryDefinition + RemoveIndexOffset, {1},
       "Invalid removal mark for index ", ", error fixed and index kept"},
      {"primary index key statistics flag", PrimaryDefinition + NoKeyStatisticsOffset, {1},
       "Invalid key statistics flag for index ", ", error fixed"},
      {"index count lowered", IndexCountAt, {0},
       "Invalid index count of 0, index ChipNrIdx in slot 1 left out",
       ", error fixed and index kept"},
  };
  for (const TDefinitionByte& damage : cases) {
    SCOPED_TRACE(damage.Name);
    Patch({damage.Name, false, damage.Offset, damage.Bytes, 0, ""});
    ExpectFinding(damage.Finding, damage.Ending);
    EXPECT_FALSE(Db->TableExists(std::string(TableName) + "_Lost", false, false))
        << "rows were moved out of the table";
    ExpectMended();
    ExpectEveryRowInTheRangeOfItsChip(Db);
    TVersoCursor cursor(Db);
    cursor.SetTableName(TableName);
    cursor.OpenCursor();
    EXPECT_EQ(cursor.TableManager()->GetIndexDefinition(PrimaryIndexPos), MadeIndexes[0]);
    EXPECT_EQ(cursor.TableManager()->GetIndexDefinition(ChipNrIndexPos), MadeIndexes[1]);
    cursor.CloseCursor();
    ExpectAChipPunchesAgain(Db);
  }
}

// Key fields that neither their count nor the listed entries explain by
// the stored key size: repair cannot tell the index's key, refuses, says
// why and keeps the index file byte for byte; with the definition put
// back, every row is there by every index.
TEST_F(TsEngineDamageFound, KeyFieldsNoFieldExplainsRefuseTheRepairAndChangeNothing) {
  TBytes index = PristineIndex;
  PutWordLE(index.data() + ChipNrDefinition + KeyFieldsOffset + 2, FieldChipStempel);
  PutWordLE(index.data() + ChipNrDefinition + KeySizeOffset, 13);
  WriteTestBytes(Folder.File(std::string(TableName) + ".dat"), PristineData);
  WriteTestBytes(Folder.File(std::string(TableName) + ".idx"), index);
  RemoveRepairLeftovers(Folder.Path());
  ExpectFinding("Invalid key field count of 1 for index ChipNrIdx",
                ", error cannot be fixed: neither the count nor the listed fields give the "
                "stored key size");
  EXPECT_EQ(ReadTestBytes(Folder.File(std::string(TableName) + ".idx")), index);
  WriteTestBytes(Folder.File(std::string(TableName) + ".idx"), PristineIndex);
  ExpectMended();
}

// A definition byte whose change verification sees only in the keys. A
// key field of the same size is taken back from the pages, which hold the
// keys by the field the index was made on; the descending flag, which no
// other definition explains, is rebuilt by as it stands and the log names
// the definition taken. The primary index, whose pages held its keys, goes
// unnamed.
TEST_F(TsEngineDamageFound, ARebuildUnderAChangedDefinitionNamesTheDefinitionItTook) {
  constexpr std::size_t KeyDescendingOffset = 126;
  const std::string built = "Index ChipNrIdx did not hold the keys of its records and was built "
                            "again by: ";
  struct TCase {
    TPatch Damage;
    std::string Line;
    long BuiltLines;
  };
  const std::vector<TCase> cases = {
      {{"key field of the same size", false, ChipNrDefinition + KeyFieldsOffset,
        LittleEndian(FieldChipStempel, 2), 0, ""},
       "Invalid key fields for index ChipNrIdx, the pages hold the keys by ChipNr; not unique; "
       "ascending; case-sensitive, error fixed and that definition taken",
       0},
      {{"descending flag", false, ChipNrDefinition + KeyDescendingOffset, {1}, 0, ""},
       built + "ChipNr; not unique; descending; case-sensitive",
       1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Damage.Name);
    Patch(c.Damage);
    TLogLines repaired;
    EXPECT_FALSE(MaintainLogged(Db, false, repaired));
    EXPECT_TRUE(HasLine(repaired, c.Line)) << Joined(repaired);
    EXPECT_EQ(std::count_if(repaired.begin(), repaired.end(),
                            [](const std::string& Line) { return Line.rfind("Index ", 0) == 0; }),
              c.BuiltLines)
        << Joined(repaired);
  }
}

// The last field's length word one larger still fits the record's padding,
// so the open accepts it; the records were written by the stored size,
// and a reader whose room the schema sized must get no byte more.
TEST_F(TsEngineDamageFound, ALongerLastFieldIsReadByTheSizeItWasWrittenWith) {
  Patch({"last field one character longer", true, ClientDefinition + 166, LittleEndian(21, 2), 0, ""});
  TVersoCursor cursor(Db);
  cursor.SetTableName(TableName);
  cursor.OpenCursor();
  EXPECT_EQ(cursor.FieldDefinition(FieldClient)->DataSize, ClientLength + 1);
  std::vector<std::uint8_t> record(cursor.RecordSize());
  std::vector<std::uint8_t> value(64, 0xEE);
  cursor.SetToBegin();
  ASSERT_EQ(cursor.GetNextRecord(record.data()), 0);
  bool blank = true;
  cursor.GetField(FieldClient, record.data(), value.data(), blank);
  EXPECT_EQ(value[ClientLength + 1], 0xEE) << "a byte past the field's size was copied";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data())), PunchRowFor(1).Client);
  cursor.CloseCursor();
}

// A field count that leaves out definitions, or takes record bytes for
// one, would lay the records out anew: repair refuses, says why, and
// changes neither file but for the data header's stamp (the index
// definitions are not checked against a field list it refused); with the
// count put back, the table verifies clean and every row is there by
// every index.
TEST_F(TsEngineDamageFound, ADamagedFieldCountNeverLaysTheRecordsOutAgain) {
  struct TCount {
    std::uint16_t Count;
    const char* Finding;
  };
  const std::vector<TCount> cases = {
      {1, "Invalid field count of 1 in table header"},
      {7, "Invalid field count of 7 in table header"},
      {9, "Field definitions do not match the stored records"},
  };
  constexpr std::size_t FieldCountAt = 47;
  // The update stamp leads the header; each write of the header moves it.
  constexpr std::ptrdiff_t StampBytes = 4;
  const std::string dataFile = Folder.File(std::string(TableName) + ".dat");
  const std::string indexFile = Folder.File(std::string(TableName) + ".idx");
  for (const TCount& damage : cases) {
    SCOPED_TRACE(damage.Count);
    Patch({"field count", true, FieldCountAt, LittleEndian(damage.Count, 2), 0, ""});
    const TBytes damaged = ReadTestBytes(dataFile);
    ExpectFinding(damage.Finding, ", error cannot be fixed");
    const TBytes after = ReadTestBytes(dataFile);
    ASSERT_EQ(after.size(), damaged.size());
    EXPECT_TRUE(std::equal(after.begin() + StampBytes, after.end(), damaged.begin() + StampBytes))
        << "the header, definitions or records were rewritten";
    EXPECT_EQ(ReadTestBytes(indexFile), PristineIndex) << "the index file was rewritten";
    TLogLines again;
    EXPECT_FALSE(MaintainLogged(Db, true, again));

    TBytes putBack = after;
    PutWordLE(putBack.data() + FieldCountAt, GetWordLE(PristineData.data() + FieldCountAt));
    WriteTestBytes(dataFile, putBack);
    ExpectMended();
    ExpectEveryRowInTheRangeOfItsChip(Db);
  }
}

// Record bytes that break the format's rules in a way some reader sees: a
// status other than in use or deleted (reads take the row, optimising and
// copying drop it) and a boolean other than 0 or 1 (it reads as true, but
// its key is its own value). Repair puts the rule back; the row is kept.
TEST_F(TsEngineDamageFound, RecordBytesAReaderSeesAreMendedAndTheRowKept) {
  struct TRecordPatch {
    const char* Name;
    std::int32_t Number;      // record number = IdNr in the fixture
    std::int64_t Offset;      // inside the record
    std::uint8_t Value;
    std::uint8_t Mended;
    const char* Finding;
  };
  // TransOK's value follows IdNr (5 bytes from 25) and its null byte.
  const std::vector<TRecordPatch> cases = {
      {"status 5", 2, 0, 5, 0, "Invalid status 5 for physical record # 2 (logical record ID of 2)"},
      {"status of a cached update", 3, 0, VersoRecordCachedUpdate, 0, "Invalid status 3 for physical record # 3 (logical record ID of 3)"},
      {"boolean 7", 4, 31, 7, 1, "Invalid boolean value for field TransOK in physical record # 4 (logical record ID of 4)"},
  };
  for (const TRecordPatch& damage : cases) {
    SCOPED_TRACE(damage.Name);
    const std::size_t at = static_cast<std::size_t>(Records.First + (damage.Number - 1) * Records.Size + damage.Offset);
    Patch({damage.Name, true, at, {damage.Value}, 0, ""});
    ExpectFinding(damage.Finding, ", error fixed");
    EXPECT_EQ(ReadTestBytes(Folder.File(std::string(TableName) + ".dat"))[at], damage.Mended);
    ExpectMended();
  }
}

// The leaves of an index, in the order its chain links them.
std::vector<std::int32_t> LeafChain(TVersoDatabaseManager* Db, std::uint8_t IndexPos) {
  TVersoCursor cursor(Db);
  cursor.SetTableName(TableName);
  cursor.OpenCursor();
  std::vector<std::int32_t> leaves;
  {
    TVersoIndexTree tree(cursor.TableManager()->Index(), IndexPos, &cursor);
    for (bool more = tree.FindFirst(); more; more = tree.StepForward())
      if (leaves.empty() || leaves.back() != tree.CurrentPageNumber())
        leaves.push_back(tree.CurrentPageNumber());
  }
  cursor.CloseCursor();
  return leaves;
}

// Two inner leaves swapped in the chain, linked consistently both ways:
// every count still holds, only the order of the keys gives it away, and
// a search that lands on a leaf then misses the rows the chain put
// elsewhere.
TEST_F(TsEngineDamageFound, LeavesLinkedOutOfKeyOrderAreFoundAndRebuilt) {
  std::uint8_t indexPos = PrimaryIndexPos;
  std::vector<std::int32_t> leaves = LeafChain(Db, indexPos);
  if (leaves.size() < 4) {
    indexPos = ChipNrIndexPos;
    leaves = LeafChain(Db, indexPos);
  }
  ASSERT_GE(leaves.size(), 4u) << "the fixture should give an index four leaves";
  TBytes index = PristineIndex;
  auto link = [&](std::int32_t Page, std::int32_t Left, std::int32_t Right) {
    const std::size_t start = static_cast<std::size_t>(Pages.First + (Page - 1) * Pages.Size);
    PutInt32LE(index.data() + start + 3, Left);
    PutInt32LE(index.data() + start + 7, Right);
  };
  const std::int32_t a = leaves[0], b = leaves[1], c = leaves[2], d = leaves[3];
  link(a, 0, c);
  link(c, a, b);
  link(b, c, d);
  PutInt32LE(index.data() + static_cast<std::size_t>(Pages.First + (d - 1) * Pages.Size) + 3, b);
  WriteTestBytes(Folder.File(std::string(TableName) + ".dat"), PristineData);
  WriteTestBytes(Folder.File(std::string(TableName) + ".idx"), index);
  ASSERT_EQ(LeafChain(Db, indexPos)[1], c);

  ExpectFinding("Indexes do not match record data and are invalid", ", starting to fix indexes");
  ExpectMended();
}

// --- Single bytes of the index definitions ------------------------------------------------

// Where the index header and the definitions keep their fields: the
// index count, and in the primary, the chip index and the full-text slot
// the name's length and first character, the key size, the descending,
// case and unique flags, the compression, the key-field count, the first
// two descending-field flags and key-field entries, the no-statistics flag
// and the two marks the writer never stores.
std::vector<std::size_t> DefinitionFieldBytes() {
  static const std::size_t fields[] = {0,   1,   61,  62,  126, 127, 128, 129, 130,
                                       131, 132, 259, 260, 261, 262, 515, 516, 517};
  std::vector<std::size_t> bytes = {IndexCountAt};
  for (const std::int32_t slot : {0, 1, VersoTextIndexPos})
    for (const std::size_t field : fields)
      bytes.push_back(VersoFileHeaderSize + static_cast<std::size_t>(slot) * VersoIndexDefinitionSize +
                      field);
  return bytes;
}

bool AnyLineHas(const TLogLines& Lines, const std::string& Part) {
  return std::any_of(Lines.begin(), Lines.end(),
                     [&Part](const std::string& Line) { return Line.find(Part) != std::string::npos; });
}

// What the table answers measured by the base table: every row the base
// holds, whole, and every index the base was made with, keyed by its
// fields and unique as made, finding each row by a range on the row's key
// laid out as made. An index gone or built by another definition passes
// only when the repair's answer and its log said so.
std::vector<std::string> WrongByTheBase(TVersoDatabaseManager* Db,
                                        const std::vector<TVersoIndexDefinition>& Made,
                                        bool Reported, const TLogLines& RepairLog,
                                        TOutcome& Outcome) {
  std::vector<std::string> wrong;
  TVersoCursor cursor(Db);
  cursor.SetTableName(TableName);
  cursor.OpenCursor();
  TVersoTableManager& table = *cursor.TableManager();
  cursor.SetIndexPos(VersoPhysicalOrderPos);
  const std::map<std::int32_t, TBytes> held = WalkedRecords(cursor, Outcome);
  std::vector<std::int32_t> idNrs;
  for (const auto& [number, record] : held) {
    const TPunchRow row = ReadPunchRecord(cursor, record.data());
    if (row != PunchRowFor(row.IdNr)) wrong.push_back("row " + std::to_string(number) + " changed");
    idNrs.push_back(row.IdNr);
  }
  std::sort(idNrs.begin(), idNrs.end());
  if (idNrs != LiveIdNrs()) wrong.push_back("the table holds other rows than the base");
  const bool removalTold = Reported && AnyLineHas(RepairLog, "index removed");
  for (std::size_t pos = 0; pos < Made.size(); ++pos) {
    const std::string name = "index " + std::to_string(pos) + ": ";
    if (static_cast<std::int32_t>(pos) > table.GetIndexCount()) {
      if (!removalTold) wrong.push_back(name + "gone, unsaid");
      continue;
    }
    const TVersoIndexDefinition& now = table.GetIndexDefinition(static_cast<std::int32_t>(pos));
    if (KeyFieldsOf(now) != KeyFieldsOf(Made[pos]) || now.KeyUnique != Made[pos].KeyUnique) {
      const std::string nowName = now.IndexName.empty() ? "Primary" : now.IndexName;
      const bool told =
          Reported && (removalTold || AnyLineHas(RepairLog, "Index " + nowName + " did not hold"));
      if (!told) wrong.push_back(name + "keyed by another definition than made, unsaid");
      continue;
    }
    cursor.SetIndexPos(static_cast<std::uint8_t>(pos));
    if (NumbersOf(WalkedRecords(cursor, Outcome)) != NumbersOf(held))
      wrong.push_back(name + "a walk reaches other rows than the table holds");
    const std::map<std::int32_t, TBytes> keys = MadeKeys(table, Made[pos], held);
    for (const auto& [number, record] : held) {
      const TBytes key = MadeKey(table, Made[pos], record);
      cursor.SetRange(key.data(), key.data());
      if (NumbersOf(WalkedRecords(cursor, Outcome)) != RowsWithKey(keys, keys.at(number)))
        wrong.push_back(name + "row " + std::to_string(number) + " not found by its key");
      cursor.ResetRange();
    }
  }
  cursor.CloseCursor();
  return wrong;
}

struct TFlipVerdict {
  std::string Ending;
  std::vector<std::string> Wrong;
};

// One flipped byte through verify, repair and verify; a table one of them
// called valid is measured by the base table. Every definition byte has a
// mend, or a removal the repair tells: an error from the maintenance open
// is a wrong answer, and a repair that refuses must leave the index file
// as it found it.
TFlipVerdict FlipThroughRepair(TsEngineDamageBase& Test, std::size_t Offset, std::uint8_t Bits) {
  TBytes index = Test.PristineIndex;
  index[Offset] ^= Bits;
  WriteTestBytes(Test.Folder.File(std::string(TableName) + ".dat"), Test.PristineData);
  WriteTestBytes(Test.Folder.File(std::string(TableName) + ".idx"), index);
  RemoveRepairLeftovers(Test.Folder.Path());
  TFlipVerdict verdict;
  TLogLines verified;
  TLogLines repaired;
  TLogLines after;
  bool repairValid = false;
  bool verifiedValid = false;
  const std::uint16_t code = ErrorCodeOf([&] {
    MaintainLogged(Test.Db, true, verified);
    repairValid = MaintainLogged(Test.Db, false, repaired);
    verifiedValid = MaintainLogged(Test.Db, true, after);
  });
  if (code != 0) {
    verdict.Ending = "refused with " + std::to_string(code);
    verdict.Wrong.push_back("maintenance refused with " + std::to_string(code));
    return verdict;
  }
  verdict.Ending = repairValid ? "valid as found" : verifiedValid ? "repaired" : "still damaged";
  if (repairValid && !verifiedValid) verdict.Wrong.push_back("repaired valid, verified damaged");
  if (!repairValid && !verifiedValid) {
    if (!AnyLineHas(repaired, "error cannot be fixed"))
      verdict.Wrong.push_back("still damaged after a repair that refused nothing");
    else if (ReadTestBytes(Test.Folder.File(std::string(TableName) + ".idx")) != index)
      verdict.Wrong.push_back("the repair refused and changed the index file");
    return verdict;
  }
  TOutcome outcome;
  const std::uint16_t readCode = ErrorCodeOf([&] {
    verdict.Wrong = WrongByTheBase(Test.Db, Test.MadeIndexes, !repairValid, repaired, outcome);
  });
  if (readCode != 0 || outcome.Endless)
    verdict.Wrong.push_back("called valid, unreadable (" + std::to_string(readCode) + ")");
  return verdict;
}

void TellFlipVerdicts(const std::map<std::string, int>& Endings, int Cases, int Wrong) {
  std::string figures;
  for (const auto& [ending, count] : Endings) figures += ending + ": " + std::to_string(count) + "; ";
  std::printf("single definition bytes flipped: %d tables; %s with wrong answers %d\n", Cases,
              figures.c_str(), Wrong);
}

// Every definition field's byte, each with its lowest bit and with every
// bit flipped: each verdict holds by the base table's rows and indexes.
TEST_F(TsEngineDamage, EveryFlippedDefinitionByteKeepsTheBaseRowsByTheBaseIndexes) {
  std::map<std::string, int> endings;
  int cases = 0;
  int wrong = 0;
  for (const std::size_t offset : DefinitionFieldBytes())
    for (const std::uint8_t bits : {std::uint8_t{0x01}, std::uint8_t{0xFF}}) {
      const TFlipVerdict verdict = FlipThroughRepair(*this, offset, bits);
      ++cases;
      ++endings[verdict.Ending];
      if (!verdict.Wrong.empty()) ++wrong;
      for (const std::string& answer : verdict.Wrong)
        ADD_FAILURE() << "byte " << offset << " ^ " << int{bits} << " (" << verdict.Ending
                      << "): " << answer;
    }
  EXPECT_EQ(wrong, 0);
  TellFlipVerdicts(endings, cases, wrong);
}

// Seeded flips for the long run: any definition field's byte, any bits.
void RunDefinitionFlipSeeds(TsEngineDamageBase& Test, int FirstSeed, int Count) {
  const std::vector<std::size_t> bytes = DefinitionFieldBytes();
  std::map<std::string, int> endings;
  int wrong = 0;
  for (int n = FirstSeed; n < FirstSeed + Count; ++n) {
    std::mt19937 random(static_cast<std::uint32_t>(n));
    const std::size_t offset =
        bytes[std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random)];
    const auto bits = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 255)(random));
    const TFlipVerdict verdict = FlipThroughRepair(Test, offset, bits);
    ++endings[verdict.Ending];
    if (!verdict.Wrong.empty()) ++wrong;
    for (const std::string& answer : verdict.Wrong)
      ADD_FAILURE() << "seed " << n << ", byte " << offset << " ^ " << int{bits} << " ("
                    << verdict.Ending << "): " << answer;
  }
  EXPECT_EQ(wrong, 0);
  TellFlipVerdicts(endings, Count, wrong);
}

}  // namespace

}  // namespace engine_damage_test
