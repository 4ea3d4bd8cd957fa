// What the benchmarks against SQLite share: the folder of the table files,
// the two settings every figure is measured at, the timing in rounds and
// the figures with their ratio, and the punch log as an SQLite table (IdNr
// its INTEGER PRIMARY KEY, an index over ChipNr).
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/tablestore/PunchTableFixture.h"

namespace sqlitebench {

using punchtable::TPunchRow;
using Clock = std::chrono::steady_clock;

// The folder of the table files: the one given (kept), or a temporary one
// removed at the end. Ends with "/".
class TWorkFolder {
public:
  TWorkFolder(const std::string& Given, const std::string& Prefix) {
    if (!Given.empty()) {
      std::filesystem::create_directories(Given);
      FPath = std::filesystem::canonical(Given).string() + "/";
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / (Prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    FPath = pattern + "/";
    FTemporary = true;
  }
  ~TWorkFolder() {
    std::error_code ignored;
    if (FTemporary) std::filesystem::remove_all(FPath, ignored);
  }
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
  bool FTemporary = false;
};

// --- Figures --------------------------------------------------------------------------------------

inline double SecondsOf(const std::function<void()>& Work) {
  const auto start = Clock::now();
  Work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each side's shortest time over the rounds, the sides taking turns to go
// first: a busy moment of the machine, or caches the side before warmed
// for the one after, then weighs on a round, not on the figure.
inline std::vector<double> BestOfRounds(std::int32_t Rounds,
                                        const std::vector<std::function<void()>>& Sides) {
  std::vector<double> best(Sides.size(), std::numeric_limits<double>::max());
  for (std::int32_t round = 0; round < Rounds; ++round) {
    for (std::size_t turn = 0; turn < Sides.size(); ++turn) {
      const std::size_t side = (turn + static_cast<std::size_t>(round)) % Sides.size();
      best[side] = std::min(best[side], SecondsOf(Sides[side]));
    }
  }
  return best;
}

// Rows that change the table cannot be timed again, so they go in chunks,
// the sides taking turns chunk by chunk (the first side rotating), so that
// a busy moment of the machine falls on all of them alike; each side's
// time is the sum of its chunks.
using TAppendRange = std::function<void(std::int32_t First, std::int32_t Last)>;
inline std::vector<double> AppendInTurns(std::int32_t Rows, const std::vector<TAppendRange>& Sides) {
  constexpr std::int32_t Chunks = 100;
  std::vector<double> total(Sides.size(), 0.0);
  const std::int32_t chunkRows = std::max<std::int32_t>(1, Rows / Chunks);
  for (std::int32_t first = 1, chunk = 0; first <= Rows; first += chunkRows, ++chunk) {
    const std::int32_t last = std::min(Rows, first + chunkRows - 1);
    for (std::size_t turn = 0; turn < Sides.size(); ++turn) {
      const std::size_t side = (turn + static_cast<std::size_t>(chunk)) % Sides.size();
      total[side] += SecondsOf([&] { Sides[side](first, last); });
    }
  }
  return total;
}

// --- The two settings -----------------------------------------------------------------------------

// The page cache SQLite ships with (cache_size -2000, in KiB).
constexpr std::int32_t SqliteCacheBytes = 2000 * 1024;
// A mapping limit above any file of the benchmarks, so that SQLite reads
// its whole file through its mapping as the engine does.
constexpr std::int64_t SqliteMappingBytes = std::int64_t{1} << 30;

// Every figure is measured twice: with each side's default caches (the
// engine with the buffers the program gives it, SQLite with the page cache
// it ships with, mapping off), and with both at the same generous caches
// (SQLite's page cache split between the engine's record and index
// buffers, SQLite reading through its mapping). Only the caches are the
// defaults: SQLite's journal mode and synchronous level are chosen per
// workload to match what the engine does, and each heading prints them,
// so that no figure reads as SQLite out of the box.
struct TBenchSetting {
  bool Defaults = false;
  std::int32_t EngineDataBufferBytes = 0;
  std::int32_t EngineIndexBufferBytes = 0;
  std::int64_t SqliteMapping = 0;
};

inline TBenchSetting DefaultsSetting(std::int32_t EngineDataBufferBytes, std::int32_t EngineIndexBufferBytes) {
  return {true, EngineDataBufferBytes, EngineIndexBufferBytes, 0};
}

inline TBenchSetting SameCachesSetting() {
  return {false, SqliteCacheBytes / 2, SqliteCacheBytes / 2, SqliteMappingBytes};
}

// Set while the figures of the default caches are measured: every line
// they print says so.
inline bool PrintingDefaults = false;
inline constexpr const char* DefaultCachesLabel = "[default caches]";

inline void PrintSettingHeading(const TBenchSetting& Setting) {
  PrintingDefaults = Setting.Defaults;
  std::printf("\n=== %s: engine %d KiB record and %d KiB index buffers per file; SQLite %d KiB page "
              "cache, mapping %s ===\n",
              Setting.Defaults ? "default caches of each side" : "the same generous caches",
              Setting.EngineDataBufferBytes / 1024, Setting.EngineIndexBufferBytes / 1024,
              SqliteCacheBytes / 1024, Setting.SqliteMapping > 0 ? "on" : "off");
}

inline void PrintHeading() {
  std::printf("%-60s %12s %12s   %12s %12s   %8s\n", "", "engine", "", "SQLite", "", "ratio");
  std::printf("%-60s %12s %12s   %12s %12s   %8s\n", "workload", "us/op", "ops/s", "us/op",
              "ops/s", "eng/SQL");
}

inline void PrintFigures(const std::string& Name, std::int64_t Ops, double EngineSeconds,
                  double SqliteSeconds) {
  const double ops = static_cast<double>(Ops);
  const std::string name = PrintingDefaults ? Name + " " + DefaultCachesLabel : Name;
  std::printf("%-60s %12.2f %12.0f   %12.2f %12.0f   %8.2f\n", name.c_str(),
              1e6 * EngineSeconds / ops, ops / EngineSeconds, 1e6 * SqliteSeconds / ops,
              ops / SqliteSeconds, EngineSeconds / SqliteSeconds);
  std::fflush(stdout);
}

// Command-line options "--name value": numbers between 1 and 10,000,000
// and the work folder "--dir". A wrong option ends the program with the
// usage line.
struct TNumberOption {
  const char* Name;
  std::int32_t* Value;
};

inline void ParseBenchOptions(int argc, char** argv, const char* Program, const char* UsageLine,
                              std::initializer_list<TNumberOption> Numbers, std::string& Dir) {
  auto usage = [&](const char* Problem) {
    std::fprintf(stderr, "%s: %s\nusage: %s\n", Program, Problem, UsageLine);
    std::exit(2);
  };
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) usage("option without value");
    const char* value = argv[++i];
    if (name == "--dir") {
      Dir = value;
      continue;
    }
    const TNumberOption* option = nullptr;
    for (const TNumberOption& candidate : Numbers)
      if (name == candidate.Name) option = &candidate;
    if (!option) usage("unknown option");
    char* end = nullptr;
    const long number = std::strtol(value, &end, 10);
    if (end == value || *end != 0 || number < 1 || number > 10000000) usage("bad number");
    *option->Value = static_cast<std::int32_t>(number);
  }
}

// One line naming what a SQLite peer runs with, printed above its figures.
template <typename TSqlite>
void PrintSqliteSettings(const char* Figures, TSqlite& Sqlite) {
  std::printf("SQLite for %s: %s\n", Figures, Sqlite.Settings().c_str());
}

[[noreturn]] inline void Mismatch(const std::string& What) {
  std::fprintf(stderr, "%s: the engine and SQLite disagree: %s\n", program_invocation_short_name, What.c_str());
  std::exit(1);
}

// --- SQLite ---------------------------------------------------------------------------------------

class TSqliteStatement {
public:
  TSqliteStatement(sqlite3* Db, const char* Sql) {
    if (sqlite3_prepare_v2(Db, Sql, -1, &FStatement, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(Db));
  }
  ~TSqliteStatement() { sqlite3_finalize(FStatement); }
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;
  sqlite3_stmt* Get() const { return FStatement; }

private:
  sqlite3_stmt* FStatement = nullptr;
};

class TSqlitePunchLog {
public:
  // JournalMode: WAL, or a rollback journal (PERSIST and the like);
  // MappingBytes: the mapping limit, 0 for none.
  TSqlitePunchLog(const std::string& FileName, bool Synchronous, std::int64_t MappingBytes,
                  const std::string& JournalMode = "WAL") {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      std::remove((FileName + suffix).c_str());
    if (sqlite3_open(FileName.c_str(), &FDb) != SQLITE_OK)
      throw std::runtime_error("SQLite: cannot open " + FileName);
    Execute(("PRAGMA journal_mode=" + JournalMode).c_str());
    Execute(Synchronous ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    Execute(("PRAGMA cache_size=-" + std::to_string(SqliteCacheBytes / 1024)).c_str());
    SetMapping(MappingBytes);
    Execute(
        "CREATE TABLE PunchLog(IdNr INTEGER PRIMARY KEY, TransOK INTEGER, opTyp INTEGER, "
        "ChipStempelP INTEGER, ChipStempelTag INTEGER, ChipStempel INTEGER, ChipNr INTEGER, "
        "Client TEXT)");
    Execute("CREATE INDEX ChipNrIdx ON PunchLog(ChipNr)");
    FBegin = std::make_unique<TSqliteStatement>(FDb, "BEGIN");
    FCommit = std::make_unique<TSqliteStatement>(FDb, "COMMIT");
    FInsert = std::make_unique<TSqliteStatement>(FDb, "INSERT INTO PunchLog VALUES(?,?,?,?,?,?,?,?)");
    FLookup = std::make_unique<TSqliteStatement>(FDb, "SELECT * FROM PunchLog WHERE IdNr=?");
    FCount = std::make_unique<TSqliteStatement>(
        FDb, "SELECT COUNT(*) FROM PunchLog WHERE ChipNr BETWEEN ? AND ?");
    FScan = std::make_unique<TSqliteStatement>(FDb, "SELECT * FROM PunchLog ORDER BY ChipNr");
    FCountBelow = std::make_unique<TSqliteStatement>(
        FDb, "SELECT COUNT(*) FROM PunchLog WHERE ChipNr <= ?");
    FCountUnsent =
        std::make_unique<TSqliteStatement>(FDb, "SELECT COUNT(*) FROM PunchLog WHERE TransOK = 0");
    FFirstByStamp = std::make_unique<TSqliteStatement>(
        FDb, "SELECT IdNr FROM PunchLog WHERE ChipStempel = ? ORDER BY IdNr LIMIT 1");
  }
  ~TSqlitePunchLog() {
    FBegin.reset();
    FCommit.reset();
    FInsert.reset();
    FLookup.reset();
    FCount.reset();
    FScan.reset();
    FCountBelow.reset();
    FCountUnsent.reset();
    FFirstByStamp.reset();
    sqlite3_close(FDb);
  }
  TSqlitePunchLog(const TSqlitePunchLog&) = delete;
  TSqlitePunchLog& operator=(const TSqlitePunchLog&) = delete;

  // One transaction per row.
  void Append(const TPunchRow& Row) {
    Step(*FBegin, SQLITE_DONE);
    sqlite3_stmt* s = FInsert->Get();
    sqlite3_bind_int(s, 1, Row.IdNr);
    sqlite3_bind_int(s, 2, Row.TransOK ? 1 : 0);
    sqlite3_bind_int(s, 3, Row.OpTyp);
    sqlite3_bind_int(s, 4, Row.ChipStempelP);
    sqlite3_bind_int(s, 5, Row.ChipStempelTag);
    sqlite3_bind_int(s, 6, Row.ChipStempel);
    sqlite3_bind_int(s, 7, Row.ChipNr);
    sqlite3_bind_text(s, 8, Row.Client.c_str(), static_cast<int>(Row.Client.size()),
                      SQLITE_STATIC);
    Step(*FInsert, SQLITE_DONE);
    Step(*FCommit, SQLITE_DONE);
  }

  bool Lookup(std::int32_t IdNr, TPunchRow& Row) {
    sqlite3_stmt* s = FLookup->Get();
    sqlite3_bind_int(s, 1, IdNr);
    const bool found = sqlite3_step(s) == SQLITE_ROW;
    if (found) Row = RowOf(s);
    sqlite3_reset(s);
    return found;
  }

  std::int64_t CountChips(std::int32_t First, std::int32_t Last) {
    sqlite3_stmt* s = FCount->Get();
    sqlite3_bind_int(s, 1, First);
    sqlite3_bind_int(s, 2, Last);
    const std::int64_t count = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_reset(s);
    return count;
  }

  // Rows in chip order: their count and a checksum of their values.
  std::int64_t ScanByChip(std::int64_t& Rows) {
    sqlite3_stmt* s = FScan->Get();
    std::int64_t sum = 0;
    Rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      const TPunchRow row = RowOf(s);
      sum += RowChecksum(row, Rows++);
    }
    sqlite3_reset(s);
    return sum;
  }

