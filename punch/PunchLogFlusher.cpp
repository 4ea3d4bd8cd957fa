#include "punch/PunchLogFlusher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

bool DataSync(int AHandle, std::string& AError) {
  if (fdatasync(AHandle) == 0) return true;
  AError = std::strerror(errno);
  return false;
}

bool SameFile(int A, int B) {
  struct stat a {}, b {};
  return fstat(A, &a) == 0 && fstat(B, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

TPunchLogFlusher::TPunchLogFlusher(TSyncFile ASync) : FSync(ASync ? std::move(ASync) : DataSync) {
  FThread = std::thread([this] { Run(); });
}

TPunchLogFlusher::~TPunchLogFlusher() {
  {
    const std::lock_guard lock(FMutex);
    FStopping = true;
  }
  FWake.notify_one();
  FThread.join();
}

std::uint64_t TPunchLogFlusher::Request(std::vector<int> AHandles, bool AWritesFailed) {
  std::uint64_t number = 0;
  {
    const std::lock_guard lock(FMutex);
    number = ++FRequested;
    FWaiting.Number = number;
    AddHandles(FWaiting, AHandles);
    FWaiting.WritesFailed = FWaiting.WritesFailed || AWritesFailed;
  }
  FWake.notify_one();
  return number;
}

// Requests that wait together flush each file once: a handle of a file
// already in the job is closed at once.
void TPunchLogFlusher::AddHandles(TJob& AJob, std::vector<int>& AHandles) {
  for (const int handle : AHandles) {
    const bool known =
        std::any_of(AJob.Handles.begin(), AJob.Handles.end(), [&](int h) { return SameFile(h, handle); });
    if (known) close(handle);
    else AJob.Handles.push_back(handle);
  }
}

bool TPunchLogFlusher::JoinWaiting() {
  const std::lock_guard lock(FMutex);
  if (FWaiting.Number == 0) return false;
  FWaiting.Number = ++FRequested;
  return true;
}

std::uint64_t TPunchLogFlusher::Requested() const {
  const std::lock_guard lock(FMutex);
  return FRequested;
}

std::uint64_t TPunchLogFlusher::Ended() const {
  const std::lock_guard lock(FMutex);
  return FEnded;
}

std::uint64_t TPunchLogFlusher::LastFailed() const {
  const std::lock_guard lock(FMutex);
  return FLastFailed;
}

std::vector<std::string> TPunchLogFlusher::TakeFailures() {
  const std::lock_guard lock(FMutex);
  return std::exchange(FFailures, {});
}

bool TPunchLogFlusher::Busy() const {
  const std::lock_guard lock(FMutex);
  return FEnded != FRequested || !FFailures.empty();
}

void TPunchLogFlusher::WaitIdle() {
  std::unique_lock lock(FMutex);
  FIdle.wait(lock, [this] { return FEnded == FRequested; });
}

// A request made while a flush runs waits for the next one: the running
// flush may have passed its writes already.
void TPunchLogFlusher::Run() {
  std::unique_lock lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FStopping || FWaiting.Number != 0; });
    if (FWaiting.Number == 0) return;
    TJob job = std::exchange(FWaiting, {});
    lock.unlock();
    Serve(job);
    lock.lock();
    FEnded = job.Number;
    if (job.WritesFailed || !job.Failure.empty()) FLastFailed = job.Number;
    if (!job.Failure.empty()) FFailures.push_back(job.Failure);
    FIdle.notify_all();
  }
}

// Every handle is flushed and closed, also after a failure: the other
// files' data still goes to the disk.
void TPunchLogFlusher::Serve(TJob& AJob) {
  for (const int handle : AJob.Handles) {
    std::string error;
    if (!FSync(handle, error) && AJob.Failure.empty()) AJob.Failure = error.empty() ? "flush failed" : error;
    close(handle);
  }
}
