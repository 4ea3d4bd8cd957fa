// The database manager: one table manager per table name, exclusive
// against shared opens, closing and freeing, creating, renaming and
// deleting tables, table names, transactions (full and restricted; a
// rollback leaves the files byte for byte as they were, a commit reaches
// another process that waited for it) and a new directory opened by many
// processes at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <algorithm>
#include <cstdlib>

#include "platform/rtl/SysUtils.h"
#include "tablestore/base/OSWrappers.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/locks/LockFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/EngineHooks.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FieldDefinition.h"
#include "tests/tablestore/LockTestSupport.h"

namespace database_manager_test {

namespace {

using TBytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, since the stream iterator is at its end at
// once. An equality check on the bytes therefore says something only while the file exists.
TBytes ReadBytes(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

// A table manager that the database keeps open after the call; released by
// Close.
TVersoTableManager* OpenShared(TVersoDatabaseManager& Database, const std::string& Name,
                               bool Exclusive = false) {
  // The name and the exclusive switch vary between the tests and the rest is fixed, so two opens
  // of one table can differ in nothing else. The tests keep the pointer but never delete it.
  return Database.OpenTable(Name, {}, Exclusive, false, false, false, false, true);
}

// Takes back one OpenShared. A table opened twice needs two calls: the first lowers the use count,
// the second lets the database free the manager, unless the database keeps its tables open.
void Close(TVersoDatabaseManager& Database, TVersoTableManager* Table) {
  Database.CloseTable(Table, true, false, false, false);
}

class TsDatabaseManager : public ::testing::Test {
protected:
  void SetUp() override {
    InstallVersoDatabaseManagerFactory();
    // The name given here is the file that the tests below chmod, damage, delete and read back as
    // verso.lck, so the two must stay the same.
    Engine.Initialize("verso.lck");
    Session = StartSession(Engine);
  }

  // Without an argument the fixture's own session opens the folder. The last switch is false, so
  // idle tables are freed; the tests about kept tables call OpenDatabase themselves and pass true,
  // which shows up as KeepTablesOpen.
  TVersoDatabaseManager* Open(TVersoSessionManager* InSession = nullptr) {
    return (InSession != nullptr ? InSession : Session)->OpenDatabase("", Folder.Path(), false);
  }

  // Makes an empty table whose last auto-increment ID is 0 and whose description is "test"; later
  // tests compare against both values.
  static void CreateTable(TVersoDatabaseManager& Database, const std::string& Name) {
    const auto fields = enginetest::NrNameFields();
    TVersoTableManager* table = Database.CreateTable(
        Name, 0, 1, 0, false, "", "test", 1024, 512, 0, static_cast<std::int32_t>(fields.size()),
        fields, 0, {AutoPrimaryIndexDefinition()}, false, false, false);
    // The new table comes back open and in use. Without this close the use counts and
    // GetHasOpenTables checks of the tests would start from the wrong state, and an exclusive open
    // or a delete would be refused.
    Close(Database, table);
  }

  // Joins the data file and the index file, in that order, so that one comparison covers both. The
  // files are read from disk, past the table manager, so changes still held in its buffers do not
  // show.
  TBytes TableBytes(const std::string& Name) const {
    TBytes bytes = ReadBytes(Folder.File(Name + ".dat"));
    const TBytes index = ReadBytes(Folder.File(Name + ".idx"));
    bytes.insert(bytes.end(), index.begin(), index.end());
    return bytes;
  }

  // Members are destroyed in reverse order, so the folder, declared first, outlives the engine
  // that has files open in it. Keep it above Engine.
  TTempFolder Folder;
  TVersoEngineManager Engine;
  TVersoSessionManager* Session = nullptr;
};

// --- The table list ---------------------------------------------------------------------------

TEST_F(TsDatabaseManager, EverySpellingOfATableNameSharesOneManager) {
  TVersoDatabaseManager* db = Open();
  CreateTable(*db, "Punches");
  TVersoTableManager* first = OpenShared(*db, "Punches");
  // This spelling differs from the first in three ways, surrounding blanks, upper case and the
  // extension, and the lookup has to see past each of them to find the same manager.
  TVersoTableManager* second = OpenShared(*db, " PUNCHES.dat ");
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->UseCount(), 2);
  EXPECT_EQ(db->TableManagerCount(), 1);
  // The use count goes from 2 to 1, so the manager stays in the list; the close of the first
  // pointer then brings it to 0 and the list is empty.
  Close(*db, second);
  EXPECT_TRUE(db->GetHasOpenTables());
  Close(*db, first);
  EXPECT_FALSE(db->GetHasOpenTables());
}

TEST_F(TsDatabaseManager, ManagersStaySortedByNameWithoutRegardToCase) {
  TVersoDatabaseManager* db = Open();
  for (const char* name : {"delta", "Alpha", "charlie", "Bravo"}) CreateTable(*db, name);
  std::vector<TVersoTableManager*> open;
  // The tables are held open together, because a manager whose last user closes it leaves the
  // list. They are opened out of order, so a list in opening order would fail the check.
  for (const char* name : {"delta", "Alpha", "charlie", "Bravo"})
    open.push_back(OpenShared(*db, name));
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < db->TableManagerCount(); ++i)
    names.push_back(db->TableManager(i)->TableName());
  // The sort ignores case but the names keep the spelling they were opened with, hence the small
  // letters of charlie and delta.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta"}));
  for (TVersoTableManager* table : open) Close(*db, table);
}

TEST_F(TsDatabaseManager, ExclusiveAndSharedOpensOfOneDatabaseExcludeEachOther) {
  struct TCase {
    bool FirstExclusive;
    bool SecondExclusive;
  };
  // Shared with shared is the one pair left out, since it is allowed and the test of the spellings
  // covers it.
  for (const TCase& c : {TCase{false, true}, TCase{true, false}, TCase{true, true}}) {
    TVersoDatabaseManager* db = Open();
    // From the second round on the table of the round before is still in the folder. Creating over
    // a table that nobody has open is accepted, while creating over one in use is refused.
    CreateTable(*db, "Punches");
    TVersoTableManager* first = OpenShared(*db, "Punches", c.FirstExclusive);
    EXPECT_EQ(ErrorCodeOf([&] { OpenShared(*db, "Punches", c.SecondExclusive); }), VERSO_OSEACCES);
    // The refused open must not have counted itself. With a count of 2 the single close below
    // would leave the manager in the list.
    EXPECT_EQ(first->UseCount(), 1);
    Close(*db, first);
    EXPECT_FALSE(db->GetHasOpenTables());
    Session->CloseDatabase(db);
  }
}

TEST_F(TsDatabaseManager, ClosingAManagerOfAnotherDatabaseRaises11010) {
  TVersoDatabaseManager* db = Open();
  CreateTable(*db, "Punches");
  TTempFolder otherFolder;
  auto* other = Session->OpenDatabase<TVersoDatabaseManager>("", otherFolder.Path(), false);
  TVersoTableManager* table = OpenShared(*db, "Punches");
  // The manager belongs to the list of db, so the other database has to refuse it instead of
  // lowering a count that is not its own.
  EXPECT_EQ(ErrorCodeOf([&] { Close(*other, table); }), VERSO_OSENOENT);
  Close(*db, table);
}

TEST_F(TsDatabaseManager, KeptTablesStayOpenExceptExclusiveOnes) {
  TVersoDatabaseManager* db = Session->OpenDatabase("", Folder.Path(), true);
  CreateTable(*db, "Punches");
  TVersoTableManager* table = OpenShared(*db, "Punches");
  Close(*db, table);
  // The use count is down to 0, yet the very same manager is still listed and, as the next check
  // shows, still has its files open.
  ASSERT_EQ(db->FindTableManager("Punches"), table);
  EXPECT_TRUE(table->IsOpen());
  // An exclusive open of the kept table is refused while it is kept...
  EXPECT_EQ(ErrorCodeOf([&] { OpenShared(*db, "Punches", true); }), VERSO_OSEACCES);
  // ... and deleting it closes the kept files first.
  db->DeleteTable("Punches");
  EXPECT_FALSE(db->GetHasOpenTables());
  EXPECT_FALSE(std::filesystem::exists(Folder.File("Punches.dat")));
  EXPECT_TRUE(db->KeepTablesOpen);
}

TEST_F(TsDatabaseManager, AFailedOpenLeavesNoManagerBehind) {
  TVersoDatabaseManager* db = Open();
  // Whatever the open put into the list before it found no file has to be out again, or the
  // database would count as having open tables.
  EXPECT_EQ(ErrorCodeOf([&] { OpenShared(*db, "Missing"); }), VERSO_OSENOENT);
  EXPECT_FALSE(db->GetHasOpenTables());
}

// --- Create, rename, delete ----------------------------------------------------------------------

TEST_F(TsDatabaseManager, ChangesOfATableInUseAreRefused) {
  TVersoDatabaseManager* db = Open();
  CreateTable(*db, "Punches");
  TVersoTableManager* table = OpenShared(*db, "Punches");
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(*db, "Punches"); }), VERSO_OSEACCES);
  // The name is written in small letters on purpose: the check for use has to find the open
  // manager whatever the case, or the files would be deleted under it.
  EXPECT_EQ(ErrorCodeOf([&] { db->DeleteTable("punches"); }), VERSO_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { db->RenameTable("Punches", db, "Other", false); }), VERSO_OSEACCES);
  EXPECT_TRUE(std::filesystem::exists(Folder.File("Punches.dat")));
  Close(*db, table);
}

