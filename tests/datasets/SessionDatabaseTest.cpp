// Session and database components over the storage core: session defaults
// and settings, passwords, folder databases with their use counts,
// database names, connect and disconnect, transactions, backup and restore
// with progress, and engine errors arriving through the components.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "EngineTestSupport.h"
#include "datasets/engine/Database.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "platform/db/DBPassword.h"
#include "platform/rtl/StringList.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/FieldDefinition.h"

namespace session_database_test {

namespace {

// Each test gets an engine layer and a database folder of its own, so session numbers, use counts
// and lock files start afresh. The counts and names expected below depend on that.
class SessionDatabase : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineLayer();
    std::filesystem::create_directory(Dir());
  }
  void TearDown() override {
    // The dialog hook belongs to no session and can hold a lambda over a test's local variables,
    // so it must not outlast the test.
    SetPasswordDialog(nullptr);
    StopEngineLayer();
  }

  // The database folder, without a trailing "/".
  std::string Dir() const { return Folder.File("db"); }
  // Looks the default session up at each call and keeps no pointer to it.
  TVersoSession& S() { return *Session(); }

  // The database must be connected, as the table is created through its core handle. A password
  // that isn't empty makes the table encrypted.
  void CreateTable(TVersoDatabase& Database, const std::string& Name,
                   const std::string& Password = {}) {
    const auto fields = enginetest::NrNameFields();
    TVersoTableManager* table = Database.Handle()->CreateTable(
        Name, 0, 1, 0, !Password.empty(), Password, "test", 1024, 512, 0,
        static_cast<std::int32_t>(fields.size()), fields, 0, {AutoPrimaryIndexDefinition()},
        false, false, false);
    // CreateTable hands back an open table. Left open, it would still be in use when the test
    // opens, backs up or lists it.
    Database.Handle()->CloseTable(table, true, false, false, false);
  }

  // A table "Secret" under the password "Geheim", with no password known
  // to the session afterwards; the returned action opens it.
  std::function<void()> EncryptedTable() {
    // The database stays open with its use count at 1, because the returned action keeps the plain
    // pointer. Closing the session removes the temporary database, so the action must not run
    // after that.
    TVersoDatabase* db = S().OpenDatabase(Dir());
    CreateTable(*db, "Secret", "Geheim");
    // Creating the table leaves its password with the session. Without this line the action would
    // open the table and no test would see a password request.
    S().RemoveAllPasswords();
    return [db] {
      // The cursor is local, so each run opens the table anew and the action can be repeated.
      TVersoCursor cursor(db->Handle());
      cursor.SetTableName("Secret");
      cursor.OpenCursor();
    };
  }

  TTempFolder Folder;
};

using enginetest::ErrorText;

using enginetest::EngineCode;

// --- Session -------------------------------------------------------------------

TEST_F(SessionDatabase, SessionDefaultsReachTheCoreSession) {
  EXPECT_EQ(S().LockRetryCount(), 15);
  EXPECT_EQ(S().LockWaitTime(), 100);
  EXPECT_EQ(S().ProgressSteps(), 20);
  EXPECT_TRUE(S().KeepConnections());
  // A value out of range is ignored without an error: 101 leaves the 20 in place.
  S().SetProgressSteps(101);
  EXPECT_EQ(S().ProgressSteps(), 20);
  S().Open();
  TVersoSessionManager* core = S().Handle();
  // The core name is the session name with the session's number appended. A session that isn't
  // numbered automatically has number -1, hence "Default_-1".
  EXPECT_EQ(core->Name, "Default_-1");
  EXPECT_EQ(core->LockRetries(), 15);
  S().SetLockRetryCount(3);
  EXPECT_EQ(core->LockRetries(), 3);  // at once, while active
  S().SetProgressSteps(50);
  EXPECT_EQ(core->Progress(), 50);
  EXPECT_EQ(ErrorText([&] { S().SetSessionName("Other"); }),
            "Cannot perform this operation on an active session");
}

