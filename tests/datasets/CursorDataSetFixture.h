// A small fixture for the engine dataset tests: a folder database with one
// table "Teilnehmer" (Nr integer, required, unique primary key; Name text
// of 20; Notiz memo; Bild BLOB) and a dataset whose cursor the test
// opens through the storage core, so that the dataset can be tested
// without the table component. Other cursors on the same table play the
// other users. The header leaves the core's headers out: they do not mix
// with the stream header that BLOB tests need.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "datasets/dataset/VersoDataSet.h"
#include "datasets/engine/Database.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "platform/db/Fields.h"
#include "tablestore/expr/EngineError.h"
#include "tests/support/TempFolder.h"

class TVersoCursor;
class TVersoDatabaseManager;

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
  TVersoCursor* CreateHandle() override;

private:
  TVersoDatabaseManager* FDatabase;
  std::string FTable;
  bool FExclusive;
};

using enginetest::EngineCode;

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

  void CreateTeilnehmer();
  // Nr, a hidden integer field "Intern", Name: the hidden field lies between
  // the visible ones.
  void CreateWithHiddenField(const std::string& Name);

  std::unique_ptr<TCursorDataSet> OpenDataSet(bool Exclusive = false) {
    auto dataSet = std::make_unique<TCursorDataSet>(Db(), TableName, Exclusive);
    dataSet->Open();
    return dataSet;
  }

  // A second user of the table, open.
  std::unique_ptr<TVersoCursor> OtherCursor();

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
