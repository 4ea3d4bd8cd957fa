// The order of a verification or repair run and the context its checkers
// share: one pass over the physical records checks each record's ID, hash
// and index keys and that the free chain links exactly the deleted
// records, then the index trees against the count, then (when anything did
// not match, when asked, or when a writer died between the data and the
// index file) the indexes are built again from the records, and last the
// header counters are checked against what the records hold. Every
// finding is a log line; a repair mends as it goes and writes on close.
#include "tablestore/tableops/RepairRun.h"

#include <algorithm>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/DiagnosticLog.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/cursor/CursorTextIndex.h"
#include "tablestore/cursor/IndexKeys.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/TableManager.h"

TCursorTableWork::TRepairRun::TRepairRun(TVersoCursor& Cursor, bool VerifyOnly,
                                         bool FixBlobSignatures, bool ForceIndexRebuild,
                                         bool RecoverDeletedRecords)
    : Ctx(std::make_unique<TContext>(Cursor, VerifyOnly, FixBlobSignatures, ForceIndexRebuild,
                                     RecoverDeletedRecords)) {}

TCursorTableWork::TRepairRun::~TRepairRun() = default;

bool TCursorTableWork::TRepairRun::Run() {
  TContext& ctx = *Ctx;
  ctx.Log(ctx.Opening() + "started at " + DateTimeToStr(Now()));
  const std::int32_t freeHead = ctx.Table.GetNextFreeRecordNumber();
  if (!ctx.Verify) MarkInterrupted();
  THeaderCheck headers(ctx);
  const bool layoutTold = headers.Check();
  if (!layoutTold || !ctx.Table.Data().FieldLayoutHolds()) {
    // Read by these definitions every record would come apart.
    if (layoutTold) ctx.Log("Records cannot be read by the field definitions in the table header");
    return EndRefused();
  }
  if (!ctx.Verify) ctx.FollowMendedHeader();
  TFreeChainCheck freeChains(ctx);
  const std::set<std::int32_t> chain = freeChains.FreeChain(freeHead);
  TBlobCheck blobs(ctx);
  TRecordCheck records(ctx, blobs, headers.CountedSlots());
  records.CheckRecords();
  blobs.CheckFreeBlocks();
  freeChains.CheckFreeChain(chain, records.FreeRecords());
  TCounterCheck counters(ctx);
  counters.CheckRecordCount();
  freeChains.CheckFreePages();
  TIndexCheck indexes(ctx);
  if (ctx.IndexesValid && !ctx.Forced) indexes.CheckIndexTrees();
  if (ctx.IndexesValid && !ctx.Forced) indexes.CheckWordIndexLeftovers(records.WordKeys());
  if (ctx.Forced || !ctx.IndexesValid) indexes.RebuildIndexes();
  FRecordsLost = indexes.RecordsLost();
  counters.CheckCounters(records.HighestID(), records.HighestAutoInc());
  if (!ctx.Verify) WriteMendedTable(indexes.Rebuilt());
  ctx.Log(ctx.Opening() + "completed at " + DateTimeToStr(Now()));
  return ctx.Valid;
}

// Whatever would be mended here would be mended by a layout the repair
// cannot vouch for: the files stay as they came.
bool TCursorTableWork::TRepairRun::EndRefused() {
  if (!Ctx->Verify) Ctx->Table.AbandonHeldMark(Ctx->MarkedBefore);
  Ctx->Log(Ctx->Opening() + "completed at " + DateTimeToStr(Now()));
  return false;
}

// From here on a repair changes the files in place and may end anywhere:
// the interrupted-write mark goes to the disk first, so that the next
// open builds the indexes anew from the records instead of trusting what
// a repair left half done.
void TCursorTableWork::TRepairRun::MarkInterrupted() { Ctx->Table.HoldInterruptedWriteMark(); }

// The mended table goes to the disk whole while the mark still stands;
// only then does the mark go (it stays when the table came with it and
// its indexes were not built again).
void TCursorTableWork::TRepairRun::WriteMendedTable(bool Rebuilt) {
  Ctx->C.TextIndex().WriteTextIndexParams();
  Ctx->Table.FlushBuffers(false, true, true, true, false);
  Ctx->Table.ReleaseInterruptedWriteMark(Ctx->MarkedBefore && !Rebuilt);
}

// --- The shared context -----------------------------------------------------------------------

TCursorTableWork::TRepairRun::TContext::TContext(TVersoCursor& Cursor, bool VerifyOnly,
                                                 bool FixBlobSignatures, bool ForceIndexRebuild,
                                                 bool RecoverDeletedRecords)
    : C(Cursor), Table(*Cursor.FTableManager), Verify(VerifyOnly),
      FixSignatures(FixBlobSignatures && !VerifyOnly),
      Forced(ForceIndexRebuild || RecoverDeletedRecords), Recover(RecoverDeletedRecords),
      MarkedBefore(Cursor.FTableManager->Data().IndexesPending()) {}

