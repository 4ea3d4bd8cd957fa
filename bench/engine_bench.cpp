// Times the table engine against SQLite on the punch log's own workloads,
// both measured in the same run on the same folder, and prints for each
// the microseconds per operation, the operations per second and the ratio
// engine/SQLite of the time per operation (below 1.0 the engine is faster):
//   - appends, one row each, with the data handed to the operating system
//     after every append (engine: a shared cursor, which writes its buffers
//     at the end of every write; SQLite: WAL, synchronous=OFF, one
//     transaction per row);
//   - the same appends forced to the disk after every append (engine: the
//     session's ForceBufferFlush), on a smaller table by default because
//     every row waits for the disk, against SQLite with a rollback journal
//     (PERSIST, synchronous=FULL), which like the engine changes its file
//     in place, and for comparison against SQLite's write-ahead log (WAL,
//     synchronous=FULL);
//   - random lookups by primary key, each reading the whole row;
//   - counts of a range of the chip-number index;
//   - a full scan in chip-number order, reading every row;
//   - filtered counts: "ChipNr <= N" on the indexed chip number (engine: a
//     filter added, activated and its count read; SQLite: SELECT COUNT(*)
//     from a prepared statement) and "TransOK = False" on a field without
//     an index (engine: one filter, activated and counted again each time,
//     which on an unchanged table reuses the results its conditions kept;
//     also added anew for every count, which reads every record);
//   - a locate by a field without an index (engine: Locate, which reads
//     through a temporary filter; SQLite: the first row in key order);
//   - the engine alone: a selective filter walked in chip-number order over
//     the sorted key list of its few records against the walk over the
//     index, with whether the list made it faster.
// Under each kind of append it prints, from the engine's own counts, the
// system calls and the bytes written per append.
// Every figure is printed twice, each setting on tables of its own: first
// with each side's default caches (the engine with the buffers the
// program's start-up gives it, SQLite with the page cache it ships with,
// 2000 KiB, mapping off; these lines say "default caches"; journal mode and
// synchronous are the ones above, and a line above each group of figures
// prints what SQLite runs with), then with both at the same
// cache bytes (SQLite's page cache split between the engine's record and
// index buffers) and reading through a mapping: the engine maps each file
// whole, SQLite gets an mmap_size above its file's size. In that second
// setting the figure against SQLite with its mapping off is printed under
// each reading workload as well.
// The sides take turns: appends go in chunks, the sides alternating chunk
// by chunk, and each side's time is the sum of its chunks; every reading
// workload runs in rounds, the side that goes first rotating, and each
// side's shortest round is printed.
// The table has the punch log's shape: the unique integer primary key IdNr
// and a second, non-unique index over ChipNr. SQLite keeps IdNr as its
// INTEGER PRIMARY KEY (the row id), its fastest form of an integer key.
// Both sides read back the same rows and the run fails when their answers
// differ.
//
// Usage: engine_bench [--rows N] [--forced-rows N] [--lookups N] [--counts N]
//                     [--locates N] [--rounds N] [--dir D]
//                     [--only lookups|filtered-counts]
//   --rows N         rows appended and then read (100000)
//   --forced-rows N  rows of the variant forced to disk (2000, at most
//                    --rows)
//   --lookups N      random lookups by primary key (100000)
//   --counts N       filtered counts on the indexed chip number (100)
//   --locates N      locates by the field without an index (100)
//   --rounds N       rounds of every reading workload (5)
//   --dir D          keeps the table files in D (created when missing);
//                    without it a temporary folder is used and removed
//   --only W         appends the rows and times only the workload W, for
//                    profiling it alone: "lookups" (the key lookups) or
//                    "filtered-counts" (the indexed filtered counts, the
//                    count on the field without an index, and last the
//                    indexed count after each of a run of appends made
//                    with the filter active, the view put on the other
//                    index each time)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/EngineCursorBench.h"
#include "bench/SqliteBench.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/core/OSFiles.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tests/tablestore/PunchTableFixture.h"

