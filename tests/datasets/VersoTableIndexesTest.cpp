// The table component's index management and whole-table checks: indexes
// added and deleted on a closed or open table and the index list
// afterwards, searches and ranges on a compound key, verify and repair with
// their reports, and operations refused on a shared table or one another
// process holds, which leave the table as open or closed as it was.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChipTableSupport.h"
#include "EngineTestSupport.h"
#include "TableHolderProcess.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "datasets/engine/VersoDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "tablestore/expr/EngineError.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/FaultyFile.h"

namespace verso_table_indexes_test {

namespace {

using enginetest::EngineCode;

// Chips IdNr 1 to 6, ChipNr = 100 * (IdNr % 3), Client "A" for odd IdNr,
// "B" for even ones.
class VersoTableIndexes : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineLayer();
    // Set after StartEngineLayer and before the first open. One retry with a wait of 1 keeps the
    // lock refusals below short, where a second process holds the table.
    Session()->SetLockRetryCount(1);
    Session()->SetLockWaitTime(1);
    Table = std::make_unique<TVersoTable>(nullptr);
    datasettest::CreateChipTable(*Table, Folder.Path(), "Chips");
    // The records are written with the table held exclusively, then the flag is cleared on the
    // closed table. Each test therefore starts closed and in shared mode, and one that needs the
    // table alone has to ask for it again before opening.
    Table->SetExclusive(true);
    Table->Open();
    for (int idNr = 1; idNr <= 6; ++idNr) {
      Table->Append();
      Table->FieldByName("IdNr")->SetAsInteger(idNr);
      // Gives ChipNr 100, 200, 0, 100, 200, 0 for IdNr 1 to 6, so each number occurs twice, once
      // with client A and once with client B. The orders expected below follow from this.
      Table->FieldByName("ChipNr")->SetAsInteger(100 * (idNr % 3));
      Table->FieldByName("Client")->SetAsString(idNr % 2 ? "A" : "B");
      Table->Post();
    }
    Table->Close();
    Table->SetExclusive(false);
  }
  void TearDown() override {
    // The component has to go before the engine layer stops; left to the fixture's destructor, it
    // would be destroyed after the layer is down.
    Table.reset();
    StopEngineLayer();
  }
  // Returns the names in the order the table lists them, unsorted. The primary index goes by the
  // empty name, so "" stands first in the expected lists.
  std::vector<std::string> IndexNames() {
    TStringList list;
    Table->GetIndexNames(list);
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
    return names;
  }
  // Walks the records in the order of the active index and inside the range in force, if there is
  // one. The walk moves the cursor to the end, so a test that checks the current record afterwards
  // has to position it first.
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (Table->First(); !Table->Eof(); Table->Next()) ids.push_back(Table->FieldByName("IdNr")->AsInteger());
    return ids;
  }
  int CurrentId() const { return Table->FieldByName("IdNr")->AsInteger(); }

  TTempFolder Folder;
  std::unique_ptr<TVersoTable> Table;
};

// An operation on a closed table runs on a cursor of its own, whose close
// writes what the operation left in the cache: a close that cannot write
// fails the operation instead of passing for done.
TEST_F(VersoTableIndexes, AClosedTablesOperationFailsWithItsClose) {
  TFaultyFilePlan plan;
  // Confines the faults to this test's folder. With a limit of 0 the disk counts as full from the
  // start, and the inner block ends the fault scope before the checks and TearDown run.
  plan.SetFolderFilter(Folder.Path());
  plan.DiskFullAfter(0);
  std::uint16_t code = 0;
  {
    TFaultyFileScope scope(plan);
    code = EngineCode([&] { Table->EmptyTable(); });
  }
  EXPECT_EQ(code, 9218);  // the write error
  // Shows that the error came from an injected fault and not from some other failure.
  EXPECT_GT(plan.FaultsInjected(), 0);
  EXPECT_FALSE(Table->Active());
}

// Runs the same additions and deletions on a closed table and on one opened exclusively. Each pass
// deletes both indexes it added, so the second can use the same names again.
TEST_F(VersoTableIndexes, IndexesAddedAndDeletedShowInTheIndexList) {
  struct TCase {
    const char* Name;
    bool Open;
  };
  for (const TCase& c : {TCase{"closed", false}, TCase{"open exclusive", true}}) {
    SCOPED_TRACE(c.Name);
    Table->SetExclusive(c.Open);
    if (c.Open) Table->Open();
    Table->AddIndex("ClientIdx", "Client", ixCaseInsensitive);
    Table->AddIndex("ChipDesc", "ChipNr", ixDescending);
    // New indexes are appended in the order they were added: ClientIdx stands before ChipDesc
    // although it sorts after it.
    EXPECT_EQ(IndexNames(), (std::vector<std::string>{"", "ChipIdx", "ClientIdx", "ChipDesc"}));
    const TVersoIndexDef* desc = Table->IndexDefs().Find("ChipDesc");
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->DescFields(), "ChipNr");
    Table->DeleteIndex("ClientIdx");
    EXPECT_EQ(IndexNames(), (std::vector<std::string>{"", "ChipIdx", "ChipDesc"}));
    EXPECT_EQ(Table->Active(), c.Open);
    Table->DeleteIndex("ChipDesc");
    Table->Close();
  }
  // Reopening shows that four index additions and four deletions over the two passes cost no
  // record.
  Table->Open();
  EXPECT_EQ(Table->RecordCount(), 6);
}