TEST_F(SessionDatabase, SessionNamesAreCheckedAndNumberedAutomatically) {
  auto* second = new TVersoSession(nullptr);
  // Session names are compared without regard to case, so "DEFAULT" collides with the existing
  // "Default".
  EXPECT_EQ(ErrorText([&] { second->SetSessionName("DEFAULT"); }),
            "Session name 'DEFAULT' already exists");
  EXPECT_EQ(ErrorText([&] { second->Open(); }), "Session name is missing");
  EXPECT_FALSE(second->Active());
  // The refused open must not leave a core session behind. The default session hasn't been opened
  // here either, so the count is 0.
  EXPECT_EQ(GetVersoEngineInstance()->EngineManager()->SessionCount(), 0);
  second->SetName("Worker");
  second->SetAutoSessionName(true);
  // The automatic name is the component's name, "_" and the lowest free number. Worker2 gets 2
  // because 1 is taken, whatever the component's name; after the delete, Worker4 gets 1 and not 3.
  EXPECT_EQ(second->SessionName(), "Worker_1");
  auto* third = new TVersoSession(nullptr);
  third->SetName("Worker2");
  third->SetAutoSessionName(true);
  EXPECT_EQ(third->SessionName(), "Worker2_2");
  delete second;  // its number is free again
  auto* fourth = new TVersoSession(nullptr);
  fourth->SetName("Worker4");
  fourth->SetAutoSessionName(true);
  EXPECT_EQ(fourth->SessionName(), "Worker4_1");
}

TEST_F(SessionDatabase, PasswordsNeedAnActiveSessionAndOpenEncryptedTables) {
  EXPECT_EQ(ErrorText([&] { S().AddPassword("Geheim"); }),
            "Cannot perform this operation on an inactive session");
  // Opening a database opens its session too, which is why AddPassword is accepted from here on.
  TVersoDatabase* db = S().OpenDatabase(Dir());
  CreateTable(*db, "Secret", "Geheim");
  S().RemoveAllPasswords();
  auto open = [&] {
    TVersoCursor cursor(db->Handle());
    cursor.SetTableName("Secret");
    cursor.OpenCursor();
  };
  // Without a handler or a known password the open fails with the engine's code. EngineCode gives
  // 0 when the action succeeds.
  EXPECT_EQ(EngineCode(open), 10498);
  S().AddPassword("Geheim");
  EXPECT_EQ(EngineCode(open), 0);
  // Forgets the password again, so that the next open has to ask the handler.
  S().RemovePassword("Geheim");
  int asked = 0;
  S().OnPassword = [&](TObject* Sender, bool& Continue) {
    EXPECT_EQ(Sender, Session());
    // Says yes to the first request only. Should the core ask a second time, the answer is no and
    // the open fails instead of going round again.
    Continue = ++asked == 1;
    if (Continue) S().AddPassword("Geheim");
  };
  EXPECT_EQ(EngineCode(open), 0);
  EXPECT_EQ(asked, 1);
}

TEST_F(SessionDatabase, AFolderGetsOneTemporaryDatabaseWithAUseCount) {
  TVersoDatabase* first = S().OpenDatabase(Dir());
  TVersoDatabase* again = S().OpenDatabase(Dir());
  EXPECT_EQ(first, again);
  EXPECT_TRUE(first->Temporary());
  EXPECT_EQ(first->Directory(), Dir());
  // Each OpenDatabase adds one use and needs a CloseDatabase of its own; the two closes below
  // bring the count back to 0.
  EXPECT_EQ(first->RefCount(), 2);
  EXPECT_EQ(S().DatabaseCount(), 1);
  // Folder names compare exactly: another spelling is another folder.
  std::filesystem::create_directory(Folder.File("DB"));
  TVersoDatabase* other = S().OpenDatabase(Folder.File("DB"));
  EXPECT_NE(other, first);
  S().CloseDatabase(first);
  S().CloseDatabase(first);
  EXPECT_TRUE(first->Connected());  // KeepConnection keeps it
  // Drops only temporary databases that nobody uses. The first one is at 0 uses and goes, the "DB"
  // one still has 1 and stays.
  S().DropConnections();
  EXPECT_EQ(S().DatabaseCount(), 1);  // the unused temporary one went
  // Closing the session removes temporary databases even while they are in use, so pointers from
  // OpenDatabase end here.
  S().Close();
  EXPECT_EQ(S().DatabaseCount(), 0);
  S().Open();
  EXPECT_EQ(S().Handle()->Name, "Default_-1");
}