namespace {

using namespace punchtable;
using namespace sqlitebench;

struct TOptions {
  std::int32_t Rows = 100000;
  std::int32_t ForcedRows = 2000;  // at most Rows
  std::int32_t Lookups = 100000;
  std::int32_t RangeCounts = 1000;
  std::int32_t FilteredCounts = 100;
  std::int32_t Locates = 100;
  std::int32_t Rounds = 5;
  std::string Dir;
  std::string Only;  // one workload timed alone, or empty for all
};

constexpr const char* EngineBenchUsage =
    "engine_bench [--rows N] [--forced-rows N] [--lookups N] [--counts N] "
    "[--locates N] [--rounds N] [--dir D] [--only lookups|filtered-counts]";

// Takes "--only W" out of the arguments; the rest are the numeric options
// and the folder the shared parser knows.
std::vector<char*> TakeOnlyOption(int argc, char** argv, std::string& Only) {
  std::vector<char*> rest(argv, argv + argc);
  for (std::size_t i = 1; i + 1 < rest.size(); ++i) {
    if (std::strcmp(rest[i], "--only") != 0) continue;
    Only = rest[i + 1];
    if (Only != "lookups" && Only != "filtered-counts") {
      std::fprintf(stderr, "engine_bench: --only knows \"lookups\" and \"filtered-counts\"\nusage: %s\n",
                   EngineBenchUsage);
      std::exit(2);
    }
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i), rest.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    break;
  }
  return rest;
}

TOptions ParseOptions(int argc, char** argv) {
  TOptions options;
  std::vector<char*> rest = TakeOnlyOption(argc, argv, options.Only);
  ParseBenchOptions(static_cast<int>(rest.size()), rest.data(), "engine_bench", EngineBenchUsage,
                    {{"--rows", &options.Rows},
                     {"--forced-rows", &options.ForcedRows},
                     {"--lookups", &options.Lookups},
                     {"--counts", &options.FilteredCounts},
                     {"--locates", &options.Locates},
                     {"--rounds", &options.Rounds}},
                    options.Dir);
  options.ForcedRows = std::min(options.ForcedRows, options.Rows);
  return options;
}

// --- The engine -----------------------------------------------------------------------------------

// A shared cursor on a new punch-log table, through the record path the
// dataset layer uses.
class TEnginePunchLog {
public:
  TEnginePunchLog(TVersoDatabaseManager* Db, const std::string& TableName) : FCursor(Db) {
    FCursor.SetTableName(TableName);
    CreatePunchLogTable(FCursor);
    enginebench::OpenBenchCursor(FCursor, FRecord);
  }
  ~TEnginePunchLog() { enginebench::CloseBenchCursor(FCursor); }
  TEnginePunchLog(const TEnginePunchLog&) = delete;
  TEnginePunchLog& operator=(const TEnginePunchLog&) = delete;

  // As the dataset layer posts an insert.
  void Append(const TPunchRow& Row) {
    FillPunchRecord(FCursor, FRecord.data(), Row);
    enginebench::AppendAsPosted(FCursor, FRecord.data());
  }

  void UseIndex(std::uint8_t Position) { FCursor.SetIndexPos(Position); }

  // On the primary index.
  bool Lookup(std::int32_t IdNr, TPunchRow& Row) {
    if (!enginebench::ReadRecordByIntegerKey(FCursor, IdNr, FRecord.data())) return false;
    Row = ReadPunchRecord(FCursor, FRecord.data());
    return true;
  }

  // On the chip-number index.
  std::int64_t CountChips(std::int32_t First, std::int32_t Last) {
    const auto begin = IntegerKey(First);
    const auto end = IntegerKey(Last);
    FCursor.SetRange(begin.data(), end.data());
    const std::int64_t count = FCursor.RecordCount();
    FCursor.ResetRange();
    return count;
  }

  // On the chip-number index.
  std::int64_t ScanByChip(std::int64_t& Rows) {
    std::int64_t sum = 0;
    Rows = 0;
    FCursor.SetToBegin();
    while (FCursor.GetNextRecord(FRecord.data()) == 0) {
      const TPunchRow row = ReadPunchRecord(FCursor, FRecord.data());
      sum += TSqlitePunchLog::RowChecksum(row, Rows++);
    }
    return sum;
  }

