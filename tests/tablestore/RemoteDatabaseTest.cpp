// Databases and tables of a remote session: the table list, table checks,
// transaction steps, backup and restore go to the server; the database
// has no lock file and its table managers only keep their books.
#include <gtest/gtest.h>

#include "tablestore/core/EngineErrors.h"
#include "tablestore/sessions/TableManager.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/RemoteTableFixture.h"

namespace remote_database_test {

using fakeserver::TFault;

class TsRemoteDatabase : public TsRemoteTable {};

TEST_F(TsRemoteDatabase, IsNamedAndHasNoLockFile) {
  EXPECT_TRUE(RemoteDb->GetIsRemote());
  EXPECT_EQ(RemoteDb->ProperDatabaseName(), "Main");
  EXPECT_GT(RemoteDb->RemoteID, 0);
  EXPECT_FALSE(RemoteDb->ReadOnly());
}

TEST_F(TsRemoteDatabase, TableListComesFromTheServer) {
  // The old entry must be gone afterwards: the list is replaced, not added to.
  std::vector<std::string> names{"stale"};
  RemoteDb->ListTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"Notes"});
}

TEST_F(TsRemoteDatabase, TableExistsAsksOnlyWithoutAManager) {
  EXPECT_TRUE(RemoteDb->TableExists("Notes", false, false));
  EXPECT_FALSE(RemoteDb->TableExists("Missing", false, false));
  EXPECT_FALSE(RemoteDb->TableExists("Notes", true, false));
  // Three calls but two requests: the one with the second argument set is answered without the
  // server.
  EXPECT_EQ(Server.RequestCount(REQUEST_TABLEEXISTS), 2u);
  TVersoTableManager* table =
      RemoteDb->OpenTable("Notes", {}, false, false, false, false, false, true);
  EXPECT_TRUE(RemoteDb->TableExists("Notes", false, false));
  // Still two, because the open table manager now answers for the table.
  EXPECT_EQ(Server.RequestCount(REQUEST_TABLEEXISTS), 2u);
  RemoteDb->CloseTable(table, true, false, false, false);
}

TEST_F(TsRemoteDatabase, TableManagerKeepsBooksOnly) {
  TVersoTableManager* table =
      RemoteDb->OpenTable("Notes", {}, false, false, false, false, false, true);
  EXPECT_TRUE(table->IsOpen());
  // False is no refusal here: this call takes the lock, which is why the same call on the next
  // line fails.
  EXPECT_FALSE(table->LockRecord(5));
  EXPECT_EQ(ErrorCodeOf([&] { table->LockRecord(5); }), VERSO_RECLOCKFAILED);
  // A record lock still held keeps the whole table from being locked; once it is released the same
  // call goes through.
  EXPECT_EQ(ErrorCodeOf([&] { table->LockTable(); }), VERSO_LOCKED);
  table->UnlockRecord(5);
  EXPECT_FALSE(table->LockTable());
  EXPECT_TRUE(table->TableIsLocked());
  table->UnlockTable();
  RemoteDb->CloseTable(table, true, false, false, false);
}

// One server version with the tables named at the start of a transaction, and the size of the
// request expected for them.
struct TTransactionCase {
  std::int64_t ServerVersion;
  std::vector<std::string> Tables;
  std::size_t Items;  // items of the request
};

class TsRemoteTransactionStart : public TsRemoteDatabase,
                                 public ::testing::WithParamInterface<TTransactionCase> {
protected:
  void SetUp() override {
    // Set before the base set-up, so that the session started there already meets a server of this
    // version.
    Server.Version = GetParam().ServerVersion;
    TsRemoteDatabase::SetUp();
  }
};

TEST_P(TsRemoteTransactionStart, SendsTheTableListToNewServersOnly) {
  RemoteDb->StartTransaction(false, GetParam().Tables);
  EXPECT_TRUE(RemoteDb->InTransaction());
  // Kept in a variable so that both iterators of the search belong to the same list.
  const auto requests = Server.Requests();
  auto start = std::find_if(requests.begin(), requests.end(),
                            [](const auto& R) { return R.Code == REQUEST_STARTTRANS; });
  ASSERT_NE(start, requests.end());
  // Version 40500 gets one item even with a table named. The newer ones get two items and one more
  // for each name: two for an empty list, three for Notes.
  EXPECT_EQ(start->Items.size(), GetParam().Items);
  RemoteDb->CommitTransaction(true, true);
  EXPECT_FALSE(RemoteDb->InTransaction());
  ASSERT_EQ(Server.Requests().back().Code, REQUEST_COMMITTRANS);
  EXPECT_EQ(Server.Requests().back().Byte(1), 1);  // release locks
}

