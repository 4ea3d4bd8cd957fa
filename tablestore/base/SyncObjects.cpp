// Synchronisation objects; see SyncObjects.h.
#include "tablestore/base/SyncObjects.h"

#include "platform/rtl/Exceptions.h"

#include <chrono>

namespace {

// A number of the calling thread, unique in the process and never 0 (which
// means "no owner").
std::uint64_t CurrentThreadKey() {
  static std::atomic<std::uint64_t> lastKey{0};
  thread_local const std::uint64_t key = ++lastKey;
  return key;
}

// Waits on `cv` until `ready()` holds or the timeout passes; a negative
// timeout waits without limit.
template <class Ready>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
               std::int32_t timeout, Ready ready) {
  if (timeout < 0) {
    cv.wait(lock, ready);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(timeout), ready);
}

}  // namespace

std::int32_t InterlockedCompareExchange(std::atomic<std::int32_t>& Target, std::int32_t NewValue,
                                        std::int32_t Comparand) {
  std::int32_t expected = Comparand;
  Target.compare_exchange_strong(expected, NewValue);
  return expected;
}

std::int32_t InterlockedIncrement(std::atomic<std::int32_t>& Target) { return ++Target; }
std::int32_t InterlockedDecrement(std::atomic<std::int32_t>& Target) { return --Target; }

// --- Critical section --------------------------------------------------------

void TVersoCriticalSection::Enter() {
  FMutex.lock();
  FOwner.store(CurrentThreadKey(), std::memory_order_relaxed);
  ++FDepth;
}

// Only the owner can see its own key in FOwner: another thread stores its
// key only while it holds the mutex, and clears it before letting go.
bool TVersoCriticalSection::Leave() {
  if (!HeldByCurrentThread()) return false;
  if (--FDepth == 0) FOwner.store(0, std::memory_order_relaxed);
  FMutex.unlock();
  return true;
}

bool TVersoCriticalSection::HeldByCurrentThread() const {
  return FOwner.load(std::memory_order_relaxed) == CurrentThreadKey();
}

// --- Event -----------------------------------------------------------------

// Notifying under the mutex keeps a waiter that frees the object after its
// wait from freeing it while the notification is still under way.
void TVersoEvent::Signal() {
  std::lock_guard guard(FMutex);
  FSignaled = true;
  FChanged.notify_one();
}

int TVersoEvent::WaitFor(std::int32_t Timeout) {
  std::unique_lock lock(FMutex);
  if (!WaitUntil(FChanged, lock, Timeout, [this] { return FSignaled; })) return WaitTimedOut;
  FSignaled = false;
  return WaitSignaled;
}

// --- Semaphore -----------------------------------------------------------------

TVersoSemaphore::TVersoSemaphore(std::int32_t AInitialCount, std::int32_t AMaxCount)
    : FCount(AInitialCount), FMaxCount(AMaxCount) {
  if (AMaxCount <= 0 || AInitialCount < 0 || AInitialCount > AMaxCount)
    throw Exception("Invalid semaphore counts");
}

bool TVersoSemaphore::Release() {
  std::lock_guard guard(FMutex);
  if (FCount >= FMaxCount) return false;
  ++FCount;
  FChanged.notify_one();
  return true;
}

int TVersoSemaphore::WaitFor(std::int32_t Timeout) {
  std::unique_lock lock(FMutex);
  if (!WaitUntil(FChanged, lock, Timeout, [this] { return FCount > 0; })) return WaitTimedOut;
  --FCount;
  return WaitSignaled;
}

// --- Read/write lock -------------------------------------------------------------

// When the reader-count guard itself cannot be had in time, the call fails
// without touching the count.
bool TVersoReadWriteLock::EnterRead(std::int32_t Timeout) {
  if (FReadSemaphore.WaitFor(Timeout) != WaitSignaled) return false;
  bool entered = true;
  if (++FReaderCount == 1 && FWriteSemaphore.WaitFor(Timeout) != WaitSignaled) {
    --FReaderCount;
    entered = false;
  }
  FReadSemaphore.Release();
  return entered;
}

bool TVersoReadWriteLock::LeaveRead() {
  FReadSemaphore.WaitFor(-1);
  const bool held = FReaderCount > 0;
  if (held && --FReaderCount == 0) FWriteSemaphore.Release();
  FReadSemaphore.Release();
  return held;
}

bool TVersoReadWriteLock::EnterWrite(std::int32_t WaitTimeout) {
  if (FWriteSemaphore.WaitFor(WaitTimeout) != WaitSignaled) return false;
  FWriterInside.store(true);
  return true;
}

// The readers' hold on the write semaphore is not a writer's: releasing it
// here would let a writer in among them.
bool TVersoReadWriteLock::LeaveWrite() {
  if (!FWriterInside.exchange(false)) return false;
  FWriteSemaphore.Release();
  return true;
}

// --- Spin lock -------------------------------------------------------------------

namespace {

template <class TryTake>
bool Spin(std::atomic<std::int32_t>& value, std::uint32_t timeout, TryTake tryTake) {
  const std::uint32_t start = GetTicks();
  bool firstRound = true;
  while (true) {
    std::int32_t current = value.load();
    switch (tryTake(current)) {
      case 1:
        return true;
      case 0:
        continue;  // lost a race: retry at once
      default:
        break;  // held against us
    }
    if (!firstRound) {
      YieldThread();
      if (TicksBetween(start, GetTicks()) >= timeout) return false;
    }
    firstRound = false;
  }
}

}  // namespace

bool TVersoReadWriteSpinLock::BeginRead(std::uint32_t Timeout) {
  return Spin(FValue, Timeout, [this](std::int32_t current) {
    if (current < 0) return -1;
    return FValue.compare_exchange_strong(current, current + 1) ? 1 : 0;
  });
}

void TVersoReadWriteSpinLock::EndRead() {
  std::int32_t current = FValue.load();
  while (current > 0 && !FValue.compare_exchange_weak(current, current - 1)) {
  }
}

bool TVersoReadWriteSpinLock::BeginWrite(std::uint32_t Timeout) {
  return Spin(FValue, Timeout, [this](std::int32_t current) {
    if (current != 0) return -1;
    return FValue.compare_exchange_strong(current, -1) ? 1 : 0;
  });
}

bool TVersoReadWriteSpinLock::EndWrite() {
  std::int32_t expected = -1;
  return FValue.compare_exchange_strong(expected, 0);
}
