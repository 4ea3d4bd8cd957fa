/*
 * Holds a dataset pointer that it does not own, and relies on free notifications to clear it when
 * the dataset is destroyed.
 */
#include "platform/db/DataSource.h"

#include "platform/db/DataSet.h"

void TDataSource::SetDataSet(TDataSet* Value) {
  if (Value == FDataSet) return;
  if (FDataSet) RemoveFreeNotification(FDataSet);
  FDataSet = Value;
  if (FDataSet) FreeNotification(FDataSet);
}

void TDataSource::Notification(TComponent* Component, TOperation Operation) {
  TComponent::Notification(Component, Operation);
  if (Operation == opRemove && Component == FDataSet) FDataSet = nullptr;
}
