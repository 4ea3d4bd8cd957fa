// The engine under several writers and under a writer that dies: four
// processes append into one shared punch-log table at once, a writer
// killed with SIGKILL in the middle of its appends loses none of the rows
// whose append had returned, nor the table, and a cursor kept open in
// another process finds every append as soon as it has returned.
//
// Every process here uses an engine manager of its own, as separate
// programs would. The writers are forked before the parent opens any table
// file, so that no open file or held lock of the parent reaches them, and
// wait at a start barrier until the parent has created the table.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tablestore/core/EngineManager.h"
#include "tablestore/core/OSFiles.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/FaultyFile.h"
#include "tests/tablestore/LockTestSupport.h"
#include "tests/tablestore/PunchTableFixture.h"

namespace engine_reliability_test {

namespace {

using namespace punchtable;

constexpr const char* TableName = "PunchLog";

// Short pauses between lock attempts, and enough of them that a writer
// waiting behind three others never gives up.
void UseShortWaits(TVersoSessionManager& Session) {
  Session.SetLockRetries(200);
  Session.SetLockWait(1);
}

// A session of an engine manager with the database of Folder open: what
// one program working on the table holds.
TVersoDatabaseManager* OpenFolder(TVersoEngineManager& Engine, const std::string& Folder,
                                  bool StrictChangeDetection = false) {
  InstallVersoDatabaseManagerFactory();
  Engine.Initialize("verso.lck");
  TVersoSessionManager* session = StartSession(Engine);
  UseShortWaits(*session);
  session->SetStrictChangeDetection(StrictChangeDetection);
  return session->OpenDatabase("", Folder, false);
}

// A shared cursor on the table.
std::unique_ptr<TVersoCursor> OpenShared(TVersoDatabaseManager* Db) {
  auto cursor = std::make_unique<TVersoCursor>(Db);
  cursor->SetTableName(TableName);
  cursor->OpenCursor();
  return cursor;
}

void AppendRow(TVersoCursor& Cursor, std::vector<std::uint8_t>& Record, std::int32_t IdNr) {
  FillPunchRecord(Cursor, Record.data(), PunchRowFor(IdNr));
  Cursor.AppendRecord(Record.data(), true, true, false, false, false);
}

// Exit codes of a writer.
constexpr int WriterDone = 0;
constexpr int WriterNotStarted = 80;
constexpr int WriterFailed = 91;

// The body of a forked writer: waits at the start barrier, then appends
// through a shared cursor of its own engine manager. A failure is told on
// stderr.
template <class TAppends>
int AppendInOwnSession(const std::string& Folder, TAppends Appends) {
  try {
    TVersoEngineManager engine;
    auto cursor = OpenShared(OpenFolder(engine, Folder));
    std::vector<std::uint8_t> record(cursor->RecordSize());
    Appends(*cursor, record);
    cursor->CloseCursor();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "writer %d: %s\n", static_cast<int>(getpid()), error.what());
    return WriterFailed;
  }
  return WriterDone;
}

template <class TAppends>
int RunWriter(TProcessSignal& Start, const std::string& Folder, TAppends Appends) {
  Start.CloseSender();
  if (!Start.Wait()) return WriterNotStarted;
  return AppendInOwnSession(Folder, Appends);
}

// Appends the rows of the IdNrs First to Last.
int AppendRowsInOwnSession(const std::string& Folder, std::int32_t First, std::int32_t Last) {
  return AppendInOwnSession(Folder, [First, Last](TVersoCursor& Cursor,
                                                  std::vector<std::uint8_t>& Record) {
    for (std::int32_t idNr = First; idNr <= Last; ++idNr) AppendRow(Cursor, Record, idNr);
  });
}

// Lets waiting writers go (they then find no start) on every way out of a
// test, so that waiting for them never hangs.
class TStartGuard {
public:
  explicit TStartGuard(TProcessSignal& Start) : FStart(Start) {}
  ~TStartGuard() { FStart.CloseSender(); }
  TStartGuard(const TStartGuard&) = delete;
  TStartGuard& operator=(const TStartGuard&) = delete;

private:
  TProcessSignal& FStart;
};

// The IdNr of every live record with its RecordID, walked in physical
// order; Records counts the records met.
std::map<std::int32_t, std::int32_t> RecordIDsByIdNr(TVersoCursor& Cursor, std::int32_t& Records) {
  std::map<std::int32_t, std::int32_t> ids;
  std::vector<std::uint8_t> record(Cursor.RecordSize());
  Cursor.SetIndexPos(VersoPhysicalOrderPos);
  Cursor.SetToBegin();
  Records = 0;
  while (Cursor.GetNextRecord(record.data()) == 0) {
    ++Records;
    ids[ReadPunchRecord(Cursor, record.data()).IdNr] = TVersoCursor::GetRecordID(record.data());
  }
  return ids;
}

std::set<std::int32_t> IdNrsIn(TVersoCursor& Cursor) {
  std::int32_t records = 0;
  std::set<std::int32_t> idNrs;
  for (const auto& entry : RecordIDsByIdNr(Cursor, records)) idNrs.insert(entry.first);
  return idNrs;
}

// The row of that IdNr, whole, through the primary index.
bool FoundByPrimaryKey(TVersoCursor& Cursor, std::int32_t IdNr) {
  std::vector<std::uint8_t> record(Cursor.RecordSize());
  const auto key = IntegerKey(IdNr);
  if (!Cursor.SetToKey(key.data(), IntegerKeyLength, false, false)) return false;
  Cursor.VerifyCurrentRecord(0);
  return Cursor.GetCurrentRecord(record.data(), false) == 0 &&
         ReadPunchRecord(Cursor, record.data()) == PunchRowFor(IdNr);
}

// The IdNrs of one chip's rows through the chip-number index, each row
// whole; RangeCount is the index's count of the chip's range.
std::set<std::int32_t> IdNrsOfChip(TVersoCursor& Cursor, std::int32_t ChipNr,
                                   std::int32_t& RangeCount) {
  const auto key = IntegerKey(ChipNr);
  Cursor.SetRange(key.data(), key.data());
  RangeCount = Cursor.RecordCount();
  std::set<std::int32_t> idNrs;
  std::vector<std::uint8_t> record(Cursor.RecordSize());
  while (Cursor.GetNextRecord(record.data()) == 0) {
    const TPunchRow row = ReadPunchRecord(Cursor, record.data());
    EXPECT_EQ(row, PunchRowFor(row.IdNr));
    idNrs.insert(row.IdNr);
  }
  Cursor.ResetRange();
  return idNrs;
}

// The table holds exactly the expected rows, once each, with distinct
// record IDs, and every index reaches every one of them.
void ExpectEveryRowReachable(TVersoCursor& Cursor, const std::set<std::int32_t>& Expected) {
  const auto expectedCount = static_cast<std::int32_t>(Expected.size());
  EXPECT_EQ(Cursor.TotalRecordCount(), expectedCount);

  std::int32_t records = 0;
  const auto ids = RecordIDsByIdNr(Cursor, records);
  EXPECT_EQ(records, expectedCount);
  std::set<std::int32_t> idNrs, recordIDs;
  for (const auto& [idNr, recordID] : ids) {
    idNrs.insert(idNr);
    recordIDs.insert(recordID);
  }
  EXPECT_EQ(idNrs, Expected);
  EXPECT_EQ(recordIDs.size(), Expected.size()) << "record IDs are not unique";

  Cursor.SetIndexPos(PrimaryIndexPos);
  EXPECT_EQ(Cursor.RecordCount(), expectedCount);
  std::int32_t missing = 0;
  for (const std::int32_t idNr : Expected)
    if (!FoundByPrimaryKey(Cursor, idNr)) ++missing;
  EXPECT_EQ(missing, 0) << "rows not found by primary key";

  Cursor.SetIndexPos(ChipNrIndexPos);
  EXPECT_EQ(Cursor.RecordCount(), expectedCount);
  std::map<std::int32_t, std::set<std::int32_t>> byChip;
  for (const std::int32_t idNr : Expected) byChip[PunchRowFor(idNr).ChipNr].insert(idNr);
  for (const auto& [chipNr, chipIdNrs] : byChip) {
    std::int32_t rangeCount = 0;
    EXPECT_EQ(IdNrsOfChip(Cursor, chipNr, rangeCount), chipIdNrs) << "chip " << chipNr;
    EXPECT_EQ(rangeCount, static_cast<std::int32_t>(chipIdNrs.size())) << "chip " << chipNr;
  }
}

class TsEngineReliability : public ::testing::Test {
protected:
  // Another process creates the table: this one opens no file before its
  // writers are forked.
  void CreatePunchLog() {
    const std::string folder = Folder.Path();
    TChildProcess creator([folder] {
      TVersoEngineManager engine;
      TVersoCursor cursor(OpenFolder(engine, folder));
      cursor.SetTableName(TableName);
      CreatePunchLogTable(cursor);
      return 0;
    });
    ASSERT_EQ(creator.ExitCode(), 0);
  }

