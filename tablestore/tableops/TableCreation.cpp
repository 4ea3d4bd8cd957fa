// Structure operations of a table: definition checks, create, alter,
// delete, rename, empty, and putting a rebuilt table's files in place (see
// TableCreation.h).
#include "tablestore/tableops/TableCreation.h"


#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/FieldConversion.h"
#include "tablestore/base/OSWrappers.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineFile.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/core/OSFiles.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/CursorBlobs.h"
#include "tablestore/cursor/CursorTextIndex.h"
#include "tablestore/cursor/FieldChecks.h"
#include "tablestore/cursor/IndexKeys.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/EngineHooks.h"
#include "tablestore/sessions/TableManager.h"

namespace {

// Real fields number at most 1024 and Renumbered numbers a work table's fields from 1, so the two
// highest 16-bit values stay free for the record's ID and hash, which can be keyed on without
// being fields.
constexpr std::uint16_t RecordIDFieldNum = 65535;
constexpr std::uint16_t RecordHashFieldNum = 65534;
constexpr std::size_t MaxNameLength = 60;
constexpr std::size_t MaxPasswordLength = 128;
constexpr std::int32_t MaxKeySize = 4106;
constexpr std::uint8_t TypeString = 1;
constexpr std::uint8_t TypeBlob = 3;
constexpr std::uint8_t SubTypeMemo = 22;

using field_checks::Raise;
using field_checks::SameName;

// Renumbered must leave these two numbers as they are, since they name no position in the field
// list.
bool IsPseudoField(std::uint16_t FieldNum) {
  return FieldNum == RecordIDFieldNum || FieldNum == RecordHashFieldNum;
}


// The pointer leads into Fields and holds only as long as that vector is not changed; null means
// no field has the number.
const TVersoFieldDefinition* FindField(const std::vector<TVersoFieldDefinition>& Fields,
                                       std::uint16_t FieldNum) {
  for (const TVersoFieldDefinition& field : Fields)
    if (field.FieldNum == FieldNum) return &field;
  return nullptr;
}

// The primary index has its name cleared by NormalisePrimary, so an error about position 0 needs a
// word of its own.
std::string IndexErrorName(const TVersoIndexDefinition& Index, std::int32_t Pos) {
  return Pos == 0 ? std::string("Primary") : Index.IndexName;
}

// A primary index has no name and refuses duplicates, whatever the caller asked for. When its
// first key slot is 0 the whole definition is thrown away for the automatic one, which is why that
// test comes last.
void NormalisePrimary(TVersoIndexDefinition& Primary) {
  Primary.IndexName.clear();
  Primary.KeyUnique = true;
  if (Primary.KeyFields[0] == 0) Primary = AutoPrimaryIndexDefinition();
}

// Looks only at the secondary indexes before Pos, so the positions must be checked in ascending
// order: each pair is then compared once, and the earlier name has already been trimmed and
// stored.
void CheckSecondaryName(const TVersoCursor& Cursor, TVersoIndexSlots& Indexes, std::int32_t Pos) {
  TVersoIndexDefinition& index = Indexes[static_cast<std::size_t>(Pos)];
  const std::string trimmed = Trim(index.IndexName);
  if (trimmed.size() > MaxNameLength || !IsValidFieldName(trimmed))
    Raise(Cursor, VERSO_INVALIDINDEXNAME, {}, trimmed);
  index.IndexName = trimmed;
  // Starts at 1 because the primary index at position 0 has no name to collide with.
  for (std::int32_t other = 1; other < Pos; ++other)
    if (SameName(Indexes[static_cast<std::size_t>(other)].IndexName, trimmed))
      Raise(Cursor, VERSO_INDEXEXISTS, {}, trimmed);
}

// Walks the key fields; returns the key size without a non-unique index's
// record ID and sets KeyFieldCount.
std::int32_t CheckKeyFields(const TVersoCursor& Cursor,
                            const std::vector<TVersoFieldDefinition>& Fields,
                            TVersoIndexDefinition& Index, const std::string& ErrorName,
                            bool FullText) {
  std::int32_t size = 0;
  std::int32_t count = 0;
  bool ended = false;
  // Every slot is visited, also past the first 0, so that a gap is found: {3, 5, 0, ...} gives a
  // count of 2, while {3, 0, 5, ...} raises an error that names 5.
  for (std::int32_t i = 0; i < VersoMaxKeyFields; ++i) {
    const std::uint16_t num = Index.KeyFields[static_cast<std::size_t>(i)];
    if (num == 0) {
      ended = true;
      continue;
    }
    if (ended) Raise(Cursor, VERSO_INVALIDIDXDESC, std::to_string(num), ErrorName);
    ++count;
    // Only an ordinary index may key on the record's ID or hash. For the text index the two
    // numbers get no special treatment and are looked up like any other field number.
    if (!FullText && num == RecordIDFieldNum) {
      size += 5;
      continue;
    }
    if (!FullText && num == RecordHashFieldNum) {
      size += 17;
      continue;
    }
    const TVersoFieldDefinition* field = FindField(Fields, num);
    if (field == nullptr) Raise(Cursor, VERSO_INVALIDIDXDESC, std::to_string(num), ErrorName);
    const bool text = field->DataType == TypeString ||
                      (field->DataType == TypeBlob && field->SubType == SubTypeMemo);
    // The two kinds of index want opposite things of a BLOB: the text index takes strings and
    // memos and nothing else, an ordinary index takes every type except BLOBs. A memo therefore
    // passes for the first and is refused for the second.
    if (FullText ? !text : field->DataType == TypeBlob)
      Raise(Cursor, VERSO_SEARCHCOLREQD, field->FieldName, ErrorName);
    // Each key field takes one byte more than its value.
    size += FieldKeySize(field->DataType, field->DataSize) + 1;
  }
  Index.KeyFieldCount = static_cast<std::uint8_t>(count);
  return size;
}

// Sets KeyFieldCount and KeySize in the definition. A key on the record ID alone measures 5 bytes:
// a unique index keeps KeySize 5, one that is not unique gets 9.
void CheckOneIndex(const TVersoCursor& Cursor, std::int32_t IndexPageSize,
                   const std::vector<TVersoFieldDefinition>& Fields, TVersoIndexDefinition& Index,
                   std::int32_t Pos) {
  const std::string errorName = IndexErrorName(Index, Pos);
  std::int32_t size = CheckKeyFields(Cursor, Fields, Index, errorName, false);
  // A secondary index without key fields ends here with size 0. The limit of a third of the page's
  // space is held against the size before the record ID is added.
  if (size < 1 || size > MaxKeySize || size > (IndexPageSize - VersoPageHeaderSize) / 3)
    Raise(Cursor, VERSO_INVALIDKEY, {}, errorName);
  // Four more bytes for the record ID that goes with each key of an index that allows duplicates.
  if (!Index.KeyUnique) size += 4;
  Index.KeySize = static_cast<std::uint16_t>(size);
}

// The measured size is dropped, because the word keys have a fixed size whatever the fields are.
// So a text index without fields passes, with a KeyFieldCount of 0. The name is set first since
// the errors of CheckKeyFields use it.
void CheckTextIndex(const TVersoCursor& Cursor, const std::vector<TVersoFieldDefinition>& Fields,
                    TVersoIndexDefinition& Index) {
  Index.IndexName = "Sys Text";
  CheckKeyFields(Cursor, Fields, Index, Index.IndexName, true);
  Index.KeySize = 68;
  Index.KeyCompressionType = VersoCompressFull;
  Index.NoKeyStatistics = true;
}

TVersoDatabaseManager& Database(const TVersoCursor& Cursor) { return *Cursor.DatabaseManager(); }

// Starts from the engine's defaults and replaces what the properties give. A null stop word list
// keeps the default words, while a list that is there but empty means no stop words; an empty
// character set cannot be asked for, as it stands for the default.
void StoreTextIndexParams(TVersoCursor& Cursor, const TVersoTableProperties& Properties) {
  TVersoLocaleStringList stopWords;
  TVersoCharSet space{};
  TVersoCharSet include{};
  TVersoEngineHooks::GetDefaultTextIndexParams(stopWords, space, include);
  const TVersoCharSet empty{};
  if (Properties.TextIndexStopWords) {
    stopWords.Clear();
    for (int i = 0; i < Properties.TextIndexStopWords->Count(); ++i)
      stopWords.Add(Properties.TextIndexStopWords->Get(i));
  }
  if (Properties.TextIndexSpaceChars != empty) space = Properties.TextIndexSpaceChars;
  if (Properties.TextIndexIncludeChars != empty) include = Properties.TextIndexIncludeChars;
  Cursor.SetTextIndexParams(&stopWords, space, include);
}

// Opens the table exclusively and closes it again: the data file must
// exist (11010), be ours (12036), be readable with a known password (10498)
// and be unused (11013).
void CheckClosedTable(TVersoCursor& Cursor) {
  TVersoDatabaseManager& db = Database(Cursor);
  if (!db.TableExists(Cursor.TableName(), false, false)) Raise(Cursor, VERSO_OSENOENT);
  TVersoTableManager* table = db.OpenTable(Cursor.TableName(), Cursor.ErrorTableName(), true,
                                           false, false, false, false, false);
  db.CloseTable(table, false, false, false, false);
}

}  // namespace

