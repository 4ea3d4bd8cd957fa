// A process killed with SIGKILL while it optimises or repairs a table. A
// forked child runs the operation over and over on its own copy of a punch
// table; the parent kills it after a random delay (seeded, so a failure
// can be run again) within a few runs' time. What the death leaves must
// either open with every row whole, or hold backup files that, put back
// under the table's names, open with every row whole. A few dozen kills,
// bounded in time by the operation's own length.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/FaultyFile.h"
#include "tests/tablestore/LockTestSupport.h"
#include "tests/tablestore/PunchTableFixture.h"

namespace maintenance_crash_test {

namespace {

using namespace punchtable;

constexpr const char* TableName = "PunchLog";
constexpr std::int32_t SeedRows = 400;
constexpr int KillsPerOperation = 16;

// The work tables of a rebuild go into a folder beside the table's, inside
// the test's own temporary folder: a killed process leaves them behind, and
// they go with the test's folder.
TVersoDatabaseManager* OpenFolder(TVersoEngineManager& Engine, const std::string& Folder) {
  InstallVersoDatabaseManagerFactory();
  Engine.Initialize("verso.lck");
  const std::string privateFolder = Folder.substr(0, Folder.size() - 1) + "-work/";
  std::filesystem::create_directories(privateFolder);
  TVersoSessionManager* session = StartSession(Engine);
  session->SetPrivateDirectory(privateFolder);
  return session->OpenDatabase("", Folder, false);
}

std::unique_ptr<TVersoCursor> TableCursor(TVersoDatabaseManager* Db, bool Exclusive) {
  auto cursor = std::make_unique<TVersoCursor>(Db);
  cursor->SetTableName(TableName);
  cursor->Exclusive = Exclusive;
  return cursor;
}

// Every fourth row deleted again, so that optimising has space to drop.
std::map<std::int32_t, TPunchRow> SeededRows() {
  std::map<std::int32_t, TPunchRow> rows;
  for (std::int32_t idNr = 1; idNr <= SeedRows; ++idNr)
    if (idNr % 4 != 0) rows[idNr] = PunchRowFor(idNr);
  return rows;
}

void SeedTableIn(TVersoDatabaseManager* Db) {
  auto cursor = TableCursor(Db, true);
  CreatePunchLogTable(*cursor);
  cursor->OpenCursor();
  std::vector<std::uint8_t> record(cursor->RecordSize());
  for (std::int32_t idNr = 1; idNr <= SeedRows; ++idNr) {
    FillPunchRecord(*cursor, record.data(), PunchRowFor(idNr));
    cursor->AppendRecord(record.data(), true, true, false, false, false);
  }
  cursor->SetIndexPos(PrimaryIndexPos);
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0)
    if (ReadPunchRecord(*cursor, record.data()).IdNr % 4 == 0)
      cursor->DeleteRecord(record.data(), true);
  cursor->CloseCursor();
}

void SeedTable(const std::string& Folder) {
  TVersoEngineManager engine;
  SeedTableIn(OpenFolder(engine, Folder));
}

enum class TOperation { Optimise, Repair };

// Runs the operation again and again until killed.
[[noreturn]] void RunUntilKilled(const std::string& Folder, TOperation Operation) {
  int code = 90;
  try {
    TVersoEngineManager engine;
    TVersoDatabaseManager* db = OpenFolder(engine, Folder);
    for (int round = 0;; ++round) {
      auto cursor = TableCursor(db, true);
      if (Operation == TOperation::Optimise)
        cursor->OptimizeTable(round % 2 ? ChipNrIndexName : "", false, false);
      else
        cursor->RepairTable(false, false, false, false, true, false);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "child: %s\n", error.what());
  }
  _exit(code);
}

constexpr int DiedAtTheStep = 77;
constexpr int CallsOffset = 100;  // a counting child exits with 100 + its calls

// What a child that dies part-way runs once: an optimise (by the index
// given) keeping or suppressing the backups, or the table's files set
// aside under the backup names.
enum class TMaintenance { Optimise, OptimiseWithoutBackups, BackupTable };

void RunMaintenance(TVersoDatabaseManager* Db, TMaintenance Maintenance, const char* IndexName) {
  auto cursor = TableCursor(Db, true);
  if (Maintenance == TMaintenance::BackupTable)
    cursor->InternalBackupTable();
  else
    cursor->OptimizeTable(IndexName, Maintenance == TMaintenance::OptimiseWithoutBackups, false);
}

// One run of the maintenance in a child that dies just before its
// DieBefore-th call of the file operation (0: never); the child's exit
// code.
int MaintenanceDyingAt(const std::string& Folder, TMaintenance Maintenance,
                       TVersoFileOperation Operation, std::int64_t DieBefore,
                       const char* IndexName = ChipNrIndexName) {
  TChildProcess child([&] {
    TVersoEngineManager engine;
    TVersoDatabaseManager* db = OpenFolder(engine, Folder);
    TFaultyFilePlan plan;
    if (DieBefore > 0) plan.DieAt(Operation, DieBefore, DiedAtTheStep);
    {
      TFaultyFileScope scope(plan);
      RunMaintenance(db, Maintenance, IndexName);
    }
    return static_cast<int>(CallsOffset + plan.Calls(Operation));
  });
  return child.ExitCode();
}

// One optimise in key order, keeping backups.
int OptimiseDyingAt(const std::string& Folder, TVersoFileOperation Operation,
                    std::int64_t DieBefore, const char* IndexName = ChipNrIndexName) {
  return MaintenanceDyingAt(Folder, TMaintenance::Optimise, Operation, DieBefore, IndexName);
}

int OptimiseDyingAtRename(const std::string& Folder, std::int64_t DieBefore) {
  return OptimiseDyingAt(Folder, TVersoFileOperation::foRename, DieBefore);
}

// The rows a table holds by its physical order and by both indexes; empty
// with Opened false when it does not open or its indexes disagree.
std::map<std::int32_t, TPunchRow> ReadTable(const std::string& Folder, bool& Opened) {
  std::map<std::int32_t, TPunchRow> rows;
  Opened = false;
  try {
    TVersoEngineManager engine;
    auto cursor = TableCursor(OpenFolder(engine, Folder), false);
    cursor->OpenCursor();
    std::vector<std::uint8_t> record(cursor->RecordSize());
    std::map<std::uint8_t, std::map<std::int32_t, TPunchRow>> orders;
    for (const std::uint8_t pos : {VersoPhysicalOrderPos, std::int32_t{PrimaryIndexPos},
                                   std::int32_t{ChipNrIndexPos}}) {
      cursor->SetIndexPos(pos);
      cursor->SetToBegin();
      std::int32_t met = 0;
      while (cursor->GetNextRecord(record.data()) == 0 && ++met <= SeedRows) {
        const TPunchRow row = ReadPunchRecord(*cursor, record.data());
        orders[pos][row.IdNr] = row;
      }
    }
    const bool agree = orders[PrimaryIndexPos] == orders[VersoPhysicalOrderPos] &&
                       orders[ChipNrIndexPos] == orders[VersoPhysicalOrderPos] &&
                       cursor->TotalRecordCount() ==
                           static_cast<std::int32_t>(orders[VersoPhysicalOrderPos].size());
    cursor->CloseCursor();
    if (agree) {
      rows = orders[VersoPhysicalOrderPos];
      Opened = true;
    }
  } catch (const std::exception&) {
  }
  return rows;
}

// The backups take the table's names again, where they exist.
bool RestoreBackups(const std::string& Folder) {
  bool any = false;
  const std::string base = Folder + TableName;
  for (const auto& [table, backup] : {std::pair<const char*, const char*>{".dat", ".dbk"},
                                      {".idx", ".ibk"},
                                      {".blb", ".bbk"}}) {
    if (!std::filesystem::exists(base + backup)) continue;
    std::filesystem::rename(base + backup, base + table);
    any = true;
  }
  return any;
}

// A death before every call of one file operation of a maintenance.
struct TDeathCase {
  const char* Name;
  TVersoFileOperation Operation;
  bool OverEarlierBackups;
  TMaintenance Maintenance = TMaintenance::Optimise;
};

class TsMaintenanceCrash : public ::testing::Test {
protected:
  void SetUp() override { SeedTable(Pristine.Path()); }

