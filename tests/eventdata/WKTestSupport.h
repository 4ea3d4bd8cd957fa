// The engine, a scripted message service and a fresh folder for every test
// of the competition layer, and small readers of what a table holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "eventdata/QVWKDaten.h"
#include "foundation/AppCfg.h"
#include "platform/db/Fields.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Variant.h"
#include "platform/guiapi/MessageService.h"
#include "punch/TableHelpers.h"
#include "tests/support/TempFolder.h"

// Column values of a row, by column name.
using TRowValues = std::vector<std::pair<std::string, Variant>>;

class TWKTest : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineLayer();
    Session()->SetLockRetryCount(1);
    Session()->SetLockWaitTime(1);
    Session()->Open();
    Session()->AddPassword(WKCfgPassword);
  }
  void TearDown() override { StopEngineLayer(); }

  // A table object on a table of the folder, not opened.
  static std::unique_ptr<TVersoTable> Table(const std::string& AFolder, const std::string& AName) {
    auto table = std::make_unique<TVersoTable>(nullptr);
    table->SetDatabaseName(AFolder);
    table->SetTableName(AName);
    return table;
  }
  std::unique_ptr<TVersoTable> Table(const std::string& AName) const { return Table(Folder.Path(), AName); }

  // Appends one row with the given column values to a table of the folder.
  static void AppendRow(const std::string& AFolder, const std::string& AName, const TRowValues& AValues) {
    auto table = Table(AFolder, AName);
    table->Open();
    table->Append();
    for (const auto& [name, value] : AValues) table->FieldByName(name)->SetValue(value);
    table->Post();
    table->Close();
  }

  // A boolean column of a table of the folder, in table order.
  static std::vector<bool> BoolColumn(const std::string& AFolder, const std::string& AName,
                                      const std::string& AColumn) {
    auto table = Table(AFolder, AName);
    table->Open();
    std::vector<bool> values;
    for (table->First(); !table->Eof(); table->Next()) values.push_back(table->FieldByName(AColumn)->AsBoolean());
    table->Close();
    return values;
  }

  // The texts of the boxes shown so far.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const TMsgBoxRequest& box : Boxes.Shown) texts.push_back(box.Text);
    return texts;
  }

  TTempFolder Folder;
  TScriptedMessageService Boxes;
};

// The same with a configuration whose settings folder (and its "Logs"
// folder) lies in the test's folder, and a competition folder named there.
class TWKSettingsTest : public TWKTest {
protected:
  void SetUp() override {
    TWKTest::SetUp();
    setenv("HOME", Folder.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Folder.Path() + ".config").c_str(), 1);
    AppCfg = TAppCfg::Create(false);
    AppCfg->AppSettingsVerz = Folder.Path() + "Settings/";
    ForceDirectories(AppCfg->AppSettingsVerz + "Logs");
    ForceDirectories(AppCfg->AppSettingsVerz + "Cfg");
  }
  void TearDown() override {
    AppCfg.reset();
    TWKTest::TearDown();
  }
};

// A new competition of AEtappenAnz stages in the folder. Making some forty
// tables costs a test more than most of what it checks, so the first call
// for a number of stages makes them in a folder of its own and every call
// copies that folder's tables; tests of the making itself call
// CreateNeuenWK. Tables already in the folder must be closed.
inline void CopyNewCompetition(const std::string& AWKVerz, int AEtappenAnz) {
  namespace fs = std::filesystem;
  static std::map<int, std::unique_ptr<TTempFolder>> made;
  std::unique_ptr<TTempFolder>& folder = made[AEtappenAnz];
  if (!folder) {
    folder = std::make_unique<TTempFolder>();
    TQVWKDaten::CreateNeuenWK(folder->Path() + "WK", AEtappenAnz);
  }
  fs::create_directories(AWKVerz);
  for (const fs::directory_entry& entry : fs::directory_iterator(folder->Path() + "WK")) {
    // Every file but the engine's lock file, which belongs to the folder.
    if (!entry.is_regular_file() || entry.path().extension() == ".lck") continue;
    const fs::path target = fs::path(AWKVerz) / entry.path().filename();
    fs::remove(target);  // a new file, never one a cache may still know
    fs::copy_file(entry.path(), target);
  }
}

// The same with a new competition of AEtappenAnz stages in the folder
// "Data/Lauf1" of the test's folder, opened as Daten.
class TWKCompetitionTest : public TWKSettingsTest {
protected:
  void MakeCompetition(int AEtappenAnz) {
    WK = Folder.Path() + "Data/Lauf1";
    CopyNewCompetition(WK, AEtappenAnz);
    Daten = TQVWKDaten::Create(WK);
  }
  void TearDown() override {
    Daten.reset();
    TWKSettingsTest::TearDown();
  }
  void AddRow(const std::string& ATable, const TRowValues& AValues) const { AppendRow(WK, ATable, AValues); }

  std::string WK;
  std::unique_ptr<TQVWKDaten> Daten;
};