  // The table through this process's own session, once the writers are done.
  std::unique_ptr<TVersoCursor> OpenInParent(bool StrictChangeDetection = false) {
    return OpenShared(OpenFolder(Engine, Folder.Path(), StrictChangeDetection));
  }

  TTempFolder Folder;
  TVersoEngineManager Engine;
};

// --- Four writers ------------------------------------------------------------------------------

constexpr int Writers = 4;
constexpr std::int32_t RowsPerWriter = 2000;

TEST_F(TsEngineReliability, FourProcessesAppendIntoOneSharedTable) {
  ASSERT_NO_FATAL_FAILURE(CreatePunchLog());
  TProcessSignal start;
  const std::string folder = Folder.Path();
  std::vector<std::unique_ptr<TChildProcess>> writers;
  for (int w = 0; w < Writers; ++w)
    writers.push_back(std::make_unique<TChildProcess>([&start, folder, w] {
      return RunWriter(start, folder, [w](TVersoCursor& Cursor, std::vector<std::uint8_t>& Record) {
        for (std::int32_t i = 1; i <= RowsPerWriter; ++i)
          AppendRow(Cursor, Record, w * RowsPerWriter + i);
      });
    }));
  TStartGuard guard(start);
  for (const auto& writer : writers) ASSERT_TRUE(writer->Started());
  for (int w = 0; w < Writers; ++w) start.Send();
  for (const auto& writer : writers) EXPECT_EQ(writer->ExitCode(), WriterDone);

  std::set<std::int32_t> expected;
  for (std::int32_t idNr = 1; idNr <= Writers * RowsPerWriter; ++idNr) expected.insert(idNr);
  auto cursor = OpenInParent();
  ExpectEveryRowReachable(*cursor, expected);
}

// --- A commit landing between the stamp check and a page read ---------------------------------

// Lets another process commit at one exact moment of this one: on the
// first index-file read after Arm, which follows the check of the data
// header's stamp, the other process is told to go and waited for.
class TCommitBeforeIndexRead : public TVersoFileFaultInjector {
public:
  TCommitBeforeIndexRead(TProcessSignal& Go, TProcessSignal& Done) : FGo(Go), FDone(Done) {}
  void Arm() { FArmed = true; }
  bool Fired() const { return FFired; }
  TVersoFileFault Check(const std::string& FileName, TVersoFileOperation Operation,
                        std::int64_t) override {
    const bool indexRead = Operation == TVersoFileOperation::foRead && FileName.size() > 4 &&
                           FileName.compare(FileName.size() - 4, 4, ".idx") == 0;
    if (FArmed && indexRead) {
      FArmed = false;
      FGo.Send();
      FFired = FDone.Wait();
    }
    return {};
  }

private:
  TProcessSignal& FGo;
  TProcessSignal& FDone;
  bool FArmed = false;
  bool FFired = false;
};

// The reader holds the headers of one commit and reads a leaf the cache
// lacks; another process appends past the end just before that read. The
// leaf then names records the held header does not count yet, so the read
// has to see the stamp move and take headers and pages again under the
// read lock instead of reporting the table damaged.
TEST_F(TsEngineReliability, ACommitBetweenStampCheckAndPageReadIsSeenWhole) {
  constexpr std::int32_t FirstRows = 2000;
  constexpr std::int32_t LateRows = 10;
  ASSERT_NO_FATAL_FAILURE(CreatePunchLog());
  const std::string folder = Folder.Path();
  TChildProcess filler([folder] { return AppendRowsInOwnSession(folder, 1, FirstRows); });
  ASSERT_EQ(filler.ExitCode(), WriterDone);

  TProcessSignal go, done;
  TChildProcess appender([&go, &done, folder] {
    go.CloseSender();
    if (!go.Wait()) return WriterNotStarted;
    const int code = AppendRowsInOwnSession(folder, FirstRows + 1, FirstRows + LateRows);
    done.Send();
    return code;
  });
  ASSERT_TRUE(appender.Started());
  done.CloseSender();

  auto cursor = OpenInParent();
  ASSERT_EQ(cursor->RecordCount(), FirstRows);
  TCommitBeforeIndexRead hook(go, done);
  {
    TFaultyFileScope scope(hook);
    hook.Arm();
    cursor->SetToEnd();
  }
  go.CloseSender();
  EXPECT_TRUE(hook.Fired()) << "the other process did not append at the read";
  EXPECT_EQ(appender.ExitCode(), WriterDone);
  std::vector<std::uint8_t> record(cursor->RecordSize());
  ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(ReadPunchRecord(*cursor, record.data()), PunchRowFor(FirstRows + LateRows));
  EXPECT_EQ(cursor->RecordCount(), FirstRows + LateRows);
}

// --- A writer killed while appending ---------------------------------------------------------------

// A pipe on which the writer reports the IdNr of every append that returned.
class TReportPipe {
public:
  TReportPipe() {
    if (pipe(FFds) != 0) FFds[0] = FFds[1] = -1;
  }
  ~TReportPipe() {
    CloseReader();
    CloseWriter();
  }
  TReportPipe(const TReportPipe&) = delete;
  TReportPipe& operator=(const TReportPipe&) = delete;