  static std::int64_t RowChecksum(const TPunchRow& Row, std::int64_t Place) {
    return (Place + 1) * Row.ChipNr + Row.IdNr + Row.ChipStempel + Row.OpTyp +
           static_cast<std::int64_t>(Row.Client.size());
  }

private:
  void Execute(const char* Sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, Sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("SQLite: " + text);
    }
  }
  void Step(TSqliteStatement& Statement, int Expected) {
    const int result = sqlite3_step(Statement.Get());
    sqlite3_reset(Statement.Get());
    if (result != Expected) throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(FDb));
  }
  static TPunchRow RowOf(sqlite3_stmt* S) {
    TPunchRow row;
    row.IdNr = sqlite3_column_int(S, 0);
    row.TransOK = sqlite3_column_int(S, 1) != 0;
    row.OpTyp = static_cast<std::int16_t>(sqlite3_column_int(S, 2));
    row.ChipStempelP = static_cast<std::int16_t>(sqlite3_column_int(S, 3));
    row.ChipStempelTag = static_cast<std::int16_t>(sqlite3_column_int(S, 4));
    row.ChipStempel = sqlite3_column_int(S, 5);
    row.ChipNr = sqlite3_column_int(S, 6);
    const unsigned char* client = sqlite3_column_text(S, 7);
    row.Client = client ? reinterpret_cast<const char*>(client) : "";
    return row;
  }

