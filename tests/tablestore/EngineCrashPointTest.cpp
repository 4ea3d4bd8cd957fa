// A writer killed at every write of a change. For each kind of change (an
// append into a freed slot, an append at the end, a change of both keys, a
// delete) a forked child first counts the writes the change makes, then one
// child per write dies just before it (the fault plan's DieAt: _exit, as a
// kill leaves things). The table each death leaves is opened again and must
// be sound: every index holds exactly the live records, the count is theirs,
// the free-record chain links exactly the deleted slots, the changed row is
// either wholly old or wholly new, and the table takes further changes.
//
// Every case works on its own copy of a table set up once, so that the
// parent's checks never hold a file that a child opens.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FaultyFile.h"
#include "tests/tablestore/LockTestSupport.h"
#include "tests/tablestore/PunchTableFixture.h"

namespace engine_crash_point_test {

namespace {

using namespace punchtable;

constexpr const char* TableName = "PunchLog";
constexpr std::int32_t SeedRows = 30;
// Rows deleted before the change, so that the free chain is not empty.
const std::set<std::int32_t> SeedDeleted = {5, 12, 20};
constexpr std::int32_t AppendedIdNr = 100;
constexpr std::int32_t ChangedIdNr = 9;     // the row a change or delete works on
constexpr std::int32_t ChangedToIdNr = 209;  // its IdNr after the change

TVersoDatabaseManager* OpenFolder(TVersoEngineManager& Engine, const std::string& Folder,
                                  bool ForcedToDisk = false) {
  InstallVersoDatabaseManagerFactory();
  Engine.Initialize("verso.lck");
  TVersoSessionManager* session = StartSession(Engine);
  session->SetLockRetries(50);
  session->SetLockWait(1);
  session->SetForceBufferFlush(ForcedToDisk);
  return session->OpenDatabase("", Folder, false);
}

std::unique_ptr<TVersoCursor> OpenTable(TVersoDatabaseManager* Db) {
  auto cursor = std::make_unique<TVersoCursor>(Db);
  cursor->SetTableName(TableName);
  cursor->OpenCursor();
  return cursor;
}

std::unique_ptr<TVersoCursor> OpenTable(TVersoEngineManager& Engine, const std::string& Folder) {
  return OpenTable(OpenFolder(Engine, Folder));
}

void AppendRow(TVersoCursor& Cursor, std::int32_t IdNr) {
  std::vector<std::uint8_t> record(Cursor.RecordSize());
  FillPunchRecord(Cursor, record.data(), PunchRowFor(IdNr));
  Cursor.AppendRecord(record.data(), true, true, false, false, false);
}

// Puts the cursor on the row by its primary key; the record is read into
// Record.
bool GoToRow(TVersoCursor& Cursor, std::int32_t IdNr, std::vector<std::uint8_t>& Record) {
  Record.assign(Cursor.RecordSize(), 0);
  Cursor.SetIndexPos(PrimaryIndexPos);
  const auto key = IntegerKey(IdNr);
  if (!Cursor.SetToKey(key.data(), IntegerKeyLength, false, false)) return false;
  Cursor.VerifyCurrentRecord(0);
  return Cursor.GetCurrentRecord(Record.data(), false) == 0 &&
         ReadPunchRecord(Cursor, Record.data()).IdNr == IdNr;
}

void DeleteRow(TVersoCursor& Cursor, std::int32_t IdNr) {
  std::vector<std::uint8_t> record;
  if (!GoToRow(Cursor, IdNr, record)) throw EVersoEngineError(VERSO_KEYORRECDELETED);
  Cursor.DeleteRecord(record.data(), true);
}

void ChangeRow(TVersoCursor& Cursor, std::int32_t IdNr, std::int32_t NewIdNr) {
  std::vector<std::uint8_t> record;
  if (!GoToRow(Cursor, IdNr, record)) throw EVersoEngineError(VERSO_KEYORRECDELETED);
  FillPunchRecord(Cursor, record.data(), PunchRowFor(NewIdNr));
  Cursor.ModifyRecord(record.data(), true, true, false);
}

// --- The changes -------------------------------------------------------------------------------

enum class TChange { AppendIntoFreedSlot, AppendAtTheEnd, ChangeBothKeys, Delete };

struct TChangeCase {
  TChange Change;
  const char* Name;
  bool SeedWithDeletes;
};

const TChangeCase ChangeCases[] = {
    {TChange::AppendIntoFreedSlot, "append into a freed slot", true},
    {TChange::AppendAtTheEnd, "append at the end", false},
    {TChange::ChangeBothKeys, "change of both keys", true},
    {TChange::Delete, "delete", true},
};

void RunChange(TVersoCursor& Cursor, TChange Change) {
  switch (Change) {
    case TChange::AppendIntoFreedSlot:
    case TChange::AppendAtTheEnd: AppendRow(Cursor, AppendedIdNr); break;
    case TChange::ChangeBothKeys: ChangeRow(Cursor, ChangedIdNr, ChangedToIdNr); break;
    case TChange::Delete: DeleteRow(Cursor, ChangedIdNr); break;
  }
}

// The IdNrs the table holds before the change and, when the change went
// through, after it.
std::set<std::int32_t> RowsBefore(bool SeedWithDeletes) {
  std::set<std::int32_t> rows;
  for (std::int32_t idNr = 1; idNr <= SeedRows; ++idNr)
    if (!SeedWithDeletes || !SeedDeleted.count(idNr)) rows.insert(idNr);
  return rows;
}

std::set<std::int32_t> RowsAfter(const TChangeCase& Case) {
  std::set<std::int32_t> rows = RowsBefore(Case.SeedWithDeletes);
  switch (Case.Change) {
    case TChange::AppendIntoFreedSlot:
    case TChange::AppendAtTheEnd: rows.insert(AppendedIdNr); break;
    case TChange::ChangeBothKeys:
      rows.erase(ChangedIdNr);
      rows.insert(ChangedToIdNr);
      break;
    case TChange::Delete: rows.erase(ChangedIdNr); break;
  }
  return rows;
}

// --- Children ----------------------------------------------------------------------------------

constexpr int ChildFailed = 90;
constexpr int DiedAtTheWrite = 77;
constexpr int WritesOffset = 100;  // a counting child exits with 100 + its writes

int ForkAndWait(const std::function<int()>& Body) {
  const pid_t pid = fork();
  if (pid == 0) {
    int code = ChildFailed;
    try {
      code = Body();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "child: %s\n", error.what());
    }
    _exit(code);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void SeedTable(const std::string& Folder, bool WithDeletes) {
  ASSERT_EQ(ForkAndWait([&] {
              TVersoEngineManager engine;
              TVersoDatabaseManager* db = OpenFolder(engine, Folder);
              {
                TVersoCursor creator(db);
                creator.SetTableName(TableName);
                CreatePunchLogTable(creator);
              }
              auto cursor = OpenTable(db);
              for (std::int32_t idNr = 1; idNr <= SeedRows; ++idNr) AppendRow(*cursor, idNr);
              if (WithDeletes)
                for (const std::int32_t idNr : SeedDeleted) DeleteRow(*cursor, idNr);
              cursor->CloseCursor();
              return 0;
            }),
            0);
}

// Runs the change in a child; with DieBefore > 0 the child dies just before
// that write. Returns the child's exit code.
int ChangeInChild(const std::string& Folder, TChange Change, std::int64_t DieBefore) {
  return ForkAndWait([&] {
    TVersoEngineManager engine;
    auto cursor = OpenTable(engine, Folder);
    TFaultyFilePlan plan;
    if (DieBefore > 0) plan.DieAt(TVersoFileOperation::foWrite, DieBefore, DiedAtTheWrite);
    std::int64_t writes = 0;
    {
      TFaultyFileScope scope(plan);
      RunChange(*cursor, Change);
      writes = plan.Calls(TVersoFileOperation::foWrite);
    }
    cursor->CloseCursor();
    return static_cast<int>(WritesOffset + writes);
  });
}

// --- Soundness ---------------------------------------------------------------------------------

std::vector<std::uint8_t> ReadWholeFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The free chain and the deleted slots as the data file holds them.
struct TStoredSlots {
  std::set<std::int32_t> Chain;
  std::set<std::int32_t> Deleted;
  bool ChainEnds = true;
};

TStoredSlots ReadStoredSlots(const std::string& DataFile) {
  TStoredSlots slots;
  const std::vector<std::uint8_t> bytes = ReadWholeFile(DataFile);
  if (bytes.size() < VersoFileHeaderSize) return slots;
  const TVersoDataHeader header = DecodeDataHeader(bytes.data());
  const std::int64_t first = DataHeaderSize(header.FieldCount);
  auto recordAt = [&](std::int32_t Number) {
    return bytes.data() + first + std::int64_t{Number - 1} * header.RecordLength;
  };
  for (std::int32_t n = 1; n < header.NextEndingRecord; ++n)
    if (recordAt(n)[0] == VersoRecordDeleted) slots.Deleted.insert(n);
  for (std::int32_t n = header.NextFreeRecord; n != 0; n = GetInt32LE(recordAt(n) + 1)) {
    if (n < 1 || n >= header.NextEndingRecord || !slots.Chain.insert(n).second) {
      slots.ChainEnds = false;
      break;
    }
  }
  return slots;
}

// IdNr by record number, walked in the order of the index (or physically).
std::map<std::int32_t, std::int32_t> RowsInOrder(TVersoCursor& Cursor, std::uint8_t IndexPos,
                                                 std::int32_t& Met) {
  std::map<std::int32_t, std::int32_t> rows;
  std::vector<std::uint8_t> record(Cursor.RecordSize());
  Cursor.SetIndexPos(IndexPos);
  Cursor.SetToBegin();
  Met = 0;
  while (Cursor.GetNextRecord(record.data()) == 0 && Met <= SeedRows * 4) {
    ++Met;
    rows[Cursor.CurRecordNumber()] = ReadPunchRecord(Cursor, record.data()).IdNr;
  }
  return rows;
}

// The rows the table holds, each whole; every index holds exactly them.
std::set<std::int32_t> ExpectSoundTable(TVersoCursor& Cursor) {
  std::int32_t met = 0;
  const auto physical = RowsInOrder(Cursor, VersoPhysicalOrderPos, met);
  std::set<std::int32_t> idNrs;
  std::vector<std::uint8_t> record(Cursor.RecordSize());
  for (const auto& [number, idNr] : physical) idNrs.insert(idNr);
  EXPECT_EQ(idNrs.size(), physical.size()) << "an IdNr held twice";
  EXPECT_EQ(Cursor.TotalRecordCount(), static_cast<std::int32_t>(physical.size()));
  for (const std::uint8_t pos : {PrimaryIndexPos, ChipNrIndexPos}) {
    EXPECT_EQ(RowsInOrder(Cursor, pos, met), physical) << "index " << int{pos};
    EXPECT_EQ(met, static_cast<std::int32_t>(physical.size())) << "index " << int{pos};
  }
  for (const std::int32_t idNr : idNrs) {
    EXPECT_TRUE(GoToRow(Cursor, idNr, record)) << "not found by key: " << idNr;
    if (!record.empty()) {
      EXPECT_EQ(ReadPunchRecord(Cursor, record.data()), PunchRowFor(idNr));
    }
  }
  return idNrs;
}

class TsEngineCrashPoints : public ::testing::Test {
protected:
  // The table as the change finds it, kept aside for every case.
  void SetUpPristine(bool WithDeletes) {
    Pristine = std::make_unique<TTempFolder>();
    SeedTable(Pristine->Path(), WithDeletes);
  }

  std::string FreshCopy(const std::string& Name) {
    const std::string folder = Work.Path() + Name + "/";
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(Pristine->Path()))
      if (entry.path().extension() != ".lck")
        std::filesystem::copy_file(entry.path(), folder + entry.path().filename().string());
    return folder;
  }

  // Opens what the dead writer left, checks it and changes it further.
  void ExpectSoundAfterDeath(const std::string& Folder, const TChangeCase& Case) {
    TVersoEngineManager engine;
    auto cursor = OpenTable(engine, Folder);
    const std::set<std::int32_t> rows = ExpectSoundTable(*cursor);
    EXPECT_TRUE(rows == RowsBefore(Case.SeedWithDeletes) || rows == RowsAfter(Case))
        << "neither the old nor the new rows";
    // The table goes on: the changed row goes, a new one comes.
    const std::int32_t changed = rows.count(ChangedToIdNr) ? ChangedToIdNr : ChangedIdNr;
    if (rows.count(changed)) {
      EXPECT_EQ(ErrorCodeOf([&] { DeleteRow(*cursor, changed); }), 0);
    }
    EXPECT_EQ(ErrorCodeOf([&] { AppendRow(*cursor, 500); }), 0);
    ExpectSoundTable(*cursor);
    cursor->CloseCursor();
    const TStoredSlots slots = ReadStoredSlots(Folder + TableName + ".dat");
    EXPECT_TRUE(slots.ChainEnds) << "the free chain loops or leaves the file";
    EXPECT_EQ(slots.Chain, slots.Deleted) << "the free chain is not the deleted slots";
  }

  std::unique_ptr<TTempFolder> Pristine;
  TTempFolder Work;
};

TEST_F(TsEngineCrashPoints, AWriterKilledBeforeAnyWriteOfAChangeLeavesASoundTable) {
  std::int64_t casesRun = 0;
  std::string figures;
  for (const TChangeCase& change : ChangeCases) {
    SCOPED_TRACE(change.Name);
    ASSERT_NO_FATAL_FAILURE(SetUpPristine(change.SeedWithDeletes));
    const int counted = ChangeInChild(FreshCopy("count" + std::to_string(casesRun)), change.Change, 0);
    ASSERT_GT(counted, WritesOffset + 1) << "the change did not run";
    const std::int64_t writes = counted - WritesOffset;
    for (std::int64_t write = 1; write <= writes; ++write) {
      SCOPED_TRACE("killed before write " + std::to_string(write));
      const std::string folder = FreshCopy(std::to_string(casesRun));
      ASSERT_EQ(ChangeInChild(folder, change.Change, write), DiedAtTheWrite);
      ASSERT_NO_FATAL_FAILURE(ExpectSoundAfterDeath(folder, change));
      ++casesRun;
    }
    figures += std::string(change.Name) + ": " + std::to_string(writes) + " writes; ";
  }
  std::printf("crash points: %s%lld cases\n", figures.c_str(), static_cast<long long>(casesRun));
}

// --- Power loss ----------------------------------------------------------------------------------

// A kill leaves every write in the system's cache; a power loss keeps only
// what a flush of its file made durable, and of the rest any part in any
// order. So a change forced to the disk is sound after a power loss only if
// its writes and flushes come in this order: the data file is flushed after
// the interrupted-write mark and before the first index write (no index
// page can reach the disk without the mark), the index file is flushed
// after its last write and before the data header that clears the mark
// (that header cannot reach the disk before the pages it vouches for),
// and every write but that last header is flushed before the change
// returns (what was acknowledged survives; the mark, if it survives
// instead of the clearing header, sends the next writer to the records).
class TWriteOrderLog : public TVersoFileFaultInjector {
public:
  struct TStep {
    char File;  // 'D' data, 'I' index
    TVersoFileOperation Operation;
  };