  std::int32_t TotalRecordCount() const { return FCursor.TotalRecordCount(); }

  // The records a filter passes, as the dataset layer counts a filtered
  // view: added, activated, counted and dropped.
  std::int64_t CountFiltered(const std::string& Filter) {
    return enginebench::CountFilteredRecords(FCursor, Filter);
  }

  // A filter added once and evaluated anew at every count.
  class TPreparedFilter {
  public:
    TPreparedFilter(TEnginePunchLog& ALog, const std::string& AFilter) : FCursor(ALog.FCursor) {
      FCursor.AddFilter(AFilter, nullptr, false, {}, false, true, false, false, FHandle);
    }
    ~TPreparedFilter() {
      try {
        FCursor.DropFilter(FHandle);
      } catch (const std::exception& error) {
        // The count is taken by now and the cursor closes with the
        // benchmark; the run's reader is told.
        std::fprintf(stderr, "dropping the prepared filter failed: %s\n", error.what());
      }
    }
    TPreparedFilter(const TPreparedFilter&) = delete;
    TPreparedFilter& operator=(const TPreparedFilter&) = delete;
    std::int64_t Count() {
      FCursor.ActivateFilter(FHandle);
      const std::int64_t count = FCursor.RecordCount();
      FCursor.DeactivateFilter(FHandle);
      return count;
    }

  private:
    TVersoCursor& FCursor;
    std::int32_t FHandle = 0;
  };

  // Each row appended as posted while the filter stays active, then the
  // view put on the other index (rebuilding its filter where the filter's
  // records did not follow the append) and counted: the counts, in order.
  std::vector<std::int64_t> CountAfterEachAppend(const std::string& Filter,
                                                 const std::vector<TPunchRow>& Rows) {
    std::int32_t handle = 0;
    FCursor.AddFilter(Filter, nullptr, false, {}, false, true, false, false, handle);
    FCursor.ActivateFilter(handle);
    std::vector<std::int64_t> counts;
    for (const TPunchRow& row : Rows) {
      Append(row);
      UseIndex(FCursor.IndexPos() == PrimaryIndexPos ? ChipNrIndexPos : PrimaryIndexPos);
      counts.push_back(FCursor.RecordCount());
    }
    FCursor.DropFilter(handle);
    return counts;
  }

  // The records a filter passes, visited in the order of the active index:
  // their checksum, the count in Rows.
  std::int64_t WalkFiltered(const std::string& Filter, std::int64_t& Rows) {
    std::int32_t handle = 0;
    FCursor.AddFilter(Filter, nullptr, false, {}, false, true, false, false, handle);
    FCursor.ActivateFilter(handle);
    std::int64_t sum = 0;
    Rows = 0;
    FCursor.SetToBegin();
    while (FCursor.GetNextRecord(FRecord.data()) == 0) {
      const TPunchRow row = ReadPunchRecord(FCursor, FRecord.data());
      sum += TSqlitePunchLog::RowChecksum(row, Rows++);
    }
    FCursor.DropFilter(handle);
    return sum;
  }

  // The IdNr of the first record with that stamp, 0 for none.
  std::int32_t LocateStamp(std::int32_t Stamp) {
    TVersoKeyFields fields{};
    fields[0] = FieldChipStempel;
    std::vector<std::uint8_t> search(FRecord.size(), 0);
    std::uint8_t value[4] = {};
    PutInt32LE(value, Stamp);
    FCursor.PutField(FieldChipStempel, search.data(), value);
    if (!FCursor.Locate(1, fields, search.data(), false, 0, FRecord.data())) return 0;
    return ReadPunchRecord(FCursor, FRecord.data()).IdNr;
  }

private:
  TVersoCursor FCursor;
  std::vector<std::uint8_t> FRecord;
};

// --- Workloads ------------------------------------------------------------------------------------

// What one setting's workloads share: the two tables, the rounds and
// whether SQLite reads through its mapping.
struct TBenchRun {
  TEnginePunchLog& Engine;
  TSqlitePunchLog& Sqlite;
  std::int32_t Rounds;
  bool SqliteMapped;
};

