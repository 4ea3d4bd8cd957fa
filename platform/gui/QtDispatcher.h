// The main-thread dispatcher of the running program: functions that the
// serial port's reader thread and the device watcher post are carried by
// events through Qt's event loop and run on the thread that made the
// dispatcher, one after another in the order they were posted. Each runs
// under the exception guard, so a failing notification is reported and
// the ones behind it still run. Functions still queued when the
// dispatcher goes are dropped with it; the dispatcher must outlive every
// thread that posts to it.
#pragma once

#include <memory>

#include "platform/serial/MainThreadDispatcher.h"

class QObject;

class TQtMainThreadDispatcher : public TMainThreadDispatcher {
public:
  // Made on the main thread, after the application object.
  TQtMainThreadDispatcher();
  ~TQtMainThreadDispatcher() override;
  TQtMainThreadDispatcher(const TQtMainThreadDispatcher&) = delete;
  TQtMainThreadDispatcher& operator=(const TQtMainThreadDispatcher&) = delete;

  void Post(std::function<void()> Fn) override;

private:
  std::unique_ptr<QObject> FReceiver;
};