TEST_F(SessionDatabase, AFailedOpenLeavesNothingRegisteredOrOpen) {
  // OpenDatabase has to open the session first, so an exception from OnStartup strikes in the
  // middle of it. It must reach the caller unchanged and leave neither the session nor the
  // database half open.
  S().OnStartup = [](TObject*) { throw Exception("refused"); };
  EXPECT_EQ(ErrorText([&] { S().OpenDatabase(Dir()); }), "refused");
  EXPECT_FALSE(S().Active());
  EXPECT_EQ(S().DatabaseCount(), 0);
  EXPECT_EQ(GetVersoEngineInstance()->EngineManager()->SessionCount(), 0);
  // Without this the handler would go on refusing every later open of the session.
  S().OnStartup = nullptr;
  TVersoDatabase named(nullptr);
  named.SetDatabaseName("Results");
  // The setter accepts the name of a session that doesn't exist; only Open looks for it and
  // complains.
  named.SetSessionName("Elsewhere");
  EXPECT_EQ(ErrorText([&] { named.Open(); }), "Session name 'Elsewhere' is not valid");
  EXPECT_FALSE(named.Connected());
  EXPECT_EQ(GetVersoEngineInstance()->EngineManager()->SessionCount(), 0);
  // A damaged lock file fails the connect of a new temporary database.
  { std::ofstream(Dir() + "/verso.lck") << "not a lock file"; }
  // Compared with the count from just before, so the check holds whatever else is registered.
  const std::int32_t before = S().DatabaseCount();
  EXPECT_THROW(S().OpenDatabase(Dir()), std::exception);
  EXPECT_EQ(S().DatabaseCount(), before);
  // This time the session itself does open, so it has a core handle, but the failed database must
  // not be left in it.
  EXPECT_EQ(S().Handle()->DatabaseCount(), 0);
}

TEST_F(SessionDatabase, TableNamesOfAFolder) {
  TVersoDatabase* db = S().OpenDatabase(Dir());
  CreateTable(*db, "Runners");
  CreateTable(*db, "Punches");
  TStringList names(false);
  // The folder is given in place of a database name.
  S().GetTableNames(Dir(), names);
  // Sorted first, so the test doesn't depend on the order in which the folder is read.
  names.Sort();
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], "Punches");
  EXPECT_EQ(names[1], "Runners");
}

// --- Database --------------------------------------------------------------------

TEST_F(SessionDatabase, DatabaseNamesAreValidated) {
  TVersoDatabase named(nullptr);
  EXPECT_EQ(named.Session(), Session());
  // A path isn't accepted as a name; it belongs in SetDirectory. The refused value isn't kept
  // either, as the next Open still finds the name missing.
  EXPECT_EQ(ErrorText([&] { named.SetDatabaseName("/data/results"); }),
            "Database name '/data/results' is not valid");
  EXPECT_EQ(ErrorText([&] { named.Open(); }), "Database name is missing");
  named.SetDatabaseName("Results");
  // Trailing slashes are cut, so "db//" is stored as "db". Folder names are compared exactly, and
  // the same folder would otherwise count as two.
  named.SetDirectory(Dir() + "//");
  EXPECT_EQ(named.Directory(), Dir());
  TVersoDatabase twin(nullptr);
  // Database names ignore case, unlike folder names: "results" collides with "Results".
  EXPECT_EQ(ErrorText([&] { twin.SetDatabaseName("results"); }),
            "Database name 'results' already exists");
  named.Open();
  EXPECT_EQ(ErrorText([&] { named.SetDirectory("/"); }),
            "Cannot perform this operation on an open database");
  named.Close();
  named.SetDirectory("/");
  EXPECT_EQ(named.Directory(), "/");  // the root stays absolute
  TStringList names(false);
  S().GetDatabaseNames(names);
  // The twin was refused its name and so isn't listed.
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(names[0], "Results");
}