  bool Valid() const { return FFds[0] >= 0; }
  void Report(std::int32_t IdNr) {
    std::uint8_t bytes[4];
    PutInt32LE(bytes, IdNr);
    if (write(FFds[1], bytes, sizeof bytes) != sizeof bytes) _exit(WriterFailed);
  }
  // The next IdNr reported; false once every writing end is closed.
  bool Next(std::int32_t& IdNr) {
    std::uint8_t bytes[4];
    std::size_t have = 0;
    while (have < sizeof bytes) {
      const ssize_t got = read(FFds[0], bytes + have, sizeof bytes - have);
      if (got <= 0) return false;
      have += static_cast<std::size_t>(got);
    }
    IdNr = GetInt32LE(bytes);
    return true;
  }
  void CloseReader() { CloseEnd(0); }
  void CloseWriter() { CloseEnd(1); }

private:
  void CloseEnd(int End) {
    if (FFds[End] >= 0) close(FFds[End]);
    FFds[End] = -1;
  }
  int FFds[2] = {-1, -1};
};

// Forks a writer that appends rows from FirstIdNr on, reporting each, until
// it is killed.
pid_t StartEndlessWriter(TProcessSignal& Start, TReportPipe& Reports, const std::string& Folder,
                         std::int32_t FirstIdNr) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  Reports.CloseReader();
  const int code =
      RunWriter(Start, Folder, [&](TVersoCursor& Cursor, std::vector<std::uint8_t>& Record) {
        for (std::int32_t idNr = FirstIdNr;; ++idNr) {
          AppendRow(Cursor, Record, idNr);
          Reports.Report(idNr);
        }
      });
  _exit(code);
}

