// The cursor's life: opening a table with every check of its headers and
// their error codes, exclusive against shared opens (two cursors of one
// database, two sessions of one process, two processes), closing, the
// checks of structure operations, the table name rules, change detection,
// the record count rebuilt for a lost index file and the full-text
// parameters kept in the index file.
//
// The tables are written byte by byte through the file layouts, so that
// each test can damage exactly the value it is about.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/LocaleStrings.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/core/TableCipher.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/EngineHooks.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/LockTestSupport.h"

namespace cursor_lifecycle_test {

namespace {

using TBytes = std::vector<std::uint8_t>;

// Written into the data header as the index page size. The damage test also uses it, both to find
// the end of the first index page and as a length too large for that page.
constexpr std::int32_t PageSize = 1024;

// What the written table looks like; the defaults make a valid, empty,
// plain table of two fields.
struct TTableShape {
  // The tests expect lower values to be refused as an old version, and higher ones with the bad
  // signature code.
  std::uint8_t Version = VersoCurrentVersion;
  // If DefaultSignature is set as well, that one wins, because WriteTable applies it last.
  bool ForeignSignature = false;
  // Digest of the built-in signature instead of the engine's.
  bool DefaultSignature = false;
  // Changes only the count in the header. The two field definitions are written either way, so a
  // value such as 1025 makes the header disagree with the rest of the file.
  std::uint16_t StoredFieldCount = 0;  // 0: the real count
  std::string Password;                // encrypted when set
  // Records are numbered from 1 to this value, and each record's ID equals its number.
  std::int32_t Records = 0;
  // 0 means that no record is deleted. Any other value also goes into the header as the next free
  // record, so the chain has this single member.
  std::int32_t DeletedRecord = 0;      // this record (1-based) is in the free chain
  // The marker is -1 and not 0 because 0 is a count a test may want to store: the lost index test
  // writes 0 although three records are in use.
  std::int32_t StoredRecordCount = -1; // -1: the records in use
};

// The two fields are chosen for what the open test checks: the required Nr gives the cursor
// validity checks, the default of Name gives it default values, and neither field is an
// auto-increment one.
std::vector<TVersoFieldDefinition> PunchFields() {
  std::vector<TVersoFieldDefinition> fields(2);
  fields[0].FieldNum = 1;
  fields[0].FieldName = "Nr";
  fields[0].DataType = 6;
  fields[0].Required = true;
  fields[1].FieldNum = 2;
  fields[1].FieldName = "Name";
  fields[1].DataType = 1;
  fields[1].Length = 20;
  fields[1].Default = "x";
  // Runs after the types and lengths are set, since the layout follows from them. RecordBytes
  // relies on the resulting offsets, and RecordLength is taken from the same fields.
  AssignFieldLayout(fields);
  return fields;
}

// Truncates an existing file, so that a test can write a second shape over the first without old
// bytes remaining at the end. The stream closes on return, which puts the bytes in the file before
// a cursor opens it.
void WriteFile(const std::string& FileName, const TBytes& Bytes) {
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// Returns the whole file unchanged; a file that cannot be opened gives an empty vector.
TBytes ReadFile(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

// Builds one plain record: the prefix of status, number, ID and hash, then the field values. A
// deleted record stores 0 as its number but keeps its ID. Enciphering is left to WriteTable, so
// the hash is always that of the plain bytes.
TBytes RecordBytes(const std::vector<TVersoFieldDefinition>& Fields, std::int32_t Length,
                   std::int32_t Number, bool Deleted) {
  TBytes record(static_cast<std::size_t>(Length), 0);
  PutRecordStatus(record.data(), Deleted ? VersoRecordDeleted : VersoRecordInUse);
  PutRecordNumber(record.data(), Deleted ? 0 : Number);
  PutRecordID(record.data(), Number);
  // Nr is written as a byte of 1 followed by one value byte, so record 3 holds 1, 3 here. Only the
  // low byte of the number is stored, which keeps the values distinct up to record 255. Name stays
  // all zero.
  record[Fields[0].Offset] = 1;
  record[Fields[0].Offset + 1] = static_cast<std::uint8_t>(Number);
  // Must come last, because the hash is calculated from the finished record; a field changed
  // afterwards would no longer match it.
  PutRecordHash(record.data(), CalculateRecordHash(record.data(), Length, Fields, false));
  return record;
}

// Writes Name.dat and Name.idx into Folder in the given shape.
void WriteTable(const std::string& Folder, const std::string& Name, const TTableShape& Shape) {
  const auto fields = PunchFields();
  const std::int32_t length = RecordLength(fields);
  // Taken from the global engine manager and not from the fixture's Engine. Plain tables open in
  // the fixture as long as both have the same signature, so a test that calls SetSignature on
  // Engine has to choose the table's signature itself.
  TMD5Digest signature = GetVersoEngineManager().SignatureDigest();
  if (Shape.ForeignSignature) signature = MD5String("SomebodyElse");
  if (Shape.DefaultSignature) signature = VersoDefaultSignatureDigest();
  TVersoPassword password(nullptr);
  const bool encrypted = !Shape.Password.empty();
  if (encrypted) password.Initialize(Shape.Password);
  // Enciphers one piece in place and does nothing for a plain table. Each call covers a unit of
  // its own: all field definitions together, each single record, the index header, and all index
  // slots together. Joining or splitting these pieces would change the enciphered bytes.
  auto encipher = [&](std::uint8_t* Buffer, std::size_t Size) {
    if (encrypted) password.Encrypt(Buffer, static_cast<std::int32_t>(Size));
  };

  TVersoDataHeader header = NewDataHeader(signature);
  // The index header gets the same stamp, so the two files agree about the last change.
  header.UpdateStamp = 1;
  header.VersionNum = Shape.Version;
  header.IsDirty = false;
  header.RecordLength = static_cast<std::uint16_t>(length);
  header.FieldCount = Shape.StoredFieldCount ? Shape.StoredFieldCount
                                            : static_cast<std::uint16_t>(fields.size());
  header.BlobBlockSize = 512;
  header.IndexPageSize = PageSize;
  // The number after the last record: a table of 4 records stores 5, and an empty one stores 1.
  header.NextEndingRecord = Shape.Records + 1;
  header.NextFreeRecord = Shape.DeletedRecord;
  // Deleted records keep their place in the file but are not counted: 4 records with record 2
  // deleted give 3.
  const std::int32_t inUse = Shape.Records - (Shape.DeletedRecord ? 1 : 0);
  header.RecordCount = Shape.StoredRecordCount >= 0 ? Shape.StoredRecordCount : inUse;
  header.Encrypted = encrypted;
  // The data header itself stays plain even in an encrypted table. It carries this digest, against
  // which a password can be tried before anything is deciphered.
  if (encrypted) header.Digest = password.EncipheredDigest();
  TBytes data(VersoFileHeaderSize);
  EncodeDataHeader(header, data.data());
  TBytes definitions(fields.size() * VersoFieldDefinitionSize);
  for (std::size_t i = 0; i < fields.size(); ++i)
    EncodeFieldDefinition(fields[i], definitions.data() + i * VersoFieldDefinitionSize);
  encipher(definitions.data(), definitions.size());
  data.insert(data.end(), definitions.begin(), definitions.end());
  // Deleted records are written too, so that record n always stands n - 1 record lengths after the
  // field definitions.
  for (std::int32_t n = 1; n <= Shape.Records; ++n) {
    TBytes record = RecordBytes(fields, length, n, n == Shape.DeletedRecord);
    encipher(record.data(), record.size());
    data.insert(data.end(), record.begin(), record.end());
  }
  WriteFile(Folder + Name + ".dat", data);

  TVersoIndexHeader indexHeader = NewIndexHeader(signature);
  indexHeader.UpdateStamp = 1;
  indexHeader.VersionNum = Shape.Version;
  indexHeader.IsDirty = false;
  TBytes index(VersoFileHeaderSize);
  EncodeIndexHeader(indexHeader, index.data());
  // Unlike the data header, the index header is enciphered as well.
  encipher(index.data(), index.size());
  // The slot area has a fixed size whatever the number of indexes. Only the primary slot at the
  // start and the text index slot are filled, and the rest stay zero. The file ends after the
  // slots, so a freshly written table has no index pages and no stored full-text parameters.
  TBytes slots(VersoIndexDefinitionsSize, 0);
  EncodeIndexDefinition(AutoPrimaryIndexDefinition(), slots.data());
  EncodeIndexDefinition(TextIndexDefinition({}),
                        slots.data() + VersoTextIndexPos * VersoIndexDefinitionSize);
  encipher(slots.data(), slots.size());
  index.insert(index.end(), slots.begin(), slots.end());
  WriteFile(Folder + Name + ".idx", index);
}

// An engine with one session on a folder of its own.
class TsCursorFixture : public ::testing::Test {
protected:
  // The factory is installed before any test opens a database. One lock retry with a wait of 1
  // lets the tests that run into a lock on purpose fail quickly.
  void SetUp() override {
    InstallVersoDatabaseManagerFactory();
    Engine.Initialize("verso.lck");
    Session = StartSession(Engine);
    Session->SetLockRetries(1);
    Session->SetLockWait(1);
  }

  // Without an argument the fixture's own session is used. Passing another session opens the same
  // folder there, which is how the tests get two independent users of one table. The caller does
  // not delete the returned manager.
  TVersoDatabaseManager* Database(TVersoSessionManager* InSession = nullptr) {
    return (InSession ? InSession : Session)->OpenDatabase("", Folder.Path(), false);
  }

  // Returns a closed cursor. Name and Exclusive are set here because the name can no longer change
  // once the cursor is open, and the open mode is decided by OpenCursor.
  std::unique_ptr<TVersoCursor> NewCursor(TVersoDatabaseManager* Db, bool IsExclusive = false,
                                          const std::string& Name = "Punches") {
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName(Name);
    cursor->Exclusive = IsExclusive;
    return cursor;
  }

  // Declared before Engine, so it is destroyed after it: the engine and its sessions are gone
  // before the folder is. Cursors are locals of the tests and end earlier still.
  TTempFolder Folder;
  TVersoEngineManager Engine;
  TVersoSessionManager* Session = nullptr;
};

// --- Opening and closing ---------------------------------------------------------------------

TEST_F(TsCursorFixture, OpenBuildsTheCursorStateAndCloseReleasesIt) {
  WriteTable(Folder.Path(), "Punches", {});
  TVersoDatabaseManager* db = Database();
  auto cursor = NewCursor(db);
  cursor->OpenCursor();

  ASSERT_TRUE(cursor->IsOpen());
  ASSERT_NE(cursor->TableManager(), nullptr);
  EXPECT_FALSE(cursor->ReadOnly);
  EXPECT_EQ(cursor->FieldCount(), 2);
  EXPECT_EQ(cursor->RecordSize(), RecordLength(PunchFields()));
  EXPECT_TRUE(cursor->HasValidityChecks());
  EXPECT_TRUE(cursor->HasDefaultValues());
  EXPECT_FALSE(cursor->HasAutoIncFields());
  EXPECT_EQ(cursor->IndexPos(), VersoPrimaryIndexPos);
  EXPECT_EQ(cursor->KeySize(), 5);
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_NE(cursor->CharMap(), nullptr);
  ASSERT_NE(cursor->CurrentRecord(), nullptr);
  EXPECT_EQ(cursor->CurrentRecord()->Size(), cursor->RecordSize());
  const TVersoFieldDefinition* name = cursor->FieldDefinition(2);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->FieldOrigin, "Punches.Name");
  EXPECT_EQ(name->OriginFieldNum, 2);
  EXPECT_EQ(name->FieldDatabaseOrigin, db->Directory());
  // Field numbers start at 1, so 3 is the first number past the two fields and gives null instead
  // of an error.
  EXPECT_EQ(cursor->FieldDefinition(3), nullptr);
  EXPECT_EQ(cursor->VersionNum(), "4.00");

  cursor->CloseCursor();
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_EQ(cursor->TableManager(), nullptr);
  EXPECT_EQ(cursor->FieldCount(), 0);
  EXPECT_EQ(cursor->CurrentRecord(), nullptr);
  EXPECT_FALSE(db->GetHasOpenTables());
  // A closed cursor reads header values afresh.
  EXPECT_EQ(cursor->IndexPageSize(), PageSize);
  EXPECT_EQ(cursor->VersionNum(), "4.00");
  // Open and close any number of times.
  cursor->OpenCursor();
  EXPECT_TRUE(cursor->IsOpen());
}

// Each case rewrites the same table with one flaw and opens it with a new cursor. Besides the
// code, the test checks that a failed open leaves no table registered with the database and does
// not change a byte of the data file.
TEST_F(TsCursorFixture, EveryOpenErrorHasItsCodeAndLeavesTheCursorClosed) {
  struct TCase {
    const char* Name;
    TTableShape Shape;
    std::uint16_t Code;
  };
  TTableShape older;
  older.Version = 5;
  TTableShape oldest;
  oldest.Version = 0;
  TTableShape newer;
  newer.Version = 7;
  TTableShape foreign;
  foreign.ForeignSignature = true;
  TTableShape tooManyFields;
  tooManyFields.StoredFieldCount = 1025;
  TTableShape encrypted;
  // The session knows no password and has no OnPassword handler, so the open has nothing to try.
  encrypted.Password = "Geheim";
  const std::vector<TCase> cases = {
      {"older version", older, VERSO_OLDVERSION},
      {"version 0", oldest, VERSO_OLDVERSION},
      {"newer version", newer, VERSO_BADSIGNATURE},
      {"foreign signature", foreign, VERSO_BADSIGNATURE},
      {"1025 fields", tooManyFields, VERSO_HEADERCORRUPT},
      {"no password", encrypted, VERSO_NOTSUFFTABLERIGHTS},
  };
  TVersoDatabaseManager* db = Database();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteTable(Folder.Path(), "Punches", c.Shape);
    const TBytes before = ReadFile(Folder.File("Punches.dat"));
    auto cursor = NewCursor(db);
    EXPECT_EQ(ErrorCodeOf([&] { cursor->OpenCursor(); }), c.Code);
    EXPECT_FALSE(cursor->IsOpen());
    EXPECT_EQ(cursor->TableManager(), nullptr);
    EXPECT_FALSE(db->GetHasOpenTables());
    EXPECT_EQ(ReadFile(Folder.File("Punches.dat")), before);
  }
}

TEST_F(TsCursorFixture, OpenErrorsNameTheTableAndTheDatabase) {
  TTableShape older;
  older.Version = 5;
  WriteTable(Folder.Path(), "Punches", older);
  TVersoDatabaseManager* db = Database();
  auto cursor = NewCursor(db);
  try {
    cursor->OpenCursor();
    FAIL() << "opened an older table";
  } catch (const EVersoEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), VERSO_OLDVERSION);
    // Only the presence of the table name is checked, so the error may report it with additions
    // such as a folder or an extension.
    EXPECT_NE(error.ErrorTableName().find("Punches"), std::string::npos);
  }
  // The cursor's own errors carry the error table name when one is set.
  cursor->SetErrorTableName("Work");
  try {
    // The cursor is still closed after the failed open. The check raises because Exclusive is
    // false, not because of any state of the table.
    cursor->CheckExclusive();
    FAIL() << "a shared cursor passed the exclusive check";
  } catch (const EVersoEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), VERSO_NEEDEXCLACCESS);
    EXPECT_EQ(error.ErrorTableName(), "Work");
    EXPECT_EQ(error.ErrorDatabaseName(), db->ProperDatabaseName());
  }
}

