// The engine manager's file registry: one shared object per name, sharing
// and exclusive use, the life of in-memory files, renames, deletes, name
// lists and temporary names that two processes can never both take. A disk
// file is one entry whatever spelling reaches it, and two files whose names
// differ only in case are two; the session's databases follow the same
// rule, so tables in folders that differ only in case stay apart.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tablestore/core/EngineManager.h"
#include "tablestore/core/PhysicalNames.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/RunnerTable.h"

namespace file_registry_test {

namespace {

// Each test runs on its own temporary folder and its own manager instead of the engine-wide one,
// so the registry starts empty and the file counts checked below are exact. Results are read from
// return values: a positive number is a handle, -11010 answers a name or object that cannot be
// found, and -11013 answers a file whose current use rules the request out.
class TsFileRegistry : public ::testing::Test {
protected:
  // Passes the handle or the negative code straight back, so a test can check either one. The two
  // flags that OpenFile also reports are dropped because no test here looks at them.
  std::int32_t Open(const std::string& Name, bool IsMemory, TVersoSharedFile*& File,
                    bool Exclusive = false) {
    bool marked = false;
    bool readOnly = false;
    return Manager.OpenFile(Name, IsMemory, File, marked, readOnly, Exclusive, false, false);
  }
  // Creates the file and closes it again at once, so it stays on disk while nothing in the
  // registry holds it. The close runs only for a positive handle, as a failed create leaves
  // nothing to close, and the full path comes back in both cases.
  std::string MakeDiskFile(const std::string& Name) {
    TVersoSharedFile* file = nullptr;
    const std::int32_t handle = Manager.CreateFile(Folder.File(Name), false, file, false, false);
    EXPECT_GT(handle, 0);
    if (handle > 0) Manager.CloseFile(file, false, handle);
    return Folder.File(Name);
  }