// What one killed writer left: the IdNrs it reported, in order, and how it
// ended.
struct TKilledWriter {
  std::vector<std::int32_t> Reported;
  bool KilledBySignal = false;
};

// Starts a writer, lets it report KillAfter appends, kills it and collects
// what it reported up to its death.
TKilledWriter KillWriterAfter(TProcessSignal& Start, const std::string& Folder,
                              std::int32_t FirstIdNr, std::size_t KillAfter) {
  TKilledWriter result;
  TReportPipe reports;
  if (!reports.Valid()) return result;
  const pid_t pid = StartEndlessWriter(Start, reports, Folder, FirstIdNr);
  if (pid < 0) return result;
  reports.CloseWriter();
  Start.Send();
  std::int32_t idNr = 0;
  while (result.Reported.size() < KillAfter && reports.Next(idNr)) result.Reported.push_back(idNr);
  kill(pid, SIGKILL);
  while (reports.Next(idNr)) result.Reported.push_back(idNr);
  int status = 0;
  result.KilledBySignal = waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) &&
                          WTERMSIG(status) == SIGKILL;
  return result;
}

TEST_F(TsEngineReliability, AWriterKilledWhileAppendingLosesNoReturnedAppend) {
  ASSERT_NO_FATAL_FAILURE(CreatePunchLog());
  std::set<std::int32_t> reported;
  // The append running at the kill may have completed without its report.
  std::set<std::int32_t> inFlight;
  std::int32_t nextIdNr = 1;
  for (const std::size_t killAfter : {150u, 40u, 300u}) {
    TProcessSignal start;
    TStartGuard guard(start);
    const TKilledWriter writer = KillWriterAfter(start, Folder.Path(), nextIdNr, killAfter);
    ASSERT_TRUE(writer.KilledBySignal) << "the writer ended before it was killed";
    ASSERT_GE(writer.Reported.size(), killAfter);
    reported.insert(writer.Reported.begin(), writer.Reported.end());
    const std::int32_t last = writer.Reported.back();
    inFlight.insert(last + 1);
    nextIdNr = last + 2;
  }

  auto cursor = OpenInParent();
  const std::set<std::int32_t> present = IdNrsIn(*cursor);
  for (const std::int32_t idNr : reported) EXPECT_TRUE(present.count(idNr)) << "lost " << idNr;
  std::set<std::int32_t> expected = reported;
  for (const std::int32_t idNr : present) {
    if (reported.count(idNr)) continue;
    EXPECT_TRUE(inFlight.count(idNr)) << "a row nobody appended: " << idNr;
    expected.insert(idNr);
  }
  ExpectEveryRowReachable(*cursor, expected);

  // The table goes on working.
  std::vector<std::uint8_t> record(cursor->RecordSize());
  AppendRow(*cursor, record, nextIdNr);
  expected.insert(nextIdNr);
  ExpectEveryRowReachable(*cursor, expected);
}

