// The table component: binding to a folder database, table names with
// folders, existence, creating a table from its definitions, reading the
// structure back, opening on an index, exclusive opening against another
// process, and the database held only while needed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "TableHolderProcess.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/Database.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "datasets/engine/VersoDefs.h"
#include "platform/db/Fields.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tests/support/TempFolder.h"

namespace verso_table_test {

namespace {

using enginetest::EngineCode;
using enginetest::ErrorText;

// The file's number on its device; ACloseAfter for a handle opened only to ask.
ino_t FileNumber(int AHandle, bool ACloseAfter) {
  // Zeroed because EXPECT_EQ only records a failure and goes on: if fstat fails, for instance on
  // the -1 of a failed open, the function returns 0 and not stack garbage.
  struct stat st {};
  EXPECT_EQ(fstat(AHandle, &st), 0);
  if (ACloseAfter) close(AHandle);
  return st.st_ino;
}

// Gives each test a fresh folder and one closed table component bound to the name "Punch" in it.
// No table exists on disk until a test calls Create, and tests that must read back what was
// written use a second component on the same folder.
class VersoTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineLayer();
    // Lock attempts are kept few and short, so tests in which another process holds the table
    // reach the expected refusal quickly.
    Session()->SetLockRetryCount(1);
    Session()->SetLockWaitTime(1);
    Table = std::make_unique<TVersoTable>(nullptr);
    Table->SetDatabaseName(Folder.Path());
    Table->SetTableName("Punch");
  }
  void TearDown() override {
    // The table has to go before the engine layer stops. Left to the fixture's destructor it would
    // outlive the layer, because members are destroyed after TearDown.
    Table.reset();
    StopEngineLayer();
  }

  // The punch log's shape: IdNr the unique primary key, a chip index.
  void DefinePunchLog(TVersoTable& T) {
    // Both lists are cleared first, so the result is the same whatever definitions the component
    // already held.
    T.FieldDefs().Clear();
    T.FieldDefs().Add("IdNr", ftInteger, 0, true);
    T.FieldDefs().Add("TransOK", ftBoolean);
    T.FieldDefs().Add("ChipNr", ftInteger);
    T.FieldDefs().Add("Client", ftString, 20);
    T.IndexDefs().Clear();
    T.IndexDefs().Add("", "IdNr", ixPrimary | ixUnique);
    T.IndexDefs().Add("ChipIdx", "ChipNr", 0);
  }
  // Builds the table from the component's definitions, or from its field objects when there are
  // none, and leaves the component closed. Tests call Open themselves before touching records.
  void Create(TVersoTable& T) { T.CreateTable(0, 12, 0, false, "", "", 4096, 512, 0, "", nullptr, "", ""); }
  // Needs an open table. TransOK is derived from the key (IdNr 2 gives true, 3 gives false) and
  // Client is left unset, which Post accepts because only IdNr is required.
  void AppendPunch(int IdNr, int ChipNr) {
    Table->Append();
    Table->FieldByName("IdNr")->SetAsInteger(IdNr);
    Table->FieldByName("TransOK")->SetAsBoolean(IdNr % 2 == 0);
    Table->FieldByName("ChipNr")->SetAsInteger(ChipNr);
    Table->Post();
  }
  // Walks the whole table in the order of the current index, so the returned sequence shows which
  // index is active. The cursor is left at the end; a caller that needs a certain record must
  // position again.
  std::vector<int> Column(const std::string& Name) {
    std::vector<int> values;
    for (Table->First(); !Table->Eof(); Table->Next()) values.push_back(Table->FieldByName(Name)->AsInteger());
    return values;
  }

  TTempFolder Folder;
  std::unique_ptr<TVersoTable> Table;
};

TEST_F(VersoTableTest, ATableNameWithAFolderSetsTheDatabaseName) {
  TVersoTable table(nullptr);
  // Everything up to the last separator becomes the database name, with backslashes turned into
  // slashes and the final one kept; the rest, "Punch", is the table name.
  table.SetTableName("C:\\Daten\\Lauf\\Punch");
  EXPECT_EQ(table.DatabaseName(), "C:/Daten/Lauf/");
  EXPECT_EQ(table.TableName(), "Punch");
  // A second name with a folder replaces the database name set by the first. Folder.Path() already
  // ends in a separator, so the name can be appended directly.
  table.SetTableName(Folder.Path() + "Stempel");
  EXPECT_EQ(table.DatabaseName(), Folder.Path());
  EXPECT_EQ(table.TableName(), "Stempel");
}

