/*
 * Switches a connection on and off between its before and after events, and keeps the list of
 * datasets that use it. Registering a dataset also requests its free notification, so one
 * destroyed first leaves the list through Notification, and the destructor withdraws what is left.
 */
#include "platform/db/Connection.h"

#include <algorithm>

#include "platform/db/DataSet.h"

TCustomConnection::~TCustomConnection() {
  for (const TClient& client : FDataSets) RemoveFreeNotification(client.Component);
}

void TCustomConnection::SetConnected(bool value) {
  // During loading a request to connect is only remembered; Loaded carries it out once the
  // component is complete.
  if (ComponentState().Loading && value) {
    FStreamedConnected = true;
    return;
  }
  if (value == GetConnected()) return;
  if (value) {
    if (BeforeConnect) BeforeConnect(this);
    DoConnect();
    if (AfterConnect) AfterConnect(this);
    return;
  }
  if (BeforeDisconnect) BeforeDisconnect(this);
  DoDisconnect();
  if (AfterDisconnect) AfterDisconnect(this);
}

void TCustomConnection::Loaded() {
  TComponent::Loaded();
  if (FStreamedConnected) {
    FStreamedConnected = false;
    SetConnected(true);
  }
}

void TCustomConnection::RegisterClient(TDataSet* dataSet) {
  // Registering a dataset twice keeps one entry.
  for (const TClient& client : FDataSets)
    if (client.DataSet == dataSet) return;
  FDataSets.push_back({dataSet, dataSet});
  FreeNotification(dataSet);
}

void TCustomConnection::UnRegisterClient(TDataSet* dataSet) {
  std::erase_if(FDataSets, [dataSet](const TClient& c) { return c.DataSet == dataSet; });
  RemoveFreeNotification(dataSet);
}

void TCustomConnection::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove)
    std::erase_if(FDataSets, [component](const TClient& c) { return c.Component == component; });
}