// --- Another process sees each append at once ----------------------------------------------------

constexpr std::int32_t WatchedAppends = 120;

// Appends IdNrs 1, 2, ... one at a time, reporting each, and waits for
// the go-ahead before the next.
pid_t StartStepWriter(TProcessSignal& Start, TProcessSignal& Next, TReportPipe& Reports,
                      const std::string& Folder) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  Reports.CloseReader();
  Next.CloseSender();
  _exit(RunWriter(Start, Folder, [&](TVersoCursor& Cursor, std::vector<std::uint8_t>& Record) {
    for (std::int32_t idNr = 1; idNr <= WatchedAppends; ++idNr) {
      if (idNr > 1 && !Next.Wait()) return;
      AppendRow(Cursor, Record, idNr);
      Reports.Report(idNr);
    }
  }));
}

// What a cursor kept open in another process finds right after the append
// of IdNr returned: the step from the row before, the count, the range of
// the row's chip and the row by its key. Leaves the cursor on IdNr in
// primary-key order.
void ExpectAppendSeen(TVersoCursor& Cursor, std::int32_t IdNr) {
  std::vector<std::uint8_t> record(Cursor.RecordSize());
  // The step reads: the counts below are those the cursor last took in.
  ASSERT_EQ(Cursor.GetNextRecord(record.data()), 0) << "no step onto " << IdNr;
  EXPECT_EQ(ReadPunchRecord(Cursor, record.data()), PunchRowFor(IdNr));
  EXPECT_EQ(Cursor.TotalRecordCount(), IdNr);
  const std::int32_t chipNr = PunchRowFor(IdNr).ChipNr;
  std::int32_t sameChip = 0;
  for (std::int32_t earlier = 1; earlier <= IdNr; ++earlier)
    if (PunchRowFor(earlier).ChipNr == chipNr) ++sameChip;
  Cursor.SetIndexPos(ChipNrIndexPos);
  const auto key = IntegerKey(chipNr);
  Cursor.SetRange(key.data(), key.data());
  EXPECT_EQ(Cursor.RecordCount(), sameChip) << "chip of " << IdNr;
  Cursor.ResetRange();
  Cursor.SetIndexPos(PrimaryIndexPos);
  EXPECT_TRUE(FoundByPrimaryKey(Cursor, IdNr)) << IdNr;
}