template <class TLog>
TAppendRange AppendRange(TLog& Log) {
  return [&Log](std::int32_t First, std::int32_t Last) {
    for (std::int32_t id = First; id <= Last; ++id) Log.Append(PunchRowFor(id));
  };
}

// What the engine asked of the system per append, from its own counts.
void PrintSystemCallsPerAppend(const TVersoSystemCallCounts& Before,
                               const TVersoSystemCallCounts& After, std::int32_t Rows) {
  const double rows = Rows;
  std::printf(
      "  engine per append: %.2f system calls (%.2f reads, %.2f writes, %.2f locks, "
      "%.2f flushes), %.0f bytes written (%.2f writes copied into the file's mapping)\n",
      (After.Total() - Before.Total()) / rows, (After.Reads - Before.Reads) / rows,
      (After.Writes - Before.Writes) / rows, (After.Locks - Before.Locks) / rows,
      (After.Flushes - Before.Flushes) / rows, (After.BytesWritten - Before.BytesWritten) / rows,
      (After.MappedWrites - Before.MappedWrites) / rows);
}

// The engine's and the SQLite sides' times for the same appends, taking
// turns chunk by chunk; the engine's system calls are its own counts,
// which SQLite does not touch.
std::vector<double> BenchAppends(const std::string& Name, TEnginePunchLog& Engine,
                                 std::vector<TSqlitePunchLog*> Sqlites, std::int32_t Rows) {
  std::vector<TAppendRange> sides{AppendRange(Engine)};
  for (TSqlitePunchLog* sqlite : Sqlites) sides.push_back(AppendRange(*sqlite));
  const TVersoSystemCallCounts before = VersoSystemCallCounts();
  const std::vector<double> seconds = AppendInTurns(Rows, sides);
  const TVersoSystemCallCounts after = VersoSystemCallCounts();
  if (Engine.TotalRecordCount() != Rows) Mismatch("record count after the appends");
  PrintFigures(Name, Rows, seconds[0], seconds[1]);
  PrintSystemCallsPerAppend(before, after, Rows);
  return seconds;
}

std::uintmax_t FileBytes(const std::string& Path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(Path, error);
  return error ? 0 : size;
}

// How densely each side stores the appended rows (SQLite's write-ahead log
// counted with its database).
void PrintFileSizes(const std::string& Folder, const std::string& Table,
                    const std::string& SqliteFile) {
  std::printf("  files: engine %ju bytes of records, %ju bytes of indexes; SQLite %ju bytes\n",
              FileBytes(Folder + Table + ".dat"), FileBytes(Folder + Table + ".idx"),
              FileBytes(SqliteFile) + FileBytes(SqliteFile + "-wal"));
}

// The engine's and SQLite's work in rounds, and their figures; where
// SQLite reads through its mapping, the same SQLite work with its mapping
// off joins the rounds and its figure is printed below.
// Gives each side's best time: the engine's first, SQLite's second.
std::vector<double> CompareInRounds(const TBenchRun& Run, const std::string& Name, std::int64_t Ops,
                                    const std::function<void()>& EngineWork,
                                    const std::function<void()>& SqliteWork) {
  std::vector<std::function<void()>> sides{EngineWork, SqliteWork};
  if (Run.SqliteMapped)
    sides.push_back([&] {
      Run.Sqlite.SetMapping(0);
      SqliteWork();
      Run.Sqlite.SetMapping(SqliteMappingBytes);
    });
  const std::vector<double> seconds = BestOfRounds(Run.Rounds, sides);
  PrintFigures(Name, Ops, seconds[0], seconds[1]);
  if (Run.SqliteMapped) PrintFigures("  against SQLite with its mapping off", Ops, seconds[0], seconds[2]);
  return seconds;
}