// Relies on integer division: 4096 stays 4096, 4097 becomes 4104, and 0 stays 0.
std::int32_t RoundToMultipleOf8(std::int32_t Value) { return (Value + 7) / 8 * 8; }

// Works in place: names, key counts, key sizes and the text index slot come back filled in.
// NumberOfIndexes does not count the primary index, so 2 means that positions 0, 1 and 2 are
// checked; its range must have been tested before the call, as CheckTableDefinitions does.
void CheckIndexDefinitions(const TVersoCursor& Cursor, std::int32_t IndexPageSize,
                           const std::vector<TVersoFieldDefinition>& Fields,
                           std::int32_t NumberOfIndexes, TVersoIndexSlots& Indexes) {
  // Brings the list to its full number of slots first, so that the text index slot used at the end
  // is there even when the caller passed only the indexes in use.
  Indexes.resize(VersoIndexSlotCount);
  for (std::int32_t pos = 0; pos <= NumberOfIndexes; ++pos) {
    TVersoIndexDefinition& index = Indexes[static_cast<std::size_t>(pos)];
    if (pos == 0)
      NormalisePrimary(index);
    else
      CheckSecondaryName(Cursor, Indexes, pos);
    CheckOneIndex(Cursor, IndexPageSize, Fields, index, pos);
  }
  CheckTextIndex(Cursor, Fields, Indexes[VersoTextIndexPos]);
}

void CheckTableDefinitions(const TVersoCursor& Cursor, const TVersoTableProperties& Properties,
                           bool AssignOffsets, bool AllowExpressionFields,
                           std::vector<TVersoFieldDefinition>& Fields,
                           std::int32_t NumberOfIndexes, TVersoIndexSlots& Indexes) {
  if (Properties.Encrypted) {
    // The trimmed copy serves the check alone, so a password of blanks counts as empty; Properties
    // keeps the password as it was given.
    const std::string password = Trim(Properties.Password);
    if (password.empty() || password.size() > MaxPasswordLength)
      Raise(Cursor, VERSO_INVALIDPASSWORD);
  }
  // A locale of 0 is accepted without asking whether it is installed.
  if (Properties.LocaleID != 0 && !IsLocaleInstalled(Properties.LocaleID))
    Raise(Cursor, VERSO_CANNOTLOADLDDRV);
  if (Fields.empty() || Fields.size() > 1024) Raise(Cursor, VERSO_FLDLIMIT);
  if (Properties.IndexPageSize < 1024 || Properties.IndexPageSize > 16384)
    Raise(Cursor, VERSO_INDEXLIMIT);
  if (NumberOfIndexes < 0 || NumberOfIndexes > 30) Raise(Cursor, VERSO_INDEXLIMIT);
  if (Properties.BlobBlockSize < 64 || Properties.BlobBlockSize > 65536)
    Raise(Cursor, VERSO_BLOBLIMIT);
  // The fields go before the indexes, because the key sizes are worked out from the field numbers,
  // types and data sizes.
  CheckFieldDefinitions(Cursor, AssignOffsets, AllowExpressionFields, Fields);
  CheckIndexDefinitions(Cursor, Properties.IndexPageSize, Fields, NumberOfIndexes, Indexes);
}

// Returns a page size, not a key size: the smallest of three that goes with the longest key. A
// longest key of 256 bytes gives 4096, one of 257 gives 8192, one of 513 gives 16384. The text
// index is not looked at.
std::int32_t GetMaxPageSize(const std::vector<TVersoFieldDefinition>& Fields,
                            std::int32_t NumberOfIndexes, const TVersoIndexSlots& Indexes) {
  // Fills the data sizes in on a copy, so that the function can be asked about definitions that
  // have not been through the checks, and leaves the caller's list alone.
  std::vector<TVersoFieldDefinition> sized = Fields;
  for (TVersoFieldDefinition& field : sized)
    field.DataSize = static_cast<std::uint16_t>(
        FieldDataSize(field.DataType, field.SubType, field.Length));
  std::int32_t largest = 0;
  // Keeps the loop inside the list: with an empty list the last position is -1, nothing is
  // measured and the answer is 4096.
  const std::int32_t last = std::min<std::int32_t>(NumberOfIndexes,
                                                   static_cast<std::int32_t>(Indexes.size()) - 1);
  for (std::int32_t pos = 0; pos <= last; ++pos) {
    TVersoIndexDefinition index = Indexes[static_cast<std::size_t>(pos)];
    if (pos == 0) NormalisePrimary(index);
    std::int32_t size = std::max<std::int32_t>(CalculateKeySize(index, sized), 0);
    // These four bytes can tip the result: a key of 254 bytes stays on 4096-byte pages when
    // unique, but counts as 258 and calls for 8192 when not.
    if (!index.KeyUnique) size += 4;
    largest = std::max(largest, size);
  }
  if (largest <= 256) return 4096;
  return largest <= 512 ? 8192 : 16384;
}

namespace {
// What creating and altering a table check first: a closed, exclusive,
// writable cursor outside a transaction, and sound definitions with the
// page and block sizes rounded up to multiples of 8 and the field offsets
// assigned.
void PrepareStructureChange(TVersoCursor& Cursor, TVersoTableProperties& Properties,
                            std::vector<TVersoFieldDefinition>& Fields,
                            std::int32_t NumberOfIndexes, TVersoIndexSlots& Indexes) {
  Cursor.CheckTransaction();
  Cursor.CheckNotOpen();
  Cursor.CheckExclusive();
  Cursor.CheckNotReadOnly();
  // Rounding comes before the range checks, so a size just under the lower limit can pass: a page
  // size of 1020 becomes 1024 and is accepted, while 16385 becomes 16392 and is refused.
  Properties.IndexPageSize = RoundToMultipleOf8(Properties.IndexPageSize);
  Properties.BlobBlockSize = RoundToMultipleOf8(Properties.BlobBlockSize);
  CheckTableDefinitions(Cursor, Properties, true, false, Fields, NumberOfIndexes, Indexes);
}
}  // namespace

