// Structure operations of a table: the definition checks with their codes,
// creating the punch-log shape, deleting, renaming and emptying.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FaultyFile.h"
#include "tests/tablestore/FieldDefinition.h"

namespace table_creation_test {

namespace {

using enginetest::Field;

// The punch log: an integer primary key and a text.
std::vector<TVersoFieldDefinition> PunchFields() {
  // Type 6 is a 4-byte integer and type 1 a string, here of up to 20 characters. The other tests
  // rely on these two numbers when they change a field's type.
  return {Field(1, "Nr", 6), Field(2, "Chip", 1, 20)};
}

// Slot 0 holds the primary index, and the numbers put into it are field numbers. Slots({}) passes
// an empty list and not the default, which gives a primary index without key fields.
TVersoIndexSlots Slots(std::vector<std::uint16_t> PrimaryKey = {1}) {
  TVersoIndexSlots slots(VersoIndexSlotCount);
  for (std::size_t i = 0; i < PrimaryKey.size(); ++i) slots[0].KeyFields[i] = PrimaryKey[i];
  return slots;
}

// Builds the definition only. The caller puts it into slot 1 or higher and passes the number of
// secondary indexes separately.
TVersoIndexDefinition Secondary(const std::string& Name, std::vector<std::uint16_t> Keys,
                                bool Unique = false) {
  TVersoIndexDefinition index;
  index.IndexName = Name;
  index.KeyUnique = Unique;
  for (std::size_t i = 0; i < Keys.size(); ++i) index.KeyFields[i] = Keys[i];
  return index;
}

// A folder on the memory file system, removed at the end.
class TShmFolder {
public:
  TShmFolder() {
    std::string pattern = "/dev/shm/stelvar-ts-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer. The path stays empty when there is no such file system or the folder cannot be made,
    // and callers test for that.
    if (std::filesystem::is_directory("/dev/shm") && mkdtemp(pattern.data()) != nullptr)
      FPath = pattern + "/";
  }
  ~TShmFolder() {
    std::error_code ignored;
    // An empty path means no folder was made and nothing may be removed. The error_code overload
    // keeps a failed removal from throwing out of the destructor.
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ignored);
  }
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};

// Compares the device numbers, because a rename works only within one file system. A path that
// cannot be read gives false, the same answer as two different devices.
bool SameDevice(const std::string& A, const std::string& B) {
  struct stat a {};
  struct stat b {};
  return stat(A.c_str(), &a) == 0 && stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev;
}

class TsTableCreation : public ::testing::Test {
protected:
  // The factory is installed before the engine is set up and opens anything. One lock retry with a
  // wait of 1 keeps the tests that expect a refused open from waiting long. The private directory
  // is a folder apart from the database, so files left in either can be told apart.
  void SetUp() override {
    InstallVersoDatabaseManagerFactory();
    Engine.Initialize("verso.lck");
    Session = StartSession(Engine);
    Session->SetLockRetries(1);
    Session->SetLockWait(1);
    Session->SetPrivateDirectory(Private.Path());
    Db = Session->OpenDatabase("", Folder.Path(), false);
  }

  // The cursor comes back closed. Exclusive is the default because creating, altering and emptying
  // a table refuse a shared cursor.
  std::unique_ptr<TVersoCursor> NewCursor(const std::string& Name = "Punches",
                                          bool IsExclusive = true) {
    auto cursor = std::make_unique<TVersoCursor>(Db);
    cursor->SetTableName(Name);
    cursor->Exclusive = IsExclusive;
    return cursor;
  }

  // Passes no overwrite, so a test that needs the same table name twice has to delete the table
  // first. The cursor is local to this call, and tests open one of their own afterwards.
  void CreatePunchLog(const std::string& Name = "Punches", bool LeaveOpen = false,
                      TVersoTableProperties Properties = {}) {
    auto cursor = NewCursor(Name);
    CreateTable(*cursor, Properties, false, PunchFields(), 0, Slots(), LeaveOpen);
  }

  bool FileThere(const std::string& Name) const {
    return std::filesystem::exists(Folder.File(Name));
  }

  // Appends Count records straight through the record buffers.
  void AddRawRecords(TVersoCursor& Cursor, int Count) {
    for (int i = 0; i < Count; ++i) {
      TVersoRecordBuffer* record = nullptr;
      // A failed ASSERT leaves this helper only. The calling test runs on, and its check of the
      // record count then fails.
      ASSERT_TRUE(Cursor.AllocateRecord(record));
      record->SetStatus(0);
      record->SetID(Cursor.NextRecordID());
      record->SetDirty(true);
      // The record count is raised by hand for each record here, and the flush after the loop
      // writes the buffers out.
      Cursor.TableManager()->IncRecordCount();
      Cursor.PutRecordBuffer(record);
    }
    Cursor.TableManager()->FlushBuffers(true, true, true, true, false);
  }

