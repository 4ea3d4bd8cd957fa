// Editing and posting through the engine dataset: the record lock of an
// edit, the checks at post, insert with CopyOnAppend, delete, and what
// another user of the table sees.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CursorDataSetFixture.h"
#include "EngineTestSupport.h"
#include "datasets/engine/VersoParams.h"
#include "platform/rtl/Variant.h"
#include "tablestore/cursor/Cursor.h"

namespace verso_data_set_editing_test {

namespace {

using datasettest::CursorDataSetTest;
using datasettest::EngineCode;
using datasettest::TCursorDataSet;
using enginetest::ErrorText;

class VersoDataSetEditing : public CursorDataSetTest {
protected:
  void SetUp() override {
    CursorDataSetTest::SetUp();
    DataSet = OpenDataSet();
    for (const int nr : {1, 2, 3}) AppendRow(*DataSet, nr, "Name" + std::to_string(nr));
  }
  void TearDown() override {
    DataSet.reset();
    CursorDataSetTest::TearDown();
  }
  std::string Name() const { return DataSet->FieldByName("Name")->AsString(); }

  // Another user positioned on the record with that number, its image read.
  struct TOtherUser {
    std::unique_ptr<TVersoCursor> Cursor;
    std::vector<std::uint8_t> Record;
  };
  TOtherUser OtherOn(int RecNo) {
    TOtherUser user{OtherCursor(), {}};
    user.Record.resize(user.Cursor->RecordSize());
    EXPECT_TRUE(user.Cursor->SetToRecordNumber(RecNo));
    EXPECT_EQ(user.Cursor->GetCurrentRecord(user.Record.data(), false), 0);
    return user;
  }

  // The engine code with which another user's edit of the record begins
  // (0: it could lock it; the lock is given back at once).
  std::uint16_t OtherUserLocks(int RecNo) {
    TOtherUser other = OtherOn(RecNo);
    const std::uint16_t code = EngineCode([&] { other.Cursor->GetCurrentRecord(other.Record.data(), true); });
    if (code == 0) other.Cursor->CancelRecord();
    return code;
  }
  // Another user edits the record's Name and posts.
  void OtherUserRenames(int RecNo) {
    TOtherUser other = OtherOn(RecNo);
    ASSERT_EQ(other.Cursor->GetCurrentRecord(other.Record.data(), true), 0);
    other.Cursor->PutField(2, other.Record.data(), reinterpret_cast<const std::uint8_t*>("Anders"));
    other.Cursor->ModifyRecord(other.Record.data(), true, true, false);
  }