TEST_F(TsCursorFixture, TheBuiltInSignatureIsAcceptedUnderAnotherEngineSignature) {
  TTableShape shape;
  shape.DefaultSignature = true;
  // The engine's own signature now differs from the one in the file, so the open can succeed only
  // through the built-in digest.
  Engine.SetSignature("AnotherSignature");
  WriteTable(Folder.Path(), "Punches", shape);
  auto cursor = NewCursor(Database());
  EXPECT_EQ(ErrorCodeOf([&] { cursor->OpenCursor(); }), 0);
  EXPECT_TRUE(cursor->IsOpen());
}

TEST_F(TsCursorFixture, AnEncryptedTableOpensWithAKnownOrSuppliedPassword) {
  TTableShape shape;
  shape.Password = "Geheim";
  shape.Records = 2;
  WriteTable(Folder.Path(), "Punches", shape);
  TVersoDatabaseManager* db = Database();

  Session->AddPassword("Geheim");
  auto known = NewCursor(db);
  EXPECT_EQ(ErrorCodeOf([&] { known->OpenCursor(); }), 0);
  known->CloseCursor();

  // Forgets the password that opened the table above, so that the second cursor depends on the
  // handler.
  Session->DeleteAllPasswords();
  int asked = 0;
  // The first call supplies a wrong password and the second the right one, which shows that the
  // open asks again after a failed attempt. A third call would return false and end the asking.
  Session->OnPassword = [&] {
    ++asked;
    if (asked == 1) Session->AddPassword("Falsch");
    if (asked == 2) Session->AddPassword("Geheim");
    return asked <= 2;
  };
  auto supplied = NewCursor(db);
  EXPECT_EQ(ErrorCodeOf([&] { supplied->OpenCursor(); }), 0);
  EXPECT_EQ(asked, 2);
  std::vector<std::uint8_t> record(supplied->RecordSize());
  // Opening alone proves only that the password fits; reading a record back shows that the record
  // data is deciphered too. The buffer must hold a full record.
  ASSERT_TRUE(supplied->ReadRecordInto(2, record.data()));
  EXPECT_EQ(TVersoCursor::GetRecordID(record.data()), 2);
}

