// Optimising and copying a table: both walk a source cursor in its order
// and append each record to a freshly created table through the record
// path, keeping record IDs and auto-increment values. Optimising builds the
// new table as a work table and puts its files in place of the old ones
// only once every record was copied, so a failure or a death part-way
// leaves the table as it was (and its backups, once the swap began).
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "tablestore/base/LocaleStrings.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/MaintenanceEvents.h"
#include "tablestore/tableops/TableCreation.h"

namespace {

// Field positions (1-based) of the source cursor's list and of the target.
struct TFieldPair {
  std::uint16_t From;
  std::uint16_t To;
};

// Copies the records a source cursor shows, from its first to its end,
// into an open target cursor.
class TRowCopier {
public:
  TRowCopier(TVersoCursor& Source, TVersoCursor& Target, std::vector<TFieldPair> Fields,
             bool SendProgress)
      : FSource(Source), FTarget(Target), FFields(std::move(Fields)),
        FSendProgress(SendProgress) {}

  void Run() {
    std::vector<std::uint8_t> source(FSource.RecordSize());
    std::vector<std::uint8_t> target(FTarget.RecordSize());
    const std::int32_t total = FSource.RecordCount();
    std::int32_t copied = 0;
    FSource.SetToBegin();
    while (FSource.GetNextRecord(source.data()) == 0) {
      CopyRecord(source.data(), target.data());
      Progress(++copied, total);
    }
    if (FSendProgress && FSource.OnProgress) FSource.OnProgress(100);
  }

private:
  void CopyRecord(std::uint8_t* Source, std::uint8_t* Target) {
    if (FSource.HasExpressionFields()) FSource.CalculateExpressionFields(Source);
    FTarget.InitRecord(Target);
    const TScopeExit freeBlobs(
        [this] {
          FTarget.FreeAllBlobs(true);
          FSource.FreeAllBlobs(false);
        },
        "TRowCopier::CopyRecord");
    for (const TFieldPair& pair : FFields) CopyField(pair, Source, Target);
    PutRecordID(Target, GetRecordID(Source));
    FTarget.AppendRecord(Target, false, true, true, true, false);
  }

  void CopyField(const TFieldPair& Pair, const std::uint8_t* Source, std::uint8_t* Target) {
    const TVersoFieldDefinition& from = *FSource.FieldDefinition(Pair.From);
    const TVersoFieldDefinition& to = *FTarget.FieldDefinition(Pair.To);
    if (from.DataType != vdtBlob) {
      std::copy_n(Source + from.Offset, from.DataSize + 1u, Target + to.Offset);
      return;
    }
    // A BLOB value moves as its bytes into a chain of the new table.
    std::fill_n(Target + to.Offset + 1, to.DataSize, 0);
    Target[to.Offset] = Source[from.Offset];
    const std::vector<std::uint8_t> value = FSource.ReadBlobValue(from, Source);
    if (value.empty()) return;
    FTarget.OpenBlob(Pair.To, Target, BlobOpenReadWrite);
    FTarget.PutBlob(Pair.To, Target, false, static_cast<std::int32_t>(value.size()), value.data(),
                    0);
  }

  void Progress(std::int32_t Copied, std::int32_t Total) {
    if (!FSendProgress || !FSource.OnProgress || Total <= 0) return;
    const auto percent = static_cast<std::uint16_t>(std::min<std::int64_t>(
        std::int64_t{Copied} * 100 / Total, 100));
    const std::uint16_t step = std::max<std::uint16_t>(
        FSource.SessionManager()->GetProgressPercent(), 1);
    if (percent >= FLastPercent + step && percent < 100) {
      FLastPercent = percent;
      FSource.OnProgress(percent);
    }
  }

