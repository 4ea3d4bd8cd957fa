// The punch log's check at start never stops recording: whatever the old
// files hold, the station's next punch is stored, and a log that cannot be
// used as it is has its files kept as they were, named in one box with the
// punches they hold that had not been sent. A check cut short at any file
// operation is finished or told by the next start.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "PunchLogCheckFixture.h"
#include "punch/OwnTableDefinition.h"
#include "tests/tablestore/FaultyFile.h"

namespace punch_log_start_check_test {

namespace {

using namespace punchlogcheck;

// The data file's header: the head of the free-record chain.
constexpr std::size_t kNextFreeRecordAt = 25;

class PunchLogStartCheckTest : public PunchLogDefinitionBytesTest {
public:
  // The folder's files by name.
  std::map<std::string, std::string> FolderFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(Folder.Path()))
      if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadTestFile(entry.path().string());
    return files;
  }

  void RestoreFolder(const std::map<std::string, std::string>& Files) {
    for (const auto& entry : std::filesystem::directory_iterator(Folder.Path())) std::filesystem::remove_all(entry.path());
    for (const auto& [name, bytes] : Files) WriteTestFile(Folder.File(name), bytes);
  }

  void AddByte(const std::string& File, std::size_t Offset) {
    SetByte(File, Offset, static_cast<std::uint8_t>(ReadTestBytes(Folder.File(File))[Offset] + 1));
  }

  // The tables the boxes name as holding the files as they were.
  std::set<std::string> NamedCopies() const {
    static const std::regex kept("liegen als (\\S+) im Ordner");
    std::set<std::string> copies;
    for (const TMsgBoxRequest& box : Boxes.Shown)
      for (std::sregex_iterator it(box.Text.begin(), box.Text.end(), kept), end; it != end; ++it)
        copies.insert((*it)[1]);
    return copies;
  }

  bool LogHoldsEveryPunch() {
    const std::vector<std::vector<std::string>> rows = Rows();
    return rows.size() > kLogRows && std::vector(rows.begin(), rows.begin() + kLogRows) == ExpectedRows();
  }

  // Every punch of the damaged files is in the log, or in a copy a box
  // named whose data file is the one the check started with.
  bool EveryPunchFoundOrNamed(const std::string& Data) {
    if (LogHoldsEveryPunch()) return true;
    for (const std::string& copy : NamedCopies())
      if (std::filesystem::exists(Folder.File(copy + ".dat")) && ReadTestFile(Folder.File(copy + ".dat")) == Data)
        return true;
    return false;
  }

  // The start's check alone, its refusal shown and done with.
  void CheckOnly() {
    try {
      Check();
    } catch (const EAbort&) {
      // The box told it.
    }
  }

  // The engine as a process starts it, holding nothing of the folder: a
  // start after a kill is another process.
  void RestartEngine() {
    StopEngineLayer();
    StartEngineLayer();
    Session()->SetLockRetryCount(1);
    Session()->SetLockWaitTime(1);
  }

  // A log with every value in, its files damaged so.
  void MakeDamagedLog(const std::function<void(PunchLogStartCheckTest&)>& Damage) {
    for (const auto& entry : std::filesystem::directory_iterator(Folder.Path())) std::filesystem::remove_all(entry.path());
    MakeFullLog();
    Damage(*this);
  }
};

// ---- Every header byte ------------------------------------------------------

enum class TOutcome { Kept, Repaired, StartedAnew };

const char* OutcomeName(TOutcome Outcome) {
  switch (Outcome) {
    case TOutcome::Kept: return "every value kept";
    case TOutcome::Repaired: return "repaired with every value, copy named";
    case TOutcome::StartedAnew: return "started anew, copy named";
  }
  return "";
}

// What the check did, read from the log and the box.
TOutcome Observed(PunchLogStartCheckTest& T) {
  if (!T.LogHoldsEveryPunch()) return TOutcome::StartedAnew;
  return T.NamedCopies().empty() ? TOutcome::Kept : TOutcome::Repaired;
}

// Each byte of the first 128 of the data and index files one up: the next
// punch is stored, no value changes, and files not kept whole are named.
TEST_F(PunchLogStartCheckTest, NoHeaderByteStopsRecordingOrChangesAValue) {
  for (const std::string file : {"PunchLog.dat", "PunchLog.idx"}) {
    for (std::size_t offset = 0; offset < 128; ++offset) {
      SCOPED_TRACE(file + " byte " + std::to_string(offset));
      MakeDamagedLog([&](PunchLogStartCheckTest& T) { T.AddByte(file, offset); });
      const std::string data = ReadTestFile(Folder.File("PunchLog.dat"));
      Boxes.Shown.clear();
      ASSERT_TRUE(CheckAndPunch()) << (Boxes.Shown.empty() ? "" : Boxes.Shown.back().Text);
      EXPECT_LE(Boxes.Shown.size(), 1u);
      EXPECT_TRUE(EveryPunchFoundOrNamed(data));
      if (Observed(*this) == TOutcome::StartedAnew) {
        EXPECT_EQ(Rows().size(), 1u);
      }
    }
  }
}