TEST_F(TsDatabaseManager, RenameAndDeleteMoveTheFiles) {
  TVersoDatabaseManager* db = Open();
  CreateTable(*db, "Punches");
  // Taken before the rename, so that the comparison under the new name shows that both files moved
  // with their contents unchanged.
  const TBytes before = TableBytes("Punches");
  db->RenameTable("Punches", db, "Log", false);
  EXPECT_FALSE(std::filesystem::exists(Folder.File("Punches.dat")));
  EXPECT_EQ(TableBytes("Log"), before);
  TVersoTableManager* table = OpenShared(*db, "Log");
  // The description set by CreateTable is read through a manager opened under the new name, so the
  // renamed table is also usable and not just present.
  EXPECT_EQ(table->GetDescription(), "test");
  Close(*db, table);
  db->DeleteTable("Log");
  EXPECT_FALSE(std::filesystem::exists(Folder.File("Log.dat")));
  EXPECT_FALSE(std::filesystem::exists(Folder.File("Log.idx")));
}

TEST_F(TsDatabaseManager, AReadOnlyDatabaseRefusesChangesAndTransactions) {
  {
    // The lock file and the table must be made while the folder is still writable. Closing the
    // database makes the next Open look at the lock file afresh and find it read-only.
    TVersoDatabaseManager* db = Open();
    CreateTable(*db, "Punches");
    Session->CloseDatabase(db);
  }
  ASSERT_EQ(chmod(Folder.File("verso.lck").c_str(), 0444), 0);
  TVersoDatabaseManager* db = Open();
  ASSERT_TRUE(db->ReadOnly());
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(*db, "New"); }), VERSO_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { db->DeleteTable("Punches"); }), VERSO_OSEACCES);
  EXPECT_EQ(ErrorCodeOf([&] { db->RenameTable("Punches", db, "X", false); }), VERSO_OSEACCES);
  // Unlike the changes above, starting a transaction here raises nothing; the call is simply
  // without effect, so a caller has to ask InTransaction.
  db->StartTransaction();
  EXPECT_FALSE(db->InTransaction());
}

