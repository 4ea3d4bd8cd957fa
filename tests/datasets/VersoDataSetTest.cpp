// The engine dataset over a cursor: opening, field definitions, navigation,
// record numbers, bookmarks, counts and read sizes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CursorDataSetFixture.h"
#include "EngineTestSupport.h"
#include "platform/db/FieldDefs.h"
#include "tablestore/cursor/Cursor.h"

namespace verso_data_set_test {

namespace {

using datasettest::CursorDataSetTest;
using datasettest::EngineCode;
using datasettest::TCursorDataSet;
using enginetest::ErrorText;

using VersoDataSetOpen = CursorDataSetTest;

// The dataset is constructed with null and never gets a cursor, so Open has to raise. The checks
// after it pin the state a failed open must leave: not active and no handle, rather than half
// open.
TEST_F(VersoDataSetOpen, WithoutACursorTheOpenFailsAndTheDataSetStaysClosed) {
  TVersoDataSet dataSet(nullptr);
  EXPECT_EQ(ErrorText([&] { dataSet.Open(); }), "Error creating table handle");
  EXPECT_FALSE(dataSet.Active());
  EXPECT_EQ(dataSet.Handle(), nullptr);
}

// Only a nonzero engine code is required here, not a particular one. The failure must leave the
// same state as an open without a cursor.
TEST_F(VersoDataSetOpen, AMissingTableFailsWithTheEngineErrorAndLeavesNothingOpen) {
  TCursorDataSet dataSet(Db(), "Fehlt");
  EXPECT_NE(EngineCode([&] { dataSet.Open(); }), 0);
  EXPECT_FALSE(dataSet.Active());
  EXPECT_EQ(dataSet.Handle(), nullptr);
}

TEST_F(VersoDataSetOpen, FieldDefinitionsComeFromTheCursorWithTheirEngineNumbers) {
  auto dataSet = OpenDataSet();
  struct Expected {
    const char* Name;
    TFieldType Type;
    int Size;
    bool Required;
  };
  // The order matters: entry i is compared with definition i and must carry engine number i + 1,
  // so Nr is item 0 with number 1 and Bild is item 3 with number 4.
  const std::vector<Expected> expected = {
      {"Nr", ftInteger, 0, true}, {"Name", ftString, 20, false}, {"Notiz", ftMemo, 0, false}, {"Bild", ftBlob, 0, false}};
  // A fatal check, because the loop below asks for items 0 to 3 and would otherwise run past a
  // shorter list.
  ASSERT_EQ(dataSet->FieldDefs().Count(), 4);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].Name);
    const TFieldDef* def = dataSet->FieldDefs().Items(static_cast<int>(i));
    EXPECT_EQ(def->Name(), expected[i].Name);
    EXPECT_EQ(def->DataType(), expected[i].Type);
    EXPECT_EQ(def->Size(), expected[i].Size);
    EXPECT_EQ(def->Required(), expected[i].Required);
    EXPECT_EQ(def->FieldNo(), static_cast<int>(i) + 1);
  }
  EXPECT_TRUE(dataSet->GetIsIndexField(dataSet->FieldByName("Nr")));
  EXPECT_FALSE(dataSet->GetIsIndexField(dataSet->FieldByName("Name")));
}

TEST_F(VersoDataSetOpen, DescriptionsBecomeDisplayLabelsOnlyWhenAsked) {
  auto dataSet = OpenDataSet();
  EXPECT_EQ(dataSet->FieldByName("Name")->DisplayLabel(), "Name");
  // The switch acts on the dataset while it is open: the label of Name changes at once, without a
  // reopen. Nr goes on showing its field name even with the switch on.
  dataSet->SetAutoDisplayLabels(true);
  EXPECT_EQ(dataSet->FieldByName("Name")->DisplayLabel(), "Name des Teilnehmers");
  EXPECT_EQ(dataSet->FieldByName("Nr")->DisplayLabel(), "Nr");
}