  // Members are destroyed in reverse order, so the engine goes before the two folders its files
  // lie in. Keep the folders declared first.
  TTempFolder Folder;
  TTempFolder Private;
  TVersoEngineManager Engine;
  // Both pointers come from calls on the engine and the session and are not deleted by the
  // fixture.
  TVersoSessionManager* Session = nullptr;
  TVersoDatabaseManager* Db = nullptr;
};

// --- Creation ----------------------------------------------------------------------------------

TEST_F(TsTableCreation, CreatesThePunchLogAndReopensIt) {
  TVersoTableProperties properties;
  properties.Description = "Stempel";
  properties.LastAutoIncID = -1;
  CreatePunchLog("Punches", false, properties);
  EXPECT_TRUE(FileThere("Punches.dat"));
  EXPECT_TRUE(FileThere("Punches.idx"));
  // Neither field is a BLOB, so there is no BLOB file.
  EXPECT_FALSE(FileThere("Punches.blb"));

  auto cursor = NewCursor();
  EXPECT_FALSE(cursor->IsOpen());
  cursor->OpenCursor();
  EXPECT_EQ(cursor->FieldCount(), 2);
  EXPECT_EQ(cursor->IndexPageSize(), 4096);
  EXPECT_EQ(cursor->BlobBlockSize(), 512);
  // The -1 given at creation reads back as 0.
  EXPECT_EQ(cursor->LastAutoIncID(), 0);
  EXPECT_EQ(cursor->TableManager()->GetDescription(), "Stempel");
  EXPECT_EQ(cursor->FieldDefinition(1)->Offset, 25);
  // The first field starts at 25 and takes one null byte and 4 bytes of integer, so the second
  // starts at 30. Its data size of 21 is 20 characters and a terminator, without the null byte.
  EXPECT_EQ(cursor->FieldDefinition(2)->Offset, 25 + 4 + 1);
  EXPECT_EQ(cursor->FieldDefinition(2)->DataSize, 21);
  // The text index parameters are loaded by this call, so it has to come before the stop words and
  // character sets are read.
  cursor->GetTextIndexParams();
  EXPECT_GT(cursor->TextStopWords().Count(), 0);  // the engine's defaults
}

TEST_F(TsTableCreation, LeaveOpenKeepsTheCursorOnTheNewTable) {
  auto cursor = NewCursor();
  CreateTable(*cursor, {}, false, PunchFields(), 0, Slots(), true);
  ASSERT_TRUE(cursor->IsOpen());
  // Reads through the cursor that created the table, without opening it again.
  EXPECT_EQ(cursor->TableManager()->GetRecordCount(), 0);
  cursor->CloseCursor();
}

TEST_F(TsTableCreation, GivenStopWordsAndCharacterSetsAreStored) {
  TVersoLocaleStringList words;
  words.Add("und");
  TVersoTableProperties properties;
  // The properties hold a pointer to the list and not the list itself, so the list must live until
  // the table has been created.
  properties.TextIndexStopWords = &words;
  // Clearing the whole set first removes the default characters, so the 1 at position 4 can only
  // come from this test.
  properties.TextIndexSpaceChars.fill(0);
  properties.TextIndexSpaceChars[4] = 1;
  CreatePunchLog("Punches", false, properties);
  auto cursor = NewCursor();
  cursor->OpenCursor();
  cursor->GetTextIndexParams();
  ASSERT_EQ(cursor->TextStopWords().Count(), 1);
  EXPECT_EQ(cursor->TextStopWords().Get(0), "und");
  EXPECT_EQ(cursor->TextSpaceChars()[4], 1);
}

TEST_F(TsTableCreation, APrimaryWithoutKeyFieldsBecomesTheRecordIDIndex) {
  auto cursor = NewCursor();
  // No key fields are given for slot 0, and the creation is accepted. The table reports an
  // automatic primary index instead of raising an error.
  CreateTable(*cursor, {}, false, PunchFields(), 0, Slots({}), true);
  const TVersoIndexHeader header = cursor->TableManager()->GetIndexHeader();
  (void)header;
  EXPECT_TRUE(cursor->TableManager()->GetAutoPrimaryIndex());
  cursor->CloseCursor();
}

TEST_F(TsTableCreation, PageSizesAreRoundedUpToMultiplesOfEight) {
  struct TCase {
    std::int32_t Given;
    std::int32_t Stored;  // 0: refused with 9487
  };
  // 4001 goes up to 501 x 8 = 4008, while 4000 is already a multiple. 1020 is accepted because it
  // is rounded to 1024 before the lower limit is checked, whereas 1016 is a multiple of 8 below
  // that limit. 16385 is above the upper one.
  const TCase cases[] = {{4000, 4000}, {4001, 4008}, {1020, 1024}, {1016, 0}, {16385, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Given);
    TVersoTableProperties properties;
    properties.IndexPageSize = c.Given;
    auto cursor = NewCursor("Sizes");
    const std::uint16_t code = ErrorCodeOf(
        [&] { CreateTable(*cursor, properties, true, PunchFields(), 0, Slots(), true); });
    if (c.Stored == 0) {
      EXPECT_EQ(code, VERSO_INDEXLIMIT);
      // A refused size leaves no open cursor, so there is nothing to check or close.
      continue;
    }
    ASSERT_EQ(code, 0);
    EXPECT_EQ(cursor->IndexPageSize(), c.Stored);
    cursor->CloseCursor();
  }
}

// Each case breaks one thing of a valid definition set.
struct TBadCase {
  const char* Name;
  std::uint16_t Code;
  // Gets a fresh, valid set of definitions by reference and spoils it. The last argument is the
  // number of secondary indexes, which is passed beside the slots.
  std::function<void(TVersoTableProperties&, std::vector<TVersoFieldDefinition>&,
                     TVersoIndexSlots&, std::int32_t&)>
      Break;
};

TEST_F(TsTableCreation, DefinitionChecksRaiseTheirCodesAndLeaveNoFiles) {
  using TFields = std::vector<TVersoFieldDefinition>;
  // Several cases sit one past a limit: a password of 129, a name of 61, a string of 513, a wide
  // string of 257. Of the slots, 0 is the primary index and 31 the full-text index, which leaves
  // 30 for secondary indexes, so a count of 31 is refused. Field names are compared without regard
  // to case or outer blanks, hence " nr " clashes with "Nr".
  const TBadCase cases[] = {
      {"encrypted without password", VERSO_INVALIDPASSWORD,
       [](auto& p, TFields&, auto&, auto&) { p.Encrypted = true, p.Password = "  "; }},
      {"password over 128", VERSO_INVALIDPASSWORD,
       [](auto& p, TFields&, auto&, auto&) { p.Encrypted = true, p.Password = std::string(129, 'x'); }},
      {"locale not installed", VERSO_CANNOTLOADLDDRV,
       [](auto& p, TFields&, auto&, auto&) { p.LocaleID = 0x7777; }},
      {"no fields", VERSO_FLDLIMIT, [](auto&, TFields& f, auto&, auto&) { f.clear(); }},
      {"31 secondary indexes", VERSO_INDEXLIMIT,
       [](auto&, TFields&, auto&, std::int32_t& n) { n = 31; }},
      {"BLOB block 56", VERSO_BLOBLIMIT, [](auto& p, TFields&, auto&, auto&) { p.BlobBlockSize = 56; }},
      {"field RecordID", VERSO_INVALIDFIELDNAME,
       [](auto&, TFields& f, auto&, auto&) { f[1].FieldName = "recordid"; }},
      {"field RecordHash", VERSO_INVALIDFIELDNAME,
       [](auto&, TFields& f, auto&, auto&) { f[1].FieldName = "RECORDHASH"; }},
      {"name starts with a digit", VERSO_INVALIDFIELDNAME,
       [](auto&, TFields& f, auto&, auto&) { f[1].FieldName = "1Chip"; }},
      {"empty name", VERSO_INVALIDFIELDNAME, [](auto&, TFields& f, auto&, auto&) { f[1].FieldName = " "; }},
      {"name of 61", VERSO_INVALIDFIELDNAME,
       [](auto&, TFields& f, auto&, auto&) { f[1].FieldName = std::string(61, 'A'); }},
      {"duplicate name", VERSO_INVALIDFIELDNAME, [](auto&, TFields& f, auto&, auto&) { f[1].FieldName = " nr "; }},
      {"duplicate number", VERSO_INVALIDFLDTYPE, [](auto&, TFields& f, auto&, auto&) { f[1].FieldNum = 1; }},
      {"type 0", VERSO_INVALIDFLDTYPE, [](auto&, TFields& f, auto&, auto&) { f[1].DataType = 0; }},
      {"unknown type", VERSO_INVALIDFLDTYPE, [](auto&, TFields& f, auto&, auto&) { f[1].DataType = 13; }},
      {"string of 513", VERSO_INVALIDFLDTYPE, [](auto&, TFields& f, auto&, auto&) { f[1].Length = 513; }},
      {"string of 0", VERSO_INVALIDFLDTYPE, [](auto&, TFields& f, auto&, auto&) { f[1].Length = 0; }},
      {"wide string of 257", VERSO_INVALIDFLDTYPE,
       [](auto&, TFields& f, auto&, auto&) { f[1].SubType = 32, f[1].Length = 257; }},
      {"integer default not a number", VERSO_INVALIDVCHKSTRUCT,
       [](auto&, TFields& f, auto&, auto&) { f[0].Default = "zwölf"; }},
      {"integer maximum not a number", VERSO_INVALIDVCHKSTRUCT,
       [](auto&, TFields& f, auto&, auto&) { f[0].Maximum = "1.5"; }},
      {"compression on an integer", VERSO_INVALIDFLDTYPE,
       [](auto&, TFields& f, auto&, auto&) { f[0].Compression = 1; }},
      {"expression field", VERSO_INVALIDFLDTYPE,
       [](auto&, TFields& f, auto&, auto&) { f[0].ExpressionField = true; }},
      {"bad index name", VERSO_INVALIDINDEXNAME,
       [](auto&, TFields&, TVersoIndexSlots& s, std::int32_t& n) { n = 1, s[1] = Secondary("9x", {2}); }},
      {"duplicate index name", VERSO_INDEXEXISTS,
       [](auto&, TFields&, TVersoIndexSlots& s, std::int32_t& n) {
         // The second name differs in case and a trailing blank only, and counts as the same index
         // name.
         n = 2, s[1] = Secondary("ByChip", {2}), s[2] = Secondary("bychip ", {1});
       }},
      {"unknown key field", VERSO_INVALIDIDXDESC,
       [](auto&, TFields&, TVersoIndexSlots& s, auto&) { s[0].KeyFields[0] = 7; }},
      {"gap in key fields", VERSO_INVALIDIDXDESC,
       [](auto&, TFields&, TVersoIndexSlots& s, auto&) { s[0].KeyFields[2] = 2; }},
      {"BLOB in an index", VERSO_SEARCHCOLREQD,
       [](auto&, TFields& f, TVersoIndexSlots& s, auto&) {
         // The field is added first so that key field 3 exists. Otherwise the case would end as an
         // unknown key field, with another code.
         f.push_back(Field(3, "Bild", 3, 0, 26)), s[0].KeyFields[0] = 3;
       }},
      {"integer in the full-text index", VERSO_SEARCHCOLREQD,
       [](auto&, TFields&, TVersoIndexSlots& s, auto&) { s[31].KeyFields[0] = 1; }},
  };
  for (const TBadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Everything is built anew for each case, so one case's damage does not reach the next.
    TVersoTableProperties properties;
    std::vector<TVersoFieldDefinition> fields = PunchFields();
    TVersoIndexSlots slots = Slots();
    std::int32_t secondaries = 0;
    c.Break(properties, fields, slots, secondaries);
    auto cursor = NewCursor();
    // Overwriting is off. A file left behind by one case would also make the following ones fail
    // with the code for an existing table.
    EXPECT_EQ(ErrorCodeOf([&] { CreateTable(*cursor, properties, false, fields, secondaries, slots, false); }),
              c.Code);
    EXPECT_FALSE(cursor->IsOpen());
    EXPECT_FALSE(FileThere("Punches.dat"));
    EXPECT_FALSE(FileThere("Punches.idx"));
  }
}

TEST_F(TsTableCreation, TheLargestKeyIsAThirdOfThePageBuffer) {
  // Three string parts: 2 x (512 + 1) + (Length + 2) bytes.
  for (const auto& [length, code] : {std::pair{333, 0}, std::pair{334, int{VERSO_INVALIDKEY}}}) {
    SCOPED_TRACE(length);
    // A string part takes its length, a terminator and a null byte, so the first two need 513
    // bytes each. With 333 the key has 1026 + 335 = 1361 bytes, with 334 it has 1362.
    std::vector<TVersoFieldDefinition> fields = {Field(1, "A", 1, 511), Field(2, "B", 1, 511),
                                                 Field(3, "C", 1, static_cast<std::uint16_t>(length))};
    TVersoIndexSlots slots = Slots({1, 2, 3});
    // The non-unique index decides. Its keys carry 4 more bytes, which gives 1365 and 1366, and a
    // third of the default page of 4096 is 1365.
    slots[1] = Secondary("NonUnique", {1, 2, 3});
    auto cursor = NewCursor("Keys");
    EXPECT_EQ(ErrorCodeOf([&] { CreateTable(*cursor, {}, true, fields, 1, slots, false); }), code);
  }
}

TEST_F(TsTableCreation, AnExistingTableNeedsOverwriteAndACursorMustBeExclusive) {
  CreatePunchLog();
  auto cursor = NewCursor();
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(*cursor, {}, false, PunchFields(), 0, Slots(), false); }),
            VERSO_TABLEEXISTS);
  // The same cursor is used after the refusal, so a failed creation must leave it closed and
  // usable.
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(*cursor, {}, true, PunchFields(), 0, Slots(), false); }), 0);
  auto shared = NewCursor("Other", false);
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(*shared, {}, false, PunchFields(), 0, Slots(), false); }),
            VERSO_NEEDEXCLACCESS);
  // The shared cursor is refused before a file is made.
  EXPECT_FALSE(FileThere("Other.dat"));
}

