// Times the punch log through the dataset components against SQLite, both
// measured in the same run on the same folder, and prints for each the
// microseconds per operation, the operations per second and the ratio
// dataset/SQLite of the time per operation (below 1.0 the dataset is faster):
//   - appends, each posted and flushed to the disk as the online client does
//     (dataset: Append, InitPunchLogRec, Post, FlushBuffers; SQLite: WAL,
//     synchronous=FULL, one transaction per row), and the same against
//     SQLite with a rollback journal (PERSIST), which like the engine
//     changes its file in place;
//   - appends, each posted, to fill the table that is read next (SQLite:
//     WAL, synchronous=OFF);
//   - Locate by the primary key IdNr at random (SQLite: the row by its key);
//   - the filtered count "TransOK = False" (SQLite: SELECT COUNT(*)).
// Under each of the last three it prints the engine's own figure for the
// same work, done on a cursor of its own with the calls the dataset layer
// makes (the appends go to a second table made by the same routine, the
// reads to the dataset's table), and the ratio dataset/engine.
// The punch log is made by its own routine, CreatePunchLogDB. Both sides
// read back the same rows and the run fails when their answers differ.
// Every figure is printed twice: first with each side's default caches
// (the engine with the buffers the program's start-up gives it, SQLite with
// the page cache it ships with, 2000 KiB, mapping off; these lines say
// "default caches"; journal mode and synchronous are the ones above, and a
// line above each group of figures prints what SQLite runs with), then
// with both at the same cache bytes and SQLite reading through its mapping
// as the engine does. Each setting has tables of its own. The appends go in
// chunks, the three sides taking turns, and each side's time is the sum of
// its chunks; the reads are timed in rounds, the sides taking turns to go
// first, and each side's shortest round is printed.
//
// Usage: dataset_bench [--rows N] [--flushed-rows N] [--locates N] [--counts N] [--rounds N] [--dir D]
//   --rows N          rows appended and then read (100000)
//   --flushed-rows N  rows appended with a flush each (10000)
//   --locates N       random locates by key per round (10000)
//   --counts N        filtered counts per round (20)
//   --rounds N        rounds of locates and of counts (5)
//   --dir D           keeps the table files in D (created when missing)
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/EngineCursorBench.h"
#include "bench/SqliteBench.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Variant.h"
#include "punch/PunchLogTable.h"
#include "tablestore/core/EngineManager.h"

namespace {

using namespace sqlitebench;

struct TOptions {
  std::int32_t Rows = 100000;
  std::int32_t FlushedRows = 10000;
  std::int32_t Locates = 10000;
  std::int32_t Counts = 20;
  std::int32_t Rounds = 5;
  std::string Dir;
};

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  ParseBenchOptions(argc, argv, "dataset_bench",
                    "dataset_bench [--rows N] [--flushed-rows N] [--locates N] [--counts N] [--rounds N] [--dir D]",
                    {{"--rows", &options.Rows},
                     {"--flushed-rows", &options.FlushedRows},
                     {"--locates", &options.Locates},
                     {"--counts", &options.Counts},
                     {"--rounds", &options.Rounds}},
                    options.Dir);
  return options;
}

// The punch log's columns hold no client name.
TPunchRow RowFor(std::int32_t IdNr) {
  TPunchRow row = punchtable::PunchRowFor(IdNr);
  row.Client.clear();
  return row;
}

// The punch log made by its own routine and opened shared.
class TDatasetPunchLog {
public:
  TDatasetPunchLog(const std::string& Folder, const std::string& Name)
      : FTable(std::make_unique<TVersoTable>(nullptr)) {
    CreatePunchLogDB(Folder, Name);
    FTable->SetDatabaseName(Folder);
    FTable->SetTableName(Name);
    FTable->Open();
  }
  ~TDatasetPunchLog() {
    try {
      FTable->Close();
    } catch (const std::exception& error) {
      // The figures are printed by now and the next run creates this table
      // afresh; the run's reader is told.
      std::fprintf(stderr, "closing the punch log failed: %s\n", error.what());
    }
  }
  TDatasetPunchLog(const TDatasetPunchLog&) = delete;
  TDatasetPunchLog& operator=(const TDatasetPunchLog&) = delete;

