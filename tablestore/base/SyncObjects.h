// Synchronisation objects of the engine: a critical section (re-entrant for
// its owning thread), an automatic-reset event, a counting semaphore, a
// read/write lock built from two semaphores and a read/write spin lock on
// one 32-bit word, with the atomic word operations they rest on.
//
// Waits take milliseconds; a negative timeout waits without limit. Every
// release that does not match an acquire fails and changes nothing.
#pragma once

#include "tablestore/base/BaseServices.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Results of a wait.
inline constexpr int WaitAbandoned = 0;
inline constexpr int WaitSignaled = 1;
inline constexpr int WaitTimedOut = 2;
inline constexpr int WaitFailed = 3;

// Stores NewValue when Target equals Comparand; returns Target's previous
// value either way.
std::int32_t InterlockedCompareExchange(std::atomic<std::int32_t>& Target, std::int32_t NewValue,
                                        std::int32_t Comparand);
// Return the new value.
std::int32_t InterlockedIncrement(std::atomic<std::int32_t>& Target);
std::int32_t InterlockedDecrement(std::atomic<std::int32_t>& Target);

class TVersoCriticalSection : public TVersoBaseObject {
public:
  void Enter();
  // False, and nothing released, when the calling thread does not hold it.
  bool Leave();
  bool HeldByCurrentThread() const;

private:
  std::recursive_mutex FMutex;
  std::atomic<std::uint64_t> FOwner{0};  // key of the owning thread, 0 when free
  std::int32_t FDepth = 0;
};

// Holds a critical section for the lifetime of a scope.
class TVersoCriticalSectionGuard {
public:
  explicit TVersoCriticalSectionGuard(TVersoCriticalSection& Section) : FSection(Section) {
    FSection.Enter();
  }
  ~TVersoCriticalSectionGuard() { FSection.Leave(); }
  TVersoCriticalSectionGuard(const TVersoCriticalSectionGuard&) = delete;
  TVersoCriticalSectionGuard& operator=(const TVersoCriticalSectionGuard&) = delete;

private:
  TVersoCriticalSection& FSection;
};

class TVersoEvent : public TVersoBaseObject {
public:
  void Signal();
  // WaitSignaled (and the event resets) or WaitTimedOut.
  int WaitFor(std::int32_t Timeout);

private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FSignaled = false;
};

class TVersoSemaphore : public TVersoBaseObject {
public:
  // Raises Exception unless 0 <= AInitialCount <= AMaxCount and 0 < AMaxCount.
  TVersoSemaphore(std::int32_t AInitialCount, std::int32_t AMaxCount);
  // Raises the count by one; false when it is at its maximum already.
  bool Release();
  int WaitFor(std::int32_t Timeout);

private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::int32_t FCount;
  std::int32_t FMaxCount;
};

// Many readers or one writer. The readers as a group hold the write
// semaphore: the first reader takes it and the last one to leave releases
// it, whatever thread that is. A writer may be released by another thread
// too. Nothing is re-entrant for writing and a reader cannot upgrade.
class TVersoReadWriteLock : public TVersoBaseObject {
public:
  bool EnterRead(std::int32_t Timeout);
  bool LeaveRead();
  bool EnterWrite(std::int32_t WaitTimeout);
  bool LeaveWrite();

private:
  TVersoSemaphore FReadSemaphore{1, 1};
  TVersoSemaphore FWriteSemaphore{1, 1};
  std::int32_t FReaderCount = 0;  // guarded by FReadSemaphore
  std::atomic<bool> FWriterInside{false};
};

// A reader-writer lock in a single word, for locks held so briefly that a
// kernel wait would cost more than spinning: the word is 0 when free, the
// reader count while readers hold it, and -1 while a writer does. A waiter
// spins once, then gives the processor away between tries, and gives up
// after the timeout in unsigned milliseconds (the largest value, the
// default, amounts to about 49.7 days).
class TVersoReadWriteSpinLock : public TVersoBaseObject {
public:
  bool BeginRead(std::uint32_t Timeout = 0xFFFFFFFFu);
  void EndRead();
  bool BeginWrite(std::uint32_t Timeout = 0xFFFFFFFFu);
  // False when no writer held it.
  bool EndWrite();
  std::int32_t Value() const { return FValue.load(); }

private:
  std::atomic<std::int32_t> FValue{0};
};