// A read-only database tries its lock file again whenever nothing of it is
// in use. A retake that still finds the file read-only, or that fails, leaves
// the database with the lock manager its kept table points into; once the
// file is mended, the next change makes the database writable.
TEST_F(TsDatabaseManager, AReadOnlyDatabaseRetakesItsLockFileOnceMendedAndKeepsItsManagerUntilThen) {
  {
    TVersoDatabaseManager* db = Open();
    CreateTable(*db, "Punches");
    Session->CloseDatabase(db);
  }
  const std::string lockFile = Folder.File("verso.lck");
  ASSERT_EQ(chmod(lockFile.c_str(), 0444), 0);
  TVersoDatabaseManager* db = Session->OpenDatabase("", Folder.Path(), true);
  ASSERT_TRUE(db->ReadOnly());
  // One open and close leaves an idle manager in the list, because this database keeps its tables.
  // That idle manager is what a failed retake could leave with a dangling lock manager.
  Close(*db, OpenShared(*db, "Punches"));
  ASSERT_NE(db->FindTableManager("Punches"), nullptr);

  // Still marked read-only: refused as before, and the kept table serves on.
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(*db, "New"); }), VERSO_OSEACCES);
  // A code of 0 stands for no error. The kept table can still be opened and closed after the
  // refused create has tried the lock file.
  EXPECT_EQ(ErrorCodeOf([&] { Close(*db, OpenShared(*db, "Punches")); }), 0);
  EXPECT_TRUE(db->ReadOnly());

  // Writable but damaged: each retake tells the damage and changes nothing.
  ASSERT_EQ(chmod(lockFile.c_str(), 0644), 0);
  // Cuts the file down to eight zero bytes, which the engine reports as a corrupt header. The file
  // can now be written, so the error comes from its contents and no longer from its mode.
  std::ofstream(lockFile, std::ios::binary | std::ios::trunc) << std::string(8, '\0');
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(*db, "New"); }), VERSO_HEADERCORRUPT);
  // An open tries the retake just as a create does, since the table is kept but not in use, and so
  // it meets the same damage.
  EXPECT_EQ(ErrorCodeOf([&] { OpenShared(*db, "Punches"); }), VERSO_HEADERCORRUPT);
  EXPECT_TRUE(db->ReadOnly());
  EXPECT_NE(db->FindTableManager("Punches"), nullptr);

  // Mended: the next change takes a new lock file and writes.
  std::filesystem::remove(lockFile);
  // With the damaged file gone there is nothing left to read, so the retake can start a new lock
  // file and the create goes through in the same call.
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(*db, "New"); }), 0);
  EXPECT_FALSE(db->ReadOnly());
  EXPECT_TRUE(std::filesystem::exists(lockFile));
  EXPECT_TRUE(std::filesystem::exists(Folder.File("New.dat")));
  // The table that was kept across the change of lock file must still open and close without
  // error.
  EXPECT_EQ(ErrorCodeOf([&] { Close(*db, OpenShared(*db, "Punches")); }), 0);
}