TEST_F(SessionDatabase, ANamedDatabaseTakesOverAnUnusedTemporaryOne) {
  // Opened once and closed once, the temporary database has no users left but stays in the list,
  // because the session keeps its connections.
  S().OpenDatabase("Memory");
  S().CloseDatabase(S().FindDatabase("memory"));
  TVersoDatabase named(nullptr);
  // The name differs only in case from the temporary one's and would normally be refused as a
  // duplicate. As nobody uses the temporary database it is removed instead, so the count stays at
  // 1.
  named.SetDatabaseName("MEMORY");
  EXPECT_EQ(S().DatabaseCount(), 1);
  EXPECT_EQ(S().FindDatabase("Memory"), &named);
}

TEST_F(SessionDatabase, TransactionsCommitRollbackAndRefuseMisuse) {
  TVersoDatabase* db = S().OpenDatabase(Dir());
  CreateTable(*db, "Runners");
  CreateTable(*db, "Punches");
  // Gathers one letter per event. "SCSR" stands for two complete transactions; the refused Commit
  // and the refused second start must not add a letter.
  std::string trace;
  db->OnStartTransaction = [&](TObject*) { trace += "S"; };
  db->OnCommit = [&](TObject*) { trace += "C"; };
  db->OnRollback = [&](TObject*) { trace += "R"; };
  EXPECT_EQ(ErrorText([&] { db->Commit(); }),
            "Database '" + Dir() + "' has no active transaction");
  db->StartTransaction();
  EXPECT_TRUE(db->InTransaction());
  EXPECT_EQ(ErrorText([&] { db->StartTransaction(); }),
            "Database '" + Dir() + "' already has an active transaction");
  db->Commit();
  TStringList only(false);
  only.Add("Punches");
  // The list limits the transaction to the named tables, here Punches, and leaves Runners out of
  // it.
  db->StartTransaction(&only);
  EXPECT_TRUE(db->Handle()->RestrictedTransaction());
  db->Rollback();
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(trace, "SCSR");
  db->Close();
  // The check for a closed database comes before the one for a transaction, otherwise the text
  // would be about a missing transaction.
  EXPECT_EQ(ErrorText([&] { db->Rollback(); }),
            "Cannot perform this operation on a closed database");
}

TEST_F(SessionDatabase, BackupAndRestoreReportProgress) {
  TVersoDatabase* db = S().OpenDatabase(Dir());
  CreateTable(*db, "Runners");
  TStringList tables(false);
  tables.Add("Runners");
  int progress = 0;
  db->OnBackupProgress = [&](TObject* Sender, const std::string&, std::uint16_t Done) {
    EXPECT_EQ(Sender, db);
    // Counts only reports of 100 percent. How often they come is left open; the test asks for at
    // least one.
    if (Done == 100) ++progress;
  };
  const std::string backup = Folder.File("nightly.vbk");
  ASSERT_TRUE(db->Backup(backup, "nightly", 0, tables));
  EXPECT_GT(progress, 0);
  std::string description;
  double stamp = 0;
  TStringList listed(false);
  // Reads the description and the table list from the backup file alone, without restoring
  // anything.
  ASSERT_TRUE(db->BackupInfo(backup, description, stamp, listed));
  EXPECT_EQ(description, "nightly");
  ASSERT_EQ(listed.Count(), 1);
  EXPECT_EQ(listed[0], "Runners");
  // Removes the data file so that its presence afterwards can only come from the restore.
  std::filesystem::remove(Dir() + "/Runners.dat");
  std::vector<std::string> logs;
  db->OnRestoreLog = [&](TObject*, const std::string& Line) { logs.push_back(Line); };
  ASSERT_TRUE(db->Restore(backup, tables));
  EXPECT_TRUE(std::filesystem::exists(Dir() + "/Runners.dat"));
  // A backup that can't write its file answers false and doesn't throw.
  EXPECT_FALSE(db->Backup(Folder.File("no/such/dir/x.vbk"), "", 0, tables));
}

