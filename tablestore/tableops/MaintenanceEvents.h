// A maintenance run reports through its cursor's events, which closing
// the cursor clears. For the length of the run this keeps the events the
// caller did not ask for away, and gives every one back on every exit.
#pragma once

#include "tablestore/cursor/Cursor.h"

class TMaintenanceEvents {
public:
  TMaintenanceEvents(TVersoCursor& Cursor, bool SendProgress, bool SendLog)
      : FCursor(Cursor), FLog(Cursor.OnLog), FSteps(Cursor.OnSteppedProgress),
        FProgress(Cursor.OnProgress) {
    if (!SendLog) Cursor.OnLog = nullptr;
    if (!SendProgress) {
      Cursor.OnSteppedProgress = nullptr;
      Cursor.OnProgress = nullptr;
    }
  }
  ~TMaintenanceEvents() {
    FCursor.OnLog = FLog;
    FCursor.OnSteppedProgress = FSteps;
    FCursor.OnProgress = FProgress;
  }
  TMaintenanceEvents(const TMaintenanceEvents&) = delete;
  TMaintenanceEvents& operator=(const TMaintenanceEvents&) = delete;

private:
  TVersoCursor& FCursor;
  TVersoLogEvent FLog;
  TVersoSteppedProgressEvent FSteps;
  TVersoProgressEvent FProgress;
};
