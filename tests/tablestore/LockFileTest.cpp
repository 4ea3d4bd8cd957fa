// The lock file: its bytes, how it is created (also by several processes at
// once) and opened, how tables get their ids, the update counter, damaged
// files and read-only databases.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/locks/LockFile.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FaultyFile.h"
#include "tests/tablestore/LockTestSupport.h"

namespace lock_file_test {

namespace {

using TBytes = std::vector<std::uint8_t>;

// The eight bytes before the entries: the update counter, then a length, both little-endian. The
// length counts its own four bytes and the entries but not the counter, so an empty list has
// length 4 and a whole file is Length + 4 bytes long.
TBytes Header(std::int32_t UpdateCount, std::int32_t Length) {
  TBytes bytes(8);
  PutInt32LE(bytes.data(), UpdateCount);
  PutInt32LE(bytes.data() + 4, Length);
  return bytes;
}

TBytes operator+(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A file that cannot be opened reads as no bytes, so a comparison with expected contents fails
// instead of throwing.
TBytes ReadBytes(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

// Truncating lets a shorter case replace a longer one left by the round before. The stream closes
// on return, so the bytes are written out before a manager opens the file.
void WriteBytes(const std::string& FileName, const TBytes& Bytes) {
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()),
            static_cast<std::streamsize>(Bytes.size()));
}

// --- Layout -----------------------------------------------------------------------------

TEST(TsLockFileLayout, EncodesCounterLengthAndEntries) {
  EXPECT_EQ(EncodeLockFile(1, {}), Header(1, 4));
  // An entry is a length byte followed by the name. "a" and "bc" take 2 + 3 = 5 bytes, which with
  // the length's own 4 gives 9.
  const TBytes expected = Header(7, 9) + TBytes{1, 'a', 2, 'b', 'c'};
  EXPECT_EQ(EncodeLockFile(7, {"a", "bc"}), expected);
  // A length byte can say 255 at most, so the name of 300 is cut: 1 + 255 = 256 entry bytes after
  // the header of 8, and a length field of 260.
  const TBytes cut = EncodeLockFile(1, {std::string(300, 'x')});
  ASSERT_EQ(cut.size(), 8u + 256u);
  EXPECT_EQ(GetInt32LE(cut.data() + 4), 4 + 256);
  EXPECT_EQ(cut[8], 255);
}

TEST(TsLockFileLayout, DecodingRefusesEntriesThatRunPastTheList) {
  struct TCase {
    const char* Name;
    // The bytes after the header only; the decoder gets the list without counter and length.
    TBytes Entries;
    bool Valid;
    std::size_t Count;
  };
  // A zero byte is a complete entry with an empty name, so these 4097 bytes are well formed and
  // only the limit of 4096 names refuses them.
  TBytes tooMany;
  for (int i = 0; i < 4097; ++i) tooMany.push_back(0);
  // In the refused cases a length byte promises more than is left: 5 characters with one
  // remaining, or 1 character with none.
  const TCase cases[] = {
      {"empty list", {}, true, 0},
      {"two names", {1, 'a', 2, 'b', 'c'}, true, 2},
      {"an empty name", {0, 1, 'z'}, true, 2},
      {"length byte past the end", {1, 'a', 5, 'b'}, false, 0},
      {"length byte as last byte", {1, 'a', 1}, false, 0},
      {"4097 entries", tooMany, false, 0},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> names;
    EXPECT_EQ(DecodeLockFileNames(c.Entries.data(), c.Entries.size(), names), c.Valid) << c.Name;
    if (c.Valid) {
      EXPECT_EQ(names.size(), c.Count) << c.Name;
    }
  }
}

TEST(TsLockFileLayout, HeadersAndCountersKeepTheirRanges) {
  // The length cannot be below 4 because it includes itself, and the counter runs from 1 to
  // 2147483647.
  EXPECT_TRUE(ValidLockFileHeader(1, 4));
  EXPECT_TRUE(ValidLockFileHeader(2147483647, MaxLockFileLength));
  EXPECT_FALSE(ValidLockFileHeader(0, 4));
  EXPECT_FALSE(ValidLockFileHeader(-1, 4));
  EXPECT_FALSE(ValidLockFileHeader(1, 3));
  EXPECT_FALSE(ValidLockFileHeader(1, MaxLockFileLength + 1));
  EXPECT_EQ(NextUpdateCount(0), 1);
  EXPECT_EQ(NextUpdateCount(1), 2);
  EXPECT_EQ(NextUpdateCount(2147483646), 2147483647);
  // The wrap skips 0 and the negative numbers, which ValidLockFileHeader refuses; a counter that
  // ran into them would make the file count as damaged.
  EXPECT_EQ(NextUpdateCount(2147483647), 1);
}

TEST(TsLockFileLayout, TableNamesAreListedWithoutBlanksAndDataExtension) {
  TVersoEngineManager manager;
  // The .dat extension goes in any case of letters; another extension, as in Punches.idx, stays
  // part of the name.
  EXPECT_EQ(LockFileTableName(" Punches.DAT "), "Punches");
  EXPECT_EQ(LockFileTableName("Punches"), "Punches");
  EXPECT_EQ(LockFileTableName("Punches.idx"), "Punches.idx");
  EXPECT_EQ(LockFileTableName(std::string(300, 'y')), std::string(255, 'y'));
}

// --- The file of a directory -----------------------------------------------------------------

class TsLockFile : public ::testing::Test {
protected:
  TsLockFile() {
    // readme.txt is there to be left out: only the two .dat files may appear in a new list.
    for (const char* table : {"Punches.dat", "Stations.dat", "readme.txt"})
      std::ofstream(Folder.File(table)) << "x";
  }