  void Append(const TPunchRow& Row) {
    FTable->Append();
    InitPunchLogRec(*FTable);
    Field("IdNr").SetAsInteger(Row.IdNr);
    Field("TransOK").SetAsBoolean(Row.TransOK);
    Field("opTyp").SetAsInteger(Row.OpTyp);
    Field("ChipStempelP").SetAsInteger(Row.ChipStempelP);
    Field("ChipStempelTag").SetAsInteger(Row.ChipStempelTag);
    Field("ChipStempel").SetAsInteger(Row.ChipStempel);
    Field("ChipNr").SetAsInteger(Row.ChipNr);
    FTable->Post();
  }
  void AppendFlushed(const TPunchRow& Row) {
    Append(Row);
    FTable->FlushBuffers();
  }
  // The ChipNr of the row with that key, 0 for none.
  std::int32_t LocateChip(std::int32_t IdNr) {
    if (!FTable->Locate("IdNr", Variant(IdNr), {})) return 0;
    return Field("ChipNr").AsInteger();
  }
  std::int64_t CountFiltered(const std::string& Filter) {
    FTable->SetFilterText(Filter);
    FTable->SetFiltered(true);
    const std::int64_t count = FTable->RecordCount();
    FTable->SetFiltered(false);
    return count;
  }

  // The table's own engine cursor.
  TVersoCursor& Cursor() const { return *FTable->Handle(); }

private:
  TField& Field(const char* Name) { return *FTable->FieldByName(Name); }

  std::unique_ptr<TVersoTable> FTable;
};

// The engine's own cursor on a punch-log table of the dataset layer's
// session.
class TEnginePunchLog {
public:
  TEnginePunchLog(TVersoDatabaseManager* Db, const std::string& Name) : FCursor(Db) {
    FCursor.SetTableName(Name);
    enginebench::OpenBenchCursor(FCursor, FRecord);
  }
  ~TEnginePunchLog() { enginebench::CloseBenchCursor(FCursor); }
  TEnginePunchLog(const TEnginePunchLog&) = delete;
  TEnginePunchLog& operator=(const TEnginePunchLog&) = delete;

  void Append(const TPunchRow& Row) {
    punchtable::FillPunchLogColumns(FCursor, FRecord.data(), Row);
    enginebench::AppendAsPosted(FCursor, FRecord.data());
  }
  // On the primary index, as the dataset's Locate finds it: the ChipNr
  // of the row with that key, 0 for none.
  std::int32_t LocateChip(std::int32_t IdNr) {
    if (!enginebench::ReadRecordByIntegerKey(FCursor, IdNr, FRecord.data())) return 0;
    return punchtable::ReadPunchLogColumns(FCursor, FRecord.data()).ChipNr;
  }
  std::int64_t CountFiltered(const std::string& Filter) {
    return enginebench::CountFilteredRecords(FCursor, Filter);
  }

private:
  TVersoCursor FCursor;
  std::vector<std::uint8_t> FRecord;
};

// The engine's figure under the dataset's, and how far the dataset layer
// stands above it.
void PrintEngineFigures(const std::string& Name, std::int64_t Ops, double DatasetSeconds,
                        double EngineSeconds, double SqliteSeconds) {
  PrintFigures("  " + Name, Ops, EngineSeconds, SqliteSeconds);
  std::printf("  %-58s %12.2f\n", "ratio dataset / engine", DatasetSeconds / EngineSeconds);
  std::fflush(stdout);
}

template <class TLog>
TAppendRange AppendRange(TLog& Log, void (TLog::*Append)(const TPunchRow&) = &TLog::Append) {
  return [&Log, Append](std::int32_t First, std::int32_t Last) {
    for (std::int32_t id = First; id <= Last; ++id) (Log.*Append)(RowFor(id));
  };
}