  // Declared before Manager and therefore destroyed after it: the folder object is still there
  // while the manager shuts down.
  TTempFolder Folder;
  TVersoEngineManager Manager;
};

TEST_F(TsFileRegistry, TheSameNameInOtherLettersAndWithBlanksIsTheSameObject) {
  const std::string name = MakeDiskFile("Punch.dat");
  TVersoSharedFile* first = nullptr;
  TVersoSharedFile* second = nullptr;
  EXPECT_GT(Open(name, false, first), 0);
  std::string other = name;
  // The whole path is upper-cased, folders included, so the lookup has to ignore case in every
  // part and not just in the file name.
  std::transform(other.begin(), other.end(), other.begin(), ::toupper);
  EXPECT_GT(Open(" " + other + " ", false, second), 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->UseCount(), 2);
  EXPECT_EQ(Manager.FileCount(false), 1);
}

TEST_F(TsFileRegistry, ExclusiveUseConflictsBothWays) {
  const std::string name = MakeDiskFile("excl.dat");
  TVersoSharedFile* holder = nullptr;
  TVersoSharedFile* other = nullptr;
  // A shared open is enough to block an exclusive one. After the close the roles are swapped, and
  // the exclusive holder blocks a shared open with the same code.
  const std::int32_t handle = Open(name, false, holder);
  EXPECT_EQ(Open(name, false, other, true), -11013);
  Manager.CloseFile(holder, false, handle);
  EXPECT_GT(Open(name, false, holder, true), 0);
  EXPECT_EQ(Open(name, false, other), -11013);
  // Neither refused open handed out an object, so the pointer still has its starting value.
  EXPECT_EQ(other, nullptr);
}

TEST_F(TsFileRegistry, MissingFiles) {
  TVersoSharedFile* file = nullptr;
  EXPECT_EQ(Open(Folder.File("none.dat"), false, file), -11010);
  EXPECT_EQ(Open("/mem/never.dat", true, file), -11010);
  EXPECT_EQ(Manager.FileCount(false), 0);  // a failed open registers nothing
  // This object was built by hand and never entered in Manager, so closing it is answered as not
  // found, even with a handle number that looks plausible.
  TVersoMemoryFile stranger(nullptr, "/mem/x");
  EXPECT_EQ(Manager.CloseFile(&stranger, true, 1), -11010);
}

TEST_F(TsFileRegistry, ACreateOfAFileInUseIsRefused) {
  TVersoSharedFile* file = nullptr;
  ASSERT_GT(Manager.CreateFile("/mem/busy.dat", true, file, false, false), 0);
  TVersoSharedFile* again = nullptr;
  // The folder differs only in case, which shows that in-memory names are matched without regard
  // to case too. The first create still holds the file, exclusively as the last check confirms.
  EXPECT_EQ(Manager.CreateFile("/MEM/busy.dat", true, again, false, false), -11013);
  EXPECT_TRUE(file->Exclusive());
}

TEST_F(TsFileRegistry, AnInMemoryFileOutlivesItsLastCloseUnlessTemporary) {
  const std::uint8_t bytes[] = {1, 2, 3};
  // Both rounds use the same name. The kept round therefore has to delete its file at the end, or
  // the temporary round would start with that name already present.
  for (const bool temporary : {false, true}) {
    SCOPED_TRACE(temporary ? "temporary" : "kept");
    TVersoSharedFile* file = nullptr;
    const std::int32_t handle = Manager.CreateFile("/mem/t.dat", true, file, temporary, false);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(file->Write(handle, bytes, 3), 3);
    EXPECT_EQ(Manager.CloseFile(file, true, handle), 0);
    TVersoSharedFile* reopened = nullptr;
    const std::int32_t again = Open("/mem/t.dat", true, reopened);
    if (temporary) {
      // The last close has already removed the temporary file, so there is nothing to read back or
      // delete in this round.
      EXPECT_EQ(again, -11010);
      continue;
    }
    ASSERT_GT(again, 0);
    std::uint8_t back[3] = {};
    EXPECT_EQ(reopened->Read(again, back, 3), 3);
    EXPECT_EQ(back[2], 3);
    Manager.CloseFile(reopened, true, again);
    EXPECT_EQ(Manager.DeleteFile("/mem/t.dat", true), 0);
  }
}

TEST_F(TsFileRegistry, ATemporaryDiskFileIsDeletedAtItsLastClose) {
  TVersoSharedFile* file = nullptr;
  const std::string name = Folder.File("work.dat");
  const std::int32_t handle = Manager.CreateFile(name, false, file, true, false);
  ASSERT_GT(handle, 0);
  // While the handle is open the file is really on disk; the close below removes both the file and
  // its registry entry.
  EXPECT_TRUE(Manager.FileExists(name, false, false));
  EXPECT_EQ(Manager.CloseFile(file, false, handle), 0);
  EXPECT_FALSE(Manager.FileExists(name, false, false));
  EXPECT_EQ(Manager.FileCount(false), 0);
}

TEST_F(TsFileRegistry, RenameRules) {
  const std::string a = MakeDiskFile("a.dat");
  TVersoSharedFile* holder = nullptr;
  const std::int32_t handle = Open(a, false, holder);
  // The target is registered: refused even though the source is not.
  EXPECT_EQ(Manager.RenameFile(Folder.File("unregistered.dat"), false, a), -11013);
  // The source is in use.
  EXPECT_EQ(Manager.RenameFile(a, false, Folder.File("b.dat")), -11013);
  EXPECT_EQ(Manager.DeleteFile(a, false), -11013);
  // Closing the only handle also drops the entry, which is why the same rename that was refused a
  // moment ago now goes through.
  Manager.CloseFile(holder, false, handle);
  // Unregistered disk files are renamed and deleted on disk.
  EXPECT_EQ(Manager.RenameFile(a, false, Folder.File("b.dat")), 0);
  EXPECT_TRUE(FileExistsAnsi(Folder.File("b.dat")));
  EXPECT_EQ(Manager.DeleteFile(Folder.File("b.dat"), false), 0);
  EXPECT_EQ(Manager.DeleteFile(Folder.File("b.dat"), false), -11010);
}

// The in-memory list is kept sorted by name, and a rename has to move the entry to keep it so.
// Otherwise later lookups that rely on the order could miss files.
TEST_F(TsFileRegistry, ARenamedInMemoryFileMovesToItsNewPlace) {
  for (const char* name : {"/mem/b.dat", "/mem/d.dat", "/mem/f.dat"}) {
    TVersoSharedFile* file = nullptr;
    const std::int32_t handle = Manager.CreateFile(name, true, file, false, false);
    Manager.CloseFile(file, true, handle);
  }
  EXPECT_EQ(Manager.RenameFile("/mem/b.dat", true, "/mem/z.dat"), 0);
  EXPECT_EQ(Manager.RenameFile("/mem/none.dat", true, "/mem/y.dat"), -11010);
  std::int32_t index = -1;
  EXPECT_TRUE(Manager.FindFile("/mem/z.dat", true, index));
  // After the rename the order is d, f, z, so the file that was at index 0 as b is now at index 2.
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(Manager.FindFile("/mem/e.dat", true, index));
  // On a miss the index is the place where the name would be inserted: e falls after d (0) and
  // before f, which gives 1.
  EXPECT_EQ(index, 1);
  EXPECT_EQ(Manager.DeleteFile("/mem/none.dat", true), -11010);
}

TEST_F(TsFileRegistry, InMemoryNamesByMask) {
  for (const char* name : {"/mem/db/Punch.dat", "/mem/db/Punch.idx", "/mem/db/Runner.dat",
                           "/mem/other/Punch.dat"}) {
    TVersoSharedFile* file = nullptr;
    const std::int32_t handle = Manager.CreateFile(name, true, file, false, false);
    Manager.CloseFile(file, true, handle);
  }
  // The leftover entry shows that the call replaces the contents of the list and does not append
  // to them.
  std::vector<std::string> list{"stale"};
  // The mask is matched without regard to case. The first flag puts the path in front of each name
  // and the second keeps the extension, so with both off only the bare names remain.
  Manager.GetFileNames(true, "/mem/db/*.DAT", false, false, list);
  EXPECT_EQ(list, (std::vector<std::string>{"Punch", "Runner"}));
  Manager.GetFileNames(true, "/mem/db/*.dat", true, true, list);
  EXPECT_EQ(list, (std::vector<std::string>{"/mem/db/Punch.dat", "/mem/db/Runner.dat"}));
  // Punch.dat and Punch.idx both match, and without their extensions they become equal. Both are
  // returned, so a caller that wants distinct names must remove duplicates itself.
  Manager.GetFileNames(true, "/mem/db/p*", true, false, list);
  EXPECT_EQ(list, (std::vector<std::string>{"/mem/db/Punch", "/mem/db/Punch"}));
}

TEST_F(TsFileRegistry, DiskNamesByMaskNeverCarryAPath) {
  MakeDiskFile("One.dat");
  MakeDiskFile("Two.dat");
  MakeDiskFile("Two.idx");
  std::vector<std::string> list;
  // The path flag is set here as well, yet disk names come back bare, unlike the in-memory ones.
  Manager.GetFileNames(false, Folder.File("*.dat"), true, false, list);
  // The order in which a directory lists its files is not fixed, so the names are sorted before
  // they are compared.
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<std::string>{"One", "Two"}));
}