// The retake waits for the tables to be idle: a table in use keeps its
// manager, which a retake would free under it, and the database stays
// read-only until the table is closed.
TEST_F(TsDatabaseManager, AReadOnlyDatabaseRetakesItsLockFileOnlyOnceNoTableIsInUse) {
  {
    TVersoDatabaseManager* db = Open();
    CreateTable(*db, "Punches");
    Session->CloseDatabase(db);
  }
  const std::string lockFile = Folder.File("verso.lck");
  ASSERT_EQ(chmod(lockFile.c_str(), 0444), 0);
  TVersoDatabaseManager* db = Session->OpenDatabase("", Folder.Path(), true);
  ASSERT_TRUE(db->ReadOnly());
  TVersoTableManager* table = OpenShared(*db, "Punches");
  // From here on the file itself would allow a retake, so the refusal that follows can come only
  // from the table still being in use.
  ASSERT_EQ(chmod(lockFile.c_str(), 0644), 0);

  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(*db, "New"); }), VERSO_OSEACCES);
  EXPECT_TRUE(db->ReadOnly());
  EXPECT_EQ(db->FindTableManager("Punches"), table);
  // Reads through the pointer held since before the refused create, to show that the manager still
  // works and was not replaced.
  EXPECT_EQ(table->GetRecordCount(), 0);
  Close(*db, table);

  // The same call as above now succeeds. The table is still kept open by the database, but its use
  // count is 0, and that is enough for the retake.
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(*db, "New"); }), 0);
  EXPECT_FALSE(db->ReadOnly());
}

TEST_F(TsDatabaseManager, TableExistsAndTemporaryNames) {
  TVersoDatabaseManager* db = Open();
  CreateTable(*db, "Punches");
  // The second argument limits the question to tables that are open: false here for a table that
  // exists but is closed, true further down once it is open.
  EXPECT_FALSE(db->TableExists("Punches", true, false));
  // The folder in the name is dropped and the file name is looked up in the folder of the
  // database, so a path that leads elsewhere still finds the table.
  EXPECT_TRUE(db->TableExists("/elsewhere/Punches.dat", false, false));
  EXPECT_FALSE(db->TableExists("Nothing", false, false));
  TVersoTableManager* table = OpenShared(*db, "Punches");
  EXPECT_TRUE(db->TableExists("punches", true, false));
  Close(*db, table);

  // The prefix is the first five digits of the thread ID without its sign. An ID of 1234567 gives
  // 12345 and the first name 123450.dat; an ID of 987 is used whole and gives 9870.dat.
  const std::string prefix =
      std::to_string(std::llabs(static_cast<std::int64_t>(CurrentThreadID()))).substr(0, 5);
  EXPECT_EQ(db->GetTempTableName(), prefix + "0.dat");
  CreateTable(*db, prefix + "0");
  // The number moves on because a table with the first name now exists, not because the name was
  // handed out before.
  EXPECT_EQ(db->GetTempTableName(), prefix + "1.dat");
}