// Takes its definitions by value because the checks rewrite them with rounded sizes, offsets,
// trimmed names and key sizes, and the caller's own copies must not change. On return the cursor
// is open only if LeaveOpen asks for it.
void CreateTable(TVersoCursor& Cursor, TVersoTableProperties Properties, bool OverwriteExisting,
                 std::vector<TVersoFieldDefinition> Fields, std::int32_t NumberOfIndexes,
                 TVersoIndexSlots Indexes, bool LeaveOpen) {
  PrepareStructureChange(Cursor, Properties, Fields, NumberOfIndexes, Indexes);
  TVersoDatabaseManager& db = Database(Cursor);
  // With OverwriteExisting the test is skipped altogether, and an existing table of that name is
  // no error here.
  if (!OverwriteExisting && db.TableExists(Cursor.TableName(), false, false))
    Raise(Cursor, VERSO_TABLEEXISTS);
  TVersoTableManager* table = db.CreateTable(
      Cursor.TableName(), Properties.LocaleID, Properties.UserMajorVersion,
      Properties.UserMinorVersion, Properties.Encrypted, Properties.Password,
      Properties.Description, Properties.IndexPageSize, Properties.BlobBlockSize,
      Properties.LastAutoIncID, static_cast<std::int32_t>(Fields.size()), Fields,
      NumberOfIndexes, Indexes, Cursor.Temporary, false, Cursor.ResultSet);
  Cursor.AttachTableManager(table);
  // Set up only now, since before the attach there is no table in the cursor to close. From here
  // on an error while opening or storing the text parameters closes the cursor again.
  const TScopeFail close([&Cursor] { Cursor.CloseCursor(false); }, "CreateTable");
  Cursor.OpenCursor(false, true);
  // Writing the text parameters takes an open cursor, so the table is opened even when the caller
  // wants it left closed.
  StoreTextIndexParams(Cursor, Properties);
  if (!LeaveOpen) Cursor.CloseCursor(false);
}

// The cursor itself need not be exclusive: CheckClosedTable proves that nobody uses the table by
// opening it exclusively, and closes it again so that its files can go.
void DeleteTable(TVersoCursor& Cursor) {
  Cursor.CheckTransaction();
  Cursor.CheckNotOpen();
  CheckClosedTable(Cursor);
  Database(Cursor).DeleteTable(Cursor.TableName());
}

void RenameTable(TVersoCursor& Cursor, const std::string& NewTableName) {
  Cursor.CheckTransaction();
  Cursor.CheckNotOpen();
  CheckClosedTable(Cursor);
  TVersoDatabaseManager& db = Database(Cursor);
  // Everything after this works with the proper form of the name. A name that compares equal to
  // the present one skips the test for an existing table, which would otherwise find the very
  // table being renamed.
  const std::string newName = ProperTableNameOf(NewTableName);
  if (newName.empty()) Raise(Cursor, VERSO_INVALIDFIELDNAME);
  // A rename onto another existing table would replace its files.
  if (CompareTableNames(newName, Cursor.TableName()) != 0 && db.TableExists(newName, false, false))
    Raise(Cursor, VERSO_TABLEEXISTS);
  db.RenameTable(Cursor.TableName(), &db, newName, false);
}

void EmptyTable(TVersoCursor& Cursor) {
  Cursor.CheckTransaction();
  Cursor.CheckExclusive();
  Cursor.CheckNotReadOnly();
  if (!Cursor.IsOpen()) Raise(Cursor, VERSO_OSENOENT);
  // The parameters live in index pages that the emptying frees: keep a
  // copy and write it again on close.
  Cursor.GetTextIndexParams();
  // A list of its own, not a reference to the cursor's, so that the words are still at hand once
  // the table has been emptied.
  TVersoLocaleStringList stopWords;
  for (int i = 0; i < Cursor.TextStopWords().Count(); ++i)
    stopWords.Add(Cursor.TextStopWords().Get(i));
  const TVersoCharSet space = Cursor.TextSpaceChars();
  const TVersoCharSet include = Cursor.TextIncludeChars();
  Cursor.TableManager()->EmptyTable();
  Cursor.SetTextIndexParams(&stopWords, space, include);
  Cursor.ForceRefresh();
}

void EmptyIndex(TVersoCursor& Cursor) {
  if (!Cursor.IsOpen()) Raise(Cursor, VERSO_OSENOENT);
  Cursor.TableManager()->EmptyIndex();
}

// --- Putting rebuilt files in place -----------------------------------------------------------

void ForceTableFileToDisk(const std::string& FileName) {
  // Opens the file by its name under a handle of its own, so it must be called when the file
  // already carries the name meant. The guard closes it even when the flush raises.
  TVersoEngineFile file;
  file.SetFileName(FileName);
  file.OpenFile();
  const TScopeExit close([&file] { file.CloseFile(); }, "ForceTableFileToDisk");
  file.Flush();
}

namespace {

constexpr std::int32_t CopyBlockSize = 65536;

// Returns 0 or a negated engine error code. On failure the target is removed, so a partial copy is
// not left behind under the new name.
std::int32_t CopyFileContents(const std::string& From, const std::string& To) {
  const TVersoFileHandle source = FileOpenHandle(From, true, false, false, false);
  if (source == InvalidFileHandle) return -static_cast<std::int32_t>(OSErrorToEngineError());
  const TVersoFileHandle dest = FileCreateHandle(To, false, false);
  if (dest == InvalidFileHandle) {
    // The error code is taken before the source is closed, because that call may replace the
    // system's last error.
    const std::int32_t code = -static_cast<std::int32_t>(OSErrorToEngineError());
    FileCloseHandle(source);
    return code;
  }
  std::vector<std::uint8_t> block(CopyBlockSize);
  std::int32_t result = 0;
  for (;;) {
    // Reads until a read gives nothing: a file of 150000 bytes comes as 65536, 65536 and 18928
    // bytes and then 0. A negative count is an error and also ends the loop.
    const std::int32_t got = FileReadBuffer(source, block.data(), CopyBlockSize);
    if (got < 0) result = -VERSO_READERR;
    if (got <= 0) break;
    // A write that takes fewer bytes than it was given counts as a failure, as on a full disk.
    if (FileWriteBuffer(dest, block.data(), got) != got) {
      result = -VERSO_WRITEERR;
      break;
    }
  }
  // MoveTableFile deletes the source after a copy that succeeded, so the bytes have to be on the
  // disk before success is reported.
  if (result == 0 && !FileFlushBuffers(dest)) result = -VERSO_WRITEERR;
  FileCloseHandle(dest);
  FileCloseHandle(source);
  if (result != 0) FileDeleteAnsi(To);
  return result;
}

// A rename, or across file systems a copy followed by deleting the source.
std::int32_t MoveTableFile(TVersoEngineManager& Engine, bool IsMemory, const std::string& From,
                           const std::string& To) {
  const std::int32_t result = Engine.RenameFile(From, IsMemory, To);
  // Only a rename refused for crossing file systems turns into a copy. Every other result, success
  // included, goes back as it is, and a table in memory is not copied.
  if (result != -static_cast<std::int32_t>(VERSO_OSENOTSAM) || IsMemory) return result;
  const std::int32_t copied = CopyFileContents(From, To);
  // The source goes only after a complete copy. Whether its deletion worked is not reported, since
  // the move has by then reached its goal.
  if (copied == 0) Engine.DeleteFile(From, IsMemory);
  return copied;
}

// One of a table's files on its way into place. The rebuilt file goes from Work to Staged to
// Current, the previous one from Current to Aside; the three flags record which of these moves
// have happened, and Undo goes by them.
struct TReplacedFile {
  std::string Work;     // the rebuilt file
  std::string Staged;   // the rebuilt file inside the table's directory
  std::string Current;  // the table's file
  std::string Aside;    // where the previous file waits
  bool IsStaged = false;
  bool IsAside = false;
  bool IsInstalled = false;
};

// Swaps a table's files as a group. All files finish one phase before the next begins: stage,
// force to disk, set aside, install. Until the first file is set aside the current files have not
// been touched, and an error in any phase runs Undo over all of them.
class TFileReplacement {
public:
  TFileReplacement(TVersoEngineManager& Engine, bool IsMemory, const std::string& Directory,
                   const std::string& TableName)
      : FEngine(Engine), FIsMemory(IsMemory), FDirectory(Directory), FTableName(TableName) {}

  void Add(TReplacedFile File) { FFiles.push_back(std::move(File)); }

