// The link between a dataset and what follows it: views, or a table that
// shows the detail records of the dataset's current record.
#pragma once

#include "platform/db/Component.h"

class TDataSet;

// The dataset is set while nothing is linked to the source; followers
// observe the dataset itself.
class TDataSource : public TComponent {
public:
  explicit TDataSource(TComponent* Owner = nullptr) : TComponent(Owner) {}
  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value);

protected:
  // A freed dataset leaves the source empty.
  void Notification(TComponent* Component, TOperation Operation) override;

private:
  TDataSet* FDataSet = nullptr;
};