  // Hands out the manager unopened, so that a test can set it up further or catch the error of
  // Open itself.
  std::unique_ptr<TVersoDatabaseLockManager> NewManager() {
    auto manager = std::make_unique<TVersoDatabaseLockManager>(nullptr, Folder.Path(), false,
                                                               "db", ListDataFiles(Folder.Path()));
    manager->SetTimeouts({0, 0, 0});
    return manager;
  }
  std::unique_ptr<TVersoDatabaseLockManager> Opened() {
    auto manager = NewManager();
    manager->Open();
    return manager;
  }
  static std::vector<std::string> Names(const TVersoDatabaseLockManager& Manager) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < Manager.TableCount(); ++i) {
      // A table's id is its place in the list counted from 1. Every test that collects names here
      // checks this as well.
      EXPECT_EQ(Manager.Table(i)->TableID(), i + 1);
      names.push_back(Manager.Table(i)->TableName());
    }
    return names;
  }
  std::string LockFile() const { return Folder.File("verso.lck"); }
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(Folder.Path()))
      entries.push_back(entry.path().filename().string());
    // Directory order is unspecified, hence the sort. It goes by bytes, so Punches.dat and
    // Stations.dat come before readme.txt.
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  TTempFolder Folder;
  TVersoEngineManager Engine;
};

TEST_F(TsLockFile, TheFirstOpenWritesCounterOneAndTheDirectoryTables) {
  auto manager = Opened();
  EXPECT_FALSE(manager->ReadOnly());
  const std::vector<std::string> names = Names(*manager);
  // Compared as sets because the directory may deliver the two tables in either order; the byte
  // comparison below then uses the order the manager reports.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"Punches", "Stations"}));
  EXPECT_EQ(manager->UpdateCount(), 1);
  EXPECT_EQ(ReadBytes(LockFile()), EncodeLockFile(1, names));
  // Built aside and renamed into place: nothing else is left behind.
  EXPECT_EQ(FolderEntries(),
            (std::vector<std::string>{"Punches.dat", "Stations.dat", "readme.txt", "verso.lck"}));
}

TEST_F(TsLockFile, AnEmptyDirectoryGivesAnEmptyList) {
  TTempFolder empty;
  TVersoDatabaseLockManager manager(nullptr, empty.Path(), false, "db",
                                    ListDataFiles(empty.Path()));
  manager.Open();
  EXPECT_EQ(manager.TableCount(), 0);
  EXPECT_EQ(ReadBytes(empty.File("verso.lck")), Header(1, 4));
}