TEST_F(TsTableCreation, MaxPageSizeFollowsTheLargestKey) {
  struct TCase {
    std::uint16_t Length;
    bool Unique;
    std::int32_t Expected;
  };
  // A string key part is Length + 1 bytes plus its null byte.
  const TCase cases[] = {{254, true, 4096},  {250, false, 4096}, {251, false, 8192},
                         {510, true, 8192},  {511, true, 16384}};
  // The sizes fit a page of at least sixteen keys, with 4 extra bytes in a non-unique key. Unique
  // 254 gives 256 bytes and 16 x 256 = 4096. Non-unique 250 gives 252 + 4 = 256 and still fits,
  // while 251 gives 257 and needs the next size. Unique 511 gives 513 and passes 8192.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Length);
    const std::vector<TVersoFieldDefinition> fields = {Field(1, "Nr", 6),
                                                       Field(2, "Text", 1, c.Length)};
    // The primary index has no key fields, so the text index alone sets the largest key.
    TVersoIndexSlots slots = Slots({});
    slots[1] = Secondary("ByText", {2}, c.Unique);
    EXPECT_EQ(GetMaxPageSize(fields, 1, slots), c.Expected);
  }
}

// --- Delete and rename -----------------------------------------------------------------------------

TEST_F(TsTableCreation, DeleteRemovesTheFilesOfAClosedUnusedTable) {
  CreatePunchLog();
  auto user = NewCursor("Punches", false);
  user->OpenCursor();
  auto cursor = NewCursor();
  // Two different refusals: the cursor passed in is itself open, and below, a closed cursor meets
  // a table that another cursor has in use.
  EXPECT_EQ(ErrorCodeOf([&] { DeleteTable(*user); }), VERSO_TABLEOPEN);
  EXPECT_EQ(ErrorCodeOf([&] { DeleteTable(*cursor); }), VERSO_OSEACCES);
  user->CloseCursor();
  EXPECT_EQ(ErrorCodeOf([&] { DeleteTable(*cursor); }), 0);
  EXPECT_FALSE(FileThere("Punches.dat"));
  EXPECT_FALSE(FileThere("Punches.idx"));
  // Deleting a second time reports the missing file and does not pass silently.
  EXPECT_EQ(ErrorCodeOf([&] { DeleteTable(*cursor); }), VERSO_OSENOENT);
}