// The same cursor object is used for both attempts, so anything left over from the failed open
// would show in the second one.
TEST_F(TsCursorFixture, AFailedOpenCanBeRepeatedOnceTheTableIsSound) {
  TTableShape broken;
  broken.ForeignSignature = true;
  WriteTable(Folder.Path(), "Punches", broken);
  auto cursor = NewCursor(Database());
  EXPECT_EQ(ErrorCodeOf([&] { cursor->OpenCursor(); }), VERSO_BADSIGNATURE);
  WriteTable(Folder.Path(), "Punches", {});
  EXPECT_EQ(ErrorCodeOf([&] { cursor->OpenCursor(); }), 0);
  EXPECT_TRUE(cursor->IsOpen());
}

// --- Names and checks ---------------------------------------------------------------------------

TEST_F(TsCursorFixture, TableNameDropsTheDataExtensionAndKeepsSixtyCharacters) {
  auto cursor = NewCursor(Database());
  // The extension is recognised in any case of letters. In the next step 70 letters plus the
  // extension come down to the first 60 letters.
  cursor->SetTableName("Punches.DAT");
  EXPECT_EQ(cursor->TableName(), "Punches");
  cursor->SetTableName(std::string(70, 'a') + ".dat");
  EXPECT_EQ(cursor->TableName(), std::string(60, 'a'));
  cursor->SetErrorTableName("Work.dat");
  EXPECT_EQ(cursor->ProperTableName(), "Work");

  WriteTable(Folder.Path(), "Punches", {});
  cursor->SetTableName("Punches");
  cursor->SetErrorTableName("");
  cursor->OpenCursor();
  // The refused change must also leave the old name in place, since the open table still belongs
  // to it.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->SetTableName("Other"); }), VERSO_TABLEOPEN);
  EXPECT_EQ(cursor->TableName(), "Punches");
  EXPECT_EQ(ErrorCodeOf([&] { cursor->CheckNotOpen(); }), VERSO_TABLEOPEN);
}

