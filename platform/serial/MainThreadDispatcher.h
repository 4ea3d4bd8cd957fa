// Hands work from background threads to the program's main thread.
//
// The serial port's reader thread and the device watcher never call user code
// themselves: they post a function here, and the owner of the dispatcher runs
// it on the main thread. The Qt application implements Post by posting a
// QEvent that carries the function; tests use TQueueDispatcher and pump it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class TMainThreadDispatcher {
public:
  virtual ~TMainThreadDispatcher() = default;
  // Thread-safe. Fn must run later, exactly once, on the main thread.
  virtual void Post(std::function<void()> Fn) = 0;
};

// A plain queue: Post from any thread, ProcessPending on the main thread.
class TQueueDispatcher : public TMainThreadDispatcher {
public:
  void Post(std::function<void()> Fn) override;

  // Runs every function queued at the moment of the call (functions they post
  // wait for the next call); returns how many ran.
  int ProcessPending();

  // Waits up to TimeoutMs for at least one queued function, then runs the
  // queue as ProcessPending does; returns how many ran.
  int WaitAndProcess(int TimeoutMs);

  int PendingCount() const;

private:
  mutable std::mutex FLock;
  std::condition_variable FPosted;
  std::deque<std::function<void()>> FQueue;
};
