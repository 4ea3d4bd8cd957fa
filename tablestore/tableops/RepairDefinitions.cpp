// The index definitions of a repair run that the index pages confirm:
// after the header repair, each index's definition is held against the
// keys its pages hold for a few sampled records, and one byte off it is
// taken, kept or refused before anything but the mark is written.
#include <algorithm>

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/cursor/IndexKeys.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/IndexFile.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/RepairRun.h"
#include "tablestore/tableops/TableCreation.h"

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
bool TCursorTableWork::TRepairRun::TDefinitionCheck::SettleUnconfirmedKeys(
    const std::vector<TVersoIndexDefinition>& Stored) {
  const TRepairSampledRows rows = Ctx.SampledRows();
  for (std::int32_t position = 0; position <= Table.GetIndexCount(); ++position) {
    const TVersoIndexDefinition& stored = StoredAt(Stored, position);
    const bool mended = !SameKey(stored, Table.GetIndexDefinition(position));
    if (rows.empty()) {
      if (mended) KeepWhatRefusesNoRow(position, stored);
      continue;
    }
    const std::size_t held = Ctx.HeldSamples(position, rows);
    if (held == rows.size() || (!mended && 2 * held >= rows.size())) continue;
    if (!SettleByPages(position, stored, mended, rows)) return false;
  }
  return true;
}

// False when the repair is refused (told). Where no pages hold a key, a
// mended definition is taken only when it can refuse no row: a primary
// key the header repair had to give up (a key-field entry naming no field
// leaves nothing to read the pages by) keys the table by the record ID,
// and every row stays.
bool TCursorTableWork::TRepairRun::TDefinitionCheck::SettleByPages(
    std::int32_t Position, const TVersoIndexDefinition& Stored, bool Mended,
    const TRepairSampledRows& Rows) {
  const TVersoIndexDefinition current = Table.GetIndexDefinition(Position);
  const std::vector<TVersoIndexDefinition> holding = DefinitionsPagesHold(Position, Stored, Rows);
  if (holding.size() == 1 && TakeIfEveryRowHeld(Position, Stored, holding.front())) return true;
  if (holding.empty() && (!Mended || KeysByRecordIDAlone(current)) && !RebuildMovesRowsOut(Position))
    return true;
  const std::vector<TVersoFieldDefinition>& fields = Table.Data().FieldDefinitions();
  std::string reason = "no definition its pages hold was found";
  if (holding.size() == 1)
    reason = "its pages hold the sampled keys by " +
             TContext::DefinitionText(holding.front(), fields) + " but not the keys of every row";
  if (holding.size() > 1) {
    reason = "its pages hold the keys by";
    for (std::size_t i = 0; i < holding.size(); ++i)
      reason += (i == 0 ? " " : " and by ") + TContext::DefinitionText(holding[i], fields);
    reason += " alike";
  }
  Ctx.Finding("Index " + IndexText(current) + " does not hold the keys of its records, and a " +
                  "rebuild by " + TContext::DefinitionText(current, fields) +
                  " would key them by another definition",
              ", error cannot be fixed: " + reason);
  return false;
}

// The definition as the file held it, where the header repair left the
// index in its place; else the mended one.
const TVersoIndexDefinition& TCursorTableWork::TRepairRun::TDefinitionCheck::StoredAt(
    const std::vector<TVersoIndexDefinition>& Stored, std::int32_t Position) const {
  const TVersoIndexDefinition& mended = Table.GetIndexDefinition(Position);
  const auto at = static_cast<std::size_t>(Position);
  return at < Stored.size() && Stored[at].IndexName == mended.IndexName ? Stored[at] : mended;
}

bool TCursorTableWork::TRepairRun::TDefinitionCheck::KeysByRecordIDAlone(
    const TVersoIndexDefinition& Definition) {
  return Definition.KeyFieldCount == 1 && Definition.KeyFields[0] == VersoRecordIDFieldNum;
}

