// What an open competition answers and does: the configuration record's
// quirks, the stage of a folder on a network drive, the class types and
// the reserve class, the log tables outside the folder and the copy of an
// archive club.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "WKTestSupport.h"
#include "datasets/engine/VersoDefs.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKTableDefs.h"
#include "foundation/AppCfg.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Variant.h"
#include "reports/ReportWindowHooks.h"
#include "tablestore/expr/EngineError.h"
#include "tests/datasets/TableHolderProcess.h"

namespace w_k_open_competition_test {

namespace {

// Runs a freshly created two-stage competition through opening, configuration, log upkeep, copying
// and clean-up, and checks the results in the tables, files and recorded message boxes. Tests
// usually prepare rows or files first and then open the competition, because opening reads the
// configuration. Answers to boxes are queued before the call that may ask for them. The network
// drive probe, the settings object and the current competition are shared beyond a single object,
// so tests set them before use and the probe is reset at teardown.
bool AllOnNetwork(const std::string&) { return true; }

// Reads in binary so that bytes compare exactly; a file that does not open gives an empty string.
std::string FileBytes(const std::string& AFile) {
  std::ifstream in(AFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WKOpenCompetitionTest : public TWKSettingsTest {
protected:
  // The folder name Lauf1 matters: the log folders in the settings are named after it.
  void SetUp() override {
    TWKSettingsTest::SetUp();
    WK = Folder.Path() + "Data/Lauf1";
    TQVWKDaten::CreateNeuenWK(WK, 2);
  }
  // The probe is global, so one left set would make later tests see network folders.
  void TearDown() override {
    SetWKNetworkDriveProbe(nullptr);
    TWKSettingsTest::TearDown();
  }

  // The setter works on the record the table stands on after opening, which suits the
  // configuration table. The handle is closed again so that a later open reads the posted values.
  void Edit(const std::string& ATable, const std::function<void(TVersoTable&)>& ASet) {
    auto table = Table(WK, ATable);
    table->Open();
    table->Edit();
    ASet(*table);
    table->Post();
    table->Close();
  }
  void AddRow(const std::string& ATable, const TRowValues& AValues) { AppendRow(WK, ATable, AValues); }

  // Held without a trailing slash: tests add one where they need it, and WK + "X" names a
  // neighbouring folder.
  std::string WK;
};

TEST_F(WKOpenCompetitionTest, TheRecordKeepsItsReadingRules) {
  // The date carries a time of day, 0.75, which reading drops: 46000.75 becomes 46000. The single
  // WKkeinCC flag reaches the options of all six stages, and field 21 is stage 2, first code.
  Edit("WKCfg", [](TVersoTable& T) {
    T.FieldByName("WKNzDatum1")->SetAsDateTime(46000.75);
    T.FieldByName("WKkeinCC")->SetAsBoolean(true);
    T.FieldByName("WKEmitZielCodeNr21")->SetAsInteger(248);
  });
  auto wk = TQVWKDaten::Create(WK);
  EXPECT_DOUBLE_EQ(wk->EtappeNzDatum[1], 46000.0);
  for (int i = 1; i <= 6; ++i) EXPECT_TRUE(wk->EtappeChipOptions[i].IsNoCodeChecking) << i;
  EXPECT_EQ(wk->EtappeChipOptions[2].EmitZielCodeNr[0], 248);
  // The second finish code was not set, and an unset code reads as -1 instead of 0.
  EXPECT_EQ(wk->EtappeChipOptions[2].EmitZielCodeNr[1], -1);
  // A null last insert code: 0 in the record, -1 through its own reader.
  EXPECT_EQ(wk->LastInscode, 0);
  wk->ReadInsCodes();
  EXPECT_EQ(wk->LastInscode, -1);
  // Written from memory and then read back through the whole record, which shows that the record's
  // reader returns a code that is set.
  wk->InsCodeList = "1,2";
  wk->LastInscode = 4;
  wk->WriteInsCodes();
  wk->ReadWKCfg();
  EXPECT_EQ(wk->InsCodeList, "1,2");
  EXPECT_EQ(wk->LastInscode, 4);
}

TEST_F(WKOpenCompetitionTest, OnANetworkDriveTheStageComesFromTheSettings) {
  SetWKNetworkDriveProbe(&AllOnNetwork);
  Boxes.Answers = {mrYes};
  // The stage is put into the settings before opening, since opening picks it up from there.
  SetAktEtappe(*AppCfg, 2, WK);
  auto wk = TQVWKDaten::Create(WK);
  EXPECT_EQ(wk->aktEtappe, 2);
  EXPECT_EQ(wk->GetAktLogVerz(), AppCfg->GetAppSettingsSubVerz("Logs/") + "Lauf1_R/");
  // Zero is no stage, so the next read falls back to stage 1.
  SetAktEtappe(*AppCfg, 0, WK);
  wk->ReadWKCfg();
  EXPECT_EQ(wk->aktEtappe, 1);
}

TEST_F(WKOpenCompetitionTest, KindsAndStageZeroTimes) {
  auto wk = TQVWKDaten::Create(WK);
  EXPECT_TRUE(wk->IsMTWK());
  wk->WKArt = 1;
  EXPECT_TRUE(wk->IsTeamWK());
  EXPECT_FALSE(wk->IsTeamAuftWK());
  wk->WKArt = 2;
  // Kind 2 alone does not decide: with application id 11 the answer is no, with 0 it is yes.
  AppCfg->AppId = 11;
  EXPECT_FALSE(wk->IsTeamAuftWK());
  AppCfg->AppId = 0;
  EXPECT_TRUE(wk->IsTeamAuftWK());
  // The three values are minimum, maximum and current value. With two stages, 0 to 9 at 5 becomes
  // 1 to 2 at 2; with one stage, the maximum 9 and the value 5 stay.
  TEtappeFeld feld{0, 9, 5};
  wk->aktEtappe = 2;
  wk->CheckEtappeFeld(feld, 0);
  EXPECT_EQ(feld.MinValue, 1);
  EXPECT_EQ(feld.MaxValue, 2);
  EXPECT_EQ(feld.Value, 2);
  wk->IstEtappenAnz = 1;
  EXPECT_FALSE(wk->IsMTWK());
  TEtappeFeld single{0, 9, 5};
  wk->CheckEtappeFeld(single, 1);
  EXPECT_EQ(single.MaxValue, 9);
  EXPECT_EQ(single.Value, 5);
  wk->EtappeNullZeit[2] = 3600000;
  EXPECT_EQ(wk->GetAktNullzeit(2), 3600000);
  // The stage lookup is range-checked, so a number past the stages throws instead of reading
  // beyond the array.
  EXPECT_THROW(wk->GetAktNullzeit(7), std::out_of_range);
}

TEST_F(WKOpenCompetitionTest, ClassTypeListFillsGapsWithQuestionMarks) {
  auto wk = TQVWKDaten::Create(WK);
  EXPECT_TRUE(wk->GetKatTypList().empty());
  // A name's place in the list is its id minus one, so ids 1, 2 and 5 give five entries with
  // places 3 and 4 filled in.
  for (int id : {1, 2, 5}) AddRow("KatTyp", {{"IdNr", id}, {"Name", "T" + std::to_string(id)}});
  EXPECT_EQ(wk->GetKatTypList(), (std::vector<std::string>{"T1", "T2", "???", "???", "T5"}));
}

TEST_F(WKOpenCompetitionTest, TheReserveClassIsAddedOnce) {
  auto wk = TQVWKDaten::Create(WK);
  // An ordinary class already carries the short name res. It does not pass for the reserve class,
  // which is looked for as number 11000 and is added with the short name Res01.
  AddRow("Kat", {{"KatNr", 1}, {"KatKurz", "res"}});
  auto kat = Table(WK, "Kat");
  kat->Open();
  wk->CheckReserveKat(*kat);
  ASSERT_TRUE(kat->Locate("KatNr", 11000, 0));
  EXPECT_EQ(kat->FieldByName("KatKurz")->AsString(), "Res01");
  EXPECT_EQ(kat->FieldByName("KatLang")->AsString(), "Reserve");
  wk->CheckReserveKat(*kat);
  // Two rows, the ordinary class and one reserve class: the second check found number 11000 and
  // added nothing.
  EXPECT_EQ(kat->RecordCount(), 2);
  kat->Close();
}

TEST_F(WKOpenCompetitionTest, ChipLogsAreCreatedOrBroughtUpToDate) {
  auto wk = TQVWKDaten::Create(WK);
  // The handle starts without a table; the check points it at the log's folder and name and leaves
  // it for the caller to open.
  TVersoTable log(nullptr);
  EXPECT_TRUE(wk->CheckChipLogDB(2, log));
  EXPECT_EQ(log.DatabaseName(), wk->GetAktLogVerz());
  EXPECT_EQ(log.TableName(), "ChipLog2");
  // Reads the field definitions from the new file without opening the table.
  log.FieldDefs().Update();
  EXPECT_EQ(log.FieldDefs().Count(), 218);

  // An old log without part numbers keeps its rows and gets them.
  auto old = Table(wk->GetAktLogVerz(), "ChipLog1");
  old->FieldDefs().Add("RecordIdNr", ftInteger);
  old->FieldDefs().Add("ChipNr", ftInteger);
  old->IndexDefs().Add("", "RecordIdNr", ixPrimary | ixUnique, "", icFull, false);
  old->CreateTable(0, 12, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
  old->Open();
  for (int i = 1; i <= 3; ++i) {
    old->Append();
    old->FieldByName("RecordIdNr")->SetAsInteger(i);
    old->FieldByName("ChipNr")->SetAsInteger(100 + i);
    old->Post();
  }
  old->Close();
  EXPECT_TRUE(wk->CheckChipLogDB(1, log));
  EXPECT_EQ(log.DatabaseName(), wk->GetAktLogVerz());
  log.Open();
  EXPECT_EQ(log.FieldCount(), 218);
  EXPECT_EQ(log.RecordCount(), 3);
  // Rows from before the part number existed all count as part 1.
  for (log.First(); !log.Eof(); log.Next()) EXPECT_EQ(log.FieldByName("TbNr")->AsInteger(), 1);
  log.Close();
  // The upgrade leaves no table of that name behind in the competition folder.
  EXPECT_FALSE(Table(WK, "ChipLog1")->Exists());

  EXPECT_TRUE(wk->CheckNotfallFinishLogDB(3, log));
  EXPECT_EQ(log.TableName(), "FinishLog3_EM");
  // The emergency log lies directly in the settings' log folder, not in a subfolder of the
  // competition. The delimiter is added so both paths compare in the same form.
  EXPECT_EQ(IncludeTrailingPathDelimiter(log.DatabaseName()), AppCfg->GetAppSettingsSubVerz("Logs/"));
  EXPECT_TRUE(log.Exists());
}

TEST_F(WKOpenCompetitionTest, AnOldPunchLogOfAStageGetsItsOpTypes) {
  auto wk = TQVWKDaten::Create(WK);
  auto old = Table(wk->GetAktLogVerz(), "PunchLog1");
  old->FieldDefs().Add("IdNr", ftInteger);
  old->FieldDefs().Add("TransOK", ftBoolean);
  old->FieldDefs().Add("ChipStempelP", ftSmallint);
  old->FieldDefs().Add("ChipStempel", ftInteger);
  old->FieldDefs().Add("ChipNr", ftInteger);
  old->IndexDefs().Add("", "IdNr", ixPrimary | ixUnique, "", icFull, false);
  old->CreateTable(0, 11, 0, false, "", "", 4096, 512, 0, "", nullptr, "", "");
  old->Open();
  // 999 is stored first, but the primary key IdNr orders the walk, so 31 comes first in the
  // expected rows. The upgrade gives the 999 row op type 9 and the 31 row op type 0, and keeps the
  // times, such as 3600000 + 31 = 3600031.
  for (int code : {999, 31}) {
    old->Append();
    old->FieldByName("IdNr")->SetAsInteger(code);
    old->FieldByName("TransOK")->SetAsBoolean(code == 999);
    old->FieldByName("ChipStempelP")->SetAsInteger(code);
    old->FieldByName("ChipStempel")->SetAsInteger(3600000 + code);
    old->FieldByName("ChipNr")->SetAsInteger(4711);
    old->Post();
  }
  old->Close();
  TVersoTable log(nullptr);
  EXPECT_TRUE(wk->CheckPunchLogDB(1, log));
  EXPECT_EQ(log.DatabaseName(), wk->GetAktLogVerz());
  log.Open();
  std::vector<std::string> rows;
  for (log.First(); !log.Eof(); log.Next())
    rows.push_back(log.FieldByName("IdNr")->AsString() + " " + log.FieldByName("opTyp")->AsString() + " " +
                   log.FieldByName("TransOK")->AsString() + " " + log.FieldByName("ChipStempel")->AsString());
  log.Close();
  EXPECT_EQ(rows, (std::vector<std::string>{"31 0 False 3600031", "999 9 True 3600999"}));
  EXPECT_FALSE(Table(WK, "PunchLog1")->Exists());

  // A current log is left as it is: its row without an op type keeps none.
  log.Open();
  log.Append();
  // Number 1 sorts before 31 and 999, so First lands on this row after the check.
  log.FieldByName("IdNr")->SetAsInteger(1);
  log.Post();
  log.Close();
  EXPECT_TRUE(wk->CheckPunchLogDB(1, log));
  log.Open();
  log.First();
  EXPECT_TRUE(log.FieldByName("opTyp")->IsNull());
  log.Close();
}

// A current punch log whose primary key one damaged byte of its index file
// moved to the chip number (field 7) is made over to the program's own
// definition, and told once.
TEST_F(WKOpenCompetitionTest, APunchLogOfAnotherDefinitionIsMadeOverToTheProgramsOwn) {
  // The first index slot starts at byte 512 and its key fields lie 259 bytes in, so the byte to
  // change is 771.
  constexpr std::streamoff kPrimaryKeyFieldAt = 512 + 259;
  auto wk = TQVWKDaten::Create(WK);
  TVersoTable log(nullptr);
  ASSERT_TRUE(wk->CheckPunchLogDB(1, log));
  {
    // Opening for both reading and writing keeps the rest of the file; output mode alone would
    // truncate it. The block ends the stream, so the byte is on disk before the check.
    std::fstream damage(wk->GetAktLogVerz() + "PunchLog1.idx", std::ios::in | std::ios::out | std::ios::binary);
    damage.seekp(kPrimaryKeyFieldAt);
    damage.put(7);
  }
  EXPECT_TRUE(wk->CheckPunchLogDB(1, log));
  // Clearing the flag makes Update read the index definitions again instead of keeping those
  // already loaded.
  log.IndexDefs().SetUpdated(false);
  log.IndexDefs().Update();
  ASSERT_EQ(log.IndexDefs().Count(), 1);
  EXPECT_EQ(log.IndexDefs().Items(0)->Fields(), "IdNr");
  EXPECT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_TRUE(wk->CheckPunchLogDB(1, log));
  // The count is still one, so the second check found the rebuilt log in order and said nothing.
  EXPECT_EQ(Boxes.Shown.size(), 1u);
}

// A log whose structure does not read is no log of the old structure: it
// is not copied and rebuilt on that guess, and its file stays as it is.
TEST_F(WKOpenCompetitionTest, APunchLogWhoseStructureDoesNotReadIsLeftAlone) {
  auto wk = TQVWKDaten::Create(WK);
  TVersoTable log(nullptr);
  ASSERT_TRUE(wk->CheckPunchLogDB(1, log));
  const std::string file = wk->GetAktLogVerz() + "PunchLog1.dat";
  ASSERT_TRUE(FileExists(file));
  {
    std::fstream damage(file, std::ios::in | std::ios::out | std::ios::binary);
    // Overwrites the head of the data file in place, so its structure can no longer be read.
    damage.write(std::string(64, 'X').data(), 64);
  }
  // Taken after the damage, so the comparison shows that the check itself wrote nothing.
  const std::string before = FileBytes(file);
  // The engine's own reason reaches the caller, not a failed copy.
  EXPECT_THROW(wk->CheckPunchLogDB(1, log), EVersoEngineError);
  EXPECT_EQ(FileBytes(file), before);
  EXPECT_FALSE(Table(WK, "PunchLog1")->Exists());
}

TEST_F(WKOpenCompetitionTest, AnArchiveClubIsCopiedWithItsAddresses) {
  auto wk = TQVWKDaten::Create(WK);
  const std::string archiv = Folder.Path() + "Archiv";
  ForceDirectories(archiv);
  TOLWKDaten::CreateClubDB(archiv, "Club");
  TOLWKDaten::CreateAdressDB(archiv, "Adress");
  auto aClub = Table(archiv, "Club");
  auto aAdress = Table(archiv, "Adress");
  aAdress->Open();
  for (int id : {7, 8}) {
    aAdress->Append();
    aAdress->FieldByName("IdNr")->SetAsInteger(id);
    aAdress->FieldByName("Name")->SetAsString("N" + std::to_string(id));
    aAdress->Post();
  }
  aClub->Open();
  aClub->Append();
  aClub->FieldByName("ClubNr")->SetAsInteger(40);
  aClub->FieldByName("Ort")->SetAsString("Bern");
  // Address slots 1 and 3 are filled and slot 2 stays empty, to show that each address keeps its
  // slot and that a gap is not closed up.
  aClub->FieldByName("AdressIdNr1")->SetAsInteger(7);
  aClub->FieldByName("AdressIdNr3")->SetAsInteger(8);
  aClub->Post();
  auto club = Table(WK, "Club");
  auto adress = Table(WK, "Adress");
  club->Open();
  adress->Open();
  EXPECT_TRUE(wk->InsertClubFromArchiv(false, *club, *adress, *aClub, *aAdress, false));
  club->First();
  // The club gets a number of the competition's own, 1 instead of 40, while the addresses keep the
  // ids 7 and 8. That is why copying them a second time collides.
  EXPECT_EQ(club->FieldByName("ClubNr")->AsInteger(), 1);
  EXPECT_EQ(club->FieldByName("AdressIdNr1")->AsInteger(), 7);
  EXPECT_TRUE(club->FieldByName("AdressIdNr2")->IsNull());
  EXPECT_EQ(club->FieldByName("AdressIdNr3")->AsInteger(), 8);
  EXPECT_EQ(adress->RecordCount(), 2);

  // The same addresses again collide with their ids: false, one box, and
  // the club row already posted stays.
  aClub->Edit();
  // The new town tells the second attempt apart, both in the club table and in the message.
  aClub->FieldByName("Ort")->SetAsString("Thun");
  aClub->Post();
  EXPECT_FALSE(wk->InsertClubFromArchiv(false, *club, *adress, *aClub, *aAdress, false));
  EXPECT_EQ(club->RecordCount(), 2);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, "Verein kann nicht eingefuegt werden:\r\nThun");
  club->Close();
  adress->Close();
  aClub->Close();
  aAdress->Close();
}

TEST_F(WKOpenCompetitionTest, CsvTextsLocaleAndTheReportWindowsView) {
  auto wk = TQVWKDaten::Create(WK);
  EXPECT_EQ(wk->InitCSVLabel("Teiln", 5, '|'), "QVTeiln|");
  // Delimiter setting 1 stands for the semicolon; the label call above is given its separator
  // directly.
  AppCfg->CSVDelimiter = 1;
  EXPECT_EQ(wk->InitCSVLine(), ";");
  EXPECT_EQ(wk->GetLocaleId(), 0);
  wk->Bez = "Nacht-OL";
  // Hands over a plain pointer that does not own the competition, so it must be cleared before wk
  // goes out of scope.
  SetWKDaten(wk.get());
  ASSERT_NE(ReportCompetition(), nullptr);
  EXPECT_EQ(ReportCompetition()->Titel(), "Nacht-OL");
  EXPECT_EQ(WKDaten(), wk.get());
  SetWKDaten(nullptr);
  EXPECT_EQ(ReportCompetition(), nullptr);
}

TEST_F(WKOpenCompetitionTest, OnANetworkDriveNoKeepsTheOldVersion) {
  auto cfg = Table(WK, "WKCfg");
  cfg->Open();
  cfg->Edit();
  // An older version mark makes opening ask before it updates. The table is closed again first, so
  // the open reads the posted mark.
  cfg->FieldByName("WKDBVersion")->SetAsString("V120AN");
  cfg->Post();
  cfg->Close();
  SetWKNetworkDriveProbe(&AllOnNetwork);
  // Opening shows two boxes in this order: the first is confirmed, the second, about the settings
  // on the server, is refused, and the open aborts.
  Boxes.Answers = {mrOk, mrNo};
  EXPECT_THROW(TQVWKDaten::Create(WK), EAbort);
  ASSERT_EQ(Boxes.Shown.size(), 2u);
  EXPECT_EQ(Boxes.Shown[1].Caption, "Einstellungen auf dem Server");
  // Reopened so that the value comes from the table as the aborted open left it.
  cfg->Open();
  EXPECT_EQ(cfg->FieldByName("WKDBVersion")->AsString(), "V120AN");
  cfg->Close();
}

TEST_F(WKOpenCompetitionTest, OpeningAFolderThatIsNotThereSaysSo) {
  EXPECT_THROW(TQVWKDaten::Create(WK + "X"), EAbort);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, "Wettkampf wurde nicht gefunden: " + WK + "X");
}

TEST_F(WKOpenCompetitionTest, ANewCompetitionThatCannotBeMadeSaysWhy) {
  // A plain file stands where the parent folder would have to be, so the folder cannot be made.
  WriteTestFile(Folder.Path() + "Datei", "x");
  EXPECT_THROW(TQVWKDaten::CreateNeuenWK(Folder.Path() + "Datei/WK", 1), EAbort);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, "Ordner kann nicht erstellt werden");

  // A table another program holds stops the creation; what was made
  // before stays.
  Boxes.Shown.clear();
  // The lock has to come from another process to stand for another program. Holding is asserted
  // first, because without the lock the creation would not be stopped.
  TTableHolderProcess holder(WK + "/", "Kat");
  ASSERT_TRUE(holder.Holding());
  EXPECT_THROW(TQVWKDaten::CreateNeuenWK(WK, 1), EAbort);
  EXPECT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_TRUE(Table(WK, "Club")->Exists());
  // Release ends the holder, and a result of 0 shows that it finished without an error.
  EXPECT_EQ(holder.Release(), 0);
}

TEST_F(WKOpenCompetitionTest, BackupFilesOfTheFourKindsAreDeleted) {
  // The mixed case is deliberate: c.iup must match like the capital endings, while the data file
  // e.DAT must survive.
  for (const char* name : {"a.IBK", "b.DBK", "c.iup", "d.DUP", "e.DAT"}) WriteTestFile(WK + "/" + name, "x");
  DeleteBackupFiles(WK);
  for (const char* name : {"a.IBK", "b.DBK", "c.iup", "d.DUP"}) EXPECT_FALSE(FileExists(WK + "/" + name)) << name;
  EXPECT_TRUE(FileExists(WK + "/e.DAT"));
}

TEST_F(WKOpenCompetitionTest, ObsoleteLogFoldersGoWhenEmptyAndOthers) {
  const std::string root = AppCfg->GetAppSettingsSubVerz("Logs/");
  for (const char* name : {"Lauf1", "Alt", "Voll"}) ForceDirectories(root + name);
  WriteTestFile(root + "Voll/ChipLog1.dat", "x");
  // With an empty name there is no competition to keep folders for, and the empty folder Alt
  // stays.
  TUrWKDaten::RemoveObsoleteLogVerz("");
  EXPECT_TRUE(DirectoryExists(root + "Alt"));
  // Now Alt goes because it is empty and belongs to another name. Lauf1 is empty too but carries
  // this competition's name, and Voll still holds a log.
  TUrWKDaten::RemoveObsoleteLogVerz(WK);
  EXPECT_TRUE(DirectoryExists(root + "Lauf1"));
  EXPECT_FALSE(DirectoryExists(root + "Alt"));
  EXPECT_TRUE(DirectoryExists(root + "Voll"));
}

}  // namespace

}  // namespace w_k_open_competition_test