  TVersoCursor& FSource;
  TVersoCursor& FTarget;
  std::vector<TFieldPair> FFields;
  bool FSendProgress;
  std::uint16_t FLastPercent = 0;
};

// The target of a rebuild or copy: exclusive, without triggers, keeping the
// record IDs it is given.
void PrepareTargetCursor(TVersoCursor& Target, const std::string& TableName,
                         const std::string& ErrorTableName) {
  Target.SetTableName(TableName);
  Target.SetErrorTableName(ErrorTableName);
  Target.Exclusive = true;
  Target.SuppressRecordIDs = true;
  Target.SuppressTriggers = true;
}

// The counters a copy hands on, taken after the last record was appended.
void CarryCounters(TVersoCursor& Source, TVersoCursor& Target) {
  Target.SetLastAutoIncID(std::max(Target.LastAutoIncID(), Source.LastAutoIncID()));
  Target.SetLastRecordID(std::max(Target.LastRecordID(), Source.LastRecordID()));
}

std::vector<TFieldPair> SameFields(std::uint16_t Count) {
  std::vector<TFieldPair> pairs;
  for (std::uint16_t pos = 1; pos <= Count; ++pos) pairs.push_back({pos, pos});
  return pairs;
}

// Creates the target table with the structure and fills it from Source.
void FillNewTable(TVersoCursor& Source, TVersoCursor& Target, const TVersoTableStructure& Shape,
                  const std::vector<TFieldPair>& Fields, bool SendProgress, bool CopyData) {
  TVersoTableProperties properties = Shape.Properties;
  TVersoLocaleStringList words;
  for (const std::string& word : Shape.StopWords) words.Add(word);
  properties.TextIndexStopWords = &words;
  CreateTable(Target, properties, true, Shape.Fields, Shape.NumberOfIndexes, Shape.Indexes,
              CopyData);
  if (!CopyData) return;
  const TScopeFail close([&Target] { Target.CloseCursor(); }, "FillNewTable");
  Target.SetIndexPos(VersoPhysicalOrderPos);
  TRowCopier(Source, Target, Fields, SendProgress).Run();
  CarryCounters(Source, Target);
  Target.CloseCursor();
}

}  // namespace

// --- Optimising ----------------------------------------------------------------------------------

void TCursorTableWork::OptimizeTable(const std::string& OptimizeIndexName, bool SuppressBackups,
                                     bool SendProgress) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  const TMaintenanceEvents events(Self(), SendProgress, false);
  Self().OpenCursor();
  TVersoDatabaseManager* opened = nullptr;
  TVersoDatabaseManager* workDb = nullptr;
  std::string workName;
  const TScopeExit closeWorkDatabase(
      [&] {
        if (opened) SessionManager()->CloseDatabase(opened);
      },
      "TVersoCursor::OptimizeTable");
  const TScopeFail discardWorkTable(
      [&] {
        if (FIsOpen) Self().CloseCursor();
        if (workDb && !workName.empty() && workDb->TableExists(workName, false, false))
          workDb->DeleteTable(workName);
      },
      "TVersoCursor::OptimizeTable");
  SetIndexName(OptimizeIndexName);
  const TVersoTableStructure shape = ReadTableStructure(Self());
  workDb = &WorkDatabaseFor(Self(), opened);
  workName = ProperTableNameOf(workDb->GetTempTableName());
  {
    TVersoCursor work(workDb);
    PrepareTargetCursor(work, workName, ProperTableName());
    FillNewTable(Self(), work, shape, SameFields(FieldCount()), SendProgress, true);
  }
  Self().CloseCursor();
  TVersoDatabaseManager& db = *FDatabaseManager;
  ReplaceTableFiles(db.EngineManager(), db.InMemory(), db.Directory(),
                    ProperTableNameOf(FTableName), workDb->Directory(), workName,
                    SuppressBackups || db.InMemory());
}

// --- Copying -------------------------------------------------------------------------------------

namespace {

bool IsPseudoFieldNum(std::uint16_t FieldNum) {
  return FieldNum == VersoRecordIDFieldNum || FieldNum == VersoRecordHashFieldNum;
}

// The copied fields, numbered by their place in the new table; FieldNum
// pairs (old number, new number) for the index definitions.
struct TCopiedFields {
  std::vector<TVersoFieldDefinition> Fields;
  std::vector<TFieldPair> Positions;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> Numbers;