// The tables and SQLite files of one setting.
struct TSettingFiles {
  std::string Folder;
  bool Defaults = false;
  std::int64_t SqliteMapping = 0;
  std::string Table(const std::string& Name) const { return Name + (Defaults ? "Defaults" : ""); }
  std::string Sqlite(const std::string& Name) const {
    return Folder + Name + (Defaults ? "-defaults" : "") + ".sqlite";
  }
};

void BenchFlushedAppends(const TSettingFiles& Files, std::int32_t Rows) {
  TDatasetPunchLog dataset(Files.Folder, Files.Table("PunchLogFlushed"));
  TSqlitePunchLog sqlite(Files.Sqlite("punchlog-flushed"), true, Files.SqliteMapping);
  TSqlitePunchLog journal(Files.Sqlite("punchlog-flushed-journal"), true, Files.SqliteMapping, "PERSIST");
  PrintSqliteSettings("the flushed appends", sqlite);
  PrintSqliteSettings("the flushed appends against a rollback journal", journal);
  const std::vector<double> seconds = AppendInTurns(
      Rows, {AppendRange(dataset, &TDatasetPunchLog::AppendFlushed), AppendRange(sqlite), AppendRange(journal)});
  PrintFigures("append + post + FlushBuffers", Rows, seconds[0], seconds[1]);
  PrintFigures("  the same against a rollback journal", Rows, seconds[0], seconds[2]);
}

void BenchAppends(TDatasetPunchLog& Dataset, TEnginePunchLog& Engine, TSqlitePunchLog& Sqlite,
                  std::int32_t Rows) {
  const std::vector<double> seconds =
      AppendInTurns(Rows, {AppendRange(Dataset), AppendRange(Engine), AppendRange(Sqlite)});
  PrintFigures("append + post", Rows, seconds[0], seconds[2]);
  PrintEngineFigures("the engine's cursor: append", Rows, seconds[0], seconds[1], seconds[2]);
}

void BenchLocates(TDatasetPunchLog& Dataset, TEnginePunchLog& Engine, TSqlitePunchLog& Sqlite,
                  std::int32_t Rows, std::int32_t Locates, std::int32_t Rounds) {
  std::vector<std::int32_t> keys(static_cast<std::size_t>(Locates));
  std::mt19937 rng(4711);
  std::uniform_int_distribution<std::int32_t> pick(1, Rows);
  for (auto& key : keys) key = pick(rng);
  std::vector<std::int32_t> datasetChips, engineChips, sqliteChips;
  const std::vector<double> seconds = BestOfRounds(
      Rounds, {[&] {
                 datasetChips.clear();
                 for (const std::int32_t key : keys) datasetChips.push_back(Dataset.LocateChip(key));
               },
               [&] {
                 engineChips.clear();
                 for (const std::int32_t key : keys) engineChips.push_back(Engine.LocateChip(key));
               },
               [&] {
                 sqliteChips.clear();
                 TPunchRow row;
                 for (const std::int32_t key : keys)
                   sqliteChips.push_back(Sqlite.Lookup(key, row) ? row.ChipNr : 0);
               }});
  if (datasetChips != sqliteChips || engineChips != sqliteChips) Mismatch("located rows");
  PrintFigures("Locate by key (" + std::to_string(Rows) + " rows)", Locates, seconds[0], seconds[2]);
  PrintEngineFigures("the engine's cursor: lookup by key", Locates, seconds[0], seconds[1], seconds[2]);
}

