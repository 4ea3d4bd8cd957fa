// Engine threads: a thread class whose Execute runs on its own system
// thread, a timer thread and a timer driven by it, and a locked stack of
// idle threads kept for reuse.
//
// A thread is created in two steps: construction stores its settings and
// starts nothing, Start() creates the system thread and lets it run (C++
// cannot run a derived class's Execute before that class is constructed).
// CreateVersoThread<T>(...) does both. A derived class whose Execute uses
// its own members must stop the thread in its own destructor (ShutDown),
// before those members are gone.
#pragma once

#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/HandleObjects.h"
#include "tablestore/base/SyncObjects.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class TVersoObjectStack;

enum class TVersoThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TVersoThread : public TVersoHandleObject {
public:
  ~TVersoThread() override;

  // Creates the system thread and lets it run. Raises Exception "Thread
  // error: %s (%s)" with the system's message and number on failure.
  void Start();
  void Terminate() { FTerminated.store(true); }
  // Waits without limit for the end of the thread and returns its return
  // value. Raises the thread error when called on the thread itself.
  std::int32_t WaitFor();

  bool Started() const { return FStarted; }
  bool Terminated() const { return FTerminated.load(); }
  bool Finished() const { return FFinished.load(); }
  std::uint32_t ThreadID() const { return FThreadID.load(); }
  bool IsCurrentThread() const;

  TVersoThreadPriority Priority() const { return FPriority; }
  // Stored, and applied at once when the thread runs. Raising the priority
  // needs privileges this process may lack; it then stays as it was.
  void SetPriority(TVersoThreadPriority Value);

  // Set before Start or from Execute: the thread frees itself after its end.
  void SetFreeOnTerminate(bool Value) { FFreeOnTerminate.store(Value); }
  std::int32_t ReturnValue() const { return FReturnValue.load(); }
  // An exception that escaped Execute, kept instead of ending the process.
  std::exception_ptr FatalException() const { return FFatalException; }

  // Runs on the thread itself after Execute.
  TNotifyEvent OnTerminate;

protected:
  explicit TVersoThread(TVersoThreadPriority APriority);
  virtual void Execute() = 0;
  virtual void DoTerminate();
  void SetReturnValue(std::int32_t Value) { FReturnValue.store(Value); }
  // Terminates the thread and waits for its end, when it runs.
  void ShutDown();

private:
  void Run();
  void ApplyPriority();

  std::thread FThread;
  std::atomic<std::uint32_t> FThreadID{0};
  TVersoThreadPriority FPriority;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFreeOnTerminate{false};
  bool FStarted = false;
  std::atomic<bool> FFinished{false};
  std::atomic<std::int32_t> FReturnValue{0};
  std::exception_ptr FFatalException;
  std::mutex FJoinMutex;
  TVersoEvent FIdKnown;
  TVersoEvent FResume;
};

template <class T, class... Args>
T* CreateVersoThread(Args&&... args) {
  T* thread = new T(std::forward<Args>(args)...);
  const TScopeFail discard([thread] { delete thread; }, "CreateVersoThread");
  thread->Start();
  return thread;
}

class TVersoThreadTimer;

// Fires its timer every interval until stopped. Runs at the lower priority.
class TVersoTimerThread : public TVersoThread {
public:
  TVersoTimerThread(TVersoThreadTimer* ATimer, std::int32_t IntervalToUse);
  ~TVersoTimerThread() override;
  static TVersoTimerThread* Create(TVersoThreadTimer* ATimer, std::int32_t IntervalToUse);
  // Terminates the thread and wakes it.
  void Stop();

protected:
  void Execute() override;

private:
  TVersoEvent FEvent;
  TVersoThreadTimer* FTimer;
  std::int32_t FInterval;
};

// Calls OnTimer every Interval milliseconds on a timer thread of its own,
// while it is enabled, has a handler and a non-zero interval. The next wait
// starts after the handler returns.
class TVersoThreadTimer : public TVersoBaseObject {
public:
  TVersoThreadTimer() = default;
  ~TVersoThreadTimer() override;

  bool Enabled() const { return FEnabled; }
  std::int32_t Interval() const { return FInterval; }
  // A changed value restarts the timer thread; an unchanged one does not.
  void SetEnabled(bool Value);
  void SetInterval(std::int32_t Value);
  // Always restarts the timer thread.
  void SetOnTimer(TNotifyEvent Value);
  bool Running() const { return FThread != nullptr; }
  // The system id of the running timer thread, 0 when none runs.
  std::uint32_t TimerThreadID() const;

private:
  friend class TVersoTimerThread;
  void StopThread();
  void StartThreadIfDue();

  std::int32_t FInterval = 1000;
  bool FEnabled = false;
  TNotifyEvent FOnTimer;
  TVersoTimerThread* FThread = nullptr;
};

// A locked stack of idle threads.
class TVersoThreadStack : public TVersoBaseObject {
public:
  TVersoThreadStack();
  ~TVersoThreadStack() override;
  void Push(TVersoThread* Thread);
  TVersoThread* Pop();
  std::int32_t Count();
  // Terminates, waits for and frees every thread on the stack.
  void Clear();

private:
  TVersoCriticalSection FSection;
  TVersoObjectStack* FStack;
};