TEST_F(TsTableCreation, DeleteRefusesAForeignFile) {
  CreatePunchLog();
  {
    std::FILE* file = std::fopen(Folder.File("Punches.dat").c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    // One changed byte within the signature is enough for the file not to be recognised as a
    // table.
    std::fseek(file, 10, SEEK_SET);  // inside the signature digest
    std::fputc(0x5A, file);
    std::fclose(file);
  }
  auto cursor = NewCursor();
  EXPECT_EQ(ErrorCodeOf([&] { DeleteTable(*cursor); }), VERSO_BADSIGNATURE);
  // The signature is checked before anything is removed, so the unrecognised file survives.
  EXPECT_TRUE(FileThere("Punches.dat"));
}

TEST_F(TsTableCreation, RenameMovesTheFilesButNeverOntoAnotherTable) {
  CreatePunchLog();
  CreatePunchLog("Archiv");
  auto cursor = NewCursor();
  // The target name is taken. The refusal must leave the source files under their old name, which
  // the next line checks.
  EXPECT_EQ(ErrorCodeOf([&] { RenameTable(*cursor, "Archiv"); }), VERSO_TABLEEXISTS);
  EXPECT_TRUE(FileThere("Punches.dat"));
  EXPECT_EQ(ErrorCodeOf([&] { RenameTable(*cursor, "Stempel"); }), 0);
  EXPECT_FALSE(FileThere("Punches.dat"));
  EXPECT_TRUE(FileThere("Stempel.dat"));
  EXPECT_TRUE(FileThere("Stempel.idx"));
  auto renamed = NewCursor("Stempel");
  // Opening under the new name shows that the data and index files still belong together after the
  // move.
  renamed->OpenCursor();
  EXPECT_EQ(renamed->FieldCount(), 2);
  auto missing = NewCursor("Nichts");
  EXPECT_EQ(ErrorCodeOf([&] { RenameTable(*missing, "Etwas"); }), VERSO_OSENOENT);
}

// --- Emptying ---------------------------------------------------------------------------------------

TEST_F(TsTableCreation, EmptyingCutsEachFileBackToItsHeaderAndKeepsTheParameters) {
  TVersoLocaleStringList words;
  words.Add("der");
  TVersoTableProperties properties;
  properties.TextIndexStopWords = &words;
  CreatePunchLog("Punches", false, properties);
  auto cursor = NewCursor();
  cursor->OpenCursor();
  AddRawRecords(*cursor, 5);
  TVersoTableManager& table = *cursor->TableManager();
  ASSERT_EQ(table.GetRecordCount(), 5);
  // The header size is read before emptying, so the file size afterwards is compared with a value
  // taken from the filled table.
  const std::int64_t dataHeader = table.Data().HeaderSize();
  // Proves that the five records reached the file. Without it the later size check would pass on a
  // table that had nothing to cut.
  ASSERT_GT(std::filesystem::file_size(Folder.File("Punches.dat")), dataHeader);

  EmptyTable(*cursor);
  EXPECT_TRUE(cursor->IsOpen());
  EXPECT_TRUE(cursor->IsBOF());
  // The reference taken before the emptying is still used, because the cursor stays open on the
  // same table manager. After the close below the manager is fetched again.
  EXPECT_EQ(table.GetRecordCount(), 0);
  EXPECT_EQ(table.GetLastRecordID(), 0);
  // Record numbers start at 1, so an empty table offers 1 as its next free number.
  EXPECT_EQ(table.GetNextFreeRecordNumber(), 1);
  EXPECT_EQ(std::filesystem::file_size(Folder.File("Punches.dat")), dataHeader);
  EXPECT_EQ(std::filesystem::file_size(Folder.File("Punches.idx")), table.Index().HeaderSize());
  cursor->CloseCursor();

  // Opening again reads the state from the files and not from the buffers of the emptied cursor.
  cursor->OpenCursor();
  EXPECT_EQ(cursor->FieldCount(), 2);
  EXPECT_EQ(cursor->TableManager()->GetRecordCount(), 0);
  cursor->GetTextIndexParams();
  ASSERT_EQ(cursor->TextStopWords().Count(), 1);
  EXPECT_EQ(cursor->TextStopWords().Get(0), "der");
}

TEST_F(TsTableCreation, EmptyingNeedsAnOpenExclusiveWritableCursor) {
  CreatePunchLog();
  auto shared = NewCursor("Punches", false);
  shared->OpenCursor();
  EXPECT_EQ(ErrorCodeOf([&] { EmptyTable(*shared); }), VERSO_NEEDEXCLACCESS);
  // The shared user has to leave first, since the cursors that follow ask for exclusive use.
  shared->CloseCursor();
  auto closed = NewCursor();
  EXPECT_NE(ErrorCodeOf([&] { EmptyTable(*closed); }), 0);
  auto readOnly = NewCursor();
  readOnly->ReadOnly = true;
  readOnly->OpenCursor();
  // This cursor is open and exclusive, so the read-only setting is the one reason left for the
  // refusal.
  EXPECT_EQ(ErrorCodeOf([&] { EmptyTable(*readOnly); }), VERSO_OSEACCES);
}

// --- Alteration ------------------------------------------------------------------------------

TEST_F(TsTableCreation, TheKindOfChangeFollowsWhatDiffers) {
  auto cursor = NewCursor();
  // Runs definitions through the same check that creation uses and collects the result. The
  // structure is filled after the check, so it holds what the check may have completed or changed.
  // Both sides of the comparison pass through here and differ only by the change under test.
  auto checked = [&](std::vector<TVersoFieldDefinition> fields, TVersoIndexSlots slots,
                     std::int32_t secondaries, TVersoTableProperties properties) {
    TVersoTableStructure structure;
    CheckTableDefinitions(*cursor, properties, true, false, fields, secondaries, slots);
    structure.Properties = properties;
    structure.Fields = fields;
    structure.Indexes = slots;
    structure.NumberOfIndexes = secondaries;
    return structure;
  };
  const TVersoTableStructure old = checked(PunchFields(), Slots(), 0, {});
  struct TCase {
    const char* Name;
    TVersoAlterKind Kind;
    std::function<void(std::vector<TVersoFieldDefinition>&, TVersoIndexSlots&, std::int32_t&,
                       TVersoTableProperties&)>
        Change;
  };
  // Names and descriptions leave the stored records alone. A change to a field's layout or
  // default, or to the page size, needs the whole table rebuilt. A change to indexes, or to the
  // characters that split text for them, needs the indexes alone. Fields are matched by number,
  // which is why a new name is not a new field.
  const TCase cases[] = {
      {"field renamed", TVersoAlterKind::PropertiesOnly,
       [](auto& f, auto&, auto&, auto&) { f[1].FieldName = "ChipNr", f[1].Description = "x"; }},
      {"description", TVersoAlterKind::PropertiesOnly,
       [](auto&, auto&, auto&, auto& p) { p.Description = "neu", p.UserMajorVersion = 2; }},
      {"string longer", TVersoAlterKind::FullRebuild, [](auto& f, auto&, auto&, auto&) { f[1].Length = 30; }},
      {"integer to string", TVersoAlterKind::FullRebuild,
       [](auto& f, auto&, auto&, auto&) { f[0].DataType = 1, f[0].Length = 3; }},
      {"field added", TVersoAlterKind::FullRebuild,
       [](auto& f, auto&, auto&, auto&) { f.push_back(Field(3, "Zeit", 11)); }},
      {"default changed", TVersoAlterKind::FullRebuild, [](auto& f, auto&, auto&, auto&) { f[0].Default = "7"; }},
      {"page size", TVersoAlterKind::FullRebuild, [](auto&, auto&, auto&, auto& p) { p.IndexPageSize = 8192; }},
      {"secondary index added", TVersoAlterKind::IndexRebuild,
       [](auto&, TVersoIndexSlots& s, std::int32_t& n, auto&) { n = 1, s[1] = Secondary("ByChip", {2}); }},
      {"primary on another field", TVersoAlterKind::IndexRebuild,
       [](auto&, TVersoIndexSlots& s, auto&, auto&) { s[0].KeyFields[0] = 2; }},
      {"full-text index over the chip", TVersoAlterKind::IndexRebuild,
       [](auto&, TVersoIndexSlots& s, auto&, auto&) { s[31].KeyFields[0] = 2; }},
      {"space characters", TVersoAlterKind::IndexRebuild,
       [](auto&, auto&, auto&, auto& p) { p.TextIndexSpaceChars[1] = 2; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TVersoFieldDefinition> fields = PunchFields();
    // Each case starts from the same definitions as the old structure, so the kind found belongs
    // to that one change.
    TVersoIndexSlots slots = Slots();
    std::int32_t secondaries = 0;
    TVersoTableProperties properties;
    c.Change(fields, slots, secondaries, properties);
    EXPECT_EQ(DecideAlterKind(old, checked(fields, slots, secondaries, properties)), c.Kind);
  }
}

TEST_F(TsTableCreation, AlteringNamesAndDescriptionKeepsRecordsAndIndexes) {
  CreatePunchLog();
  {
    auto cursor = NewCursor();
    cursor->OpenCursor();
    // The block ends the cursor's life before the table is altered, because altering needs the
    // table for itself.
    AddRawRecords(*cursor, 3);
  }
  std::vector<TVersoFieldDefinition> fields = PunchFields();
  fields[1].FieldName = "ChipNr";
  fields[1].Description = "SI-Karte";
  TVersoTableProperties properties;
  properties.Description = "Stempel";
  properties.UserMajorVersion = 3;
  auto cursor = NewCursor();
  AlterTable(*cursor, properties, false, true, true, fields, 0, Slots());
  EXPECT_FALSE(cursor->IsOpen());
  // Backups were not suppressed, yet there are none: this change is made in place and no file is
  // replaced.
  EXPECT_FALSE(FileThere("Punches.dbk"));

  cursor->OpenCursor();
  TVersoTableManager& table = *cursor->TableManager();
  EXPECT_EQ(table.GetRecordCount(), 3);
  EXPECT_EQ(table.GetDescription(), "Stempel");
  EXPECT_EQ(table.GetUserMajorVersion(), 3);
  EXPECT_EQ(cursor->FieldDefinition(2)->FieldName, "ChipNr");
  EXPECT_EQ(cursor->FieldDefinition(2)->Description, "SI-Karte");
  cursor->GetTextIndexParams();
  EXPECT_GT(cursor->TextStopWords().Count(), 0);  // kept
}

TEST_F(TsTableCreation, RebuildingAnEmptyTableKeepsBackupsUnlessSuppressed) {
  // Each round has a table of its own, "Punches0" and "Punches1", so the files of both can be
  // counted at the end.
  for (const bool suppress : {false, true}) {
    SCOPED_TRACE(suppress);
    CreatePunchLog("Punches" + std::to_string(suppress));
    const std::string name = "Punches" + std::to_string(suppress);
    TVersoTableProperties properties;
    properties.IndexPageSize = 8192;
    std::vector<TVersoFieldDefinition> fields = PunchFields();
    // A new field and a new page size together force a full rebuild, the kind that replaces the
    // files.
    fields.push_back(Field(3, "Zeit", 11));
    auto cursor = NewCursor(name);
    AlterTable(*cursor, properties, suppress, true, true, fields, 0, Slots());
    EXPECT_EQ(FileThere(name + ".dbk"), !suppress);
    EXPECT_EQ(FileThere(name + ".ibk"), !suppress);
    cursor->OpenCursor();
    EXPECT_EQ(cursor->FieldCount(), 3);
    EXPECT_EQ(cursor->IndexPageSize(), 8192);
    cursor->CloseCursor();
  }
  // Only the tables, their backups and the lock file: no work table left.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Folder.Path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2u + 2u + 2u + 1u);
}

// Punch-log rows: a number and a chip text; a null chip for nullptr.
struct TPunchRow {
  std::int32_t Nr;
  const char* Chip;
};

class TsAlterTable : public TsTableCreation {
protected:
  // Writes rows directly into record buffers. The texts must fit the field's 20 characters, as the
  // copy does not check the length.
  void MakeLog(const std::vector<TPunchRow>& Rows) {
    CreatePunchLog();
    auto cursor = NewCursor();
    cursor->OpenCursor();
    for (const TPunchRow& row : Rows) {
      TVersoRecordBuffer* record = nullptr;
      ASSERT_TRUE(cursor->AllocateRecord(record));
      record->SetStatus(0);
      record->SetID(cursor->NextRecordID());
      std::uint8_t* nr = record->Data() + cursor->FieldDefinition(1)->Offset;
      nr[0] = 1;
      // The null byte is followed by the integer with its lowest byte first: 12345 is 0x3039 and
      // is stored as 39 30 00 00.
      for (int i = 0; i < 4; ++i) nr[1 + i] = static_cast<std::uint8_t>(row.Nr >> (8 * i));
      // For a null chip nothing is written, so the null byte keeps the 0 of the new buffer. A text
      // likewise relies on the zero bytes behind it as its terminator.
      if (row.Chip) {
        std::uint8_t* chip = record->Data() + cursor->FieldDefinition(2)->Offset;
        chip[0] = 1;
        std::copy(row.Chip, row.Chip + std::strlen(row.Chip), chip + 1);
      }
      record->SetDirty(true);
      cursor->TableManager()->IncRecordCount();
      cursor->PutRecordBuffer(record);
    }
    cursor->TableManager()->FlushBuffers(true, true, true, true, false);
  }

  // Each live record's field texts ("-" for null), with its record ID.
  std::vector<std::string> Rows(TVersoCursor& Cursor) {
    // Walks the stored records by number and not through an index, so the result shows the file's
    // own content and order. A row reads like "2|2|-": record ID, first field, null second field.
    std::vector<std::string> rows;
    std::vector<std::uint8_t> record(Cursor.RecordSize());
    const std::int32_t used = Cursor.TableManager()->Data().IOBlocksUsed();
    for (std::int32_t n = 1; n <= used; ++n) {
      EXPECT_TRUE(Cursor.ReadRecordInto(n, record.data()));
      // A first byte other than 0 means the record is not in use.
      if (record[0] != 0) continue;
      std::string row = std::to_string(GetRecordID(record.data()));
      for (int f = 1; f <= Cursor.FieldCount(); ++f) {
        const TVersoFieldDefinition& field = *Cursor.FieldDefinition(f);
        const std::uint8_t* value = record.data() + field.Offset;
        row += "|";
        if (value[0] == 0) {
          row += "-";
        } else if (field.DataType == 1) {
          // Strings are read up to their terminator. The branch below takes any other type as a
          // 4-byte integer, so tables with other field types must not be passed in.
          row += reinterpret_cast<const char*>(value + 1);
        } else {
          std::int32_t number = 0;
          for (int i = 0; i < 4; ++i) number |= value[1 + i] << (8 * i);
          row += std::to_string(number);
        }
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Counts the keys of index 0. Compared with the record count, this shows whether the index has
  // one key for each live record.
  std::int64_t PrimaryKeys(TVersoCursor& Cursor) {
    TVersoIndexTree tree(Cursor.TableManager()->Index(), 0, &Cursor);
    return tree.TotalKeyCount();
  }

  // Shared by all recorders of a test and not cleared between alterations, so a test that compares
  // a second run has to empty it first.
  std::vector<std::pair<int, std::string>> Losses;
  // Builds a handler that notes the cause and the field or index name. StopAfterFirst answers that
  // the work shall not go on. StopAsking lets it go on but ends further questions. The handler
  // refers to the fixture, so it must not be called after that has gone.
  TVersoDataLostEvent Recorder(bool StopAfterFirst = false, bool StopAsking = false) {
    return [this, StopAfterFirst, StopAsking](std::uint8_t Cause, const std::string& Context,
                                              bool& Continue, bool& Stop) {
      Losses.emplace_back(Cause, Context);
      Continue = !StopAfterFirst;
      Stop = StopAsking;
    };
  }
};

TEST_F(TsAlterTable, ConvertingTextToIntegerReportsWhatDoesNotConvert) {
  MakeLog({{1, "12345"}, {2, "abc"}, {3, nullptr}});
  std::vector<TVersoFieldDefinition> fields = PunchFields();
  fields[1].DataType = 6;
  fields[1].Length = 0;
  auto cursor = NewCursor();
  cursor->OnDataLost = Recorder();
  AlterTable(*cursor, {}, false, true, true, fields, 0, Slots());
  // "12345" converts, and the null chip has nothing to lose. Only "abc" is reported, with cause 4
  // and the field's name, and its value becomes null.
  EXPECT_EQ(Losses, (std::vector<std::pair<int, std::string>>{{4, "Chip"}}));
  EXPECT_TRUE(FileThere("Punches.dbk"));
  EXPECT_TRUE(FileThere("Punches.ibk"));
  cursor->OpenCursor();
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"1|1|12345", "2|2|-", "3|3|-"}));
  EXPECT_EQ(cursor->TableManager()->GetRecordCount(), 3);
  EXPECT_EQ(PrimaryKeys(*cursor), 3);
  // The copied records keep their IDs, and so does the counter that gives out the next one.
  EXPECT_EQ(cursor->TableManager()->GetLastRecordID(), 3);
}

TEST_F(TsAlterTable, IntegerToShortTextKeepsTheFirstDigits) {
  MakeLog({{12345, "a"}, {7, "b"}});
  std::vector<TVersoFieldDefinition> fields = PunchFields();
  fields[0].DataType = 1;
  fields[0].Length = 3;
  auto cursor = NewCursor();
  AlterTable(*cursor, {}, true, true, true, fields, 0, Slots());
  EXPECT_FALSE(FileThere("Punches.dbk"));
  cursor->OpenCursor();
  // 12345 is cut to "123" for a length of 3. The two keys "123" and "7" still differ, so both rows
  // stay in the primary index.
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"1|123|a", "2|7|b"}));
  EXPECT_EQ(PrimaryKeys(*cursor), 2);
}

