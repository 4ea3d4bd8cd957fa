/*
 * Builds the in-memory dataset the tests start from and gives them ways to watch and read it.
 * MakeRunners opens the dataset before AddRunners fills it through AppendRecord, so the rows take
 * the ordinary insert and post path. LogEvents replaces the dataset's event handlers, so a test
 * calls it when the set-up is done. Ids reads by moving the cursor.
 */
#include "DbTestSupport.h"

#include "platform/db/Fields.h"
#include "platform/rtl/Variant.h"

std::unique_ptr<TMemDataSet> MakeRunners(int rows) {
  auto dataSet = std::make_unique<TMemDataSet>(
      nullptr, std::vector<TMemColumn>{{"Id", ftInteger, 0, true},
                                       {"Name", ftString, 20, false},
                                       {"Club", ftString, 10, false},
                                       {"Time", ftFloat, 0, false}});
  dataSet->Open();
  AddRunners(*dataSet, 1, rows);
  // Appending leaves the cursor on the newest record; the tests count on starting at Id 1.
  dataSet->First();
  return dataSet;
}

// Row 2 becomes "Runner 2", "ASKOE", 21.0. Nothing is added when `to` is below `from`, as for zero
// rows.
void AddRunners(TMemDataSet& dataSet, int from, int to) {
  for (int id = from; id <= to; ++id)
    dataSet.AppendRecord({id, "Runner " + std::to_string(id), id % 2 ? "OLG" : "ASKOE", id * 10.5});
}

void LogEvents(TDataSet& d, std::vector<std::string>& log) {
  // The handlers keep a reference to the log, so it must exist whenever an event fires.
  const auto logger = [&log](const char* name) { return [&log, name](TDataSet*) { log.push_back(name); }; };
  d.BeforeOpen = logger("BeforeOpen");
  d.AfterOpen = logger("AfterOpen");
  d.BeforeClose = logger("BeforeClose");
  d.AfterClose = logger("AfterClose");
  d.BeforeInsert = logger("BeforeInsert");
  d.AfterInsert = logger("AfterInsert");
  d.BeforeEdit = logger("BeforeEdit");
  d.AfterEdit = logger("AfterEdit");
  d.BeforePost = logger("BeforePost");
  d.AfterPost = logger("AfterPost");
  d.BeforeCancel = logger("BeforeCancel");
  d.AfterCancel = logger("AfterCancel");
  d.BeforeDelete = logger("BeforeDelete");
  d.AfterDelete = logger("AfterDelete");
  d.BeforeScroll = logger("BeforeScroll");
  d.AfterScroll = logger("AfterScroll");
  d.BeforeRefresh = logger("BeforeRefresh");
  d.AfterRefresh = logger("AfterRefresh");
  d.OnNewRecord = logger("OnNewRecord");
}

// Leaves the cursor at the end and fires scroll events on the way.
std::vector<int> Ids(TDataSet& dataSet) {
  std::vector<int> ids;
  dataSet.First();
  while (!dataSet.Eof()) {
    ids.push_back(dataSet.FieldByName("Id")->AsInteger());
    dataSet.Next();
  }
  return ids;
}
