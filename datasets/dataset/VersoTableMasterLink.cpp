// TVersoTable: the master-detail link. The table observes the master
// dataset and keeps its range on the master's values of the linked fields;
// both the source and the dataset are watched for their destruction, so a
// freed master only ends the link.
#include <utility>
#include <vector>

#include "datasets/dataset/DataSetTexts.h"
#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/VersoDefs.h"
#include "platform/db/DBError.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Variant.h"

namespace {

// Whether following Source would lead back to Table.
bool FeedsItself(const TVersoTable* Table, const TDataSource* Source) {
  for (const TDataSet* dataSet = Source ? Source->DataSet() : nullptr; dataSet;) {
    if (dataSet == Table) return true;
    const auto* detail = dynamic_cast<const TVersoTable*>(dataSet);
    const TDataSource* next = detail ? detail->MasterSource() : nullptr;
    dataSet = next ? next->DataSet() : nullptr;
  }
  return false;
}

}  // namespace

void TVersoTable::SetMasterSource(TDataSource* Value) {
  if (Value == FMasterSource) return;
  if (FeedsItself(this, Value)) DatabaseError(datasettext::SCircularDataLink, this);
  DetachMaster();
  FMasterSource = Value;
  AttachMaster();
}

void TVersoTable::SetMasterFields(const std::string& Value) {
  if (Value == FMasterFields) return;
  FMasterFields = Value;
  FollowMaster(deDataSetChange);
}

void TVersoTable::AttachMaster() {
  if (!FMasterSource) return;
  FreeNotification(FMasterSource);
  FMasterDataSet = FMasterSource->DataSet();
  if (!FMasterDataSet) return;
  FreeNotification(FMasterDataSet);
  FMasterObserver = FMasterDataSet->AddDataObserver([this](TDataEvent Event, std::intptr_t) { FollowMaster(Event); });
  FollowMaster(deDataSetChange);
}

void TVersoTable::DetachMaster() {
  if (FMasterDataSet && FMasterObserver >= 0) FMasterDataSet->RemoveDataObserver(FMasterObserver);
  if (FMasterDataSet) RemoveFreeNotification(FMasterDataSet);
  if (FMasterSource) RemoveFreeNotification(FMasterSource);
  FMasterObserver = -1;
  FMasterDataSet = nullptr;
  FMasterSource = nullptr;
}

void TVersoTable::Notification(TComponent* Component, TOperation Operation) {
  TVersoDBDataSet::Notification(Component, Operation);
  if (Operation != opRemove) return;
  if (Component == FMasterDataSet) {
    // A dataset being freed has already let go of its observers.
    FMasterObserver = -1;
    FMasterDataSet = nullptr;
  }
  if (Component == FMasterSource) DetachMaster();
  // The fields stay as the mark of a link to end at restoring.
  if (Component == FSaveMasterSource) FSaveMasterSource = nullptr;
}

bool TVersoTable::MasterLinkActive() const {
  return FMasterDataSet && FMasterDataSet->Active() && !FMasterFields.empty();
}

std::vector<TField*> TVersoTable::MasterLinkFields() const {
  if (!FMasterDataSet || FMasterFields.empty()) return {};
  return FMasterDataSet->GetFieldList(FMasterFields);
}

void TVersoTable::FollowMaster(TDataEvent Event) {
  if (Event != deDataSetChange && Event != deDataSetScroll && Event != deUpdateState) return;
  if (!Active() || State() == dsSetKey) return;
  if (!MasterLinkActive()) {
    if (Ranged()) CancelRange();
    return;
  }
  CheckBrowseMode();
  SetKeyFromFields(MasterLinkFields());
  ApplyRange();
}

void TVersoTable::CheckIndexAndMasterRange() {
  if (!MasterLinkActive()) return;
  const std::vector<TField*> fields = MasterLinkFields();
  if (fields.empty()) return;
  SetKeyFromFields(fields);
  ApplyKeyRange();
}

void TVersoTable::SaveFilterState() {
  TVersoDBDataSet::SaveFilterState();
  FSaveMasterSource = FMasterSource;
  FSaveMasterFields = FMasterFields;
  DetachMaster();
  FMasterFields.clear();
  // A source freed while set aside is not linked again.
  FreeNotification(FSaveMasterSource);
}

void TVersoTable::RestoreFilterState() {
  TVersoDBDataSet::RestoreFilterState();
  const bool linkLost = !FSaveMasterSource && !FSaveMasterFields.empty();
  RelinkSavedMaster();
  // The range came back with the key buffers; its source is gone.
  if (linkLost) ResetKeyRange();
}

void TVersoTable::RelinkSavedMaster() {
  if (!FSaveMasterSource) {
    FSaveMasterFields.clear();
    return;
  }
  RemoveFreeNotification(FSaveMasterSource);
  FMasterFields = std::exchange(FSaveMasterFields, std::string());
  FMasterSource = std::exchange(FSaveMasterSource, nullptr);
  AttachMaster();
}

void TVersoTable::CloseCursor() {
  TVersoDBDataSet::CloseCursor();
  // Closing ends caching without restoring the filter state; the link
  // is part of the table's set-up and comes back all the same.
  RelinkSavedMaster();
}

void TVersoTable::DoOnNewRecord() {
  if (MasterLinkActive()) {
    const std::vector<TField*> fields = MasterLinkFields();
    for (std::size_t i = 0; i < fields.size(); ++i)
      IndexField(static_cast<int>(i))->SetAsVariant(fields[i]->AsVariant());
  }
  TVersoDBDataSet::DoOnNewRecord();
}

void TVersoTable::GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields) {
  MasterFields.clear();
  DetailFields.clear();
  MasterFields = MasterLinkFields();
  FIndexDefs->Update();
  const TVersoIndexDef* index = nullptr;
  if (!IndexName().empty()) index = FIndexDefs->Find(IndexName());
  else if (!IndexFieldNames().empty()) index = FIndexDefs->GetIndexForFields(IndexFieldNames(), false);
  for (int i = 0; !index && i < FIndexDefs->Count(); ++i)
    if (FIndexDefs->Items(i)->Options() & ixPrimary) index = FIndexDefs->Items(i);
  if (index) DetailFields = GetFieldList(index->Fields());
}