// The header bytes that once stopped recording, each with what the check
// does with it.
TEST_F(PunchLogStartCheckTest, HeaderBytesThatRefusedTheLogAreKeptAndTold) {
  struct TCase {
    const char* File;
    std::size_t Offset;
    TOutcome Expected;
  };
  // The file signature (data and index bytes 8 to 24) and the field and
  // BLOB field counts leave nothing the repair can read the rows by; the
  // free chain's head and the BLOB block size it mends.
  const std::vector<TCase> cases = {
      {"PunchLog.dat", 8, TOutcome::StartedAnew},  {"PunchLog.dat", 16, TOutcome::StartedAnew},
      {"PunchLog.dat", 24, TOutcome::StartedAnew}, {"PunchLog.dat", 25, TOutcome::Repaired},
      {"PunchLog.dat", 47, TOutcome::StartedAnew}, {"PunchLog.dat", 48, TOutcome::StartedAnew},
      {"PunchLog.dat", 49, TOutcome::StartedAnew}, {"PunchLog.dat", 59, TOutcome::Repaired},
      {"PunchLog.dat", 60, TOutcome::Repaired},    {"PunchLog.idx", 8, TOutcome::StartedAnew},
      {"PunchLog.idx", 16, TOutcome::StartedAnew}, {"PunchLog.idx", 24, TOutcome::StartedAnew},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " byte " + std::to_string(c.Offset));
    MakeDamagedLog([&](PunchLogStartCheckTest& T) { T.AddByte(c.File, c.Offset); });
    const std::string data = ReadTestFile(Folder.File("PunchLog.dat"));
    Boxes.Shown.clear();
    ASSERT_TRUE(CheckAndPunch()) << (Boxes.Shown.empty() ? "" : Boxes.Shown.back().Text);
    EXPECT_STREQ(OutcomeName(Observed(*this)), OutcomeName(c.Expected));
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(NamedCopies(), std::set<std::string>{"PunchLog_Alt"}) << Boxes.Shown[0].Text;
    EXPECT_EQ(ReadTestFile(Folder.File("PunchLog_Alt.dat")), data);
  }
}

// ---- Punches not yet sent ----------------------------------------------------

// Ten punches never reached the receiver, then a damaged type byte makes
// the log start anew: the box says how many of the kept files were not
// sent and where they lie, and the diagnostic log says it too.
TEST_F(PunchLogStartCheckTest, UnsentPunchesOfALogStartedAnewAreCountedWhereTheyLie) {
  MakeDamagedLog([](PunchLogStartCheckTest& T) {
    T.SetByte("PunchLog.dat", FieldByte(6) + kTypeAt, 5);
  });
  Boxes.Shown.clear();
  ASSERT_TRUE(CheckAndPunch());
  ASSERT_EQ(Rows().size(), 1u) << "the log starts anew";
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  // The full log stores every odd IdNr sent: 20 of 40 are not.
  EXPECT_NE(Boxes.Shown[0].Text.find("20 Stempel der aufbewahrten Dateien waren noch nicht gesendet"),
            std::string::npos)
      << Boxes.Shown[0].Text;
  EXPECT_EQ(NamedCopies(), std::set<std::string>{"PunchLog_Alt"});
}

// ---- A copy that fails -------------------------------------------------------

// The drive fills up while the copy is written (the write comes back short,
// then refused): the box names the full drive and what to do, no part of
// the copy is left, and the log is as it was.
TEST_F(PunchLogStartCheckTest, AFullDriveDuringTheCopyIsToldAsAFullDrive) {
  MakeDamagedLog([](PunchLogStartCheckTest& T) { T.SetIndexByte(kPrimaryKeyFieldAt, kChipNrField); });
  const auto before = FolderFiles();
  TFaultyFilePlan plan;
  plan.SetNameFilter("~.idx");
  plan.DiskFullAfter(1000);
  Boxes.Shown.clear();
  {
    TFaultyFileScope scope(plan);
    EXPECT_FALSE(CheckAndPunch());
  }
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_NE(Boxes.Shown[0].Text.find("nicht aufbewahrt"), std::string::npos) << Boxes.Shown[0].Text;
  EXPECT_NE(Boxes.Shown[0].Text.find("Schaffen Sie Platz"), std::string::npos) << Boxes.Shown[0].Text;
  EXPECT_EQ(FolderFiles(), before);
}