  void Run(bool SuppressBackups) {
    {
      // The guard covers this inner block and no more: once the last file is installed, later
      // trouble must not bring the old files back.
      const TScopeFail undo([this] { Undo(); }, "TFileReplacement::Run");
      // The slow moves, which may cross file systems or run out of space, happen first. What
      // follows are renames inside the table's own directory.
      for (TReplacedFile& file : FFiles) Stage(file);
      // A power loss must not find the old files aside while the new ones
      // are still only in the system's cache.
      for (TReplacedFile& file : FFiles) ForceStaged(file);
      if (!FIsMemory) Check(VersoFlushFolder(FDirectory));
      // Every earlier backup goes before the first file is set aside: a
      // death between two set-asides must not leave a new backup of the
      // data file beside an old one of the index, a pair from two states
      // that opens as neither.
      DeleteEarlierAsides();
      // From the first of these renames until the last install the table is not whole under its
      // own names; the previous files wait under their backup names meanwhile. No slow work
      // belongs between the two loops.
      for (TReplacedFile& file : FFiles) SetAside(file);
      for (TReplacedFile& file : FFiles) Install(file);
    }
    // The table is replaced now; a folder that cannot be forced keeps the
    // names in the system's cache, which is no reason to undo it.
    if (!FIsMemory) VersoFlushFolder(FDirectory);
    // The backups can only go at the very end, since Undo needs them until all files are
    // installed.
    if (SuppressBackups)
      for (TReplacedFile& file : FFiles)
        if (file.IsAside) FEngine.DeleteFile(file.Aside, FIsMemory);
  }

private:
  bool Exists(const std::string& Name) { return FEngine.FileExists(Name, FIsMemory, false); }

  // File operations answer with a negated engine code on failure: -VERSO_WRITEERR raises
  // VERSO_WRITEERR, and 0 or more passes.
  void Check(std::int32_t Result) {
    if (Result < 0)
      FEngine.RaiseError(static_cast<std::uint16_t>(-Result), {}, {}, FDirectory, FTableName);
  }

  void Stage(TReplacedFile& File) {
    // A missing work file is no error, as with a table that has no BLOB file. IsStaged stays
    // false, and forcing and installing then skip this entry.
    if (!Exists(File.Work)) return;
    // A staged file left by a run that was cut short would stand in the way of the move.
    if (Exists(File.Staged)) Check(FEngine.DeleteFile(File.Staged, FIsMemory));
    Check(MoveTableFile(FEngine, FIsMemory, File.Work, File.Staged));
    File.IsStaged = true;
  }

  void ForceStaged(const TReplacedFile& File) {
    if (File.IsStaged && !FIsMemory) ForceTableFileToDisk(File.Staged);
  }

  // Also where the table has no such file now (a table that lost its BLOB
  // file since), so that no backup of another state is left over.
  void DeleteEarlierAsides() {
    std::vector<std::string> asides;
    for (const TReplacedFile& file : FFiles) asides.push_back(file.Aside);
    Check(FEngine.DeleteExistingFiles(asides, FIsMemory));
  }

  // Done whether or not a rebuilt file is there to take the place. A rebuilt table without a BLOB
  // file must not find the previous one beside its new data file.
  void SetAside(TReplacedFile& File) {
    if (!Exists(File.Current)) return;
    Check(FEngine.RenameFile(File.Current, FIsMemory, File.Aside));
    // Set after the rename has succeeded, so that Undo does not move back a file that never left.
    File.IsAside = true;
  }

  void Install(TReplacedFile& File) {
    if (!File.IsStaged) return;
    Check(FEngine.RenameFile(File.Staged, FIsMemory, File.Current));
    File.IsInstalled = true;
  }

  // Best effort: the previous files take their names again; the rebuilt
  // files that reached the table's directory are removed.
  void Undo() noexcept {
    // Suppose installing the index fails. The data file is installed and aside: the new one is
    // deleted and the old one renamed back. The index and BLOB files are staged and aside: their
    // staged files are deleted and the old ones renamed back. Results are ignored, as nothing may
    // be raised from here; earlier backups already deleted do not return.
    for (TReplacedFile& file : FFiles) {
      // Must come before the rename below, which needs the current name to be free.
      if (file.IsInstalled) FEngine.DeleteFile(file.Current, FIsMemory);
      if (file.IsStaged && !file.IsInstalled) FEngine.DeleteFile(file.Staged, FIsMemory);
      if (file.IsAside) FEngine.RenameFile(file.Aside, FIsMemory, file.Current);
    }
  }

  TVersoEngineManager& FEngine;
  bool FIsMemory;
  std::string FDirectory;
  std::string FTableName;
  std::vector<TReplacedFile> FFiles;
};

}  // namespace

// The names are made by plain concatenation, so both directories must bring their trailing
// separator. A rebuilt file that does not exist is passed over, while the table's previous file of
// that kind is still set aside.
void ReplaceTableFiles(TVersoEngineManager& Engine, bool IsMemory, const std::string& Directory,
                       const std::string& TableName, const std::string& WorkDirectory,
                       const std::string& WorkName, bool SuppressBackups) {
  // Each kind of file with its own extension and that of its backup, in the order in which each
  // phase goes through them.
  const std::pair<std::string, std::string> kinds[] = {
      {Engine.DataExtension(), Engine.DataBackupExtension},
      {Engine.IndexExtension, Engine.IndexBackupExtension},
      {Engine.BlobExtension, Engine.BlobBackupExtension}};
  TFileReplacement replacement(Engine, IsMemory, Directory, TableName);
  for (const auto& [extension, backupExtension] : kinds) {
    TReplacedFile file;
    file.Work = WorkDirectory + WorkName + extension;
    file.Staged = Directory + TableName + extension + ".new";
    file.Current = Directory + TableName + extension;
    // Without backups too: a death before the very end leaves the old
    // files where a backup is looked for.
    file.Aside = Directory + TableName + backupExtension;
    replacement.Add(std::move(file));
  }
  replacement.Run(SuppressBackups);
}

// --- Alteration -------------------------------------------------------------------------------