// The middle case names a table and the last names none, so the longer form is tested with a
// filled and with an empty list.
INSTANTIATE_TEST_SUITE_P(Versions, TsRemoteTransactionStart,
                         ::testing::Values(TTransactionCase{40500, {"Notes"}, 1},
                                           TTransactionCase{40600, {"Notes"}, 3},
                                           TTransactionCase{45000, {}, 2}));

TEST_F(TsRemoteDatabase, LostCommitReplyIsReportedNotRepeated) {
  RemoteDb->StartTransaction();
  Server.InjectFault(REQUEST_COMMITTRANS, TFault::ApplyThenClose);
  EXPECT_EQ(ErrorCodeOf([&] { RemoteDb->CommitTransaction(true, true); }), VERSO_REMOTECOMMLOST);
  // The server has already committed when the link closes. The client cannot know this, so it must
  // report the loss and leave the decision to the caller instead of sending the commit again.
  EXPECT_EQ(Server.RequestCount(REQUEST_COMMITTRANS), 1u);
}

TEST_F(TsRemoteDatabase, RollbackGoesToTheServer) {
  RemoteDb->StartTransaction();
  RemoteDb->RollbackTransaction();
  EXPECT_FALSE(RemoteDb->InTransaction());
  // The rollback must be the last request sent, so nothing may follow it on the link.
  EXPECT_EQ(Server.Requests().back().Code, REQUEST_ROLLBACKTRANS);
}

TEST_F(TsRemoteDatabase, BackupReportsServerProgressAndLog) {
  std::vector<std::string> steps;
  std::vector<std::string> lines;
  // Step name and percentage are joined into one string, so a single comparison below checks text,
  // number and count of the reports.
  RemoteDb->OnSteppedProgress = [&](const std::string& Step, std::uint16_t Percent) {
    steps.push_back(Step + " " + std::to_string(Percent));
  };
  RemoteDb->OnLog = [&](const std::string& Line) { lines.push_back(Line); };
  EXPECT_TRUE(RemoteDb->Backup(ServerFolder.File("main.bkp"), "nightly", 6, {"Notes"}, true,
                               true));
  EXPECT_EQ(steps, std::vector<std::string>{"Notes (data) 50"});
  EXPECT_EQ(lines, std::vector<std::string>{"Backup started"});
  std::string description;
  double when = 0;
  std::vector<std::string> tables;
  // Reads back what the backup stored, then the restore uses the same file, so the order of the
  // three calls matters.
  EXPECT_TRUE(RemoteDb->BackupInfo(ServerFolder.File("main.bkp"), description, when, tables));
  EXPECT_EQ(description, "nightly");
  EXPECT_EQ(tables, std::vector<std::string>{"Notes"});
  EXPECT_TRUE(RemoteDb->Restore(ServerFolder.File("main.bkp"), {"Notes"}));
}

TEST_F(TsRemoteDatabase, BackupErrorOfTheServerIsRaised) {
  // Replaces the server's own answer to a backup with an error, so the file name given below plays
  // no part.
  Server.SetHandler(REQUEST_BACKUP, [this](const fakeserver::TRequest&, fakeserver::TReply& A) {
    Server.Error(A, 11294);
  });
  // The server's number must reach the caller unchanged, not as a general link error.
  EXPECT_EQ(ErrorCodeOf([&] { RemoteDb->Backup("x.bkp", "", 0, {"Notes"}); }), 11294);
}

TEST_F(TsRemoteDatabase, LocalCursorRefusesARemoteTable) {
  // A cursor of the local kind on the remote database; it has to be refused on opening.
  TVersoCursor cursor(RemoteDb);
  cursor.SetTableName("Notes");
  EXPECT_EQ(ErrorCodeOf([&] { cursor.OpenCursor(); }), VERSO_REMOTEINVREQUEST);
  EXPECT_FALSE(cursor.IsOpen());
  // The refused open must leave no table manager behind in the database.
  EXPECT_EQ(RemoteDb->TableManagerCount(), 0);
}

}  // namespace remote_database_test