TEST_F(VersoDataSetOpen, AnEmptyTableStandsAtBothEnds) {
  auto dataSet = OpenDataSet();
  dataSet->First();
  EXPECT_TRUE(dataSet->Bof());
  EXPECT_TRUE(dataSet->Eof());
  EXPECT_TRUE(dataSet->IsEmpty());
  EXPECT_EQ(dataSet->RecordCount(), 0);
  // Zero stands for "no record", since real record numbers begin at 1.
  EXPECT_EQ(dataSet->RecNo(), 0);
  // The buffer is sized from the open cursor with 64 bytes to spare. With no current record the
  // call answers false instead of raising.
  std::vector<std::uint8_t> buffer(dataSet->Handle()->RecordSize() + 64);
  EXPECT_FALSE(dataSet->GetCurrentRecord(buffer.data()));
  dataSet->Last();
  EXPECT_TRUE(dataSet->Bof() && dataSet->Eof());
}

TEST_F(VersoDataSetOpen, ClosingFreesTheCursorAndReopeningReadsAgain) {
  auto dataSet = OpenDataSet();
  AppendRow(*dataSet, 1, "Anna");
  dataSet->Close();
  EXPECT_EQ(dataSet->Handle(), nullptr);
  // Open alone leaves the dataset on a record, so the field can be read without calling First. The
  // row must come from the table, because Close has already released the cursor.
  dataSet->Open();
  EXPECT_EQ(dataSet->FieldByName("Name")->AsString(), "Anna");
}

class VersoDataSetNavigation : public CursorDataSetTest {
protected:
  // The base set-up has to run first, as the dataset is opened on what it prepares. The rows go in
  // out of order on purpose: after 30, 10, 20, 50, 40 the key order is 10 to 50, so record number
  // 2 is Nr 20 and not the second row added.
  void SetUp() override {
    CursorDataSetTest::SetUp();
    DataSet = OpenDataSet();
    for (const int nr : {30, 10, 20, 50, 40}) AppendRow(*DataSet, nr, "T" + std::to_string(nr));
  }
  // The dataset is released while the fixture beneath it still exists; only then does the base
  // class take its own parts down.
  void TearDown() override {
    DataSet.reset();
    CursorDataSetTest::TearDown();
  }
  int Nr() const { return DataSet->FieldByName("Nr")->AsInteger(); }
  std::unique_ptr<TCursorDataSet> DataSet;
};

TEST_F(VersoDataSetNavigation, RecordsComeInKeyOrderBothWays) {
  EXPECT_EQ(NrsForward(*DataSet), (std::vector<int>{10, 20, 30, 40, 50}));
  std::vector<int> backward;
  // Arriving at the first record does not yet set Bof; the Prior after it does. That is why 10 is
  // still collected before the loop ends.
  for (DataSet->Last(); !DataSet->Bof(); DataSet->Prior()) backward.push_back(Nr());
  EXPECT_EQ(backward, (std::vector<int>{50, 40, 30, 20, 10}));
  EXPECT_EQ(DataSet->RecordCount(), 5);
}

TEST_F(VersoDataSetNavigation, RecordNumbersCountFromOneAndMoveTheDataSet) {
  DataSet->First();
  EXPECT_EQ(DataSet->RecNo(), 1);
  int scrolls = 0;
  // The handler is attached after First, so that move is not counted. Going to record 1 while
  // standing on it fires nothing, and going to record 4 fires exactly once.
  DataSet->AfterScroll = [&](TDataSet*) { ++scrolls; };
  DataSet->SetRecNo(1);
  EXPECT_EQ(scrolls, 0);
  DataSet->SetRecNo(4);
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(Nr(), 40);
  EXPECT_EQ(DataSet->RecNo(), 4);
  DataSet->Last();
  EXPECT_EQ(DataSet->RecNo(), 5);
}