namespace {

// True when stored records cannot stay as they are. Names and descriptions are not compared, so
// they can change in place. A changed subtype alone counts only from 0 to 29, where blank fields
// have to be given numbers; default, minimum and maximum are compared without regard to case.
bool FieldShapeDiffers(const TVersoFieldDefinition& A, const TVersoFieldDefinition& B) {
  const bool becomesAutoInc = A.SubType == 0 && B.SubType == 29;
  return A.FieldNum != B.FieldNum || A.DataType != B.DataType || becomesAutoInc ||
         A.DataSize != B.DataSize || A.DataDecimals != B.DataDecimals ||
         A.Required != B.Required || A.CharCase != B.CharCase ||
         A.Compression != B.Compression || !SameUpperCaseName(A.Default, B.Default) ||
         !SameUpperCaseName(A.Minimum, B.Minimum) || !SameUpperCaseName(A.Maximum, B.Maximum);
}

// The index name is left out, because renaming an index changes none of its keys.
bool IndexDiffers(const TVersoIndexDefinition& A, const TVersoIndexDefinition& B) {
  return A.KeySize != B.KeySize || A.KeyFieldCount != B.KeyFieldCount ||
         A.KeyCaseInsensitive != B.KeyCaseInsensitive || A.KeyUnique != B.KeyUnique ||
         A.KeyCompressionType != B.KeyCompressionType ||
         A.NoKeyStatistics != B.NoKeyStatistics || A.KeyFields != B.KeyFields ||
         A.KeyDescendingFields != B.KeyDescendingFields;
}

// Looks for changes that reach into the records, the pages, the BLOB blocks or the encryption. The
// password matters only if the new table is encrypted. Fields are compared position by position,
// so merely reordering them calls for a full rebuild as well.
bool NeedsFullRebuild(const TVersoTableStructure& Old, const TVersoTableStructure& New) {
  const TVersoTableProperties& o = Old.Properties;
  const TVersoTableProperties& n = New.Properties;
  if (o.Encrypted != n.Encrypted || (n.Encrypted && o.Password != n.Password) ||
      o.IndexPageSize != n.IndexPageSize || o.BlobBlockSize != n.BlobBlockSize ||
      o.LocaleID != n.LocaleID || Old.Fields.size() != New.Fields.size())
    return true;
  // Safe to index both lists alike, because different field counts have already returned above.
  for (std::size_t i = 0; i < Old.Fields.size(); ++i)
    if (FieldShapeDiffers(Old.Fields[i], New.Fields[i])) return true;
  return false;
}

// The counts are compared first, so that the loop reads the same positions on both sides. The stop
// words come from StopWords, not from the pointer in Properties, so both structures must have that
// list filled in.
bool NeedsIndexRebuild(const TVersoTableStructure& Old, const TVersoTableStructure& New) {
  if (Old.NumberOfIndexes != New.NumberOfIndexes || Old.StopWords != New.StopWords ||
      Old.Properties.TextIndexSpaceChars != New.Properties.TextIndexSpaceChars ||
      Old.Properties.TextIndexIncludeChars != New.Properties.TextIndexIncludeChars)
    return true;
  for (std::int32_t pos = 0; pos <= Old.NumberOfIndexes; ++pos)
    if (IndexDiffers(Old.Indexes[static_cast<std::size_t>(pos)],
                     New.Indexes[static_cast<std::size_t>(pos)]))
      return true;
  return IndexDiffers(Old.Indexes[VersoTextIndexPos], New.Indexes[VersoTextIndexPos]);
}

std::vector<std::string> WordsOf(const TVersoLocaleStringList& List) {
  std::vector<std::string> words;
  for (int i = 0; i < List.Count(); ++i) words.push_back(List.Get(i));
  return words;
}

// The cursor must be open. The result holds copies, so it can still be used after the cursor is
// closed, which the rebuild relies on.
TVersoTableStructure ReadStructure(TVersoCursor& Cursor) {
  TVersoTableManager& table = *Cursor.TableManager();
  TVersoTableStructure result;
  TVersoTableProperties& p = result.Properties;
  p.LocaleID = table.GetLocaleID();
  p.UserMajorVersion = table.GetUserMajorVersion();
  p.UserMinorVersion = table.GetUserMinorVersion();
  p.Encrypted = table.GetEncrypted();
  p.Password = table.GetPassword();
  p.Description = table.GetDescription();
  p.IndexPageSize = table.GetIndexPageSize();
  p.BlobBlockSize = table.GetBlobBlockSize();
  p.LastAutoIncID = table.Data().GetLastAutoIncID();
  // Has to run before the character sets and stop words are read from the cursor below, as it
  // fetches them from the table.
  Cursor.GetTextIndexParams();
  p.TextIndexSpaceChars = Cursor.TextSpaceChars();
  p.TextIndexIncludeChars = Cursor.TextIncludeChars();
  result.StopWords = WordsOf(Cursor.TextStopWords());
  result.Fields = table.Data().FieldDefinitions();
  result.NumberOfIndexes = table.GetIndexCount();
  result.Indexes.resize(VersoIndexSlotCount);
  // Takes every slot, not just those in use, because the text index has a slot of its own that is
  // compared too.
  for (std::int32_t pos = 0; pos < VersoIndexSlotCount; ++pos)
    result.Indexes[static_cast<std::size_t>(pos)] = table.Index().GetIndexDefinition(pos);
  return result;
}

// "Keep" arguments take the table's values.
void ResolveKeptValues(const TVersoTableStructure& Old, TVersoTableProperties& New,
                       std::vector<std::string>& NewStopWords) {
  // Must run before DecideAlterKind: an empty character set, which here means "keep", would
  // otherwise differ from the stored one and cause a rebuild for nothing. Here null or empty keeps
  // the table's values, whereas creating a table takes the engine's defaults.
  const TVersoCharSet empty{};
  // -1 is the mark for "keep"; any other number, 0 included, is taken as the wanted counter.
  if (New.LastAutoIncID == -1) New.LastAutoIncID = Old.Properties.LastAutoIncID;
  NewStopWords = New.TextIndexStopWords ? WordsOf(*New.TextIndexStopWords) : Old.StopWords;
  if (New.TextIndexSpaceChars == empty) New.TextIndexSpaceChars = Old.Properties.TextIndexSpaceChars;
  if (New.TextIndexIncludeChars == empty)
    New.TextIndexIncludeChars = Old.Properties.TextIndexIncludeChars;
}

void SetTextParams(TVersoCursor& Cursor, const TVersoTableStructure& New) {
  TVersoLocaleStringList words;
  for (const std::string& word : New.StopWords) words.Add(word);
  Cursor.SetTextIndexParams(&words, New.Properties.TextIndexSpaceChars,
                            New.Properties.TextIndexIncludeChars);
}

// Changes the open table in place without touching a record or a key, so it fits only alterations
// that DecideAlterKind found to be PropertiesOnly. Field and index counts are then the same on
// both sides, and every update finds its slot.
void AlterProperties(TVersoCursor& Cursor, const TVersoTableStructure& New) {
  TVersoTableManager& table = *Cursor.TableManager();
  // Field positions count from 1, index positions from 0 with the primary index first.
  for (std::size_t i = 0; i < New.Fields.size(); ++i)
    table.Data().UpdateFieldDefinitionByPos(static_cast<std::int32_t>(i + 1), New.Fields[i]);
  for (std::int32_t pos = 0; pos <= New.NumberOfIndexes; ++pos)
    table.Index().UpdateIndexDefinition(pos, New.Indexes[static_cast<std::size_t>(pos)]);
  const TVersoTableProperties& p = New.Properties;
  table.UpdateDataHeader(p.LocaleID, p.UserMajorVersion, p.UserMinorVersion, p.Encrypted,
                         p.Password, p.Description, p.IndexPageSize, p.BlobBlockSize,
                         p.LastAutoIncID);
  SetTextParams(Cursor, New);
  table.FlushBuffers(true, true, true, false, false);
}

// The work table lives in the table's own database when that is in memory
// or when the engine keeps temporary tables in the database, else in the
// session's private directory. Non-null Opened: a database opened for it.
TVersoDatabaseManager& WorkDatabase(TVersoCursor& Cursor, TVersoDatabaseManager*& Opened) {
  TVersoDatabaseManager& db = Database(Cursor);
  Opened = nullptr;
  if (db.InMemory() || db.EngineManager().TempTablesInDatabase) return db;
  std::string dir = Cursor.SessionManager()->PrivateDirectory();
  // Without a private directory the work table goes into the table's own database, and Opened
  // stays null, so the caller has nothing to close.
  if (dir.empty()) return db;
  // File names are appended directly to the directory, so the separator has to be there.
  if (dir.back() != '/') dir += '/';
  Opened = Cursor.SessionManager()->OpenDatabase("", dir, false);
  return *Opened;
}

// Copies the live records of the open old table into the open work table
// at the record level: fields are matched by FieldNum and converted, the
// record keeps its RecordID, and its keys go into every index of the work
// table. What cannot be copied is reported through OnDataLost.
struct TRebuildOptions {
  // Used once the copy is complete, when the files are replaced; the other two options steer what
  // the copier reports on the way.
  bool SuppressBackups = false;
  bool SendProgress = false;
  bool SendDataLost = false;
};

// Both cursors must be open and, like the two structures, outlive the copier, which holds
// references. Each live record starts from a template of defaults, takes the old fields, gets its
// auto-increment value, ID and hash, has its keys built and tested, and is stored only then. The
// progress and data-loss handlers are those of the old cursor.
class TRecordCopier {
public:
  TRecordCopier(TVersoCursor& Old, TVersoCursor& Work, const TVersoTableStructure& OldShape,
                const TVersoTableStructure& New, const TRebuildOptions& Options)
      : FOld(Old), FWork(Work), FOldShape(OldShape), FNew(New), FOptions(Options),
        FWorkFields(Work.TableManager()->Data().FieldDefinitions()),
        FDefaultRecord(static_cast<std::size_t>(Work.RecordSize())) {
    for (const TVersoFieldDefinition& field : FWorkFields) PutDefault(field);
    PutMomentDefaults();
  }