TEST_F(TsLockFile, AnExistingFileIsReadAndNeverRebuilt) {
  // Neither name has a data file in the folder, and the two data files that are there are not
  // listed, so a list rebuilt from the directory would show at once.
  const TBytes existing = EncodeLockFile(7, {"Old", "Older"});
  WriteBytes(LockFile(), existing);
  auto manager = Opened();
  EXPECT_EQ(Names(*manager), (std::vector<std::string>{"Old", "Older"}));
  EXPECT_EQ(manager->UpdateCount(), 7);
  EXPECT_EQ(ReadBytes(LockFile()), existing);
}

TEST_F(TsLockFile, AddTableAppendsANameAndRaisesTheCounter) {
  // Opened before the add, this manager holds a list of two names until it adds a table itself
  // further down.
  auto early = Opened();
  auto manager = Opened();
  const std::vector<std::string> before = Names(*manager);
  TVersoTableLockManager* results = manager->AddTable("Results");
  EXPECT_EQ(results->TableID(), 3);
  std::vector<std::string> after = before;
  after.push_back("Results");
  EXPECT_EQ(ReadBytes(LockFile()), EncodeLockFile(2, after));
  // Other spellings of the name share the id and change nothing.
  EXPECT_EQ(manager->AddTable("RESULTS"), results);
  EXPECT_EQ(manager->AddTable(" results.Dat"), results);
  EXPECT_EQ(manager->UpdateCount(), 2);
  // A manager that opened before learns the new name when it adds.
  EXPECT_EQ(early->AddTable("results")->TableID(), 3);
  EXPECT_EQ(early->AddTable("Teams")->TableID(), 4);
  // FindTable gives the index from 0, not the id: Teams has id 4 and index 3. A name that is not
  // listed gives -1.
  EXPECT_EQ(Opened()->FindTable("teams"), 3);
  EXPECT_EQ(manager->FindTable("nothing"), -1);
}

TEST_F(TsLockFile, ALongNameIsStoredWithItsFirst255Characters) {
  auto manager = Opened();
  const std::string longName(300, 'L');
  TVersoTableLockManager* table = manager->AddTable(longName);
  EXPECT_EQ(table->TableName(), std::string(255, 'L'));
  // The name has to be cut before the search too; looking for all 300 characters would miss the
  // stored 255 and list the table a second time.
  EXPECT_EQ(manager->AddTable(longName), table);
  EXPECT_EQ(Names(*Opened()).back(), std::string(255, 'L'));
}

TEST_F(TsLockFile, The4097thNameRaises9480) {
  std::vector<std::string> names;
  for (int i = 1; i <= 4096; ++i) names.push_back("T" + std::to_string(i));
  const TBytes full = EncodeLockFile(3, names);
  WriteBytes(LockFile(), full);
  auto manager = Opened();
  EXPECT_EQ(manager->TableCount(), 4096);
  // A name that is already listed needs no new entry, so a full list still answers for it, here in
  // another spelling.
  EXPECT_EQ(manager->AddTable("t4096")->TableID(), 4096);
  EXPECT_EQ(ErrorCodeOf([&] { manager->AddTable("New"); }), VERSO_DATABASEFULL);
  EXPECT_EQ(manager->TableCount(), 4096);
  EXPECT_EQ(ReadBytes(LockFile()), full);
}

TEST_F(TsLockFile, TheUpdateCounterWrapsToOne) {
  WriteBytes(LockFile(), EncodeLockFile(2147483647, {"A"}));
  // This manager has seen counter 2147483647, and the add below takes the file to 1. It must take
  // the smaller number for a change as well: only with B read from the file does C get id 3 rather
  // than 2.
  auto early = Opened();
  auto manager = Opened();
  manager->AddTable("B");
  EXPECT_EQ(manager->UpdateCount(), 1);
  EXPECT_EQ(ReadBytes(LockFile()), EncodeLockFile(1, {"A", "B"}));
  EXPECT_EQ(early->AddTable("C")->TableID(), 3);
  EXPECT_EQ(ReadBytes(LockFile()), EncodeLockFile(2, {"A", "B", "C"}));
}

