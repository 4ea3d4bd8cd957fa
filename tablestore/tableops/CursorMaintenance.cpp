// Verification and repair of a table: one pass over the physical records
// checks each record's ID, hash and index keys and that the free chain
// links exactly the deleted records, then the index trees
// against the count, then (when anything did not match, when asked, or
// when a writer died between the data and the index file) the indexes are
// built again from the records, and last the header counters are checked
// against what the records hold. Every finding is a log line; a repair
// mends as it goes and writes on close.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/DateTime.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/core/OSFiles.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/CursorBlobs.h"
#include "tablestore/cursor/CursorTextIndex.h"
#include "tablestore/cursor/IndexKeys.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/BlobFile.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/EngineHooks.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/MaintenanceEvents.h"
#include "tablestore/tableops/TableCreation.h"

namespace {

// The highest value an auto-increment counter can take.
constexpr std::int32_t HighestCounter = std::numeric_limits<std::int32_t>::max();

// A read or write the files refused. Past one the repair would tell of
// records it never saw or mended only in memory: it ends with the error.
// A read that came back short without a system error ran past the end of
// a damaged file instead: that is a finding like any other damage.
bool IsFileFailure(const std::exception& Error) {
  const auto* engine = dynamic_cast<const EVersoEngineError*>(&Error);
  if (engine == nullptr) return false;
  const std::uint16_t code = engine->ErrorCode();
  if (code == VERSO_READERR) return engine->OSErrorCode() != 0;
  return code == VERSO_WRITEERR || (code >= VERSO_OSENOENT && code <= VERSO_OSUNKNOWN);
}

// The findings of the check after a repair that failed it, in the repair's
// log and in the diagnostic log (where they stay when the caller asked for
// no log): the start and end lines of the check say nothing.
void TellFailedCheck(const std::string& Table, const std::vector<std::string>& Lines,
                     const TVersoLogEvent& Log) {
  const std::string heading = "Check after repair of table " + Table;
  if (Log) Log(heading + " failed");
  for (const std::string& line : Lines) {
    if (line.rfind("Verification of table ", 0) == 0) continue;
    if (Log) Log(heading + " found: " + line);
    LogWarning("TVersoCursor::RepairTable",
               "Pruefung nach Reparatur von " + Table + " fehlgeschlagen: " + line);
  }
}

std::string RecordText(std::int32_t Number, std::int32_t ID) {
  return std::to_string(Number) + " (logical record ID of " + std::to_string(ID) + ")";
}

// An index definition as the repair log names it: the key fields in
// order, then uniqueness, direction and case.
std::string DefinitionText(const TVersoIndexDefinition& Definition,
                           const std::vector<TVersoFieldDefinition>& Fields) {
  std::string text;
  const std::int32_t count = std::min<std::int32_t>(Definition.KeyFieldCount, VersoMaxKeyFields);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint16_t number = Definition.KeyFields[i];
    std::string name = "#" + std::to_string(number);
    if (number == VersoRecordIDFieldNum) name = "RecordID";
    else if (number == VersoRecordHashFieldNum) name = "RecordHash";
    else if (number >= 1 && number <= Fields.size()) name = Fields[number - 1].FieldName;
    if (Definition.KeyDescendingFields[i]) name += " descending";
    text += (i == 0 ? "" : ", ") + name;
  }
  text += Definition.KeyUnique ? "; unique" : "; not unique";
  text += Definition.KeyDescending ? "; descending" : "; ascending";
  text += Definition.KeyCaseInsensitive ? "; case-insensitive" : "; case-sensitive";
  return text;
}

// Records spread over the table whose keys show what an index's pages were
// built by: few, as each is looked up in every index.
constexpr std::int32_t SampledRecords = 16;
// Sampled records by their numbers.
using TSampledRows = std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>>;

// Copies of the table's files under the backup extensions, taken before a
// repair writes anything, so that a repair that fails or dies part-way
// leaves the table as it was beside the mended one.
class TRepairBackup {
public:
  TRepairBackup(const TVersoTableManager& Table, TVersoDatabaseManager& Database) {
    if (Database.InMemory()) return;
    TVersoEngineManager& engine = Database.EngineManager();
    const std::string& directory = Database.Directory();
    const std::pair<std::string, std::string> kinds[] = {
        {engine.DataExtension(), engine.DataBackupExtension},
        {engine.IndexExtension, engine.IndexBackupExtension},
        {engine.BlobExtension, engine.BlobBackupExtension}};
    // Every earlier backup goes first, also one of a file the table lacks
    // now: the backups left must all be of the one state taken here.
    std::vector<std::string> earlier;
    for (const auto& [extension, backupExtension] : kinds)
      earlier.push_back(Table.FileNameFor(directory, backupExtension));
    Check(Database, Table, engine.DeleteExistingFiles(earlier, false));
    for (const auto& [extension, backupExtension] : kinds)
      Keep(Table.FileNameFor(directory, extension), Table.FileNameFor(directory, backupExtension));
    // The repair writes the table in place next: a power loss must find
    // the backups' names and content on the disk.
    if (FCopies.empty()) return;
    Check(Database, Table, VersoFlushFolder(directory));
  }

  void Remove() noexcept {
    std::error_code ignored;
    for (const std::string& copy : FCopies) std::filesystem::remove(copy, ignored);
  }

private:
  static void Check(TVersoDatabaseManager& Database, const TVersoTableManager& Table,
                    std::int32_t Result) {
    if (Result < 0)
      Database.EngineManager().RaiseError(static_cast<std::uint16_t>(-Result), {}, {},
                                          Database.Directory(), Table.TableName());
  }

  // The copy gets its name only when it is whole, so that a backup file
  // found after a death is never a part of one.
  void Keep(const std::string& Original, const std::string& Copy) {
    if (!std::filesystem::exists(Original)) return;
    const std::string part = Copy + ".part";
    std::filesystem::copy_file(Original, part, std::filesystem::copy_options::overwrite_existing);
    try {
      ForceTableFileToDisk(part);
    } catch (...) {
      std::error_code ignored;
      std::filesystem::remove(part, ignored);
      throw;
    }
    std::filesystem::rename(part, Copy);
    FCopies.push_back(Copy);
  }

  std::vector<std::string> FCopies;
};

// Rows the repair must take out of the table because another row holds
// their unique key are kept whole in a table beside it, named after the
// table with "_Lost" (a number follows when a table of that name has
// other fields): backups do not last, as the next rebuild replaces them.
// The kept rows get record IDs of their own; their fields, BLOB values
// included, are copied as they are.
class TLostRows {
public:
  explicit TLostRows(TVersoCursor& Source) : FSource(Source) {}

  // Copies the rows; a failure raises before the caller drops anything.
  std::string Keep(const std::vector<std::int32_t>& Numbers) {
    const TVersoTableStructure shape = ReadTableStructure(FSource);
    TVersoCursor lost(FSource.DatabaseManager());
    lost.SetTableName(FreeName(shape.Fields));
    lost.SetErrorTableName(FSource.ProperTableName());
    lost.Exclusive = true;
    lost.SuppressTriggers = true;
    Open(lost, shape);
    try {
      for (const std::int32_t number : Numbers) CopyRow(number, lost);
      lost.CloseCursor();
    } catch (...) {
      lost.CloseCursor();
      throw;
    }
    return lost.TableName();
  }

private:
  static bool SameFields(TVersoCursor& Lost, const std::vector<TVersoFieldDefinition>& Fields) {
    Lost.OpenCursor();
    bool same = Lost.FieldCount() == Fields.size();
    for (std::size_t i = 0; same && i < Fields.size(); ++i) {
      const TVersoFieldDefinition& field = *Lost.FieldDefinition(static_cast<std::int32_t>(i + 1));
      same = field.FieldName == Fields[i].FieldName && field.DataType == Fields[i].DataType &&
             field.DataSize == Fields[i].DataSize;
    }
    Lost.CloseCursor();
    return same;
  }

  std::string FreeName(const std::vector<TVersoFieldDefinition>& Fields) {
    TVersoDatabaseManager& db = *FSource.DatabaseManager();
    const std::string base = FSource.TableName() + "_Lost";
    for (int number = 1;; ++number) {
      const std::string name = number == 1 ? base : base + std::to_string(number);
      if (!db.TableExists(name, false, false)) return name;
      TVersoCursor existing(&db);
      existing.SetTableName(name);
      existing.Exclusive = true;
      if (SameFields(existing, Fields)) return name;
    }
  }