bool TCursorTableWork::TRepairRun::TDefinitionCheck::SameKey(const TVersoIndexDefinition& A,
                                                             const TVersoIndexDefinition& B) {
  return A.KeyFields == B.KeyFields && A.KeyFieldCount == B.KeyFieldCount &&
         A.KeySize == B.KeySize && A.KeyUnique == B.KeyUnique;
}

std::string TCursorTableWork::TRepairRun::TDefinitionCheck::IndexText(
    const TVersoIndexDefinition& Definition) {
  return Definition.IndexName.empty() ? "Primary" : Definition.IndexName;
}

// A table without rows has no pages to tell a damaged key size from a
// damaged key field by. The header repair believed the fields; when a
// field one byte off would give the stored key size, the damage may as
// well be there, and the index keyed by a field it was not made on
// would refuse rows it never refused. What refuses no row is kept: the
// record ID keys the table in place of a primary key, a unique
// secondary index becomes not unique. A key-field count the header
// repair mended was where the damage lay: the fields stand as stored.
void TCursorTableWork::TRepairRun::TDefinitionCheck::KeepWhatRefusesNoRow(
    std::int32_t Position, const TVersoIndexDefinition& Stored) {
  TVersoIndexDefinition current = Table.GetIndexDefinition(Position);
  const bool primary = Position == VersoPrimaryIndexPos;
  if ((!primary && !current.KeyUnique) || current.KeyUnique != Stored.KeyUnique ||
      current.KeyFields != Stored.KeyFields || current.KeyFieldCount != Stored.KeyFieldCount ||
      OneByteOff(Stored, Stored.KeyUnique).empty())
    return;
  const std::vector<TVersoFieldDefinition>& fields = Table.Data().FieldDefinitions();
  const std::string text = "Invalid key fields for index " + IndexText(Stored) +
                           ": the key size of " + std::to_string(Stored.KeySize) +
                           " and the key fields disagree and no row tells which was damaged";
  if (primary) {
    Ctx.Finding(text, ", error fixed and the primary key removed, the record ID keys the table");
    current = AutoPrimaryIndexDefinition();
  } else {
    Ctx.Finding(text, ", error fixed and the index kept not unique");
    current.KeyUnique = false;
    current.KeySize = static_cast<std::uint16_t>(StoredKeySize(current, fields));
  }
  Table.Index().SetIndexDefinition(Position, current);
  Ctx.IndexesValid = false;
}