// A failed rewrite of the list leaves the table unlisted (no id that the
// file does not hold) and the file whole, also when only the entries got
// written; the next add succeeds.
TEST_F(TsLockFile, AFailedRewriteListsNothing) {
  auto manager = Opened();
  const std::vector<std::string> before = Names(*manager);
  // Adding a table writes the entries first and the header second, so failing write 1 stores
  // nothing new and failing write 2 leaves entries that the header does not count.
  for (std::int64_t failingWrite : {1, 2}) {
    SCOPED_TRACE(failingWrite);
    {
      // The plan lives in a block of its own so that the checks after it, and the next round, work
      // on the file without faults.
      TFaultyFilePlan plan;
      plan.SetNameFilter(".lck");
      plan.FailAt(TVersoFileOperation::foWrite, failingWrite, ENOSPC);
      TFaultyFileScope scope(plan);
      EXPECT_NE(ErrorCodeOf([&] { manager->AddTable("Results"); }), 0);
    }
    EXPECT_EQ(manager->FindTable("Results"), -1);
    EXPECT_EQ(manager->UpdateCount(), 1);
    EXPECT_EQ(Names(*Opened()), before);
  }
  // Id 3 is what a first attempt would have got: neither failure used up an id.
  EXPECT_EQ(manager->AddTable("Results")->TableID(), 3);
  EXPECT_EQ(Names(*Opened()).back(), "Results");
}

// Every length is checked before it is used: a damaged file raises 8961
// (no read past a buffer) and is left as it was.
TEST_F(TsLockFile, ADamagedFileRaises8961) {
  // The length 4 + 4097 agrees with the file's size and every entry is an empty name, so the
  // number of entries is the only thing wrong.
  TBytes tooMany = Header(1, 4 + 4097);
  tooMany.resize(8 + 4097, 0);
  // Some cases break the header alone, others its agreement with what follows. Length 20 promises
  // 16 entry bytes where 2 are stored; length 7 gives a list of 3 bytes whose first name claims 5
  // characters.
  const std::pair<const char*, TBytes> cases[] = {
      {"empty file", {}},
      {"three bytes", {1, 0, 0}},
      {"counter only", {1, 0, 0, 0}},
      {"counter 0", Header(0, 4)},
      {"negative counter", Header(-5, 4)},
      {"length below 4", Header(1, 3)},
      {"length past the file", Header(1, 20) + TBytes{1, 'a'}},
      {"huge length", Header(1, 0x7FFFFFFF)},
      {"name past the list", Header(1, 7) + TBytes{5, 'a', 'b'}},
      {"4097 entries", tooMany},
  };
  for (const auto& [name, bytes] : cases) {
    WriteBytes(LockFile(), bytes);
    auto manager = NewManager();
    EXPECT_EQ(ErrorCodeOf([&] { manager->Open(); }), VERSO_HEADERCORRUPT) << name;
    EXPECT_EQ(ReadBytes(LockFile()), bytes) << name;
  }
}

TEST_F(TsLockFile, AFileMarkedReadOnlyMakesTheDatabaseReadOnly) {
  // Creates the lock file; the manager is a temporary and is gone before the file is marked
  // read-only.
  Opened();
  const TBytes bytes = ReadBytes(LockFile());
  ASSERT_EQ(chmod(LockFile().c_str(), 0444), 0);
  auto first = Opened();
  auto second = Opened();
  EXPECT_TRUE(first->ReadOnly());
  // No lock is taken, so nothing conflicts.
  TVersoTableLockManager* a = first->AddTable("Punches");
  TVersoTableLockManager* b = second->AddTable("Punches");
  // Both managers get a write lock on the same table at once, which is possible only because
  // neither really locks.
  EXPECT_TRUE(a->WriteLock(true));
  EXPECT_TRUE(b->WriteLock(true));
  first->TransLockDatabase();
  second->TransWriteLockDatabase();
  EXPECT_EQ(ReadBytes(LockFile()), bytes);
}

// A directory in which no lock file can be made is read-only, as before.
TEST_F(TsLockFile, AFileThatCannotBeCreatedMakesTheDatabaseReadOnly) {
  TFaultyFilePlan plan;
  // The lock file is built under a .tmp name first, so the fault has to hit that file; verso.lck
  // does not exist yet.
  plan.SetNameFilter(".tmp");
  plan.FailFrom(TVersoFileOperation::foCreate, 1, EACCES);
  TFaultyFileScope scope(plan);
  auto manager = Opened();
  EXPECT_TRUE(manager->ReadOnly());
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
}