  void Open(TVersoCursor& Lost, const TVersoTableStructure& Shape) {
    if (FSource.DatabaseManager()->TableExists(Lost.TableName(), false, false)) {
      Lost.OpenCursor();
      return;
    }
    TVersoTableProperties properties = Shape.Properties;
    properties.LastAutoIncID = -1;
    CreateTable(Lost, properties, false, Shape.Fields, 0, TVersoIndexSlots(VersoIndexSlotCount),
                true);
  }

  void CopyRow(std::int32_t Number, TVersoCursor& Lost) {
    std::vector<std::uint8_t> row(FSource.RecordSize());
    if (!FSource.ReadRecordInto(Number, row.data())) FSource.RaiseError(VERSO_FILECORRUPT);
    std::vector<std::uint8_t> kept(Lost.RecordSize(), 0);
    Lost.InitRecord(kept.data());
    try {
      for (std::uint16_t pos = 1; pos <= Lost.FieldCount(); ++pos) CopyField(pos, row, kept, Lost);
      Lost.AppendRecord(kept.data(), false, true, true, true, false);
    } catch (...) {
      Lost.FreeAllBlobs(true);
      throw;
    }
    Lost.FreeAllBlobs(true);
  }

  void CopyField(std::uint16_t Pos, const std::vector<std::uint8_t>& Row,
                 std::vector<std::uint8_t>& Kept, TVersoCursor& Lost) {
    const TVersoFieldDefinition& from = *FSource.FieldDefinition(Pos);
    const TVersoFieldDefinition& to = *Lost.FieldDefinition(Pos);
    if (from.DataType != vdtBlob) {
      std::copy_n(Row.begin() + from.Offset, from.DataSize + 1u, Kept.begin() + to.Offset);
      return;
    }
    const std::vector<std::uint8_t> value = FSource.ReadBlobValue(from, Row.data());
    if (value.empty()) return;
    Lost.OpenBlob(Pos, Kept.data(), BlobOpenReadWrite);
    Lost.PutBlob(Pos, Kept.data(), false, static_cast<std::int32_t>(value.size()), value.data(), 0);
  }

  TVersoCursor& FSource;
};

}  // namespace

struct TCursorTableWork::TRepairRun {
  TRepairRun(TVersoCursor& Cursor, bool VerifyOnly, bool FixBlobSignatures,
             bool ForceIndexRebuild, bool RecoverDeletedRecords)
      : C(Cursor), Table(*Cursor.FTableManager), Verify(VerifyOnly),
        FixSignatures(FixBlobSignatures && !VerifyOnly),
        Forced(ForceIndexRebuild || RecoverDeletedRecords), Recover(RecoverDeletedRecords),
        MarkedBefore(Cursor.FTableManager->Data().IndexesPending()) {}

  bool Run() {
    Log(Opening() + "started at " + DateTimeToStr(Now()));
    const std::int32_t freeHead = Table.GetNextFreeRecordNumber();
    if (!Verify) MarkInterrupted();
    const bool layoutTold = CheckHeaders();
    if (!layoutTold || !Table.Data().FieldLayoutHolds()) {
      // Read by these definitions every record would come apart.
      if (layoutTold) Log("Records cannot be read by the field definitions in the table header");
      // Whatever would be mended here would be mended by a layout the
      // repair cannot vouch for: the files stay as they came.
      if (!Verify) Table.AbandonHeldMark(MarkedBefore);
      Log(Opening() + "completed at " + DateTimeToStr(Now()));
      return false;
    }
    if (!Verify) FollowMendedHeader();
    const std::set<std::int32_t> chain = FreeChain(freeHead);
    CheckRecords();
    CheckFreeBlocks();
    CheckFreeChain(chain);
    CheckRecordCount();
    CheckFreePages();
    if (IndexesValid && !Forced) CheckIndexTrees();
    if (IndexesValid && !Forced) CheckWordIndexLeftovers();
    if (Forced || !IndexesValid) RebuildIndexes();
    CheckCounters();
    if (!Verify) WriteMendedTable();
    Log(Opening() + "completed at " + DateTimeToStr(Now()));
    return Valid;
  }

  // From here on a repair changes the files in place and may end anywhere:
  // the interrupted-write mark goes to the disk first, so that the next
  // open builds the indexes anew from the records instead of trusting
  // what a repair left half done.
  void MarkInterrupted() { Table.HoldInterruptedWriteMark(); }

  // The mended table goes to the disk whole while the mark still stands;
  // only then does the mark go (it stays when the table came with it and
  // its indexes were not built again).
  void WriteMendedTable() {
    C.TextIndex().WriteTextIndexParams();
    Table.FlushBuffers(false, true, true, true, false);
    Table.ReleaseInterruptedWriteMark(MarkedBefore && !Rebuilt);
  }

  TVersoCursor& C;
  TVersoTableManager& Table;
  const bool Verify;
  const bool FixSignatures;
  const bool Forced;
  const bool Recover;
  // The interrupted-write mark the table came with.
  const bool MarkedBefore;
  bool Rebuilt = false;
  bool Valid = true;
  bool IndexesValid = true;
  bool RecordsLost = false;
  std::int32_t Counted = 0;
  // The records the data header counted before its repair.
  std::int32_t CountedSlots = 0;
  std::int32_t HighestID = 0;
  std::int32_t HighestAutoInc = 0;
  std::int32_t FreeHead = 0;
  // Word keys the records call for; -1 once a record's words could not be
  // read (its BLOB finding says why).
  std::int64_t WordKeys = 0;
  std::unordered_set<std::int32_t> SeenIDs;
  // BLOB blocks some chain has claimed.
  std::unordered_set<std::int32_t> ClaimedBlocks;
  // Blocks a slot keeps for a later value (past a value's end, or the
  // chain of a null field).
  struct TKeptChain {
    std::int32_t First;
    // The block that links to First; 0 for a null field's chain, whose
    // record holds the link.
    std::int32_t Before;
    // The record's physical number and the field's offset in it (a null
    // field's chain), and the record as the log names it.
    std::int32_t Number;
    std::int32_t Offset;
    std::string Where;
  };
  std::vector<TKeptChain> KeptBlocks;
  // The deleted records met.
  std::set<std::int32_t> FreeRecords;

  std::string Opening() const {
    return std::string(Verify ? "Verification of table " : "Repair of table ") + C.FTableName +
           " ";
  }
  const char* Doing() const { return Verify ? "verification" : "repair"; }
  void Log(const std::string& Text) const { C.LogRepairMessage(Text); }
  // A finding: the repair's lines say it was mended.
  void Finding(const std::string& Text, const std::string& Fixed = ", error fixed") {
    Valid = false;
    Log(Verify ? Text : Text + Fixed);
  }
  void Step(const std::string& Verifying, const std::string& Repairing, std::int32_t Done,
            std::int32_t Total) const {
    if (!C.OnSteppedProgress) return;
    const auto percent =
        static_cast<std::uint16_t>(Total > 0 ? std::int64_t{Done} * 100 / Total : 100);
    C.OnSteppedProgress(Verify ? Verifying : Repairing, percent);
  }

  // False when the data or index header was refused: then nothing else is
  // checked.
  bool CheckHeaders() {
    Step("Verifying headers", "Repairing headers", 0, 1);
    bool dataValid = true;
    bool indexValid = true;
    bool blobValid = true;
    CountedSlots = std::max(Table.GetPhysicalRecordsUsed(), 0);
    const std::uint32_t locale = Table.GetLocaleID();
    const std::vector<TVersoIndexDefinition> stored = IndexDefinitions();
    if (!Table.RepairHeaders(&C, Verify, dataValid, indexValid, blobValid)) {
      Valid = IndexesValid = false;
      return false;
    }
    // Before anything but the mark is written, so that a refusal leaves
    // the files as they came.
    if (!Verify && Table.Data().FieldLayoutHolds()) {
      FollowMendedHeader();
      if (!SettleUnconfirmedKeys(stored)) {
        Valid = IndexesValid = false;
        return false;
      }
    }
    if (Table.GetLocaleID() != locale) FollowMendedLocale();
    if (!dataValid || !blobValid) Valid = false;
    if (!indexValid) Valid = IndexesValid = false;
    if (!TextParamsReadable()) {
      Finding("Invalid or corrupt text indexing parameters in index");
      IndexesValid = false;
      if (!Verify) InstallDefaultTextParams();
    } else {
      C.TextIndex().MarkParamsRead();
    }
    if (MarkedBefore) {
      Finding("Interrupted write found, indexes do not match record data",
              ", indexes are rebuilt");
      IndexesValid = false;
    }
    Step("Verifying headers", "Repairing headers", 1, 1);
    return true;
  }