TEST_F(VersoTableIndexes, DeletingTheActiveIndexFallsBackToThePrimaryOrder) {
  Table->SetExclusive(true);
  Table->Open();
  Table->AddIndex("ChipClient", "ChipNr;Client", 0);
  Table->SetIndexName("ChipClient");
  // Sorted by ChipNr, then Client: 0/A is 3, 0/B is 6, 100/A is 1, 100/B is 4, 200/A is 5 and
  // 200/B is 2.
  EXPECT_EQ(Ids(), (std::vector<int>{3, 6, 1, 4, 5, 2}));
  // Written in lower case on purpose: the index is found whatever the case of its name.
  Table->DeleteIndex("chipclient");
  EXPECT_EQ(Table->IndexName(), "");
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  Table->SetIndexName("ChipIdx");
  Table->DeleteAllIndexes();
  EXPECT_EQ(Table->IndexName(), "");
  // With the indexes gone the number of records is checked, not their order. The name list still
  // holds the empty name.
  EXPECT_EQ(Ids().size(), 6u);
  EXPECT_EQ(IndexNames(), (std::vector<std::string>{""}));
  EXPECT_EQ(EngineCode([&] { Table->DeleteIndex("Gone"); }), 10022);
  EXPECT_TRUE(Table->Active());
}

TEST_F(VersoTableIndexes, APrimaryIndexAddedToTheOpenTableOrdersItsRecords) {
  Table->Close();
  // Clears the way for a different primary index, which is then added under the empty name.
  Table->DeleteAllIndexes();
  Table->SetExclusive(true);
  Table->Open();
  Table->AddIndex("", "Client;IdNr", ixPrimary | ixUnique);
  // Client A holds 1, 3, 5 and client B holds 2, 4, 6. Last therefore lands on 6, and its new
  // client "0" sorts before "A", which moves it to the front.
  EXPECT_EQ(Ids(), (std::vector<int>{1, 3, 5, 2, 4, 6}));
  Table->Last();
  Table->Edit();
  Table->FieldByName("Client")->SetAsString("0");
  Table->Post();
  EXPECT_EQ(Ids(), (std::vector<int>{6, 1, 3, 5, 2, 4}));
}

// Clients A and B have three records each, so a unique index on Client can keep two of the six.
// The OnDataLost handler decides through Continue whether the build goes on; stopping it makes
// AddIndex return without an error.
TEST_F(VersoTableIndexes, AUniqueIndexReportsTheRecordsItWouldDrop) {
  Table->SetExclusive(true);
  std::vector<std::uint16_t> progress;
  int reported = 0;
  Table->OnIndexProgress = [&](TObject*, std::uint16_t Percent) { progress.push_back(Percent); };
  Table->OnDataLost = [&](TObject*, TDataLossCause Cause, const std::string&, bool& Continue, bool&) {
    EXPECT_EQ(Cause, dlKeyViolation);
    ++reported;
    Continue = false;
  };
  // Stopped at the first duplicate: no index, no record lost.
  Table->AddIndex("UniqueClient", "Client", ixUnique);
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(IndexNames(), (std::vector<std::string>{"", "ChipIdx"}));
  Table->Open();
  EXPECT_EQ(Table->RecordCount(), 6);
  Table->Close();
  // Going on keeps the first record of each client.
  Table->OnDataLost = [&](TObject*, TDataLossCause, const std::string&, bool& Continue, bool&) { Continue = true; };
  Table->AddIndex("UniqueClient", "Client", ixUnique);
  Table->Open();
  // Records 1 and 2 remain, the first of A and of B; the other four repeat a client and are
  // dropped.
  EXPECT_EQ(Table->RecordCount(), 2);
  EXPECT_FALSE(progress.empty());
}

// ---- Compound keys --------------------------------------------------------------

