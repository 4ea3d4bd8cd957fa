// The data file: creating and reopening, the header counters and stamps, a
// stamp changed by another process, the free-record chain (and a damaged
// one), field definitions by position, number and name, opening errors,
// the consistency check, the repair texts, failed writes and an encrypted
// table's file bytes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <random>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/core/TableCipher.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FaultyFile.h"

namespace data_file_test {

namespace {

// Builds small tables, mostly in memory, and checks both what the data file object holds and what
// its bytes say. The fixture creates, writes and closes a table, then reopens it through a second
// object, so tests start from stored state. Appends and deletes go through the record buffers and
// the free chain, and Save brings buffers and header to the file. Damage is made by patching raw
// bytes or calling setters, after which opening, checking or repairing must give a certain error
// code or message; this log collects the repair messages in order.
class TRepairLog : public TVersoCursorBase {
public:
  void LogRepairMessage(const std::string& Message) override { Lines.push_back(Message); }
  std::vector<std::string> Lines;
};

// Leaves the field number, offset and data size alone. Callers number the fields where it matters
// and run AssignFieldLayout before handing the list to a table.
TVersoFieldDefinition Field(const std::string& Name, std::uint8_t DataType,
                            std::uint16_t Length = 0, std::uint8_t SubType = 0) {
  TVersoFieldDefinition field;
  field.FieldName = Name;
  field.DataType = DataType;
  field.Length = Length;
  field.SubType = SubType;
  return field;
}

// The punch log: three integers, a boolean and three small integers.
std::vector<TVersoFieldDefinition> PunchFields() {
  std::vector<TVersoFieldDefinition> fields = {
      Field("Chip", vdtInteger),     Field("Station", vdtInteger), Field("Time", vdtInteger),
      Field("Sent", vdtBoolean),     Field("Mode", vdtSmallInt),   Field("Day", vdtSmallInt),
      Field("Control", vdtSmallInt)};
  // Field numbers start at 1, because 0 is the answer of GetFieldNumber for an unknown name.
  for (std::size_t i = 0; i < fields.size(); ++i)
    fields[i].FieldNum = static_cast<std::uint16_t>(i + 1);
  AssignFieldLayout(fields);
  return fields;
}

// In-memory files outlive the object that made them and are found again by name, so each new table
// takes a fresh number to keep out of earlier tests' files.
int NameCounter = 0;

class TsDataFile : public ::testing::Test {
protected:
  // A new, written and reopened data file (in memory unless a path is given).
  std::unique_ptr<TVersoDataFile> NewTable(std::vector<TVersoFieldDefinition> Fields,
                                           const std::string& Path = {},
                                           TVersoTableManagerBase* Table = nullptr) {
    const std::string name =
        Path.empty() ? "Memory/tc_data_" + std::to_string(++NameCounter) + ".dat" : Path;
    {
      // The maker lives in a block of its own and is closed before the reopening, so nothing it
      // held in memory can stand in for something it failed to write.
      TVersoDataFile maker(Table);
      Configure(maker, name);
      maker.CreateFile();
      // The last argument marks the table as encrypted exactly when a table manager is given;
      // Digest must already be set at this point.
      maker.UpdateHeader(0, 1, 2, -1, 512, 1024, "Punches", Digest, Table != nullptr);
      maker.SetFieldDefinitions(Fields);
      maker.WriteHeader(true);
      maker.WriteFieldDefinitions();
      maker.CloseFile();
    }
    auto file = std::make_unique<TVersoDataFile>(Table);
    Configure(*file, name);
    file->OpenFile();
    return file;
  }

  void Configure(TVersoDataFile& File, const std::string& Name) {
    // The name alone decides: anything that begins with Memory/ is kept in memory, and any other
    // name is a path on disk.
    File.SetInMemory(Name.rfind("Memory/", 0) == 0);
    File.SetFileName(Name);
    // Exclusive is read here and not later, so a test that wants shared access has to clear it
    // before calling NewTable.
    File.SetExclusive(Exclusive);
  }

  // Appends a record in use with the given ID.
  std::int32_t Append(TVersoDataFile& File, std::int32_t ID) {
    TVersoRecordBuffer* record = nullptr;
    EXPECT_TRUE(File.TakeFreeRecord(nullptr, record));
    record->SetStatus(VersoRecordInUse);
    record->SetID(ID);
    // The number is read while the buffer is still held; after PutBuffer the buffer belongs to the
    // file again.
    const std::int32_t number = record->Number();
    File.PutBuffer(record);
    // Taking a free record does not touch the record count, so the caller keeps it. Delete does
    // the same in the other direction.
    File.IncRecordCount();
    return number;
  }

  void Delete(TVersoDataFile& File, std::int32_t Number) {
    TVersoRecordBuffer* record = nullptr;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(File.GetRecord(nullptr, Number, record));
    File.FreeRecord(record, false);
    File.PutBuffer(record);
    File.DecRecordCount();
  }

  // Records go out before the header that counts them. If the header write never happened, the
  // file would merely have extra bytes at its end, not a header that counts records which are
  // absent.
  static void Save(TVersoDataFile& File) {
    File.FlushBuffers();
    File.WriteHeader(true);
  }

  // Bytes of the whole file.
  static std::vector<std::uint8_t> FileBytes(TVersoDataFile& File) {
    std::vector<std::uint8_t> bytes(File.GetSize());
    File.LockFile();
    File.Seek(0, 0);
    File.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    File.UnlockFile();
    return bytes;
  }