// Whether two live records share a key of a unique index by its
// definition as it stands: its rebuild would move one of them out.
bool TCursorTableWork::TRepairRun::TDefinitionCheck::RebuildMovesRowsOut(std::int32_t Position) {
  const TVersoIndexDefinition& definition = Table.GetIndexDefinition(Position);
  if (Position != VersoPrimaryIndexPos && !definition.KeyUnique) return false;
  const TVersoKeyComparison comparison = Ctx.KeyComparisonOf(Position);
  const std::size_t size = definition.KeySize;
  std::vector<std::vector<std::uint8_t>> keys;
  std::vector<std::uint8_t> record(C.FRecordSize);
  const std::int32_t used = Ctx.RecordsToWalk();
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
std::vector<TVersoIndexDefinition>
TCursorTableWork::TRepairRun::TDefinitionCheck::DefinitionsPagesHold(
    std::int32_t Position, const TVersoIndexDefinition& Stored, const TRepairSampledRows& Rows) {
  TVersoIndexFile& index = Table.Index();
  if (index.HasQueuedUnits()) return {};
  const TVersoIndexDefinition current = Table.GetIndexDefinition(Position);
  std::vector<TVersoIndexDefinition> candidates = OneByteOff(Stored, current.KeyUnique);
  if (Position != VersoPrimaryIndexPos) candidates.push_back(OtherUniqueFlag(current));
  std::vector<TVersoIndexDefinition> holding;
  for (const TVersoIndexDefinition& candidate : candidates) {
    index.ReadPagesBy(Position, candidate);
    if (Ctx.HeldSamples(Position, Rows) == Rows.size()) holding.push_back(candidate);
  }
  index.ReadPagesBy(Position, current);
  return holding;
}

// The unique flag and the key size that follows it, both the other way:
// two damaged bytes that agree with each other.
TVersoIndexDefinition TCursorTableWork::TRepairRun::TDefinitionCheck::OtherUniqueFlag(
    const TVersoIndexDefinition& Definition) const {
  TVersoIndexDefinition other = Definition;
  other.KeyUnique = !Definition.KeyUnique;
  other.KeySize = static_cast<std::uint16_t>(StoredKeySize(other, Table.Data().FieldDefinitions()));
  return other;
}

// Takes the definition when the pages hold every live row's key by it.
bool TCursorTableWork::TRepairRun::TDefinitionCheck::TakeIfEveryRowHeld(
    std::int32_t Position, const TVersoIndexDefinition& Stored,
    const TVersoIndexDefinition& Candidate) {
  TVersoIndexFile& index = Table.Index();
  const TVersoIndexDefinition current = Table.GetIndexDefinition(Position);
  index.ReadPagesBy(Position, Candidate);
  if (!EveryRowHeld(Position)) {
    index.ReadPagesBy(Position, current);
    return false;
  }
  Ctx.Finding("Invalid key fields for index " + IndexText(Stored) +
                  ", the pages hold the keys by " +
                  TContext::DefinitionText(Candidate, Table.Data().FieldDefinitions()),
              ", error fixed and that definition taken");
  return true;
}

// Read a slice at a time, so that a large table is not held whole.
bool TCursorTableWork::TRepairRun::TDefinitionCheck::EveryRowHeld(std::int32_t Position) {
  constexpr std::int32_t Slice = 1024;
  const std::int32_t used = Ctx.RecordsToWalk();
  for (std::int32_t first = 1; first <= used; first += Slice) {
    TRepairSampledRows rows;
    for (std::int32_t number = first; number <= std::min(used, first + Slice - 1); ++number) {
      std::vector<std::uint8_t> record(C.FRecordSize);
      if (C.ReadRecordInto(number, record.data()) && record[0] == VersoRecordInUse)
        rows.emplace_back(number, std::move(record));
    }
    if (Ctx.HeldSamples(Position, rows) != rows.size()) return false;
  }
  return true;
}

// Definitions one byte of one key-field entry off the stored one that
// give its key size. A damaged byte turns a field's number into another
// one byte apart: only those are asked about, so a field whose values
// another field or the record ID repeats in every row is not mistaken
// for it where no single byte leads there. The key is the entries up to
// the first that reads 0, not the stored count: a count damaged beside
// the entry (or one the header repair mended) would otherwise put an
// empty entry inside every candidate and leave none to ask the pages.
std::vector<TVersoIndexDefinition> TCursorTableWork::TRepairRun::TDefinitionCheck::OneByteOff(
    const TVersoIndexDefinition& Stored, bool Unique) const {
  const std::vector<TVersoFieldDefinition>& fields = Table.Data().FieldDefinitions();
  std::vector<std::uint16_t> numbers;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].DataType != vdtBlob) numbers.push_back(static_cast<std::uint16_t>(i + 1));
  numbers.push_back(VersoRecordIDFieldNum);
  numbers.push_back(VersoRecordHashFieldNum);
  std::int32_t count = 0;
  while (count < VersoMaxKeyFields && Stored.KeyFields[count] != 0) ++count;
  const auto oneByteApart = [](std::uint16_t A, std::uint16_t B) {
    return A != B && ((A & 0xFF00) == (B & 0xFF00) || (A & 0x00FF) == (B & 0x00FF));
  };
  std::vector<TVersoIndexDefinition> candidates;
  for (std::int32_t entry = 0; entry < count; ++entry)
    for (const std::uint16_t number : numbers) {
      if (!oneByteApart(Stored.KeyFields[entry], number)) continue;
      TVersoIndexDefinition candidate = Stored;
      candidate.KeyFields[entry] = number;
      candidate.KeyFieldCount = static_cast<std::uint8_t>(count);
      candidate.KeyUnique = Unique;
      candidate.RemoveIndex = false;
      if (StoredKeySize(candidate, fields) == Stored.KeySize) candidates.push_back(candidate);
    }
  return candidates;
}