// The data file's copy fails and the index file's would succeed: the copy
// is not taken for whole, nothing of it stays, and the log is as it was.
TEST_F(PunchLogStartCheckTest, ACopyWhoseFirstFileFailsIsNoCopyThoughTheNextSucceeds) {
  MakeDamagedLog([](PunchLogStartCheckTest& T) { T.SetIndexByte(kPrimaryKeyFieldAt, kChipNrField); });
  const auto before = FolderFiles();
  TFaultyFilePlan plan;
  plan.SetNameFilter("~.dat");
  plan.FailAt(TVersoFileOperation::foWrite, 1, EIO);
  Boxes.Shown.clear();
  {
    TFaultyFileScope scope(plan);
    EXPECT_FALSE(CheckAndPunch());
  }
  EXPECT_EQ(plan.FaultsInjected(), 1);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_NE(Boxes.Shown[0].Text.find("nicht aufbewahrt"), std::string::npos) << Boxes.Shown[0].Text;
  EXPECT_EQ(FolderFiles(), before);
}

// ---- The repair at open ------------------------------------------------------

// A header the repair mends whole: every punch stays in the log, and the
// one box says it was repaired and where the files as they were lie.
TEST_F(PunchLogStartCheckTest, AHeaderTheRepairMendsKeepsEveryPunchAndNamesTheCopy) {
  MakeDamagedLog([](PunchLogStartCheckTest& T) { T.AddByte("PunchLog.dat", kNextFreeRecordAt); });
  Boxes.Shown.clear();
  ASSERT_TRUE(CheckAndPunch());
  EXPECT_TRUE(LogHoldsEveryPunch());
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_NE(Boxes.Shown[0].Text.find("repariert"), std::string::npos) << Boxes.Shown[0].Text;
  EXPECT_EQ(NamedCopies(), std::set<std::string>{"PunchLog_Alt"}) << Boxes.Shown[0].Text;
}

// Files the repair gives up on (their first bytes are no table's): a new
// log takes the punches, the box names the copy, which holds the files as
// they were.
TEST_F(PunchLogStartCheckTest, FilesTheRepairGivesUpOnAreKeptAndANewLogTakesThePunches) {
  MakeDamagedLog([](PunchLogStartCheckTest& T) {
    for (std::size_t offset = 0; offset < 64; ++offset) T.SetByte("PunchLog.dat", offset, 'x');
  });
  const std::string data = ReadTestFile(Folder.File("PunchLog.dat"));
  Boxes.Shown.clear();
  ASSERT_TRUE(CheckAndPunch());
  EXPECT_EQ(Rows().size(), 1u);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(NamedCopies(), std::set<std::string>{"PunchLog_Alt"}) << Boxes.Shown[0].Text;
  EXPECT_EQ(ReadTestFile(Folder.File("PunchLog_Alt.dat")), data);
  EXPECT_NE(Boxes.Shown[0].Text.find("nicht lesbar"), std::string::npos) << Boxes.Shown[0].Text;
}

// ---- A field after the program's own ------------------------------------------

// A field of its own after the program's, nothing else changed: the log is
// made over to the program's fields, and the copy keeps the field's values.
TEST_F(PunchLogStartCheckTest, AFieldAfterTheProgramsOwnIsMadeOverIntoTheCopy) {
  MakeLog(3);
  AddFieldAfterOwn("Zusatz", ftInteger, false);
  ASSERT_TRUE(HasOwnIndexes()) << "the field is the only difference";
  Boxes.Shown.clear();
  Check();
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_NE(Boxes.Shown[0].Text.find("neu aufgebaut"), std::string::npos) << Boxes.Shown[0].Text;
  auto log = NewLog();
  log->FieldDefs().Update();
  EXPECT_EQ(log->FieldDefs().IndexOf("Zusatz"), -1);
  TVersoTable copy(nullptr);
  copy.SetDatabaseName(Folder.Path());
  copy.SetTableName("PunchLog_Alt");
  copy.FieldDefs().Update();
  EXPECT_GE(copy.FieldDefs().IndexOf("Zusatz"), 0);
  EXPECT_EQ(FoundByIdNr(3), 3);
}

// ---- A cut before each file operation -----------------------------------------

// The kinds of file operation a cut comes before: every one that changes
// what lies on the disk.
const std::vector<TVersoFileOperation> kCutOperations = {TVersoFileOperation::foCreate, TVersoFileOperation::foFlush,
                                                         TVersoFileOperation::foRename, TVersoFileOperation::foDelete};

struct TCutCase {
  const char* Name;
  std::function<void(PunchLogStartCheckTest&)> Damage;
  // Whether every punch stays in the log itself, wherever the cut came.
  bool StaysInTheLog;
};

