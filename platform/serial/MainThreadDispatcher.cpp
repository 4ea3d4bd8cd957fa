/*
 * Queues functions under a lock and runs them outside it, so that a running function may call Post
 * without a deadlock.
 */
#include "platform/serial/MainThreadDispatcher.h"

#include <chrono>
#include <utility>

void TQueueDispatcher::Post(std::function<void()> Fn) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FQueue.push_back(std::move(Fn));
  }
  FPosted.notify_all();
}

int TQueueDispatcher::ProcessPending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> guard(FLock);
    batch.swap(FQueue);
  }
  for (auto& fn : batch) fn();
  return static_cast<int>(batch.size());
}

int TQueueDispatcher::WaitAndProcess(int TimeoutMs) {
  {
    std::unique_lock<std::mutex> guard(FLock);
    FPosted.wait_for(guard, std::chrono::milliseconds(TimeoutMs),
                     [this] { return !FQueue.empty(); });
  }
  // The lock must be free again here, because ProcessPending takes the same non-recursive mutex.
  // After a timeout with nothing queued it returns 0.
  return ProcessPending();
}

int TQueueDispatcher::PendingCount() const {
  std::lock_guard<std::mutex> guard(FLock);
  return static_cast<int>(FQueue.size());
}