  // False when a handler stopped the copy.
  bool Run() {
    const std::int32_t used = FOld.TableManager()->Data().IOBlocksUsed();
    std::vector<std::uint8_t> oldRecord(static_cast<std::size_t>(FOld.RecordSize()));
    // Must be finished before the first record is copied, because a blank field takes its number
    // as soon as its record comes up.
    CountCopiedAutoIncValues();
    for (std::int32_t number = 1; number <= used && !FStopped; ++number) {
      // An unreadable record ends the whole rebuild with an error instead of being skipped; the
      // old table's files are still in place at this point.
      if (!FOld.ReadRecordInto(number, oldRecord.data())) Raise(FOld, VERSO_FILECORRUPT);
      // Status 0 marks a live record. Any other is left behind, so the rebuilt table has no
      // deleted records from the old one.
      if (GetRecordStatus(oldRecord.data()) != 0) continue;
      CopyRecord(oldRecord.data());
      // The product is taken in 64 bits, since number * 100 passes the 32-bit range from record
      // 21474837 on. Record 50 of 200 gives 25.
      Progress(static_cast<std::uint16_t>(static_cast<std::int64_t>(number) * 100 / used));
    }
    // Skipped records report nothing, and the step may pass over the end, so the final 100 is sent
    // here. A table without records reports 100 at once.
    if (!FStopped && FLastPercent < 100) Report(100);
    return !FStopped;
  }

private:
  // Default texts that begin with CURRENT_ stand for a moment in time, except in string fields,
  // where they are plain text, and in BLOB fields, which take no default here.
  static bool MomentDefault(const TVersoFieldDefinition& Field) {
    return UpperCaseName(Field.Default).rfind("CURRENT_", 0) == 0 && Field.DataType != TypeBlob &&
           Field.DataType != TypeString;
  }

  // A literal default goes into the template of every copied record.
  void PutDefault(const TVersoFieldDefinition& Field) {
    const std::string& text = Field.Default;
    if (text.empty() || MomentDefault(Field) || Field.DataType == TypeBlob) return;
    // The conversion works in place, so the buffer has to hold both the text with its closing zero
    // and the converted value. The default "12" goes in as the bytes '1', '2', 0 with a source
    // size of 3.
    std::vector<std::uint8_t> value(std::max<std::size_t>({text.size() + 1, Field.DataSize, 34}));
    std::copy(text.begin(), text.end(), value.begin());
    // A default that does not convert is passed over, and the field stays null in the template.
    if (Field.DataType != TypeString &&
        !ConvertFieldValue(TypeString, static_cast<std::uint16_t>(text.size() + 1), 0,
                           Field.DataType, Field.DataSize, Field.DataDecimals, value.data(),
                           value.size()))
      return;
    // DataSize includes the closing zero: with a DataSize of 6 the default "abcdefgh" is cut to
    // "abcde".
    if (Field.DataType == TypeString) value[Field.DataSize - 1u] = 0;
    // A field takes DataSize + 1 bytes in the record: first a byte that is 1 for a value and 0 for
    // null, then the value at Offset + 1.
    FDefaultRecord[Field.Offset] = 1;
    std::copy_n(value.begin(), Field.DataSize, FDefaultRecord.begin() + Field.Offset + 1);
  }

  // CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP take the moment of the
  // rebuild, converted as a new record of the work table converts them.
  void PutMomentDefaults() {
    // A blank record of the work table already has these defaults converted, so they are copied
    // from it together with the null byte. This is done once, so all copied records carry the same
    // moment.
    std::vector<std::uint8_t> fresh(FDefaultRecord.size());
    FWork.InitRecord(fresh.data());
    for (const TVersoFieldDefinition& field : FWorkFields) {
      if (!MomentDefault(field)) continue;
      const std::size_t size = static_cast<std::size_t>(field.DataSize) + 1;
      std::copy_n(fresh.begin() + field.Offset, size, FDefaultRecord.begin() + field.Offset);
    }
  }

  void Progress(std::uint16_t Percent) {
    const std::uint16_t step = FOld.SessionManager()->GetProgressPercent();
    // With a step of 5 and a last report of 40, 44 is passed over and 45 is sent.
    if (Percent >= FLastPercent + step) Report(Percent);
  }

  void Report(std::uint16_t Percent) {
    FLastPercent = Percent;
    if (FOptions.SendProgress && FOld.OnProgress) FOld.OnProgress(Percent);
  }

  // Callers pass cause 1 for a key that a unique index already holds, 3 for a field the new table
  // lacks and 4 for a value that does not convert. The handler has two separate answers: to end
  // the copy, or to go on without being asked again. With no handler the loss passes in silence
  // and the copy goes on.
  void Lost(std::uint8_t Cause, const std::string& Context) {
    if (FStopAsking || !FOptions.SendDataLost || !FOld.OnDataLost) return;
    bool carryOn = true;
    FOld.OnDataLost(Cause, Context, carryOn, FStopAsking);
    if (!carryOn) FStopped = true;
  }

  void CopyField(const TVersoFieldDefinition& From, const std::uint8_t* OldRecord,
                 std::uint8_t* NewRecord) {
    const std::size_t pos = NewPosition(From.FieldNum);
    // The size of the list means "not found": the field was dropped. This is told for each record,
    // even one whose field is null.
    if (pos == FNew.Fields.size()) return Lost(3, From.FieldName);
    // FWorkFields and FNew.Fields have the same order, since Renumbered changes the numbers but
    // not the positions, so one position serves both.
    const TVersoFieldDefinition& to = FWorkFields[pos];
    // A null stays null. It must overwrite the template, or the new field's default would take its
    // place; defaults are meant for fields the old table did not have.
    if (OldRecord[From.Offset] == 0) {
      NewRecord[to.Offset] = 0;
      std::fill_n(NewRecord + to.Offset + 1, to.DataSize, 0);
      return;
    }
    if (From.DataType == TypeBlob || to.DataType == TypeBlob)
      return CopyBlobField(From, OldRecord, pos, NewRecord);
    // A value that does not convert leaves the field at its default.
    if (!ConvertValue(From, OldRecord, to, NewRecord)) Lost(4, to.FieldName);
  }

  // False when the old field's (non-null, non-BLOB) value does not convert.
  static bool ConvertValue(const TVersoFieldDefinition& From, const std::uint8_t* OldRecord,
                           const TVersoFieldDefinition& To, std::uint8_t* NewRecord) {
    // Large enough for the value before and after, as the conversion happens in this buffer.
    // NewRecord is not touched until the conversion has succeeded, and that is what leaves the
    // default standing after a failure.
    std::vector<std::uint8_t> value(std::max<std::size_t>({From.DataSize, To.DataSize, 34}) + 1);
    std::copy_n(OldRecord + From.Offset + 1, From.DataSize, value.begin());
    const bool same = From.DataType == To.DataType && From.DataSize == To.DataSize;
    if (!same && !ConvertFieldValue(From.DataType, From.DataSize, From.DataDecimals, To.DataType,
                                    To.DataSize, To.DataDecimals, value.data(), value.size()))
      return false;
    // Closes a string that was shortened: going from a DataSize of 21 to 11 keeps the first 10
    // bytes of text.
    if (To.DataType == TypeString) value[To.DataSize - 1u] = 0;
    NewRecord[To.Offset] = 1;
    std::copy_n(value.begin(), To.DataSize, NewRecord + To.Offset + 1);
    return true;
  }