// A read or write the files refused. Past one the repair would tell of
// records it never saw or mended only in memory: it ends with the error.
// A read that came back short without a system error ran past the end of
// a damaged file instead: that is a finding like any other damage.
bool TCursorTableWork::TRepairRun::TContext::IsFileFailure(const std::exception& Error) {
  const auto* engine = dynamic_cast<const EVersoEngineError*>(&Error);
  if (engine == nullptr) return false;
  const std::uint16_t code = engine->ErrorCode();
  if (code == VERSO_READERR) return engine->OSErrorCode() != 0;
  return code == VERSO_WRITEERR || (code >= VERSO_OSENOENT && code <= VERSO_OSUNKNOWN);
}

std::string TCursorTableWork::TRepairRun::TContext::RecordText(std::int32_t Number,
                                                               std::int32_t ID) {
  return std::to_string(Number) + " (logical record ID of " + std::to_string(ID) + ")";
}

// An index definition as the repair log names it: the key fields in
// order, then uniqueness, direction and case.
std::string TCursorTableWork::TRepairRun::TContext::DefinitionText(
    const TVersoIndexDefinition& Definition, const std::vector<TVersoFieldDefinition>& Fields) {
  std::string text;
  const std::int32_t count = std::min<std::int32_t>(Definition.KeyFieldCount, VersoMaxKeyFields);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint16_t number = Definition.KeyFields[i];
    std::string name = "#" + std::to_string(number);
    if (number == VersoRecordIDFieldNum)
      name = "RecordID";
    else if (number == VersoRecordHashFieldNum)
      name = "RecordHash";
    else if (number >= 1 && number <= Fields.size())
      name = Fields[number - 1].FieldName;
    if (Definition.KeyDescendingFields[i]) name += " descending";
    text += (i == 0 ? "" : ", ") + name;
  }
  text += Definition.KeyUnique ? "; unique" : "; not unique";
  text += Definition.KeyDescending ? "; descending" : "; ascending";
  text += Definition.KeyCaseInsensitive ? "; case-insensitive" : "; case-sensitive";
  return text;
}

std::string TCursorTableWork::TRepairRun::TContext::Opening() const {
  return std::string(Verify ? "Verification of table " : "Repair of table ") + C.FTableName + " ";
}

const char* TCursorTableWork::TRepairRun::TContext::Doing() const {
  return Verify ? "verification" : "repair";
}

void TCursorTableWork::TRepairRun::TContext::Log(const std::string& Text) const {
  C.LogRepairMessage(Text);
}

// A finding: the repair's lines say it was mended.
void TCursorTableWork::TRepairRun::TContext::Finding(const std::string& Text,
                                                     const std::string& Fixed) {
  Valid = false;
  Log(Verify ? Text : Text + Fixed);
}

void TCursorTableWork::TRepairRun::TContext::Step(const std::string& Verifying,
                                                  const std::string& Repairing, std::int32_t Done,
                                                  std::int32_t Total) const {
  if (!C.OnSteppedProgress) return;
  const auto percent =
      static_cast<std::uint16_t>(Total > 0 ? std::int64_t{Done} * 100 / Total : 100);
  C.OnSteppedProgress(Verify ? Verifying : Repairing, percent);
}

// A damaged count must not make the walk longer than the file: the
// header's finding has told of it already.
std::int32_t TCursorTableWork::TRepairRun::TContext::RecordsToWalk() {
  return static_cast<std::int32_t>(std::min<std::int64_t>(
      std::max(Table.GetPhysicalRecordsUsed(), 0), Table.Data().RecordsInFile()));
}

// The order the readers search an index by.
TVersoKeyComparison TCursorTableWork::TRepairRun::TContext::KeyComparisonOf(
    std::int32_t Position) const {
  return TVersoKeyComparison(Table.GetIndexDefinition(Position), Table.Data().FieldDefinitions(),
                             C.FLocaleID, false);
}

// A mended header may give the records another length and the fields
// other definitions: the cursor took both at its open, and copies made by
// them (the rows moved to the table of lost rows) must fit.
void TCursorTableWork::TRepairRun::TContext::FollowMendedHeader() {
  C.FRecordSize = static_cast<std::uint16_t>(Table.GetRecordSize());
  C.Fields().BuildFieldDefinitions();
  C.AllocateBuffers();
}

TRepairSampledRows TCursorTableWork::TRepairRun::TContext::SampledRows() {
  TRepairSampledRows rows;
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
std::size_t TCursorTableWork::TRepairRun::TContext::HeldSamples(std::int32_t Position,
                                                                const TRepairSampledRows& Rows) {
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