  std::vector<TVersoIndexDefinition> IndexDefinitions() const {
    std::vector<TVersoIndexDefinition> definitions;
    const std::int32_t last = std::min(Table.GetIndexCount(), VersoMaxSecondaryIndexes);
    for (std::int32_t position = 0; position <= last; ++position)
      definitions.push_back(Table.GetIndexDefinition(position));
    return definitions;
  }

  // --- Definitions the pages confirm ---

  // An index rebuilt by a definition its pages do not hold keys its rows
  // by another field from then on, and a unique one moves out every row
  // whose key another row shares by that definition. One damaged byte of
  // a key-field entry can give the stored key size (a field of the same
  // size: the pages then miss most keys) or make the header repair take
  // another key size (the definition is then a mended one); one damaged
  // unique flag that agrees with a damaged key size passes the header
  // repair as it stands. The pages decide: a definition one byte off the
  // stored one is taken when it alone holds the sampled keys and every
  // row's key is then found. Several that hold them (two fields equal in
  // every row sampled) leave nothing to choose by, and a mended definition
  // that no pages confirm would move rows: the repair refuses before it
  // writes anything. Without rows nothing confirms a mended key size
  // either, and the index is kept by what refuses no row. Pages that miss
  // only a few keys (records damaged since) confirm a definition as stored.
  bool SettleUnconfirmedKeys(const std::vector<TVersoIndexDefinition>& Stored) {
    const TSampledRows rows = SampledRows();
    for (std::int32_t position = 0; position <= Table.GetIndexCount(); ++position) {
      const TVersoIndexDefinition& stored = StoredAt(Stored, position);
      const bool mended = !SameKey(stored, Table.GetIndexDefinition(position));
      if (rows.empty()) {
        if (mended) KeepWhatRefusesNoRow(position, stored);
        continue;
      }
      const std::size_t held = HeldSamples(position, rows);
      if (held == rows.size() || (!mended && 2 * held >= rows.size())) continue;
      if (!SettleByPages(position, stored, mended, rows)) return false;
    }
    return true;
  }

  // False when the repair is refused (told).
  bool SettleByPages(std::int32_t Position, const TVersoIndexDefinition& Stored, bool Mended,
                     const TSampledRows& Rows) {
    const TVersoIndexDefinition current = Table.GetIndexDefinition(Position);
    const std::vector<TVersoIndexDefinition> holding = DefinitionsPagesHold(Position, Stored, Rows);
    if (holding.size() == 1 && TakeIfEveryRowHeld(Position, Stored, holding.front())) return true;
    if (holding.empty() && !Mended && !RebuildMovesRowsOut(Position)) return true;
    const std::vector<TVersoFieldDefinition>& fields = Table.Data().FieldDefinitions();
    std::string reason = "no definition its pages hold was found";
    if (holding.size() == 1)
      reason = "its pages hold the sampled keys by " + DefinitionText(holding.front(), fields) +
               " but not the keys of every row";
    if (holding.size() > 1) {
      reason = "its pages hold the keys by";
      for (std::size_t i = 0; i < holding.size(); ++i)
        reason += (i == 0 ? " " : " and by ") + DefinitionText(holding[i], fields);
      reason += " alike";
    }
    Finding("Index " + IndexText(current) + " does not hold the keys of its records, and a " +
                "rebuild by " + DefinitionText(current, fields) +
                " would key them by another definition",
            ", error cannot be fixed: " + reason);
    return false;
  }

  // The definition as the file held it, where the header repair left the
  // index in its place; else the mended one.
  const TVersoIndexDefinition& StoredAt(const std::vector<TVersoIndexDefinition>& Stored,
                                        std::int32_t Position) const {
    const TVersoIndexDefinition& mended = Table.GetIndexDefinition(Position);
    const auto at = static_cast<std::size_t>(Position);
    return at < Stored.size() && Stored[at].IndexName == mended.IndexName ? Stored[at] : mended;
  }

  static bool SameKey(const TVersoIndexDefinition& A, const TVersoIndexDefinition& B) {
    return A.KeyFields == B.KeyFields && A.KeyFieldCount == B.KeyFieldCount &&
           A.KeySize == B.KeySize && A.KeyUnique == B.KeyUnique;
  }

  static std::string IndexText(const TVersoIndexDefinition& Definition) {
    return Definition.IndexName.empty() ? "Primary" : Definition.IndexName;
  }

  // A table without rows has no pages to tell a damaged key size from a
  // damaged key field by. The header repair believed the fields; when a
  // field one byte off would give the stored key size, the damage may as
  // well be there, and the index keyed by a field it was not made on
  // would refuse rows it never refused. What refuses no row is kept: the
  // record ID keys the table in place of a primary key, a unique
  // secondary index becomes not unique.
  void KeepWhatRefusesNoRow(std::int32_t Position, const TVersoIndexDefinition& Stored) {
    TVersoIndexDefinition current = Table.GetIndexDefinition(Position);
    const bool primary = Position == VersoPrimaryIndexPos;
    if ((!primary && !current.KeyUnique) || current.KeyUnique != Stored.KeyUnique ||
        current.KeyFields != Stored.KeyFields ||
        OneByteOff(Stored, Stored.KeyUnique).empty())
      return;
    const std::vector<TVersoFieldDefinition>& fields = Table.Data().FieldDefinitions();
    const std::string text = "Invalid key fields for index " + IndexText(Stored) +
                             ": the key size of " + std::to_string(Stored.KeySize) +
                             " and the key fields disagree and no row tells which was damaged";
    if (primary) {
      Finding(text, ", error fixed and the primary key removed, the record ID keys the table");
      current = AutoPrimaryIndexDefinition();
    } else {
      Finding(text, ", error fixed and the index kept not unique");
      current.KeyUnique = false;
      current.KeySize = static_cast<std::uint16_t>(StoredKeySize(current, fields));
    }
    Table.Index().SetIndexDefinition(Position, current);
    IndexesValid = false;
  }

  // Whether two live records share a key of a unique index by its
  // definition as it stands: its rebuild would move one of them out.
  bool RebuildMovesRowsOut(std::int32_t Position) {
    const TVersoIndexDefinition& definition = Table.GetIndexDefinition(Position);
    if (Position != VersoPrimaryIndexPos && !definition.KeyUnique) return false;
    const TVersoKeyComparison comparison = KeyComparisonOf(Position);
    const std::size_t size = definition.KeySize;
    std::vector<std::vector<std::uint8_t>> keys;
    std::vector<std::uint8_t> record(C.FRecordSize);
    const std::int32_t used = RecordsToWalk();
    for (std::int32_t number = 1; number <= used; ++number) {
      if (!C.ReadRecordInto(number, record.data()) || record[0] == VersoRecordDeleted) continue;
      keys.emplace_back(size);
      BuildRecordKey(Table, definition, C.FLocaleID, record.data(), keys.back().data());
    }
    const auto less = [&](const auto& A, const auto& B) {
      return comparison.Compare(A.data(), B.data(), static_cast<std::int32_t>(size)) < 0;
    };
    std::sort(keys.begin(), keys.end(), less);
    return std::adjacent_find(keys.begin(), keys.end(), [&](const auto& A, const auto& B) {
             return !less(A, B);
           }) != keys.end();
  }