  // 0 when the field was not copied; pseudo fields stay what they are.
  std::uint16_t NewNumber(std::uint16_t Old) const {
    if (IsPseudoFieldNum(Old)) return Old;
    for (const auto& [from, to] : Numbers)
      if (from == Old) return to;
    return 0;
  }
};

TCopiedFields VisibleFields(const TVersoCursor& Source) {
  TCopiedFields copied;
  for (std::uint16_t pos = 1; pos <= Source.FieldCount(); ++pos) {
    TVersoFieldDefinition field = *Source.FieldDefinition(pos);
    if (field.Hidden) continue;
    const auto place = static_cast<std::uint16_t>(copied.Fields.size() + 1);
    copied.Numbers.emplace_back(field.FieldNum, place);
    copied.Positions.push_back({pos, place});
    field.FieldNum = place;
    field.ExpressionField = false;
    field.ExpressionTokens = nullptr;
    copied.Fields.push_back(std::move(field));
  }
  return copied;
}

// The index with its key fields renumbered; false when one was not copied.
bool RenumberIndex(const TCopiedFields& Copied, TVersoIndexDefinition& Index) {
  for (std::uint16_t& keyField : Index.KeyFields) {
    if (keyField == 0) break;
    keyField = Copied.NewNumber(keyField);
    if (keyField == 0) return false;
  }
  return true;
}

void CopyIndexDefinitions(const TVersoTableStructure& Source, const TCopiedFields& Copied,
                          TVersoTableStructure& Target) {
  TVersoIndexDefinition primary = Source.Indexes[0];
  if (RenumberIndex(Copied, primary)) Target.Indexes[0] = primary;
  for (std::int32_t pos = 1; pos <= Source.NumberOfIndexes; ++pos) {
    TVersoIndexDefinition index = Source.Indexes[static_cast<std::size_t>(pos)];
    if (!RenumberIndex(Copied, index)) continue;
    Target.Indexes[static_cast<std::size_t>(++Target.NumberOfIndexes)] = index;
  }
  TVersoIndexDefinition text = Source.Indexes[VersoTextIndexPos];
  if (RenumberIndex(Copied, text)) Target.Indexes[VersoTextIndexPos] = text;
}

// The database a copy goes into; Opened when it was opened for the copy.
TVersoDatabaseManager& CopyTargetDatabase(TVersoCursor& Source, const std::string& Name,
                                          TVersoDatabaseManager*& Opened) {
  std::string name = Trim(Name);
  while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  Opened = nullptr;
  if (name.empty()) return *Source.DatabaseManager();
  TVersoSessionManager& session = *Source.SessionManager();
  Opened = IsMemoryDatabaseName(name) ? session.OpenDatabase(name, "", false)
                                      : session.OpenDatabase("", name + "/", false);
  return *Opened;
}

}  // namespace

void TCursorTableWork::CopyTable(const std::string& NewDatabaseName,
                                 const std::string& NewTableName, bool CopyIndexes,
                                 bool SendProgress, bool CopyData) {
  CheckTransaction();
  if (!FIsOpen) RaiseError(VERSO_OSENOENT);
  ReadLockTable();
  TVersoDatabaseManager* opened = nullptr;
  const TScopeExit release(
      [&] {
        if (opened) SessionManager()->CloseDatabase(opened);
        ReadUnlockTable();
      },
      "TVersoCursor::CopyTable");
  const TVersoTableStructure source = ReadTableStructure(Self());
  const TCopiedFields copied = VisibleFields(Self());
  TVersoTableStructure shape;
  shape.Properties = source.Properties;
  shape.StopWords = source.StopWords;
  shape.Fields = copied.Fields;
  shape.Indexes.resize(VersoIndexSlotCount);
  if (CopyIndexes) CopyIndexDefinitions(source, copied, shape);
  TVersoCursor target(&CopyTargetDatabase(Self(), NewDatabaseName, opened));
  PrepareTargetCursor(target, NewTableName, ProperTableName());
  FillNewTable(Self(), target, shape, copied.Positions, SendProgress, CopyData);
}