// --- Temporary names ------------------------------------------------------------------

TEST_F(TsFileRegistry, TemporaryNamesSkipExistingFiles) {
  MakeDiskFile("420.tmp");
  MakeDiskFile("421.tmp");
  // A name is the prefix followed by a counter that starts at 0: 420 and 421 are taken, so 422 is
  // the first free one. The next call gets 423 because 422 was reserved by creating it.
  const std::string first = Manager.GetTempFileName(Folder.Path(), ".tmp", false, false, 42);
  EXPECT_EQ(first, Folder.File("422.tmp"));
  EXPECT_TRUE(FileExistsAnsi(first));  // reserved at once
  EXPECT_EQ(Manager.GetTempFileName(Folder.Path(), ".tmp", false, false, 42),
            Folder.File("423.tmp"));
  // The sign is dropped and only the first five digits are kept, so -1234567 becomes 12345, and
  // counter 0 makes it 123450.
  EXPECT_EQ(Manager.GetTempFileName(Folder.Path(), ".tmp", false, false, -1234567),
            Folder.File("123450.tmp"));
}

TEST_F(TsFileRegistry, InMemoryTemporaryNamesAreReservedInTheRegistry) {
  const std::string first = Manager.GetTempFileName("/mem", ".dat", true, false, 7);
  EXPECT_EQ(first, "/mem/70.dat");
  // A trailing slash on the folder makes no difference. The first name is already reserved, so the
  // counter moves from 70 to 71.
  EXPECT_EQ(Manager.GetTempFileName("/mem/", ".dat", true, false, 7), "/mem/71.dat");
  TVersoSharedFile* file = nullptr;
  // A reservation does not count as use: the caller that drew the name can still create the file
  // under it.
  EXPECT_GT(Manager.CreateFile(first, true, file, true, false), 0);
}