TEST_F(VersoTableIndexes, CompoundKeysFindAndRangeOnTheirLeadingFields) {
  Table->SetExclusive(true);
  Table->AddIndex("ClientChip", "Client;ChipNr", 0);
  // Chosen while the table is closed, the field list takes effect when it opens. The index order
  // is then 3, 1, 5 for client A and 6, 4, 2 for client B.
  Table->SetIndexFieldNames("Client;ChipNr");
  Table->Open();
  // Client A: IdNr 1 (100), 3 (0), 5 (200); client B: 2 (200), 4 (100), 6 (0).
  struct TFind {
    std::vector<Variant> Key;
    bool Found;
    int Id;
  };
  const std::vector<TFind> finds = {
      {{Variant("A"), Variant(200)}, true, 5},
      {{Variant("B"), Variant(0)}, true, 6},
      {{Variant("B")}, true, 6},
      {{Variant("A"), Variant(150)}, false, 2},
      {{Variant("C")}, false, 2},
  };
  for (const TFind& f : finds) {
    // Starts each search from record 2, the last in this order, so a failed FindKey that leaves
    // the cursor alone shows up as Id 2. The key "B" alone matches on the leading field and stops
    // at the first B record, 6.
    Table->Last();
    EXPECT_EQ(Table->FindKey(f.Key), f.Found) << f.Key.size();
    EXPECT_EQ(CurrentId(), f.Id);
  }
  struct TNearest {
    std::vector<Variant> Key;
    int Id;
  };
  // A missing key leads to the next greater one: A/150 goes to A/200 (5), A/250 passes the end of
  // client A to B/0 (6), and B/50 goes to B/100 (4).
  for (const TNearest& n : std::vector<TNearest>{{{Variant("A"), Variant(150)}, 5},
                                                  {{Variant("A"), Variant(250)}, 6},
                                                  {{Variant("B"), Variant(50)}, 4}}) {
    Table->FindNearest(n.Key);
    EXPECT_EQ(CurrentId(), n.Id);
  }
  Table->SetKey();
  Table->FieldByName("Client")->SetAsString("B");
  Table->FieldByName("ChipNr")->SetAsInteger(100);
  EXPECT_TRUE(Table->GotoKey());
  EXPECT_EQ(CurrentId(), 4);
  // Both ends are included and compared as whole keys, not field by field: from A/100 to B/100 lie
  // 1, 5, 6, 4, among them B/0 although 0 is below 100. A range given by Client alone covers all
  // of that client's records.
  Table->SetRange({Variant("A"), Variant(100)}, {Variant("B"), Variant(100)});
  EXPECT_TRUE(Table->Ranged());
  EXPECT_EQ(Ids(), (std::vector<int>{1, 5, 6, 4}));
  Table->SetRange({Variant("B")}, {Variant("B")});
  EXPECT_EQ(Ids(), (std::vector<int>{6, 4, 2}));
  Table->CancelRange();
  EXPECT_EQ(Table->RecordCount(), 6);
}

// ---- Checks and refused operations --------------------------------------------------

TEST_F(VersoTableIndexes, VerifyAndRepairReportTheirStepsAndFindings) {
  std::vector<std::string> steps;
  std::vector<std::string> findings;
  Table->OnVerifyProgress = [&](TObject*, const std::string& Step, std::uint16_t) { steps.push_back(Step); };
  Table->OnRepairLog = [&](TObject*, const std::string& Text) { findings.push_back(Text); };
  EXPECT_TRUE(Table->VerifyTable());
  EXPECT_FALSE(steps.empty());
  EXPECT_TRUE(Table->RepairTable(true));
  // After checks on a closed table the component is attached to no database.
  EXPECT_EQ(Table->Database(), nullptr);
  Table->Open();
  EXPECT_EQ(Table->RecordCount(), 6);
  EXPECT_EQ(Table->PhysicalRecordCount(), 6);
  EXPECT_GT(Table->TableSize(), 0);
  EXPECT_EQ(Table->GetBlobSpaceUsed(), 0);
  // The literal is split after \xF6 because a hex escape takes in all hex digits that follow, and
  // the "ff" of the next letters would become part of it.
  const std::string kOpen = "Operation bei ge\xF6" "ffneter Datenmenge nicht ausf\xFChrbar";
  EXPECT_EQ(enginetest::ErrorText([&] { Table->VerifyTable(); }), kOpen);
  EXPECT_EQ(enginetest::ErrorText([&] { Table->RepairTable(false); }), kOpen);
}

