// A disk file is one registry entry whatever spelling reaches it, and two
// files whose names differ only in case are two entries; the session's
// databases follow the same rule, so tables in folders that differ only in
// case stay apart from the directory down to their files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tablestore/core/EngineManager.h"
#include "tablestore/core/PhysicalNames.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/RunnerTable.h"

namespace {

class TsPhysicalFileIdentity : public ::testing::Test {
protected:
  std::int32_t Open(const std::string& Name, TVersoSharedFile*& File, bool Exclusive = false) {
    bool marked = false;
    bool readOnly = false;
    return Manager.OpenFile(Name, false, File, marked, readOnly, Exclusive, false, false);
  }

  std::string MakeDiskFile(const std::string& Name) {
    TVersoSharedFile* file = nullptr;
    const std::int32_t handle = Manager.CreateFile(Folder.File(Name), false, file, false, false);
    EXPECT_GT(handle, 0);
    if (handle > 0) Manager.CloseFile(file, false, handle);
    return Folder.File(Name);
  }

  TTempFolder Folder;
  TVersoEngineManager Manager;
};

TEST_F(TsPhysicalFileIdentity, FilesDifferingOnlyInCaseAreTwoEntries) {
  // Made outside the engine, whose create would reuse the first file.
  const std::string lower = Folder.File("punch.dat");
  const std::string upper = Folder.File("PUNCH.dat");
  WriteTestFile(lower, "lower");
  WriteTestFile(upper, "upper");
  TVersoSharedFile* first = nullptr;
  TVersoSharedFile* second = nullptr;
  ASSERT_GT(Open(lower, first, true), 0);
  // The other file is free although the first is held exclusively.
  ASSERT_GT(Open(upper, second, true), 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(Manager.FileCount(false), 2);
  EXPECT_EQ(Manager.FindFileObject(upper, false), second);
}

TEST_F(TsPhysicalFileIdentity, EverySpellingOfOneFileIsOneEntry) {
  const std::string name = MakeDiskFile("Punch.dat");
  std::filesystem::create_directory(Folder.File("sub"));
  std::filesystem::create_directory_symlink(Folder.Path(), Folder.File("link"));
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  const std::vector<std::string> spellings = {
      " " + upper + " ", Folder.File("sub/../punch.DAT"), Folder.File("link/Punch.dat"),
      Folder.File("./Punch.dat")};
  TVersoSharedFile* first = nullptr;
  ASSERT_GT(Open(name, first), 0);
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    TVersoSharedFile* again = nullptr;
    EXPECT_GT(Open(spelling, again), 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(Manager.FindFileObject(spelling, false), first);
  }
  EXPECT_EQ(first->UseCount(), 1 + static_cast<std::int32_t>(spellings.size()));
  EXPECT_EQ(Manager.FileCount(false), 1);
  TVersoSharedFile* exclusive = nullptr;
  EXPECT_EQ(Open(Folder.File("LINK/PUNCH.DAT"), exclusive, true), -11013);
}

TEST_F(TsPhysicalFileIdentity, AMissingFileKeepsTheNameGivenInItsFolder) {
  EXPECT_EQ(PhysicalFileName(Folder.File("New.dat")), Folder.File("New.dat"));
  std::filesystem::create_directory(Folder.File("Event"));
  EXPECT_EQ(PhysicalFileName(Folder.File("EVENT/New.dat")), Folder.File("Event/New.dat"));
  EXPECT_EQ(PhysicalDirectory(Folder.File("event")), Folder.File("Event/"));
}

// Two databases on folders that differ only in case, each with its own
// "Punches" table: both tables open at once, exclusively, each with its
// own rows.
TEST_F(TsPhysicalFileIdentity, TablesInFoldersDifferingOnlyInCaseStayApart) {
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
    cursor->Exclusive = true;
    CreateTable(*cursor, {}, false, RunnerFields(false), 1, RunnerIndexes(), true);
    std::vector<std::uint8_t> record(cursor->RecordSize(), 0);
    const TVersoFieldDefinition& nr = *cursor->FieldDefinition(NrField);
    for (std::size_t row = 0; row <= i; ++row) {
      record[nr.Offset] = 1;
      record[nr.Offset + 1] = static_cast<std::uint8_t>(row + 1);
      cursor->AppendRecord(record.data(), true, true, false, false, false);
    }
    cursors.push_back(std::move(cursor));
  }
  EXPECT_NE(cursors[0]->DatabaseManager(), cursors[1]->DatabaseManager());
  EXPECT_NE(cursors[0]->TableManager(), cursors[1]->TableManager());
  EXPECT_EQ(cursors[0]->RecordCount(), 1);
  EXPECT_EQ(cursors[1]->RecordCount(), 2);
  for (auto& cursor : cursors) cursor->CloseCursor();
}

}  // namespace