// A full disk is no reason to open read-only: the open fails with the
// disk's error and leaves neither lock file nor work file behind.
TEST_F(TsLockFile, AFullDiskWhenCreatingTheFileFailsTheOpen) {
  TFaultyFilePlan plan;
  plan.SetNameFilter(".tmp");
  plan.DiskFullAfter(0);
  TFaultyFileScope scope(plan);
  auto manager = NewManager();
  EXPECT_EQ(ErrorCodeOf([&] { manager->Open(); }), 9218);  // the write error
  EXPECT_FALSE(manager->ReadOnly());
  // Shows that the error came from the planned fault and not from something else in the folder.
  EXPECT_GT(plan.FaultsInjected(), 0);
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
  for (const auto& entry : std::filesystem::directory_iterator(Folder.Path()))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// An open refused for a moment is tried again: the database does not turn
// read-only (the file layer's read-only fallback included).
TEST_F(TsLockFile, ARefusedOpenIsTriedAgain) {
  // The file must exist beforehand, so that the faults below meet the opening of a lock file and
  // not its creation.
  Opened();
  TFaultyFilePlan plan;
  plan.SetNameFilter(".lck");
  plan.FailAt(TVersoFileOperation::foOpen, 1, EAGAIN);
  TFaultyFileScope scope(plan);
  auto manager = Opened();
  EXPECT_FALSE(manager->ReadOnly());
  // The refused open, the file layer's read-only fallback and the new attempt make three; stopping
  // at the fallback would leave the database read-only.
  EXPECT_GE(plan.Calls(TVersoFileOperation::foOpen), 3);
  EXPECT_EQ(manager->TableCount(), 2);
}

TEST_F(TsLockFile, AnOpenRefusedForLongRaisesItsError) {
  Opened();
  TFaultyFilePlan plan;
  plan.SetNameFilter(".lck");
  // EACCES on an existing lock file that persists is raised as an error, whereas the same code
  // while creating the work file makes the database read-only.
  plan.FailFrom(TVersoFileOperation::foOpen, 1, EACCES);
  TFaultyFileScope scope(plan);
  auto manager = NewManager();
  // Set between creation and Open because the repeated attempts happen inside Open; it limits how
  // long they go on.
  manager->OpenRetryTime = 50;
  EXPECT_EQ(ErrorCodeOf([&] { manager->Open(); }), VERSO_OSEACCES);
}

// Several processes open a new directory at the same moment, then each adds
// a table of its own. One whole lock file results: every opener got it
// writable, every name is listed once, and nothing is left behind.
TEST_F(TsLockFile, ProcessesOpeningANewDirectoryAtOnceLeaveOneValidFile) {
  constexpr int processes = 6;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TTempFolder folder;
    for (const char* table : {"Punches.dat", "Stations.dat"})
      std::ofstream(folder.File(table)) << "x";
    TProcessSignal start;
    std::vector<std::unique_ptr<TChildProcess>> children;
    for (int i = 0; i < processes; ++i) {
      // The exit code names the step that failed: 4 for a start that did not come by closing, 5
      // for read-only, 6 for a directory table that is not listed, 7 for an id that belongs to one
      // of those two tables.
      children.push_back(std::make_unique<TChildProcess>([&, i] {
        // A pipe counts as closed only when every process has closed its sending end. Without this
        // line the child would wait for its own inherited copy.
        start.CloseSender();
        if (start.Wait()) return 4;  // the start is the closing of the pipe
        TVersoDatabaseLockManager manager(nullptr, folder.Path(), false, "db",
                                          ListDataFiles(folder.Path()));
        manager.Open();
        if (manager.ReadOnly()) return 5;
        if (manager.FindTable("Punches") < 0 || manager.FindTable("Stations") < 0) return 6;
        return manager.AddTable("Child" + std::to_string(i))->TableID() > 2 ? 0 : 7;
      }));
    }
    // Lets all children go at once; they have been waiting since they were created.
    start.CloseSender();
    for (auto& child : children) EXPECT_EQ(child->ExitCode(), 0);

    TVersoDatabaseLockManager check(nullptr, folder.Path(), false, "db",
                                    ListDataFiles(folder.Path()));
    check.Open();
    const std::vector<std::string> names = Names(check);
    ASSERT_EQ(names.size(), 2u + processes);
    // Whoever creates the file lists the directory's tables, so they hold the first two places in
    // either order, and the children's names follow in the order of their adds.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + 2),
              (std::set<std::string>{"Punches", "Stations"}));
    std::set<std::string> added(names.begin() + 2, names.end());
    for (int i = 0; i < processes; ++i) EXPECT_EQ(added.count("Child" + std::to_string(i)), 1u);
    // One creation sets the counter to 1 and each of the six adds raises it by one, so it ends at
    // 7. A lost add or a second creation would give another number.
    EXPECT_EQ(check.UpdateCount(), 1 + processes);
    EXPECT_EQ(ReadBytes(folder.File("verso.lck")), EncodeLockFile(1 + processes, names));
    // The two data files and verso.lck; a leftover work file would make it four.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 3);
  }
}