  // Every definition the damage may have come from whose pages hold every
  // sampled key. The cached pages are dropped for each, which holds only
  // while no page has been changed; the index is left by the definition
  // it came with.
  std::vector<TVersoIndexDefinition> DefinitionsPagesHold(std::int32_t Position,
                                                          const TVersoIndexDefinition& Stored,
                                                          const TSampledRows& Rows) {
    TVersoIndexFile& index = Table.Index();
    if (index.HasQueuedUnits()) return {};
    const TVersoIndexDefinition current = Table.GetIndexDefinition(Position);
    std::vector<TVersoIndexDefinition> candidates = OneByteOff(Stored, current.KeyUnique);
    if (Position != VersoPrimaryIndexPos) candidates.push_back(OtherUniqueFlag(current));
    std::vector<TVersoIndexDefinition> holding;
    for (const TVersoIndexDefinition& candidate : candidates) {
      index.ReadPagesBy(Position, candidate);
      if (HeldSamples(Position, Rows) == Rows.size()) holding.push_back(candidate);
    }
    index.ReadPagesBy(Position, current);
    return holding;
  }

  // The unique flag and the key size that follows it, both the other way:
  // two damaged bytes that agree with each other.
  TVersoIndexDefinition OtherUniqueFlag(const TVersoIndexDefinition& Definition) const {
    TVersoIndexDefinition other = Definition;
    other.KeyUnique = !Definition.KeyUnique;
    other.KeySize =
        static_cast<std::uint16_t>(StoredKeySize(other, Table.Data().FieldDefinitions()));
    return other;
  }

  // Takes the definition when the pages hold every live row's key by it.
  bool TakeIfEveryRowHeld(std::int32_t Position, const TVersoIndexDefinition& Stored,
                          const TVersoIndexDefinition& Candidate) {
    TVersoIndexFile& index = Table.Index();
    const TVersoIndexDefinition current = Table.GetIndexDefinition(Position);
    index.ReadPagesBy(Position, Candidate);
    if (!EveryRowHeld(Position)) {
      index.ReadPagesBy(Position, current);
      return false;
    }
    Finding("Invalid key fields for index " + IndexText(Stored) + ", the pages hold the keys by " +
                DefinitionText(Candidate, Table.Data().FieldDefinitions()),
            ", error fixed and that definition taken");
    return true;
  }

  // Read a slice at a time, so that a large table is not held whole.
  bool EveryRowHeld(std::int32_t Position) {
    constexpr std::int32_t Slice = 1024;
    const std::int32_t used = RecordsToWalk();
    for (std::int32_t first = 1; first <= used; first += Slice) {
      TSampledRows rows;
      for (std::int32_t number = first; number <= std::min(used, first + Slice - 1); ++number) {
        std::vector<std::uint8_t> record(C.FRecordSize);
        if (C.ReadRecordInto(number, record.data()) && record[0] == VersoRecordInUse)
          rows.emplace_back(number, std::move(record));
      }
      if (HeldSamples(Position, rows) != rows.size()) return false;
    }
    return true;
  }

