// TVersoTable: adding and deleting indexes. An index change needs an
// exclusive, writable cursor; the open table uses its own (so a shared one
// is refused with the engine's code and the table stays open), a closed one
// a temporary cursor that is freed on every path.
#include "datasets/dataset/VersoTable.h"
#include "datasets/dataset/VersoTableCursor.h"
#include "datasets/engine/VersoDefs.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Win1252.h"

void TVersoTable::PrepareIndexChange() {
  if (!Active()) return;
  CheckBrowseMode();
  CursorPosChanged();
}

void TVersoTable::FollowIndexChange(bool ActiveDeleted) {
  if (!Active()) return;
  if (ActiveDeleted) SetIndexName("");
  // A primary index added or deleted changes the key the bookmarks of the
  // primary order are made of.
  if (FHandle->BookmarkSize() == BookmarkSize) return;
  ChangeIndex(FHandle->IndexName(), false);
  First();
}

void TVersoTable::AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                           const std::string& DescFields, TIndexCompression Compression, bool NoKeyStatistics) {
  CheckTableName();
  FFieldDefs->Update();
  const std::string descending = (Options & ixDescending) && DescFields.empty() ? Fields : DescFields;
  TVersoIndexDefs scratch;
  const TVersoIndexDef* def = scratch.Add(Name, Fields, Options, descending, Compression, NoKeyStatistics);
  const TVersoIndexDefinition record = IndexDefToEngine(*def, *FFieldDefs);
  const TFlagHold hold(*this, 5);
  PrepareIndexChange();
  {
    const TTableCursor cursor(*this, true, true);
    const TCursorReportRoute route(*cursor, this, OnIndexProgress, OnDataLost);
    if (Options & ixPrimary)
      cursor->AddPrimaryIndex(&record, false, route.SendProgress(), route.SendDataLost());
    else
      cursor->AddSecondaryIndex(&record, false, route.SendProgress(), route.SendDataLost());
  }
  FIndexDefs->SetUpdated(false);
  FollowIndexChange(false);
}

void TVersoTable::DeleteIndex(const std::string& Name) {
  CheckTableName();
  const TFlagHold hold(*this, 5);
  PrepareIndexChange();
  const bool activeDeleted = Active() && SameText(FHandle->IndexName(), Name) && !Name.empty();
  {
    const TTableCursor cursor(*this, true, true);
    cursor->DeleteIndex(Name);
  }
  FIndexDefs->SetUpdated(false);
  FollowIndexChange(activeDeleted);
}

void TVersoTable::DeleteAllIndexes() {
  CheckTableName();
  const TFlagHold hold(*this, 5);
  PrepareIndexChange();
  {
    const TTableCursor cursor(*this, true, true);
    cursor->DeleteAllIndexes();
  }
  FIndexDefs->SetUpdated(false);
  FollowIndexChange(true);
}

void TVersoTable::GetIndexNames(TStringList& List) {
  FIndexDefs->SetUpdated(false);
  FIndexDefs->Update();
  List.Clear();
  for (int i = 0; i < FIndexDefs->Count(); ++i) List.Add(FIndexDefs->Items(i)->Name());
}