TEST_F(SessionDatabase, ClosingTheSessionNeverDeadlocksOnCallsIntoItsList) {
  TVersoDatabase named(nullptr);
  named.SetDatabaseName("Results");
  named.SetDirectory(Dir());
  // Starts at -1, a count that can't occur, so a callback that never ran would be noticed.
  int seen = -1;
  named.BeforeDisconnect = [&](TObject*) { seen = S().DatabaseCount(); };
  named.Open();
  S().Close();  // walks the list under its lock; the callback takes it again
  // The database is still in the list while it disconnects. Being a named component it survives
  // the session's close, merely disconnected.
  EXPECT_EQ(seen, 1);
  EXPECT_FALSE(named.Connected());
}

TEST_F(SessionDatabase, EngineErrorsCarryTheirCodeAndText) {
  TVersoDatabase* db = S().OpenDatabase(Dir());
  CreateTable(*db, "Secret", "Geheim");
  S().RemoveAllPasswords();
  auto open = [&](const std::string& Table) {
    // Table is copied because the action runs only after this call has returned; the other
    // variables belong to the test and live long enough.
    return [&, Table] {
      TVersoCursor cursor(db->Handle());
      cursor.SetTableName(Table);
      cursor.OpenCursor();
    };
  };
  struct Case {
    std::string Table;
    std::uint16_t Code;
    std::string Message;
  };
  const Case cases[] = {
      {"Nowhere", 11010, "Verso Engine Error # 11010 Table or backup file 'Nowhere' does not exist"},
      {"Secret", 10498, "Verso Engine Error # 10498 Insufficient rights to the table 'Secret', a password is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Table);
    try {
      open(c.Table)();
      // Reached only if the open throws nothing, which would otherwise pass unnoticed.
      ADD_FAILURE() << "opened";
    } catch (const EVersoEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Code);
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

// --- Password requests -----------------------------------------------------------

TEST_F(SessionDatabase, ThePasswordDialogIsAskedWhenNoHandlerAnswers) {
  const auto open = EncryptedTable();
  int shown = 0;
  SetPasswordDialog([&](IDBSession& Asking) {
    // The cast turns the session into the interface it is asked through, so that both sides
    // compare the same kind of pointer.
    EXPECT_EQ(&Asking, static_cast<IDBSession*>(Session()));
    ++shown;
    Asking.AddPassword("Geheim");
    // True tells the core to try again with the password just added, so a single request is
    // enough.
    return true;
  });
  EXPECT_EQ(EngineCode(open), 0);
  EXPECT_EQ(shown, 1);
  // A handler of the session comes first.
  S().RemoveAllPasswords();
  // The handler's no is final: the dialog isn't asked after it, and shown stays at 1.
  S().OnPassword = [](TObject*, bool& Continue) { Continue = false; };
  EXPECT_EQ(EngineCode(open), 10498);
  EXPECT_EQ(shown, 1);
}

TEST_F(SessionDatabase, AYesWithoutANewPasswordEndsTheRequest) {
  // The core asks for as long as the answer is yes; an answer that brings
  // no new password would have it ask forever.
  struct Case {
    const char* Name;
    const char* Added;  // nullptr: none
    // With nothing added the first yes already ends it. With "Falsch" the first answer brings a
    // new password, so the core tries it and asks again; the second adds the same one, nothing is
    // new, and the count ends at 2.
    int Asked;
  } cases[] = {{"nothing added", nullptr, 1}, {"a wrong password", "Falsch", 2}};
  const auto open = EncryptedTable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears what an earlier case left, so that "Falsch" really is new when it is first added.
    S().RemoveAllPasswords();
    int asked = 0;
    S().OnPassword = [&](TObject*, bool& Continue) {
      // Turns an endless round of requests into an error, so the test fails instead of hanging.
      if (++asked > 3) throw Exception("asked again and again");
      if (c.Added) S().AddPassword(c.Added);
      Continue = true;
    };
    EXPECT_EQ(EngineCode(open), 10498);
    EXPECT_EQ(asked, c.Asked);
  }
}

// --- Components for core sessions and databases ------------------------------------

TEST_F(SessionDatabase, ACallbackSessionWrapsTheCoreSessionWithoutOwningIt) {
  // Values other than the defaults, so that finding 7 and 50 in the wrapper shows they were read
  // from the core session.
  S().SetLockRetryCount(7);
  S().SetProgressSteps(50);
  TVersoDatabase* db = S().OpenDatabase(Dir());
  TVersoSessionManager* core = S().Handle();
  TVersoSession* wrapper = CallbackSession(*core);
  // There is one wrapper per core session: asking again gives the same component, not a second
  // one. The same holds for databases below.
  EXPECT_EQ(CallbackSession(*core), wrapper);
  EXPECT_TRUE(wrapper->Active());
  EXPECT_TRUE(wrapper->AcquiredHandle());
  // The wrapper takes the core's full name, number included, and so doesn't collide with the
  // component named "Default".
  EXPECT_EQ(wrapper->SessionName(), "Default_-1");
  EXPECT_EQ(wrapper->LockRetryCount(), 7);
  EXPECT_EQ(wrapper->ProgressSteps(), 50);
  EXPECT_EQ(wrapper->Handle(), core);
  EXPECT_EQ(Engine()->GetSessionCount(), 2);

  TVersoDatabase* dbWrapper = CallbackDatabase(*db->Handle());
  EXPECT_EQ(CallbackDatabase(*db->Handle()), dbWrapper);
  EXPECT_EQ(dbWrapper->Session(), wrapper);
  EXPECT_TRUE(dbWrapper->Connected());
  EXPECT_TRUE(dbWrapper->AcquiredHandle());
  // The wrapper's directory comes from the core, which holds the resolved path. It can differ from
  // Dir() where the temporary folder is reached through a link.
  EXPECT_EQ(dbWrapper->Directory(), std::filesystem::canonical(Dir()).string());

  // Letting go of the wrappers closes nothing of the core.
  dbWrapper->Close();
  wrapper->Close();
  EXPECT_TRUE(db->Connected());
  EXPECT_EQ(core->DatabaseCount(), 1);
  EXPECT_EQ(GetVersoEngineInstance()->EngineManager()->SessionCount(), 1);
  TStringList tables(false);
  S().GetTableNames(Dir(), tables);  // the core session still works
  // The wrappers go with the core session.
  S().Close();
  // Only the default session is left. The wrapper pointers must not be used from here on.
  EXPECT_EQ(Engine()->GetSessionCount(), 1);
}

TEST_F(SessionDatabase, ACallbackSessionLeavesPasswordRequestsToTheOpeningSession) {
  const auto open = EncryptedTable();
  int asked = 0;
  S().OnPassword = [&](TObject*, bool& Continue) {
    ++asked;
    S().AddPassword("Geheim");
    Continue = true;
  };
  // Wrapping the session and letting it go again must not replace or clear the password handler of
  // the component that opened it.
  CallbackSession(*S().Handle())->Close();
  EXPECT_EQ(EngineCode(open), 0);
  EXPECT_EQ(asked, 1);
  // A core session that no component opened is answered by its wrapper
  // until the wrapper lets go.
  const std::int32_t sessions = Engine()->GetSessionCount();
  // Starts a core session directly in the manager, with no component that could answer its
  // password requests.
  TVersoSessionManager* bare = StartSession(*GetVersoEngineInstance()->EngineManager());
  TVersoSession* wrapper = CallbackSession(*bare);
  EXPECT_EQ(Engine()->GetSessionCount(), sessions + 1);
  wrapper->OnPassword = [](TObject*, bool& Continue) { Continue = false; };
  EXPECT_FALSE(bare->AskForPassword());
  EXPECT_TRUE(bare->OnPassword);
  wrapper->Close();
  // The wrapper has to take its handler back when it lets go, or the core session would go on
  // calling into it.
  EXPECT_FALSE(bare->OnPassword);
  // The wrapper never owned the core session, so the manager has to close it; the wrapper is gone
  // from the engine's list afterwards.
  GetVersoEngineInstance()->EngineManager()->CloseSession(bare);
  EXPECT_EQ(Engine()->GetSessionCount(), sessions);
}

}  // namespace

}  // namespace session_database_test