TEST_F(TsFileRegistry, AMissingTemporaryFolderStillGivesAName) {
  // Nothing can be reserved in a folder that does not exist, so the first candidate, 5 followed by
  // 0, is returned and no error is raised.
  EXPECT_EQ(Manager.GetTempFileName(Folder.File("nofolder"), ".tmp", false, false, 5),
            Folder.File("nofolder/50.tmp"));
}

// Two processes draw temporary names with the same prefix at the same time
// and each creates, fills and closes every file it got. Every name must go
// to one process only, and every file must still hold what its owner wrote.
TEST_F(TsFileRegistry, TwoProcessesNeverTakeTheSameTemporaryName) {
  constexpr int count = 40;
  // Lists a name only after its file was created and filled. A draw whose create fails is skipped
  // without a message and shows up later as a total below 80.
  auto draw = [&](char owner, const std::string& listName) {
    std::ofstream list(listName);
    for (int i = 0; i < count; ++i) {
      const std::string name = Manager.GetTempFileName(Folder.Path(), ".tmp", false, false, 777);
      TVersoSharedFile* file = nullptr;
      const std::int32_t handle = Manager.CreateFile(name, false, file, false, false);
      if (handle <= 0) continue;
      const std::string content(100, owner);
      file->Write(handle, content.data(), 100);
      Manager.CloseFile(file, false, handle);
      list << name << "\n";
    }
  };
  // After the fork each process has its own copy of Manager, so neither registry sees the other's
  // names. Only the files on disk can keep the two apart.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    draw('c', Folder.File("child.list"));
    // Ends the child without running the fixture's destructors or the rest of the test program.
    // Its list is already written out, because the stream was closed when draw returned.
    _exit(0);
  }
  draw('p', Folder.File("parent.list"));
  int status = 0;
  // The child must have finished before its list and files are read, or the counts could come up
  // short.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  std::set<std::string> seen;
  int files = 0;
  for (const auto& [listName, owner] : {std::pair{"child.list", 'c'}, std::pair{"parent.list", 'p'}}) {
    std::ifstream list(Folder.File(listName));
    for (std::string name; std::getline(list, name);) {
      ++files;
      EXPECT_TRUE(seen.insert(name).second) << name << " taken twice";
      std::ifstream in(name);
      const std::string content((std::istreambuf_iterator<char>(in)), {});
      // A file that both processes had written would not hold 100 copies of its owner's letter.
      EXPECT_EQ(content, std::string(100, owner)) << name;
    }
  }
  EXPECT_EQ(files, 2 * count);
}