TEST_F(VersoTableTest, ExistsAnswersWithoutOpeningTheTable) {
  TVersoTable unnamed(nullptr);
  // With neither a table name nor a database name the answer is false, not an error.
  EXPECT_FALSE(unnamed.Exists());
  EXPECT_FALSE(Table->Exists());
  // Asking must not create the file as a side effect, nor leave the component holding a database.
  EXPECT_FALSE(std::filesystem::exists(Folder.File("Punch.dat")));
  EXPECT_EQ(Table->Database(), nullptr);
  DefinePunchLog(*Table);
  Create(*Table);
  EXPECT_TRUE(Table->Exists());
  EXPECT_FALSE(Table->Active());
  EXPECT_EQ(Table->Database(), nullptr);
}

TEST_F(VersoTableTest, ACreatedTableReadsBackItsStructure) {
  DefinePunchLog(*Table);
  Create(*Table);
  TVersoTable reader(nullptr);
  reader.SetDatabaseName(Folder.Path());
  reader.SetTableName("Punch");
  // The reader has no definitions of its own, so whatever is compared below was read from the
  // stored table, without opening the component.
  reader.FieldDefs().Update();
  // An assertion that stops the test, because the loop below indexes four items.
  ASSERT_EQ(reader.FieldDefs().Count(), 4);
  const std::vector<std::pair<std::string, TFieldType>> expected = {
      {"IdNr", ftInteger}, {"TransOK", ftBoolean}, {"ChipNr", ftInteger}, {"Client", ftString}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(reader.FieldDefs().Items(i)->Name(), expected[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(reader.FieldDefs().Items(i)->DataType(), expected[static_cast<std::size_t>(i)].second);
    // Field numbers start at 1 while the list starts at 0, so item 0 is field 1 and item 3 is
    // field 4.
    EXPECT_EQ(reader.FieldDefs().Items(i)->FieldNo(), i + 1);
  }
  EXPECT_EQ(reader.FieldDefs().Find("Client")->Size(), 20);
  EXPECT_TRUE(reader.FieldDefs().Find("IdNr")->Required());
  EXPECT_FALSE(reader.StoreDefs);
  reader.IndexDefs().Update();
  ASSERT_EQ(reader.IndexDefs().Count(), 2);
  EXPECT_EQ(reader.IndexDefs().Items(0)->Fields(), "IdNr");
  // Masked to the two bits in question, so further option bits would not fail the comparison.
  EXPECT_EQ(reader.IndexDefs().Items(0)->Options() & (ixPrimary | ixUnique), ixPrimary | ixUnique);
  EXPECT_EQ(reader.IndexDefs().Items(1)->Name(), "ChipIdx");
  EXPECT_EQ(reader.Database(), nullptr);
}

TEST_F(VersoTableTest, CreatingOverAnExistingTableFailsAndLeavesItClosed) {
  DefinePunchLog(*Table);
  Create(*Table);
  // The definitions are unchanged, so the refusal comes from the table already on disk. The failed
  // call must also give back the database it used.
  EXPECT_EQ(EngineCode([&] { Create(*Table); }), 13060);
  EXPECT_FALSE(Table->Active());
  EXPECT_EQ(Table->Database(), nullptr);
}

TEST_F(VersoTableTest, WithoutDefinitionsTheTableIsMadeFromItsFields) {
  // No FieldDefs are added in this test, so CreateTable has only these field objects to go by; the
  // required flag and the size of 12 must reach the stored table.
  auto* nr = new TIntegerField(Table.get());
  nr->SetFieldName("Nr");
  nr->SetRequired(true);
  nr->SetDataSet(Table.get());
  auto* name = new TStringField(Table.get());
  name->SetFieldName("Name");
  name->SetSize(12);
  name->SetDataSet(Table.get());
  Create(*Table);
  TVersoTable reader(nullptr);
  reader.SetTableName(Folder.Path() + "Punch");
  reader.FieldDefs().Update();
  ASSERT_EQ(reader.FieldDefs().Count(), 2);
  EXPECT_TRUE(reader.FieldDefs().Find("Nr")->Required());
  EXPECT_EQ(reader.FieldDefs().Find("Name")->Size(), 12);
  Table->Open();
  // Opening binds the existing field object to the column and does not make a second one, hence
  // the comparison of pointers.
  EXPECT_EQ(Table->FieldByName("Name"), name);
}

TEST_F(VersoTableTest, APrimaryIndexDefinedLaterMovesToTheFront) {
  Table->FieldDefs().Add("Nr", ftInteger, 0, true);
  Table->FieldDefs().Add("Name", ftString, 10);
  // The secondary index is defined first on purpose: creation has to move the primary one to
  // position 0.
  Table->IndexDefs().Add("NameIdx", "Name", 0);
  Table->IndexDefs().Add("", "Nr", ixPrimary | ixUnique);
  Create(*Table);
  EXPECT_EQ(Table->IndexDefs().Items(0)->Fields(), "Nr");
  // Marks the list as out of date so that Update reads it again; the order is then checked as
  // stored and not just as rearranged in memory.
  Table->IndexDefs().SetUpdated(false);
  Table->IndexDefs().Update();
  EXPECT_EQ(Table->IndexDefs().Items(0)->Fields(), "Nr");
  EXPECT_EQ(Table->IndexDefs().Items(1)->Name(), "NameIdx");

  TVersoTable second(nullptr);
  second.SetDatabaseName(Folder.Path());
  second.SetTableName("Zwei");
  second.FieldDefs().Add("Nr", ftInteger);
  second.IndexDefs().Add("", "Nr", ixPrimary);
  // A second primary index is refused before anything is created, which the Exists check after it
  // confirms.
  second.IndexDefs().Add("Auch", "Nr", ixPrimary);
  EXPECT_EQ(ErrorText([&] { Create(second); }), "Only one primary index allowed per table");
  EXPECT_FALSE(second.Exists());
}

TEST_F(VersoTableTest, RecordsAppendedThroughTheTableComeBackByIndex) {
  DefinePunchLog(*Table);
  Create(*Table);
  Table->Open();
  EXPECT_NE(Table->Database(), nullptr);
  // Chip numbers run against the keys so the two orders differ: by ChipNr 100, 200, 300 the keys
  // come out as 2, 3, 1.
  for (const auto& [idNr, chipNr] : std::vector<std::pair<int, int>>{{1, 300}, {2, 100}, {3, 200}}) AppendPunch(idNr, chipNr);
  Table->FlushBuffers();
  EXPECT_EQ(Column("IdNr"), (std::vector<int>{1, 2, 3}));
  // Finds the index by its fields, here ChipIdx, and switches to it while the table is open.
  Table->SetIndexFieldNames("ChipNr");
  EXPECT_EQ(Column("IdNr"), (std::vector<int>{2, 3, 1}));
  // An empty index name goes back to the primary key's order.
  Table->SetIndexName("");
  EXPECT_EQ(Column("IdNr"), (std::vector<int>{1, 2, 3}));
  // No index covers Client. The expected text is in a single-byte encoding, where \xFC is one u
  // umlaut.
  EXPECT_EQ(ErrorText([&] { Table->SetIndexFieldNames("Client"); }), "Kein Index f\xFCr die Felder 'Client' vorhanden");
  Table->Close();
  EXPECT_EQ(Table->Database(), nullptr);
  // Chosen while closed, the index takes effect with the next Open.
  Table->SetIndexName("ChipIdx");
  Table->Open();
  EXPECT_EQ(Column("ChipNr"), (std::vector<int>{100, 200, 300}));
}

TEST_F(VersoTableTest, OpeningNeedsATableNameAndAnExistingTable) {
  TVersoTable unnamed(nullptr);
  unnamed.SetDatabaseName(Folder.Path());
  // A missing name is reported as a message text, while a name without a table behind it gives the
  // engine's code 11010 below.
  EXPECT_EQ(ErrorText([&] { unnamed.Open(); }), "Missing table name");
  EXPECT_EQ(EngineCode([&] { Table->Open(); }), 11010);
  EXPECT_FALSE(Table->Active());
  EXPECT_EQ(Table->Database(), nullptr);
}

TEST_F(VersoTableTest, BindingPropertiesChangeOnlyWhileClosed) {
  DefinePunchLog(*Table);
  Create(*Table);
  Table->Open();
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // two f's of the next word would become part of \xF6. After \xFC comes an h, which ends the
  // escape by itself.
  const std::string refused = "Operation bei ge\xF6" "ffneter Datenmenge nicht ausf\xFChrbar";
  EXPECT_EQ(ErrorText([&] { Table->SetExclusive(true); }), refused);
  EXPECT_EQ(ErrorText([&] { Table->SetTableName("Anders"); }), refused);
  EXPECT_EQ(ErrorText([&] { Table->SetDatabaseName("/tmp/"); }), refused);
  EXPECT_EQ(Table->TableName(), "Punch");
}

TEST_F(VersoTableTest, AReadOnlyTableRefusesEdits) {
  DefinePunchLog(*Table);
  Create(*Table);
  Table->SetReadOnly(true);
  Table->Open();
  EXPECT_FALSE(Table->CanModify());
  // The refusal comes at Append already, before any field is set or posted.
  EXPECT_EQ(ErrorText([&] { Table->Append(); }), "Schreibgesch\xFCtzte Datenmenge kann nicht ge\xE4ndert werden");
}

TEST_F(VersoTableTest, AlteringAddsAFieldAfterTheHighestNumberAndKeepsTheRecords) {
  DefinePunchLog(*Table);
  Create(*Table);
  Table->Open();
  AppendPunch(1, 500);
  Table->Close();
  // The four existing definitions keep the numbers 1 to 4, so the new field is given 5, and it
  // must carry that number after reopening too.
  Table->FieldDefs().Add("Station", ftSmallint);
  Table->AlterTable(0, 12, 1, false, "", "", 4096, 512, -1, "", nullptr, "", "", true);
  EXPECT_EQ(Table->FieldDefs().Find("Station")->FieldNo(), 5);
  Table->Open();
  EXPECT_EQ(Table->FieldByName("ChipNr")->AsInteger(), 500);
  // A record written before the change has no value for the new field and reads as null, while its
  // old values stay.
  EXPECT_TRUE(Table->FieldByName("Station")->IsNull());
  EXPECT_EQ(Table->FieldByName("Station")->FieldNo(), 5);
}

TEST_F(VersoTableTest, AnExclusiveOpenFailsWhileAnotherProcessHoldsTheTable) {
  DefinePunchLog(*Table);
  Create(*Table);
  TTableHolderProcess holder(Folder.Path(), "Punch");
  // Without a holder the exclusive open would succeed and the test would prove nothing, so it
  // stops here.
  ASSERT_TRUE(holder.Holding());
  Table->SetExclusive(true);
  EXPECT_EQ(EngineCode([&] { Table->Open(); }), 11013);
  EXPECT_FALSE(Table->Active());
  EXPECT_EQ(Table->Database(), nullptr);
  EXPECT_EQ(holder.Release(), 0);
  // The same component opens once the holder is gone, still exclusive; the failed attempt needs no
  // reset.
  Table->Open();
  EXPECT_TRUE(Table->Active());
}

// The flush handed to another thread gets handles of the table's own files,
// opened anew: they hold none of the table's locks, so the table closes and
// opens exclusively again while they are still open.
TEST_F(VersoTableTest, DeferredFlushHandlesNameTheTablesFilesAndHoldNoLocks) {
  DefinePunchLog(*Table);
  Create(*Table);
  Table->SetExclusive(true);
  Table->Open();
  AppendPunch(1, 300);
  // The caller owns these handles and has to close them, as the end of the test does.
  const std::vector<int> handles = Table->FlushBuffersDeferred();
  ASSERT_EQ(handles.size(), 2u) << "data and index file";
  std::set<ino_t> tableFiles;
  for (const auto& entry : std::filesystem::directory_iterator(Folder.Path()))
    tableFiles.insert(FileNumber(open(entry.path().c_str(), O_RDONLY | O_CLOEXEC), true));
  std::set<ino_t> flushed;
  for (const int handle : handles) flushed.insert(FileNumber(handle, false));
  // Two distinct file numbers rule out the same file being handed out twice.
  EXPECT_EQ(flushed.size(), 2u);
  for (const ino_t file : flushed) EXPECT_TRUE(tableFiles.count(file)) << "a file of the table";
  Table->Close();
  Table->Open();
  EXPECT_TRUE(Table->Active());
  for (const int handle : handles) {
    // The handles stay usable although the table was closed and reopened in between.
    EXPECT_EQ(fdatasync(handle), 0);
    close(handle);
  }
  EXPECT_EQ(Column("ChipNr"), std::vector<int>{300});
}

// ---- Whole-table operations ----------------------------------------------------

const std::string kRefusedOpen = "Operation bei ge\xF6" "ffneter Datenmenge nicht ausf\xFChrbar";
const std::string kRefusedClosed = "Operation bei geschlossener Datenmenge nicht ausf\xFChrbar";

TEST_F(VersoTableTest, OperationsThatNeedAClosedOrOpenTableRefuseTheOtherState) {
  DefinePunchLog(*Table);
  Create(*Table);
  EXPECT_EQ(ErrorText([&] { Table->LockTable(); }), kRefusedClosed);
  EXPECT_EQ(ErrorText([&] { Table->UnlockTable(); }), kRefusedClosed);
  Table->Open();
  AppendPunch(1, 100);
  EXPECT_EQ(ErrorText([&] { Table->DeleteTable(); }), kRefusedOpen);
  EXPECT_EQ(ErrorText([&] { Table->RenameTable("Anders"); }), kRefusedOpen);
  Table->Close();
  EXPECT_TRUE(Table->Exists());
  Table->Open();
  // The record is still there under the old name, so neither refused call did part of its work.
  EXPECT_EQ(Table->RecordCount(), 1);
}

TEST_F(VersoTableTest, DeleteAndRenameWorkOnTheClosedTableAndFollowItsName) {
  DefinePunchLog(*Table);
  Create(*Table);
  Table->RenameTable("Renamed.dat");
  // The extension is dropped from the new name, and the component goes on naming the renamed
  // table.
  EXPECT_EQ(Table->TableName(), "Renamed");
  EXPECT_TRUE(Table->Exists());
  EXPECT_FALSE(std::filesystem::exists(Folder.File("Punch.dat")));
  EXPECT_EQ(Table->Database(), nullptr);
  Table->DeleteTable();
  EXPECT_FALSE(Table->Exists());
  EXPECT_EQ(EngineCode([&] { Table->DeleteTable(); }), 11010);
  EXPECT_EQ(Table->Database(), nullptr);
}

TEST_F(VersoTableTest, EmptyingKeepsTheStructureAndNeedsAnExclusiveCursor) {
  DefinePunchLog(*Table);
  Create(*Table);
  Table->Open();
  AppendPunch(1, 100);
  AppendPunch(2, 200);
  // A shared open cursor refuses; the records stay.
  EXPECT_EQ(EngineCode([&] { Table->EmptyTable(); }), 10253);
  EXPECT_EQ(Table->RecordCount(), 2);
  Table->Close();
  // On a closed table this works without Exclusive being set; only an already open shared cursor
  // is refused.
  Table->EmptyTable();
  Table->Open();
  EXPECT_EQ(Table->RecordCount(), 0);
  EXPECT_EQ(Table->FieldCount(), 4);
  AppendPunch(3, 300);
  Table->Close();
  Table->SetExclusive(true);
  Table->Open();
  Table->Edit();
  Table->FieldByName("ChipNr")->SetAsInteger(301);
  // The pending edit is posted, then everything goes.
  Table->EmptyTable();
  EXPECT_EQ(Table->State(), dsBrowse);
  // Eof and Bof both true is the mark of an empty dataset.
  EXPECT_TRUE(Table->Eof());
  EXPECT_TRUE(Table->Bof());
  EXPECT_EQ(Table->RecordCount(), 0);
  // The cursor that emptied the table can go on appending, and only the new key is found
  // afterwards.
  AppendPunch(4, 400);
  EXPECT_EQ(Column("IdNr"), (std::vector<int>{4}));
}

TEST_F(VersoTableTest, TheTableLockIsTakenOnlyOnASharedCursor) {
  DefinePunchLog(*Table);
  Create(*Table);
  Table->Open();
  Table->LockTable();
  EXPECT_TRUE(Table->TableIsLocked());
  Table->UnlockTable();
  EXPECT_FALSE(Table->TableIsLocked());
  Table->Close();
  Table->SetExclusive(true);
  Table->Open();
  Table->LockTable();
  // On an exclusive cursor LockTable raises no error but takes no lock; the exclusive open keeps
  // others out already.
  EXPECT_FALSE(Table->TableIsLocked());
}

TEST_F(VersoTableTest, TheLocaleOfAClosedTableComesFromItsHeader) {
  DefinePunchLog(*Table);
  Create(*Table);
  EXPECT_EQ(Table->LocaleID(), 0);
  EXPECT_FALSE(Table->Active());
  EXPECT_EQ(Table->Database(), nullptr);
  Table->Open();
  EXPECT_EQ(Table->LocaleID(), 0);
}

TEST_F(VersoTableTest, OperationsRefusedWhileAnotherProcessHoldsTheTableLeaveNothingBehind) {
  DefinePunchLog(*Table);
  Create(*Table);
  Table->Open();
  AppendPunch(1, 100);
  Table->Close();
  TTableHolderProcess holder(Folder.Path(), "Punch");
  ASSERT_TRUE(holder.Holding());
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"EmptyTable", [&] { Table->EmptyTable(); }},
      {"DeleteTable", [&] { Table->DeleteTable(); }},
      {"RenameTable", [&] { Table->RenameTable("Anders"); }},
  };
  for (const auto& [name, operation] : refused) {
    EXPECT_EQ(EngineCode(operation), 11013) << name;
    EXPECT_FALSE(Table->Active()) << name;
    EXPECT_EQ(Table->Database(), nullptr) << name;
  }
  // A refused rename must leave the component's name alone, or the steps below would look for a
  // table "Anders".
  EXPECT_EQ(Table->TableName(), "Punch");
  EXPECT_EQ(holder.Release(), 0);
  // Nothing of the refused operations holds the table any more.
  Table->SetExclusive(true);
  Table->Open();
  // The count of 1 shows that the refused EmptyTable removed nothing.
  EXPECT_EQ(Table->RecordCount(), 1);
  Table->Close();
  Table->EmptyTable();
  Table->Open();
  EXPECT_EQ(Table->RecordCount(), 0);
}

