// The table manager: creating, opening and closing a table's files, the
// recreated index file (and a damaged one that is not recreated), the lock
// books of record, table and semaphore locks between two owners in one
// process and between two processes, change detection across processes,
// transactions (also on an exclusive table) and a failed create.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/locks/LockFile.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/LockTestSupport.h"

namespace table_manager_test {

namespace {

// A database as its table managers see it, with a lock manager of its own
// (so two of them on one directory lock against each other as two
// processes do).
class TTestDatabase : public TVersoDatabaseManagerBase, public TVersoTableOwner {
public:
  // Without WithLocks the lock manager is left null, so OwnerLockManager hands out null and the
  // tables of this database work with no lock-file locks at all. With it, the lock manager is
  // built over the same directory as the database and opened at once, before a table can ask for
  // it.
  TTestDatabase(TVersoSessionManager& Session, const std::string& Directory, bool WithLocks = true)
      : TVersoDatabaseManagerBase(&Session, "db", Directory) {
    if (!WithLocks) return;
    FLocks = std::make_unique<TVersoDatabaseLockManager>(nullptr, Directory, false, "db",
                                                         ListDataFiles(Directory));
    FLocks->Open();
  }
  TVersoDatabaseManagerBase& OwnerDatabase() override { return *this; }
  TVersoDatabaseLockManager* OwnerLockManager() override { return FLocks.get(); }
  // Returns the current value of the public field, so a test can switch between restricted and
  // full transactions on one database before it starts the next transaction.
  bool RestrictedTransaction() const override { return Restricted; }
  // Time-outs of the table's read, write and transaction locks, in seconds.
  void SetLockTimeouts(std::uint16_t Seconds) {
    // One value serves for all three time-outs. On a database without a lock manager the call does
    // nothing.
    if (FLocks) FLocks->SetTimeouts({Seconds, Seconds, Seconds});
  }