  // The copied records bring their auto-increment values along wherever
  // they stand in the file; a blank field numbered before a later record's
  // value would otherwise get that value twice. So the counter starts past
  // every value the copy will store.
  void CountCopiedAutoIncValues() {
    // Pairs each old field with the auto-increment field it will fill. Hidden and expression
    // fields are left out here because CopyRecord does not copy them either.
    std::vector<std::pair<const TVersoFieldDefinition*, const TVersoFieldDefinition*>> pairs;
    for (const TVersoFieldDefinition& from : FOldShape.Fields) {
      const std::size_t pos = NewPosition(from.FieldNum);
      if (pos == FNew.Fields.size() || from.DataType == TypeBlob || from.Hidden ||
          from.ExpressionField || !IsAutoIncField(FWorkFields[pos]))
        continue;
      pairs.emplace_back(&from, &FWorkFields[pos]);
    }
    // Spares a second pass over the whole file when no old field feeds an auto-increment field.
    if (pairs.empty()) return;
    TVersoTableManager& table = *FWork.TableManager();
    // Starts from the work table's counter, so the counter can rise but not fall. Take a counter
    // of 6, a first record that is blank and a second that holds 7: counting makes it 7 before the
    // copy, so the blank field gets a number past 7 and not 7 itself.
    std::int32_t highest = table.GetLastAutoIncID();
    const std::int32_t used = FOld.TableManager()->Data().IOBlocksUsed();
    std::vector<std::uint8_t> oldRecord(static_cast<std::size_t>(FOld.RecordSize()));
    // A scratch record. It is read only after a conversion has succeeded, so what an earlier
    // record left in it does no harm.
    std::vector<std::uint8_t> converted(FDefaultRecord.size());
    for (std::int32_t number = 1; number <= used; ++number) {
      if (!FOld.ReadRecordInto(number, oldRecord.data())) Raise(FOld, VERSO_FILECORRUPT);
      if (GetRecordStatus(oldRecord.data()) != 0) continue;
      for (const auto& [from, to] : pairs)
        if (oldRecord[from->Offset] != 0 &&
            ConvertValue(*from, oldRecord.data(), *to, converted.data()))
          highest = std::max(highest, GetInt32LE(converted.data() + to->Offset + 1));
    }
    table.SetLastAutoIncID(highest);
  }

  // A BLOB's bytes go to a BLOB as they are; another value becomes a BLOB
  // of its bytes (a string's text); a BLOB does not become another type.
  void CopyBlobField(const TVersoFieldDefinition& From, const std::uint8_t* OldRecord,
                     std::size_t Pos, std::uint8_t* NewRecord) {
    const TVersoFieldDefinition& to = FWorkFields[Pos];
    if (to.DataType != TypeBlob) return Lost(4, to.FieldName);
    std::vector<std::uint8_t> value;
    if (From.DataType == TypeBlob) {
      value = FOld.ReadBlobValue(From, OldRecord);
    } else {
      const std::uint8_t* bytes = OldRecord + From.Offset + 1;
      std::size_t length = From.DataSize;
      // The length is bounded by the field, so a string that fills it without a closing zero is
      // not read past its end.
      if (From.DataType == TypeString) length = strnlen(reinterpret_cast<const char*>(bytes), length);
      value.assign(bytes, bytes + length);
    }
    std::fill_n(NewRecord + to.Offset + 1, to.DataSize, 0);
    // A value of no bytes becomes null, and nothing is queued for it.
    NewRecord[to.Offset] = value.empty() ? 0 : 1;
    // The bytes only wait here: they can be written once the record has a slot in the work table.
    // Pos + 1 is the field's number there, as fields are numbered by position.
    if (!value.empty()) FBlobValues.push_back({static_cast<std::uint16_t>(Pos + 1), std::move(value)});
  }

  // Writes the copied BLOB values into chains of the new record's slot.
  void StoreBlobValues(std::uint8_t* Record) {
    // Record must be the buffer of the allocated slot, not the copier's own draft: opening and
    // filling a BLOB changes the field in the record, and Store writes that buffer out afterwards.
    if (FBlobValues.empty()) return;
    for (auto& [fieldPos, value] : FBlobValues) {
      FWork.OpenBlob(fieldPos, Record, BlobOpenReadWrite, true, true);
      FWork.PutBlob(fieldPos, Record, true, static_cast<std::int32_t>(value.size()), value.data(), 0);
    }
    FBlobValues.clear();
    // The steps depend on each other: signatures and buffers are dealt with while the BLOBs are
    // still open, and the BLOBs are freed last, so that the next record starts with none open.
    FWork.Blobs().UpdateBlobSignatures(Record, true);
    FWork.Blobs().WriteBlobBuffers();
    FWork.Blobs().UpdateBlobBlocks(Record, false, true);
    FWork.FreeAllBlobs(false);
  }

  // Finds a field by its number in the new definitions as the caller gave them, before
  // renumbering; returns the list's size when there is none.
  std::size_t NewPosition(std::uint16_t FieldNum) const {
    for (std::size_t i = 0; i < FNew.Fields.size(); ++i)
      if (FNew.Fields[i].FieldNum == FieldNum) return i;
    return FNew.Fields.size();
  }

  // The keys of the record for every index, or false (data loss reported)
  // when a unique index holds one already.
  bool BuildKeys(const std::uint8_t* Record, std::vector<std::vector<std::uint8_t>>& Keys) {
    // All keys are made and tested before anything is stored, so a record that breaks a unique
    // index leaves nothing to take back. Keys ends up with one entry per index, in position order,
    // as Store expects.
    TVersoTableManager& table = *FWork.TableManager();
    for (std::int32_t pos = 0; pos <= FNew.NumberOfIndexes; ++pos) {
      const TVersoIndexDefinition& index = table.Index().GetIndexDefinition(pos);
      std::vector<std::uint8_t> key(index.KeySize);
      BuildRecordKey(table, index, table.GetLocaleID(), Record, key.data());
      if (index.KeyUnique) {
        // The tree is given only a pointer to the comparison, so the comparison has to live as
        // long as the tree is used.
        TVersoKeyComparison comparison(index, FWorkFields, table.GetLocaleID(), false);
        TVersoIndexTree tree(table.Index(), pos, &FWork);
        tree.SetKeyComparison(&comparison);
        if (tree.IndexKeyExists(key.data())) {
          Lost(1, pos == 0 ? std::string("Primary") : index.IndexName);
          return false;
        }
      }
      Keys.push_back(std::move(key));
    }
    return true;
  }

  void CopyRecord(const std::uint8_t* OldRecord) {
    std::vector<std::uint8_t> record = FDefaultRecord;
    // A record refused by BuildKeys leaves its queued BLOB values behind; without this they would
    // be written into the next record stored.
    FBlobValues.clear();
    for (const TVersoFieldDefinition& field : FOldShape.Fields)
      if (!field.Hidden && !field.ExpressionField) CopyField(field, OldRecord, record.data());
    // The handler asked to stop while this record's fields were being copied, so the record is not
    // stored.
    if (FStopped) return;
    // As an append: a blank auto-increment field takes the next value, and
    // the hash leaves BLOB contents out.
    FWork.SetAutoIncFields(record.data(), false);
    // ID and hash have to be in the record before the keys are built, because an index may key on
    // either of them. The hash in turn comes after the last change to the fields.
    PutRecordID(record.data(), GetRecordID(OldRecord));
    PutRecordHash(record.data(), FWork.CalcRecordHash(record.data()));
    std::vector<std::vector<std::uint8_t>> keys;
    // Skips this record alone; the copy goes on unless the handler ended it.
    if (!BuildKeys(record.data(), keys)) return;
    Store(record, keys);
    FWork.SetAutoIncFields(record.data(), true);
  }

  // Puts a finished record into the work table: slot, contents, BLOB values, count, then keys. The
  // keys refer to the record by the physical number of the slot, so the slot must be allocated
  // first.
  void Store(std::vector<std::uint8_t>& Record, const std::vector<std::vector<std::uint8_t>>& Keys) {
    TVersoTableManager& table = *FWork.TableManager();
    TVersoRecordBuffer* stored = nullptr;
    if (!FWork.AllocateRecord(stored)) Raise(FWork, VERSO_FILECORRUPT);
    const std::int32_t number = stored->Number();
    // Copies only what follows the prefix. The slot's own prefix is kept, and status, ID and hash
    // are set in it one by one.
    std::copy(Record.begin() + VersoRecordPrefixSize, Record.end(),
              stored->Data() + VersoRecordPrefixSize);
    stored->SetStatus(0);
    stored->SetID(GetRecordID(Record.data()));
    stored->SetHash(GetRecordHash(Record.data()));
    stored->SetDirty(true);
    // Comes before the buffer is handed back, so that what the BLOB writes changed in the record
    // is stored with it.
    StoreBlobValues(stored->Data());
    FWork.PutRecordBuffer(stored);
    table.IncRecordCount();
    // Covers the primary and secondary indexes only. The text index is built in one go after the
    // copy.
    for (std::int32_t pos = 0; pos <= FNew.NumberOfIndexes; ++pos) {
      const TVersoIndexDefinition& index = table.Index().GetIndexDefinition(pos);
      TVersoKeyComparison comparison(index, FWorkFields, table.GetLocaleID(), false);
      TVersoIndexTree tree(table.Index(), pos, &FWork);
      tree.SetKeyComparison(&comparison);
      tree.InsertIndexKey(Keys[static_cast<std::size_t>(pos)].data(), number);
    }
  }