TEST_F(TsCursorFixture, ChecksOfStructureOperations) {
  WriteTable(Folder.Path(), "Punches", {});
  TVersoDatabaseManager* db = Database();
  auto cursor = NewCursor(db);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->CheckNotOpen(); }), 0);
  cursor->OpenCursor();
  EXPECT_EQ(ErrorCodeOf([&] { cursor->CheckExclusive(); }), VERSO_NEEDEXCLACCESS);
  EXPECT_EQ(ErrorCodeOf([&] { cursor->CheckNotReadOnly(); }), 0);
  // The flag alone decides this check; the file itself is still writable here.
  cursor->ReadOnly = true;
  EXPECT_EQ(ErrorCodeOf([&] { cursor->CheckNotReadOnly(); }), VERSO_OSEACCES);
  cursor->CloseCursor();
  cursor->ReadOnly = false;
  // Set while the cursor is closed, because OpenCursor is what turns the flag into an exclusive
  // open.
  cursor->Exclusive = true;
  cursor->OpenCursor();
  EXPECT_EQ(ErrorCodeOf([&] { cursor->CheckExclusive(); }), 0);
}

TEST_F(TsCursorFixture, AStructureOperationCommitsARunningTransactionFirst) {
  WriteTable(Folder.Path(), "Punches", {});
  TVersoDatabaseManager* db = Database();
  auto cursor = NewCursor(db);
  cursor->OpenCursor();
  db->StartTransaction();
  // Makes sure a transaction is really running, so that the last check cannot pass merely because
  // none was started.
  ASSERT_TRUE(db->InTransaction());
  cursor->CheckTransaction();
  EXPECT_FALSE(db->InTransaction());
}