  std::string FreshCopy(const std::string& Name) {
    const std::string folder = Work.Path() + Name + "/";
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(Pristine.Path()))
      if (entry.path().extension() != ".lck")
        std::filesystem::copy_file(entry.path(), folder + entry.path().filename().string());
    return folder;
  }

  // A fresh copy, optimised once already in physical order where the case
  // asks for earlier backups (the new optimise, in key order, writes other
  // files).
  std::string PreparedCopy(const std::string& Name, const TDeathCase& Death) {
    const std::string folder = FreshCopy(std::string(Death.Name) + "-" + Name);
    if (Death.OverEarlierBackups) {
      EXPECT_GE(OptimiseDyingAt(folder, Death.Operation, 0, ""), CallsOffset);
    }
    return folder;
  }

  // How long one start and run of the operation takes here: the kills are
  // spread over three of them, so that they land at every stage.
  static std::chrono::microseconds OneRunTime(const std::string& Folder, TOperation Operation) {
    const auto start = std::chrono::steady_clock::now();
    {
      TVersoEngineManager engine;
      TVersoDatabaseManager* db = OpenFolder(engine, Folder);
      auto cursor = TableCursor(db, true);
      if (Operation == TOperation::Optimise)
        cursor->OptimizeTable("", false, false);
      else
        cursor->RepairTable(false, false, false, false, true, false);
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
  }

  void KillRepeatedly(TOperation Operation, const char* Name) {
    const auto runTime = OneRunTime(FreshCopy(std::string(Name) + "-timing"), Operation);
    std::mt19937 random(20261213);
    std::uniform_int_distribution<std::int64_t> delay(0, runTime.count() * 3);
    int opened = 0;
    int restored = 0;
    for (int kill = 0; kill < KillsPerOperation; ++kill) {
      SCOPED_TRACE(std::string(Name) + ", kill " + std::to_string(kill));
      const std::string folder = FreshCopy(std::string(Name) + std::to_string(kill));
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) RunUntilKilled(folder, Operation);
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      ::kill(pid, SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
      ASSERT_NO_FATAL_FAILURE(ExpectEveryRow(folder, opened, restored));
    }
    std::printf("%s: %d kills within %lld us, %d left the table whole, %d restored from backup\n",
                Name, KillsPerOperation, static_cast<long long>(runTime.count() * 3), opened,
                restored);
  }

  // What a death left: the table with every row, or backups that have them.
  void ExpectEveryRow(const std::string& Folder, int& Opened, int& Restored) {
    const auto expected = SeededRows();
    bool sound = false;
    auto rows = ReadTable(Folder, sound);
    if (sound && rows == expected) {
      ++Opened;
      return;
    }
    ASSERT_TRUE(RestoreBackups(Folder)) << "the table lost rows and no backup is there";
    rows = ReadTable(Folder, sound);
    EXPECT_TRUE(sound) << "the backup does not open";
    EXPECT_EQ(rows, expected) << "the backup lost rows";
    ++Restored;
  }

  // The case's maintenance dying before each of its calls of the file
  // operation in turn; each death must leave one whole state.
  void DieBeforeEveryCall(const TDeathCase& Death) {
    SCOPED_TRACE(Death.Name);
    const int counted =
        MaintenanceDyingAt(PreparedCopy("count", Death), Death.Maintenance, Death.Operation, 0);
    ASSERT_GT(counted, CallsOffset) << "the maintenance did not run";
    int opened = 0;
    int restored = 0;
    for (std::int64_t call = 1; call <= counted - CallsOffset; ++call) {
      SCOPED_TRACE("died before call " + std::to_string(call));
      const std::string folder = PreparedCopy("call" + std::to_string(call), Death);
      ASSERT_EQ(MaintenanceDyingAt(folder, Death.Maintenance, Death.Operation, call),
                DiedAtTheStep);
      ASSERT_NO_FATAL_FAILURE(ExpectEveryRow(folder, opened, restored));
    }
    std::printf("%s: %d calls, %d left the table whole, %d restored from backup\n", Death.Name,
                counted - CallsOffset, opened, restored);
  }

  TTempFolder Pristine;
  TTempFolder Work;
};

TEST_F(TsMaintenanceCrash, AKilledOptimiseLeavesTheTableOrItsBackupWithEveryRow) {
  KillRepeatedly(TOperation::Optimise, "optimise");
}

TEST_F(TsMaintenanceCrash, AKilledRepairLeavesTheTableOrItsBackupWithEveryRow) {
  KillRepeatedly(TOperation::Repair, "repair");
}

}  // namespace