TEST_F(TsFileRegistry, FilesDifferingOnlyInCaseAreTwoEntries) {
  // Made outside the engine, whose create would reuse the first file.
  const std::string lower = Folder.File("punch.dat");
  const std::string upper = Folder.File("PUNCH.dat");
  // Needs a file system that tells case apart; elsewhere the second write would land in the first
  // file.
  WriteTestFile(lower, "lower");
  WriteTestFile(upper, "upper");
  TVersoSharedFile* first = nullptr;
  TVersoSharedFile* second = nullptr;
  ASSERT_GT(Open(lower, false, first, true), 0);
  // The other file is free although the first is held exclusively.
  ASSERT_GT(Open(upper, false, second, true), 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(Manager.FileCount(false), 2);
  // An exact spelling wins over one that differs in case, so the lookup does not stop at the first
  // file.
  EXPECT_EQ(Manager.FindFileObject(upper, false), second);
}

TEST_F(TsFileRegistry, EverySpellingOfOneFileIsOneEntry) {
  const std::string name = MakeDiskFile("Punch.dat");
  std::filesystem::create_directory(Folder.File("sub"));
  // The link points back at its own parent folder, so a path through it reaches the very same
  // file.
  std::filesystem::create_directory_symlink(Folder.Path(), Folder.File("link"));
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  const std::vector<std::string> spellings = {
      " " + upper + " ", Folder.File("sub/../punch.DAT"), Folder.File("link/Punch.dat"),
      Folder.File("./Punch.dat")};
  TVersoSharedFile* first = nullptr;
  ASSERT_GT(Open(name, false, first), 0);
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    TVersoSharedFile* again = nullptr;
    EXPECT_GT(Open(spelling, false, again), 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(Manager.FindFileObject(spelling, false), first);
  }
  // The first open plus the four spellings makes five uses of one object, and all of them are
  // still open.
  EXPECT_EQ(first->UseCount(), 1 + static_cast<std::int32_t>(spellings.size()));
  EXPECT_EQ(Manager.FileCount(false), 1);
  TVersoSharedFile* exclusive = nullptr;
  // The folder link is also found in other letters, so this spelling meets the five open uses and
  // is refused.
  EXPECT_EQ(Open(Folder.File("LINK/PUNCH.DAT"), false, exclusive, true), -11013);
}

TEST_F(TsFileRegistry, AMissingFileKeepsTheNameGivenInItsFolder) {
  EXPECT_EQ(PhysicalFileName(Folder.File("New.dat")), Folder.File("New.dat"));
  std::filesystem::create_directory(Folder.File("Event"));
  // The part of the path that exists takes its spelling from the disk, while the missing file name
  // stays as given. A folder resolved on its own also gets a trailing slash.
  EXPECT_EQ(PhysicalFileName(Folder.File("EVENT/New.dat")), Folder.File("Event/New.dat"));
  EXPECT_EQ(PhysicalDirectory(Folder.File("event")), Folder.File("Event/"));
}

// Two databases on folders that differ only in case, each with its own
// "Punches" table: both tables open at once, exclusively, each with its
// own rows.
TEST_F(TsFileRegistry, TablesInFoldersDifferingOnlyInCaseStayApart) {
  using namespace runnertable;
  InstallVersoDatabaseManagerFactory();
  Manager.Initialize("verso.lck");
  TVersoSessionManager* session = StartSession(Manager);
  std::vector<std::unique_ptr<TVersoCursor>> cursors;
  const std::vector<std::string> folders = {"Ev", "EV"};
  for (std::size_t i = 0; i < folders.size(); ++i) {
    std::filesystem::create_directory(Folder.File(folders[i]));
    TVersoDatabaseManager* db = session->OpenDatabase("", Folder.File(folders[i]), false);
    auto cursor = std::make_unique<TVersoCursor>(db);
    cursor->SetTableName("Punches");
    // Set before the table is created, so each table is held exclusively while the other is open.
    cursor->Exclusive = true;
    CreateTable(*cursor, {}, false, RunnerFields(false), 1, RunnerIndexes(), true);
    std::vector<std::uint8_t> record(cursor->RecordSize(), 0);
    const TVersoFieldDefinition& nr = *cursor->FieldDefinition(NrField);
    // The first table gets one row and the second gets two, so the record counts at the end tell
    // them apart.
    for (std::size_t row = 0; row <= i; ++row) {
      record[nr.Offset] = 1;
      // Numbers the rows from 1; the record buffer is reused, and only this byte changes from row
      // to row.
      record[nr.Offset + 1] = static_cast<std::uint8_t>(row + 1);
      cursor->AppendRecord(record.data(), true, true, false, false, false);
    }
    // Moving the cursor into the list keeps its table open while the next folder is handled.
    cursors.push_back(std::move(cursor));
  }
  EXPECT_NE(cursors[0]->DatabaseManager(), cursors[1]->DatabaseManager());
  EXPECT_NE(cursors[0]->TableManager(), cursors[1]->TableManager());
  EXPECT_EQ(cursors[0]->RecordCount(), 1);
  EXPECT_EQ(cursors[1]->RecordCount(), 2);
  // The cursors are closed while the session and Manager they work through still exist.
  for (auto& cursor : cursors) cursor->CloseCursor();
}

}  // namespace

}  // namespace file_registry_test
