// The table component's keys and ranges: SetKey/GotoKey, FindKey,
// FindNearest, SetRange/ApplyRange/CancelRange and the key buffers behind
// them.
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
#include "platform/db/Fields.h"
#include "platform/rtl/Variant.h"
#include "tests/support/TempFolder.h"

namespace verso_table_keys_test {

namespace {

using enginetest::ErrorText;

// Exposes the key-buffer steps the table builds on.
class TKeyTable : public TVersoTable {
public:
  TKeyTable() : TVersoTable(nullptr) {}
  using TVersoDataSet::ApplyKeyRange;
};

// A table of chips (IdNr primary key; ChipNr with an index of its own)
// holding IdNr 1 to 8 with ChipNr = 100 * (9 - IdNr).
class VersoTableKeys : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineLayer();
    Table = std::make_unique<TKeyTable>();
    datasettest::CreateChipTable(*Table, Folder.Path(), "Chips");
    Table->Open();
    for (int idNr = 1; idNr <= 8; ++idNr) {
      Table->Append();
      Table->FieldByName("IdNr")->SetAsInteger(idNr);
      Table->FieldByName("ChipNr")->SetAsInteger(100 * (9 - idNr));
      Table->Post();
    }
    Table->First();
  }
  void TearDown() override {
    Table.reset();
    StopEngineLayer();
  }
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (Table->First(); !Table->Eof(); Table->Next()) ids.push_back(Table->FieldByName("IdNr")->AsInteger());
    return ids;
  }
  int CurrentId() const { return Table->FieldByName("IdNr")->AsInteger(); }

  TTempFolder Folder;
  std::unique_ptr<TKeyTable> Table;
};

TEST_F(VersoTableKeys, FindKeyAndGotoKeyMoveOnlyToAnExistingKey) {
  EXPECT_TRUE(Table->FindKey({Variant(5)}));
  EXPECT_EQ(CurrentId(), 5);
  EXPECT_FALSE(Table->FindKey({Variant(42)}));
  EXPECT_EQ(CurrentId(), 5);
  Table->SetKey();
  EXPECT_EQ(Table->State(), dsSetKey);
  Table->FieldByName("IdNr")->SetAsInteger(7);
  EXPECT_EQ(Table->KeyFieldCount(), 0);
  EXPECT_TRUE(Table->GotoKey());
  EXPECT_EQ(Table->State(), dsBrowse);
  EXPECT_EQ(CurrentId(), 7);
  Table->FindNearest({Variant(0)});
  EXPECT_EQ(CurrentId(), 1);
}

TEST_F(VersoTableKeys, KeyEditsArePostedOrCancelled) {
  Table->SetKey();
  Table->FieldByName("IdNr")->SetAsInteger(3);
  Table->Post();
  Table->EditKey();
  EXPECT_EQ(Table->FieldByName("IdNr")->AsInteger(), 3);
  Table->FieldByName("IdNr")->SetAsInteger(6);
  Table->Cancel();
  EXPECT_TRUE(Table->GotoKey());
  EXPECT_EQ(CurrentId(), 3);
}

TEST_F(VersoTableKeys, KeyMisuseIsRefused) {
  struct Case {
    const char* What;
    std::function<void()> Action;
    const char* Message;
  };
  const std::vector<Case> cases = {
      {"too many values", [&] { Table->FindKey({Variant(1), Variant(2)}); }, "Field index out of range"},
      {"count outside key editing", [&] { (void)Table->KeyFieldCount(); }, "Dataset is not in edit or insert mode"},
      {"index position", [&] { Table->GetIndexField(1); }, "Field index out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ErrorText(c.Action), c.Message);
    EXPECT_EQ(Table->State(), dsBrowse);
  }
  EXPECT_EQ(Table->GetIndexField(0)->FieldName(), "IdNr");
}

TEST_F(VersoTableKeys, RangesRestrictTheActiveIndex) {
  struct Case {
    std::vector<Variant> Start, End;
    std::vector<int> Ids;
  };
  const std::vector<Case> cases = {
      {{Variant(2)}, {Variant(4)}, {2, 3, 4}},
      {{Variant(7)}, {Variant(20)}, {7, 8}},
      {{Variant(5)}, {Variant(5)}, {5}},
      {{Variant(6)}, {Variant(3)}, {}},
  };
  for (const Case& c : cases) {
    Table->SetRange(c.Start, c.End);
    EXPECT_TRUE(Table->Ranged());
    EXPECT_EQ(Ids(), c.Ids);
    Table->CancelRange();
    EXPECT_FALSE(Table->Ranged());
    EXPECT_EQ(Ids().size(), 8u);
  }
}

TEST_F(VersoTableKeys, RangeEndsAreEditedAndAppliedOnce) {
  Table->SetIndexName("ChipIdx");
  Table->SetRangeStart();
  Table->FieldByName("ChipNr")->SetAsInteger(250);
  Table->SetRangeEnd();
  Table->FieldByName("ChipNr")->SetAsInteger(600);
  Table->ApplyRange();
  EXPECT_EQ(Ids(), (std::vector<int>{6, 5, 4, 3}));
  EXPECT_FALSE(Table->ApplyKeyRange());  // nothing changed: no engine call
  Table->EditRangeEnd();
  Table->FieldByName("ChipNr")->SetAsInteger(700);
  Table->ApplyRange();
  EXPECT_EQ(Ids(), (std::vector<int>{6, 5, 4, 3, 2}));
}

// Fresh key buffers compare equal, so a range nobody set is never applied.
TEST_F(VersoTableKeys, AnUnsetRangeIsNeverApplied) {
  EXPECT_FALSE(Table->ApplyKeyRange());
  EXPECT_FALSE(Table->Ranged());
  Table->Close();
  Table->Open();
  Table->ApplyRange();
  EXPECT_FALSE(Table->Ranged());
  EXPECT_EQ(Ids().size(), 8u);
}

}  // namespace