  bool Restricted = true;

protected:
  void DoReset(bool) override {}

private:
  // Owned here and released with the database. The tests declare their table managers after the
  // database these were built on, so the tables are destroyed first; keep that order.
  std::unique_ptr<TVersoDatabaseLockManager> FLocks;
};

// Leaves FieldNum unset: a field made here is not ready for a table until Fields has numbered it
// and laid it out.
TVersoFieldDefinition Field(const std::string& Name, std::uint8_t DataType,
                            std::uint16_t Length = 0) {
  TVersoFieldDefinition field;
  field.FieldName = Name;
  field.DataType = DataType;
  field.Length = Length;
  return field;
}

// Works on its own copy of the list. Numbers follow the position, starting at 1, so the punch
// log's fields get 1 to 4. The numbering comes before AssignFieldLayout, and the finished list is
// what the table manager is given.
std::vector<TVersoFieldDefinition> Fields(std::vector<TVersoFieldDefinition> List) {
  for (std::size_t i = 0; i < List.size(); ++i) List[i].FieldNum = static_cast<std::uint16_t>(i + 1);
  AssignFieldLayout(List);
  return List;
}

// The punch log's shape: chip, station, time, sent.
std::vector<TVersoFieldDefinition> PunchFields() {
  return Fields({Field("Chip", vdtInteger), Field("Station", vdtInteger),
                 Field("Time", vdtInteger), Field("Sent", vdtBoolean)});
}

// Passes the field count from the list itself, so the two agree. The index count is 0 although the
// list holds one definition: the automatic primary index is not counted, and a count of 1 with
// this same list is refused with VERSO_INDEXLIMIT. The description is "Punches" for whichever
// table is made. The table is left open, so a caller can append rows straight away and has to
// close it.
void CreateTable(TVersoTableManager& Table, const std::vector<TVersoFieldDefinition>& FieldList,
                 bool Encrypted = false, const std::string& Password = {}) {
  const std::vector<TVersoIndexDefinition> indexes = {AutoPrimaryIndexDefinition()};
  Table.CreateTable(0, 1, 0, Encrypted, Password, "Punches", 1024, 512, -1,
                    static_cast<std::int32_t>(FieldList.size()), FieldList, 0, indexes, false,
                    false);
}

// Appends one row the way the record path does, under the table's write
// lock: a slot from the free chain, a new record ID, the headers flushed.
std::int32_t AppendRow(TVersoTableManager& Table) {
  Table.WriteLockTable();
  TVersoRecordBuffer* record = nullptr;
  if (!Table.CreateRecord(nullptr, record)) return 0;
  record->SetStatus(VersoRecordInUse);
  // The ID comes from the table's header, which is current because the write lock is already held.
  // Taken before the lock, it could repeat an ID that another owner has just used.
  const std::int32_t id = Table.GetNextRecordID();
  record->SetID(id);
  record->SetDirty(true);
  // Hands the buffer back to the table. The record pointer is not used after this, which is why
  // the ID was copied into a local first.
  Table.PutRecord(record);
  Table.IncRecordCount();
  // IncRecordCount changes the header in memory only. The flush has to come before the unlock, or
  // the next owner of the lock would read the old record count and the old next ID.
  Table.FlushBuffers(false, true, true, false, false);
  Table.WriteUnlockTable();
  return id;
}

// Binary mode keeps the bytes exactly as they are on disk. A file that cannot be opened gives an
// empty string, not an error.
std::string FileBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses the overload that reports through an error code, so a missing file gives -1 instead of an
// exception. The tests read -1 as "no such file", which keeps it apart from an empty file of size
// 0.
std::int64_t FileSizeOf(const std::string& Name) {
  std::error_code error;
  const auto size = std::filesystem::file_size(Name, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

class TsTableManager : public ::testing::Test {
protected:
  // Runs before each test and leaves an empty, closed "Punches" table in the folder. The table is
  // closed again so that a test can open it exclusively or change its files directly.
  void SetUp() override {
    // Short retries: a refused record or table lock fails within ~20 ms.
    for (TVersoSessionManager* session : {Session, Session2}) {
      session->SetLockRetries(2);
      session->SetLockWait(5);
    }
    TVersoTableManager maker(*Db, "Punches");
    CreateTable(maker, PunchFields());
    maker.CloseTable(true, false);
  }

  std::unique_ptr<TVersoTableManager> Open(TTestDatabase& Database, bool Exclusive = false) {
    auto table = std::make_unique<TVersoTableManager>(Database, "Punches");
    // Has to be set before OpenTable, which decides there how the files are opened. If the open
    // raises an error, the unique_ptr destroys the manager on the way out and the caller gets only
    // the error.
    table->Exclusive = Exclusive;
    table->OpenTable(false, true);
    return table;
  }
  // A database of the first session, or of the second one.
  std::unique_ptr<TTestDatabase> NewDatabase(bool WithLocks = true, bool SecondSession = false) {
    return std::make_unique<TTestDatabase>(SecondSession ? *Session2 : *Session, Folder.Path(),
                                           WithLocks);
  }

  // The order of these members matters. NewDatabase runs in the initializers of Db and Other and
  // uses Folder and the session pointers, so those must be declared above them. Destruction goes
  // the other way round: both databases go before the engine manager and the folder.
  TTempFolder Folder;
  TVersoEngineManager Manager;
  TVersoSessionManager* Session = StartSession(Manager);
  TVersoSessionManager* Session2 = StartSession(Manager);
  std::unique_ptr<TTestDatabase> Db = NewDatabase();
  std::unique_ptr<TTestDatabase> Other = NewDatabase(true, true);  // another session's
};

// --- Files ------------------------------------------------------------------------------------

TEST_F(TsTableManager, CreateWritesTheFilesAndOpenFindsThemWhole) {
  EXPECT_GT(FileSizeOf(Folder.File("Punches.dat")), 0);
  // With no keys yet the index file is its header and nothing more. The -1 for the BLOB file means
  // that none was made, since the punch log has no BLOB field.
  EXPECT_EQ(FileSizeOf(Folder.File("Punches.idx")), VersoIndexHeaderSize);
  EXPECT_EQ(FileSizeOf(Folder.File("Punches.blb")), -1);

  auto table = Open(*Db);
  EXPECT_TRUE(table->IsOpen());
  EXPECT_FALSE(table->MissingIndex());
  EXPECT_FALSE(table->ReadOnly);
  EXPECT_EQ(table->UseCount(), 1);
  EXPECT_EQ(table->GetFieldCount(), 4);
  EXPECT_EQ(table->GetDescription(), "Punches");
  EXPECT_TRUE(table->GetAutoPrimaryIndex());
  EXPECT_EQ(table->GetIndexDefinition(VersoTextIndexPos).IndexName, VersoTextIndexName);
  ASSERT_NE(table->TableManagerLocks(), nullptr);
  EXPECT_EQ(table->TableManagerLocks()->TableID(), 1);
  EXPECT_TRUE(table->TableManagerLocks()->LockStates().Empty());

  table->OpenTable(false, true);  // a second use only counts
  EXPECT_EQ(table->UseCount(), 2);
  // The count goes from 2 to 1 here, so the files stay open. The next close takes it to 0 and
  // closes them, which also drops the table's lock object. A further close finds 0 and must leave
  // it there, not go to -1.
  table->CloseTable(true, false);
  EXPECT_TRUE(table->IsOpen());
  table->CloseTable(true, false);
  EXPECT_FALSE(table->IsOpen());
  EXPECT_EQ(table->TableManagerLocks(), nullptr);
  table->CloseTable(true, false);
  EXPECT_EQ(table->UseCount(), 0);
}

TEST_F(TsTableManager, FileNamesFollowTheTableNameAndItsDataExtension) {
  struct TCase {
    const char* TableName;
    const char* DataName;
    const char* IndexName;
  } cases[] = {{"Punches", "Punches.dat", "Punches.idx"},
               {"Punches.dat", "Punches.dat", "Punches.idx"},
               {"Punches.DAT", "Punches.dat", "Punches.idx"},
               {"Log.v2", "Log.v2.dat", "Log.v2.idx"}};
  for (const TCase& c : cases) {
    TVersoTableManager table(*Db, c.TableName);
    // Works out the file names without opening anything; three of the four names could not be
    // opened as spelled or do not exist. A data extension is recognised whatever its case, and
    // written back in lower case, so "Punches.DAT" gives "Punches.dat". The ".v2" of "Log.v2" is
    // not the data extension, so it stays and ".dat" is added behind it.
    table.AssignTableParams(true, false);
    EXPECT_EQ(table.Data().FileName(), Folder.File(c.DataName)) << c.TableName;
    EXPECT_EQ(table.Index().FileName(), Folder.File(c.IndexName)) << c.TableName;
  }
}

TEST_F(TsTableManager, AMissingIndexFileIsRecreatedWithTheDefaultDefinitions) {
  std::filesystem::remove(Folder.File("Punches.idx"));
  auto table = Open(*Db);
  // MissingIndex tells that this open had to make the file anew. The second open below finds the
  // recreated file and reports false.
  EXPECT_TRUE(table->MissingIndex());
  EXPECT_EQ(FileSizeOf(Folder.File("Punches.idx")), VersoIndexHeaderSize);
  EXPECT_EQ(table->GetIndexDefinition(VersoPrimaryIndexPos), AutoPrimaryIndexDefinition());
  EXPECT_EQ(table->GetIndexDefinition(VersoTextIndexPos), TextIndexDefinition({}));
  // The primary and the text definition are both present, yet the count is 0: neither of these two
  // built-in definitions is counted.
  EXPECT_EQ(table->GetIndexCount(), 0);
  table->CloseTable(true, false);

  auto again = Open(*Db);
  EXPECT_FALSE(again->MissingIndex());
}

// An index file that exists but cannot be read whole is reported, never
// replaced by an empty one: its indexes may only have met a read fault.
TEST_F(TsTableManager, AShortIndexFileRaisesAReadErrorAndStaysAsItWas) {
  const std::string index = Folder.File("Punches.idx");
  std::filesystem::copy_file(index, Folder.File("whole.idx"));
  // The sizes run from an empty file to one that lacks a single byte of its header. Each round
  // first puts the whole copy back, so that every size is cut from an intact file and not from the
  // remains of the round before.
  for (const std::int64_t size : {0, 300, 4000, VersoIndexHeaderSize - 1}) {
    SCOPED_TRACE(size);
    std::filesystem::copy_file(Folder.File("whole.idx"), index,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(Folder.File("Punches.idx"), static_cast<std::uintmax_t>(size));
    TVersoTableManager table(*Db, "Punches");
    EXPECT_EQ(ErrorCodeOf([&] { table.OpenTable(false, true); }), VERSO_READERR);
    EXPECT_FALSE(table.IsOpen());
    EXPECT_EQ(table.UseCount(), 0);
    EXPECT_FALSE(table.Data().IsOpen());
    // The size is still the shortened one, which shows that the failed open did not write a fresh
    // header over the file. The checks before it show that the data file, already opened by then
    // or not, is closed again.
    EXPECT_EQ(FileSizeOf(Folder.File("Punches.idx")), size);
  }
}

// Also where the database keeps its tables open: a table left open after a
// failed open would skip every check at its next open.
TEST_F(TsTableManager, AFailedOpenClosesTheFilesAlsoWhenTablesAreKeptOpen) {
  Db->KeepTablesOpen = true;
  std::filesystem::resize_file(Folder.File("Punches.idx"), 1000);
  TVersoTableManager table(*Db, "Punches");
  // Both attempts use the same table manager, so anything the first one left behind, such as an
  // open data file or a use count of 1, would change the outcome of the second.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(ErrorCodeOf([&] { table.OpenTable(false, true); }), VERSO_READERR);
    EXPECT_FALSE(table.IsOpen());
    EXPECT_FALSE(table.Data().IsOpen());
    EXPECT_EQ(table.UseCount(), 0);
  }
}

TEST_F(TsTableManager, CreateRefusesCountsTheListsDoNotHold) {
  TVersoTableManager table(*Db, "Bad");
  const std::vector<TVersoIndexDefinition> indexes = {AutoPrimaryIndexDefinition()};
  // PunchFields holds 4 fields, so a count of 5 reaches past the list. The second call has the
  // right field count but claims 1 index beside the automatic primary one. Both must be refused
  // before a file is created or a use counted.
  EXPECT_EQ(ErrorCodeOf([&] {
              table.CreateTable(0, 1, 0, false, {}, {}, 1024, 512, -1, 5, PunchFields(), 0,
                                indexes, false, false);
            }),
            VERSO_FLDLIMIT);
  EXPECT_EQ(ErrorCodeOf([&] {
              table.CreateTable(0, 1, 0, false, {}, {}, 1024, 512, -1, 4, PunchFields(), 1,
                                indexes, false, false);
            }),
            VERSO_INDEXLIMIT);
  EXPECT_EQ(table.UseCount(), 0);
  EXPECT_EQ(FileSizeOf(Folder.File("Bad.dat")), -1);
}

TEST_F(TsTableManager, AFailedCreateLeavesNoFilesAndNoUse) {
  // 300 strings of 250 characters: a record far beyond 65534 bytes.
  std::vector<TVersoFieldDefinition> wide;
  for (int i = 0; i < 300; ++i) wide.push_back(Field("F" + std::to_string(i), vdtString, 250));
  TVersoTableManager table(*Db, "Wide");
  // The strings alone need 300 * 250 = 75000 bytes, over the limit of 65534. The checks below make
  // sure that the refusal leaves neither file behind and gives back the use.
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(table, Fields(wide)); }), VERSO_RECTOOBIG);
  EXPECT_FALSE(table.IsOpen());
  EXPECT_EQ(table.UseCount(), 0);
  EXPECT_EQ(FileSizeOf(Folder.File("Wide.dat")), -1);
  EXPECT_EQ(FileSizeOf(Folder.File("Wide.idx")), -1);
}

TEST_F(TsTableManager, ATableWithBlobFieldsGetsItsBlobFile) {
  TVersoTableManager table(*Db, "Notes");
  CreateTable(table, Fields({Field("Chip", vdtInteger), Field("Text", vdtBlob)}));
  EXPECT_EQ(FileSizeOf(Folder.File("Notes.blb")), VersoBlobHeaderSize);
}

TEST_F(TsTableManager, WithoutABlobFileClassATableWithBlobFieldsIsRefused) {
  // The factory is a setting outside this fixture, so the old one is kept and put back below. The
  // check in between is an EXPECT and not an ASSERT, because an ASSERT would leave the test on
  // failure and skip the restore for the tests that follow.
  TVersoBlobFileFactory previous = SetBlobFileFactory(nullptr);
  TVersoTableManager table(*Db, "Notes");
  EXPECT_EQ(ErrorCodeOf([&] {
              CreateTable(table, Fields({Field("Chip", vdtInteger), Field("Text", vdtBlob)}));
            }),
            VERSO_NOTABLOB);
  SetBlobFileFactory(previous);
  EXPECT_EQ(FileSizeOf(Folder.File("Notes.dat")), -1);
}

TEST_F(TsTableManager, RenameAndDeleteMoveOnlyTheFilesThatExist) {
  TVersoTableManager table(*Db, "Punches");
  // The new name carries the data extension, which must not be doubled: the files become
  // Archive.dat and Archive.idx. There is no BLOB file to move, and that must not count as an
  // error. Neither the rename nor the delete below needs the table to be opened first.
  table.RenameTable(*Db, "Archive.dat", false);
  EXPECT_EQ(FileSizeOf(Folder.File("Punches.dat")), -1);
  EXPECT_GT(FileSizeOf(Folder.File("Archive.dat")), 0);
  EXPECT_EQ(FileSizeOf(Folder.File("Archive.idx")), VersoIndexHeaderSize);

  TVersoTableManager archive(*Db, "Archive");
  archive.DeleteTable();
  EXPECT_EQ(FileSizeOf(Folder.File("Archive.dat")), -1);
  EXPECT_EQ(FileSizeOf(Folder.File("Archive.idx")), -1);
}

TEST_F(TsTableManager, AnIndexBackupInAnotherDatabaseComesBackAndMovesHome) {
  TTempFolder tempFolder;
  TTestDatabase temp(*Session, tempFolder.Path(), false);
  auto table = Open(*Db, true);
  // The backup goes to the other database's folder under the extension .ibk. The index file is
  // then cut to 100 bytes, so that its full size after the restore can only come from the backup.
  table->InternalBackupIndex(temp);
  EXPECT_EQ(FileSizeOf(tempFolder.File("Punches.ibk")), VersoIndexHeaderSize);

  std::filesystem::resize_file(Folder.File("Punches.idx"), 100);
  table->InternalRestoreIndex(temp, false, false);
  EXPECT_EQ(FileSizeOf(Folder.File("Punches.idx")), VersoIndexHeaderSize);
  EXPECT_EQ(FileSizeOf(tempFolder.File("Punches.ibk")), -1);
  // The first restore has taken the backup out of the other folder and left it beside the table.
  // The second restore, from the table's own database, uses it up.
  EXPECT_EQ(FileSizeOf(Folder.File("Punches.ibk")), VersoIndexHeaderSize);

  table->InternalRestoreIndex(*Db, true, true);
  EXPECT_EQ(FileSizeOf(Folder.File("Punches.ibk")), -1);
}

TEST_F(TsTableManager, RepairHeadersFindsASoundTableValid) {
  auto table = Open(*Db, true);
  TVersoCursorBase cursor;
  // All three start as false, so a true afterwards was set by RepairHeaders.
  bool data = false, index = false, blob = false;
  table->RepairHeaders(&cursor, true, data, index, blob);
  EXPECT_TRUE(data);
  EXPECT_TRUE(index);
  EXPECT_TRUE(blob);  // no BLOB fields
}

TEST_F(TsTableManager, DeletingATableWhoseIndexFileWasLost) {
  std::filesystem::remove(Folder.File("Punches.idx"));
  TVersoTableManager table(*Db, "Punches");
  table.DeleteTable();
  EXPECT_EQ(FileSizeOf(Folder.File("Punches.dat")), -1);
}

TEST_F(TsTableManager, ClosingTheLastUseOfAKeptOpenTableReleasesItsLocksOnly) {
  Db->KeepTablesOpen = true;
  auto table = Open(*Db);
  table->LockRecord(2);
  // LockRecord leaves the table read-locked as well as the record locked, so the read lock has to
  // be given back separately. The record lock stays until it is released by UnlockRecord,
  // UnlockAll or, as here, the last close.
  table->ReadUnlockTable();
  table->CloseTable(true, false);
  EXPECT_TRUE(table->IsOpen());
  EXPECT_TRUE(table->Data().IsOpen());
  EXPECT_TRUE(table->LockedRecords().empty());
  EXPECT_TRUE(table->TableManagerLocks()->LockStates().Empty());
  auto other = Open(*Other);
  EXPECT_FALSE(other->LockRecord(2));  // free again
}

// --- Lock books -----------------------------------------------------------------------------

TEST_F(TsTableManager, RecordAndTableLockBooks) {
  auto table = Open(*Db);
  EXPECT_EQ(ErrorCodeOf([&] { table->LockRecord(0); }), VERSO_RECLOCKFAILED);
  // The result does not say whether the lock was obtained; a refused lock raises an error. False
  // means that no change by another owner was noticed while locking, true that the table had
  // changed and was read again.
  EXPECT_FALSE(table->LockRecord(5));
  EXPECT_TRUE(table->TableManagerLocks()->LockStates().Contains(lsReadLocked));
  table->ReadUnlockTable();
  EXPECT_TRUE(table->RecordIsLocked(5));
  EXPECT_FALSE(table->RecordIsLocked(0));
  // A record lock is not counted: the owner itself is refused a second lock on the same record.
  // Unlocking a record that is not locked is an error too, and the table lock is refused while the
  // table still holds a record lock of its own.
  EXPECT_EQ(ErrorCodeOf([&] { table->LockRecord(5); }), VERSO_RECLOCKFAILED);
  EXPECT_EQ(ErrorCodeOf([&] { table->UnlockRecord(6); }), VERSO_UNLOCKFAILED);
  EXPECT_EQ(ErrorCodeOf([&] { table->LockTable(); }), VERSO_LOCKED);

  EXPECT_FALSE(table->LockRecord(20000));  // beyond the books' first size
  table->ReadUnlockTable();
  EXPECT_EQ(table->LockedRecords(), (std::vector<std::int32_t>{5, 20000}));
  table->UnlockAll(false);
  EXPECT_TRUE(table->LockedRecords().empty());

  EXPECT_FALSE(table->LockTable());
  EXPECT_TRUE(table->TableIsLocked());
  EXPECT_FALSE(table->LockRecord(7));  // covered by the table lock
  // Under the table lock a record lock leaves no entry in the books, so the matching UnlockRecord
  // has nothing to remove and, unlike the one for record 6 above, raises no error.
  EXPECT_TRUE(table->LockedRecords().empty());
  table->UnlockRecord(7);  // nothing to do
  EXPECT_EQ(ErrorCodeOf([&] { table->LockTable(); }), VERSO_LOCKED);
  table->UnlockTable();
  EXPECT_EQ(ErrorCodeOf([&] { table->UnlockTable(); }), VERSO_UNLOCKFAILED);
}

TEST_F(TsTableManager, StrictChangeDetectionSparesTheReadLock) {
  Session->SetStrictChangeDetection(true);
  auto table = Open(*Db);
  EXPECT_FALSE(table->LockRecord(3));
  // With strict change detection on, LockRecord takes no read lock, so there is no ReadUnlockTable
  // to pair with it here.
  EXPECT_TRUE(table->TableManagerLocks()->LockStates().Empty());
}

TEST_F(TsTableManager, Semaphores) {
  auto table = Open(*Db);
  auto other = Open(*Other);
  // Semaphores are numbered 1 to 1024, and both ends are tried below. Unlike record locks, these
  // calls report failure through their result: a number out of range, one held by another owner or
  // one not held gives false and no error.
  EXPECT_FALSE(table->LockSemaphore(0));
  EXPECT_FALSE(table->LockSemaphore(1025));
  EXPECT_FALSE(table->UnlockSemaphore(2));
  EXPECT_TRUE(table->LockSemaphore(1));
  EXPECT_TRUE(table->LockSemaphore(1024));
  EXPECT_FALSE(other->LockSemaphore(1));
  EXPECT_FALSE(other->UnlockSemaphore(1));  // not its own
  EXPECT_TRUE(table->UnlockSemaphore(1));
  EXPECT_TRUE(other->LockSemaphore(1));
  // Semaphore 1 was already given back and now belongs to the other owner, so 1024 is the one left
  // to release. The other owner can then take it.
  table->UnlockAllSemaphores();
  EXPECT_FALSE(table->SemaphoreIsLocked(1024));
  EXPECT_TRUE(other->LockSemaphore(1024));
}

// Two database managers of one process lock against each other exactly as
// two processes do.
TEST_F(TsTableManager, TwoOwnersInOneProcessConflictOnRecordAndTableLocks) {
  // This database uses the same session as Db but has a lock manager of its own. The conflicts
  // below therefore arise between lock managers, not between sessions.
  auto second = NewDatabase();
  auto a = Open(*Db);
  auto b = Open(*second);
  a->LockRecord(3);
  a->ReadUnlockTable();
  EXPECT_EQ(ErrorCodeOf([&] { b->LockRecord(3); }), VERSO_RECLOCKFAILED);
  EXPECT_TRUE(b->TableManagerLocks()->LockStates().Empty());  // released while waiting
  EXPECT_FALSE(b->RecordIsLocked(3));
  EXPECT_FALSE(b->LockRecord(4));
  b->ReadUnlockTable();
  b->UnlockRecord(4);
  // Record 4 was unlocked just before, so the refusal comes from the other owner's lock on record
  // 3 and not from a lock of b itself.
  EXPECT_EQ(ErrorCodeOf([&] { b->LockTable(); }), VERSO_LOCKED);
  EXPECT_FALSE(b->TableIsLocked());

  a->UnlockRecord(3);
  EXPECT_FALSE(b->LockTable());
  EXPECT_EQ(ErrorCodeOf([&] { a->LockRecord(3); }), VERSO_RECLOCKFAILED);
  b->UnlockTable();
  EXPECT_FALSE(a->LockRecord(3));
}

TEST_F(TsTableManager, AWriteLockWaitsForAReaderUntilItsTimeOut) {
  // Set on the writer's side, since it is the writer that waits. One second bounds how long the
  // refused WriteLockTable below holds up the test.
  Other->SetLockTimeouts(1);
  auto reader = Open(*Db);
  auto writer = Open(*Other);
  EXPECT_FALSE(reader->ReadLockTable());
  EXPECT_EQ(ErrorCodeOf([&] { writer->WriteLockTable(); }), VERSO_WRITELOCK);
  EXPECT_TRUE(writer->TableManagerLocks()->LockStates().Empty());  // transaction byte given back
  reader->ReadUnlockTable();
  EXPECT_FALSE(writer->WriteLockTable());
  EXPECT_TRUE(writer->TableManagerLocks()->LockStates().Contains(lsWriteLocked));
  writer->WriteUnlockTable();
  EXPECT_TRUE(writer->TableManagerLocks()->LockStates().Empty());
}

TEST_F(TsTableManager, AnExclusiveOpenIsRefusedWhileTheTableIsOpenElsewhere) {
  auto shared = Open(*Db);
  TVersoTableManager exclusive(*Other, "Punches");
  exclusive.Exclusive = true;
  EXPECT_EQ(ErrorCodeOf([&] { exclusive.OpenTable(false, true); }), VERSO_OSEACCES);
  EXPECT_FALSE(exclusive.IsOpen());
  EXPECT_EQ(exclusive.UseCount(), 0);

  const std::string folder = Folder.Path();
  // The child gets the folder path by value and builds its own session, database and table from
  // it. What it shares with the parent is the files. Its return value is its exit code, 0 for the
  // expected refusal.
  TChildProcess child([folder] {
    TVersoSessionManager* session = StartSession(GetVersoEngineManager());
    TTestDatabase database(*session, folder);
    TVersoTableManager table(database, "Punches");
    table.Exclusive = true;
    return ErrorCodeOf([&] { table.OpenTable(false, true); }) == VERSO_OSEACCES ? 0 : 1;
  });
  EXPECT_EQ(child.ExitCode(), 0);

  shared->CloseTable(true, false);
  // The same manager that was refused above can open once the shared user has closed. The refusal
  // also works the other way round: a shared open fails while the exclusive one lasts.
  exclusive.OpenTable(false, true);
  EXPECT_TRUE(exclusive.IsOpen());
  EXPECT_EQ(ErrorCodeOf([&] { Open(*Db); }), VERSO_OSEACCES);
}

TEST_F(TsTableManager, TwoProcessesConflictOnRecordAndTableLocks) {
  auto table = Open(*Db);
  table->LockRecord(3);
  table->ReadUnlockTable();
  const std::string folder = Folder.Path();
  // The exit code tells which step went wrong: 11 for a change reported where none was made, 12
  // for a record lock that was not refused as expected, 13 for the same with the table lock, and 0
  // for success.
  auto childResult = [folder](bool ExpectRecordFree) {
    TVersoSessionManager* session = StartSession(GetVersoEngineManager());
    session->SetLockRetries(2);
    session->SetLockWait(5);
    TTestDatabase database(*session, folder);
    TVersoTableManager child(database, "Punches");
    child.OpenTable(false, true);
    if (ExpectRecordFree) return child.LockRecord(3) ? 11 : 0;
    if (ErrorCodeOf([&] { child.LockRecord(3); }) != VERSO_RECLOCKFAILED) return 12;
    if (ErrorCodeOf([&] { child.LockTable(); }) != VERSO_LOCKED) return 13;
    child.LockRecord(4);  // another record is free
    return 0;
  };
  {
    // This child's exit code is collected inside the block, before the parent unlocks record 3, so
    // it meets the lock. The second child is started after the unlock and must find the record
    // free.
    TChildProcess child([&] { return childResult(false); });
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.ExitCode(), 0);
  }
  table->UnlockRecord(3);
  TChildProcess child([&] { return childResult(true); });
  EXPECT_EQ(child.ExitCode(), 0);
}