TEST_F(TsCursorFixture, ATableMarkedReadOnlyGivesAReadOnlyCursorWithoutLocks) {
  WriteTable(Folder.Path(), "Punches", {});
  // Only the data file loses its write permission; the index file stays as it was. That alone has
  // to make the whole cursor read-only.
  std::filesystem::permissions(Folder.File("Punches.dat"), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::group_read);
  auto cursor = NewCursor(Database());
  cursor->OpenCursor();
  EXPECT_TRUE(cursor->MarkedReadOnly());
  EXPECT_TRUE(cursor->ReadOnly);
  EXPECT_EQ(cursor->TableManager()->TableManagerLocks(), nullptr);
  EXPECT_FALSE(cursor->PerformChangeDetection());
  EXPECT_EQ(ErrorCodeOf([&] { cursor->CheckNotReadOnly(); }), VERSO_OSEACCES);
  // Must work although the table manager has no lock object in this mode.
  cursor->Refresh();
  cursor->CloseCursor();
  EXPECT_FALSE(cursor->MarkedReadOnly());
}

// SourceTable and Repairing are set before the open, which chooses the index from them. Physical
// navigation is expected only for the source table of a query.
TEST_F(TsCursorFixture, TheKindOfOpenSelectsTheStartingIndex) {
  WriteTable(Folder.Path(), "Punches", {});
  struct TCase {
    const char* Name;
    bool SourceTable;
    bool Repairing;
    std::uint8_t IndexPos;
  };
  const std::vector<TCase> cases = {
      {"table", false, false, VersoPrimaryIndexPos},
      {"source table of a query", true, false, VersoPhysicalOrderPos},
      {"repair", false, true, VersoNoIndexPos},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto cursor = NewCursor(Database());
    cursor->SourceTable = c.SourceTable;
    cursor->Repairing = c.Repairing;
    cursor->OpenCursor();
    EXPECT_EQ(cursor->IndexPos(), c.IndexPos);
    EXPECT_EQ(cursor->IsPhysicalNavigation(), c.IndexPos == VersoPhysicalOrderPos);
  }
}

// --- Exclusive against shared ----------------------------------------------------------------

