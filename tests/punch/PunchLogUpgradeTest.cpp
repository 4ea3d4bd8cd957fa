// A punch log made before op types existed, as an older program left it:
// the upgrade on start keeps every row and value, adds the op type where a
// new log has it and fills it from the code; a current log is not touched,
// and a log another program holds is refused with a box and stays old.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PunchLogSupport.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "datasets/engine/VersoDefs.h"
#include "foundation/WKZeit.h"
#include "platform/db/Fields.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"
#include "punch/PunchLogTable.h"
#include "punch/TableHelpers.h"
#include "tests/datasets/TableHolderProcess.h"
#include "tests/support/TempFolder.h"

namespace punch_log_upgrade_test {

namespace {

struct TOldRow {
  std::int32_t IdNr;
  bool TransOK;
  std::int16_t Code;
  std::int16_t Tag;
  std::int32_t Zeit;
  std::int32_t ChipNr;
};

const std::vector<TOldRow> kOldRows = {
    {1, true, 999, 2, 3600000, 4711},
    {2, false, 31, 2, 3600155, 4712},
    {3, true, 31, -1, WKZeitNull, -1},
    {7, false, 999, 6, 8639999, 2000001},
};

class PunchLogUpgradeTest : public TPunchLogRoutinesTest {
protected:
  // The structure of the older program: the current one without opTyp.
  void MakeOldLog() {
    TVersoTable table(nullptr);
    table.SetDatabaseName(Folder.Path());
    table.SetTableName("PunchLog");
    table.FieldDefs().Add("IdNr", ftInteger);
    table.FieldDefs().Add("TransOK", ftBoolean);
    table.FieldDefs().Add("ChipStempelP", ftSmallint);
    table.FieldDefs().Add("ChipStempelTag", ftSmallint);
    table.FieldDefs().Add("ChipStempel", ftInteger);
    table.FieldDefs().Add("ChipNr", ftInteger);
    table.IndexDefs().Add("", "IdNr", ixPrimary | ixUnique, "", icFull, false);
    table.CreateTable(0, 11, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
    table.Open();
    for (const TOldRow& row : kOldRows) {
      table.Append();
      table.FieldByName("IdNr")->SetAsInteger(row.IdNr);
      table.FieldByName("TransOK")->SetAsBoolean(row.TransOK);
      table.FieldByName("ChipStempelP")->SetAsInteger(row.Code);
      table.FieldByName("ChipStempelTag")->SetAsInteger(row.Tag);
      table.FieldByName("ChipStempel")->SetAsInteger(row.Zeit);
      table.FieldByName("ChipNr")->SetAsInteger(row.ChipNr);
      table.Post();
    }
    table.Close();
  }

  void Check() {
    Log = std::make_unique<TVersoTable>(nullptr);
    CheckPunchLogDB(Folder.Path(), "PunchLog", *Log);
  }

  std::vector<std::string> FieldNames() {
    std::vector<std::string> names;
    for (int i = 0; i < Log->FieldCount(); ++i) names.push_back(Log->Fields()[i]->FieldName());
    return names;
  }

  // Every row as text, op type last ("-" when it has none).
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    TField* opTyp = Log->FindField("opTyp");
    for (Log->First(); !Log->Eof(); Log->Next()) {
      std::string row;
      for (const char* name : {"IdNr", "TransOK", "ChipStempelP", "ChipStempelTag", "ChipStempel", "ChipNr"})
        row += Log->FieldByName(name)->AsString() + "|";
      rows.push_back(row + (!opTyp ? "-" : opTyp->IsNull() ? "null" : opTyp->AsString()));
    }
    return rows;
  }

  std::vector<std::string> FolderFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(Folder.Path()))
      files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
  }

  TTempFolder Folder;
  TScriptedMessageService Boxes;
};

const std::vector<std::string> kCurrentFields = {"IdNr",           "TransOK",     "opTyp", "ChipStempelP",
                                                 "ChipStempelTag", "ChipStempel", "ChipNr"};