void BenchLookups(const TBenchRun& Run, std::int32_t Rows, std::int32_t Lookups) {
  std::mt19937 rng(4711);
  std::uniform_int_distribution<std::int32_t> pick(1, Rows);
  std::vector<std::int32_t> ids(static_cast<std::size_t>(Lookups));
  for (auto& id : ids) id = pick(rng);
  std::int64_t engineSum = 0, sqliteSum = 0;
  Run.Engine.UseIndex(PrimaryIndexPos);
  CompareInRounds(
      Run, "random lookups by primary key", Lookups,
      [&] {
        engineSum = 0;
        TPunchRow row;
        for (const std::int32_t id : ids) {
          if (!Run.Engine.Lookup(id, row) || !(row == PunchRowFor(id))) Mismatch("engine lookup");
          engineSum += row.ChipStempel;
        }
      },
      [&] {
        sqliteSum = 0;
        TPunchRow row;
        for (const std::int32_t id : ids) {
          if (!Run.Sqlite.Lookup(id, row) || !(row == PunchRowFor(id))) Mismatch("SQLite lookup");
          sqliteSum += row.ChipStempel;
        }
      });
  if (engineSum != sqliteSum) Mismatch("lookup checksums");
}

void BenchRangeCounts(const TBenchRun& Run, std::int32_t Counts) {
  // Each range spans a tenth of the chips.
  const std::int32_t width = ChipCount / 10;
  std::vector<std::int32_t> firsts(static_cast<std::size_t>(Counts));
  std::mt19937 rng(815);
  std::uniform_int_distribution<std::int32_t> pick(FirstChipNr, FirstChipNr + ChipCount - width);
  for (auto& first : firsts) first = pick(rng);
  Run.Engine.UseIndex(ChipNrIndexPos);
  std::vector<std::int64_t> engineCounts, sqliteCounts;
  for (const std::int32_t first : firsts) sqliteCounts.push_back(Run.Sqlite.CountChips(first, first + width - 1));
  const std::string name = "count of an index range (~" +
                           std::to_string(sqliteCounts.empty() ? 0 : sqliteCounts[0]) + " rows)";
  CompareInRounds(
      Run, name, Counts,
      [&] {
        engineCounts.clear();
        for (const std::int32_t first : firsts) engineCounts.push_back(Run.Engine.CountChips(first, first + width - 1));
      },
      [&] {
        sqliteCounts.clear();
        for (const std::int32_t first : firsts) sqliteCounts.push_back(Run.Sqlite.CountChips(first, first + width - 1));
      });
  if (engineCounts != sqliteCounts) Mismatch("range counts");
}

void BenchScan(const TBenchRun& Run, std::int32_t Rows) {
  Run.Engine.UseIndex(ChipNrIndexPos);
  std::int64_t engineRows = 0, sqliteRows = 0, engineSum = 0, sqliteSum = 0;
  const std::vector<double> seconds = CompareInRounds(
      Run, "full scan in index order (per row)", Rows, [&] { engineSum = Run.Engine.ScanByChip(engineRows); },
      [&] { sqliteSum = Run.Sqlite.ScanByChip(sqliteRows); });
  if (engineRows != Rows || sqliteRows != Rows) Mismatch("rows of the scan");
  if (engineSum != sqliteSum) Mismatch("order or values of the scan");
  std::printf("%-60s %12.1f %12s   %12.1f\n", "  the whole scan, ms", 1e3 * seconds[0], "", 1e3 * seconds[1]);
}

// "ChipNr <= N" for Counts random N among the first tenth of the chips.
std::vector<std::int32_t> ChipLimits(std::int32_t Counts) {
  std::vector<std::int32_t> lasts(static_cast<std::size_t>(Counts));
  std::mt19937 rng(4711);
  std::uniform_int_distribution<std::int32_t> pick(FirstChipNr, FirstChipNr + ChipCount / 10);
  for (auto& last : lasts) last = pick(rng);
  return lasts;
}