TEST_F(TsDatabaseManager, ListTableNamesGivesTheDataFilesWithoutExtension) {
  TVersoDatabaseManager* db = Open();
  CreateTable(*db, "Punches");
  CreateTable(*db, "Clubs");
  std::ofstream(Folder.File("notes.txt")) << "x";
  // The old entry must be gone afterwards: the call replaces the contents of the list and does not
  // add to them.
  std::vector<std::string> names{"stale"};
  db->ListTableNames(names);
  // A directory has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Clubs", "Punches"}));
}

TEST_F(TsDatabaseManager, TheMemoryDatabaseKeepsItsTablesInMemory) {
  auto* db = Session->OpenDatabase<TVersoDatabaseManager>("memory", "", false);
  ASSERT_TRUE(db->InMemory());
  EXPECT_FALSE(db->ReadOnly());
  CreateTable(*db, "Punches");
  EXPECT_TRUE(db->TableExists("Punches", false, false));
  std::vector<std::string> names;
  db->ListTableNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Punches"}));
  TVersoTableManager* table = OpenShared(*db, "Punches");
  // A shared table has a lock entry here too, although no folder is given. An exclusive table has
  // none, as a later test checks.
  EXPECT_NE(table->TableManagerLocks(), nullptr);
  Close(*db, table);
}

// --- Transactions ------------------------------------------------------------------------------

struct TTransactionCase {
  const char* Name;
  bool Restricted;
};

// Runs each of its tests twice, once in a full transaction and once in one restricted to Punches,
// the table these tests work on. Both kinds must give the same results.
class TsDatabaseTransaction : public TsDatabaseManager,
                              public ::testing::WithParamInterface<TTransactionCase> {
protected:
  void Start(TVersoDatabaseManager& Database) {
    if (GetParam().Restricted)
      Database.StartTransaction(false, {"Punches"});
    else
      Database.StartTransaction();
  }
};

// A change inside the transaction that the table manager keeps in its
// buffers until the commit.
void ChangeInTransaction(TVersoTableManager& Table, std::int32_t AutoIncID) {
  // A new table has 0 here, so a value other than 0 is needed to tell a change from none.
  Table.SetLastAutoIncID(AutoIncID);
  // With these switches and a transaction open, the flush must not reach the files; the rollback
  // test compares them right after this call.
  Table.FlushBuffers(false, true, true, false, false);
}

TEST_P(TsDatabaseTransaction, RollbackLeavesTheFilesByteForByte) {
  TVersoDatabaseManager* db = Open();
  CreateTable(*db, "Punches");
  TVersoTableManager* table = OpenShared(*db, "Punches");
  const TBytes before = TableBytes("Punches");
  Start(*db);
  ASSERT_TRUE(db->InTransaction());
  EXPECT_EQ(db->RestrictedTransaction(), GetParam().Restricted);
  ChangeInTransaction(*table, 77);
  EXPECT_EQ(TableBytes("Punches"), before);
  db->RollbackTransaction();
  EXPECT_FALSE(db->InTransaction());
  EXPECT_FALSE(table->InTransaction());
  EXPECT_EQ(TableBytes("Punches"), before);
  EXPECT_EQ(table->GetLastAutoIncID(), 0);
  Close(*db, table);
  // Compared once more after the close, because closing could still write out a buffer that the
  // rollback had failed to drop.
  EXPECT_EQ(TableBytes("Punches"), before);
}

TEST_P(TsDatabaseTransaction, CommitWritesAndACommitWithoutReleaseGoesOn) {
  TVersoDatabaseManager* db = Open();
  CreateTable(*db, "Punches");
  TVersoTableManager* table = OpenShared(*db, "Punches");
  const TBytes before = TableBytes("Punches");
  Start(*db);
  ChangeInTransaction(*table, 5);
  // The second argument is false, so the changes are written but the transaction is not released;
  // it takes the plain commit below to end it.
  db->CommitTransaction(true, false);
  EXPECT_TRUE(db->InTransaction());
  EXPECT_TRUE(table->InTransaction());
  EXPECT_NE(TableBytes("Punches"), before);
  db->CommitTransaction();
  EXPECT_FALSE(db->InTransaction());
  EXPECT_FALSE(table->InTransaction());
  Close(*db, table);
  // The close freed the first manager, so this one has to read the 5 from the files and cannot
  // have it from memory.
  TVersoTableManager* again = OpenShared(*db, "Punches");
  EXPECT_EQ(again->GetLastAutoIncID(), 5);
  Close(*db, again);
}

