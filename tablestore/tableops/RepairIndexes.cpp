// The indexes' part of a repair run: each index tree against the records
// counted (key count, and the leaf chain both ways and in order), the word
// index's leftover keys, and the rebuild of every index from the records,
// which moves a row whose unique key another row holds to the table of
// lost rows.
#include <algorithm>
#include <cstring>

#include "platform/rtl/DiagnosticLog.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/CursorTextIndex.h"
#include "tablestore/cursor/IndexKeys.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/RepairRun.h"
#include "tablestore/tableops/TableCreation.h"

namespace {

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

// Keys no record calls for: an update that found old words missing (a
// text filter that changed its mind, a damaged index) left them behind.
void TCursorTableWork::TRepairRun::TIndexCheck::CheckWordIndexLeftovers(std::int64_t WordKeys) {
  if (WordKeys < 0) return;
  const std::int64_t held = C.CountTextIndexKeys();
  if (held == WordKeys) return;
  Ctx.Valid = Ctx.IndexesValid = false;
  Ctx.Log("Text index holds " + std::to_string(held) + " entries where the records call for " +
          std::to_string(WordKeys));
}

void TCursorTableWork::TRepairRun::TIndexCheck::CheckIndexTrees() {
  const std::int32_t last = Table.GetIndexCount();
  for (std::int32_t position = 0; position <= last && Ctx.IndexesValid; ++position) {
    try {
      // Only an index that keeps key statistics knows its key count.
      TVersoIndexTree tree(Table.Index(), position, &C);
      if (!tree.NoKeyStatistics() && tree.TotalKeyCount() != Ctx.Counted) Ctx.IndexesValid = false;
      if (Ctx.IndexesValid && !LeafChainHolds(tree, position)) Ctx.IndexesValid = false;
    } catch (const std::exception& error) {
      if (TContext::IsFileFailure(error)) throw;
      // A page a reader could not pass either (8965 on the way) is the
      // finding itself: the indexes are built again.
      LogCaught(TLogLevel::Info, "TRepairRun::CheckIndexTrees",
                "Indexbaum nicht lesbar, wird neu aufgebaut");
      Ctx.IndexesValid = false;
    }
    Ctx.Step("Verifying index data", "Repairing index data", position + 1, last + 1);
  }
}

// Readers step along the leaves, not down the tree: the chain must lead
// over one key per record both ways, and in the order a search expects,
// or a search that lands on a leaf misses the rows the chain put
// elsewhere.
bool TCursorTableWork::TRepairRun::TIndexCheck::LeafChainHolds(TVersoIndexTree& Tree,
                                                               std::int32_t Position) {
  const TVersoKeyComparison comparison = Ctx.KeyComparisonOf(Position);
  Tree.SetKeyComparison(&comparison);
  const std::int32_t keySize = Tree.KeySize();
  std::vector<std::uint8_t> previous(static_cast<std::size_t>(keySize));
  bool ascending = true;
  std::int64_t forward = 0;
  if (Tree.FindFirst())
    Tree.WalkForward([&](const std::uint8_t* Key, std::int32_t) {
      if (forward > 0 && Tree.CompareKeys(previous.data(), Key, keySize) > 0) ascending = false;
      std::memcpy(previous.data(), Key, static_cast<std::size_t>(keySize));
      return ascending && ++forward <= Ctx.Counted;
    });
  Tree.SetKeyComparison(nullptr);
  if (!ascending || forward != Ctx.Counted) return false;
  std::int64_t backward = 0;
  for (bool more = Tree.FindLast(); more && backward <= Ctx.Counted; more = Tree.StepBackward())
    ++backward;
  return backward == Ctx.Counted;
}

void TCursorTableWork::TRepairRun::TIndexCheck::RebuildIndexes() {
  if (!Ctx.Forced) Ctx.Valid = false;
  if (Ctx.Verify) {
    Ctx.Log("Indexes do not match record data and are invalid");
    return;
  }
  if (!Ctx.Forced)
    Ctx.Log("Indexes do not match record data and are invalid, starting to fix indexes");
  const std::string step = Ctx.Forced ? "Rebuilding indexes" : "Repairing indexes";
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
    if (C.OnSteppedProgress)
      C.OnSteppedProgress(step, static_cast<std::uint16_t>(position * 100 / (last + 1)));
    std::vector<std::int32_t> dropped;
    if (!C.BuildIndex(static_cast<std::uint8_t>(position), true, false, false, dropped))
      C.RaiseError(VERSO_INDEXCORRUPT);
    if (!held[static_cast<std::size_t>(position)]) TellBuiltDefinition(position);
    DropKeyViolations(static_cast<std::uint8_t>(position), dropped);
  }
  C.TextIndex().RebuildTextIndex(
      [&](std::int32_t Number, std::int32_t ID, const std::exception& Error) {
        // Called while the error is being handled: a refused read or write
        // goes on up.
        if (TContext::IsFileFailure(Error)) throw;
        Ctx.Valid = false;
        Ctx.Log(std::string("Unexpected error '") + Error.what() +
                "' during rebuild of index keys for physical record # " +
                TContext::RecordText(Number, ID) + ", continuing with repair");
      });
  if (C.OnSteppedProgress) C.OnSteppedProgress(step, 100);
  // The indexes match the records again once they are on the disk.
  FRebuilt = true;
  if (!Ctx.Forced) Ctx.Log("Invalid indexes fixed");
}

// Whether each index's pages held the keys of a few records by the
// index's definition as it stands: where they did not, the definition
// may not be the one the pages were built by, and the rebuild says
// which one it took.
std::vector<bool> TCursorTableWork::TRepairRun::TIndexCheck::PagesHoldSampledKeys() {
  const TRepairSampledRows rows = Ctx.SampledRows();
  std::vector<bool> held;
  for (std::int32_t position = 0; position <= Table.GetIndexCount(); ++position)
    held.push_back(Ctx.HeldSamples(position, rows) == rows.size());
  return held;
}

void TCursorTableWork::TRepairRun::TIndexCheck::TellBuiltDefinition(std::int32_t Position) {
  const TVersoIndexDefinition& definition = Table.GetIndexDefinition(Position);
  const std::string name = definition.IndexName.empty() ? "Primary" : definition.IndexName;
  Ctx.Log("Index " + name + " did not hold the keys of its records and was built again by: " +
          TContext::DefinitionText(definition, Table.Data().FieldDefinitions()));
}

// A record whose unique key another record holds already cannot stay in
// the table; it moves whole into the table of lost rows.
void TCursorTableWork::TRepairRun::TIndexCheck::DropKeyViolations(
    std::uint8_t Position, const std::vector<std::int32_t>& Numbers) {
  if (Numbers.empty()) return;
  const std::string keptIn = TLostRows(C).Keep(Numbers);
  std::vector<std::uint8_t> record(C.FRecordSize);
  for (const std::int32_t number : Numbers) {
    const std::int32_t id =
        C.ReadRecordInto(number, record.data()) ? GetRecordID(record.data()) : 0;
    Ctx.Log("Error rebuilding index keys for physical record # " +
            TContext::RecordText(number, id) + ", error fixed, the record was moved to the table " +
            keptIn);
  }
  C.DropRecords(Position, Numbers);
  Ctx.Counted -= static_cast<std::int32_t>(Numbers.size());
  FRecordsLost = true;
}
