// The counters' part of a repair run: the data header's record count,
// next record ID and next auto-increment value against what the records
// hold.
#include "tablestore/format/DataFile.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/RepairRun.h"

void TCursorTableWork::TRepairRun::TCounterCheck::CheckCounters(std::int32_t HighestID,
                                                                std::int32_t HighestAutoInc) {
  const std::int32_t lastID = Table.GetLastRecordID();
  if (lastID < HighestID || lastID == TContext::HighestCounter) {
    Ctx.Finding("Invalid next available record ID of " + std::to_string(lastID));
    if (!Ctx.Verify) Table.Data().SetLastRecordID(HighestID);
  }
  const std::int32_t lastAutoInc = Table.GetLastAutoIncID();
  if (lastAutoInc < HighestAutoInc || lastAutoInc == TContext::HighestCounter) {
    Ctx.Finding("Invalid next available auto-increment value of " + std::to_string(lastAutoInc));
    if (!Ctx.Verify) Table.SetLastAutoIncID(HighestAutoInc);
  }
}

// Before the indexes are built again: the rows that build drops leave a
// count that holds the records met, not a damaged one.
void TCursorTableWork::TRepairRun::TCounterCheck::CheckRecordCount() {
  const std::int32_t count = Table.GetRecordCount();
  if (count == Ctx.Counted) return;
  if (Ctx.Recover) {
    Ctx.Valid = false;
    Ctx.Log("Record count adjusted to reflect undeleted records");
  } else {
    Ctx.Finding("Invalid total record count of " + std::to_string(count));
  }
  if (!Ctx.Verify) Table.SetRecordCount(Ctx.Counted);
}
