// A table of a named session that names a database component placed in
// the default session: the component moves to the named session when it is
// free to, stays (and the open is refused) while the default session uses
// it, and a folder's temporary database is never taken from its session.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EngineTestSupport.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/Database.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "datasets/engine/VersoDefs.h"
#include "platform/db/Fields.h"
#include "tests/support/TempFolder.h"

namespace verso_table_session_test {

namespace {

using enginetest::ErrorText;

class VersoTableSession : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineLayer();
    Named = std::make_unique<TVersoSession>(nullptr);
    Named->SetSessionName("Zwei");
    Lauf = std::make_unique<TVersoDatabase>(nullptr);
    Lauf->SetDatabaseName("Lauf");
    Lauf->SetDirectory(Folder.Path());
    TVersoTable maker(nullptr);
    maker.SetDatabaseName(Folder.Path());
    maker.SetTableName("Punch");
    maker.FieldDefs().Add("IdNr", ftInteger, 0, true);
    maker.IndexDefs().Add("", "IdNr", ixPrimary | ixUnique);
    maker.CreateTable(0, 12, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
    Session()->DropConnections();
  }
  void TearDown() override {
    Lauf.reset();
    Named.reset();
    StopEngineLayer();
  }

  std::unique_ptr<TVersoTable> TableOf(const std::string& SessionName, const std::string& DatabaseName) {
    auto table = std::make_unique<TVersoTable>(nullptr);
    table->SetSessionName(SessionName);
    table->SetDatabaseName(DatabaseName);
    table->SetTableName("Punch");
    return table;
  }
  static void Append(TVersoTable& Table, int IdNr) {
    Table.Append();
    Table.FieldByName("IdNr")->SetAsInteger(IdNr);
    Table.Post();
  }

  TTempFolder Folder;
  std::unique_ptr<TVersoSession> Named;
  std::unique_ptr<TVersoDatabase> Lauf;
};

TEST_F(VersoTableSession, AFreeDatabaseMovesToTheTablesSession) {
  ASSERT_EQ(Lauf->Session(), Session());
  auto table = TableOf("Zwei", "Lauf");
  table->Open();
  EXPECT_EQ(Lauf->Session(), Named.get());
  EXPECT_EQ(Lauf->SessionName(), "Zwei");
  EXPECT_EQ(table->Database(), Lauf.get());
  EXPECT_EQ(Named->FindDatabase("Lauf"), Lauf.get());
  EXPECT_EQ(Session()->FindDatabase("Lauf"), nullptr);
  Append(*table, 1);
  EXPECT_EQ(table->RecordCount(), 1);
  table->Close();
  // It stays in its new session; the next open finds it there.
  table->Open();
  EXPECT_EQ(table->Database(), Lauf.get());
  EXPECT_EQ(Lauf->Session(), Named.get());
}

TEST_F(VersoTableSession, ADatabaseTheDefaultSessionUsesStaysAndTheOpenIsRefused) {
  auto mine = TableOf("", "Lauf");
  mine->Open();
  Append(*mine, 1);
  auto theirs = TableOf("Zwei", "Lauf");
  EXPECT_EQ(ErrorText([&] { theirs->Open(); }), "Cannot perform this operation on an open database");
  EXPECT_FALSE(theirs->Active());
  EXPECT_EQ(theirs->Database(), nullptr);
  // Nothing moved: the default session's table goes on working.
  EXPECT_EQ(Lauf->Session(), Session());
  EXPECT_EQ(Named->FindDatabase("Lauf"), nullptr);
  EXPECT_TRUE(mine->Active());
  Append(*mine, 2);
  EXPECT_EQ(mine->RecordCount(), 2);
  mine->Close();
  Lauf->Close();
  theirs->Open();
  EXPECT_EQ(theirs->RecordCount(), 2);
  EXPECT_EQ(Lauf->Session(), Named.get());
}

// Both sessions work in one folder at once, each through a temporary
// database of its own.
TEST_F(VersoTableSession, AFoldersTemporaryDatabaseStaysInItsSession) {
  auto mine = TableOf("", Folder.Path());
  mine->Open();
  TVersoDatabase* standard = mine->Database();
  ASSERT_TRUE(standard->Temporary());
  auto theirs = TableOf("Zwei", Folder.Path());
  theirs->Open();
  EXPECT_NE(theirs->Database(), standard);
  EXPECT_EQ(theirs->Database()->Session(), Named.get());
  EXPECT_EQ(standard->Session(), Session());
  Append(*theirs, 7);
  mine->Refresh();
  EXPECT_EQ(mine->RecordCount(), 1);
}

// A session that does not exist leaves the table in the default session,
// and nothing is moved anywhere.
TEST_F(VersoTableSession, WithoutTheNamedSessionNothingMoves) {
  auto table = TableOf("Drei", "Lauf");
  table->Open();
  EXPECT_EQ(table->Database(), Lauf.get());
  EXPECT_EQ(Lauf->Session(), Session());
}

// OpenDatabase hands out the database the table would use, one user more.
TEST_F(VersoTableSession, OpenDatabaseCountsOneUserUntilCloseDatabase) {
  auto table = TableOf("Zwei", "Lauf");
  TVersoDatabase* database = table->OpenDatabase();
  EXPECT_EQ(database, Lauf.get());
  EXPECT_EQ(database->Session(), Named.get());
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(database->RefCount(), 1);
  EXPECT_EQ(table->Database(), nullptr);  // the table holds nothing itself
  table->CloseDatabase(database);
  EXPECT_EQ(database->RefCount(), 0);
}

}  // namespace

}  // namespace verso_table_session_test