  std::unique_ptr<TCursorDataSet> DataSet;
};

TEST_F(VersoDataSetEditing, AnEditIsPostedAndAnotherUserReadsIt) {
  DataSet->SetRecNo(2);
  DataSet->Edit();
  DataSet->FieldByName("Name")->SetAsString("Berta");
  DataSet->Post();
  EXPECT_EQ(DataSet->State(), dsBrowse);
  TCursorDataSet reader(Db(), datasettest::TableName);
  reader.Open();
  reader.SetRecNo(2);
  EXPECT_EQ(reader.FieldByName("Name")->AsString(), "Berta");
}

TEST_F(VersoDataSetEditing, FieldWritesOutsideTheEditingStatesAreRefused) {
  EXPECT_EQ(ErrorText([&] { DataSet->FieldByName("Name")->SetAsString("X"); }),
            "Datenmenge befindet sich nicht im Editier- oder Einf\xFCgemodus");
  // Caching is available on a dataset over any cursor and leaves it as it was.
  EXPECT_EQ(ErrorText([&] { DataSet->BeginCachedUpdates(); }), "no error");
  EXPECT_TRUE(DataSet->CachingUpdates());
  DataSet->CancelCachedUpdates();
  EXPECT_FALSE(DataSet->CachingUpdates());
  EXPECT_EQ(DataSet->State(), dsBrowse);
}

// The cache leaves hidden fields out, so its records are laid out apart
// from the table's; caching such a table is refused and the dataset goes
// on as before.
TEST_F(VersoDataSetEditing, CachingATableWithAHiddenFieldIsRefused) {
  CreateWithHiddenField("Verdeckt");
  TCursorDataSet hidden(Db(), "Verdeckt");
  hidden.Open();
  hidden.Append();
  hidden.FieldByName("Nr")->SetAsInteger(1);
  hidden.FieldByName("Name")->SetAsString("Anna");
  hidden.Post();
  EXPECT_EQ(ErrorText([&] { hidden.BeginCachedUpdates(); }), "Cached updates are not available for this dataset");
  EXPECT_FALSE(hidden.CachingUpdates());
  hidden.Edit();
  hidden.FieldByName("Name")->SetAsString("Berta");
  hidden.Post();
  hidden.First();
  EXPECT_EQ(hidden.FieldByName("Name")->AsString(), "Berta");
}

// Whether the other user deleted the record being edited or only changed
// it, and whether records stay or the table becomes empty: the edit fails
// at Edit and the dataset still shows what it showed.
TEST_F(VersoDataSetEditing, ARecordAnotherUserChangedOrDeletedFailsAtEdit) {
  struct Case {
    const char* Name;
    int RecNo;
    bool Delete;
    std::vector<int> DeleteFirst;  // record numbers the other user deletes beforehand
  };
  const std::vector<Case> cases = {
      {"changed", 2, false, {}},
      {"deleted, others stay", 2, true, {}},
      {"deleted, table empties", 1, true, {3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    for (const int recNo : c.DeleteFirst) {
      TOtherUser user = OtherOn(recNo);
      user.Cursor->DeleteRecord(user.Record.data(), true);
    }
    DataSet->Refresh();
    DataSet->SetRecNo(c.RecNo);
    const std::string seen = Name();
    if (c.Delete) {
      TOtherUser other = OtherOn(c.RecNo);
      other.Cursor->DeleteRecord(other.Record.data(), true);
    } else {
      OtherUserRenames(c.RecNo);
    }
    EXPECT_EQ(EngineCode([&] { DataSet->Edit(); }), 8708);
    EXPECT_EQ(DataSet->State(), dsBrowse);
    EXPECT_EQ(Name(), seen);
  }
}

TEST_F(VersoDataSetEditing, CancelReleasesTheRecordLockForAnotherUser) {
  DataSet->SetRecNo(2);
  DataSet->Edit();
  EXPECT_EQ(OtherUserLocks(2), 10258);
  DataSet->Cancel();
  EXPECT_EQ(DataSet->State(), dsBrowse);
  EXPECT_EQ(OtherUserLocks(2), 0);
}

TEST_F(VersoDataSetEditing, PostReleasesTheRecordLockForAnotherUser) {
  DataSet->SetRecNo(1);
  DataSet->Edit();
  DataSet->FieldByName("Name")->SetAsString("Neu");
  DataSet->Post();
  EXPECT_EQ(OtherUserLocks(1), 0);
}

// A refused post leaves the new record in insert mode with its values, so
// that it can be mended and posted or cancelled.
TEST_F(VersoDataSetEditing, ARefusedPostKeepsTheInsertState) {
  struct Case {
    const char* Name;
    std::function<void()> Fill;
    std::function<void()> Check;
  };
  const std::vector<Case> cases = {
      {"required field empty", [&] { DataSet->FieldByName("Name")->SetAsString("Ohne Nr"); },
       [&] { EXPECT_EQ(ErrorText([&] { DataSet->Post(); }), "Feld 'Nr' muss einen Wert haben"); }},
      {"duplicate key",
       [&] {
         DataSet->FieldByName("Nr")->SetAsInteger(2);
         DataSet->FieldByName("Name")->SetAsString("Doppelt");
       },
       [&] { EXPECT_EQ(EngineCode([&] { DataSet->Post(); }), 9729); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    DataSet->Append();
    c.Fill();
    c.Check();
    EXPECT_EQ(DataSet->State(), dsInsert);
    EXPECT_EQ(Name(), DataSet->FieldByName("Name")->AsString());
    DataSet->FieldByName("Nr")->SetAsInteger(9);
    DataSet->Post();
    EXPECT_EQ(DataSet->State(), dsBrowse);
    EXPECT_EQ(DataSet->RecordCount(), 4);
    DataSet->Delete();
  }
}

TEST_F(VersoDataSetEditing, ARefusedPostOfAnEditKeepsTheEditState) {
  DataSet->SetRecNo(3);
  DataSet->Edit();
  DataSet->FieldByName("Nr")->SetAsInteger(1);
  EXPECT_EQ(EngineCode([&] { DataSet->Post(); }), 9729);
  EXPECT_EQ(DataSet->State(), dsEdit);
  DataSet->Cancel();
  EXPECT_EQ(DataSet->FieldByName("Nr")->AsInteger(), 3);
  EXPECT_EQ(OtherUserLocks(3), 0);
}

TEST_F(VersoDataSetEditing, OldValuesAreTheRecordAsTheEditFoundIt) {
  DataSet->SetRecNo(1);
  DataSet->Edit();
  DataSet->FieldByName("Name")->SetAsString("Neu");
  EXPECT_EQ(DataSet->FieldByName("Name")->OldValue().AsString(), "Name1");
  EXPECT_EQ(Name(), "Neu");
  EXPECT_EQ(ErrorText([&] { DataSet->SetStateFieldValue(dsOldValue, DataSet->FieldByName("Name"), Variant(std::string("X"))); }),
            "Feld 'Name' kann nicht ge\xE4ndert werden");
  DataSet->Cancel();
  EXPECT_EQ(Name(), "Name1");
}

TEST_F(VersoDataSetEditing, CopyOnAppendStartsWithTheCurrentRecord) {
  DataSet->CopyOnAppend = true;
  DataSet->SetRecNo(2);
  DataSet->Append();
  EXPECT_EQ(Name(), "Name2");
  EXPECT_EQ(DataSet->FieldByName("Name")->OldValue().AsString(), "Name2");
  DataSet->FieldByName("Nr")->SetAsInteger(7);
  DataSet->Post();
  DataSet->CopyOnAppend = false;
  DataSet->Append();
  EXPECT_TRUE(DataSet->FieldByName("Name")->IsNull());
  DataSet->Cancel();
  EXPECT_EQ(NrsForward(*DataSet), (std::vector<int>{1, 2, 3, 7}));
}

TEST_F(VersoDataSetEditing, DeleteRemovesTheRecordForEveryUser) {
  DataSet->SetRecNo(2);
  DataSet->Delete();
  EXPECT_EQ(NrsForward(*DataSet), (std::vector<int>{1, 3}));
  EXPECT_EQ(OtherCursor()->RecordCount(), 2);
}

TEST_F(VersoDataSetEditing, DeletingARecordAnotherUserChangedFailsWith8708) {
  DataSet->SetRecNo(1);
  OtherUserRenames(1);
  EXPECT_EQ(EngineCode([&] { DataSet->Delete(); }), 8708);
  EXPECT_EQ(OtherCursor()->RecordCount(), 3);
}

TEST_F(VersoDataSetEditing, ClosingWhileEditingCancelsAndUnlocks) {
  DataSet->SetRecNo(1);
  DataSet->Edit();
  DataSet->FieldByName("Name")->SetAsString("Verworfen");
  DataSet->Close();
  EXPECT_EQ(OtherUserLocks(1), 0);
}

}  // namespace

// A parameter takes a field's name, type and value, and gives its value
// back to a field being edited; a null on either side stays null.
TEST_F(VersoDataSetEditing, ParametersTakeAndGiveFieldValues) {
  TVersoParams params;
  TVersoParam* param = params.CreateParam(ftUnknown, "");
  DataSet->SetRecNo(1);
  param->AssignField(*DataSet->FieldByName("Name"));
  EXPECT_EQ(param->Name(), "Name");
  EXPECT_EQ(param->DataType(), DataSet->FieldByName("Name")->DataType());
  EXPECT_EQ(param->AsString(), DataSet->FieldByName("Name")->AsString());
  EXPECT_TRUE(param->Bound());
  param->AssignField(*DataSet->FieldByName("Notiz"));
  EXPECT_TRUE(param->IsNull());

  param->SetAsString("Cora");
  DataSet->Edit();
  param->AssignToField(*DataSet->FieldByName("Name"));
  params.CreateParam(ftString, "Leer")->AssignToField(*DataSet->FieldByName("Notiz"));
  DataSet->Post();
  EXPECT_EQ(DataSet->FieldByName("Name")->AsString(), "Cora");
  EXPECT_TRUE(DataSet->FieldByName("Notiz")->IsNull());
}

}  // namespace verso_data_set_editing_test
