// A small fixture for the engine dataset tests: a folder database with one
// table "Teilnehmer" (Nr integer, required, unique primary key; Name text
// of 20; Notiz memo; Bild BLOB) and a dataset whose cursor the test
// opens through the storage core, so that the dataset can be tested
// without the table component. Other cursors on the same table play the
// other users.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datasets/dataset/VersoDataSet.h"
#include "datasets/engine/Database.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "datasets/expr/EngineError.h"
#include "platform/db/Fields.h"
#include "tablestore/Cursor.h"
#include "tablestore/TableCreation.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/FieldDefinition.h"

namespace datasettest {

inline constexpr const char* TableName = "Teilnehmer";

// Opens its cursor on a table of the database when the dataset opens.
class TCursorDataSet : public TVersoDataSet {
public:
  TCursorDataSet(TVersoDatabaseManager* Database, std::string Table, bool Exclusive = false)
      : TVersoDataSet(nullptr), FDatabase(Database), FTable(std::move(Table)), FExclusive(Exclusive) {}
  ~TCursorDataSet() override {
    Destroying();
    Close();
  }
  using TVersoDataSet::ChangeIndex;
  using TVersoDataSet::GetActiveRecBuf;

protected:
  TVersoCursor* CreateHandle() override {
    auto cursor = std::make_unique<TVersoCursor>(FDatabase);
    cursor->SetTableName(FTable);
    cursor->Exclusive = FExclusive;
    cursor->OpenCursor();
    return cursor.release();
  }

private:
  TVersoDatabaseManager* FDatabase;
  std::string FTable;
  bool FExclusive;
};

// The engine code of the EVersoEngineError the action raises, 0 for none.
inline std::uint16_t EngineCode(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EVersoEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

class CursorDataSetTest : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineLayer();
    // A refused record lock answers at once instead of after retries.
    Session()->SetLockRetryCount(1);
    Session()->SetLockWaitTime(1);
    std::filesystem::create_directory(Folder.File("db"));
    Database = std::make_unique<TVersoDatabase>(nullptr);
    Database->SetDatabaseName("Lauf");
    Database->SetDirectory(Folder.File("db"));
    Database->Open();
    CreateTeilnehmer();
  }
  void TearDown() override {
    Database.reset();
    StopEngineLayer();
  }

  TVersoDatabaseManager* Db() const { return Database->Handle(); }

  void CreateTeilnehmer() {
    using enginetest::Field;
    TVersoCursor cursor(Db());
    cursor.SetTableName(TableName);
    cursor.Exclusive = true;
    std::vector<TVersoFieldDefinition> fields = {Field(1, "Nr", 6), Field(2, "Name", 1, 20),
                                                 Field(3, "Notiz", 3, 0, 22), Field(4, "Bild", 3)};
    fields[0].Required = true;
    fields[1].Description = "Name des Teilnehmers";
    TVersoIndexSlots slots(VersoIndexSlotCount);
    slots[0].KeyFields[0] = 1;
    slots[0].KeyUnique = true;
    CreateTable(cursor, TVersoTableProperties{}, true, fields, 0, slots, false);
  }

  std::unique_ptr<TCursorDataSet> OpenDataSet(bool Exclusive = false) {
    auto dataSet = std::make_unique<TCursorDataSet>(Db(), TableName, Exclusive);
    dataSet->Open();
    return dataSet;
  }

  // A second user of the table, open.
  std::unique_ptr<TVersoCursor> OtherCursor() {
    auto cursor = std::make_unique<TVersoCursor>(Db());
    cursor->SetTableName(TableName);
    cursor->OpenCursor();
    return cursor;
  }

  static void AppendRow(TVersoDataSet& DataSet, int Nr, const std::string& Name) {
    DataSet.Append();
    DataSet.FieldByName("Nr")->SetAsInteger(Nr);
    DataSet.FieldByName("Name")->SetAsString(Name);
    DataSet.Post();
  }

  static std::vector<int> NrsForward(TVersoDataSet& DataSet) {
    std::vector<int> nrs;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) nrs.push_back(DataSet.FieldByName("Nr")->AsInteger());
    return nrs;
  }

  TTempFolder Folder;
  std::unique_ptr<TVersoDatabase> Database;
};

}  // namespace datasettest
