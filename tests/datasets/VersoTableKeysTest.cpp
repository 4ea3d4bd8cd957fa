// The table component's keys and ranges: SetKey/GotoKey, FindKey,
// FindNearest, SetRange/ApplyRange/CancelRange and the key buffers behind
// them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "datasets/engine/VersoDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Variant.h"
#include "tests/support/TempFolder.h"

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
    Table->SetDatabaseName(Folder.Path());
    Table->SetTableName("Chips");
    Table->FieldDefs().Add("IdNr", ftInteger, 0, true);
    Table->FieldDefs().Add("ChipNr", ftInteger);
    Table->FieldDefs().Add("Client", ftString, 20);
    Table->IndexDefs().Add("", "IdNr", ixPrimary | ixUnique);
    Table->IndexDefs().Add("ChipIdx", "ChipNr", 0);
    Table->CreateTable(0, 12, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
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