TEST_F(TsAlterTable, ADroppedFieldIsReportedPerRecordUntilStopAsking) {
  MakeLog({{1, "a"}, {2, "b"}, {3, "c"}});
  const std::vector<TVersoFieldDefinition> fields = {Field(1, "Nr", 6)};
  {
    auto cursor = NewCursor();
    cursor->OnDataLost = Recorder();
    AlterTable(*cursor, {}, false, true, true, fields, 0, Slots());
    // A dropped field is reported once for each of the three records, although the cause is the
    // same.
    EXPECT_EQ(Losses.size(), 3u);
  }
  Losses.clear();
  // The table has to go before the log is made again, since that creation does not overwrite. The
  // temporary cursor lives until the end of this statement.
  DeleteTable(*NewCursor());
  MakeLog({{1, "a"}, {2, "b"}, {3, "c"}});
  auto cursor = NewCursor();
  cursor->OnDataLost = Recorder(false, true);
  AlterTable(*cursor, {}, false, true, true, fields, 0, Slots());
  // After the first report the handler is not asked again, but all three records are still copied.
  EXPECT_EQ(Losses, (std::vector<std::pair<int, std::string>>{{3, "Chip"}}));
  cursor->OpenCursor();
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"1|1", "2|2", "3|3"}));
}

