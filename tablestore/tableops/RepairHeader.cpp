// The headers' part of a repair run: the data, index and BLOB headers as
// the table manager checks and mends them, the index definitions their
// pages confirm, the collation, the text-indexing parameters and the
// interrupted-write mark.
#include <algorithm>

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/cursor/CursorTextIndex.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/sessions/EngineHooks.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/RepairRun.h"

bool TCursorTableWork::TRepairRun::THeaderCheck::Check() {
  Ctx.Step("Verifying headers", "Repairing headers", 0, 1);
  bool dataValid = true;
  bool indexValid = true;
  bool blobValid = true;
  FCountedSlots = std::max(Table.GetPhysicalRecordsUsed(), 0);
  const std::uint32_t locale = Table.GetLocaleID();
  const std::vector<TVersoIndexDefinition> stored = IndexDefinitions();
  if (!Table.RepairHeaders(&C, Ctx.Verify, dataValid, indexValid, blobValid)) {
    Ctx.Valid = Ctx.IndexesValid = false;
    return false;
  }
  // Before anything but the mark is written, so that a refusal leaves
  // the files as they came.
  if (!Ctx.Verify && Table.Data().FieldLayoutHolds()) {
    Ctx.FollowMendedHeader();
    if (!TDefinitionCheck(Ctx).SettleUnconfirmedKeys(stored)) {
      Ctx.Valid = Ctx.IndexesValid = false;
      return false;
    }
  }
  if (Table.GetLocaleID() != locale) FollowMendedLocale();
  if (!dataValid || !blobValid) Ctx.Valid = false;
  if (!indexValid) Ctx.Valid = Ctx.IndexesValid = false;
  if (!TextParamsReadable()) {
    Ctx.Finding("Invalid or corrupt text indexing parameters in index");
    Ctx.IndexesValid = false;
    if (!Ctx.Verify) InstallDefaultTextParams();
  } else {
    C.TextIndex().MarkParamsRead();
  }
  if (Ctx.MarkedBefore) {
    Ctx.Finding("Interrupted write found, indexes do not match record data",
                ", indexes are rebuilt");
    Ctx.IndexesValid = false;
  }
  Ctx.Step("Verifying headers", "Repairing headers", 1, 1);
  return true;
}

std::vector<TVersoIndexDefinition> TCursorTableWork::TRepairRun::THeaderCheck::IndexDefinitions()
    const {
  std::vector<TVersoIndexDefinition> definitions;
  const std::int32_t last = std::min(Table.GetIndexCount(), VersoMaxSecondaryIndexes);
  for (std::int32_t position = 0; position <= last; ++position)
    definitions.push_back(Table.GetIndexDefinition(position));
  return definitions;
}

// The keys were built by the collation the header held: they are built
// again by the one put in its place.
void TCursorTableWork::TRepairRun::THeaderCheck::FollowMendedLocale() {
  C.FLocaleID = Table.GetLocaleID();
  Ctx.IndexesValid = false;
}

// Damaged parameter pages may also raise on the way: unreadable as well.
bool TCursorTableWork::TRepairRun::THeaderCheck::TextParamsReadable() {
  try {
    return C.TextIndex().TryReadTextIndexParams();
  } catch (const std::exception& error) {
    if (TContext::IsFileFailure(error)) throw;
    // Unreadable is the finding: the caller takes the defaults and says so.
    return false;
  }
}

void TCursorTableWork::TRepairRun::THeaderCheck::InstallDefaultTextParams() {
  TVersoLocaleStringList words;
  TVersoCharSet space{};
  TVersoCharSet include{};
  TVersoEngineHooks::GetDefaultTextIndexParams(words, space, include);
  C.SetTextIndexParams(&words, space, include);
}