// Another process that wants to write the table waits for the transaction
// and then sees its changes.
TEST_P(TsDatabaseTransaction, ACommitReachesAProcessThatWaitedForIt) {
  TVersoDatabaseManager* db = Open();
  CreateTable(*db, "Punches");
  TVersoTableManager* table = OpenShared(*db, "Punches");
  Start(*db);
  ChangeInTransaction(*table, 42);

  TProcessSignal waiting;
  const std::string folder = Folder.Path();
  TChildProcess child([&waiting, folder] {
    // The child sets up an engine and a session of its own and shares nothing with the fixture but
    // the folder, so the two meet through the files and their locks.
    GetVersoEngineManager().Initialize("verso.lck");
    TVersoSessionManager* session = StartSession(GetVersoEngineManager());
    auto* other = session->OpenDatabase<TVersoDatabaseManager>("", folder, false);
    TVersoTableManager* mine = OpenShared(*other, "Punches");
    // Exit code 1 means that the child saw the uncommitted 42. The check has to come before the
    // signal, since the parent is free to commit once it has been sent.
    if (mine->GetLastAutoIncID() != 0) return 1;
    waiting.Send();
    mine->WriteLockTable();  // waits for the transaction to end
    // Read while the write lock is held, when the transaction must be over. Any value but 42 ends
    // the child with exit code 2.
    const std::int32_t seen = mine->GetLastAutoIncID();
    mine->WriteUnlockTable();
    Close(*other, mine);
    return seen == 42 ? 0 : 2;
  });
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(waiting.Wait());
  // The child is blocked on the table's transaction byte by now, or soon;
  // either way it cannot write before the commit below.
  Sleep(200);
  db->CommitTransaction();
  EXPECT_EQ(child.ExitCode(), 0);
  Close(*db, table);
}