void BenchFilteredCounts(const TBenchRun& Run, std::int32_t Counts) {
  const std::vector<std::int32_t> lasts = ChipLimits(Counts);
  Run.Engine.UseIndex(PrimaryIndexPos);
  std::vector<std::int64_t> engineCounts, sqliteCounts;
  for (const std::int32_t last : lasts) sqliteCounts.push_back(Run.Sqlite.CountChipsUpTo(last));
  CompareInRounds(
      Run,
      "filtered count, indexed (ChipNr <= N, ~" + std::to_string(sqliteCounts.empty() ? 0 : sqliteCounts[0]) + ")",
      Counts,
      [&] {
        engineCounts.clear();
        for (const std::int32_t last : lasts)
          engineCounts.push_back(Run.Engine.CountFiltered("ChipNr <= " + std::to_string(last)));
      },
      [&] {
        sqliteCounts.clear();
        for (const std::int32_t last : lasts) sqliteCounts.push_back(Run.Sqlite.CountChipsUpTo(last));
      });
  if (engineCounts != sqliteCounts) Mismatch("filtered counts on ChipNr");
}

// A filtered view that gets a row appended and is then shown in another
// order: the engine's filter follows the append, SQLite inserts and counts.
// Timed once, each side in turn: it adds rows.
void BenchFilteredCountsAfterAppends(TEnginePunchLog& Engine, TSqlitePunchLog& Sqlite,
                                     std::int32_t Counts) {
  const std::int32_t last = FirstChipNr + ChipCount / 20;
  const std::string filter = "ChipNr <= " + std::to_string(last);
  // Rows the filter passes: the view shows them where they were added.
  std::vector<TPunchRow> rows;
  for (std::int32_t i = 1; i <= Counts; ++i) {
    rows.push_back(PunchRowFor(Engine.TotalRecordCount() + i));
    rows.back().ChipNr = last - i % (ChipCount / 20);
  }
  std::vector<std::int64_t> engineCounts, sqliteCounts;
  const double engine =
      SecondsOf([&] { engineCounts = Engine.CountAfterEachAppend(filter, rows); });
  const double sqlite = SecondsOf([&] {
    for (const TPunchRow& row : rows) {
      Sqlite.Append(row);
      sqliteCounts.push_back(Sqlite.CountChipsUpTo(last));
    }
  });
  if (engineCounts != sqliteCounts) Mismatch("filtered counts after appends");
  PrintFigures("filtered count after each append and re-sort", Counts, engine, sqlite);
}

// The same filter counted again, as a filtered view counts it anew: the
// engine prepares the filter once and activates it for every count, SQLite
// prepares its statement once. While the table does not change, the
// activation reuses what the filter's conditions kept from their last read,
// so the figure is not one of reading the records: the filter added for
// every count, which reads every record, is printed below.
void BenchUnindexedCount(const TBenchRun& Run, std::int32_t Counts) {
  const std::string filter = "TransOK = False";
  std::int64_t engineCount = 0, addedCount = 0, sqliteCount = 0;
  TEnginePunchLog::TPreparedFilter prepared(Run.Engine, filter);
  const auto sqliteWork = [&] {
    for (std::int32_t i = 0; i < Counts; ++i) sqliteCount = Run.Sqlite.CountUnsent();
  };
  std::vector<std::function<void()>> sides{
      [&] {
        for (std::int32_t i = 0; i < Counts; ++i) engineCount = prepared.Count();
      },
      [&] {
        for (std::int32_t i = 0; i < Counts; ++i) addedCount = Run.Engine.CountFiltered(filter);
      },
      sqliteWork};
  if (Run.SqliteMapped)
    sides.push_back([&] {
      Run.Sqlite.SetMapping(0);
      sqliteWork();
      Run.Sqlite.SetMapping(SqliteMappingBytes);
    });
  const std::vector<double> seconds = BestOfRounds(Run.Rounds, sides);
  if (engineCount != sqliteCount || addedCount != sqliteCount) Mismatch("filtered counts on TransOK");
  PrintFigures("filtered count, no index (TransOK = False, " + std::to_string(sqliteCount) + ")", Counts,
               seconds[0], seconds[2]);
  if (Run.SqliteMapped) PrintFigures("  against SQLite with its mapping off", Counts, seconds[0], seconds[3]);
  std::printf("  (the prepared filter reuses its kept results: the table did not change)\n");
  PrintFigures("  the filter added for every count", Counts, seconds[1], seconds[2]);
  if (Run.SqliteMapped) PrintFigures("    against SQLite with its mapping off", Counts, seconds[1], seconds[3]);
}