TEST_F(PunchLogUpgradeTest, AnOldLogKeepsItsRowsAndGetsOpTypesFromTheirCodes) {
  MakeOldLog();
  const std::vector<std::string> filesBefore = FolderFiles();
  Check();
  EXPECT_FALSE(Log->Active());
  EXPECT_TRUE(Boxes.Shown.empty());
  OpenTableChecked(*Log);
  EXPECT_EQ(FieldNames(), kCurrentFields);
  // The rows as read back from the file; the no-time value is spelt out
  // because stored logs hold that number whatever WKZeitNull says.
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "1|True|999|2|3600000|4711|9",
                        "2|False|31|2|3600155|4712|0",
                        "3|True|31|-1|360000001|-1|0",
                        "7|False|999|6|8639999|2000001|9",
                    }));
  // Same types as a log made new, and no working copy left beside it.
  const std::unique_ptr<TVersoTable> fresh = OpenNewPunchLog(Folder.Path(), "Fresh");
  EXPECT_TRUE(SameFieldTypes(*Log, *fresh));
  EXPECT_TRUE(SameFieldTypes(*fresh, *Log));
  CloseTableChecked(*fresh);
  fresh->DeleteTable();
  EXPECT_EQ(FolderFiles(), filesBefore);
}

TEST_F(PunchLogUpgradeTest, ACurrentLogIsLeftUntouchedAndAMissingOneIsMade) {
  Check();
  EXPECT_TRUE(Log->Exists());
  OpenTableChecked(*Log);
  EXPECT_EQ(FieldNames(), kCurrentFields);
  EXPECT_EQ(Log->RecordCount(), 0);
  Log->Append();
  InitPunchLogRec(*Log);
  Log->FieldByName("IdNr")->SetAsInteger(1);
  Log->FieldByName("opTyp")->SetAsInteger(3);
  Log->FieldByName("ChipStempelP")->SetAsInteger(999);
  Log->Post();
  CloseTableChecked(*Log);
  std::vector<std::string> images;
  for (const std::string& file : FolderFiles()) images.push_back(ReadTestFile(Folder.Path() + file));
  Check();
  std::vector<std::string> after;
  for (const std::string& file : FolderFiles()) after.push_back(ReadTestFile(Folder.Path() + file));
  EXPECT_EQ(after, images);
  OpenTableChecked(*Log);
  // No time spelt out as the stored log holds it.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1|False|999||360000001||3"}));
}

TEST_F(PunchLogUpgradeTest, ALogHeldByAnotherProgramIsRefusedAndStaysOld) {
  MakeOldLog();
  {
    TTableHolderProcess holder(Folder.Path(), "PunchLog");
    ASSERT_TRUE(holder.Holding());
    EXPECT_THROW(Check(), EAbort);
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown.back().Text, "Datei von anderem Benutzer gesperrt\nDatei: PunchLog\nOrdner: " + Folder.Path() +
                                           "\nBeenden Sie die anderen Programme, die diese Datei benutzen.");
    EXPECT_FALSE(Log->Active());
    EXPECT_EQ(holder.Release(), 0);
  }
  OpenTableChecked(*Log);
  EXPECT_EQ(Log->FindField("opTyp"), nullptr);
  EXPECT_EQ(Log->RecordCount(), static_cast<int>(kOldRows.size()));
  CloseTableChecked(*Log);
  // Once free, the next start upgrades it.
  Check();
  OpenTableChecked(*Log);
  EXPECT_EQ(FieldNames(), kCurrentFields);
  EXPECT_EQ(Log->RecordCount(), static_cast<int>(kOldRows.size()));
}

// An old log whose structure cannot be read at all: its files are kept
// as they were, the box names them, and a log of the current structure
// takes the punches.
TEST_F(PunchLogUpgradeTest, ALogWhoseStructureCannotBeReadIsKeptAndANewOneTakesThePunches) {
  MakeOldLog();
  std::string dataFile;
  for (const std::string& file : FolderFiles())
    if (file.size() > 4 && file.substr(file.size() - 4) == ".dat") dataFile = file;
  ASSERT_FALSE(dataFile.empty());
  std::string damaged = ReadTestFile(Folder.File(dataFile));
  damaged.replace(0, 64, std::string(64, 'x'));
  WriteTestFile(Folder.File(dataFile), damaged);
  Check();
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_NE(Boxes.Shown[0].Text.find("PunchLog_Alt"), std::string::npos) << Boxes.Shown[0].Text;
  EXPECT_EQ(ReadTestFile(Folder.File("PunchLog_Alt" + dataFile.substr(dataFile.size() - 4))), damaged);
  OpenTableChecked(*Log);
  EXPECT_EQ(FieldNames(), kCurrentFields);
  EXPECT_EQ(Log->RecordCount(), 0);
  CloseTableChecked(*Log);
}

}  // namespace

}  // namespace punch_log_upgrade_test