// The check's file operations of each kind, counted in a child that runs it.
std::map<TVersoFileOperation, std::int64_t> CountOperations(PunchLogStartCheckTest& T) {
  TFaultyFilePlan plan;
  std::map<TVersoFileOperation, std::int64_t> counts;
  int pipeEnds[2];
  EXPECT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  if (child == 0) {
    TFaultyFileScope scope(plan);
    T.CheckOnly();
    std::vector<std::int64_t> numbers;
    for (const TVersoFileOperation operation : kCutOperations) numbers.push_back(plan.Calls(operation));
    (void)!write(pipeEnds[1], numbers.data(), numbers.size() * sizeof(std::int64_t));
    _exit(0);
  }
  close(pipeEnds[1]);
  std::vector<std::int64_t> numbers(kCutOperations.size());
  const ssize_t got = read(pipeEnds[0], numbers.data(), numbers.size() * sizeof(std::int64_t));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(got, static_cast<ssize_t>(numbers.size() * sizeof(std::int64_t)));
  for (std::size_t i = 0; i < kCutOperations.size(); ++i) counts[kCutOperations[i]] = numbers[i];
  return counts;
}

// The check in a child that dies just before the n-th operation of a kind;
// the box it shows at its end is lost with it, as a kill loses it.
void CheckCutBefore(PunchLogStartCheckTest& T, TVersoFileOperation Operation, std::int64_t Number) {
  const pid_t child = fork();
  if (child == 0) {
    TFaultyFilePlan plan;
    plan.DieAt(Operation, Number, 0);
    TFaultyFileScope scope(plan);
    T.CheckOnly();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

// The checks that do something with the files, each by its damage.
const std::vector<TCutCase>& CutCases() {
  static const std::vector<TCutCase> cases = {
      {"make-over", [](PunchLogStartCheckTest& T) { T.SetIndexByte(kPrimaryKeyFieldAt, kChipNrField); }, true},
      {"make-over with a BLOB file",
       [](PunchLogStartCheckTest& T) { T.AddFieldAfterOwn("Notiz", ftMemo, false); },
       true},
      {"repair at open", [](PunchLogStartCheckTest& T) { T.AddByte("PunchLog.dat", kNextFreeRecordAt); }, true},
      {"start anew", [](PunchLogStartCheckTest& T) { T.SetByte("PunchLog.dat", FieldByte(6) + kTypeAt, 5); },
       false},
  };
  return cases;
}

class PunchLogCutCheckTest : public PunchLogStartCheckTest, public ::testing::WithParamInterface<int> {};

// Each start check that does something with the files (the make-over with
// and without a BLOB file, the repair at open, the start anew) is cut
// before each of its file operations; the next two starts each store a
// punch, and every punch of the old files is in the log or in a copy that
// a box named. Where the check keeps the punches in the log, a cut does
// too: a replacement of the files cut half-way is finished.
TEST_P(PunchLogCutCheckTest, ACutBeforeAnyFileOperationLeavesEveryPunchFoundOrNamed) {
  const TCutCase& c = CutCases()[static_cast<std::size_t>(GetParam())];
  MakeDamagedLog(c.Damage);
  const auto damaged = FolderFiles();
  const std::string data = damaged.at("PunchLog.dat");
  RestartEngine();
  const auto counts = CountOperations(*this);
  for (const auto& [operation, count] : counts) {
    for (std::int64_t n = 1; n <= count; ++n) {
      SCOPED_TRACE(std::string(c.Name) + ", cut before operation " + std::to_string(static_cast<int>(operation)) +
                   " number " + std::to_string(n) + " of " + std::to_string(count));
      RestoreFolder(damaged);
      RestartEngine();
      CheckCutBefore(*this, operation, n);
      RestartEngine();
      Boxes.Shown.clear();
      ASSERT_TRUE(CheckAndPunch()) << (Boxes.Shown.empty() ? "" : Boxes.Shown.back().Text);
      ASSERT_TRUE(CheckAndPunch()) << (Boxes.Shown.empty() ? "" : Boxes.Shown.back().Text);
      EXPECT_TRUE(EveryPunchFoundOrNamed(data));
      if (c.StaysInTheLog) {
        EXPECT_TRUE(LogHoldsEveryPunch());
      }
      for (const auto& [name, bytes] : FolderFiles())
        EXPECT_EQ(name.find('~'), std::string::npos) << name << " left behind";
    }
  }
}

std::string CutCaseName(const ::testing::TestParamInfo<int>& Info) {
  const std::vector<std::string> names = {"MakeOver", "MakeOverWithABlobFile", "RepairAtOpen", "StartAnew"};
  return names[static_cast<std::size_t>(Info.param)];
}

INSTANTIATE_TEST_SUITE_P(EachCheck, PunchLogCutCheckTest, ::testing::Range(0, 4), CutCaseName);

}  // namespace

}  // namespace punch_log_start_check_test