  // Definitions one byte of one key-field entry off the stored one that
  // give its key size. A damaged byte turns a field's number into another
  // one byte apart: only those are asked about, so a field whose values
  // another field or the record ID repeats in every row is not mistaken
  // for it where no single byte leads there.
  std::vector<TVersoIndexDefinition> OneByteOff(const TVersoIndexDefinition& Stored,
                                                bool Unique) const {
    const std::vector<TVersoFieldDefinition>& fields = Table.Data().FieldDefinitions();
    std::vector<std::uint16_t> numbers;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].DataType != vdtBlob) numbers.push_back(static_cast<std::uint16_t>(i + 1));
    numbers.push_back(VersoRecordIDFieldNum);
    numbers.push_back(VersoRecordHashFieldNum);
    const std::int32_t count = std::min<std::int32_t>(Stored.KeyFieldCount, VersoMaxKeyFields);
    const auto oneByteApart = [](std::uint16_t A, std::uint16_t B) {
      return A != B && ((A & 0xFF00) == (B & 0xFF00) || (A & 0x00FF) == (B & 0x00FF));
    };
    std::vector<TVersoIndexDefinition> candidates;
    for (std::int32_t entry = 0; entry < count; ++entry)
      for (const std::uint16_t number : numbers) {
        if (!oneByteApart(Stored.KeyFields[entry], number)) continue;
        TVersoIndexDefinition candidate = Stored;
        candidate.KeyFields[entry] = number;
        candidate.KeyUnique = Unique;
        candidate.RemoveIndex = false;
        if (std::find(candidate.KeyFields.begin(), candidate.KeyFields.begin() + count, 0) !=
                candidate.KeyFields.begin() + count ||
            StoredKeySize(candidate, fields) != Stored.KeySize)
          continue;
        candidates.push_back(candidate);
      }
    return candidates;
  }

  // The keys were built by the collation the header held: they are built
  // again by the one put in its place.
  void FollowMendedLocale() {
    C.FLocaleID = Table.GetLocaleID();
    IndexesValid = false;
  }

  // Damaged parameter pages may also raise on the way: unreadable as well.
  bool TextParamsReadable() {
    try {
      return C.TextIndex().TryReadTextIndexParams();
    } catch (const std::exception& error) {
      if (IsFileFailure(error)) throw;
      // Unreadable is the finding: the caller takes the defaults and says so.
      return false;
    }
  }

  void InstallDefaultTextParams() {
    TVersoLocaleStringList words;
    TVersoCharSet space{};
    TVersoCharSet include{};
    TVersoEngineHooks::GetDefaultTextIndexParams(words, space, include);
    C.SetTextIndexParams(&words, space, include);
  }

  // The records the stored free chain links from Head, as far as it leads
  // only through deleted records inside the file; a link anywhere else (a
  // live record, which the next append would overwrite, a loop, a number
  // past the end) ends it with the marker 0 added.
  std::set<std::int32_t> FreeChain(std::int32_t Head) {
    std::set<std::int32_t> chain;
    const std::int32_t used = RecordsToWalk();
    for (std::int32_t number = Head; number != 0 && number != used + 1;) {
      TVersoRecordBuffer* record = nullptr;
      const bool inside = number >= 1 && number <= used && !chain.count(number);
      if (!inside || !Table.GetRecord(&C, number, record)) {
        chain.insert(0);
        break;
      }
      const bool free = record->Status() == VersoRecordDeleted;
      const std::int32_t next = record->NextFreeNumber();
      Table.PutRecord(record);
      chain.insert(free ? number : 0);
      if (!free) break;
      number = next;
    }
    return chain;
  }

  // The chain must link every deleted record and nothing else; a repair
  // has linked them again meanwhile.
  void CheckFreeChain(const std::set<std::int32_t>& Chain) {
    if (Recover || Chain == FreeRecords) return;
    Finding("Invalid free record list");
  }

  // A mended header may give the records another length and the fields
  // other definitions: the cursor took both at its open, and copies made
  // by them (the rows moved to the table of lost rows) must fit.
  void FollowMendedHeader() {
    C.FRecordSize = static_cast<std::uint16_t>(Table.GetRecordSize());
    C.Fields().BuildFieldDefinitions();
    C.AllocateBuffers();
  }

  // A damaged count must not make the walk longer than the file: the
  // header's finding has told of it already.
  std::int32_t RecordsToWalk() {
    return static_cast<std::int32_t>(std::min<std::int64_t>(
        std::max(Table.GetPhysicalRecordsUsed(), 0), Table.Data().RecordsInFile()));
  }

  void CheckRecords() {
    const std::int32_t used = RecordsToWalk();
    for (std::int32_t number = 1; number <= used; ++number) {
      std::int32_t id = 0;
      try {
        CheckRecord(number, id);
      } catch (const std::exception& error) {
        if (IsFileFailure(error)) throw;
        // A damaged record: the finding goes to the repair log and the
        // walk checks the next record.
        Valid = false;
        IndexesValid = false;
        Log(std::string("Unexpected error '") + error.what() + "' during " + Doing() +
            " for physical record # " + RecordText(number, id) + ", continuing with " + Doing());
      }
      Step("Verifying record, index, and BLOB data", "Repairing record, index, and BLOB data",
           number, used);
    }
    if (!Verify) Table.SetNextFreeRecordNumber(FreeHead);
  }

  void CheckRecord(std::int32_t Number, std::int32_t& ID) {
    TVersoRecordBuffer* record = nullptr;
    if (!Table.GetRecord(&C, Number, record) && !Table.GetRecord(&C, Number, record))
      C.RaiseError(VERSO_FILECORRUPT);
    try {
      ID = record->ID();
      if (IsPhantom(*record, Number)) DropPhantom(*record, Number);
      CheckRecordID(*record, Number, ID);
      if (Recover && record->Status() == VersoRecordDeleted) Undelete(*record, Number);
      if (record->Status() == VersoRecordDeleted)
        LinkFree(*record, Number);
      else
        CheckLiveRecord(*record, Number, ID);
      CheckBlobFields(*record, Number, ID);
      if (record->Status() != VersoRecordDeleted) CheckWordKeys(record->Data(), Number);
    } catch (...) {
      Table.PutRecord(record);
      throw;
    }
    Table.PutRecord(record);
  }

  void CheckRecordID(TVersoRecordBuffer& Record, std::int32_t Number, std::int32_t& ID) {
    if (ID > 0 && SeenIDs.insert(ID).second) {
      HighestID = std::max(HighestID, ID);
      return;
    }
    Finding("Record ID " + std::to_string(ID) + " for physical record # " +
            std::to_string(Number) + " is invalid");
    if (Verify) return;
    // The keys of every index end with the record ID: they follow it.
    IndexesValid = false;
    ID = FreshRecordID();
    Table.Data().SetLastRecordID(ID);
    Record.SetID(ID);
    Record.SetDirty(true);
    SeenIDs.insert(ID);
    HighestID = std::max(HighestID, ID);
  }

  // The ID after every one given out or, when a damaged counter stands at
  // its end, the lowest one no record met so far holds.
  std::int32_t FreshRecordID() const {
    const std::int32_t last = std::max({Table.GetLastRecordID(), HighestID, 0});
    if (last < HighestCounter) return last + 1;
    std::int32_t id = 1;
    while (SeenIDs.count(id) != 0) ++id;
    return id;
  }

  // Past the end the header counted, only a record that carries its own
  // check is a row: anything else is what a torn write left there. Only
  // repair walks there (verification has told of the count already).
  bool IsPhantom(const TVersoRecordBuffer& Record, std::int32_t Number) {
    return !Verify && Number > CountedSlots && Record.Status() != VersoRecordDeleted &&
           C.CalcRecordHash(Record.Data()) != Record.Hash();
  }

  // The slot is freed and goes through the checks of every free slot, its
  // ID among them.
  void DropPhantom(TVersoRecordBuffer& Record, std::int32_t Number) {
    Finding("Physical record # " + std::to_string(Number) +
                " past the counted end is incomplete",
            ", record dropped");
    Record.SetStatus(VersoRecordDeleted);
  }

  void Undelete(TVersoRecordBuffer& Record, std::int32_t Number) {
    Record.SetStatus(VersoRecordInUse);
    Record.SetOriginalNumber(Number);
    Record.SetDirty(!Verify);
  }

  void LinkFree(TVersoRecordBuffer& Record, std::int32_t Number) {
    FreeRecords.insert(Number);
    if (Verify) return;
    if (Record.NextFreeNumber() != FreeHead) {
      Record.SetNextFreeNumber(FreeHead);
      Record.SetDirty(true);
    }
    FreeHead = Number;
  }

  void CheckLiveRecord(TVersoRecordBuffer& Record, std::int32_t Number, std::int32_t ID) {
    CheckStatus(Record, Number, ID);
    CheckBooleans(Record, Number, ID);
    // The same hash as the record path's, or every edit of a mended
    // record would be refused as changed by someone else.
    const TMD5Digest hash = C.CalcRecordHash(Record.Data());
    if (hash != Record.Hash()) {
      Finding("Checksum for physical record # " + RecordText(Number, ID) +
              " is invalid and the data is most likely corrupted");
      if (!Verify) {
        Record.SetHash(hash);
        Record.SetDirty(true);
      }
    }
    ++Counted;
    if (IndexesValid && !Forced) CheckRecordKeys(Record.Data(), Number);
    NoteAutoInc(Record.Data());
  }

  // Reads take any status but "deleted" for a row, while optimising,
  // altering and copying keep only status 0: a row with another status
  // would be lost by the next of these. The tail of a text after its
  // terminator and the record's padding may stay as they are: no reader
  // or key looks at them, and the hash taken over them is mended anyway.
  void CheckStatus(TVersoRecordBuffer& Record, std::int32_t Number, std::int32_t ID) {
    if (Record.Status() == VersoRecordInUse) return;
    Finding("Invalid status " + std::to_string(Record.Status()) + " for physical record # " +
            RecordText(Number, ID));
    if (!Verify) Record.SetStatus(VersoRecordInUse);
  }

  // A boolean other than 0 or 1 reads as true, yet its key is its own
  // value: a search for true misses the row. It becomes true; the key
  // check that follows finds the old key and has the indexes rebuilt.
  void CheckBooleans(TVersoRecordBuffer& Record, std::int32_t Number, std::int32_t ID) {
    for (const TVersoFieldDefinition& field : Table.Data().FieldDefinitions()) {
      std::uint8_t* value = Record.Data() + field.Offset + 1;
      if (field.DataType != vdtBoolean || Record.Data()[field.Offset] == 0 || GetWordLE(value) <= 1)
        continue;
      Finding("Invalid boolean value for field " + field.FieldName + " in physical record # " +
              RecordText(Number, ID));
      if (Verify) continue;
      PutWordLE(value, 1);
      Record.SetDirty(true);
    }
  }

  // The order the readers search an index by.
  TVersoKeyComparison KeyComparisonOf(std::int32_t Position) const {
    return TVersoKeyComparison(Table.GetIndexDefinition(Position), Table.Data().FieldDefinitions(),
                               C.FLocaleID, false);
  }

  // Every index must hold the record's key with its number.
  void CheckRecordKeys(const std::uint8_t* Record, std::int32_t Number) {
    for (std::int32_t position = 0; position <= Table.GetIndexCount(); ++position) {
      const TVersoIndexDefinition& definition = Table.GetIndexDefinition(position);
      const TVersoKeyComparison comparison = KeyComparisonOf(position);
      TVersoIndexTree tree(Table.Index(), position, &C);
      tree.SetKeyComparison(&comparison);
      std::vector<std::uint8_t> key(definition.KeySize);
      BuildRecordKey(Table, definition, C.FLocaleID, Record, key.data());
      if (!tree.FindKeyRecord(key.data(), Number)) {
        IndexesValid = false;
        return;
      }
    }
  }

  // Every word of the record must be in the word index with its number.
  void CheckWordKeys(const std::uint8_t* Record, std::int32_t Number) {
    if (!IndexesValid || Forced || WordKeys < 0) return;
    try {
      if (!C.TextIndex().VerifyTextIndexWords(Record, Number, WordKeys)) IndexesValid = false;
    } catch (const std::exception& error) {
      if (IsFileFailure(error)) throw;
      // The word index cannot be asked: its words go unchecked from here.
      LogCaught(TLogLevel::Warning, "TRepairRun::CheckWordKeys", "Wortindex nicht pruefbar");
      WordKeys = -1;
    }
  }

  // Keys no record calls for: an update that found old words missing (a
  // text filter that changed its mind, a damaged index) left them behind.
  void CheckWordIndexLeftovers() {
    if (WordKeys < 0) return;
    const std::int64_t held = C.CountTextIndexKeys();
    if (held == WordKeys) return;
    Valid = IndexesValid = false;
    Log("Text index holds " + std::to_string(held) + " entries where the records call for " +
        std::to_string(WordKeys));
  }

  void NoteAutoInc(const std::uint8_t* Record) {
    for (const TVersoFieldDefinition& field : Table.Data().FieldDefinitions())
      if (field.DataType == vdtInteger && field.SubType == VersoAutoIncSubType &&
          Record[field.Offset] != 0)
        HighestAutoInc = std::max(HighestAutoInc, GetInt32LE(Record + field.Offset + 1));
  }

  // --- BLOB chains ---

  void CheckBlobFields(TVersoRecordBuffer& Record, std::int32_t Number, std::int32_t ID) {
    if (!Table.BlobFile()) return;
    bool changed = false;
    for (const TVersoFieldDefinition& field : Table.Data().FieldDefinitions()) {
      if (field.DataType != vdtBlob) continue;
      const std::uint8_t* value = Record.Data() + field.Offset;
      if (value[0] != 0)
        changed = CheckBlobField(Record.Data() + field.Offset, Number, ID) || changed;
      else if (GetInt32LE(value + 1) != 0)
        KeptBlocks.push_back(
            {GetInt32LE(value + 1), 0, Number, field.Offset, RecordText(Number, ID)});
    }
    // The hash leaves BLOB values out: only the record is written again.
    if (changed && !Verify) Record.SetDirty(true);
  }

  // Value: the null byte, then the first block number and the signature.
  // True when a repair changed the value.
  bool CheckBlobField(std::uint8_t* Value, std::int32_t Number, std::int32_t ID) {
    const std::int32_t first = GetInt32LE(Value + 1);
    const std::int32_t blocks = Table.BlobFile()->IOBlocksUsed();
    if (first >= 1 && first <= blocks && VerifyBlobChain(first, GetInt32LE(Value + 5), Number, ID))
      return false;
    if (first < 1 || first > blocks)
      Finding("Invalid BLOB offset into BLOB file for physical record # " + RecordText(Number, ID));
    if (Verify) return false;
    std::fill_n(Value, 9, 0);
    return true;
  }

  TVersoBlock& Block(std::int32_t Number) {
    TVersoBlock* block = C.Blobs().GetChainBlock(Number, 1);
    if (!block) block = C.Blobs().GetChainBlock(Number, 1);
    if (!block) C.RaiseError(VERSO_MEMOCORRUPT);
    return *block;
  }

  // Walks one value's chain, claiming its blocks; false when the value
  // cannot keep its first block.
  bool VerifyBlobChain(std::int32_t First, std::int32_t Signature, std::int32_t Number,
                       std::int32_t ID) {
    const std::string where = RecordText(Number, ID);
    TVersoBlock& head = Block(First);
    const std::int32_t total = head.TotalLength();
    const bool foreign = head.Signature() != Signature;
    if (foreign && FixSignatures) head.SetSignature(Signature);
    const bool taken = ClaimedBlocks.count(First) != 0;
    const bool linkedBack = head.PrevNumber() != 0;
    if (!Verify && !taken) head.SetPrevNumber(0);
    Table.PutBlock(&head);
    if ((foreign && !FixSignatures) || taken) {
      Finding("Invalid BLOB offset in BLOB file for physical record # " + where);
      return false;
    }
    if (linkedBack) Finding(BackLinkText + where);
    ClaimedBlocks.insert(First);
    const std::int32_t collected = WalkChain(First, total, where);
    if (collected != total) {
      Finding("BLOB size mismatch in BLOB file for physical record # " + where);
      if (!Verify) {
        TVersoBlock& again = Block(First);
        again.SetTotalLength(collected);
        Table.PutBlock(&again);
      }
    }
    return true;
  }

  // The bytes the chain from First holds, mending lengths and links.
  std::int32_t WalkChain(std::int32_t First, std::int32_t Total, const std::string& Where) {
    const std::int32_t buffer = C.BlobBlockBufferSize();
    const std::int32_t blocks = Table.BlobFile()->IOBlocksUsed();
    std::int32_t collected = 0;
    std::int32_t previous = 0;
    for (std::int32_t current = First;;) {
      TVersoBlock& block = Block(current);
      const std::int32_t expected = std::min(buffer, std::max(Total - collected, 0));
      if (block.Length() != expected) {
        Finding("Invalid block size in BLOB file for physical record # " + Where);
        if (!Verify) block.SetLength(expected);
      }
      if (previous != 0 && block.PrevNumber() != previous) {
        Finding(BackLinkText + Where);
        if (!Verify) block.SetPrevNumber(previous);
      }
      collected += Verify ? block.Length() : expected;
      const std::int32_t next = block.NextNumber();
      std::string broken;
      if (collected < Total && (next < 1 || next > blocks))
        broken = "Invalid intra-block pointer in BLOB file for physical record # ";
      else if (collected < Total && ClaimedBlocks.count(next) != 0)
        broken = "Recursive intra-block pointer in BLOB file for physical record # ";
      if (!broken.empty() && !Verify) block.SetNextNumber(0);
      Table.PutBlock(&block);
      if (!broken.empty()) Finding(broken + Where);
      if (broken.empty() && collected >= Total && next != 0)
        KeptBlocks.push_back({next, current, 0, 0, Where});
      if (!broken.empty() || collected >= Total) return collected;
      ClaimedBlocks.insert(next);
      previous = current;
      current = next;
    }
  }

  static constexpr const char* BackLinkText =
      "Invalid previous block pointer in BLOB file for physical record # ";

  // The blocks a slot keeps are written into when its value grows: they
  // are in use as much as the value's own. The writer follows a kept link
  // only into a block inside the file that links back and that nothing
  // else holds, and refuses the write otherwise: the value could never
  // grow again. Such a link is told and a repair cuts it, so the blocks
  // past it belong to no chain.
  void ClaimKeptBlocks() {
    const std::int32_t blocks = BlocksToWalk();
    for (const TKeptChain& kept : KeptBlocks) {
      std::int32_t before = kept.Before;
      for (std::int32_t number = kept.First; number != 0;) {
        const bool inside = number >= 1 && number <= blocks;
        const bool claimed = inside && ClaimedBlocks.count(number) != 0;
        std::int32_t next = 0;
        if (inside && !claimed && LinksBackTo(number, before, next)) {
          ClaimedBlocks.insert(number);
          before = number;
          number = next;
          continue;
        }
        CutKeptLink(kept, before, claimed);
        break;
      }
    }
  }

  bool LinksBackTo(std::int32_t Number, std::int32_t Before, std::int32_t& Next) {
    TVersoBlock& block = Block(Number);
    const bool linked = block.PrevNumber() == Before;
    Next = block.NextNumber();
    Table.PutBlock(&block);
    return linked;
  }

  void CutKeptLink(const TKeptChain& Kept, std::int32_t Before, bool Claimed) {
    if (Before == 0) {
      Finding("Invalid BLOB offset in BLOB file for physical record # " + Kept.Where);
      if (!Verify) ForgetNullFieldChain(Kept);
      return;
    }
    Finding(std::string(Claimed ? "Recursive" : "Invalid") +
            " intra-block pointer in BLOB file for physical record # " + Kept.Where);
    if (!Verify) CutNextLink(Before);
  }

  // The null field keeps no chain from now on; its next value gets blocks
  // of its own.
  void ForgetNullFieldChain(const TKeptChain& Kept) {
    TVersoRecordBuffer* record = nullptr;
    if (!Table.GetRecord(&C, Kept.Number, record) && !Table.GetRecord(&C, Kept.Number, record))
      C.RaiseError(VERSO_FILECORRUPT);
    std::fill_n(record->Data() + Kept.Offset + 1, 8, 0);
    record->SetDirty(true);
    Table.PutRecord(record);
  }

  // The free block chain hands its blocks to new values: it must lead only
  // through blocks no chain holds, or the next write would overwrite a
  // value. A repair cuts it at the first link that does not; the blocks
  // past the cut stay unused.
  void CheckFreeBlocks() {
    if (!Table.BlobFile()) return;
    ClaimKeptBlocks();
    auto& file = static_cast<TVersoBlobFile&>(*Table.BlobFile());
    const std::int32_t blocks = BlocksToWalk();
    std::unordered_set<std::int32_t> passed;
    std::int32_t from = 0;
    std::int32_t number = file.GetNextFreeBlockNumber();
    // A head outside the file is the header check's finding.
    if (number < 1 || number > blocks) return;
    for (; number != 0; from = number, number = FreeLinkOf(number)) {
      if (number >= 1 && number <= blocks && ClaimedBlocks.count(number) == 0 &&
          passed.insert(number).second)
        continue;
      if (from == 0) {
        Finding("Invalid free BLOB block pointer in header");
        if (!Verify) file.SetNextFreeBlockNumber(0);
      } else {
        Finding("Invalid free BLOB block pointer in block # " + std::to_string(from));
        if (!Verify) CutNextLink(from);
      }
      return;
    }
  }

  // A verification meets a damaged block count as it is: the walks stay
  // inside the file.
  std::int32_t BlocksToWalk() {
    TVersoBufferedFile& file = *Table.BlobFile();
    const std::int64_t inFile =
        std::max<std::int64_t>(file.GetSize() - VersoBlobHeaderSize, 0) / file.IOBlockSize();
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(std::max(file.IOBlocksUsed(), 0), inFile));
  }

  std::int32_t FreeLinkOf(std::int32_t Number) {
    TVersoBlock& block = Block(Number);
    const std::int32_t next = block.NextNumber();
    Table.PutBlock(&block);
    return next;
  }

  void CutNextLink(std::int32_t Number) {
    TVersoBlock& block = Block(Number);
    block.SetNextNumber(0);
    Table.PutBlock(&block);
  }

  // Splits take their pages from the free page chain: a loop or a link
  // into a page in use would hand out a page a tree or the text
  // parameters hold, and a link past the file fails the write that takes
  // it. The indexes are then built again, which starts the chain anew.
  void CheckFreePages() {
    TVersoIndexFile& file = Table.Index();
    const std::int32_t pages = PagesToWalk();
    std::unordered_set<std::int32_t> passed;
    std::int32_t from = 0;
    std::int32_t number = file.Header().NextFreePage;
    // A head outside the file is the header check's finding.
    if (number < 1 || number > pages) return;
    while (number != 0) {
      const bool inside = number >= 1 && number <= pages && passed.insert(number).second;
      const TVersoPageHeader page = inside ? file.PageHeaderAt(number) : TVersoPageHeader{};
      if (!inside || !IsFreePage(page)) {
        Finding(from == 0 ? std::string("Invalid free index page pointer")
                          : "Invalid free index page pointer in page # " + std::to_string(from));
        IndexesValid = false;
        return;
      }
      from = number;
      number = page.RightNumber;
    }
  }

  // A damaged page count must not make the walk longer than the file.
  std::int32_t PagesToWalk() {
    TVersoIndexFile& file = Table.Index();
    if (file.IOBlockSize() <= 0) return 0;
    const std::int64_t inFile =
        std::max<std::int64_t>(file.GetSize() - VersoIndexHeaderSize, 0) / file.IOBlockSize();
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(std::max(file.IOBlocksUsed(), 0), inFile));
  }

  void CheckIndexTrees() {
    const std::int32_t last = Table.GetIndexCount();
    for (std::int32_t position = 0; position <= last && IndexesValid; ++position) {
      try {
        // Only an index that keeps key statistics knows its key count.
        TVersoIndexTree tree(Table.Index(), position, &C);
        if (!tree.NoKeyStatistics() && tree.TotalKeyCount() != Counted) IndexesValid = false;
        if (IndexesValid && !LeafChainHolds(tree, position)) IndexesValid = false;
      } catch (const std::exception& error) {
        if (IsFileFailure(error)) throw;
        // A page a reader could not pass either (8965 on the way) is the
        // finding itself: the indexes are built again.
        LogCaught(TLogLevel::Info, "TRepairRun::CheckIndexTrees",
                  "Indexbaum nicht lesbar, wird neu aufgebaut");
        IndexesValid = false;
      }
      Step("Verifying index data", "Repairing index data", position + 1, last + 1);
    }
  }

  // Readers step along the leaves, not down the tree: the chain must lead
  // over one key per record both ways, and in the order a search expects,
  // or a search that lands on a leaf misses the rows the chain put
  // elsewhere.
  bool LeafChainHolds(TVersoIndexTree& Tree, std::int32_t Position) {
    const TVersoKeyComparison comparison = KeyComparisonOf(Position);
    Tree.SetKeyComparison(&comparison);
    const std::int32_t keySize = Tree.KeySize();
    std::vector<std::uint8_t> previous(static_cast<std::size_t>(keySize));
    bool ascending = true;
    std::int64_t forward = 0;
    if (Tree.FindFirst())
      Tree.WalkForward([&](const std::uint8_t* Key, std::int32_t) {
        if (forward > 0 && Tree.CompareKeys(previous.data(), Key, keySize) > 0) ascending = false;
        std::memcpy(previous.data(), Key, static_cast<std::size_t>(keySize));
        return ascending && ++forward <= Counted;
      });
    Tree.SetKeyComparison(nullptr);
    if (!ascending || forward != Counted) return false;
    std::int64_t backward = 0;
    for (bool more = Tree.FindLast(); more && backward <= Counted; more = Tree.StepBackward())
      ++backward;
    return backward == Counted;
  }

  void RebuildIndexes() {
    if (!Forced) Valid = false;
    if (Verify) {
      Log("Indexes do not match record data and are invalid");
      return;
    }
    if (!Forced) Log("Indexes do not match record data and are invalid, starting to fix indexes");
    const std::string step = Forced ? "Rebuilding indexes" : "Repairing indexes";
    C.TextIndex().MarkParamsDirty();
    // Emptying cuts the index file back to its header: the emptied header
    // and the text parameters go out at once, so that a build that fails
    // leaves a sound empty index under the mark, never a header naming
    // pages that are gone.
    const std::vector<bool> held = PagesHoldSampledKeys();
    // The definitions the build goes by reach the disk while the pages
    // that confirmed them are still there: a repair cut short from here
    // on, and run again, finds them and builds by them.
    Table.WriteIndexFileNow();
    Table.EmptyIndex();
    C.TextIndex().WriteTextIndexParamPages();
    Table.WriteIndexFileNow();
    const std::int32_t last = Table.GetIndexCount();
    for (std::int32_t position = 0; position <= last; ++position) {
      if (C.OnSteppedProgress) C.OnSteppedProgress(step, static_cast<std::uint16_t>(position * 100 / (last + 1)));
      std::vector<std::int32_t> dropped;
      if (!C.BuildIndex(static_cast<std::uint8_t>(position), true, false, false, dropped))
        C.RaiseError(VERSO_INDEXCORRUPT);
      if (!held[static_cast<std::size_t>(position)]) TellBuiltDefinition(position);
      DropKeyViolations(static_cast<std::uint8_t>(position), dropped);
    }
    C.TextIndex().RebuildTextIndex([&](std::int32_t Number, std::int32_t ID,
                                       const std::exception& Error) {
      // Called while the error is being handled: a refused read or write
      // goes on up.
      if (IsFileFailure(Error)) throw;
      Valid = false;
      Log(std::string("Unexpected error '") + Error.what() +
          "' during rebuild of index keys for physical record # " + RecordText(Number, ID) +
          ", continuing with repair");
    });
    if (C.OnSteppedProgress) C.OnSteppedProgress(step, 100);
    // The indexes match the records again once they are on the disk.
    Rebuilt = true;
    if (!Forced) Log("Invalid indexes fixed");
  }

  // Whether each index's pages held the keys of a few records by the
  // index's definition as it stands: where they did not, the definition
  // may not be the one the pages were built by, and the rebuild says
  // which one it took.
  std::vector<bool> PagesHoldSampledKeys() {
    const TSampledRows rows = SampledRows();
    std::vector<bool> held;
    for (std::int32_t position = 0; position <= Table.GetIndexCount(); ++position)
      held.push_back(HeldSamples(position, rows) == rows.size());
    return held;
  }

  TSampledRows SampledRows() {
    TSampledRows rows;
    const std::int32_t used = RecordsToWalk();
    const std::int32_t stride = std::max(1, used / SampledRecords);
    for (std::int32_t number = 1; number <= used; number += stride) {
      std::vector<std::uint8_t> record(C.FRecordSize);
      if (C.ReadRecordInto(number, record.data()) && record[0] == VersoRecordInUse)
        rows.emplace_back(number, std::move(record));
    }
    return rows;
  }

  // How many of the rows the index's pages hold by its definition.
  std::size_t HeldSamples(std::int32_t Position, const TSampledRows& Rows) {
    std::size_t held = 0;
    try {
      const TVersoIndexDefinition& definition = Table.GetIndexDefinition(Position);
      const TVersoKeyComparison comparison = KeyComparisonOf(Position);
      TVersoIndexTree tree(Table.Index(), Position, &C);
      tree.SetKeyComparison(&comparison);
      std::vector<std::uint8_t> key(definition.KeySize);
      for (const auto& [number, record] : Rows) {
        BuildRecordKey(Table, definition, C.FLocaleID, record.data(), key.data());
        if (tree.FindKeyRecord(key.data(), number)) ++held;
      }
    } catch (const std::exception& error) {
      if (IsFileFailure(error)) throw;
      // Pages that cannot be read hold no more keys: the rebuild names its
      // definition.
      LogCaught(TLogLevel::Info, "TRepairRun::HeldSamples", "Indexseiten nicht lesbar");
    }
    return held;
  }

  void TellBuiltDefinition(std::int32_t Position) {
    const TVersoIndexDefinition& definition = Table.GetIndexDefinition(Position);
    const std::string name = definition.IndexName.empty() ? "Primary" : definition.IndexName;
    Log("Index " + name + " did not hold the keys of its records and was built again by: " +
        DefinitionText(definition, Table.Data().FieldDefinitions()));
  }

  // A record whose unique key another record holds already cannot stay in
  // the table; it moves whole into the table of lost rows.
  void DropKeyViolations(std::uint8_t Position, const std::vector<std::int32_t>& Numbers) {
    if (Numbers.empty()) return;
    const std::string keptIn = TLostRows(C).Keep(Numbers);
    std::vector<std::uint8_t> record(C.FRecordSize);
    for (const std::int32_t number : Numbers) {
      const std::int32_t id =
          C.ReadRecordInto(number, record.data()) ? GetRecordID(record.data()) : 0;
      Log("Error rebuilding index keys for physical record # " + RecordText(number, id) +
          ", error fixed, the record was moved to the table " + keptIn);
    }
    C.DropRecords(Position, Numbers);
    Counted -= static_cast<std::int32_t>(Numbers.size());
    RecordsLost = true;
  }

  void CheckCounters() {
    const std::int32_t lastID = Table.GetLastRecordID();
    if (lastID < HighestID || lastID == HighestCounter) {
      Finding("Invalid next available record ID of " + std::to_string(lastID));
      if (!Verify) Table.Data().SetLastRecordID(HighestID);
    }
    const std::int32_t lastAutoInc = Table.GetLastAutoIncID();
    if (lastAutoInc < HighestAutoInc || lastAutoInc == HighestCounter) {
      Finding("Invalid next available auto-increment value of " + std::to_string(lastAutoInc));
      if (!Verify) Table.SetLastAutoIncID(HighestAutoInc);
    }
  }

  // Before the indexes are built again: the rows that build drops leave a
  // count that holds the records met, not a damaged one.
  void CheckRecordCount() {
    const std::int32_t count = Table.GetRecordCount();
    if (count == Counted) return;
    if (Recover) {
      Valid = false;
      Log("Record count adjusted to reflect undeleted records");
    } else {
      Finding("Invalid total record count of " + std::to_string(count));
    }
    if (!Verify) Table.SetRecordCount(Counted);
  }
};