  sqlite3* FDb = nullptr;
  std::unique_ptr<TSqliteStatement> FBegin, FCommit, FInsert, FLookup, FCount, FScan;
  std::unique_ptr<TSqliteStatement> FCountBelow, FCountUnsent, FFirstByStamp;

public:
  // The mapping limit in bytes; 0 switches the mapping off.
  void SetMapping(std::int64_t Bytes) { Execute(("PRAGMA mmap_size=" + std::to_string(Bytes)).c_str()); }
  // The limit SQLite took: it keeps below its own compiled-in maximum.
  std::int64_t Mapping() {
    TSqliteStatement query(FDb, "PRAGMA mmap_size");
    return CountOf(query.Get());
  }
  std::int64_t CacheKiB() {
    TSqliteStatement query(FDb, "PRAGMA cache_size");
    return -CountOf(query.Get());
  }
  // What this database runs with, as SQLite reports it back.
  std::string Settings() {
    static const char* const synchronousNames[] = {"OFF", "NORMAL", "FULL", "EXTRA"};
    TSqliteStatement journal(FDb, "PRAGMA journal_mode");
    const bool hasMode = sqlite3_step(journal.Get()) == SQLITE_ROW;
    const unsigned char* mode = hasMode ? sqlite3_column_text(journal.Get(), 0) : nullptr;
    const std::string journalMode = mode ? reinterpret_cast<const char*>(mode) : "?";
    TSqliteStatement synchronous(FDb, "PRAGMA synchronous");
    const std::int64_t level = CountOf(synchronous.Get());
    const std::string synchronousName = level >= 0 && level <= 3 ? synchronousNames[level] : "?";
    return "journal_mode=" + journalMode + ", synchronous=" + synchronousName + ", cache_size " +
           std::to_string(CacheKiB()) + " KiB, mmap_size " + std::to_string(Mapping() >> 20) + " MiB";
  }
  std::int64_t CountChipsUpTo(std::int32_t Last) {
    sqlite3_stmt* s = FCountBelow->Get();
    sqlite3_bind_int(s, 1, Last);
    return CountOf(s);
  }
  std::int64_t CountUnsent() { return CountOf(FCountUnsent->Get()); }
  // The IdNr of the first row with that stamp, 0 for none.
  std::int32_t LocateStamp(std::int32_t Stamp) {
    sqlite3_stmt* s = FFirstByStamp->Get();
    sqlite3_bind_int(s, 1, Stamp);
    const std::int32_t id = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : 0;
    sqlite3_reset(s);
    return id;
  }

private:
  static std::int64_t CountOf(sqlite3_stmt* S) {
    const std::int64_t count = sqlite3_step(S) == SQLITE_ROW ? sqlite3_column_int64(S, 0) : -1;
    sqlite3_reset(S);
    return count;
  }
};

}  // namespace sqlitebench