void BenchFilteredCount(TDatasetPunchLog& Dataset, TEnginePunchLog& Engine, TSqlitePunchLog& Sqlite,
                        std::int32_t Counts, std::int32_t Rounds) {
  const std::string filter = "TransOK = False";
  std::int64_t datasetCount = 0, engineCount = 0, sqliteCount = 0;
  const std::vector<double> seconds = BestOfRounds(
      Rounds, {[&] {
                 for (std::int32_t i = 0; i < Counts; ++i) datasetCount = Dataset.CountFiltered(filter);
               },
               [&] {
                 for (std::int32_t i = 0; i < Counts; ++i) engineCount = Engine.CountFiltered(filter);
               },
               [&] {
                 for (std::int32_t i = 0; i < Counts; ++i) sqliteCount = Sqlite.CountUnsent();
               }});
  if (datasetCount != sqliteCount || engineCount != sqliteCount) Mismatch("filtered counts on TransOK");
  PrintFigures("filtered count (TransOK = False, " + std::to_string(sqliteCount) + ")", Counts,
               seconds[0], seconds[2]);
  PrintEngineFigures("the engine's cursor: filtered count", Counts, seconds[0], seconds[1], seconds[2]);
}

// The heading states the buffers; a run whose engine holds others would
// print figures of a setting nobody runs.
void CheckEngineBuffers(const TBenchSetting& Setting) {
  const TVersoEngineManager& core = GetVersoEngineManager();
  if (core.MaxDataBufferSize != Setting.EngineDataBufferBytes ||
      core.MaxIndexBufferSize != Setting.EngineIndexBufferBytes)
    throw std::runtime_error("the engine holds other buffer sizes than the setting names: " +
                             std::to_string(core.MaxDataBufferSize) + " record and " +
                             std::to_string(core.MaxIndexBufferSize) + " index bytes");
}

void RunSetting(const TOptions& Options, const TBenchSetting& Setting, const TSettingFiles& Files) {
  CheckEngineBuffers(Setting);
  PrintSettingHeading(Setting);
  TSqlitePunchLog sqlite(Files.Sqlite("punchlog"), false, Files.SqliteMapping);
  PrintSqliteSettings("every figure but the flushed appends", sqlite);
  std::printf("\n");
  PrintHeading();
  BenchFlushedAppends(Files, Options.FlushedRows);
  TDatasetPunchLog dataset(Files.Folder, Files.Table("PunchLog"));
  CreatePunchLogDB(Files.Folder, Files.Table("PunchLogEngine"));
  TEnginePunchLog engineAppends(dataset.Cursor().DatabaseManager(), Files.Table("PunchLogEngine"));
  BenchAppends(dataset, engineAppends, sqlite, Options.Rows);
  TEnginePunchLog engine(dataset.Cursor().DatabaseManager(), Files.Table("PunchLog"));
  BenchLocates(dataset, engine, sqlite, Options.Rows, Options.Locates, Options.Rounds);
  BenchFilteredCount(dataset, engine, sqlite, Options.Counts, Options.Rounds);
}

// The engine layer is started afresh for each setting: its buffer sizes
// can only change while no table is open. A fresh layer has the engine's
// bare defaults, so the defaults setting sets the program's sizes too.
void Run(const TOptions& Options, const std::string& Folder) {
  std::printf("dataset_bench: %d rows, %d flushed rows, %d locates and %d counts per round, %d rounds, folder %s\n",
              Options.Rows, Options.FlushedRows, Options.Locates, Options.Counts, Options.Rounds, Folder.c_str());
  std::printf("ratio = dataset time / SQLite time per operation (below 1.0: dataset faster)\n");
  const enginebench::TEngineBuffers program = enginebench::ProgramEngineBuffers();
  for (const TBenchSetting& setting : {DefaultsSetting(program.DataBytes, program.IndexBytes), SameCachesSetting()}) {
    StartEngineLayer();
    Engine()->SetMaxTableDataBufferSize(setting.EngineDataBufferBytes);
    Engine()->SetMaxTableIndexBufferSize(setting.EngineIndexBufferBytes);
    RunSetting(Options, setting, {Folder, setting.Defaults, setting.SqliteMapping});
    StopEngineLayer();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const TOptions options = ParseOptions(argc, argv);
  try {
    TWorkFolder folder(options.Dir, "dataset-bench");
    Run(options, folder.Path());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dataset_bench: %s\n", error.what());
    StopEngineLayer();
    return 1;
  }
  return 0;
}
