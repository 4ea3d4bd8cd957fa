// TCustomConnection: a component that connects to a data source and keeps
// the datasets that use it. Connecting runs BeforeConnect, DoConnect and
// AfterConnect; disconnecting runs BeforeDisconnect, DoDisconnect and
// AfterDisconnect. A failing DoConnect leaves the connection disconnected
// and skips AfterConnect.
#pragma once

#include <vector>

#include "platform/db/Component.h"
#include "platform/rtl/Classes.h"

class TDataSet;

class TCustomConnection : public TComponent {
public:
  explicit TCustomConnection(TComponent* owner) : TComponent(owner) {}
  ~TCustomConnection() override;

  bool Connected() const { return GetConnected(); }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  void Loaded() override;

  int DataSetCount() const { return static_cast<int>(FDataSets.size()); }
  TDataSet* DataSets(int index) const { return FDataSets.at(static_cast<std::size_t>(index)).DataSet; }
  // Datasets register while they use the connection.
  void RegisterClient(TDataSet* dataSet);
  void UnRegisterClient(TDataSet* dataSet);

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  virtual bool GetConnected() const = 0;
  void Notification(TComponent* component, TOperation operation) override;

private:
  // The component side is kept too: a freed dataset is told apart by it
  // when only its component part is left.
  struct TClient {
    TDataSet* DataSet;
    TComponent* Component;
  };
  std::vector<TClient> FDataSets;
  bool FStreamedConnected = false;
};