  TVersoCursor& FOld;
  TVersoCursor& FWork;
  const TVersoTableStructure& FOldShape;
  const TVersoTableStructure& FNew;
  TRebuildOptions FOptions;
  std::vector<TVersoFieldDefinition> FWorkFields;
  std::vector<std::uint8_t> FDefaultRecord;
  // The current record's BLOB values, each with its field position counted from 1.
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> FBlobValues;
  std::int32_t FLastPercent = 0;
  // Ends only the questions about lost data; FStopped is what ends the copy.
  bool FStopAsking = false;
  bool FStopped = false;
};

// The work table's definitions: fields numbered by position, key fields
// following them.
TVersoTableStructure Renumbered(const TVersoTableStructure& New) {
  // Fields numbered 1, 5, 2 become 1, 2, 3, so an index on field 5 moves to 2 and one on field 2
  // moves to 3. The old numbers are looked up in New, since the fields in the copy have already
  // been renumbered.
  TVersoTableStructure work = New;
  for (std::size_t i = 0; i < work.Fields.size(); ++i)
    work.Fields[i].FieldNum = static_cast<std::uint16_t>(i + 1);
  for (TVersoIndexDefinition& index : work.Indexes)
    for (std::uint16_t& keyField : index.KeyFields) {
      if (keyField == 0 || IsPseudoField(keyField)) continue;
      for (std::size_t i = 0; i < New.Fields.size(); ++i)
        if (New.Fields[i].FieldNum == keyField) {
          keyField = static_cast<std::uint16_t>(i + 1);
          // Needed for more than speed: keyField has just changed. In the example 5 has become 2,
          // and going on would meet the field once numbered 2 and turn it into 3.
          break;
        }
    }
  return work;
}

// Builds the work table from the old (open) cursor's records; the old
// cursor is closed on return. True when the copy ran to the end.
bool BuildWorkTable(TVersoCursor& Cursor, TVersoDatabaseManager& WorkDb,
                    const std::string& WorkName, const TVersoTableStructure& Old,
                    const TVersoTableStructure& New, const TRebuildOptions& Options) {
  TVersoCursor work(&WorkDb);
  work.SetTableName(WorkName);
  // Errors should name the table the user is altering, not the temporary name.
  work.SetErrorTableName(Cursor.ProperTableName());
  work.Exclusive = true;
  work.AlteringStructure = true;
  TVersoTableStructure shape = Renumbered(New);
  // The copied records keep their values, so the counter must not start below the old one: an old
  // counter of 120 and a wanted 50 give 120.
  shape.Properties.LastAutoIncID =
      std::max(Old.Properties.LastAutoIncID, New.Properties.LastAutoIncID);
  TVersoLocaleStringList words;
  for (const std::string& word : New.StopWords) words.Add(word);
  // Only a pointer is passed on, so words must stay alive until CreateTable has returned.
  shape.Properties.TextIndexStopWords = &words;
  CreateTable(work, shape.Properties, true, shape.Fields, shape.NumberOfIndexes, shape.Indexes,
              true);
  TRecordCopier copier(Cursor, work, Old, New, Options);
  const bool complete = copier.Run();
  // Store leaves the word keys out, so they are built here from the copied records. A copy that
  // was stopped skips this, as its table is thrown away.
  if (complete) work.TextIndex().RebuildTextIndex();
  // The records kept their IDs, so the next new one has to continue from the old table's last ID.
  // Both tables must still be open for this.
  work.TableManager()->Data().SetLastRecordID(Cursor.TableManager()->Data().GetLastRecordID());
  work.CloseCursor();
  // The old table has to be closed before its files can be renamed.
  Cursor.CloseCursor();
  return complete;
}

// Leaves the cursor closed in every case. The old files are replaced only after a complete copy; a
// stop by the handler or an error leaves the table as it was and discards the work table.
void RebuildTable(TVersoCursor& Cursor, const TVersoTableStructure& Old,
                  const TVersoTableStructure& New, const TRebuildOptions& Options) {
  TVersoDatabaseManager& db = Database(Cursor);
  TVersoDatabaseManager* opened = nullptr;
  TVersoDatabaseManager* workDb = &WorkDatabase(Cursor, opened);
  const std::string workName = ProperTableNameOf(workDb->GetTempTableName());
  const std::string tableName = ProperTableNameOf(Cursor.TableName());
  // Declared before the guard below and therefore run after it: the work table is deleted while
  // its database is still open.
  const TScopeExit closeWorkDatabase(
      [&] {
        if (opened) Cursor.SessionManager()->CloseDatabase(opened);
      },
      "RebuildTable");
  const TScopeFail discardWorkTable(
      [&] {
        Cursor.CloseCursor();
        // The error may have come before the work table was created or after its files were moved
        // away, so its existence is tested first.
        if (workDb->TableExists(workName, false, false)) workDb->DeleteTable(workName);
      },
      "RebuildTable");
  const bool complete = BuildWorkTable(Cursor, *workDb, workName, Old, New, Options);
  // A stopped copy is not an error: the work table is deleted and the call returns normally. A
  // database in memory keeps no backups.
  if (complete)
    ReplaceTableFiles(db.EngineManager(), db.InMemory(), db.Directory(), tableName,
                      workDb->Directory(), workName, Options.SuppressBackups || db.InMemory());
  else
    workDb->DeleteTable(workName);
}

}  // namespace

TVersoTableStructure ReadTableStructure(TVersoCursor& Cursor) { return ReadStructure(Cursor); }

TVersoDatabaseManager& WorkDatabaseFor(TVersoCursor& Cursor, TVersoDatabaseManager*& Opened) {
  return WorkDatabase(Cursor, Opened);
}

// Tests the heavier kind first, because a table that needs a full rebuild may have changed indexes
// too. The "keep" arguments must have been resolved in New.
TVersoAlterKind DecideAlterKind(const TVersoTableStructure& Old, const TVersoTableStructure& New) {
  if (NeedsFullRebuild(Old, New)) return TVersoAlterKind::FullRebuild;
  if (NeedsIndexRebuild(Old, New)) return TVersoAlterKind::IndexRebuild;
  return TVersoAlterKind::PropertiesOnly;
}

// The cursor comes in closed and goes back closed, on success and on error alike.
void AlterTable(TVersoCursor& Cursor, TVersoTableProperties Properties, bool SuppressBackups,
                bool SendProgress, bool SendDataLost, std::vector<TVersoFieldDefinition> Fields, std::int32_t NumberOfIndexes,
                TVersoIndexSlots Indexes) {
  // Checks before the table is opened, so faulty definitions are refused without touching any
  // file.
  PrepareStructureChange(Cursor, Properties, Fields, NumberOfIndexes, Indexes);
  Cursor.OpenCursor();
  const TScopeFail close([&Cursor] { Cursor.CloseCursor(); }, "AlterTable");
  const TVersoTableStructure old = ReadStructure(Cursor);
  TVersoTableStructure wanted{Properties, std::move(Fields), NumberOfIndexes,
                              std::move(Indexes), {}};
  ResolveKeptValues(old, wanted.Properties, wanted.StopWords);
  // The words have been copied into StopWords by now; dropping the pointer keeps the caller's list
  // from being used further on.
  wanted.Properties.TextIndexStopWords = nullptr;
  const TVersoAlterKind kind = DecideAlterKind(old, wanted);
  if (kind == TVersoAlterKind::PropertiesOnly) {
    AlterProperties(Cursor, wanted);
    Cursor.CloseCursor();
    return;
  }
  // IndexRebuild takes this path too: the records are copied into a work table and all indexes are
  // built there, just as for FullRebuild.
  RebuildTable(Cursor, old, wanted, {SuppressBackups, SendProgress, SendDataLost});
}
