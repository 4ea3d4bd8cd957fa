// The table component as the detail of a master dataset: the detail shows
// the records of the master's current record and follows its scrolling,
// keeps its own edits when the master moves, fills the link fields of a
// new record, lets go when the master closes or is freed, and refuses a
// link that would feed itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChipTableSupport.h"
#include "EngineTestSupport.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "datasets/engine/VersoDefs.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "tests/support/TempFolder.h"

namespace verso_table_master_detail_test {

namespace {

using enginetest::ErrorText;

// Clients "A", "B", "C" (master) and chips IdNr 1 to 6 (detail) with
// Client "A" for odd IdNr and "B" for even ones; the detail is on an index
// of Client and IdNr.
class VersoTableMasterDetail : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineLayer();
    Master = std::make_unique<TVersoTable>(nullptr);
    Master->SetDatabaseName(Folder.Path());
    Master->SetTableName("Clients");
    Master->FieldDefs().Add("Client", ftString, 20, true);
    Master->IndexDefs().Add("", "Client", ixPrimary | ixUnique);
    Master->CreateTable(0, 12, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
    Master->Open();
    for (const char* client : {"A", "B", "C"}) {
      Master->Append();
      Master->FieldByName("Client")->SetAsString(client);
      Master->Post();
    }
    Detail = std::make_unique<TVersoTable>(nullptr);
    datasettest::CreateChipTable(*Detail, Folder.Path(), "Chips");
    Detail->AddIndex("ClientId", "Client;IdNr", 0);
    Detail->Open();
    for (int idNr = 1; idNr <= 6; ++idNr) {
      Detail->Append();
      Detail->FieldByName("IdNr")->SetAsInteger(idNr);
      Detail->FieldByName("ChipNr")->SetAsInteger(100 * idNr);
      Detail->FieldByName("Client")->SetAsString(idNr % 2 ? "A" : "B");
      Detail->Post();
    }
    Detail->SetIndexName("ClientId");
    Source.SetDataSet(Master.get());
    Master->First();
  }
  void TearDown() override {
    Detail.reset();
    Master.reset();
    StopEngineLayer();
  }
  void Link() {
    Detail->SetMasterFields("Client");
    Detail->SetMasterSource(&Source);
  }
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (Detail->First(); !Detail->Eof(); Detail->Next()) ids.push_back(Detail->FieldByName("IdNr")->AsInteger());
    return ids;
  }

  TTempFolder Folder;
  TDataSource Source;
  std::unique_ptr<TVersoTable> Master;
  std::unique_ptr<TVersoTable> Detail;
};

TEST_F(VersoTableMasterDetail, TheDetailFollowsTheMastersScroll) {
  Link();
  struct TStep {
    const char* Move;
    std::vector<int> Ids;
  };
  const std::vector<TStep> steps = {
      {"first", {1, 3, 5}}, {"next", {2, 4, 6}}, {"next", {}}, {"prior", {2, 4, 6}}, {"first", {1, 3, 5}}};
  for (const TStep& step : steps) {
    const std::string move = step.Move;
    if (move == "first") Master->First();
    if (move == "next") Master->Next();
    if (move == "prior") Master->Prior();
    EXPECT_TRUE(Detail->Ranged()) << move;
    EXPECT_EQ(Ids(), step.Ids) << move << " to " << Master->FieldByName("Client")->AsString();
  }
  // An index change keeps the detail on the master's record.
  Detail->SetIndexFieldNames("Client;IdNr");
  Master->Next();
  EXPECT_EQ(Ids(), (std::vector<int>{2, 4, 6}));
}