// A process that dies at any write of the lock file, while creating it or
// while adding a table, leaves a whole list behind: the next opener reads
// every name the file lists and never a short or half-written list.
TEST_F(TsLockFile, AWriterKilledAtAnyWriteLeavesAWholeList) {
  constexpr int Died = 77;
  // Added to the number of writes so that a run that ends normally cannot be mistaken for Died: 4
  // writes exit with 104. An exit status holds 8 bits, so this works up to 155 writes.
  constexpr int WritesOffset = 100;
  const auto createAndAdd = [](const std::string& Path, std::int64_t DieBefore) {
    TChildProcess child([&] {
      TFaultyFilePlan plan;
      // With DieBefore 0 nothing is planned and the child only counts its writes; otherwise it
      // ends with Died at that write.
      if (DieBefore > 0) plan.DieAt(TVersoFileOperation::foWrite, DieBefore, Died);
      TFaultyFileScope scope(plan);
      TVersoDatabaseLockManager manager(nullptr, Path, false, "db", ListDataFiles(Path));
      manager.Open();
      manager.AddTable("Results");
      return WritesOffset + static_cast<int>(plan.Calls(TVersoFileOperation::foWrite));
    });
    return child.ExitCode();
  };
  const auto tableFolder = [] {
    auto folder = std::make_unique<TTempFolder>();
    for (const char* table : {"Punches.dat", "Stations.dat"})
      std::ofstream(folder->File(table)) << "x";
    return folder;
  };
  // A run without a fault finds how many writes there are, and the loop below then dies at each in
  // turn. The temporary folder lasts until the end of this statement, so it is there for the
  // child's whole run.
  const std::int64_t writes = createAndAdd(tableFolder()->Path(), 0) - WritesOffset;
  ASSERT_GE(writes, 2) << "creating and adding write at least once each";
  for (std::int64_t write = 1; write <= writes; ++write) {
    SCOPED_TRACE("killed before write " + std::to_string(write));
    auto folder = tableFolder();
    ASSERT_EQ(createAndAdd(folder->Path(), write), Died);
    // If the child died before the lock file was in place, this open creates it from the
    // directory; otherwise it reads what the child left. Both ways the two directory tables must
    // be listed.
    TVersoDatabaseLockManager check(nullptr, folder->Path(), false, "db",
                                    ListDataFiles(folder->Path()));
    EXPECT_EQ(ErrorCodeOf([&] { check.Open(); }), 0);
    const std::vector<std::string> names = Names(check);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.begin() + 2),
              (std::set<std::string>{"Punches", "Stations"}));
    // The add counts wholly or not at all: a third name can only be the complete "Results", in
    // last place.
    if (names.size() > 2) {
      EXPECT_EQ(names, (std::vector<std::string>{names[0], names[1], "Results"}));
    }
    // Entries of an add whose header was never written may follow the list.
    const TBytes listed = EncodeLockFile(check.UpdateCount(), names);
    TBytes stored = ReadBytes(folder->File("verso.lck"));
    ASSERT_GE(stored.size(), listed.size());
    // Cuts off what the header does not count. Punches and Stations take 8 + 8 + 9 = 25 bytes with
    // the header; dying between entries and header of the add can leave 8 more for Results, 33 in
    // all, of which 25 are compared.
    stored.resize(listed.size());
    EXPECT_EQ(stored, listed);
  }
  std::printf("lock file: killed before each of %lld writes\n", static_cast<long long>(writes));
}

}  // namespace

}  // namespace lock_file_test