// --- Change detection -----------------------------------------------------------------------

TEST_F(TsTableManager, AnotherProcessesAppendIsSeenAfterTheNextReadLock) {
  auto table = Open(*Db);
  EXPECT_FALSE(table->ReadLockTable());
  table->ReadUnlockTable();
  EXPECT_EQ(table->GetRecordCount(), 0);

  const std::string folder = Folder.Path();
  TChildProcess child([folder] {
    TVersoSessionManager* session = StartSession(GetVersoEngineManager());
    TTestDatabase database(*session, folder);
    TVersoTableManager appender(database, "Punches");
    appender.OpenTable(false, true);
    // The table is empty, so the first row appended must get ID 1.
    return AppendRow(appender) == 1 ? 0 : 1;
  });
  ASSERT_EQ(child.ExitCode(), 0);

  EXPECT_EQ(table->GetRecordCount(), 0);  // nothing seen without a lock
  // True tells that the table was changed by another owner. Taking the lock has by then refreshed
  // the header in memory, so the count below goes from 0 to 1 without a reopen.
  EXPECT_TRUE(table->ReadLockTable());
  EXPECT_EQ(table->GetRecordCount(), 1);
  TVersoRecordBuffer* record = nullptr;
  ASSERT_TRUE(table->GetRecord(nullptr, 1, record));
  EXPECT_EQ(record->ID(), 1);
  EXPECT_EQ(record->Status(), VersoRecordInUse);
  table->PutRecord(record);
  table->ReadUnlockTable();

  EXPECT_FALSE(table->ReadLockTable());  // nothing changed since
  table->ReadUnlockTable();
}

