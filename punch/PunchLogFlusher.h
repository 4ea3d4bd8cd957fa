// Waits for the disk on a thread of its own. Every punch is written to the
// punch log before its record leaves; waiting there for the disk after each
// batch made the next punch wait for the punches before it. The rows are
// marked sent only once the flush that covers them ended well (see
// TPunchTransfer), so what is on disk when a row is marked sent stays the
// same.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TPunchLogFlusher {
public:
  // Waits until AHandle's data is on the disk; false with AError set when
  // it cannot say so.
  using TSyncFile = std::function<bool(int AHandle, std::string& AError)>;

  // Without ASync, fdatasync.
  explicit TPunchLogFlusher(TSyncFile ASync = {});
  // Finishes every flush asked for, then ends the thread.
  ~TPunchLogFlusher();
  TPunchLogFlusher(const TPunchLogFlusher&) = delete;
  TPunchLogFlusher& operator=(const TPunchLogFlusher&) = delete;

  // Takes over the handles (closed once flushed) and returns the request's
  // number, one above the last. A request that finds another still waiting
  // joins it. AWritesFailed: the caller could not even hand its writes to
  // the system (and reported that itself); the request ends failed.
  std::uint64_t Request(std::vector<int> AHandles, bool AWritesFailed = false);
  // While a request waits and its flush has not started, writes made now
  // are covered by it as well: it takes the next number and true is
  // returned, with no handles needed. False when none waits.
  bool JoinWaiting();
  std::uint64_t Requested() const;
  // Every request up to this number has ended, well or not.
  std::uint64_t Ended() const;
  // The last request that ended failed, 0 for none.
  std::uint64_t LastFailed() const;
  // The texts of the flushes' failures since the last call, oldest first.
  std::vector<std::string> TakeFailures();
  // True while a request has not ended or a failure was not taken.
  bool Busy() const;
  // Returns once every request made so far has ended.
  void WaitIdle();

private:
  struct TJob {
    std::uint64_t Number = 0;
    std::vector<int> Handles;
    bool WritesFailed = false;
    std::string Failure;  // of a flush
  };
  void Run();
  void Serve(TJob& AJob);
  void AddHandles(TJob& AJob, std::vector<int>& AHandles);

  TSyncFile FSync;
  mutable std::mutex FMutex;
  std::condition_variable FWake;
  std::condition_variable FIdle;
  TJob FWaiting;  // Number 0: none
  std::uint64_t FRequested = 0;
  std::uint64_t FEnded = 0;
  std::uint64_t FLastFailed = 0;
  std::vector<std::string> FFailures;
  bool FStopping = false;
  std::thread FThread;
};