TEST_F(VersoTableIndexes, CopyOptimizeAndUpgradeRunOnTheirCursors) {
  std::vector<std::uint16_t> copied;
  std::vector<std::string> upgradeLog;
  Table->OnCopyProgress = [&](TObject*, std::uint16_t Percent) { copied.push_back(Percent); };
  Table->OnUpgradeLog = [&](TObject*, const std::string& Text) { upgradeLog.push_back(Text); };
  Table->OptimizeTable("ChipIdx", true);
  Table->UpgradeTable();
  EXPECT_FALSE(upgradeLog.empty());
  Table->Open();
  Table->Next();
  Table->Next();
  Table->CopyTable("", "Copy", true);
  EXPECT_TRUE(Table->Active());
  // Two Next calls from record 1 lead to 3, and copying the open table leaves the cursor there.
  // Optimizing by ChipIdx has not changed the order in which the table is read.
  EXPECT_EQ(CurrentId(), 3);
  EXPECT_FALSE(copied.empty());
  const std::string kOpen = "Operation bei ge\xF6" "ffneter Datenmenge nicht ausf\xFChrbar";
  EXPECT_EQ(enginetest::ErrorText([&] { Table->OptimizeTable("", true); }), kOpen);
  EXPECT_EQ(enginetest::ErrorText([&] { Table->UpgradeTable(); }), kOpen);
  TVersoTable copy(nullptr);
  copy.SetDatabaseName(Folder.Path());
  copy.SetTableName("Copy");
  // Runs on a closed component. With false as the last argument the copy gets the three fields but
  // none of the six records, as the checks on "Bare" show.
  copy.CopyTable("", "Bare", false);
  copy.Open();
  EXPECT_EQ(copy.RecordCount(), 6);
  // Succeeds only if the copy brought the index along, since choosing an unknown index raises an
  // error.
  copy.SetIndexName("ChipIdx");
  copy.Close();
  copy.SetTableName("Bare");
  copy.Open();
  EXPECT_EQ(copy.RecordCount(), 0);
  EXPECT_EQ(copy.FieldCount(), 3);
}

// The table is open in shared mode, as SetUp left it, and these changes need it exclusively. Next
// puts the cursor on record 2, so a refused operation that closed, reopened or rewound the table
// would be noticed.
TEST_F(VersoTableIndexes, ChangesRefusedOnASharedTableLeaveItOpen) {
  Table->Open();
  Table->Next();
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"AddIndex", [&] { Table->AddIndex("ClientIdx", "Client", 0); }},
      {"DeleteIndex", [&] { Table->DeleteIndex("ChipIdx"); }},
      {"DeleteAllIndexes", [&] { Table->DeleteAllIndexes(); }},
      {"EmptyTable", [&] { Table->EmptyTable(); }},
  };
  for (const auto& [name, operation] : refused) {
    EXPECT_EQ(EngineCode(operation), 10253) << name;
    EXPECT_TRUE(Table->Active()) << name;
    EXPECT_EQ(CurrentId(), 2) << name;
  }
  EXPECT_EQ(IndexNames(), (std::vector<std::string>{"", "ChipIdx"}));
}

TEST_F(VersoTableIndexes, OperationsRefusedWhileAnotherProcessHoldsTheTableKeepTheTablesState) {
  TTableHolderProcess holder(Folder.Path(), "Chips");
  // Stops the test if the other process does not hold the table; otherwise the operations below
  // would go through and EmptyTable would delete the records.
  ASSERT_TRUE(holder.Holding());
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"AddIndex", [&] { Table->AddIndex("ClientIdx", "Client", 0); }},
      {"DeleteIndex", [&] { Table->DeleteIndex("ChipIdx"); }},
      {"DeleteAllIndexes", [&] { Table->DeleteAllIndexes(); }},
      {"EmptyTable", [&] { Table->EmptyTable(); }},
  };
  const std::vector<std::pair<const char*, std::function<void()>>> checks = {
      {"VerifyTable", [&] { Table->VerifyTable(); }},
      {"RepairTable", [&] { Table->RepairTable(false); }},
  };
  for (const auto* list : {&changes, &checks}) {
    for (const auto& [name, operation] : *list) {
      // A closed table has to be opened by the operation itself and fails with 11013. Once it is
      // open in shared mode, the same changes fail with 10253. The checks are left out of that
      // second round because an open table refuses them for being open.
      EXPECT_EQ(EngineCode(operation), 11013) << name;
      EXPECT_FALSE(Table->Active()) << name;
      EXPECT_EQ(Table->Database(), nullptr) << name;
    }
  }
  // Opened shared beside the other process, the table stays open and on
  // its record when a change needing it alone is refused.
  Table->Open();
  Table->Last();
  for (const auto& [name, operation] : changes) {
    EXPECT_EQ(EngineCode(operation), 10253) << name;
    EXPECT_TRUE(Table->Active()) << name;
    EXPECT_EQ(CurrentId(), 6) << name;
  }
  Table->Close();
  EXPECT_EQ(holder.Release(), 0);
  // Opened again after the other process has let go, the table shows that none of the refused
  // changes reached its records or indexes.
  Table->Open();
  EXPECT_EQ(Table->RecordCount(), 6);
  EXPECT_EQ(IndexNames(), (std::vector<std::string>{"", "ChipIdx"}));
}

}  // namespace

}  // namespace verso_table_indexes_test