  TVersoFileFault Check(const std::string& FileName, TVersoFileOperation Operation,
                        std::int64_t /*NumBytes*/) override {
    const bool kept =
        Operation == TVersoFileOperation::foWrite || Operation == TVersoFileOperation::foFlush;
    const char file = EndsWith(FileName, ".dat") ? 'D' : EndsWith(FileName, ".idx") ? 'I' : 0;
    if (kept && file != 0) Steps.push_back({file, Operation});
    return {};
  }

  // Positions of the steps on that file with that operation.
  std::vector<std::size_t> Where(char File, TVersoFileOperation Operation) const {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < Steps.size(); ++i)
      if (Steps[i].File == File && Steps[i].Operation == Operation) at.push_back(i);
    return at;
  }

  std::string Text() const {
    std::string text;
    for (const TStep& step : Steps)
      text += std::string(1, step.File) +
              (step.Operation == TVersoFileOperation::foFlush ? "F " : "w ");
    return text;
  }

  std::vector<TStep> Steps;

private:
  static bool EndsWith(const std::string& Name, const std::string& Suffix) {
    if (Name.size() < Suffix.size()) return false;
    std::string tail = Name.substr(Name.size() - Suffix.size());
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == Suffix;
  }
};

bool AnyBetween(const std::vector<std::size_t>& Positions, std::size_t After, std::size_t Before) {
  for (const std::size_t p : Positions)
    if (p > After && p < Before) return true;
  return false;
}

TEST_F(TsEngineCrashPoints, AChangeForcedToDiskFlushesInAnOrderThatSurvivesAPowerLoss) {
  using Op = TVersoFileOperation;
  std::int64_t caseNr = 0;
  for (const TChangeCase& change : ChangeCases) {
    SCOPED_TRACE(change.Name);
    ASSERT_NO_FATAL_FAILURE(SetUpPristine(change.SeedWithDeletes));
    const std::string folder = FreshCopy("forced" + std::to_string(caseNr++));
    TWriteOrderLog log;
    {
      TVersoEngineManager engine;
      auto cursor = OpenTable(OpenFolder(engine, folder, true));
      {
        TFaultyFileScope scope(log);
        RunChange(*cursor, change.Change);
      }
      cursor->CloseCursor();
    }
    SCOPED_TRACE("writes (w) and flushes (F): " + log.Text());
    const auto dataWrites = log.Where('D', Op::foWrite);
    const auto indexWrites = log.Where('I', Op::foWrite);
    const auto dataFlushes = log.Where('D', Op::foFlush);
    const auto indexFlushes = log.Where('I', Op::foFlush);
    ASSERT_GE(dataWrites.size(), 3u) << "mark, record and clearing header";
    ASSERT_FALSE(indexWrites.empty());
    const std::size_t mark = dataWrites.front();
    const std::size_t clear = dataWrites.back();
    EXPECT_TRUE(AnyBetween(dataFlushes, mark, indexWrites.front()))
        << "an index page may reach the disk before the mark";
    EXPECT_TRUE(AnyBetween(indexFlushes, indexWrites.back(), clear))
        << "the header clearing the mark may reach the disk before the index";
    for (const std::size_t write : dataWrites)
      if (write != clear) {
        EXPECT_TRUE(AnyBetween(dataFlushes, write, clear))
            << "step " << write << " may reach the disk after the header that counts it";
      }
  }
}

// The fixture's rows stay in range for IdNrs far beyond what 32-bit
// products allow (the benchmark makes millions).
TEST(TsPunchTableFixture, RowsOfLargeIdNrsStayInRange) {
  for (const std::int32_t idNr : {271183, 1000000, 50000000, 2147483647}) {
    const TPunchRow row = PunchRowFor(idNr);
    EXPECT_GE(row.ChipNr, FirstChipNr) << idNr;
    EXPECT_LT(row.ChipNr, FirstChipNr + ChipCount) << idNr;
    EXPECT_GE(row.ChipStempel, 3600000) << idNr;
  }
}

}  // namespace

}  // namespace engine_crash_point_test