// Definitions beyond what a table can hold are refused by the engine's
// limits before anything is written.
TEST_F(VersoTableTest, DefinitionsBeyondTheTablesLimitsAreRefused) {
  struct Case {
    const char* What;
    int Fields;
    int SecondaryIndexes;
    std::uint16_t Code;
  };
  // Each case goes over one limit only: 1025 fields with no secondary index, then too many indexes
  // on few fields. 41 fields are needed because secondary index i is on field i + 1, so I40 lies
  // on F41.
  const std::vector<Case> cases = {
      {"1025 fields", 1025, 0, 9492},
      {"31 secondary indexes", 41, 31, 9487},
      {"40 secondary indexes", 41, 40, 9487},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TVersoTable table(nullptr);
    table.SetDatabaseName(Folder.Path());
    table.SetTableName("Wide");
    for (int i = 1; i <= c.Fields; ++i) table.FieldDefs().Add("F" + std::to_string(i), ftInteger);
    table.IndexDefs().Add("", "F1", ixPrimary | ixUnique);
    // Starts at F2, since F1 already carries the primary index.
    for (int i = 1; i <= c.SecondaryIndexes; ++i)
      table.IndexDefs().Add("I" + std::to_string(i), "F" + std::to_string(i + 1), 0);
    EXPECT_EQ(EngineCode([&] { Create(table); }), c.Code);
    // Every case uses the same name, so a table left behind by one refusal would show up here.
    EXPECT_FALSE(table.Exists());
    EXPECT_EQ(table.Database(), nullptr);
  }
}

}  // namespace

}  // namespace verso_table_test
