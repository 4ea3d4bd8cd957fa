// The record object of engine events, driven by the core's trigger hook as
// the engine component's bridge will drive it: a handler's field writes
// change what the engine stores, old values come from the engine's old
// record, and writes after the edit are ignored.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "CursorDataSetFixture.h"
#include "datasets/dataset/VersoRecord.h"
#include "platform/rtl/Variant.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/EngineHooks.h"

namespace verso_record_test {

namespace {

using datasettest::CursorDataSetTest;
using datasettest::TCursorDataSet;

// The trigger hook is global to the engine, while the record and the dataset belong to the test.
// Installing a handler therefore ties the engine to this object until TearDown clears it.
class VersoRecordTest : public CursorDataSetTest {
protected:
  void SetUp() override {
    CursorDataSetTest::SetUp();
    DataSet = OpenDataSet();
  }
  void TearDown() override {
    // The hook goes first because its function holds a pointer to this fixture. Nothing done while
    // closing the dataset, or in a later test, may still call it.
    GetEngineHooks().OnTrigger = nullptr;
    DataSet.reset();
    CursorDataSetTest::TearDown();
  }
  // Runs Handler inside every trigger of type Type with the record bound
  // and in edit mode, as the bridge does for a before trigger.
  void OnTrigger(std::uint8_t Type, std::function<void(std::int32_t RecordNumber)> Handler) {
    // Type and Handler are captured by value, since the engine calls this function long after
    // OnTrigger has returned.
    GetEngineHooks().OnTrigger = [this, Type, Handler](std::uint8_t TriggerType, TVersoSessionManager*,
                                                       TVersoDatabaseManager*, TVersoCursor* Cursor,
                                                       std::int32_t RecordNumber, std::uint8_t* RecordBuffer,
                                                       const std::uint8_t* OldRecordBuffer) {
      if (TriggerType != Type) return;
      // The record is bound to the engine's own buffer, so what a handler writes is what gets
      // stored. The cast is needed because Bind takes the old buffer as non-const.
      Record.Bind(Cursor, RecordNumber, RecordBuffer, const_cast<std::uint8_t*>(OldRecordBuffer), true);
      Record.BeginEdit();
      Handler(RecordNumber);
      // This also runs when the handler has ended the edit itself, so a second EndEdit must do no
      // harm.
      Record.EndEdit();
    };
  }
  // Reads through a dataset of its own, so the answer comes from the table and not from buffers
  // the test's dataset still holds.
  std::string StoredName(int RecNo) {
    TCursorDataSet reader(Db(), datasettest::TableName);
    reader.Open();
    reader.SetRecNo(RecNo);
    return reader.FieldByName("Name")->AsString();
  }

  TVersoRecord Record;
  std::unique_ptr<TCursorDataSet> DataSet;
};

TEST_F(VersoRecordTest, ABeforeInsertHandlerChangesTheStoredRecord) {
  int seen = 0;
  OnTrigger(VersoBeforeInsertTrigger, [&](std::int32_t RecordNumber) {
    ++seen;
    EXPECT_TRUE(Record.IsEditing());
    EXPECT_EQ(Record.RecNo(), RecordNumber);
    // The record's dataset shows just the one bound record, not the rows of the table.
    EXPECT_EQ(Record.RecordDataSet().RecordCount(), 1);
    EXPECT_EQ(Record.FieldCount(), 4);
    EXPECT_EQ(Record.GetFieldValue("Nr").AsInteger(), 5);
    // The empty text passed to AppendRow arrives as null, so this branch runs and supplies the
    // name.
    if (Record.FieldByName("Name")->IsNull()) Record.SetFieldValue("Name", Variant(std::string("Vom Trigger")));
  });
  AppendRow(*DataSet, 5, "");
  // The checks inside the handler count for nothing if it never runs; this one proves it ran
  // exactly once.
  EXPECT_EQ(seen, 1);
  EXPECT_FALSE(Record.IsEditing());
  EXPECT_EQ(StoredName(1), "Vom Trigger");
}

TEST_F(VersoRecordTest, AnUpdateHandlerReadsTheOldValuesFromTheEnginesOldRecord) {
  AppendRow(*DataSet, 1, "Alt");
  std::string oldName, newName;
  OnTrigger(VersoBeforeUpdateTrigger, [&](std::int32_t) {
    oldName = Record.FieldByName("Name")->OldValue().AsString();
    newName = Record.FieldByName("Name")->AsString();
    // By now the old buffer gives "Alt" and the new one "Neu". Writing to the new one makes the
    // engine store "Neu!" in place of what the dataset posted.
    Record.FieldByName("Name")->SetAsString(newName + "!");
  });
  DataSet->Edit();
  DataSet->FieldByName("Name")->SetAsString("Neu");
  DataSet->Post();
  EXPECT_EQ(oldName, "Alt");
  EXPECT_EQ(newName, "Neu");
  EXPECT_EQ(StoredName(1), "Neu!");
}

TEST_F(VersoRecordTest, WritesAfterTheEditAreIgnoredWithoutAnError) {
  OnTrigger(VersoBeforeInsertTrigger, [&](std::int32_t) {
    Record.SetFieldValue("Name", Variant(std::string("Im Edit")));
    // Ending the edit early closes both ways of writing, by SetFieldValue and through the field
    // object. Name stays "Im Edit", and Nr stays 3 instead of 99.
    Record.EndEdit();
    Record.SetFieldValue("Name", Variant(std::string("Danach")));
    Record.FieldByName("Nr")->SetAsInteger(99);
    EXPECT_EQ(Record.GetFieldValue("Name").AsString(), "Im Edit");
  });
  AppendRow(*DataSet, 3, "Eingabe");
  EXPECT_EQ(StoredName(1), "Im Edit");
  EXPECT_EQ(DataSet->FieldByName("Nr")->AsInteger(), 3);
}

TEST_F(VersoRecordTest, RebindingFollowsTheNewBuffer) {
  AppendRow(*DataSet, 1, "Eins");
  AppendRow(*DataSet, 2, "Zwei");
  std::vector<std::uint8_t> first(DataSet->Handle()->RecordSize()), second(first.size());
  DataSet->First();
  ASSERT_TRUE(DataSet->GetCurrentRecord(first.data()));
  DataSet->Next();
  ASSERT_TRUE(DataSet->GetCurrentRecord(second.data()));
  // Bound outside a trigger, without an old record and not for editing. The record reads from the
  // given buffer, so both vectors must outlive their binding.
  Record.Bind(DataSet->Handle(), 1, first.data(), nullptr, false);
  EXPECT_EQ(Record.GetFieldValue("Name").AsString(), "Eins");
  // Binding again must drop what was read from the first buffer, or the name would still be
  // "Eins".
  Record.Bind(DataSet->Handle(), 2, second.data(), nullptr, false);
  EXPECT_EQ(Record.GetFieldValue("Name").AsString(), "Zwei");
  EXPECT_EQ(Record.RecNo(), 2);
  EXPECT_GT(Record.RecordID(), 0);
  // The dataset stands on the second record after Next, so both hashes describe the same contents.
  EXPECT_EQ(Record.RecordHash(), DataSet->RecordHash());
  // No old record outside an update: old values are empty.
  EXPECT_TRUE(Record.FieldByName("Name")->OldValue().IsNull());
}

}  // namespace

}  // namespace verso_record_test