TEST_F(TsCursorFixture, ExclusiveAndSharedOpensExcludeEachOtherInOneProcess) {
  WriteTable(Folder.Path(), "Punches", {});
  TVersoSessionManager* other = StartSession(Engine);
  struct TCase {
    const char* Name;
    bool FirstExclusive;
    bool SecondExclusive;
    bool SecondSession;
    std::uint16_t Code;
  };
  const std::vector<TCase> cases = {
      {"exclusive, then shared", true, false, false, VERSO_OSEACCES},
      {"shared, then exclusive", false, true, false, VERSO_OSEACCES},
      {"exclusive twice", true, true, false, VERSO_OSEACCES},
      {"shared twice", false, false, false, 0},
      {"exclusive, then shared in another session", true, false, true, VERSO_OSEACCES},
      {"shared, then exclusive in another session", false, true, true, VERSO_OSEACCES},
      {"shared twice in two sessions", false, false, true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto first = NewCursor(Database(), c.FirstExclusive);
    first->OpenCursor();
    auto second = NewCursor(Database(c.SecondSession ? other : nullptr), c.SecondExclusive);
    EXPECT_EQ(ErrorCodeOf([&] { second->OpenCursor(); }), c.Code);
    EXPECT_EQ(second->IsOpen(), c.Code == 0);
    // A refused open must not disturb the cursor that already holds the table.
    EXPECT_TRUE(first->IsOpen());
    // Both cursors are released before the next case, which would otherwise meet the open mode of
    // this one.
    second.reset();
    first.reset();
  }
}

// The parent always asks for the opposite mode of the child, so exactly one side is exclusive in
// both rounds. Two signals fix the order: the parent tries only after the child has opened, and
// the child keeps the table open until the parent has been refused.
TEST_F(TsCursorFixture, ExclusiveAndSharedOpensExcludeEachOtherAcrossProcesses) {
  WriteTable(Folder.Path(), "Punches", {});
  const std::string folder = Folder.Path();
  for (const bool childExclusive : {true, false}) {
    SCOPED_TRACE(childExclusive ? "child exclusive" : "child shared");
    // Both signals are created before the child starts, so that parent and child use the same
    // ones.
    TProcessSignal opened;
    TProcessSignal release;
    TChildProcess child([&] {
      GetVersoEngineManager().Initialize("verso.lck");
      TVersoSessionManager* session = StartSession(GetVersoEngineManager());
      auto* db = session->OpenDatabase("", folder, false);
      TVersoCursor cursor(db);
      cursor.SetTableName("Punches");
      cursor.Exclusive = childExclusive;
      cursor.OpenCursor();
      opened.Send();
      release.Wait();
      // Reports through the exit code whether the child's cursor was still open after the parent's
      // refused attempt.
      return cursor.IsOpen() ? 0 : 1;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(opened.Wait());
    auto cursor = NewCursor(Database(), !childExclusive);
    EXPECT_EQ(ErrorCodeOf([&] { cursor->OpenCursor(); }), VERSO_OSEACCES);
    EXPECT_FALSE(cursor->IsOpen());
    release.Send();
    EXPECT_EQ(child.ExitCode(), 0);
    // Once the other process is gone the table opens.
    EXPECT_EQ(ErrorCodeOf([&] { cursor->OpenCursor(); }), 0);
    cursor.reset();
  }
}

// --- Change detection -------------------------------------------------------------------------

TEST_F(TsCursorFixture, ACursorResynchronisesWhenAnotherSessionChangedTheTable) {
  WriteTable(Folder.Path(), "Punches", {});
  TVersoSessionManager* other = StartSession(Engine);
  auto reader = NewCursor(Database());
  reader->OpenCursor();
  // Kept for the comparison after Refresh. No one has written yet, so the check that follows must
  // find no change.
  const std::uint32_t seen = reader->DataUpdateStamp();
  EXPECT_FALSE(reader->PerformChangeDetection());

  auto writer = NewCursor(Database(other));
  writer->OpenCursor();
  TVersoLocaleStringList words;
  words.Add("und");
  // Serves here as the change made by the other session. It replaces the default stop words with a
  // single one, a difference the reader can recognise.
  writer->SetTextIndexParams(&words, TVersoEngineHooks::GetDefaultTextIndexSpaceChars(),
                             TVersoEngineHooks::GetDefaultTextIndexIncludeChars());
  writer->CloseCursor();

  reader->Refresh();
  EXPECT_NE(reader->DataUpdateStamp(), seen);
  // Refresh has taken over the new stamp, so the same change must not be reported twice.
  EXPECT_FALSE(reader->PerformChangeDetection());
  // One word instead of the default list shows that the reader loaded the parameters again and did
  // not keep its earlier ones.
  EXPECT_EQ(reader->TextStopWords().Count(), 1);
}

// While a cursor holds the table exclusively no other can open it, so there are no foreign changes
// to look for. Refresh must still be harmless.
TEST_F(TsCursorFixture, AnExclusiveCursorRunsNoChangeDetection) {
  WriteTable(Folder.Path(), "Punches", {});
  auto cursor = NewCursor(Database(), true);
  cursor->OpenCursor();
  EXPECT_FALSE(cursor->PerformChangeDetection());
  cursor->Refresh();
  EXPECT_TRUE(cursor->IsOpen());
}

// --- A lost index file ----------------------------------------------------------------------------

TEST_F(TsCursorFixture, AMissingIndexFileIsRecreatedWithItsPrimaryIndexAndRecordCount) {
  TTableShape shape;
  shape.Records = 4;
  shape.DeletedRecord = 2;
  // Deliberately wrong: the 3 expected below can then come only from counting the records in the
  // data file, 4 written less 1 deleted.
  shape.StoredRecordCount = 0;
  WriteTable(Folder.Path(), "Punches", shape);
  std::filesystem::remove(Folder.File("Punches.idx"));

  auto cursor = NewCursor(Database());
  cursor->OpenCursor();
  EXPECT_TRUE(std::filesystem::exists(Folder.File("Punches.idx")));
  EXPECT_EQ(cursor->TableManager()->GetRecordCount(), 3);
  EXPECT_EQ(cursor->EndSequenceNumber(), 3);
  cursor->CloseCursor();
  auto again = NewCursor(Database());
  again->OpenCursor();
  // The second cursor finds an ordinary index file, so the rebuilt index and count were saved and
  // not just held in memory by the first.
  EXPECT_FALSE(again->TableManager()->MissingIndex());
  EXPECT_EQ(again->TableManager()->GetRecordCount(), 3);
  // The primary index holds the records in use, in record ID order.
  TVersoIndexTree tree(again->TableManager()->Index(), VersoPrimaryIndexPos, again.get());
  EXPECT_EQ(tree.TotalKeyCount(), 3);
  std::vector<std::int32_t> numbers;
  // Starts at the first key and steps until none is left; an empty tree ends the loop at once. IDs
  // equal record numbers in these tables, so ID order gives 1, 3, 4 without the deleted 2.
  for (bool more = tree.FindFirst(); more; more = tree.StepForward())
    numbers.push_back(tree.CurrentRecordNumber());
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 3, 4}));
}