TEST_F(TsAlterTable, AKeyViolationLeavesTheRecordOut) {
  MakeLog({{1, "x"}, {2, "x"}, {3, "y"}});
  auto cursor = NewCursor();
  cursor->OnDataLost = Recorder();
  // The primary key moves to the chip, where "x" occurs twice. The first record with it stays and
  // the second is left out, with cause 1 and the index name.
  AlterTable(*cursor, {}, false, true, true, PunchFields(), 0, Slots({2}));
  EXPECT_EQ(Losses, (std::vector<std::pair<int, std::string>>{{1, "Primary"}}));
  cursor->OpenCursor();
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"1|1|x", "3|3|y"}));
  EXPECT_EQ(cursor->TableManager()->GetRecordCount(), 2);
  // The record left out must not have a key either, so count and index agree on 2.
  EXPECT_EQ(PrimaryKeys(*cursor), 2);
}

TEST_F(TsAlterTable, AStoppedRebuildLeavesTheTableAsItWas) {
  MakeLog({{1, "x"}, {2, "abc"}, {3, "y"}});
  std::vector<TVersoFieldDefinition> fields = PunchFields();
  fields[1].DataType = 6;
  fields[1].Length = 0;
  for (const bool suppress : {false, true}) {
    SCOPED_TRACE(suppress);
    auto cursor = NewCursor();
    // The handler refuses at the first loss, which is already the "x" of record 1. The rebuild
    // ends without an exception.
    cursor->OnDataLost = Recorder(true);
    AlterTable(*cursor, {}, suppress, true, true, fields, 0, Slots());
    EXPECT_FALSE(cursor->IsOpen());
    EXPECT_FALSE(FileThere("Punches.dbk"));
    cursor->OpenCursor();
    // Both rounds work on the one table made above, so the second also depends on the first having
    // left it intact.
    EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"1|1|x", "2|2|abc", "3|3|y"}));
    EXPECT_EQ(cursor->FieldDefinition(2)->DataType, 1);
  }
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Folder.Path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 3u);  // the table's two files and the lock file
}

TEST_F(TsAlterTable, ProgressAndDataLossAreSentOnlyWhenAskedFor) {
  MakeLog({{1, "a"}, {2, "b"}, {3, "c"}});
  // The three records are each a third of the work, more than the interval of 10 percent, so each
  // brings a report: 33 and 66 after cutting the fraction, then 100.
  Session->SetProgress(10);  // a report every 10 percent
  std::vector<std::uint16_t> percents;
  const std::vector<TVersoFieldDefinition> fields = {Field(1, "Nr", 6)};
  auto cursor = NewCursor();
  cursor->OnProgress = [&](std::uint16_t Percent) { percents.push_back(Percent); };
  cursor->OnDataLost = Recorder(true);  // would stop the copy if asked
  AlterTable(*cursor, {}, false, true, false, fields, 0, Slots());
  // Dropping the chip would bring reports, but they are switched off in the call. The handler is
  // not asked, and its refusal has no effect.
  EXPECT_TRUE(Losses.empty());
  EXPECT_EQ(percents, (std::vector<std::uint16_t>{33, 66, 100}));
  cursor->OpenCursor();
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"1|1", "2|2", "3|3"}));
}

TEST_F(TsAlterTable, NewFieldsAndUnconvertedValuesTakeTheirDefaults) {
  MakeLog({{1, "12"}, {2, "abc"}});
  std::vector<TVersoFieldDefinition> fields = PunchFields();
  fields[1].DataType = 6;
  fields[1].Length = 0;
  fields[1].Default = "99";
  // The number 7 leaves a gap after 2, and the field is still read back as the third of the
  // record.
  fields.push_back(Field(7, "Runde", 6));
  fields.back().Default = "5";
  auto cursor = NewCursor();
  AlterTable(*cursor, {}, false, true, true, fields, 0, Slots());
  cursor->OpenCursor();
  // "12" converts, "abc" takes the field's default 99 instead of null, and the new field gets 5 in
  // both rows.
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"1|1|12|5", "2|2|99|5"}));
}