  // Changes the stored bytes behind the object's back. The header held in memory stays as it was
  // until ReadHeader or a new opening loads the patched bytes.
  static void PatchBytes(TVersoDataFile& File, std::int64_t Offset,
                         const std::vector<std::uint8_t>& Bytes) {
    File.LockFile();
    File.Seek(0, Offset);
    File.Write(Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
    File.UnlockFile();
  }

  bool Exclusive = true;
  TMD5Digest Digest;
};

// --- Creation, reopening, counters ---------------------------------------------------

TEST_F(TsDataFile, PunchLogLayoutSurvivesReopening) {
  auto file = NewTable(PunchFields());
  EXPECT_EQ(file->RecordLength(), 56);
  // The fixed header takes 512 bytes and each field definition 768, so seven fields give 512 +
  // 5376 = 5888. Without records the file ends right there.
  EXPECT_EQ(file->HeaderSize(), 512 + 7 * 768);
  EXPECT_EQ(file->GetSize(), 512 + 7 * 768);
  EXPECT_EQ(file->Header().UpdateStamp, 1u);
  EXPECT_EQ(file->Header().NextEndingRecord, 1);
  EXPECT_EQ(file->Description(), "Punches");
  // Dates count in days, and 40000 lies in 2009, so this tells a real time from an empty or
  // wrongly scaled one.
  EXPECT_EQ(file->LastUpdated() > 40000.0, true);
  EXPECT_EQ(file->GetLastAutoIncID(), 0);
  EXPECT_EQ(file->UserMinorVersion(), 2);
  EXPECT_EQ(file->GetFieldDefinitionByPos(3)->FieldName, "Time");
  EXPECT_EQ(file->GetFieldDefinitionByPos(3)->Offset, 35);
  EXPECT_NO_THROW(file->CheckHeader());
}

// The time of the last change is an order: what the writer holds is what
// any later reader of the file sees, and a write never stores an earlier
// time than the file had, whatever the clock says.
TEST_F(TsDataFile, TheLastChangeTimeReadsBackAsHeldAndNeverGoesBack) {
  auto file = NewTable(PunchFields());
  // The short pause between the writes spreads them over different fractions of a millisecond, so
  // a time that loses precision when stored would show up as a difference after rereading.
  for (int write = 0; write < 20; ++write) {
    file->WriteHeader(true);
    const TDateTime held = file->LastUpdated();
    // Replaces the held header by the stored one, which makes the next comparison one between
    // memory and file.
    file->ReadHeader();
    ASSERT_EQ(file->LastUpdated(), held) << "write " << write;
    ::usleep(700);
  }

  // A stored time one year ahead has the same effect as a clock that was set back by a year after
  // the last write.
  const TDateTime later = file->LastUpdated() + 365.0;
  std::vector<std::uint8_t> stored(8);
  // The file keeps the time as an eight-byte little-endian double, less a fixed bias, so the patch
  // has to subtract the bias to be read back as the intended date.
  PutDoubleLE(stored.data(), later - VersoLastUpdatedBias);
  PatchBytes(*file, 63, stored);
  file->ReadHeader();
  file->WriteHeader(true);
  // Checked twice, on the held value and after rereading, because a correct value in memory does
  // not prove that the same one was written.
  EXPECT_GE(file->LastUpdated(), later);
  file->ReadHeader();
  EXPECT_GE(file->LastUpdated(), later);
}

// A new table's first write must give it the time of that write, and each
// later write the time of its own, as the clock shows them: a placeholder
// from creation must never be taken for a time the file already had.
TEST_F(TsDataFile, TheLastChangeTimeOfANewTableFollowsTheClock) {
  // NewTable is no use here, since it writes the header and reopens the file, and this test has to
  // watch the very first write on the object that created the table.
  TVersoDataFile file(nullptr);
  Configure(file, "Memory/tc_data_" + std::to_string(++NameCounter) + ".dat");
  file.CreateFile();
  file.SetFieldDefinitions(PunchFields());
  for (int write = 0; write < 3; ++write) {
    // The clock readings are put into the form the header can store. Raw readings could lie a
    // fraction above the held time and fail the lower bound for no reason.
    const TDateTime before = StorableLastUpdated(Now());
    file.WriteHeader(true);
    const TDateTime after = StorableLastUpdated(Now());
    EXPECT_GE(file.LastUpdated(), before) << "write " << write;
    EXPECT_LE(file.LastUpdated(), after) << "write " << write;
    ::usleep(2000);
  }
  file.CloseFile();
}

TEST_F(TsDataFile, RecordIDsWrapAndCountersMarkTheHeader) {
  auto file = NewTable(PunchFields());
  EXPECT_FALSE(file->HeaderIsDirty());
  // Setting the value it already has must leave the header clean, otherwise a harmless call would
  // lead to a needless write.
  file->SetLastRecordID(file->GetLastRecordID());
  EXPECT_FALSE(file->HeaderIsDirty());
  // This is the largest signed 32-bit value. The next ID must be 1, neither a negative number from
  // the overflow nor 0; the blob signature below follows the same rule.
  file->SetLastRecordID(2147483647);
  EXPECT_TRUE(file->HeaderIsDirty());
  EXPECT_EQ(file->GetNextRecordID(), 1);
  file->SetLastBlobSignature(2147483647);
  EXPECT_EQ(file->GetNextBlobSignature(), 1);
}

TEST_F(TsDataFile, FieldDefinitionsByPositionNumberAndName) {
  auto file = NewTable(PunchFields());
  // The two system fields have numbers at the top of the 16-bit range: 65535 and 65534 are -1 and
  // -2 as unsigned values, and the same fields are reached by the positions -1 and -2 below.
  EXPECT_EQ(file->GetFieldNumber("recordid"), 65535);
  EXPECT_EQ(file->GetFieldNumber("RECORDHASH"), 65534);
  EXPECT_EQ(file->GetFieldNumber("sent"), 4);
  EXPECT_EQ(file->GetFieldNumber("Unknown"), 0);
  EXPECT_EQ(file->GetFieldDefinitionByPos(-1)->Offset, 5);
  EXPECT_EQ(file->GetFieldDefinitionByPos(-2)->DataSize, 16);
  // One past the seven fields gives a null pointer and no error, so callers of the lookup have to
  // test the result.
  EXPECT_EQ(file->GetFieldDefinitionByPos(8), nullptr);
  EXPECT_EQ(file->GetFieldDefinitionByNumber(6)->FieldPos, 6);
  EXPECT_EQ(file->GetFieldDefinitionByName("CONTROL")->FieldPos, 7);
  TVersoFieldDefinition changed = *file->GetFieldDefinitionByPos(2);
  changed.FieldName = "Post";
  changed.DataSize = 99;  // type, size and offset stay
  file->UpdateFieldDefinitionByPos(2, changed);
  EXPECT_TRUE(file->FieldsAreDirty());
  EXPECT_EQ(file->GetFieldDefinitionByPos(2)->FieldName, "Post");
  EXPECT_EQ(file->GetFieldDefinitionByPos(2)->DataSize, 4);
}

// Readers walk the definitions without a copy: the list shows the very
// objects the lookups hand out, so a change made through a pointer is
// what the next reader sees, and a set of the same count keeps them.
TEST_F(TsDataFile, TheDefinitionsListShowsTheObjectsTheLookupsHandOut) {
  auto file = NewTable(PunchFields());
  const std::vector<TVersoFieldDefinition>& list = file->FieldDefinitions();
  ASSERT_EQ(list.size(), PunchFields().size());
  TVersoFieldDefinition* byNumber = file->GetFieldDefinitionByNumber(6);
  EXPECT_EQ(byNumber, &list[5]);
  EXPECT_EQ(file->GetFieldDefinitionByName("control"), &list[6]);
  EXPECT_EQ(file->GetFieldDefinitionByPos(2), &list[1]);
  byNumber->Description = "changed through the pointer";
  EXPECT_EQ(file->FieldDefinitions()[5].Description, "changed through the pointer");
  // This is a copy, taken after the description was changed through the pointer. That is why the
  // description is still there when the renamed list has been set.
  std::vector<TVersoFieldDefinition> renamed = list;
  renamed[5].FieldName = "Renamed";
  // With an unchanged count the new definitions are assigned into the existing objects, so
  // byNumber still points at a live one. The test promises nothing for a list of another length.
  file->SetFieldDefinitions(renamed);
  EXPECT_EQ(byNumber, file->GetFieldDefinitionByName("Renamed"));
  EXPECT_EQ(byNumber->Description, "changed through the pointer");
}

// The lookups compare names in place: the same answer as comparing the
// upper-cased texts, letters of the code page included.
TEST(DataFileNames, SameUpperCaseNameAgreesWithComparingTheUpperCasedTexts) {
  // The hex escapes are single bytes of the code page: e4 and c4 are the small and capital A
  // umlaut, and df, the sharp s, has no capital there. Its literals are split because a following
  // e would be read as another hex digit of the escape.
  const std::pair<std::string, std::string> pairs[] = {
      {"ChipNr", "CHIPNR"}, {"chipnr", "ChipNr"}, {"ChipNr", "ChipN"},  {"", ""},
      {"", "A"},            {"Zeit", "Zeiten"},   {"\xe4nderung", "\xc4NDERUNG"},
      {"Stra\xdf" "e", "STRA\xdf" "E"},         {"RecordID", "recordid"}, {"Nr 1", "NR 2"}};
  for (const auto& [a, b] : pairs) {
    EXPECT_EQ(SameUpperCaseName(a, b), UpperCaseName(a) == UpperCaseName(b)) << a << " / " << b;
    EXPECT_EQ(SameUpperCaseName(b, a), SameUpperCaseName(a, b)) << a << " / " << b;
  }
  // These two answers are fixed, so the test would still fail if both functions went wrong in the
  // same way and kept agreeing with each other.
  EXPECT_TRUE(SameUpperCaseName("ChipNr", "CHIPNR"));
  EXPECT_FALSE(SameUpperCaseName("ChipNr", "ChipN"));
}

TEST_F(TsDataFile, NewTableLimits) {
  TVersoDataFile file;
  file.SetInMemory(true);
  file.SetFileName("Memory/tc_data_limits.dat");
  file.CreateFile();
  // The two lists break different limits: the first has too many blob fields, and the second has
  // 200 strings of 512 characters, over 102000 bytes in one record.
  std::vector<TVersoFieldDefinition> blobs(257, Field("B", vdtBlob));
  AssignFieldLayout(blobs);
  EXPECT_EQ(ErrorCodeOf([&] { file.SetFieldDefinitions(blobs); }), VERSO_BLOBLIMIT);
  std::vector<TVersoFieldDefinition> wide(200, Field("S", vdtString, 512));
  AssignFieldLayout(wide);
  EXPECT_EQ(ErrorCodeOf([&] { file.SetFieldDefinitions(wide); }), VERSO_RECTOOBIG);
  // A refused list must leave nothing behind, so the table still has no fields after both
  // attempts.
  EXPECT_EQ(file.FieldCount(), 0);
  file.CloseFile();
}

TEST_F(TsDataFile, ClearHeaderEmptiesTheTable) {
  auto file = NewTable(PunchFields());
  for (std::int32_t id = 1; id <= 4; ++id) Append(*file, id);
  Save(*file);
  // Buffers of the old records are dropped first, so that none of them can be used or written
  // after ClearHeader has cut the file back to its header and definitions.
  file->FreeBuffers();
  file->ClearHeader();
  EXPECT_EQ(file->GetSize(), file->HeaderSize());
  EXPECT_EQ(file->Header().UpdateStamp, 0u);
  EXPECT_EQ(file->Header().NextEndingRecord, 1);
  EXPECT_EQ(file->RecordCount(), 0);
  EXPECT_EQ(file->GetLastRecordID(), 0);
  EXPECT_TRUE(file->HeaderIsDirty());
  file->WriteHeader(false);
  EXPECT_NO_THROW(file->CheckHeader());
  // Numbering starts again at record 1, which shows that neither the old end of the records nor a
  // free chain survived.
  EXPECT_EQ(Append(*file, 1), 1);
}

// --- Stamps -------------------------------------------------------------------------

TEST_F(TsDataFile, FailedHeaderWriteKeepsTheHeaderAsItWas) {
  auto file = NewTable(PunchFields());
  // Gives the header a change that is waiting to be written, so the failed write has something to
  // lose.
  file->SetRecordCount(5);
  const auto before = file->Header();
  const auto stored = FileBytes(*file);
  // The plan makes the first write to this file fail with nothing stored. The name filter keeps
  // other files out of it, and the scope below limits it to a single call.
  TFaultyFilePlan plan;
  plan.SetNameFilter(file->FileName());
  plan.ShortAt(TVersoFileOperation::foWrite, 1, 0);
  {
    TFaultyFileScope scope(plan);
    EXPECT_EQ(ErrorCodeOf([&] { file->WriteHeader(false); }), VERSO_WRITEERR);
  }
  // The stamp may rise only with a successful write. If it rose here, the object would hold a
  // stamp that the file never had, and the comparison that detects foreign changes would go wrong.
  EXPECT_EQ(file->Header().UpdateStamp, before.UpdateStamp);
  EXPECT_TRUE(file->HeaderIsDirty());
  EXPECT_EQ(FileBytes(*file), stored);
  // Because the header stayed dirty, an ordinary write without force tries again and succeeds, and
  // the stamp rises by exactly one.
  EXPECT_TRUE(file->WriteHeader(false));
  EXPECT_EQ(file->Header().UpdateStamp, before.UpdateStamp + 1);
}

TEST_F(TsDataFile, StampChangedByAnotherProcessIsDetected) {
  // The table has to be on disk, since after a fork each process has its own copy of memory and an
  // in-memory file would not be shared.
  TTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  // Must come before NewTable, which passes the setting on; an exclusive opening would keep the
  // second process out.
  Exclusive = false;
  const std::string name = folder.File("punches.dat");
  auto file = NewTable(PunchFields(), name);
  EXPECT_FALSE(file->CheckForChanges());
  const std::uint32_t stamp = file->Header().UpdateStamp;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another process: an engine of its own opens the table and writes.
    int code = 1;
    try {
      TVersoEngineManager manager;
      TVersoDataFile other;
      other.SetFileName(name);
      other.OpenFile();
      other.SetRecordCount(3);
      other.WriteHeader(false);
      other.CloseFile();
      code = 0;
    } catch (...) {
      // The exit code stays 1, which the parent's check of the status turns into a failure.
    }
    // Ends the child at once. A normal return would go on with the remaining tests in the child
    // and destroy its copies of the parent's objects, the temporary folder among them.
    _exit(code);
  }
  int status = 0;
  // Waiting for the child guarantees that its write is finished before the parent looks at the
  // stamp.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The call also takes over the header it found: the stamp and the record count are the child's
  // afterwards, and a second call therefore reports no change.
  EXPECT_TRUE(file->CheckForChanges());
  EXPECT_EQ(file->Header().UpdateStamp, stamp + 1);
  EXPECT_EQ(file->RecordCount(), 3);
  EXPECT_FALSE(file->CheckForChanges());
}

// --- Free-record chain ----------------------------------------------------------------

// A damaged record count at the end of its range raises instead of
// wrapping into a count that looks sound.
TEST_F(TsDataFile, ARecordCountThatWouldWrapRaises) {
  auto file = NewTable(PunchFields());
  const struct {
    std::int32_t Count;
    bool Increment;
  } cases[] = {{INT32_MAX, true}, {-1, true}, {0, false}, {INT32_MIN, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Count);
    file->SetRecordCount(c.Count);
    EXPECT_EQ(ErrorCodeOf([&] { c.Increment ? file->IncRecordCount() : file->DecRecordCount(); }),
              VERSO_HEADERCORRUPT);
    // The count is left as found, so the damage can still be seen after the error.
    EXPECT_EQ(file->Header().RecordCount, c.Count);
  }
}

TEST_F(TsDataFile, FreeChainIsLastInFirstOut) {
  auto file = NewTable(PunchFields());
  // With an empty chain the next number is the one after the last record, here 1 in a table
  // without records.
  EXPECT_EQ(file->GetNextFreeRecordNumber(), 1);
  for (std::int32_t id = 1; id <= 3; ++id) EXPECT_EQ(Append(*file, id), id);
  Delete(*file, 2);
  EXPECT_EQ(file->GetNextFreeRecordNumber(), 2);
  // The chain is now 3, then 2: each freed record becomes the head and points to the former one.
  // Appends take 3 and 2 again, and only then does the number move on to 4.
  Delete(*file, 3);
  EXPECT_EQ(file->GetNextFreeRecordNumber(), 3);
  EXPECT_EQ(Append(*file, 4), 3);
  EXPECT_EQ(file->GetNextFreeRecordNumber(), 2);
  EXPECT_EQ(Append(*file, 5), 2);
  EXPECT_EQ(file->GetNextFreeRecordNumber(), 4);
  EXPECT_EQ(file->RecordCount(), 3);
  Save(*file);
  EXPECT_NO_THROW(file->CheckHeader());
}

TEST_F(TsDataFile, FreeingTheOnlyRecordMakesItTheHead) {
  auto file = NewTable(PunchFields());
  Append(*file, 1);
  TVersoRecordBuffer* record = nullptr;
  ASSERT_TRUE(file->GetRecord(nullptr, 1, record));
  file->FreeRecord(record, false);
  EXPECT_EQ(record->Status(), VersoRecordDeleted);
  // A next number of 0 ends the chain, since records are numbered from 1.
  EXPECT_EQ(record->NextFreeNumber(), 0);
  file->PutBuffer(record);
  EXPECT_EQ(file->GetNextFreeRecordNumber(), 1);
  EXPECT_EQ(file->Header().NextFreeRecord, 1);
}

TEST_F(TsDataFile, CachedUpdatesOnlyMarkTheRecord) {
  auto file = NewTable(PunchFields());
  Append(*file, 1);
  Append(*file, 2);
  TVersoRecordBuffer* record = nullptr;
  ASSERT_TRUE(file->GetRecord(nullptr, 1, record));
  // With true as the second argument the record gets its deleted status but is not linked into the
  // chain, so the next free number is still 3, the end of the records.
  file->FreeRecord(record, true);
  EXPECT_EQ(record->Status(), VersoRecordDeleted);
  file->PutBuffer(record);
  EXPECT_EQ(file->GetNextFreeRecordNumber(), 3);
}

// A damaged chain must never hand out a live record.
TEST_F(TsDataFile, LiveRecordAtTheChainHeadIsNotOverwritten) {
  auto file = NewTable(PunchFields());
  for (std::int32_t id = 1; id <= 3; ++id) Append(*file, id);
  Save(*file);
  struct TCase {
    const char* Name;
    std::int32_t Head;
  };
  for (const TCase& c : {TCase{"record in use", 2}, TCase{"beyond the records", 9}}) {
    SCOPED_TRACE(c.Name);
    // The table has three records in use. Head 2 points to a live one and head 9 to none at all,
    // and both must be noticed before a buffer is handed out.
    file->SetNextFreeRecordNumber(c.Head);
    TVersoRecordBuffer* record = nullptr;
    EXPECT_EQ(ErrorCodeOf([&] { file->TakeFreeRecord(nullptr, record); }), VERSO_FILECORRUPT);
    EXPECT_EQ(record, nullptr);
  }
  // The live record is as it was, and nothing is queued for writing.
  TVersoRecordBuffer* record = nullptr;
  ASSERT_TRUE(file->GetRecord(nullptr, 2, record));
  EXPECT_EQ(record->Status(), VersoRecordInUse);
  EXPECT_EQ(record->ID(), 2);
  // A refused attempt must not leave the buffer marked as changed, or a later flush would write it
  // although nothing was meant to change.
  EXPECT_FALSE(record->IsDirty());
  file->PutBuffer(record);
  EXPECT_EQ(file->PendingWriteCount(), 0);
}

TEST_F(TsDataFile, FreeingADeletedRecordAgainIsRefused) {
  auto file = NewTable(PunchFields());
  Append(*file, 1);
  Append(*file, 2);
  Delete(*file, 1);
  TVersoRecordBuffer* record = nullptr;
  ASSERT_TRUE(file->GetRecord(nullptr, 1, record));
  // Record 1 is already the head. Linking it once more would make it point to itself, and the
  // chain would hand out the same record for ever.
  EXPECT_EQ(ErrorCodeOf([&] { file->FreeRecord(record, false); }), VERSO_FILECORRUPT);
  file->PutBuffer(record);
  EXPECT_EQ(file->GetNextFreeRecordNumber(), 1);
  // The chain still holds record 1 exactly once: the first append takes it, and the second goes to
  // the end as record 3.
  EXPECT_EQ(Append(*file, 3), 1);
  EXPECT_EQ(Append(*file, 4), 3);
}

// --- Opening ----------------------------------------------------------------------------

TEST_F(TsDataFile, OpeningRefusesForeignOrDamagedHeaders) {
  auto file = NewTable(PunchFields());
  const std::string name = file->FileName();
  file->CloseFile();
  struct TCase {
    const char* Name;
    // A negative offset stands for the case that cuts the file short and patches nothing.
    std::int64_t Offset;
    std::vector<std::uint8_t> Bytes;
    std::uint16_t Code;
  };
  // Numbers are stored with the low byte first, so 01 04 at offset 47 reads as 0x0401, which is
  // 1025. Versions below and above the accepted 6 give different codes.
  const std::vector<TCase> cases = {
      {"version 5", 8, {5}, VERSO_OLDVERSION},
      {"version 7", 8, {7}, VERSO_BADSIGNATURE},
      {"foreign signature", 12, {0xA5}, VERSO_BADSIGNATURE},
      {"1025 fields", 47, {0x01, 0x04}, VERSO_HEADERCORRUPT},
      {"record length 0", 45, {0, 0}, VERSO_HEADERCORRUPT},
      {"definitions cut off", -1, {}, VERSO_READERR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVersoDataFile raw;
    Configure(raw, name);
    // The qualified call opens the plain file and leaves out the data file's own reading of the
    // header, which would refuse the damaged bytes this block has to write and later undo.
    raw.TVersoEngineFile::OpenFile();
    const auto stored = FileBytes(raw);
    if (c.Offset >= 0) {
      PatchBytes(raw, c.Offset, c.Bytes);
    } else {
      // An empty write cuts the file at the current position. Byte 600 lies inside the first
      // definition, which starts at 512, so the header is whole but the definitions cannot be
      // read.
      raw.Seek(0, 600);
      raw.Write(nullptr, 0);
    }
    raw.TVersoEngineFile::CloseFile();

    TVersoDataFile damaged;
    Configure(damaged, name);
    EXPECT_EQ(ErrorCodeOf([&] { damaged.OpenFile(); }), c.Code);
    // A refused opening must also close the file again, not leave an object that counts as open
    // without valid definitions.
    EXPECT_FALSE(damaged.IsOpen());

    raw.TVersoEngineFile::OpenFile();
    // Writing the whole saved image from the start also brings back the length lost in the cutting
    // case, so each case begins with a sound table.
    PatchBytes(raw, 0, stored);
    raw.TVersoEngineFile::CloseFile();
  }
  TVersoDataFile missing;
  Configure(missing, "Memory/tc_data_never_created.dat");
  EXPECT_EQ(ErrorCodeOf([&] { missing.OpenFile(); }), VERSO_OSENOENT);
}

// --- Consistency check and repair ---------------------------------------------------------

TEST_F(TsDataFile, RecordLengthOf33FailsTheCheckAndIsRepairedTo40) {
  std::vector<TVersoFieldDefinition> fields = {Field("A", vdtInteger), Field("B", vdtInteger)};
  fields[0].FieldNum = 1;
  fields[1].FieldNum = 2;
  AssignFieldLayout(fields);
  auto file = NewTable(fields);
  ASSERT_EQ(file->RecordLength(), 40);
  // Puts the length 33 into the header field at offset 45; ReadHeader then loads it, since the
  // object would otherwise go on using its own 40.
  PatchBytes(*file, 45, {33, 0});
  file->ReadHeader();
  EXPECT_EQ(ErrorCodeOf([&] { file->CheckHeader(); }), VERSO_HEADERCORRUPT);
  TRepairLog log;
  // The second argument chooses between reporting only (true) and fixing (false). The result says
  // whether the header was found in order, so it is false here although the error has been fixed.
  EXPECT_FALSE(file->RepairHeader(&log, false));
  EXPECT_EQ(log.Lines,
            std::vector<std::string>{"Invalid physical record length in table header, error fixed"});
  EXPECT_EQ(file->RecordLength(), 40);
  EXPECT_NO_THROW(file->CheckHeader());
}

TEST_F(TsDataFile, TrailingBytesAreReportedAndCut) {
  auto file = NewTable(PunchFields());
  Append(*file, 1);
  Save(*file);
  const std::int64_t size = file->GetSize();
  file->Seek(0, size);
  const std::uint8_t extra[2] = {9, 9};
  file->Write(extra, 2);
  // An append cut off before its header leaves such bytes: the table opens.
  EXPECT_NO_THROW(file->CheckHeader());
  TRepairLog verify;
  EXPECT_FALSE(file->RepairHeader(&verify, true));
  EXPECT_EQ(verify.Lines, std::vector<std::string>{
                              "Physical records not aligned on even record size boundaries"});
  // Verifying reports the two bytes but leaves them in the file; only the repair below cuts it
  // back to the end of the last record.
  EXPECT_EQ(file->GetSize(), size + 2);
  TRepairLog repair;
  EXPECT_FALSE(file->RepairHeader(&repair, false));
  EXPECT_EQ(repair.Lines,
            std::vector<std::string>{
                "Physical records not aligned on even record size boundaries, error fixed"});
  EXPECT_EQ(file->GetSize(), size);
}

TEST_F(TsDataFile, RepairOfAValidHeaderStillClearsTheFreePointer) {
  auto file = NewTable(PunchFields());
  for (std::int32_t id = 1; id <= 3; ++id) Append(*file, id);
  Delete(*file, 2);
  Save(*file);
  TRepairLog verify;
  EXPECT_TRUE(file->RepairHeader(&verify, true));
  EXPECT_EQ(file->Header().NextFreeRecord, 2);
  TRepairLog repair;
  EXPECT_TRUE(file->RepairHeader(&repair, false));
  EXPECT_TRUE(repair.Lines.empty());
  // The repair returns true and logs nothing, yet it empties the chain that started at record 2,
  // and it leaves header and definitions marked for writing.
  EXPECT_EQ(file->Header().NextFreeRecord, 0);
  EXPECT_TRUE(file->HeaderIsDirty());
  EXPECT_TRUE(file->FieldsAreDirty());
}

TEST_F(TsDataFile, RepairTextsOfTheFieldDefinitions) {
  std::vector<TVersoFieldDefinition> fields = {
      Field("Name", vdtString, 20),  Field("name", vdtInteger),   Field("", vdtInteger),
      Field("9Lives", vdtInteger),   Field("Big", vdtString, 600), Field("Empty", vdtBytes),
      Field("Flag", vdtBoolean, 3), Field("When", vdtDate),       Field("Cost", vdtFloat),
      Field("Odd", vdtNone, 4)};
  for (std::size_t i = 0; i < fields.size(); ++i)
    fields[i].FieldNum = static_cast<std::uint16_t>(i + 1);
  // The list gets sound values first, so that AssignFieldLayout yields proper offsets, and is then
  // damaged field by field. Offsets and record length keep the values of the sound list.
  fields[4].Length = 20;  // stored as 600 below, after the layout is made
  fields[5].Length = 1;
  fields[6].Length = 0;
  fields[9].DataType = vdtInteger;
  AssignFieldLayout(fields);
  fields[4].Length = 600;
  fields[5].Length = 0;
  fields[6].Length = 3;
  fields[7].Default = "yesterday";
  fields[8].Decimals = 2;
  fields[8].Offset = 7;
  fields[9].DataType = vdtNone;
  fields[9].FieldNum = 12;
  auto file = NewTable(fields);
  // Messages come in field order, with the record length last. Big was laid out with 20 characters
  // and now claims 600, so the offset no longer fits for any field after it, from Empty to Odd.
  const std::vector<std::string> verify = {
      "Invalid field name (duplicate) for field Name in table header",
      "Invalid field name (duplicate) for field name in table header",
      "Invalid field name (blank) for field # 3 in table header",
      "Invalid field name (first character) for field 9Lives in table header",
      "Invalid field length for field Big in table header (600)",
      "Invalid field length for field Empty in table header (0)",
      "Invalid field offset for field Empty in table header",
      "Invalid field length for field Flag in table header",
      "Invalid field offset for field Flag in table header",
      "Invalid default value for field When in table header",
      "Invalid field offset for field When in table header",
      "Invalid field decimals for field Cost in table header",
      "Invalid field offset for field Cost in table header",
      "Invalid field data type (Unknown) for field Odd in table header",
      "Invalid field length for field Odd in table header",
      "Invalid field offset for field Odd in table header",
      "Invalid field number for field Odd in table header",
      "Invalid physical record length in table header",
  };
  TRepairLog log;
  EXPECT_FALSE(file->RepairHeader(&log, true));
  EXPECT_EQ(log.Lines, verify);
  EXPECT_EQ(file->GetFieldDefinitionByPos(3)->FieldName, "");

  TRepairLog fixes;
  EXPECT_FALSE(file->RepairHeader(&fixes, false));
  // The verifying run changed nothing, so the repairing run finds the same errors in the same
  // order; only the ending of each message differs.
  ASSERT_EQ(fixes.Lines.size(), verify.size());
  EXPECT_EQ(fixes.Lines[2], "Invalid field name (blank) for field # 3 in table header, error fixed");
  EXPECT_EQ(fixes.Lines[4], "Invalid field length for field Big in table header (600), error fixed");
  EXPECT_EQ(fixes.Lines[5],
            "Invalid field length for field Empty in table header (0), error cannot be fixed");
  EXPECT_EQ(fixes.Lines[13],
            "Invalid field data type (Unknown) for field Odd in table header, error cannot be fixed");
  // Both fields of a duplicate pair are renamed by putting their position in front, which makes
  // the names differ even without regard to case.
  EXPECT_EQ(file->GetFieldDefinitionByPos(1)->FieldName, "1Name");
  EXPECT_EQ(file->GetFieldDefinitionByPos(2)->FieldName, "2name");
  EXPECT_EQ(file->GetFieldDefinitionByPos(3)->FieldName, "Repaired_Fld3");
  EXPECT_EQ(file->GetFieldDefinitionByPos(4)->FieldName, "_9Lives");
  // A length that is too large is cut to 512, while the field number below is set back to the
  // field's position, from 12 to 10.
  EXPECT_EQ(file->GetFieldDefinitionByPos(5)->Length, 512);
  EXPECT_EQ(file->GetFieldDefinitionByPos(7)->Length, 0);
  EXPECT_EQ(file->GetFieldDefinitionByPos(8)->Default, "");
  EXPECT_EQ(file->GetFieldDefinitionByPos(10)->FieldNum, 10);
  EXPECT_EQ(file->Header().VersionNum, 6);
}

// --- Fuzzing ----------------------------------------------------------------------------

// Mutated headers, definitions and records of a data file and its index
// file: opening, checking, verifying and reading every record either work
// or raise an engine error; nothing else escapes and nothing reads out of
// bounds (the sanitizers watch).
TEST_F(TsDataFile, FuzzedFilesYieldOnlyEngineErrors) {
  std::vector<TVersoFieldDefinition> fields = PunchFields();
  fields.push_back(Field("Name", vdtString, 30));
  fields.back().FieldNum = 8;
  AssignFieldLayout(fields);
  auto file = NewTable(fields);
  for (std::int32_t id = 1; id <= 20; ++id) Append(*file, id);
  Delete(*file, 7);
  Save(*file);
  const std::string name = file->FileName();
  const auto pristine = FileBytes(*file);
  file->CloseFile();

  // The fixed seed gives the same mutations on each run, so a failing round can be repeated.
  std::mt19937 rng(4242);
  int refused = 0;
  for (int round = 0; round < 400; ++round) {
    auto bytes = pristine;
    const int mutations = 1 + static_cast<int>(rng() % 4);
    for (int m = 0; m < mutations; ++m) {
      // About two of three changes fall into the first 200 bytes, where the header is, and the
      // others anywhere in the file. Spread evenly, few would hit the header.
      const std::size_t at = rng() % 3 ? rng() % 200 : rng() % bytes.size();
      bytes[at] = static_cast<std::uint8_t>(rng());
    }
    {
      TVersoDataFile raw;
      Configure(raw, name);
      raw.TVersoEngineFile::OpenFile();
      raw.Seek(0, 0);
      // Writes the complete image, so the damage of one round does not carry over into the next.
      raw.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
      raw.TVersoEngineFile::CloseFile();
    }
    TVersoDataFile damaged;
    Configure(damaged, name);
    try {
      damaged.OpenFile();
      TRepairLog log;
      damaged.RepairHeader(&log, true);
      damaged.CheckHeader();
      for (std::int32_t n = 1; n <= damaged.IOBlocksUsed(); ++n) {
        TVersoRecordBuffer* record = nullptr;
        ASSERT_TRUE(damaged.GetRecord(nullptr, n, record, ReadAheadForward, true));
        damaged.PutBuffer(record);
      }
      TVersoRecordBuffer* record = nullptr;
      if (damaged.TakeFreeRecord(nullptr, record)) damaged.PutBuffer(record);
    } catch (const EVersoEngineError& E) {
      ++refused;
      EXPECT_GT(E.ErrorCode(), 0);
    }
  }
  // Makes sure the mutations did some harm; if no round were refused, the test would pass without
  // having tried the error paths.
  EXPECT_GT(refused, 0);
}

// --- Encrypted tables ------------------------------------------------------------------------

// A table manager that enciphers with one password, as the engine's does.
class TEncryptedTable : public TVersoTableManagerBase {
public:
  TEncryptedTable() : Password(nullptr) { Password.Initialize("Geheim"); }
  bool Encrypted() const override { return true; }
  void EncryptBuffer(std::uint8_t* Buffer, std::int32_t Size) override {
    Password.Encrypt(Buffer, Size);
  }
  void DecryptBuffer(std::uint8_t* Buffer, std::int32_t Size) override {
    Password.Decrypt(Buffer, Size);
  }
  void VerifyDigest(const TMD5Digest& Stored) override {
    // A matching digest is accepted here, and anything else is left to the base class to answer.
    if (!Password.CompareDigest(Stored)) TVersoTableManagerBase::VerifyDigest(Stored);
  }
  TVersoPassword Password;
};

TEST_F(TsDataFile, EncryptedTableEnciphersDefinitionsAndRecordsButNotTheHeader) {
  TEncryptedTable table;
  // Must be set before NewTable, which writes the digest into the header; the later opening
  // compares the password with it.
  Digest = table.Password.EncipheredDigest();
  auto file = NewTable(PunchFields(), {}, &table);
  TVersoRecordBuffer* record = nullptr;
  ASSERT_TRUE(file->TakeFreeRecord(nullptr, record));
  record->SetStatus(VersoRecordInUse);
  record->SetID(0x1234);
  file->PutBuffer(record);
  Save(*file);
  const auto bytes = FileBytes(*file);
  // The header is decoded straight from the file bytes, without the cipher. It has to stay
  // readable, since it holds the flag and the digest that opening needs.
  const TVersoDataHeader header = DecodeDataHeader(bytes.data());
  EXPECT_TRUE(header.Encrypted);
  EXPECT_EQ(header.Description, "Punches");
  // The first definition's name and the record's ID are not readable.
  EXPECT_NE(std::string(bytes.begin() + 512 + 3, bytes.begin() + 512 + 7), "Chip");
  // The first record starts right after the definitions, so this looks at its stored bytes and not
  // at the deciphered buffer.
  EXPECT_NE(GetRecordID(bytes.data() + file->HeaderSize()), 0x1234);
  // Read back through the cipher.
  const std::string name = file->FileName();
  file->CloseFile();
  TVersoDataFile again(&table);
  Configure(again, name);
  again.OpenFile();
  EXPECT_EQ(again.GetFieldDefinitionByPos(1)->FieldName, "Chip");
  ASSERT_TRUE(again.GetRecord(nullptr, 1, record));
  EXPECT_EQ(record->ID(), 0x1234);
  again.PutBuffer(record);
  again.CloseFile();
  // Without the password the table does not open.
  TVersoDataFile stranger;
  // This object has no table manager and thus no password; it can read the header but must be
  // refused with the code for missing rights.
  Configure(stranger, name);
  EXPECT_EQ(ErrorCodeOf([&] { stranger.OpenFile(); }), VERSO_NOTSUFFTABLERIGHTS);
}

}  // namespace

}  // namespace data_file_test