namespace {

// The moments a kill by chance rarely hits: a death before each rename
// that puts the optimised files in place of the old ones.
TEST_F(TsMaintenanceCrash, AnOptimiseDyingBeforeAnyOfItsRenamesLeavesTheTableOrItsBackup) {
  const int counted = OptimiseDyingAtRename(FreshCopy("count"), 0);
  ASSERT_GT(counted, CallsOffset + 2) << "the optimise did not run";
  int opened = 0;
  int restored = 0;
  for (std::int64_t rename = 1; rename <= counted - CallsOffset; ++rename) {
    SCOPED_TRACE("died before rename " + std::to_string(rename));
    const std::string folder = FreshCopy("rename" + std::to_string(rename));
    ASSERT_EQ(OptimiseDyingAtRename(folder, rename), DiedAtTheStep);
    ASSERT_NO_FATAL_FAILURE(ExpectEveryRow(folder, opened, restored));
  }
  std::printf("optimise: %d renames, %d left the table whole, %d restored from backup\n",
              counted - CallsOffset, opened, restored);
}

}  // namespace

namespace {

// Where an earlier optimise left its backups, the new ones replace them;
// a death at any rename or deletion of that must leave one whole state.
// Dying before the deletion of the earlier index backup, once the data
// file was set aside, once left a new data backup beside an old index
// backup, and the table lost.
// Without backups the old files once went aside under names nothing looks
// for, and a death before the new ones took their place lost the table.
TEST_F(TsMaintenanceCrash, AnOptimiseDyingAtAnyRenameOrDeletionLeavesTheTableOrItsBackup) {
  const TDeathCase cases[] = {
      {"rename-over-earlier-backups", TVersoFileOperation::foRename, true},
      {"deletion-over-earlier-backups", TVersoFileOperation::foDelete, true},
      {"rename-without-backups", TVersoFileOperation::foRename, false,
       TMaintenance::OptimiseWithoutBackups},
      {"deletion-without-backups-over-earlier-ones", TVersoFileOperation::foDelete, true,
       TMaintenance::OptimiseWithoutBackups},
  };
  for (const TDeathCase& death : cases) ASSERT_NO_FATAL_FAILURE(DieBeforeEveryCall(death));
}

// Setting the table's files aside as backups over earlier backups once
// deleted and renamed file by file: a death before the deletion of the
// earlier index backup left a new data backup beside it.
TEST_F(TsMaintenanceCrash, ABackupDyingAtAnyRenameOrDeletionLeavesTheTableOrItsBackup) {
  const TDeathCase cases[] = {
      {"backup-rename-over-earlier-backups", TVersoFileOperation::foRename, true,
       TMaintenance::BackupTable},
      {"backup-deletion-over-earlier-backups", TVersoFileOperation::foDelete, true,
       TMaintenance::BackupTable},
  };
  for (const TDeathCase& death : cases) ASSERT_NO_FATAL_FAILURE(DieBeforeEveryCall(death));
}

}  // namespace