// New fields whose defaults name the moment get it in every copied record,
// as a new record would.
TEST_F(TsAlterTable, MomentDefaultsFillEveryCopiedRecord) {
  MakeLog({{1, "a"}, {2, "b"}});
  // Counts days with 1 January of year 1 as day 1, so 1 January 1970 is day 719163. The day is
  // that of UTC.
  const auto daysFromYearOne = [] {
    using namespace std::chrono;
    const sys_days today = floor<days>(system_clock::now());
    return static_cast<std::int32_t>((today - sys_days{year{1} / 1 / 1}).count()) + 1;
  };
  // Taken before and again after the alteration, so a midnight in between does not fail the test.
  const std::int32_t dayBefore = daysFromYearOne();
  std::vector<TVersoFieldDefinition> fields = PunchFields();
  fields.push_back(Field(3, "Tag", vdtDate));
  fields.back().Default = "CURRENT_DATE";
  fields.push_back(Field(4, "Zeit", vdtTime));
  fields.back().Default = "current_time";
  fields.push_back(Field(5, "Stempel", vdtTimestamp));
  fields.back().Default = "CURRENT_TIMESTAMP";
  auto cursor = NewCursor();
  AlterTable(*cursor, {}, true, false, false, fields, 0, Slots());
  const std::int32_t dayAfter = daysFromYearOne();
  cursor->OpenCursor();
  std::vector<std::uint8_t> record(cursor->RecordSize());
  for (std::int32_t n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(cursor->ReadRecordInto(n, record.data()));
    const std::uint8_t* date = record.data() + cursor->FieldDefinition(3)->Offset;
    const std::uint8_t* time = record.data() + cursor->FieldDefinition(4)->Offset;
    const std::uint8_t* stamp = record.data() + cursor->FieldDefinition(5)->Offset;
    // Stops here on a null, since the bytes behind a cleared null byte would say nothing about the
    // default.
    ASSERT_TRUE(date[0] != 0 && time[0] != 0 && stamp[0] != 0) << "a moment default left null";
    // Local time may differ from UTC by a day at most.
    EXPECT_GE(GetInt32LE(date + 1), dayBefore - 1);
    EXPECT_LE(GetInt32LE(date + 1), dayAfter + 1);
    EXPECT_GE(GetInt32LE(time + 1), 0);
    // The time is in milliseconds since midnight, and a day has 24 x 60 x 60 x 1000 = 86400000 of
    // them.
    EXPECT_LT(GetInt32LE(time + 1), 86400000);
    const double msecs = GetDoubleLE(stamp + 1);
    // The timestamp counts milliseconds on the same day scale, so dividing by a day's length must
    // give the date field. Both defaults therefore have to stand for the same day.
    EXPECT_EQ(static_cast<std::int64_t>(msecs / 86400000.0), GetInt32LE(date + 1));
  }
}

TEST_F(TsAlterTable, AStoppedIndexBuildLeavesNoIndexBehind) {
  MakeLog({{1, "x"}, {2, "x"}, {3, "y"}});
  TVersoIndexSlots slots = Slots();
  // A unique index over the chips "x", "x" and "y" must fail at the second record.
  slots[1] = Secondary("ByChip", {2}, true);
  auto cursor = NewCursor();
  cursor->OnDataLost = Recorder(true);
  AlterTable(*cursor, {}, true, true, true, PunchFields(), 1, slots);
  EXPECT_EQ(Losses, (std::vector<std::pair<int, std::string>>{{1, "ByChip"}}));
  cursor->OpenCursor();
  // Stopping gives up the new index and keeps all three records. The index count leaves out the
  // primary index, so it is 0.
  EXPECT_EQ(cursor->TableManager()->GetIndexCount(), 0);
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"1|1|x", "2|2|x", "3|3|y"}));
  EXPECT_EQ(cursor->TableManager()->GetRecordCount(), 3);
  cursor->CloseCursor();

  // Carried on, the index holds exactly the records that stayed.
  Losses.clear();
  cursor->OnDataLost = Recorder();
  AlterTable(*cursor, {}, true, true, true, PunchFields(), 1, slots);
  cursor->OpenCursor();
  EXPECT_EQ(cursor->TableManager()->GetIndexCount(), 1);
  TVersoIndexTree byChip(cursor->TableManager()->Index(), 1, cursor.get());
  // Carried on, the duplicate is removed from the table and not just from the index, so two keys
  // face two rows.
  EXPECT_EQ(byChip.TotalKeyCount(), 2);
  EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"1|1|x", "3|3|y"}));
}

TEST_F(TsAlterTable, TheWorkTableMayLiveInTheDatabaseOrOnAnotherFileSystem) {
  TShmFolder shm;
  // Without a second file system at hand, the plan fails the work files'
  // renames as a rename across file systems fails.
  const bool otherFileSystem = !shm.Path().empty() && !SameDevice(shm.Path(), Folder.Path());
  for (const bool inDatabase : {true, false}) {
    SCOPED_TRACE(inDatabase);
    const std::string privateFolder = otherFileSystem ? shm.Path() : Private.Path();
    Engine.TempTablesInDatabase = inDatabase;
    Session->SetPrivateDirectory(inDatabase ? Private.Path() : privateFolder);
    TFaultyFilePlan plan;
    // Faults are needed only where the work files would otherwise lie on the same file system as
    // the table. The folder filter leaves renames within the database folder alone.
    if (!inDatabase && !otherFileSystem) {
      plan.SetFolderFilter(privateFolder);
      plan.FailFrom(TVersoFileOperation::foRename, 1, EXDEV);
    }
    // The scope is declared after the plan it uses and so ends before it.
    TFaultyFileScope scope(plan);
    MakeLog({{1, "12"}, {2, "34"}});
    std::vector<TVersoFieldDefinition> fields = PunchFields();
    fields[1].DataType = 6;
    fields[1].Length = 0;
    auto cursor = NewCursor();
    AlterTable(*cursor, {}, false, true, true, fields, 0, Slots());
    if (!inDatabase && !otherFileSystem) {
      // Shows that a rename was really refused, so the correct rows below come from the other way
      // of moving the files.
      EXPECT_GT(plan.FaultsInjected(), 0);
    }
    cursor->OpenCursor();
    EXPECT_EQ(Rows(*cursor), (std::vector<std::string>{"1|1|12", "2|2|34"}));
    cursor->CloseCursor();
    // Frees the name for the next round, which creates the log without overwriting.
    DeleteTable(*cursor);
  }
  Engine.TempTablesInDatabase = false;
  // No work table left: at most the work database's lock file.
  for (const std::string& path : {Private.Path(), shm.Path()}) {
    // No folder was made on the memory file system, and iterating over an empty path would throw.
    if (path.empty()) continue;
    for (const auto& entry : std::filesystem::directory_iterator(path))
      EXPECT_EQ(entry.path().filename().string(), "verso.lck");
  }
}

TEST_F(TsTableCreation, AddingAMemoFieldRebuildsWithABlobFile) {
  CreatePunchLog();
  std::vector<TVersoFieldDefinition> fields = PunchFields();
  // Type 3 is a BLOB field, the first of this table, so the rebuilt table needs a third file that
  // the old one did not have.
  fields.push_back(Field(3, "Notiz", 3, 0, 22));
  auto cursor = NewCursor();
  AlterTable(*cursor, {}, false, true, true, fields, 0, Slots());
  EXPECT_TRUE(FileThere("Punches.blb"));
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetBlobFieldCount(), 1);
}

TEST_F(TsTableCreation, AlteringNeedsAClosedExclusiveCursor) {
  CreatePunchLog();
  auto open = NewCursor();
  open->OpenCursor();
  // An exclusive cursor is still refused while it is open itself. Altering opens and closes the
  // table on its own.
  EXPECT_EQ(ErrorCodeOf([&] { AlterTable(*open, {}, false, true, true, PunchFields(), 0, Slots()); }),
            VERSO_TABLEOPEN);
  open->CloseCursor();
  auto shared = NewCursor("Punches", false);
  EXPECT_EQ(ErrorCodeOf([&] { AlterTable(*shared, {}, false, true, true, PunchFields(), 0, Slots()); }),
            VERSO_NEEDEXCLACCESS);
  auto bad = NewCursor();
  std::vector<TVersoFieldDefinition> fields = PunchFields();
  // The name is reserved. Altering applies the same definition checks as creating and raises the
  // same code.
  fields[0].FieldName = "RecordID";
  EXPECT_EQ(ErrorCodeOf([&] { AlterTable(*bad, {}, false, true, true, fields, 0, Slots()); }),
            VERSO_INVALIDFIELDNAME);
}