// A selective filter walked in chip-number order, once over the sorted
// key list that few filtered records keep and once over the index with
// the filter bitmap (the list's threshold set to 0).
void BenchFilteredWalk(TVersoEngineManager& Manager, const TBenchRun& Run, std::int32_t Rows,
                       std::int32_t Walks) {
  const std::string filter = "IdNr <= " + std::to_string(std::max(1, Rows / 200));
  Run.Engine.UseIndex(ChipNrIndexPos);
  const auto threshold = Manager.FilterIndexThreshhold;
  std::int64_t listedSum = 0, walkedSum = 0, listedRows = 0, walkedRows = 0;
  const std::vector<double> seconds = BestOfRounds(
      Run.Rounds, {[&] {
                     for (std::int32_t i = 0; i < Walks; ++i) listedSum = Run.Engine.WalkFiltered(filter, listedRows);
                   },
                   [&] {
                     Manager.FilterIndexThreshhold = 0;
                     for (std::int32_t i = 0; i < Walks; ++i) walkedSum = Run.Engine.WalkFiltered(filter, walkedRows);
                     Manager.FilterIndexThreshhold = threshold;
                   }});
  if (listedSum != walkedSum || listedRows != walkedRows)
    Mismatch("filtered walk over the key list and over the index");
  const double listed = seconds[0], walked = seconds[1];
  std::printf("\nfiltered walk in ChipNr order (%s, %" PRId64 " rows), %d walks%s:\n", filter.c_str(), listedRows,
              Walks, PrintingDefaults ? (std::string(" ") + DefaultCachesLabel).c_str() : "");
  std::printf("  over the key list %.2f ms, over the index %.2f ms per walk, ratio %.2f (%s)\n",
              1e3 * listed / Walks, 1e3 * walked / Walks, listed / walked,
              listed < walked ? "the key list is faster" : "the key list is not faster");
  std::fflush(stdout);
}

void BenchUnindexedLocate(const TBenchRun& Run, std::int32_t Rows, std::int32_t Locates) {
  std::vector<std::int32_t> stamps(static_cast<std::size_t>(Locates));
  std::mt19937 rng(2024);
  std::uniform_int_distribution<std::int32_t> pick(1, Rows);
  for (auto& stamp : stamps) stamp = PunchRowFor(pick(rng)).ChipStempel;
  Run.Engine.UseIndex(PrimaryIndexPos);
  std::vector<std::int32_t> engineIds, sqliteIds;
  CompareInRounds(
      Run, "locate by a field without index", Locates,
      [&] {
        engineIds.clear();
        for (const std::int32_t stamp : stamps) engineIds.push_back(Run.Engine.LocateStamp(stamp));
      },
      [&] {
        sqliteIds.clear();
        for (const std::int32_t stamp : stamps) sqliteIds.push_back(Run.Sqlite.LocateStamp(stamp));
      });
  if (engineIds != sqliteIds) Mismatch("located rows");
}

void BenchReadingWorkloads(TVersoEngineManager& Manager, const TBenchRun& Run, const TOptions& Options) {
  BenchLookups(Run, Options.Rows, Options.Lookups);
  BenchRangeCounts(Run, Options.RangeCounts);
  BenchScan(Run, Options.Rows);
  BenchFilteredCounts(Run, Options.FilteredCounts);
  BenchUnindexedCount(Run, 10);
  BenchUnindexedLocate(Run, Options.Rows, Options.Locates);
  BenchFilteredWalk(Manager, Run, Options.Rows, 10);
}

// The file names of one setting: each has tables of its own.
struct TSettingFiles {
  std::string Folder;
  bool Defaults = false;
  std::string Table(const std::string& Name) const { return Name + (Defaults ? "Defaults" : ""); }
  std::string Sqlite(const std::string& Name) const {
    return Folder + Name + (Defaults ? "-defaults" : "") + ".sqlite";
  }
};