TEST_F(TsTableManager, AnAppendInOneProcessIsSeenByTheOtherOwner) {
  auto second = NewDatabase();
  auto a = Open(*Db);
  auto b = Open(*second);
  AppendRow(*a);
  AppendRow(*a);
  // Two appends since b opened the table are picked up by one read lock, which takes the count
  // from 0 straight to 2.
  EXPECT_TRUE(b->ReadLockTable());
  EXPECT_EQ(b->GetRecordCount(), 2);
  b->ReadUnlockTable();
  // A record lock reports the change as well, so that the cursor resyncs.
  AppendRow(*a);
  EXPECT_TRUE(b->LockRecord(1));
  b->ReadUnlockTable();
  EXPECT_EQ(b->GetRecordCount(), 3);
}

// A writer alone on the table takes the header from the file's mapping
// under its write lock; a header written by another owner in between is
// still read in full (the IDs continue instead of repeating).
TEST_F(TsTableManager, ALoneWriterReadsNothingUnderItsLockYetSeesAnotherWriter) {
  auto second = NewDatabase();
  auto a = Open(*Db);
  auto b = Open(*second);
  EXPECT_EQ(AppendRow(*a), 1);
  const TVersoSystemCallCounts before = VersoSystemCallCounts();
  EXPECT_EQ(AppendRow(*a), 2);
  // The second append by the same writer must not add a single read call, as nobody else wrote in
  // between.
  EXPECT_EQ(VersoSystemCallCounts().Reads, before.Reads);
  EXPECT_EQ(AppendRow(*b), 3);
  EXPECT_EQ(AppendRow(*a), 4);
  EXPECT_EQ(AppendRow(*b), 5);
  // The count here is 4 although five rows exist. Table a last refreshed its header when it took
  // the write lock for row 4, which brought in b's row 3; b's row 5 shows only after the read lock
  // below.
  EXPECT_EQ(a->GetRecordCount(), 4);
  EXPECT_TRUE(a->ReadLockTable());
  EXPECT_EQ(a->GetRecordCount(), 5);
  a->ReadUnlockTable();
}

