// Restructuring a table through the table component: the copy reports its
// progress to OnAlterProgress and asks OnDataLost before it drops anything;
// a "no" stops it and the table stays exactly as it was.
#include <gtest/gtest.h>

#include <functional>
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
#include "tests/support/TempFolder.h"

namespace verso_table_alter_test {

namespace {

// What a restructured table holds: its field names, its index options and
// its records (IdNr and Client, read in key order).
struct TTableImage {
  std::vector<std::string> Fields;
  std::vector<int> IndexOptions;
  std::vector<std::string> Rows;
  bool operator==(const TTableImage&) const = default;
};

// Punch (IdNr unique primary key, ChipNr with the index ChipIdx, Client
// text) holding IdNr 1 to RowCount, ChipNr = IdNr mod 3, Client "C<IdNr>".
class VersoTableAlter : public ::testing::Test {
protected:
  static constexpr int RowCount = 100;

  void SetUp() override {
    StartEngineLayer();
    MakeTable();
  }
  void TearDown() override {
    Table.reset();
    StopEngineLayer();
  }

  void MakeTable() {
    Table = std::make_unique<TVersoTable>(nullptr);
    datasettest::CreateChipTable(*Table, Folder.Path(), "Punch");
    Table->Open();
    for (int idNr = 1; idNr <= RowCount; ++idNr) {
      Table->Append();
      Table->FieldByName("IdNr")->SetAsInteger(idNr);
      Table->FieldByName("ChipNr")->SetAsInteger(idNr % 3);
      Table->FieldByName("Client")->SetAsString("C" + std::to_string(idNr));
      Table->Post();
    }
    Table->Close();
  }

  // The component's definitions read back from the table as it stands.
  void ReadDefinitions() {
    Table->FieldDefs().SetUpdated(false);
    Table->IndexDefs().SetUpdated(false);
    Table->FieldDefs().Update();
    Table->IndexDefs().Update();
  }
  void Alter() { Table->AlterTable(0, 12, 0, false, "", "", 4096, 512, -1, "", nullptr, "", "", true); }

  // Read through a fresh component, so nothing of the altering one's
  // definitions leaks into the answer.
  TTableImage Image() {
    TVersoTable reader(nullptr);
    reader.SetDatabaseName(Folder.Path());
    reader.SetTableName("Punch");
    TTableImage image;
    reader.IndexDefs().Update();
    for (int i = 0; i < reader.IndexDefs().Count(); ++i)
      image.IndexOptions.push_back(static_cast<int>(reader.IndexDefs().Items(i)->Options()));
    reader.Open();
    for (int i = 0; i < reader.FieldCount(); ++i) image.Fields.push_back(reader.Fields()[i]->FieldName());
    TField* client = reader.FindField("Client");
    for (reader.First(); !reader.Eof(); reader.Next())
      image.Rows.push_back(reader.FieldByName("IdNr")->AsString() + "/" + (client ? client->AsString() : "-"));
    return image;
  }

  TTempFolder Folder;
  std::unique_ptr<TVersoTable> Table;
};

TEST_F(VersoTableAlter, ProgressIsReportedInTheSessionsSteps) {
  struct Case {
    std::uint16_t Steps;
    std::vector<std::uint16_t> Percents;
  };
  std::vector<std::uint16_t> everyFifth;
  for (std::uint16_t p = 5; p <= 100; p += 5) everyFifth.push_back(p);
  const std::vector<Case> cases = {{1, {100}}, {4, {25, 50, 75, 100}}, {20, everyFifth}};
  int added = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Steps);
    Session()->SetProgressSteps(c.Steps);
    std::vector<std::uint16_t> reported;
    Table->OnAlterProgress = [&](TObject* Sender, std::uint16_t Percent) {
      EXPECT_EQ(Sender, Table.get());
      reported.push_back(Percent);
    };
    // A new field makes the engine copy every record.
    Table->FieldDefs().Add("Neu" + std::to_string(++added), ftSmallint);
    Alter();
    EXPECT_EQ(reported, c.Percents);
  }
  EXPECT_EQ(Image().Rows.size(), static_cast<std::size_t>(RowCount));
}

// Each change loses something; the handler hears the cause and where.
struct TLossCase {
  const char* What;
  std::function<void(TVersoTable&)> Change;
  TDataLossCause Cause;
  const char* Context;
  std::size_t RowsKept;  // after a "yes" to every question
};

const std::vector<TLossCase>& LossCases() {
  static const std::vector<TLossCase> cases = {
      {"a field goes", [](TVersoTable& T) { T.FieldDefs().Delete(2); }, dlFieldDeletion, "Client", 100},
      {"a value does not fit the new type",
       [](TVersoTable& T) {
         T.FieldDefs().Items(2)->SetDataType(ftSmallint);
         T.FieldDefs().Items(2)->SetSize(0);
       },
       dlFieldConversion, "Client", 100},
      {"an index becomes unique over duplicates",
       [](TVersoTable& T) { T.IndexDefs().Items(1)->SetOptions(ixUnique); }, dlKeyViolation, "ChipIdx", 3},
  };
  return cases;
}

TEST_F(VersoTableAlter, ANoToALossLeavesTheTableAsItWas) {
  const TTableImage before = Image();
  for (const TLossCase& c : LossCases()) {
    SCOPED_TRACE(c.What);
    ReadDefinitions();
    c.Change(*Table);
    int asked = 0;
    Table->OnDataLost = [&](TObject* Sender, TDataLossCause Cause, const std::string& Context, bool& Continue,
                            bool&) {
      ++asked;
      EXPECT_EQ(Sender, Table.get());
      EXPECT_EQ(Cause, c.Cause);
      EXPECT_EQ(Context, c.Context);
      Continue = false;
    };
    Alter();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Image(), before);
    EXPECT_EQ(Table->Database(), nullptr);
  }
}

TEST_F(VersoTableAlter, AYesLetsTheChangeThroughAndStopAskingEndsTheQuestions) {
  for (const TLossCase& c : LossCases()) {
    SCOPED_TRACE(c.What);
    // Every case starts from the table as it was made.
    Table->DeleteTable();
    MakeTable();
    ReadDefinitions();
    c.Change(*Table);
    int asked = 0;
    Table->OnDataLost = [&](TObject*, TDataLossCause, const std::string&, bool& Continue, bool& StopAsking) {
      ++asked;
      Continue = true;
      StopAsking = asked == 2;
    };
    Alter();
    EXPECT_EQ(asked, 2);
    const TTableImage after = Image();
    EXPECT_EQ(after.Rows.size(), c.RowsKept);
  }
}

// Without a handler nobody is asked, and the change goes through.
TEST_F(VersoTableAlter, WithoutAHandlerTheLossIsTaken) {
  ReadDefinitions();
  Table->FieldDefs().Delete(2);
  Alter();
  const TTableImage after = Image();
  EXPECT_EQ(after.Fields, (std::vector<std::string>{"IdNr", "ChipNr"}));
  EXPECT_EQ(after.Rows.size(), static_cast<std::size_t>(RowCount));
  EXPECT_EQ(after.Rows.front(), "1/-");
}

}  // namespace

}  // namespace verso_table_alter_test