// --- Putting rebuilt files in place ----------------------------------------------------------

class TsReplaceTableFiles : public TsTableCreation {
protected:
  // The table "Punches" (description "alt") and its rebuilt form "Work"
  // (description "neu") in WorkDb's folder.
  void MakeTables(TVersoDatabaseManager* WorkDb) {
    // The two tables have the same fields and differ in their description, so the description
    // tells later which data file lies under the name "Punches".
    TVersoTableProperties properties;
    properties.Description = "alt";
    CreatePunchLog("Punches", false, properties);
    properties.Description = "neu";
    auto work = std::make_unique<TVersoCursor>(WorkDb);
    work->SetTableName("Work");
    work->Exclusive = true;
    CreateTable(*work, properties, false, PunchFields(), 0, Slots(), false);
  }

  // The cursor is shared and ends with the call, so the files are free again for the next
  // replacement.
  std::string DescriptionOfPunches() {
    auto cursor = NewCursor("Punches", false);
    cursor->OpenCursor();
    return cursor->TableManager()->GetDescription();
  }

  std::vector<std::string> FilesIn(const std::string& Path) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path))
      names.push_back(entry.path().filename().string());
    // A folder is listed in no fixed order, so the names are sorted before they are compared with
    // a list.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(TsReplaceTableFiles, TheOldFilesBecomeBackupsAndTheNewOnesTakeTheirNames) {
  MakeTables(Db);
  ReplaceTableFiles(Engine, false, Folder.Path(), "Punches", Folder.Path(), "Work", false);
  EXPECT_EQ(DescriptionOfPunches(), "neu");
  // The complete list also shows that neither a "Work" file nor a staging file remains.
  EXPECT_EQ(FilesIn(Folder.Path()), (std::vector<std::string>{"Punches.dat", "Punches.dbk",
                                                               "Punches.ibk", "Punches.idx",
                                                               "verso.lck"}));
}

TEST_F(TsReplaceTableFiles, SuppressedBackupsLeaveNothingBehind) {
  MakeTables(Db);
  ReplaceTableFiles(Engine, false, Folder.Path(), "Punches", Folder.Path(), "Work", true);
  EXPECT_EQ(DescriptionOfPunches(), "neu");
  EXPECT_EQ(FilesIn(Folder.Path()),
            (std::vector<std::string>{"Punches.dat", "Punches.idx", "verso.lck"}));
}

// A rename across file systems fails with EXDEV; the plan makes the staging
// renames fail so, wherever the temporary folder lies.
TEST_F(TsReplaceTableFiles, WorkFilesOnAnotherFileSystemAreCopiedIntoPlace) {
  TTempFolder workFolder;
  TVersoDatabaseManager* workDb = Session->OpenDatabase("", workFolder.Path(), false);
  MakeTables(workDb);
  for (const bool suppress : {true, false}) {
    SCOPED_TRACE(suppress);
    TFaultyFilePlan plan;
    plan.SetFolderFilter(workFolder.Path());
    // Every rename in the work folder fails from the first on. The renames inside the table's
    // folder are outside the filter and still work.
    plan.FailFrom(TVersoFileOperation::foRename, 1, EXDEV);
    {
      // The inner block ends the faults before the checks and before the work table is made again.
      TFaultyFileScope scope(plan);
      ReplaceTableFiles(Engine, false, Folder.Path(), "Punches", workFolder.Path(), "Work",
                        suppress);
    }
    // One refused rename for the data file and one for the index file: each is tried once and then
    // copied.
    EXPECT_EQ(plan.FaultsInjected(), 2) << "both work files were to be moved by renaming";
    EXPECT_EQ(DescriptionOfPunches(), "neu");
    // After a copy the source still exists and has to be removed separately, unlike after a
    // rename.
    EXPECT_FALSE(std::filesystem::exists(workFolder.Path() + "Work.dat"));
    EXPECT_FALSE(std::filesystem::exists(workFolder.Path() + "Work.idx"));
    // Make the work table again for the second round.
    auto work = std::make_unique<TVersoCursor>(workDb);
    work->SetTableName("Work");
    work->Exclusive = true;
    TVersoTableProperties properties;
    properties.Description = "neu";
    CreateTable(*work, properties, true, PunchFields(), 0, Slots(), false);
  }
  // The round that keeps backups runs last, so the backup it made is still there.
  EXPECT_TRUE(FileThere("Punches.dbk"));
}

// The replacement renames in this order: both work files into the folder,
// both table files aside, both work files onto the table's names. A failure
// at any rename from the first one aside on, with or without backups, puts
// the old table back whole and leaves nothing else behind.
TEST_F(TsReplaceTableFiles, AFailureAfterTheOldFilesWentAsideBringsThemBack) {
  // Renames 1 and 2 stage the work files, 3 and 4 move the old files aside, 5 and 6 give the new
  // ones their names. Adding or reordering renames in the replacement shifts these numbers.
  constexpr std::int64_t FirstAsideRename = 3;
  constexpr std::int64_t LastRename = 6;
  for (const bool suppress : {true, false}) {
    for (std::int64_t failing = FirstAsideRename; failing <= LastRename; ++failing) {
      SCOPED_TRACE(std::to_string(failing) + (suppress ? " without backups" : " with backups"));
      MakeTables(Db);
      TFaultyFilePlan plan;
      // Just the one rename fails. Those that bring the old files back afterwards go through.
      plan.FailAt(TVersoFileOperation::foRename, failing, EIO);
      {
        TFaultyFileScope scope(plan);
        EXPECT_NE(ErrorCodeOf([&] {
                    ReplaceTableFiles(Engine, false, Folder.Path(), "Punches", Folder.Path(),
                                      "Work", suppress);
                  }),
                  0);
      }
      // "alt" is the old table's description, so the old data file is back under its name and not
      // merely some file.
      EXPECT_EQ(DescriptionOfPunches(), "alt");
      EXPECT_EQ(FilesIn(Folder.Path()),
                (std::vector<std::string>{"Punches.dat", "Punches.idx", "verso.lck"}));
      // Together with the removed work files this clears the folder, so both tables can be created
      // again for the next round.
      DeleteTable(*NewCursor());
    }
  }
}

TEST_F(TsReplaceTableFiles, AFailedStepKeepsTheOldTableAsItWas) {
  MakeTables(Db);
  // The index file cannot be staged: its staging name is a folder.
  std::filesystem::create_directory(Folder.File("Punches.idx.new"));
  for (const bool suppress : {true, false}) {
    SCOPED_TRACE(suppress);
    EXPECT_THROW(
        ReplaceTableFiles(Engine, false, Folder.Path(), "Punches", Folder.Path(), "Work", suppress),
        EVersoEngineError);
    EXPECT_EQ(DescriptionOfPunches(), "alt");
    EXPECT_FALSE(FileThere("Punches.dbk"));
    EXPECT_FALSE(FileThere("Punches.dat.old"));
    // The data file may already have been staged when the index fails, so its staging copy has to
    // be taken away again.
    EXPECT_FALSE(FileThere("Punches.dat.new"));
  }
}

}  // namespace

}  // namespace table_creation_test