// --- Full-text parameters ----------------------------------------------------------------------

TEST_F(TsCursorFixture, ATableWithoutParameterPagesReadsTheEngineDefaults) {
  WriteTable(Folder.Path(), "Punches", {});
  auto cursor = NewCursor(Database());
  cursor->OpenCursor();
  EXPECT_EQ(cursor->TextStopWords().Count(),
            static_cast<int>(TVersoEngineHooks::DefaultStopWords().size()));
  EXPECT_EQ(cursor->TextSpaceChars(), TVersoEngineHooks::GetDefaultTextIndexSpaceChars());
  EXPECT_EQ(cursor->TextIncludeChars(), TVersoEngineHooks::GetDefaultTextIndexIncludeChars());
  // Falling back to the defaults is not a change, so nothing is marked for writing.
  EXPECT_FALSE(cursor->TextIndexParamsDirty());
}

TEST_F(TsCursorFixture, ManyStopWordsSpillOverChainedPagesAndReadBackIdentically) {
  WriteTable(Folder.Path(), "Punches", {});
  TVersoLocaleStringList words;
  // The words have 5 to 23 characters, 4357 in all, which is more than four pages of 1024 bytes
  // even at one byte per character. The changing lengths let words meet the page ends at different
  // points.
  for (int i = 0; i < 300; ++i) words.Add("Wort" + std::to_string(i) + std::string(i % 17, 'x'));
  TVersoCharSet spaces{};
  CharSetInclude(spaces, ' ');
  CharSetInclude(spaces, ';');
  TVersoCharSet include = TVersoEngineHooks::GetDefaultTextIndexIncludeChars();
  {
    auto cursor = NewCursor(Database());
    cursor->OpenCursor();
    cursor->SetTextIndexParams(&words, spaces, include);
    cursor->CloseCursor();
  }
  auto cursor = NewCursor(Database());
  cursor->OpenCursor();
  EXPECT_GT(cursor->TableManager()->GetPhysicalPagesUsed(), 3);
  // Stops the test on a wrong count, so that the loop below does not ask for words that are not
  // there.
  ASSERT_EQ(cursor->TextStopWords().Count(), words.Count());
  for (int i = 0; i < words.Count(); ++i) EXPECT_EQ(cursor->TextStopWords().Get(i), words.Get(i));
  EXPECT_EQ(cursor->TextSpaceChars(), spaces);
  EXPECT_EQ(cursor->TextIncludeChars(), include);

  // A shorter list rewrites the chain from its start.
  cursor->SetTextIndexParams(nullptr, spaces, include);
  cursor->CloseCursor();
  cursor->OpenCursor();
  EXPECT_EQ(cursor->TextStopWords().Count(), 0);
  EXPECT_EQ(cursor->TextSpaceChars(), spaces);
}

TEST_F(TsCursorFixture, DamagedParameterPagesRaiseTheIndexCorruptionCode) {
  WriteTable(Folder.Path(), "Punches", {});
  {
    auto cursor = NewCursor(Database());
    cursor->OpenCursor();
    TVersoLocaleStringList words;
    words.Add("und");
    cursor->SetTextIndexParams(&words, {}, {});
    cursor->CloseCursor();
  }
  // The first stop word's length runs past the page.
  TBytes index = ReadFile(Folder.File("Punches.idx"));
  ASSERT_GE(index.size(), static_cast<std::size_t>(VersoIndexHeaderSize + PageSize));
  // The first parameter page follows the index header area, and the length stands 4 bytes behind
  // the page header. A word of 1024 bytes cannot fit into a page of 1024 that has already spent
  // bytes on these. The table is plain, so the value can be patched directly.
  PutInt32LE(index.data() + VersoIndexHeaderSize + VersoPageHeaderSize + 4, PageSize);
  WriteFile(Folder.File("Punches.idx"), index);
  auto cursor = NewCursor(Database());
  // The open itself must succeed, since the parameters are read only when asked for; the damage
  // shows in the next call.
  cursor->OpenCursor();
  EXPECT_EQ(ErrorCodeOf([&] { cursor->GetTextIndexParams(); }), VERSO_INDEXCORRUPT);
  EXPECT_FALSE(cursor->TextIndexParamsRead());
}