// The name of the case ends the test name, as in
// TsKinds/TsDatabaseTransaction.RollbackLeavesTheFilesByteForByte/Full, so it may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(TsKinds, TsDatabaseTransaction,
                         ::testing::Values(TTransactionCase{"Full", false},
                                           TTransactionCase{"Restricted", true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The exclusive table has no lock-file entry: ordering, starting, committing
// and rolling back must not reach for one.
TEST_F(TsDatabaseManager, ARestrictedTransactionOnAnExclusiveTableTakesNoLocks) {
  TVersoDatabaseManager* db = Open();
  CreateTable(*db, "Punches");
  CreateTable(*db, "Clubs");
  TVersoTableManager* table = OpenShared(*db, "Punches", true);
  TVersoTableManager* clubs = OpenShared(*db, "Clubs");
  ASSERT_EQ(table->TableManagerLocks(), nullptr);
  const TBytes before = TableBytes("Punches");
  db->StartTransaction(false, {"Clubs", "Punches"});
  ASSERT_TRUE(table->InTransaction());
  // Clubs was named first, yet Punches leads the list: a table without a lock-file entry is placed
  // before those that have one.
  EXPECT_EQ(db->TransactionTableManagers().front(), table);
  ChangeInTransaction(*table, 9);
  db->RollbackTransaction();
  EXPECT_EQ(TableBytes("Punches"), before);
  // The second round names the tables the other way round and ends in a commit, so both orders and
  // both endings meet the missing entry.
  db->StartTransaction(false, {"Punches", "Clubs"});
  ChangeInTransaction(*table, 9);
  db->CommitTransaction();
  EXPECT_FALSE(table->InTransaction());
  EXPECT_EQ(table->GetLastAutoIncID(), 9);
  Close(*db, clubs);
  Close(*db, table);
}

TEST_F(TsDatabaseManager, ARestrictedTransactionLocksItsTablesByAscendingLockFileId) {
  TVersoDatabaseManager* db = Open();
  for (const char* name : {"Alpha", "Zeta", "Solo"}) CreateTable(*db, name);
  // Ids go by first shared open: Zeta 1, Alpha 2; Solo stays exclusive.
  Close(*db, OpenShared(*db, "Zeta"));
  // Being opened shared once is enough to get an ID, and the ID outlasts the close. Zeta goes
  // first so that ordering by ID and ordering by name give different results.
  Close(*db, OpenShared(*db, "Alpha"));
  TVersoTableManager* solo = OpenShared(*db, "Solo", true);

  db->StartTransaction(false, {"alpha.dat", "Zeta", "Solo"});
  std::vector<std::string> order;
  for (TVersoTableManager* table : db->TransactionTableManagers())
    order.push_back(table->TableName());
  // Solo has no ID and leads, then Zeta with 1 and alpha.dat with 2. One order for all processes
  // keeps two transactions from each holding a table the other waits for. The last name keeps the
  // spelling given to StartTransaction, which had to open that table anew.
  EXPECT_EQ(order, (std::vector<std::string>{"Solo", "Zeta", "alpha.dat"}));
  db->RollbackTransaction();
  Close(*db, solo);
}

TEST_F(TsDatabaseManager, TablesOfARestrictedTransactionAreOpenedAndFreedAgain) {
  struct TCase {
    bool Commit;
  };
  for (const TCase& c : {TCase{true}, TCase{false}}) {
    TVersoDatabaseManager* db = Open();
    CreateTable(*db, "Punches");
    db->StartTransaction(false, {"Punches"});
    ASSERT_EQ(db->TableManagerCount(), 1);
    EXPECT_TRUE(db->TableManager(0)->InTransaction());
    // The transaction opened the table itself and no caller holds it, so the count is 0. Either
    // ending must then free the manager, as the check after it shows.
    EXPECT_EQ(db->TableManager(0)->UseCount(), 0);
    if (c.Commit)
      db->CommitTransaction();
    else
      db->RollbackTransaction();
    EXPECT_FALSE(db->GetHasOpenTables());
    Session->CloseDatabase(db);
  }
}

TEST_F(TsDatabaseManager, AFailedRestrictedStartRollsBackAndLeavesNoTransaction) {
  TVersoDatabaseManager* db = Open();
  CreateTable(*db, "Punches");
  // Punches exists and Missing does not, so the start fails with part of its work possible. A
  // table already opened for it must be closed again, or GetHasOpenTables would still be true.
  EXPECT_EQ(ErrorCodeOf([&] { db->StartTransaction(false, {"Punches", "Missing"}); }),
            VERSO_OSENOENT);
  EXPECT_FALSE(db->InTransaction());
  EXPECT_FALSE(db->GetHasOpenTables());
}

TEST_F(TsDatabaseManager, TablesOpenedDuringAFullTransactionJoinIt) {
  TVersoDatabaseManager* db = Open();
  CreateTable(*db, "Punches");
  db->StartTransaction();
  db->StartTransaction(false, {"Punches"});  // ignored while one is open
  // Had the second call taken effect, the transaction would now count as restricted.
  EXPECT_FALSE(db->RestrictedTransaction());
  TVersoTableManager* table = OpenShared(*db, "Punches");
  EXPECT_TRUE(table->InTransaction());
  db->CommitTransaction();
  EXPECT_FALSE(table->InTransaction());
  Close(*db, table);
}

TEST_F(TsDatabaseManager, TransactionTriggersFireUnlessSuppressed) {
  struct TFired {
    std::uint8_t Kind;
    // Tells whether the hook was given a list of tables, which it is for a restricted start and
    // not for a full one.
    bool WithTables;
  };
  std::vector<TFired> fired;
  GetEngineHooks().OnTransactionTrigger = [&](std::uint8_t Kind, TVersoSessionManager*,
                                              TVersoDatabaseManager*,
                                              const std::vector<std::string>* Tables) {
    fired.push_back({Kind, Tables != nullptr});
  };
  TVersoDatabaseManager* db = Open();
  CreateTable(*db, "Punches");
  db->StartTransaction(false, {"Punches"});
  db->CommitTransaction();
  db->StartTransaction();
  db->RollbackTransaction();
  db->SuppressTriggers = true;
  db->StartTransaction();
  db->CommitTransaction();
  // The hook refers to the local vector and would outlive it. It is cleared before the assertion
  // below, which can leave the test early.
  GetEngineHooks().OnTransactionTrigger = nullptr;
  // Three transactions make six calls, and the two made with SuppressTriggers set must not fire,
  // which leaves four. The size is asserted because the lines below index the vector.
  ASSERT_EQ(fired.size(), 4u);
  EXPECT_EQ(fired[0].Kind, VersoTransactionStarted);
  EXPECT_TRUE(fired[0].WithTables);
  EXPECT_EQ(fired[1].Kind, VersoTransactionCommitted);
  EXPECT_EQ(fired[2].Kind, VersoTransactionStarted);
  EXPECT_FALSE(fired[2].WithTables);
  EXPECT_EQ(fired[3].Kind, VersoTransactionRolledBack);
}

TEST_F(TsDatabaseManager, ClosingTheDatabaseRollsBackItsTransaction) {
  TVersoDatabaseManager* db = Open();
  CreateTable(*db, "Punches");
  TVersoTableManager* table = OpenShared(*db, "Punches");
  const TBytes before = TableBytes("Punches");
  db->StartTransaction();
  ChangeInTransaction(*table, 3);
  // The table is still in use and the transaction still open. Closing the database ends both, so
  // the table pointer must not be used after this line.
  Session->CloseDatabase(db);
  EXPECT_EQ(TableBytes("Punches"), before);
  // The database transaction lock went with it: another database can start one.
  TVersoSessionManager* other = StartSession(Engine);
  // Opens the same folder through another session, so its transaction competes for the same lock
  // as the one just ended.
  TVersoDatabaseManager* second = Open(other);
  second->StartTransaction();
  EXPECT_TRUE(second->InTransaction());
  second->RollbackTransaction();
}

// --- Opening the lock file ---------------------------------------------------------------------

TEST_F(TsDatabaseManager, ADamagedLockFileRaisesInsteadOfOpeningReadOnly) {
  std::ofstream(Folder.File("verso.lck"), std::ios::binary) << std::string(8, '\0');
  EXPECT_EQ(ErrorCodeOf([&] { Open(); }), VERSO_HEADERCORRUPT);
  // The failed open must not leave a half-opened database behind in the session.
  EXPECT_FALSE(Session->GetHasOpenDirectories());
}

// --- Opening a new directory from many processes ------------------------------------------------

TEST_F(TsDatabaseManager, ManyProcessesOpeningANewDirectoryLeaveNoReadOnlyDatabase) {
  {
    TVersoDatabaseManager* db = Open();
    CreateTable(*db, "Punches");
    Session->CloseDatabase(db);
  }
  // Leaves the directory with a table but no lock file, so that the processes below have to
  // compete for making it.
  std::filesystem::remove(Folder.File("verso.lck"));
  constexpr int Processes = 8;
  TProcessSignal start;
  const std::string folder = Folder.Path();
  std::vector<std::unique_ptr<TChildProcess>> children;
  for (int i = 0; i < Processes; ++i)
    children.push_back(std::make_unique<TChildProcess>([&start, folder] {
      // Nothing is ever sent: Wait ends when the last sending end is closed. Each child must
      // therefore give up its own copy first, or it would hold up itself and the others.
      start.CloseSender();
      GetVersoEngineManager().Initialize("verso.lck");
      TVersoSessionManager* session = StartSession(GetVersoEngineManager());
      // The engine and session are ready before the wait, so that the opens that follow fall as
      // close together as possible.
      start.Wait();
      auto* db = session->OpenDatabase<TVersoDatabaseManager>("", folder, false);
      // Exit code 1 means that this process lost the race for the new lock file and settled for a
      // read-only database.
      if (db->ReadOnly()) return 1;
      TVersoTableManager* table = OpenShared(*db, "Punches");
      // The folder has one table, so with a shared lock file each process must find it under ID 1.
      // Exit code 2 means that the entry is missing or has another number.
      const bool listed = table->TableManagerLocks() != nullptr &&
                          table->TableManagerLocks()->TableID() == 1;
      Close(*db, table);
      return listed ? 0 : 2;
    }));
  // Closing the parent's sending end starts the eight children together. It has to come after the
  // loop, when they have all been created, and before their exit codes are asked for.
  start.CloseSender();
  for (auto& child : children) EXPECT_EQ(child->ExitCode(), 0);

  const TBytes lockFile = ReadBytes(Folder.File("verso.lck"));
  // The file is 16 bytes long: 8 in front, 1 more, and the 7 letters of Punches. That is room for
  // one entry, so the eight processes have not each added their own.
  ASSERT_EQ(lockFile.size(), 8u + 1 + 7);
  EXPECT_EQ(GetInt32LE(lockFile.data()), 1);
  // The second number is 12, the bytes from its own start to the end of the file: its own 4, then
  // 1 and 7.
  EXPECT_EQ(GetInt32LE(lockFile.data() + 4), 4 + 1 + 7);
  std::vector<std::string> leftovers;
  for (const auto& entry : std::filesystem::directory_iterator(Folder.Path()))
    leftovers.push_back(entry.path().filename().string());
  std::sort(leftovers.begin(), leftovers.end());
  // Any other name here would be a file left over from making the lock file.
  EXPECT_EQ(leftovers, (std::vector<std::string>{"Punches.dat", "Punches.idx", "verso.lck"}));
}

}  // namespace

}  // namespace database_manager_test