bool TCursorTableWork::RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress,
                                   bool SendLog, bool ForceIndexRebuild,
                                   bool RecoverDeletedRecords) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  if (!VerifyOnly) CheckNotReadOnly();
  const TVersoLogEvent repairLog = SendLog ? OnLog : nullptr;
  const TMaintenanceEvents events(Self(), SendProgress, SendLog);
  const auto endRepairing = [&] { Repairing = false; };
  Repairing = true;
  std::unique_ptr<TRepairBackup> backup;
  bool valid = false;
  bool recordsLost = false;
  {
    // The first failure is the one to report; the backup stays, and a
    // close that fails after it goes to the log. What a failed repair has
    // not written stays out of the files: the mark it stored first tells
    // the next open that the indexes are to be built again.
    const TScopeExit stopRepairing(endRepairing, "TVersoCursor::RepairTable");
    const TScopeFail close(
        [&] {
          if (!FIsOpen) return;
          if (!VerifyOnly) {
            FTextIndex->ResetTextIndexParams();
            FTableManager->DiscardUnwritten();
          }
          Self().CloseCursor();
        },
        "TVersoCursor::RepairTable");
    Self().OpenCursor();
    // A file that refused to open for writing was opened read-only.
    if (!VerifyOnly) CheckNotReadOnly();
    if (!VerifyOnly)
      backup = std::make_unique<TRepairBackup>(*FTableManager, *FDatabaseManager);
    TRepairRun run(Self(), VerifyOnly, FixBlobSignatures, ForceIndexRebuild, RecoverDeletedRecords);
    valid = run.Run();
    recordsLost = run.RecordsLost;
    Self().CloseCursor();
  }
  // A repair that moved rows out keeps its backups whatever comes after.
  if (VerifyOnly || recordsLost) return valid;
  const bool sound = VerifiesAfterRepair(repairLog);
  if (sound && backup) backup->Remove();
  return valid && sound;
}