// The buffer cache asks before it reads from the file for a cursor: a
// table changed elsewhere drops the caches and the cursor starts again.
TEST_F(TsTableManager, AReadForACursorNoticesAChangeBeforeItReadsTheFile) {
  auto a = Open(*Db);
  AppendRow(*a);
  auto b = Open(*Other);
  EXPECT_EQ(b->GetRecordCount(), 1);
  AppendRow(*a);
  TVersoCursorBase cursor;
  TVersoRecordBuffer* record = nullptr;
  // A false result with a null record does not mean that record 1 is missing. It tells the caller
  // that the table has changed and that the cursor must start again, with the count already
  // refreshed from 1 to 2. The same call succeeds below because nothing has changed in between.
  EXPECT_FALSE(b->GetRecord(&cursor, 1, record));
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(b->GetRecordCount(), 2);
  EXPECT_TRUE(b->TableManagerLocks()->LockStates().Empty());  // the check's lock is given back
  ASSERT_TRUE(b->GetRecord(&cursor, 1, record));
  EXPECT_EQ(record->ID(), 1);
  b->PutRecord(record);
}

// An exclusive table's header in memory may hold changes not yet written;
// a lock call must not replace it with the file's.
TEST_F(TsTableManager, LocksOnAnExclusiveTableKeepUnwrittenHeaderChanges) {
  auto table = Open(*Db, true);
  // Raises the count to 1 in memory while the file still says 0. If a later call read the header
  // again, the count would fall back to 0.
  table->IncRecordCount();
  EXPECT_FALSE(table->LockTable());
  EXPECT_FALSE(table->PerformChangeDetection());
  EXPECT_EQ(table->GetRecordCount(), 1);
  table->UnlockTable();
}