namespace {

// A second component on the chips table, as a master-detail link's master.
std::unique_ptr<TVersoTable> OpenChips(const std::string& Folder) {
  auto table = std::make_unique<TVersoTable>(nullptr);
  table->SetDatabaseName(Folder);
  table->SetTableName("Chips");
  table->Open();
  return table;
}

TEST_F(VersoTableKeys, KeyFromFieldsRangesOnTheOtherDataSetsValues) {
  struct Case {
    const char* Index;
    const char* Field;
    int MasterId;
    std::vector<int> Ids;
  };
  const std::vector<Case> cases = {
      {"", "IdNr", 5, {5}},
      {"ChipIdx", "ChipNr", 3, {3}},
      {"ChipIdx", "IdNr", 6, {}},  // IdNr 6 taken as a chip number: none
  };
  auto master = OpenChips(Folder.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Index) + "/" + c.Field);
    Table->SetIndexName(c.Index);
    ASSERT_TRUE(master->Locate("IdNr", Variant(c.MasterId), {}));
    Table->SetKeyFromFields({master->FieldByName(c.Field)});
    EXPECT_EQ(Table->State(), dsBrowse);
    // Start and end are the same key, both marked as set.
    EXPECT_EQ(Table->GetKeyBuffer(TVersoDataSet::ksRangeStart).Bytes,
              Table->GetKeyBuffer(TVersoDataSet::ksRangeEnd).Bytes);
    EXPECT_TRUE(Table->GetKeyBuffer(TVersoDataSet::ksRangeStart).Modified());
    EXPECT_EQ(Table->GetKeyBuffer(TVersoDataSet::ksRangeStart).FieldCount(), 1);
    EXPECT_TRUE(Table->ApplyKeyRange());
    EXPECT_EQ(Ids(), c.Ids);
    Table->CancelRange();
  }
}

// A refused key leaves the key buffers as they were: the range in force
// stays, and nothing half-built is applied by the next ApplyRange.
TEST_F(VersoTableKeys, ARefusedKeyLeavesTheKeyBuffersAsTheyWere) {
  auto master = OpenChips(Folder.Path());
  ASSERT_TRUE(master->Locate("IdNr", Variant(7), {}));
  struct Case {
    const char* What;
    std::function<void()> Action;
  };
  const std::vector<Case> cases = {
      {"fields", [&] { Table->SetKeyFromFields({master->FieldByName("IdNr"), master->FieldByName("ChipNr")}); }},
      {"range start values", [&] { Table->SetKeyValues(TVersoDataSet::ksRangeStart, {Variant(7), Variant(8)}); }},
      {"lookup values", [&] { Table->FindKey({Variant(7), Variant(8)}); }},
  };
  Table->SetRange({Variant(2)}, {Variant(4)});
  Table->FindKey({Variant(3)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(ErrorText(c.Action), "Field index out of range");
    EXPECT_EQ(Table->State(), dsBrowse);
    EXPECT_FALSE(Table->ApplyKeyRange());
    Table->ApplyRange();
    EXPECT_EQ(Ids(), (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(Table->GotoKey());
    EXPECT_EQ(CurrentId(), 3);
  }
}

// A dataset whose fields leave out a key field cannot reach it through the
// index: every key operation names the field it misses.
TEST_F(VersoTableKeys, AKeyFieldTheDataSetDoesNotShowIsRefusedByName) {
  TVersoTable chips(nullptr);
  chips.SetDatabaseName(Folder.Path());
  chips.SetTableName("Chips");
  auto* chipNr = new TIntegerField(&chips);
  chipNr->SetFieldName("ChipNr");
  chipNr->SetDataSet(&chips);
  chips.Open();
  auto master = OpenChips(Folder.Path());
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"FindKey", [&] { chips.FindKey({Variant(5)}); }},
      {"GetIndexField", [&] { chips.GetIndexField(0); }},
      {"SetKeyFromFields", [&] { chips.SetKeyFromFields({master->FieldByName("IdNr")}); }},
      {"SetRange", [&] { chips.SetRange({Variant(1)}, {Variant(2)}); }},
  };
  for (const auto& [what, action] : refused) {
    SCOPED_TRACE(what);
    EXPECT_EQ(ErrorText(action), "Cannot access index field 'IdNr'");
    EXPECT_EQ(chips.State(), dsBrowse);
    EXPECT_FALSE(chips.Ranged());
  }
  // The index over a field it shows works.
  chips.SetIndexName("ChipIdx");
  EXPECT_TRUE(chips.FindKey({Variant(400)}));
  EXPECT_EQ(chipNr->AsInteger(), 400);
}

}  // namespace