TEST_F(TsEngineReliability, AnotherProcessSeesEachAppendAtOnce) {
  ASSERT_NO_FATAL_FAILURE(CreatePunchLog());
  TProcessSignal start, next;
  TReportPipe reports;
  ASSERT_TRUE(reports.Valid());
  const pid_t pid = StartStepWriter(start, next, reports, Folder.Path());
  ASSERT_GT(pid, 0);
  reports.CloseWriter();
  {
    TStartGuard startGuard(start), nextGuard(next);
    // Open before the first append, with every record in its cache: what
    // it sees comes from the check of each read (strict change detection;
    // without it a change shows at the next read from the file).
    auto cursor = OpenInParent(true);
    EXPECT_EQ(cursor->TotalRecordCount(), 0);
    cursor->SetIndexPos(PrimaryIndexPos);
    start.Send();
    std::int32_t idNr = 0;
    for (std::int32_t expected = 1; expected <= WatchedAppends; ++expected) {
      ASSERT_TRUE(reports.Next(idNr)) << "the writer stopped before " << expected;
      ASSERT_EQ(idNr, expected);
      ASSERT_NO_FATAL_FAILURE(ExpectAppendSeen(*cursor, idNr));
      if (HasFailure()) break;
      next.Send();
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == WriterDone) << status;
}

// Ends the process at a chosen write into the index file, as a kill would
// between the data file's write and the index file's.
class TDieAtIndexWrite : public TVersoFileFaultInjector {
public:
  explicit TDieAtIndexWrite(std::int32_t Writes) : FWritesLeft(Writes) {}
  TVersoFileFault Check(const std::string& FileName, TVersoFileOperation Operation,
                        std::int64_t) override {
    const bool indexFile = FileName.size() > 4 && FileName.substr(FileName.size() - 4) == ".idx";
    if (FArmed && indexFile && Operation == TVersoFileOperation::foWrite && --FWritesLeft < 0)
      _exit(WriterDone);
    return {};
  }
  bool FArmed = false;

private:
  std::int32_t FWritesLeft;
};

// A writer appends IdNrs First to First + 99 and dies in the last append
// after WritesBeforeDeath writes into the index file.
void AppendAndDieBetweenTheFiles(const std::string& Folder, std::int32_t First,
                                 std::int32_t WritesBeforeDeath) {
  TProcessSignal start;
  TStartGuard guard(start);
  const pid_t pid = fork();
  if (pid == 0) {
    TDieAtIndexWrite death(WritesBeforeDeath);
    SetFileFaultInjector(&death);
    _exit(RunWriter(start, Folder, [&](TVersoCursor& Cursor, auto& Record) {
      for (std::int32_t idNr = First; idNr < First + 99; ++idNr) AppendRow(Cursor, Record, idNr);
      death.FArmed = true;
      AppendRow(Cursor, Record, First + 99);
      _exit(WriterFailed);  // the last append should not have come back
    }));
  }
  ASSERT_GT(pid, 0);
  start.Send();
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == WriterDone) << status;
}

std::set<std::int32_t> HundredsFrom(std::initializer_list<std::int32_t> Firsts) {
  std::set<std::int32_t> idNrs;
  for (const std::int32_t first : Firsts)
    for (std::int32_t idNr = first; idNr < first + 100; ++idNr) idNrs.insert(idNr);
  return idNrs;
}

TEST_F(TsEngineReliability, AWriterDeadBetweenTheDataAndTheIndexFileLeavesNoRowUnindexed) {
  ASSERT_NO_FATAL_FAILURE(CreatePunchLog());
  // 0: before the first index page; 1: after it, before the index header.
  // The second writer opens the table the first one left.
  ASSERT_NO_FATAL_FAILURE(AppendAndDieBetweenTheFiles(Folder.Path(), 1, 0));
  ASSERT_NO_FATAL_FAILURE(AppendAndDieBetweenTheFiles(Folder.Path(), 1001, 1));
  auto cursor = OpenInParent();
  std::set<std::int32_t> expected = HundredsFrom({1, 1001});
  // The dead writers' last rows were in the data file: they are indexed again.
  ExpectEveryRowReachable(*cursor, expected);
  std::vector<std::uint8_t> record(cursor->RecordSize());
  AppendRow(*cursor, record, 5000);
  expected.insert(5000);
  ExpectEveryRowReachable(*cursor, expected);
}

TEST_F(TsEngineReliability, AUserWithTheTableOpenRepairsItOnItsNextWrite) {
  ASSERT_NO_FATAL_FAILURE(CreatePunchLog());
  auto cursor = OpenInParent();
  ASSERT_NO_FATAL_FAILURE(AppendAndDieBetweenTheFiles(Folder.Path(), 1, 0));
  std::vector<std::uint8_t> record(cursor->RecordSize());
  AppendRow(*cursor, record, 5000);
  std::set<std::int32_t> expected = HundredsFrom({1});
  expected.insert(5000);
  ExpectEveryRowReachable(*cursor, expected);
}

}  // namespace

}  // namespace engine_reliability_test
