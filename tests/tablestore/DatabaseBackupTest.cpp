// Backup, backup information and restore: the round trip (plain and
// compressed) gives the files back byte for byte; a restore writes nothing
// from a backup whose stored names would leave the database directory or
// name another table's files; a restore never overwrites a table that a
// session of this or another process holds open; neither operation raises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/DatabaseBackup.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tests/support/TempFolder.h"
#include "tests/support/LogWatch.h"
#include "tests/tablestore/FaultyFile.h"
#include "tests/tablestore/FieldDefinition.h"
#include "tests/tablestore/LockTestSupport.h"

namespace database_backup_test {

namespace {

using TBytes = std::vector<std::uint8_t>;

// A file that is missing or cannot be opened reads as an empty vector, because the default-built
// iterator marks the end and a closed stream starts there.
TBytes ReadBytes(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

// Truncation lets a test write the same backup name again and again without leftovers of a longer
// earlier file.
void WriteBytes(const std::string& FileName, const TBytes& Bytes) {
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// Gives bare names, subfolders included. Sorting is needed because the directory iterator promises
// no order, and the tests compare whole lists.
std::vector<std::string> FolderEntries(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A backup file written by hand, uncompressed, for stored names of any kind.
class TBackupBuilder {
public:
  // Writes the header: signature digest, two 64-bit values, description, table count, then the
  // table names. For {"Punches"} that is 16 + 8 + 8 + 9 + 4 + 8 = 53 bytes. The names may differ
  // from those given to Section later, which is how a test builds a contradictory file.
  explicit TBackupBuilder(const std::vector<std::string>& Tables) {
    TBytes signature(MD5DigestSize);
    // The digest comes from the global engine manager, not from the fixture's Engine, so a
    // handmade file carries a signature that Restore accepts.
    PutMD5Digest(signature.data(), GetVersoEngineManager().SignatureDigest());
    Append(signature);
    Int64(45000);
    Int64(0);
    String("handmade");
    Int32(static_cast<std::int32_t>(Tables.size()));
    for (const std::string& table : Tables) String(table);
  }
  // Appends one table: the data file's name, a 32-bit zero, size and bytes, then the index file's
  // name, size and bytes. Call it in file order after the constructor. A section with 600 data and
  // 300 index bytes for Punches takes 12 + 4 + 8 + 600 + 12 + 8 + 300 = 944 bytes.
  void Section(const std::string& DataName, const TBytes& Data, const std::string& IndexName,
               const TBytes& Index) {
    String(DataName);
    // Stands only in the data half; the index half goes straight from its name to its size.
    Int32(0);
    Int64(static_cast<std::int64_t>(Data.size()));
    Append(Data);
    String(IndexName);
    Int64(static_cast<std::int64_t>(Index.size()));
    Append(Index);
  }
  const TBytes& Bytes() const { return FBytes; }

private:
  void Append(const TBytes& Bytes) { FBytes.insert(FBytes.end(), Bytes.begin(), Bytes.end()); }
  void Int32(std::int32_t Value) {
    TBytes b(4);
    PutInt32LE(b.data(), Value);
    Append(b);
  }
  // Low byte first: a size of 600 (0x258) is stored as 58 02 followed by six zero bytes.
  void Int64(std::int64_t Value) {
    TBytes b(8);
    PutInt64LE(b.data(), Value);
    Append(b);
  }
  // One length byte followed by the characters, without a terminator. Value must therefore stay
  // within 255 characters.
  void String(const std::string& Value) {
    FBytes.push_back(static_cast<std::uint8_t>(Value.size()));
    FBytes.insert(FBytes.end(), Value.begin(), Value.end());
  }
  TBytes FBytes;
};

// Gives each test its own engine, session and on-disk database. The database sits in a subfolder
// while the backup lies beside it, so a listing of the parent folder reveals any file that escaped
// from the database directory.
class TsDatabaseBackup : public ::testing::Test {
protected:
  void SetUp() override {
    InstallVersoDatabaseManagerFactory();
    Engine.Initialize("verso.lck");
    Session = StartSession(Engine);
    // The folder is made before the database is opened on it.
    std::filesystem::create_directory(Directory());
    Database = Session->OpenDatabase<TVersoDatabaseManager>("", Directory(), false);
    // Collects the database's own log lines, which Logged searches later.
    Database->OnLog = [this](const std::string& Line) { Log.push_back(Line); };
  }

  // Ends in a slash so that file names can be appended directly. The log lines name the folder
  // without it, so those checks use Folder.File("db") instead.
  std::string Directory() const { return Folder.File("db/"); }
  std::string BackupName() const { return Folder.File("nightly.vbk"); }

  // Leaves the table closed, so that its files can be read, and later restored, without a session
  // holding them. LastAutoIncID ends up in the table and serves the tests as a marker to tell
  // contents apart.
  void CreateTable(const std::string& Name, std::int32_t LastAutoIncID = 0) {
    const auto fields = enginetest::NrNameFields();
    TVersoTableManager* table = Database->CreateTable(
        Name, 0, 1, 0, false, "", "test", 1024, 512, LastAutoIncID,
        static_cast<std::int32_t>(fields.size()), fields, 0, {AutoPrimaryIndexDefinition()},
        false, false, false);
    Database->CloseTable(table, true, false, false, false);
  }

  // Rewrites the table's data header with another auto-increment value.
  void ChangeTable(const std::string& Name, std::int32_t LastAutoIncID) {
    TVersoTableManager* table =
        Database->OpenTable(Name, {}, false, false, false, false, false, true);
    table->SetLastAutoIncID(LastAutoIncID);
    table->FlushBuffers(false, true, false, false, true);
    // The table must be closed again, since Restore refuses one that is still in use.
    Database->CloseTable(table, true, false, false, false);
  }

  // Joins the data and index files so that one comparison covers both. A missing file adds no
  // bytes.
  TBytes TableBytes(const std::string& Name) const {
    TBytes bytes = ReadBytes(Directory() + Name + ".dat");
    const TBytes index = ReadBytes(Directory() + Name + ".idx");
    bytes.insert(bytes.end(), index.begin(), index.end());
    return bytes;
  }

  // rfind with position 0 can match only at the start of a line, so callers leave out the varying
  // end, such as the time after "started at ".
  bool Logged(const std::string& Start) const {
    return std::any_of(Log.begin(), Log.end(),
                       [&](const std::string& Line) { return Line.rfind(Start, 0) == 0; });
  }

  // Members are destroyed in reverse order, so the engine goes before the folder that holds its
  // files.
  TTempFolder Folder;
  TVersoEngineManager Engine;
  // Session and Database are obtained through Engine; the fixture never deletes them itself.
  TVersoSessionManager* Session = nullptr;
  TVersoDatabaseManager* Database = nullptr;
  std::vector<std::string> Log;
};

TEST_F(TsDatabaseBackup, BackupAndRestoreGiveTheTablesBackByteForByte) {
  for (std::uint8_t compression : {0, 6}) {
    SCOPED_TRACE(static_cast<int>(compression));
    // Clears the data files left by the first pass so the tables can be created anew. On the first
    // pass there is nothing to remove, and remove just returns false.
    std::filesystem::remove(Directory() + "Punches.dat");
    std::filesystem::remove(Directory() + "Clubs.dat");
    CreateTable("Punches", 11);
    CreateTable("Clubs");
    const TBytes punches = TableBytes("Punches");
    const TBytes clubs = TableBytes("Clubs");
    std::vector<std::string> steps;
    // Records a step once it reaches 100 percent. Comparing with the last entry keeps repeated
    // reports of 100 for the same step from being listed twice.
    Database->OnSteppedProgress = [&](const std::string& Step, std::uint16_t Percent) {
      if (Percent == 100 && (steps.empty() || steps.back() != Step)) steps.push_back(Step);
    };
    const TDateTime before = Now();
    // One name is given with its extension on purpose; BackupInfo below must report it as plain
    // "Clubs".
    ASSERT_TRUE(Database->Backup(BackupName(), "Nightly", compression, {"Punches", "Clubs.dat"}));
    EXPECT_EQ(steps, (std::vector<std::string>{"Punches (data)", "Punches (indexes)",
                                               "Clubs (data)", "Clubs (indexes)"}));

    std::string description;
    double when = 0;
    // The old entry shows that BackupInfo replaces the list instead of adding to it.
    std::vector<std::string> tables{"stale"};
    ASSERT_TRUE(Database->BackupInfo(BackupName(), description, when, tables));
    EXPECT_EQ(description, "Nightly");
    EXPECT_EQ(tables, (std::vector<std::string>{"Punches", "Clubs"}));
    // The stored time must fall between the moment before the backup and now, which avoids
    // assuming an exact value.
    EXPECT_GE(when, before);
    EXPECT_LE(when, Now());

    // Changing one table and deleting the other makes the restore prove both overwriting and
    // creating. The ASSERT_NE makes sure there really is a difference to undo.
    ChangeTable("Punches", 99);
    ASSERT_NE(TableBytes("Punches"), punches);
    Database->DeleteTable("Clubs");
    Log.clear();
    // Requested names match the stored ones regardless of case and of a .dat extension.
    ASSERT_TRUE(Database->Restore(BackupName(), {"punches.DAT", "Clubs"}));
    EXPECT_EQ(TableBytes("Punches"), punches);
    EXPECT_EQ(TableBytes("Clubs"), clubs);
    EXPECT_TRUE(Logged("Restore of database " + Folder.File("db") + " started at "));
    // The logged count equals the size of the restored file in both passes, so for compression 6
    // too it is the unpacked size.
    EXPECT_TRUE(Logged("Restoring table Punches (data) " +
                       std::to_string(ReadBytes(Directory() + "Punches.dat").size()) + " bytes"));
    EXPECT_TRUE(Logged("Restore of database " + Folder.File("db") + " completed at "));
    TVersoTableManager* table =
        Database->OpenTable("Punches", {}, false, false, false, false, false, true);
    // Opening the table shows that the engine reads the restored header: 11 from the backup, not
    // the 99 set in between.
    EXPECT_EQ(table->GetLastAutoIncID(), 11);
    Database->CloseTable(table, true, false, false, false);
  }
}

TEST_F(TsDatabaseBackup, ARestoreOfUnlistedTablesReadsTheFileAndChangesNothing) {
  CreateTable("Punches");
  ASSERT_TRUE(Database->Backup(BackupName(), "", 6, {"Punches"}));
  ChangeTable("Punches", 5);
  const TBytes changed = TableBytes("Punches");
  // A requested table that the backup does not contain is no error: the result is true, and
  // Punches keeps its value 5.
  EXPECT_TRUE(Database->Restore(BackupName(), {"Clubs"}));
  EXPECT_EQ(TableBytes("Punches"), changed);
}

TEST_F(TsDatabaseBackup, AFailedBackupLogsAndDeletesItsPartialFile) {
  CreateTable("Punches");
  // The existing table comes first, so the failure is caused by the second name alone.
  EXPECT_FALSE(Database->Backup(BackupName(), "", 0, {"Punches", "Missing"}));
  EXPECT_FALSE(std::filesystem::exists(BackupName()));
  EXPECT_TRUE(Logged("Error during backup of database " + Folder.File("db") + " - "));
  // The failed backup must not keep Punches open, or later restores of it would be refused.
  EXPECT_FALSE(Database->GetHasOpenTables());
}

// A failed backup whose partial file cannot be deleted either leaves that
// file named in the diagnostic log.
TEST_F(TsDatabaseBackup, APartialFileThatCannotBeDeletedIsLogged) {
  CreateTable("Punches");
  TFaultyFilePlan plan;
  // Limits the fault to the backup file, so deletes of other files still work. From the first
  // matching delete on, each one fails with EACCES.
  plan.SetNameFilter(".vbk");
  plan.FailFrom(TVersoFileOperation::foDelete, 1, EACCES);
  TFaultyFileScope scope(plan);
  // Announces the expected error text before the call that logs it.
  logwatch::ExpectError("nicht geloescht");
  EXPECT_FALSE(Database->Backup(BackupName(), "", 0, {"Punches", "Missing"}));
  // This looks in the diagnostic log, not in the lines that the fixture collects through OnLog.
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Error, BackupName()));
}

TEST_F(TsDatabaseBackup, BackupInfoOfAForeignOrMissingFileIsFalse) {
  // At 200 bytes the file is longer than the signature, so it is turned down for its content and
  // not for being too short.
  WriteBytes(BackupName(), TBytes(200, 0x41));
  std::string description;
  double when = 0;
  std::vector<std::string> tables{"stale"};
  EXPECT_FALSE(Database->BackupInfo(BackupName(), description, when, tables));
  // The list is emptied even when the call fails, so no caller goes on with old names.
  EXPECT_TRUE(tables.empty());
  EXPECT_FALSE(Database->BackupInfo(Folder.File("none.vbk"), description, when, tables));
  EXPECT_FALSE(Database->Restore(BackupName(), {"Punches"}));
  EXPECT_TRUE(Logged("Error during restore of database "));
}

TEST_F(TsDatabaseBackup, StoredNamesThatLeaveTheTableAreRefusedBeforeAnythingIsWritten) {
  // The file names stored in the section for table Punches, in place of Punches.dat and
  // Punches.idx.
  struct TCase {
    const char* Data;
    const char* Index;
  };
  const TBytes data(600, 0x11);
  const TBytes index(300, 0x22);
  for (const TCase& c : {TCase{"../Punches.dat", "Punches.idx"},
                         TCase{"Punches.dat", "../Punches.idx"},
                         TCase{"sub/Punches.dat", "Punches.idx"},
                         TCase{"..\\Punches.dat", "Punches.idx"},
                         TCase{"/tmp/Punches.dat", "Punches.idx"},
                         TCase{"Punches.idx", "Punches.idx"},
                         TCase{"Clubs.dat", "Clubs.idx"},
                         TCase{"Punches.dat", "verso.lck"}}) {
    SCOPED_TRACE(std::string(c.Data) + " " + c.Index);
    // A sound table first, so that a refused restore must leave nothing at all.
    TBackupBuilder backup({"Punches", "Safe"});
    // Sections that do not follow the header's names are refused as well.
    backup.Section("Safe.dat", data, "Safe.idx", index);
    // The header lists Punches before Safe while the sections run the other way round, so the
    // first section already disagrees although each name is fine in itself.
    backup.Section("Punches.dat", data, "Punches.idx", index);
    // Here header and sections agree in order, which leaves the stored file names as the only
    // reason for refusal. With Safe in front, Restore has to check the second table's names before
    // it writes the first.
    TBackupBuilder hostile({"Safe", "Punches"});
    hostile.Section("Safe.dat", data, "Safe.idx", index);
    hostile.Section(c.Data, data, c.Index, index);
    WriteBytes(BackupName(), hostile.Bytes());
    const auto before = FolderEntries(Directory());
    EXPECT_FALSE(Database->Restore(BackupName(), {"Safe", "Punches"}));
    EXPECT_EQ(FolderEntries(Directory()), before);
    // A name such as "../Punches.dat" would land in the parent folder, which the listing of the
    // database directory cannot show.
    EXPECT_EQ(FolderEntries(Folder.Path()), (std::vector<std::string>{"db", "nightly.vbk"}));
    WriteBytes(BackupName(), backup.Bytes());
    EXPECT_FALSE(Database->Restore(BackupName(), {"Safe", "Punches"}));
    EXPECT_EQ(FolderEntries(Directory()), before);
  }
  EXPECT_TRUE(Logged("Error during restore of database "));
}

// Counterpart to the refusals above: the same builder with plain names is accepted, so those files
// were not refused for a wrong layout. The filler bytes are no real table, which shows that
// Restore copies contents without needing to open them.
TEST_F(TsDatabaseBackup, AHandmadeBackupWithPlainNamesRestores) {
  const TBytes data(600, 0x11);
  const TBytes index(300, 0x22);
  TBackupBuilder backup({"Punches"});
  backup.Section("Punches.dat", data, "Punches.idx", index);
  WriteBytes(BackupName(), backup.Bytes());
  ASSERT_TRUE(Database->Restore(BackupName(), {"Punches"}));
  EXPECT_EQ(ReadBytes(Directory() + "Punches.dat"), data);
  EXPECT_EQ(ReadBytes(Directory() + "Punches.idx"), index);
}

// A stored name that differs from the table's file only in case rewrites
// that file; it never makes a second table beside it.
TEST_F(TsDatabaseBackup, AStoredNameInOtherCaseRestoresOverTheExistingFile) {
  CreateTable("Punches");
  const TBytes data(600, 0x11);
  const TBytes index(300, 0x22);
  TBackupBuilder backup({"PUNCHES"});
  backup.Section("PUNCHES.DAT", data, "punches.idx", index);
  WriteBytes(BackupName(), backup.Bytes());
  ASSERT_TRUE(Database->Restore(BackupName(), {"Punches"}));
  // The exact listing proves that the spelling on disk stays as it was and that no PUNCHES.DAT
  // appears beside it.
  EXPECT_EQ(FolderEntries(Directory()),
            (std::vector<std::string>{"Punches.dat", "Punches.idx", "verso.lck"}));
  EXPECT_EQ(ReadBytes(Directory() + "Punches.dat"), data);
  EXPECT_EQ(ReadBytes(Directory() + "Punches.idx"), index);
}

TEST_F(TsDatabaseBackup, TheMemoryDatabaseBacksUpToDiskAndRestoresIntoMemory) {
  auto* memory = Session->OpenDatabase<TVersoDatabaseManager>("Memory", "", false);
  const auto fields = enginetest::NrNameFields();
  // The fixture's helper works on the disk database only, so the table is created here directly.
  // The 2 after the auto-increment value 7 is the field count and must agree with fields.
  memory->CloseTable(memory->CreateTable("Punches", 0, 1, 0, false, "", "mem", 1024, 512, 7, 2,
                                         fields, 0, {AutoPrimaryIndexDefinition()}, false, false,
                                         false),
                     true, false, false, false);
  ASSERT_TRUE(memory->Backup(BackupName(), "", 6, {"Punches"}));
  EXPECT_TRUE(std::filesystem::exists(BackupName()));
  memory->DeleteTable("Punches");
  // Makes sure the table is really gone, so that finding it afterwards can only be the work of
  // Restore.
  ASSERT_FALSE(memory->TableExists("Punches", false, false));
  ASSERT_TRUE(memory->Restore(BackupName(), {"Punches"}));
  TVersoTableManager* table =
      memory->OpenTable("Punches", {}, false, false, false, false, false, true);
  EXPECT_EQ(table->GetLastAutoIncID(), 7);
  memory->CloseTable(table, true, false, false, false);
  // The restore must stay in the database it was called on; the disk database of the same session
  // gets no file.
  EXPECT_FALSE(std::filesystem::exists(Directory() + "Punches.dat"));
}

TEST_F(TsDatabaseBackup, SafeBackupFileNames) {
  struct TCase {
    const char* Name;
    const char* Extension;
    bool Safe;
  };
  // A name passes only as the table's name plus the expected extension, in any case. Folder
  // separators of both kinds, a drive prefix, a control character, a bare extension and an empty
  // name fail, and so does "Other.dat", which is well formed but belongs to another table.
  for (const TCase& c : {TCase{"Punches.dat", ".dat", true}, TCase{"PUNCHES.DAT", ".dat", true},
                         TCase{"Punches.idx", ".dat", false}, TCase{"../Punches.dat", ".dat", false},
                         TCase{"a\\Punches.dat", ".dat", false}, TCase{"C:Punches.dat", ".dat", false},
                         TCase{".dat", ".dat", false}, TCase{"Punches\n.dat", ".dat", false},
                         TCase{"Other.dat", ".dat", false}, TCase{"", ".dat", false}})
    EXPECT_EQ(IsSafeBackupFileName(c.Name, "Punches", c.Extension), c.Safe) << c.Name;
}

TEST_F(TsDatabaseBackup, ARestoreNeverOverwritesATableHeldOpenInThisProcess) {
  CreateTable("Punches");
  ASSERT_TRUE(Database->Backup(BackupName(), "", 0, {"Punches"}));
  ChangeTable("Punches", 5);
  const TBytes changed = TableBytes("Punches");

  // In use in this database ...
  TVersoTableManager* mine =
      Database->OpenTable("Punches", {}, false, false, false, false, false, true);
  EXPECT_FALSE(Database->Restore(BackupName(), {"Punches"}));
  EXPECT_EQ(TableBytes("Punches"), changed);
  // Closed before the second half, so that the refusal there can come only from the other session.
  Database->CloseTable(mine, true, false, false, false);

  // ... and open in another session.
  TVersoSessionManager* other = StartSession(Engine);
  // A second session of the same engine opens the same directory, so both databases share the
  // table's files.
  auto* otherDatabase = other->OpenDatabase<TVersoDatabaseManager>("", Directory(), false);
  TVersoTableManager* theirs =
      otherDatabase->OpenTable("Punches", {}, false, false, false, false, false, true);
  EXPECT_FALSE(Database->Restore(BackupName(), {"Punches"}));
  EXPECT_EQ(TableBytes("Punches"), changed);
  otherDatabase->CloseTable(theirs, true, false, false, false);

  // With both holders gone the same call succeeds, which shows that the open table was the only
  // obstacle. The value 5 gives way to the backed-up 0.
  EXPECT_TRUE(Database->Restore(BackupName(), {"Punches"}));
  EXPECT_NE(TableBytes("Punches"), changed);
}

TEST_F(TsDatabaseBackup, ARestoreNeverOverwritesATableAnotherProcessHoldsOpen) {
  CreateTable("Punches");
  ASSERT_TRUE(Database->Backup(BackupName(), "", 0, {"Punches"}));
  ChangeTable("Punches", 5);
  const TBytes changed = TableBytes("Punches");

  TProcessSignal opened;
  TProcessSignal release;
  // Copied into a local so that the child captures a plain string and does not reach into the
  // fixture.
  const std::string directory = Directory();
  TChildProcess child([&opened, &release, directory] {
    // The child gives up its own sending end first. The parent releases it by closing the other
    // one without sending, and Wait would not end while the child still held a sender.
    release.CloseSender();
    // The child sets up its own engine under the same lock file name, so that the two processes
    // meet in the same locks.
    GetVersoEngineManager().Initialize("verso.lck");
    TVersoSessionManager* session = StartSession(GetVersoEngineManager());
    auto* db = session->OpenDatabase<TVersoDatabaseManager>("", directory, false);
    TVersoTableManager* table = db->OpenTable("Punches", {}, false, false, false, false, false, true);
    // Sent only once the table is open, so the parent's restore is certain to find it held.
    opened.Send();
    release.Wait();
    db->CloseTable(table, true, false, false, false);
    return 0;
  });
  ASSERT_TRUE(opened.Wait());
  EXPECT_FALSE(Database->Restore(BackupName(), {"Punches"}));
  EXPECT_EQ(TableBytes("Punches"), changed);
  // Ends the child's Wait, after which it closes the table and exits.
  release.CloseSender();
  // Getting the exit code means the child has finished, so its hold on the table is gone before
  // the last restore.
  EXPECT_EQ(child.ExitCode(), 0);
  EXPECT_TRUE(Database->Restore(BackupName(), {"Punches"}));
}

}  // namespace

}  // namespace database_backup_test