TEST_F(VersoDataSetNavigation, ABookmarkLeadsBackToItsRecord) {
  DataSet->SetRecNo(2);
  const TBookmark mark = DataSet->GetBookmark();
  DataSet->Last();
  EXPECT_TRUE(DataSet->BookmarkValid(mark));
  DataSet->GotoBookmark(mark);
  EXPECT_EQ(Nr(), 20);
  DataSet->First();
  const TBookmark first = DataSet->GetBookmark();
  EXPECT_EQ(DataSet->CompareBookmarks(first, mark), -1);
  EXPECT_EQ(DataSet->CompareBookmarks(mark, first), 1);
  EXPECT_EQ(DataSet->CompareBookmarks(mark, mark), 0);
  // Empty bookmarks have a fixed place in the order: two of them are equal, and a real bookmark
  // comes before an empty one. Real bookmarks compare by record position, so Nr 10 gives -1
  // against Nr 20.
  EXPECT_EQ(DataSet->CompareBookmarks({}, {}), 0);
  EXPECT_EQ(DataSet->CompareBookmarks(mark, {}), -1);
  EXPECT_EQ(DataSet->CompareBookmarks({}, mark), 1);
  EXPECT_FALSE(DataSet->BookmarkValid({}));
}

TEST_F(VersoDataSetNavigation, ABookmarkOfARecordAnotherUserDeletedIsNoLongerValid) {
  DataSet->SetRecNo(3);
  const TBookmark mark = DataSet->GetBookmark();
  auto other = OtherCursor();
  std::vector<std::uint8_t> record(other->RecordSize());
  // The second cursor goes to the same record number and reads the record first, because
  // DeleteRecord is handed its contents. The dataset is not refreshed in between, so the validity
  // check must look at the table and not at what the dataset has buffered.
  ASSERT_TRUE(other->SetToRecordNumber(3));
  ASSERT_EQ(other->GetCurrentRecord(record.data(), false), 0);
  other->DeleteRecord(record.data(), true);
  EXPECT_FALSE(DataSet->BookmarkValid(mark));
}

TEST_F(VersoDataSetNavigation, RecordIDAndHashDescribeTheActiveRecord) {
  DataSet->First();
  EXPECT_GT(DataSet->RecordID(), 0);
  const std::string hash = DataSet->RecordHash();
  // The hash is text: 32 uppercase hexadecimal digits. It belongs to the active record, so moving
  // on one record must change it.
  ASSERT_EQ(hash.size(), 32u);
  EXPECT_EQ(hash.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  DataSet->Next();
  EXPECT_NE(DataSet->RecordHash(), hash);
}

TEST_F(VersoDataSetNavigation, ReadSizesReachTheCursorWhileOpen) {
  // A read size of zero is raised to 1, the smallest accepted value.
  DataSet->SetRemoteReadSize(0);
  EXPECT_EQ(DataSet->RemoteReadSize(), 1);
  DataSet->SetRemoteReadSize(7);
  EXPECT_EQ(DataSet->Handle()->RecordsToRead, 7);
  DataSet->SetLocalReadSize(3);
  EXPECT_EQ(DataSet->Handle()->ReadAheadRecords, 3);
  DataSet->SetBlockReadSize(9);
  EXPECT_EQ(DataSet->RemoteReadSize(), 9);
  // Setting the block read size to zero does not bring the earlier 7 back: the remote read size
  // stays at 9, which is the figure the last check finds on the cursor.
  DataSet->SetBlockReadSize(0);
  // A ring of several buffers is filled with the cursor reading at least
  // as many records, and the cursor's own figure comes back afterwards.
  DataSet->SetBufferCount(12);
  DataSet->First();
  EXPECT_EQ(DataSet->Handle()->RecordsToRead, 9);
}

TEST_F(VersoDataSetNavigation, FlushBuffersWorksOnASharedTable) {
  DataSet->FlushBuffers();
  auto other = OtherCursor();
  EXPECT_EQ(other->RecordCount(), 5);
}

TEST_F(VersoDataSetNavigation, AnUnknownIndexNameKeepsTheActiveIndex) {
  DataSet->SetRecNo(2);
  // A refused index change must neither close the dataset nor disturb its order, so the walk
  // afterwards still runs by Nr.
  EXPECT_EQ(EngineCode([&] { DataSet->ChangeIndex("GibtEsNicht"); }), 10022);
  EXPECT_TRUE(DataSet->Active());
  EXPECT_EQ(NrsForward(*DataSet), (std::vector<int>{10, 20, 30, 40, 50}));
}

}  // namespace

}  // namespace verso_data_set_test