// Against SQLite's write-ahead log (its fastest durable mode) and against a
// rollback journal, which changes its database file in place as the
// engine changes its index pages in place, and so waits for the disk more
// than once per commit: the peer of the engine's forced appends.
void BenchForcedAppends(TVersoSessionManager* Session, TVersoDatabaseManager* Db, const TSettingFiles& Files,
                        const TBenchSetting& Setting, std::int32_t Rows) {
  Session->SetForceBufferFlush(true);
  TEnginePunchLog engineLog(Db, Files.Table("PunchLogForced"));
  TSqlitePunchLog sqliteLog(Files.Sqlite("punchlog-forced"), true, Setting.SqliteMapping);
  TSqlitePunchLog journalLog(Files.Sqlite("punchlog-forced-journal"), true, Setting.SqliteMapping, "PERSIST");
  PrintSqliteSettings("the forced appends", sqliteLog);
  PrintSqliteSettings("the forced appends against a rollback journal", journalLog);
  const std::vector<double> seconds = BenchAppends("appends, forced to disk (" + std::to_string(Rows) + " rows)",
                                                   engineLog, {&sqliteLog, &journalLog}, Rows);
  PrintFigures("  the same against a rollback journal", Rows, seconds[0], seconds[2]);
  Session->SetForceBufferFlush(false);
}

void RunSetting(const TOptions& Options, const TBenchSetting& Setting, const TSettingFiles& Files) {
  TVersoEngineManager engine;
  engine.MaxDataBufferSize = Setting.EngineDataBufferBytes;
  engine.MaxIndexBufferSize = Setting.EngineIndexBufferBytes;
  engine.Initialize("verso.lck");
  TVersoSessionManager* session = StartSession(engine);
  session->SetPrivateDirectory(Files.Folder);
  auto* db = session->OpenDatabase("", Files.Folder, false);
  PrintSettingHeading(Setting);
  {
    TEnginePunchLog engineLog(db, Files.Table("PunchLog"));
    TSqlitePunchLog sqliteLog(Files.Sqlite("punchlog"), false, Setting.SqliteMapping);
    PrintSqliteSettings("every figure but the forced appends", sqliteLog);
    std::printf("\n");
    PrintHeading();
    BenchAppends("appends, handed to the OS", engineLog, {&sqliteLog}, Options.Rows);
    PrintFileSizes(Files.Folder, Files.Table("PunchLog"), Files.Sqlite("punchlog"));
    const TBenchRun run{engineLog, sqliteLog, Options.Rounds, Setting.SqliteMapping > 0};
    if (Options.Only == "lookups") BenchLookups(run, Options.Rows, Options.Lookups);
    if (Options.Only == "filtered-counts") {
      BenchFilteredCounts(run, Options.FilteredCounts);
      BenchUnindexedCount(run, 10);
      // Last: it adds rows. Only here, where it times the filter following
      // the appends: after the full run's other reads, positioning the
      // re-sorted view on its first passing record outweighs the count.
      BenchFilteredCountsAfterAppends(engineLog, sqliteLog, Options.FilteredCounts);
    }
    if (Options.Only.empty()) BenchReadingWorkloads(engine, run, Options);
  }
  if (Options.Only.empty()) BenchForcedAppends(session, db, Files, Setting, Options.ForcedRows);
  session->CloseDatabase(db);
}

void Run(const TOptions& Options, const std::string& Folder) {
  InstallVersoDatabaseManagerFactory();
  std::printf("engine_bench: %d rows, %d forced rows, %d lookups, %d rounds, folder %s\n", Options.Rows,
              Options.ForcedRows, Options.Lookups, Options.Rounds, Folder.c_str());
  std::printf("ratio = engine time / SQLite time per operation (below 1.0: engine faster)\n");
  const enginebench::TEngineBuffers program = enginebench::ProgramEngineBuffers();
  for (const TBenchSetting& setting : {DefaultsSetting(program.DataBytes, program.IndexBytes), SameCachesSetting()})
    RunSetting(Options, setting, {Folder, setting.Defaults});
}

}  // namespace

int main(int argc, char** argv) {
  const TOptions options = ParseOptions(argc, argv);
  try {
    TWorkFolder folder(options.Dir, "engine-bench");
    Run(options, folder.Path());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "engine_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