// --- Transactions ---------------------------------------------------------------------------

TEST_F(TsTableManager, RecordUnlocksInsideATransactionKeepTheirLockUntilCommit) {
  auto other = Open(*Other);
  auto table = Open(*Db);
  table->StartTransaction();
  EXPECT_TRUE(table->TableManagerLocks()->LockStates().Contains(lsTransLocked));
  table->LockRecord(1);
  table->ReadUnlockTable();
  // Inside a transaction this only moves the lock from the table's own list to the transaction's
  // list. The lock file still holds it, so the other session is refused until the transaction
  // ends.
  table->UnlockRecord(1);
  EXPECT_EQ(table->TransactionLockedRecords(), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(ErrorCodeOf([&] { other->LockRecord(1); }), VERSO_RECLOCKFAILED);

  EXPECT_FALSE(table->LockRecord(1));  // the kept lock serves again
  EXPECT_TRUE(table->TransactionLockedRecords().empty());
  table->ReadUnlockTable();
  table->UnlockRecord(1);

  table->CommitTransaction(false, false);  // writes, stays in the transaction
  EXPECT_TRUE(table->InTransaction());
  // A commit that stays in the transaction keeps the locks it has collected. The commit with true
  // as its last argument ends the transaction and frees them.
  EXPECT_EQ(table->TransactionLockedRecords(), (std::vector<std::int32_t>{1}));

  table->CommitTransaction(false, true);
  EXPECT_FALSE(table->InTransaction());
  EXPECT_TRUE(table->TransactionLockedRecords().empty());
  EXPECT_TRUE(table->TableManagerLocks()->LockStates().Empty());
  EXPECT_FALSE(other->LockRecord(1));
}

TEST_F(TsTableManager, CommitWritesTheTransactionAndRollbackDropsIt) {
  auto table = Open(*Db);
  const std::int64_t emptySize = FileSizeOf(Folder.File("Punches.dat"));
  // The files are compared byte by byte after the rollback, since a header written too early would
  // change the contents without changing the size.
  const std::string data = FileBytes(Folder.File("Punches.dat"));
  const std::string index = FileBytes(Folder.File("Punches.idx"));

  table->StartTransaction();
  AppendRow(*table);
  AppendRow(*table);
  EXPECT_EQ(table->GetRecordCount(), 2);
  table->RollbackTransaction();
  EXPECT_EQ(table->GetRecordCount(), 0);
  EXPECT_EQ(FileBytes(Folder.File("Punches.dat")), data);
  EXPECT_EQ(FileBytes(Folder.File("Punches.idx")), index);
  EXPECT_TRUE(table->TableManagerLocks()->LockStates().Empty());

  table->StartTransaction();
  AppendRow(*table);
  table->CommitTransaction(false, true);
  EXPECT_GT(FileSizeOf(Folder.File("Punches.dat")), emptySize);
  auto other = Open(*Other);
  EXPECT_EQ(other->GetRecordCount(), 1);
}

TEST_F(TsTableManager, TheTableLockInsideATransactionIsKeptUntilItEnds) {
  auto other = Open(*Other);
  auto table = Open(*Db);
  table->StartTransaction();
  table->LockTable();
  table->UnlockTable();
  EXPECT_TRUE(table->TransactionTableLock());
  // The other session asks for a record that nobody locked by itself; it is refused because the
  // kept table lock covers all records.
  EXPECT_EQ(ErrorCodeOf([&] { other->LockRecord(2); }), VERSO_RECLOCKFAILED);
  table->RollbackTransaction();
  EXPECT_FALSE(table->TransactionTableLock());
  EXPECT_FALSE(other->LockRecord(2));
}

// An exclusive table has no lock-file entry; its transactions must not
// reach for one, restricted or full.
TEST_F(TsTableManager, TransactionsOnAnExclusiveTableTakeNoLockFileLocks) {
  for (const bool restricted : {true, false}) {
    SCOPED_TRACE(restricted);
    Db->Restricted = restricted;
    auto table = Open(*Db, true);
    EXPECT_EQ(table->TableManagerLocks(), nullptr);
    table->StartTransaction();
    AppendRow(*table);
    table->CommitTransaction(true, true);
    // Holds in both rounds because each ends by emptying the table and flushing that to the files.
    // Without this the second round would start with one row and count 2. The close then lets the
    // next round open the table exclusively again.
    EXPECT_EQ(table->GetRecordCount(), 1);
    table->StartTransaction();
    AppendRow(*table);
    table->RollbackTransaction();
    EXPECT_EQ(table->GetRecordCount(), 1);
    table->EmptyTable();
    table->FlushBuffers(true, true, true, false, false);
    table->CloseTable(true, false);
  }
}

TEST_F(TsTableManager, ADatabaseWithoutLockManagerTakesNoLocks) {
  auto database = NewDatabase(false);
  auto table = Open(*database);
  EXPECT_EQ(table->TableManagerLocks(), nullptr);
  // With no lock manager a read lock succeeds without locking anything and reports no change.
  EXPECT_FALSE(table->ReadLockTable());
  table->StartTransaction();
  table->RollbackTransaction();
}

// --- Passwords ------------------------------------------------------------------------------

TEST_F(TsTableManager, AnEncryptedTableOpensOnlyWithItsPassword) {
  {
    TVersoTableManager maker(*Db, "Secret");
    CreateTable(maker, PunchFields(), true, "Geheim");
    AppendRow(maker);
    maker.CloseTable(true, false);
  }
  // The session must not know the password from creating the table, or the open would succeed
  // without asking.
  Session->DeleteAllPasswords();
  int asked = 0;
  Session->OnPassword = [&] {
    ++asked;
    return false;
  };
  TVersoTableManager refused(*Db, "Secret");
  // The handler returns false, so no password was supplied. The open gives up after that one
  // question instead of asking again.
  EXPECT_EQ(ErrorCodeOf([&] { refused.OpenTable(false, true); }), VERSO_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(refused.IsOpen());

  // This handler adds the password to the session first and returns true, upon which the open goes
  // on with the passwords the session now has.
  Session->OnPassword = [&] {
    Session->AddPassword("Geheim");
    return true;
  };
  TVersoTableManager table(*Db, "Secret");
  table.OpenTable(false, true);
  EXPECT_TRUE(table.GetEncrypted());
  EXPECT_EQ(table.GetPassword(), "Geheim");
  EXPECT_EQ(table.GetRecordCount(), 1);
  TVersoRecordBuffer* record = nullptr;
  ASSERT_TRUE(table.GetRecord(nullptr, 1, record));
  EXPECT_EQ(record->ID(), 1);
  table.PutRecord(record);
}

}  // namespace

}  // namespace table_manager_test