// --- Record prefix ----------------------------------------------------------------------------

TEST(TsCursorRecordPrefix, AccessorsReadAndWriteTheFirst25Bytes) {
  // Longer than the prefix of 1 status byte, 4 for the number, 4 for the ID and 16 for the hash.
  // All parts are written before any is checked, so an overlap between them would be noticed.
  TBytes record(32, 0);
  TVersoCursor::PutRecordStatus(record.data(), 1);
  // The number is stored with its low byte first, so 0x04 is expected in byte 1 and 0x01 in byte
  // 4.
  TVersoCursor::PutRecordNo(record.data(), 0x01020304);
  TVersoCursor::PutRecordID(record.data(), 77);
  const TMD5Digest hash = MD5String("x");
  TVersoCursor::PutRecordHash(record.data(), hash);
  EXPECT_EQ(record[0], 1);
  EXPECT_EQ(record[1], 0x04);
  EXPECT_EQ(record[4], 0x01);
  EXPECT_EQ(TVersoCursor::GetRecordNo(record.data()), 0x01020304);
  EXPECT_EQ(TVersoCursor::GetRecordID(record.data()), 77);
  EXPECT_EQ(TVersoCursor::GetRecordHash(record.data()), hash);
  EXPECT_EQ(TVersoCursor::GetRecordStatus(record.data()), 1);
}

// --- Headers of a closed table -------------------------------------------------------------------

TEST_F(TsCursorFixture, AClosedCursorReadsTheDataHeaderAndRefusesForeignOrOlderFiles) {
  struct TCase {
    const char* Name;
    TTableShape Shape;
    std::uint16_t Code;
  };
  TTableShape older;
  older.Version = VersoCurrentVersion - 1;
  TTableShape foreign;
  foreign.ForeignSignature = true;
  TTableShape unknown;
  unknown.Version = 99;
  TTableShape builtIn;
  builtIn.DefaultSignature = true;
  TTableShape damaged;
  damaged.StoredFieldCount = 2000;
  TTableShape plain;
  plain.Records = 3;
  // The codes are given as numbers here, so a changed value behind one of the named constants
  // would be noticed.
  const TCase cases[] = {{"plain", plain, 0},          {"builtin", builtIn, 0},
                         {"older", older, 12035},      {"foreign", foreign, 12036},
                         {"unknown", unknown, 12036},  {"damaged", damaged, 8961}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteTable(Folder.Path(), c.Name, c.Shape);
    auto cursor = NewCursor(Database(), false, c.Name);
    TVersoDataHeader header;
    // Starts with a text so that the check below proves the call clears it for a table that is not
    // encrypted.
    std::string password = "untouched";
    EXPECT_EQ(ErrorCodeOf([&] { cursor->GetDataHeader(header, password); }), c.Code);
    if (c.Code != 0) continue;
    EXPECT_EQ(header.FieldCount, 2);
    EXPECT_EQ(header.RecordCount, c.Shape.Records);
    EXPECT_FALSE(header.Encrypted);
    EXPECT_EQ(password, "");
  }
}

TEST_F(TsCursorFixture, AClosedEncryptedTableGivesThePasswordThatFitsOrRaises10498) {
  TTableShape shape;
  shape.Password = "Geheim";
  WriteTable(Folder.Path(), "Punches", shape);
  auto cursor = NewCursor(Database());
  TVersoDataHeader header;
  std::string password;
  EXPECT_EQ(ErrorCodeOf([&] { cursor->GetDataHeader(header, password); }), 10498);

  int asked = 0;
  // Always returns true, so the asking ends only because the second password fits.
  Session->OnPassword = [&] {
    ++asked;
    Session->AddPassword(asked == 1 ? "Falsch" : "Geheim");
    return true;
  };
  EXPECT_EQ(ErrorCodeOf([&] { cursor->GetDataHeader(header, password); }), 0);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(password, "Geheim");
  EXPECT_TRUE(header.Encrypted);

  // Open, the header and password come from the table in use.
  cursor->OpenCursor();
  // Fresh variables, so that the values compared below can only come from this call.
  TVersoDataHeader open;
  std::string openPassword;
  cursor->GetDataHeader(open, openPassword);
  EXPECT_EQ(openPassword, "Geheim");
  EXPECT_EQ(open.Digest, header.Digest);
  TVersoIndexHeader index;
  // 77 is a marker the table does not contain. An open cursor overwrites it with the real count of
  // 0, while a closed one leaves the header as it was passed in.
  index.IndexCount = 77;
  cursor->GetIndexHeader(index);
  EXPECT_EQ(index.IndexCount, 0);
  cursor->CloseCursor();
  TVersoIndexHeader closedIndex;
  closedIndex.IndexCount = 77;
  cursor->GetIndexHeader(closedIndex);
  EXPECT_EQ(closedIndex.IndexCount, 77);
}

}  // namespace

}  // namespace cursor_lifecycle_test