TEST_F(VersoTableMasterDetail, DetailEditsAreKeptWhenTheMasterMoves) {
  Link();
  Detail->First();
  Detail->Edit();
  Detail->FieldByName("ChipNr")->SetAsInteger(111);
  Master->Next();
  EXPECT_EQ(Detail->State(), dsBrowse);
  // A new record starts with the master's value in the link field.
  Detail->Append();
  EXPECT_EQ(Detail->FieldByName("Client")->AsString(), "B");
  Detail->FieldByName("IdNr")->SetAsInteger(7);
  Master->First();
  EXPECT_EQ(Ids(), (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(Detail->FieldByName("ChipNr")->AsInteger(), 500);
  Detail->First();
  EXPECT_EQ(Detail->FieldByName("ChipNr")->AsInteger(), 111);
  Master->Next();
  EXPECT_EQ(Ids(), (std::vector<int>{2, 4, 6, 7}));
}

TEST_F(VersoTableMasterDetail, ClosingOrFreeingTheMasterLiftsTheRange) {
  Link();
  EXPECT_EQ(Ids().size(), 3u);
  Master->Close();
  EXPECT_FALSE(Detail->Ranged());
  EXPECT_EQ(Ids().size(), 6u);
  Master->Open();
  EXPECT_EQ(Ids(), (std::vector<int>{1, 3, 5}));
  Master.reset();
  EXPECT_EQ(Source.DataSet(), nullptr);
  EXPECT_EQ(Detail->MasterSource(), &Source);
  EXPECT_EQ(Ids().size(), 6u);
}

TEST_F(VersoTableMasterDetail, TheLinkFieldsAndACircularLink) {
  Link();
  std::vector<TField*> masterFields;
  std::vector<TField*> detailFields;
  Detail->GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0], Master->FieldByName("Client"));
  ASSERT_EQ(detailFields.size(), 2u);
  EXPECT_EQ(detailFields[0], Detail->FieldByName("Client"));
  TDataSource detailSource;
  detailSource.SetDataSet(Detail.get());
  EXPECT_EQ(ErrorText([&] { Master->SetMasterSource(&detailSource); }), "Circular data links are not allowed");
  EXPECT_EQ(ErrorText([&] { Detail->SetMasterSource(&detailSource); }), "Circular data links are not allowed");
  EXPECT_EQ(Master->MasterSource(), nullptr);
}

// While the detail caches updates the link is set aside: the cache holds
// the master's records of the moment and the master's scroll leaves it
// alone. Ending caching (by cancelling or by closing) links again.
TEST_F(VersoTableMasterDetail, CachingSetsTheLinkAsideUntilItEnds) {
  const struct {
    const char* Way;
    void (*End)(TVersoTable&);
  } ways[] = {
      {"cancel", [](TVersoTable& T) { T.CancelCachedUpdates(); }},
      {"apply", [](TVersoTable& T) { T.ApplyCachedUpdates(); }},
      {"close", [](TVersoTable& T) { T.Close(); T.Open(); }},
  };
  Link();
  for (const auto& way : ways) {
    SCOPED_TRACE(way.Way);
    Master->First();
    Detail->BeginCachedUpdates();
    EXPECT_EQ(Detail->MasterSource(), nullptr);
    EXPECT_EQ(Detail->MasterFields(), "");
    Master->Next();
    EXPECT_EQ(Ids(), (std::vector<int>{1, 3, 5}));
    way.End(*Detail);
    EXPECT_FALSE(Detail->CachingUpdates());
    EXPECT_EQ(Detail->MasterSource(), &Source);
    EXPECT_EQ(Detail->MasterFields(), "Client");
    EXPECT_EQ(Ids(), (std::vector<int>{2, 4, 6}));
    Master->First();
    EXPECT_EQ(Ids(), (std::vector<int>{1, 3, 5}));
  }
}

TEST_F(VersoTableMasterDetail, ASourceFreedWhileSetAsideIsNotLinkedAgain) {
  auto source = std::make_unique<TDataSource>();
  source->SetDataSet(Master.get());
  Detail->SetMasterFields("Client");
  Detail->SetMasterSource(source.get());
  Detail->BeginCachedUpdates();
  source.reset();
  Detail->CancelCachedUpdates();
  EXPECT_EQ(Detail->MasterSource(), nullptr);
  EXPECT_EQ(Ids().size(), 6u);
}

}  // namespace

}  // namespace verso_table_master_detail_test