// The backups are the only other copy of the rows until the mended table
// has been read back whole from the disk. The check runs without the
// caller's events; what it found is told only when it fails, as the reason
// the backups stay.
bool TCursorTableWork::VerifiesAfterRepair(const TVersoLogEvent& Log) {
  std::vector<std::string> found;
  bool sound = false;
  {
    const TMaintenanceEvents quiet(Self(), false, false);
    Self().OnLog = [&found](const std::string& Line) { found.push_back(Line); };
    const TFlagGuard repairing(Repairing, true);
    Self().OpenCursor();
    const TScopeExit close([&] { Self().CloseCursor(); }, "TVersoCursor::VerifiesAfterRepair");
    sound = TRepairRun(Self(), true, false, false, false).Run();
  }
  if (!sound) TellFailedCheck(FTableName, found, Log);
  return sound;
}

// --- BLOB space and the renames -----------------------------------------------------------------

namespace {

// Blocks a value of Length bytes fills.
std::int64_t BlocksFor(std::int32_t Length, std::int32_t BufferSize) {
  if (Length <= 0 || BufferSize <= 0) return 0;
  return (std::int64_t{Length} + BufferSize - 1) / BufferSize;
}

}  // namespace

std::int64_t TCursorTableWork::GetBlobSpaceUsed() {
  if (!FIsOpen || !FTableManager->HasBlobFields() || !FTableManager->BlobFile()) return 0;
  TVersoTableManager& table = *FTableManager;
  const std::int32_t blocks = table.BlobFile()->IOBlocksUsed();
  const std::int64_t blockSize = BlobBlockSize();
  const auto block = [&](std::int32_t Number) {
    TVersoBlock* found = FBlobs->GetChainBlock(Number, 1);
    if (!found) found = FBlobs->GetChainBlock(Number, 1);
    if (!found) RaiseError(VERSO_MEMOCORRUPT);
    return found;
  };
  std::int64_t used = 0;
  std::vector<std::uint8_t> record(FRecordSize);
  const std::int32_t records = table.GetPhysicalRecordsUsed();
  for (std::int32_t number = 1; number <= records; ++number) {
    if (!ReadRecordInto(number, record.data())) RaiseError(VERSO_FILECORRUPT);
    for (const TVersoFieldDefinition& field : table.Data().FieldDefinitions()) {
      if (field.DataType != vdtBlob || record[field.Offset] == 0) continue;
      const std::int32_t first = GetInt32LE(record.data() + field.Offset + 1);
      if (first < 1 || first > blocks) continue;
      TVersoBlock* head = block(first);
      used += BlocksFor(head->TotalLength(), BlobBlockBufferSize()) * blockSize;
      table.PutBlock(head);
    }
  }
  // A damaged free chain that runs in a circle is counted once round.
  std::unordered_set<std::int32_t> freeBlocks;
  auto& blobs = static_cast<TVersoBlobFile&>(*table.BlobFile());
  for (std::int32_t next = blobs.GetNextFreeBlockNumber();
       next >= 1 && next <= blocks && freeBlocks.insert(next).second;) {
    used += blockSize;
    TVersoBlock* free = block(next);
    next = free->NextNumber();
    table.PutBlock(free);
  }
  return used;
}

void TCursorTableWork::InternalBackupTable() {
  CheckNotOpen();
  FDatabaseManager->RenameTable(FTableName, FDatabaseManager, FTableName, true);
}

void TCursorTableWork::InternalRestoreTable(TVersoDatabaseManager* ActualDatabaseManager,
                                            const std::string& ActualTableName) {
  CheckNotOpen();
  FDatabaseManager->RenameTable(FTableName, ActualDatabaseManager, ActualTableName, false);
}