namespace {

// In key editing only the active index's key fields take values.
TEST_F(VersoTableKeys, KeyEditingTakesOnlyTheActiveIndexsFields) {
  struct Case {
    const char* Index;
    const char* Field;
    int Value;
    bool Taken;
  };
  const std::vector<Case> cases = {
      {"", "IdNr", 5, true},           {"", "ChipNr", 400, false},       {"", "Client", 4, false},
      {"ChipIdx", "ChipNr", 400, true}, {"ChipIdx", "IdNr", 4, false}, {"ChipIdx", "Client", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Index) + "/" + c.Field);
    Table->SetIndexName(c.Index);
    Table->SetKey();
    const std::string error = ErrorText([&] { Table->FieldByName(c.Field)->SetAsInteger(c.Value); });
    EXPECT_EQ(error, c.Taken ? "no error" : "Field '" + std::string(c.Field) + "' is not in the current index");
    EXPECT_EQ(Table->State(), dsSetKey);
    if (!c.Taken) {
      Table->Cancel();
      continue;
    }
    Table->Post();
    EXPECT_TRUE(Table->GotoKey());
    EXPECT_EQ(CurrentId(), 5);
  }
}

}  // namespace

namespace {

// A refused index choice keeps the active index and its name; an accepted
// one drops the range built on the old index and posts a pending edit.
TEST_F(VersoTableKeys, ARefusedIndexChoiceKeepsTheActiveIndex) {
  Table->SetIndexName("ChipIdx");
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"by name", [&] { Table->SetIndexName("Nope"); }},
      {"by fields", [&] { Table->SetIndexFieldNames("Client"); }},
  };
  for (const auto& [what, action] : refused) {
    SCOPED_TRACE(what);
    EXPECT_NE(ErrorText(action), "no error");
    EXPECT_EQ(Table->IndexName(), "ChipIdx");
    EXPECT_EQ(Table->IndexFieldNames(), "");
    EXPECT_EQ(Ids(), (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1}));
  }
}

TEST_F(VersoTableKeys, ChangingTheIndexDropsTheRangeAndPostsAPendingEdit) {
  Table->SetRange({Variant(2)}, {Variant(4)});
  ASSERT_TRUE(Table->Ranged());
  Table->SetIndexFieldNames("ChipNr");
  EXPECT_FALSE(Table->Ranged());
  EXPECT_EQ(Ids(), (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1}));
  // The same range set again on the old index is applied again.
  Table->SetIndexName("");
  Table->SetRange({Variant(2)}, {Variant(4)});
  EXPECT_EQ(Ids(), (std::vector<int>{2, 3, 4}));
  Table->CancelRange();
  ASSERT_TRUE(Table->FindKey({Variant(1)}));
  Table->Edit();
  Table->FieldByName("ChipNr")->SetAsInteger(50);
  Table->SetIndexName("ChipIdx");
  EXPECT_EQ(Table->State(), dsBrowse);
  EXPECT_EQ(Ids().front(), 1);
}

}  // namespace

namespace {

// A component that has never read the structure opens on the index of the
// fields it names, and refuses fields without an index at opening.
TEST_F(VersoTableKeys, IndexFieldsChosenBeforeOpeningAreFoundAtOpening) {
  struct Case {
    const char* Fields;
    std::vector<int> Ids;
    const char* Error;
  };
  const std::vector<Case> cases = {
      {"ChipNr", {8, 7, 6, 5, 4, 3, 2, 1}, "no error"},
      {"IdNr", {1, 2, 3, 4, 5, 6, 7, 8}, "no error"},
      {"Client", {}, "Kein Index f\xFCr die Felder 'Client' vorhanden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Fields);
    TVersoTable chips(nullptr);
    chips.SetDatabaseName(Folder.Path());
    chips.SetTableName("Chips");
    chips.SetIndexFieldNames(c.Fields);
    EXPECT_EQ(ErrorText([&] { chips.Open(); }), c.Error);
    std::vector<int> ids;
    if (chips.Active())
      for (chips.First(); !chips.Eof(); chips.Next()) ids.push_back(chips.FieldByName("IdNr")->AsInteger());
    EXPECT_EQ(ids, c.Ids);
    EXPECT_EQ(chips.Active(), c.Ids.size() > 0);
  }
}

}  // namespace

}  // namespace verso_table_keys_test