namespace {

// Notes every flush, rename, deletion and write with its file's name, in
// order; fails none.
class TFileCallLog : public TVersoFileFaultInjector {
public:
  TVersoFileFault Check(const std::string& FileName, TVersoFileOperation Operation,
                        std::int64_t /*NumBytes*/) override {
    if (Operation == TVersoFileOperation::foFlush || Operation == TVersoFileOperation::foRename ||
        Operation == TVersoFileOperation::foWrite || Operation == TVersoFileOperation::foDelete) {
      std::lock_guard<std::mutex> guard(FMutex);
      FCalls.push_back({Operation, FileName});
    }
    return {};
  }

  std::size_t Count(TVersoFileOperation Operation) const {
    std::size_t count = 0;
    for (const auto& call : FCalls) count += call.first == Operation ? 1 : 0;
    return count;
  }

  // The position of the first (or last) call of the operation on the
  // name; -1 when there is none.
  std::ptrdiff_t Find(TVersoFileOperation Operation, const std::string& Name, bool Last) const {
    std::ptrdiff_t found = -1;
    for (std::size_t i = 0; i < FCalls.size(); ++i) {
      if (FCalls[i].first != Operation || FCalls[i].second != Name) continue;
      found = static_cast<std::ptrdiff_t>(i);
      if (!Last) break;
    }
    return found;
  }

private:
  std::mutex FMutex;
  std::vector<std::pair<TVersoFileOperation, std::string>> FCalls;
};

// One run of the operation on the folder's table, its calls noted in Log;
// the folder.
std::string RunLogged(const std::string& Folder, TOperation Operation, TFileCallLog& Log) {
  TVersoEngineManager engine;
  TVersoDatabaseManager* db = OpenFolder(engine, Folder);
  TFaultyFileScope scope(Log);
  auto cursor = TableCursor(db, true);
  if (Operation == TOperation::Optimise)
    cursor->OptimizeTable(ChipNrIndexName, false, false);
  else
    cursor->RepairTable(false, false, false, false, true, false);
  return Folder;
}

// A power loss keeps what reached the disk: the new files must be there
// before the old ones go aside, and the new names after the renames.
TEST_F(TsMaintenanceCrash, AnOptimiseForcesTheNewFilesBeforeSettingTheOldAsideAndTheFolderAfter) {
  TFileCallLog log;
  const std::string folder = RunLogged(FreshCopy("forced"), TOperation::Optimise, log);
  const std::string base = folder + TableName;
  constexpr auto rename = TVersoFileOperation::foRename;
  constexpr auto flush = TVersoFileOperation::foFlush;
  const std::ptrdiff_t firstSetAside = log.Find(rename, base + ".dat", false);
  ASSERT_GE(firstSetAside, 0) << "the data file was not set aside";
  for (const char* extension : {".dat", ".idx"}) {
    SCOPED_TRACE(extension);
    const std::string staged = base + extension + ".new";
    const std::ptrdiff_t forced = log.Find(flush, staged, false);
    EXPECT_GE(forced, 0) << "the new file was not forced";
    EXPECT_LT(forced, firstSetAside);
    EXPECT_LT(log.Find(rename, staged, true), log.Find(flush, folder, true))
        << "the folder was not forced after the new file took the table's name";
  }
  bool sound = false;
  EXPECT_EQ(ReadTable(folder, sound), SeededRows());
}

// Files and folders in memory have no disk to reach.
TEST_F(TsMaintenanceCrash, AnOptimiseInMemoryForcesNothing) {
  TVersoEngineManager engine;
  InstallVersoDatabaseManagerFactory();
  engine.Initialize("verso.lck");
  TVersoDatabaseManager* memory =
      StartSession(engine)->OpenDatabase<TVersoDatabaseManager>("Memory", "", false);
  SeedTableIn(memory);
  TFileCallLog log;
  {
    TFaultyFileScope scope(log);
    TableCursor(memory, true)->OptimizeTable(ChipNrIndexName, false, false);
  }
  EXPECT_GT(log.Count(TVersoFileOperation::foRename), 0u) << "nothing was put in place";
  EXPECT_EQ(log.Count(TVersoFileOperation::foFlush), 0u);
}

// A repair keeps the table's files as backups while it runs; one of a kind
// the table lacks, left by an earlier state, once stayed beside them.
TEST_F(TsMaintenanceCrash, ARepairLeavesNoBackupOfAFileTheTableLacks) {
  const std::string folder = FreshCopy("stale");
  const std::string base = folder + TableName;
  ASSERT_FALSE(std::filesystem::exists(base + ".blb"));
  std::filesystem::copy_file(base + ".dat", base + ".bbk");
  {
    TVersoEngineManager engine;
    TVersoDatabaseManager* db = OpenFolder(engine, folder);
    ASSERT_TRUE(TableCursor(db, true)->RepairTable(false, false, false, false, true, false));
  }
  for (const char* backup : {".dbk", ".ibk", ".bbk"})
    EXPECT_FALSE(std::filesystem::exists(base + backup)) << backup;
  bool sound = false;
  EXPECT_EQ(ReadTable(folder, sound), SeededRows());
}

// A repair writes the table in place: a power loss during it must find
// the backups taken before it whole on the disk.
TEST_F(TsMaintenanceCrash, ARepairForcesItsBackupsBeforeItWritesTheTable) {
  TFileCallLog log;
  const std::string folder = RunLogged(FreshCopy("repair-forced"), TOperation::Repair, log);
  const std::string base = folder + TableName;
  const std::ptrdiff_t firstIndexWrite =
      log.Find(TVersoFileOperation::foWrite, base + ".idx", false);
  constexpr auto flush = TVersoFileOperation::foFlush;
  ASSERT_GE(firstIndexWrite, 0) << "the repair did not rebuild the index";
  for (const char* backup : {".dbk.part", ".ibk.part"}) {
    SCOPED_TRACE(backup);
    const std::ptrdiff_t forced = log.Find(flush, base + backup, false);
    EXPECT_GE(forced, 0) << "the backup was not forced";
    EXPECT_LT(forced, firstIndexWrite);
  }
  const std::ptrdiff_t folderForced = log.Find(flush, folder, false);
  EXPECT_GE(folderForced, 0) << "the backups' names were not forced";
  EXPECT_LT(folderForced, firstIndexWrite);
}

// The repair's deletions of earlier backups once went around the engine's
// files, unseen by a fault injector and so by the deaths of the crash
// tests; they must all come before the first of its own backups.
TEST_F(TsMaintenanceCrash, ARepairDeletesEveryEarlierBackupBeforeTakingItsOwn) {
  const std::string folder = FreshCopy("repair-over-earlier");
  const std::string base = folder + TableName;
  for (const char* backup : {".dbk", ".ibk", ".bbk"})
    std::filesystem::copy_file(base + ".dat", base + backup);
  TFileCallLog log;
  RunLogged(folder, TOperation::Repair, log);
  const std::ptrdiff_t firstOwnBackup =
      log.Find(TVersoFileOperation::foFlush, base + ".dbk.part", false);
  ASSERT_GE(firstOwnBackup, 0) << "the repair took no backup";
  for (const char* backup : {".dbk", ".ibk", ".bbk"}) {
    SCOPED_TRACE(backup);
    const std::ptrdiff_t deleted = log.Find(TVersoFileOperation::foDelete, base + backup, false);
    EXPECT_GE(deleted, 0) << "the earlier backup's deletion was not seen";
    EXPECT_LT(deleted, firstOwnBackup);
  }
  bool sound = false;
  EXPECT_EQ(ReadTable(folder, sound), SeededRows());
}

// Setting the table aside under the backup names once left the new names
// in the system's cache only: a power loss after it could bring the table
// back beside a new one made under its name.
TEST_F(TsMaintenanceCrash, ABackupForcesTheFolderAfterItsRenames) {
  const std::string folder = FreshCopy("backup-forced");
  const std::string base = folder + TableName;
  TFileCallLog log;
  {
    TVersoEngineManager engine;
    TVersoDatabaseManager* db = OpenFolder(engine, folder);
    TFaultyFileScope scope(log);
    TableCursor(db, true)->InternalBackupTable();
  }
  constexpr auto rename = TVersoFileOperation::foRename;
  const std::ptrdiff_t lastRename =
      std::max(log.Find(rename, base + ".dat", true), log.Find(rename, base + ".idx", true));
  ASSERT_GE(lastRename, 0) << "nothing was renamed";
  EXPECT_GT(log.Find(TVersoFileOperation::foFlush, folder, true), lastRename)
      << "the folder was not forced after the renames";
  EXPECT_TRUE(std::filesystem::exists(base + ".dbk"));
}

// A folder that cannot be forced is an error of the rename, not silence:
// the files already carry their backup names, and the caller learns that
// they may not be lasting before it writes a new table under the old name.
TEST_F(TsMaintenanceCrash, ABackupWhoseFolderCannotBeForcedRaises) {
  const std::string folder = FreshCopy("backup-unforced");
  const std::string base = folder + TableName;
  TVersoEngineManager engine;
  TVersoDatabaseManager* db = OpenFolder(engine, folder);
  TFaultyFilePlan plan;
  plan.SetNameFilter(folder);
  plan.FailAt(TVersoFileOperation::foFlush, 1, EIO);
  TFaultyFileScope scope(plan);
  EXPECT_THROW(TableCursor(db, true)->InternalBackupTable(), std::exception);
  EXPECT_EQ(plan.Calls(TVersoFileOperation::foFlush), 1);
  EXPECT_TRUE(std::filesystem::exists(base + ".dbk"));
  EXPECT_FALSE(std::filesystem::exists(base + ".dat"));
}

}  // namespace

}  // namespace maintenance_crash_test
